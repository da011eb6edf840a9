// The map controller as hosts meet it: created through the registry from the built
// library, with the fake map modules installed under "MapModules".

#include "kartiva/map/tests/MapTestSupport.h"
#include "kartiva/mapintf/tests/DescriptionFiles.h"
#include "controls/tests/ObjectLoaderStub.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

// Drives map controllers and compares what they return or raise with exact texts. Apart from the
// test of a failed registry read, the tests add module entries through the fixture's registry
// before they create a controller and call it. Where the module's side matters, they read the fake
// modules' log through a probe object. That log outlasts single probes and controllers, so it is
// cleared before each test and the line counts hold for one test alone. Living controllers also
// share their modules and enabled flags, so how long a controller is held is part of what some
// tests check.
const QString kFake = QString::fromLatin1(SFakeModuleId);
const QString kSecond = QString::fromLatin1(SFakeSecondModuleId);
const QString kOutdated = QString::fromLatin1(SFakeOutdatedModuleId);

ComPtr<IMapController> NewController()
{
    return CreateComObjectAs<IMapController>(CLSID_MapController);
}

// Each call makes a new probe, yet a later probe still reads what the modules logged before it was
// made, so the log does not belong to one probe.
ComPtr<IFakeMapProbe> Probe()
{
    return CreateComObjectAs<IFakeMapProbe>(CLSID_FakeProbe);
}

// The lines of the fake modules' log that contain Text.
QStringList LogWith(const QString& Text)
{
    // The filter is a case-sensitive search anywhere in the line. A text such as ".OpenMap" would
    // therefore also match the lines of ".OpenMapConfig".
    return Probe()->Log().filter(Text);
}

Variant Identifiers(const QStringList& Ids)
{
    // The upper bound is inclusive: one identifier gives the bounds 0 to 0, and an empty list
    // gives 0 to -1, an array without elements.
    SafeArray Array = SafeArray::Create1(VT_VARIANT, 0, int32_t(Ids.size()) - 1);
    for (qsizetype i = 0; i < Ids.size(); ++i)
        Array.Put({int32_t(i)}, Variant(Ids[i]));
    return Variant(std::move(Array));
}

// The message and source of what a call raises.
struct TRaised {
    QString Message;
    // Stays empty for a plain Exception, from which no source is read.
    QString Source;
    // Tells the two exception kinds apart even when their messages are equal.
    bool Ole = false;
};
// Turns an exception into a value, so that one loop can check many calls. Exceptions of other
// types pass through and fail the test.
TRaised RaisedBy(const std::function<void()>& Call)
{
    try {
        Call();
    } catch (const EOleException& e) {
        return {e.Message(), e.Source(), true};
    } catch (const Exception& e) {
        return {e.Message(), QString(), false};
    }
    // A call that raises nothing yields this marker instead of an empty message, so a comparison
    // with the expected message fails visibly.
    return {QStringLiteral("<nothing>"), QString(), false};
}

class MapControllerTest : public ::testing::Test {
protected:
    // Runs after Registry has been constructed and before the test body, so the probe is created
    // with the test's registry already in place.
    void SetUp() override { Probe()->ClearLog(); }
    // Built anew for each test, and destroyed only after the test body has released its local
    // controllers and modules.
    TMapTestRegistry Registry;
};

} // namespace

