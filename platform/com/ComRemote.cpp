/*
 * Carries COM calls between processes over a socket, as frames with a length in front. Roundtrip
 * encodes an outgoing call with TCodec, files it under a process-wide key, sends it and waits in
 * the calling thread's TApartment. One reader thread per connection hands replies to the waiting
 * apartment and requests to the object's apartment or a thread pool, where Serve runs and answers
 * them. Objects sent across stay in the sender's export table until the peer has released them as
 * often as they were sent. When the socket ends, the reader fails waiting calls and drops what the
 * peer held.
 */
#include "platform/com/ComRemote.h"

#include "platform/registry/Registry.h"
#include "platform/registry/RegistryStore.h"

#include <QAbstractEventDispatcher>
#include <QBuffer>
#include <QDataStream>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QThreadPool>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace platform::com::remote {

namespace {

enum : quint8 { kHello = 1, kRequest = 2, kReply = 3, kRelease = 4 };
// What a request asks for. opActivate and opLock are sent with object id 0, which no export has,
// and so go to the root apartment.
enum : quint8 { opInvoke = 1, opQuery = 2, opNames = 3, opActivate = 4, opLock = 5 };
// Says where a written object lives, seen from the writer of the message: refSender is an export
// of the writer, for which the reader makes a proxy; refReceiver is the reader's own export coming
// home.
enum : quint8 { refNull = 0, refSender = 1, refReceiver = 2 };

// 256 * 2^20 = 268435456 bytes. The reader checks a frame's length against this before allocating
// the payload, so a broken length ends the connection instead of asking for up to 4 GiB.
constexpr quint32 kMaxMessage = 256u << 20;
constexpr int kMaxDepth = 8;
constexpr int kHelloTimeoutMs = 5000;

std::atomic<bool>& FreeThreaded()
{
    static std::atomic<bool> value{false};
    return value;
}

std::mutex& PeerLock()
{
    static std::mutex m;
    return m;
}

TPeerUidSource& PeerSource()
{
    static TPeerUidSource source;
    return source;
}

// Lock covers both containers. It is not recursive and must be free while a proxy library loads,
// because that load calls RegisterProxy.
struct TProxyTable {
    std::mutex Lock;
    std::map<Guid, TProxyCreator> Creators;
    std::set<Guid> Looked; // interfaces whose proxy library was already sought
};

TProxyTable& Proxies()
{
    // Never destroyed: its creators may live in proxy libraries that are gone at exit.
    static TProxyTable* t = new TProxyTable;
    return *t;
}

// --- socket I/O -------------------------------------------------------------------------

bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        // send may take only part of the data, so the loop goes on from where it stopped.
        // MSG_NOSIGNAL turns a vanished peer into an ordinary EPIPE failure instead of a SIGPIPE,
        // which by default ends the process.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

bool ReadAll(int fd, char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::recv(fd, data, size, 0);
        if (n == 0)
            return false;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

bool WaitReadable(int fd, int timeoutMs)
{
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        const int r = ::poll(&p, 1, timeoutMs);
        if (r < 0 && errno == EINTR)
            continue;
        return r > 0;
    }
}

QDataStream& operator<<(QDataStream& s, const Guid& g)
{
    s << quint32(g.Data1) << quint16(g.Data2) << quint16(g.Data3);
    for (uint8_t b : g.Data4)
        s << quint8(b);
    return s;
}

QDataStream& operator>>(QDataStream& s, Guid& g)
{
    quint32 d1 = 0;
    quint16 d2 = 0, d3 = 0;
    s >> d1 >> d2 >> d3;
    g.Data1 = d1;
    g.Data2 = d2;
    g.Data3 = d3;
    for (uint8_t& b : g.Data4) {
        quint8 v = 0;
        s >> v;
        b = v;
    }
    return s;
}

struct EBadPacket {};

} // namespace

// --- apartments -------------------------------------------------------------------------

// The calls waiting for one thread, and the answers to its own calls.
class TApartment : public std::enable_shared_from_this<TApartment> {
public:
    // Queues job and, if the owning thread has a poster, also queues a Drain in its event loop.
    // Whichever comes first runs the job, that Drain or a Wait the thread is already in; the other
    // then finds it gone. Without a poster the job stays queued until the thread enters Wait or
    // gets a poster.
    void Post(std::function<void()> job)
    {
        {
            std::lock_guard<std::mutex> g(m_);
            work_.push_back(std::move(job));
            if (poster_) {
                // Weak, so an event still queued in Qt does not keep the apartment alive. The call
                // is made under m_ so that DropPoster cannot delete poster_ in between.
                std::weak_ptr<TApartment> self = weak_from_this();
                QMetaObject::invokeMethod(
                    poster_,
                    [self] {
                        if (auto a = self.lock())
                            a->Drain();
                    },
                    Qt::QueuedConnection);
            }
        }
        cv_.notify_all();
    }
    void Deliver(uint64_t key, QByteArray reply)
    {
        {
            std::lock_guard<std::mutex> g(m_);
            replies_[key] = std::move(reply);
        }
        cv_.notify_all();
    }
    // Serves calls to this apartment until the answer of key arrives.
    QByteArray Wait(uint64_t key)
    {
        std::unique_lock<std::mutex> l(m_);
        for (;;) {
            // The thread's own answer goes before waiting work. When a served job makes a call
            // itself, an inner Wait runs on top of this one, and an answer for the outer key stays
            // in replies_ until the inner one has returned.
            auto it = replies_.find(key);
            if (it != replies_.end()) {
                QByteArray r = std::move(it->second);
                replies_.erase(it);
                return r;
            }
            if (!work_.empty()) {
                std::function<void()> job = std::move(work_.front());
                work_.pop_front();
                // The job runs unlocked, because it can post to this apartment or start a nested
                // Wait, and both take m_. Afterwards the loop starts over, since the answer may
                // have arrived meanwhile.
                l.unlock();
                job();
                l.lock();
                continue;
            }
            cv_.wait(l);
        }
    }
    void Drain()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::lock_guard<std::mutex> g(m_);
                if (work_.empty())
                    return;
                job = std::move(work_.front());
                work_.pop_front();
            }
            job();
        }
    }
    // Called on the owning thread: calls arrive through its event loop from now on.
    void EnsurePoster()
    {
        std::lock_guard<std::mutex> g(m_);
        // A thread without a Qt event dispatcher gets no poster and serves calls only inside Wait.
        // CurrentApartment tries again at each use, so a loop started later is picked up. The
        // QObject must be made on the owning thread, because queued calls run in the thread it
        // belongs to.
        if (poster_ || !QAbstractEventDispatcher::instance())
            return;
        poster_ = new QObject;
        // Jobs posted before there was a poster raised no event, so one Drain is queued for them
        // now.
        if (!work_.empty()) {
            std::weak_ptr<TApartment> self = weak_from_this();
            QMetaObject::invokeMethod(
                poster_,
                [self] {
                    if (auto a = self.lock())
                        a->Drain();
                },
                Qt::QueuedConnection);
        }
    }
    // Runs at the end of the owning thread. The pointer is cleared under the lock so that Post
    // stops using it, and the object is deleted afterwards; Qt discards events still queued for
    // it.
    void DropPoster()
    {
        QObject* p = nullptr;
        {
            std::lock_guard<std::mutex> g(m_);
            p = std::exchange(poster_, nullptr);
        }
        delete p;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> work_;
    std::map<uint64_t, QByteArray> replies_;
    QObject* poster_ = nullptr;
};

