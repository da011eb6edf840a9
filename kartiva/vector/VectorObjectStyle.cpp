/*
 * Keeps the values of a drawing style with a mask of which were set, and turns them into XML and
 * back. One table, indexed by a property's bit, gives the width, the default values and the XML
 * names, so number storage, the defaults and both XML directions work from the same rows. A change
 * goes through SetValue, Set_Text_FontName, SetBitmapHandle or SetBitmapFile, which store the
 * value and then mark its bit; Assign_ and ReadConfig use the same paths. Each bitmap slot pairs a
 * picture with its registration in the handle table and has to be dropped before it takes another.
 */
#include "kartiva/vector/VectorObjectStyle.h"

#include "platform/com/ComObj.h"
#include "platform/com/HandleTable.h"
#include "platform/xml/XmlDom.h"

#include <QColor>

using platform::xml::XmlDocument;
using platform::xml::XmlElement;
using platform::xml::XmlWriteOptions;

namespace {

enum class TWidth { I32, I16, I8, U8, None };
// How SetConfig takes a number: only above 0, or from 0 up.
enum class TRead { Positive, NonNegative, Special };

// One row per property, with TVectorStyleProperty as the index, so a new property needs its row at
// the same place as its enum entry; a row out of order would give its neighbours the wrong width,
// defaults and XML name.
struct TPropertyInfo {
    TWidth Width;
    int32_t Standard;
    int32_t DXF;
    // Has to be one of the four constants below, since WriteConfig picks the element by comparing
    // addresses, not text.
    const char* Element;
    const char* Attribute;
    // Positive reads an absent attribute as 0 and NonNegative as -1, so in both cases absence
    // fails the test and the property stays unassigned.
    TRead Read;
};

constexpr const char* kPoint = "PointStyle";
constexpr const char* kLine = "LineStyle";
constexpr const char* kArea = "AreaStyle";
constexpr const char* kText = "TextStyle";

// In bit order.
constexpr TPropertyInfo kProperties[spPropertyCount] = {
    {TWidth::I32, 0, 0, kPoint, "Type", TRead::Special},
    {TWidth::I16, 10, 1, kPoint, "Size", TRead::Positive},
    {TWidth::I8, 0, 0, kPoint, "LineStyle", TRead::NonNegative},
    {TWidth::U8, 2, 1, kPoint, "LineSize", TRead::Positive},
    {TWidth::I32, 0, 0, kPoint, "LineColor", TRead::NonNegative},
    {TWidth::I32, clNoSelectionColor, clNoSelectionColor, kPoint, "LineColorSel", TRead::NonNegative},
    {TWidth::U8, 0, 0, kPoint, "FillStyle", TRead::NonNegative},
    {TWidth::I32, 0xFF0000, 0, kPoint, "FillColor", TRead::NonNegative},
    {TWidth::None, 0, 0, kPoint, "Bitmap", TRead::Special},
    {TWidth::I8, 0, 0, kLine, "LineStyle", TRead::NonNegative},
    {TWidth::U8, 2, 1, kLine, "LineSize", TRead::Positive},
    {TWidth::I32, 0xFF0000, 0, kLine, "LineColor", TRead::NonNegative},
    {TWidth::I32, clNoSelectionColor, clNoSelectionColor, kLine, "LineColorSel", TRead::NonNegative},
    {TWidth::I8, 0, 0, kArea, "LineStyle", TRead::NonNegative},
    {TWidth::U8, 2, 1, kArea, "LineSize", TRead::Positive},
    {TWidth::I32, 0, 0, kArea, "LineColor", TRead::NonNegative},
    {TWidth::I32, clNoSelectionColor, clNoSelectionColor, kArea, "LineColorSel", TRead::NonNegative},
    {TWidth::U8, 0, 0, kArea, "FillStyle", TRead::NonNegative},
    {TWidth::I32, 0xFFFFFF, 0xFFFFFF, kArea, "FillColor", TRead::NonNegative},
    {TWidth::I32, 0, 0, kArea, "MinPixels", TRead::NonNegative},
    {TWidth::I32, 2147483647, 2147483647, kArea, "MaxPixels", TRead::NonNegative},
    {TWidth::None, 0, 0, kArea, "Bitmap", TRead::Special},
    {TWidth::None, 0, 0, kText, "FontName", TRead::Special},
    {TWidth::I32, 8, 8, kText, "FontSize", TRead::Positive},
    {TWidth::I32, 0x20000000, 0x20000000, kText, "FontColor", TRead::NonNegative},
    {TWidth::I32, 0, 0, kText, "FontStyle", TRead::NonNegative},
};

constexpr const char* kStandardFontName = "Arial";
// Indexed by the point type from vptCircle to vptBitmap, for writing and for reading, so the order
// must follow those constants.
constexpr const char* kPointTypeNames[] = {"Circle", "Square", "Bitmap"};

// Cuts a value to its property's width by a plain cast, so it wraps instead of being limited: 300
// becomes 44 as U8, and 200 becomes -56 as I8.
int32_t Narrow(TWidth width, int32_t value)
{
    switch (width) {
    case TWidth::I16: return int16_t(value);
    case TWidth::I8: return int8_t(value);
    case TWidth::U8: return uint8_t(value);
    default: return value;
    }
}

QString Name(const char* text) { return QString::fromLatin1(text); }

// The attribute as the platform's variant conversion reads it, or the default.
int32_t IntegerAttribute(const XmlElement& element, const char* name, int32_t defaultValue)
{
    const QString attribute = Name(name);
    return element.HasAttribute(attribute) ? Variant(element.Attribute(attribute)).AsInteger() : defaultValue;
}

int64_t HandleAttribute(const XmlElement& element, int64_t defaultValue)
{
    const QString attribute = QStringLiteral("BitmapHandle");
    return element.HasAttribute(attribute) ? Variant(element.Attribute(attribute)).AsInt64() : defaultValue;
}

ComPtr<IVectorBitmap> SilverPixel()
{
    QImage pixel(1, 1, QImage::Format_RGB888);
    pixel.setPixel(0, 0, 0xFFC0C0C0u);
    return CreateVectorBitmap(pixel);
}

} // namespace

