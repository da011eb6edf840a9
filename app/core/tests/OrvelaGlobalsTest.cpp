// Global singletons, the component creators, the map control host and the coordinate
// display. Component classes are fakes registered in the class table.

#include "app/core/DBServer.h"
#include "app/core/OrvelaClient.h"
#include "app/core/OrvelaGlobals.h"
#include "app/core/OrvelaUndo.h"
#include "app/core/ProgSettings.h"
#include "app/core/UserSettings.h"
#include "controls/tests/ObjectLoaderStub.h"
#include "kartiva/gps/tests/GPSStubs.h"
#include "model/ComponentClients.h"
#include "model/DialogService.h"
#include "model/OrvelaOptions.h"
#include "model/tests/support/GeoFakes.h"
#include "platform/com/ComObj.h"
#include "platform/registry/Registry.h"
#include "platform/testing/TestSupport.h"

#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// Tests the program's global objects: when the accessors make them, how they are configured and in
// which order FreeGlobals lets them go. The fixture registers fake component classes and swaps
// creator functions, so an accessor called by a test builds a fake without knowing it. Many of
// these fakes add their name to this one shared list when destroyed, which turns the order of
// release into something a test can compare. The list and the fakes' static records outlive a
// single test, so the fixture clears them. Further tests cover the coordinate texts and the map
// control client.
QStringList& Freed()
{
    static QStringList list;
    return list;
}

// ---------------------------------------------------------------------------------------
// Component fakes

class TFakeMapController : public TStubMapController {
public:
    // These are static because the accessor creates the controller itself: a test has to set the
    // behaviour before an instance exists and read the calls without holding one.
    static inline QStringList Calls;
    static inline QStringList Installed{SVectorMapModuleId, SCadMapModuleId};
    static inline bool FailOtherwise = false;

    ~TFakeMapController() override { Freed() << "map controller"; }
    bool Get_MapModuleEnabled(const QString&) override { return true; }
    void Set_MapModuleEnabled(const QString& ModuleId, bool Value) override
    {
        // Both failures carry the same code and source and differ only in their text, so the
        // caller can tell a missing module from a real fault only by the message. The call is
        // recorded after both checks, so a refused module leaves no entry.
        if (FailOtherwise)
            throw EOleException("Registry broken", E_FAIL, "Cartix");
        if (!Installed.contains(ModuleId))
            throw EOleException(SMapModuleNotExist, E_FAIL, "Cartix");
        Calls << QStringLiteral("off %1 %2").arg(ModuleId).arg(int(Value));
    }
    void InitLoader(IObjectLoader* Loader) override { Calls << (Loader ? "loader" : "no loader"); }
};

class TFakeCoordConv : public TCoordConvStub {
public:
    static inline QStringList Configured;
    // Tells the two converters apart in the release log. It turns true only once a display system
    // has been set up successfully, so a converter that was never configured is logged as the
    // plain one.
    bool display = false;

    ~TFakeCoordConv() override { Freed() << (display ? "display converter" : "coord conv"); }
    bool ConfigTransformerFromEPSG(const QString& Text, bool) override
    {
        Configured << Text;
        display = !Text.contains("bogus");
        return display;
    }
    // Answers the same point whatever the input, so the projected rows of the coordinate test
    // check only how numbers are written: 5698412.371 is shown as 5698412.37m.
    bool TransformFromWGS84(double, double, double, double& First, double& Second, double& Third) override
    {
        First = 5698412.371;
        Second = 512345.0;
        Third = 0;
        return true;
    }
    // Packs degrees, minutes and seconds into one number. 51.3706 becomes 5122.236 in the minutes
    // form and, with 22 minutes and 14.16 seconds, 512214.16 in the seconds form. Truncating
    // towards zero gives all parts the sign of the input, so -51.3706 packs to -5122.236.
    double FormatWGS84(double Value, int32_t, int32_t DestFormat) override
    {
        const double deg = std::trunc(Value);
        const double minutes = (Value - deg) * 60;
        if (DestFormat == WGS84_GM)
            return deg * 100 + minutes;
        if (DestFormat == WGS84_GMS) {
            const double min = std::trunc(minutes);
            return deg * 10000 + min * 100 + (minutes - min) * 60;
        }
        return Value;
    }
};

