// The PDF export judged by its readers: pdfinfo for pages and information, pdftotext for
// where texts land, pdffonts for embedding, qpdf for structure and the content stream,
// pdfimages and pdftoppm for pictures; and the failures a save can meet.

#include "platform/report/KorReportExportPDF.h"
#include "platform/report/tests/ReportPdfTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <sys/resource.h>
#include <unistd.h>

using namespace reporttest;

namespace {

// The title holds letters outside Latin-1, which makes the information test cover Unicode there
// too. A failed export is noted with EXPECT because ASSERT cannot be used in a function that
// returns a value. The path comes back even then.
QString ExportFixture(const QString& path, int dpi = 72)
{
    auto report = FixtureReport();
    report->PrepareReport();
    TKorReportExportPDF filter;
    filter.ShowDialog = false;
    filter.ShowProgress = false;
    filter.FileName = path;
    filter.Title = QStringLiteral("Bericht Łódź");
    filter.Author = QStringLiteral("Test");
    filter.Dpi = dpi;
    EXPECT_TRUE(report->Export(filter));
    return path;
}

// The report of one page that holds only the given view at the top-left area.
std::unique_ptr<Report> OneViewReport(std::unique_ptr<View> view)
{
    // Without margins, and with the band at the top of the page, the view's own Left and Top are
    // its place on the page. Tests then get points by multiplying pixels by 0.75, as 72 / 96 =
    // 0.75. The band takes ownership of the view.
    auto report = std::make_unique<Report>();
    ReportPage& page = report->AddPage();
    page.LeftMargin = page.RightMargin = page.TopMargin = page.BottomMargin = 0;
    Band& band = AddBand(page, BandType::ReportTitle, QStringLiteral("Title"), 0, 600);
    band.Objects.push_back(std::move(view));
    return report;
}

// The uncompressed content stream of page 1.
QString ContentOf(const QString& pdf)
{
    // The expanded copy is written beside the PDF as a second file. In this form qpdf leaves
    // streams uncompressed and marks the page's content with the comment searched for below.
    const QString qdf = pdf + QStringLiteral(".qdf");
    const ToolResult r = RunTool(QStringLiteral("qpdf"), {QStringLiteral("--qdf"), QStringLiteral("--object-streams=disable"), pdf, qdf});
    EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    QFile f(qdf);
    f.open(QIODevice::ReadOnly);
    // Latin-1 maps each byte to one character, so binary parts of the file cannot upset the
    // search.
    const QString all = QString::fromLatin1(f.readAll());
    const qsizetype at = all.indexOf(QLatin1String("%% Contents for page 1"));
    // The 7 skips the word "stream" and its line break. If the marker is missing, the two
    // positions mean nothing and the last line returns an empty string instead.
    const qsizetype start = all.indexOf(QLatin1String("stream\n"), at) + 7;
    const qsizetype end = all.indexOf(QLatin1String("endstream"), start);
    return at < 0 ? QString() : all.mid(start, end - start);
}

QImage Render(const QString& pdf, int dpi, int page = 1)
{
    const QString prefix = pdf + QStringLiteral(".r");
    // With -singlefile the tool adds no page number to the name, so the picture is found at the
    // prefix plus ".png". If the tool fails, there may be no file to load and the image is null.
    RunTool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-f"), QString::number(page),
                                         QStringLiteral("-l"), QString::number(page), QStringLiteral("-png"),
                                         QStringLiteral("-singlefile"), pdf, prefix});
    return QImage(prefix + QStringLiteral(".png"));
}

} // namespace

