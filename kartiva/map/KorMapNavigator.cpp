/*
 * Builds the navigator form and carries traffic both ways between its widgets and a map control.
 * Clicks, a chosen receiver and an entered scale become direct calls on the control that Control()
 * finds at that moment; without one they do nothing. The other way, UpdateNavigator reads the
 * control's state and sets texts, selections and enabled flags from it. ReInitNavigator fills the
 * receiver list and must run before UpdateNavigator, which picks the current receiver from that
 * list by name. Most handlers run through Handle, which logs errors instead of letting them leave
 * a Qt slot.
 */
#include "kartiva/map/KorMapNavigator.h"

#include "kartiva/map/MapControlState.h"
#include "platform/com/ComObj.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The glyph of a button: an arrow by its angle (0 right, 90 up), or a sign.
QIcon Glyph(int Tag)
{
    // One icon carries two pictures, dark blue for the normal state and grey for the disabled one,
    // so setEnabled alone switches the look.
    QIcon Icon;
    for (const bool Enabled : {true, false}) {
        QPixmap Pixmap(16, 16);
        Pixmap.fill(Qt::transparent);
        QPainter P(&Pixmap);
        P.setRenderHint(QPainter::Antialiasing);
        const QColor C = Enabled ? QColor(0, 0, 128) : QColor(160, 160, 160);
        P.setPen(QPen(C, 2));
        P.setBrush(C);
        if (Tag >= 1 && Tag <= 8) {
            // Tags run left, left-up, up, ... clockwise from the left.
            const int Angle = 180 - (Tag - 1) * 45;
            // The origin moves to the middle of the pixmap so that the arrow, drawn pointing
            // right, turns about its centre. Qt turns clockwise for positive angles, hence the
            // minus sign: Tag 3 gives 180 - 2 * 45 = 90, which points up, and Tag 5 gives 0, which
            // points right.
            P.translate(8, 8);
            P.rotate(-Angle);
            P.drawLine(-5, 0, 3, 0);
            P.drawPolygon(QPolygon({QPoint(6, 0), QPoint(1, -4), QPoint(1, 4)}));
        } else if (Tag == 9) {
            P.setBrush(Qt::NoBrush);
            P.drawEllipse(QRect(3, 3, 10, 10));
            P.setBrush(C);
            P.drawEllipse(QRect(6, 6, 4, 4));
        } else if (Tag == 10 || Tag == 11) {
            P.drawLine(3, 8, 13, 8);
            if (Tag == 10)
                P.drawLine(8, 3, 8, 13);
        } else if (Tag == 12) {
            P.setBrush(Qt::NoBrush);
            // Qt counts arcs in sixteenths of a degree, counter-clockwise from three o'clock: this
            // one starts at the top and runs three quarters round, with the arrow head at its
            // start.
            P.drawArc(QRect(3, 3, 10, 10), 90 * 16, 270 * 16);
            P.setBrush(C);
            P.drawPolygon(QPolygon({QPoint(8, 0), QPoint(8, 6), QPoint(4, 3)}));
        } else if (Tag == 13) { // start tracking: a cross-hair
            P.setBrush(Qt::NoBrush);
            P.drawEllipse(QRect(3, 3, 10, 10));
            P.drawLine(8, 0, 8, 16);
            P.drawLine(0, 8, 16, 8);
        } else { // stop tracking: a square
            P.drawRect(QRect(4, 4, 8, 8));
        }
        // Painting has to end before the icon takes its copy of the pixmap.
        P.end();
        Icon.addPixmap(Pixmap, Enabled ? QIcon::Normal : QIcon::Disabled);
    }
    return Icon;
}

// Object name and top left corner of one button, in pixels of the navigation group box.
struct TButtonPlace {
    const char* Name;
    int X, Y;
};
// The order is binding: entry i gets Tag i + 1, which selects the glyph and the command in
// BtnMapCommandClick, and UpdateNavigator enables the buttons by the same index.
constexpr TButtonPlace ButtonPlaces[12] = {
    {"btnLeft", 18, 48},      {"btnLeftUp", 25, 25},  {"btnUp", 48, 18},       {"btnUpRight", 71, 25},
    {"btnRight", 78, 48},     {"btnRightDown", 71, 71}, {"btnDown", 48, 78},   {"btnDownLeft", 25, 71},
    {"btnRefresh", 48, 48},   {"btnZoomIn", 112, 25}, {"btnZoomOut", 112, 48}, {"btnLastView", 112, 71},
};

