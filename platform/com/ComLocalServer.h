#pragma once
// Out-of-process servers: programs started on demand, one Unix-domain socket each in
// $XDG_RUNTIME_DIR/fotarium-com (mode 0700), the peer's user checked on every connection.
//
// The client side is the class table's local-server hook (installed when this library is
// loaded): it finds the server's socket, else starts the registered LocalServer32
// program with "-Embedding" under a lock file and waits a bounded time for its socket; a
// second client reuses the running process.
//
// The server side is TLocalServerHost: the COM switches, self-registration at every
// start, the socket, activation of its classes and the end of the process on the last
// release when it was started by COM.

#include "platform/com/ComObj.h"
#include "platform/com/ComRemote.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <sys/types.h>
#include <vector>

namespace platform::com {

// The folder of the sockets; made when missing. Raises EOleSysError when it is not the
// user's own folder with mode 0700.
QString LocalServerSocketDir();
// The socket of the server program (its canonical path decides).
QString LocalServerSocketPath(const QString& program);

// The hook: the class object of clsid served by the program of commandLine.
HRESULT ActivateLocalServer(const Guid& clsid, const QString& commandLine, const Guid& iid, void** object);
// How long a client waits for a started server's socket (default 10 s).
void SetLocalServerStartTimeout(int milliseconds);

// The process id of the server behind a proxy (0 for a local object).
pid_t RemoteServerProcessId(IUnknown* proxy);

class TLocalServerHost {
public:
    struct TOptions {
        std::vector<ComPtr<TComObjectFactory>> Factories; // the program's classes
        bool FreeThreaded = false;                        // calls on worker threads
    };
    enum class TStart { Run, Exit };

    explicit TLocalServerHost(TOptions options);
    ~TLocalServerHost();
    TLocalServerHost(const TLocalServerHost&) = delete;
    TLocalServerHost& operator=(const TLocalServerHost&) = delete;

    // The server of this process, if one was made.
    static TLocalServerHost* Instance();

    // The switches "AUTOMATION", "EMBEDDING", "REGSERVER", "UNREGSERVER" with "-" or "/"
    // in any letter case. Writes the registration (a failure counts only with
    // "REGSERVER"); answers Exit with exitCode after "REGSERVER" or "UNREGSERVER".
    TStart Initialize(const QStringList& arguments, int& exitCode);
    bool StartedByCom() const { return startedByCom_; }

    // Opens the socket; calls of clients run in the calling thread's apartment (its event
    // loop). False with error when the socket cannot be opened or a server already runs.
    bool Listen(QString& error);
    void StopListening();

    // The objects that keep the process: modules, receivers, server locks. When a process
    // started by COM drops to none, the last-release handler runs (default: quit the
    // application's event loop).
    void AddRefServerProcess();
    void ReleaseServerProcess();
    long ServerProcessCount() const;
    void SetLastReleaseHandler(std::function<void()> handler);
    // Counts the objects down to none without ending the process (the window closes).
    void ReleaseAllObjects();

    // Clients connected now.
    size_t ConnectionCount() const;

private:
    struct TImpl;
    void CheckLastRelease();
    std::unique_ptr<TImpl> d_;
    bool startedByCom_ = false;
};

} // namespace platform::com
