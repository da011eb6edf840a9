#include "common/base/CacheObjects.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QThread>
#include <QtGlobal>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <future>
#include <mutex>

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#ifdef __SANITIZE_THREAD__
#include <sanitizer/tsan_interface.h>
#endif

namespace {

const char* const SInternalAdd = "Internal: TObjectEntries.Add";
const char* const SInternalIndexOf = "Internal: TObjectEntries.IndexOf";

// Variant type codes of the 8-bit string and the string argument; no variant of ours
// carries them, but keys of these types are strings all the same.
constexpr VARTYPE varString = 0x0100;
constexpr VARTYPE varStrArg = 0x0048;

enum class TKeyKind { Empty, Integer, String, Unsupported };

TKeyKind KeyKind(const Variant& key)
{
    switch (key.VarType()) {
    case VT_EMPTY:
        return TKeyKind::Empty;
    case VT_I2:
    case VT_I4:
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_I8:
        return TKeyKind::Integer;
    case VT_BSTR:
    case varString:
    case varStrArg:
        return TKeyKind::String;
    default:
        return TKeyKind::Unsupported;
    }
}

void Assert(bool condition, const char* what)
{
    if (!condition)
        throw EAssertionFailed(QStringLiteral("Assertion failed: %1").arg(QLatin1String(what)));
}

// Now as a TDateTime. Asking Qt for the local time looks at the time-zone file every time,
// far too slow for every request; the offset from UTC is refreshed once a minute instead.
TDateTime Now()
{
    static std::atomic<int64_t> offsetMs{0};
    static std::atomic<int64_t> refreshedAt{-1};
    const int64_t steady = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count();
    const int64_t last = refreshedAt.load(std::memory_order_acquire);
    if (last < 0 || steady - last > 60000) {
        offsetMs.store(int64_t(QDateTime::currentDateTime().offsetFromUtc()) * 1000, std::memory_order_relaxed);
        refreshedAt.store(steady, std::memory_order_release);
    }
    const int64_t local = QDateTime::currentMSecsSinceEpoch() + offsetMs.load(std::memory_order_relaxed);
    return double(local) / 86400000.0 + 25569.0; // 25569 days from 1899-12-30 to 1970-01-01
}

// String keys are kept case-folded, so that a plain comparison ignores letter case.
QString FoldedKey(const Variant& key)
{
    return key.AsString().toCaseFolded();
}

int CompareStringKeys(const TCacheEntry* a, uint16_t classIndex, const QString& key)
{
    if (a->ClassIndex != classIndex)
        return a->ClassIndex < classIndex ? -1 : 1;
    return a->StringKey.compare(key);
}

// True when Size more bytes stay below (Strict) or do not go above the limit; no overflow.
bool FitsBudget(uint64_t used, uint64_t size, uint64_t limit, bool strict)
{
    if (used > limit)
        return false;
    const uint64_t room = limit - used;
    return strict ? size < room : size <= room;
}

void SetIdlePriority()
{
#ifdef SCHED_IDLE
    sched_param param{};
    param.sched_priority = 0;
    pthread_setschedparam(pthread_self(), SCHED_IDLE, &param);
#endif
}

void ReportThreadException(const char* thread)
{
    try {
        throw;
    } catch (const std::exception& e) {
        qWarning("Object loader %s: %s", thread, e.what());
    } catch (...) {
        qWarning("Object loader %s: unknown exception", thread);
    }
}

} // namespace

// ---------------------------------------------------------------------------------------
// Helpers of the loader

// The auto-reset events of the threads (the load threads, then the free thread), under one
// lock so that tests can see every thread waiting at the same moment.
class TThreadSignals {
public:
    explicit TThreadSignals(int Threads) : signalled_(std::size_t(Threads), false), waiting_(std::size_t(Threads), false) {}

