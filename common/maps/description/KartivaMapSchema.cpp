/*
 * Gives typed access to a map description held as an XML tree: node classes turn attributes or
 * child element text into strings, numbers, dates and flags, and write them back. A getter or
 * setter calls one of the small accessor families, which settle the conversion and pass the value
 * to the node base class. Parents name the classes of their child elements in ChildClasses, and
 * repeated children go through TXMLItemList, which fills each new item with creation values.
 * Points, raster tile bounds and the reference kind also keep copies in the node object, so change
 * those values through the setters here. BindKartivaMap is the entry point that ties the root
 * class to a document.
 */
#include "common/maps/description/KartivaMapSchema.h"

#include "common/base/XValueText.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

using platform::xml::XmlElement;

// ---------------------------------------------------------------------------------------
// Value conversions

namespace {

// Blank means empty, null or a plain string of length zero; "0" and a single space are not blank.
// The type test comes before AsString, so arrays and other types are never turned into text here.
bool IsBlank(const Variant& Value)
{
    const Variant v = Value.Deref();
    return v.IsEmpty() || v.IsNull() || (v.BaseType() == VT_BSTR && !v.IsArray() && v.AsString().isEmpty());
}

} // namespace

// Only empty and null give Default. An empty string counts as a value and comes back as it is, so
// this is narrower than IsBlank: with Default "x", null gives "x" but "" gives "".
QString VarToWideStrDef(const Variant& Value, const QString& Default)
{
    const Variant v = Value.Deref();
    return v.IsEmpty() || v.IsNull() ? Default : v.AsString();
}

// What blank or malformed text turns into is left to TextToValueOrDefault. Nothing is caught here,
// so an exception from the conversion reaches the caller, unlike in VarToFloatAnySeparator and
// VarToDateDef0.
int32_t VarToIntDef0(const Variant& Value)
{
    return TextToValueOrDefault(Value, vxInteger).AsInteger();
}

// The blank test comes first so that AsBoolean is not asked to read a missing value. Anything else
// goes to AsBoolean, and an error from it is passed on.
bool VarToBoolDef0(const Variant& Value)
{
    return IsBlank(Value) ? false : Value.AsBoolean();
}

// Tries the text as it stands, then once more with commas turned into dots. If "12,5" is refused
// the first time, the second try reads "12.5". Text refused both times gives 0, so a caller can't
// tell bad text from a real zero. Only EConvertError is caught; other exceptions pass through.
double VarToFloatAnySeparator(const Variant& Value)
{
    if (IsBlank(Value))
        return 0;
    // A variant that already holds a number also goes through its text form, so both kinds of
    // input follow the same two attempts.
    const QString text = Value.Deref().AsString();
    try {
        return TextToValue(Variant(text), vxFloat, Variant(0.0)).AsDouble();
    } catch (const EConvertError&) {
    }
    // With a dot already present, replacing the comma could only yield a second dot: "1.234,5"
    // would become "1.234.5". Such text is not tried again and ends as 0.
    if (!text.contains(u'.')) {
        try {
            return TextToValue(Variant(QString(text).replace(u',', u'.')), vxFloat, Variant(0.0)).AsDouble();
        } catch (const EConvertError&) {
        }
    }
    return 0;
}

// Kind must be vxIsoDateTime or vxDate; any other kind gives 0 without a conversion being tried.
// Since 0 is also the answer for blank and malformed text, callers should treat it as "no date"
// and not as a point in time.
TDateTime VarToDateDef0(const Variant& Value, int Kind)
{
    if (IsBlank(Value) || (Kind != vxIsoDateTime && Kind != vxDate))
        return 0;
    try {
        return TextToValueOrDefault(Value, TValueTextType(Kind)).AsDate();
    } catch (const Exception&) {
        // Short or malformed dates read as none, as the format says.
        return 0;
    }
}

// Counterpart of VarToDateDef0. No date is written as an empty string, which reads back as blank
// and so as 0 again; not-a-number is written the same way and therefore also comes back as 0.
Variant DateToXMLVariant(TDateTime Value)
{
    if (Value == 0 || std::isnan(Value))
        return Variant(QString());
    return Variant(ValueToText(Variant::FromDate(Value), vxIsoDateTime));
}

// Flags are stored as the text 1 or 0, not as true or false. The flag getters in the node classes
// read that text back through AsBoolean, so both sides have to agree if the form changes.
Variant BoolToXMLVariant(bool Value)
{
    return Variant(Value ? QStringLiteral("1") : QStringLiteral("0"));
}

// An empty folder stays empty; adding a slash would turn "no folder" into the root directory.
// Either kind of slash at the end is accepted, but the one added is always forward: "maps" becomes
// "maps/", while "maps\" is left alone.
QString WithTrailingDelimiter(const QString& Folder)
{
    if (Folder.isEmpty() || Folder.endsWith(u'/') || Folder.endsWith(u'\\'))
        return Folder;
    return Folder + u'/';
}

// ---------------------------------------------------------------------------------------
// Accessor families

