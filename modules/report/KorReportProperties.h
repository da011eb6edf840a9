#pragma once
// What the module's report object units share: the property makers of their registrations
// and the drawing helpers (resource pictures, a canvas in pixel units, the colour modes).

#include "modules/report/KorReportObjects.h"
#include "platform/report/ReportClasses.h"

#include <functional>

class QPainter;

namespace KorReportObjects::detail {

using platform::report::ClassInfo;
using platform::report::EReportError;
using platform::report::MakeProperty;
using platform::report::PropertyInfo;
using platform::report::PropertyKind;

// A picture of the module's resources (":/modules/report/NAME"), loaded completely.
std::unique_ptr<TKorGraphic> LoadResourcePicture(const char* Name);
// A canvas of the graphics engine on the painter, in pixel units.
std::unique_ptr<TKorCanvas> PixelCanvas(QPainter& Painter);
// Grey through the colour-matrix filter, or 1 bit per pixel indexed; RGB leaves it.
void ApplyColorMode(TKorGraphic& Picture, TKorColorMode Mode);

template <class T>
PropertyInfo BoolProp(const char* Name, bool T::*Member)
{
    return MakeProperty<T>(
        QLatin1String(Name), PropertyKind::Boolean, [Member](const T& o) { return Variant(bool(o.*Member)); },
        [Member](T& o, const Variant& v) { o.*Member = v.AsBoolean(); });
}

template <class T, class E>
PropertyInfo EnumProp(const char* Name, E T::*Member, QStringList Names)
{
    PropertyInfo p = MakeProperty<T>(
        QLatin1String(Name), PropertyKind::Enum, [Member](const T& o) { return Variant(int32_t(o.*Member)); },
        [Member, n = int(Names.size())](T& o, const Variant& v) {
            const int i = v.AsInteger();
            if (i < 0 || i >= n)
                throw EReportError(QStringLiteral("enumeration value %1 out of range").arg(i));
            o.*Member = E(i);
        });
    p.Names = std::move(Names);
    p.Min = 0;
    p.Max = p.Names.size() - 1;
    return p;
}

// An ARGB value: hexadecimal in templates ("$FF0000FF"), a 32-bit number for scripts.
template <class T>
PropertyInfo ArgbProp(const QString& Name, std::function<uint32_t&(T&)> Ref)
{
    PropertyInfo p = MakeProperty<T>(
        Name, PropertyKind::Integer, [Ref](const T& o) { return Variant(int32_t(Ref(const_cast<T&>(o)))); },
        [Ref](T& o, const Variant& v) { Ref(o) = uint32_t(v.AsInt64()); });
    p.Min = -2147483648.0;
    p.Max = 4294967295.0;
    return p;
}

template <class T>
PropertyInfo ByteProp(const QString& Name, std::function<uint8_t&(T&)> Ref)
{
    PropertyInfo p = MakeProperty<T>(
        Name, PropertyKind::Integer, [Ref](const T& o) { return Variant(int32_t(Ref(const_cast<T&>(o)))); },
        [Ref](T& o, const Variant& v) { Ref(o) = uint8_t(v.AsInteger()); });
    p.Min = 0;
    p.Max = 255;
    return p;
}

template <class T>
void AddBackgroundProps(ClassInfo& Info, const QString& Prefix, std::function<TKorBackground&(T&)> Bg)
{
    Info.Properties.push_back(ArgbProp<T>(Prefix + QStringLiteral(".Color"), [Bg](T& o) -> uint32_t& { return Bg(o).Color; }));
    Info.Properties.push_back(ByteProp<T>(Prefix + QStringLiteral(".Opacity"), [Bg](T& o) -> uint8_t& { return Bg(o).Opacity; }));
}

inline const QStringList kInterpolationNames{QStringLiteral("None"), QStringLiteral("Bilinear"), QStringLiteral("Bicubic")};
inline const QStringList kColorModeNames{QStringLiteral("RGB"), QStringLiteral("Grayscale"), QStringLiteral("Bitmap")};


} // namespace KorReportObjects::detail
