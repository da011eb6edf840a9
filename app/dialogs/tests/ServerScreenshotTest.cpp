// Screenshots of the administration dialogs for people to look at: both pages of "Manage
// rights", the user editor and the server management as an administrator. Runs only when
// FOTARIUM_DIALOG_SHOTS names a folder; the PNGs go there.

#include "app/dialogs/ManageServerDlg.h"
#include "app/dialogs/tests/ScriptedDialogs.h"
#include "app/dialogs/tests/ServerFixture.h"
#include "controls/skin/SkinLoader.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>

namespace {

// Opens the administration dialogs on the in-memory server and saves them as PNG files; the tests
// judge no contents beyond finding the rows they select. SetUp takes the target folder from the
// environment, skips the test without one, and otherwise sets a font and loads the built-in skin.
// Dialogs run by an Execute function are photographed inside their queued callback, which then
// rejects them, while the management and password dialogs are created directly and passed to Save.
class ServerScreenshotTest : public ::testing::Test, public TServerFixture {
protected:
    void SetUp() override
    {
        // The skip leaves SetUp at once and the test body is not run, but TearDown still is; it
        // merely sets the skin to null, which does no harm when none was set.
        dir = qEnvironmentVariable("FOTARIUM_DIALOG_SHOTS");
        if (dir.isEmpty())
            GTEST_SKIP() << "FOTARIUM_DIALOG_SHOTS not set";
        QFont font(QStringLiteral("DejaVu Sans"));
        // A size in pixels, unlike one in points, does not change with the screen's resolution, so
        // pictures from different machines stay comparable.
        font.setPixelSize(12);
        QApplication::setFont(font);
        TSkinImageLists lists{};
        LoadSkin(SkinKindBuiltIn, -1, QString(), lists, &skin);
        SetServerDialogSkin(&skin);
    }
    // The dialogs were given the address of the fixture's own skin, so it is withdrawn before the
    // fixture is destroyed.
    void TearDown() override { SetServerDialogSkin(nullptr); }
    void Save(QWidget* Window, const QString& Name)
    {
        Window->show();
        // Lets the pending layout and paint events run before the window is grabbed.
        QApplication::processEvents();
        const QString file = QDir(dir).filePath(Name);
        // A fatal assertion leaves just this function; the calling test goes on to its next
        // picture.
        ASSERT_TRUE(Window->grab().save(file));
        std::printf("%s\n", qPrintable(file));
    }

    QString dir;
    TspSkinData skin;
    TScriptedDialogs dialogs;
};

TEST_F(ServerScreenshotTest, ManageRightsBothPages)
{
    // Two separate lists fill the two pages: Bert stands only in the first, Carla only in the
    // second and the group in both, with different rights.
    const int folder = Server->NewList(QStringLiteral("folder"));
    const int pictures = Server->NewList(QStringLiteral("pictures"));
    Server->Assign(folder, {false, Bert}, int(rmCategoryCreate));
    Server->Assign(folder, {true, Editors}, int(rmCategoryRead | rmCategoryDelete));
    Server->Assign(pictures, {true, Editors}, int(rmPictureCreate));
    Server->Assign(pictures, {false, Carla}, int(rmPictureRead));
    ComPtr<TServerAlbum> album(new TServerAlbum(Server.Get()));
    dialogs.Expect<TEditTrusteesDlg>([&](TEditTrusteesDlg& d) {
        SelectRow(d.Authorizations.List, QStringLiteral("bert"));
        Save(&d, QStringLiteral("manage-rights-authorizations.png"));
        d.pcPages->setCurrentIndex(1);
        SelectRow(d.PictureRightsPage.List, QStringLiteral("Redaktion"));
        Save(&d, QStringLiteral("manage-rights-pictures.png"));
        return int(QDialog::Rejected);
    });
    ExecuteEditTrustees(nullptr, album.Get(), Server->RightList(folder).Get(), Server->RightList(pictures).Get());
}

TEST_F(ServerScreenshotTest, UserEditor)
{
    dialogs.Expect<TEditUserDlg>([&](TEditUserDlg& d) {
        d.txtLoginName->setText(QStringLiteral("frank"));
        d.txtFullName->setText(QStringLiteral("Frank Fuchs"));
        d.txtDescription->setText(QStringLiteral("Fotograf der Redaktion"));
        d.txtPassword->setText(QStringLiteral("secret"));
        d.txtPassword2->setText(QStringLiteral("secret"));
        Save(&d, QStringLiteral("user-editor-general.png"));
        return int(QDialog::Rejected);
    });
    // These receive the editor's results; the dialog is rejected, so the test does not read them.
    QString login, fullName, description, password;
    QList<ComPtr<IOrvelaUserGroup>> groups;
    int rights = 0;
    QList<TAlbumEntry> albums;
    ExecuteNewUser(nullptr, Server.Get(), login, fullName, description, password, groups, rights, albums);
    dialogs.Expect<TEditUserDlg>([&](TEditUserDlg& d) {
        d.ShowPage(1);
        Save(&d, QStringLiteral("user-editor-membership.png"));
        d.ShowPage(3);
        SelectRow(d.Albums.List, QStringLiteral("Urlaub"));
        Save(&d, QStringLiteral("user-editor-albums.png"));
        return int(QDialog::Rejected);
    });
    ExecuteEditUser(nullptr, Server.Get(), Server->User(Bert).Get());
}

TEST_F(ServerScreenshotTest, ServerManagementAsAdministrator)
{
    // Written into the fake server before the dialog is built, so that the descriptions are there
    // when Prepare runs.
    Server->Users[Bert].Description = QStringLiteral("Redaktion Nord");
    Server->Groups[Editors].Description = QStringLiteral("Alle, die Bilder auswählen");
    TManageServerDlg d(nullptr, Server.Get());
    d.Prepare();
    SelectRow(d.lvGroups, QStringLiteral("Redaktion"));
    Save(&d, QStringLiteral("server-management-groups.png"));
    d.ShowPage(TManageServerLogic::pgUsers);
    SelectRow(d.lvUsers, QStringLiteral("bert"));
    Save(&d, QStringLiteral("server-management-users.png"));
    d.ShowPage(TManageServerLogic::pgAlbums);
    Save(&d, QStringLiteral("server-management-albums.png"));
    TPasswordDlg reset;
    reset.HideOldPassword();
    Save(&reset, QStringLiteral("reset-password.png"));
}

} // namespace
