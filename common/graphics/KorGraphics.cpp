#include "common/graphics/KorGraphics.h"

#include "common/base/XTextHelpers.h"
#include "common/graphics/KorGraphicCodecs.h"
#include "common/graphics/KorGraphicFilters.h"
#include "common/graphics/KorGraphicHelpers.h"

#include <QPainter>
#include <QSaveFile>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace gp = platform::imaging;

const char* const SGraphicsFiles = "Graphics files";

// ---------------------------------------------------------------------------------------
// Errors

EKorGraphicsException::EKorGraphicsException(const QString& Msg, int32_t Code) : Exception(Msg), Code(Code) {}

QString GdipStatusText(int32_t Status)
{
    switch (Status) {
    case 1: return QStringLiteral("Generic Error");
    case 2: return QStringLiteral("Invalid Parameter");
    case 3: return QStringLiteral("Out Of Memory");
    case 4: return QStringLiteral("Object Busy");
    case 5: return QStringLiteral("Insufficient Buffer");
    case 6: return QStringLiteral("Not Implemented");
    case 7: return FormatMessage(QStringLiteral("Win32 Error: %d"), {errno});
    case 8: return QStringLiteral("Wrong State");
    case 9: return QStringLiteral("Aborted");
    case 10: return QStringLiteral("File Not Found");
    case 11: return QStringLiteral("Value Overflow");
    case 12: return QStringLiteral("Access Denied");
    case 13: return QStringLiteral("Unknown Image Format");
    case 14: return QStringLiteral("Font Family Not Found");
    case 15: return QStringLiteral("Font Style Not Found");
    case 16: return QStringLiteral("Not True Type Font");
    case 17: return QStringLiteral("Unsupported GDI+ Version");
    case 18: return QStringLiteral("GDI+ Not Initialized");
    case 19: return QStringLiteral("Proeprty Not Found");
    case 20: return QStringLiteral("Property Not Suported");
    default: return QStringLiteral("Unknown Error");
    }
}

void CheckGdipStatus(int32_t Status)
{
    if (Status != 0)
        throw EKorGraphicsException(GdipStatusText(Status), Status);
}

namespace {

// Pictures are read through a read-only file stream; its open error passes on.
std::unique_ptr<TStream> OpenForReading(const QString& FileName)
{
    return std::make_unique<TFileStream>(FileName, fmOpenRead);
}

// The extension with its dot, as the class library's ExtractFileExt gives it.
QString ExtractFileExt(const QString& FileName)
{
    qsizetype i = FileName.size() - 1;
    while (i >= 0 && FileName[i] != u'.' && FileName[i] != u'/' && FileName[i] != u'\\' && FileName[i] != u':')
        --i;
    return i >= 0 && FileName[i] == u'.' ? FileName.mid(i) : QString();
}

QString ChangeFileExt(const QString& FileName, const QString& Ext)
{
    QString current = ExtractFileExt(FileName);
    return FileName.left(FileName.size() - current.size()) + Ext;
}

QStringList Patterns(const QString& List) { return List.split(u';'); }

} // namespace

// ---------------------------------------------------------------------------------------
// Picture records

void InitImageInfo(TKorImageInfo& Info)
{
    Info = TKorImageInfo();
    Info.RawFormat = ImageFormatUndefined;
}

void GetImageInfo(const GpImage& Image, TKorImageInfo& Info)
{
    CheckGdipStatus(gp::GetImageRawFormat(Image, Info.RawFormat));
    CheckGdipStatus(gp::GetImageWidth(Image, Info.Width));
    CheckGdipStatus(gp::GetImageHeight(Image, Info.Height));
    CheckGdipStatus(gp::GetImagePixelFormat(Image, Info.PixelFormat));
    CheckGdipStatus(gp::GetImageHorizontalResolution(Image, Info.HorizontalResolution));
    CheckGdipStatus(gp::GetImageVerticalResolution(Image, Info.VerticalResolution));
}

int GetPixelFormatBits(TGPPixelFormat PixelFormat) { return gp::PixelFormatBits(PixelFormat); }

void CopyPropertyItems(const GpImage& Source, const GpImage& Target)
{
    if (!Source || !Target)
        return;
    uint32_t count = 0;
    CheckGdipStatus(gp::GetPropertyCount(Source, count));
    if (count == 0)
        return;
    std::vector<uint32_t> ids(count);
    CheckGdipStatus(gp::GetPropertyIdList(Source, count, ids.data()));
    for (uint32_t id : ids) {
        uint32_t size = 0;
        CheckGdipStatus(gp::GetPropertyItemSize(Source, id, size));
        std::vector<uint64_t> buffer((size + 7) / 8);
        auto* item = reinterpret_cast<gp::PropertyItem*>(buffer.data());
        CheckGdipStatus(gp::GetPropertyItem(Source, id, size, item));
        CheckGdipStatus(gp::SetPropertyItem(Target, item));
    }
}

TKorSaveParams DefaultSaveParams() { return TKorSaveParams(); }

// ---------------------------------------------------------------------------------------
// Filter base

TKorGraphicFilter::TKorGraphicFilter(TKorGraphic* AGraphic) : Graphic(AGraphic) {}

QByteArray TKorGraphicFilter::GetParams() { return QByteArray(); }
void TKorGraphicFilter::SetParams(const QByteArray&) {}

void TKorGraphicFilter::SetEnabled(bool Value)
{
    if (Enabled == Value)
        return;
    Enabled = Value;
    Changed(this);
}

void TKorGraphicFilter::Changed(TObject* Sender)
{
    if (OnChange)
        OnChange(Sender);
}

// Geometry hooks do nothing unless a filter keeps coordinates.
void TKorGraphicFilter::AdjustForRotation(int, int, float, int, int) {}
void TKorGraphicFilter::AdjustForRotateFlip(int32_t, int, int, int, int) {}
void TKorGraphicFilter::AdjustForTransform(TKorTransformType, int, int, int, int) {}
void TKorGraphicFilter::AdjustForResize(int, int, int, int) {}

bool TKorGraphicFilter::Apply(TKorGraphic* Source, std::unique_ptr<TKorGraphic>& Target)
{
    if (Enabled && !Target && Source)
        Target = Source->Clone();
    return Target && Enabled;
}

bool TKorGraphicFilter::CanAppendParams() const { return false; }
void TKorGraphicFilter::AppendParams(const QByteArray&) {}
void TKorGraphicFilter::Reset() { Changed(this); }

// ---------------------------------------------------------------------------------------
// Filter registry and the filter-chain string

namespace {
std::unique_ptr<TKorGraphicFilterManager>& FilterManagerHolder()
{
    static std::unique_ptr<TKorGraphicFilterManager> manager;
    return manager;
}
} // namespace

TKorGraphicFilterManager* GetKorGraphicFilterManager()
{
    auto& holder = FilterManagerHolder();
    if (!holder) {
        holder = std::make_unique<TKorGraphicFilterManager>();
        // The filter classes are known whenever a chain is read, so a chain is never
        // rewritten without them.
        RegisterKorGraphicFilters();
    }
    return holder.get();
}

void TKorGraphicFilterManager::RegisterFilter(TKorGraphicFilterClass FilterClass)
{
    if (!FilterClass || FindFilterClass(FilterClass->FilterID()))
        return;
    FilterClasses.push_back(FilterClass);
}

TKorGraphicFilterClass TKorGraphicFilterManager::FindFilterClass(uint16_t Id) const
{
    for (TKorGraphicFilterClass c : FilterClasses)
        if (c->FilterID() == Id)
            return c;
    return nullptr;
}

QString TKorGraphicFilterManager::GetFilterChain(TKorGraphic* Graphic) const
{
    if (!Graphic)
        return QString();
    QByteArray bytes;
    for (int i = 0; i < Graphic->FilterCount(); ++i) {
        TKorGraphicFilter* filter = Graphic->GetFilter(i);
        const QByteArray params = filter->GetParams();
        // The length field has 16 bits; a longer block would corrupt every later record.
        if (params.size() > MaxFilterParamsLength)
            throw EKorGraphicsException(QStringLiteral("Filter parameters too long"), gp::ValueOverflow);
        const uint16_t id = filter->FilterID();
        const auto n = uint16_t(params.size());
        bytes.append(char(id & 0xFF)).append(char(id >> 8)).append(char(filter->GetEnabled() ? 1 : 0));
        bytes.append(char(n & 0xFF)).append(char(n >> 8)).append(params);
    }
    return bytes.isEmpty() ? QString() : StrToHex(bytes);
}

void TKorGraphicFilterManager::ApplyFilterChain(const QString& Chain, TKorGraphic* Graphic)
{
    if (!Graphic)
        return;
    Graphic->BeginUpdate();
    try {
        Graphic->ClearFilters();
        const QByteArray bytes = HexToStr(Chain);
        TKorGraphicFilter* current = nullptr;
        qsizetype pos = 0;
        while (bytes.size() - pos >= 5) {
            const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData()) + pos;
            const uint16_t id = uint16_t(p[0] | (p[1] << 8));
            const bool enabled = p[2] != 0;
            const qsizetype n = p[3] | (p[4] << 8);
            const qsizetype available = bytes.size() - pos - 5;
            // A cut last record keeps the bytes that are there.
            const QByteArray params = n > 0 && available > 0 ? bytes.mid(pos + 5, std::min(n, available)) : QByteArray();
            if (current && current->FilterID() == id && current->CanAppendParams()) {
                current->AppendParams(params);
            } else if (TKorGraphicFilterClass cls = FindFilterClass(id)) {
                std::unique_ptr<TKorGraphicFilter> filter = cls->Create(Graphic);
                filter->SetParams(params);
                current = filter.get();
                Graphic->AddFilter(std::move(filter));
            }
            if (current)
                current->SetEnabled(enabled);
            pos += std::min(5 + n, bytes.size() - pos);
        }
        if (Graphic->FilterCount() > 0)
            Graphic->SetFiltersActive(true);
    } catch (...) {
        Graphic->EndUpdate();
        throw;
    }
    Graphic->EndUpdate();
}

// ---------------------------------------------------------------------------------------
// Codec base

bool TKorGraphicCodec::CanRead(TStream*) const { return false; }
uint32_t TKorGraphicCodec::GetFlags() const { return 0; }
void TKorGraphicCodec::GetPixelFormats(TKorPixelFormatArray& Formats) const { Formats.clear(); }
void TKorGraphicCodec::GetCompressions(TGPPixelFormat, TKorCompressionArray& Compressions) const { Compressions.clear(); }
void TKorGraphicCodec::GetQualityRange(uint8_t& Min, uint8_t& Max) const { Min = Max = 0; }
void TKorGraphicCodec::GetTransforms(TKorTransformArray& Transforms) const { Transforms.clear(); }
bool TKorGraphicCodec::Save(TKorGraphic*, TStream*, const TKorSaveParams&) const { return false; }
GpImage TKorGraphicCodec::LoadImage(TStream*, TKorImageInfo& Info, bool) const
{
    Info.RawFormat = ImageFormatUndefined;
    return nullptr;
}
GpImage TKorGraphicCodec::LoadImageCopy(TStream*, TKorImageInfo& Info, bool) const
{
    Info.RawFormat = ImageFormatUndefined;
    return nullptr;
}
bool TKorGraphicCodec::CompleteLoad(TKorGraphic*, TStream*) const { return false; }

// ---------------------------------------------------------------------------------------
// Registry

namespace {
std::unique_ptr<TKorGraphicManager> managerInstance;
TXCriticalSection registryLock;
Guid defaultSaveFormat = ImageFormatUndefined;
} // namespace

TKorFormatEntry::TKorFormatEntry(const QString& Extension, TKorGraphicCodecClass CodecClass, uint32_t Flags,
                                 const QString& Description)
    : Description(Description), Extension(Extension), CodecClass(CodecClass),
      Flags(CodecClass ? CodecClass->GetFlags() : Flags)
{
}

TKorGraphicManager* GetKorGraphicManager()
{
    if (!managerInstance) {
        managerInstance = std::make_unique<TKorGraphicManager>();
        // The codecs are known whenever the registry is, also in programs that link the
        // graphics library statically and never name the codec unit.
        RegisterKorGraphicCodecs();
    }
    return managerInstance.get();
}

void SetDefaultSaveFormat(const Guid& Format) { defaultSaveFormat = Format; }
Guid GetDefaultSaveFormat() { return defaultSaveFormat; }

TKorGraphicManager::TKorGraphicManager() : FormatEntries(true) {}
TKorGraphicManager::~TKorGraphicManager() = default;

