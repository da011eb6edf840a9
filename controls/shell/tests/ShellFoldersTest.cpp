// The shell folder model over a temporary folder tree.

#include "controls/shell/ShellFolders.h"
#include "controls/shell/ShellListState.h"
#include "controls/shell/tests/ShellTestSupport.h"

#include "common/base/XFileHelpers.h"
#include "common/graphics/KorGraphicCodecs.h"
#include "platform/testing/TestSupport.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QImage>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>

#include <cmath>

using namespace shelltest;
namespace sh = platform::shell;

namespace {

// Noon keeps the date clear of day boundaries and makes the time part of a TDateTime exactly 0.5,
// which DetailsComeFromTheExactPath relies on.
QDateTime At(int Year, int Month, int Day)
{
    return QDateTime(QDate(Year, Month, Day), QTime(12, 0));
}

// The file must be open for its time to be set, and ReadWrite opens it without emptying it. A
// failed ASSERT leaves only this helper, not the calling test, which goes on with the old time.
void SetModified(const QString& Path, const QDateTime& Time)
{
    QFile f(Path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(Time, QFileDevice::FileModificationTime));
}

// Lists a folder in the namespace's own order, unsorted and without an OnAddFolder handler to
// refuse items.
std::vector<std::unique_ptr<TShellFolder>> Children(const QString& Path, TShellObjectTypes Types)
{
    std::vector<std::unique_ptr<TShellFolder>> list;
    for (const TShellItem& item : EnumShellItems(TShellFolder::CreateFromPath(Path)->Pidl(), Types))
        list.push_back(std::make_unique<TShellFolder>(item));
    return list;
}

// The hidden bit matters to the sorting test, which counts on ".c.jpg" being listed.
constexpr TShellObjectTypes AllTypes =
    ShellObjectBit(otFolders) | ShellObjectBit(otNonFolders) | ShellObjectBit(otIncludeHidden);

// Every call that reaches the namespace, by name, passed on to another namespace.
class TRecordingNamespace : public sh::Namespace {
public:
    // Inner is borrowed: it must outlive the recorder, and the destructor leaves it alone.
    explicit TRecordingNamespace(sh::Namespace* Inner) : inner_(Inner) {}
    QStringList Calls;

    // Each override notes its name first and then forwards, joined by the comma operator, so a
    // call is recorded even when the inner namespace raises.
    sh::ItemPtr Desktop() override { return Record("Desktop"), inner_->Desktop(); }
    sh::ItemPtr Special(sh::SpecialFolder Id) override { return Record("Special"), inner_->Special(Id); }
    sh::ItemPtr ParsePath(const QString& Path) override { return Record("ParsePath"), inner_->ParsePath(Path); }
    sh::Result Enumerate(const sh::ItemPtr& Folder, uint8_t Flags, std::vector<sh::ItemPtr>& Items) override
    {
        return Record("Enumerate"), inner_->Enumerate(Folder, Flags, Items);
    }
    QString DisplayName(const sh::ItemPtr& Item) override { return Record("DisplayName"), inner_->DisplayName(Item); }
    sh::ItemAttributes Attributes(const sh::ItemPtr& Item) override
    {
        return Record("Attributes"), inner_->Attributes(Item);
    }
    sh::FileDetails Details(const sh::ItemPtr& Item) override { return Record("Details"), inner_->Details(Item); }
    QString TypeName(const sh::ItemPtr& Item) override { return Record("TypeName"), inner_->TypeName(Item); }
    QString MimeType(const sh::ItemPtr& Item) override { return Record("MimeType"), inner_->MimeType(Item); }
    QString IconKey(const sh::ItemPtr& Item) override { return Record("IconKey"), inner_->IconKey(Item); }
    QIcon Icon(const QString& Key) override { return Record("Icon"), inner_->Icon(Key); }
    QImage CachedThumbnail(const sh::ItemPtr& Item, int Size) override
    {
        return Record("CachedThumbnail"), inner_->CachedThumbnail(Item, Size);
    }
    sh::Result Rename(const sh::ItemPtr& Item, const QString& NewName, sh::ItemPtr& Renamed) override
    {
        return Record("Rename"), inner_->Rename(Item, NewName, Renamed);
    }
    sh::Result MoveToTrash(const sh::ItemPtr& Item) override { return Record("MoveToTrash"), inner_->MoveToTrash(Item); }
    bool Exists(const QString& Path) override { return Record("Exists"), inner_->Exists(Path); }
    sh::Result CreateFolder(const QString& Path) override { return Record("CreateFolder"), inner_->CreateFolder(Path); }

private:
    // The 0 has no meaning; it only gives the comma expressions a left operand.
    int Record(const char* Name)
    {
        Calls << QString::fromLatin1(Name);
        return 0;
    }
    sh::Namespace* inner_;
};

} // namespace

