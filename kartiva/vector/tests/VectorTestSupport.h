/*
 * Gives a test its own component registration and captures painter output as plain records.
 * TStroviaRegistry sets up a registry folder and registers the library there, after which Make can
 * create objects by class id. Drawing code is then handed a QPainter on a TRecordingDevice. The
 * device's engine keeps the latest transform, pen and brush and turns the primitives it receives
 * into TPainted entries appended to Painted. The test reads Painted directly or picks out one kind
 * with Of.
 */
#pragma once
// What the vector library's tests share: the library registered in a registry folder of
// each test's own, objects created through the registry as a client creates them, and a
// paint device that records what drawing puts on it.

#include "kartiva/vectorintf/Strovia_TLB.h"
#include "platform/com/ComObj.h"
#include "platform/com/ComServ.h"
#include "platform/com/ModuleLoader.h"
#include "platform/testing/TestSupport.h"

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainterPath>
#include <QPolygonF>
#include <QRectF>
#include <QString>
#include <QTextItem>

#include <memory>
#include <vector>

// A component library loaded and registered in the current registry folder.
class TRegisteredLibrary {
public:
    explicit TRegisteredLibrary(const char* path) : library_(QString::fromLatin1(path))
    {
        // DllRegisterServer is the standard COM self-registration export and reports failure only
        // through its HRESULT. Turning that into an exception stops the test here instead of at a
        // later object creation.
        auto Register = reinterpret_cast<TDllRegisterServer>(library_.RequireProc("DllRegisterServer"));
        if (FAILED(Register()))
            throw Exception(QStringLiteral("cannot register %1").arg(QLatin1String(path)));
    }

private:
    TModuleLibrary library_;
};

// Members are built in declaration order, so the folder is in place before the library registers
// itself. Swapping them would run the registration before the test's folder exists. Destruction
// goes the other way, library first.
class TStroviaRegistry {
private:
    testsupport::ScopedRegistryDir dir_;
    TRegisteredLibrary library_{STROVIA_PATH};
};

template <class I>
ComPtr<I> Make(const Guid& clsid)
{
    return CreateComObjectAs<I>(clsid);
}

// One primitive as it reached the paint device, in device pixels.
struct TPainted {
    enum Kind { Ellipse, Stroke, Fill, Lines, Polygon, Rect, FillRect, Text, Image } What;
    QRectF Box;            // bounding box of the geometry
    QPolygonF Points;      // lines and polygons
    QRgb Colour = 0;       // the pen's colour, for fills the brush's
    double Width = 0;      // the pen's width
    Qt::PenStyle Dash = Qt::SolidLine;
    Qt::BrushStyle Brush = Qt::NoBrush;
    QString Words;
};

class TRecordingDevice : public QPaintDevice {
public:
    // The engine's constructor only stores the pointer, so it can be given this while the device
    // is still under construction.
    explicit TRecordingDevice(QSize size = QSize(400, 400)) : size_(size), engine_(std::make_unique<Engine>(this)) {}

    std::vector<TPainted> Painted;
    // Returns copies in painting order; the result is empty when nothing of that kind was drawn.
    std::vector<TPainted> Of(TPainted::Kind kind) const
    {
        std::vector<TPainted> out;
        for (const TPainted& p : Painted)
            if (p.What == kind)
                out.push_back(p);
        return out;
    }

    QPaintEngine* paintEngine() const override { return engine_.get(); }

protected:
    // At 96 dpi a pixel is 25.4 / 96 mm, hence 254 / 960 in integer arithmetic: 400 pixels give
    // 101600 / 960 = 105 mm, the fraction being dropped.
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth: return size_.width();
        case PdmHeight: return size_.height();
        case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return 96;
        case PdmDepth: return 32;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
        case PdmNumColors: return INT_MAX;
        case PdmWidthMM: return size_.width() * 254 / 960;
        case PdmHeightMM: return size_.height() * 254 / 960;
        }
        return 0;
    }

