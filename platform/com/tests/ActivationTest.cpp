/*
 * Tests how a class identifier or ProgID becomes a live object: through a registered library, a
 * factory registered in the process, or an activator for local servers. The Activation tests open
 * a scoped registry folder first, fill it through the library's own entry points, the registration
 * functions, the command-line tool or direct writes, and then create objects and read keys back.
 * Apart from the registry they share process-wide state: the table of class factories, the count
 * of loaded server libraries, the local server activator and DESTDIR. A test that changes one of
 * these puts it back before it ends, because later tests run in the same process.
 */
#include "platform/com/ComLocalServer.h"
#include "platform/com/ComObj.h"
#include "platform/com/ComReg.h"
#include "platform/com/ComServ.h"
#include "platform/com/DispTable.h"
#include "platform/com/ModuleLoader.h"
#include "platform/com/tests/testserver/Calculator.h"
#include "platform/registry/RegistryStore.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>

namespace {

using platform::registry::Root;

const QString kServer = QStringLiteral(COM_TESTSERVER_PATH);
// A class the test library does not implement: its DllGetClassObject refuses this identifier, so
// tests can give it whatever registration they need.
constexpr Guid CLSID_LocalThing = "{3A0B7E56-6C2D-4F7A-9E10-5D2B8C4E7F01}"_guid;

// A missing key yields "<missing>", which keeps it apart from a key that exists with an empty
// default value. An empty name reads the default value.
QString HkcrString(const QString& key, const QString& name = QString())
{
    auto& h = platform::registry::hive(Root::ClassesRoot);
    return h.keyExists(key) ? h.readString(key, name) : QStringLiteral("<missing>");
}

// The test library loaded by hand, for its entry points.
struct ServerLibrary {
    // RequireProc throws when an export is absent, so a constructed ServerLibrary has all four
    // pointers set. They point into the library's code and are valid only while lib keeps it
    // loaded.
    ServerLibrary() : lib(kServer)
    {
        registerServer = reinterpret_cast<TDllRegisterServer>(lib.RequireProc("DllRegisterServer"));
        unregisterServer = reinterpret_cast<TDllUnregisterServer>(lib.RequireProc("DllUnregisterServer"));
        canUnloadNow = reinterpret_cast<TDllCanUnloadNow>(lib.RequireProc("DllCanUnloadNow"));
        getClassObject = reinterpret_cast<TDllGetClassObject>(lib.RequireProc("DllGetClassObject"));
    }
    TModuleLibrary lib;
    TDllRegisterServer registerServer;
    TDllUnregisterServer unregisterServer;
    TDllCanUnloadNow canUnloadNow;
    TDllGetClassObject getClassObject;
};

} // namespace

