/*
 * Four controls that show the state of a GPS receiver, reached late bound through a variant: a
 * text panel, a status picture, a sky plot and signal bars. Assigning a receiver starts the
 * control's timer, and an empty or null one stops it. The first two read the receiver on each tick
 * and store what they show; the satellite controls only ask for a repaint and read the receiver
 * while painting. Errors on a tick or while painting go to HandleMonitorError and the timer runs
 * on. Each control saves its settings as a block and reads them back in the same order.
 */
#include "kartiva/gps/GPSMonitors.h"

#include "kartiva/gps/CoordConv.h"
#include "kartiva/gps/GPSClassInfo.h"
#include "platform/com/ComServ.h"

#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

const TComClassRegistration<TGPSStatusMonitor> monitorClass(GPSClassInfo("GPSStatusMonitor"));
const TComClassRegistration<TGPSStatusView> viewClass(GPSClassInfo("GPSStatusView"));
const TComClassRegistration<TGPSConstellationMonitor> skyClass(GPSClassInfo("GPSConstellationMonitor"));
const TComClassRegistration<TGPSSignalLevelMonitor> barsClass(GPSClassInfo("GPSSignalLevelMonitor"));

// Built on first use, so it exists whenever a handler is set or an error reported, whatever the
// order of static initialisation.
kartivagps::TMonitorErrorHandler& ErrorHandler()
{
    static kartivagps::TMonitorErrorHandler handler;
    return handler;
}

// Both empty and null mean no receiver to poll. The status view still tells the two apart for its
// picture.
bool Assigned(const Variant& V) { return !V.IsEmpty() && !V.IsNull(); }

// Runs one tick's work; a failing late-bound call goes to the host and the timer runs on.
template <class F>
void Guarded(F&& Work)
{
    // Only Exception is caught. What Work changed before the failure stays, so a display can be
    // partly updated until the next tick.
    try {
        Work();
    } catch (const Exception& E) {
        kartivagps::HandleMonitorError(E.Message());
    }
}

void ShowAbout(QWidget* Parent, const char* Caption, const char* Title, const char* Text)
{
    // The dialog lives on the stack and is the parent of its widgets, which are deleted with it
    // when exec has returned.
    QDialog Dialog(Parent);
    Dialog.setWindowTitle(QString::fromLatin1(Caption));
    auto* Layout = new QVBoxLayout(&Dialog);
    auto* Name = new QLabel(QString::fromLatin1(Title), &Dialog);
    QFont Bold = Name->font();
    Bold.setBold(true);
    Name->setFont(Bold);
    Layout->addWidget(Name);
    Layout->addWidget(new QLabel(QString::fromLatin1(Text), &Dialog));
    auto* Ok = new QPushButton(QStringLiteral("OK"), &Dialog);
    Ok->setDefault(true);
    QObject::connect(Ok, &QPushButton::clicked, &Dialog, &QDialog::accept);
    Layout->addWidget(Ok);
    Dialog.exec();
}

// Persisted blocks: integer 1, then the values; reading stops at the first failure.
void WriteBlock(TStream& Stream, const std::function<void(TXWriter&)>& Values)
{
    TXWriter W(Stream);
    W.WriteInteger(int32_t(1));
    Values(W);
}

void ReadBlock(TStream& Stream, const std::function<void(TXReader&)>& Values)
{
    try {
        TXReader R(Stream);
        // The leading integer is read past but not compared with anything.
        R.ReadInteger();
        // Values applies each value as it reads it, so a block that ends early leaves the
        // remaining settings at their current values.
        Values(R);
    } catch (const Exception&) {
        // What was read so far stays applied.
    }
}

// ---------------------------------------------------------------------------------------
// Indicator pictures: 24 x 16, one character a pixel; '.' is the teal background.

const char* const PictureNone[16] = {
    "........................", "........................", "......BB........BB......", ".......BB......BB.......",
    "........BB....BB........", ".........BB..BB.........", "..........BBBB..........", "...........BB...........",
    "..........BBBB..........", ".........BB..BB.........", "........BB....BB........", ".......BB......BB.......",
    "......BB........BB......", "........................", "........................", "........................"};
const char* const PictureManual[16] = {
    "........................", "..........KK............", ".........KBBK...........", ".........KBBK...........",
    ".........KBBKKK.........", ".........KBBKBBKKK......", "......KK.KBBKBBKBBKK....", ".....KBBKKBBBBBBBBBBK...",
    ".....KBBBKBBBBBBBBBBK...", "......KBBBBBBBBBBBBBK...", ".......KBBBBBBBBBBBK....", "........KBBBBBBBBBBK....",
    ".........KBBBBBBBBK.....", "..........KBBBBBBK......", "..........KKKKKKKK......", "........................"};
const char* const PictureError[16] = {
    "........................", ".........RRRRRR.........", "........RRRRRRRR........", ".......RRR....RRR.......",
    ".......RR......RR.......", "...............RR.......", "..............RRR.......", ".............RRR........",
    "............RRR.........", "...........RRR..........", "...........RR...........", "...........RR...........",
    "........................", "...........RR...........", "...........RR...........", "........................"};

