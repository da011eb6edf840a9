#pragma once
// The progress object of the whole program: one small window with up to two bars, a
// description line above each, a caption and a Cancel button, shown while a long
// operation runs on the main thread.
//
// Two ways to run it:
// - Non-modal: CreateWithOptions without a start routine shows the window at once, on top
//   of the others; the caller works in a loop, steps the bars, stops when StepIt answers
//   false, and frees the object.
// - Modal: CreateWithOptions with a start routine, then ShowModal. The routine is called
//   once, half a second after the window became active, inside the modal loop; it does the
//   work and ends with Finish (also when it fails).
//
// The caption, bar count and options, descriptions, positions, maxima and StepIt let the
// application process its pending events, so the window repaints and Cancel works while
// the caller keeps the main thread busy. While it does so, user input reaches only the
// progress window (and boxes opened meanwhile): other windows' commands would re-enter the
// running operation. Timers and repaints still run. The owner, when it is a widget, is
// disabled for the object's life.
//
// The seven virtual operations, in this order, are what a progress without a window of its
// own overrides (the main window's status-bar progress): code that may get either uses
// only those. A bar number is 1 or 2; other numbers change nothing.

#include "controls/dialogs/OwnSkin.h"
#include "controls/skin/NewSkinedControls.h"

#include <QDialog>
#include <QPointer>
#include <QProgressBar>
#include <QTimer>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

// The start routine of the modal way; Sender is the start timer.
using TProgressStartEvent = std::function<void(QObject* Sender)>;

// Bar option bits.
constexpr uint8_t ProgressBarDescription = 0x01; // the bar has a description line
constexpr uint8_t ProgressBarPathText = 0x02;    // the description is a path, shortened to fit
constexpr uint8_t ProgressBarElidedText = 0x04;  // a description too long for the line ends in "..."

class TProgressForm : public QDialog {
    Q_OBJECT
public:
    TProgressForm();
    ~TProgressForm() override;

    TXspSkinPanel* pnProgress1;
    TXspSkinPanel* pnDescription1;
    TXspSkinStdLabel* lblDescription1;
    TXspSkinPanel* pnGauge1;
    QProgressBar* gauge1;
    TXspSkinPanel* pnProgress2;
    TXspSkinPanel* pnDescription2;
    TXspSkinStdLabel* lblDescription2;
    TXspSkinPanel* pnGauge2;
    QProgressBar* gauge2;
    TXspSkinPanel* pnButtons;
    TXspSkinButton* btnCancel;
    TspSkinData* dskSkinData; // the window's own copy of the skin

    QTimer* StartTimer = nullptr;
    bool Activated = false;
    TProgressStartEvent OnStart;
    bool Cancelled = false;
    bool Finished = false;
    // An exception the start routine let through; ShowModal raises it again.
    std::exception_ptr StartError;

    // Stacks the visible top panels (progress 1, progress 2, buttons) from the top, and
    // each bar's gauge panel at the bottom of its progress panel, as top and bottom
    // alignment place them.
    void AlignPanels();
    // The start timer: owned by the window, 500 ms, started when the window first becomes
    // active.
    void InstallStartTimer();
    void btnCancelClick();
    // Whether the window may close: after a cancel or Finish always; otherwise a close
    // with Cancel enabled counts as a cancel, and without it the close is refused.
    bool FormCloseQuery();

protected:
    bool event(QEvent* Event) override;
    void showEvent(QShowEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;
    // Esc asks to close, under the same rules as the window's close command.
    void reject() override;

private:
    void FormActivate();
    void FormClose();
    void StartTimerTick();
    bool positioned_ = false;
    std::unique_ptr<TspSkinData> ownSkin_;
};

class TProgress : public TObject {
public:
    // Keeps the owner (a widget, the application object or none; not owned), makes the
    // window without an owner and gives it the skin.
    TProgress(QObject* Owner, TspSkinData* Skin);
    // Create, then Cancel enabled, caption, bar count, the same options for both bars and
    // the same maximum for both, the owner disabled when it is a widget; without a start
    // routine the window is shown at once on top of the others, with one it stays hidden
    // until ShowModal.
    TProgress(QObject* Owner, TspSkinData* Skin, bool CancelEnabled, const QString& Caption, uint8_t BarCount,
              int Max, uint8_t BarOptions, TProgressStartEvent OnStart = {});
    static std::unique_ptr<TProgress> CreateWithOptions(QObject* Owner, TspSkinData* Skin, bool CancelEnabled,
                                                        const QString& Caption, uint8_t BarCount, int Max,
                                                        uint8_t BarOptions, TProgressStartEvent OnStart = {});
    // The owner, when it is a widget, is enabled again (and a window gets the focus).
    ~TProgress() override;
    TProgress(const TProgress&) = delete;
    TProgress& operator=(const TProgress&) = delete;

    virtual int GetPosition(int Bar);
    virtual void SetPosition(int Bar, int Value);
    virtual int GetMax(int Bar);
    virtual void SetMax(int Bar, int Value);
    virtual void Hide();
    virtual void Show();
    // Adds one to the bar, lets pending events run and answers whether the user had not
    // cancelled before they ran: a Cancel click handled here is seen by the next call.
    virtual bool StepIt(int Bar);

    // A skin already applied does nothing; another is copied into the window's own skin.
    void SetSkinData(TspSkinData* Skin);
    // Also takes the focus from every control of the window.
    void SetCancelEnabled(bool Enabled);
    bool GetCancelled() const;
    void SetCaption(const QString& Text);
    // Shows the panels of Count bars (0 to 2) and their description lines, and sizes the
    // window to them: 48, 121 or 186 pixels high.
    void SetBarCount(uint8_t Count);
    // Bar 1 or 2 only; the lines change at once.
    void SetBarOptions(int Bar, uint8_t Options);
    void SetDescription(int Bar, const QString& Text);
    // The modal way: returns when Finish ended the loop (or the window was closed).
    void ShowModal();
    void Finish();

    QObject* Owner() const { return owner_; }
    TProgressForm* Form() const { return form_.get(); }
    TspSkinData* SkinData() const { return skinData_; }
    uint8_t BarCount() const { return barCount_; }
    uint8_t BarOptions(int Bar) const { return Bar == 1 || Bar == 2 ? barOptions_[Bar - 1] : 0; }

protected:
    struct TWithoutWindow {};
    // A progress that shows its bars elsewhere: no window; it overrides the virtual
    // operations, the others do nothing.
    TProgress(QObject* Owner, TWithoutWindow);

    // Lets pending events run; user input reaches only the progress window meanwhile.
    void ProcessMessages();

private:
    QProgressBar* Gauge(int Bar) const;

    QPointer<QObject> owner_;
    std::unique_ptr<TProgressForm> form_;
    QPointer<TspSkinData> skinData_;
    bool skinApplied_ = false;
    uint8_t barCount_ = 0;
    uint8_t barOptions_[2] = {0, 0};
};
