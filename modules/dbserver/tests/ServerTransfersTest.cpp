// Cancelling the host's progress window during server album transfers against the fixture
// server: a large picture download, a large upload and a map's files folder. A cancelled
// transfer leaves no file, stamps nothing, shows no error, and the next call starts afresh.

#include "model/OrvelaLists.h"
#include "model/tests/support/FakeHost.h"
#include "modules/dbserver/DbModuleSrv.h"
#include "modules/dbserver/ServerFileCache.h"
#include "modules/dbserver/ServerMaps.h"
#include "modules/dbserver/ServerPictures.h"
#include "modules/dbserver/tests/ConnectionTestSupport.h"

#include <QDir>

using namespace orvelasrv;

namespace {

// A host whose progress window answers Cancel at the given step (0: never).
class TCancelClient : public TFakeClient {
public:
    // Steps counts only while CancelAt is set and is not reset between transfers, so a test that
    // cancels twice would have to zero it in between.
    int CancelAt = 0, Steps = 0;
    // The -1 means that no position has been reported yet.
    int MainBegun = 0, MainEnded = 0, MainLast = -1;
    void BeginMainProgress(int) override { ++MainBegun; }
    void SetMainProgress(int Position) override { MainLast = Position; }
    void EndMainProgress() override { ++MainEnded; }
    WordBool StepProgress() override
    {
        // The base class records the step before the answer is worked out, so the cancelled step
        // appears in Progress too.
        TFakeClient::StepProgress();
        // True lets the transfer go on. With CancelAt 2 the first step gives 1 < 2 and continues,
        // the second gives 2 < 2 and cancels.
        return ToWordBool(CancelAt == 0 || ++Steps < CancelAt);
    }
};

const QByteArray& Large()
{
    static const QByteArray b = [] {
        // These are 8388608 bytes, enough for a transfer to show the window and step through it.
        // The first byte of each 4096-byte block runs from a to z and starts over, so a block that
        // is lost or swapped with its neighbour breaks the comparison.
        QByteArray a(8 << 20, 'x');
        for (int i = 0; i < a.size(); i += 4096)
            a[i] = char('a' + i / 4096 % 26);
        return a;
    }();
    return b;
}

struct TransfersTest : ConnectionTest {
    // Host and the base fixture's Client are the same object; Host keeps the type that has the
    // counters and CancelAt. The constructor sets Client, so it is in place before SetUp opens the
    // connection.
    ComPtr<TCancelClient> Host{new TCancelClient};
    TransfersTest() { Client = ComPtr<TFakeClient>(Host.Get()); }
    int64_t Album = 0, Pic = 0, Small = 0, Tiles = 0;
    // Members are destroyed in reverse order, so the module outlives the connection and the album
    // it made.
    ComPtr<IOrvelaDbModule> Module{new TDbModule};
    ComPtr<IOrvelaServer> Connection;
    ComPtr<IOrvelaDatabase> Db;