// Changes only the background role of the widget's palette: the light colour marks a usable field,
// the button colour a blocked one.
void SetFieldColour(QWidget* W, bool Light)
{
    QPalette P = W->palette();
    P.setColor(QPalette::Base, Light ? QApplication::palette().color(QPalette::Light)
                                     : QApplication::palette().color(QPalette::Button));
    W->setPalette(P);
}

// The integer of Text, or nothing when it is not one.
bool ReadInteger(const QString& Text, int64_t& Value)
{
    // Empty text, trailing characters and numbers beyond 64 bits all leave Ok false, and Value is
    // then 0.
    bool Ok = false;
    Value = Text.trimmed().toLongLong(&Ok);
    return Ok;
}

} // namespace

TKorMapNavigator::TKorMapNavigator() : events_(new TEventConnection(IKorMapNavigatorEvents::DispTable()))
{
    setWindowTitle(QStringLiteral("KorMapNavigator"));
    QFont F(QStringLiteral("MS Sans Serif"));
    F.setPointSize(8);
    setFont(F);
    resize(161, 290);
    setMouseTracking(true);

    auto* pnNavigation = new QWidget(this);
    pnNavigation->setObjectName(QStringLiteral("pnNavigation"));
    pnNavigation->setGeometry(0, 0, 161, 161);
    auto* grpNavigation = new QGroupBox(QStringLiteral("Navigation"), pnNavigation);
    grpNavigation->setObjectName(QStringLiteral("grpNavigation"));
    grpNavigation->setGeometry(8, 8, 145, 145);
    for (int i = 0; i < 12; ++i) {
        auto* B = new QToolButton(grpNavigation);
        B->setObjectName(QString::fromLatin1(ButtonPlaces[i].Name));
        B->setGeometry(ButtonPlaces[i].X, ButtonPlaces[i].Y, 23, 23);
        B->setAutoRaise(true);
        B->setIcon(Glyph(i + 1));
        B->setEnabled(false);
        // The click handler needs its own copy, because i has moved on by the time a click
        // arrives.
        const int Tag = i + 1;
        QObject::connect(B, &QToolButton::clicked, this, [this, Tag] { BtnMapCommandClick(Tag); });
        buttons_[i] = B;
    }
    auto* lblAnsicht = new QLabel(QStringLiteral("View:"), grpNavigation);
    lblAnsicht->setGeometry(8, 116, 38, 16);
    txtAnsicht_ = new QLineEdit(grpNavigation);
    txtAnsicht_->setObjectName(QStringLiteral("txtAnsicht"));
    txtAnsicht_->setGeometry(48, 112, 89, 21);
    // Lets eventFilter see the keys of the scale field before the field itself does.
    txtAnsicht_->installEventFilter(this);

    pnGPS_ = new QWidget(this);
    pnGPS_->setObjectName(QStringLiteral("pnGPS"));
    pnGPS_->setGeometry(0, 161, 161, 129);
    auto* grpGPS = new QGroupBox(QStringLiteral("GPS-Receiver"), pnGPS_);
    grpGPS->setGeometry(8, 8, 145, 117);
    rbManuell_ = new QRadioButton(QStringLiteral("Manual position"), grpGPS);
    rbManuell_->setGeometry(8, 20, 130, 17);
    rbManuell_->setChecked(true);
    rbManuell_->setEnabled(false);
    rbAutomatisch_ = new QRadioButton(QStringLiteral("Automatic Position"), grpGPS);
    rbAutomatisch_->setGeometry(8, 40, 130, 17);
    rbAutomatisch_->setEnabled(false);
    cbReceiver_ = new QComboBox(grpGPS);
    cbReceiver_->setObjectName(QStringLiteral("cbReceiver"));
    cbReceiver_->setGeometry(24, 58, 113, 21);
    btnStartTracking_ = new QPushButton(Glyph(13), QStringLiteral("Home"), grpGPS);
    btnStartTracking_->setGeometry(8, 88, 61, 21);
    btnStartTracking_->setEnabled(false);
    btnStopTracking_ = new QPushButton(Glyph(14), QStringLiteral("Stop"), grpGPS);
    btnStopTracking_->setGeometry(76, 88, 61, 21);
    btnStopTracking_->setEnabled(false);

    // The clicked signal comes from the user, not from setChecked, so UpdateNavigator can set the
    // radio buttons without calling back into the control.
    QObject::connect(rbManuell_, &QRadioButton::clicked, this, [this] {
        Handle([this] {
            if (IKorMapControl* C = Control())
                C->Set_GPSMode(gpmManual);
        });
    });
    QObject::connect(rbAutomatisch_, &QRadioButton::clicked, this, [this] {
        Handle([this] {
            if (IKorMapControl* C = Control())
                C->Set_GPSMode(gpmReceiver);
        });
    });
    QObject::connect(cbReceiver_, &QComboBox::activated, this, [this](int Index) { ChooseReceiver(Index); });
    QObject::connect(btnStartTracking_, &QPushButton::clicked, this, [this] {
        Handle([this] {
            if (IKorMapControl* C = Control())
                C->Set_GPSTracking(true);
        });
    });
    QObject::connect(btnStopTracking_, &QPushButton::clicked, this, [this] {
        Handle([this] {
            if (IKorMapControl* C = Control())
                C->Set_GPSTracking(false);
        });
    });
    // Registration comes last because UpdateNavigator uses all the widgets created above; once in
    // the list, the form must be ready for that call.
    kartivamap::AddMapNavigator(this);
    UpdateNavigator();
}

