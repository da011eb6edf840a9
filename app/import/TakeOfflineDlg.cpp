/*
 * Shows a two-page wizard that moves pictures onto an offline medium and leaves each decision to
 * its Logic member. Widget events write the user's choices into Logic, and Logic's results are
 * then copied back into labels, lists and buttons. The shared loading_ flag silences most of these
 * handlers while the dialog sets widgets itself, so that filling a page does not overwrite the
 * choices being shown. Logic needs its inputs before the dialog is first shown, because that first
 * show loads the media and counts the pictures. A finished run closes the dialog as accepted;
 * otherwise it stays open and is redrawn from Logic.
 */
#include "app/import/TakeOfflineDlg.h"

#include "app/core/OrvelaGlobals.h"
#include "app/import/ExportPicsDlg.h"
#include "common/base/CacheObjects.h"
#include "controls/burn/SkinedBurnDlg.h"
#include "controls/burn/SkinedBurnProgressFrm.h"
#include "controls/dialogs/DialogHelpers.h"
#include "controls/dialogs/WaitForm.h"
#include "controls/filedialogs/SkinedDirectoryDlg.h"
#include "controls/shell/ShellControls.h"
#include "model/DialogService.h"
#include "model/widgets/StructureDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QVBoxLayout>

// Takes ownership of the burner and only builds and wires the widgets. The album and the selection
// are not in Logic yet at this point, so anything that depends on them waits for FormShow.
TTakeOfflineDlg::TTakeOfflineDlg(QWidget* Parent, std::unique_ptr<TKorBurner> Burner)
    : QDialog(Parent), burner_(std::move(Burner))
{
    setObjectName(QStringLiteral("TakeOfflineDlg"));
    setWindowTitle(QString::fromLatin1(STakeOfflineCaption));
    // The prepared burner may be null. In that case there are no burner targets and Logic.Burner
    // is null too. Logic gets a bare pointer, so burner_ has to stay the owner for as long as a
    // run can happen.
    burner_ = PrepareDialogBurner(std::move(burner_));
    if (burner_)
        targets_ = std::make_unique<TBurnerTargets>(burner_.get());
    Logic.Burner = burner_.get();

    auto* main = new QVBoxLayout(this);
    auto* header = new QHBoxLayout;
    lblPageDescription = new QLabel(this);
    QFont bold = lblPageDescription->font();
    bold.setBold(true);
    lblPageDescription->setFont(bold);
    imgIcon = new QLabel(this);
    imgIcon->setFixedSize(32, 32);
    header->addWidget(lblPageDescription, 1);
    header->addWidget(imgIcon);
    main->addLayout(header);

    pages = new QStackedWidget(this);
    main->addWidget(pages, 1);

    // Page 0: pictures.
    auto* pictures = new QWidget(pages);
    auto* pl = new QVBoxLayout(pictures);
    auto* selection = new QGroupBox(QStringLiteral("Selection"), pictures);
    auto* sl = new QVBoxLayout(selection);
    rbSelectMarked = new QRadioButton(QStringLiteral("Selected pictures"), selection);
    rbSelectAll = new QRadioButton(QStringLiteral("All album pictures"), selection);
    auto* manualRow = new QHBoxLayout;
    rbSelectManual = new QRadioButton(QStringLiteral("Only pictures from selected categories"), selection);
    btnSelectManual = new QPushButton(QStringLiteral("Select..."), selection);
    manualRow->addWidget(rbSelectManual, 1);
    manualRow->addWidget(btnSelectManual);
    chkSelectRelativeOnly = new QCheckBox(QStringLiteral("Take only files from album folder offline"), selection);
    sl->addWidget(rbSelectMarked);
    sl->addWidget(rbSelectAll);
    sl->addLayout(manualRow);
    sl->addSpacing(6);
    sl->addWidget(chkSelectRelativeOnly);
    pl->addWidget(selection);
    auto* storage = new QGroupBox(QStringLiteral("Storage space"), pictures);
    auto* stl = new QGridLayout(storage);
    lblMemoryHint = new QLabel(QStringLiteral("If the required storage space is bigger than the space available on the "
                                              "offline medium, you will be asked to insert or create further offline "
                                              "media."),
                               storage);
    lblMemoryHint->setWordWrap(true);
    lblMemoryCount = new QLabel(QStringLiteral("Pictures to take offline:"), storage);
    txtMemoryCount = new QLabel(storage);
    lblMemorySize = new QLabel(QStringLiteral("Required storage space:"), storage);
    txtMemorySize = new QLabel(storage);
    stl->addWidget(lblMemoryHint, 0, 0, 1, 2);
    stl->addWidget(lblMemoryCount, 1, 0);
    stl->addWidget(txtMemoryCount, 1, 1);
    stl->addWidget(lblMemorySize, 2, 0);
    stl->addWidget(txtMemorySize, 2, 1);
    stl->setColumnStretch(1, 1);
    pl->addWidget(storage);
    pl->addStretch();
    pages->addWidget(pictures);

    // Page 1: medium.
    auto* medium = new QWidget(pages);
    auto* ml = new QVBoxLayout(medium);
    rbMediumSelect = new QRadioButton(QStringLiteral("Take offline to available media"), medium);
    lstMediumSelect = new QListWidget(medium);
    lstMediumSelect->setMaximumHeight(90);
    rbMediumCreate = new QRadioButton(QStringLiteral("Create new offline medium:"), medium);
    auto* treeRow = new QHBoxLayout;
    trvMediumCreate = new TSkinShellTreeView(medium);
    btnMediumCreateFolder = new QPushButton(QStringLiteral("New"), medium);
    btnMediumCreateFolder->setToolTip(QStringLiteral("Create new folder"));
    auto* treeButtons = new QVBoxLayout;
    treeButtons->addWidget(btnMediumCreateFolder);
    treeButtons->addStretch();
    treeRow->addWidget(trvMediumCreate, 1);
    treeRow->addLayout(treeButtons);
    auto* nameRow = new QHBoxLayout;
    lblMediumCreateName = new QLabel(QStringLiteral("Name:"), medium);
    txtMediumCreateName = new QLineEdit(Logic.Name, medium);
    lblMediumCreateName->setBuddy(txtMediumCreateName);
    nameRow->addWidget(lblMediumCreateName);
    nameRow->addWidget(txtMediumCreateName, 1);
    ml->addWidget(rbMediumSelect);
    ml->addWidget(lstMediumSelect);
    ml->addWidget(rbMediumCreate);
    ml->addLayout(treeRow, 1);
    ml->addLayout(nameRow);
    pages->addWidget(medium);

    auto* buttons = new QHBoxLayout;
    btnHelp = new QPushButton(QStringLiteral("Help"), this);
    buttons->addWidget(btnHelp);
    buttons->addStretch();
    btnBack = new QPushButton(QStringLiteral("< Back"), this);
    btnNext = new QPushButton(QStringLiteral("Next >"), this);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnNext->setDefault(true);
    buttons->addWidget(btnBack);
    buttons->addWidget(btnNext);
    buttons->addWidget(btnCancel);
    main->addLayout(buttons);
    resize(520, 460);

    // Switching radio buttons emits toggled twice, once for the button going off and once for the
    // one going on. Reacting only to the latter gives one count per change.
    for (QRadioButton* rb : {rbSelectMarked, rbSelectAll, rbSelectManual})
        connect(rb, &QRadioButton::toggled, this, [this](bool On) {
            if (On && !loading_)
                rbSelectClick();
        });
    connect(chkSelectRelativeOnly, &QCheckBox::toggled, this, [this] {
        if (!loading_)
            rbSelectClick();
    });
    connect(btnSelectManual, &QPushButton::clicked, this, [this] { btnSelectManualClick(); });
    connect(lstMediumSelect, &QListWidget::currentRowChanged, this, [this] {
        if (!loading_)
            lstMediumSelectListBoxClick();
    });
    // The two medium buttons exclude each other as siblings, so this one handler covers both: off
    // means that a new medium is to be created.
    connect(rbMediumSelect, &QRadioButton::toggled, this, [this](bool On) {
        if (!loading_) {
            Logic.UseExisting = On;
            if (On)
                UpdateButtons();
            else
                trvMediumCreateChange(); // the entry the tree shows selected counts
        }
    });
    trvMediumCreate->OnChange = [this](QObject*, QTreeWidgetItem*) {
        if (!loading_)
            trvMediumCreateChange();
    };
    trvMediumCreate->OnEndEdit = [this](QObject*, QTreeWidgetItem*) { trvMediumCreateEndEdit(); };
    connect(btnMediumCreateFolder, &QPushButton::clicked, this, [this] { btnMediumCreateFolderClick(); });
    connect(txtMediumCreateName, &QLineEdit::textChanged, this, [this](const QString& Text) {
        Logic.Name = Text;
        UpdateButtons();
    });
    connect(btnBack, &QPushButton::clicked, this, [this] { btnBackClick(); });
    connect(btnNext, &QPushButton::clicked, this, [this] { btnNextClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnHelp, &QPushButton::clicked, this, [] { ShowHelpContext(TakeOfflineHelpContext); });

    // Asks for the burn settings before a disc is written. Cancelling returns false and leaves the
    // burner's copy count untouched; otherwise the chosen number, starting from 1, is handed to
    // the burner.
    Logic.BurnSteps.Confirm = [this](TKorBurner* B) {
        int copies = 1;
        if (!ExecuteBurnDialog(this, nullptr, nullptr,
                               [B](QObject*, bool& Continue) { Continue = ConfirmDiscErase(B->DriveLetter()); },
                               QString::fromLatin1(STakeOfflineCaption), B, copies, 18))
            return false;
        B->SetCopies(copies);
        return true;
    };
    // The error text filled in by the progress window is the only result passed back to Logic.
    Logic.BurnSteps.Progress = [this](TKorBurner* B) {
        QString error;
        ExecuteBurnProgress(this, nullptr, Logic.WriteCaption, B, error);
        return error;
    };
}

// The tree is a child widget, deleted by the QWidget base only after this class's own members are
// gone. Its callbacks and its pointer to targets_ are therefore cleared first, or it could reach
// into destroyed members.
TTakeOfflineDlg::~TTakeOfflineDlg()
{
    trvMediumCreate->OnChange = nullptr;
    trvMediumCreate->OnEndEdit = nullptr;
    trvMediumCreate->SetBurner(nullptr);
    if (burner_) {
        // An exception leaving a destructor would end the program, so a failing Destroy() is
        // swallowed here.
        try {
            burner_->Destroy();
        } catch (const Exception&) {
            // A busy burner is cancelled by its destructor.
        }
    }
}

// Qt can send show events more than once, for instance after hiding and showing again; shown_
// limits the set-up to the first one.
void TTakeOfflineDlg::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    if (!shown_)
        FormShow();
}

