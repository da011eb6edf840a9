/*
 * Edits two user settings, the sort order of pictures and the list of thumbnail details, each
 * through a logic class without controls and a dialog over it. Both Execute functions follow one
 * path: Show reads the settings into the logic, ShowValues fills the controls, and after OK
 * TakeValues reads the controls back and Apply writes the settings. The logic works on its own
 * copy, so cancelling changes no setting. Rows of the controls match the logic's entries by index,
 * so both must keep the same order.
 */
#include "app/dialogs/DlgSortImages.h"

#include "app/core/OrvelaGlobals.h"
#include "app/core/UserSettings.h"
#include "app/dialogs/ServerForms.h"
#include "controls/dialogs/DialogHelpers.h"
#include "model/OrvelaHelpers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Scope guard for the update bracket: EndUpdate runs on every way out of the scope, also when an
// exception leaves it. Settings must outlive the guard.
struct TUpdate {
    explicit TUpdate(TUserSettings* S) : Settings(S) { Settings->BeginUpdate(); }
    ~TUpdate() { Settings->EndUpdate(); }
    TUserSettings* Settings;
};

// Help only calls ShowHelpContext and leaves the dialog open. The box is created without a parent;
// the layout the caller adds it to gives it one.
QDialogButtonBox* OkCancelHelp(QDialog* Dlg, int HelpContext)
{
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help);
    box->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    box->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancel"));
    box->button(QDialogButtonBox::Help)->setText(QStringLiteral("Help"));
    QObject::connect(box, &QDialogButtonBox::accepted, Dlg, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, Dlg, &QDialog::reject);
    QObject::connect(box, &QDialogButtonBox::helpRequested, Dlg, [HelpContext] { ShowHelpContext(HelpContext); });
    return box;
}

} // namespace

// Built on the first call and shared afterwards, so the display texts stay as they were then. The
// index in this list is what TRow::Entry and the combo boxes use, not the field number.
const std::vector<TSortImagesLogic::TEntry>& TSortImagesLogic::Entries()
{
    static const std::vector<TEntry> entries = {
        {QStringLiteral("[No selection]"), 0}, {PictureFieldDisplayText(1), 1}, {PictureFieldDisplayText(2), 2}};
    return entries;
}

void TSortImagesLogic::Show(TUserSettings* Settings)
{
    IOrvelaSortOptions* sort = Settings->GetSort();
    for (int k = 0; k < 3; ++k) {
        // Rows beyond the stored sort fields stay on entry 0, "[No selection]".
        Rows[k] = {0, false};
        if (sort->GetCount() <= k)
            continue;
        const int field = PictureFieldFromName(sort->GetField(k));
        // A stored field that is not among the entries leaves -1, which shows an empty combo box
        // and is skipped by Apply. The search starts at 1 because entry 0 stands for no field.
        Rows[k].Entry = -1;
        for (size_t e = 1; e < Entries().size(); ++e)
            if (field != 0 && Entries()[e].Field == field)
                Rows[k].Entry = int(e);
        Rows[k].Descending = sort->GetDescending(k) != 0;
    }
    CaseSensitive = (sort->GetOptions() & soCaseSensitive) != 0;
}

void TSortImagesLogic::Apply(TUserSettings* Settings) const
{
    TUpdate update(Settings);
    IOrvelaSortOptions* sort = Settings->GetSort();
    sort->Clear();
    // Rows without a field are left out and the others close up: with the first and third row set,
    // two fields are stored, and the next Show puts them in rows one and two.
    for (const TRow& row : Rows)
        if (row.Entry > 0 && row.Entry < int(Entries().size()))
            sort->Add(QString::fromLatin1(PictureFieldNames[Entries()[size_t(row.Entry)].Field]), row.Descending);
    if (CaseSensitive)
        sort->SetOptions(sort->GetOptions() | soCaseSensitive);
}

// Stored details come first, checked and in their stored order; the standard fields not yet listed
// follow unchecked. If only the date is stored, the list is date (checked), title, description.
// Duplicates are recognised by display text, not by field number.
void TSelectPropsLogic::Show(TUserSettings* Settings)
{
    Entries.clear();
    IOrvelaStringList* details = Settings->GetThumbDetails();
    for (int i = 0; i < details->GetCount(); ++i) {
        const int field = PictureFieldFromName(details->GetItem(i));
        Entries.push_back({PictureFieldDisplayText(field), field, true});
    }
    for (int field : {pfTitle, pfDate, pfDescription}) {
        const QString text = PictureFieldDisplayText(field);
        if (std::none_of(Entries.begin(), Entries.end(), [&](const TEntry& e) { return e.Text == text; }))
            Entries.push_back({text, field, false});
    }
    Selected = Entries.empty() ? -1 : 0;
}

// The selection moves with the entry, so repeated calls carry the same one further up: from index
// 2 it goes to 1, then 0, where further calls do nothing. Without a selection (-1) nothing happens
// either.
void TSelectPropsLogic::Up()
{
    if (Selected > 0 && Selected < int(Entries.size())) {
        std::swap(Entries[size_t(Selected)], Entries[size_t(Selected - 1)]);
        --Selected;
    }
}

void TSelectPropsLogic::Down()
{
    // Needs an entry below the selected one, so the last entry stays where it is.
    if (Selected >= 0 && Selected + 1 < int(Entries.size())) {
        std::swap(Entries[size_t(Selected)], Entries[size_t(Selected + 1)]);
        ++Selected;
    }
}