TEST(ShellFolderTest, CreateSubFolderTakesTheNextFreeName)
{
    TShellSandbox box;
    box.MakeDir("data/New folder");
    box.MakeDir("data/New folder (2)");
    box.MakeFile("data/Notes");
    auto data = TShellFolder::CreateFromPath(box.Path("data"));
    const QString made = data->CreateSubFolder(QStringLiteral("New folder"));
    // The plain name and number 2 are taken, so the search goes on to 3. The full path of the new
    // folder is returned.
    EXPECT_EQ(made, box.Path("data/New folder (3)"));
    EXPECT_TRUE(QFileInfo(made).isDir());
    // A file holds its name as well.
    EXPECT_EQ(data->CreateSubFolder(QStringLiteral("Notes")), box.Path("data/Notes (2)"));

    // Below a file no folder can be made: the system's error.
    auto file = TShellFolder::CreateFromPath(box.Path("data/Notes"));
    // Written as try and catch because the error code is checked as well, which EXPECT_THROW
    // cannot do.
    try {
        file->CreateSubFolder(QStringLiteral("x"));
        FAIL() << "no error";
    } catch (const EOSError& e) {
        EXPECT_EQ(e.ErrorCode(), ENOTDIR);
    }
    // A virtual item has no place on disk; it answers with an empty path instead of raising.
    EXPECT_TRUE(TShellFolder::CreateVirtual(0, QStringLiteral("v"))->CreateSubFolder(QStringLiteral("x")).isEmpty());
}

TEST(ShellFolderTest, SparseFiveGigabyteFileReportsItsFullSize)
{
    TShellSandbox box;
    box.MakeFile("data/big.bin");
    // The cast comes before the shift because 5 << 30 = 5368709120 does not fit into 32 bits.
    // Divided by 1024 this gives the 5242880 KB expected below.
    const int64_t five = int64_t(5) << 30;
    // Growing the file by resize writes no data, so the test does not need five gigabytes of disk
    // space where the file system supports sparse files.
    ASSERT_TRUE(QFile::resize(box.Path("data/big.bin"), five));
    EXPECT_EQ(TShellFolder::CreateFromPath(box.Path("data/big.bin"))->GetSize(), five);
    EXPECT_EQ(TShellListState::SizeText(five), QStringLiteral("5.242.880 KB"));
}

TEST(ShellFolderTest, SizesShowInKilobytes)
{
    TShellSandbox box;
    // Sizes are rounded to the nearest kilobyte, with halves going to the even number: 1536 bytes
    // are 1.5 and show 2, while 2560 bytes are 2.5 and show 2 as well. A single byte would round
    // to 0 but shows 1; only an empty file shows 0.
    const struct {
        int Bytes;
        const char* Text;
    } cases[] = {{0, "0 KB"}, {1, "1 KB"}, {1023, "1 KB"}, {1024, "1 KB"}, {1536, "2 KB"}, {2560, "2 KB"},
                 {1024 * 1999, "1.999 KB"}};
    for (const auto& c : cases) {
        const QString name = QStringLiteral("data/f%1").arg(c.Bytes);
        box.MakeFile(name, QByteArray(c.Bytes, 'x'));
        auto f = TShellFolder::CreateFromPath(box.Path(name));
        EXPECT_EQ(TShellListState::SizeText(f->GetSize()), QString::fromLatin1(c.Text)) << c.Bytes;
    }
    box.MakeDir("data/folder");
    auto folder = TShellFolder::CreateFromPath(box.Path("data/folder"));
    // A folder reports -1, not 0, and SizeText turns that into an empty text, so folders and empty
    // files look different in the list. The date is there for both.
    EXPECT_EQ(folder->GetSize(), -1);
    EXPECT_EQ(TShellListState::SizeText(folder->GetSize()), QString());
    EXPECT_FALSE(std::isnan(folder->GetDate()));
}

