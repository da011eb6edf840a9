// Opening a server album asks for the album in the album selection dialog of the
// administration dialogs, with the server management reachable from it.

#include "app/dialogs/ManageServerDlg.h"
#include "app/dialogs/tests/ScriptedDialogs.h"
#include "app/ui/SkinnedDialogService.h"
#include "model/tests/support/FakeServer.h"

#include <gtest/gtest.h>

TEST(ServerAlbumChoiceTest, TheProgramChoosesInTheSelectionDialog)
{
    TProgramDialogs program;
    ComPtr<TFakeServer> server(new TFakeServer);
    server->SetCurrentUser(server->NewUser(QStringLiteral("admin"), int(rmManageAlbums)));
    const int album = server->NewAlbum(QStringLiteral("Urlaub"));
    server->NewAlbum(QStringLiteral("Archiv"));
    TScriptedDialogs dialogs;
    dialogs.Expect<TSelectAlbumDlg>([](TSelectAlbumDlg& d) {
        EXPECT_TRUE(d.btnPreferences->isEnabled());
        d.lvAlbums->setCurrentItem(d.lvAlbums->topLevelItem(1));
        return int(QDialog::Accepted);
    });
    EXPECT_EQ(GetDialogService().SelectServerAlbum(server.Get()), album);
    dialogs.Expect<TSelectAlbumDlg>([](TSelectAlbumDlg&) { return int(QDialog::Rejected); });
    EXPECT_EQ(GetDialogService().SelectServerAlbum(server.Get()), 0);
}
