#pragma once
// A drawing style: how points, lines, areas and texts are drawn. Every property records
// whether it has been set (one bit of AssignedMask each); only assigned properties are
// copied by Assign_, written by GetConfig and laid over a base style when drawing. A style
// reads and writes itself as the XML text of a `DrawingStyle` element.

#include "kartiva/vectorintf/Strovia_TLB.h"
#include "kartiva/vector/VectorBitmap.h"
#include "platform/rtl/Classes.h"

#include <QString>
#include <cstdint>

namespace platform::xml {
class XmlElement;
}

// The properties in bit order.
enum TVectorStyleProperty : int {
    spPoint_Type,
    spPoint_Size,
    spPoint_LineStyle,
    spPoint_LineSize,
    spPoint_LineColor,
    spPoint_LineColorSel,
    spPoint_FillStyle,
    spPoint_FillColor,
    spPoint_Bitmap,
    spLine_Style,
    spLine_Size,
    spLine_Color,
    spLine_ColorSel,
    spArea_LineStyle,
    spArea_LineSize,
    spArea_LineColor,
    spArea_LineColorSel,
    spArea_FillStyle,
    spArea_FillColor,
    spArea_MinPixels,
    spArea_MaxPixels,
    spArea_Bitmap,
    spText_FontName,
    spText_FontSize,
    spText_FontColor,
    spText_FontStyle,
    spPropertyCount
};

// Every property but the two bitmaps: what SetDefaultValues assigns.
constexpr uint32_t VectorStyleDefaultsMask = 0x03DFFEFF;
// A selection colour of this value means: draw the normal colour inverted.
constexpr int32_t clNoSelectionColor = 0x1FFFFFFF;

class TVectorObjectStyleImpl : public TObject {
public:
    TVectorObjectStyleImpl(); // the cleared state: standard values, nothing assigned
    ~TVectorObjectStyleImpl() override;
    TVectorObjectStyleImpl(const TVectorObjectStyleImpl&) = delete;
    TVectorObjectStyleImpl& operator=(const TVectorObjectStyleImpl&) = delete;

    uint32_t AssignedMask() const { return assigned_; }
    bool IsAssigned(TVectorStyleProperty property) const { return (assigned_ >> property) & 1u; }

    // A number property (not the bitmaps or the font name): its stored value; the put
    // narrows the value to the property's width and assigns it.
    int32_t Value(TVectorStyleProperty property) const { return values_[property]; }
    void SetValue(TVectorStyleProperty property, int32_t value);

    int32_t Get_Point_Type() const { return Value(spPoint_Type); }
    void Set_Point_Type(int32_t v) { SetValue(spPoint_Type, v); }
    int32_t Get_Point_Size() const { return Value(spPoint_Size); }
    void Set_Point_Size(int32_t v) { SetValue(spPoint_Size, v); }
    int32_t Get_Point_LineStyle() const { return Value(spPoint_LineStyle); }
    void Set_Point_LineStyle(int32_t v) { SetValue(spPoint_LineStyle, v); }
    int32_t Get_Point_LineSize() const { return Value(spPoint_LineSize); }
    void Set_Point_LineSize(int32_t v) { SetValue(spPoint_LineSize, v); }
    int32_t Get_Point_LineColor() const { return Value(spPoint_LineColor); }
    void Set_Point_LineColor(int32_t v) { SetValue(spPoint_LineColor, v); }
    int32_t Get_Point_LineColorSel() const { return Value(spPoint_LineColorSel); }
    void Set_Point_LineColorSel(int32_t v) { SetValue(spPoint_LineColorSel, v); }
    int32_t Get_Point_FillStyle() const { return Value(spPoint_FillStyle); }
    void Set_Point_FillStyle(int32_t v) { SetValue(spPoint_FillStyle, v); }
    int32_t Get_Point_FillColor() const { return Value(spPoint_FillColor); }
    void Set_Point_FillColor(int32_t v) { SetValue(spPoint_FillColor, v); }
    int32_t Get_Line_Style() const { return Value(spLine_Style); }
    void Set_Line_Style(int32_t v) { SetValue(spLine_Style, v); }
    int32_t Get_Line_Size() const { return Value(spLine_Size); }
    void Set_Line_Size(int32_t v) { SetValue(spLine_Size, v); }
    int32_t Get_Line_Color() const { return Value(spLine_Color); }
    void Set_Line_Color(int32_t v) { SetValue(spLine_Color, v); }
    int32_t Get_Line_ColorSel() const { return Value(spLine_ColorSel); }
    void Set_Line_ColorSel(int32_t v) { SetValue(spLine_ColorSel, v); }
    int32_t Get_Area_LineStyle() const { return Value(spArea_LineStyle); }
    void Set_Area_LineStyle(int32_t v) { SetValue(spArea_LineStyle, v); }
    int32_t Get_Area_LineSize() const { return Value(spArea_LineSize); }
    void Set_Area_LineSize(int32_t v) { SetValue(spArea_LineSize, v); }
    int32_t Get_Area_LineColor() const { return Value(spArea_LineColor); }
    void Set_Area_LineColor(int32_t v) { SetValue(spArea_LineColor, v); }
    int32_t Get_Area_LineColorSel() const { return Value(spArea_LineColorSel); }
    void Set_Area_LineColorSel(int32_t v) { SetValue(spArea_LineColorSel, v); }
    int32_t Get_Area_FillStyle() const { return Value(spArea_FillStyle); }
    void Set_Area_FillStyle(int32_t v) { SetValue(spArea_FillStyle, v); }
    int32_t Get_Area_FillColor() const { return Value(spArea_FillColor); }
    void Set_Area_FillColor(int32_t v) { SetValue(spArea_FillColor, v); }
    int32_t Get_Area_MinPixels() const { return Value(spArea_MinPixels); }
    void Set_Area_MinPixels(int32_t v) { SetValue(spArea_MinPixels, v); }
    int32_t Get_Area_MaxPixels() const { return Value(spArea_MaxPixels); }
    void Set_Area_MaxPixels(int32_t v) { SetValue(spArea_MaxPixels, v); }
    int32_t Get_Text_FontSize() const { return Value(spText_FontSize); }
    void Set_Text_FontSize(int32_t v) { SetValue(spText_FontSize, v); }
    int32_t Get_Text_FontColor() const { return Value(spText_FontColor); }
    void Set_Text_FontColor(int32_t v) { SetValue(spText_FontColor, v); }
    int32_t Get_Text_FontStyle() const { return Value(spText_FontStyle); }
    void Set_Text_FontStyle(int32_t v) { SetValue(spText_FontStyle, v); }

