// The office exports as LibreOffice reads them: every file the exports write goes through one
// headless conversion to PDF (a private profile, so parallel tests share nothing), and the
// PDFs are judged with poppler and ImageMagick against the report's own PDF export.
// FOTARIUM_OFFICE_KEEP=1 keeps the folder to look at.

#include "platform/report/tests/office/OfficeTestSupport.h"

#include <QImage>
#include <QUrl>

using namespace officetest;

namespace {

// Sizes are in points, as pdfinfo prints them. The zeros remain when a line is not found, so a
// tool run without output fails the size and page checks of the test.
struct PageSize {
    double Width = 0, Height = 0;
    int Pages = 0;
};

PageSize PdfPageSize(const QString& pdf)
{
    PageSize s;
    const ToolResult r = RunTool(QStringLiteral("pdfinfo"), {pdf});
    // Without a page range pdfinfo prints the size of the first page only. "Page size: 595.5 x
    // 842.25 pts" gives a Width of 595.5 and a Height of 842.25.
    static const QRegularExpression size(QStringLiteral(R"(Page size:\s+([\d.]+) x ([\d.]+) pts)"));
    static const QRegularExpression pages(QStringLiteral(R"(Pages:\s+(\d+))"));
    if (const auto m = size.match(r.Out); m.hasMatch()) {
        s.Width = m.captured(1).toDouble();
        s.Height = m.captured(2).toDouble();
    }
    if (const auto m = pages.match(r.Out); m.hasMatch())
        s.Pages = m.captured(1).toInt();
    return s;
}

struct ImageEntry {
    int Page = 0, Width = 0, Height = 0;
};

std::vector<ImageEntry> Images(const QString& pdf)
{
    std::vector<ImageEntry> images;
    const ToolResult r = RunTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf});
    // The listing opens with a heading and a ruler line, which mid(2) drops. simplified() folds
    // the column padding so that the split yields one field per column: page, number, type, width,
    // height.
    for (const QString& line : r.Out.split(u'\n').mid(2)) {
        const QStringList f = line.simplified().split(u' ');
        // Soft masks are listed as rows of their own with the type "smask", and only "image" rows
        // count here. The size test also drops the empty line after the last row.
        if (f.size() > 4 && f[2] == u"image")
            images.push_back({f[0].toInt(), f[3].toInt(), f[4].toInt()});
    }
    return images;
}

// Width and height are the pixels stored in the PDF, not the size on the page, so the match can be
// exact.
bool HasImage(const std::vector<ImageEntry>& images, int page, int width, int height)
{
    return std::any_of(images.begin(), images.end(),
                       [&](const ImageEntry& e) { return e.Page == page && e.Width == width && e.Height == height; });
}

// Renders page 1 only. With -singlefile the tool adds no page number to the name, so the result is
// found at stem + ".png". The file stays on disk for later comparison, and the returned image is
// null if it can't be loaded.
QImage Render(const QString& pdf, int dpi, const QString& stem)
{
    const ToolResult r = RunTool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-f"),
                                                              QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"),
                                                              QStringLiteral("-png"), QStringLiteral("-singlefile"), pdf, stem});
    EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    return QImage(stem + QStringLiteral(".png"));
}

// The texts of a PDF in reading order, one line of pdftotext output at a time.
QString PlainText(const QString& pdf)
{
    return RunTool(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}).Out;
}

void ExpectInOrder(const QString& text, const QStringList& words)
{
    qsizetype at = 0;
    for (const QString& word : words) {
        // "a|b": either (a number as the reader's locale shows it).
        qsizetype found = -1;
        // Takes the earliest hit among the choices, so that an alternative further down the text
        // can't carry the search past words still to come.
        for (const QString& choice : word.split(u'|'))
            if (const qsizetype i = text.indexOf(choice, at); i >= 0 && (found < 0 || i < found))
                found = i;
        EXPECT_GE(found, 0) << word.toStdString() << " after " << at << " in\n" << text.toStdString();
        // Continuing one character after the hit makes a repeated word match a later occurrence,
        // as "Unten" must once per page. After a miss the position stays, so the remaining words
        // are still checked.
        if (found >= 0)
            at = found + 1;
    }
}