namespace {

// 1. text attribute
QString TextAttr(TXMLNode* Node, const QString& Name)
{
    // Null and empty values both read as an empty string, so callers can't tell an absent value
    // from one stored as empty text.
    return VarToWideStrDef(Node->AttributeNodeValue(Name), QString());
}
void SetTextAttr(TXMLNode* Node, const QString& Name, const QString& Value)
{
    Node->PutAttribute(Name, Variant(Value));
}

// 2. Int64 attribute
int64_t Int64Attr(TXMLNode* Node, const QString& Name)
{
    // No default is applied here, unlike in the float and date families: the raw value goes
    // straight to AsInt64, which alone decides what missing or non-numeric text means.
    return Node->AttributeNodeValue(Name).AsInt64();
}
void SetInt64Attr(TXMLNode* Node, const QString& Name, int64_t Value)
{
    // int64_t is long on some platforms and long long on others. The cast makes the choice of
    // Variant constructor the same on each of them.
    Node->PutAttribute(Name, Variant(static_cast<long long>(Value)));
}

// 3. integer attribute
int32_t IntAttr(TXMLNode* Node, const QString& Name)
{
    return Node->AttributeNodeValue(Name).AsInteger();
}
void SetIntAttr(TXMLNode* Node, const QString& Name, int32_t Value)
{
    Node->PutAttribute(Name, Variant(Value));
}

// 4. float attribute
double FloatAttr(TXMLNode* Node, const QString& Name)
{
    // Reads with the same vxFloat kind that SetFloatAttr writes with. The two must be changed
    // together, or numbers already stored would be read by other rules than they were written.
    return TextToValueOrDefault(Node->AttributeNodeValue(Name), vxFloat).AsDouble();
}
void SetFloatAttr(TXMLNode* Node, const QString& Name, double Value)
{
    Node->PutAttribute(Name, Variant(ValueToText(Variant(Value), vxFloat)));
}

// 5. date-time attribute
TDateTime DateAttr(TXMLNode* Node, const QString& Name)
{
    // A malformed date in the document reads as 0 and does not make the getter fail, because
    // VarToDateDef0 catches conversion errors.
    return VarToDateDef0(Node->AttributeNodeValue(Name), vxIsoDateTime);
}
void SetDateAttr(TXMLNode* Node, const QString& Name, TDateTime Value)
{
    // Setting 0 does not drop the attribute; it is written with empty text.
    Node->PutAttribute(Name, DateToXMLVariant(Value));
}

// 6. value child element
Variant ChildValue(TXMLNode* Node, const QString& Name)
{
    // The looked-up node is used without a null test, so this counts on ChildNode handing out a
    // node for the name. The same holds for SetChildValue.
    return Node->ChildNode(Name)->NodeValue();
}
void SetChildValue(TXMLNode* Node, const QString& Name, const Variant& Value)
{
    Node->ChildNode(Name)->PutNodeValue(Value);
}

// Caches of the node objects: this mark means "not read yet", as does not-a-number for
// doubles. A stored value equal to the mark is simply read again at every request.
constexpr int64_t kUnread = 2147483647;

// The mark is the largest 32-bit signed integer, so it also fits unchanged into the int32_t bound
// caches of TXMLRasterTile.
bool Unread(int64_t v)
{
    return v == kUnread;
}
// Not-a-number compares unequal to everything, itself included, so an equality test like the one
// for integers would never report a cache as unread.
bool Unread(double v)
{
    return std::isnan(v);
}
constexpr double kUnreadFloat = std::numeric_limits<double>::quiet_NaN();

// ---------------------------------------------------------------------------------------
// Node classes, leaves first

class TXMLOptions final : public TXMLNodeImpl<IXMLOptions> {
public:
    using TXMLNodeImpl::TXMLNodeImpl;
    // The option values are the text of child elements, not attributes, so they go through
    // ChildValue and SetChildValue. Using the attribute helpers here would look in a different
    // place in the document.
    int64_t Get_opt_filter() override { return ChildValue(this, QStringLiteral("opt_filter")).AsInt64(); }
    bool Get_opt_transparent() override { return ChildValue(this, QStringLiteral("opt_transparent")).AsBoolean(); }
    QString Get_opt_copyright() override
    {
        return VarToWideStrDef(ChildValue(this, QStringLiteral("opt_copyright")), QString());
    }
    // Handed over as plain text; nothing in this class interprets the content.
    QString Get_opt_encrypted() override
    {
        return VarToWideStrDef(ChildValue(this, QStringLiteral("opt_encrypted")), QString());
    }
    int64_t Get_opt_defaultscale() override { return ChildValue(this, QStringLiteral("opt_defaultscale")).AsInt64(); }
    void Set_opt_filter(int64_t Value) override
    {
        SetChildValue(this, QStringLiteral("opt_filter"), Variant(static_cast<long long>(Value)));
    }
    void Set_opt_transparent(bool Value) override
    {
        // BoolToXMLVariant fixes the stored text to 1 or 0, the form used for the vector tile
        // flags as well.
        SetChildValue(this, QStringLiteral("opt_transparent"), BoolToXMLVariant(Value));
    }
    void Set_opt_copyright(const QString& Value) override
    {
        SetChildValue(this, QStringLiteral("opt_copyright"), Variant(Value));
    }
    void Set_opt_encrypted(const QString& Value) override
    {
        SetChildValue(this, QStringLiteral("opt_encrypted"), Variant(Value));
    }
    void Set_opt_defaultscale(int64_t Value) override
    {
        SetChildValue(this, QStringLiteral("opt_defaultscale"), Variant(static_cast<long long>(Value)));
    }
};

// Styles and colours pass through as uninterpreted text, and only the two sizes are converted to
// numbers. Nothing is cached, so each getter reads the attribute afresh and sees changes made to
// it by other routes.
class TXMLStyle_Point final : public TXMLNodeImpl<IXMLStyle_Point> {
public:
    using TXMLNodeImpl::TXMLNodeImpl;
    QString Get_Type() override { return TextAttr(this, QStringLiteral("Type")); }
    double Get_Size() override { return FloatAttr(this, QStringLiteral("Size")); }
    QString Get_LineStyle() override { return TextAttr(this, QStringLiteral("LineStyle")); }
    double Get_LineSize() override { return FloatAttr(this, QStringLiteral("LineSize")); }
    QString Get_LineColor() override { return TextAttr(this, QStringLiteral("LineColor")); }
    QString Get_FillStyle() override { return TextAttr(this, QStringLiteral("FillStyle")); }
    QString Get_FillColor() override { return TextAttr(this, QStringLiteral("FillColor")); }
    QString Get_Bitmap() override { return TextAttr(this, QStringLiteral("Bitmap")); }
    void Set_Type(const QString& Value) override { SetTextAttr(this, QStringLiteral("Type"), Value); }
    void Set_Size(double Value) override { SetFloatAttr(this, QStringLiteral("Size"), Value); }
    void Set_LineStyle(const QString& Value) override { SetTextAttr(this, QStringLiteral("LineStyle"), Value); }
    void Set_LineSize(double Value) override { SetFloatAttr(this, QStringLiteral("LineSize"), Value); }
    void Set_LineColor(const QString& Value) override { SetTextAttr(this, QStringLiteral("LineColor"), Value); }
    void Set_FillStyle(const QString& Value) override { SetTextAttr(this, QStringLiteral("FillStyle"), Value); }
    void Set_FillColor(const QString& Value) override { SetTextAttr(this, QStringLiteral("FillColor"), Value); }
    void Set_Bitmap(const QString& Value) override { SetTextAttr(this, QStringLiteral("Bitmap"), Value); }
};

// LineStyle, LineSize and LineColor are also attributes of TXMLStyle_Point and TXMLStyle_Area,
// each with its own accessors. A change to how one of them is named or stored has to be repeated
// in all three classes.
class TXMLStyle_Line final : public TXMLNodeImpl<IXMLStyle_Line> {
public:
    using TXMLNodeImpl::TXMLNodeImpl;
    QString Get_LineStyle() override { return TextAttr(this, QStringLiteral("LineStyle")); }
    double Get_LineSize() override { return FloatAttr(this, QStringLiteral("LineSize")); }
    QString Get_LineColor() override { return TextAttr(this, QStringLiteral("LineColor")); }
    void Set_LineStyle(const QString& Value) override { SetTextAttr(this, QStringLiteral("LineStyle"), Value); }
    void Set_LineSize(double Value) override { SetFloatAttr(this, QStringLiteral("LineSize"), Value); }
    void Set_LineColor(const QString& Value) override { SetTextAttr(this, QStringLiteral("LineColor"), Value); }
};

// Joins the line attributes of TXMLStyle_Line with the fill attributes of TXMLStyle_Point. A
// missing text attribute comes back as an empty string, so callers choose their own default style
// or colour.
class TXMLStyle_Area final : public TXMLNodeImpl<IXMLStyle_Area> {
public:
    using TXMLNodeImpl::TXMLNodeImpl;
    QString Get_LineStyle() override { return TextAttr(this, QStringLiteral("LineStyle")); }
    double Get_LineSize() override { return FloatAttr(this, QStringLiteral("LineSize")); }
    QString Get_LineColor() override { return TextAttr(this, QStringLiteral("LineColor")); }
    QString Get_FillStyle() override { return TextAttr(this, QStringLiteral("FillStyle")); }
    QString Get_FillColor() override { return TextAttr(this, QStringLiteral("FillColor")); }
    void Set_LineStyle(const QString& Value) override { SetTextAttr(this, QStringLiteral("LineStyle"), Value); }
    void Set_LineSize(double Value) override { SetFloatAttr(this, QStringLiteral("LineSize"), Value); }
    void Set_LineColor(const QString& Value) override { SetTextAttr(this, QStringLiteral("LineColor"), Value); }
    void Set_FillStyle(const QString& Value) override { SetTextAttr(this, QStringLiteral("FillStyle"), Value); }
    void Set_FillColor(const QString& Value) override { SetTextAttr(this, QStringLiteral("FillColor"), Value); }
};

// Like the other style classes this keeps no state of its own; the font size goes through the
// float text rules, and the name, colour and style are plain strings.
class TXMLStyle_Text final : public TXMLNodeImpl<IXMLStyle_Text> {
public:
    using TXMLNodeImpl::TXMLNodeImpl;
    QString Get_FontName() override { return TextAttr(this, QStringLiteral("FontName")); }
    double Get_FontSize() override { return FloatAttr(this, QStringLiteral("FontSize")); }
    QString Get_FontColor() override { return TextAttr(this, QStringLiteral("FontColor")); }
    QString Get_FontStyle() override { return TextAttr(this, QStringLiteral("FontStyle")); }
    void Set_FontName(const QString& Value) override { SetTextAttr(this, QStringLiteral("FontName"), Value); }
    void Set_FontSize(double Value) override { SetFloatAttr(this, QStringLiteral("FontSize"), Value); }
    void Set_FontColor(const QString& Value) override { SetTextAttr(this, QStringLiteral("FontColor"), Value); }
    void Set_FontStyle(const QString& Value) override { SetTextAttr(this, QStringLiteral("FontStyle"), Value); }
};

// Serves two places in the document: the DefaultSyle element of the root and the Style element of
// a vector tile. The background is an attribute of the element itself, while the point, line, area
// and text styles are single child elements.
class TXMLDrawingStyle final : public TXMLNodeImpl<IXMLDrawingStyle> {
public:
    using TXMLNodeImpl::TXMLNodeImpl;
    QString Get_background() override { return TextAttr(this, QStringLiteral("background")); }
    // ChildNodeAs hands the child out as the wanted interface, which works only if ChildClasses
    // lists the same tag with a class that implements it. Renaming a tag means changing both
    // places.
    ComPtr<IXMLStyle_Point> Get_style_Point() override { return ChildNodeAs<IXMLStyle_Point>(QStringLiteral("style_Point")); }
    ComPtr<IXMLStyle_Line> Get_style_Line() override { return ChildNodeAs<IXMLStyle_Line>(QStringLiteral("style_Line")); }
    ComPtr<IXMLStyle_Area> Get_style_Area() override { return ChildNodeAs<IXMLStyle_Area>(QStringLiteral("style_Area")); }
    ComPtr<IXMLStyle_Text> Get_style_Text() override { return ChildNodeAs<IXMLStyle_Text>(QStringLiteral("style_Text")); }
    void Set_background(const QString& Value) override { SetTextAttr(this, QStringLiteral("background"), Value); }

protected:
    std::span<const TXMLChildClass> ChildClasses() const override
    {
        // The table must be static: the returned span only points at it, and a plain local array
        // would be gone once the function returns. The same holds for the other ChildClasses
        // tables.
        static const TXMLChildClass classes[] = {{u"style_Point", XMLNodeClassOf<TXMLStyle_Point>},
                                                 {u"style_Line", XMLNodeClassOf<TXMLStyle_Line>},
                                                 {u"style_Area", XMLNodeClassOf<TXMLStyle_Area>},
                                                 {u"style_Text", XMLNodeClassOf<TXMLStyle_Text>}};
        return classes;
    }
};

class TXMLCoord_projection final : public TXMLNodeImpl<IXMLCoord_projection> {
public:
    using TXMLNodeImpl::TXMLNodeImpl;
    QString Get_Name() override { return TextAttr(this, QStringLiteral("Name")); }
    int64_t Get_EPSG() override { return Int64Attr(this, QStringLiteral("EPSG")); }
    void Set_Name(const QString& Value) override { SetTextAttr(this, QStringLiteral("Name"), Value); }
    void Set_EPSG(int64_t Value) override { SetInt64Attr(this, QStringLiteral("EPSG"), Value); }
};

// The projection and the system each carry an EPSG number of their own; setting one leaves the
// other as it was, so callers that change both must make both calls.
class TXMLCoord_system final : public TXMLNodeImpl<IXMLCoord_system> {
public:
    using TXMLNodeImpl::TXMLNodeImpl;
    QString Get_Name() override { return TextAttr(this, QStringLiteral("Name")); }
    QString Get_Zone() override { return TextAttr(this, QStringLiteral("Zone")); }
    int64_t Get_EPSG() override { return Int64Attr(this, QStringLiteral("EPSG")); }
    void Set_Name(const QString& Value) override { SetTextAttr(this, QStringLiteral("Name"), Value); }
    void Set_Zone(const QString& Value) override { SetTextAttr(this, QStringLiteral("Zone"), Value); }
    void Set_EPSG(int64_t Value) override { SetInt64Attr(this, QStringLiteral("EPSG"), Value); }
};

// Holds no values itself. It only leads to the two child elements, and its table ties each tag to
// the class that reads it.
class TXMLCoordinateDefinition final : public TXMLNodeImpl<IXMLCoordinateDefinition> {
public:
    using TXMLNodeImpl::TXMLNodeImpl;
    ComPtr<IXMLCoord_projection> Get_coord_projection() override
    {
        return ChildNodeAs<IXMLCoord_projection>(QStringLiteral("coord_projection"));
    }
    ComPtr<IXMLCoord_system> Get_coord_system() override
    {
        return ChildNodeAs<IXMLCoord_system>(QStringLiteral("coord_system"));
    }

protected:
    std::span<const TXMLChildClass> ChildClasses() const override
    {
        static const TXMLChildClass classes[] = {{u"coord_projection", XMLNodeClassOf<TXMLCoord_projection>},
                                                 {u"coord_system", XMLNodeClassOf<TXMLCoord_system>}};
        return classes;
    }
};

// The resolution is a whole number and goes through the Int64 family; the metres per pixel are
// fractional and go through the float text form.
class TXMLZoom_unit final : public TXMLNodeImpl<IXMLZoom_unit> {
public:
    using TXMLNodeImpl::TXMLNodeImpl;
    int64_t Get_ScanResolution() override { return Int64Attr(this, QStringLiteral("ScanResolution")); }
    double Get_MeterPerPixel() override { return FloatAttr(this, QStringLiteral("MeterPerPixel")); }
    void Set_ScanResolution(int64_t Value) override { SetInt64Attr(this, QStringLiteral("ScanResolution"), Value); }
    void Set_MeterPerPixel(double Value) override { SetFloatAttr(this, QStringLiteral("MeterPerPixel"), Value); }
};

// Both bounds are kept at 1 or more, on reading as well as on writing. A document with InZoom 0
// reads as 1, though its text stays 0 until the setter is called; setting -3 stores 1. Each bound
// is clamped on its own and not compared with the other.
class TXMLZoom_boundary final : public TXMLNodeImpl<IXMLZoom_boundary> {
public:
    using TXMLNodeImpl::TXMLNodeImpl;
    // The type argument is spelled out because the literal 1 is an int, and std::max can't deduce
    // one common type from an int and an int64_t on its own.
    int64_t Get_InZoom() override { return std::max<int64_t>(1, Int64Attr(this, QStringLiteral("InZoom"))); }
    int64_t Get_OutZoom() override { return std::max<int64_t>(1, Int64Attr(this, QStringLiteral("OutZoom"))); }
    // Clamping here too keeps the stored text equal to what the getter returns, so other readers
    // of the document see the same number.
    void Set_InZoom(int64_t Value) override { SetInt64Attr(this, QStringLiteral("InZoom"), std::max<int64_t>(1, Value)); }
    void Set_OutZoom(int64_t Value) override
    {
        SetInt64Attr(this, QStringLiteral("OutZoom"), std::max<int64_t>(1, Value));
    }
};

class TXMLScale final : public TXMLNodeImpl<IXMLScale> {
public:
    using TXMLNodeImpl::TXMLNodeImpl;
    // Not clamped, unlike the zoom bounds: zero and negative scales are returned as they are
    // stored.
    int64_t Get_Scale() override { return Int64Attr(this, QStringLiteral("Scale")); }
    ComPtr<IXMLZoom_unit> Get_zoom_unit() override { return ChildNodeAs<IXMLZoom_unit>(QStringLiteral("zoom_unit")); }
    ComPtr<IXMLZoom_boundary> Get_zoom_boundary() override
    {
        return ChildNodeAs<IXMLZoom_boundary>(QStringLiteral("zoom_boundary"));
    }
    void Set_Scale(int64_t Value) override { SetInt64Attr(this, QStringLiteral("Scale"), Value); }

protected:
    std::span<const TXMLChildClass> ChildClasses() const override
    {
        static const TXMLChildClass classes[] = {{u"zoom_unit", XMLNodeClassOf<TXMLZoom_unit>},
                                                 {u"zoom_boundary", XMLNodeClassOf<TXMLZoom_boundary>}};
        return classes;
    }
};

// Each value is read from its attribute once and then served from a field; the setters write both.
// With Typ stored as 2, the first Get_Typ reads the attribute and keeps 2, and later calls no
// longer look at it. An attribute changed behind the setters is therefore not noticed once its
// value has been cached.
class TXMLGeo_point final : public TXMLNodeImpl<IXMLGeo_point> {
public:
    using TXMLNodeImpl::TXMLNodeImpl;
    int64_t Get_PixelX() override { return CachedInt(pixelX_, QStringLiteral("PixelX")); }
    int64_t Get_PixelY() override { return CachedInt(pixelY_, QStringLiteral("PixelY")); }
    double Get_X() override { return CachedFloat(x_, QStringLiteral("X")); }
    double Get_Y() override { return CachedFloat(y_, QStringLiteral("Y")); }
    double Get_Z() override { return CachedFloat(z_, QStringLiteral("Z")); }
    double Get_Latitude() override { return CachedFloat(latitude_, QStringLiteral("Latitude")); }
    double Get_Longitude() override { return CachedFloat(longitude_, QStringLiteral("Longitude")); }
    int64_t Get_Typ() override { return CachedInt(typ_, QStringLiteral("Typ")); }
    void Set_PixelX(int64_t Value) override { StoreInt(pixelX_, QStringLiteral("PixelX"), Value); }
    void Set_PixelY(int64_t Value) override { StoreInt(pixelY_, QStringLiteral("PixelY"), Value); }
    void Set_X(double Value) override { StoreFloat(x_, QStringLiteral("X"), Value); }
    void Set_Y(double Value) override { StoreFloat(y_, QStringLiteral("Y"), Value); }
    void Set_Z(double Value) override { StoreFloat(z_, QStringLiteral("Z"), Value); }
    void Set_Latitude(double Value) override { StoreFloat(latitude_, QStringLiteral("Latitude"), Value); }
    void Set_Longitude(double Value) override { StoreFloat(longitude_, QStringLiteral("Longitude"), Value); }
    void Set_Typ(int64_t Value) override { StoreInt(typ_, QStringLiteral("Typ"), Value); }
    void GetValues(int64_t& Typ, int64_t& PixelX, int64_t& PixelY, double& X, double& Y, double& Z, double& Latitude,
                   double& Longitude) override
    {
        // Held across all eight reads, so a setter on another thread can't slip in between and mix
        // old and new coordinates. The getters take the guard again inside, so it has to allow
        // repeated locking by the same thread.
        const auto guard = Guard();
        Typ = Get_Typ();
        PixelX = Get_PixelX();
        PixelY = Get_PixelY();
        X = Get_X();
        Y = Get_Y();
        Z = Get_Z();
        Latitude = Get_Latitude();
        Longitude = Get_Longitude();
    }

private:
    // The test, the read and the store happen under one guard, so two threads can't fill the field
    // at cross purposes. If the read throws, the field keeps its mark and the next call tries
    // again.
    int64_t CachedInt(int64_t& Cache, const QString& Name)
    {
        const auto guard = Guard();
        if (Unread(Cache))
            Cache = Int64Attr(this, Name);
        return Cache;
    }
    double CachedFloat(double& Cache, const QString& Name)
    {
        const auto guard = Guard();
        if (Unread(Cache))
            Cache = FloatAttr(this, Name);
        return Cache;
    }
    void StoreInt(int64_t& Cache, const QString& Name, int64_t Value)
    {
        const auto guard = Guard();
        // The attribute is written first. If that throws, the field still holds the old value and
        // does not run ahead of the document.
        SetInt64Attr(this, Name, Value);
        Cache = Value;
    }
    void StoreFloat(double& Cache, const QString& Name, double Value)
    {
        const auto guard = Guard();
        SetFloatAttr(this, Name, Value);
        // The field keeps the double exactly as passed, while the attribute holds its text form.
        // Digits that the text form drops are therefore still returned by this object, but not
        // after the document is loaded anew.
        Cache = Value;
    }

