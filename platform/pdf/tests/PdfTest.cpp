/*
 * Exercises TPDF through its public calls, each test in a temporary folder of its own.
 * Measurements are compared with numbers known from the font, refused calls must raise EPdfError,
 * and finished files are read back with pdftotext and pdfinfo. A document goes through
 * CreateNewPDF, Append, drawing and CloseFile, and the tests also step out of that order to see
 * the refusal.
 */
#include "platform/pdf/Pdf.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace platform::pdf;

namespace {

QString RunTool(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

TEST(Pdf, ArialIsMatchedToATrueTypeFileAndTextWrapsByItsWidths)
{
    const QString file = MatchFontFile(QStringLiteral("Arial"), false, false);
    ASSERT_FALSE(file.isEmpty());
    // The test relies on the system offering Liberation Sans, which has the same character widths
    // as Arial, as the match for it.
    EXPECT_TRUE(QFileInfo(file).fileName().startsWith(QLatin1String("LiberationSans"))) << file.toStdString();

    QTemporaryDir dir;
    TPDF pdf;
    pdf.CreateNewPDF(dir.filePath(QStringLiteral("a.pdf")));
    pdf.SetFont(QStringLiteral("Arial"), 0, 10);
    // Arial's widths for w, o, r and d are 722, 556, 333 and 556 thousandths of the size, which
    // makes 21.67 points at size 10.
    const double word = pdf.TextWidth(QStringLiteral("word"));
    EXPECT_GT(word, 15);
    EXPECT_LT(word, 25);
    // Lines break between words, at explicit breaks, and inside a word wider than the line.
    EXPECT_EQ(pdf.WrapText(word * 2.2, QStringLiteral("word word word")),
              QStringList({QStringLiteral("word word"), QStringLiteral("word")}));
    // Both kinds of line break count once, and the one at the end opens no fourth line.
    EXPECT_EQ(pdf.WrapText(1000, QStringLiteral("a\nb\r\nc\n")).size(), 3);
    EXPECT_EQ(pdf.WrapText(word * 0.6, QStringLiteral("word")).size(), 2);
    // Two words and a space need about 46.1 points and 2.2 word widths are about 47.7, so the
    // third word wraps and the height is two lines.
    EXPECT_DOUBLE_EQ(pdf.GetFTextHeightEx(word * 2.2, taLeft, QStringLiteral("word word word")), 2 * pdf.LineHeight());
    EXPECT_DOUBLE_EQ(pdf.GetFTextHeightEx(100, taRight, QString()), 0);
    // Ascent and descent as fractions of the size: 10 * 1.117 = 11.17 points.
    EXPECT_NEAR(pdf.LineHeight(), 10 * (0.905 + 0.212), 0.2);
}

TEST(Pdf, DrawingWithoutAPageOrWritingABrokenImageRaises)
{
    QTemporaryDir dir;
    TPDF pdf;
    EXPECT_THROW(pdf.Append(), EPdfError);
    pdf.CreateNewPDF(dir.filePath(QStringLiteral("a.pdf")));
    EXPECT_THROW(pdf.MoveTo(1, 1), EPdfError);
    // Ending a page that was never begun answers false, unlike the drawing call above, which
    // raises.
    EXPECT_FALSE(pdf.EndPage());
    ASSERT_TRUE(pdf.Append());
    EXPECT_THROW(pdf.InsertImageFromBuffer(0, 0, 10, 10, QByteArray("nothing")), EPdfError);
    // The length of 12 covers the eleven written bytes and the literal's closing zero. Unlike the
    // data above, this starts like a real JPEG and breaks off later.
    EXPECT_THROW(pdf.InsertImageFromBuffer(0, 0, 10, 10, QByteArray("\xFF\xD8\xFF\xE0 broken", 12)), EPdfError);
    // The document is still usable after a refused call.
    pdf.SetFont(QStringLiteral("Arial"), 0, 12);
    pdf.WriteFTextEx(10, 800, 300, 20, taLeft, QStringLiteral("still here"));
    pdf.CloseFile();
    EXPECT_TRUE(RunTool(QStringLiteral("pdftotext"), {dir.filePath(QStringLiteral("a.pdf")), QStringLiteral("-")})
                    .contains(QLatin1String("still here")));
}

TEST(Pdf, InformationEntriesAreWrittenOnlyWhenSetAndKeepUnicode)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("info.pdf"));
    TPDF pdf;
    pdf.CreateNewPDF(path);
    // Ł and the Greek letters lie outside Latin-1, so the title survives only if it is stored as
    // Unicode.
    pdf.SetDocInfo(DocInfo::Title, QStringLiteral("Łódź Ελλάδα"));
    pdf.SetDocInfo(DocInfo::Author, QString());
    pdf.Append();
    pdf.CloseFile();
    const QString info = RunTool(QStringLiteral("pdfinfo"), {path});
    // The spaces are pdfinfo's own column padding.
    EXPECT_TRUE(info.contains(QStringLiteral("Title:           Łódź Ελλάδα"))) << info.toStdString();
    EXPECT_FALSE(info.contains(QLatin1String("Author:"))) << info.toStdString();
    EXPECT_FALSE(info.contains(QLatin1String("Producer:"))) << info.toStdString();
}

TEST(Pdf, AFileThatCannotBeCreatedFailsWithTheSystemsText)
{
    QTemporaryDir dir;
    // The folder is never created. Creating the document and adding a page must still succeed, as
    // they stand outside the try block; the failure belongs to CloseFile.
    const QString path = dir.filePath(QStringLiteral("missing/a.pdf"));
    TPDF pdf;
    pdf.CreateNewPDF(path);
    pdf.Append();
    try {
        pdf.CloseFile();
        FAIL() << "saved into a missing folder";
    } catch (const EPdfError& e) {
        EXPECT_TRUE(e.Message().contains(QLatin1String("No such file or directory"))) << e.Message().toStdString();
    }
    EXPECT_FALSE(QFile::exists(path));
}
