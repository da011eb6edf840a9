// The album database registry with the local module and a server-like dummy module,
// both loaded from their libraries as the registry names them.

#include "app/core/DBServer.h"
#include "app/core/OrvelaUndo.h"
#include "app/core/tests/module/DummyModules.h"
#include "model/DialogService.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/BuildInfo.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Gives the full path of a module library in the build's binary directory, the form in which the
// Module value is written.
QString Lib(const char* name)
{
    return platform::buildinfo::BinDir() + u'/' + QString::fromLatin1(name);
}

// The values of one module's registry key. Tests fill it by position and may leave out the last
// members: ending in 10 sets Priority alone, ending in 10, 0 sets CanCreate to false as well.
struct TModuleKey {
    QString Key;
    QString Name;
    QString Module;
    QString Filter;
    QString TypeKey;
    int Priority = -1; // -1: not written
    int CanCreate = -1;
};

// Returns void because ASSERT_TRUE needs that. A failed assertion leaves this function only; the
// calling test goes on.
void WriteModule(const TModuleKey& m)
{
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    // The true argument creates the key when it is missing. An existing key is reused, so a test
    // can overwrite what SetUp wrote.
    ASSERT_TRUE(reg.OpenKey(SDatabasesKey + u'\\' + m.Key, true));
    // An empty value name addresses the key's default value, which holds the display name.
    reg.WriteString(QString(), m.Name);
    reg.WriteString(QStringLiteral("Module"), m.Module);
    reg.WriteString(QStringLiteral("Filter"), m.Filter);
    reg.WriteString(QStringLiteral("TypeKey"), m.TypeKey);
    // A negative number leaves the value out altogether, so that tests can check what the registry
    // assumes when it is absent.
    if (m.Priority >= 0)
        reg.WriteInteger(QStringLiteral("Priority"), m.Priority);
    if (m.CanCreate >= 0)
        reg.WriteBool(QStringLiteral("CanCreate"), m.CanCreate != 0);
    reg.CloseKey();
}

class DBServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The local module's key, without a priority; lock conflicts answer at once.
        WriteModule({QStringLiteral("Nexus"), QStringLiteral("Photo album"), Lib(APP_TESTS_LOCAL_MODULE),
                     QStringLiteral("*.ova"), QStringLiteral("NEXUS")});
        TRegistry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        // Opened without creating, so it has to come after WriteModule has made the key.
        ASSERT_TRUE(reg.OpenKey(SDatabasesKey + QStringLiteral("\\Nexus"), false));
        reg.WriteInteger(QStringLiteral("Timeout"), 0);
        reg.CloseKey();
        // Priority 10 puts this module first, at index 0. The local module has no priority, counts
        // as 0 and gets index 1.
        WriteModule({QStringLiteral("Server"), QStringLiteral("Album server"), Lib(APP_TESTS_DB_MODULE),
                     QStringLiteral("*.ovs"), QStringLiteral("SERVER"), 10});
    }

    // Creates an album through the local module and returns its path. It uses EXPECT_TRUE because
    // an ASSERT macro cannot be used in a function that returns a value. Index 1 holds as long as
    // the server module can create too.
    QString NewAlbum(TDBServer& server, const QString& name)
    {
        const QString file = dir.filePath(name);
        server.CreateAlbum(1, file, nullptr); // the local module: second of the creatable ones
        EXPECT_TRUE(QFile::exists(file));
        return file;
    }

    // The member order matters. The registry directory is in place before SetUp writes to it, and
    // the dialog service is declared before the object that installs its address, so it is also
    // destroyed after that object.
    testsupport::ScopedRegistryDir registry;
    TScriptedDialogService dialogs;
    TScopedDialogService installed{&dialogs};
    QTemporaryDir dir;
};

} // namespace

TEST_F(DBServerTest, ModulesInPriorityOrderGiveTheFileFilters)
{
    TDBServer server;
    ASSERT_EQ(server.ModuleCount(), 2);
    EXPECT_EQ(server.Module(0).TypeKey, QStringLiteral("SERVER"));
    EXPECT_EQ(server.Module(1).Priority, 0);
    EXPECT_TRUE(server.Module(1).CanCreate); // absent: can create
    // The filter is a chain of label and pattern pairs in module order. The argument false adds
    // the entry for all files; true, meant for creating, omits it.
    EXPECT_EQ(server.GetFileFilter(false),
              QStringLiteral("Album server (*.ovs)|*.ovs|Photo album (*.ova)|*.ova|All files (*.*)|*.*"));
    EXPECT_EQ(server.GetFileFilter(true), QStringLiteral("Album server (*.ovs)|*.ovs|Photo album (*.ova)|*.ova"));
    for (const char* ext : {"ova", ".ova", "ovs"})
        EXPECT_TRUE(server.IsAlbumFile(QString::fromLatin1(ext))) << ext;
    // Extensions match with or without the dot but in exact case, so OVA is refused, as is an
    // empty text.
    for (const char* ext : {"", "OVA", "jpg"})
        EXPECT_FALSE(server.IsAlbumFile(QString::fromLatin1(ext))) << ext;
    EXPECT_TRUE(dialogs.Asked.isEmpty());
}

