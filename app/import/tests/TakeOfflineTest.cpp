// Taking pictures offline: the texts, the budget and the buttons of the wizard's logic, the
// folder run on a real local album (checked with sqlite3 and brought back online), the disc
// run into an ISO image through the image recorder (checked with xorriso) and the existing
// disc medium on libburn's stdio drive; screenshots of both pages.

#include "app/core/OrvelaGlobals.h"
#include "app/import/TakeOffline.h"
#include "app/import/TakeOfflineDlg.h"
#include "app/import/tests/BurnTestSupport.h"
#include "common/base/XFileHelpers.h"
#include "controls/burn/BurnerLib.h"
#include "controls/shell/ShellControls.h"
#include "model/OrvelaLists.h"
#include "model/widgets/tests/CategoryTreeTestSupport.h"
#include "platform/burn/BurnSdk.h"
#include "platform/testing/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStorageInfo>

#include <cstdio>
#include <limits>
#include <map>

using namespace cattest;
using namespace burnsupport;

namespace {

// Drives the wizard's logic object through whole runs and compares the album, the target and the
// disk before and after. A typical test adds pictures, takes a snapshot of the online files with
// their hashes, calls Open to count them, picks a target or an existing medium and calls Next.
// Dialog answers have to be queued before the call that asks for them, and teardown fails if one
// is left over. The disc fixture builds on the folder fixture and replaces the burn dialog and the
// progress window with callbacks, so that burning runs to its end without a user. The first tests
// need no album, and the last one works on the form.
const QString kJpeg = QStringLiteral("{b96b3cae-0728-11d3-9d7b-0000f81ef32e}");
// 64 bits wide, so that products such as 5000 * MiB (5,242,880,000) do not overflow an int.
constexpr int64_t MiB = 1024 * 1024;

// Gives an empty string when there is no shared fixture folder; the existence check in SetUp then
// fails and the test is skipped.
QString Fixture(const QString& Name)
{
    const QString dir = testsupport::SharedFixtureDir();
    return dir.isEmpty() ? QString() : dir + QStringLiteral("/cameras/") + Name;
}

// A file that cannot be opened gives an empty array, which differs from any real digest of 64 hex
// digits.
QByteArray Sha256(const QString& File)
{
    QFile f(File);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return h.result().toHex();
}

// Hidden files count, subfolders do not. The list is sorted because the tests compare it as a
// whole with a sorted list of their own.
QStringList FilesIn(const QString& Dir)
{
    QStringList list = QDir(Dir).entryList(QDir::Files | QDir::Hidden);
    list.sort();
    return list;
}

TEST(TakeOfflineTexts, MegabytesEntriesAndBudget)
{
    const QLocale german(QLocale::German, QLocale::Germany);
    // One byte short of 1235 MiB still shows 1234: the size is cut off, not rounded.
    EXPECT_EQ(MegabytesText(1234 * MiB + MiB - 1, german), QStringLiteral("1.234 MB")) << "two integer divisions";
    EXPECT_EQ(MegabytesText(MiB - 1, german), QStringLiteral("0 MB"));
    EXPECT_EQ(MegabytesText(int64_t(5) * 1024 * 1024 * MiB, german), QStringLiteral("5.242.880 MB")) << "64 bits";
    EXPECT_EQ(MegabytesText(1234 * MiB, QLocale(QLocale::English)), QStringLiteral("1,234 MB"));
    // The largest 64-bit value marks free space that is not known, and the entry then drops its
    // bracket. Zero is a real value and is shown as "0 MB free".
    const int64_t unknown = std::numeric_limits<int64_t>::max();
    // Type 3 is neither disc nor folder and gets no prefix.
    struct TCase {
        uint8_t type;
        int64_t free;
        const char* text;
    } cases[] = {
        {mtRemovable, 650 * MiB, "[CD] Urlaub (650 MB free)"},
        {mtFolder, 5000 * MiB, "[DIR] Urlaub (5.000 MB free)"},
        {3, 0, "Urlaub (0 MB free)"},
        {mtRemovable, unknown, "[CD] Urlaub"},
        {mtFolder, unknown, "[DIR] Urlaub"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(MediumEntryText(c.type, QStringLiteral("Urlaub"), c.free, german), QString::fromLatin1(c.text));

    // Both start at -1 so that a result the function failed to set would show up in the checks.
    int64_t used = -1, budget = -1;
    // Used is 700 - 100 = 600 MiB. A tenth of the capacity, 70 MiB, is kept back from the 100
    // free, which leaves a budget of 30.
    ASSERT_TRUE(DiscBudget(700.0 * MiB, 100.0 * MiB, used, budget));
    EXPECT_EQ(used, 600 * MiB);
    EXPECT_EQ(budget, 30 * MiB) << "70 MB of 700 MB stay free";
    // Exactly a tenth free is still accepted, with a budget of zero; one byte less is refused.
    ASSERT_TRUE(DiscBudget(700.0 * MiB, 70.0 * MiB, used, budget));
    EXPECT_EQ(budget, 0);
    EXPECT_FALSE(DiscBudget(700.0 * MiB, 70.0 * MiB - 1, used, budget)) << "a tenth above the free bytes";
    EXPECT_FALSE(DiscBudget(700.0 * MiB, 0, used, budget));
}

TEST(TakeOfflineTexts, ButtonsOfBothPages)
{
    TTakeOfflineLogic logic;
    EXPECT_EQ(logic.Name, QStringLiteral("New medium"));
    TTakeOfflineLogic::TButtons b = logic.UpdateButtons();
    EXPECT_EQ(b.Description, QStringLiteral("Step 1 of 2: Select pictures"));
    EXPECT_EQ(b.NextCaption, QStringLiteral("Next >"));
    EXPECT_TRUE(b.Next);
    EXPECT_FALSE(b.Back);
    EXPECT_FALSE(b.MediumSelectEnabled) << "an album without media";
    // One entry in the list is enough to enable the choice of an existing medium, which was off
    // above.
    logic.Media.push_back({QStringLiteral("[DIR] A"), 7});
    logic.ShowPage(1);
    // Each row is one state of page two. In item and device, -1 means that nothing is picked.
    struct TCase {
        const char* what;
        bool existing;
        int item;
        TOfflineTargetKind kind;
        int device;
        const char* name;
        bool finish;
        bool createFolder;
    } cases[] = {
        {"nothing chosen", false, -1, otkNone, -1, "New medium", false, false},
        {"a folder", false, -1, otkFolder, -1, "New medium", true, true},
        {"a folder, empty name", false, -1, otkFolder, -1, "  ", false, true},
        {"a drive", false, -1, otkDrive, 0, "New medium", true, false},
        {"the drives' heading", false, -1, otkDrive, -1, "New medium", false, false},
        {"existing, none picked", true, -1, otkNone, -1, "New medium", false, false},
        {"existing medium", true, 0, otkNone, -1, "New medium", true, false},
        {"existing medium, empty name", true, 0, otkNone, -1, "", false, false},
    };
    for (const TCase& c : cases) {
        // The target is set before UseExisting because choosing a target can clear that flag, as
        // the end of this test shows. In the other order the rows for existing media would lose
        // it.
        logic.SelectTarget(c.kind, QStringLiteral("/tmp"), c.device);
        logic.UseExisting = c.existing;
        logic.MediumItem = c.item;
        logic.Name = QString::fromLatin1(c.name);
        b = logic.UpdateButtons();
        // Finish needs a name that is not blank and a complete target: a folder, a drive with a
        // device number, or a picked existing medium.
        EXPECT_EQ(b.Next, c.finish) << c.what;
        // Creating a folder depends on the folder target alone, so it stays enabled while a blank
        // name blocks Finish.
        EXPECT_EQ(b.CreateFolder, c.createFolder) << c.what;
        EXPECT_EQ(b.NextCaption, QStringLiteral("Finish"));
        EXPECT_EQ(b.Description, QStringLiteral("Step 2 of 2: Select or create offline medium"));
        EXPECT_TRUE(b.Back);
        EXPECT_TRUE(b.MediumSelectEnabled);
    }
    logic.UseExisting = true;
    logic.SelectTarget(otkFolder, QStringLiteral("/tmp"), -1);
    EXPECT_FALSE(logic.UseExisting) << "choosing a tree entry checks \"Create new offline medium:\"";
}

// Holds one new album and a logic object set to take all its pictures. The tests fill the album
// through Add and look at the outcome through OnlineFiles, OnlyMedium, Fresh and AlbumDatabase.
class TakeOfflineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The skip leaves SetUp before the album exists, yet TearDown still runs, so everything
        // released there has to cope with being unset.
        if (!QFileInfo::exists(Fixture(QStringLiteral("exiv2-bug1114.jpg"))))
            GTEST_SKIP() << testsupport::MissingSharedFixture(QStringLiteral("cameras/exiv2-bug1114.jpg"));
        album = albums.New(QStringLiteral("Offline.ova"));
        ASSERT_TRUE(album);
        ASSERT_TRUE(work.isValid());
        // The client keeps refused media across tests; one left over could make a lookup give up
        // without asking.
        GetClient()->ResetRefusedMedia();
        logic.Database = album;
        logic.PictureChoice = epcAll;
    }
    void TearDown() override
    {
        EXPECT_EQ(albums.dialogs.Unexpected, QStringList());
        EXPECT_TRUE(albums.dialogs.Finished()) << "every scripted answer was asked for";
        // The logic holds references of its own to the album and its picture lists. They go first,
        // so that the album is not closed while they are still held.
        logic.OfflinePictures.Reset();
        logic.SelectedPictures.Reset();
        logic.Database.Reset();
        album.Reset();
        albums.CloseAll();
    }
    QString Source(const QString& FixtureName)
    {
        // The counter makes the name unique, so a fixture can be used several times: the first
        // copy of a.jpg is src1-a.jpg.
        const QString copy = work.filePath(QStringLiteral("src%1-").arg(++added) + FixtureName);
        EXPECT_TRUE(QFile::copy(Fixture(FixtureName), copy));
        // A copy inherits the permissions of the fixture, which may be read-only, while these
        // files are written to and deleted later.
        QFile(copy).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return copy;
    }
    QString Sound(const QString& Name)
    {
        const QString file = work.filePath(Name);
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        // Filler behind a RIFF tag, not playable sound. Length and letter follow the counter so
        // that notes differ in size and hash: with added at 3 it is 2021 times 'd'.
        f.write(QByteArray("RIFF") + QByteArray(2000 + added * 7, char('a' + added % 20)));
        return file;
    }
    // A single picture: its image copied into the album (or left outside), optionally an
    // original kept and a sound note.
    ComPtr<IOrvelaPicture> Add(const QString& FixtureName, bool InAlbum = true, bool Audio = false,
                               const QString& Original = QString())
    {
        ComPtr<IOrvelaPicture> p = album->GetPictures()->Add(picSingle);
        // The original goes in first, and the second SetImage then takes its place as the current
        // image while the album keeps the earlier one.
        if (!Original.isEmpty())
            p->SetImage(Source(Original), kJpeg, WordTrue, WordFalse);
        p->SetImage(Source(FixtureName), kJpeg, ToWordBool(InAlbum), WordFalse);
        // The counter is raised before Sound runs, so the note gets a new name and a new content
        // together.
        if (Audio)
            p->SetAudio(Sound(QStringLiteral("note%1.wav").arg(++added)));
        return p;
    }
    // Every online file of the album's single pictures with its SHA-256.
    std::map<QString, QByteArray> OnlineFiles()
    {
        std::map<QString, QByteArray> files;
        // A separate list without a filter, so the walk covers the whole album and leaves the
        // position of the album's own list alone.
        ComPtr<IOrvelaPictures> all = album->GetPictures()->Clone(WordFalse);
        for (ComPtr<IOrvelaPicture> p = all->First(); p; p = all->Next()) {
            // A series is skipped because its members are in the list as single pictures.
            if (p->GetPicType() != picSingle)
                continue;
            // An offline id of 0 means that the file is still online. The image, the original and
            // the sound note are tested separately, since a run can move one and leave another.
            if (p->GetImageOfflineId() == 0)
                files[p->GetImageFileNoPrompt()] = Sha256(p->GetImageFileNoPrompt());
            if (IsTrue(p->HasOriginalImage()) && p->GetOriginalImageOfflineId() == 0)
                files[p->GetOriginalImageFileNoPrompt()] = Sha256(p->GetOriginalImageFileNoPrompt());
            if (IsTrue(p->HasAudio()) && p->GetAudioOfflineId() == 0)
                files[p->GetAudioFileNoPrompt()] = Sha256(p->GetAudioFileNoPrompt());
        }
        return files;
    }
    ComPtr<IOrvelaMedium> OnlyMedium()
    {
        ComPtr<IOrvelaMedia> media = album->GetMedia()->Clone(WordFalse);
        int count = 0;
        ComPtr<IOrvelaMedium> m = media->FirstEx(count);
        // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
        // Without any medium the result is null, so callers check it.
        EXPECT_EQ(count, 1);
        return m;
    }
    int MediaCount()
    {
        int count = 0;
        album->GetMedia()->Clone(WordFalse)->FirstEx(count);
        return count;
    }
    // A copy of the album database: the open album holds it locked, and what it committed
    // is in the file.
    QString AlbumDatabase()
    {
        QDirIterator it(albums.dir.path(), {QStringLiteral("Album.db")}, QDir::Files, QDirIterator::Subdirectories);
        // An empty result means that no database file was found, and the callers test for it.
        if (!it.hasNext())
            return {};
        const QString copy = work.filePath(QStringLiteral("copy%1.db").arg(++added));
        const QString file = it.next();
        EXPECT_TRUE(QFile::copy(file, copy));
        // While the album is open its newest commits lie in the write-ahead log beside it.
        const QString log = file + QStringLiteral("-wal");
        // The log has to carry the name of the copy plus "-wal", since sqlite3 looks for it under
        // that name and would otherwise miss the newest commits.
        if (QFileInfo::exists(log))
            EXPECT_TRUE(QFile::copy(log, copy + QStringLiteral("-wal")));
        return copy;
    }
    // The picture as the album has it now.
    ComPtr<IOrvelaPicture> Fresh(IOrvelaPicture* Picture)
    {
        ComPtr<IOrvelaPictures> one = album->GetPictures()->Clone(WordFalse);
        // The filter leaves at most this one picture. Callers use the result without a null check,
        // so the picture must still be in the album.
        one->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(Picture->GetId())));
        return one->First();
    }

    TAlbums albums{IMPORT_TESTS_LOCAL_MODULE};
    ComPtr<IOrvelaDatabase> album;
    QTemporaryDir work;
    TTakeOfflineLogic logic;
    // Shared by the helpers for sources, sound notes and database copies, so that their file names
    // do not collide within a test.
    int added = 0;
};

