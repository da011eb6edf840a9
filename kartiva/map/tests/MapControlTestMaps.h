#pragma once
// Maps for the map control's tests and benchmarks: real raster maps made of generated
// tiles, and fake maps that draw plain colours, one of them slow and held at a gate until
// the test lets it go.

#include "kartiva/map/KorMapControl.h"
#include "kartiva/map/tests/ConverterTestSupport.h"

#include "common/base/CacheObjects.h"
#include "common/graphics/KorGraphics.h"
#include "platform/imaging/Drawing.h"

#include <QImage>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// A raster map of Columns x Rows generated tiles of Size pixels in WGS84, 0.0005 degrees
// per pixel from longitude 11, latitude 49 (or X0, Y0); tile colours run through a small palette,
// each tile with a dark cross, so that positions can be seen in a screenshot.
struct TRasterTestMap {
    QTemporaryDir Dir;
    ComPtr<IMapConfig> Config;
    ComPtr<IMapObject> Map;

    TRasterTestMap(int Columns, int Rows, int Size, int64_t Scale, const QString& Copyright = QString(),
                   int64_t Epsg = 0, double X0 = 11, double Y0 = 49)
    {
        ComPtr<IXMLKartivaMap> Root = RasterGrid(Epsg, Columns, Rows, Size, Size, X0, Y0, 0.0005);
        Root->Get_Options()->Set_opt_copyright(Copyright);
        const ComPtr<IXMLMap> Sub = Root->Get_MultiMap()->Get_Item(0);
        Sub->Get_ScaleOptions()->Set_Scale(Scale);
        Sub->Set_Directory(QString());
        static const QRgb Palette[5] = {qRgb(230, 190, 120), qRgb(150, 200, 140), qRgb(130, 170, 220),
                                        qRgb(220, 140, 140), qRgb(200, 200, 90)};
        for (int r = 0; r < Rows; ++r)
            for (int c = 0; c < Columns; ++c) {
                QImage Tile(Size, Size, QImage::Format_RGB32);
                Tile.fill(Palette[(r * Columns + c) % 5]);
                for (int i = 0; i < Size; ++i) {
                    Tile.setPixel(i, Size / 2, qRgb(40, 40, 40));
                    Tile.setPixel(Size / 2, i, qRgb(40, 40, 40));
                    Tile.setPixel(i, 0, qRgb(90, 90, 90));
                    Tile.setPixel(0, i, qRgb(90, 90, 90));
                }
                const QString Name = QStringLiteral("tile_%1_%2.png").arg(r).arg(c);
                Tile.save(Dir.filePath(Name));
                Sub->Get_RasterTile()->Get_Item(r * Columns + c)->Set_RelFilePath(Name);
            }
        const ComPtr<IDispatch> Object = CreateOleObject(QStringLiteral("KartivaMapRaster.MapModuleRaster"));
        ComPtr<IMapModule> Module;
        OleCheck(Object->QueryInterface(IMapModule::IID, reinterpret_cast<void**>(Module.ReleaseAndGetAddressOf())));
        Module->SetLoader(CreateObjectLoader(40).Get());
        Config = Module->OpenMapConfig(QString(), Root->GetXML(), Dir.path() + u'/', QString());
        Map = Module->OpenMap(Config.Get());
    }
};

// Fills the whole picture, or its left part, with one colour.
inline void FillTarget(intptr_t Graphics, int W, int H, TGPColor Color)
{
    const std::unique_ptr<TKorCanvas> Canvas =
        TKorCanvas::CreateFromHandle(reinterpret_cast<platform::imaging::Graphics*>(Graphics), 0);
    TKorSolidBrush Brush(Color);
    Canvas->FillRectangle(&Brush, TGPRect{0, 0, W, H});
}

// The configuration of the fake maps: one scale range for every sub-map, and sub-maps
// offered only when rows are given.
class TControlMapConfig : public TTestMapConfig {
public:
    using TTestMapConfig::TTestMapConfig;
    void MultiMapScaleRange(int32_t, int32_t& MinScale, int32_t& MaxScale) override
    {
        MinScale = minScale;
        MaxScale = maxScale;
    }
    bool MultiMapConfig(Variant&) override
    {
        ++multiMapAsked;
        return false;
    }
    int32_t minScale = 1, maxScale = 2147483647;
    int multiMapAsked = 0;
};

