/*
 * Builds a PDF in memory through one libharu handle, which the object owns from constructor to
 * destructor. AppendPage makes a page current, InsertJpeg draws on that page, and Save serialises
 * the whole document into a byte array. libharu signals trouble by a status code or a null handle;
 * once the document exists, both are turned into an EPdfError by Check.
 */
#include "platform/pdf/PdfDocument.h"

#include <hpdf.h>

namespace platform::pdf {

namespace {

// libharu reports through this handler; the status comes back from each call as well, so
// the handler only keeps libharu from printing.
void IgnoreError(HPDF_STATUS, HPDF_STATUS, void*) {}

HPDF_Doc Doc(void* P)
{
    return static_cast<HPDF_Doc>(P);
}

} // namespace

PdfDocument::PdfDocument()
{
    doc_ = HPDF_New(IgnoreError, nullptr);
    if (!doc_)
        throw EPdfError(QStringLiteral("Cannot create a PDF document"));
    HPDF_SetCompressionMode(Doc(doc_), HPDF_COMP_ALL);
}

PdfDocument::~PdfDocument()
{
    if (doc_)
        HPDF_Free(Doc(doc_));
}

// libharu keeps an error set until it is reset, so the reset here is what lets the caller go on
// using the document after catching the exception.
void PdfDocument::Check(unsigned long Status, const char* What)
{
    if (Status == HPDF_OK)
        return;
    // The detail has to be read before the reset, which clears it together with the error code.
    const unsigned long detail = HPDF_GetErrorDetail(Doc(doc_));
    HPDF_ResetError(Doc(doc_));
    // The status is shown as at least four hex digits, the detail in decimal: status 0x1015 with
    // detail 0 reads "PDF error 1015 (0)".
    throw EPdfError(QStringLiteral("PDF error %1 (%2) in %3")
                        .arg(Status, 4, 16, QLatin1Char('0'))
                        .arg(detail)
                        .arg(QLatin1String(What)));
}

void PdfDocument::SetAuthor(const QString& Text)
{
    Check(HPDF_SetInfoAttr(Doc(doc_), HPDF_INFO_AUTHOR, Text.toLatin1().constData()), "SetInfoAttr");
}

void PdfDocument::SetCreator(const QString& Text)
{
    Check(HPDF_SetInfoAttr(Doc(doc_), HPDF_INFO_CREATOR, Text.toLatin1().constData()), "SetInfoAttr");
}

void PdfDocument::SetProducer(const QString& Text)
{
    Check(HPDF_SetInfoAttr(Doc(doc_), HPDF_INFO_PRODUCER, Text.toLatin1().constData()), "SetInfoAttr");
}

void PdfDocument::SetTitle(const QString& Text)
{
    Check(HPDF_SetInfoAttr(Doc(doc_), HPDF_INFO_TITLE, Text.toLatin1().constData()), "SetInfoAttr");
}

void PdfDocument::AppendPage(double Width, double Height)
{
    HPDF_Page page = HPDF_AddPage(Doc(doc_));
    if (!page)
        Check(HPDF_GetError(Doc(doc_)), "AddPage");
    Check(HPDF_Page_SetWidth(page, HPDF_REAL(Width)), "SetPageWidth");
    Check(HPDF_Page_SetHeight(page, HPDF_REAL(Height)), "SetPageHeight");
    // The current page and the count move on only after both sizes were accepted, so a throw above
    // leaves the earlier page current.
    page_ = page;
    ++pages_;
}

double PdfDocument::PageWidth() const
{
    return page_ ? HPDF_Page_GetWidth(static_cast<HPDF_Page>(page_)) : 0;
}

double PdfDocument::PageHeight() const
{
    return page_ ? HPDF_Page_GetHeight(static_cast<HPDF_Page>(page_)) : 0;
}

void PdfDocument::InsertJpeg(const QByteArray& Jpeg, double X, double Y, double Width, double Height)
{
    if (!page_)
        throw EPdfError(QStringLiteral("PDF error: no page"));
    HPDF_Image image = HPDF_LoadJpegImageFromMem(Doc(doc_), reinterpret_cast<const HPDF_BYTE*>(Jpeg.constData()),
                                                 HPDF_UINT(Jpeg.size()));
    // Check returns quietly on HPDF_OK, so a null image without a recorded error is given a code
    // of its own; otherwise the null image would reach the drawing call.
    if (!image)
        Check(HPDF_GetError(Doc(doc_)) ? HPDF_GetError(Doc(doc_)) : HPDF_INVALID_JPEG_DATA, "LoadJpegImageFromMem");
    // On a page 800 high, a picture 200 high placed 50 from the top gets y = 800 - 50 - 200 = 550,
    // its lower edge.
    auto* page = static_cast<HPDF_Page>(page_);
    // PDF measures from the lower-left corner.
    const double y = HPDF_Page_GetHeight(page) - Y - Height;
    Check(HPDF_Page_DrawImage(page, image, HPDF_REAL(X), HPDF_REAL(y), HPDF_REAL(Width), HPDF_REAL(Height)),
          "DrawImage");
}

QByteArray PdfDocument::Save()
{
    Check(HPDF_SaveToStream(Doc(doc_)), "SaveToStream");
    // Rewinds the saved stream so that reading starts at its first byte.
    HPDF_ResetStream(Doc(doc_));
    QByteArray out;
    out.reserve(qsizetype(HPDF_GetStreamSize(Doc(doc_))));
    char buffer[65536];
    for (;;) {
        // Goes in as the buffer's capacity and comes back as the number of bytes read, so it must
        // be set again for each round.
        HPDF_UINT32 size = sizeof buffer;
        const HPDF_STATUS status = HPDF_ReadFromStream(Doc(doc_), reinterpret_cast<HPDF_BYTE*>(buffer), &size);
        // Appended before the status is looked at, because the read that reports the end can also
        // deliver the last bytes. The end status is not an error and must not reach Check.
        out.append(buffer, qsizetype(size));
        if (status == HPDF_STREAM_EOF)
            break;
        Check(status, "ReadFromStream");
    }
    return out;
}

} // namespace platform::pdf
