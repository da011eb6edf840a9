/*
 * Opens map tiles, charts and drawings and delivers their pictures, palettes, sizes and extents.
 * The factories choose a reader by file extension; Open or OpenTile must come first, because they
 * set the description, position and file name that later calls work from. Raster readers then run
 * FileOpened, where the chart reader parses the text header that GetGraphic needs to decode the
 * pixels. CAD readers load their drawing on the first GetImage and keep it until it is released.
 * InstallRasterSizeReader registers callbacks through which the description code gets sizes and
 * extents from these readers.
 */
#include "common/maps/reader/KartivaMapReader.h"

#include "common/base/XClasses.h"
#include "common/base/XFileHelpers.h"
#include "common/maps/description/KartivaMapDocument.h"
#include "common/maps/description/MapConfigConvert.h"
#include "common/maps/description/TileCipher.h"
#include "platform/com/ComObject.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <mutex>

const char* const SMapFileMissing = "Datei existiert nicht!";
const char* const SMapReferenceMissing = "Karten-Referenz existiert nicht!";
const char* const SNotBSBFile = "Not a valid BSB/KAP file";
const char* const SBSBStartSequence = "Datenfehler: Startsequenz des kompr. Datensegmentes nicht gefunden";
const char* const SBSBDepthMismatch = "Datenfehler: Unterschiedliche Farbtiefen-Angaben";
const char* const SUnknownMapFormat = "Unbekanntes Kartenformat: ";

namespace {

// Messages of the chart checks this reader adds.
const char* const SBSBTruncated = "Datenfehler: Die Datei endet vorzeitig";
// Holds an umlaut in UTF-8, so it has to pass through fromUtf8 before %1 is filled in.
const char* const SBSBBadDepth = "Datenfehler: Farbtiefe %1 wird nicht unterstützt";
const char* const SBSBBadSize = "Datenfehler: Kartengröße %1 x %2 ist ungültig";
const char* const SBSBBadColor = "Datenfehler: Farbe %1 fehlt in der Farbtabelle";
const char* const SBSBListIndex = "List index out of bounds (%1)";
const char* const SBSBNotInteger = "'%1' is not a valid integer value";

[[noreturn]] void RaiseMapReader(const char* Text)
{
    throw EMapReader(QString::fromUtf8(Text));
}

QString WithSlash(const QString& Folder)
{
    // An empty folder stays empty; adding a slash would turn a bare file name into a path from the
    // root.
    if (Folder.isEmpty() || Folder.endsWith(u'/') || Folder.endsWith(u'\\'))
        return Folder;
    return Folder + u'/';
}

// The extension as the factories compare it: without its point.
QString FactoryExtension(const QString& Extension)
{
    // Drops the first character when a point occurs, so ".jpg" and "jpg" both give "jpg". The
    // point is expected at the front.
    return Extension.contains(u'.') ? Extension.mid(1) : Extension;
}

// A new description with one sub-map for Folder and one tile for FileName.
ComPtr<IXMLKartivaMap> OneMapDescription(const QString& ModuleId, const QString& Folder, const QString& FileName,
                                         bool Raster)
{
    ComPtr<IXMLKartivaMap> Root = NewKartivaMap();
    Root->Set_GUID(ModuleId);
    const ComPtr<IXMLMapList> Maps = Root->Get_MultiMap();
    // Empties the list so that the new sub-map is number 0, the index a reader starts with.
    Maps->Clear();
    const ComPtr<IXMLMap> Map = Maps->Add();
    Map->Set_Directory(Folder);
    Map->Set_FromDate(0);
    Map->Set_ToDate(0);
    if (Raster)
        Map->Get_RasterTile()->Add()->Set_RelFilePath(FileName);
    else
        Map->Get_VectorTile()->Add()->Set_RelFilePath(FileName);
    return Root;
}

// The sub-map's folder, absolute against the description's folder.
QString MapDirectoryOf(IXMLKartivaMap* Description, int MapIndex)
{
    const ComPtr<IXMLMap> Map = Description->Get_MultiMap()->Get_Item(MapIndex);
    return ExpandMapFolder(Description->Get_Directory(), Map->Get_Directory());
}

// Folder of an opened single file: relative folders count from the description's folder
// when that exists.
QString OpenedFolder(IXMLKartivaMap* Description, const QString& Folder)
{
    // A base folder that does not exist is passed on as empty, so that a relative folder is not
    // expanded against it.
    const QString Base = Description->Get_Directory();
    const bool BaseExists = !Base.isEmpty() && QFileInfo(Base).isDir();
    return ExpandPathRelativeTo(BaseExists ? Base : QString(), Folder);
}

// ---------------------------------------------------------------------------------------
// Raster readers

class TRasterReader : public TComObject<IMapReader> {
public:
    QString GetMapDirectory() override { return MapDirectoryOf(Description(), mapIndex_); }
    QString GetTileFileName() override
    {
        return Description()->Get_MultiMap()->Get_Item(mapIndex_)->Get_RasterTile()->Get_Item(tileIndex_)->Get_RelFilePath();
    }
    int GetColorDepth() override { return depth_; }
    TKorColorPalette GetPalette() override { return palette_; }
    void SetCipher(TCipher* Cipher) override { cipher_ = Cipher; }

