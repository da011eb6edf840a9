#pragma once
// An HTTP server for tests on 127.0.0.1 at a free port, run on a thread of its own.
// Header only: the test program links cpp-httplib itself.

#include <httplib.h>

#include <sys/socket.h>

#include <atomic>
#include <string>
#include <thread>

namespace testsupport {

// httplib's stop() does nothing until the accept loop has begun, so a server stopped right
// after its thread was started would run for good and its join would hang. Start() returns
// only once the loop runs (or has ended on its own), which makes Stop() always end it.
class LoopbackHttpServer {
public:
    httplib::Server Server; // routes are set before Start()

    LoopbackHttpServer() = default;
    ~LoopbackHttpServer() { Stop(); }
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    // Binds a free port and serves it; the port, or 0 where none could be bound.
    int Start()
    {
        if (thread_.joinable())
            return port_;
        Server.set_socket_options([this](socket_t S) {
            httplib::default_socket_options(S);
            socket_ = S;
        });
        port_ = Server.bind_to_any_port("127.0.0.1");
        if (port_ <= 0) {
            port_ = 0;
            return 0;
        }
        // The library listens with a backlog of 5: clients that connect side by side would
        // see connections dropped and retried a second later.
        if (socket_ >= 0)
            ::listen(socket_, 128);
        ended_ = false;
        thread_ = std::thread([this] {
            Server.listen_after_bind();
            ended_ = true;
        });
        while (!Server.is_running() && !ended_)
            std::this_thread::yield();
        return port_;
    }

    // Ends the loop and waits for its thread; nothing where it does not run.
    void Stop()
    {
        if (!thread_.joinable())
            return;
        Server.stop();
        thread_.join();
    }

    int Port() const { return port_; }
    bool Running() const { return thread_.joinable() && !ended_; }
    std::string Url(const std::string& Path = "/") const
    {
        return "http://127.0.0.1:" + std::to_string(port_) + Path;
    }

private:
    std::thread thread_;
    std::atomic<bool> ended_{false};
    int port_ = 0;
    socket_t socket_ = -1;
};

} // namespace testsupport
