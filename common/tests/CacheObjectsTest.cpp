/*
 * Tests the object cache that loads objects on background threads and keeps them within a memory
 * budget. The fixture builds a loader with an invented amount of physical memory, so sizes and
 * limits are small round numbers, and replaces the main-thread dispatcher with a queue that the
 * test empties itself. A typical test registers a class with callbacks, holds the load threads off
 * with Pause, makes its requests, calls EndAccess and waits until everything is idle. Requests and
 * locks have to be given back before the loader is released, because open ones are reported. A
 * counter of living test objects shows whether anything was left behind.
 */
#include "common/base/CacheObjects.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QtGlobal>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Main-thread calls wait here until the test pumps them on its own thread, which counts
// as the main thread.
class TPumpedDispatcher : public IMainThreadDispatcher {
public:
    // The main thread is whichever one constructed the dispatcher, which here is the thread
    // running the test.
    bool IsMainThread() const override { return std::this_thread::get_id() == main_; }
    void Post(std::function<void()> task) override
    {
        std::lock_guard<std::mutex> g(mutex_);
        tasks_.push_back(std::move(task));
    }
    // Runs tasks until the queue is empty and returns how many ran. Each task is taken out under
    // the mutex but called after it is released, so a task may post another one, and load threads
    // can post meanwhile, without a deadlock. Tasks added during the loop are run too.
    int Pump()
    {
        int n = 0;
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard<std::mutex> g(mutex_);
                if (tasks_.empty())
                    return n;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
            ++n;
        }
    }
    // Counts only waiting tasks; one that Pump has already taken out and is running is not
    // included.
    size_t Queued()
    {
        std::lock_guard<std::mutex> g(mutex_);
        return tasks_.size();
    }

private:
    const std::thread::id main_ = std::this_thread::get_id();
    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
};

// A cached object that counts how many of its kind are alive.
struct TTestObject : TObject {
    // The counter is held by reference and touched again in the destructor, so it has to outlive
    // every object that the cache still owns.
    TTestObject(std::atomic<int>& alive, QString name) : alive_(alive), Name(std::move(name)) { ++alive_; }
    ~TTestObject() override { --alive_; }
    std::atomic<int>& alive_;
    QString Name;
};

// Create has to run before anything else uses loader or impl. Both point to the same object, but
// only loader holds a reference, so impl dangles as soon as loader is set to null.
class ObjectLoaderTest : public ::testing::Test {
protected:
    // 1 percent of 100,000 bytes: a budget of 1000 bytes.
    void Create(uint8_t percent = 1, uint64_t physical = 100000)
    {
        impl = TObjectLoader::CreateWithPercentage(percent, dispatcher, physical);
        loader = impl;
    }

    void TearDown() override
    {
        // The loader must go here and not in the fixture's destructor: alive, countMutex and loads
        // are declared after it and would be destroyed first, while cached objects still count
        // down alive. Releasing the loader frees what it holds, so the counter has to be back at
        // 0.
        loader = nullptr;
        EXPECT_EQ(alive.load(), 0) << "objects left behind";
    }

    // A class whose Load makes a TTestObject of the given size and counts the loads per key.
    uint16_t RegisterSized(uint64_t size, uint16_t weight = 1)
    {
        // The two null callbacks are the optional ones before and after loading. The three flags
        // choose the main thread for before, after and load in that order; with all of them false
        // the work stays on the load threads. An integer key is counted by its text, so 5 appears
        // as "5".
        return loader->RegisterClass(nullptr, nullptr, [this, size](TObject*, TObjLoadParams& p) {
            Count(p.Key.AsString());
            p.Object = std::make_unique<TTestObject>(alive, p.Key.AsString());
            p.Size = size;
        }, weight, false, false, false);
    }

    void Count(const QString& key)
    {
        // Load callbacks run on load threads while the test reads the counts, so both sides take
        // the mutex.
        std::lock_guard<std::mutex> g(countMutex);
        ++loads[key];
    }
    int Loads(const QString& key)
    {
        std::lock_guard<std::mutex> g(countMutex);
        // Indexing a map adds a zero for an unknown key, so a key that was not loaded simply gives
        // 0.
        return loads[key];
    }

    // Waits, serving main-thread calls, until the condition holds.
    bool WaitFor(const std::function<bool()>& condition)
    {
        // After 30 seconds the result is false, so a stuck loader fails the test instead of
        // hanging it. The steady clock does not jump when the system time is set.
        const auto end = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < end) {
            // Pumping comes before the check, because a load thread may be waiting for one of
            // these calls and the condition could not come true without it.
            dispatcher->Pump();
            if (condition())
                return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }
    // Waits until both threads have nothing more to do.
    bool WaitIdle()
    {
        // Both parts are needed: a call still in the queue is work that the main thread owes, and
        // the loader must report that it is idle as well.
        return WaitFor([this] { return dispatcher->Queued() == 0 && TObjectLoaderTestAccess::IsIdle(impl); });
    }

    // Holds the load thread off once it has finished its round, so that no load started
    // before can interfere.
    bool Pause()
    {
        // Waiting first and locking second matters: requests made under the lock are then all
        // known before the next load starts, so the outcome depends on priority and not on timing.
        // On true the caller owns the access lock and must call EndAccess; on false it was not
        // taken.
        if (!WaitIdle())
            return false;
        loader->BeginAccess();
        return true;
    }

    std::set<QString> LoadedOf(uint16_t cls, const std::vector<QString>& keys)
    {
        std::set<QString> out;
        for (const QString& k : keys)
            if (loader->IsLoaded(cls, k))
                out.insert(k);
        return out;
    }

    // Shared by all loaders that one test creates, and it stays usable after a loader has gone,
    // which the shutdown test needs for its late calls.
    std::shared_ptr<TPumpedDispatcher> dispatcher = std::make_shared<TPumpedDispatcher>();
    ComPtr<IObjectLoader> loader;
    TObjectLoader* impl = nullptr;
    std::atomic<int> alive{0};
    std::mutex countMutex;
    std::map<QString, int> loads;
};

// Collects qCritical messages for the lifetime of the object.
class MessageCatcher {
public:
    // The handler applies to the whole process. While it is installed only critical messages are
    // collected; others are swallowed and not passed to the previous handler.
    MessageCatcher() { previous_ = qInstallMessageHandler(&Handler); }
    ~MessageCatcher() { qInstallMessageHandler(previous_); }
    static QStringList& Messages()
    {
        // One list for all instances, since the handler is a plain function without an object. It
        // outlives the catcher, so a test has to clear it before use.
        static QStringList messages;
        return messages;
    }

private:
    static void Handler(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        if (type == QtCriticalMsg)
            Messages() << text;
    }
    QtMessageHandler previous_;
};

} // namespace