// Each digit marks one of five bars, so the caller's colour function can colour the bars one by
// one.
const char* const PictureBars[16] = {
    "........................", "....................44..", "....................44..", "................33..44..",
    "................33..44..", "................33..44..", "............22..33..44..", "............22..33..44..",
    "............22..33..44..", "........11..22..33..44..", "........11..22..33..44..", "........11..22..33..44..",
    "....00..11..22..33..44..", "....00..11..22..33..44..", "....00..11..22..33..44..", "........................"};

// Alpha 0 makes the background pixels transparent, so the control's own background shows through.
// Each row must have 24 characters, as the loop reads them without looking for an end.
QImage FromArt(const char* const Rows[16], const std::function<QRgb(char)>& Colour)
{
    QImage Image(24, 16, QImage::Format_ARGB32);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24; ++x)
            Image.setPixel(x, y, Rows[y][x] == '.' ? qRgba(0, 128, 128, 0) : Colour(Rows[y][x]));
    return Image;
}

QRgb ArtColour(char C)
{
    switch (C) {
    case 'B':
        return qRgb(0, 0, 255);
    case 'R':
        return qRgb(255, 0, 0);
    // Covers the outline letter K.
    default:
        return qRgb(0, 0, 0);
    }
}

} // namespace

namespace kartivagps {

void SetMonitorErrorHandler(TMonitorErrorHandler Handler) { ErrorHandler() = std::move(Handler); }

void HandleMonitorError(const QString& Message)
{
    // With no handler set, or after an empty one was installed, the message goes to the Qt log.
    if (ErrorHandler())
        ErrorHandler()(Message);
    else
        qWarning("GPS monitor: %s", qUtf8Printable(Message));
}

QImage LoadIndicatorPicture(const QString& Name)
{
    if (Name == QLatin1String("GPS_NONE"))
        return FromArt(PictureNone, ArtColour);
    if (Name == QLatin1String("GPS_MANUAL"))
        return FromArt(PictureManual, ArtColour);
    if (Name == QLatin1String("GPS_ERROR"))
        return FromArt(PictureError, ArtColour);
    const bool ThreeD = Name == QLatin1String("GPS_3D");
    // An unknown name gives a null image, which the status view's paintEvent skips.
    if (!ThreeD && Name != QLatin1String("GPS_2D"))
        return QImage();
    return FromArt(PictureBars, [ThreeD](char C) {
        // For GPS_2D the bars 3 and 4 are red and the lower three green; for GPS_3D all five are
        // green.
        return !ThreeD && C >= '3' ? qRgb(255, 0, 0) : qRgb(0, 160, 0);
    });
}

} // namespace kartivagps

// ---------------------------------------------------------------------------------------
// Status monitor

namespace {

// A null Value marks the satellite row, which gets two labels, used and total, instead of one.
struct TRowLayout {
    const char* Caption;
    const char* Value;
};
// Height is 17 pixels a row plus 16 for the margin and the line below: three rows give 67, four
// give 84, two give 50. A changed number of rows needs a changed Height.
struct TPanelLayout {
    const char* Panel;
    const char* Bevel;
    int Height;
    bool Centred;
    std::vector<TRowLayout> Rows;
};

// The order is the order on screen and must match the table of bits in ArrangePanels, which goes
// by index.
const std::vector<TPanelLayout>& PanelLayouts()
{
    static const std::vector<TPanelLayout> layouts = {
        {"pnWGSCoordinates", "bvWGSCoordinates", 67, false,
         {{"Latitude:", "stLatitude"}, {"Longitude:", "stLongitude"}, {"Altitude:", "stAltitude"}}},
        {"pnLocalCoordinates", "bvLocalCoordinates", 67, false,
         {{"Right:", "stRechts"}, {"Up:", "stHoch"}, {"Height:", "stHoehe"}}},
        {"pnStatus", "bvStatus", 67, true, {{"Status:", "stStatus"}, {"Quality:", "stQualitaet"}, {"DGPS:", "stDGPS"}}},
        {"pnSatCount", "bvSatCount", 84, false,
         {{"Satellite:", nullptr}, {"PDOP:", "stPDOP"}, {"HDOP:", "stHDOP"}, {"VDOP:", "stVDOP"}}},
        {"pnTrack", "bvTrack", 50, false, {{"Speed:", "stGeschw"}, {"Course:", "stKurs"}}},
    };
    return layouts;
}

QLabel* ValueLabel(QWidget* Parent, const char* Name, QRect At, Qt::Alignment Align)
{
    auto* L = new QLabel(Parent);
    // The object name is the key by which Value finds the label again.
    L->setObjectName(QString::fromLatin1(Name));
    L->setGeometry(At);
    L->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    L->setAlignment(Align | Qt::AlignVCenter);
    return L;
}

QString Decimal(double V, int Decimals)
{
    QLocale L;
    // Group separators are left out because Padded counts the integer digits by position, and a
    // separator would shift them.
    L.setNumberOptions(QLocale::OmitGroupSeparator);
    return L.toString(V, 'f', Decimals);
}

QString Length(double V) { return Decimal(V, 2) + QLatin1Char('m'); }

// A number with its integer part padded to Digits digits.
QString Padded(double V, int Digits, int Decimals)
{
    // Works on the absolute value and adds the sign last, so zeros go between sign and digits:
    // -7.5 with 2 digits and 7 decimals becomes -07.5000000, with the locale's decimal sign.
    QString S = Decimal(std::fabs(V), Decimals);
    // The decimal sign is found by counting from the end, since its character depends on the
    // locale.
    const int Sep = Decimals > 0 ? int(S.size()) - Decimals - 1 : int(S.size());
    if (Sep < Digits)
        S.prepend(QString(Digits - Sep, QLatin1Char('0')));
    return V < 0 ? QLatin1Char('-') + S : S;
}

} // namespace

