// The server album's file cache: entries, locks and validation, the purge, the index read
// back by an independent reader, damaged and crafted indexes, crashes during saves and a
// second process on the same folder.

#include "modules/dbserver/ServerFileCache.h"

#include "common/base/XClasses.h"
#include "platform/com/Guid.h"
#include "platform/testing/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <random>

using orvelasrv::EFileCache;
using orvelasrv::TFileCache;
using orvelasrv::TFileCacheEntry;

namespace {

// N is padded to eight decimal digits, which are valid hex digits too: Key("thm", 12) gives
// thm{00000012-0000-4000-8000-000000000000}, a prefix and a well-formed GUID, as the cache demands
// before it makes a file or folder for a key.
QString Key(const char* Prefix, int N)
{
    return QString::fromLatin1(Prefix) + QStringLiteral("{%1-0000-4000-8000-000000000000}").arg(N, 8, 10, QLatin1Char('0'));
}

// A file that cannot be opened reads as empty, so a missing index fails a comparison instead of
// stopping the test.
QByteArray ReadAll(const QString& File)
{
    QFile f(File);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The folder must exist, since QFile creates none. A failed ASSERT leaves only this helper, not
// the calling test. The bytes are on disk on return, because f closes then, and Update can measure
// them.
void WriteBytes(const QString& File, const QByteArray& Bytes)
{
    QFile f(File);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(Bytes);
}

// The text of the exception Body raises, or an empty string if it raises none.
template <class F>
QString ErrorOf(F&& Body)
{
    try {
        Body();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

// A root folder of its own for each test, with a clock that stands still until a test moves it and
// a log of what the cache reports. The options capture this object, so it must outlive the caches
// opened from it; the tests declare it before them.
struct CacheDir {
    QTemporaryDir Tmp;
    TDateTime Now = 45000.0;
    QStringList Log;
    QString Root() const { return Tmp.path() + QStringLiteral("/root"); }
    TFileCache::TOptions Options(int IntervalMs = 0)
    {
        TFileCache::TOptions o;
        o.BaseFolder = Root();
        o.SaveIntervalMs = IntervalMs;
        o.Clock = [this] { return Now; };
        o.Log = [this](const QString& t) { Log.append(t); };
        return o;
    }
    // The folder name is the same each time, so a test reopens a cache by closing the first and
    // calling this again. While the first is still open, the call raises.
    std::unique_ptr<TFileCache> Open(int IntervalMs = 0)
    {
        return std::make_unique<TFileCache>(QStringLiteral("Fotarium/{11111111-2222-3333-4444-555555555555}_7"),
                                            Options(IntervalMs));
    }
};

// A file entry holding Bytes bytes, stamped Stamp.
TFileCacheEntry* AddFile(TFileCache& C, const QString& K, int Bytes, TDateTime Stamp)
{
    // The order matters: Update raises on an unlocked entry and takes the size from the disk, so
    // the file is written before it and inside the lock. Asking for the file name is what turns a
    // new entry into a file entry. A stamp of 0 would be replaced by the clock's time. The cache
    // owns the returned entry.
    TFileCacheEntry* e = C.GetEntry(K);
    e->Lock();
    WriteBytes(C.Folder() + e->GetFileName(), QByteArray(Bytes, 'x'));
    e->Update(Stamp);
    e->Unlock();
    return e;
}

} // namespace

TEST(ServerFileCache, FolderIsBelowTheRootAndAnEmptyIndexIsTwoBytes)
{
    CacheDir d;
    {
        auto c = d.Open();
        EXPECT_EQ(c->Folder(), d.Root() + QStringLiteral("/Fotarium/{11111111-2222-3333-4444-555555555555}_7/"));
        // Without a configured limit the maximum is -1, which the purge test shows to mean no
        // limit.
        EXPECT_EQ(c->MaxSize(), -1);
    }
    EXPECT_EQ(ReadAll(d.Root() + QStringLiteral("/Fotarium/{11111111-2222-3333-4444-555555555555}_7/index.dat")),
              QByteArray("\x01\x00", 2));

    {
        testsupport::ScopedEnv xdg("XDG_CACHE_HOME", d.Tmp.path().toUtf8() + "/xdg");
        EXPECT_EQ(orvelasrv::DefaultCacheRoot(), d.Tmp.path() + QStringLiteral("/xdg/Brevan/"));
    }
    {
        // A relative setting does not count.
        testsupport::ScopedEnv xdg("XDG_CACHE_HOME", "relative/cache");
        testsupport::ScopedEnv home("HOME", d.Tmp.path().toUtf8());
        EXPECT_EQ(orvelasrv::DefaultCacheRoot(), d.Tmp.path() + QStringLiteral("/.cache/Brevan/"));
    }
}

// Which entries a purge leaves, by maximum, stamps and locks.
TEST(ServerFileCache, PurgeRemovesTheOldestUnlockedEntriesOnly)
{
    // Max is the limit set after the files are in place. Locked and Kept hold indexes into Stamps.
    struct Case {
        const char* Name;
        int64_t Max;
        std::vector<TDateTime> Stamps; // each entry holds 100 bytes
        std::vector<int> Locked;
        std::vector<int> Kept;
    };
    // In the third row 300 bytes face a limit of 150: stamp 1 goes and leaves 200, stamp 2 goes
    // and leaves 100, which fits. In the fifth, the clock stands at 45000, so stamps 50000 and
    // 60000 lie ahead; only entry 1 can go and 200 bytes stay over the limit. In the last, entry 0
    // is older but locked, so entry 1 goes.
    const std::vector<Case> cases = {
        {"no limit", -1, {1, 2, 3}, {}, {0, 1, 2}},
        {"zero never removes", 0, {1, 2, 3}, {}, {0, 1, 2}},
        {"oldest first until it fits", 150, {3, 1, 2}, {}, {0}},
        {"equal stamps: first in list", 250, {2, 2, 5}, {}, {1, 2}},
        {"future stamps never picked", 150, {50000, 1, 60000}, {}, {0, 2}},
        {"a locked entry stays over the limit", 50, {1, 2}, {0}, {0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Name);
        CacheDir d;
        auto c = d.Open();
        std::vector<TFileCacheEntry*> entries;
        for (size_t i = 0; i < k.Stamps.size(); ++i)
            entries.push_back(AddFile(*c, Key("thm", int(i)), 100, k.Stamps[i]));
        for (int i : k.Locked)
            entries[size_t(i)]->Lock();
        // Setting the limit purges at once; no further call is needed.
        c->SetMaxSize(k.Max);
        std::vector<int> kept;
        // FindEntry returns null for a missing key, whereas GetEntry would create the entry again
        // and hide its removal.
        for (size_t i = 0; i < k.Stamps.size(); ++i)
            if (c->FindEntry(Key("thm", int(i))))
                kept.push_back(int(i));
        EXPECT_EQ(kept, k.Kept);
        // Removed entries take their files with them.
        EXPECT_EQ(QDir(c->Folder()).entryList(QDir::Files).size(), qsizetype(kept.size()) + 2);
    }
}

TEST(ServerFileCache, LockResetsAFolderEntryThatLostAFile)
{
    CacheDir d;
    auto c = d.Open();
    const QString k = Key("pic", 1);
    TFileCacheEntry* e = c->GetEntry(k);
    e->Lock();
    // Asking for the folder name makes the folder and settles the entry's type, so files can be
    // written at once and GetFileName raises further down.
    const QString dir = c->Folder() + e->GetFolderName();
    EXPECT_EQ(e->GetFolderName(), k + QLatin1Char('/'));
    WriteBytes(dir + QStringLiteral("a.jpg"), QByteArray(10, 'a'));
    WriteBytes(dir + QStringLiteral("b.jpg"), QByteArray(5, 'b'));
    // A subfolder adds neither to the size nor to the file list: 10 + 5 bytes give 15, and two
    // names are listed.
    QDir().mkpath(dir + QStringLiteral("sub"));
    e->Update(40000);
    EXPECT_EQ(e->Size(), 15);
    QStringList files = e->GetFileList();
    files.sort();
    EXPECT_EQ(files, (QStringList{QStringLiteral("a.jpg"), QStringLiteral("b.jpg")}));
    EXPECT_EQ(ErrorOf([&] { e->GetFileName(); }), QStringLiteral("Invalid entry type"));
    e->Unlock();

    // Lock compares the recorded files with the disk. One missing file is enough to reset the
    // whole entry, although a.jpg was still there: its kind, size and stamp go back to their
    // starting values and its bytes leave the total.
    QFile::remove(dir + QStringLiteral("b.jpg"));
    e->Lock();
    EXPECT_EQ(e->Kind(), TFileCacheEntry::kUnused);
    EXPECT_EQ(e->Size(), 0);
    EXPECT_EQ(e->GetTimeStamp(), 0);
    EXPECT_EQ(c->TotalSize(), 0);
    // After the reset the entry does not go back to its former folder; the new name gets the
    // suffix -2.
    EXPECT_EQ(e->GetFolderName(), k + QStringLiteral("-2/"));
    EXPECT_TRUE(QDir(c->Folder() + k + QStringLiteral("-2")).exists());
    e->Unlock();
    // Locks must be paired: one Unlock too many raises, and so does Update without a lock.
    EXPECT_EQ(ErrorOf([&] { e->Unlock(); }), QStringLiteral("FileCache Entry not locked."));
    EXPECT_EQ(ErrorOf([&] { e->Update(1); }), QStringLiteral("FileCache Entry not locked."));
}

TEST(ServerFileCache, EntriesStampsAndDeletion)
{
    CacheDir d;
    auto c = d.Open();
    TFileCacheEntry* e = c->GetEntry(Key("snd", 1));
    e->Lock();
    // A file entry gets a generated GUID as its file name, so the name does not show the key.
    const QString name = e->GetFileName();
    EXPECT_TRUE(orvelasrv::IsBracedGuidText(name)) << name.toStdString();
    EXPECT_EQ(ErrorOf([&] { e->GetFolderName(); }), QStringLiteral("Invalid entry type"));
    WriteBytes(c->Folder() + name, "12345");
    d.Now = 45123.5;
    // Stamp 0 means now and is taken from the clock, here 45123.5.
    e->Update(0);
    EXPECT_EQ(e->GetTimeStamp(), 45123.5);
    EXPECT_EQ(e->Size(), 5);
    EXPECT_EQ(ErrorOf([&] { c->Delete(Key("snd", 1)); }), QStringLiteral("FileCache Entry locked."));
    e->Unlock();

    // A server's file name keeps only its name part and never takes the index's names.
    e->Lock();
    e->SetFileName(QStringLiteral("..\\..\\escape.map"));
    EXPECT_EQ(e->GetFileName(), QStringLiteral("escape.map"));
    // The file under the generated name is gone once the entry has a new one; otherwise it would
    // stay in the folder without an entry.
    EXPECT_FALSE(QFile::exists(c->Folder() + name));
    // The name part is index.dat, which the cache uses itself, so the entry gets -2 before the
    // extension. Otherwise its data would overwrite the index, and deleting the entry would delete
    // the index.
    e->SetFileName(QStringLiteral("../index.dat"));
    EXPECT_EQ(e->GetFileName(), QStringLiteral("index-2.dat"));
    // The name part of "a/.." is "..", which is refused. Only the first 18 characters, the fixed
    // part of the message, are compared.
    EXPECT_EQ(ErrorOf([&] { e->SetFileName(QStringLiteral("a/..")); }).left(18), QStringLiteral("Invalid file name:"));
    WriteBytes(c->Folder() + e->GetFileName(), "x");
    e->Unlock();
    c->Delete(Key("snd", 1));
    EXPECT_EQ(c->Count(), 0);
    EXPECT_FALSE(QFile::exists(c->Folder() + QStringLiteral("index-2.dat")));
    EXPECT_TRUE(QFile::exists(c->IndexFileName()));

    // Keys that are no album object's key never become a folder.
    for (const char* bad : {"..", "../x", "thm{not-a-guid}", "a/b{11111111-2222-3333-4444-555555555555}"}) {
        // GetEntry takes any key. The check comes when a name on disk is needed, so such an entry
        // can exist but gets no file or folder.
        TFileCacheEntry* b = c->GetEntry(QString::fromLatin1(bad));
        EXPECT_EQ(ErrorOf([&] { b->GetFolderName(); }).left(23), QStringLiteral("Invalid file cache key:")) << bad;
    }
    // The cache's own folder name is checked in the constructor, which raises on "." and ".."
    // parts.
    for (const char* bad : {"..", "Fotarium/../x", "a/./b", "..\\..\\x"})
        EXPECT_FALSE(ErrorOf([&] { TFileCache(QString::fromLatin1(bad), d.Options()); }).isEmpty()) << bad;
}

TEST(ServerFileCache, IndexReadsBackAndAnIndependentReaderAgrees)
{
    CacheDir d;
    QString index;
    {
        auto c = d.Open();
        index = c->IndexFileName();
        // The sizes are chosen for the number tags: 300 is too large for one signed byte and
        // 70000, below, for two.
        AddFile(*c, Key("thm", 1), 300, 44000.25);
        TFileCacheEntry* f = c->GetEntry(Key("pic", 2));
        f->Lock();
        const QString dir = c->Folder() + f->GetFolderName();
        WriteBytes(dir + QStringLiteral("Überblick.jpg"), QByteArray(70000, 'p'));
        f->Update(44001);
        f->Unlock();
        // 300 characters exceed the 255 that a one-byte length can express, so the key needs a tag
        // with a four-byte length.
        c->GetEntry(QString(300, QLatin1Char('k'))); // a long key, kind 0
    }
    {
        auto c = d.Open();
        // Entries come back in the order they were made, which the indexes below rely on. The
        // total is 300 + 70000.
        ASSERT_EQ(c->Count(), 3);
        EXPECT_EQ(c->Entry(0)->Size(), 300);
        EXPECT_EQ(c->Entry(1)->GetFileList(), QStringList{QStringLiteral("Überblick.jpg")});
        EXPECT_EQ(c->Entry(2)->Key().size(), 300);
        EXPECT_EQ(c->TotalSize(), 70300);
    }

    // The reader follows only the tag table and the entry layout.
    const char* reader = R"PY(
import json, struct, sys
b = open(sys.argv[1], 'rb').read()
p = 0
def take(n):
    global p
    v = b[p:p+n]; assert len(v) == n; p += n; return v
def value():
    t = take(1)[0]
    if t == 2: return struct.unpack('<b', take(1))[0]
    if t == 3: return struct.unpack('<h', take(2))[0]
    if t == 4: return struct.unpack('<i', take(4))[0]
    if t == 19: return struct.unpack('<q', take(8))[0]
    if t == 17: return struct.unpack('<d', take(8))[0]
    if t == 6: return take(take(1)[0]).decode('latin-1')
    if t == 12: return take(struct.unpack('<i', take(4))[0]).decode('latin-1')
    if t == 20: return take(struct.unpack('<i', take(4))[0]).decode('utf-8')
    if t in (0, 1): return ('list', t)
    raise ValueError('tag %d' % t)
assert value() == ('list', 1)
out = []
while b[p] != 0:
    e = {'key': value(), 'stamp': value(), 'kind': value(), 'size': value()}
    if e['kind'] == 1:
        e['folder'] = value(); assert value() == ('list', 1); e['files'] = []
        while b[p] != 0: e['files'].append(value())
        take(1)
    elif e['kind'] == 2:
        e['file'] = value()
    out.append(e)
take(1)
print(json.dumps(out))
)PY";
    QProcess py;
    // With -c the script's text is the program and the index path becomes sys.argv[1]. Both caches
    // are closed by now, so the file is complete. A failed assert in the script gives a non-zero
    // exit code, and its trace is printed.
    py.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromLatin1(reader), index});
    ASSERT_TRUE(py.waitForFinished(20000));
    ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
    const QJsonArray a = QJsonDocument::fromJson(py.readAllStandardOutput()).array();
    ASSERT_EQ(a.size(), 3);
    EXPECT_EQ(a[0][QStringLiteral("key")].toString(), Key("thm", 1));
    EXPECT_EQ(a[0][QStringLiteral("stamp")].toDouble(), 44000.25);
    EXPECT_EQ(a[0][QStringLiteral("kind")].toInt(), 2);
    EXPECT_EQ(a[0][QStringLiteral("size")].toInt(), 300);
    EXPECT_TRUE(orvelasrv::IsBracedGuidText(a[0][QStringLiteral("file")].toString()));
    EXPECT_EQ(a[1][QStringLiteral("kind")].toInt(), 1);
    EXPECT_EQ(a[1][QStringLiteral("size")].toInt(), 70000);
    EXPECT_EQ(a[1][QStringLiteral("folder")].toString(), Key("pic", 2) + QLatin1Char('/'));
    EXPECT_EQ(a[1][QStringLiteral("files")].toArray(), QJsonArray{QStringLiteral("Überblick.jpg")});
    EXPECT_EQ(a[2][QStringLiteral("key")].toString(), QString(300, QLatin1Char('k')));
    EXPECT_EQ(a[2][QStringLiteral("kind")].toInt(), 0);

    // 64-bit sizes go out with tag 19 only beyond 32 bits.
    TFileCache::TIndexEntry big;
    big.Key = QStringLiteral("a");
    big.Size = int64_t(1) << 33;
    const QByteArray bytes = TFileCache::WriteIndex({big});
    // The size's tag follows 1 byte for the list, 3 for the key "a" with tag and length, 9 for the
    // stamp with tag and 2 for the kind with tag, so it is the byte at offset 15.
    EXPECT_EQ(bytes.mid(1 + 3 + 9 + 2, 1), QByteArray(1, char(19)));
    EXPECT_EQ(TFileCache::ReadIndex(bytes)[0].Size, int64_t(1) << 33);
}

TEST(ServerFileCache, LeftoverBytesAfterTheListAreIgnored)
{
    CacheDir d;
    QString index;
    {
        auto c = d.Open();
        index = c->IndexFileName();
        AddFile(*c, Key("thm", 1), 10, 1);
    }
    // The 14 bytes include the literal's closing zero: 5 up to "old", 1 for the next tag, 7 for
    // "garbage" and the zero.
    WriteBytes(index, ReadAll(index) + QByteArray("\x06\x03old\x11garbage", 14));
    auto c = d.Open();
    EXPECT_EQ(c->Count(), 1);
    // Nothing is logged, so trailing bytes do not count as damage and the cache is not reset.
    EXPECT_TRUE(d.Log.isEmpty());
}

// A damaged or crafted index empties the cache folder and nothing outside it.
TEST(ServerFileCache, DamagedIndexStartsEmptyInsideItsOwnFolder)
{
    // WriteIndex writes names as they are given, which lets the test build indexes that the cache
    // has to refuse when it reads them.
    auto entryWithFile = [](const QString& FileName) {
        TFileCache::TIndexEntry e;
        e.Key = Key("thm", 1);
        e.Kind = 2;
        e.FileName = FileName;
        return TFileCache::WriteIndex({e});
    };
    QByteArray full = entryWithFile(QStringLiteral("kept.bin"));
    struct Case {
        const char* Name;
        QByteArray Index;
    };
    // The truncated index loses the closing zero of the list and the last two letters of
    // "kept.bin", so the announced length of the name runs past the end of the data.
    const std::vector<Case> cases = {
        {"truncated", full.left(full.size() - 3)},
        {"wrong first tag", QByteArray("\x02\x01\x00", 3)},
        {"file name leaving the folder", entryWithFile(QStringLiteral("../../sentinel/victim"))},
        {"file name with a backslash", entryWithFile(QStringLiteral("..\\..\\x"))},
        {"kind out of range", [] {
             QByteArray b = TFileCache::WriteIndex({TFileCache::TIndexEntry{QStringLiteral("a"), 0, 0, 0, {}, {}, {}}});
             // The kind's value sits at offset 14: 1 byte for the list, 3 for the key, 9 for the
             // stamp and 1 for the kind's own tag. The reader knows the kinds 0, 1 and 2.
             b[1 + 3 + 9 + 1] = 7;
             return b;
         }()},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Name);
        CacheDir d;
        QString folder;
        {
            // A first open creates the folder; it is closed again so that the files can be planted
            // and the folder is free for the second open.
            auto c = d.Open();
            folder = c->Folder();
        }
        // The cache folder lies two levels below the root, so "../../sentinel/victim" in the index
        // names exactly the file planted here.
        const QString sentinel = d.Root() + QStringLiteral("/sentinel");
        QDir().mkpath(sentinel);
        WriteBytes(sentinel + QStringLiteral("/victim"), "keep");
        WriteBytes(d.Tmp.path() + QStringLiteral("/x"), "keep");
        // This file is named in the truncated index, yet it has to go too: after damage no entry
        // is rescued.
        WriteBytes(folder + QStringLiteral("kept.bin"), "cached");
        QDir().mkpath(folder + QStringLiteral("sub"));
        WriteBytes(folder + QStringLiteral("index.dat"), k.Index);
        auto c = d.Open();
        EXPECT_EQ(c->Count(), 0);
        // A reset is reported once, not once for each removed file.
        EXPECT_EQ(d.Log.size(), 1);
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  (QStringList{QStringLiteral("index.dat"), QStringLiteral("index.lock")}));
        // The empty index is written during the open itself, since c has not been closed yet.
        EXPECT_EQ(ReadAll(folder + QStringLiteral("index.dat")), QByteArray("\x01\x00", 2));
        EXPECT_EQ(ReadAll(sentinel + QStringLiteral("/victim")), QByteArray("keep"));
        EXPECT_EQ(ReadAll(d.Tmp.path() + QStringLiteral("/x")), QByteArray("keep"));
    }
}

