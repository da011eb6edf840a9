/*
 * Writes data discs and ISO image files through libburn and libisofs, and reads written trees
 * back. A caller activates the component, selects a drive, fills a project and prepares an image
 * from it, which then goes to the drive or to a file; adding to the project or selecting another
 * drive discards the prepared image. Setup errors come back at once as false with a stored code
 * and text, while writing and erasing run on one job thread that reports progress and its end
 * through the events object. The drive sits in a shared, mutex-guarded state, so that block
 * readers made for it can outlive the call that created them.
 */
#include "platform/burn/BurnSdk.h"

#include "platform/burn/IsoTrees.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// clang-format off
#include <libburn/libburn.h>
#include <libisofs/libisofs.h>
// clang-format on

// libburn declares itself in namespace burn when compiled as C++.
namespace lb = ::burn;

namespace platform::burn {

const char* const SOnlyOneInstance = "Only one instance of TFoxBurnerSDK can be active at a time";
const char* const SDeviceIndexOutOfBounds = "Devices index out of bounds";

using namespace detail;

namespace {

// Built on first use, so a caller running during static initialisation still finds a constructed
// mutex.
std::mutex& StdioMutex()
{
    static std::mutex m;
    return m;
}

// Filled once from the environment variable, on the first call: "/tmp/a:/tmp/b" gives two entries,
// and empty parts are dropped. Both users of the list hold StdioMutex while they touch it.
QStringList& StdioList()
{
    static QStringList list = [] {
        QStringList l;
        for (const QString& p : qEnvironmentVariable("FOTARIUM_BURN_STDIO").split(u':', Qt::SkipEmptyParts))
            l.append(p);
        return l;
    }();
    return list;
}

// Only one component may have libburn started.
std::atomic<bool> InstanceActive{false};

// The fallback for GetText. Many errors are stored with a code and an empty text, and their
// wording then comes from here.
const char* StockText(int Code)
{
    switch (Code) {
    case errNone: return "";
    case errNotInitialized: return "SDK DLL is not initialized";
    case errLibrary: return "The burning library reported an error";
    case errNoDevice: return "No drive selected";
    case errBusy: return "The drive is busy";
    case errNoProject: return "No project";
    case errProjectType: return "Only data projects can be written";
    case errInvalidName: return "Invalid name";
    case errFolderNotFound: return "Folder not found in the project";
    case errSource: return "Source file cannot be read";
    case errNoMedium: return "No medium in the drive";
    case errMediumNotWritable: return "The medium cannot be written";
    case errNotErasable: return "The medium cannot be erased";
    case errSessionNotFound: return "Session not found on the medium";
    case errNotPrepared: return "The project has not been prepared";
    case errImageFile: return "Invalid image file name";
    case errWriteFailed: return "Writing failed";
    case errLanguage: return "Language not available";
    case errRead: return "Read error";
    }
    return "Unknown error";
}

// The texts libburn queued since the last call, the last one of severity SORRY or worse.
QString TakeLibburnMessages()
{
    QString last;
    int code = 0;
    int osErrno = 0;
    char text[BURN_MSGS_MESSAGE_LEN];
    char severity[80];
    // Emptying the queue matters as much as the returned text. A message left from an earlier
    // operation would be reported as the cause of the next failure, which is why callers also
    // drain the queue before an operation and ignore the result.
    while (lb::burn_msgs_obtain(const_cast<char*>("SORRY"), &code, text, &osErrno, severity) > 0)
        last = QString::fromLocal8Bit(text);
    return last;
}

bool IsCdProfile(int Profile)
{
    return Profile >= 0x08 && Profile <= 0x0a;
}

bool IsBdProfile(int Profile)
{
    return Profile >= 0x40 && Profile <= 0x43;
}

// kB/s of speed 1x for the medium.
double BaseSpeed(int Profile)
{
    if (IsCdProfile(Profile))
        return 176.4;
    if (IsBdProfile(Profile))
        return 4495.625;
    // DVD speed is also what an unknown profile gets. A rate of 11080 kB/s divided by 1385 is 8x.
    return 1385.0;
}

// Both sequential and jump-recording dual-layer DVD-R, 0x15 and 0x16, map to one type, as do the
// two BD-R profiles. A profile not listed, including 0, becomes mtOther.
int MediumTypeOf(int Profile)
{
    switch (Profile) {
    case 0x08: return mtCDROM;
    case 0x09: return mtCDR;
    case 0x0a: return mtCDRW;
    case 0x10: return mtDVDROM;
    case 0x11: return mtDVDR;
    case 0x12: return mtDVDRAM;
    case 0x13: return mtDVDRWRestricted;
    case 0x14: return mtDVDRWSequential;
    case 0x15:
    case 0x16: return mtDVDRDL;
    case 0x1a: return mtDVDPlusRW;
    case 0x1b: return mtDVDPlusR;
    case 0x2a: return mtDVDPlusRWDL;
    case 0x2b: return mtDVDPlusRDL;
    case 0x41:
    case 0x42: return mtBDR;
    case 0x43: return mtBDRE;
    }
    return mtOther;
}

// The selected drive, shared with the readers of its medium; every libburn call on the
// drive holds Mutex.
struct TDriveState {
    // Recursive because a thread may hold it while libisofs reads the medium through TDriveBlocks,
    // which locks it again. PrepareImage with an imported session and OpenWrittenTree both work
    // that way.
    std::recursive_mutex Mutex;
    // Stays set after an eject or a failed grab, so later calls can take the same drive again.
    // Empty means that no drive is selected.
    QString Address;
    lb::burn_drive_info* Info = nullptr; // set while grabbed

    lb::burn_drive* Drive() const { return Info ? Info[0].drive : nullptr; }

    // Does nothing when the drive is already held, so callers need not check first. Load asks
    // libburn to pull the tray in.
    bool Grab(bool Load)
    {
        if (Info)
            return true;
        QByteArray adr = QFile::encodeName(Address);
        lb::burn_drive_info* info = nullptr;
        if (lb::burn_drive_scan_and_grab(&info, adr.data(), Load ? 1 : 0) != 1) {
            // A failed scan can still leave a list behind, which has to be freed here because Info
            // is not set.
            if (info)
                lb::burn_drive_info_free(info);
            return false;
        }
        Info = info;
        return true;
    }

