#pragma once
// The input dialog ("Enter Value"): a prompt and one line of text; OK only with text (blanks
// count as text).

#include "controls/dialogs/OwnSkin.h"
#include "controls/skin/NewSkinedControls.h"

#include <QDialog>
#include <QLineEdit>

class TSkinedInputDialog : public QDialog {
    Q_OBJECT
public:
    explicit TSkinedInputDialog(QWidget* Owner = nullptr);
    ~TSkinedInputDialog() override;

    TXspSkinStdLabel* lblPrompt;
    QLineEdit* txtValue;
    TXspSkinButton* btnOk;
    TXspSkinButton* btnCancel;
    TspSkinData* dskSkinData;

    void SetSkinData(TspSkinData* Skin);
    void SetPrompt(const QString& Text) { lblPrompt->setText(Text); }
    QString GetValue() const { return txtValue->text(); }
    void SetValue(const QString& Value) { txtValue->setText(Value); }

private:
    void UpdateButtons();
    std::unique_ptr<TspSkinData> ownSkin_;
};

// True when closed with OK; then Value is the edited text.
bool ExecuteInputDialog(QWidget* Owner, TspSkinData* Skin, const QString& Title, const QString& Prompt,
                        QString& Value);
