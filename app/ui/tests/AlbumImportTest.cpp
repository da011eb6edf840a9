// The album window's import against real local albums: the run over files and folders with
// its protocol, progress and structure categories, the storage decision by drive type, the
// duplicate question, the new picture's properties and its EXIF orientation, the brackets
// closed after faults, the file drop, and the rotation of pictures. exiftool, jpegtran and
// ImageMagick judge the stored pictures where they are installed.

#include "AlbumTestSupport.h"

#include "app/core/OrvelaClient.h"
#include "app/dialogs/DlgDuplicate.h"
#include "app/dialogs/DuplicateQuestion.h"
#include "app/ui/AlbumDrop.h"
#include "app/ui/AlbumImport.h"
#include "app/ui/PictureRotation.h"
#include "common/base/XFileHelpers.h"
#include "common/exif/tests/ExifTestSupport.h"
#include "model/widgets/tests/CategoryTreeTestSupport.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>

#include <sqlite3.h>

using namespace uitest;
using exiftest::HaveTool;
using exiftest::RunTool;

namespace {

// The protocol dialog: what it was given and whether it was shown.
class TRecordingProtocol : public IImportProtocol {
public:
    // The import owns the dialog and destroys it before a test can look, so the results go through
    // pointers into the fixture. Alive is true from here to the destructor, which lets TearDown
    // see a dialog that was left behind.
    explicit TRecordingProtocol(QStringList* Lines, int* Shown, bool* Alive, bool RaiseOnShow)
        : lines_(Lines), shown_(Shown), alive_(Alive), raise_(RaiseOnShow)
    {
        *alive_ = true;
    }
    ~TRecordingProtocol() override { *alive_ = false; }
    void AddEntry(const QString& Group, const QString& Line) override
    {
        // A group is noted once per dialog, however many lines it gets. The line itself goes to
        // the fixture's list as "Group: Line", which is the form the tests compare with.
        if (!groups_.contains(Group))
            groups_ << Group;
        *lines_ << Group + QStringLiteral(": ") + Line;
    }
    // Headings count as entries too: one group with two lines gives 3, and a dialog that was given
    // nothing in a test without earlier lines gives 0.
    int GetEntryCount() override { return int(groups_.size() + lines_->size()); }
    void ShowModal() override
    {
        // Counted before the raise, so a test with a failing window can still see that it was
        // shown once.
        ++*shown_;
        if (raise_)
            throw Exception(QStringLiteral("protocol window failed"));
    }

private:
    QStringList* lines_;
    int* shown_;
    bool* alive_;
    bool raise_;
    QStringList groups_;
};

// The progress window as a log: its calls become short texts such as "max 2 1" or "step 2" in the
// fixture's list, so a test can compare their exact order. It also plays the user who presses
// Cancel at a chosen step.
class TRecordingProgress : public IPictureProgress {
public:
    TRecordingProgress(QStringList* Log, int CancelAt, bool* Alive) : log_(Log), cancelAt_(CancelAt), alive_(Alive)
    {
        *alive_ = true;
    }
    ~TRecordingProgress() override { *alive_ = false; }
    void SetBarCount(uint8_t Count) override { *log_ << QStringLiteral("bars %1").arg(Count); }
    // Descriptions leave no trace in the log, so the expected lists hold no entry for them.
    void SetDescription(int, const QString&) override {}
    void SetMax(int Bar, int Value) override { *log_ << QStringLiteral("max %1 %2").arg(Bar).arg(Value); }
    void SetPosition(int Bar, int Value) override { *log_ << QStringLiteral("pos %1 %2").arg(Bar).arg(Value); }
    bool StepIt(int Bar) override
    {
        ++steps_;
        *log_ << QStringLiteral("step %1").arg(Bar);
        // False means cancelled. With 0 the run is never cancelled; with 2 the first step gives 1
        // < 2 and goes on, the second gives 2 < 2 and stops. Steps of both bars are counted
        // together.
        return cancelAt_ == 0 || steps_ < cancelAt_;
    }

private:
    QStringList* log_;
    int cancelAt_;
    bool* alive_;
    int steps_ = 0;
};

// Answers the duplicate question from a queue that the test fills beforehand, and notes the bare
// name of the file that was asked about. One answer is used up per question, in order.
class TScriptedDuplicates : public IDuplicateQuestion {
public:
    int Ask(QWidget*, const QString& FileName, IOrvelaPictures* Duplicates, IObjectLoader*, uint16_t,
            uint16_t) override
    {
        asked << QFileInfo(FileName).fileName();
        // A question without at least one duplicate to show would be an error of the import, so
        // the first one must be there.
        EXPECT_TRUE(Duplicates->First());
        // Taking from an empty deque is undefined behaviour. An unplanned question therefore fails
        // the test here and answers Cancel, which ends the run instead of bringing further
        // questions.
        if (answers.empty()) {
            ADD_FAILURE() << "unexpected duplicate question";
            return daCancel;
        }
        const int a = answers.front();
        answers.pop_front();
        return a;
    }
    std::deque<int> answers;
    QStringList asked;
};

// Stands in for the import assistant without a window: Execute returns the prepared answer, and
// the entries and defaults are handed out as the test filled them in.
class TFakeAssistant : public IImportAssistant {
public:
    // Tells three states apart: -2 is the start value and means no call came, -1 means a call with
    // a null category, and other values are the category's Kind.
    void SetCategory(const TCategoryNodeData* Category) override { category = Category ? Category->Kind : -1; }
    void AddSources(std::vector<std::unique_ptr<TImportDataEntry>> Sources) override
    {
        // The entries are moved over one by one, so the assistant owns them afterwards and the
        // caller's vector is left with null pointers.
        for (auto& e : Sources)
            entries.push_back(std::move(e));
    }
    bool Execute() override { return ok; }
    std::vector<std::unique_ptr<TImportDataEntry>>& Entries() override { return entries; }
    const TNewPictureDefaults& Defaults() override { return defaults; }
    bool CategoriesCreated() override { return created; }
    bool ok = true;
    bool created = false;
    int category = -2;
    TNewPictureDefaults defaults;
    std::vector<std::unique_ptr<TImportDataEntry>> entries;
};

// One line in the format of Linux's mountinfo table. For "/", "ext4" and "/dev/sda1" it reads "36
// 25 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw". The three texts are put in by one arg
// call, so a percent sign inside a path is not taken for a place marker.
QString Mountinfo(const QString& Point, const QString& Type, const QString& Source)
{
    return QStringLiteral("36 25 8:1 / %1 rw,relatime shared:1 - %2 %3 rw\n").arg(Point, Type, Source);
}

// Gives each test a fresh album, recording windows in place of the real ones and an invented
// machine with one fixed disk. Logic and Import are built at first use, so a test can still
// exchange the album or the settings before that. TearDown puts the global hooks back and checks
// that the run left nothing open.
class AlbumImportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A private temporary folder of the test's own: tests run side by side.
        previousTmp = qgetenv("TMPDIR");
        // qgetenv gives an empty value both for an empty and for a missing variable, so whether it
        // was set is kept separately for TearDown.
        hadTmp = qEnvironmentVariableIsSet("TMPDIR");
        qputenv("TMPDIR", tmpRoot.path().toLocal8Bit());
        file = albums.NewAlbum(QStringLiteral("Reise.ova"));
        album = albums.Open(file);
        ASSERT_TRUE(album);
        TUserSettings* s = GetUserSettings();
        s->SetViewOpts(s->GetViewOpts() & ~(FlagBit(25) | FlagBit(26) | FlagBit(27)));
        // The factory reads protocolRaises when the dialog is made, so a test may switch it
        // between two runs. The factory that was there before is kept and comes back in TearDown.
        previousProtocol = SetImportProtocolFactory([this](QWidget*, TspSkinData*) -> std::unique_ptr<IImportProtocol> {
            return std::make_unique<TRecordingProtocol>(&protocol, &protocolShown, &protocolAlive, protocolRaises);
        });
        // Works like the protocol's factory: cancelAt is read when the window is made, and the
        // step count begins at 0 for each new window. The "open" entry therefore stands at the
        // head of a run's log.
        previousProgress = SetPictureProgressFactory(
            [this](QObject*, TspSkinData*, const QString& Caption, uint8_t Bars, int Max,
                   uint8_t) -> std::unique_ptr<IPictureProgress> {
                progress << QStringLiteral("open %1 %2 %3").arg(Caption).arg(Bars).arg(Max);
                return std::make_unique<TRecordingProgress>(&progress, cancelAt, &progressAlive);
            });
        // Only the address of the fixture's member is handed over, so TearDown must take it back
        // before the fixture goes.
        SetDuplicateQuestion(&duplicates);
        // Everything is on a fixed disk unless a test says otherwise.
        GetDriveTypes().ReadMountTable = [this] { return mounts; };
        // The lookup of block devices goes to a private folder tree instead of the machine's own.
        // The slash at the end is part of the value, as in the path TearDown restores.
        GetDriveTypes().BlockFolder = sys.path() + u'/';
        // With "/" as the one mount point, every absolute path lies on this disk until a test adds
        // further lines.
        mounts = Mountinfo(QStringLiteral("/"), QStringLiteral("ext4"), QStringLiteral("/dev/sda1"));
        // Copies the layout of sysfs: the partition's folder lies inside the disk's folder, and a
        // link at the top leads to it. The removable flag belongs to the disk, so it is written
        // beside sda1 and not inside it.
        QDir().mkpath(sys.filePath(QStringLiteral("sda/sda1")));
        QFile::link(sys.filePath(QStringLiteral("sda/sda1")), sys.filePath(QStringLiteral("sda1")));
        WriteFlag(QStringLiteral("sda/removable"), "0");
        WriteFlag(QStringLiteral("sda/sda1/partition"), "1");
        // Files already there would make the check at the end fail for a reason that has nothing
        // to do with the test, so this is settled before it begins.
        ASSERT_TRUE(IsDirectoryEmpty(GetTempDirectory())) << "private temporary folder not empty before the test";
    }
    // The order matters: global hooks first, then the checks of what the run left, then the window
    // logic, the trees and the loader, and the album last, because the others refer to it.
    void TearDown() override
    {
        SetImportProtocolFactory(previousProtocol);
        SetPictureProgressFactory(previousProgress);
        SetDuplicateQuestion(nullptr);
        // The factory set by the assistant's test refers to that test's local variables, which are
        // gone by now.
        SetImportAssistantFactory(nullptr);
        GetDriveTypes().ReadMountTable = nullptr;
        GetDriveTypes().BlockFolder = QStringLiteral("/sys/class/block/");
        // The undo's copies of replaced images live in a sub-folder of their own until the
        // undo goes; work files of the import are files of the folder itself.
        EXPECT_EQ(QDir(GetTempDirectory()).entryList(QDir::Files | QDir::Hidden), QStringList());
        // A flag that is still true means that the run returned without destroying its window, on
        // whichever path it ended.
        EXPECT_FALSE(protocolAlive);
        EXPECT_FALSE(progressAlive);
        EXPECT_FALSE(IsTrue(GetClient()->GetSilent()));
        // A test that never called Logic has nothing to take down. Otherwise the current picture
        // is let go before the classes are unregistered, and the logic's reference to the album is
        // dropped before the logic itself.
        if (logic) {
            if (logic->State.FClassesRegistered) {
                logic->Loading.SetCurrentPicture(nullptr);
                logic->Loading.UnregisterClasses();
            }
            logic->State.FDatabase.Reset();
            logic.reset();
        }
        // The trees belong to the view, which outlives the logic, so their nodes are removed here
        // while the album is still open.
        for (TXspSkinTreeView& tree : view.trees)
            tree.clear();
        loader.Reset();
        albums.Close(album);
        // Messages that no test had announced turn up here and fail it. A test that puts up with
        // them has to clear the list itself, as the one on faults does after its first run.
        EXPECT_TRUE(albums.dialogs.Unexpected.isEmpty()) << albums.dialogs.Unexpected.join(u'\n').toStdString();
        // Writing back an empty value for a variable that was not set would leave the process in a
        // different state than before.
        if (hadTmp)
            qputenv("TMPDIR", previousTmp);
        else
            qunsetenv("TMPDIR");
    }
    // Writes a flag file as sysfs shows it, the value followed by a line break. A failed ASSERT
    // leaves only this helper, and the calling test goes on.
    void WriteFlag(const QString& Name, const QByteArray& Value)
    {
        QFile f(sys.filePath(Name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Value + '\n');
    }
    // Builds the window logic at the first call and takes the album that is open at that moment. A
    // test that closes and reopens the album must do so before its first call of Logic, Import or
    // Run, or the logic would keep the old one.
    TAlbumFormLogic& Logic()
    {
        if (!logic) {
            loader = ComPtr<TRecordingLoader>(new TRecordingLoader());
            logic = std::make_unique<TAlbumFormLogic>(view, ComPtr<IObjectLoader>(loader));
            logic->State.FDatabase = album;
            logic->Loading.RegisterClasses();
            logic->State.FOpening = false;
        }
        return *logic;
    }
    // One import serves the whole test, so a worker pool set on it stays set for later runs until
    // it is taken away again.
    TAlbumImport& Import()
    {
        if (!import)
            import = std::make_unique<TAlbumImport>(Logic(), nullptr, nullptr);
        return *import;
    }
    // The defaults of a file drop with the storage mode replaced. In these tests 0 copies into the
    // album, 1 leaves the file in place, and 255 lets the album's options for the drive type
    // decide.
    static TNewPictureDefaults Defaults(uint8_t StorageMode = 0)
    {
        TNewPictureDefaults d;
        InitDropImportDefaults(d);
        d.StorageMode = StorageMode;
        return d;
    }
    // Goes the way of a file drop: the names are turned into entries for files and folders, and
    // one call imports them as one run. An exception of the run passes through to the test.
    void Run(const QStringList& Names, const TNewPictureDefaults& D)
    {
        TImportEntries entries = TAlbumDrop::SourcesOf(Names);
        Import().ImportSources(entries, D);
    }
    // A JPEG of Size with a left half red and a right half blue, so a rotation shows.
    QString Jpeg(const QString& Path, QSize Size = QSize(64, 48))
    {
        QImage image(Size, QImage::Format_RGB32);
        image.fill(Qt::blue);
        // Only the left half is painted over the blue ground, for a width of 64 the columns 0 to
        // 31. Left and right thus stay distinguishable after a turn or a flip.
        for (int y = 0; y < Size.height(); ++y)
            for (int x = 0; x < Size.width() / 2; ++x)
                image.setPixel(x, y, qRgb(220, 20, 20));
        QDir().mkpath(QFileInfo(Path).absolutePath());
        EXPECT_TRUE(testsupport::WritePicture(Path, image));
        // Files of the same size written in one second would count as duplicates.
        SetTime(Path, QDateTime(QDate(2020, 1, 1), QTime(12, 0, 0)).addSecs(++made));
        return Path;
    }
    // setFileTime needs an open file. ReadWrite is used because WriteOnly alone would cut the file
    // to nothing.
    static void SetTime(const QString& Path, const QDateTime& Time)
    {
        QFile f(Path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(Time, QFileDevice::FileModificationTime));
    }
    // Walks a clone of the collection until Next gives null, so that counting does not move the
    // position in the collection the window works with.
    int PictureCount()
    {
        int count = 0;
        ComPtr<IOrvelaPictures> all = album->GetPictures()->Clone(WordFalse);
        for (ComPtr<IOrvelaPicture> p = all->First(); p; p = all->Next())
            ++count;
        return count;
    }
    // Sorted by character code, so the expected lists have capitals before small letters: "Clip"
    // comes before "a1". Equal titles stay in the list as often as they occur.
    QStringList Titles()
    {
        QStringList out;
        ComPtr<IOrvelaPictures> all = album->GetPictures()->Clone(WordFalse);
        for (ComPtr<IOrvelaPicture> p = all->First(); p; p = all->Next())
            out << p->GetAttribute(QStringLiteral("Title")).AsString();
        out.sort();
        return out;
    }
    // Gives the first picture with exactly this title, or null. Tests that go on to use the result
    // either assert it first or rely on an earlier check.
    ComPtr<IOrvelaPicture> PictureTitled(const QString& Title)
    {
        ComPtr<IOrvelaPictures> all = album->GetPictures()->Clone(WordFalse);
        for (ComPtr<IOrvelaPicture> p = all->First(); p; p = all->Next())
            if (p->GetAttribute(QStringLiteral("Title")).AsString() == Title)
                return p;
        return nullptr;
    }
    // Both flags are cleared before the wanted ones are set, so leaving out KeepOriginal switches
    // it off instead of keeping the value of an earlier call. The other program options stay as
    // they are.
    void SetAutoRotate(bool On, bool KeepOriginal = false)
    {
        TUserSettings* s = GetUserSettings();
        TFlagSet o = s->GetProgOptions() & ~(FlagBit(poAutoRotate) | FlagBit(poKeepOriginalOnLosslessRotation));
        if (On)
            o |= FlagBit(poAutoRotate);
        if (KeepOriginal)
            o |= FlagBit(poKeepOriginalOnLosslessRotation);
        s->SetProgOptions(o);
    }

    // Declared first and so destroyed last: members that may still have files in the temporary
    // folder, such as the albums with their undo copies, go before the folder does.
    QTemporaryDir tmpRoot;
    QByteArray previousTmp;
    bool hadTmp = false;
    TLocalAlbums albums;
    QString file;
    ComPtr<IOrvelaDatabase> album;
    TFakeAlbumView view;
    ComPtr<TRecordingLoader> loader;
    std::unique_ptr<TAlbumFormLogic> logic;
    std::unique_ptr<TAlbumImport> import;
    QTemporaryDir source;
    QTemporaryDir sys;
    // The drive lookup reads this text through a lambda, so lines that a test appends count from
    // its next lookup.
    QString mounts;
    QStringList protocol;
    int protocolShown = 0;
    bool protocolAlive = false;
    bool protocolRaises = false;
    QStringList progress;
    bool progressAlive = false;
    int cancelAt = 0;
    // Gives each picture made by Jpeg its own second: the first is dated 12:00:01, the next
    // 12:00:02.
    int made = 0;
    TScriptedDuplicates duplicates;
    TImportProtocolFactory previousProtocol;
    TPictureProgressFactory previousProgress;
};

} // namespace