    // The drive is given back before the list that holds its pointer is freed. From then on
    // Drive() returns null, and block readers that are still around fail their reads instead of
    // using a freed drive.
    void Release(bool Eject)
    {
        if (!Info)
            return;
        lb::burn_drive_release(Info[0].drive, Eject ? 1 : 0);
        lb::burn_drive_info_free(Info);
        Info = nullptr;
    }
};

// Lets libisofs read from whichever medium the selected drive holds at the time of the read. It
// shares ownership of the drive state, so it stays valid after the component is gone, though its
// reads then fail.
class TDriveBlocks : public TBlockReader {
public:
    explicit TDriveBlocks(std::shared_ptr<TDriveState> State) : state_(std::move(State)) {}
    bool ReadBlocks(uint32_t Lba, uint32_t Count, uint8_t* Buffer) override
    {
        std::lock_guard<std::recursive_mutex> g(state_->Mutex);
        lb::burn_drive* d = state_->Drive();
        if (!d)
            return false;
        // libburn counts bytes here, so block 16 starts at byte 32768 with blocks of 2048 bytes.
        off_t got = 0;
        // bit1: no message for a read error, bit2: no retry block by block (the data
        // source falls back itself).
        return lb::burn_read_data(d, off_t(Lba) * BlockSize, reinterpret_cast<char*>(Buffer), off_t(Count) * BlockSize,
                              &got, 2 | 4)
               == 1;
    }

private:
    std::shared_ptr<TDriveState> state_;
};

// What the grabbed drive holds.
struct TMediumFacts {
    int Profile = 0;
    lb::burn_disc_status Status = lb::BURN_DISC_UNREADY;
    // libburn's number for the kind of drive, which separates real optical drives from files used
    // as drives.
    int Role = 0;
    bool Overwritable = false; // random access: DVD+RW, DVD-RAM, BD-RE, files
    bool Erasable = false;
    // Start blocks of the sessions; overwritable media hold one when they carry an image.
    std::vector<uint32_t> SessionStarts;
    bool LastSessionOpen = false;
    // For an overwritable medium the size of the image on it, for a full disc its read capacity,
    // for an appendable one its next writable address; 0 when none of these is known.
    uint32_t UsedBlocks = 0;
    double FreeBytes = 0;
};

// Needs a grabbed drive. Overwritable media have no session table that could be trusted to tell
// what they hold, so they are judged by the image descriptor at their start; the others are judged
// by their table of contents.
TMediumFacts Inspect(lb::burn_drive* d)
{
    TMediumFacts f;
    char name[80];
    lb::burn_disc_get_profile(d, &f.Profile, name);
    f.Status = lb::burn_disc_get_status(d);
    f.Role = lb::burn_drive_get_drive_role(d);
    // The roles are libburn's file-backed drives with random access, and the profiles are media
    // that accept writes at any address. Sequential DVD-RW, 0x14, is left out on purpose: it has
    // to be written session after session.
    f.Overwritable = f.Role == 2 || f.Role == 4 || f.Role == 5 || f.Profile == 0x12 || f.Profile == 0x13
                     || f.Profile == 0x1a || f.Profile == 0x2a || f.Profile == 0x43;
    f.Erasable = lb::burn_disc_erasable(d) == 1;
    f.FreeBytes = double(lb::burn_disc_available_space(d, nullptr));
    if (f.Overwritable) {
        if (f.Status == lb::BURN_DISC_BLANK || f.Status == lb::BURN_DISC_APPENDABLE || f.Status == lb::BURN_DISC_FULL) {
            uint8_t pvd[BlockSize];
            off_t got = 0;
            // An ISO 9660 image has its primary volume descriptor in block 16, marked by type 1
            // and "CD001". Without it the medium counts as holding no session.
            if (lb::burn_read_data(d, 16 * BlockSize, reinterpret_cast<char*>(pvd), BlockSize, &got, 2 | 4) == 1
                && pvd[0] == 1 && std::memcmp(pvd + 1, "CD001", 5) == 0) {
                f.SessionStarts.push_back(0);
                // The image size in blocks is stored at offset 80 with its lowest byte first: the
                // bytes 00 10 00 00 give 4096 blocks.
                f.UsedBlocks = uint32_t(pvd[80]) | uint32_t(pvd[81]) << 8 | uint32_t(pvd[82]) << 16
                               | uint32_t(pvd[83]) << 24;
            }
        }
        return f;
    }
    if (lb::burn_disc* disc = lb::burn_drive_get_disc(d)) {
        int count = 0;
        lb::burn_session** sessions = lb::burn_disc_get_sessions(disc, &count);
        for (int i = 0; i < count; ++i) {
            int tracks = 0;
            lb::burn_track** t = lb::burn_session_get_tracks(sessions[i], &tracks);
            // A session without tracks has no start address and is skipped, so session numbers
            // count the ones that have tracks.
            if (tracks <= 0)
                continue;
            lb::burn_toc_entry e;
            std::memset(&e, 0, sizeof e);
            lb::burn_track_get_entry(t[0], &e);
            // Without a block address the start is worked out from minute, second and frame, with
            // 75 frames a second and a lead of 150 frames. 00:02:00 gives 0, and 01:02:03 gives 62
            // * 75 + 3 - 150 = 4503.
            const int lba = (e.extensions_valid & 1) ? e.start_lba : (e.pmin * 60 + e.psec) * 75 + e.pframe - 150;
            f.SessionStarts.push_back(uint32_t(std::max(lba, 0)));
        }
        f.LastSessionOpen = lb::burn_disc_get_incomplete_sessions(disc) > 0;
        lb::burn_disc_free(disc);
    }
    int capacity = 0;
    if (f.Status == lb::BURN_DISC_FULL && lb::burn_get_read_capacity(d, &capacity, 0) == 1)
        f.UsedBlocks = uint32_t(std::max(capacity, 0));
    else if (f.Status == lb::BURN_DISC_APPENDABLE) {
        // libburn wants write options for this question even though nothing is written; they are
        // freed right after the answer.
        lb::burn_write_opts* o = lb::burn_write_opts_new(d);
        int lba = 0;
        int nwa = 0;
        if (lb::burn_disc_track_lba_nwa(d, o, 0, &lba, &nwa) == 1)
            f.UsedBlocks = uint32_t(std::max(nwa, 0));
        lb::burn_write_opts_free(o);
    }
    return f;
}

// Leaves out an empty tray, a drive that is not ready and a medium that libburn finds unsuitable.
bool IsUsable(lb::burn_disc_status Status)
{
    return Status == lb::BURN_DISC_BLANK || Status == lb::BURN_DISC_APPENDABLE || Status == lb::BURN_DISC_FULL;
}

// A zero total gives 0, which covers the start of an operation, when libburn may not have
// announced a size yet.
double Percentage(double Part, double Whole)
{
    return Whole > 0 ? Part * 100.0 / Whole : 0.0;
}

// Public operations start with guards evaluated from left to right: Ready clears the last error,
// then Idle, Selected and HasProject each set their own when they fail. The error fields, the
// project and the prepared image are plain members without a lock, so calls belong on one thread.
// The job thread returns its errors through the events and leaves those fields alone.
class TLibBurnSdk : public IBurnSdk {
public:
    TLibBurnSdk() : drive_(std::make_shared<TDriveState>()) {}
    // Ends a running job while the members it uses still exist. Destroying a std::thread that has
    // not been joined would end the program.
    ~TLibBurnSdk() override { SetActive(false); }

