#pragma once
// The burn dialog ("Burn CD/DVD"): the drive (or the image recorder), the write speed,
// the copies, finalizing and verifying, whether the drive is ready (polled four times a
// second), and erasing a rewritable medium. TBurnDialogState is its logic over the burner,
// TSkinedBurnDialog the skinned form over it.

#include "controls/burn/BurnerLib.h"
#include "controls/skin/NewSkinedControls.h"

#include <QDialog>
#include <QList>
#include <QStringList>

#include <functional>
#include <memory>

class QGroupBox;
class QTimer;

extern const char* const SBurnCDDVDCaption; // "Burn CD/DVD"
extern const char* const SReady;            // "Bereit"
extern const char* const SNotReady;         // "Nicht Bereit"
extern const char* const SEraseCDRW;        // "CD/DVD-RW löschen"

// Options bits: the user may change Finalize (bit 1) and Verify (bit 4).
constexpr uint8_t bdoFinalize = 2;
constexpr uint8_t bdoVerify = 16;

// (Sender, var Continue)
using TBeforeEraseEvent = std::function<void(QObject* Sender, bool& Continue)>;

// What the dialog's controls show.
struct TBurnDialogControls {
    QStringList Devices;
    QList<int> DeviceIndexes; // the burner's device index of each entry
    int DeviceItem = -1;
    QString Status = QStringLiteral("[Status]");
    bool SpeedEnabled = true;
    QStringList Speeds;
    int SpeedItem = -1;
    bool CopiesEnabled = true;
    int Copies = 1;
    bool FinalizeChecked = false;
    bool FinalizeEnabled = true;
    bool VerifyChecked = false;
    bool VerifyEnabled = true;
    bool OkEnabled = false;
    bool DeleteEnabled = false;
};

class TBurnDialogState {
public:
    TBurnDialogState(TKorBurner& Burner, int Copies, uint8_t Options);

    TBurnDialogControls Controls;
    // The last readiness shown: 1 ready, 0 not ready, -2 unknown.
    int Tag = -2;

    // FormShow. When the burner has no device yet, the first entry is chosen and, as a
    // choice in the list does, selected in the burner.
    void Show();
    // One tick of the timer; true when the controls were rebuilt. Busy(true/false)
    // brackets the reading of a drive's speeds.
    bool Poll(const std::function<void(bool)>& Busy = {});
    // cbDeviceChange with the chosen entry (-1 none).
    void DeviceChanged(int Item);
    void UpdateButtons();
    // btnOKClick with the controls as the user left them.
    void Accept();
    TKorBurner& Burner() const { return burner_; }

private:
    void EnableOptions(bool Enabled);

    TKorBurner& burner_;
    uint8_t options_;
};

class TSkinedBurnDialog : public QDialog {
    Q_OBJECT
public:
    TSkinedBurnDialog(QWidget* Owner, TKorBurner& Burner, int Copies, uint8_t Options);
    ~TSkinedBurnDialog() override;

    TBurnDialogState& State() { return state_; }
    TspSkinData* SkinData() const { return skinData_.get(); }
    TXImageList* Images = nullptr;
    TBeforeEraseEvent OnBeforeErase;

    QGroupBox* grpDevice;
    TXspSkinComboBox* cbDevice;
    TXspSkinStdLabel* lblStatus;
    TXspSkinStdLabel* txtStatus;
    QGroupBox* grpOptions;
    TXspSkinStdLabel* lblSpeed;
    TXspSkinComboBox* cbSpeed;
    TXspSkinStdLabel* lblCopies;
    TXspSkinSpinEdit* txtCopies;
    TXspSkinCheckRadioBox* chkFinalize;
    TXspSkinCheckRadioBox* chkVerify;
    TXspSkinButton* btnClearRW;
    TXspSkinButton* btnOK;
    TXspSkinButton* btnCancel;
    TXspSkinButton* btnHelp;
    QTimer* tmrBurner;

    // The handlers, public so that tests run them without waiting or clicking.
    void FormShow();
    void tmrBurnerTimer();
    void cbDeviceChange();
    void btnClearRWClick();
    void btnOKClick();

protected:
    void showEvent(QShowEvent* Event) override;

private:
    // The controls from the state, without their change handlers running.
    void Refresh();
    // The user's edits into the state.
    void TakeEdits();

    TBurnDialogState state_;
    // Goes before the controls it is bound to.
    std::unique_ptr<TspSkinData> skinData_;
    bool shown_ = false;
    bool refreshing_ = false;
};

// Shows the burn dialog modally; true on OK, with the chosen copies in Copies. The
// program passes Options 18 and a handler that confirms the erasing.
bool ExecuteBurnDialog(QWidget* Owner, TspSkinData* Skin, TXImageList* Images, TBeforeEraseEvent OnBeforeErase,
                       const QString& Caption, TKorBurner* Burner, int& Copies, uint8_t Options);