// ---------------------------------------------------------------------------------------
// Memory budget

TEST(ObjectLoaderMemory, PhysicalMemoryIsWhatTheKernelReports)
{
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    ASSERT_TRUE(meminfo.open(QIODevice::ReadOnly));
    const QString text = QString::fromLatin1(meminfo.readAll());
    const auto match = QRegularExpression(QStringLiteral("MemTotal:\\s+(\\d+) kB")).match(text);
    ASSERT_TRUE(match.hasMatch());
    // The kernel reports units of 1024 bytes, so the byte count is divided before comparing.
    EXPECT_EQ(TObjectLoader::TotalPhysicalMemory() / 1024, match.captured(1).toULongLong());
}

TEST(ObjectLoaderMemory, LimitIsTheShareOfPhysicalMemory)
{
    // The limit is physical memory times percent, rounded to a whole number. 64 GiB are
    // 68719476736 bytes; 40 percent of that is 27487790694.4, which gives 27487790694, and 150
    // percent is 103079215104.
    struct Case {
        uint64_t physical;
        uint8_t percent;
        uint64_t limit;
    } cases[] = {
        {100000, 1, 1000},
        {150, 1, 2},                          // 1.5 rounds to even
        {250, 1, 2},                          // 2.5 rounds to even
        {64ull << 30, 40, 27487790694ull},    // above 32 bits
        {64ull << 30, 150, 103079215104ull},  // a share above 100 given at creation is kept
        {1000, 0, 0},
    };
    auto dispatcher = std::make_shared<TPumpedDispatcher>();
    for (const Case& c : cases) {
        // The memory size is passed in, which makes the limits independent of the machine running
        // the test.
        ComPtr<IObjectLoader> loader(TObjectLoader::CreateWithPercentage(c.percent, dispatcher, c.physical));
        EXPECT_EQ(loader->GetMemoryPercentage(), c.percent);
        EXPECT_EQ(loader->GetMemoryLimit(), c.limit) << c.physical << " " << int(c.percent);
        EXPECT_EQ(loader->GetUsedMemory(), 0u);
    }
}

TEST(ObjectLoaderMemory, DefaultShareAndClamping)
{
    // Built without a percentage, the loader uses half of the memory: 500 of 1000 bytes.
    ComPtr<IObjectLoader> loader(new TObjectLoader(std::make_shared<TPumpedDispatcher>(), 1000));
    EXPECT_EQ(loader->GetMemoryPercentage(), 50);
    EXPECT_EQ(loader->GetMemoryLimit(), 500u);
    // Setting a share later cuts it to 100, unlike the share given at creation, which the previous
    // test shows being kept at 150.
    loader->SetMemoryPercentage(150);
    EXPECT_EQ(loader->GetMemoryPercentage(), 100);
    EXPECT_EQ(loader->GetMemoryLimit(), 1000u);

    ComPtr<IObjectLoader> real = CreateObjectLoader(40, std::make_shared<TPumpedDispatcher>());
    const uint64_t total = TObjectLoader::TotalPhysicalMemory();
    // Here the real memory size is used. The tolerance of one byte covers the rounding of the
    // limit.
    EXPECT_NEAR(double(real->GetMemoryLimit()), double(total) * 0.4, 1.0);
}

// ---------------------------------------------------------------------------------------
// Eviction

