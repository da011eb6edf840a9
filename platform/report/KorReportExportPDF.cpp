/*
 * Turns the prepared pages of a report into a PDF, one view at a time. Start opens the document,
 * StartPage fixes the page height that Y() measures from, ExportObject picks a writer by view
 * type, and Finish closes the last page and the file. Pictures take a second path: PrepareAhead
 * queues jobs on a thread pool, and WritePicture collects their futures from cuts_, or does the
 * work itself where none was queued. Only the calling thread touches pdf_ and cuts_. PDF errors
 * leave as EReportError.
 */
#include "platform/report/KorReportExportPDF.h"

#include "platform/pdf/Pdf.h"
#include "platform/report/Report.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <cmath>

namespace platform::report {

namespace {

// Factor for widths and heights, which need no flip: 96 report pixels become 72 points.
constexpr double PointsPerPixel = 72.0 / 96.0;

// The OR sets the alpha byte, so the colour is opaque whatever ColorToRgb leaves in the top bits.
QRgb Rgb(Color color) { return QRgb(ColorToRgb(color)) | 0xFF000000u; }

// Translates the style flag by flag, so the report's constants and those of pdf need not share
// values.
int PdfStyle(int style)
{
    return (style & fsBold ? pdf::fsBold : 0) | (style & fsItalic ? pdf::fsItalic : 0)
           | (style & fsUnderline ? pdf::fsUnderline : 0) | (style & fsStrikeOut ? pdf::fsStrikeOut : 0);
}

// Quality 90 applies to JPEG only; -1 leaves the choice to Qt. On a pool thread the exception is
// stored in the promise and comes out again at future.get() in WritePicture.
QByteArray Encode(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format, qstrcmp(format, "JPEG") == 0 ? 90 : -1))
        throw EReportError(QStringLiteral("Cannot encode a picture for the PDF file"));
    return bytes;
}

bool IsJpeg(const QByteArray& data) { return data.startsWith("\xFF\xD8"); }
bool IsPngOrGif(const QByteArray& data) { return data.startsWith("\x89PNG") || data.startsWith("GIF8"); }

} // namespace

// Destroying the pool blocks until queued and running jobs have ended, which is why pool_.reset()
// serves as the wait in Start, Finish and the destructor.
struct TKorReportExportPDF::Pool {
    QThreadPool Threads;
    ~Pool() { Threads.waitForDone(); }
};

// Defined here rather than in the header because the unique_ptr members need the complete Pool and
// TPDF types.
TKorReportExportPDF::TKorReportExportPDF() = default;

TKorReportExportPDF::~TKorReportExportPDF()
{
    // The jobs still under way read the report's pages: they end before the filter does.
    pool_.reset();
}

// Queues the pictures of the page at index and of as many following pages as the pool has threads.
// With 4 threads, index 0 queues pages 0 to 4, and index 1 then adds only page 5.
void TKorReportExportPDF::PrepareAhead(int index)
{
    const Report* report = CurrentReport();
    if (!report || !pool_)
        return;
    const int ahead = std::max(1, pool_->Threads.maxThreadCount());
    const int last = std::min(report->PreparedPageCount() - 1, index + ahead);
    // Starting after preparedUpTo_ keeps a page from being queued twice; starting no earlier than
    // index leaves out pages the export has skipped.
    for (int p = std::max(preparedUpTo_ + 1, index); p <= last; ++p) {
        for (const auto& object : report->Prepared().Page(p).Objects) {
            const auto* picture = dynamic_cast<const PictureView*>(object.get());
            if (!picture || !picture->Visible || (!picture->Printable && !ExportNotPrintable))
                continue;
            // A promise can only be moved, while the job must be copyable, hence the shared_ptr.
            // The future is shared because QHash copies its values.
            auto promise = std::make_shared<std::promise<PictureCut>>();
            cuts_.insert(picture, promise->get_future().share());
            // The job gets a copy of Dpi and so reads no field of the filter; the view it points
            // to must outlive the job.
            const int dpi = Dpi;
            pool_->Threads.start([promise, picture, dpi] {
                try {
                    promise->set_value(PreparePicture(*picture, dpi));
                } catch (...) {
                    // An exception must not escape into the pool thread; it waits in the future
                    // for whoever asks for this picture.
                    promise->set_exception(std::current_exception());
                }
            });
        }
        preparedUpTo_ = p;
    }
}

