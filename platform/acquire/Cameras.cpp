/*
 * Turns libgphoto2 calls into a list of attached cameras and into sessions that list, preview and
 * transfer a camera's files. The driver and port lists are loaded once and serve both detection
 * and the opening of a session. A session holds one camera handle and one context; driver error
 * text arrives through the context in lastError_, and Fail turns it into an exception. The file
 * list is built on first use and kept, and lookups return pointers into it. Download prefers
 * reading by chunks and falls back to a whole-file transfer.
 */
#include "platform/acquire/Cameras.h"

#include <QFile>
#include <QMutex>

#include <gphoto2/gphoto2.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::acquire {

namespace {

// The camera drivers and the ports are loaded once per process: loading them opens every
// driver library, which takes far longer than anything done with them afterwards.
struct Drivers {
    // Null until a load has succeeded in full; LoadedDrivers tests this one pointer for both
    // lists.
    CameraAbilitiesList* abilities = nullptr;
    GPPortInfoList* ports = nullptr;
};

QString GpText(int result)
{
    return QString::fromUtf8(gp_result_as_string(result));
}

// Loads both lists on the first call, under the mutex so that two threads cannot load at once. The
// pointers are stored only after the last step has succeeded, so a failed load leaves them null
// and the next call tries again.
Drivers& LoadedDrivers()
{
    static QMutex mutex;
    static Drivers drivers;
    QMutexLocker lock(&mutex);
    if (!drivers.abilities) {
        CameraAbilitiesList* abilities = nullptr;
        GPPortInfoList* ports = nullptr;
        // r carries the first failure down the chain: once it is below GP_OK, the remaining steps
        // are skipped.
        int r = gp_abilities_list_new(&abilities);
        if (r >= GP_OK)
            r = gp_abilities_list_load(abilities, nullptr);
        if (r >= GP_OK)
            r = gp_port_info_list_new(&ports);
        if (r >= GP_OK)
            r = gp_port_info_list_load(ports);
        if (r < GP_OK) {
            if (ports)
                gp_port_info_list_free(ports);
            if (abilities)
                gp_abilities_list_free(abilities);
            throw EAcquireError(QStringLiteral("The camera drivers cannot be loaded: %1").arg(GpText(r)));
        }
        drivers.abilities = abilities;
        drivers.ports = ports;
    }
    return drivers;
}

// data is the lastError_ of the session that installed this function; a new message replaces the
// one before.
void ContextError(GPContext*, const char* text, void* data)
{
    *static_cast<QString*>(data) = QString::fromUtf8(text).trimmed();
}

struct ListGuard {
    CameraList* list = nullptr;
    ListGuard() { gp_list_new(&list); }
    ~ListGuard() { gp_list_free(list); }
};

// Starts empty, unlike ListGuard, because callers create the file object in different ways. The
// reference is dropped even when Fail throws.
struct FileGuard {
    CameraFile* file = nullptr;
    ~FileGuard()
    {
        if (file)
            gp_file_unref(file);
    }
};

// Folders deeper than this are not followed: a camera (or a folder with a link loop on a
// disk camera) could otherwise keep the listing going for ever.
constexpr int MaxFolderDepth = 16;

} // namespace

// "disk:/media/card/" gives "/media/card", and "disk:/" stays "/" because the last character is
// never chopped. "usb:001,005" gives "usb-001,005", the same form the udev source builds, so that
// events can be matched to cameras.
QString CameraDeviceId(const CameraId& Id)
{
    if (Id.Port.startsWith(QLatin1String("disk:"))) {
        QString folder = Id.Port.mid(5);
        while (folder.size() > 1 && folder.endsWith(u'/'))
            folder.chop(1);
        return folder;
    }
    QString id = Id.Port;
    id.replace(u':', u'-');
    return id;
}

QString CameraFileEntry::FullName() const
{
    // A file in the root folder "/" is left with no folder part and is named by Name alone.
    QString folder = Folder;
    while (folder.startsWith(u'/'))
        folder.remove(0, 1);
    return folder.isEmpty() ? Name : folder + u'/' + Name;
}