    void SetUp() override
    {
        ConnectionTest::SetUp();
        // The model is filled before Open, because the album must exist when it is opened.
        Server.WithModel([this](albumserver::AlbumServerModel& m) {
            Album = m.AddAlbum(QStringLiteral("Sommer"));
            Pic = m.AddPicture(Album, 0, QStringLiteral("Gross"));
            m.Pictures[Pic].imageFileName = QStringLiteral("IMG_0001.JPG");
            // This date is what the cache entry carries as its time stamp once the image has been
            // fetched completely.
            m.Pictures[Pic].imageFileDate = 45000.0;
            m.Files[QStringLiteral("pictures/%1/image").arg(Pic)] = Large();
            Small = m.AddPicture(Album, 0, QStringLiteral("Klein"));
            m.Pictures[Small].imageFileName = QStringLiteral("IMG_0002.JPG");
            m.Pictures[Small].imageFileDate = 45000.0;
            m.Files[QStringLiteral("pictures/%1/image").arg(Small)] = "small";
            Tiles = m.AddMap(Album, QStringLiteral("tiles.ovm"));
            // The number is padded to two digits, so the files run from tile01.png to tile40.png.
            for (int i = 1; i <= 40; ++i)
                m.Files[QStringLiteral("maps/%1/tile%2.png").arg(Tiles).arg(i, 2, 10, QLatin1Char('0'))] =
                    QByteArray("tile ") + QByteArray::number(i);
            return 0;
        });
        Open();
    }
    // Can be called again within a test to reconnect with other descriptor elements. The old album
    // is closed and released before its connection.
    void Open(const QString& Extra = {})
    {
        if (Db)
            Db->Close();
        Db.Reset();
        Connection.Reset();
        Connection = Module->ConnectServer(Descriptor(Extra), QStringLiteral("anna"), QStringLiteral("geheim-7Q"), Client.Get());
        QString error;
        Db = Module->OpenServerAlbum(Connection.Get(), int(Album), WordFalse, nullptr, Client.Get(), error);
        // An ASSERT in a helper ends only the helper, so after a failure here the test itself
        // still runs on.
        ASSERT_TRUE(Db);
    }
    void TearDown() override
    {
        if (Db)
            Db->Close();
        Db.Reset();
        Connection.Reset();
    }
    TOrvelaDatabaseSrv* Srv() const { return static_cast<TOrvelaDatabaseSrv*>(Db.Get()); }
    ComPtr<IOrvelaPicture> Picture(int64_t Id)
    {
        // The filter is set on a clone, which leaves the album's own list unfiltered.
        const ComPtr<IOrvelaPictures> all = Db->GetPictures()->Clone(WordFalse);
        all->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(Id)));
        return all->First();
    }
    ComPtr<IOrvelaMap> Map(int64_t Id)
    {
        const ComPtr<IOrvelaMaps> maps = Db->GetMaps()->Clone(WordFalse);
        maps->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(Id)));
        return maps->First();
    }
    // Counts the file downloads whose path contains the given part. SOAP calls are left out by the
    // "/files/" prefix, and ClearRecords starts the count afresh.
    int Gets(const QString& PathPart)
    {
        int n = 0;
        for (const auto& c : Server.Calls())
            n += c.Path.startsWith(u"/files/") && c.Path.contains(PathPart);
        return n;
    }
    static QStringList FilesIn(const QString& Folder)
    {
        // Hidden files are listed as well, so a temporary file cannot go unnoticed by its
        // attributes.
        return QDir(Folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
    // The large image's file in the cache folder, or a temporary one made for it.
    QStringList CacheFiles() const
    {
        return FilesIn(Srv()->Cache()->Folder()).filter(QStringLiteral("IMG_0001"));
    }
};

} // namespace

TEST_F(TransfersTest, CancelDuringAPictureDownloadLeavesNoFileAndTheNextCallFetchesAgain)
{
    const ComPtr<IOrvelaPicture> p = Picture(Pic);
    ASSERT_TRUE(p);
    Host->CancelAt = 2;
    Host->Progress.clear();
    Server.ClearRecords();
    EXPECT_THROW(p->GetImageFile(), EAbort);
    EXPECT_TRUE(Host->Shown.isEmpty()) << Host->Shown.join(u'\n').toStdString();
    // Checked first, because front and back below need entries to read.
    ASSERT_GE(Host->Progress.size(), 3);
    EXPECT_EQ(Host->Progress.front(), QStringLiteral("begin Loading IMG_0001.JPG 100 -1"));
    EXPECT_EQ(Host->Progress.back(), QStringLiteral("end"));
    // The window was told to cancel at the second step, and no further step may follow.
    EXPECT_EQ(Host->Progress.count(QStringLiteral("step")), 2);
    EXPECT_TRUE(CacheFiles().isEmpty()) << CacheFiles().join(u' ').toStdString();
    // The entry itself stays after a cancelled download; its stamp of 0 is what marks it as not
    // loaded.
    TFileCacheEntry* e = Srv()->Cache()->FindEntry(static_cast<TOrvelaPictureSrv*>(p.Get())->CacheKey(TOrvelaPictureSrv::fkImage));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->GetTimeStamp(), 0);

    // Not cancelled, the same call fetches the whole file with the window stepped to its end.
    Host->CancelAt = 0;
    Host->Progress.clear();
    const QString file = p->GetImageFile();
    EXPECT_EQ(QFileInfo(file).fileName(), QStringLiteral("IMG_0001.JPG"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), Large());
    // One request from the cancelled download and one from this call: nothing of the first was
    // reused.
    EXPECT_EQ(Gets(QStringLiteral("/image")), 2);
    // The window was opened with 100 steps, so a completed transfer has to use up all of them.
    EXPECT_EQ(Host->Progress.count(QStringLiteral("step")), 100);
    EXPECT_EQ(e->GetTimeStamp(), 45000.0);
}