    void SetAll()
    {
        std::lock_guard<std::mutex> g(mutex_);
        std::fill(signalled_.begin(), signalled_.end(), true);
        cv_.notify_all();
    }
    void Wait(int which)
    {
        std::unique_lock<std::mutex> g(mutex_);
        waiting_[std::size_t(which)] = true;
        cv_.wait(g, [&] { return bool(signalled_[std::size_t(which)]); });
        waiting_[std::size_t(which)] = false;
        signalled_[std::size_t(which)] = false;
    }
    bool AllIdle()
    {
        std::lock_guard<std::mutex> g(mutex_);
        for (std::size_t i = 0; i < waiting_.size(); ++i)
            if (!waiting_[i] || signalled_[i])
                return false;
        return true;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<bool> signalled_;
    std::vector<bool> waiting_;
};

// Re-entrant lock that clients hold to keep the load thread from starting a new round.
// The load thread only passes it, and stops waiting when the cache goes, so a client
// that forgot EndAccess cannot hang the destructor.
class TAccessLock {
public:
    void Acquire()
    {
        std::unique_lock<std::mutex> g(mutex_);
        const auto me = std::this_thread::get_id();
        if (depth_ > 0 && owner_ == me) {
            ++depth_;
            return;
        }
        cv_.wait(g, [&] { return depth_ == 0; });
        owner_ = me;
        depth_ = 1;
    }
    // False when the calling thread does not hold the lock.
    bool Release()
    {
        std::lock_guard<std::mutex> g(mutex_);
        if (depth_ == 0 || owner_ != std::this_thread::get_id())
            return false;
        if (--depth_ == 0) {
            owner_ = std::thread::id();
            cv_.notify_all();
        }
        return true;
    }
    // Waits while a client holds the lock; false when the cache is going. Returns early
    // (true) when JobWaiting says there is pool work, which the lock does not hold off.
    bool Pass(const std::atomic<bool>& terminated, const std::function<bool()>& JobWaiting)
    {
        std::unique_lock<std::mutex> g(mutex_);
        ++passing_;
        cv_.wait(g, [&] { return depth_ == 0 || terminated.load() || JobWaiting(); });
        --passing_;
        return !terminated.load();
    }
    // Wakes the threads waiting in Pass to look again.
    void Nudge()
    {
        std::lock_guard<std::mutex> g(mutex_);
        cv_.notify_all();
    }
    void Terminate()
    {
        std::lock_guard<std::mutex> g(mutex_);
        cv_.notify_all();
    }
    bool IsLocked()
    {
        std::lock_guard<std::mutex> g(mutex_);
        return depth_ > 0;
    }
    bool Waiting()
    {
        std::lock_guard<std::mutex> g(mutex_);
        return passing_ > 0 && depth_ > 0;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::thread::id owner_;
    int depth_ = 0;
    int passing_ = 0;
};

// Callback calls waiting for the main thread. Shared with the posted tasks, so a task that
// runs after the cache has gone finds an empty list.
class TPendingCalls : public std::enable_shared_from_this<TPendingCalls> {
public:
    // On a worker thread: hands the call to the main thread and waits until it has run;
    // an exception of the callback is raised again here.
    void Call(IMainThreadDispatcher& dispatcher, const TObjLoadEvent& callback, TObject* sender,
              TObjLoadParams& params)
    {
        Record record{&callback, sender, &params, false, nullptr};
        {
            std::lock_guard<std::mutex> g(mutex_);
            queue_.push_back(&record);
            cv_.notify_all();
        }
        dispatcher.Post([self = shared_from_this()] { self->RunOne(); });
        {
            std::unique_lock<std::mutex> g(mutex_);
            cv_.wait(g, [&] { return record.Done; });
        }
        if (record.Error)
            std::rethrow_exception(record.Error);
    }

    // On the main thread: runs the first waiting call; false when there was none.
    bool RunOne()
    {
        Record* record;
        {
            std::lock_guard<std::mutex> g(mutex_);
            if (queue_.empty())
                return false;
            record = queue_.front();
            queue_.pop_front();
        }
        try {
            (*record->Callback)(record->Sender, *record->Params);
        } catch (...) {
            record->Error = std::current_exception();
        }
        std::lock_guard<std::mutex> g(mutex_);
        record->Done = true;
        cv_.notify_all();
        return true;
    }

    bool Empty()
    {
        std::lock_guard<std::mutex> g(mutex_);
        return queue_.empty();
    }

    void ThreadFinished()
    {
        std::lock_guard<std::mutex> g(mutex_);
        ++finished_;
        cv_.notify_all();
    }