// Follows one library through its whole life: register, create, use, unload, unregister. The order
// matters, since the unload checks count on the objects of the earlier block being gone.
TEST(Activation, RegisteredLibraryIsCreatedByProgID)
{
    testsupport::ScopedRegistryDir registry;
    ServerLibrary server;
    ASSERT_EQ(server.registerServer(), S_OK);

    const QString key = QStringLiteral("CLSID\\") + CLSID_Calculator.ToString();
    EXPECT_EQ(HkcrString(key), QStringLiteral("Calculator Objekt"));
    EXPECT_EQ(HkcrString(key + QStringLiteral("\\InprocServer32")), QFileInfo(kServer).absoluteFilePath());
    EXPECT_EQ(HkcrString(key + QStringLiteral("\\InprocServer32"), QStringLiteral("ThreadingModel")),
              QStringLiteral("Apartment"));
    EXPECT_EQ(HkcrString(key + QStringLiteral("\\ProgID")), QStringLiteral("FotariumTest.Calculator"));
    EXPECT_EQ(HkcrString(key + QStringLiteral("\\TypeLib")), LIBID_FotariumTest.ToString());
    EXPECT_EQ(HkcrString(QStringLiteral("FotariumTest.Calculator\\CLSID")), CLSID_Calculator.ToString());
    // The internal class is not registered.
    EXPECT_EQ(HkcrString(QStringLiteral("CLSID\\") + CLSID_InternalThing.ToString()), QStringLiteral("<missing>"));

    // The library is loaded but has handed out no object yet, which is the baseline for the
    // S_FALSE expected below.
    EXPECT_EQ(server.canUnloadNow(), S_OK);
    {
        // ProgIDs compare in any letter case.
        ComPtr<IDispatch> calc = CreateOleObject(QStringLiteral("fotariumtest.calculator"));
        ASSERT_TRUE(calc);
        // Counts only libraries loaded by activation. The handle held by server is not included:
        // the next test expects 0 while it holds the same library.
        EXPECT_EQ(LoadedServerLibraryCount(), 1);
        EXPECT_EQ(server.canUnloadNow(), S_FALSE);
        // The late-bound call goes by method name and stores its result in the object: 2.0 + 3.0
        // gives 5.0, which Get_Value reads back below through the early-bound interface of the
        // same object.
        EXPECT_EQ(OleCall(calc.Get(), QStringLiteral("Add"), {Variant(2.0), Variant(3.0)}).AsDouble(), 5.0);
        // Early binding across the library boundary, and its exceptions.
        ComPtr<ICalculator> early = calc.As<ICalculator>();
        ASSERT_TRUE(early);
        EXPECT_EQ(early->Get_Value(), 5.0);
        EXPECT_THROW(early->Fail(QStringLiteral("x")), Exception);
        try {
            // The late-bound path turns the failure into an EOleException carrying source, message
            // and code, while the direct call above lets the library's exception through as an
            // Exception. The lower-case name also shows that method names match in any letter
            // case.
            OleCall(calc.Get(), QStringLiteral("fail"), {Variant("aus der Bibliothek")});
            FAIL();
        } catch (const EOleException& e) {
            EXPECT_EQ(e.Source(), QStringLiteral("FotariumTest.Calculator"));
            EXPECT_EQ(e.Message(), QStringLiteral("aus der Bibliothek"));
            EXPECT_EQ(e.ErrorCode(), E_UNEXPECTED);
        }
        CoFreeUnusedLibraries(); // in use: stays
        EXPECT_EQ(LoadedServerLibraryCount(), 1);
    }
    // Leaving the block released both calc and early, so no object is left and the next call may
    // drop the library. The entry points stay callable afterwards because server still holds its
    // own handle.
    EXPECT_EQ(server.canUnloadNow(), S_OK);
    CoFreeUnusedLibraries();
    EXPECT_EQ(LoadedServerLibraryCount(), 0);

    // A lock on the factory keeps the library, too.
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(server.getClassObject(&CLSID_Calculator, &IID_IClassFactory,
                                    reinterpret_cast<void**>(factory.ReleaseAndGetAddressOf())),
              S_OK);
    EXPECT_EQ(server.canUnloadNow(), S_OK); // a factory alone is no object
    factory->LockServer(true);
    EXPECT_EQ(server.canUnloadNow(), S_FALSE);
    factory->LockServer(false);
    EXPECT_EQ(server.canUnloadNow(), S_OK);
    factory = nullptr;

    // Both identifiers get the same answer: one the library does not know, and one it contains but
    // keeps internal.
    Guid unknown = CLSID_LocalThing;
    void* none = nullptr;
    EXPECT_EQ(server.getClassObject(&unknown, &IID_IClassFactory, &none), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(server.getClassObject(&CLSID_InternalThing, &IID_IClassFactory, &none), CLASS_E_CLASSNOTAVAILABLE);

    ASSERT_EQ(server.unregisterServer(), S_OK);
    EXPECT_EQ(HkcrString(key), QStringLiteral("<missing>"));
    Guid clsid;
    EXPECT_EQ(CLSIDFromProgID(QStringLiteral("FotariumTest.Calculator"), &clsid), CO_E_CLASSSTRING);
    ComPtr<IUnknown> gone;
    // Unregistering is enough to make creation fail, even though server still has the library
    // loaded in this process.
    EXPECT_EQ(CoCreateInstance(CLSID_Calculator, nullptr, CLSCTX_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(gone.ReleaseAndGetAddressOf())),
              REGDB_E_CLASSNOTREG);
}

TEST(Activation, StaticFactoriesComeFirst)
{
    testsupport::ScopedRegistryDir registry;
    ServerLibrary server;
    ASSERT_EQ(server.registerServer(), S_OK);

    // A factory registered in the process answers before the registered library.
    bool madeHere = false;
    // Uses the same class identifier and ProgID as the registered library, so both could answer
    // and the test shows which one wins.
    TComClassInfo info{CLSID_Calculator, QStringLiteral("FotariumTest.Calculator"), QStringLiteral("here"),
                       TThreadingModel::tmApartment, TClassInstancing::ciMultiInstance, GUID_NULL, QString()};
    ComPtr<TComObjectFactory> factory(new TComObjectFactory(info, [&] {
        madeHere = true;
        return ComPtr<IUnknown>(static_cast<ICalculator*>(new TCalculator));
    }));
    const uint32_t cookie = CoRegisterClassObject(info, factory.Get());
    {
        // Two signs that the library was passed over: the creator ran and set madeHere, and the
        // count of activated libraries stayed at 0.
        ComPtr<ICalculator> calc = CreateComObjectAs<ICalculator>(CLSID_Calculator);
        EXPECT_TRUE(madeHere);
        EXPECT_EQ(LoadedServerLibraryCount(), 0);
    }
    EXPECT_EQ(ClassIDToProgID(CLSID_Calculator), QStringLiteral("FotariumTest.Calculator"));
    // Revoking takes the factory out of the process table only. The ComPtr keeps it alive, so it
    // can still be called directly below.
    CoRevokeClassObject(cookie);
    EXPECT_FALSE(FindRegisteredClass(CLSID_Calculator));

    // Aggregation is not offered.
    ComPtr<IUnknown> obj;
    // Any non-null outer object asks for aggregation; the factory itself is simply a convenient
    // one to pass.
    EXPECT_EQ(factory->CreateInstance(factory.Get(), IID_IUnknown, reinterpret_cast<void**>(obj.ReleaseAndGetAddressOf())),
              CLASS_E_NOAGGREGATION);
    // A creator that throws leaves error information at the boundary.
    ComPtr<TComObjectFactory> failing(new TComObjectFactory(info, []() -> ComPtr<IUnknown> {
        throw Exception(QStringLiteral("no licence"));
    }));
    // The exception must not cross the interface call. It becomes E_UNEXPECTED, and its text
    // travels separately as error information, which is fetched right after the call.
    EXPECT_EQ(failing->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(obj.ReleaseAndGetAddressOf())),
              E_UNEXPECTED);
    ComPtr<IErrorInfo> error = GetErrorInfo();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetDescription(), QStringLiteral("no licence"));

    // The library's classes linked into this program, as a program serves its own.
    platform::com::ComServer().AddFactory(MakeClassFactory<TCalculator>(
        {CLSID_InternalThing, QStringLiteral("FotariumTest.Linked"), QStringLiteral("linked"),
         TThreadingModel::tmApartment, TClassInstancing::ciMultiInstance, GUID_NULL, QString()}));
    // An added factory is reachable by ProgID between this call and RevokeClassObjects, with no
    // registry entry of its own. After the revocation the same ProgID fails.
    platform::com::ComServer().RegisterClassObjects();
    EXPECT_TRUE(CreateOleObject(QStringLiteral("FotariumTest.Linked")));
    platform::com::ComServer().RevokeClassObjects();
    EXPECT_THROW(CreateOleObject(QStringLiteral("FotariumTest.Linked")), EOleSysError);
    server.unregisterServer();
}

