// The printer functions over the printer object, and both print dialogs printing to the
// "PDF file" printer, judged by poppler's pdfinfo, pdftotext and pdftoppm.

#include "app/dialogs/IndexPrintDlg.h"
#include "app/dialogs/PrintDlg.h"
#include "app/dialogs/tests/PrintFakes.h"
#include "controls/dialogs/Progress.h"
#include "model/DialogService.h"
#include "platform/print/tests/PrintTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPrinter>
#include <QRegularExpression>
#include <QSet>

using printtest::TPictureCache;
using printtest::TScopedPrinters;

namespace {

// Picture n in a colour of its own.
QRgb ColourOf(int Id) { return qRgb((Id * 67) % 200 + 40, (Id * 131) % 200 + 20, (Id * 29) % 200 + 50); }

// Every test gets an empty picture cache and a scripted dialog service. The service must outlive
// the object that installs it, which holds a bare pointer to it; the order of the members sees to
// that, as the last one is destroyed first.
class PrintDialogsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        cache = ComPtr<TPictureCache>(new TPictureCache);
        service = std::make_unique<TScriptedDialogService>();
        scoped = std::make_unique<TScopedDialogService>(service.get());
    }
    // Makes pictures 1 to Count and puts an image of one colour into the cache for each. Must run
    // before Prepare, which hands the album to the dialog. The colour follows from the id, so a
    // test can tell from a printed pixel which picture lies there.
    void Album(int Count, QSize Size = QSize(300, 200))
    {
        album = printtest::MakePictures(Count);
        for (int id = 1; id <= Count; ++id)
            cache->Put(id, TPictureCache::Solid(Size.width(), Size.height(), ColourOf(id)));
    }
    // Wires a dialog to the cache and the album, then shows it and works off the events so that
    // the preview is drawn. The loader is set before the pictures arrive. Kind 3 for pictures
    // differs from the cache's thumbnail kind 7, so the recorded kinds tell printing from preview.
    void Prepare(TPrintForm& Dialog, TPrintLogic& Logic)
    {
        Logic.Pictures.SetObjectLoader(cache.Get());
        Dialog.SetPictures(album.Get());
        Dialog.SetPictureKind(3);
        Dialog.SetThumbnailKind(cache->ThumbnailKind);
        Dialog.show();
        QApplication::processEvents();
    }

    ComPtr<TPictureCache> cache;
    ComPtr<printtest::TAlbumPictures> album;
    std::unique_ptr<TScriptedDialogService> service;
    std::unique_ptr<TScopedDialogService> scoped;
};

// Compares channel by channel, since a colour may shift a little on its way through the PDF and
// back to pixels. The tolerance keeps neighbours apart: picture 1 is (107, 151, 79) and picture 2
// is (174, 82, 108).
bool Near(QRgb A, QRgb B, int Tolerance = 6)
{
    return std::abs(qRed(A) - qRed(B)) <= Tolerance && std::abs(qGreen(A) - qGreen(B)) <= Tolerance &&
           std::abs(qBlue(A) - qBlue(B)) <= Tolerance;
}

} // namespace

