/*
 * Runs a modal dialog that picks a burner device and its write settings. The state object reads
 * the burner into a plain record of control values, and Refresh copies that record into the
 * widgets; edits travel back through TakeEdits. A timer polls the burner and rebuilds the record
 * when readiness changes or a device has been chosen. Device choices reach the burner at once,
 * while speed and write flags wait for OK. The copy count is handed back to the caller instead of
 * the burner.
 */
#include "controls/burn/SkinedBurnDlg.h"

#include "controls/burn/BurnMessages.h"
#include "controls/burn/SkinedBurnProgressFrm.h"
#include "controls/dialogs/DialogHelpers.h"
#include "controls/dialogs/OwnSkin.h"

#include <QApplication>
#include <QGroupBox>
#include <QTimer>

#include <cmath>

const char* const SBurnCDDVDCaption = "Burn CD/DVD";
const char* const SReady = "Bereit";
const char* const SNotReady = "Nicht Bereit";
const char* const SEraseCDRW = "CD/DVD-RW l\xc3\xb6schen";

namespace {

// The captions hold UTF-8 bytes: the two bytes \xc3\xb6 become the single letter ö here, where a
// Latin-1 conversion would give two characters.
QString Utf8(const char* Text)
{
    return QString::fromUtf8(Text);
}

// Runs a handler of the form; its errors go to the application's error display.
template <typename F>
bool Guarded(F&& Handler)
{
    // True means the handler ran to its end. The OK button relies on this to decide whether the
    // dialog may close, and the timer and erase handlers rely on it to reach the line that
    // restarts polling.
    try {
        Handler();
        return true;
    } catch (const Exception& e) {
        GetBurnMessages().ReportError(e);
        return false;
    }
}

// Gives the current entries in order, so that Refresh can compare them with the wanted list and
// leave an unchanged box alone.
QStringList Items(const QComboBox* Box)
{
    QStringList items;
    for (int i = 0; i < Box->count(); ++i)
        items.append(Box->itemText(i));
    return items;
}

} // namespace

// ---------------------------------------------------------------------------------------
// State

TBurnDialogState::TBurnDialogState(TKorBurner& Burner, int Copies, uint8_t Options) : burner_(Burner), options_(Options)
{
    Controls.Copies = Copies;
}

// Fills the record from the burner before the first poll. Readiness text and speeds are not read
// here; they come with the first Poll.
void TBurnDialogState::Show()
{
    Controls.Devices.clear();
    Controls.DeviceIndexes.clear();
    const int count = burner_.GetDeviceCount();
    // Both lists grow together, so an entry's position in Devices is also its position in
    // DeviceIndexes.
    for (int i = 0; i < count; ++i) {
        TBurnerDeviceInfo info;
        burner_.GetDeviceInfo(i, info);
        Controls.Devices.append(info.Name);
        Controls.DeviceIndexes.append(i);
    }
    // indexOf gives -1 when the burner's current device is not in the list, which leads to the
    // choice of entry 0 below. With an empty list the item stays -1.
    Controls.DeviceItem = int(Controls.DeviceIndexes.indexOf(burner_.DeviceIndex()));
    if (Controls.DeviceItem < 0 && !Controls.Devices.isEmpty())
        DeviceChanged(0);
    const uint8_t flags = burner_.WriteFlags();
    Controls.FinalizeChecked = flags & wfFinalize;
    Controls.VerifyChecked = flags & wfVerify;
    EnableOptions(true);
    // Poll computes only 0 or 1, so -2 matches neither and the next tick rebuilds the controls.
    Tag = -2;
    UpdateButtons();
}

// A box can be changed only if the caller allowed it and the current device permits it. With
// Options 2, Enabled true gives Finalize enabled and Verify disabled; Enabled false disables both.
// The checked values are not touched.
void TBurnDialogState::EnableOptions(bool Enabled)
{
    Controls.FinalizeEnabled = Enabled && (options_ & bdoFinalize);
    Controls.VerifyEnabled = Enabled && (options_ & bdoVerify);
}