TEST_F(MapControllerTest, FilterStrings)
{
    Registry.AddFakeModule();
    const ComPtr<IMapController> Controller = NewController();
    const QString All = QStringLiteral("All maps (*.kor;*.tif;*.bmp)|*.kor;*.tif;*.bmp|Kartiva-Maps (*.kor)|*.kor|"
                                       "GeoTIFF (*.tif)|*.tif|Bitmap (*.bmp)|*.bmp|All files (*.*)|*.*");
    // An empty variant and Null both mean that no selection was made: the plain Kartiva entry and
    // the entries of the enabled modules all appear.
    EXPECT_EQ(Controller->Get_FilterString(Variant()), All);
    EXPECT_EQ(Controller->Get_FilterString(Variant::Null()), All);
    // A list of identifiers narrows the filter to the named modules, and "*.kor" disappears both
    // from the combined entry and as an entry of its own.
    EXPECT_EQ(Controller->Get_FilterString(Identifiers({kFake})),
              QStringLiteral("All maps (*.tif;*.bmp)|*.tif;*.bmp|GeoTIFF (*.tif)|*.tif|Bitmap (*.bmp)|*.bmp|"
                             "All files (*.*)|*.*"));
    // With no match the combined entry remains with an empty pattern, which is why two bars stand
    // side by side.
    EXPECT_EQ(Controller->Get_FilterString(Identifiers({QStringLiteral("no such module")})),
              QStringLiteral("All maps ()||All files (*.*)|*.*"));
    // Identifiers are exact texts.
    EXPECT_EQ(Controller->Get_FilterString(Identifiers({kFake.toLower()})),
              QStringLiteral("All maps ()||All files (*.*)|*.*"));
    EXPECT_EQ(Controller->Get_SimpleFilterString(), QStringLiteral("Kartiva-Maps (*.kor)|*.kor|All files (*.*)|*.*"));
}

TEST_F(MapControllerTest, ADisabledModuleLeavesThePlainFilterButStillOpensItsFiles)
{
    Registry.AddFakeModule();
    Registry.AddModule(QStringLiteral("Second"), kSecond, QString::fromLatin1(SFakeSecondModuleProgID),
                       QStringLiteral("Shapes"), QStringLiteral("shp"));
    const ComPtr<IMapController> Controller = NewController();
    // Shows that the entry is there at first, so that its absence further down can only come from
    // the flag.
    EXPECT_TRUE(Controller->Get_FilterString(Variant()).contains(QLatin1String("Shapes (*.shp)")));
    Controller->Set_MapModuleEnabled(kSecond, false);
    EXPECT_FALSE(Controller->Get_MapModuleEnabled(kSecond));
    EXPECT_TRUE(Controller->Get_MapModuleEnabled(kFake));
    EXPECT_EQ(Controller->Get_FilterString(Variant()),
              QStringLiteral("All maps (*.kor;*.tif;*.bmp)|*.kor;*.tif;*.bmp|Kartiva-Maps (*.kor)|*.kor|"
                             "GeoTIFF (*.tif)|*.tif|Bitmap (*.bmp)|*.bmp|All files (*.*)|*.*"));
    // Naming a disabled module brings its entry back: the flag affects only the filter made
    // without a selection.
    EXPECT_EQ(Controller->Get_FilterString(Identifiers({kSecond})),
              QStringLiteral("All maps (*.shp)|*.shp|Shapes (*.shp)|*.shp|All files (*.*)|*.*"));

    QTemporaryDir Dir;
    // The module lists "shp" in lower case, so opening this file also shows that extensions match
    // in any case, unlike module identifiers.
    const QString File = Dir.filePath(QStringLiteral("roads.SHP"));
    WriteText(File, "shapes");
    const ComPtr<IMapConfig> Config = Controller->OpenMapConfig(File, QString(), QString());
    ASSERT_TRUE(Config);
    // The module is still disabled at this point, and the file reaches it all the same.
    EXPECT_EQ(Config->Get_Module(), kSecond);
}

TEST_F(MapControllerTest, TheModuleList)
{
    // Added first but expected at index 1, so the order cannot be that of registration.
    Registry.AddModule(QStringLiteral("Vector"), kSecond, QString::fromLatin1(SFakeSecondModuleProgID));
    Registry.AddFakeModule();
    const ComPtr<IMapController> Controller = NewController();
    ASSERT_EQ(Controller->GetMapModuleCount(), 2);
    // The registry lists the subkeys by name.
    EXPECT_EQ(Controller->GetMapModuleName(0), QStringLiteral("Fake raster"));
    EXPECT_EQ(Controller->GetMapModuleGUID(0), kFake);
    EXPECT_EQ(Controller->GetMapModuleName(1), QStringLiteral("Vector"));
    EXPECT_EQ(Controller->GetMapModuleGUID(1), kSecond);
    // Valid indexes run from 0 to the count minus one; with two modules, 2 is the first one
    // refused.
    EXPECT_THROW(Controller->GetMapModuleName(2), EListError);
}