TEST_F(ObjectLoaderTest, EvictionRemovesTheOldestAndLeastImportantFirst)
{
    // The number of requests stands for the importance of an entry and the stamp for its age; a
    // higher stamp is younger.
    struct Entry {
        const char* key;
        int requests;
        TDateTime stamp;
    };
    struct Case {
        const char* name;
        uint64_t size;
        std::vector<Entry> entries;
        std::set<QString> kept;
    };
    // The limit is 1000 bytes. Two objects of 600 would need 1200, so one stays; of five with 300
    // each, three make 900 and a fourth would make 1200. Requests count before age: b with three
    // and e with two stay although they are older than c, and among those with one request the
    // youngest, a with stamp 5.0, takes the last place.
    const std::vector<Case> cases = {
        {"older of two goes", 600, {{"a", 1, 1.0}, {"b", 1, 2.0}}, {"b"}},
        {"higher priority stays though older", 600, {{"a", 2, 1.0}, {"b", 1, 2.0}}, {"a"}},
        {"three of five fit",
         300,
         {{"a", 1, 5.0}, {"b", 3, 1.0}, {"c", 1, 4.0}, {"d", 1, 2.0}, {"e", 2, 3.0}},
         {"b", "e", "a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Create();
        const uint16_t cls = RegisterSized(c.size);
        std::vector<QString> keys;
        ASSERT_TRUE(Pause()); // everything requested before the first load
        for (const Entry& e : c.entries) {
            keys.push_back(QString::fromLatin1(e.key));
            // Repeating the request does not add an entry, it raises the count of the existing
            // one.
            for (int i = 0; i < e.requests; ++i)
                loader->RequestAt(cls, keys.back(), e.stamp);
        }
        loader->EndAccess();
        ASSERT_TRUE(WaitIdle());
        EXPECT_EQ(LoadedOf(cls, keys), c.kept);
        // Usage has to stay strictly below the limit, and the next check confirms that it is
        // exactly the size of the kept objects.
        EXPECT_LT(loader->GetUsedMemory(), loader->GetMemoryLimit());
        EXPECT_EQ(loader->GetUsedMemory(), c.size * c.kept.size());
        // Each request needs its own cancel, also for entries whose object was evicted or did not
        // get loaded.
        for (const Entry& e : c.entries)
            for (int i = 0; i < e.requests; ++i)
                loader->CancelRequest(cls, QString::fromLatin1(e.key));
        loader = nullptr;
        EXPECT_EQ(alive.load(), 0);
    }
}

TEST_F(ObjectLoaderTest, RequestStampsTheLocalTimeOfDay)
{
    // A minute before or after now, as a client passes it to RequestAt, against Request.
    const QDateTime now = QDateTime::currentDateTime();
    // A TDateTime counts days since 30 December 1899, with the time of day as fraction: 18:00 is
    // 0.75. Local time is used, matching what Request is expected to stamp.
    const TDateTime today = double(QDate(1899, 12, 30).daysTo(now.date())) +
                            double(now.time().msecsSinceStartOfDay()) / 86400000.0;
    const double minute = 1.0 / 1440;
    // Two objects of 600 bytes cannot share a limit of 1000, so only the younger stays. With a
    // shift of plus one minute that is "given", with minus one minute "now". Together the two runs
    // place the stamp of Request within a minute of local time; a stamp in UTC would fail wherever
    // the two differ.
    for (const double shift : {-minute, minute}) {
        SCOPED_TRACE(shift);
        Create();
        const uint16_t cls = RegisterSized(600);
        ASSERT_TRUE(Pause());
        loader->RequestAt(cls, QStringLiteral("given"), today + shift);
        loader->Request(cls, QStringLiteral("now"));
        loader->EndAccess();
        ASSERT_TRUE(WaitIdle());
        EXPECT_EQ(LoadedOf(cls, {QStringLiteral("given"), QStringLiteral("now")}),
                  std::set<QString>{shift > 0 ? QStringLiteral("given") : QStringLiteral("now")});
        loader->CancelRequest(cls, QStringLiteral("given"));
        loader->CancelRequest(cls, QStringLiteral("now"));
        loader = nullptr;
    }
}

TEST_F(ObjectLoaderTest, LockedEntryIsLoadedOverBudgetAndNeverFreed)
{
    Create();
    const uint16_t cls = RegisterSized(300);
    const uint16_t big = RegisterSized(600);
    loader->RequestAt(cls, QStringLiteral("x"), 1.0);
    loader->RequestAt(cls, QStringLiteral("y"), 2.0);
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(loader->GetUsedMemory(), 600u);

    // The locked entry does not fit but is loaded; the older unlocked one makes room.
    loader->LockObject(big, QStringLiteral("a"));
    // With x and y in place 600 bytes are used, and 600 more would make 1200. Freeing x, which has
    // the lower stamp, brings it to 900.
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(loader->IsLoaded(big, QStringLiteral("a")));
    EXPECT_TRUE(loader->IsLoaded(cls, QStringLiteral("y")));
    EXPECT_FALSE(loader->IsLoaded(cls, QStringLiteral("x")));
    EXPECT_EQ(loader->GetUsedMemory(), 900u);

    // With no budget at all only the locked entries stay.
    TObject* held = loader->GetObject(cls, QStringLiteral("y"), false);
    ASSERT_NE(held, nullptr);
    // GetObject has locked y as well, so neither object may be freed, and usage stays at 900
    // against a limit of 0.
    loader->SetMemoryPercentage(0);
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(loader->IsLoaded(big, QStringLiteral("a")));
    EXPECT_TRUE(loader->IsLoaded(cls, QStringLiteral("y")));
    // The plain pointer may be used only because of that lock; without it the object could have
    // been freed by now.
    EXPECT_EQ(static_cast<TTestObject*>(held)->Name, QStringLiteral("y")); // still alive
    EXPECT_EQ(loader->GetUsedMemory(), 900u);
    EXPECT_EQ(alive.load(), 2);

    // Unlocked, they go.
    loader->UnlockObject(cls, QStringLiteral("y"));
    // A lock protects the object, a request does not: y is still requested but goes as soon as it
    // is unlocked, since nothing fits into a budget of 0.
    loader->UnlockObject(big, QStringLiteral("a"));
    ASSERT_TRUE(WaitIdle());
    EXPECT_FALSE(loader->IsLoaded(cls, QStringLiteral("y")));
    EXPECT_FALSE(loader->IsLoaded(big, QStringLiteral("a")));
    EXPECT_EQ(loader->GetUsedMemory(), 0u);
    // The objects are gone, but the entries and their open requests remain and still have to be
    // cancelled.
    loader->CancelRequest(cls, QStringLiteral("x"));
    loader->CancelRequest(cls, QStringLiteral("y"));
}

TEST_F(ObjectLoaderTest, EstimateThatDoesNotFitWaitsUntilMemoryIsFreed)
{
    Create();
    const uint16_t big = RegisterSized(600);
    std::atomic<int> before{0};
    std::atomic<int> after{0};
    // This class reports an expected size before loading. The loader checks that estimate against
    // the budget, so the Load callback is not reached while it does not fit.
    const uint16_t cls = loader->RegisterClass(
        [&](TObject*, TObjLoadParams& p) {
            ++before;
            p.Size = 500;
        },
        [&](TObject*, TObjLoadParams&) { ++after; },
        [this](TObject*, TObjLoadParams& p) {
            p.Object = std::make_unique<TTestObject>(alive, QStringLiteral("b"));
            p.Size = 500;
        },
        1, false, false, false);
    // The lock keeps the 600 bytes of a from being evicted. The estimate of 500 would bring the
    // total to 1100, above the limit of 1000.
    loader->LockObject(big, QStringLiteral("a"));
    ASSERT_TRUE(WaitIdle());
    loader->Request(cls, QStringLiteral("b"));
    ASSERT_TRUE(WaitIdle());
    EXPECT_FALSE(loader->IsLoaded(cls, QStringLiteral("b")));
    EXPECT_EQ(before.load(), 1); // left alone, not tried over and over
    EXPECT_EQ(after.load(), 1);  // runs also for the refused load

    loader->UnlockObject(big, QStringLiteral("a"));
    // Removing a frees its 600 bytes and lets the waiting entry be tried a second time. Now 500
    // fits, and b is loaded without a new request.
    loader->Remove(big, QStringLiteral("a"));
    ASSERT_TRUE(WaitFor([&] { return loader->IsLoaded(cls, QStringLiteral("b")); }));
    EXPECT_EQ(before.load(), 2);
    EXPECT_EQ(loader->GetUsedMemory(), 500u);
    loader->CancelRequest(cls, QStringLiteral("b"));
}

// ---------------------------------------------------------------------------------------
// Object access

TEST_F(ObjectLoaderTest, GetObjectLocksLoadedObjectsAndQueuesUnknownOnes)
{
    // With 100 percent the limit is 100000 bytes, so eviction plays no part until the budget is
    // set to 0 further down.
    Create(100);
    const uint16_t cls = RegisterSized(10);
    // IsLoaded creates nothing: the idle loader loads nothing.
    EXPECT_FALSE(loader->IsLoaded(cls, QStringLiteral("k")));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Loads(QStringLiteral("k")), 0);

    // Unknown key: null now; the new entry waits for the next round of the load thread.
    EXPECT_EQ(loader->GetObject(cls, QStringLiteral("k"), false), nullptr);
    // GetObject has created the entry but has not woken a load thread, so the loader goes idle
    // with the object still not loaded.
    ASSERT_TRUE(WaitIdle());
    EXPECT_FALSE(loader->IsLoaded(cls, QStringLiteral("k")));
    loader->SetTimestamp(cls, QStringLiteral("k"), 1.0); // exists; wakes the threads
    ASSERT_TRUE(WaitFor([&] { return loader->IsLoaded(cls, QStringLiteral("k")); }));

    TObject* obj = loader->GetObject(cls, QStringLiteral("k"), false);
    ASSERT_NE(obj, nullptr);
    // The successful GetObject took a lock, and that alone keeps the object while the budget is 0.
    // After UnlockObject it is freed.
    loader->SetMemoryPercentage(0);
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(loader->IsLoaded(cls, QStringLiteral("k")));
    loader->UnlockObject(cls, QStringLiteral("k"));
    ASSERT_TRUE(WaitIdle());
    EXPECT_FALSE(loader->IsLoaded(cls, QStringLiteral("k")));
}

TEST_F(ObjectLoaderTest, ImmediateLoadRunsOnTheCallersThread)
{
    Create(100);
    const auto me = std::this_thread::get_id();
    std::vector<std::thread::id> threads;
    bool immediate = false;
    TObject* sender = nullptr;
    // The vector of thread ids needs no mutex, because the load thread is held off and all three
    // callbacks run inside the GetObject call.
    const uint16_t cls = loader->RegisterClass(
        [&](TObject* s, TObjLoadParams& p) {
            threads.push_back(std::this_thread::get_id());
            sender = s;
            // The same parameter object passes through all three callbacks, so a value left in
            // Param1 before loading can be picked up by the load and by the step after it.
            p.Param1 = QStringLiteral("stream");
        },
        [&](TObject*, TObjLoadParams& p) {
            threads.push_back(std::this_thread::get_id());
            EXPECT_EQ(p.Param1.AsString(), QStringLiteral("stream"));
        },
        [&](TObject*, TObjLoadParams& p) {
            threads.push_back(std::this_thread::get_id());
            immediate = p.Immediate;
            EXPECT_EQ(p.Param1.AsString(), QStringLiteral("stream"));
            p.Object = std::make_unique<TTestObject>(alive, p.Key.AsString());
            p.Size = 10;
        },
        1, true, true, false);
    ASSERT_TRUE(Pause()); // the load thread stays out of it
    // The third argument asks for loading at once. This works although the caller holds the access
    // lock, since the lock belongs to the same thread.
    TObject* obj = loader->GetObject(cls, 7, true);
    loader->EndAccess();
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(static_cast<TTestObject*>(obj)->Name, QStringLiteral("7"));
    EXPECT_TRUE(immediate);
    // Callbacks receive the loader itself as sender.
    EXPECT_EQ(sender, static_cast<TObject*>(impl));
    // Three entries, each from the calling thread: an immediate load does not hand any step to
    // another thread.
    EXPECT_EQ(threads, (std::vector<std::thread::id>{me, me, me}));
    EXPECT_EQ(loader->GetUsedMemory(), 10u);
    // The immediate load returned a locked object, which has to be unlocked like any other.
    loader->UnlockObject(cls, 7);
}

TEST_F(ObjectLoaderTest, CallbacksRunOnTheThreadTheirFlagsName)
{
    // Covers each flag as true and as false, including cases where before and load are on
    // different threads.
    struct Case {
        bool beforeMain, afterMain, loadMain;
    } cases[] = {{true, true, false}, {false, false, true}, {true, false, true}, {false, false, false}};
    const auto me = std::this_thread::get_id();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.beforeMain << c.afterMain << c.loadMain);
        Create(100);
        std::mutex m;
        std::map<QString, std::thread::id> ran;
        // Builds one callback per phase. The phase is captured by value because it is a parameter
        // that ends with this call; the rest are locals of the loop body and are captured by
        // reference.
        auto record = [&](const char* phase) {
            return [&, phase](TObject*, TObjLoadParams& p) {
                std::lock_guard<std::mutex> g(m);
                ran[QString::fromLatin1(phase)] = std::this_thread::get_id();
                if (QLatin1String(phase) == QLatin1String("load")) {
                    // A load that comes from a request is marked as not immediate.
                    EXPECT_FALSE(p.Immediate);
                    p.Object = std::make_unique<TTestObject>(alive, QStringLiteral("x"));
                }
            };
        };
        const uint16_t cls = loader->RegisterClass(record("before"), record("after"), record("load"), 1, c.beforeMain,
                                                   c.afterMain, c.loadMain);
        loader->Request(cls, 1);
        // The step after loading is the last of the three, so once it has been recorded the others
        // have run too. WaitFor also pumps the calls meant for the main thread.
        ASSERT_TRUE(WaitFor([&] {
            std::lock_guard<std::mutex> g(m);
            return ran.count(QStringLiteral("after")) > 0;
        }));
        std::lock_guard<std::mutex> g(m);
        EXPECT_EQ(ran[QStringLiteral("before")] == me, c.beforeMain);
        EXPECT_EQ(ran[QStringLiteral("after")] == me, c.afterMain);
        EXPECT_EQ(ran[QStringLiteral("load")] == me, c.loadMain);
        // The others ran on one thread: the load thread.
        std::set<std::thread::id> others;
        for (const auto& [phase, id] : ran)
            if (id != me)
                others.insert(id);
        // With all phases on the main thread the set would be empty, otherwise it holds one id;
        // two would mean that one entry was passed between load threads.
        EXPECT_LE(others.size(), 1u);
        loader->CancelRequest(cls, 1);
        // The callbacks refer to m and ran, which end with this round of the loop, so the loader
        // must be gone first.
        loader = nullptr;
    }
}