TEST(ReportExportPdf, PagesInformationTextsAndFontsAsTheReadersSeeThem)
{
    QTemporaryDir dir;
    const QString pdf = ExportFixture(dir.filePath(QStringLiteral("fixture.pdf")));

    ToolResult info = RunTool(QStringLiteral("pdfinfo"), {pdf});
    // pdfinfo pads its columns with spaces; squeezing them lets the checks below look for "Pages:
    // 3" whatever the padding.
    info.Out.replace(QRegularExpression(QStringLiteral(":\\s+")), QStringLiteral(": "));
    EXPECT_TRUE(info.Out.contains(QLatin1String("Pages: 3"))) << info.Out.toStdString();
    // The page is measured in whole pixels: A4 is 793.7 x 1122.5, taken as 794 x 1123, and times
    // 0.75 this gives 595.5 x 842.25.
    EXPECT_TRUE(info.Out.contains(QLatin1String("Page size: 595.5 x 842.25 pts"))) << info.Out.toStdString();
    EXPECT_TRUE(info.Out.contains(QStringLiteral("Title: Bericht Łódź"))) << info.Out.toStdString();
    EXPECT_TRUE(info.Out.contains(QStringLiteral("Author: Test"))) << info.Out.toStdString();
    // Entries that were not set must be missing altogether, not present with an empty value.
    for (const char* empty : {"Creator:", "Keywords:", "Producer:", "Subject:"})
        EXPECT_FALSE(info.Out.contains(QLatin1String(empty))) << empty;

    // The readers take the file without a complaint (the font's Unicode map included).
    const ToolResult text = RunTool(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    // pdftotext reports damage on its error channel, so the text alone would not show a broken
    // font table.
    EXPECT_TRUE(text.Err.isEmpty()) << text.Err.toStdString();
    EXPECT_TRUE(text.Out.contains(QStringLiteral("Łódź Ελλάδα")));
    const std::vector<WordBox> words = Words(pdf);
    for (int page = 1; page <= 3; ++page) {
        const WordBox* title = FindWord(words, QString::number(page), page);
        ASSERT_TRUE(title) << page;
        EXPECT_NEAR(title->YMin, 40 * 0.75, 0.5); // top-aligned: the text's top at the box's top
        ASSERT_TRUE(FindWord(words, QStringLiteral("Seite"), page));
        EXPECT_NEAR(FindWord(words, QStringLiteral("Seite"), page)->XMin, 30, 0.5);
    }
    // Bottom alignment: the text's top at box top + (50 - text height).
    const WordBox* bottom = FindWord(words, QStringLiteral("Unten"));
    ASSERT_TRUE(bottom);
    const double textHeight = bottom->YMax - bottom->YMin;
    EXPECT_NEAR(textHeight, 20, 0.3); // 18 pt Liberation Sans
    EXPECT_NEAR(bottom->YMin, 150 + 50 - textHeight, 0.5);
    EXPECT_NEAR(bottom->YMax, 150 + 50, 0.5);
    // Centred both ways, in Unicode.
    const WordBox* lodz = FindWord(words, QStringLiteral("Łódź"));
    const WordBox* hellas = FindWord(words, QStringLiteral("Ελλάδα"));
    ASSERT_TRUE(lodz && hellas);
    // The line holds two words, so its middle lies halfway between the start of the first and the
    // end of the last. The box begins at 30 and is 300 wide, which puts the middle at 180.
    EXPECT_NEAR((lodz->XMin + hellas->XMax) / 2, 30 + 150, 0.5);
    EXPECT_NEAR((lodz->YMin + lodz->YMax) / 2, 240 + 15, 0.5);
    const WordBox* right = FindWord(words, QStringLiteral("Rechts"));
    ASSERT_TRUE(right);
    EXPECT_NEAR(right->XMax, 30 + 300, 0.5);

    const ToolResult fonts = RunTool(QStringLiteral("pdffonts"), {pdf});
    // The first two lines of the listing are its headings and a row of dashes.
    const QStringList rows = fonts.Out.split(u'\n', Qt::SkipEmptyParts).mid(2);
    ASSERT_FALSE(rows.isEmpty()) << fonts.Out.toStdString();
    for (const QString& row : rows) {
        EXPECT_TRUE(row.contains(QLatin1String("LiberationSans"))) << row.toStdString();
        // The row ends with three yes/no columns for embedded, subset and Unicode, followed by the
        // two numbers of the font object. The pattern is tied to the end of the row because the
        // columns before it can contain spaces, and it demands yes in the first of the three.
        EXPECT_TRUE(row.contains(QRegularExpression(QStringLiteral("\\byes\\s+(yes|no)\\s+(yes|no)\\s+\\d+\\s+\\d+$"))))
            << "not embedded: " << row.toStdString();
    }
    const ToolResult check = RunTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf});
    EXPECT_EQ(check.ExitCode, 0) << check.Out.toStdString() << check.Err.toStdString();
}