// One folder holds everything a run must tell apart: pictures, a sub-folder, a video, a file of
// unknown format and a folder that belongs to an album. A single run is then checked for pictures,
// protocol, themes, progress and the selected node.
TEST_F(AlbumImportTest, FolderTreeGivesProtocolGroupsVideoTypeStructureThemesAndLastRead)
{
    const QString a = source.filePath(QStringLiteral("A"));
    Jpeg(a + QStringLiteral("/a1.jpg"));
    Jpeg(a + QStringLiteral("/B/b1.jpg"));
    QImage png(20, 10, QImage::Format_ARGB32);
    png.fill(Qt::green);
    ASSERT_TRUE(png.save(a + QStringLiteral("/p.png")));
    // The temporary QFile creates an empty file and closes it at the end of the statement, which
    // is enough for a file that is to be refused.
    QFile(a + QStringLiteral("/notes.xyz")).open(QIODevice::WriteOnly);
    {
        // The block closes the file, and so writes it out, before the run reads it. The ending in
        // capitals shows that the case of the extension does not matter.
        QFile video(a + QStringLiteral("/Clip.AVI"));
        ASSERT_TRUE(video.open(QIODevice::WriteOnly));
        video.write("RIFF....AVI LIST");
    }
    // The folder's name marks it as an album's own. It is left out as a whole, so inner.jpg gives
    // neither a picture nor a protocol line of its own.
    Jpeg(a + QStringLiteral("/Urlaub-Fotoalbum-Dateien/inner.jpg"));

    TNewPictureDefaults d = Defaults();
    d.CreateThemes = true;
    Run({a}, d);

    EXPECT_EQ(Titles(), (QStringList{"Clip", "a1", "b1", "p"}));
    ComPtr<IOrvelaPicture> clip = PictureTitled(QStringLiteral("Clip"));
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->GetPicType(), picVideo);
    EXPECT_TRUE(protocol.contains(QStringLiteral("Unknown file format: ") + a + QStringLiteral("/notes.xyz")))
        << protocol.join(u'\n').toStdString();
    EXPECT_TRUE(protocol.contains(QStringLiteral("Skipped folders: ") + a + QStringLiteral("/Urlaub-Fotoalbum-Dateien")));
    // One line for the unknown file and one for the skipped folder; both are shown in the one
    // dialog at the end of the run.
    EXPECT_EQ(protocol.size(), 2);
    EXPECT_EQ(protocolShown, 1);
    // Theme B under theme A; B's picture has theme B, A's pictures theme A.
    ComPtr<IOrvelaTag> themeA, themeB;
    // The trees leave their filters on the album's own collection: a clone of our own.
    ComPtr<IOrvelaTags> tags = album->GetTags()->Clone(WordFalse);
    tags->GetFilter()->Clear();
    int themes = 0;
    // Whatever is not called "A" lands in themeB. The count of two and the check of B's name
    // further down make sure that this was the right theme.
    for (ComPtr<IOrvelaTag> t = tags->First(); t; t = tags->Next(), ++themes)
        (t->GetAttribute(QStringLiteral("Name")).AsString() == QStringLiteral("A") ? themeA : themeB) = t;
    EXPECT_EQ(themes, 2);
    ASSERT_TRUE(themeA && themeB);
    EXPECT_EQ(themeB->GetAttribute(QStringLiteral("Name")).AsString(), QStringLiteral("B"));
    EXPECT_FALSE(themeA->GetParent());
    ASSERT_TRUE(themeB->GetParent());
    EXPECT_EQ(themeB->GetParent()->GetId(), themeA->GetId());
    // Exactly one tag: the picture gets the theme of its own folder and not that of the parent
    // folder as well.
    ComPtr<IOrvelaIntList> tagsB = PictureTitled(QStringLiteral("b1"))->GetTagIds();
    ASSERT_EQ(tagsB->GetCount(), 1);
    EXPECT_EQ(tagsB->GetItem(0), themeB->GetId());
    EXPECT_EQ(PictureTitled(QStringLiteral("a1"))->GetTagIds()->GetItem(0), themeA->GetId());
    // One folder entry: one bar that counts the four files.
    EXPECT_EQ(progress.mid(0, 3), (QStringList{"open Read photos... 1 1", "max 1 4", "bars 1"}));
    // "Last read" of the current tree (themes) is selected.
    const TCategoryNodeData* selected = Logic().CategoryTrees.GetSelectedNodeData();
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->NodeType, 6);
    EXPECT_EQ(selected->Kind, 1);
}