    void Open(const QString& Folder, const QString& FileName, const QString& ModuleId, IXMLKartivaMap* Description,
              TCipher* Cipher) override
    {
        // Makes the reader reusable: position, palette and cipher of an earlier file must not
        // reach the new one.
        Reset(Cipher);
        // With a given description the position stays at sub-map 0, tile 0 whatever FileName is,
        // and sizes and chart data are later written to that sub-map. Without one, a description
        // holding just this file is made.
        description_ = Description ? ComPtr<IXMLKartivaMap>(Description)
                                   : OneMapDescription(ModuleId, Folder, FileName, true);
        fileName_ = OpenedFolder(description_.Get(), Folder) + FileName;
        if (!QFileInfo(fileName_).isFile())
            RaiseMapReader(SMapFileMissing);
        FileOpened();
    }

    void OpenTile(IXMLKartivaMap* Description, int MapIndex, int TileIndex, TCipher* Cipher) override
    {
        // Must come before the assignments below, since it sets both indices to 0.
        Reset(Cipher);
        description_ = Description;
        mapIndex_ = MapIndex;
        tileIndex_ = TileIndex;
        // TileFile reads description_, mapIndex_ and tileIndex_, so all three have to be set by
        // now.
        fileName_ = TileFile();
        if (!QFileInfo(fileName_).isFile())
            RaiseMapReader(SMapFileMissing);
        FileOpened();
    }

    ComPtr<IXMLKartivaMap> GetDescription() override { return description_; }

    bool SelectMap(int Index) override
    {
        // A negative index steps to the next sub-map, other values select directly. With three
        // sub-maps, -1 at position 2 and an index of 3 both return false and leave the position as
        // it was.
        const int Count = Description()->Get_MultiMap()->GetCount();
        if (Index < 0 ? mapIndex_ >= Count - 1 : Index >= Count)
            return false;
        mapIndex_ = Index < 0 ? mapIndex_ + 1 : Index;
        // The old tile index may lie outside the new sub-map's list.
        tileIndex_ = 0;
        // Raises when the tile's file does not exist. The position has moved by then, so a further
        // call with -1 goes on from the tile that failed.
        Reselect();
        return true;
    }

    bool SelectTile(int Index) override
    {
        // Works as SelectMap does, within the raster tiles of the current sub-map.
        const int Count = Description()->Get_MultiMap()->Get_Item(mapIndex_)->Get_RasterTile()->GetCount();
        if (Index < 0 ? tileIndex_ >= Count - 1 : Index >= Count)
            return false;
        tileIndex_ = Index < 0 ? tileIndex_ + 1 : Index;
        Reselect();
        return true;
    }

    // Nothing to release: GetGraphic hands the picture over to its caller and the reader keeps
    // none.
    void ReleaseGraphic() override {}

protected:
    IXMLKartivaMap* Description() const
    {
        if (!description_)
            throw EMapReader(QStringLiteral("No map description is open"));
        return description_.Get();
    }
    ComPtr<IXMLMap> CurrentMap() const { return Description()->Get_MultiMap()->Get_Item(mapIndex_); }
    // Called with the file of a newly opened or selected tile.
    virtual void FileOpened() {}
    // Picture of a plain picture file, deciphered first when a cipher is given.
    std::unique_ptr<TKorGraphic> LoadPicture()
    {
        std::unique_ptr<TKorGraphic> Graphic;
        if (!cipher_) {
            Graphic = GetKorGraphicManager()->LoadGraphicFromFile(fileName_, false);
        } else {
            QFile File(fileName_);
            if (!File.open(QIODevice::ReadOnly))
                throw EMapReader(File.errorString());
            // The file is deciphered as a whole in memory, because the graphic loader takes only a
            // file name or a stream of plain bytes. The position is set to 0 so that loading
            // starts at the first byte.
            TMemoryStream Plain(DecipherTile(*cipher_, File.readAll()));
            Plain.SetPosition(0);
            Graphic = GetKorGraphicManager()->LoadGraphicFromStream(&Plain, false);
        }
        // A null result is passed on; callers test for it, and the description keeps its old size.
        if (!Graphic)
            return nullptr;
        Graphic->CompleteLoading();
        SetPartSize(Graphic->GetWidth(), Graphic->GetHeight());
        return Graphic;
    }
    // Reading a picture therefore changes the description: the current sub-map takes over the size
    // found in the file.
    void SetPartSize(int Width, int Height)
    {
        const ComPtr<IXMLMap> Map = CurrentMap();
        Map->Set_MapPartWidth(Width);
        Map->Set_MapPartHeight(Height);
    }