TEST_F(MapControllerTest, UnknownModules)
{
    Registry.AddFakeModule();
    const ComPtr<IMapController> Controller = NewController();
    // Every way of naming a module is tried with an identifier that matches none: directly, for a
    // new configuration, for the enabled flag and through the GUID in a description text.
    const std::function<void()> Calls[] = {
        [&] { Controller->GetMapModule(QString()); },
        [&] { Controller->GetMapModule(QStringLiteral("no such module")); },
        [&] { Controller->GetMapModule(kFake.toLower()); },
        [&] { Controller->NewMapConfig(QStringLiteral("no such module")); },
        [&] { Controller->Get_MapModuleEnabled(QStringLiteral("no such module")); },
        [&] { Controller->Set_MapModuleEnabled(QStringLiteral("no such module"), false); },
        [&] { Controller->OpenMapConfig(QString(), QStringLiteral("<KartivaMap GUID=\"nobody\"/>"), QString()); },
    };
    for (const auto& Call : Calls) {
        const TRaised Raised = RaisedBy(Call);
        EXPECT_EQ(Raised.Message, QStringLiteral("Selected map module does not exist"));
        EXPECT_EQ(Raised.Source, QStringLiteral("Cartix"));
    }
    // An empty identifier is no error here and gives no configuration, whereas GetMapModule raises
    // for the same empty text.
    EXPECT_FALSE(Controller->NewMapConfig(QString()));
    // The failed lookups must not have created the installed fake module on the way.
    EXPECT_TRUE(LogWith(QStringLiteral("created")).isEmpty());
}

TEST_F(MapControllerTest, AnOutdatedModuleIsRefusedAndNeverUsed)
{
    Registry.AddModule(QStringLiteral("Old"), kOutdated, QString::fromLatin1(SFakeOutdatedModuleProgID),
                       QStringLiteral("Old maps"), QStringLiteral("old"));
    const ComPtr<IMapController> Controller = NewController();
    QTemporaryDir Dir;
    const QString File = Dir.filePath(QStringLiteral("a.old"));
    WriteText(File, "old");
    // The quotation marks and the closing line break belong to the message and are compared too.
    const QString Outdated = QStringLiteral("\"Error loading map module KartivaMapFake.OutdatedModule:\r\nThe module "
                                            "is outdated. Please contact the manufacturer for a new version.\"\r\n");
    // GetMapModule is called twice to show that a refusal is not remembered: the second call
    // creates the module and asks for its version again.
    for (const std::function<void()>& Call : std::initializer_list<std::function<void()>>{
             [&] { Controller->GetMapModule(kOutdated); },
             [&] { Controller->GetMapModule(kOutdated); },
             [&] { Controller->OpenMapConfig(File, QString(), QString()); },
             [&] { Controller->NewMapConfig(kOutdated); },
         }) {
        const TRaised Raised = RaisedBy(Call);
        EXPECT_EQ(Raised.Message, Outdated);
        EXPECT_EQ(Raised.Source, QStringLiteral("Cartix"));
    }
    // Asked for its version each time, given nothing and released at once.
    const QStringList Log = LogWith(QStringLiteral("Outdated"));
    EXPECT_EQ(Log.filter(QStringLiteral("created")).size(), 4);
    EXPECT_EQ(Log.filter(QStringLiteral("GetModuleVersion")).size(), 4);
    EXPECT_EQ(Log.filter(QStringLiteral("freed")).size(), 4);
    // Four calls with three lines each, created, GetModuleVersion and freed, make 12. The total
    // rules out any further line, such as one for a loader being set.
    EXPECT_EQ(Log.size(), 12);
}

