// The map-section editor against real local albums with maps, a project and routes; map
// entries answer a fixed multi-map table, the user's answers are scripted.

#include "app/dialogs/EditMapCoverDlg.h"
#include "app/dialogs/tests/PresentationFakes.h"
#include "model/widgets/tests/CategoryTreeTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace cattest;

namespace {

// Gives the tests an album with two maps, a project and a composition item. The item's
// configuration under -2 is the link between editing sessions: Ok writes it, and the next Open
// builds a new logic that reads it back. The scripted user is shared by the sessions of one test,
// so queued answers and recorded messages carry over from one to the next.
class MapCoverEditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The coordinate texts are expected with a decimal comma. The default locale belongs to
        // the whole process, which is why TearDown sets it back to C.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        album = albums.New(QStringLiteral("Karten.ova"));
        ASSERT_TRUE(album);
        // The "Project..." entry and the route row depend on these two options; one test switches
        // them off again to see both disappear.
        album->SetOption(QStringLiteral("UseProjects"), Variant(true));
        album->SetOption(QStringLiteral("UseRoutes"), Variant(true));
        alpen = album->GetMaps()->Add();
        ohne = album->GetMaps()->Add();
        project = AddProject(album.Get(), QStringLiteral("Reise"));
        // Ties "Alpen" to the project. Choosing the project as a whole therefore stores the
        // identifier of this map.
        project->GetMapIds()->Add(alpen->GetId());
        // Used where the editor has to make a map entry on its own, as for a map chosen inside a
        // project. The name "Karte" plus the id differs from the names in mapList, so a text shows
        // which way an entry came about. The factory is global and is taken back in TearDown.
        SetMapEntryFactory([](IOrvelaMap* Map, IMapController*) {
            return TTableMapEntry::Make(QStringLiteral("Karte %1").arg(Map->GetId()), Map, MultiMapFixture());
        });
        // "Alpen" carries the table of sub-maps and "Ohne" has none, which covers maps with and
        // without scales.
        mapList = {TTableMapEntry::Make(QStringLiteral("Alpen"), alpen.Get(), MultiMapFixture()),
                   TTableMapEntry::Make(QStringLiteral("Ohne"), ohne.Get())};
        // 8 + 300 + 4 = 312 characters, long enough to expose a path that is cut at 255 or 260
        // characters on its way through the settings.
        globalFile = QStringLiteral("/karten/") + QString(300, u'w') + QStringLiteral(".kor");
        globalMaps = {TTableMapEntry::Make(globalFile, nullptr, MultiMapFixture())};
        composition = album->GetCompositions()->AddNamed(QStringLiteral("Schau"));
        item = composition->AddItem(-2);
    }
    void TearDown() override
    {
        SetMapEntryFactory(nullptr);
        QLocale::setDefault(QLocale::c());
        // The references to objects inside the album are dropped before the album itself, and
        // CloseAll comes last.
        item.Reset();
        composition.Reset();
        project.Reset();
        alpen.Reset();
        ohne.Reset();
        album.Reset();
        albums.CloseAll();
    }
    // Load has to come before FirstActivate. Tests that reopen keep the first logic in a block of
    // its own, so it is gone before the second one reads the item.
    std::unique_ptr<TEditMapCoverLogic> Open()
    {
        auto logic = std::make_unique<TEditMapCoverLogic>(album.Get(), true, mapList, item.Get(), globalMaps, user);
        logic->Load();
        logic->FirstActivate();
        return logic;
    }
    static QStringList Texts(const auto& Items)
    {
        QStringList out;
        for (const auto& i : Items)
            out << i.Text;
        return out;
    }
    // Looks entries up by text, because choosing a project inserts an entry and shifts the ones
    // behind it. Gives -1 for a text that is not in the list.
    int IndexOf(const TEditMapCoverLogic& Logic, const QString& Text)
    {
        return int(Texts(Logic.MapItems()).indexOf(Text));
    }

    // Declared before the interface pointers, so it is destroyed after them.
    TAlbums albums{STRUCTUREDLG_TESTS_LOCAL_MODULE};
    ComPtr<IOrvelaDatabase> album;
    ComPtr<IOrvelaMap> alpen;
    ComPtr<IOrvelaMap> ohne;
    ComPtr<IOrvelaProject> project;
    ComPtr<IOrvelaComposition> composition;
    ComPtr<IOrvelaCompositionItem> item;
    TMapEntryList mapList;
    TMapEntryList globalMaps;
    QString globalFile;
    TScriptedEditServices user;
};

