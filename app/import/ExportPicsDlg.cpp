/*
 * Shows the picture export as a dialog of three pages, lets the user pick a folder or a burner
 * drive, and starts the export on OK. Values travel both ways: ReadControls copies the option
 * widgets into Logic, and ShowLogic copies Logic back when it reports a change through OnChange or
 * a handler asks for it. Both rely on loading_, which is set while code fills the widgets so that
 * their signals write nothing back. FormShow must run before the dialog is used, because it opens
 * Logic and fills the format list. One burner, possibly none, serves the destination choice and
 * the export run and is shut down with the dialog.
 */
#include "app/import/ExportPicsDlg.h"

#include "app/core/OrvelaGlobals.h"
#include "app/core/UserSettings.h"
#include "common/base/CacheObjects.h"
#include "common/base/XFileHelpers.h"
#include "controls/burn/BurnerLib.h"
#include "controls/burn/SkinedBurnDlg.h"
#include "controls/burn/SkinedBurnProgressFrm.h"
#include "controls/dialogs/DialogHelpers.h"
#include "model/DialogService.h"
#include "model/widgets/StructureDlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// The burner's drives as the folder dialog offers them.
class TExportBurnerTargets : public IDialogBurner {
public:
    explicit TExportBurnerTargets(TKorBurner* Burner) : burner_(Burner) {}
    // Without a burner the count is 0, so a caller that stays below the count never gets to
    // GetDeviceName, which needs one.
    int GetDeviceCount() override { return burner_ ? burner_->GetDeviceCount() : 0; }
    QString GetDeviceName(int Index) override
    {
        TBurnerDeviceInfo info;
        burner_->GetDeviceInfo(Index, info);
        return info.Name;
    }
    // The choice is kept in the burner itself; btnSelectDestClick reads it back through
    // DeviceIndex() once the folder dialog has closed.
    void SelectDevice(int Index) override
    {
        if (burner_)
            burner_->SelectDevice(Index);
    }

private:
    // Borrowed from the dialog, which owns it; null when there is no burning layer.
    TKorBurner* burner_;
};

constexpr int ExportPicsHelpContext = 67;

// The spin box belongs to Parent, so no caller deletes it. Its range starts at 0; the scale edit
// raises that to 1 afterwards.
QSpinBox* SizeEdit(QWidget* Parent, int Max)
{
    auto* e = new QSpinBox(Parent);
    e->setRange(0, Max);
    return e;
}

} // namespace

bool ConfirmDiscErase(const QString& DriveRoot)
{
    IDialogService& dialogs = GetDialogService();
    // An empty root skips the marker test and leads to the general question, so erasing is
    // confirmed in that case too.
    if (!DriveRoot.isEmpty() && FolderHasMediumMarker(DriveRoot))
        return dialogs.MessageBox(QStringLiteral("CD/DVD appears to be an offline medium with offline files.\r\n"
                                                 "Do you really want to delete all offline files?"),
                                  mdtError, mbOK | mbCancel, 3, 0) == mrOK;
    // The confirming button differs between the two questions, mrYes here and mrOK above; any
    // other answer, such as Cancel, returns false.
    return dialogs.MessageBox(QStringLiteral("Do you really want to erase all data on the CD/DVD?"), mdtWarning,
                              mbYes | mbCancel, 3, 0) == mrYes;
}

// Takes over the given burner or creates one, and hands it back set up for the dialog. The result
// is null when none was given and none could be created, so callers must test it.
std::unique_ptr<TKorBurner> PrepareDialogBurner(std::unique_ptr<TKorBurner> Burner)
{
    if (!Burner) {
        try {
            // If the constructor throws, the assignment does not happen and Burner stays null.
            Burner = std::make_unique<TKorBurner>(QString());
        } catch (const Exception&) {
            // No burning layer: folders only.
        }
    }
    if (Burner) {
        Burner->UseImageRecorder = true;
        // Adds the verify bit and keeps the flags already set; the cast is there because the |
        // yields an int.
        Burner->SetWriteFlags(uint8_t(Burner->WriteFlags() | wfVerify));
    }
    return Burner;
}

