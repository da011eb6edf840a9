var b: Boolean;
    i: Integer;
begin
  i := 5;
  WriteLn(-i * 2);
  WriteLn(not (i > 3));
  WriteLn(-(i - 7) + not i);
  WriteLn(2 + 3 * 4);
  WriteLn((2 + 3) * 4);
  WriteLn(10 - 4 - 3);
  WriteLn(2 * 3 mod 4);
  WriteLn(-2 * 3);
  WriteLn(7 div 2 * 2);
  WriteLn(100 div 10 div 5);
  WriteLn(1 + 2 shl 3);
  b := not False and False;
  WriteLn(BoolToStr(b, True));
  b := (1 < 2) and (3 > 4) or (5 = 5);
  WriteLn(BoolToStr(b, True));
  WriteLn(7 / 2 = 3.5);
end.
