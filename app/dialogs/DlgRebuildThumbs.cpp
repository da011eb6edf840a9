/*
 * Provides two separate thumbnail dialogs, one for rebuilding an album's thumbnails and one for
 * the size and ratio in the user settings. Each pairs a logic class, which loads, limits and
 * stores the values, with a form that fills its controls on the first show and reads them back on
 * OK. The rebuild values start from the album's options and are handed back in the logic's fields;
 * they are written to the album only if the user wants that and is allowed to. The second dialog
 * reads and writes the user settings directly.
 */
#include "app/dialogs/DlgRebuildThumbs.h"

#include "app/core/OrvelaGlobals.h"
#include "app/core/OrvelaUndo.h"
#include "app/core/UserSettings.h"
#include "app/dialogs/ServerForms.h"
#include "controls/dialogs/DialogHelpers.h"
#include "controls/views/CategoryNodes.h"

#include <QBoxLayout>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSpinBox>

#include <cmath>

namespace {

constexpr int RebuildHelpContext = 104;
constexpr int ThumbSizeHelpContext = 10;

// An empty or null option gives Default. A stored 0 is a real value and stays 0.
int OptionInt(IOrvelaDatabase* Album, const QString& Name, int Default)
{
    const Variant v = Album->GetOption(Name);
    return v.IsEmpty() || v.IsNull() ? Default : v.AsInteger();
}

TXspSkinButton* MakeButton(QWidget* Parent, const char* Name, const QString& Caption)
{
    auto* b = new TXspSkinButton(Parent);
    b->setObjectName(QLatin1String(Name));
    b->setText(Caption);
    return b;
}

} // namespace

// The formats are filled in here so that they are present when FormShow calls Preset. Undo may be
// null and is tested before each use.
TRebuildThumbsLogic::TRebuildThumbsLogic() : Undo(GetUndo())
{
    Cascade.FillFormats();
}

// Database must be set by now, as it is used without a test. A ProposedSize of 0 or more wins over
// the album's ThumbSize, which defaults to 20. The form's spin box raises smaller sizes to 20.
void TRebuildThumbsLogic::FormShow()
{
    ThumbSize = ProposedSize >= 0 ? ProposedSize : OptionInt(Database.Get(), QStringLiteral("ThumbSize"), 20);
    const Variant format = Database->GetOption(QStringLiteral("ThumbFormat"));
    Cascade.Preset(format.IsEmpty() || format.IsNull() ? QString() : format.AsString(),
                   OptionInt(Database.Get(), QStringLiteral("ThumbBits"), 0),
                   OptionInt(Database.Get(), QStringLiteral("ThumbCompress"), 0));
    ThumbQuality = OptionInt(Database.Get(), QStringLiteral("ThumbQuality"), 0) != 0;
    // Saving needs a writable album. For database kind 3 the current user must also hold
    // RebuildSaveRights, and a missing server, user or trustee list counts as not allowed. The
    // result sets both the first state of the check box and whether it can be changed.
    bool allowed = !Database->IsReadOnly();
    if (allowed && Database->GetDatabaseKind() == 3) {
        ComPtr<IOrvelaServer> server = Database->GetServer();
        ComPtr<IOrvelaUser> user = server ? server->GetCurrentUser() : nullptr;
        ComPtr<IOrvelaTrustees> trustees = Database->GetTrustees();
        allowed = user && trustees && trustees->HasEffectiveRights(user.Get(), RebuildSaveRights);
    }
    SaveEnabled = allowed;
    SaveSettings = allowed;
}

// The fields are updated in any case, so the caller can use them even when nothing is saved. The
// size is limited first: 5 becomes 20 and 1500 becomes 999.
void TRebuildThumbsLogic::OkClick()
{
    ThumbSize = std::clamp(ThumbSize, 20, 999);
    ThumbFormat = Cascade.SelectedFormatText();
    ThumbBits = Cascade.SelectedBits(24);
    ThumbCompress = Cascade.SelectedCompression(0);
    if (!SaveSettings || !SaveEnabled)
        return;
    // Lock, update and compound operation are opened in this order and closed in reverse, on
    // success as well as on an exception. Each try starts after its opening call, so a failure
    // closes only the levels already open: if BeginUpdate throws, only Unlock runs.
    Database->Lock();
    try {
        Database->BeginUpdate();
        try {
            // Bundles the five option changes into one compound operation. If one of them throws,
            // the operation is closed but the options already set are not taken back here, and the
            // exception goes on to the caller.
            if (Undo)
                Undo->BeginCompoundOperation(Database.Get(), 1, uoProperties, WordFalse);
            try {
                Database->SetOption(QStringLiteral("ThumbSize"), Variant(int32_t(ThumbSize)));
                Database->SetOption(QStringLiteral("ThumbFormat"), Variant(ThumbFormat));
                Database->SetOption(QStringLiteral("ThumbBits"), Variant(int32_t(ThumbBits)));
                Database->SetOption(QStringLiteral("ThumbCompress"), Variant(int32_t(ThumbCompress)));
                // Stored as 1 or 0, while FormShow reads any value other than 0 as high quality.
                Database->SetOption(QStringLiteral("ThumbQuality"), Variant(int32_t(ThumbQuality ? 1 : 0)));
            } catch (...) {
                if (Undo)
                    Undo->EndCompoundOperation(Database.Get());
                throw;
            }
            if (Undo)
                Undo->EndCompoundOperation(Database.Get());
        } catch (...) {
            Database->EndUpdate();
            throw;
        }
        Database->EndUpdate();
    } catch (...) {
        Database->Unlock();
        throw;
    }
    Database->Unlock();
}