// Brings the widgets in line with Logic's defaults, lets Logic load its data, then displays the
// result. If Open() throws, the wait cursor is taken back before the exception travels on.
void TTakeOfflineDlg::FormShow()
{
    shown_ = true;
    BeginWaitCursor();
    imgIcon->setPixmap(QApplication::windowIcon().pixmap(32, 32));
    {
        const QSignalBlocker block(rbSelectAll);
        // Without this flag, checking "Selected pictures" would run rbSelectClick while the check
        // box below is still unset. A Logic.RelativeOnly of true would then be overwritten with
        // false before it is shown.
        loading_ = true;
        rbSelectMarked->setChecked(Logic.PictureChoice == epcMarked);
        rbSelectAll->setChecked(Logic.PictureChoice == epcAll);
        rbSelectManual->setChecked(Logic.PictureChoice == epcCategories);
        chkSelectRelativeOnly->setChecked(Logic.RelativeOnly);
        trvMediumCreate->SetBurner(targets_.get());
        trvMediumCreate->Refill(false);
        loading_ = false;
    }
    try {
        Logic.Open();
    } catch (...) {
        EndWaitCursor();
        throw;
    }
    ShowMedia();
    ShowPage(0);
    ShowCount();
    EndWaitCursor();
}

void TTakeOfflineDlg::ShowMedia()
{
    // Clearing the list can change the current row. Unguarded, the row handler would store -1 in
    // Logic.MediumItem before it is read below.
    loading_ = true;
    lstMediumSelect->clear();
    for (const TTakeOfflineLogic::TMediaEntry& e : Logic.Media) {
        auto* item = new QListWidgetItem(e.Text, lstMediumSelect);
        item->setData(Qt::UserRole, e.Id);
    }
    lstMediumSelect->setCurrentRow(Logic.MediumItem);
    // With no known media this choice is disabled, and the list and tree handlers test that
    // enabled state.
    rbMediumSelect->setEnabled(!Logic.Media.empty());
    rbMediumSelect->setChecked(Logic.UseExisting);
    rbMediumCreate->setChecked(!Logic.UseExisting);
    loading_ = false;
}