private:
    class Engine : public QPaintEngine {
    public:
        // AllFeatures tells QPainter to emulate nothing, transforms included, so geometry arrives
        // untransformed and the draw methods map it to device pixels themselves.
        explicit Engine(TRecordingDevice* device) : QPaintEngine(AllFeatures), device_(device) {}
        // Painted is not cleared here, so several painters in a row add to one list.
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        // QPainter flags only what has changed, so the parts not flagged must keep their stored
        // values.
        void updateState(const QPaintEngineState& state) override
        {
            if (state.state() & DirtyTransform)
                transform_ = state.transform();
            if (state.state() & DirtyPen)
                pen_ = state.pen();
            if (state.state() & DirtyBrush)
                brush_ = state.brush();
        }
        void drawEllipse(const QRectF& r) override { Add(TPainted::Ellipse, transform_.mapRect(r)); }
        // The absence of a pen marks a fill. A path with both pen and brush is recorded once, as a
        // Stroke in the pen's colour.
        void drawPath(const QPainterPath& path) override
        {
            const bool fill = pen_.style() == Qt::NoPen;
            TPainted p = Make(fill ? TPainted::Fill : TPainted::Stroke, transform_.map(path).boundingRect());
            // For a texture brush the top left pixel of the texture stands for the fill's colour.
            if (fill)
                p.Colour = brush_.style() == Qt::TexturePattern ? brush_.textureImage().pixel(0, 0) : brush_.color().rgba();
            device_->Painted.push_back(p);
        }
        // Points are mapped one by one, so a rotated shape keeps its real corners in Points while
        // Box only encloses them.
        void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override
        {
            QPolygonF polygon;
            for (int i = 0; i < count; ++i)
                polygon << transform_.map(points[i]);
            TPainted p = Make(mode == PolylineMode ? TPainted::Lines : TPainted::Polygon, polygon.boundingRect());
            p.Points = polygon;
            device_->Painted.push_back(p);
        }
        void drawRects(const QRectF* rects, int count) override
        {
            for (int i = 0; i < count; ++i) {
                const bool fill = pen_.style() == Qt::NoPen;
                TPainted p = Make(fill ? TPainted::FillRect : TPainted::Rect, transform_.mapRect(rects[i]));
                if (fill)
                    p.Colour = brush_.color().rgba();
                device_->Painted.push_back(p);
            }
        }
        // Goes through the floating-point overload one rectangle at a time, so both forms are
        // classified alike and keep their order.
        void drawRects(const QRect* rects, int count) override
        {
            for (int i = 0; i < count; ++i) {
                const QRectF r(rects[i]);
                drawRects(&r, 1);
            }
        }
        void drawTextItem(const QPointF& at, const QTextItem& item) override
        {
            // The box carries only the mapped text position; its size is empty.
            TPainted p = Make(TPainted::Text, QRectF(transform_.map(at), QSizeF()));
            p.Words = item.text();
            device_->Painted.push_back(p);
        }
        void drawPixmap(const QRectF& r, const QPixmap&, const QRectF&) override { Add(TPainted::Image, transform_.mapRect(r)); }
        void drawImage(const QRectF& r, const QImage&, const QRectF&, Qt::ImageConversionFlags) override
        {
            Add(TPainted::Image, transform_.mapRect(r));
        }
        Type type() const override { return User; }

        // The transform at the time of the call, for texts.
        QTransform transform_;

    private:
        TPainted Make(TPainted::Kind kind, const QRectF& box) const
        {
            // The values follow TPainted's field order, so a field added or moved there has to be
            // matched here.
            TPainted p{kind, box, {}, pen_.color().rgba(), pen_.widthF(), pen_.style(), brush_.style(), {}};
            return p;
        }
        void Add(TPainted::Kind kind, const QRectF& box) { device_->Painted.push_back(Make(kind, box)); }

        TRecordingDevice* device_;
        QPen pen_;
        QBrush brush_;
    };

    QSize size_;
    std::unique_ptr<Engine> engine_;
};