TEST(ServerFileCache, FilesTheIndexDoesNotListAreRemovedAtOpen)
{
    CacheDir d;
    QString folder, listed;
    {
        auto c = d.Open();
        folder = c->Folder();
        // The name is copied here because the entry belongs to the cache and ends with it.
        listed = AddFile(*c, Key("thm", 1), 4, 1)->GetFileName();
    }
    // A well-formed name does not save a file; only being listed in the index does. The
    // half-written index.dat.tmp is removed as well, and its content does not replace index.dat.
    WriteBytes(folder + QStringLiteral("{AAAAAAAA-2222-3333-4444-555555555555}"), "orphan");
    WriteBytes(folder + QStringLiteral("index.dat.tmp"), "half");
    QDir().mkpath(folder + QStringLiteral("thm{orphan}"));
    auto c = d.Open();
    EXPECT_EQ(c->Count(), 1);
    QStringList left = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    QStringList expected{listed, QStringLiteral("index.dat"), QStringLiteral("index.lock")};
    left.sort();
    expected.sort();
    EXPECT_EQ(left, expected);
}

TEST(ServerFileCache, SavesAreCoalescedAndAlwaysMadeAtClose)
{
    CacheDir d;
    QString index;
    {
        // One minute is far longer than the test runs, so any save seen before the close would
        // come from the changes themselves.
        auto c = d.Open(60000);
        index = c->IndexFileName();
        const int before = c->SaveCount();
        for (int i = 0; i < 200; ++i)
            AddFile(*c, Key("thm", i), 1, 1000 + i);
        // 200 files are added without one save, and the file on disk is still the empty index. The
        // close then writes all 200 entries.
        EXPECT_EQ(c->SaveCount(), before);
        EXPECT_TRUE(c->HasUnsavedChanges());
        EXPECT_EQ(ReadAll(index), QByteArray("\x01\x00", 2));
    }
    EXPECT_EQ(TFileCache::ReadIndex(ReadAll(index)).size(), 200u);

    // The interval's timer writes a pending change without any further call.
    auto c = d.Open(30);
    const int before = c->SaveCount();
    AddFile(*c, Key("thm", 500), 1, 1);
    EXPECT_TRUE(c->HasUnsavedChanges());
    // The timer needs a running event loop, which this macro provides while it waits; a plain
    // sleep would not let it fire.
    QTRY_VERIFY_WITH_TIMEOUT(!c->HasUnsavedChanges(), 5000);
    EXPECT_GT(c->SaveCount(), before);
    EXPECT_EQ(TFileCache::ReadIndex(ReadAll(index)).size(), 201u);
}

