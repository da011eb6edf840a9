// The resize arithmetic, a resize the engine refuses, and the rotation against ImageMagick.

#include "app/dialogs/DlgResize.h"
#include "app/dialogs/DlgRotate.h"
#include "common/graphics/KorGraphicFilters.h"
#include "model/DialogService.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

std::unique_ptr<TKorGraphic> Picture(int W, int H, float Ppi)
{
    // Every pixel gets the same colour, since these tests look only at sizes and resolution. A Ppi
    // of zero or less skips SetResolution, so the graphic keeps whatever Assign gave it.
    QImage image(W, H, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    auto g = std::make_unique<TKorGraphic>();
    g->Assign(image);
    if (Ppi > 0)
        g->SetResolution(Ppi, Ppi);
    return g;
}

TEST(ResizeLogic, Table)
{
    auto g = Picture(3000, 2000, 300);
    TResizeLogic logic;
    logic.SetGraphic(g.get());
    // Width in inches is pixels over resolution: 3000 / 300 = 10.
    EXPECT_DOUBLE_EQ(logic.ImgWidthBox(), 10.0);

    // Percentages refer to the picture's own size, so 50 gives 1500 of 3000 pixels. The height
    // follows because the aspect is kept by default: 1500 * 2000 / 3000 = 1000.
    logic.PixUnit = TResizeLogic::puPercent;
    logic.EditPixWidth(50);
    EXPECT_EQ(logic.NewWidth, 1500);
    EXPECT_EQ(logic.NewHeight, 1000);
    EXPECT_DOUBLE_EQ(logic.PixHeightBox(), 50);

    logic.PixUnit = TResizeLogic::puPixels;
    // Without the reset, the next edit would start from 1500 x 1000. From 3000 x 2000 at 300, a
    // resolution of 150 keeps the 10 inches and so needs 10 * 150 = 1500 pixels.
    logic.ResetToInitial();
    logic.EditResolution(150);
    EXPECT_EQ(logic.NewWidth, 1500);
    EXPECT_EQ(logic.NewHeight, 1000);
    EXPECT_FLOAT_EQ(logic.NewResolution, 150);
    EXPECT_DOUBLE_EQ(logic.ImgWidthBox(), 10.0) << "the printed size is kept";

    logic.SetRecalculate(false);
    EXPECT_EQ(logic.NewWidth, 3000) << "unchecking starts again from the picture";
    // With recalculation off the pixels are fixed, so the printed size gives way instead: 3000 /
    // 150 = 20 inches, or 50.8 cm.
    logic.EditResolution(150);
    EXPECT_EQ(logic.NewWidth, 3000);
    EXPECT_DOUBLE_EQ(logic.ImgWidthBox(), 20.0) << "only the resolution changed";
    logic.ImgUnit = TResizeLogic::luCm;
    EXPECT_NEAR(logic.ImgWidthBox(), 50.8, 1e-6);
    // The reverse path: 25.4 cm is 10 inches, and 3000 fixed pixels over 10 inches give a
    // resolution of 300.
    logic.EditImgWidth(25.4);
    EXPECT_NEAR(logic.NewResolution, 300, 1e-3);

    // NewResolution stays per inch whatever unit the box shows: 118.11 * 2.54 = 299.9994, hence
    // the tolerance.
    logic.ResUnit = TResizeLogic::ruPerCm;
    logic.EditResolution(118.11);
    EXPECT_NEAR(logic.NewResolution, 300, 0.01);
    EXPECT_NEAR(logic.ResolutionBox(), 118.11, 1e-3);

    logic.SetKeepAspect(false);
    logic.SetRecalculate(true);
    logic.EditPixHeight(500);
    EXPECT_EQ(logic.NewWidth, 3000);
    EXPECT_EQ(logic.NewHeight, 500);
    logic.SetKeepAspect(true);
    EXPECT_EQ(logic.NewHeight, 2000) << "checking the box starts again";
}

TEST(ResizeLogic, CommitResizesSetsResolutionOrCancels)
{
    TScriptedDialogService dialogs;
    TScopedDialogService scope(&dialogs);
    auto g = Picture(300, 200, 96);
    TResizeLogic logic;
    logic.SetGraphic(g.get());
    // Nothing was edited, so there is nothing to apply and Commit reports a cancel.
    EXPECT_EQ(logic.Commit(g.get()), mrCancel);

    logic.EditPixWidth(150);
    EXPECT_EQ(logic.Commit(g.get()), mrOK);
    EXPECT_EQ(g->GetWidth(), 150);
    EXPECT_EQ(g->GetHeight(), 100);
    EXPECT_EQ(g->GetInterpolationMode(), 7);

    // Loads the picture again, now 150 x 100, so the resolution edit is judged against the resized
    // state. Only the resolution may change, on both axes.
    logic.SetGraphic(g.get());
    logic.SetRecalculate(false);
    logic.EditResolution(72);
    EXPECT_EQ(logic.Commit(g.get()), mrOK);
    EXPECT_FLOAT_EQ(g->GetHorizontalResolution(), 72);
    EXPECT_FLOAT_EQ(g->GetVerticalResolution(), 72);
    EXPECT_EQ(g->GetWidth(), 150);
    EXPECT_TRUE(dialogs.Asked.isEmpty());
}

TEST(ResizeDlg, ARefusedResizeKeepsTheDialogOpenWithTheInitialValues)
{
    TScriptedDialogService dialogs;
    TScopedDialogService scope(&dialogs);
    // The answer has to be scripted before the click that brings up the message.
    dialogs.ExpectMessage(mrOK);
    auto g = Picture(300, 200, 96);
    TResizeDlg dialog;
    dialog.SetGraphic(g.get());
    // Replaces the resize step with one that throws, which reaches the failure path without
    // needing a huge picture.
    dialog.Logic().ResizeGraphic = [](TKorGraphic*, int, int) {
        throw EKorGraphicsException(QStringLiteral("Out of memory."), 3);
    };
    // Setting the box runs the aspect logic as typing would: 200 * 600 / 300 = 400.
    dialog.ebPixWidth->setValue(600);
    EXPECT_EQ(dialog.ebPixHeight->value(), 400);
    dialog.show();
    dialog.btnOKClick();
    EXPECT_EQ(dialog.ModalResult(), mrNone);
    EXPECT_TRUE(dialog.isVisible());
    // The user sees the general text, not the exception's own "Out of memory."
    EXPECT_EQ(dialogs.Asked, QStringList{QStringLiteral("message 0 Cannot resize picture. Try other values.")});
    EXPECT_TRUE(dialogs.Unexpected.isEmpty());
    EXPECT_EQ(dialog.ebPixWidth->value(), 300);
    EXPECT_EQ(dialog.ebPixHeight->value(), 200);
    EXPECT_EQ(g->GetWidth(), 300);

    // Unchecking "Recalculate picture" locks the pixel part.
    dialog.chkRecalculate->setChecked(false);
    EXPECT_FALSE(dialog.pnPixels->isEnabled());
    EXPECT_FALSE(dialog.cbInterpolate->isEnabled());
}

TEST(RotateLogic, AngleZeroCancelsAndNoTargetStaysOpen)
{
    TRotateLogic logic;
    // With no graphic set the result is mrNone, distinct from the mrCancel that a zero angle gives
    // below.
    EXPECT_EQ(logic.Commit(), mrNone);
    auto g = Picture(60, 40, 96);
    auto crop = std::make_unique<TKorGraphicFilterCrop>(nullptr);
    crop->SetCropRect(TGPRectF{1, 1, 10, 10});
    // A filter already on the picture has to survive the cancelled commit, and the count of 1 also
    // shows that no rotation was added.
    g->AddFilter(std::move(crop));
    logic.SetGraphic(g.get(), QSize(120, 120));
    ASSERT_NE(logic.Preview(), nullptr);
    // The preview is scaled up to fit: 60 x 40 in a 120 square doubles to 120 x 80. After a
    // quarter turn it is 80 x 120, which the last two checks rely on.
    EXPECT_EQ(logic.Preview()->GetWidth(), 120);
    EXPECT_EQ(logic.Commit(), mrCancel);
    EXPECT_EQ(g->GetWidth(), 60);
    EXPECT_EQ(g->FilterCount(), 1);
    // Too large an angle is clamped to 359, not wrapped round to 140.
    logic.SetAngle(500);
    EXPECT_FLOAT_EQ(logic.Angle, 359);
    logic.SetAngle(90);
    EXPECT_EQ(logic.Preview()->GetHeight(), 120) << "the preview turned";
    EXPECT_EQ(logic.PreviewRect(QSize(120, 120)).width(), 80);
}

TEST(RotateLogic, ThirtyDegreesLikeImageMagick)
{
    const QString convert = QStandardPaths::findExecutable(QStringLiteral("convert"));
    const QString compare = QStandardPaths::findExecutable(QStringLiteral("compare"));
    if (convert.isEmpty() || compare.isEmpty())
        GTEST_SKIP() << "ImageMagick is not installed";
    QTemporaryDir dir;
    // A picture with edges and gradients, so a wrong centre or direction shows.
    QImage image(160, 100, QImage::Format_RGB32);
    // Red rises with x and green with y, while blue switches between 0 and 200 in squares of 20
    // pixels. Pixel (20, 0) is therefore (32, 0, 200).
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x * 255 / 159, y * 255 / 99, ((x / 20 + y / 20) % 2) * 200));
    const QString source = dir.filePath(QStringLiteral("source.png"));
    ASSERT_TRUE(image.save(source));
    QString theirs = dir.filePath(QStringLiteral("theirs.png"));
    ASSERT_EQ(QProcess::execute(convert, {source, QStringLiteral("-background"), QStringLiteral("black"),
                                          QStringLiteral("-rotate"), QStringLiteral("30"), theirs}),
              0);

    auto g = std::make_unique<TKorGraphic>();
    g->Assign(image);
    TRotateLogic logic;
    logic.SetGraphic(g.get(), QSize(100, 100));
    logic.SetAngle(30);
    ASSERT_EQ(logic.Commit(), mrOK);
    QImage ours;
    g->AssignTo(ours);
    // The engine's bound is the rounded-up exact one; the shears of ImageMagick add up to a
    // pixel more. The pixels are compared with its result cut to ours around the centre.
    const QImage reference(theirs);
    // The exact bound is 160 * cos 30 + 100 * sin 30 = 188.56 wide and 80 + 86.6 = 166.6 high, so
    // rounding up gives 189 x 167.
    EXPECT_NEAR(ours.width(), reference.width(), 1);
    EXPECT_NEAR(ours.height(), reference.height(), 1);
    const QString cut = dir.filePath(QStringLiteral("cut.png"));
    // Gravity centre makes the extent cut or pad evenly on opposite sides, keeping both rotation
    // centres aligned for a comparison at equal size.
    ASSERT_EQ(QProcess::execute(convert, {theirs, QStringLiteral("-gravity"), QStringLiteral("center"),
                                          QStringLiteral("-background"), QStringLiteral("black"),
                                          QStringLiteral("-extent"),
                                          QStringLiteral("%1x%2").arg(ours.width()).arg(ours.height()), cut}),
              0);
    theirs = cut;
    const QString mine = dir.filePath(QStringLiteral("ours.png"));
    ASSERT_TRUE(ours.convertToFormat(QImage::Format_RGB32).save(mine));

    QProcess p;
    // The null: output discards the difference image, as only the metric is wanted. The exit code
    // is not tested, because compare also returns non-zero when the pictures merely differ.
    p.start(compare, {QStringLiteral("-metric"), QStringLiteral("RMSE"), mine, theirs, QStringLiteral("null:")});
    ASSERT_TRUE(p.waitForFinished(10000));
    // "absolute (normalised)" on standard error.
    const QString out = QString::fromLatin1(p.readAllStandardError());
    // For "1234.5 (0.0188)" the text between the brackets is 0.0188, a fraction of the full range.
    // An output without brackets gives -1 and fails the check with the text shown.
    const int open = out.indexOf(QLatin1Char('(')), close = out.indexOf(QLatin1Char(')'));
    ASSERT_GT(open, 0) << qPrintable(out);
    const double rmse = out.mid(open + 1, close - open - 1).toDouble();
    // The two programs interpolate differently, so some difference along the edges is expected and
    // the limit is 6 percent of the range, not zero.
    EXPECT_LT(rmse, 0.06) << qPrintable(out);
}

} // namespace