TEST(ShellFolderTest, CompareShellFoldersByEveryColumn)
{
    TShellSandbox box;
    box.MakeDir("data/zeta");
    QThread::msleep(20); // the two folders' creation times differ
    box.MakeDir("data/alpha");
    box.MakeFile("data/b.txt", QByteArray(3000, 'b'));
    box.MakeFile("data/a.png", QByteArray(10, 'a'));
    box.MakeFile("data/.c.jpg", QByteArray(2000, 'c'));
    // The files' dates run against their sizes: b.txt is the oldest and largest, a.png the newest
    // and smallest. A mix-up of the size and date columns therefore shows in the order.
    SetModified(box.Path("data/b.txt"), At(2020, 1, 1));
    SetModified(box.Path("data/.c.jpg"), At(2021, 3, 1));
    SetModified(box.Path("data/a.png"), At(2022, 6, 1));
    // This has to come after SetModified, which opens the file for writing. The missing write
    // permission gives b.txt the letter R that column 5 sorts by.
    QFile::setPermissions(box.Path("data/b.txt"), QFileDevice::ReadOwner | QFileDevice::ReadGroup);

    // The type names are the MIME database's own.
    const QMimeDatabase mimes;
    QStringList byType = {QStringLiteral("a.png"), QStringLiteral(".c.jpg"), QStringLiteral("b.txt")};
    // The type texts depend on the installed MIME database and the language, so the expected order
    // is computed instead of written down. Files with equal type texts fall back to their names.
    std::stable_sort(byType.begin(), byType.end(), [&](const QString& a, const QString& b) {
        const int r = QString::compare(mimes.mimeTypeForFile(box.Path("data/" + a)).comment(),
                                       mimes.mimeTypeForFile(box.Path("data/" + b)).comment(), Qt::CaseInsensitive);
        return r != 0 ? r < 0 : QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });

    // Sort columns count from 1 here: name, type, size, date, attributes. TShellListState's
    // columns count from 0 and have size before type, so the two numberings cannot be mixed. In
    // column 5 the texts are "" for a.png, "H" for .c.jpg and "R" for b.txt; the two folders tie
    // there and go by name.
    const struct {
        int Column;
        QStringList Ascending;
    } cases[] = {
        {1, {"alpha", "zeta", ".c.jpg", "a.png", "b.txt"}},
        {2, QStringList{"alpha", "zeta"} + byType},
        {3, {"alpha", "zeta", "a.png", ".c.jpg", "b.txt"}},
        {4, {"zeta", "alpha", "b.txt", ".c.jpg", "a.png"}},
        {5, {"alpha", "zeta", "a.png", ".c.jpg", "b.txt"}},
    };
    auto items = Children(box.Path("data"), AllTypes);
    ASSERT_EQ(items.size(), 5u);
    // The same vector is sorted again and again, each time starting from the order the last case
    // left. The result must therefore not depend on the starting order.
    for (const auto& c : cases)
        for (bool descending : {false, true}) {
            SortShellFolders(items, c.Column, descending);
            QStringList names;
            for (const auto& item : items)
                names << item->GetDisplayName();
            // Descending is the exact mirror image: the folders move to the end, and ties broken
            // by name are turned round too.
            QStringList expected = c.Ascending;
            if (descending)
                std::reverse(expected.begin(), expected.end());
            EXPECT_EQ(names, expected) << "column " << c.Column << (descending ? " descending" : " ascending");
        }
    // Another column: equal, but a folder still comes before a file.
    SortColumn = 9;
    SortDescending = false;
    auto alpha = TShellFolder::CreateFromPath(box.Path("data/alpha"));
    auto zeta = TShellFolder::CreateFromPath(box.Path("data/zeta"));
    auto text = TShellFolder::CreateFromPath(box.Path("data/b.txt"));
    // An unknown column has no fallback to the name: alpha and zeta count as equal.
    EXPECT_EQ(CompareShellFolders(alpha.get(), zeta.get()), 0);
    EXPECT_EQ(CompareShellFolders(alpha.get(), text.get()), -1);
    EXPECT_EQ(CompareShellFolders(text.get(), alpha.get()), 1);
}

TEST(ShellFolderTest, VolumesComeFirstByMountPoint)
{
    TShellSandbox box;
    box.MakeDir("m/b");
    box.MakeDir("m/a");
    // The second volume has no label, so its caption is made from the last part of the device
    // path, "sdz9". The last value of each entry marks a volume as removable.
    box.ExtraVolumes = {{QStringLiteral("B"), box.Path("m/b"), QString(), true},
                        {QString(), box.Path("m/a"), QStringLiteral("/dev/sdz9"), false}};
    auto computer = TShellFolder::CreateCopy(DrivesFolder());
    std::vector<std::unique_ptr<TShellFolder>> items;
    for (const TShellItem& item : EnumShellItems(computer->Pidl(), ShellObjectBit(otFolders)))
        items.push_back(std::make_unique<TShellFolder>(item));
    // A plain folder is mixed in to show that volumes go before it whatever the names are.
    items.push_back(TShellFolder::CreateFromPath(box.Path("m")));
    SortShellFolders(items, 1, false);
    QStringList names;
    for (const auto& item : items)
        names << item->GetDisplayName();
    // The order follows the mount points: the base folder, then m/a, then m/b. Sorted by caption,
    // "B" would come before "sdz9" and "Test".
    EXPECT_EQ(names, (QStringList{"Test (" + box.Base() + ")", "sdz9 (" + box.Path("m/a") + ")",
                                  "B (" + box.Path("m/b") + ")", "m"}));
    EXPECT_TRUE(items[0]->IsVolume());
    EXPECT_FALSE(items[3]->IsVolume());
    EXPECT_TRUE(items[2]->GetAttributes() & sfaRemovable);
    EXPECT_FALSE(items[1]->GetAttributes() & sfaRemovable);
}

