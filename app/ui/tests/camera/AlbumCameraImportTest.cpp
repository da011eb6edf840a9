// Camera items imported by the album window's run: the directory camera of the acquisition
// layer stands for a camera; the item is transferred into the private temporary folder,
// stored in the album under the item's name, and the transfer's file goes again.

#include "app/ui/tests/AlbumTestSupport.h"

#include "app/ui/AlbumDrop.h"
#include "app/ui/AlbumImport.h"
#include "app/core/OrvelaGlobals.h"
#include "app/import/ImportAssistant.h"
#include "common/base/XFileHelpers.h"
#include "controls/acquire/WiaComp.h"
#include "platform/acquire/DeviceManager.h"
#include "platform/acquire/StillImage.h"

#include <QFile>

using namespace uitest;
using namespace platform::acquire;

namespace {

class TRecordedBars : public IPictureProgress {
public:
    explicit TRecordedBars(QStringList* Log) : log_(Log) {}
    void SetBarCount(uint8_t Count) override { *log_ << QStringLiteral("bars %1").arg(Count); }
    void SetDescription(int, const QString&) override {}
    void SetMax(int Bar, int Value) override { *log_ << QStringLiteral("max %1 %2").arg(Bar).arg(Value); }
    void SetPosition(int Bar, int Value) override
    {
        if (Bar == 2 && Value == 100)
            *log_ << QStringLiteral("pos 2 100");
    }
    bool StepIt(int) override { return true; }

private:
    QStringList* log_;
};

class TQuietProtocol : public IImportProtocol {
public:
    explicit TQuietProtocol(QStringList* Lines) : lines_(Lines) {}
    void AddEntry(const QString& Group, const QString& Line) override { *lines_ << Group + u' ' + Line; }
    int GetEntryCount() override { return int(lines_->size()); }
    void ShowModal() override {}

private:
    QStringList* lines_;
};

} // namespace

TEST(AlbumCameraImport, ItemIsTransferredStoredUnderItsNameAndTheTransferFileGoes)
{
    QTemporaryDir tmp;
    const QByteArray previous = qgetenv("TMPDIR");
    qputenv("TMPDIR", tmp.path().toLocal8Bit());
    {
        TLocalAlbums albums;
        const QString file = albums.NewAlbum(QStringLiteral("Kamera.ova"));
        ComPtr<IOrvelaDatabase> album = albums.Open(file);
        ASSERT_TRUE(album);
        QTemporaryDir card;
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        ASSERT_TRUE(testsupport::WritePicture(card.filePath(QStringLiteral("DSC_0042.jpg")), image));

        const QString port = QStringLiteral("disk:") + card.path();
        auto detect = [port] { return QList<CameraId>{CameraId{QStringLiteral("Directory Browse"), port}}; };
        TWiaManager manager(std::make_unique<CameraManager>(detect, nullptr), nullptr);
        TWiaDevice* device = manager.FindDevice(card.path());
        ASSERT_TRUE(device);
        device->Connect();
        std::unique_ptr<TWiaItem> item;
        ASSERT_TRUE(device->FindItem(QStringLiteral("DSC_0042.jpg"), item));

        QStringList bars, lines;
        TPictureProgressFactory oldProgress = SetPictureProgressFactory(
            [&](QObject*, TspSkinData*, const QString&, uint8_t, int, uint8_t) -> std::unique_ptr<IPictureProgress> {
                return std::make_unique<TRecordedBars>(&bars);
            });
        TImportProtocolFactory oldProtocol = SetImportProtocolFactory(
            [&](QWidget*, TspSkinData*) -> std::unique_ptr<IImportProtocol> { return std::make_unique<TQuietProtocol>(&lines); });
        TImportEntries entries;
        entries.push_back(TImportDataEntry::CreateForWiaItem(std::move(item)));
        TNewPictureDefaults defaults;
        InitDropImportDefaults(defaults);
        defaults.StorageMode = 1; // the item is stored in the album whatever the defaults say
        TAlbumImport(album.Get(), nullptr).ImportSources(entries, defaults);
        SetPictureProgressFactory(oldProgress);
        SetImportProtocolFactory(oldProtocol);

        EXPECT_TRUE(lines.isEmpty()) << lines.join(u'\n').toStdString();
        EXPECT_TRUE(bars.contains(QStringLiteral("bars 2")));
        EXPECT_TRUE(bars.contains(QStringLiteral("max 2 100")));
        EXPECT_TRUE(bars.contains(QStringLiteral("pos 2 100"))) << bars.join(u',').toStdString();
        ComPtr<IOrvelaPictures> pictures = album->GetPictures()->Clone(WordFalse);
        ComPtr<IOrvelaPicture> p = pictures->First();
        ASSERT_TRUE(p);
        EXPECT_EQ(p->GetAttribute(QStringLiteral("Title")).AsString(), QStringLiteral("DSC_0042"));
        EXPECT_TRUE(IsTrue(p->IsImageRelative()));
        EXPECT_FALSE(pictures->Next());
        EXPECT_EQ(QDir(GetTempDirectory()).entryList(QDir::Files | QDir::Hidden), QStringList());
        entries.clear();
        device->Disconnect();
        albums.Close(album);
    }
    qputenv("TMPDIR", previous);
}