// With more than one entry, bar 1 counts the entries and bar 2 the files of the folder being read.
// With no skipped file, the protocol dialog must stay closed.
TEST_F(AlbumImportTest, BarsForOneAndTwoEntriesAndNoProtocolWhenNothingWasSkipped)
{
    const QString one = Jpeg(source.filePath(QStringLiteral("F1/x.jpg")));
    Jpeg(source.filePath(QStringLiteral("F2/y.jpg")));
    Jpeg(source.filePath(QStringLiteral("F2/z.jpg")));
    Q_UNUSED(one);
    Run({source.filePath(QStringLiteral("F1")), source.filePath(QStringLiteral("F2"))}, Defaults());
    EXPECT_EQ(PictureCount(), 3);
    EXPECT_EQ(protocolShown, 0);
    // F1 has one file, so bar 2 gets the maximum 1, starts at 0 and makes one step before bar 1
    // steps on. F2 repeats this with the maximum 2 and two steps of bar 2.
    EXPECT_EQ(progress,
              (QStringList{"open Read photos... 1 2", "max 2 1", "pos 2 0", "bars 2", "step 2", "step 1", "max 2 2",
                           "pos 2 0", "bars 2", "step 2", "step 2", "step 1"}))
        << progress.join(u',').toStdString();
}

// Cancel is no fault: pictures that were already added stay, and the run finishes with the same
// selection in the tree as a complete one.
TEST_F(AlbumImportTest, CancelKeepsWhatWasAddedAndStillShowsLastRead)
{
    for (const char* n : {"a.jpg", "b.jpg", "c.jpg"})
        Jpeg(source.filePath(QStringLiteral("F/") + QLatin1String(n)));
    // The second step reports the cancel. It comes after b.jpg was added, so a and b are in the
    // album and c is not reached.
    cancelAt = 2;
    Run({source.filePath(QStringLiteral("F"))}, Defaults());
    EXPECT_EQ(Titles(), (QStringList{"a", "b"}));
    const TCategoryNodeData* selected = Logic().CategoryTrees.GetSelectedNodeData();
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->NodeType, 6);
}

// Commits that write rows to a database file, of the store connections opened while a
// test holds the hook (the collections' temporary tables in memory do not count, nor the
// files going over to their write-ahead logs at the first write).
int StoreCommits = 0;
// SQLite calls this just before a commit, with the connection that HookStoreCommits handed over.
// It counts the commit only if rows have changed and a schema other than "temp" is in a write
// transaction.
int CountStoreCommit(void* Db)
{
    auto* db = static_cast<sqlite3*>(Db);
    // The total of changed rows is compared with the one seen at the last counted check. An equal
    // total means that the commit wrote no rows. The start value -1 cannot be a real total, so the
    // first commit is examined in any case.
    static int64_t changesSeen = -1;
    const int64_t changes = sqlite3_total_changes64(db);
    if (changes == changesSeen)
        return 0;
    changesSeen = changes;
    // sqlite3_db_name gives null behind the last schema, which ends the loop. The break counts a
    // commit once even if several attached files are written in it.
    for (int i = 0; const char* schema = sqlite3_db_name(db, i); ++i)
        if (qstrcmp(schema, "temp") != 0 && sqlite3_txn_state(db, schema) == SQLITE_TXN_WRITE) {
            ++StoreCommits;
            break;
        }
    return 0; // let it commit
}
// Entry point in the form SQLite calls for each new connection. The connection passes itself as
// the hook's argument, since the hook gets no other hint of where the commit happens. Any result
// but SQLITE_OK would make the opening fail.
int HookStoreCommits(sqlite3* Db, char**, const sqlite3_api_routines*)
{
    sqlite3_commit_hook(Db, &CountStoreCommit, Db);
    return SQLITE_OK;
}

// A run is one commit of the album's store (over its two files a disk sync each), the
// forgetting of the previous "Last read" set included; the new set holds the run's
// pictures alone.
TEST_F(AlbumImportTest, RunCommitsOnceAndLastReadHoldsItsPicturesAlone)
{
    // Reads the current "Last read" set: the state filter is put on a clone, so the collection
    // shown in the window keeps its own filter.
    const auto lastRead = [&] {
        QStringList titles;
        ComPtr<IOrvelaPictures> set = album->GetPictures()->Clone(WordFalse);
        set->GetFilter()->SetState(fsLastAdded);
        for (ComPtr<IOrvelaPicture> p = set->First(); p; p = set->Next())
            titles << p->GetAttribute(QStringLiteral("Title")).AsString();
        titles.sort();
        return titles;
    };
    // Opened again, with every new connection counting its commits.
    albums.Close(album);
    // SQLite wants the entry point as a function without parameters and calls it with the real
    // ones, so the type has to be cast.
    const auto hook = reinterpret_cast<void (*)()>(&HookStoreCommits);
    // The registration reaches only connections opened afterwards, which is why the album was
    // closed first and is opened again below.
    ASSERT_EQ(sqlite3_auto_extension(hook), SQLITE_OK);
    album = albums.Open(file);
    // Taken back at once, and before the album is checked: a failed opening must not leave the
    // entry point to the tests that follow. Connections already opened keep their hook.
    sqlite3_cancel_auto_extension(hook);
    ASSERT_TRUE(album);
    // Opening the album may have committed rows itself, so the count starts again directly before
    // the run.
    StoreCommits = 0;
    Run({Jpeg(source.filePath(QStringLiteral("earlier.jpg")))}, Defaults());
    EXPECT_EQ(StoreCommits, 1);
    // This set has to exist before the second run, for otherwise there would be nothing to forget
    // in the same commit.
    ASSERT_EQ(lastRead(), QStringList{"earlier"});
    for (const char* n : {"a.jpg", "b.jpg", "c.jpg"})
        Jpeg(source.filePath(QStringLiteral("F/") + QLatin1String(n)));
    StoreCommits = 0;
    Run({source.filePath(QStringLiteral("F"))}, Defaults());
    EXPECT_EQ(StoreCommits, 1);
    EXPECT_EQ(lastRead(), (QStringList{"a", "b", "c"}));
    // The earlier picture left the "Last read" set but not the album: one plus three.
    EXPECT_EQ(PictureCount(), 4);
}

