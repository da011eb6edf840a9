// The office exports driven through the report engine and judged by their readers:
// unzip, zipinfo and xmllint for every package, openpyxl and odfpy for the spreadsheet
// grid, the parts themselves for what a presentation slide holds. LibreOffice's view of
// the same files is the test in ReportOfficeLibreOfficeTest.cpp.

#include "platform/report/tests/office/OfficeTestSupport.h"

#include "platform/xml/XmlDom.h"

#include <QImage>
#include <QJsonArray>

#include <QCoreApplication>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

using namespace officetest;
using platform::xml::XmlDocument;
using platform::xml::XmlElement;

namespace {

// The formats that are zip archives, which is what CheckPackage needs. RTF is a plain file and
// appears in the second list only.
const Format Packages[] = {Format::Pptx, Format::Xlsx, Format::Ods, Format::Odt};
const Format Everything[] = {Format::Pptx, Format::Xlsx, Format::Ods, Format::Odt, Format::Rtf};

// Counts occurrences that don't overlap. Callers choose a trailing space or bracket in the pattern
// to keep longer tag names out of the count.
int CountOf(const QString& text, const QString& what) { return int(text.count(what)); }

// The grid of a workbook as openpyxl reads it.
const char* const ReadXlsx = R"py(
import sys, json, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.active
cells = {}
for row in ws.iter_rows():
    for c in row:
        if c.value is not None:
            cells[c.coordinate] = {'v': c.value, 'n': isinstance(c.value, (int, float))}
print(json.dumps({'cells': cells, 'merged': sorted(str(r) for r in ws.merged_cells.ranges),
                  'breaks': [b.id for b in ws.row_breaks.brk], 'images': len(ws._images),
                  'rows': max([ws.max_row] + [k for k in ws.row_dimensions.keys()])}))
)py";

// The same grid from an OpenDocument spreadsheet as odfpy reads it.
const char* const ReadOds = R"py(
import sys, json
from odf.opendocument import load
from odf.namespaces import TABLENS, OFFICENS
from odf import table, teletype, draw
from openpyxl.utils import get_column_letter
doc = load(sys.argv[1])
sheet = doc.spreadsheet.getElementsByType(table.Table)[0]
cells, merged, breaks = {}, [], []
styles = {s.getAttribute('name'): s for s in doc.automaticstyles.childNodes if s.qname[1] == 'style'}
r = 0
for row in sheet.getElementsByType(table.TableRow):
    st = styles.get(row.getAttribute('stylename'))
    if st is not None:
        for p in st.childNodes:
            if p.getAttribute('breakbefore') == 'page':
                breaks.append(r)
    c = 0
    for cell in row.childNodes:
        if cell.qname[1] not in ('table-cell', 'covered-table-cell'):
            continue
        rep = int(cell.attributes.get((TABLENS, 'number-columns-repeated'), '1'))
        if cell.qname[1] == 'table-cell':
            name = get_column_letter(c + 1) + str(r + 1)
            kind = cell.attributes.get((OFFICENS, 'value-type'))
            text = '\n'.join(teletype.extractText(p) for p in cell.childNodes if p.qname[1] == 'p')
            if kind == 'float':
                v = float(cell.attributes[(OFFICENS, 'value')])
                cells[name] = {'v': int(v) if v == int(v) else v, 'n': True}
            elif text:
                cells[name] = {'v': text, 'n': False}
            cs = int(cell.attributes.get((TABLENS, 'number-columns-spanned'), '1'))
            rs = int(cell.attributes.get((TABLENS, 'number-rows-spanned'), '1'))
            if cs > 1 or rs > 1:
                merged.append(name + ':' + get_column_letter(c + cs) + str(r + rs))
        c += rep
    r += 1
print(json.dumps({'cells': cells, 'merged': sorted(merged), 'breaks': breaks,
                  'images': len(sheet.getElementsByType(draw.Image)), 'rows': r}))
)py";

// A cell missing from the grid gives an empty string, so a comparison with an expected text fails
// without a separate check for the cell.
QString Text(const QJsonObject& grid, const QString& cell) { return grid[QStringLiteral("cells")][cell][QStringLiteral("v")].toVariant().toString(); }

} // namespace