TEST_F(TakeOfflineTest, CountingFollowsTheAlbumFolderRuleAndSeries)
{
    ComPtr<IOrvelaPicture> inside = Add(QStringLiteral("exiv2-bug1114.jpg"), true, true,
                                        QStringLiteral("exiv2-canon-eos-20d.jpg"));
    ComPtr<IOrvelaPicture> outside = Add(QStringLiteral("exiv2-nikon-d70.jpg"), false, true);
    // Image outside the album and no sound note: with the album folder rule on, this picture has
    // nothing to move and is not counted.
    ComPtr<IOrvelaPicture> bare = Add(QStringLiteral("exiv2-kodak-dc210.jpg"), false, false);
    ComPtr<IOrvelaPicture> m1 = Add(QStringLiteral("exiv2-bug884a.jpg"));
    ComPtr<IOrvelaPicture> m2 = Add(QStringLiteral("exiv2-olympus-c8080wz.jpg"));
    ComPtr<TOrvelaIntList> ids = TOrvelaIntList::Create();
    ids->Add(m1->GetId());
    ids->Add(m2->GetId());
    ComPtr<IOrvelaPicture> series = album->GetPictures()->AddSeries(ids.Get());
    ASSERT_TRUE(series);

    // The first size is widened so that the whole sum is done in 64 bits.
    const int64_t insideBytes = int64_t(inside->GetImageFileSize()) + inside->GetOriginalImageFileSize() +
                                inside->GetAudioFileSize();
    const int64_t seriesBytes = int64_t(m1->GetImageFileSize()) + m2->GetImageFileSize();
    logic.Open();
    // The four are inside, outside, m1 and m2. The entry of the series itself adds nothing.
    EXPECT_EQ(logic.PictureCount, 4) << "the outside picture counts by its sound note, the series by its members";
    EXPECT_EQ(logic.RequiredBytes, insideBytes + outside->GetAudioFileSize() + seriesBytes);
    EXPECT_TRUE(albums.dialogs.Log.contains(QStringLiteral("progress Preparing pictures... 4 0")))
        << albums.dialogs.Log.join(u',').toStdString();

    // Without the rule the images outside the album count too: bare becomes the fifth picture, and
    // outside adds its image to the bytes.
    logic.RelativeOnly = false;
    logic.CountPictures();
    EXPECT_EQ(logic.PictureCount, 5);
    EXPECT_EQ(logic.RequiredBytes, insideBytes + outside->GetImageFileSize() + outside->GetAudioFileSize() +
                                       bare->GetImageFileSize() + seriesBytes);

    logic.PictureChoice = epcMarked;
    ComPtr<IOrvelaPictures> selected = album->GetPictures()->Clone(WordFalse);
    // The selection holds only the series, yet two pictures are counted, because a series is
    // replaced by its members.
    selected->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(series->GetId())));
    logic.SelectedPictures = selected;
    logic.CountPictures();
    EXPECT_EQ(logic.PictureCount, 2);
    EXPECT_EQ(logic.RequiredBytes, seriesBytes);
}

