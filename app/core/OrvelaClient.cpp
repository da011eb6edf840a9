/*
 * Implements the host services that modules call: messages and progress go to the dialog service,
 * media are looked up on disk, and pictures are read for their facts and thumbnails. A medium is
 * sought at its stored place, then in the remembered folders, which the registry keeps between
 * runs, and last by asking the user. A thumbnail can be prepared on a worker thread and offered to
 * the client; the next CreateThumbnail on the offering thread uses it if the request matches and
 * otherwise makes its own. The state of a prepared thumbnail, guarded by its mutex, decides which
 * thread does the making.
 */
#include "app/core/OrvelaClient.h"

#include "common/base/XFileHelpers.h"
#include "common/graphics/KorGraphicHelpers.h"
#include "common/graphics/KorGraphics.h"
#include "controls/shell/ShellFolders.h"
#include "model/DialogService.h"
#include "platform/registry/Registry.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cmath>

const char* const SOfflinePathsKey = "\\SOFTWARE\\Brevan\\Fotarium\\Settings\\Offline";

namespace {

int todayOverride = 0;

struct TDecodedTime {
    int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, MSec = 0;
};

// Splits a day number counted from 1899-12-30 into calendar and clock parts: 1.5 gives 1899-12-31,
// 12:00:00.000.
TDecodedTime DecodeTime(TDateTime t)
{
    double days = std::floor(t);
    int64_t ms = std::llround((t - days) * 86400000.0);
    // Rounding to milliseconds can fill up the day: a fraction of 0.9999999999 gives 86400000 ms,
    // which must become 00:00 of the next day and not hour 24.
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

QString WithDelimiter(QString path)
{
    // An empty path stays empty, because a lone "/" would name the root.
    if (!path.isEmpty() && !path.endsWith(u'/'))
        path += u'/';
    return path;
}

// A picture file opened through the graphics engine's codecs; unreadable files raise the
// engine's error.
std::unique_ptr<TKorGraphic> OpenPicture(const QString& fileName)
{
    return GetKorGraphicManager()->LoadGraphicFromFile(fileName, true);
}

struct TImageFacts {
    int DataSize = 0, Width = 0, Height = 0, Resolution = 0, Bits = 0;
};

TImageFacts Facts(TKorGraphic& picture)
{
    TImageFacts f;
    f.DataSize = int(picture.GetMemorySize());
    f.Width = picture.GetWidth();
    f.Height = picture.GetHeight();
    // Only the horizontal resolution is reported, as a whole number: 299.9994 becomes 300.
    f.Resolution = int(std::lround(picture.GetHorizontalResolution()));
    f.Bits = picture.BitsPerPixel();
    return f;
}

void WriteAll(IStream* stream, const QByteArray& bytes)
{
    ULONG written = 0;
    // A short write counts as a failure even when the stream reports success, so that a cut-off
    // picture is not taken for a complete one.
    if (FAILED(stream->Write(bytes.constData(), ULONG(bytes.size()), &written)) || written != ULONG(bytes.size()))
        throw Exception(QStringLiteral("The thumbnail could not be written."));
}

} // namespace

bool FolderHoldsMedium(const QString& Folder, const QString& Guid)
{
    if (Folder.isEmpty() || Guid.isEmpty())
        return false;
    const QFileInfo dir(Folder);
    // The marker has to be a file; a subfolder of that name does not count.
    return dir.isDir() && QFileInfo(QDir(Folder).filePath(Guid)).isFile();
}

int OrvelaHashDateTime(TDateTime FileTime, int64_t FileSize)
{
    const TDecodedTime t = DecodeTime(FileTime);
    // Unsigned, so that overflow wraps around; in signed arithmetic it would be undefined. Year
    // 2020 and month 1 give 2020 x 31 + 1 = 62621 after two rounds.
    uint32_t h = 0;
    for (int part : {t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second})
        h = h * 31u + uint32_t(part);
    // A size of 4294967301 bytes counts as 5 here, since only the low 32 bits enter.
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
    // An exception leaving a destructor would end the program, so a failed save is only logged.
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
    // 2000-01-01 is day 36526 in this count.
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
    // Adding a medium may move the others in memory, so a reference obtained earlier from GetPaths
    // must not be used after a call with a new Guid.
    media_.push_back({Guid, {}});
    return media_.back().Paths;
}

QStringList TOfflinePaths::PathNames(const QString& Guid)
{
    QStringList names;
    // Asking for an unknown medium registers it here as well, without folders; RemoveExpired drops
    // such empty entries again.
    for (const auto& p : GetPaths(Guid))
        names << p.Path;
    return names;
}

void TOfflinePaths::AddPath(const QString& Guid, const QString& Path, int Day)
{
    auto& paths = GetPaths(Guid);
    // Finds the first folder not less than Path, which is both the place of an equal entry and the
    // insert position that keeps the list sorted. The search relies on that order, so folders must
    // be added through this method.
    auto it = std::lower_bound(paths.begin(), paths.end(), Path,
                               [](const TPath& a, const QString& b) { return a.Path < b; });
    // A known folder keeps its old day. RememberPath therefore renews the day itself and comes
    // here only for new folders; in Load the first of two equal values wins.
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
    // Changes only the day and moves no entry, so LocateMedium can call it for a known folder
    // while it is walking the same list.
    for (auto& p : GetPaths(Guid))
        if (p.Path == Path)
            p.Day = Today();
}

void TOfflinePaths::Load()
{
    // Whatever is in memory is replaced, and a missing registry key leaves the list empty.
    Clear();
    TRegistry reg;
    reg.SetRootKey(HKEY_CURRENT_USER);
    if (!reg.OpenKeyReadOnly(QString::fromLatin1(SOfflinePathsKey)))
        return;
    for (int n = 0;; ++n) {
        const QString name = QString::number(n);
        // The values are named 0, 1, 2 and so on, and the first missing number ends the reading:
        // with 0, 1 and 3 present, 3 is not read.
        if (!reg.ValueExists(name))
            break;
        const QStringList fields = reg.ReadString(name).split(u'\t');
        // A value written by someone else with missing fields or a broken day is skipped.
        bool ok = false;
        // With fewer than three fields toInt does not run and ok stays false, so the test below
        // stops before it looks at fields that may not exist.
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
    // Both loops run backwards, so that erasing an entry does not shift those still to be visited.
    for (int m = int(media_.size()) - 1; m >= 0; --m) {
        auto& paths = media_[size_t(m)].Paths;
        // A folder is kept for exactly expiryDays_ days: with 30, one last used on day 45000
        // survives day 45030 and goes on day 45031.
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
    // The old key goes first, because a shorter list would leave old values behind: after five
    // entries and now three, Load would still read numbers 3 and 4. If the key cannot be deleted,
    // nothing is written.
    if (reg.KeyExists(key) && !reg.DeleteKey(key))
        return;
    if (!reg.OpenKey(key, true))
        return;
    // Runs on across all media, so the value names have no gap at which Load would stop early.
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
    // Closes a progress display whose EndProgress never came.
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
    // Progress displays do not nest: a second BeginProgress ends the first, and a single
    // EndProgress is enough afterwards.
    if (progressOpen_)
        GetDialogService().EndProgress();
    GetDialogService().BeginProgress(Caption, MaxSteps, IsTrue(CancelAllowed));
    progressOpen_ = true;
}

WordBool TOrvelaClient::StepProgress()
{
    // Without an open display the answer is true and the dialog service is not asked; SetProgress
    // does the same.
    return ToWordBool(!progressOpen_ || GetDialogService().StepProgress());
}

WordBool TOrvelaClient::SetProgress(int Position)
{
    return ToWordBool(!progressOpen_ || GetDialogService().SetProgress(Position));
}

void TOrvelaClient::EndProgress()
{
    // May be called without a matching BeginProgress, or twice; the dialog service hears of it
    // only while a display is open.
    if (progressOpen_)
        GetDialogService().EndProgress();
    progressOpen_ = false;
}

void TOrvelaClient::BeginMainProgress(int MaxSteps)
{
    // The main progress and the busy state are passed on without being tracked, so callers must
    // pair begin and end themselves; the destructor does not end them.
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
    // Stored before the silent test, so that in silent mode the text can still be read through
    // GetLastMessage.
    lastMessage_ = Text;
    if (silent_)
        return;
    // An installed handler replaces the message box, but silent mode comes before both.
    if (handler_) {
        handler_(handlerContext_, this, Text);
        return;
    }
    GetDialogService().MessageBox(Text, mdtError, mbOK, 0, 0);
}

void TOrvelaClient::SetMessageHandler(TOrvelaMessageHandler Code, void* Context)
{
    handler_ = Code;
    // Without a handler the context is dropped too, so no pointer to a foreign object stays
    // behind.
    handlerContext_ = Code ? Context : nullptr;
}

// Bit 0 of Flags allows asking the user, and bit 1 is only handed on to that request. Flags 0 or 2
// thus search without a dialog, while 1 and 3 may open one. Path is empty whenever the result is
// false.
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
            // The stored directory is taken as relative to the drive. cleanPath folds the doubled
            // slash: root "D:/" and "Photos" give "D:/Photos/".
            const QString candidate = WithDelimiter(QDir::cleanPath(root + u'/' + stored));
            if (FolderHoldsMedium(candidate, guid)) {
                Path = candidate;
                break;
            }
        }
    } else if (type == mtFolder) {
        // For this type the stored directory is used as it is, without a drive search.
        if (FolderHoldsMedium(stored, guid))
            Path = WithDelimiter(stored);
    }
    if (Path.isEmpty()) {
        // The first folder in sorted order that holds the marker wins, and its day is renewed so
        // that a folder in use does not expire. A place found from the medium itself is not
        // remembered.
        for (const auto& p : offlinePaths_->GetPaths(guid))
            if (FolderHoldsMedium(p.Path, guid)) {
                Path = p.Path;
                offlinePaths_->TouchPath(guid, p.Path);
                break;
            }
    }
    if (Path.isEmpty()) {
        const int id = Medium->GetId();
        // A medium whose request brought no folder is not asked for again until ResetRefusedMedia.
        // The searches above still run, so it is found once its marker can be reached.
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
    // Cleared first, so that other kinds, and pictures that fail to open, leave zeros.
    DataSize = Width = Height = Resolution = Bits = 0;
    if (Kind != picSingle)
        return;
    // The opened picture lives only until the end of this statement; just the copied numbers
    // remain.
    const TImageFacts f = Facts(*OpenPicture(FileName));
    DataSize = f.DataSize;
    Width = f.Width;
    Height = f.Height;
    Resolution = f.Resolution;
    Bits = f.Bits;
}

void TOrvelaClient::SaveFilteredImage(uint8_t Kind, const QString& FileName, const Variant&, IStream* Stream)
{
    // The picture is written as it is stored: no filter chain is applied here yet.
    if (Kind != picSingle || !Stream)
        return;
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Cannot open file \"%1\". %2").arg(FileName, f.errorString()));
    // The result is thrown away. The test must come before the write, so that its error leaves the
    // stream untouched.
    OpenPicture(FileName); // refuses what is no picture
    WriteAll(Stream, f.readAll());
}

