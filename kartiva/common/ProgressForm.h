#pragma once
// The modeless progress window of the progress-window classes: a description, a bar or an
// animation for work of open length, elapsed and expected remaining time, an optional log
// and a Cancel button that may ask first.

#include <QDialog>

class QLabel;
class QMovie;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QWidget;

class TFrmProgress : public QDialog {
public:
    TFrmProgress();
    ~TFrmProgress() override;

    QWidget* pnProgress;
    QLabel* lblDescription;
    QProgressBar* pbProgress;
    QLabel* lblVerstrichene;
    QLabel* lblRestdauer;
    QWidget* pnAmimation;
    QLabel* anmProgress;
    QWidget* pnLog;
    QPlainTextEdit* txtLog;
    QWidget* pnButtons;
    QPushButton* btnCancel;

    QMovie* Animation() const { return movie_; }
    bool Cancelled = false;
    bool ConfirmCancel = false;

    // What the Cancel button does; also what Escape does.
    void CancelClick();

protected:
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

private:
    QMovie* movie_;
};