TEST_F(TakeOfflineTest, FolderRunMovesTheFilesAndRecordsTheMedium)
{
    if (!HasTool("sqlite3"))
        GTEST_SKIP() << "sqlite3 missing (scripts/install-deps)";
    ComPtr<IOrvelaPicture> inside = Add(QStringLiteral("exiv2-bug1114.jpg"), true, true,
                                        QStringLiteral("exiv2-canon-eos-20d.jpg"));
    ComPtr<IOrvelaPicture> outside = Add(QStringLiteral("exiv2-nikon-d70.jpg"), false, true);
    ComPtr<IOrvelaPicture> m1 = Add(QStringLiteral("exiv2-bug884a.jpg"));
    ComPtr<IOrvelaPicture> m2 = Add(QStringLiteral("exiv2-bug884a.jpg"));
    ComPtr<TOrvelaIntList> ids = TOrvelaIntList::Create();
    ids->Add(m1->GetId());
    ids->Add(m2->GetId());
    ASSERT_TRUE(album->GetPictures()->AddSeries(ids.Get()));
    const QString outsideImage = outside->GetImageFileNoPrompt();
    std::map<QString, QByteArray> before = OnlineFiles();
    // Three files of inside, two of outside and one for each series member make seven.
    ASSERT_EQ(before.size(), 7u);

    // On a file system of its own where the machine allows, so that its free bytes stay put.
    QTemporaryDir shm(QStringLiteral("/dev/shm/fotarium-offline-XXXXXX"));
    // Falls back to the work folder where /dev/shm cannot be used; the free space check below is
    // wider in that case.
    const QString base = shm.isValid() ? shm.path() : work.path();
    const QString folder = base + QStringLiteral("/Medium");
    QDir().mkpath(folder);
    logic.Open();
    EXPECT_FALSE(logic.UseExisting) << "no media yet";
    ASSERT_EQ(logic.PictureCount, 4);
    // Next returns true only for a finished run. Moving from page one to page two gives false, so
    // the page number is checked as well.
    EXPECT_FALSE(logic.Next());
    EXPECT_EQ(logic.Page, 1);
    logic.SelectTarget(otkFolder, folder, -1);
    logic.Name = QStringLiteral("Backup disk");

    // A folder that holds something already is refused and nothing is recorded.
    QFile stray(folder + QStringLiteral("/stray.txt"));
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    stray.close();
    // The answer to the refusal has to be queued before Next, which shows the message at once.
    albums.dialogs.ExpectMessage(mrOK);
    EXPECT_FALSE(logic.Next());
    EXPECT_EQ(albums.dialogs.Asked.last(),
              QStringLiteral("message 1 Directory already contains data. Please select an empty folder."));
    EXPECT_EQ(logic.Page, 1);
    EXPECT_EQ(MediaCount(), 0);
    // Same paths and same hashes: the refusal came before any file was moved or changed.
    EXPECT_EQ(OnlineFiles(), before);
    QFile::remove(stray.fileName());

    // With the stray file gone, the same target and name are accepted without another question.
    ASSERT_TRUE(logic.Next());
    EXPECT_FALSE(logic.SelectionUsed);
    ComPtr<IOrvelaMedium> medium = OnlyMedium();
    ASSERT_TRUE(medium);
    const QString guid = medium->GetIdentifier().ToString();
    // The medium stores the resolved path with a closing slash, and the temporary folder may be
    // reached through a link.
    const QString canonical = QFileInfo(folder).canonicalFilePath() + u'/';
    const int64_t available = QStorageInfo(canonical).bytesAvailable();
    // The expected content is the base name of every file from the snapshot except the outside
    // image, plus the marker named after the medium.
    QStringList names;
    for (const auto& [file, hash] : before)
        if (file != outsideImage)
            names << QFileInfo(file).fileName();
    names << guid;
    names.sort();
    EXPECT_EQ(FilesIn(canonical), names) << "the marker and every moved file, the outside image left";
    // One check for both directions: moved files are gone from their old place, and the outside
    // image is still there.
    for (const auto& [file, hash] : before)
        EXPECT_EQ(QFileInfo::exists(file), file == outsideImage) << file.toStdString();
    EXPECT_EQ(medium->GetMediumType(), mtFolder);
    EXPECT_EQ(medium->GetDirectory(), canonical);
    // Free space is read again after the run and other programs may write meanwhile, so only a
    // near match is asked for.
    EXPECT_NEAR(double(medium->GetFreeBytes()), double(available), shm.isValid() ? 4.0 * MiB : 256.0 * MiB);

    // The lookup finds the medium again by its marker, without asking.
    QString located;
    // The path found is the canonical one that was stored; no medium answer is queued here.
    EXPECT_TRUE(IsTrue(GetClient()->LocateMedium(medium.Get(), 0, located)));
    EXPECT_EQ(located, canonical);

    // The album database as sqlite3 reads it.
    const QString db = AlbumDatabase();
    ASSERT_FALSE(db.isEmpty());
    // sqlite3 prints the columns of a row separated by "|", which gives the form of the expected
    // text.
    const QString media = RunTool(QStringLiteral("sqlite3"),
                                  {db, QStringLiteral("SELECT MediumType, Directory, Name, FreeBytes, UUID FROM Media")});
    EXPECT_EQ(media, QStringLiteral("2|%1|Backup disk|%2|%3")
                         .arg(canonical)
                         .arg(medium->GetFreeBytes())
                         .arg(guid))
        << media.toStdString();
    const QString offline = RunTool(
        QStringLiteral("sqlite3"),
        {db, QStringLiteral("SELECT ID, ImageOffline_ID, OrgImageOffline_ID, AudioOffline_ID FROM Pictures "
                            "WHERE PicType = 0 ORDER BY ID")});
    const int id = medium->GetId();
    // Offline ids per picture for image, original and sound. With inside as 1 and the medium as 7,
    // the first row is "1|7|7|7". A 0 is a file still online, and an empty column is a file the
    // picture does not have.
    EXPECT_EQ(offline, QStringLiteral("%1|%5|%5|%5\n%2|0||%5\n%3|%5||\n%4|%5||")
                           .arg(inside->GetId())
                           .arg(outside->GetId())
                           .arg(m1->GetId())
                           .arg(m2->GetId())
                           .arg(id))
        << offline.toStdString();

    // Nothing is left to count; back online, every file returns with its content.
    logic.CountPictures();
    // The outside image is still online but is not counted, because the album folder rule is on.
    EXPECT_EQ(logic.PictureCount, 0);
    ComPtr<IOrvelaPictures> all = album->GetPictures()->Clone(WordFalse);
    for (ComPtr<IOrvelaPicture> p = all->First(); p; p = all->Next())
        if (p->GetPicType() == picSingle)
            p->TakeOnline();
    // Taking pictures online must bring back the same paths with the same hashes, and leave only
    // the marker in the medium's folder.
    EXPECT_EQ(OnlineFiles().size(), before.size());
    for (const auto& [file, hash] : before) {
        ASSERT_TRUE(QFileInfo::exists(file)) << file.toStdString();
        EXPECT_EQ(Sha256(file), hash) << file.toStdString();
    }
    EXPECT_EQ(FilesIn(canonical), QStringList{guid});
}

