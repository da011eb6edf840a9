// Calls across a real socket: the server side of this process serves a test class, the
// client side reaches it through activation. Client calls run on threads of their own
// where the server must see them apart from its own apartment.

#include "platform/com/ComLocalServer.h"
#include "platform/com/ComReg.h"
#include "platform/com/ComRemote.h"
#include "platform/com/DispTable.h"
#include "platform/com/StdVCL.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <future>
#include <sys/stat.h>
#include <thread>

namespace {

using platform::com::TLocalServerHost;

constexpr Guid IID_IRemoteEcho = "{8EA7A3DD-DC7C-45E4-A705-4EED780087F8}"_guid;
constexpr Guid CLSID_RemoteEcho = "{801FCADE-7404-4B0D-852E-AD6ABB837254}"_guid;

// Derives from IDispatch so that a client can call each method by name through OleCall, with no
// typed proxy of this interface. The methods cover different crossings: plain values, in-out
// parameters, errors, interfaces in both directions and overlapping calls.
class IRemoteEcho : public IDispatch {
public:
    using Base = IDispatch;
    static constexpr Guid IID = IID_IRemoteEcho;
    static const TDispTable& DispTable();

    virtual Variant Echo(const Variant& value) = 0;
    // Both parameters are read and written, so a late-bound caller has to pass Variant::ByRef for
    // the results to come back.
    virtual void Twice(int32_t& value, QString& text) = 0;
    virtual void Fail() = 0;
    // Calls sink's Echo(41) and answers its result.
    virtual Variant CallBack(IDispatch* sink) = 0;
    // Answers true once two callers are inside at the same time (bounded wait).
    virtual bool Rendezvous() = 0;
    virtual ComPtr<IStrings> Names() = 0;
    // Compares the raw pointers the server receives, which shows whether one object passed twice
    // arrives as one object.
    virtual bool Same(IDispatch* a, IDispatch* b) = 0;

protected:
    // Protected and not virtual: nobody can delete through the interface pointer, because the
    // reference count ends the object's life.
    ~IRemoteEcho() = default;
};

const TDispTable& IRemoteEcho::DispTable()
{
    // Built once, at the first call; C++ makes the initialization of a local static safe between
    // threads. The names given here are the ones the tests pass to OleCall, so renaming an entry
    // breaks the late-bound calls and not the compilation.
    static const TDispTable table(IID_IRemoteEcho, QStringLiteral("IRemoteEcho"),
                                  {
                                      DispMethod("Echo", 1, &IRemoteEcho::Echo, {"value"}),
                                      DispMethod("Twice", 2, &IRemoteEcho::Twice, {"value", "text"}),
                                      DispMethod("Fail", 3, &IRemoteEcho::Fail),
                                      DispMethod("CallBack", 4, &IRemoteEcho::CallBack, {"sink"}),
                                      DispMethod("Rendezvous", 5, &IRemoteEcho::Rendezvous),
                                      DispMethod("Names", 6, &IRemoteEcho::Names),
                                      DispMethod("Same", 7, &IRemoteEcho::Same, {"a", "b"}),
                                  });
    return table;
}

// Counts the living TRemoteEcho objects, including those the tests create on the client side. It
// is atomic because objects come and go on several threads, and tests compare it with a value
// taken beforehand instead of with zero.
std::atomic<int> liveEchoes{0};
std::mutex meetLock;
std::condition_variable meetChanged;
// Guarded by meetLock. Rendezvous only raises it, so a test that uses Rendezvous has to set it to
// 0 first.
int inside = 0;

class TRemoteEcho : public TAutoObject<IRemoteEcho> {
public:
    TRemoteEcho() { ++liveEchoes; }
    ~TRemoteEcho() override { --liveEchoes; }
    Variant Echo(const Variant& value) override { return value; }
    void Twice(int32_t& value, QString& text) override
    {
        value *= 2;
        // Appending the text to itself doubles it: "ab" becomes "abab", as 21 becomes 42 in the
        // line above.
        text += text;
    }
    // Message, code and source are all set here, so the client side can check that each of the
    // three survives the way back.
    void Fail() override { throw EOleException(QStringLiteral("broken on purpose"), E_FAIL, QStringLiteral("Echo.Source")); }
    // Calls the sink by name while the client's own CallBack call is still open, so the client has
    // to serve an incoming call before it gets its answer.
    Variant CallBack(IDispatch* sink) override { return OleCall(sink, QStringLiteral("Echo"), {Variant(int32_t(41))}); }
    bool Rendezvous() override
    {
        std::unique_lock<std::mutex> l(meetLock);
        ++inside;
        meetChanged.notify_all();
        // Waiting gives up meetLock, which lets the second caller in. That caller raises the count
        // to 2 and passes at once, and the first wakes and passes too. Since nobody lowers the
        // count, the first still sees 2 even if the second has already left. A lone caller gets
        // false after 10 seconds.
        const bool met = meetChanged.wait_for(l, std::chrono::seconds(10), [] { return inside >= 2; });
        return met;
    }
    // Answers an interface instead of a plain value, so the result has to reach the client as a
    // proxy.
    ComPtr<IStrings> Names() override { return TStringsAdapter::Copy({QStringLiteral("COM1"), QStringLiteral("COM2")}); }
    bool Same(IDispatch* a, IDispatch* b) override { return a == b; }

protected:
    QString ErrorSource() const override { return QStringLiteral("FotariumTest.RemoteEcho"); }
};

TComClassInfo EchoInfo()
{
    // The program id given here is the name that Create and CreationError pass to CreateOleObject,
    // so they must stay equal.
    return {CLSID_RemoteEcho, QStringLiteral("FotariumTest.RemoteEcho"), QStringLiteral("RemoteEcho Objekt"),
            TThreadingModel::tmApartment, TClassInstancing::ciMultiInstance, GUID_NULL, QString()};
}

// Runs body on a thread of its own while this thread serves its apartment through the
// event loop; bounded.
template <class F>
auto OnClientThread(F body) -> decltype(body())
{
    using R = decltype(body());
    // The packaged task stores the body's value or its exception in the future, so an exception on
    // the client thread is rethrown here by result.get() instead of ending the process.
    std::packaged_task<R()> task(std::move(body));
    // Taken before the task is moved into the thread; afterwards this task object has no state
    // left to ask for.
    std::future<R> result = task.get_future();
    std::thread t(std::move(task));
    QEventLoop loop;
    QTimer poll;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Runs inside the event loop, between the server calls this thread is serving. A zero wait
    // only asks whether the result is there and never blocks the apartment.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (result.wait_for(std::chrono::seconds(0)) == std::future_status::ready ||
            std::chrono::steady_clock::now() > deadline)
            loop.quit();
    });
    poll.start(1);
    loop.exec();
    t.join();
    return result.get();
}

