// A map description of 5,000 raster tiles with 4 reference points each (about 4 MB):
// loading it, the first read of every point and every tile's bounds, and the same read
// again from the node objects' caches. With KARTIVA_BENCH_FILE set, the description is
// also written there, so that `xmllint --noout` can be timed on the same file.

#include "common/maps/description/KartivaMapDocument.h"

#include <QFile>

#include <benchmark/benchmark.h>

namespace {

// The tiles fill a grid 100 columns wide, so 5000 of them give 50 rows; the width is written out
// in DescriptionText, and changing this count alters only the number of rows.
constexpr int TileCount = 5000;
// The two low bits of a point's number choose its corner, so 4 covers each corner once; a point 4
// would lie a further tile height below.
constexpr int PointsPerTile = 4;

const QString& DescriptionText()
{
    // Built on the first call and kept for the process, so all benchmarks load the same text; each
    // fetches it before its timed loop.
    static const QString text = [] {
        const ComPtr<IXMLKartivaMap> Root = NewKartivaMap();
        Root->Set_GUID(QString::fromLatin1(SRasterMapModuleId));
        const ComPtr<IXMLMap> Map = Root->Get_MultiMap()->Add();
        Map->Set_Directory(QStringLiteral("Tiles/"));
        const ComPtr<IXMLRasterTileList> Tiles = Map->Get_RasterTile();
        for (int t = 0; t < TileCount; ++t) {
            const ComPtr<IXMLRasterTile> Tile = Tiles->Add();
            // Row by row: tile 250 is column 50, row 2, with pixels 12800 to 13055 across and 512
            // to 767 down, both ends included.
            const int Col = t % 100, Row = t / 100;
            Tile->Set_RelFilePath(QStringLiteral("tile_%1_%2.png").arg(Row).arg(Col));
            Tile->Set_GlobalXMin(Col * 256);
            Tile->Set_GlobalXMax(Col * 256 + 255);
            Tile->Set_GlobalYMin(Row * 256);
            Tile->Set_GlobalYMax(Row * 256 + 255);
            const ComPtr<IXMLGeoReference> Geo = Tile->Get_Georeference();
            Geo->Set_Typ(4);
            for (int p = 0; p < PointsPerTile; ++p) {
                const ComPtr<IXMLGeo_point> Point = Geo->Get_geo_point()->Add();
                Point->Set_Typ(2 + p);
                // Bit 0 of p moves to the right edge, bit 1 to the bottom edge: p = 3 is the lower
                // right corner, 255 pixels from the tile's origin both ways.
                Point->Set_PixelX(Col * 256 + (p & 1) * 255);
                Point->Set_PixelY(Row * 256 + (p >> 1) * 255);
                Point->Set_X(446000.125 + Col * 640.5 + (p & 1) * 640.25);
                // Y and latitude fall as the rows go down, while pixel rows count upwards.
                Point->Set_Y(5210000.375 - Row * 640.5 - (p >> 1) * 640.25);
                Point->Set_Latitude(47.0312345678 - Row * 0.0057 - (p >> 1) * 0.00571234);
                Point->Set_Longitude(12.2912345678 + Col * 0.0084 + (p & 1) * 0.00841234);
            }
        }
        // Inside the static's initializer, so the file is written at most once per run.
        const QString file = qEnvironmentVariable("KARTIVA_BENCH_FILE");
        if (!file.isEmpty())
            Root->GetOwnerDocument()->SaveToFile(file);
        return Root->GetOwnerDocument()->GetXML();
    }();
    return text;
}

// Every point's values and every tile's bounds, as the map library reads them.
double ReadAll(IXMLKartivaMap* Root)
{
    double Sum = 0;
    // Only the first map is read, the single one DescriptionText adds.
    const ComPtr<IXMLRasterTileList> Tiles = Root->Get_MultiMap()->Get_Item(0)->Get_RasterTile();
    const int Count = Tiles->GetCount();
    for (int t = 0; t < Count; ++t) {
        const ComPtr<IXMLRasterTile> Tile = Tiles->Get_Item(t);
        int32_t X0, X1, Y0, Y1;
        Tile->GetBounds(X0, X1, Y0, Y1);
        Sum += X0 + X1 + Y0 + Y1;
        const ComPtr<IXMLGeo_pointList> Points = Tile->Get_Georeference()->Get_geo_point();
        for (int p = 0; p < Points->GetCount(); ++p) {
            int64_t Typ, PX, PY;
            double X, Y, Z, Lat, Lon;
            Points->Get_Item(p)->GetValues(Typ, PX, PY, X, Y, Z, Lat, Lon);
            Sum += double(Typ + PX + PY) + X + Y + Z + Lat + Lon;
        }
    }
    // The sum depends on every value read, and callers pass it to DoNotOptimize so that the reads
    // cannot be dropped.
    return Sum;
}

void BM_LoadDescription(benchmark::State& state)
{
    const QString& Text = DescriptionText();
    for (auto _ : state) {
        // Root goes out of scope within the timed loop, so its release counts here, unlike in the
        // first-read benchmark.
        const ComPtr<IXMLKartivaMap> Root = LoadKartivaMap(Text, QStringLiteral("/maps/"));
        benchmark::DoNotOptimize(Root.Get());
    }
    state.SetBytesProcessed(state.iterations() * Text.toUtf8().size());
}
BENCHMARK(BM_LoadDescription)->Unit(benchmark::kMillisecond);

void BM_FirstReadOfPointsAndBounds(benchmark::State& state)
{
    const QString& Text = DescriptionText();
    for (auto _ : state) {
        state.PauseTiming();
        // A fresh document for each iteration, as ReadAll leaves the node objects' caches filled.
        ComPtr<IXMLKartivaMap> Root = LoadKartivaMap(Text, QStringLiteral("/maps/"));
        state.ResumeTiming();
        benchmark::DoNotOptimize(ReadAll(Root.Get()));
        state.PauseTiming();
        Root = nullptr; // freeing the document is not part of the read
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstReadOfPointsAndBounds)->Unit(benchmark::kMillisecond);

void BM_CachedReadOfPointsAndBounds(benchmark::State& state)
{
    const ComPtr<IXMLKartivaMap> Root = LoadKartivaMap(DescriptionText(), QStringLiteral("/maps/"));
    // An untimed pass fills the caches; Root must outlive the loop to keep them.
    benchmark::DoNotOptimize(ReadAll(Root.Get()));
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadAll(Root.Get()));
}
BENCHMARK(BM_CachedReadOfPointsAndBounds)->Unit(benchmark::kMillisecond);

} // namespace