// The writer the crash and second-process tests start as a child: it runs only when asked to.
TEST(ServerFileCacheChild, Writer)
{
    // In a normal run the variable is not set and the test skips itself. StartChild sets it.
    const QString root = qEnvironmentVariable("FOTARIUM_CACHE_CHILD_ROOT");
    if (root.isEmpty())
        GTEST_SKIP() << "runs as a child of the cache tests";
    TFileCache::TOptions o;
    o.BaseFolder = root;
    o.SaveIntervalMs = 0;
    const QString mode = qEnvironmentVariable("FOTARIUM_CACHE_CHILD_MODE");
    std::unique_ptr<TFileCache> c;
    try {
        c = std::make_unique<TFileCache>(QStringLiteral("Fotarium/{11111111-2222-3333-4444-555555555555}_7"), o);
    } catch (const EFCreateError& e) {
        std::printf("refused %s\n", e.what());
        // The parent reads these lines through a pipe, where output is buffered. Without the flush
        // it would wait in vain, and a killed child would lose lines already printed.
        std::fflush(stdout);
        return;
    }
    std::printf("opened %d\n", c->Count());
    std::fflush(stdout);
    if (mode == QLatin1String("hold")) {
        // Holds the cache open until a byte arrives or the input ends. The parent closes the input
        // at once, so a child that wrongly got the cache ends instead of hanging.
        char b;
        (void)!std::fread(&b, 1, 1, stdin);
        return;
    }
    for (int i = 0; i < 100000; ++i) {
        // A child started after a kill goes on where the last one stopped: finished entries are
        // skipped, while one that was cut off before its stamp was set is written again.
        if (TFileCacheEntry* e = c->FindEntry(Key("thm", i)); e && e->GetTimeStamp() == 1000 + i)
            continue;
        AddFile(*c, Key("thm", i), i % 50, 1000 + i);
        // Printed after AddFile has returned. With a save interval of 0, the number is the count
        // of entries the index must hold from now on, whatever happens next.
        std::printf("saved %d\n", i + 1);
        std::fflush(stdout);
    }
}

