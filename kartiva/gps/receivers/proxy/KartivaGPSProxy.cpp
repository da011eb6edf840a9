// The proxy library of the component family's interfaces that cross processes: the
// receiver contract, the GPS data objects and their lists, and the progress sink. Each
// proxy implements its interface by the dispatch ids of the interface's table. The library
// registers itself as the proxy of these interfaces; the marshaller loads it the first
// time it meets one of them.

#include "kartiva/gpsintf/KartivaGPS_TLB.h"
#include "platform/com/ComReg.h"
#include "platform/com/ComRemote.h"
#include "platform/com/ComServ.h"
#include "platform/registry/RegistryStore.h"

namespace {

using platform::com::remote::TProxyRegistration;

// This id ties three places together: DllGetClassObject answers to it alone, RegisterComClass
// records the library under it, and every ProxyStubClsid32 entry points to it. A changed value
// leaves machines that are already registered pointing at a class the library no longer
// recognises, until they are registered again.
constexpr Guid CLSID_KartivaGPSProxy = "{3409F177-92F0-4196-A1FE-C53AA2022CEF}"_guid;

// The numbers passed to Call and CallAs are the whole link to the remote member. The compiler
// can't check them, so a change in IGPSModule's dispatch table must be repeated here by hand.
class TGPSModuleProxy : public TRemoteProxy<IGPSModule> {
public:
    using TRemoteProxy::TRemoteProxy;
    // The string goes by reference because it is both input and output: the module reads the
    // current configuration and may replace it. Passed by value, the user's new settings would
    // never reach the caller.
    void ConfigReceiver(QString& config) override { Call(100, DISPATCH_METHOD, {Variant::ByRef(&config)}); }
    ComPtr<IGPSInternalReceiver> GetReceiver(const QString& appName, const QString& config,
                                             const QString& outputPorts) override
    {
        // The arguments are positional, and all three are strings, so swapping two of them would
        // still compile and reach the module as a wrong application name, configuration or port
        // list.
        return CallAs<ComPtr<IGPSInternalReceiver>>(120, DISPATCH_METHOD,
                                                    {Variant(appName), Variant(config), Variant(outputPorts)});
    }
};

// Nothing is stored in this class: each getter is a remote call of its own, so two getters in a
// row can describe different moments. Ids are grouped by kind: 10 to 21 for properties, 100 for
// coordinates, 200 and 201 for start and stop, 300 to 306 for the extended part.
class TInternalReceiverProxy : public TRemoteProxy<IGPSInternalReceiver> {
public:
    using TRemoteProxy::TRemoteProxy;
    int32_t Get_Features() override { return Get<int32_t>(10); }
    int32_t Get_Status() override { return Get<int32_t>(11); }
    int32_t Get_DGPSStatus() override { return Get<int32_t>(12); }
    int32_t Get_Quality() override { return Get<int32_t>(13); }
    int32_t Get_SatsInView() override { return Get<int32_t>(14); }
    int32_t Get_SatsForFix() override { return Get<int32_t>(15); }
    float Get_PDOP() override { return Get<float>(16); }
    float Get_HDOP() override { return Get<float>(17); }
    float Get_VDOP() override { return Get<float>(18); }
    ComPtr<ISatConstellation> Get_SatConstellation() override { return Get<ComPtr<ISatConstellation>>(19); }
    float Get_Speed() override { return Get<float>(20); }
    float Get_Track() override { return Get<float>(21); }
    void GetCoordinates(double& lat, double& lon, double& alt) override
    {
        // One call fills all three variables, so latitude and longitude come from the same answer.
        // The references point into the caller's variables, which must stay alive until Call
        // returns.
        Call(100, DISPATCH_METHOD, {Variant::ByRef(&lat), Variant::ByRef(&lon), Variant::ByRef(&alt)});
    }
    void Start() override { Call(200, DISPATCH_METHOD); }
    void Stop() override { Call(201, DISPATCH_METHOD); }
    // It takes no arguments, yet the contract has it as a method and not a property, hence CallAs
    // with DISPATCH_METHOD where the getters above use Get.
    int32_t ExtendedFeatures() override { return CallAs<int32_t>(300, DISPATCH_METHOD); }
    ComPtr<IGPSWaypoints> DownloadWaypoints(IProgressWindow* progress) override
    {
        // Obj wraps the interface pointer as an argument. The progress window is called in the
        // opposite direction, from the receiver towards the caller, which is why IProgressWindow
        // needs a proxy in this library too.
        return CallAs<ComPtr<IGPSWaypoints>>(301, DISPATCH_METHOD, {Obj(progress)});
    }
    void UploadWaypoints(IGPSWaypoints* waypoints, IProgressWindow* progress) override
    {
        // Data first, progress window second, as in the other uploads. Downloads have the odd ids
        // 301, 303 and 305, and the matching upload is the next even one, here 302.
        Call(302, DISPATCH_METHOD, {Obj(waypoints), Obj(progress)});
    }
    ComPtr<IGPSRoutes> DownloadRoutes(IProgressWindow* progress) override
    {
        return CallAs<ComPtr<IGPSRoutes>>(303, DISPATCH_METHOD, {Obj(progress)});
    }
    void UploadRoutes(IGPSRoutes* routes, IProgressWindow* progress) override
    {
        Call(304, DISPATCH_METHOD, {Obj(routes), Obj(progress)});
    }
    ComPtr<IGPSTrackLogs> DownloadTrackLogs(IProgressWindow* progress) override
    {
        return CallAs<ComPtr<IGPSTrackLogs>>(305, DISPATCH_METHOD, {Obj(progress)});
    }
    void UploadTrackLogs(IGPSTrackLogs* trackLogs, IProgressWindow* progress) override
    {
        Call(306, DISPATCH_METHOD, {Obj(trackLogs), Obj(progress)});
    }
};

// The getters take no index, so the satellite they describe depends on a position kept by the
// remote object. Next is the one member here that can move it, and its result comes back
// unchanged; read the values wanted before calling it.
class TSatConstellationProxy : public TRemoteProxy<ISatConstellation> {
public:
    using TRemoteProxy::TRemoteProxy;
    int32_t Get_ID() override { return Get<int32_t>(1); }
    int32_t Get_Elevation() override { return Get<int32_t>(2); }
    int32_t Get_Azimuth() override { return Get<int32_t>(3); }
    int8_t Get_SNR() override { return Get<int8_t>(4); }
    bool Next() override { return CallAs<bool>(10, DISPATCH_METHOD); }
};

// The three lists share their members' ids: Count 1, the item 2, Add 100, Insert 101,
// delete 102, Clear 103.
template <class L, class Item>
class TListProxy : public TRemoteProxy<L> {
public:
    using TRemoteProxy<L>::TRemoteProxy;

protected:
    // The base class depends on L, so inherited members are found only through "this->", and
    // "template" is needed for the compiler to read "<" as the start of a type argument.
    int32_t CountOf() { return this->template Get<int32_t>(1); }
    // The item is an indexed property: the index travels as the argument of the property read. It
    // is not checked here, so a bad index is for the remote list to judge.
    ComPtr<Item> ItemOf(int32_t index) { return this->template Get<ComPtr<Item>>(2, {Variant(index)}); }
    // Same id as ItemOf; only the kind of call tells reading from writing. The index comes first
    // and the new value last: SetItem(3, p) puts to id 2 with the arguments 3 and p.
    void SetItem(int32_t index, Item* value) { this->Put(2, {Variant(index), this->Obj(value)}); }
    void AddItem(Item* item) { this->Call(100, DISPATCH_METHOD, {this->Obj(item)}); }
    // Index before item, the order of the interface's Insert. AddItem has no index and its own id,
    // so the two can't stand in for each other.
    void InsertItem(int32_t index, Item* item) { this->Call(101, DISPATCH_METHOD, {Variant(index), this->Obj(item)}); }
    void DeleteItem(int32_t index) { this->Call(102, DISPATCH_METHOD, {Variant(index)}); }
    void ClearItems() { this->Call(103, DISPATCH_METHOD); }
};

// The list helpers are neither virtual nor public; this class binds them to the names
// IGPSWaypoints declares. What the base can't supply is Assign_, whose id 201 lies outside the
// block the three lists share.
class TWaypointsProxy : public TListProxy<IGPSWaypoints, IGPSWaypoint> {
public:
    using TListProxy::TListProxy;
    int32_t Get_Count() override { return CountOf(); }
    ComPtr<IGPSWaypoint> Get_Waypoint(int32_t index) override { return ItemOf(index); }
    void Set_Waypoint(int32_t index, IGPSWaypoint* Value) override { SetItem(index, Value); }
    void Add(IGPSWaypoint* item) override { AddItem(item); }
    void Insert(int32_t index, IGPSWaypoint* item) override { InsertItem(index, item); }
    // The underscore is there because "delete" is a reserved word in C++; the remote call goes by
    // id 102, so the spelling doesn't matter to it.
    void delete_(int32_t index) override { DeleteItem(index); }
    void Clear() override { ClearItems(); }
    void Assign_(IGPSWaypoints* source) override { Call(201, DISPATCH_METHOD, {Obj(source)}); }
};

// Has only the shared members. The overrides are still written out, because the item property is
// called Get_Route here and Get_Waypoint or Get_TrackLog in the other lists.
class TRoutesProxy : public TListProxy<IGPSRoutes, IGPSRoute> {
public:
    using TListProxy::TListProxy;
    int32_t Get_Count() override { return CountOf(); }
    ComPtr<IGPSRoute> Get_Route(int32_t index) override { return ItemOf(index); }
    void Set_Route(int32_t index, IGPSRoute* Value) override { SetItem(index, Value); }
    void Add(IGPSRoute* item) override { AddItem(item); }
    void Insert(int32_t index, IGPSRoute* item) override { InsertItem(index, item); }
    void delete_(int32_t index) override { DeleteItem(index); }
    void Clear() override { ClearItems(); }
};

// Adds no ids of its own, so a change to the numbers in TListProxy reaches this class and the
// other two lists at once.
class TTrackLogsProxy : public TListProxy<IGPSTrackLogs, IGPSTrackLog> {
public:
    using TListProxy::TListProxy;
    int32_t Get_Count() override { return CountOf(); }
    ComPtr<IGPSTrackLog> Get_TrackLog(int32_t index) override { return ItemOf(index); }
    void Set_TrackLog(int32_t index, IGPSTrackLog* Value) override { SetItem(index, Value); }
    void Add(IGPSTrackLog* item) override { AddItem(item); }
    void Insert(int32_t index, IGPSTrackLog* item) override { InsertItem(index, item); }
    void delete_(int32_t index) override { DeleteItem(index); }
    void Clear() override { ClearItems(); }
};

// Getter and setter of a property share one id, and Get or Put decides the direction. When adding
// a property, use the same number in both.
class TWaypointProxy : public TRemoteProxy<IGPSWaypoint> {
public:
    using TRemoteProxy::TRemoteProxy;
    QString Get_Identifier() override { return Get<QString>(1); }
    void Set_Identifier(const QString& Value) override { Put(1, {Variant(Value)}); }
    QString Get_Comment() override { return Get<QString>(2); }
    void Set_Comment(const QString& Value) override { Put(2, {Variant(Value)}); }
    double Get_Time() override { return Get<double>(3); }
    // FromDate marks the number as a date for the receiving side. Variant(Value), as used for the
    // coordinates, would send it as an ordinary double, although the getter does read it back as a
    // double.
    void Set_Time(double Value) override { Put(3, {Variant::FromDate(Value)}); }
    double Get_Latitude() override { return Get<double>(4); }
    void Set_Latitude(double Value) override { Put(4, {Variant(Value)}); }
    double Get_Longitude() override { return Get<double>(5); }
    void Set_Longitude(double Value) override { Put(5, {Variant(Value)}); }
    float Get_Altitude() override { return Get<float>(6); }
    void Set_Altitude(float Value) override { Put(6, {Variant(Value)}); }
    float Get_Depth() override { return Get<float>(7); }
    void Set_Depth(float Value) override { Put(7, {Variant(Value)}); }
    bool Get_NewTrack() override { return Get<bool>(8); }
    void Set_NewTrack(bool Value) override { Put(8, {Variant(Value)}); }
};

// The ids are one higher than in the waypoint and the track log: 1 is the number here, so the
// identifier is 2 and the comment 3. Copying lines between these classes would address the wrong
// property.
class TRouteProxy : public TRemoteProxy<IGPSRoute> {
public:
    using TRemoteProxy::TRemoteProxy;
    int8_t Get_Number() override { return Get<int8_t>(1); }
    void Set_Number(int8_t Value) override { Put(1, {Variant(Value)}); }
    QString Get_Identifier() override { return Get<QString>(2); }
    void Set_Identifier(const QString& Value) override { Put(2, {Variant(Value)}); }
    QString Get_Comment() override { return Get<QString>(3); }
    void Set_Comment(const QString& Value) override { Put(3, {Variant(Value)}); }
    // There is no setter. The points are changed through the list returned here, whose Add, Insert
    // and other members are remote calls in their turn.
    ComPtr<IGPSWaypoints> Get_Points() override { return Get<ComPtr<IGPSWaypoints>>(10); }
};

// The identifier is 1 as in a waypoint, while the points keep id 10 as in a route.
class TTrackLogProxy : public TRemoteProxy<IGPSTrackLog> {
public:
    using TRemoteProxy::TRemoteProxy;
    QString Get_Identifier() override { return Get<QString>(1); }
    void Set_Identifier(const QString& Value) override { Put(1, {Variant(Value)}); }
    ComPtr<IGPSWaypoints> Get_Points() override { return Get<ComPtr<IGPSWaypoints>>(10); }
};

class TProgressWindowProxy : public TRemoteProxy<IProgressWindow> {
public:
    using TRemoteProxy::TRemoteProxy;
    QString Get_Caption() override { return Get<QString>(1); }
    void Set_Caption(const QString& Value) override { Put(1, {Variant(Value)}); }
    QString Get_Description() override { return Get<QString>(2); }
    void Set_Description(const QString& Value) override { Put(2, {Variant(Value)}); }
    int32_t Get_MaxSteps() override { return Get<int32_t>(10); }
    void Set_MaxSteps(int32_t Value) override { Put(10, {Variant(Value)}); }
    // Read-only, and nothing is pushed to the code doing the work: it has to ask for this between
    // steps to notice a cancellation.
    bool Get_Canceled() override { return Get<bool>(50); }
    void Show(bool cancelAllowed) override { Call(100, DISPATCH_METHOD, {Variant(cancelAllowed)}); }
    void Hide() override { Call(101, DISPATCH_METHOD); }
    void Step() override { Call(102, DISPATCH_METHOD); }
};

// These objects are constructed when the library is loaded, before any of its exports is called,
// and each pairs a proxy class with its interface id. A new proxy needs a line here and an entry
// in kProxiedInterfaces.
const TProxyRegistration<TGPSModuleProxy> moduleProxy(IID_IGPSModule);
const TProxyRegistration<TInternalReceiverProxy> receiverProxy(IID_IGPSInternalReceiver);
const TProxyRegistration<TSatConstellationProxy> satProxy(IID_ISatConstellation);
const TProxyRegistration<TWaypointsProxy> waypointsProxy(IID_IGPSWaypoints);
const TProxyRegistration<TWaypointProxy> waypointProxy(IID_IGPSWaypoint);
const TProxyRegistration<TRoutesProxy> routesProxy(IID_IGPSRoutes);
const TProxyRegistration<TRouteProxy> routeProxy(IID_IGPSRoute);
const TProxyRegistration<TTrackLogsProxy> trackLogsProxy(IID_IGPSTrackLogs);
const TProxyRegistration<TTrackLogProxy> trackLogProxy(IID_IGPSTrackLog);
const TProxyRegistration<TProgressWindowProxy> progressProxy(IID_IProgressWindow);

// Drives both registration and removal. An interface left out would get no ProxyStubClsid32 entry
// from DllRegisterServer, so COM would not be led to this library for it, even with its proxy
// class registered above.
const Guid kProxiedInterfaces[] = {IID_IGPSModule,    IID_IGPSInternalReceiver, IID_ISatConstellation,
                                   IID_IGPSWaypoints, IID_IGPSWaypoint,         IID_IGPSRoutes,
                                   IID_IGPSRoute,     IID_IGPSTrackLogs,        IID_IGPSTrackLog,
                                   IID_IProgressWindow};

// The library's class object only stands for the library: loading it registers the proxies.
class TProxyLibraryObject : public TComObject<IUnknown> {
public:
    TProxyLibraryObject() : TComObject<IUnknown>(platform::com::TUncounted{}) {}
};

// Registration and removal both build their data here, so they can't disagree about the class id.
// The threading model "both" lets COM load the library directly into either kind of apartment.
TComClassInfo ProxyClassInfo()
{
    TComClassInfo info;
    info.ClassId = CLSID_KartivaGPSProxy;
    info.Description = QStringLiteral("PSFactoryBuffer");
    info.ThreadingModel = TThreadingModel::tmBoth;
    return info;
}

} // namespace

