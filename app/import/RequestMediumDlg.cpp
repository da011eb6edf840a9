/*
 * Collects the places where a missing medium may be found and lets the user try them until one
 * holds the medium's marker. The logic object keeps the entries, the selected index and the
 * current folder; the dialog copies that state into its combo box after each change and asks again
 * whether OK may be pressed. The first show fills the list, a pick or a folder search changes the
 * current folder, and OK copies it to the chosen location that ExecuteRequestMediumDlg hands back.
 * The search entry has to stay last in the list, since picks are told apart by that position.
 */
#include "app/import/RequestMediumDlg.h"

#include "app/core/OrvelaClient.h"
#include "app/import/ExportPics.h"
#include "common/base/XFileHelpers.h"
#include "controls/dialogs/DialogHelpers.h"
#include "model/DialogService.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

const char* const SRequestMediumCaption = "Insert Offline Medium";
const char* const SCouldNotFindMedium = "Could not find offline medium ''%s''.";
const char* const SEnterCorrectPath = "Please enter the correct path.";
const char* const SInsertIntoWriter = "Please, insert CD/DVD into your CD writer.";
const char* const SInsertIntoDrive = "Please, insert CD/DVD into your CD/ROM drive.";
const char* const SSearchLocation = "Search...";
const char* const SSearchLocationOfMedium = "Search location of medium";

namespace {

// Stored folders may come with backslashes; locations always end in a delimiter.
QString AsLocation(QString Path)
{
    Path.replace(u'\\', u'/');
    // An empty path stays empty, as a delimiter added to it would name the root folder.
    // "D:\Photos" becomes "D:/Photos/".
    if (!Path.isEmpty() && !Path.endsWith(u'/'))
        Path += u'/';
    return Path;
}

} // namespace

// Identifier and type are read once here, and the remembered list is copied, so the caller's list
// need not outlive the call. Without a medium the identifier stays empty.
TRequestMediumLogic::TRequestMediumLogic(IOrvelaMedium* M, bool Writer, const QStringList* R)
    : Drives(&GetCDROMDrives), Medium(M), WriterWanted(Writer)
{
    if (Medium) {
        Guid = Medium->GetIdentifier().ToString();
        MediumType = Medium->GetMediumType();
    }
    if (R)
        Remembered = *R;
}

QString TRequestMediumLogic::Caption() const
{
    const QString name = Medium ? AttributeText(Medium->GetAttribute(QStringLiteral("Name"))) : QString();
    return QString::fromLatin1(SCouldNotFindMedium).replace(QLatin1String("%s"), name);
}

QString TRequestMediumLogic::Instruction() const
{
    // Every type other than a folder gets a disc text; the writer flag then only chooses between
    // the two drives.
    if (MediumType == mtFolder)
        return QString::fromLatin1(SEnterCorrectPath);
    return QString::fromLatin1(WriterWanted ? SInsertIntoWriter : SInsertIntoDrive);
}

// Rebuilds the list from scratch: places derived from the stored folder first, then the remembered
// ones, then the search entry. A folder found by an earlier search is dropped.
void TRequestMediumLogic::Open()
{
    Entries.clear();
    const QString stored = Medium ? QString(Medium->GetDirectory()).replace(u'\\', u'/') : QString();
    if (MediumType == mtRemovable) {
        // Calling an unset std::function would throw, so an unset one counts as no drives.
        for (const QString& root : Drives ? Drives() : QStringList()) {
            QString text = AsLocation(root);
            QString rest = stored;
            // The root already ends in a delimiter, so leading ones are cut from the stored
            // folder. Root "/media/cd0" and stored "\Photos" give "/media/cd0/Photos".
            while (rest.startsWith(u'/'))
                rest.remove(0, 1);
            Entries.push_back({text + rest, rmtOpening});
        }
    } else if (MediumType == mtFolder) {
        Entries.push_back({stored, rmtOpening});
    }
    for (const QString& path : Remembered)
        Entries.push_back({path, rmtOpening});
    Entries.push_back({QString::fromLatin1(SSearchLocation), rmtSearchEntry});
    // Index 0 exists even without any location, because the search entry was added just before.
    ItemIndex = 0;
    Current = AsLocation(stored);
}

// An index outside the list changes nothing. A plain entry becomes the current folder; the last
// entry opens the folder dialog and puts the result in front of itself.
void TRequestMediumLogic::Choose(int Index)
{
    if (Index < 0 || Index >= int(Entries.size()))
        return;
    const int search = int(Entries.size()) - 1;
    if (Index == search) {
        QString folder = Current;
        if (GetDialogService().DirectoryDialog(QString::fromLatin1(SSearchLocationOfMedium), folder, 0, QString(),
                                               nullptr)) {
            Current = AsLocation(folder);
            // One search result is kept at a time. With A, B and Search, finding X gives A, B, X,
            // Search; a second search that finds Y replaces X and leaves four entries.
            if (search > 0 && Entries[size_t(search - 1)].Tag == rmtSearch)
                Entries.erase(Entries.begin() + (search - 1));
            Entries.insert(Entries.end() - 1, TEntry{Current, rmtSearch});
        }
        // Selects the entry before the search entry, which is the new folder after a successful
        // search: 4 entries give index 2. If the search entry stands alone, the result is -1 and
        // the combo box shows no selection.
        ItemIndex = int(Entries.size()) - 2;
        return;
    }
    ItemIndex = Index;
    Current = AsLocation(Entries[size_t(Index)].Text);
}

