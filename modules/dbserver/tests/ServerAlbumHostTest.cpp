// The program's way to a server album: the modules registered by fotarium-register, the
// host's album registry loading them, the login and the album choice through the client,
// and the album opened, shared and closed.

#include "app/core/DBServer.h"
#include "modules/dbserver/tests/ConnectionTestSupport.h"

#include <QProcess>

namespace {

// Answers both questions of an opening without a user: the login with fixed credentials, counted
// in Logins, and the album choice with the id that the test puts into Album.
class TLoginClient : public TFakeClient {
public:
    int Album = 0;
    int Logins = 0;
    WordBool ShowLoginDialog(const QString&, const QString&, QString& User, QString& Password) override
    {
        ++Logins;
        User = QStringLiteral("anna");
        Password = QStringLiteral("geheim-7Q");
        return WordTrue;
    }
    int SelectServerAlbum(IOrvelaServer* Server) override { return Server ? Album : 0; }
};

} // namespace

TEST_F(ConnectionTest, HostOpensAServerAlbumFromItsDescriptor)
{
    QProcess tool;
    // Registers the local and the server module in the test's directory. This has to be done
    // before the registry is made, whose module count of 2 is checked straight away.
    tool.start(QStringLiteral(FOTARIUM_REGISTER),
               {Dir.path(), QStringLiteral(FOTARIUM_DBLOCAL_PLUGIN), QStringLiteral("--server-module"),
                QStringLiteral(FOTARIUM_DBSERVER_PLUGIN)});
    ASSERT_TRUE(tool.waitForFinished(20000));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();

    const int64_t album = Server.WithModel([](albumserver::AlbumServerModel& m) { return m.AddAlbum(QStringLiteral("Sommer")); });
    // The uuid in the model is the reference for what the opened album reports as its identifier
    // and for the name of its cache directory.
    const QString uuid = Server.WithModel([&](albumserver::AlbumServerModel& m) { return m.Albums[album].uuid; });
    ComPtr<TLoginClient> client(new TLoginClient);
    client->Album = int(album);

    TDBServer registry;
    ASSERT_EQ(registry.ModuleCount(), 2);
    EXPECT_TRUE(registry.IsAlbumFile(QStringLiteral(".ovs")));
    // The extra element makes the descriptor more than a bare address; GetFileName must give back
    // this whole text unchanged.
    const QString descriptor = Descriptor(QStringLiteral("<Client CacheSize=\"50\"/>"));
    QString error;
    ComPtr<IOrvelaDatabase> db = registry.OpenAlbum(descriptor, false, 0, nullptr, client.Get(), error);
    ASSERT_TRUE(db) << client->Shown.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(client->Logins, 1);
    EXPECT_EQ(db->GetDatabaseKind(), 3);
    EXPECT_EQ(db->GetIdentifier(), uuid);
    EXPECT_EQ(db->GetFileName(), descriptor);
    EXPECT_TRUE(db->GetDirectory(0).startsWith(Dir.filePath(QStringLiteral("cache/Brevan/Fotarium/")) + uuid));
    EXPECT_EQ(CallsOf(QStringLiteral("openAlbum")), 1);

    // The last use closes the album, which ends its connection.
    registry.CloseAlbum(db.Get());
    // The album ends when the registry's use and this pointer are both given up. Checking for a
    // logoff before this would be too early.
    db.Reset();
    EXPECT_EQ(registry.OpenedCount(), 0);
    EXPECT_EQ(CallsOf(QStringLiteral("logoff")), 1);
    EXPECT_TRUE(client->Shown.isEmpty()) << client->Shown.join(QLatin1Char('\n')).toStdString();
}