bool TKorReportExportPDF::Start()
{
    pageOpen_ = false;
    // Jobs left over from an earlier run end here, before their results are dropped and the page
    // counter starts afresh.
    pool_.reset();
    cuts_.clear();
    preparedUpTo_ = -1;
    // The writing thread counts as one: 4 gives a pool of 3, and 1 gives no pool, so WritePicture
    // prepares each picture itself. Zero and negative values take the ideal thread count.
    const int threads = Threads > 0 ? Threads - 1 : QThread::idealThreadCount();
    if (threads > 0) {
        pool_ = std::make_unique<Pool>();
        pool_->Threads.setMaxThreadCount(threads);
    }
    pdf_ = std::make_unique<pdf::TPDF>();
    try {
        pdf_->CreateNewPDF(FileName);
        // The position in this array is cast to pdf::DocInfo, so the order must match that
        // enumeration.
        const QString* entries[] = {&Author, &Creator, &Keywords, &Producer, &Subject, &Title};
        for (int i = 0; i < 6; ++i)
            if (!entries[i]->isEmpty())
                pdf_->SetDocInfo(pdf::DocInfo(i), *entries[i]);
    } catch (const pdf::EPdfError& e) {
        pdf_.reset();
        throw EReportError(e.Message());
    }
    return true;
}

void TKorReportExportPDF::StartPage(const PreparedPage& page, int index)
{
    ExportFilter::StartPage(page, index);
    // Runs before the page's objects are exported, so that their pictures are already queued when
    // WritePicture looks for them.
    PrepareAhead(index);
    try {
        // A page stays open until the next one starts or Finish runs. If EndPage returns false,
        // the flag remains true.
        if (pageOpen_)
            pageOpen_ = !pdf_->EndPage();
        pageOpen_ = pdf_->Append();
        // The page in whole report pixels: A4 is 794 x 1123, 595.5 x 842.25 points.
        pageWidth_ = std::round(page.Width) * PointsPerPixel;
        pageHeight_ = std::round(page.Height) * PointsPerPixel;
        pdf_->SetPageWidth(pageWidth_);
        pdf_->SetPageHeight(pageHeight_);
    } catch (const pdf::EPdfError& e) {
        throw EReportError(e.Message());
    }
}

void TKorReportExportPDF::ExportObject(const View& view)
{
    try {
        // A memo that is rotated, has a patterned brush or contains markup fails this test and
        // falls through to the later branches, down to WriteRendering.
        if (const auto* memo = dynamic_cast<const MemoView*>(&view);
            memo && memo->Rotation == 0 && (memo->Brush == BrushStyle::Solid || memo->Brush == BrushStyle::Clear)
            && !memo->HasMarkup()) {
            WriteMemo(*memo);
        } else if (dynamic_cast<const LineView*>(&view)) {
            pdf_->SetLineCapStyle(1);
            // The line runs from the top-left to the bottom-right corner of the view's box; a
            // height of 0 makes it horizontal.
            WriteLine(view.Left, view.Top, view.Left + view.Width, view.Top + view.Height, view);
        } else if (const auto* shape = dynamic_cast<const ShapeView*>(&view)) {
            WriteShape(*shape);
        } else if (const auto* picture = dynamic_cast<const PictureView*>(&view)) {
            WritePicture(*picture);
        } else {
            WriteRendering(view);
        }
    } catch (const pdf::EPdfError& e) {
        throw EReportError(e.Message());
    }
}

void TKorReportExportPDF::Finish()
{
    ExportFilter::Finish();
    // Waits for jobs whose pictures were not collected, since they still read the report's pages.
    // This happens even when there is no document to close.
    pool_.reset();
    cuts_.clear();
    if (!pdf_)
        return;
    try {
        if (pageOpen_)
            pageOpen_ = !pdf_->EndPage();
        pdf_->CloseFile();
    } catch (const pdf::EPdfError& e) {
        pdf_.reset();
        throw EReportError(e.Message());
    }
    pdf_.reset();
}