namespace {

struct TApartmentHolder {
    std::shared_ptr<TApartment> Apartment;
    ~TApartmentHolder()
    {
        if (Apartment)
            Apartment->DropPoster();
    }
};

std::shared_ptr<TApartment> CurrentApartment()
{
    thread_local TApartmentHolder holder;
    if (!holder.Apartment)
        holder.Apartment = std::make_shared<TApartment>();
    holder.Apartment->EnsurePoster();
    return holder.Apartment;
}

std::mutex& RootLock()
{
    static std::mutex m;
    return m;
}

// Null until BindRootApartment is called, and in a free-threaded process; Dispatch then uses the
// thread pool. Access needs RootLock.
std::shared_ptr<TApartment>& RootApartment()
{
    static std::shared_ptr<TApartment> root;
    return root;
}

// Runs job in apt, or on a worker thread for a free-threaded object.
void Dispatch(const std::shared_ptr<TApartment>& apt, std::function<void()> job)
{
    if (apt)
        apt->Post(std::move(job));
    else
        QThreadPool::globalInstance()->start(std::move(job));
}

// One counter for the whole process, because a thread can have calls open on several connections
// and its apartment files the answers by this number alone.
std::atomic<uint64_t>& NextCallKey()
{
    static std::atomic<uint64_t> key{1};
    return key;
}

} // namespace

// Makes the calling thread the one that serves activation and server locks and runs the Closed
// callback. The free-threaded setting is read here, so SetFreeThreadedProcess has to come first; a
// later change affects only objects exported after it.
void BindRootApartment()
{
    std::lock_guard<std::mutex> g(RootLock());
    RootApartment() = FreeThreaded().load() ? nullptr : CurrentApartment();
}

void SetFreeThreadedProcess(bool freeThreaded) { FreeThreaded() = freeThreaded; }
bool FreeThreadedProcess() { return FreeThreaded().load(); }

// Replaces the way PeerCredentials learns about the peer and returns the previous one, so a caller
// can put it back. An empty source means asking the socket.
TPeerUidSource SetPeerUidSource(TPeerUidSource source)
{
    std::lock_guard<std::mutex> g(PeerLock());
    return std::exchange(PeerSource(), std::move(source));
}

bool PeerCredentials(int fd, uid_t& uid, pid_t& pid)
{
    // Copied, so that the source runs without PeerLock and may itself call SetPeerUidSource.
    TPeerUidSource source;
    {
        std::lock_guard<std::mutex> g(PeerLock());
        source = PeerSource();
    }
    if (source)
        return source(fd, uid, pid);
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    uid = cred.uid;
    pid = cred.pid;
    return true;
}

// --- proxies ----------------------------------------------------------------------------

void RegisterProxy(const Guid& iid, TProxyCreator creator)
{
    std::lock_guard<std::mutex> g(Proxies().Lock);
    Proxies().Creators[iid] = std::move(creator);
}

void UnregisterProxy(const Guid& iid)
{
    std::lock_guard<std::mutex> g(Proxies().Lock);
    Proxies().Creators.erase(iid);
}

namespace {

// Loads the proxy library registered for iid once; its load registers its proxies.
void LoadProxyLibrary(const Guid& iid)
{
    {
        std::lock_guard<std::mutex> g(Proxies().Lock);
        // The interface is marked before the search, so a missing or failing library is sought
        // once and not for each object that arrives.
        if (!Proxies().Looked.insert(iid).second)
            return;
    }
    QString psClsid;
    try {
        auto& h = platform::registry::hive(platform::registry::Root::ClassesRoot);
        const QString key = QStringLiteral("Interface\\") + iid.ToString() + QStringLiteral("\\ProxyStubClsid32");
        if (h.keyExists(key))
            psClsid = h.readString(key, QString());
    } catch (const Exception&) {
        return;
    }
    Guid clsid;
    if (psClsid.isEmpty() || FAILED(CLSIDFromString(psClsid, &clsid)))
        return;
    ComPtr<IUnknown> factory;
    // The library stays loaded: it refuses to unload while proxies may exist.
    CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(factory.ReleaseAndGetAddressOf()));
}

TProxyCreator FindProxy(const Guid& iid)
{
    // The first pass looks at what is registered and then loads the library; the second finds what
    // that load has registered. The creator is returned as a copy, so it runs without the table's
    // lock.
    for (int pass = 0; pass < 2; ++pass) {
        {
            std::lock_guard<std::mutex> g(Proxies().Lock);
            auto it = Proxies().Creators.find(iid);
            if (it != Proxies().Creators.end())
                return it->second;
        }
        if (pass == 0)
            LoadProxyLibrary(iid);
    }
    return {};
}

class TDispatchProxy : public TRemoteProxy<IDispatch> {
public:
    using TRemoteProxy<IDispatch>::TRemoteProxy;
};

} // namespace

