/*
 * Registers three before-load, load and after-load triples with the object loader and keeps the
 * window's current image in step with them. The steps of one request talk only through its
 * parameter record: the first fills Param1 to Param3 and a size, the second turns them into Object
 * and the real size, the third posts a call that arms a repaint timer. An empty Param1 is the
 * common sign for nothing to load, so failures in the first step need no other channel.
 * RegisterClasses has to run before SetCurrentPicture can lock an image, and the timer ticks bring
 * finished loads to the screen.
 */
#include "app/ui/PictureLoading.h"

#include "app/core/OrvelaGlobals.h"
#include "app/core/UserSettings.h"
#include "app/ui/AlbumFormLogic.h"
#include "common/graphics/KorGraphicFilters.h"
#include "common/graphics/KorGraphics.h"
#include "controls/shell/ShellFolders.h"
#include "controls/views/ThumbView.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QScreen>
#include <QThread>

#include <cmath>
#include <mutex>

const char* const SPictureNotAvailable = "Picture not available";

namespace {

// The values index the three name tables below and select the branch in the callbacks, so tables
// and enumeration must keep the same order.
enum TClassKind { ckThumbnail = 0, ckDisplayImage = 1, ckOriginalImage = 2 };

const char* const BeforeLoadNames[3] = {"ThumbnailBeforeLoad", "DisplayImageBeforeLoad", "OriginalImageBeforeLoad"};
const char* const LoadNames[3] = {"ThumbnailLoad", "DisplayImageLoad", "OriginalImageLoad"};
const char* const AfterLoadNames[3] = {"ThumbnailAfterLoad", "DisplayImageAfterLoad", "OriginalImageAfterLoad"};

// False as well while no application object exists, since there is no main thread to compare with
// then.
bool OnMainThread()
{
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Tells picture ids and special keys from file names: a value that is neither unset, null nor a
// string counts as numeric.
bool IsNumericKey(const Variant& key)
{
    const Variant v = key.Deref();
    return !v.IsEmpty() && !v.IsNull() && v.BaseType() != VT_BSTR;
}

// The stored bytes of a thumbnail stream, from its start.
QByteArray ReadWholeIStream(IStream* stream)
{
    QByteArray out;
    if (!stream)
        return out;
    // The position belongs to the stream, not to this reader, so an earlier reader may have left
    // it anywhere.
    stream->Seek(0, STREAM_SEEK_SET, nullptr);
    char buffer[16384];
    for (;;) {
        ULONG read = 0;
        const HRESULT hr = stream->Read(buffer, ULONG(sizeof buffer), &read);
        if (read > 0)
            out.append(buffer, qsizetype(read));
        // A short read is no end: only zero bytes or a failure stops the loop. Bytes that came
        // before a failure are still returned.
        if (FAILED(hr) || read == 0)
            break;
    }
    stream->Seek(0, STREAM_SEEK_SET, nullptr);
    return out;
}

// Bytes handed from a before-load callback to the load: a stream of their own, so that the
// load thread never reads an album object's stream.
ComPtr<IUnknown> BytesAsStream(const QByteArray& bytes)
{
    // The adapter owns the memory stream, so the bytes go when the last reference to the adapter
    // goes.
    auto* adapter = new TStreamAdapter(new TMemoryStream(bytes), TStreamOwnership::soOwned);
    ComPtr<IUnknown> unknown;
    adapter->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(unknown.ReleaseAndGetAddressOf()));
    return unknown;
}

// Null for a value that holds no stream adapter, which ThumbnailLoad takes as no stored thumbnail.
// The pointer is borrowed and must not be deleted.
TStream* StreamOf(const Variant& data)
{
    const Variant v = data.Deref();
    if (v.BaseType() != VT_UNKNOWN)
        return nullptr;
    // The record holds the reference; the adapter lives as long as the record's value.
    const ComPtr<IUnknown> unknown = v.AsUnknown();
    auto* adapter = dynamic_cast<TStreamAdapter*>(unknown.Get());
    return adapter ? adapter->Stream() : nullptr;
}

// A missing or empty source gives a new empty graphic instead of null, so callers can go on to ask
// for its memory size.
std::unique_ptr<TKorGraphic> CopyOf(TKorGraphic* graphic)
{
    if (!graphic || graphic->GetEmpty())
        return TKorGraphic::Create();
    return graphic->Clone();
}

// The picture of a video or other file: the theme's icon for videos, made on the main
// thread once; the load clones it.
std::unique_ptr<TKorGraphic> FileIconGraphic()
{
    QIcon icon = QIcon::fromTheme(QStringLiteral("video-x-generic"));
    if (icon.isNull())
        icon = QIcon::fromTheme(QStringLiteral("text-x-generic"));
    // QIcon::pixmap needs the GUI thread, which is why RegisterClasses prepares this graphic ahead
    // of the loads. The result may be smaller than 256 pixels if the theme has no larger icon.
    QImage image = icon.isNull() ? QImage() : icon.pixmap(256, 256).toImage();
    if (image.isNull()) {
        // Without any theme icon a plain grey square stands in, so a video without a thumbnail
        // still has something to show.
        image = QImage(256, 256, QImage::Format_ARGB32);
        image.fill(QColor(0x80, 0x80, 0x80));
    }
    return TKorGraphic::CreateFromHBITMAP(image.convertToFormat(QImage::Format_ARGB32));
}

} // namespace

