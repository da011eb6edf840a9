#pragma once
// A PresentationML package: one slide master with a blank layout and a theme, slides of one
// size, and on them text boxes, preset shapes, straight connectors and pictures. Places
// and sizes are in points from the slide's top-left corner.

#include "platform/office/Office.h"

#include <QPointF>
#include <QStringList>

#include <vector>

namespace platform::office {

enum class PresetShape { Rect, RoundRect, Ellipse, Triangle, Diamond };

class PresentationWriter {
public:
    explicit PresentationWriter(const QString& fileName);
    ~PresentationWriter();
    PresentationWriter(const PresentationWriter&) = delete;
    PresentationWriter& operator=(const PresentationWriter&) = delete;

    // A presentation has one slide size: the size given with the first slide.
    void AddSlide(double widthPt, double heightPt);
    // Text of paragraphs split at "\n", with lines broken inside a paragraph at U+2028.
    void AddTextBox(const QRectF& rect, const QString& text, const TextStyle& style, std::optional<QRgb> fill);
    // cornerPt: the corner radius of a rounded rectangle.
    void AddShape(PresetShape shape, const QRectF& rect, std::optional<QRgb> fill, std::optional<Stroke> line,
                  double cornerPt = 0);
    void AddLine(const QPointF& from, const QPointF& to, const Stroke& line);
    // PNG or JPEG bytes, stretched over the rectangle.
    void AddPicture(const QRectF& rect, const QByteArray& data);
    void Close();

    int SlideCount() const { return int(slides_); }

private:
    xml::XmlElement NewShapeTree(const QString& kind, const QString& name, xml::XmlElement& spPr);
    void FlushSlide();

    Package package_;
    double width_ = 0, height_ = 0;
    size_t slides_ = 0;
    int nextId_ = 2;
    int media_ = 0;
    std::unique_ptr<xml::XmlDocument> slide_;
    xml::XmlElement tree_;
    std::vector<std::pair<QString, QString>> slideMedia_; // relationship id, target
    bool png_ = false, jpeg_ = false;
};

} // namespace platform::office
