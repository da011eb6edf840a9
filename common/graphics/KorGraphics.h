#pragma once
// Graphics engine: the picture class, the codec and format registry, the drawing objects
// and the one exception of the engine. This header is the one to include; the sources are
// split by part:
//   KorGraphics.cpp             TKorGraphic: creation, image access, update and filter
//                               hosting; the errors and picture records
//   KorGraphicsLoadSave.cpp     TKorGraphic: loading, saving, clipboard, assigning, drawing
//   KorGraphicsGeometry.cpp     TKorGraphic: copies, thumbnails, rotation, resizing, lossless
//                               file transforms
//   KorGraphicsPixelFormats.cpp TKorGraphic: pixel formats, palettes, colour quantisation
//   KorGraphicsFilterChain.cpp  the filter base, the filter registry and the chain string
//   KorGraphicsRegistry.cpp     the codec base and the codec and format registry
//   KorGraphicsDrawing.cpp      pens, brushes, fonts, paths, regions, matrices, attributes
//                               and the canvas

#include "common/base/XClasses.h"
#include "platform/imaging/Drawing.h"
#include "platform/imaging/Imaging.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"

#include <QImage>
#include <QRect>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QPainter;

using GpImage = platform::imaging::ImagePtr;
using GpStatus = platform::imaging::Status;
using TGPPixelFormat = platform::imaging::PixelFormat;
using TGPColor = platform::imaging::ARGB;
using TGPRect = platform::imaging::Rect;
using TGPRectF = platform::imaging::RectF;
using TGPPoint = platform::imaging::Point;
using TGPPointF = platform::imaging::PointF;
using TBitmapData = platform::imaging::BitmapData;

// ---------------------------------------------------------------------------------------
// Errors

class EKorGraphicsException : public Exception {
public:
    EKorGraphicsException(const QString& Msg, int32_t Code);
    int32_t Code;
};

// Raises EKorGraphicsException with the status's fixed text unless Status is 0.
void CheckGdipStatus(int32_t Status);
// The fixed text of a status ("Win32 Error: %d" filled with the calling thread's errno).
QString GdipStatusText(int32_t Status);

// ---------------------------------------------------------------------------------------
// Picture records

// Pixel formats (the imaging layer's values).
constexpr TGPPixelFormat PixelFormat1bppIndexed = platform::imaging::PixelFormat1bppIndexed;
constexpr TGPPixelFormat PixelFormat4bppIndexed = platform::imaging::PixelFormat4bppIndexed;
constexpr TGPPixelFormat PixelFormat8bppIndexed = platform::imaging::PixelFormat8bppIndexed;
constexpr TGPPixelFormat PixelFormat16bppGrayScale = platform::imaging::PixelFormat16bppGrayScale;
constexpr TGPPixelFormat PixelFormat16bppRGB555 = platform::imaging::PixelFormat16bppRGB555;
constexpr TGPPixelFormat PixelFormat16bppRGB565 = platform::imaging::PixelFormat16bppRGB565;
constexpr TGPPixelFormat PixelFormat16bppARGB1555 = platform::imaging::PixelFormat16bppARGB1555;
constexpr TGPPixelFormat PixelFormat24bppRGB = platform::imaging::PixelFormat24bppRGB;
constexpr TGPPixelFormat PixelFormat32bppRGB = platform::imaging::PixelFormat32bppRGB;
constexpr TGPPixelFormat PixelFormat32bppARGB = platform::imaging::PixelFormat32bppARGB;
constexpr TGPPixelFormat PixelFormat32bppPARGB = platform::imaging::PixelFormat32bppPARGB;
constexpr TGPPixelFormat PixelFormat48bppRGB = platform::imaging::PixelFormat48bppRGB;
constexpr TGPPixelFormat PixelFormat64bppARGB = platform::imaging::PixelFormat64bppARGB;
constexpr TGPPixelFormat PixelFormat64bppPARGB = platform::imaging::PixelFormat64bppPARGB;
constexpr TGPPixelFormat PixelFormatAlpha = platform::imaging::PixelFormatAlpha;

constexpr Guid ImageFormatUndefined = platform::imaging::ImageFormatUndefined;
constexpr Guid ImageFormatMemoryBMP = platform::imaging::ImageFormatMemoryBMP;
constexpr Guid ImageFormatBMP = platform::imaging::ImageFormatBMP;
constexpr Guid ImageFormatJPEG = platform::imaging::ImageFormatJPEG;
constexpr Guid ImageFormatPNG = platform::imaging::ImageFormatPNG;
constexpr Guid ImageFormatGIF = platform::imaging::ImageFormatGIF;
constexpr Guid ImageFormatTIFF = platform::imaging::ImageFormatTIFF;