// A fake map that fills the picture with its colour, recording what it was given.
class TColourMap : public TTestMap {
public:
    TColourMap(IXMLKartivaMap* Schema, int32_t Features, TGPColor Color) : TTestMap(Schema, Features), color(Color)
    {
        config = ComPtr<TTestMapConfig>(new TControlMapConfig(Schema, Features));
    }
    TControlMapConfig* Config() const { return static_cast<TControlMapConfig*>(config.Get()); }
    void Draw(intptr_t pGraphics, const Variant& drawRect, int32_t dWidth, int32_t dHeight, int32_t quality,
              int32_t opacity, bool useSymbolic, IDrawCallback* callback) override
    {
        TTestMap::Draw(pGraphics, drawRect, dWidth, dHeight, quality, opacity, useSymbolic, callback);
        FillTarget(pGraphics, dWidth / Part, dHeight, color);
    }
    TGPColor color;
    int Part = 1; // 2: only the left half
};

// A slow map drawn on the paint thread: it fills the left half, then polls Aborted and
// reports progress when due, until the test opens the gate; then it fills the right half.
// Each draw fills with the next colour of its list.
class TSlowMap : public TTestMap {
public:
    TSlowMap(IXMLKartivaMap* Schema, std::vector<TGPColor> Colors) : TTestMap(Schema, 0x50), colors(std::move(Colors))
    {
        config = ComPtr<TTestMapConfig>(new TControlMapConfig(Schema, 0x50));
    }

    void Draw(intptr_t pGraphics, const Variant&, int32_t dWidth, int32_t dHeight, int32_t, int32_t,
              bool, IDrawCallback* callback) override
    {
        const int Draw = started.load();
        const TGPColor Color = colors[std::min<size_t>(size_t(Draw), colors.size() - 1)];
        // The first draw covers everything, later ones the left half.
        FillTarget(pGraphics, Draw == 0 ? dWidth : dWidth / 2, dHeight, Color);
        {
            std::lock_guard Guard(lock);
            ++started;
        }
        changed.notify_all();
        const auto Until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            if (callback->Get_Aborted()) {
                std::lock_guard Guard(lock);
                ++aborted;
                break;
            }
            if (clock && clock() >= callback->Get_NextDrawProgress()) {
                callback->DrawProgress(-1, pGraphics);
                std::lock_guard Guard(lock);
                ++progressed;
                changed.notify_all();
            }
            std::unique_lock Guard(lock);
            if (changed.wait_for(Guard, std::chrono::milliseconds(2), [this] { return open; }) ) {
                Guard.unlock();
                const std::unique_ptr<TKorCanvas> Canvas =
                    TKorCanvas::CreateFromHandle(reinterpret_cast<platform::imaging::Graphics*>(pGraphics), 0);
                TKorSolidBrush Brush(Color);
                Canvas->FillRectangle(&Brush, TGPRect{dWidth / 2, 0, dWidth - dWidth / 2, dHeight});
                break;
            }
            if (std::chrono::steady_clock::now() > Until)
                break; // a test that forgot the gate fails on its checks, not on a hang
        }
        {
            std::lock_guard Guard(lock);
            ++finished;
        }
        changed.notify_all();
    }

    void Open()
    {
        {
            std::lock_guard Guard(lock);
            open = true;
        }
        changed.notify_all();
    }
    // Waits (bounded) until Count reaches N.
    bool WaitFor(const std::atomic<int>& Count, int N)
    {
        std::unique_lock Guard(lock);
        return changed.wait_for(Guard, std::chrono::seconds(5), [&] { return Count.load() >= N; });
    }

    std::vector<TGPColor> colors;
    std::function<double()> clock;
    std::mutex lock;
    std::condition_variable changed;
    bool open = false;
    std::atomic<int> started{0}, progressed{0}, aborted{0}, finished{0};
};
