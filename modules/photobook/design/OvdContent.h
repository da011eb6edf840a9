#pragma once
// The content model of page designs: pages of positioned texts and graphics, parsed from
// an "orvelina-design" document by the layout processor (OvdProcessor.h), and the value
// syntax of that document (lengths with units, colours, fonts, filters, text functions and
// show references). Geometry is in device pixels of the processor at parse time; colours
// are ARGB (alpha in the top byte).
//
// Content objects are read only once parsed: the renderer reads them from several threads
// at once (OvdProcessor.h, RenderPages).

#include "common/graphics/KorGraphics.h"

#include <QString>
#include <QVariantList>

#include <cstdint>
#include <memory>
#include <vector>

class TCustomOVDProcessor;

enum TTextType : uint8_t { ttStatic, ttDynamic };
enum TTextFuncType : uint8_t { tftUnknown, tftImage, tftMap, tftPageNumber };

// Content kinds.
enum : uint8_t { okText = 1, okGraphic = 2, okLayer = 3, okPage = 4, okOnClick = 5, okShow = 6 };
// Unit codes of lengths; the axis of a length: 1 horizontal, 0 vertical.
enum TOVDUnit : int { uNone = 0, uMillimetre, uCentimetre, uInch, uPoint, uPica, uPixel, uEm, uPercent };
enum TOVDAxis : int { axVertical = 0, axHorizontal = 1 };

struct TOVDFont {
    QString Family = QStringLiteral("Arial");
    int Size = 0;                  // pixels
    TGPColor Color = 0xFF000000;
    int FontStyle = 0;             // 0 regular, 1 bold, 2 italic, 3 bold italic, 4 underline, 8 strikeout
};

struct TOVDBorderSide {
    TGPColor Color = 0;
    int Style = 0; // no attribute sets it; the web album's renderer reads it
    int Width = 0;
};

struct TOVDBorder {
    TOVDBorderSide Left, Top, Right, Bottom;
};

struct TOVDSides {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
};

class TOVDContent {
public:
    explicit TOVDContent(TOVDContent* AOwner) : Owner(AOwner) {}
    virtual ~TOVDContent() = default;
    TOVDContent(const TOVDContent&) = delete;
    TOVDContent& operator=(const TOVDContent&) = delete;

    TOVDContent* Owner = nullptr; // the page, graphic or on-click object; none for pages
    int Height = 0, Top = 0, Left = 0, Width = 0;
    uint8_t Kind = 0;
};

class TOVDShow : public TOVDContent {
public:
    explicit TOVDShow(TOVDContent* AOwner) : TOVDContent(AOwner) { Kind = okShow; }
    // 0 explicit page id, 1 first, 2 prior, 3 next, 4 last, 5 parent
    uint8_t ReferenceKind = 0;
    QString Target; // a page id (for 1..4 the id of the page holding the show, for 5 its parent)
    int Index = -1;
};

class TOVDOnClick : public TOVDContent {
public:
    explicit TOVDOnClick(TOVDContent* AOwner) : TOVDContent(AOwner) { Kind = okOnClick; }
    std::vector<std::unique_ptr<TOVDShow>> Actions;
};

class TOVDText : public TOVDContent {
public:
    explicit TOVDText(TOVDContent* AOwner) : TOVDContent(AOwner) { Kind = okText; }
    QString Value;
    TGPColor BackgroundColor = 0;
    TOVDBorder Border;
    TOVDFont Font;
    uint8_t HorizontalAlign = 0; // 0 left, 1 center, 2 right
    TOVDSides Margin;
    TOVDSides Padding;
    TTextType TextType = ttStatic;
    uint8_t VerticalAlign = 0;   // 0 top, 1 middle, 2 bottom
    std::unique_ptr<TOVDOnClick> OnClick;
    QString Name;
    TTextFuncType FuncType = tftUnknown;
    QVariantList FuncParams;
    QString StyleClass;
    QString Style;
};

