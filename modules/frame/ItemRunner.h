#pragma once
// Slow work per item (decoding, scaling, encoding, rendering a page) on every core. The
// jobs run on a pool of threads; their results come back to the thread that runs them (the
// main thread, which alone calls the album model) one by one in item order, while a
// progress window steps once per result and its Cancel is noticed. Jobs touch no album
// object and no widget: they get what they need before the run and hand back a value.

#include <QThreadPool>

#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class IWorkerPool;
class TProgress;

class TItemRunner {
public:
    // A pool of its own: Threads threads, one per core for 0.
    explicit TItemRunner(int Threads = 0);
    // The jobs on a pool of someone else's: the object loader's threads for picture loads.
    explicit TItemRunner(IWorkerPool* Pool);
    ~TItemRunner();
    TItemRunner(const TItemRunner&) = delete;
    TItemRunner& operator=(const TItemRunner&) = delete;

    int ThreadCount() const;
    // Bar of Progress steps once per result handed back; its Cancel stops the run. None:
    // no window, the run waits without processing events.
    void SetProgress(TProgress* Progress, int Bar = 1);
    // How many jobs may be under way ahead of the result handed back next (at least one;
    // twice the threads unless set), so that a long run does not hold every result at once.
    void SetLookAhead(int Count);

    // Runs Job(Index) on the pool for Index = 0 .. Count - 1 and Done(Index, Result) here,
    // in item order. Answers false when the run was cancelled (the progress window's Cancel,
    // or Cancel called from Done): queued jobs never start, and no job is running any more
    // when Run returns. A job that raises ends the run when its item's turn comes: the jobs
    // under way are waited for and its error is raised here, for the command's exception
    // filter to show; so is an error of Done.
    template <class T>
    bool Run(int Count, const std::function<T(int Index)>& Job,
             const std::function<void(int Index, T& Result)>& Done);
    // Stops the run in progress after the result being handed back.
    void Cancel();
    bool Cancelled() const { return cancelled_; }

private:
    // Job(Index) leaves its result where Done(Index) finds it.
    bool RunSlots(int Count, const std::function<void(int)>& Job, const std::function<void(int)>& Done);

    struct TState;
    void Submit(const std::shared_ptr<TState>& State, int Index);
    bool WaitFor(TState& State, int Index);
    void WaitForAll(TState& State);

    std::unique_ptr<QThreadPool> ownPool_;
    IWorkerPool* pool_ = nullptr;
    TProgress* progress_ = nullptr;
    int bar_ = 1;
    int lookAhead_ = 0;
    bool cancelled_ = false;
    bool running_ = false;
};

// ---------------------------------------------------------------------------------------

template <class T>
bool TItemRunner::Run(int Count, const std::function<T(int Index)>& Job,
                      const std::function<void(int Index, T& Result)>& Done)
{
    std::vector<std::optional<T>> results(size_t(std::max(Count, 0)));
    return RunSlots(
        Count, [&](int Index) { results[size_t(Index)].emplace(Job(Index)); },
        [&](int Index) {
            std::optional<T>& result = results[size_t(Index)];
            Done(Index, *result);
            result.reset(); // handed back: its memory goes now, not at the end of the run
        });
}
