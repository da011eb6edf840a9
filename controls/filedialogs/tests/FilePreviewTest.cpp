#include "controls/filedialogs/tests/FileDialogTestSupport.h"

#include "controls/acquire/WiaComp.h"
#include "controls/acquire/tests/AcquireTestSupport.h"
#include "controls/filedialogs/SkinedFileDlg.h"
#include "controls/media/tests/MediaFakes.h"
#include "controls/skin/SkinLoader.h"
#include "platform/imaging/tests/TestTiff.h"
#include "platform/rtl/BuildInfo.h"

#include <QApplication>
#include <QBuffer>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace filedlgtest;

namespace {

QByteArray JpegBytes(int Width, int Height, int Quality = 60)
{
    QImage image(Width, Height, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", Quality);
    return bytes;
}

QByteArray PngBytes(int Width, int Height)
{
    QImage image(Width, Height, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A preview dialog over "data" on a 1024 x 768 screen.
struct TPreviewDialog {
    explicit TPreviewDialog(TDialogSandbox& Sandbox, TAudioPlayer* Player = nullptr)
    {
        Dialog.SetOptions(FileDialogOptionBit(sfoOpen) | FileDialogOptionBit(sfoPreview) |
                          FileDialogOptionBit(sfoMultiSelect));
        Dialog.SetAudioPlayer(Player);
        Dialog.ScreenSize = [] { return QSize(1024, 768); };
        Dialog.SetFilter(QStringLiteral("All|*.*"));
        Dialog.InitialDir = Sandbox.Shell.Path("data");
        Dialog.show();
        QApplication::processEvents();
    }
    void Select(const QStringList& Names)
    {
        QItemSelectionModel* model = Dialog.shvFolders->ReportView()->selectionModel();
        model->clearSelection();
        TShellListState& s = Dialog.shvFolders->State();
        for (int i = 0; i < s.Count(); ++i)
            if (Names.contains(s.GetItem(i)->GetFileName()))
                model->select(Dialog.shvFolders->ReportView()->model()->index(i, 0),
                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QApplication::processEvents();
    }
    // The client size the enlarged preview opens with.
    QSize EnlargedSize()
    {
        QSize size;
        TModalDriver driver([&size](QWidget* w) {
            size = w->size();
            static_cast<QDialog*>(w)->accept();
        });
        Dialog.btnPreviewClick();
        return size;
    }
    TSkinedFileDialog Dialog;
};

} // namespace

TEST(FilePreviewTest, EnlargedPreviewSizes)
{
    const struct {
        QSize Picture, Screen, Expected;
    } cases[] = {
        {{4000, 3000}, {1024, 768}, {768, 576}}, {{200, 100}, {1024, 768}, {200, 100}},
        {{1000, 3000}, {1024, 768}, {192, 576}}, {{3000, 1000}, {1024, 768}, {768, 256}},
        {{1023, 767}, {1024, 768}, {768, 575}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EnlargedPreviewSize(c.Picture, c.Screen), c.Expected) << c.Picture.width() << "x" << c.Picture.height();
    EXPECT_EQ(FitPreviewRect({400, 100}, {133, 246}), QRect(0, 106, 133, 33));
    EXPECT_EQ(FitPreviewRect({20, 10}, {133, 246}), QRect(0, 90, 133, 66)); // enlarged to fit, halves to even
}

// The picture is decoded at the smallest size that covers the enlarged preview, and the
// enlarged preview is sized by the picture's own size.
TEST(FilePreviewTest, PicturesAndTheEnlargedPreview)
{
    TDialogSandbox sandbox;
    sandbox.Shell.MakeFile("data/big.jpg", JpegBytes(4000, 3000));
    sandbox.Shell.MakeFile("data/small.png", PngBytes(200, 100));
    TPreviewDialog preview(sandbox);
    TSkinedFileDialog& d = preview.Dialog;
    EXPECT_FALSE(d.btnPreview->isEnabled());

    preview.Select({"big.jpg"});
    ASSERT_NE(d.PreviewGraphic(), nullptr);
    EXPECT_FALSE(d.PreviewIsError());
    EXPECT_EQ(d.PreviewOriginalSize(), QSize(4000, 3000));
    EXPECT_EQ(d.PreviewGraphic()->GetWidth(), 1000); // a quarter covers 768 x 576
    EXPECT_TRUE(d.btnPreview->isEnabled());
    EXPECT_EQ(preview.EnlargedSize(), QSize(768, 576));

    preview.Select({"small.png"});
    ASSERT_NE(d.PreviewGraphic(), nullptr);
    EXPECT_EQ(preview.EnlargedSize(), QSize(200, 100));
    // The paint box shows it fitted: something else than the background in its middle.
    const QImage shot = d.pbPreview->grab().toImage();
    const QColor middle = shot.pixelColor(shot.width() / 2, shot.height() / 2);
    EXPECT_LT(middle.red(), 60);
    EXPECT_GT(middle.green(), 60);

    // Unticking "Preview" clears at once; ticking it again shows the row's preview.
    d.chkPreview->setChecked(false);
    EXPECT_EQ(d.PreviewGraphic(), nullptr);
    EXPECT_FALSE(d.btnPreview->isEnabled());
    d.chkPreview->setChecked(true);
    EXPECT_NE(d.PreviewGraphic(), nullptr);
}

// A TIFF that claims 30000 x 30000 pixels and a JPEG cut short show the error image; neither
// is decoded beyond the budget.
TEST(FilePreviewTest, HostileAndBrokenPicturesShowTheErrorImage)
{
    TDialogSandbox sandbox;
    testtiff::TPicture huge;
    huge.Width = 30000;
    huge.Height = 30000;
    huge.WithData = false;
    sandbox.Shell.MakeFile("data/huge.tif", testtiff::Make({huge}));
    const QByteArray jpeg = JpegBytes(640, 480, 90);
    sandbox.Shell.MakeFile("data/cut.jpg", jpeg.left(jpeg.size() / 2));
    sandbox.Shell.MakeFile("data/notes.xyz", "text");
    TPreviewDialog preview(sandbox);
    TSkinedFileDialog& d = preview.Dialog;
    for (const char* name : {"huge.tif", "cut.jpg"}) {
        SCOPED_TRACE(name);
        preview.Select({QString::fromLatin1(name)});
        ASSERT_NE(d.PreviewGraphic(), nullptr);
        EXPECT_TRUE(d.PreviewIsError());
        EXPECT_EQ(d.PreviewGraphic()->GetWidth(), d.imgPreviewError.width());
    }
    // Straight: the budget refuses before anything is decoded.
    TFileStream file(sandbox.Shell.Path("data/huge.tif"), fmOpenRead);
    EXPECT_FALSE(testsupport::ErrorOf([&] { LoadPreviewPicture(&file, QSize(768, 576)); }).isEmpty());

    // An extension nobody claims: no preview at all.
    preview.Select({"notes.xyz"});
    EXPECT_EQ(d.PreviewGraphic(), nullptr);
    EXPECT_FALSE(d.SkinPreviewForm()->isVisible());
    EXPECT_FALSE(d.tbAudioPreview->isVisible());
}

// Skin files: a package without "skin.xml" is read as a compressed skin file; a file that is
// neither shows the error image and no sample window.
TEST(FilePreviewTest, SkinFiles)
{
    TDialogSandbox sandbox;
    TspSkinData builtIn;
    LoadSkin(SkinKindBuiltIn, -1, QString(), TSkinImageLists{}, &builtIn);
    ASSERT_FALSE(builtIn.Empty());
    TspCompressedStoredSkin stored;
    builtIn.StoreToCompressedStoredSkin(stored);
    {
        TFileStream out(sandbox.Shell.Path("data/plain.skn"), fmCreate);
        stored.SaveToStream(&out);
    }
    sandbox.Shell.MakeFile("data/broken.skn", "no skin in here");

    TspSkinData loaded;
    LoadSkinPreview(sandbox.Shell.Path("data/plain.skn"), &loaded);
    EXPECT_FALSE(loaded.Empty());

    TPreviewDialog preview(sandbox);
    TSkinedFileDialog& d = preview.Dialog;
    ASSERT_NE(d.SkinPreviewForm(), nullptr);
    preview.Select({"plain.skn"});
    EXPECT_TRUE(d.SkinPreviewForm()->isVisible());
    EXPECT_FALSE(d.dskPreviewSkinData->Empty());
    EXPECT_EQ(d.SkinPreviewForm()->geometry(), d.bvPreview->geometry().adjusted(3, 3, -3, -3));
    EXPECT_EQ(d.PreviewGraphic(), nullptr);

    preview.Select({"broken.skn"});
    EXPECT_FALSE(d.SkinPreviewForm()->isVisible());
    ASSERT_NE(d.PreviewGraphic(), nullptr);
    EXPECT_TRUE(d.PreviewIsError());
}

// Audio plays at once through the attached player with its tool bar; two rows show nothing
// and stop it; the player's own handler is back after the dialog.
TEST(FilePreviewTest, AudioPlaysAtOnceAndStopsWithTwoRows)
{
    namespace pm = platform::media;
    pm::ScopedDeviceProvider devices(mediatest::ToneAndSilence());
    mediatest::ScopedFakeGraphs graphs;
    TAudioPlayer player;
    player.Formats->LoadDefinitions(platform::buildinfo::BinDir() + QStringLiteral("/dscodecs.dat"));
    int outside = 0;
    player.OnStateChange = [&outside](TObject*) { ++outside; };
    TDialogSandbox sandbox;
    sandbox.Shell.MakeFile("data/tone.wav", "RIFF");
    sandbox.Shell.MakeFile("data/other.wav", "RIFF");
    {
        TPreviewDialog preview(sandbox, &player);
        TSkinedFileDialog& d = preview.Dialog;
        preview.Select({"tone.wav"});
        EXPECT_TRUE(player.GetActive());
        EXPECT_EQ(player.GetState(), gsRunning);
        EXPECT_TRUE(graphs.Script.Calls.join(u' ').contains("tone.wav")) << graphs.Script.Calls.join(" / ").toStdString();
        EXPECT_TRUE(d.tbAudioPreview->isVisible());
        EXPECT_FALSE(d.tbbPlay->isEnabled());
        EXPECT_TRUE(d.tbbPause->isEnabled());
        d.tbbPause->click();
        EXPECT_EQ(player.GetState(), gsPaused);
        EXPECT_TRUE(d.tbbPlay->isEnabled());
        d.tbbPause->click(); // resumes
        EXPECT_EQ(player.GetState(), gsRunning);

        preview.Select({"tone.wav", "other.wav"});
        EXPECT_FALSE(player.GetActive());
        EXPECT_FALSE(d.tbAudioPreview->isVisible());
        EXPECT_EQ(d.PreviewGraphic(), nullptr);
        EXPECT_EQ(outside, 0);
        d.reject();
    }
    player.DoStateChange();
    EXPECT_EQ(outside, 1);
}

// A path that names a picture on a camera is transferred from the camera through the device
// manager; without a manager, or for an item the camera lacks, the preview fails.
TEST(FilePreviewTest, CameraItemsComeFromTheCamera)
{
    namespace pa = platform::acquire;
    if (CameraFixtures().isEmpty())
        GTEST_SKIP() << "camera fixtures missing";
    class TNoEvents : public pa::IDeviceEventSource {
    public:
        void Start(pa::DeviceEventSink) override {}
    };
    QTemporaryDir card, apps;
    const QStringList files = FillCameraFolder(card.path(), 1);
    ASSERT_EQ(files.size(), 1);
    const QString port = QStringLiteral("disk:") + card.path();
    TWiaManager manager(std::make_unique<pa::CameraManager>(
                            [port] { return QList<pa::CameraId>{{QStringLiteral("Directory Browse"), port}}; },
                            std::make_unique<TNoEvents>()),
                        std::make_unique<pa::StillImage>(QStringList{QStringLiteral("fotarium")},
                                                         QStringLiteral("/opt/fotarium/fotarium"), apps.path()));
    const QString path = QStringLiteral("C:\\Shell\\") + QLatin1String(WiaItemPathMarker) + card.path() +
                         QStringLiteral(":\\") + files[0];
    ASSERT_TRUE(IsCameraItemPath(path));
    const QSize own = QImage(card.path() + u'/' + files[0]).size();
    TPreviewPicture picture = LoadPreviewPictureFile(path, &manager, QSize(160, 120));
    ASSERT_NE(picture.Graphic, nullptr);
    EXPECT_EQ(picture.OriginalSize, own);
    EXPECT_LT(picture.Graphic->GetWidth(), own.width()); // scaled on decoding
    EXPECT_FALSE(testsupport::ErrorOf([&] { LoadPreviewPictureFile(path, nullptr, QSize(160, 120)); }).isEmpty());
    EXPECT_FALSE(testsupport::ErrorOf([&] {
                     LoadPreviewPictureFile(path + QStringLiteral("x.jpg"), &manager, QSize(160, 120));
                 }).isEmpty());
}
