// The adjust dialog's form over its tool state: pages, preview mouse and OK; and, when
// FOTARIUM_DIALOG_SHOTS names a folder, screenshots of the picture tool dialogs for people
// to look at.

#include "app/dialogs/DlgDefaultEditor.h"
#include "app/dialogs/DlgImageProcessing.h"
#include "app/dialogs/DlgRotate.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {

std::unique_ptr<TKorGraphic> CameraPicture()
{
    const QString dir = testsupport::SharedFixtureDir();
    QImage image(dir + QStringLiteral("/cameras/FurnaceCreekInn.jpg"));
    if (image.isNull()) {
        image = QImage(600, 400, QImage::Format_RGB32);
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 600; ++x)
                image.setPixel(x, y, qRgb(x * 255 / 599, y * 255 / 399, 120));
    }
    auto g = std::make_unique<TKorGraphic>();
    g->Assign(image.scaled(600, 400, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    return g;
}

TEST(ImageProcessingDlg, CropPageDragAndOk)
{
    auto g = CameraPicture();
    TImageProcessingDlg dialog;
    dialog.SetGraphic(g.get());
    dialog.SetViewMode(0);
    dialog.SelectToolPage(tpCrop);
    dialog.show();
    QApplication::processEvents();
    EXPECT_EQ(dialog.Pages->currentIndex(), int(tpCrop));
    EXPECT_EQ(dialog.Tool().ViewMode, 1) << "the crop page shows the changed picture";
    EXPECT_FALSE(dialog.btnViewOriginal->isEnabled());
    EXPECT_TRUE(dialog.SectionButtons[tpCrop]->isChecked());
    dialog.Preview->SetZoomPercent(50);
    // View positions of picture points: the view centres a picture smaller than itself.
    const QPoint scroll = dialog.Preview->ScrollOffset();
    auto view = [&](int X, int Y) { return QPoint(X / 2 - scroll.x(), Y / 2 - scroll.y()); };
    auto send = [&](QEvent::Type Type, QPoint At, Qt::MouseButton Button, Qt::MouseButtons Buttons) {
        QMouseEvent e(Type, QPointF(At), dialog.Preview->mapToGlobal(QPointF(At)), Button, Buttons, Qt::NoModifier);
        QApplication::sendEvent(dialog.Preview, &e);
    };
    send(QEvent::MouseMove, view(40, 40), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(dialog.Preview->cursor().shape(), Qt::CrossCursor);
    send(QEvent::MouseButtonPress, view(40, 40), Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, view(240, 140), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, view(240, 140), Qt::LeftButton, Qt::NoButton);
    const TGPRectF r = dialog.Tool().CropRect();
    EXPECT_EQ(QRectF(r.X, r.Y, r.Width, r.Height), QRectF(40, 40, 200, 100));
    EXPECT_EQ(g->FilterCount(), 0);
    dialog.chkStretchLum->setChecked(true);
    dialog.btnOKClick();
    ASSERT_EQ(g->FilterCount(), 2);
    EXPECT_EQ(g->GetFilter(0)->FilterID(), 6);
    EXPECT_EQ(g->GetFilter(1)->FilterID(), 3);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST(ImageProcessingDlg, EditBoxPercentMovesTheSlider)
{
    auto g = CameraPicture();
    TImageProcessingDlg dialog;
    dialog.SetGraphic(g.get());
    dialog.SelectToolPage(tpBrightnessContrast);
    dialog.ebBrightness->setValue(40);
    EXPECT_EQ(dialog.slBrightness->value(), 102);
    EXPECT_EQ(dialog.Tool().Color.Brightness, 102);
    dialog.SetSavePermanently(true);
    EXPECT_TRUE(dialog.GetSavePermanently());
}

class PictureToolShots : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = qEnvironmentVariable("FOTARIUM_DIALOG_SHOTS");
        if (dir.isEmpty())
            GTEST_SKIP() << "FOTARIUM_DIALOG_SHOTS not set";
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(12);
        QApplication::setFont(font);
    }
    void Save(QWidget& W, const char* Name)
    {
        W.show();
        QApplication::processEvents();
        EXPECT_TRUE(W.grab().save(dir + QLatin1Char('/') + QLatin1String(Name)));
    }
    QString dir;
};

TEST_F(PictureToolShots, AdjustRotateAndChooser)
{
    auto g = CameraPicture();
    {
        TImageProcessingDlg dialog;
        dialog.SetGraphic(g.get());
        dialog.Tool().SetCropRect(TGPRectF{120, 60, 300, 200});
        dialog.Tool().DeriveRatio();
        dialog.SelectToolPage(tpCrop);
        Save(dialog, "adjust-crop.png");
        dialog.SelectToolPage(tpColorMatching);
        dialog.Tool().Color.Red = 90;
        dialog.Tool().Color.Blue = -60;
        dialog.SetViewMode(2);
        Save(dialog, "adjust-colour-both.png");
    }
    {
        TRotateDlg dialog;
        dialog.resize(520, 420);
        dialog.show();
        QApplication::processEvents();
        dialog.SetGraphic(g.get());
        dialog.ebAngle->setValue(30);
        Save(dialog, "rotate-30.png");
    }
    {
        const QString xdg = testsupport::FixtureDir() + QStringLiteral("/data/xdg");
        QTemporaryDir system;
        QFile::link(QStringLiteral("/usr/share/mime"), system.filePath(QStringLiteral("mime")));
        testsupport::ScopedEnv dataHome("XDG_DATA_HOME", (xdg + QStringLiteral("/data")).toUtf8());
        testsupport::ScopedEnv dataDirs("XDG_DATA_DIRS", system.path().toUtf8());
        testsupport::ScopedEnv configHome("XDG_CONFIG_HOME", (xdg + QStringLiteral("/config")).toUtf8());
        testsupport::ScopedEnv path("PATH", (xdg + QStringLiteral("/bin:") + qEnvironmentVariable("PATH")).toUtf8());
        QTemporaryDir files;
        const QString picture = files.filePath(QStringLiteral("beach.jpg"));
        QImage(8, 8, QImage::Format_RGB32).save(picture, "JPEG");
        TKorOpenWith list(picture);
        list.MarkLastUsed(QStringLiteral("fixture-viewer --view %U"));
        TDefaultEditorDlg dialog;
        dialog.setWindowTitle(QStringLiteral("Edit with"));
        dialog.SetOpenWith(&list);
        dialog.show();
        dialog.FillTree(list.IndexOfCaption(QStringLiteral("Fixture Editor")));
        Save(dialog, "program-chooser.png");
    }
}

} // namespace