// What the callbacks hold: they outlive the window when a load still runs as it goes.
struct TAlbumPictureLoading::TShared {
    // Atomic because load threads read it while Detach clears it on the main thread; Owner needs
    // no such care as long as it stays on one thread.
    std::atomic<bool> Alive{true};
    // Main thread only.
    TAlbumPictureLoading* Owner = nullptr;
    // Read by loads on any thread; made before the classes are registered, never changed.
    std::unique_ptr<TKorGraphic> CoverIcon;
    std::unique_ptr<TKorGraphic> MapSectionIcon;
    std::unique_ptr<TKorGraphic> FileIcon;
    // Width asked of the shell for file thumbnails; 1024 stays in force when there is no primary
    // screen.
    int ScreenWidth = 1024;
    // Guards the copying of the three icons, not the pointers, which are set before the first
    // class is registered.
    std::mutex IconLock;
    // Called from load threads without a lock, so it must not be replaced while classes are
    // registered.
    std::function<void(const char*, bool)> Observer;

    void Notify(const char* name)
    {
        if (Observer)
            Observer(name, OnMainThread());
    }
};

// Exactly one of the three image flags is set, the rest are added as they apply. A series with an
// online image at an absolute path, an offline sound and no other extras gives thmImgOnline,
// thmAudioOffline, thmSeries and thmScaleToFit.
uint32_t ThumbnailStateFlags(IOrvelaPicture* Picture)
{
    uint32_t flags = 0;
    // Offline ids count from 1; zero or less means the file is not on an offline medium.
    if (Picture->GetImageOfflineId() >= 1)
        flags |= thmImgOffline;
    else if (IsTrue(Picture->IsImageRelative()))
        flags |= thmImgOnlineRel;
    else
        flags |= thmImgOnline;
    // Unset, null and empty text all mean that the picture has no filter.
    const Variant filter = Picture->GetAttribute(QStringLiteral("ImageFilter"));
    if (!filter.IsEmpty() && !filter.IsNull() && !filter.AsString().isEmpty())
        flags |= thmImgFilter;
    if (IsTrue(Picture->HasOriginalImage()))
        flags |= Picture->GetOriginalImageOfflineId() >= 1 ? thmOrgImgOffline : thmOrgImgOnline;
    if (IsTrue(Picture->HasAudio()))
        flags |= Picture->GetAudioOfflineId() >= 1 ? thmAudioOffline : thmAudioOnline;
    // Both halves are needed: a latitude alone puts no coordinate mark on the thumbnail.
    if (!Picture->GetAttribute(QStringLiteral("GPS_Latitude")).IsNull() &&
        !Picture->GetAttribute(QStringLiteral("GPS_Longitude")).IsNull())
        flags |= thmCoordinates;
    const uint8_t type = Picture->GetPicType();
    if (type == picMulti)
        flags |= thmSeries;
    // A series gets this flag besides thmSeries, the two tests are not alternatives.
    if (type == picSingle || type == picMulti || type == picVideo)
        flags |= thmScaleToFit;
    return flags;
}