ComPtr<IUnknown> CreateProxy(const std::shared_ptr<TRemoteHandle>& handle, const Guid& iid)
{
    // IDispatch, IUnknown and the null id share one facet, stored under IDispatch, so asking a
    // handle for them leads to the same proxy object.
    const bool generic = iid == IID_IDispatch || iid == IID_IUnknown || iid.IsNull();
    const Guid key = generic ? IID_IDispatch : iid;
    {
        std::lock_guard<std::recursive_mutex> g(handle->FacetLock);
        auto it = handle->Facets.find(key);
        if (it != handle->Facets.end())
            return ComPtr<IUnknown>(it->second);
    }
    ComPtr<IUnknown> made;
    if (!generic) {
        TProxyCreator creator = FindProxy(iid);
        // An interface without a proxy of its own gives null, not the generic proxy; ReadObject is
        // the one that falls back to IDispatch.
        if (!creator)
            return nullptr;
        made = creator(handle);
    } else {
        TDispatchProxy* p = new TDispatchProxy(handle);
        p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(made.ReleaseAndGetAddressOf()));
    }
    // Another thread may have made one meanwhile: the first one stays.
    std::lock_guard<std::recursive_mutex> g(handle->FacetLock);
    // emplace keeps an existing entry. The returned pointer takes its reference while the lock is
    // held; the surplus proxy in made is let go only after the lock, as g is destroyed first.
    auto [it, inserted] = handle->Facets.emplace(key, made.Get());
    if (!inserted)
        return ComPtr<IUnknown>(it->second);
    return made;
}

TRemoteHandle::TRemoteHandle(std::shared_ptr<TConnection> connection, uint64_t objectId)
    : connection_(std::move(connection)), objectId_(objectId)
{
}

TRemoteHandle::~TRemoteHandle() { connection_->SendRelease(objectId_, received_.load()); }

// --- the connection ---------------------------------------------------------------------

struct TConnection::TImpl {
    // An object this side has sent. Object keeps it alive for the peer, Refs counts how often its
    // id was written, and Apartment is where its calls run, null for the thread pool.
    struct TExport {
        ComPtr<IUnknown> Object;
        uint32_t Refs = 0;
        std::shared_ptr<TApartment> Apartment;
    };

    int Fd = -1;
    bool ServerSide = false;
    TCallbacks Callbacks;
    std::thread Reader;
    // Held for one whole frame, so that frames of different threads do not mix. It is apart from
    // Lock, so a sender blocked on a full socket does not keep the reader from delivering replies.
    std::mutex WriteLock;

    std::mutex Lock; // everything below
    std::map<uint64_t, TExport> Exports;
    // Keyed by identity pointer, so an object keeps one id while it is exported. The plain pointer
    // stays valid because the entry in Exports holds a reference; the two maps have to change
    // together.
    std::map<IUnknown*, uint64_t> ExportIds;
    // Starts at 1 because 0 in a request means the server itself. Ids are not reused, so a late
    // message cannot reach a different object.
    uint64_t NextExportId = 1;
    std::map<uint64_t, std::weak_ptr<TRemoteHandle>> Imports;
    std::map<uint64_t, std::weak_ptr<TApartment>> Pending; // call key -> waiting apartment
    // Locks the peer took and has not given back; the reader returns that many when the connection
    // ends.
    int ServerLocks = 0;
    bool ClosedDone = false;

    // The socket goes with the last user: the reader thread may still be reading from it
    // when the connection itself is gone.
    ~TImpl()
    {
        if (Fd >= 0)
            ::close(Fd);
    }
};

namespace {

// Writes and reads variants for one connection; objects are exported or imported.
class TCodec {
public:
    TCodec(TConnection& connection, TConnection::TImpl& d, std::shared_ptr<TConnection> self)
        : c_(connection), d_(d), self_(std::move(self))
    {
    }

    // Writes the type as 16 bits and then the value. References are followed first, so their
    // target is sent; a caller that needs to know the difference writes its own flag, as Invoke
    // does. Throws EVariantError for types that cannot cross.
    void Write(QDataStream& s, const Variant& value, int depth = 0)
    {
        const Variant v = value.Deref();
        const VARTYPE vt = v.VarType();
        if (depth > kMaxDepth)
            throw EVariantError(QStringLiteral("Variant nested too deeply"), DISP_E_BADVARTYPE);
        s << quint16(vt);
        if (vt & VT_ARRAY) {
            const SafeArray& a = v.Array();
            s << quint16(a.ElementType()) << qint32(a.DimCount());
            // Each dimension goes as lower bound and count: bounds 1 to 3 give 1 and 3. The
            // elements follow, each with its own type.
            for (int dim = 1; dim <= a.DimCount(); ++dim)
                s << qint32(a.LowBound(dim)) << quint32(a.HighBound(dim) - a.LowBound(dim) + 1);
            for (const Variant& e : a.Elements())
                Write(s, e, depth + 1);
            return;
        }
        switch (vt) {
        case VT_EMPTY:
        case VT_NULL:
            break;
        case VT_I1:
        case VT_I2:
        case VT_I4:
        case VT_I8:
        case VT_INT:
            s << qint64(v.AsInt64());
            break;
        case VT_UI1:
        case VT_UI2:
        case VT_UI4:
        case VT_UI8:
        case VT_UINT:
            s << quint64(v.AsUInt64());
            break;
        case VT_R4:
            s << v.AsSingle();
            break;
        case VT_R8:
            s << v.AsDouble();
            break;
        case VT_DATE:
            s << v.AsDate();
            break;
        case VT_CY:
            s << qint64(v.AsCurrency().Scaled);
            break;
        case VT_BSTR:
            s << v.AsString();
            break;
        case VT_BOOL:
            s << bool(v.AsBoolean());
            break;
        case VT_ERROR:
            s << qint32(v.AsError());
            break;
        case VT_UNKNOWN:
        case VT_DISPATCH:
            WriteObject(s, v.AsUnknown());
            break;
        default:
            throw EVariantError(QStringLiteral("Variant type %1 cannot cross processes").arg(vt), DISP_E_BADVARTYPE);
        }
    }