    int mapIndex_ = 0;
    int tileIndex_ = 0;
    // Only the chart reader sets this; plain pictures report 0.
    int depth_ = 0;
    TKorColorPalette palette_;
    // The file really read. For a chart catalogue it is the chart found beside it, not the name in
    // the tile entry.
    QString fileName_;
    ComPtr<IXMLKartivaMap> description_;
    // Not owned. Whoever passes it must keep it alive while pictures may still be loaded. Only
    // LoadPicture uses it.
    TCipher* cipher_ = nullptr;

private:
    // Leaves description_ and fileName_ alone, because both callers assign them right afterwards.
    void Reset(TCipher* Cipher)
    {
        mapIndex_ = 0;
        tileIndex_ = 0;
        cipher_ = Cipher;
        palette_ = TKorColorPalette();
    }
    QString TileFile() const { return MapDirectoryOf(Description(), mapIndex_) + CurrentMap()->Get_RasterTile()->Get_Item(tileIndex_)->Get_RelFilePath(); }
    // Opens the tile at the current position. The cipher stays as it is, so it serves the other
    // tiles of the description too.
    void Reselect()
    {
        fileName_ = TileFile();
        if (!QFileInfo(fileName_).isFile())
            RaiseMapReader(SMapReferenceMissing);
        palette_ = TKorColorPalette();
        FileOpened();
    }
};

class TDefaultReader : public TRasterReader {
public:
    std::unique_ptr<TKorGraphic> GetGraphic() override { return LoadPicture(); }
    QStringList GetExtensions() override
    {
        // These are the names CreateRasterReader maps to this class; the two lists have to change
        // together.
        return {QStringLiteral("JPG"), QStringLiteral("JPEG"), QStringLiteral("BMP"), QStringLiteral("GIF"),
                QStringLiteral("PNG"), QStringLiteral("TIF"), QStringLiteral("TIFF")};
    }
};

// A place for GeoTIFF files; it delivers no picture.
class TGeoTiffReader : public TRasterReader {
public:
    std::unique_ptr<TKorGraphic> GetGraphic() override { return nullptr; }
    QStringList GetExtensions() override { return {QString()}; }
};

// The file's bytes, mapped where the file system allows.
class TFileBytes {
public:
    explicit TFileBytes(const QString& FileName) : file_(FileName)
    {
        if (!file_.open(QIODevice::ReadOnly))
            throw EMapReader(file_.errorString());
        size_ = file_.size();
        // An empty file is not mapped: the data pointer stays null with size 0, which UpToNul and
        // DecodeBSBRaster both allow for.
        if (size_ > 0)
            data_ = file_.map(0, size_);
        if (!data_ && size_ > 0) {
            // Fallback when mapping fails. The member owns the bytes that data_ points to, and the
            // size becomes that of what was really read.
            copy_ = file_.readAll();
            data_ = reinterpret_cast<uchar*>(copy_.data());
            size_ = copy_.size();
        }
    }
    // Valid only while this object lives, since the mapping ends with the file and the copy with
    // the member.
    const uint8_t* Data() const { return data_; }
    qsizetype Size() const { return qsizetype(size_); }
    // The bytes up to the first NUL, at most Limit of them.
    QByteArray UpToNul() const
    {
        if (!data_)
            return QByteArray();
        const void* Nul = std::memchr(data_, 0, size_t(size_));
        const qsizetype End = Nul ? static_cast<const uint8_t*>(Nul) - data_ : qsizetype(size_);
        // This constructor copies the bytes, so the result may outlive the object; FileOpened
        // calls it on a temporary.
        return QByteArray(reinterpret_cast<const char*>(data_), End);
    }

private:
    QFile file_;
    qint64 size_ = 0;
    uchar* data_ = nullptr;
    QByteArray copy_;
};

// The chart file a catalogue's chart line leads to: the opened ".BSB" name with ".KAP".
// The file systems charts come from ignore case, so the name is looked up without.
QString CatalogueChart(const QString& FileName)
{
    // Takes the last ".BSB" in any case and swaps it: "charts/1234.bsb" becomes "charts/1234.KAP".
    // An empty result means that no chart was found.
    const qsizetype At = FileName.lastIndexOf(QLatin1String(".BSB"), -1, Qt::CaseInsensitive);
    if (At < 0)
        return QString();
    const QString Wanted = QString(FileName).remove(At, 4) + QStringLiteral(".KAP");
    if (QFileInfo(Wanted).isFile())
        return Wanted;
    // The exact name does not exist, so the folder is listed and compared without case, which
    // finds "1234.kap" as well.
    const QFileInfo Info(Wanted);
    const QDir Folder = Info.dir();
    for (const QString& Name : Folder.entryList(QDir::Files))
        if (Name.compare(Info.fileName(), Qt::CaseInsensitive) == 0)
            return Folder.filePath(Name);
    return QString();
}

// Splits its work in two: FileOpened reads the text header and fills the description, and
// GetGraphic decodes the pixels later from the same file with the header kept in header_.
class TBSBReader : public TRasterReader {
public:
    QStringList GetExtensions() override { return {QStringLiteral("BSB")}; }

