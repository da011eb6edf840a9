/*
 * Holds Pascal programs as constant data, each next to the exact text it must print, so language
 * rules are checked by their visible effect and not by looking into the engine. One test runs
 * every entry through ScriptEngine with the C locale; another puts a program header before the
 * Standard ones, compiles them with fpc and runs the results. Both compare the whole output with
 * the same Expected text, so a wrong expectation shows up as a difference from Free Pascal.
 * Entries share no state: each is complete from its declarations to the closing end.
 */
#pragma once
// Small programs with the text they print through WriteLn. Those marked Standard use only
// standard Pascal and are also compiled with Free Pascal by the tests, which must print the
// same. The fuzz target's corpus holds the same programs.

struct ScriptSnippet {
    // Labels a failure and also names the folder in which fpc compiles the program. It therefore
    // has to be unique and usable as a directory name, which letters, digits and underscores are.
    // With two Standard entries of the same name, the second would overwrite the first one's
    // snippet.pas while its compiler may still be reading it.
    const char* Name;
    // Set this only if the program compiles in objfpc mode with SysUtils and Math as its only
    // units. The variant_arrays entry has it off because routines such as VarArrayCreate and
    // VarToStr live in Free Pascal's Variants unit, which the test does not list. Entries without
    // the mark still run through the engine, but nothing else confirms their expected text.
    bool Standard;
    const char* Source;
    // WriteLn adds one \n, Write adds none: in break_continue the loop writes 5, 4 and 3, and
    // WriteLn('') ends the line, which gives 543\n. A Boolean passed to WriteLn prints in
    // capitals, while BoolToStr with True as second argument gives True or False, so both
    // spellings occur in precedence. If the engine raises an error, RunProgram appends its message
    // to the output, and the comparison fails with the reason in view.
    const char* Expected;
};