TEST(ReportExportPdf, ShapesArePaintedByTheirColoursThroughTheirPoints)
{
    // Mode by the two colours: frame and fill, fill only, frame only, neither.
    const struct {
        bool Frame, Fill;
        const char* Paint;
    } colours[] = {{true, true, "b"}, {false, true, "f"}, {true, false, "s"}, {false, false, "n"}};
    // A 200 x 100 px shape at (40, 80): in points x 30..180, y from 842.25 - 60 = 782.25
    // down to 707.25; the points each outline must pass through.
    const struct {
        ShapeKind Kind;
        std::vector<std::pair<double, double>> Points;
    } kinds[] = {
        {ShapeKind::Rectangle, {{30, 707.25}}}, // "x y w h re"
        {ShapeKind::RoundRectangle, {{30 + 7.5, 707.25}, {180 - 7.5, 707.25}, {180, 707.25 + 7.5}, {30, 782.25 - 7.5}}},
        {ShapeKind::Ellipse, {{180, 744.75}, {105, 782.25}, {30, 744.75}, {105, 707.25}}},
        {ShapeKind::Triangle, {{180, 707.25}, {30, 707.25}, {105, 782.25}}},
        {ShapeKind::Diamond, {{105, 782.25}, {180, 744.75}, {105, 707.25}, {30, 744.75}}},
    };
    QTemporaryDir dir;
    // Five shapes with four colour settings make 20 exports. Each writes over the PDF and the
    // expanded copy of the one before.
    for (const auto& kind : kinds) {
        for (const auto& colour : colours) {
            auto shape = std::make_unique<ShapeView>();
            shape->Left = 40;
            shape->Top = 80;
            shape->Width = 200;
            shape->Height = 100;
            shape->Shape = kind.Kind;
            shape->Curve = 2; // radius 10 px
            // Red is used for the frame and green for the fill, in the order blue, green, red from
            // the high byte down.
            shape->Frame.FrameColor = colour.Frame ? 0x000000FF : ColorNone;
            shape->FillColor = colour.Fill ? 0x0000FF00 : ColorNone;
            auto report = OneViewReport(std::move(shape));
            report->PrepareReport();
            TKorReportExportPDF filter;
            filter.ShowDialog = false;
            filter.FileName = dir.filePath(QStringLiteral("shape.pdf"));
            ASSERT_TRUE(report->Export(filter));
            const QString content = ContentOf(filter.FileName);
            SCOPED_TRACE(std::to_string(int(kind.Kind)) + " " + colour.Paint + "\n" + content.toStdString());
            const QStringList lines = content.split(u'\n', Qt::SkipEmptyParts);
            // The painting operator ends the outline (b or B, f, s or S, n).
            QString paint;
            // The last painting operator found is kept; the report has a single view, so there is
            // one outline to paint. For b and s the capital form is accepted as well, since it
            // differs only in not closing the path itself.
            for (const QString& line : lines)
                if (QStringList({"b", "B", "f", "s", "S", "n"}).contains(line.trimmed()))
                    paint = line.trimmed();
            const QString expected = QString::fromLatin1(colour.Paint);
            EXPECT_TRUE(paint.compare(expected, Qt::CaseInsensitive) == 0 && (expected != QLatin1String("f") || paint == expected))
                << "painted with " << paint.toStdString();
            // The search minds the case: RG sets the colour of lines and rg that of areas. A
            // colour that is not wanted must not be set at all.
            EXPECT_EQ(content.contains(QLatin1String(" RG")), colour.Frame);
            EXPECT_EQ(content.contains(QLatin1String(" rg")), colour.Fill);
            // Every point of the table is an end point of a path operator.
            std::vector<std::pair<double, double>> ends;
            for (const QString& line : lines) {
                const QStringList f = line.split(u' ', Qt::SkipEmptyParts);
                // A curve lists two control points before its end, so its end point is the third
                // pair, at index 4 and 5. For m, l and re the first pair is the point.
                if (f.size() >= 3 && (f.last() == u"m" || f.last() == u"l" || f.last() == u"c" || f.last() == u"re"))
                    ends.emplace_back(f[f.last() == u"c" ? 4 : 0].toDouble(), f[f.last() == u"c" ? 5 : 1].toDouble());
                // The table gives a rectangle only its lower left corner, so its size is checked
                // here: 200 and 100 pixels are 150 and 75 points.
                if (f.size() == 5 && f.last() == u"re") {
                    EXPECT_NEAR(f[2].toDouble(), 150, 0.01);
                    EXPECT_NEAR(f[3].toDouble(), 75, 0.01);
                }
            }
            // The points may come in any order and from any starting corner; the outline is free
            // to begin where it likes.
            for (const auto& point : kind.Points) {
                const double x = point.first, y = point.second;
                const bool found = std::any_of(ends.begin(), ends.end(), [&](const auto& p) {
                    return std::abs(p.first - x) < 0.02 && std::abs(p.second - y) < 0.02;
                });
                EXPECT_TRUE(found) << "no point " << x << " " << y;
            }
        }
    }
}