    std::unique_ptr<TKorGraphic> GetGraphic() override
    {
        const int Bits = BSBPixelBits(header_.Depth);
        // The product is formed in 64 bits, since 70000 x 70000 already exceeds an int. A header
        // that gave no size is stopped here too if its width or height is still 0.
        if (header_.Width <= 0 || header_.Height <= 0 || int64_t(header_.Width) * header_.Height > MaxChartPixels)
            throw EMapReader(QString::fromUtf8(SBSBBadSize).arg(header_.Width).arg(header_.Height));
        const TFileBytes Bytes(fileName_);
        const TGPPixelFormat Format = Bits == 1 ? PixelFormat1bppIndexed
                                      : Bits == 4 ? PixelFormat4bppIndexed
                                                  : PixelFormat8bppIndexed;
        std::unique_ptr<TKorGraphic> Graphic = TKorGraphic::CreateNew(header_.Width, header_.Height, Format);
        // A copy is cut to what the pixel format can index, 2, 16 or 256 entries; palette_ keeps
        // all entries of the header for GetPalette.
        TKorColorPalette Palette = palette_;
        const size_t Room = size_t(1) << Bits;
        if (Palette.Entries.size() > Room)
            Palette.Entries.resize(Room);
        Palette.Count = uint32_t(Palette.Entries.size());
        if (Palette.Count > 0)
            Graphic->SetColorPalette(Palette);
        TBitmapData Data{};
        const TGPRect Rect{0, 0, header_.Width, header_.Height};
        Graphic->LockBits(Rect, platform::imaging::ImageLockModeWrite, Format, Data);
        // DecodeBSBRaster raises on damaged data, so the unlocking is left to a destructor. The
        // guard is declared after Graphic and so runs before the picture is destroyed. It keeps
        // the raw pointer because on success the return moves Graphic out first.
        struct Unlock {
            TKorGraphic* G;
            TBitmapData& D;
            ~Unlock() { G->UnlockBits(D); }
        } Guard{Graphic.get(), Data};
        DecodeBSBRaster(Bytes.Data(), Bytes.Size(), header_, static_cast<uint8_t*>(Data.Scan0), Data.Stride);
        // Reached only after complete decoding, so a damaged chart does not change the size in the
        // description.
        SetPartSize(header_.Width, header_.Height);
        return Graphic;
    }

protected:
    void FileOpened() override
    {
        // Cleared first, so that a file that fails below does not report the depth of the chart
        // before it.
        depth_ = 0;
        QStringList Lines = BSBHeaderLines(TFileBytes(fileName_).UpToNul());
        bool RefersToChart = false;
        if (!BSBHeaderValid(Lines, RefersToChart)) {
            // A catalogue has no chart header itself but names a chart file. Only the fact that it
            // names one is used; the path comes from the catalogue's own name.
            const QString Chart = RefersToChart ? CatalogueChart(fileName_) : QString();
            if (Chart.isEmpty())
                RaiseMapReader(SNotBSBFile);
            // Replaced for good, so that GetGraphic later reads the pixels from the chart and not
            // from the catalogue.
            fileName_ = Chart;
            Lines = BSBHeaderLines(TFileBytes(fileName_).UpToNul());
        }
        header_ = ParseBSBHeader(Lines);
        depth_ = header_.Depth;
        palette_.Flags = 0;
        palette_.Entries = header_.Palette;
        palette_.Count = uint32_t(palette_.Entries.size());
        const ComPtr<IXMLMap> Map = CurrentMap();
        const ComPtr<IXMLScale> Scale = Map->Get_ScaleOptions();
        // Here and below, a value goes into the description only when the header had its record;
        // otherwise the description keeps what it held.
        if (header_.HasName)
            Map->Set_Name(header_.ChartName);
        if (header_.HasResolution)
            Scale->Get_zoom_unit()->Set_ScanResolution(header_.Resolution);
        if (header_.HasScale)
            Scale->Set_Scale(header_.Scale);
        const ComPtr<IXMLCoordinateDefinition> Coordinates = Description()->Get_CoordinateSystem();
        if (header_.HasDatum)
            Coordinates->Get_coord_system()->Set_Name(header_.Datum);
        if (header_.HasProjection)
            Coordinates->Get_coord_projection()->Set_Name(header_.Projection);
    }

private:
    TBSBHeader header_;
};

// ---------------------------------------------------------------------------------------
// CAD readers

class TCADReader : public TComObject<ICADReader> {
public:
    explicit TCADReader(const char* Kind) : kind_(QString::fromLatin1(Kind)) {}