TEST(ShellFolderTest, DetailsComeFromTheExactPath)
{
    TShellSandbox box;
    // Names that a search by pattern would take for others.
    const struct {
        const char* Name;
        int Bytes;
        QDateTime Time;
    } files[] = {{"a*b.jpg", 5000, At(2019, 5, 5)},
                 {"axb.jpg", 1000, At(2021, 7, 7)},
                 {"[ab].jpg", 3000, At(2018, 1, 2)},
                 {"a.jpg", 8000, At(2023, 9, 9)},
                 {"q?.jpg", 2048, At(2017, 3, 4)},
                 {"q1.jpg", 4096, At(2016, 2, 3)}};
    for (const auto& f : files) {
        box.MakeFile(QStringLiteral("data/") + f.Name, QByteArray(f.Bytes, 'x'));
        SetModified(box.Path(QStringLiteral("data/") + f.Name), f.Time);
    }
    for (const auto& f : files) {
        auto item = TShellFolder::CreateFromPath(box.Path(QStringLiteral("data/") + f.Name));
        EXPECT_EQ(item->GetDisplayName(), QString::fromUtf8(f.Name));
        EXPECT_EQ(item->GetSize(), f.Bytes) << f.Name;
        // A TDateTime counts days from 30 December 1899 with the time as a fraction: noon on 5 May
        // 2019 is 43590.5. The tolerance of 1e-6 days is a little under a tenth of a second.
        const TDateTime expected = QDate(1899, 12, 30).daysTo(f.Time.date()) + 0.5;
        EXPECT_NEAR(item->GetDate(), expected, 1e-6) << f.Name;
    }
}

TEST(ShellFolderTest, AttributeLettersAndFlags)
{
    TShellSandbox box;
    box.MakeFile("data/plain.txt", "x");
    box.MakeFile("data/.hidden", "x");
    box.MakeFile("data/locked.txt", "x");
    box.MakeDir("data/sub/inner");
    box.MakeDir("data/leaf");
    QFile::setPermissions(box.Path("data/locked.txt"), QFileDevice::ReadOwner);
    QFile::setPermissions(box.Path("data/.hidden"), QFileDevice::ReadOwner);
    // The leading dot gives H and the missing write permission gives R, written in the order "RH".
    // A read-only file keeps its rename and delete flags, because on Unix these operations need
    // write access to the folder, not to the file.
    const struct {
        const char* Name;
        const char* Letters;
        uint8_t Flags;
    } cases[] = {
        {"plain.txt", "", sfaFileSystem | sfaCanRename | sfaCanDelete},
        {".hidden", "RH", sfaFileSystem | sfaCanRename | sfaCanDelete},
        {"locked.txt", "R", sfaFileSystem | sfaCanRename | sfaCanDelete},
        {"sub", "", sfaFolder | sfaFileSystem | sfaCanRename | sfaCanDelete | sfaHasSubFolders},
        {"leaf", "", sfaFolder | sfaFileSystem | sfaCanRename | sfaCanDelete},
    };
    for (const auto& c : cases) {
        auto item = TShellFolder::CreateFromPath(box.Path(QStringLiteral("data/") + c.Name));
        EXPECT_EQ(item->GetAttributesText(), QString::fromLatin1(c.Letters)) << c.Name;
        // The flags are compared as a whole, so an extra flag fails as much as a missing one. The
        // folders sub and leaf differ only in sfaHasSubFolders, which the folder inner inside sub
        // brings about.
        EXPECT_EQ(item->GetAttributes(), c.Flags) << c.Name;
    }
    // The special folders are no file-system children of anything: they stay.
    TShellFolder* documents = PersonalFolder();
    EXPECT_EQ(documents->GetDisplayName(), QStringLiteral("My Documents"));
    EXPECT_EQ(documents->GetPath(), box.Path("home/Documents"));
    EXPECT_EQ(documents->GetAttributes() & (sfaCanRename | sfaCanDelete), 0);
    EXPECT_TRUE(documents->GetAttributes() & sfaFileSystem);
    // The desktop is the root of the namespace and not a directory, hence no sfaFileSystem.
    EXPECT_EQ(DesktopFolder()->GetAttributes(), sfaFolder | sfaHasSubFolders);
}

TEST(ShellFolderTest, ItemsFromPathsAndBelowTheDesktop)
{
    TShellSandbox box;
    box.MakeDir("data/x");
    // An empty, a missing and a relative path raise nothing; all three give the desktop. A caller
    // that must know whether a path was found has to ask IsDesktop.
    EXPECT_TRUE(TShellFolder::CreateFromPath(QString())->IsDesktop());
    EXPECT_TRUE(TShellFolder::CreateFromPath(box.Path("data/missing"))->IsDesktop());
    EXPECT_TRUE(TShellFolder::CreateFromPath(QStringLiteral("relative/path"))->IsDesktop());
    EXPECT_EQ(TShellFolder::CreateFromPath(QString())->GetDisplayName(), QStringLiteral("Desktop"));

    // Directly below the desktop: the parent is the desktop, which names the item.
    auto documents = CreateSpecialFolder(TShellSpecialFolder::Documents);
    ASSERT_TRUE(documents);
    EXPECT_TRUE(TShellFolder(documents->ParentPidl()).IsDesktop());
    EXPECT_EQ(documents->GetDisplayName(), QStringLiteral("My Documents"));

    // A path goes in through its volume below "My Computer".
    auto x = TShellFolder::CreateFromPath(box.Path("data/x/"));
    EXPECT_EQ(x->GetPath(), box.Path("data/x"));
    EXPECT_EQ(x->GetFileName(), QStringLiteral("x"));
    // The desktop has depth 0, "My Computer" 1, the volume 2, data 3 and x 4. Ancestor takes such
    // a depth counted from the root, which is why 2 gives the volume and 1 gives "My Computer"
    // below.
    EXPECT_EQ(x->Pidl()->Depth(), 4);
    TShellFolder volume(sh::Ancestor(x->Pidl(), 2));
    EXPECT_TRUE(volume.IsVolume());
    EXPECT_EQ(volume.GetDisplayName(), "Test (" + box.Base() + ")");
    EXPECT_TRUE(sh::SameItem(sh::Ancestor(x->Pidl(), 1), DrivesFolder()->Pidl()));
    EXPECT_TRUE(sh::SameItem(TShellFolder::CreateCopy(x.get())->Pidl(), x->Pidl()));

    // These are the desktop's direct children in listing order; ShellComboTest expects the same
    // order, with the volume added below "My Computer".
    QStringList desktop;
    for (const TShellItem& item : EnumShellItems(DesktopFolder()->Pidl(), AllTypes))
        desktop << TShellFolder(item).GetDisplayName();
    EXPECT_EQ(desktop, (QStringList{"Desktop", "My Documents", "My Computer", "My Network Places", "Last used"}));
}

