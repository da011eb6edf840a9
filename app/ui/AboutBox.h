#pragma once
// The about box: the splash picture with a hot spot that starts the credits movie when a
// player exists, a legal notice and the system information program of the installation.

#include "controls/media/MoviePlayer.h"

#include <QDialog>

class QLabel;
class QPushButton;

class TAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit TAboutDlg(QWidget* Owner);
    ~TAboutDlg() override;

    // (290,210) inclusive to (325,235) exclusive, in the picture's coordinates.
    static bool InHotSpot(const QPoint& Pos);
    void imgSplashMouseUp(const QPoint& Pos);
    void btnSysInfoClick();

    QLabel* imgSplash;
    QLabel* lblHinweis;
    QPushButton* btnOk;
    QPushButton* btnSysInfo;
    std::unique_ptr<IMoviePlayer> FPlayer;
    QString FCreditsFile;
    QString FSysInfoPath;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
};

void ShowAboutDialog(QWidget* Owner);
// The credits movie as it is written to its file.
QByteArray CreditsMovie();
// The system information program the installation registered (the value "PATH" of this
// key of the machine hive; empty: none).
extern const char* const SSystemInfoKey; // "\SOFTWARE\Microsoft\Shared Tools\MSINFO"
QString InstalledSystemInfoPath();