// Exceptions go to the caller; ThumbnailLoad turns them into an empty graphic.
std::unique_ptr<TKorGraphic> DecodeThumbnail(TStream& Stream, uint32_t Flags)
{
    Stream.SetPosition(0);
    std::unique_ptr<TKorGraphic> graphic = GetKorGraphicManager()->LoadGraphicFromStream(&Stream, true);
    graphic->CompleteLoading();
    // The flags travel with the graphic, so whoever draws it needs no access to the picture.
    graphic->SetTag(intptr_t(Flags));
    // Thumbnails of pictures outside the selected category are drawn faded: the view
    // switches this filter on for them.
    auto fade = std::make_unique<TKorGraphicFilterColorMatrix>(graphic.get());
    fade->AlphaOffset(-100);
    graphic->AddFilter(std::move(fade));
    // The filter is attached but idle, so one cached graphic can serve both the normal and the
    // faded drawing.
    graphic->SetFiltersActive(false);
    return graphic;
}

TAlbumPictureLoading::TAlbumPictureLoading(TAlbumFormLogic& Logic) : logic_(Logic), shared_(std::make_shared<TShared>())
{
    // The callbacks reach this object only through the record, so clearing this one pointer cuts
    // them all off.
    shared_->Owner = this;
}

TAlbumPictureLoading::~TAlbumPictureLoading()
{
    Detach();
}

// To be called on the main thread, where Owner is read. It leaves the classes registered; taking
// them out of the loader is the job of UnregisterClasses. The record itself lives on as long as a
// callback holds it.
void TAlbumPictureLoading::Detach()
{
    shared_->Alive = false;
    shared_->Owner = nullptr;
}