void TKorReportExportPDF::WriteFrame(const View& view)
{
    const ReportFrame& frame = view.Frame;
    // Leaving here avoids stroking an empty path. Otherwise each chosen side adds its own MoveTo
    // and LineTo, and the single ClosePath at the end strokes them together.
    if (!frame.HasSides() || frame.FrameColor == ColorNone)
        return;
    pdf_->SetLineCapStyle(1);
    pdf_->SetColors(Rgb(frame.FrameColor));
    pdf_->SetLineWidth(frame.Width * PointsPerPixel);
    const double l = X(view.Left), t = Y(view.Top), r = X(view.Left + view.Width), b = Y(view.Top + view.Height);
    if (frame.Typ & ftTop) {
        pdf_->MoveTo(l, t);
        pdf_->LineTo(r, t);
    }
    if (frame.Typ & ftRight) {
        pdf_->MoveTo(r, t);
        pdf_->LineTo(r, b);
    }
    if (frame.Typ & ftBottom) {
        pdf_->MoveTo(r, b);
        pdf_->LineTo(l, b);
    }
    if (frame.Typ & ftLeft) {
        pdf_->MoveTo(l, b);
        pdf_->LineTo(l, t);
    }
    pdf_->ClosePath(pdf::pmStroke);
}

void TKorReportExportPDF::WriteMemo(const MemoView& memo)
{
    pdf_->SetLineCapStyle(1);
    // The frame comes before the check for empty text, so an empty memo still shows its border.
    WriteFrame(memo);
    const QString text = memo.WrappedText();
    if (text.isEmpty())
        return;
    pdf_->SetColors(Rgb(memo.Font.FontColor == ColorNone ? ColorBlack : memo.Font.FontColor));
    pdf_->SetFillColor(Rgb(memo.Font.FontColor == ColorNone ? ColorBlack : memo.Font.FontColor));
    int align = pdf::taLeft;
    switch (memo.HorzAlign) {
    case HAlign::Right: align = pdf::taRight; break;
    case HAlign::Center: align = pdf::taCenter; break;
    case HAlign::Block: align = pdf::taJustify; break;
    case HAlign::Left: break;
    }
    const double width = memo.Width * PointsPerPixel, height = memo.Height * PointsPerPixel;
    pdf_->SetFont(memo.Font.Name, PdfStyle(memo.Font.Style), memo.Font.Size, EmbedFonts);
    // Measured in the font just set, so SetFont has to come first. The height decides where bottom
    // and centred text begins.
    const double textHeight = pdf_->GetFTextHeightEx(width, align, text);
    // y is the top edge of the text, counted from the bottom of the page. On a page of 842.25
    // points, a memo at Top 100 and Height 40 (75 and 30 points) with 12 points of text starts at
    // 767.25 for top, 758.25 for centre and 749.25 for bottom alignment.
    double y = Y(memo.Top);
    if (memo.VertAlign == VAlign::Bottom)
        y = pageHeight_ - (height - textHeight) - memo.Top * PointsPerPixel;
    else if (memo.VertAlign == VAlign::Center)
        y = pageHeight_ - (height - textHeight) / 2 - memo.Top * PointsPerPixel;
    pdf_->WriteFTextEx(X(memo.Left), y, width, textHeight, align, text);
}

void TKorReportExportPDF::WriteLine(double x1, double y1, double x2, double y2, const View& view)
{
    if (view.Frame.FrameColor == ColorNone)
        return;
    pdf_->SetColors(Rgb(view.Frame.FrameColor));
    pdf_->SetLineWidth(view.Frame.Width * PointsPerPixel);
    pdf_->MoveTo(X(x1), Y(y1));
    pdf_->LineTo(X(x2), Y(y2));
    pdf_->ClosePath(pdf::pmStroke);
}