TGPSStatusMonitor::TGPSStatusMonitor() : converter_(new TCoordConv)
{
    setWindowTitle(QStringLiteral("GPSStatusMonitor"));
    resize(161, 379);
    QFont F(QStringLiteral("MS Sans Serif"));
    F.setPixelSize(11);
    setFont(F);
    setAutoFillBackground(true);
    const auto& Layouts = PanelLayouts();
    for (size_t i = 0; i < Layouts.size(); ++i) {
        const TPanelLayout& S = Layouts[i];
        auto* Panel = new QWidget(this);
        Panel->setObjectName(QString::fromLatin1(S.Panel));
        // Every panel starts at y = 8. ArrangePanels takes the first panel's y as the top of the
        // stack and moves the others below it.
        Panel->setGeometry(8, 8, 137, S.Height);
        const Qt::Alignment Align = S.Centred ? Qt::AlignHCenter : Qt::AlignRight;
        for (size_t r = 0; r < S.Rows.size(); ++r) {
            // Rows start at 4, 21, 38 and 55.
            const int Y = 4 + int(r) * 17;
            auto* Caption = new QLabel(QString::fromLatin1(S.Rows[r].Caption), Panel);
            Caption->setGeometry(0, Y, 49, 17);
            Caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            if (S.Rows[r].Value) {
                ValueLabel(Panel, S.Rows[r].Value, QRect(56, Y, 81, 17), Align);
            } else {
                // The two labels and the slash are 33, 15 and 33 wide, together the 81 pixels of a
                // single value label, so the right edges line up.
                ValueLabel(Panel, "stSatsUsed", QRect(56, Y, 33, 17), Qt::AlignHCenter);
                auto* Slash = new QLabel(QStringLiteral("/"), Panel);
                Slash->setGeometry(89, Y, 15, 17);
                Slash->setAlignment(Qt::AlignCenter);
                ValueLabel(Panel, "stSatsTotal", QRect(104, Y, 33, 17), Qt::AlignHCenter);
            }
        }
        auto* Bevel = new QFrame(Panel);
        Bevel->setObjectName(QString::fromLatin1(S.Bevel));
        Bevel->setFrameShape(QFrame::HLine);
        Bevel->setFrameShadow(QFrame::Sunken);
        Bevel->setGeometry(0, S.Height - 7, 137, 7);
        panels_[i] = Panel;
        bevels_[i] = Bevel;
    }
    // Only the interval is set here; the timer starts when a receiver is assigned.
    timer_.setInterval(1000);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
    ArrangePanels();
}

void TGPSStatusMonitor::mouseReleaseEvent(QMouseEvent* Event)
{
    // Releasing the button outside the control does not count as a click.
    if (rect().contains(Event->position().toPoint()))
        events_.Click();
}

void TGPSStatusMonitor::mouseDoubleClickEvent(QMouseEvent*) { events_.DoubleClick(); }

TGPSStatusMonitor::~TGPSStatusMonitor()
{
    // Stopping the timer first means that no tick can come once the receiver has been released.
    timer_.stop();
    receiver_ = Variant();
}

OLE_COLOR TGPSStatusMonitor::Get_Color()
{
    const QColor C = palette().color(QPalette::Window);
    // Red is the lowest byte and blue the third: pure red gives 0x0000FF, pure blue 0xFF0000.
    return OLE_COLOR(C.red() | C.green() << 8 | C.blue() << 16);
}

void TGPSStatusMonitor::Set_Color(OLE_COLOR Value)
{
    QPalette P = palette();
    // The reverse of Get_Color: 0xFF8000 gives red 0, green 128 and blue 255.
    P.setColor(QPalette::Window, QColor(int(Value & 0xFF), int(Value >> 8 & 0xFF), int(Value >> 16 & 0xFF)));
    setPalette(P);
}

void TGPSStatusMonitor::AboutBox()
{
    ShowAbout(this, "About", "GPSStatusMonitor-Control", "Shows current output data of GPS-receiver");
}

void TGPSStatusMonitor::Set_GPSReceiver(const Variant& Value)
{
    receiver_ = Value.Deref();
    if (Assigned(receiver_))
        timer_.start();
    else
        timer_.stop();
    // Shows the new state at once instead of after the first interval. This call is not guarded,
    // so an error from the receiver reaches the caller, with the timer already running.
    UpdateDisplay();
}