class TFakeGPSController : public TGPSControllerStub {
public:
    ~TFakeGPSController() override { Freed() << "gps controller"; }
};

class TFakeLoader : public TObjectLoaderStub {
public:
    // Keeps the percentage the creator was given, so a test can see that the user's setting got
    // through to the loader.
    explicit TFakeLoader(uint8_t Percent) : percent(Percent) {}
    ~TFakeLoader() override { Freed() << "object loader"; }
    uint8_t percent;
    uint8_t GetMemoryPercentage() override { return percent; }
};

class TNamedMapEntry : public TComObject<IMapEntry> {
public:
    explicit TNamedMapEntry(QString Name) : name(std::move(Name)) {}
    ~TNamedMapEntry() override { Freed() << "map " + name; }
    QString name;
    // The name doubles as the file name, so the text a test puts into the standard maps comes back
    // from GetName and in the release log.
    QString GetFileName() override { return "/maps/" + name; }
    ComPtr<IOrvelaMap> GetAlbumMap() override { return nullptr; }
    ComPtr<IMapConfig> GetMapConfig() override { return nullptr; }
    ComPtr<IXMLKartivaMap> GetMapSchema() override { return nullptr; }
    ComPtr<IMapObject> GetMapObject() override { return nullptr; }
    QString GetName() override { return name; }
    void GetCenter(double& X, double& Y) override { X = Y = 0; }
    TMapBox GetBoundingBox() override { return {}; }
};

// ---------------------------------------------------------------------------------------
// Recording stand-ins of the program's own singletons

class TRecProgSettings : public TProgSettings {
public:
    ~TRecProgSettings() override { Freed() << "prog settings"; }
};
class TRecUserSettings : public TUserSettings {
public:
    ~TRecUserSettings() override { Freed() << "user settings"; }
};
// Stands in for both the scanner objects, which need nothing but a name to be told apart in the
// log.
class TRecObject : public TObject {
public:
    explicit TRecObject(QString Name) : name(std::move(Name)) {}
    ~TRecObject() override { Freed() << name; }
    QString name;
};
class TRecUndo : public TOrvelaUndo {
public:
    ~TRecUndo() override { Freed() << "undo"; }
};
// The destructor is protected, so test code cannot delete the object directly; it goes when its
// last reference is released, and the log then shows that moment.
class TRecClient : public TOrvelaClient {
protected:
    ~TRecClient() override { Freed() << "client"; }
};
class TRecSearchOptions : public TOrvelaSearchOptions {
protected:
    ~TRecSearchOptions() override { Freed() << "search options"; }
};

class GlobalsTest : public ::testing::Test {
protected:
    // Classes and the loader creator are in place before a test body runs, since the accessors
    // look them up on first use. The static records are reset here because an earlier test may
    // have changed them.
    GlobalsTest()
        : dialogs_(&script_)
    {
        Register(CLSID_MapController, [] { return Unknown(new TFakeMapController); });
        Register(CLSID_CoordConv, [] { return Unknown(new TFakeCoordConv); });
        Register(CLSID_GPSController, [] { return Unknown(new TFakeGPSController); });
        GlobalCreators().ObjectLoader = [](uint8_t percent) { return ComPtr<IObjectLoader>(new TFakeLoader(percent)); };
        TFakeMapController::Calls.clear();
        TFakeMapController::Installed = {SVectorMapModuleId, SCadMapModuleId};
        TFakeMapController::FailOtherwise = false;
        TFakeCoordConv::Configured.clear();
    }
    ~GlobalsTest() override
    {
        // The globals go first, while the dialog service and the registered classes are still
        // there. Only then are the creators put back and the classes revoked. The log is cleared
        // last, as freeing the globals writes to it.
        FreeGlobals();
        GlobalCreators() = TGlobalCreators();
        for (uint32_t cookie : cookies_)
            CoRevokeClassObject(cookie);
        Freed().clear();
        EXPECT_TRUE(script_.Unexpected.isEmpty()) << script_.Unexpected.join(u'\n').toStdString();
    }