TEST_F(MapControllerTest, AModuleThatCannotBeMadeOrUsed)
{
    // The two entries fail differently: the probe's class can be created but does not serve as a
    // map module, while the program id of the other leads nowhere. The caller sees the same error
    // for both.
    Registry.AddModule(QStringLiteral("Probe"), QStringLiteral("A"), QString::fromLatin1(SFakeProbeProgID));
    Registry.AddModule(QStringLiteral("Missing"), QStringLiteral("B"), QStringLiteral("KartivaMapFake.Nowhere"));
    const ComPtr<IMapController> Controller = NewController();
    // "A" comes again at the end, so an earlier failure must not leave a half-made module behind
    // that a later call would return.
    for (const char* Id : {"A", "B", "A"}) {
        const TRaised Raised = RaisedBy([&] { Controller->GetMapModule(QString::fromLatin1(Id)); });
        EXPECT_EQ(Raised.Message, QStringLiteral("Error while reading map module")) << Id;
        EXPECT_EQ(Raised.Source, QStringLiteral("Cartix")) << Id;
    }
}

TEST_F(MapControllerTest, WhatTheModuleIsAskedToOpen)
{
    Registry.AddFakeModule();
    QTemporaryDir Dir;
    // The trailing slash matters, because the folder handed to the module is compared as text.
    const QString Folder = Dir.path() + u'/';
    const QString Tif = Dir.filePath(QStringLiteral("a.tif"));
    WriteText(Tif, "tif");
    const QString Kor = Dir.filePath(QStringLiteral("City.KOR"));
    WriteDescription(Kor, kFake);
    const QString Foreign = Dir.filePath(QStringLiteral("plan.xyz"));
    WriteText(Foreign, "plan");
    const QString Text = QStringLiteral("<KartivaMap GUID=\"%1\"/>").arg(kFake);

    struct TCase {
        QString MapFile, ConfigString, BaseDirectory;
        QString Expected; // empty: no configuration
    };
    // The expected texts take the description file, the description text, the base folder and the
    // map file, in that order. A file's own folder replaces the caller's: "/elsewhere/" appears in
    // no expected text, while "/base/" survives where there is no file.
    const TCase Cases[] = {
        // A foreign file goes to the module that lists its extension, with its folder.
        {Tif, QStringLiteral("text"), QStringLiteral("/elsewhere/"), FakeConfigText({}, QStringLiteral("text"), Folder, Tif)},
        // A description file (any case of ".kor") names its module itself.
        {Kor, QString(), QStringLiteral("/elsewhere/"), FakeConfigText(Kor, {}, Folder, {})},
        // A description text alone, with the caller's folder.
        {QString(), Text, QStringLiteral("/base/"), FakeConfigText({}, Text, QStringLiteral("/base/"), {})},
        // An extension nobody lists: the text names the module, the file stays the map file.
        {Foreign, Text, QString(), FakeConfigText({}, Text, Folder, Foreign)},
        {Foreign, QString(), QString(), QString()},
        {QString(), QString(), QStringLiteral("/base/"), QString()},
    };
    const ComPtr<IMapController> Controller = NewController();
    for (const TCase& Case : Cases) {
        const ComPtr<IMapConfig> Config = Controller->OpenMapConfig(Case.MapFile, Case.ConfigString, Case.BaseDirectory);
        // A null configuration becomes an empty text, so the cases that expect none go through the
        // same comparison as the others.
        const QString Got = Config ? Config->GetConfigString(QString()) : QString();
        EXPECT_EQ(Got, Case.Expected) << Case.MapFile.toStdString() << " " << Case.ConfigString.toStdString();
    }
    const ComPtr<IMapConfig> Empty = Controller->NewMapConfig(kFake);
    ASSERT_TRUE(Empty);
    EXPECT_EQ(Empty->GetConfigString(QString()), FakeConfigText({}, {}, {}, {}));

    // OpenMap goes to the module of the configuration's Module.
    const ComPtr<IMapObject> Map = Controller->OpenMap(Empty.Get());
    ASSERT_TRUE(Map);
    // The map must hold the very configuration object it was opened from, not an equal copy.
    EXPECT_EQ(Map->Get_mapConfig().Get(), Empty.Get());
    // Four of the six cases reach a module, and NewMapConfig adds the fifth line, since it too
    // goes through the module's OpenMapConfig with everything empty.
    EXPECT_EQ(LogWith(QStringLiteral(".OpenMapConfig")).size(), 5);
    EXPECT_TRUE(Probe()->Log().last().startsWith(QLatin1String("Fake#")));
    EXPECT_TRUE(Probe()->Log().last().endsWith(QLatin1String(".OpenMap")));
}

