/*
 * Edits a list of keywords in a dialog, offering known keywords that start with the typed text.
 * The logic object holds the lists, the pending text and the selection; the handlers change it
 * first and then refill the list boxes and button states from it. List box rows are used directly
 * as indexes into the logic's vectors, so the boxes must show them in the same order.
 * ExecuteEditKeywordsDlg fills the logic, calls FormShow, runs the dialog and writes the result
 * back only after OK.
 */
#include "app/dialogs/DlgEditKeywords.h"

#include "app/dialogs/SkinnedParts.h"
#include "common/base/XFileHelpers.h"
#include "model/OrvelaLists.h"

#include <QBoxLayout>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>

#include <algorithm>

namespace {

// Orders without regard to case first and falls back to an exact comparison on a tie, so strings
// that differ only in case still have a fixed order: "Rome" comes before "rome" because 'R' has
// the lower code. The sorted insert in Add relies on this.
bool KeywordLess(const QString& A, const QString& B)
{
    const int c = QString::localeAwareCompare(A.toCaseFolded(), B.toCaseFolded());
    return c != 0 ? c < 0 : A < B;
}

} // namespace

void TEditKeywordsLogic::ReadKnownKeywords(IOrvelaDatabase* Database)
{
    // With no database, or none of its pictures, the list stays empty and the known keywords are
    // cleared rather than kept from an earlier call.
    auto list = TOrvelaStringList::Create(true, false);
    if (Database) {
        if (ComPtr<IOrvelaPictures> pictures = Database->GetPictures())
            pictures->GetKnownKeywords(list.Get());
    }
    KnownKeywords.assign(list->Items().begin(), list->Items().end());
}

void TEditKeywordsLogic::SetKnownKeywords(const QStringList& Keywords)
{
    // Passing the words through a list created with the same flags as in ReadKnownKeywords gives
    // both sources the same order and the same handling of duplicates.
    auto list = TOrvelaStringList::Create(true, false);
    for (const QString& k : Keywords)
        list->Add(k);
    KnownKeywords.assign(list->Items().begin(), list->Items().end());
}

void TEditKeywordsLogic::SetNewText(const QString& Text)
{
    NewText = Text;
    Suggestions.clear();
    // The typed text becomes the start of a mask: "ro" looks for "ro*". Suggestions keep the order
    // of KnownKeywords.
    const QString mask = Text + QLatin1Char('*');
    for (const QString& k : KnownKeywords)
        if (MatchesFileMask(k, mask))
            Suggestions.push_back(k);
}

// Leaves Suggestions alone so that the rows on screen still match their indexes, for instance when
// a double click follows the first click. An index outside the list is ignored, which covers the
// -1 of an empty selection.
void TEditKeywordsLogic::ChooseSuggestion(int Index)
{
    if (Index >= 0 && Index < int(Suggestions.size()))
        NewText = Suggestions[size_t(Index)];
}

// Feeds each word through Add, using NewText as the input slot, so the list comes out trimmed,
// sorted and without case duplicates whatever the caller passes: "b", "a", "B" ends as "a", "b".
// Add selects what it handles and the pending text belongs to the user, so both are reset at the
// end.
void TEditKeywordsLogic::SetSelectedKeywords(const QStringList& Keywords)
{
    Selected.clear();
    SelectedIndex = -1;
    for (const QString& k : Keywords) {
        NewText = k;
        Add();
    }
    NewText.clear();
    SelectedIndex = -1;
}

void TEditKeywordsLogic::Add()
{
    const QString text = NewText.trimmed();
    if (text.isEmpty())
        return;
    // The whole list is searched because KeywordLess tells "Rome" from "rome", while the list may
    // hold only one of them. A word already there keeps its spelling and is merely selected.
    auto same = std::find_if(Selected.begin(), Selected.end(),
                             [&](const QString& S) { return S.compare(text, Qt::CaseInsensitive) == 0; });
    if (same != Selected.end()) {
        SelectedIndex = int(same - Selected.begin());
    } else {
        // Needs Selected to be in KeywordLess order already. The index is taken before the insert,
        // which invalidates the iterator, and is then the position of the new word.
        auto at = std::upper_bound(Selected.begin(), Selected.end(), text, KeywordLess);
        SelectedIndex = int(at - Selected.begin());
        Selected.insert(at, text);
    }
    NewText.clear();
}

void TEditKeywordsLogic::DeleteSelected()
{
    if (!DeleteEnabled())
        return;
    Selected.erase(Selected.begin() + SelectedIndex);
    // The selection stays at the same position, so the next word moves under it and repeated
    // deletes work down the list. Deleting index 2 of three leaves two words and moves the
    // selection to 1; deleting the last word left gives -1.
    if (Selected.empty())
        SelectedIndex = -1;
    else if (SelectedIndex >= int(Selected.size()))
        SelectedIndex = int(Selected.size()) - 1;
}

// ---------------------------------------------------------------------------------------