struct TKorImageInfo {
    Guid RawFormat;
    uint32_t Width = 0;
    uint32_t Height = 0;
    TGPPixelFormat PixelFormat = 0;
    float HorizontalResolution = 0;
    float VerticalResolution = 0;
};
void InitImageInfo(TKorImageInfo& Info);
// Raw format, size, pixel format and resolutions of an image; every status checked.
void GetImageInfo(const GpImage& Image, TKorImageInfo& Info);
int GetPixelFormatBits(TGPPixelFormat PixelFormat);
// Every property item of Source onto Target; nothing when either is null.
void CopyPropertyItems(const GpImage& Source, const GpImage& Target);
// One property item of an image: whether it is there, set (added or replaced, value bytes
// little-endian) and removed (false when it was not there). A failure of the imaging layer
// raises.
bool HasImagePropertyItem(const GpImage& Image, uint32_t Id);
void SetImagePropertyItem(const GpImage& Image, uint32_t Id, uint16_t Type, const QByteArray& Value);
bool RemoveImagePropertyItem(const GpImage& Image, uint32_t Id);

enum TKorCompressionType : uint8_t { coUndefined, coNone, coLZW, coCCITT3, coCCITT4, coRle };
enum TKorTransformType : uint8_t { traNone = 0, traRotate90 = 1, traRotate180 = 2, traRotate270 = 3, traFlipX = 4, traFlipY = 5 };

struct TKorSaveParams {
    TKorCompressionType Compression = coUndefined;
    TGPPixelFormat PixelFormat = 0;
    uint8_t Quality = 255;
    TKorTransformType Transform = traNone;
};
TKorSaveParams DefaultSaveParams();

struct TKorColorPalette {
    uint32_t Flags = 0;
    uint32_t Count = 0;
    std::vector<TGPColor> Entries;
};

using TKorPixelFormatArray = std::vector<TGPPixelFormat>;
using TKorCompressionArray = std::vector<TKorCompressionType>;
using TKorTransformArray = std::vector<TKorTransformType>;
using TKorGraphicFormatArray = std::vector<Guid>;

class TKorGraphic;

class TKorGraphicFilter;
// Lets the program that owns a chain supply a mask picture by name; a picture handed over
// belongs to the filter from then on.
using TKorGetMaskEvent = std::function<void(std::unique_ptr<TKorGraphic>& Mask, QString& FileName, bool& Handled)>;
// A filter "class": the registry keeps one shared prototype per filter kind and asks it
// for its id and for new instances.
using TKorGraphicFilterClass = const TKorGraphicFilter*;

// Base of the picture filters a graphic holds. A filter has a parameter block (stored in
// the chain string) and works on the chain's current image when the graphic is drawn.
class TKorGraphicFilter : public TObject {
public:
    explicit TKorGraphicFilter(TKorGraphic* AGraphic = nullptr);

    // A new filter of this class bound to Graphic (the virtual constructor).
    virtual std::unique_ptr<TKorGraphicFilter> Create(TKorGraphic* AGraphic) const = 0;
    virtual uint16_t FilterID() const = 0;
    virtual std::unique_ptr<TKorGraphicFilter> CloneFor(TKorGraphic* AGraphic) = 0;

    virtual QByteArray GetParams();
    virtual void SetParams(const QByteArray& Params);
    virtual void SetEnabled(bool Value);
    virtual void Changed(TObject* Sender);
    // Geometry changes of the picture, so that stored areas follow them.
    virtual void AdjustForRotation(int OldWidth, int OldHeight, float Angle, int NewWidth, int NewHeight);
    virtual void AdjustForRotateFlip(int32_t Type, int OldWidth, int OldHeight, int NewWidth, int NewHeight);
    virtual void AdjustForTransform(TKorTransformType Transform, int OldWidth, int OldHeight, int NewWidth,
                                    int NewHeight);
    virtual void AdjustForResize(int OldWidth, int OldHeight, int NewWidth, int NewHeight);
    // Works on Target (made a clone of Source when null); true when Target holds a result.
    virtual bool Apply(TKorGraphic* Source, std::unique_ptr<TKorGraphic>& Target);
    // As the first filter of a chain: writes the result from the picture's own image
    // (Source) into Target, a bitmap of Source's size and layout whose pixels are all to
    // be overwritten, instead of working on a copy of Source. False when the filter does
    // not work that way for this picture (the chain then copies Source and calls Apply).
    virtual bool ApplyFromOriginal(const GpImage& Source, const GpImage& Target);
    virtual bool CanAppendParams() const;
    virtual void AppendParams(const QByteArray& Params);
    virtual void Reset();

