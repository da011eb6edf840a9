/*
 * Collects a line of words and turns it into search options for the caller. The controls update
 * the logic while the user types. Search and Detail Search both go through Close, which builds the
 * options, saves the history and ends with a code that tells the two apart. Cancel bypasses Close,
 * so it does neither.
 */
#include "app/dialogs/DlgQuickSearch.h"

#include "app/dialogs/DlgSearch.h"
#include "app/dialogs/SearchDialogs.h"
#include "controls/dialogs/DialogHelpers.h"
#include "controls/skin/NewSkinedControls.h"
#include "model/OrvelaOptions.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// The old result is dropped first, so a blank text leaves none and the caller must expect a null
// result. New options are assigned only once they are complete.
void TQuickSearchLogic::BuildResult()
{
    ResultOptions.Reset();
    if (Text.trimmed().isEmpty())
        return;
    ComPtr<TOrvelaSearchOptions> options = TOrvelaSearchOptions::Create();
    options->Clear();
    // Adds the item search to the criteria that Clear leaves set.
    options->SetSearchCriteria(options->GetSearchCriteria() | scSearchItems);
    for (const char* name : {"Title", "Description", "Keywords"})
        options->GetProperties()->Add(QString::fromLatin1(name));
    for (const QString& w : SplitSearchWords(Text))
        options->GetSearchWords()->Add(w);
    options->SetFindAll(ToWordBool(AllWords));
    options->SetCaseSensitive(WordFalse);
    ResultOptions = options;
}

TQuickSearchDlg::TQuickSearchDlg(QWidget* Owner) : QDialog(Owner)
{
    setWindowTitle(QStringLiteral("Quick Search"));
    auto* top = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("Search items"));
    top->addWidget(label);
    txtWords = new TXspSkinComboBox;
    txtWords->setEditable(true);
    txtWords->setMinimumWidth(320);
    txtWords->SetMRUBox(true);
    txtWords->SetMRUKey(QString::fromLatin1(QuickSearchMRUKey));
    txtWords->Loaded();
    // Emptied after Loaded, so the dialog opens blank whatever Loaded put there. Search is
    // disabled below to match, as the change signal is not connected yet.
    txtWords->setEditText(QString());
    label->setBuddy(txtWords);
    top->addWidget(txtWords);
    chkAllWords = new QCheckBox(QStringLiteral("Search must contain all words"));
    top->addWidget(chkAllWords);
    auto* buttons = new QHBoxLayout;
    btnOk = new QPushButton(QStringLiteral("Search"));
    btnDetails = new QPushButton(QStringLiteral("Detail Search..."));
    btnCancel = new QPushButton(QStringLiteral("Cancel"));
    btnHelp = new QPushButton(QStringLiteral("Help"));
    buttons->addStretch();
    for (QPushButton* b : {btnOk, btnDetails, btnCancel, btnHelp})
        buttons->addWidget(b);
    top->addLayout(buttons);
    btnOk->setDefault(true);
    btnOk->setEnabled(false);
    connect(txtWords, &QComboBox::editTextChanged, this, [this](const QString& t) {
        Logic.Text = t;
        btnOk->setEnabled(Logic.SearchEnabled());
    });
    connect(chkAllWords, &QCheckBox::toggled, this, [this](bool v) { Logic.AllWords = v; });
    connect(btnOk, &QPushButton::clicked, this, [this] { Close(srQuickOK); });
    connect(btnDetails, &QPushButton::clicked, this, [this] { Close(srDetailSearch); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { done(2); });
    connect(btnHelp, &QPushButton::clicked, this, [] { ShowHelpContext(1137); });
}

// The controls are read once more, so the result matches what is on screen.
void TQuickSearchDlg::Close(int Result)
{
    Logic.Text = txtWords->currentText();
    Logic.AllWords = chkAllWords->isChecked();
    Logic.BuildResult();
    txtWords->SaveHistory();
    done(Result);
}
