begin
  WriteLn(-7 div 2);
  WriteLn(-7 mod 2);
  WriteLn(7 div -2);
  WriteLn(7 mod -2);
  WriteLn(-7 div -2);
  WriteLn(-7 mod -2);
  WriteLn(-8 mod 4);
  WriteLn(0 div 5);
end.
