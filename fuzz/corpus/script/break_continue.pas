var i, j, sum: Integer;
begin
  sum := 0;
  for i := 1 to 100 do
  begin
    if i mod 2 = 0 then Continue;
    if i > 9 then Break;
    sum := sum + i;
  end;
  WriteLn(sum);
  sum := 0;
  for i := 1 to 3 do
    for j := 1 to 10 do
    begin
      if j > i then Break;
      sum := sum + j;
    end;
  WriteLn(sum);
  i := 0;
  sum := 0;
  while True do
  begin
    Inc(i);
    if i > 5 then Break;
    if i = 3 then Continue;
    sum := sum + i;
  end;
  WriteLn(sum);
  i := 0;
  repeat
    Inc(i);
    if i < 4 then Continue;
    WriteLn(i);
  until i >= 5;
  for i := 5 downto 1 do
    if i = 2 then Break else Write(i);
  WriteLn('');
end.