TThumbnailData MakeFileThumbnail(const QString& FileName, const TThumbnailParams& Params)
{
    TThumbnailData d;
    std::unique_ptr<TShellFolder> item = TShellFolder::CreateFromPath(FileName);
    std::unique_ptr<TKorGraphic> thumb;
    try {
        thumb = item->GetThumbnail(Params.Size, 24);
    } catch (const Exception&) {
        // No thumbnail to be had: the file's icon stands for it.
    }
    // Reached after an exception as well as after an empty answer from the shell.
    if (!thumb)
        thumb = item->GetIcon(1);
    if (!thumb || thumb->GetEmpty())
        return d;
    // A thumbnail with an alpha channel becomes PNG whatever was asked, because JPEG cannot hold
    // transparency. Otherwise the requested format applies, or JPEG when its text is no valid
    // GUID.
    const Guid format = (thumb->GetPixelFormat() & PixelFormatAlpha) ? ImageFormatPNG
                                                                     : Guid::Parse(Params.Format).value_or(ImageFormatJPEG);
    TMemoryStream encoded;
    thumb->SaveToStreamAs(&encoded, format);
    d.Made = true;
    d.Encoded = encoded.Memory();
    d.ThumbDataSize = int(thumb->GetMemorySize());
    return d;
}

TThumbnailData MakePictureThumbnail(const QString& FileName, const TThumbnailParams& Params)
{
    TThumbnailData d;
    if (Params.Kind == picVideo || Params.Kind == picOtherFile)
        return MakeFileThumbnail(FileName, Params);
    if (Params.Kind != picSingle)
        return d;
    std::unique_ptr<TKorGraphic> picture = OpenPicture(FileName);
    const TImageFacts f = Facts(*picture);
    d.DataSize = f.DataSize;
    d.Width = f.Width;
    d.Height = f.Height;
    d.Resolution = f.Resolution;
    d.Bits = f.Bits;

    // The facts are already filled in, so the early returns below still report them, with Made
    // false.
    const int longest = std::max(f.Width, f.Height);
    if (longest <= 0)
        return d;
    // Brings the longer side to Size and keeps the proportions: 4000 x 3000 with Size 200 gives
    // scale 0.05 and 200 x 150. Smaller pictures are scaled up: 100 x 50 gives 200 x 100.
    const double scale = double(Params.Size) / double(longest);
    const int tw = int(f.Width * scale);
    const int th = int(f.Height * scale);
    // Cutting off the fraction can leave a side of 0: 10000 x 20 with Size 200 gives 200 x 0.4, so
    // there is no thumbnail.
    if (tw <= 0 || th <= 0)
        return d;

    if (Params.HighQuality)
        SetGraphicQuality(picture.get(), 1);
    std::unique_ptr<TKorGraphic> thumb = picture->GetThumbnail(tw, th, Params.HighQuality);

    // A thumbnail the engine could not bring back to the picture's own layout stays 32-bit
    // with alpha: the picture tells whether there is transparency to keep.
    const bool alpha = (thumb->GetPixelFormat() & PixelFormatAlpha) && (picture->GetPixelFormat() & PixelFormatAlpha);
    Guid format = ImageFormatPNG;
    TKorSaveParams params = DefaultSaveParams();
    // The requested format, pixel format and compression apply only without transparency; a
    // transparent thumbnail stays PNG with the default parameters.
    if (!alpha) {
        format = Guid::Parse(Params.Format).value_or(ImageFormatJPEG);
        params.PixelFormat = TGPPixelFormat(Params.PixelFormat);
        params.Compression = TKorCompressionType(Params.Compression);
        if (format == ImageFormatJPEG)
            params.Quality = 90;
    }
    TMemoryStream encoded;
    thumb->SaveToStreamWithParams(&encoded, format, params);
    d.Made = true;
    d.Encoded = encoded.Memory();
    d.ThumbDataSize = int(thumb->GetMemorySize());
    return d;
}