TEST_F(TakeOfflineTest, ExistingFolderMediumIsLocatedAndTakesTheRest)
{
    const QString folder = work.filePath(QStringLiteral("Existing/"));
    QDir().mkpath(folder);
    ComPtr<IOrvelaMedium> medium = album->GetMedia()->AddWithIdentifier(Guid::Create());
    medium->SetMediumType(mtFolder);
    // This folder is not created, so the stored place leads nowhere and the lookup has to ask.
    medium->SetDirectory(work.filePath(QStringLiteral("Moved/")));
    medium->SetAttribute(QStringLiteral("Name"), Variant(QStringLiteral("Old")));
    // The value for unknown free space, which is why the entry below reads "[DIR] Old" without a
    // size.
    medium->SetFreeBytes(std::numeric_limits<int64_t>::max());
    QFile marker(folder + medium->GetIdentifier().ToString());
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    ComPtr<IOrvelaPicture> p = Add(QStringLiteral("exiv2-bug1114.jpg"));
    const QString image = p->GetImageFileNoPrompt();

    logic.Open();
    ASSERT_EQ(logic.Media.size(), 1u);
    EXPECT_EQ(logic.Media[0].Text, QStringLiteral("[DIR] Old"));
    // With a medium in the album, Open preselects the existing media; the folder test, with none,
    // expects the opposite.
    EXPECT_TRUE(logic.UseExisting);
    logic.ShowPage(1);
    logic.MediumItem = 0;
    // Moved since: the user points to its new place.
    albums.dialogs.ExpectMedium(folder);
    ASSERT_TRUE(logic.Next());
    // The medium request is the only dialog: a folder medium that is located takes the files
    // without further questions.
    EXPECT_EQ(albums.dialogs.Asked, QStringList{QStringLiteral("medium")});
    EXPECT_FALSE(QFileInfo::exists(image));
    EXPECT_TRUE(QFileInfo::exists(folder + QFileInfo(image).fileName()));
    EXPECT_EQ(Fresh(p.Get())->GetImageOfflineId(), medium->GetId());
}