    void BeginUpdate() { ++UpdateCount; }
    void EndUpdate()
    {
        if (UpdateCount > 0)
            --UpdateCount;
    }
    bool GetEnabled() const { return Enabled; }

    TKorGraphic* Graphic = nullptr;
    bool Enabled = true;
    TNotifyEvent OnChange;
    int32_t UpdateCount = 0;
    TKorGetMaskEvent OnGetMask;
};

// Prototype of filter class T for the registry (one per process).
template <class T>
TKorGraphicFilterClass FilterClassOf()
{
    static const T prototype(nullptr);
    return &prototype;
}

// Registry of the filter classes, at most one per id, in registration order.
class TKorGraphicFilterManager : public TObject {
public:
    void RegisterFilter(TKorGraphicFilterClass FilterClass);
    // Replaces the graphic's filters by those the chain string describes.
    void ApplyFilterChain(const QString& Chain, TKorGraphic* Graphic);
    QString GetFilterChain(TKorGraphic* Graphic) const;
    int FilterClassCount() const { return int(FilterClasses.size()); }
    TKorGraphicFilterClass GetFilterClass(int Index) const { return FilterClasses.at(size_t(Index)); }
    TKorGraphicFilterClass FindFilterClass(uint16_t Id) const;

private:
    std::vector<TKorGraphicFilterClass> FilterClasses;
};

TKorGraphicFilterManager* GetKorGraphicFilterManager();
// Longest parameter block a chain record can carry.
constexpr int MaxFilterParamsLength = 65535;

// ---------------------------------------------------------------------------------------
// Codecs and registry

class TKorGraphicCodec;
// A codec "class": the registry keeps one shared instance per codec kind and calls only
// its class operations.
using TKorGraphicCodecClass = const TKorGraphicCodec*;

struct TKorGraphicCodecInfo {
    Guid Clsid;
    Guid FormatID;
    QString CodecName;
    QString FormatDescription;
    QString FilenameExtension;
    uint32_t Flags = 0;
    uint32_t Version = 0;
    TKorGraphicCodecClass CodecClass = nullptr;
};

constexpr uint32_t KorCodecEncoder = 1;
constexpr uint32_t KorCodecDecoder = 2;
constexpr uint32_t KorCodecBitmap = 4;

class TKorGraphicCodec : public TObject {
public:
    // The shared instance that stands for codec class T.
    template <class T>
    static TKorGraphicCodecClass ClassOf()
    {
        static const T instance;
        return &instance;
    }

    virtual bool CanRead(TStream* Stream) const;
    virtual uint32_t GetFlags() const;
    virtual void GetPixelFormats(TKorPixelFormatArray& Formats) const;
    virtual void GetCompressions(TGPPixelFormat PixelFormat, TKorCompressionArray& Compressions) const;
    virtual void GetQualityRange(uint8_t& Min, uint8_t& Max) const;
    virtual void GetTransforms(TKorTransformArray& Transforms) const;
    virtual void GetInfo(TKorGraphicCodecInfo& Info) const = 0;
    virtual bool Save(TKorGraphic* Graphic, TStream* Stream, const TKorSaveParams& Params) const;
    virtual GpImage LoadImage(TStream* Stream, TKorImageInfo& Info, bool UseICM) const;
    virtual GpImage LoadImageCopy(TStream* Stream, TKorImageInfo& Info, bool UseICM) const;
    virtual bool CompleteLoad(TKorGraphic* Graphic, TStream* Stream) const;
};

class TKorFormatEntry : public TObject {
public:
    TKorFormatEntry(const QString& Extension, TKorGraphicCodecClass CodecClass, uint32_t Flags,
                    const QString& Description);
    QString Description;
    QString Extension;
    TKorGraphicCodecClass CodecClass;
    uint32_t Flags;
};

// A picture file opened for reading, as the engine reads pictures: asking every codec
// whether it knows the file costs no system call. Its open error passes on.
std::unique_ptr<TStream> OpenPictureFile(const QString& FileName);

class TKorGraphicManager : public TObject {
public:
    TKorGraphicManager();
    ~TKorGraphicManager() override;

    static void Lock();
    static void Unlock();

