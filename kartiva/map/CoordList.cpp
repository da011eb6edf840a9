/*
 * Keeps positions in the order they were added, together with a bounding box that is brought up to
 * date with each addition, so reading the box needs no pass over the list. Reading outside the
 * list gives a marker element and writing there does nothing.
 */
#include "kartiva/map/CoordList.h"

#include <limits>

TMapBox EmptyMapBox()
{
    // The inverted extremes make the first Add replace all four sides: after one item at longitude
    // 9, latitude 50 every side lies on that point.
    return {1.7e308, 1.7e308, -1.7e308, -1.7e308};
}

TCoordElement EmptyCoordElement()
{
    constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
    return MakeCoordElement(NaN, NaN, -2147483647, -2147483647, NaN, NaN);
}

TCoordElement MakeCoordElement(double longitude, double latitude, int32_t pixelX, int32_t pixelY, double PointX,
                               double PointY)
{
    TCoordElement E;
    E.longitude = longitude;
    E.latitude = latitude;
    E.pixelX = pixelX;
    E.pixelY = pixelY;
    E.PointX = PointX;
    E.PointY = PointY;
    return E;
}

TCoordList::TCoordList() : box_(EmptyMapBox()) {}

TMapBox TCoordList::Get_BoundingBox()
{
    return box_;
}

int32_t TCoordList::Get_Count()
{
    return int32_t(elements_.size());
}

void TCoordList::Clear()
{
    elements_.clear();
    box_ = EmptyMapBox();
}

int32_t TCoordList::Add(const TCoordElement& item)
{
    // The box side stands first in each call, so a NaN coordinate compares false and leaves the
    // side as it was.
    box_.minX = std::min(box_.minX, item.longitude);
    box_.maxX = std::max(box_.maxX, item.longitude);
    box_.minY = std::min(box_.minY, item.latitude);
    box_.maxY = std::max(box_.maxY, item.latitude);
    elements_.push_back(item);
    return int32_t(elements_.size()) - 1;
}

TCoordElement TCoordList::GetItem(int32_t index)
{
    if (index < 0 || index >= Get_Count())
        return EmptyCoordElement();
    return elements_[size_t(index)];
}

void TCoordList::SetItem(int32_t index, const TCoordElement& item)
{
    if (index >= 0 && index < Get_Count())
        elements_[size_t(index)] = item;
}