TEST(ShellFolderTest, RenameRefusalsRaiseAndKeepTheFiles)
{
    TShellSandbox box;
    box.MakeFile("data/one.txt", "1");
    box.MakeFile("data/two.txt", "2");
    box.MakeDir("data/empty");
    box.MakeDir("data/full/inner");
    auto one = TShellFolder::CreateFromPath(box.Path("data/one.txt"));
    // The name is read before the rename on purpose: if the object kept it, the checks after the
    // rename would still see "one.txt".
    EXPECT_EQ(one->GetDisplayName(), QStringLiteral("one.txt"));
    // The object follows its file: after the rename it stands for the new path and can be used
    // further without being created anew.
    one->Rename(QStringLiteral("uno.txt"));
    EXPECT_EQ(one->GetDisplayName(), QStringLiteral("uno.txt"));
    EXPECT_EQ(one->GetPath(), box.Path("data/uno.txt"));
    EXPECT_TRUE(QFile::exists(box.Path("data/uno.txt")));

    // Refused are a name already taken, an empty one, the parent folder and names with a slash,
    // which would move the file instead of renaming it. All of them raise the same message.
    const char* refused[] = {"two.txt", "", "..", "sub/name", "../escaped"};
    for (const char* name : refused) {
        EXPECT_EQ(testsupport::ErrorOf([&] { one->Rename(QString::fromLatin1(name)); }),
                  QString::fromLatin1(SErrorRenaming))
            << name;
    }
    EXPECT_EQ(one->GetPath(), box.Path("data/uno.txt"));
    QFile two(box.Path("data/two.txt"));
    ASSERT_TRUE(two.open(QIODevice::ReadOnly));
    // Reading the content shows that the file already there was not overwritten; its mere
    // existence would not prove that.
    EXPECT_EQ(two.readAll(), "2");
    // "../escaped" seen from data would have ended up here, directly below the sandbox's base.
    EXPECT_FALSE(QFile::exists(box.Path("escaped")));

    // A folder never replaces another, not even an empty one.
    auto full = TShellFolder::CreateFromPath(box.Path("data/full"));
    // The POSIX rename call replaces an empty target directory without an error, so the refusal
    // cannot be left to the system.
    EXPECT_EQ(testsupport::ErrorOf([&] { full->Rename(QStringLiteral("empty")); }), QString::fromLatin1(SErrorRenaming));
    EXPECT_TRUE(QFileInfo::exists(box.Path("data/full/inner")));

    // Items without the rename flag are left alone.
    auto documents = CreateSpecialFolder(TShellSpecialFolder::Documents);
    // No error here, the call simply does nothing. Delete behaves differently for the same kind of
    // item: it raises.
    documents->Rename(QStringLiteral("Other"));
    EXPECT_TRUE(QFileInfo(box.Path("home/Documents")).isDir());
}

