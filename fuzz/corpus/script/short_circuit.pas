function Check(b: Boolean; const s: String): Boolean;
begin
  WriteLn('eval ' + s);
  Result := b;
end;

begin
  if Check(False, 'a') and Check(True, 'b') then WriteLn('and');
  if Check(True, 'c') or Check(True, 'd') then WriteLn('or');
  if Check(True, 'e') and Check(False, 'f') then WriteLn('no') else WriteLn('else');
end.