    // Asks the new object for its IUnknown, so the reference is taken by QueryInterface and held
    // by the returned pointer. Every fake is handed to the class table in this one form.
    template <class T>
    static ComPtr<IUnknown> Unknown(T* object)
    {
        ComPtr<IUnknown> unk;
        object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(unk.ReleaseAndGetAddressOf()));
        return unk;
    }
    // The cookie is kept, as it is the only handle for taking the class out of the table again.
    void Register(const Guid& clsid, TComObjectFactory::TCreator creator)
    {
        TComClassInfo info;
        info.ClassId = clsid;
        ComPtr<TComObjectFactory> factory(new TComObjectFactory(info, std::move(creator)));
        cookies_.push_back(CoRegisterClassObject(info, factory.Get()));
    }
    // Clearing the list keeps the destructor from revoking the same cookies twice. Classes
    // registered after this call are tracked afresh.
    void Revoke()
    {
        for (uint32_t cookie : cookies_)
            CoRevokeClassObject(cookie);
        cookies_.clear();
    }

    testsupport::ScopedRegistryDir registry_;
    testsupport::ScopedHomeDir home_;
    // Must be declared before dialogs_, which is built with its address and has to be destroyed
    // before it.
    TScriptedDialogService script_;
    TScopedDialogService dialogs_;
    std::vector<uint32_t> cookies_;
};

TEST_F(GlobalsTest, FreeGlobalsReleasesInTheOneOrder)
{
    {
        TRegistry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(reg.OpenKey(SDatabasesKey, true));
        ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\Brevan\\Fotarium\\Settings", true));
    }
    TGlobalCreators& c = GlobalCreators();
    c.ProgSettings = [] { return std::make_unique<TRecProgSettings>(); };
    c.DBServer = [] {
        // The server is created as its own class, so its release is logged by a custom deleter and
        // not by a derived destructor.
        return TDBServerPtr(new TDBServer(), [](TDBServer* p) {
            Freed() << "db server";
            delete p;
        });
    };
    c.UserSettings = [] { return std::make_unique<TRecUserSettings>(); };
    c.Twain = [] { return std::make_unique<TRecObject>("twain"); };
    c.WiaManager = [] { return std::make_unique<TRecObject>("wia"); };
    c.Undo = [] { return ComPtr<IOrvelaUndo>(new TRecUndo); };
    c.Client = [] { return ComPtr<IOrvelaClient>(new TRecClient); };
    c.SearchOptions = [] { return ComPtr<IOrvelaSearchOptions>(new TRecSearchOptions); };
    c.MapEntryFromFile = [](const QString& file, IMapController*) {
        return ComPtr<IMapEntry>(new TNamedMapEntry(file));
    };

    // Made in another order than they go.
    GetObjectLoader();
    GetSearchOptions();
    GetClient();
    GetUndo();
    GetWiaManager();
    GetTwain();
    GetGPSController();
    GetMapController();
    // This makes a converter that is configured for display; the next call makes a second,
    // separate one. Both come from the same fake class and appear under different names in the
    // log.
    SetDisplayCoordSystem("ETRS89|UTM 32N", 0);
    GetCoordConv();
    GetUserSettings()->SetStandardMaps({"one"});
    GetGlobalMaps();
    GetDBServer();
    GetProgSettings();
    // Making one global must not release another, so nothing may be logged yet.
    ASSERT_TRUE(Freed().isEmpty());

    FreeGlobals();
    EXPECT_EQ(Freed(), (QStringList{"prog settings", "db server", "user settings", "map one", "coord conv",
                                    "display converter", "map controller", "gps controller", "twain", "wia", "undo",
                                    "client", "search options", "object loader"}));
    // Everything goes: the next use makes it anew.
    Freed().clear();
    // A second call finds nothing to free and must be harmless. The display kind is back at 1 too,
    // although a projected system had been set before.
    FreeGlobals();
    EXPECT_TRUE(Freed().isEmpty());
    EXPECT_EQ(GetDisplayCoordKind(), 1);
}