TEST(ShellFolderTest, VirtualItemNeverReachesTheNamespace)
{
    TShellSandbox box;
    TRecordingNamespace recorder(box.Namespace());
    // The recorder wraps the sandbox's namespace, so a call that did slip through would still be
    // answered and would turn up in Calls.
    sh::Namespace* previous = sh::SetNamespace(&recorder);
    {
        auto v = TShellFolder::CreateVirtual(3, QStringLiteral("Burner"));
        auto w = TShellFolder::CreateCopy(v.get());
        EXPECT_TRUE(w->IsVirtual());
        EXPECT_EQ(v->GetDisplayName(), QStringLiteral("Burner"));
        EXPECT_EQ(v->Index(), 3);
        EXPECT_EQ(v->GetPath(), QString());
        EXPECT_EQ(v->GetFileName(), QString());
        EXPECT_EQ(v->GetTypeName(), QString());
        EXPECT_EQ(v->GetAttributes(), 0);
        EXPECT_EQ(v->GetSmallIconIndex(), -1);
        EXPECT_EQ(v->GetIconIndex(), -1);
        // Without a namespace to ask, each getter has a fixed answer: -1 for sizes and icon
        // indexes, 0.0 for the date, and empty texts or null pointers for the rest.
        EXPECT_EQ(v->GetSize(), -1);
        EXPECT_EQ(v->GetDate(), 0.0);
        EXPECT_EQ(v->GetAttributesText(), QString());
        EXPECT_EQ(v->GetIcon(0), nullptr);
        EXPECT_EQ(v->GetIcon(1), nullptr);
        EXPECT_FALSE(v->IsDesktop());
        EXPECT_FALSE(v->IsVolume());
        EXPECT_EQ(v->GetShellFolder(), nullptr);
        EXPECT_EQ(v->GetParentShellFolder(), nullptr);
        EXPECT_EQ(v->ParentPidl(), nullptr);
        // A thumbnail is the exception among the getters: it raises instead of returning null.
        EXPECT_FALSE(testsupport::ErrorOf([&] { v->GetThumbnail(96, 24); }).isEmpty());
        v->Rename(QStringLiteral("other"));
        EXPECT_EQ(v->GetDisplayName(), QStringLiteral("Burner"));
        EXPECT_FALSE(v->Delete());
        EXPECT_EQ(v->CreateSubFolder(QStringLiteral("x")), QString());
        // Reset must keep the caption, since a virtual item has no other source to read it from
        // again.
        v->Reset();
        EXPECT_EQ(v->GetDisplayName(), QStringLiteral("Burner"));
        // The results do not matter here; the loop only makes sure that no sort column sends a
        // comparison to the namespace.
        for (int column = 1; column <= 5; ++column) {
            SortColumn = column;
            CompareShellFolders(v.get(), w.get());
        }
    }
    // The recorder is destroyed at the end of the test, so the namespace must be put back first or
    // the global pointer would dangle. The checks before this line are EXPECTs, which do not leave
    // the test when they fail as an ASSERT would.
    sh::SetNamespace(previous);
    EXPECT_EQ(recorder.Calls, QStringList());
    EXPECT_TRUE(box.Dialogs.Asked.isEmpty());
}

TEST(ShellFolderTest, DeleteAsksAndMovesToTheTrash)
{
    TShellSandbox box;
    box.MakeFile("data/keep.txt", "k");
    box.MakeFile("data/go.txt", "g");
    auto keep = TShellFolder::CreateFromPath(box.Path("data/keep.txt"));
    // The answer to the next question is set beforehand; Asked collects the texts of the questions
    // that were put.
    box.Dialogs.ExpectConfirm(false);
    // Declining is no error: the result is false and the file stays.
    EXPECT_FALSE(keep->Delete());
    EXPECT_TRUE(QFile::exists(box.Path("data/keep.txt")));
    EXPECT_EQ(box.Dialogs.Asked, QStringList{"Do you want to move \"keep.txt\" to the trash?"});

    auto go = TShellFolder::CreateFromPath(box.Path("data/go.txt"));
    box.Dialogs.ExpectConfirm(true);
    EXPECT_TRUE(go->Delete());
    EXPECT_FALSE(QFile::exists(box.Path("data/go.txt")));
    EXPECT_EQ(box.TrashedNames(), QStringList{"go.txt"});

    // An item that may not go is refused before anything is asked.
    auto documents = CreateSpecialFolder(TShellSpecialFolder::Documents);
    EXPECT_EQ(testsupport::ErrorOf([&] { documents->Delete(); }),
              "\"My Documents\" could not be moved to the trash.\nIt cannot be deleted here.");
    EXPECT_TRUE(QFileInfo(box.Path("home/Documents")).isDir());
    // Still the two questions for keep.txt and go.txt; the refusal for "My Documents" added none.
    EXPECT_EQ(box.Dialogs.Asked.size(), 2);
    EXPECT_TRUE(box.Dialogs.Unexpected.isEmpty());
}

TEST(ShellFolderTest, RefusedTrashMoveRaises)
{
    TShellSandbox box;
    box.MakeFile("data/stays.txt", "s");
    // A path below a regular file can never become a directory, so the trash folder cannot be
    // created there, whatever rights the test runs with.
    box.MakeFile("blocker", "a file where the trash folder would go");
    auto stays = TShellFolder::CreateFromPath(box.Path("data/stays.txt"));
    {
        TScopedEnv env;
        env.Set("XDG_DATA_HOME", box.Path("blocker/share"));
        // The missing trash folder comes to light only after the question, so a confirmation has
        // to be ready.
        box.Dialogs.ExpectConfirm(true);
        EXPECT_EQ(testsupport::ErrorOf([&] { stays->Delete(); }),
                  "\"stays.txt\" could not be moved to the trash.\nThere is no trash folder.");
        EXPECT_TRUE(QFile::exists(box.Path("data/stays.txt")));
        // Nothing went anywhere else either (the library's fallback is the current folder).
        EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath("files/stays.txt")));
    }

    // With a trash folder, an item gone in the meantime still cannot be moved.
    ASSERT_TRUE(QFile::remove(box.Path("data/stays.txt")));
    box.Dialogs.ExpectConfirm(true);
    // Only the beginning is compared, as the reason that follows it is not fixed by this test.
    EXPECT_TRUE(testsupport::ErrorOf([&] { stays->Delete(); }).startsWith("\"stays.txt\" could not be moved"));
    EXPECT_TRUE(box.TrashedNames().isEmpty());
    EXPECT_TRUE(box.Dialogs.Finished());
}

