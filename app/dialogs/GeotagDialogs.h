#pragma once
// "Calculate coordinates" (which pictures to geotag and how to find the camera-clock
// offset) and "Reduce waypoints" (how much to thin out a route). Each is a logic class the
// tests drive and a thin Qt form over it.

#include "platform/rtl/SysUtils.h"

#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

extern const char* const SCalcCoordsTitle;       // "Calculate coordinates"
extern const char* const SCalcCoordsTimeMask;    // "!#00:00:00;1; "
extern const char* const SCalcCoordsInitialTime; // "+00:00:00"
extern const char* const SAutomaticNote;         // "At least one of the route pictures must be positioned correctly."
constexpr int CalcCoordsHelpContext = 42;

// The Qt input mask that behaves as an edit mask of the form "!#00:00:00;1; ": '0' a
// required digit, '9' an optional one, '#' a digit or sign, literals kept in the text,
// the blank character after the last ';'.
QString QtInputMask(const QString& EditMask);

class TCalcCoordsLogic {
public:
    // Exchanged with the caller.
    bool OnlySelected = false;
    bool Automatic = true;
    TDateTime Offset = 0;   // a signed fraction of a day

    // The controls' state.
    bool PicturesSelected = false;  // rbPicturesSelected, else rbPicturesAll
    bool MethodAutomatic = true;    // rbMethodAutomatic, else rbMethodManual
    QString TimeText = QString::fromLatin1(SCalcCoordsInitialTime);

    void Show();
    bool TimeEnabled() const { return !MethodAutomatic; }
    // OK: true when the dialog may close. A time text that is no time of day shows the
    // time conversion's message through the dialog service, keeps Offset and answers false.
    bool Confirm();

    // "+hh:mm:ss" / "-hh:mm:ss" (the user's time separator) as a fraction of a day; raises
    // the time conversion's error for anything that is no time of day.
    static TDateTime ReadOffset(const QString& Text);
};

class TCalcCoordsDlg : public QDialog {
public:
    TCalcCoordsDlg(TCalcCoordsLogic& Logic, QWidget* Owner);

    QRadioButton* rbPicturesAll;
    QRadioButton* rbPicturesSelected;
    QRadioButton* rbMethodAutomatic;
    QRadioButton* rbMethodManual;
    QLineEdit* txtMethodManual;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    QPushButton* btnHelp;

private:
    void ReadControls();
    TCalcCoordsLogic& logic_;
};

class TReduceWptsLogic {
public:
    int MaxStep = 2;   // set by the caller: the number of waypoints minus 1
    int Step = 2;      // the answer after OK

    static constexpr int MinStep = 2;
    int Value = 2;     // txtStep

    void Show() { Value = MinStep; }
    // The edit's value, truncated, kept inside its range.
    void Confirm();
};

class TReduceWptsDlg : public QDialog {
public:
    TReduceWptsDlg(TReduceWptsLogic& Logic, QWidget* Owner);

    QSpinBox* txtStep;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    QPushButton* btnHelp;

private:
    TReduceWptsLogic& logic_;
};

// Runs the dialogs modally (through RunModal); true on OK.
bool ExecuteCalcCoordsDlg(QWidget* Owner, TCalcCoordsLogic& Logic);
bool ExecuteReduceWptsDlg(QWidget* Owner, TReduceWptsLogic& Logic);