void TTakeOfflineDlg::ShowCount()
{
    txtMemoryCount->setText(QLocale().toString(Logic.PictureCount));
    // Whole megabytes are shown, rounded down: 1,572,864 bytes become 1536 KB and then 1 MB.
    txtMemorySize->setText(MegabytesText(Logic.RequiredBytes));
}

// Logic changes page first and the stack follows Logic.Page rather than Index, so the visible page
// and the button states come from the same value.
void TTakeOfflineDlg::ShowPage(int Index)
{
    Logic.ShowPage(Index);
    pages->setCurrentIndex(Logic.Page);
    UpdateButtons();
}

void TTakeOfflineDlg::UpdateButtons()
{
    const TTakeOfflineLogic::TButtons b = Logic.UpdateButtons();
    lblPageDescription->setText(b.Description);
    btnMediumCreateFolder->setEnabled(b.CreateFolder);
    btnBack->setEnabled(b.Back);
    btnNext->setText(b.NextCaption);
    btnNext->setEnabled(b.Next);
}

// Reads the whole selection group again, whichever control changed, and recounts. "All album
// pictures" is the fallback when neither other button is checked.
void TTakeOfflineDlg::rbSelectClick()
{
    Logic.PictureChoice = rbSelectMarked->isChecked() ? epcMarked : rbSelectManual->isChecked() ? epcCategories : epcAll;
    Logic.RelativeOnly = chkSelectRelativeOnly->isChecked();
    Logic.CountPictures();
    ShowCount();
    UpdateButtons();
}

