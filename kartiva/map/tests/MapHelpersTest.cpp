// The map helpers class, created through the registry from the built library.

#include "kartiva/map/tests/MapTestSupport.h"
#include "kartiva/mapintf/tests/DescriptionFiles.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

// Calls MapInfo on a helpers object created through the class registry and checks what it reads
// from map description files and from description text. Direct calls go through the MapInfo
// function below, which hands the results back in one TInfo; late bound calls pass variants
// instead, with by-reference variants for the outputs. The fixture sets up the registry before it
// creates the object, and the tests write their files into its temporary folder.
struct TInfo {
    bool Result = false;
    // A stale text shows whether the call wrote its outputs: NoDescription expects both texts
    // empty, so a MapInfo that left them alone would fail there.
    QString Name = QStringLiteral("stale");
    QString Description = QStringLiteral("stale");
    bool MultiMap = true; // stays when no description is found
};

TInfo MapInfo(IMapHelpers* Helpers, const QString& File, const QString& Text)
{
    TInfo Info;
    Info.Result = Helpers->MapInfo(File, Text, Info.Name, Info.Description, Info.MultiMap);
    return Info;
}

class MapHelpersTest : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse, so the class is registered before
    // Helpers is created, and the loaded libraries outlive the object.
    TMapTestRegistry Registry;
    ComPtr<IMapHelpers> Helpers = CreateComObjectAs<IMapHelpers>(CLSID_MapHelpers);
    QTemporaryDir Dir;
};

} // namespace

TEST_F(MapHelpersTest, NameDescriptionAndSubMaps)
{
    struct TCase {
        int Maps;
        bool MultiMap;
    };
    // Three folders and a single one both give true, none gives false: the flag tells that there
    // are submaps at all, not that there are several.
    for (const TCase Case : {TCase{3, true}, TCase{1, true}, TCase{0, false}}) {
        const QString File = Dir.filePath(QStringLiteral("maps%1.kor").arg(Case.Maps));
        QStringList Folders;
        for (int i = 0; i < Case.Maps; ++i)
            Folders << QStringLiteral("part%1/").arg(i);
        WriteDescription(File, QString::fromLatin1(SRasterMapModuleId), QStringLiteral("Inntal"),
                         QStringLiteral("Wanderkarte 1:25000"), Folders);
        const TInfo Info = MapInfo(Helpers.Get(), File, QString());
        EXPECT_TRUE(Info.Result) << Case.Maps;
        EXPECT_EQ(Info.Name, QStringLiteral("Inntal"));
        EXPECT_EQ(Info.Description, QStringLiteral("Wanderkarte 1:25000"));
        EXPECT_EQ(Info.MultiMap, Case.MultiMap) << Case.Maps;
    }
    // A description given as text.
    const TInfo Text = MapInfo(Helpers.Get(), QString(),
                               QStringLiteral("<KartivaMap GUID=\"x\" Name=\"Text\"><MultiMap/></KartivaMap>"));
    EXPECT_TRUE(Text.Result);
    EXPECT_TRUE(Text.MultiMap);
}

TEST_F(MapHelpersTest, NoDescription)
{
    const QString Other = Dir.filePath(QStringLiteral("other.xml"));
    WriteText(Other, "<Karte Name=\"x\"/>");
    // XML with another root element, as file or as text, and no input at all are no errors: the
    // call returns false, empties both texts and leaves MultiMap as the caller set it.
    const TInfo Cases[] = {
        MapInfo(Helpers.Get(), Other, QString()),
        MapInfo(Helpers.Get(), QString(), QStringLiteral("<Karte/>")),
        MapInfo(Helpers.Get(), QString(), QString()),
    };
    for (const TInfo& Info : Cases) {
        EXPECT_FALSE(Info.Result);
        EXPECT_TRUE(Info.Name.isEmpty());
        EXPECT_TRUE(Info.Description.isEmpty());
        EXPECT_TRUE(Info.MultiMap);
    }
}

TEST_F(MapHelpersTest, AMissingFileOrTextThatIsNoXmlFails)
{
    const QString Missing = Dir.filePath(QStringLiteral("missing.kor"));
    const QString Broken = Dir.filePath(QStringLiteral("broken.kor"));
    WriteText(Broken, "KartivaMap");
    // These inputs raise instead of returning false: a file that does not exist, a file of plain
    // text and a text with an unclosed tag.
    EXPECT_THROW(MapInfo(Helpers.Get(), Missing, QString()), platform::xml::EXmlError);
    EXPECT_THROW(MapInfo(Helpers.Get(), Broken, QString()), platform::xml::EXmlError);
    EXPECT_THROW(MapInfo(Helpers.Get(), QString(), QStringLiteral("<KartivaMap")), platform::xml::EXmlError);
    // Late bound, the XML error is the call's failure.
    QString Name, Description;
    bool MultiMap = false;
    std::vector<Variant> Args{Variant(Missing), Variant(""), Variant::ByRef(&Name), Variant::ByRef(&Description),
                              Variant::ByRef(&MultiMap)};
    try {
        OleCall(Helpers.Get(), QStringLiteral("MapInfo"), Args);
        // Reached only when the call did not throw; without it a call that succeeds would pass
        // unnoticed.
        FAIL();
    } catch (const EOleException& e) {
        EXPECT_TRUE(e.Message().contains(Missing)) << e.Message().toStdString();
        EXPECT_EQ(e.Source(), QStringLiteral("KartivaMap.MapHelpers"));
    }
}

TEST_F(MapHelpersTest, LateBoundByName)
{
    const QString File = Dir.filePath(QStringLiteral("a.kor"));
    WriteDescription(File, QStringLiteral("x"), QStringLiteral("Name A"), QString(), {QStringLiteral("p/")});
    // Hides the fixture's member: this object is created by its ProgID and held as IDispatch, so
    // the method is found by name alone.
    const ComPtr<IDispatch> Helpers = CreateOleObject(QStringLiteral("KartivaMap.MapHelpers"));
    EXPECT_EQ(DispIdOfName(Helpers.Get(), QStringLiteral("MapInfo")), 201);
    QString Name, Description;
    // Starts as false, so the true expected below must have come back through the reference; the
    // one folder "p/" is what makes it true.
    bool MultiMap = false;
    // The name is in lower case here and in mixed case in the lookup above; both must reach the
    // method.
    const Variant Result = OleCall(Helpers.Get(), QStringLiteral("mapinfo"),
                                   {Variant(File), Variant(""), Variant::ByRef(&Name), Variant::ByRef(&Description),
                                    Variant::ByRef(&MultiMap)});
    EXPECT_TRUE(Result.AsBoolean());
    EXPECT_EQ(Name, QStringLiteral("Name A"));
    EXPECT_TRUE(MultiMap);
}