// Writes both reports in each package format and leaves the files in one folder, so that the
// second half can open the OpenDocument files again by name.
TEST(ReportOfficeExport, EveryPackagePassesItsReaders)
{
    QTemporaryDir dir;
    // GridReport and ShapesReport come back already prepared, so one report can serve all the
    // formats in turn.
    auto grid = GridReport();
    auto shapes = ShapesReport();
    for (Format f : Packages) {
        SCOPED_TRACE(Extension(f).toStdString());
        CheckPackage(ExportReport(*grid, f, dir.filePath(QStringLiteral("grid.") + Extension(f))));
        CheckPackage(ExportReport(*shapes, f, dir.filePath(QStringLiteral("shapes.") + Extension(f))));
    }
    // OpenDocument: "mimetype" first and stored, and a manifest naming every other part.
    for (const char* name : {"grid.ods", "shapes.ods", "grid.odt", "shapes.odt"}) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        const QByteArray mime = path.endsWith(QLatin1String(".ods")) ? "application/vnd.oasis.opendocument.spreadsheet"
                                                                      : "application/vnd.oasis.opendocument.text";
        platform::zip::ZipReader zip(path);
        const QList<platform::zip::ZipEntryInfo> entries = zip.Entries();
        ASSERT_FALSE(entries.isEmpty());
        EXPECT_EQ(entries[0].Name, QStringLiteral("mimetype"));
        // Equal sizes stand for an entry stored without compression, which lets a reader find the
        // type at a fixed place near the start of the file.
        EXPECT_EQ(entries[0].CompressedSize, entries[0].Size);
        EXPECT_EQ(zip.Read(QStringLiteral("mimetype")), mime);
        const XmlDocument manifest = XmlDocument::Parse(zip.Read(QStringLiteral("META-INF/manifest.xml")));
        QStringList listed;
        // The attribute carries the manifest's namespace prefix, so it is looked up by namespace
        // and not by its bare name.
        for (const XmlElement& e : manifest.Root().Children(QStringLiteral("file-entry")))
            listed << e.AttributeNs(QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:manifest:1.0"), QStringLiteral("full-path"));
        // The type entry and the manifest itself don't have to be listed; any other entry in the
        // archive does.
        for (const auto& entry : entries)
            if (entry.Name != u"mimetype" && entry.Name != u"META-INF/manifest.xml")
                EXPECT_TRUE(listed.contains(entry.Name)) << entry.Name.toStdString();
        // The entry "/" stands for the package as a whole and is not a file in the archive, so the
        // loop above can't cover it.
        EXPECT_TRUE(listed.contains(QStringLiteral("/")));
        EXPECT_TRUE(Part(path, QStringLiteral("meta.xml")).contains(QLatin1String("<meta:initial-creator>Fotarium<")));
    }
}

