// The print dialog of the presentation modules, offscreen on the "PDF file" test printer in
// A4 portrait and landscape: the range options, Cancel and OK, the navigation, typing a
// page list, the printer's settings, the preview geometry on the recording canvas, the
// caller's text without a printer, and a screenshot for people to look at.

#include "common/graphics/KorGraphics.h"
#include "model/DialogService.h"
#include "modules/frame/SkinedPrintDlg.h"
#include "modules/frame/tests/kit/KitHost.h"
#include "modules/frame/tests/kit/KitModal.h"
#include "platform/imaging/RecordingGraphics.h"
#include "platform/print/tests/PrintTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QLineEdit>
#include <QPainter>
#include <QPrinter>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>

using frametest::TModalPlayer;

namespace {

platform::print::PdfPrinterSetup A4(QPageLayout::Orientation Orientation)
{
    platform::print::PdfPrinterSetup setup;
    setup.PageSize = QPageSize(QPageSize::A4);
    setup.Orientation = Orientation;
    // At 300 pixels to the inch, the margins below of 75, 50, 125 and 150 pixels are 18, 12, 30
    // and 36 points.
    setup.Resolution = 300;
    // Unequal margins, so that each offset shows where it belongs; whole points (25 pixels
    // are 6 points), which the page layout keeps.
    setup.Margins = QMarginsF(75, 50, 125, 150);
    return setup;
}

// The pages of a small photobook: each a picture of its own colour.
class TPages {
public:
    // The pages are painted once, up front, and kept; the renderer later just hands out pointers
    // to them.
    explicit TPages(int Count, int Width = 1000, int Height = 1400)
    {
        for (int i = 0; i < Count; ++i) {
            QImage page(Width, Height, QImage::Format_RGB32);
            page.fill(qRgb(250, 248, 240));
            QPainter p(&page);
            // The hue moves on by 70 degrees a page and wraps at 360: page 1 has 0, page 2 has 70,
            // page 7 has 420 - 360 = 60. The twelve pages of the screenshot therefore differ in
            // colour.
            p.fillRect(QRect(Width / 10, Height / 10, Width * 8 / 10, Height / 2), QColor::fromHsv((i * 70) % 360, 120, 200));
            p.setPen(QPen(QColor(60, 60, 60), Width / 200.0));
            // Six lines stand in for text. On a page 1400 high they run from 910 in steps of 56
            // down to 1190, below the coloured block that ends at 840 and above the page number
            // that starts at 1260.
            for (int line = 0; line < 6; ++line)
                p.drawLine(Width / 10, Height * 13 / 20 + line * Height / 25, Width * 9 / 10, Height * 13 / 20 + line * Height / 25);
            QFont font(QStringLiteral("DejaVu Sans"));
            font.setPixelSize(Height / 20);
            p.setFont(font);
            p.drawText(QRect(0, Height * 9 / 10, Width, Height / 10), Qt::AlignCenter, QStringLiteral("Seite %1").arg(i + 1));
            // Painting is ended before the image is turned into a graphic, so that the picture is
            // complete and no painter is active on it.
            p.end();
            pictures_.push_back(TKorGraphic::CreateFromHBITMAP(page));
        }
    }
    // The function keeps a pointer to this object, so the TPages must outlive the dialog or logic
    // that calls it. The pictures stay owned by this class; the caller gets a plain pointer it
    // must not delete.
    TPageRenderEvent Renderer()
    {
        return [this](int Page, TKorGraphic*& Picture) {
            // The request is noted before the range is checked, so a page outside the book would
            // be recorded too.
            Asked << Page;
            // Pages count from 1 and the vector from 0. Of five pages, page 1 gives the element 0,
            // and page 0 or 6 gives null.
            Picture = Page >= 1 && Page <= int(pictures_.size()) ? pictures_[size_t(Page - 1)].get() : nullptr;
        };
    }
    QList<int> Asked;

private:
    std::vector<std::unique_ptr<TKorGraphic>> pictures_;
};

// "op x,y,w,h ..." lines of the recording canvas as rectangles.
QList<QRect> Boxes(const QStringList& Calls, const QString& Op)
{
    QList<QRect> boxes;
    // The operation has to open the line and be followed by four whole numbers, which may be
    // negative. A line starting "rect 8,33,249,263" gives the rectangle at 8,33 with size 249 x
    // 263.
    static const QRegularExpression box(QStringLiteral("^(\\w+) (-?\\d+),(-?\\d+),(-?\\d+),(-?\\d+)"));
    for (const QString& call : Calls) {
        const QRegularExpressionMatch m = box.match(call);
        // The captured word is compared as a whole, so an operation whose name merely begins with
        // Op is not taken.
        if (m.hasMatch() && m.captured(1) == Op)
            boxes << QRect(m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt(), m.captured(5).toInt());
    }
    return boxes;
}

// The starting values differ from what the tests enter: 7 copies, collating on and an old page
// text. This shows whether the dialog left a value alone, replaced it or cleared it.
struct TChoices {
    int RangeKind = prkAll;
    QString PageText = QStringLiteral("alt");
    int Copies = 7;
    bool Collate = true;
    bool SettingsChanged = false;
};

// The dialog as a module opens it, with the host's button images and message icons.
bool RunDialog(TChoices& C, int Options, int Pages, const TPageRenderEvent& Renderer, bool Preview = true,
               const QString& NoPrinter = QString::fromLatin1(SNoPrinterInstalled))
{
    // The host owns the image lists given to the dialog, so it has to live until
    // ExecutePrintDialog has returned.
    frametest::TKitHost host;
    TspSkinData skin;
    // The answers come back in the members of C, which the callers inspect after the return value.
    return ExecutePrintDialog(nullptr, &skin, host.List(0), host.List(2), QStringLiteral("Fotobuch drucken"), Options,
                              C.RangeKind, C.PageText, C.Copies, C.Collate, C.SettingsChanged, Pages, Preview, Renderer,
                              NoPrinter);
}

// Each TEST_P of this fixture runs twice, once for each orientation listed in the instantiation
// below.
class PrintDialogTest : public ::testing::TestWithParam<QPageLayout::Orientation> {
protected:
    // The order of the members matters: the printer is there before a test body starts, and on the
    // way out the service is uninstalled before it is destroyed.
    printtest::TScopedPrinters printers{true, A4(GetParam())};
    TScriptedDialogService dialogs;
    TScopedDialogService installed{&dialogs};
};

} // namespace

