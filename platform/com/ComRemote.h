#pragma once
// Calls across processes. Two processes speak over one Unix-domain stream socket: each
// side exports its objects by object id (one table per connection, counting the
// references the peer holds) and imports the peer's objects as proxies. A call is a
// message {call id, object id, interface id, dispatch id, flags, arguments}; its answer
// {result code, error information, result, by-reference outputs}. Interface references
// travel as object ids, safe arrays with their bounds.
//
// Threads: every thread that exports objects or waits for an answer has an apartment.
// Calls to an object run in the apartment that exported it: on its event loop when the
// thread has one, and always while that thread waits for an answer of its own, so a
// server may call back into a client that is inside a call. In a free-threaded process
// calls run on worker threads.
//
// Typed proxies: for every interface that crosses processes a proxy class derived from
// TRemoteProxy<I> implements the members by their dispatch ids and is registered with
// RegisterProxy (a proxy library may be registered under HKEY_CLASSES_ROOT
// Interface\{iid}\ProxyStubClsid32; it is loaded the first time its interface is met).

#include "platform/com/ComObj.h"
#include "platform/com/ComObject.h"
#include "platform/com/DispTable.h"
#include "platform/com/IDispatch.h"
#include "platform/com/Variant.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sys/types.h>
#include <vector>

constexpr HRESULT RPC_E_DISCONNECTED = HRESULT(0x80010108u);
constexpr HRESULT RPC_E_INVALID_DATAPACKET = HRESULT(0x80010009u);
constexpr HRESULT RPC_E_SERVERFAULT = HRESULT(0x80010105u);

namespace platform::com::remote {

class TConnection;
class TApartment;

// What a proxy stands for: one object of the peer. The last proxy of it sends the
// release of every reference that was received for it.
class TRemoteHandle {
public:
    TRemoteHandle(std::shared_ptr<TConnection> connection, uint64_t objectId);
    ~TRemoteHandle();
    TRemoteHandle(const TRemoteHandle&) = delete;
    TRemoteHandle& operator=(const TRemoteHandle&) = delete;

    const std::shared_ptr<TConnection>& Connection() const { return connection_; }
    uint64_t ObjectId() const { return objectId_; }
    void AddReceived() { ++received_; }

    // The live proxy of each interface, so that one remote object keeps one identity here.
    // Proxies count their references under this lock.
    std::recursive_mutex FacetLock;
    std::map<Guid, IUnknown*> Facets;

private:
    std::shared_ptr<TConnection> connection_;
    uint64_t objectId_;
    std::atomic<uint32_t> received_{1};
};

constexpr Guid IID_IRemoteObject = "{6F3D2C1A-8B4E-4D5F-9A61-2E7C0B9D4F13}"_guid;

// Answered by proxies only: the remote object behind them.
class IRemoteObject : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = IID_IRemoteObject;
    virtual const std::shared_ptr<TRemoteHandle>& Handle() = 0;

protected:
    ~IRemoteObject() = default;
};

using TProxyCreator = std::function<ComPtr<IUnknown>(std::shared_ptr<TRemoteHandle> handle)>;
// Registers the proxy class of interface iid; a library that goes takes its proxies along.
void RegisterProxy(const Guid& iid, TProxyCreator creator);
void UnregisterProxy(const Guid& iid);
// A proxy of handle for iid (null when no proxy of iid is known). IDispatch and
// IUnknown get the late-bound proxy.
ComPtr<IUnknown> CreateProxy(const std::shared_ptr<TRemoteHandle>& handle, const Guid& iid);

// Registers the proxy type T (derived from TRemoteProxy<I>) at load time.
template <class T>
struct TProxyRegistration {
    ~TProxyRegistration() { UnregisterProxy(iid_); }
    explicit TProxyRegistration(const Guid& iid) : iid_(iid)
    {
        RegisterProxy(iid, [](std::shared_ptr<TRemoteHandle> h) {
            T* p = new T(std::move(h));
            ComPtr<IUnknown> unk;
            p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(unk.ReleaseAndGetAddressOf()));
            return unk;
        });
    }
    TProxyRegistration(const TProxyRegistration&) = delete;
    TProxyRegistration& operator=(const TProxyRegistration&) = delete;