    // All fields start as unread, so building a point touches no attribute; the cost of conversion
    // falls on the first request for each value.
    int64_t typ_ = kUnread;
    int64_t pixelX_ = kUnread;
    int64_t pixelY_ = kUnread;
    double x_ = kUnreadFloat;
    double y_ = kUnreadFloat;
    double z_ = kUnreadFloat;
    double longitude_ = kUnreadFloat;
    double latitude_ = kUnreadFloat;
};

// Creation values of a reference point; a section's own point is of kind 2.
void InitGeoPoint(IXMLGeo_point* Point, int64_t Typ)
{
    // Zeros are set explicitly so that the attributes are written out in the new element and the
    // caches are filled at the same time.
    Point->Set_PixelX(0);
    Point->Set_PixelY(0);
    Point->Set_X(0);
    Point->Set_Y(0);
    Point->Set_Z(0);
    Point->Set_Latitude(0);
    Point->Set_Longitude(0);
    Point->Set_Typ(Typ);
}

// TXMLItemList takes an Init function with the item as its only parameter, so this wrapper fixes
// the kind at 0 for points created in a list.
void InitListPoint(IXMLGeo_point* Point)
{
    InitGeoPoint(Point, 0);
}

// Used for the TileSection items of a reference. Its own values are read from the attributes at
// each call, without the caching that its geo_point child does, so reading them in a tight loop
// converts the text each time.
class TXMLGeo_area final : public TXMLNodeImpl<IXMLGeo_area> {
public:
    using TXMLNodeImpl::TXMLNodeImpl;
    double Get_OffsetX() override { return FloatAttr(this, QStringLiteral("OffsetX")); }
    double Get_OffsetY() override { return FloatAttr(this, QStringLiteral("OffsetY")); }
    double Get_CenterOffsetX() override { return FloatAttr(this, QStringLiteral("CenterOffsetX")); }
    double Get_CenterOffsetY() override { return FloatAttr(this, QStringLiteral("CenterOffsetY")); }
    double Get_ScaleX() override { return FloatAttr(this, QStringLiteral("ScaleX")); }
    double Get_ScaleY() override { return FloatAttr(this, QStringLiteral("ScaleY")); }
    double Get_RotateX() override { return FloatAttr(this, QStringLiteral("RotateX")); }
    double Get_RotateY() override { return FloatAttr(this, QStringLiteral("RotateY")); }
    int64_t Get_Left() override { return Int64Attr(this, QStringLiteral("Left")); }
    int64_t Get_Right() override { return Int64Attr(this, QStringLiteral("Right")); }
    int64_t Get_Top() override { return Int64Attr(this, QStringLiteral("Top")); }
    int64_t Get_Bottom() override { return Int64Attr(this, QStringLiteral("Bottom")); }
    ComPtr<IXMLGeo_point> Get_geo_point() override { return ChildNodeAs<IXMLGeo_point>(QStringLiteral("geo_point")); }
    void Set_OffsetX(double Value) override { SetFloatAttr(this, QStringLiteral("OffsetX"), Value); }
    void Set_OffsetY(double Value) override { SetFloatAttr(this, QStringLiteral("OffsetY"), Value); }
    void Set_CenterOffsetX(double Value) override { SetFloatAttr(this, QStringLiteral("CenterOffsetX"), Value); }
    void Set_CenterOffsetY(double Value) override { SetFloatAttr(this, QStringLiteral("CenterOffsetY"), Value); }
    void Set_ScaleX(double Value) override { SetFloatAttr(this, QStringLiteral("ScaleX"), Value); }
    void Set_ScaleY(double Value) override { SetFloatAttr(this, QStringLiteral("ScaleY"), Value); }
    void Set_RotateX(double Value) override { SetFloatAttr(this, QStringLiteral("RotateX"), Value); }
    void Set_RotateY(double Value) override { SetFloatAttr(this, QStringLiteral("RotateY"), Value); }
    void Set_Left(int64_t Value) override { SetInt64Attr(this, QStringLiteral("Left"), Value); }
    void Set_Right(int64_t Value) override { SetInt64Attr(this, QStringLiteral("Right"), Value); }
    void Set_Top(int64_t Value) override { SetInt64Attr(this, QStringLiteral("Top"), Value); }
    void Set_Bottom(int64_t Value) override { SetInt64Attr(this, QStringLiteral("Bottom"), Value); }

protected:
    std::span<const TXMLChildClass> ChildClasses() const override
    {
        static const TXMLChildClass classes[] = {{u"geo_point", XMLNodeClassOf<TXMLGeo_point>}};
        return classes;
    }
};

// Offsets and rotations start at 0 and scale factors at 1, the values that leave a coordinate
// unchanged when added or multiplied. All four edges start at 0, which describes a section without
// extent.
void InitGeoArea(IXMLGeo_area* Area)
{
    Area->Set_OffsetX(0);
    Area->Set_OffsetY(0);
    Area->Set_CenterOffsetX(0);
    Area->Set_CenterOffsetY(0);
    Area->Set_ScaleX(1);
    Area->Set_ScaleY(1);
    Area->Set_RotateX(0);
    Area->Set_RotateY(0);
    Area->Set_Left(0);
    Area->Set_Right(0);
    Area->Set_Top(0);
    Area->Set_Bottom(0);
    // The temporary ComPtr lives until the end of this statement, so the raw pointer taken from it
    // stays usable throughout the call. Kind 2 sets this point apart from list points, which get
    // 0.
    InitGeoPoint(Area->Get_geo_point().Get(), 2);
}

// A list whose items are of class TItem, each new one given its creation values by Init.
template <class IList, class IItem, class TItem, void (*Init)(IItem*)>
class TXMLItemList : public TXMLNodeCollectionImpl<IList> {
public:
    // ItemTag names the repeated child elements, and XMLNodeClassOf<TItem> tells the collection
    // which class stands for them. TItem has to implement IItem, since items are handed out
    // through CheckedAs<IItem>.
    TXMLItemList(TXMLNode* Parent, const QString& ItemTag)
        : TXMLNodeCollectionImpl<IList>(Parent, ItemTag, XMLNodeClassOf<TItem>)
    {
    }
    // Add and Insert differ only in the index passed to AddItem: -1 here, the caller's number in
    // Insert. Insert(-1) is thus the same call as Add.
    ComPtr<IItem> Add() override { return Created(-1); }
    ComPtr<IItem> Insert(int Index) override { return Created(Index); }
    // No range test is made at this level; TXMLVectorTileList overrides this method to add one.
    // The prefix this-> is needed because Node comes from a base class that depends on a template
    // parameter.
    ComPtr<IItem> Get_Item(int Index) override { return TXMLNode::CheckedAs<IItem>(this->Node(Index)); }

private:
    // Others see the new item only with its creation values.
    ComPtr<IItem> Created(int Index)
    {
        // Taken on the parent node and held until Init is done. The setters that Init calls may
        // lock again on the same thread.
        const auto guard = this->Parent()->Guard();
        ComPtr<IItem> item = TXMLNode::CheckedAs<IItem>(this->AddItem(Index));
        Init(item.Get());
        return item;
    }
};

using TXMLGeo_pointList = TXMLItemList<IXMLGeo_pointList, IXMLGeo_point, TXMLGeo_point, InitListPoint>;
using TXMLGeo_areaList = TXMLItemList<IXMLGeo_areaList, IXMLGeo_area, TXMLGeo_area, InitGeoArea>;

class TXMLGeoReference final : public TXMLNodeImpl<IXMLGeoReference> {
public:
    // Both lists are given this node as their parent and live exactly as long as it does. Their
    // tags must match the ones in ChildClasses below, or list items and child classes would no
    // longer fit together.
    TXMLGeoReference(TXMLDocument* Owner, const XmlElement& Element)
        : TXMLNodeImpl(Owner, Element),
          points_(std::make_unique<TXMLGeo_pointList>(this, QStringLiteral("geo_point"))),
          sections_(std::make_unique<TXMLGeo_areaList>(this, QStringLiteral("TileSection")))
    {
    }
    // The unique_ptr stays the owner and the ComPtr is only a handle for the caller. Reference
    // counting must therefore not delete the list, and a handle must not be used after this node
    // is gone.
    ComPtr<IXMLGeo_pointList> Get_geo_point() override { return ComPtr<IXMLGeo_pointList>(points_.get()); }
    ComPtr<IXMLGeo_areaList> Get_TileSection() override { return ComPtr<IXMLGeo_areaList>(sections_.get()); }
    // Read once and then served from the field, the same scheme as in TXMLGeo_point, including its
    // blindness to attribute changes made past the setter.
    int64_t Get_Typ() override
    {
        const auto guard = Guard();
        if (Unread(typ_))
            typ_ = Int64Attr(this, QStringLiteral("Typ"));
        return typ_;
    }
    void Set_Typ(int64_t Value) override
    {
        // Covers both the field and the attribute, so a reader that takes the guard never sees one
        // updated without the other.
        const auto guard = Guard();
        typ_ = Value;
        SetInt64Attr(this, QStringLiteral("Typ"), Value);
    }

protected:
    std::span<const TXMLChildClass> ChildClasses() const override
    {
        static const TXMLChildClass classes[] = {{u"geo_point", XMLNodeClassOf<TXMLGeo_point>},
                                                 {u"TileSection", XMLNodeClassOf<TXMLGeo_area>}};
        return classes;
    }

private:
    int64_t typ_ = kUnread;
    std::unique_ptr<TXMLGeo_pointList> points_;
    std::unique_ptr<TXMLGeo_areaList> sections_;
};

// Bounds can be read in two ways. The single getters convert the attribute at each call, while
// GetBounds serves copies kept in the fields. The setters update both, so the two ways agree as
// long as bounds are changed only through them.
class TXMLRasterTile final : public TXMLNodeImpl<IXMLRasterTile> {
public:
    using TXMLNodeImpl::TXMLNodeImpl;
    QString Get_RelFilePath() override { return TextAttr(this, QStringLiteral("RelFilePath")); }
    int32_t Get_GlobalXMin() override { return IntAttr(this, QStringLiteral("GlobalXMin")); }
    int32_t Get_GlobalXMax() override { return IntAttr(this, QStringLiteral("GlobalXMax")); }
    int32_t Get_GlobalYMin() override { return IntAttr(this, QStringLiteral("GlobalYMin")); }
    int32_t Get_GlobalYMax() override { return IntAttr(this, QStringLiteral("GlobalYMax")); }
    ComPtr<IXMLGeoReference> Get_Georeference() override
    {
        // Looked up once; the node object lives as long as the document.
        const auto guard = Guard();
        // A raw pointer is kept, so this field holds no reference of its own and relies on the
        // document to keep the node alive. Later calls skip the search among the children.
        if (!georeference_)
            georeference_ = ChildNodeAs<IXMLGeoReference>(QStringLiteral("Georeference")).Get();
        return ComPtr<IXMLGeoReference>(georeference_);
    }
    void Set_RelFilePath(const QString& Value) override { SetTextAttr(this, QStringLiteral("RelFilePath"), Value); }
    void Set_GlobalXMin(int32_t Value) override { StoreBound(xMin_, QStringLiteral("GlobalXMin"), Value); }
    void Set_GlobalXMax(int32_t Value) override { StoreBound(xMax_, QStringLiteral("GlobalXMax"), Value); }
    void Set_GlobalYMin(int32_t Value) override { StoreBound(yMin_, QStringLiteral("GlobalYMin"), Value); }
    void Set_GlobalYMax(int32_t Value) override { StoreBound(yMax_, QStringLiteral("GlobalYMax"), Value); }
    // Returns the four bounds as one consistent set, since the guard is held from the first read
    // to the last. With GlobalXMax stored as 255, the first call reads the attribute and keeps
    // 255; later calls take it from the field.
    void GetBounds(int32_t& XMin, int32_t& XMax, int32_t& YMin, int32_t& YMax) override
    {
        const auto guard = Guard();
        if (Unread(xMin_))
            xMin_ = Get_GlobalXMin();
        if (Unread(xMax_))
            xMax_ = Get_GlobalXMax();
        if (Unread(yMin_))
            yMin_ = Get_GlobalYMin();
        if (Unread(yMax_))
            yMax_ = Get_GlobalYMax();
        // The caller's variables are set only after all four reads have succeeded, so an exception
        // from a conversion leaves them untouched.
        XMin = xMin_;
        XMax = xMax_;
        YMin = yMin_;
        YMax = yMax_;
    }

protected:
    std::span<const TXMLChildClass> ChildClasses() const override
    {
        static const TXMLChildClass classes[] = {{u"Georeference", XMLNodeClassOf<TXMLGeoReference>}};
        return classes;
    }

private:
    // Hides the two Unread functions of the namespace within this class. Without it, an int32_t
    // argument would be ambiguous, as it converts equally well to int64_t and to double.
    static bool Unread(int32_t v) { return v == int32_t(kUnread); }
    // Same order as in TXMLGeo_point: the attribute first, then the field, so a failed write
    // leaves the old bound in place for GetBounds.
    void StoreBound(int32_t& Cache, const QString& Name, int32_t Value)
    {
        const auto guard = Guard();
        SetIntAttr(this, Name, Value);
        Cache = Value;
    }