// The loader's pool as the album window has it, counting what it is given; it may lose
// every job (each raises instead of running).
class TCountingPool : public IWorkerPool {
public:
    explicit TCountingPool(bool DropJobs = false)
        : loader_(TObjectLoader::CreateWithPercentage(10, nullptr, 0, 4)), drop_(DropJobs)
    {
    }
    // Jobs may still be running on the loader's threads, so the pool waits for them before its
    // members go.
    ~TCountingPool() { WaitAll(); }
    int ThreadCount() const override { return loader_->ThreadCount(); }
    // The real future is kept here for WaitAll, and the caller gets an empty one, so the run
    // cannot wait on what it is given. A dropped job is replaced by one that raises; the exception
    // stays in the kept future.
    std::future<void> Submit(std::function<void()> Job) override
    {
        ++submitted;
        std::future<void> done = loader_->Submit(
            drop_ ? std::function<void()>([] { throw Exception(QStringLiteral("job lost")); }) : std::move(Job));
        futures_.push_back(std::shared_future<void>(std::move(done)));
        return {};
    }
    // wait, unlike get, does not throw a stored exception again, so lost jobs do no harm here.
    void WaitAll()
    {
        for (const std::shared_future<void>& f : futures_)
            f.wait();
    }
    int submitted = 0;

private:
    ComPtr<TObjectLoader> loader_;
    bool drop_;
    std::vector<std::shared_future<void>> futures_;
};

// Reads a stream from its start, wherever its position was, in pieces of up to 4096 bytes until
// nothing more comes or a read fails. 10000 bytes would come as 4096, 4096 and 1808. A null stream
// gives an empty array, which the comparison then reports.
QByteArray StreamBytes(IStream* Stream)
{
    QByteArray bytes;
    if (!Stream)
        return bytes;
    Stream->Seek(0, STREAM_SEEK_SET, nullptr);
    char chunk[4096];
    ULONG read = 0;
    while (SUCCEEDED(Stream->Read(chunk, ULONG(sizeof chunk), &read)) && read > 0)
        bytes.append(chunk, qsizetype(read));
    return bytes;
}

// Thumbnails made ahead on the pool are the album's own: each stored thumbnail and the
// picture's facts are what the host makes of the stored file with the album's settings,
// whether the job ran ahead, was lost by the pool, or the run went without a pool; the order of the
// pictures and their titles stay the same.
TEST_F(AlbumImportTest, ThumbnailsMadeAheadAreTheAlbumsOwn)
{
    QStringList files;
    // Landscape, portrait, square and very flat pictures, some small and some large, so that the
    // scaling has different work to do for each.
    const QSize sizes[] = {{64, 48}, {300, 200}, {120, 160}, {640, 480}, {90, 90}, {500, 120}, {33, 77}};
    for (std::size_t i = 0; i < std::size(sizes); ++i)
        files << Jpeg(source.filePath(QStringLiteral("F/p%1.jpg").arg(i)), sizes[i]);
    const QString single = Jpeg(source.filePath(QStringLiteral("single.jpg")), QSize(200, 100));
    // The count of used thumbnails is not taken from the interface but from the concrete host
    // class, so the test needs that type.
    auto* host = dynamic_cast<TOrvelaClient*>(GetClient().Get());
    ASSERT_TRUE(host);
    struct Case {
        const char* name;
        bool pool;
        bool dropJobs;
        uint8_t storage;
    };
    // The same eight files run four times: twice with a working pool and different storage modes,
    // once with a pool that loses its jobs, and once without a pool.
    for (const Case& c : {Case{"ahead, copied", true, false, 0}, Case{"ahead, left in place", true, false, 1},
                          Case{"jobs lost", true, true, 0}, Case{"no pool", false, false, 0}}) {
        SCOPED_TRACE(c.name);
        TCountingPool pool(c.dropJobs);
        Import().SetWorkerPool(c.pool ? &pool : nullptr);
        // From the second case on the files are already in the album and count as duplicates. One
        // answer of this kind holds for the whole run. The first case leaves it unused, and assign
        // replaces the leftover instead of adding to it.
        duplicates.answers.assign(1, daReadAll);
        // The host's counter runs on through all cases, so the difference to the value before the
        // run is what counts.
        const int usedBefore = host->PreparedThumbnailsUsed();
        const int countBefore = PictureCount();
        Run({source.filePath(QStringLiteral("F")), single}, Defaults(c.storage));
        EXPECT_EQ(TPreparedThumbnail::MakingNow(), 0);
        const int used = host->PreparedThumbnailsUsed() - usedBefore;
        // A job the pool lost is made on the main thread when its picture comes.
        EXPECT_EQ(used, c.pool ? int(files.size()) + 1 : 0);
        // Seven files in the folder and the single one make 8 jobs. Lost jobs count as well,
        // because they were handed in.
        EXPECT_EQ(pool.submitted, c.pool ? int(files.size()) + 1 : 0);
        EXPECT_EQ(PictureCount(), countBefore + int(files.size()) + 1);
        const QList<int> added = Import().Added;
        ASSERT_EQ(added.size(), files.size() + 1);
        QStringList titles;
        for (int id : added) {
            ComPtr<IOrvelaPictures> found = album->GetPictures()->Clone(WordFalse);
            // Narrows the clone to the one picture with this identifier; its first element is then
            // the picture looked for.
            found->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(id)));
            ComPtr<IOrvelaPicture> p = found->First();
            ASSERT_TRUE(p);
            titles << p->GetAttribute(QStringLiteral("Title")).AsString();
            // The adapter owns the memory stream and frees it with its last reference, so the raw
            // pointer may be used as long as the adapter lives, that is to the end of this loop
            // step.
            auto* memory = new TMemoryStream();
            ComPtr<IStream> stream(new TStreamAdapter(memory, TStreamOwnership::soOwned));
            int thumbSize = 0, dataSize = 0, w = 0, h = 0, res = 0, bits = 0;
            // Makes the thumbnail a second time directly from the stored file, with the album's
            // own size, format, depth and compression. The result is compared byte by byte with
            // the stored one, together with the facts the call returns.
            GetClient()->CreateThumbnail(picSingle, p->GetImageFileNoPrompt(), Variant(), stream.Get(),
                                         album->GetOption(QStringLiteral("ThumbSize")).AsInteger(),
                                         album->GetOption(QStringLiteral("ThumbFormat")).AsString(),
                                         album->GetOption(QStringLiteral("ThumbBits")).AsInteger(),
                                         uint8_t(album->GetOption(QStringLiteral("ThumbCompress")).AsInteger()),
                                         ToWordBool(album->GetOption(QStringLiteral("ThumbQuality")).AsInteger() != 0),
                                         thumbSize, dataSize, w, h, res, bits);
            // Two empty thumbnails would be equal too, so the comparison is worth something only
            // if this one has content.
            EXPECT_FALSE(memory->Memory().isEmpty());
            EXPECT_EQ(StreamBytes(p->GetThumbnail().Get()), memory->Memory()) << titles.last().toStdString();
            EXPECT_EQ(p->GetThumbnailSize(), thumbSize);
            EXPECT_EQ(p->GetImageDataSize(), dataSize);
            EXPECT_EQ(p->GetImageDimensions().Width, w);
            EXPECT_EQ(p->GetImageDimensions().Height, h);
            EXPECT_EQ(p->GetImageResolution(), res);
            EXPECT_EQ(int(p->GetImageColorDepth()), bits);
        }
        // Not sorted here: the identifiers come in the order of adding, so this also checks that
        // work on several threads does not mix up the pictures.
        EXPECT_EQ(titles, (QStringList{"p0", "p1", "p2", "p3", "p4", "p5", "p6", "single"}));
        // The pool ends with this loop step while the import lives on, so its pointer must be
        // taken away first.
        Import().SetWorkerPool(nullptr);
    }
}

// Cancelled half-way, the run leaves no thumbnail being made once it returns, and the
// files it did not reach got no picture.
TEST_F(AlbumImportTest, CancelledRunLeavesNoThumbnailBeingMade)
{
    // Two digits with a leading zero, p00 to p11, make the name order the same as the order of the
    // numbers.
    for (int i = 0; i < 12; ++i)
        Jpeg(source.filePath(QStringLiteral("F/p%1.jpg").arg(i, 2, 10, QChar(u'0'))), QSize(800, 600));
    TCountingPool pool;
    Import().SetWorkerPool(&pool);
    cancelAt = 2;
    Run({source.filePath(QStringLiteral("F"))}, Defaults());
    EXPECT_EQ(TPreparedThumbnail::MakingNow(), 0);
    EXPECT_EQ(Titles(), (QStringList{"p00", "p01"}));
    // More jobs than pictures shows that the pool really had work ahead when the cancel came.
    // Without that, the check for unfinished thumbnails would prove little.
    EXPECT_GT(pool.submitted, 2);
    // Jobs still in the queue get their turn now, after the run is over. The second look shows
    // that they too leave no thumbnail being made.
    pool.WaitAll();
    EXPECT_EQ(TPreparedThumbnail::MakingNow(), 0);
    Import().SetWorkerPool(nullptr);
}

// The unknown file is put first, so the picture behind it shows that the run went on. Here the
// file is named directly, not found in a folder, and still gets its line in the protocol.
TEST_F(AlbumImportTest, UnknownFileSelectedDirectlyIsWrittenDownAndTheRunGoesOn)
{
    const QString unknown = source.filePath(QStringLiteral("readme.txt"));
    QFile(unknown).open(QIODevice::WriteOnly);
    const QString good = Jpeg(source.filePath(QStringLiteral("good.jpg")));
    Run({unknown, good}, Defaults());
    EXPECT_EQ(Titles(), QStringList{"good"});
    EXPECT_EQ(protocol, QStringList{QStringLiteral("Unknown file format: ") + unknown});
    EXPECT_EQ(protocolShown, 1);
}

