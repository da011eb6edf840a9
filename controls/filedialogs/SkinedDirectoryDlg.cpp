/*
 * Lets the user pick one folder, or a burner drive, from a tree with a path field beside it.
 * ExecuteDirectoryDialog fills in the settings and runs the dialog; the first show fills the tree
 * and selects the start folder while loading_ holds updates back. From then on a tree selection
 * rewrites the field, and both selecting and typing end in UpdateButtons, which decides whether OK
 * is allowed. OK first turns typed text into a tree selection, so the checks on the folder's
 * content and the result in Folder rest on the tree alone.
 */
#include "controls/filedialogs/SkinedDirectoryDlg.h"

#include "controls/burn/BurnerLib.h"
#include "controls/dialogs/DialogHelpers.h"
#include "controls/dialogs/InitialDirs.h"
#include "controls/filedialogs/FileDialogSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QStyle>
#include <QVBoxLayout>

const char* const SSelectEmptyFolder = "Select an empty folder or create a new one.";
const char* const SFolderNotEmpty = "The selected folder is not empty. Delete anyway?";

int TBurnerTargets::GetDeviceCount()
{
    return burner_->GetDeviceCount();
}

QString TBurnerTargets::GetDeviceName(int Index)
{
    TBurnerDeviceInfo info;
    burner_->GetDeviceInfo(Index, info);
    return info.Name;
}

void TBurnerTargets::SelectDevice(int Index)
{
    burner_->SelectDevice(Index);
}

