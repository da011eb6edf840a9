#include "app/core/OrvelaClient.h"

#include "app/model/DialogService.h"
#include "common/base/XFileHelpers.h"
#include "platform/imaging/Imaging.h"
#include "platform/registry/Registry.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace img = platform::imaging;

const char* const SOfflinePathsKey = "\\SOFTWARE\\Brevan\\Fotarium\\Settings\\Offline";

namespace {

int todayOverride = 0;

struct TDecodedTime {
    int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, MSec = 0;
};

TDecodedTime DecodeTime(TDateTime t)
{
    double days = std::floor(t);
    int64_t ms = std::llround((t - days) * 86400000.0);
    if (ms >= 86400000) {
        days += 1;
        ms -= 86400000;
    }
    const QDate d = QDate(1899, 12, 30).addDays(int64_t(days));
    TDecodedTime r;
    r.Year = d.year();
    r.Month = d.month();
    r.Day = d.day();
    r.Hour = int(ms / 3600000);
    r.Minute = int(ms / 60000 % 60);
    r.Second = int(ms / 1000 % 60);
    r.MSec = int(ms % 1000);
    return r;
}

// A folder holds the medium when it exists and carries a file named by the GUID.
bool FolderHoldsMedium(const QString& folder, const QString& guid)
{
    if (folder.isEmpty())
        return false;
    const QFileInfo dir(folder);
    return dir.isDir() && QFileInfo(QDir(folder).filePath(guid)).isFile();
}

QString WithDelimiter(QString path)
{
    if (!path.isEmpty() && !path.endsWith(u'/'))
        path += u'/';
    return path;
}

[[noreturn]] void RaiseImageStatus(img::Status status, const QString& fileName)
{
    if (status == img::UnknownImageFormat)
        throw Exception(QStringLiteral("Unknown Image Format"));
    if (status == img::FileNotFound)
        throw Exception(QStringLiteral("File %1 not found").arg(fileName));
    throw Exception(QStringLiteral("Image error %1 in %2").arg(int(status)).arg(fileName));
}

void Check(img::Status status, const QString& fileName)
{
    if (status != img::Ok)
        RaiseImageStatus(status, fileName);
}

img::ImagePtr LoadImageFile(const QString& fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, f.errorString()));
    const QByteArray bytes = f.readAll();
    img::ImagePtr image;
    Check(img::CreateBitmapFromBytes(bytes, image), fileName);
    return image;
}

struct TImageFacts {
    int Width = 0, Height = 0, Bits = 0, Resolution = 0;
    img::PixelFormat Format = 0;
    int64_t MemorySize() const { return int64_t(Width) * Height * Bits / 8; }
};

TImageFacts Facts(const img::ImagePtr& image, const QString& fileName)
{
    TImageFacts f;
    uint32_t w = 0, h = 0;
    float dpi = 0;
    Check(img::GetImageWidth(image, w), fileName);
    Check(img::GetImageHeight(image, h), fileName);
    Check(img::GetImagePixelFormat(image, f.Format), fileName);
    Check(img::GetImageHorizontalResolution(image, dpi), fileName);
    f.Width = int(w);
    f.Height = int(h);
    f.Bits = img::PixelFormatBits(f.Format);
    f.Resolution = int(std::lround(dpi));
    return f;
}

const img::ImageCodecInfo* EncoderFor(const std::vector<img::ImageCodecInfo>& encoders, const Guid& format)
{
    for (const auto& codec : encoders)
        if (codec.FormatID == format)
            return &codec;
    return nullptr;
}

void WriteAll(IStream* stream, const QByteArray& bytes)
{
    ULONG written = 0;
    if (FAILED(stream->Write(bytes.constData(), ULONG(bytes.size()), &written)) || written != ULONG(bytes.size()))
        throw Exception(QStringLiteral("The thumbnail could not be written."));
}

// A smooth full-size scaling of the whole picture (the thumbnail operation of the layer
// may decode a JPEG at a reduced scale).
img::ImagePtr HighQualityScale(const img::ImagePtr& image, const TImageFacts& facts, int w, int h,
                               const QString& fileName)
{
    img::Rect all{0, 0, facts.Width, facts.Height};
    img::BitmapData data;
    Check(img::BitmapLockBits(image, &all, img::ImageLockModeRead, img::PixelFormat32bppARGB, &data), fileName);
    QImage source(static_cast<const uchar*>(data.Scan0), int(data.Width), int(data.Height), data.Stride,
                  QImage::Format_ARGB32);
    const bool alpha = (facts.Format & img::PixelFormatAlpha) != 0;
    QImage scaled = source.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                        .convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB888);
    img::BitmapUnlockBits(image, &data);
    img::ImagePtr result;
    Check(img::CreateBitmapFromQImage(scaled, result), fileName);
    return result;
}

} // namespace

