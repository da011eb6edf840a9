#pragma once
// The splash window of the start-up: a picture with a status line that keeps the main
// window disabled and stays at least two seconds, or until the start-up has ended when
// that takes longer.

#include <QImage>
#include <QWidget>

#include <functional>

class QLabel;

// Starts a one-shot timer of Ms milliseconds on Owner that calls Fire; tests replace it
// with a clock of their own.
using TSplashTimerStarter = std::function<void(QObject* Owner, int Ms, std::function<void()> Fire)>;
void SetSplashTimerStarter(TSplashTimerStarter Starter); // empty: a QTimer

class TSplashForm : public QWidget {
    Q_OBJECT
public:
    explicit TSplashForm(QWidget* MainForm);
    ~TSplashForm() override;
    QLabel* lblStep;
    bool TimerFired() const { return fired_; }
    const QImage& Picture() const { return picture_; }

protected:
    void paintEvent(QPaintEvent* Event) override;
    // A modal window shown while the splash is up (an error of the start-up, a question)
    // is kept above the splash, which stays on top of everything else.
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void tmrSplashTimer();
    QWidget* mainForm_;
    QImage picture_;
    bool fired_ = false;
};

// The picture beside the program (its path with ".spl") or the built-in one.
QImage SplashPicture(const QString& ProgramPath);

// Creates and shows the splash over the (disabled) main window, "Starting %s...".
void ShowSplash(QWidget* MainForm);
void SetSplashStatus(const QString& Text);
// The start-up has ended: the splash closes now when its two seconds are over.
void EndSplash();
// The splash window while it is up.
TSplashForm* SplashForm();
// Runs Then from the event loop once the splash has closed (at once when there is none),
// unless Context is gone by then.
void AfterSplash(QObject* Context, std::function<void()> Then);