// Compares the top left corners of five marker words on each page, in both PDFs. The tolerance is
// in the unit of the word boxes.
void ExpectWordsWhereThePdfPutsThem(const QString& reference, const QString& pdf, int pages, double tolerance)
{
    const std::vector<WordBox> ours = Words(reference), theirs = Words(pdf);
    for (int page = 1; page <= pages; ++page)
        for (const QString& word : {QStringLiteral("Seite"), QStringLiteral("Unten"), QStringLiteral("Łódź"),
                                    QStringLiteral("Rechts"), QStringLiteral("1234")}) {
            const WordBox* a = FindWord(ours, word, page);
            const WordBox* b = FindWord(theirs, word, page);
            // A missing word ends this helper only, because ASSERT returns from the function it
            // stands in. The calling test goes on with its next check.
            ASSERT_TRUE(a && b) << word.toStdString() << " on page " << page << " of " << pdf.toStdString();
            EXPECT_NEAR(b->XMin, a->XMin, tolerance) << word.toStdString() << " " << pdf.toStdString();
            EXPECT_NEAR(b->YMin, a->YMin, tolerance) << word.toStdString() << " " << pdf.toStdString();
        }
}

} // namespace

// Writes two reference PDFs and eight office files, converts the eight in a single soffice run,
// then judges each result in a block of its own. The ASSERTs up to the file check stop the test,
// since nothing after them makes sense without the converted files.
TEST(ReportOfficeLibreOffice, ConvertsEveryExportAsTheReportLooks)
{
    QTemporaryDir dir;
    // Any non-empty value of the variable keeps the folder, not just 1.
    dir.setAutoRemove(qEnvironmentVariableIsEmpty("FOTARIUM_OFFICE_KEEP"));
    if (!dir.autoRemove())
        std::cout << "files in " << dir.path().toStdString() << std::endl;
    auto grid = GridReport();
    auto shapes = ShapesReport();
    const QString gridPdf = ExportReport(*grid, Format::Pdf, dir.filePath(QStringLiteral("grid.pdf")));
    const QString shapesPdf = ExportReport(*shapes, Format::Pdf, dir.filePath(QStringLiteral("shapes.pdf")));
    QStringList inputs;
    // The format is part of the base name as well, as in "grid-pptx.pptx". The converter replaces
    // the suffix with ".pdf", so plain "grid" names would all end up as one "grid.pdf".
    for (Format f : {Format::Pptx, Format::Xlsx, Format::Ods, Format::Odt, Format::Rtf})
        inputs << ExportReport(*grid, f, dir.filePath(QStringLiteral("grid-%1.%1").arg(Extension(f))));
    inputs << ExportReport(*shapes, Format::Pptx, dir.filePath(QStringLiteral("shapes-pptx.pptx")));
    inputs << ExportReport(*shapes, Format::Odt, dir.filePath(QStringLiteral("shapes-odt.odt")));
    inputs << ExportReport(*shapes, Format::Rtf, dir.filePath(QStringLiteral("shapes-rtf.rtf")));

    const QString out = dir.filePath(QStringLiteral("lo"));
    // UserInstallation takes a file URL, not a plain path.
    const QString profile = QUrl::fromLocalFile(dir.filePath(QStringLiteral("profile"))).toString();
    QProcess soffice;
    soffice.start(QStringLiteral("soffice"), QStringList{QStringLiteral("-env:UserInstallation=") + profile,
                                                         QStringLiteral("--headless"), QStringLiteral("--norestore"),
                                                         QStringLiteral("--convert-to"), QStringLiteral("pdf"),
                                                         QStringLiteral("--outdir"), out} + inputs);
    // Ten seconds to start and four minutes for the whole batch. Both calls return false on a
    // timeout, which ends the test instead of hanging it.
    ASSERT_TRUE(soffice.waitForStarted(10000));
    ASSERT_TRUE(soffice.waitForFinished(240000));
    ASSERT_EQ(soffice.exitCode(), 0) << soffice.readAllStandardError().toStdString();
    auto converted = [&](const QString& name) { return out + u'/' + name + QStringLiteral(".pdf"); };
    // The exit code speaks for the run as a whole, so the output of each input is looked up too.
    // completeBaseName() drops only the last suffix: "shapes-odt.odt" leads to
    // "lo/shapes-odt.pdf".
    for (const QString& input : inputs)
        ASSERT_TRUE(QFile::exists(converted(QFileInfo(input).completeBaseName()))) << input.toStdString();

    // The presentation: A4 slides, texts where the PDF export puts them.
    {
        const QString pdf = converted(QStringLiteral("grid-pptx"));
        const PageSize size = PdfPageSize(pdf);
        EXPECT_EQ(size.Pages, 3);
        // A page of 794 x 1123 units at 96 dpi is 794 * 0.75 = 595.5 by 1123 * 0.75 = 842.25
        // points. The tolerance also admits exact A4, about 595.28 x 841.89.
        EXPECT_NEAR(size.Width, 595.5, 0.5);
        EXPECT_NEAR(size.Height, 842.25, 0.5);
        ExpectWordsWhereThePdfPutsThem(gridPdf, pdf, 3, 2.0);
    }
    {
        const QString pdf = converted(QStringLiteral("shapes-pptx"));
        // The cut-out at 150 x 100 and the turned memo as a 60 x 300 rendering.
        const std::vector<ImageEntry> images = Images(pdf);
        EXPECT_TRUE(HasImage(images, 1, 150, 100));
        EXPECT_TRUE(HasImage(images, 1, 60, 300));
        // At 96 dpi a pixel is a report unit: the picture's red starts 25 below the view's
        // top (700) and fills the 150 wide view, with none of the cut-off green.
        const QImage page = Render(pdf, 96, dir.filePath(QStringLiteral("shapes-pptx-96")));
        ASSERT_FALSE(page.isNull());
        // The limits leave room for slight colour changes from conversion and rendering, while
        // white and green still fail.
        auto red = [&](int x, int y) {
            const QColor c = page.pixelColor(x, y);
            return c.red() > 200 && c.green() < 60 && c.blue() < 60;
        };
        // Samples lie a few pixels either side of each edge, to stay clear of smoothing. The red
        // runs from 700 + 25 = 725 to 825, the 100 rows of the cut-out: 722 and 828 must miss it,
        // 727 and 822 must hit it.
        EXPECT_FALSE(red(575, 722));
        EXPECT_TRUE(red(575, 727));
        EXPECT_TRUE(red(575, 822));
        EXPECT_FALSE(red(575, 828));
        // Near the left and right ends of the view, halfway down the red, to show that it fills
        // the width.
        EXPECT_TRUE(red(502, 775));
        EXPECT_TRUE(red(647, 775));
    }
    // The shapes as the PDF export draws them, on the slide and on the text page.
    Render(shapesPdf, 48, dir.filePath(QStringLiteral("shapes-48")));
    // Both pages are rendered at the same 48 dpi as the reference, since the comparison goes pixel
    // by pixel.
    for (const char* name : {"shapes-pptx", "shapes-odt"}) {
        Render(converted(QString::fromLatin1(name)), 48, dir.filePath(QString::fromLatin1(name) + QStringLiteral("-48")));
        // compare writes its metric to the error stream, and its exit code is 1 for images that
        // merely differ, so the text is read and the code is left alone.
        const ToolResult cmp = RunTool(QStringLiteral("compare"),
                                       {QStringLiteral("-metric"), QStringLiteral("RMSE"), dir.filePath(QStringLiteral("shapes-48.png")),
                                        dir.filePath(QString::fromLatin1(name) + QStringLiteral("-48.png")), QStringLiteral("null:")});
        // The value in brackets is scaled to 0..1, whatever the colour depth: "2621.4 (0.04)"
        // yields 0.04, which is under the limit of 0.08.
        static const QRegularExpression normalised(QStringLiteral(R"(\(([\d.]+)\))"));
        const auto m = normalised.match(cmp.Err);
        ASSERT_TRUE(m.hasMatch()) << cmp.Err.toStdString();
        EXPECT_LT(m.captured(1).toDouble(), 0.08) << name << ": " << cmp.Err.toStdString();
        std::cout << name << " RMSE " << m.captured(1).toStdString() << std::endl;
    }
    // The text document: a page per report page, the texts at their places.
    {
        const QString pdf = converted(QStringLiteral("grid-odt"));
        const PageSize size = PdfPageSize(pdf);
        EXPECT_EQ(size.Pages, 3);
        EXPECT_NEAR(size.Width, 595.5, 0.5);
        EXPECT_NEAR(size.Height, 842.25, 0.5);
        ExpectWordsWhereThePdfPutsThem(gridPdf, pdf, 3, 2.0);
        const std::vector<ImageEntry> images = Images(pdf);
        // The picture has to appear on every page, at its full pixel size.
        for (int page = 1; page <= 3; ++page)
            EXPECT_TRUE(HasImage(images, page, 96, 96)) << page;
    }
    // RTF: a page per report page with its texts and pictures; the memo that is not
    // printed is written too.
    {
        const QString pdf = converted(QStringLiteral("grid-rtf"));
        const PageSize size = PdfPageSize(pdf);
        EXPECT_EQ(size.Pages, 3);
        EXPECT_NEAR(size.Width, 595.5, 0.5);
        EXPECT_NEAR(size.Height, 842.25, 0.5);
        const std::vector<ImageEntry> images = Images(pdf);
        for (int page = 1; page <= 3; ++page) {
            EXPECT_TRUE(HasImage(images, page, 96, 96)) << page;   // the picture
            EXPECT_TRUE(HasImage(images, page, 201, 101)) << page; // the shape with its outline
        }
        QStringList words;
        // Builds one list of 18 entries, six per page. Because the search only moves forward, a
        // page out of order fails as well as a missing text.
        for (int page = 1; page <= 3; ++page)
            words << QStringLiteral("Seite %1").arg(page) << QStringLiteral("Unten") << QStringLiteral("Łódź Ελλάδα")
                  << QStringLiteral("Rechts") << QStringLiteral("1234") << QStringLiteral("3,5");
        ExpectInOrder(PlainText(pdf), words);
        ExpectWordsWhereThePdfPutsThem(gridPdf, pdf, 3, 2.0);
        const QString other = converted(QStringLiteral("shapes-rtf"));
        EXPECT_TRUE(HasImage(Images(other), 1, 150, 100));
        EXPECT_TRUE(PlainText(other).contains(QLatin1String("Nur am Schirm")));
    }
    // The spreadsheets: the texts in reading order, page after page.
    for (const char* name : {"grid-xlsx", "grid-ods"}) {
        // Adds the file's name to failures raised inside ExpectInOrder, which knows only the text.
        SCOPED_TRACE(name);
        const QString text = PlainText(converted(QString::fromLatin1(name)));
        QStringList words;
        // No positions are compared here, only the order of the texts.
        for (int page = 1; page <= 3; ++page)
            words << QStringLiteral("Seite %1").arg(page) << QStringLiteral("Unten") << QStringLiteral("Łódź Ελλάδα")
                  << QStringLiteral("Rechts") << QStringLiteral("1234") << QStringLiteral("3,5|3.5");
        ExpectInOrder(text, words);
    }
}
