var a: array[1..6] of Integer;
    m: array[1..3, 1..3] of Integer;
    i, j, t, sum: Integer;
    s: String;
begin
  a[1] := 5; a[2] := 3; a[3] := 9; a[4] := 1; a[5] := 7; a[6] := 2;
  for i := 1 to 5 do
    for j := 1 to 6 - i do
      if a[j] > a[j + 1] then
      begin
        t := a[j];
        a[j] := a[j + 1];
        a[j + 1] := t;
      end;
  s := '';
  for i := Low(a) to High(a) do
    s := s + IntToStr(a[i]) + ' ';
  WriteLn(s);
  for i := 1 to 3 do
    for j := 1 to 3 do
      m[i, j] := i * j;
  sum := 0;
  for i := 1 to 3 do
    sum := sum + m[i][i];
  WriteLn(sum);
end.
