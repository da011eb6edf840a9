/*
 * Runs disc jobs (write, ISO image, erase, verify) on a burning layer as a state machine. A start
 * method checks device and state, hands the job over and sets state_. The end event stores the
 * error and starts finishTimer_, whose tick chooses the next step or ends the job. readyTimer_
 * polls the drive before a further copy or a verify run, which compares files on a thread of its
 * own. Progress from other threads reaches the handlers on the main thread through TBurnerChannel.
 */
#include "controls/burn/BurnerLib.h"

#include "common/base/XClasses.h"
#include "common/base/XFileHelpers.h"
#include "common/base/XTextHelpers.h"
#include "controls/burn/BurnMessages.h"

#include <QCoreApplication>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>

using namespace platform::burn;

const char* const SNoDeviceSelected = "No device selected";
const char* const SInvalidFileName = "Invalid file name";
const char* const SInvalidProjectType = "Invalid project type";
const char* const SOperationNotAllowed = "Operation not allowed";
const char* const SOperationNotAllowedType = "Operation not allowed with this project type";
const char* const SNoProjectCreated = "No project created";
const char* const SOnlyOneCopyAllowed = "Only one copy allowed";
const char* const SInvalidSpeedIndex = "Invalid speed index";
const char* const SEnglishUS = "English (US)";
const char* const SDriveNotReady = "Drive not ready";
const char* const SDeleteMedium = "Delete medium";
const char* const SWriteISOImage = "Write ISO image";
const char* const SWritingDataToDisc = "Writing data to disc";
const char* const SLeadInLeadOut = "Lead-in/Lead-out";
const char* const SVerifyingData = "Verifying data";
const char* const SFoundErrorsChecking = "Found %s errors checking the written data.";
const char* const SImageRecorderName = "Image Recorder";
const char* const SImageRecorderVendor = "FoxBurner Ltd.";
const char* const SImageRecorderProduct = "FoxBurner";
const char* const SImageRecorderRevision = "3.8";

namespace {

QString Text(const char* Latin1)
{
    return QString::fromLatin1(Latin1);
}

[[noreturn]] void Raise(const char* Message)
{
    throw EKorBurner(Text(Message));
}

bool Contains(std::initializer_list<int> Set, int Value)
{
    return std::find(Set.begin(), Set.end(), Value) != Set.end();
}

// Rounded to the nearest integer, halves to even, kept in 0..100; not a number gives 0.
uint8_t PercentByte(double Value)
{
    // Infinite values also give 0. With the default rounding mode 12.5 becomes 12 and 13.5 becomes
    // 14, and 130 is cut to 100.
    if (!std::isfinite(Value))
        return 0;
    return uint8_t(std::clamp(std::nearbyint(Value), 0.0, 100.0));
}

bool OnMainThread()
{
    // Without an application object there is no main thread to hand work to, so the current thread
    // counts as it.
    QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

} // namespace

// Hands work from the layer's and the verify thread to the main thread. Once closed (the
// burner is going) nothing more runs there and no worker waits any longer.
class TBurnerChannel : public std::enable_shared_from_this<TBurnerChannel> {
public:
    // Runs Task on the main thread and waits for it.
    void Call(std::function<void()> Task)
    {
        // The main thread runs the task directly; waiting here for its own event loop would block
        // forever.
        if (OnMainThread()) {
            Run(Task);
            return;
        }
        // The record lives on the stack of the waiting worker and the queue holds only its
        // address, so this method must not return while the record is still queued.
        Record record{std::move(Task)};
        {
            std::lock_guard<std::mutex> g(mutex_);
            if (closed_)
                return;
            queue_.push_back(&record);
        }
        // The event may be delivered after the burner is gone. The weak pointer then fails to lock
        // and nothing runs.
        std::weak_ptr<TBurnerChannel> weak = weak_from_this();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [weak] {
                if (auto self = weak.lock())
                    self->RunOne();
            },
            Qt::QueuedConnection);
        std::unique_lock<std::mutex> g(mutex_);
        // Close also ends the wait, so a return from Call does not prove that the task ran.
        cv_.wait(g, [&] { return record.Done || closed_; });
    }

    // Runs Task on the main thread soon, unless the channel is closed by then.
    void Post(std::function<void()> Task)
    {
        // Without an application there is no event loop to deliver the task, so it runs at once on
        // the calling thread.
        if (!QCoreApplication::instance()) {
            Run(Task);
            return;
        }
        std::weak_ptr<TBurnerChannel> weak = weak_from_this();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [weak, Task = std::move(Task)] {
                auto self = weak.lock();
                if (self && !self->Closed())
                    Run(Task);
            },
            Qt::QueuedConnection);
    }

    void Close()
    {
        std::lock_guard<std::mutex> g(mutex_);
        closed_ = true;
        // The waiting workers leave Call after this, and their records go with them, so no address
        // may stay in the queue.
        queue_.clear();
        cv_.notify_all();
    }

    bool Closed()
    {
        std::lock_guard<std::mutex> g(mutex_);
        return closed_;
    }

private:
    struct Record {
        std::function<void()> Task;
        bool Done = false;
    };

    // An error of a handler has no caller on the main thread to go to.
    static void Run(const std::function<void()>& Task)
    {
        try {
            Task();
        } catch (const Exception& e) {
            GetBurnMessages().ReportError(e);
        }
    }

    void RunOne()
    {
        Record* record;
        {
            // One event is posted for each record and takes the oldest one, so tasks run in the
            // order they were queued. An event left over after Close finds nothing to do.
            std::lock_guard<std::mutex> g(mutex_);
            if (closed_ || queue_.empty())
                return;
            record = queue_.front();
            queue_.pop_front();
        }
        // The task runs without the lock, because it may take long and may itself lead to a call
        // of Close, which needs the same mutex.
        Run(record->Task);
        std::lock_guard<std::mutex> g(mutex_);
        record->Done = true;
        cv_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Record*> queue_;
    bool closed_ = false;
};

