/*
 * Builds the writer program's window and keeps a second start by hand from running beside the
 * first. When started by hand, the constructor takes the shared writer before it looks for a tray,
 * so the writer is held even on a desktop without one; otherwise only the menu is built. Quitting
 * drops that reference before the event loop ends.
 */
#include "kartiva/gps/gpswriter/FormMain.h"

#include "kartiva/gps/gpswriter/GPSWriter.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QStyle>
#include <QSystemTrayIcon>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

TFormMain::TFormMain(bool byHand) : byHand_(byHand)
{
    setWindowTitle(QStringLiteral("FormMain"));
    mnuPopup = new QMenu(this);
    mnuPopup->setObjectName(QStringLiteral("mnuPopup"));
    mnuExit = mnuPopup->addAction(QStringLiteral("&Quit"));
    mnuExit->setObjectName(QStringLiteral("mnuExit"));
    connect(mnuExit, &QAction::triggered, this, [this] { mnuExitClick(); });
    if (!byHand_)
        return;
    writer_ = TGPSWriter::Shared();
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        QIcon icon = QApplication::windowIcon();
        if (icon.isNull())
            icon = style()->standardIcon(QStyle::SP_DriveNetIcon);
        tray_ = new QSystemTrayIcon(icon, this);
        tray_->setToolTip(QStringLiteral("Kartiva - GPSWriter"));
        // The context menu comes with the right button only.
        tray_->setContextMenu(mnuPopup);
        tray_->show();
    }
}

TFormMain::~TFormMain()
{
    if (tray_)
        tray_->hide();
}

void TFormMain::mnuExitClick()
{
    // If nothing else holds the writer, its destructor stops the jobs and removes the ports here,
    // while the application still exists.
    if (byHand_)
        writer_ = nullptr;
    close();
    QCoreApplication::quit();
}

bool AcquireSingleInstance()
{
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        runtime = QDir::tempPath();
    const QString dir = runtime + QStringLiteral("/kartiva");
    QDir().mkpath(dir);
    const QByteArray path = QFile::encodeName(dir + QStringLiteral("/KartivaGPSWriter.lock"));
    // Kept open for the life of the process; the lock goes with it.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return true; // no guard rather than no program
    // The lock belongs to this opening of the file, so another process fails at once with LOCK_NB
    // instead of waiting.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    return true;
}