    int32_t xMin_ = int32_t(kUnread);
    int32_t xMax_ = int32_t(kUnread);
    int32_t yMin_ = int32_t(kUnread);
    int32_t yMax_ = int32_t(kUnread);
    // Null means "not looked up yet"; Get_Georeference fills it on first use.
    IXMLGeoReference* georeference_ = nullptr;
};

// Mixes three kinds of storage: the path is an attribute, the two flags are the text of child
// elements, and the reference and the style are child elements with classes of their own. Unlike
// in TXMLRasterTile, the reference is looked up at each call.
class TXMLVectorTile final : public TXMLNodeImpl<IXMLVectorTile> {
public:
    using TXMLNodeImpl::TXMLNodeImpl;
    QString Get_RelFilePath() override { return TextAttr(this, QStringLiteral("RelFilePath")); }
    ComPtr<IXMLGeoReference> Get_Georeference() override
    {
        return ChildNodeAs<IXMLGeoReference>(QStringLiteral("Georeference"));
    }
    ComPtr<IXMLDrawingStyle> Get_Style() override { return ChildNodeAs<IXMLDrawingStyle>(QStringLiteral("Style")); }
    // Read from a child element, so the attribute helpers would not find it; the setter below
    // writes to the same element as 1 or 0.
    bool Get_obj_selectable() override { return ChildValue(this, QStringLiteral("obj_selectable")).AsBoolean(); }
    bool Get_obj_parentdrawing() override { return ChildValue(this, QStringLiteral("obj_parentdrawing")).AsBoolean(); }
    void Set_RelFilePath(const QString& Value) override { SetTextAttr(this, QStringLiteral("RelFilePath"), Value); }
    void Set_obj_selectable(bool Value) override
    {
        SetChildValue(this, QStringLiteral("obj_selectable"), BoolToXMLVariant(Value));
    }
    void Set_obj_parentdrawing(bool Value) override
    {
        SetChildValue(this, QStringLiteral("obj_parentdrawing"), BoolToXMLVariant(Value));
    }

protected:
    std::span<const TXMLChildClass> ChildClasses() const override
    {
        static const TXMLChildClass classes[] = {{u"Georeference", XMLNodeClassOf<TXMLGeoReference>},
                                                 {u"Style", XMLNodeClassOf<TXMLDrawingStyle>}};
        return classes;
    }
};

// The address, version and MIME type are passed through as text without being checked, so their
// form is up to the caller. The reference is looked up at each call, as for vector tiles.
class TXMLWebTile final : public TXMLNodeImpl<IXMLWebTile> {
public:
    using TXMLNodeImpl::TXMLNodeImpl;
    QString Get_URL() override { return TextAttr(this, QStringLiteral("URL")); }
    QString Get_Version() override { return TextAttr(this, QStringLiteral("Version")); }
    QString Get_MIMEType() override { return TextAttr(this, QStringLiteral("MIMEType")); }
    ComPtr<IXMLGeoReference> Get_Georeference() override
    {
        return ChildNodeAs<IXMLGeoReference>(QStringLiteral("Georeference"));
    }
    void Set_URL(const QString& Value) override { SetTextAttr(this, QStringLiteral("URL"), Value); }
    void Set_Version(const QString& Value) override { SetTextAttr(this, QStringLiteral("Version"), Value); }
    void Set_MIMEType(const QString& Value) override { SetTextAttr(this, QStringLiteral("MIMEType"), Value); }

protected:
    std::span<const TXMLChildClass> ChildClasses() const override
    {
        static const TXMLChildClass classes[] = {{u"Georeference", XMLNodeClassOf<TXMLGeoReference>}};
        return classes;
    }
};

// Runs inside TXMLItemList while the parent's guard is held. Going through the setters also fills
// the bound caches, so GetBounds on a new tile answers four zeros without reading an attribute.
void InitRasterTile(IXMLRasterTile* Tile)
{
    Tile->Set_RelFilePath(QString());
    Tile->Set_GlobalXMin(0);
    Tile->Set_GlobalXMax(0);
    Tile->Set_GlobalYMin(0);
    Tile->Set_GlobalYMax(0);
    // Asking for the reference here makes it part of the creation of a tile. Only its kind is set;
    // no points or sections are added. Raster and web tiles start with kind 0, vector tiles with
    // 5.
    Tile->Get_Georeference()->Set_Typ(0);
}

void InitVectorTile(IXMLVectorTile* Tile)
{
    Tile->Set_RelFilePath(QString());
    Tile->Get_Georeference()->Set_Typ(5);
    // A new vector tile starts out not selectable but with obj_parentdrawing on. Both are written
    // out explicitly, so the two child elements carry a readable flag from the start.
    Tile->Set_obj_selectable(false);
    Tile->Set_obj_parentdrawing(true);
}

void InitWebTile(IXMLWebTile* Tile)
{
    Tile->Set_URL(QStringLiteral("http:\\\\"));
    // Version and MIME type are only starting values, which the setters replace when the tile is
    // filled in.
    Tile->Set_Version(QStringLiteral("1.0.0"));
    Tile->Set_MIMEType(QStringLiteral("image/jpeg"));
    Tile->Get_Georeference()->Set_Typ(0);
}

using TXMLRasterTileList = TXMLItemList<IXMLRasterTileList, IXMLRasterTile, TXMLRasterTile, InitRasterTile>;
using TXMLWebTileList = TXMLItemList<IXMLWebTileList, IXMLWebTile, TXMLWebTile, InitWebTile>;

// The vector-tile list answers none for an index at or past its end.
class TXMLVectorTileList final
    : public TXMLItemList<IXMLVectorTileList, IXMLVectorTile, TXMLVectorTile, InitVectorTile> {
public:
    using TXMLItemList::TXMLItemList;
    // Callers must be ready for a null result: with three tiles, index 2 gives the last one and
    // index 3 gives null. The other lists in use here hand the index on without such a test.
    ComPtr<IXMLVectorTile> Get_Item(int Index) override
    {
        // Held over both the count test and the access, so the list can't shrink between them and
        // make a tested index invalid.
        const auto guard = this->Parent()->Guard();
        if (Index >= Count())
            return nullptr;
        return TXMLItemList::Get_Item(Index);
    }
};

// The general data of a map are attributes, the scale settings are one child element, and the
// three kinds of tiles are lists, each over its own tag. The lists are independent, so an index in
// one says nothing about the others.
class TXMLMap final : public TXMLNodeImpl<IXMLMap> {
public:
    // The tags given to the lists have to be the ones ChildClasses maps to the matching tile
    // classes; a new kind of tile needs an entry in both places.
    TXMLMap(TXMLDocument* Owner, const XmlElement& Element)
        : TXMLNodeImpl(Owner, Element),
          rasterTiles_(std::make_unique<TXMLRasterTileList>(this, QStringLiteral("RasterTile"))),
          vectorTiles_(std::make_unique<TXMLVectorTileList>(this, QStringLiteral("VectorTile"))),
          webTiles_(std::make_unique<TXMLWebTileList>(this, QStringLiteral("WebTile")))
    {
    }
    QString Get_Directory() override { return TextAttr(this, QStringLiteral("Directory")); }
    QString Get_Name() override { return TextAttr(this, QStringLiteral("Name")); }
    QString Get_Description() override { return TextAttr(this, QStringLiteral("Description")); }
    // Gives 0 when the attribute is blank or malformed, so test for 0 before using either date as
    // a limit.
    TDateTime Get_FromDate() override { return DateAttr(this, QStringLiteral("FromDate")); }
    TDateTime Get_ToDate() override { return DateAttr(this, QStringLiteral("ToDate")); }
    int32_t Get_MapPartWidth() override { return IntAttr(this, QStringLiteral("MapPartWidth")); }
    int32_t Get_MapPartHeight() override { return IntAttr(this, QStringLiteral("MapPartHeight")); }
    int32_t Get_MapWidth() override { return IntAttr(this, QStringLiteral("MapWidth")); }
    int32_t Get_MapHeight() override { return IntAttr(this, QStringLiteral("MapHeight")); }
    // As in TXMLGeoReference, the map node keeps ownership of its lists, and the handle is good
    // only while the node exists.
    ComPtr<IXMLRasterTileList> Get_RasterTile() override { return ComPtr<IXMLRasterTileList>(rasterTiles_.get()); }
    ComPtr<IXMLVectorTileList> Get_VectorTile() override { return ComPtr<IXMLVectorTileList>(vectorTiles_.get()); }
    ComPtr<IXMLWebTileList> Get_WebTile() override { return ComPtr<IXMLWebTileList>(webTiles_.get()); }
    ComPtr<IXMLScale> Get_ScaleOptions() override { return ChildNodeAs<IXMLScale>(QStringLiteral("ScaleOptions")); }
    void Set_Directory(const QString& Value) override { SetTextAttr(this, QStringLiteral("Directory"), Value); }
    void Set_Name(const QString& Value) override { SetTextAttr(this, QStringLiteral("Name"), Value); }
    void Set_Description(const QString& Value) override { SetTextAttr(this, QStringLiteral("Description"), Value); }
    void Set_FromDate(TDateTime Value) override { SetDateAttr(this, QStringLiteral("FromDate"), Value); }
    void Set_ToDate(TDateTime Value) override { SetDateAttr(this, QStringLiteral("ToDate"), Value); }
    void Set_MapPartWidth(int32_t Value) override { SetIntAttr(this, QStringLiteral("MapPartWidth"), Value); }
    void Set_MapPartHeight(int32_t Value) override { SetIntAttr(this, QStringLiteral("MapPartHeight"), Value); }
    void Set_MapWidth(int32_t Value) override { SetIntAttr(this, QStringLiteral("MapWidth"), Value); }
    void Set_MapHeight(int32_t Value) override { SetIntAttr(this, QStringLiteral("MapHeight"), Value); }

protected:
    std::span<const TXMLChildClass> ChildClasses() const override
    {
        static const TXMLChildClass classes[] = {{u"ScaleOptions", XMLNodeClassOf<TXMLScale>},
                                                 {u"RasterTile", XMLNodeClassOf<TXMLRasterTile>},
                                                 {u"VectorTile", XMLNodeClassOf<TXMLVectorTile>},
                                                 {u"WebTile", XMLNodeClassOf<TXMLWebTile>}};
        return classes;
    }

private:
    std::unique_ptr<TXMLRasterTileList> rasterTiles_;
    std::unique_ptr<TXMLVectorTileList> vectorTiles_;
    std::unique_ptr<TXMLWebTileList> webTiles_;
};

void InitMap(IXMLMap* Map)
{
    Map->Set_Directory(QString());
    Map->Set_Name(QString());
    Map->Set_Description(QString());
    // Zero is written as empty text by DateToXMLVariant, so a new map carries both date attributes
    // but reads as having no dates.
    Map->Set_FromDate(0);
    Map->Set_ToDate(0);
    Map->Set_MapPartWidth(0);
    Map->Set_MapPartHeight(0);
    Map->Set_MapWidth(0);
    Map->Set_MapHeight(0);
    // Fetched once, because the scale value and both child elements below it are all set through
    // the same node. No tiles are added here; callers add them to the lists afterwards.
    const ComPtr<IXMLScale> Scale = Map->Get_ScaleOptions();
    Scale->Set_Scale(1);
    Scale->Get_zoom_unit()->Set_ScanResolution(0);
    Scale->Get_zoom_unit()->Set_MeterPerPixel(0);
    // Both bounds start at the same level, 5, which is above the lower limit of 1 and so is stored
    // as given.
    Scale->Get_zoom_boundary()->Set_InZoom(5);
    Scale->Get_zoom_boundary()->Set_OutZoom(5);
}

using TXMLMapList = TXMLItemList<IXMLMapList, IXMLMap, TXMLMap, InitMap>;

// Directory is the one value here that lives only in memory: it never reaches the XML and starts
// empty for each loaded document. The Directory of a TXMLMap, by contrast, is an attribute and is
// saved with it.
class TXMLRoot final : public TXMLNodeImpl<IXMLKartivaMap> {
public:
    TXMLRoot(TXMLDocument* Owner, const XmlElement& Element)
        : TXMLNodeImpl(Owner, Element), maps_(std::make_unique<TXMLMapList>(this, QStringLiteral("MultiMap")))
    {
    }
    QString Get_Directory() override
    {
        // The string is copied while the guard is held, so a Set_Directory on another thread can't
        // change it during the copy.
        const auto guard = Guard();
        return directory_;
    }
    QString Get_GUID() override { return TextAttr(this, QStringLiteral("GUID")); }
    QString Get_Name() override { return TextAttr(this, QStringLiteral("Name")); }
    QString Get_Description() override { return TextAttr(this, QStringLiteral("Description")); }
    ComPtr<IXMLOptions> Get_Options() override { return ChildNodeAs<IXMLOptions>(QStringLiteral("Options")); }
    ComPtr<IXMLDrawingStyle> Get_DefaultSyle() override
    {
        // The tag is spelled DefaultSyle both here and in ChildClasses. The two must stay alike,
        // and documents written with this tag would not match any other spelling.
        return ChildNodeAs<IXMLDrawingStyle>(QStringLiteral("DefaultSyle"));
    }
    ComPtr<IXMLCoordinateDefinition> Get_CoordinateSystem() override
    {
        return ChildNodeAs<IXMLCoordinateDefinition>(QStringLiteral("CoordinateSystem"));
    }
    ComPtr<IXMLMapList> Get_MultiMap() override { return ComPtr<IXMLMapList>(maps_.get()); }
    void Set_Directory(const QString& Value) override
    {
        // The delimiter is added before the guard is taken, so the lock covers only the
        // assignment. "maps" is kept as "maps/", which lets callers append a relative path
        // directly; an empty folder stays empty.
        const QString Folder = WithTrailingDelimiter(Value);
        const auto guard = Guard();
        directory_ = Folder;
    }
    void Set_GUID(const QString& Value) override { SetTextAttr(this, QStringLiteral("GUID"), Value); }
    void Set_Name(const QString& Value) override { SetTextAttr(this, QStringLiteral("Name"), Value); }
    void Set_Description(const QString& Value) override { SetTextAttr(this, QStringLiteral("Description"), Value); }

protected:
    std::span<const TXMLChildClass> ChildClasses() const override
    {
        // Options, DefaultSyle and CoordinateSystem are single children fetched by tag, whereas
        // MultiMap is the repeated one behind maps_; its tag must equal the one given to that list
        // in the constructor.
        static const TXMLChildClass classes[] = {{u"Options", XMLNodeClassOf<TXMLOptions>},
                                                 {u"DefaultSyle", XMLNodeClassOf<TXMLDrawingStyle>},
                                                 {u"CoordinateSystem", XMLNodeClassOf<TXMLCoordinateDefinition>},
                                                 {u"MultiMap", XMLNodeClassOf<TXMLMap>}};
        return classes;
    }

private:
    QString directory_;
    std::unique_ptr<TXMLMapList> maps_;
};

} // namespace

// Call this before using any of the typed interfaces on a document. The root class is bound to the
// element KartivaMap in the given namespace, and the other classes are then reached from it
// through the ChildClasses tables.
ComPtr<IXMLKartivaMap> BindKartivaMap(IXMLDocument* Doc, const QString& NamespaceUri)
{
    // The result is used without a null test, so Doc must be a document that XMLDocumentOf can
    // resolve to a TXMLDocument.
    TXMLDocument* document = XMLDocumentOf(Doc);
    // Held until the function returns, so no other thread that takes the lock finds the root bound
    // while the options are still to be set.
    const auto guard = document->Lock();
    TXMLRoot* root = document->BindRoot<TXMLRoot>(QStringLiteral("KartivaMap"), NamespaceUri);
    // doNodeAutoCreate matters to the getters and Init functions above, which use the child nodes
    // they look up without testing for null. Take care before clearing it. doNodeAutoIndent
    // concerns only the layout of the written text.
    document->SetOptions(doNodeAutoCreate | doNodeAutoIndent);
    return ComPtr<IXMLKartivaMap>(root);
}
