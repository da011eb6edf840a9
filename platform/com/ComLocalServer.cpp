/*
 * Runs COM servers as separate processes reached over a Unix domain socket, for the client and the
 * server side. A client's ActivateLocalServer asks Obtain for a connection, which is taken from a
 * table, opened to a listening server or made by starting the program under a file lock;
 * TRemoteClassFactory then forwards creation requests over it. In the server, TLocalServerHost
 * registers its classes in Initialize and accepts connections on a thread of its own after Listen.
 * CheckLastRelease ends a server started by COM when its count and its clients' objects are gone.
 * Both sides derive the socket path from the program path through LocalServerSocketPath.
 */
#include "platform/com/ComLocalServer.h"

#include "platform/com/ComReg.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QProcess>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace platform::com {

using remote::TConnection;

namespace {

using Clock = std::chrono::steady_clock;

// A static inside the function exists from its first use, whatever the order of static
// initialisation. It is atomic because activations on other threads may read it during a change.
std::atomic<int>& StartTimeoutMs()
{
    static std::atomic<int> ms{10000};
    return ms;
}

QByteArray Native(const QString& path) { return QFile::encodeName(path); }

// Refuses a path that leaves no room for the closing zero rather than cutting it, since a cut path
// would name another socket. The zero itself comes from clearing addr before the copy.
bool FillAddress(const QString& path, sockaddr_un& addr)
{
    const QByteArray p = Native(path);
    if (p.size() >= qsizetype(sizeof addr.sun_path))
        return false;
    addr = {};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, p.constData(), size_t(p.size()));
    return true;
}

