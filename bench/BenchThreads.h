#pragma once
// What the one-core and all-core rows of the benchmarks share: the peak memory of this
// process or of its children, and pinning a run to one CPU.

#include <sched.h>
#include <sys/resource.h>

// Peak resident memory in MiB of RUSAGE_SELF or RUSAGE_CHILDREN.
inline double PeakMiB(int Who)
{
    rusage usage{};
    getrusage(Who, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// Pins the calling thread, and the threads it starts later, to the first CPU (One) or
// gives it all again.
class TAffinity {
public:
    explicit TAffinity(bool One)
    {
        sched_getaffinity(0, sizeof(saved_), &saved_);
        if (One) {
            cpu_set_t first;
            CPU_ZERO(&first);
            for (int c = 0; c < CPU_SETSIZE; ++c)
                if (CPU_ISSET(c, &saved_)) {
                    CPU_SET(c, &first);
                    break;
                }
            sched_setaffinity(0, sizeof(first), &first);
        }
    }
    ~TAffinity() { sched_setaffinity(0, sizeof(saved_), &saved_); }
    TAffinity(const TAffinity&) = delete;
    TAffinity& operator=(const TAffinity&) = delete;

private:
    cpu_set_t saved_;
};