TEST_F(ObjectLoaderTest, RequestDuringLoadingIsServedOnce)
{
    Create(100);
    std::mutex m;
    std::condition_variable cv;
    bool inLoad = false;
    bool release = false;
    // The load stops inside the callback until the test sets release. Waiting on the condition
    // variable gives up m, so the test can take it meanwhile.
    const uint16_t cls = loader->RegisterClass(nullptr, nullptr, [&](TObject*, TObjLoadParams& p) {
        Count(p.Key.AsString());
        std::unique_lock<std::mutex> g(m);
        inLoad = true;
        cv.notify_all();
        cv.wait(g, [&] { return release; });
        p.Object = std::make_unique<TTestObject>(alive, p.Key.AsString());
    }, 1, false, false, false);
    loader->Request(cls, QStringLiteral("a"));
    {
        std::unique_lock<std::mutex> g(m);
        // Makes sure that the load is really under way before the second request is made;
        // otherwise both could arrive before it started.
        ASSERT_TRUE(cv.wait_for(g, 30s, [&] { return inLoad; }));
    }
    // Request returns false because the object is not there yet. It still counts as a second
    // request, which is why two cancels follow at the end.
    EXPECT_FALSE(loader->Request(cls, QStringLiteral("a")));
    EXPECT_FALSE(loader->IsLoaded(cls, QStringLiteral("a")));
    {
        std::lock_guard<std::mutex> g(m);
        release = true;
        cv.notify_all();
    }
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(loader->IsLoaded(cls, QStringLiteral("a")));
    // The second request joined the running load and did not start another.
    EXPECT_EQ(Loads(QStringLiteral("a")), 1);
    loader->CancelRequest(cls, QStringLiteral("a"));
    loader->CancelRequest(cls, QStringLiteral("a"));
}

