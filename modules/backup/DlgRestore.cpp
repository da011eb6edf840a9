/*
 * Lets the user choose a backup file and one of three overwrite modes, and hands both back through
 * a logic object that the caller owns and that must outlive the form. Choosing a file changes the
 * logic first; the label and the OK button are then refreshed from it, so the form keeps no copy
 * of the path. The mode goes only the other way: the radio buttons are read when OK is pressed,
 * and Cancel leaves Mode as it was.
 */
#include "modules/backup/DlgRestore.h"

#include "controls/dialogs/DialogHelpers.h"
#include "model/DialogService.h"
#include "modules/frame/OutputModule.h"

#include <QEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QRadioButton>

const char* const SNoBackupFile = "No backup file selected";

constexpr int RestoreHelpContext = 45;

QString TRestoreDlgLogic::FileLabel() const
{
    return file_.isEmpty() ? QString::fromLatin1(SNoBackupFile) : file_;
}

bool TRestoreDlgLogic::OKEnabled() const
{
    // The disk is asked on each call, so the answer can change while the dialog is open. A path
    // that names a folder does not count.
    return !file_.isEmpty() && QFileInfo(file_).isFile();
}

bool TRestoreDlgLogic::SelectFile()
{
    bool readOnly = false, subFolders = false;
    int filterIndex = 0;
    QStringList files;
    // The dialog opens where the last choice was: "D:/sets/backup.ovb" gives "D:/sets".
    const QString folder = file_.isEmpty() ? QString() : QFileInfo(file_).absolutePath();
    // Cancel and an empty list both return before file_ is touched, so an earlier choice survives.
    // The empty check also guards first() below.
    if (!GetDialogService().OpenFileDialog(QStringLiteral("Select backup file"),
                                           QStringLiteral("Backup (*.ovb)|*.ovb|All files(*.*)|*"), QString(), folder, 0,
                                           readOnly, subFolders, filterIndex, QString(), files) ||
        files.isEmpty())
        return false;
    file_ = files.first();
    return true;
}

namespace {

// A long path keeps its start and its file name; the whole path shows as the tip.
void SetPathLabel(QLabel* Label, const QString& Text)
{
    Label->setToolTip(Text);
    // The cut depends on the label's present width, so the geometry must be set before the first
    // call.
    Label->setText(Label->fontMetrics().elidedText(Text, Qt::ElideMiddle, Label->width()));
}

template <class T>
T* Named(T* Widget, const char* Name, TspSkinData* Skin)
{
    Widget->setObjectName(QLatin1String(Name));
    // Plain Qt widgets such as QGroupBox and QRadioButton have no SetSkinData; for them this
    // branch is not compiled and Skin is ignored.
    if constexpr (std::is_base_of_v<TXSkinClient, T>)
        Widget->SetSkinData(Skin);
    return Widget;
}

TXspSkinButton* Button(QWidget* Parent, const char* Name, const QString& Caption, TspSkinData* Skin, QRect Geometry)
{
    auto* b = Named(new TXspSkinButton(Parent), Name, Skin);
    b->setText(Caption);
    b->setGeometry(Geometry);
    return b;
}

QRadioButton* Radio(QWidget* Parent, const char* Name, const QString& Caption, TspSkinData* Skin, QRect Geometry)
{
    auto* r = Named(new QRadioButton(Caption, Parent), Name, Skin);
    r->setGeometry(Geometry);
    return r;
}

} // namespace

