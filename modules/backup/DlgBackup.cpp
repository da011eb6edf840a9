/*
 * Lets the user choose where and how a photo album backup is saved, and checks that choice before
 * the dialog closes. The logic object holds the folder, file name, size index, compression and
 * mode. The form fills its widgets from it, and its signal handlers write each change back. A
 * folder comes first: until one that exists is selected, the name, size, compression and OK
 * controls stay disabled. OK hands over to the logic, which builds the full path, clears an
 * existing target after a confirmation, and only then lets the dialog close.
 */
#include "modules/backup/DlgBackup.h"

#include "controls/dialogs/DialogHelpers.h"
#include "controls/dialogs/WaitForm.h"
#include "model/DialogService.h"
#include "modules/backup/BackupStream.h"
#include "modules/frame/OutputModule.h"

#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>

// Sizes in units of 1024 bytes; the position in the table is also the index in the combo box. To
// TBackupStreamWriter 0 means no limit. The 2 GB entry comes to 2147483648 bytes, one more than
// BackupMaxVolumeSize, so the writer reduces both it and the 4 GB entry to 2147483647.
const TBackupSizeEntry BackupSizeEntries[8] = {{"Automatic", 0},       {"100 MB", 102400},  {"250 MB", 256000},
                                               {"650 MB", 665600},     {"700 MB", 716800},  {"1 GB", 1048576},
                                               {"2 GB", 2097152},      {"4 GB", 4194304}};

const char* const SNoDestinationFolder = "No destination folder selected";
const char* const SFileExistsOverwrite = "File already exists. Overwrite?";

constexpr int BackupHelpContext = 45;

// ---------------------------------------------------------------------------------------
// Logic

QString TBackupDlgLogic::FolderLabel() const
{
    return folder_.isEmpty() ? QString::fromLatin1(SNoDestinationFolder) : folder_;
}

bool TBackupDlgLogic::ControlsEnabled() const
{
    // The disk is asked on every call, so a folder that was removed after its selection no longer
    // counts.
    return !folder_.isEmpty() && QFileInfo(folder_).isDir();
}

bool TBackupDlgLogic::SelectFolder()
{
    // The dialog works on a copy, so cancelling it leaves the earlier folder in place.
    QString folder = folder_;
    if (!GetDialogService().DirectoryDialog(QStringLiteral("Destination:"), folder, 0, QString(), nullptr))
        return false;
    folder_ = folder;
    return true;
}

int64_t TBackupDlgLogic::VolumeSize() const
{
    // An index outside the table, such as the -1 of a combo box without a selection, falls back to
    // entry 0, no limit.
    const int index = SizeIndex >= 0 && SizeIndex < 8 ? SizeIndex : 0;
    // The product is taken in 64 bits because 2097152 * 1024 = 2147483648 does not fit a signed
    // 32-bit int.
    return BackupSizeEntries[index].Kilobytes * int64_t(1024);
}

// Answers false when the folder is gone or the user declines to overwrite, and raises
// EBackupStream for an invalid name. path_ is set only on success, so it keeps its former value in
// the other cases.
bool TBackupDlgLogic::Accept()
{
    if (!ControlsEnabled())
        return false;
    QString folder = folder_;
    // A root such as "D:/" already ends with a slash; other folders get one here.
    if (!folder.endsWith(u'/'))
        folder += u'/';
    // Refuses an empty name as well as one with a separator or colon, so the text cannot bring in
    // a folder of its own.
    if (!IsValidFileName(FileName, true))
        throw EBackupStream(QString::fromLatin1(SBackupInvalidFileName).replace(QLatin1String("%s"), FileName));
    QString name = FileName;
    // Only a name without an extension gets one: "album" and "album." both become "album.ovb",
    // while "album.zip" stays as typed. The trailing dot is cut first, otherwise the result would
    // be "album..ovb".
    if (QFileInfo(name).suffix().isEmpty()) {
        if (name.endsWith(u'.'))
            name.chop(1);
        name += QStringLiteral(".ovb");
    }
    const QString path = folder + name;
    if (QFileInfo::exists(path)) {
        if (GetDialogService().MessageBox(QString::fromLatin1(SFileExistsOverwrite), mdtConfirmation, mbYes | mbCancel,
                                          0, 0) != mrYes)
            return false;
        // The whole old set goes, not just its first volume, so no later volumes of it remain
        // beside the new backup. False means that nothing was deleted. The deletion happens here,
        // when OK is accepted, and not when the new backup is written.
        if (!DeleteBackupSet(path))
            QFile::remove(path); // not a backup set: the one file the user agreed to replace
    }
    path_ = path;
    return true;
}

// ---------------------------------------------------------------------------------------
// Form