TSkinedDirectoryDialog::TSkinedDirectoryDialog(QWidget* Owner)
    : QDialog(Owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), spSkinData(new TspSkinData),
      ownSkin_(spSkinData)
{
    setObjectName(QStringLiteral("SkinedDirectoryDialog"));
    setWindowTitle(QStringLiteral("Select Folder"));
    setFixedSize(377, 401);
    txtFolder = new QLineEdit(this);
    txtFolder->setObjectName(QStringLiteral("txtFolder"));
    SetSkinDataName(txtFolder, QStringLiteral("edit"));
    txtFolder->setGeometry(16, 16, 312, 21);
    btnCreateFolder = new TXspSkinButton(this);
    btnCreateFolder->setObjectName(QStringLiteral("btnCreateFolder"));
    btnCreateFolder->SetSkinData(spSkinData);
    btnCreateFolder->setToolTip(QStringLiteral("Create new folder"));
    btnCreateFolder->setGeometry(336, 16, 25, 21);
    // An auto-default button becomes the default while it has the focus, and Return would then
    // create a folder instead of reaching OK.
    btnCreateFolder->setAutoDefault(false);
    SetDialogButtonImage(btnCreateFolder, nullptr, -1, style()->standardIcon(QStyle::SP_FileDialogNewFolder));
    pnDirectories = new TXspSkinPanel(this);
    pnDirectories->setObjectName(QStringLiteral("pnDirectories"));
    pnDirectories->SetSkinData(spSkinData);
    pnDirectories->setGeometry(16, 40, 345, 305);
    trvDirectories = new TSkinShellTreeView(pnDirectories);
    trvDirectories->setObjectName(QStringLiteral("trvDirectories"));
    trvDirectories->SetSkinData(spSkinData);
    trvDirectories->SetObjectTypes(ShellObjectBit(otFolders) | ShellObjectBit(otIncludeHidden));
    auto* layout = new QVBoxLayout(pnDirectories);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(trvDirectories);
    btnOk = new TXspSkinButton(this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->SetSkinData(spSkinData);
    btnOk->setText(QStringLiteral("OK"));
    btnOk->setGeometry(208, 360, 73, 25);
    btnOk->setDefault(true);
    btnCancel = new TXspSkinButton(this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->SetSkinData(spSkinData);
    btnCancel->setText(QStringLiteral("Cancel"));
    btnCancel->setGeometry(288, 360, 73, 25);
    btnCancel->setAutoDefault(false);
    connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnCreateFolder, &QPushButton::clicked, this, [this] { trvDirectories->CreateNewFolder(); });
    // One selection may arrive through both this callback and the signal below; running
    // SelectionChanged twice is harmless, because it derives the field and buttons afresh from the
    // tree.
    trvDirectories->OnChange = [this](QObject*, QTreeWidgetItem*) { SelectionChanged(); };
    connect(trvDirectories, &QTreeWidget::currentItemChanged, this, [this] { SelectionChanged(); });
    // Return in the field reaches OK as the dialog's default button.
    connect(txtFolder, &QLineEdit::textEdited, this, [this] { UpdateButtons(); });
    spSkinData->Bind(this);
}

TSkinedDirectoryDialog::~TSkinedDirectoryDialog()
{
    // The tree is a child widget and is deleted only in the base destructor, after this body;
    // dropping the burner now keeps the tree from using it during teardown.
    trvDirectories->SetBurner(nullptr);
    // The member ownSkin_ is destroyed before the base class deletes the child controls, so this
    // has to run while both still exist.
    ReleaseOwnSkin(this);
}

void TSkinedDirectoryDialog::SetSkinData(TspSkinData* Skin)
{
    CopySkinData(Skin, spSkinData);
}

void TSkinedDirectoryDialog::SetButtonImages(TXImageList* List)
{
    ButtonImages = List;
    SetDialogButtonImage(btnCreateFolder, List, 0, style()->standardIcon(QStyle::SP_FileDialogNewFolder));
}

void TSkinedDirectoryDialog::SetBurner(IDirectoryDialogBurner* Burner)
{
    // The pointer is kept here and handed to the tree without taking ownership, so the burner must
    // outlive the dialog or be replaced by null first.
    burner_ = Burner;
    trvDirectories->SetBurner(Burner);
}

// Compares cleaned paths, so spelling alone makes no difference: with the home folder /home/u, the
// text "~/Music/" equals a tree selection of /home/u/Music. An empty field does not count as
// differing, which leaves the decision to the tree.
bool TSkinedDirectoryDialog::FieldDiffers() const
{
    QString typed = txtFolder->text().trimmed();
    if (typed.isEmpty())
        return false;
    if (typed == u'~' || typed.startsWith(QLatin1String("~/")))
        typed = QDir::homePath() + typed.mid(1);
    return QDir::cleanPath(typed) != QDir::cleanPath(trvDirectories->GetSelectedPath());
}

QString TSkinedDirectoryDialog::TypedFolder() const
{
    QString typed = txtFolder->text().trimmed();
    if (!FieldDiffers())
        return {};
    if (typed == u'~' || typed.startsWith(QLatin1String("~/")))
        typed = QDir::homePath() + typed.mid(1);
    // A relative path would be resolved against the process's working directory, which the user
    // cannot see here, so it names no folder.
    if (QDir::isRelativePath(typed))
        return {};
    const QString path = QDir::cleanPath(typed);
    return QFileInfo(path).isDir() ? path : QString();
}

void TSkinedDirectoryDialog::SelectionChanged()
{
    if (!loading_) {
        TShellFolder* folder = trvDirectories->GetSelectedFolder();
        // A virtual folder, such as a burner drive, has no path to show and blanks the field,
        // which then counts as not differing.
        txtFolder->setText(folder && !folder->IsVirtual() ? folder->GetPath() : QString());
    }
    UpdateButtons();
}

void TSkinedDirectoryDialog::UpdateButtons()
{
    if (loading_)
        return;
    // A typed folder is judged as if it were selected; typed text that names none is no
    // choice at all.
    if (FieldDiffers()) {
        const QString typed = TypedFolder();
        // With the required name "Backup", /data/Backup enables OK, while /data/backup and
        // /data/Backup/old do not.
        btnOk->setEnabled(!typed.isEmpty() && (RequiredFolder.isEmpty() || QFileInfo(typed).fileName() == RequiredFolder));
        return;
    }
    TShellFolder* folder = trvDirectories->GetSelectedFolder();
    const bool fileSystem = folder && !folder->IsVirtual() && (folder->GetAttributes() & sfaFileSystem) != 0;
    // A virtual folder with an index of 0 or more is a burner drive; btnOkClick hands the same
    // index to SelectDevice.
    const bool device = folder && folder->IsVirtual() && folder->Index() >= 0;
    btnCreateFolder->setEnabled(fileSystem);
    bool ok = fileSystem || device;
    // The required name counts exactly, letter case included.
    if (ok && !RequiredFolder.isEmpty())
        ok = !folder->IsVirtual() && folder->GetDisplayName() == RequiredFolder;
    btnOk->setEnabled(ok);
}

void TSkinedDirectoryDialog::btnOkClick()
{
    // The method is public and can be called without a click, so the button's state is checked
    // again.
    if (!btnOk->isEnabled())
        return;
    // A typed folder is taken as if it had been chosen in the tree.
    if (const QString typed = TypedFolder(); !typed.isEmpty()) {
        try {
            trvDirectories->SetSelectedPath(typed);
        } catch (const Exception& e) {
            ShowFileDialogError(spSkinData, MessageImages, e.Message());
            return;
        }
        // The tree may end up on another folder without raising; the dialog then stays open rather
        // than accept a folder the user did not type. TypedFolder already returned a cleaned path,
        // so only the tree's side needs cleaning.
        if (QDir::cleanPath(trvDirectories->GetSelectedPath()) != typed)
            return;
    }
    TShellFolder* folder = trvDirectories->GetSelectedFolder();
    if (!folder)
        return;
    if (!folder->IsVirtual()) {
        const QString path = folder->GetPath();
        // Hidden and system entries are listed too, so a folder holding just one hidden file
        // counts as not empty.
        const bool empty =
            QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System).isEmpty();
        // This test comes first, so when both option bits are set a filled folder is refused and
        // the question is not asked.
        if ((Options & sdoDemandEmpty) && !empty) {
            ShowFileDialogError(spSkinData, MessageImages, QString::fromLatin1(SSelectEmptyFolder));
            return;
        }
        if ((Options & sdoAskNotEmpty) && !empty &&
            GetFileDialogQuestions().MessageBox(spSkinData, MessageImages, QString::fromLatin1(SFolderNotEmpty),
                                                mtWarning,
                                                MsgDlgBtnBit(TMsgDlgBtn::OK) | MsgDlgBtnBit(TMsgDlgBtn::Cancel),
                                                0) != MsgDlgBtnResult(TMsgDlgBtn::OK))
            return;
    }
    // A real folder passes -1, which withdraws a drive that may have been selected in the burner
    // earlier.
    if (burner_)
        burner_->SelectDevice(folder->IsVirtual() ? folder->Index() : -1);
    accept();
}