    // Reverse of Write. hint names the interface wanted for an object at the outermost level;
    // array elements are read with GUID_NULL and get the IDispatch proxy. The stream state is
    // checked before a value is used, because QDataStream does not throw but goes on with zero or
    // empty values after an error.
    Variant Read(QDataStream& s, const Guid& hint = GUID_NULL, int depth = 0)
    {
        if (depth > kMaxDepth)
            throw EBadPacket{};
        quint16 vt = 0;
        s >> vt;
        Check(s);
        if (vt & VT_ARRAY) {
            quint16 et = 0;
            qint32 dims = 0;
            s >> et >> dims;
            Check(s);
            if (dims < 1 || dims > 8)
                throw EBadPacket{};
            std::vector<SafeArrayBound> bounds(static_cast<size_t>(dims));
            quint64 total = 1;
            for (SafeArrayBound& b : bounds) {
                qint32 low = 0;
                quint32 count = 0;
                s >> low >> count;
                Check(s);
                b.lLbound = low;
                b.cElements = count;
                // Tested after each dimension, so the product cannot overflow: at most 2^27 + 1 so
                // far, times a count below 2^32, fits in 64 bits. With 10 bytes left, 10 / 2 + 1 =
                // 6 elements are accepted and 7 refused, before the array is allocated.
                total *= count;
                // Every element takes at least two bytes of the message.
                if (total > quint64(s.device()->bytesAvailable()) / 2 + 1)
                    throw EBadPacket{};
            }
            SafeArray a = [&] {
                try {
                    return SafeArray(VARTYPE(et), bounds);
                } catch (const EVariantError&) {
                    throw EBadPacket{};
                }
            }();
            std::vector<int32_t> idx(static_cast<size_t>(dims));
            for (quint64 n = 0; n < total; ++n) {
                // Turns the running number into indexes, the first dimension changing fastest.
                // With bounds 0..1 and 0..2, n = 3 gives 3 % 2 = 1, then 3 / 2 = 1 and 1 % 3 = 1,
                // so element (1, 1).
                quint64 rest = n;
                for (size_t k = 0; k < bounds.size(); ++k) {
                    idx[k] = bounds[k].lLbound + int32_t(rest % bounds[k].cElements);
                    rest /= bounds[k].cElements;
                }
                try {
                    a.Put(idx, Read(s, GUID_NULL, depth + 1));
                } catch (const EVariantError&) {
                    throw EBadPacket{};
                }
            }
            return Variant(std::move(a));
        }
        switch (vt) {
        case VT_EMPTY:
            return Variant();
        case VT_NULL:
            return Variant::Null();
        case VT_I1:
        case VT_I2:
        case VT_I4:
        case VT_I8:
        case VT_INT: {
            qint64 x = 0;
            s >> x;
            Check(s);
            return Convert(Variant(static_cast<long long>(x)), VARTYPE(vt));
        }
        case VT_UI1:
        case VT_UI2:
        case VT_UI4:
        case VT_UI8:
        case VT_UINT: {
            quint64 x = 0;
            s >> x;
            Check(s);
            return Convert(Variant(static_cast<unsigned long long>(x)), VARTYPE(vt));
        }
        case VT_R4: {
            float x = 0;
            s >> x;
            Check(s);
            return Variant(x);
        }
        case VT_R8: {
            double x = 0;
            s >> x;
            Check(s);
            return Variant(x);
        }
        case VT_DATE: {
            double x = 0;
            s >> x;
            Check(s);
            return Variant::FromDate(x);
        }
        case VT_CY: {
            qint64 x = 0;
            s >> x;
            Check(s);
            return Variant(Currency::FromScaled(x));
        }
        case VT_BSTR: {
            QString x;
            s >> x;
            Check(s);
            return Variant(x);
        }
        case VT_BOOL: {
            bool x = false;
            s >> x;
            Check(s);
            return Variant(x);
        }
        case VT_ERROR: {
            qint32 x = 0;
            s >> x;
            Check(s);
            return Variant::FromError(x);
        }
        case VT_UNKNOWN:
        case VT_DISPATCH: {
            ComPtr<IUnknown> obj = ReadObject(s, hint);
            if (vt == VT_DISPATCH) {
                ComPtr<IDispatch> disp = obj.As<IDispatch>();
                return Variant(disp.Get());
            }
            return Variant(obj.Get());
        }
        default:
            throw EBadPacket{};
        }
    }

    // Writes null, a reference to the peer's own object, or an export of this side. Writing an
    // export raises its Refs, so each reference written has to be matched by a release from the
    // peer.
    void WriteObject(QDataStream& s, const ComPtr<IUnknown>& object)
    {
        if (!object) {
            s << quint8(refNull);
            return;
        }
        if (ComPtr<IRemoteObject> remote = object.As<IRemoteObject>()) {
            // Only a proxy of this same connection goes back as the peer's own object, which
            // spares a detour through both processes. A proxy of another connection is exported
            // like a local object.
            if (remote->Handle()->Connection().get() == &c_) {
                s << quint8(refReceiver) << quint64(remote->Handle()->ObjectId());
                return;
            }
        }
        // COM gives one pointer per object when asked for IUnknown, whatever interface came in;
        // the table relies on that to recognise an object it already has.
        ComPtr<IUnknown> identity = object.As<IUnknown>();
        uint64_t id = 0;
        {
            std::lock_guard<std::mutex> g(d_.Lock);
            auto it = d_.ExportIds.find(identity.Get());
            if (it != d_.ExportIds.end()) {
                id = it->second;
                ++d_.Exports[id].Refs;
            } else {
                id = d_.NextExportId++;
                TConnection::TImpl::TExport& e = d_.Exports[id];
                e.Object = identity;
                e.Refs = 1;
                // The thread that first sends the object becomes its home; later sendings from
                // other threads keep this apartment.
                e.Apartment = FreeThreaded().load() ? nullptr : CurrentApartment();
                d_.ExportIds[identity.Get()] = id;
            }
        }
        s << quint8(refSender) << quint64(id);
    }

    ComPtr<IUnknown> ReadObject(QDataStream& s, const Guid& hint)
    {
        quint8 kind = 0;
        s >> kind;
        Check(s);
        if (kind == refNull)
            return nullptr;
        quint64 id = 0;
        s >> id;
        Check(s);
        if (kind == refReceiver) {
            std::lock_guard<std::mutex> g(d_.Lock);
            auto it = d_.Exports.find(id);
            if (it == d_.Exports.end())
                throw EBadPacket{};
            return it->second.Object;
        }
        if (kind != refSender)
            throw EBadPacket{};
        // Declared outside the locked blocks: if this turns out to be the last reference,
        // ~TRemoteHandle calls SendRelease, which takes d_.Lock itself and would deadlock under
        // it.
        std::shared_ptr<TRemoteHandle> handle;
        {
            std::lock_guard<std::mutex> g(d_.Lock);
            // One handle serves a remote object while it lives, so that its proxies share their
            // facets and one count of receipts. An expired slot means the old handle is on its way
            // out, and a new one takes its place.
            std::weak_ptr<TRemoteHandle>& slot = d_.Imports[id];
            handle = slot.lock();
            if (handle) {
                handle->AddReceived();
            } else {
                handle = std::make_shared<TRemoteHandle>(self_, id);
                slot = handle;
            }
        }
        ComPtr<IUnknown> proxy = CreateProxy(handle, hint);
        if (!proxy)
            proxy = CreateProxy(handle, IID_IDispatch);
        return proxy;
    }

private:
    static void Check(QDataStream& s)
    {
        if (s.status() != QDataStream::Ok)
            throw EBadPacket{};
    }
    static Variant Convert(const Variant& v, VARTYPE vt)
    {
        try {
            // These two take their 32 bits directly instead of going through ChangeType: a VT_UINT
            // of 4294967295 becomes int32_t -1, which has the same bits.
            if (vt == VT_INT || vt == VT_UINT)
                return Variant::FromInt(int32_t(v.AsInt64()), vt);
            return v.ChangeType(vt);
        } catch (const EVariantError&) {
            throw EBadPacket{};
        }
    }