int OrvelaHashDateTime(TDateTime FileTime, int64_t FileSize)
{
    const TDecodedTime t = DecodeTime(FileTime);
    uint32_t h = 0;
    for (int part : {t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second})
        h = h * 31u + uint32_t(part);
    h = h * 31u + uint32_t(uint64_t(FileSize) & 0xFFFFFFFFu);
    return int(h);
}

// ---------------------------------------------------------------------------------------
// Remembered folders of offline media

TOfflinePaths::TOfflinePaths(int ExpiryDays) : expiryDays_(ExpiryDays)
{
    Load();
}

TOfflinePaths::~TOfflinePaths()
{
    try {
        RemoveExpired();
        Save();
    } catch (const std::exception& e) {
        qWarning("Offline folders not saved: %s", e.what());
    }
}

int TOfflinePaths::Today()
{
    if (todayOverride)
        return todayOverride;
    return int(QDate(1899, 12, 30).daysTo(QDate::currentDate()));
}

void TOfflinePaths::SetTodayForTests(int Day)
{
    todayOverride = Day;
}

std::vector<TOfflinePaths::TPath>& TOfflinePaths::GetPaths(const QString& Guid)
{
    for (auto& m : media_)
        if (m.Guid == Guid)
            return m.Paths;
    media_.push_back({Guid, {}});
    return media_.back().Paths;
}

QStringList TOfflinePaths::PathNames(const QString& Guid)
{
    QStringList names;
    for (const auto& p : GetPaths(Guid))
        names << p.Path;
    return names;
}

void TOfflinePaths::AddPath(const QString& Guid, const QString& Path, int Day)
{
    auto& paths = GetPaths(Guid);
    auto it = std::lower_bound(paths.begin(), paths.end(), Path,
                               [](const TPath& a, const QString& b) { return a.Path < b; });
    if (it != paths.end() && it->Path == Path)
        return;
    paths.insert(it, {Path, Day});
}

void TOfflinePaths::RememberPath(const QString& Guid, const QString& Path)
{
    for (auto& p : GetPaths(Guid))
        if (p.Path == Path) {
            p.Day = Today();
            return;
        }
    AddPath(Guid, Path, Today());
}

void TOfflinePaths::TouchPath(const QString& Guid, const QString& Path)
{
    for (auto& p : GetPaths(Guid))
        if (p.Path == Path)
            p.Day = Today();
}

void TOfflinePaths::Load()
{
    Clear();
    TRegistry reg;
    reg.SetRootKey(HKEY_CURRENT_USER);
    if (!reg.OpenKeyReadOnly(QString::fromLatin1(SOfflinePathsKey)))
        return;
    for (int n = 0;; ++n) {
        const QString name = QString::number(n);
        if (!reg.ValueExists(name))
            break;
        const QStringList fields = reg.ReadString(name).split(u'\t');
        // A value written by someone else with missing fields or a broken day is skipped.
        bool ok = false;
        const int day = fields.size() >= 3 ? fields[2].trimmed().toInt(&ok) : 0;
        if (!ok || fields[0].isEmpty() || fields[1].isEmpty())
            continue;
        AddPath(fields[0], fields[1], day);
    }
    reg.CloseKey();
}

void TOfflinePaths::RemoveExpired()
{
    const int today = Today();
    for (int m = int(media_.size()) - 1; m >= 0; --m) {
        auto& paths = media_[size_t(m)].Paths;
        for (int p = int(paths.size()) - 1; p >= 0; --p)
            if (today - paths[size_t(p)].Day > expiryDays_)
                paths.erase(paths.begin() + p);
        if (paths.empty())
            media_.erase(media_.begin() + m);
    }
}

void TOfflinePaths::Save()
{
    TRegistry reg;
    reg.SetRootKey(HKEY_CURRENT_USER);
    const QString key = QString::fromLatin1(SOfflinePathsKey);
    if (reg.KeyExists(key) && !reg.DeleteKey(key))
        return;
    if (!reg.OpenKey(key, true))
        return;
    int n = 0;
    for (const auto& m : media_)
        for (const auto& p : m.Paths)
            reg.WriteString(QString::number(n++), QStringLiteral("%1\t%2\t%3").arg(m.Guid, p.Path).arg(p.Day));
    reg.CloseKey();
}

void TOfflinePaths::Clear()
{
    media_.clear();
}

// ---------------------------------------------------------------------------------------
// Host services

TOrvelaClient::TOrvelaClient() : offlinePaths_(std::make_unique<TOfflinePaths>(30)) {}

TOrvelaClient::~TOrvelaClient()
{
    if (progressOpen_)
        GetDialogService().EndProgress();
}

ComPtr<TOrvelaClient> TOrvelaClient::Create()
{
    return ComPtr<TOrvelaClient>(new TOrvelaClient());
}