    void RegisterCodec(TKorGraphicCodecClass CodecClass);
    int CodecCount() const { return int(Codecs.size()); }
    void GetCodecInfo(int Index, TKorGraphicCodecInfo& Info) const;
    int FormatEntryCount() const { return FormatEntries.Count(); }
    TKorFormatEntry* GetFormatEntry(int Index) const;
    int FindCodecByFormat(const Guid& Format, TKorGraphicCodecInfo& Info) const;
    bool IsExtensionRegistered(const QString& Ext) const;
    bool CanLoadFile(const QString& FileName) const;
    bool CanLoadStream(TStream* Stream) const;
    void GetFileFormat(const QString& FileName, Guid& Format) const;
    void ChangeFileExtForFormat(QString& FileName, const Guid& Format) const;
    void GetDialogFilter(TKorGraphicFormatArray& Formats, bool AddAllEntry, int Mask, QString& Filter) const;
    void GetDialogFilterText(bool AddAllEntry, int Mask, QString& Filter) const;
    void GetExtensionList(int Mask, QString& List) const;
    std::unique_ptr<TKorGraphic> LoadGraphicFromFile(const QString& FileName, bool UseICM) const;
    std::unique_ptr<TKorGraphic> LoadGraphicFromStream(TStream* Stream, bool UseICM) const;

    const std::vector<TKorGraphicCodecInfo>& CodecRows() const { return Codecs; }

private:
    // Tests take the codecs they registered out again (common/tests/ScopedCodecs.h).
    friend class ScopedCodecRegistration;

    void AddFormatEntries(const TKorGraphicCodecInfo& Row);

    TXObjectList FormatEntries;
    std::vector<TKorGraphicCodecInfo> Codecs;
};

TKorGraphicManager* GetKorGraphicManager();
void SetDefaultSaveFormat(const Guid& Format);
Guid GetDefaultSaveFormat();

extern const char* const SGraphicsFiles; // "Graphics files"

// ---------------------------------------------------------------------------------------
// Picture class

class TKorGraphic : public TObject {
public:
    TKorGraphic(); // Create: an empty picture
    ~TKorGraphic() override;
    TKorGraphic(const TKorGraphic&) = delete;
    TKorGraphic& operator=(const TKorGraphic&) = delete;

    static std::unique_ptr<TKorGraphic> Create();
    static std::unique_ptr<TKorGraphic> CreateNew(int Width, int Height, TGPPixelFormat PixelFormat);
    static std::unique_ptr<TKorGraphic> CreateFromImage(const GpImage& Image, bool OwnsImage);
    static std::unique_ptr<TKorGraphic> CreateFromHICON(const QImage& Icon);
    static std::unique_ptr<TKorGraphic> CreateFromHBITMAP(const QImage& Bitmap, const QList<QRgb>& Palette = {});
    static std::unique_ptr<TKorGraphic> CreateFromStream(TStream* Stream, bool UseICM);
    static std::unique_ptr<TKorGraphic> CreateFromFile(const QString& FileName, bool UseICM);
    // The same over a file already opened for reading (as OpenPictureFile gives it).
    static std::unique_ptr<TKorGraphic> CreateFromOpenFile(std::unique_ptr<TStream> File, const QString& FileName,
                                                           bool UseICM);

    // Image access
    GpImage GetImageHandle(bool Original) const { return Original ? Image : FilteredImage; }
    GpImage ImageHandle();
    void SetImageHandle(bool Original, const GpImage& NewImage);
    void DetachImage() { OwnsImage = false; }
    bool GetEmpty() const { return !Image; }
    int GetWidth();
    int GetHeight();
    int GetOriginalWidth() const;
    int GetOriginalHeight() const;
    Guid GetRawFormat() const { return RawFormat; }
    void SetRawFormat(const TKorImageInfo& Info) { RawFormat = Info.RawFormat; }
    TGPPixelFormat GetPixelFormat() const;
    int BitsPerPixel() const { return GetPixelFormatBits(GetPixelFormat()); }
    float GetHorizontalResolution() const;
    float GetVerticalResolution() const;
    void SetResolution(float X, float Y);
    TGPColor GetPixel(int X, int Y) const;
    void SetPixel(int X, int Y, TGPColor Color);
    void LockBits(const TGPRect& Rect, uint32_t Flags, TGPPixelFormat PixelFormat, TBitmapData& Data);
    bool UnlockBits(TBitmapData& Data);
    QImage CreateIconHandle();
    static QImage CreateHBITMAP(const GpImage& Image, TGPColor Background);
    int GetPaletteSize() const;
    void GetColorPalette(TKorColorPalette& Palette) const;
    void SetColorPalette(const TKorColorPalette& Palette);
    uint32_t GetPropertyCount() const;
    void GetPropertyIdList(uint32_t Count, uint32_t* Ids) const;
    uint32_t GetPropertyItemSize(uint32_t Id) const;
    void GetPropertyItem(uint32_t Id, uint32_t Size, platform::imaging::PropertyItem* Buffer) const;
    int64_t GetMemorySize();
    void SetTag(intptr_t Value) { Tag = Value; }
    intptr_t GetTag() const { return Tag; }
    void SetInterpolationMode(int32_t Mode);
    void SetSmoothingMode(int32_t Mode);
    int32_t GetInterpolationMode() const { return InterpolationMode; }
    int32_t GetSmoothingMode() const { return SmoothingMode; }
    int CropOriginX() const { return FiltersActive ? CropOrigin.X : 0; }
    int CropOriginY() const { return FiltersActive ? CropOrigin.Y : 0; }
    void SetCropOrigin(TObject* Sender, const TGPPoint& Point);
    QString GetFileName() const { return FileName; }
    bool IsFullyLoaded() const { return FullyLoaded; }
    bool IsLocked() const { return Locked; }
    int GetUpdateCount() const { return UpdateCount; }
    TStream* GetSourceStream() const { return SourceStream; }