    TConnection& c_;
    TConnection::TImpl& d_;
    std::shared_ptr<TConnection> self_;
};

// Puts the payload's length in front, in the host's byte order and without counting itself; the
// reader takes it back the same way. The 2-byte hello thus makes 6 bytes. The payload itself is in
// QDataStream's big-endian order.
QByteArray Frame(const QByteArray& payload)
{
    QByteArray out;
    const quint32 n = quint32(payload.size());
    out.append(reinterpret_cast<const char*>(&n), sizeof n);
    out.append(payload);
    return out;
}

} // namespace

// Owns fd from here on, through TImpl. The reader is not started here, since it needs
// weak_from_this, which works only once a shared_ptr owns the object; Accept and Connect start it.
TConnection::TConnection(int fd, bool serverSide, TCallbacks callbacks) : d_(std::make_shared<TImpl>())
{
    d_->Fd = fd;
    d_->ServerSide = serverSide;
    d_->Callbacks = std::move(callbacks);
    uid_t uid = 0;
    pid_t pid = 0;
    if (PeerCredentials(fd, uid, pid))
        peerPid_ = pid;
}

TConnection::~TConnection()
{
    // Shutting the socket down makes the reader's blocked recv return, so that the join can end.
    // On the reader thread itself a join is impossible, hence the detach.
    Close();
    if (d_->Reader.joinable()) {
        if (d_->Reader.get_id() == std::this_thread::get_id())
            d_->Reader.detach();
        else
            d_->Reader.join();
    }
}

void TConnection::Close()
{
    // The descriptor is closed by ~TImpl. Closing it here would let its number be reused for
    // another socket while the reader still reads from it.
    if (d_->Fd >= 0)
        ::shutdown(d_->Fd, SHUT_RDWR);
}

void TConnection::Refuse(int fd)
{
    QByteArray payload;
    QDataStream s(&payload, QIODevice::WriteOnly);
    s << quint8(kHello) << quint8(1);
    const QByteArray f = Frame(payload);
    WriteAll(fd, f.constData(), size_t(f.size()));
    ::close(fd);
}

std::shared_ptr<TConnection> TConnection::Accept(int fd, TCallbacks callbacks)
{
    std::shared_ptr<TConnection> c(new TConnection(fd, true, std::move(callbacks)));
    QByteArray payload;
    QDataStream s(&payload, QIODevice::WriteOnly);
    s << quint8(kHello) << quint8(0);
    const QByteArray f = Frame(payload);
    if (!WriteAll(fd, f.constData(), size_t(f.size())))
        c->closed_ = true;
    // Started even when the hello failed, because the end of the reader is what runs the Closed
    // callback.
    c->StartReader();
    return c;
}

std::shared_ptr<TConnection> TConnection::Connect(int fd, HRESULT& refusal)
{
    refusal = RPC_E_DISCONNECTED;
    quint32 n = 0;
    char hello[2] = {};
    // The hello is read on the calling thread before the reader exists, since the reader takes a
    // hello for a malformed message. fd belongs to this function, which closes it on failure.
    if (!WaitReadable(fd, kHelloTimeoutMs) || !ReadAll(fd, reinterpret_cast<char*>(&n), sizeof n) || n != 2 ||
        !ReadAll(fd, hello, 2) || hello[0] != char(kHello)) {
        ::close(fd);
        return nullptr;
    }
    if (hello[1] != 0) {
        refusal = E_ACCESSDENIED;
        ::close(fd);
        return nullptr;
    }
    refusal = S_OK;
    std::shared_ptr<TConnection> c(new TConnection(fd, false, {}));
    c->StartReader();
    return c;
}