// A failed detection gives an empty list; only a failure to load the drivers raises.
QList<CameraId> DetectCameras()
{
    Drivers& drivers = LoadedDrivers();
    GPContext* context = gp_context_new();
    QList<CameraId> result;
    {
        ListGuard list;
        const int r = gp_abilities_list_detect(drivers.abilities, drivers.ports, list.list, context);
        if (r >= GP_OK) {
            for (int i = 0; i < gp_list_count(list.list); ++i) {
                const char* model = nullptr;
                const char* port = nullptr;
                gp_list_get_name(list.list, i, &model);
                gp_list_get_value(list.list, i, &port);
                if (!model || !port)
                    continue;
                const CameraId id{QString::fromUtf8(model), QString::fromUtf8(port)};
                // When several entries share a port, the first one reported is kept.
                const bool known = std::any_of(result.cbegin(), result.cend(),
                                               [&](const CameraId& c) { return c.Port == id.Port; });
                if (!known)
                    result.append(id);
            }
        }
    }
    gp_context_unref(context);
    return result;
}

CameraSession::CameraSession(const CameraId& Id) : id_(Id)
{
    Drivers& drivers = LoadedDrivers();
    const QByteArray model = Id.Model.toUtf8();
    const QByteArray port = Id.Port.toUtf8();
    const int m = gp_abilities_list_lookup_model(drivers.abilities, model.constData());
    if (m < GP_OK)
        throw EAcquireError(QStringLiteral("There is no camera driver for \"%1\".").arg(Id.Model));
    // A "disk:" path that no mount lists is still found: the port list has a pattern entry
    // for any folder.
    const int p = gp_port_info_list_lookup_path(drivers.ports, port.constData());
    if (p < GP_OK)
        throw EAcquireError(QStringLiteral("The camera port \"%1\" does not exist.").arg(Id.Port));
    CameraAbilities abilities;
    GPPortInfo portInfo;
    gp_abilities_list_get_abilities(drivers.abilities, m, &abilities);
    gp_port_info_list_get_info(drivers.ports, p, &portInfo);

    context_ = gp_context_new();
    // The context keeps the address of lastError_, which is why a session must not be copied.
    gp_context_set_error_func(context_, ContextError, &lastError_);
    int r = gp_camera_new(&camera_);
    if (r >= GP_OK)
        r = gp_camera_set_abilities(camera_, abilities);
    if (r >= GP_OK)
        r = gp_camera_set_port_info(camera_, portInfo);
    if (r >= GP_OK)
        r = gp_camera_init(camera_, context_);
    // The destructor does not run when a constructor throws, so the handles are released here.
    // camera_ is still null if gp_camera_new itself failed.
    if (r < GP_OK) {
        const QString reason = lastError_.isEmpty() ? GpText(r) : lastError_;
        if (camera_)
            gp_camera_unref(camera_);
        gp_context_unref(context_);
        throw EAcquireError(QStringLiteral("The camera \"%1\" on %2 cannot be opened: %3").arg(Id.Model, Id.Port, reason));
    }
}

CameraSession::~CameraSession()
{
    // The camera is closed while its context still exists; the context goes last.
    gp_camera_exit(camera_, context_);
    gp_camera_unref(camera_);
    gp_context_unref(context_);
}

// Joins the driver's text with the library's text for the code, as in "text (result)", or uses the
// latter alone. lastError_ is cleared so that the text cannot turn up in the report of a later,
// unrelated failure.
void CameraSession::Fail(const char* Call, int Result)
{
    const QString reason = lastError_.isEmpty() ? GpText(Result) : lastError_ + QStringLiteral(" (") + GpText(Result) + u')';
    lastError_.clear();
    throw EAcquireError(QStringLiteral("%1 failed on the camera \"%2\": %3").arg(QLatin1String(Call), id_.Model, reason));
}

