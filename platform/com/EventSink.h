#pragma once
// Events: an object or control with one connected sink calls its events through the sink's
// IDispatch by dispatch id; by-reference arguments are read back after the call, so a
// handler can change them (doDefault, key).

#include "platform/com/DispTable.h"

#include <QMutex>
#include <functional>
#include <map>

constexpr Guid IID_IConnectionPoint = "{B196B286-BAB4-101A-B69C-00AA00341D07}"_guid;
constexpr Guid IID_IConnectionPointContainer = "{B196B284-BAB4-101A-B69C-00AA00341D07}"_guid;

class IConnectionPoint : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = IID_IConnectionPoint;
    virtual Guid GetConnectionInterface() = 0;
    // Connects sink and answers its cookie; EOleSysError CONNECT_E_ADVISELIMIT when a sink
    // is connected already, CONNECT_E_CANNOTCONNECT when sink is no dispatch object.
    virtual uint32_t Advise(IUnknown* sink) = 0;
    // EOleSysError CONNECT_E_NOCONNECTION for an unknown cookie.
    virtual void Unadvise(uint32_t cookie) = 0;

protected:
    ~IConnectionPoint() = default;
};

class IConnectionPointContainer : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = IID_IConnectionPointContainer;
    // Null when the object has no events of that interface.
    virtual ComPtr<IConnectionPoint> FindConnectionPoint(const Guid& iid) = 0;

protected:
    ~IConnectionPointContainer() = default;
};

// The source side: the connection point of one event interface, one sink at a time.
class TEventConnection : public TComObject<IConnectionPoint> {
public:
    explicit TEventConnection(const TDispTable& events);

    Guid GetConnectionInterface() override;
    uint32_t Advise(IUnknown* sink) override;
    void Unadvise(uint32_t cookie) override;

    bool Connected() const;
    const TDispTable& Events() const { return events_; }

    // Called after a sink was connected, outside the connection's lock, so the source can
    // tell the new sink its state at once. Set it before the first Advise.
    std::function<void()> OnConnect;

    // Calls event id on the sink; args in their natural order. Parameters the event table
    // declares by reference are passed by reference and read back into args. Without a
    // sink nothing happens (S_FALSE); otherwise the sink's answer. A failure inside the
    // sink's handler is answered as DISP_E_EXCEPTION with excepInfo, when given.
    HRESULT Fire(DISPID id, std::vector<Variant>& args, Variant* result = nullptr, EXCEPINFO* excepInfo = nullptr);
    HRESULT Fire(DISPID id, std::vector<Variant>&& args = {});

private:
    const TDispTable& events_;
    mutable QMutex lock_;
    ComPtr<IDispatch> sink_;
    uint32_t cookie_ = 0;
    uint32_t nextCookie_ = 1;
};

// Arguments of an event as a handler sees them, in their natural order.
class TEventArgs {
public:
    TEventArgs(Variant* reversed, unsigned count) : args_(reversed), count_(count) {}
    int Count() const { return int(count_); }
    // The value of argument i (through its reference); Empty when the caller gave fewer.
    Variant Get(int i) const;
    // Writes a by-reference argument; EVariantInvalidOpError when it was passed by value.
    void Set(int i, const Variant& value);

private:
    Variant* args_;
    unsigned count_;
};

// The sink side: an IDispatch that calls a handler per dispatch id. Events without a
// handler are answered S_OK and ignored.
class TDispEventSink : public TComObject<IDispatch> {
public:
    using THandler = std::function<void(TEventArgs& args)>;
    // events (may be null) resolves names and is answered by QueryInterface.
    explicit TDispEventSink(const TDispTable* events = nullptr);

    void On(DISPID id, THandler handler);
    void On(const QString& name, THandler handler); // by the events table

    HRESULT GetIDsOfNames(const Guid& riid, const QString* names, unsigned count, LCID lcid, DISPID* ids) override;
    HRESULT Invoke(DISPID id, const Guid& riid, LCID lcid, uint16_t flags, DISPPARAMS* params, Variant* result,
                   EXCEPINFO* excepInfo, unsigned* argErr) override;

protected:
    bool QueryExtra(const Guid& iid, void** object) override;

private:
    const TDispTable* events_;
    QMutex lock_;
    std::map<DISPID, THandler> handlers_;
};

// Connects sink to the events iid of source (through IConnectionPointContainer) and
// answers the cookie; InterfaceDisconnect undoes it.
uint32_t InterfaceConnect(IUnknown* source, const Guid& iid, IUnknown* sink);
void InterfaceDisconnect(IUnknown* source, const Guid& iid, uint32_t cookie);