TEST_P(PrintDialogTest, RangeOptionsNineAndCancelLeavesTheChoices)
{
    TPages pages(1);
    TModalPlayer user;
    user.Expect<TDlgSkinedPrint>([](TDlgSkinedPrint& D) {
        EXPECT_TRUE(D.rbAll->isEnabled());
        EXPECT_TRUE(D.rbPages->isEnabled());
        // Two options left out are treated differently: the current page stays visible but
        // disabled, while the selection disappears altogether.
        EXPECT_FALSE(D.rbCurrentPage->isEnabled());
        EXPECT_TRUE(D.rbSelection->isHidden());
        EXPECT_FALSE(D.rbCurrentPage->isHidden());
        EXPECT_TRUE(D.rbAll->isChecked());
        EXPECT_TRUE(D.chkCollate->isChecked());
        EXPECT_EQ(D.rbAll->text(), QStringLiteral("Alles"));
        EXPECT_EQ(D.rbCurrentPage->text(), QStringLiteral("Aktuelle Seite"));
        EXPECT_EQ(D.rbSelection->text(), QStringLiteral("Markierung"));
        EXPECT_EQ(D.rbPages->text(), QStringLiteral("Seiten:"));
        EXPECT_EQ(D.seCopies->minimum(), 1);
        EXPECT_EQ(D.seCopies->maximum(), 65536);
        EXPECT_EQ(D.cbPrinter->currentText(), platform::print::PdfPrinterName());
        // One page: the four navigation buttons are off.
        EXPECT_FALSE(D.btnFirstPage->isEnabled());
        EXPECT_FALSE(D.btnPrevPage->isEnabled());
        EXPECT_FALSE(D.btnNextPage->isEnabled());
        EXPECT_FALSE(D.btnLastPage->isEnabled());
        EXPECT_EQ(D.lblPages->text(), QStringLiteral("Seite 1 von 1"));
        // Copies, collating and page list are all changed before Cancel, so that the checks after
        // the dialog can tell whether one of the changes leaked out.
        D.seCopies->setValue(3);
        D.chkCollate->setChecked(false);
        QTest::keyClicks(D.ebPages, QStringLiteral("1; 3"));
        D.btnCancel->click();
    });
    TChoices c;
    EXPECT_FALSE(RunDialog(c, proAll | proPages, 1, pages.Renderer()));
    EXPECT_EQ(user.Played(), 1);
    // It is still the caller's 7 and not the 3 set in the dialog.
    EXPECT_EQ(c.Copies, 7);
    EXPECT_TRUE(c.Collate);
    EXPECT_EQ(c.RangeKind, prkAll);
    EXPECT_TRUE(c.PageText.isEmpty()); // cleared at once
    EXPECT_TRUE(dialogs.Asked.isEmpty());
}