// The storage decision by drive type, with an injected mount table.
TEST_F(AlbumImportTest, StorageModeByDriveType)
{
    // A second disk in the invented sysfs, built like sda but with the removable flag set to 1.
    QDir().mkpath(sys.filePath(QStringLiteral("sdb/sdb1")));
    QFile::link(sys.filePath(QStringLiteral("sdb/sdb1")), sys.filePath(QStringLiteral("sdb1")));
    WriteFlag(QStringLiteral("sdb/removable"), "1");
    WriteFlag(QStringLiteral("sdb/sdb1/partition"), "1");
    const QString stick = source.filePath(QStringLiteral("stick"));
    const QString net = source.filePath(QStringLiteral("net"));
    const QString cd = source.filePath(QStringLiteral("cd"));
    // Nothing is really mounted: the three folders become a stick, a network share and a disc
    // merely through these lines of the table.
    mounts += Mountinfo(stick, QStringLiteral("vfat"), QStringLiteral("/dev/sdb1"));
    mounts += Mountinfo(net, QStringLiteral("cifs"), QStringLiteral("//server/share"));
    mounts += Mountinfo(cd, QStringLiteral("iso9660"), QStringLiteral("/dev/sr0"));
    // Blanks in mount points are escaped in the table.
    const QString spaced = source.filePath(QStringLiteral("my stick"));
    // The table writes a blank as a backslash and its octal code, 040 for character 32. The path
    // asked about below has a real blank, so the lookup has to translate it.
    mounts += Mountinfo(source.filePath(QStringLiteral("my\\040stick")), QStringLiteral("vfat"), QStringLiteral("/dev/sdb1"));
    // All these paths also lie under "/", so the mount point that fits more closely must win. The
    // files do not exist at this point; the path alone decides.
    struct TCase {
        QString Path;
        TDriveType Type;
    } cases[] = {
        {stick + QStringLiteral("/DCIM/x.jpg"), dtRemovable},
        {net + QStringLiteral("/x.jpg"), dtRemote},
        {cd + QStringLiteral("/x.jpg"), dtCDRom},
        {spaced + QStringLiteral("/x.jpg"), dtRemovable},
        {source.filePath(QStringLiteral("x.jpg")), dtFixed},
        // A name that only starts like the mount point is not on it.
        {stick + QStringLiteral("2/x.jpg"), dtFixed},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(GetDriveTypes().DriveType(c.Path), c.Type) << c.Path.toStdString();
    EXPECT_TRUE(GetDriveTypes().IsRemovableDevice(QStringLiteral("/dev/sdb1")));
    EXPECT_FALSE(GetDriveTypes().IsRemovableDevice(QStringLiteral("/dev/sda1")));

    // With 1 the album wants files of all three drive types left where they are. The confirmation
    // flag set below adds the question for drives that may be gone later.
    album->SetOption(QStringLiteral("PicPos_Removable"), Variant(int32_t(1)));
    album->SetOption(QStringLiteral("PicPos_Remote"), Variant(int32_t(1)));
    album->SetOption(QStringLiteral("PicPos_Fixed"), Variant(int32_t(1)));
    TUserSettings* s = GetUserSettings();
    s->SetConfirmations(s->GetConfirmations() | FlagBit(cfLeaveOnRemovable));
    const QStringList files = {Jpeg(stick + QStringLiteral("/DCIM/a.jpg")), Jpeg(stick + QStringLiteral("/DCIM/b.jpg")),
                               Jpeg(stick + QStringLiteral("/DCIM/c.jpg"))};
    // Asked once: "Yes to All" leaves every file of the run in place.
    albums.dialogs.ExpectMessageNotAgain(mrYesToAll, false);
    Run(files, Defaults(255));
    EXPECT_TRUE(albums.dialogs.Finished());
    ASSERT_EQ(PictureCount(), 3);
    for (const QString& f : files) {
        // In place means two things: the image is not stored relative to the album, and its path
        // is still that of the source file.
        ComPtr<IOrvelaPicture> p = PictureTitled(QFileInfo(f).completeBaseName());
        EXPECT_FALSE(IsTrue(p->IsImageRelative()));
        EXPECT_EQ(p->GetImageFileNoPrompt(), f);
    }
    // A network drive asks too; "&No" copies into the album; "Do not ask again" switches the
    // question off for later runs.
    const QString remote = Jpeg(net + QStringLiteral("/r.jpg"));
    // The answer No copies this one file into the album, and the second argument ticks "Do not ask
    // again", which must clear the confirmation flag.
    albums.dialogs.ExpectMessageNotAgain(mrNo, true);
    Run({remote}, Defaults(255));
    EXPECT_TRUE(albums.dialogs.Finished());
    EXPECT_TRUE(IsTrue(PictureTitled(QStringLiteral("r"))->IsImageRelative()));
    EXPECT_FALSE(HasFlag(s->GetConfirmations(), cfLeaveOnRemovable));
    // With the question off, the album's option decides again, and the file stays in place
    // although the last answer was No.
    Run({Jpeg(stick + QStringLiteral("/DCIM/d.jpg"))}, Defaults(255));
    EXPECT_FALSE(IsTrue(PictureTitled(QStringLiteral("d"))->IsImageRelative()));
    // A fixed drive never asks.
    s->SetConfirmations(s->GetConfirmations() | FlagBit(cfLeaveOnRemovable));
    const QString fixed = Jpeg(source.filePath(QStringLiteral("f.jpg")));
    Run({fixed}, Defaults(255));
    EXPECT_FALSE(IsTrue(PictureTitled(QStringLiteral("f"))->IsImageRelative()));
    EXPECT_TRUE(albums.dialogs.Finished());
}

// "Leave in place" cannot hold for a converted picture: the new JPEG is a file of its own that has
// to be stored in the album. The source PNG must stay where it is.
TEST_F(AlbumImportTest, ConversionInOriginalLocationStoresInTheAlbumAndRemovesTheWorkFile)
{
    QImage png(30, 20, QImage::Format_RGB32);
    png.fill(Qt::yellow);
    const QString file = source.filePath(QStringLiteral("bild.png"));
    ASSERT_TRUE(png.save(file));
    TNewPictureDefaults d = Defaults(1);
    d.Convert = true;
    d.SaveFormat = ImageFormatJPEG;
    Run({file}, d);
    ComPtr<IOrvelaPicture> p = PictureTitled(QStringLiteral("bild"));
    ASSERT_TRUE(p);
    EXPECT_TRUE(IsTrue(p->IsImageRelative()));
    EXPECT_TRUE(p->GetImageFileNoPrompt().endsWith(QStringLiteral(".jpg"), Qt::CaseInsensitive))
        << p->GetImageFileNoPrompt().toStdString();
    EXPECT_TRUE(QFileInfo::exists(file));
    // TearDown checks that the private temporary folder is empty.
}

TEST_F(AlbumImportTest, DuplicatesAreAskedAboutSkippedAndCancelEndsTheRun)
{
    const QDateTime when(QDate(2024, 5, 1), QTime(10, 0, 0));
    const QString first = Jpeg(source.filePath(QStringLiteral("IMG_1.jpg")));
    // The time is fixed so that the renamed copy further down can be given exactly the same one.
    SetTime(first, when);
    Run({first}, Defaults());
    ASSERT_EQ(PictureCount(), 1);
    EXPECT_TRUE(duplicates.asked.isEmpty());

    // The same file again: asked, skipped, and the run goes on with the next file.
    const QString other = Jpeg(source.filePath(QStringLiteral("other.jpg")), QSize(32, 32));
    duplicates.answers = {daSkip};
    Run({first, other}, Defaults());
    EXPECT_EQ(duplicates.asked, QStringList{"IMG_1.jpg"});
    EXPECT_EQ(Titles(), (QStringList{"IMG_1", "other"}));

    // A renamed copy with the same time and size counts too; Cancel ends the run and keeps
    // what was added before it.
    const QString copy = source.filePath(QStringLiteral("renamed.jpg"));
    ASSERT_TRUE(QFile::copy(first, copy));
    SetTime(copy, when);
    const QString fresh = Jpeg(source.filePath(QStringLiteral("fresh.jpg")), QSize(16, 16));
    // The order of the run matters: fresh is added, the copy brings the question, and Cancel keeps
    // this last file out. The different image sizes keep the new files from being taken for
    // duplicates.
    const QString after = Jpeg(source.filePath(QStringLiteral("after.jpg")), QSize(48, 16));
    duplicates.asked.clear();
    duplicates.answers = {daCancel};
    Run({fresh, copy, after}, Defaults());
    EXPECT_EQ(duplicates.asked, QStringList{"renamed.jpg"});
    EXPECT_EQ(Titles(), (QStringList{"IMG_1", "fresh", "other"}));
}

// The same file is read twice with no answer prepared, so a question would fail the test at once.
// Both runs add a picture, and the title appears twice.
TEST_F(AlbumImportTest, VideoIsNeverTestedForDuplicates)
{
    const QString video = source.filePath(QStringLiteral("film.mpg"));
    {
        QFile f(video);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(100, 'v'));
    }
    Run({video}, Defaults());
    Run({video}, Defaults());
    EXPECT_TRUE(duplicates.asked.isEmpty());
    EXPECT_EQ(Titles(), (QStringList{"film", "film"}));
}

