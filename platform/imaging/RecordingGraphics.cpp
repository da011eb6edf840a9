/*
 * Turns QPainter's output into lines of text instead of pixels. QPainter asks the device for its
 * engine, tells the engine about changed pen, brush, transform and composition mode through
 * updateState, then calls a draw method; that method formats one line from the stored state and
 * Log appends it to the list. The device owns the engine and reads or clears that same list, so
 * the lines stay in drawing order. Clearing the list leaves the engine's stored state alone.
 */
#include "platform/imaging/RecordingGraphics.h"

#include <QPaintEngine>
#include <QPainterPath>
#include <QPixmap>
#include <QTextItem>

#include <cmath>

namespace platform::imaging {

class RecordingEngine : public QPaintEngine {
public:
    // Claiming all features makes QPainter pass primitives on as they are; for a missing feature
    // it would emulate them with other calls, and transforms would be applied before the engine
    // sees the points.
    RecordingEngine() : QPaintEngine(AllFeatures) {}

    QStringList calls;

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    Type type() const override { return User; }

    // Only the parts flagged as dirty are valid news, so the others keep their last value for the
    // lines to come.
    void updateState(const QPaintEngineState& state) override
    {
        const DirtyFlags flags = state.state();
        if (flags & DirtyPen)
            pen_ = state.pen();
        if (flags & DirtyBrush)
            brush_ = state.brush();
        if (flags & DirtyTransform)
            transform_ = state.transform();
        if (flags & DirtyCompositionMode)
            mode_ = state.compositionMode();
    }

    void drawRects(const QRectF* rects, int count) override
    {
        for (int i = 0; i < count; ++i)
            Log(QStringLiteral("rect ") + Box(rects[i]) + PenText() + BrushText());
    }
    // The integer overloads widen their input and go through the floating-point ones, so both
    // kinds give the same text.
    void drawRects(const QRect* rects, int count) override
    {
        for (int i = 0; i < count; ++i) {
            const QRectF rect(rects[i]);
            drawRects(&rect, 1);
        }
    }
    void drawLines(const QLineF* lines, int count) override
    {
        for (int i = 0; i < count; ++i) {
            // Points are mapped first and rounded afterwards, so a scale of 2 turns 1.3 into 2.6
            // and then 3.
            const QPoint a = transform_.map(lines[i].p1()).toPoint(), b = transform_.map(lines[i].p2()).toPoint();
            Log(QStringLiteral("line %1,%2,%3,%4").arg(a.x()).arg(a.y()).arg(b.x()).arg(b.y()) + PenText());
        }
    }
    void drawLines(const QLine* lines, int count) override
    {
        for (int i = 0; i < count; ++i) {
            const QLineF line(lines[i]);
            drawLines(&line, 1);
        }
    }
    void drawEllipse(const QRectF& rect) override
    {
        Log(QStringLiteral("ellipse ") + Box(rect) + PenText() + BrushText());
    }
    void drawEllipse(const QRect& rect) override { drawEllipse(QRectF(rect)); }
    void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override
    {
        QString text = mode == PolylineMode ? QStringLiteral("polyline") : QStringLiteral("polygon");
        for (int i = 0; i < count; ++i) {
            const QPoint p = transform_.map(points[i]).toPoint();
            text += QStringLiteral(" %1,%2").arg(p.x()).arg(p.y());
        }
        // An open polyline has no inside, so its line carries no brush text.
        Log(text + PenText() + (mode == PolylineMode ? QString() : BrushText()));
    }
    void drawPolygon(const QPoint* points, int count, PolygonDrawMode mode) override
    {
        QPolygonF polygon;
        for (int i = 0; i < count; ++i)
            polygon << QPointF(points[i]);
        drawPolygon(polygon.constData(), count, mode);
    }
    void drawPath(const QPainterPath& path) override
    {
        // A path is logged by the box around it; two paths with equal bounds give the same line.
        Log(QStringLiteral("path ") + Box(path.boundingRect()) + PenText() + BrushText());
    }
    void drawPixmap(const QRectF& r, const QPixmap&, const QRectF&) override
    {
        Log(QStringLiteral("image ") + Box(r));
    }
    void drawImage(const QRectF& r, const QImage&, const QRectF&, Qt::ImageConversionFlags) override
    {
        Log(QStringLiteral("image ") + Box(r));
    }
    void drawTiledPixmap(const QRectF& r, const QPixmap&, const QPointF&) override
    {
        Log(QStringLiteral("tiled ") + Box(r));
    }
    void drawTextItem(const QPointF& p, const QTextItem& item) override
    {
        const QPoint at = transform_.map(p).toPoint();
        Log(QStringLiteral("text %1,%2 \"%3\"").arg(at.x()).arg(at.y()).arg(item.text()) + PenText());
    }

private:
    void Log(QString line)
    {
        // Both the raster operation and the Porter-Duff mode read as " xor"; other modes show
        // their Qt number.
        if (mode_ == QPainter::RasterOp_SourceXorDestination || mode_ == QPainter::CompositionMode_Xor)
            line += QStringLiteral(" xor");
        else if (mode_ != QPainter::CompositionMode_SourceOver)
            line += QStringLiteral(" mode %1").arg(int(mode_));
        calls << line;
    }
    // Under a rotation mapRect gives the upright box around the turned rectangle. Position and
    // size are rounded one by one: x 0.5 with width 1.5 becomes 1 and 2.
    QString Box(const QRectF& r) const
    {
        const QRectF m = transform_.mapRect(r);
        const auto i = [](double v) { return int(std::lround(v)); };
        return QStringLiteral("%1,%2,%3,%4").arg(i(m.x())).arg(i(m.y())).arg(i(m.width())).arg(i(m.height()));
    }
    static QString ColorText(const QColor& c)
    {
        // Padded to eight digits, so a fully transparent black stays #00000000.
        return QStringLiteral("#%1").arg(c.rgba(), 8, 16, QLatin1Char('0')).toUpper();
    }
    QString PenText() const
    {
        if (pen_.style() == Qt::NoPen)
            return QStringLiteral(" pen none");
        // The width is the pen's own, before the transform, unlike the geometry.
        QString text = QStringLiteral(" pen ") + ColorText(pen_.color()) + QStringLiteral("/%1").arg(pen_.widthF());
        // Dotted and custom styles are logged as dashed too.
        if (pen_.style() != Qt::SolidLine)
            text += QStringLiteral(" dashed");
        return text;
    }
    QString BrushText() const
    {
        return brush_.style() == Qt::NoBrush ? QStringLiteral(" brush none")
                                             : QStringLiteral(" brush ") + ColorText(brush_.color());
    }