TEST_P(PrintDialogTest, TypingAPageListChoosesPagesAndOkAnswersIt)
{
    TPages pages(5);
    TModalPlayer user;
    user.Expect<TDlgSkinedPrint>([](TDlgSkinedPrint& D) {
        EXPECT_TRUE(D.rbAll->isChecked());
        // Typing alone must switch the choice from rbAll to rbPages; the radio button is not
        // clicked. The list also runs past the book, to page 12 of 5.
        QTest::keyClicks(D.ebPages, QStringLiteral("1; 3; 5-12"));
        EXPECT_TRUE(D.rbPages->isChecked());
        D.seCopies->setValue(4);
        D.chkCollate->setChecked(false);
        D.btnOK->click();
    });
    TChoices c;
    EXPECT_TRUE(RunDialog(c, proAll | proPages, 5, pages.Renderer()));
    EXPECT_EQ(c.RangeKind, prkPages);
    // The text comes back as typed: 5-12 is not cut to the five pages there are.
    EXPECT_EQ(c.PageText, QStringLiteral("1; 3; 5-12"));
    EXPECT_EQ(c.Copies, 4);
    EXPECT_FALSE(c.Collate);
    // The printer's settings button was not clicked, so no change is reported.
    EXPECT_FALSE(c.SettingsChanged);
    // The preview drew the first page.
    EXPECT_TRUE(pages.Asked.contains(1));
}

TEST_P(PrintDialogTest, NavigationAndAllRangeOptions)
{
    TPages pages(3);
    TModalPlayer user;
    QStringList labels;
    user.Expect<TDlgSkinedPrint>([&](TDlgSkinedPrint& D) {
        EXPECT_FALSE(D.rbSelection->isHidden());
        EXPECT_TRUE(D.rbSelection->isEnabled());
        // The choice comes from the caller's RangeKind, which is set to prkCurrentPage before the
        // dialog opens.
        EXPECT_TRUE(D.rbCurrentPage->isChecked());
        EXPECT_FALSE(D.btnFirstPage->isEnabled());
        EXPECT_FALSE(D.btnPrevPage->isEnabled());
        EXPECT_TRUE(D.btnNextPage->isEnabled());
        EXPECT_TRUE(D.btnLastPage->isEnabled());
        labels << D.lblPages->text();
        D.btnNextPage->click();
        labels << D.lblPages->text();
        // Page 2 of 3 has neighbours on both sides, so the buttons for both directions are on.
        EXPECT_TRUE(D.btnFirstPage->isEnabled() && D.btnPrevPage->isEnabled() && D.btnNextPage->isEnabled());
        D.btnLastPage->click();
        labels << D.lblPages->text();
        EXPECT_FALSE(D.btnNextPage->isEnabled());
        EXPECT_FALSE(D.btnLastPage->isEnabled());
        // From page 3 this goes to 2 and then to 1. The label is taken after the second click
        // only, which is why four labels are expected and not five.
        D.btnPrevPage->click();
        D.btnFirstPage->click();
        labels << D.lblPages->text();
        D.rbSelection->click();
        D.btnOK->click();
    });
    TChoices c;
    c.RangeKind = prkCurrentPage;
    EXPECT_TRUE(RunDialog(c, proAll | proCurrentPage | proSelection | proPages, 3, pages.Renderer()));
    EXPECT_EQ(labels, (QStringList{"Seite 1 von 3", "Seite 2 von 3", "Seite 3 von 3", "Seite 1 von 3"}));
    EXPECT_EQ(c.RangeKind, prkSelection);
    EXPECT_TRUE(c.PageText.isEmpty());
}