    QString GetMapDirectory() override { return MapDirectoryOf(Description(), mapIndex_); }
    QString GetTileFileName() override
    {
        // A null tile gives an empty name instead of an error.
        const ComPtr<IXMLVectorTile> Tile =
            Description()->Get_MultiMap()->Get_Item(mapIndex_)->Get_VectorTile()->Get_Item(tileIndex_);
        return Tile ? Tile->Get_RelFilePath() : QString();
    }
    // The file comes from Folder and FileName alone, and unlike in the raster readers a relative
    // folder is not resolved against the description. The indices serve GetMapDirectory and
    // GetTileFileName; with no description given they should be 0, because the one made here has a
    // single tile.
    void Open(const QString& Folder, const QString& FileName, int MapIndex, int TileIndex,
              IXMLKartivaMap* Description) override
    {
        // Without this, GetImage would go on returning the drawing of the file opened before.
        ReleaseImage();
        mapIndex_ = MapIndex;
        tileIndex_ = TileIndex;
        description_ = Description ? ComPtr<IXMLKartivaMap>(Description)
                                   : OneMapDescription(QString::fromLatin1(SCadMapModuleId), Folder, FileName, false);
        fileName_ = WithSlash(Folder) + FileName;
        if (!QFileInfo(fileName_).isFile())
            throw ECADReader(QString::fromUtf8(SMapFileMissing));
    }
    void ReleaseImage() override { image_.reset(); }
    ComPtr<IXMLKartivaMap> GetDescription() override { return description_; }
    platform::cad::Drawing* GetImage() override
    {
        // Loads on first use. The reader owns the drawing, so the pointer is good until
        // ReleaseImage, the next Open or the end of the reader. When loading raises, image_ stays
        // empty and the next call tries again.
        if (!image_)
            image_ = Load(fileName_);
        return image_.get();
    }
    bool CheckFile(const QString& FileName, QString& ErrorText) override
    {
        // An empty name stands for the opened file. The check works on the file and leaves a
        // loaded drawing untouched.
        return platform::cad::CheckDrawingFile(kind_, FileName.isEmpty() ? fileName_ : FileName, ErrorText);
    }

private:
    IXMLKartivaMap* Description() const
    {
        if (!description_)
            throw ECADReader(QStringLiteral("No map description is open"));
        return description_.Get();
    }
    std::unique_ptr<platform::cad::Drawing> Load(const QString& FileName) const
    {
        std::unique_ptr<platform::cad::Drawing> Image = platform::cad::CreateDrawing(kind_);
        try {
            Image->LoadFromFile(FileName);
        } catch (const Exception& E) {
            // Turns the drawing library's error into the reader's own type and keeps its message
            // behind the prefix.
            throw ECADReader(QString::fromUtf8(SUnknownMapFormat) + E.Message());
        }
        return Image;
    }