TVectorObjectStyleImpl::TVectorObjectStyleImpl() { Clear(); }

TVectorObjectStyleImpl::~TVectorObjectStyleImpl()
{
    DropBitmap(point_);
    DropBitmap(area_);
}

void TVectorObjectStyleImpl::SetValue(TVectorStyleProperty property, int32_t value)
{
    values_[property] = Narrow(kProperties[property].Width, value);
    Assigned(property);
}

void TVectorObjectStyleImpl::Set_Text_FontName(const QString& name)
{
    fontName_ = name;
    Assigned(spText_FontName);
}

// ---------------------------------------------------------------------------------------
// Bitmaps

void TVectorObjectStyleImpl::DropBitmap(TBitmapSlot& slot)
{
    if (slot.Handle)
        HandleTable().Unregister(slot.Handle);
    slot.Handle = 0;
    slot.Picture = nullptr;
}

// Overwrites the slot without looking at its old handle, so callers drop the slot first; otherwise
// the earlier registration would stay in the table.
void TVectorObjectStyleImpl::TakeBitmap(TBitmapSlot& slot, const ComPtr<IVectorBitmap>& picture, bool owned)
{
    slot.Handle = HandleTable().Register(picture.Get());
    slot.Picture = picture;
    slot.Owned = owned;
}

void TVectorObjectStyleImpl::SetBitmapHandle(TBitmapSlot& slot, TVectorStyleProperty property, intptr_t handle)
{
    if (handle == 0) {
        DropBitmap(slot);
        Unassigned(property);
        return;
    }
    ComPtr<IVectorBitmap> picture;
    bool owned = false;
    if (handle == -1 && property == spArea_Bitmap) {
        picture = SilverPixel();
        owned = true;
    } else {
        picture = VectorBitmapFromHandle(handle);
        if (!picture)
            throw EOleSysError(E_HANDLE);
    }
    // The new picture is fetched before the old one is dropped: a handle that names nothing leaves
    // the style as it was, and when the style is given its own handle, the local reference keeps
    // the picture alive while its registration is renewed.
    DropBitmap(slot);
    TakeBitmap(slot, picture, owned);
    // A picture taken by handle has no file, and a name left here would make WriteConfig write the
    // file instead of the handle.
    slot.FileName.clear();
    Assigned(property);
}

