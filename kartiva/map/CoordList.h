#pragma once
// The coordinate list (coclass CoordList): WGS84 positions that a client hands to the map
// converter for a batch conversion into map pixels. It keeps the bounding box of what was
// added (longitude as X, latitude as Y), which narrows the tiles the converter tries; the
// box grows only through Add and shrinks only through Clear.

#include "kartiva/mapintf/KartivaMap_TLB.h"

#include <vector>

inline constexpr const char* SCoordListProgID = "KartivaMap.CoordList";
inline constexpr const char* SCoordListDescription = "CoordList Objekt";

// The empty box: minima 1.7e308, maxima -1.7e308.
TMapBox EmptyMapBox();
// NaN positions and points, pixels -2147483647: what GetItem answers outside the list.
TCoordElement EmptyCoordElement();
TCoordElement MakeCoordElement(double longitude, double latitude, int32_t pixelX, int32_t pixelY, double PointX,
                               double PointY);

class TCoordList : public TAutoObject<ICoordList> {
public:
    TCoordList();

    TMapBox Get_BoundingBox() override;
    int32_t Get_Count() override;
    void Clear() override;
    int32_t Add(const TCoordElement& item) override;
    TCoordElement GetItem(int32_t index) override;
    void SetItem(int32_t index, const TCoordElement& item) override;

protected:
    QString ErrorSource() const override { return QString::fromLatin1(SCoordListProgID); }

private:
    std::vector<TCoordElement> elements_;
    TMapBox box_;
};