TRebuildThumbsDlg::TRebuildThumbsDlg(QWidget* Owner) : QDialog(Owner)
{
    setObjectName(QStringLiteral("RebuildThumbsDlg"));
    setWindowTitle(QStringLiteral("Rebuild thumbnails"));
    txtThumbsSize = new QSpinBox(this);
    txtThumbsSize->setObjectName(QStringLiteral("txtThumbsSize"));
    txtThumbsSize->setRange(20, 999);
    cbThumbsFormat = new TXspSkinComboBox(this);
    cbThumbsFormat->setObjectName(QStringLiteral("cbThumbsFormat"));
    cbThumbsBits = new TXspSkinComboBox(this);
    cbThumbsBits->setObjectName(QStringLiteral("cbThumbsBits"));
    cbThumbsCompr = new TXspSkinComboBox(this);
    cbThumbsCompr->setObjectName(QStringLiteral("cbThumbsCompr"));
    chkThumbsHighQuality = new TXspSkinCheckRadioBox(this);
    chkThumbsHighQuality->setObjectName(QStringLiteral("chkThumbsHighQuality"));
    chkThumbsHighQuality->setText(QStringLiteral("High quality (slower)"));
    chkSaveSettings = new TXspSkinCheckRadioBox(this);
    chkSaveSettings->setObjectName(QStringLiteral("chkSaveSettings"));
    chkSaveSettings->setText(QStringLiteral("Save settings"));
    btnOk = MakeButton(this, "btnOk", QStringLiteral("OK"));
    btnOk->setDefault(true);
    btnCancel = MakeButton(this, "btnCancel", QStringLiteral("Cancel"));
    btnHelp = MakeButton(this, "btnHelp", QStringLiteral("Help"));
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Size (pixels):"), txtThumbsSize);
    form->addRow(QStringLiteral("Graphics format:"), cbThumbsFormat);
    form->addRow(QStringLiteral("Color depth:"), cbThumbsBits);
    form->addRow(QStringLiteral("Compression:"), cbThumbsCompr);
    form->addRow(QString(), chkThumbsHighQuality);
    form->addRow(QString(), chkSaveSettings);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(btnOk);
    bottom->addWidget(btnCancel);
    bottom->addWidget(btnHelp);
    auto* main = new QVBoxLayout(this);
    main->addLayout(form);
    main->addStretch(1);
    main->addLayout(bottom);
    // Ties the cascade to the three combo boxes, so it has to follow their creation.
    combos_ = std::make_unique<TCascadeCombos>(Logic.Cascade, cbThumbsFormat, cbThumbsBits, cbThumbsCompr);
    connect(btnOk, &QPushButton::clicked, this, &TRebuildThumbsDlg::OkClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnHelp, &QPushButton::clicked, this, [] { ShowHelpContext(RebuildHelpContext); });
}

// Cuts the cascade's callback before the combo boxes are destroyed, so a late change cannot reach
// them.
TRebuildThumbsDlg::~TRebuildThumbsDlg()
{
    Logic.Cascade.OnChange = nullptr;
}

// Only the first show loads the values, so the album and ProposedSize must be set before it. A
// later show keeps what the user entered.
void TRebuildThumbsDlg::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    if (!shown_)
        FormShow();
}

void TRebuildThumbsDlg::FormShow()
{
    shown_ = true;
    Logic.FormShow();
    txtThumbsSize->setValue(Logic.ThumbSize);
    combos_->Show();
    chkThumbsHighQuality->setChecked(Logic.ThumbQuality);
    chkSaveSettings->setChecked(Logic.SaveSettings);
    chkSaveSettings->setEnabled(Logic.SaveEnabled);
}

// The flag is set after Logic.OkClick has returned and stays false if saving throws, in which case
// the dialog is not accepted. The local name hides QDialog::done in this method.
void TRebuildThumbsDlg::OkClick()
{
    Logic.ThumbSize = txtThumbsSize->value();
    Logic.ThumbQuality = chkThumbsHighQuality->isChecked();
    Logic.SaveSettings = chkSaveSettings->isChecked();
    bool done = false;
    RunCommand([&] {
        Logic.OkClick();
        done = true;
    });
    if (done)
        accept();
}