// A connected socket to path, or -1.
int ConnectSocket(const QString& path)
{
    sockaddr_un addr;
    if (!FillAddress(path, addr))
        return -1;
    // Close-on-exec keeps the connection out of programs started later, which would otherwise hold
    // it open after this process closes it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Records the message as error info and hands the code back, so a caller can report and return in
// one statement.
HRESULT Fail(const QString& program, const QString& message, HRESULT code = CO_E_SERVER_EXEC_FAILURE)
{
    SetErrorInfo(CreateErrorInfo(GUID_NULL, QFileInfo(program).fileName(), message).Get());
    return code;
}

// Accepts one leading dash or slash and ignores case, so "-Embedding" and "/EMBEDDING" match while
// "--embedding" does not.
bool IsSwitch(const QString& arg, const char* name)
{
    if (arg.size() < 2 || (arg[0] != u'-' && arg[0] != u'/'))
        return false;
    return arg.mid(1).compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

// Keyed by socket path. The pointers are weak, so the table does not keep a connection open once
// the last factory or proxy holding it is gone.
struct TClientTable {
    std::mutex Lock;
    std::map<QString, std::weak_ptr<TConnection>> Connections;
};

TClientTable& Clients()
{
    static TClientTable t;
    return t;
}

// A connection to the server at path, checked: the peer must be this user.
std::shared_ptr<TConnection> Open(const QString& path, HRESULT& refusal)
{
    // Obtain acts on this value: disconnected means nobody answers and the program may be started,
    // whereas access denied means a server is there and starting another would not help.
    refusal = RPC_E_DISCONNECTED;
    const int fd = ConnectSocket(path);
    if (fd < 0)
        return nullptr;
    uid_t uid = 0;
    pid_t pid = 0;
    if (!remote::PeerCredentials(fd, uid, pid) || uid != ::getuid()) {
        ::close(fd);
        refusal = E_ACCESSDENIED;
        return nullptr;
    }
    return TConnection::Connect(fd, refusal);
}

// Shared between the reaping thread and the waiting client, so the thread can finish after the
// client has given up. Status is written before Ended; whoever sees Ended set also sees the final
// status.
struct TSpawnState {
    std::atomic<bool> Ended{false};
    std::atomic<int> Status{0};
};

// Starts program with its arguments (no shell) in a session of its own; a thread reaps it.
bool Spawn(const QString& program, const QStringList& args, std::shared_ptr<TSpawnState>& state, int& error)
{
    // Owns the bytes argv points into, so it must stay alive and unchanged until posix_spawn
    // returns.
    std::vector<QByteArray> storage;
    storage.push_back(Native(program));
    for (const QString& a : args)
        storage.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input and output go to the null device; standard error is left as inherited, so the
    // server's messages still appear there.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    // A program inherits blocked and ignored signals across exec. The empty mask and the default
    // actions let the server be stopped normally even if this client ignores SIGTERM or SIGINT.
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // The mask and defaults set above count only with their flags. The new session detaches the
    // server from the client's terminal, so Ctrl+C there does not end it.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    // The error comes back as the result, not in errno, and the program path is used as given
    // without a search of PATH.
    error = posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (error != 0)
        return false;
    state = std::make_shared<TSpawnState>();
    // Without waitpid an ended server would stay as a zombie as long as the client runs. The
    // thread is detached because the server may run for any length of time.
    std::thread([pid, state] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        state->Status = status;
        state->Ended = true;
    }).detach();
    return true;
}

// An exclusive lock between processes that lets one client at a time start a given server. A
// failed open does not throw; it shows as Acquire returning false. The file stays on disk, as only
// the lock matters.
class TFileLock {
public:
    explicit TFileLock(const QString& path)
    {
        fd_ = ::open(Native(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    }
    ~TFileLock()
    {
        if (fd_ >= 0)
            ::close(fd_); // drops the lock
    }
    // A blocking flock knows no deadline, so the lock is polled every 5 ms. It is tried at least
    // once, even if the deadline has passed.
    bool Acquire(Clock::time_point deadline)
    {
        if (fd_ < 0)
            return false;
        for (;;) {
            if (::flock(fd_, LOCK_EX | LOCK_NB) == 0)
                return true;
            if (errno != EWOULDBLOCK && errno != EINTR)
                return false;
            if (Clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

private:
    int fd_ = -1;
};

// Finds or starts the server of program and connects to it.
std::shared_ptr<TConnection> Obtain(const QString& program, const QStringList& args, HRESULT& hr, bool reuse)
{
    hr = S_OK;
    QString path;
    // The socket folder may be unusable, which is raised as an exception; callers here expect an
    // HRESULT.
    try {
        path = LocalServerSocketPath(program);
    } catch (const Exception& e) {
        hr = Fail(program, e.Message());
        return nullptr;
    }
    // A caller whose connection just failed passes false and gets a newly opened one. Otherwise a
    // live connection is shared by all factories of the same program.
    if (reuse) {
        std::lock_guard<std::mutex> g(Clients().Lock);
        if (auto c = Clients().Connections[path].lock(); c && c->Connected())
            return c;
    }
    HRESULT refusal = S_OK;
    std::shared_ptr<TConnection> c = Open(path, refusal);
    if (!c && refusal == E_ACCESSDENIED) {
        hr = Fail(program, QStringLiteral("The server %1 refused the connection").arg(program), E_ACCESSDENIED);
        return nullptr;
    }
    if (!c) {
        const int timeout = StartTimeoutMs().load();
        // One deadline covers both the wait for the lock and the server's start, so the two
        // together stay near the timeout.
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout);
        // Held until the end of this block, past the wait for the server's socket. A second client
        // therefore gets the lock only when the first has connected or failed.
        TFileLock lock(path + QStringLiteral(".lock"));
        if (!lock.Acquire(deadline)) {
            hr = Fail(program, QStringLiteral("The server program %1 could not be started: its start lock is held").arg(program));
            return nullptr;
        }
        // Another client may have started it while we waited for the lock.
        c = Open(path, refusal);
        if (!c && refusal != E_ACCESSDENIED) {
            std::shared_ptr<TSpawnState> state;
            int error = 0;
            if (!Spawn(program, args, state, error)) {
                hr = Fail(program, QStringLiteral("The server program %1 could not be started: %2")
                                       .arg(program, QString::fromLocal8Bit(std::strerror(error))));
                return nullptr;
            }
            // The socket is tried before the checks in each round, so a server that is already
            // listening is used even at the deadline.
            while (!c) {
                c = Open(path, refusal);
                if (c || refusal == E_ACCESSDENIED)
                    break;
                if (state->Ended.load()) {
                    hr = Fail(program, QStringLiteral("The server program %1 ended before it served its classes").arg(program));
                    return nullptr;
                }
                if (Clock::now() >= deadline) {
                    hr = Fail(program, QStringLiteral("The server program %1 did not come up within %2 ms")
                                           .arg(program)
                                           .arg(timeout));
                    return nullptr;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        // Only a refusal leads here without a connection; the other failures have returned
        // already.
        if (!c) {
            hr = Fail(program, QStringLiteral("The server %1 refused the connection").arg(program), E_ACCESSDENIED);
            return nullptr;
        }
    }
    std::lock_guard<std::mutex> g(Clients().Lock);
    // Two threads may both get here with a connection of their own. Both work, and the later one
    // is shared from then on.
    Clients().Connections[path] = c;
    return c;
}

// The client's class object of a local server: creation requests go to the server's
// class object; a server that went away since is found or started again once.
class TRemoteClassFactory : public TComObject<IClassFactory> {
public:
    TRemoteClassFactory(Guid clsid, QString program, QStringList args, std::shared_ptr<TConnection> connection)
        : TComObject<IClassFactory>(platform::com::TUncounted{}), clsid_(clsid), program_(std::move(program)),
          args_(std::move(args)), connection_(std::move(connection))
    {
    }
    HRESULT CreateInstance(IUnknown* outer, const Guid& iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        // The outer object would live in this process and the inner one in the server, and COM
        // does not aggregate across processes.
        if (outer)
            return CLASS_E_NOAGGREGATION;
        HRESULT hr = connection_->CreateInstance(clsid_, iid, object);
        // Only a lost connection is worth a retry; other errors are the server's answer. The
        // second result is returned whatever it is, so a server that keeps ending is not started
        // over and over.
        if (hr == RPC_E_DISCONNECTED) {
            std::shared_ptr<TConnection> again = Obtain(program_, args_, hr, false);
            if (!again)
                return hr;
            connection_ = again;
            hr = connection_->CreateInstance(clsid_, iid, object);
        }
        return hr;
    }
    HRESULT LockServer(bool lock) override { return connection_->LockServer(lock); }

private:
    Guid clsid_;
    QString program_;
    QStringList args_;
    std::shared_ptr<TConnection> connection_;
};

} // namespace

QString LocalServerSocketDir()
{
    QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    QString dir;
    // The temporary folder is shared by all users, so the user id goes into the name; the runtime
    // folder belongs to one user already.
    if (base.isEmpty())
        dir = QDir::tempPath() + QStringLiteral("/fotarium-com-%1").arg(::getuid());
    else
        dir = base + QStringLiteral("/fotarium-com");
    const QByteArray native = Native(dir);
    // An existing folder is no error here, since the check below decides whether it can be used.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        throw EOleSysError(QStringLiteral("The socket folder %1 cannot be made").arg(dir), E_ACCESSDENIED);
    struct stat st {};
    // lstat does not follow a symbolic link, so a link to a folder fails the check as well. The
    // mode must match exactly: 0750 is refused.
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & 0777) != 0700)
        throw EOleSysError(QStringLiteral("The socket folder %1 is not the user's own with mode 0700").arg(dir),
                           E_ACCESSDENIED);
    return dir;
}

QString LocalServerSocketPath(const QString& program)
{
    QFileInfo fi(program);
    // Resolving links gives the same hash for a program reached through a linked folder. The
    // canonical path is empty when the file does not exist, and then the absolute path serves.
    QString canonical = fi.canonicalFilePath();
    if (canonical.isEmpty())
        canonical = fi.absoluteFilePath();
    // Twelve digits of the hash keep programs of equal name in different folders apart, and the
    // name is cut to 40 characters because socket paths have a low length limit.
    const QByteArray hash = QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha1).toHex().left(12);
    return LocalServerSocketDir() + u'/' + fi.fileName().left(40) + u'-' + QString::fromLatin1(hash);
}

void SetLocalServerStartTimeout(int milliseconds) { StartTimeoutMs() = milliseconds; }

HRESULT ActivateLocalServer(const Guid& clsid, const QString& commandLine, const Guid& iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    // Clears what an earlier call left, so error info found after a failure belongs to this
    // activation.
    SetErrorInfo(nullptr);
    // Double quotes group words, so a program path with spaces must be quoted in the command line.
    // The first word is the program and the rest are its arguments.
    QStringList args = QProcess::splitCommand(commandLine);
    if (args.isEmpty())
        return Fail(QString(), QStringLiteral("The class %1 names no server program").arg(clsid.ToString()));
    const QString program = args.takeFirst();
    const QFileInfo fi(program);
    // Needs an absolute path: neither PATH nor the working folder has a say in which program is
    // started.
    if (!fi.isAbsolute() || !fi.isFile() || !fi.isExecutable())
        return Fail(program, QStringLiteral("The server program %1 cannot be found").arg(program));
    // The switch tells the server that COM started it, and without it the server would not end by
    // itself after the last release. It is added only if the command line does not already have it
    // in a form IsSwitch accepts.
    bool embedding = false;
    for (const QString& a : args)
        embedding = embedding || IsSwitch(a, "embedding");
    if (!embedding)
        args.append(QStringLiteral("-Embedding"));
    HRESULT hr = S_OK;
    std::shared_ptr<TConnection> c = Obtain(program, args, hr, true);
    if (!c)
        return hr;
    ComPtr<IClassFactory> factory(new TRemoteClassFactory(clsid, program, args, std::move(c)));
    return factory->QueryInterface(iid, object);
}

// Gives 0 for null and for an object that is not a proxy of a remote one.
pid_t RemoteServerProcessId(IUnknown* proxy)
{
    if (!proxy)
        return 0;
    ComPtr<IUnknown> unk(proxy);
    ComPtr<remote::IRemoteObject> remote = unk.As<remote::IRemoteObject>();
    return remote ? remote->Handle()->Connection()->PeerPid() : 0;
}

namespace {
// Runs during static initialisation and installs the activator without a call from main; the comma
// expression only gives the constant a value.
const bool hookInstalled = (SetLocalServerActivator(&ActivateLocalServer), true);
}

// ---------------------------------------------------------------------------------------
// The server side

struct TLocalServerHost::TImpl {
    TOptions Options;
    QString Program;
    QString SocketPath;
    int ListenFd = -1;
    std::thread Acceptor;
    // Guards Connections, which the accepting thread, the connections' callbacks and the host's
    // own methods all use.
    mutable std::mutex Lock;
    std::vector<std::shared_ptr<TConnection>> Connections;
    std::atomic<long> Count{0};
    std::function<void()> LastRelease;
    bool Ending = false;
    // What the connections' callbacks reach the host through; cleared when it goes.
    std::shared_ptr<TLocalServerHost*> Self;
};

namespace {
TLocalServerHost*& CurrentHost()
{
    static TLocalServerHost* host = nullptr;
    return host;
}
} // namespace

TLocalServerHost::TLocalServerHost(TOptions options) : d_(std::make_unique<TImpl>())
{
    d_->Options = std::move(options);
    // The link names the running program's real path, which serves both for registration and for
    // the socket, so clients that start the registered program look in the right place.
    d_->Program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    remote::SetFreeThreadedProcess(d_->Options.FreeThreaded);
    d_->Self = std::make_shared<TLocalServerHost*>(this);
    CurrentHost() = this;
}

TLocalServerHost::~TLocalServerHost()
{
    *d_->Self = nullptr;
    // The order matters: callbacks already find no host, and the accepting thread is joined before
    // the list is taken, so no connection can be added after the swap.
    StopListening();
    std::vector<std::shared_ptr<TConnection>> connections;
    {
        std::lock_guard<std::mutex> g(d_->Lock);
        connections.swap(d_->Connections);
    }
    // Closed outside the lock, because the Closed callback takes the same lock.
    for (auto& c : connections)
        c->Close();
    connections.clear();
    // A host made later may have taken this place, and its entry must stay.
    if (CurrentHost() == this)
        CurrentHost() = nullptr;
}

TLocalServerHost* TLocalServerHost::Instance() { return CurrentHost(); }

// Registers the classes at every start, not only with -regserver, and tells the caller whether to
// serve or to exit. If both switches are given, unregistering wins. Internal classes are left out,
// since clients cannot create them.
TLocalServerHost::TStart TLocalServerHost::Initialize(const QStringList& arguments, int& exitCode)
{
    exitCode = 0;
    bool reg = false, unreg = false;
    for (const QString& a : arguments) {
        if (IsSwitch(a, "embedding") || IsSwitch(a, "automation"))
            startedByCom_ = true;
        else if (IsSwitch(a, "regserver"))
            reg = true;
        else if (IsSwitch(a, "unregserver"))
            unreg = true;
    }
    try {
        for (const ComPtr<TComObjectFactory>& f : d_->Options.Factories) {
            if (f->Info().Instancing == TClassInstancing::ciInternal)
                continue;
            if (unreg)
                UnregisterComClass(f->Info());
            else
                RegisterComClass(f->Info(), d_->Program, true);
        }
    } catch (const Exception& e) {
        // On a normal start a failed registration is passed over and the server still runs; it
        // becomes an error with exit code 1 only when a switch asked for it.
        if (reg || unreg) {
            std::fprintf(stderr, "%s\n", qPrintable(e.Message()));
            exitCode = 1;
            return TStart::Exit;
        }
    }
    return reg || unreg ? TStart::Exit : TStart::Run;
}

bool TLocalServerHost::Listen(QString& error)
{
    remote::BindRootApartment();
    try {
        d_->SocketPath = LocalServerSocketPath(d_->Program);
    } catch (const Exception& e) {
        error = e.Message();
        return false;
    }
    sockaddr_un addr;
    if (!FillAddress(d_->SocketPath, addr)) {
        error = QStringLiteral("The socket path %1 is too long").arg(d_->SocketPath);
        return false;
    }
    // A socket file alone proves nothing, as it outlives a crashed server; only an accepted
    // connection shows that one is running.
    if (const int probe = ConnectSocket(d_->SocketPath); probe >= 0) {
        ::close(probe);
        error = QStringLiteral("The server %1 runs already").arg(d_->Program);
        // The file belongs to the running server. With the path left set, StopListening would
        // delete it and cut that server off from new clients.
        d_->SocketPath.clear();
        return false;
    }
    ::unlink(addr.sun_path); // a socket left by a server that ended without cleaning up
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
        error = QStringLiteral("The socket %1 cannot be opened: %2")
                    .arg(d_->SocketPath, QString::fromLocal8Bit(std::strerror(errno)));
        if (fd >= 0)
            ::close(fd);
        d_->SocketPath.clear();
        return false;
    }
    d_->ListenFd = fd;
    // The thread uses this plain pointer, which stays valid because StopListening joins the thread
    // before the host's data is destroyed.
    TImpl* d = d_.get();
    d_->Acceptor = std::thread([d, fd] {
        for (;;) {
            const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                // These errors concern a single attempt. Any other ends the thread, including the
                // one accept4 reports after StopListening has shut the socket down.
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                return;
            }
            uid_t uid = 0;
            pid_t pid = 0;
            // Only the user's own processes may call.
            if (!remote::PeerCredentials(client, uid, pid) || uid != ::getuid()) {
                TConnection::Refuse(client);
                continue;
            }
            TConnection::TCallbacks callbacks;
            // The callbacks hold their own references to the factories, as a connection may
            // outlast the host.
            const std::vector<ComPtr<TComObjectFactory>> factories = d->Options.Factories;
            // The first factory with the class id answers. An internal class is reported as not
            // available, an unknown one as not registered.
            callbacks.Activate = [factories](const Guid& clsid, const Guid& iid, ComPtr<IUnknown>& object) {
                for (const ComPtr<TComObjectFactory>& f : factories) {
                    if (f->Info().ClassId != clsid)
                        continue;
                    if (f->Info().Instancing == TClassInstancing::ciInternal)
                        return CLASS_E_CLASSNOTAVAILABLE;
                    return f->CreateInstance(nullptr, iid, reinterpret_cast<void**>(object.ReleaseAndGetAddressOf()));
                }
                return REGDB_E_CLASSNOTREG;
            };
            std::shared_ptr<TLocalServerHost*> host = d->Self;
            callbacks.LockServer = [host](bool lock) {
                if (TLocalServerHost* h = *host) {
                    if (lock)
                        h->AddRefServerProcess();
                    else
                        h->ReleaseServerProcess();
                }
            };
            // The callbacks must exist before the connection does, so they get an empty holder
            // that is filled after Accept. It is weak because a strong pointer would make the
            // connection own itself through its callback and never go away.
            auto self = std::make_shared<std::weak_ptr<TConnection>>();
            callbacks.Closed = [host, self] {
                TLocalServerHost* h = *host;
                if (!h)
                    return;
                {
                    // The block releases the lock before CheckLastRelease, which locks the same
                    // mutex and would otherwise block for good.
                    std::lock_guard<std::mutex> g(h->d_->Lock);
                    auto c = self->lock();
                    std::erase_if(h->d_->Connections, [&](const std::shared_ptr<TConnection>& x) {
                        return x == c || !x->Connected();
                    });
                }
                h->CheckLastRelease();
            };
            std::shared_ptr<TConnection> c = TConnection::Accept(client, std::move(callbacks));
            *self = c;
            std::lock_guard<std::mutex> g(d->Lock);
            d->Connections.push_back(std::move(c));
        }
    });
    return true;
}

// Can be called twice, as CheckLastRelease and the destructor both do, because each part clears
// its state. Shutdown wakes the thread out of accept4, and the descriptor is closed only after the
// join, so its number cannot be reused while the thread still works with it.
void TLocalServerHost::StopListening()
{
    if (d_->ListenFd >= 0) {
        ::shutdown(d_->ListenFd, SHUT_RDWR);
        if (d_->Acceptor.joinable())
            d_->Acceptor.join();
        ::close(d_->ListenFd);
        d_->ListenFd = -1;
    }
    if (!d_->SocketPath.isEmpty()) {
        ::unlink(Native(d_->SocketPath).constData());
        d_->SocketPath.clear();
    }
}

void TLocalServerHost::AddRefServerProcess() { ++d_->Count; }

void TLocalServerHost::ReleaseServerProcess()
{
    if (--d_->Count <= 0)
        CheckLastRelease();
}

long TLocalServerHost::ServerProcessCount() const { return d_->Count.load(); }

void TLocalServerHost::SetLastReleaseHandler(std::function<void()> handler) { d_->LastRelease = std::move(handler); }

// Only sets the count; whether the process ends is decided at the next release or closed
// connection.
void TLocalServerHost::ReleaseAllObjects() { d_->Count = 0; }

size_t TLocalServerHost::ConnectionCount() const
{
    std::lock_guard<std::mutex> g(d_->Lock);
    return d_->Connections.size();
}

// Does nothing in a server the user started by hand, while the count is above zero, or once ending
// has begun. Otherwise it closes the socket first and then calls the handler, or quits the
// application if none is set.
void TLocalServerHost::CheckLastRelease()
{
    if (!startedByCom_ || d_->Count.load() > 0 || d_->Ending)
        return;
    // Only when no client holds anything any more: a client that just connected and has
    // not made its object yet keeps the process.
    {
        // The lock must be free again before StopListening, which waits for the accepting thread,
        // and that thread may itself be waiting for this lock.
        std::lock_guard<std::mutex> g(d_->Lock);
        for (const auto& c : d_->Connections)
            if (c->Connected() && c->ExportedObjectCount() > 0)
                return;
    }
    d_->Ending = true;
    // No new client may reach a process that is about to end.
    StopListening();
    // A handler replaces quitting and runs on the thread that made the last release. The quit is
    // queued instead, so it runs in the application's own event loop.
    if (d_->LastRelease)
        d_->LastRelease();
    else if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
}

} // namespace platform::com