// A private socket folder and registry, and the server side of this process.
class RemoteCalls : public ::testing::Test {
protected:
    // Brings the server up in the order it depends on: first the private folder, then the
    // environment variable that leads to it, then the host that opens its socket there. The flag
    // selects whether calls are served on one apartment thread or on several at once.
    void Start(bool freeThreaded)
    {
        ASSERT_TRUE(runtime_.isValid());
        ::chmod(QFile::encodeName(runtime_.path()).constData(), 0700);
        xdg_ = std::make_unique<testsupport::ScopedEnv>("XDG_RUNTIME_DIR", QFile::encodeName(runtime_.path()));
        host_ = std::make_unique<TLocalServerHost>(
            TLocalServerHost::TOptions{{MakeClassFactory<TRemoteEcho>(EchoInfo())}, freeThreaded});
        int exitCode = 0;
        // With no arguments the host has to answer Run, meaning it goes on to serve.
        ASSERT_EQ(host_->Initialize({}, exitCode), TLocalServerHost::TStart::Run);
        QString error;
        ASSERT_TRUE(host_->Listen(error)) << error.toStdString();
    }
    void TearDown() override
    {
        // The host goes first, while its socket folder and the environment variable still exist.
        // The two settings after it are process-wide and would otherwise carry over into the next
        // test.
        host_.reset();
        platform::com::remote::SetFreeThreadedProcess(false);
        platform::com::remote::SetPeerUidSource({});
    }