    void SetEvents(IBurnEvents* Events) override { events_ = Events; }

    bool Active() const override { return active_; }

    void SetActive(bool Value) override
    {
        ClearError();
        if (Value == active_)
            return;
        if (Value) {
            // The exchange tests and claims the flag in one step, so two components activated at
            // the same time cannot both pass. The loser gets an exception, unlike a libburn that
            // does not start, which is reported as an error code and gives the flag back.
            if (InstanceActive.exchange(true))
                throw EBurnSdk(QString::fromLatin1(SOnlyOneInstance));
            if (lb::burn_initialize() != 1) {
                InstanceActive = false;
                SetError(errLibrary, QStringLiteral("The burning library (libburn) cannot be started"));
                return;
            }
            // Messages are queued for the error texts and never printed.
            lb::burn_msgs_set_severities(const_cast<char*>("SORRY"), const_cast<char*>("NEVER"), const_cast<char*>(""));
            EnsureIsoLibrary();
            active_ = true;
            return;
        }
        // The order matters. The job uses the drive, so it ends first; the drive is then released
        // while libburn is still running, and the flag is cleared last, when another component may
        // start the library again.
        StopJob();
        {
            std::lock_guard<std::recursive_mutex> g(drive_->Mutex);
            drive_->Release(false);
            drive_->Address.clear();
        }
        prepared_.reset();
        lb::burn_finish();
        active_ = false;
        InstanceActive = false;
    }

    // The lower limit of 64 KiB is 32 blocks of 2048 bytes, the same minimum that Burn applies to
    // its fifo.
    void SetReadCache(int Bytes) override { readCache_ = std::max(Bytes, 64 * 1024); }
    void SetLanguageFile(const QString& FileName) override { languageFile_ = FileName; }
    void SetInternalAspi(bool Value) override { internalAspi_ = Value; }
    void SetTempPath(const QString& Path) override { tempPath_ = Path; }
    // Accepts just the built-in language. Another name sets an error and changes nothing else.
    void SetLanguage(const QString& Language) override
    {
        ClearError();
        if (Language != QLatin1String("English (US)"))
            SetError(errLanguage, QStringLiteral("Language not available: %1").arg(Language));
    }

    int LastError() const override { return lastError_; }
    QString GetText(int Code) const override
    {
        // The detailed text belongs to the most recent error. Another code, or an error stored
        // without text, gets the stock wording.
        if (Code == lastError_ && !lastText_.isEmpty())
            return lastText_;
        return QString::fromLatin1(StockText(Code));
    }

    // ----------------------------------------------------------------------------------
    // Devices

    bool GetDevices() override
    {
        if (!Ready())
            return false;
        QStringList names;
        const QRegularExpression sr(QStringLiteral("^sr[0-9]+$"));
        // Device nodes are not regular files, so Qt lists them only with the System filter. The
        // pattern also lets names such as "srx" through, which the regular expression then
        // removes.
        QStringList entries = QDir(QStringLiteral("/dev")).entryList({QStringLiteral("sr*")}, QDir::System | QDir::Files);
        // Shorter names come first, which puts sr2 before sr10; a plain text order would reverse
        // them.
        std::sort(entries.begin(), entries.end(), [](const QString& a, const QString& b) {
            return a.size() != b.size() ? a.size() < b.size() : a < b;
        });
        for (const QString& e : entries) {
            if (!sr.match(e).hasMatch())
                continue;
            QByteArray adr = QFile::encodeName(QStringLiteral("/dev/") + e);
            if (lb::burn_drive_is_enumerable_adr(adr.data()) == 1)
                names.append(QStringLiteral("/dev/") + e);
        }
        for (const QString& file : StdioDrives())
            names.append(QStringLiteral("stdio:") + file);
        devices_ = names;
        return true;
    }

    int DeviceCount() const override { return int(devices_.size()); }

    QString DeviceName(int Index) const override
    {
        // Indexes count from 1: with two devices 1 and 2 are valid, while 0 and 3 throw.
        if (Index < 1 || Index > devices_.size())
            throw EBurnSdk(QString::fromLatin1(SDeviceIndexOutOfBounds));
        return devices_[Index - 1];
    }

    void SetDevice(const QString& Device) override
    {
        if (!Ready() || !Idle())
            return;
        std::lock_guard<std::recursive_mutex> g(drive_->Mutex);
        // Selecting the drive that is already held changes nothing, so a prepared image and the
        // speed list survive.
        if (Device == drive_->Address && drive_->Info)
            return;
        drive_->Release(false);
        prepared_.reset();
        speeds_.clear();
        // Stored before the grab and kept when that fails, so a later call can try again. An empty
        // name just gives up the old drive.
        drive_->Address = Device;
        if (Device.isEmpty())
            return;
        TakeLibburnMessages();
        if (!drive_->Grab(false))
            SetLibraryError(QStringLiteral("Cannot open the drive %1").arg(Device));
    }

    bool GetDeviceInformation(const QString& Device, QString& Vendor, QString& Product, QString& Revision) override
    {
        if (!Ready())
            return false;
        std::lock_guard<std::recursive_mutex> g(drive_->Mutex);
        // The cuts at 8, 16 and 4 characters are the widths of these fields in a SCSI inquiry.
        auto take = [&](const lb::burn_drive_info& info) {
            Vendor = QString::fromLatin1(info.vendor).left(8);
            Product = QString::fromLatin1(info.product).left(16);
            Revision = QString::fromLatin1(info.revision).left(4);
        };
        if (Device == drive_->Address && drive_->Info) {
            take(drive_->Info[0]);
            return true;
        }
        // A drive other than the selected one is grabbed for a moment in a state of its own, which
        // leaves the selection and the prepared image untouched.
        TDriveState other;
        other.Address = Device;
        TakeLibburnMessages();
        if (!other.Grab(false)) {
            SetLibraryError(QStringLiteral("Cannot open the drive %1").arg(Device));
            return false;
        }
        take(other.Info[0]);
        other.Release(false);
        return true;
    }

