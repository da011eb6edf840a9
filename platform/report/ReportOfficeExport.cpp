/*
 * Turns a report's prepared pages into slides, page-anchored text documents, RTF and spreadsheets.
 * A run goes Start, then StartPage and ExportObject for page after page, then Finish; the format
 * classes call the OfficeExportFilter version of Start, StartPage and Finish before their own
 * work. StartPage queues the pictures of coming pages on a thread pool, and ExportObject collects
 * them through TakePicture, so the output keeps page order while the encoding runs in parallel.
 * KindOf decides how a view is carried. The spreadsheet alone writes nothing until Finish, because
 * its columns depend on the objects of all pages.
 */
#include "platform/report/ReportOfficeExport.h"

#include "platform/office/Presentation.h"
#include "platform/office/Rtf.h"
#include "platform/office/Spreadsheet.h"
#include "platform/office/TextDocument.h"
#include "platform/report/KorReportExportPDF.h"
#include "platform/report/Report.h"
#include "platform/report/ReportPreview.h"

#include <QBuffer>
#include <QPainter>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

namespace platform::report {

namespace {

// Views are measured in pixels at 96 per inch, the writers take points at 72 per inch: 200 pixels
// become 150 points.
constexpr double PointsPerPixel = 72.0 / 96.0;
constexpr int ScreenDpi = 96;

// Forces the alpha byte to opaque. ColorNone has to be ruled out before the result is used, as
// OptionalRgb does.
QRgb Rgb(Color color) { return QRgb(ColorToRgb(color)) | 0xFF000000u; }

std::optional<QRgb> OptionalRgb(Color color)
{
    if (color == ColorNone)
        return std::nullopt;
    return Rgb(color);
}

QRectF Points(const View& view)
{
    return QRectF(view.Left * PointsPerPixel, view.Top * PointsPerPixel, view.Width * PointsPerPixel,
                  view.Height * PointsPerPixel);
}

office::TextStyle StyleOf(const MemoView& memo)
{
    // Left and Top have no assignment below: they leave the defaults of TextStyle in place. The
    // font size is passed on without the pixel-to-point factor.
    office::TextStyle s;
    s.FontName = memo.Font.Name;
    s.FontSize = memo.Font.Size;
    s.Bold = memo.Font.Style & fsBold;
    s.Italic = memo.Font.Style & fsItalic;
    s.Underline = memo.Font.Style & fsUnderline;
    s.StrikeOut = memo.Font.Style & fsStrikeOut;
    // Text always gets a colour: a font without one is written in black.
    s.Color = Rgb(memo.Font.FontColor == ColorNone ? ColorBlack : memo.Font.FontColor);
    switch (memo.HorzAlign) {
    case HAlign::Right: s.Align = office::TextAlign::Right; break;
    case HAlign::Center: s.Align = office::TextAlign::Center; break;
    case HAlign::Block: s.Align = office::TextAlign::Justify; break;
    case HAlign::Left: break;
    }
    switch (memo.VertAlign) {
    case VAlign::Bottom: s.Anchor = office::TextAnchor::Bottom; break;
    case VAlign::Center: s.Anchor = office::TextAnchor::Center; break;
    case VAlign::Top: break;
    }
    return s;
}

QByteArray Jpeg(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // When this runs on a pool thread the exception is kept in the job's promise and surfaces in
    // TakePicture.
    if (!image.save(&buffer, "JPEG", 90))
        throw EReportError(QStringLiteral("Cannot encode a picture for the export"));
    return bytes;
}

// Writer errors reach the caller as report errors, with the writer's text.
template <typename F>
void Guarded(F&& f)
{
    // Only these two writer error types are translated. Anything else, such as an EReportError
    // thrown while a picture is prepared, passes through unchanged.
    try {
        f();
    } catch (const office::EOfficeError& e) {
        throw EReportError(e.Message());
    } catch (const xml::EXmlError& e) {
        throw EReportError(e.Message());
    }
}

} // namespace

// ---------------------------------------------------------------------------------------
// The common part

struct OfficeExportFilter::Pool {
    QThreadPool Threads;
    // Blocks until the queued and running jobs are done, so resetting pool_ is the point after
    // which no job reads a view any more.
    ~Pool() { Threads.waitForDone(); }
};

OfficeExportFilter::~OfficeExportFilter()
{
    // Jobs under way read the report's pages: they end before the filter does.
    pool_.reset();
}

OfficeExportFilter::ViewKind OfficeExportFilter::KindOf(const View& view)
{
    // A memo counts as text only if the writers can express it: not rotated, a solid or clear
    // brush, no markup. Any other memo falls through the casts below and ends as a rendering.
    if (const auto* memo = dynamic_cast<const MemoView*>(&view);
        memo && memo->Rotation == 0 && (memo->Brush == BrushStyle::Solid || memo->Brush == BrushStyle::Clear)
        && !memo->HasMarkup())
        return ViewKind::Text;
    if (dynamic_cast<const LineView*>(&view))
        return ViewKind::Line;
    if (dynamic_cast<const ShapeView*>(&view))
        return ViewKind::Shape;
    if (dynamic_cast<const PictureView*>(&view))
        return ViewKind::Picture;
    return ViewKind::Rendering;
}

OfficePicture OfficeExportFilter::PreparePicture(const View& view)
{
    // A result with empty Data means there is nothing to write, and callers check for that. Area
    // stays null for picture views and is set for renderings; the RTF and spreadsheet exports rely
    // on this to place them.
    OfficePicture result;
    if (const auto* picture = dynamic_cast<const PictureView*>(&view)) {
        const TKorReportExportPDF::PictureCut cut = TKorReportExportPDF::PreparePicture(*picture, ScreenDpi);
        result.Data = cut.Data;
        result.PixelWidth = cut.PixelWidth;
        result.PixelHeight = cut.PixelHeight;
        return result;
    }
    // With ScreenDpi at 96 the factor is 1, so one image pixel is one report pixel.
    const double scale = ScreenDpi / 96.0;
    QRectF area(view.Left, view.Top, view.Width, view.Height);
    // Lines and outlines are drawn across the edges: the rendering takes them whole (and
    // a line without thickness gets one).
    if (dynamic_cast<const LineView*>(&view) || dynamic_cast<const ShapeView*>(&view)) {
        // Half the pen width goes on each side. A horizontal line at top 100 with height 0 and
        // frame width 4 gets an area from 98 to 102, an image 4 pixels high; without this its
        // height would round to 0 and the check below would drop it.
        const double pad = std::max(1.0, view.Frame.Width) / 2;
        area.adjust(-pad, -pad, pad, pad);
    }
    const int w = int(std::lround(area.width() * scale)), h = int(std::lround(area.height() * scale));
    // The product is taken in 64 bits so that it cannot overflow an int. The limit is 268435456
    // pixels, which is 16384 x 16384; a larger view yields an empty result instead of a huge
    // allocation.
    if (w <= 0 || h <= 0 || qint64(w) * h > (qint64(256) << 20))
        return result;
    QImage image(w, h, QImage::Format_RGB888);
    // The image has no alpha channel, so whatever the view leaves unpainted shows as white.
    image.fill(Qt::white);
    {
        // The inner block ends the painter before the image is encoded.
        QPainter painter(&image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
        // The offset moves the top-left corner of the area to the image's origin, so the padding
        // around a line falls inside the image.
        view.Draw(painter, scale, scale, -area.left() * scale, -area.top() * scale);
    }
    result.Area = area;
    result.Data = Jpeg(image);
    result.PixelWidth = w;
    result.PixelHeight = h;
    return result;
}

bool OfficeExportFilter::Start()
{
    // Clears what an earlier run left behind. The pool goes first, which waits for its jobs,
    // before the results keyed by the old views' addresses are dropped.
    pool_.reset();
    pictures_.clear();
    preparedUpTo_ = -1;
    // A positive count includes the writing thread: 4 gives three workers, and 1 gives none, so no
    // pool is made and TakePicture renders each picture itself. 0 asks Qt for the ideal count.
    const int threads = Threads > 0 ? Threads - 1 : QThread::idealThreadCount();
    if (threads > 0) {
        pool_ = std::make_unique<Pool>();
        pool_->Threads.setMaxThreadCount(threads);
    }
    return true;
}

void OfficeExportFilter::StartPage(const PreparedPage& page, int index)
{
    ExportFilter::StartPage(page, index);
    PrepareAhead(index);
}

void OfficeExportFilter::PrepareAhead(int index)
{
    // Queues jobs for the page being started and a window of pages after it. The window is as many
    // pages as there are workers, which limits how many finished pictures wait in memory.
    const Report* report = CurrentReport();
    if (!report || !pool_)
        return;
    const int ahead = std::max(1, pool_->Threads.maxThreadCount());
    const int last = std::min(report->PreparedPageCount() - 1, index + ahead);
    // preparedUpTo_ keeps a page from being queued twice. With four workers, page 0 queues pages 0
    // to 4 and page 1 then adds only page 5. Starting no lower than the index skips the pages
    // before it when an export begins further on.
    for (int p = std::max(preparedUpTo_ + 1, index); p <= last; ++p) {
        for (const auto& object : report->Prepared().Page(p).Objects) {
            const View* view = object.get();
            const ViewKind kind = KindOf(*view);
            // AsPicture is virtual, so the set differs by format: lines and shapes are queued for
            // RTF and spreadsheets but not for slides and text documents, which draw them as
            // vectors.
            if (!Exported(*view) || !AsPicture(kind))
                continue;
            // The promise is shared because the pool stores the job as a copyable function, and a
            // promise can only be moved.
            auto promise = std::make_shared<std::promise<OfficePicture>>();
            // A shared_future can be copied, which the hash needs of its values. The key is the
            // view's address, so a picture is found only through the same view object.
            pictures_.insert(view, promise->get_future().share());
            // The job holds a bare pointer to the view: the prepared pages must stay unchanged
            // until the pool has been waited for.
            pool_->Threads.start([promise, view] {
                try {
                    promise->set_value(PreparePicture(*view));
                } catch (...) {
                    // An exception leaving a pool thread would end the program, so it is stored
                    // and thrown again on the writing thread by the future's get.
                    promise->set_exception(std::current_exception());
                }
            });
        }
        preparedUpTo_ = p;
    }
}

OfficePicture OfficeExportFilter::TakePicture(const View& view)
{
    // Takes the prepared picture out of the hash, waiting if its job is still running, and
    // rethrows what the job threw. A view that was not queued, or is asked for a second time, is
    // prepared here on the calling thread.
    if (auto it = pictures_.find(&view); it != pictures_.end()) {
        // Copied before the erase, which invalidates the iterator.
        const std::shared_future<OfficePicture> future = it.value();
        pictures_.erase(it);
        return future.get();
    }
    return PreparePicture(view);
}

void OfficeExportFilter::Finish()
{
    ExportFilter::Finish();
    // Waits for jobs whose pictures nobody took, as after a cancelled run, before their results
    // are discarded.
    pool_.reset();
    pictures_.clear();
}

// ---------------------------------------------------------------------------------------
// Presentation

TKorReportExportPowerpoint::TKorReportExportPowerpoint()
{
    ShowDialog = false;
    ShowProgress = false;
}

TKorReportExportPowerpoint::~TKorReportExportPowerpoint() = default;

bool TKorReportExportPowerpoint::Start()
{
    OfficeExportFilter::Start();
    // The old writer is destroyed before the new one is made. Assigning alone would build the new
    // one first, with both alive at once and possibly on the same file name.
    writer_.reset();
    Guarded([&] { writer_ = std::make_unique<office::PresentationWriter>(FileName); });
    return true;
}

void TKorReportExportPowerpoint::StartPage(const PreparedPage& page, int index)
{
    OfficeExportFilter::StartPage(page, index);
    // Whole report pixels, as the PDF export: A4 is 794 x 1123, 595.5 x 842.25 points.
    Guarded([&] { writer_->AddSlide(std::round(page.Width) * PointsPerPixel, std::round(page.Height) * PointsPerPixel); });
}

namespace {

// Frame sides as lines: top, right, bottom, left.
template <typename Writer>
void FrameLines(Writer& writer, const View& view)
{
    // Draws nothing for a frame without sides or colour. The lines run along the edges of the
    // view's rectangle, so a side's stroke lies half outside it.
    const ReportFrame& frame = view.Frame;
    if (!frame.HasSides() || frame.FrameColor == ColorNone)
        return;
    const office::Stroke line{Rgb(frame.FrameColor), frame.Width * PointsPerPixel};
    const QRectF r = Points(view);
    if (frame.Typ & ftTop)
        writer.AddLine(r.topLeft(), r.topRight(), line);
    if (frame.Typ & ftRight)
        writer.AddLine(r.topRight(), r.bottomRight(), line);
    if (frame.Typ & ftBottom)
        writer.AddLine(r.bottomLeft(), r.bottomRight(), line);
    if (frame.Typ & ftLeft)
        writer.AddLine(r.topLeft(), r.bottomLeft(), line);
}

office::CellBorders BordersOf(const View& view)
{
    // The cell counterpart of FrameLines, under the same condition: without sides or colour the
    // default borders are returned. The values below are positional, in the order top, right,
    // bottom, left, stroke.
    office::CellBorders b;
    const ReportFrame& f = view.Frame;
    if (f.HasSides() && f.FrameColor != ColorNone)
        b = {bool(f.Typ & ftTop), bool(f.Typ & ftRight), bool(f.Typ & ftBottom), bool(f.Typ & ftLeft),
             office::Stroke{Rgb(f.FrameColor), f.Width * PointsPerPixel}};
    return b;
}

// A view on a drawing page (slide or text-document page): texts through the writer's
// own text call, lines, shapes, pictures and renderings alike for both.
template <typename Writer, typename Text, typename Take>
void DrawView(Writer& writer, const View& view, OfficeExportFilter::ViewKind kind, Text&& text, Take&& take)
{
    using Kind = OfficeExportFilter::ViewKind;
    // The text and take callables keep this independent of the export class: text writes a memo in
    // the format's own way, take delivers the picture of a view, usually one prepared ahead.
    const QRectF r = Points(view);
    switch (kind) {
    case Kind::Text:
        text(static_cast<const MemoView&>(view), r);
        break;
    case Kind::Line:
        // A line runs from corner to corner of its rectangle, so zero height gives a horizontal
        // line and zero width a vertical one.
        if (view.Frame.FrameColor != ColorNone)
            writer.AddLine(r.topLeft(), r.bottomRight(), {Rgb(view.Frame.FrameColor), view.Frame.Width * PointsPerPixel});
        break;
    case Kind::Shape: {
        const auto& shape = static_cast<const ShapeView&>(view);
        // Built even when the frame has no colour; both uses below test for ColorNone first.
        const office::Stroke stroke{Rgb(view.Frame.FrameColor), view.Frame.Width * PointsPerPixel};
        if (shape.Shape == ShapeKind::Diagonal1 || shape.Shape == ShapeKind::Diagonal2) {
            if (view.Frame.FrameColor == ColorNone)
                break;
            // Diagonal1 runs bottom-left to top-right, as the engine draws it.
            if (shape.Shape == ShapeKind::Diagonal1)
                writer.AddLine(r.bottomLeft(), r.topRight(), stroke);
            else
                writer.AddLine(r.topLeft(), r.bottomRight(), stroke);
            break;
        }
        // Rect also serves the shape kinds the switch does not name.
        office::PresetShape preset = office::PresetShape::Rect;
        switch (shape.Shape) {
        case ShapeKind::RoundRectangle: preset = office::PresetShape::RoundRect; break;
        case ShapeKind::Ellipse: preset = office::PresetShape::Ellipse; break;
        case ShapeKind::Triangle: preset = office::PresetShape::Triangle; break;
        case ShapeKind::Diamond: preset = office::PresetShape::Diamond; break;
        default: break;
        }
        // A shape without a frame colour is written without an outline, and one without a fill
        // colour without a fill.
        std::optional<office::Stroke> line;
        if (view.Frame.FrameColor != ColorNone)
            line = stroke;
        writer.AddShape(preset, r, OptionalRgb(view.FillColor), line, shape.CornerRadius() * PointsPerPixel);
        break;
    }
    case Kind::Picture: {
        const auto& picture = static_cast<const PictureView&>(view);
        // An empty rectangle gets no background, picture or frame.
        if (view.Width <= 0 || view.Height <= 0)
            break;
        // The background is a separate rectangle under the cut-out, which may be smaller than the
        // view.
        if (view.FillColor != ColorNone)
            writer.AddShape(office::PresetShape::Rect, r, Rgb(view.FillColor), std::nullopt);
        const OfficePicture cut = take(view);
        if (!cut.Data.isEmpty()) {
            const double w = cut.PixelWidth * 96.0 / ScreenDpi, h = cut.PixelHeight * 96.0 / ScreenDpi;
            // A centred picture shares the spare room between both sides: a cut-out 120 wide in a
            // view 200 wide starts 40 pixels in. Otherwise it sits at the top-left corner.
            const double ox = picture.Center ? (view.Width - w) / 2 : 0, oy = picture.Center ? (view.Height - h) / 2 : 0;
            writer.AddPicture(QRectF((view.Left + ox) * PointsPerPixel, (view.Top + oy) * PointsPerPixel, w * PointsPerPixel,
                                     h * PointsPerPixel),
                              cut.Data);
        }
        FrameLines(writer, view);
        break;
    }
    case Kind::Rendering: {
        // The view's own rectangle is enough here, since PreparePicture widens the area only for
        // lines and shapes, and those never reach this case.
        const OfficePicture picture = take(view);
        if (!picture.Data.isEmpty())
            writer.AddPicture(r, picture.Data);
        FrameLines(writer, view);
        break;
    }
    }
}

} // namespace

void TKorReportExportPowerpoint::ExportObject(const View& view)
{
    Guarded([&] {
        DrawView(
            *writer_, view, KindOf(view),
            [&](const MemoView& memo, const QRectF& r) {
                // The fill belongs to the text box, while the sides are added afterwards as
                // separate lines.
                writer_->AddTextBox(r, memo.WrappedText(), StyleOf(memo), OptionalRgb(memo.FillColor));
                FrameLines(*writer_, memo);
            },
            [&](const View& v) { return TakePicture(v); });
    });
}

void TKorReportExportPowerpoint::Finish()
{
    // Called first so that no job is left running when the file is closed.
    OfficeExportFilter::Finish();
    // There is no writer if Start failed to create one; then there is nothing to close.
    if (!writer_)
        return;
    // If Close throws, writer_ is kept and goes only with the next Start or the destructor.
    Guarded([&] { writer_->Close(); });
    writer_.reset();
}

// ---------------------------------------------------------------------------------------
// Text document

ReportTextDocumentExport::ReportTextDocumentExport()
{
    ShowDialog = false;
    ShowProgress = false;
}

ReportTextDocumentExport::~ReportTextDocumentExport() = default;

bool ReportTextDocumentExport::Start()
{
    OfficeExportFilter::Start();
    writer_.reset();
    Guarded([&] { writer_ = std::make_unique<office::TextDocumentWriter>(FileName, QStringLiteral("Fotarium")); });
    return true;
}

void ReportTextDocumentExport::StartPage(const PreparedPage& page, int index)
{
    OfficeExportFilter::StartPage(page, index);
    // The margins are in millimetres, unlike the page size in pixels: 10 mm are about 28.35
    // points.
    constexpr double PointsPerMm = 72.0 / 25.4;
    Guarded([&] {
        writer_->AddPage(std::round(page.Width) * PointsPerPixel, std::round(page.Height) * PointsPerPixel,
                         {page.LeftMargin * PointsPerMm, page.TopMargin * PointsPerMm, page.RightMargin * PointsPerMm,
                          page.BottomMargin * PointsPerMm});
    });
}

void ReportTextDocumentExport::ExportObject(const View& view)
{
    Guarded([&] {
        DrawView(
            *writer_, view, KindOf(view),
            [&](const MemoView& memo, const QRectF& r) {
                // Sides as lines: readers take a page-anchored text box for a drawing shape,
                // which has no borders of its own.
                writer_->AddText(r, memo.WrappedText(), StyleOf(memo), OptionalRgb(memo.FillColor), office::CellBorders());
                FrameLines(*writer_, memo);
            },
            [&](const View& v) { return TakePicture(v); });
    });
}

void ReportTextDocumentExport::Finish()
{
    OfficeExportFilter::Finish();
    // Guards against a Finish without a writer, as after a failed Start.
    if (!writer_)
        return;
    Guarded([&] { writer_->Close(); });
    writer_.reset();
}

// ---------------------------------------------------------------------------------------
// RTF

ReportRtfExport::ReportRtfExport()
{
    ShowDialog = false;
    ShowProgress = false;
    // With this set, Exported asks only whether a view is visible, so pictures of views that are
    // not printable are prepared ahead as well.
    ExportNotPrintable = true;
}

ReportRtfExport::~ReportRtfExport() = default;

bool ReportRtfExport::Start()
{
    OfficeExportFilter::Start();
    writer_ = std::make_unique<office::RtfWriter>(FileName);
    return true;
}

void ReportRtfExport::StartPage(const PreparedPage& page, int index)
{
    OfficeExportFilter::StartPage(page, index);
    constexpr double PointsPerMm = 72.0 / 25.4;
    // The size is rounded to whole pixels before conversion, as in the slide and text document
    // exports, so the page sizes agree.
    writer_->AddPage(std::round(page.Width) * PointsPerPixel, std::round(page.Height) * PointsPerPixel,
                     {page.LeftMargin * PointsPerMm, page.TopMargin * PointsPerMm, page.RightMargin * PointsPerMm,
                      page.BottomMargin * PointsPerMm});
}

void ReportRtfExport::ExportObject(const View& view)
{
    Guarded([&] {
        // Text is the one kind written natively; this has to match AsPicture, otherwise the
        // pictures would not be prepared ahead.
        const ViewKind kind = KindOf(view);
        if (kind == ViewKind::Text) {
            const auto& memo = static_cast<const MemoView&>(view);
            // RTF frames have no vertical alignment: space before the first line does it.
            const double free = std::max(0.0, memo.Height - memo.TextHeight()) * PointsPerPixel;
            // A memo 100 pixels high with 40 pixels of text has 60 to spare, which is 45 points:
            // bottom alignment puts all 45 before the text, centring 22.5 and top none. Text
            // taller than its memo gets 0, never a negative space.
            const double before = memo.VertAlign == VAlign::Bottom ? free : memo.VertAlign == VAlign::Center ? free / 2 : 0;
            writer_->AddText(Points(view), memo.WrappedText(), StyleOf(memo), OptionalRgb(memo.FillColor), BordersOf(memo),
                             before);
            return;
        }
        const OfficePicture picture = TakePicture(view);
        if (picture.Data.isEmpty())
            return;
        // Renderings bring their own area, widened for lines and shapes. A picture view has none,
        // so its place is worked out below from the size of the cut-out.
        QRectF placed = picture.Area;
        if (const auto* pv = dynamic_cast<const PictureView*>(&view)) {
            const double w = picture.PixelWidth * 96.0 / ScreenDpi, h = picture.PixelHeight * 96.0 / ScreenDpi;
            const double ox = pv->Center ? (view.Width - w) / 2 : 0, oy = pv->Center ? (view.Height - h) / 2 : 0;
            // The size is that of the cut-out and not of the view, so the picture is not
            // stretched.
            placed = QRectF(view.Left + ox, view.Top + oy, w, h);
        }
        writer_->AddPicture(QRectF(placed.x() * PointsPerPixel, placed.y() * PointsPerPixel, placed.width() * PointsPerPixel,
                                   placed.height() * PointsPerPixel),
                            picture.Data, picture.PixelWidth, picture.PixelHeight);
    });
}

void ReportRtfExport::Finish()
{
    OfficeExportFilter::Finish();
    if (!writer_)
        return;
    Guarded([&] { writer_->Close(); });
    writer_.reset();
}

// ---------------------------------------------------------------------------------------
// Spreadsheets

struct ReportSpreadsheetExport::Item {
    // For a rendering this is the widened area and not the view's rectangle.
    QRectF Rect; // pixels on the page
    bool IsText = false;
    QString Text;
    office::CellStyle Style;
    OfficePicture Picture;
    // Differs from zero only for centred picture views.
    QPointF PictureOffset; // pixels within Rect
};

// One page's objects in the order they were exported, kept until Finish can lay out the whole
// grid.
struct ReportSpreadsheetExport::PageItems {
    double Width = 0, Height = 0;
    std::vector<Item> Items;
};

ReportSpreadsheetExport::ReportSpreadsheetExport(Format format) : format_(format)
{
    ShowDialog = false;
    ShowProgress = false;
}

ReportSpreadsheetExport::~ReportSpreadsheetExport() = default;

QString ReportSpreadsheetExport::Description() const
{
    return format_ == Format::Xlsx ? QStringLiteral("Excel Export") : QStringLiteral("OpenDocument Calc Export");
}

bool ReportSpreadsheetExport::Start()
{
    OfficeExportFilter::Start();
    // No writer is made here; the output is not touched before Finish.
    pages_.clear();
    return true;
}

void ReportSpreadsheetExport::StartPage(const PreparedPage& page, int index)
{
    OfficeExportFilter::StartPage(page, index);
    pages_.push_back(PageItems{std::round(page.Width), std::round(page.Height), {}});
}

void ReportSpreadsheetExport::ExportObject(const View& view)
{
    // Without a started page there is nowhere to put the object.
    if (pages_.empty())
        return;
    Item item;
    item.Rect = QRectF(view.Left, view.Top, view.Width, view.Height);
    const ViewKind kind = KindOf(view);
    if (kind == ViewKind::Text) {
        const auto& memo = static_cast<const MemoView&>(view);
        // A memo without an area would cover no cells, so it is left out.
        if (view.Width <= 0 || view.Height <= 0)
            return;
        item.IsText = true;
        // Cells take the plain text, where the page formats take the wrapped one. Finish also
        // tries this string as a number.
        item.Text = memo.PlainText();
        item.Style.Text = StyleOf(memo);
        item.Style.Fill = OptionalRgb(memo.FillColor);
        item.Style.Borders = BordersOf(memo);
    } else {
        item.Picture = TakePicture(view);
        if (item.Picture.Data.isEmpty())
            return;
        // Gives a line without thickness a rectangle with some extent. Picture views have a null
        // area and keep their own rectangle.
        if (!item.Picture.Area.isNull())
            item.Rect = item.Picture.Area;
        if (const auto* picture = dynamic_cast<const PictureView*>(&view); picture && picture->Center)
            item.PictureOffset = QPointF((view.Width - item.Picture.PixelWidth) / 2, (view.Height - item.Picture.PixelHeight) / 2);
    }
    // The order matters: when texts overlap in Finish, the earlier one owns the cells.
    pages_.back().Items.push_back(std::move(item));
}

namespace {

// Sorted edges, those closer than a pixel taken as one.
std::vector<double> Edges(std::vector<double> values)
{
    // Each value is compared with the last edge kept, not with its neighbour: 10, 10.6 and 11.2
    // become 10 and 11.2. The lowest value of a group stands for it.
    std::sort(values.begin(), values.end());
    std::vector<double> out;
    for (double v : values)
        if (out.empty() || v - out.back() >= 1.0)
            out.push_back(v);
    return out;
}

// The index of the edge nearest the value.
int EdgeIndex(const std::vector<double>& edges, double value)
{
    // Finds the first edge not below the value, then steps back if the one before is nearer. With
    // edges 0, 10 and 30, the value 17 gives index 1, and 20, halfway, gives 2. Values beyond the
    // last edge give the last index. The edges must be sorted and not empty.
    auto it = std::lower_bound(edges.begin(), edges.end(), value);
    if (it == edges.end())
        return int(edges.size()) - 1;
    if (it != edges.begin() && value - *(it - 1) < *it - value)
        --it;
    return int(it - edges.begin());
}

} // namespace

void ReportSpreadsheetExport::Finish()
{
    OfficeExportFilter::Finish();
    Guarded([&] {
        office::SpreadsheetWriter writer(FileName,
                                         format_ == Format::Xlsx ? office::SpreadsheetFormat::Xlsx : office::SpreadsheetFormat::Ods,
                                         QStringLiteral("Fotarium"));
        // Columns: the edges of every page's objects; rows: each page's own, page below page.
        if (!pages_.empty()) {
            // One page size serves the whole sheet, taken from the first page.
            writer.PageWidth = pages_.front().Width * PointsPerPixel;
            writer.PageHeight = pages_.front().Height * PointsPerPixel;
        }
        std::vector<double> xs{0};
        for (const PageItems& page : pages_) {
            xs.push_back(page.Width);
            for (const Item& item : page.Items) {
                // Edges left of the page are moved to 0. Those right of it are kept, so an object
                // reaching over the edge adds columns.
                xs.push_back(std::max(0.0, item.Rect.left()));
                xs.push_back(std::max(0.0, item.Rect.right()));
            }
        }
        xs = Edges(xs);
        // Each column lies between two neighbouring edges: 0, 100 and 300 give two columns of 75
        // and 150 points.
        for (size_t i = 0; i + 1 < xs.size(); ++i)
            writer.ColumnWidths.push_back((xs[i + 1] - xs[i]) * PointsPerPixel);

        std::vector<office::SheetCell> cells;
        // Maps each occupied grid cell to the index in cells of the text that covers it.
        QHash<quint64, int> taken;
        // Packs the row into the upper 32 bits and the column into the lower, so no two cells
        // share a key.
        auto key = [](int r, int c) { return quint64(quint32(r)) << 32 | quint32(c); };
        int firstRow = 0;
        for (const PageItems& page : pages_) {
            std::vector<double> ys{0, page.Height};
            for (const Item& item : page.Items) {
                // Unlike the columns, rows are held within the page at both ends, because the next
                // page's rows follow directly below.
                ys.push_back(std::clamp(item.Rect.top(), 0.0, page.Height));
                ys.push_back(std::clamp(item.Rect.bottom(), 0.0, page.Height));
            }
            ys = Edges(ys);
            // A page less than a pixel high leaves a single edge; a second one gives it the one
            // row the indexes below need.
            if (ys.size() < 2)
                ys.push_back(ys.back() + 1);
            // firstRow is the sheet row where this page begins, 0 for the first.
            writer.PageBreaks.push_back(firstRow);
            for (size_t i = 0; i + 1 < ys.size(); ++i)
                writer.RowHeights.push_back((ys[i + 1] - ys[i]) * PointsPerPixel);
            const int rows = int(ys.size()) - 1, columns = int(xs.size()) - 1;
            for (const Item& item : page.Items) {
                // The first index may not be the last edge, since no column starts there; an
                // object beyond the page goes into the last column.
                const int c0 = std::min(EdgeIndex(xs, item.Rect.left()), columns - 1);
                // At least one column is covered, even if both sides of a narrow object fall on
                // the same edge. With edges 0, 100 and 300, an object from 100 to 300 gets c0 1
                // and c1 2, a span of one.
                const int c1 = std::max(c0 + 1, std::min(EdgeIndex(xs, item.Rect.right()), columns));
                const int r0 = std::min(EdgeIndex(ys, item.Rect.top()), rows - 1);
                const int r1 = std::max(r0 + 1, std::min(EdgeIndex(ys, item.Rect.bottom()), rows));
                if (!item.IsText) {
                    // Measured from the edge the object was matched to, which can differ from its
                    // own: a left side of 10.4 matched to the edge 10 leaves 0.4 pixels, and a
                    // centring offset is added to that.
                    const double ox = item.Rect.left() + item.PictureOffset.x() - xs[size_t(c0)];
                    const double oy = item.Rect.top() + item.PictureOffset.y() - ys[size_t(r0)];
                    writer.AddPicture(firstRow + r0, c0, ox * PointsPerPixel, oy * PointsPerPixel,
                                      item.Picture.PixelWidth * PointsPerPixel, item.Picture.PixelHeight * PointsPerPixel,
                                      item.Picture.Data);
                    // Pictures do not enter taken, so they neither block texts nor are blocked by
                    // them.
                    continue;
                }
                office::SheetCell cell;
                cell.Row = firstRow + r0;
                cell.Column = c0;
                cell.RowSpan = r1 - r0;
                cell.ColumnSpan = c1 - c0;
                cell.Text = item.Text;
                cell.Number = office::SpreadsheetWriter::NumberOf(item.Text);
                cell.Style = item.Style;
                // Texts on top of each other: the later one joins the cell it lies in.
                if (auto it = taken.constFind(key(cell.Row, cell.Column)); it != taken.constEnd()) {
                    office::SheetCell& owner = cells[size_t(it.value())];
                    owner.Text += QLatin1Char('\n') + item.Text;
                    // The joined text no longer stands for a single number.
                    owner.Number.reset();
                    continue;
                }
                // The top-left cell is free here, but the span may still run into an earlier text.
                bool free = true;
                for (int r = cell.Row; free && r < cell.Row + cell.RowSpan; ++r)
                    for (int c = cell.Column; free && c < cell.Column + cell.ColumnSpan; ++c)
                        free = !taken.contains(key(r, c));
                // Shrinking to the one cell known to be free keeps merged ranges from overlapping.
                if (!free)
                    cell.RowSpan = cell.ColumnSpan = 1;
                // The whole span is marked, so a later text starting anywhere inside it joins this
                // one. cells.size() is the index this cell is about to get, so the marking must
                // come before the push_back.
                for (int r = cell.Row; r < cell.Row + cell.RowSpan; ++r)
                    for (int c = cell.Column; c < cell.Column + cell.ColumnSpan; ++c)
                        taken.insert(key(r, c), int(cells.size()));
                cells.push_back(std::move(cell));
            }
            // The next page continues below: after a page of 12 rows starting at row 0, it begins
            // at row 12.
            firstRow += rows;
        }
        // Cells are handed over only now because a later text could still have been joined to any
        // of them.
        for (office::SheetCell& cell : cells)
            writer.AddCell(std::move(cell));
        writer.Close();
    });
    // Not reached if the writer throws; the next Start clears the pages then.
    pages_.clear();
}

// ---------------------------------------------------------------------------------------

void RegisterOfficeExportFilters()
{
    static std::once_flag once;
    // Concurrent callers wait for the first to finish. If the registration throws, the flag stays
    // unset and the next call runs it again from the start.
    std::call_once(once, [] {
        RegisterExportFilter({QStringLiteral("Rich Text Format"), QStringLiteral("rtf"), [] {
                                  return std::unique_ptr<ExportFilter>(new ReportRtfExport);
                              }});
        // Workbook and OpenDocument spreadsheet share one class; the format passed here selects
        // the writer's output and the description.
        RegisterExportFilter({QStringLiteral("Excel-Arbeitsmappe"), QStringLiteral("xlsx"), [] {
                                  return std::unique_ptr<ExportFilter>(new ReportSpreadsheetExport(ReportSpreadsheetExport::Format::Xlsx));
                              }});
        RegisterExportFilter({QStringLiteral("Powerpoint-Präsentation"), QStringLiteral("pptx"), [] {
                                  return std::unique_ptr<ExportFilter>(new TKorReportExportPowerpoint);
                              }});
        RegisterExportFilter({QStringLiteral("OpenDocument Text"), QStringLiteral("odt"), [] {
                                  return std::unique_ptr<ExportFilter>(new ReportTextDocumentExport);
                              }});
        RegisterExportFilter({QStringLiteral("OpenDocument Tabelle"), QStringLiteral("ods"), [] {
                                  return std::unique_ptr<ExportFilter>(new ReportSpreadsheetExport(ReportSpreadsheetExport::Format::Ods));
                              }});
    });
}

} // namespace platform::report
