#pragma once
// The settings of a map section page: which map, which area, which route and which
// pictures it shows, kept as the attributes of one XML element of the cover XML.

#include "platform/com/Guid.h"
#include "platform/rtl/Classes.h"
#include "platform/xml/XmlDom.h"

#include <QString>
#include <cstdint>

class TMapSectionSettings : public TObject {
public:
    // Clear, then the attributes of Node (none for a null node).
    explicit TMapSectionSettings(const platform::xml::XmlElement& Node = platform::xml::XmlElement());

    void Clear();
    void SaveToXML(platform::xml::XmlElement Node) const;
    // A missing attribute reads as its type's default (0, false, empty), not as Clear's.
    void LoadFromXML(const platform::xml::XmlElement& Node);

    void SetMapType(uint8_t Value) { MapType = Value; }
    // Kept whole: a cut path no longer names its map.
    void SetMapFile(const QString& Value) { MapFile = Value; }
    void SetMapUuid(const Guid& Value) { MapUuid = Value; }
    void SetPrjUuid(const Guid& Value) { PrjUuid = Value; }
    void SetMapIndex(int Value) { MapIndex = Value; }
    void SetShowCompleteMap(bool Value) { ShowCompleteMap = Value; }
    void SetPreferProjectMap(bool Value) { PreferProjectMap = Value; }
    void SetRoute(const Guid& Value) { Route = Value; }
    void SetShowRoute(bool Value) { ShowRoute = Value; }
    void SetRouteColor(uint32_t Value) { RouteColor = Value; }
    void SetRouteOpacity(uint8_t Value) { RouteOpacity = Value; }
    void SetRouteWidth(int Value) { RouteWidth = Value; }
    void SetShowRouteComplete(bool Value) { ShowRouteComplete = Value; }
    void SetItemDrawStyle(uint8_t Value) { ItemDrawStyle = Value; }
    void SetNextItems(int Value) { NextItems = Value; }
    void SetShowAllItems(bool Value) { ShowAllItems = Value; }
    void SetNextMapOrCover(bool Value) { NextMapOrCover = Value; }
    void SetThumbSize(int Value) { ThumbSize = Value; }
    void SetThumbFrameWidth(int Value) { ThumbFrameWidth = Value; }
    void SetThumbFrameColor(uint32_t Value) { ThumbFrameColor = Value; }
    void SetAreaOffset(int Value) { AreaOffset = Value < 0 ? 0 : Value; }
    void SetItems(const QString& Value) { Items = Value; }

    bool ShowAllItems = false;
    bool ShowRouteComplete = false;
    int AreaOffset = 0; // millimetres
    Guid Route;
    int NextItems = 0;
    QString MapFile;
    QString Items;
    uint32_t RouteColor = 0; // ARGB
    uint8_t MapType = 0;     // 0 automatic, 1 global map, 2 album map, 3 project map
    uint8_t ItemDrawStyle = 0; // 0 none, 1 thumbnails, 2 icons
    bool ShowCompleteMap = false;
    bool ShowRoute = false;
    int RouteWidth = 0; // millimetres
    Guid MapUuid;
    Guid PrjUuid;
    uint8_t RouteOpacity = 0;
    int MapIndex = 0;
    int ThumbSize = 0;       // millimetres
    int ThumbFrameWidth = 0; // millimetres
    uint32_t ThumbFrameColor = 0;
    bool NextMapOrCover = false;
    bool PreferProjectMap = false;
};