TEST_F(DBServerTest, CreateCountsOnlyModulesThatCanCreate)
{
    // Writes over the key from SetUp, so there are still two modules, but the server module can no
    // longer create.
    WriteModule({QStringLiteral("Server"), QStringLiteral("Album server"), Lib(APP_TESTS_DB_MODULE),
                 QStringLiteral("*.ovs"), QStringLiteral("SERVER"), 10, 0});
    TDBServer server;
    EXPECT_EQ(server.GetFileFilter(true), QStringLiteral("Photo album (*.ova)|*.ova"));
    const QString file = dir.filePath(QStringLiteral("New.ova"));
    // With the server module left out of the count, index 0 now means the local module, which was
    // index 1 before.
    server.CreateAlbum(0, file, nullptr);
    EXPECT_TRUE(QFile::exists(file));
}

TEST_F(DBServerTest, ServerModuleIsAskedByIndexToo)
{
    TDBServer server;
    // Index 0 is the server module. The dummy records the call, which is what the test reads back.
    server.CreateAlbum(0, QStringLiteral("x.ovs"), nullptr);
    TModuleLibrary lib(Lib(APP_TESTS_DB_MODULE)); // the same, already loaded library
    QStringList calls;
    // The exported function is looked up by name and has no type of its own, so the cast must
    // match its real signature.
    reinterpret_cast<TGetDummyCalls>(lib.RequireProc("GetDummyCalls"))(&calls);
    EXPECT_EQ(calls, QStringList{QStringLiteral("CreateAlbum x.ovs")});
}

TEST_F(DBServerTest, AModuleThatFailsToLoadIsReportedAndLeftOut)
{
    const QString missing = dir.filePath(QStringLiteral("libmissing.so"));
    WriteModule({QStringLiteral("Broken"), QStringLiteral("Broken"), missing, QStringLiteral("*.brk"),
                 QStringLiteral("BROKEN"), 5});
    // The answer must be queued before the registry object is built, because modules are loaded,
    // and failures reported, in its constructor.
    dialogs.ExpectMessage(mrOK);
    TDBServer server;
    // Three keys are present, and the broken one takes no index: the other two remain usable.
    EXPECT_EQ(server.ModuleCount(), 2);
    ASSERT_EQ(dialogs.Asked.size(), 1);
    // The text after the line break is left open; the fixed part has to name the library that
    // failed.
    EXPECT_TRUE(dialogs.Asked[0].contains(QStringLiteral("Error loading module ") + missing + QStringLiteral(":\r\n")))
        << dialogs.Asked[0].toStdString();
    EXPECT_TRUE(dialogs.Unexpected.isEmpty());
}

TEST_F(DBServerTest, NoModulesKeyFails)
{
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    // SetUp has written the key, so it must be removed before the constructor looks for it.
    ASSERT_TRUE(reg.DeleteKey(SDatabasesKey));
    reg.CloseKey();
    try {
        TDBServer server;
        FAIL() << "no error";
    } catch (const Exception& e) {
        // The doubled quotes are part of the expected message.
        EXPECT_EQ(e.Message(), QStringLiteral("Error opening key ''\\SOFTWARE\\Brevan\\Fotarium\\Databases''."));
    }
}

TEST_F(DBServerTest, OneAlbumIsSharedByItsRealPath)
{
    TDBServer server;
    const QString file = NewAlbum(server, QStringLiteral("A.ova"));
    ComPtr<TOrvelaUndo> undo(new TOrvelaUndo());
    QString error;
    ComPtr<IOrvelaDatabase> first = server.OpenAlbum(file, false, 0, undo.Get(), nullptr, error);
    ASSERT_TRUE(first);
    EXPECT_TRUE(error.isEmpty());
    // A different spelling of the same file: the extra "/./" vanishes when the path is resolved,
    // so both openings must find one album.
    const QString sameWithDot = dir.path() + QStringLiteral("/./A.ova");
    ComPtr<IOrvelaDatabase> second = server.OpenAlbum(sameWithDot, true, 0, undo.Get(), nullptr, error);
    EXPECT_EQ(first.Get(), second.Get());
    EXPECT_EQ(server.OpenedCount(), 1);
    EXPECT_FALSE(IsTrue(second->IsReadOnly())); // a shared album keeps how it was opened

    // Openings are counted. After two of them the first close leaves the album open, and the
    // second removes it.
    server.CloseAlbum(first.Get());
    EXPECT_EQ(server.OpenedCount(), 1);
    EXPECT_FALSE(first->GetIdentifier().isEmpty()); // still open
    server.CloseAlbum(second.Get());
    EXPECT_EQ(server.OpenedCount(), 0);
    // Closed: the album can be opened (and is a new object) again.
    ComPtr<IOrvelaDatabase> third = server.OpenAlbum(file, false, 0, undo.Get(), nullptr, error);
    ASSERT_TRUE(third);
    server.CloseAlbum(third.Get());
}

