var a, b: Integer;
    s: String;

procedure Swap(var x, y: Integer);
var t: Integer;
begin
  t := x;
  x := y;
  y := t;
end;

procedure AddTo(var x: Integer; n: Integer);
begin
  x := x + n;
  n := 0;
end;

procedure Shout(var t: String; const suffix: String);
begin
  t := UpperCase(t) + suffix;
end;

function Divide(a, b: Integer; var rest: Integer): Integer;
begin
  Result := a div b;
  rest := a mod b;
end;

begin
  a := 1;
  b := 2;
  Swap(a, b);
  WriteLn(IntToStr(a) + ' ' + IntToStr(b));
  AddTo(a, 40);
  WriteLn(a);
  s := 'hey';
  Shout(s, '!');
  WriteLn(s);
  WriteLn(Divide(17, 5, b));
  WriteLn(b);
end.