// Fills the shared record completely before the first class is registered, because loads read it
// from other threads without a lock. A second call does nothing.
void TAlbumPictureLoading::RegisterClasses()
{
    TAlbumFormState& s = logic_.State;
    if (s.FClassesRegistered)
        return;
    GetKorGraphicManager(); // made on the main thread, before any load needs it
    // A copy: changing OnCallback later has no effect on classes already registered.
    shared_->Observer = OnCallback;
    if (IconGraphic) {
        shared_->CoverIcon = IconGraphic(CoverIconIndex);
        shared_->MapSectionIcon = IconGraphic(MapSectionIconIndex);
    }
    shared_->FileIcon = FileIconGraphic();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        shared_->ScreenWidth = std::max(1, screen->geometry().width());
    // The callbacks capture this pointer by value and not the object, which keeps the record alive
    // for as long as the loader keeps them.
    const std::shared_ptr<TShared> shared = shared_;

    auto before = [shared](int kind) {
        return [shared, kind](TObject*, TObjLoadParams& p) {
            shared->Notify(BeforeLoadNames[kind]);
            // Returning here leaves the parameters as they came, so the load step finds nothing
            // prepared by this object.
            if (!shared->Alive || !shared->Owner)
                return;
            shared->Owner->BeforeLoadOf(kind, p);
        };
    };
    auto load = [shared](int kind) {
        return [shared, kind](TObject*, TObjLoadParams& p) {
            shared->Notify(LoadNames[kind]);
            if (!shared->Alive)
                return;
            switch (kind) {
            case ckThumbnail: {
                const Variant key = p.Key.Deref();
                // Zero and negative keys have no stored bytes and are answered from the icons: -1
                // gives the cover icon, -2 the map-section icon, and 0 or -3 an empty graphic.
                // File names and positive ids go on to ThumbnailLoad.
                if (IsNumericKey(key) && key.AsInteger() <= 0) {
                    // The special keys' icons, copied under the lock: loads at once and
                    // background loads may copy the same icon at the same time.
                    std::lock_guard guard(shared->IconLock);
                    TKorGraphic* icon = key.AsInteger() == ThumbKeyCover        ? shared->CoverIcon.get()
                                        : key.AsInteger() == ThumbKeyMapSection ? shared->MapSectionIcon.get()
                                                                                : nullptr;
                    p.Object = CopyOf(icon);
                    p.Size = uint64_t(static_cast<TKorGraphic*>(p.Object.get())->GetMemorySize());
                    return;
                }
                ThumbnailLoad(p);
                return;
            }
            case ckDisplayImage: {
                // An unset type counts as 0, which happens when the before-load step returned
                // early.
                const int type = p.Param2.IsEmpty() ? 0 : p.Param2.AsInteger();
                if (!p.Param1.IsEmpty() && (type == picVideo || type == picOtherFile)) {
                    // The shell's thumbnail of the file (for a video the desktop's, else a
                    // frame of the clip) as wide as the screen; else the file icon.
                    std::unique_ptr<TKorGraphic> graphic;
                    try {
                        // The shell may raise or return nothing; both end at the file icon below,
                        // so this branch does not leave the request without an object.
                        graphic = TShellFolder::CreateFromPath(p.Param1.Deref().AsString())
                                      ->GetThumbnail(shared->ScreenWidth, 24);
                    } catch (const Exception&) {
                        graphic.reset();
                    }
                    if (!graphic) {
                        std::lock_guard guard(shared->IconLock);
                        graphic = CopyOf(shared->FileIcon.get());
                    }
                    graphic->CompleteLoading();
                    // The size has to be read before the move, which leaves graphic null.
                    p.Size = uint64_t(graphic->GetMemorySize());
                    p.Object = std::move(graphic);
                    return;
                }
                DisplayImageLoad(p);
                return;
            }
            default:
                OriginalImageLoad(p);
            }
        };
    };
    auto after = [shared](int kind) {
        return [shared, kind](TObject*, TObjLoadParams& p) {
            shared->Notify(AfterLoadNames[kind]);
            // The stream reference goes in the thread of the load.
            if (kind == ckThumbnail)
                p.Param1 = Variant();
            if (!shared->Alive)
                return;
            // Timers are armed on the main thread, where the window lives.
            const Variant key = p.Key;
            // Queued even when the load ran on the main thread, so the timers are armed after the
            // loader's call has returned. The key is captured as a copy because the parameter
            // record may be gone by then.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [shared, kind, key] {
                    // Asked again, since the window may have closed while the call waited in the
                    // queue.
                    if (shared->Alive && shared->Owner)
                        shared->Owner->AfterLoad(kind, key);
                },
                Qt::QueuedConnection);
        };
    };

    IObjectLoader* loader = s.FObjectLoader.Get();
    s.FThumbnailClass = loader->RegisterClass(before(ckThumbnail), after(ckThumbnail), load(ckThumbnail),
                                              ThumbnailClassWeight, true, false, false);
    s.FDisplayImageClass = loader->RegisterClass(before(ckDisplayImage), after(ckDisplayImage), load(ckDisplayImage),
                                                 DisplayImageClassWeight, true, false, false);
    s.FOriginalImageClass = loader->RegisterClass(before(ckOriginalImage), after(ckOriginalImage),
                                                  load(ckOriginalImage), OriginalImageClassWeight, true, false, false);
    // Set last: until then SetCurrentPicture makes no loader calls with indexes that are not yet
    // valid.
    s.FClassesRegistered = true;
}

void TAlbumPictureLoading::UnregisterClasses()
{
    TAlbumFormState& s = logic_.State;
    if (!s.FClassesRegistered)
        return;
    // Cleared first, so that from here on a repeated call returns at once and SetCurrentPicture no
    // longer uses the indexes being given back.
    s.FClassesRegistered = false;
    IObjectLoader* loader = s.FObjectLoader.Get();
    loader->UnregisterClass(s.FThumbnailClass);
    loader->UnregisterClass(s.FDisplayImageClass);
    loader->UnregisterClass(s.FOriginalImageClass);
}

