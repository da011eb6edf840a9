/*
 * Collects cells and pictures and writes them as a workbook of one sheet, in xlsx or ods form.
 * AddCell books each grid position a cell covers in owner_, so overlapping cells are refused,
 * while AddPicture puts its bytes into the package at once and keeps only the placement. Close
 * sorts the cells, rebuilds owner_ to match and calls CloseXlsx or CloseOds. Both fold equal
 * styles into numbered lists and let the cells refer to them by number. Column widths, row
 * heights, page breaks, page size and sheet name are read during Close, so they must be set before
 * it.
 */
#include "platform/office/Spreadsheet.h"

#include "platform/office/OdfParts.h"
#include "platform/office/OoxmlParts.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cmath>

namespace platform::office {

// Decides which cells share a style in the written file. The border line's colour and width count
// only when a side is drawn, so two borderless styles are equal whatever their line. A field added
// to the style has to be compared here too, or cells that differ only in it would get the same
// format.
bool operator==(const CellStyle& a, const CellStyle& b)
{
    const TextStyle &x = a.Text, &y = b.Text;
    return x.FontName == y.FontName && x.FontSize == y.FontSize && x.Bold == y.Bold && x.Italic == y.Italic
           && x.Underline == y.Underline && x.StrikeOut == y.StrikeOut && x.Color == y.Color && x.Align == y.Align
           && x.Anchor == y.Anchor && a.Fill == b.Fill && a.Borders.Top == b.Borders.Top
           && a.Borders.Right == b.Borders.Right && a.Borders.Bottom == b.Borders.Bottom
           && a.Borders.Left == b.Borders.Left
           && (!a.Borders.Any() || (a.Borders.Line.Color == b.Borders.Line.Color && a.Borders.Line.Width == b.Borders.Line.Width));
}

namespace {

// Row in the upper 32 bits, column in the lower: row 2, column 3 gives 0x0000000200000003. The
// inner casts keep the sign of a negative column from spreading into the row's bits. CloseXlsx
// takes the key apart again.
quint64 Key(int row, int column) { return quint64(quint32(row)) << 32 | quint32(column); }

// "A", "B", ..., "Z", "AA", ...
QString ColumnName(int column)
{
    QString name;
    // The letters have no zero, so each step works on c - 1. Column 27 starts with c = 28: 27 % 26
    // is 1, "B", then c = 27 / 26 = 1 gives "A", together "AB".
    for (int c = column + 1; c > 0; c = (c - 1) / 26)
        name.prepend(QChar(u'A' + (c - 1) % 26));
    return name;
}

// Takes zero-based numbers, while the name counts rows from 1: row 4, column 27 is "AB5".
QString CellName(int row, int column) { return ColumnName(column) + QString::number(row + 1); }

// The decimal separator is a point in any locale, as the XML attributes need it.
QString Num(double value) { return QString::number(value, 'f', 2); }

// Gives the index of an equal item, appending the item first if there is none. As the list only
// grows at its end, indexes handed out earlier stay valid. What counts as equal is up to the
// operator== of T.
template <typename T>
int IndexOf(std::vector<T>& list, const T& item)
{
    auto it = std::find(list.begin(), list.end(), item);
    if (it != list.end())
        return int(it - list.begin());
    list.push_back(item);
    return int(list.size() - 1);
}

// Compares just what a font element holds. Alignment and anchor are left out, so styles that
// differ only in these share one font entry.
struct FontKey {
    TextStyle Text;
    friend bool operator==(const FontKey& a, const FontKey& b)
    {
        return a.Text.FontName == b.Text.FontName && a.Text.FontSize == b.Text.FontSize && a.Text.Bold == b.Text.Bold
               && a.Text.Italic == b.Text.Italic && a.Text.Underline == b.Text.Underline
               && a.Text.StrikeOut == b.Text.StrikeOut && a.Text.Color == b.Text.Color;
    }
};

// Borrows the comparison of CellStyle with the other fields at their defaults, so the rule about
// undrawn lines holds here as well.
struct BorderKey {
    CellBorders Borders;
    friend bool operator==(const BorderKey& a, const BorderKey& b)
    {
        CellStyle x, y;
        x.Borders = a.Borders;
        y.Borders = b.Borders;
        return x == y;
    }
};

// Xlsx knows named line styles instead of widths: 1 pt is thin, 1.5 pt medium and 2.25 pt thick.
QString BorderStyle(double width)
{
    return width >= 2.25 ? QStringLiteral("thick") : width >= 1.5 ? QStringLiteral("medium") : QStringLiteral("thin");
}

} // namespace

SpreadsheetWriter::SpreadsheetWriter(const QString& fileName, SpreadsheetFormat format, const QString& creator)
    : package_(fileName), format_(format), creator_(creator)
{
    // ODF expects its mimetype entry first in the archive, so this has to come before AddPicture
    // can store a part.
    if (format_ == SpreadsheetFormat::Ods)
        odf::StartPackage(package_, odf::SpreadsheetMime);
}

SpreadsheetWriter::~SpreadsheetWriter() = default;

// Reads a text as a number only if the whole of it is one, apart from spaces around it. Either a
// point or a comma is the decimal separator: "1,5" gives 1.5 and " .25" gives 0.25. An empty text,
// "1 000", "5." or "1e5" gives nothing.
std::optional<double> SpreadsheetWriter::NumberOf(const QString& text)
{
    static const QRegularExpression number(QStringLiteral("^\\s*([-+]?(?:\\d+|\\d*[.,]\\d+))\\s*$"));
    const QRegularExpressionMatch m = number.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    QString digits = m.captured(1);
    digits.replace(u',', u'.');
    bool ok = false;
    // Digits can match the pattern and still be too large for a double, such as a run of 400 of
    // them; these yield nothing instead of infinity.
    const double value = digits.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

void SpreadsheetWriter::AddCell(SheetCell cell)
{
    // A span below 1 counts as 1, so a cell covers at least its own position.
    cell.RowSpan = std::max(1, cell.RowSpan);
    cell.ColumnSpan = std::max(1, cell.ColumnSpan);
    // The whole range is checked before the first insert, so a refused cell leaves owner_ and
    // cells_ unchanged. With a cell at A1 spanning two columns, another one at B1 throws "Cell B1
    // is taken".
    for (int r = cell.Row; r < cell.Row + cell.RowSpan; ++r)
        for (int c = cell.Column; c < cell.Column + cell.ColumnSpan; ++c)
            if (owner_.contains(Key(r, c)))
                throw EOfficeError(QStringLiteral("Cell %1 is taken").arg(CellName(r, c)));
    // The index the cell will have after the push_back below; it holds until Close sorts the list.
    const int index = int(cells_.size());
    for (int r = cell.Row; r < cell.Row + cell.RowSpan; ++r)
        for (int c = cell.Column; c < cell.Column + cell.ColumnSpan; ++c)
            owner_.insert(Key(r, c), index);
    cells_.push_back(std::move(cell));
}

void SpreadsheetWriter::AddPicture(int row, int column, double offsetX, double offsetY, double width, double height,
                                   const QByteArray& data)
{
    const PictureType type = PictureTypeOf(data);
    Picture p{row, column, offsetX, offsetY, width, height, {}, type};
    const QString ext = type == PictureType::Png ? QStringLiteral("png") : QStringLiteral("jpeg");
    // One count runs through both types: image1.png, image2.jpeg. The name is kept because the
    // drawing and the frames refer to the part by it.
    p.Name = QStringLiteral("image%1.%2").arg(pictures_.size() + 1).arg(ext);
    // The folders must agree with the paths that CloseXlsx and CloseOds write into their
    // references.
    package_.AddData((format_ == SpreadsheetFormat::Xlsx ? QStringLiteral("xl/media/") : QStringLiteral("Pictures/")) + p.Name,
                     data);
    pictures_.push_back(p);
}

void SpreadsheetWriter::Close()
{
    // Rows and cells have to appear in ascending order in the file. Covered positions never
    // overlap, so no two cells compare equal here.
    std::sort(cells_.begin(), cells_.end(),
              [](const SheetCell& a, const SheetCell& b) { return std::tie(a.Row, a.Column) < std::tie(b.Row, b.Column); });
    // Sorting has moved the cells, so the indexes stored by AddCell no longer fit and are entered
    // anew.
    owner_.clear();
    for (size_t i = 0; i < cells_.size(); ++i)
        for (int r = cells_[i].Row; r < cells_[i].Row + cells_[i].RowSpan; ++r)
            for (int c = cells_[i].Column; c < cells_[i].Column + cells_[i].ColumnSpan; ++c)
                owner_.insert(Key(r, c), int(i));
    if (format_ == SpreadsheetFormat::Xlsx)
        CloseXlsx();
    else
        CloseOds();
}

// Writes the styles first, as the cells name their format by number, then the sheet, the drawing
// if there are pictures, and the workbook. Content types are gathered in types on the way and
// handed over at the end.
void SpreadsheetWriter::CloseXlsx()
{
    const QString ns = QStringLiteral("http://schemas.openxmlformats.org/spreadsheetml/2006/main");
    const QString ct = QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.");

    // Styles: font, fill and border lists, and one format per distinct cell style.
    std::vector<FontKey> fonts{FontKey{}};
    std::vector<std::optional<QRgb>> fills{std::nullopt, std::nullopt}; // none and gray125 come first
    // Entry 0 is the border without sides, which the base format refers to.
    std::vector<BorderKey> borders{BorderKey{}};
    // Entry 0 is the default style. A cell without a style number gets format 0 from the reader,
    // so the default must stay in front.
    std::vector<CellStyle> xfs{CellStyle{}};
    std::vector<int> cellXf(cells_.size());
    for (size_t i = 0; i < cells_.size(); ++i)
        cellXf[i] = IndexOf(xfs, cells_[i].Style);

    xml::XmlDocument styles;
    xml::XmlElement ss = styles.CreateRoot(QStringLiteral("styleSheet"), ns);
    // For each entry of xfs, in the same order, its indexes in the font, fill and border lists.
    std::vector<std::array<int, 3>> xfParts;
    for (const CellStyle& s : xfs) {
        const int font = IndexOf(fonts, FontKey{s.Text});
        // 0 is the pattern "none", for a style without a fill.
        int fill = 0;
        if (s.Fill) {
            auto it = std::find(fills.begin() + 2, fills.end(), s.Fill);
            // Taken before the push_back, which may invalidate the iterator. For a new colour this
            // is the old size of the list, which is just where the colour is appended: the first
            // one gets 2, after the two reserved entries.
            fill = int(it - fills.begin());
            if (it == fills.end())
                fills.push_back(s.Fill);
        }
        xfParts.push_back({font, fill, IndexOf(borders, BorderKey{s.Borders})});
    }
    // The lists are complete from here on. Their elements are written in list order, since the
    // position of an element is the number by which the formats refer to it.
    xml::XmlElement fontsEl = Add(ss, QStringLiteral("fonts"), {{"count", QString::number(fonts.size())}});
    for (const FontKey& f : fonts) {
        xml::XmlElement font = Add(fontsEl, QStringLiteral("font"));
        if (f.Text.Bold)
            Add(font, QStringLiteral("b"));
        if (f.Text.Italic)
            Add(font, QStringLiteral("i"));
        if (f.Text.StrikeOut)
            Add(font, QStringLiteral("strike"));
        if (f.Text.Underline)
            Add(font, QStringLiteral("u"));
        Add(font, QStringLiteral("sz"), {{"val", QString::number(f.Text.FontSize)}});
        // Colours are ARGB here; the leading FF makes them opaque.
        Add(font, QStringLiteral("color"), {{"rgb", QStringLiteral("FF") + HexColor(f.Text.Color)}});
        Add(font, QStringLiteral("name"), {{"val", f.Text.FontName}});
    }
    xml::XmlElement fillsEl = Add(ss, QStringLiteral("fills"), {{"count", QString::number(fills.size())}});
    Add(Add(fillsEl, QStringLiteral("fill")), QStringLiteral("patternFill"), {{"patternType", QStringLiteral("none")}});
    Add(Add(fillsEl, QStringLiteral("fill")), QStringLiteral("patternFill"), {{"patternType", QStringLiteral("gray125")}});
    for (size_t i = 2; i < fills.size(); ++i) {
        // A solid pattern is painted in its foreground colour, so the fill colour goes into
        // fgColor and not into bgColor.
        xml::XmlElement pf = Add(Add(fillsEl, QStringLiteral("fill")), QStringLiteral("patternFill"),
                                 {{"patternType", QStringLiteral("solid")}});
        Add(pf, QStringLiteral("fgColor"), {{"rgb", QStringLiteral("FF") + HexColor(*fills[i])}});
        Add(pf, QStringLiteral("bgColor"), {{"indexed", QStringLiteral("64")}});
    }
    xml::XmlElement bordersEl = Add(ss, QStringLiteral("borders"), {{"count", QString::number(borders.size())}});
    for (const BorderKey& b : borders) {
        xml::XmlElement border = Add(bordersEl, QStringLiteral("border"));
        // The schema fixes this order of the sides, with the diagonal last. A side that is off
        // still gets its element, but an empty one.
        const std::pair<const char*, bool> sides[] = {
            {"left", b.Borders.Left}, {"right", b.Borders.Right}, {"top", b.Borders.Top}, {"bottom", b.Borders.Bottom}};
        for (const auto& [side, on] : sides) {
            xml::XmlElement e = Add(border, QString::fromLatin1(side));
            if (on) {
                e.SetAttribute(QStringLiteral("style"), BorderStyle(b.Borders.Line.Width));
                Add(e, QStringLiteral("color"), {{"rgb", QStringLiteral("FF") + HexColor(b.Borders.Line.Color)}});
            }
        }
        Add(border, QStringLiteral("diagonal"));
    }
    // The base format that xfId 0 names, both in the cell formats and in the "Normal" style below.
    Add(Add(ss, QStringLiteral("cellStyleXfs"), {{"count", QStringLiteral("1")}}), QStringLiteral("xf"),
        {{"numFmtId", QStringLiteral("0")}, {"fontId", QStringLiteral("0")}, {"fillId", QStringLiteral("0")}, {"borderId", QStringLiteral("0")}});
    xml::XmlElement xfsEl = Add(ss, QStringLiteral("cellXfs"), {{"count", QString::number(xfs.size())}});
    // Indexed by the enum values of alignment and anchor, so the order must follow the enums.
    static const char* const horizontal[] = {"left", "center", "right", "justify"};
    static const char* const vertical[] = {"top", "center", "bottom"};
    // Keeps the order of xfs, because the numbers in cellXf are positions in this list.
    for (size_t i = 0; i < xfs.size(); ++i) {
        xml::XmlElement xf = Add(xfsEl, QStringLiteral("xf"),
                                 {{"numFmtId", QStringLiteral("0")}, {"fontId", QString::number(xfParts[i][0])},
                                  {"fillId", QString::number(xfParts[i][1])}, {"borderId", QString::number(xfParts[i][2])},
                                  {"xfId", QStringLiteral("0")}, {"applyFont", QStringLiteral("1")},
                                  {"applyFill", QStringLiteral("1")}, {"applyBorder", QStringLiteral("1")},
                                  {"applyAlignment", QStringLiteral("1")}});
        // Wrapping is on in each format; without it a line break inside a text would not show as
        // one.
        Add(xf, QStringLiteral("alignment"),
            {{"horizontal", QString::fromLatin1(horizontal[int(xfs[i].Text.Align)])},
             {"vertical", QString::fromLatin1(vertical[int(xfs[i].Text.Anchor)])}, {"wrapText", QStringLiteral("1")}});
    }
    Add(Add(ss, QStringLiteral("cellStyles"), {{"count", QStringLiteral("1")}}), QStringLiteral("cellStyle"),
        {{"name", QStringLiteral("Normal")}, {"xfId", QStringLiteral("0")}, {"builtinId", QStringLiteral("0")}});
    package_.AddXml(QStringLiteral("xl/styles.xml"), styles);

    // The sheet.
    xml::XmlDocument sheet;
    // The schema prescribes the order of the worksheet's children: properties, dimension, views,
    // columns, data, merged cells, margins, page setup, breaks, drawing. A new element has to go
    // in at its proper place, or readers may reject the sheet.
    xml::XmlElement ws = sheet.CreateRoot(QStringLiteral("worksheet"), ns);
    ws.SetAttribute(QStringLiteral("xmlns:r"), ooxml::NsR);
    // Switches on the fitToWidth and fitToHeight of the page setup, which are ignored without it.
    Add(Add(ws, QStringLiteral("sheetPr")), QStringLiteral("pageSetUpPr"), {{"fitToPage", QStringLiteral("1")}});
    const int rows = int(RowHeights.size()), columns = int(ColumnWidths.size());
    // With 3 rows and 2 columns this is A1:B3; the lower bound of 0 turns a sheet without sizes
    // into A1:A1.
    Add(ws, QStringLiteral("dimension"),
        {{"ref", QStringLiteral("A1:%1").arg(CellName(std::max(0, rows - 1), std::max(0, columns - 1)))}});
    Add(Add(ws, QStringLiteral("sheetViews")), QStringLiteral("sheetView"),
        {{"showGridLines", QStringLiteral("0")}, {"workbookViewId", QStringLiteral("0")}});
    Add(ws, QStringLiteral("sheetFormatPr"), {{"defaultRowHeight", QStringLiteral("12.75")}});
    if (columns > 0) {
        xml::XmlElement cols = Add(ws, QStringLiteral("cols"));
        for (int c = 0; c < columns; ++c) {
            // Widths count characters of the default font's digit, 7 pixels wide.
            const double chars = ColumnWidths[size_t(c)] * 96.0 / 72.0 / 7.0;
            // Columns count from 1, and each gets an element of its own. 52.5 pt are 70 pixels at
            // 96 dpi, which makes a width of 10.
            Add(cols, QStringLiteral("col"),
                {{"min", QString::number(c + 1)}, {"max", QString::number(c + 1)}, {"width", Num(chars)},
                 {"customWidth", QStringLiteral("1")}});
        }
    }
    xml::XmlElement data = Add(ws, QStringLiteral("sheetData"));
    const int lastRow = std::max(rows, cells_.empty() ? 0 : cells_.back().Row + 1);
    // Every cell of a merged range carries the range's style, so its borders show all round.
    std::vector<std::vector<std::pair<int, int>>> byRow(size_t(std::max(0, lastRow)));
    for (auto it = owner_.constBegin(); it != owner_.constEnd(); ++it)
        byRow[size_t(it.key() >> 32)].push_back({int(it.key() & 0xFFFFFFFFu), it.value()});
    for (int r = 0; r < lastRow; ++r) {
        xml::XmlElement row = Add(data, QStringLiteral("row"), {{"r", QString::number(r + 1)}});
        // A row beyond the given heights has no height of its own and takes the default of 12.75.
        if (r < rows) {
            row.SetAttribute(QStringLiteral("ht"), Num(RowHeights[size_t(r)]));
            row.SetAttribute(QStringLiteral("customHeight"), QStringLiteral("1"));
        }
        std::vector<std::pair<int, int>>& line = byRow[size_t(r)];
        // Pairs compare by their first member, the column, so the cells come out from left to
        // right.
        std::sort(line.begin(), line.end());
        for (const auto& [column, index] : line) {
            const SheetCell& cell = cells_[size_t(index)];
            xml::XmlElement c = Add(row, QStringLiteral("c"), {{"r", CellName(r, column)}});
            // Format 0 applies without being named.
            if (cellXf[size_t(index)] != 0)
                c.SetAttribute(QStringLiteral("s"), QString::number(cellXf[size_t(index)]));
            // A position covered by a merged cell ends here with its style; the value belongs to
            // the top left cell of the range.
            if (cell.Row != r || cell.Column != column)
                continue;
            // A number takes precedence over the text, which xlsx then doesn't get. Seventeen
            // significant digits are enough to read back the very same double.
            if (cell.Number) {
                Add(c, QStringLiteral("v"), {}, QString::number(*cell.Number, 'g', 17));
            } else if (!cell.Text.isEmpty()) {
                // The text stands in the cell itself, which saves a shared strings part.
                c.SetAttribute(QStringLiteral("t"), QStringLiteral("inlineStr"));
                xml::XmlElement t = Add(Add(c, QStringLiteral("is")), QStringLiteral("t"), {}, cell.Text);
                // Without this attribute a reader may drop spaces at the ends, so it is set when
                // trimming would change the text.
                if (cell.Text.trimmed() != cell.Text)
                    t.SetAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
            }
        }
    }
    // Collected beforehand, as the element carries a count and may not be empty. The pointers hold
    // because cells_ doesn't change any more.
    std::vector<const SheetCell*> merged;
    for (const SheetCell& cell : cells_)
        if (cell.RowSpan > 1 || cell.ColumnSpan > 1)
            merged.push_back(&cell);
    if (!merged.empty()) {
        xml::XmlElement mc = Add(ws, QStringLiteral("mergeCells"), {{"count", QString::number(merged.size())}});
        // A range names its first and last cell: row 1, column 0 with two rows and three columns
        // gives A2:C3.
        for (const SheetCell* cell : merged)
            Add(mc, QStringLiteral("mergeCell"),
                {{"ref", CellName(cell->Row, cell->Column) + u':'
                             + CellName(cell->Row + cell->RowSpan - 1, cell->Column + cell->ColumnSpan - 1)}});
    }
    Add(ws, QStringLiteral("pageMargins"),
        {{"left", QStringLiteral("0")}, {"right", QStringLiteral("0")}, {"top", QStringLiteral("0")},
         {"bottom", QStringLiteral("0")}, {"header", QStringLiteral("0")}, {"footer", QStringLiteral("0")}});
    // A4 and Letter by their numbers; any other paper is fitted by width.
    auto near = [](double a, double b) { return std::abs(a - b) < 2; };
    // Short side is compared with short side, so A4 is found in both orientations, and a
    // difference below 2 pt is accepted: 842.25 x 595.5 is still A4.
    const double shortSide = std::min(PageWidth, PageHeight), longSide = std::max(PageWidth, PageHeight);
    const QString paper = near(shortSide, 595.3) && near(longSide, 841.9) ? QStringLiteral("9")
                          : near(shortSide, 612) && near(longSide, 792) ? QStringLiteral("1")
                                                                        : QString();
    // One page wide and, with a height of 0, as many pages long as the rows need. For other papers
    // paperSize is left out.
    xml::XmlElement setup = Add(ws, QStringLiteral("pageSetup"),
                                {{"orientation", PageWidth > PageHeight ? QStringLiteral("landscape") : QStringLiteral("portrait")},
                                 {"fitToWidth", QStringLiteral("1")}, {"fitToHeight", QStringLiteral("0")}});
    if (!paper.isEmpty())
        setup.SetAttribute(QStringLiteral("paperSize"), paper);
    std::vector<int> breaks;
    // A break at row 0 would have no row above it and is dropped.
    for (int b : PageBreaks)
        if (b > 0)
            breaks.push_back(b);
    if (!breaks.empty()) {
        xml::XmlElement rb = Add(ws, QStringLiteral("rowBreaks"),
                                 {{"count", QString::number(breaks.size())}, {"manualBreakCount", QString::number(breaks.size())}});
        // A break's id is the last row above it (1-based), i.e. the 0-based row below it.
        for (int b : breaks)
            Add(rb, QStringLiteral("brk"), {{"id", QString::number(b)}, {"max", QStringLiteral("16383")}, {"man", QStringLiteral("1")}});
    }
    ooxml::ContentTypes types;
    // Without pictures there is no drawing part, and neither its reference nor its content type
    // may be written.
    if (!pictures_.empty()) {
        // rId1 is looked up in the sheet's relationships, which are written next.
        Add(ws, QStringLiteral("drawing"), {{"r:id", QStringLiteral("rId1")}});
        package_.AddXml(QStringLiteral("xl/worksheets/_rels/sheet1.xml.rels"),
                        ooxml::Relationships({{QStringLiteral("rId1"), QStringLiteral("drawing"), QStringLiteral("../drawings/drawing1.xml")}}));
        xml::XmlDocument drawing;
        xml::XmlElement wsDr = drawing.CreateRoot(QStringLiteral("xdr:wsDr"));
        wsDr.SetAttribute(QStringLiteral("xmlns:xdr"), QStringLiteral("http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing"));
        wsDr.SetAttribute(QStringLiteral("xmlns:a"), ooxml::NsA);
        wsDr.SetAttribute(QStringLiteral("xmlns:r"), ooxml::NsR);
        std::vector<ooxml::Relationship> rels;
        // Note which types occur, so that an extension is declared once however many pictures use
        // it.
        bool png = false, jpeg = false;
        // Drawings measure in EMU, 12700 to the point: 72 pt are 914400.
        auto emu = [](double pt) { return QString::number(std::llround(pt * 12700.0)); };
        for (size_t i = 0; i < pictures_.size(); ++i) {
            const Picture& p = pictures_[i];
            (p.Type == PictureType::Png ? png : jpeg) = true;
            const QString rid = QStringLiteral("rId%1").arg(i + 1);
            rels.push_back({rid, QStringLiteral("image"), QStringLiteral("../media/") + p.Name});
            // Ties the top left corner to a cell and gives a fixed size, so the picture moves with
            // the cell but isn't stretched when columns or rows change. Column and row count from
            // 0 here, unlike in cell names.
            xml::XmlElement anchor = Add(wsDr, QStringLiteral("xdr:oneCellAnchor"));
            xml::XmlElement from = Add(anchor, QStringLiteral("xdr:from"));
            Add(from, QStringLiteral("xdr:col"), {}, QString::number(p.Column));
            Add(from, QStringLiteral("xdr:colOff"), {}, emu(p.OffsetX));
            Add(from, QStringLiteral("xdr:row"), {}, QString::number(p.Row));
            Add(from, QStringLiteral("xdr:rowOff"), {}, emu(p.OffsetY));
            Add(anchor, QStringLiteral("xdr:ext"), {{"cx", emu(p.Width)}, {"cy", emu(p.Height)}});
            xml::XmlElement pic = Add(anchor, QStringLiteral("xdr:pic"));
            xml::XmlElement nv = Add(pic, QStringLiteral("xdr:nvPicPr"));
            // The id must be unique within the drawing; the name counts from 1.
            Add(nv, QStringLiteral("xdr:cNvPr"), {{"id", QString::number(i + 2)}, {"name", QStringLiteral("Picture %1").arg(i + 1)}});
            Add(Add(nv, QStringLiteral("xdr:cNvPicPr")), QStringLiteral("a:picLocks"), {{"noChangeAspect", QStringLiteral("1")}});
            xml::XmlElement blipFill = Add(pic, QStringLiteral("xdr:blipFill"));
            // Refers to the relationship added for this picture above; the bytes themselves are
            // already in the package.
            Add(blipFill, QStringLiteral("a:blip"), {{"r:embed", rid}});
            Add(Add(blipFill, QStringLiteral("a:stretch")), QStringLiteral("a:fillRect"));
            xml::XmlElement spPr = Add(pic, QStringLiteral("xdr:spPr"));
            xml::XmlElement xfrm = Add(spPr, QStringLiteral("a:xfrm"));
            // The place comes from the anchor, so the offset stays 0.
            Add(xfrm, QStringLiteral("a:off"), {{"x", QStringLiteral("0")}, {"y", QStringLiteral("0")}});
            Add(xfrm, QStringLiteral("a:ext"), {{"cx", emu(p.Width)}, {"cy", emu(p.Height)}});
            Add(Add(spPr, QStringLiteral("a:prstGeom"), {{"prst", QStringLiteral("rect")}}), QStringLiteral("a:avLst"));
            Add(anchor, QStringLiteral("xdr:clientData"));
        }
        package_.AddXml(QStringLiteral("xl/drawings/drawing1.xml"), drawing);
        package_.AddXml(QStringLiteral("xl/drawings/_rels/drawing1.xml.rels"), ooxml::Relationships(rels));
        if (png)
            types.Defaults.push_back({QStringLiteral("png"), QStringLiteral("image/png")});
        if (jpeg)
            types.Defaults.push_back({QStringLiteral("jpeg"), QStringLiteral("image/jpeg")});
        types.Overrides.push_back({QStringLiteral("/xl/drawings/drawing1.xml"),
                                   QStringLiteral("application/vnd.openxmlformats-officedocument.drawing+xml")});
    }
    package_.AddXml(QStringLiteral("xl/worksheets/sheet1.xml"), sheet);

    xml::XmlDocument book;
    xml::XmlElement wb = book.CreateRoot(QStringLiteral("workbook"), ns);
    wb.SetAttribute(QStringLiteral("xmlns:r"), ooxml::NsR);
    // Excel allows sheet names of at most 31 characters. rId1 is the worksheet in the
    // relationships below.
    Add(Add(wb, QStringLiteral("sheets")), QStringLiteral("sheet"),
        {{"name", SheetName.left(31)}, {"sheetId", QStringLiteral("1")}, {"r:id", QStringLiteral("rId1")}});
    package_.AddXml(QStringLiteral("xl/workbook.xml"), book);
    package_.AddXml(QStringLiteral("xl/_rels/workbook.xml.rels"),
                    ooxml::Relationships({{QStringLiteral("rId1"), QStringLiteral("worksheet"), QStringLiteral("worksheets/sheet1.xml")},
                                          {QStringLiteral("rId2"), QStringLiteral("styles"), QStringLiteral("styles.xml")}}));
    types.Overrides.push_back({QStringLiteral("/xl/worksheets/sheet1.xml"), ct + QStringLiteral("worksheet+xml")});
    types.Overrides.push_back({QStringLiteral("/xl/styles.xml"), ct + QStringLiteral("styles+xml")});
    // types must be complete at this point, with the picture extensions and the overrides entered.
    ooxml::AddStandardParts(package_, types, QStringLiteral("xl/workbook.xml"), ct + QStringLiteral("sheet.main+xml"), creator_);
    package_.Close();
}

namespace {

void OdfTextProperties(xml::XmlElement style, const TextStyle& text)
{
    xml::XmlElement t = Add(style, QStringLiteral("style:text-properties"),
                            {{"fo:font-family", text.FontName}, {"fo:font-size", odf::Pt(text.FontSize)},
                             {"fo:color", odf::Color(text.Color)}});
    if (text.Bold)
        t.SetAttribute(QStringLiteral("fo:font-weight"), QStringLiteral("bold"));
    if (text.Italic)
        t.SetAttribute(QStringLiteral("fo:font-style"), QStringLiteral("italic"));
    // Width "auto" and colour "font-color" make the line follow the font, so neither has to be
    // worked out.
    if (text.Underline) {
        t.SetAttribute(QStringLiteral("style:text-underline-style"), QStringLiteral("solid"));
        t.SetAttribute(QStringLiteral("style:text-underline-width"), QStringLiteral("auto"));
        t.SetAttribute(QStringLiteral("style:text-underline-color"), QStringLiteral("font-color"));
    }
    if (text.StrikeOut)
        t.SetAttribute(QStringLiteral("style:text-line-through-style"), QStringLiteral("solid"));
}

QString OdfAlign(TextAlign align)
{
    // ODF names the sides by text direction, "start" and "end" where xlsx has "left" and "right".
    // The order follows the enum, which is the index.
    static const char* const names[] = {"start", "center", "end", "justify"};
    return QString::fromLatin1(names[int(align)]);
}

} // namespace

// Paragraph lines of a text, for text:p elements.
static QStringList Lines(const QString& text)
{
    // A text:p holds one line, so "\r\n", "\n" and U+2028 all split. "\r\n" is replaced first, as
    // otherwise a "\r" would stay at the end of the line. Empty lines are kept and become empty
    // paragraphs.
    QString t = text;
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(QChar(QChar::LineSeparator), u'\n');
    return t.split(u'\n');
}

// Writes content.xml, with the automatic styles ahead of the table that names them, and then
// styles.xml with the paper. Style names are a prefix and a number from 1, while the index lists
// count from 0, hence the + 1 wherever a name is formed.
void SpreadsheetWriter::CloseOds()
{
    xml::XmlDocument content = odf::NewDocument(QStringLiteral("office:document-content"));
    xml::XmlElement autos = Add(content.Root(), QStringLiteral("office:automatic-styles"));
    // The master page "Report" is defined in styles.xml further down; through it the sheet gets
    // its paper size.
    Add(Add(autos, QStringLiteral("style:style"),
            {{"style:name", QStringLiteral("ta1")}, {"style:family", QStringLiteral("table")},
             {"style:master-page-name", QStringLiteral("Report")}}),
        QStringLiteral("style:table-properties"), {{"table:display", QStringLiteral("true")}});
    // Equal widths share a style: 50, 80 and 50 pt give co1, co2 and co1.
    std::vector<double> widths;
    std::vector<int> columnStyle;
    for (double w : ColumnWidths)
        columnStyle.push_back(IndexOf(widths, w));
    for (size_t i = 0; i < widths.size(); ++i) {
        xml::XmlElement st = Add(autos, QStringLiteral("style:style"),
                                 {{"style:name", QStringLiteral("co%1").arg(i + 1)}, {"style:family", QStringLiteral("table-column")}});
        Add(st, QStringLiteral("style:table-column-properties"), {{"style:column-width", odf::Pt(widths[i])}});
    }
    std::vector<std::pair<double, bool>> rowStyles;
    std::vector<int> rowStyle;
    for (size_t r = 0; r < RowHeights.size(); ++r) {
        // The break is part of the row style, so a row with a break and one of the same height
        // without need two styles. Row 0 never gets a break, as in the xlsx sheet.
        const bool brk = std::find(PageBreaks.begin(), PageBreaks.end(), int(r)) != PageBreaks.end() && r > 0;
        rowStyle.push_back(IndexOf(rowStyles, std::pair(RowHeights[r], brk)));
    }
    for (size_t i = 0; i < rowStyles.size(); ++i) {
        xml::XmlElement st = Add(autos, QStringLiteral("style:style"),
                                 {{"style:name", QStringLiteral("ro%1").arg(i + 1)}, {"style:family", QStringLiteral("table-row")}});
        xml::XmlElement p = Add(st, QStringLiteral("style:table-row-properties"),
                                {{"style:row-height", odf::Pt(rowStyles[i].first)},
                                 {"style:use-optimal-row-height", QStringLiteral("false")}});
        if (rowStyles[i].second)
            p.SetAttribute(QStringLiteral("fo:break-before"), QStringLiteral("page"));
    }
    std::vector<CellStyle> cellStyles;
    std::vector<int> cellStyle(cells_.size());
    // Unlike in xlsx no default entry is put in front, because each written cell names its style.
    for (size_t i = 0; i < cells_.size(); ++i)
        cellStyle[i] = IndexOf(cellStyles, cells_[i].Style);
    for (size_t i = 0; i < cellStyles.size(); ++i) {
        const CellStyle& cs = cellStyles[i];
        xml::XmlElement st = Add(autos, QStringLiteral("style:style"),
                                 {{"style:name", QStringLiteral("ce%1").arg(i + 1)}, {"style:family", QStringLiteral("table-cell")}});
        static const char* const vertical[] = {"top", "middle", "bottom"};
        xml::XmlElement cp = Add(st, QStringLiteral("style:table-cell-properties"),
                                 {{"style:vertical-align", QString::fromLatin1(vertical[int(cs.Text.Anchor)])},
                                  {"fo:wrap-option", QStringLiteral("wrap")},
                                  {"fo:background-color", cs.Fill ? odf::Color(*cs.Fill) : QStringLiteral("transparent")}});
        // One line description serves the four sides; a side that is off gets "none".
        const QString line = QStringLiteral("%1 solid %2").arg(odf::Pt(cs.Borders.Line.Width), odf::Color(cs.Borders.Line.Color));
        const std::pair<const char*, bool> sides[] = {{"fo:border-top", cs.Borders.Top},
                                                      {"fo:border-right", cs.Borders.Right},
                                                      {"fo:border-bottom", cs.Borders.Bottom},
                                                      {"fo:border-left", cs.Borders.Left}};
        for (const auto& [side, on] : sides)
            cp.SetAttribute(QString::fromLatin1(side), on ? line : QStringLiteral("none"));
        Add(st, QStringLiteral("style:paragraph-properties"), {{"fo:text-align", OdfAlign(cs.Text.Align)}});
        OdfTextProperties(st, cs.Text);
    }
    // Frames of pictures use this style, so they show neither an outline nor a fill.
    xml::XmlElement gr = Add(autos, QStringLiteral("style:style"),
                             {{"style:name", QStringLiteral("gr1")}, {"style:family", QStringLiteral("graphic")}});
    Add(gr, QStringLiteral("style:graphic-properties"), {{"draw:stroke", QStringLiteral("none")}, {"draw:fill", QStringLiteral("none")}});

    xml::XmlElement sheet = Add(Add(Add(content.Root(), QStringLiteral("office:body")), QStringLiteral("office:spreadsheet")),
                                QStringLiteral("table:table"),
                                {{"table:name", SheetName}, {"table:style-name", QStringLiteral("ta1")}});
    QStringList pictureParts;
    if (!pictures_.empty()) {
        // Sheet-anchored at the cell's place: the same spot on every reader.
        std::vector<double> x{0}, y{0};
        // Running sums give the left edge of each column and, as one extra entry, the right edge
        // of the last: widths 50 and 80 give 0, 50 and 130. The rows work the same way.
        for (double w : ColumnWidths)
            x.push_back(x.back() + w);
        for (double h : RowHeights)
            y.push_back(y.back() + h);
        // The shapes have to precede the columns and rows inside the table element.
        xml::XmlElement shapes = Add(sheet, QStringLiteral("table:shapes"));
        for (size_t i = 0; i < pictures_.size(); ++i) {
            const Picture& p = pictures_[i];
            // A column beyond the last one is held at the sheet's right edge, and a negative one
            // at 0, so the lookup stays inside the list: with two columns, column 5 reads x[2].
            const double px = x[size_t(std::clamp(p.Column, 0, int(x.size()) - 1))] + p.OffsetX;
            const double py = y[size_t(std::clamp(p.Row, 0, int(y.size()) - 1))] + p.OffsetY;
            xml::XmlElement frame = Add(shapes, QStringLiteral("draw:frame"),
                                        {{"draw:style-name", QStringLiteral("gr1")}, {"draw:name", QStringLiteral("Picture %1").arg(i + 1)},
                                         {"svg:x", odf::Pt(px)}, {"svg:y", odf::Pt(py)},
                                         {"svg:width", odf::Pt(p.Width)}, {"svg:height", odf::Pt(p.Height)}});
            Add(frame, QStringLiteral("draw:image"),
                {{"xlink:href", QStringLiteral("Pictures/") + p.Name}, {"xlink:type", QStringLiteral("simple")},
                 {"xlink:show", QStringLiteral("embed")}, {"xlink:actuate", QStringLiteral("onLoad")}});
            // Kept for FinishPackage, as an ODF manifest has to list the pictures too.
            pictureParts << QStringLiteral("Pictures/") + p.Name;
        }
    }
    for (size_t c = 0; c < ColumnWidths.size(); ++c)
        Add(sheet, QStringLiteral("table:table-column"), {{"table:style-name", QStringLiteral("co%1").arg(columnStyle[c] + 1)}});
    // A table needs at least one column element, even when no widths are given.
    if (ColumnWidths.empty())
        Add(sheet, QStringLiteral("table:table-column"));
    const int rows = std::max(int(RowHeights.size()), cells_.empty() ? 0 : cells_.back().Row + 1);
    const int columns = std::max(1, int(ColumnWidths.size()));
    for (int r = 0; r < rows; ++r) {
        xml::XmlElement row = Add(sheet, QStringLiteral("table:table-row"));
        if (r < int(rowStyle.size()))
            row.SetAttribute(QStringLiteral("table:style-name"), QStringLiteral("ro%1").arg(rowStyle[size_t(r)] + 1));
        int empty = 0;
        // Joins the free positions counted so far into one cell element with a repeat count. It
        // has to run before a cell is written, or that cell would land too far left. In five
        // columns with one cell at column 2, the row becomes two free, the cell, two free.
        auto flush = [&] {
            if (empty == 0)
                return;
            xml::XmlElement e = Add(row, QStringLiteral("table:table-cell"));
            if (empty > 1)
                e.SetAttribute(QStringLiteral("table:number-columns-repeated"), QString::number(empty));
            empty = 0;
        };
        for (int c = 0; c < columns; ++c) {
            const auto it = owner_.constFind(Key(r, c));
            if (it == owner_.constEnd()) {
                ++empty;
                continue;
            }
            flush();
            const size_t index = size_t(it.value());
            const SheetCell* cell = &cells_[index];
            // A position under a merged cell still needs its element; without it the cells to the
            // right would shift left.
            if (cell->Row != r || cell->Column != c) {
                Add(row, QStringLiteral("table:covered-table-cell"));
                continue;
            }
            xml::XmlElement e = Add(row, QStringLiteral("table:table-cell"),
                                    {{"table:style-name", QStringLiteral("ce%1").arg(cellStyle[index] + 1)}});
            if (cell->ColumnSpan > 1)
                e.SetAttribute(QStringLiteral("table:number-columns-spanned"), QString::number(cell->ColumnSpan));
            if (cell->RowSpan > 1)
                e.SetAttribute(QStringLiteral("table:number-rows-spanned"), QString::number(cell->RowSpan));
            // A number cell holds the exact value in its attribute, and its text, if there is one,
            // follows as paragraphs to be shown. A cell with neither gets only its style.
            if (cell->Number) {
                e.SetAttribute(QStringLiteral("office:value-type"), QStringLiteral("float"));
                e.SetAttribute(QStringLiteral("office:value"), QString::number(*cell->Number, 'g', 17));
            } else if (!cell->Text.isEmpty()) {
                e.SetAttribute(QStringLiteral("office:value-type"), QStringLiteral("string"));
            }
            if (!cell->Text.isEmpty())
                for (const QString& line : Lines(cell->Text))
                    Add(e, QStringLiteral("text:p"), {}, line);
        }
        // Writes the run that reaches the row's end. A row without cells thus still gets one
        // repeated cell, since there is at least one column.
        flush();
    }
    package_.AddXml(QStringLiteral("content.xml"), content);
    xml::XmlDocument styles = odf::NewDocument(QStringLiteral("office:document-styles"));
    Add(styles.Root(), QStringLiteral("office:styles"));
    // The report's paper without margins, header or footer, the columns fitted to its width.
    xml::XmlElement layout = Add(Add(styles.Root(), QStringLiteral("office:automatic-styles")), QStringLiteral("style:page-layout"),
                                 {{"style:name", QStringLiteral("pm1")}});
    // A scale of 1 in X and 0 in Y means one page wide and any number of pages long, like the page
    // setup in CloseXlsx.
    Add(layout, QStringLiteral("style:page-layout-properties"),
        {{"fo:page-width", odf::Pt(PageWidth)}, {"fo:page-height", odf::Pt(PageHeight)},
         {"style:print-orientation", PageWidth > PageHeight ? QStringLiteral("landscape") : QStringLiteral("portrait")},
         {"fo:margin-top", QStringLiteral("0pt")}, {"fo:margin-bottom", QStringLiteral("0pt")},
         {"fo:margin-left", QStringLiteral("0pt")}, {"fo:margin-right", QStringLiteral("0pt")},
         {"style:scale-to-X", QStringLiteral("1")}, {"style:scale-to-Y", QStringLiteral("0")}});
    // "Report" must match the name in table style ta1, and "pm1" that of the layout above.
    Add(Add(styles.Root(), QStringLiteral("office:master-styles")), QStringLiteral("style:master-page"),
        {{"style:name", QStringLiteral("Report")}, {"style:page-layout-name", QStringLiteral("pm1")}});
    package_.AddXml(QStringLiteral("styles.xml"), styles);
    // Comes after both XML parts and the full picture list, just before the package is closed.
    odf::FinishPackage(package_, odf::SpreadsheetMime, creator_, pictureParts);
    package_.Close();
}

} // namespace platform::office
