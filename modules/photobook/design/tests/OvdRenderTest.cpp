/*
 * Checks what follows the parsing: unit conversion, preview and printer geometry, page ranges,
 * drawing and the loading of pictures. TFixedDesign takes the place of a real source processor;
 * SetProcessor attaches it and Execute turns its XML into pages, after which a test can render or
 * print them. Drawing is observed in three ways: as calls recorded by a device, as pixels read
 * back from a picture, and as a PDF measured with outside tools. The eight-page design of
 * TPictureDesign serves both the comparison of parallel with sequential rendering and the print
 * test.
 */
#include "modules/frame/ItemRunner.h"
#include "modules/photobook/design/OvdProcessor.h"
#include "modules/photobook/design/SourceProcessors.h"
#include "platform/imaging/RecordingGraphics.h"
#include "platform/print/Printers.h"
#include "platform/testing/PictureFiles.h"
#include "platform/testing/TestSupport.h"
#include "platform/xml/XmlDom.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using platform::xml::XmlDocument;
namespace gp = platform::imaging;

namespace {

// Another test source defines a class of the same name with a different body. The unnamed
// namespace keeps the two apart when both are linked into one program.
class TFixedProcessor : public TCustomOVDProcessor {
public:
    explicit TFixedProcessor(double Dpi) : dpi_(Dpi) {}
    double GetResolutionX() const override { return dpi_; }
    double GetResolutionY() const override { return dpi_; }

private:
    double dpi_;
};

// A source processor that hands over a fixed design document.
class TFixedDesign : public TCustomProcessor {
public:
    explicit TFixedDesign(const QByteArray& Xml) : xml_(Xml) {}
    int Process() override
    {
        TCustomProcessor::Process();
        SetDocument(XmlDocument::Parse(xml_));
        // Execute still answers 1 with this source, so this 0 is not what tells it whether there
        // is a document.
        return 0;
    }

private:
    QByteArray xml_;
};

// Ids count from 1 while GetPage and RenderPage count from 0, so the page with id 1 has index 0.
// The body is inserted as it stands, so it must be well-formed.
QByteArray Pages(int n, const QByteArray& body)
{
    QByteArray x = "<orvelina-design>";
    for (int i = 0; i < n; ++i)
        x += "<page id=\"" + QByteArray::number(i + 1) + "\">" + body + "</page>";
    return x + "</orvelina-design>";
}

QImage ImageOf(TKorGraphic& g)
{
    QImage image;
    g.AssignTo(image);
    return image;
}

QByteArray PixelsOf(TKorGraphic& g)
{
    // One common format first: RGB32 has four bytes per pixel and no padding at the end of a row,
    // so equal pictures give equal bytes. The QByteArray constructor copies them before the local
    // image is destroyed.
    const QImage i = ImageOf(g).convertToFormat(QImage::Format_RGB32);
    return QByteArray(reinterpret_cast<const char*>(i.constBits()), i.sizeInBytes());
}

} // namespace

TEST(OvdLayout, UnitToPixels)
{
    const int units[] = {uMillimetre, uCentimetre, uInch, uPoint, uPica, uPixel, uEm, uPercent};
    const struct {
        double Dpi;
        int Pixels[8];
    } cases[] = {{96, {4, 38, 96, 2, 16, 1, 1, 1}}, {300, {12, 119, 300, 5, 50, 1, 1, 1}}};
    // A part of a pixel counts as a whole one: at 96 dpi a point is 96 / 72 = 1.33 and gives 2, at
    // 300 dpi a centimetre is 118.11 and gives 119. Pixel, em and percent are one pixel at either
    // resolution.
    for (const auto& c : cases) {
        TFixedProcessor p(c.Dpi);
        for (int i = 0; i < 8; ++i) {
            SCOPED_TRACE(QStringLiteral("%1 dpi, unit %2").arg(c.Dpi).arg(units[i]).toStdString());
            EXPECT_EQ(p.UnitToPixels(units[i], axHorizontal), c.Pixels[i]);
            EXPECT_EQ(p.UnitToPixels(units[i], axVertical), c.Pixels[i]);
        }
    }
    TFixedProcessor p(300);
    EXPECT_DOUBLE_EQ(p.ConvertUnits(uInch, uMillimetre, axHorizontal, 1), 25.4);
    EXPECT_NEAR(p.ConvertLength(QStringLiteral("300px"), uInch, axVertical), 1.0, 1e-9);
}