TPreparedThumbnail::TPreparedThumbnail(const QString& Source_, const TThumbnailParams& Params_, TMaker Maker)
    : Source(Source_), Params(Params_), maker_(Maker ? std::move(Maker) : TMaker(MakePictureThumbnail))
{
    const QFileInfo info(Source);
    // When the source is no file, size_ stays -1 and Result refuses each request.
    if (info.isFile()) {
        size_ = info.size();
        modified_ = info.lastModified();
    }
}

namespace {
// Shared by all instances, whose mutexes are separate, hence atomic.
std::atomic<int> PreparedMaking{0};
} // namespace

int TPreparedThumbnail::MakingNow() { return PreparedMaking.load(); }

void TPreparedThumbnail::Make()
{
    // The caller must already have set psRunning under the mutex. The making itself runs unlocked,
    // so Running and GiveUpQueued do not have to wait for it.
    TState end = psFailed;
    TThumbnailData d;
    ++PreparedMaking;
    try {
        d = maker_(Source, Params);
        end = psMade;
    } catch (...) {
        // The main thread makes it again the usual way and meets the failure there.
    }
    // Lowered before the waiting threads wake, so that a thread returning from its wait no longer
    // finds this thumbnail counted.
    --PreparedMaking;
    // Data and state change under one lock, so whoever sees psMade also sees the finished data.
    std::lock_guard<std::mutex> g(mutex_);
    data_ = std::move(d);
    state_ = end;
    done_.notify_all();
}