// Values outside 100 to 10000 ms are pulled to the nearer limit, so 50 becomes 100.
void TGPSStatusMonitor::Set_UpdateInterval(int32_t Value) { timer_.setInterval(std::clamp(Value, 100, 10000)); }

void TGPSStatusMonitor::SetShow(int Bit, bool Value)
{
    // Sets or clears just this bit; the flags of the other panels stay as they are.
    showFlags_ = Value ? showFlags_ | Bit : showFlags_ & ~Bit;
    ArrangePanels();
}

// Stacks the visible panels without gaps. With only status and track shown, status sits at 8 and
// track at 8 + 67 = 75.
void TGPSStatusMonitor::ArrangePanels()
{
    static constexpr int Bits[5] = {1, 2, 16, 32, 256};
    int Top = panels_[0]->y();
    int Last = -1;
    for (int i = 0; i < 5; ++i) {
        const bool Shown = (showFlags_ & Bits[i]) != 0;
        if (Shown) {
            panels_[i]->move(panels_[i]->x(), Top);
            Top += panels_[i]->height();
            // The line may have been hidden by an earlier call in which this panel was the last
            // one.
            bevels_[i]->setVisible(true);
            Last = i;
        }
        panels_[i]->setVisible(Shown);
    }
    // The last visible panel has nothing below it to be separated from, so its line goes.
    if (Last >= 0)
        bevels_[Last]->setVisible(false);
}

// Searches the panels' children too, and answers null for an unknown name.
QLabel* TGPSStatusMonitor::Value(const QString& Name) const { return findChild<QLabel*>(Name); }

QString TGPSStatusMonitor::ValueText(const QString& Name) const
{
    const QLabel* L = Value(Name);
    return L ? L->text() : QString();
}

QWidget* TGPSStatusMonitor::Part(const QString& Name) const { return findChild<QWidget*>(Name); }

QString TGPSStatusMonitor::FormatPosition(double Degrees)
{
    // The converter answers one number in the chosen format, with degrees, minutes and seconds
    // packed into its digits. The cases below take it apart as text.
    const double V = converter_->FormatWGS84(Degrees, 2, wgs84Format_);
    switch (wgs84Format_) {
    case WGS84_TS:
        return Decimal(std::round(V), 0) + QStringLiteral("ts");
    case WGS84_GMS: {
        // Packed DDDMMSS.sss: the signs go between the digit groups.
        const QString S = Padded(V, 6, 3);
        // Dot is the place of the decimal sign, four characters from the end. For 512345.678 it is
        // 6, so the text splits into 51, 23 and 45.678. Counting from the right also holds with a
        // minus sign or three degree digits.
        const int Dot = int(S.size()) - 4;
        return S.left(Dot - 4) + QStringLiteral("°") + S.mid(Dot - 4, 2) + QLatin1Char('\'') + S.mid(Dot - 2) +
               QLatin1Char('"');
    }
    case WGS84_G:
        return Padded(V, 2, 7) + QStringLiteral("°");
    case WGS84_GM: {
        const QString S = Padded(V, 4, 5);
        // Same method with five decimals: for 5123.7613 End is 4, which leaves 51 degrees and
        // 23.76130 minutes.
        const int End = int(S.size()) - 6;
        return S.left(End - 2) + QStringLiteral("°") + S.mid(End - 2) + QLatin1Char('\'');
    }
    default:
        return QStringLiteral("Internal Error");
    }
}

void TGPSStatusMonitor::Tick()
{
    Guarded([this] { UpdateDisplay(); });
}