// Reached only through the shared record's Owner; any kind other than the first two is taken as
// the original image.
void TAlbumPictureLoading::BeforeLoadOf(int Kind, TObjLoadParams& Params)
{
    switch (Kind) {
    case ckThumbnail:
        ThumbnailBeforeLoad(Params);
        break;
    case ckDisplayImage:
        DisplayImageBeforeLoad(Params);
        break;
    default:
        OriginalImageBeforeLoad(Params);
    }
}

// Puts the stored bytes in Param1, the picture type in Param2 and the state flags in Param3.
// Exceptions end here as an empty Param1, so one damaged picture costs only its own thumbnail.
void TAlbumPictureLoading::ThumbnailBeforeLoad(TObjLoadParams& Params)
{
    TAlbumFormState& s = logic_.State;
    if (s.FDestroying || !s.FDatabase)
        return;
    try {
        const Variant key = Params.Key.Deref();
        if (key.BaseType() == VT_BSTR) {
            // A file whose whole content is the thumbnail.
            TFileStream file(key.AsString(), fmOpenRead);
            const int64_t size = file.Size();
            // Emptied before the size test: a file of zero bytes leaves no stream and therefore
            // gives no object.
            Params.Param1 = Variant();
            if (size > 0) {
                QByteArray bytes(qsizetype(size), Qt::Uninitialized);
                file.ReadBuffer(bytes.data(), size);
                Params.Param1 = Variant(BytesAsStream(bytes));
                Params.Size = uint64_t(size);
            }
            // A bare file has no picture behind it, so it gets no state flags.
            Params.Param3 = Variant(int32_t(0));
            return;
        }
        // The special keys need nothing from the album; the load step supplies their icons.
        if (!IsNumericKey(key) || key.AsInteger() < 0) {
            Params.Param1 = Variant();
            return;
        }
        ComPtr<IOrvelaPicture> picture = logic_.CategoryFilter.FindPictureById(key.AsInteger());
        if (!picture)
            return;
        ComPtr<IStream> stream = picture->GetThumbnail();
        const QByteArray bytes = ReadWholeIStream(stream.Get());
        Params.Param1 = Variant();
        if (!bytes.isEmpty()) {
            Params.Param1 = Variant(BytesAsStream(bytes));
            // Only an estimate until the load replaces it by the memory size. The lower bound
            // matters because the field is unsigned: -1 would become 18446744073709551615.
            Params.Size = uint64_t(std::max(picture->GetThumbnailSize(), 0));
        }
        Params.Param2 = Variant(int32_t(picture->GetPicType()));
        Params.Param3 = Variant(int32_t(ThumbnailStateFlags(picture.Get())));
    } catch (const Exception&) {
        Params.Param1 = Variant();
    }
}

// Missing bytes give no object at all, while bytes that cannot be decoded give an empty graphic,
// so the two cases stay apart in the cache.
void TAlbumPictureLoading::ThumbnailLoad(TObjLoadParams& Params)
{
    TStream* stream = StreamOf(Params.Param1);
    if (!stream)
        return; // no stored thumbnail: no object
    std::unique_ptr<TKorGraphic> graphic;
    try {
        const uint32_t flags = Params.Param3.IsEmpty() ? 0u : uint32_t(Params.Param3.AsInteger());
        graphic = DecodeThumbnail(*stream, flags);
    } catch (const Exception&) {
        graphic = TKorGraphic::Create();
    }
    Params.Size = uint64_t(graphic->GetMemorySize());
    Params.Object = std::move(graphic);
}