    QString Get_Text_FontName() const { return fontName_; }
    void Set_Text_FontName(const QString& name);

    // Bitmaps. The get answers the picture's handle, 0 when there is none. The put of a
    // handle takes the picture the handle table holds under it, not owned (EOleSysError
    // E_HANDLE, nothing changed, when the table holds no picture there); 0 drops the
    // bitmap; for the area bitmap -1 makes an owned silver 1 x 1 picture. The file put
    // loads the file into an owned picture; an empty name drops the bitmap. A style keeps
    // its pictures registered in the handle table while it holds them, so a handle it
    // answers stays valid as long as the style holds it; the owned flag is reported and
    // copied as the library defines it, lifetimes follow the handle table's counts.
    intptr_t Get_Point_Bitmap() const { return point_.Handle; }
    void Set_Point_Bitmap(intptr_t handle) { SetBitmapHandle(point_, spPoint_Bitmap, handle); }
    QString Get_Point_BitmapFile() const { return point_.FileName; }
    void Set_Point_BitmapFile(const QString& fileName) { SetBitmapFile(point_, spPoint_Bitmap, fileName); }
    bool Get_Point_OwnsBitmap() const { return point_.Owned; }
    void Set_Point_OwnsBitmap(bool owned) { point_.Owned = owned; }
    intptr_t Get_Area_Bitmap() const { return area_.Handle; }
    void Set_Area_Bitmap(intptr_t handle) { SetBitmapHandle(area_, spArea_Bitmap, handle); }
    QString Get_Area_BitmapFile() const { return area_.FileName; }
    void Set_Area_BitmapFile(const QString& fileName) { SetBitmapFile(area_, spArea_Bitmap, fileName); }
    bool Get_Area_OwnsBitmap() const { return area_.Owned; }
    void Set_Area_OwnsBitmap(bool owned) { area_.Owned = owned; }
    // The pictures themselves, for drawing; null when there is none.
    ComPtr<IVectorBitmap> PointBitmap() const { return point_.Picture; }
    ComPtr<IVectorBitmap> AreaBitmap() const { return area_.Picture; }

    // Drops both bitmaps; vosStandard and vosDXF then set every property to its value of
    // that set and assign all but the bitmaps. Other values change nothing else.
    void SetDefaultValues(int32_t valueSet);
    // The standard values with nothing assigned.
    void Clear();
    // Copies the properties assigned in source, in bit order, through their puts; without
    // additive the style is cleared first. Bitmaps are taken by handle (not owned), their
    // file names copied without loading the file again.
    void Assign_(const TVectorObjectStyleImpl* source, bool additive);

    // The `DrawingStyle` XML of the assigned properties (ISO-8859-1).
    QString GetConfig() const;
    // An empty text sets the standard values; other text must be a style's XML. Text that
    // is no XML raises the XML error with the style unchanged; an attribute that is no
    // number raises the conversion error with the properties before it applied; a stored
    // BitmapHandle is taken only when the handle table holds a picture under it.
    void SetConfig(const QString& config);

private:
    struct TBitmapSlot {
        ComPtr<IVectorBitmap> Picture;
        intptr_t Handle = 0; // this style's registration of Picture in the handle table
        QString FileName;
        bool Owned = false;
    };

    void SetBitmapHandle(TBitmapSlot& slot, TVectorStyleProperty property, intptr_t handle);
    void SetBitmapFile(TBitmapSlot& slot, TVectorStyleProperty property, const QString& fileName);
    static void DropBitmap(TBitmapSlot& slot);
    static void TakeBitmap(TBitmapSlot& slot, const ComPtr<IVectorBitmap>& picture, bool owned);
    void Assigned(TVectorStyleProperty property) { assigned_ |= 1u << property; }
    void Unassigned(TVectorStyleProperty property) { assigned_ &= ~(1u << property); }

    void WriteConfig(platform::xml::XmlElement& root) const;
    void ReadConfig(const platform::xml::XmlElement& root);

    int32_t values_[spPropertyCount] = {};
    QString fontName_;
    TBitmapSlot point_;
    TBitmapSlot area_;
    uint32_t assigned_ = 0;
};