WordBool TOrvelaClient::GetSilent()
{
    return ToWordBool(silent_);
}

void TOrvelaClient::SetSilent(WordBool Value)
{
    silent_ = IsTrue(Value);
}

QString TOrvelaClient::GetLastMessage()
{
    return lastMessage_;
}

void TOrvelaClient::BeginProgress(const QString& Caption, int MaxSteps, WordBool CancelAllowed)
{
    if (progressOpen_)
        GetDialogService().EndProgress();
    GetDialogService().BeginProgress(Caption, MaxSteps, IsTrue(CancelAllowed));
    progressOpen_ = true;
}

WordBool TOrvelaClient::StepProgress()
{
    return ToWordBool(!progressOpen_ || GetDialogService().StepProgress());
}

WordBool TOrvelaClient::SetProgress(int Position)
{
    return ToWordBool(!progressOpen_ || GetDialogService().SetProgress(Position));
}

void TOrvelaClient::EndProgress()
{
    if (progressOpen_)
        GetDialogService().EndProgress();
    progressOpen_ = false;
}

void TOrvelaClient::BeginMainProgress(int MaxSteps)
{
    GetDialogService().BeginMainProgress(MaxSteps);
}

void TOrvelaClient::StepMainProgress()
{
    GetDialogService().StepMainProgress();
}

void TOrvelaClient::SetMainProgress(int Position)
{
    GetDialogService().SetMainProgress(Position);
}

void TOrvelaClient::EndMainProgress()
{
    GetDialogService().EndMainProgress();
}

void TOrvelaClient::BeginBusy()
{
    GetDialogService().BeginBusy();
}

void TOrvelaClient::EndBusy()
{
    GetDialogService().EndBusy();
}

void TOrvelaClient::ShowError(const QString& Text)
{
    lastMessage_ = Text;
    if (silent_)
        return;
    if (handler_) {
        handler_(handlerContext_, this, Text);
        return;
    }
    GetDialogService().MessageBox(Text, mdtError, mbOK, 0, 0);
}

void TOrvelaClient::SetMessageHandler(TOrvelaMessageHandler Code, void* Context)
{
    handler_ = Code;
    handlerContext_ = Code ? Context : nullptr;
}

WordBool TOrvelaClient::LocateMedium(IOrvelaMedium* Medium, uint8_t Flags, QString& Path)
{
    Path.clear();
    if (!Medium)
        return WordFalse;
    const QString guid = Medium->GetIdentifier().ToString();
    const uint8_t type = Medium->GetMediumType();
    const QString stored = QString(Medium->GetDirectory()).replace(u'\\', u'/');

    if (type == mtRemovable) {
        for (const QString& root : GetCDROMDrives()) {
            const QString candidate = WithDelimiter(QDir::cleanPath(root + u'/' + stored));
            if (FolderHoldsMedium(candidate, guid)) {
                Path = candidate;
                break;
            }
        }
    } else if (type == mtFolder) {
        if (FolderHoldsMedium(stored, guid))
            Path = WithDelimiter(stored);
    }
    if (Path.isEmpty()) {
        for (const auto& p : offlinePaths_->GetPaths(guid))
            if (FolderHoldsMedium(p.Path, guid)) {
                Path = p.Path;
                offlinePaths_->TouchPath(guid, p.Path);
                break;
            }
    }
    if (Path.isEmpty()) {
        const int id = Medium->GetId();
        if (std::find(refusedMedia_.begin(), refusedMedia_.end(), id) != refusedMedia_.end())
            return WordFalse;
        if (!(Flags & 1))
            return WordFalse;
        Path = GetDialogService().RequestMedium(Medium, (Flags & 2) != 0, offlinePaths_->PathNames(guid));
        if (Path.isEmpty()) {
            refusedMedia_.push_back(id);
            return WordFalse;
        }
        offlinePaths_->RememberPath(guid, Path);
    }
    return ToWordBool(!Path.isEmpty());
}

void TOrvelaClient::ResetRefusedMedia()
{
    refusedMedia_.clear();
}

void TOrvelaClient::GetImageInfo(uint8_t Kind, const QString& FileName, int& DataSize, int& Width, int& Height,
                                 int& Resolution, int& Bits)
{
    DataSize = Width = Height = Resolution = Bits = 0;
    if (Kind != picSingle)
        return;
    const TImageFacts f = Facts(LoadImageFile(FileName), FileName);
    DataSize = int(f.MemorySize());
    Width = f.Width;
    Height = f.Height;
    Resolution = f.Resolution;
    Bits = f.Bits;
}

void TOrvelaClient::SaveFilteredImage(uint8_t Kind, const QString& FileName, const Variant&, IStream* Stream)
{
    // No filter chain can be applied before the filter registry exists; the picture is
    // written as it is stored.
    if (Kind != picSingle || !Stream)
        return;
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Cannot open file \"%1\". %2").arg(FileName, f.errorString()));
    LoadImageFile(FileName); // refuses what is no picture
    WriteAll(Stream, f.readAll());
}

