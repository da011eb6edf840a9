#pragma once
// The shared cache of objects that are expensive to create (pictures, thumbnails). Objects
// are created on an idle-priority load thread and freed by an idle-priority free thread
// whenever the memory they take exceeds a share of the physical memory.

#include "common/base/XClasses.h"
#include "platform/com/ComObject.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Variant.h"
#include "platform/rtl/Classes.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Failures of the cache itself (keys of a type it cannot index).
class EObjectLoader : public Exception {
public:
    using Exception::Exception;
};

// What one load works on; created empty by the loader and handed to the three callbacks
// of the class in turn.
struct TObjLoadParams {
    uint16_t ClassIndex = 0;
    Variant Key;           // a copy of the entry's key
    bool Immediate = false; // true when GetObject loads on the caller's thread
    // Free for the callbacks to pass data from one phase to the next.
    Variant Param1;
    Variant Param2;
    Variant Param3;
    // Made by Load; the cache owns it once stored.
    std::unique_ptr<TObject> Object;
    // Bytes: BeforeLoad may set an estimate, Load sets the real size.
    uint64_t Size = 0;
};

// Sender is the loader object.
using TObjLoadEvent = std::function<void(TObject* Sender, TObjLoadParams& Params)>;

// Hands calls to the main (user-interface) thread. The loader posts a call and waits on
// its own record until the main thread has run it; so its destructor, which runs on the
// main thread, can serve the records itself while it waits for its threads.
class IMainThreadDispatcher {
public:
    virtual ~IMainThreadDispatcher() = default;
    virtual bool IsMainThread() const = 0;
    // Runs task on the main thread soon; does not wait for it.
    virtual void Post(std::function<void()> task) = 0;
};

// The production dispatcher: an event posted into the application's event loop, to a
// receiver that lives on the main thread. Create it on the main thread.
class TQtMainThreadDispatcher : public IMainThreadDispatcher {
public:
    TQtMainThreadDispatcher();
    ~TQtMainThreadDispatcher() override;
    TQtMainThreadDispatcher(const TQtMainThreadDispatcher&) = delete;
    TQtMainThreadDispatcher& operator=(const TQtMainThreadDispatcher&) = delete;

    bool IsMainThread() const override;
    void Post(std::function<void()> task) override;

private:
    std::unique_ptr<QObject> receiver_;
};

constexpr Guid IID_IObjectLoader = "{65BFC707-32CF-4786-8315-906202D0AF82}"_guid;

class IObjectLoader : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = IID_IObjectLoader;

    virtual uint8_t GetMemoryPercentage() = 0;
    virtual void SetMemoryPercentage(uint8_t Percent) = 0;
    virtual uint64_t GetUsedMemory() = 0;
    virtual uint64_t GetMemoryLimit() = 0;
    virtual uint16_t RegisterClass(const TObjLoadEvent& BeforeLoad, const TObjLoadEvent& AfterLoad,
                                   const TObjLoadEvent& Load, uint16_t Weight,
                                   bool BeforeLoadInMainThread, bool AfterLoadInMainThread,
                                   bool LoadInMainThread) = 0;
    virtual void UnregisterClass(uint16_t ClassIndex) = 0;
    // The cached object with one lock taken on it (release with UnlockObject), or null.
    virtual TObject* GetObject(uint16_t ClassIndex, const Variant& Key, bool LoadNow) = 0;
    virtual bool IsLoaded(uint16_t ClassIndex, const Variant& Key) = 0;
    // An empty Key removes every entry of the class.
    virtual void Remove(uint16_t ClassIndex, const Variant& Key) = 0;
    virtual bool Request(uint16_t ClassIndex, const Variant& Key) = 0;
    virtual bool RequestAt(uint16_t ClassIndex, const Variant& Key, TDateTime TimeStamp) = 0;
    virtual void CancelRequest(uint16_t ClassIndex, const Variant& Key) = 0;
    virtual bool LockObject(uint16_t ClassIndex, const Variant& Key) = 0;
    virtual void UnlockObject(uint16_t ClassIndex, const Variant& Key) = 0;
    virtual void SetTimestamp(uint16_t ClassIndex, const Variant& Key, TDateTime TimeStamp) = 0;
    // Holds the load thread off (no new load starts) until EndAccess; re-entrant.
    virtual void BeginAccess() = 0;
    virtual void EndAccess() = 0;

protected:
    ~IObjectLoader() = default;
};

// The loader's access lock for a scope; no loader, no lock. The caller keeps the loader alive.
class TObjectLoaderAccess {
public:
    explicit TObjectLoaderAccess(IObjectLoader* Loader) : loader_(Loader)
    {
        if (loader_)
            loader_->BeginAccess();
    }
    ~TObjectLoaderAccess()
    {
        if (loader_)
            loader_->EndAccess();
    }
    TObjectLoaderAccess(const TObjectLoaderAccess&) = delete;
    TObjectLoaderAccess& operator=(const TObjectLoaderAccess&) = delete;

private:
    IObjectLoader* loader_;
};

