// The raster map module as the map library meets it: created by ProgID from the built
// library in a registry of the test's own, given a loader, asked for configurations and
// map objects, and drawn into a picture as the map control draws.

#include "kartiva/mapmodules/raster/KartivaMapRaster_TLB.h"

#include "common/base/CacheObjects.h"
#include "common/graphics/KorGraphics.h"
#include "common/maps/description/KartivaMapDocument.h"
#include "common/maps/description/tests/OpenSslTiles.h"
#include "common/maps/reader/tests/BSBEncoder.h"
#include "kartiva/mapintf/tests/KartivaMapStubs.h"
#include "platform/com/ComServ.h"
#include "platform/com/ModuleLoader.h"
#include "platform/imaging/Drawing.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <atomic>
#include <functional>

using testsupport::ErrorOf;
using testsupport::HaveOpenSsl;

namespace {

const QString kRasterId = QString::fromLatin1(SRasterMapModuleId);

// The module library registered into a registry folder of the test's own.
class TRasterModuleRegistry {
public:
    TRasterModuleRegistry() : library_(QStringLiteral(KARTIVAMAPRASTER_PATH))
    {
        auto Register = reinterpret_cast<TDllRegisterServer>(library_.RequireProc("DllRegisterServer"));
        if (FAILED(Register()))
            throw Exception(QStringLiteral("cannot register the raster module"));
    }
    ComPtr<IMapModule> Module() const
    {
        const ComPtr<IDispatch> Object = CreateOleObject(QString::fromLatin1(SMapModuleRasterProgID));
        ComPtr<IMapModule> Module;
        OleCheck(Object->QueryInterface(IMapModule::IID, reinterpret_cast<void**>(Module.ReleaseAndGetAddressOf())));
        return Module;
    }

private:
    testsupport::ScopedRegistryDir dir_;
    TModuleLibrary library_;
};

// A loader that counts the requests the map objects make.
class TCountingLoader : public TComObject<IObjectLoader> {
public:
    TCountingLoader() : inner_(CreateObjectLoader(40)) {}
    std::atomic<int> Requests{0};
    std::atomic<int> Cancels{0};
    std::atomic<int> Fetches{0};