// Reads the receiver afresh and writes all value labels. A read that fails leaves the labels after
// it with their old text. Every name used here needs a label in PanelLayouts, because the result
// of Value is used without a null test.
void TGPSStatusMonitor::UpdateDisplay()
{
    static const char* const Names[] = {"stLatitude", "stLongitude", "stAltitude", "stRechts", "stHoch",
                                        "stHoehe",    "stStatus",    "stQualitaet", "stDGPS",  "stSatsUsed",
                                        "stSatsTotal", "stPDOP",     "stHDOP",     "stVDOP",   "stGeschw",
                                        "stKurs"};
    // Without a receiver the labels go blank, unlike the n/a for a value the receiver does not
    // offer.
    if (!Assigned(receiver_)) {
        for (const char* N : Names)
            Value(QString::fromLatin1(N))->clear();
        return;
    }
    // R holds no reference of its own; receiver_ keeps the object alive during the calls.
    IDispatch* R = receiver_.AsDispatch().Get();
    const auto Set = [this](const char* Name, const QString& Text) { Value(QString::fromLatin1(Name))->setText(Text); };
    const QString NA = QStringLiteral("n/a");
    const int32_t Status = OleGet(R, QStringLiteral("Status")).AsInteger();
    static const char* const StatusTexts[] = {"Inactive", "Search...", "2D", "3D"};
    // Status starts at -1, so the table is read one place further on: -1 gives Inactive, 0
    // Search... and 2 gives 3D.
    Set("stStatus", Status >= -1 && Status <= 2 ? QString::fromLatin1(StatusTexts[Status + 1]) : QStringLiteral("Error"));
    const int32_t DGPS = OleGet(R, QStringLiteral("DGPSStatus")).AsInteger();
    static const char* const DGPSTexts[] = {"Inactive", "No receiver", "Signal received", "Used"};
    Set("stDGPS", DGPS >= 0 && DGPS <= 3 ? QString::fromLatin1(DGPSTexts[DGPS]) : QStringLiteral("Error"));
    const int32_t Features = OleGet(R, QStringLiteral("Features")).AsInteger();
    // A feature counts only when all bits of its constant are set.
    const auto Has = [Features](int Bit) { return (Features & Bit) == Bit; };
    if (Has(FEATURE_QUALITY)) {
        const int32_t Q = OleGet(R, QStringLiteral("Quality")).AsInteger();
        const char* Text = Q == 0 ? "No position" : Q == 1 ? "Standard GPS" : Q == 2 ? "Differential" : Q == 6 ? "Estimated"
                         : Q == 8 ? "Demo mode" : Q == 99 ? "Not known" : "Error";
        Set("stQualitaet", QString::fromLatin1(Text));
    } else {
        Set("stQualitaet", NA);
    }
    double Lat = 0, Lon = 0, Alt = 0, X = 0, Y = 0, Z = 0;
    // All six values come from one call, through references to the locals, so they belong to the
    // same reading.
    OleCall(R, QStringLiteral("GetCoordinates"),
            {Variant::ByRef(&Lat), Variant::ByRef(&Lon), Variant::ByRef(&Alt), Variant::ByRef(&X), Variant::ByRef(&Y),
             Variant::ByRef(&Z)});
    Set("stLatitude", Has(FEATURE_LATITUDE) ? FormatPosition(Lat) : NA);
    // The local values have no feature bits of their own here: Up follows latitude, Right follows
    // longitude and Height follows altitude.
    Set("stHoch", Has(FEATURE_LATITUDE) ? Length(Y) : NA);
    Set("stLongitude", Has(FEATURE_LONGITUDE) ? FormatPosition(Lon) : NA);
    Set("stRechts", Has(FEATURE_LONGITUDE) ? Length(X) : NA);
    Set("stAltitude", Has(FEATURE_ALTITUDE) ? Length(Alt) : NA);
    Set("stHoehe", Has(FEATURE_ALTITUDE) ? Length(Z) : NA);
    // The property is read only when the receiver reports the feature; otherwise the call is not
    // made at all.
    Set("stSatsUsed", Has(FEATURE_SATSFORFIX) ? QString::number(OleGet(R, QStringLiteral("SatsForFix")).AsInteger()) : NA);
    Set("stSatsTotal", Has(FEATURE_SATSINVIEW) ? QString::number(OleGet(R, QStringLiteral("SatsInView")).AsInteger()) : NA);
    for (const char* D : {"PDOP", "HDOP", "VDOP"}) {
        // The property name with st in front is the label's name, so one loop serves the three
        // values.
        const QString Name = QStringLiteral("st") + QLatin1String(D);
        Value(Name)->setText(Has(FEATURE_XDOP) ? Decimal(OleGet(R, QLatin1String(D)).AsDouble(), 1) : NA);
    }
    Set("stGeschw", Has(FEATURE_SPEED) ? Decimal(OleGet(R, QStringLiteral("Speed")).AsDouble(), 1) + QStringLiteral(" km/h") : NA);
    Set("stKurs", Has(FEATURE_TRACK) ? Decimal(OleGet(R, QStringLiteral("Track")).AsDouble(), 2) + QStringLiteral("°") : NA);
}

void TGPSStatusMonitor::SaveToStream(TStream& Stream)
{
    WriteBlock(Stream, [this](TXWriter& W) {
        // LoadFromStream reads by position. A new value belongs at the end of both lists, so that
        // blocks already stored can still be read.
        W.WriteInteger(int32_t(timer_.interval()));
        W.WriteBoolean(Get_ShowWGSCoordinates());
        W.WriteBoolean(Get_ShowLocalCoordinates());
        W.WriteBoolean(Get_ShowStatus());
        W.WriteBoolean(Get_ShowSatCount());
        W.WriteBoolean(Get_ShowTrack());
        W.WriteInteger(int32_t(wgs84Format_));
    });
}

void TGPSStatusMonitor::LoadFromStream(TStream& Stream)
{
    ReadBlock(Stream, [this](TXReader& R) {
        // Goes through the setter, so a stored interval is held to the same limits as one set by a
        // client.
        Set_UpdateInterval(R.ReadInteger());
        Set_ShowWGSCoordinates(R.ReadBoolean());
        Set_ShowLocalCoordinates(R.ReadBoolean());
        Set_ShowStatus(R.ReadBoolean());
        Set_ShowSatCount(R.ReadBoolean());
        Set_ShowTrack(R.ReadBoolean());
        Set_WGS84Format(WGS84Format(R.ReadInteger()));
    });
}

// ---------------------------------------------------------------------------------------
// Status view

TGPSStatusView::TGPSStatusView() : TGPSPanelControl(IGPSStatusViewEvents())
{
    // The size of one indicator picture, which then fills the control exactly.
    resize(24, 16);
    timer_.setInterval(3000);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
}