TEST(ReportExportPdf, PicturesAreCutResampledAndPlacedAtTheResolution)
{
    QTemporaryDir dir;
    const QString pdf = ExportFixture(dir.filePath(QStringLiteral("pictures.pdf")), 300);
    const ToolResult list = RunTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf});
    const QStringList rows = list.Out.split(u'\n', Qt::SkipEmptyParts).mid(2);
    // The columns used below are 3 and 4 for width and height and 8 for the encoding. The picture
    // is placed 96 pixels wide, which is one inch, so at 300 dpi it must come out as 300 x 300.
    ASSERT_EQ(rows.size(), 3) << list.Out.toStdString(); // one per page
    const QStringList f = rows[0].split(u' ', Qt::SkipEmptyParts);
    EXPECT_EQ(f[3], u"300");
    EXPECT_EQ(f[4], u"300");
    EXPECT_EQ(f[8], u"jpeg");
    {
        // The writer alone embeds the same pictures as the writer with helpers.
        auto report = FixtureReport();
        report->PrepareReport();
        TKorReportExportPDF alone;
        alone.ShowDialog = false;
        alone.Dpi = 300;
        // One thread means the writer does all the work itself. Whole rows are compared, so the
        // order, object numbers and sizes of the pictures must not depend on how many helpers ran.
        alone.Threads = 1;
        alone.FileName = dir.filePath(QStringLiteral("alone.pdf"));
        ASSERT_TRUE(report->Export(alone));
        const QStringList aloneRows =
            RunTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), alone.FileName}).Out.split(u'\n', Qt::SkipEmptyParts).mid(2);
        EXPECT_EQ(aloneRows, rows);
    }

    // Placed 96 x 96 px and centred: 48 px below the view's top, at 96 dpi one pixel each.
    const QImage page = Render(pdf, 96);
    // At 96 dpi the page's 595.5 points become 794 pixels, so report coordinates can be used as
    // pixel coordinates below.
    ASSERT_EQ(page.width(), 794);
    // The limits leave room for the slight colour shifts of JPEG and for smoothing by the
    // renderer.
    auto isRed = [&](int x, int y) {
        const QColor c = page.pixelColor(x, y);
        return c.red() > 200 && c.green() < 60 && c.blue() < 60;
    };
    auto isWhite = [&](int x, int y) { return page.pixelColor(x, y).lightness() > 245; };
    // The square covers about 400 to 495 across and 548 to 643 down. The red probes lie just
    // inside its corners, the white ones a few pixels outside its sides, so a shift or a wrong
    // size of a few pixels fails.
    EXPECT_TRUE(isRed(401, 549) && isRed(494, 549) && isRed(401, 642) && isRed(494, 642));
    EXPECT_TRUE(isWhite(398, 600) && isWhite(498, 600) && isWhite(448, 546) && isWhite(448, 646));
    EXPECT_TRUE(isWhite(448, 510) && isWhite(448, 680));

    // Pictures of 8 bits or fewer go in as Flate images; other views as JPEG renderings.
    struct Dial : View {
        Dial() : View(QStringLiteral("TTestDial")) {}
        // Preparing works on copies of the template's views. The copy has to be a Dial again, or
        // its own Draw would be lost.
        std::unique_ptr<Component> Clone() const override { return std::make_unique<Dial>(*this); }
        void Draw(QPainter& canvas, double sx, double sy, double ox, double oy) const override
        {
            canvas.fillRect(DeviceRect(sx, sy, ox, oy), Qt::blue);
        }
    };
    auto grey = std::make_unique<PictureView>();
    grey->Width = grey->Height = 100;
    // The picture is 50 x 40 in a view of 100 x 100, so keeping its aspect makes it 100 x 80. At
    // 192 dpi each pixel of the report becomes two, hence 200 x 160, and the dial's 48 x 24
    // becomes 96 x 48.
    grey->SetPictureData(SolidPicture(50, 40, Qt::gray, "PNG", QImage::Format_Indexed8));
    auto report = OneViewReport(std::move(grey));
    auto dial = std::make_unique<Dial>();
    dial->Left = 200;
    dial->Width = 48;
    dial->Height = 24;
    report->Pages[0]->Bands[0]->Objects.push_back(std::move(dial));
    report->PrepareReport();
    TKorReportExportPDF filter;
    filter.ShowDialog = false;
    filter.Dpi = 192;
    filter.FileName = dir.filePath(QStringLiteral("kinds.pdf"));
    ASSERT_TRUE(report->Export(filter));
    const QStringList kinds = RunTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), filter.FileName})
                                  .Out.split(u'\n', Qt::SkipEmptyParts)
                                  .mid(2);
    ASSERT_EQ(kinds.size(), 2) << kinds.join(u'\n').toStdString();
    const QStringList png = kinds[0].split(u' ', Qt::SkipEmptyParts), jpeg = kinds[1].split(u' ', Qt::SkipEmptyParts);
    EXPECT_EQ(png[8], u"image"); // stretched with aspect: 200 x 160 px at 192 dpi
    EXPECT_EQ(png[3], u"200");
    EXPECT_EQ(png[4], u"160");
    EXPECT_EQ(jpeg[8], u"jpeg");
    EXPECT_EQ(jpeg[3], u"96");
    EXPECT_EQ(jpeg[4], u"48");
}