    uint8_t GetMemoryPercentage() override { return inner_->GetMemoryPercentage(); }
    void SetMemoryPercentage(uint8_t P) override { inner_->SetMemoryPercentage(P); }
    uint64_t GetUsedMemory() override { return inner_->GetUsedMemory(); }
    uint64_t GetMemoryLimit() override { return inner_->GetMemoryLimit(); }
    uint16_t RegisterClass(const TObjLoadEvent& B, const TObjLoadEvent& A, const TObjLoadEvent& L, uint16_t W, bool b,
                           bool a, bool l) override
    {
        return inner_->RegisterClass(B, A, L, W, b, a, l);
    }
    void UnregisterClass(uint16_t C) override { inner_->UnregisterClass(C); }
    TObject* GetObject(uint16_t C, const Variant& K, bool Now) override
    {
        ++Fetches;
        return inner_->GetObject(C, K, Now);
    }
    bool IsLoaded(uint16_t C, const Variant& K) override { return inner_->IsLoaded(C, K); }
    void Remove(uint16_t C, const Variant& K) override { inner_->Remove(C, K); }
    bool Request(uint16_t C, const Variant& K) override
    {
        ++Requests;
        return inner_->Request(C, K);
    }
    bool RequestAt(uint16_t C, const Variant& K, TDateTime T) override
    {
        ++Requests;
        return inner_->RequestAt(C, K, T);
    }
    void CancelRequest(uint16_t C, const Variant& K) override
    {
        ++Cancels;
        inner_->CancelRequest(C, K);
    }
    bool LockObject(uint16_t C, const Variant& K) override { return inner_->LockObject(C, K); }
    void UnlockObject(uint16_t C, const Variant& K) override { inner_->UnlockObject(C, K); }
    void SetTimestamp(uint16_t C, const Variant& K, TDateTime T) override { inner_->SetTimestamp(C, K, T); }
    void BeginAccess() override { inner_->BeginAccess(); }
    void EndAccess() override { inner_->EndAccess(); }

private:
    ComPtr<IObjectLoader> inner_;
};

// The paint callback: progress is always due; it aborts after a number of tiles.
class TTestCallback : public TComObject<IDrawCallback> {
public:
    int AbortAfter = -1; // progress reports before Aborted answers true; -1 never
    int Reports = 0;
    int Locks = 0;
    void DrawProgress(int8_t percent, intptr_t&) override
    {
        EXPECT_EQ(percent, -1);
        ++Reports;
    }
    bool Get_Aborted() override { return AbortAfter >= 0 && Reports >= AbortAfter; }
    double Get_NextDrawProgress() override { return 0; }
    void Lock() override { ++Locks; }
    void Unlock() override {}
};

// The control's off-screen bitmap and a graphics on it.
class TTarget {
public:
    TTarget(int W, int H) : picture_(TKorGraphic::CreateNew(W, H, PixelFormat32bppARGB))
    {
        CheckGdipStatus(platform::imaging::GetImageGraphicsContext(picture_->ImageHandle(), graphics_));
    }
    intptr_t Handle() const { return reinterpret_cast<intptr_t>(graphics_.get()); }
    // Ends the drawing and gives the pixel.
    TGPColor Pixel(int X, int Y)
    {
        if (graphics_)
            platform::imaging::DeleteGraphics(graphics_);
        return picture_->GetPixel(X, Y);
    }

private:
    std::unique_ptr<TKorGraphic> picture_;
    platform::imaging::GraphicsPtr graphics_;
};

void SaveTile(const QString& FileName, QRgb Color, int Size = 64)
{
    QImage Tile(Size, Size, QImage::Format_RGB32);
    Tile.fill(Color);
    ASSERT_TRUE(Tile.save(FileName));
}

// A description of one sub-map with the given tiles, all in Folder.
QString TileDescription(const QStringList& Tiles)
{
    const ComPtr<IXMLKartivaMap> Root = NewKartivaMap();
    Root->Set_GUID(kRasterId);
    const ComPtr<IXMLMap> Map = Root->Get_MultiMap()->Add();
    Map->Set_Directory(QString());
    for (const QString& Tile : Tiles)
        Map->Get_RasterTile()->Add()->Set_RelFilePath(Tile);
    return Root->GetXML();
}

// The draw frame of a 2 x 2 grid of tiles, each Cell pixels wide, then the rows given.
Variant GridFrame(int Cell, const std::vector<std::array<double, 6>>& Extra = {})
{
    std::vector<std::array<double, 6>> Rows;
    for (int i = 0; i < 4; ++i)
        Rows.push_back({double(i % 2 * Cell), double(i / 2 * Cell), double(Cell), double(Cell), 0, double(i)});
    Rows.insert(Rows.end(), Extra.begin(), Extra.end());
    SafeArray A = SafeArray::Create2(VT_VARIANT, 0, int32_t(Rows.size()) - 1, 0, 5);
    for (size_t r = 0; r < Rows.size(); ++r)
        for (int c = 0; c < 6; ++c)
            A.Put({int32_t(r), c}, c < 4 ? Variant(Rows[r][size_t(c)]) : Variant(int32_t(Rows[r][size_t(c)])));
    return Variant(std::move(A));
}

const QRgb kColors[4] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 0)};

struct TGridMap {
    QTemporaryDir Dir;
    ComPtr<IMapConfig> Config;
    ComPtr<IMapObject> Map;
    ComPtr<TCountingLoader> Loader{new TCountingLoader};

    explicit TGridMap(IMapModule* Module)
    {
        QStringList Names;
        for (int i = 0; i < 4; ++i) {
            Names << QStringLiteral("tile%1.png").arg(i);
            SaveTile(Dir.filePath(Names.last()), kColors[i]);
        }
        Module->SetLoader(Loader.Get());
        Config = Module->OpenMapConfig(QString(), TileDescription(Names), Dir.path() + u'/', QString());
        Map = Module->OpenMap(Config.Get());
    }
};

} // namespace

// 2 x 2 tiles drawn into 512 x 512: each tile's colour at its centre at qualities 0 and
// 1, nothing at quality 2.
TEST(RasterMapObject, DrawsTheTilesOfTheFrame)
{
    TRasterModuleRegistry Registry;
    const ComPtr<IMapModule> Module = Registry.Module();
    EXPECT_EQ(Module->GetModuleVersion(), 2);
    TGridMap Grid(Module.Get());
    for (int Quality : {0, 1, 2}) {
        TTarget Target(512, 512);
        Grid.Map->Draw(Target.Handle(), GridFrame(256), 512, 512, Quality, 255, true, nullptr);
        for (int i = 0; i < 4; ++i) {
            const TGPColor Pixel = Target.Pixel(128 + i % 2 * 256, 128 + i / 2 * 256);
            if (Quality < 2)
                EXPECT_EQ(Pixel, TGPColor(kColors[i])) << "quality " << Quality << " tile " << i;
            else
                EXPECT_EQ(Pixel >> 24, 0u) << "tile " << i;
        }
    }
    EXPECT_EQ(Grid.Map->Get_mapConfig().Get(), Grid.Config.Get());
    Grid.Map->Set_MapIndex(5);
    EXPECT_EQ(Grid.Map->Get_MapIndex(), 0);
    int32_t Bits = 0, Palette = -1;
    Grid.Map->OptimalBitmapParams(Bits, Palette);
    EXPECT_EQ(Bits, 24); // the PNG tiles load as RGB
}