TGPSStatusView::~TGPSStatusView()
{
    timer_.stop();
    receiver_ = Variant();
}

void TGPSStatusView::AboutBox()
{
    ShowAbout(this, "About", "GPSStatusView-Control",
              "Shows the current status of a GPS-receiver by means of a graphical indicatior");
}

void TGPSStatusView::Set_GPSReceiver(const Variant& Value)
{
    receiver_ = Value.Deref();
    if (Assigned(receiver_))
        timer_.start();
    else
        timer_.stop();
    // Not guarded, so a failing status read is raised to whoever assigned the receiver.
    UpdateIndicator();
}

void TGPSStatusView::Set_UpdateInterval(int32_t Value) { timer_.setInterval(std::clamp(Value, 500, 10000)); }

void TGPSStatusView::Tick()
{
    Guarded([this] { UpdateIndicator(); });
}

void TGPSStatusView::UpdateIndicator()
{
    QString Name;
    // Here empty and null differ: an empty variant shows the cross, a null one the hand. Neither
    // starts the timer.
    if (receiver_.IsEmpty()) {
        Name = QStringLiteral("GPS_NONE");
    } else if (receiver_.IsNull()) {
        Name = QStringLiteral("GPS_MANUAL");
    } else {
        const int32_t Status = OleGet(receiver_.AsDispatch().Get(), QStringLiteral("Status")).AsInteger();
        // Any status other than 1 and 2 gives the question mark, also -1 and 0, which the status
        // monitor shows as Inactive and Search...
        Name = Status == 1 ? QStringLiteral("GPS_2D") : Status == 2 ? QStringLiteral("GPS_3D") : QStringLiteral("GPS_ERROR");
    }
    // An unchanged picture is neither loaded nor painted again, so most ticks cost one status
    // read. loads_ counts the real loads.
    if (Name == shown_)
        return;
    picture_ = kartivagps::LoadIndicatorPicture(Name);
    ++loads_;
    shown_ = Name;
    update();
}

void TGPSStatusView::paintEvent(QPaintEvent*)
{
    if (picture_.isNull())
        return;
    QPainter P(this);
    // Centres the picture: a control of 100 x 40 draws it at 38, 12.
    P.drawImage((width() - picture_.width()) / 2, (height() - picture_.height()) / 2, picture_);
}

void TGPSStatusView::SaveToStream(TStream& Stream)
{
    WriteBlock(Stream, [this](TXWriter& W) { W.WriteInteger(int32_t(timer_.interval())); });
}

void TGPSStatusView::LoadFromStream(TStream& Stream)
{
    ReadBlock(Stream, [this](TXReader& R) { Set_UpdateInterval(R.ReadInteger()); });
}

// ---------------------------------------------------------------------------------------
// Satellite monitors

namespace {

// The tick only requests a repaint; the satellites are read in paintEvent. With W as context
// object the connection ends when the control is destroyed.
void InitSatelliteMonitor(QWidget* W, QTimer& Timer)
{
    QFont F = W->font();
    F.setPointSize(6);
    W->setFont(F);
    Timer.setInterval(3000);
    QObject::connect(&Timer, &QTimer::timeout, W, [W] { W->update(); });
}

// Runs Visit on every satellite of the receiver's list, at most Limit.
void ForEachSatellite(const Variant& Receiver, int Limit, const std::function<void(IDispatch*, int)>& Visit)
{
    if (!Assigned(Receiver))
        return;
    Variant List = OleGet(Receiver.AsDispatch().Get(), QStringLiteral("SatConstellation"));
    if (!Assigned(List))
        return;
    const ComPtr<IDispatch> Sats = List.AsDispatch();
    // Drops the variant's reference, so that Sats alone holds the list during the loop.
    List = Variant();
    for (int i = 0; i < Limit; ++i) {
        // The list object itself is passed as the satellite: its properties describe the entry it
        // stands on, and Next moves it on. Visit therefore runs before the first Next, and a false
        // answer ends the loop.
        Visit(Sats.Get(), i);
        if (!OleCall(Sats.Get(), QStringLiteral("Next")).AsBoolean())
            break;
    }
}

// Halves round away from zero.
int Nearest(double V) { return int(std::lround(V)); }

int Get(IDispatch* D, const char* Name) { return OleGet(D, QString::fromLatin1(Name)).AsInteger(); }

} // namespace

TGPSConstellationMonitor::TGPSConstellationMonitor() : TGPSPanelControl(IGPSConstellationMonitorEvents())
{
    resize(200, 150);
    InitSatelliteMonitor(this, timer_);
}

TGPSConstellationMonitor::~TGPSConstellationMonitor()
{
    timer_.stop();
    receiver_ = Variant();
}

void TGPSConstellationMonitor::AboutBox()
{
    ShowAbout(this, "Info", "GPSConstellationMonitor-Control", "Shows current constellation of visible satellites");
}

void TGPSConstellationMonitor::Set_GPSReceiver(const Variant& Value)
{
    receiver_ = Value.Deref();
    if (Assigned(receiver_))
        timer_.start();
    else
        timer_.stop();
}