TEST_F(ObjectLoaderTest, RemoveFreesTheObjectButKeepsAnOpenEntry)
{
    Create(100);
    const uint16_t cls = RegisterSized(10);
    const uint16_t other = RegisterSized(10);
    loader->Request(cls, QStringLiteral("kept"));
    loader->Request(cls, QStringLiteral("gone"));
    loader->Request(other, QStringLiteral("kept"));
    ASSERT_TRUE(WaitIdle());
    // Cancelling the last request does not free the object; it stays cached while the budget
    // allows, and the entry is now open to removal.
    loader->CancelRequest(cls, QStringLiteral("gone"));

    // The object is freed, but the entry is still requested, so it is loaded again without a
    // further call.
    loader->Remove(cls, QStringLiteral("kept"));
    ASSERT_TRUE(WaitFor([&] { return loader->IsLoaded(cls, QStringLiteral("kept")); }));
    // Loads are counted by key text across classes: one for each class makes two, and the reload
    // is the third.
    EXPECT_EQ(Loads(QStringLiteral("kept")), 3); // two classes, one reload

    loader->Remove(cls, QStringLiteral("absent")); // nothing happens
    loader->Remove(cls, Variant());                // every entry of the class
    // This can be checked at once, because "gone" has no request left that could bring it back.
    // The other class is untouched by the removal.
    EXPECT_FALSE(loader->IsLoaded(cls, QStringLiteral("gone")));
    EXPECT_TRUE(loader->IsLoaded(other, QStringLiteral("kept")));
    ASSERT_TRUE(WaitFor([&] { return loader->IsLoaded(cls, QStringLiteral("kept")); }));
    // Two objects of 10 bytes remain, "kept" in each of the two classes.
    EXPECT_EQ(loader->GetUsedMemory(), 20u);
    loader->CancelRequest(cls, QStringLiteral("kept"));
    loader->CancelRequest(other, QStringLiteral("kept"));
}

TEST_F(ObjectLoaderTest, AccessLockHoldsTheLoadThread)
{
    Create(100);
    const uint16_t cls = RegisterSized(10);
    ASSERT_TRUE(WaitIdle());
    loader->BeginAccess();
    loader->BeginAccess(); // re-entrant
    // The thread holding the lock can still make requests; what waits is the load thread.
    loader->Request(cls, 1);
    // Waits until the load thread has actually reached the lock, so the check that nothing was
    // loaded is not merely early.
    ASSERT_TRUE(WaitFor([&] { return TObjectLoaderTestAccess::LoadThreadHeldByAccess(impl); }));
    EXPECT_FALSE(loader->IsLoaded(cls, 1));
    loader->EndAccess();
    // Two BeginAccess calls need two EndAccess calls; after the first the load thread is still
    // held.
    EXPECT_TRUE(TObjectLoaderTestAccess::LoadThreadHeldByAccess(impl));
    loader->EndAccess();
    ASSERT_TRUE(WaitFor([&] { return loader->IsLoaded(cls, 1); }));
    // The count is back at 0, so one more EndAccess raises.
    EXPECT_THROW(loader->EndAccess(), EAssertionFailed);
    loader->CancelRequest(cls, 1);
}

TEST_F(ObjectLoaderTest, UnregisterFreesTheClassAndKeepsOtherIndexes)
{
    Create(100);
    const uint16_t first = RegisterSized(10);
    const uint16_t second = RegisterSized(10);
    loader->Request(first, 1);
    loader->Request(second, 1);
    ASSERT_TRUE(WaitIdle());
    // The request is given back first, after which the object is merely cached and goes with its
    // class.
    loader->CancelRequest(first, 1);
    loader->UnregisterClass(first);
    EXPECT_EQ(loader->GetUsedMemory(), 10u);
    EXPECT_EQ(alive.load(), 1);
    EXPECT_TRUE(loader->IsLoaded(second, 1));
    // The index is dead after unregistering, and using it raises.
    EXPECT_THROW(loader->Request(first, 1), EAssertionFailed);
    // Indexes are given out in sequence and the freed one is not reused: after 0 and 1 the next is
    // 2. An old index can therefore not reach a new class by accident.
    EXPECT_EQ(RegisterSized(10), 2);
    loader->CancelRequest(second, 1);
}

// ---------------------------------------------------------------------------------------
// Keys

TEST_F(ObjectLoaderTest, KeysOfTheSameValueNameTheSameEntry)
{
    Create(100);
    const uint16_t a = RegisterSized(10);
    const uint16_t b = RegisterSized(10);
    // With the load thread paused, all requests are in place before anything is loaded, so equal
    // keys would show up as one load.
    ASSERT_TRUE(Pause());
    // Integer types of one value are one key; classes keep equal keys apart.
    loader->Request(a, int16_t(5));
    loader->Request(a, int32_t(5));
    loader->Request(a, uint8_t(5));
    loader->Request(a, int64_t(5));
    loader->Request(b, 5);
    // Letter case does not count, other characters do, beyond 8 bits too.
    loader->Request(a, QStringLiteral("Ärger"));
    loader->Request(a, QStringLiteral("äRGER"));
    loader->Request(a, QString::fromUtf8("日本"));
    loader->Request(a, QString::fromUtf8("中国"));
    loader->Request(a, QString::fromUtf8("Straße"));
    loader->Request(a, QStringLiteral("Strasse"));
    loader->EndAccess();
    ASSERT_TRUE(WaitIdle());
    // Seven entries: 5 in class a, 5 in class b, Ärger in its two spellings, the two East Asian
    // words, Straße and Strasse. Ignoring case does not turn ß into ss.
    EXPECT_EQ(alive.load(), 7);
    // Once per class, although class a was asked four times with different integer types.
    EXPECT_EQ(Loads(QStringLiteral("5")), 2);
    EXPECT_TRUE(loader->IsLoaded(a, uint32_t(5)));
    EXPECT_TRUE(loader->IsLoaded(a, QStringLiteral("ÄRGER")));
    EXPECT_FALSE(loader->IsLoaded(a, QStringLiteral("5"))); // a string is not an integer key
    // The four integer requests fell on one entry, so it needs four cancels, and the type used for
    // cancelling does not matter.
    for (int i = 0; i < 4; ++i)
        loader->CancelRequest(a, 5);
    loader->CancelRequest(b, 5);
    loader->CancelRequest(a, QStringLiteral("ärger"));
    loader->CancelRequest(a, QStringLiteral("ärger"));
    for (const char* k : {"日本", "中国", "Straße", "Strasse"})
        loader->CancelRequest(a, QString::fromUtf8(k));
}