TEST(OvdLayout, PreviewGeometry)
{
    TCustomOVDProcessor p;
    EXPECT_EQ(p.GetPreviewSize(), QSize(800, 600));
    p.SetPageSize(3189, 2409);
    p.SetPreviewSize(800, 600);
    // The page is fitted into the box with its proportions kept. Height is the tighter side: 600 /
    // 2409 = 0.249, and 3189 * 0.249 = 794.
    EXPECT_EQ(p.GetPreviewSize(), QSize(794, 600));
    EXPECT_DOUBLE_EQ(p.PreviewScaleY(), 600.0 / 2409);
    p.SetPreviewSize(0, 500);
    // A box with a zero side is ignored and the former size stays.
    EXPECT_EQ(p.GetPreviewSize(), QSize(794, 600));
    p.SetPreviewSize(400, 0);
    EXPECT_EQ(p.GetPreviewSize(), QSize(794, 600));
    p.SetPreviewSize(300, 1000);
    EXPECT_EQ(p.GetPreviewSize(), QSize(300, 227));

    TOVDPrintProcessor print;
    print.SetPageFormat({270, 204, 10, 5, 10, 5, 300});
    EXPECT_EQ(print.PageWidth(), 3189);
    EXPECT_EQ(print.PageHeight(), 2409);
    // Margins round to the nearest pixel: 10 mm at 300 dpi are 118.11 and give 118, where
    // UnitToPixels gives 119 for the same centimetre.
    EXPECT_EQ(print.LeftMarginPixels(), 118);
    EXPECT_EQ(print.PrintableWidth(), 3189 - 2 * 118);
    EXPECT_EQ(print.GetResolutionX(), 300);
}

TEST(OvdLayout, SetCurrentPageFiresOnlyForANewValidPage)
{
    TCustomOVDProcessor p;
    TFixedDesign design(Pages(3, ""));
    p.SetProcessor(&design);
    ASSERT_EQ(p.Execute(), 1);
    int fired = 0;
    p.OnCurrentPageChanged = [&] { ++fired; };
    p.SetCurrentPage(0);
    p.SetCurrentPage(4);
    EXPECT_EQ(fired, 0);
    p.SetCurrentPage(2);
    EXPECT_EQ(fired, 1);
    p.SetCurrentPage(2);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(p.CurrentPage(), 2);
}

TEST(OvdLayout, PageRanges)
{
    const struct {
        const char* Ranges;
        QList<int> Pages;
    } cases[] = {{"1-1", {1}},    {"2;2", {2, 2}},    {"3-", {3, 4}}, {"3-9", {3, 4}},      {"5-3", {}},
                 {"5-6", {}},     {"0", {}},          {"9", {}},      {" 4 ; 1 - 2 ", {4, 1, 2}}, {"x;2-x;a-3", {2, 3, 4}},
                 {"", {}}};
    // Pages count from 1 and the last is 4. Order and duplicates are kept, an end that is missing,
    // unreadable or too large means the last page, and a range with an unreadable start gives
    // nothing: of x;2-x;a-3 just the middle part counts, as 2 to 4. Empty text selects no page,
    // not the whole document.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Ranges);
        EXPECT_EQ(TOVDPrintProcessor::ParsePageRanges(QString::fromLatin1(c.Ranges), 4), c.Pages);
    }
}