// ---------------------------------------------------------------------------------------
// Discs

class TakeOfflineDiscTest : public TakeOfflineTest {
protected:
    // Adds to the album fixture what burning needs: a check for xorriso, a temporary folder of its
    // own and the path of the image to write.
    void SetUp() override
    {
        TakeOfflineTest::SetUp();
        // A skip in the base class only leaves the base SetUp, so it has to be asked for here
        // before going on.
        if (IsSkipped())
            return;
        if (!HasTool("xorriso"))
            GTEST_SKIP() << "xorriso missing (scripts/install-deps)";
        tmp = work.filePath(QStringLiteral("tmp"));
        // Temporary files of a run land below this folder, so TempLeft can show whether any were
        // left behind.
        privateTmp = std::make_unique<TScopedTmpDir>(tmp);
        image = work.filePath(QStringLiteral("x.iso"));
    }
    void TearDown() override
    {
        // There is no burner when the test was skipped or did not make one. Its callbacks point
        // into the fixture, so it goes before the rest is taken down.
        if (burner)
            burner->Destroy();
        burner.reset();
        privateTmp.reset();
        TakeOfflineTest::TearDown();
    }
    void MakeBurner()
    {
        burner = std::make_unique<TKorBurner>(QString());
        // Each finished burn adds one string, empty on success. BurnToEnd is given this list to
        // follow the burn.
        burner->OnDone = [this](TObject*, const QString& Error) { done.append(Error); };
        // Adds the image recorder to the devices, where the tests find it in the last place.
        burner->UseImageRecorder = true;
        burner->SetWriteFlags(uint8_t(burner->WriteFlags() | wfVerify));
        logic.Burner = burner.get();
        // Stands in for the burn dialog. A device of -1 keeps the drive the logic has selected,
        // and returning true lets the burn go on.
        logic.BurnSteps.Confirm = [this](TKorBurner* B) {
            if (device >= 0)
                B->SelectDevice(device); // what the user picks in the burn dialog
            ++confirmed;
            return true;
        };
        // Stands in for the progress window: notes the caption, runs the burn to its end and
        // returns the error, empty on success. When mountedImage is set, the written image is then
        // unpacked into mountedFolder, as if the disc had been mounted again.
        logic.BurnSteps.Progress = [this](TKorBurner* B) {
            captions << logic.WriteCaption;
            const QString error = BurnToEnd(B, done);
            // A mounted disc shows what was written.
            if (!mountedImage.isEmpty())
                RunTool(QStringLiteral("xorriso"), {QStringLiteral("-osirrox"), QStringLiteral("on"), QStringLiteral("-indev"),
                                                    mountedImage, QStringLiteral("-extract"), QStringLiteral("/"), mountedFolder});
            return error;
        };
    }
    // The image recorder chosen in the folder tree.
    void ChooseRecorder()
    {
        MakeBurner();
        // The recorder is the last device, so its number is the count less one.
        logic.SelectTarget(otkDrive, QString(), burner->GetDeviceCount() - 1);
    }
    QStringList TempLeft() const { return FilesBelow(tmp); }
    QString VolumeId(const QString& Iso)
    {
        const QString info = RunTool(QStringLiteral("xorriso"), {QStringLiteral("-indev"), Iso, QStringLiteral("-pvd_info")});
        for (const QString& line : info.split(u'\n'))
            if (line.startsWith(QLatin1String("Volume Id")))
                return line.section(u':', 1).trimmed();
        return {};
    }

    std::unique_ptr<TScopedTmpDir> privateTmp;
    QString tmp, image;
    std::unique_ptr<TKorBurner> burner;
    QStringList done, captions;
    // Set only by the test that burns on the stdio drive.
    int device = -1;
    int confirmed = 0;
    QString mountedImage, mountedFolder;
};