// Looks into the slide XML directly. The first half uses the grid report for page size, text boxes
// and frame lines; the second uses the shapes report for presets, connectors and pictures.
TEST(ReportOfficePresentation, SlidesCarryTextsShapesLinesAndPictures)
{
    QTemporaryDir dir;
    auto grid = GridReport();
    const QString deck = ExportReport(*grid, Format::Pptx, dir.filePath(QStringLiteral("grid.pptx")));
    // A4 in whole report pixels, 794 x 1123: 595.5 x 842.25 points, in EMU.
    const QString pres = Part(deck, QStringLiteral("ppt/presentation.xml"));
    // At 96 pixels to the inch one pixel is 914400 / 96 = 9525 EMU, so 794 x 9525 = 7562850 and
    // 1123 x 9525 = 10696575.
    EXPECT_TRUE(pres.contains(QLatin1String("<p:sldSz cx=\"7562850\" cy=\"10696575\"/>"))) << pres.toStdString();
    // The space at the end keeps the enclosing sldIdLst element out of the count.
    EXPECT_EQ(CountOf(pres, QStringLiteral("<p:sldId ")), 3);
    const QString slide2 = Part(deck, QStringLiteral("ppt/slides/slide2.xml"));
    EXPECT_TRUE(slide2.contains(QLatin1String("<a:t>Seite 2</a:t>")));
    // The bottom-aligned memo: a text box without insets or autofit, anchored at the bottom.
    const XmlDocument doc = XmlDocument::Parse(slide2.toUtf8());
    // Without this flag the loop would pass when no shape holds the text, because the checks
    // inside would not run.
    bool found = false;
    for (XmlElement sp : doc.Root().FindDescendant(QStringLiteral("spTree")).Children(QStringLiteral("sp"))) {
        if (!sp.Xml(false).contains(QLatin1String("<a:t>Unten</a:t>")))
            continue;
        found = true;
        EXPECT_EQ(sp.FindDescendant(QStringLiteral("cNvSpPr")).Attribute(QStringLiteral("txBox")), u"1");
        const XmlElement body = sp.FindDescendant(QStringLiteral("bodyPr"));
        EXPECT_EQ(body.Attribute(QStringLiteral("anchor")), u"b");
        // The insets have to be written out as zero: when the attributes are absent, the format's
        // defaults apply and would move the text away from the box's edge.
        for (const char* inset : {"lIns", "tIns", "rIns", "bIns"})
            EXPECT_EQ(body.Attribute(QString::fromLatin1(inset)), u"0");
        EXPECT_FALSE(body.FirstChild(QStringLiteral("noAutofit")).IsNull());
        // (40, 200) pixels, 400 wide: 30 x 150 points.
        const XmlElement off = sp.FindDescendant(QStringLiteral("off"));
        // At 9525 EMU a pixel, 40 gives 381000 and 200 gives 1905000; the width of 400 gives
        // 3810000.
        EXPECT_EQ(off.Attribute(QStringLiteral("x")), u"381000");
        EXPECT_EQ(off.Attribute(QStringLiteral("y")), u"1905000");
        EXPECT_EQ(sp.FindDescendant(QStringLiteral("ext")).Attribute(QStringLiteral("cx")), u"3810000");
        // Font sizes are in hundredths of a point, so this is 18 points.
        EXPECT_EQ(sp.FindDescendant(QStringLiteral("rPr")).Attribute(QStringLiteral("sz")), u"1800");
    }
    EXPECT_TRUE(found);
    EXPECT_TRUE(slide2.contains(QLatin1String("<a:pPr algn=\"r\"/>")));   // "Rechts"
    EXPECT_TRUE(slide2.contains(QLatin1String("<a:pPr algn=\"ctr\"/>"))); // the centred memo
    EXPECT_TRUE(slide2.contains(QStringLiteral("<a:t>Łódź Ελλάδα</a:t>")));
    // The framed memo's four sides are lines; the fixture's shape has no frame colour set
    // apart from black, so it is outlined.
    EXPECT_EQ(CountOf(slide2, QStringLiteral("<p:cxnSp>")), 4);

    auto shapes = ShapesReport();
    const QString other = ExportReport(*shapes, Format::Pptx, dir.filePath(QStringLiteral("shapes.pptx")));
    const QString slide = Part(other, QStringLiteral("ppt/slides/slide1.xml"));
    for (const char* preset : {"rect", "roundRect", "ellipse", "triangle", "diamond"})
        EXPECT_TRUE(slide.contains(QStringLiteral("prst=\"%1\"").arg(QLatin1String(preset)))) << preset;
    // The diagonal and the line view are connectors; the strike-out is not carried; the
    // turned memo and the picture are pictures.
    EXPECT_EQ(CountOf(slide, QStringLiteral("<p:cxnSp>")), 2);
    // Both connectors are plain lines, so the preset count equals the connector count; a line
    // drawn as an ordinary shape would make the two differ.
    EXPECT_EQ(CountOf(slide, QStringLiteral("prst=\"line\"")), 2);
    EXPECT_TRUE(slide.contains(QLatin1String("<a:t>Durchgestrichen</a:t>")));
    EXPECT_FALSE(slide.contains(QLatin1String("strike")));
    EXPECT_FALSE(slide.contains(QLatin1String("Gedreht")));
    EXPECT_FALSE(slide.contains(QLatin1String("Nur am Schirm")));
    EXPECT_EQ(CountOf(slide, QStringLiteral("<p:pic>")), 2);
    // The diagonal runs from the bottom-left corner up: flipped vertically.
    EXPECT_TRUE(slide.contains(QLatin1String("<a:xfrm flipV=\"1\">")));

    // The 200 x 100 picture centred in 150 x 150: a 150 x 100 cut-out of the middle, placed
    // 25 pixels below the view's top.
    platform::zip::ZipReader zip(other);
    // Stays null when the package holds no PNG, which the assertion after the loop reports. With
    // several, the last in entry order is kept.
    QImage cut;
    for (const auto& entry : zip.Entries())
        if (entry.Name.startsWith(QLatin1String("ppt/media/")) && entry.Name.endsWith(QLatin1String(".png")))
            cut = QImage::fromData(zip.Read(entry.Name));
    ASSERT_FALSE(cut.isNull());
    EXPECT_EQ(cut.size(), QSize(150, 100));
    // The cut takes columns 25 to 174 of the source, which is just the red part between the green
    // edges. Had the picture been scaled to fit, or cut from one side, one of these two corners
    // would be green.
    EXPECT_EQ(cut.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(cut.pixel(149, 99), qRgb(255, 0, 0));
    // The picture view was added to the band after everything else, so its element is the last one
    // on the slide.
    const qsizetype pic = slide.lastIndexOf(QLatin1String("<p:pic>"));
    const QString placed = slide.mid(pic);
    // The picture is 100 high in a view of 150, which leaves (150 - 100) / 2 = 25 pixels above it:
    // 700 + 25 = 725. The left edge stays at 500, since the picture is cut to the view's full
    // width.
    EXPECT_TRUE(placed.contains(QStringLiteral("<a:off x=\"%1\" y=\"%2\"/>").arg(500 * 9525).arg(725 * 9525))) << placed.toStdString();
    EXPECT_TRUE(placed.contains(QStringLiteral("<a:ext cx=\"%1\" cy=\"%2\"/>").arg(150 * 9525).arg(100 * 9525)));
    const QString rels = Part(other, QStringLiteral("ppt/slides/_rels/slide1.xml.rels"));
    // One relationship for each of the two pictures counted on the slide.
    EXPECT_EQ(CountOf(rels, QStringLiteral("relationships/image\"")), 2);
}

// Checks the cells by address. A text's address follows from its position: the memo at 500 pixels
// starts the seventh column, G, and the one at 640 the ninth, I, while a top of 400 starts the
// eighth row of its page.
TEST(ReportOfficeSpreadsheet, WorkbookGridAsOpenpyxlReadsIt)
{
    QTemporaryDir dir;
    auto report = GridReport();
    const QString book = ExportReport(*report, Format::Xlsx, dir.filePath(QStringLiteral("grid.xlsx")));
    const QJsonObject grid = RunPython(QString::fromLatin1(ReadXlsx), {book});
    // RunPython gives an empty object when the script printed no JSON, and the checks below would
    // then fail one by one with little to say.
    ASSERT_FALSE(grid.isEmpty());
    // Columns from the edges 0, 40, 240, 400, 440, 496, 500, 600, 640, 740, 794; rows per
    // page from 0, 40, 70, 200, 266.7, 320, 360, 400, 430, 500, 600, 692, 1123: ten
    // columns and twelve rows a page, and merged cells for the texts over several.
    const int rowsPerPage = 12;
    for (int page = 0; page < 3; ++page) {
        // Number of rows above this page. On the second page it is 12, so the title in the page's
        // second row is at B14.
        const int top = page * rowsPerPage;
        SCOPED_TRACE(page);
        EXPECT_EQ(Text(grid, QStringLiteral("B%1").arg(top + 2)), QStringLiteral("Seite %1").arg(page + 1));
        EXPECT_EQ(Text(grid, QStringLiteral("B%1").arg(top + 4)), u"Unten");
        EXPECT_EQ(Text(grid, QStringLiteral("B%1").arg(top + 6)), u"Łódź Ελλάδα");
        EXPECT_EQ(Text(grid, QStringLiteral("B%1").arg(top + 8)), u"Rechts");
        const QJsonObject whole = grid[QStringLiteral("cells")][QStringLiteral("G%1").arg(top + 8)].toObject();
        // Texts that read as numbers must arrive as numeric cells, not as strings that look alike.
        EXPECT_TRUE(whole[QStringLiteral("n")].toBool());
        EXPECT_EQ(whole[QStringLiteral("v")].toDouble(), 1234);
        const QJsonObject decimal = grid[QStringLiteral("cells")][QStringLiteral("I%1").arg(top + 8)].toObject();
        EXPECT_TRUE(decimal[QStringLiteral("n")].toBool());
        // The memo holds "3,5" with a decimal comma; the cell must hold the number 3.5.
        EXPECT_EQ(decimal[QStringLiteral("v")].toDouble(), 3.5);
        // The title ends in a digit but must stay a text.
        EXPECT_FALSE(grid[QStringLiteral("cells")][QStringLiteral("B%1").arg(top + 2)][QStringLiteral("n")].toBool());
        const QJsonArray merged = grid[QStringLiteral("merged")].toArray();
        EXPECT_TRUE(merged.contains(QStringLiteral("B%1:H%1").arg(top + 2))); // the title, 40 to 640
        EXPECT_TRUE(merged.contains(QStringLiteral("B%1:D%1").arg(top + 4)));  // 40 to 440
        EXPECT_TRUE(merged.contains(QStringLiteral("B%1:D%1").arg(top + 8)));  // the framed memo
    }
    // Four merged ranges on each of three pages. The loop names three of them; the total also
    // guards against extra ones.
    EXPECT_EQ(grid[QStringLiteral("merged")].toArray().size(), 12);
    // Six texts on each of three pages. Cells without a value are left out by the script, so empty
    // bordered cells don't count.
    EXPECT_EQ(grid[QStringLiteral("cells")].toObject().size(), 18);
    // A break is stored under the number of the row above it, counted from one: after rows 12 and
    // 24. There is none after the last page.
    EXPECT_EQ(grid[QStringLiteral("breaks")].toArray(), (QJsonArray{rowsPerPage, 2 * rowsPerPage}));
    // The script also counts rows that have a height but no cells, so the empty rows at the foot
    // of the last page are included.
    EXPECT_EQ(grid[QStringLiteral("rows")].toInt(), 3 * rowsPerPage);
    EXPECT_EQ(grid[QStringLiteral("images")].toInt(), 6); // the shape and the picture on each page
    // The frame gives borders, the title its font.
    const QString sheet = Part(book, QStringLiteral("xl/styles.xml"));
    EXPECT_TRUE(sheet.contains(QLatin1String("<left style=\"thin\"><color rgb=\"FF000000\"/></left>")));
    EXPECT_TRUE(sheet.contains(QLatin1String("<sz val=\"14\"/>")));
    EXPECT_TRUE(sheet.contains(QLatin1String("horizontal=\"right\"")));
}

// Both scripts print the same keys, so the two grids can be compared as JSON. The OpenDocument
// script turns whole floats into integers to make 1234 come out alike.
TEST(ReportOfficeSpreadsheet, OdsGridIsTheWorkbookGrid)
{
    QTemporaryDir dir;
    auto report = GridReport();
    const QJsonObject xlsx =
        RunPython(QString::fromLatin1(ReadXlsx), {ExportReport(*report, Format::Xlsx, dir.filePath(QStringLiteral("g.xlsx")))});
    const QJsonObject ods =
        RunPython(QString::fromLatin1(ReadOds), {ExportReport(*report, Format::Ods, dir.filePath(QStringLiteral("g.ods")))});
    ASSERT_FALSE(ods.isEmpty());
    EXPECT_EQ(ods[QStringLiteral("cells")], xlsx[QStringLiteral("cells")]);
    EXPECT_EQ(ods[QStringLiteral("merged")], xlsx[QStringLiteral("merged")]);
    // Here the number is the index, counted from zero, of the row that starts the new page. It
    // agrees with the workbook's one-based row above the break, so both give 12 and 24.
    EXPECT_EQ(ods[QStringLiteral("breaks")].toArray(), (QJsonArray{12, 24}));
    EXPECT_EQ(ods[QStringLiteral("rows")], xlsx[QStringLiteral("rows")]);
    EXPECT_EQ(ods[QStringLiteral("images")], xlsx[QStringLiteral("images")]);
}

// Covers the two ways an export can end early: a cancel makes Export return false, an error makes
// it throw. Neither may leave anything in the target folder.
TEST(ReportOfficeExport, CancelAndUnwritableTargetsLeaveNoFile)
{
    QTemporaryDir dir;
    for (Format f : Everything) {
        SCOPED_TRACE(Extension(f).toStdString());
        auto report = GridReport();
        std::unique_ptr<ExportFilter> filter = MakeFilter(f);
        filter->FileName = dir.filePath(QStringLiteral("cancelled.") + Extension(f));
        filter->ShowProgress = true; // as the report dialog's save runs it
        // Sets the flag from inside the running export, once the progress value reaches 2, so that
        // work has already begun when the cancel takes effect.
        report->OnProgress = [&](ProgressType, int done) {
            if (done == 2)
                report->Terminated = true;
        };
        EXPECT_FALSE(report->Export(*filter));
        // The filter is destroyed before the check, so a file written or kept until its destructor
        // ran would be noticed as well.
        filter.reset();
        EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("cancelled.") + Extension(f))));

        // The folder "missing" is not created, so the target can't be opened.
        const QString missing = dir.filePath(QStringLiteral("missing/out.") + Extension(f));
        // A fresh report, because the first one still carries the Terminated flag and the progress
        // handler.
        auto again = GridReport();
        std::unique_ptr<ExportFilter> failing = MakeFilter(f);
        failing->FileName = missing;
        EXPECT_THROW(again->Export(*failing), EReportError);
        failing.reset();
        EXPECT_FALSE(QFile::exists(missing));
    }
    // Hidden files are included so that leftover temporary files count too, whatever their names.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// The list of filters outlives a single test, and MakeFilter registers on every call for these
