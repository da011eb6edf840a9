/*
 * Exercises recognising a map description, binding it to a folder, rewriting its sub-map folders
 * for a new location and appending a map file to it. The tests build or parse small documents in
 * memory, call one function and read the result back through the same node interfaces. Relative
 * sub-map folders count from the folder of the description, so most expectations depend on the
 * pair of both. The test that adds map files replaces the raster size reader for its duration, so
 * no picture has to exist on disk.
 */
#include "common/maps/description/KartivaMapDocument.h"

#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QStringList>

using testsupport::ErrorOf;

namespace {

// Builds a description with one sub-map per entry of MapFolders, in the same order, so index 0 in
// a test is the first folder given. The folders go in as written, without being made relative to
// Folder, which lets a test start from mixed or badly formed ones.
ComPtr<IXMLKartivaMap> WithMaps(const QString& Folder, const QStringList& MapFolders)
{
    const ComPtr<IXMLKartivaMap> Root = NewKartivaMap();
    for (const QString& F : MapFolders)
        Root->Get_MultiMap()->Add()->Set_Directory(F);
    Root->Set_Directory(Folder);
    return Root;
}

// Borrows Root for the call. An index past the end raises the list's error instead of giving an
// empty folder, so a missing sub-map cannot pass for one with an empty folder.
QString MapFolder(IXMLKartivaMap* Root, int Index)
{
    return Root->Get_MultiMap()->Get_Item(Index)->Get_Directory();
}

// Stands in for the raster readers: a size per file name, or the reader's error.
struct TFakeReaders {
    // One entry per call, in call order, as folder|file|module id. The test uses it both for the
    // arguments and for the number of calls.
    QStringList Calls;
    // The reader that was installed before, kept so that the destructor can put it back.
    TRasterSizeReader Previous;

    TFakeReaders()
    {
        // The installed function captures this, so the object must stay where it was constructed
        // and must live as long as the reader can be called. A copy would leave the function
        // writing into the first object.
        Previous = SetRasterSizeReader([this](const QString& Folder, const QString& FileName, const QString& ModuleId) {
            Calls << Folder + u'|' + FileName + u'|' + ModuleId;
            if (FileName == QLatin1String("missing.png"))
                throw Exception(QStringLiteral("Datei existiert nicht!"));
            // A value-initialised size stands for a reader that ran but found no picture; the
            // caller gets no exception.
            if (FileName == QLatin1String("broken.jpg"))
                return TRasterPictureSize{};
            // Width and height differ so that swapped axes would show in the bounds, 0 to 639
            // against 0 to 479.
            return TRasterPictureSize{640, 480};
        });
    }
    // Restoring here also covers a test that leaves early through a failed ASSERT, so the fake
    // does not leak into later tests.
    ~TFakeReaders() { SetRasterSizeReader(Previous); }
};

} // namespace

TEST(KartivaMapDocument, Formats)
{
    // A GUID attribute on the document element decides, even when it is empty and whatever the
    // element is called. A child element named GUID does not count, and a MapModule attribute
    // takes precedence over GUID.
    const struct {
        const char* xml;
        int format;
        bool description;
    } cases[] = {
        {"<KartivaMap GUID=\"X\"/>", mdfKartivaMap, true},
        {"<Anything GUID=\"\"/>", mdfKartivaMap, true},
        {"<MapConfig MapModule=\"Raster\"/>", mdfMapConfig, false},
        {"<KartivaMap GUID=\"X\" MapModule=\"Raster\"/>", mdfMapConfig, false}, // both: the older format
        {"<KartivaMap Name=\"X\"/>", mdfNone, false},
        {"<KartivaMap><GUID/></KartivaMap>", mdfNone, false},
    };
    // Each text goes through both entries, from text and from a parsed document, which must agree:
    // a node for mdfKartivaMap and none for the other formats.
    for (const auto& c : cases) {
        const QString Xml = QString::fromLatin1(c.xml);
        EXPECT_EQ(GetMapDescriptionFormat(LoadXMLData(Xml).Get()), c.format) << c.xml;
        EXPECT_EQ(bool(LoadKartivaMap(Xml, QString())), c.description) << c.xml;
        EXPECT_EQ(bool(GetKartivaMap(LoadXMLData(Xml).Get(), QString())), c.description) << c.xml;
    }
    // A null document and one without a document element are answered with mdfNone rather than an
    // error.
    EXPECT_EQ(GetMapDescriptionFormat(nullptr), mdfNone);
    EXPECT_EQ(GetMapDescriptionFormat(NewXMLDocument().Get()), mdfNone);
    EXPECT_FALSE(GetKartivaMap(nullptr, QString()));
    // Text that is not well-formed raises, unlike well-formed XML of another kind, which gives an
    // empty pointer.
    EXPECT_THROW(LoadKartivaMap(QStringLiteral("<KartivaMap GUID="), QString()), platform::xml::EXmlError);
}