TEST(ShellFolderTest, RecentFilesAndNetworkPlaces)
{
    TShellSandbox box;
    box.MakeFile("data/recent one.txt", "1");
    box.MakeDir("data/recent folder");
    box.MakeDir("gvfs/smb-share:server=nas,share=photos");
    // The three addresses go in through one arg call, which replaces all markers in a single pass.
    // Chained calls would go wrong: the blank in "recent one.txt" is encoded as %20, and the next
    // arg would take that for a marker.
    const QString xbel = QStringLiteral(
                             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xbel version=\"1.0\">"
                             "<bookmark href=\"%1\" added=\"2024-01-01T00:00:00Z\"/>"
                             "<bookmark href=\"%2\"/>"
                             "<bookmark href=\"%3\"/>"
                             "<bookmark href=\"https://example.org/x.txt\"/>"
                             "<bookmark href=\"%1\"/>"
                             "</xbel>")
                             .arg(QString::fromLatin1(QUrl::fromLocalFile(box.Path("data/recent one.txt")).toEncoded()),
                                  QString::fromLatin1(QUrl::fromLocalFile(box.Path("data/gone.txt")).toEncoded()),
                                  QString::fromLatin1(QUrl::fromLocalFile(box.Path("data/recent folder")).toEncoded()));
    box.MakeFile("home/.local/share/recently-used.xbel", xbel.toUtf8());
    QStringList names;
    for (const TShellItem& item : EnumShellItems(RecentFolder()->Pidl(), AllTypes))
        names << TShellFolder(item).GetPath();
    // Of the five entries two remain, in the order of the file: the missing file, the web address
    // and the repeated first entry are left out. Folders are listed as well as files.
    EXPECT_EQ(names, (QStringList{box.Path("data/recent one.txt"), box.Path("data/recent folder")}));
    EXPECT_TRUE(RecentFolder()->GetAttributes() & sfaHasSubFolders);
    // Entries of the list are no children of a file-system folder: they stay.
    TShellFolder first(EnumShellItems(RecentFolder()->Pidl(), AllTypes).front());
    EXPECT_EQ(first.GetAttributes() & sfaCanDelete, 0);

    QStringList places;
    for (const TShellItem& item : EnumShellItems(NetworkFolder()->Pidl(), AllTypes))
        places << TShellFolder(item).GetDisplayName();
    // A network place is a directory below gvfs and shows that directory's name unchanged.
    EXPECT_EQ(places, QStringList{"smb-share:server=nas,share=photos"});

    // A list cut off in the middle of a tag raises, so a damaged file is not mistaken for an empty
    // list.
    box.MakeFile("home/.local/share/recently-used.xbel", "<xbel><bookmark");
    EXPECT_THROW(EnumShellItems(RecentFolder()->Pidl(), AllTypes), EOSError);
    // A folder that cannot be listed raises the system's error.
    EXPECT_THROW(EnumShellItems(TShellFolder::CreateFromPath(box.Path("data/recent one.txt"))->Pidl(), AllTypes),
                 EOSError);
}

