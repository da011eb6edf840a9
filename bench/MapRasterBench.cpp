// The raster map module: a Draw into 1920 x 1080 over an 8 x 5 grid of 256 x 256 JPEG
// tiles, cold (every tile decoded), warm (tiles in the loader, the buffer rebuilt) and
// recomposite only (one composite of the kept buffer); and the decoding of a chart of
// 10,000 x 8,000 pixels, with gdal_translate -of PNG on the same file beside it.

#include "common/base/CacheObjects.h"
#include "common/maps/description/KartivaMapDocument.h"
#include "common/maps/reader/KartivaMapReader.h"
#include "common/maps/reader/tests/BSBEncoder.h"
#include "kartiva/mapmodules/raster/MapModuleRaster.h"
#include "platform/imaging/Drawing.h"

#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Measures how the cost of a raster Draw splits between decoding tiles, rebuilding the buffer and
// compositing it, and how long a large chart takes to decode. The tile map and the chart are
// function-local statics, built on first use before the timed loop and then shared, while each
// drawing benchmark has a surface of its own. What a round finds already cached depends on the map
// object: a new one for the cold case, a kept one with its buffers released for the warm case, and
// an untouched one for the recomposite. The main function creates the Qt application before any of
// them runs.
constexpr int Columns = 8, Rows = 5, TileSize = 256, Width = 1920, Height = 1080;

struct TTileMap {
    QTemporaryDir Dir;
    ComPtr<IMapModule> Module{new TMapModuleRaster};
    ComPtr<IObjectLoader> Loader = CreateObjectLoader(40);
    ComPtr<IMapConfig> Config;
    Variant Frame;

    TTileMap()
    {
        const ComPtr<IXMLKartivaMap> Root = NewKartivaMap();
        Root->Set_GUID(QString::fromLatin1(SRasterMapModuleId));
        const ComPtr<IXMLMap> Map = Root->Get_MultiMap()->Add();
        SafeArray A = SafeArray::Create2(VT_VARIANT, 0, Columns * Rows - 1, 0, 5);
        for (int i = 0; i < Columns * Rows; ++i) {
            QImage Tile(TileSize, TileSize, QImage::Format_RGB32);
            // The tile's index goes into the red and green values, so the tiles differ in content.
            for (int y = 0; y < TileSize; ++y)
                for (int x = 0; x < TileSize; ++x)
                    Tile.setPixel(x, y, qRgb((x + i * 7) & 0xFF, (y * 3 + i) & 0xFF, (x ^ y) & 0xFF));
            const QString Name = QStringLiteral("tile%1.jpg").arg(i);
            Tile.save(Dir.filePath(Name), "JPEG", 85);
            Map->Get_RasterTile()->Add()->Set_RelFilePath(Name);
            // Multiplied before dividing, in whole numbers: tile 13 (column 5, row 1) lies at
            // (1200, 216) and is 240 x 216 large. Both divisions come out even, so the cells fill
            // the frame without gaps, and each tile of 256 x 256 is scaled. The last cell is the
            // tile's index in the order of adding above, so the two must stay in step.
            const double Cell[6] = {double(i % Columns * Width / Columns), double(i / Columns * Height / Rows),
                                    double(Width / Columns), double(Height / Rows), 0, double(i)};
            for (int c = 0; c < 6; ++c)
                A.Put({i, c}, c < 4 ? Variant(Cell[c]) : Variant(int32_t(Cell[c])));
        }
        Frame = Variant(std::move(A));
        Module->SetLoader(Loader.Get());
        // The map goes in as XML text; its tile names are relative, so the folder is passed along,
        // with a slash at its end.
        Config = Module->OpenMapConfig(QString(), Root->GetXML(), Dir.path() + u'/', QString());
    }
};

TTileMap& Tiles()
{
    static TTileMap map;
    return map;
}

// The picture is declared before its context: the constructor needs it, and it must outlive the
// context. Handle() lends the pointer without ownership, so the surface has to live as long as
// Draw uses it.
struct TSurface {
    std::unique_ptr<TKorGraphic> Picture = TKorGraphic::CreateNew(Width, Height, PixelFormat32bppARGB);
    platform::imaging::GraphicsPtr Graphics;
    TSurface() { CheckGdipStatus(platform::imaging::GetImageGraphicsContext(Picture->ImageHandle(), Graphics)); }
    intptr_t Handle() const { return reinterpret_cast<intptr_t>(Graphics.get()); }
};