// GetKartivaMap binds the caller's very document and leaves sub-map folders alone.
TEST(KartivaMapDocument, GetKartivaMapBindsTheDocument)
{
    const ComPtr<IXMLDocument> Doc =
        LoadXMLData(QStringLiteral("<KartivaMap GUID=\"X\"><MultiMap Directory=\"Tiles\\\"/></KartivaMap>"));
    const ComPtr<IXMLKartivaMap> Root = GetKartivaMap(Doc.Get(), QStringLiteral("/maps"));
    EXPECT_EQ(Root->Get_Directory(), QStringLiteral("/maps/"));
    EXPECT_EQ(MapFolder(Root.Get(), 0), QStringLiteral("Tiles\\"));
    // The name written through the node must appear in the DOM of Doc itself; with a private copy
    // the attribute would stay missing there.
    Root->Set_Name(QStringLiteral("Alpen"));
    EXPECT_EQ(Doc->GetDOMDocument().Root().Attribute(QStringLiteral("Name")), QStringLiteral("Alpen"));
    // Binding the same document again, even with another folder, returns the same node object, so
    // callers share its state.
    EXPECT_EQ(GetKartivaMap(Doc.Get(), QStringLiteral("/other")).Get(), Root.Get());
}

// The folder cases of the services, with POSIX folders and stored Windows ones.
TEST(KartivaMapDocument, RelocateMapDirectories)
{
    const QString Cwd = QDir::currentPath();
    const struct {
        const char* oldFolder;
        const char* mapFolder;
        const char* newFolder;
        // A QString and not a literal, because the row without an old folder computes its result
        // from the current directory. That row moves to "/", so the expected relative folder is
        // the absolute path without its first slash; cleanPath drops the trailing slash, which is
        // added again.
        QString expected;
    } cases[] = {
        {"/d/Data/", "Tiles/", "/d/Album/Maps", QStringLiteral("../../Data/Tiles/")},
        {"/d/Data/", "Tiles\\", "/d/Album/Maps/", QStringLiteral("../../Data/Tiles/")}, // stored backslashes
        {"/d/Data", "..\\Other\\Tiles", "/d/Album/Maps", QStringLiteral("../../Other/Tiles/")},
        {"/d/Data/", "/d/Album/Maps/Sub/", "/d/Album/Maps", QStringLiteral("Sub/")},
        {"/d/Data/", "", "/d/Album/Maps", QStringLiteral("../../Data/")},
        {"/d/Data/", "/d/Album/Maps", "/d/Album/Maps", QString()}, // the description's own folder
        {"/d/Data/", "C:\\Maps\\", "/d/Album/Maps", QStringLiteral("C:\\Maps\\")},
        {"/d/Data/", "C:\\Maps", "/d/Album/Maps", QStringLiteral("C:\\Maps\\")},
        {"/d/Data/", "\\\\server\\share\\maps\\", "/d/Album", QStringLiteral("\\\\server\\share\\maps\\")},
        {"", "Tiles/", "/", QDir::cleanPath(Cwd + QStringLiteral("/Tiles")).mid(1) + u'/'}, // no folder: the current one
        {"/d/Data/", "Tiles/", "E:\\Maps", QStringLiteral("/d/Data/Tiles/")}, // another drive: absolute
        {"/d/Data/", "Tiles/", "", QStringLiteral("/d/Data/Tiles/")},
    };
    for (const auto& c : cases) {
        // For the first row "/d/Data/" and "Tiles/" join to "/d/Data/Tiles/". Seen from
        // "/d/Album/Maps" that is two levels up and down again, "../../Data/Tiles/". Windows drive
        // and share folders keep their text apart from a missing trailing backslash.
        const ComPtr<IXMLKartivaMap> Root = WithMaps(QString::fromLatin1(c.oldFolder), {QString::fromLatin1(c.mapFolder)});
        EXPECT_TRUE(RelocateMapDirectories(QString::fromLatin1(c.newFolder), Root.Get()));
        EXPECT_EQ(MapFolder(Root.Get(), 0), c.expected) << c.mapFolder << " to " << c.newFolder;
        // The description takes over the new folder too; otherwise the rewritten relative folders
        // would count from the wrong place.
        EXPECT_EQ(Root->Get_Directory(), WithTrailingDelimiter(QString::fromLatin1(c.newFolder)));
    }
}

