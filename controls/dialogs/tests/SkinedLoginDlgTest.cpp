/*
 * Checks the login dialog by filling it in from inside its own modal loop. ExecuteLoginDialog
 * blocks until the dialog closes, so each modal test first sets up a driver whose step does the
 * typing and clicking, and looks at the caller's two texts afterwards. They change on OK and keep
 * their values on Cancel or close. A further test checks that the password edit is emptied, along
 * with its undo history.
 */
#include "controls/dialogs/SkinedLoginDlg.h"
#include "controls/dialogs/tests/ModalDriver.h"
#include "controls/skin/OrvelaSkins.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

// Replaces the text by key events, as a user would. Selecting first lets one Delete remove the old
// content, however long it is.
void Type(QLineEdit* edit, const QString& text)
{
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

} // namespace

TEST(SkinedLoginDlgTest, OkCopiesBothTextsBack)
{
    TspSkinData skin;
    TspCompressedStoredSkin stored;
    TspSkinData::MakeCompressedStoredSkin(BuiltInSkinDescription(1), stored);
    skin.LoadCompressedStoredSkin(stored);
    QString user = "anna", password = "old";
    TModalDriver driver([](QWidget* w) {
        auto* form = qobject_cast<TSkinedLoginDialog*>(w);
        // ASSERT_TRUE leaves only this step. The dialog would then stay open until the driver
        // hides it some seconds later.
        ASSERT_TRUE(form);
        EXPECT_EQ(form->windowTitle(), "Album server");
        EXPECT_EQ(form->lblPrompt->text(), "Log on to holiday.ova");
        EXPECT_EQ(form->txtUser->text(), "anna");
        EXPECT_EQ(form->txtPassword->text(), "old");
        EXPECT_EQ(form->txtPassword->echoMode(), QLineEdit::Password);
        EXPECT_EQ(form->lblUser->text(), "User name:");
        EXPECT_EQ(form->lblPassword->text(), "Password:");
        // The dialog draws with its own copy of the caller's skin.
        EXPECT_EQ(form->spSkinData->SkinName(), "Ocean");
        // The same pointer, so the button draws from the dialog's copy and not from the caller's
        // object.
        EXPECT_EQ(form->btnOk->SkinData(), form->spSkinData);
        Type(form->txtUser, "bert");
        Type(form->txtPassword, "s3cret!");
        QTest::mouseClick(form->btnHelp, Qt::LeftButton); // no action
        EXPECT_TRUE(form->isVisible());
        QTest::mouseClick(form->btnOk, Qt::LeftButton);
    });
    EXPECT_TRUE(ExecuteLoginDialog(nullptr, &skin, "Album server", "Log on to holiday.ova", user, password));
    EXPECT_TRUE(driver.Ran());
    EXPECT_EQ(user, "bert");
    EXPECT_EQ(password, "s3cret!");
}

TEST(SkinedLoginDlgTest, CancelAndCloseKeepTheCallersValues)
{
    // Two ways out without OK: the Cancel button, then closing the window.
    for (bool close : {false, true}) {
        QString user = "anna", password = "old";
        TModalDriver driver([close](QWidget* w) {
            auto* form = qobject_cast<TSkinedLoginDialog*>(w);
            ASSERT_TRUE(form);
            Type(form->txtUser, "bert");
            Type(form->txtPassword, "typed");
            if (close)
                form->close();
            else
                QTest::mouseClick(form->btnCancel, Qt::LeftButton);
        });
        EXPECT_FALSE(ExecuteLoginDialog(nullptr, nullptr, "Album server", QString(), user, password));
        EXPECT_EQ(user, "anna");
        EXPECT_EQ(password, "old");
    }
}

TEST(SkinedLoginDlgTest, ClosedDialogKeepsNoPassword)
{
    TSkinedLoginDialog form;
    form.show();
    QTest::keyClicks(form.txtPassword, "s3cret");
    // Typed text can be brought back by undo. Checking this first gives the later check for no
    // undo its meaning.
    ASSERT_TRUE(form.txtPassword->isUndoAvailable());
    form.ClearPassword();
    EXPECT_TRUE(form.txtPassword->text().isEmpty());
    EXPECT_FALSE(form.txtPassword->isUndoAvailable());
    QTest::keyClick(form.txtPassword, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(form.txtPassword->text().isEmpty());

    // ExecuteLoginDialog empties the edit before the dialog goes.
    QString last = "unset";
    QString user, password;
    TModalDriver driver([&](QWidget* w) {
        auto* dlg = qobject_cast<TSkinedLoginDialog*>(w);
        ASSERT_TRUE(dlg);
        QObject::connect(dlg->txtPassword, &QLineEdit::textChanged, [&](const QString& text) { last = text; });
        QTest::keyClicks(dlg->txtPassword, "s3cret");
        EXPECT_EQ(last, "s3cret");
        QTest::mouseClick(dlg->btnOk, Qt::LeftButton);
    });
    EXPECT_TRUE(ExecuteLoginDialog(nullptr, nullptr, "Album server", QString(), user, password));
    EXPECT_EQ(password, "s3cret");
    // The caller has the password, yet the last change of the edit was to an empty text: it is
    // copied out first and cleared afterwards.
    EXPECT_TRUE(last.isEmpty()) << last.toStdString();
}