namespace {

// Starts this same test program with a filter that selects only the writer. The child inherits the
// environment plus the two variables. The caller owns the returned process.
QProcess* StartChild(const QString& Root, const char* Mode)
{
    auto* p = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FOTARIUM_CACHE_CHILD_ROOT"), Root);
    env.insert(QStringLiteral("FOTARIUM_CACHE_CHILD_MODE"), QString::fromLatin1(Mode));
    p->setProcessEnvironment(env);
    p->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=ServerFileCacheChild.Writer")});
    return p;
}

} // namespace

TEST(ServerFileCache, ASecondCacheOnTheSameFolderIsRefused)
{
    CacheDir d;
    {
        auto c = d.Open();
        AddFile(*c, Key("thm", 1), 3, 1);
        // The lock also works within one process, not just against a second one.
        EXPECT_TRUE(ErrorOf([&] { d.Open(); }).contains(QStringLiteral("in use by another process")));
        std::unique_ptr<QProcess> p(StartChild(d.Root(), "hold"));
        p->closeWriteChannel();
        ASSERT_TRUE(p->waitForFinished(20000));
        EXPECT_TRUE(p->readAllStandardOutput().contains("refused")) << "a second process opened the cache";
        EXPECT_EQ(c->Count(), 1);
    }
    // Closed, it opens again with its content.
    auto c = d.Open();
    // Neither refused attempt has changed the cache's content.
    EXPECT_EQ(c->Count(), 1);
}