    QString kind_;
    int mapIndex_ = 0;
    int tileIndex_ = 0;
    QString fileName_;
    ComPtr<IXMLKartivaMap> description_;
    std::unique_ptr<platform::cad::Drawing> image_;
};

class TDXFReader : public TCADReader {
public:
    TDXFReader() : TCADReader("DXF") {}
};
class TDWGReader : public TCADReader {
public:
    TDWGReader() : TCADReader("DWG") {}
};
class TSVGReader : public TCADReader {
public:
    TSVGReader() : TCADReader("SVG") {}
};
class TCGMReader : public TCADReader {
public:
    TCGMReader() : TCADReader("CGM") {}
};
class THPGLReader : public TCADReader {
public:
    THPGLReader() : TCADReader("HPGL") {}
};

template <class T, class I>
ComPtr<I> Make()
{
    return ComPtr<I>(new T);
}

std::mutex& VectorBoundsMutex()
{
    // A static inside a function is built on first use, so a reader can be set even while other
    // globals are still being initialised.
    static std::mutex m;
    return m;
}
TVectorBoundsReader& VectorBounds()
{
    static TVectorBoundsReader reader;
    return reader;
}

int ToInteger(const QString& Field)
{
    // Blanks around the number are allowed, so " 12 " gives 12, while an empty field or "12.5"
    // raises. The message quotes the field untrimmed.
    bool Ok = false;
    const int Value = Field.trimmed().toInt(&Ok);
    if (!Ok)
        throw EMapReader(QString::fromUtf8(SBSBNotInteger).arg(Field));
    return Value;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Factories

ComPtr<IMapReader> CreateRasterReader(const QString& Extension)
{
    // The result is null for an extension without a reader, so callers must test it.
    const QString Ext = FactoryExtension(Extension);
    static const char* const Plain[] = {"JPG", "JPEG", "BMP", "GIF", "PNG", "TIF", "TIFF"};
    for (const char* P : Plain)
        if (Ext.compare(QLatin1String(P), Qt::CaseInsensitive) == 0)
            return Make<TDefaultReader, IMapReader>();
    // A name without an extension gets the reader that delivers no picture, so its size comes out
    // as the default.
    if (Ext.isEmpty())
        return Make<TGeoTiffReader, IMapReader>();
    if (Ext.compare(QLatin1String("BSB"), Qt::CaseInsensitive) == 0
        || Ext.compare(QLatin1String("KAP"), Qt::CaseInsensitive) == 0)
        return Make<TBSBReader, IMapReader>();
    return nullptr;
}

ComPtr<ICADReader> CreateCADReader(const QString& Extension)
{
    const QString Ext = FactoryExtension(Extension);
    auto Is = [&Ext](const char* Name) { return Ext.compare(QLatin1String(Name), Qt::CaseInsensitive) == 0; };
    if (Is("DXF"))
        return Make<TDXFReader, ICADReader>();
    if (Is("DWG"))
        return Make<TDWGReader, ICADReader>();
    if (Is("SVG") || Is("SVGZ"))
        return Make<TSVGReader, ICADReader>();
    if (Is("CGM"))
        return Make<TCGMReader, ICADReader>();
    // All these extensions lead to one reader, which treats them as the kind "HPGL".
    static const char* const Hpgl[] = {"PLT", "HGL", "RTL", "HG", "PLO", "HP", "HP1",
                                       "HP2", "HPG", "HPGL", "HPGL2", "GL2", "PRN", "SPL"};
    for (const char* H : Hpgl)
        if (Is(H))
            return Make<THPGLReader, ICADReader>();
    return nullptr;
}

// Returns the reader that was set before, so a caller can put it back later. An empty function
// takes the reader away.
TVectorBoundsReader SetVectorBoundsReader(TVectorBoundsReader Reader)
{
    std::lock_guard Guard(VectorBoundsMutex());
    std::swap(VectorBounds(), Reader);
    return Reader;
}

bool GetMapFileExtent(const QString& FileName, const QString& ModuleId, TMapFileExtent& Extent)
{
    // On false, Extent is left as it was when the file does not exist; in the other cases below it
    // is reset to its default.
    const QFileInfo File(FileName);
    if (!File.isFile())
        return false;
    if (ModuleId == QLatin1String(SCadMapModuleId)) {
        const ComPtr<ICADReader> Reader = CreateCADReader(File.suffix().toLower());
        if (!Reader) {
            Extent = TMapFileExtent();
            return false;
        }
        Reader->Open(File.absolutePath(), File.fileName(), 0, 0, nullptr);
        // Belongs to Reader, which therefore has to live until the corners have been read.
        const platform::cad::Drawing* Image = Reader->GetImage();
        const platform::cad::Point3 First = Image->FirstCorner(), Second = Image->SecondCorner();
        // Both sides start at the first corner, then the second replaces the one it lies beyond.
        // With X values 10 and 4, MaxX stays 10 and MinX becomes 4; with 10 and 25, MinX stays 10
        // and MaxX becomes 25.
        Extent.MinX = Extent.MaxX = First.X;
        Extent.MinY = Extent.MaxY = First.Y;
        (First.X > Second.X ? Extent.MinX : Extent.MaxX) = Second.X;
        (First.Y > Second.Y ? Extent.MinY : Extent.MaxY) = Second.Y;
        return true;
    }
    if (ModuleId == QLatin1String(SVectorMapModuleId)) {
        TVectorBoundsReader Reader;
        {
            // The function is copied under the lock and called outside it. A slow file then blocks
            // nobody, and a reader that itself calls SetVectorBoundsReader does not deadlock on
            // the mutex.
            std::lock_guard Guard(VectorBoundsMutex());
            Reader = VectorBounds();
        }
        if (!Reader) {
            Extent = TMapFileExtent();
            return false;
        }
        const TVectorFileBounds Box = Reader(FileName);
        // A box whose corners are swapped still gives its minima and maxima.
        Extent.MinX = std::min(Box.Left, Box.Right);
        Extent.MaxX = std::max(Box.Left, Box.Right);
        Extent.MinY = std::min(Box.Top, Box.Bottom);
        Extent.MaxY = std::max(Box.Top, Box.Bottom);
        return true;
    }
    Extent = TMapFileExtent();
    return false;
}

void InstallRasterSizeReader()
{
    // Registers three callbacks. They return a default size or false when no reader fits, but
    // errors raised while opening or decoding pass through to whoever asks.
    SetRasterSizeReader([](const QString& Folder, const QString& FileName, const QString& ModuleId) {
        TRasterPictureSize Size;
        const ComPtr<IMapReader> Reader = CreateRasterReader(QFileInfo(FileName).suffix());
        if (!Reader)
            return Size;
        // No description is given, so the reader writes the size into one of its own, which is
        // dropped with it.
        Reader->Open(Folder, FileName, ModuleId, nullptr, nullptr);
        if (const std::unique_ptr<TKorGraphic> Graphic = Reader->GetGraphic()) {
            Size.Width = Graphic->GetWidth();
            Size.Height = Graphic->GetHeight();
        }
        return Size;
    });
    SetRasterTileReader([](const QString& Folder, const QString& FileName, const QString& ModuleId, TCipher* Cipher) {
        TRasterTileSize Size;
        const ComPtr<IMapReader> Reader = CreateRasterReader(QFileInfo(FileName).suffix());
        if (!Reader)
            return Size;
        Reader->Open(Folder, FileName, ModuleId, nullptr, Cipher);
        if (const std::unique_ptr<TKorGraphic> Graphic = Reader->GetGraphic()) {
            Size.Width = Graphic->GetWidth();
            Size.Height = Graphic->GetHeight();
            // Set only when a picture was delivered, so the caller can tell a tile that was read
            // from a default size.
            Size.Read = true;
        }
        return Size;
    });
    SetDrawingExtentReader([](const QString& FileName, const QString& ModuleId, TDrawingExtent& Extent) {
        TMapFileExtent File;
        if (!GetMapFileExtent(FileName, ModuleId, File))
            return false;
        // The braces fill the members by position: both minima first, then both maxima.
        Extent = TDrawingExtent{File.MinX, File.MinY, File.MaxX, File.MaxY};
        return true;
    });
}

// ---------------------------------------------------------------------------------------
// The chart format

QStringList BSBHeaderLines(const QByteArray& Bytes)
{
    const qsizetype Nul = Bytes.indexOf('\0');
    // Latin-1 turns each byte into exactly one character, so the conversion cannot fail and the
    // 0x1A that ends the header can still be found.
    const QString Text = QString::fromLatin1(Nul < 0 ? Bytes : Bytes.left(Nul));
    QStringList Lines;
    qsizetype Start = 0;
    for (qsizetype i = 0; i < Text.size(); ++i) {
        // CR, LF and CR LF each end one line: "A\r\nB" gives two lines, while "A\n\nB" gives three
        // with an empty one between.
        if (Text[i] == u'\r' || Text[i] == u'\n') {
            Lines << Text.mid(Start, i - Start);
            if (Text[i] == u'\r' && i + 1 < Text.size() && Text[i + 1] == u'\n')
                ++i;
            Start = i + 1;
        }
    }
    // Keeps a last line that has no line end; text that does end in one gets no extra empty line.
    if (Start < Text.size())
        Lines << Text.mid(Start);
    return Lines;
}

bool BSBHeaderValid(const QStringList& Lines, bool& RefersToChart)
{
    // Meaningful only when the result is false: the search returns at the first "BSB" or "NOS",
    // whatever it has seen of ".KAP" by then.
    RefersToChart = false;
    for (const QString& Line : Lines) {
        if (Line.contains(QLatin1String("BSB")) || Line.contains(QLatin1String("NOS")))
            return true;
        if (Line.contains(QLatin1String(".KAP")))
            RefersToChart = true;
        // Tested last, so the line holding the end mark is still searched; what follows it is
        // picture data and not text.
        if (Line.contains(QChar(0x1A)))
            break;
    }
    return false;
}

// Joins each record with its continuation lines and passes it to Apply when the next record
// begins. Fields are taken by position and their tags are not checked.
TBSBHeader ParseBSBHeader(const QStringList& Lines)
{
    TBSBHeader H;
    auto Apply = [&H](const QString& Record) {
        // "KNP/SC=25000,GD=WGS84,PR=MERCATOR" gives the key KNP and three fields, which Value
        // strips to 25000, WGS84 and MERCATOR.
        const QString Key = Record.left(3).toUpper();
        const QStringList Fields = Record.mid(4).split(u',');
        auto Field = [&Fields](int Position) {
            if (Position >= Fields.size())
                throw EMapReader(QString::fromUtf8(SBSBListIndex).arg(Position));
            return Fields[Position];
        };
        // "NA=", "RA=" and their kin before a value.
        auto Value = [&Field](int Position) {
            const QString F = Field(Position);
            if (F.size() >= 3 && F[0].isLetter() && F[1].isLetter() && F[2] == u'=')
                return F.mid(3);
            return F;
        };
        if (Key == QLatin1String("BSB") || Key == QLatin1String("NOS")) {
            H.ChartName = Value(0);
            // A size such as "RA=800,600" is split at its comma, so width and height are fields 2
            // and 3 and only the width carries a tag.
            H.Width = ToInteger(Value(2));
            H.Height = ToInteger(Value(3));
            H.Resolution = ToInteger(Value(4));
            H.HasName = H.HasResolution = true;
        } else if (Key == QLatin1String("KNP")) {
            H.Scale = ToInteger(Value(0));
            H.Datum = Value(1);
            H.Projection = Value(2);
            H.HasScale = H.HasDatum = H.HasProjection = true;
        } else if (Key == QLatin1String("IFM")) {
            H.Depth = ToInteger(Value(0));
        } else if (Key == QLatin1String("RGB")) {
            // Field 0, the colour's number, is not read: entries are stored in file order, and the
            // decoder counts on colour 1 being the first. "RGB/1,255,128,0" becomes 0xFFFF8000,
            // opaque, and values outside 0 to 255 are clamped.
            auto Channel = [&](int Position) { return uint32_t(std::clamp(ToInteger(Field(Position)), 0, 255)); };
            H.Palette.push_back(0xFF000000u | Channel(1) << 16 | Channel(2) << 8 | Channel(3));
        } else if (Key == QLatin1String("VER")) {
            H.Version = Value(0);
        }
    };
    QString Record;
    bool Open = false;
    for (const QString& Line : Lines) {
        if (Line.contains(QChar(0x1A)))
            break;
        // The first slash at position 3, as in "KNP/", starts a record. Other lines continue the
        // open record, and those before the first record are dropped.
        if (Line.indexOf(u'/') == 3) {
            if (Open)
                Apply(Record);
            Record = Line;
            Open = true;
        } else if (Open) {
            // Drops leading blanks and control characters, then joins with a comma: "KNP/SC=25000"
            // followed by "    GD=WGS84" reads as if written on one line.
            qsizetype Lead = 0;
            while (Lead < Line.size() && Line[Lead].unicode() <= 0x20)
                ++Lead;
            Record += u',' + Line.mid(Lead);
        }
    }
    // No further record follows the last one to trigger it, so it is applied here.
    if (Open)
        Apply(Record);
    return H;
}

int BSBPixelBits(int Depth)
{
    // Depths without a pixel format of their own, such as 2, 3 or 7, get a whole byte per pixel.
    // Values out of range also give 8 and are refused later by DecodeBSBRaster.
    return Depth == 1 ? 1 : Depth == 4 ? 4 : 8;
}

// Expects the end mark 0x1A, a zero byte and the depth byte, then the rows as run lengths. Scan0
// must offer Height rows that lie Stride bytes apart.
void DecodeBSBRaster(const uint8_t* Data, qsizetype Size, const TBSBHeader& Header, uint8_t* Scan0, qsizetype Stride)
{
    const int Depth = Header.Depth;
    if (Depth < 1 || Depth > 7)
        throw EMapReader(QString::fromUtf8(SBSBBadDepth).arg(Depth));
    const int Width = Header.Width;
    const int Bits = BSBPixelBits(Depth);
    const uint8_t* End = Data + Size;
    const uint8_t* Marker = Size > 0 ? static_cast<const uint8_t*>(std::memchr(Data, 0x1A, size_t(Size))) : nullptr;
    if (!Marker || Marker + 1 >= End)
        RaiseMapReader(SBSBTruncated);
    if (Marker[1] != 0)
        RaiseMapReader(SBSBStartSequence);
    if (Marker + 2 >= End)
        RaiseMapReader(SBSBTruncated);
    if (Marker[2] != Depth)
        RaiseMapReader(SBSBDepthMismatch);
    const uint8_t* P = Marker + 3;
    // The row data is read through here alone, so a file that ends early raises instead of being
    // read past its end.
    auto Next = [&P, End]() -> uint8_t {
        if (P >= End)
            RaiseMapReader(SBSBTruncated);
        return *P++;
    };
    // The top bit of a run byte says that more count bytes follow, the next Depth bits are the
    // colour and the rest starts the count. At depth 4 the shift is 3 and the mask 0x07, so 0x2B
    // is colour 5 with count 3, a run of four pixels.
    const int Shift = 7 - Depth;
    const uint8_t Mask = uint8_t(0x7F >> Depth);
    const size_t Colors = Header.Palette.size();
    for (int Row = 0; Row < Header.Height; ++Row) {
        uint8_t* Line = Scan0 + qsizetype(Row) * Stride;
        // The half-byte writes below only OR bits in, so the row must start at zero. It also gives
        // the first colour to pixels no run reaches. Ten pixels of 4 bits clear (40 + 7) / 8 = 5
        // bytes.
        std::memset(Line, 0, size_t((int64_t(Width) * Bits + 7) / 8));
        // Skips the row's number, whose bytes have the top bit set except for the last. It is not
        // used: rows are placed in file order.
        while (Next() >= 0x80) {
        }
        int64_t X = 0;
        for (uint8_t H = Next(); H != 0; H = Next()) {
            const int Color = (H & 0x7F) >> Shift;
            int64_t Count = H & Mask;
            // Each further byte adds seven bits to the count. At depth 4, 0xAB 0x05 starts with
            // count 3 and gives 3 * 128 + 5 = 389, a run of 390 pixels.
            for (uint8_t Last = H; Last >= 0x80;) {
                Last = Next();
                // Longer runs than any row only matter up to the row's end.
                Count = std::min<int64_t>(Count * 128 + (Last & 0x7F), int64_t(1) << 40);
            }
            // Colour 0 marks pixels a chart leaves without value; they get the first colour.
            const int Index = Color > 0 ? Color - 1 : 0;
            // Checked before anything is written, so no pixel can point outside the palette. A
            // chart without colours fails at its first run.
            if (size_t(Index) >= Colors)
                throw EMapReader(QString::fromUtf8(SBSBBadColor).arg(Color));
            // The stored count is one less than the run's length, hence the + 1. A run past the
            // row's end is cut at Width so that it does not write beyond the line.
            const int64_t Stop = std::min<int64_t>(X + Count + 1, Width);
            if (X < Stop) {
                if (Bits == 8) {
                    std::memset(Line + X, Index, size_t(Stop - X));
                } else if (Bits == 4) {
                    // Two pixels share a byte and the even one takes the upper half: pixel 2 goes
                    // into the high bits of byte 1, pixel 3 into its low bits.
                    for (int64_t I = X; I < Stop; ++I)
                        Line[I / 2] |= uint8_t(I % 2 ? Index : Index << 4);
                } else if (Index) {
                    for (int64_t I = X; I < Stop; ++I)
                        Line[I / 8] |= uint8_t(0x80 >> (I % 8));
                }
            }
            // X stops at Width however many runs follow. They are still read up to the zero byte,
            // because the next row starts right after it.
            X = std::min<int64_t>(X + Count + 1, int64_t(Width));
        }
    }
}