    // Goes through activation by program id, as a foreign client would, instead of constructing
    // the class directly.
    ComPtr<IDispatch> Create() { return CreateOleObject(QStringLiteral("FotariumTest.RemoteEcho")); }

    testsupport::ScopedRegistryDir registry_;
    QTemporaryDir runtime_;
    // Declared after the folder and before the host: members are destroyed in reverse order, so
    // the variable is put back before the folder it names is deleted.
    std::unique_ptr<testsupport::ScopedEnv> xdg_;
    std::unique_ptr<TLocalServerHost> host_;
};

} // namespace

TEST_F(RemoteCalls, ValuesArraysAndOutputsCrossTheSocket)
{
    Start(false);
    const int before = liveEchoes.load();
    ComPtr<IDispatch> echo = Create();
    ASSERT_TRUE(echo);
    // Only a proxy answers this interface, so its presence proves that activation did not hand out
    // the local object directly.
    EXPECT_NE(echo.As<platform::com::remote::IRemoteObject>(), nullptr);
    // Client and server share this process, so the peer's process id is our own.
    EXPECT_EQ(platform::com::RemoteServerProcessId(echo.Get()), ::getpid());
    EXPECT_EQ(liveEchoes.load(), before + 1);

    // Bounds 0 to 1 and 1 to 2 give four cells with a different low bound in each dimension. Two
    // cells are filled and two stay Empty, so the bounds and the unset elements have to cross as
    // well.
    SafeArray grid = SafeArray::Create2(VT_VARIANT, 0, 1, 1, 2);
    grid.Put({0, 1}, Variant(QStringLiteral("a")));
    grid.Put({1, 2}, Variant(2.5));
    // Covers Empty, Null, several integer widths, non-ASCII text and an array of variants. 1 << 40
    // does not fit 32 bits, and the scaled currency 123456 stands for 12.3456.
    const Variant values[] = {Variant(),
                              Variant::Null(),
                              Variant(int32_t(-7)),
                              Variant(int16_t(3)),
                              Variant(uint8_t(200)),
                              Variant(true),
                              Variant(1.25),
                              Variant(float(0.5f)),
                              Variant::FromDate(45000.5),
                              Variant(QStringLiteral("Grüße ✓")),
                              Variant(Currency::FromScaled(123456)),
                              Variant(static_cast<long long>(1) << 40),
                              Variant(grid)};
    for (const Variant& v : values) {
        const Variant back = OleCall(echo.Get(), QStringLiteral("Echo"), {v});
        EXPECT_EQ(back, v) << VarTypeAsText(v.VarType()).toStdString();
    }

    int32_t n = 21;
    QString text = QStringLiteral("ab");
    // The references point to this thread's variables; the new values have to travel back and be
    // stored in them before OleCall returns.
    OleCall(echo.Get(), QStringLiteral("Twice"), {Variant::ByRef(&n), Variant::ByRef(&text)});
    EXPECT_EQ(n, 42);
    EXPECT_EQ(text, QStringLiteral("abab"));

    echo = nullptr;
    // The release travels to the server; the object goes in its apartment.
    QElapsedTimer t;
    t.start();
    // The object lives in this thread's apartment, so the loop must process events for the release
    // to arrive. It gives up after 5 seconds, and the check below decides the result.
    while (liveEchoes.load() != before && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(liveEchoes.load(), before);
}

TEST_F(RemoteCalls, FailuresCarryTheServersErrorInformation)
{
    Start(false);
    ComPtr<IDispatch> echo = Create();
    try {
        OleCall(echo.Get(), QStringLiteral("Fail"));
        FAIL() << "no error";
    } catch (const EOleException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("broken on purpose"));
        EXPECT_EQ(e.Source(), QStringLiteral("Echo.Source"));
        EXPECT_EQ(e.ErrorCode(), E_FAIL);
    }
    // An unknown name fails with the system error type, unlike a member that raises an error of
    // its own.
    EXPECT_THROW(OleCall(echo.Get(), QStringLiteral("NoSuchMember")), EOleSysError);
}

