/*
 * Reads and writes waypoints, routes and tracks as GPX or as GPSData XML, through one set of lists
 * that Load empties and refills. Load picks the format from the root element and passes it to
 * LoadGPX or LoadGPSData; Save chooses the writer by the format kept from the last Load or SaveAs.
 * Helpers convert single values, check their range and raise EConvertError naming file, line and
 * element. Times are day counts from 1899-12-30, turned into GPX text and back by GPXTimeText and
 * GPXTimeValue.
 */
#include "kartiva/gps/GPSWaypointFile.h"

#include "common/base/XClasses.h"
#include "common/base/XGeoChecks.h"
#include "common/base/XValueText.h"
#include "kartiva/gps/GPSClassInfo.h"
#include "kartiva/gps/GPSRoute.h"
#include "kartiva/gps/GPSRoutes.h"
#include "kartiva/gps/GPSTrackLog.h"
#include "kartiva/gps/GPSTrackLogs.h"
#include "kartiva/gps/GPSWaypoint.h"
#include "kartiva/gps/GPSWaypoints.h"
#include "platform/com/ComServ.h"
#include "platform/xml/XmlDom.h"

#include <QDate>
#include <QSaveFile>

#include <cmath>

using platform::xml::XmlDocument;
using platform::xml::XmlElement;
using platform::xml::XmlWriteOptions;

const char* const SFileNameBlank = "FileName cannot be blank";