TEST_F(AlbumImportTest, MetadataGivesDateAndPositionAndTheTitleMode)
{
    if (!HaveTool(QStringLiteral("exiftool")))
        GTEST_SKIP() << "exiftool is not installed";
    const QString gps = Jpeg(source.filePath(QStringLiteral("gps.jpg")));
    // South and west are stored as letters beside positive numbers, so the import has to turn 47.5
    // S and 8.25 W into -47.5 and -8.25.
    RunTool(QStringLiteral("exiftool"), {"-q", "-overwrite_original", "-DateTimeOriginal=2023:07:14 15:30:00",
                                         "-GPSLatitude=47.5", "-GPSLatitudeRef=S", "-GPSLongitude=8.25",
                                         "-GPSLongitudeRef=W", gps});
    // A latitude without a longitude is no position, so the attribute must stay without a value.
    const QString half = Jpeg(source.filePath(QStringLiteral("half.jpg")));
    RunTool(QStringLiteral("exiftool"), {"-q", "-overwrite_original", "-GPSLatitude=47.5", "-GPSLatitudeRef=N", half});
    TNewPictureDefaults d = Defaults();
    Run({gps, half}, d);
    ComPtr<IOrvelaPicture> p = PictureTitled(QStringLiteral("gps"));
    ASSERT_TRUE(p);
    // Dates are numbers of days since 30 December 1899, with the time as a fraction: 15:30 is 15.5
    // / 24, about 0.6458. The tolerance of 1e-6 days is less than a tenth of a second.
    EXPECT_NEAR(p->GetAttribute(QStringLiteral("Date")).AsDouble(), double(QDate(1899, 12, 30).daysTo(QDate(2023, 7, 14))) + 15.5 / 24, 1e-6);
    EXPECT_NEAR(p->GetAttribute(QStringLiteral("GPS_Latitude")).AsDouble(), -47.5, 1e-4);
    EXPECT_NEAR(p->GetAttribute(QStringLiteral("GPS_Longitude")).AsDouble(), -8.25, 1e-4);
    ComPtr<IOrvelaPicture> h = PictureTitled(QStringLiteral("half"));
    ASSERT_TRUE(h);
    EXPECT_TRUE(h->GetAttribute(QStringLiteral("GPS_Latitude")).IsNull() || h->GetAttribute(QStringLiteral("GPS_Latitude")).IsEmpty());
}

TEST_F(AlbumImportTest, OrientationSixIsStoredUprightWithoutTheTagAndTheSourceStaysUntouched)
{
    for (const char* tool : {"exiftool", "jpegtran", "compare"})
        if (!HaveTool(QString::fromLatin1(tool)))
            GTEST_SKIP() << tool << " is not installed";
    SetAutoRotate(true, false);
    const QString jpeg = Jpeg(source.filePath(QStringLiteral("turned.jpg")));
    // The -n switch makes exiftool take 6 as the raw number of the tag and not as a description.
    // The value asks for a clockwise turn by 90 degrees for display.
    RunTool(QStringLiteral("exiftool"), {"-q", "-overwrite_original", "-n", "-Orientation=6", jpeg});
    const QByteArray before = exiftest::ReadBytes(jpeg);
    // In the original place: the user's file is never changed.
    Run({jpeg}, Defaults(1));
    ComPtr<IOrvelaPicture> p = PictureTitled(QStringLiteral("turned"));
    ASSERT_TRUE(p);
    EXPECT_EQ(exiftest::ReadBytes(jpeg), before);
    const QString stored = p->GetImageFileNoPrompt();
    // The files were to be left in place, but the upright picture is a new file and so goes into
    // the album, as with a conversion.
    EXPECT_TRUE(IsTrue(p->IsImageRelative()));
    EXPECT_NE(stored, jpeg);
    // Lossless JPEG rotation with "keep original" off keeps no original.
    EXPECT_FALSE(IsTrue(p->HasOriginalImage()));
    EXPECT_EQ(exiftest::ExifToolValue(QStringLiteral("-Orientation"), stored), QString());
    // Looks only for errors in the stored file's metadata; warnings of the validation are
    // accepted.
    const QString validate = QString::fromUtf8(
        RunTool(QStringLiteral("exiftool"), {"-validate", "-error", "-warning", "-a", "-s3", stored}));
    EXPECT_FALSE(validate.contains(QStringLiteral("Error"))) << validate.toStdString();
    // Upright: the same pixels as jpegtran's rotation of the source.
    const QString expected = source.filePath(QStringLiteral("expected.jpg"));
    QProcess jt;
    jt.setStandardOutputFile(expected);
    jt.start(QStringLiteral("jpegtran"), {"-rotate", "90", jpeg});
    ASSERT_TRUE(jt.waitForFinished(30000));
    QProcess cmp;
    // The metric AE counts the pixels that differ and prints the number to standard error; "null:"
    // throws the difference picture away. Some versions add a second number in brackets, so only
    // the first word is compared with 0.
    cmp.start(QStringLiteral("compare"), {"-metric", "AE", stored, expected, "null:"});
    ASSERT_TRUE(cmp.waitForFinished(30000));
    EXPECT_EQ(QString::fromUtf8(cmp.readAllStandardError()).trimmed().section(u' ', 0, 0), QStringLiteral("0"));
    EXPECT_EQ(QImage(stored).size(), QSize(48, 64));
    // RunTool's child has no output file: TearDown checks the private temporary folder.
}

// The album's upright copy keeps a tag that its EXIF data cannot lose (an IFD entry of a
// type TIFF does not define): the import protocol says so, with the writer's reason.
TEST_F(AlbumImportTest, OrientationThatCannotBeRemovedIsInTheProtocol)
{
    for (const char* tool : {"exiftool", "jpegtran"})
        if (!HaveTool(QString::fromLatin1(tool)))
            GTEST_SKIP() << tool << " is not installed";
    SetAutoRotate(true, false);
    const QString jpeg = Jpeg(source.filePath(QStringLiteral("turned.jpg")));
    RunTool(QStringLiteral("exiftool"), {"-q", "-overwrite_original", "-n", "-Orientation=6", "-Artist=Brevan", jpeg});
    QByteArray bytes = exiftest::ReadBytes(jpeg);
    // The length 6 is given because the mark ends in two null bytes. The TIFF header begins right
    // behind it. If the mark is missing, indexOf gives -1 and tiff becomes 5, which the next check
    // refuses.
    const qsizetype tiff = bytes.indexOf(QByteArray("Exif\0\0", 6)) + 6;
    ASSERT_GT(tiff, 6);
    ASSERT_EQ(bytes.mid(tiff, 2), "MM"); // as exiftool writes it
    // Reads two bytes with the high one first, which is right only for the byte order "MM"
    // asserted above.
    auto u16 = [&](qsizetype At) { return (uchar(bytes[At]) << 8) | uchar(bytes[At + 1]); };
    // Bytes 4 to 7 of the TIFF header hold the offset of the first directory, counted from the
    // header's start and not from the start of the file.
    const qsizetype ifd0 = tiff + ((u16(tiff + 4) << 16) | u16(tiff + 6));
    // A directory is a two-byte count followed by entries of 12 bytes: tag, type, count and value.
    // Entry i begins at ifd0 + 2 + 12 * i, and its type lies 2 bytes further on. For the tag
    // 0x013B both type bytes become 0, a type that TIFF does not know.
    for (int i = 0; i < u16(ifd0); ++i)
        if (u16(ifd0 + 2 + 12 * i) == 0x013B)
            bytes[ifd0 + 2 + 12 * i + 2] = bytes[ifd0 + 2 + 12 * i + 3] = 0;
    exiftest::WriteBytes(jpeg, bytes);
    Run({jpeg}, Defaults(1));
    ComPtr<IOrvelaPicture> p = PictureTitled(QStringLiteral("turned"));
    ASSERT_TRUE(p);
    const QString stored = p->GetImageFileNoPrompt();
    // The message names the stored copy first, then the reason, and the source file at the end.
    // The list must hold this one line, so the fault is not reported twice.
    EXPECT_EQ(protocol, QStringList{QStringLiteral("Tag 0x0112 was not removed from %1: tag 0x013b of its IFD0 has the "
                                                   "unknown type 0.: %2")
                                        .arg(stored, jpeg)});
    EXPECT_EQ(protocolShown, 1);
}

TEST_F(AlbumImportTest, RotatedPngKeepsTheUnrotatedFileAsOriginal)
{
    SetAutoRotate(true, false);
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QString png = source.filePath(QStringLiteral("quer.png"));
    ASSERT_TRUE(image.save(png));
    Run({png}, Defaults());
    ComPtr<IOrvelaPicture> p = PictureTitled(QStringLiteral("quer"));
    ASSERT_TRUE(p);
    // The PNG has no orientation tag, so the import leaves it as it is, and the turn is asked for
    // directly.
    TAlbumPictureRotation(Logic(), nullptr, nullptr).RotatePicture(p.Get(), rcRotate90);
    EXPECT_TRUE(IsTrue(p->HasOriginalImage()));
    EXPECT_EQ(QImage(p->GetImageFileNoPrompt()).size(), QSize(20, 40));
    // The original must still have the size before the turn, 40 by 20, while the shown image has
    // width and height exchanged.
    EXPECT_EQ(QImage(p->GetOriginalImageFileNoPrompt()).size(), QSize(40, 20));
    EXPECT_TRUE(QFileInfo(p->GetImageFileNoPrompt()).fileName().startsWith(QStringLiteral("quer_edited")))
        << p->GetImageFileNoPrompt().toStdString();
}