// Rebuilds the record only when readiness differs from Tag. A drive that stays ready gives 1
// against 1 and returns false, so the user's speed choice survives the ticks; a change from 0 to 1
// reads the speeds again and selects the first.
bool TBurnDialogState::Poll(const std::function<void(bool)>& Busy)
{
    const int ready = burner_.GetState(true) == bsIdleReady ? 1 : 0;
    if (ready == Tag)
        return false;
    Tag = ready;
    // The image recorder offers no speed choice and is held to a single copy, and both option
    // boxes are locked whatever Options allows.
    if (ready && burner_.ImageRecorderSelected()) {
        Controls.Status = Utf8(SReady);
        Controls.SpeedEnabled = false;
        Controls.SpeedItem = -1;
        Controls.CopiesEnabled = false;
        Controls.Copies = 1;
        EnableOptions(false);
        UpdateButtons();
    } else if (ready) {
        // Ties Busy(false) to leaving the scope, so the wait cursor set by Busy(true) is also
        // removed when reading the speeds throws. An empty Busy is skipped, which lets Poll run
        // without a form.
        struct TBusy {
            const std::function<void(bool)>& Busy;
            explicit TBusy(const std::function<void(bool)>& B) : Busy(B)
            {
                if (Busy)
                    Busy(true);
            }
            ~TBusy()
            {
                if (Busy)
                    Busy(false);
            }
        } busy(Busy);
        Controls.Status = Utf8(SReady);
        Controls.SpeedEnabled = true;
        Controls.Speeds.clear();
        const int count = burner_.GetSpeedCount();
        for (int i = 0; i < count; ++i)
            Controls.Speeds.append(burner_.GetSpeedText(i));
        // The first speed is preselected; -1 means no selection when the drive reports none.
        Controls.SpeedItem = count > 0 ? 0 : -1;
        Controls.CopiesEnabled = true;
        EnableOptions(true);
        UpdateButtons();
    } else {
        // The speed list keeps its old entries while the drive is not ready; only the selection is
        // cleared. Copies and the permitted options remain editable.
        Controls.Status = Utf8(SNotReady);
        Controls.SpeedEnabled = false;
        Controls.SpeedItem = -1;
        Controls.CopiesEnabled = true;
        EnableOptions(true);
        UpdateButtons();
    }
    return true;
}

// Translates the list entry into the burner's device index. With three entries, items 0 to 2 are
// looked up, while -1 or 3 selects device -1 and so avoids reading outside the list.
void TBurnDialogState::DeviceChanged(int Item)
{
    Controls.DeviceItem = Item;
    burner_.SelectDevice(Item >= 0 && Item < Controls.DeviceIndexes.size() ? Controls.DeviceIndexes[Item] : -1);
    // The new device may have the same readiness as the old one. Without this reset Poll would see
    // no change and keep showing the old device's speeds.
    Tag = -2;
}

// Asks the burner again for its state instead of using Tag, since Show calls this while Tag is
// still -2. Erasing also needs a real drive, so the image recorder enables OK but not Delete.
void TBurnDialogState::UpdateButtons()
{
    const bool ready = burner_.GetState(true) == bsIdleReady;
    Controls.OkEnabled = ready;
    Controls.DeleteEnabled = ready && !burner_.ImageRecorderSelected();
}

// Writes the record to the burner, so TakeEdits must have run first. Copies is not passed on here;
// ExecuteBurnDialog returns it.
void TBurnDialogState::Accept()
{
    // The image recorder has no speeds and would refuse one.
    if (!burner_.ImageRecorderSelected())
        burner_.SetSpeedIndex(Controls.SpeedItem);
    // Starts from the burner's present flags and changes just the Finalize and Verify bits, so
    // other bits keep their values.
    uint8_t flags = burner_.WriteFlags();
    flags = Controls.FinalizeChecked ? (flags | wfFinalize) : (flags & ~wfFinalize);
    burner_.SetWriteFlags(flags);
    flags = Controls.VerifyChecked ? (flags | wfVerify) : (flags & ~wfVerify);
    burner_.SetWriteFlags(flags);
}