TEST_F(PrintDialogsTest, ThePrinterFunctionsReadTheCurrentPrinter)
{
    TScopedPrinters printers(true, printtest::A4With100PixelMargins());
    printtest::TFakePrintSystem::Queue laser;
    laser.Details = {true, QStringLiteral("HP LaserJet 4"), QStringLiteral("Room 4"), QStringLiteral("Second floor")};
    laser.Status = {3, {QStringLiteral("media-jam-error")}};
    printtest::TFakePrintSystem::Queue stopped = laser;
    stopped.Status = {5, {QStringLiteral("media-empty-error")}}; // paused and out of paper
    // Three names but only two queues: "Ghost" is listed without details. The PDF printer follows
    // the named ones, which gives it index 3.
    printers.System.Names = {QStringLiteral("Laser"), QStringLiteral("Stopped"), QStringLiteral("Ghost")};
    printers.System.Queues = {{QStringLiteral("Laser"), laser}, {QStringLiteral("Stopped"), stopped}};
    // The queues were filled after the printers were set up, so the printer state is reset before
    // the first question.
    printers.Reset();

    EXPECT_TRUE(PrinterInstalled());
    QString status, type, location, comment;
    GetCurrentPrinterInfo(status, type, location, comment);
    EXPECT_EQ(status, QStringLiteral("Paper jam"));
    EXPECT_EQ(type, QStringLiteral("HP LaserJet 4"));
    EXPECT_EQ(location, QStringLiteral("Room 4"));
    EXPECT_EQ(comment, QStringLiteral("Second floor"));

    SelectPrinter(1);
    GetCurrentPrinterInfo(status, type, location, comment);
    // The reason given for this queue is an empty paper tray, yet no status text comes back for
    // state 5; the type is still reported.
    EXPECT_EQ(status, QString());
    EXPECT_EQ(type, QStringLiteral("HP LaserJet 4"));

    // Not listed by the spooler: four empty texts.
    SelectPrinter(2);
    // Filled beforehand, so the test sees that the function empties all four texts and doesn't
    // just leave them alone.
    status = type = location = comment = QStringLiteral("stale");
    GetCurrentPrinterInfo(status, type, location, comment);
    EXPECT_TRUE(status.isEmpty() && type.isEmpty() && location.isEmpty() && comment.isEmpty());

    SelectPrinter(3);
    EXPECT_EQ(ReadPrinterPart().Printers.value(3), QStringLiteral("PDF file"));
    EXPECT_EQ(GetPrinterPixelsPerInchX(), 600);
    EXPECT_EQ(GetPrinterPixelsPerInchY(), 600);
    // A4 at 600 dots per inch: 210 / 25.4 * 600 is about 4960.6 and 297 / 25.4 * 600 about 7015.7.
    // The tolerance covers rounding of the page size.
    EXPECT_NEAR(GetPrinterPhysicalWidth(), 4960, 3);
    EXPECT_NEAR(GetPrinterPhysicalHeight(), 7016, 3);
    EXPECT_EQ(GetPrinterOffsetLeft(), 100);
    EXPECT_EQ(GetPrinterOffsetTop(), 100);
    EXPECT_EQ(GetPrinterOffsetRight(), 100);
    EXPECT_EQ(GetPrinterOffsetBottom(), 100);

    // The settings dialog through the dialog service, on the current printer's device.
    service->ExpectPrinterProperties(true, [](QPrinter* Printer) { Printer->setPageOrientation(QPageLayout::Landscape); });
    EXPECT_TRUE(ShowPrinterProperties(nullptr));
    // The long side is now the width, so the change made in the dialog has reached the current
    // printer.
    EXPECT_NEAR(GetPrinterPhysicalWidth(), 7016, 3);
    service->ExpectPrinterProperties(false);
    EXPECT_FALSE(ShowPrinterProperties(nullptr));
    EXPECT_TRUE(service->Finished());
}

TEST_F(PrintDialogsTest, WithoutAPrinterBothDialogsSayNoPrinterInstalled)
{
    TScopedPrinters printers(false);
    EXPECT_FALSE(PrinterInstalled());
    // Without a printer the settings function throws; false is its answer to a cancelled dialog.
    EXPECT_THROW(ShowPrinterProperties(nullptr), EPrinter);
    // With pictures in the album, the locked buttons below come from the missing printer and not
    // from an empty album.
    Album(3);
    TPrintDlg single;
    Prepare(single, single.Logic);
    TIndexPrintDlg contact;
    Prepare(contact, contact.Logic);
    for (TPrintForm* dialog : std::initializer_list<TPrintForm*>{&single, &contact}) {
        EXPECT_EQ(dialog->lblPages->text(), QStringLiteral("No printer installed"));
        EXPECT_FALSE(dialog->cbPrinter->isEnabled());
        EXPECT_FALSE(dialog->btnPrinterSettings->isEnabled());
        EXPECT_TRUE(dialog->lblStatus->text().isEmpty());
        EXPECT_FALSE(dialog->btnPrint->isEnabled());
        EXPECT_FALSE(dialog->btnNextItem->isEnabled());
        // Queued before the call, because the message is asked for while printing is being
        // started.
        service->ExpectMessage(2);
        // The handler is called directly, as click() does nothing on a disabled button. The dialog
        // closes as accepted although nothing was printed.
        dialog->btnPrintClick();
        EXPECT_EQ(dialog->result(), QDialog::Accepted);
    }
    EXPECT_TRUE(single.Logic.ShowsMessage());
    // Without a printer the page is 210 by 297, the A4 size in millimetres; with one it is counted
    // in printer pixels, such as 4960.
    EXPECT_EQ(single.Logic.PageWidth(), 210);
    EXPECT_EQ(contact.Logic.PageHeight(), 297);
    // One message for each dialog and no other question: filling and showing the dialogs asked
    // nothing.
    EXPECT_EQ(service->Asked, QStringList({QStringLiteral("message 0 No printer installed"),
                                           QStringLiteral("message 0 No printer installed")}));
    // The preview's page picture is the 210 x 297 sheet times the preview scale.
    ASSERT_NE(single.Logic.PagePicture(), nullptr);
    EXPECT_NEAR(single.Logic.PagePicture()->GetWidth(), 210 * single.Logic.Scale(), 1);
}

