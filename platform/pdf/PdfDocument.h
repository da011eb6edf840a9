#pragma once
// A PDF document built in memory over libharu: pages of any size in points, the document
// information entries, and JPEG pictures placed on a page with their bytes passed through
// unchanged. Failures raise EPdfError with libharu's error code.

#include "platform/pdf/PdfError.h"

#include <QByteArray>
#include <QString>

namespace platform::pdf {

class PdfDocument {
public:
    PdfDocument();
    ~PdfDocument();
    PdfDocument(const PdfDocument&) = delete;
    PdfDocument& operator=(const PdfDocument&) = delete;

    void SetAuthor(const QString& Text);
    void SetCreator(const QString& Text);
    void SetProducer(const QString& Text);
    void SetTitle(const QString& Text);

    // A new page at the end, which becomes the current one.
    void AppendPage(double Width, double Height);
    int PageCount() const { return pages_; }
    double PageWidth() const;
    double PageHeight() const;
    // A JPEG file's bytes drawn on the current page; X and Y from its top-left corner, all
    // in points. A picture libharu cannot read raises.
    void InsertJpeg(const QByteArray& Jpeg, double X, double Y, double Width, double Height);

    // The whole document.
    QByteArray Save();

private:
    void Check(unsigned long Status, const char* What);

    void* doc_ = nullptr;
    void* page_ = nullptr;
    int pages_ = 0;
};

} // namespace platform::pdf
