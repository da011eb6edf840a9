#pragma once
// A small album server for the administration dialogs' tests: an administrator, four
// users, three groups (one inside another) and two albums with right lists, all in the
// fake server in memory. The logged-on user is the administrator unless a test says so.

#include "app/dialogs/TrusteeRights.h"
#include "model/DialogService.h"
#include "model/tests/support/AlbumStubs.h"
#include "model/tests/support/FakeServer.h"

#include <gtest/gtest.h>

#include <QTreeWidget>
#include <memory>

// A server album as the rights dialogs see it: only its server matters.
class TServerAlbum : public TStubOrvelaDatabase {
public:
    explicit TServerAlbum(IOrvelaServer* Server) : server_(Server) {}
    ComPtr<IOrvelaServer> GetServer() override { return server_; }

private:
    ComPtr<IOrvelaServer> server_;
};

// Selects the row of a list with the text, as a click on it does.
inline void SelectRow(QTreeWidget* List, const QString& Text)
{
    for (int i = 0; i < List->topLevelItemCount(); ++i)
        if (List->topLevelItem(i)->text(0) == Text) {
            List->setCurrentItem(List->topLevelItem(i));
            return;
        }
    ADD_FAILURE() << "no row " << qPrintable(Text);
}

inline QStringList RowTexts(QTreeWidget* List)
{
    QStringList rows;
    for (int i = 0; i < List->topLevelItemCount(); ++i)
        rows << List->topLevelItem(i)->text(0);
    return rows;
}

struct TServerFixture {
    TServerFixture()
    {
        Admin = Server->NewUser(QStringLiteral("admin"), int(rmAdministrator), QStringLiteral("Anna Admin"));
        Bert = Server->NewUser(QStringLiteral("bert"), 0, QStringLiteral("Bert Berg"));
        Carla = Server->NewUser(QStringLiteral("Carla"), 0, QStringLiteral("Carla Conrad"));
        Dora = Server->NewUser(QStringLiteral("dora"), int(rmManageAlbums), QStringLiteral("Dora Dorn"));
        Emil = Server->NewUser(QStringLiteral("emil"), 0, QStringLiteral("Emil Ernst"));
        Editors = Server->NewGroup(QStringLiteral("Redaktion"));
        Archive = Server->NewGroup(QStringLiteral("archiv"));
        Photographers = Server->NewGroup(QStringLiteral("Fotografen"));
        Server->Join(Editors, {false, Bert});
        Server->Join(Editors, {false, Carla});
        Server->Join(Editors, {false, Dora});
        Server->Join(Photographers, {true, Editors});
        Holiday = Server->NewAlbum(QStringLiteral("Urlaub"), QStringLiteral("Sommer an der See"));
        Old = Server->NewAlbum(QStringLiteral("Archiv 2020"));
        Server->Assign(Server->Albums[Holiday].List, {false, Bert}, int(rmAlbumAccess));
        Server->Assign(Server->Albums[Holiday].List, {true, Editors}, int(rmAlbumAccess | rmAlbumMaps));
        Server->Assign(Server->Albums[Old].List, {false, Carla}, int(rmAlbumAccess));
        Server->SetCurrentUser(Admin);
        scoped = std::make_unique<TScopedDialogService>(&Service);
    }

    // The calls that changed the server (reads and locks left out).
    QStringList Writes() const
    {
        QStringList writes;
        for (const QString& line : Server->Log)
            if (!line.startsWith(QLatin1String("? ")) && !line.startsWith(QLatin1String("Lock ")) &&
                !line.startsWith(QLatin1String("Unlock ")) && !line.startsWith(QLatin1String("Release ")))
                writes << line;
        return writes;
    }
    QString Key(bool Group, int Id) const { return Server->Describe({Group, Id}); }

    ComPtr<TFakeServer> Server{new TFakeServer};
    TScriptedDialogService Service;
    int Admin, Bert, Carla, Dora, Emil;
    int Editors, Archive, Photographers;
    int Holiday, Old;

private:
    std::unique_ptr<TScopedDialogService> scoped;
};
