#pragma once
// The burn progress window: shown modally while the burner erases, writes or verifies; it
// takes over the burner's three events while it is shown and ends when the burner reports
// the end of the operation. TBurnProgressState is its logic, TSkinedBurnProgressForm the
// skinned form over it.

#include "controls/burn/BurnerLib.h"
#include "controls/skin/NewSkinedControls.h"

#include <QDialog>

#include <functional>
#include <memory>

class QProgressBar;

extern const char* const SNextCopyInsertMedium;   // "Next copy - insert a new medium."
extern const char* const SVerifyReinsertMedium;   // "Verifying data - re-insert medium"

// Modal results of the burn windows.
constexpr int bmrNone = 0;
constexpr int bmrOK = 1;
constexpr int bmrCancel = 2;

// Copies the caller's skin into a form's own skin data (through a compressed stored skin);
// nothing without a skin.
void CopySkinInto(TspSkinData* Target, const TspSkinData* Skin);

class TBurnProgressState {
public:
    explicit TBurnProgressState(TKorBurner& Burner);
    ~TBurnProgressState();
    TBurnProgressState(const TBurnProgressState&) = delete;
    TBurnProgressState& operator=(const TBurnProgressState&) = delete;

    // FormShow: keeps the burner's handlers and puts the window's in their place; Changed
    // runs after each event handled.
    void TakeEvents(std::function<void()> Changed);
    // FormClose: the kept handlers go back.
    void GiveBackEvents();
    bool HoldsEvents() const { return holding_; }

    // What the window shows.
    QString Description = QStringLiteral("Description");
    int Progress = 0;
    int Recorder = 0;
    int Cache = 0;
    bool CancelEnabled = false;
    QString ErrorText;
    int ModalResult = bmrNone;

    // FormCloseQuery.
    bool CanClose() const { return ModalResult == bmrOK || ModalResult == bmrCancel; }
    void ShowProgress(TObject* Sender, uint8_t Percent, const QString& Text);
    void MediumChange(TObject* Sender);
    void BurnDone(TObject* Sender, const QString& Error);
    void UpdateCancelButton();
    // btnCancelClick.
    void Cancel();

private:
    void Changed();

    TKorBurner& burner_;
    bool holding_ = false;
    TBurnerProgressEvent keptProgress_;
    TBurnerDoneEvent keptDone_;
    TNotifyEvent keptMediumChange_;
    std::function<void()> changed_;
};

class TSkinedBurnProgressForm : public QDialog {
    Q_OBJECT
public:
    TSkinedBurnProgressForm(QWidget* Owner, TKorBurner& Burner);
    ~TSkinedBurnProgressForm() override;

    TBurnProgressState& State() { return state_; }
    TspSkinData* SkinData() const { return skinData_.get(); }

    TXspSkinStdLabel* txtDescription;
    TXspSkinStdLabel* lblProgress;
    QProgressBar* gaugeProgress;
    TXspSkinStdLabel* lblRecorder;
    QProgressBar* gaugeRecorder;
    TXspSkinStdLabel* lblCache;
    QProgressBar* gaugeCache;
    TXspSkinButton* btnCancel;

    void done(int Result) override;
    void reject() override;

protected:
    void showEvent(QShowEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;

private:
    void FormShow();
    void Refresh();
    void btnCancelClick();

    TBurnProgressState state_;
    // Goes before the controls it is bound to.
    std::unique_ptr<TspSkinData> skinData_;
    bool shown_ = false;
    bool closing_ = false;
};

// Shows the progress window over an operation the caller has started. True when it ended
// with OK and no error; ErrorText receives the error the burner reported.
bool ExecuteBurnProgress(QWidget* Owner, TspSkinData* Skin, const QString& Caption, TKorBurner* Burner,
                         QString& ErrorText);
