/*
 * Carries events from a source to its one connected sink through IDispatch. Fire reverses the
 * arguments into rgvarg order, calls Invoke on the sink and copies by-reference values back;
 * TDispEventSink::Invoke looks up the handler for the id and gives it a TEventArgs that undoes the
 * reversal. Each end guards its state with its own mutex and lets go of it before calling the
 * other's code, so a handler may connect, disconnect or register from inside a call.
 */
#include "platform/com/EventSink.h"

#include <QMutexLocker>

TEventConnection::TEventConnection(const TDispTable& events) : events_(events) {}

Guid TEventConnection::GetConnectionInterface()
{
    return events_.InterfaceId();
}

uint32_t TEventConnection::Advise(IUnknown* sink)
{
    if (!sink)
        throw EOleSysError(E_POINTER);
    ComPtr<IDispatch> disp;
    // The event interface itself is asked for first; plain IDispatch is the fallback when that
    // fails or gives null. Both queries execute the sink's code, so they come before the lock.
    if (FAILED(sink->QueryInterface(events_.InterfaceId(), reinterpret_cast<void**>(disp.ReleaseAndGetAddressOf())))
        || !disp) {
        if (FAILED(sink->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(disp.ReleaseAndGetAddressOf()))))
            throw EOleSysError(CONNECT_E_CANNOTCONNECT);
    }
    uint32_t cookie = 0;
    {
        QMutexLocker guard(&lock_);
        if (sink_)
            throw EOleSysError(CONNECT_E_ADVISELIMIT);
        sink_ = std::move(disp);
        // The local copy is what gets returned, because after unlocking, OnConnect or another
        // thread may disconnect and reset cookie_.
        cookie = cookie_ = nextCookie_++;
    }
    if (OnConnect)
        OnConnect();
    return cookie;
}

void TEventConnection::Unadvise(uint32_t cookie)
{
    // Declared before guard, so it is destroyed after the unlock: the release may run the sink's
    // destructor, which could call back into this connection.
    ComPtr<IDispatch> released;
    QMutexLocker guard(&lock_);
    // Cookies count up from 1, so a stale one does not match a later sink: after Advise gives 1,
    // Unadvise(1) and Advise gives 2, a second Unadvise(1) throws.
    if (!sink_ || cookie != cookie_)
        throw EOleSysError(CONNECT_E_NOCONNECTION);
    released = std::move(sink_);
    cookie_ = 0;
}

bool TEventConnection::Connected() const
{
    QMutexLocker guard(&lock_);
    return bool(sink_);
}

HRESULT TEventConnection::Fire(DISPID id, std::vector<Variant>& args, Variant* result, EXCEPINFO* excepInfo)
{
    // The counted copy keeps the sink alive during the call even if it is disconnected meanwhile.
    ComPtr<IDispatch> sink;
    {
        QMutexLocker guard(&lock_);
        sink = sink_;
    }
    if (!sink)
        return S_FALSE;
    const TDispMember* m = events_.Find(id, DISPATCH_METHOD);
    // Declared by-reference arguments travel as references to these holders.
    std::vector<Variant> holders(args.size());
    // Both vectors get their full size up front, since slots point into holders and a reallocation
    // would leave them dangling.
    std::vector<Variant> reversed(args.size());
    for (std::size_t i = 0; i < args.size(); ++i) {
        const bool byRef = m && i < m->Params.size() && m->Params[i].IsByRef() && !args[i].IsByRef();
        // With three arguments, args[0] goes to slot 2 and args[2] to slot 0.
        Variant& slot = reversed[args.size() - 1 - i];
        if (byRef) {
            holders[i] = args[i];
            slot = Variant::ByRef(&holders[i]);
        } else {
            slot = args[i];
        }
    }
    DISPPARAMS params;
    params.rgvarg = reversed.empty() ? nullptr : reversed.data();
    params.cArgs = unsigned(reversed.size());
    EXCEPINFO localExcep;
    unsigned argErr = 0;
    Variant localResult;
    const HRESULT hr = sink->Invoke(id, GUID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params,
                                    result ? result : &localResult, excepInfo ? excepInfo : &localExcep, &argErr);
    // The read-back runs whatever hr says, so a change made before the handler failed still
    // reaches the caller.
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (reversed[args.size() - 1 - i].VarType() == (VT_BYREF | VT_VARIANT) && !args[i].IsByRef()) {
            const VARTYPE declared = m->Params[i].Type;
            // A handler may have stored a value of another type; it is converted to the declared
            // one, or kept unconverted when that fails.
            try {
                args[i] = declared == VT_VARIANT ? holders[i] : holders[i].ChangeType(declared);
            } catch (const EVariantError&) {
                args[i] = holders[i];
            }
        }
    }
    return hr;
}