TEST(Activation, FailuresOfActivation)
{
    testsupport::ScopedRegistryDir registry;
    struct Row {
        const char* what;
        QString progId;
        HRESULT code;
    };
    auto& h = platform::registry::hive(Root::ClassesRoot);
    const QString key = QStringLiteral("CLSID\\") + CLSID_LocalThing.ToString();
    // Sets up two faulty registrations: Test.Missing leads to a valid class whose library file
    // does not exist, and Test.Broken holds text that is no class identifier.
    h.setValue(QStringLiteral("Test.Missing\\CLSID"), QString(),
               platform::registry::Value::string(CLSID_LocalThing.ToString()));
    h.setValue(key + QStringLiteral("\\InprocServer32"), QString(),
               platform::registry::Value::string(QStringLiteral("/nonexistent/libnothing.so")));
    h.setValue(QStringLiteral("Test.Broken\\CLSID"), QString(), platform::registry::Value::string(QStringLiteral("{zz}")));
    h.flush();

    const Row rows[] = {
        {"unknown ProgID", QStringLiteral("No.Such.Class"), CO_E_CLASSSTRING},
        {"empty ProgID", QString(), CO_E_CLASSSTRING},
        {"ProgID reaching another key", QStringLiteral("CLSID\\") + CLSID_LocalThing.ToString(), CO_E_CLASSSTRING},
        {"malformed CLSID value", QStringLiteral("Test.Broken"), CO_E_CLASSSTRING},
        {"library missing", QStringLiteral("Test.Missing"), CO_E_DLLNOTFOUND},
    };
    // ADD_FAILURE lets the loop go on to the remaining rows, where FAIL would leave the test. The
    // third row names a key that really exists, created above along with its InprocServer32 entry,
    // and must still be refused as a ProgID.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        try {
            CreateOleObject(r.progId);
            ADD_FAILURE() << "created";
        } catch (const EOleSysError& e) {
            EXPECT_EQ(e.ErrorCode(), r.code);
        }
    }
    Guid g;
    EXPECT_EQ(CLSIDFromString(CLSID_LocalThing.ToString(), &g), S_OK);
    EXPECT_EQ(g, CLSID_LocalThing);
    EXPECT_EQ(CLSIDFromString(QStringLiteral("{not a guid}"), &g), CO_E_CLASSSTRING);
}

