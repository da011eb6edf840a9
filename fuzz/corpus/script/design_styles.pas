var it: TKorXMLItem;
    st: TOvdStyle;
    i: Integer;
begin
  Styles.Clear;
  for i := 0 to 3 do
  begin
    st := Styles.Add('s' + IntToStr(i));
    st.MarginLeft := IntToStr(i * mmX) + 'px';
    st.Opacity := i * 20;
  end;
  Styles.Delete(1);
  it := xmlOutput.Add;
  with it do
  begin
    SetAttributes('style', Styles.ItemName(0));
    Items(0);
    Root.Add.SetAttributes('n', IntToStr(Styles.ItemCount));
  end;
  it.Clear;
  try
    it.Items(5).GetAttributes('x');
  except
    on E: Exception do Warning(E.Message);
  end;
  if outputModule = 'print' then Warning(FormatFloat('0.00', mmX / 7));
end.