TEST_F(TakeOfflineDiscTest, NewIsoMediumThroughTheImageRecorder)
{
    ComPtr<IOrvelaPicture> a = Add(QStringLiteral("exiv2-bug1114.jpg"), true, true);
    ComPtr<IOrvelaPicture> b = Add(QStringLiteral("exiv2-bug1114.jpg"));
    const std::map<QString, QByteArray> before = OnlineFiles();
    // Image and sound note of the first picture and the image of the second.
    ASSERT_EQ(before.size(), 3u);
    int64_t bytes = 0;
    for (const auto& [file, hash] : before)
        bytes += QFileInfo(file).size();
    logic.Open();
    // Called after Open, so that the target chosen here is the one in force when Next runs.
    ChooseRecorder();
    logic.ShowPage(1);
    logic.Name = QStringLiteral("Urlaub 2007");

    // Abort at the last question: the image is written, the album keeps everything.
    albums.dialogs.ExpectSaveFile(image);
    // The last question comes after the burn and before the originals are deleted, which makes it
    // the final point where the album can stay as it was.
    albums.dialogs.ExpectMessage(mrAbort);
    EXPECT_FALSE(logic.Next());
    EXPECT_EQ(logic.Page, 1);
    EXPECT_EQ(albums.dialogs.Asked.at(0), QStringLiteral("save Save ISO image"));
    EXPECT_EQ(albums.dialogs.LastFileRequest.Filter, QStringLiteral("ISO-Images (*.iso)|*.iso|Alle Dateien (*.* )|*.*"));
    EXPECT_EQ(albums.dialogs.LastFileRequest.DefaultExt, QStringLiteral("iso"));
    EXPECT_EQ(albums.dialogs.LastFileRequest.Options, 768);
    EXPECT_EQ(albums.dialogs.Asked.at(1),
              QStringLiteral("message 2 All pictures were successfully written to the medium.\r\n\r\n"
                             "Label the medium \"Urlaub 2007\".\r\n\r\n"
                             "Now all files will be deleted from their original location."));
    EXPECT_EQ(captions, QStringList{QStringLiteral("Write pictures to ISO imagee")});
    // One empty string: one burn took place, and it ended without an error.
    EXPECT_EQ(done, QStringList{QString()});
    EXPECT_TRUE(QFileInfo::exists(image));
    // The medium is recorded only after the last question is confirmed, so an abort leaves no
    // entry although the image exists.
    EXPECT_EQ(MediaCount(), 0);
    EXPECT_EQ(OnlineFiles(), before);
    EXPECT_EQ(TempLeft(), QStringList()) << "the marker's folder is gone";

    // Again with OK.
    QFile::remove(image);
    // Cleared so that the list holds only the dialogs of the second run.
    albums.dialogs.Asked.clear();
    albums.dialogs.ExpectSaveFile(image);
    albums.dialogs.ExpectMessage(mrOK);
    ASSERT_TRUE(logic.Next());
    ComPtr<IOrvelaMedium> medium = OnlyMedium();
    ASSERT_TRUE(medium);
    const QString guid = medium->GetIdentifier().ToString();
    QStringList expected{u'/' + guid};
    for (const auto& [file, hash] : before)
        expected << u'/' + QFileInfo(file).fileName();
    expected.sort();
    // The marker and the three files of the snapshot.
    EXPECT_EQ(IsoFiles(image).size(), 4);
    // The two pictures share a file name: the second copy is renamed inside the project.
    QStringList listed = IsoFiles(image);
    EXPECT_TRUE(listed.contains(u'/' + guid)) << listed.join(u' ').toStdString();
    // The burning layer writes the label in ISO 9660's characters.
    EXPECT_EQ(VolumeId(image), QStringLiteral("URLAUB_2007"));
    if (HasTool("isoinfo")) {
        const QString info = RunTool(QStringLiteral("isoinfo"), {QStringLiteral("-d"), QStringLiteral("-i"), image});
        EXPECT_TRUE(info.contains(QStringLiteral("Volume id: URLAUB_2007"))) << info.toStdString();
    }
    EXPECT_EQ(medium->GetMediumType(), mtRemovable);
    // The album keeps the label as typed, while the volume id on the disc has capitals and an
    // underscore for the space.
    EXPECT_EQ(medium->GetLabel(), QStringLiteral("Urlaub 2007"));
    EXPECT_EQ(AttributeText(medium->GetAttribute(QStringLiteral("Name"))), QStringLiteral("Urlaub 2007"));
    EXPECT_EQ(QString(medium->GetDirectory()).remove(u'/'), QString()) << "the disc's root";
    EXPECT_EQ(medium->GetUsedBytes(), bytes) << "the image recorder's disc starts empty";
    // Capacity less a tenth less the files written: 734003200 - 73400320 leaves 660602880 bytes
    // before the files are taken off.
    EXPECT_EQ(medium->GetFreeBytes(), 734003200 - 73400320 - bytes);
    for (const auto& [file, hash] : before)
        EXPECT_FALSE(QFileInfo::exists(file)) << file.toStdString();
    // Fetched anew from the album, so that the ids come from what the run stored.
    EXPECT_EQ(Fresh(a.Get())->GetImageOfflineId(), medium->GetId());
    EXPECT_EQ(Fresh(a.Get())->GetAudioOfflineId(), medium->GetId());
    EXPECT_EQ(Fresh(b.Get())->GetImageOfflineId(), medium->GetId());
    EXPECT_EQ(TempLeft(), QStringList());

    // What the album recorded names the files on the disc.
    const QString db = AlbumDatabase();
    if (HasTool("sqlite3") && !db.isEmpty()) {
        // The stored names carry no folder, so a slash is put in front before they are looked up
        // in the image's list.
        const QString names = RunTool(QStringLiteral("sqlite3"),
                                      {db, QStringLiteral("SELECT ImageOfflineFile FROM Pictures ORDER BY ID")});
        for (const QString& n : names.split(u'\n'))
            EXPECT_TRUE(listed.contains(u'/' + n)) << n.toStdString();
    }
}

TEST_F(TakeOfflineDiscTest, RunThatDoesNotFitReturnsToPageZeroWithTheRestCounted)
{
    ComPtr<IOrvelaPicture> small = Add(QStringLiteral("exiv2-bug1114.jpg"));
    // A picture larger than the image recorder's budget: a JPEG with a sparse tail, so that
    // it decodes and costs no disk space.
    const QString big = Source(QStringLiteral("exiv2-kodak-dc210.jpg"));
    {
        // The block closes the file before the album reads it. Growing it adds a tail of zeros
        // that takes up no blocks where the file system supports sparse files.
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // The recorder's budget is 700 - 70 = 630 MiB, so 661 MiB is too large by itself, whatever
        // else is on the disc.
        ASSERT_TRUE(f.resize(661 * MiB));
    }
    ComPtr<IOrvelaPicture> large = album->GetPictures()->Add(picSingle);
    large->SetImage(big, kJpeg, WordFalse, WordFalse);
    if (large->GetImageFileSize() != 661 * MiB)
        GTEST_SKIP() << "the album does not record the size of an undecodable image";
    // The large picture lies outside the album and would not be counted with the rule on.
    logic.RelativeOnly = false;
    logic.Open();
    EXPECT_EQ(logic.PictureCount, 2);
    ChooseRecorder();
    logic.ShowPage(1);
    albums.dialogs.ExpectSaveFile(image);
    albums.dialogs.ExpectMessage(mrOK);
    // The burn succeeds, but a picture is left over, so the wizard is not finished and Next gives
    // false.
    EXPECT_FALSE(logic.Next());
    EXPECT_EQ(logic.Page, 0);
    EXPECT_EQ(logic.PictureCount, 1) << "only the picture that did not fit";
    EXPECT_EQ(logic.RequiredBytes, 661 * MiB);
    EXPECT_EQ(Fresh(small.Get())->GetImageOfflineId(), OnlyMedium()->GetId());
    EXPECT_EQ(Fresh(large.Get())->GetImageOfflineId(), 0);
    EXPECT_TRUE(QFileInfo::exists(big));
    EXPECT_EQ(IsoFiles(image).size(), 2) << "the marker and the small picture";
    // The list of media is read again after the run, so the new disc can be seen with its free
    // space.
    ASSERT_EQ(logic.Media.size(), 1u);
    EXPECT_TRUE(logic.Media[0].Text.startsWith(QStringLiteral("[CD] New medium (")));
}