TEST(ShellFolderTest, ThumbnailsOfPicturesAndVideos)
{
    // The codecs must be registered before the first thumbnail is decoded or a JPEG is saved
    // through TKorGraphic.
    RegisterKorGraphicCodecs();
    TShellSandbox box;
    QImage picture(400, 200, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    ASSERT_TRUE(picture.save(box.Path("data/wide.png")));
    auto png = TShellFolder::CreateFromPath(box.Path("data/wide.png"));
    // The first argument is the edge of the square the picture is fitted into with its proportions
    // kept, the second the colour depth: 400 x 200 becomes 100 x 50 at 24 bits.
    auto thumb = png->GetThumbnail(100, 24);
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->GetWidth(), 100);
    EXPECT_EQ(thumb->GetHeight(), 50);
    EXPECT_EQ(thumb->GetPixelFormat(), PixelFormat24bppRGB);

    // A JPEG goes the engine's fast way (scaled decoding).
    QImage photo(640, 480, QImage::Format_RGB32);
    photo.fill(Qt::darkRed);
    TKorGraphic::CreateFromHBITMAP(photo)->SaveToFileAs(box.Path("data/photo.jpg"), ImageFormatJPEG);
    // 640 x 480 fitted into 96 gives 96 x 72; a depth of 32 yields the format with alpha.
    auto jpeg = TShellFolder::CreateFromPath(box.Path("data/photo.jpg"))->GetThumbnail(96, 32);
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(jpeg->GetWidth(), 96);
    EXPECT_EQ(jpeg->GetHeight(), 72);
    EXPECT_EQ(jpeg->GetPixelFormat(), PixelFormat32bppARGB);

    // Neither a picture nor a video: the caller shows the icon.
    box.MakeFile("data/notes.txt", "text");
    EXPECT_EQ(testsupport::ErrorOf([&] { TShellFolder::CreateFromPath(box.Path("data/notes.txt"))->GetThumbnail(96, 24); }),
              "There is no thumbnail for \"" + box.Path("data/notes.txt") + "\".");
    // The extension makes this a picture and the content does not, so the decoder fails. Its
    // message is left open; it just may not be empty.
    box.MakeFile("data/broken.png", "not a picture");
    EXPECT_FALSE(
        testsupport::ErrorOf([&] { TShellFolder::CreateFromPath(box.Path("data/broken.png"))->GetThumbnail(96, 24); })
            .isEmpty());

    // A video has one when the desktop's cache keeps a fresh one.
    box.MakeFile("data/clip.mp4", QByteArray(100, 'v'));
    auto clip = TShellFolder::CreateFromPath(box.Path("data/clip.mp4"));
    EXPECT_FALSE(testsupport::ErrorOf([&] { clip->GetThumbnail(96, 24); }).isEmpty());
    const QByteArray uri = QUrl::fromLocalFile(box.Path("data/clip.mp4")).toEncoded();
    // The freedesktop thumbnail convention names a cached file after the MD5 of the encoded file
    // URI. The URI must match byte for byte, which is why it comes from toEncoded.
    const QString cached = box.Path("home/.cache/thumbnails/normal/") +
                           QString::fromLatin1(QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex()) +
                           QStringLiteral(".png");
    QDir().mkpath(QFileInfo(cached).path());
    QImage frame(128, 72, QImage::Format_ARGB32);
    frame.fill(Qt::blue);
    // The cached picture carries the modification time of the video it was made from. Sixty
    // seconds off means it belongs to an earlier state of the file and must not be used.
    frame.setText(QStringLiteral("Thumb::MTime"),
                  QString::number(QFileInfo(box.Path("data/clip.mp4")).lastModified().toSecsSinceEpoch() - 60));
    ASSERT_TRUE(frame.save(cached));
    EXPECT_FALSE(testsupport::ErrorOf([&] { clip->GetThumbnail(96, 24); }).isEmpty()) << "a stale one is no thumbnail";
    // Now the time equals the file's own, in whole seconds, and the same picture is accepted.
    frame.setText(QStringLiteral("Thumb::MTime"),
                  QString::number(QFileInfo(box.Path("data/clip.mp4")).lastModified().toSecsSinceEpoch()));
    ASSERT_TRUE(frame.save(cached));
    auto video = clip->GetThumbnail(96, 24);
    ASSERT_TRUE(video);
    EXPECT_EQ(video->GetWidth(), 96);
    // The size comes from the cached frame: 128 x 72 fitted into 96 gives 96 x 54.
    EXPECT_EQ(video->GetHeight(), 54);

    // A clip the cache does not know gives a frame of its own, as a thumbnailer takes it.
    const QString gst = QStandardPaths::findExecutable(QStringLiteral("gst-launch-1.0"));
    // Without the GStreamer tool on the machine this part is skipped and the test can still pass.
    if (!gst.isEmpty()) {
        const QString avi = box.Path("data/real.avi");
        QProcess p;
        // Three green frames are written as a Motion JPEG AVI. The command is cut into arguments
        // at each blank, so the sandbox path itself may not contain one.
        p.start(gst, QStringLiteral("-q videotestsrc num-buffers=3 pattern=green ! video/x-raw,width=64,height=48 ! "
                                    "jpegenc ! avimux ! filesink location=%1")
                         .arg(avi)
                         .split(u' '));
        ASSERT_TRUE(p.waitForFinished(20000));
        ASSERT_EQ(p.exitCode(), 0);
        auto real = TShellFolder::CreateFromPath(avi)->GetThumbnail(32, 24);
        ASSERT_TRUE(real);
        EXPECT_EQ(real->GetWidth(), 32);
        EXPECT_EQ(real->GetHeight(), 24);
        EXPECT_EQ(real->GetPixelFormat(), PixelFormat24bppRGB);
        QImage shown;
        real->AssignTo(shown);
        // The middle pixel of the 32 x 24 picture is checked with wide limits, because JPEG coding
        // and scaling shift the colours a little.
        EXPECT_GT(shown.pixelColor(16, 12).green(), 100);
        EXPECT_LT(shown.pixelColor(16, 12).red(), 60);
    }

    // Icons come in two sizes.
    auto small = png->GetIcon(0);
    auto large = png->GetIcon(1);
    ASSERT_TRUE(small && large);
    EXPECT_EQ(small->GetWidth(), 16);
    EXPECT_EQ(large->GetWidth(), 32);
    EXPECT_GE(png->GetSmallIconIndex(), 0);
    // One index serves both sizes, so the small and the large image list must be filled in the
    // same order.
    EXPECT_EQ(png->GetSmallIconIndex(), png->GetIconIndex());
}