TExportPicsDlg::TExportPicsDlg(QWidget* Parent, std::unique_ptr<TKorBurner> Burner)
    : QDialog(Parent), burner_(std::move(Burner))
{
    setWindowTitle(QStringLiteral("Export pictures"));
    // Works on the member, since the initializer list has already emptied the parameter.
    burner_ = PrepareDialogBurner(std::move(burner_));

    auto* main = new QHBoxLayout(this);
    auto* bar = new QVBoxLayout;
    btnbarSelection = new QPushButton(QStringLiteral("Selection"), this);
    btnbarSaveOptions = new QPushButton(QStringLiteral("Save options"), this);
    btnbarGraphicOptions = new QPushButton(QStringLiteral("Graphics options"), this);
    for (QPushButton* b : {btnbarSelection, btnbarSaveOptions, btnbarGraphicOptions}) {
        b->setCheckable(true);
        b->setMinimumWidth(120);
        bar->addWidget(b);
    }
    bar->addStretch();
    main->addLayout(bar);
    auto* right = new QVBoxLayout;
    // The order in which the pages are added gives them the indices 0 to 2 that ShowPage expects;
    // btnOkClick also counts on the graphics page being 2.
    pages = new QStackedWidget(this);
    right->addWidget(pages);
    main->addLayout(right, 1);

    // Selection
    auto* selection = new QWidget(pages);
    auto* sl = new QVBoxLayout(selection);
    auto* destBox = new QGroupBox(QStringLiteral("Destination"), selection);
    auto* dl = new QHBoxLayout(destBox);
    txtSelectDest = new QLabel(destBox);
    txtSelectDest->setMinimumWidth(280);
    btnSelectDest = new QPushButton(QStringLiteral("Select..."), destBox);
    dl->addWidget(txtSelectDest, 1);
    dl->addWidget(btnSelectDest);
    sl->addWidget(destBox);
    // Radio buttons exclude each other within one parent widget, so the separate group boxes keep
    // the choices of pictures, subfolders and file names independent.
    auto* picBox = new QGroupBox(QStringLiteral("Pictures"), selection);
    auto* pl = new QGridLayout(picBox);
    rbSelectAll = new QRadioButton(QStringLiteral("All album pictures"), picBox);
    rbSelectMarked = new QRadioButton(QStringLiteral("Only selected pictures"), picBox);
    rbSelectManual = new QRadioButton(QStringLiteral("Only pictures from selected categories"), picBox);
    btnSelectManual = new QPushButton(QStringLiteral("Select..."), picBox);
    pl->addWidget(rbSelectAll, 0, 0);
    pl->addWidget(rbSelectMarked, 1, 0);
    pl->addWidget(rbSelectManual, 2, 0);
    pl->addWidget(btnSelectManual, 2, 1);
    sl->addWidget(picBox);
    sl->addStretch();
    pages->addWidget(selection);

    // Save options
    auto* save = new QWidget(pages);
    auto* vl = new QVBoxLayout(save);
    auto* folderBox = new QGroupBox(QStringLiteral("Create subfolder"), save);
    auto* fl = new QVBoxLayout(folderBox);
    rbSaveNoFolders = new QRadioButton(QStringLiteral("Save no folders"), folderBox);
    rbSaveTags = new QRadioButton(QStringLiteral("Save folders according to theme names"), folderBox);
    rbSaveFolders = new QRadioButton(QStringLiteral("Save folders according to folder names"), folderBox);
    rbSaveRoutes = new QRadioButton(QStringLiteral("Save folders according to route names"), folderBox);
    rbSaveProjects = new QRadioButton(QStringLiteral("Save folders according to project names"), folderBox);
    for (QRadioButton* r : {rbSaveNoFolders, rbSaveTags, rbSaveFolders, rbSaveRoutes, rbSaveProjects})
        fl->addWidget(r); // a hidden button leaves no gap in the box layout
    vl->addWidget(folderBox);
    auto* nameBox = new QGroupBox(QStringLiteral("File names"), save);
    auto* nl = new QVBoxLayout(nameBox);
    rbSaveOrgFilename = new QRadioButton(QStringLiteral("Original file name"), nameBox);
    rbSaveTitle = new QRadioButton(QStringLiteral("Picture names"), nameBox);
    nl->addWidget(rbSaveOrgFilename);
    nl->addWidget(rbSaveTitle);
    vl->addWidget(nameBox);
    vl->addStretch();
    pages->addWidget(save);

    // Graphics options
    auto* graphics = new QWidget(pages);
    auto* gl = new QVBoxLayout(graphics);
    auto* sizeBox = new QGroupBox(QStringLiteral("Picture size"), graphics);
    auto* zl = new QGridLayout(sizeBox);
    chkGraphicScale = new QCheckBox(QStringLiteral("Scale:"), sizeBox);
    txtGraphicScale = SizeEdit(sizeBox, 999);
    // Keeps the scale within the 1..999 that ScalePercent allows.
    txtGraphicScale->setMinimum(1);
    chkGraphicMinSize = new QCheckBox(QStringLiteral("Minimum size"), sizeBox);
    chkGraphicMaxSize = new QCheckBox(QStringLiteral("Maximum size"), sizeBox);
    // The size edits accept more than the export does: up to 99999 can be typed, and ClampSizes
    // then brings a checked box down to 10000.
    txtGraphicMinWidth = SizeEdit(sizeBox, 99999);
    txtGraphicMinHeight = SizeEdit(sizeBox, 99999);
    txtGraphicMaxWidth = SizeEdit(sizeBox, 99999);
    txtGraphicMaxHeight = SizeEdit(sizeBox, 99999);
    zl->addWidget(chkGraphicScale, 0, 0);
    zl->addWidget(txtGraphicScale, 0, 1);
    zl->addWidget(new QLabel(QStringLiteral("%"), sizeBox), 0, 2);
    zl->addWidget(new QLabel(QStringLiteral("Width"), sizeBox), 1, 1);
    zl->addWidget(new QLabel(QStringLiteral("Height"), sizeBox), 1, 3);
    zl->addWidget(chkGraphicMinSize, 2, 0);
    zl->addWidget(txtGraphicMinWidth, 2, 1);
    zl->addWidget(new QLabel(QStringLiteral("x"), sizeBox), 2, 2);
    zl->addWidget(txtGraphicMinHeight, 2, 3);
    zl->addWidget(new QLabel(QStringLiteral("Pixels"), sizeBox), 2, 4);
    zl->addWidget(chkGraphicMaxSize, 3, 0);
    zl->addWidget(txtGraphicMaxWidth, 3, 1);
    zl->addWidget(new QLabel(QStringLiteral("x"), sizeBox), 3, 2);
    zl->addWidget(txtGraphicMaxHeight, 3, 3);
    zl->addWidget(new QLabel(QStringLiteral("Pixels"), sizeBox), 3, 4);
    gl->addWidget(sizeBox);
    auto* formatBox = new QGroupBox(QStringLiteral("Graphics format"), graphics);
    auto* ol = new QGridLayout(formatBox);
    cbGraphicFormat = new QComboBox(formatBox);
    cbGraphicBits = new QComboBox(formatBox);
    cbGraphicCompress = new QComboBox(formatBox);
    lblGraphicBits = new QLabel(QStringLiteral("Color depth:"), formatBox);
    lblGraphicCompress = new QLabel(QStringLiteral("Compression:"), formatBox);
    ol->addWidget(new QLabel(QStringLiteral("File format:"), formatBox), 0, 0);
    ol->addWidget(cbGraphicFormat, 0, 1, 1, 2);
    ol->addWidget(lblGraphicBits, 1, 0);
    ol->addWidget(cbGraphicBits, 1, 1, 1, 2);
    ol->addWidget(lblGraphicCompress, 2, 0);
    ol->addWidget(cbGraphicCompress, 2, 1, 1, 2);
    lblGraphicQuality = new QLabel(QStringLiteral("JPEG quality factor: 90"), formatBox);
    slGraphicQuality = new QSlider(Qt::Horizontal, formatBox);
    // Starting values only: ShowLogic sets the range, value and label text from Logic as soon as
    // the chosen format has a quality setting.
    slGraphicQuality->setMinimum(10);
    slGraphicQuality->setMaximum(100);
    slGraphicQuality->setValue(80);
    lblQualityLow = new QLabel(QStringLiteral("Lower quality / smaller file"), formatBox);
    lblQualityHigh = new QLabel(QStringLiteral("Higher quality / bigger file"), formatBox);
    lblQualityHigh->setAlignment(Qt::AlignRight);
    ol->addWidget(lblGraphicQuality, 3, 0, 1, 3);
    ol->addWidget(slGraphicQuality, 4, 0, 1, 3);
    ol->addWidget(lblQualityLow, 5, 0);
    ol->addWidget(lblQualityHigh, 5, 2);
    gl->addWidget(formatBox);
    gl->addStretch();
    pages->addWidget(graphics);

    auto* buttons = new QHBoxLayout;
    btnHelp = new QPushButton(QStringLiteral("Help"), this);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnOk = new QPushButton(QStringLiteral("OK"), this);
    btnOk->setDefault(true);
    buttons->addWidget(btnHelp);
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    right->addLayout(buttons);

    // The page buttons use clicked, not toggled, because ShowPage calls setChecked on them and
    // would otherwise trigger itself.
    connect(btnbarSelection, &QPushButton::clicked, this, [this] { ShowPage(0); });
    connect(btnbarSaveOptions, &QPushButton::clicked, this, [this] { ShowPage(1); });
    connect(btnbarGraphicOptions, &QPushButton::clicked, this, [this] { ShowPage(2); });
    connect(btnSelectDest, &QPushButton::clicked, this, &TExportPicsDlg::btnSelectDestClick);
    connect(btnSelectManual, &QPushButton::clicked, this, &TExportPicsDlg::btnSelectManualClick);
    connect(btnOk, &QPushButton::clicked, this, &TExportPicsDlg::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnHelp, &QPushButton::clicked, this, [] { ShowHelpContext(ExportPicsHelpContext); });
    // Switching a radio button emits toggled for the old and the new one, so ReadControls runs
    // twice; it reads the whole state each time, so the last run settles it.
    for (QRadioButton* r : {rbSelectAll, rbSelectMarked, rbSelectManual, rbSaveNoFolders, rbSaveTags, rbSaveFolders,
                            rbSaveRoutes, rbSaveProjects, rbSaveOrgFilename, rbSaveTitle})
        connect(r, &QRadioButton::toggled, this, [this] { ReadControls(); });
    for (QCheckBox* c : {chkGraphicScale, chkGraphicMinSize, chkGraphicMaxSize})
        connect(c, &QCheckBox::toggled, this, [this] { ReadControls(); });
    // Typing into an edit checks its box; leaving a width or height clamps.
    const struct {
        QSpinBox* Edit;
        QCheckBox* Box;
    } edits[] = {{txtGraphicScale, chkGraphicScale},     {txtGraphicMinWidth, chkGraphicMinSize},
                 {txtGraphicMinHeight, chkGraphicMinSize}, {txtGraphicMaxWidth, chkGraphicMaxSize},
                 {txtGraphicMaxHeight, chkGraphicMaxSize}};
    for (const auto& e : edits) {
        // The lambda needs its own copy of the pointer, because the edits array is gone once the
        // constructor returns.
        QCheckBox* box = e.Box;
        connect(e.Edit, &QSpinBox::valueChanged, this, [this, box] {
            // Without this test the setValue calls in ShowLogic and FormShow would check boxes the
            // user left unchecked.
            if (loading_)
                return;
            box->setChecked(true);
            // setChecked emits toggled only when the box was unchecked; if it was checked already,
            // this call is what brings the new number into Logic.
            ReadControls();
        });
        // The scale edit is left out because its own range already limits it and ClampSizes deals
        // with the size boxes.
        if (e.Edit != txtGraphicScale)
            connect(e.Edit, &QSpinBox::editingFinished, this, [this] {
                if (loading_)
                    return;
                // The order matters: ClampSizes works on Logic, so the edits are read first and
                // the result is shown last. With the maximum box checked, a width of 20000 is
                // read, cut to 10000 and written back to the edit.
                ReadControls();
                Logic.ClampSizes();
                ShowLogic();
            });
    }
    // Clearing and refilling a combo box also emits this signal, with index -1 for an empty list;
    // loading_ keeps such values out of Logic.
    connect(cbGraphicFormat, &QComboBox::currentIndexChanged, this, [this](int Index) {
        if (!loading_)
            Logic.SelectFormatCombo(Index);
    });
    connect(cbGraphicBits, &QComboBox::currentIndexChanged, this, [this](int Index) {
        if (!loading_)
            Logic.SelectBits(Index);
    });
    connect(cbGraphicCompress, &QComboBox::currentIndexChanged, this, [this](int Index) {
        if (!loading_)
            Logic.SelectCompression(Index);
    });
    connect(slGraphicQuality, &QSlider::valueChanged, this, [this](int Value) {
        if (!loading_)
            Logic.SetQuality(Value);
    });
    // Changes reported while widgets are being filled are dropped. During FormShow this prevents a
    // display before the format list is complete; FormShow calls ShowLogic itself at its end.
    Logic.OnChange = [this] {
        if (!loading_)
            ShowLogic();
    };

    // Both burn steps capture the dialog as parent of their windows and get the burner as an
    // argument, so they may be called only while the dialog exists.
    BurnSteps.Confirm = [this](TKorBurner* B) {
        int copies = 1;
        return ExecuteBurnDialog(this, nullptr, nullptr,
                                 [B](QObject*, bool& Continue) {
                                     // The burn dialog learns through Continue whether it may
                                     // erase the disc; the drive letter serves as the root to
                                     // search for the offline marker.
                                     Continue = ConfirmDiscErase(B->DriveLetter());
                                 },
                                 QStringLiteral("Export pictures"), B, copies, 18);
    };
    BurnSteps.Progress = [this](TKorBurner* B) {
        QString error;
        ExecuteBurnProgress(this, nullptr, QStringLiteral("Export pictures"), B, error);
        return error;
    };
}