// Camera items chosen in the "Read photos" file dialog come back as item paths, which the
// assistant looks up in the program's camera manager.
TEST(AlbumCameraImport, AssistantTurnsCameraItemPathsIntoCameraSources)
{
    QTemporaryDir card;
    QImage image(32, 24, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    ASSERT_TRUE(testsupport::WritePicture(card.filePath(QStringLiteral("DSC_0007.jpg")), image));
    const QString port = QStringLiteral("disk:") + card.path();
    TGlobalCreators& creators = GlobalCreators();
    const auto previous = creators.WiaManager;
    creators.WiaManager = [port]() -> std::unique_ptr<TObject> {
        auto detect = [port] { return QList<CameraId>{CameraId{QStringLiteral("Directory Browse"), port}}; };
        return std::make_unique<TWiaManager>(std::make_unique<CameraManager>(detect, nullptr), nullptr);
    };
    {
        TImportAssistantLogic logic(nullptr);
        const QString prefix = QLatin1String(WiaItemPathMarker) + card.path() + QStringLiteral(":\\");
        ASSERT_TRUE(TImportAssistantLogic::IsCameraItemPath(prefix + QStringLiteral("DSC_0007.jpg")));
        auto found = logic.ResolveCameraItem(prefix + QStringLiteral("DSC_0007.jpg"));
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->Kind, idkWiaItem);
        ASSERT_NE(found->WiaItem, nullptr);
        EXPECT_EQ(TImportAssistantLogic::Label(*found), QStringLiteral("DSC_0007"));
        EXPECT_EQ(logic.ResolveCameraItem(prefix + QStringLiteral("missing.jpg")), nullptr);
        EXPECT_EQ(logic.DeviceMenuEntries(), QStringList{QStringLiteral("Directory Browse [WIA]")});

        // The device menu follows the manager's device changes only while the dialog is open.
        auto* manager = dynamic_cast<TWiaManager*>(GetWiaManager());
        ASSERT_NE(manager, nullptr);
        int own = 0, refills = 0;
        manager->OnDevicesChanged = [&own](TObject*) { ++own; };
        logic.InstallDeviceHandler([&refills] { ++refills; });
        manager->OnDevicesChanged(manager);
        logic.Close();
        manager->OnDevicesChanged(manager);
        EXPECT_EQ(refills, 1);
        EXPECT_EQ(own, 1) << "the previous handler is back after the close";
        found.reset();
    }
    FreeGlobals();
    creators.WiaManager = previous;
}
