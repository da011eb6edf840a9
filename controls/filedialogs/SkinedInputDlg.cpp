/*
 * Asks the user for one line of text in a modal dialog of fixed size. ExecuteInputDialog builds
 * the dialog on the stack, copies the caller's skin into it, sets title, prompt and start value,
 * and then runs it. Changes of the text go through UpdateButtons, which decides whether OK can be
 * pressed. The caller's string is written only after OK.
 */
#include "controls/filedialogs/SkinedInputDlg.h"

#include "controls/dialogs/DialogHelpers.h"
#include "controls/filedialogs/FileDialogSupport.h"

// dskSkinData is declared before ownSkin_, so the raw pointer is set first and ownSkin_ can take
// ownership of the same object.
TSkinedInputDialog::TSkinedInputDialog(QWidget* Owner)
    : QDialog(Owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      dskSkinData(new TspSkinData), ownSkin_(dskSkinData)
{
    setObjectName(QStringLiteral("SkinedInputDialog"));
    setWindowTitle(QStringLiteral("Enter Value"));
    setFixedSize(313, 105);
    lblPrompt = new TXspSkinStdLabel(this);
    lblPrompt->setObjectName(QStringLiteral("lblPrompt"));
    lblPrompt->SetSkinData(dskSkinData);
    lblPrompt->setTextFormat(Qt::PlainText);
    lblPrompt->setText(QStringLiteral("Prompt:"));
    lblPrompt->setGeometry(16, 12, 281, 16);
    txtValue = new QLineEdit(this);
    txtValue->setObjectName(QStringLiteral("txtValue"));
    SetSkinDataName(txtValue, QStringLiteral("edit"));
    txtValue->setGeometry(16, 32, 281, 21);
    lblPrompt->setBuddy(txtValue);
    btnOk = new TXspSkinButton(this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->SetSkinData(dskSkinData);
    btnOk->setText(QStringLiteral("OK"));
    btnOk->setGeometry(142, 68, 75, 25);
    btnOk->setDefault(true);
    btnCancel = new TXspSkinButton(this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->SetSkinData(dskSkinData);
    btnCancel->setText(QStringLiteral("Cancel"));
    btnCancel->setGeometry(222, 68, 75, 25);
    // Otherwise Return would press Cancel while it has the focus, instead of the default button
    // OK.
    btnCancel->setAutoDefault(false);
    connect(btnOk, &QPushButton::clicked, this, [this] {
        if (btnOk->isEnabled())
            accept();
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(txtValue, &QLineEdit::textChanged, this, [this] { UpdateButtons(); });
    // The empty field has sent no textChanged yet, so the first state of OK is set directly.
    UpdateButtons();
    dskSkinData->Bind(this);
}

TSkinedInputDialog::~TSkinedInputDialog()
{
    // Must happen in the body: ownSkin_ is destroyed right after it, while the child controls live
    // on until the base class destructor.
    ReleaseOwnSkin(this);
}

void TSkinedInputDialog::SetSkinData(TspSkinData* Skin)
{
    CopySkinData(Skin, dskSkinData);
}

void TSkinedInputDialog::UpdateButtons()
{
    btnOk->setEnabled(!txtValue->text().isEmpty());
}

bool ExecuteInputDialog(QWidget* Owner, TspSkinData* Skin, const QString& Title, const QString& Prompt,
                        QString& Value)
{
    TSkinedInputDialog dialog(Owner);
    dialog.SetSkinData(Skin);
    dialog.setWindowTitle(Title);
    dialog.SetPrompt(Prompt);
    dialog.SetValue(Value);
    if (Owner)
        CenterOnForm(&dialog, Owner);
    // Any other way of closing leaves Value untouched.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    Value = dialog.GetValue();
    return true;
}