TEST(ReportExportPdf, CancelAndUnwritableFoldersLeaveNoFile)
{
    QTemporaryDir dir;
    {
        auto report = FixtureReport();
        report->PrepareReport();
        TKorReportExportPDF filter;
        filter.ShowDialog = false;
        filter.FileName = dir.filePath(QStringLiteral("cancelled.pdf"));
        // The fixture has three pages, so the stop comes after some output has been made. A
        // cancelled export returns false and does not throw.
        report->OnProgress = [&](ProgressType, int done) {
            if (done == 2)
                report->Terminated = true;
        };
        EXPECT_FALSE(report->Export(filter));
        EXPECT_FALSE(QFile::exists(filter.FileName));
    }
    const QString readOnly = dir.filePath(QStringLiteral("ro"));
    QDir().mkdir(readOnly);
    // The folder can still be listed and entered but not written, so creating the file is what
    // fails.
    QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ExeOwner);
    // Root writes into read-only folders; a missing folder fails for everybody.
    for (const QString& folder : {readOnly, dir.filePath(QStringLiteral("missing"))}) {
        if (folder == readOnly && geteuid() == 0)
            continue;
        auto report = FixtureReport();
        report->PrepareReport();
        TKorReportExportPDF filter;
        filter.ShowDialog = false;
        filter.FileName = folder + QStringLiteral("/out.pdf");
        try {
            report->Export(filter);
            ADD_FAILURE() << "saved into " << folder.toStdString();
        } catch (const EReportError& e) {
            EXPECT_TRUE(e.Message().contains(QLatin1String("Permission denied"))
                        || e.Message().contains(QLatin1String("No such file or directory")))
                << e.Message().toStdString();
        }
        // Hidden files are listed too, so a leftover under a temporary name would also be noticed.
        EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }
}

