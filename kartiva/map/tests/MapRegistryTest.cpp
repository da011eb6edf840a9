// The module registry's own reading of the registry, and the entries the build writes.

#include "kartiva/map/MapController.h"
#include "kartiva/map/tests/MapTestSupport.h"
#include "platform/com/ComReg.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

// Checks the registry of map modules from two sides: entries the tests write themselves and read
// through TMapRegistry, and entries the builds wrote, copied into the test's folder. Each test
// first opens a ScopedRegistryDir, so its registry access goes to a folder of its own. Entries
// have to stand before Load runs or a controller is created, since that is when they are read.
TEST(MapRegistry, RecordsAndTheCleanedRecentMaps)
{
    testsupport::ScopedRegistryDir Dir;
    // Raster lists "tif" and CAD lists "TIF", so both claim one extension, and the lookup further
    // down can show which wins. Vector gets neither filters nor a Configurable value.
    TMapTestRegistry::AddModule(QStringLiteral("Raster"), QStringLiteral("R"), QStringLiteral("P.R"),
                                QStringLiteral("GeoTIFF|Bitmap"), QStringLiteral("tif|bmp"), 1);
    TMapTestRegistry::AddModule(QStringLiteral("CAD"), QStringLiteral("C"), QStringLiteral("P.C"),
                                QStringLiteral("Drawing"), QStringLiteral("TIF"), 0);
    TMapTestRegistry::AddModule(QStringLiteral("Vector"), QStringLiteral("V"), QStringLiteral("P.V"));
    QTemporaryDir Files;
    const QString Kept = Files.filePath(QStringLiteral("kept.kor"));
    // Makes an empty file, closed when the temporary QFile goes at the end of the statement. It
    // only has to exist.
    QFile(Kept).open(QIODevice::WriteOnly);
    {
        TRegistry User;
        User.SetRootKey(HKEY_CURRENT_USER);
        ASSERT_TRUE(User.OpenKey(QString::fromLatin1(SRecentMapsKey), true));
        // Of the four values only the second may survive loading: the first names a file that does
        // not exist, the third is a number and the fourth is a folder.
        User.WriteString(QStringLiteral("1"), Files.filePath(QStringLiteral("gone.kor")));
        User.WriteString(QStringLiteral("2"), Kept);
        User.WriteInteger(QStringLiteral("3"), 7);
        User.WriteString(QStringLiteral("4"), Files.path()); // a folder
    }

    TMapRegistry Registry;
    Registry.Load();
    EXPECT_FALSE(Registry.Loading());
    ASSERT_EQ(Registry.Count(), 3);
    // Items stand by name, not in the order of writing: CAD is item 0 although Raster was added
    // first.
    const TModuleInfo& Cad = Registry.Items(0);
    EXPECT_EQ(Cad.Name, QStringLiteral("CAD"));
    EXPECT_EQ(Cad.Identifier, QStringLiteral("C"));
    EXPECT_FALSE(Cad.Configurable);
    const TModuleInfo& Raster = Registry.Items(1);
    EXPECT_EQ(Raster.ProgID, QStringLiteral("P.R"));
    EXPECT_EQ(Raster.FilterDescriptions, QStringLiteral("GeoTIFF|Bitmap"));
    EXPECT_EQ(Raster.FilterExtensions, QStringLiteral("tif|bmp"));
    EXPECT_TRUE(Raster.Configurable);
    EXPECT_TRUE(Raster.Enabled);
    EXPECT_FALSE(Registry.Items(2).Configurable); // absent
    EXPECT_EQ(Registry.RecentMaps(), QStringList{Kept});

    // Extensions in any case, one leading dot removed, the first module listing it.
    const std::pair<const char*, const char*> Extensions[] = {
        {".tif", "C"}, {"TIF", "C"}, {".BMP", "R"}, {"..bmp", ""}, {"shp", ""}, {"", ""},
    };
    // "tif" finds C because CAD stands before Raster. "..bmp" loses one dot and becomes ".bmp",
    // which no module lists. An empty extension finds nothing, even though Vector's list is empty.
    for (const auto& [Extension, Module] : Extensions)
        EXPECT_EQ(Registry.ModuleGuidForExtension(QString::fromLatin1(Extension)), QString::fromLatin1(Module))
            << Extension;
    // The lookup does not ask for Enabled: CAD is switched off and still answers for its
    // extension.
    Registry.Items(0).Enabled = false;
    EXPECT_EQ(Registry.ModuleGuidForExtension(QStringLiteral("tif")), QStringLiteral("C"));
}

