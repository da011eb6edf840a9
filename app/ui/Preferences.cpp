/*
 * Builds the preferences dialog and its small memory dialog, and applies accepted settings to the
 * running program. ShowPreferences drives the sequence: TOptionsDlg fills its controls from the
 * user settings, btnOkClick writes them back as one update, and ApplyPreferences then carries them
 * to the open windows. FDesignChanged and FQualityChanged travel from the dialog to that last
 * step, so that designs and view settings are reloaded only on request. Cancelling writes nothing
 * to the settings. The design preview works on a skin object owned by the dialog, apart from the
 * skin of the program.
 */
#include "app/ui/Preferences.h"

#include "app/core/OrvelaGlobals.h"
#include "app/core/UserSettings.h"
#include "app/ui/AlbumCommands.h"
#include "app/ui/AlbumForm.h"
#include "app/ui/MainForm.h"
#include "app/ui/MainFormStartup.h"
#include "common/base/CacheObjects.h"
#include "controls/dialogs/DialogHelpers.h"
#include "controls/skin/SkinData.h"
#include "controls/skin/SkinLoader.h"
#include "model/DialogService.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Display text only. Whether a row stands for the last used folder is kept under LastUsedRole, so
// this text is never read back as a path.
const char* const SLastUsedFolder = "[Last used folder]";
// The order must match the pages array, since a list row is used directly as the page index.
const char* const SPageCaptions[5] = {"Program designs", "Common", "Confirmations", "Destinations", "Memory usage"};
// The position is also the index passed to GetDirectory and SetDirectory, so reordering would swap
// the stored folders.
const char* const SPurposes[4] = {"Photoalbums", "Read photos", "Export pictures", "Maps or plans"};

// Elements of "ProgOptions" and "Confirmations" the dialog edits.
constexpr int poOpenLast = 1, poRotateOriginal = 2, poAutoRotate = 3;
// Flag numbers to be passed through FlagBit, not masks.
constexpr int cfSave = 0, cfLeave = 1, cfDelete = 2, cfSerie = 3;
constexpr int LastUsedRole = Qt::UserRole + 1;
// The help topics of the program preferences (as their menu item's) and of the memory dialog.
constexpr int OptionsHelpContext = 125;
constexpr int MemorySettingsHelpContext = 125;

// Changes one flag in a copy and keeps the others, so options that the dialog does not show
// survive being written back.
TFlagSet WithFlag(TFlagSet Set, int Flag, bool On)
{
    return On ? Set | FlagBit(Flag) : Set & ~FlagBit(Flag);
}

QString ProgramName()
{
    return QString::fromLatin1(SProgramName);
}

} // namespace

TMemorySettingsDlg::TMemorySettingsDlg(QWidget* Owner) : QDialog(Owner)
{
    setObjectName(QStringLiteral("MemorySettingsDlg"));
    setWindowTitle(QStringLiteral("Preferences: memory usage"));
    auto* layout = new QGridLayout(this);
    auto* head = new QLabel(QStringLiteral("Maximum memory usage"), this);
    txtMemory = new QLabel(this);
    txtMemory->setObjectName(QStringLiteral("txtMemory"));
    auto* unit = new QLabel(QStringLiteral("% of available memory"), this);
    auto* row = new QHBoxLayout;
    row->addWidget(head);
    row->addWidget(txtMemory);
    row->addWidget(unit);
    row->addStretch();
    layout->addLayout(row, 0, 0, 1, 3);
    sliMemory = new QSlider(Qt::Horizontal, this);
    sliMemory->setObjectName(QStringLiteral("sliMemory"));
    // The slider enforces these limits, so Value stays within 10 and 70 whatever was passed in.
    sliMemory->setRange(10, 70);
    // The middle of the range, (10 + 70) / 2 = 40, which puts the handle above the "Default" label
    // in the centre column.
    sliMemory->setValue(40);
    sliMemory->setTickPosition(QSlider::TicksBelow);
    sliMemory->setTickInterval(10);
    layout->addWidget(sliMemory, 1, 0, 1, 3);
    layout->addWidget(new QLabel(QStringLiteral("10 %"), this), 2, 0, Qt::AlignLeft);
    layout->addWidget(new QLabel(QStringLiteral("Default"), this), 2, 1, Qt::AlignHCenter);
    layout->addWidget(new QLabel(QStringLiteral("70 %"), this), 2, 2, Qt::AlignRight);
    const QString program = ProgramName();
    layout->addWidget(new QLabel(QStringLiteral("lower speed of %1\nhigher speed of other programs").arg(program), this), 3, 0,
                      Qt::AlignLeft);
    layout->addWidget(new QLabel(QStringLiteral("higher speed of %1\nlower speed of other programs").arg(program), this), 3, 2,
                      Qt::AlignRight);
    auto* buttons = new QHBoxLayout;
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    auto* help = new QPushButton(QStringLiteral("Help"), this);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addWidget(help);
    layout->addLayout(buttons, 4, 0, 1, 3);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(help, &QPushButton::clicked, this, [] { ShowHelpContext(MemorySettingsHelpContext); });
    connect(sliMemory, &QSlider::valueChanged, this, [this](int v) { txtMemory->setText(QString::number(v)); });
    // The signal was connected only after the starting value had been set, so the first text has
    // to be written here.
    txtMemory->setText(QString::number(sliMemory->value()));
    setProperty("HelpContext", MemorySettingsHelpContext);
}