TEST_F(ObjectLoaderTest, KeysOfOtherTypesRaise)
{
    Create(100);
    const uint16_t cls = RegisterSized(10);
    // Signed 64-bit integers are accepted as keys in the previous test, unsigned ones are not.
    // Empty, Null, floating-point and boolean values are refused too.
    const Variant bad[] = {Variant(), Variant::Null(), Variant(1.5), Variant(uint64_t(5)), Variant(true)};
    for (const Variant& key : bad) {
        SCOPED_TRACE(key.VarType());
        // Returns the message of the error, or an empty string when the call did not raise, which
        // then fails the comparison. Exceptions of other types are not caught and fail the test.
        auto message = [](const std::function<void()>& call) {
            try {
                call();
            } catch (const EObjectLoader& e) {
                return e.Message();
            }
            return QString();
        };
        const QString add = QStringLiteral("Internal: TObjectEntries.Add");
        const QString indexOf = QStringLiteral("Internal: TObjectEntries.IndexOf");
        // Calls that may create an entry fail while adding it, the others fail while looking it
        // up, and the message tells the two apart.
        EXPECT_EQ(message([&] { loader->Request(cls, key); }), add);
        EXPECT_EQ(message([&] { loader->RequestAt(cls, key, 1.0); }), add);
        EXPECT_EQ(message([&] { loader->LockObject(cls, key); }), add);
        EXPECT_EQ(message([&] { loader->GetObject(cls, key, false); }), add);
        EXPECT_EQ(message([&] { loader->IsLoaded(cls, key); }), indexOf);
        EXPECT_EQ(message([&] { loader->CancelRequest(cls, key); }), indexOf);
        EXPECT_EQ(message([&] { loader->UnlockObject(cls, key); }), indexOf);
        EXPECT_EQ(message([&] { loader->SetTimestamp(cls, key, 1.0); }), indexOf);
        // An empty key is valid for Remove, where it stands for all entries of the class, so only
        // the other four values are tried.
        if (!key.IsEmpty()) {
            EXPECT_EQ(message([&] { loader->Remove(cls, key); }), indexOf);
        }
    }
}

// ---------------------------------------------------------------------------------------
// Broken contracts

TEST_F(ObjectLoaderTest, BrokenContractsRaiseAssertionFailures)
{
    Create(100);
    const TObjLoadEvent load = [](TObject*, TObjLoadParams&) {};
    // The Load callback is required, while the two around it may be null. The weight must be at
    // least 1.
    EXPECT_THROW(loader->RegisterClass(nullptr, nullptr, nullptr, 1, false, false, false), EAssertionFailed);
    EXPECT_THROW(loader->RegisterClass(nullptr, nullptr, load, 0, false, false, false), EAssertionFailed);
    const uint16_t cls = RegisterSized(10);
    const uint16_t gone = RegisterSized(10);
    loader->UnregisterClass(gone);

    const std::function<void(uint16_t)> classChecked[] = {
        [&](uint16_t c) { loader->GetObject(c, 1, false); },
        [&](uint16_t c) { loader->IsLoaded(c, 1); },
        [&](uint16_t c) { loader->Remove(c, 1); },
        [&](uint16_t c) { loader->Request(c, 1); },
        [&](uint16_t c) { loader->RequestAt(c, 1, 1.0); },
        [&](uint16_t c) { loader->CancelRequest(c, 1); },
        [&](uint16_t c) { loader->LockObject(c, 1); },
        [&](uint16_t c) { loader->UnlockObject(c, 1); },
        [&](uint16_t c) { loader->SetTimestamp(c, 1, 1.0); },
        [&](uint16_t c) { loader->UnregisterClass(c); },
    };
    for (const auto& call : classChecked) {
        // An index that was unregistered and one that was not given out yet are refused alike, by
        // each method that takes a class.
        EXPECT_THROW(call(gone), EAssertionFailed);
        EXPECT_THROW(call(uint16_t(7)), EAssertionFailed);
    }

    // Cancelling, unlocking or stamping what was never requested, locked or made.
    EXPECT_THROW(loader->CancelRequest(cls, 1), EAssertionFailed);
    EXPECT_THROW(loader->UnlockObject(cls, 1), EAssertionFailed);
    EXPECT_THROW(loader->SetTimestamp(cls, 1, 1.0), EAssertionFailed);
    loader->BeginAccess();
    // Under the access lock the new entry cannot be picked up by a load thread, so it stays empty
    // while the next lines use it.
    EXPECT_EQ(loader->GetObject(cls, 1, false), nullptr); // entry now exists, unrequested
    EXPECT_THROW(loader->CancelRequest(cls, 1), EAssertionFailed);
    EXPECT_THROW(loader->UnlockObject(cls, 1), EAssertionFailed);
    // Stamping raised a few lines above because there was no entry; now there is one, and it works
    // without any request or lock.
    loader->SetTimestamp(cls, 1, 1.0);
    loader->EndAccess();
    EXPECT_THROW(loader->EndAccess(), EAssertionFailed);
    // EndAccess on a thread that does not hold the lock.
    loader->BeginAccess();
    bool raised = false;
    // The lock has an owner: another thread may not end it. The join comes before raised is read,
    // so there is no race on the plain bool.
    std::thread([&] {
        try {
            loader->EndAccess();
        } catch (const EAssertionFailed&) {
            raised = true;
        }
    }).join();
    EXPECT_TRUE(raised);
    // The failed attempt did not disturb the lock, and its owner can still release it.
    loader->EndAccess();
}

TEST_F(ObjectLoaderTest, DestroyingWithOpenLocksIsReportedAndFreesEverything)
{
    MessageCatcher catcher;
    // The list is shared between catchers and may hold messages from an earlier one.
    MessageCatcher::Messages().clear();
    Create(100);
    const uint16_t cls = RegisterSized(10);
    // Leaves key 1 locked; the following two lines add an open request and an open access lock, so
    // all kinds of leftovers are present at once.
    ASSERT_TRUE(loader->GetObject(cls, 1, true));
    loader->Request(cls, 2);
    loader->BeginAccess();
    loader = nullptr; // the load thread must not hang on the access lock
    EXPECT_EQ(alive.load(), 0);
    // One message names both the access lock and the open entries; they are not reported
    // separately.
    ASSERT_EQ(MessageCatcher::Messages().size(), 1);
    EXPECT_TRUE(MessageCatcher::Messages()[0].contains(QStringLiteral("access lock")));
    EXPECT_TRUE(MessageCatcher::Messages()[0].contains(QStringLiteral("locked or requested")));
}