// Cancelling the category dialog keeps the earlier categories. A confirmed choice replaces them
// and also switches to the category option.
void TTakeOfflineDlg::btnSelectManualClick()
{
    TCategorySelection selection;
    if (!SelectCategories(nullptr, QStringLiteral("Select category"), TakeOfflineHelpContext, nullptr, 1,
                          Logic.Database.Get(), uint8_t(ccFolders | ccThemes | ccRoutes | ccProjects), 0,
                          uint16_t(1u << 2), selection, true))
        return;
    Logic.SelectedCategories.clear();
    // Entries of the selection can be null and are skipped.
    for (const auto& record : selection)
        if (record)
            Logic.SelectedCategories.push_back({record->Kind, record->ObjectId});
    // Checking a button that is already checked emits no signal, so the recount is called directly
    // in that case. Otherwise the toggled handler does it, and the pictures are counted once
    // either way.
    if (rbSelectManual->isChecked())
        rbSelectClick();
    else
        rbSelectManual->setChecked(true);
}

void TTakeOfflineDlg::lstMediumSelectListBoxClick()
{
    Logic.MediumItem = lstMediumSelect->currentRow();
    // Checking the button sets Logic.UseExisting through its toggled handler. If it was already
    // checked nothing fires, hence the separate button update below.
    if (Logic.MediumItem >= 0 && rbMediumSelect->isEnabled())
        rbMediumSelect->setChecked(true);
    UpdateButtons();
}