// formats. The count is therefore compared with the one after the first call and not with a fixed
// number.
TEST(ReportOfficeExport, RegistersEachFormatOnce)
{
    RegisterOfficeExportFilters();
    const size_t count = ExportFilters().size();
    RegisterOfficeExportFilters();
    EXPECT_EQ(ExportFilters().size(), count);
    QStringList extensions;
    for (const ExportFilterEntry& entry : ExportFilters())
        extensions << entry.Extension;
    for (const char* ext : {"xlsx", "pptx", "ods", "odt", "rtf"})
        EXPECT_EQ(extensions.count(QString::fromLatin1(ext)), 1) << ext;
}

// Checks the page layout in styles.xml and the frames in content.xml, following one frame from its
// text to its style definition.
TEST(ReportOfficeTextDocument, PagesAndFramesAnchoredToThem)
{
    QTemporaryDir dir;
    auto report = GridReport();
    const QString path = ExportReport(*report, Format::Odt, dir.filePath(QStringLiteral("grid.odt")));
    const QString content = Part(path, QStringLiteral("content.xml"));
    const QString styles = Part(path, QStringLiteral("styles.xml"));
    // A4 without margins, one master for the three pages; each later page breaks before.
    EXPECT_EQ(CountOf(styles, QStringLiteral("<style:page-layout ")), 1);
    // One pixel is 0.75 points: 794 x 0.75 = 595.5 and 1123 x 0.75 = 842.25.
    EXPECT_TRUE(styles.contains(QLatin1String("fo:page-width=\"595.50pt\" fo:page-height=\"842.25pt\"")));
    EXPECT_TRUE(styles.contains(QLatin1String("fo:margin-left=\"0.00pt\"")));
    EXPECT_EQ(CountOf(content, QStringLiteral("fo:break-before=\"page\"")), 2);
    for (int page = 1; page <= 3; ++page)
        EXPECT_TRUE(content.contains(QStringLiteral("text:anchor-page-number=\"%1\"").arg(page)));
    // "Unten" at (40, 200) pixels, 400 x 66.67: a frame at 30 x 150 points, bottom-aligned.
    const qsizetype at = content.indexOf(QLatin1String("<text:span>Unten</text:span>"));
    ASSERT_GE(at, 0);
    // Searches backwards from the text for the nearest frame start, which is the frame around it;
    // the tag then runs up to its closing bracket.
    const qsizetype frame = content.lastIndexOf(QLatin1String("<draw:frame "), at);
    const QString tag = content.mid(frame, content.indexOf(u'>', frame) - frame);
    EXPECT_TRUE(tag.contains(QLatin1String("svg:x=\"30.00pt\" svg:y=\"150.00pt\" svg:width=\"300.00pt\" svg:height=\"50.00pt\""))) << tag.toStdString();
    // Takes what follows the attribute's opening quote up to the next quote, which is the name of
    // the frame's style.
    const QString style = tag.section(QStringLiteral("draw:style-name=\""), 1).section(u'"', 0, 0);
    // The pattern has a colon, "style:name", so it hits the definition of the style and not the
    // "style-name" references to it.
    const qsizetype def = content.indexOf(QStringLiteral("style:name=\"%1\"").arg(style));
    EXPECT_TRUE(content.mid(def, 900).contains(QLatin1String("draw:textarea-vertical-align=\"bottom\"")));
    // The framed memo's four sides are lines.
    EXPECT_EQ(CountOf(content, QStringLiteral("<draw:line ")), 3 * 4);
    EXPECT_EQ(CountOf(content, QStringLiteral("<draw:image ")), 3);
    EXPECT_EQ(CountOf(content, QStringLiteral("<draw:rect ")), 3);
}