// ---------------------------------------------------------------------------------------
// Form

TSkinedBurnDialog::TSkinedBurnDialog(QWidget* Owner, TKorBurner& Burner, int Copies, uint8_t Options)
    : QDialog(Owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), state_(Burner, Copies, Options),
      skinData_(std::make_unique<TspSkinData>())
{
    setObjectName(QStringLiteral("SkinedBurnDialog"));
    setWindowTitle(Utf8(SBurnCDDVDCaption));
    setFixedSize(393, 353);
    auto label = [](QWidget* Parent, const char* Name, const QString& Caption, int X, int Y, int W) {
        auto* l = new TXspSkinStdLabel(Parent);
        l->setObjectName(QLatin1String(Name));
        l->setText(Caption);
        l->setGeometry(X, Y, W, 20);
        return l;
    };
    auto button = [this](const char* Name, const QString& Caption, int X) {
        auto* b = new TXspSkinButton(this);
        b->setObjectName(QLatin1String(Name));
        b->setText(Caption);
        b->setGeometry(X, 318, 75, 25);
        // Buttons in a QDialog are auto-default unless told otherwise, and a focused one would
        // then take the Enter key from btnOK, the default button.
        b->setAutoDefault(false);
        return b;
    };

    grpDevice = new QGroupBox(QStringLiteral("Device"), this);
    grpDevice->setObjectName(QStringLiteral("grpDevice"));
    grpDevice->setGeometry(8, 8, 377, 92);
    cbDevice = new TXspSkinComboBox(grpDevice);
    cbDevice->setObjectName(QStringLiteral("cbDevice"));
    cbDevice->setGeometry(12, 24, 353, 24);
    cbDevice->Loaded();
    lblStatus = label(grpDevice, "lblStatus", QStringLiteral("Status:"), 12, 60, 80);
    txtStatus = label(grpDevice, "txtStatus", QStringLiteral("[Status]"), 100, 60, 265);

    grpOptions = new QGroupBox(QStringLiteral("Settings"), this);
    grpOptions->setObjectName(QStringLiteral("grpOptions"));
    grpOptions->setGeometry(8, 108, 377, 150);
    lblSpeed = label(grpOptions, "lblSpeed", QStringLiteral("Speed:"), 12, 28, 80);
    cbSpeed = new TXspSkinComboBox(grpOptions);
    cbSpeed->setObjectName(QStringLiteral("cbSpeed"));
    cbSpeed->setGeometry(100, 26, 110, 24);
    cbSpeed->Loaded();
    lblCopies = label(grpOptions, "lblCopies", QStringLiteral("Copies:"), 12, 62, 80);
    txtCopies = new TXspSkinSpinEdit(grpOptions);
    txtCopies->setObjectName(QStringLiteral("txtCopies"));
    txtCopies->setGeometry(100, 60, 70, 24);
    txtCopies->setDecimals(0);
    txtCopies->setSingleStep(1);
    txtCopies->setRange(1, 99);
    txtCopies->MinValue = 1;
    txtCopies->MaxValue = 99;
    txtCopies->SetValue(1);
    chkFinalize = new TXspSkinCheckRadioBox(grpOptions);
    chkFinalize->setObjectName(QStringLiteral("chkFinalize"));
    chkFinalize->setText(QStringLiteral("Finalize CD/DVD"));
    chkFinalize->setGeometry(12, 94, 353, 22);
    chkVerify = new TXspSkinCheckRadioBox(grpOptions);
    chkVerify->setObjectName(QStringLiteral("chkVerify"));
    chkVerify->setText(QStringLiteral("Verify data after burning"));
    chkVerify->setGeometry(12, 120, 353, 22);

    btnClearRW = button("btnClearRW", QStringLiteral("Delete"), 8);
    btnOK = button("btnOK", QStringLiteral("OK"), 146);
    btnOK->setDefault(true);
    btnCancel = button("btnCancel", QStringLiteral("Cancel"), 227);
    btnHelp = button("btnHelp", QStringLiteral("Help"), 310);

    // Only set up here; showEvent starts it once the state has been filled.
    tmrBurner = new QTimer(this);
    tmrBurner->setObjectName(QStringLiteral("tmrBurner"));
    tmrBurner->setInterval(250);

    for (TXSkinClient* c : std::initializer_list<TXSkinClient*>{cbDevice, lblStatus, txtStatus, lblSpeed, cbSpeed, lblCopies,
                                                               txtCopies, chkFinalize, chkVerify, btnClearRW, btnOK,
                                                               btnCancel, btnHelp})
        c->SetSkinData(skinData_.get());

    // The signals are connected after the initial values are set. Otherwise SetValue(1) above
    // could run TakeEdits and overwrite the copy count given to the constructor.
    connect(cbDevice, &QComboBox::currentIndexChanged, this, [this] {
        if (!refreshing_)
            Guarded([this] { cbDeviceChange(); });
    });
    auto edited = [this] {
        if (!refreshing_)
            TakeEdits();
    };
    connect(cbSpeed, &QComboBox::currentIndexChanged, this, edited);
    connect(txtCopies, &QDoubleSpinBox::valueChanged, this, edited);
    connect(chkFinalize, &QCheckBox::toggled, this, edited);
    connect(chkVerify, &QCheckBox::toggled, this, edited);
    connect(tmrBurner, &QTimer::timeout, this, [this] { tmrBurnerTimer(); });
    connect(btnClearRW, &QPushButton::clicked, this, [this] { btnClearRWClick(); });
    connect(btnOK, &QPushButton::clicked, this, [this] {
        // A failure keeps the dialog open: the settings were not all taken.
        if (Guarded([this] { btnOKClick(); }))
            accept();
    });
    // Cancel leaves without Accept, so the speed and flags in the controls are dropped. A device
    // chosen meanwhile stays selected in the burner.
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Members are destroyed before the base class deletes the child widgets, so the skin is released
// here while both the skin data and the controls still exist.
TSkinedBurnDialog::~TSkinedBurnDialog()
{
    tmrBurner->stop();
    ReleaseOwnSkin(this);
}

void TSkinedBurnDialog::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    // A dialog can be shown more than once; the guard keeps a later show from resetting the user's
    // choices and centering the window again.
    if (!shown_) {
        shown_ = true;
        CenterOnForm(this, ApplicationMainForm());
        Guarded([this] { FormShow(); });
        tmrBurner->start();
    }
}

