/*
 * Converts the settings of one map section to attributes of an XML element and back. Small helpers
 * sit between the fields and the text: the readers turn an absent attribute into a Null variant
 * and let the conversion supply a default, and the writers format each value by its type. Loading
 * sets every field that Clear sets, so nothing from an earlier state survives a load from a real
 * element. Saving leaves out some attributes that do not apply, and loading relies on the defaults
 * to fill them in again.
 */
#include "common/presentation/MapSectionSettings.h"

#include "common/base/XTextHelpers.h"
#include "common/base/XValueText.h"

using platform::xml::XmlElement;

namespace {

// A missing attribute reads as Null, so the conversion answers the type's default.
Variant Attr(const XmlElement& Node, const char* Name)
{
    const QString N = QString::fromLatin1(Name);
    return Node.HasAttribute(N) ? Variant(Node.Attribute(N)) : Variant::Null();
}

int ReadInt(const XmlElement& Node, const char* Name)
{
    return TextToValueOrDefault(Attr(Node, Name), vxInteger).AsInteger();
}

bool ReadBool(const XmlElement& Node, const char* Name)
{
    return TextToValueOrDefault(Attr(Node, Name), vxBoolDigit).AsBoolean();
}

// The detour through 64 bits lets both spellings of a colour arrive at the same value: "-65536"
// and "4294901760" each give 0xFFFF0000. A plain integer read could not hold the second, which is
// above 2147483647.
uint32_t ReadColor(const XmlElement& Node, const char* Name)
{
    // Signed or unsigned decimal; the low 32 bits are the colour.
    return uint32_t(uint64_t(TextToValue(Attr(Node, Name), vxInt64, Variant(0LL)).AsInt64()));
}

// MaxLen 0 sets no limit, which MapFile and the GUID texts rely on.
QString ReadText(const XmlElement& Node, const char* Name, int MaxLen)
{
    return TextToValue(Attr(Node, Name), vxString, Variant(QString()), MaxLen).AsString();
}

Guid ReadGuid(const XmlElement& Node, const char* Name)
{
    Guid Value;
    // Nothing is reported back about the conversion, so LoadFromXML cannot tell an absent GUID
    // from one that was written as GUID_NULL.
    StrToGUIDDef(ReadText(Node, Name, 0), Value);
    return Value;
}

void Write(XmlElement& Node, const char* Name, const Variant& Value, TValueTextType Type, int MaxLen = 0)
{
    Node.SetAttribute(QString::fromLatin1(Name), ValueToText(Value, Type, MaxLen));
}

void WriteGuid(XmlElement& Node, const char* Name, const Guid& Value)
{
    Write(Node, Name, Variant(Value.ToString()), vxString);
}

} // namespace

TMapSectionSettings::TMapSectionSettings(const XmlElement& Node)
{
    // Must come before the load: LoadFromXML returns at once for a null node, and these are then
    // the values the object keeps.
    Clear();
    LoadFromXML(Node);
}

// These are the settings of a new section, and they differ from what an element without attributes
// yields. ThumbSize is 25 and RouteOpacity 255 here, while loading an element that lacks them
// gives 0 for both. A new field has to be added here as well as in SaveToXML and LoadFromXML.
void TMapSectionSettings::Clear()
{
    ShowAllItems = true;
    ShowRouteComplete = false;
    AreaOffset = 0;
    Route = GUID_NULL;
    NextItems = 0;
    MapFile.clear();
    Items.clear();
    RouteColor = 0xFFFF0000;
    MapType = 0;
    ItemDrawStyle = 0;
    ShowCompleteMap = false;
    ShowRoute = false;
    RouteWidth = 0;
    MapUuid = GUID_NULL;
    PrjUuid = GUID_NULL;
    RouteOpacity = 255;
    MapIndex = 0;
    ThumbSize = 25;
    ThumbFrameWidth = 1;
    ThumbFrameColor = 0xFFFF0000;
    NextMapOrCover = false;
    PreferProjectMap = false;
}

