var i: Integer;
    c: Char;
    s: String;
begin
  s := '';
  for i := 0 to 12 do
    case i of
      0: s := s + 'z';
      1..3: s := s + 'a';
      4, 6, 8: s := s + 'e';
      10..11: s := s + 't';
    else
      s := s + '.';
    end;
  WriteLn(s);
  s := '';
  for c := 'X' to 'c' do
    case c of
      'A'..'Z': s := s + 'U';
      'a'..'z': s := s + 'l';
    else
      s := s + '?';
    end;
  WriteLn(s);
end.