// Appends the files of Folder to files_, then descends into its subfolders. A failure at any level
// ends the whole listing through Fail.
void CameraSession::ListFolder(const QByteArray& Folder, int Depth)
{
    {
        ListGuard list;
        const int r = gp_camera_folder_list_files(camera_, Folder.constData(), list.list, context_);
        if (r < GP_OK)
            Fail("Listing the files", r);
        for (int i = 0; i < gp_list_count(list.list); ++i) {
            const char* name = nullptr;
            gp_list_get_name(list.list, i, &name);
            CameraFileEntry entry;
            entry.Folder = QString::fromUtf8(Folder);
            entry.Name = QString::fromUtf8(name);
            CameraFileInfo info;
            // File details are optional: when the query fails, the entry is still listed, with
            // Size -1 and no MimeType, and the driver's message is dropped below.
            if (gp_camera_file_get_info(camera_, Folder.constData(), name, &info, context_) >= GP_OK) {
                if (info.file.fields & GP_FILE_INFO_SIZE)
                    entry.Size = qint64(info.file.size);
                if (info.file.fields & GP_FILE_INFO_TYPE)
                    entry.MimeType = QString::fromUtf8(info.file.type);
            }
            lastError_.clear();
            files_.append(entry);
        }
    }
    // The root is depth 0, so the files of a folder at depth 16 are still listed but its
    // subfolders are not.
    if (Depth >= MaxFolderDepth)
        return;
    // The names are copied out first, so that the library's list is freed before the recursion
    // starts.
    QList<QByteArray> folders;
    {
        ListGuard list;
        const int r = gp_camera_folder_list_folders(camera_, Folder.constData(), list.list, context_);
        if (r < GP_OK)
            Fail("Listing the folders", r);
        for (int i = 0; i < gp_list_count(list.list); ++i) {
            const char* name = nullptr;
            gp_list_get_name(list.list, i, &name);
            // The root already ends in "/": "/" and "DCIM" give "/DCIM", which with "100CANON"
            // gives "/DCIM/100CANON".
            folders.append(Folder == "/" ? "/" + QByteArray(name) : Folder + '/' + name);
        }
    }
    for (const QByteArray& sub : folders)
        ListFolder(sub, Depth + 1);
}

const QList<CameraFileEntry>& CameraSession::Files()
{
    // listed_ is set only after a complete listing. If ListFolder throws, the next call discards
    // the partial list and starts over.
    if (!listed_) {
        files_.clear();
        ListFolder("/", 0);
        listed_ = true;
    }
    return files_;
}

// May read the whole camera listing on its first use. The pointer returned points into files_ and
// stays valid as long as the session.
const CameraFileEntry* CameraSession::FindFile(const QString& Name)
{
    QString name = Name;
    name.replace(u'\\', u'/');
    while (name.startsWith(u'/'))
        name.remove(0, 1);
    if (name.isEmpty())
        return nullptr;
    const QList<CameraFileEntry>& files = Files();
    for (const CameraFileEntry& f : files)
        if (f.FullName() == name)
            return &f;
    // Runs only after no full name matched, so an exact match wins over an earlier file that
    // differs by its extension.
    for (const CameraFileEntry& f : files) {
        const QString full = f.FullName();
        const qsizetype dot = full.lastIndexOf(u'.');
        // The dot must lie past the first character of the file name: in "DCIM/.nomedia" the slash
        // is at 4 and the dot at 5, and 5 > 5 fails, so the name is not cut to "DCIM/".
        if (dot > full.lastIndexOf(u'/') + 1 && full.left(dot) == name)
            return &f;
    }
    return nullptr;
}

namespace {

// Lives on the stack of Download, for one whole-file transfer.
struct ProgressState {
    const ProgressHandler* handler = nullptr;
    float target = 0;
    // Outside 0 to 100, so the first update is reported whatever its percentage.
    int last = -1;
};

unsigned int ProgressStart(GPContext*, float target, const char*, void* data)
{
    auto* state = static_cast<ProgressState*>(data);
    state->target = target;
    // The value identifies the task in later calls; the update and stop functions here ignore it,
    // since one target is kept at a time.
    return 1;
}

void ProgressUpdate(GPContext*, unsigned int, float current, void* data)
{
    auto* state = static_cast<ProgressState*>(data);
    // Without a positive target there is no percentage to compute, and the division below would be
    // by zero.
    if (state->target <= 0 || !*state->handler)
        return;
    // A current of 50 against a target of 200 gives 25. Drivers may overshoot their target, hence
    // the clamp.
    const int percent = std::clamp(int(current * 100 / state->target), 0, 100);
    if (percent != state->last) {
        state->last = percent;
        (*state->handler)(percent);
    }
}

void ProgressStop(GPContext*, unsigned int, void*) {}

constexpr uint64_t ChunkSize = 1 << 20;

// write may accept only part of the data, so the loop moves on by what was taken until nothing is
// left. An interrupted call is repeated; on false, errno is that of the failed write.
bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

} // namespace