TEST_F(TransfersTest, ASmallDownloadShowsNoProgressWindow)
{
    const ComPtr<IOrvelaPicture> p = Picture(Small);
    ASSERT_TRUE(p);
    // The first step would cancel, so success shows that this five-byte file was loaded without a
    // single step.
    Host->CancelAt = 1;
    Host->Progress.clear();
    const QString file = p->GetImageFile();
    EXPECT_TRUE(QFileInfo::exists(file));
    EXPECT_TRUE(Host->Progress.isEmpty()) << Host->Progress.join(u',').toStdString();
}

TEST_F(TransfersTest, CancelDuringAnUploadSendsNothingAndChangesNothing)
{
    const QString wav = Dir.filePath(QStringLiteral("note.wav"));
    {
        QFile f(wav);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Large());
    }
    const ComPtr<IOrvelaPicture> p = Picture(Small);
    ASSERT_TRUE(p);
    Host->CancelAt = 3;
    Host->Progress.clear();
    EXPECT_THROW(p->SetAudio(wav), EAbort);
    EXPECT_TRUE(Host->Shown.isEmpty()) << Host->Shown.join(u'\n').toStdString();
    EXPECT_TRUE(Server.Uploads().empty());
    EXPECT_FALSE(IsTrue(p->HasAudio()));
    EXPECT_EQ(Host->Progress.value(0), QStringLiteral("begin Uploading note.wav 100 -1"));
    EXPECT_EQ(Host->Progress.back(), QStringLiteral("end"));

    // Whether the main display had begun by the time of the cancel is left open; if it had, it
    // must have been ended.
    EXPECT_EQ(Host->MainBegun, Host->MainEnded);

    // The main display follows the upload's bytes and ends with it.
    Host->CancelAt = 0;
    // The counters still hold what the cancelled attempt left and have to be zeroed for the exact
    // counts below.
    Host->MainBegun = Host->MainEnded = 0;
    p->SetAudio(wav);
    ASSERT_EQ(Server.Uploads().size(), 1u);
    EXPECT_EQ(Server.Uploads()[0].Data.size(), Large().size());
    EXPECT_EQ(Host->MainBegun, 1);
    EXPECT_EQ(Host->MainEnded, 1);
    // The position is counted in bytes, so the last one reported has to reach at least the file's
    // size.
    EXPECT_GE(Host->MainLast, Large().size());
}