    // Loading and saving
    void LoadFromStream(TStream* Stream);
    void LoadFromFile(const QString& FileName);
    void CompleteLoading();
    void SaveToFile(const QString& FileName);
    void SaveToStream(TStream* Stream);
    void SaveToFileAs(const QString& FileName, const Guid& Format);
    void SaveToStreamAs(TStream* Stream, const Guid& Format);
    void SaveToFileWithParams(const QString& FileName, Guid Format, const TKorSaveParams& Params);
    void SaveToStreamWithParams(TStream* Stream, Guid Format, const TKorSaveParams& Params);
    static void NormalizeSaveFormat(Guid& Format);
    void ReadData(TStream* Stream);
    void WriteData(TStream* Stream);
    // Clipboard: CF_BITMAP (2) takes Bitmap, CF_DIB (8) takes Data (BITMAPINFO and bits).
    void LoadFromClipboardFormat(uint16_t Format, const QByteArray& Data, const QImage& Bitmap);
    void SaveToClipboardFormat(uint16_t& Format, QByteArray& Data);
    void AssignTo(QImage& Dest);
    void Assign(TKorGraphic* Source);
    void Assign(const QImage& Source);
    void Draw(QPainter* Canvas, const QRect& Rect);

    // Copies
    std::unique_ptr<TKorGraphic> Clone();
    GpImage CopyImageRect(int X, int Y, int Width, int Height);
    std::unique_ptr<TKorGraphic> CloneArea(int X, int Y, int Width, int Height, TGPPixelFormat PixelFormat);
    std::unique_ptr<TKorGraphic> CloneAreaF(float X, float Y, float Width, float Height, TGPPixelFormat PixelFormat);
    std::unique_ptr<TKorGraphic> CloneRect(const TGPRect& Rect, TGPPixelFormat PixelFormat);
    std::unique_ptr<TKorGraphic> CloneRectF(const TGPRectF& Rect, TGPPixelFormat PixelFormat);
    // Null for a width or height below 1.
    std::unique_ptr<TKorGraphic> GetThumbnail(int Width, int Height, bool HighQuality);

    // Geometry and pixel layout
    void RotateFlip(int32_t Type);
    void Rotate(float Angle);
    void Resize(int Width, int Height);
    void SetSize(int Width, int Height);
    void SetWidth(int Width) { SetSize(Width, GetOriginalHeight()); }
    void SetHeight(int Height) { SetSize(GetOriginalWidth(), Height); }
    void ConvertPixelFormat(TGPPixelFormat PixelFormat);
    bool CanTransformLossless();
    bool TransformFile(const QString& FileName, TKorTransformType Transform, QString& FilterChain);

    // Update and change control
    void BeginUpdate() { ++UpdateCount; }
    void EndUpdate();
    virtual void Changed(TObject* Sender);
    void SetLocked(bool Value) { Locked = Value; }
    void CheckNotLocked() const;
    void Reset();
    void FreeImage();
    void FreeFilteredImage();

    // Filter hosting (the filter classes themselves live elsewhere)
    int AddFilter(std::unique_ptr<TKorGraphicFilter> Filter);
    TKorGraphicFilter* GetFilter(int Index) const;
    int FilterCount() const { return Filters ? Filters->Count() : 0; }
    void ClearFilters();
    void SetFiltersActive(bool Value);
    bool GetFiltersActive() const { return FiltersActive; }
    void FilterChanged(TObject* Sender);
    void ApplyFilters();
    void AssignSettings(TKorGraphic* Source);
    bool GetFiltersDirty() const { return FiltersDirty; }
    bool IsApplyingFilters() const { return ApplyingFilters; }