TEST_F(MapCoverEditorTest, AnEmptyConfigurationShowsTheDefaults)
{
    auto logic = Open();
    // The order is fixed: automatic, global maps, album maps, then the project entry. Other tests
    // rely on it when they select 1 for the global map or 2 for "Alpen".
    EXPECT_EQ(Texts(logic->MapItems()),
              QStringList({QStringLiteral("Automatic"), globalFile, QStringLiteral("Alpen"), QStringLiteral("Ohne"),
                           QStringLiteral("Project...")}));
    EXPECT_EQ(logic->MapIndex(), 0);
    EXPECT_TRUE(logic->ScaleItems().isEmpty());
    EXPECT_EQ(logic->Config().ContentType, ctMapSection);
    const TMapSectionSettings& s = logic->Settings();
    EXPECT_EQ(s.MapType, 0);
    EXPECT_TRUE(s.ShowAllItems);
    EXPECT_EQ(s.RouteOpacity, 255);
    EXPECT_EQ(s.ThumbSize, 25);
    EXPECT_EQ(s.ThumbFrameWidth, 1);
    EXPECT_EQ(logic->ItemsChoice(), TEditMapCoverLogic::icAll);
    EXPECT_EQ(logic->CoordsText(), QStringLiteral("[No coordinates assigned]"));
    EXPECT_EQ(logic->RouteText(), QStringLiteral("[No route selected]"));
    EXPECT_EQ(logic->AudioText(), QStringLiteral("[No file selected]"));
}

TEST_F(MapCoverEditorTest, WithoutProjectsThereIsNoProjectEntry)
{
    // Must be changed before Open, because the logic builds its list of maps while loading.
    album->SetOption(QStringLiteral("UseProjects"), Variant(false));
    album->SetOption(QStringLiteral("UseRoutes"), Variant(false));
    auto logic = Open();
    EXPECT_FALSE(Texts(logic->MapItems()).contains(QStringLiteral("Project...")));
    EXPECT_FALSE(logic->UseRoutes());
    TEditMapCoverDlg form(*logic);
    form.show();
    EXPECT_TRUE(form.rowRoute->isHidden());
}

TEST_F(MapCoverEditorTest, AGlobalMapKeepsItsWholePathAndItsSubMap)
{
    {
        auto logic = Open();
        // The two lists together pick a row of the map's table. Scale 0 with span 1 gives MapIndex
        // 2, while scale 1 gives MapIndex 1, so the stored index follows the table and not the
        // order on the screen.
        logic->SelectMap(1);
        EXPECT_EQ(Texts(logic->ScaleItems()),
                  QStringList({QStringLiteral("Wanderkarte (1:25.000)"), QStringLiteral("1:100.000")}));
        EXPECT_EQ(Texts(logic->SpanItems()), QStringList({QString(), QStringLiteral("(01.05.20 - 31.08.20)")}));
        logic->SelectSpan(1);
        EXPECT_EQ(logic->Settings().MapType, 1);
        EXPECT_EQ(logic->Settings().MapFile, globalFile);
        EXPECT_EQ(logic->Settings().MapIndex, 2);
        ASSERT_TRUE(logic->Ok());
    }
    auto reopened = Open();
    // Comparing the length with the 312 characters put in shows that nothing was cut when the path
    // was stored and read back.
    EXPECT_EQ(reopened->Settings().MapFile.size(), globalFile.size());
    EXPECT_EQ(reopened->MapIndex(), 1);
    EXPECT_EQ(reopened->ScaleIndex(), 0);
    EXPECT_EQ(reopened->SpanIndex(), 1);
    reopened->SelectScale(1);
    EXPECT_EQ(reopened->Settings().MapIndex, 1);
}