TExportPicsDlg::~TExportPicsDlg()
{
    // Cut off first, so that no change in Logic during teardown calls ShowLogic on a dialog that
    // is being destroyed.
    Logic.OnChange = nullptr;
    if (burner_) {
        try {
            // Destroy may throw, and an exception leaving a destructor would end the program, so
            // it is caught here.
            burner_->Destroy();
        } catch (const Exception&) {
            // A busy burner is cancelled by its destructor.
        }
    }
}

void TExportPicsDlg::FormShow(const QString& DefaultFolder)
{
    // Set before the first widget is touched, because the setChecked and setValue calls below
    // would otherwise run ReadControls on half-filled controls.
    loading_ = true;
    Logic.Open(DefaultFolder);
    // These defaults do not reach Logic while loading_ is set. They repeat the initial values in
    // TExportPicsLogic (epcMarked, efcNone, encTitle, 100), so change both together; at the
    // latest, OK reads them.
    rbSelectMarked->setChecked(true);
    rbSaveNoFolders->setChecked(true);
    rbSaveTitle->setChecked(true);
    txtGraphicScale->setValue(100);
    // Must follow Open, which reads the album options. As "Save no folders" has just been checked,
    // no hidden button can remain the chosen one.
    rbSaveTags->setVisible(Logic.KindShown[0]);
    rbSaveFolders->setVisible(Logic.KindShown[1]);
    rbSaveRoutes->setVisible(Logic.KindShown[2]);
    rbSaveProjects->setVisible(Logic.KindShown[3]);
    // Cleared first so that a second call does not list the formats twice.
    cbGraphicFormat->clear();
    cbGraphicFormat->addItems(Logic.FormatTexts());
    loading_ = false;
    ShowLogic();
    ShowPage(0);
}