private:
    Guid iid_;
};

// The process serves calls on worker threads (a free-threaded server) instead of the
// apartment that exported an object.
void SetFreeThreadedProcess(bool freeThreaded);
bool FreeThreadedProcess();

// The peer's user id of a connected socket (SO_PEERCRED); a test may replace it.
using TPeerUidSource = std::function<bool(int fd, uid_t& uid, pid_t& pid)>;
TPeerUidSource SetPeerUidSource(TPeerUidSource source);
bool PeerCredentials(int fd, uid_t& uid, pid_t& pid);

// Calls to the objects that the server's classes make (activation, server locks) run in
// the calling thread's apartment from now on (a free-threaded process: on workers).
void BindRootApartment();

// One end of a connection. The server side answers activation requests through
// OnActivate; both sides call and serve.
class TConnection : public std::enable_shared_from_this<TConnection> {
public:
    struct TCallbacks {
        // Creates an object of clsid for the peer (server side).
        std::function<HRESULT(const Guid& clsid, const Guid& iid, ComPtr<IUnknown>& object)> Activate;
        std::function<void(bool lock)> LockServer;
        // Once, when the connection is gone, after its exported objects were handed for release.
        std::function<void()> Closed;
    };

    // Takes fd (a connected stream socket) and starts reading. The server side sends the
    // greeting; the client side waits for it (bounded) and fails when the server refused.
    static std::shared_ptr<TConnection> Accept(int fd, TCallbacks callbacks);
    static std::shared_ptr<TConnection> Connect(int fd, HRESULT& refusal);
    ~TConnection();
    TConnection(const TConnection&) = delete;
    TConnection& operator=(const TConnection&) = delete;

    // Sends the refusal greeting and closes (server side, peer check failed).
    static void Refuse(int fd);

    bool Connected() const { return !closed_.load(); }
    pid_t PeerPid() const { return peerPid_; }
    void Close();

    // An object of clsid made by the peer's class object.
    HRESULT CreateInstance(const Guid& clsid, const Guid& iid, void** object);
    HRESULT LockServer(bool lock);

    // Calls member id of the peer's object. args in natural order; by-reference ones
    // (Variant::ByRef) are written back. An object in the result becomes a proxy for
    // resultIid when given. DISP_E_EXCEPTION fills excepInfo.
    HRESULT Invoke(uint64_t objectId, const Guid& iid, DISPID id, uint16_t flags, std::vector<Variant>& args,
                   Variant* result, EXCEPINFO* excepInfo, const Guid& resultIid = GUID_NULL);
    HRESULT QueryRemote(uint64_t objectId, const Guid& iid);
    HRESULT GetIDsOfNames(uint64_t objectId, const QString* names, unsigned count, DISPID* ids);
    void SendRelease(uint64_t objectId, uint32_t count);

    // Objects this side exports to the peer (entries, not references).
    size_t ExportedObjectCount() const;

    struct TImpl;

private:
    TConnection(int fd, bool serverSide, TCallbacks callbacks);
    void StartReader();
    void Serve(const QByteArray& payload);
    std::shared_ptr<TImpl> d_; // shared with the reader thread, which may outlive the connection
    std::atomic<bool> closed_{false};
    pid_t peerPid_ = 0;
};

} // namespace platform::com::remote

// Base of typed proxies of interface I (derived from IDispatch). Members call Call or
// CallAs with their dispatch ids.
template <class I>
class TRemoteProxy : public TComObject<I, platform::com::remote::IRemoteObject> {
public:
    explicit TRemoteProxy(std::shared_ptr<platform::com::remote::TRemoteHandle> handle) : handle_(std::move(handle))
    {
    }

    HRESULT QueryInterface(const Guid& iid, void** object) override
    {
        const HRESULT hr = TComObject<I, platform::com::remote::IRemoteObject>::QueryInterface(iid, object);
        if (hr != E_NOINTERFACE)
            return hr;
        return QueryRemote(iid, object);
    }
    const std::shared_ptr<platform::com::remote::TRemoteHandle>& Handle() override { return handle_; }