TKorMapNavigator::~TKorMapNavigator()
{
    // The form leaves the list first, so that nobody can find it there while it is being taken
    // apart.
    kartivamap::RemoveMapNavigator(this);
    gpsController_ = Variant();
}

// Only Exception is caught; any other type passes through. ScaleEntered does not use this wrapper,
// since it answers a failure with a beep.
template <class F>
void TKorMapNavigator::Handle(F&& Work)
{
    try {
        Work();
    } catch (const Exception& E) {
        // No host error handler here: the message goes to the log, the form stays usable.
        qWarning("KorMapNavigator: %s", qUtf8Printable(E.Message()));
    }
}

ComPtr<IConnectionPoint> TKorMapNavigator::FindConnectionPoint(const Guid& Iid)
{
    return Iid == DIID_IKorMapNavigatorEvents ? ComPtr<IConnectionPoint>(events_.Get()) : nullptr;
}

void TKorMapNavigator::mouseReleaseEvent(QMouseEvent* Event)
{
    // Qt keeps sending the mouse to the widget that was pressed, so a release can arrive from
    // outside; it then fires no event 1.
    if (rect().contains(Event->position().toPoint()) && events_->Connected())
        events_->Fire(1);
}

void TKorMapNavigator::mouseDoubleClickEvent(QMouseEvent*)
{
    // Qt sends a second release after the double click, so a sink normally sees the events 1, 2,
    // 1.
    if (events_->Connected())
        events_->Fire(2);
}

// Looked up afresh on each call and not stored, because controls can come and go while the ID
// stays. The result may be null, and callers have to check it.
IKorMapControl* TKorMapNavigator::Control() const { return kartivamap::FindMapControl(mapControlId_); }

void TKorMapNavigator::Beep()
{
    ++beeps_;
    QApplication::beep();
}

OLE_COLOR TKorMapNavigator::Get_Color()
{
    const QColor C = palette().color(QPalette::Window);
    // Red sits in the lowest byte: red 255, green 128, blue 0 gives 0x0080FF.
    return OLE_COLOR(C.red() | C.green() << 8 | C.blue() << 16);
}

void TKorMapNavigator::Set_Color(OLE_COLOR Value)
{
    QPalette P = palette();
    P.setColor(QPalette::Window, QColor(int(Value & 0xFF), int(Value >> 8 & 0xFF), int(Value >> 16 & 0xFF)));
    setPalette(P);
}

void TKorMapNavigator::AboutBox()
{
    QDialog Dialog(this);
    Dialog.setWindowTitle(QStringLiteral("About"));
    Dialog.setFixedSize(241, 153);
    auto* Layout = new QVBoxLayout(&Dialog);
    auto* Title = new QLabel(QStringLiteral("KorMapNavigator-Control"), &Dialog);
    QFont Bold = Title->font();
    Bold.setBold(true);
    Title->setFont(Bold);
    Layout->addWidget(Title);
    Layout->addWidget(new QLabel(QStringLiteral("Provision of navigation user interface for KorMapControl"), &Dialog));
    auto* Ok = new QPushButton(QStringLiteral("OK"), &Dialog);
    Ok->setDefault(true);
    QObject::connect(Ok, &QPushButton::clicked, &Dialog, &QDialog::accept);
    Layout->addWidget(Ok);
    Dialog.exec();
}

