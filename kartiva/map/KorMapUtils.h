#pragma once
// What the map library adds to the foundation's helper, geometry and graphics units: the
// key value of the map control's mouse events, rectangle checks, and pictures made from
// the library's bitmap resources.

#include "common/base/XTextHelpers.h"
#include "common/graphics/KorGraphics.h"

#include <QString>
#include <memory>

// The shift state as the key value of the map control's mouse events: Shift 1, Alt 2,
// Ctrl 4, left button 16, right button 32, middle button 64, double click 256.
int ShiftStateToMouseKeys(TShiftState Shift);
// Swaps Left and Right when Left > Right, Top and Bottom when Top > Bottom.
void NormalizeRect(TRect& Rect);

// X or Y is NaN.
bool DoublePointIsMissing(const TDoublePoint& Point);
// False only when Right > Left and Bottom > Top.
bool DoubleRectIsEmpty(const TDoubleRect& Rect);

// A picture of a bitmap resource: Module is the resource folder of the library that holds
// it ("kartivamap" for this one), ResourceName its name ("GPSCURSOR"). The picture owns
// its image and keeps the resource's format; a missing or unreadable resource raises
// EKorGraphicsException.
std::unique_ptr<TKorGraphic> CreateFromResource(const QString& Module, const QString& ResourceName);
// The resource folder of this library.
inline constexpr const char* SKartivaMapResources = "kartivamap";
