/*
 * Replaces the GPS module, its receiver and the port writer, so tests need neither hardware nor
 * installed servers. The fake objects are created through the class table, take their answers from
 * State() and Writer() and log calls there, so a test can steer and check them without holding
 * them. TFakeWorld clears both states, registers the classes and swaps in the timer source and
 * error handler, then takes registrations and hooks back when destroyed. The two registry helpers
 * remove nothing they write.
 */
#include "kartiva/gps/tests/ReceiverFakes.h"

#include "kartiva/gps/GPSWaypoints.h"

namespace gpsfakes {

// One instance for the whole process, shared by all fake receivers and modules; it outlives each
// test.
TFakeState& State()
{
    static TFakeState state;
    return state;
}

TWriterState& Writer()
{
    static TWriterState state;
    return state;
}

int32_t TFakeInternalReceiver::Get_Status()
{
    // Logged before the failure check, so a call that throws still appears in Calls.
    State().Calls.append(QStringLiteral("Status"));
    if (State().FailStatus)
        throw EOleException(QStringLiteral("Server has ended"), E_FAIL, QStringLiteral("FotariumTest"));
    return State().Status;
}

void TFakeInternalReceiver::Start()
{
    State().Calls.append(QStringLiteral("Start"));
    if (State().FailStart)
        throw EOleException(QStringLiteral("Port busy"), E_FAIL, QStringLiteral("FotariumTest"));
}

ComPtr<IGPSWaypoints> TFakeInternalReceiver::DownloadWaypoints(IProgressWindow*)
{
    State().Calls.append(QStringLiteral("DownloadWaypoints"));
    // A new, empty object, whereas routes and track logs come back as null.
    return ComPtr<IGPSWaypoints>(new TGPSWaypoints);
}

void TFakeModule::ConfigReceiver(QString& config)
{
    // Logs the incoming value before replacing it: "cfg" with the answer "COM2;4800" logs
    // ConfigReceiver(cfg) and hands back COM2;4800.
    State().Calls.append(QStringLiteral("ConfigReceiver(%1)").arg(config));
    if (!State().SetupAnswer.isEmpty())
        config = State().SetupAnswer;
}

ComPtr<IGPSInternalReceiver> TFakeModule::GetReceiver(const QString& appName, const QString& config,
                                                      const QString& outputPorts)
{
    // Passing all three values in one arg call keeps a "%1" inside a configuration from being
    // replaced in turn.
    State().Calls.append(QStringLiteral("GetReceiver(%1|%2|%3)").arg(appName, config, outputPorts));
    return ComPtr<IGPSInternalReceiver>(new TFakeInternalReceiver);
}

const TDispTable& IFakeWriter::DispTable()
{
    using I = IFakeWriter;
    // Late-bound callers find members by these names at run time, so a renamed entry breaks them
    // without a compile error.
    static const TDispTable table(IID, QStringLiteral("IGPSWriter"),
                                  {
                                      DispMethod("ListPhysicalPorts", 1, &I::ListPhysicalPorts),
                                      DispMethod("ListVirtualPorts", 2, &I::ListVirtualPorts),
                                      DispMethod("AddVirtualPort", 3, &I::AddVirtualPort, {"portName"}),
                                      DispMethod("DeleteVirtualPort", 4, &I::DeleteVirtualPort, {"portName"}),
                                  });
    return table;
}

namespace {

class TFakeWriter : public TAutoObject<IFakeWriter> {
public:
    // Both lists are read from Writer() on each call, so added and deleted ports show up the next
    // time a caller asks.
    ComPtr<IStrings> ListPhysicalPorts() override { return TStringsAdapter::Copy(Writer().Physical); }
    ComPtr<IStrings> ListVirtualPorts() override { return TStringsAdapter::Copy(Writer().Virtual); }
    void AddVirtualPort(const QString& portName) override
    {
        Writer().Calls.append(QStringLiteral("AddVirtualPort(%1)").arg(portName));
        Writer().Virtual.append(portName);
    }
    void DeleteVirtualPort(const QString& portName) override
    {
        Writer().Calls.append(QStringLiteral("DeleteVirtualPort(%1)").arg(portName));
        // An unknown name changes nothing but is still logged.
        Writer().Virtual.removeAll(portName);
    }
};

// The returned cookie is the only handle for revoking the class, so the caller must keep it.
template <class T>
uint32_t Register(const Guid& Clsid, const char* ProgID)
{
    TComClassInfo info;
    info.ClassId = Clsid;
    info.ProgId = QString::fromLatin1(ProgID);
    const ComPtr<TComObjectFactory> factory = MakeClassFactory<T>(info);
    return CoRegisterClassObject(info, factory.Get());
}

} // namespace

TFakeWorld::TFakeWorld()
{
    // The states are static, so logs and failure flags of an earlier test would otherwise carry
    // over.
    State() = TFakeState();
    Writer() = TWriterState();
    cookies_.push_back(Register<TFakeModule>(CLSID_FakeModule, SFakeModuleProgID));
    // A class that can be created but does not implement IGPSModule.
    cookies_.push_back(Register<TFakeWriter>(CLSID_PlainObject, SPlainObjectProgID));
    // Must stay the last registration, because RevokeWriter takes the last cookie.
    cookies_.push_back(Register<TFakeWriter>(CLSID_FakeWriter, "KartivaGPSWriter.GPSWriter"));
    previousSource_ = SetGPSPollTimerSource([this](std::function<void()> Tick) {
        auto timer = std::make_unique<TManualTimer>(std::move(Tick));
        // Only a raw pointer is kept; the caller owns the timer, so LastTimer is valid only while
        // that owner keeps it.
        timers_.push_back(timer.get());
        return std::unique_ptr<IGPSPollTimer>(std::move(timer));
    });
    previousHandler_ = SetGPSErrorHandler([this](const QString& Message, const QString& Source) {
        // "Port busy" from "FotariumTest" is stored as "Port busy (FotariumTest)".
        Errors.append(Message + QStringLiteral(" (") + Source + u')');
    });
}

void TFakeWorld::RevokeWriter()
{
    CoRevokeClassObject(cookies_.back());
    // Dropping the cookie keeps the destructor from revoking it again. Call this once: a second
    // call would revoke SPlainObjectProgID.
    cookies_.pop_back();
}

TFakeWorld::~TFakeWorld()
{
    for (uint32_t cookie : cookies_)
        CoRevokeClassObject(cookie);
    // The installed lambdas capture this object, so they must be replaced before it is gone.
    SetGPSPollTimerSource(std::move(previousSource_));
    SetGPSErrorHandler(std::move(previousHandler_));
}

void InstallModules(const std::vector<std::pair<QString, QString>>& Modules)
{
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    reg.OpenKey(QString::fromLatin1(SGPSModulesKey), true);
    for (const auto& [name, progId] : Modules)
        reg.WriteString(name, progId);
}

void AddReceiverKey(const QString& Name, const QString& Module, const QString& Config, const QString& Ports)
{
    TRegistry reg;
    reg.SetRootKey(HKEY_CURRENT_USER);
    reg.OpenKey(QString::fromLatin1(SGPSReceiversKey) + u'\\' + Name, true);
    reg.WriteString(QStringLiteral("Module"), Module);
    reg.WriteString(QStringLiteral("Config"), Config);
    // A null string leaves the value out of the key, while an empty one is written as an empty
    // value.
    if (!Ports.isNull())
        reg.WriteString(QStringLiteral("Ports"), Ports);
}

} // namespace gpsfakes
