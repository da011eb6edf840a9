var big: Int64;
    x: Double;
begin
  big := 2147483647;
  big := big + 1;
  WriteLn(big);
  WriteLn(Round(2.5));
  WriteLn(Round(3.5));
  WriteLn(Round(-2.5));
  WriteLn(Trunc(-2.7));
  WriteLn(Abs(-5));
  x := 1 / 4;
  WriteLn(FloatToStr(x));
  WriteLn(FloatToStr(1 / 3));
  WriteLn(FormatFloat('0.00', 2.5));
  WriteLn(FormatFloat('#,##0.00', 1234567.891));
  WriteLn(Format('%5d|%-5s|%x|%.2f', [42, 'ab', 255, 3.14159]));
  WriteLn(IntToHex(255, 4));
  WriteLn(UpperCase('abc') + LowerCase('DEF') + '[' + Trim('  t  ') + ']');
  WriteLn(StringOfChar('*', 3) + StringReplace('a-b-c', '-', '+', [rfReplaceAll]));
  WriteLn(StrToInt('123') + 1);
  WriteLn(IntToStr(Length(IntToStr(-1234))));
  WriteLn(Chr(65) + Chr(Ord('a') + 1));
end.