void TVectorObjectStyleImpl::SetBitmapFile(TBitmapSlot& slot, TVectorStyleProperty property, const QString& fileName)
{
    DropBitmap(slot);
    if (fileName.isEmpty()) {
        slot.FileName.clear();
        Unassigned(property);
        return;
    }
    // A file that cannot be loaded leaves no bitmap; name and bit keep their values.
    ComPtr<IVectorBitmap> picture = LoadVectorBitmap(fileName);
    TakeBitmap(slot, picture, true);
    slot.FileName = fileName;
    Assigned(property);
}

// ---------------------------------------------------------------------------------------
// Value sets and copies

void TVectorObjectStyleImpl::SetDefaultValues(int32_t valueSet)
{
    DropBitmap(point_);
    DropBitmap(area_);
    if (valueSet != vosStandard && valueSet != vosDXF)
        return;
    // For example, the point size is 10 in the standard set and 1 in the DXF set, and the line
    // colour 0xFF0000 against 0.
    for (int p = 0; p < spPropertyCount; ++p)
        values_[p] = valueSet == vosDXF ? kProperties[p].DXF : kProperties[p].Standard;
    fontName_ = Name(kStandardFontName);
    for (TBitmapSlot* slot : {&point_, &area_}) {
        slot->FileName.clear();
        slot->Owned = false;
    }
    // Bits 8 and 21, the two bitmaps, are clear in the mask, which fits the slots emptied above.
    assigned_ = VectorStyleDefaultsMask;
}

void TVectorObjectStyleImpl::Clear()
{
    SetDefaultValues(vosStandard);
    // Has to follow SetDefaultValues, which marks everything but the bitmaps as assigned.
    assigned_ = 0;
}

// Without additive, source must be another style: Clear would empty it before the loop reads it.
void TVectorObjectStyleImpl::Assign_(const TVectorObjectStyleImpl* source, bool additive)
{
    if (!additive)
        Clear();
    if (!source)
        return;
    for (int i = 0; i < spPropertyCount; ++i) {
        const auto p = TVectorStyleProperty(i);
        if (!source->IsAssigned(p))
            continue;
        if (p == spPoint_Bitmap || p == spArea_Bitmap) {
            const TBitmapSlot& from = p == spPoint_Bitmap ? source->point_ : source->area_;
            TBitmapSlot& to = p == spPoint_Bitmap ? point_ : area_;
            // The copy registers the same picture again for this style, so each style later takes
            // back only its own registration.
            SetBitmapHandle(to, p, from.Handle);
            // SetBitmapHandle clears the name when it takes a picture, so the name is copied after
            // the handle; the reverse order would lose it.
            if (!from.FileName.isEmpty())
                to.FileName = from.FileName;
        } else if (p == spText_FontName) {
            Set_Text_FontName(source->fontName_);
        } else {
            SetValue(p, source->values_[p]);
        }
    }
}

// ---------------------------------------------------------------------------------------
// XML form

QString TVectorObjectStyleImpl::GetConfig() const
{
    XmlDocument doc = XmlDocument::Create(QStringLiteral("DrawingStyle"));
    XmlElement root = doc.Root();
    WriteConfig(root);
    XmlWriteOptions options;
    options.Encoding = "ISO-8859-1";
    options.Indent = false;
    return doc.SaveToText(options);
}