TEST_F(RemoteCalls, InterfacesTravelAsProxiesAndComeBackAsThemselves)
{
    Start(false);
    ComPtr<IDispatch> echo = Create();
    // A typed proxy of the string list.
    const Variant names = OleCall(echo.Get(), QStringLiteral("Names"));
    ComPtr<IStrings> list = names.AsDispatch().As<IStrings>();
    ASSERT_TRUE(list);
    // The proxy forwards typed calls too; indexes start at 0, so item 1 is the second name.
    EXPECT_EQ(list->Get_Count(), 2);
    EXPECT_EQ(list->Get_Item(1).AsString(), QStringLiteral("COM2"));
    // The server's own object handed back is the object itself there.
    EXPECT_TRUE(OleCall(echo.Get(), QStringLiteral("Same"), {Variant(echo.Get()), Variant(echo.Get())}).AsBoolean());
    // A client object handed over twice is one proxy object at the server.
    ComPtr<IDispatch> local(static_cast<IRemoteEcho*>(new TRemoteEcho));
    // Runs on a client thread because this thread has to stay free to serve Same in its apartment.
    EXPECT_TRUE(OnClientThread([&] {
        return OleCall(echo.Get(), QStringLiteral("Same"), {Variant(local.Get()), Variant(local.Get())}).AsBoolean();
    }));
}

TEST_F(RemoteCalls, TheServerCallsBackIntoTheWaitingClient)
{
    Start(false);
    ComPtr<IDispatch> echo = Create();
    // The client thread waits for CallBack's answer and serves the server's call of its
    // own object meanwhile.
    const Variant r = OnClientThread([&] {
        // Created on the client thread, so the server's call of Echo has to reach that thread
        // while it waits inside OleCall. The 41 goes from the server to the sink, back to the
        // server as Echo's result, and then here as CallBack's.
        ComPtr<IDispatch> sink(static_cast<IRemoteEcho*>(new TRemoteEcho));
        return OleCall(echo.Get(), QStringLiteral("CallBack"), {Variant(sink.Get())});
    });
    EXPECT_EQ(r.AsInteger(), 41);
}

TEST_F(RemoteCalls, AFreeThreadedServerServesTwoClientThreadsAtOnce)
{
    Start(true);
    // Left over from an earlier run, a count of 2 would let a single caller pass.
    inside = 0;
    ComPtr<IDispatch> echo = Create();
    auto call = [&] { return OleCall(echo.Get(), QStringLiteral("Rendezvous")).AsBoolean(); };
    // The async policy forces a thread per call. A deferred call would run only inside get(), one
    // after the other, and the first would wait in vain for the second.
    std::future<bool> a = std::async(std::launch::async, call);
    std::future<bool> b = std::async(std::launch::async, call);
    // This thread blocks here without an event loop, so the calls can succeed only if the server
    // runs them on other threads.
    EXPECT_TRUE(a.get());
    EXPECT_TRUE(b.get());
}

TEST_F(RemoteCalls, APeerOfAnotherUserIsRefused)
{
    Start(false);
    // Replaces the lookup of the peer's identity with one that reports a different user id, since
    // a test cannot connect as another user. It must be in place before Create connects, and
    // TearDown removes it.
    platform::com::remote::SetPeerUidSource([](int, uid_t& uid, pid_t& pid) {
        uid = ::getuid() + 1;
        pid = 1;
        return true;
    });
    try {
        Create();
        FAIL() << "no error";
    } catch (const EOleSysError& e) {
        EXPECT_EQ(e.ErrorCode(), E_ACCESSDENIED);
    }
}