// Reads frames until the socket ends or a frame makes no sense, then cleans up. Requests are not
// run on this thread: a served call may call back and wait for a reply, which only this thread can
// deliver.
void TConnection::StartReader()
{
    std::weak_ptr<TConnection> weak = weak_from_this();
    // The reader keeps the connection's state alive: the last reference to the connection
    // can go on this very thread, at the end of a message.
    std::shared_ptr<TImpl> keep = d_;
    const int fd = keep->Fd;
    d_->Reader = std::thread([weak, fd, keep] {
        TImpl* d = keep.get();
        for (;;) {
            quint32 n = 0;
            if (!ReadAll(fd, reinterpret_cast<char*>(&n), sizeof n) || n == 0 || n > kMaxMessage)
                break;
            QByteArray payload(qsizetype(n), Qt::Uninitialized);
            if (!ReadAll(fd, payload.data(), n))
                break;
            // Held for this one message, so the reader does not keep an otherwise unused
            // connection open.
            std::shared_ptr<TConnection> self = weak.lock();
            if (!self)
                return;
            QDataStream s(payload);
            quint8 kind = 0;
            s >> kind;
            if (kind == kReply) {
                quint64 key = 0;
                s >> key;
                std::shared_ptr<TApartment> apt;
                {
                    std::lock_guard<std::mutex> g(d->Lock);
                    auto it = d->Pending.find(key);
                    if (it != d->Pending.end()) {
                        apt = it->second.lock();
                        d->Pending.erase(it);
                    }
                }
                if (apt)
                    apt->Deliver(key, payload);
            } else if (kind == kRequest) {
                quint64 key = 0;
                quint8 op = 0;
                quint64 objectId = 0;
                s >> key >> op >> objectId;
                if (s.status() != QDataStream::Ok)
                    break;
                std::shared_ptr<TApartment> apt;
                if (objectId == 0) {
                    std::lock_guard<std::mutex> g(RootLock());
                    apt = RootApartment();
                } else {
                    std::lock_guard<std::mutex> g(d->Lock);
                    auto it = d->Exports.find(objectId);
                    // An unknown id leaves apt null; the request then goes to the thread pool, and
                    // Serve answers RPC_E_DISCONNECTED.
                    if (it != d->Exports.end())
                        apt = it->second.Apartment;
                }
                std::weak_ptr<TConnection> w = self;
                Dispatch(apt, [w, payload] {
                    if (auto c = w.lock())
                        c->Serve(payload);
                });
            } else if (kind == kRelease) {
                quint64 objectId = 0;
                quint32 count = 0;
                s >> objectId >> count;
                if (s.status() != QDataStream::Ok)
                    break;
                ComPtr<IUnknown> drop;
                std::shared_ptr<TApartment> apt;
                {
                    std::lock_guard<std::mutex> g(d->Lock);
                    auto it = d->Exports.find(objectId);
                    if (it != d->Exports.end()) {
                        // The peer gives back as many references as it has received. With Refs 4
                        // and a count of 3 one is left, as when the object was sent once more
                        // while the release was under way, and the export stays. A count above
                        // Refs ends at 0 instead of wrapping.
                        it->second.Refs = it->second.Refs > count ? it->second.Refs - count : 0;
                        if (it->second.Refs == 0) {
                            drop = std::move(it->second.Object);
                            apt = it->second.Apartment;
                            // Forgotten while drop still holds the object, so its address cannot
                            // yet belong to another one.
                            d->ExportIds.erase(drop.Get());
                            d->Exports.erase(it);
                        }
                    }
                }
                if (drop) {
                    // The object's last reference goes in its own apartment.
                    auto holder = std::make_shared<ComPtr<IUnknown>>(std::move(drop));
                    // Reset runs inside the job, so the release happens there and not wherever the
                    // last copy of the closure is destroyed.
                    Dispatch(apt, [holder] { holder->Reset(); });
                }
            } else {
                break; // malformed peer
            }
        }
        // closed_ is set before Pending is emptied, while Roundtrip adds its entry before it looks
        // at closed_. Whichever thread is first, a call is either failed here or sees the closed
        // connection itself, so it does not wait forever.
        std::shared_ptr<TConnection> self = weak.lock();
        if (self)
            self->closed_ = true;
        // Fail the calls still waiting, release what the peer held.
        std::map<uint64_t, std::weak_ptr<TApartment>> pending;
        std::map<uint64_t, TImpl::TExport> exports;
        int locks = 0;
        TCallbacks callbacks;
        {
            std::lock_guard<std::mutex> g(d->Lock);
            // Taken out under the lock and worked on after it, since releasing an object may come
            // back into this connection.
            pending.swap(d->Pending);
            exports.swap(d->Exports);
            d->ExportIds.clear();
            locks = std::exchange(d->ServerLocks, 0);
            if (!d->ClosedDone) {
                d->ClosedDone = true;
                callbacks = d->Callbacks;
            }
        }
        for (auto& [key, weakApt] : pending) {
            if (auto apt = weakApt.lock()) {
                QByteArray r;
                QDataStream s(&r, QIODevice::WriteOnly);
                s << quint8(kReply) << quint64(key) << qint32(RPC_E_DISCONNECTED);
                apt->Deliver(key, r);
            }
        }
        for (auto& [id, e] : exports) {
            auto holder = std::make_shared<ComPtr<IUnknown>>(std::move(e.Object));
            Dispatch(e.Apartment, [holder] { holder->Reset(); });
        }
        if (callbacks.LockServer || callbacks.Closed) {
            std::shared_ptr<TApartment> root;
            {
                std::lock_guard<std::mutex> g(RootLock());
                root = RootApartment();
            }
            Dispatch(root, [callbacks, locks] {
                // Gives back the locks the peer left behind, in the root apartment where they were
                // taken, and only then reports the close.
                for (int i = 0; i < locks && callbacks.LockServer; ++i)
                    callbacks.LockServer(false);
                if (callbacks.Closed)
                    callbacks.Closed();
            });
        }
    });
}

size_t TConnection::ExportedObjectCount() const
{
    std::lock_guard<std::mutex> g(d_->Lock);
    return d_->Exports.size();
}

void TConnection::SendRelease(uint64_t objectId, uint32_t count)
{
    if (closed_.load())
        return;
    {
        std::lock_guard<std::mutex> g(d_->Lock);
        // The handle calls this from its destructor, so its slot is expired, unless ReadObject has
        // already put a new handle for the same object there; that one must stay.
        auto it = d_->Imports.find(objectId);
        if (it != d_->Imports.end() && it->second.expired())
            d_->Imports.erase(it);
    }
    QByteArray payload;
    QDataStream s(&payload, QIODevice::WriteOnly);
    s << quint8(kRelease) << quint64(objectId) << quint32(count);
    const QByteArray f = Frame(payload);
    std::lock_guard<std::mutex> g(d_->WriteLock);
    WriteAll(d_->Fd, f.constData(), size_t(f.size()));
}

namespace {

struct TReplyData {
    HRESULT Code = S_OK;
    EXCEPINFO Excep;
    Variant Result;
    std::vector<Variant> Outputs;
};

} // namespace

