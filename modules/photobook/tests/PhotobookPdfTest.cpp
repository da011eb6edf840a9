// The photobook's PDF judged by poppler: pages of 270 x 204 mm, the four information
// entries, one JPEG per page at the format's resolution; saved from the dialog's export
// page, and a cancelled run that leaves no file.

#include "PhotobookTestSupport.h"

using namespace booktest;

namespace {

// Saves photobooks as PDF through the output object or the dialog, and reads the file back with
// pdfinfo and pdfimages instead of trusting the writer. SetUp registers one template with a
// ten-page and a two-page design, and each test opens one of them. The answer to the file dialog
// has to be queued before the save starts, because the save asks for its file name while it runs.
class PhotobookPdfTest : public TBookFixture {
protected:
    void SetUp() override
    {
        TBookFixture::SetUp();
        // With "image::{n}" the source becomes n - 1 in the style sheet, so pages 1 to 10 show
        // image::0 to image::9.
        AddTemplate(QStringLiteral("Zehn.ovt"), QStringLiteral("Zehn"),
                    {{QStringLiteral("Zehn"), PagesXsl(10, QStringLiteral("image::{n}"))},
                     {QStringLiteral("Zwei"), PagesXsl(2)}});
    }

    // pdfimages -list: one row per picture, blanks made one.
    static QStringList Images(const QString& File)
    {
        QStringList rows = RunTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), File}).Out.split(u'\n', Qt::SkipEmptyParts);
        // The first two rows are the column heads and the dashed rule; pictures start at the
        // third.
        rows = rows.mid(2);
        for (QString& r : rows)
            r = r.simplified();
        return rows;
    }
};

} // namespace

TEST_F(PhotobookPdfTest, TenPagesOfTheFormatWithTheirInformationAndOneJpegEach)
{
    TOpened o = Open();
    ASSERT_EQ(o.Logic->PageCount(), 10);
    QTemporaryDir out;
    const QString file = out.filePath(QStringLiteral("Buch.pdf"));
    albums.Dialogs.ExpectSaveFile(file);
    SavePhotobook(*o.Output, nullptr, 0);
    ExpectNoUnexpected();
    EXPECT_EQ(albums.Dialogs.Asked, QStringList{QStringLiteral("save Save Photobook as")});
    EXPECT_EQ(albums.Dialogs.LastFileRequest.Filter, QStringLiteral("PDF-Datei|*.pdf"));
    EXPECT_EQ(albums.Dialogs.LastFileRequest.DefaultExt, QStringLiteral(".pdf"));

    // Giving a last page makes pdfinfo print a size line for each page, "Page 1 size: ..." and so
    // on, which the expression below needs.
    const QString info = PdfInfo(file, 10);
    EXPECT_TRUE(info.contains(QLatin1String("Pages: 10\n"))) << qPrintable(info);
    for (const char* entry : {"Title: fotobuch\n", "Author: Fotarium\n", "Creator: Fotarium\n", "Producer: Fotarium\n"})
        EXPECT_TRUE(info.contains(QLatin1String(entry))) << entry << qPrintable(info);
    const QRegularExpression size(QStringLiteral("Page (\\d+) size: ([0-9.]+) x ([0-9.]+) pts"));
    int pages = 0;
    // The loop counts its matches, so a pdfinfo output without size lines fails at the count of 10
    // instead of passing unchecked.
    for (auto it = size.globalMatch(info); it.hasNext(); ++pages) {
        const QRegularExpressionMatch m = it.next();
        // 270 mm / 25.4 * 72 = 765.35 points, and 204 mm gives 578.27.
        EXPECT_NEAR(m.captured(2).toDouble(), 765.35, 0.01) << qPrintable(m.captured(0));
        EXPECT_NEAR(m.captured(3).toDouble(), 578.27, 0.01) << qPrintable(m.captured(0));
    }
    EXPECT_EQ(pages, 10);

    const QStringList images = Images(file);
    ASSERT_EQ(images.size(), 10) << qPrintable(images.join(u'\n'));
    for (int i = 0; i < images.size(); ++i) {
        const QStringList c = images[i].split(u' ');
        // Columns used: 0 page, 2 type, 3 width, 4 height, 8 encoding, 12 and 13 the resolution
        // across and down. The check keeps the indexes below in range.
        ASSERT_GE(c.size(), 14) << qPrintable(images[i]);
        EXPECT_EQ(c[0].toInt(), i + 1);
        EXPECT_EQ(c[2], QStringLiteral("image"));
        // 270 mm at 300 dpi is 3188.98 pixels, rounded 3189; 204 mm is 2409.4, rounded 2409.
        EXPECT_EQ(c[3], QStringLiteral("3189")) << qPrintable(images[i]);
        EXPECT_EQ(c[4], QStringLiteral("2409")) << qPrintable(images[i]);
        EXPECT_EQ(c[8], QStringLiteral("jpeg")) << qPrintable(images[i]);
        EXPECT_EQ(c[12], QStringLiteral("300")) << qPrintable(images[i]);
        EXPECT_EQ(c[13], QStringLiteral("300")) << qPrintable(images[i]);
    }
    EXPECT_TRUE(temp.Left().isEmpty()) << qPrintable(temp.Left().join(u' '));
    // A look at the second page, for people.
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    // Nothing is asserted on this picture. With -singlefile the name gets only ".png", without a
    // page number.
    RunTool(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("30"),
                                         QStringLiteral("-f"), QStringLiteral("2"), QStringLiteral("-l"),
                                         QStringLiteral("2"), QStringLiteral("-singlefile"), file,
                                         dir + QStringLiteral("/photobook-pdf-page2")});
}