    // On the main thread while the cache goes: serves the calls until both threads ended.
    void ServeUntilFinished(int threads)
    {
        std::unique_lock<std::mutex> g(mutex_);
        for (;;) {
            while (!queue_.empty()) {
                g.unlock();
                RunOne();
                g.lock();
            }
            if (finished_ >= threads)
                return;
            cv_.wait(g, [&] { return !queue_.empty() || finished_ >= threads; });
        }
    }

private:
    struct Record {
        const TObjLoadEvent* Callback;
        TObject* Sender;
        TObjLoadParams* Params;
        bool Done = false;
        std::exception_ptr Error;
    };

    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Record*> queue_;
    int finished_ = 0;
};

// ---------------------------------------------------------------------------------------
// Dispatcher

namespace {

// Qt's event queue synchronises through futexes the thread sanitizer does not see; the
// two marks tell it that the task handed over is complete before the main thread runs it.
void HandOverRelease(void* task)
{
#ifdef __SANITIZE_THREAD__
    __tsan_release(task);
#else
    Q_UNUSED(task);
#endif
}

void HandOverAcquire(void* task)
{
#ifdef __SANITIZE_THREAD__
    __tsan_acquire(task);
#else
    Q_UNUSED(task);
#endif
}

QEvent::Type TaskEventType()
{
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

class TTaskEvent : public QEvent {
public:
    explicit TTaskEvent(std::function<void()> task) : QEvent(TaskEventType()), Task(std::move(task)) {}
    std::function<void()> Task;
};

class TTaskReceiver : public QObject {
public:
    bool event(QEvent* e) override
    {
        HandOverAcquire(e);
        if (e->type() != TaskEventType())
            return QObject::event(e);
        static_cast<TTaskEvent*>(e)->Task();
        return true;
    }
};

} // namespace

TQtMainThreadDispatcher::TQtMainThreadDispatcher() : receiver_(std::make_unique<TTaskReceiver>())
{
    if (QCoreApplication* app = QCoreApplication::instance())
        receiver_->moveToThread(app->thread());
}

TQtMainThreadDispatcher::~TQtMainThreadDispatcher()
{
    // Tasks still queued are dropped with the receiver; no one waits for them any more.
    if (receiver_->thread() != QThread::currentThread())
        receiver_.release()->deleteLater();
}

bool TQtMainThreadDispatcher::IsMainThread() const
{
    // Without an application there is no main-thread loop; every thread counts as main.
    QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

void TQtMainThreadDispatcher::Post(std::function<void()> task)
{
    if (!QCoreApplication::instance()) {
        task();
        return;
    }
    auto* event = new TTaskEvent(std::move(task));
    HandOverRelease(event);
    QCoreApplication::postEvent(receiver_.get(), event); // takes ownership
}

// ---------------------------------------------------------------------------------------
// Order

int CompareCacheEntries(const TCacheEntry* A, const TCacheEntry* B)
{
    if (A == B)
        return 0;
    // Loaded entries first, then those that will not be loaded, then the ones to load.
    const auto group = [](const TCacheEntry* e) { return e->Loaded ? 0 : (e->Failed ? 1 : 2); };
    const int ga = group(A);
    const int gb = group(B);
    if (ga != gb)
        return ga < gb ? -1 : 1;
    if (A->LockCount != B->LockCount)
        return A->LockCount < B->LockCount ? -1 : 1;
    if (A->Priority != B->Priority)
        return A->Priority < B->Priority ? -1 : 1;
    if (A->TimeStamp != B->TimeStamp)
        return A->TimeStamp < B->TimeStamp ? -1 : 1;
    return std::less<const TCacheEntry*>()(A, B) ? -1 : 1;
}

int CompareEntryRank(const TCacheEntry* A, const TCacheEntry* B)
{
    if (A->LockCount != B->LockCount)
        return A->LockCount > B->LockCount ? 1 : -1;
    if (A->Priority != B->Priority)
        return A->Priority > B->Priority ? 1 : -1;
    if (A->TimeStamp != B->TimeStamp)
        return A->TimeStamp > B->TimeStamp ? 1 : -1;
    return 0;
}

// ---------------------------------------------------------------------------------------
// TObjectEntries

TObjectEntries::TObjectEntries()
{
    IntegerKeys.SetSortMode(smAscending);
    IntegerKeys.SetDuplicates(dupAcceptValue);
    Order.SetSorted(true);
    Order.SetDuplicates(TDuplicates::dupAccept);
    Order.OnCompare = [](TObject*, void* a, void* b, int& result) {
        result = CompareCacheEntries(static_cast<TCacheEntry*>(a), static_cast<TCacheEntry*>(b));
    };
}

TObjectEntries::~TObjectEntries()
{
    for (int i = 0; i < Order.Count(); ++i)
        delete static_cast<TCacheEntry*>(Order.Get(i));
}

TCacheEntry* TObjectEntries::FindIntKey(uint16_t ClassIndex, int64_t Key, int* IndexPos) const
{
    int i = 0;
    if (!IntegerKeys.Find(Key, i))
        return nullptr;
    // Equal keys of several classes sit side by side.
    for (; i < IntegerKeys.Count() && IntegerKeys.GetValue(i) == Key; ++i) {
        auto* e = static_cast<TCacheEntry*>(IntegerKeys.GetObject(i));
        if (e->ClassIndex == ClassIndex) {
            if (IndexPos)
                *IndexPos = i;
            return e;
        }
    }
    return nullptr;
}

TCacheEntry* TObjectEntries::FindStringKey(uint16_t ClassIndex, const QString& Key, int* IndexPos) const
{
    const auto it = std::lower_bound(StringKeys.begin(), StringKeys.end(), 0,
                                     [&](const TCacheEntry* e, int) { return CompareStringKeys(e, ClassIndex, Key) < 0; });
    if (it == StringKeys.end() || CompareStringKeys(*it, ClassIndex, Key) != 0)
        return nullptr;
    if (IndexPos)
        *IndexPos = int(it - StringKeys.begin());
    return *it;
}

TCacheEntry* TObjectEntries::Add(uint16_t ClassIndex, const Variant& Key, TDateTime Now)
{
    const TKeyKind kind = KeyKind(Key);
    if (kind != TKeyKind::Integer && kind != TKeyKind::String)
        throw EObjectLoader(QString::fromLatin1(SInternalAdd));
    auto entry = std::make_unique<TCacheEntry>();
    entry->ClassIndex = ClassIndex;
    entry->Key = Key;
    entry->IsStringKey = kind == TKeyKind::String;
    if (entry->IsStringKey)
        entry->StringKey = FoldedKey(Key);
    else
        entry->IntKey = Key.AsInt64();
    entry->TimeStamp = Now;
    AddEntry(entry.get());
    return entry.release();
}

void TObjectEntries::AddEntry(TCacheEntry* Entry)
{
    const TKeyKind kind = KeyKind(Entry->Key);
    if (kind == TKeyKind::Integer && !Entry->IsStringKey) {
        IntegerKeys.AddObject(Entry->IntKey, Entry);
    } else if (kind == TKeyKind::String && Entry->IsStringKey) {
        const auto it = std::lower_bound(StringKeys.begin(), StringKeys.end(), 0, [&](const TCacheEntry* e, int) {
            return CompareStringKeys(e, Entry->ClassIndex, Entry->StringKey) < 0;
        });
        StringKeys.insert(it, Entry);
    } else {
        throw EObjectLoader(QString::fromLatin1(SInternalAdd));
    }
    Order.Add(Entry);
}

TCacheEntry* TObjectEntries::Extract(int Position)
{
    auto* entry = static_cast<TCacheEntry*>(Order.Get(Position));
    int at = -1;
    if (entry->IsStringKey) {
        if (FindStringKey(entry->ClassIndex, entry->StringKey, &at) != entry)
            throw EObjectLoader(QString::fromLatin1(SInternalIndexOf));
        StringKeys.erase(StringKeys.begin() + at);
    } else {
        if (FindIntKey(entry->ClassIndex, entry->IntKey, &at) != entry)
            throw EObjectLoader(QString::fromLatin1(SInternalIndexOf));
        IntegerKeys.Delete(at);
    }
    Order.Delete(Position);
    return entry;
}

void TObjectEntries::Delete(int Position)
{
    delete Extract(Position);
}

TCacheEntry* TObjectEntries::Find(uint16_t ClassIndex, const Variant& Key) const
{
    switch (KeyKind(Key)) {
    case TKeyKind::Integer:
        return FindIntKey(ClassIndex, Key.AsInt64(), nullptr);
    case TKeyKind::String:
        return FindStringKey(ClassIndex, FoldedKey(Key), nullptr);
    default:
        throw EObjectLoader(QString::fromLatin1(SInternalIndexOf));
    }
}

int TObjectEntries::IndexOf(uint16_t ClassIndex, const Variant& Key) const
{
    TCacheEntry* entry = Find(ClassIndex, Key);
    return entry ? IndexOfEntry(entry) : -1;
}

int TObjectEntries::IndexOfEntry(TCacheEntry* Entry) const
{
    return Order.IndexOf(Entry);
}

void TObjectEntries::RemoveFromOrder(TCacheEntry* Entry)
{
    const int at = Order.IndexOf(Entry);
    if (at < 0)
        throw EObjectLoader(QString::fromLatin1(SInternalIndexOf));
    Order.Delete(at);
}

void TObjectEntries::InsertIntoOrder(TCacheEntry* Entry)
{
    Order.Add(Entry);
}

// ---------------------------------------------------------------------------------------
// TObjectLoader

uint64_t TObjectLoader::TotalPhysicalMemory()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    return uint64_t(pages) * uint64_t(pageSize);
}

TObjectLoader::TObjectLoader(std::shared_ptr<IMainThreadDispatcher> Dispatcher, uint64_t TotalPhysical, int Threads)
    : Dispatcher(Dispatcher ? std::move(Dispatcher) : std::make_shared<TQtMainThreadDispatcher>()),
      TotalPhysical(TotalPhysical ? TotalPhysical : TotalPhysicalMemory()),
      LoadThreadCount(Threads > 0 ? Threads : std::max(1, int(std::thread::hardware_concurrency()))),
      AccessLock(std::make_unique<TAccessLock>()),
      PendingCalls(std::make_shared<TPendingCalls>()),
      Signals(std::make_unique<TThreadSignals>(LoadThreadCount + 1))
{
    UpdateMemoryLimit();
    for (int i = 0; i < LoadThreadCount; ++i)
        LoadThreads.emplace_back([this, i] { LoadThreadExecute(i); });
    FreeThread = std::thread([this] { FreeThreadExecute(); });
}

TObjectLoader* TObjectLoader::CreateWithPercentage(uint8_t Percent, std::shared_ptr<IMainThreadDispatcher> Dispatcher,
                                                   uint64_t TotalPhysical, int LoadThreads)
{
    auto* loader = new TObjectLoader(std::move(Dispatcher), TotalPhysical, LoadThreads);
    {
        TXLockGuard g(loader->Entries.Lock);
        loader->MemoryPercentage = Percent;
        loader->UpdateMemoryLimit();
    }
    loader->WakeThreads();
    return loader;
}

ComPtr<IObjectLoader> CreateObjectLoader(uint8_t Percent, std::shared_ptr<IMainThreadDispatcher> Dispatcher)
{
    return ComPtr<IObjectLoader>(TObjectLoader::CreateWithPercentage(Percent, std::move(Dispatcher)));
}

TObjectLoader::~TObjectLoader()
{
    QStringList broken;
    if (AccessLock->IsLocked())
        broken << QStringLiteral("the access lock is held");

    Terminated = true;
    AccessLock->Terminate();
    Signals->SetAll();
    // A thread may be waiting for the main thread; serve it until all have ended.
    if (Dispatcher->IsMainThread())
        PendingCalls->ServeUntilFinished(LoadThreadCount + 1);
    for (std::thread& t : LoadThreads)
        t.join();
    FreeThread.join();
    RunLeftJobs();

    {
        TXLockGuard g(Entries.Lock);
        for (int i = int(Classes.size()) - 1; i >= 0; --i) {
            if (Classes[std::size_t(i)]) {
                Classes[std::size_t(i)].reset();
                FreeAllOfClass(uint16_t(i));
            }
        }
        bool open = false;
        while (Entries.Count() > 0) {
            TCacheEntry* entry = Entries.Extract(Entries.Count() - 1);
            open = open || entry->LockCount > 0 || entry->Priority > 0;
            delete entry;
        }
        if (open)
            broken << QStringLiteral("entries are still locked or requested");
        UsedMemory = 0;
    }
    if (!broken.isEmpty())
        qCritical("Assertion failed: object loader destroyed while %s", qUtf8Printable(broken.join(QLatin1String(", "))));
}

void TObjectLoader::UpdateMemoryLimit()
{
    // Rounded half to even; 64 bits hold any share of any memory size here.
    const unsigned __int128 product = (unsigned __int128)TotalPhysical * MemoryPercentage.load();
    uint64_t limit = uint64_t(product / 100);
    const unsigned rest = unsigned(product % 100);
    if (rest > 50 || (rest == 50 && (limit & 1)))
        ++limit;
    MemoryLimit = limit;
}

void TObjectLoader::WakeThreads()
{
    Signals->SetAll();
}

uint8_t TObjectLoader::GetMemoryPercentage()
{
    return MemoryPercentage;
}

void TObjectLoader::SetMemoryPercentage(uint8_t Percent)
{
    TXLockGuard g(Entries.Lock);
    const uint8_t clamped = std::min<uint8_t>(Percent, 100);
    if (clamped == MemoryPercentage)
        return;
    MemoryPercentage = clamped;
    UpdateMemoryLimit();
    WakeThreads();
}

uint64_t TObjectLoader::GetUsedMemory()
{
    return UsedMemory;
}

uint64_t TObjectLoader::GetMemoryLimit()
{
    return MemoryLimit;
}

void TObjectLoader::CheckClass(uint16_t ClassIndex) const
{
    Assert(ClassIndex < Classes.size() && Classes[ClassIndex], "invalid object class index");
}

uint16_t TObjectLoader::RegisterClass(const TObjLoadEvent& BeforeLoad, const TObjLoadEvent& AfterLoad,
                                      const TObjLoadEvent& Load, uint16_t Weight, bool BeforeLoadInMainThread,
                                      bool AfterLoadInMainThread, bool LoadInMainThread)
{
    TXLockGuard g(Entries.Lock);
    Assert(bool(Load), "object class without Load");
    Assert(Weight != 0, "object class with weight 0");
    Assert(Classes.size() <= 0xFFFF, "too many object classes");
    auto cls = std::make_shared<TObjClass>();
    cls->BeforeLoad = BeforeLoad;
    cls->AfterLoad = AfterLoad;
    cls->Load = Load;
    cls->Weight = Weight;
    cls->BeforeLoadInMainThread = BeforeLoadInMainThread;
    cls->AfterLoadInMainThread = AfterLoadInMainThread;
    cls->LoadInMainThread = LoadInMainThread;
    Classes.push_back(std::move(cls));
    return uint16_t(Classes.size() - 1);
}

void TObjectLoader::UnregisterClass(uint16_t ClassIndex)
{
    TXLockGuard g(Entries.Lock);
    CheckClass(ClassIndex);
    Classes[ClassIndex].reset();
    FreeAllOfClass(ClassIndex);
}

void TObjectLoader::FreeAllOfClass(uint16_t ClassIndex)
{
    // Collected first: FreeEntry may put a kept entry back at another position.
    std::vector<TCacheEntry*> victims;
    for (int i = Entries.Count() - 1; i >= 0; --i) {
        TCacheEntry* e = Entries.GetEntry(i);
        if (e->ClassIndex == ClassIndex)
            victims.push_back(e);
    }
    for (TCacheEntry* e : victims)
        FreeEntry(Entries.IndexOfEntry(e));
}

TCacheEntry* TObjectLoader::FindOrAdd(uint16_t ClassIndex, const Variant& Key)
{
    const TKeyKind kind = KeyKind(Key);
    if (kind != TKeyKind::Integer && kind != TKeyKind::String)
        throw EObjectLoader(QString::fromLatin1(SInternalAdd));
    if (TCacheEntry* e = Entries.Find(ClassIndex, Key))
        return e;
    return Entries.Add(ClassIndex, Key, Now());
}

TCacheEntry* TObjectLoader::FindExisting(uint16_t ClassIndex, const Variant& Key, const char* What)
{
    TCacheEntry* e = Entries.Find(ClassIndex, Key);
    if (What)
        Assert(e != nullptr, What);
    return e;
}

TObject* TObjectLoader::GetObject(uint16_t ClassIndex, const Variant& Key, bool LoadNow)
{
    TXLockGuard g(Entries.Lock);
    CheckClass(ClassIndex);
    TCacheEntry* entry = FindOrAdd(ClassIndex, Key);
    if (!entry->Loaded) {
        if (!LoadNow)
            return nullptr;
        // Nothing is evicted while this thread loads.
        struct Hold {
            TObjectLoader* self;
            explicit Hold(TObjectLoader* s) : self(s) { ++self->FreeHold; }
            ~Hold()
            {
                --self->FreeHold;
                self->WakeThreads();
            }
        } hold(this);
        LoadEntry(entry, true, false);
        entry = Entries.Find(ClassIndex, Key);
        if (!entry || !entry->Loaded)
            return nullptr;
    }
    Entries.RemoveFromOrder(entry);
    if (entry->Object) {
        Assert(entry->LockCount < 0xFFFF, "too many locks on one object");
        ++entry->LockCount;
    }
    entry->TimeStamp = Now();
    Entries.InsertIntoOrder(entry);
    return entry->Object.get();
}

bool TObjectLoader::IsLoaded(uint16_t ClassIndex, const Variant& Key)
{
    TXLockGuard g(Entries.Lock);
    CheckClass(ClassIndex);
    TCacheEntry* e = FindExisting(ClassIndex, Key, nullptr);
    return e && e->Loaded;
}

void TObjectLoader::Remove(uint16_t ClassIndex, const Variant& Key)
{
    TXLockGuard g(Entries.Lock);
    CheckClass(ClassIndex);
    if (Key.IsEmpty()) {
        FreeAllOfClass(ClassIndex);
    } else {
        const int at = Entries.IndexOf(ClassIndex, Key);
        if (at < 0)
            return;
        FreeEntry(at);
    }
    WakeThreads();
}

bool TObjectLoader::Request(uint16_t ClassIndex, const Variant& Key)
{
    return RequestAt(ClassIndex, Key, Now());
}

bool TObjectLoader::RequestAt(uint16_t ClassIndex, const Variant& Key, TDateTime TimeStamp)
{
    TXLockGuard g(Entries.Lock);
    CheckClass(ClassIndex);
    TCacheEntry* e = FindOrAdd(ClassIndex, Key);
    const uint16_t weight = Classes[ClassIndex]->Weight;
    Assert(uint32_t(e->Priority) + weight <= 0xFFFF, "too many requests on one object");
    Entries.RemoveFromOrder(e);
    e->Priority = uint16_t(e->Priority + weight);
    e->TimeStamp = TimeStamp;
    Entries.InsertIntoOrder(e);
    WakeThreads();
    return e->Loaded;
}

void TObjectLoader::CancelRequest(uint16_t ClassIndex, const Variant& Key)
{
    TXLockGuard g(Entries.Lock);
    CheckClass(ClassIndex);
    TCacheEntry* e = FindExisting(ClassIndex, Key, "CancelRequest of an unknown object");
    Assert(e->Priority > 0, "CancelRequest without Request");
    const uint16_t weight = Classes[ClassIndex]->Weight;
    Entries.RemoveFromOrder(e);
    e->Priority = e->Priority > weight ? uint16_t(e->Priority - weight) : 0;
    Entries.InsertIntoOrder(e);
    WakeThreads();
}

bool TObjectLoader::LockObject(uint16_t ClassIndex, const Variant& Key)
{
    TXLockGuard g(Entries.Lock);
    CheckClass(ClassIndex);
    TCacheEntry* e = FindOrAdd(ClassIndex, Key);
    Assert(e->LockCount < 0xFFFF, "too many locks on one object");
    Entries.RemoveFromOrder(e);
    ++e->LockCount;
    e->TimeStamp = Now();
    Entries.InsertIntoOrder(e);
    WakeThreads();
    return e->Loaded;
}

void TObjectLoader::UnlockObject(uint16_t ClassIndex, const Variant& Key)
{
    TXLockGuard g(Entries.Lock);
    CheckClass(ClassIndex);
    TCacheEntry* e = FindExisting(ClassIndex, Key, "UnlockObject of an unknown object");
    Assert(e->LockCount > 0, "UnlockObject of an unlocked object");
    Entries.RemoveFromOrder(e);
    --e->LockCount;
    Entries.InsertIntoOrder(e);
    WakeThreads();
}

void TObjectLoader::SetTimestamp(uint16_t ClassIndex, const Variant& Key, TDateTime TimeStamp)
{
    TXLockGuard g(Entries.Lock);
    CheckClass(ClassIndex);
    TCacheEntry* e = FindExisting(ClassIndex, Key, "SetTimestamp of an unknown object");
    Entries.RemoveFromOrder(e);
    e->TimeStamp = TimeStamp;
    Entries.InsertIntoOrder(e);
    WakeThreads();
}

void TObjectLoader::BeginAccess()
{
    AccessLock->Acquire();
}

void TObjectLoader::EndAccess()
{
    Assert(AccessLock->Release(), "EndAccess without BeginAccess");
    WakeThreads();
}

void TObjectLoader::RunPendingCall()
{
    PendingCalls->RunOne();
}

void TObjectLoader::CallInMainThread(const TObjLoadEvent& Callback, bool InMainThread, TObjLoadParams& Params)
{
    if (!Callback)
        return;
    if (!InMainThread || Dispatcher->IsMainThread())
        Callback(this, Params);
    else
        PendingCalls->Call(*Dispatcher, Callback, this, Params);
}

bool TObjectLoader::LoadNext()
{
    TXLockGuard g(Entries.Lock);
    const int count = Entries.Count();
    if (count == 0)
        return false;
    // The best unloaded entry that no other load thread has taken.
    TCacheEntry* candidate = nullptr;
    for (int i = count - 1; i >= 0; --i) {
        TCacheEntry* e = Entries.GetEntry(i);
        if (e->Loaded || e->Failed)
            break; // every entry from here down is loaded or will not be
        if (!e->Loading) {
            candidate = e;
            break;
        }
    }
    if (!candidate)
        return false;
    TCacheEntry* victim = Entries.GetEntry(0);
    // Outranking the first eviction candidate only counts when there is one: with nothing
    // loaded, forcing would load and evict the same entries over and over.
    const bool forced = candidate->LockCount > 0 || (victim->Loaded && CompareEntryRank(candidate, victim) == 1);
    // Loads run side by side only as far as the budget holds them all; a forced load goes
    // beyond it only on its own.
    const bool fits = FitsBudget(UsedMemory + LoadingMemory, candidate->Size, MemoryLimit, true);
    if (fits || (forced && LoadsRunning == 0)) {
        LoadEntry(candidate, false, !forced);
        return true;
    }
    return false;
}

bool TObjectLoader::LoadEntry(TCacheEntry* Entry, bool Immediate, bool CheckBudget)
{
    Assert(Entries.Lock.IsLocked(), "LoadEntry without the entries lock");
    TObjLoadParams params;
    params.ClassIndex = Entry->ClassIndex;
    params.Key = Entry->Key;
    params.Immediate = Immediate;
    if (Entry->Loaded || Entry->Failed)
        return false;
    const std::shared_ptr<TObjClass> cls = Entry->ClassIndex < Classes.size() ? Classes[Entry->ClassIndex] : nullptr;
    if (!cls)
        return false;

    const uint16_t classIndex = params.ClassIndex;
    const Variant key = params.Key;
    bool stored = false;
    // Taken by this load: the other load threads pass it by.
    Entry->Loading = true;
    ++LoadsRunning;
    uint64_t reserved = 0;
    auto finish = [&] {
        if (TCacheEntry* e = Entries.Find(classIndex, key))
            e->Loading = false;
        LoadingMemory -= reserved;
        --LoadsRunning;
    };
    Entries.Lock.Leave();
    try {
        CallInMainThread(cls->BeforeLoad, cls->BeforeLoadInMainThread, params);
        bool goOn = false;
        {
            TXLockGuard g(Entries.Lock);
            TCacheEntry* e = Entries.Find(classIndex, key);
            goOn = e && !e->Loaded && !e->Failed;
            if (goOn && CheckBudget && !FitsBudget(UsedMemory + LoadingMemory, params.Size, MemoryLimit, false)) {
                // Left alone by LoadNext until memory is freed.
                e->Size = params.Size;
                goOn = false;
            }
            if (goOn) {
                // Held for this load until its object is stored, so that the loads beside
                // it stay within the budget.
                reserved = params.Size;
                LoadingMemory += reserved;
            }
        }
        if (goOn) {
            CallInMainThread(cls->Load, cls->LoadInMainThread, params);
            TXLockGuard g(Entries.Lock);
            TCacheEntry* e = Entries.Find(classIndex, key);
            if (e && !e->Loaded && !e->Failed) {
                Entries.RemoveFromOrder(e);
                e->Object = std::move(params.Object);
                e->Size = params.Size;
                e->Loaded = true;
                UsedMemory += e->Size;
                Entries.InsertIntoOrder(e);
                stored = true;
            }
        }
        CallInMainThread(cls->AfterLoad, cls->AfterLoadInMainThread, params);
    } catch (...) {
        Entries.Lock.Enter();
        finish();
        // A load that raised is not tried again, or the load thread would repeat it forever.
        if (!stored)
            MarkFailed(classIndex, key);
        throw;
    }
    Entries.Lock.Enter();
    finish();
    return stored;
}

void TObjectLoader::MarkFailed(uint16_t ClassIndex, const Variant& Key)
{
    TCacheEntry* e = Entries.Find(ClassIndex, Key);
    if (!e || e->Loaded || e->Failed)
        return;
    Entries.RemoveFromOrder(e);
    e->Failed = true;
    Entries.InsertIntoOrder(e);
}

bool TObjectLoader::FreeNext()
{
    TXLockGuard g(Entries.Lock);
    if (UsedMemory < MemoryLimit || FreeHold > 0)
        return false;
    if (Entries.Count() == 0)
        return false;
    TCacheEntry* first = Entries.GetEntry(0);
    if (!first->Loaded || first->LockCount > 0)
        return false; // every loaded entry is locked
    FreeEntry(0);
    return true;
}

void TObjectLoader::FreeEntry(int Position)
{
    Assert(Entries.Lock.IsLocked(), "FreeEntry without the entries lock");
    TCacheEntry* e = Entries.Extract(Position);
    if (e->Loaded) {
        UsedMemory -= e->Size;
        e->Object.reset();
        e->Loaded = false;
    }
    if (e->LockCount > 0 || e->Priority > 0) {
        // Kept to be loaded again; a removed entry gets a new try, unless its class is gone.
        e->Failed = !(e->ClassIndex < Classes.size() && Classes[e->ClassIndex]);
        Entries.AddEntry(e);
    } else {
        delete e;
    }
}

void TObjectLoader::LoadThreadExecute(int Index)
{
    SetIdlePriority();
    while (!Terminated) {
        // Other work handed to the pool runs between the loads, first in, first out.
        if (RunOneJob())
            continue;
        // Passing the access lock: no new round starts while a client holds it, but the
        // pool's jobs still run (the import hands its thumbnails to them while it holds it).
        if (!AccessLock->Pass(Terminated, [this] { return HasJobs(); }))
            break;
        if (AccessLock->IsLocked())
            continue;
        try {
            if (LoadNext())
                WakeThreads();
            else if (!HasJobs())
                Signals->Wait(Index);
        } catch (...) {
            ReportThreadException("load thread");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    PendingCalls->ThreadFinished();
}

bool TObjectLoader::HasJobs()
{
    std::lock_guard<std::mutex> g(JobsMutex);
    return !Jobs.empty();
}

bool TObjectLoader::RunOneJob()
{
    std::packaged_task<void()> job;
    {
        std::lock_guard<std::mutex> g(JobsMutex);
        if (Jobs.empty())
            return false;
        job = std::move(Jobs.front());
        Jobs.pop_front();
    }
    job(); // an exception is kept in the job's future
    return true;
}

void TObjectLoader::RunLeftJobs()
{
    // Jobs no thread took before the cache went still run, so that no caller waits forever.
    while (RunOneJob()) {
    }
}

int TObjectLoader::ThreadCount() const { return LoadThreadCount; }

std::future<void> TObjectLoader::Submit(std::function<void()> Job)
{
    std::packaged_task<void()> task(std::move(Job));
    std::future<void> done = task.get_future();
    {
        std::lock_guard<std::mutex> g(JobsMutex);
        Jobs.push_back(std::move(task));
    }
    if (Terminated) {
        RunLeftJobs();
    } else {
        AccessLock->Nudge();
        WakeThreads();
    }
    return done;
}

void TObjectLoader::FreeThreadExecute()
{
    SetIdlePriority();
    while (!Terminated) {
        try {
            if (FreeNext())
                WakeThreads();
            else
                Signals->Wait(LoadThreadCount);
        } catch (...) {
            ReportThreadException("free thread");
        }
    }
    PendingCalls->ThreadFinished();
}

// ---------------------------------------------------------------------------------------
// Test access

bool TObjectLoaderTestAccess::IsIdle(TObjectLoader* Loader)
{
    return Loader->Signals->AllIdle() && Loader->PendingCalls->Empty() && !Loader->HasJobs();
}

bool TObjectLoaderTestAccess::LoadThreadHeldByAccess(TObjectLoader* Loader)
{
    return Loader->AccessLock->Waiting();
}
