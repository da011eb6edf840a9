// The server administration dialogs once more, against an album server reached the way the
// program reaches one: the server album module loaded from its library, connected and
// logged on to the loopback album server.

#include "app/dialogs/ManageServerDlg.h"
#include "app/dialogs/ServerEditors.h"
#include "app/dialogs/TrusteeDlgs.h"
#include "app/dialogs/TrusteeRights.h"
#include "app/dialogs/tests/ScriptedDialogs.h"
#include "app/dialogs/tests/ServerFixture.h"
#include "model/tests/support/FakeHost.h"
#include "modules/dbserver/tests/fixture/AlbumServerFixture.h"
#include "platform/com/ModuleLoader.h"
#include "platform/testing/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Runs the administration dialogs against a live loopback server instead of a fake in memory.
// SetUp registers a logon key, fills the server's model, writes a descriptor file and connects as
// administrator through the loaded module. The tests hand the resulting connection to a dialog and
// compare what it shows, or what it has written, with the model read back through WithModel.
// Callbacks that play the user are queued with dialogs.Expect before the call that opens the
// dialog. TearDown disconnects first and then checks that no message was shown and no lock is
// left.
class ServerModuleDialogsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The logon key as an installation writes it (the fixture does not check the digest).
        QByteArray permutation;
        // Fills the array with 127 down to 0, so each value below 128 occurs exactly once; as hex
        // it becomes an argument of 256 characters.
        for (int i = 0; i < 128; ++i)
            permutation.append(char(127 - i));
        QProcess tool;
        tool.start(QStringLiteral(FOTARIUM_REGISTER),
                   {QStringLiteral("--album-server-key"), QString::fromLatin1(permutation.toHex()),
                    QStringLiteral("0f1e2d3c4b5a69788796a5b4c3d2e1f0")});
        // The wait also returns false when the tool could not be started, so the exit code is read
        // only from a run that has ended.
        ASSERT_TRUE(tool.waitForFinished(20000));
        ASSERT_EQ(tool.exitCode(), 0);
        Server.WithModel([this](albumserver::AlbumServerModel& m) {
            Admin = m.AddUser(QStringLiteral("admin"), QStringLiteral("adm-pw-1"), QStringLiteral("Anna Admin"));
            Bert = m.AddUser(QStringLiteral("bert"), QStringLiteral("x"), QStringLiteral("Bert Berg"));
            Carla = m.AddUser(QStringLiteral("Carla"), QStringLiteral("x"), QStringLiteral("Carla Conrad"));
            Editors = m.AddGroup(QStringLiteral("Redaktion"));
            // Bert is the sole member, which leaves Carla free to be added by the group editor
            // test.
            m.Groups[Editors].memberIds = {Bert};
            Holiday = m.AddAlbum(QStringLiteral("Urlaub"));
            // The key is the account, the album and a further number. The administrator's entry
            // has 0 in both later places, while Bert's names the album; the rights test looks for
            // Carla's entry under the same 0x650.
            m.Rights[{Admin, 0, 0}] = int32_t(rmAdministrator);
            m.Rights[{Bert, Holiday, 0x650}] = int32_t(rmAlbumAccess);
            m.Challenge = QByteArray::fromHex("00112233445566778899aabbccddeeff");
            return 0;
        });
        ASSERT_TRUE(Server.Start());
        const QString descriptor = dir.filePath(QStringLiteral("server.ovs"));
        QFile f(descriptor);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("<Orvela DBType=\"SERVER\"><WSDL URL=\"%1\"/></Orvela>").arg(Server.WsdlUrl()).toUtf8());
        // QFile buffers what is written, so the file has to be closed before ConnectServer is
        // given its path.
        f.close();
        Module = GetModuleEntry<IOrvelaDbModule>(library, "GetDbModule");
        Connection = Module->ConnectServer(descriptor, QStringLiteral("admin"), QStringLiteral("adm-pw-1"), Client.Get());
        ASSERT_TRUE(Connection);
        scoped = std::make_unique<TScopedDialogService>(&Service);
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown even after a fatal failure in SetUp, so either pointer may
        // still be null here.
        if (Module && Connection)
            Module->DisconnectServer(Connection.Get(), Client.Get());
        // The reference is dropped before the lock check, so a lock counts as left over if it
        // outlasts both the dialogs and the connection.
        Connection.Reset();
        EXPECT_TRUE(Client->Shown.isEmpty()) << Client->Shown.join(u'\n').toStdString();
        EXPECT_TRUE(Server.WithModel([](albumserver::AlbumServerModel& m) { return m.Locks.empty(); }));
    }

    testsupport::ScopedRegistryDir registry;
    QTemporaryDir dir;
    albumserver::AlbumServerFixture Server;
    // Declared before Module and Connection and therefore destroyed after them: the code behind
    // these interfaces lives in the library.
    TModuleLibrary library{QStringLiteral(APP_DIALOGS_TESTS_DBSERVER)};
    ComPtr<TFakeClient> Client{new TFakeClient};
    ComPtr<IOrvelaDbModule> Module;
    ComPtr<IOrvelaServer> Connection;
    TScriptedDialogService Service;
    TScriptedDialogs dialogs;
    int64_t Admin = 0, Bert = 0, Carla = 0, Editors = 0, Holiday = 0;