TEST_F(MapControllerTest, AMissingFileAndAnUnreadableDescription)
{
    Registry.AddFakeModule();
    QTemporaryDir Dir;
    const QString Missing = Dir.filePath(QStringLiteral("gone.tif"));
    const ComPtr<IMapController> Controller = NewController();
    const TRaised Raised = RaisedBy([&] { Controller->OpenMapConfig(Missing, QString(), QString()); });
    EXPECT_EQ(Raised.Message, QStringLiteral("Error loading map:") + Missing);
    // Called through the interface, the error arrives as a plain Exception; the late-bound call
    // below receives the same message as an EOleException with a source.
    EXPECT_FALSE(Raised.Ole);
    // Late bound, the failure names the controller's class as its source.
    try {
        OleCall(Controller.Get(), QStringLiteral("OpenMapConfig"), {Variant(Missing), Variant(""), Variant("")});
        FAIL();
    } catch (const EOleException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Error loading map:") + Missing);
        EXPECT_EQ(e.Source(), QStringLiteral("KartivaMap.MapController"));
    }
    const QString Broken = Dir.filePath(QStringLiteral("broken.kor"));
    WriteText(Broken, "not xml");
    // XML errors come through with their own type, whether the description is read from a file or
    // passed as text.
    EXPECT_THROW(Controller->OpenMapConfig(Broken, QString(), QString()), platform::xml::EXmlError);
    EXPECT_THROW(Controller->OpenMapConfig(QString(), QStringLiteral("<open"), QString()), platform::xml::EXmlError);
}

TEST_F(MapControllerTest, ModulesGetTheControllersLoader)
{
    Registry.AddFakeModule();
    QTemporaryDir Dir;
    const QString Tif = Dir.filePath(QStringLiteral("a.tif"));
    WriteText(Tif, "tif");
    // Takes the last word of the newest SetLoader line, which is the loader's address in
    // hexadecimal. Some module must have been given a loader since the log was cleared, because
    // last() needs a non-empty list.
    const auto LastLoader = [] {
        const QString Line = LogWith(QStringLiteral(".SetLoader")).last();
        return Line.mid(Line.lastIndexOf(u' ') + 1);
    };

    const ComPtr<IMapController> First = NewController();
    ComPtr<TObjectLoaderStub> Given(new TObjectLoaderStub);
    // The loader has to be set before the first call that needs a module, otherwise the controller
    // would make its own.
    First->InitLoader(Given.Get());
    First->OpenMapConfig(Tif, QString(), QString());
    // The cast comes before the conversion to a number because the address of the interface part
    // may differ from that of the whole object.
    EXPECT_EQ(LastLoader(), QString::number(quintptr(static_cast<IObjectLoader*>(Given.Get())), 16));
    First->GetMapModule(kFake);
    EXPECT_EQ(LastLoader(), QString::number(quintptr(static_cast<IObjectLoader*>(Given.Get())), 16));

    // A controller without one makes its own and keeps it.
    const ComPtr<IMapController> Second = NewController();
    Second->GetMapModule(kFake);
    const QString Own = LastLoader();
    EXPECT_NE(Own, QStringLiteral("0"));
    EXPECT_NE(Own, QString::number(quintptr(static_cast<IObjectLoader*>(Given.Get())), 16));
    Second->NewMapConfig(kFake);
    EXPECT_EQ(LastLoader(), Own);
    // Two calls on each controller give four lines: the loader is handed over at every use of a
    // module, not just at its creation. A module shared by two controllers thus gets the loader of
    // the one being called.
    EXPECT_EQ(LogWith(QStringLiteral(".SetLoader")).size(), 4);
}

