#pragma once
// Readers of map files that are not map descriptions. Each reader is bound to a map
// description: it works on one sub-map and tile of a description the caller has, or
// builds a one-map description around a single file. Raster readers deliver pictures,
// CAD readers the drawing of platform/cad.
//
// Outside input: a chart is checked before anything is allocated for it (colour depth 1
// to 7 and equal in header and raster, the picture size within MaxChartPixels, colours
// that name a palette entry), and a file that ends early raises EMapReader at once.

#include "common/graphics/KorGraphics.h"
#include "common/maps/description/KartivaMapSchema.h"
#include "platform/cad/CadDrawing.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Unknwn.h"
#include "platform/crypto/Blowfish.h"
#include "platform/rtl/SysUtils.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class ECADReader : public Exception {
public:
    using Exception::Exception;
};

class EMapReader : public Exception {
public:
    using Exception::Exception;
};

extern const char* const SMapFileMissing;         // "Datei existiert nicht!"
extern const char* const SMapReferenceMissing;    // "Karten-Referenz existiert nicht!"
extern const char* const SNotBSBFile;             // "Not a valid BSB/KAP file"
extern const char* const SBSBStartSequence;       // "Datenfehler: Startsequenz des kompr. Datensegmentes nicht gefunden"
extern const char* const SBSBDepthMismatch;       // "Datenfehler: Unterschiedliche Farbtiefen-Angaben"
extern const char* const SUnknownMapFormat;       // "Unbekanntes Kartenformat: "

// A chart may have at most this many pixels (an 8-bit picture of 1 GiB).
constexpr int64_t MaxChartPixels = int64_t(1) << 30;

using TCipher = platform::crypto::BlowfishCbc;

constexpr Guid IID_ICADReader = "{18AF87B6-5848-41DC-9A7D-7EAB59E3C37B}"_guid;
constexpr Guid IID_IMapReader = "{3D61EB43-6399-4B3F-A22A-FB4BDF35BD5A}"_guid;

class ICADReader : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = IID_ICADReader;

    // The current sub-map's folder, absolute against the description's folder.
    virtual QString GetMapDirectory() = 0;
    virtual QString GetTileFileName() = 0;
    // Without a description a one-map description of the CAD module is built.
    virtual void Open(const QString& Folder, const QString& FileName, int MapIndex, int TileIndex,
                      IXMLKartivaMap* Description) = 0;
    virtual void ReleaseImage() = 0;
    virtual ComPtr<IXMLKartivaMap> GetDescription() = 0;
    // Loaded on the first call and kept; the reader owns it.
    virtual platform::cad::Drawing* GetImage() = 0;
    // Whether FileName (the opened file when empty) loads; the reason otherwise.
    virtual bool CheckFile(const QString& FileName, QString& ErrorText) = 0;

protected:
    ~ICADReader() = default;
};

class IMapReader : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = IID_IMapReader;

    virtual QString GetMapDirectory() = 0;
    virtual QString GetTileFileName() = 0;
    // The chart's colour depth; 0 for the other readers.
    virtual int GetColorDepth() = 0;
    virtual TKorColorPalette GetPalette() = 0;
    // The cipher stays the caller's.
    virtual void SetCipher(TCipher* Cipher) = 0;
    virtual void Open(const QString& Folder, const QString& FileName, const QString& ModuleId,
                      IXMLKartivaMap* Description, TCipher* Cipher) = 0;
    virtual void OpenTile(IXMLKartivaMap* Description, int MapIndex, int TileIndex, TCipher* Cipher) = 0;
    // A new picture on every call, or none; the caller owns it.
    virtual std::unique_ptr<TKorGraphic> GetGraphic() = 0;
    virtual ComPtr<IXMLKartivaMap> GetDescription() = 0;
    virtual QStringList GetExtensions() = 0;
    // A negative index selects the next one.
    virtual bool SelectMap(int Index) = 0;
    virtual bool SelectTile(int Index) = 0;
    virtual void ReleaseGraphic() = 0;

protected:
    ~IMapReader() = default;
};

// By file extension, with or without its point, in any case; none for other extensions.
// The empty extension gives the GeoTIFF placeholder.
ComPtr<IMapReader> CreateRasterReader(const QString& Extension);
ComPtr<ICADReader> CreateCADReader(const QString& Extension);

// MinX, MinY, MaxX, MaxY; empty is 1.7e308 / -1.7e308.
struct TMapFileExtent {
    double MinX = 1.7e308;
    double MinY = 1.7e308;
    double MaxX = -1.7e308;
    double MaxY = -1.7e308;
};
bool GetMapFileExtent(const QString& FileName, const QString& ModuleId, TMapFileExtent& Extent);

// The bounding box of a vector file (shapefile or DXF) as the vector library reads it
// (file type 1, no offset, scale 1: a scale of 0 would collapse the drawing to its
// centre): Left, Top, Right, Bottom in map units. The vector module installs the reader;
// without one, vector files have no extent.
struct TVectorFileBounds {
    double Left = 0;
    double Top = 0;
    double Right = 0;
    double Bottom = 0;
};
using TVectorBoundsReader = std::function<TVectorFileBounds(const QString& FileName)>;
TVectorBoundsReader SetVectorBoundsReader(TVectorBoundsReader Reader);

// Installs the raster readers as the description library's picture-size and tile-size
// readers, and the map file extents as its drawing-extent reader.
void InstallRasterSizeReader();

// ---------------------------------------------------------------------------------------
// The chart format, for the reader, its tests and its fuzz target

// The values of a chart header.
struct TBSBHeader {
    QString ChartName;
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t Resolution = 0;
    QString Datum;
    QString Projection;
    QString Version;
    int32_t Scale = 0;
    int32_t Depth = 0;
    std::vector<TGPColor> Palette;
    bool HasName = false, HasScale = false, HasResolution = false, HasDatum = false, HasProjection = false;
};

// The header text of a chart file: its lines up to the first NUL byte.
QStringList BSBHeaderLines(const QByteArray& Bytes);
// True when a line up to the first 0x1A names "BSB" or "NOS"; RefersToChart is set when
// instead a line names a ".KAP" chart.
bool BSBHeaderValid(const QStringList& Lines, bool& RefersToChart);
// The records of the header lines; raises EMapReader for a bad field.
TBSBHeader ParseBSBHeader(const QStringList& Lines);

// Bits per pixel of a chart's picture: 1, 4 or 8.
int BSBPixelBits(int Depth);
// Decodes the raster of a whole chart file (Data, Size bytes) into Scan0: Height rows of
// Stride bytes, pixels packed at BSBPixelBits(Header.Depth) bits, the first pixel of a
// row in the byte's high bits. Pixels no run reaches are 0. Raises EMapReader.
void DecodeBSBRaster(const uint8_t* Data, qsizetype Size, const TBSBHeader& Header, uint8_t* Scan0, qsizetype Stride);
