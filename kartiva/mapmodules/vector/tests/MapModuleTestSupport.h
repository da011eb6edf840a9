#pragma once
// What the map module tests share: component libraries registered in a registry folder
// of the test's own, the map control's off-screen picture, draw frames and the
// independent tools the drawings are judged by.

#include "common/graphics/KorGraphics.h"
#include "kartiva/mapintf/KartivaMap_TLB.h"
#include "platform/com/ComObj.h"
#include "platform/com/ComServ.h"
#include "platform/com/ModuleLoader.h"
#include "platform/imaging/Drawing.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QStandardPaths>

#include <array>
#include <memory>
#include <vector>

// A component library loaded and registered in the current registry folder.
class TRegisteredLibrary {
public:
    explicit TRegisteredLibrary(const char* Path) : library_(QString::fromLatin1(Path))
    {
        auto Register = reinterpret_cast<TDllRegisterServer>(library_.RequireProc("DllRegisterServer"));
        if (FAILED(Register()))
            throw Exception(QStringLiteral("cannot register %1").arg(QLatin1String(Path)));
    }

private:
    TModuleLibrary library_;
};

inline ComPtr<IMapModule> CreateMapModule(const char* ProgId)
{
    const ComPtr<IDispatch> Object = CreateOleObject(QString::fromLatin1(ProgId));
    ComPtr<IMapModule> Module;
    OleCheck(Object->QueryInterface(IMapModule::IID, reinterpret_cast<void**>(Module.ReleaseAndGetAddressOf())));
    return Module;
}

// The control's off-screen bitmap and a graphics on it; transparent at first.
class TMapTarget {
public:
    TMapTarget(int W, int H) : picture_(TKorGraphic::CreateNew(W, H, PixelFormat32bppARGB))
    {
        CheckGdipStatus(platform::imaging::GetImageGraphicsContext(picture_->ImageHandle(), graphics_));
        CheckGdipStatus(platform::imaging::GraphicsClear(graphics_.get(), 0));
    }
    intptr_t Handle() const { return reinterpret_cast<intptr_t>(graphics_.get()); }
    // Ends the drawing and gives the picture.
    QImage Image()
    {
        if (graphics_)
            platform::imaging::DeleteGraphics(graphics_);
        QImage Out(picture_->GetWidth(), picture_->GetHeight(), QImage::Format_ARGB32);
        for (int y = 0; y < Out.height(); ++y)
            for (int x = 0; x < Out.width(); ++x)
                Out.setPixel(x, y, picture_->GetPixel(x, y));
        return Out;
    }

private:
    std::unique_ptr<TKorGraphic> picture_;
    platform::imaging::GraphicsPtr graphics_;
};

// A draw frame of rows x, y, w, h, map, tile.
inline Variant DrawFrame(const std::vector<std::array<double, 6>>& Rows)
{
    SafeArray A = SafeArray::Create2(VT_VARIANT, 0, int32_t(Rows.size()) - 1, 0, 5);
    for (size_t r = 0; r < Rows.size(); ++r)
        for (int c = 0; c < 6; ++c)
            A.Put({int32_t(r), c}, c < 4 ? Variant(Rows[r][c]) : Variant(int32_t(Rows[r][c])));
    return Variant(std::move(A));
}

inline QString MapTool(const char* Name)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(Name));
}

// Runs a tool; its standard output, or fails the test.
inline QByteArray RunMapTool(const QString& Program, const QStringList& Args, const QByteArray& Input = {})
{
    QProcess P;
    P.start(Program, Args);
    if (!Input.isEmpty()) {
        P.write(Input);
    }
    P.closeWriteChannel();
    EXPECT_TRUE(P.waitForFinished(30000)) << Program.toStdString();
    EXPECT_EQ(P.exitCode(), 0) << Program.toStdString() << ": " << P.readAllStandardError().toStdString();
    return P.readAllStandardOutput();
}