TEST_F(PrintDialogsTest, TheSinglePictureDialogFollowsItsControls)
{
    TScopedPrinters printers(true, printtest::A4With100PixelMargins());
    Album(30);
    TPrintDlg dialog;
    Prepare(dialog, dialog.Logic);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Print: Single Pictures"));
    EXPECT_EQ(dialog.cbFormat->count(), 15);
    EXPECT_EQ(dialog.cbFormat->currentIndex(), 2);
    // Six inches, 6 * 25.4 mm. A fixed format fills the size fields and locks them.
    EXPECT_DOUBLE_EQ(dialog.spWidth->value(), 152.4);
    EXPECT_FALSE(dialog.spWidth->isEnabled());
    EXPECT_EQ(dialog.cbPrinter->currentText(), QStringLiteral("PDF file"));
    EXPECT_EQ(dialog.lblPages->text(), QStringLiteral("Page 1 of %1").arg(dialog.Logic.PageCount()));

    dialog.cbFormat->setCurrentIndex(0); // "Custom format" keeps the size and opens it
    EXPECT_TRUE(dialog.spWidth->isEnabled());
    EXPECT_DOUBLE_EQ(dialog.spWidth->value(), 152.4);
    dialog.spWidth->setValue(100);
    dialog.spHeight->setValue(60);
    dialog.spImageCount->setValue(2);
    // Turned cells are 60 mm wide and 100 mm high, and seven of them count as one page. Two copies
    // of 30 pictures make 60 cells: eight full pages and a ninth with four.
    EXPECT_EQ(dialog.Logic.Layout.PerPage, 7);
    EXPECT_TRUE(dialog.Logic.Layout.Turned);
    EXPECT_EQ(dialog.Logic.PageCount(), 9);
    EXPECT_EQ(dialog.lblPages->text(), QStringLiteral("Page 1 of 9"));
    EXPECT_FALSE(dialog.btnPrevItem->isEnabled());
    dialog.btnLastItem->click();
    EXPECT_EQ(dialog.lblPages->text(), QStringLiteral("Page 9 of 9"));
    EXPECT_FALSE(dialog.btnNextItem->isEnabled());
    dialog.btnPrevItem->click();
    EXPECT_EQ(dialog.Logic.CurrentPage, 8);
    // The preview draws thumbnails.
    EXPECT_FALSE(cache->Kinds.isEmpty());
    // Prepare gave 3 as the kind for full pictures, so the preview must not have asked for it.
    EXPECT_FALSE(cache->Kinds.contains(3));

    dialog.cbFormat->setCurrentIndex(14); // "Whole page": the printable area, locked
    const TPrintPage page = CurrentPrintPage();
    // The printable area is the page less a margin of 100 pixels on both sides, turned into
    // millimetres: (4960 - 200) / 600 * 25.4 is about 201.5 and (7016 - 200) / 600 * 25.4 about
    // 288.5.
    EXPECT_NEAR(dialog.spWidth->value(), (page.Width - 200) / 600.0 * 25.4, 0.05);
    EXPECT_NEAR(dialog.spHeight->value(), (page.Height - 200) / 600.0 * 25.4, 0.05);
    EXPECT_FALSE(dialog.spHeight->isEnabled());
    // One picture fills a page, and the two copies set earlier still hold: 30 * 2 pages.
    EXPECT_EQ(dialog.Logic.PageCount(), 60);

    dialog.cbFormat->setCurrentIndex(7); // 30 x 40 on A4: out of the printable area
    EXPECT_EQ(dialog.lblPages->text(), QStringLiteral("Pictures out of printable area"));
    EXPECT_FALSE(dialog.btnPrint->isEnabled());
    // The page label alone is not enough: the logic must also report that a message takes the
    // place of the pages, and printing stays locked.
    EXPECT_TRUE(dialog.Logic.ShowsMessage());
}

