// The server album module as the host loads it: the plug-in library's GetDbModule, the
// module's answers, and the server list behind ConnectServer and DisconnectServer.

#include "modules/dbserver/DbModuleSrv.h"
#include "modules/dbserver/ServerList.h"
#include "modules/dbserver/tests/ConnectionTestSupport.h"
#include "platform/com/ModuleLoader.h"
#include "platform/registry/Registry.h"

#include <QProcess>

using namespace orvelasrv;

namespace {

// The library is a member so that it stays loaded while the module objects held by a test body are
// still in use; their code, down to the final release, lies in that library.
struct ModuleTest : ConnectionTest {
    TModuleLibrary Library{QStringLiteral(FOTARIUM_DBSERVER_PLUGIN)};
    ComPtr<IOrvelaDbModule> Module() { return GetModuleEntry<IOrvelaDbModule>(Library, "GetDbModule"); }
};

} // namespace

TEST_F(ModuleTest, AnswersOfTheModule)
{
    const ComPtr<IOrvelaDbModule> m = Module();
    EXPECT_TRUE(IsTrue(m->IsServerModule()));
    // Filled beforehand to show that OpenAlbum clears the text: a file album is answered with null
    // and no error.
    QString error = QStringLiteral("old");
    EXPECT_FALSE(m->OpenAlbum(QStringLiteral("x.oab"), WordFalse, 0, nullptr, Client.Get(), error));
    EXPECT_TRUE(error.isEmpty());
    ComPtr<IOrvelaServer> found;
    EXPECT_FALSE(IsTrue(m->FindServer(Descriptor(), found)));
    EXPECT_FALSE(found);
    m->CreateAlbum(QStringLiteral("x.oab"), Client.Get());
    // None of the answers above, including FindServer with a valid descriptor, may contact the
    // server.
    EXPECT_TRUE(Server.Calls().empty());
}

TEST_F(ModuleTest, TwoModuleObjectsShareOneServerList)
{
    const ComPtr<IOrvelaDbModule> a = Module(), b = Module();
    EXPECT_NE(a.Get(), b.Get());
    const QString d = Descriptor();
    ComPtr<IOrvelaServer> s = a->ConnectServer(d, QStringLiteral("anna"), QStringLiteral("geheim-7Q"), Client.Get());
    ASSERT_TRUE(s);
    EXPECT_EQ(s->GetCurrentUser()->GetAttribute(QStringLiteral("LOGINNAME")).AsString(), QStringLiteral("anna"));
    // The other module object finds the connection: it asks the server for the album (which
    // does not exist) rather than reporting the server as unknown.
    QString error;
    EXPECT_THROW(b->OpenServerAlbum(s.Get(), 1, WordFalse, nullptr, Client.Get(), error), EAbort);
    ASSERT_EQ(Client->Shown.size(), 1);
    // EAbort alone would not tell the two failures apart, so the text is compared too, and the
    // openAlbum call confirms that the request went out.
    EXPECT_NE(Client->Shown[0], QStringLiteral("The album server is not connected through this module."));
    EXPECT_EQ(CallsOf(QStringLiteral("openAlbum")), 1);

    // Two connects make two connections.
    ComPtr<IOrvelaServer> s2 = b->ConnectServer(d, QStringLiteral("anna"), QStringLiteral("geheim-7Q"), Client.Get());
    EXPECT_NE(s.Get(), s2.Get());
    EXPECT_EQ(CallsOf(QStringLiteral("logon")), 2);

    // The list holds the connection after the host lets go; the first disconnect ends it,
    // a second does nothing.
    IOrvelaServer* raw = s.Get();
    s.Reset();
    EXPECT_EQ(CallsOf(QStringLiteral("logoff")), 0);
    // Disconnected through b although a made the connection, which works only because both use the
    // same list.
    b->DisconnectServer(raw, Client.Get());
    EXPECT_EQ(CallsOf(QStringLiteral("logoff")), 1);
    a->DisconnectServer(raw, Client.Get());
    EXPECT_EQ(CallsOf(QStringLiteral("logoff")), 1);
    Client->Shown.clear();
    EXPECT_THROW(a->OpenServerAlbum(raw, 1, WordFalse, nullptr, Client.Get(), error), EAbort);
    EXPECT_EQ(Client->Shown, QStringList{QStringLiteral("The album server is not connected through this module.")});
    // The second connection was not touched by the first disconnect and needs its own, bringing
    // the logoffs to 2.
    a->DisconnectServer(s2.Get(), Client.Get());
    s2.Reset();
    EXPECT_EQ(CallsOf(QStringLiteral("logoff")), 2);
}

TEST_F(ModuleTest, FailedConnectShowsTheServersTextOnce)
{
    const ComPtr<IOrvelaDbModule> m = Module();
    Server.WithModel([](albumserver::AlbumServerModel& mo) {
        // Whatever it is asked, the model now answers with sixteen bytes of value 1, so the
        // connect fails although name and password are right.
        mo.Response = [](const QByteArray&) { return QByteArray(16, '\1'); };
        return 0;
    });
    EXPECT_THROW(m->ConnectServer(Descriptor(), QStringLiteral("anna"), QStringLiteral("geheim-7Q"), Client.Get()), EAbort);
    ASSERT_EQ(Client->Shown.size(), 1);
    EXPECT_TRUE(Client->Shown[0].contains(QStringLiteral("the answer to the challenge is wrong"))) << Client->Shown[0].toStdString();
    Client->Shown.clear();
    Server.WithModel([](albumserver::AlbumServerModel& mo) {
        // Puts the model's normal answer back, so that the next failure comes from the wrong
        // password alone.
        mo.Response = nullptr;
        return 0;
    });
    EXPECT_THROW(m->ConnectServer(Descriptor(), QStringLiteral("anna"), QStringLiteral("falsch-123"), Client.Get()), EAbort);
    // The fault's own text, as the server sent it.
    EXPECT_EQ(Client->Shown, QStringList{QStringLiteral("Anmeldung verweigert")});
}

