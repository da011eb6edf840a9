/*
 * Builds a fixed-size modal dialog whose splash label is watched through an event filter. A mouse
 * release inside a small rectangle of the picture writes the credits movie to a private temporary
 * file, swaps the picture for the player's widget and loads the file. The movie player may be
 * null, and then the rectangle neither reacts nor changes the cursor. The system information path
 * is read from the registry once, during construction, and decides whether its button is enabled.
 * The destructor removes the temporary file.
 */
#include "app/ui/AboutBox.h"

#include "app/ui/MainFormStartup.h"
#include "app/ui/PictureRotation.h"
#include "app/ui/Splash.h"
#include "platform/registry/Registry.h"

#include <QApplication>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QtEndian>

namespace {

const char* const SLegalNotice =
    "This program is protected by copyright law and international treaties. Unauthorized reproduction or "
    "distribution of this program, or any portion of it, may result in severe civil and criminal penalties.";

} // namespace

QByteArray CreditsMovie()
{
    // A compressed movie of version 7: "CWS", the version, the length of the whole
    // uncompressed file, then the zlib stream of the rest.
    const QByteArray body = QByteArray::fromHex("780000000f000096");
    // qCompress puts a 4-byte length before the zlib stream, which the movie format does not have,
    // so it must come off before appending.
    QByteArray zlib = qCompress(body);
    zlib.remove(0, 4); // Qt's own length prefix
    QByteArray movie("CWS\x07", 4);
    uchar length[4];
    // The length counts the 8 header bytes plus the body before compression: 8 + 8 = 16, stored
    // low byte first as 10 00 00 00.
    qToLittleEndian<quint32>(quint32(8 + body.size()), length);
    movie.append(reinterpret_cast<const char*>(length), 4);
    movie.append(zlib);
    return movie;
}

const char* const SSystemInfoKey = "\\SOFTWARE\\Microsoft\\Shared Tools\\MSINFO";

QString InstalledSystemInfoPath()
{
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    if (!reg.OpenKeyReadOnly(QString::fromLatin1(SSystemInfoKey)) || !reg.ValueExists(QStringLiteral("PATH")))
        return {};
    // A failed read gives the same empty answer as a missing key or value, so the dialog still
    // opens, with the button disabled.
    try {
        return reg.ReadString(QStringLiteral("PATH"));
    } catch (const Exception&) {
        return {};
    }
}

TAboutDlg::TAboutDlg(QWidget* Owner) : QDialog(Owner)
{
    setObjectName(QStringLiteral("AboutDlg"));
    setWindowTitle(QStringLiteral("About %1").arg(QString::fromLatin1(SProgramName)));
    setFixedSize(585, 401);
    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("bvAbout"));
    frame->setFrameShape(QFrame::Box);
    // The frame is one pixel larger than the picture on each side: 552 by 302 at 16 around 550 by
    // 300 at 17.
    frame->setGeometry(16, 16, 552, 302);
    imgSplash = new QLabel(this);
    imgSplash->setObjectName(QStringLiteral("imgSplash"));
    imgSplash->setGeometry(17, 17, 550, 300);
    imgSplash->setScaledContents(true);
    imgSplash->setPixmap(QPixmap::fromImage(SplashPicture(QApplication::applicationFilePath())));
    // Without tracking, the label would report moves only while a button is held, and the hand
    // cursor would not appear on hovering.
    imgSplash->setMouseTracking(true);
    imgSplash->installEventFilter(this);
    FPlayer = CreateMoviePlayer(this);
    if (FPlayer) {
        FPlayer->Widget()->setGeometry(16, 16, 550, 300);
        FPlayer->Widget()->hide();
    }
    lblHinweis = new QLabel(QString::fromLatin1(SLegalNotice), this);
    lblHinweis->setObjectName(QStringLiteral("lblHinweis"));
    lblHinweis->setGeometry(16, 336, 465, 57);
    lblHinweis->setWordWrap(true);
    btnOk = new QPushButton(QStringLiteral("OK"), this);
    btnOk->setGeometry(493, 336, 75, 25);
    btnOk->setDefault(true);
    btnSysInfo = new QPushButton(QStringLiteral("System Info"), this);
    btnSysInfo->setGeometry(493, 368, 75, 25);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnSysInfo, &QPushButton::clicked, this, &TAboutDlg::btnSysInfoClick);
    FSysInfoPath = InstalledSystemInfoPath();
    btnSysInfo->setEnabled(!FSysInfoPath.isEmpty());
    if (Owner)
        move(Owner->geometry().center() - rect().center());
}

TAboutDlg::~TAboutDlg()
{
    if (!FCreditsFile.isEmpty()) {
        // Some platforms refuse to delete a read-only file, so write permission is set before the
        // removal.
        QFile::setPermissions(FCreditsFile, QFile::ReadOwner | QFile::WriteOwner);
        QFile::remove(FCreditsFile);
    }
}

bool TAboutDlg::InHotSpot(const QPoint& Pos)
{
    // The right and bottom edges are outside: (324,234) hits, (325,234) does not.
    return Pos.x() >= 290 && Pos.x() < 325 && Pos.y() >= 210 && Pos.y() < 235;
}

bool TAboutDlg::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == imgSplash) {
        if (Event->type() == QEvent::MouseMove) {
            const QPoint pos = static_cast<QMouseEvent*>(Event)->position().toPoint();
            imgSplash->setCursor(FPlayer && InHotSpot(pos) ? Qt::PointingHandCursor : Qt::ArrowCursor);
        } else if (Event->type() == QEvent::MouseButtonRelease) {
            imgSplashMouseUp(static_cast<QMouseEvent*>(Event)->position().toPoint());
        }
    }
    return QDialog::eventFilter(Watched, Event);
}

void TAboutDlg::imgSplashMouseUp(const QPoint& Pos)
{
    if (!FPlayer || !InHotSpot(Pos))
        return;
    try {
        if (FCreditsFile.isEmpty()) {
            // Exclusively created in the user's private folder, so nobody can put a file there first.
            const QString file = CreatePrivateTempFile(QStringLiteral("orvela_credits.swf"));
            QFile out(file);
            if (!out.open(QIODevice::WriteOnly) || out.write(CreditsMovie()) < 0) {
                QFile::remove(file);
                throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(file, out.errorString()));
            }
            // Stored only after the write succeeded. After a failure the name stays empty and the
            // splash stays visible, so another click tries again. Leaving this block also closes
            // the file before the player loads it.
            FCreditsFile = file;
        }
        FPlayer->Widget()->show();
        imgSplash->hide();
        // Found by the object name given in the constructor; the two names must stay equal, as the
        // result is used directly.
        findChild<QFrame*>(QStringLiteral("bvAbout"))->hide();
        FPlayer->LoadMovie(0, FCreditsFile);
    } catch (const Exception& e) {
        TMainFormLogic::ShowException(e.Message());
    }
}

void TAboutDlg::btnSysInfoClick()
{
    if (!FSysInfoPath.isEmpty())
        QProcess::startDetached(FSysInfoPath, {});
}

void ShowAboutDialog(QWidget* Owner)
{
    TAboutDlg dlg(Owner);
    // Blocks until the dialog closes; its destructor then cleans up the credits file.
    dlg.exec();
}