// ---------------------------------------------------------------------------------------
// Failing loads

TEST_F(ObjectLoaderTest, RaisingCallbackMarksTheEntryFailed)
{
    struct Case {
        const char* name;
        bool beforeRaises, loadRaises, inMain;
    } cases[] = {
        {"BeforeLoad raises", true, false, false},
        {"Load raises", false, true, false},
        {"Load raises on the main thread", false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The counts belong to the fixture and would otherwise carry over from the previous case.
        loads.clear();
        Create(100);
        std::atomic<int> afterCalls{0};
        const uint16_t cls = loader->RegisterClass(
            [&](TObject*, TObjLoadParams& p) {
                if (c.beforeRaises && p.Key.AsString() == QLatin1String("bad")) {
                    // Counted here because Load is not reached when this step raises, so the
                    // number of attempts can be compared in the same way for all cases.
                    Count(p.Key.AsString());
                    throw Exception(QStringLiteral("cannot read"));
                }
            },
            [&](TObject*, TObjLoadParams&) { ++afterCalls; },
            [&](TObject*, TObjLoadParams& p) {
                Count(p.Key.AsString());
                if (c.loadRaises && p.Key.AsString() == QLatin1String("bad"))
                    throw Exception(QStringLiteral("cannot decode"));
                p.Object = std::make_unique<TTestObject>(alive, p.Key.AsString());
                p.Size = 10;
            },
            1, c.inMain, c.inMain, c.inMain);
        ASSERT_TRUE(Pause());
        loader->RequestAt(cls, QStringLiteral("good1"), 1.0);
        // With the highest stamp the failing entry comes first, so the two good ones prove that
        // the load thread carries on after an exception.
        loader->RequestAt(cls, QStringLiteral("bad"), 2.0); // loaded first
        loader->RequestAt(cls, QStringLiteral("good2"), 0.5);
        loader->EndAccess();
        ASSERT_TRUE(WaitIdle());
        EXPECT_EQ(Loads(QStringLiteral("bad")), 1);
        EXPECT_FALSE(loader->IsLoaded(cls, QStringLiteral("bad")));
        EXPECT_TRUE(loader->IsLoaded(cls, QStringLiteral("good1")));
        EXPECT_TRUE(loader->IsLoaded(cls, QStringLiteral("good2")));
        EXPECT_EQ(afterCalls.load(), 2); // not for the load that raised
        // A failed entry gives null even when loading at once is asked for; the unchanged count
        // below shows that no attempt was made.
        EXPECT_EQ(loader->GetObject(cls, QStringLiteral("bad"), true), nullptr); // not tried again
        EXPECT_EQ(Loads(QStringLiteral("bad")), 1);

        // Removing the entry gives it a new try.
        loader->Remove(cls, QStringLiteral("bad"));
        // The entry is still requested, so removing it leads to a second attempt. That one fails
        // as well and raises the count to 2.
        ASSERT_TRUE(WaitIdle());
        EXPECT_EQ(Loads(QStringLiteral("bad")), 2);
        for (const char* k : {"good1", "bad", "good2"})
            loader->CancelRequest(cls, QString::fromLatin1(k));
        loader = nullptr;
    }
}

TEST_F(ObjectLoaderTest, ImmediateLoadThatRaisesReachesTheCaller)
{
    Create(100);
    const uint16_t cls = loader->RegisterClass(nullptr, nullptr, [&](TObject*, TObjLoadParams& p) {
        Count(p.Key.AsString());
        // The object is created before the exception, so the loader already has something to clean
        // up when the load breaks off.
        p.Object = std::make_unique<TTestObject>(alive, p.Key.AsString());
        throw Exception(QStringLiteral("cannot decode"));
    }, 1, false, false, false);
    const uint16_t sized = RegisterSized(10);
    // Keeps the load thread away, so that the failing load runs only inside the GetObject call.
    ASSERT_TRUE(Pause());
    try {
        // On an immediate load the exception goes to the caller, while in the background it only
        // marks the entry as failed.
        loader->GetObject(cls, QStringLiteral("bad"), true);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("cannot decode"));
    }
    EXPECT_EQ(alive.load(), 0); // the half-made object is freed
    loader->EndAccess();
    ASSERT_TRUE(WaitIdle());
    // The load thread has had its chance after EndAccess and did not try the failed entry again.
    EXPECT_EQ(Loads(QStringLiteral("bad")), 1);
    // The free thread was released: eviction still works.
    loader->Request(sized, QStringLiteral("x"));
    ASSERT_TRUE(WaitFor([&] { return loader->IsLoaded(sized, QStringLiteral("x")); }));
    loader->CancelRequest(sized, QStringLiteral("x"));
    // A budget of 0 forces an eviction, which needs the free thread to be working.
    loader->SetMemoryPercentage(0);
    ASSERT_TRUE(WaitIdle());
    EXPECT_FALSE(loader->IsLoaded(sized, QStringLiteral("x")));
}

// ---------------------------------------------------------------------------------------
// Shutdown