FOTARIUM_EXPORT HRESULT DllGetClassObject(const Guid* clsid, const Guid* iid, void** object)
{
    // All pointers are checked before any is used. From then on *object is null on every failure
    // path, as COM callers expect.
    if (!clsid || !iid || !object)
        return E_POINTER;
    *object = nullptr;
    if (*clsid != CLSID_KartivaGPSProxy)
        return CLASS_E_CLASSNOTAVAILABLE;
    // obj holds the object only for the length of this call; the caller's own reference comes from
    // QueryInterface. If the requested interface is refused, the object goes away with obj.
    ComPtr<IUnknown> obj(new TProxyLibraryObject);
    return obj->QueryInterface(*iid, object);
}

// Proxies made by this library may live anywhere in the process.
FOTARIUM_EXPORT HRESULT DllCanUnloadNow() { return S_FALSE; }

FOTARIUM_EXPORT HRESULT DllRegisterServer()
{
    // C++ exceptions must not leave an exported COM entry point, so failures of the registry or
    // path calls are turned into an HRESULT.
    try {
        // The address of a function in this library identifies the module, giving the library's
        // own path and not that of the program that loaded it to register it.
        const QString path = platform::com::ModulePath(reinterpret_cast<const void*>(&ProxyClassInfo));
        platform::com::RegisterComClass(ProxyClassInfo(), path, false);
        auto& h = platform::registry::hive(platform::registry::Root::ClassesRoot);
        for (const Guid& iid : kProxiedInterfaces)
            h.setValue(QStringLiteral("Interface\\") + iid.ToString() + QStringLiteral("\\ProxyStubClsid32"), QString(),
                       platform::registry::Value::string(CLSID_KartivaGPSProxy.ToString()));
        // Kept inside the try block, so that an Exception raised while flushing is also reported
        // as a failed registration.
        h.flush();
        return S_OK;
    } catch (const Exception&) {
        return SELFREG_E_CLASS;
    }
}

FOTARIUM_EXPORT HRESULT DllUnregisterServer()
{
    try {
        platform::com::UnregisterComClass(ProxyClassInfo());
        auto& h = platform::registry::hive(platform::registry::Root::ClassesRoot);
        // Walks the same list as registration, but removes the interface's own key, the parent of
        // the ProxyStubClsid32 key written there.
        for (const Guid& iid : kProxiedInterfaces)
            h.deleteKey(QStringLiteral("Interface\\") + iid.ToString());
        h.flush();
        return S_OK;
    } catch (const Exception&) {
        return SELFREG_E_CLASS;
    }
}