TEST_F(GlobalsTest, AccessorsMakeTheirObjectOnce)
{
    {
        TRegistry reg;
        reg.SetRootKey(HKEY_CURRENT_USER);
        ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\Brevan\\Fotarium\\Settings", true));
        reg.WriteInteger("MaxUndoSteps", 7);
        reg.WriteInteger("MaxMemoryUsage", 15);
    }
    ComPtr<IOrvelaUndo> undo = GetUndo();
    EXPECT_EQ(undo->GetMaxSteps(), 7);
    // The undo object takes its limit from the settings when it is made. Raising the setting to 30
    // afterwards neither replaces the object nor changes its limit of 7.
    GetUserSettings()->SetMaxUndoSteps(30);
    EXPECT_EQ(GetUndo().Get(), undo.Get());
    EXPECT_EQ(GetUndo()->GetMaxSteps(), 7);

    EXPECT_EQ(GetUserSettings(), GetUserSettings());
    EXPECT_EQ(GetClient().Get(), GetClient().Get());
    EXPECT_EQ(GetSearchOptions().Get(), GetSearchOptions().Get());
    // The 15 written to the registry above travels through the user settings and the loader
    // creator into the fake.
    EXPECT_EQ(GetObjectLoader()->GetMemoryPercentage(), 15);
    EXPECT_EQ(GetObjectLoader().Get(), GetObjectLoader().Get());
    EXPECT_EQ(GetCoordConv().Get(), GetCoordConv().Get());
    EXPECT_EQ(GetGPSController().Get(), GetGPSController().Get());
    EXPECT_THROW(GetTwain(), Exception); // nothing installed
}

TEST_F(GlobalsTest, MapControllerSwitchesTheVectorAndCadModulesOff)
{
    ComPtr<IMapController> controller = GetMapController();
    // The order is part of the check: both modules are switched off, CAD first, before the loader
    // is attached. The second access returns the same controller and repeats none of it, so the
    // count stays at 3.
    EXPECT_EQ(TFakeMapController::Calls,
              (QStringList{QStringLiteral("off %1 0").arg(SCadMapModuleId),
                           QStringLiteral("off %1 0").arg(SVectorMapModuleId), "loader"}));
    EXPECT_EQ(GetMapController().Get(), controller.Get());
    EXPECT_EQ(TFakeMapController::Calls.size(), 3);
}

TEST_F(GlobalsTest, MapModuleThatIsNotInstalledCountsAsSwitchedOff)
{
    // Switching off the CAD module now fails because it is missing. That failure is swallowed, and
    // the vector module and the loader still get their turn.
    TFakeMapController::Installed = {SVectorMapModuleId};
    ASSERT_NO_THROW(GetMapController());
    EXPECT_EQ(TFakeMapController::Calls,
              (QStringList{QStringLiteral("off %1 0").arg(SVectorMapModuleId), "loader"}));
}

TEST_F(GlobalsTest, OtherMapControllerFailuresReachTheCaller)
{
    TFakeMapController::FailOtherwise = true;
    EXPECT_THROW(GetMapController(), EOleException);
    // A failed attempt must not leave a half-prepared controller behind as the global one; the
    // next access starts over and succeeds.
    TFakeMapController::FailOtherwise = false;
    EXPECT_NO_THROW(GetMapController()); // tried again
}

