begin
  WriteLn('[' + Copy('abcdef', 0, 2) + ']');
  WriteLn('[' + Copy('abcdef', 5, 10) + ']');
  WriteLn('[' + Copy('abc', 4, 1) + ']');
  WriteLn('[' + Copy('abc', 2, -1) + ']');
  WriteLn('[' + Copy('abc', 1, 0) + ']');
  WriteLn('[' + Copy('abc', 2, 1) + ']');
  WriteLn(Pos('cd', 'abcdef'));
  WriteLn(Pos('x', 'abc'));
  WriteLn(Pos('', 'abc'));
  WriteLn(Pos('a', ''));
  WriteLn(Pos('abc', 'abc'));
  WriteLn(Pos('bc', 'abcbc'));
end.