// The stored form has absolute folders, so a copy can be moved to another folder.
TEST(KartivaMapDocument, AbsoluteTextAndCopies)
{
    const ComPtr<IXMLKartivaMap> Root =
        WithMaps(QStringLiteral("/data/maps"), {QStringLiteral("Tiles/"), QStringLiteral("/elsewhere/"), QStringLiteral("C:\\Maps\\")});
    // The call rewrites the sub-map folders of Root itself before it produces the text, so Root
    // holds absolute folders afterwards.
    const QString Text = GetKartivaMapXMLAbsolute(Root.Get());
    EXPECT_TRUE(Text.startsWith(QStringLiteral("<KartivaMap xmlns=\"http://www.w3.org/2001/XMLSchema\"")));
    EXPECT_EQ(MapFolder(Root.Get(), 0), QStringLiteral("/data/maps/Tiles/")); // changed in place
    EXPECT_EQ(MapFolder(Root.Get(), 1), QStringLiteral("/elsewhere/"));
    EXPECT_EQ(MapFolder(Root.Get(), 2), QStringLiteral("C:\\Maps\\"));

    // Loading with a folder makes the absolute folders relative to it. From "/data/album/maps" two
    // levels up is "/data", hence "../../maps/Tiles/"; "/elsewhere/" needs three. The drive folder
    // has no relative form here and stays.
    const ComPtr<IXMLKartivaMap> Copy = LoadKartivaMap(Text, QStringLiteral("/data/album/maps"));
    EXPECT_EQ(Copy->Get_Directory(), QStringLiteral("/data/album/maps/"));
    EXPECT_EQ(MapFolder(Copy.Get(), 0), QStringLiteral("../../maps/Tiles/"));
    EXPECT_EQ(MapFolder(Copy.Get(), 1), QStringLiteral("../../../elsewhere/"));
    EXPECT_EQ(MapFolder(Copy.Get(), 2), QStringLiteral("C:\\Maps\\"));
    EXPECT_EQ(Copy->Get_MultiMap()->GetCount(), 3);

    // Without a folder the text is the description as it stands.
    const ComPtr<IXMLKartivaMap> Plain = WithMaps(QString(), {QStringLiteral("Tiles/")});
    // Taken before the call, because the function can change the description in place and a later
    // reading would hide that.
    const QString Before = Plain->GetXML();
    const QString PlainText = GetKartivaMapXMLAbsolute(Plain.Get());
    EXPECT_EQ(MapFolder(Plain.Get(), 0), QStringLiteral("Tiles/"));
    EXPECT_EQ(PlainText, Before);
    EXPECT_FALSE(PlainText.startsWith(QStringLiteral("<?xml")));
    EXPECT_EQ(GetKartivaMapXMLAbsolute(nullptr), QString());
}

