// Loading description files and finding the module a document names.

#include "kartiva/mapintf/MapDescriptionLookup.h"
#include "kartiva/mapintf/tests/DescriptionFiles.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

// The root's folder comes from the path the file was loaded from and ends in a slash. The folders
// of the single maps come back as written, relative or absolute, so resolving them against the
// root is left to whoever opens the map.
TEST(LoadMapDescription, KeepsTheFilesFolderAndTheMapFolders)
{
    QTemporaryDir Dir;
    const QString File = Dir.filePath(QStringLiteral("city.kor"));
    WriteDescription(File, QStringLiteral("{ABC}"), QStringLiteral("City"), QString(),
                     {QStringLiteral("../tiles/"), QStringLiteral("/srv/maps/")});
    const ComPtr<IXMLKartivaMap> Root = LoadMapDescription(File);
    ASSERT_TRUE(Root);
    EXPECT_EQ(Root->Get_Directory(), Dir.path() + u'/');
    EXPECT_EQ(Root->Get_Name(), QStringLiteral("City"));
    EXPECT_EQ(Root->Get_MultiMap()->Get_Item(0)->Get_Directory(), QStringLiteral("../tiles/"));
    EXPECT_EQ(Root->Get_MultiMap()->Get_Item(1)->Get_Directory(), QStringLiteral("/srv/maps/"));
}

// Two outcomes are kept apart: well-formed XML that is no current description gives a null
// pointer, while text that is not XML and a file that does not exist both raise EXmlError. Callers
// have to handle both.
TEST(LoadMapDescription, NoneForOtherDocumentsAndTheXmlErrorForNoXml)
{
    QTemporaryDir Dir;
    const QString Other = Dir.filePath(QStringLiteral("other.kor"));
    WriteText(Other, "<Karte Name=\"x\"/>");
    EXPECT_FALSE(LoadMapDescription(Other));
    // The older configuration's conversion is not built: it counts as failed.
    const QString Older = Dir.filePath(QStringLiteral("older.kor"));
    WriteText(Older, "<MapConfig MapModule=\"{OLD}\"/>");
    EXPECT_FALSE(LoadMapDescription(Older));

    const QString Broken = Dir.filePath(QStringLiteral("broken.kor"));
    WriteText(Broken, "no xml at all");
    EXPECT_THROW(LoadMapDescription(Broken), platform::xml::EXmlError);
    EXPECT_THROW(LoadMapDescription(Dir.filePath(QStringLiteral("missing.kor"))), platform::xml::EXmlError);
}

TEST(GetDescriptionModule, BothFormatsAndNeither)
{
    struct TCase {
        const char* Xml;
        bool Found;
        const char* Module;
    };
    // The result tells whether the attribute is present, not whether it has content: an empty GUID
    // is found, a missing one is not. The text is returned as written, with or without braces, and
    // for MapConfig the MapModule attribute wins over a GUID.
    const TCase Cases[] = {
        {"<KartivaMap GUID=\"02E66535-802E-4D46-816D-16E29225B15A\"/>", true, "02E66535-802E-4D46-816D-16E29225B15A"},
        {"<KartivaMap GUID=\"{9e06c1ab-89bd-4d6d-a0dc-954a8b2dfa0d}\"/>", true, "{9e06c1ab-89bd-4d6d-a0dc-954a8b2dfa0d}"},
        {"<MapConfig MapModule=\"{OLD}\"/>", true, "{OLD}"},
        {"<MapConfig MapModule=\"{OLD}\" GUID=\"{NEW}\"/>", true, "{OLD}"}, // an older configuration
        {"<KartivaMap GUID=\"\"/>", true, ""},
        {"<KartivaMap Name=\"x\"/>", false, ""},
    };
    for (const TCase& Case : Cases) {
        // The leftover text proves that a document without a module clears the output instead of
        // leaving the caller's old value in it.
        QString Module = QStringLiteral("stale");
        const ComPtr<IXMLDocument> Doc = LoadXMLData(QString::fromLatin1(Case.Xml));
        EXPECT_EQ(GetDescriptionModule(Doc.Get(), Module), Case.Found) << Case.Xml;
        EXPECT_EQ(Module, QString::fromLatin1(Case.Module)) << Case.Xml;
    }
    // A null document is answered with false and does not raise.
    QString Module;
    EXPECT_FALSE(GetDescriptionModule(nullptr, Module));
}

TEST(GetDescriptionModule, OfAFile)
{
    QTemporaryDir Dir;
    const QString File = Dir.filePath(QStringLiteral("a.kor"));
    WriteDescription(File, QStringLiteral("9395D83F-D9A8-4350-A85E-EBD0AE645EDC"));
    QString Module;
    EXPECT_TRUE(GetDescriptionModuleOfFile(File, Module));
    EXPECT_EQ(Module, QStringLiteral("9395D83F-D9A8-4350-A85E-EBD0AE645EDC"));
    // Unlike a null document, a file that cannot be read raises.
    EXPECT_THROW(GetDescriptionModuleOfFile(Dir.filePath(QStringLiteral("none.kor")), Module), platform::xml::EXmlError);
}
