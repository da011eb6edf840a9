/*
 * Asks for a user name and password in one blocking call. ExecuteLoginDialog builds the form on
 * the stack, copies the caller's skin into the form's own skin data, fills the edits and runs the
 * modal loop. Only an accepted dialog writes back to the caller's strings, and that has to happen
 * before the password edit is emptied. The constructor creates the widgets first, then the
 * layouts, and binds the skin last.
 */
#include "controls/dialogs/SkinedLoginDlg.h"

#include "controls/dialogs/OwnSkin.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

QLineEdit* SkinnedEdit(QWidget* parent, const char* name)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    // A plain QLineEdit takes no skin data object as the button and label below do, so it is tied
    // to the skin by element name.
    SetSkinDataName(edit, QStringLiteral("edit"));
    return edit;
}

TXspSkinButton* Button(QWidget* parent, const char* name, const char* caption, TspSkinData* skin)
{
    auto* b = new TXspSkinButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setText(QLatin1String(caption));
    b->setFixedSize(75, 25);
    b->SetSkinData(skin);
    return b;
}

TXspSkinStdLabel* Label(QWidget* parent, const char* name, const QString& text, TspSkinData* skin)
{
    auto* l = new TXspSkinStdLabel(parent);
    l->setObjectName(QLatin1String(name));
    // Plain text keeps a caller's prompt from being read as rich text; the format still holds when
    // the text is replaced later.
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    l->SetSkinData(skin);
    return l;
}

} // namespace

// ownSkin_ takes over the object that spSkinData points to. This relies on spSkinData being
// declared first in the class, because members are initialised in declaration order.
TSkinedLoginDialog::TSkinedLoginDialog(QWidget* Owner)
    : QDialog(Owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      spSkinData(new TspSkinData), ownSkin_(spSkinData)
{
    setObjectName(QStringLiteral("SkinedLoginDlg"));
    lblPrompt = Label(this, "lblPrompt", QString(), spSkinData);
    lblPrompt->setWordWrap(true);
    lblUser = Label(this, "lblUser", QStringLiteral("User name:"), spSkinData);
    lblPassword = Label(this, "lblPassword", QStringLiteral("Password:"), spSkinData);
    txtUser = SkinnedEdit(this, "txtUser");
    txtPassword = SkinnedEdit(this, "txtPassword");
    txtPassword->setEchoMode(QLineEdit::Password);
    lblUser->setBuddy(txtUser);
    lblPassword->setBuddy(txtPassword);
    btnOk = Button(this, "btnOk", "OK", spSkinData);
    btnCancel = Button(this, "btnCancel", "Cancel", spSkinData);
    btnHelp = Button(this, "btnHelp", "Help", spSkinData);
    btnOk->setDefault(true);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* fields = new QGridLayout;
    fields->setHorizontalSpacing(8);
    fields->setVerticalSpacing(6);
    fields->addWidget(lblUser, 0, 0);
    fields->addWidget(txtUser, 0, 1);
    fields->addWidget(lblPassword, 1, 0);
    fields->addWidget(txtPassword, 1, 1);
    fields->setColumnStretch(1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnHelp);
    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(12, 12, 12, 10);
    main->setSpacing(10);
    main->addWidget(lblPrompt);
    main->addLayout(fields);
    main->addSpacing(4);
    main->addLayout(buttons);
    setFixedWidth(330);
    spSkinData->Bind(this);
}

TSkinedLoginDialog::~TSkinedLoginDialog()
{
    ClearPassword();
    // Members are destroyed before the QWidget base deletes the child controls, so this body is
    // the last place where both the controls and the skin data exist.
    ReleaseOwnSkin(this);
}

void TSkinedLoginDialog::ClearPassword()
{
    // setText, unlike typing, starts the edit's undo history anew.
    txtPassword->setText(QString());
}

bool ExecuteLoginDialog(QWidget* Owner, TspSkinData* SkinData, const QString& Caption, const QString& Prompt,
                        QString& UserName, QString& Password)
{
    TSkinedLoginDialog form(Owner);
    if (SkinData) {
        TspCompressedStoredSkin stored;
        // The skin is passed on as a stored copy, so the dialog works on its own object. With a
        // null SkinData the form keeps the skin data it was constructed with.
        SkinData->StoreToCompressedStoredSkin(stored);
        form.spSkinData->LoadCompressedStoredSkin(stored);
    }
    form.setWindowTitle(Caption);
    form.lblPrompt->setText(Prompt);
    form.lblPrompt->setVisible(!Prompt.isEmpty());
    form.txtUser->setText(UserName);
    form.txtPassword->setText(Password);
    // Sized only after the prompt is set or hidden: the width is fixed, and a hidden prompt takes
    // no room in the layout.
    form.adjustSize();
    const bool ok = form.exec() == QDialog::Accepted;
    if (ok) {
        UserName = form.txtUser->text();
        Password = form.txtPassword->text();
    }
    form.ClearPassword();
    return ok;
}