    bool IsDeviceReady() override
    {
        if (!Ready() || !Selected() || !Idle())
            return false;
        std::lock_guard<std::recursive_mutex> g(drive_->Mutex);
        // A drive given up (ejected) is taken again; one that cannot be reached now is
        // simply not ready.
        if (!drive_->Info) {
            TakeLibburnMessages();
            if (!drive_->Grab(false))
                return false;
        } else {
            // The medium may have been changed since the drive was grabbed, so libburn has to look
            // again before its status means anything.
            lb::burn_drive_re_assess(drive_->Drive(), 0);
        }
        return IsUsable(lb::burn_disc_get_status(drive_->Drive()));
    }

    bool EjectDevice() override
    {
        if (!Ready() || !Selected() || !Idle())
            return false;
        std::lock_guard<std::recursive_mutex> g(drive_->Mutex);
        TakeLibburnMessages();
        if (!drive_->Info && !drive_->Grab(false))
            return SetLibraryError(QStringLiteral("Cannot open the drive %1").arg(drive_->Address));
        // Leaves the drive ungrabbed but still selected; IsDeviceReady or Grabbed takes it again
        // later.
        drive_->Release(true);
        return true;
    }

    // Closes the tray rather than the connection: the drive is given up and grabbed again with
    // loading switched on, and it stays held afterwards.
    bool CloseDevice() override
    {
        if (!Ready() || !Selected() || !Idle())
            return false;
        std::lock_guard<std::recursive_mutex> g(drive_->Mutex);
        drive_->Release(false);
        TakeLibburnMessages();
        if (!drive_->Grab(true))
            return SetLibraryError(QStringLiteral("Cannot open the drive %1").arg(drive_->Address));
        return true;
    }

    bool RefreshSpeedList() override
    {
        if (!Ready() || !Selected() || !Idle())
            return false;
        std::lock_guard<std::recursive_mutex> g(drive_->Mutex);
        if (!Grabbed())
            return false;
        lb::burn_drive* d = drive_->Drive();
        int profile = 0;
        char name[80];
        lb::burn_disc_get_profile(d, &profile, name);
        const double base = BaseSpeed(profile);
        speeds_.clear();
        lb::burn_speed_descriptor* list = nullptr;
        if (lb::burn_drive_get_speedlist(d, &list) == 1) {
            for (lb::burn_speed_descriptor* s = list; s; s = s->next) {
                // For media other than CD just the descriptors from the drive's performance query
                // (source 2) count. On CDs every source is accepted.
                if (s->write_speed <= 0 || (s->source != 2 && !IsCdProfile(profile)))
                    continue;
                // Rates become whole multiples of the medium's 1x: 7056 kB/s on a CD is 40x.
                // Several descriptors can round to the same value, so duplicates are dropped, as
                // is a rate that rounds to 0.
                const double x = std::round(s->write_speed / base);
                if (x >= 1 && std::find(speeds_.begin(), speeds_.end(), x) == speeds_.end())
                    speeds_.append(x);
            }
            lb::burn_drive_free_speedlist(&list);
        }
        std::sort(speeds_.begin(), speeds_.end(), std::greater<double>());
        return true;
    }

    QList<double> BurnSpeeds() const override { return speeds_; }

    void SetBurnSpeed(double Speed) override
    {
        ClearError();
        // Zero stands for the highest speed, which is also what a negative value ends up as.
        speed_ = Speed > 0 ? Speed : 0;
    }

    bool GetMediumInformation(TMediumInformation& Info) override
    {
        if (!Ready() || !Selected() || !Idle())
            return false;
        std::lock_guard<std::recursive_mutex> g(drive_->Mutex);
        if (!Grabbed())
            return false;
        lb::burn_drive_re_assess(drive_->Drive(), 0);
        const TMediumFacts f = Inspect(drive_->Drive());
        Info = TMediumInformation();
        Info.MediumType = MediumTypeOf(f.Profile);
        // For a medium that can be overwritten, the state depends on whether an image was found on
        // it, so it is reported as blank or appendable and not as closed.
        if (f.Overwritable)
            Info.MediumState = !IsUsable(f.Status) ? msOther : (f.SessionStarts.empty() ? msBlank : msAppendable);
        else if (f.Status == lb::BURN_DISC_BLANK)
            Info.MediumState = msBlank;
        else if (f.Status == lb::BURN_DISC_APPENDABLE)
            Info.MediumState = msAppendable;
        else if (f.Status == lb::BURN_DISC_FULL)
            Info.MediumState = msClosed;
        // A closed sequential disc takes no more data, whatever number libburn gives for its
        // space.
        Info.FreeSpace = f.Status == lb::BURN_DISC_FULL && !f.Overwritable ? 0.0 : f.FreeBytes;
        Info.Capacity = double(f.UsedBlocks) * BlockSize + Info.FreeSpace;
        Info.Sessions = int(f.SessionStarts.size());
        Info.LastSession = Info.Sessions;
        Info.LastSessionState = Info.Sessions == 0 ? ssEmpty : (f.LastSessionOpen ? ssOpen : ssComplete);
        return true;
    }

    // ----------------------------------------------------------------------------------
    // Project

    bool CreateProject(int Type) override
    {
        if (!Ready() || !Idle())
            return false;
        // Accepts the whole range of project types, although PrepareImage later turns down those
        // that are not data discs.
        if (Type < ptDataDisc || Type > ptAudioCD)
            return SetError(errProjectType, QStringLiteral("Invalid project type %1").arg(Type));
        project_ = TProject();
        project_.Type = Type;
        prepared_.reset();
        return true;
    }

    bool DeleteProject() override
    {
        if (!Ready() || !Idle())
            return false;
        project_ = TProject();
        prepared_.reset();
        return true;
    }

    bool ClearAll() override
    {
        if (!Ready() || !Idle() || !HasProject())
            return false;
        project_.Clear();
        prepared_.reset();
        return true;
    }

    bool CreateDir(const QString& Name, const QString& Parent) override
    {
        if (!Ready() || !Idle() || !HasProject())
            return false;
        QString message;
        // The project answers 0 for success or an error code, and fills the message in the second
        // case.
        if (const int e = project_.CreateDir(Name, Parent, message))
            return SetError(e, message);
        prepared_.reset();
        // Runs on the caller's thread before CreateDir returns, unlike the job events. The path is
        // Parent and Name joined as they were given, with no separator added.
        if (IBurnEvents* e = events_)
            e->DirCreated(Parent + Name);
        return true;
    }