void TKorReportExportPDF::WriteShape(const ShapeView& shape)
{
    pdf_->SetLineCapStyle(1);
    const double l = shape.Left, t = shape.Top, w = shape.Width, h = shape.Height;
    if (shape.Shape == ShapeKind::Diagonal1) {
        // As the engine draws it: bottom-left to top-right.
        WriteLine(l, t + h, l + w, t, shape);
        return;
    }
    if (shape.Shape == ShapeKind::Diagonal2) {
        WriteLine(l, t, l + w, t + h, shape);
        return;
    }
    const bool frame = shape.Frame.FrameColor != ColorNone, fill = shape.FillColor != ColorNone;
    // Fill and outline are independent; a shape with neither colour is passed on with pmNoPaint.
    const int mode = frame && fill ? pdf::pmFillStroke : fill ? pdf::pmFill : frame ? pdf::pmStroke : pdf::pmNoPaint;
    if (frame)
        pdf_->SetColors(Rgb(shape.Frame.FrameColor));
    if (fill)
        pdf_->SetFillColor(Rgb(shape.FillColor));
    pdf_->SetLineWidth(shape.Frame.Width * PointsPerPixel);
    // The y axis points up, so the corner handed to the PDF calls is the lower left one, at t + h
    // in report pixels.
    const double x = X(l), y = Y(t + h), pw = w * PointsPerPixel, ph = h * PointsPerPixel;
    switch (shape.Shape) {
    case ShapeKind::Rectangle:
        pdf_->Rectangle(x, y, pw, ph, mode);
        // Rectangle has already been given the paint mode; pmNoPaint here keeps the shape from
        // being painted a second time. The diamond below is traced by hand and so passes its mode
        // to ClosePath.
        pdf_->ClosePath(pdf::pmNoPaint);
        break;
    case ShapeKind::RoundRectangle: {
        const double radius = shape.CornerRadius() * PointsPerPixel;
        pdf_->RoundRectEx(x, y, pw, ph, radius, radius, mode);
        pdf_->ClosePath(pdf::pmNoPaint);
        break;
    }
    case ShapeKind::Ellipse:
        pdf_->Ellipse(x, y, pw, ph, mode);
        pdf_->ClosePath(pdf::pmNoPaint);
        break;
    case ShapeKind::Triangle:
        pdf_->Triangle(X(l + w), Y(t + h), X(l), Y(t + h), X(l + w / 2), Y(t), mode);
        pdf_->ClosePath(pdf::pmNoPaint);
        break;
    case ShapeKind::Diamond:
        pdf_->MoveTo(X(l + w / 2), Y(t));
        pdf_->LineTo(X(l + w), Y(t + h / 2));
        pdf_->LineTo(X(l + w / 2), Y(t + h));
        pdf_->LineTo(X(l), Y(t + h / 2));
        pdf_->ClosePath(mode);
        break;
    case ShapeKind::Diagonal1:
    case ShapeKind::Diagonal2: break;
    }
}

