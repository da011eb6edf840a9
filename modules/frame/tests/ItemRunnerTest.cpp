// The runner of per-item work: results in item order whatever the jobs' lengths, Cancel
// from the progress window with no job left running, a job's error raised once on the
// main thread (and shown once through a module's filter), and the object loader's pool.

#include "common/base/CacheObjects.h"
#include "controls/dialogs/Progress.h"
#include "model/DialogService.h"
#include "modules/frame/ItemRunner.h"
#include "modules/frame/tests/kit/FrameTestModule.h"
#include "modules/frame/tests/kit/KitHost.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Busy work of an uneven length per item, a few milliseconds at most.
int Work(int Index)
{
    // The wait is (Index * 7919) % 23 steps of 150 microseconds, so 0 to 3.3 ms. Item 3 gets 21
    // steps (3150 us) and item 4 only 5 (750 us), so later items often finish before earlier ones,
    // which gives the order checks something to catch.
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(((Index * 7919) % 23) * 150);
    int x = Index;
    while (std::chrono::steady_clock::now() < until)
        x = (x * 31 + 7) % 100003;
    // From a non-negative Index, x stays within 0 to 100002, so the last term adds 0 and the
    // result is Index * 10. The term only ties the result to the loop's value.
    return Index * 10 + (x >= 0 ? 0 : 1);
}

} // namespace

TEST(ItemRunnerTest, UnevenJobsComeBackInItemOrderOnTheCallingThread)
{
    TItemRunner runner(8);
    EXPECT_EQ(runner.ThreadCount(), 8);
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    // One slot per item, so the jobs write their thread ids side by side without a lock.
    std::vector<std::thread::id> workers(200);
    QList<int> order;
    const std::thread::id main = std::this_thread::get_id();
    bool allOnMain = true;
    const bool done = runner.Run<int>(
        200,
        [&](int Index) {
            const int now = ++running;
            int seen = most.load();
            // Raises most to now unless another thread has already stored more. With now 5 and
            // seen 3, a thread storing 6 in between makes the exchange fail, seen becomes 6 and
            // the loop ends.
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            workers[size_t(Index)] = std::this_thread::get_id();
            const int result = Work(Index);
            --running;
            return result;
        },
        [&](int Index, int& Result) {
            // allOnMain and order are plain variables without a lock. That holds only because
            // results are handed over on the thread that called Run, which this line checks.
            allOnMain = allOnMain && std::this_thread::get_id() == main;
            EXPECT_EQ(Result, Index * 10);
            order << Index;
        });
    EXPECT_TRUE(done);
    ASSERT_EQ(order.size(), 200);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(order[i], i);
    EXPECT_TRUE(allOnMain);
    // The peak must exceed 1 to prove that jobs overlapped, and may not pass the eight threads
    // asked for.
    EXPECT_GT(most.load(), 1); // side by side
    EXPECT_LE(most.load(), 8);
    for (const std::thread::id& id : workers)
        EXPECT_NE(id, main);
}

// The click comes from inside the result handler, while other jobs are still asleep on the
// workers. Run must then hand over nothing more, wait for the started jobs and return false.
TEST(ItemRunnerTest, CancelAfterTheThirdResultLeavesNoJobRunning)
{
    TspSkinData skin;
    std::unique_ptr<TProgress> progress = TProgress::CreateWithOptions(nullptr, &skin, true, "Export", 1, 200, 0);
    TItemRunner runner(4);
    runner.SetProgress(progress.get());
    std::atomic<int> running{0};
    std::atomic<int> started{0};
    int handed = 0;
    const bool done = runner.Run<int>(
        200,
        [&](int Index) {
            ++started;
            ++running;
            // Sleeps of 2 to 6 ms, so jobs are under way on the other threads when the third
            // result arrives.
            std::this_thread::sleep_for(std::chrono::milliseconds(2 + Index % 5));
            --running;
            return Index;
        },
        [&](int Index, int&) {
            if (++handed == 3)
                progress->Form()->btnCancelClick(); // the user's click in the window
        });
    EXPECT_FALSE(done);
    EXPECT_TRUE(runner.Cancelled());
    EXPECT_EQ(handed, 3);
    // The jobs capture these counters by reference, so one still running after Run returned would
    // write to a dead stack frame. The bound below lets at most 11 of the 200 jobs start: the
    // three handed over and two for each of the four threads.
    EXPECT_EQ(running.load(), 0);
    // The queued jobs never started: only those ahead of the third result had.
    EXPECT_LT(started.load(), 3 + 2 * 4 + 1);
    // The bar moves by one for each result handed over, including the third, whose handler
    // cancelled.
    EXPECT_EQ(progress->GetPosition(1), 3);
}

