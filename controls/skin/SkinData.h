#pragma once
// Skin data: what every skinned form and control reads its look from. A skin here is a
// proxy style over Fusion, a style sheet and a palette, plus named skin elements
// ("toolpanel", "button", "checkbox", ...) with their face and font colours. Controls
// carry the name of their element in the dynamic property "SkinDataName", so style sheets
// can select on it and code and tests can ask for it.
//
// Skin data travels as a compressed stored skin: a little-endian stream of format version
// (<= 3), data length and the zlib-compressed skin description (JSON, our own format).

#include "common/base/XClasses.h"
#include "platform/rtl/SysUtils.h"

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QProxyStyle>
#include <QString>

#include <map>
#include <memory>
#include <vector>

class QWidget;

class ESkinError : public Exception {
public:
    using Exception::Exception;
};

// Caps on what a skin may hold; larger data is refused, not read.
inline constexpr qint64 MaxCompressedSkinSize = 4 * 1024 * 1024;
inline constexpr qint64 MaxSkinDataSize = 8 * 1024 * 1024;

inline constexpr char SkinDataNameProperty[] = "SkinDataName";

struct TspSkinElement {
    QString Name;
    QString Kind; // "button", "checkbox", "panel", "label", "edit", ...
    QColor FaceColor;
    QColor ActiveFaceColor; // hot
    QColor DownFaceColor;   // pressed
    QColor DisabledFaceColor;
    QColor FontColor;
    QColor ActiveFontColor;
    QColor DownFontColor;
    QColor DisabledFontColor;
    QString FontName;
    int FontHeight = 0; // pixels, 0: the control's own
    bool FontBold = false;
    bool Morphing = false;
};

// The pack's stored skin: the compressed skin data, nothing else.
class TspCompressedStoredSkin : public TObject {
public:
    QByteArray CompressedData;
    bool IsEmpty() const { return CompressedData.isEmpty(); }
    // Writes version 3, the length and the data.
    void SaveToStream(TStream* Stream) const;
};

// Adds the reader of the stored-skin stream: always from position 0; a version above 3
// leaves the stored skin empty. A length that runs past the stream or beyond the cap
// raises ESkinError.
class TXspCompressedStoredSkin : public TspCompressedStoredSkin {
public:
    void LoadFromStream(TStream* Stream);
};

// Fusion with the skin's button and panel faces.
class TspSkinStyle : public QProxyStyle {
    Q_OBJECT
public:
    explicit TspSkinStyle(const class TspSkinData* Data);
    void drawPrimitive(PrimitiveElement Element, const QStyleOption* Option, QPainter* Painter,
                       const QWidget* Widget) const override;

private:
    const TspSkinData* data_;
};

class TspSkinData : public QObject {
    Q_OBJECT
public:
    explicit TspSkinData(QObject* Parent = nullptr);
    ~TspSkinData() override;

    // Replaces the whole skin by the stored one; an empty stored skin leaves no skin
    // (Fusion with the default palette, no elements). Data that cannot be decoded raises
    // ESkinError and leaves the skin as it was.
    void LoadCompressedStoredSkin(const TspCompressedStoredSkin& Skin);
    // The uncompressed skin file: the JSON skin description itself.
    void LoadFromFile(const QString& FileName);
    void StoreToCompressedStoredSkin(TspCompressedStoredSkin& Skin) const;
    // The skin description as JSON bytes (empty without skin).
    QByteArray SkinDescription() const { return description_; }

    bool Empty() const { return description_.isEmpty(); }
    QString SkinName() const { return name_; }
    QPalette Palette() const { return palette_; }
    QString StyleSheet() const { return styleSheet_; }
    QStyle* Style() const { return style_.get(); }
    // The element of that name; null when the skin has none.
    const TspSkinElement* GetElement(const QString& Name) const;

    // The check box element's checked or unchecked image at the given size, drawn by the
    // skin's style; null without a "checkbox" element.
    QImage CheckBoxImage(bool Checked, int Size) const;

    // Gives the widget and everything below it the skin: style, palette, style sheet. The
    // widget is updated again whenever the skin changes, until it is destroyed.
    void Bind(QWidget* Widget);
    // Forgets a bound widget; its look stays as it is.
    void Unbind(QWidget* Widget);
    // Applies the current skin to one widget tree now.
    void ApplyTo(QWidget* Widget) const;

    // A compressed stored skin built from a skin description (JSON). Raises ESkinError
    // for a description that is no JSON object.
    static void MakeCompressedStoredSkin(const QByteArray& Description, TspCompressedStoredSkin& Skin);

Q_SIGNALS:
    void SkinChanged();

private:
    void Decode(const QByteArray& Description);

    QByteArray description_;
    QString name_;
    QPalette palette_;
    QString styleSheet_;
    std::map<QString, TspSkinElement> elements_;
    std::unique_ptr<TspSkinStyle> style_;
    std::vector<QPointer<QWidget>> bound_;
};

// The widget's skin element name ("SkinDataName"), empty when it has none.
QString SkinDataNameOf(const QWidget* Widget);
void SetSkinDataName(QWidget* Widget, const QString& Name);
