#pragma once
// A server album of the fixture opened through the module, with its undo manager, and the
// request log read back as operation names and bodies.

#include "model/tests/support/FakeHost.h"
#include "modules/dbserver/DbModuleSrv.h"
#include "modules/dbserver/ServerDatabase.h"
#include "modules/dbserver/tests/ConnectionTestSupport.h"

// A host that counts its busy cursor.
class TBusyClient : public TFakeClient {
public:
    QStringList Busy;
    void BeginBusy() override { Busy << QStringLiteral("begin"); }
    void EndBusy() override { Busy << QStringLiteral("end"); }
};

struct ServerAlbumTest : ConnectionTest {
    ComPtr<TBusyClient> Host{new TBusyClient};
    int64_t Album = 0;
    ComPtr<IOrvelaDbModule> Module{new orvelasrv::TDbModule};
    ComPtr<IOrvelaServer> Connection;
    ComPtr<TFakeUndo> Undo{new TFakeUndo};
    ComPtr<IOrvelaDatabase> Db;

    // Fill the album's objects here; the album is made before and opened after.
    virtual void Populate(albumserver::AlbumServerModel&) {}

    void SetUp() override
    {
        ConnectionTest::SetUp();
        Client = ComPtr<TFakeClient>(Host.Get());
        Server.WithModel([this](albumserver::AlbumServerModel& m) {
            Album = m.AddAlbum(QStringLiteral("Sommer"));
            Populate(m);
            return 0;
        });
        Open(false);
    }
    // Closing an album ends its connection's entry, so every album gets a connection.
    void Open(bool ReadOnly, const QString& Extra = {})
    {
        if (Db)
            Db->Close();
        Connection = Module->ConnectServer(Descriptor(Extra), QStringLiteral("anna"), QStringLiteral("geheim-7Q"), Client.Get());
        QString error;
        Db = Module->OpenServerAlbum(Connection.Get(), int(Album), ToWordBool(ReadOnly), Undo.Get(), Client.Get(), error);
        ASSERT_TRUE(Db) << error.toStdString();
    }
    void TearDown() override
    {
        if (Db)
            Db->Close();
        Db.Reset();
        Connection.Reset();
    }
    QStringList Operations()
    {
        QStringList ops;
        for (const auto& c : Server.Calls())
            ops << c.Operation;
        return ops;
    }
    // The bodies of the calls of one operation, in order.
    QList<QByteArray> Bodies(const QString& Operation)
    {
        QList<QByteArray> out;
        for (const auto& c : Server.Calls())
            if (c.Operation == Operation)
                out << c.Body;
        return out;
    }
    // What a failing call showed (it ends in a silent abort).
    template <class F>
    QString Refusal(F&& Body)
    {
        Client->Shown.clear();
        try {
            Body();
        } catch (const EAbort&) {
            return Client->Shown.value(0, QStringLiteral("(nothing shown)"));
        }
        return QStringLiteral("(no failure)");
    }
};