TEST_P(PrintDialogTest, TheSettingsButtonOpensThePageSetupAndIsAnswered)
{
    TPages pages(2);
    // The page setup is scripted to answer true, and the function given with it is run on the
    // printer. SettingsChanged has to be set afterwards.
    dialogs.ExpectPrinterProperties(true, [](QPrinter* Printer) { Printer->setCopyCount(1); });
    TModalPlayer user;
    user.Expect<TDlgSkinedPrint>([](TDlgSkinedPrint& D) {
        D.btnPrinterSettings->click();
        D.btnOK->click();
    });
    TChoices c;
    EXPECT_TRUE(RunDialog(c, proAll | proPages, 2, pages.Renderer()));
    EXPECT_EQ(dialogs.Asked, QStringList{"printer"});
    EXPECT_TRUE(c.SettingsChanged);
}

TEST_P(PrintDialogTest, ThePreviewCentresTheSheetAndMovesThePrintableAreaInByTheOffsets)
{
    TPages pages(2, 1000, 1400);
    TPrintDialogLogic logic(proAll, prkAll, false, 2, true, pages.Renderer());
    frametest::TKitHost host;
    // The dialog is built but not run; it supplies the preview area, and logic paints straight
    // onto the recording canvas below.
    TDlgSkinedPrint dialog(nullptr, nullptr, host.List(0), QStringLiteral("Druck"), logic);
    const QRectF area = dialog.PreviewArea();
    // The group is taller than wide, so a portrait sheet is bounded by the height and a
    // landscape one by the width.
    ASSERT_GT(area.height(), area.width());
    const TPrintPage page = CurrentPrintPage();
    ASSERT_TRUE(page.Installed);
    const bool landscape = GetParam() == QPageLayout::Landscape;
    // The page has to be turned along with the parameter, or both runs would measure the same
    // case.
    EXPECT_EQ(page.Width > page.Height, landscape);
    // The offsets are the margins from A4() in printer pixels, and they are the same numbers in
    // both orientations.
    EXPECT_EQ(page.OffsetLeft, 75);
    EXPECT_EQ(page.OffsetTop, 50);
    EXPECT_EQ(page.OffsetRight, 125);
    EXPECT_EQ(page.OffsetBottom, 150);

    platform::imaging::RecordingDevice device(dialog.width(), dialog.height());
    {
        QPainter painter(&device);
        // The canvas wraps the painter and is declared after it, so it goes first at the end of
        // the block. Both are gone before the recorded calls are read.
        const std::unique_ptr<TKorCanvas> canvas = TKorCanvas::CreateFromDC(&painter);
        logic.Paint(*canvas, area, page);
    }
    // Two rectangles are expected, the white sheet and its outline. The first recorded call must
    // carry the white brush and the last the grey pen, which puts the outline on top of the page
    // picture.
    const QList<QRect> rects = Boxes(device.Calls(), QStringLiteral("rect"));
    ASSERT_EQ(rects.size(), 2) << qPrintable(device.Calls().join(u'\n'));
    EXPECT_TRUE(device.Calls()[0].contains(QStringLiteral("brush #FFFFFFFF"))) << qPrintable(device.Calls()[0]);
    EXPECT_TRUE(device.Calls().last().contains(QStringLiteral("pen #FFBEBEBE/1"))) << qPrintable(device.Calls().last());
    const QRect paper = rects[0];
    EXPECT_EQ(rects[1], paper); // the outline round the sheet
    const QRect a = area.toRect();
    // The sheet fills the area in one direction and is centred in the other. The free strips on
    // both sides may differ by one pixel, since an odd remainder cannot be halved.
    if (landscape) {
        EXPECT_EQ(paper.left(), a.left());
        EXPECT_EQ(paper.width(), a.width());
        EXPECT_GT(paper.top(), a.top() + 20);
        EXPECT_LE(std::abs((paper.top() - a.top()) - (a.bottom() - paper.bottom())), 1);
    } else {
        EXPECT_EQ(paper.top(), a.top());
        EXPECT_EQ(paper.height(), a.height());
        EXPECT_GT(paper.left(), a.left() + 10);
        EXPECT_LE(std::abs((paper.left() - a.left()) - (a.right() - paper.right())), 1);
    }
    EXPECT_NEAR(double(paper.width()) / paper.height(), double(page.Width) / page.Height, 0.01);

    // The page picture within the printable rectangle: the sheet less the offsets, scaled.
    const double scale = double(paper.width()) / page.Width;
    // The offsets are in printer pixels and have to be scaled to the preview. At a scale of 0.1
    // the left edge would move in by 7.5 and the top by 5, and width and height would each lose
    // 20.
    const QRectF printable(paper.left() + page.OffsetLeft * scale, paper.top() + page.OffsetTop * scale,
                           paper.width() - (page.OffsetLeft + page.OffsetRight) * scale,
                           paper.height() - (page.OffsetTop + page.OffsetBottom) * scale);
    const QList<QRect> images = Boxes(device.Calls(), QStringLiteral("image"));
    ASSERT_EQ(images.size(), 1);
    const QRect picture = images[0];
    // The recorded numbers are whole pixels while printable has fractions, so a pixel of rounding
    // is allowed on each side.
    EXPECT_GE(picture.left(), std::floor(printable.left()) - 1);
    EXPECT_GE(picture.top(), std::floor(printable.top()) - 1);
    EXPECT_LE(picture.right(), std::ceil(printable.right()) + 1);
    EXPECT_LE(picture.bottom(), std::ceil(printable.bottom()) + 1);
    // The picture keeps its own proportions of 1000 to 1400 and is not stretched to the printable
    // area.
    EXPECT_NEAR(double(picture.width()) / picture.height(), 1000.0 / 1400.0, 0.02);
    // It fills the printable rectangle in one direction.
    EXPECT_TRUE(std::abs(picture.width() - printable.width()) <= 1.5 ||
                std::abs(picture.height() - printable.height()) <= 1.5);
    // One paint asks for the page shown and for it once; the second page is not fetched ahead.
    EXPECT_EQ(pages.Asked, QList<int>{1});
}

