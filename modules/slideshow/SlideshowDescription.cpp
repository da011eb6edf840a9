/*
 * Builds the player's XML description in memory and writes it out. Create makes the root with its
 * three sections and keeps handles to the maps and the pictures, to which AddMap and AddPoint
 * append, so it has to run before them. The elements they return are handles into the same
 * document: attributes set through a copy, as SetMapPeriod and SetPointPosition do, change the
 * tree itself. Dates pass through one common check, so a day's text and its minutes agree on
 * whether it is known.
 */
#include "modules/slideshow/SlideshowDescription.h"

#include "common/base/XValueText.h"
#include "model/presentation/MapGeometry.h"

#include <QDir>
#include <QFile>

using platform::xml::XmlElement;

namespace {

QString Num(int64_t Value)
{
    return QString::number(Value);
}

// A date from a variant that holds one (a date, a number of days or a date text).
bool DateOf(const Variant& Value, double& Date)
{
    const Variant v = Value.Deref();
    if (v.IsEmpty() || v.IsNull() || v.IsArray())
        return false;
    // A value that cannot be read as a date raises an exception; here it just counts as no date,
    // so one bad day does not stop the export.
    try {
        Date = v.AsDate();
        return true;
    } catch (const Exception&) {
        return false;
    }
}

} // namespace

bool BothNumeric(const Variant& Latitude, const Variant& Longitude)
{
    return VarIsNumeric(Latitude) && VarIsNumeric(Longitude);
}

QString DescriptionDateText(const Variant& Value)
{
    double date = 0;
    // Going through a date variant gives a number of days or a date text the same look as a real
    // date.
    if (!DateOf(Value, date))
        return QString();
    return VariantToDisplayText(Variant::FromDate(date));
}

bool TSlideshowDescription::Create(const QString& Name, const QString& Description, const TGeneralConfig& Config,
                                   const std::function<bool()>& Step)
{
    doc_ = platform::xml::XmlDocument::Create(QStringLiteral("OrvelaDiashow"));
    // Without a Step function the building always goes on.
    const auto step = [&] { return !Step || Step(); };
    XmlElement properties = doc_.Root().AppendChild(QStringLiteral("Properties"));
    // Both sections exist before the first Step call, so the handles are set even when Step stops
    // the attributes.
    maps_ = doc_.Root().AppendChild(QStringLiteral("Maps"));
    pictures_ = doc_.Root().AppendChild(QStringLiteral("Pictures"));
    const std::pair<const char*, QString> attributes[] = {
        {"Name", Name},
        {"Description", Description},
        {"Transitions", QStringLiteral("11111111111")},
        {"TransType", Num(Config.TransType)},
        {"TransInt", Num(Config.Interval)},
        {"StartScreen", Num(Config.StartScreen)},
        {"StartPicture", QStringLiteral("0")},
        {"EnableLinks", Config.EnableLinks ? QStringLiteral("1") : QStringLiteral("0")},
    };
    for (const auto& [name, value] : attributes) {
        properties.SetAttribute(QString::fromLatin1(name), value);
        if (!step())
            return false;
    }
    return true;
}

XmlElement TSlideshowDescription::AddMap(const QString& File)
{
    XmlElement map = maps_.AppendChild(QStringLiteral("map"));
    map.SetAttribute(QStringLiteral("File"), File);
    return map;
}

void TSlideshowDescription::SetMapPeriod(XmlElement Map, const Variant& FirstDay, const Variant& LastDay)
{
    // An unknown day still gets both attributes, with an empty text and 0 minutes. A known day of
    // 2.5 gets 2 x 1440 + 720 = 3600 in its "Num" attribute.
    for (const auto& [name, day] : {std::pair{"FirstDay", &FirstDay}, std::pair{"LastDay", &LastDay}}) {
        double date = 0;
        const bool known = DateOf(*day, date);
        Map.SetAttribute(QString::fromLatin1(name), known ? DescriptionDateText(*day) : QString());
        Map.SetAttribute(QString::fromLatin1(name) + QStringLiteral("Num"), Num(known ? DateToMinutes(date) : 0));
    }
}

void TSlideshowDescription::SetType(int MapMode)
{
    doc_.Root().SetAttribute(QStringLiteral("Type"), Num(MapMode));
}

XmlElement TSlideshowDescription::AddPoint(bool WithPosition)
{
    XmlElement point = pictures_.AppendChild(QStringLiteral("Point"));
    if (WithPosition) {
        point.SetAttribute(QStringLiteral("X"), QStringLiteral("-1"));
        point.SetAttribute(QStringLiteral("Y"), QStringLiteral("-1"));
    }
    return point;
}

// Sets the position in full or not at all: X and Y are written after the conversion has succeeded,
// and each failing way returns before that. The -1, -1 left behind comes from AddPoint, so the
// point should have been made with a position.
void TSlideshowDescription::SetPointPosition(XmlElement Point, const TConvertParams& Params, const Variant& Latitude,
                                             const Variant& Longitude)
{
    if (!BothNumeric(Latitude, Longitude))
        return;
    int x = 0, y = 0;
    try {
        // A point without a pixel position can show itself in two ways, by a false result or by an
        // exception; both leave the point as it was.
        if (!GeoToPixel(Params, x, y, TLatitude(Latitude.AsDouble()), TLongitude(Longitude.AsDouble())))
            return;
    } catch (const Exception&) {
        return; // no transformation for this point: it keeps -1, -1
    }
    Point.SetAttribute(QStringLiteral("X"), Num(x));
    Point.SetAttribute(QStringLiteral("Y"), Num(y));
}

XmlElement TSlideshowDescription::AddPicture(XmlElement Point, bool First)
{
    // Puts the picture ahead of those the point already has, without changing their order.
    if (First)
        return Point.InsertChildBefore(QStringLiteral("Picture"), Point.FirstChild());
    return Point.AppendChild(QStringLiteral("Picture"));
}

QByteArray TSlideshowDescription::Bytes() const
{
    // These options must match the ones in Save, or Bytes would no longer give what the file
    // holds.
    platform::xml::XmlWriteOptions options;
    options.Encoding = "ISO-8859-1";
    options.Indent = true;
    return doc_.Save(options);
}

void TSlideshowDescription::Save(const QString& Folder) const
{
    const QString file = QDir(Folder).filePath(QString::fromLatin1(SDescriptionFile));
    // The result is not looked at, so a folder without an earlier description is no obstacle.
    QFile::remove(file);
    platform::xml::XmlWriteOptions options;
    options.Encoding = "ISO-8859-1";
    options.Indent = true;
    doc_.SaveToFile(file, options);
}

// Drops the section handles along with the document they point into; Create has to run again
// before anything can be added.
void TSlideshowDescription::Clear()
{
    maps_ = XmlElement();
    pictures_ = XmlElement();
    doc_ = platform::xml::XmlDocument();
}
