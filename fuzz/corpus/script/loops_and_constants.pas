const N = 5;
      Greeting = 'Hi';
var i, p: Integer;
    c: Char;
    s: String;
begin
  p := 1;
  for i := N downto 1 do
    p := p * i;
  WriteLn(Greeting + ' ' + IntToStr(p));
  s := '';
  for c := 'a' to 'e' do
    s := s + UpCase(c);
  WriteLn(s);
  i := 0;
  while i < 10 do
    i := i + 3;
  WriteLn(i);
  repeat
    i := i - 4;
  until i < 0;
  WriteLn(i);
  if 'q' in ['a'..'z'] then WriteLn('lower');
  if not (4 in [1, 3, 5]) then WriteLn('not in');
  WriteLn(Odd(N));
end.