void TSkinedBurnDialog::FormShow()
{
    skinData_->Bind(this);
    skinData_->Bind(grpDevice);
    skinData_->Bind(grpOptions);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Restores the cursor on every way out, including an exception from the burner while the
    // devices are read.
    struct TRestore {
        ~TRestore() { QApplication::restoreOverrideCursor(); }
    } restore;
    state_.Show();
    Refresh();
}

// The timer is stopped during the poll because processEvents below could otherwise deliver another
// timeout and enter Poll a second time.
void TSkinedBurnDialog::tmrBurnerTimer()
{
    tmrBurner->stop();
    Guarded([this] {
        const bool changed = state_.Poll([](bool Busy) {
            if (Busy) {
                QApplication::setOverrideCursor(Qt::WaitCursor);
                // Lets the wait cursor and pending repaints appear before the speeds are read.
                // User input is held back, so no click can change the device in the middle of
                // Poll.
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            } else {
                QApplication::restoreOverrideCursor();
            }
        });
        if (changed)
            Refresh();
    });
    tmrBurner->start();
}

void TSkinedBurnDialog::cbDeviceChange()
{
    state_.DeviceChanged(cbDevice->currentIndex());
    Refresh();
}

// Polling pauses for the whole erase, because the progress form runs its own event loop in which
// the timer would keep firing.
void TSkinedBurnDialog::btnClearRWClick()
{
    tmrBurner->stop();
    QString error;
    Guarded([&] {
        // Without a handler the erase goes ahead. A handler that clears goOn leaves only the
        // lambda, so the timer is still restarted at the end.
        bool goOn = true;
        if (OnBeforeErase)
            OnBeforeErase(this, goOn);
        if (!goOn)
            return;
        TKorBurner& burner = state_.Burner();
        // Erasing runs with speed index -1 rather than the chosen one. For a drive, Accept later
        // sets the speed from the controls.
        burner.SetSpeedIndex(-1);
        burner.Erase();
        ExecuteBurnProgress(this, skinData_.get(), Utf8(SEraseCDRW), &burner, error);
    });
    if (!error.isEmpty())
        GetBurnMessages().ShowError(this, skinData_.get(), Images, error);
    tmrBurner->start();
}