    QPen pen_;
    QBrush brush_;
    QTransform transform_;
    QPainter::CompositionMode mode_ = QPainter::CompositionMode_SourceOver;
};

RecordingDevice::RecordingDevice(int width, int height)
    : width_(width), height_(height), engine_(std::make_unique<RecordingEngine>())
{
}

// Defined here because the unique_ptr needs the complete engine class to delete it; the header has
// a forward declaration.
RecordingDevice::~RecordingDevice() = default;

const QStringList& RecordingDevice::Calls() const { return engine_->calls; }

QStringList RecordingDevice::CallsOf(const QString& op) const
{
    // The added space keeps op from matching a longer word that merely begins with it.
    QStringList found;
    for (const QString& line : engine_->calls)
        if (line.startsWith(op + QLatin1Char(' ')))
            found << line;
    return found;
}

void RecordingDevice::Clear() { engine_->calls.clear(); }

QPaintEngine* RecordingDevice::paintEngine() const { return engine_.get(); }

int RecordingDevice::metric(PaintDeviceMetric metric) const
{
    switch (metric) {
    case PdmWidth: return width_;
    case PdmHeight: return height_;
    // At 96 dots per inch a width of 192 is 50.8 mm, returned as 51.
    case PdmWidthMM: return int(std::lround(width_ * 25.4 / 96));
    case PdmHeightMM: return int(std::lround(height_ * 25.4 / 96));
    case PdmNumColors: return 0x7FFFFFFF;
    case PdmDepth: return 32;
    case PdmDpiX:
    case PdmDpiY:
    case PdmPhysicalDpiX:
    case PdmPhysicalDpiY: return 96;
    case PdmDevicePixelRatio: return 1;
    case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
    default: return 0;
    }
}

Status CreateRecordingGraphics(RecordingDevice* device, GraphicsPtr& graphics)
{
    return CreateFromPaintDevice(device, graphics);
}

} // namespace platform::imaging
