#pragma once
// An RTF document of fixed pages: each page a section of its own size and margins, with
// texts and pictures in frames positioned on the page (\pvpg\phpg\posx\posy\absw\absh).
// Texts keep font, style, colour and alignment, and the frame's sides become paragraph
// borders. The file replaces an existing one only when Close succeeds.

#include "platform/office/Spreadsheet.h"
#include "platform/office/TextDocument.h"

#include <QStringList>

namespace platform::office {

class RtfWriter {
public:
    explicit RtfWriter(const QString& fileName);
    ~RtfWriter();
    RtfWriter(const RtfWriter&) = delete;
    RtfWriter& operator=(const RtfWriter&) = delete;

    void AddPage(double widthPt, double heightPt, const PageMargins& margins);
    // Text as for PresentationWriter::AddTextBox. The frame has the exact height of the
    // rectangle; spaceBeforePt moves the text down inside it (bottom or centred texts).
    void AddText(const QRectF& rect, const QString& text, const TextStyle& style, std::optional<QRgb> fill,
                 const CellBorders& borders, double spaceBeforePt = 0);
    // PNG or JPEG bytes of the given pixel size, shown over the rectangle.
    void AddPicture(const QRectF& rect, const QByteArray& data, int pixelWidth, int pixelHeight);
    void Close();

private:
    int FontIndex(const QString& name);
    int ColorIndex(QRgb color);
    QByteArray Frame(const QRectF& rect) const;

    QString fileName_;
    QByteArray body_;
    QStringList fonts_;
    std::vector<QRgb> colors_;
    int pages_ = 0;
    double firstWidth_ = 595.5, firstHeight_ = 842.25;
    PageMargins firstMargins_;
};

} // namespace platform::office