// Asks for the panel's own hidden flag. isVisible would also be false while the form itself is not
// shown, and SaveToStream would then store the wrong setting.
bool TKorMapNavigator::Get_ShowGPSCommands() { return !pnGPS_->isHidden(); }
void TKorMapNavigator::Set_ShowGPSCommands(bool Value) { pnGPS_->setVisible(Value); }

void TKorMapNavigator::Set_MapControlID(int32_t Value)
{
    if (Value == mapControlId_)
        return;
    // The new ID must be in place before the two calls, as both find their control through it.
    mapControlId_ = Value;
    ReInitNavigator();
    UpdateNavigator();
}

void TKorMapNavigator::UpdateNavigator()
{
    IKorMapControl* C = Control();
    // Shown implies that C is not null, so the conditions below may use C after testing Shown
    // alone.
    const bool Shown = C && C->Get_ShowMaps();
    const bool Tracking = C && C->Get_GPSTracking();
    const TxGPSMode Mode = C ? C->Get_GPSMode() : gpmManual;
    for (int i = 0; i < 9; ++i)
        buttons_[i]->setEnabled(Shown);
    const int32_t Scale = C ? C->Get_scale() : 0;
    // A smaller number is a closer view: zooming in needs room above the minimum, zooming out room
    // below the maximum. At 1:5000 with a minimum of 5000, zoom in is disabled.
    buttons_[9]->setEnabled(Shown && C->Get_ScaleMin() < Scale);
    buttons_[10]->setEnabled(Shown && Scale < C->Get_ScaleMax());
    buttons_[11]->setEnabled(Shown && C->Get_LastViews() > 0);
    txtAnsicht_->setEnabled(Shown);
    if (Shown) {
        txtAnsicht_->setText(QStringLiteral("1:") + QString::number(Scale));
    } else {
        txtAnsicht_->clear();
    }
    SetFieldColour(txtAnsicht_, Shown);
    if (C)
        (Mode == gpmReceiver ? rbAutomatisch_ : rbManuell_)->setChecked(true);
    // The mode and the receiver can be changed only while tracking is stopped.
    rbManuell_->setEnabled(Shown && !Tracking);
    rbAutomatisch_->setEnabled(Shown && !Tracking);
    // Stays -1, which shows no selection, when there is no receiver; findText also returns -1 for
    // a name that is not in the list.
    int Selected = -1;
    Variant Receiver = C ? C->Get_GPSReceiver() : Variant();
    if (C && !Receiver.IsEmpty() && !Receiver.IsNull())
        Selected = cbReceiver_->findText(OleGet(Receiver.AsDispatch().Get(), QStringLiteral("Name")).AsString());
    cbReceiver_->setCurrentIndex(Selected);
    const bool Choosing = Shown && !Tracking && Mode == gpmReceiver;
    cbReceiver_->setEnabled(Choosing);
    SetFieldColour(cbReceiver_, Choosing);
    // Manual mode can start without a receiver; receiver mode needs one set first.
    btnStartTracking_->setEnabled(Shown && !Tracking && (Mode == gpmManual || !Receiver.IsEmpty()));
    btnStopTracking_->setEnabled(Shown && Tracking);
}

void TKorMapNavigator::ReInitNavigator()
{
    if (!Control())
        return;
    // Created on first need and then kept, since ChooseReceiver opens the receivers through the
    // same object.
    if (gpsController_.IsEmpty())
        gpsController_ = Variant(CreateOleObject(QStringLiteral("KartivaGPS.GPSController")).Get());
    cbReceiver_->clear();
    // List holds the reference that keeps the string list alive; Strings only borrows it for the
    // loop.
    const Variant List = OleGet(gpsController_.AsDispatch().Get(), QStringLiteral("Receivers"));
    IDispatch* Strings = List.AsDispatch().Get();
    const int32_t Count = OleGet(Strings, QStringLiteral("Count")).AsInteger();
    for (int32_t i = 0; i < Count; ++i)
        cbReceiver_->addItem(OleGet(Strings, QStringLiteral("Item"), {Variant(i)}).AsString());
}