// Sends a request built by body and waits (serving calls) for its answer; the answer's
// stream is handed to the reader.
static HRESULT Roundtrip(TConnection& c, TConnection::TImpl& d, const std::shared_ptr<TConnection>& self, quint8 op,
                         uint64_t objectId, const Guid& iid, DISPID id, uint16_t flags,
                         const std::function<void(QDataStream&, TCodec&)>& body,
                         const std::function<void(QDataStream&, TCodec&)>& reader, TReplyData& reply)
{
    if (!c.Connected())
        return RPC_E_DISCONNECTED;
    const uint64_t key = NextCallKey()++;
    std::shared_ptr<TApartment> apt = CurrentApartment();
    TCodec codec(c, d, self);
    QByteArray payload;
    {
        QDataStream s(&payload, QIODevice::WriteOnly);
        s << quint8(kRequest) << quint64(key) << quint8(op) << quint64(objectId) << iid << qint32(id)
          << quint16(flags);
        try {
            body(s, codec);
        } catch (const EVariantError&) {
            return DISP_E_BADVARTYPE;
        }
    }
    {
        std::lock_guard<std::mutex> g(d.Lock);
        // Must be there before the request goes out, or a quick reply would find no one waiting
        // and be dropped.
        d.Pending[key] = apt;
    }
    bool sent = false;
    {
        const QByteArray f = Frame(payload);
        std::lock_guard<std::mutex> g(d.WriteLock);
        sent = WriteAll(d.Fd, f.constData(), size_t(f.size()));
    }
    // Removing the entry here means that no answer will be delivered, so returning leaves nothing
    // behind. If it is gone already, the reader has taken it and an answer is coming, which Wait
    // has to collect.
    if (!sent || !c.Connected()) {
        std::lock_guard<std::mutex> g(d.Lock);
        if (d.Pending.erase(key) > 0)
            return RPC_E_DISCONNECTED;
        // The reader already failed it: fall through to the answer.
    }
    // The thread serves incoming calls while it waits, so its objects can be called before this
    // call returns. A caller must hold no lock that those calls need.
    const QByteArray answer = apt->Wait(key);
    QDataStream s(answer);
    quint8 kind = 0;
    quint64 k = 0;
    qint32 code = 0;
    s >> kind >> k >> code;
    reply.Code = code;
    // Only the reader's own notice ends right after the code. A peer can send the same code for an
    // unknown object, but with all the fields, and that answer is read on below.
    if (code == RPC_E_DISCONNECTED && s.atEnd())
        return code;
    QString source, description, helpFile;
    quint32 helpContext = 0;
    qint32 scode = 0;
    s >> source >> description >> helpFile >> helpContext >> scode;
    reply.Excep.bstrSource = source;
    reply.Excep.bstrDescription = description;
    reply.Excep.bstrHelpFile = helpFile;
    reply.Excep.dwHelpContext = helpContext;
    reply.Excep.scode = scode;
    if (s.status() != QDataStream::Ok)
        return RPC_E_INVALID_DATAPACKET;
    try {
        reader(s, codec);
    } catch (const EBadPacket&) {
        return RPC_E_INVALID_DATAPACKET;
    }
    return reply.Code;
}

// args stand first argument first; Serve turns them round for IDispatch. By-reference arguments
// are sent as values with a flag and written back from the answer.
HRESULT TConnection::Invoke(uint64_t objectId, const Guid& iid, DISPID id, uint16_t flags, std::vector<Variant>& args,
                            Variant* result, EXCEPINFO* excepInfo, const Guid& resultIid)
{
    TReplyData reply;
    const HRESULT hr = Roundtrip(
        *this, *d_, shared_from_this(), opInvoke, objectId, iid, id, flags,
        [&](QDataStream& s, TCodec& codec) {
            s << quint32(args.size());
            for (const Variant& a : args) {
                s << quint8(a.IsByRef() ? 1 : 0);
                codec.Write(s, a);
            }
        },
        [&](QDataStream& s, TCodec& codec) {
            Variant r = codec.Read(s, resultIid);
            quint32 n = 0;
            s >> n;
            if (s.status() != QDataStream::Ok || n > args.size())
                throw EBadPacket{};
            std::vector<Variant> outs;
            for (quint32 i = 0; i < n; ++i)
                outs.push_back(codec.Read(s));
            if (result)
                *result = std::move(r);
            // Outputs come for by-reference arguments, in their order. For a, ref b, c, ref d the
            // answer holds two: outs[0] goes to b and outs[1] to d. If fewer came, the remaining
            // arguments keep their values.
            size_t k = 0;
            for (Variant& a : args)
                if (a.IsByRef() && k < outs.size()) {
                    try {
                        a.AssignRef(outs[k]);
                    } catch (const EVariantError&) {
                        throw EBadPacket{};
                    }
                    ++k;
                }
        },
        reply);
    if (hr == DISP_E_EXCEPTION && excepInfo)
        *excepInfo = reply.Excep;
    return hr;
}

// Asks only whether the object offers iid: Serve releases the pointer it obtains, and nothing but
// the code is used here. The 0 is the argument count that every request carries.
HRESULT TConnection::QueryRemote(uint64_t objectId, const Guid& iid)
{
    TReplyData reply;
    return Roundtrip(
        *this, *d_, shared_from_this(), opQuery, objectId, iid, 0, 0, [](QDataStream& s, TCodec&) { s << quint32(0); },
        [](QDataStream&, TCodec&) {}, reply);
}

HRESULT TConnection::GetIDsOfNames(uint64_t objectId, const QString* names, unsigned count, DISPID* ids)
{
    TReplyData reply;
    return Roundtrip(
        *this, *d_, shared_from_this(), opNames, objectId, GUID_NULL, 0, 0,
        [&](QDataStream& s, TCodec&) {
            s << quint32(count);
            // Written by hand in the form in which Serve reads an argument: by-reference flag,
            // type, string.
            for (unsigned i = 0; i < count; ++i)
                s << quint8(0) << quint16(VT_BSTR) << names[i];
        },
        [&](QDataStream& s, TCodec& codec) {
            codec.Read(s);
            quint32 n = 0;
            s >> n;
            if (n != count)
                throw EBadPacket{};
            for (unsigned i = 0; i < count; ++i) {
                qint32 v = 0;
                s >> v;
                ids[i] = v;
            }
            if (s.status() != QDataStream::Ok)
                throw EBadPacket{};
        },
        reply);
}

// The class id travels as the one argument, a string, and the request's iid field names the wanted
// interface. The same iid is the hint for the proxy, and the final QueryInterface gives the caller
// its own reference.
HRESULT TConnection::CreateInstance(const Guid& clsid, const Guid& iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    TReplyData reply;
    Variant made;
    const HRESULT hr = Roundtrip(
        *this, *d_, shared_from_this(), opActivate, 0, iid, 0, 0,
        [&](QDataStream& s, TCodec& codec) {
            s << quint32(1) << quint8(0);
            codec.Write(s, Variant(clsid.ToString()));
        },
        [&](QDataStream& s, TCodec& codec) { made = codec.Read(s, iid); }, reply);
    if (FAILED(hr))
        return hr;
    ComPtr<IUnknown> unk = made.AsUnknown();
    if (!unk)
        return E_NOINTERFACE;
    return unk->QueryInterface(iid, object);
}

HRESULT TConnection::LockServer(bool lock)
{
    TReplyData reply;
    return Roundtrip(
        *this, *d_, shared_from_this(), opLock, 0, GUID_NULL, 0, 0,
        [&](QDataStream& s, TCodec& codec) {
            s << quint32(1) << quint8(0);
            codec.Write(s, Variant(lock));
        },
        [](QDataStream&, TCodec&) {}, reply);
}