void TVectorObjectStyleImpl::WriteConfig(XmlElement& root) const
{
    // Old content goes first, so that writing twice into one root does not double the elements.
    for (XmlElement child : root.Children())
        child.Remove();
    XmlElement elements[] = {root.AppendChild(Name(kPoint)), root.AppendChild(Name(kLine)),
                             root.AppendChild(Name(kArea)), root.AppendChild(Name(kText))};
    auto elementOf = [&](const char* name) -> XmlElement& {
        return elements[name == kPoint ? 0 : name == kLine ? 1 : name == kArea ? 2 : 3];
    };
    for (int i = 0; i < spPropertyCount; ++i) {
        const auto p = TVectorStyleProperty(i);
        if (!IsAssigned(p))
            continue;
        const TPropertyInfo& info = kProperties[p];
        XmlElement& element = elementOf(info.Element);
        if (p == spPoint_Type) {
            // SetValue accepts any number as the type; one without a name is not written, which
            // also keeps the index inside kPointTypeNames.
            if (values_[p] >= vptCircle && values_[p] <= vptBitmap)
                element.SetAttribute(Name(info.Attribute), Name(kPointTypeNames[values_[p]]));
        } else if (p == spPoint_Bitmap || p == spArea_Bitmap) {
            const TBitmapSlot& slot = p == spPoint_Bitmap ? point_ : area_;
            if (!slot.FileName.isEmpty())
                element.SetAttribute(QStringLiteral("Bitmap"), slot.FileName);
            else
                element.SetAttribute(QStringLiteral("BitmapHandle"), QString::number(quint64(slot.Handle)));
        } else if (p == spText_FontName) {
            element.SetAttribute(Name(info.Attribute), fontName_);
        } else {
            element.SetAttribute(Name(info.Attribute), QString::number(values_[p]));
        }
    }
}

void TVectorObjectStyleImpl::SetConfig(const QString& config)
{
    if (config.isEmpty()) {
        // Unlike the Clear below, this marks every property but the bitmaps as assigned, so a
        // later Assign_ from this style overrides all of them.
        SetDefaultValues(vosStandard);
        return;
    }
    // Parsed before Clear, so malformed text raises while the old values are still there.
    const XmlDocument doc = XmlDocument::ParseText(config);
    Clear();
    ReadConfig(doc.Root());
}

void TVectorObjectStyleImpl::ReadConfig(const XmlElement& root)
{
    for (int i = 0; i < spPropertyCount; ++i) {
        const auto p = TVectorStyleProperty(i);
        const TPropertyInfo& info = kProperties[p];
        const XmlElement element = root.FirstChild(Name(info.Element));
        if (element.IsNull())
            continue;
        switch (info.Read) {
        case TRead::Positive:
            if (const int32_t v = IntegerAttribute(element, info.Attribute, 0); v > 0)
                SetValue(p, v);
            break;
        case TRead::NonNegative:
            if (const int32_t v = IntegerAttribute(element, info.Attribute, -1); v >= 0)
                SetValue(p, v);
            break;
        case TRead::Special:
            if (p == spPoint_Type) {
                const QString type = element.Attribute(Name(info.Attribute));
                for (int t = vptCircle; t <= vptBitmap; ++t)
                    if (type == Name(kPointTypeNames[t]))
                        SetValue(p, t);
            } else if (p == spText_FontName) {
                if (const QString name = element.Attribute(Name(info.Attribute)); !name.isEmpty())
                    Set_Text_FontName(name);
            } else {
                TBitmapSlot& slot = p == spPoint_Bitmap ? point_ : area_;
                if (const QString file = element.Attribute(QStringLiteral("Bitmap")); !file.isEmpty())
                    SetBitmapFile(slot, p, file);
                // A stored handle names an object of the process that wrote the text: it
                // is taken only when this process's handle table holds a picture under it.
                if (const int64_t handle = HandleAttribute(element, -1); handle != -1) {
                    // Runs after the file, so when both attributes are present a handle that is
                    // found replaces the loaded picture and clears its name, and BitmapHandle 0
                    // drops it. -1 counts as absent, so the text cannot ask for the silver pixel.
                    if (handle == 0 || VectorBitmapFromHandle(intptr_t(handle)))
                        SetBitmapHandle(slot, p, intptr_t(handle));
                }
            }
            break;
        }
    }
}
