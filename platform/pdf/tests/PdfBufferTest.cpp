// A document kept in memory, judged by poppler: page sizes, information entries and JPEG
// bytes kept as they are.

#include "platform/pdf/Pdf.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace platform::pdf;

namespace {

// Runs a poppler tool and returns its standard output. A tool that cannot start or runs past 20
// seconds yields a marker text instead, which then shows up in the message of the failing
// expectation.
QString Tool(const QString& Program, const QStringList& Args)
{
    QProcess p;
    p.start(Program, Args);
    if (!p.waitForFinished(20000))
        return QStringLiteral("<%1 did not finish>").arg(Program);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Encodes a picture of one colour at quality 75. QBuffer writes straight into the byte array, so
// the result is a complete JPEG file whose size and bytes the tests can compare later.
QByteArray Jpeg(int W, int H, QRgb Colour)
{
    QImage image(W, H, QImage::Format_RGB32);
    image.fill(Colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 75);
    return bytes;
}

void AppendPage(TPDF& Doc, double Width, double Height)
{
    // A failed assertion here leaves only this helper; the calling test runs on. The page has to
    // exist before its width and height are set.
    ASSERT_TRUE(Doc.Append());
    Doc.SetPageWidth(Width);
    Doc.SetPageHeight(Height);
}

// Top-left placement as a page layout gives it.
void InsertJpeg(TPDF& Doc, const QByteArray& Jpeg, double X, double Y, double Width, double Height)
{
    // TPDF takes the lower edge. The full-page picture gives 578.27 - 0 - 578.27 = 0, and the
    // small one on the third page gives 100 - 10 - 25 = 65.
    Doc.InsertImageFromBuffer(X, Doc.PageHeight() - Y - Height, Width, Height, Jpeg);
}

} // namespace

// Builds three pages, of which only the first and third carry a picture, then checks the result
// from outside: pdfinfo for entries and sizes, pdfimages for the pictures.
TEST(PdfBuffer, PagesInfoAndPassedThroughJpegs)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("t.pdf"));
    TPDF doc;
    doc.CreateNewPDF(file);
    doc.SetDocInfo(DocInfo::Author, QStringLiteral("Fotarium"));
    doc.SetDocInfo(DocInfo::Creator, QStringLiteral("Fotarium"));
    doc.SetDocInfo(DocInfo::Producer, QStringLiteral("Fotarium"));
    doc.SetDocInfo(DocInfo::Title, QStringLiteral("fotobuch"));
    const QByteArray jpeg = Jpeg(270, 204, qRgb(200, 30, 30));
    AppendPage(doc, 765.35, 578.27);
    EXPECT_NEAR(doc.PageWidth(), 765.35, 0.01);
    InsertJpeg(doc, jpeg, 0, 0, 765.35, 578.27);
    AppendPage(doc, 765.35, 578.27); // stays empty
    AppendPage(doc, 200, 100);
    InsertJpeg(doc, Jpeg(20, 10, qRgb(0, 0, 255)), 10, 10, 50, 25);
    EXPECT_EQ(doc.PageCount(), 3);

    const QByteArray bytes = doc.CloseToBuffer();
    EXPECT_FALSE(QFile::exists(file)); // the buffer form writes no file
    // The tools read from disk, so the test itself writes the buffer to the path, after the check
    // that nothing was there.
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    out.close();

    // The page range makes pdfinfo print a size for each page. It pads its columns with spaces, so
    // runs of them are reduced to one before the texts are compared.
    const QString info = Tool(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                                          QStringLiteral("3"), file})
                             .replace(QRegularExpression(QStringLiteral(" +")), QStringLiteral(" "));
    EXPECT_TRUE(info.contains(QLatin1String("Title: fotobuch"))) << qPrintable(info);
    EXPECT_TRUE(info.contains(QLatin1String("Author: Fotarium"))) << qPrintable(info);
    EXPECT_TRUE(info.contains(QLatin1String("Creator: Fotarium"))) << qPrintable(info);
    EXPECT_TRUE(info.contains(QLatin1String("Producer: Fotarium"))) << qPrintable(info);
    EXPECT_TRUE(info.contains(QLatin1String("Pages: 3"))) << qPrintable(info);
    EXPECT_TRUE(info.contains(QLatin1String("Page 1 size: 765.35 x 578.27 pts"))) << qPrintable(info);
    EXPECT_TRUE(info.contains(QLatin1String("Page 3 size: 200 x 100 pts"))) << qPrintable(info);

    const QString images = Tool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), file});
    // The first two lines are the column headings and the dashes below them; what remains is one
    // row per picture.
    const QStringList rows = images.split(u'\n', Qt::SkipEmptyParts).mid(2);
    ASSERT_EQ(rows.size(), 2) << qPrintable(images);
    // The fields are page, picture number, type, width, height, colour space, components, bits per
    // component and encoding. The next row starts with page 3, so the empty page 2 has no picture.
    EXPECT_TRUE(rows[0].simplified().startsWith(QLatin1String("1 0 image 270 204 rgb 3 8 jpeg"))) << qPrintable(rows[0]);
    EXPECT_TRUE(rows[1].simplified().startsWith(QLatin1String("3 1 image 20 10 rgb 3 8 jpeg"))) << qPrintable(rows[1]);

    // The bytes in the file are those given.
    const QString prefix = dir.filePath(QStringLiteral("img"));
    // With -j, pdfimages writes JPEG data out as it is stored. Limited to page 1, it finds one
    // picture and numbers it 000.
    Tool(QStringLiteral("pdfimages"), {QStringLiteral("-j"), QStringLiteral("-f"), QStringLiteral("1"),
                                       QStringLiteral("-l"), QStringLiteral("1"), file, prefix});
    QFile extracted(prefix + QStringLiteral("-000.jpg"));
    ASSERT_TRUE(extracted.open(QIODevice::ReadOnly));
    EXPECT_EQ(extracted.readAll(), jpeg);
}

// Walks through the states in order: no document, no page, then a page with bad data. After each
// refusal the same object is used further, and the last steps prove that it still produces a
// complete file.
TEST(PdfBuffer, BadInputRaisesAndTheDocumentStaysUsable)
{
    TPDF doc;
    EXPECT_THROW(doc.CloseToBuffer(), EPdfError); // no document
    doc.CreateNewPDF(QStringLiteral("unused.pdf"));
    EXPECT_THROW(doc.InsertImageFromBuffer(0, 0, 1, 1, Jpeg(4, 4, 0)), EPdfError); // no page yet
    AppendPage(doc, 100, 100);
    // The data begins with the JPEG start marker FF D8, so a look at the first two bytes alone
    // would accept it.
    EXPECT_THROW(doc.InsertImageFromBuffer(0, 0, 1, 1, QByteArray("\xFF\xD8 not a jpeg at all")), EPdfError);
    doc.InsertImageFromBuffer(0, 0, 10, 10, Jpeg(4, 4, 0));
    const QByteArray bytes = doc.CloseToBuffer();
    EXPECT_TRUE(bytes.startsWith("%PDF-"));
    // Trimmed because a line break may follow the end marker.
    EXPECT_TRUE(bytes.trimmed().endsWith("%%EOF"));
    EXPECT_FALSE(QFile::exists(QStringLiteral("unused.pdf")));
}