TEST_F(GlobalsTest, UnregisteredComponentClassesRaise)
{
    // With the table empty, each creation has to raise an error and not hand back a null pointer.
    Revoke();
    EXPECT_THROW(GetGPSController(), EOleSysError);
    EXPECT_THROW(GetMapController(), EOleSysError);
    EXPECT_THROW(CoGPSRoute::Create(), EOleSysError);
    EXPECT_THROW(CreateVectorList(), EOleSysError);
    // A class that does not answer the interface.
    Register(CLSID_GPSWaypoint, [] { return Unknown(new TFakeGPSController); });
    // Here the class is found and an object is made, but it lacks the waypoint interface, so the
    // failure comes from the interface request.
    EXPECT_THROW(CoGPSWaypoint::Create(), EOleSysError);
}

TEST_F(GlobalsTest, GlobalMapsKeepTheFirstAndSortTheRest)
{
    GlobalCreators().MapEntryFromFile = [](const QString& file, IMapController* controller) {
        // The controller must exist before the first map is opened, as opening a map is given one.
        EXPECT_NE(controller, nullptr);
        if (file == "broken")
            throw Exception("Cannot open map broken");
        return ComPtr<IMapEntry>(new TNamedMapEntry(file));
    };
    GetUserSettings()->SetStandardMaps({"Zeta", "broken", "alpha", "Beta"});
    // Scripted before the maps are fetched, because the message for the broken map appears during
    // that call.
    script_.ExpectMessage(mrOK);
    ComPtr<IXInterfaceList> maps = GetGlobalMaps();
    QStringList names;
    for (int i = 0; i < maps->GetCount(); ++i) {
        ComPtr<IMapEntry> entry;
        // The list hands out general interface pointers, so each entry has to be asked for its map
        // interface before its name can be read.
        maps->Get(i)->QueryInterface(IMapEntry::IID, reinterpret_cast<void**>(entry.ReleaseAndGetAddressOf()));
        names << entry->GetName();
    }
    // The first map keeps its place even though Zeta would sort last. The rest ignore case: by
    // character code Beta would come before alpha. The broken map is left out after its message
    // and does not stop the others.
    EXPECT_EQ(names, (QStringList{"Zeta", "alpha", "Beta"}));
    EXPECT_EQ(script_.Asked, QStringList{"message 1 Cannot open map broken"});
    EXPECT_EQ(GetGlobalMaps().Get(), maps.Get());

    // New settings alone do not change a list already made; it has to be cleared before the next
    // access reads them.
    GetUserSettings()->SetStandardMaps({"only"});
    ClearGlobalMaps();
    EXPECT_EQ(GetGlobalMaps()->GetCount(), 1);
}

TEST_F(GlobalsTest, CoordinateDisplay)
{
    struct Case {
        const char* system;
        int format;
        double lat, lon;
        QString first, second;
        int kind;
    };
    const QString deg = QString(QChar(0xB0));
    // Each row gives the system, the notation, a position and the two texts expected. Kind 1 marks
    // geographic output and 10 projected output, where the notation has no effect. An unusable
    // system such as the bogus one falls back to geographic output and still follows its notation.
    const Case cases[] = {
        {"WGS 1984|WGS 1984", 2, 51.5, -0.25, "N 51" + deg + "30'00.0\"", "W 00" + deg + "15'00.0\"", 1},
        {"-1", 0, 51.36, 7.0, "N 51.36000" + deg, "E 07.00000" + deg, 1},
        {"-1", 1, -51.3706, 120.5, "S 51" + deg + "22.236'", "E 120" + deg + "30.000'", 1},
        {"-1", 2, 51.3706, 0, "N 51" + deg + "22'14.2\"", "E 00" + deg + "00'00.0\"", 1},
        // 59.99 seconds are shown as the next minute, not as 60.0.
        {"-1", 2, 51.999999, 0, "N 52" + deg + "00'00.0\"", "E 00" + deg + "00'00.0\"", 1},
        {"ETRS89|UTM 32N", 0, 51, 7, "5698412.37m", "512345.00m", 10},
        {"25832", 2, 51, 7, "5698412.37m", "512345.00m", 10},
        {"bogus|zone", 1, 51.5, 7.25, "N 51" + deg + "30.000'", "E 07" + deg + "15.000'", 1},
    };
    for (const Case& c : cases) {
        SetDisplayCoordSystem(c.system, c.format);
        EXPECT_EQ(GetDisplayCoordKind(), c.kind) << c.system;
        QString first, second;
        FormatCoordinate(c.lat, c.lon, first, second);
        EXPECT_EQ(first, c.first) << c.system << " " << c.format;
        EXPECT_EQ(second, c.second) << c.system << " " << c.format;
    }
    // Only systems that need a projection reach the converter. A name and zone parted by a bar are
    // rewritten as two attributes, while a bare number is passed on unchanged. The geographic rows
    // leave no entry.
    EXPECT_EQ(TFakeCoordConv::Configured,
              (QStringList{"System=\"ETRS89\" Zone=\"UTM 32N\"", "25832", "System=\"bogus\" Zone=\"zone\""}));

    // A format outside 0..2 keeps the notation; without a converter the texts are empty.
    SetDisplayCoordSystem("-1", 1);
    // The 7 is ignored and notation 1 stays in force, so 51.5 still shows as degrees and minutes.
    SetDisplayCoordSystem("-1", 7);
    QString first, second;
    FormatCoordinate(51.5, 7.25, first, second);
    EXPECT_EQ(first, "N 51" + deg + "30.000'");
    // The classes are revoked before the globals are freed; otherwise the next call would simply
    // make a new converter. The strings still hold the earlier texts, so the last check also shows
    // that they are cleared.
    Revoke();
    FreeGlobals();
    FormatCoordinate(51.5, 7.25, first, second);
    EXPECT_TRUE(first.isEmpty() && second.isEmpty());
}