void BM_DrawCold(benchmark::State& State)
{
    TTileMap& M = Tiles();
    TSurface Surface;
    for (auto _ : State) {
        // A new map object has a loader class of its own: none of its tiles is cached.
        const ComPtr<IMapObject> Map = M.Module->OpenMap(M.Config.Get());
        Map->Draw(Surface.Handle(), M.Frame, Width, Height, 1, 255, true, nullptr);
    }
}
BENCHMARK(BM_DrawCold)->Unit(benchmark::kMillisecond);

void BM_DrawWarm(benchmark::State& State)
{
    TTileMap& M = Tiles();
    TSurface Surface;
    const ComPtr<IMapObject> Map = M.Module->OpenMap(M.Config.Get());
    // Loads the tiles outside the timing; the loop then drops only the map's buffers.
    Map->Draw(Surface.Handle(), M.Frame, Width, Height, 1, 255, true, nullptr);
    for (auto _ : State) {
        Map->ReleaseBuffers();
        Map->Draw(Surface.Handle(), M.Frame, Width, Height, 1, 255, true, nullptr);
    }
}
BENCHMARK(BM_DrawWarm)->Unit(benchmark::kMillisecond);

void BM_Recomposite(benchmark::State& State)
{
    TTileMap& M = Tiles();
    TSurface Surface;
    const ComPtr<IMapObject> Map = M.Module->OpenMap(M.Config.Get());
    Map->Draw(Surface.Handle(), M.Frame, Width, Height, 1, 255, true, nullptr);
    // 255 or 128, from the two Arg calls below. The draw before the loop has the same frame and
    // size, so at most the opacity changes.
    const int32_t Opacity = int32_t(State.range(0));
    for (auto _ : State)
        Map->Draw(Surface.Handle(), M.Frame, Width, Height, 1, Opacity, true, nullptr);
}
BENCHMARK(BM_Recomposite)->Arg(255)->Arg(128)->Unit(benchmark::kMillisecond);

struct TBigChart {
    QTemporaryDir Dir;
    // Uses Dir, which therefore has to stay declared first.
    QString File = Dir.filePath(QStringLiteral("big.kap"));
    TBigChart() { WriteFile(File, EncodeChart(PatternChart(10000, 8000, 7, 100))); }
};

TBigChart& BigChart()
{
    static TBigChart chart;
    return chart;
}

void BM_ChartDecode(benchmark::State& State)
{
    TBigChart& C = BigChart();
    for (auto _ : State) {
        // A new reader each round, so that opening the file and decoding it are both timed again.
        const ComPtr<IMapReader> Reader = CreateRasterReader(QStringLiteral("kap"));
        Reader->Open(C.Dir.path(), QStringLiteral("big.kap"), QString::fromLatin1(SRasterMapModuleId), nullptr, nullptr);
        benchmark::DoNotOptimize(Reader->GetGraphic());
    }
}
BENCHMARK(BM_ChartDecode)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ChartGdalTranslatePng(benchmark::State& State)
{
    // Checked before BigChart(), so that no chart is encoded for nothing when the tool is missing.
    if (QStandardPaths::findExecutable(QStringLiteral("gdal_translate")).isEmpty()) {
        State.SkipWithError("gdal_translate is not installed");
        return;
    }
    TBigChart& C = BigChart();
    for (auto _ : State) {
        QProcess P;
        P.start(QStringLiteral("gdal_translate"),
                {QStringLiteral("-q"), QStringLiteral("-of"), QStringLiteral("PNG"), C.File, C.Dir.filePath(QStringLiteral("big.png"))});
        P.waitForFinished(-1);
    }
}
// The count is fixed because the library otherwise repeats until enough CPU time has passed in
// this process, and waiting for a child uses hardly any.
BENCHMARK(BM_ChartGdalTranslatePng)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    // Takes Qt's own options out of argc and argv first; the benchmark library then parses what is
    // left.
    QGuiApplication App(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