TEST_F(PrintDialogsTest, SinglePicturesPrintToThePdfPrinterAtTheirCells)
{
    TScopedPrinters printers(true, printtest::A4With100PixelMargins());
    Album(30, QSize(200, 300)); // portrait, as the turned cells
    TPrintDlg dialog;
    Prepare(dialog, dialog.Logic);
    dialog.cbFormat->setCurrentIndex(0);
    dialog.spWidth->setValue(100);
    dialog.spHeight->setValue(60);
    dialog.spImageCount->setValue(2);
    dialog.chkAdjust->setChecked(true);
    ASSERT_EQ(dialog.Logic.PageCount(), 9);
    // Forgets the thumbnails the preview asked for, so the check of the kinds sees the print
    // alone.
    cache->Kinds.clear();
    // Returns only when the job is done, so the PDF file can be read straight after.
    dialog.btnPrintClick();
    EXPECT_TRUE(service->Asked.isEmpty()) << qPrintable(service->Asked.join(u'\n'));
    // Display pictures when printing, each picture once on every page it is on.
    EXPECT_EQ(cache->Kinds, QList<uint16_t>(cache->Kinds.size(), 3));
    // Counted as a set, because an id can come up more than once: with seven cells a page, the
    // copies of picture 4 fall on pages 1 and 2.
    EXPECT_EQ(QSet<int>(cache->Asked.begin(), cache->Asked.end()).size(), 30);

    EXPECT_EQ(printtest::PdfPageCount(printers.File()), 9);
    const QSizeF size = printtest::PdfPageSize(printers.File());
    // PDF sizes are in points, 72 to the inch: 210 / 25.4 * 72 is about 595.3 and 297 / 25.4 * 72
    // about 841.9.
    EXPECT_NEAR(size.width(), 595.3, 0.5);
    EXPECT_NEAR(size.height(), 841.9, 0.5);

    QTemporaryDir dir;
    const QImage page = printtest::PdfPageImage(printers.File(), 1, 50, dir.path());
    ASSERT_FALSE(page.isNull());
    // The page is rendered at 50 dots per inch but laid out at 600, so twelve printer pixels make
    // one image pixel.
    const double k = 50.0 / 600;
    const QList<QRect> cells = SinglePrintCells(dialog.Logic.Layout);
    ASSERT_EQ(cells.size(), 7);
    for (int i = 0; i < 7; ++i) {
        // Cells are measured from the corner of the printable area, so the margin of 100 is added
        // first. A cell of 1417 by 2362 at that corner has its centre at (808.5, 1281) on the
        // sheet, which is pixel (67, 107) of the image.
        const QPointF centre = (QPointF(100, 100) + QRectF(cells[i]).center()) * k;
        // The seven cells hold pictures 1, 1, 2, 2, 3, 3 and 4; integer division pairs them up.
        const QRgb expected = ColourOf(i / 2 + 1); // two copies each
        EXPECT_TRUE(Near(page.pixel(centre.toPoint()), expected))
            << i << ": " << qPrintable(QColor(page.pixel(centre.toPoint())).name()) << " not "
            << qPrintable(QColor(expected).name());
    }
    // White in the gaps between the cells and in the margin.
    const QPoint gaps[] = {QPointF((100 + 1417 + 59) * k, (100 + 1000) * k).toPoint(),
                           QPointF((100 + 700) * k, (100 + 2362 + 59) * k).toPoint(), QPoint(2, 2)};
    // 1417 and 2362 pixels are 60 and 100 mm, and 59 more lands in the middle of a gap of about 5
    // mm. The point (2, 2) lies in the margin, which is some eight image pixels wide. White must
    // match exactly, without a tolerance.
    for (const QPoint& p : gaps)
        EXPECT_EQ(QColor(page.pixel(p)), QColor(Qt::white)) << p.x() << "," << p.y();
}