// Scales or crops a picture to the pixels its view covers at dpi, then encodes it. It runs on pool
// threads as well as on the writer's, so it must stay free of filter state. A null picture, an
// empty view or a dpi of 0 or less gives empty Data, which WritePicture skips.
TKorReportExportPDF::PictureCut TKorReportExportPDF::PreparePicture(const PictureView& view, int dpi)
{
    PictureCut cut;
    const QImage& source = view.Picture();
    if (source.isNull() || view.Width <= 0 || view.Height <= 0 || dpi <= 0)
        return cut;
    const double targetW = view.Width * dpi / 96.0, targetH = view.Height * dpi / 96.0;
    const int pw = source.width(), ph = source.height();
    QImage picture = source;
    bool changed = false;
    int w = pw, h = ph;
    if (view.Stretched) {
        if (view.KeepAspectRatio) {
            // The smaller ratio makes the picture fit both ways. A 400 x 200 view at 72 dpi covers
            // 300 x 150 pixels, so a 600 x 600 source gets scale 0.25 and becomes 150 x 150.
            const double scale = std::min(targetH / ph, targetW / pw);
            w = int(std::lround(pw * scale));
            h = int(std::lround(ph * scale));
        } else {
            w = int(std::lround(targetW));
            h = int(std::lround(targetH));
        }
        // A thin picture can round to 0 pixels, which would scale to a null image that cannot be
        // encoded.
        w = std::max(1, w);
        h = std::max(1, h);
        // If only the width shrinks, the source pixels are kept; PixelWidth and PixelHeight still
        // report w and h, and the PDF placement does the squeezing.
        if ((w != pw || h != ph) && !(w < pw && h >= ph)) {
            picture = source.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            changed = true;
        }
    } else {
        // Without stretching, one source pixel is one pixel at dpi and the excess is cut off. For
        // an 800 x 600 source and a target of 300 x 150, a centred cut starts at 250, 225,
        // otherwise at 0, 0.
        w = std::max(1, std::min(pw, int(std::lround(targetW))));
        h = std::max(1, std::min(ph, int(std::lround(targetH))));
        if (w != pw || h != ph) {
            const int x = view.Center ? (pw - w) / 2 : 0, y = view.Center ? (ph - h) / 2 : 0;
            picture = source.copy(x, y, w, h);
            changed = true;
        }
    }
    cut.PixelWidth = w;
    cut.PixelHeight = h;
    const QByteArray& original = view.PictureData();
    // Scaling makes 32-bit pixels; a picture without transparency stays without (no soft
    // mask in the file), a grey one grey.
    if (!source.hasAlphaChannel() && changed)
        picture = picture.convertToFormat(source.isGrayscale() ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    // Palette and grey images stay lossless. This test comes first, so a grey JPEG with 8 bits per
    // pixel also becomes PNG, even if unchanged.
    if (source.depth() <= 8 || IsPngOrGif(original)) {
        cut.Data = Encode(picture, "PNG");
    } else if (!changed && IsJpeg(original)) {
        // A camera picture that needs no change goes in as it is.
        cut.Data = original;
    } else {
        // JPEG has no transparency, so an alpha channel is dropped before encoding.
        cut.Data = Encode(picture.hasAlphaChannel() ? picture.convertToFormat(QImage::Format_RGB888) : picture, "JPEG");
    }
    return cut;
}

void TKorReportExportPDF::WritePicture(const PictureView& view)
{
    pdf_->SetLineCapStyle(1);
    if (view.Width <= 0 || view.Height <= 0)
        return;
    const double x = X(view.Left), y = Y(view.Top + view.Height);
    if (view.FillColor != ColorNone) {
        pdf_->SetFillColor(Rgb(view.FillColor));
        pdf_->Rectangle(x, y, view.Width * PointsPerPixel, view.Height * PointsPerPixel, pdf::pmFill);
        pdf_->ClosePath(pdf::pmNoPaint);
    }
    PictureCut cut;
    if (auto it = cuts_.find(&view); it != cuts_.end()) {
        // Copied before erase invalidates the iterator. Erasing lets the encoded bytes go once
        // this picture is written; get() blocks until the job is done and rethrows its exception.
        const std::shared_future<PictureCut> future = it.value();
        cuts_.erase(it);
        cut = future.get();
    } else {
        cut = PreparePicture(view, Dpi);
    }
    if (!cut.Data.isEmpty()) {
        // Converts back from pixels at Dpi to report pixels: 150 at 72 dpi gives 200, which in a
        // view 400 wide leaves a centring offset of 100. Data is empty for a Dpi of 0, so the
        // division is not reached then, provided Dpi stays unchanged during the export.
        const double placedW = cut.PixelWidth * 96.0 / Dpi, placedH = cut.PixelHeight * 96.0 / Dpi;
        const double ox = view.Center ? (view.Width - placedW) / 2 : 0, oy = view.Center ? (view.Height - placedH) / 2 : 0;
        pdf_->InsertImageFromBuffer(X(view.Left + ox), Y(view.Top + placedH + oy), placedW * PointsPerPixel,
                                    placedH * PointsPerPixel, cut.Data);
    }
    // Drawn last, so the border lies over the background and the picture.
    WriteFrame(view);
}

void TKorReportExportPDF::WriteRendering(const View& view)
{
    const double scale = std::max(1, Dpi) / 96.0;
    const int w = int(std::lround(view.Width * scale)), h = int(std::lround(view.Height * scale));
    // The product is taken in 64 bits because it can exceed an int. The limit is 268435456 pixels,
    // exactly 16384 x 16384; a larger or empty view gets its frame only.
    if (w > 0 && h > 0 && qint64(w) * h <= (qint64(256) << 20)) {
        QImage image(w, h, QImage::Format_RGB888);
        image.fill(Qt::white);
        {
            // The inner block ends the painter before Encode reads the image.
            QPainter painter(&image);
            painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
            // The negative offsets move the view's top-left corner to the image's origin.
            view.Draw(painter, scale, scale, -view.Left * scale, -view.Top * scale);
        }
        pdf_->InsertImageFromBuffer(X(view.Left), Y(view.Top + view.Height), view.Width * PointsPerPixel,
                                    view.Height * PointsPerPixel, Encode(image, "JPEG"));
    }
    WriteFrame(view);
}

} // namespace platform::report
