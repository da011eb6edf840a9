var s, r: String;
    i: Integer;
begin
  s := 'Hallo';
  WriteLn(s[1]);
  WriteLn(s[Length(s)]);
  s[1] := 'B';
  WriteLn(s);
  r := '';
  for i := 1 to Length(s) do
    r := s[i] + r;
  WriteLn(r);
  WriteLn(Ord(s[2]));
  WriteLn(Length(''));
  WriteLn('It''s ' + s + #33);
end.