// The renderer's primitives, on a canvas that records what is drawn.
TEST(OvdLayout, RecordedDrawing)
{
    TFixedProcessor p(96);
    TFixedDesign design(Pages(1, R"~(<text left="10" top="20" width="200" height="50" type="dynamic" value="image(0,title)"
 background-color="#FF0000" border-width="1" border-color="blue"/>
<text left="10" top="100" width="200" height="50" border-top-width="2" value="Hallo"/>)~"));
    p.SetProcessor(&design);
    ASSERT_EQ(p.Execute(), 1);
    gp::RecordingDevice device(400, 300);
    gp::GraphicsPtr g;
    ASSERT_EQ(gp::CreateRecordingGraphics(&device, g), gp::Ok);
    p.SetCanvas(TKorCanvas::CreateFromHandle(g.release(), 1));
    QStringList progress;
    p.OnBeginProgress = [&](const QString& d, int n) { progress << QStringLiteral("%1/%2").arg(d).arg(n); };
    p.OnEndProgress = [&] { progress << QStringLiteral("end"); };
    p.RenderPage(0);
    // The device is declared after the processor and so is destroyed before it; letting go of the
    // canvas here keeps the processor from holding one whose device is gone.
    p.SetCanvas(nullptr);
    // The 2 matches the number of items on the page, the two texts.
    EXPECT_EQ(progress, (QStringList{QStringLiteral("Generating page 1/2"), QStringLiteral("end")}));
    const QStringList calls = device.Calls();
    // The dynamic text without a handler: its border (four lines) and background, no text.
    const QStringList texts = device.CallsOf(QStringLiteral("text"));
    ASSERT_EQ(texts.size(), 1) << qPrintable(calls.join(u'\n'));
    EXPECT_TRUE(texts[0].contains(QLatin1String("Hallo")));
    const QStringList blue = calls.filter(QStringLiteral("#FF0000FF"));
    EXPECT_EQ(blue.size(), 4) << qPrintable(calls.join(u'\n'));
    EXPECT_EQ(calls.filter(QStringLiteral("brush #FFFF0000")).size(), 1) << qPrintable(calls.join(u'\n'));
    // "border-top-width" 2 alone: one black line along the top, at y = 100 + 1.
    const QStringList black = calls.filter(QStringLiteral("pen #FF000000/2"));
    ASSERT_EQ(black.size(), 1) << qPrintable(calls.join(u'\n'));
    EXPECT_TRUE(black[0].contains(QLatin1String("10,101"))) << qPrintable(black[0]);
}

namespace {

// Eight pages with pictures, filters, borders and texts.
struct TPictureDesign {
    // Deletes the picture files when it is destroyed, so the design has to outlive the rendering
    // that reads them.
    QTemporaryDir Dir;
    QStringList Files;
    QByteArray Xml;

    TPictureDesign()
    {
        const QRgb colours[] = {qRgb(200, 60, 40), qRgb(40, 120, 200), qRgb(60, 160, 60), qRgb(230, 200, 40)};
        for (int i = 0; i < 4; ++i) {
            QImage image(640, 480, QImage::Format_RGB32);
            image.fill(colours[i]);
            for (int y = 0; y < 480; y += 40)
                for (int x = 0; x < 640; ++x)
                    image.setPixel(x, y, qRgb(255, 255, 255));
            const QString file = Dir.filePath(QStringLiteral("p%1.jpg").arg(i));
            EXPECT_TRUE(testsupport::WritePicture(file, image));
            Files << file;
        }
        QImage mask(64, 48, QImage::Format_ARGB32);
        mask.fill(qRgba(0, 0, 0, 0));
        for (int y = 8; y < 40; ++y)
            for (int x = 8; x < 56; ++x)
                mask.setPixel(x, y, qRgba(255, 255, 255, 255));
        EXPECT_TRUE(mask.save(Dir.filePath(QStringLiteral("mask.png"))));
        Xml = "<orvelina-design>";
        for (int i = 0; i < 8; ++i) {
            const QByteArray file = Files[i % 4].toUtf8();
            // Three filter choices against four pictures repeat after twelve pages, so no two of
            // the eight share both picture and filter, and a mix-up of pages shows in the
            // comparison.
            const char* filter = i % 3 == 0 ? "sepia" : i % 3 == 1 ? "grayscale;opacity(60)" : "";
            Xml += "<page><graphic left=\"20mm\" top=\"20mm\" width=\"230mm\" height=\"140mm\" border-width=\"2mm\""
                   " border-color=\"silver\" background-color=\"rgb(240,235,225)\">"
                   "<layer source=\"" + file + "\" left=\"25mm\" top=\"25mm\" width=\"150mm\" height=\"130mm\" filter=\""
                   + filter + "\" border-width=\"1mm\" border-color=\"#203040\"/>"
                   "<layer source=\"" + Files[(i + 1) % 4].toUtf8() + "\" left=\"180mm\" top=\"25mm\" width=\"65mm\""
                   " height=\"50mm\" filter=\"alpha(image," + Dir.filePath(QStringLiteral("mask.png")).toUtf8() + ")\"/>"
                   "</graphic><text left=\"20mm\" top=\"170mm\" width=\"230mm\" height=\"20mm\" value=\"Seite "
                   + QByteArray::number(i + 1) + " – Łódź &amp; Tom\" font-family=\"DejaVu Sans\" font-size=\"8mm\""
                   " align-horizontal=\"center\" align-vertical=\"middle\" font-color=\"navy\" border-top-width=\"1mm\"/>"
                   "<text left=\"20mm\" top=\"5mm\" width=\"100mm\" height=\"10mm\" type=\"dynamic\" value=\"page("
                   + QByteArray::number(i + 1) + ")\" font-size=\"5mm\"/></page>";
        }
        Xml += "</orvelina-design>";
    }
};

void Handlers(TCustomOVDProcessor& p, QStringList* asked)
{
    p.OnExternalText = [](QString& text, TTextType, TTextFuncType type, const QVariantList& params, bool& handled) {
        if (type == tftPageNumber) {
            text = QStringLiteral("Seite %1").arg(params.value(0).toString());
            handled = true;
        }
    };
    // Notes the request and leaves the source and the picture untouched, so the processor goes on
    // to load the file itself. The list is held by pointer and must outlive the rendering; null
    // turns the notes off.
    p.OnExternalGraphic = [asked](QString& source, std::unique_ptr<TKorGraphic>&, bool&, int w, int h) {
        if (asked)
            *asked << QStringLiteral("%1 %2x%3").arg(QFileInfo(source).fileName()).arg(w).arg(h);
    };
}

} // namespace

// Pages on all cores are the pages one after the other, byte for byte; and they look right.
TEST(OvdLayout, PagesOnAllCoresEqualPagesOneByOne)
{
    TPictureDesign d;
    TOVDPrintProcessor p;
    p.SetPageFormat({270, 204, 0, 0, 0, 0, 96});
    QStringList asked;
    Handlers(p, &asked);
    TFixedDesign design(d.Xml);
    p.SetProcessor(&design);
    ASSERT_EQ(p.Execute(), 1);
    ASSERT_EQ(p.GetPageCount(), 8);

    std::vector<QByteArray> single;
    for (int i = 0; i < 8; ++i) {
        std::unique_ptr<TKorGraphic> page = p.RenderPageToGraphic(i);
        single.push_back(PixelsOf(*page));
        if (i == 1)
            EXPECT_TRUE(ImageOf(*page).save(QDir::temp().filePath(QStringLiteral("fotarium-design-page.png"))));
    }
    // Pictures are asked for at the size they are drawn.
    EXPECT_TRUE(asked.contains(QStringLiteral("p0.jpg 559x484"))) << qPrintable(asked.join(u','));
    // The first layer is 150mm x 130mm, 567 x 492 pixels at 96 dpi, less a border of 4 on each
    // side: 559 x 484. A mask is asked for with -1, which means its own full size.
    EXPECT_TRUE(asked.contains(QStringLiteral("mask.png -1x-1")));

    const QList<int> all = {0, 1, 2, 3, 4, 5, 6, 7};
    for (int threads : {1, 0}) {
        SCOPED_TRACE(threads);
        TItemRunner runner(threads);
        std::vector<QByteArray> pages(8);
        QList<int> order;
        // The handler writes to plain containers without a lock, so it relies on being called for
        // one page at a time. The order it records must be the order asked for, however the
        // rendering is spread over threads.
        ASSERT_TRUE(p.RenderPages(all, false, runner, [&](int i, std::unique_ptr<TKorGraphic>& g) {
            order << i;
            pages[size_t(i)] = PixelsOf(*g);
        }));
        EXPECT_EQ(order, all);
        for (int i = 0; i < 8; ++i)
            EXPECT_TRUE(pages[size_t(i)] == single[size_t(i)]) << "page " << i;
    }

    // Previews too, and GetPageGraphic renders once per page.
    p.SetPreviewSize(400, 300);
    TItemRunner runner;
    std::vector<QByteArray> previews(8);
    ASSERT_TRUE(p.RenderPages(all, true, runner, [&](int i, std::unique_ptr<TKorGraphic>& g) {
        previews[size_t(i)] = PixelsOf(*g);
    }));
    // Cleared, so that the requests counted next come from GetPageGraphic alone. Its first call
    // has to render, although RenderPages made the same preview before; the second finds the
    // picture kept and asks for nothing.
    asked.clear();
    EXPECT_TRUE(PixelsOf(*p.GetPageGraphic(3)) == previews[3]);
    const int first = int(asked.size());
    EXPECT_GT(first, 0);
    p.GetPageGraphic(3);
    EXPECT_EQ(asked.size(), first);
    // 270 mm x 204 mm are 1020 x 771 pixels at 96 dpi, and 300 / 771 * 1020 = 396.9.
    EXPECT_EQ(p.GetPreviewSize(), QSize(397, 300));
}

TEST(OvdLayout, PrintsRangesFittedToThePdfPrinter)
{
    // A negative result means that the program could not be started or crashed.
    if (QProcess::execute(QStringLiteral("pdfinfo"), {QStringLiteral("-v")}) < 0)
        GTEST_SKIP() << "pdfinfo missing";
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("out.pdf"));
    // The variable names the output file of the PDF printer and is set before that printer is
    // reset and selected. The printer object is obtained by reference and shared, hence a Reset
    // here and another at the end.
    testsupport::ScopedEnv env(platform::print::PdfPrinterVariable, pdf.toUtf8());
    platform::print::Printer& printer = platform::print::GetPrinter();
    printer.Reset();
    const int pdfIndex = int(printer.Printers().indexOf(platform::print::PdfPrinterName()));
    ASSERT_GE(pdfIndex, 0);
    printer.SetPrinterIndex(pdfIndex);

    TPictureDesign d;
    TOVDPrintProcessor p;
    p.SetPageFormat({270, 204, 0, 0, 0, 0, 150});
    Handlers(p, nullptr);
    TFixedDesign design(d.Xml);
    p.SetProcessor(&design);
    ASSERT_EQ(p.Execute(), 1);
    ASSERT_TRUE(p.HasPrinter());

    p.FitToPrinter();
    const platform::print::PageGeometry g = printer.Geometry();
    // Fitted into the printable area, centred in the direction with room to spare.
    const int w = qRound(p.PageWidth() * p.PrintScaleX()), h = qRound(p.PageHeight() * p.PrintScaleY());
    EXPECT_LE(w, g.PrintableWidth);
    EXPECT_LE(h, g.PrintableHeight);
    EXPECT_TRUE(w == g.PrintableWidth || h == g.PrintableHeight);
    EXPECT_NEAR(p.PrintOffsetX(), (g.PrintableWidth - w) / 2, 1);
    EXPECT_NEAR(p.PrintOffsetY(), (g.PrintableHeight - h) / 2, 1);
    EXPECT_NEAR(p.PrintScaleX(), p.PrintScaleY(), 0.01);

    // Page 2 twice, then 7 and 8: four sheets, which the page count below confirms.
    p.PrintPages(QStringLiteral("Fotobuch"), QStringLiteral("2;2;7-"), 1);
    EXPECT_FALSE(p.Printing());
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {pdf});
    ASSERT_TRUE(info.waitForFinished(20000));
    const QString out = QString::fromUtf8(info.readAllStandardOutput());
    EXPECT_TRUE(out.contains(QRegularExpression(QStringLiteral("Pages:\\s+4")))) << qPrintable(out);
    // Letters keep their size on a printer of another resolution: the 8 mm font of the
    // caption, fitted from 270 mm to the sheet's width, is about 17 points high.
    QProcess bbox;
    bbox.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), QStringLiteral("-f"), QStringLiteral("1"),
                                             QStringLiteral("-l"), QStringLiteral("1"), pdf, QStringLiteral("-")});
    ASSERT_TRUE(bbox.waitForFinished(20000));
    const QString boxes = QString::fromUtf8(bbox.readAllStandardOutput());
    const QRegularExpressionMatch word =
        QRegularExpression(QStringLiteral("yMin=\"([0-9.]+)\" xMax=\"[0-9.]+\" yMax=\"([0-9.]+)\">Tom<")).match(boxes);
    ASSERT_TRUE(word.hasMatch()) << qPrintable(boxes);
    // The limits are wide since the box of a word depends on the font and not just on its size.
    // Letters three times too large or too small would still fall outside, at about 51 or 6
    // points.
    const double height = word.captured(2).toDouble() - word.captured(1).toDouble();
    EXPECT_GT(height, 10);
    EXPECT_LT(height, 40);
    // A look at the first printed page.
    QProcess::execute(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("40"),
                                                   QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                                   QStringLiteral("1"), QStringLiteral("-singlefile"), pdf,
                                                   QDir::temp().filePath(QStringLiteral("fotarium-design-print"))});
    printer.Reset();
}