    bool AddFile(const QString& Source, const QString& Folder, const QString& Name, bool Media, int Flags) override
    {
        if (!Ready() || !Idle() || !HasProject())
            return false;
        QString message;
        if (const int e = project_.AddFile(Source, Folder, Name, message))
            return SetError(e, message);
        prepared_.reset();
        return true;
    }

    void SetSwitches(uint32_t Switches) override
    {
        ClearError();
        switches_ = Switches;
    }

    // Both take effect at the next Prepare.
    void SetVolumeLabel(const QString& Label) override
    {
        ClearError();
        project_.VolumeLabel = Label;
    }

    void SetSessionToImport(int Session) override
    {
        ClearError();
        // Sessions count from 1, and 0 means that nothing is imported; a negative number is taken
        // as 0.
        session_ = std::max(Session, 0);
    }

    // The two kinds of image are not interchangeable: Burn accepts the result of this one, and
    // BuildISO the result of PrepareISO.
    bool Prepare() override { return PrepareImage(true); }
    bool PrepareISO() override { return PrepareImage(false); }

    bool BuildISO(const QString& FileName) override
    {
        if (!Ready() || !Idle())
            return false;
        if (!prepared_ || preparedForDrive_)
            return SetError(errNotPrepared, QString());
        if (FileName.isEmpty() || QFileInfo(FileName).isDir())
            return SetError(errImageFile, QStringLiteral("Invalid image file name: %1").arg(FileName));
        ::burn_source* source = nullptr;
        // The source is made before the job starts, so a failure here is still an ordinary return
        // value. From StartJob on, BuildImageFile owns the source and frees it.
        try {
            TWriteSetup setup;
            setup.Joliet = switches_ & osJolietFileSystem;
            source = CreateImageSource(*prepared_, setup);
        } catch (const Exception& e) {
            return SetError(errLibrary, e.Message());
        }
        StartJob([this, source, FileName] { return BuildImageFile(source, FileName); });
        return true;
    }

    bool Burn() override
    {
        if (!Ready() || !Selected() || !Idle())
            return false;
        if (!prepared_ || !preparedForDrive_)
            return SetError(errNotPrepared, QString());
        std::lock_guard<std::recursive_mutex> g(drive_->Mutex);
        TMediumFacts f;
        if (!MediumInDrive(f))
            return false;
        lb::burn_drive* d = drive_->Drive();
        // A sequential disc must be blank or still open. Overwritable media skip this test, since
        // old data there does not stop a write.
        if (!f.Overwritable && f.Status != lb::BURN_DISC_BLANK && f.Status != lb::BURN_DISC_APPENDABLE)
            return SetError(errMediumNotWritable, QString());

        // Sequential media take the session at their next writable address. Overwritable
        // ones keep their first 32 blocks for the descriptors that point to the newest
        // image, written last, so a grown image still refers to the data before it.
        auto job = std::make_shared<TBurnJob>();
        lb::burn_write_opts* opts = lb::burn_write_opts_new(d);
        TWriteSetup setup;
        setup.Joliet = switches_ & osJolietFileSystem;
        setup.Appendable = prepared_->Imported;
        if (f.Overwritable && f.Role != 3) {
            uint32_t start = 32;
            // The new image starts behind the old one, rounded up to a multiple of 32 blocks: 1000
            // used blocks give 1031 / 32 * 32 = 1024. The maximum keeps the first 32 blocks free
            // even when less is in use.
            if (prepared_->Imported)
                start = std::max<uint32_t>(32, (f.UsedBlocks + 31) / 32 * 32);
            setup.StartBlock = start;
            // These 64 KiB are the 32 reserved blocks. The buffer lives in the job because
            // libisofs fills it while the image is produced, and WatchBurn writes it to the medium
            // afterwards.
            job->Overwrite.assign(64 * 1024, 0);
            setup.OverwriteBuffer = job->Overwrite.data();
            lb::burn_write_opts_set_start_byte(opts, off_t(start) * BlockSize);
        } else if (!f.Overwritable) {
            int lba = 0;
            int nwa = 0;
            // Just an appendable disc is asked for its address; a blank one keeps the default
            // start block.
            if (f.Status == lb::BURN_DISC_APPENDABLE && lb::burn_disc_track_lba_nwa(d, opts, 0, &lba, &nwa) == 1)
                setup.StartBlock = uint32_t(std::max(nwa, 0));
            // Leaves the disc open for further sessions unless finalizing was asked for.
            lb::burn_write_opts_set_multi(opts, (switches_ & osFinalize) ? 0 : 1);
        }
        lb::burn_write_opts_set_perform_opc(opts, (switches_ & osPerformOPC) ? 1 : 0);
        lb::burn_write_opts_set_underrun_proof(opts, (switches_ & osUnderrunProtection) ? 1 : 0);
        lb::burn_write_opts_set_simulate(opts, 0);

        ::burn_source* image = nullptr;
        try {
            image = CreateImageSource(*prepared_, setup);
        } catch (const Exception& e) {
            lb::burn_write_opts_free(opts);
            return SetError(errLibrary, e.Message());
        }
        // The fifo lets image data be produced ahead of the drive, to ride out slow source files.
        // A cache of 4 MiB gives 2048 chunks of one block each.
        job->Fifo = lb::burn_fifo_source_new(reinterpret_cast<lb::burn_source*>(image), BlockSize, std::max(readCache_ / BlockSize, 32), 0);
        lb::burn_source_free(reinterpret_cast<lb::burn_source*>(image)); // the fifo holds it
        job->Disc = lb::burn_disc_create();
        job->Session = lb::burn_session_create();
        lb::burn_disc_add_session(job->Disc, job->Session, BURN_POS_END);
        job->Track = lb::burn_track_create();
        lb::burn_track_define_data(job->Track, 0, 0, 1, BURN_MODE1);
        lb::burn_track_set_source(job->Track, job->Fifo);
        lb::burn_session_add_track(job->Session, job->Track, BURN_POS_END);
        char reasons[BURN_REASONS_LEN];
        TakeLibburnMessages();
        // libburn picks the write type that suits both the medium and the disc layout, so the
        // track has to be in place by now. When it finds none it fills in the reasons, and leaving
        // here lets the job's destructor free the layout and the fifo.
        if (lb::burn_write_opts_auto_write_type(opts, job->Disc, reasons, 0) == lb::BURN_WRITE_NONE) {
            lb::burn_write_opts_free(opts);
            return SetError(errMediumNotWritable, QStringLiteral("The medium cannot be written: %1").arg(QString::fromLocal8Bit(reasons)));
        }
        // Turns the multiple back into kB/s for this medium: 8x on a DVD is 11080. Zero asks
        // libburn for its maximum.
        lb::burn_drive_set_speed(d, 0, speed_ > 0 ? int(std::lround(speed_ * BaseSpeed(f.Profile))) : 0);
        busy_ = true;
        // Starts the write in libburn's own thread and returns at once; the job thread then just
        // watches it. The disc, track and fifo must stay alive until the drive is idle, which the
        // shared job ensures.
        lb::burn_disc_write(opts, job->Disc);
        lb::burn_write_opts_free(opts);
        StartJob([this, job] { return WatchBurn(*job); });
        return true;
    }