TEST_F(GlobalsTest, MapControlClientForwardsToTheControl)
{
    TKorMapControlClient client;
    EXPECT_THROW(client.CreateControl(), EOleSysError);

    // The factory notes the control it makes, so the test can look at its record while the client
    // holds the reference. It stays null if the client did not create its control through the
    // class table.
    TFakeMapControl* control = nullptr;
    Register(CLSID_KorMapControl, [&] {
        control = new TFakeMapControl;
        return Unknown(control);
    });
    client.CreateControl();
    ASSERT_NE(control, nullptr);
    client.AddMap(nullptr);
    client.ClearMaps();
    client.GetMap(0);
    client.MoveLeft();
    client.MoveLeftUp();
    client.MoveUp();
    client.MoveUpRight();
    client.MoveRight();
    client.MoveRightDown();
    client.MoveDown();
    client.MoveDownLeft();
    client.MoveTo(1, 2, true);
    client.ZoomIn();
    client.ZoomOut();
    client.ZoomTo(TMapBox{11, 47, 12, 48}, 10);
    client.CalibrateMap(nullptr);
    client.EndCalibrate(false);
    client.SetCalibrateSystem(nullptr);
    double lat = 0, lon = 0;
    // The fake maps y to latitude and x to longitude, so pixel 10, 20 gives latitude 20 and
    // longitude 10. Unequal numbers make a swapped pair of arguments visible, here and in the
    // reverse call.
    client.PixelToWGS84Pos(10, 20, lat, lon);
    EXPECT_EQ(lat, 20);
    EXPECT_EQ(lon, 10);
    double x = 0, y = 0;
    client.WGS84PosToPixel(3, 4, x, y);
    EXPECT_EQ(x, 4);
    EXPECT_EQ(y, 3);
    EXPECT_TRUE(client.SetMultiMapIndex(nullptr, 1));
    // The 21 entries match the 21 calls forwarded above, from AddMap to SetMultiMapIndex, so a
    // method that failed to reach the control, or reached it twice, would change the count.
    EXPECT_EQ(control->Calls.size(), 21);
    EXPECT_EQ(control->Calls.first(), QStringLiteral("AddMap"));
    EXPECT_EQ(control->Calls.last(), QStringLiteral("SetMultiMapIndex"));
    EXPECT_EQ(client.GetControlInterface(), static_cast<IKorMapControl*>(control));
}

} // namespace