TEST(OvdLayout, PrintingWithoutPrinterOrPagesInRange)
{
    TOVDPrintProcessor p;
    TFixedDesign design(Pages(2, ""));
    p.SetProcessor(&design);
    ASSERT_EQ(p.Execute(), 1);
    // Which branch runs depends on the machine. A valid range is passed just where no printer
    // exists and the error comes instead; with a printer, the range 5-6 of a two-page document
    // keeps paper from being used.
    if (!p.HasPrinter())
        EXPECT_EQ(testsupport::ErrorOf([&] { p.PrintPages(QStringLiteral("x"), QStringLiteral("1"), 1); }),
                  QStringLiteral("Kein Drucker installiert!"));
    // Nothing in range prints nothing and needs no document.
    if (p.HasPrinter())
        p.PrintPages(QStringLiteral("x"), QStringLiteral("5-6"), 1);
}

TEST(OvdLayout, MissingPicturesLeaveTheLayerEmpty)
{
    TFixedProcessor p(96);
    TFixedDesign design(Pages(1, R"~(<graphic left="0" top="0" width="100" height="100" border-width="2">
<layer source="/no/such/file.jpg" filter="alpha(image,/no/mask.png)"/></graphic>)~"));
    p.SetProcessor(&design);
    ASSERT_EQ(p.Execute(), 1);
    // The page is as large as the graphic, so the border lies on the page's edge: row 0 is black,
    // and the middle shows the white page because neither the picture nor the mask could be
    // loaded.
    p.SetPageSize(100, 100);
    std::unique_ptr<TKorGraphic> page = p.RenderPageToGraphic(0);
    const QImage image = ImageOf(*page);
    EXPECT_EQ(QColor(image.pixel(50, 50)), QColor(Qt::white));
    EXPECT_EQ(QColor(image.pixel(50, 0)), QColor(Qt::black));
}

TEST(OvdLayout, PictureFilesDecodeAtTheirDrawnSize)
{
    QTemporaryDir dir;
    QImage image(640, 480, QImage::Format_RGB32);
    image.fill(qRgb(10, 200, 30));
    const QString jpeg = dir.filePath(QStringLiteral("p.jpg"));
    ASSERT_TRUE(testsupport::WritePicture(jpeg, image));
    // The smallest DCT scale that still covers 150 x 100: a quarter.
    std::unique_ptr<TKorGraphic> small = TCustomOVDProcessor::LoadPictureFile(jpeg, 150, 100);
    // An eighth would be 80 x 60 and too small; a quarter is 160 x 120.
    ASSERT_TRUE(small);
    EXPECT_EQ(QSize(small->GetWidth(), small->GetHeight()), QSize(160, 120));
    std::unique_ptr<TKorGraphic> whole = TCustomOVDProcessor::LoadPictureFile(jpeg, -1, -1);
    EXPECT_EQ(QSize(whole->GetWidth(), whole->GetHeight()), QSize(640, 480));
    TCustomOVDProcessor p;
    EXPECT_EQ(p.GetExternalGraphic(dir.filePath(QStringLiteral("missing.jpg")), 10, 10), nullptr);
    // A handler may name another file for a source that is none.
    p.OnExternalGraphic = [&](QString& source, std::unique_ptr<TKorGraphic>&, bool&, int, int) {
        if (source == QLatin1String("image::0"))
            source = jpeg;
    };
    // The handler changes the source through its reference, and the new file is then decoded for
    // the size asked: half of 640 is exactly 320.
    std::unique_ptr<TKorGraphic> named = p.GetExternalGraphic(QStringLiteral("image::0"), 320, 240);
    ASSERT_TRUE(named);
    EXPECT_EQ(named->GetWidth(), 320);
}