TEST(KartivaMapDocument, AddMapFileToDescription)
{
    // Declared before the table loop and alive to the end of the test, since the failing cases
    // after the loop use the same fake.
    TFakeReaders Readers;
    // The expected folder is the file's folder seen from the description's folder, or the absolute
    // one if the description has none. A GUID text that matches no module still gets a sub-map
    // with its folder, but no tile.
    const struct {
        const char* guid;
        const char* folder;
        const char* file;
        const char* mapFolder;
        int rasterTiles, vectorTiles;
    } cases[] = {
        {SRasterMapModuleId, "/maps/", "/maps/City/plan.jpg", "City/", 1, 0},
        {SRasterMapModuleId, "", "/maps/City/plan.jpg", "/maps/City/", 1, 0},
        {SRasterMapModuleId, "/elsewhere/deep/", "/maps/City/plan.jpg", "../../maps/City/", 1, 0},
        {SVectorMapModuleId, "/maps", "/maps/roads.shp", "", 0, 1},
        {SCadMapModuleId, "/maps/", "/maps/plans/hall.dxf", "plans/", 0, 1},
        {"02e66535-802e-4d46-816d-16e29225b15a", "/maps/", "/maps/City/plan.jpg", "City/", 0, 0}, // exact text only
    };
    for (const auto& c : cases) {
        const ComPtr<IXMLKartivaMap> Root = WithMaps(QString::fromLatin1(c.folder), {});
        Root->Set_GUID(QString::fromLatin1(c.guid));
        AddMapFileToDescription(Root.Get(), QString::fromLatin1(c.file));
        ASSERT_EQ(Root->Get_MultiMap()->GetCount(), 1);
        const ComPtr<IXMLMap> Map = Root->Get_MultiMap()->Get_Item(0);
        EXPECT_EQ(Map->Get_Directory(), QString::fromLatin1(c.mapFolder)) << c.file;
        EXPECT_EQ(Map->Get_RasterTile()->GetCount(), c.rasterTiles) << c.guid;
        EXPECT_EQ(Map->Get_VectorTile()->GetCount(), c.vectorTiles) << c.guid;
        EXPECT_EQ(Map->Get_ScaleOptions()->Get_zoom_boundary()->Get_InZoom(), 5); // the list's creation values
        const QString Name = QFileInfo(QString::fromLatin1(c.file)).fileName();
        if (c.rasterTiles) {
            const ComPtr<IXMLRasterTile> Tile = Map->Get_RasterTile()->Get_Item(0);
            EXPECT_EQ(Tile->Get_RelFilePath(), Name);
            int32_t X0, X1, Y0, Y1;
            Tile->GetBounds(X0, X1, Y0, Y1);
            // The bounds are inclusive pixel indexes, so a width of 640 ends at 639 and a height
            // of 480 at 479.
            EXPECT_EQ((std::tuple{X0, X1, Y0, Y1}), (std::tuple{0, 639, 0, 479}));
            EXPECT_EQ((std::tuple{Map->Get_MapWidth(), Map->Get_MapPartWidth(), Map->Get_MapHeight(), Map->Get_MapPartHeight()}),
                      (std::tuple{640, 640, 480, 480}));
            EXPECT_EQ(Readers.Calls.last(), QStringLiteral("/maps/City/|plan.jpg|") + QString::fromLatin1(SRasterMapModuleId));
        }
        if (c.vectorTiles) {
            EXPECT_EQ(Map->Get_VectorTile()->Get_Item(0)->Get_RelFilePath(), Name);
            EXPECT_EQ(Map->Get_VectorTile()->Get_Item(0)->Get_Georeference()->Get_Typ(), 5);
        }
    }
    // The three raster rows each ask for the picture size once; the vector, CAD and unmatched rows
    // must not ask at all.
    EXPECT_EQ(Readers.Calls.size(), 3);

    // A reader that delivers no picture gives 0 x 0; one that cannot open the file raises
    // its error after the sub-map and tile were appended.
    const ComPtr<IXMLKartivaMap> Root = WithMaps(QStringLiteral("/maps"), {});
    Root->Set_GUID(QString::fromLatin1(SRasterMapModuleId));
    AddMapFileToDescription(Root.Get(), QStringLiteral("/maps/broken.jpg"));
    const ComPtr<IXMLMap> Empty = Root->Get_MultiMap()->Get_Item(0);
    EXPECT_EQ(Empty->Get_MapWidth(), 0);
    // The maximum is size minus one even for an empty picture, so a width of 0 gives -1.
    EXPECT_EQ(Empty->Get_RasterTile()->Get_Item(0)->Get_GlobalXMax(), -1);
    EXPECT_EQ(ErrorOf([&] { AddMapFileToDescription(Root.Get(), QStringLiteral("/maps/missing.png")); }),
              QStringLiteral("Datei existiert nicht!"));
    // The failed call is not undone: the second sub-map stays, with its tile already carrying the
    // file name. A caller that catches the error has to expect the extra entry.
    ASSERT_EQ(Root->Get_MultiMap()->GetCount(), 2);
    EXPECT_EQ(Root->Get_MultiMap()->Get_Item(1)->Get_RasterTile()->Get_Item(0)->Get_RelFilePath(), QStringLiteral("missing.png"));
}