    // Counted under the handle's lock: a proxy found there is never one being destroyed.
    ULONG AddRef() override
    {
        std::lock_guard<std::recursive_mutex> g(handle_->FacetLock);
        return ++refs_;
    }
    ULONG Release() override
    {
        ULONG left = 0;
        {
            std::lock_guard<std::recursive_mutex> g(handle_->FacetLock);
            left = --refs_;
            if (left == 0) {
                auto it = handle_->Facets.find(I::IID);
                if (it != handle_->Facets.end() && it->second == static_cast<IUnknown*>(static_cast<I*>(this)))
                    handle_->Facets.erase(it);
            }
        }
        if (left == 0)
            delete this;
        return left;
    }

    HRESULT GetIDsOfNames(const Guid& riid, const QString* names, unsigned count, LCID, DISPID* ids) override
    {
        if (!riid.IsNull())
            return DISP_E_UNKNOWNINTERFACE;
        if constexpr (std::is_same_v<I, IDispatch>)
            return handle_->Connection()->GetIDsOfNames(handle_->ObjectId(), names, count, ids);
        else
            return I::DispTable().GetIDsOfNames(names, count, ids);
    }
    HRESULT Invoke(DISPID id, const Guid& riid, LCID, uint16_t flags, DISPPARAMS* params, Variant* result,
                   EXCEPINFO* excepInfo, unsigned* argErr) override
    {
        if (!riid.IsNull())
            return DISP_E_UNKNOWNINTERFACE;
        std::vector<Variant> args;
        if (params) {
            if (params->cNamedArgs > 1 ||
                (params->cNamedArgs == 1 && params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT))
                return DISP_E_NONAMEDARGS;
            for (unsigned i = params->cArgs; i > 0; --i)
                args.push_back(params->rgvarg[i - 1]);
        }
        Variant local;
        const HRESULT hr = handle_->Connection()->Invoke(handle_->ObjectId(), I::IID, id, flags, args,
                                                         result ? result : &local, excepInfo);
        // By-reference arguments were copied as references, so the answer wrote through them.
        return hr;
    }

protected:
    // A member call; raises the peer's failure as EOleException (or EOleSysError).
    Variant Call(DISPID id, uint16_t kind, std::vector<Variant> args = {}, const Guid& resultIid = GUID_NULL)
    {
        Variant result;
        EXCEPINFO excep;
        const HRESULT hr =
            handle_->Connection()->Invoke(handle_->ObjectId(), I::IID, id, kind, args, &result, &excep, resultIid);
        if (hr == DISP_E_EXCEPTION)
            throw EOleException(excep.bstrDescription, excep.scode, excep.bstrSource, excep.bstrHelpFile,
                                excep.dwHelpContext, I::IID);
        if (FAILED(hr))
            throw EOleSysError(hr);
        return result;
    }
    template <class R>
    R CallAs(DISPID id, uint16_t kind, std::vector<Variant> args = {})
    {
        using namespace platform::com::disp;
        if constexpr (IsComPtr<R>::value)
            return FromVariant<R>(Call(id, kind, std::move(args), IsComPtr<R>::Interface::IID));
        else
            return FromVariant<R>(Call(id, kind, std::move(args)));
    }
    template <class R>
    R Get(DISPID id, std::vector<Variant> args = {})
    {
        return CallAs<R>(id, DISPATCH_PROPERTYGET, std::move(args));
    }
    void Put(DISPID id, std::vector<Variant> args) { Call(id, DISPATCH_PROPERTYPUT, std::move(args)); }
    // An interface argument (nil allowed).
    template <class J>
    static Variant Obj(J* p)
    {
        if constexpr (std::is_base_of_v<IDispatch, J>)
            return Variant(static_cast<IDispatch*>(p));
        else
            return Variant(static_cast<IUnknown*>(p));
    }

private:
    HRESULT QueryRemote(const Guid& iid, void** object)
    {
        const HRESULT hr = handle_->Connection()->QueryRemote(handle_->ObjectId(), iid);
        if (FAILED(hr))
            return hr;
        ComPtr<IUnknown> proxy = platform::com::remote::CreateProxy(handle_, iid);
        if (!proxy)
            return E_NOINTERFACE;
        return proxy->QueryInterface(iid, object);
    }

    std::shared_ptr<platform::com::remote::TRemoteHandle> handle_;
    ULONG refs_ = 0;
};