class TOVDLayer : public TOVDContent {
public:
    explicit TOVDLayer(TOVDContent* AOwner) : TOVDContent(AOwner) { Kind = okLayer; }
    QString Source;
    TOVDBorder Border;
    uint8_t LayerType = 0; // 0 image, 1 map
    // Applied in order; a mask filter's picture is named by MaskSources at the same index.
    std::vector<std::unique_ptr<TKorGraphicFilter>> Filters;
    std::vector<QString> MaskSources;
};

class TOVDGraphic : public TOVDContent {
public:
    explicit TOVDGraphic(TOVDContent* AOwner) : TOVDContent(AOwner) { Kind = okGraphic; }
    TGPColor BackgroundColor = 0;
    TOVDBorder Border;
    uint8_t HorizontalAlign = 0;
    TOVDSides Margin;
    TOVDSides Padding;
    std::vector<std::unique_ptr<TOVDLayer>> Layers;
    uint8_t VerticalAlign = 0;
    std::unique_ptr<TOVDOnClick> OnClick;
    QString Name;
    QString StyleClass;
    QString Style;
};

class TOVDPage : public TOVDContent {
public:
    explicit TOVDPage(TCustomOVDProcessor* AProcessor) : TOVDContent(nullptr), Processor(AProcessor) { Kind = okPage; }
    QString ParentId;
    QString Id;
    int Level = -1;
    uint8_t Orientation = 0; // 0 default, 1 portrait, 2 landscape
    std::vector<std::unique_ptr<TOVDContent>> Contents; // texts and graphics in document order
    TCustomOVDProcessor* Processor = nullptr;
    QString Title;
};

// ---------------------------------------------------------------------------------------
// Value syntax

// A length as unit and number: "12", "12px", "2.5mm", "50%"; "", "*" and "auto" give
// uNone; an unknown unit or a bad number gives uNone and 0.
struct TOVDLength {
    int Unit = uNone;
    double Value = 0;
};
TOVDLength ParseLength(const QString& Text);

// "#RRGGBB", "rgb(r,g,b)", "argb(a,r,g,b)" or one of the sixteen colour names (case
// ignored); Default for an empty or unknown text. A malformed number inside a form raises
// EConvertError, which ends the parse of a document.
TGPColor ParseColor(const QString& Text, TGPColor Default);

// "regular", "bold", "italic", "bold-italic", "underline", "strikeout" (exact); 0 else.
int ParseFontStyle(const QString& Text);

// A dynamic text's value: image(item, field), map(item, field), page(n).
void ParseTextFunction(const QString& Value, TTextFuncType& Type, QVariantList& Params);

// One filter entry of a layer's "filter" list.
struct TOVDFilterEntry {
    QString Name;          // lower case
    QStringList Arguments; // trimmed
};
std::vector<TOVDFilterEntry> ParseFilterList(const QString& Text);

// ---------------------------------------------------------------------------------------
// Styles for design scripts: free texts that scripts set and read; the print renderer does
// not read them.

class TOvdStyle {
public:
    // The published text properties, in order.
    static const QStringList& TextProperties();
    QString Get(const QString& Property) const; // case ignored; empty for an unknown name
    bool Set(const QString& Property, const QString& Value); // false for an unknown name

    int Opacity = -1;

private:
    std::vector<QString> values_ = std::vector<QString>(size_t(TextProperties().size()));
};

class TOvdStyles {
public:
    int ItemCount() const { return int(items_.size()); }
    // A new empty style stored under Name (shared so that script references stay safe).
    std::shared_ptr<TOvdStyle> Add(const QString& Name);
    QString ItemName(int Idx) const;                 // empty outside the list
    std::shared_ptr<TOvdStyle> Item(int Idx) const;  // null outside the list
    std::shared_ptr<TOvdStyle> Find(const QString& Name) const;
    void Delete(int Idx);                            // ignored outside the list
    void Clear();                                    // also UseStyle false and Name empty

    bool UseStyle = false;
    QString Name;

private:
    std::vector<std::pair<QString, std::shared_ptr<TOvdStyle>>> items_;
};
