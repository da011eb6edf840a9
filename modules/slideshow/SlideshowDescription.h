#pragma once
// "orvela.xml", the description the player reads: the show's properties, its map movies
// and one point per presentation item with a picture per member. Built in memory in three
// phases (properties, maps and the root's type, points) and saved once as indented
// ISO-8859-1 (other characters as character references). Attributes are written in the
// order in which they are set; a value set again keeps its place.

#include "modules/slideshow/SlideshowConfig.h"
#include "platform/com/Variant.h"
#include "platform/xml/XmlDom.h"

#include <QString>

#include <functional>

struct TConvertParams;

constexpr const char* SDescriptionFile = "orvela.xml";

class TSlideshowDescription {
public:
    // The root "OrvelaDiashow" with "Properties" (every attribute), empty "Maps" and empty
    // "Pictures". Step runs after each attribute; false from it stops at once and answers
    // false (the document is then incomplete).
    bool Create(const QString& Name, const QString& Description, const TGeneralConfig& Config,
                const std::function<bool()>& Step = {});

    // A map movie; File is relative to the package with "/".
    platform::xml::XmlElement AddMap(const QString& File);
    // The period of a map of a period range: the first and last day as the user's date-time
    // text (empty for a Null or missing day) and as minutes.
    static void SetMapPeriod(platform::xml::XmlElement Map, const Variant& FirstDay, const Variant& LastDay);
    void SetType(int MapMode);

    // A point; with a position it starts at -1, -1.
    platform::xml::XmlElement AddPoint(bool WithPosition);
    // The rounded pixel position of Latitude/Longitude on the rendered maps, when both are
    // numbers and the map has a position for them; otherwise the point keeps -1, -1.
    static void SetPointPosition(platform::xml::XmlElement Point, const TConvertParams& Params,
                                 const Variant& Latitude, const Variant& Longitude);
    // A picture of the point, at the end or as its first child.
    static platform::xml::XmlElement AddPicture(platform::xml::XmlElement Point, bool First = false);

    platform::xml::XmlElement Root() const { return doc_.Root(); }
    platform::xml::XmlElement Maps() const { return maps_; }
    platform::xml::XmlElement Pictures() const { return pictures_; }
    const platform::xml::XmlDocument& Document() const { return doc_; }
    bool IsNull() const { return doc_.IsNull(); }

    // The document as it is written.
    QByteArray Bytes() const;
    // Writes Folder + "orvela.xml", deleting an existing file first.
    void Save(const QString& Folder) const;
    void Clear();

private:
    platform::xml::XmlDocument doc_;
    platform::xml::XmlElement maps_;
    platform::xml::XmlElement pictures_;
};

// A variant date as the user reads it; empty for Null, Empty or no date at all.
QString DescriptionDateText(const Variant& Value);
// Whether both are numbers (a position).
bool BothNumeric(const Variant& Latitude, const Variant& Longitude);