// Translates the tree's selected entry into a target. A virtual entry with index 1 becomes a drive
// target with device 1 and no path; a file system folder becomes its path with device -1. Anything
// else, or no selection, gives no target.
void TTakeOfflineDlg::trvMediumCreateChange()
{
    TShellFolder* folder = trvMediumCreate->GetSelectedFolder();
    if (!folder)
        Logic.SelectTarget(otkNone, QString(), -1);
    else if (folder->IsVirtual())
        Logic.SelectTarget(otkDrive, QString(), folder->Index());
    else if (folder->GetAttributes() & sfaFileSystem)
        Logic.SelectTarget(otkFolder, folder->GetPath(), -1);
    else
        Logic.SelectTarget(otkNone, QString(), -1);
    // Checking the create button turns the other one off, whose handler would call this method
    // again; the flag stops that.
    loading_ = true;
    // An entry that cannot be a target leaves the medium choice alone, unless there are no
    // existing media to choose from.
    if (Logic.TargetKind != otkNone || !rbMediumSelect->isEnabled())
        rbMediumCreate->setChecked(true);
    loading_ = false;
    UpdateButtons();
}

void TTakeOfflineDlg::btnMediumCreateFolderClick()
{
    // While the new folder is named, Enter and Escape belong to the editor.
    btnNext->setDefault(false);
    // An auto-default button becomes the default again once it gets the focus, so clearing the
    // default alone would not last.
    btnNext->setAutoDefault(false);
    trvMediumCreate->CreateNewFolder();
    trvMediumCreateChange();
    // A hidden tree starts no editor, so nothing will end one.
    if (!trvMediumCreate->isVisible())
        trvMediumCreateEndEdit();
}

// Gives Enter back to the next button and reads the target again, since naming the folder can
// change its path.
void TTakeOfflineDlg::trvMediumCreateEndEdit()
{
    btnNext->setDefault(true);
    trvMediumCreateChange();
}

void TTakeOfflineDlg::btnBackClick()
{
    ShowPage(0);
}

// Handles both "Next >" and "Finish". An exception is reported and treated like a run that did not
// finish, so the wizard stays open.
void TTakeOfflineDlg::btnNextClick()
{
    bool close = false;
    try {
        close = Logic.Next();
    } catch (const Exception& e) {
        GetDialogService().MessageBox(e.Message(), mdtError, mbOK, 0, 0);
    }
    if (close) {
        accept();
        return;
    }
    // Everything is redrawn because the run may have changed the media, the count and the page.
    // After an incomplete run, for example, Logic.Page is 0 and the count covers only the rest.
    ShowMedia();
    ShowCount();
    ShowPage(Logic.Page);
}

// Runs the wizard modally and returns true when it was accepted. SelectionUsed is cleared first
// and becomes true only if the wizard was accepted and Logic reports it.
bool ExecuteTakeOfflineDlg(QWidget* Owner, IOrvelaDatabase* Database, IOrvelaPictures* SelectedPictures,
                           bool& SelectionUsed)
{
    SelectionUsed = false;
    TTakeOfflineDlg dialog(Owner);
    dialog.Logic.Database = ComPtr<IOrvelaDatabase>(Database);
    dialog.Logic.SelectedPictures = ComPtr<IOrvelaPictures>(SelectedPictures);
    // Logic stores just a bare pointer to the loader, so this reference keeps the object cache
    // alive while exec() runs.
    ComPtr<IObjectLoader> loader = GetObjectLoader();
    dialog.Logic.Loader = loader.Get();
    const bool done = dialog.exec() == QDialog::Accepted;
    SelectionUsed = done && dialog.Logic.SelectionUsed;
    return done;
}