HRESULT TEventConnection::Fire(DISPID id, std::vector<Variant>&& args)
{
    std::vector<Variant> a = std::move(args);
    return Fire(id, a);
}

// ---------------------------------------------------------------------------------------

Variant TEventArgs::Get(int i) const
{
    if (i < 0 || unsigned(i) >= count_)
        return Variant();
    return args_[count_ - 1 - unsigned(i)].Deref();
}

void TEventArgs::Set(int i, const Variant& value)
{
    if (i < 0 || unsigned(i) >= count_)
        throw EVariantBadIndexError();
    Variant& arg = args_[count_ - 1 - unsigned(i)];
    if (!arg.IsByRef())
        throw EVariantInvalidOpError();
    arg.AssignRef(value);
}

TDispEventSink::TDispEventSink(const TDispTable* events) : events_(events) {}

void TDispEventSink::On(DISPID id, THandler handler)
{
    QMutexLocker guard(&lock_);
    handlers_[id] = std::move(handler);
}

void TDispEventSink::On(const QString& name, THandler handler)
{
    const std::optional<DISPID> id = events_ ? events_->IdOfName(name) : std::nullopt;
    if (!id)
        throw EOleSysError(QStringLiteral("Unknown name: %1").arg(name), DISP_E_UNKNOWNNAME);
    On(*id, std::move(handler));
}

HRESULT TDispEventSink::GetIDsOfNames(const Guid& riid, const QString* names, unsigned count, LCID lcid, DISPID* ids)
{
    if (!events_)
        return DISP_E_UNKNOWNNAME;
    return events_->GetIDsOfNames(names, count, ids);
}

HRESULT TDispEventSink::Invoke(DISPID id, const Guid& riid, LCID lcid, uint16_t flags, DISPPARAMS* params,
                               Variant* result, EXCEPINFO* excepInfo, unsigned* argErr)
{
    // A copy of the handler runs unlocked, so it may call On, even to replace itself, without
    // deadlock.
    THandler handler;
    {
        QMutexLocker guard(&lock_);
        auto it = handlers_.find(id);
        if (it == handlers_.end())
            return S_OK;
        handler = it->second;
    }
    // Positional arguments follow the named ones in rgvarg.
    TEventArgs args(params && params->rgvarg ? params->rgvarg + params->cNamedArgs : nullptr,
                    params && params->rgvarg ? params->cArgs - params->cNamedArgs : 0);
    // An exception from the handler is turned into an HRESULT. Without excepInfo the details have
    // nowhere to go, so the error's own code is returned instead of DISP_E_EXCEPTION.
    try {
        handler(args);
    } catch (...) {
        const Guid iid = events_ ? events_->InterfaceId() : IID_IDispatch;
        const TComError e = CurrentExceptionError(iid, QString());
        if (!excepInfo)
            return e.Code;
        *excepInfo = EXCEPINFO();
        excepInfo->bstrSource = e.Source;
        excepInfo->bstrDescription = e.Description;
        excepInfo->scode = e.Code;
        return DISP_E_EXCEPTION;
    }
    return S_OK;
}

// Lets the first query in TEventConnection::Advise succeed when both ends use the same event
// interface id.
bool TDispEventSink::QueryExtra(const Guid& iid, void** object)
{
    if (events_ && iid == events_->InterfaceId()) {
        *object = static_cast<IDispatch*>(this);
        return true;
    }
    return false;
}

uint32_t InterfaceConnect(IUnknown* source, const Guid& iid, IUnknown* sink)
{
    if (!source)
        throw EOleSysError(E_POINTER);
    ComPtr<IConnectionPointContainer> container;
    OleCheck(source->QueryInterface(IID_IConnectionPointContainer,
                                    reinterpret_cast<void**>(container.ReleaseAndGetAddressOf())));
    ComPtr<IConnectionPoint> point = container->FindConnectionPoint(iid);
    if (!point)
        throw EOleSysError(CONNECT_E_NOCONNECTION);
    return point->Advise(sink);
}

void InterfaceDisconnect(IUnknown* source, const Guid& iid, uint32_t cookie)
{
    if (!source)
        throw EOleSysError(E_POINTER);
    ComPtr<IConnectionPointContainer> container;
    OleCheck(source->QueryInterface(IID_IConnectionPointContainer,
                                    reinterpret_cast<void**>(container.ReleaseAndGetAddressOf())));
    ComPtr<IConnectionPoint> point = container->FindConnectionPoint(iid);
    if (!point)
        throw EOleSysError(CONNECT_E_NOCONNECTION);
    // The point is looked up afresh, so source and iid must be those given to InterfaceConnect;
    // TEventConnection numbers its cookies per connection.
    point->Unadvise(cookie);
}