TEST_F(ObjectLoaderTest, ShutdownServesPendingMainThreadCalls)
{
    Create(100);
    std::atomic<int> mainCalls{0};
    const auto me = std::this_thread::get_id();
    // The last flag sends Load to the main thread, so the load thread posts a call and waits for
    // it.
    const uint16_t cls = loader->RegisterClass(nullptr, nullptr, [&](TObject*, TObjLoadParams& p) {
        EXPECT_EQ(std::this_thread::get_id(), me);
        ++mainCalls;
        p.Object = std::make_unique<TTestObject>(alive, p.Key.AsString());
    }, 1, false, false, true);
    for (int i = 0; i < 5; ++i)
        loader->RequestAt(cls, i, double(i));
    // The load thread now waits for the main thread, which does not pump.
    const auto end = std::chrono::steady_clock::now() + 30s;
    // Only looks at the queue and does not use WaitFor, which would pump the call and remove the
    // situation being tested.
    while (dispatcher->Queued() == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(1ms);
    ASSERT_GE(dispatcher->Queued(), 1u);
    for (int i = 0; i < 5; ++i)
        loader->CancelRequest(cls, i);
    // This runs on the main thread, for which the load thread is waiting, so the destructor itself
    // has to serve the pending call before it can join the thread.
    loader = nullptr; // must not deadlock
    EXPECT_GE(mainCalls.load(), 1);
    EXPECT_EQ(alive.load(), 0);
    // The posted calls (one per load thread that waited) arrive after the cache has gone
    // and find nothing to do.
    const int calls = mainCalls;
    // The dispatcher outlives the loader, so calls left in its queue can still run; they must
    // neither load anything nor touch the destroyed loader.
    EXPECT_GE(dispatcher->Pump(), 1);
    EXPECT_EQ(mainCalls.load(), calls);
}

TEST_F(ObjectLoaderTest, ShutdownWithTheQtEventLoop)
{
    // The production dispatcher: the worker waits while the destructor serves its call.
    std::atomic<int> calls{0};
    // Without a dispatcher argument the loader uses the Qt event loop. The variable calls is
    // declared earlier and so outlives the loader whose callback counts in it.
    ComPtr<IObjectLoader> qtLoader = CreateObjectLoader(1);
    const uint16_t cls = qtLoader->RegisterClass(nullptr, nullptr, [&](TObject*, TObjLoadParams& p) {
        ++calls;
        p.Object = std::make_unique<TTestObject>(alive, QStringLiteral("q"));
    }, 1, false, false, true);
    qtLoader->Request(cls, 1);
    const auto end = std::chrono::steady_clock::now() + 30s;
    // Processing events is what runs the posted load; a plain sleep would leave the load thread
    // waiting.
    while (!qtLoader->IsLoaded(cls, 1) && std::chrono::steady_clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_TRUE(qtLoader->IsLoaded(cls, 1));
    qtLoader->CancelRequest(cls, 1);
    // Requested and cancelled at once, so the loader is released while a load may or may not have
    // begun. That is why the count is only checked to be at least 1.
    qtLoader->Request(cls, 2);
    qtLoader->CancelRequest(cls, 2);
    qtLoader = nullptr;
    // Delivers whatever was posted before the loader went, to show that a late event does no harm.
    QCoreApplication::processEvents();
    EXPECT_GE(calls.load(), 1);
}

// The load threads are a pool: loads run side by side, but never more of them than the
// budget holds together with what is loaded, and each entry on one thread only.
TEST_F(ObjectLoaderTest, LoadsRunSideBySideWithinTheBudget)
{
    struct Case {
        uint64_t physical; // limit at 100 percent
        int entries;
        int expectedMax; // loads of 100 bytes at one time
    };
    // The pool has four threads. With a limit of 1000 the threads are the bound, giving 4 loads at
    // a time; with 250 the budget is, since two estimates of 100 fit and a third would make 300.
    for (const Case c : {Case{1000, 8, 4}, Case{250, 6, 2}}) {
        SCOPED_TRACE(c.physical);
        ComPtr<IObjectLoader> pool(TObjectLoader::CreateWithPercentage(100, dispatcher, c.physical, 4));
        std::mutex m;
        std::condition_variable cv;
        int running = 0, most = 0;
        std::multiset<int> loadedKeys;
        // The size set before loading is an estimate, and it is counted against the budget while
        // the load runs.
        const uint16_t cls = pool->RegisterClass(
            [](TObject*, TObjLoadParams& p) { p.Size = 100; }, nullptr,
            [&](TObject*, TObjLoadParams& p) {
                std::unique_lock<std::mutex> g(m);
                most = std::max(most, ++running);
                loadedKeys.insert(p.Key.AsInteger());
                // Held until as many loads run as may, so the count shows the most at once.
                cv.notify_all();
                // The two-second limit lets a load go on when fewer than the expected number are
                // running, as happens with the last ones.
                cv.wait_for(g, 2s, [&] { return running >= c.expectedMax; });
                --running;
                // The real size replaces the estimate of 100. Six loaded objects then take 6 bytes
                // of the 250, which leaves room for two loads at a time right to the end.
                p.Size = 1;
                p.Object = std::make_unique<TTestObject>(alive, QString());
            },
            1, false, false, false);
        for (int i = 0; i < c.entries; ++i)
            pool->Request(cls, i);
        ASSERT_TRUE(WaitFor([&] {
            for (int i = 0; i < c.entries; ++i)
                if (!pool->IsLoaded(cls, i))
                    return false;
            return true;
        }));
        EXPECT_EQ(most, c.expectedMax);
        // The multiset keeps repeated keys and the set does not; when both have as many members as
        // there are entries, each key was loaded exactly once.
        EXPECT_EQ(loadedKeys.size(), size_t(c.entries)); // no entry loaded twice
        EXPECT_EQ(std::set<int>(loadedKeys.begin(), loadedKeys.end()).size(), size_t(c.entries));
        for (int i = 0; i < c.entries; ++i)
            pool->CancelRequest(cls, i);
        // The pool is declared before m and cv and is destroyed after them, so the class whose
        // callback uses them is dropped while they still exist.
        pool->UnregisterClass(cls);
    }
}

TEST_F(ObjectLoaderTest, PoolRunsSubmittedJobs)
{
    Create(100);
    std::atomic<int> ran{0};
    std::vector<std::future<void>> done;
    for (int i = 0; i < 20; ++i)
        done.push_back(impl->Submit([&] { ++ran; }));
    // An exception in a job does not end the pool thread; it is kept in the future and raised
    // again by get. Waiting on the future does not raise it, so the loop below can treat all jobs
    // alike.
    done.push_back(impl->Submit([] { throw EObjectLoader(QStringLiteral("job failed")); }));
    for (std::future<void>& d : done)
        ASSERT_EQ(d.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(ran.load(), 20);
    EXPECT_THROW(done.back().get(), EObjectLoader);
    EXPECT_GE(impl->ThreadCount(), 1);
    // A job still queued when the cache goes runs all the same.
    std::future<void> late = impl->Submit([&] { ++ran; });
    loader = nullptr;
    impl = nullptr;
    // No waiting time is needed: by the time the loader is gone the queued job has run, so its
    // future is ready.
    EXPECT_EQ(late.wait_for(0s), std::future_status::ready);
}

// A client's access lock holds off new loads, not the pool's jobs: the import holds the lock
// for its whole run and hands its thumbnails to the pool meanwhile, wave after wave.
TEST_F(ObjectLoaderTest, PoolRunsJobsWhileTheAccessLockIsHeld)
{
    Create(100);
    loader->BeginAccess();
    std::atomic<int> ran{0};
    for (int wave = 0; wave < 3; ++wave) {
        std::vector<std::future<void>> done;
        // Twice as many jobs as threads, so some have to queue. With four threads that is 8 a wave
        // and 24 in all.
        for (int i = 0; i < 2 * impl->ThreadCount(); ++i)
            done.push_back(impl->Submit([&] { ++ran; }));
        for (std::future<void>& d : done)
            ASSERT_EQ(d.wait_for(30s), std::future_status::ready) << "wave " << wave;
    }
    EXPECT_EQ(ran.load(), 3 * 2 * impl->ThreadCount());
    loader->EndAccess();
}