// ---------------------------------------------------------------------------------------
// File table

bool TBurnerFiles::Find(const QString& Key, int& Index) const
{
    // The items are kept sorted without regard to case, which the binary search relies on. Index
    // is set even when the key is missing and is then the place to insert it: with \a.txt and
    // \c.txt in the table, \B.txt gives false and index 1.
    auto it = std::lower_bound(items_.begin(), items_.end(), Key, [](const auto& item, const QString& key) {
        return item.first.compare(key, Qt::CaseInsensitive) < 0;
    });
    Index = int(it - items_.begin());
    return it != items_.end() && it->first.compare(Key, Qt::CaseInsensitive) == 0;
}

int TBurnerFiles::IndexOf(const QString& Key) const
{
    int index = 0;
    return Find(Key, index) ? index : -1;
}

int TBurnerFiles::AddObject(const QString& Key, std::unique_ptr<TFileEntry> Entry)
{
    int index = 0;
    if (Find(Key, index))
        throw EListError(Text(SDuplicatesNotAllowed));
    // Inserting at the index found above keeps the order that Find needs. Indexes from there on
    // move up by one, so callers must not hold on to them.
    items_.insert(items_.begin() + index, {Key, std::move(Entry)});
    return index;
}

void TBurnerFiles::Delete(int Index)
{
    items_.erase(items_.begin() + Index);
}

// ---------------------------------------------------------------------------------------
// Verify thread

TVerifyThread::TVerifyThread(TWrittenTreeOpener OpenTree) : openTree_(std::move(OpenTree))
{
    // The thread starts at once and sleeps in Execute until StartVerify or Shutdown wakes it.
    thread_ = std::thread([this] { Execute(); });
}

TVerifyThread::~TVerifyThread()
{
    Shutdown();
}

uint64_t TVerifyThread::NextRunNumber()
{
    std::lock_guard<std::mutex> g(mutex_);
    // This foretells the number StartVerify will assign, which holds only if no other start comes
    // in between. The burner uses it to know its run before that run can report.
    return requested_ + 1;
}

void TVerifyThread::StartVerify(const QString& DriveLetter, const TBurnerFiles* Files, TVerifyProgressEvent OnProgress,
                                TVerifyDoneEvent OnDone)
{
    // The entries are copied, so the table may change while the run works. Entries of kind 0,
    // which come from an imported session and have no source file, are left out.
    std::lock_guard<std::mutex> g(mutex_);
    driveLetter_ = DriveLetter;
    entries_.clear();
    for (int i = 0; Files && i < Files->Count(); ++i)
        if (Files->Objects(i)->Kind == 1)
            entries_.push_back(*Files->Objects(i));
    onProgress_ = std::move(OnProgress);
    onDone_ = std::move(OnDone);
    // Requests are not queued: a second start before the thread picks up the first replaces it,
    // and the single run then carries the later number.
    ++requested_;
    started_ = true;
    startEvent_.notify_all();
}

bool TVerifyThread::Running()
{
    std::lock_guard<std::mutex> g(mutex_);
    return inRun_ || started_;
}

void TVerifyThread::Cancel()
{
    std::lock_guard<std::mutex> g(mutex_);
    // A stop request is set only for a run in progress, since the thread resets it when it picks
    // up a new one.
    if (inRun_)
        stopRequest_ = true;
}

void TVerifyThread::Shutdown()
{
    {
        // Only the first call joins the thread. The lock is released before the join, because
        // Execute needs it to see the end.
        std::lock_guard<std::mutex> g(mutex_);
        if (terminated_)
            return;
        terminated_ = true;
        terminatedFlag_ = true;
        startEvent_.notify_all();
    }
    if (thread_.joinable())
        thread_.join();
}

void TVerifyThread::Execute()
{
    for (;;) {
        QString drive;
        std::vector<TFileEntry> entries;
        TVerifyProgressEvent onProgress;
        TVerifyDoneEvent onDone;
        {
            std::unique_lock<std::mutex> g(mutex_);
            // The condition is tested before sleeping, so a start that came before the thread got
            // here is not lost.
            startEvent_.wait(g, [&] { return started_ || terminated_; });
            if (terminated_)
                return;
            // Everything the run needs is taken over under the lock, together with its number. The
            // comparison then works without the lock, which keeps Cancel and Running from waiting
            // for it.
            started_ = false;
            drive = driveLetter_;
            entries = entries_;
            onProgress = onProgress_;
            onDone = onDone_;
            running_ = requested_;
            inRun_ = true;
            stopRequest_ = false;
        }
        // A value of -1 means there is no result, and the done event is then not sent.
        int errors = -1;
        try {
            errors = Run(drive, entries, onProgress);
        } catch (const std::exception&) {
            // A run that fails outside its files ends without a result.
        }
        {
            // A stop request that came too late for this run does not reach the next one.
            std::lock_guard<std::mutex> g(mutex_);
            inRun_ = false;
            stopRequest_ = false;
        }
        if (terminatedFlag_)
            return;
        // The event is sent without the lock and after inRun_ is reset, so its handler can call
        // back into this object.
        if (errors >= 0 && onDone)
            onDone(this, errors);
    }
}