// A writer killed at seeded moments while it saves leaves an index that opens with what it
// had saved, never a reset cache.
TEST(ServerFileCache, WriterKilledDuringSavesLeavesItsEarlierIndex)
{
    CacheDir d;
    // The fixed seed makes the counts waited for the same in each run; the exact moment of the
    // kill still varies.
    std::mt19937 rng(20261228);
    int saved = 0;
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        std::unique_ptr<QProcess> p(StartChild(d.Root(), "write"));
        ASSERT_TRUE(p->waitForStarted(20000));
        QByteArray out;
        // Between 3 and 32 new entries in each round. Reported numbers count from the start of the
        // list, so with 20 saved and 5 wanted the loop waits for "saved 25".
        const int wanted = 3 + int(rng() % 30);
        int reported = 0;
        while (reported < saved + wanted) {
            ASSERT_TRUE(p->waitForReadyRead(20000)) << out.toStdString();
            out += p->readAllStandardOutput();
            // The output may end in the middle of a line. A number cut short reads as a smaller
            // one, so the loop just waits longer.
            const qsizetype at = out.lastIndexOf("saved ");
            if (at >= 0)
                reported = out.mid(at + 6).split('\n').front().toInt();
        }
        ::kill(pid_t(p->processId()), SIGKILL);
        // The child has to be gone before the cache is opened here, or it could still hold the
        // folder. SIGKILL leaves it no chance to save on the way out.
        p->waitForFinished(20000);
        out += p->readAllStandardOutput();
        const qsizetype opened = out.indexOf("opened ");
        ASSERT_GE(opened, 0) << out.left(200).toStdString();
        // The child's own open found at least the entries that the round before had left.
        EXPECT_GE(out.mid(opened + 7).split('\n').front().toInt(), saved);

        // This also shows that the lock of a killed process does not block the folder.
        auto c = d.Open();
        EXPECT_TRUE(d.Log.isEmpty()) << d.Log.join(QLatin1Char('\n')).toStdString();
        // The child ran on after the last line read here, so there may be more entries than
        // reported, but not fewer.
        EXPECT_GE(c->Count(), reported);
        for (int i = 0; i < c->Count(); ++i) {
            TFileCacheEntry* e = c->Entry(i);
            // Keys must follow one another without a gap, so no entry in the middle was lost.
            ASSERT_EQ(e->Key(), Key("thm", i));
            // The entry the writer was at may be saved half made, never damaged.
            if (i == c->Count() - 1 && e->GetTimeStamp() == 0) {
                EXPECT_EQ(e->Size(), 0);
                continue;
            }
            EXPECT_EQ(e->GetTimeStamp(), 1000 + i);
            EXPECT_EQ(e->Size(), i % 50);
            if (e->Kind() == TFileCacheEntry::kFile) {
                EXPECT_EQ(QFileInfo(c->Folder() + e->GetFileName()).size(), i % 50);
            }
        }
        // The next round starts from what was found on disk. The cache closes at the end of this
        // round and frees the folder for the next child.
        saved = c->Count();
    }
}
