/*
 * Runs the start-up window: ShowSplash creates one splash, SetSplashStatus writes its status line,
 * and EndSplash reports that the start-up is over. The splash closes once its two-second timer has
 * fired and the start-up has ended, whichever comes last; fired_ and startupRunning hold these two
 * facts. Closing deletes the form, which enables the main window again and releases the work that
 * AfterSplash holds back.
 */
#include "app/ui/Splash.h"

#include "app/ui/MainFormStartup.h"
#include "app/ui/ProgramResources.h"

#include <QApplication>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace {

TSplashTimerStarter timerStarter;
// Guarded because the form deletes itself after closing: the pointer then turns null, which the
// functions below take as no splash.
QPointer<TSplashForm> splash;
bool startupRunning = false;

QImage BuiltInSplash()
{
    QImage image(550, 300, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 300);
    sky.setColorAt(0, QColor(32, 72, 128));
    sky.setColorAt(1, QColor(12, 28, 56));
    p.fillRect(image.rect(), sky);
    const QImage logo = ProgramLogo();
    if (!logo.isNull()) {
        // Fits the logo into a 150 by 150 box at (30, 75) and centres it there: a 300 by 200 logo
        // shrinks to 150 by 100 and is drawn at (30, 100).
        const QSize size = logo.size().scaled(150, 150, Qt::KeepAspectRatio);
        p.drawImage(QRect(QPoint(30 + (150 - size.width()) / 2, 75 + (150 - size.height()) / 2), size), logo);
    }
    p.setPen(Qt::white);
    QFont font = p.font();
    font.setPixelSize(44);
    font.setBold(true);
    p.setFont(font);
    p.drawText(QRect(200, 90, 330, 60), Qt::AlignLeft | Qt::AlignVCenter, QString::fromLatin1(SProgramName));
    font.setPixelSize(16);
    font.setBold(false);
    p.setFont(font);
    p.drawText(QRect(202, 150, 330, 30), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Photo albums with maps and GPS"));
    return image;
}

} // namespace

void SetSplashTimerStarter(TSplashTimerStarter Starter)
{
    timerStarter = std::move(Starter);
}

QImage SplashPicture(const QString& ProgramPath)
{
    const QFileInfo program(ProgramPath);
    // Only the last suffix is replaced, so "photo.album.exe" looks for "photo.album.spl".
    const QString file = program.path() + QLatin1Char('/') + program.completeBaseName() + QStringLiteral(".spl");
    if (QFileInfo::exists(file)) {
        QImageReader reader(file);
        // Qt knows no image format by the suffix "spl", so the reader has to go by the content. A
        // file it can't read gives a null image and the built-in picture is used.
        reader.setDecideFormatFromContent(true);
        const QImage image = reader.read();
        if (!image.isNull())
            return image;
    }
    return BuiltInSplash();
}

TSplashForm::TSplashForm(QWidget* MainForm) : QWidget(nullptr), mainForm_(MainForm)
{
    setObjectName(QStringLiteral("SplashForm"));
    setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(550, 300);
    // Fuchsia areas of the picture are see-through.
    picture_ = SplashPicture(QApplication::applicationFilePath()).convertToFormat(QImage::Format_ARGB32);
    const QRgb fuchsia = qRgb(255, 0, 255);
    for (int y = 0; y < picture_.height(); ++y) {
        // The cast needs the 32-bit pixels of the conversion above. The comparison leaves out the
        // alpha byte, and a match becomes 0, fully transparent.
        auto* line = reinterpret_cast<QRgb*>(picture_.scanLine(y));
        for (int x = 0; x < picture_.width(); ++x)
            if ((line[x] & 0xffffff) == (fuchsia & 0xffffff))
                line[x] = 0;
    }
    lblStep = new QLabel(this);
    lblStep->setObjectName(QStringLiteral("lblStep"));
    lblStep->setGeometry(0, 300 - 15, 550, 15);
    lblStep->setStyleSheet(QStringLiteral("color: white; padding-left: 4px;"));
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
    if (mainForm_)
        mainForm_->setEnabled(false);
    // The starter may keep this callback longer than the form lives, so it holds a guarded
    // pointer.
    auto fire = [self = QPointer<TSplashForm>(this)] {
        if (self)
            self->tmrSplashTimer();
    };
    if (timerStarter)
        timerStarter(this, 2000, fire);
    else
        QTimer::singleShot(2000, this, fire);
    show();
    // Installed on the application, the filter sees the show events of windows the splash knows
    // nothing about.
    qApp->installEventFilter(this);
}

TSplashForm::~TSplashForm()
{
    qApp->removeEventFilter(this);
    if (mainForm_)
        mainForm_->setEnabled(true);
}

bool TSplashForm::eventFilter(QObject* Watched, QEvent* Event)
{
    // The show event comes before the window is mapped, so the window is mapped as a
    // transient of the splash (window managers keep those above it) and on top itself.
    if (Event->type() == QEvent::Show && Watched != this && Watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(Watched);
        if (w->isWindow() && w->isModal() && windowHandle())
            if (QWindow* window = w->windowHandle()) {
                // Needs the native windows of both sides, hence the two windowHandle tests above.
                window->setTransientParent(windowHandle());
                window->setFlags(window->flags() | Qt::WindowStaysOnTopHint);
            }
    }
    return QWidget::eventFilter(Watched, Event);
}

void TSplashForm::paintEvent(QPaintEvent*)
{
    // The picture is stretched to the window's 550 by 300, whatever its own size.
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(rect(), picture_);
}

void TSplashForm::tmrSplashTimer()
{
    // Remembered for EndSplash, which closes the splash when the timer fired during the start-up.
    fired_ = true;
    if (!startupRunning)
        close();
}

void ShowSplash(QWidget* MainForm)
{
    if (splash)
        return;
    // Before the window: its timer may fire while it shows.
    startupRunning = true;
    splash = new TSplashForm(MainForm);
    SetSplashStatus(QStringLiteral("Starting %1...").arg(QString::fromLatin1(SProgramName)));
}

void SetSplashStatus(const QString& Text)
{
    if (!splash)
        return;
    splash->lblStep->setText(Text);
    // The start-up keeps the event loop from running, so the new text is painted here. The splash
    // timer can fire here too.
    QCoreApplication::processEvents();
}

void EndSplash()
{
    if (!startupRunning)
        return;
    // Cleared first: if the timer is still running, tmrSplashTimer finds the flag false and closes
    // the splash itself.
    startupRunning = false;
    if (splash && splash->TimerFired())
        splash->close();
}

TSplashForm* SplashForm()
{
    return splash;
}

void AfterSplash(QObject* Context, std::function<void()> Then)
{
    // The inner timer below has no context object, so run checks for itself that Context still
    // lives.
    QPointer<QObject> context(Context);
    auto run = [context, Then = std::move(Then)] {
        if (context)
            Then();
    };
    if (splash)
        // Queued: the splash is still being taken down when it is destroyed.
        QObject::connect(splash, &QObject::destroyed, Context, [run] { QTimer::singleShot(0, run); });
    else
        QTimer::singleShot(0, Context, run);
}