void TKorMapNavigator::BtnMapCommandClick(int Tag)
{
    Handle([&] {
        IKorMapControl* C = Control();
        if (!C)
            return;
        switch (Tag) {
        case 1: C->MoveLeft(); break;
        case 2: C->MoveLeftUp(); break;
        case 3: C->MoveUp(); break;
        case 4: C->MoveUpRight(); break;
        case 5: C->MoveRight(); break;
        case 6: C->MoveRightDown(); break;
        case 7: C->MoveDown(); break;
        case 8: C->MoveDownLeft(); break;
        case 9: C->Refresh(); break;
        case 10: C->ZoomIn(); break;
        case 11: C->ZoomOut(); break;
        case 12: C->LastView(); break;
        default: break;
        }
    });
}

void TKorMapNavigator::ScaleEntered()
{
    IKorMapControl* C = Control();
    if (!C)
        return;
    const QString Text = txtAnsicht_->text();
    // Splits the text at the first colon. "2:5000" gives P = 2, A = 2, B = 5000 and the scale
    // 2500. "5000" has no colon, so P = 0, A is not read and the whole text becomes B. "1:2:3"
    // fails, because "2:3" is no integer.
    const int P = int(Text.indexOf(QLatin1Char(':'))) + 1; // 1-based, 0 when none
    int64_t A = 0, B = 0;
    bool Ok = true;
    if (P >= 2)
        Ok = ReadInteger(Text.left(P - 1), A);
    if (Ok && P < Text.size())
        Ok = ReadInteger(Text.mid(P), B);
    if (!Ok) {
        Beep();
        return;
    }
    // A missing or non-positive part counts as 1, which also rules out a division by zero. An
    // empty field therefore asks for the scale 1.
    A = std::max<int64_t>(A, 1);
    B = std::max<int64_t>(B, 1);
    try {
        // The quotient is clamped before the cast: "2:1" would give 0 and becomes 1, and large
        // values stop at the 32-bit maximum.
        C->Set_scale(int32_t(std::clamp<int64_t>(B / A, 1, INT32_MAX)));
    } catch (const Exception&) {
        Beep();
    }
}

void TKorMapNavigator::ChooseReceiver(int Index)
{
    Handle([&] {
        IKorMapControl* C = Control();
        if (!C)
            return;
        // No entry chosen: an empty Variant takes the receiver away from the control.
        if (Index < 0) {
            C->Set_GPSReceiver(Variant());
            return;
        }
        // The list entries come from ReInitNavigator, which has created the controller by then. If
        // opening fails, the exception skips the assignment below and the control keeps its former
        // receiver.
        const Variant Receiver = OleCall(gpsController_.AsDispatch().Get(), QStringLiteral("OpenReceiver"),
                                         {Variant(QStringLiteral("KorMapControl")), Variant(cbReceiver_->itemText(Index)),
                                          Variant(QString())});
        C->Set_GPSReceiver(Receiver);
    });
}

bool TKorMapNavigator::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == txtAnsicht_ && Event->type() == QEvent::KeyPress) {
        const auto* Key = static_cast<QKeyEvent*>(Event);
        // Covers the main Enter key and the one on the keypad. Returning true keeps the key from
        // the field; without a control it passes on as usual.
        if ((Key->key() == Qt::Key_Return || Key->key() == Qt::Key_Enter) && Control()) {
            ScaleEntered();
            return true;
        }
    }
    return QWidget::eventFilter(Watched, Event);
}

void TKorMapNavigator::SaveToStream(TStream& Stream)
{
    TXWriter W(Stream);
    // LoadFromStream must read the same three values in this order; it skips over this first one
    // without checking it.
    W.WriteInteger(int32_t(1));
    W.WriteBoolean(Get_ShowGPSCommands());
    W.WriteInteger(mapControlId_);
}

void TKorMapNavigator::LoadFromStream(TStream& Stream)
{
    // The ID comes last because setting a new one refills the receiver list and updates the form.
    // Errors from that work end here too. If the stream breaks off after the flag, the panel
    // setting is applied and the old ID stays.
    try {
        TXReader R(Stream);
        R.ReadInteger();
        Set_ShowGPSCommands(R.ReadBoolean());
        Set_MapControlID(R.ReadInteger());
    } catch (const Exception&) {
        // What was read so far stays applied.
    }
}