TEST_F(MapControllerTest, ModulesAndEnabledFlagsLiveWhileAnyControllerLives)
{
    Registry.AddFakeModule();
    ComPtr<IMapController> First = NewController();
    First->Set_MapModuleEnabled(kFake, false);
    // This reference is kept to the end of the test, so the first module's address cannot be
    // reused and the comparison with the third controller's module stays meaningful.
    const ComPtr<IMapModule> Module = First->GetMapModule(kFake);
    {
        ComPtr<IMapController> Second = NewController();
        // The module is handed out although its flag is off, and the second controller gets the
        // same object rather than one of its own.
        EXPECT_EQ(Second->GetMapModule(kFake).Get(), Module.Get());
        EXPECT_FALSE(Second->Get_MapModuleEnabled(kFake));
    }
    // The second controller is gone; the first keeps its module and its flags.
    EXPECT_FALSE(First->Get_MapModuleEnabled(kFake));
    EXPECT_EQ(First->GetMapModule(kFake).Get(), Module.Get());
    EXPECT_EQ(LogWith(QStringLiteral("created")).size(), 1);

    // With the last controller the registry goes: then everything is new.
    First = nullptr;
    const ComPtr<IMapController> Third = NewController();
    // The flag set to false earlier is back at its default, so it lived in memory with the
    // controllers and was not stored.
    EXPECT_TRUE(Third->Get_MapModuleEnabled(kFake));
    EXPECT_NE(Third->GetMapModule(kFake).Get(), Module.Get());
    EXPECT_EQ(LogWith(QStringLiteral("created")).size(), 2);
}

TEST_F(MapControllerTest, AFailedRegistryReadIsTriedAgain)
{
    // No module has been added yet, so reading the list fails instead of giving a count of 0.
    const ComPtr<IMapController> Controller = NewController();
    for (int i = 0; i < 2; ++i) {
        const TRaised Raised = RaisedBy([&] { Controller->GetMapModuleCount(); });
        EXPECT_EQ(Raised.Message, QStringLiteral("Registry error while opening list of installed map modules"));
        EXPECT_EQ(Raised.Source, QStringLiteral("Car-tix"));
    }
    Registry.AddFakeModule();
    // The same controller now succeeds, so the earlier failures were not kept as its result.
    EXPECT_EQ(Controller->GetMapModuleCount(), 1);
}

TEST_F(MapControllerTest, LateBoundByName)
{
    Registry.AddFakeModule();
    const ComPtr<IDispatch> Controller = CreateOleObject(QStringLiteral("KartivaMap.MapController"));
    ASSERT_TRUE(Controller);
    // Goes through every member of the interface's table, so a name that no longer resolves to its
    // id is reported by name.
    for (const TDispMember* Member : IMapController::DispTable().AllMembers())
        EXPECT_EQ(DispIdOfName(Controller.Get(), Member->Name), Member->Id) << Member->Name.toStdString();
    EXPECT_EQ(OleCall(Controller.Get(), QStringLiteral("GetMapModuleCount")).AsInteger(), 1);
    EXPECT_EQ(OleGet(Controller.Get(), QStringLiteral("MapModuleEnabled"), {Variant(kFake)}).AsBoolean(), true);
    // The new value comes first and the property's index, here the module identifier, follows in
    // the list.
    OlePut(Controller.Get(), QStringLiteral("MapModuleEnabled"), Variant(false), {Variant(kFake)});
    // The only installed module has just been disabled, which leaves the plain Kartiva entry.
    EXPECT_EQ(OleGet(Controller.Get(), QStringLiteral("FilterString"), {Variant()}).AsString(),
              QStringLiteral("All maps (*.kor)|*.kor|Kartiva-Maps (*.kor)|*.kor|All files (*.*)|*.*"));
    const Variant Module = OleCall(Controller.Get(), QStringLiteral("GetMapModule"), {Variant(kFake)});
    EXPECT_TRUE(Module.AsUnknown().As<IMapModule>());
    try {
        OleCall(Controller.Get(), QStringLiteral("GetMapModule"), {Variant("")});
        FAIL();
    } catch (const EOleException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Selected map module does not exist"));
        // This error keeps the source it was raised with, while the missing-file error, raised
        // without one, is given the controller's class name when late bound.
        EXPECT_EQ(e.Source(), QStringLiteral("Cartix"));
    }
    // Checks only that both calls can be made by name, in this order, without raising.
    OleCall(Controller.Get(), QStringLiteral("InitializeGraphics"));
    OleCall(Controller.Get(), QStringLiteral("FinalizeGraphics"));
}
