/*
 * A QPainter opened on the canvas fetches its engine through paintEngine, and the engine's draw
 * overrides append to Drawn in the order of painting. Qt reports a changed transform to
 * updateState before the draws it concerns; the engine keeps the latest one and maps positions
 * with it, so the entries are in device coordinates. Nothing here empties Drawn: a second painter
 * adds to the entries of the first, and a test that wants a fresh list takes a new canvas.
 */
#pragma once
// A paint device that records what is drawn on it (images with their target rectangles, texts
// with the point they start at) in integer geometry, so drawing code is tested without
// depending on fonts or pixels.

#include <QPaintDevice>
#include <QPaintEngine>
#include <QRect>
#include <QString>
#include <QTextItem>

#include <memory>
#include <vector>

namespace shelltest {

struct TDrawn {
    enum Kind { Image, Words, Fill } What;
    QRect Rect;   // images and fills: the target; texts: the start point as a 0 x 0 rect
    QString Text;
};

class TRecordingCanvas : public QPaintDevice {
public:
    explicit TRecordingCanvas(QSize Size = QSize(400, 400)) : size_(Size), engine_(std::make_unique<Engine>(this)) {}
    ~TRecordingCanvas() override = default;

    std::vector<TDrawn> Drawn;

    QPaintEngine* paintEngine() const override { return engine_.get(); }

protected:
    int metric(PaintDeviceMetric Metric) const override
    {
        switch (Metric) {
        case PdmWidth:
            return size_.width();
        case PdmHeight:
            return size_.height();
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(QPaintDevice::devicePixelRatioFScale());
        case PdmNumColors:
            return INT_MAX;
        case PdmWidthMM:
            // 254 / 960 is 25.4 mm over 96 pixels, matching the dpi above: 400 pixels give 101600
            // / 960 = 105 mm, cut to an integer.
            return size_.width() * 254 / 960;
        case PdmHeightMM:
            return size_.height() * 254 / 960;
        }
        return 0;
    }

private:
    class Engine : public QPaintEngine {
    public:
        // With AllFeatures claimed, Qt leaves transforms to the engine instead of applying them
        // itself, so the draw overrides have to map.
        explicit Engine(TRecordingCanvas* Canvas) : QPaintEngine(AllFeatures), canvas_(Canvas) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState& State) override
        {
            if (State.state() & DirtyTransform)
                transform_ = State.transform();
        }
        void drawPixmap(const QRectF& R, const QPixmap&, const QRectF&) override { Add(TDrawn::Image, R); }
        void drawImage(const QRectF& R, const QImage&, const QRectF&, Qt::ImageConversionFlags) override
        {
            Add(TDrawn::Image, R);
        }
        void drawTextItem(const QPointF& P, const QTextItem& Item) override
        {
            // P is the start of the baseline, not the top of the text, so the recorded y lies
            // inside the line's height.
            const QPointF at = transform_.map(P);
            canvas_->Drawn.push_back({TDrawn::Words, QRect(at.toPoint(), QSize(0, 0)), Item.text()});
        }
        void drawRects(const QRectF* Rects, int Count) override
        {
            for (int i = 0; i < Count; ++i)
                Add(TDrawn::Fill, Rects[i]);
        }
        // Shapes that Qt breaks down into polygons leave no entry.
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        Type type() const override { return User; }

    private:
        void Add(TDrawn::Kind Kind, const QRectF& R)
        {
            canvas_->Drawn.push_back({Kind, transform_.mapRect(R).toRect(), QString()});
        }
        TRecordingCanvas* canvas_;
        QTransform transform_;
    };

    QSize size_;
    std::unique_ptr<Engine> engine_;
};

} // namespace shelltest