void TExportPicsDlg::ShowPage(int Index)
{
    pages->setCurrentIndex(Index);
    // A click toggles a checkable button, so clicking the button of the current page would uncheck
    // it; setting all three restores the display.
    btnbarSelection->setChecked(Index == 0);
    btnbarSaveOptions->setChecked(Index == 1);
    btnbarGraphicOptions->setChecked(Index == 2);
}

// Copies the radio buttons, check boxes and size numbers. Destination, categories, format and
// quality are not read here, since their own handlers put them into Logic directly.
void TExportPicsDlg::ReadControls()
{
    if (loading_)
        return;
    Logic.PictureChoice = rbSelectAll->isChecked() ? epcAll : (rbSelectManual->isChecked() ? epcCategories : epcMarked);
    Logic.FolderChoice = rbSaveTags->isChecked()       ? efcThemes
                         : rbSaveFolders->isChecked()  ? efcFolders
                         : rbSaveRoutes->isChecked()   ? efcRoutes
                         : rbSaveProjects->isChecked() ? efcProjects
                                                       : efcNone;
    Logic.NameChoice = rbSaveOrgFilename->isChecked() ? encOriginal : encTitle;
    Logic.Scale = chkGraphicScale->isChecked();
    Logic.ScalePercent = txtGraphicScale->value();
    // The numbers are copied even when the box is unchecked, so they survive switching a limit off
    // and on again.
    Logic.MinSize = {chkGraphicMinSize->isChecked(), txtGraphicMinWidth->value(), txtGraphicMinHeight->value()};
    Logic.MaxSize = {chkGraphicMaxSize->isChecked(), txtGraphicMaxWidth->value(), txtGraphicMaxHeight->value()};
    UpdateOkButton();
}