void TMapSectionSettings::SaveToXML(XmlElement Node) const
{
    if (Node.IsNull())
        return;
    Write(Node, "MapType", Variant(int32_t(MapType)), vxInteger);
    // Only the reference that fits the map type is stored: the path for 1, the map GUID for 2,
    // both GUIDs for 3 and none for 0. A path still held while MapType is 2 is therefore gone
    // after saving and loading.
    if (MapType == 1)
        Write(Node, "MapFile", Variant(MapFile), vxString);
    if (MapType == 2 || MapType == 3)
        WriteGuid(Node, "MapUuid", MapUuid);
    if (MapType == 3)
        WriteGuid(Node, "PrjUuid", PrjUuid);
    Write(Node, "MapIndex", Variant(int32_t(MapIndex)), vxInteger);
    Write(Node, "ShowCompleteMap", Variant(ShowCompleteMap), vxBoolDigit);
    Write(Node, "PreferProjectMap", Variant(PreferProjectMap), vxBoolDigit);
    Write(Node, "AreaOffset", Variant(int32_t(AreaOffset)), vxInteger);
    WriteGuid(Node, "Route", Route);
    Write(Node, "ShowRoute", Variant(ShowRoute), vxBoolDigit);
    // Written unsigned, so opaque red appears as 4294901760; ReadColor accepts that form.
    Write(Node, "RouteColor", Variant(RouteColor), vxUInt32);
    Write(Node, "RouteOpacity", Variant(int32_t(RouteOpacity)), vxInteger);
    Write(Node, "RouteWidth", Variant(int32_t(RouteWidth)), vxInteger);
    Write(Node, "ShowRouteComplete", Variant(ShowRouteComplete), vxBoolDigit);
    // Omitting an empty list loses nothing, because a missing attribute reads back as an empty
    // string.
    if (!Items.isEmpty())
        Write(Node, "Items", Variant(Items), vxString, 256);
    Write(Node, "ItemDrawStyle", Variant(int32_t(ItemDrawStyle)), vxInteger);
    Write(Node, "NextItems", Variant(int32_t(NextItems)), vxInteger);
    Write(Node, "ShowAllItems", Variant(ShowAllItems), vxBoolDigit);
    Write(Node, "NextMapOrCover", Variant(NextMapOrCover), vxBoolDigit);
    Write(Node, "ThumbSize", Variant(int32_t(ThumbSize)), vxInteger);
    Write(Node, "ThumbFrameWidth", Variant(int32_t(ThumbFrameWidth)), vxInteger);
    Write(Node, "ThumbFrameColor", Variant(ThumbFrameColor), vxUInt32);
}

void TMapSectionSettings::LoadFromXML(const XmlElement& Node)
{
    if (Node.IsNull())
        return;
    // The map references are read whatever the type is; those that SaveToXML left out come back
    // empty.
    MapType = uint8_t(ReadInt(Node, "MapType"));
    MapFile = ReadText(Node, "MapFile", 0);
    MapUuid = ReadGuid(Node, "MapUuid");
    PrjUuid = ReadGuid(Node, "PrjUuid");
    MapIndex = ReadInt(Node, "MapIndex");
    ShowCompleteMap = ReadBool(Node, "ShowCompleteMap");
    PreferProjectMap = ReadBool(Node, "PreferProjectMap");
    AreaOffset = ReadInt(Node, "AreaOffset");
    Route = ReadGuid(Node, "Route");
    ShowRoute = ReadBool(Node, "ShowRoute");
    RouteColor = ReadColor(Node, "RouteColor");
    RouteOpacity = uint8_t(ReadInt(Node, "RouteOpacity"));
    RouteWidth = ReadInt(Node, "RouteWidth");
    ShowRouteComplete = ReadBool(Node, "ShowRouteComplete");
    Items = ReadText(Node, "Items", 255);
    ItemDrawStyle = uint8_t(ReadInt(Node, "ItemDrawStyle"));
    NextItems = ReadInt(Node, "NextItems");
    ShowAllItems = ReadBool(Node, "ShowAllItems");
    NextMapOrCover = ReadBool(Node, "NextMapOrCover");
    ThumbSize = ReadInt(Node, "ThumbSize");
    ThumbFrameWidth = ReadInt(Node, "ThumbFrameWidth");
    ThumbFrameColor = ReadColor(Node, "ThumbFrameColor");
}