void TSkinedDirectoryDialog::showEvent(QShowEvent* Event)
{
    // Show events come again when a hidden dialog is shown once more; the tree is filled and the
    // start folder chosen only the first time.
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
    QDialog::showEvent(Event);
}

void TSkinedDirectoryDialog::FormShow()
{
    loading_ = true;
    try {
        trvDirectories->Refill(false);
    } catch (const Exception& e) {
        ShowFileDialogError(spSkinData, MessageImages, e.Message());
    }
    try {
        // The remembered folder is looked up by the window title, so the title must be set before
        // the dialog is shown.
        if (Folder.isEmpty())
            Folder = TInitialDirs::GetInitialDir(ApplicationTitle(), windowTitle());
        trvDirectories->SetSelectedPath(Folder);
    } catch (const Exception&) {
        // A folder that went away leaves the desktop selected.
    }
    loading_ = false;
    // Makes up for the updates that were skipped while loading_ was true.
    SelectionChanged();
    if (auto* owner = ApplicationMainForm())
        CenterOnForm(this, owner);
}

void TSkinedDirectoryDialog::done(int Result)
{
    // Folder is rewritten on Cancel as well, but remembered only after OK; ExecuteDirectoryDialog
    // therefore copies it to the caller only when the dialog was accepted.
    Folder = trvDirectories->GetSelectedPath();
    if (Result == QDialog::Accepted)
        TInitialDirs::SetInitialDir(ApplicationTitle(), windowTitle(), Folder);
    QDialog::done(Result);
}

bool ExecuteDirectoryDialog(QWidget* Owner, TspSkinData* Skin, TXImageList* ButtonImages, TXImageList* MessageImages,
                            const QString& Title, QString& Folder, uint8_t Options, const QString& RequiredFolder,
                            IDirectoryDialogBurner* Burner)
{
    TSkinedDirectoryDialog dialog(Owner);
    dialog.SetSkinData(Skin);
    dialog.SetButtonImages(ButtonImages);
    dialog.MessageImages = MessageImages;
    dialog.setWindowTitle(Title);
    dialog.Folder = Folder;
    dialog.RequiredFolder = RequiredFolder;
    dialog.Options = Options;
    dialog.SetBurner(Burner);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    Folder = dialog.Folder;
    return true;
}