private:
    // As the last member it is destroyed first, while the Service it points to still exists.
    std::unique_ptr<TScopedDialogService> scoped;
};

} // namespace

TEST_F(ServerModuleDialogsTest, ManagementListsTheServersAccounts)
{
    // The dialog is local to the test, so it is gone before TearDown disconnects the server it was
    // given.
    TManageServerDlg d(nullptr, Connection.Get());
    d.Prepare();
    EXPECT_EQ(d.BarCaptions(), (QStringList{"Groups", "User", "Photoalbums"}));
    EXPECT_EQ(d.lvGroups->topLevelItemCount(), 1);
    EXPECT_EQ(d.lvUsers->topLevelItemCount(), 3);
    EXPECT_EQ(d.lvAlbums->topLevelItemCount(), 1);
    EXPECT_EQ(d.lblServer->text(), QStringLiteral("Server version: 7.3.1.0"));
}

TEST_F(ServerModuleDialogsTest, GroupEditorChangesTheMembersOnTheServer)
{
    // The filter is set on a clone, not on the object the connection hands out; First then yields
    // the group with that identifier.
    ComPtr<IOrvelaUserGroups> groups = Connection->GetUserGroups()->Clone(WordFalse);
    groups->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(Editors));
    const ComPtr<IOrvelaUserGroup> group = groups->First();
    ASSERT_TRUE(group);
    const int carla = int(Carla);
    dialogs.Expect<TEditUserGroupDlg>([&](TEditUserGroupDlg& d) {
        EXPECT_EQ(RowTexts(d.Members.List), QStringList{"bert"});
        // The selection dialog opens while the editor is still running, so its callback is queued
        // from inside the editor's and before the click on Add.
        dialogs.Expect<TSelectTrusteeDlg>([carla](TSelectTrusteeDlg& s) {
            // A user's key is the negated id: for an id of 3 the key would be -3.
            s.SelectKey(-carla);
            return int(QDialog::Accepted);
        });
        d.Members.Add->click();
        return int(QDialog::Accepted);
    });
    ASSERT_TRUE(ExecuteEditUserGroup(nullptr, Connection.Get(), group.Get()));
    const std::vector<int64_t> members =
        Server.WithModel([&](albumserver::AlbumServerModel& m) { return m.Groups[Editors].memberIds; });
    // Vectors compare in order, so Carla has to be appended behind Bert.
    EXPECT_EQ(members, (std::vector<int64_t>{Bert, Carla}));
}

TEST_F(ServerModuleDialogsTest, RightsDialogWritesTheAlbumsList)
{
    const ComPtr<IOrvelaAlbum> album = Connection->GetAlbums()->First();
    ASSERT_TRUE(album);
    // The rights dialog takes a database and not a server, so the stub album passes the connection
    // on through GetServer.
    const ComPtr<TServerAlbum> db(new TServerAlbum(Connection.Get()));
    const int carla = int(Carla);
    dialogs.Expect<TEditTrusteesDlg>([&](TEditTrusteesDlg& d) {
        EXPECT_EQ(RowTexts(d.Authorizations.List), QStringList{"bert"});
        dialogs.Expect<TSelectTrusteeDlg>([carla](TSelectTrusteeDlg& s) {
            s.SelectKey(-carla);
            return int(QDialog::Accepted);
        });
        d.AddTrustee(false);
        return int(QDialog::Accepted);
    });
    ASSERT_TRUE(ExecuteEditTrustees(nullptr, db.Get(), album->GetTrustees().Get(), nullptr));
    const bool assigned = Server.WithModel([&](albumserver::AlbumServerModel& m) {
        return m.Rights.count({Carla, Holiday, int16_t(0x650)}) == 1;
    });
    EXPECT_TRUE(assigned);
    // The entry was looked up in the server's model; this count of Bert and Carla comes through
    // the client's objects, so both sides must agree.
    EXPECT_EQ(album->GetTrustees()->GetCount(), 2);
}