TEST_F(TransfersTest, CancelWhileAMapsFilesGoUpRestoresTheFoldersStamp)
{
    const ComPtr<IOrvelaMap> map = Map(Tiles);
    ASSERT_TRUE(map);
    // Loads the 40 files first, with CancelAt still 0, so that the folder is complete and stamped
    // before the upload.
    const QString folder = map->GetFilesFolder();
    TFileCacheEntry* e = Srv()->Cache()->FindEntry(static_cast<TOrvelaMapSrv*>(map.Get())->CacheKey());
    ASSERT_TRUE(e);
    const double stamp = e->GetTimeStamp();
    // With a stamp of 0 the later comparison could not tell a restored stamp from a cleared one.
    ASSERT_GT(stamp, 0);
    Host->CancelAt = 1;
    Host->Progress.clear();
    EXPECT_THROW(map->SetMapFile(QStringLiteral("map.ovd"), QStringLiteral("[Map]"), nullptr), EAbort);
    EXPECT_TRUE(Host->Shown.isEmpty()) << Host->Shown.join(u'\n').toStdString();
    EXPECT_EQ(Host->Progress.value(0), QStringLiteral("begin Uploading the map's files 40 -1"));
    EXPECT_EQ(Host->Progress.back(), QStringLiteral("end"));
    // A limit and not an exact number, since transfers may run side by side and some can finish
    // before the cancel takes effect.
    EXPECT_LT(Server.Uploads().size(), 40u);
    EXPECT_EQ(e->GetTimeStamp(), stamp);
    // The cancel concerns the upload; the local copies must all still be there.
    EXPECT_EQ(FilesIn(folder).size(), 40);
}

TEST_F(TransfersTest, CancelDuringAMapsFilesFolderKeepsNoPartAndStampsNothing)
{
    const ComPtr<IOrvelaMap> map = Map(Tiles);
    ASSERT_TRUE(map);
    Host->CancelAt = 1;
    Host->Progress.clear();
    Server.ClearRecords();
    EXPECT_THROW(map->GetFilesFolder(), EAbort);
    EXPECT_TRUE(Host->Shown.isEmpty()) << Host->Shown.join(u'\n').toStdString();
    EXPECT_EQ(Host->Progress.value(0), QStringLiteral("begin Loading the map's files 40 -1"));
    EXPECT_EQ(Host->Progress.back(), QStringLiteral("end"));
    TFileCacheEntry* e = Srv()->Cache()->FindEntry(static_cast<TOrvelaMapSrv*>(map.Get())->CacheKey());
    ASSERT_TRUE(e);
    // GetFilesFolder has thrown, so the path is put together from the cache entry. The successful
    // call below must return the same one.
    const QString folder = Srv()->Cache()->Folder() + e->GetFolderName();
    EXPECT_TRUE(FilesIn(folder).isEmpty()) << FilesIn(folder).join(u' ').toStdString();
    EXPECT_EQ(e->GetTimeStamp(), 0);

    Host->CancelAt = 0;
    Server.ClearRecords();
    EXPECT_EQ(map->GetFilesFolder(), folder);
    EXPECT_EQ(FilesIn(folder).size(), 40);
    // All 40 are requested again, so no file of the cancelled attempt was taken as already
    // present.
    EXPECT_EQ(Gets(QStringLiteral("/tile")), 40);
    // Progress was not cleared in between: one step comes from the cancelled attempt and 40 from
    // the complete one.
    EXPECT_EQ(Host->Progress.count(QStringLiteral("step")), 1 + 40);
}

TEST_F(TransfersTest, TheDescriptorBoundsTheTransfersThatRunAtOnce)
{
    // Read from the descriptor: 8 unless set, at least 1.
    const struct {
        const char* Extra;
        int Expected;
    } cases[] = {{"", 8}, {"<Client MaxTransfers=\"3\"/>", 3}, {"<Client MaxTransfers=\"0\"/>", 1},
                 {"<Client MaxTransfers=\"-2\"/>", 1}};
    // Values below 1 are raised to 1, so 0 and -2 both still allow one transfer at a time.
    for (const auto& c : cases)
        EXPECT_EQ(TServerDescriptor::Load(Descriptor(QLatin1String(c.Extra))).MaxTransfers, c.Expected) << c.Extra;

    // Bound to one, a map's 40 files come one after another.
    Open(QStringLiteral("<Client MaxTransfers=\"1\"/>"));
    const ComPtr<IOrvelaMap> map = Map(Tiles);
    ASSERT_TRUE(map);
    EXPECT_EQ(FilesIn(map->GetFilesFolder()).size(), 40);
    EXPECT_EQ(Server.MaxConcurrentDownloads(), 1);
}