// First lets another reader extract the texts, then looks for control words in the raw bytes,
// since extracted text doesn't show positions, borders or picture formats.
TEST(ReportOfficeRtf, TextsInFramesAndPicturesAsUnrtfReadsThem)
{
    QTemporaryDir dir;
    auto report = GridReport();
    const QString path = ExportReport(*report, Format::Rtf, dir.filePath(QStringLiteral("grid.rtf")));
    // Read as bytes: unrtf writes code page 1252 and a "?" for any other character.
    // unrtf writes the pictures it finds into the current folder.
    QProcess unrtf;
    unrtf.setWorkingDirectory(dir.path());
    unrtf.start(QStringLiteral("unrtf"), {QStringLiteral("--text"), path});
    ASSERT_TRUE(unrtf.waitForFinished(30000));
    ASSERT_EQ(unrtf.exitCode(), 0) << unrtf.readAllStandardError().toStdString();
    const QString latin = QString::fromLatin1(unrtf.readAllStandardOutput());
    // Each search starts at the previous hit, so the words must come in page order. A text found
    // on page 1 can't stand in for a lost one on page 3, because that page's title has to be found
    // first.
    qsizetype at = 0;
    for (int page = 1; page <= 3; ++page)
        for (const QString& word : {QStringLiteral("Seite %1").arg(page), QStringLiteral("Unten"), QStringLiteral("?ód? ??????"),
                                    QStringLiteral("Rechts"), QStringLiteral("1234"), QStringLiteral("3,5")}) {
            const qsizetype found = latin.indexOf(word, at);
            EXPECT_GE(found, at) << word.toStdString() << "\n" << latin.toStdString();
            // A word that isn't found gives -1; keeping the larger value lets the remaining words
            // still be searched from the last good place.
            at = std::max(at, found);
        }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray rtf = file.readAll();
    EXPECT_TRUE(rtf.startsWith("{\\rtf1"));
    // A4 in twips, one section per page.
    EXPECT_TRUE(rtf.contains("\\paperw11910\\paperh16845"));
    // Three sections need two breaks between them, so the break before a section appears once less
    // than the section itself.
    EXPECT_EQ(rtf.count("\\sectd"), 3);
    EXPECT_EQ(rtf.count("\\sect\\sectd"), 2);
    // The title at (40, 40) pixels, 600 x 30: 30 points (600 twips) in, 450 x 22.5 points.
    EXPECT_TRUE(rtf.contains("\\pvpg\\phpg\\posx600\\posy600\\absw9000\\absh-450"));
    // The framed memo has paragraph borders; the picture is a JPEG, the shape a rendering.
    EXPECT_TRUE(rtf.contains("\\brdrl\\brdrs\\brdrw15"));
    // Two pictures on each of three pages, the shape's rendering included.
    EXPECT_EQ(rtf.count("\\jpegblip"), 6);

    auto shapes = ShapesReport();
    const QString other = ExportReport(*shapes, Format::Rtf, dir.filePath(QStringLiteral("shapes.rtf")));
    QFile second(other);
    ASSERT_TRUE(second.open(QIODevice::ReadOnly));
    const QByteArray more = second.readAll();
    // The cut-out as PNG at its place (500, 725) pixels; the memo that is not printed is
    // written as text too.
    EXPECT_EQ(more.count("\\pngblip"), 1);
    // At 15 twips a pixel, 500 gives 7500, 725 gives 10875, and the 150 x 100 cut-out gives 2250 x
    // 1500.
    EXPECT_TRUE(more.contains("\\posx7500\\posy10875\\absw2250\\absh-1500"));
    EXPECT_TRUE(more.contains("Nur am Schirm"));
    // Unlike the slides above, this format carries the strike-out.
    EXPECT_TRUE(more.contains("\\strike"));
}