TEST_F(DBServerTest, NamesDifferingInCaseAreTwoAlbums)
{
    TDBServer server;
    // Needs a file system that distinguishes case; otherwise both names would mean one file.
    const QString upper = NewAlbum(server, QStringLiteral("A.ova"));
    const QString lower = NewAlbum(server, QStringLiteral("a.ova"));
    QString error;
    ComPtr<IOrvelaDatabase> a = server.OpenAlbum(upper, false, 0, nullptr, nullptr, error);
    ComPtr<IOrvelaDatabase> b = server.OpenAlbum(lower, false, 0, nullptr, nullptr, error);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a.Get(), b.Get());
    EXPECT_EQ(server.OpenedCount(), 2);
    server.CloseAlbum(a.Get());
    server.CloseAlbum(b.Get());
    EXPECT_EQ(server.OpenedCount(), 0);
}

TEST_F(DBServerTest, UnknownTypeIsRefused)
{
    TDBServer server;
    const QString file = dir.filePath(QStringLiteral("Other.ova"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The .ova extension belongs to the local module, yet the DBType attribute decides. No module
    // has the type key PARADOX, so opening raises instead of filling the error text.
    f.write("<?xml version=\"1.0\"?><Album DBType=\"paradox\"/>");
    f.close();
    QString error;
    try {
        server.OpenAlbum(file, false, 0, nullptr, nullptr, error);
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Unknown type."));
    }
}

TEST_F(DBServerTest, DBTypeIsMatchedInCapitals)
{
    TDBServer server;
    const QString file = NewAlbum(server, QStringLiteral("Lower.ova"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray xml = f.readAll();
    f.close();
    // Makes sure the text to replace is there. Otherwise the replacement would do nothing and the
    // test would pass with the type still in capitals.
    ASSERT_TRUE(xml.contains("DBType=\"NEXUS\""));
    xml.replace("DBType=\"NEXUS\"", "DBType=\"nexus\"");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(xml);
    f.close();
    QString error;
    ComPtr<IOrvelaDatabase> db = server.OpenAlbum(file, false, 0, nullptr, nullptr, error);
    ASSERT_TRUE(db);
    server.CloseAlbum(db.Get());
}

TEST_F(DBServerTest, ReadOnlyFileForcesReadOnly)
{
    TDBServer server;
    const QString file = NewAlbum(server, QStringLiteral("Locked.ova"));
    ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    QString error;
    // Asks for write access (false) on a file without write permission; the album must open all
    // the same, but read-only.
    ComPtr<IOrvelaDatabase> db = server.OpenAlbum(file, false, 0, nullptr, nullptr, error);
    ASSERT_TRUE(db);
    EXPECT_TRUE(IsTrue(db->IsReadOnly()));
    server.CloseAlbum(db.Get());
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

TEST_F(DBServerTest, ServerAlbumOpeningEndsSilentlyWhenTheLoginIsCancelled)
{
    TDBServer server;
    const QString file = dir.filePath(QStringLiteral("Club.ovs"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // "Server" matches the type key SERVER after conversion to capitals, so this file reaches the
    // server module.
    f.write("<?xml version=\"1.0\"?><Server DBType=\"Server\"/>");
    f.close();
    QString error;
    // Without host services there is nobody to log in.
    EXPECT_THROW(server.OpenAlbum(file, false, 0, nullptr, nullptr, error), EAbort);
    // An opening that ends in an exception leaves no entry behind.
    EXPECT_EQ(server.OpenedCount(), 0);
}

TEST_F(DBServerTest, AlbumsStillOpenAreClosedAtTheEnd)
{
    ComPtr<TOrvelaUndo> undo(new TOrvelaUndo());
    QString error;
    QString file;
    {
        // The inner block ends this registry's life before the next one is built. The album
        // pointer is declared later, so it is released before the registry's destructor runs.
        TDBServer server;
        file = NewAlbum(server, QStringLiteral("Open.ova"));
        ComPtr<IOrvelaDatabase> db = server.OpenAlbum(file, false, 0, undo.Get(), nullptr, error);
        // A second opening with no matching close: the destructor has to close the album however
        // many uses are still counted.
        server.OpenAlbum(file, false, 0, undo.Get(), nullptr, error);
        ASSERT_TRUE(db);
    }
    // Closed: another registry can open it writable at once.
    TDBServer again;
    ComPtr<IOrvelaDatabase> db = again.OpenAlbum(file, false, 0, undo.Get(), nullptr, error);
    ASSERT_TRUE(db);
    // Write access shows that the first registry no longer holds the file.
    EXPECT_FALSE(IsTrue(db->IsReadOnly()));
    again.CloseAlbum(db.Get());
}