// Runs one request in the calling thread (the object's apartment) and answers it.
void TConnection::Serve(const QByteArray& payload)
{
    QDataStream in(payload);
    quint8 kind = 0, op = 0;
    quint64 key = 0, objectId = 0;
    Guid iid;
    qint32 id = 0;
    quint16 flags = 0;
    in >> kind >> key >> op >> objectId >> iid >> id >> flags;
    TCodec codec(*this, *d_, shared_from_this());

    HRESULT code = S_OK;
    EXCEPINFO excep;
    Variant result;
    std::vector<Variant> outputs;
    std::vector<qint32> ids;
    try {
        quint32 count = 0;
        in >> count;
        // The arguments are read before the operation is looked at, so all operations share one
        // format. The limit of 4096 bounds the two vectors sized from the count.
        if (in.status() != QDataStream::Ok || count > 4096)
            throw EBadPacket{};
        // Sized once and not resized, because Variant::ByRef below points into it during the call.
        std::vector<Variant> values(count);
        std::vector<bool> byRef(count);
        for (quint32 i = 0; i < count; ++i) {
            quint8 r = 0;
            in >> r;
            byRef[i] = r != 0;
            values[i] = codec.Read(in);
        }
        // A reference of its own keeps the object alive through the call even if the peer releases
        // it meanwhile. The lock is given up at once, because the call may itself use this
        // connection.
        ComPtr<IUnknown> object;
        if (objectId != 0) {
            std::lock_guard<std::mutex> g(d_->Lock);
            auto it = d_->Exports.find(objectId);
            if (it != d_->Exports.end())
                object = it->second.Object;
        }
        if (op == opActivate) {
            Guid clsid;
            if (!d_->Callbacks.Activate || count != 1 || FAILED(CLSIDFromString(values[0].AsString(), &clsid)))
                code = CO_E_SERVER_EXEC_FAILURE;
            else {
                ComPtr<IUnknown> made;
                code = d_->Callbacks.Activate(clsid, iid, made);
                if (SUCCEEDED(code))
                    result = Variant(made.Get());
            }
        } else if (op == opLock) {
            if (!d_->Callbacks.LockServer || count != 1)
                code = E_UNEXPECTED;
            else {
                const bool lock = values[0].AsBoolean();
                {
                    std::lock_guard<std::mutex> g(d_->Lock);
                    // An unlock without a lock is answered with S_OK but does not reach the
                    // callback, so a peer can give back only what it took. S_FALSE marks this case
                    // just as far as the check below.
                    if (!lock && d_->ServerLocks == 0) {
                        code = S_FALSE;
                    } else
                        d_->ServerLocks += lock ? 1 : -1;
                }
                if (code == S_OK)
                    d_->Callbacks.LockServer(lock);
                code = S_OK;
            }
        } else if (!object) {
            code = RPC_E_DISCONNECTED;
        } else if (op == opQuery) {
            ComPtr<IUnknown> p;
            code = object->QueryInterface(iid, reinterpret_cast<void**>(p.ReleaseAndGetAddressOf()));
        } else if (op == opNames) {
            ComPtr<IDispatch> disp = object.As<IDispatch>();
            if (!disp)
                code = E_NOINTERFACE;
            else {
                std::vector<QString> names;
                for (const Variant& v : values)
                    names.push_back(v.AsString());
                std::vector<DISPID> out(names.size(), DISPID_UNKNOWN);
                code = disp->GetIDsOfNames(GUID_NULL, names.data(), unsigned(names.size()), LOCALE_USER_DEFAULT,
                                           out.data());
                ids.assign(out.begin(), out.end());
            }
        } else if (op == opInvoke) {
            ComPtr<IDispatch> disp = object.As<IDispatch>();
            if (!disp)
                code = E_NOINTERFACE;
            else {
                std::vector<Variant> rg;
                rg.reserve(count);
                // IDispatch wants the last argument first: three values give values[2], values[1],
                // values[0]. By-reference ones point into values, where the callee's changes are
                // picked up afterwards.
                for (quint32 i = count; i > 0; --i)
                    rg.push_back(byRef[i - 1] ? Variant::ByRef(&values[i - 1]) : values[i - 1]);
                DISPID putId = DISPID_PROPERTYPUT;
                DISPPARAMS params;
                params.rgvarg = rg.empty() ? nullptr : rg.data();
                params.cArgs = unsigned(rg.size());
                // IDispatch requires the new value of a property to be named DISPID_PROPERTYPUT.
                // It is the last argument sent and so rg[0], the one the single named id belongs
                // to.
                if ((flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) && !rg.empty()) {
                    params.rgdispidNamedArgs = &putId;
                    params.cNamedArgs = 1;
                }
                unsigned argErr = 0;
                code = disp->Invoke(id, GUID_NULL, LOCALE_USER_DEFAULT, flags, &params, &result, &excep, &argErr);
                for (quint32 i = 0; i < count; ++i)
                    if (byRef[i])
                        outputs.push_back(values[i]);
            }
        } else {
            code = RPC_E_INVALID_DATAPACKET;
        }
    } catch (const EBadPacket&) {
        code = RPC_E_INVALID_DATAPACKET;
    } catch (const EVariantError&) {
        code = RPC_E_INVALID_DATAPACKET;
    }

    QByteArray answer;
    {
        QDataStream s(&answer, QIODevice::WriteOnly);
        s << quint8(kReply) << quint64(key);
        // Built apart because the code comes before it in the answer: a result that cannot be
        // encoded changes the code to DISP_E_BADVARTYPE, and an empty result without outputs takes
        // the place of what was written so far.
        QByteArray body;
        QDataStream b(&body, QIODevice::WriteOnly);
        try {
            if (op == opNames) {
                codec.Write(b, Variant());
                b << quint32(ids.size());
                for (qint32 v : ids)
                    b << v;
            } else {
                codec.Write(b, FAILED(code) ? Variant() : result);
                b << quint32(outputs.size());
                for (const Variant& v : outputs)
                    codec.Write(b, v);
            }
        } catch (const EVariantError&) {
            code = DISP_E_BADVARTYPE;
            body.clear();
            QDataStream e(&body, QIODevice::WriteOnly);
            e << quint16(VT_EMPTY) << quint32(0);
        }
        s << qint32(code) << excep.bstrSource << excep.bstrDescription << excep.bstrHelpFile
          << quint32(excep.dwHelpContext) << qint32(excep.scode);
        // Raw, since << on a QByteArray would put its length in front, which Roundtrip does not
        // expect.
        s.writeRawData(body.constData(), int(body.size()));
    }
    const QByteArray f = Frame(answer);
    std::lock_guard<std::mutex> g(d_->WriteLock);
    WriteAll(d_->Fd, f.constData(), size_t(f.size()));
}

} // namespace platform::com::remote