void TPreparedThumbnail::Run()
{
    {
        std::lock_guard<std::mutex> g(mutex_);
        // The step from queued to running is taken under the lock, here or in Result, so only one
        // thread makes the thumbnail.
        if (state_ != psQueued)
            return;
        state_ = psRunning;
    }
    Make();
}

void TPreparedThumbnail::GiveUp()
{
    std::unique_lock<std::mutex> g(mutex_);
    if (state_ == psQueued)
        state_ = psDropped;
    // Returns at once unless a thread is making the thumbnail; a finished one stays usable.
    done_.wait(g, [&] { return state_ != psRunning; });
}

void TPreparedThumbnail::GiveUpQueued()
{
    std::lock_guard<std::mutex> g(mutex_);
    if (state_ == psQueued)
        state_ = psDropped;
}

bool TPreparedThumbnail::Running()
{
    std::lock_guard<std::mutex> g(mutex_);
    return state_ == psRunning;
}

const TThumbnailData* TPreparedThumbnail::Result(const QString& FileName, const TThumbnailParams& Asked)
{
    // These values are fixed by the constructor, so they are read without the lock.
    if (!(Asked == Params) || size_ < 0)
        return nullptr;
    // The album may have copied the source: a byte copy keeps its size and modification time.
    const QFileInfo info(FileName);
    if (!info.isFile() || info.size() != size_ || info.lastModified() != modified_)
        return nullptr;
    bool makeHere = false;
    {
        // The claim is made in its own block because Make locks the same mutex, which is not
        // recursive; calling it with the lock held would block for good.
        std::unique_lock<std::mutex> g(mutex_);
        if (state_ == psQueued) {
            state_ = psRunning;
            makeHere = true;
        }
    }
    if (makeHere)
        Make();
    std::unique_lock<std::mutex> g(mutex_);
    done_.wait(g, [&] { return state_ != psRunning; });
    // Points into this object, so the caller must keep it alive while reading. The data no longer
    // changes, as no method leaves psMade.
    return state_ == psMade ? &data_ : nullptr;
}