// The buffer is kept while the key row and quality stay: a second Draw makes no loader
// requests and composites through the alpha factor; ReleaseBuffers forces a rebuild.
TEST(RasterMapObject, KeepsItsBufferForTheSameFrame)
{
    TRasterModuleRegistry Registry;
    const ComPtr<IMapModule> Module = Registry.Module();
    TGridMap Grid(Module.Get());
    // A row near the view (no size) is requested but not drawn.
    const Variant Frame = GridFrame(256, {{600, 0, 0, 256, 0, 3}});
    {
        TTarget Target(512, 512);
        Grid.Map->Draw(Target.Handle(), Frame, 512, 512, 0, 255, true, nullptr);
    }
    EXPECT_EQ(Grid.Loader->Requests, 4 * 2 + 1);
    Grid.Loader->Requests = 0;
    TTarget Half(512, 512);
    Grid.Map->Draw(Half.Handle(), GridFrame(256, {{0, 0, 1, 1, 0, 0}}), 512, 512, 0, 128, true, nullptr);
    EXPECT_EQ(Grid.Loader->Requests, 0);
    EXPECT_EQ(Half.Pixel(128, 128), 0x80FF0000u);
    for (int Opacity : {0, 256}) {
        TTarget None(512, 512);
        Grid.Map->Draw(None.Handle(), Frame, 512, 512, 0, Opacity, true, nullptr);
        EXPECT_EQ(None.Pixel(128, 128) >> 24, 0u) << Opacity;
    }
    EXPECT_EQ(Grid.Loader->Requests, 0);

    EXPECT_EQ(Grid.Loader->Fetches, 4);
    Grid.Map->ReleaseBuffers();
    TTarget Again(512, 512);
    Grid.Map->Draw(Again.Handle(), Frame, 512, 512, 0, 255, true, nullptr);
    EXPECT_EQ(Grid.Loader->Fetches, 8); // rebuilt; its tiles were requested already
    EXPECT_EQ(Again.Pixel(384, 384), TGPColor(kColors[3]));

    // An empty frame shows the buffer as it is, and the next frame rebuilds it.
    TTarget Empty(512, 512);
    Grid.Map->Draw(Empty.Handle(), Variant(), 512, 512, 0, 128, true, nullptr);
    EXPECT_EQ(Empty.Pixel(384, 384), TGPColor(kColors[3]));
    EXPECT_EQ(Grid.Loader->Fetches, 8);
    TTarget After(512, 512);
    Grid.Map->Draw(After.Handle(), Frame, 512, 512, 0, 255, true, nullptr);
    EXPECT_EQ(Grid.Loader->Fetches, 12);
}

// An aborted rebuild leaves the tiles drawn so far; the next Draw with the same key row
// composites that partial buffer.
TEST(RasterMapObject, AbortedDrawLeavesAPartialBuffer)
{
    TRasterModuleRegistry Registry;
    const ComPtr<IMapModule> Module = Registry.Module();
    TGridMap Grid(Module.Get());
    ComPtr<TTestCallback> Callback(new TTestCallback);
    Callback->AbortAfter = 1;
    {
        TTarget Target(512, 512);
        Grid.Map->Draw(Target.Handle(), GridFrame(256), 512, 512, 0, 255, true, Callback.Get());
        EXPECT_EQ(Callback->Reports, 1);
        EXPECT_GE(Callback->Locks, 2);
    }
    TTarget Target(512, 512);
    Grid.Map->Draw(Target.Handle(), GridFrame(256), 512, 512, 0, 255, true, nullptr);
    EXPECT_EQ(Target.Pixel(128, 128), TGPColor(kColors[0]));
    EXPECT_EQ(Target.Pixel(384, 128), TGPColor(kColors[1]));
    EXPECT_EQ(Target.Pixel(128, 384) >> 24, 0u);
    EXPECT_EQ(Target.Pixel(384, 384) >> 24, 0u);
    EXPECT_TRUE(ErrorOf([&] { Grid.Map->Draw(Target.Handle(), Variant(int32_t(3)), 512, 512, 0, 255, true, nullptr); }).size() > 0);
}