TEST_F(PrintDialogsTest, AContactPrintToThePdfPrinterHoldsItsTexts)
{
    TScopedPrinters printers(true, printtest::A4With100PixelMargins());
    Album(30);
    (*album->Items)[1]->Title = QStringLiteral("A title far too long for the width of its picture");
    TIndexPrintDlg dialog;
    // A fixed font keeps the text widths steady, on which the cutting of the long title depends.
    // It is set before Prepare, so the first preview already uses it.
    dialog.Logic.FontFamily = QStringLiteral("DejaVu Sans");
    Prepare(dialog, dialog.Logic);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Contact Print"));
    // The contact print starts with one picture to a page, hence as many pages as pictures.
    EXPECT_EQ(dialog.lblPages->text(), QStringLiteral("Page 1 of 30"));
    dialog.spImageCount->setValue(4);
    dialog.chkTitle->setChecked(true);
    dialog.chkFilename->setChecked(true);
    dialog.chkDate->setChecked(true);
    // Four pictures in a line and three lines make twelve a page; 30 pictures fill two pages and
    // put six on the third.
    ASSERT_EQ(dialog.Logic.Layout.PerPage, 12);
    ASSERT_EQ(dialog.lblPages->text(), QStringLiteral("Page 1 of 3"));
    dialog.btnPrintClick();
    EXPECT_TRUE(service->Asked.isEmpty()) << qPrintable(service->Asked.join(u'\n'));

    EXPECT_EQ(printtest::PdfPageCount(printers.File()), 3);
    const QString first = printtest::PdfText(printers.File(), 1);
    // Texts from the first and last picture of the page, the heading and the page number. The date
    // belongs to picture 12, since the day is the number modulo 28 plus 1.
    for (const char* text : {"Contact print", "Picture 1", "IMG_1.JPG", "Picture 12", "IMG_12.JPG", "2024-05-13",
                             "Page 1 of 3"})
        EXPECT_TRUE(first.contains(QLatin1String(text))) << text << "\n" << qPrintable(first);
    EXPECT_FALSE(first.contains(QLatin1String("Picture 13")));
    // Cut with an ellipsis at the picture's width on the printer too.
    EXPECT_TRUE(first.contains(QStringLiteral("A title far") )) << qPrintable(first);
    // The end of the long title must be gone, and the single character U+2026 must be there in its
    // place.
    EXPECT_FALSE(first.contains(QLatin1String("its picture")));
    EXPECT_TRUE(first.contains(QChar(0x2026)));
    EXPECT_TRUE(printtest::PdfText(printers.File(), 3).contains(QLatin1String("Page 3 of 3")));

    // The pictures sit in their cells: the first cell's centre has picture 1's colour.
    QTemporaryDir dir;
    const QImage page = printtest::PdfPageImage(printers.File(), 1, 50, dir.path());
    const TContactLayout& l = dialog.Logic.Layout;
    // The first cell starts below the heading, inside the margin of 100 printer pixels; half a
    // cell further right and down is its centre, scaled from 600 to 50 dots per inch.
    const QPointF centre = QPointF(100 + l.CellSize / 2, 100 + l.HeadingHeight + l.CellSize / 2) * (50.0 / 600);
    EXPECT_TRUE(Near(page.pixel(centre.toPoint()), ColourOf(1))) << qPrintable(QColor(page.pixel(centre.toPoint())).name());
}