void TOrvelaClient::CreateThumbnail(uint8_t Kind, const QString& FileName, const Variant&, IStream* Stream,
                                    int ThumbSize, const QString& ThumbFormat, int ThumbPixelFormat,
                                    uint8_t ThumbCompression, WordBool HighQuality, int& ThumbDataSize,
                                    int& DataSize, int& Width, int& Height, int& Resolution, int& Bits)
{
    ThumbDataSize = DataSize = Width = Height = Resolution = Bits = 0;
    if (Stream)
        Stream->Seek(0, STREAM_SEEK_SET, nullptr);
    // Videos and other files would show their shell icon; without a shell layer they get
    // no thumbnail.
    if (Kind != picSingle || !Stream)
        return;
    const img::ImagePtr image = LoadImageFile(FileName);
    const TImageFacts f = Facts(image, FileName);
    DataSize = int(f.MemorySize());
    Width = f.Width;
    Height = f.Height;
    Resolution = f.Resolution;
    Bits = f.Bits;

    const int longest = std::max(f.Width, f.Height);
    if (longest <= 0)
        return;
    const double scale = double(ThumbSize) / double(longest);
    const int tw = int(f.Width * scale);
    const int th = int(f.Height * scale);
    if (tw <= 0 || th <= 0)
        return;

    img::ImagePtr thumb;
    if (IsTrue(HighQuality))
        thumb = HighQualityScale(image, f, tw, th, FileName);
    else
        Check(img::GetImageThumbnail(image, uint32_t(tw), uint32_t(th), thumb), FileName);

    img::PixelFormat thumbFormat = 0;
    Check(img::GetImagePixelFormat(thumb, thumbFormat), FileName);
    // The layer's scaled copies are 32-bit with alpha whatever the source: the source
    // tells whether the picture has transparency to keep.
    const bool alpha = (thumbFormat & img::PixelFormatAlpha) != 0 && (f.Format & img::PixelFormatAlpha) != 0;
    Guid format = img::ImageFormatPNG;
    img::PixelFormat pixelFormat = 0;
    uint32_t quality = 0;
    uint32_t compression = 0;
    if (!alpha) {
        format = Guid::Parse(ThumbFormat).value_or(img::ImageFormatJPEG);
        pixelFormat = ThumbPixelFormat;
        if (ThumbCompression >= img::EncoderValueCompressionLZW && ThumbCompression <= img::EncoderValueCompressionNone)
            compression = ThumbCompression;
        if (format == img::ImageFormatJPEG)
            quality = 90;
    }
    if (pixelFormat != 0 && img::IsKnownPixelFormat(pixelFormat) && pixelFormat != thumbFormat) {
        img::ImagePtr converted;
        if (img::CloneBitmapAreaI(0, 0, tw, th, pixelFormat, thumb, converted) == img::Ok)
            thumb = converted;
    }
    const auto encoders = img::GetImageEncoders();
    const img::ImageCodecInfo* codec = EncoderFor(encoders, format);
    if (!codec)
        throw Exception(QStringLiteral("Encoder not available"));
    std::vector<img::EncoderParameter> params;
    if (quality)
        params.push_back({img::EncoderQuality, 1, img::EncoderParameterValueTypeLong, &quality});
    if (compression && format == img::ImageFormatTIFF)
        params.push_back({img::EncoderCompression, 1, img::EncoderParameterValueTypeLong, &compression});
    img::EncoderParameters list{uint32_t(params.size()), params.data()};
    QByteArray bytes;
    Check(img::SaveImageToBytes(thumb, codec->Clsid, params.empty() ? nullptr : &list, bytes), FileName);
    WriteAll(Stream, bytes);

    img::PixelFormat savedFormat = 0;
    img::GetImagePixelFormat(thumb, savedFormat);
    ThumbDataSize = int(int64_t(tw) * th * img::PixelFormatBits(savedFormat) / 8);
}

int TOrvelaClient::HashDateTime(const QString&, TDateTime FileTime, int64_t FileSize)
{
    return OrvelaHashDateTime(FileTime, FileSize);
}

WordBool TOrvelaClient::ShowLoginDialog(const QString& Caption, const QString& Prompt, QString& UserName,
                                        QString& Password)
{
    UserName.clear();
    Password.clear();
    QString user, password;
    if (!GetDialogService().Login(Caption, Prompt, user, password))
        return WordFalse;
    UserName = user;
    Password = password;
    return WordTrue;
}

int TOrvelaClient::SelectServerAlbum(IOrvelaServer* Server)
{
    return GetDialogService().SelectServerAlbum(Server);
}
