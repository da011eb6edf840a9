// The vector and CAD map modules as the map control drives them, created by ProgID from the
// built libraries: Draw of a shapefile map of 10,000 polylines (made with ogr2ogr) with one
// row and with four rows (each row reads the map's file again), and the render of an SVG
// map of 2,000 shapes beside rsvg-convert on the same file (its start and PNG writing
// included).

#include "common/graphics/KorGraphics.h"
#include "kartiva/mapintf/KartivaMap_TLB.h"
#include "platform/com/ComObj.h"
#include "platform/com/ComServ.h"
#include "platform/com/ModuleLoader.h"
#include "platform/imaging/Drawing.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Times map drawing against files generated here. The world object registers the module libraries
// in a temporary registry, then writes a shapefile and an SVG picture; it is built on the first
// call of its accessor, which must come before a module is created by ProgID. The drawing
// benchmarks share one routine that opens the map, prepares a 1000 x 1000 picture and times Draw
// alone. The rsvg-convert benchmark starts a process on the same SVG in each round.
struct TWorld {
    // A registry of the benchmark's own, with the libraries registered in it.
    QTemporaryDir Registry;
    // A member only for its initialiser: members are set up in declaration order, so the variable
    // is set after Registry exists and before the constructor's body loads and registers a
    // library.
    bool Pointed = qputenv("FOTARIUM_REGISTRY_DIR", Registry.path().toLocal8Bit());
    std::vector<std::unique_ptr<TModuleLibrary>> Libraries;
    QTemporaryDir Dir;
    QString Shapefile, Svg;

    TWorld()
    {
        for (const char* Path : {STROVIA_PATH, KARTIVAGPS_PATH, KARTIVAMAPVECTOR_PATH, KARTIVAMAPCAD_PATH}) {
            Libraries.push_back(std::make_unique<TModuleLibrary>(QString::fromLatin1(Path)));
            reinterpret_cast<TDllRegisterServer>(Libraries.back()->RequireProc("DllRegisterServer"))();
        }
        QByteArray Json = R"({"type":"FeatureCollection","features":[)";
        for (int i = 0; i < 10000; ++i) {
            // A grid of 100 x 100 lines, 10 units apart; the division for Y is an integer one. For
            // i = 257 the line runs from (570, 20) through (577, 23) to (574, 29).
            const double X = (i % 100) * 10, Y = (i / 100) * 10;
            Json += (i ? "," : "") + QStringLiteral(R"({"type":"Feature","properties":{},"geometry":{"type":"LineString","coordinates":[[%1,%2],[%3,%4],[%5,%6]]}})")
                                          .arg(X).arg(Y).arg(X + 7).arg(Y + 3).arg(X + 4).arg(Y + 9).toUtf8();
        }
        Json += "]}";
        QFile J(Dir.filePath(QStringLiteral("lines.geojson")));
        J.open(QIODevice::WriteOnly);
        J.write(Json);
        // Closing flushes the buffered text, so that ogr2ogr reads the whole file.
        J.close();
        Shapefile = Dir.filePath(QStringLiteral("lines.shp"));
        QProcess::execute(QStringLiteral("ogr2ogr"), {QStringLiteral("-f"), QStringLiteral("ESRI Shapefile"), Shapefile, J.fileName()});
        QByteArray Text = R"(<svg xmlns="http://www.w3.org/2000/svg" width="1000" height="1000" viewBox="0 0 1000 1000">)";
        // The centres repeat after 1,000 circles, so the second thousand lies exactly on the
        // first. The colour is the low 24 bits of an unsigned product, padded to six hex digits: i
        // = 1 gives centre (37, 91) and fill #3779b1.
        for (int i = 0; i < 2000; ++i)
            Text += QStringLiteral(R"(<circle cx="%1" cy="%2" r="9" fill="#%3" stroke="black"/>)")
                        .arg((i * 37) % 1000).arg((i * 91) % 1000).arg((i * 2654435761u) & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUtf8();
        Text += "</svg>";
        Svg = Dir.filePath(QStringLiteral("map.svg"));
        QFile S(Svg);
        S.open(QIODevice::WriteOnly);
        S.write(Text);
    }
};

TWorld& World()
{
    static TWorld world;
    return world;
}

ComPtr<IMapObject> OpenFile(const char* ProgId, const QString& File)
{
    ComPtr<IMapModule> Module;
    OleCheck(CreateOleObject(QString::fromLatin1(ProgId))
                 ->QueryInterface(IMapModule::IID, reinterpret_cast<void**>(Module.ReleaseAndGetAddressOf())));
    return Module->OpenMap(Module->OpenMapConfig(QString(), QString(), QString(), File).Get());
}

// Rows of six cells: left, top, width, height as doubles, then two integer zeros. One row covers
// the whole 1000 x 1000 picture; four rows are its quarters, row 3 being (500, 500, 500, 500).
// Other counts don't cover the picture exactly.
Variant Frame(int Rows)
{
    SafeArray A = SafeArray::Create2(VT_VARIANT, 0, Rows - 1, 0, 5);
    for (int r = 0; r < Rows; ++r) {
        const double Cell[6] = {double((r % 2) * 500), double((r / 2) * 500), Rows == 1 ? 1000.0 : 500.0,
                                Rows == 1 ? 1000.0 : 500.0, 0, 0};
        for (int c = 0; c < 6; ++c)
            A.Put({r, c}, c < 4 ? Variant(Cell[c]) : Variant(int32_t(0)));
    }
    return Variant(std::move(A));
}

void DrawMap(benchmark::State& State, const char* ProgId, const QString& File, int Rows)
{
    const ComPtr<IMapObject> Map = OpenFile(ProgId, File);
    // Declared before Graphics, so that the picture is destroyed after the context drawing into
    // it.
    const std::unique_ptr<TKorGraphic> Picture = TKorGraphic::CreateNew(1000, 1000, PixelFormat32bppARGB);
    platform::imaging::GraphicsPtr Graphics;
    CheckGdipStatus(platform::imaging::GetImageGraphicsContext(Picture->ImageHandle(), Graphics));
    const Variant F = Frame(Rows);
    for (auto _ : State)
        Map->Draw(reinterpret_cast<intptr_t>(Graphics.get()), F, 1000, 1000, 1, 255, false, nullptr);
}

void BM_VectorDrawOneRow(benchmark::State& State) { DrawMap(State, "KartivaMapVector.MapModuleVector", World().Shapefile, 1); }
void BM_VectorDrawFourRows(benchmark::State& State) { DrawMap(State, "KartivaMapVector.MapModuleVector", World().Shapefile, 4); }
void BM_CadDrawSvg(benchmark::State& State) { DrawMap(State, "KartivaMapCAD.MapModuleCAD", World().Svg, 1); }

void BM_RsvgConvert(benchmark::State& State)
{
    const QString Out = World().Dir.filePath(QStringLiteral("rsvg.png"));
    for (auto _ : State) {
        // Not zero also when the process can't be started or crashes, as execute then returns -2
        // or -1.
        if (QProcess::execute(QStringLiteral("rsvg-convert"), {QStringLiteral("-o"), Out, World().Svg}) != 0) {
            State.SkipWithError("rsvg-convert failed or is not installed");
            return;
        }
    }
}

BENCHMARK(BM_VectorDrawOneRow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VectorDrawFourRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CadDrawSvg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RsvgConvert)->Unit(benchmark::kMillisecond);

} // namespace