void TKorGraphicManager::Lock() { registryLock.Enter(); }
void TKorGraphicManager::Unlock() { registryLock.Leave(); }

void TKorGraphicManager::RegisterCodec(TKorGraphicCodecClass CodecClass)
{
    if (!CodecClass)
        return;
    for (const TKorGraphicCodecInfo& row : Codecs)
        if (row.CodecClass == CodecClass)
            return;
    TKorGraphicCodecInfo row;
    row.CodecClass = CodecClass;
    CodecClass->GetInfo(row);
    Codecs.push_back(row);
    AddFormatEntries(row);
}

void TKorGraphicManager::AddFormatEntries(const TKorGraphicCodecInfo& Row)
{
    for (const QString& pattern : Patterns(Row.FilenameExtension)) {
        QString description = FormatMessage(QStringLiteral("%s (%s)"), {Row.FormatDescription, pattern});
        FormatEntries.Insert(0, new TKorFormatEntry(ExtractFileExt(pattern), Row.CodecClass, Row.Flags, description));
    }
}

void TKorGraphicManager::GetCodecInfo(int Index, TKorGraphicCodecInfo& Info) const
{
    if (Index < 0 || Index >= CodecCount())
        RaiseListError(SListIndexError, Index);
    Info = Codecs[size_t(Index)];
}

TKorFormatEntry* TKorGraphicManager::GetFormatEntry(int Index) const
{
    return static_cast<TKorFormatEntry*>(FormatEntries.Items(Index));
}

int TKorGraphicManager::FindCodecByFormat(const Guid& Format, TKorGraphicCodecInfo& Info) const
{
    for (size_t i = 0; i < Codecs.size(); ++i)
        if (Codecs[i].FormatID == Format) {
            Info = Codecs[i];
            return int(i);
        }
    Info = TKorGraphicCodecInfo();
    return -1;
}