TRestoreDlg::TRestoreDlg(QWidget* Owner, TspSkinData* Skin, TRestoreDlgLogic& Logic)
    : QDialog(Owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                         Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      logic_(Logic), skin_(std::make_unique<TspSkinData>())
{
    setObjectName(QStringLiteral("RestoreDlg"));
    setWindowTitle(QStringLiteral("Restore"));
    // The dialog works on its own copy of the skin, passed through the stored form, and the
    // widgets get that copy, not the caller's object. Without a skin the copy stays as
    // constructed.
    if (Skin) {
        TspCompressedStoredSkin stored;
        Skin->StoreToCompressedStoredSkin(stored);
        skin_->LoadCompressedStoredSkin(stored);
    }
    TspSkinData* skin = skin_.get();

    gbBackupFile = Named(new QGroupBox(QStringLiteral("Backup file"), this), "gbBackupFile", skin);
    gbBackupFile->setGeometry(8, 8, 384, 84);
    lblBackupFile = Named(new TXspSkinStdLabel(gbBackupFile), "lblBackupFile", skin);
    lblBackupFile->setText(QStringLiteral("Backup file:"));
    lblBackupFile->setGeometry(12, 26, 200, 16);
    lblFile = Named(new TXspSkinStdLabel(gbBackupFile), "lblFile", skin);
    // Plain text keeps a file name with characters such as "<" or "&" from being read as markup.
    lblFile->setTextFormat(Qt::PlainText);
    lblFile->setGeometry(12, 48, 280, 16);
    btnSelect = Button(gbBackupFile, "btnSelect", QStringLiteral("Select..."), skin, QRect(296, 42, 75, 25));

    gbRestoreType = Named(new QGroupBox(QStringLiteral("Restore type"), this), "gbRestoreType", skin);
    gbRestoreType->setGeometry(8, 100, 384, 104);
    rbOverwriteAll = Radio(gbRestoreType, "rbOverwriteAll", QStringLiteral("Overwrite all"), skin, QRect(12, 24, 300, 20));
    rbOverwriteOlder =
        Radio(gbRestoreType, "rbOverwriteOlder", QStringLiteral("Overwrite if older"), skin, QRect(12, 48, 300, 20));
    rbOverwriteNothing =
        Radio(gbRestoreType, "rbOverwriteNothing", QStringLiteral("Overwrite nothing"), skin, QRect(12, 72, 300, 20));
    // The three buttons share one parent, so Qt keeps them exclusive and one stays checked from
    // here on.
    rbOverwriteAll->setChecked(true);

    btnOK = Button(this, "btnOK", QStringLiteral("OK"), skin, QRect(156, 214, 75, 25));
    btnOK->setDefault(true);
    btnCancel = Button(this, "btnCancel", QStringLiteral("Cancel"), skin, QRect(236, 214, 75, 25));
    btnHelp = Button(this, "btnHelp", QStringLiteral("Help"), skin, QRect(316, 214, 75, 25));
    setFixedSize(400, 247);

    connect(btnSelect, &QPushButton::clicked, this, GuardedHandler([this] { btnSelectClick(); }));
    connect(btnOK, &QPushButton::clicked, this, GuardedHandler([this] { btnOKClick(); }));
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnHelp, &QPushButton::clicked, this, [] { ShowHelpContext(RestoreHelpContext); });
    SetPathLabel(lblFile, logic_.FileLabel());
}

TRestoreDlg::~TRestoreDlg() = default;

bool TRestoreDlg::event(QEvent* Event)
{
    const bool result = QDialog::event(Event);
    // Only the first Show centres the dialog; a later one leaves it where the user moved it.
    if (Event->type() == QEvent::Show && !activated_) {
        activated_ = true;
        CenterOnForm(this, parentWidget() ? parentWidget()->window() : nullptr);
        UpdateControls();
    }
    return result;
}

void TRestoreDlg::UpdateControls()
{
    SetPathLabel(lblFile, logic_.FileLabel());
    btnOK->setEnabled(logic_.OKEnabled());
}

void TRestoreDlg::btnSelectClick()
{
    if (logic_.SelectFile())
        UpdateControls();
}

void TRestoreDlg::btnOKClick()
{
    // The file may have gone since it was chosen; the click then does nothing and the dialog stays
    // open.
    if (!logic_.OKEnabled())
        return;
    // Overwrite all is the fallback when neither other button is checked. Mode is set before
    // accept(), so it is ready when the modal call returns.
    logic_.Mode = rbOverwriteNothing->isChecked() ? 3 : rbOverwriteOlder->isChecked() ? 2 : 1;
    accept();
}