int TVerifyThread::Run(const QString& DriveLetter, const std::vector<TFileEntry>& Entries,
                       const TVerifyProgressEvent& OnProgress)
{
    const int total = int(Entries.size());
    int verified = 0;
    int errors = 0;
    std::vector<char> source(BlockSize);
    std::vector<char> written(BlockSize);
    std::unique_ptr<ITree> tree;
    QString treeError;
    for (const TFileEntry& entry : Entries) {
        if (terminatedFlag_)
            return -1;
        // A stop ends the loop but still returns the errors found so far, so the done event
        // follows. After an abort the burner ignores it by its run number.
        if (stopRequest_.exchange(false))
            break;
        try {
            // The written tree is opened once; when that fails, every file counts.
            if (!tree && treeError.isEmpty()) {
                try {
                    tree = openTree_(DriveLetter);
                } catch (const Exception& e) {
                    treeError = e.Message().isEmpty() ? QStringLiteral("unreadable") : e.Message();
                }
            }
            // The kept error text stops further attempts to open the tree, so with 5 files and an
            // unreadable disc the result is 5 errors.
            if (!tree)
                throw Exception(treeError);
            if (!Compare(entry, *tree, source, written))
                ++errors;
            ++verified;
            // With 3 files the first one done gives 33 and the second 67. The total cannot be 0
            // inside the loop.
            if (OnProgress)
                OnProgress(this, int(std::nearbyint(double(verified) / double(total) * 100.0)));
        } catch (const Exception&) {
            ++errors;
        }
    }
    return terminatedFlag_ ? -1 : errors;
}