// The server list on its own: counts, lookups and releases of unknown entries.
TEST(ServerListTest, CountsAndUnknownEntries)
{
    TServerList list;
    // The list needs only the identity and the reference count of a server, so the interface
    // methods return empty values.
    struct TStub : TComObject<IOrvelaServer> {
        QString GetServerVersion() override { return {}; }
        int GetPoolSize(int) override { return 0; }
        ComPtr<IOrvelaAlbums> GetAlbums() override { return {}; }
        ComPtr<IOrvelaUsers> GetUsers() override { return {}; }
        ComPtr<IOrvelaUserGroups> GetUserGroups() override { return {}; }
        ComPtr<IOrvelaUser> GetCurrentUser() override { return {}; }
        void ChangePassword(const QString&, const QString&) override {}
    };
    ComPtr<TStub> a(new TStub), b(new TStub);
    // Made-up addresses with no object behind them: the list may store and compare connection
    // pointers but must not dereference them.
    auto* ca = reinterpret_cast<TOrvelaServerSrv*>(0x10);
    auto* cb = reinterpret_cast<TOrvelaServerSrv*>(0x20);
    list.Add(a.Get(), ca);
    list.Add(b.Get(), cb);
    // One reference is held by the variable a and one by the list.
    EXPECT_EQ(a->RefCount(), 2u);
    EXPECT_EQ(list.IndexOfServer(b.Get()), 1);
    EXPECT_EQ(list.IndexOfConnection(ca), 0);
    EXPECT_EQ(list.GetConnection(b.Get()), cb);
    // Releasing null or an unknown connection leaves the list as it was.
    list.ReleaseServer(nullptr);
    list.ReleaseConnection(reinterpret_cast<TOrvelaServerSrv*>(0x30));
    EXPECT_EQ(list.Count(), 2);
    // An entry can be released from either side, by its connection here and by its server below.
    // Both halves of the pair go, and the list's reference to the server is dropped, so the count
    // falls from 2 to 1.
    list.ReleaseConnection(ca);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(a->RefCount(), 1u);
    // A server that is not listed gives index -1 and a null connection.
    EXPECT_EQ(list.IndexOfServer(a.Get()), -1);
    EXPECT_EQ(list.GetConnection(a.Get()), nullptr);
    list.ReleaseServer(b.Get());
    EXPECT_EQ(list.Count(), 0);
}

// The logon key as the installation writes it: fotarium-register puts it where the
// module reads it; a key that is no permutation is refused and nothing written.
TEST_F(ModuleTest, TheRegistrationToolWritesTheLogonKeyTheModuleReads)
{
    {
        // Any key already stored must go first; otherwise Load() and the connect below could
        // succeed with the old values and prove nothing about the tool. The block ends the
        // registry object before the tool is started.
        TRegistry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(reg.DeleteKey(QLatin1String(SLogonKeyPath)));
    }
    const TLogonKey key = TestLogonKey();
    const auto run = [](const QStringList& Args) {
        QProcess tool;
        tool.start(QStringLiteral(FOTARIUM_REGISTER), Args);
        // -1 stands for a tool that did not start or did not finish within 20 seconds, which keeps
        // it apart from the exit codes 0 and 1 tested below.
        return tool.waitForFinished(20000) ? tool.exitCode() : -1;
    };
    QByteArray notPermutation = key.Permutation;
    // Copying one entry over another leaves a value twice and another one missing: a table
    // beginning 3, 7 would begin 7, 7. The length stays right, so only a check of the contents can
    // refuse it.
    notPermutation[0] = notPermutation[1];
    EXPECT_EQ(run({QStringLiteral("--album-server-key"), QString::fromLatin1(notPermutation.toHex()),
                   QString::fromLatin1(key.Mask.toHex())}),
              1);
    // Nothing can be loaded, which shows that the refused call stored no part of the key.
    EXPECT_THROW(TLogonKey::Load(), Exception);
    ASSERT_EQ(run({QStringLiteral("--album-server-key"), QString::fromLatin1(key.Permutation.toHex()),
                   QString::fromLatin1(key.Mask.toHex())}),
              0);
    const ComPtr<IOrvelaDbModule> m = Module();
    // The module's own logon has to succeed with what the tool wrote, so the place and the format
    // of the stored values are tested together.
    const ComPtr<IOrvelaServer> s =
        m->ConnectServer(Descriptor(), QStringLiteral("anna"), QStringLiteral("geheim-7Q"), Client.Get());
    ASSERT_TRUE(s);
    m->DisconnectServer(s.Get(), Client.Get());
    EXPECT_TRUE(Client->Shown.isEmpty());
}
