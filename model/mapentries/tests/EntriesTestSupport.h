#pragma once
// The registry of a map entries test: the GPS library (coordinate converter), the map
// library and the raster module registered from the build, the tile keys, and the map
// readers installed.

#include "common/maps/description/TileCipher.h"
#include "common/maps/reader/KartivaMapReader.h"
#include "platform/com/ComServ.h"
#include "platform/com/ModuleLoader.h"
#include "platform/registry/Registry.h"
#include "platform/testing/TestSupport.h"

#include <QFileInfo>
#include <QBuffer>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QImage>

#include <memory>
#include <vector>

namespace entriestest {

inline const QString TileKey1Text = QStringLiteral("Kachelschluessel"); // openssl keys Blowfish with 16 bytes

class TComponents {
public:
    // OwnRegistry false: into the registry folder set up already.
    explicit TComponents(bool OwnRegistry = true, std::initializer_list<const char*> Paths = {KARTIVAGPS_PATH})
    {
        if (OwnRegistry)
            dir_ = std::make_unique<testsupport::ScopedRegistryDir>();
        for (const char* Path : Paths) {
            libraries_.push_back(
                std::make_unique<TModuleLibrary>(QFileInfo(QString::fromLatin1(Path)).absoluteFilePath()));
            auto Register = reinterpret_cast<TDllRegisterServer>(libraries_.back()->RequireProc("DllRegisterServer"));
            if (FAILED(Register()))
                throw Exception(QStringLiteral("cannot register %1").arg(QLatin1String(Path)));
        }
        TRegistry Reg;
        Reg.SetRootKey(HKEY_LOCAL_MACHINE);
        Reg.OpenKey(QString::fromLatin1(STileKeysKey), true);
        Reg.WriteString(QString::fromLatin1(STileKey1Name), TileKey1Text);
        Reg.WriteString(QString::fromLatin1(STileKey10Name), QStringLiteral("Zehn"));
        Reg.CloseKey();
        InstallRasterSizeReader();
    }

private:
    std::unique_ptr<testsupport::ScopedRegistryDir> dir_;
    std::vector<std::unique_ptr<TModuleLibrary>> libraries_;
};

// A PNG picture of the size, as bytes.
inline QByteArray PngBytes(int Width, int Height)
{
    QImage Image(Width, Height, QImage::Format_RGB32);
    Image.fill(Qt::darkGreen);
    QByteArray Bytes;
    QBuffer Buffer(&Bytes);
    Buffer.open(QIODevice::WriteOnly);
    Image.save(&Buffer, "PNG");
    return Bytes;
}

inline TDateTime EncodeDate(int Year, int Month, int Day)
{
    return double(QDate(1899, 12, 30).daysTo(QDate(Year, Month, Day)));
}

inline void WriteFile(const QString& Path, const QByteArray& Bytes)
{
    QFileInfo(Path).dir().mkpath(QStringLiteral("."));
    QFile File(Path);
    if (!File.open(QIODevice::WriteOnly) || File.write(Bytes) != Bytes.size())
        throw Exception(QStringLiteral("cannot write %1").arg(Path));
}

} // namespace entriestest