// One registered object class.
struct TObjClass {
    TObjLoadEvent BeforeLoad;
    TObjLoadEvent AfterLoad;
    TObjLoadEvent Load;
    uint16_t Weight = 1;
    bool BeforeLoadInMainThread = false;
    bool AfterLoadInMainThread = false;
    bool LoadInMainThread = false;
};

// One cached object (loaded or not) and what decides its rank.
class TCacheEntry : public TObject {
public:
    uint16_t ClassIndex = 0;
    Variant Key;
    bool IsStringKey = false;
    int64_t IntKey = 0;
    QString StringKey; // case-folded
    bool Loaded = false;
    bool Loading = false; // a load thread works on it
    // The load raised (or the class is gone): not tried again until the entry is removed.
    bool Failed = false;
    TDateTime TimeStamp = 0;
    uint16_t Priority = 0;  // sum of the weights of the open requests
    uint16_t LockCount = 0; // a locked entry is never evicted
    std::unique_ptr<TObject> Object;
    uint64_t Size = 0; // real size while loaded, else the last estimate that did not fit
};

// -1, 0, 1: the load and eviction order (first is evicted first, last is loaded first).
int CompareCacheEntries(const TCacheEntry* A, const TCacheEntry* B);
// 1 when A ranks above B: more locks, else a higher priority, else a newer time stamp.
int CompareEntryRank(const TCacheEntry* A, const TCacheEntry* B);

// The entry store: two key indexes and the order. Guarded by its Lock, which every
// operation expects to be held.
class TObjectEntries : public TObject {
public:
    TObjectEntries();
    ~TObjectEntries() override;
    TObjectEntries(const TObjectEntries&) = delete;
    TObjectEntries& operator=(const TObjectEntries&) = delete;

    TCacheEntry* Add(uint16_t ClassIndex, const Variant& Key, TDateTime Now);
    void AddEntry(TCacheEntry* Entry);
    TCacheEntry* Extract(int Position);
    void Delete(int Position);
    int IndexOf(uint16_t ClassIndex, const Variant& Key) const;
    TCacheEntry* Find(uint16_t ClassIndex, const Variant& Key) const;
    int IndexOfEntry(TCacheEntry* Entry) const;
    int Count() const { return Order.Count(); }
    TCacheEntry* GetEntry(int Position) const { return static_cast<TCacheEntry*>(Order.Get(Position)); }

    // A change of rank: out of Order before the change, back in after it.
    void RemoveFromOrder(TCacheEntry* Entry);
    void InsertIntoOrder(TCacheEntry* Entry);

    TXCriticalSection Lock;

private:
    TCacheEntry* FindIntKey(uint16_t ClassIndex, int64_t Key, int* IndexPos) const;
    TCacheEntry* FindStringKey(uint16_t ClassIndex, const QString& Key, int* IndexPos) const;

    TIntegerList IntegerKeys;
    std::vector<TCacheEntry*> StringKeys; // by class index, then case-folded key
    TSortableList Order;
};

class TPendingCalls;
class TAccessLock;
class TThreadSignals;

// Background work on the loader's threads besides its own loads (the import's pictures):
// jobs run first in, first out, between the loads and at the loader's priority.
class IWorkerPool {
public:
    virtual int ThreadCount() const = 0;
    // Queues Job; the future is ready when it has run and holds what it raised.
    virtual std::future<void> Submit(std::function<void()> Job) = 0;

protected:
    ~IWorkerPool() = default;
};

// The load threads are a pool, one thread per core: loads run side by side as far as the
// memory budget holds them all, each entry on one thread.
class TObjectLoader : public TComObject<IObjectLoader>, public TObject, public IWorkerPool {
public:
    // Total physical memory in bytes as the operating system reports it.
    static uint64_t TotalPhysicalMemory();

    // Share 50 percent. Without a dispatcher the Qt event loop serves main-thread calls;
    // TotalPhysical 0 asks the operating system.
    // LoadThreads 0 makes one per core.
    explicit TObjectLoader(std::shared_ptr<IMainThreadDispatcher> Dispatcher = nullptr,
                           uint64_t TotalPhysical = 0, int LoadThreads = 0);
    // As above, then the share set to Percent as given (no clamping). The object comes
    // without a reference; hold it in a ComPtr.
    static TObjectLoader* CreateWithPercentage(uint8_t Percent,
                                               std::shared_ptr<IMainThreadDispatcher> Dispatcher = nullptr,
                                               uint64_t TotalPhysical = 0, int LoadThreads = 0);