// Some results that are easy to get wrong: not 5 is -6, so -(5 - 7) + not 5 is 2 - 6 = -4. shl
// binds like multiplication, so 1 + 2 shl 3 is 1 + 16 = 17. div cuts towards zero and mod takes
// the sign of the left side: -7 gives -3 and -1. Round sends halves to the even neighbour: 2.5 to
// 2, 3.5 to 4. Copy from position 0 starts at 1 with its full count. Exit inside try still runs
// finally and keeps Result at 2. Assigning a variant array copies it.
inline constexpr ScriptSnippet ScriptSnippets[] = {
    {"precedence", true, R"(var b: Boolean;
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
end.)",
     "-10\nFALSE\n-4\n14\n20\n3\n2\n-6\n6\n2\n17\nFalse\nTrue\nTRUE\n"},

    {"div_mod_negative", true, R"(begin
  WriteLn(-7 div 2);
  WriteLn(-7 mod 2);
  WriteLn(7 div -2);
  WriteLn(7 mod -2);
  WriteLn(-7 div -2);
  WriteLn(-7 mod -2);
  WriteLn(-8 mod 4);
  WriteLn(0 div 5);
end.)",
     "-3\n-1\n-3\n1\n3\n-1\n0\n0\n"},

    {"string_indexing", true, R"(var s, r: String;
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
end.)",
     "H\no\nBallo\nollaB\n97\n0\nIt's Ballo!\n"},

    {"copy_pos_edges", true, R"(begin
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
end.)",
     "[ab]\n[ef]\n[]\n[]\n[]\n[b]\n3\n0\n0\n0\n1\n2\n"},

    {"case_ranges", true, R"(var i: Integer;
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
end.)",
     "zaaae.e.e.tt.\nUUU??????lll\n"},

    {"break_continue", true, R"(var i, j, sum: Integer;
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
end.)",
     "25\n10\n12\n4\n5\n543\n"},

    {"var_parameters", true, R"(var a, b: Integer;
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
end.)",
     "2 1\n42\nHEY!\n3\n2\n"},

    {"recursion", true, R"(function Fib(n: Integer): Integer;
begin
  if n < 2 then
    Result := n
  else
    Result := Fib(n - 1) + Fib(n - 2);
end;

function Fact(n: Integer): Int64;
begin
  if n <= 1 then Exit(1);
  Result := n * Fact(n - 1);
end;

function IsOdd(n: Integer): Boolean; forward;

function IsEven(n: Integer): Boolean;
begin
  if n = 0 then Result := True else Result := IsOdd(n - 1);
end;

function IsOdd(n: Integer): Boolean;
begin
  if n = 0 then Result := False else Result := IsEven(n - 1);
end;

function Ack(m, n: Integer): Integer;
begin
  if m = 0 then Result := n + 1
  else if n = 0 then Result := Ack(m - 1, 1)
  else Result := Ack(m - 1, Ack(m, n - 1));
end;

begin
  WriteLn(Fib(20));
  WriteLn(Fact(20));
  WriteLn(BoolToStr(IsEven(10), True));
  WriteLn(BoolToStr(IsOdd(7), True));
  WriteLn(Ack(2, 3));
end.)",
     "6765\n2432902008176640000\nTrue\nTrue\n9\n"},

    {"exceptions", true, R"(var i, j: Integer;

procedure Fail(const what: String);
begin
  raise Exception.Create(what);
end;

function Guarded: Integer;
begin
  Result := 1;
  try
    Result := 2;
    Exit;
  finally
    WriteLn('finally ran');
  end;
  Result := 3;
end;

begin
  try
    Fail('first');
    WriteLn('not reached');
  except
    on E: Exception do WriteLn('caught ' + E.Message);
  end;
  try
    try
      Fail('inner');
    except
      on E: Exception do
      begin
        WriteLn('inner handler ' + E.Message);
        raise;
      end;
    end;
  except
    on E: Exception do WriteLn('outer ' + E.Message);
  end;
  try
    i := 0;
    j := 10 div i;
    WriteLn(j);
  except
    on E: EConvertError do WriteLn('wrong handler');
    on E: EDivByZero do WriteLn(E.ClassName + ': ' + E.Message);
  end;
  WriteLn(Guarded);
  try
    try
      Fail('again');
    finally
      WriteLn('cleanup');
    end;
  except
    WriteLn('plain except');
  end;
  try
    StrToInt('12x');
  except
    on E: EConvertError do WriteLn(E.ClassName);
  end;
end.)",
     "caught first\ninner handler inner\nouter inner\nEDivByZero: Division by zero\nfinally ran\n2\ncleanup\n"
     "plain except\nEConvertError\n"},

    {"short_circuit", true, R"(function Check(b: Boolean; const s: String): Boolean;
begin
  WriteLn('eval ' + s);
  Result := b;
end;

begin
  if Check(False, 'a') and Check(True, 'b') then WriteLn('and');
  if Check(True, 'c') or Check(True, 'd') then WriteLn('or');
  if Check(True, 'e') and Check(False, 'f') then WriteLn('no') else WriteLn('else');
end.)",
     "eval a\neval c\nor\neval e\neval f\nelse\n"},

    {"numbers_and_text", true, R"(var big: Int64;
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
end.)",
     "2147483648\n2\n4\n-2\n-2\n5\n0.25\n0.333333333333333\n2.50\n1,234,567.89\n   42|ab   |FF|3.14\n00FF\n"
     "ABCdef[t]\n***a+b+c\n124\n5\nAb\n"},

    {"arrays", true, R"(var a: array[1..6] of Integer;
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
end.)",
     "1 2 3 5 7 9 \n14\n"},

    {"loops_and_constants", true, R"(const N = 5;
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
end.)",
     "Hi 120\nABCDE\n12\n-4\nlower\nnot in\nTRUE\n"},

    // Beyond standard Pascal: variant arrays, Null and Unassigned, string case.
    {"variant_arrays", false, R"(var v, w: Variant;
    i: Integer;
    s: String;
begin
  v := VarArrayCreate([0, 2], varVariant);
  v[0] := 'a';
  v[1] := 2;
  v[2] := 3.5;
  WriteLn(IntToStr(VarArrayHighBound(v, 1)));
  s := '';
  for i := VarArrayLowBound(v, 1) to VarArrayHighBound(v, 1) do
    s := s + VarToStr(v[i]) + ';';
  WriteLn(s);
  w := VarArrayOf([1, 'two', True]);
  WriteLn(VarToStr(w[1]) + ' ' + IntToStr(VarArrayDimCount(w)));
  w := v;
  w[0] := 'changed';
  WriteLn(VarToStr(v[0]));
  case VarToStr(w[0]) of
    'changed': WriteLn('copied, not shared');
  else
    WriteLn('shared');
  end;
end.)",
     "2\na;2;3.5;\ntwo 1\na\ncopied, not shared\n"},
};