TEST_F(TakeOfflineDiscTest, PictureWhoseSecondFileOverflowsAddsNone)
{
    ComPtr<IOrvelaPicture> p = Add(QStringLiteral("exiv2-bug1114.jpg"), true, true,
                                   QStringLiteral("exiv2-canon-eos-20d.jpg"));
    ComPtr<IOrvelaPicture> q = Add(QStringLiteral("exiv2-bug884a.jpg"));
    // FillBurnProject is called directly here, so the test itself has to select the recorder and
    // create the project first.
    MakeBurner();
    burner->SelectDevice(burner->GetDeviceCount() - 1);
    burner->CreateProject(1);
    logic.Open();
    // Room for the first file (the original) but not for the picture's three.
    logic.Budget = p->GetOriginalImageFileSize() + 1;
    const int64_t budget = logic.Budget;
    logic.UsedBytes = 0;
    ComPtr<IOrvelaPictures> one = album->GetPictures()->Clone(WordFalse);
    one->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(p->GetId())));
    // The original fits and leaves one byte, then the next file does not. The picture goes in
    // whole or not at all, so the first file has to come out of the project and its bytes go back
    // to the budget.
    EXPECT_FALSE(logic.FillBurnProject(one.Get()));
    EXPECT_EQ(burner->Files().Count(), 0);
    EXPECT_TRUE(logic.Entries.empty());
    EXPECT_EQ(logic.Budget, budget);
    EXPECT_EQ(logic.UsedBytes, 0);

    // The next picture still goes in.
    logic.Budget = q->GetImageFileSize();
    ComPtr<IOrvelaPictures> other = album->GetPictures()->Clone(WordFalse);
    other->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(q->GetId())));
    EXPECT_TRUE(logic.FillBurnProject(other.Get()));
    EXPECT_EQ(burner->Files().Count(), 1);
    EXPECT_EQ(logic.Budget, 0);
    ASSERT_EQ(logic.Entries.size(), 1u);
    // Entries hold the path inside the project, which starts at the root with a backslash.
    EXPECT_TRUE(logic.Entries[0].Image.startsWith(u'\\'));
}

// An existing disc medium on libburn's stdio drive: another disc inserted gives "Wrong
// medium."; the right one takes the new pictures in a session of its own.
TEST_F(TakeOfflineDiscTest, ExistingDiscMediumOnTheStdioDrive)
{
    const QString foreign = work.filePath(QStringLiteral("foreign.iso"));
    const QStringList savedDrives = platform::burn::StdioDrives();
    platform::burn::SetStdioDrives({foreign});
    // Puts the old drive list back on every way out of the test, including a failed ASSERT, which
    // returns at once.
    struct TRestore {
        QStringList drives;
        ~TRestore() { platform::burn::SetStdioDrives(drives); }
    } restore{savedDrives};
    // Made after the drives are set, so that the image file is among its devices.
    MakeBurner();
    const int count = burner->GetDeviceCount();
    // With the recorder last, the stdio drive is the one before it.
    device = count - 2; // the stdio drive; the image recorder is last
    burner->SelectDevice(device);
    ASSERT_EQ(burner->DriveLetter(), QStringLiteral("stdio:") + foreign);
    // A disc written elsewhere, without this medium's marker.
    const QString note = Sound(QStringLiteral("readme.txt"));
    burner->CreateProject(1);
    QString target;
    burner->AddFile(note, QStringLiteral("\\"), QStringLiteral("readme.txt"), 0, target);
    burner->StartWrite();
    // A burn that fails here would leave no disc to test with, so the test stops.
    ASSERT_EQ(BurnToEnd(burner.get(), done), QString());

    ComPtr<IOrvelaMedium> medium = album->GetMedia()->AddWithIdentifier(Guid::Create());
    medium->SetMediumType(mtRemovable);
    medium->SetAttribute(QStringLiteral("Name"), Variant(QStringLiteral("Disc 1")));
    // No mounted drive here: the user answers the request with a folder that holds the
    // marker, as a mounted disc would.
    const QString mounted = work.filePath(QStringLiteral("mounted/"));
    QDir().mkpath(mounted);
    // The marker in the folder satisfies the lookup, while the disc in the drive still lacks it.
    // That difference leads to the "Wrong medium." case below.
    QFile marker(mounted + medium->GetIdentifier().ToString());
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    ComPtr<IOrvelaPicture> p = Add(QStringLiteral("exiv2-bug1114.jpg"));
    const QString file = p->GetImageFileNoPrompt();

    logic.Open();
    logic.ShowPage(1);
    // A new medium on that disc asks first; Cancel leaves everything.
    logic.SelectTarget(otkDrive, QString(), device);
    albums.dialogs.ExpectMessage(mrCancel);
    EXPECT_FALSE(logic.Next());
    EXPECT_EQ(albums.dialogs.Asked, QStringList{QStringLiteral("message 0 CD/DVD already contains data.\r\nContinue anyway?")});
    EXPECT_EQ(logic.Page, 1);
    // Only the medium added by the test itself; the cancelled run recorded none.
    EXPECT_EQ(MediaCount(), 1);
    EXPECT_EQ(TempLeft(), QStringList());
    albums.dialogs.Asked.clear();
    confirmed = 0;

    // The target is cleared first, since choosing one can switch UseExisting off again.
    logic.SelectTarget(otkNone, QString(), -1);
    logic.UseExisting = true;
    logic.MediumItem = 0;
    // The request is answered with a folder that holds the marker, so the medium counts as located
    // and the run reaches the drive.
    albums.dialogs.ExpectMedium(mounted);
    albums.dialogs.ExpectMessage(mrOK);
    EXPECT_FALSE(logic.Next());
    EXPECT_EQ(albums.dialogs.Asked, (QStringList{QStringLiteral("medium"), QStringLiteral("message 1 Wrong medium.")}));
    EXPECT_EQ(logic.Page, 1);
    // The burn dialog was confirmed once before the refusal: the disc can be checked only after a
    // drive has been picked there.
    EXPECT_EQ(confirmed, 1);
    EXPECT_TRUE(QFileInfo::exists(file));
    EXPECT_EQ(Fresh(p.Get())->GetImageOfflineId(), 0);

    // The right disc: written before with the marker; the new files go into a second session.
    QFile::remove(foreign);
    burner->SelectDevice(device);
    burner->CreateProject(1);
    // Puts the marker in the disc's root under the medium's identifier, which makes this the right
    // disc.
    burner->AddFile(mounted + medium->GetIdentifier().ToString(), QStringLiteral("\\"),
                    medium->GetIdentifier().ToString(), 0, target);
    burner->AddFile(note, QStringLiteral("\\"), QStringLiteral("readme.txt"), 0, target);
    burner->StartWrite();
    ASSERT_EQ(BurnToEnd(burner.get(), done), QString());
    albums.dialogs.Asked.clear();
    // Only the last question is queued. A medium request would count as an unexpected dialog.
    albums.dialogs.ExpectMessage(mrOK);
    // From here on the progress callback unpacks the image after the burn, so the new files appear
    // in the folder where the medium was located.
    mountedImage = foreign;
    mountedFolder = mounted;
    ASSERT_TRUE(logic.Next());
    EXPECT_EQ(albums.dialogs.Asked,
              QStringList{QStringLiteral("message 2 All pictures were successfully written to the medium.\r\n\r\n"
                                         "Now all files will be deleted from their original location.")})
        << "located from the remembered folder without asking";
    EXPECT_EQ(captions.last(), QStringLiteral("Write pictures to CD/DVD"));
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_EQ(Fresh(p.Get())->GetImageOfflineId(), medium->GetId());
    // The marker and readme.txt come from the first session, the picture from the second. The list
    // shows that the earlier session stayed readable.
    QStringList expected{u'/' + medium->GetIdentifier().ToString(), QStringLiteral("/readme.txt"),
                         u'/' + QFileInfo(file).fileName()};
    expected.sort();
    EXPECT_EQ(IsoFiles(foreign), expected) << "both sessions";
    ComPtr<IOrvelaMedium> now = OnlyMedium();
    EXPECT_GT(now->GetUsedBytes(), QFileInfo(note).size()) << "the first session and the new file";
    EXPECT_GT(now->GetFreeBytes(), 0);
}