TEST(MapRegistry, TheRecentMapsKeyIsMadeWhenMissing)
{
    testsupport::ScopedRegistryDir Dir;
    TMapTestRegistry::AddModule(QStringLiteral("Raster"), QStringLiteral("R"), QStringLiteral("P.R"));
    TMapRegistry Registry;
    // Only a module entry was written, so the user's key for recent maps can exist afterwards only
    // if Load made it.
    Registry.Load();
    EXPECT_TRUE(Registry.RecentMaps().isEmpty());
    TRegistry User;
    User.SetRootKey(HKEY_CURRENT_USER);
    EXPECT_TRUE(User.KeyExists(QString::fromLatin1(SRecentMapsKey)));
}

TEST(MapRegistry, TheBuildRegistersTheLibrary)
{
    testsupport::ScopedRegistryDir Dir;
    CopyHives(QStringLiteral(FOTARIUM_BUILD_REGISTRY_DIR), Dir.path());
    // Canonical paths are compared, so links or dots in either path make no difference.
    EXPECT_EQ(QFileInfo(platform::com::RegisteredInprocServer(CLSID_MapController)).canonicalFilePath(),
              QFileInfo(QStringLiteral(KARTIVAMAP_PATH)).canonicalFilePath());
    const ComPtr<IDispatch> Controller = CreateOleObject(QStringLiteral("KartivaMap.MapController"));
    // Each entry is a description and a pattern, parted by bars: the library's own maps come
    // first, then all files.
    EXPECT_EQ(OleGet(Controller.Get(), QStringLiteral("SimpleFilterString")).AsString(),
              QStringLiteral("Kartiva-Maps (*.kor)|*.kor|All files (*.*)|*.*"));
    EXPECT_TRUE(CreateOleObject(QStringLiteral("KartivaMap.MapHelpers")).As<IMapHelpers>());
}

TEST(MapRegistry, TheBuildWritesAModulesEntry)
{
    // The fake module's build wrote its class and its "MapModules" entry into a folder of
    // its own, with the one line a map module adds.
    testsupport::ScopedRegistryDir Dir;
    CopyHives(QStringLiteral(KARTIVA_FAKE_REGISTRY_DIR), Dir.path());
    TRegistry Machine;
    Machine.SetRootKey(HKEY_LOCAL_MACHINE);
    // The entry's key is named after the module, the same name the controller returns below.
    ASSERT_TRUE(Machine.OpenKeyReadOnly(QString::fromLatin1(SMapModulesKey) + QStringLiteral("\\Fake raster")));
    EXPECT_EQ(Machine.ReadString(QStringLiteral("GUID")), QString::fromLatin1(SFakeModuleId));
    EXPECT_EQ(Machine.ReadString(QStringLiteral("ProgID")), QString::fromLatin1(SFakeModuleProgID));
    EXPECT_EQ(Machine.ReadString(QStringLiteral("FilterDescr")), QStringLiteral("GeoTIFF|Bitmap"));
    EXPECT_EQ(Machine.ReadString(QStringLiteral("FilterExt")), QStringLiteral("tif|bmp"));
    EXPECT_EQ(Machine.ReadInteger(QStringLiteral("Configurable")), 1);
    Machine.CloseKey();

    // The controller, linked in here, finds the module and creates it by its ProgID.
    const ComPtr<IMapController> Controller(new TMapController);
    EXPECT_EQ(Controller->GetMapModuleCount(), 1);
    EXPECT_EQ(Controller->GetMapModuleName(0), QStringLiteral("Fake raster"));
    // Asked for by its identifier, while the entry's ProgID is what creates it. The version comes
    // from the object itself, so the module was really created and not merely listed.
    const ComPtr<IMapModule> Module = Controller->GetMapModule(QString::fromLatin1(SFakeModuleId));
    EXPECT_EQ(Module->GetModuleVersion(), 2);
}