void TGPSConstellationMonitor::Set_UpdateInterval(int32_t Value) { timer_.setInterval(std::clamp(Value, 1000, 30000)); }

// Draws the sky as seen on a compass, north up, with the zenith in the middle and the horizon as
// the outer circle. The grid is drawn first, so it is there even when reading the satellites
// fails.
void TGPSConstellationMonitor::PaintSkyPlot(QPainter& P, int W, int H)
{
    const int Cx = W / 2, Cy = H / 2;
    // The margin of 20 leaves room for the axis ends and the labels. A control of 200 x 150 has
    // its centre at 100, 75 and the radii 55 and 27.
    const int R = std::min(Cx, Cy) - 20, Hh = R / 2;
    const QColor Lime(0, 255, 0);
    P.setPen(QPen(Lime, 1));
    P.setBrush(Qt::NoBrush);
    P.drawEllipse(QRect(QPoint(Cx - R, Cy - R), QPoint(Cx + R - 1, Cy + R - 1)));
    P.drawEllipse(QRect(QPoint(Cx - Hh - 1, Cy - Hh - 1), QPoint(Cx + Hh, Cy + Hh)));
    P.setBrush(Lime);
    P.drawEllipse(QRect(QPoint(Cx - 2, Cy - 2), QPoint(Cx + 1, Cy + 1)));
    P.drawLine(Cx, Cy - R - 10, Cx, Cy + R + 10);
    P.drawLine(Cx - R - 10, Cy, Cx + R + 10, Cy);
    P.setFont(font());
    P.setBackgroundMode(Qt::TransparentMode);
    const QFontMetrics M(font());
    const auto Label = [&](const QString& Text, int X, int Y) {
        P.drawText(QRect(X, Y, M.horizontalAdvance(Text), M.height()), Qt::AlignLeft | Qt::AlignTop, Text);
    };
    const auto Wd = [&](const QString& T) { return M.horizontalAdvance(T); };
    const int T = M.height();
    // These four labels are azimuths, clockwise from the top; the two after them are elevations
    // along the upper axis.
    Label(QStringLiteral("0°"), Cx + 2, Cy - R - T - 2);
    Label(QStringLiteral("90°"), Cx + R + 2, Cy + 2);
    Label(QStringLiteral("180°"), Cx - Wd(QStringLiteral("180°")) - 2, Cy + R + 2);
    Label(QStringLiteral("270°"), Cx - R - Wd(QStringLiteral("270°")) - 2, Cy - T - 2);
    Label(QStringLiteral("45°"), Cx + 2, Cy - Hh - T - 1);
    Label(QStringLiteral("90°"), Cx + 2, Cy - T - 2);
    ForEachSatellite(receiver_, std::numeric_limits<int>::max(), [&](IDispatch* Sat, int) {
        // Distance from the centre falls with elevation: 90 gives 0 and 0 gives the full radius.
        // With R = 55, elevation 45 gives 55 - 27 = 28, as the division drops the fraction.
        const int D = R - (Get(Sat, "Elevation") * R) / 90;
        // Turns the clockwise compass angle into the counter-clockwise angle of cos and sin.
        // Azimuth 0 gives 450, reduced to 90, which is up; azimuth 90 gives 360, which is right.
        int A = 360 - Get(Sat, "Azimuth") + 90;
        if (A > 360)
            A -= 360;
        const double Rad = A * M_PI / 180.0;
        // The sine is subtracted because y grows downwards on screen.
        const int X = Cx + Nearest(std::cos(Rad) * D), Y = Cy - Nearest(std::sin(Rad) * D);
        // Green marks a satellite with a signal, dark red one without.
        const QColor C = Get(Sat, "SNR") > 0 ? QColor(0, 128, 0) : QColor(128, 0, 0);
        P.setPen(C);
        P.setBrush(C);
        P.drawEllipse(QRect(QPoint(X - 8, Y - 8), QPoint(X + 7, Y + 7)));
        const QString Id = QString::number(Get(Sat, "ID"));
        const int Tw = M.horizontalAdvance(Id);
        P.setPen(Qt::white);
        P.drawText(QRect(QPoint(X - Tw / 2, Y - T / 2), QPoint(X + Tw / 2, Y + T / 2)), Qt::AlignLeft | Qt::AlignTop,
                   Id);
    });
}

void TGPSConstellationMonitor::paintEvent(QPaintEvent*)
{
    QPainter P(this);
    // The painter is created outside the guarded part, so a failing read ends the drawing but
    // leaves what has been painted.
    Guarded([&] { PaintSkyPlot(P, width(), height()); });
}

void TGPSConstellationMonitor::SaveToStream(TStream& Stream)
{
    WriteBlock(Stream, [this](TXWriter& W) { W.WriteInteger(int32_t(timer_.interval())); });
}

void TGPSConstellationMonitor::LoadFromStream(TStream& Stream)
{
    ReadBlock(Stream, [this](TXReader& R) { Set_UpdateInterval(R.ReadInteger()); });
}