    bool Erase(bool Fast) override
    {
        if (!Ready() || !Selected() || !Idle())
            return false;
        std::lock_guard<std::recursive_mutex> g(drive_->Mutex);
        TMediumFacts f;
        if (!MediumInDrive(f))
            return false;
        lb::burn_drive* d = drive_->Drive();
        // A prepared image may refer to sessions that are about to disappear, so it cannot be used
        // after an erase.
        prepared_.reset();
        if (f.Erasable) {
            TakeLibburnMessages();
            busy_ = true;
            // Like writing, this runs in the background and is followed by WatchErase. A fast
            // erase blanks just what makes the medium count as written.
            lb::burn_disc_erase(d, Fast ? 1 : 0);
            StartJob([this] { return WatchErase(); });
            return true;
        }
        if (!f.Overwritable || f.Role == 3)
            return SetError(errNotErasable, QString());
        // Random-access media are blank again once the descriptors at their start are gone.
        StartJob([this] { return WipeDescriptors(); });
        return true;
    }

    std::unique_ptr<ITree> OpenWrittenTree(const QString& Device) override
    {
        {
            std::lock_guard<std::recursive_mutex> g(drive_->Mutex);
            // The selected drive is held by libburn, so its medium is read through libburn too.
            // Another device, or a component that is not active, falls through to being opened as
            // an image file by its path.
            if (active_ && !Device.isEmpty() && Device == drive_->Address) {
                if (!drive_->Info && !drive_->Grab(false))
                    throw Exception(QStringLiteral("Cannot open the drive %1").arg(Device));
                const TMediumFacts f = Inspect(drive_->Drive());
                uint32_t start = 0;
                // On a sequential disc the newest tree is in the last session, so reading starts
                // there. Overwritable media have their current descriptors at block 0.
                if (!f.Overwritable) {
                    int msc1 = 0;
                    if (lb::burn_disc_get_msc1(drive_->Drive(), &msc1) == 1)
                        start = uint32_t(std::max(msc1, 0));
                }
                iso_data_source* src = NewDataSource(std::make_shared<TDriveBlocks>(drive_));
                try {
                    auto tree = OpenTree(src, start);
                    // Drops the reference taken by NewDataSource; the branch for exceptions does
                    // the same, so neither way out leaks it.
                    ReleaseDataSource(src);
                    return tree;
                } catch (...) {
                    ReleaseDataSource(src);
                    throw;
                }
            }
        }
        QString path = Device;
        // The prefix is 6 characters long: "stdio:/tmp/a.iso" becomes "/tmp/a.iso".
        if (path.startsWith(QLatin1String("stdio:")))
            path = path.mid(6);
        return OpenImageTree(path);
    }

private:
    // Owns what libburn works on during a write. It is held by a shared pointer because
    // std::function needs a callable that can be copied, and this struct must not be freed twice.
    struct TBurnJob {
        lb::burn_disc* Disc = nullptr;
        lb::burn_session* Session = nullptr;
        lb::burn_track* Track = nullptr;
        lb::burn_source* Fifo = nullptr;
        std::vector<uint8_t> Overwrite;
        ~TBurnJob() { Free(); }
        // The image source goes with the fifo, and with it libisofs' writer and its hold on
        // the image, whose reference count is no guard across threads.
        void Free()
        {
            if (Fifo)
                lb::burn_source_free(Fifo);
            if (Track)
                lb::burn_track_free(Track);
            if (Session)
                lb::burn_session_free(Session);
            if (Disc)
                lb::burn_disc_free(Disc);
            // With the pointers cleared, the destructor's later call does nothing after WatchBurn
            // has already freed them.
            Fifo = nullptr;
            Track = nullptr;
            Session = nullptr;
            Disc = nullptr;
        }
    };

    void ClearError()
    {
        lastError_ = errNone;
        lastText_.clear();
    }

    // The false result lets callers store the error and return in one statement.
    bool SetError(int Code, const QString& Text)
    {
        lastError_ = Code;
        lastText_ = Text;
        return false;
    }

    // libburn's own text when it gave one, else Fallback.
    bool SetLibraryError(const QString& Fallback)
    {
        const QString text = TakeLibburnMessages();
        return SetError(errLibrary, text.isEmpty() ? Fallback : text);
    }

    bool Ready()
    {
        // Since this guard comes first, an operation that succeeds leaves errNone behind instead
        // of an older error.
        ClearError();
        if (!active_)
            return SetError(errNotInitialized, QString());
        return true;
    }

    bool Idle()
    {
        if (busy_)
            return SetError(errBusy, QString());
        return true;
    }

    bool Selected()
    {
        if (drive_->Address.isEmpty())
            return SetError(errNoDevice, QString());
        return true;
    }

    bool HasProject()
    {
        if (project_.Type == ptNone)
            return SetError(errNoProject, QString());
        return true;
    }

    // The selected drive taken (again, after an eject); false with the error set.
    bool Grabbed()
    {
        if (drive_->Info)
            return true;
        TakeLibburnMessages();
        if (!drive_->Grab(false))
            return SetLibraryError(QStringLiteral("Cannot open the drive %1").arg(drive_->Address));
        return true;
    }

    // What the selected drive holds; false with the error set when it holds no usable
    // medium. The caller holds the drive's lock.
    bool MediumInDrive(TMediumFacts& Facts)
    {
        if (!Grabbed())
            return false;
        Facts = Inspect(drive_->Drive());
        if (!IsUsable(Facts.Status))
            return SetError(errNoMedium, QString());
        return true;
    }