bool TVerifyThread::Compare(const TFileEntry& Entry, ITree& Tree, std::vector<char>& Source, std::vector<char>& Written)
{
    QFile source(Entry.Source);
    if (!source.open(QIODevice::ReadOnly))
        throw Exception(source.errorString());
    std::unique_ptr<ITreeFile> written = Tree.OpenFile(Entry.Path);
    const int64_t size = source.size();
    // A written file longer or shorter than its source differs, whatever its first bytes.
    if (written->Size() != size)
        return false;
    int64_t position = 0;
    while (position < size) {
        // The answer does not matter here, since Run returns -1 once the thread is told to end.
        if (terminatedFlag_)
            return true;
        const int64_t wanted = std::min<int64_t>(BlockSize, size - position);
        const int64_t a = source.read(Source.data(), wanted);
        if (a < 0)
            throw Exception(source.errorString());
        const int64_t b = written->Read(Written.data(), wanted);
        // Reading nothing before the end counts as a difference; without that test a source that
        // shrank meanwhile would keep the loop going forever.
        if (a != b || a == 0 || std::memcmp(Source.data(), Written.data(), size_t(a)) != 0)
            return false;
        position += a;
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Burner

TKorBurner::TKorBurner(const QString& LanguageFile, std::unique_ptr<IBurnSdk> Sdk)
    : channel_(std::make_shared<TBurnerChannel>()), sdk_(Sdk ? std::move(Sdk) : CreateBurnSdk())
{
    sdk_->SetInternalAspi(true);
    sdk_->SetReadCache(4194304);
    sdk_->SetLanguageFile(LanguageFile);
    sdk_->SetActive(true);
    CheckLastError();
    if (!LanguageFile.isEmpty()) {
        sdk_->SetLanguage(Text(SEnglishUS));
        CheckLastError();
    }
    // Events are switched on only after the layer is active and its language is set, so a failure
    // up to here leaves no burner registered with it.
    sdk_->SetEvents(this);
    auto timer = [this](void (TKorBurner::*Tick)()) {
        auto t = std::make_unique<QTimer>();
        t->setInterval(500);
        // The tick runs from the event loop, where no caller could take an exception, so it is
        // reported instead.
        QObject::connect(t.get(), &QTimer::timeout, [this, Tick] {
            try {
                (this->*Tick)();
            } catch (const Exception& e) {
                GetBurnMessages().ReportError(e);
            }
        });
        return t;
    };
    finishTimer_ = timer(&TKorBurner::FinishTimerTick);
    readyTimer_ = timer(&TKorBurner::ReadyTimerTick);
    // The thread's opener keeps a plain pointer to the layer, so the thread has to end before the
    // layer is destroyed.
    verifyThread_ = std::make_unique<TVerifyThread>([sdk = sdk_.get()](const QString& Drive) { return sdk->OpenWrittenTree(Drive); });
}

TKorBurner::~TKorBurner()
{
    Teardown();
}

void TKorBurner::Destroy()
{
    // In contrast to the destructor, this refuses with an exception while an operation runs.
    CheckState({bsIdle});
    Teardown();
}

void TKorBurner::Teardown()
{
    // Destroy followed by the destructor must tear down only once.
    if (destroyed_)
        return;
    destroyed_ = true;
    // The workers stop waiting for the main thread first, so that they can end.
    channel_->Close();
    // This joins the verify thread. Had the channel not been closed first, a worker waiting there
    // for the main thread would never end and the join would hang.
    verifyThread_.reset();
    // The layer gets no target for events before it goes, so nothing calls back into a burner that
    // is half taken down.
    if (sdk_)
        sdk_->SetEvents(nullptr);
    sdk_.reset();
    finishTimer_.reset();
    readyTimer_.reset();
    speeds_.clear();
    files_.Clear();
}

QString TKorBurner::OperationText() const
{
    std::lock_guard<std::mutex> g(textMutex_);
    return operationText_;
}

QString TKorBurner::ErrorText() const
{
    std::lock_guard<std::mutex> g(textMutex_);
    return errorText_;
}

void TKorBurner::SetOperationText(const QString& Text)
{
    std::lock_guard<std::mutex> g(textMutex_);
    operationText_ = Text;
}

void TKorBurner::SetErrorText(const QString& Text)
{
    std::lock_guard<std::mutex> g(textMutex_);
    errorText_ = Text;
}

bool TKorBurner::ImageRecorderSelected() const
{
    return deviceIndex_ >= 0 && recorderSelected_;
}

// ---------------------------------------------------------------------------------------
// Devices

void TKorBurner::ReadDevices()
{
    CheckResult(sdk_->GetDevices());
    sdkDevices_ = sdk_->DeviceCount();
}

int TKorBurner::GetDeviceCount()
{
    CheckState({bsIdle});
    ReadDevices();
    return sdkDevices_ + (UseImageRecorder ? 1 : 0);
}

void TKorBurner::GetDeviceInfo(int Index, TBurnerDeviceInfo& Info)
{
    CheckState({bsIdle});
    ReadDevices();
    // The image recorder sits behind the real drives. With 2 drives, indexes 0 and 1 are drives
    // and 2 is the recorder.
    if (UseImageRecorder && Index == sdkDevices_) {
        Info = {Text(SImageRecorderName), Text(SImageRecorderVendor), Text(SImageRecorderProduct),
                Text(SImageRecorderRevision)};
        return;
    }
    // The layer counts its devices from 1, the burner from 0.
    Info.Name = sdk_->DeviceName(Index + 1);
    QString vendor, product, revision;
    CheckResult(sdk_->GetDeviceInformation(Info.Name, vendor, product, revision));
    Info.Vendor = vendor.left(8).trimmed();
    Info.Product = product.left(16).trimmed();
    Info.Revision = revision.left(4).trimmed();
}

void TKorBurner::SelectDevice(int Index)
{
    if (Index == deviceIndex_)
        return;
    CheckState({bsIdle});
    // The place of the recorder depends on the number of drives, so they have to be read before
    // the index can be understood.
    if (Index >= 0 && sdkDevices_ == 0)
        ReadDevices();
    // The recorder and the choice of no device have no drive behind them, so the layer keeps its
    // device and only the drive letter is emptied.
    const bool recorder = UseImageRecorder && Index == sdkDevices_;
    if (Index < 0 || recorder) {
        driveLetter_.clear();
    } else {
        const QString name = sdk_->DeviceName(Index + 1);
        driveLetter_ = name;
        sdk_->SetDevice(name);
        CheckLastError();
    }
    recorderSelected_ = recorder;
    deviceIndex_ = Index;
}

uint8_t TKorBurner::GetState(bool CheckReady)
{
    const uint8_t state = state_;
    // The drive is asked only when the caller wants it and the burner is idle with a device
    // selected. A running operation is reported as it is.
    if (!CheckReady || state != bsIdle || deviceIndex_ < 0)
        return state;
    if (ImageRecorderSelected())
        return bsIdleReady;
    const bool ready = sdk_->IsDeviceReady();
    CheckLastError();
    return ready ? bsIdleReady : bsIdle;
}

void TKorBurner::GetMediumInfo(TBurnerMediumInfo& Info)
{
    // The recorder has no medium to ask about, so it reports fixed values and skips the checks,
    // even without an image file name.
    if (ImageRecorderSelected()) {
        Info = TBurnerMediumInfo();
        Info.MediumType = 2;
        Info.MediumState = 1;
        Info.Capacity = 734003200.0;
        Info.FreeSpace = 734003200.0;
        return;
    }
    CheckDevice();
    CheckState({bsIdle});
    TMediumInformation m;
    CheckResult(sdk_->GetMediumInformation(m));
    Info = TBurnerMediumInfo();
    // Types outside 1 to 15 are reported as 0, which is not in the rewritable set below.
    Info.MediumType = uint8_t(m.MediumType >= 1 && m.MediumType <= 15 ? m.MediumType : 0);
    Info.Rewritable = Contains({3, 6, 7, 8, 9, 10, 14}, Info.MediumType);
    // The layer's state is the index: 0, 1 and 2 become 1, 2 and 3, while 3 and values out of
    // range become 0.
    static const uint8_t mediumStates[] = {1, 2, 3, 0};
    Info.MediumState = m.MediumState >= 0 && m.MediumState <= 3 ? mediumStates[m.MediumState] : 0;
    Info.Capacity = m.Capacity;
    Info.FreeSpace = m.FreeSpace;
    Info.SessionValue = m.Sessions;
    Info.LastSession = m.LastSession;
    Info.LastSessionState = uint8_t(m.LastSessionState >= 0 && m.LastSessionState <= 3 ? m.LastSessionState + 1 : 0);
}

// ---------------------------------------------------------------------------------------
// Speeds

void TKorBurner::FillSpeeds()
{
    // The list is kept until the next CheckState in the idle state empties it, so a loop over
    // GetSpeedText does not ask the drive each time.
    if (speedsFilled_)
        return;
    QStringList texts;
    if (!ImageRecorderSelected()) {
        CheckDevice();
        CheckState({bsIdle});
        CheckResult(sdk_->RefreshSpeedList());
        for (double speed : sdk_->BurnSpeeds())
            texts.append(QString::number(std::lround(speed)) + u'x');
    }
    // The list is built aside and stored after the checks, because CheckState above clears both
    // the list and its flag. For the recorder it stays empty but still counts as filled.
    speeds_ = texts;
    speedsFilled_ = true;
}

int TKorBurner::GetSpeedCount()
{
    FillSpeeds();
    return int(speeds_.size());
}

QString TKorBurner::GetSpeedText(int Index)
{
    FillSpeeds();
    if (Index < 0 || Index >= speeds_.size())
        Raise(SInvalidSpeedIndex);
    return speeds_[Index];
}

void TKorBurner::SetSpeedIndex(int Index)
{
    CheckDevice();
    CheckState({bsIdle});
    // The layer's list is refreshed first, because Index refers to its order and not to the texts
    // kept here.
    CheckResult(sdk_->RefreshSpeedList());
    if (Index == -1) {
        sdk_->SetBurnSpeed(0);
    } else {
        const QList<double> speeds = sdk_->BurnSpeeds();
        if (Index < 0 || Index >= speeds.size())
            Raise(SInvalidSpeedIndex);
        sdk_->SetBurnSpeed(speeds[Index]);
    }
    CheckLastError();
}

// ---------------------------------------------------------------------------------------
// Project

void TKorBurner::CreateProject(uint8_t Type)
{
    CheckState({bsIdle});
    if (Type < 1 || Type > 4)
        Raise(SInvalidProjectType);
    // Entries of the old project must leave the table before a new one begins, or their paths
    // would be refused as duplicates.
    ClearProject();
    CheckResult(sdk_->DeleteProject());
    // The layer's project types lie one above the burner's, so type 1 is passed as 2.
    CheckResult(sdk_->CreateProject(Type + 1));
    projectType_ = Type;
}

bool TKorBurner::ClearProject()
{
    CheckState({bsIdle});
    CheckProjectType({0, 1, 2, 3, 4});
    files_.Clear();
    // This takes back a session chosen by ImportSession, so it has no effect on the next project.
    sdk_->SetSessionToImport(0);
    const bool cleared = sdk_->ClearAll();
    sessionImported_ = false;
    return cleared;
}

void TKorBurner::ImportSession(int Session)
{
    CheckDevice();
    CheckState({bsIdleReady});
    CheckProjectType({1});
    ApplyWriteOptions();
    sdk_->SetSessionToImport(Session);
    // FileAdded stores entries only while this flag is set. The destructor resets it even when
    // Prepare fails with an exception.
    struct TImporting {
        bool& Flag;
        explicit TImporting(bool& F) : Flag(F) { Flag = true; }
        ~TImporting() { Flag = false; }
    } importing(importingSession_);
    CheckResult(sdk_->Prepare());
    CheckResult(sdk_->ClearAll());
    // Once set, this flag limits the job to one copy in CheckCopies until the project is cleared.
    sessionImported_ = true;
}

void TKorBurner::AddFile(const QString& Source, const QString& Folder, const QString& Name, int Mode, QString& TargetPath)
{
    CheckState({bsIdle});
    CheckProjectType({1});
    AddFileToFolder(Source, Folder, Name, Mode, TargetPath);
}

void TKorBurner::AddFolder(const QString& Source, const QString& Mask, const QString& Target, int Mode, bool Recursive)
{
    CheckState({bsIdle});
    CheckProjectType({1});
    AddFolderEntries(Source, Mask, Target, Mode, Recursive);
}

void TKorBurner::AddFolderEntries(const QString& Source, const QString& Mask, const QString& Target, int Mode,
                                  bool Recursive)
{
    const QDir dir(Source);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        // Links are skipped, so a link to a parent folder cannot make the recursion endless.
        if (entry.isSymLink())
            continue;
        if (entry.isDir()) {
            if (!Recursive)
                continue;
            // The mask applies to files only. A sub-folder is created on the disc even when none
            // of its files match.
            const QString folder = Target + u'\\' + entry.fileName();
            CreateDiscFolder(folder);
            AddFolderEntries(entry.filePath(), Mask, folder, Mode, Recursive);
        } else if (MatchesFileMask(entry.fileName(), Mask)) {
            QString target;
            AddFileToFolder(entry.filePath(), Target + u'\\', QString(), Mode, target);
        }
    }
}

void TKorBurner::CreateDiscFolder(const QString& Folder)
{
    QStringList parts;
    SplitByDelimiters(Folder, {QStringLiteral("\\")}, parts);
    QString parent = QStringLiteral("\\");
    for (const QString& part : parts) {
        if (part.isEmpty())
            continue;
        CheckResult(sdk_->CreateDir(part, parent));
        parent += part + u'\\';
    }
}

void TKorBurner::AddFileToFolder(const QString& Source, const QString& Folder, const QString& Name, int Mode,
                                 QString& TargetPath)
{
    QString folder = Folder;
    if (!folder.endsWith(u'\\'))
        folder += u'\\';
    if (!folder.startsWith(u'\\'))
        folder.prepend(u'\\');
    QString fileName = Name.isEmpty() ? QFileInfo(Source).fileName() : Name;
    int64_t size = 0;
    TDateTime date = 0;
    GetFileSizeAndDate(Source, size, date);

    int index = 0;
    if (files_.Find(folder + fileName, index)) {
        // Mode decides what happens to a path already in the table: 0 replaces it if the new file
        // is later, 1 replaces it in any case, 2 looks for a free name. Other values, and mode 0
        // with a file that is not later, leave the old entry, which the check below then refuses.
        switch (Mode) {
        case 0:
            if (date > files_.Objects(index)->DateTime)
                files_.Delete(index);
            break;
        case 1:
            files_.Delete(index);
            break;
        case 2: {
            const int dot = fileName.lastIndexOf(u'.');
            const QString ext = dot >= 0 ? fileName.mid(dot) : QString();
            QString base = dot >= 0 ? fileName.left(dot) : fileName;
            int value = 1;
            const int dash = base.lastIndexOf(u'-');
            // A number after the last dash is counted on instead of adding a second one: photo.jpg
            // becomes photo-2.jpg, and photo-5.jpg becomes photo-6.jpg. With a-b.txt the part
            // after the dash is no number, so the result is a-b-2.txt.
            if (dash >= 0) {
                bool ok = false;
                const int n = base.mid(dash + 1).toInt(&ok);
                if (ok) {
                    value = n;
                    base = base.left(dash);
                }
            }
            QString candidate;
            // Each name is looked up in the same folder until a free one is found, so photo-2.jpg
            // already present leads to photo-3.jpg.
            do {
                ++value;
                candidate = base + u'-' + QString::number(value) + ext;
            } while (files_.Find(folder + candidate, index));
            fileName = candidate;
            break;
        }
        default:
            break;
        }
        // An entry that stays is refused before the project is touched, so project and
        // table never disagree.
        if (files_.Find(folder + fileName, index))
            throw EListError(Text(SDuplicatesNotAllowed));
    }

    QStringList parts;
    // The closing backslash is cut off so that no empty part follows the last folder.
    SplitByDelimiters(folder.left(folder.size() - 1), {QStringLiteral("\\")}, parts);
    QString parent = QStringLiteral("\\");
    for (int i = 0; i < parts.size(); ++i) {
        if (i == 0 && parts[i].isEmpty())
            continue; // the root
        CheckResult(sdk_->CreateDir(parts[i], parent));
        parent += parts[i] + u'\\';
    }
    CheckResult(sdk_->AddFile(Source, folder, fileName, projectType_ == 2 || projectType_ == 3, 0));

    // The table entry is made only after the layer accepted the file, so a failure there adds
    // none.
    auto entry = std::make_unique<TFileEntry>();
    entry->Kind = 1;
    entry->Source = Source;
    entry->Path = folder + fileName;
    entry->DateTime = date;
    entry->Size = size;
    files_.AddObject(folder + fileName, std::move(entry));
    TargetPath = folder + fileName;
}

bool TKorBurner::FileExists(const QString& Path)
{
    CheckProjectType({1});
    return files_.IndexOf(Path.startsWith(u'\\') ? Path : u'\\' + Path) >= 0;
}

void TKorBurner::SetVolumeLabel(const QString& Text)
{
    CheckState({bsIdle});
    CheckProjectType({1});
    sdk_->SetVolumeLabel(Text);
    CheckLastError();
}

void TKorBurner::SetImageFileName(const QString& Text)
{
    // Setting the same name again is allowed even while an operation runs; a change needs the idle
    // state.
    if (Text == imageFileName_)
        return;
    CheckState({bsIdle});
    imageFileName_ = Text;
}

void TKorBurner::SetWriteFlags(uint8_t Flags)
{
    CheckState({bsIdle});
    writeFlags_ = Flags;
}

void TKorBurner::SetCopies(int Count)
{
    // An image is written once, so the requested number is ignored without an error.
    if (ImageRecorderSelected()) {
        copies_ = 1;
        return;
    }
    CheckDevice();
    CheckState({bsIdle});
    CheckProjectType({1, 2, 3, 4});
    copies_ = Count;
}

// ---------------------------------------------------------------------------------------
// Checks

void TKorBurner::CheckDevice()
{
    if (deviceIndex_ < 0)
        Raise(SNoDeviceSelected);
    if (ImageRecorderSelected() && imageFileName_.isEmpty())
        Raise(SInvalidFileName);
}

void TKorBurner::CheckState(TStates Allowed)
{
    // The state is read once, so the tests below agree with each other even if it changes
    // meanwhile.
    const uint8_t state = state_;
    if (state == bsIdle) {
        // So the speed list is read again after every check while idle.
        speeds_.clear();
        speedsFilled_ = false;
    }
    if (Contains(Allowed, state))
        return;
    // Passing bsIdleReady asks for an idle burner with a ready drive. That state is never stored
    // in state_, so it is settled here by asking the drive. The recorder counts as ready.
    if (!(state == bsIdle && Contains(Allowed, bsIdleReady)))
        Raise(SOperationNotAllowed);
    if (ImageRecorderSelected())
        return;
    const bool ready = sdk_->IsDeviceReady();
    CheckLastError();
    if (!ready)
        Raise(SDriveNotReady);
}

void TKorBurner::CheckProjectType(TStates Allowed)
{
    if (Contains(Allowed, projectType_))
        return;
    Raise(projectType_ == 0 ? SNoProjectCreated : SOperationNotAllowedType);
}

void TKorBurner::CheckCopies()
{
    if (copies_ < 1)
        copies_ = 1;
    // Counts below 1 have become 1 by now. Several copies are refused after a session import and
    // for an image.
    if (copies_ > 1 && (sessionImported_ || ImageRecorderSelected()))
        Raise(SOnlyOneCopyAllowed);
}

void TKorBurner::CheckResult(bool Ok)
{
    if (!Ok)
        throw EKorBurner(sdk_->GetText(sdk_->LastError()));
}

void TKorBurner::CheckLastError()
{
    if (sdk_->LastError() != errNone)
        throw EKorBurner(sdk_->GetText(sdk_->LastError()));
}

void TKorBurner::ApplyWriteOptions()
{
    // The switches are built anew for each job. Joliet applies to project type 1 only, and types 2
    // to 4 are finalized even without the flag.
    uint32_t switches = 0;
    if ((writeFlags_ & wfJoliet) && projectType_ == 1)
        switches |= osJolietFileSystem;
    if ((writeFlags_ & wfFinalize) || Contains({2, 3, 4}, projectType_))
        switches |= osFinalize;
    if (writeFlags_ & wfPerformOPC)
        switches |= osPerformOPC;
    if (writeFlags_ & wfUnderrunProtection)
        switches |= osUnderrunProtection;
    sdk_->SetSwitches(switches);
    CheckLastError();
}

// ---------------------------------------------------------------------------------------
// Operations

void TKorBurner::StartWrite()
{
    CheckDevice();
    CheckState({bsIdleReady});
    CheckProjectType({1, 2, 3, 4});
    CheckCopies();
    copiesWritten_ = 0;
    ApplyWriteOptions();
    // Everything that can be refused is checked before state_ changes, so an exception leaves the
    // burner idle.
    if (ImageRecorderSelected()) {
        if (projectType_ != 1)
            Raise(SOperationNotAllowedType);
        SetOperationText(Text(SWriteISOImage));
        CheckResult(sdk_->PrepareISO());
        CheckResult(sdk_->BuildISO(imageFileName_));
        state_ = bsWritingImage;
        return;
    }
    SetOperationText(Text(SWritingDataToDisc));
    CheckResult(sdk_->Prepare());
    CheckResult(sdk_->Burn());
    state_ = bsWriting;
}

void TKorBurner::Erase()
{
    CheckDevice();
    CheckState({bsIdleReady});
    ApplyWriteOptions();
    SetOperationText(Text(SDeleteMedium));
    CheckResult(sdk_->Erase(true));
    state_ = bsErasing;
}

void TKorBurner::Abort()
{
    CheckState({bsVerifying, bsWaitNextMedium, bsWaitVerifyMedium});
    if (state_ == bsVerifying) {
        // The run's own end, should it still come, is not awaited any more: the end goes
        // through FinishTimerTick once.
        verifyRun_ = 0;
        verifyThread_->Cancel();
        percent_ = 0;
        finishTimer_->start();
        return;
    }
    // While waiting for a disc nothing runs in the layer, so the job can end here at once.
    readyTimer_->stop();
    if (OnDone)
        OnDone(this, ErrorText());
    state_ = bsIdle;
}

void TKorBurner::CheckWrittenFiles()
{
    bool missing = false;
    try {
        // Opening the files is enough here, since their content is compared later by the verify
        // thread. One missing file ends the search.
        std::unique_ptr<ITree> tree = sdk_->OpenWrittenTree(driveLetter_);
        for (int i = files_.Count() - 1; i >= 0 && !missing; --i) {
            const TFileEntry& entry = *files_.Objects(i);
            if (entry.Kind != 1)
                continue;
            try {
                tree->OpenFile(entry.Path);
            } catch (const Exception&) {
                missing = true;
            }
        }
    } catch (const Exception&) {
        missing = true;
    }
    if (missing) {
        // The caller waits for a ready drive in any case, so after this the verify run begins once
        // a disc is back in.
        CheckResult(sdk_->EjectDevice());
        sdk_->CloseDevice();
    }
}

void TKorBurner::FinishTimerTick()
{
    // The timer repeats by itself, so it is stopped first to make each start give one tick.
    finishTimer_->stop();
    const uint8_t state = state_;
    if (state == bsIdle)
        return; // a late start of the timer: nothing runs that could end
    // A disc that failed ends the job with its error: neither verified nor followed by
    // more copies, whose success would report the job as done.
    const bool failed = state == bsWriting && !ErrorText().isEmpty();
    try {
        if (state == bsWriting && !failed && (writeFlags_ & wfVerify) && projectType_ == 1) {
            CheckWrittenFiles();
            state_ = bsWaitVerifyMedium;
            readyTimer_->start();
        } else {
            if (Contains({3, 4, 5, 7}, state) && (writeFlags_ & wfEject))
                CheckResult(sdk_->EjectDevice());
            // With 3 copies and no verification, the counter reaches 1 and 2 and waits for the
            // next disc each time; at 3 the job ends.
            ++copiesWritten_;
            if (state == bsWriting && !failed && copiesWritten_ < copies_) {
                state_ = bsWaitNextMedium;
                readyTimer_->start();
            }
        }
    } catch (const Exception& e) {
        // A failure between two steps ends the whole job with that error, instead of leaving it in
        // a state no timer would move on.
        EndOperation(e.Message());
        return;
    }
    if (state_ == bsWaitVerifyMedium || state_ == bsWaitNextMedium) {
        if (OnMediumChange)
            OnMediumChange(this);
        return;
    }
    // The state is still that of the finished job while OnDone runs, so its handler cannot start
    // another operation.
    if (OnDone)
        OnDone(this, ErrorText());
    state_ = bsIdle;
}

void TKorBurner::ReadyTimerTick()
{
    readyTimer_->stop();
    const uint8_t state = state_;
    if (state != bsWaitNextMedium && state != bsWaitVerifyMedium)
        return;
    try {
        if (!sdk_->IsDeviceReady()) {
            // An unready drive is asked again after the next interval, with no limit on the number
            // of tries; Abort ends the waiting.
            readyTimer_->start();
            return;
        }
        if (state == bsWaitNextMedium) {
            SetOperationText(Text(SWritingDataToDisc));
            CheckResult(sdk_->Burn());
            state_ = bsWriting;
            return;
        }
        SetOperationText(Text(SVerifyingData));
        // The number is stored before the run starts, or the events of a very short run would not
        // be recognised and the job would never end.
        verifyRun_ = verifyThread_->NextRunNumber();
        verifyThread_->StartVerify(
            driveLetter_, &files_, [this](TObject* Sender, int Percent) { VerifyProgress(Sender, Percent); },
            [this](TObject* Sender, int Errors) { VerifyDone(Sender, Errors); });
        state_ = bsVerifying;
    } catch (const Exception& e) {
        EndOperation(e.Message());
        return;
    }
    SyncProgress();
}

void TKorBurner::EndOperation(const QString& Error)
{
    readyTimer_->stop();
    finishTimer_->stop();
    // Run numbers start at 1, so 0 means that no run is awaited and late events of a verify run
    // are dropped.
    verifyRun_ = 0;
    SetErrorText(Error);
    if (OnDone)
        OnDone(this, Error);
    state_ = bsIdle;
}

// ---------------------------------------------------------------------------------------
// Events (on the layer's thread or the verify thread)

void TKorBurner::SyncProgress()
{
    // On a worker thread this waits until the handler has returned, so the layer or the verify run
    // pauses for that time.
    channel_->Call([this] {
        if (OnProgress)
            OnProgress(this, percent_, OperationText());
    });
}

void TKorBurner::StartFinishTimer()
{
    // A timer can be started only on the thread it belongs to, so other threads post the start and
    // go on without waiting.
    if (OnMainThread()) {
        finishTimer_->start();
        return;
    }
    channel_->Post([this] { finishTimer_->start(); });
}

void TKorBurner::FileAdded(const QString& FullPath, const QString& JolietName, const QString& ISOName,
                           const QString& UDFName, TDateTime DateTime, double Size)
{
    // The event also comes outside an import, where AddFileToFolder makes the entries itself.
    if (!importingSession_)
        return;
    QString path = FullPath;
    // The key gets the same form as in AddFileToFolder: docs and a.txt give \docs\a.txt. A later
    // file with that path is then recognised as a duplicate.
    if (!path.endsWith(u'\\'))
        path += u'\\';
    path += JolietName;
    if (!path.startsWith(u'\\'))
        path.prepend(u'\\');
    auto entry = std::make_unique<TFileEntry>();
    entry->Kind = 0;
    entry->Path = path;
    entry->JolietName = JolietName;
    entry->ISOName = ISOName;
    entry->UDFName = UDFName;
    entry->DateTime = DateTime;
    entry->Size = int64_t(Size);
    files_.AddObject(path, std::move(entry));
}

void TKorBurner::Process(double Percent, double DeviceBuffer, double Cache, double, double)
{
    // Progress of the layer must not overwrite that of the verify run.
    if (state_ == bsVerifying)
        return;
    percent_ = PercentByte(Percent);
    deviceBuffer_ = PercentByte(DeviceBuffer);
    cache_ = PercentByte(Cache);
    // The data is written at 100, but the job goes on until BurnDone, so the text changes to tell
    // what is still running.
    if (percent_ == 100 && state_ == bsWriting)
        SetOperationText(Text(SLeadInLeadOut));
    SyncProgress();
}

void TKorBurner::VideoScanner(double Percent, const QString&)
{
    percent_ = PercentByte(Percent);
    SyncProgress();
}

void TKorBurner::VideoScanDone(const QString&, const QString& Error, int, int)
{
    percent_ = 0;
    SetErrorText(Error);
    StartFinishTimer();
}

void TKorBurner::EraseDone(const QString& Error)
{
    OperationDone(Error);
}

void TKorBurner::BurnDone(const QString& Error)
{
    OperationDone(Error);
}

void TKorBurner::OperationDone(const QString& Error)
{
    percent_ = 0;
    deviceBuffer_ = 0;
    cache_ = 0;
    // Texts and percentages are set before the last progress event, so the handler sees the
    // cleared values. The timer comes last because its tick reads the error text to choose the
    // next step.
    SetOperationText(QString());
    SetErrorText(Error);
    SyncProgress();
    StartFinishTimer();
}

void TKorBurner::VerifyProgress(TObject* Sender, int Percent)
{
    // Progress of an aborted run no longer matches verifyRun_ and is dropped.
    if (verifyRun_ != static_cast<TVerifyThread*>(Sender)->RunNumber())
        return;
    percent_ = PercentByte(Percent);
    SyncProgress();
}

void TKorBurner::VerifyDone(TObject* Sender, int Errors)
{
    // Only the end of the awaited run counts; a run that Abort ended is over already.
    uint64_t run = static_cast<TVerifyThread*>(Sender)->RunNumber();
    // Comparing and resetting is one atomic step, so this end and an Abort on the main thread
    // cannot both claim the run. If run 4 is awaited, its end sets the number to 0. The test for 0
    // is needed because 0 would match when nothing is awaited.
    if (run == 0 || !verifyRun_.compare_exchange_strong(run, 0))
        return;
    percent_ = 0;
    // No errors leave the text empty, which OnDone passes on as success. With 3 errors it reads
    // "Found 3 errors checking the written data."
    SetErrorText(Errors == 0 ? QString() : FormatMessage(Text(SFoundErrorsChecking), {QString::number(Errors)}));
    StartFinishTimer();
}