// Run as a child of the test below with a file size limit: writes fail with EFBIG.
TEST(ReportOfficeExport, DISABLED_ExportUnderAFileSizeLimit)
{
    // The parent test passes its folder here. Started by hand without the variable, the test stops
    // before it touches any limit.
    const QString folder = qEnvironmentVariable("FOTARIUM_TEST_OFFICE_OUT");
    ASSERT_FALSE(folder.isEmpty());
    // The signal's default action would end the process at the first write past the limit;
    // ignored, the write returns an error that the export can report.
    signal(SIGXFSZ, SIG_IGN);
    // A page-sized picture of noise makes every file larger than the limit.
    auto report = GridReport();
    // Neighbouring pixels differ strongly, so JPEG can't shrink the picture much, and at quality
    // 95 it stays large.
    QImage noise(700, 1000, QImage::Format_RGB32);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, qRgb((x * 7919 + y * 104729) % 251, (x * 31 + y * y) % 253, (x * x + y * 17) % 255));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    noise.save(&buffer, "JPEG", 95);
    auto* picture = static_cast<PictureView*>(report->Pages[0]->Bands[0]->FindObject(QStringLiteral("Picture")));
    picture->SetPictureData(bytes);
    picture->Left = 40;
    picture->Top = 40;
    picture->Width = 700;
    picture->Height = 1000;
    picture->Stretched = false;
    // GridReport had prepared its pages with the old picture, so they must be built again from the
    // changed one.
    report->PrepareReport();
    // Set after the setup and just before the exports. It holds for the whole process, and with
    // the hard limit lowered too an ordinary process can't raise it again, which is why this runs
    // in a child.
    rlimit limit{64 * 1024, 64 * 1024};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    for (Format f : Everything) {
        std::unique_ptr<ExportFilter> filter = MakeFilter(f);
        filter->FileName = folder + QStringLiteral("/full.") + Extension(f);
        // Catching inside the loop lets the remaining formats run after one has failed. Each
        // format prints one line for the parent to look up.
        try {
            report->Export(*filter);
            printf("RESULT %s saved\n", qPrintable(Extension(f)));
        } catch (const EReportError& e) {
            printf("RESULT %s %s\n", qPrintable(Extension(f)), e.Message().toUtf8().constData());
        }
    }
}

// Starts this same test program again with only the limited test selected, then judges the printed
// lines and the folder the child wrote to.
TEST(ReportOfficeExport, AFullDiskFailsTheSaveAndLeavesNoFile)
{
    QTemporaryDir dir;
    QProcess child;
    // Starts from the current environment, so the child keeps the search path and other settings
    // of this run.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FOTARIUM_TEST_OFFICE_OUT"), dir.path());
    child.setProcessEnvironment(env);
    // Tests whose names begin with DISABLED_ are skipped even when the filter names them, so both
    // arguments are needed.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=ReportOfficeExport.DISABLED_ExportUnderAFileSizeLimit")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    for (Format f : Everything) {
        // Takes the rest of the format's line. If the child ended before reaching that format, the
        // text is empty and the check fails with the full output shown.
        const QString line = out.section(QStringLiteral("RESULT %1 ").arg(Extension(f)), 1).section(u'\n', 0, 0);
        // The system's text for EFBIG, so the message must pass on the real cause of the failed
        // write. A format that was saved prints "saved" and fails here.
        EXPECT_TRUE(line.contains(QLatin1String("File too large"))) << Extension(f).toStdString() << ": " << out.toStdString();
    }
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty())
        << QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).join(u' ').toStdString();
}