// A tile enciphered by openssl draws once the key is given; a key longer than the cipher
// takes is refused with "Unknown algorithm" and a valid key given after it still works.
TEST(RasterMapObject, DrawsEncipheredTiles)
{
    if (!HaveOpenSsl())
        GTEST_SKIP() << "openssl is not installed";
    TRasterModuleRegistry Registry;
    const ComPtr<IMapModule> Module = Registry.Module();
    QTemporaryDir Dir;
    SaveTile(Dir.filePath(QStringLiteral("plain.png")), qRgb(20, 40, 250), 37);
    QFile Plain(Dir.filePath(QStringLiteral("plain.png")));
    ASSERT_TRUE(Plain.open(QIODevice::ReadOnly));
    const QByteArray Key = "Tarnvelk 58 Ropq";
    WriteFile(Dir.filePath(QStringLiteral("secret.png")), testsupport::EncipheredTile(QString::fromLatin1(Key.toHex()), Plain.readAll()));

    ComPtr<TCountingLoader> Loader(new TCountingLoader);
    Module->SetLoader(Loader.Get());
    const QStringList Tiles(4, QStringLiteral("secret.png"));
    const ComPtr<IMapConfig> Config = Module->OpenMapConfig(QString(), TileDescription(Tiles), Dir.path() + u'/', QString());
    for (bool BadKeyFirst : {false, true}) {
        const ComPtr<IMapObject> Map = Module->OpenMap(Config.Get());
        if (BadKeyFirst) {
            try {
                Map->InitDecryption(QString(57, u'k'));
                ADD_FAILURE() << "a 57-character key was taken";
            } catch (const EOleException& E) {
                EXPECT_EQ(E.Message(), QStringLiteral("Unknown algorithm"));
                EXPECT_EQ(E.ErrorCode(), E_FAIL);
                EXPECT_EQ(E.Source(), QStringLiteral("KartivaMapRaster"));
            }
        }
        Map->InitDecryption(QString::fromLatin1(Key));
        Map->InitDecryption(QStringLiteral("another key")); // ignored
        TTarget Target(512, 512);
        Map->Draw(Target.Handle(), GridFrame(256), 512, 512, 0, 255, true, nullptr);
        EXPECT_EQ(Target.Pixel(300, 300), 0xFF1428FAu) << BadKeyFirst;
    }
    // Without a key the tile does not decode and is not drawn.
    const ComPtr<IMapObject> Plainly = Module->OpenMap(Config.Get());
    Plainly->InitDecryption(QString());
    TTarget Target(512, 512);
    Plainly->Draw(Target.Handle(), GridFrame(256), 512, 512, 0, 255, true, nullptr);
    EXPECT_EQ(Target.Pixel(300, 300) >> 24, 0u);
}

// A chart opened as a single file is a one-map description of the chart's size, drawn
// through its palette.
TEST(RasterMapConfig, SingleChartFile)
{
    TRasterModuleRegistry Registry;
    const ComPtr<IMapModule> Module = Registry.Module();
    QTemporaryDir Dir;
    TTestChart Chart = PatternChart(41, 23, 4, 5);
    Chart.Palette = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF};
    for (auto& C : Chart.Colors)
        C = 3;
    WriteFile(Dir.filePath(QStringLiteral("chart.kap")), EncodeChart(Chart));
    ComPtr<TCountingLoader> Loader(new TCountingLoader);
    Module->SetLoader(Loader.Get());
    const ComPtr<IMapConfig> Config =
        Module->OpenMapConfig(QString(), QString(), Dir.path() + u'/', Dir.filePath(QStringLiteral("chart.kap")));
    const ComPtr<IXMLKartivaMap> Desc = Config->Get_MapSchema();
    ASSERT_EQ(Desc->Get_MultiMap()->GetCount(), 1);
    const ComPtr<IXMLMap> Map = Desc->Get_MultiMap()->Get_Item(0);
    EXPECT_EQ(Map->Get_MapWidth(), 41);
    EXPECT_EQ(Map->Get_MapHeight(), 23);
    EXPECT_EQ(Map->Get_RasterTile()->Get_Item(0)->Get_RelFilePath(), QStringLiteral("chart.kap"));
    EXPECT_EQ(Config->Get_Features(), 88);
    EXPECT_EQ(Config->Get_Module(), kRasterId);

    const ComPtr<IMapObject> Object = Module->OpenMap(Config.Get());
    SafeArray A = SafeArray::Create2(VT_VARIANT, 0, 0, 0, 5);
    const double Row[6] = {0, 0, 82, 46, 0, 0};
    for (int c = 0; c < 6; ++c)
        A.Put({0, c}, Variant(Row[c]));
    TTarget Target(100, 100);
    Object->Draw(Target.Handle(), Variant(std::move(A)), 100, 100, 1, 255, true, nullptr);
    EXPECT_EQ(Target.Pixel(40, 20), 0xFF0000FFu);
    EXPECT_EQ(Target.Pixel(90, 20) >> 24, 0u);
    int32_t Bits = 0, Palette = 0;
    Object->OptimalBitmapParams(Bits, Palette);
    EXPECT_EQ(Bits, 4);
}