// Writes destination, sizes, format and quality into the widgets, but not the radio buttons, check
// boxes or scale. The size edits are overwritten, so typed values must have gone through
// ReadControls before.
void TExportPicsDlg::ShowLogic()
{
    // A plain flag, not a counter: this method clears it at the end, so code that still needs the
    // guard must not call it halfway.
    loading_ = true;
    const QFontMetrics metrics(txtSelectDest->font());
    QString text = Logic.DestText();
    // A folder path is shortened in the middle, so its start and end stay readable. It gets the
    // label's width less that of the prefix: a label of 300 pixels and a prefix of 50 leave 250.
    // The floor of 40 applies when the label is too narrow.
    if (Logic.DeviceIndex < 0 && !Logic.DestFolder.isEmpty())
        text = QStringLiteral("Folder: %1")
                   .arg(metrics.elidedText(Logic.DestFolder, Qt::ElideMiddle,
                                           std::max(40, txtSelectDest->width() -
                                                            metrics.horizontalAdvance(QStringLiteral("Folder: %s")))));
    txtSelectDest->setText(text);
    txtGraphicMinWidth->setValue(Logic.MinSize.Width);
    txtGraphicMinHeight->setValue(Logic.MinSize.Height);
    txtGraphicMaxWidth->setValue(Logic.MaxSize.Width);
    txtGraphicMaxHeight->setValue(Logic.MaxSize.Height);
    // The combo index is one above the cascade's because of the leading "No change", so a
    // FormatIndex of -1 selects entry 0.
    cbGraphicFormat->setCurrentIndex(Logic.FormatComboIndex());
    // Rebuilds a dependent list from the cascade and disables the box and its label when there is
    // nothing to choose.
    auto fill = [](QComboBox* Box, QLabel* Label, const std::vector<TCascadeEntry>& List, int Index) {
        Box->clear();
        for (const TCascadeEntry& e : List)
            Box->addItem(e.Text, e.Code);
        // Set after the items, because adding the first item to an empty box makes it current and
        // would override an index set earlier.
        Box->setCurrentIndex(Index);
        Box->setEnabled(!List.empty());
        Label->setEnabled(!List.empty());
    };
    fill(cbGraphicBits, lblGraphicBits, Logic.Cascade.BitsList, Logic.Cascade.BitsIndex);
    fill(cbGraphicCompress, lblGraphicCompress, Logic.Cascade.CompressionList, Logic.Cascade.CompressionIndex);
    for (QWidget* w : std::initializer_list<QWidget*>{slGraphicQuality, lblGraphicQuality, lblQualityLow, lblQualityHigh})
        w->setEnabled(Logic.QualityEnabled);
    if (Logic.QualityEnabled) {
        // The range goes first, since a slider forces its value into the current range: with 10 to
        // 100 still in force, a value of 5 would become 10.
        slGraphicQuality->setRange(Logic.QualityMin, Logic.QualityMax);
        slGraphicQuality->setValue(Logic.Quality);
        lblGraphicQuality->setText(Logic.QualityText());
    }
    loading_ = false;
    UpdateOkButton();
}