// Each row imports its own picture, turns or flips it and compares four results: the size, whether
// an original is kept, whether the name says "_edited", and the colour in the corner.
TEST_F(AlbumImportTest, RotationTable)
{
    struct TCase {
        const char* Name;
        QSize Size;
        uint8_t Code;
        bool Keep;
        QSize After;
        bool Original;
        bool Edited;
    } cases[] = {
        // Lossless JPEG, "keep original" off: replaced, no original.
        {"a.jpg", {64, 48}, rcRotate90, false, {48, 64}, false, false},
        // Keep on: the unrotated becomes the original, the new image bears "_edited".
        {"b.jpg", {64, 48}, rcRotate270, true, {48, 64}, true, true},
        // A JPEG whose size is no whole number of blocks is re-encoded: lossy keeps the original.
        {"c.jpg", {50, 30}, rcRotate90, false, {30, 50}, true, true},
        {"d.jpg", {64, 48}, rcFlipHorizontal, false, {64, 48}, false, false},
        {"e.jpg", {64, 48}, rcRotate180, false, {64, 48}, false, false},
    };
    for (const TCase& c : cases) {
        // Turning during the import is off, so the code in the row is the only change made to the
        // picture.
        SetAutoRotate(false, c.Keep);
        const QString file = Jpeg(source.filePath(QString::fromLatin1(c.Name)), c.Size);
        Run({file}, Defaults());
        ComPtr<IOrvelaPicture> p = PictureTitled(QFileInfo(file).completeBaseName());
        ASSERT_TRUE(p) << c.Name;
        TAlbumPictureRotation(Logic(), nullptr, nullptr).RotatePicture(p.Get(), c.Code);
        const QString image = p->GetImageFileNoPrompt();
        EXPECT_EQ(QImage(image).size(), c.After) << c.Name;
        EXPECT_EQ(IsTrue(p->HasOriginalImage()), c.Original) << c.Name;
        EXPECT_EQ(QFileInfo(image).fileName().contains(QStringLiteral("_edited")), c.Edited) << c.Name;
        // The left half was red: only a clockwise turn brings it to the top left corner.
        const QImage shown(image);
        // A turn by 90 degrees clockwise puts the left side on top, so the corner is red. After a
        // turn by 270 or 180 degrees or a horizontal flip, the corner comes from the blue right
        // half.
        const QRgb corner = shown.pixel(2, 2);
        EXPECT_EQ(qRed(corner) > 150 && qBlue(corner) < 100, c.Code == rcRotate90) << c.Name;
    }
    EXPECT_EQ(GetRotationCaption(rcRotate90), QStringLiteral("Rotate 90° clockwise"));
    EXPECT_EQ(GetRotationCaption(rcFlipVertical), QStringLiteral("Flip vertically"));
    // A code outside the known ones gives an empty caption and no exception.
    EXPECT_EQ(GetRotationCaption(9), QString());
}

// The file was left in place, so removing the source takes the picture's only image away while its
// record stays in the album. The rotation must then raise and not store anything.
TEST_F(AlbumImportTest, PictureThatCannotBeOpenedStopsTheRotationWithItsMessage)
{
    const QString file = Jpeg(source.filePath(QStringLiteral("gone.jpg")));
    Run({file}, Defaults(1));
    ComPtr<IOrvelaPicture> p = PictureTitled(QStringLiteral("gone"));
    ASSERT_TRUE(p);
    ASSERT_TRUE(QFile::remove(file));
    EXPECT_EQ(testsupport::ErrorOf([&] { TAlbumPictureRotation(Logic(), nullptr, nullptr).RotatePicture(p.Get(), 1); }),
              QStringLiteral("Picture not available"));
}

TEST_F(AlbumImportTest, SaveEditedGraphicChoosesTheFormatByCodecAndDepth)
{
    const QString file = Jpeg(source.filePath(QStringLiteral("e.jpg")));
    Run({file}, Defaults());
    ComPtr<IOrvelaPicture> p = PictureTitled(QStringLiteral("e"));
    ASSERT_TRUE(p);
    std::unique_ptr<TKorGraphic> g = TKorGraphic::CreateFromFile(p->GetImageFileNoPrompt(), false);
    // The picture is loaded completely before it is saved; nothing in it is changed, as only the
    // choice of format, the name and the kept original are checked.
    g->CompleteLoading();
    TAlbumPictureRotation(Logic(), nullptr, nullptr).SaveEditedGraphic(p.Get(), g.get());
    EXPECT_TRUE(QFileInfo(p->GetImageFileNoPrompt()).fileName().startsWith(QStringLiteral("e_edited")));
    EXPECT_TRUE(p->GetImageFileNoPrompt().endsWith(QStringLiteral(".jpg")));
    EXPECT_TRUE(IsTrue(p->HasOriginalImage()));
}

// The stored name is the edited name itself, whatever another process of the user left in
// the shared private folder, and the work folder goes with the work file.
TEST_F(AlbumImportTest, EditedImageKeepsItsNameBesideAStaleWorkFile)
{
    const QString file = Jpeg(source.filePath(QStringLiteral("f.jpg")));
    Run({file}, Defaults());
    ComPtr<IOrvelaPicture> p = PictureTitled(QStringLiteral("f"));
    ASSERT_TRUE(p);
    // Puts an empty file under the very name the work file would like to have. GetTempDirectory
    // ends in a slash, so the name can simply be appended.
    const QString stale = GetTempDirectory() + QStringLiteral("f_edited.jpg");
    ASSERT_TRUE(QFile(stale).open(QIODevice::WriteOnly));
    std::unique_ptr<TKorGraphic> g = TKorGraphic::CreateFromFile(p->GetImageFileNoPrompt(), false);
    g->CompleteLoading();
    TAlbumPictureRotation(Logic(), nullptr, nullptr).SaveEditedGraphic(p.Get(), g.get());
    EXPECT_EQ(QFileInfo(p->GetImageFileNoPrompt()).fileName(), QStringLiteral("f_edited.jpg"));
    EXPECT_EQ(QDir(GetTempDirectory()).entryList({QStringLiteral("work-*")}, QDir::AllEntries | QDir::Hidden), QStringList());
    // Removed by the test itself, since TearDown accepts no files in the temporary folder.
    EXPECT_TRUE(QFile::remove(stale));
}

// Faults at each step close every bracket; a half-made picture goes again.
TEST_F(AlbumImportTest, FaultsCloseEveryBracketAndRemoveHalfMadePictures)
{
    const QString good = Jpeg(source.filePath(QStringLiteral("good.jpg")));
    // Metadata that cannot be read: the picture stays with what was set.
    const QString broken = source.filePath(QStringLiteral("broken.jpg"));
    {
        // The first half of a sound JPEG: it begins like a picture and breaks off in the middle.
        QByteArray bytes = exiftest::ReadBytes(good);
        exiftest::WriteBytes(broken, bytes.left(bytes.size() / 2));
    }
    // The protocol window raises when shown: the run still closes everything.
    protocolRaises = true;
    // The unknown file makes sure that the protocol has an entry. Without one the window would not
    // be shown and could not raise.
    const QString unknown = source.filePath(QStringLiteral("x.unknown"));
    QFile(unknown).open(QIODevice::WriteOnly);
    albums.dialogs.ExpectMessage(mrIgnoreAll);
    const QString error = testsupport::ErrorOf([&] { Run({good, unknown, broken}, Defaults()); });
    // The window's exception must come out of the run unchanged, after the run has closed its own
    // windows and given back the silent state.
    EXPECT_EQ(error, QStringLiteral("protocol window failed"));
    EXPECT_EQ(protocolShown, 1);
    EXPECT_FALSE(protocolAlive);
    EXPECT_FALSE(progressAlive);
    EXPECT_FALSE(IsTrue(GetClient()->GetSilent()));
    EXPECT_TRUE(Titles().contains(QStringLiteral("good")));
    // No picture without its image stays behind.
    ComPtr<IOrvelaPictures> all = album->GetPictures()->Clone(WordFalse);
    for (ComPtr<IOrvelaPicture> p = all->First(); p; p = all->Next())
        EXPECT_FALSE(p->GetImageFileNoPrompt().isEmpty());
    // The loader's lock was left as often as it was entered: a new run's lock works.
    protocolRaises = false;
    // Messages of the faulty run are let go here, so TearDown judges only what comes after.
    albums.dialogs.Unexpected.clear();
    const QString later = Jpeg(source.filePath(QStringLiteral("later.jpg")), QSize(16, 16));
    Run({later}, Defaults());
    EXPECT_TRUE(Titles().contains(QStringLiteral("later")));
    // Undo recording is on again: a change after the run is recorded.
    ComPtr<IOrvelaPicture> p = PictureTitled(QStringLiteral("later"));
    // The count is taken directly before the change, so entries from the runs themselves play no
    // part in the comparison.
    const int undoBefore = album->GetUndo()->GetUndoCount(album->GetIdentifier());
    p->SetAttribute(QStringLiteral("Title"), Variant(QStringLiteral("changed")));
    EXPECT_GT(album->GetUndo()->GetUndoCount(album->GetIdentifier()), undoBefore);
}

TEST_F(AlbumImportTest, CancelledProgressInsideAFolderClosesEveryBracket)
{
    Jpeg(source.filePath(QStringLiteral("F/a.jpg")));
    Jpeg(source.filePath(QStringLiteral("F/b.jpg")));
    // The first step already reports the cancel. The step follows the adding, so a.jpg is in the
    // album and b.jpg is not.
    cancelAt = 1;
    Run({source.filePath(QStringLiteral("F"))}, Defaults());
    EXPECT_EQ(Titles(), QStringList{"a"});
    EXPECT_FALSE(progressAlive);
    EXPECT_FALSE(IsTrue(GetClient()->GetSilent()));
}

TEST_F(AlbumImportTest, ReadOnlyAlbumRefusesTheDragAndTheCommandLineImport)
{
    const QString jpeg = Jpeg(source.filePath(QStringLiteral("x.jpg")));
    albums.Close(album);
    // Opened again as read-only before the first use of Logic, which takes over the album that is
    // open when it is built.
    album = albums.Open(file, true);
    ASSERT_TRUE(album);
    ASSERT_TRUE(IsTrue(album->IsReadOnly()));
    TAlbumDrop drop(Logic());
    EXPECT_FALSE(drop.DragOver({jpeg}));
    EXPECT_TRUE(drop.DragOver({jpeg, file})); // the album file is still opened
    // The refusal comes as an exception of the run itself, so it holds for callers that do not ask
    // DragOver first.
    EXPECT_EQ(testsupport::ErrorOf([&] { Run({jpeg}, Defaults()); }), QStringLiteral("Photoalbum is read-only."));
    EXPECT_EQ(PictureCount(), 0);
    EXPECT_FALSE(Import().ReadPicturesEnabled());
}