TEST_F(PhotobookPdfTest, CancellingOnPageThreeLeavesNoFile)
{
    TOpened o = Open();
    QTemporaryDir out;
    const QString file = out.filePath(QStringLiteral("Abbruch.pdf"));
    QList<int> written;
    // Page counts from 0, so index 2 is the third page. The click comes from inside the running
    // save, when the progress window exists.
    o.Output->OnPageWritten = [&](int Page) {
        written << Page;
        if (Page == 2)
            o.Output->Progress()->Form()->btnCancel->click();
    };
    albums.Dialogs.ExpectSaveFile(file);
    SavePhotobook(*o.Output, nullptr, 0);
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_TRUE(o.Output->Cancelled());
    // No index 3: the cancel takes effect before another page is written.
    EXPECT_EQ(written, (QList<int>{0, 1, 2}));
    // The whole folder is looked at, hidden files too, so a partial file under another name would
    // also be noticed.
    EXPECT_TRUE(Entries(out.path()).isEmpty()) << qPrintable(Entries(out.path()).join(u' '));

    // A file of that name that was there before stays as it was.
    QFile old(file);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("alt");
    old.close();
    // The callback is still installed and clicks cancel again at index 2, so this run must not
    // replace the old content either.
    written.clear();
    albums.Dialogs.ExpectSaveFile(file);
    SavePhotobook(*o.Output, nullptr, 0);
    QFile again(file);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), QByteArray("alt"));
    EXPECT_EQ(Entries(out.path()), QStringList{QStringLiteral("Abbruch.pdf")});
    ExpectNoUnexpected();
}

TEST_F(PhotobookPdfTest, SaveFromTheExportPageOfTheDialog)
{
    TGeneralConfig c;
    // The same path under which SetUp registered the template; mode and name then pick its second
    // design, so two pages instead of ten show that the stored configuration was used.
    c.DesignTemplate = albums.Path(QStringLiteral("templates/Zehn.ovt"));
    c.VariantMode = QStringLiteral("1");
    c.VariantName = QStringLiteral("Zwei");
    composition->SetConfig(PhotobookModuleId, EncodeGeneralConfig(c));
    QTemporaryDir out;
    const QString file = out.filePath(QStringLiteral("Zwei.pdf"));
    albums.Dialogs.ExpectSaveFile(file);
    frametest::TModalPlayer user;
    // Queued before Execute, which does not return until the dialog is closed. The save click runs
    // to its end before the cancel click closes the dialog.
    user.Expect<TDlgGeneralConfig>([](TDlgGeneralConfig& D) {
        EXPECT_TRUE(D.btnSave->isVisible());
        D.btnSave->click();
        D.btnCancel->click();
    });
    host.Execute(module.Get(), album.Get(), composition.Get());
    // PdfPages answers -1 when there is no page count to read, so a missing file fails here too.
    EXPECT_EQ(PdfPages(file), 2);
    EXPECT_TRUE(host.Client->Shown.isEmpty()) << qPrintable(host.Client->Shown.join(u'\n'));
    ExpectNoUnexpected();
}