    TNotifyEvent OnChange;
    bool Modified = false;

protected:
    void MarkFiltersDirty()
    {
        if (!ApplyingFilters)
            FiltersDirty = true;
    }
    bool DecodeFromStream(TStream* Stream, bool UseICM, int32_t& Pending);
    void FreeSourceStream();
    void FinishFromHBITMAP(const QImage& Bitmap, const QList<QRgb>& Palette);

    GpImage Image;
    GpImage FilteredImage;
    // The last filtered image, kept while the chain is about to run again, so that the
    // next run writes into memory it already has.
    GpImage SpareFilteredImage;
    GpImage TakeFilterImage();
    // Copies the pixels of one bitmap into another of the same size and layout, in bands.
    static bool CopyPixels(const GpImage& Source, const GpImage& Target);
    intptr_t Tag = 0;
    int32_t InterpolationMode = 0;
    int32_t SmoothingMode = 0;
    bool FiltersActive = false;
    int32_t UpdateCount = 0;
    std::unique_ptr<TXObjectList> Filters;
    bool FiltersDirty = false;
    bool ApplyingFilters = false;
    Guid RawFormat = ImageFormatUndefined;
    QString FileName;
    bool Locked = false;
    bool OwnsImage = true;
    TStream* SourceStream = nullptr;
    bool OwnsStream = false;
    std::unique_ptr<TStream> StreamHolder; // SourceStream while OwnsStream
    bool FullyLoaded = true;
    TGPPoint CropOrigin;
};

// Palettes and colour quantisation
void KorColorPaletteToGdip(const TKorColorPalette& Palette, std::vector<uint32_t>& Block);
void GdipToKorColorPalette(const platform::imaging::ColorPalette* Block, TKorColorPalette& Palette);

// Octree colour quantiser: at most MaxColors leaves at any time, colours told apart by
// their upper ColorBits bits per channel.
class TColorQuantizer : public TObject {
public:
    TColorQuantizer(int MaxColors, int ColorBits);
    ~TColorQuantizer() override;
    void AddColor(uint8_t Red, uint8_t Green, uint8_t Blue);
    // Leaf colours as blue, green, red triples.
    void GetColorTable(std::vector<uint8_t>& Table) const;
    int LeafCount() const { return leafCount; }

private:
    struct Node;
    void ReduceTree();
    std::unique_ptr<Node> tree;
    int maxColors;
    int colorBits;
    int leafCount = 0;
    std::vector<std::vector<Node*>> reducible;
};

class TKorColorQuantizer : public TColorQuantizer {
public:
    using TColorQuantizer::TColorQuantizer;
    // Every pixel of the graphic's drawn image.
    bool AddGraphicColors(TKorGraphic* Graphic);
};

// A palette of 2^Bits colours for the graphic's drawn image.
void BuildOptimizedPalette(TKorGraphic* Graphic, int Bits, TKorColorPalette& Palette);

// ---------------------------------------------------------------------------------------
// Drawing objects

class TKorPen : public TObject {
public:
    TKorPen(); // black, width 1, pixel unit
    static std::unique_ptr<TKorPen> CreateWithColor(TGPColor Color, float Width, int32_t Unit);
    bool SetPenMode(int32_t Alignment);
    bool SetColor(TGPColor Color);
    bool SetLineJoin(int32_t LineJoin);
    bool SetWidth(float Width);
    float GetWidth() const;
    bool SetDashStyle(int32_t DashStyle); // 0 solid, 1 dash, 2 dot, 3 dash-dot, 4 dash-dot-dot
    platform::imaging::Pen* GetNativePen() const { return Native.get(); }

private:
    std::unique_ptr<platform::imaging::Pen> Native;
};

class TKorBrush : public TObject {
public:
    platform::imaging::Brush* GetNativeBrush() const { return Native.get(); }

protected:
    std::unique_ptr<platform::imaging::Brush> Native;
};

class TKorSolidBrush : public TKorBrush {
public:
    TKorSolidBrush(); // colour 0x00FFFFFF
    explicit TKorSolidBrush(TGPColor Color);
    bool SetColor(TGPColor Color);
};

// A brush of one of the 53 hatch patterns (0 to 52) in a foreground and a background
// colour. A change makes a new brush with the other settings kept; an unchanged value does
// nothing.
class TKorHatchBrush : public TKorBrush {
public:
    TKorHatchBrush(); // pattern 0, foreground and background 0x00FFFFFF
    TKorHatchBrush(int32_t HatchStyle, TGPColor ForeColor, TGPColor BackColor);
    bool SetHatchStyle(int32_t HatchStyle);
    bool SetForeColor(TGPColor ForeColor);
    int32_t GetHatchStyle() const { return Hatch; }
    TGPColor GetForeColor() const { return Fore; }
    TGPColor GetBackColor() const { return Back; }

private:
    int32_t Hatch = 0;
    TGPColor Fore = 0x00FFFFFF;
    TGPColor Back = 0x00FFFFFF;
};

