/*
 * Lets the user pick a day in a month calendar that opens centred over a given control.
 * ExecuteSelectDateDlg runs the whole sequence: it presets the date, places the dialog, runs it
 * modally and writes the result back only on acceptance. The calendar handles whole days, so
 * SetDate puts the time of day aside and Date adds it again.
 */
#include "app/dialogs/DlgSelectDate.h"

#include "app/dialogs/SkinnedParts.h"

#include <QBoxLayout>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace {

// Day 0 of TDateTime, whose whole part counts days from here: 2.0 is 1 January 1900.
const QDate kDayZero(1899, 12, 30);

} // namespace

// On a screen starting at 0 and 1920 wide, a 300 wide window centred on x = 1900 would start at
// 1750; the inner min pulls it back to 1620. The outer max runs last, so the left and top edges
// win.
QPoint PlaceOnScreen(QPoint AnchorCentre, QSize Size, const QRect& Screen)
{
    int left = AnchorCentre.x() - Size.width() / 2;
    int top = AnchorCentre.y() - Size.height() / 2;
    left = std::max(std::min(left, Screen.left() + Screen.width() - Size.width()), Screen.left());
    top = std::max(std::min(top, Screen.top() + Screen.height() - Size.height()), Screen.top());
    return {left, top};
}

TSelectDateDlg::TSelectDateDlg(QWidget* Owner, TspSkinData* Skin)
    : QDialog(Owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("SelectDateDlg"));
    setWindowTitle(QStringLiteral("Select Date"));
    calendar = new QCalendarWidget(this);
    calendar->setObjectName(QStringLiteral("calendar"));
    calendar->setGridVisible(true);
    btnOk = SkinnedPart<TXspSkinButton>(this, "btnOk", Skin);
    btnOk->setText(QStringLiteral("OK"));
    btnOk->setDefault(true);
    btnCancel = SkinnedPart<TXspSkinButton>(this, "btnCancel", Skin);
    btnCancel->setText(QStringLiteral("Cancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto* main = new QVBoxLayout(this);
    main->addWidget(calendar);
    main->addLayout(buttons);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // A double click (or Enter) on a day chooses it, like OK.
    connect(calendar, &QCalendarWidget::activated, this, &QDialog::accept);
    adjustSize();
}

void TSelectDateDlg::PlaceAt(QWidget* Anchor)
{
    // The placement below uses the dialog's size, so the layout must be settled first.
    adjustSize();
    if (!Anchor)
        return;
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        // Windows cannot place themselves there: a popup over the anchor's window is placed
        // by the compositor relative to its parent.
        setParent(Anchor->window(), windowFlags() | Qt::Popup);
        move(Anchor->window()->mapFromGlobal(Anchor->mapToGlobal(Anchor->rect().center())) -
             QPoint(width() / 2, height() / 2));
        return;
    }
    const QPoint centre = Anchor->mapToGlobal(Anchor->rect().center());
    QScreen* screen = Anchor->screen();
    // screenAt returns null when the centre lies on no screen; the anchor's own screen then stays
    // in use.
    if (QScreen* at = QGuiApplication::screenAt(centre))
        screen = at;
    const QRect area = screen ? screen->geometry() : QRect(centre, QSize(1, 1));
    move(PlaceOnScreen(centre, size(), area));
}

void TSelectDateDlg::SetDate(TDateTime Value)
{
    // For 2.75 the calendar gets day 2 and timePart_ keeps 0.75, which is 18:00.
    const double day = std::floor(Value);
    timePart_ = Value - day;
    calendar->setSelectedDate(kDayZero.addDays(qint64(day)));
}

TDateTime TSelectDateDlg::Date() const
{
    return double(kDayZero.daysTo(calendar->selectedDate())) + timePart_;
}

bool ExecuteSelectDateDlg(QWidget* Anchor, TDateTime& Date)
{
    TSelectDateDlg dlg(nullptr);
    dlg.SetDate(Date);
    dlg.PlaceAt(Anchor);
    // On cancel the caller's Date stays untouched.
    if (dlg.exec() != QDialog::Accepted)
        return false;
    Date = dlg.Date();
    return true;
}
