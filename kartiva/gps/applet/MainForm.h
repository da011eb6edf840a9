#pragma once
// The window of the receiver configuration launcher: it holds one GPS controller, whose
// receiver list "Configure GPS Receiver" shows. A controller that cannot be made is
// reported and the window opens without one; the button then tries again.

#include "kartiva/gpsintf/KartivaGPS_TLB.h"

#include <QDialog>

class QPushButton;

// The launcher's entry: its caption and help text.
inline constexpr const char* SAppletCaption = "Kartiva";
inline constexpr const char* SAppletHelp = "Configuration of GPS receivers and maps";

class TMainFormLogic {
public:
    // FormCreate: makes the controller; a failure goes to a message box.
    TMainFormLogic();
    // btnGPSClick: the receiver list; without a controller it is made first. Failures go
    // to a message box.
    void btnGPSClick();
    IGPSController* Controller() const { return controller_.Get(); }

private:
    bool CreateController();

    ComPtr<IGPSController> controller_;
};

class TMainForm : public QDialog {
public:
    explicit TMainForm(QWidget* Parent = nullptr);
    TMainFormLogic& Logic() { return logic_; }

    QPushButton* btnGPS;
    QPushButton* btnClose;

private:
    TMainFormLogic logic_;
};