// Hands over the image's file name, the picture type and the filter chain as text. Only positive
// ids are looked up; for any other key the parameters stay untouched.
void TAlbumPictureLoading::DisplayImageBeforeLoad(TObjLoadParams& Params)
{
    TAlbumFormState& s = logic_.State;
    if (s.FDestroying || !s.FDatabase)
        return;
    try {
        const Variant key = Params.Key.Deref();
        if (!IsNumericKey(key) || key.AsInteger() <= 0)
            return;
        ComPtr<IOrvelaPicture> picture = logic_.CategoryFilter.FindPictureById(key.AsInteger());
        if (!picture)
            return;
        // Only a load at once may ask for a missing offline medium.
        Params.Param1 = Variant(Params.Immediate ? picture->GetImageFile() : picture->GetImageFileNoPrompt());
        Params.Param2 = Variant(int32_t(picture->GetPicType()));
        const Variant filter = picture->GetAttribute(QStringLiteral("ImageFilter"));
        Params.Param3 = Variant(filter.IsEmpty() || filter.IsNull() ? QString() : filter.AsString());
        Params.Size = uint64_t(std::max(picture->GetImageDataSize(), 0));
    } catch (const Exception&) {
        Params.Param1 = Variant();
    }
}

// Applies the stored filter chain, so the display image appears as edited. Videos and other files
// with a file name are dealt with in the registered callback before it comes here, because their
// icon lives in the shared record.
void TAlbumPictureLoading::DisplayImageLoad(TObjLoadParams& Params)
{
    const Variant data = Params.Param1.Deref();
    if (data.IsEmpty() || data.AsString().isEmpty())
        return;
    // Cleared first, so that no path out of here leaves an old object or a size without an object.
    Params.Object.reset();
    Params.Size = 0;
    try {
        std::unique_ptr<TKorGraphic> graphic = GetKorGraphicManager()->LoadGraphicFromFile(data.AsString(), true);
        GetKorGraphicFilterManager()->ApplyFilterChain(Params.Param3.IsEmpty() ? QString() : Params.Param3.AsString(),
                                                       graphic.get());
        graphic->CompleteLoading();
        // Measured after the filters and the complete loading, so that it covers the graphic as it
        // is kept.
        Params.Size = uint64_t(graphic->GetMemorySize());
        Params.Object = std::move(graphic);
    } catch (const Exception&) {
        Params.Object.reset();
        Params.Size = 0;
    }
}

// Works like DisplayImageBeforeLoad but hands over no filter chain: the original is shown without
// the edits.
void TAlbumPictureLoading::OriginalImageBeforeLoad(TObjLoadParams& Params)
{
    TAlbumFormState& s = logic_.State;
    if (s.FDestroying || !s.FDatabase)
        return;
    try {
        const Variant key = Params.Key.Deref();
        if (!IsNumericKey(key) || key.AsInteger() <= 0)
            return;
        ComPtr<IOrvelaPicture> picture = logic_.CategoryFilter.FindPictureById(key.AsInteger());
        if (!picture)
            return;
        Params.Param1 =
            Variant(Params.Immediate ? picture->GetOriginalImageFile() : picture->GetOriginalImageFileNoPrompt());
        Params.Param2 = Variant(int32_t(picture->GetPicType()));
        Params.Size = uint64_t(std::max(picture->GetOriginalImageFileSize(), 0));
    } catch (const Exception&) {
        Params.Param1 = Variant();
    }
}

void TAlbumPictureLoading::OriginalImageLoad(TObjLoadParams& Params)
{
    const Variant data = Params.Param1.Deref();
    if (data.IsEmpty() || data.AsString().isEmpty())
        return;
    try {
        const int type = Params.Param2.IsEmpty() ? 0 : Params.Param2.AsInteger();
        // Such a file is not decoded: the object is an open file stream, counted with size 0
        // because its content is not in memory. Users of this class must therefore expect either a
        // stream or a graphic.
        if (type == picVideo || type == picOtherFile) {
            Params.Object = std::make_unique<TFileStream>(data.AsString(), fmOpenRead);
            Params.Size = 0;
            return;
        }
        std::unique_ptr<TKorGraphic> graphic = GetKorGraphicManager()->LoadGraphicFromFile(data.AsString(), true);
        graphic->CompleteLoading();
        Params.Size = uint64_t(graphic->GetMemorySize());
        Params.Object = std::move(graphic);
    } catch (const Exception&) {
        Params.Object.reset();
        Params.Size = 0;
    }
}