namespace {

// A long path keeps its start and its file name; the whole path shows as the tip.
void SetPathLabel(QLabel* Label, const QString& Text)
{
    Label->setToolTip(Text);
    // The text is shortened to the label's present width, so the geometry must be set before this
    // is called.
    Label->setText(Label->fontMetrics().elidedText(Text, Qt::ElideMiddle, Label->width()));
}

// Names the widget and passes the skin to those derived from TXSkinClient. For other types the if
// constexpr discards the call, so plain Qt widgets compile here too.
template <class T>
T* Named(T* Widget, const char* Name, TspSkinData* Skin)
{
    Widget->setObjectName(QLatin1String(Name));
    if constexpr (std::is_base_of_v<TXSkinClient, T>)
        Widget->SetSkinData(Skin);
    return Widget;
}

TXspSkinStdLabel* Label(QWidget* Parent, const char* Name, const QString& Text, TspSkinData* Skin, QRect Geometry)
{
    auto* l = Named(new TXspSkinStdLabel(Parent), Name, Skin);
    // Keeps Qt from reading a folder name or other text that looks like markup as rich text.
    l->setTextFormat(Qt::PlainText);
    l->setText(Text);
    l->setGeometry(Geometry);
    return l;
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

TXspSkinStdLabel* Explanation(QWidget* Parent, const char* Name, const QString& Text, TspSkinData* Skin,
                              QRect Geometry)
{
    TXspSkinStdLabel* l = Label(Parent, Name, Text, Skin, Geometry);
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return l;
}

} // namespace

TBackupDlg::TBackupDlg(QWidget* Owner, TspSkinData* Skin, TBackupDlgLogic& Logic)
    : QDialog(Owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                         Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      logic_(Logic), skin_(std::make_unique<TspSkinData>())
{
    setObjectName(QStringLiteral("BackupDlg"));
    setWindowTitle(QStringLiteral("Save photoalbum"));
    if (Skin) {
        // The dialog loads a copy of the caller's skin into its own skin object, and its widgets
        // are given that one.
        TspCompressedStoredSkin stored;
        Skin->StoreToCompressedStoredSkin(stored);
        skin_->LoadCompressedStoredSkin(stored);
    }
    TspSkinData* skin = skin_.get();

    gbDestination = Named(new QGroupBox(QStringLiteral("Destination:"), this), "gbDestination", skin);
    gbDestination->setGeometry(8, 8, 424, 150);
    lblDestinationFolder =
        Label(gbDestination, "lblDestinationFolder", QStringLiteral("Destination folder:"), skin, QRect(12, 26, 300, 16));
    lblFolder = Label(gbDestination, "lblFolder", logic_.FolderLabel(), skin, QRect(12, 46, 310, 16));
    lblFolder->setTextFormat(Qt::PlainText);
    btnSelect = Button(gbDestination, "btnSelect", QStringLiteral("Select..."), skin, QRect(336, 40, 75, 25));
    lblFileName = Label(gbDestination, "lblFileName", QStringLiteral("File name:"), skin, QRect(12, 80, 84, 16));
    edtFileName = Named(new QLineEdit(gbDestination), "edtFileName", skin);
    edtFileName->setGeometry(100, 76, 311, 22);
    edtFileName->setText(logic_.FileName);
    lblFileSize = Label(gbDestination, "lblFileSize", QStringLiteral("File size:"), skin, QRect(12, 114, 84, 16));
    cbFileSize = Named(new TXspSkinComboBox(gbDestination), "cbFileSize", skin);
    cbFileSize->setGeometry(100, 110, 150, 24);
    cbFileSize->Loaded();
    chkCompress = Named(new TXspSkinCheckRadioBox(gbDestination), "chkCompress", skin);
    chkCompress->setText(QStringLiteral("Compress"));
    chkCompress->setGeometry(280, 112, 131, 20);
    chkCompress->setChecked(logic_.Compress);

    pnBackupType = Named(new TXspSkinPanel(this), "pnBackupType", skin);
    pnBackupType->Caption = QStringLiteral("Backup type");
    pnBackupType->setGeometry(8, 166, 424, 218);
    // The three buttons share one parent, which makes them exclusive in Qt. Mode 3 checks
    // differential, 2 incremental, and any other value full.
    rbFull = Radio(pnBackupType, "rbFull", QStringLiteral("Full backup"), skin, QRect(12, 30, 400, 20));
    lblFull = Explanation(pnBackupType, "lblFull", QStringLiteral("The entire photoalbum will be saved."), skin,
                          QRect(32, 52, 380, 18));
    rbIncremental =
        Radio(pnBackupType, "rbIncremental", QStringLiteral("Incremental backup"), skin, QRect(12, 78, 400, 20));
    lblIncremental = Explanation(pnBackupType, "lblIncremental",
                                 QStringLiteral("Backs up only the information modified since the last backup. The "
                                                "information will be marked as \"backed up\"."),
                                 skin, QRect(32, 100, 380, 36));
    rbDifferential =
        Radio(pnBackupType, "rbDifferential", QStringLiteral("Differential backup"), skin, QRect(12, 142, 400, 20));
    lblDifferential = Explanation(pnBackupType, "lblDifferential",
                                  QStringLiteral("Backs up only the information modified since the last backup. "
                                                 "However, the information will not be marked as \"backed up\" so it "
                                                 "will again be included in the next backup."),
                                  skin, QRect(32, 164, 380, 50));
    (logic_.Mode == 3 ? rbDifferential : logic_.Mode == 2 ? rbIncremental : rbFull)->setChecked(true);

    btnOK = Button(this, "btnOK", QStringLiteral("OK"), skin, QRect(196, 394, 75, 25));
    btnOK->setDefault(true);
    btnCancel = Button(this, "btnCancel", QStringLiteral("Cancel"), skin, QRect(276, 394, 75, 25));
    btnHelp = Button(this, "btnHelp", QStringLiteral("Help"), skin, QRect(356, 394, 75, 25));
    setFixedSize(440, 427);

    // The handlers are connected after the widgets have their starting values, so filling in the
    // name, compression and mode above does not write back to the logic.
    connect(btnSelect, &QPushButton::clicked, this, GuardedHandler([this] { btnSelectClick(); }));
    connect(edtFileName, &QLineEdit::textChanged, this, GuardedHandler([this](const QString& Text) {
                logic_.FileName = Text;
                UpdateControls();
            }));
    connect(cbFileSize, &QComboBox::currentIndexChanged, this,
            GuardedHandler([this](int Index) { logic_.SizeIndex = Index; }));
    connect(chkCompress, &QCheckBox::toggled, this, GuardedHandler([this](bool On) { logic_.Compress = On; }));
    // Changing the choice fires toggled on two buttons, the one switched off and the one switched
    // on. Only the latter may set the mode, or the result would depend on the order of the
    // signals.
    connect(rbFull, &QRadioButton::toggled, this, [this](bool On) {
        if (On)
            logic_.Mode = 1;
    });
    connect(rbIncremental, &QRadioButton::toggled, this, [this](bool On) {
        if (On)
            logic_.Mode = 2;
    });
    connect(rbDifferential, &QRadioButton::toggled, this, [this](bool On) {
        if (On)
            logic_.Mode = 3;
    });
    connect(btnOK, &QPushButton::clicked, this, GuardedHandler([this] { btnOKClick(); }));
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnHelp, &QPushButton::clicked, this, [] { ShowHelpContext(BackupHelpContext); });
    // Comes last because it needs the finished widgets and their geometry.
    FormShow();
}

TBackupDlg::~TBackupDlg() = default;

void TBackupDlg::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    // Show events recur, for instance after hiding; centring only on the first leaves the dialog
    // where the user moved it.
    if (!shown_) {
        shown_ = true;
        CenterOnForm(this, parentWidget() ? parentWidget()->window() : nullptr);
    }
}

