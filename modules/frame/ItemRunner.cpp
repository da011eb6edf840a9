/*
 * Runs one job per index on a thread pool, its own or one passed in, and hands finished items to a
 * callback in index order on the calling thread. RunSlots submits a limited number of jobs ahead
 * of the item it waits for and stops at a cancel or at the first error in index order. Caller and
 * jobs share a TState whose mutex guards the results and the stop flag. Before RunSlots returns or
 * throws, it waits until the submitted jobs have ended.
 */
#include "modules/frame/ItemRunner.h"

#include "common/base/CacheObjects.h"
#include "controls/dialogs/Progress.h"
#include "platform/rtl/SysUtils.h"

#include <QThread>

#include <chrono>
#include <future>

// What the jobs share with the run; they hold it, so it outlives the last of them.
struct TItemRunner::TState {
    std::mutex Mutex;
    std::condition_variable Changed;
    std::function<void(int)> Job;
    std::vector<uint8_t> Finished;          // per item
    std::vector<std::exception_ptr> Errors; // per item
    // Changed only by the thread in RunSlots, so Submit counts without the mutex; the jobs count
    // in Ended.
    int Submitted = 0;
    int Ended = 0; // jobs that ran or were skipped
    bool Stop = false;
    std::vector<std::future<void>> Futures; // of a pool of someone else's
};

TItemRunner::TItemRunner(int Threads) : ownPool_(std::make_unique<QThreadPool>())
{
    ownPool_->setMaxThreadCount(Threads > 0 ? Threads : std::max(1, QThread::idealThreadCount()));
}

TItemRunner::TItemRunner(IWorkerPool* Pool) : pool_(Pool)
{
    if (!pool_)
        throw EAssertionFailed(QStringLiteral("The item runner needs a pool."));
}

TItemRunner::~TItemRunner() = default;

int TItemRunner::ThreadCount() const
{
    return pool_ ? pool_->ThreadCount() : ownPool_->maxThreadCount();
}

void TItemRunner::SetProgress(TProgress* Progress, int Bar)
{
    progress_ = Progress;
    bar_ = Bar;
}

void TItemRunner::SetLookAhead(int Count)
{
    // At least 1, because RunSlots reads 0 as not set and takes twice the thread count instead.
    lookAhead_ = std::max(1, Count);
}

void TItemRunner::Cancel()
{
    // Only sets a flag, which the run notices at its next check. RunSlots resets it at the start,
    // so a cancel before the run has no effect.
    cancelled_ = true;
}

void TItemRunner::Submit(const std::shared_ptr<TState>& State, int Index)
{
    ++State->Submitted;
    auto job = [State, Index] {
        bool skip;
        {
            std::lock_guard lock(State->Mutex);
            // Looked at once, before the job starts: a job already working is not interrupted.
            skip = State->Stop;
        }
        std::exception_ptr error;
        if (!skip) {
            try {
                State->Job(Index);
            } catch (...) {
                // Kept for RunSlots to throw on the calling thread; it must not escape into the
                // pool's thread.
                error = std::current_exception();
            }
        }
        std::lock_guard lock(State->Mutex);
        State->Errors[size_t(Index)] = error;
        // A skipped job stays unfinished but still counts in Ended, otherwise WaitForAll would
        // wait for it forever.
        State->Finished[size_t(Index)] = skip ? 0 : 1;
        ++State->Ended;
        State->Changed.notify_all();
    };
    if (pool_)
        State->Futures.push_back(pool_->Submit(std::move(job)));
    else
        ownPool_->start(std::move(job));
}

bool TItemRunner::WaitFor(TState& State, int Index)
{
    using namespace std::chrono_literals;
    for (;;) {
        {
            std::unique_lock lock(State.Mutex);
            // A finished job wakes the wait early. The time limit only bounds how late a cancel is
            // noticed: 20 ms with a progress window, up to a second without.
            if (State.Changed.wait_for(lock, progress_ ? 20ms : 1000ms,
                                       [&] { return State.Finished[size_t(Index)] != 0; }))
                return true;
        }
        if (progress_) {
            // Lets the window repaint and its Cancel be clicked while the job works.
            progress_->SetPosition(bar_, progress_->GetPosition(bar_));
            if (progress_->GetCancelled())
                cancelled_ = true;
        }
        if (cancelled_)
            return false;
    }
}

void TItemRunner::WaitForAll(TState& State)
{
    {
        std::unique_lock lock(State.Mutex);
        State.Stop = true;
        State.Changed.wait(lock, [&] { return State.Ended == State.Submitted; });
    }
    // Ended is counted inside the job, so the pool may still be leaving it; the futures wait for
    // that as well.
    for (std::future<void>& f : State.Futures)
        f.wait();
    // A future holds its job, and the job the state.
    State.Futures.clear();
}

bool TItemRunner::RunSlots(int Count, const std::function<void(int)>& Job, const std::function<void(int)>& Done)
{
    if (running_)
        throw EAssertionFailed(QStringLiteral("The item runner is running already."));
    running_ = true;
    cancelled_ = false;
    auto state = std::make_shared<TState>();
    state->Job = Job;
    state->Finished.assign(size_t(std::max(Count, 0)), 0);
    state->Errors.resize(state->Finished.size());
    // With 4 threads the window is 8: items 0 to 7 are submitted at once, and item 8 only when
    // item 0 is done with.
    const int ahead = lookAhead_ > 0 ? lookAhead_ : 2 * ThreadCount();
    // Whatever ends the run, the jobs under way end before it returns.
    struct TEnd {
        TItemRunner* Runner;
        TState* State;
        ~TEnd()
        {
            Runner->WaitForAll(*State);
            Runner->running_ = false;
        }
    } end{this, state.get()};

    int submitted = 0;
    for (int next = 0; next < Count; ++next) {
        while (submitted < Count && submitted - next < ahead)
            Submit(state, submitted++);
        if (!WaitFor(*state, next))
            break;
        std::exception_ptr error;
        {
            std::lock_guard lock(state->Mutex);
            error = state->Errors[size_t(next)];
        }
        // Items are taken in order, so the error of the lowest index is thrown, even if a later
        // item failed sooner.
        if (error) {
            {
                std::lock_guard lock(state->Mutex);
                state->Stop = true;
            }
            std::rethrow_exception(error);
        }
        // Called without the mutex, so the jobs ahead go on while Done works.
        Done(next);
        if (progress_ && !progress_->StepIt(bar_))
            cancelled_ = true;
        if (cancelled_)
            break;
    }
    // A cancel noticed during the last item still answers false, although Done was called for
    // every item.
    return !cancelled_;
}
