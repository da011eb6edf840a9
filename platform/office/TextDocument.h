#pragma once
// An OpenDocument text document of fixed pages: each page has its own size and margins,
// and everything on it is anchored to the page at its place — text frames, rectangles,
// ellipses, polygons, lines and pictures. Places and sizes are in points from the page's
// top-left corner.

#include "platform/office/Presentation.h"
#include "platform/office/Spreadsheet.h"

namespace platform::office {

struct PageMargins {
    double Left = 0, Top = 0, Right = 0, Bottom = 0; // points
};

class TextDocumentWriter {
public:
    TextDocumentWriter(const QString& fileName, const QString& creator);
    ~TextDocumentWriter();
    TextDocumentWriter(const TextDocumentWriter&) = delete;
    TextDocumentWriter& operator=(const TextDocumentWriter&) = delete;

    void AddPage(double widthPt, double heightPt, const PageMargins& margins);
    // Text as for PresentationWriter::AddTextBox; the borders are the frame's sides.
    void AddText(const QRectF& rect, const QString& text, const TextStyle& style, std::optional<QRgb> fill,
                 const CellBorders& borders);
    void AddShape(PresetShape shape, const QRectF& rect, std::optional<QRgb> fill, std::optional<Stroke> line,
                  double cornerPt = 0);
    void AddLine(const QPointF& from, const QPointF& to, const Stroke& line);
    void AddPicture(const QRectF& rect, const QByteArray& data, const CellBorders& borders = CellBorders());
    void Close();

private:
    xml::XmlElement Anchored(const QString& element, const QString& name);
    xml::XmlElement GraphicStyle(std::optional<QRgb> fill, std::optional<Stroke> line, const CellBorders& borders,
                                 TextAnchor anchor, QString& styleName);

    Package package_;
    QString creator_;
    xml::XmlDocument content_;
    xml::XmlDocument styles_;
    xml::XmlElement autos_, text_, frames_, masterStyles_, pageLayouts_;
    std::vector<std::pair<QString, QString>> pageMasters_; // "w x h margins" -> master page name
    QStringList pagesMaster_;                              // master page of each page
    QStringList pictures_;
    int page_ = 0;
    int next_ = 0;
};

} // namespace platform::office