void TBackupDlg::FormShow()
{
    BeginWaitCursor();
    // Clearing and refilling would emit currentIndexChanged and run the handler that stores the
    // index. With the signals blocked until the end of this method, SizeIndex has to be set by
    // hand below.
    const QSignalBlocker block(cbFileSize);
    cbFileSize->clear();
    for (const TBackupSizeEntry& e : BackupSizeEntries)
        cbFileSize->addItem(QString::fromLatin1(e.Text));
    // The size starts at "Automatic" each time, whatever index the logic held before.
    cbFileSize->setCurrentIndex(0);
    logic_.SizeIndex = 0;
    UpdateControls();
    EndWaitCursor();
}

// Must run after each change of the folder, as the enabled state depends on it alone. An invalid
// or empty file name does not disable OK; it is reported by Accept.
void TBackupDlg::UpdateControls()
{
    SetPathLabel(lblFolder, logic_.FolderLabel());
    const bool on = logic_.ControlsEnabled();
    for (QWidget* w : {static_cast<QWidget*>(edtFileName), static_cast<QWidget*>(cbFileSize),
                       static_cast<QWidget*>(chkCompress), static_cast<QWidget*>(btnOK)})
        w->setEnabled(on);
}

void TBackupDlg::btnSelectClick()
{
    if (logic_.SelectFolder())
        UpdateControls();
}

void TBackupDlg::btnOKClick()
{
    // When Accept answers false or raises, the dialog stays open with its entries, so the user can
    // correct them.
    if (logic_.Accept())
        accept();
}
