var v, w: Variant;
    i: Integer;
    s: String;
begin
  v := VarArrayCreate([0, 2], varVariant);
  v[0] := 'a';
  v[1] := 2;
  v[2] := 3.5;
  WriteLn(IntToStr(VarArrayHighBound(v, 1)));
  s := '';
  for i := VarArrayLowBound(v, 1) to VarArrayHighBound(v, 1) do
    s := s + VarToStr(v[i]) + ';';
  WriteLn(s);
  w := VarArrayOf([1, 'two', True]);
  WriteLn(VarToStr(w[1]) + ' ' + IntToStr(VarArrayDimCount(w)));
  w := v;
  w[0] := 'changed';
  WriteLn(VarToStr(v[0]));
  case VarToStr(w[0]) of
    'changed': WriteLn('copied, not shared');
  else
    WriteLn('shared');
  end;
end.