// Runs on the main thread from the queue. A thumbnail arms both repaint timers whatever its key,
// since the ticks go over whole views; the larger images matter only for the current picture.
void TAlbumPictureLoading::AfterLoad(int Kind, const Variant& Key)
{
    TAlbumFormState& s = logic_.State;
    if (s.FDestroying || !s.FDatabase)
        return;
    if (Kind == ckThumbnail) {
        logic_.View.ArmTimer(TAlbumTimer::MapRefresh);
        logic_.View.ArmTimer(TAlbumTimer::ThumbnailRefresh);
        return;
    }
    const Variant key = Key.Deref();
    // The kind is not compared, so a finished display image or original of the current picture
    // both arm the preview.
    if (s.FCurrentPicture && IsNumericKey(key) && s.FCurrentPicture->GetId() == key.AsInteger())
        logic_.View.ArmTimer(TAlbumTimer::Preview);
}

// Releases the old image, then takes the new one; null only releases. Calling it with null and
// then with the same picture makes the loader's hold on the image start afresh, which
// RotatePictures relies on.
void TAlbumPictureLoading::SetCurrentPicture(const ComPtr<IOrvelaPicture>& Picture)
{
    TAlbumFormState& s = logic_.State;
    IAlbumPictureView& view = logic_.View.PictureView();
    if (s.FCurrentPicture) {
        // The unlock must use the class the lock was taken with, so it comes before
        // FCurrentPictureClass changes below.
        if (s.FClassesRegistered)
            s.FObjectLoader->UnlockObject(s.FCurrentPictureClass, Variant(int32_t(s.FCurrentPicture->GetId())));
        view.SetGraphic(nullptr);
        view.SetEmptyText(QString());
        s.FCurrentPicture.Reset();
    }
    s.FCurrentPicture = Picture;
    if (!Picture)
        return;
    if (GetUserSettings()->GetViewImageState() == 1) {
        view.SetViewMode(0);
        // In view state 1 the original is wanted, but a picture without one falls back to its
        // display image.
        s.FCurrentPictureClass = IsTrue(Picture->HasOriginalImage()) ? s.FOriginalImageClass : s.FDisplayImageClass;
    } else {
        view.SetViewMode(1);
        s.FCurrentPictureClass = s.FDisplayImageClass;
    }
    if (!s.FClassesRegistered)
        return;
    // An image already at hand is painted now; otherwise AfterLoad arms the preview timer when the
    // background load is done.
    if (s.FObjectLoader->LockObject(s.FCurrentPictureClass, Variant(int32_t(Picture->GetId()))))
        logic_.View.RepaintPreview();
}

void TAlbumPictureLoading::MapRefreshTimerTick()
{
    if (logic_.State.FDestroying)
        return;
    if (!logic_.View.MapClientVisible())
        return;
    IAlbumThumbnails& thumbs = logic_.View.ThumbView();
    for (int i = 0; i < thumbs.GetCount(); ++i) {
        const TThumbItem* item = thumbs.GetItem(i);
        // One item with both coordinates is enough to make the map worth repainting, so the search
        // stops there. With none the map is left alone.
        if (!std::isnan(item->ClientReal1) && !std::isnan(item->ClientReal2)) {
            logic_.State.FMapPictures.Clear();
            logic_.View.RepaintMap();
            return;
        }
    }
}

void TAlbumPictureLoading::ThumbnailRefreshTimerTick()
{
    if (logic_.State.FDestroying)
        return;
    logic_.View.ThumbView().RepaintLoadedItems();
    logic_.View.PresentationView().RepaintLoadedItems();
}

void TAlbumPictureLoading::PreviewTimerTick()
{
    if (logic_.State.FDestroying)
        return;
    TAlbumFormState& s = logic_.State;
    // The tag holds the id the timer was armed for. With current picture 12 and tag 12 the preview
    // is repainted and the tag becomes -1, so another tick does nothing; if the user has moved on
    // to picture 15, tag 12 no longer matches.
    if (s.FCurrentPicture && s.FCurrentPicture->GetId() == logic_.View.PreviewTimerTag()) {
        logic_.View.RepaintPreview();
        logic_.View.SetPreviewTimerTag(-1);
    }
}
