#pragma once
// The writer program's window, never shown: when started by hand it holds one writer and
// shows a tray icon whose right button menu has "&Quit".

#include "kartiva/gps/gpswriter/KartivaGPSWriter_TLB.h"

#include <QWidget>

class QMenu;
class QSystemTrayIcon;

class TFormMain : public QWidget {
public:
    explicit TFormMain(bool byHand);
    ~TFormMain() override;

    QMenu* mnuPopup = nullptr;
    QAction* mnuExit = nullptr;
    QSystemTrayIcon* TrayIcon() const { return tray_; }
    IGPSWriter* Writer() const { return writer_.Get(); }

    void mnuExitClick();

private:
    bool byHand_;
    QSystemTrayIcon* tray_ = nullptr;
    ComPtr<IGPSWriter> writer_;
};

// The single-instance guard of a start by hand: a lock file in $XDG_RUNTIME_DIR/kartiva,
// held while the process runs. False when another process holds it.
bool AcquireSingleInstance();
inline constexpr const char* SAlreadyRunning = "Die Anwendung läuft bereits!";