void TSelectPropsLogic::Apply(TUserSettings* Settings) const
{
    TUpdate update(Settings);
    IOrvelaStringList* details = Settings->GetThumbDetails();
    details->Clear();
    // The order of the entries becomes the stored order. Entries without a valid field number are
    // dropped even when checked, since the number indexes PictureFieldNames.
    for (const TEntry& e : Entries)
        if (e.Checked && e.Field > 0)
            details->Add(QString::fromLatin1(PictureFieldNames[e.Field]));
}

// ---------------------------------------------------------------------------------------

TSortImagesDlg::TSortImagesDlg(QWidget* Owner) : QDialog(Owner)
{
    setWindowTitle(QStringLiteral("Sort Pictures"));
    auto* top = new QVBoxLayout(this);
    auto* group = new QGroupBox(QStringLiteral("Sort"));
    auto* grid = new QGridLayout(group);
    const char* labels[3] = {"1st field:", "2nd field:", "3rd field:"};
    for (int k = 0; k < 3; ++k) {
        cbAttr[k] = new QComboBox;
        // Added in the order of Entries(), so that a combo box index can be used directly as
        // TRow::Entry.
        for (const auto& e : TSortImagesLogic::Entries())
            cbAttr[k]->addItem(e.Text, e.Field);
        chkAttrDesc[k] = new QCheckBox(QStringLiteral("Reverse sequence"));
        grid->addWidget(new QLabel(QString::fromLatin1(labels[k])), k, 0);
        grid->addWidget(cbAttr[k], k, 1);
        grid->addWidget(chkAttrDesc[k], k, 2);
    }
    top->addWidget(group);
    auto* options = new QGroupBox(QStringLiteral("Options:"));
    auto* ol = new QVBoxLayout(options);
    chkOptGrossKlein = new QCheckBox(QStringLiteral("Match upper/lower case"));
    ol->addWidget(chkOptGrossKlein);
    top->addWidget(options);
    top->addWidget(OkCancelHelp(this, 11));
}

void TSortImagesDlg::ShowValues()
{
    for (int k = 0; k < 3; ++k) {
        // An index of -1 clears the combo box, and TakeValues reads the same -1 back.
        cbAttr[k]->setCurrentIndex(Logic.Rows[k].Entry);
        chkAttrDesc[k]->setChecked(Logic.Rows[k].Descending);
    }
    chkOptGrossKlein->setChecked(Logic.CaseSensitive);
}

void TSortImagesDlg::TakeValues()
{
    for (int k = 0; k < 3; ++k)
        Logic.Rows[k] = {cbAttr[k]->currentIndex(), chkAttrDesc[k]->isChecked()};
    Logic.CaseSensitive = chkOptGrossKlein->isChecked();
}

TSelectPropsDlg::TSelectPropsDlg(QWidget* Owner) : QDialog(Owner)
{
    setWindowTitle(QStringLiteral("Select Properties"));
    auto* top = new QVBoxLayout(this);
    top->addWidget(new QLabel(QStringLiteral("Properties:")));
    auto* row = new QHBoxLayout;
    lstAttributes = new QListWidget;
    row->addWidget(lstAttributes);
    auto* side = new QVBoxLayout;
    btnUp = new QPushButton(QStringLiteral("Up"));
    btnDown = new QPushButton(QStringLiteral("Down"));
    side->addWidget(btnUp);
    side->addWidget(btnDown);
    side->addStretch();
    row->addLayout(side);
    top->addLayout(row);
    top->addWidget(OkCancelHelp(this, 12));
    connect(btnUp, &QPushButton::clicked, this, [this] {
        // Check marks and the current row live only in the list until TakeValues copies them.
        // Without this call, the refill by ShowValues would lose every check mark changed since
        // the last one.
        TakeValues();
        Logic.Up();
        ShowValues();
    });
    connect(btnDown, &QPushButton::clicked, this, [this] {
        TakeValues();
        Logic.Down();
        ShowValues();
    });
}

void TSelectPropsDlg::ShowValues()
{
    // Rebuilds the list from the logic. The current row is set last, because clearing the list
    // drops it.
    lstAttributes->clear();
    for (const auto& e : Logic.Entries) {
        auto* item = new QListWidgetItem(e.Text, lstAttributes);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(e.Checked ? Qt::Checked : Qt::Unchecked);
    }
    lstAttributes->setCurrentRow(Logic.Selected);
}

void TSelectPropsDlg::TakeValues()
{
    // Row i of the list belongs to entry i; the double bound keeps the loop inside both. Only
    // check marks and selection are read back, as the order is changed in the logic itself.
    for (int i = 0; i < lstAttributes->count() && i < int(Logic.Entries.size()); ++i)
        Logic.Entries[size_t(i)].Checked = lstAttributes->item(i)->checkState() == Qt::Checked;
    Logic.Selected = lstAttributes->currentRow();
}

bool ExecuteSortImagesDlg(QWidget* Owner)
{
    TSortImagesDlg dlg(Owner);
    dlg.Logic.Show(GetUserSettings());
    dlg.ShowValues();
    if (RunModal(dlg) != QDialog::Accepted)
        return false;
    dlg.TakeValues();
    dlg.Logic.Apply(GetUserSettings());
    return true;
}

bool ExecuteSelectPropsDlg(QWidget* Owner)
{
    TSelectPropsDlg dlg(Owner);
    dlg.Logic.Show(GetUserSettings());
    dlg.ShowValues();
    // Up and Down have worked only on the dialog's own entries, so leaving here discards any
    // reordering too.
    if (RunModal(dlg) != QDialog::Accepted)
        return false;
    dlg.TakeValues();
    dlg.Logic.Apply(GetUserSettings());
    return true;
}