void TMemorySettingsDlg::SetValue(int Percent)
{
    sliMemory->setValue(Percent); // the slider keeps it within 10 and 70
    // No valueChanged comes when the value stays the same, so the text is set here too. It is read
    // back from the slider: 5 is shown as 10.
    txtMemory->setText(QString::number(sliMemory->value()));
}

int TMemorySettingsDlg::Value() const
{
    return sliMemory->value();
}

// Creates the controls of all five pages, connects them, lists the built-in skins and only then
// loads the settings through FormShow, which touches controls on every page. New controls must
// therefore be created before that call.
TOptionsDlg::TOptionsDlg(QWidget* Owner, TUserSettings& Settings, int StartPage)
    : QDialog(Owner), dskPreviewSkinData(std::make_unique<TspSkinData>()), settings_(Settings), FStartPage(StartPage)
{
    setObjectName(QStringLiteral("OptionsDlg"));
    setWindowTitle(QStringLiteral("Program Preferences"));
    auto* outer = new QVBoxLayout(this);
    auto* body = new QHBoxLayout;
    outer->addLayout(body);
    btnbarKategorie = new QListWidget(this);
    btnbarKategorie->setObjectName(QStringLiteral("btnbarKategorie"));
    btnbarKategorie->setFixedWidth(150);
    for (const char* caption : SPageCaptions)
        btnbarKategorie->addItem(QString::fromLatin1(caption));
    body->addWidget(btnbarKategorie);
    auto* pageHost = new QVBoxLayout;
    body->addLayout(pageHost, 1);
    const char* names[5] = {"pnDesigns", "pnCommon", "pnConfirmations", "pnPaths", "pnMemory"};
    // The pages share one layout and are all created at once; ShowPage later leaves just one of
    // them visible.
    for (int i = 0; i < 5; ++i) {
        pages[i] = new QWidget(this);
        pages[i]->setObjectName(QString::fromLatin1(names[i]));
        pages[i]->setProperty("Tag", i);
        pageHost->addWidget(pages[i]);
    }

    // Designs.
    {
        auto* l = new QGridLayout(pages[0]);
        // Gets its caption in FormShow, which puts the program name into it.
        rbDesignsOrvelina = new QRadioButton(pages[0]);
        rbDesignsIntern = new QRadioButton(QStringLiteral("Change design"), pages[0]);
        rbDesignsExtern = new QRadioButton(QStringLiteral("Load design:"), pages[0]);
        lstDesignsDesigns = new QListWidget(pages[0]);
        auto* fileRow = new QHBoxLayout;
        txtDesignsFilename = new QLineEdit(pages[0]);
        // The name can come only from the settings or the file dialog, not from typing.
        txtDesignsFilename->setReadOnly(true);
        auto* fileButton = new QToolButton(pages[0]);
        fileButton->setText(QStringLiteral("..."));
        fileRow->addWidget(txtDesignsFilename);
        fileRow->addWidget(fileButton);
        pnDesignsPreview = new QWidget(pages[0]);
        pnDesignsPreview->setObjectName(QStringLiteral("pnDesignsPreview"));
        pnDesignsPreview->setMinimumSize(220, 170);
        l->addWidget(rbDesignsOrvelina, 0, 0);
        l->addWidget(rbDesignsIntern, 1, 0);
        l->addWidget(lstDesignsDesigns, 2, 0);
        l->addWidget(rbDesignsExtern, 3, 0);
        l->addLayout(fileRow, 4, 0);
        l->addWidget(pnDesignsPreview, 0, 1, 5, 1);
        // Qt emits clicked for the user's clicks but not for setChecked, so filling the page in
        // FormShow does not count as a change of design.
        for (QRadioButton* rb : {rbDesignsOrvelina, rbDesignsIntern, rbDesignsExtern})
            connect(rb, &QRadioButton::clicked, this, &TOptionsDlg::DesignClicked);
        // Picking a skin also selects its radio button. As setChecked emits no clicked signal,
        // DesignClicked has to be called explicitly.
        connect(lstDesignsDesigns, &QListWidget::itemClicked, this, [this] {
            rbDesignsIntern->setChecked(true);
            DesignClicked();
        });
        connect(fileButton, &QToolButton::clicked, this, [this] {
            const QString program = ProgramName();
            const QString current = txtDesignsFilename->text();
            bool readOnly = false, subFolders = false;
            int filterIndex = 0;
            QStringList files;
            // Starts from the folder and name of the current design file. A chosen file also
            // switches the selection to the external design; cancelling leaves both the button and
            // the name alone.
            if (GetDialogService().OpenFileDialog(
                    QStringLiteral("Open design:"),
                    QStringLiteral("%1 designs (*.skn; *.ini)|*.skn;*.ini|All files (*.*)|*.*").arg(program),
                    QStringLiteral("skn"), current.isEmpty() ? QString() : QFileInfo(current).absolutePath(),
                    fdoMustExist, readOnly, subFolders, filterIndex, QFileInfo(current).fileName(), files) &&
                !files.isEmpty()) {
                rbDesignsExtern->setChecked(true);
                txtDesignsFilename->setText(files.first());
            }
            DesignClicked();
        });

        // The preview: a frame of its own with three sample controls, bound to the
        // dialog's skin object only.
        previewForm_ = new QWidget(pnDesignsPreview);
        previewForm_->setObjectName(QStringLiteral("Preview"));
        // The samples are only to be looked at; disabling the frame disables its children too.
        previewForm_->setEnabled(false);
        previewForm_->hide();
        auto* title = new QLabel(QStringLiteral("Preview"), previewForm_);
        title->setObjectName(QStringLiteral("lblPreviewCaption"));
        title->setGeometry(0, 0, 200, 18);
        title->setAutoFillBackground(true);
        title->setBackgroundRole(QPalette::Highlight);
        title->setForegroundRole(QPalette::HighlightedText);
        auto* button = new QPushButton(QStringLiteral("Button"), previewForm_);
        // The 18 is the height of the caption, so the button starts 20 below it, at 38. The other
        // two samples are offset in the same way.
        button->setGeometry(25, 20 + 18, 100, 25);
        auto* check = new QCheckBox(QStringLiteral("CheckBox"), previewForm_);
        check->setGeometry(25, 60 + 18, 100, 21);
        check->setChecked(true);
        auto* edit = new QLineEdit(QStringLiteral("Textbox"), previewForm_);
        edit->setGeometry(25, 100 + 18, 100, 21);
        previewForm_->setAutoFillBackground(true);
        // The binding must be undone before the skin object goes away; the destructor does that.
        dskPreviewSkinData->Bind(previewForm_);
    }
    // Common.
    {
        auto* l = new QGridLayout(pages[1]);
        chkCommonOpenLast = new QCheckBox(QStringLiteral("Open last used album next time the program starts"), pages[1]);
        chkCommonAutoRotate = new QCheckBox(
            QStringLiteral("Auto-rotate pictures according to EXIF information when opening picture file"), pages[1]);
        chkCommonRotateOriginal = new QCheckBox(QStringLiteral("Keep original picture when applying lossless rotation"), pages[1]);
        txtCommonRecent = new QSpinBox(pages[1]);
        txtCommonRecent->setRange(0, 10);
        txtCommonUndo = new QSpinBox(pages[1]);
        // The spin boxes limit what FormShow puts in, and OK writes the limited number back: a
        // stored 1200 would show as 999 and be saved as 999.
        txtCommonUndo->setRange(0, 999);
        txtCommonBak = new QSpinBox(pages[1]);
        txtCommonBak->setRange(0, 99);
        l->addWidget(chkCommonOpenLast, 0, 0, 1, 2);
        l->addWidget(chkCommonAutoRotate, 1, 0, 1, 2);
        l->addWidget(chkCommonRotateOriginal, 2, 0, 1, 2);
        l->addWidget(new QLabel(QStringLiteral("Number of recently used albums in File menu:"), pages[1]), 3, 0);
        l->addWidget(txtCommonRecent, 3, 1);
        l->addWidget(new QLabel(QStringLiteral("Limit undo/redo steps:"), pages[1]), 4, 0);
        l->addWidget(txtCommonUndo, 4, 1);
        l->addWidget(new QLabel(QStringLiteral("Create backup copies of album data:"), pages[1]), 5, 0);
        l->addWidget(txtCommonBak, 5, 1);
        auto* quality = new QGroupBox(QStringLiteral("Display quality"), pages[1]);
        auto* ql = new QHBoxLayout(quality);
        rbCommonQualityNormal = new QRadioButton(QStringLiteral("Normal (faster)"), quality);
        rbCommonQualityHigh = new QRadioButton(QStringLiteral("High (slower)"), quality);
        ql->addWidget(rbCommonQualityNormal);
        ql->addWidget(rbCommonQualityHigh);
        l->addWidget(quality, 6, 0, 1, 2);
        // Each click sets the flag, even one on the button already chosen. These two buttons form
        // their own exclusive group because the group box is their parent.
        for (QRadioButton* rb : {rbCommonQualityNormal, rbCommonQualityHigh})
            connect(rb, &QRadioButton::clicked, this, [this] { FQualityChanged = true; });
        auto* updates = new QGroupBox(QStringLiteral("Check for updates"), pages[1]);
        auto* ul = new QGridLayout(updates);
        cbCommonUpdates = new QComboBox(updates);
        // The position in the list is the stored interval: 0 for never up to 3 for monthly. A new
        // entry in between would change the meaning of stored values.
        cbCommonUpdates->addItems({QStringLiteral("Never"), QStringLiteral("Daily"), QStringLiteral("Weekly"), QStringLiteral("Monthly")});
        lblCommonLastUpdate = new QLabel(updates);
        ul->addWidget(new QLabel(QStringLiteral("Search for a newer version on the Internet:"), updates), 0, 0);
        ul->addWidget(cbCommonUpdates, 0, 1);
        ul->addWidget(lblCommonLastUpdate, 1, 0, 1, 2);
        l->addWidget(updates, 7, 0, 1, 2);
        l->setRowStretch(8, 1);
    }
    // Confirmations.
    {
        auto* l = new QVBoxLayout(pages[2]);
        chkConfirmSave = new QCheckBox(QStringLiteral("Save changes before editing another picture"), pages[2]);
        chkConfirmLeave = new QCheckBox(QStringLiteral("Leave pictures on removable media"), pages[2]);
        chkConfirmDelete = new QCheckBox(QStringLiteral("Delete pictures or coordinates"), pages[2]);
        chkConfirmSerie = new QCheckBox(QStringLiteral("Remove pictures from series or delete series"), pages[2]);
        for (QCheckBox* c : {chkConfirmSave, chkConfirmLeave, chkConfirmDelete, chkConfirmSerie})
            l->addWidget(c);
        l->addStretch();
    }
    // Destinations.
    {
        auto* l = new QVBoxLayout(pages[3]);
        lvPaths = new QTreeWidget(pages[3]);
        lvPaths->setRootIsDecorated(false);
        lvPaths->setHeaderLabels({QStringLiteral("Type"), QStringLiteral("Destination")});
        lvPaths->header()->resizeSection(0, 140);
        lvPaths->header()->resizeSection(1, 300);
        for (const char* purpose : SPurposes)
            lvPaths->addTopLevelItem(new QTreeWidgetItem({QString::fromLatin1(purpose), QString()}));
        auto* row = new QHBoxLayout;
        btnPathsChange = new QPushButton(QStringLiteral("Change..."), pages[3]);
        btnPathsDefault = new QPushButton(QStringLiteral("Last used"), pages[3]);
        row->addStretch();
        row->addWidget(btnPathsChange);
        row->addWidget(btnPathsDefault);
        l->addWidget(lvPaths);
        l->addLayout(row);
        connect(lvPaths, &QTreeWidget::itemSelectionChanged, this, &TOptionsDlg::UpdateButtons);
        // Shared by the Change button and the double click. A last-used row starts with an empty
        // folder rather than its placeholder text, and a cancelled dialog or an empty result
        // leaves the row unchanged.
        auto change = [this] {
            QTreeWidgetItem* item = lvPaths->currentItem();
            if (!item || !item->isSelected())
                return;
            QString dir = item->data(1, LastUsedRole).toBool() ? QString() : item->text(1);
            if (GetDialogService().DirectoryDialog(QStringLiteral("Select destination"), dir, 0, QString(), nullptr) &&
                !dir.isEmpty())
                SetRowFolder(lvPaths->indexOfTopLevelItem(item), dir);
        };
        connect(btnPathsChange, &QPushButton::clicked, this, change);
        connect(lvPaths, &QTreeWidget::itemDoubleClicked, this, change);
        connect(btnPathsDefault, &QPushButton::clicked, this, [this] {
            // An empty folder is what marks the row as last used.
            if (QTreeWidgetItem* item = lvPaths->currentItem())
                SetRowFolder(lvPaths->indexOfTopLevelItem(item), QString());
        });
    }
    // Memory.
    {
        auto* l = new QHBoxLayout(pages[4]);
        txtMemoryUsage = new QLabel(pages[4]);
        auto* change = new QPushButton(QStringLiteral("Limit available memory..."), pages[4]);
        l->addWidget(txtMemoryUsage);
        l->addWidget(change);
        l->addStretch();
        connect(change, &QPushButton::clicked, this, [this] {
            TMemorySettingsDlg dlg(this);
            // The percentage is kept in the label's "Tag" property, and OK saves from there; the
            // text is for display only. Both must be changed together, or the dialog would show
            // one value and store another.
            dlg.SetValue(txtMemoryUsage->property("Tag").toInt());
            if (dlg.exec() == QDialog::Accepted) {
                txtMemoryUsage->setProperty("Tag", dlg.Value());
                txtMemoryUsage->setText(QStringLiteral("%1%").arg(dlg.Value()));
            }
        });
    }

    auto* buttons = new QHBoxLayout;
    btnOk = new QPushButton(QStringLiteral("OK"), this);
    btnOk->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    auto* help = new QPushButton(QStringLiteral("Help"), this);
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(cancel);
    buttons->addWidget(help);
    outer->addLayout(buttons);
    connect(btnOk, &QPushButton::clicked, this, &TOptionsDlg::btnOkClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(help, &QPushButton::clicked, this, [] { ShowHelpContext(OptionsHelpContext); });
    // Qt reports row -1 when the list has no current row; no page belongs to that.
    connect(btnbarKategorie, &QListWidget::currentRowChanged, this, [this](int Row) {
        if (Row >= 0)
            ShowPage(Row);
    });

    // The list has to be filled before FormShow runs, as that looks up the stored design index
    // among its items.
    TSkinNameList skins;
    ListBuiltInSkins(skins);
    for (int i = 0; i < skins.Names.size(); ++i) {
        auto* item = new QListWidgetItem(skins.Names.at(i), lstDesignsDesigns);
        // The item carries the skin's number, which need not be its row. If the name list has no
        // object for an entry, its position is used: entry 3 then gets 3.
        item->setData(Qt::UserRole, skins.Objects.value(i, i));
    }
    resize(720, 440);
    FormShow();
}

// Members are destroyed before the QDialog base deletes the child widgets, so the skin object
// would go first, with the frame still bound to it. Unbinding here happens while both exist.
TOptionsDlg::~TOptionsDlg()
{
    if (previewForm_)
        dskPreviewSkinData->Unbind(previewForm_);
}

// Loads the settings into the controls. While initialising_ is set UpdatePreview returns at once,
// so a skin is loaded only when all the design controls hold their values.
void TOptionsDlg::FormShow()
{
    initialising_ = true;
    rbDesignsOrvelina->setText(QStringLiteral("%1 design").arg(ProgramName()));
    switch (settings_.GetDesignType()) {
    case 1:
        rbDesignsIntern->setChecked(true);
        break;
    case 2:
        rbDesignsExtern->setChecked(true);
        break;
    // An unknown design type is treated as the program's own design.
    default:
        rbDesignsOrvelina->setChecked(true);
    }
    // Falls back to the first skin if the stored index is not in the list, and to no row if the
    // list is empty.
    int row = lstDesignsDesigns->count() > 0 ? 0 : -1;
    for (int i = 0; i < lstDesignsDesigns->count(); ++i)
        if (lstDesignsDesigns->item(i)->data(Qt::UserRole).toInt() == settings_.GetDesignIndex())
            row = i;
    lstDesignsDesigns->setCurrentRow(row);
    txtDesignsFilename->setText(settings_.GetDesignFile());

    const TFlagSet prog = settings_.GetProgOptions();
    chkCommonOpenLast->setChecked(HasFlag(prog, poOpenLast));
    chkCommonAutoRotate->setChecked(HasFlag(prog, poAutoRotate));
    chkCommonRotateOriginal->setChecked(HasFlag(prog, poRotateOriginal));
    txtCommonRecent->setValue(settings_.GetMaxRecent());
    txtCommonUndo->setValue(settings_.GetMaxUndoSteps());
    txtCommonBak->setValue(settings_.GetBackupCopies());
    // For any other stored value neither button is checked, and OK then keeps that value.
    if (settings_.GetViewQuality() == 0)
        rbCommonQualityNormal->setChecked(true);
    else if (settings_.GetViewQuality() == 1)
        rbCommonQualityHigh->setChecked(true);
    // An interval above 3 has no entry, so nothing is selected and OK leaves the stored value
    // alone.
    cbCommonUpdates->setCurrentIndex(settings_.GetUpdateCheckInterval() <= 3 ? settings_.GetUpdateCheckInterval() : -1);
    // Counted in days from 30 December 1899, with the time as the fraction, which the conversion
    // drops: 45292.5 is shown as 01/01/2024. Zero or less is shown as a dash.
    const TDateTime last = settings_.GetLastUpdateCheck();
    lblCommonLastUpdate->setText(
        QStringLiteral("Last check: %1")
            .arg(last > 0 ? QDate(1899, 12, 30).addDays(qint64(last)).toString(QStringLiteral("dd/MM/yyyy")) : QStringLiteral("-")));
    const TFlagSet conf = settings_.GetConfirmations();
    chkConfirmSave->setChecked(HasFlag(conf, cfSave));
    chkConfirmLeave->setChecked(HasFlag(conf, cfLeave));
    chkConfirmDelete->setChecked(HasFlag(conf, cfDelete));
    chkConfirmSerie->setChecked(HasFlag(conf, cfSerie));
    for (int i = 0; i < 4; ++i)
        SetRowFolder(i, settings_.GetDirectory(i));
    txtMemoryUsage->setProperty("Tag", int(settings_.GetMaxMemoryUsage()));
    txtMemoryUsage->setText(QStringLiteral("%1%").arg(settings_.GetMaxMemoryUsage()));

    // A start page outside 0 to 4 opens the first page.
    ShowPage(FStartPage >= 0 && FStartPage < 5 ? FStartPage : 0);
    // Must be cleared before UpdatePreview, which would otherwise do nothing. Both change flags
    // are reset afterwards, so that only the user's actions from here on count.
    initialising_ = false;
    UpdatePreview();
    FDesignChanged = false;
    FQualityChanged = false;
    UpdateButtons();
}

// The one place that writes a row's folder, which keeps the last-used mark and the visible text in
// step. An empty Folder means last used.
void TOptionsDlg::SetRowFolder(int Row, const QString& Folder)
{
    QTreeWidgetItem* item = lvPaths->topLevelItem(Row);
    item->setData(1, LastUsedRole, Folder.isEmpty());
    item->setText(1, Folder.isEmpty() ? QString::fromLatin1(SLastUsedFolder) : Folder);
}

void TOptionsDlg::ShowPage(int Tag)
{
    for (int i = 0; i < 5; ++i)
        pages[i]->setVisible(i == Tag);
    // Without the blocker, setting the row would emit currentRowChanged and call this method
    // again.
    const QSignalBlocker block(btnbarKategorie);
    btnbarKategorie->setCurrentRow(Tag);
}

int TOptionsDlg::CurrentPage() const
{
    // Asks isHidden rather than isVisible, because a page counts as not visible as long as the
    // dialog itself is not shown.
    for (int i = 0; i < 5; ++i)
        if (!pages[i]->isHidden())
            return i;
    return -1;
}

// Common end of the design controls' handlers. The flag set here makes ApplyPreferences reload the
// design after OK.
void TOptionsDlg::DesignClicked()
{
    UpdatePreview();
    FDesignChanged = true;
    UpdateButtons();
}

void TOptionsDlg::UpdatePreview()
{
    if (initialising_)
        return;
    // Kind 0 with index 0 and no file stands when neither the built-in nor the external button is
    // checked.
    uint8_t kind = 0;
    int index = 0;
    QString file;
    if (rbDesignsIntern->isChecked()) {
        kind = SkinKindBuiltIn;
        if (QListWidgetItem* item = lstDesignsDesigns->currentItem())
            index = item->data(Qt::UserRole).toInt();
    } else if (rbDesignsExtern->isChecked()) {
        kind = SkinKindFile;
        file = txtDesignsFilename->text();
    }
    // The loader reports a skin it cannot load and falls back; here that only hides the preview.
    bool failed = false;
    // The handler refers to the local variable failed, so it has to be replaced again before this
    // method ends.
    SetSkinMessageProc([&failed](const QString&) { failed = true; });
    try {
        // Loads into the dialog's own skin object with empty image lists, so trying out a design
        // does not alter the running windows.
        LoadSkin(kind, index, file, TSkinImageLists{}, dskPreviewSkinData.get());
    } catch (const Exception&) {
        // An exception from the loader is treated like a reported message: the preview disappears
        // and the dialog stays usable.
        failed = true;
    }
    SetSkinMessageProc({});
    if (failed) {
        previewForm_->hide();
        return;
    }
    // The frame is sized anew each time, since the panel may have changed size since the last
    // preview.
    previewForm_->setGeometry(0, 0, pnDesignsPreview->width(), pnDesignsPreview->height());
    // The frame's caption spans the frame.
    if (auto* title = previewForm_->findChild<QLabel*>(QStringLiteral("lblPreviewCaption")))
        title->setGeometry(0, 0, previewForm_->width(), title->height());
    dskPreviewSkinData->ApplyTo(previewForm_);
    previewForm_->show();
    previewForm_->update();
}

bool TOptionsDlg::PreviewShown() const
{
    return previewForm_ && !previewForm_->isHidden();
}

void TOptionsDlg::UpdateButtons()
{
    const bool rowSelected = !lvPaths->selectedItems().isEmpty();
    btnPathsChange->setEnabled(rowSelected);
    btnPathsDefault->setEnabled(rowSelected);
    // An external design without a file cannot be confirmed. Whatever changes the radio buttons or
    // the file name must therefore lead here, as DesignClicked does.
    btnOk->setEnabled(!(rbDesignsExtern->isChecked() && txtDesignsFilename->text().isEmpty()));
}

void TOptionsDlg::btnOkClick()
{
    // BeginUpdate and EndUpdate bracket all the setters, so they belong to one update. EndUpdate
    // is reached on both ways out, or the settings would be left in the middle of it.
    settings_.BeginUpdate();
    try {
        // The same numbers that FormShow reads: 1 built-in, 2 from a file, 0 the program's own.
        settings_.SetDesignType(rbDesignsIntern->isChecked() ? 1 : rbDesignsExtern->isChecked() ? 2 : 0);
        QListWidgetItem* item = lstDesignsDesigns->currentItem();
        // Stores -1 when no skin is selected; FormShow later answers that with its fallback row.
        settings_.SetDesignIndex(item && item->isSelected() ? item->data(Qt::UserRole).toInt() : -1);
        settings_.SetDesignFile(txtDesignsFilename->text());
        // Starts from the stored set, not from an empty one, to keep the flags that have no check
        // box here.
        TFlagSet prog = settings_.GetProgOptions();
        prog = WithFlag(prog, poOpenLast, chkCommonOpenLast->isChecked());
        prog = WithFlag(prog, poAutoRotate, chkCommonAutoRotate->isChecked());
        prog = WithFlag(prog, poRotateOriginal, chkCommonRotateOriginal->isChecked());
        settings_.SetProgOptions(prog);
        settings_.SetMaxRecent(txtCommonRecent->value());
        settings_.SetMaxUndoSteps(txtCommonUndo->value());
        settings_.SetBackupCopies(txtCommonBak->value());
        // With neither button checked the stored quality is left as it was.
        if (rbCommonQualityNormal->isChecked())
            settings_.SetViewQuality(0);
        else if (rbCommonQualityHigh->isChecked())
            settings_.SetViewQuality(1);
        if (cbCommonUpdates->currentIndex() >= 0)
            settings_.SetUpdateCheckInterval(uint8_t(cbCommonUpdates->currentIndex()));
        TFlagSet conf = settings_.GetConfirmations();
        conf = WithFlag(conf, cfSave, chkConfirmSave->isChecked());
        conf = WithFlag(conf, cfDelete, chkConfirmDelete->isChecked());
        conf = WithFlag(conf, cfSerie, chkConfirmSerie->isChecked());
        conf = WithFlag(conf, cfLeave, chkConfirmLeave->isChecked());
        settings_.SetConfirmations(conf);
        for (int i = 0; i < 4; ++i) {
            QTreeWidgetItem* row = lvPaths->topLevelItem(i);
            // The last-used mark is tested first, so the placeholder text is never stored as a
            // folder; an empty string is stored instead.
            settings_.SetDirectory(i, row->data(1, LastUsedRole).toBool() ? QString() : row->text(1));
        }
        settings_.SetMaxMemoryUsage(uint8_t(txtMemoryUsage->property("Tag").toInt()));
    } catch (...) {
        // The exception is passed on without accept, so the dialog is not closed as confirmed.
        settings_.EndUpdate();
        throw;
    }
    settings_.EndUpdate();
    // Comes after EndUpdate because ShowPreferences reads the settings as soon as the dialog
    // returns.
    accept();
}

// Carries out the visible part of the change. The wait window encloses all of it and is hidden
// again on success and on failure. The order matters: design first, then view settings, and the
// repaint only when both are in place.
void ApplyPreferences(IPreferencesTarget& Target, bool DesignChanged, bool QualityChanged, int MemoryPercent)
{
    Target.ShowWaitWindow();
    try {
        if (DesignChanged) {
            // The list is taken once, so that the windows that get BeginReload are the same ones
            // that get EndReload.
            const std::vector<IAlbumRefresh*> windows = Target.AlbumWindows();
            for (IAlbumRefresh* window : windows)
                window->BeginReload();
            try {
                Target.LoadDesign();
            } catch (...) {
                // A design that fails to load must not leave the album windows in their reload
                // state, so they are released before the exception goes on.
                for (IAlbumRefresh* window : windows)
                    window->EndReload();
                throw;
            }
            for (IAlbumRefresh* window : windows)
                window->EndReload();
        }
        if (QualityChanged)
            Target.ApplyViewSettings();
        // Repainting and the memory limit are not tied to the two flags; they are done after every
        // accepted dialog.
        Target.Repaint();
        Target.SetMemoryPercentage(MemoryPercent);
    } catch (...) {
        Target.HideWaitWindow();
        throw;
    }
    Target.HideWaitWindow();
}

namespace {

// Adapts the main form to the interface, so that ApplyPreferences needs to know nothing about
// TMainForm. It only borrows the form, which must outlive it.
class TMainFormPreferences : public IPreferencesTarget {
public:
    explicit TMainFormPreferences(TMainForm& Form) : form_(Form) {}
    void ShowWaitWindow() override { form_.ShowWaitWindow(); }
    void HideWaitWindow() override { form_.HideWaitWindow(); }
    std::vector<IAlbumRefresh*> AlbumWindows() override
    {
        std::vector<IAlbumRefresh*> windows;
        for (TAlbumForm* album : form_.AlbumForms())
            windows.push_back(&album->Refresh());
        return windows;
    }
    void LoadDesign() override { form_.LoadDesign(); }
    void ApplyViewSettings() override { form_.ApplyViewSettings(); }
    void Repaint() override { form_.update(); }
    void SetMemoryPercentage(int Percent) override
    {
        // Without an object loader the call does nothing. The limit to 0 to 100 comes before the
        // narrowing to eight bits, where 300 would otherwise turn into 44.
        if (ComPtr<IObjectLoader> loader = GetObjectLoader())
            loader->SetMemoryPercentage(uint8_t(qBound(0, Percent, 100)));
    }

private:
    TMainForm& form_;
};

} // namespace

// Returns true only if the user confirmed and the settings were applied; without user settings the
// dialog is not even created. Form must not be null, as it is dereferenced after the dialog.
bool ShowPreferences(TMainForm* Form, int StartPage)
{
    TUserSettings* settings = GetUserSettings();
    if (!settings)
        return false;
    TOptionsDlg dlg(Form, *settings, StartPage);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    TMainFormPreferences target(*Form);
    // The change flags are read from the dialog object, which is still alive here, while the
    // memory percentage comes from the settings that OK has just written.
    ApplyPreferences(target, dlg.FDesignChanged, dlg.FQualityChanged, settings->GetMaxMemoryUsage());
    return true;
}