TEST_F(AlbumImportTest, DropTable)
{
    const QString folder = source.filePath(QStringLiteral("Ordner"));
    Jpeg(folder + QStringLiteral("/Sub/s.jpg"));
    const QString jpeg = Jpeg(source.filePath(QStringLiteral("single.jpg")));
    const QString other = albums.NewAlbum(QStringLiteral("Other.ova"));
    TAlbumDrop drop(Logic());
    QStringList opened;
    // Opening is replaced by noting the name, so the test sees which album file the drop would
    // have opened.
    drop.OpenAlbum = [&](const QString& F) { opened << F; };
    // Folders and videos alone are refused while dragging.
    EXPECT_FALSE(drop.DragOver({folder}));
    EXPECT_FALSE(drop.DragOver({source.filePath(QStringLiteral("v.avi"))}));
    EXPECT_TRUE(drop.DragOver({folder, jpeg}));
    EXPECT_TRUE(drop.DragOver({other}));
    // An album file is only opened.
    drop.Drop({other}, false, Import());
    EXPECT_EQ(opened, QStringList{other});
    EXPECT_EQ(PictureCount(), 0);
    // Folder plus JPEG: both imported, sub-folders included, no structure categories; the
    // link effect keeps the files in place even though the album asks to copy.
    album->SetOption(QStringLiteral("PicPos_Fixed"), Variant(int32_t(0)));
    drop.Drop({folder, jpeg}, true, Import());
    EXPECT_EQ(Titles(), (QStringList{"s", "single"}));
    // The clone's filter is cleared first, since a filter left by the trees could hide a tag; a
    // null First then means that there is none at all. The folders are checked in the same way.
    ComPtr<IOrvelaTags> tags = album->GetTags()->Clone(WordFalse);
    tags->GetFilter()->Clear();
    EXPECT_FALSE(tags->First());
    ComPtr<IOrvelaFolders> folders = album->GetFolders()->Clone(WordFalse);
    folders->GetFilter()->Clear();
    EXPECT_FALSE(folders->First());
    // The stored path is the source path itself, which proves that the link effect won over the
    // option set above.
    EXPECT_EQ(PictureTitled(QStringLiteral("single"))->GetImageFileNoPrompt(), jpeg);
    // Without the link effect the album's option copies them.
    const QString copied = Jpeg(source.filePath(QStringLiteral("copied.jpg")), QSize(16, 16));
    drop.Drop({copied}, false, Import());
    EXPECT_TRUE(IsTrue(PictureTitled(QStringLiteral("copied"))->IsImageRelative()));
}

TEST_F(AlbumImportTest, ReadPicturesRunsTheAssistantAndImportsItsEntries)
{
    // No factory for the assistant has been set yet, so reading pictures is not offered.
    EXPECT_FALSE(Import().ReadPicturesEnabled());
    const QString jpeg = Jpeg(source.filePath(QStringLiteral("assist.jpg")));
    TFakeAssistant* made = nullptr;
    bool ok = true;
    // Builds a new assistant for each call, as the import may take the entries out of it. ok is
    // read when the assistant is made, so the test changes the answer between the calls. The raw
    // pointer in made only shows that a call came and must not be used once ReadPictures has
    // returned.
    SetImportAssistantFactory([&](QWidget*, IOrvelaDatabase*) -> std::unique_ptr<IImportAssistant> {
        auto a = std::make_unique<TFakeAssistant>();
        a->entries.push_back(std::make_unique<TImportDataEntry>(idkFile, jpeg, QString(), false));
        a->defaults = Defaults();
        a->defaults.TitleMode = 1;
        a->defaults.Title = QStringLiteral("Vom Assistenten");
        a->ok = ok;
        made = a.get();
        return a;
    });
    EXPECT_TRUE(Import().ReadPicturesEnabled());
    // An assistant that was closed without confirming must not import the entries it already
    // holds.
    ok = false;
    Import().ReadPictures(nullptr, nullptr);
    EXPECT_EQ(PictureCount(), 0);
    ok = true;
    Import().ReadPictures(nullptr, nullptr);
    ASSERT_TRUE(made);
    EXPECT_EQ(Titles(), QStringList{"Vom Assistenten"});
}

TEST(ImportFolderNames, AlbumOwnFoldersAndNameOrder)
{
    // The name has to end in one of the album's suffixes, in large or small letters. The bare word
    // without such an ending is an ordinary folder.
    EXPECT_TRUE(IsAlbumOwnFolder(QStringLiteral("Reise-Fotoalbum-Dateien")));
    EXPECT_TRUE(IsAlbumOwnFolder(QStringLiteral("x-fotoalbum-aufnahmen")));
    EXPECT_TRUE(IsAlbumOwnFolder(QStringLiteral("X-FOTOALBUM-KARTEN")));
    EXPECT_FALSE(IsAlbumOwnFolder(QStringLiteral("Fotoalbum")));
    QTemporaryDir dir;
    // Files and folders are created out of order, and with endings and names in mixed case, so a
    // correct list cannot come from the order of creation.
    for (const char* n : {"c.jpg", "A.jpg", "b.JPG"})
        QFile(dir.filePath(QString::fromLatin1(n))).open(QIODevice::WriteOnly);
    QDir().mkpath(dir.filePath(QStringLiteral("z")));
    QDir().mkpath(dir.filePath(QStringLiteral("m")));
    QStringList folders, files;
    ListFolder(dir.path(), folders, files);
    EXPECT_EQ(folders, (QStringList{"m", "z"}));
    EXPECT_EQ(files.size(), 3);
    QStringList sorted = files;
    // Compares with a sorted copy of the result instead of fixed texts, so the check is about the
    // order alone.
    std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    EXPECT_EQ(files, sorted);
}

// The album raises in SetImage (its picture folder is gone and a file stands in its place):
// the picture made for the file goes again, the failure is written down and asked about,
// and the run goes on.
TEST_F(AlbumImportTest, FailingSetImageRemovesTheHalfMadePicture)
{
    const QString pictures = album->GetDirectory(2);
    ASSERT_FALSE(pictures.isEmpty());
    const QString kept = Jpeg(source.filePath(QStringLiteral("kept.jpg")));
    const QString copied = Jpeg(source.filePath(QStringLiteral("copied.jpg")), QSize(16, 16));
    ASSERT_TRUE(QDir(pictures).removeRecursively());
    {
        // cleanPath takes a slash off the end, so a plain file can be created under the folder's
        // name. As long as it stands there, the folder cannot be made again.
        QFile blocker(QDir::cleanPath(pictures));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    TNewPictureDefaults d = Defaults(0);
    albums.dialogs.ExpectMessage(mrIgnore);
    TImportEntries entries;
    entries.push_back(std::make_unique<TImportDataEntry>(idkFile, copied, QString(), false));
    TNewPictureDefaults inPlace = Defaults(1);
    Import().ImportSources(entries, d);
    EXPECT_EQ(PictureCount(), 0);
    ASSERT_EQ(protocol.size(), 1);
    EXPECT_TRUE(protocol[0].endsWith(copied)) << protocol[0].toStdString();
    EXPECT_TRUE(albums.dialogs.Finished());
    // value gives an empty text if nothing was asked, so the check then fails instead of reaching
    // outside the list.
    EXPECT_TRUE(albums.dialogs.Asked.value(0).contains(QStringLiteral("Error reading file ") + copied));
    // Left in place, the same album takes the picture.
    Run({kept}, inPlace);
    EXPECT_EQ(Titles(), QStringList{"kept"});
    // Takes the blocking file away again before the album is closed in TearDown.
    QFile::remove(QDir::cleanPath(pictures));
}

// One file of a folder that fails is written down and asked about; the folder goes on.
// "&Abort" ends the run after that file.
TEST_F(AlbumImportTest, FailingFileInAFolderDoesNotEndTheFolderUnlessAborted)
{
    const QString folder = source.filePath(QStringLiteral("F"));
    QDir().mkpath(folder);
    const QString bad = folder + QStringLiteral("/a_bad.jpg");
    // Begins with the first bytes of a JPEG but holds no image, so it is accepted as a picture
    // file and fails only when it is read. The length 26 takes in the text's closing null byte.
    exiftest::WriteBytes(bad, QByteArray("\xFF\xD8\xFF\xE0 not a picture at all", 26));
    Jpeg(folder + QStringLiteral("/b_good.jpg"));
    Jpeg(folder + QStringLiteral("/c_good.jpg"), QSize(32, 32));
    // The bad file comes first by name, so the two good ones show that the folder went on after
    // the answer Ignore.
    albums.dialogs.ExpectMessage(mrIgnore);
    Run({folder}, Defaults());
    EXPECT_EQ(Titles(), (QStringList{"b_good", "c_good"}));
    ASSERT_EQ(protocol.size(), 1);
    EXPECT_TRUE(protocol[0].endsWith(bad)) << protocol[0].toStdString();
    EXPECT_TRUE(albums.dialogs.Finished());

    const QString other = source.filePath(QStringLiteral("G"));
    QDir().mkpath(other);
    exiftest::WriteBytes(other + QStringLiteral("/a_bad.jpg"), QByteArray("\xFF\xD8\xFF\xE0 broken", 12));
    Jpeg(other + QStringLiteral("/b_next.jpg"), QSize(40, 40));
    // The same situation in a second folder, but with Abort: the file behind the bad one must not
    // be read any more.
    albums.dialogs.ExpectMessage(mrAbort);
    Run({other}, Defaults());
    EXPECT_FALSE(Titles().contains(QStringLiteral("b_next")));
    EXPECT_TRUE(albums.dialogs.Finished());
}