void TSkinedBurnDialog::btnOKClick()
{
    TakeEdits();
    state_.Accept();
}

void TSkinedBurnDialog::TakeEdits()
{
    TBurnDialogControls& c = state_.Controls;
    c.SpeedItem = cbSpeed->currentIndex();
    // The spin box works with floating-point values; the fraction is cut off, so 2.9 would give 2.
    c.Copies = int(std::trunc(txtCopies->Value()));
    c.FinalizeChecked = chkFinalize->isChecked();
    c.VerifyChecked = chkVerify->isChecked();
}

void TSkinedBurnDialog::Refresh()
{
    // Changing a widget fires its signal. Without this flag, clearing cbSpeed would run TakeEdits
    // and store -1 in SpeedItem before the line that selects it reads the value.
    refreshing_ = true;
    const TBurnDialogControls& c = state_.Controls;
    if (Items(cbDevice) != c.Devices) {
        cbDevice->clear();
        cbDevice->addItems(c.Devices);
    }
    // Set after the list is filled, since clearing and refilling a combo box changes its current
    // index.
    cbDevice->setCurrentIndex(c.DeviceItem);
    txtStatus->setText(c.Status);
    lblSpeed->setEnabled(c.SpeedEnabled);
    cbSpeed->setEnabled(c.SpeedEnabled);
    if (Items(cbSpeed) != c.Speeds) {
        cbSpeed->clear();
        cbSpeed->addItems(c.Speeds);
    }
    cbSpeed->setCurrentIndex(c.SpeedItem);
    lblCopies->setEnabled(c.CopiesEnabled);
    txtCopies->setEnabled(c.CopiesEnabled);
    txtCopies->SetValue(c.Copies);
    chkFinalize->setChecked(c.FinalizeChecked);
    chkFinalize->setEnabled(c.FinalizeEnabled);
    chkVerify->setChecked(c.VerifyChecked);
    chkVerify->setEnabled(c.VerifyEnabled);
    btnOK->setEnabled(c.OkEnabled);
    btnClearRW->setEnabled(c.DeleteEnabled);
    refreshing_ = false;
}

// Burner must not be null, as it is dereferenced at once. Copies is written only on OK, so a
// cancelled dialog leaves the caller's count as it was.
bool ExecuteBurnDialog(QWidget* Owner, TspSkinData* Skin, TXImageList* Images, TBeforeEraseEvent OnBeforeErase,
                       const QString& Caption, TKorBurner* Burner, int& Copies, uint8_t Options)
{
    TSkinedBurnDialog dialog(Owner, *Burner, Copies, Options);
    dialog.setWindowTitle(Caption);
    dialog.Images = Images;
    dialog.OnBeforeErase = std::move(OnBeforeErase);
    // The dialog works on its own copy of the skin, and this must happen before exec, whose first
    // show binds the skin to the form.
    CopySkinInto(dialog.SkinData(), Skin);
    const bool ok = dialog.exec() == QDialog::Accepted;
    if (ok)
        Copies = dialog.State().Controls.Copies;
    return ok;
}