void TExportPicsDlg::UpdateOkButton()
{
    btnOk->setEnabled(Logic.OkEnabled());
}

void TExportPicsDlg::btnSelectDestClick()
{
    // The folder dialog edits this copy, so cancelling leaves the destination in Logic as it was.
    QString folder = Logic.DestFolder;
    TExportBurnerTargets targets(burner_.get());
    // Drops the earlier drive, so that an index of 0 or more after the dialog can only come from
    // the choice made in it.
    if (burner_)
        burner_->SelectDevice(-1);
    if (!GetDialogService().DirectoryDialog(QStringLiteral("Select destination"), folder, 0, QString(),
                                            burner_ ? &targets : nullptr))
        return;
    // A selected drive takes precedence over the folder text.
    if (burner_ && burner_->DeviceIndex() >= 0)
        Logic.SetDevice(burner_->DeviceIndex(), targets.GetDeviceName(burner_->DeviceIndex()));
    else
        Logic.SetDestFolder(folder);
}

void TExportPicsDlg::btnSelectManualClick()
{
    TCategorySelection selection;
    if (!SelectCategories(nullptr, QStringLiteral("Select category"), ExportPicsHelpContext, nullptr, 1, Logic.Database.Get(),
                          uint8_t(ccFolders | ccThemes | ccRoutes | ccProjects), 0, uint16_t(1u << 2), selection,
                          true))
        return;
    // Cleared only after the selection was confirmed, so cancelling keeps the earlier categories.
    Logic.SelectedCategories.clear();
    // Empty records are skipped, and just kind and id are copied, because the selection ends with
    // this method.
    for (const auto& record : selection)
        if (record)
            Logic.SelectedCategories.push_back({record->Kind, record->ObjectId});
    rbSelectManual->setChecked(true);
    // Needed when the radio button was checked already: no toggled signal comes then, yet the OK
    // button must be judged again with the new categories.
    ReadControls();
}

