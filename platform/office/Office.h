#pragma once
// What the office writers share: text and line styles in points and RGB colours, and the
// package of zipped XML parts they all write.

#include "platform/rtl/SysUtils.h"
#include "platform/xml/XmlDom.h"

#include <QByteArray>
#include <QColor>
#include <QRectF>
#include <QString>

#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>

namespace platform::zip {
class ZipWriter;
}

namespace platform::office {

class EOfficeError : public Exception {
public:
    using Exception::Exception;
};

enum class TextAlign { Left, Center, Right, Justify };
enum class TextAnchor { Top, Center, Bottom };

struct TextStyle {
    QString FontName = QStringLiteral("Arial");
    double FontSize = 10; // points
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool StrikeOut = false;
    QRgb Color = 0xFF000000;
    TextAlign Align = TextAlign::Left;
    TextAnchor Anchor = TextAnchor::Top;
};

struct Stroke {
    QRgb Color = 0xFF000000;
    double Width = 0.75; // points
};

enum class PictureType { Png, Jpeg };

// "RRGGBB".
QString HexColor(QRgb color);
// The picture type by its bytes; EOfficeError for anything but PNG and JPEG.
PictureType PictureTypeOf(const QByteArray& data);

// Appends an element with attributes (and text) to parent.
xml::XmlElement Add(xml::XmlElement parent, const QString& name,
                    std::initializer_list<std::pair<const char*, QString>> attributes = {},
                    const QString& text = QString());

// Zipped parts: a new file that replaces an existing one only when Close succeeds; without
// Close nothing is written.
class Package {
public:
    explicit Package(const QString& fileName);
    ~Package();
    Package(const Package&) = delete;
    Package& operator=(const Package&) = delete;

    void AddStored(const QString& name, const QByteArray& data);
    void AddData(const QString& name, const QByteArray& data);
    void AddXml(const QString& name, const xml::XmlDocument& document);
    void Close();

private:
    std::unique_ptr<zip::ZipWriter> zip_;
};

} // namespace platform::office