INSTANTIATE_TEST_SUITE_P(A4, PrintDialogTest, ::testing::Values(QPageLayout::Portrait, QPageLayout::Landscape),
                         [](const auto& Info) {
                             // The returned word becomes the end of the test's name, so a failure
                             // names the orientation instead of an index.
                             return std::string(Info.param == QPageLayout::Portrait ? "Portrait" : "Landscape");
                         });

TEST(PrintDialogLogicTest, FittingAndTheArea)
{
    // Wide paper in a square area: full width, centred vertically; tall paper: the reverse.
    double scale = 0;
    // The smaller ratio wins: 100/200 = 0.5 against 100/100 = 1. The paper becomes 100 x 50, and
    // half of the 50 left over puts it at y = 25.
    EXPECT_EQ(TPrintDialogLogic::Fit(QRectF(0, 0, 100, 100), 200, 100, &scale), QRectF(0, 25, 100, 50));
    EXPECT_DOUBLE_EQ(scale, 0.5);
    // Here the height decides: 100/200 = 0.5 gives 25 x 100, and x is 10 + (100 - 25) / 2 = 47.5.
    // The scale is an optional result and is left out.
    EXPECT_EQ(TPrintDialogLogic::Fit(QRectF(10, 10, 100, 100), 50, 200), QRectF(47.5, 10, 25, 100));
    // Paper without a width has no ratio to scale by, so the answer is an empty rectangle.
    EXPECT_TRUE(TPrintDialogLogic::Fit(QRectF(0, 0, 100, 100), 0, 100).isEmpty());
    // Client 265 x 320, buttons 25 high with their lower edge 8 above the group's, label 16.
    EXPECT_EQ(TPrintDialogLogic::PreviewArea(QRectF(0, 25, 265, 320), 25, 16, 8), QRectF(8, 33, 249, 263));
    // The last argument affects the height alone: left, top and the width of 265 - 2 * 8 = 249
    // stay as they were.
    EXPECT_EQ(TPrintDialogLogic::PreviewArea(QRectF(0, 25, 265, 320), 25, 16, 10), QRectF(8, 33, 249, 255));
    TPrintDialogLogic logic(proAll, 9, false, 0, false, nullptr);
    EXPECT_EQ(logic.RangeKind(), 9); // as given; the form checks none of the buttons for it
    // Copies are held between 1 and 65536, the same limits the form's spin box has: 0 is raised to
    // 1 and 70000 is lowered to 65536.
    logic.SetCopies(0);
    EXPECT_EQ(logic.Copies(), 1);
    logic.SetCopies(70000);
    EXPECT_EQ(logic.Copies(), 65536);
    EXPECT_EQ(logic.PageLabel(true), QString()); // no pages
    EXPECT_FALSE(logic.NextEnabled());
}

