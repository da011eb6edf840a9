const ItemsPerPage = 20;
var p, i, n: Integer;
    page, item, source: TKorXMLItem;
    caption: TOvdStyle;

function Px(mm: Integer): String;
begin
  Result := IntToStr(mm * mmX) + 'px';
end;

begin
  Styles.Name := 'classic';
  Styles.UseStyle := True;
  caption := Styles.Add('caption');
  caption.FontFamily := 'DejaVu Sans';
  caption.FontSize := '10pt';
  caption.Opacity := 80;
  n := 0;
  for p := 0 to PageCount - 1 do
  begin
    page := xmlOutput.Add;
    page.SetAttributes('type', 'page');
    page.SetAttributes('number', IntToStr(p + 1));
    for i := 0 to ItemsPerPage - 1 do
    begin
      source := xmlInput.Items(n mod InputCount);
      item := page.Add;
      with item do
      begin
        SetAttributes('type', 'image');
        SetAttributes('src', 'pi:' + source.GetAttributes('id'));
        SetAttributes('left', Px(10 + (i mod 5) * 40));
        SetAttributes('top', Px(10 + (i div 5) * 30));
        if StrToInt(source.GetAttributes('width')) > source.GetAttributes('height') then
          SetAttributes('orientation', 'landscape')
        else
          SetAttributes('orientation', 'portrait');
      end;
      item.Add.SetAttributes('caption', source.GetAttributes('title'));
      Inc(n);
    end;
  end;
  if Styles.ItemCount <> 1 then Warning('style list');
end.