    bool PrepareImage(bool ForDrive)
    {
        if (!Ready() || !Idle() || !HasProject())
            return false;
        if (project_.Type != ptDataDisc)
            return SetError(errProjectType, QString());
        // The old image goes before the new one is attempted, so after a failure there is nothing
        // left that could be written by mistake.
        prepared_.reset();
        try {
            if (ForDrive && session_ > 0) {
                if (!Selected())
                    return false;
                std::lock_guard<std::recursive_mutex> g(drive_->Mutex);
                if (!Grabbed())
                    return false;
                const TMediumFacts f = Inspect(drive_->Drive());
                // With two sessions on the medium, 2 picks the entry at index 1 below and 3 ends
                // here.
                if (session_ > int(f.SessionStarts.size()))
                    return SetError(errSessionNotFound, QStringLiteral("Session %1 not found on the medium").arg(session_));
                TImportSource import;
                import.StartBlock = f.SessionStarts[size_t(session_ - 1)];
                import.Source = NewDataSource(std::make_shared<TDriveBlocks>(drive_));
                try {
                    // Importing is the case in which the events object is passed along; an image
                    // without an import is built without it.
                    prepared_ = BuildImage(project_, &import, events_.load());
                } catch (...) {
                    ReleaseDataSource(import.Source);
                    throw;
                }
                ReleaseDataSource(import.Source);
            } else {
                prepared_ = BuildImage(project_, nullptr, nullptr);
            }
        } catch (const Exception& e) {
            prepared_.reset();
            return SetError(errLibrary, e.Message());
        }
        // Set after success, to record which of Burn and BuildISO may use the image.
        preparedForDrive_ = ForDrive;
        return true;
    }

    // ----------------------------------------------------------------------------------
    // Jobs on the event thread

    // A job answers the event that ends it; the component is idle again before the event
    // fires, so its handler finds the drive free.
    using TDone = std::function<void(IBurnEvents* Events)>;
    using TJob = std::function<TDone()>;

    void StartJob(TJob Job)
    {
        // The previous job may have ended without being joined, and assigning to a joinable
        // std::thread would end the program. Callers have passed Idle, so at most the tail of its
        // last event is waited for.
        if (job_.joinable())
            job_.join();
        busy_ = true;
        stop_ = false;
        job_ = std::thread([this, Job = std::move(Job)] {
            const TDone done = Job();
            busy_ = false;
            // The pointer is read once into a local, so a change on the caller's thread between
            // the test and the call cannot make it null.
            if (IBurnEvents* e = events_; done && e)
                done(e);
        });
    }

    void StopJob()
    {
        // WatchDrive and BuildImageFile look at this flag; wiping descriptors does not and simply
        // runs to its end. The join also waits for the job's closing event to return.
        stop_ = true;
        if (job_.joinable())
            job_.join();
        busy_ = false;
    }