class TKorFontCollection; // only its native handle would be passed on; none is made here

class TKorFontFamily : public TObject {
public:
    explicit TKorFontFamily(std::unique_ptr<platform::imaging::FontFamily> NativeFamily);
    static std::unique_ptr<TKorFontFamily> CreateFromName(const QString& Name, const TKorFontCollection* FontCollection);
    platform::imaging::FontFamily* GetNativeFamily() const { return Native.get(); }

private:
    std::unique_ptr<platform::imaging::FontFamily> Native;
};
std::unique_ptr<TKorFontFamily> GetGenericSansSerifFamily();

class TKorFont : public TObject {
public:
    TKorFont(const QString& FamilyName, float EmSize, int32_t Style, int32_t Unit,
             const TKorFontCollection* FontCollection = nullptr);
    platform::imaging::Font* GetNativeFont() const { return Native.get(); }

private:
    std::unique_ptr<platform::imaging::Font> Native;
};

class TKorStringFormat : public TObject {
public:
    TKorStringFormat(int32_t FormatFlags, uint16_t Language);
    bool SetAlignment(int32_t Alignment);
    bool SetLineAlignment(int32_t Alignment);
    bool SetTrimming(int32_t Trimming);
    platform::imaging::StringFormat* GetNativeFormat() const { return Native.get(); }

private:
    std::unique_ptr<platform::imaging::StringFormat> Native;
};

class TKorGraphicsPath : public TObject {
public:
    explicit TKorGraphicsPath(int32_t FillMode = 0);
    bool AddLine(float X1, float Y1, float X2, float Y2);
    platform::imaging::GraphicsPath* GetNativePath() const { return Native.get(); }

private:
    std::unique_ptr<platform::imaging::GraphicsPath> Native;
};

class TKorRegion : public TObject {
public:
    TKorRegion(); // infinite
    bool ExcludeRectF(const TGPRectF& Rect);
    bool UnionRect(const TGPRect& Rect);
    bool MakeEmpty();
    platform::imaging::Region* GetNativeRegion() const { return Native.get(); }

private:
    std::unique_ptr<platform::imaging::Region> Native;
};

class TKorTransformMatrix : public TObject {
public:
    TKorTransformMatrix(); // identity
    bool RotateAt(const TGPPointF& Center, int32_t Order, float Angle);
    platform::imaging::Matrix* GetNativeMatrix() const { return Native.get(); }

private:
    std::unique_ptr<platform::imaging::Matrix> Native;
};

class TKorImageAttributes : public TObject {
public:
    TKorImageAttributes();
    bool SetColorKeys(TGPColor ColorLow, TGPColor ColorHigh, int32_t Type);
    bool SetColorMatrix(const platform::imaging::ColorMatrix& ColorMatrix, int32_t Flags, int32_t Type);
    bool SetGamma(int32_t Type, float Gamma);
    platform::imaging::ImageAttributes* GetNativeImageAttributes() const { return Native.get(); }

private:
    std::unique_ptr<platform::imaging::ImageAttributes> Native;
};

class TKorCanvas : public TObject {
public:
    ~TKorCanvas() override;
    // A device context is a painter here (a widget's, a printer's or an image's).
    static std::unique_ptr<TKorCanvas> CreateFromDC(QPainter* DC);
    // A canvas on a graphics obtained from the image; it owns that graphics.
    static std::unique_ptr<TKorCanvas> CreateFromImage(const GpImage& Image);
    // A canvas on a graphics someone else made; it ends it on destruction only when Owns
    // is 1 (the map objects pass 0 for the target they are given).
    static std::unique_ptr<TKorCanvas> CreateFromHandle(platform::imaging::Graphics* Handle, int Owns);
    static std::unique_ptr<TKorCanvas> CreateForGraphic(TKorGraphic* Graphic);