void TExportPicsDlg::btnOkClick()
{
    // Reading, clamping and checking run in this order, so the check sees the same sizes as the
    // export.
    ReadControls();
    Logic.ClampSizes();
    int focus = 0;
    const QString error = Logic.CheckSizes(focus);
    if (focus) {
        // The page is switched first, because an edit on a hidden page cannot show the focus.
        ShowPage(2);
        (focus == 1 ? txtGraphicMinWidth : txtGraphicMinHeight)->setFocus();
    }
    try {
        // Thrown rather than shown here, so that a size error takes the same path as a failed
        // export: one message box, and the dialog stays open.
        if (!error.isEmpty())
            throw Exception(error);
        // A loader set on the dialog beforehand wins over the global one.
        ComPtr<IObjectLoader> loader = Loader ? Loader : GetObjectLoader();
        // Without user settings the extended export is off.
        const bool extended = GetUserSettings() && GetUserSettings()->GetExtendedExport();
        // False means the run ended before writing, for instance after a declined question; the
        // dialog then stays open with its choices.
        if (ExecutePictureExport(Logic, loader.Get(), burner_.get(), extended, BurnSteps))
            accept();
    } catch (const Exception& e) {
        GetDialogService().MessageBox(e.Message(), mdtError, mbOK, 0, 0);
    }
    // Reached after success, refusal and error alike, so the edits show the sizes as ClampSizes
    // left them.
    ShowLogic();
}
