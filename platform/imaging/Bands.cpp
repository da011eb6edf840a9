// Rows of a picture split in bands over worker threads, the caller's thread among them.

#include "platform/imaging/Imaging.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::imaging {

namespace {

// Below this many bytes of work a picture is not worth waking threads for.
constexpr int64_t MinParallelWork = int64_t(1) << 20;

thread_local bool inBand = false;

class BandPool {
public:
    ~BandPool()
    {
        {
            std::lock_guard guard(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : threads_)
            t.join();
    }

    int Threads() const
    {
        const int wanted = wanted_.load();
        if (wanted > 0)
            return wanted;
        return std::max(1, int(std::thread::hardware_concurrency()));
    }
    void SetThreads(int count) { wanted_ = std::max(0, count); }

    // False when the pool works on another picture: the caller then works alone.
    bool Run(int rows, const std::function<void(int, int)>& work)
    {
        const int threads = std::min(Threads(), rows);
        // A few bands per thread, so a thread held up elsewhere does not hold up the rest.
        const int bands = std::min(rows, threads * 4);
        std::unique_lock runGuard(runMutex_, std::try_to_lock);
        if (!runGuard.owns_lock())
            return false;
        {
            std::lock_guard guard(mutex_);
            while (int(threads_.size()) < threads - 1)
                threads_.emplace_back([this] { Serve(); });
            job_ = &work;
            rows_ = rows;
            bands_ = bands;
            next_ = 0;
            pending_ = bands;
            helpers_ = threads - 1;
            ++generation_;
        }
        wake_.notify_all();
        Take();
        std::unique_lock guard(mutex_);
        done_.wait(guard, [&] { return pending_ == 0 && busy_ == 0; });
        job_ = nullptr;
        return true;
    }

private:
    // Works off bands of the current job until none is left.
    void Take()
    {
        for (;;) {
            int band;
            {
                std::lock_guard guard(mutex_);
                if (!job_ || next_ >= bands_)
                    return;
                band = next_++;
            }
            const int begin = int(int64_t(rows_) * band / bands_), end = int(int64_t(rows_) * (band + 1) / bands_);
            inBand = true;
            (*job_)(begin, end);
            inBand = false;
            std::lock_guard guard(mutex_);
            if (--pending_ == 0)
                done_.notify_all();
        }
    }

    void Serve()
    {
        uint64_t seen = 0;
        std::unique_lock guard(mutex_);
        for (;;) {
            wake_.wait(guard, [&] { return stop_ || (generation_ != seen && helpers_ > 0); });
            if (stop_)
                return;
            seen = generation_;
            --helpers_;
            ++busy_;
            guard.unlock();
            Take();
            guard.lock();
            --busy_;
            done_.notify_all();
        }
    }

    std::mutex runMutex_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::vector<std::thread> threads_;
    std::atomic<int> wanted_{0};
    const std::function<void(int, int)>* job_ = nullptr;
    int rows_ = 0, bands_ = 0, next_ = 0, pending_ = 0, helpers_ = 0, busy_ = 0;
    uint64_t generation_ = 0;
    bool stop_ = false;
};

BandPool& Pool()
{
    static BandPool pool;
    return pool;
}

} // namespace

void ForEachBand(int rows, int64_t bytesPerRow, const std::function<void(int begin, int end)>& work)
{
    if (rows <= 0)
        return;
    // Bands inside a band, small pictures and a pool of one run on the caller alone.
    if (inBand || int64_t(rows) * bytesPerRow < MinParallelWork || rows < 2 || Pool().Threads() == 1) {
        work(0, rows);
        return;
    }
    if (!Pool().Run(rows, work))
        work(0, rows);
}

void SetBandThreads(int count) { Pool().SetThreads(count); }

int BandThreads() { return Pool().Threads(); }

} // namespace platform::imaging
