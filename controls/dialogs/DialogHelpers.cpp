/*
 * Holds state that the program's windows share, with the helpers that act on it. Setters store the
 * density, main form, help handler and help test, and the other functions read them back when a
 * window needs them. THelpButtonGuard watches the events of the whole application and combines
 * IsHelpButton with HelpAvailable to disable help buttons as they show. MinimizeName keeps no
 * state and shortens a path one cut at a time until it fits.
 */
#include "controls/dialogs/DialogHelpers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>

namespace {

int pixelsPerInch = 96;
// A QPointer turns null when the form is destroyed, so ApplicationMainForm then returns null and
// not a dangling pointer.
QPointer<QWidget> mainForm;

THelpContextHandler& HelpHandler()
{
    static THelpContextHandler handler;
    return handler;
}

std::function<bool()>& HelpTest()
{
    static std::function<bool()> test;
    return test;
}

} // namespace

void SetScreenPixelsPerInch(int Value)
{
    pixelsPerInch = Value;
    // Qt reads the font density once, when the application object is made.
    if (!QGuiApplication::instance())
        qputenv("QT_FONT_DPI", QByteArray::number(Value));
}

int ScreenPixelsPerInch()
{
    return pixelsPerInch;
}

void SetApplicationMainForm(QWidget* Form)
{
    mainForm = Form;
}

QWidget* ApplicationMainForm()
{
    return mainForm;
}

void CenterOnForm(QWidget* Window, QWidget* Form)
{
    if (Form)
        Form = Form->window();
    QRect area;
    if (Form && Form->isVisible())
        area = Form->frameGeometry();
    else if (QScreen* screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    else
        return;
    const QSize size = Window->frameGeometry().size();
    // With an area at left 100 and width 1000, a window 400 wide goes to 100 + (1000 - 400) / 2 =
    // 400. A window wider than the area starts to the left of it.
    Window->move(area.left() + (area.width() - size.width()) / 2, area.top() + (area.height() - size.height()) / 2);
}

QString ApplicationTitle()
{
    return QGuiApplication::applicationDisplayName();
}

void SetHelpContextHandler(THelpContextHandler Handler)
{
    HelpHandler() = std::move(Handler);
}

void ShowHelpContext(int HelpContext)
{
    if (HelpHandler())
        HelpHandler()(HelpContext);
}

const char* const SHelpNotInstalled = "No help is installed.";

void SetHelpAvailability(std::function<bool()> Test)
{
    HelpTest() = std::move(Test);
}

bool HelpAvailable()
{
    return !HelpTest() || HelpTest()();
}

bool IsHelpButton(const QAbstractButton* Button)
{
    const QString name = Button->objectName();
    if (name == QLatin1String("btnHelp") || name == QLatin1String("bntHelp"))
        return true;
    QString caption = Button->text();
    // Without the mnemonic mark, "&Help" compares equal to "Help".
    caption.remove(u'&');
    if (caption == QLatin1String("Help") || caption == QLatin1String("Hilfe"))
        return true;
    // The search ends at the button's own window, and the innermost button box decides, even when
    // its answer is no.
    for (QWidget* w = Button->parentWidget(); w; w = w->isWindow() ? nullptr : w->parentWidget())
        if (auto* box = qobject_cast<QDialogButtonBox*>(w))
            return box->buttonRole(const_cast<QAbstractButton*>(Button)) == QDialogButtonBox::HelpRole;
    return false;
}

THelpButtonGuard::THelpButtonGuard()
{
    // A filter on qApp sees the events of the main thread's objects, so the application object
    // must exist before the guard does.
    qApp->installEventFilter(this);
}

THelpButtonGuard::~THelpButtonGuard()
{
    qApp->removeEventFilter(this);
}

bool THelpButtonGuard::eventFilter(QObject* Watched, QEvent* Event)
{
    // Every widget gets its own show event as its window shows, so a button is caught
    // whichever dialog or page it sits on.
    if (Event->type() == QEvent::Show)
        if (auto* button = qobject_cast<QAbstractButton*>(Watched); button && IsHelpButton(button) && !HelpAvailable()) {
            // This filter does not enable the button again when help becomes available later.
            button->setEnabled(false);
            button->setToolTip(QString::fromLatin1(SHelpNotInstalled));
        }
    return QObject::eventFilter(Watched, Event);
}

namespace {

// Drops the first folder of Dir (which ends with a separator) and marks the cut with
// "...": "/a/b/" -> "/.../b/", ".../b/" -> ".../", "a/" -> "".
void CutFirstDirectory(QString& dir, QChar sep)
{
    if (dir == QString(sep)) {
        dir.clear();
        return;
    }
    const bool root = dir.startsWith(sep);
    if (root)
        dir.remove(0, 1);
    // Skips the "..." and separator that an earlier cut left in front, so that this call removes
    // the folder after them.
    if (dir.startsWith(u'.'))
        dir.remove(0, 4);
    const qsizetype p = dir.indexOf(sep);
    if (p >= 0)
        dir = QStringLiteral("...") + sep + dir.mid(p + 1);
    else
        dir.clear();
    if (root)
        dir.prepend(sep);
}

} // namespace

QString MinimizeName(const QString& FileName, const QFontMetrics& Metrics, int MaxWidth)
{
    const QChar sep = FileName.contains(u'/') || !FileName.contains(u'\\') ? QChar(u'/') : QChar(u'\\');
    const qsizetype cut = FileName.lastIndexOf(sep) + 1;
    QString dir = FileName.left(cut);
    const QString name = FileName.mid(cut);
    QString drive;
    if (dir.size() >= 2 && dir.at(1) == u':') {
        drive = dir.left(2);
        dir.remove(0, 2);
    }
    const QString rootEllipsis = sep + QStringLiteral("...") + sep;
    QString result = FileName;
    // "C:/a/b/f.txt" becomes "C:/.../b/f.txt", "C:/.../f.txt", ".../f.txt" and at last "f.txt",
    // stopping at the first that fits. The name itself is not cut, so the result can still be
    // wider than MaxWidth.
    while ((!dir.isEmpty() || !drive.isEmpty()) && Metrics.horizontalAdvance(result) > MaxWidth) {
        if (dir == rootEllipsis) {
            drive.clear();
            dir = QStringLiteral("...") + sep;
        } else if (dir.isEmpty()) {
            drive.clear();
        } else {
            CutFirstDirectory(dir, sep);
        }
        result = drive + dir + name;
    }
    return result;
}
