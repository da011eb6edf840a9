// Feeds arbitrary bytes to the server end of a connection of the calls across processes:
// every message stream must end in answers or a closed connection, never in a crash, an
// out-of-bounds access or a huge allocation.

#include "platform/com/ComRemote.h"

#include <QThreadPool>

#include <cstddef>
#include <cstdint>
#include <future>
#include <latch>
#include <thread>
#include <sys/socket.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Pool threads that expire between inputs free their thread data while the next input
    // runs, which the leak check counts against it: the workers stay for the whole run.
    // Every worker starts here, before the first input: a new worker's event-loop data would
    // be counted against the input that happened to start it.
    static const bool poolKept = [] {
        QThreadPool* pool = QThreadPool::globalInstance();
        pool->setExpiryTimeout(-1);
        const int workers = pool->maxThreadCount();
        std::latch started(workers);
        for (int i = 0; i < workers; ++i)
            pool->start([&started] { started.arrive_and_wait(); });
        pool->waitForDone();
        return true;
    }();
    (void)poolKept;
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return 0;
    std::promise<void> closed;
    platform::com::remote::TConnection::TCallbacks callbacks;
    callbacks.Activate = [](const Guid&, const Guid&, ComPtr<IUnknown>&) { return REGDB_E_CLASSNOTREG; };
    callbacks.LockServer = [](bool) {};
    callbacks.Closed = [&closed] { closed.set_value(); };
    {
        // No root apartment in this process: requests run on workers.
        std::shared_ptr<platform::com::remote::TConnection> c =
            platform::com::remote::TConnection::Accept(fds[0], callbacks);
        size_t written = 0;
        while (written < size) {
            const ssize_t n = ::send(fds[1], data + written, size - written, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            written += size_t(n);
        }
        ::shutdown(fds[1], SHUT_WR);
        closed.get_future().wait();
        QThreadPool::globalInstance()->waitForDone();
        // The reader may hold the connection a moment after it closed; the last reference
        // must go here, so that the reader is joined, not left to end (and free its thread
        // data) while the next input runs.
        while (c.use_count() > 1)
            std::this_thread::yield();
    }
    ::close(fds[1]);
    return 0;
}