TEST(Activation, LocalServersGoThroughTheActivator)
{
    testsupport::ScopedRegistryDir registry;
    TComClassInfo info{CLSID_LocalThing, QStringLiteral("Test.LocalServer"), QStringLiteral("Local Objekt"),
                       TThreadingModel::tmApartment, TClassInstancing::ciMultiInstance, GUID_NULL, QString()};
    // With true as the last argument the command line, including its switch, is stored under
    // LocalServer32 instead of InprocServer32.
    platform::com::RegisterComClass(info, QStringLiteral("/opt/fotarium/kartivanmea -Embedding"), true);
    EXPECT_EQ(HkcrString(QStringLiteral("CLSID\\") + CLSID_LocalThing.ToString() + QStringLiteral("\\LocalServer32")),
              QStringLiteral("/opt/fotarium/kartivanmea -Embedding"));

    ComPtr<IUnknown> obj;
    // The registration is found but the server cannot be started, hence an execution failure. With
    // CLSCTX_INPROC_SERVER below, the LocalServer32 entry does not count and the class is reported
    // as not registered.
    EXPECT_EQ(CoCreateInstance(CLSID_LocalThing, nullptr, CLSCTX_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(obj.ReleaseAndGetAddressOf())),
              CO_E_SERVER_EXEC_FAILURE);
    // In-process only: not found.
    EXPECT_EQ(CoCreateInstance(CLSID_LocalThing, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(obj.ReleaseAndGetAddressOf())),
              REGDB_E_CLASSNOTREG);

    QString seen;
    // The activator answers with the class factory, not with an instance; the caller then creates
    // the object from it. The reference taken by QueryInterface keeps the factory alive after f is
    // released on return.
    SetLocalServerActivator([&](const Guid& clsid, const QString& commandLine, const Guid& iid, void** object) {
        seen = commandLine;
        TComClassInfo local;
        local.ClassId = clsid;
        ComPtr<TComObjectFactory> f = MakeClassFactory<TCalculator>(local);
        return f->QueryInterface(iid, object);
    });
    EXPECT_TRUE(CreateOleObject(QStringLiteral("Test.LocalServer")));
    EXPECT_EQ(seen, QStringLiteral("/opt/fotarium/kartivanmea -Embedding"));
    // The activator is process-wide and the lambda refers to the local variable seen, so it must
    // be replaced before this test returns.
    SetLocalServerActivator(&platform::com::ActivateLocalServer);
    platform::com::UnregisterComClass(info);
    EXPECT_EQ(HkcrString(QStringLiteral("Test.LocalServer")), QStringLiteral("<missing>"));
}