TEditKeywordsDlg::TEditKeywordsDlg(QWidget* Owner, TspSkinData* Skin)
    : QDialog(Owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("EditKeywordsDlg"));
    setWindowTitle(QStringLiteral("Edit Keywords"));
    auto label = [&](const QString& Text, QWidget* Buddy) {
        auto* l = SkinnedPart<TXspSkinStdLabel>(this, "", Skin);
        l->setText(Text);
        l->setBuddy(Buddy);
        return l;
    };
    txtNewKeyword = new QLineEdit(this);
    txtNewKeyword->setObjectName(QStringLiteral("txtNewKeyword"));
    lstNewKeywords = SkinnedPart<TXspSkinListBox>(this, "lstNewKeywords", Skin);
    btnAdd = SkinnedPart<TXspSkinButton>(this, "btnAdd", Skin);
    btnAdd->setText(QStringLiteral("→"));
    btnAdd->setToolTip(QStringLiteral("Add"));
    btnDelete = SkinnedPart<TXspSkinButton>(this, "btnDelete", Skin);
    btnDelete->setText(QStringLiteral("←"));
    btnDelete->setToolTip(QStringLiteral("Delete"));
    lstSelected = SkinnedPart<TXspSkinListBox>(this, "lstSelected", Skin);
    chkReplace = SkinnedPart<TXspSkinCheckRadioBox>(this, "chkReplace", Skin);
    chkReplace->setText(QStringLiteral("Replace current keywords"));
    btnOk = SkinnedPart<TXspSkinButton>(this, "btnOk", Skin);
    btnOk->setText(QStringLiteral("OK"));
    btnCancel = SkinnedPart<TXspSkinButton>(this, "btnCancel", Skin);
    btnCancel->setText(QStringLiteral("Cancel"));
    btnHelp = SkinnedPart<TXspSkinButton>(this, "btnHelp", Skin);
    btnHelp->setText(QStringLiteral("Help"));

    auto* left = new QVBoxLayout;
    left->addWidget(label(QStringLiteral("New keyword:"), txtNewKeyword));
    left->addWidget(txtNewKeyword);
    left->addWidget(lstNewKeywords, 1);
    auto* middle = new QVBoxLayout;
    middle->addStretch();
    middle->addWidget(btnAdd);
    middle->addWidget(btnDelete);
    middle->addStretch();
    auto* right = new QVBoxLayout;
    right->addWidget(label(QStringLiteral("Selected keywords"), lstSelected));
    right->addWidget(lstSelected, 1);
    right->addWidget(chkReplace);
    auto* lists = new QHBoxLayout;
    lists->addLayout(left, 1);
    lists->addLayout(middle);
    lists->addLayout(right, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnHelp);
    auto* main = new QVBoxLayout(this);
    main->addLayout(lists, 1);
    main->addLayout(buttons);
    resize(460, 320);

    setTabOrder(txtNewKeyword, lstNewKeywords);
    setTabOrder(lstNewKeywords, btnAdd);
    setTabOrder(btnAdd, btnDelete);
    setTabOrder(btnDelete, lstSelected);
    setTabOrder(lstSelected, chkReplace);
    setTabOrder(chkReplace, btnOk);
    setTabOrder(btnOk, btnCancel);
    setTabOrder(btnCancel, btnHelp);
    btnOk->setDefault(true);
    txtNewKeyword->installEventFilter(this);
    lstNewKeywords->installEventFilter(this);

    // textEdited fires for the user's typing but not for setText, so copying a suggestion into the
    // field does not start a new search and the suggestion list stays put.
    connect(txtNewKeyword, &QLineEdit::textEdited, this, [this](const QString& Text) {
        if (loading_)
            return;
        logic_.SetNewText(Text);
        ShowSuggestions();
        UpdateButtons();
    });
    connect(lstNewKeywords, &QListWidget::itemClicked, this, [this](QListWidgetItem* Item) {
        logic_.ChooseSuggestion(lstNewKeywords->row(Item));
        txtNewKeyword->setText(logic_.NewText);
        UpdateButtons();
    });
    connect(lstNewKeywords, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* Item) {
        logic_.ChooseSuggestion(lstNewKeywords->row(Item));
        btnAddClick();
    });
    connect(lstSelected, &QListWidget::itemClicked, this, [this](QListWidgetItem* Item) {
        logic_.SelectedIndex = lstSelected->row(Item);
        UpdateButtons();
    });
    connect(lstSelected, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* Item) {
        logic_.SelectedIndex = lstSelected->row(Item);
        btnDeleteClick();
    });
    connect(btnAdd, &QPushButton::clicked, this, &TEditKeywordsDlg::btnAddClick);
    connect(btnDelete, &QPushButton::clicked, this, &TEditKeywordsDlg::btnDeleteClick);
    connect(btnOk, &QPushButton::clicked, this, &TEditKeywordsDlg::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Call it after the logic is filled: the first suggestions are computed here from KnownKeywords,
// and the selected list is copied into its box.
void TEditKeywordsDlg::FormShow()
{
    loading_ = true;
    chkReplace->setVisible(logic_.ShowReplace);
    chkReplace->setChecked(logic_.Replace);
    loading_ = false;
    logic_.SetNewText(txtNewKeyword->text());
    ShowSuggestions();
    ShowSelected();
    UpdateButtons();
}

void TEditKeywordsDlg::ShowSuggestions()
{
    lstNewKeywords->clear();
    for (const QString& s : logic_.Suggestions)
        lstNewKeywords->addItem(s);
}

void TEditKeywordsDlg::ShowSelected()
{
    lstSelected->clear();
    for (const QString& s : logic_.Selected)
        lstSelected->addItem(s);
    // Row -1 leaves the box without a current row, matching a logic without a selection.
    lstSelected->setCurrentRow(logic_.SelectedIndex);
}

void TEditKeywordsDlg::UpdateButtons()
{
    btnAdd->setEnabled(logic_.AddEnabled());
    btnDelete->setEnabled(logic_.DeleteEnabled());
}

void TEditKeywordsDlg::btnAddClick()
{
    // The field decides what is added, overwriting whatever NewText held. A handler that picks a
    // suggestion therefore has to have it in the field before calling this; on a double click the
    // first click has done that.
    logic_.NewText = txtNewKeyword->text();
    if (!logic_.AddEnabled())
        return;
    logic_.Add();
    ShowSelected();
    loading_ = true;
    txtNewKeyword->clear();
    loading_ = false;
    txtNewKeyword->setFocus();
    UpdateButtons();
}

void TEditKeywordsDlg::btnDeleteClick()
{
    logic_.DeleteSelected();
    ShowSelected();
    UpdateButtons();
}

void TEditKeywordsDlg::btnOkClick()
{
    logic_.Replace = chkReplace->isChecked();
    accept();
}

void TEditKeywordsDlg::UpdateDefaultButton()
{
    QWidget* focus = focusWidget();
    const bool adding = focus == txtNewKeyword || focus == lstNewKeywords;
    btnAdd->setDefault(adding);
    btnOk->setDefault(!adding);
}

// Watches only the text field and the suggestion list, which is enough to notice the focus
// entering or leaving that pair and to catch their keys before the dialog does.
bool TEditKeywordsDlg::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Event->type() == QEvent::FocusIn || Event->type() == QEvent::FocusOut) {
        // The focus has moved once the event is handled.
        QMetaObject::invokeMethod(this, [this] { UpdateDefaultButton(); }, Qt::QueuedConnection);
    } else if (Event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(Event);
        if (Watched == txtNewKeyword && key->key() == Qt::Key_Down) {
            // Down moves from the field to the first suggestion. The key is consumed even when
            // there are no suggestions, so the focus then stays in the field.
            if (!logic_.Suggestions.empty()) {
                lstNewKeywords->setCurrentRow(0);
                lstNewKeywords->setFocus();
            }
            return true;
        }
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            (Watched == txtNewKeyword || Watched == lstNewKeywords)) {
            // In the list, Enter takes the current row into the field first; without a current row
            // the typed text is added as it stands.
            if (Watched == lstNewKeywords && lstNewKeywords->currentRow() >= 0) {
                logic_.ChooseSuggestion(lstNewKeywords->currentRow());
                txtNewKeyword->setText(logic_.NewText);
            }
            btnAddClick();
            // Consuming Enter keeps it from also reaching the dialog, where it would press the
            // default button.
            return true;
        }
    }
    return QDialog::eventFilter(Watched, Event);
}