TEST_F(MapCoverEditorTest, AlbumMapsAndProjectsStoreTheirIdentifiers)
{
    struct Case {
        const char* name;
        std::function<void(TEditMapCoverLogic&)> choose;
        uint8_t mapType;
        Guid mapUuid;
        Guid prjUuid;
        QString entryText;
    };
    TCategoryNodeData projectNode;
    InitCategoryNodeData(3, 2, project->GetId(), -1, QString(), projectNode);
    TCategoryNodeData projectMapNode;
    InitCategoryNodeData(6, 2, alpen->GetId(), -1, QString(), projectMapNode);
    // The node's own id is that of the map; the project is reachable through the owner alone. Both
    // are needed, since the settings store a map and a project identifier.
    projectMapNode.OwnerId = project->GetId();
    const QString mapName = QStringLiteral("Karte %1").arg(alpen->GetId());
    // The three choices cover the stored map types 2 for an album map and 3 for a project. An
    // answer is queued before SelectMap, because selecting "Project..." asks the user at once.
    const std::vector<Case> cases = {
        {"album map", [&](TEditMapCoverLogic& L) { L.SelectMap(IndexOf(L, QStringLiteral("Ohne"))); }, 2,
         ohne->GetIdentifier(), Guid(), QStringLiteral("Ohne")},
        {"project",
         [&](TEditMapCoverLogic& L) {
             user.AnswerCategory(projectNode);
             L.SelectMap(IndexOf(L, QStringLiteral("Project...")));
         },
         3, alpen->GetIdentifier(), project->GetIdentifier(), QStringLiteral("Project: Reise")},
        {"project map",
         [&](TEditMapCoverLogic& L) {
             user.AnswerCategory(projectMapNode);
             L.SelectMap(IndexOf(L, QStringLiteral("Project...")));
         },
         3, alpen->GetIdentifier(), project->GetIdentifier(), QStringLiteral("Project: Reise [") + mapName + u']'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one item, so the configuration of the previous case is wiped to start
        // again from the defaults.
        item->SetConfig(-2, QString());
        {
            auto logic = Open();
            c.choose(*logic);
            EXPECT_EQ(logic->MapItems()[logic->MapIndex()].Text, c.entryText);
            EXPECT_EQ(logic->Settings().MapType, c.mapType);
            EXPECT_EQ(logic->Settings().MapUuid, c.mapUuid);
            if (c.mapType == 3) {
                EXPECT_EQ(logic->Settings().PrjUuid, c.prjUuid);
            }
            ASSERT_TRUE(logic->Ok());
        }
        auto reopened = Open();
        // MapIndex may be -1 when nothing matches, and the next check uses it as an index into the
        // list.
        ASSERT_GE(reopened->MapIndex(), 0);
        // A project reopens as the project map it stands for.
        EXPECT_TRUE(reopened->MapItems()[reopened->MapIndex()].Text.startsWith(
            c.mapType == 3 ? QStringLiteral("Project: Reise") : c.entryText));
        EXPECT_EQ(reopened->Settings().MapType, c.mapType);
    }
}

TEST_F(MapCoverEditorTest, AMapWithoutTableHasNoScalesAndIndexZero)
{
    auto logic = Open();
    logic->SelectMap(IndexOf(*logic, QStringLiteral("Ohne")));
    EXPECT_TRUE(logic->ScaleItems().isEmpty());
    EXPECT_TRUE(logic->SpanItems().isEmpty());
    EXPECT_EQ(logic->Settings().MapIndex, 0);
}

TEST_F(MapCoverEditorTest, ProjectChosenTwiceKeepsOneEntryAndCancelGoesAutomatic)
{
    TCategoryNodeData node;
    InitCategoryNodeData(3, 2, project->GetId(), -1, QString(), node);
    auto logic = Open();
    user.AnswerCategory(node);
    logic->SelectMap(IndexOf(*logic, QStringLiteral("Project...")));
    // The second round asks again although a project is already chosen. The question then carries
    // that project as its preselection, and the existing entry is replaced instead of a second one
    // being added.
    user.AnswerCategory(node);
    logic->SelectMap(IndexOf(*logic, QStringLiteral("Project...")));
    ASSERT_TRUE(user.Preselected);
    EXPECT_EQ(user.Preselected->ObjectId, project->GetId());
    EXPECT_EQ(Texts(logic->MapItems()).filter(QStringLiteral("Project: ")).size(), 1);
    // The chosen project stands directly in front of "Project...", which stays last and can be
    // selected again.
    EXPECT_EQ(Texts(logic->MapItems()).indexOf(QStringLiteral("Project: Reise")),
              Texts(logic->MapItems()).indexOf(QStringLiteral("Project...")) - 1);
    // No answer stands for a cancelled question. The editor then falls back to "Automatic" with
    // map type 0 and does not return to the project chosen before.
    user.AnswerCategory(std::nullopt);
    logic->SelectMap(IndexOf(*logic, QStringLiteral("Project...")));
    EXPECT_EQ(logic->MapIndex(), 0);
    EXPECT_EQ(logic->Settings().MapType, 0);
    EXPECT_EQ(user.Asked.count(QStringLiteral("Select project or map")), 3);
}

TEST_F(MapCoverEditorTest, ItemsCombinationsAndTheZeroCount)
{
    struct Case {
        TEditMapCoverLogic::TItemsChoice choice;
        int number;
        bool accepted;
        int nextItems;
        bool untilNext;
        bool all;
    };
    // The number counts for icNext alone: the 4 given with the other choices comes back as 0.
    // Negative counts such as -5 are accepted and kept, while 0 is refused.
    const Case cases[] = {
        {TEditMapCoverLogic::icNone, 4, true, 0, false, false},
        {TEditMapCoverLogic::icUntilNext, 4, true, 0, true, false},
        {TEditMapCoverLogic::icAll, 4, true, 0, false, true},
        {TEditMapCoverLogic::icNext, 3, true, 3, false, false},
        {TEditMapCoverLogic::icNext, -5, true, -5, false, false},
        {TEditMapCoverLogic::icNext, 0, false, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        item->SetConfig(-2, QString());
        // Messages pile up in the shared user object, and the refused case compares the complete
        // list.
        user.Messages.clear();
        {
            auto logic = Open();
            logic->SetItems(c.choice, c.number, false);
            EXPECT_EQ(logic->Ok(), c.accepted);
            if (!c.accepted) {
                EXPECT_EQ(user.Messages, QStringList(QString::fromUtf8(
                    "Bitte wählen sie für die Anzahl der Elemente des Kartenausschnitt eine Zahl ungleich 0.")));
                // A refused Ok must leave the item untouched; it was wiped at the start of the
                // case, so it still has to be empty.
                EXPECT_EQ(item->GetConfig(-2), QString());
                continue;
            }
        }
        auto reopened = Open();
        EXPECT_EQ(reopened->ItemsChoice(), c.choice);
        EXPECT_EQ(reopened->Settings().NextItems, c.nextItems);
        EXPECT_EQ(reopened->Settings().NextMapOrCover, c.untilNext);
        EXPECT_EQ(reopened->Settings().ShowAllItems, c.all);
    }
}

TEST_F(MapCoverEditorTest, RouteShowsItsPathAndTheItemXmlIsWellFormed)
{
    // A chain of three routes, each the parent of the next, so the text has to be built by walking
    // up from C to A and joining the names with backslashes.
    ComPtr<IOrvelaRoute> a = AddRoute(album.Get(), QStringLiteral("A"));
    ComPtr<IOrvelaRoute> b = AddRoute(album.Get(), QStringLiteral("B"), a.Get());
    ComPtr<IOrvelaRoute> c = AddRoute(album.Get(), QStringLiteral("C"), b.Get());
    TCategoryNodeData node;
    InitCategoryNodeData(2, 2, c->GetId(), -1, QString(), node);
    {
        auto logic = Open();
        user.AnswerCategory(node);
        logic->SelectRoute();
        EXPECT_EQ(logic->Settings().Route, c->GetIdentifier());
        EXPECT_EQ(logic->RouteText(), QStringLiteral("A\\B\\C"));
        // Angle brackets, an ampersand, quotes and umlauts break the XML if the title is written
        // without escaping or in the wrong encoding.
        logic->Config().SetTitle(QStringLiteral("Über <Alpen> & \"Täler\""));
        logic->SelectMap(1);
        ASSERT_TRUE(logic->Ok());
    }
    {
        auto reopened = Open();
        // The question is cancelled, since only the preselection matters here: it must be route C,
        // found again from the identifier stored in the item.
        user.AnswerCategory(std::nullopt);
        reopened->SelectRoute();
        ASSERT_TRUE(user.Preselected);
        EXPECT_EQ(user.Preselected->ObjectId, c->GetId());
        reopened->ClearRoute();
        EXPECT_EQ(reopened->RouteText(), QStringLiteral("[No route selected]"));
    }
    const QString xmllint = QStandardPaths::findExecutable(QStringLiteral("xmllint"));
    // Skipping ends the test at this point, so the check with the external program stands last.
    // The expectations above have already run and still count.
    if (xmllint.isEmpty())
        GTEST_SKIP() << "xmllint is not installed";
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("item.xml")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(item->GetConfig(-2).toUtf8());
    // Closing flushes the buffered text, so that xmllint, a separate process, reads the complete
    // file.
    file.close();
    QProcess lint;
    lint.start(xmllint, {QStringLiteral("--noout"), file.fileName()});
    ASSERT_TRUE(lint.waitForFinished(30000));
    // With --noout the tool prints no document and exits with 0 when the text is well-formed; its
    // error output explains a failure.
    EXPECT_EQ(lint.exitCode(), 0) << lint.readAllStandardError().toStdString();
}

TEST_F(MapCoverEditorTest, CoordinatesAndAudio)
{
    auto logic = Open();
    user.AnswerCoords(std::make_pair(48.137, -11.5));
    logic->AssignCoords();
    // On the first question no coordinates are assigned, and the user's side is handed NaN instead
    // of 0, which would be a real place on the equator.
    EXPECT_TRUE(std::isnan(user.SeenLatitude));
    EXPECT_EQ(logic->CoordsText(), QString::fromUtf8("Latitude: 48,13700°\nLongitude: -11,50000°"));
    // A cancelled question must keep the latitude assigned before; removing it is left to
    // ClearCoords, which sets both values to null.
    user.AnswerCoords(std::nullopt);
    logic->AssignCoords();
    EXPECT_DOUBLE_EQ(logic->Config().Latitude.AsDouble(), 48.137);
    logic->ClearCoords();
    EXPECT_TRUE(logic->Config().Latitude.IsNull());
    EXPECT_TRUE(logic->Config().Longitude.IsNull());
    user.AnswerFile(QStringLiteral("/musik/note.wav"));
    logic->SelectAudio(QString());
    EXPECT_EQ(logic->Config().AudioFile, QStringLiteral("/musik/note.wav"));
    EXPECT_EQ(user.Asked.last(), QStringLiteral("Open audio file"));
}

TEST_F(MapCoverEditorTest, AReadOnlyAlbumStoresNothing)
{
    // Read while the album is still open. Then the references are released in the same order as in
    // TearDown, so that the file can be opened a second time as read-only.
    const QString file = album->GetFileName();
    item.Reset();
    composition.Reset();
    project.Reset();
    alpen.Reset();
    ohne.Reset();
    album.Reset();
    albums.CloseAll();
    QString message;
    album = GetDBServer()->OpenAlbum(file, true, 0, GetUndo().Get(), GetClient().Get(), message);
    ASSERT_TRUE(album) << qPrintable(message);
    // This album was opened past albums.New, so it is entered by hand for CloseAll in TearDown.
    albums.opened.push_back(album);
    composition = album->GetCompositions()->First();
    ASSERT_TRUE(composition);
    item = composition->GetItem(0);
    // These entries were made from maps of the album that has just been closed.
    mapList.clear();
    auto logic = Open();
    EXPECT_TRUE(logic->ReadOnly());
    // A count of 0 is refused in a writable album. Here Ok succeeds without a message, because
    // nothing is checked or stored when the album is read-only.
    logic->SetItems(TEditMapCoverLogic::icNext, 0, true);
    EXPECT_TRUE(logic->Ok());
    EXPECT_TRUE(user.Messages.isEmpty());
    EXPECT_EQ(item->GetConfig(-2), QString());
}

} // namespace

namespace {

TEST_F(MapCoverEditorTest, TheFormHandsItsControlsToTheSettings)
{
    auto logic = Open();
    TEditMapCoverDlg form(*logic);
    form.show();
    EXPECT_EQ(form.pages->currentWidget(), form.pnGeneral);
    EXPECT_EQ(form.cbMapKarte->count(), 5);
    EXPECT_TRUE(form.rbItemsAll->isChecked());
    EXPECT_FALSE(form.rowRoute->isHidden());
    // Position 2 follows from "Automatic" at 0 and the global map at 1. Choosing it fills the
    // scale and span lists from the map's table.
    form.cbMapKarte->setCurrentIndex(2); // "Alpen"
    EXPECT_EQ(logic->Settings().MapType, 2);
    EXPECT_EQ(form.cbMapScale->count(), 2);
    EXPECT_EQ(form.cbMapRange->count(), 2);
    form.cbMapRange->setCurrentIndex(1);
    EXPECT_EQ(logic->Settings().MapIndex, 2);
    // Entering a number is enough to switch the choice to the next items; the radio button follows
    // without a click, and the default of showing all items is dropped.
    form.txtItemsNext->setValue(4);
    EXPECT_TRUE(form.rbItemsNext->isChecked());
    EXPECT_EQ(logic->Settings().NextItems, 4);
    EXPECT_FALSE(logic->Settings().ShowAllItems);
    form.rbItemsNone->click();
    EXPECT_EQ(logic->ItemsChoice(), TEditMapCoverLogic::icNone);
    // The line width can be edited only while the route is shown, so ticking the box has to change
    // both the setting and the state of the field.
    EXPECT_FALSE(form.ebRouteLineWidth->isEnabled());
    form.chkShowRoute->setChecked(true);
    EXPECT_TRUE(logic->Settings().ShowRoute);
    EXPECT_TRUE(form.ebRouteLineWidth->isEnabled());
    // 128 of 255 is 50.2 percent, shown as 50 %.
    form.slRouteOpactity->setValue(128);
    EXPECT_EQ(logic->Settings().RouteOpacity, 128);
    EXPECT_EQ(form.lblRouteOpacityUnit->text(), QStringLiteral("50 %"));
    form.rbDrawThumbs->click();
    EXPECT_EQ(logic->Settings().ItemDrawStyle, 1);
    EXPECT_TRUE(form.ebThumbSize->isEnabled());
    form.ebOffset->setValue(7);
    EXPECT_EQ(logic->Settings().AreaOffset, 7);
    // Goes through the button rather than the logic, so the check covers the form as well: it must
    // be accepted, and the slider's value must have reached the item's stored text.
    form.btnOk->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_TRUE(item->GetConfig(-2).contains(QStringLiteral("RouteOpacity=\"128\"")));
}

} // namespace