TEST(PrintDialogNoPrinterTest, TheCallersTextShowsAndTheAnswerIsFalse)
{
    printtest::TScopedPrinters printers(false);
    TScriptedDialogService dialogs;
    TScopedDialogService installed(&dialogs);
    dialogs.ExpectMessage(mrOK);
    TPages pages(1);
    TChoices c;
    // No modal player is set up here, since without a printer the dialog must not open. The
    // scripted box takes its place.
    EXPECT_FALSE(RunDialog(c, proAll, 1, pages.Renderer(), true, QStringLiteral("No printer installed")));
    EXPECT_EQ(dialogs.Asked, QStringList{"message 1 No printer installed"});
    EXPECT_TRUE(c.PageText.isEmpty());
    // The copies stay as given, but the page text is cleared even on this path.
    EXPECT_EQ(c.Copies, 7);
    EXPECT_TRUE(pages.Asked.isEmpty());
}

TEST(PrintDialogScreenshotTest, PreviewingAPage)
{
    // The picture is for people, so the test runs only where the variable names a folder;
    // elsewhere it is skipped.
    const QString dir = qEnvironmentVariable("FOTARIUM_DIALOG_SHOTS");
    if (dir.isEmpty())
        GTEST_SKIP() << "FOTARIUM_DIALOG_SHOTS not set";
    printtest::TScopedPrinters printers(true, A4(QPageLayout::Portrait));
    // The font belongs to the whole application. It is kept here and set back at the end, so that
    // later tests do not measure with the screenshot's font.
    const QFont saved = QApplication::font();
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    QApplication::setFont(font);
    TPages pages(12);
    frametest::TKitHost host;
    TModalPlayer user;
    user.Expect<TDlgSkinedPrint>([&](TDlgSkinedPrint& D) {
        D.btnNextPage->click();
        QTest::keyClicks(D.ebPages, QStringLiteral("2-4; 7"));
        D.seCopies->setValue(2);
        D.chkCollate->setChecked(true);
        // Pending events are handled first, so that the page turned to and the typed values are
        // shown before the dialog is grabbed.
        QApplication::processEvents();
        EXPECT_TRUE(D.grab().save(QDir(dir).filePath(QStringLiteral("print-dialog-preview.png"))));
        D.btnCancel->click();
    });
    TspSkinData skin;
    TChoices c;
    ExecutePrintDialog(nullptr, &skin, host.List(0), host.List(2), QStringLiteral("Fotobuch drucken"),
                       proAll | proCurrentPage | proPages, c.RangeKind, c.PageText, c.Copies, c.Collate,
                       c.SettingsChanged, 12, true, pages.Renderer());
    QApplication::setFont(saved);
}
