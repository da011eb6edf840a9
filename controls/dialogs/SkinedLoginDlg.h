#pragma once
// The log-in dialog: a prompt, a user name and a password. It draws with its own copy of
// the caller's skin. The password is typed into a password edit and leaves the dialog
// only through ExecuteLoginDialog's result; the edit is emptied when the dialog closes.

#include "controls/dialogs/OwnSkin.h"
#include "controls/skin/NewSkinedControls.h"

#include <QDialog>
#include <QLineEdit>

class TSkinedLoginDialog : public QDialog {
    Q_OBJECT
public:
    explicit TSkinedLoginDialog(QWidget* Owner = nullptr);
    ~TSkinedLoginDialog() override;

    TXspSkinStdLabel* lblPrompt;
    TXspSkinStdLabel* lblUser;     // "User name:"
    TXspSkinStdLabel* lblPassword; // "Password:"
    QLineEdit* txtUser;            // skin element "edit"
    QLineEdit* txtPassword;        // password edit, skin element "edit"
    TXspSkinButton* btnOk;         // "OK"
    TXspSkinButton* btnCancel;     // "Cancel"
    TXspSkinButton* btnHelp;       // "Help", no action
    TspSkinData* spSkinData;       // the dialog's own skin

    // Empties the password edit, its undo history included.
    void ClearPassword();

private:
    std::unique_ptr<TspSkinData> ownSkin_;
};

// Shows the dialog modally over Owner with Caption, Prompt and the current values. OK:
// true and both texts copied back; otherwise false and the values stay as they were.
bool ExecuteLoginDialog(QWidget* Owner, TspSkinData* SkinData, const QString& Caption, const QString& Prompt,
                        QString& UserName, QString& Password);