// Run as a child of the test below with a file size limit: writes fail with EFBIG.
TEST(ReportExportPdf, DISABLED_ExportUnderAFileSizeLimit)
{
    const QString path = qEnvironmentVariable("FOTARIUM_TEST_PDF_OUT");
    ASSERT_FALSE(path.isEmpty());
    // By default this signal ends the process when the limit is passed. Ignored, it lets the write
    // return an error, which the export can then report.
    signal(SIGXFSZ, SIG_IGN);
    // Both the soft and the hard limit are set, and the limit holds for the whole process. An
    // ordinary user cannot raise the hard limit again, so in the main test run it would hit the
    // tests that follow.
    rlimit limit{64 * 1024, 64 * 1024};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    // A picture of noise makes the file larger than the limit.
    auto report = FixtureReport();
    // The pixels come from a formula, so each run gets the same picture, and noise compresses
    // badly. The remainders keep every channel below 256.
    QImage noise(600, 600, QImage::Format_RGB32);
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 600; ++x)
            noise.setPixel(x, y, qRgb((x * 7919 + y * 104729) % 251, (x * 31 + y * y) % 253, (x * x + y * 17) % 255));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    noise.save(&buffer, "JPEG", 95);
    // The picture is replaced in the template before preparing, because the prepared pages hold
    // copies.
    static_cast<PictureView*>(report->Pages[0]->Bands[0]->FindObject(QStringLiteral("Picture")))->SetPictureData(bytes);
    report->PrepareReport();
    TKorReportExportPDF filter;
    filter.ShowDialog = false;
    filter.FileName = path;
    filter.Dpi = 300;
    try {
        report->Export(filter);
        // The parent test sees nothing but this process's output, so the outcome is printed as a
        // line it can search for.
        printf("RESULT saved\n");
    } catch (const EReportError& e) {
        printf("RESULT %s\n", e.Message().toUtf8().constData());
    }
}

TEST(ReportExportPdf, AFullDiskFailsTheSaveWithTheSystemsTextAndLeavesNoFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("full.pdf"));
    QProcess child;
    // The variable is added to the inherited environment, so the child keeps the settings it needs
    // to start, such as the search path.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FOTARIUM_TEST_PDF_OUT"), path);
    child.setProcessEnvironment(env);
    // The child is this same test program. Both options are needed: the filter picks the one test,
    // and without the other a disabled test would be skipped.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=ReportExportPdf.DISABLED_ExportUnderAFileSizeLimit")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    // The message must carry both the exporter's own words and the system's text for the error.
    // The framework prints around the result line, so the output is searched and not compared.
    EXPECT_TRUE(out.contains(QLatin1String("RESULT Cannot write")) && out.contains(QLatin1String("File too large")))
        << out.toStdString();
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST(ReportExportPdf, LongTextsBreakIntoTheLinesTheEngineWrapsAndBlockTextFillsTheWidth)
{
    for (const HAlign align : {HAlign::Left, HAlign::Block}) {
        auto memo = std::make_unique<MemoView>();
        memo->Left = 40;
        memo->Top = 40;
        memo->Width = 260;
        memo->Height = 300;
        memo->Font.Name = QStringLiteral("Arial");
        memo->Font.Size = 11;
        memo->HorzAlign = align;
        memo->Text = QStringLiteral("Die Zugspitze ist mit 2962 Metern der höchste Berg Deutschlands und liegt im "
                                    "Wettersteingebirge an der Grenze zu Österreich, südwestlich von Garmisch.");
        const MemoView& shown = *memo;
        // The lines are taken before the view moves into the report, and they are what the PDF is
        // compared with at the end.
        const QStringList lines = shown.WrappedLines();
        ASSERT_GE(lines.size(), 3);
        auto report = OneViewReport(std::move(memo));
        report->PrepareReport();
        QTemporaryDir dir;
        TKorReportExportPDF filter;
        filter.ShowDialog = false;
        filter.FileName = dir.filePath(QStringLiteral("wrap.pdf"));
        ASSERT_TRUE(report->Export(filter));
        // Words by their line (yMin), in reading order.
        std::map<int, std::vector<WordBox>> rows;
        // Words of one line share their top edge to a tenth of a point: 30.04 and 29.98 both give
        // 300. The map sorts the keys, so the rows come out from top to bottom.
        for (const WordBox& w : Words(filter.FileName))
            rows[int(std::lround(w.YMin * 10))].push_back(w);
        QStringList written;
        for (const auto& [y, words] : rows) {
            QStringList texts;
            for (const WordBox& w : words)
                texts << w.Text;
            written << texts.join(u' ');
            // The current line is already in the list, so with four lines this holds for the first
            // three.
            if (align == HAlign::Block && written.size() < lines.size()) {
                // All lines but the last reach from the left edge to the right one.
                EXPECT_NEAR(words.front().XMin, 30, 0.5);
                // The box's 260 pixels are 195 points, so the right edge lies at 225. The text
                // fills the box from edge to edge, without the GapX that Draw leaves at the left.
                EXPECT_NEAR(words.back().XMax, 30 + 260 * 0.75, 0.5);
            }
        }
        // Equal lists mean the same breaks at the same words, for both alignments.
        EXPECT_EQ(written, lines);
    }
}