// The answer is worked out anew at each call and not stored, so it follows changes on the disk as
// well as changes of the current folder.
bool TRequestMediumLogic::OkEnabled() const
{
    GetDialogService().BeginBusy();
    const bool ok = FolderHoldsMedium(Current, Guid);
    GetDialogService().EndBusy();
    return ok;
}

// ---------------------------------------------------------------------------------------

TRequestMediumDlg::TRequestMediumDlg(QWidget* Owner, IOrvelaMedium* Medium, bool WriterWanted,
                                     const QStringList* Remembered)
    : QDialog(Owner), Logic(Medium, WriterWanted, Remembered)
{
    setObjectName(QStringLiteral("RequestMediumDlg"));
    setWindowTitle(QString::fromLatin1(SRequestMediumCaption));
    auto* main = new QVBoxLayout(this);
    lblCaption = new QLabel(this);
    lblCaption->setWordWrap(true);
    QFont bold = lblCaption->font();
    bold.setBold(true);
    lblCaption->setFont(bold);
    main->addWidget(lblCaption);
    lblInstruction = new QLabel(this);
    lblInstruction->setWordWrap(true);
    main->addWidget(lblInstruction);
    auto* row = new QHBoxLayout;
    lblDestination = new QLabel(QStringLiteral("Location:"), this);
    cbDestination = new QComboBox(this);
    cbDestination->setEditable(false);
    cbDestination->setMinimumWidth(300);
    lblDestination->setBuddy(cbDestination);
    row->addWidget(lblDestination);
    row->addWidget(cbDestination, 1);
    main->addLayout(row);
    main->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btnOk = new QPushButton(QStringLiteral("OK"), this);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnHelp = new QPushButton(QStringLiteral("Help"), this);
    btnOk->setDefault(true);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnHelp);
    main->addLayout(buttons);
    resize(440, 170);

    // Both texts depend only on the medium and the writer flag, so they are set once and not
    // refreshed with the list.
    lblCaption->setText(Logic.Caption());
    lblInstruction->setText(Logic.Instruction());

    // The activated signal comes from user picks only, also when the same entry is picked again.
    // That lets the user start a second search.
    connect(cbDestination, &QComboBox::activated, this, [this](int Index) { cbDestinationCloseUp(Index); });
    connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The dialog has no help topic of its own.
    btnHelp->setEnabled(false);
}

TRequestMediumDlg::~TRequestMediumDlg() = default;

void TRequestMediumDlg::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    // A dialog can be shown more than once; filling the list again would lose a folder the user
    // had searched for.
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

void TRequestMediumDlg::FormShow()
{
    // Set here too, so that a direct call before the dialog appears is not repeated by showEvent.
    shown_ = true;
    Logic.Open();
    ShowEntries();
    UpdateOkButton();
}

void TRequestMediumDlg::ShowEntries()
{
    // Clearing, filling and selecting would send index signals for states the user did not choose.
    const QSignalBlocker block(cbDestination);
    cbDestination->clear();
    for (const TRequestMediumLogic::TEntry& e : Logic.Entries)
        cbDestination->addItem(e.Text, e.Tag);
    cbDestination->setCurrentIndex(Logic.ItemIndex);
}

void TRequestMediumDlg::cbDestinationCloseUp(int Index)
{
    Logic.Choose(Index);
    // A search can add or replace entries and move the index, so the box is refilled from the
    // logic instead of being patched.
    ShowEntries();
    UpdateOkButton();
}

void TRequestMediumDlg::UpdateOkButton()
{
    btnOk->setEnabled(Logic.OkEnabled());
}

void TRequestMediumDlg::btnOkClick()
{
    // Tested once more, because the medium may have gone since the button was enabled.
    if (!Logic.OkEnabled())
        return;
    // The location must be stored before the dialog closes, as ExecuteRequestMediumDlg reads it
    // once exec returns.
    Logic.Accept();
    accept();
}

bool ExecuteRequestMediumDlg(IOrvelaMedium* Medium, bool WriterWanted, QString& Location,
                             const QStringList* Remembered)
{
    Location.clear();
    TRequestMediumDlg dialog(ApplicationMainForm(), Medium, WriterWanted, Remembered);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    Location = dialog.Logic.Chosen;
    return !Location.isEmpty();
}