bool ExecuteEditKeywordsDlg(QWidget* Owner, IOrvelaDatabase* Database, IOrvelaStringList* Keywords,
                            bool ShowReplace, bool& AddToCurrent)
{
    TEditKeywordsDlg dlg(Owner);
    QStringList given;
    for (int i = 0; Keywords && i < Keywords->GetCount(); ++i)
        given << Keywords->GetItem(i);
    // Everything is set before FormShow, which copies the state into the widgets. Replace is the
    // inverse of AddToCurrent: true coming in shows an unchecked box, and an unchecked box gives
    // true back.
    TEditKeywordsLogic& logic = dlg.Logic();
    logic.SetSelectedKeywords(given);
    logic.ShowReplace = ShowReplace;
    logic.Replace = !AddToCurrent;
    logic.ReadKnownKeywords(Database);
    dlg.FormShow();
    if (dlg.exec() != QDialog::Accepted)
        return false;
    // After a cancel neither Keywords nor AddToCurrent has been touched. A null Keywords still
    // lets the dialog run, but the edited list then goes nowhere.
    if (Keywords) {
        Keywords->BeginUpdate();
        Keywords->Clear();
        for (const QString& k : logic.Selected)
            Keywords->Add(k);
        Keywords->EndUpdate();
    }
    // The box is hidden when only one picture is edited: its preset comes back unchanged.
    AddToCurrent = !logic.Replace;
    return true;
}