bool TKorGraphicManager::IsExtensionRegistered(const QString& Ext) const
{
    for (int i = 0; i < FormatEntries.Count(); ++i)
        if (GetFormatEntry(i)->Extension.compare(Ext, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool TKorGraphicManager::CanLoadFile(const QString& FileName) const
{
    try {
        auto file = OpenForReading(FileName);
        return CanLoadStream(file.get());
    } catch (const std::exception&) {
        return false; // any failure means: not loadable
    }
}

bool TKorGraphicManager::CanLoadStream(TStream* Stream) const
{
    if (!Stream)
        return false;
    int64_t position = Stream->Position();
    bool accepted = false;
    for (const TKorGraphicCodecInfo& row : Codecs) {
        Stream->SetPosition(position);
        if (row.CodecClass && row.CodecClass->CanRead(Stream)) {
            accepted = true;
            break;
        }
    }
    Stream->SetPosition(position);
    return accepted;
}

void TKorGraphicManager::GetFileFormat(const QString& FileName, Guid& Format) const
{
    Format = ImageFormatUndefined;
    auto file = OpenForReading(FileName);
    for (const TKorGraphicCodecInfo& row : Codecs) {
        if (row.CodecClass && row.CodecClass->CanRead(file.get())) {
            Format = row.FormatID;
            return;
        }
        file->SetPosition(0);
    }
}

void TKorGraphicManager::ChangeFileExtForFormat(QString& FileName, const Guid& Format) const
{
    QString ext = ExtractFileExt(FileName);
    TKorGraphicCodecInfo row;
    if (FindCodecByFormat(Format, row) < 0 || row.FilenameExtension.isEmpty())
        return;
    const QStringList patterns = Patterns(row.FilenameExtension);
    for (const QString& pattern : patterns)
        if (pattern.compare(QStringLiteral("*") + ext, Qt::CaseInsensitive) == 0)
            return;
    FileName = ChangeFileExt(FileName, patterns.first().mid(1));
}

void TKorGraphicManager::GetDialogFilter(TKorGraphicFormatArray& Formats, bool AddAllEntry, int Mask,
                                         QString& Filter) const
{
    Formats.clear();
    Filter.clear();
    QString allPatterns;
    for (const TKorGraphicCodecInfo& row : Codecs) {
        if (Mask != -1 && (row.Flags & uint32_t(Mask)) != uint32_t(Mask))
            continue;
        if (!Filter.isEmpty()) {
            Filter += u'|';
            allPatterns += u';';
        }
        QString patterns = row.FilenameExtension.toLower();
        Filter += row.FormatDescription + QStringLiteral(" (") + patterns + QStringLiteral(")|") + patterns;
        allPatterns += patterns;
        Formats.push_back(row.FormatID);
    }
    if (AddAllEntry && !Filter.isEmpty()) {
        Filter = QString::fromLatin1(SGraphicsFiles) + QStringLiteral(" (") + allPatterns + QStringLiteral(")|") +
                 allPatterns + u'|' + Filter;
        Formats.insert(Formats.begin(), Guid());
    }
}

void TKorGraphicManager::GetDialogFilterText(bool AddAllEntry, int Mask, QString& Filter) const
{
    TKorGraphicFormatArray formats;
    GetDialogFilter(formats, AddAllEntry, Mask, Filter);
}

void TKorGraphicManager::GetExtensionList(int Mask, QString& List) const
{
    List.clear();
    for (const TKorGraphicCodecInfo& row : Codecs)
        if (Mask == -1 || (row.Flags & uint32_t(Mask)) != 0)
            List += row.FilenameExtension + u';';
    if (!List.isEmpty())
        List.chop(1);
}

std::unique_ptr<TKorGraphic> TKorGraphicManager::LoadGraphicFromFile(const QString& FileName, bool UseICM) const
{
    return TKorGraphic::CreateFromFile(FileName, UseICM);
}

std::unique_ptr<TKorGraphic> TKorGraphicManager::LoadGraphicFromStream(TStream* Stream, bool UseICM) const
{
    return TKorGraphic::CreateFromStream(Stream, UseICM);
}

// ---------------------------------------------------------------------------------------
// Picture class

TKorGraphic::TKorGraphic()
{
    Reset();
    OwnsImage = true;
    OwnsStream = false;
    FullyLoaded = true;
    RawFormat = ImageFormatUndefined;
}

TKorGraphic::~TKorGraphic()
{
    FreeFilteredImage();
    Image.reset();
    FreeSourceStream();
    Filters.reset();
}

std::unique_ptr<TKorGraphic> TKorGraphic::Create() { return std::make_unique<TKorGraphic>(); }

std::unique_ptr<TKorGraphic> TKorGraphic::CreateNew(int Width, int Height, TGPPixelFormat PixelFormat)
{
    auto g = std::make_unique<TKorGraphic>();
    GpImage image;
    CheckGdipStatus(gp::CreateBitmapFromScan0(Width, Height, 0, PixelFormat, nullptr, image));
    g->Image = image;
    CheckGdipStatus(gp::GetImageRawFormat(image, g->RawFormat));
    return g;
}

std::unique_ptr<TKorGraphic> TKorGraphic::CreateFromImage(const GpImage& Image, bool OwnsImage)
{
    auto g = std::make_unique<TKorGraphic>();
    g->Image = Image;
    g->OwnsImage = OwnsImage;
    if (Image)
        CheckGdipStatus(gp::GetImageRawFormat(Image, g->RawFormat));
    return g;
}

std::unique_ptr<TKorGraphic> TKorGraphic::CreateFromHICON(const QImage& Icon)
{
    auto g = std::make_unique<TKorGraphic>();
    GpImage image;
    CheckGdipStatus(gp::CreateBitmapFromQImage(Icon.convertToFormat(QImage::Format_ARGB32), image));
    g->Image = image;
    CheckGdipStatus(gp::GetImageRawFormat(image, g->RawFormat));
    return g;
}

std::unique_ptr<TKorGraphic> TKorGraphic::CreateFromHBITMAP(const QImage& Bitmap, const QList<QRgb>& Palette)
{
    auto g = std::make_unique<TKorGraphic>();
    g->FinishFromHBITMAP(Bitmap, Palette);
    return g;
}

void TKorGraphic::FinishFromHBITMAP(const QImage& Bitmap, const QList<QRgb>& Palette)
{
    if (Bitmap.isNull())
        CheckGdipStatus(gp::InvalidParameter);
    QImage source = Bitmap;
    TGPPixelFormat format;
    switch (Bitmap.format()) {
    case QImage::Format_Mono: format = PixelFormat1bppIndexed; break;
    case QImage::Format_MonoLSB:
        source = Bitmap.convertToFormat(QImage::Format_Mono);
        format = PixelFormat1bppIndexed;
        break;
    case QImage::Format_Indexed8: format = PixelFormat8bppIndexed; break;
    case QImage::Format_RGB555: format = PixelFormat16bppRGB555; break;
    case QImage::Format_RGB16: format = PixelFormat16bppRGB565; break;
    case QImage::Format_BGR888: format = PixelFormat24bppRGB; break;
    case QImage::Format_RGB32: case QImage::Format_ARGB32: format = PixelFormat32bppRGB; break;
    default: // device or custom layouts go through 24 bit
        source = Bitmap.convertToFormat(QImage::Format_BGR888);
        format = PixelFormat24bppRGB;
        break;
    }
    GpImage image;
    CheckGdipStatus(gp::CreateBitmapFromScan0(source.width(), source.height(), 0, format, nullptr, image));
    TBitmapData data;
    TGPRect all{0, 0, source.width(), source.height()};
    CheckGdipStatus(gp::BitmapLockBits(image, &all, gp::ImageLockModeWrite, format, &data));
    int bits = GetPixelFormatBits(format);
    qsizetype rowLength = source.height() > 1 ? source.constScanLine(1) - source.constScanLine(0)
                                              : qsizetype(source.width()) * bits / 8;
    rowLength = std::min<qsizetype>(rowLength, data.Stride);
    auto* target = static_cast<uint8_t*>(data.Scan0);
    for (int y = 0; y < source.height(); ++y)
        std::memcpy(target + qsizetype(y) * data.Stride, source.constScanLine(y), size_t(rowLength));
    CheckGdipStatus(gp::BitmapUnlockBits(image, &data));
    if (bits <= 8) {
        const QList<QRgb> colors = Palette.isEmpty() ? source.colorTable() : Palette;
        int count = std::min<int>(int(colors.size()), 1 << bits);
        std::vector<uint32_t> block(2 + size_t(std::max(count, 1)));
        block[0] = 0;
        block[1] = uint32_t(count);
        for (int i = 0; i < count; ++i)
            block[2 + size_t(i)] = 0xFF000000u | (colors[i] & 0xFFFFFF);
        CheckGdipStatus(gp::SetImagePalette(image, reinterpret_cast<const gp::ColorPalette*>(block.data())));
    }
    if (source.dotsPerMeterX() > 0)
        gp::BitmapSetResolution(image, float(source.dotsPerMeterX() * 0.0254), float(source.dotsPerMeterY() * 0.0254));
    Image = image;
    OwnsImage = true;
    FullyLoaded = true;
    TKorImageInfo info;
    GetImageInfo(Image, info);
    RawFormat = info.RawFormat;
}

bool TKorGraphic::DecodeFromStream(TStream* Stream, bool UseICM, int32_t& Pending)
{
    RawFormat = ImageFormatUndefined;
    Pending = gp::UnknownImageFormat;
    if (!Stream)
        return false;
    // Each codec is asked from the same starting position, also after one that accepted
    // but gave no image and may have moved the position.
    int64_t start = Stream->Position();
    for (const TKorGraphicCodecInfo& row : GetKorGraphicManager()->CodecRows()) {
        if (!(row.Flags & KorCodecDecoder) || !row.CodecClass)
            continue;
        Stream->SetPosition(start);
        if (!row.CodecClass->CanRead(Stream))
            continue;
        TKorImageInfo info;
        InitImageInfo(info);
        GpImage image = row.CodecClass->LoadImage(Stream, info, UseICM);
        if (image) {
            SetImageHandle(true, image);
            RawFormat = info.RawFormat;
            Pending = 0;
            return true;
        }
    }
    return false;
}

std::unique_ptr<TKorGraphic> TKorGraphic::CreateFromStream(TStream* Stream, bool UseICM)
{
    auto g = std::make_unique<TKorGraphic>();
    int32_t pending = 0;
    g->DecodeFromStream(Stream, UseICM, pending);
    g->FullyLoaded = false;
    CheckGdipStatus(pending);
    return g;
}

std::unique_ptr<TKorGraphic> TKorGraphic::CreateFromFile(const QString& FileName, bool UseICM)
{
    std::unique_ptr<TStream> file = OpenForReading(FileName);
    auto g = CreateFromStream(file.get(), UseICM); // a failure frees the file on the way out
    g->SourceStream = file.get();
    g->StreamHolder = std::move(file);
    g->OwnsStream = true;
    g->FileName = FileName;
    return g;
}

void TKorGraphic::FreeSourceStream()
{
    StreamHolder.reset();
    SourceStream = nullptr;
    OwnsStream = false;
}

GpImage TKorGraphic::ImageHandle()
{
    if (!FiltersActive)
        return Image;
    if (FiltersDirty)
        ApplyFilters();
    return FilteredImage ? FilteredImage : Image;
}

void TKorGraphic::SetImageHandle(bool Original, const GpImage& NewImage)
{
    CheckNotLocked();
    BeginUpdate();
    GpImage old = GetImageHandle(Original);
    if (NewImage != old) {
        if (!Original) {
            FilteredImage = NewImage;
        } else {
            if (NewImage && NewImage == FilteredImage)
                FilteredImage.reset();
            else
                FreeFilteredImage();
            Image = NewImage;
            OwnsImage = true;
            if (OwnsStream)
                FreeSourceStream();
        }
    }
    EndUpdate();
    Changed(this);
}

int TKorGraphic::GetWidth()
{
    uint32_t w = 0;
    GpImage image = ImageHandle();
    if (image)
        CheckGdipStatus(gp::GetImageWidth(image, w));
    return int(w);
}

int TKorGraphic::GetHeight()
{
    uint32_t h = 0;
    GpImage image = ImageHandle();
    if (image)
        CheckGdipStatus(gp::GetImageHeight(image, h));
    return int(h);
}

int TKorGraphic::GetOriginalWidth() const
{
    uint32_t w = 0;
    if (Image)
        CheckGdipStatus(gp::GetImageWidth(Image, w));
    return int(w);
}

int TKorGraphic::GetOriginalHeight() const
{
    uint32_t h = 0;
    if (Image)
        CheckGdipStatus(gp::GetImageHeight(Image, h));
    return int(h);
}

TGPPixelFormat TKorGraphic::GetPixelFormat() const
{
    TGPPixelFormat format = 0;
    gp::GetImagePixelFormat(Image, format);
    return format;
}

float TKorGraphic::GetHorizontalResolution() const
{
    float dpi = 0;
    CheckGdipStatus(gp::GetImageHorizontalResolution(Image, dpi));
    return dpi;
}

float TKorGraphic::GetVerticalResolution() const
{
    float dpi = 0;
    CheckGdipStatus(gp::GetImageVerticalResolution(Image, dpi));
    return dpi;
}

void TKorGraphic::SetResolution(float X, float Y)
{
    CheckNotLocked();
    CheckGdipStatus(gp::BitmapSetResolution(Image, X, Y));
}

TGPColor TKorGraphic::GetPixel(int X, int Y) const
{
    TGPColor color = 0;
    CheckGdipStatus(gp::BitmapGetPixel(Image, X, Y, color));
    return color;
}

void TKorGraphic::SetPixel(int X, int Y, TGPColor Color)
{
    CheckNotLocked();
    CheckGdipStatus(gp::BitmapSetPixel(Image, X, Y, Color));
}

void TKorGraphic::LockBits(const TGPRect& Rect, uint32_t Flags, TGPPixelFormat PixelFormat, TBitmapData& Data)
{
    CheckNotLocked();
    BeginUpdate();
    GpStatus status = gp::BitmapLockBits(Image, &Rect, Flags, PixelFormat, &Data);
    if (status != gp::Ok) {
        EndUpdate(); // a refused lock must not hold back every later notification
        CheckGdipStatus(status);
    }
}

bool TKorGraphic::UnlockBits(TBitmapData& Data)
{
    CheckNotLocked();
    bool ok = gp::BitmapUnlockBits(Image, &Data) == gp::Ok;
    MarkFiltersDirty();
    EndUpdate();
    Changed(this);
    return ok;
}

QImage TKorGraphic::CreateIconHandle()
{
    GpImage image = ImageHandle();
    TBitmapData data;
    uint32_t w = 0, h = 0;
    CheckGdipStatus(gp::GetImageWidth(image, w));
    CheckGdipStatus(gp::GetImageHeight(image, h));
    TGPRect all{0, 0, int(w), int(h)};
    CheckGdipStatus(gp::BitmapLockBits(image, &all, gp::ImageLockModeRead, PixelFormat32bppARGB, &data));
    QImage icon(static_cast<const uchar*>(data.Scan0), int(w), int(h), data.Stride, QImage::Format_ARGB32);
    QImage copy = icon.copy();
    gp::BitmapUnlockBits(image, &data);
    return copy;
}

QImage TKorGraphic::CreateHBITMAP(const GpImage& Image, TGPColor Background)
{
    QImage bitmap;
    CheckGdipStatus(gp::CreateQImageFromBitmap(Image, Background, bitmap));
    return bitmap;
}

int TKorGraphic::GetPaletteSize() const
{
    int size = 0;
    CheckGdipStatus(gp::GetImagePaletteSize(Image, size));
    return size;
}

void TKorGraphic::GetColorPalette(TKorColorPalette& Palette) const
{
    int size = GetPaletteSize();
    std::vector<uint32_t> block(size_t(size + 3) / 4);
    auto* p = reinterpret_cast<gp::ColorPalette*>(block.data());
    CheckGdipStatus(gp::GetImagePalette(Image, p, size));
    Palette.Flags = p->Flags;
    Palette.Count = p->Count;
    Palette.Entries.assign(p->Entries, p->Entries + p->Count);
}

void TKorGraphic::SetColorPalette(const TKorColorPalette& Palette)
{
    CheckNotLocked();
    std::vector<uint32_t> block(2 + std::max<size_t>(Palette.Count, 1));
    block[0] = Palette.Flags;
    block[1] = Palette.Count;
    for (uint32_t i = 0; i < Palette.Count && i < Palette.Entries.size(); ++i)
        block[2 + i] = Palette.Entries[i];
    CheckGdipStatus(gp::SetImagePalette(Image, reinterpret_cast<const gp::ColorPalette*>(block.data())));
    MarkFiltersDirty();
    Changed(this);
}

uint32_t TKorGraphic::GetPropertyCount() const
{
    uint32_t count = 0;
    CheckGdipStatus(gp::GetPropertyCount(Image, count));
    return count;
}

void TKorGraphic::GetPropertyIdList(uint32_t Count, uint32_t* Ids) const
{
    CheckGdipStatus(gp::GetPropertyIdList(Image, Count, Ids));
}

uint32_t TKorGraphic::GetPropertyItemSize(uint32_t Id) const
{
    uint32_t size = 0;
    CheckGdipStatus(gp::GetPropertyItemSize(Image, Id, size));
    return size;
}

void TKorGraphic::GetPropertyItem(uint32_t Id, uint32_t Size, gp::PropertyItem* Buffer) const
{
    CheckGdipStatus(gp::GetPropertyItem(Image, Id, Size, Buffer));
}

int64_t TKorGraphic::GetMemorySize()
{
    if (!Image)
        return 0;
    int bits = BitsPerPixel();
    int64_t size = std::llround(double(GetOriginalWidth()) * GetOriginalHeight() * bits / 8);
    if (FilteredImage && FilteredImage != Image) {
        uint32_t w = 0, h = 0;
        if (gp::GetImageWidth(FilteredImage, w) == gp::Ok && gp::GetImageHeight(FilteredImage, h) == gp::Ok)
            size += std::llround(double(w) * h * bits / 8);
    }
    return size;
}

void TKorGraphic::SetInterpolationMode(int32_t Mode)
{
    InterpolationMode = Mode;
    MarkFiltersDirty();
    Changed(this);
}

void TKorGraphic::SetSmoothingMode(int32_t Mode)
{
    SmoothingMode = Mode;
    MarkFiltersDirty();
    Changed(this);
}

void TKorGraphic::SetCropOrigin(TObject* Sender, const TGPPoint& Point)
{
    if (!dynamic_cast<TKorGraphicFilter*>(Sender))
        CheckGdipStatus(gp::InvalidParameter);
    CropOrigin = Point;
}

// ---- loading and saving ---------------------------------------------------------------

void TKorGraphic::LoadFromStream(TStream* Stream)
{
    CheckNotLocked();
    BeginUpdate();
    int32_t pending = gp::UnknownImageFormat;
    try {
        FreeImage();
        OwnsImage = true;
        OwnsStream = false;
        FullyLoaded = false;
        RawFormat = ImageFormatUndefined;
        if (DecodeFromStream(Stream, true, pending)) {
            TKorImageInfo info;
            GetImageInfo(Image, info);
            RawFormat = info.RawFormat;
        }
    } catch (...) {
        MarkFiltersDirty();
        EndUpdate();
        throw;
    }
    MarkFiltersDirty();
    EndUpdate();
    CheckGdipStatus(pending);
    Changed(this);
}

void TKorGraphic::LoadFromFile(const QString& FileName)
{
    BeginUpdate();
    try {
        std::unique_ptr<TStream> file = OpenForReading(FileName);
        LoadFromStream(file.get());
        SourceStream = file.get();
        StreamHolder = std::move(file);
        OwnsStream = true;
        this->FileName = FileName;
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
    Changed(this);
}

void TKorGraphic::CompleteLoading()
{
    if (FullyLoaded)
        return;
    for (const TKorGraphicCodecInfo& row : GetKorGraphicManager()->CodecRows()) {
        if (row.FormatID == RawFormat && row.CodecClass) {
            bool owned = OwnsStream;
            FullyLoaded = row.CodecClass->CompleteLoad(this, SourceStream);
            if (FullyLoaded && owned && OwnsStream)
                FreeSourceStream();
            return;
        }
    }
}

void TKorGraphic::NormalizeSaveFormat(Guid& Format)
{
    if (Format == ImageFormatUndefined || Format == ImageFormatMemoryBMP)
        Format = GetDefaultSaveFormat();
}

namespace {
TKorGraphicCodecClass FindEncoder(const Guid& Format)
{
    for (const TKorGraphicCodecInfo& row : GetKorGraphicManager()->CodecRows())
        if (row.FormatID == Format && (row.Flags & KorCodecEncoder) && row.CodecClass)
            return row.CodecClass;
    throw EKorGraphicsException(QStringLiteral("Encoder not available"), gp::NotImplemented);
}
} // namespace

void TKorGraphic::SaveToFile(const QString& FileName) { SaveToFileWithParams(FileName, RawFormat, DefaultSaveParams()); }
void TKorGraphic::SaveToStream(TStream* Stream) { SaveToStreamWithParams(Stream, RawFormat, DefaultSaveParams()); }
void TKorGraphic::SaveToFileAs(const QString& FileName, const Guid& Format)
{
    SaveToFileWithParams(FileName, Format, DefaultSaveParams());
}
void TKorGraphic::SaveToStreamAs(TStream* Stream, const Guid& Format)
{
    SaveToStreamWithParams(Stream, Format, DefaultSaveParams());
}

void TKorGraphic::SaveToStreamWithParams(TStream* Stream, Guid Format, const TKorSaveParams& Params)
{
    CheckNotLocked();
    NormalizeSaveFormat(Format);
    TKorGraphicCodecClass codec = FindEncoder(Format);
    // A codec that writes nothing has failed; that is not reported as success.
    if (!codec->Save(this, Stream, Params))
        CheckGdipStatus(gp::GenericError);
}

void TKorGraphic::SaveToFileWithParams(const QString& FileName, Guid Format, const TKorSaveParams& Params)
{
    CheckNotLocked();
    NormalizeSaveFormat(Format);
    FindEncoder(Format);
    // Encoded in memory and written beside the target, then renamed over it: a failed or
    // refused encode leaves an existing file as it was.
    TMemoryStream encoded;
    SaveToStreamWithParams(&encoded, Format, Params);
    QSaveFile file(FileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(encoded.Memory()) != encoded.Memory().size() || !file.commit())
        throw EFCreateError(FormatMessage(QStringLiteral("Cannot create file \"%s\". %s"), {FileName, file.errorString()}));
}

void TKorGraphic::ReadData(TStream* Stream)
{
    if (Stream && Stream->Position() > 0) {
        TMemoryStream rest;
        int64_t remaining = Stream->Size() - Stream->Position();
        if (remaining > 0) // a count of 0 would copy the whole stream
            rest.CopyFrom(*Stream, remaining);
        rest.SetPosition(0);
        LoadFromStream(&rest);
        CompleteLoading();
        return;
    }
    LoadFromStream(Stream);
    CompleteLoading();
}

void TKorGraphic::WriteData(TStream* Stream)
{
    TMemoryStream memory;
    SaveToStream(&memory);
    Stream->WriteBuffer(memory.Memory().constData(), memory.Size());
}

void TKorGraphic::LoadFromClipboardFormat(uint16_t Format, const QByteArray& Data, const QImage& Bitmap)
{
    if (Format != 2 && Format != 8)
        CheckGdipStatus(gp::NotImplemented);
    CheckNotLocked();
    FreeImage();
    RawFormat = ImageFormatUndefined;
    FullyLoaded = true;
    if (Format == 2) {
        auto temp = CreateFromHBITMAP(Bitmap);
        GpImage image = temp->Image;
        temp->DetachImage();
        SetImageHandle(true, image);
        return;
    }
    // A DIB is a bitmap file without its file header: colour table (or bit-field masks)
    // and pixels follow the BITMAPINFO header.
    if (Data.size() < 40)
        CheckGdipStatus(gp::InvalidParameter);
    const auto* p = reinterpret_cast<const uint8_t*>(Data.constData());
    auto le32 = [p](int at) { return uint32_t(p[at]) | (uint32_t(p[at + 1]) << 8) | (uint32_t(p[at + 2]) << 16) | (uint32_t(p[at + 3]) << 24); };
    uint32_t headerSize = le32(0);
    int bitCount = p[14] | (p[15] << 8);
    uint32_t compression = le32(16), used = le32(32);
    uint32_t table = bitCount <= 8 ? (used ? used : (1u << bitCount)) * 4 : 0;
    if (headerSize == 40 && compression == 3)
        table += 12;
    uint32_t offset = 14 + headerSize + table;
    QByteArray file("BM");
    uint32_t values[3] = {uint32_t(14 + Data.size()), 0, offset};
    for (uint32_t v : values)
        for (int i = 0; i < 4; ++i)
            file.append(char((v >> (8 * i)) & 0xFF));
    file.append(Data);
    GpImage image;
    CheckGdipStatus(gp::CreateBitmapFromBytes(file, image));
    GpImage copy;
    uint32_t w = 0, h = 0;
    TGPPixelFormat format = 0;
    gp::GetImageWidth(image, w);
    gp::GetImageHeight(image, h);
    gp::GetImagePixelFormat(image, format);
    CheckGdipStatus(gp::CloneBitmapAreaI(0, 0, int(w), int(h), format, image, copy));
    SetImageHandle(true, copy);
    RawFormat = ImageFormatUndefined;
}

void TKorGraphic::SaveToClipboardFormat(uint16_t&, QByteArray&) { CheckGdipStatus(gp::NotImplemented); }

void TKorGraphic::AssignTo(QImage& Dest)
{
    if (GetEmpty())
        throw EConvertError(QStringLiteral("Cannot assign a TKorGraphic to a TBitmap."));
    Dest = CreateHBITMAP(ImageHandle(), (GetPixelFormat() & PixelFormatAlpha) ? 0x00FFFFFF : 0xFF000000);
}

void TKorGraphic::Assign(TKorGraphic* Source)
{
    CheckNotLocked();
    BeginUpdate();
    try {
        Reset();
        if (Source && !Source->GetEmpty()) {
            std::unique_ptr<TKorGraphic> clone = Source->Clone();
            GpImage image = clone->Image;
            clone->DetachImage();
            SetImageHandle(true, image);
        } else {
            SetImageHandle(true, nullptr);
        }
        if (Source)
            AssignSettings(Source);
    } catch (...) {
        EndUpdate();
        throw;
    }
    MarkFiltersDirty();
    EndUpdate();
    Changed(this);
}

void TKorGraphic::Assign(const QImage& Source)
{
    CheckNotLocked();
    BeginUpdate();
    try {
        Reset();
        auto temp = CreateFromHBITMAP(Source);
        GpImage image = temp->Image;
        temp->DetachImage();
        SetImageHandle(true, image);
    } catch (...) {
        EndUpdate();
        throw;
    }
    MarkFiltersDirty();
    EndUpdate();
    Changed(this);
}

void TKorGraphic::Draw(QPainter* Canvas, const QRect& Rect)
{
    if (!Canvas)
        return;
    auto canvas = TKorCanvas::CreateFromDC(Canvas);
    canvas->SetInterpolationMode(InterpolationMode);
    canvas->SetSmoothingMode(SmoothingMode);
    canvas->DrawImageHandleRectI(ImageHandle(), Rect.left(), Rect.top(), Rect.width(), Rect.height());
}

// ---- copies ---------------------------------------------------------------------------

std::unique_ptr<TKorGraphic> TKorGraphic::Clone()
{
    auto clone = std::make_unique<TKorGraphic>();
    clone->Image = CopyImageRect(0, 0, GetOriginalWidth(), GetOriginalHeight());
    if (clone->Image)
        gp::GetImageRawFormat(clone->Image, clone->RawFormat);
    clone->AssignSettings(this);
    return clone;
}

GpImage TKorGraphic::CopyImageRect(int X, int Y, int Width, int Height)
{
    CheckNotLocked();
    BeginUpdate();
    TGPPixelFormat format = GetPixelFormat();
    GpImage result;
    gp::CreateBitmapFromScan0(Width, Height, 0, format, nullptr, result);
    if (result) {
        float dx = 96, dy = 96;
        gp::GetImageHorizontalResolution(Image, dx);
        gp::GetImageVerticalResolution(Image, dy);
        gp::BitmapSetResolution(result, dx, dy);
        TBitmapData source, target;
        TGPRect area{X, Y, Width, Height}, all{0, 0, Width, Height};
        if (gp::BitmapLockBits(Image, &area, gp::ImageLockModeRead, format, &source) == gp::Ok) {
            if (gp::BitmapLockBits(result, &all, gp::ImageLockModeWrite, format, &target) == gp::Ok) {
                // 48 and 64-bit pictures are copied as well, so a clone never loses pixels.
                size_t rowBytes = (size_t(Width) * size_t(GetPixelFormatBits(format)) + 7) / 8;
                for (int y = 0; y < Height; ++y)
                    std::memcpy(static_cast<uint8_t*>(target.Scan0) + qsizetype(y) * target.Stride,
                                static_cast<const uint8_t*>(source.Scan0) + qsizetype(y) * source.Stride, rowBytes);
                gp::BitmapUnlockBits(result, &target);
            }
            gp::BitmapUnlockBits(Image, &source);
        }
        if (format & platform::imaging::PixelFormatIndexed) {
            int size = 0;
            gp::GetImagePaletteSize(Image, size);
            std::vector<uint32_t> block(size_t(size + 3) / 4);
            if (gp::GetImagePalette(Image, reinterpret_cast<gp::ColorPalette*>(block.data()), size) == gp::Ok)
                gp::SetImagePalette(result, reinterpret_cast<const gp::ColorPalette*>(block.data()));
        }
        try {
            CopyPropertyItems(Image, result);
        } catch (const EKorGraphicsException&) {
            // statuses of this routine are not checked
        }
    }
    EndUpdate();
    return result;
}

// ---- palettes and colour quantisation -------------------------------------------------

void KorColorPaletteToGdip(const TKorColorPalette& Palette, std::vector<uint32_t>& Block)
{
    Block.assign(2 + std::max<size_t>(Palette.Count, 1), 0);
    Block[0] = Palette.Flags;
    Block[1] = Palette.Count;
    for (uint32_t i = 0; i < Palette.Count && i < Palette.Entries.size(); ++i)
        Block[2 + i] = Palette.Entries[i];
}

void GdipToKorColorPalette(const gp::ColorPalette* Block, TKorColorPalette& Palette)
{
    Palette = TKorColorPalette();
    if (!Block)
        return;
    Palette.Flags = Block->Flags;
    Palette.Count = Block->Count;
    Palette.Entries.assign(Block->Entries, Block->Entries + Block->Count);
}

struct TColorQuantizer::Node {
    bool leaf = false;
    uint64_t count = 0, red = 0, green = 0, blue = 0;
    std::unique_ptr<Node> child[8];
};

TColorQuantizer::TColorQuantizer(int MaxColors, int ColorBits)
    : tree(std::make_unique<Node>()), maxColors(std::max(MaxColors, 1)), colorBits(std::clamp(ColorBits, 1, 8)),
      reducible(size_t(colorBits))
{
}

TColorQuantizer::~TColorQuantizer() = default;

void TColorQuantizer::AddColor(uint8_t Red, uint8_t Green, uint8_t Blue)
{
    Node* node = tree.get();
    for (int level = 0; !node->leaf; ++level) {
        if (level == colorBits) {
            node->leaf = true;
            ++leafCount;
            break;
        }
        int shift = 7 - level;
        int index = (((Red >> shift) & 1) << 2) | (((Green >> shift) & 1) << 1) | ((Blue >> shift) & 1);
        if (!node->child[index]) {
            node->child[index] = std::make_unique<Node>();
            if (level + 1 < colorBits)
                reducible[size_t(level + 1)].push_back(node->child[index].get());
        }
        node = node->child[index].get();
    }
    node->count++;
    node->red += Red;
    node->green += Green;
    node->blue += Blue;
    while (leafCount > maxColors)
        ReduceTree();
}

void TColorQuantizer::ReduceTree()
{
    // The deepest node that still has children gives them up and becomes one leaf.
    for (int level = colorBits - 1; level >= 0; --level) {
        std::vector<Node*>& list = level == 0 ? reducible[0] : reducible[size_t(level)];
        if (level == 0 && list.empty())
            list.push_back(tree.get());
        while (!list.empty()) {
            Node* node = list.back();
            list.pop_back();
            if (node->leaf)
                continue;
            int merged = 0;
            for (auto& c : node->child)
                if (c) {
                    node->count += c->count, node->red += c->red, node->green += c->green, node->blue += c->blue;
                    merged += c->leaf ? 1 : 0;
                    c.reset();
                }
            node->leaf = true;
            leafCount += 1 - merged;
            return;
        }
    }
}

void TColorQuantizer::GetColorTable(std::vector<uint8_t>& Table) const
{
    Table.clear();
    std::vector<const Node*> stack{tree.get()};
    while (!stack.empty()) {
        const Node* node = stack.back();
        stack.pop_back();
        if (node->leaf) {
            uint64_t n = std::max<uint64_t>(node->count, 1);
            Table.push_back(uint8_t(node->blue / n));
            Table.push_back(uint8_t(node->green / n));
            Table.push_back(uint8_t(node->red / n));
            continue;
        }
        for (int i = 7; i >= 0; --i)
            if (node->child[i])
                stack.push_back(node->child[i].get());
    }
}

namespace {

// One row of an accepted source layout as ARGB, by the conversion rules: 16-bit fields
// widened as (Field x 256 - 1) div Mask, 32-bit pixels taken as stored, indexed pixels
// through the palette.
bool ReadConvertRow(TGPPixelFormat Format, const uint8_t* Row, int Width, const std::vector<TGPColor>& Palette,
                    TGPColor* Out)
{
    auto widen = [](uint32_t field, uint32_t mask) { return uint32_t((int64_t(field) * 256 - 1) / int64_t(mask)); };
    auto entry = [&](size_t i) { return i < Palette.size() ? Palette[i] : 0xFF000000u; };
    switch (Format) {
    case PixelFormat16bppRGB555:
    case PixelFormat16bppRGB565: {
        bool is565 = Format == PixelFormat16bppRGB565;
        for (int x = 0; x < Width; ++x) {
            uint32_t w = uint32_t(Row[2 * x] | (Row[2 * x + 1] << 8));
            uint32_t r = is565 ? widen(w & 0xF800, 0xF800) : widen(w & 0x7C00, 0x7C00);
            uint32_t g = is565 ? widen(w & 0x7E0, 0x7E0) : widen(w & 0x3E0, 0x3E0);
            uint32_t b = widen(w & 0x1F, 0x1F);
            Out[x] = 0xFF000000u | r << 16 | g << 8 | b;
        }
        return true;
    }
    case PixelFormat24bppRGB:
        for (int x = 0; x < Width; ++x)
            Out[x] = 0xFF000000u | uint32_t(Row[3 * x + 2]) << 16 | uint32_t(Row[3 * x + 1]) << 8 | Row[3 * x];
        return true;
    case PixelFormat32bppRGB:
    case PixelFormat32bppARGB:
    case PixelFormat32bppPARGB: std::memcpy(Out, Row, size_t(Width) * 4); return true;
    case PixelFormat1bppIndexed:
        for (int x = 0; x < Width; ++x)
            Out[x] = entry((Row[x / 8] >> (7 - x % 8)) & 1);
        return true;
    case PixelFormat4bppIndexed:
        for (int x = 0; x < Width; ++x)
            Out[x] = entry((Row[x / 2] >> (x % 2 ? 0 : 4)) & 0x0F);
        return true;
    case PixelFormat8bppIndexed:
        for (int x = 0; x < Width; ++x)
            Out[x] = entry(Row[x]);
        return true;
    default: return false;
    }
}

std::vector<TGPColor> PaletteOf(const GpImage& Image)
{
    int size = 0;
    if (gp::GetImagePaletteSize(Image, size) != gp::Ok || size < 8)
        return {};
    std::vector<uint32_t> block(size_t(size + 3) / 4);
    auto* p = reinterpret_cast<gp::ColorPalette*>(block.data());
    if (gp::GetImagePalette(Image, p, size) != gp::Ok)
        return {};
    return std::vector<TGPColor>(p->Entries, p->Entries + p->Count);
}

// Both images locked whole, the source for reading and the target for writing, each in
// its own layout; unlocked on every path.
class ScanPair {
public:
    ScanPair(const GpImage& Source, const GpImage& Target, int Width, int Height) : source(Source), target(Target)
    {
        TGPRect all{0, 0, Width, Height};
        TGPPixelFormat sf = 0, tf = 0;
        gp::GetImagePixelFormat(Source, sf);
        gp::GetImagePixelFormat(Target, tf);
        CheckGdipStatus(gp::BitmapLockBits(Source, &all, gp::ImageLockModeRead, sf, &in));
        GpStatus s = gp::BitmapLockBits(Target, &all, gp::ImageLockModeWrite, tf, &out);
        if (s != gp::Ok) {
            gp::BitmapUnlockBits(Source, &in);
            CheckGdipStatus(s);
        }
    }
    ~ScanPair()
    {
        gp::BitmapUnlockBits(target, &out);
        gp::BitmapUnlockBits(source, &in);
    }
    const uint8_t* In(int y) const { return static_cast<const uint8_t*>(in.Scan0) + int64_t(y) * in.Stride; }
    uint8_t* Out(int y) const { return static_cast<uint8_t*>(out.Scan0) + int64_t(y) * out.Stride; }

private:
    GpImage source, target;
    TBitmapData in, out;
};

bool Accepts(TGPPixelFormat Target, TGPPixelFormat Source)
{
    auto in = [Source](std::initializer_list<TGPPixelFormat> list) {
        return std::find(list.begin(), list.end(), Source) != list.end();
    };
    switch (Target) {
    case PixelFormat16bppRGB555:
    case PixelFormat16bppRGB565:
        return in({PixelFormat24bppRGB, PixelFormat32bppRGB, PixelFormat32bppPARGB, PixelFormat32bppARGB,
                   PixelFormat1bppIndexed, PixelFormat4bppIndexed, PixelFormat8bppIndexed});
    case PixelFormat24bppRGB:
        return in({PixelFormat16bppRGB555, PixelFormat16bppRGB565, PixelFormat32bppRGB, PixelFormat32bppPARGB,
                   PixelFormat32bppARGB, PixelFormat1bppIndexed, PixelFormat4bppIndexed, PixelFormat8bppIndexed});
    case PixelFormat32bppARGB:
        return in({PixelFormat16bppRGB555, PixelFormat16bppRGB565, PixelFormat24bppRGB, PixelFormat32bppRGB,
                   PixelFormat1bppIndexed, PixelFormat4bppIndexed, PixelFormat8bppIndexed});
    case PixelFormat1bppIndexed:
        return in({PixelFormat16bppRGB555, PixelFormat16bppRGB565, PixelFormat24bppRGB, PixelFormat32bppRGB,
                   PixelFormat32bppPARGB, PixelFormat32bppARGB, PixelFormat4bppIndexed, PixelFormat8bppIndexed});
    case PixelFormat4bppIndexed:
        return in({PixelFormat1bppIndexed, PixelFormat16bppRGB555, PixelFormat16bppRGB565, PixelFormat24bppRGB,
                   PixelFormat32bppRGB, PixelFormat32bppPARGB, PixelFormat32bppARGB, PixelFormat8bppIndexed});
    case PixelFormat8bppIndexed:
        return in({PixelFormat1bppIndexed, PixelFormat4bppIndexed, PixelFormat16bppRGB555, PixelFormat16bppRGB565,
                   PixelFormat24bppRGB, PixelFormat32bppRGB, PixelFormat32bppPARGB, PixelFormat32bppARGB});
    default: return false;
    }
}

// Floyd-Steinberg error rows: the error of the first and last pixel of a row is dropped.
struct ErrorRows {
    explicit ErrorRows(int Width) : current(size_t(Width), 0), next(size_t(Width), 0) {}
    void Spread(int x, int width, int e)
    {
        if (x <= 0 || x >= width - 1)
            return;
        current[size_t(x + 1)] += 7 * e / 16;
        next[size_t(x - 1)] += 3 * e / 16;
        next[size_t(x)] += 5 * e / 16;
        next[size_t(x + 1)] += e / 16;
    }
    void NextRow()
    {
        current.swap(next);
        std::fill(next.begin(), next.end(), 0);
    }
    std::vector<int> current, next;
};

} // namespace

bool TKorColorQuantizer::AddGraphicColors(TKorGraphic* Graphic)
{
    if (!Graphic)
        return false;
    auto view = TKorGraphic::CreateFromImage(Graphic->ImageHandle(), false);
    TGPPixelFormat format = view->GetPixelFormat();
    switch (format) {
    case PixelFormat16bppRGB555: case PixelFormat16bppRGB565: case PixelFormat24bppRGB:
    case PixelFormat32bppRGB: case PixelFormat32bppPARGB: case PixelFormat32bppARGB:
    case PixelFormat1bppIndexed: case PixelFormat4bppIndexed: case PixelFormat8bppIndexed: break;
    default: CheckGdipStatus(gp::NotImplemented);
    }
    // 32-bit layouts are read as 32bppRGB: colour bytes only.
    TGPPixelFormat lockFormat = GetPixelFormatBits(format) == 32 ? PixelFormat32bppRGB : format;
    int w = view->GetOriginalWidth(), h = view->GetOriginalHeight();
    std::vector<TGPColor> palette = PaletteOf(view->GetImageHandle(true));
    std::vector<TGPColor> row(static_cast<size_t>(w));
    TBitmapData data;
    TGPRect all{0, 0, w, h};
    GpImage image = view->GetImageHandle(true);
    CheckGdipStatus(gp::BitmapLockBits(image, &all, gp::ImageLockModeRead, lockFormat, &data));
    for (int y = 0; y < h; ++y) {
        ReadConvertRow(lockFormat, static_cast<const uint8_t*>(data.Scan0) + int64_t(y) * data.Stride, w, palette,
                       row.data());
        for (TGPColor c : row)
            AddColor(uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c));
    }
    gp::BitmapUnlockBits(image, &data);
    return true;
}

void BuildOptimizedPalette(TKorGraphic* Graphic, int Bits, TKorColorPalette& Palette)
{
    int maxColors = 1 << Bits;
    TKorColorQuantizer quantizer(maxColors, Bits);
    quantizer.AddGraphicColors(Graphic);
    std::vector<uint8_t> table;
    quantizer.GetColorTable(table);
    Palette.Count = uint32_t(maxColors);
    Palette.Entries.assign(size_t(maxColors), 0xFF000000u);
    size_t colors = table.size() / 3;
    for (size_t i = 0; i < size_t(maxColors); ++i) {
        // Entries beyond the quantiser's colours repeat the first: matching, which
        // prefers the lower index, never picks them.
        size_t k = i < colors ? i : 0;
        if (colors == 0)
            break;
        Palette.Entries[i] = 0xFF000000u | uint32_t(table[3 * k + 2]) << 16 | uint32_t(table[3 * k + 1]) << 8 |
                             table[3 * k];
    }
}

// ---- pixel layout ---------------------------------------------------------------------

void TKorGraphic::ConvertPixelFormat(TGPPixelFormat PixelFormat)
{
    CheckNotLocked();
    if (GetEmpty() || GetPixelFormat() == PixelFormat)
        return;
    bool filtersWereActive = FiltersActive;
    BeginUpdate();
    FiltersActive = false; // every read below sees the original
    try {
        TGPPixelFormat source = GetPixelFormat();
        if (!Accepts(PixelFormat, source))
            CheckGdipStatus(gp::NotImplemented);
        const int w = GetOriginalWidth(), h = GetOriginalHeight();
        TKorColorPalette optimized;
        bool keepPalette = (PixelFormat == PixelFormat4bppIndexed && source == PixelFormat1bppIndexed) ||
                           (PixelFormat == PixelFormat8bppIndexed &&
                            (source == PixelFormat1bppIndexed || source == PixelFormat4bppIndexed));
        bool quantize = (PixelFormat == PixelFormat4bppIndexed || PixelFormat == PixelFormat8bppIndexed) && !keepPalette;
        if (quantize)
            BuildOptimizedPalette(this, PixelFormat == PixelFormat4bppIndexed ? 4 : 8, optimized);
        auto target = CreateNew(w, h, PixelFormat);
        GpImage result = target->GetImageHandle(true);
        std::vector<TGPColor> palette = PaletteOf(Image);
        {
            ScanPair scans(Image, result, w, h);
            std::vector<TGPColor> row(static_cast<size_t>(w));
            if (PixelFormat == PixelFormat1bppIndexed) {
                ErrorRows err(w);
                for (int y = 0; y < h; ++y) {
                    ReadConvertRow(source, scans.In(y), w, palette, row.data());
                    uint8_t* out = scans.Out(y);
                    std::memset(out, 0, size_t((w + 7) / 8));
                    for (int x = 0; x < w; ++x) {
                        TGPColor c = row[size_t(x)];
                        float l = float(c & 0xFF) * 0.0713f + float((c >> 8) & 0xFF) * 0.7067f +
                                  float((c >> 16) & 0xFF) * 0.222f + float(err.current[size_t(x)]);
                        int lum = int(std::nearbyint(l));
                        int output = lum < 129 ? 0 : 255;
                        if (output)
                            out[x / 8] |= uint8_t(1 << (7 - x % 8));
                        err.Spread(x, w, lum - output);
                    }
                    err.NextRow();
                }
            } else if (quantize) {
                ErrorRows eb(w), eg(w), er(w);
                std::unordered_map<uint32_t, int> nearest;
                const std::vector<TGPColor>& entries = optimized.Entries;
                bool nibbles = PixelFormat == PixelFormat4bppIndexed;
                for (int y = 0; y < h; ++y) {
                    ReadConvertRow(source, scans.In(y), w, palette, row.data());
                    uint8_t* out = scans.Out(y);
                    for (int x = 0; x < w; ++x) {
                        TGPColor c = row[size_t(x)];
                        int b = std::clamp(int(c & 0xFF) + eb.current[size_t(x)], 0, 255);
                        int g = std::clamp(int((c >> 8) & 0xFF) + eg.current[size_t(x)], 0, 255);
                        int r = std::clamp(int((c >> 16) & 0xFF) + er.current[size_t(x)], 0, 255);
                        uint32_t key = uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
                        auto found = nearest.find(key);
                        int index;
                        if (found != nearest.end()) {
                            index = found->second;
                        } else {
                            int64_t best = INT64_MAX;
                            index = 0;
                            for (size_t i = 0; i < entries.size(); ++i) {
                                int db = b - int(entries[i] & 0xFF), dg = g - int((entries[i] >> 8) & 0xFF),
                                    dr = r - int((entries[i] >> 16) & 0xFF);
                                int64_t d = int64_t(db) * db + int64_t(dg) * dg + int64_t(dr) * dr;
                                if (d < best)
                                    best = d, index = int(i);
                            }
                            nearest.emplace(key, index);
                        }
                        if (nibbles) {
                            if (x % 2 == 0)
                                out[x / 2] = uint8_t(index << 4);
                            else
                                out[x / 2] |= uint8_t(index & 0x0F);
                        } else {
                            out[x] = uint8_t(index);
                        }
                        TGPColor e = entries[size_t(index)];
                        eb.Spread(x, w, b - int(e & 0xFF));
                        eg.Spread(x, w, g - int((e >> 8) & 0xFF));
                        er.Spread(x, w, r - int((e >> 16) & 0xFF));
                    }
                    eb.NextRow(), eg.NextRow(), er.NextRow();
                }
            } else if (keepPalette) {
                for (int y = 0; y < h; ++y) {
                    const uint8_t* in = scans.In(y);
                    uint8_t* out = scans.Out(y);
                    for (int x = 0; x < w; ++x) {
                        int index = source == PixelFormat1bppIndexed ? (in[x / 8] >> (7 - x % 8)) & 1
                                                                      : (in[x / 2] >> (x % 2 ? 0 : 4)) & 0x0F;
                        if (PixelFormat == PixelFormat8bppIndexed)
                            out[x] = uint8_t(index);
                        else if (x % 2 == 0)
                            out[x / 2] = uint8_t(index << 4);
                        else
                            out[x / 2] |= uint8_t(index);
                    }
                }
            } else {
                bool is565 = PixelFormat == PixelFormat16bppRGB565;
                for (int y = 0; y < h; ++y) {
                    ReadConvertRow(source, scans.In(y), w, palette, row.data());
                    uint8_t* out = scans.Out(y);
                    for (int x = 0; x < w; ++x) {
                        TGPColor c = row[size_t(x)];
                        uint32_t r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
                        switch (PixelFormat) {
                        case PixelFormat16bppRGB555:
                        case PixelFormat16bppRGB565: {
                            uint16_t word = is565 ? uint16_t((r / 8) << 11 | (g / 4) << 5 | (b / 8))
                                                  : uint16_t((r / 8) << 10 | (g / 8) << 5 | (b / 8));
                            out[2 * x] = uint8_t(word), out[2 * x + 1] = uint8_t(word >> 8);
                            break;
                        }
                        case PixelFormat24bppRGB: out[3 * x] = uint8_t(b), out[3 * x + 1] = uint8_t(g), out[3 * x + 2] = uint8_t(r); break;
                        default: {
                            uint32_t argb = 0xFF000000u | (c & 0xFFFFFF);
                            std::memcpy(out + 4 * x, &argb, 4);
                            break;
                        }
                        }
                    }
                }
            }
        }
        if (keepPalette) {
            TKorColorPalette old;
            GetColorPalette(old);
            std::vector<uint32_t> block;
            KorColorPaletteToGdip(old, block);
            gp::SetImagePalette(result, reinterpret_cast<const gp::ColorPalette*>(block.data()));
        }
        // A converted picture keeps its resolution and metadata.
        gp::BitmapSetResolution(result, GetHorizontalResolution(), GetVerticalResolution());
        CopyPropertyItems(Image, result);
        target->DetachImage();
        SetImageHandle(true, result);
        if (quantize)
            SetColorPalette(optimized);
    } catch (...) {
        FiltersActive = filtersWereActive;
        EndUpdate();
        throw;
    }
    FiltersActive = filtersWereActive;
    MarkFiltersDirty();
    EndUpdate();
    Changed(this);
}

void TKorGraphic::SetSize(int Width, int Height)
{
    CheckNotLocked();
    if (GetEmpty())
        return; // an empty picture stays empty
    BeginUpdate();
    try {
        FreeFilteredImage();
        TGPPixelFormat format = GetPixelFormat();
        auto target = CreateNew(Width, Height, format);
        GpImage result = target->GetImageHandle(true);
        int copyW = std::min(Width, GetOriginalWidth()), copyH = std::min(Height, GetOriginalHeight());
        int bpp = GetPixelFormatBits(format);
        int64_t bits = int64_t(bpp) * copyW;
        if (bits % 8 != 0 && bpp != 1 && bpp != 4)
            CheckGdipStatus(gp::NotImplemented);
        if (copyW > 0 && copyH > 0) {
            TGPRect area{0, 0, copyW, copyH};
            TBitmapData in, out;
            CheckGdipStatus(gp::BitmapLockBits(Image, &area, gp::ImageLockModeRead, format, &in));
            GpStatus s = gp::BitmapLockBits(result, &area, gp::ImageLockModeRead | gp::ImageLockModeWrite, format, &out);
            if (s != gp::Ok) {
                gp::BitmapUnlockBits(Image, &in);
                CheckGdipStatus(s);
            }
            for (int y = 0; y < copyH; ++y) {
                const uint8_t* src = static_cast<const uint8_t*>(in.Scan0) + int64_t(y) * in.Stride;
                uint8_t* dst = static_cast<uint8_t*>(out.Scan0) + int64_t(y) * out.Stride;
                if (bits % 8 == 0) {
                    std::memcpy(dst, src, size_t(bits / 8));
                } else if (bpp == 1) {
                    for (int x = 0; x < copyW; ++x)
                        dst[x / 8] |= src[x / 8] & uint8_t(1 << (7 - x % 8));
                } else {
                    for (int x = 0; x < copyW; ++x)
                        dst[x / 2] |= src[x / 2] & uint8_t(x % 2 ? 0x0F : 0xF0);
                }
            }
            gp::BitmapUnlockBits(result, &out);
            gp::BitmapUnlockBits(Image, &in);
        }
        if (bpp <= 8) {
            TKorColorPalette palette;
            GetColorPalette(palette);
            std::vector<uint32_t> block;
            KorColorPaletteToGdip(palette, block);
            gp::SetImagePalette(result, reinterpret_cast<const gp::ColorPalette*>(block.data()));
        }
        target->DetachImage();
        SetImageHandle(true, result);
    } catch (...) {
        EndUpdate();
        throw;
    }
    MarkFiltersDirty();
    EndUpdate();
    Changed(this);
}

// ---- copies, thumbnails and geometry ---------------------------------------------------

namespace {
// Source drawn stretched over a new bitmap of Width x Height in Format, white behind it
// (transparent white in a format with alpha).
GpImage StretchedImage(const GpImage& Source, TGPPixelFormat Format, int Width, int Height, int32_t Interpolation,
                       int32_t Smoothing)
{
    auto target = TKorGraphic::CreateNew(Width, Height, Format);
    {
        auto canvas = TKorCanvas::CreateForGraphic(target.get());
        canvas->Clear((Format & PixelFormatAlpha) ? 0x00FFFFFF : 0xFFFFFFFF);
        canvas->SetInterpolationMode(Interpolation);
        canvas->SetSmoothingMode(Smoothing);
        canvas->DrawImageHandleRectI(Source, 0, 0, Width, Height);
    }
    GpImage result = target->GetImageHandle(true);
    target->DetachImage();
    return result;
}
} // namespace

std::unique_ptr<TKorGraphic> TKorGraphic::CloneArea(int X, int Y, int Width, int Height, TGPPixelFormat PixelFormat)
{
    CheckNotLocked();
    GpImage area;
    CheckGdipStatus(gp::CloneBitmapAreaI(X, Y, Width, Height, PixelFormat, Image, area));
    auto temp = CreateFromImage(area, true);
    temp->AssignSettings(this);
    return temp->Clone();
}

std::unique_ptr<TKorGraphic> TKorGraphic::CloneAreaF(float X, float Y, float Width, float Height,
                                                     TGPPixelFormat PixelFormat)
{
    CheckNotLocked();
    GpImage area;
    CheckGdipStatus(gp::CloneBitmapArea(X, Y, Width, Height, PixelFormat, Image, area));
    auto temp = CreateFromImage(area, true);
    temp->AssignSettings(this);
    return temp->Clone();
}

std::unique_ptr<TKorGraphic> TKorGraphic::CloneRect(const TGPRect& Rect, TGPPixelFormat PixelFormat)
{
    return CloneArea(Rect.X, Rect.Y, Rect.Width, Rect.Height, PixelFormat);
}

std::unique_ptr<TKorGraphic> TKorGraphic::CloneRectF(const TGPRectF& Rect, TGPPixelFormat PixelFormat)
{
    return CloneAreaF(Rect.X, Rect.Y, Rect.Width, Rect.Height, PixelFormat);
}

std::unique_ptr<TKorGraphic> TKorGraphic::GetThumbnail(int Width, int Height, bool HighQuality)
{
    CheckNotLocked();
    if (Width < 1 || Height < 1)
        return nullptr;
    if (HighQuality) {
        if (GetEmpty()) {
            auto clone = Clone();
            clone->Resize(Width, Height);
            return clone;
        }
        // What Resize on a Clone gives, drawn straight from this picture: the full-size copy
        // between the two would only be read once and thrown away.
        const int oldW = GetOriginalWidth(), oldH = GetOriginalHeight();
        auto thumb = CreateFromImage(StretchedImage(Image, GetPixelFormat(), Width, Height, InterpolationMode,
                                                    SmoothingMode),
                                     true);
        thumb->AssignSettings(this);
        for (int i = 0; i < thumb->FilterCount(); ++i)
            thumb->GetFilter(i)->AdjustForResize(oldW, oldH, Width, Height);
        return thumb;
    }
    GpImage thumb;
    CheckGdipStatus(gp::GetImageThumbnail(ImageHandle(), uint32_t(Width), uint32_t(Height), thumb));
    auto result = CreateFromImage(thumb, true);
    TGPPixelFormat own = GetPixelFormat();
    // Layouts the converters cannot make (16-bit grey, 48 and 64 bit) keep the 32-bit
    // thumbnail rather than failing.
    if (result->BitsPerPixel() != BitsPerPixel() && Accepts(own, result->GetPixelFormat()))
        result->ConvertPixelFormat(own);
    return result;
}

void TKorGraphic::RotateFlip(int32_t Type)
{
    CheckNotLocked();
    BeginUpdate();
    try {
        // The original's sizes: the filters keep coordinates of the original picture.
        int oldW = GetOriginalWidth(), oldH = GetOriginalHeight();
        CheckGdipStatus(gp::ImageRotateFlip(Image, gp::RotateFlipType(Type)));
        FreeFilteredImage();
        int newW = GetOriginalWidth(), newH = GetOriginalHeight();
        for (int i = 0; i < FilterCount(); ++i)
            GetFilter(i)->AdjustForRotateFlip(Type, oldW, oldH, newW, newH);
    } catch (...) {
        EndUpdate();
        throw;
    }
    MarkFiltersDirty();
    EndUpdate();
    Changed(this);
}

void TKorGraphic::Rotate(float Angle)
{
    CheckNotLocked();
    BeginUpdate();
    try {
        // Drawn from the original, so filters are not applied twice.
        int oldW = GetOriginalWidth(), oldH = GetOriginalHeight();
        int newW = 0, newH = 0;
        CalcRotatedSize(oldW, oldH, Angle, newW, newH);
        auto target = CreateNew(newW, newH, GetPixelFormat());
        {
            auto canvas = TKorCanvas::CreateForGraphic(target.get());
            canvas->SetPageUnit(2);
            canvas->SetSmoothingMode(SmoothingMode);
            canvas->SetInterpolationMode(InterpolationMode);
            TKorTransformMatrix matrix;
            matrix.RotateAt(TGPPointF{newW / 2.0f, newH / 2.0f}, 0, Angle);
            canvas->SetWorldTransform(matrix);
            canvas->DrawImageHandleRectF(Image, (newW - oldW) / 2.0f, (newH - oldH) / 2.0f, float(oldW), float(oldH));
        }
        GpImage result = target->GetImageHandle(true);
        target->DetachImage();
        SetImageHandle(true, result);
        for (int i = 0; i < FilterCount(); ++i)
            GetFilter(i)->AdjustForRotation(oldW, oldH, Angle, GetOriginalWidth(), GetOriginalHeight());
    } catch (...) {
        EndUpdate();
        throw;
    }
    MarkFiltersDirty();
    EndUpdate();
    Changed(this);
}

void TKorGraphic::Resize(int Width, int Height)
{
    CheckNotLocked();
    if (GetEmpty())
        return; // an empty picture stays empty
    BeginUpdate();
    try {
        int oldW = GetOriginalWidth(), oldH = GetOriginalHeight();
        FreeFilteredImage();
        SetImageHandle(true, StretchedImage(Image, GetPixelFormat(), Width, Height, InterpolationMode, SmoothingMode));
        for (int i = 0; i < FilterCount(); ++i)
            GetFilter(i)->AdjustForResize(oldW, oldH, Width, Height);
    } catch (...) {
        EndUpdate();
        throw;
    }
    MarkFiltersDirty();
    EndUpdate();
    Changed(this);
}

// ---- lossless file transforms ----------------------------------------------------------

namespace {
QByteArray ReadWholeFile(const QString& FileName)
{
    TFileStream file(FileName, fmOpenRead);
    QByteArray bytes(qsizetype(file.Size()), '\0');
    file.ReadBuffer(bytes.data(), bytes.size());
    return bytes;
}
} // namespace

bool TKorGraphic::CanTransformLossless()
{
    TKorGraphicCodecClass codec = nullptr;
    for (const TKorGraphicCodecInfo& row : GetKorGraphicManager()->CodecRows())
        if (row.FormatID == RawFormat && row.CodecClass) {
            codec = row.CodecClass;
            break;
        }
    if (!codec)
        return false;
    TKorTransformArray transforms;
    codec->GetTransforms(transforms);
    if (transforms.empty())
        return false;
    if (RawFormat != ImageFormatJPEG)
        return true;
    // A JPEG turns without loss only when its size is a whole number of blocks.
    int bw = 16, bh = 16;
    QByteArray head;
    if (SourceStream && SourceStream->Size() > 0) {
        int64_t at = SourceStream->Position();
        SourceStream->SetPosition(0);
        head.resize(qsizetype(std::min<int64_t>(SourceStream->Size(), 1 << 20)));
        head.resize(qsizetype(SourceStream->Read(head.data(), head.size())));
        SourceStream->SetPosition(at);
    } else if (!FileName.isEmpty()) {
        try {
            head = ReadWholeFile(FileName);
        } catch (const Exception&) {
            head.clear(); // no file: the safe block size stands
        }
    }
    if (!head.isEmpty())
        GetJpegBlockSize(head, bw, bh);
    int w = GetOriginalWidth(), h = GetOriginalHeight();
    return w > 0 && h > 0 && w % bw == 0 && h % bh == 0;
}

bool TKorGraphic::TransformFile(const QString& FileName, TKorTransformType Transform, QString& FilterChain)
{
    CheckNotLocked();
    if (!CanTransformLossless())
        return false;
    // The picture must not depend on the file that is about to be replaced.
    CompleteLoading();
    // The transform works on the file's own bytes, not on pixels decoded from them.
    TMemoryStream original(ReadWholeFile(FileName));
    auto source = CreateFromStream(&original, false);
    TKorSaveParams params = DefaultSaveParams();
    params.Transform = Transform;
    TMemoryStream transformed;
    source->SaveToStreamWithParams(&transformed, RawFormat, params);
    QSaveFile file(FileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(transformed.Memory()) != transformed.Memory().size() ||
        !file.commit())
        throw EFCreateError(FormatMessage(QStringLiteral("Cannot create file \"%s\". %s"), {FileName, file.errorString()}));
    auto reopened = CreateFromFile(FileName, true);
    reopened->BeginUpdate();
    try {
        if (!FilterChain.isEmpty()) {
            GetKorGraphicFilterManager()->ApplyFilterChain(FilterChain, reopened.get());
            int oldW = GetOriginalWidth(), oldH = GetOriginalHeight();
            int newW = reopened->GetOriginalWidth(), newH = reopened->GetOriginalHeight();
            for (int i = 0; i < reopened->FilterCount(); ++i)
                reopened->GetFilter(i)->AdjustForTransform(Transform, oldW, oldH, newW, newH);
            FilterChain = GetKorGraphicFilterManager()->GetFilterChain(reopened.get());
        }
    } catch (...) {
        reopened->EndUpdate();
        throw;
    }
    reopened->EndUpdate();
    return true;
}

// ---- update and change control --------------------------------------------------------

void TKorGraphic::EndUpdate()
{
    if (UpdateCount > 0)
        --UpdateCount;
}

void TKorGraphic::Changed(TObject*)
{
    if (UpdateCount > 0)
        return;
    Modified = true;
    if (OnChange)
        OnChange(this);
}

void TKorGraphic::CheckNotLocked() const
{
    if (Locked)
        throw EKorGraphicsException(QStringLiteral("Locked"), gp::GenericError);
}

void TKorGraphic::Reset()
{
    CheckNotLocked();
    BeginUpdate();
    FreeFilteredImage();
    CropOrigin = TGPPoint();
    FileName.clear();
    InterpolationMode = 0;
    SmoothingMode = 0;
    Tag = 0;
    if (!ApplyingFilters)
        FiltersDirty = false;
    FiltersActive = false;
    if (!Filters)
        Filters = std::make_unique<TXObjectList>(true);
    Filters->Clear();
    EndUpdate();
    Changed(this);
}

void TKorGraphic::FreeImage()
{
    CheckNotLocked();
    if (!Image)
        return;
    FreeFilteredImage();
    Image.reset(); // a shared image only loses this holder
    FreeSourceStream();
    Changed(this);
}

void TKorGraphic::FreeFilteredImage() { FilteredImage.reset(); }

int TKorGraphic::AddFilter(std::unique_ptr<TKorGraphicFilter> Filter)
{
    if (!Filter)
        return -1;
    BeginUpdate();
    TKorGraphicFilter* filter = Filter.release();
    filter->OnChange = [this](TObject* Sender) { FilterChanged(Sender); };
    filter->Graphic = this;
    if (!Filters)
        Filters = std::make_unique<TXObjectList>(true);
    int index = Filters->Add(filter);
    if (!ApplyingFilters)
        FreeFilteredImage();
    MarkFiltersDirty();
    EndUpdate();
    Changed(this);
    return index;
}

TKorGraphicFilter* TKorGraphic::GetFilter(int Index) const
{
    return static_cast<TKorGraphicFilter*>(Filters->Items(Index));
}

void TKorGraphic::ClearFilters()
{
    if (Filters)
        Filters->Clear();
    // The last filtered image would otherwise be drawn on although no filter is left.
    if (!ApplyingFilters)
        FreeFilteredImage();
    MarkFiltersDirty();
}

void TKorGraphic::SetFiltersActive(bool Value)
{
    if (FiltersActive == Value)
        return;
    FiltersActive = Value;
    FilterChanged(this);
}

void TKorGraphic::FilterChanged(TObject* Sender)
{
    // A filter touched by the run itself (found areas, crop origin) must not throw away
    // the image being built.
    if (!ApplyingFilters)
        FreeFilteredImage();
    MarkFiltersDirty();
    Changed(Sender);
}

void TKorGraphic::ApplyFilters()
{
    CheckNotLocked();
    if (UpdateCount > 0 || !FiltersActive || (!FiltersDirty && FilteredImage))
        return;
    BeginUpdate();
    ApplyingFilters = true;
    FiltersDirty = false;
    FreeFilteredImage();
    try {
        for (int i = 0; i < FilterCount(); ++i) {
            TKorGraphicFilter* filter = GetFilter(i);
            if (!filter->GetEnabled())
                continue;
            if (!FilteredImage)
                FilteredImage = CopyImageRect(0, 0, GetOriginalWidth(), GetOriginalHeight());
            std::unique_ptr<TKorGraphic> temp = CreateFromImage(FilteredImage, false);
            if (filter->Apply(this, temp) && temp) {
                FilteredImage = temp->GetImageHandle(true);
                temp->DetachImage();
            }
        }
    } catch (...) {
        // A failing filter leaves no half-built result and keeps the picture notifying and
        // filtering again on the next request.
        FreeFilteredImage();
        ApplyingFilters = false;
        FiltersDirty = true;
        EndUpdate();
        throw;
    }
    ApplyingFilters = false;
    EndUpdate();
    Changed(this);
}

void TKorGraphic::AssignSettings(TKorGraphic* Source)
{
    CheckNotLocked();
    if (!Source)
        return;
    BeginUpdate();
    InterpolationMode = Source->InterpolationMode;
    SmoothingMode = Source->SmoothingMode;
    FiltersActive = Source->FiltersActive;
    for (int i = 0; i < Source->FilterCount(); ++i)
        AddFilter(Source->GetFilter(i)->CloneFor(this));
    MarkFiltersDirty();
    EndUpdate();
    Changed(this);
}

// ---------------------------------------------------------------------------------------
// Drawing objects

TKorPen::TKorPen() { CheckGdipStatus(gp::CreatePen1(0xFF000000, 1.0f, gp::UnitPixel, Native)); }

std::unique_ptr<TKorPen> TKorPen::CreateWithColor(TGPColor Color, float Width, int32_t Unit)
{
    auto pen = std::make_unique<TKorPen>();
    CheckGdipStatus(gp::CreatePen1(Color, Width, gp::Unit(Unit), pen->Native));
    return pen;
}

bool TKorPen::SetPenMode(int32_t Alignment)
{
    CheckGdipStatus(gp::SetPenMode(Native.get(), gp::PenAlignment(Alignment)));
    return true;
}
bool TKorPen::SetColor(TGPColor Color)
{
    CheckGdipStatus(gp::SetPenColor(Native.get(), Color));
    return true;
}
bool TKorPen::SetLineJoin(int32_t LineJoin)
{
    CheckGdipStatus(gp::SetPenLineJoin(Native.get(), gp::LineJoin(LineJoin)));
    return true;
}
bool TKorPen::SetWidth(float Width)
{
    CheckGdipStatus(gp::SetPenWidth(Native.get(), Width));
    return true;
}

TKorSolidBrush::TKorSolidBrush(TGPColor Color) { CheckGdipStatus(gp::CreateSolidFill(Color, Native)); }

TKorFontFamily::TKorFontFamily(std::unique_ptr<gp::FontFamily> NativeFamily) : Native(std::move(NativeFamily)) {}

std::unique_ptr<TKorFontFamily> TKorFontFamily::CreateFromName(const QString& Name, const TKorFontCollection* FontCollection)
{
    std::unique_ptr<gp::FontFamily> family;
    CheckGdipStatus(gp::CreateFontFamilyFromName(Name, FontCollection, family));
    return std::make_unique<TKorFontFamily>(std::move(family));
}

std::unique_ptr<TKorFontFamily> GetGenericSansSerifFamily()
{
    std::unique_ptr<gp::FontFamily> family;
    CheckGdipStatus(gp::GetGenericFontFamilySansSerif(family));
    return std::make_unique<TKorFontFamily>(std::move(family));
}

TKorFont::TKorFont(const QString& FamilyName, float EmSize, int32_t Style, int32_t Unit,
                   const TKorFontCollection* FontCollection)
{
    std::unique_ptr<TKorFontFamily> named;
    const gp::FontFamily* family = nullptr;
    std::unique_ptr<TKorFontFamily> generic;
    try {
        named = TKorFontFamily::CreateFromName(FamilyName, FontCollection);
        family = named->GetNativeFamily();
    } catch (const EKorGraphicsException&) {
        generic = GetGenericSansSerifFamily();
        family = generic->GetNativeFamily();
    }
    try {
        CheckGdipStatus(gp::CreateFont(family, EmSize, Style, gp::Unit(Unit), Native));
    } catch (const EKorGraphicsException&) {
        if (!generic)
            generic = GetGenericSansSerifFamily();
        CheckGdipStatus(gp::CreateFont(generic->GetNativeFamily(), EmSize, Style, gp::Unit(Unit), Native));
    }
}

TKorStringFormat::TKorStringFormat(int32_t FormatFlags, uint16_t Language)
{
    CheckGdipStatus(gp::CreateStringFormat(FormatFlags, Language, Native));
}
bool TKorStringFormat::SetAlignment(int32_t Alignment)
{
    CheckGdipStatus(gp::SetStringFormatAlign(Native.get(), gp::StringAlignment(Alignment)));
    return true;
}
bool TKorStringFormat::SetLineAlignment(int32_t Alignment)
{
    CheckGdipStatus(gp::SetStringFormatLineAlign(Native.get(), gp::StringAlignment(Alignment)));
    return true;
}
bool TKorStringFormat::SetTrimming(int32_t Trimming)
{
    CheckGdipStatus(gp::SetStringFormatTrimming(Native.get(), gp::StringTrimming(Trimming)));
    return true;
}

TKorGraphicsPath::TKorGraphicsPath(int32_t FillMode) { CheckGdipStatus(gp::CreatePath(gp::FillMode(FillMode), Native)); }
bool TKorGraphicsPath::AddLine(float X1, float Y1, float X2, float Y2)
{
    CheckGdipStatus(gp::AddPathLine(Native.get(), X1, Y1, X2, Y2));
    return true;
}

TKorRegion::TKorRegion() { CheckGdipStatus(gp::CreateRegion(Native)); }
bool TKorRegion::ExcludeRectF(const TGPRectF& Rect)
{
    CheckGdipStatus(gp::CombineRegionRect(Native.get(), Rect, gp::CombineModeExclude));
    return true;
}
bool TKorRegion::UnionRect(const TGPRect& Rect)
{
    CheckGdipStatus(gp::CombineRegionRectI(Native.get(), Rect, gp::CombineModeUnion));
    return true;
}
bool TKorRegion::MakeEmpty()
{
    CheckGdipStatus(gp::SetEmpty(Native.get()));
    return true;
}

TKorTransformMatrix::TKorTransformMatrix() { CheckGdipStatus(gp::CreateMatrix(Native)); }
bool TKorTransformMatrix::RotateAt(const TGPPointF& Center, int32_t Order, float Angle)
{
    gp::Matrix* m = Native.get();
    if (Order == gp::MatrixOrderPrepend) {
        CheckGdipStatus(gp::TranslateMatrix(m, Center.X, Center.Y, gp::MatrixOrderPrepend));
        CheckGdipStatus(gp::RotateMatrix(m, Angle, gp::MatrixOrderPrepend));
        CheckGdipStatus(gp::TranslateMatrix(m, -Center.X, -Center.Y, gp::MatrixOrderPrepend));
    } else {
        CheckGdipStatus(gp::TranslateMatrix(m, -Center.X, -Center.Y, gp::MatrixOrderAppend));
        CheckGdipStatus(gp::RotateMatrix(m, Angle, gp::MatrixOrderAppend));
        CheckGdipStatus(gp::TranslateMatrix(m, Center.X, Center.Y, gp::MatrixOrderAppend));
    }
    return true;
}

TKorImageAttributes::TKorImageAttributes() { CheckGdipStatus(gp::CreateImageAttributes(Native)); }
bool TKorImageAttributes::SetColorKeys(TGPColor ColorLow, TGPColor ColorHigh, int32_t Type)
{
    CheckGdipStatus(gp::SetImageAttributesColorKeys(Native.get(), gp::ColorAdjustType(Type), true, ColorLow, ColorHigh));
    return true;
}
bool TKorImageAttributes::SetColorMatrix(const gp::ColorMatrix& ColorMatrix, int32_t Flags, int32_t Type)
{
    CheckGdipStatus(gp::SetImageAttributesColorMatrix(Native.get(), gp::ColorAdjustType(Type), true, &ColorMatrix,
                                                      nullptr, gp::ColorMatrixFlags(Flags)));
    return true;
}
bool TKorImageAttributes::SetGamma(int32_t Type, float Gamma)
{
    CheckGdipStatus(gp::SetImageAttributesGamma(Native.get(), gp::ColorAdjustType(Type), true, Gamma));
    return true;
}

// ---- canvas ---------------------------------------------------------------------------

std::unique_ptr<TKorCanvas> TKorCanvas::CreateFromDC(QPainter* DC)
{
    std::unique_ptr<TKorCanvas> canvas(new TKorCanvas);
    CheckGdipStatus(gp::CreateFromPainter(DC, canvas->Native));
    return canvas;
}

std::unique_ptr<TKorCanvas> TKorCanvas::CreateFromImage(const GpImage& Image)
{
    std::unique_ptr<TKorCanvas> canvas(new TKorCanvas);
    CheckGdipStatus(gp::GetImageGraphicsContext(Image, canvas->Native));
    return canvas;
}

std::unique_ptr<TKorCanvas> TKorCanvas::CreateForGraphic(TKorGraphic* Graphic)
{
    std::unique_ptr<TKorCanvas> canvas(new TKorCanvas);
    if (!Graphic)
        return canvas;
    TGPPixelFormat format = Graphic->GetPixelFormat();
    GpImage drawn = Graphic->ImageHandle();
    if (format == PixelFormat1bppIndexed || format == PixelFormat4bppIndexed || format == PixelFormat8bppIndexed ||
        format == PixelFormat16bppGrayScale || format == PixelFormat16bppARGB1555) {
        canvas->TempBitmap = std::make_unique<QImage>(TKorGraphic::CreateHBITMAP(drawn, 0xFFFFFFFF));
        CheckGdipStatus(gp::CreateFromPaintDevice(canvas->TempBitmap.get(), canvas->Native));
    } else {
        CheckGdipStatus(gp::GetImageGraphicsContext(drawn, canvas->Native));
    }
    Graphic->SetLocked(true);
    canvas->Graphic = Graphic;
    return canvas;
}

TKorCanvas::~TKorCanvas()
{
    if (OwnsHandle)
        Native.reset(); // ends drawing before the bitmap is taken back
    if (TempBitmap && Graphic) {
        auto temp = TKorGraphic::CreateFromHBITMAP(*TempBitmap);
        Graphic->SetLocked(false);
        bool original = Graphic->ImageHandle() == Graphic->GetImageHandle(true);
        GpImage image = temp->GetImageHandle(true);
        temp->DetachImage();
        Graphic->SetImageHandle(original, image);
    }
    if (Graphic)
        Graphic->SetLocked(false);
    TempBitmap.reset();
}

bool TKorCanvas::Check(GpStatus Status) const
{
    if (CheckErrors)
        CheckGdipStatus(Status);
    return true;
}

namespace {
const gp::Pen* P(const TKorPen* pen) { return pen ? pen->GetNativePen() : nullptr; }
const gp::Brush* B(const TKorBrush* brush) { return brush ? brush->GetNativeBrush() : nullptr; }
GpImage I(TKorGraphic* graphic) { return graphic ? graphic->ImageHandle() : nullptr; }
} // namespace

bool TKorCanvas::Clear(TGPColor Color) { return Check(gp::GraphicsClear(Native.get(), Color)); }
bool TKorCanvas::DrawCurve(const TKorPen* Pen, const TGPPoint* Points, int Count)
{
    return Check(gp::DrawCurveI(Native.get(), P(Pen), Points, Count));
}
bool TKorCanvas::DrawEllipse(const TKorPen* Pen, int X, int Y, int Width, int Height)
{
    return Check(gp::DrawEllipse(Native.get(), P(Pen), float(X), float(Y), float(Width), float(Height)));
}
bool TKorCanvas::DrawEllipseF(const TKorPen* Pen, const TGPRectF& Rect)
{
    return Check(gp::DrawEllipse(Native.get(), P(Pen), Rect.X, Rect.Y, Rect.Width, Rect.Height));
}
bool TKorCanvas::DrawLines(const TKorPen* Pen, const TGPPoint* Points, int Count)
{
    return Check(gp::DrawLinesI(Native.get(), P(Pen), Points, Count));
}
bool TKorCanvas::DrawPath(const TKorPen* Pen, const TKorGraphicsPath* Path)
{
    return Check(gp::DrawPath(Native.get(), P(Pen), Path ? Path->GetNativePath() : nullptr));
}
bool TKorCanvas::DrawRectangleI(const TKorPen* Pen, const TGPRect& Rect)
{
    return Check(gp::DrawRectangleI(Native.get(), P(Pen), Rect.X, Rect.Y, Rect.Width, Rect.Height));
}
bool TKorCanvas::DrawRectangle(const TKorPen* Pen, float X, float Y, float Width, float Height)
{
    return Check(gp::DrawRectangle(Native.get(), P(Pen), X, Y, Width, Height));
}
bool TKorCanvas::DrawRectangleF(const TKorPen* Pen, const TGPRectF& Rect)
{
    return Check(gp::DrawRectangle(Native.get(), P(Pen), Rect.X, Rect.Y, Rect.Width, Rect.Height));
}
bool TKorCanvas::FillEllipse(const TKorBrush* Brush, int X, int Y, int Width, int Height)
{
    return Check(gp::FillEllipseI(Native.get(), B(Brush), X, Y, Width, Height));
}
bool TKorCanvas::FillPath(const TKorBrush* Brush, const TKorGraphicsPath* Path)
{
    return Check(gp::FillPath(Native.get(), B(Brush), Path ? Path->GetNativePath() : nullptr));
}
bool TKorCanvas::FillRegion(const TKorBrush* Brush, const TKorRegion* Region)
{
    return Check(gp::FillRegion(Native.get(), B(Brush), Region ? Region->GetNativeRegion() : nullptr));
}
bool TKorCanvas::DrawString(const QString& Text, int Length, const TKorFont* Font, const TGPRectF& LayoutRect,
                            const TKorStringFormat* Format, const TKorBrush* Brush)
{
    return Check(gp::DrawString(Native.get(), Text, Length, Font ? Font->GetNativeFont() : nullptr, LayoutRect,
                                Format ? Format->GetNativeFormat() : nullptr, B(Brush)));
}
bool TKorCanvas::DrawImage(TKorGraphic* Graphic, int X, int Y) { return Check(gp::DrawImageI(Native.get(), I(Graphic), X, Y)); }
bool TKorCanvas::DrawImageRectI(TKorGraphic* Graphic, int X, int Y, int Width, int Height)
{
    return Check(gp::DrawImageRectI(Native.get(), I(Graphic), X, Y, Width, Height));
}
bool TKorCanvas::DrawImageInRect(TKorGraphic* Graphic, const TGPRect& Rect)
{
    return DrawImageRectI(Graphic, Rect.X, Rect.Y, Rect.Width, Rect.Height);
}
bool TKorCanvas::DrawImageRectF(TKorGraphic* Graphic, float X, float Y, float Width, float Height)
{
    return Check(gp::DrawImageRect(Native.get(), I(Graphic), X, Y, Width, Height));
}
bool TKorCanvas::DrawImageInRectF(TKorGraphic* Graphic, const TGPRectF& Rect)
{
    return DrawImageRectF(Graphic, Rect.X, Rect.Y, Rect.Width, Rect.Height);
}
bool TKorCanvas::DrawImagePart(TKorGraphic* Graphic, const TGPRect& DestRect, int SrcX, int SrcY, int SrcWidth,
                               int SrcHeight, int32_t SrcUnit, const TKorImageAttributes* Attributes,
                               gp::DrawImageAbort Callback, void* CallbackData)
{
    return Check(gp::DrawImageRectRectI(Native.get(), I(Graphic), DestRect, TGPRect{SrcX, SrcY, SrcWidth, SrcHeight},
                                        gp::Unit(SrcUnit), Attributes ? Attributes->GetNativeImageAttributes() : nullptr,
                                        Callback, CallbackData));
}
bool TKorCanvas::DrawImagePartF(TKorGraphic* Graphic, const TGPRectF& DestRect, float SrcX, float SrcY, float SrcWidth,
                                float SrcHeight, int32_t SrcUnit, const TKorImageAttributes* Attributes,
                                gp::DrawImageAbort Callback, void* CallbackData)
{
    return Check(gp::DrawImageRectRect(Native.get(), I(Graphic), DestRect, TGPRectF{SrcX, SrcY, SrcWidth, SrcHeight},
                                       gp::Unit(SrcUnit), Attributes ? Attributes->GetNativeImageAttributes() : nullptr,
                                       Callback, CallbackData));
}
bool TKorCanvas::DrawImageHandleRectI(const GpImage& Image, int X, int Y, int Width, int Height)
{
    return Check(gp::DrawImageRectI(Native.get(), Image, X, Y, Width, Height));
}
bool TKorCanvas::DrawImageHandleRectF(const GpImage& Image, float X, float Y, float Width, float Height)
{
    return Check(gp::DrawImageRect(Native.get(), Image, X, Y, Width, Height));
}
QPainter* TKorCanvas::GetDC()
{
    QPainter* dc = nullptr;
    Check(gp::GetDC(Native.get(), dc));
    return dc;
}
bool TKorCanvas::ReleaseDC(QPainter* DC) { return Check(gp::ReleaseDC(Native.get(), DC)); }
bool TKorCanvas::SetInterpolationMode(int32_t Mode)
{
    return Check(gp::SetInterpolationMode(Native.get(), gp::InterpolationMode(Mode)));
}
bool TKorCanvas::SetPageUnit(int32_t Unit) { return Check(gp::SetPageUnit(Native.get(), gp::Unit(Unit))); }
bool TKorCanvas::SetSmoothingMode(int32_t Mode) { return Check(gp::SetSmoothingMode(Native.get(), gp::SmoothingMode(Mode))); }
bool TKorCanvas::SetTextRenderingHint(int32_t Hint)
{
    return Check(gp::SetTextRenderingHint(Native.get(), gp::TextRenderingHint(Hint)));
}
bool TKorCanvas::SetWorldTransform(const TKorTransformMatrix& Matrix)
{
    return Check(gp::SetWorldTransform(Native.get(), Matrix.GetNativeMatrix()));
}