    // Waits for the drive to end its operation, reporting progress every 100 ms; a
    // component being shut down cancels the drive.
    void WatchDrive(const std::function<void(const lb::burn_progress&)>& Report)
    {
        lb::burn_drive* d = drive_->Drive();
        lb::burn_progress p;
        // libburn shows this status until its worker thread has started; the loop below starts
        // once that phase is over.
        while (lb::burn_drive_get_status(d, nullptr) == lb::BURN_DRIVE_SPAWNING)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        bool cancelled = false;
        while (lb::burn_drive_get_status(d, &p) != lb::BURN_DRIVE_IDLE) {
            // The cancel is sent once, and the loop goes on until the drive is idle, because its
            // objects must not be freed before that.
            if (stop_ && !cancelled) {
                lb::burn_drive_cancel(d);
                cancelled = true;
            }
            Report(p);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    // Gives the drive up and takes it again: libburn learns the new medium state only so.
    void Regrab()
    {
        std::lock_guard<std::recursive_mutex> g(drive_->Mutex);
        drive_->Release(false);
        drive_->Grab(false);
    }

    TDone WatchBurn(TBurnJob& Job)
    {
        lb::burn_drive* d = drive_->Drive();
        double imageBytes = 0;
        WatchDrive([&](const lb::burn_progress& p) {
            // Keeps the largest size seen, as the last progress event needs it after libburn's own
            // counters have moved on.
            imageBytes = std::max(imageBytes, double(p.sectors) * BlockSize);
            int size = 0;
            int free = 0;
            char* status = nullptr;
            double cache = 0;
            if (lb::burn_fifo_inquire_status(Job.Fifo, &size, &free, &status) >= 0 && size > 0)
                cache = Percentage(size - free, size);
            // The drive reports free space while the event wants the fill level: a capacity of
            // 2000000 with 500000 available gives 75.
            const double buffer = p.buffer_capacity > 0 ? Percentage(p.buffer_capacity - p.buffer_available, p.buffer_capacity) : 0;
            if (IBurnEvents* e = events_)
                e->Process(Percentage(p.sector, p.sectors), buffer, cache, double(p.sector) * BlockSize,
                                 double(p.sectors) * BlockSize);
        });
        QString error;
        if (lb::burn_drive_wrote_well(d) != 1) {
            error = TakeLibburnMessages();
            if (error.isEmpty())
                error = QString::fromLatin1(StockText(errWriteFailed));
        } else if (!Job.Overwrite.empty()) {
            // The descriptors follow after the data was written well. If the write fails, the old
            // ones stay in place and still point to the previous image.
            std::lock_guard<std::recursive_mutex> g(drive_->Mutex);
            if (lb::burn_random_access_write(d, 0, reinterpret_cast<char*>(Job.Overwrite.data()), off_t(Job.Overwrite.size()), 1) != 1) {
                error = TakeLibburnMessages();
                if (error.isEmpty())
                    error = QString::fromLatin1(StockText(errWriteFailed));
            }
        }
        // A short write may end between two looks at the drive: the last one is complete.
        if (IBurnEvents* e = events_; e && error.isEmpty())
            e->Process(100, 0, 0, imageBytes, imageBytes);
        Job.Free();
        // Done before the closing event, so its handler sees the medium as it is now.
        Regrab();
        // An empty error text tells the handler that the burn succeeded.
        return [error](IBurnEvents* e) { e->BurnDone(error); };
    }

    TDone WatchErase()
    {
        WatchDrive([&](const lb::burn_progress& p) {
            // libburn reports erase progress on a scale of 0x10000, so 0x8000 is 50 percent.
            if (IBurnEvents* e = events_)
                e->Process(Percentage(p.sector, 0x10000), 0, 0, 0, 0);
        });
        // A message of severity SORRY or worse counts as a failed erase; no message means success.
        const QString error = TakeLibburnMessages();
        Regrab();
        return [error](IBurnEvents* e) { e->EraseDone(error); };
    }

    TDone WipeDescriptors()
    {
        QString error;
        {
            std::lock_guard<std::recursive_mutex> g(drive_->Mutex);
            // Zeroing 64 KiB covers block 16, where Inspect looks for the volume descriptor. The
            // rest of the old data stays on the medium but is no longer found.
            std::vector<char> zeros(64 * 1024, 0);
            TakeLibburnMessages();
            if (lb::burn_random_access_write(drive_->Drive(), 0, zeros.data(), off_t(zeros.size()), 1) != 1) {
                error = TakeLibburnMessages();
                if (error.isEmpty())
                    error = QString::fromLatin1(StockText(errWriteFailed));
            }
        }
        if (IBurnEvents* e = events_)
            e->Process(100, 0, 0, 0, 0);
        Regrab();
        return [error](IBurnEvents* e) { e->EraseDone(error); };
    }

    // The image goes into a temporary file beside the target, which replaces the target
    // only when the whole image was written.
    TDone BuildImageFile(::burn_source* Source, const QString& FileName)
    {
        QString error;
        const QFileInfo target(FileName);
        // A hidden name in the target's own directory keeps both files on one file system, which
        // rename needs. "/x/a.iso" gives "/x/.a.iso." plus six characters chosen by mkstemp.
        QByteArray temp = QFile::encodeName(target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".XXXXXX"));
        const int fd = ::mkstemp(temp.data());
        if (fd < 0) {
            error = QStringLiteral("Cannot create %1: %2").arg(FileName, QString::fromLocal8Bit(std::strerror(errno)));
        } else {
            // mkstemp opens the file for its owner alone, so it is given the rights of an ordinary
            // new file: a mask of 022 leads to 0644. The mask can be read only by setting it,
            // hence the second call to put it back.
            const mode_t mask = ::umask(0);
            ::umask(mask);
            ::fchmod(fd, 0666 & ~mask);
            const int64_t size = reinterpret_cast<lb::burn_source*>(Source)->get_size(reinterpret_cast<lb::burn_source*>(Source));
            int64_t left = size;
            std::vector<uint8_t> buffer(1024 * 1024);
            auto last = std::chrono::steady_clock::now();
            while (left > 0 && error.isEmpty()) {
                if (stop_) {
                    error = QStringLiteral("Cancelled");
                    break;
                }
                // Counts left down by what it delivers, which is what ends the loop. A result of 0
                // or less while data is still due means that the image broke off.
                const int n = ReadImageSource(Source, buffer.data(), int(buffer.size()), left);
                if (n <= 0) {
                    error = QStringLiteral("The image could not be built");
                    break;
                }
                for (int done = 0; done < n;) {
                    // write may accept less than it was offered or be interrupted by a signal;
                    // both cases continue from the first byte not yet written.
                    const ssize_t w = ::write(fd, buffer.data() + done, size_t(n - done));
                    if (w < 0 && errno == EINTR)
                        continue;
                    if (w <= 0) {
                        error = QStringLiteral("Cannot write %1: %2").arg(FileName, QString::fromLocal8Bit(std::strerror(errno)));
                        break;
                    }
                    done += int(w);
                }
                const auto now = std::chrono::steady_clock::now();
                IBurnEvents* e = events_;
                // Limits the events to about ten a second, but lets the last one through so that
                // progress reaches 100.
                if (e && (now - last > std::chrono::milliseconds(100) || left == 0)) {
                    last = now;
                    size_t ring = 0;
                    size_t free = 0;
                    const double cache = iso_ring_buffer_get_status(Source, &ring, &free) >= 0 && ring > 0
                                             ? Percentage(double(ring - free), double(ring))
                                             : 0;
                    e->Process(Percentage(double(size - left), double(size)), 0, cache, double(size - left), double(size));
                }
            }
            // Forces the data to disk before the rename, which also brings out write errors the
            // system had held back.
            if (error.isEmpty() && ::fsync(fd) != 0)
                error = QStringLiteral("Cannot write %1: %2").arg(FileName, QString::fromLocal8Bit(std::strerror(errno)));
            ::close(fd);
            // Replaces an existing target in one step. Up to this point the old file is untouched,
            // and after a failure the temporary one is removed.
            if (error.isEmpty() && ::rename(temp.constData(), QFile::encodeName(FileName).constData()) != 0)
                error = QStringLiteral("Cannot write %1: %2").arg(FileName, QString::fromLocal8Bit(std::strerror(errno)));
            if (!error.isEmpty())
                ::unlink(temp.constData());
        }
        // Reached on every path, also when the temporary file could not be created, since the job
        // owns the source.
        lb::burn_source_free(reinterpret_cast<lb::burn_source*>(Source));
        return [error](IBurnEvents* e) { e->BurnDone(error); };
    }

    bool active_ = false;
    // Set on the caller's thread, read on the event thread.
    std::atomic<IBurnEvents*> events_{nullptr};
    int lastError_ = errNone;
    QString lastText_;
    // Bytes buffered in Burn's fifo between image and drive.
    int readCache_ = 4 * 1024 * 1024;
    QString languageFile_;
    bool internalAspi_ = false;
    QString tempPath_;
    QStringList devices_;
    std::shared_ptr<TDriveState> drive_;
    QList<double> speeds_;
    // A multiple of the medium's 1x speed, turned into kB/s when a burn starts.
    double speed_ = 0;
    TProject project_;
    uint32_t switches_ = 0;
    int session_ = 0;
    // Null until a preparation succeeds, and again after a change that would make the image
    // outdated.
    std::unique_ptr<TImage> prepared_;
    bool preparedForDrive_ = false;
    std::thread job_;
    // Set on the caller's thread and cleared on the job thread, hence atomic. While it is set,
    // Idle turns away operations that would disturb the drive or the project.
    std::atomic<bool> busy_{false};
    std::atomic<bool> stop_{false};
};

} // namespace

std::unique_ptr<IBurnSdk> CreateBurnSdk()
{
    return std::make_unique<TLibBurnSdk>();
}

// Works without an active component, because it needs just libisofs and starts that itself.
// Reading begins at block 0, and the local reference to the source is dropped on success and on
// failure.
std::unique_ptr<ITree> OpenImageTree(const QString& FileName)
{
    EnsureIsoLibrary();
    iso_data_source* src = NewDataSource(OpenFileBlocks(FileName));
    try {
        auto tree = OpenTree(src, 0);
        ReleaseDataSource(src);
        return tree;
    } catch (...) {
        ReleaseDataSource(src);
        throw;
    }
}

QStringList StdioDrives()
{
    // Returns a copy made under the lock, so the caller can go through it while another thread
    // replaces the list.
    std::lock_guard<std::mutex> g(StdioMutex());
    return StdioList();
}

// Replaces the whole list, including what came from the environment. A component notices the
// change at its next GetDevices.
void SetStdioDrives(const QStringList& Files)
{
    std::lock_guard<std::mutex> g(StdioMutex());
    StdioList() = Files;
}

} // namespace platform::burn