    uint8_t GetMemoryPercentage() override;
    void SetMemoryPercentage(uint8_t Percent) override;
    uint64_t GetUsedMemory() override;
    uint64_t GetMemoryLimit() override;
    uint16_t RegisterClass(const TObjLoadEvent& BeforeLoad, const TObjLoadEvent& AfterLoad,
                           const TObjLoadEvent& Load, uint16_t Weight, bool BeforeLoadInMainThread,
                           bool AfterLoadInMainThread, bool LoadInMainThread) override;
    void UnregisterClass(uint16_t ClassIndex) override;
    TObject* GetObject(uint16_t ClassIndex, const Variant& Key, bool LoadNow) override;
    bool IsLoaded(uint16_t ClassIndex, const Variant& Key) override;
    void Remove(uint16_t ClassIndex, const Variant& Key) override;
    bool Request(uint16_t ClassIndex, const Variant& Key) override;
    bool RequestAt(uint16_t ClassIndex, const Variant& Key, TDateTime TimeStamp) override;
    void CancelRequest(uint16_t ClassIndex, const Variant& Key) override;
    bool LockObject(uint16_t ClassIndex, const Variant& Key) override;
    void UnlockObject(uint16_t ClassIndex, const Variant& Key) override;
    void SetTimestamp(uint16_t ClassIndex, const Variant& Key, TDateTime TimeStamp) override;
    void BeginAccess() override;
    void EndAccess() override;

    // Runs the first call waiting for the main thread, if any (main thread only).
    void RunPendingCall();

    int ThreadCount() const override;
    std::future<void> Submit(std::function<void()> Job) override;

protected:
    // Stops both threads, serving main-thread calls meanwhile, and frees every entry.
    // Open locks, requests or access are broken contracts; a destructor cannot raise, so
    // they are reported as critical messages and the cache is freed all the same.
    ~TObjectLoader() override;

private:
    friend struct TObjectLoaderTestAccess;

    void UpdateMemoryLimit();
    void WakeThreads();
    void CheckClass(uint16_t ClassIndex) const; // lock held
    TCacheEntry* FindOrAdd(uint16_t ClassIndex, const Variant& Key);
    TCacheEntry* FindExisting(uint16_t ClassIndex, const Variant& Key, const char* What);
    bool LoadNext();
    bool LoadEntry(TCacheEntry* Entry, bool Immediate, bool CheckBudget);
    void MarkFailed(uint16_t ClassIndex, const Variant& Key);
    bool FreeNext();
    void FreeEntry(int Position);
    void FreeAllOfClass(uint16_t ClassIndex);
    void CallInMainThread(const TObjLoadEvent& Callback, bool InMainThread, TObjLoadParams& Params);
    void LoadThreadExecute(int Index);
    void FreeThreadExecute();
    bool HasJobs();
    bool RunOneJob();
    void RunLeftJobs();

    std::shared_ptr<IMainThreadDispatcher> Dispatcher;
    uint64_t TotalPhysical;
    const int LoadThreadCount;
    std::atomic<uint8_t> MemoryPercentage{50};
    std::atomic<uint64_t> MemoryLimit{0};
    std::atomic<uint64_t> UsedMemory{0};
    // Empty slots stay, so the indexes of other classes never change. Shared, so that a
    // load in progress keeps its callbacks when the class is unregistered meanwhile.
    std::vector<std::shared_ptr<TObjClass>> Classes;
    TObjectEntries Entries;
    std::unique_ptr<TAccessLock> AccessLock;
    std::shared_ptr<TPendingCalls> PendingCalls;
    std::unique_ptr<TThreadSignals> Signals;
    int FreeHold = 0; // immediate loads in progress; the free thread evicts nothing meanwhile
    int LoadsRunning = 0;       // entries lock held
    uint64_t LoadingMemory = 0; // estimates of the loads in progress; entries lock held
    std::atomic<bool> Terminated{false};
    std::vector<std::thread> LoadThreads;
    std::thread FreeThread;
    std::mutex JobsMutex;
    std::deque<std::packaged_task<void()>> Jobs;
};

// Lets tests wait for a settled cache instead of for time.
struct TObjectLoaderTestAccess {
    // Both threads wait for their events with no wake-up pending and no main-thread call open.
    static bool IsIdle(TObjectLoader* Loader);
    // The load thread waits at the access lock.
    static bool LoadThreadHeldByAccess(TObjectLoader* Loader);
};

// The cache with the given share of physical memory, as the interface.
ComPtr<IObjectLoader> CreateObjectLoader(uint8_t Percent,
                                         std::shared_ptr<IMainThreadDispatcher> Dispatcher = nullptr);