    bool Clear(TGPColor Color);
    bool DrawCurve(const TKorPen* Pen, const TGPPoint* Points, int Count);
    bool DrawEllipse(const TKorPen* Pen, int X, int Y, int Width, int Height);
    bool DrawEllipseF(const TKorPen* Pen, const TGPRectF& Rect);
    // One straight line between two points; a missing pen is passed on as none.
    bool DrawLine(const TKorPen* Pen, int X1, int Y1, int X2, int Y2);
    bool DrawLines(const TKorPen* Pen, const TGPPoint* Points, int Count);
    bool DrawPath(const TKorPen* Pen, const TKorGraphicsPath* Path);
    bool DrawRectangleI(const TKorPen* Pen, const TGPRect& Rect);
    bool DrawRectangle(const TKorPen* Pen, float X, float Y, float Width, float Height);
    bool DrawRectangleF(const TKorPen* Pen, const TGPRectF& Rect);
    bool FillEllipse(const TKorBrush* Brush, int X, int Y, int Width, int Height);
    bool FillPath(const TKorBrush* Brush, const TKorGraphicsPath* Path);
    bool FillRegion(const TKorBrush* Brush, const TKorRegion* Region);
    bool DrawString(const QString& Text, int Length, const TKorFont* Font, const TGPRectF& LayoutRect,
                    const TKorStringFormat* Format, const TKorBrush* Brush);
    bool DrawImage(TKorGraphic* Graphic, int X, int Y);
    bool DrawImageRectI(TKorGraphic* Graphic, int X, int Y, int Width, int Height);
    bool DrawImageInRect(TKorGraphic* Graphic, const TGPRect& Rect);
    bool DrawImageRectF(TKorGraphic* Graphic, float X, float Y, float Width, float Height);
    bool DrawImageInRectF(TKorGraphic* Graphic, const TGPRectF& Rect);
    bool DrawImagePart(TKorGraphic* Graphic, const TGPRect& DestRect, int SrcX, int SrcY, int SrcWidth,
                       int SrcHeight, int32_t SrcUnit, const TKorImageAttributes* Attributes,
                       platform::imaging::DrawImageAbort Callback, void* CallbackData);
    bool DrawImagePartF(TKorGraphic* Graphic, const TGPRectF& DestRect, float SrcX, float SrcY, float SrcWidth,
                        float SrcHeight, int32_t SrcUnit, const TKorImageAttributes* Attributes,
                        platform::imaging::DrawImageAbort Callback, void* CallbackData);
    // Drawing image handles directly (a null handle is passed on as null).
    bool DrawImageHandleRectI(const GpImage& Image, int X, int Y, int Width, int Height);
    bool DrawImageHandleRectF(const GpImage& Image, float X, float Y, float Width, float Height);
    QPainter* GetDC();
    bool ReleaseDC(QPainter* DC);
    bool SetInterpolationMode(int32_t Mode);
    bool SetPageUnit(int32_t Unit);
    bool SetSmoothingMode(int32_t Mode);
    bool SetTextRenderingHint(int32_t Hint);
    bool SetWorldTransform(const TKorTransformMatrix& Matrix);
    // Arcs and pies of the ellipse of a box; angles in degrees, clockwise on the screen.
    bool DrawArc(const TKorPen* Pen, int X, int Y, int Width, int Height, float StartAngle, float SweepAngle);
    bool FillPie(const TKorBrush* Brush, int X, int Y, int Width, int Height, float StartAngle, float SweepAngle);
    bool DrawPolygon(const TKorPen* Pen, const TGPPoint* Points, int Count);
    bool FillPolygon(const TKorBrush* Brush, const TGPPoint* Points, int Count, int32_t FillMode); // 0 alternate, 1 winding
    bool FillRectangle(const TKorBrush* Brush, const TGPRect& Rect);
    bool DrawStringAt(const QString& Text, int Length, const TKorFont* Font, const TGPPointF& Origin,
                      const TKorBrush* Brush);
    // Both applied before the current world transform.
    bool TranslateTransform(float DX, float DY);
    bool RotateTransform(float Angle);
    bool ResetTransform();
    // A frame of Trunc(pen width) one-pixel rings inside Box, the top and left sides in
    // Colour1 and the bottom and right ones in Colour2; Box is left shrunk by the ring
    // count on every side. The pen is left one pixel wide.
    bool DrawFrame(TKorPen* Pen, TGPColor Colour1, TGPRect& Box, TGPColor Colour2);
    // Whether a failing drawing call raises EKorGraphicsException (on after creation).
    void SetCheckErrors(bool Value) { CheckErrors = Value; }

    platform::imaging::Graphics* GetNativeGraphics() const { return Native.get(); }

private:
    TKorCanvas() = default;
    bool Check(GpStatus Status) const;

    platform::imaging::GraphicsPtr Native;
    bool OwnsHandle = true;
    std::unique_ptr<QImage> TempBitmap;
    TKorGraphic* Graphic = nullptr;
    bool CheckErrors = true;
};
