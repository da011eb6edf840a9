#pragma once
// A PDF document written page by page over libharu: document information, pages in
// points with y upwards, TrueType fonts (always embedded, Unicode text through UTF-8),
// wrapped text with its measure, paths and JPEG or PNG images.
//
// Every error of the library raises EPdfError. The file is written by CloseFile into a
// temporary file beside the target and renamed over it only when all of it was written,
// so a failed save leaves no file behind.

#include "platform/pdf/PdfError.h"

#include <QByteArray>
#include <QRgb>
#include <QString>
#include <QStringList>

#include <memory>

namespace platform::pdf {

// Document information entries by number.
enum class DocInfo { Author = 0, Creator = 1, Keywords = 2, Producer = 3, Subject = 4, Title = 5 };

// What ClosePath and the shape operations do with the path.
enum PathMode : int { pmFill = 3, pmStroke = 4, pmFillStroke = 5, pmNoPaint = 11 };

// Font style bits.
enum FontStyleBits : int { fsItalic = 1, fsBold = 2, fsUnderline = 4, fsStrikeOut = 8 };

// Text alignment of WriteFTextEx and GetFTextHeightEx.
enum TextAlign : int { taLeft = 0, taCenter = 1, taRight = 2, taJustify = 3 };

class TPDF {
public:
    TPDF();
    ~TPDF();
    TPDF(const TPDF&) = delete;
    TPDF& operator=(const TPDF&) = delete;

    // Starts a new document that CloseFile writes to FileName.
    void CreateNewPDF(const QString& fileName);
    // Sets an entry; an empty text sets none.
    void SetDocInfo(DocInfo entry, const QString& text);

    // A new page of the last page's size (A4 for the first); returns whether a page is open.
    bool Append();
    // Ends the open page; returns whether it was ended (false when none was open).
    bool EndPage();
    void SetPageWidth(double points);
    void SetPageHeight(double points);
    double PageWidth() const;
    double PageHeight() const;
    int PageCount() const { return pageCount_; }

    // Graphics state: line cap (0 butt, 1 round, 2 square), stroke and fill colours
    // (qRgb; alpha ignored), line width in points.
    void SetLineCapStyle(int style);
    void SetColors(QRgb color);
    void SetFillColor(QRgb color);
    void SetLineWidth(double width);

    // Path building; ClosePath paints the path by Mode and ends it (no path: nothing).
    void MoveTo(double x, double y);
    void LineTo(double x, double y);
    void ClosePath(int mode);
    // Shapes painted at once by Mode; (x, y) is the bottom-left corner.
    void Rectangle(double x, double y, double width, double height, int mode);
    void RoundRectEx(double x, double y, double width, double height, double rx, double ry, int mode);
    void Ellipse(double x, double y, double width, double height, int mode);
    void Triangle(double x1, double y1, double x2, double y2, double x3, double y3, int mode);

    // The TrueType font fontconfig matches for the name and style (FontStyleBits), at Size
    // points. EmbedFonts is kept for callers: fonts are embedded always.
    void SetFont(const QString& name, int style, double size, bool embed = true);
    // The file and face index of the current font (for measuring elsewhere alike).
    QString FontFile() const;
    // Advance of a single line of text in points in the current font.
    double TextWidth(const QString& text) const;
    // Line height in points of the current font.
    double LineHeight() const;
    // The lines a text breaks into at Width: line breaks end paragraphs, line separators
    // (U+2028) break lines inside one (justified in block alignment), words wrap.
    QStringList WrapText(double width, const QString& text) const;
    // Height of the text wrapped at Width (Align does not change it).
    double GetFTextHeightEx(double width, int align, const QString& text) const;
    // Writes the text wrapped at Width with its top at Y, lines aligned by Align; lines
    // below Y - Height are dropped. Underline and strike-out of the font are drawn.
    void WriteFTextEx(double x, double y, double width, double height, int align, const QString& text);

    // A JPEG (taken as it is) or PNG image placed with its bottom-left corner at (x, y).
    void InsertImageFromBuffer(double x, double y, double width, double height, const QByteArray& data);

    // Writes and closes the file; EPdfError with the system's text when it cannot be
    // written, and no file is left then.
    void CloseFile();
    // Ends the document and answers its bytes instead of writing the file.
    QByteArray CloseToBuffer();

private:
    void FreeDocument();
    struct Impl;
    std::unique_ptr<Impl> d_;
    int pageCount_ = 0;
};

// The font file fontconfig matches for a family and style; empty when none.
QString MatchFontFile(const QString& family, bool bold, bool italic, int* faceIndex = nullptr);

} // namespace platform::pdf
