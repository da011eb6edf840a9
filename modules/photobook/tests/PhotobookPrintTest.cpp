// Printing the photobook on the PDF test printer through the print dialog with its page
// preview: the current page alone, a typed range in its order, and no printer at all.

#include "PhotobookTestSupport.h"

#include "modules/frame/SkinedPrintDlg.h"
#include "platform/print/tests/PrintTestSupport.h"

#include <QLineEdit>
#include <QRadioButton>

using namespace booktest;

namespace {

// Prints a five-page photobook to a PDF file by way of the print dialog, and tells from the "Seite
// n" texts which pages came out and in what order. Each run queues its clicks in a modal player
// first, since PrintPhotobook opens the dialog and waits for it. The printer setup lives as long
// as the test and names the file to read.
class PhotobookPrintTest : public TBookFixture {
protected:
    void SetUp() override
    {
        TBookFixture::SetUp();
        AddTemplate(QStringLiteral("Fuenf.ovt"), QStringLiteral("Fünf"), {{QStringLiteral("Fünf"), PagesXsl(5)}});
    }

    // The "Seite n" texts of the printed pages, page by page.
    QStringList PrintedPages(const QString& File)
    {
        QStringList pages;
        // pdftotext ends each page with a form feed, so the split gives one piece per page and an
        // empty last one, which matches nothing.
        for (const QString& page : RunTool(QStringLiteral("pdftotext"), {File, QStringLiteral("-")}).Out.split(u'\f')) {
            const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Seite \\d+")).match(page);
            if (m.hasMatch())
                pages << m.captured(0);
        }
        return pages;
    }
};

} // namespace

TEST_F(PhotobookPrintTest, CurrentPageAndTypedPages)
{
    printtest::TScopedPrinters printers{true};
    TOpened o = Open();
    ASSERT_EQ(o.Logic->PageCount(), 5);
    // Two steps from the first page lead to page 3, the one "current page" must print.
    o.Logic->GoNext();
    o.Logic->GoNext();
    {
        frametest::TModalPlayer user;
        user.Expect<TDlgSkinedPrint>([](TDlgSkinedPrint& D) {
            EXPECT_EQ(D.windowTitle(), QStringLiteral("Printing Photobook"));
            EXPECT_TRUE(D.rbAll->isEnabled() && D.rbCurrentPage->isEnabled() && D.rbPages->isEnabled());
            EXPECT_TRUE(D.rbSelection->isHidden());
            EXPECT_TRUE(D.rbAll->isChecked());
            // The preview starts at page 1 although the book stands at page 3.
            EXPECT_EQ(D.lblPages->text(), QStringLiteral("Seite 1 von 5"));
            D.rbCurrentPage->click();
            D.btnOK->click();
        });
        PrintPhotobook(*o.Output, nullptr, 0);
    }
    EXPECT_EQ(PrintedPages(printers.File()), QStringList{QStringLiteral("Seite 3")});
    // PrintedPages skips pages without the text, so the page count is checked as well.
    EXPECT_EQ(PdfPages(printers.File()), 1);

    // Without the removal a run that prints nothing would be judged by the file of the run before.
    QFile::remove(printers.File());
    {
        frametest::TModalPlayer user;
        user.Expect<TDlgSkinedPrint>([](TDlgSkinedPrint& D) {
            D.rbPages->click();
            D.ebPages->setText(QStringLiteral("2-3"));
            D.btnOK->click();
        });
        PrintPhotobook(*o.Output, nullptr, 0);
    }
    EXPECT_EQ(PrintedPages(printers.File()), (QStringList{QStringLiteral("Seite 2"), QStringLiteral("Seite 3")}));

    QFile::remove(printers.File());
    {
        frametest::TModalPlayer user;
        // Only OK is clicked: the dialog is back at all pages, and neither the range nor the
        // current page of the earlier runs is kept.
        user.Expect<TDlgSkinedPrint>([](TDlgSkinedPrint& D) { D.btnOK->click(); });
        PrintPhotobook(*o.Output, nullptr, 0);
    }
    EXPECT_EQ(PrintedPages(printers.File()).size(), 5);
    ExpectNoUnexpected();
}

TEST_F(PhotobookPrintTest, WithoutPrinterOnlyTheMessage)
{
    printtest::TScopedPrinters printers{false};
    TOpened o = Open();
    // No modal player here: the one message is the only thing the run should bring up, and the
    // print dialog is not expected.
    albums.Dialogs.ExpectMessage(mrOK);
    PrintPhotobook(*o.Output, nullptr, 0);
    EXPECT_EQ(albums.Dialogs.Asked, QStringList{QStringLiteral("message 1 No printer installed")});
    EXPECT_FALSE(QFileInfo::exists(printers.File()));
    ExpectNoUnexpected();
}