namespace {

const TComClassRegistration<TGPSWaypointFile> waypointFileClass(GPSClassInfo("GPSWaypointFile"));

const QString kGpx11Namespace = QStringLiteral("http://www.topografix.com/GPX/1/1");
const QString kGpx11Schema = QStringLiteral("http://www.topografix.com/GPX/1/1/gpx.xsd");
const QString kXsiNamespace = QStringLiteral("http://www.w3.org/2001/XMLSchema-instance");

// 24 * 60 * 60 * 1000, the factor between a day fraction and milliseconds.
constexpr double kMsPerDay = 86400000.0;

QString Number(double Value)
{
    return ValueToText(Variant(Value), vxFloat);
}

double NumberOf(const QString& Text)
{
    return TextToValueOrDefault(Variant(Text), vxFloat).AsDouble();
}

// ----- Reading: every value is read where it stands, so that an error can name the
// file, the line, the element and what was expected there.

[[noreturn]] void FailAt(const QString& File, const XmlElement& e, const QString& Text)
{
    // Throws in every case, so callers need no return after it.
    throw EConvertError(QStringLiteral("%1, line %2: %3").arg(File).arg(e.Line()).arg(Text));
}

// Read's value; its conversion error keeps its text and gets the place (the line of At)
// and what was expected there.
template <class F>
auto Converted(const QString& File, const XmlElement& At, const QString& What, const char* Expected, F Read)
{
    // Other exception types pass through unchanged. Callers keep FailAt outside Read, since its
    // error already names the place and would get it twice.
    try {
        return Read();
    } catch (const EConvertError& E) {
        throw EConvertError(QStringLiteral("%1 (%2, line %3: %4, %5 expected)")
                                .arg(E.Message(), File)
                                .arg(At.Line())
                                .arg(What, QLatin1String(Expected)));
    }
}

QString Of(const char* Kind, const QString& Name, const XmlElement& Owner)
{
    // For lat on a wpt element this gives "attribute lat of wpt".
    return QStringLiteral("%1 %2 of %3").arg(QLatin1String(Kind), Name, Owner.Name());
}

// A latitude or longitude attribute: a position on Earth. GPX demands both attributes;
// in the own format a missing one reads as 0, as every missing value there does.
double Coordinate(const QString& File, const XmlElement& e, const QString& Name, QString (*Fault)(double),
                  double (*Read)(const QString&), bool Required)
{
    // Presence and blank text are tested before converting, because the conversion falls back to a
    // default and would quietly put a GPX point at 0.
    if (Required && !e.HasAttribute(Name))
        FailAt(File, e, QStringLiteral("%1 has no %2").arg(e.Name(), Name));
    const QString text = e.Attribute(Name);
    if (Required && text.trimmed().isEmpty())
        FailAt(File, e, QStringLiteral("%1 has an empty %2").arg(e.Name(), Name));
    const double value =
        Converted(File, e, Of("attribute", Name, e), "a number", [&] { return Read(text); });
    // The check answers with a description of what is wrong, or an empty text when the value is
    // acceptable.
    const QString fault = Fault(value);
    if (!fault.isEmpty())
        FailAt(File, e, QStringLiteral("%1: %2").arg(e.Name(), fault));
    return value;
}

float Altitude(const QString& File, const XmlElement& At, const QString& What, double Value)
{
    // Narrowed before the check, so that the value judged is the very one the point will store.
    const QString fault = AltitudeFault(float(Value));
    if (!fault.isEmpty())
        FailAt(File, At, QStringLiteral("%1: %2").arg(What, fault));
    return float(Value);
}

// ----- GPX

ComPtr<IGPSWaypoint> ReadGPXPoint(const QString& File, const XmlElement& e, bool NewTrack)
{
    ComPtr<IGPSWaypoint> p(new TGPSWaypoint);
    p->Set_Identifier(e.FirstChild(QStringLiteral("name")).Text());
    p->Set_Comment(e.FirstChild(QStringLiteral("cmt")).Text());
    const XmlElement time = e.FirstChild(QStringLiteral("time"));
    // No time element gives NaN, which WriteGPXPoint leaves out again. A time element that fails
    // to convert is an error reported at its own line, not at the point's.
    p->Set_Time(time ? Converted(File, time, Of("element", QStringLiteral("time"), e),
                                 "a date and time yyyy-mm-ddThh:nn:ss", [&] { return GPXTimeValue(time.Text()); })
                     : std::nan(""));
    p->Set_Latitude(Coordinate(File, e, QStringLiteral("lat"), &LatitudeFault, &NumberOf, true));
    p->Set_Longitude(Coordinate(File, e, QStringLiteral("lon"), &LongitudeFault, &NumberOf, true));
    const XmlElement ele = e.FirstChild(QStringLiteral("ele"));
    const QString eleName = Of("element", QStringLiteral("ele"), e);
    // A missing ele becomes the unknown value, so it stays distinct from a real altitude of 0.
    p->Set_Altitude(ele ? Altitude(File, ele, eleName,
                                   Converted(File, ele, eleName, "a number", [&] { return NumberOf(ele.Text()); }))
                        : UnknownSingle());
    // Replaces the NaN set by the constructor; WriteGPXPoint writes no depth.
    p->Set_Depth(0);
    p->Set_NewTrack(NewTrack);
    return p;
}

void WriteGPXPoint(XmlElement parent, const QString& Name, IGPSWaypoint* p)
{
    // The children follow the sequence the GPX schema prescribes: ele, time, name, cmt. Swapping
    // them would make the file invalid.
    XmlElement e = parent.AppendChild(Name);
    e.SetAttribute(QStringLiteral("lat"), Number(p->Get_Latitude()));
    e.SetAttribute(QStringLiteral("lon"), Number(p->Get_Longitude()));
    const double altitude = p->Get_Altitude();
    // Unknown altitudes are NaN and get no element, which ReadGPXPoint turns back into unknown.
    if (std::isfinite(altitude))
        e.AppendChild(QStringLiteral("ele"), Number(altitude));
    const double time = p->Get_Time();
    // Besides NaN, 0 counts as no time, because that is what a new point holds until a time is
    // set.
    if (std::isfinite(time) && time != 0)
        e.AppendChild(QStringLiteral("time"), GPXTimeText(time));
    e.AppendChild(QStringLiteral("name"), p->Get_Identifier());
    e.AppendChild(QStringLiteral("cmt"), p->Get_Comment());
}

// ----- GPSData

QString OwnText(const QString& Value)
{
    // Texts pass through the vxString conversion on writing and back through it in OwnTextOf, so
    // the two must change together.
    return ValueToText(Variant(Value), vxString);
}

QString OwnTextOf(const XmlElement& e, const QString& Name)
{
    return TextToValueOrDefault(Variant(e.Attribute(Name)), vxString).AsString();
}

double OwnNumber(const QString& Text)
{
    return TextToValueOrDefault(Variant(Text), vxFloat).AsDouble();
}

double OwnNumberOf(const QString& File, const XmlElement& e, const QString& Name)
{
    // The attribute is read inside the lambda, so a conversion error is caught and given its
    // place.
    return Converted(File, e, Of("attribute", Name, e), "a number", [&] { return OwnNumber(e.Attribute(Name)); });
}

ComPtr<IGPSWaypoint> ReadOwnPoint(const QString& File, const XmlElement& e)
{
    ComPtr<IGPSWaypoint> p(new TGPSWaypoint);
    p->Set_Identifier(OwnTextOf(e, QStringLiteral("Identifier")));
    p->Set_Comment(OwnTextOf(e, QStringLiteral("Comment")));
    // This format writes times as mm/dd/yyyy, unlike GPX, so GPXTimeValue cannot be used; both end
    // as the same kind of day count.
    p->Set_Time(Converted(File, e, Of("attribute", QStringLiteral("Time"), e), "a date and time mm/dd/yyyy hh:nn:ss", [&] {
        return TextToValueOrDefault(Variant(e.Attribute(QStringLiteral("Time"))), vxDateTime).AsDouble();
    }));
    // With false, a missing attribute is accepted here, whereas ReadGPXPoint rejects it.
    p->Set_Latitude(Coordinate(File, e, QStringLiteral("Latitude"), &LatitudeFault, &OwnNumber, false));
    p->Set_Longitude(Coordinate(File, e, QStringLiteral("Longitude"), &LongitudeFault, &OwnNumber, false));
    p->Set_Altitude(
        Altitude(File, e, Of("attribute", QStringLiteral("Altitude"), e), OwnNumberOf(File, e, QStringLiteral("Altitude"))));
    p->Set_Depth(float(OwnNumberOf(File, e, QStringLiteral("Depth"))));
    return p;
}

void ReadOwnPoints(const QString& File, const XmlElement& parent, IGPSWaypoints* into)
{
    // The temporary reference lasts until Add returns, and the list holds its own from then on.
    // Points keep their file order.
    for (const XmlElement& e : parent.Children(QStringLiteral("Point")))
        into->Add(ReadOwnPoint(File, e).Get());
}

void WriteOwnPoint(XmlElement parent, IGPSWaypoint* p)
{
    XmlElement e = parent.AppendChild(QStringLiteral("Point"));
    e.SetAttribute(QStringLiteral("Identifier"), OwnText(p->Get_Identifier()));
    e.SetAttribute(QStringLiteral("Comment"), OwnText(p->Get_Comment()));
    // An unknown time (GPX points without one) is written as numbers write NaN.
    const double time = p->Get_Time();
    // A known time goes in as a date, so that it is written as one; NaN has no date and stays a
    // plain number.
    e.SetAttribute(QStringLiteral("Time"),
                   ValueToText(std::isnan(time) ? Variant(time) : Variant::FromDate(time), vxDateTime));
    e.SetAttribute(QStringLiteral("Latitude"), Number(p->Get_Latitude()));
    e.SetAttribute(QStringLiteral("Longitude"), Number(p->Get_Longitude()));
    e.SetAttribute(QStringLiteral("Altitude"), Number(p->Get_Altitude()));
    e.SetAttribute(QStringLiteral("Depth"), Number(p->Get_Depth()));
}

void WriteOwnPoints(XmlElement parent, IGPSWaypoints* points)
{
    // Taken once, while the list locks per call. The list must not shrink during a save, or an
    // index runs past its end and raises.
    const int32_t count = points->Get_Count();
    for (int32_t i = 0; i < count; ++i)
        WriteOwnPoint(parent, points->Get_Waypoint(i).Get());
}

XmlWriteOptions Latin1Options(bool CrLf)
{
    // SaveGPX needs CrLf false, as it splits the text at plain line feeds and puts in CR LF
    // itself.
    XmlWriteOptions options;
    options.Encoding = "ISO-8859-1";
    options.Indent = true;
    options.CrLf = CrLf;
    return options;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Times

QString GPXTimeText(double Time)
{
    // The whole part is the day and the fraction the time of day: 45352.5 becomes
    // 2024-03-01T12:00:00Z. Before the epoch the fraction still counts forward within the day,
    // hence fabs: -1.25 is 06:00 on 1899-12-29.
    double day = std::trunc(Time);
    qint64 ms = std::llround(std::fabs(Time - day) * kMsPerDay);
    // Rounding can reach a full day: 45352.9999999999 gives 86400000 ms, which must become
    // midnight of the next day and not hour 24.
    if (ms >= qint64(kMsPerDay)) {
        ms -= qint64(kMsPerDay);
        day += Time < 0 ? -1 : 1;
    }
    const QDate date = QDate(1899, 12, 30).addDays(qint64(day));
    QString text = QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d", date.year(), date.month(), date.day(),
                                     int(ms / 3600000), int(ms / 60000 % 60), int(ms / 1000 % 60));
    // Milliseconds appear when there are some: a quarter second adds .250, a whole second adds
    // nothing.
    if (ms % 1000)
        text += QString::asprintf(".%03d", int(ms % 1000));
    return text + u'Z';
}

double GPXTimeValue(const QString& Text)
{
    // 19 is the length of yyyy-mm-ddThh:nn:ss, the part at fixed positions that must be there.
    if (Text.size() < 19)
        throw EConvertError(QStringLiteral("'%1' is not a valid date and time").arg(Text));
    const double base = TextToValueOrDefault(Variant(Text.left(19)), vxIsoDateTime).AsDouble();
    qsizetype i = 19;
    double ms = 0;
    if (i < Text.size() && Text[i] == u'.') {
        // The first decimal is worth 100 ms, the next 10, then 1, so .25 gives 200 + 50 = 250.
        // Further digits add fractions of a millisecond.
        double scale = 100;
        for (++i; i < Text.size() && Text[i].isDigit(); ++i, scale /= 10)
            ms += Text[i].digitValue() * scale;
    }
    int offsetMinutes = 0;
    // Accepts +hh, +hhmm and +hh:mm. A trailing Z, or no suffix, leaves the offset at 0, so such a
    // time is taken as UTC.
    if (i < Text.size() && (Text[i] == u'+' || Text[i] == u'-')) {
        const int sign = Text[i] == u'+' ? 1 : -1;
        QString digits;
        for (++i; i < Text.size() && digits.size() < 4; ++i) {
            // A colon is skipped just after the hours; any other character ends the offset.
            if (Text[i].isDigit())
                digits += Text[i];
            else if (Text[i] != u':' || digits.size() != 2)
                break;
        }
        if (digits.size() == 2 || digits.size() == 4) {
            const int hours = digits.left(2).toInt(), minutes = digits.mid(2).toInt();
            // An offset names a real clock: up to 23 hours and 59 minutes.
            if (hours > 23 || minutes > 59)
                throw EConvertError(QStringLiteral("'%1' is not a valid date and time").arg(Text));
            // For -05:30 this is -(5 * 60 + 30) = -330.
            offsetMinutes = sign * (hours * 60 + minutes);
        }
    }
    // The clock before 1899-12-30 counts its fraction away from zero; such times carry no
    // fraction or offset in any real file and keep the fixed-position value.
    if (base < 0)
        return base;
    // Local time ahead of UTC lies later on the clock, so the offset is subtracted.
    // 2024-03-01T12:00:00.250+02:00 has base 45352.5 and 250 - 7200000 ms, which is 10:00:00.250
    // UTC.
    return base + (ms - offsetMinutes * 60000.0) / kMsPerDay;
}

// ---------------------------------------------------------------------------------------
// TGPSWaypointFile

TGPSWaypointFile::TGPSWaypointFile()
    : waypoints_(new TGPSWaypoints), routes_(new TGPSRoutes), trackLogs_(new TGPSTrackLogs)
{
}

ComPtr<IGPSWaypoints> TGPSWaypointFile::Get_waypoints() { return waypoints_; }
ComPtr<IGPSRoutes> TGPSWaypointFile::Get_routes() { return routes_; }
ComPtr<IGPSTrackLogs> TGPSWaypointFile::Get_trackLogs() { return trackLogs_; }
QString TGPSWaypointFile::Get_fileName() { return fileName_; }
GPSFileFormat TGPSWaypointFile::Get_fileFormat() { return fileFormat_; }

GPSFileFormat TGPSWaypointFile::Load(const QString& fileName)
{
    // The lists are emptied, not replaced, so references a client got from the getters show the
    // new contents.
    waypoints_->Clear();
    routes_->Clear();
    trackLogs_->Clear();
    const XmlDocument doc = XmlDocument::LoadFromFile(fileName);
    const XmlElement root = doc.Root();
    const QString version = root.Attribute(QStringLiteral("version"));
    // Name, absent prefix and version decide; the namespace is not looked at. Other versions count
    // as unknown.
    if (root.Name() == u"gpx" && root.Prefix().isEmpty() && (version == u"1.0" || version == u"1.1")) {
        // Set before reading, because the readers quote fileName_ in their errors.
        fileName_ = fileName;
        fileFormat_ = gpsfGPX;
        LoadGPX(&root);
    } else if (root.Name() == u"GPSData" && root.Prefix().isEmpty()
               && root.Attribute(QStringLiteral("Version")) == u"3.5") {
        fileName_ = fileName;
        fileFormat_ = gpsfKor;
        LoadGPSData(&root);
    } else {
        // An unknown root raises nothing: the lists stay empty, fileName_ keeps its former value
        // and a following Save writes nothing.
        fileFormat_ = gpsfUnknown;
    }
    return fileFormat_;
}

void TGPSWaypointFile::LoadGPX(const void* rootPtr)
{
    // The pointer must come from an XmlElement, as Load passes it; the cast cannot check that.
    // Elements other than wpt, rte and trk are skipped.
    const XmlElement& root = *static_cast<const XmlElement*>(rootPtr);
    for (const XmlElement& e : root.Children()) {
        const QString name = e.Name();
        if (name == u"wpt") {
            waypoints_->Add(ReadGPXPoint(fileName_, e, false).Get());
        } else if (name == u"rte") {
            ComPtr<IGPSRoute> route(new TGPSRoute);
            route->Set_Identifier(e.FirstChild(QStringLiteral("name")).Text());
            route->Set_Comment(e.FirstChild(QStringLiteral("cmt")).Text());
            const XmlElement numberElement = e.FirstChild(QStringLiteral("number"));
            // An error names the line of the number element, or of the route when it has none.
            const qint64 number = Converted(fileName_, numberElement ? numberElement : e, Of("element", QStringLiteral("number"), e),
                                            "an integer", [&] {
                                                return TextToValueOrDefault(Variant(numberElement.Text()), vxInt64)
                                                    .AsInt64();
                                            });
            // Keeps the low eight bits as a signed value: 127 stays 127, 200 becomes -56 and 256
            // becomes 0.
            route->Set_Number(int8_t(uint8_t(uint64_t(number) & 0xFF)));
            const ComPtr<IGPSWaypoints> points = route->Get_Points();
            for (const XmlElement& p : e.Children(QStringLiteral("rtept")))
                points->Add(ReadGPXPoint(fileName_, p, false).Get());
            // Added after its points are read, so an error inside a route leaves no half-filled
            // one in the list.
            routes_->Add(route.Get());
        } else if (name == u"trk") {
            ComPtr<IGPSTrackLog> track(new TGPSTrackLog);
            track->Set_Identifier(e.FirstChild(QStringLiteral("name")).Text());
            const ComPtr<IGPSWaypoints> points = track->Get_Points();
            for (const XmlElement& seg : e.Children(QStringLiteral("trkseg"))) {
                // Reset for each trkseg: the segments are joined in one point list, and the flag
                // on a segment's first point is what marks the border. A trkseg without points
                // leaves no trace.
                bool first = true;
                for (const XmlElement& p : seg.Children(QStringLiteral("trkpt"))) {
                    points->Add(ReadGPXPoint(fileName_, p, first).Get());
                    first = false;
                }
            }
            trackLogs_->Add(track.Get());
        }
    }
}

void TGPSWaypointFile::LoadGPSData(const void* rootPtr)
{
    const XmlElement& root = *static_cast<const XmlElement*>(rootPtr);
    // A missing Waypoints, Routes or TrackLogs is normal, since SaveGPSData omits empty ones; it
    // has to read as no entries.
    ReadOwnPoints(fileName_, root.FirstChild(QStringLiteral("Waypoints")), waypoints_.Get());
    for (const XmlElement& e : root.FirstChild(QStringLiteral("Routes")).Children(QStringLiteral("Route"))) {
        ComPtr<IGPSRoute> route(new TGPSRoute);
        route->Set_Identifier(OwnTextOf(e, QStringLiteral("Identifier")));
        route->Set_Comment(OwnTextOf(e, QStringLiteral("Comment")));
        ReadOwnPoints(fileName_, e, route->Get_Points().Get());
        routes_->Add(route.Get());
    }
    for (const XmlElement& e : root.FirstChild(QStringLiteral("TrackLogs")).Children(QStringLiteral("TrackLog"))) {
        ComPtr<IGPSTrackLog> track(new TGPSTrackLog);
        track->Set_Identifier(OwnTextOf(e, QStringLiteral("Identifier")));
        ReadOwnPoints(fileName_, e, track->Get_Points().Get());
        trackLogs_->Add(track.Get());
    }
}

void TGPSWaypointFile::Save()
{
    // With gpsfUnknown nothing is written and nothing raised.
    if (fileFormat_ == gpsfGPX)
        SaveGPX(fileName_);
    else if (fileFormat_ == gpsfKor)
        SaveGPSData(fileName_);
}

void TGPSWaypointFile::SaveAs(const QString& fileName, GPSFileFormat fileFormat)
{
    // Name and format are kept before writing, so later calls to Save use them even when this one
    // fails.
    fileName_ = fileName;
    fileFormat_ = fileFormat;
    Save();
}

void TGPSWaypointFile::SaveGPX(const QString& fileName) const
{
    XmlDocument doc;
    XmlElement root = doc.CreateRoot(QStringLiteral("gpx"), kGpx11Namespace);
    // Gives the root a child even when the lists are empty, so its start tag stands on a line of
    // its own, which the replacement of lines[1] below relies on.
    root.AppendChild(QStringLiteral("metadata"));
    for (int32_t i = 0, n = waypoints_->Get_Count(); i < n; ++i)
        WriteGPXPoint(root, QStringLiteral("wpt"), waypoints_->Get_Waypoint(i).Get());
    for (int32_t i = 0, n = routes_->Get_Count(); i < n; ++i) {
        const ComPtr<IGPSRoute> route = routes_->Get_Route(i);
        XmlElement e = root.AppendChild(QStringLiteral("rte"));
        e.AppendChild(QStringLiteral("name"), route->Get_Identifier());
        e.AppendChild(QStringLiteral("cmt"), route->Get_Comment());
        const ComPtr<IGPSWaypoints> points = route->Get_Points();
        for (int32_t k = 0, m = points->Get_Count(); k < m; ++k)
            WriteGPXPoint(e, QStringLiteral("rtept"), points->Get_Waypoint(k).Get());
    }
    for (int32_t i = 0, n = trackLogs_->Get_Count(); i < n; ++i) {
        const ComPtr<IGPSTrackLog> track = trackLogs_->Get_TrackLog(i);
        XmlElement e = root.AppendChild(QStringLiteral("trk"));
        e.AppendChild(QStringLiteral("name"), track->Get_Identifier());
        const ComPtr<IGPSWaypoints> points = track->Get_Points();
        XmlElement segment;
        for (int32_t k = 0, m = points->Get_Count(); k < m; ++k) {
            const ComPtr<IGPSWaypoint> p = points->Get_Waypoint(k);
            // The first point opens a segment whatever its flag, so segment is set before use.
            // Flags false, false, true, false give two segments of two points.
            if (k == 0 || p->Get_NewTrack())
                segment = e.AppendChild(QStringLiteral("trkseg"));
            WriteGPXPoint(segment, QStringLiteral("trkpt"), p.Get());
        }
    }
    // The root's start tag is written in full, attributes in their published order.
    QStringList lines = doc.SaveToText(Latin1Options(false)).split(u'\n');
    // Index 1 is the root's start tag, after the XML declaration. This holds only while the writer
    // puts each on one line.
    lines[1] = QStringLiteral("<gpx version=\"1.1\" creator=\"Fotarium\" xmlns=\"%1\" xmlns:xsi=\"%2\" "
                              "xsi:schemaLocation=\"%1 %3\">")
                   .arg(kGpx11Namespace, kXsiNamespace, kGpx11Schema);
    // Trailing blank lines go, so the file ends in exactly one CR LF.
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    // The bytes must match the ISO-8859-1 encoding chosen in Latin1Options.
    const QByteArray bytes = (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toLatin1();

    // QSaveFile writes to a temporary file and replaces the target on commit, so a failed save
    // leaves the existing file as it was.
    QSaveFile file(fileName);
    if (fileName.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()
        || !file.commit()) {
        throw EFCreateError(FormatMessage(QString::fromLatin1(SFCreateErrorEx),
                                             {QVariant(fileName), QVariant(file.errorString())}));
    }
}

void TGPSWaypointFile::SaveGPSData(const QString& fileName) const
{
    // Checked before the document is built; SaveGPX reports an empty name as a file creation error
    // instead.
    if (fileName.isEmpty())
        throw Exception(QString::fromLatin1(SFileNameBlank));
    XmlDocument doc;
    XmlElement root = doc.CreateRoot(QStringLiteral("GPSData"));
    root.SetAttribute(QStringLiteral("Version"), QStringLiteral("3.5"));
    // Empty lists get no element, so a file without entries is a bare GPSData root with its
    // Version, which Load requires.
    if (waypoints_->Get_Count() > 0)
        WriteOwnPoints(root.AppendChild(QStringLiteral("Waypoints")), waypoints_.Get());
    if (routes_->Get_Count() > 0) {
        XmlElement list = root.AppendChild(QStringLiteral("Routes"));
        for (int32_t i = 0, n = routes_->Get_Count(); i < n; ++i) {
            const ComPtr<IGPSRoute> route = routes_->Get_Route(i);
            XmlElement e = list.AppendChild(QStringLiteral("Route"));
            e.SetAttribute(QStringLiteral("Identifier"), OwnText(route->Get_Identifier()));
            e.SetAttribute(QStringLiteral("Comment"), OwnText(route->Get_Comment()));
            WriteOwnPoints(e, route->Get_Points().Get());
        }
    }
    if (trackLogs_->Get_Count() > 0) {
        XmlElement list = root.AppendChild(QStringLiteral("TrackLogs"));
        for (int32_t i = 0, n = trackLogs_->Get_Count(); i < n; ++i) {
            const ComPtr<IGPSTrackLog> track = trackLogs_->Get_TrackLog(i);
            XmlElement e = list.AppendChild(QStringLiteral("TrackLog"));
            e.SetAttribute(QStringLiteral("Identifier"), OwnText(track->Get_Identifier()));
            WriteOwnPoints(e, track->Get_Points().Get());
        }
    }
    doc.SaveToFile(fileName, Latin1Options(false));
}