TEST_F(PrintDialogsTest, ACancelDuringPageTwoEndsTheJobWithTwoPages)
{
    TScopedPrinters printers(true, printtest::A4With100PixelMargins());
    Album(30);
    TIndexPrintDlg dialog;
    dialog.Logic.FontFamily = QStringLiteral("DejaVu Sans");
    Prepare(dialog, dialog.Logic);
    dialog.spImageCount->setValue(4);
    dialog.chkTitle->setChecked(true);
    dialog.chkFilename->setChecked(true);
    dialog.chkDate->setChecked(true);
    ASSERT_EQ(dialog.Logic.PageCount(), 3);
    // The user cancels while the fourth picture of page 2 is drawn.
    QString caption;
    int bars = 0, pageBar = 0;
    // The hook runs on each request to the cache, and the preview makes requests too, so it acts
    // only while a job is running. Page 2 holds pictures 13 to 24, which makes 16 its fourth. The
    // values are copied out here because the running job is gone once the click returns.
    cache->OnGet = [&](int Id) {
        if (Id == 16 && TPrintJob::Running()) {
            TProgress* progress = TPrintJob::Running()->Progress();
            caption = progress->Form()->windowTitle();
            bars = progress->BarCount();
            // The second bar counts pages, so its maximum is the page count of the job.
            pageBar = progress->GetMax(1);
            progress->Form()->Cancelled = true;
        }
    };
    dialog.btnPrintClick();
    EXPECT_EQ(TPrintJob::Running(), nullptr);
    // A cancelled print closes the dialog just as a finished one does.
    EXPECT_EQ(dialog.result(), QDialog::Accepted);

    EXPECT_EQ(caption, QStringLiteral("Print single pictures"));
    EXPECT_EQ(bars, 2);
    EXPECT_EQ(pageBar, 3);
    // The page that was begun stays in the file; the third is never started.
    EXPECT_EQ(printtest::PdfPageCount(printers.File()), 2);
    EXPECT_TRUE(printtest::RunTool(QStringLiteral("pdfinfo"), {printers.File()}).contains(QRegularExpression(QStringLiteral("Title: +Print\n"))));
    const QString second = printtest::PdfText(printers.File(), 2);
    EXPECT_TRUE(second.contains(QLatin1String("Picture 13"))) << qPrintable(second);
    // The picture being fetched when the flag was set still gets its title; the loop stops before
    // the next one.
    EXPECT_TRUE(second.contains(QLatin1String("Picture 16")));
    EXPECT_FALSE(second.contains(QLatin1String("Picture 17")));
    // The page number is missing on the broken-off page, while page 1 has it.
    EXPECT_FALSE(second.contains(QLatin1String("Page 2 of 3")));
    EXPECT_TRUE(printtest::PdfText(printers.File(), 1).contains(QLatin1String("Page 1 of 3")));
}

TEST_F(PrintDialogsTest, TheSettingsButtonRefreshesTheLayout)
{
    TScopedPrinters printers(true, printtest::A4With100PixelMargins());
    Album(5);
    // Used for a refused and for a confirmed dialog, so that the answer is the only difference
    // between the two.
    const auto landscape = [](QPrinter* Printer) { Printer->setPageOrientation(QPageLayout::Landscape); };

    // The single pictures follow only confirmed settings.
    TPrintDlg single;
    Prepare(single, single.Logic);
    service->ExpectPrinterProperties(false, landscape);
    single.btnPrinterSettings->click();
    // The dialog still counts with the upright page, because the answer was a refusal.
    EXPECT_NEAR(single.Logic.PageWidth(), 4960, 3);
    service->ExpectPrinterProperties(true, landscape);
    single.btnPrinterSettings->click();
    EXPECT_NEAR(single.Logic.PageWidth(), 7016, 3);

    // The contact print takes the printer as it is, whatever the user chose: one picture
    // per line on a landscape page is higher than the page.
    TIndexPrintDlg contact;
    // Both dialogs share the current printer, so this one opens on the landscape page the first
    // has left behind.
    Prepare(contact, contact.Logic);
    EXPECT_NEAR(contact.Logic.PageWidth(), 7016, 3);
    EXPECT_EQ(contact.lblPages->text(), QStringLiteral("Pictures out of printable area"));
    service->ExpectPrinterProperties(false, [](QPrinter* Printer) { Printer->setPageOrientation(QPageLayout::Portrait); });
    // The dialog is refused, yet the upright page it set is taken over: one picture fits a page
    // again, and five pictures make five pages.
    contact.btnPrinterSettings->click();
    EXPECT_EQ(contact.lblPages->text(), QStringLiteral("Page 1 of 5"));
    EXPECT_TRUE(service->Finished());
    // Finished covers answers that were not used, this one questions that nobody had scripted.
    EXPECT_TRUE(service->Unexpected.isEmpty());
}