// A staged installation registers the paths its files will have; other paths stay.
TEST(Activation, AStagedInstallationRegistersTheInstalledPaths)
{
    testsupport::ScopedRegistryDir registry;
    // qgetenv returns an empty array both for an unset and for an empty variable. The flag keeps
    // the two apart, so the end of the test can restore exactly what was there.
    const QByteArray saved = qgetenv("DESTDIR");
    const bool had = qEnvironmentVariableIsSet("DESTDIR");
    // The stage is removed only as a whole leading folder, with or without a trailing slash:
    // /tmp/stage turns /tmp/stage/usr/bin/kartivanmea into /usr/bin/kartivanmea but leaves
    // /tmp/stagecoach/bin/x alone. An empty stage or "/" changes nothing.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"/tmp/stage", "/tmp/stage/usr/bin/kartivanmea", "/usr/bin/kartivanmea"},
        {"/tmp/stage/", "/tmp/stage/usr/lib/fotarium/libkartivagps.so", "/usr/lib/fotarium/libkartivagps.so"},
        {"/tmp/stage", "/tmp/stagecoach/bin/x", "/tmp/stagecoach/bin/x"},
        {"/tmp/stage", "/opt/fotarium/bin/kartivanmea", "/opt/fotarium/bin/kartivanmea"},
        {"", "/tmp/stage/usr/bin/kartivanmea", "/tmp/stage/usr/bin/kartivanmea"},
        {"/", "/usr/bin/kartivanmea", "/usr/bin/kartivanmea"}};
    for (const auto& [stage, path, installed] : cases) {
        SCOPED_TRACE(path);
        qputenv("DESTDIR", stage);
        EXPECT_EQ(platform::com::InstalledPath(QString::fromLatin1(path)), QString::fromLatin1(installed));
    }
    // The last case left DESTDIR at "/", so the stage is set again before checking that
    // registration itself applies the path mapping.
    qputenv("DESTDIR", "/tmp/stage");
    TComClassInfo info{CLSID_LocalThing, QStringLiteral("Test.LocalServer"), QStringLiteral("Local Objekt"),
                       TThreadingModel::tmApartment, TClassInstancing::ciMultiInstance, GUID_NULL, QString()};
    platform::com::RegisterComClass(info, QStringLiteral("/tmp/stage/usr/bin/kartivanmea"), true);
    EXPECT_EQ(HkcrString(QStringLiteral("CLSID\\") + CLSID_LocalThing.ToString() + QStringLiteral("\\LocalServer32")),
              QStringLiteral("/usr/bin/kartivanmea"));
    platform::com::UnregisterComClass(info);
    if (had)
        qputenv("DESTDIR", saved);
    else
        qunsetenv("DESTDIR");
}

TEST(ModuleLoader, PlugInEntryByExportedName)
{
    TModuleLibrary lib(kServer);
    ComPtr<ICalculator> module = GetModuleEntry<ICalculator>(lib, "GetBackupModule");
    ASSERT_TRUE(module);
    EXPECT_EQ(module->Add(1, 2), 3.0);
    // The object's code lives in the library, so references to it must be gone before lib is
    // unloaded.
    module = nullptr;
    try {
        GetModuleEntry<ICalculator>(lib, "GetDbModule");
        FAIL();
    } catch (const EModuleLoadError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("GetDbModule"))) << e.Message().toStdString();
    }
    TModuleLibrary missing;
    QString error;
    EXPECT_FALSE(missing.TryLoad(QStringLiteral("/nonexistent/liborvelabackup.so"), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("liborvelabackup.so"))) << error.toStdString();
    EXPECT_THROW(missing.Load(QStringLiteral("/nonexistent/liborvelabackup.so")), EModuleLoadError);
    // Neither load attempt succeeded, so missing holds no library, and asking it for an entry
    // point throws the same error type as a failed load.
    EXPECT_THROW(missing.RequireProc("GetOutputModule"), EModuleLoadError);
}

TEST(Activation, RegistrationToolOfTheBuild)
{
    testsupport::ScopedRegistryDir registry;
    QProcess tool;
    tool.start(QStringLiteral(COM_REGSVR_PATH), {kServer});
    // Waits up to a minute. The assertion stops the test on a timeout, since the exit code means
    // nothing until the process has finished.
    ASSERT_TRUE(tool.waitForFinished(60000));
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    EXPECT_EQ(HkcrString(QStringLiteral("FotariumTest.Calculator\\CLSID")), CLSID_Calculator.ToString());
    EXPECT_TRUE(CreateOleObject(QStringLiteral("FotariumTest.Calculator")));
    // The object created in the line above was a temporary and is already released, so its library
    // can be dropped before the tool unregisters it.
    CoFreeUnusedLibraries();

    // The switch has to come before the library, because the tool applies it only to the arguments
    // that follow.
    tool.start(QStringLiteral(COM_REGSVR_PATH), {QStringLiteral("-u"), kServer});
    ASSERT_TRUE(tool.waitForFinished(60000));
    EXPECT_EQ(tool.exitCode(), 0);
    EXPECT_EQ(HkcrString(QStringLiteral("FotariumTest.Calculator")), QStringLiteral("<missing>"));

    tool.start(QStringLiteral(COM_REGSVR_PATH), {QStringLiteral("/nonexistent/libnothing.so")});
    ASSERT_TRUE(tool.waitForFinished(60000));
    // One failed library makes the exit code 1; 2 is kept for a call that names no library at all.
    EXPECT_EQ(tool.exitCode(), 1);
}