// ---------------------------------------------------------------------------------------

QStringList TThumbSizeLogic::RatioEntries()
{
    // The order is shared with RatioOf and RatioIndex. The index is the only link between text and
    // ratio, so the three must change together.
    return {QStringLiteral("4:3 - digital picture (landscape)"), QStringLiteral("3:4 - Digital picture (portrait)"),
            QStringLiteral("3:2 - Paper print (landscape)"), QStringLiteral("2:3 - Paper print (portrait)"),
            QStringLiteral("1:1 - square")};
}

// Index 2 gives 3 by 2. Outside 0 to 4 the answer is an invalid QSize.
QSize TThumbSizeLogic::RatioOf(int Index)
{
    static const QSize ratios[] = {{4, 3}, {3, 4}, {3, 2}, {2, 3}, {1, 1}};
    return Index >= 0 && Index < 5 ? ratios[Index] : QSize();
}

// Compares quotients, so 800 by 600 gives 1.33333 and index 0, just like 4 by 3. Signs are
// ignored, and the tolerance only absorbs rounding. Whatever matches none of the four, 16 by 9 as
// well as 1 by 1, ends at 4, the square entry.
int TThumbSizeLogic::RatioIndex(const QSize& Ratio)
{
    const double value = RatioToFloat({uint32_t(std::abs(Ratio.width())), uint32_t(std::abs(Ratio.height()))});
    const double wanted[] = {4.0 / 3.0, 3.0 / 4.0, 3.0 / 2.0, 2.0 / 3.0};
    for (int i = 0; i < 4; ++i)
        if (std::abs(value - wanted[i]) < 0.00001)
            return i;
    return 4;
}

void TThumbSizeLogic::FormShow(const TUserSettings& Settings)
{
    Size = Settings.GetThumbSize();
    Ratio = RatioIndex(Settings.GetThumbRatio());
}

// The limits are those of the form's spin box, so 10 is saved as 15. A Ratio of -1, which a combo
// box without a selection reports, leaves the stored ratio alone.
void TThumbSizeLogic::OkClick(TUserSettings& Settings) const
{
    Settings.SetThumbSize(std::clamp(Size, 15, 450));
    if (Ratio >= 0 && Ratio < 5)
        Settings.SetThumbRatio(RatioOf(Ratio));
}

TThumbSizeDlg::TThumbSizeDlg(QWidget* Owner) : QDialog(Owner)
{
    setObjectName(QStringLiteral("ThumbSizeDlg"));
    setWindowTitle(QStringLiteral("Adjust Thumbnails"));
    txtGroesse = new QSpinBox(this);
    txtGroesse->setObjectName(QStringLiteral("txtGroesse"));
    txtGroesse->setRange(15, 450);
    cbRatio = new TXspSkinComboBox(this);
    cbRatio->setObjectName(QStringLiteral("cbRatio"));
    cbRatio->addItems(TThumbSizeLogic::RatioEntries());
    btnOk = MakeButton(this, "btnOk", QStringLiteral("OK"));
    btnOk->setDefault(true);
    btnCancel = MakeButton(this, "btnCancel", QStringLiteral("Cancel"));
    btnHelp = MakeButton(this, "btnHelp", QStringLiteral("Help"));
    auto* size = new QHBoxLayout;
    size->addWidget(txtGroesse);
    size->addWidget(new QLabel(QStringLiteral("Pixels"), this));
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Size:"), size);
    form->addRow(QStringLiteral("Page ratio:"), cbRatio);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(btnOk);
    bottom->addWidget(btnCancel);
    bottom->addWidget(btnHelp);
    auto* main = new QVBoxLayout(this);
    main->addLayout(form);
    main->addLayout(bottom);
    connect(btnOk, &QPushButton::clicked, this, &TThumbSizeDlg::OkClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnHelp, &QPushButton::clicked, this, [] { ShowHelpContext(ThumbSizeHelpContext); });
}

void TThumbSizeDlg::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    if (!shown_)
        FormShow();
}

void TThumbSizeDlg::FormShow()
{
    shown_ = true;
    // The user settings must exist here, as the pointer is followed without a test.
    Logic.FormShow(*GetUserSettings());
    txtGroesse->setValue(Logic.Size);
    cbRatio->setCurrentIndex(Logic.Ratio);
}

// Stores the settings before accepting, so the caller can read the new values as soon as the
// dialog returns. Cancel goes straight to reject and leaves them unchanged.
void TThumbSizeDlg::OkClick()
{
    Logic.Size = txtGroesse->value();
    Logic.Ratio = cbRatio->currentIndex();
    Logic.OkClick(*GetUserSettings());
    accept();
}