TGPSSignalLevelMonitor::TGPSSignalLevelMonitor() : TGPSPanelControl(IGPSSignalLevelMonitorEvents())
{
    resize(200, 100);
    InitSatelliteMonitor(this, timer_);
    QPalette Pal = palette();
    // PaintSignalLevels takes this palette colour for the satellite numbers, which stand on gray
    // boxes.
    Pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(Pal);
}

TGPSSignalLevelMonitor::~TGPSSignalLevelMonitor()
{
    timer_.stop();
    receiver_ = Variant();
}

void TGPSSignalLevelMonitor::AboutBox()
{
    ShowAbout(this, "Info", "GPSSignalLevelMonitor-Control", "Shows current signaling power of visible satellites");
}

void TGPSSignalLevelMonitor::Set_GPSReceiver(const Variant& Value)
{
    receiver_ = Value.Deref();
    if (Assigned(receiver_))
        timer_.start();
    else
        timer_.stop();
}

void TGPSSignalLevelMonitor::Set_UpdateInterval(int32_t Value) { timer_.setInterval(std::clamp(Value, 1000, 30000)); }

// Draws twelve slots, each with a gray box for the satellite number and a green bar growing from
// it. Direction 0 puts the slots side by side with the bars going up; other values stack them with
// the bars going right.
void TGPSSignalLevelMonitor::PaintSignalLevels(QPainter& P, int W, int H)
{
    const bool Vertical = direction_ == 0;
    const int S = ((Vertical ? W : H) - 10) / 12;
    // Inside a margin of 5, A is the 30 percent for the number box and B the 70 percent for the
    // bar. A control of 200 x 100 with upright bars gets slots of 15, A = 27 and B = 63.
    const int A = Nearest(((Vertical ? H : W) - 10) * 0.3), B = Nearest(((Vertical ? H : W) - 10) * 0.7);
    const QColor Gray(128, 128, 128), Green(0, 128, 0);
    // Rectangles by their corners, as the drawing calls take them.
    const auto Box = [&](int L, int T, int R, int Bt) { P.drawRect(QRect(QPoint(L, T), QPoint(R - 1, Bt - 1))); };
    P.setPen(Gray);
    P.setBrush(Gray);
    // All twelve boxes are drawn before any satellite is read, so empty slots stay visible.
    for (int i = 0; i < 12; ++i) {
        if (Vertical)
            Box(5 + i * S + 2, 5 + B, 5 + i * S + S - 2, 5 + B + A);
        else
            Box(5, 5 + i * S + 2, 5 + A, 5 + i * S + S - 2);
    }
    P.setFont(font());
    P.setBackgroundMode(Qt::TransparentMode);
    const QFontMetrics M(font());
    const int T = M.height();
    // The limit of 12 is the number of slots; further satellites are not shown.
    ForEachSatellite(receiver_, 12, [&](IDispatch* Sat, int i) {
        const QString Id = QString::number(Get(Sat, "ID"));
        const int Tw = M.horizontalAdvance(Id);
        const int Snr = Get(Sat, "SNR");
        P.setPen(palette().color(QPalette::WindowText));
        QRect Cell;
        if (Vertical)
            Cell = QRect(QPoint(5 + i * S + S / 2 - Tw / 2, 5 + B + A / 2 - T / 2), QPoint(5 + i * S + S - 3, 5 + B + A - 1));
        else
            Cell = QRect(QPoint(A / 2 + 5 - Tw / 2, 5 + i * S + S / 2 - T / 2), QPoint(5 + A - 1, 5 + i * S + S - 3));
        // The clip cuts a number that is wider than its box. Restoring the painter lifts it again,
        // or the bar below would be clipped as well.
        P.save();
        P.setClipRect(Cell);
        P.drawText(Cell, Qt::AlignLeft | Qt::AlignTop, Id);
        P.restore();
        P.setPen(Green);
        P.setBrush(Green);
        // The bar is scaled so that an SNR of 99 fills B. At 200 x 100 an SNR of 33 is 21 pixels
        // long and runs from y = 47 down to 68; an SNR of 0 has no length.
        if (Vertical)
            Box(5 + i * S + 2, Nearest(5 + B - B * Snr / 99.0), 5 + i * S + S - 2, 5 + B);
        else
            Box(5 + A, 5 + i * S + 2, Nearest(5 + A + B * Snr / 99.0), 5 + i * S + S - 2);
    });
}

void TGPSSignalLevelMonitor::paintEvent(QPaintEvent*)
{
    QPainter P(this);
    Guarded([&] { PaintSignalLevels(P, width(), height()); });
}

void TGPSSignalLevelMonitor::SaveToStream(TStream& Stream)
{
    WriteBlock(Stream, [this](TXWriter& W) {
        W.WriteInteger(int32_t(timer_.interval()));
        W.WriteInteger(direction_);
    });
}

void TGPSSignalLevelMonitor::LoadFromStream(TStream& Stream)
{
    ReadBlock(Stream, [this](TXReader& R) {
        // Same order as in SaveToStream. A block that ends after the interval leaves the direction
        // unchanged.
        Set_UpdateInterval(R.ReadInteger());
        Set_Direction(R.ReadInteger());
    });
}