void TOrvelaClient::OfferThumbnail(std::shared_ptr<TPreparedThumbnail> Prepared)
{
    std::lock_guard<std::mutex> g(offeredMutex_);
    // A newer offer replaces one that was not used.
    offered_ = std::move(Prepared);
    offeredThread_ = std::this_thread::get_id();
}

void TOrvelaClient::CreateThumbnail(uint8_t Kind, const QString& FileName, const Variant& FilterChain, IStream* Stream,
                                    int ThumbSize, const QString& ThumbFormat, int ThumbPixelFormat,
                                    uint8_t ThumbCompression, WordBool HighQuality, int& ThumbDataSize,
                                    int& DataSize, int& Width, int& Height, int& Resolution, int& Bits)
{
    ThumbDataSize = DataSize = Width = Height = Resolution = Bits = 0;
    if (Stream)
        Stream->Seek(0, STREAM_SEEK_SET, nullptr);
    if ((Kind != picSingle && Kind != picVideo && Kind != picOtherFile) || !Stream)
        return;
    std::shared_ptr<TPreparedThumbnail> prepared;
    {
        std::lock_guard<std::mutex> g(offeredMutex_);
        // An offer serves one call: it is taken on the offering thread and dropped on another.
        // Calls that returned above leave it in place.
        if (offered_ && offeredThread_ == std::this_thread::get_id())
            prepared = std::move(offered_);
        offered_.reset();
    }
    const TThumbnailParams params{Kind, ThumbSize, ThumbFormat, ThumbPixelFormat, ThumbCompression, IsTrue(HighQuality)};
    // TThumbnailParams does not carry the filter chain, so a prepared thumbnail may answer only
    // when the chain is empty, null or an empty string.
    const bool plain = FilterChain.IsEmpty() || FilterChain.IsNull() ||
                       (FilterChain.VarType() == VT_BSTR && FilterChain.AsString().isEmpty());
    const TThumbnailData* ready = prepared && plain ? prepared->Result(FileName, params) : nullptr;
    // Made here when nothing prepared fits or the preparing failed; an error in the making now
    // reaches the caller.
    const TThumbnailData made = ready ? TThumbnailData() : MakePictureThumbnail(FileName, params);
    const TThumbnailData& d = ready ? *ready : made;
    if (ready)
        ++preparedUsed_;
    DataSize = d.DataSize;
    Width = d.Width;
    Height = d.Height;
    Resolution = d.Resolution;
    Bits = d.Bits;
    // The picture's facts are reported even without a thumbnail, and nothing is written to the
    // stream.
    if (!d.Made)
        return;
    WriteAll(Stream, d.Encoded);
    ThumbDataSize = d.ThumbDataSize;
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
    // Local copies keep the caller's strings empty when the log-in is cancelled.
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