TEST_F(RemoteCalls, DroppedConnectionReleasesWhatTheClientHeld)
{
    Start(false);
    const int before = liveEchoes.load();
    ComPtr<IDispatch> echo = Create();
    ComPtr<platform::com::remote::IRemoteObject> remote = echo.As<platform::com::remote::IRemoteObject>();
    ASSERT_TRUE(remote);
    EXPECT_EQ(liveEchoes.load(), before + 1);
    // Closes the connection while echo and remote still hold the object, so no ordinary release is
    // sent. The server has to let go of the object because its client is gone.
    remote->Handle()->Connection()->Close();
    QElapsedTimer t;
    t.start();
    while (liveEchoes.load() != before && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(liveEchoes.load(), before);
    // Calls on the dead connection fail instead of waiting.
    EXPECT_THROW(OleCall(echo.Get(), QStringLiteral("Echo"), {Variant(1)}), EOleSysError);
}

// ---------------------------------------------------------------------------------------
// Starting servers

namespace {

// Has no host in this process, unlike RemoteCalls, so activation must start the registered
// program. The tests check how that fails when the program is missing, ends early or stays silent.
class ServerStart : public ::testing::Test {
protected:
    ServerStart()
    {
        ::chmod(QFile::encodeName(runtime_.path()).constData(), 0700);
        xdg_ = std::make_unique<testsupport::ScopedEnv>("XDG_RUNTIME_DIR", QFile::encodeName(runtime_.path()));
    }
    // The timeout is process-wide; a test that shortens it must not affect the ones after it.
    ~ServerStart() override { platform::com::SetLocalServerStartTimeout(10000); }

    // A registered class served by the program of commandLine.
    void Register(const QString& commandLine)
    {
        platform::com::RegisterComClass(EchoInfo(), commandLine, true);
    }
    // Writes a shell script into the private folder and answers its path, for use as a server
    // program with a chosen behaviour.
    QString Script(const QString& name, const QString& body)
    {
        const QString path = runtime_.path() + u'/' + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(("#!/bin/sh\n" + body + "\n").toUtf8());
        // Closed before anyone runs it: this flushes the text, and Linux refuses to execute a file
        // that is still open for writing.
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    }
    static QString CreationError()
    {
        try {
            CreateOleObject(QStringLiteral("FotariumTest.RemoteEcho"));
        } catch (const EOleSysError& e) {
            return e.Message();
        }
        // A creation that succeeds gives a text no expected message matches, so the comparison
        // fails and shows why.
        return QStringLiteral("<created>");
    }

    testsupport::ScopedRegistryDir registry_;
    QTemporaryDir runtime_;
    std::unique_ptr<testsupport::ScopedEnv> xdg_;
};

} // namespace

TEST_F(ServerStart, AMissingProgramIsNamed)
{
    Register(QStringLiteral("/nonexistent/kartivaserver -Embedding"));
    // The message names the program alone, without the argument from the command line.
    EXPECT_EQ(CreationError(), QStringLiteral("The server program /nonexistent/kartivaserver cannot be found"));
}

TEST_F(ServerStart, AProgramThatEndsAtOnceIsNamed)
{
    const QString program = Script(QStringLiteral("ends"), QStringLiteral("exit 3"));
    Register(program);
    EXPECT_EQ(CreationError(), QStringLiteral("The server program %1 ended before it served its classes").arg(program));
}

TEST_F(ServerStart, AServerThatDoesNotComeUpFailsInBoundedTime)
{
    const QString pidFile = runtime_.path() + QStringLiteral("/pid");
    // Records its pid and its arguments, then never opens its socket.
    const QString program =
        Script(QStringLiteral("silent"), QStringLiteral("echo $$ \"$@\" > '%1'; exec sleep 30").arg(pidFile));
    Register(program);
    // 300 ms is far below the script's 30 seconds, so the timeout must end the wait, not the end
    // of the program.
    platform::com::SetLocalServerStartTimeout(300);
    EXPECT_EQ(CreationError(), QStringLiteral("The server program %1 did not come up within 300 ms").arg(program));
    QFile f(pidFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> words = f.readAll().trimmed().split(' ');
    ASSERT_GE(words.size(), 2);
    ::kill(words[0].toInt(), SIGKILL);
    // The command line was registered without arguments, so this word was added by the code that
    // starts the server.
    EXPECT_EQ(words[1], QByteArray("-Embedding"));
}

TEST_F(ServerStart, TheSocketFolderMustBeTheUsersOwn)
{
    // The folder exists beforehand and belongs to this user, but mode 0755 opens it to others. It
    // has to be refused rather than used as it is.
    QDir().mkpath(runtime_.path() + QStringLiteral("/fotarium-com"));
    ::chmod(QFile::encodeName(runtime_.path() + QStringLiteral("/fotarium-com")).constData(), 0755);
    EXPECT_THROW(platform::com::LocalServerSocketDir(), EOleSysError);
}