// Here the runner is cancelled directly, without a progress window. The fifth result is the last
// one handed over, and the cancelled state must not carry over into the second run on the same
// runner.
TEST(ItemRunnerTest, CancelFromTheResultHandler)
{
    TItemRunner runner(2);
    int handed = 0;
    EXPECT_FALSE(runner.Run<int>(
        50, [](int Index) { return Index; },
        [&](int Index, int&) {
            if (++handed == 5)
                runner.Cancel();
        }));
    EXPECT_EQ(handed, 5);
    // The next run starts afresh.
    handed = 0;
    EXPECT_TRUE(runner.Run<int>(
        10, [](int Index) { return Index; }, [&](int, int&) { ++handed; }));
    EXPECT_EQ(handed, 10);
}

TEST(ItemRunnerTest, AJobThatRaisesEndsTheRunOnceAllJobsAreDone)
{
    TItemRunner runner(4);
    std::atomic<int> running{0};
    QList<int> handed;
    try {
        runner.Run<int>(
            100,
            [&](int Index) {
                ++running;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                --running;
                // The throw comes after the decrement, so the failing job does not leave the
                // counter at 1 and the check for 0 below stays meaningful.
                if (Index == 17)
                    throw Exception(QStringLiteral("Bild 17 ist kaputt"));
                return Index;
            },
            [&](int Index, int&) { handed << Index; });
        // Reached only if Run returns normally. FAIL leaves the test, so the checks below run only
        // after the error was caught.
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Bild 17 ist kaputt"));
    }
    EXPECT_EQ(running.load(), 0);
    // Every item before it was handed back, none after it.
    ASSERT_EQ(handed.size(), 17);
    // With 17 results and 16 as the last, items 0 to 16 came back although later jobs may have
    // finished before the error was raised.
    EXPECT_EQ(handed.last(), 16);
}

namespace {

// A module whose export runs a job that raises.
class TFailingExport : public frametest::TFrameTestModule {
protected:
    ComPtr<IOrvelaOutputRunner> DoExecute(const TModuleRun&) override
    {
        TItemRunner runner;
        runner.Run<int>(
            20,
            [](int Index) {
                // Items count from 0, so index 4 is the fifth page named in the message.
                if (Index == 4)
                    throw Exception(QStringLiteral("Seite 5 lässt sich nicht rendern"));
                return Index;
            },
            [](int, int&) {});
        // Not reached, because Run raises the job's error again on this thread and nothing here
        // catches it. It leaves DoExecute for the module's caller.
        return nullptr;
    }
};

} // namespace

TEST(ItemRunnerTest, AJobsErrorIsShownOnceThroughTheFilter)
{
    frametest::TKitHost host;
    ComPtr<TFailingExport> module(new TFailingExport());
    host.Drive(module.Get());
    EXPECT_FALSE(host.Execute(module.Get(), nullptr, nullptr));
    // Compares the whole list of shown messages, so a second display of the same error would fail
    // the test as well.
    EXPECT_EQ(host.Client->Shown, QStringList{QStringLiteral("Seite 5 lässt sich nicht rendern")});
}

TEST(ItemRunnerTest, PictureLoadsOnTheObjectLoadersThreads)
{
    ComPtr<TObjectLoader> loader(new TObjectLoader(nullptr, 0, 3));
    // The runner borrows the loader's three threads instead of making its own. The loader is
    // declared first and so outlives the runner that uses its pool.
    TItemRunner runner(static_cast<IWorkerPool*>(loader.Get()));
    EXPECT_EQ(runner.ThreadCount(), 3);
    QList<int> order;
    std::atomic<int> running{0};
    EXPECT_TRUE(runner.Run<int>(
        40,
        [&](int Index) {
            ++running;
            const int r = Work(Index);
            --running;
            return r;
        },
        [&](int Index, int& Result) {
            EXPECT_EQ(Result, Index * 10);
            order << Index;
        }));
    EXPECT_EQ(order.size(), 40);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    // Cancelled on its pool too, nothing is left running there.
    int handed = 0;
    // The same runner and pool serve a second run, cancelled at the second result. A job left on
    // the shared pool would show up in running.
    EXPECT_FALSE(runner.Run<int>(
        40,
        [&](int Index) {
            ++running;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            --running;
            return Index;
        },
        [&](int, int&) {
            if (++handed == 2)
                runner.Cancel();
        }));
    EXPECT_EQ(running.load(), 0);
}