// ---------------------------------------------------------------------------------------
// The form

TEST_F(TakeOfflineTest, FormPagesAndScreenshots)
{
    Add(QStringLiteral("exiv2-bug1114.jpg"), true, true);
    ComPtr<IOrvelaMedium> medium = album->GetMedia()->AddWithIdentifier(Guid::Create());
    medium->SetMediumType(mtRemovable);
    medium->SetAttribute(QStringLiteral("Name"), Variant(QStringLiteral("Urlaub 2006")));
    medium->SetFreeBytes(123 * MiB);
    // The scoped locale fixes how sizes are written, whatever the machine is set to, and ends with
    // the test.
    testsupport::ScopedLocale german(QLocale(QLocale::German, QLocale::Germany));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    QApplication::setFont(font);
    TTakeOfflineDlg form;
    form.Logic.Database = album;
    // Called directly to count the pictures and fill the controls, so the checks below do not
    // depend on a window being shown.
    form.FormShow();
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Take Pictures Offline"));
    EXPECT_EQ(form.pages->currentIndex(), 0);
    EXPECT_TRUE(form.rbSelectAll->isChecked());
    EXPECT_TRUE(form.chkSelectRelativeOnly->isChecked());
    EXPECT_EQ(form.txtMemoryCount->text(), QStringLiteral("1"));
    // The one picture and its sound note are below one MiB, which is cut down to 0.
    EXPECT_EQ(form.txtMemorySize->text(), QStringLiteral("0 MB"));
    EXPECT_FALSE(form.btnBack->isEnabled());
    EXPECT_EQ(form.btnNext->text(), QStringLiteral("Next >"));
    EXPECT_EQ(form.lblPageDescription->text(), QStringLiteral("Step 1 of 2: Select pictures"));
    ASSERT_EQ(form.lstMediumSelect->count(), 1);
    EXPECT_EQ(form.lstMediumSelect->item(0)->text(), QStringLiteral("[CD] Urlaub 2006 (123 MB free)"));
    // The medium added above makes the form start with the choice of an existing one.
    EXPECT_TRUE(form.rbMediumSelect->isChecked());

    const QString dir = qEnvironmentVariable("FOTARIUM_DIALOG_SHOTS");
    form.show();
    QApplication::processEvents();
    if (!dir.isEmpty()) {
        ASSERT_TRUE(form.grab().save(QDir(dir).filePath(QStringLiteral("take-offline-pictures.png"))));
    }
    form.btnNextClick();
    EXPECT_EQ(form.pages->currentIndex(), 1);
    EXPECT_EQ(form.btnNext->text(), QStringLiteral("Finish"));
    EXPECT_FALSE(form.btnNext->isEnabled()) << "no medium picked yet";
    // Picking the row has to reach the logic through the list's own signal, which then enables
    // Finish.
    form.lstMediumSelect->setCurrentRow(0);
    EXPECT_TRUE(form.btnNext->isEnabled());
    // The name is required for an existing medium too, as in the table of the buttons test.
    form.txtMediumCreateName->setText(QStringLiteral(" "));
    EXPECT_FALSE(form.btnNext->isEnabled()) << "an empty name";
    // A valid name is put back so that the picture of page two shows the normal state.
    form.txtMediumCreateName->setText(QStringLiteral("New medium"));
    QApplication::processEvents();
    if (!dir.isEmpty()) {
        ASSERT_TRUE(form.grab().save(QDir(dir).filePath(QStringLiteral("take-offline-medium.png"))));
        std::printf("%s\n", qPrintable(dir));
    }
    // Back only changes the page; nothing was run, so no dialog answers are needed in this test.
    form.btnBackClick();
    EXPECT_EQ(form.pages->currentIndex(), 0);
}

} // namespace