void CameraSession::Download(const CameraFileEntry& File, int Fd, const ProgressHandler& Progress)
{
    // Truncated only when it holds something: truncating even an empty file makes ext4
    // flush it at its close.
    struct stat st;
    // The checks stop at the first failure, so errno belongs to that call. The seek is needed
    // because truncating does not move the file position.
    if (::fstat(Fd, &st) != 0 || (st.st_size > 0 && ::ftruncate(Fd, 0) != 0) || ::lseek(Fd, 0, SEEK_SET) != 0)
        throw EAcquireError(QStringLiteral("The target of the transfer cannot be written: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    const QByteArray folder = File.Folder.toUtf8();
    const QByteArray name = File.Name.toUtf8();
    if (Progress)
        Progress(0);
    // Drivers that read part of a file let the transfer go chunk by chunk, each chunk a
    // step of the progress; the others deliver the whole file at once.
    if (File.Size > 0 && partialReads_) {
        // Not zeroed: every byte written out was read first.
        const std::unique_ptr<char[]> buffer(new char[size_t(std::min<uint64_t>(ChunkSize, uint64_t(File.Size)))]);
        const uint64_t chunk = std::min<uint64_t>(ChunkSize, uint64_t(File.Size));
        uint64_t offset = 0;
        int last = 0;
        while (true) {
            // Set anew each round, because the call replaces it with the number of bytes it read.
            uint64_t size = chunk;
            const int r = gp_camera_file_read(camera_, folder.constData(), name.constData(), GP_FILE_TYPE_NORMAL,
                                              offset, buffer.get(), &size, context_);
            // Falling back is possible only while nothing has been written; at a later offset the
            // same result is an error.
            if (r == GP_ERROR_NOT_SUPPORTED && offset == 0) {
                lastError_.clear();
                partialReads_ = false; // not asked again on this camera
                break;
            }
            if (r < GP_OK)
                Fail("Reading the file", r);
            if (size == 0)
                break;
            if (!WriteAll(Fd, buffer.get(), size_t(size)))
                throw EAcquireError(QStringLiteral("The target of the transfer cannot be written: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
            offset += size;
            // For a file of 3 MiB the steps are 33 and 66; the final 100 is held back here and
            // reported once after the loop.
            const int percent = std::clamp(int(offset * 100 / uint64_t(File.Size)), 0, 100);
            if (Progress && percent != last && percent < 100) {
                last = percent;
                Progress(percent);
            }
            if (offset >= uint64_t(File.Size))
                break;
        }
        // With offset still 0 nothing was written, so the descriptor is still at its start for the
        // transfer below.
        if (offset > 0) {
            if (Progress)
                Progress(100);
            return;
        }
    }
    ProgressState state{&Progress};
    gp_context_set_progress_funcs(context_, ProgressStart, ProgressUpdate, ProgressStop, &state);
    FileGuard file;
    // The descriptor stays ours: libgphoto2 closes it when the file object goes.
    const int dupFd = ::dup(Fd);
    // Once the file object exists it owns the duplicate; if it could not be made, the duplicate is
    // closed here.
    int r = dupFd < 0 ? GP_ERROR_IO : gp_file_new_from_fd(&file.file, dupFd);
    if (r < GP_OK && dupFd >= 0)
        ::close(dupFd);
    if (r >= GP_OK)
        r = gp_camera_file_get(camera_, folder.constData(), name.constData(), GP_FILE_TYPE_NORMAL, file.file, context_);
    // The context outlives state, so the callbacks are removed before Fail can throw or the method
    // returns.
    gp_context_set_progress_funcs(context_, nullptr, nullptr, nullptr, nullptr);
    if (r < GP_OK)
        Fail("Transferring the file", r);
    if (Progress)
        Progress(100);
}

QByteArray CameraSession::ReadAll(const CameraFileEntry& File)
{
    FileGuard file;
    gp_file_new(&file.file);
    const int r = gp_camera_file_get(camera_, File.Folder.toUtf8().constData(), File.Name.toUtf8().constData(),
                                     GP_FILE_TYPE_NORMAL, file.file, context_);
    if (r < GP_OK)
        Fail("Transferring the file", r);
    const char* data = nullptr;
    unsigned long size = 0;
    gp_file_get_data_and_size(file.file, &data, &size);
    // data belongs to the file object, which FileGuard releases on return, so the bytes are
    // copied.
    return QByteArray(data, qsizetype(size));
}

QByteArray CameraSession::Preview(const CameraFileEntry& File)
{
    FileGuard file;
    gp_file_new(&file.file);
    const int r = gp_camera_file_get(camera_, File.Folder.toUtf8().constData(), File.Name.toUtf8().constData(),
                                     GP_FILE_TYPE_PREVIEW, file.file, context_);
    // A missing preview is an ordinary result, so its message must not linger for the next
    // failure.
    lastError_.clear();
    if (r < GP_OK)
        return {};
    const char* data = nullptr;
    unsigned long size = 0;
    gp_file_get_data_and_size(file.file, &data, &size);
    return QByteArray(data, qsizetype(size));
}

} // namespace platform::acquire
