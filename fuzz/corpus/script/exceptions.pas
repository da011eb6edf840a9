var i, j: Integer;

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
end.
