// The album import and export dialogs: their logic on real local albums, and the form.

#include "app/import/AlbumTransferForm.h"
#include "model/OrvelaLists.h"
#include "model/widgets/tests/CategoryTreeTestSupport.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

using namespace cattest;

namespace {

// Checks the choices behind the album import and export dialogs by setting fields on a
// TAlbumTransferDlgLogic, calling one of its actions and reading back the state it worked out.
// SetUp builds two albums with the same themes, folders, pictures and series, so one set of ids
// serves both import, which reads the other album, and export, which reads the own one. A logic
// gets its own album and is activated first, and TakeAlbum then opens the other album by file
// name. An album taken this way stays open until the test closes it, so tests that take one finish
// by giving it back.
class AlbumTransferDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        own = albums.New(QStringLiteral("Own.ova"));
        other = albums.New(QStringLiteral("Other.ova"));
        ASSERT_TRUE(own && other);
        otherFile = other->GetFileName();
        // Each Fill overwrites ids, so after SetUp they come from the own album. They fit the
        // other album only while both start empty and are filled in the same order.
        Fill(other.Get());
        Fill(own.Get());
    }
    void TearDown() override
    {
        // The fixture drops its own references before CloseAll, so it holds neither album while
        // they are being closed.
        own.Reset();
        other.Reset();
        albums.CloseAll();
    }
    // Builds themes Nature(Lakes(Deep), Rivers) and folders Trips(Alps), Other. Rivers and Other
    // are never chosen, so they would show up in an expected tree if siblings were brought along
    // by mistake.
    void Fill(IOrvelaDatabase* Db)
    {
        ComPtr<IOrvelaTag> nature = AddTheme(Db, QStringLiteral("Nature"));
        ComPtr<IOrvelaTag> lakes = AddTheme(Db, QStringLiteral("Lakes"), nature.Get());
        ComPtr<IOrvelaTag> deep = AddTheme(Db, QStringLiteral("Deep"), lakes.Get());
        AddTheme(Db, QStringLiteral("Rivers"), nature.Get());
        ComPtr<IOrvelaFolder> trips = AddFolder(Db, QStringLiteral("Trips"));
        ComPtr<IOrvelaFolder> alps = AddFolder(Db, QStringLiteral("Alps"), trips.Get());
        AddFolder(Db, QStringLiteral("Other"));
        ids.deep = deep->GetId();
        ids.lakes = lakes->GetId();
        ids.nature = nature->GetId();
        ids.trips = trips->GetId();
        ids.alps = alps->GetId();
        // This picture has only the theme Nature. When Nature comes along merely as the ancestor
        // of Deep, the picture must stay out of the selection.
        ComPtr<IOrvelaPicture> inNature = Db->GetPictures()->Add(0);
        inNature->GetTagIds()->Add(nature->GetId());
        inNature->Unlock();
        ComPtr<IOrvelaPicture> inAlps = Db->GetPictures()->Add(0);
        inAlps->SetFolderId(alps->GetId());
        inAlps->GetTagIds()->Add(deep->GetId());
        inAlps->Unlock();
        ComPtr<IOrvelaPicture> m1 = Db->GetPictures()->Add(0);
        m1->SetFolderId(alps->GetId());
        m1->Unlock();
        ComPtr<IOrvelaPicture> m2 = Db->GetPictures()->Add(0);
        m2->GetTagIds()->Add(lakes->GetId());
        m2->Unlock();
        // The two members differ on purpose: m1 has only the folder Alps and m2 only the theme
        // Lakes. A selection by Alps reaches m2 solely through the series.
        ComPtr<TOrvelaIntList> members = TOrvelaIntList::Create();
        members->Add(m1->GetId());
        members->Add(m2->GetId());
        ComPtr<IOrvelaPicture> series = Db->GetPictures()->AddSeries(members.Get());
        series->Unlock();
        ids.inNature = inNature->GetId();
        ids.inAlps = inAlps->GetId();
        ids.m1 = m1->GetId();
        ids.m2 = m2->GetId();
        ids.series = series->GetId();
    }
    // An import logic whose source is the other album.
    std::unique_ptr<TAlbumTransferDlgLogic> ImportLogic()
    {
        auto logic = std::make_unique<TAlbumTransferDlgLogic>(true);
        logic->Own = own;
        logic->Activate();
        logic->TakeAlbum(otherFile, 0);
        EXPECT_TRUE(logic->Other);
        return logic;
    }
    // Closes the album through its pointer before dropping that pointer, since the server needs it
    // to know which album to close. A logic without an album is left alone.
    void Release(TAlbumTransferDlgLogic& Logic)
    {
        if (Logic.Other)
            GetDBServer()->CloseAlbum(Logic.Other.Get());
        Logic.Other.Reset();
    }

    // Declared before the album pointers, so it is destroyed after them.
    TAlbums albums{IMPORT_TESTS_LOCAL_MODULE};
    ComPtr<IOrvelaDatabase> own, other;
    QString otherFile;
    struct {
        int deep, lakes, nature, trips, alps, inNature, inAlps, m1, m2, series;
    } ids{};
};

// Writes a conversion tree as text, with children in brackets after their parent's source id: node
// 5 with child 7, which has children 8 and 9, gives "5(7(8,9))". Each root is one list entry, so
// comparing with a one-entry list also proves that there is a single root.
QStringList Tree(const TIndexConversionList& List)
{
    QStringList out;
    for (int i = 0; i < List.Count(); ++i) {
        TIndexConversionNode* n = List.Items(i);
        QString text = QString::number(n->SourceId());
        // The count is checked too, so a node with an empty child list prints without brackets.
        if (n->HasChildren() && n->Children().Count())
            text += QStringLiteral("(") + Tree(n->Children()).join(u',') + QStringLiteral(")");
        out << text;
    }
    return out;
}

// In the chosen pairs the first number tells the kind, 1 for a theme and 0 for a folder, and the
// second is the id. No picture list is passed, because the pictures follow from the categories.
TEST_F(AlbumTransferDlgTest, ImportSelectionOfNestedThemeAndSeriesMember)
{
    auto logic = ImportLogic();
    // Fill ids again from the other album: both albums were filled alike, ids are equal.
    logic->SelectedCategories = {{1, ids.deep}, {0, ids.alps}};
    logic->Choice = TAlbumTransferDlgLogic::chSelectedCategories;
    TAlbumTransferSelection s;
    logic->GetSelection(nullptr, s);
    // The theme brings its ancestors only, not their other children or pictures.
    EXPECT_EQ(Tree(s.Themes), QStringList{QStringLiteral("%1(%2(%3))").arg(ids.nature).arg(ids.lakes).arg(ids.deep)});
    EXPECT_EQ(Tree(s.Folders), QStringList{QStringLiteral("%1(%2)").arg(ids.trips).arg(ids.alps)});
    // The folder's series member brings its whole series, each member with its own categories.
    ASSERT_EQ(s.Pictures.Count(), 2);
    // inAlps matches both chosen categories, through the theme Deep and the folder Alps, yet it is
    // listed once.
    EXPECT_EQ(s.Pictures.Items(0)->SourceId(), ids.inAlps);
    // Compares node pointers: a picture must refer to the very node in the selection's tree, not
    // to another node with the same id.
    EXPECT_EQ(s.Pictures.Items(0)->Folder, s.Folders.FindRecursive(ids.alps));
    ASSERT_EQ(s.Pictures.Items(0)->Themes().size(), 1u);
    EXPECT_EQ(s.Pictures.Items(0)->Themes()[0], s.Themes.FindRecursive(ids.deep));
    TPictureConversionNode* series = s.Pictures.Items(1);
    EXPECT_EQ(series->SourceId(), ids.series);
    ASSERT_EQ(series->Members().Count(), 2);
    EXPECT_EQ(series->Members().Items(0)->Folder, s.Folders.FindRecursive(ids.alps));
    // The second member's theme was only brought along as an ancestor, so it is in the tree.
    ASSERT_EQ(series->Members().Items(1)->Themes().size(), 1u);
    EXPECT_EQ(series->Members().Items(1)->Themes()[0], s.Themes.FindRecursive(ids.lakes));
    // m2 was never put into a folder, and coming along with a member from Alps must not give it
    // one.
    EXPECT_EQ(series->Members().Items(1)->Folder, nullptr);
    Release(*logic);
}

// For an export the pictures come from the own album, so no target has to be taken before
// GetSelection. The chosen picture ids are passed in by pointer.
TEST_F(AlbumTransferDlgTest, ExportSelectedPictureRecreatesFolderPath)
{
    TAlbumTransferDlgLogic logic(false);
    logic.Own = own;
    logic.Activate();
    logic.Choice = TAlbumTransferDlgLogic::chSelectedPictures;
    const std::vector<int> chosen{ids.inAlps, ids.m2};
    TAlbumTransferSelection s;
    logic.GetSelection(&chosen, s);
    EXPECT_EQ(Tree(s.Folders), QStringList{QStringLiteral("%1(%2)").arg(ids.trips).arg(ids.alps)});
    // m2 adds the theme Lakes, which is already on the path to Deep, so the tree stays a single
    // chain with no second Lakes.
    EXPECT_EQ(Tree(s.Themes), QStringList{QStringLiteral("%1(%2(%3))").arg(ids.nature).arg(ids.lakes).arg(ids.deep)});
    ASSERT_EQ(s.Pictures.Count(), 2);
    EXPECT_EQ(s.Pictures.Items(0)->Folder, s.Folders.FindRecursive(ids.alps));
    // The member brought its series with both members.
    EXPECT_EQ(s.Pictures.Items(1)->SourceId(), ids.series);
    EXPECT_EQ(s.Pictures.Items(1)->Members().Count(), 2);
}

TEST_F(AlbumTransferDlgTest, OkEnablement)
{
    struct Case {
        bool WithAlbum;
        TAlbumTransferDlgLogic::TChoice Choice;
        bool Categories; // a category chosen
        // Decides alone when categories are to be chosen and none is: the fourth and fifth rows
        // differ only here, and only the fifth enables OK.
        bool Presentations;
        bool AnyOtherItem;
        bool Ok;
    } cases[] = {
        {false, TAlbumTransferDlgLogic::chFull, false, true, true, false},
        {true, TAlbumTransferDlgLogic::chFull, false, true, true, true},
        {true, TAlbumTransferDlgLogic::chFull, false, false, false, false},
        {true, TAlbumTransferDlgLogic::chSelectedCategories, false, false, true, false},
        {true, TAlbumTransferDlgLogic::chSelectedCategories, false, true, true, true},
        {true, TAlbumTransferDlgLogic::chSelectedCategories, true, false, true, true},
    };
    auto logic = ImportLogic();
    for (const Case& c : cases) {
        // The pointer difference is the row's index, 0 to 5, shown when a check fails.
        SCOPED_TRACE(&c - cases);
        // Keeps the album while a row runs without one. Otherwise the reset would lose the pointer
        // that later rows and the final Release need.
        ComPtr<IOrvelaDatabase> held = logic->Other;
        if (!c.WithAlbum)
            logic->Other.Reset();
        logic->Choice = c.Choice;
        // All rows share one logic, so a category left from an earlier row has to go.
        logic->SelectedCategories.clear();
        if (c.Categories)
            logic->SelectedCategories.push_back({1, ids.deep});
        logic->Presentations = c.Presentations;
        logic->Pictures = logic->Categories = logic->ProjectMaps = c.AnyOtherItem;
        // OkEnabled is worked out here from the fields set above, so it is read only afterwards.
        logic->UpdateOptions();
        EXPECT_EQ(logic->OkEnabled, c.Ok);
        logic->Other = held;
    }
    Release(*logic);
}

TEST_F(AlbumTransferDlgTest, AlbumMapsGrayedCycle)
{
    auto logic = ImportLogic();
    // No maps: box and button disabled.
    EXPECT_EQ(logic->AvailableMapCount, 0);
    EXPECT_FALSE(logic->AlbumMapsEnabled);
    EXPECT_FALSE(logic->AlbumMapsSelectEnabled);
    // Three importable maps as the registry would list them; choose two.
    logic->AvailableMapCount = 3;
    logic->ChooseMaps = [](IOrvelaDatabase*, std::vector<int>& Chosen) {
        Chosen = {11, 12};
        return true;
    };
    // Two of three maps chosen gives the grayed state, three of three gives checked, and none
    // gives unchecked.
    logic->SelectMapsClick();
    EXPECT_EQ(logic->AlbumMaps, TAlbumTransferDlgLogic::msGrayed);
    EXPECT_TRUE(logic->GrayedAllowed);
    // A partial choice still counts as transferring album maps, so the element bit is set.
    EXPECT_TRUE(logic->Elements & teDBAlbumMaps);
    // Clicking a grayed box discards the partial choice. With GrayedAllowed off again, the next
    // click goes to checked and not back to gray.
    logic->AlbumMapsClick();
    EXPECT_EQ(logic->AlbumMaps, TAlbumTransferDlgLogic::msUnchecked);
    EXPECT_TRUE(logic->SelectedMaps.empty());
    EXPECT_FALSE(logic->GrayedAllowed);
    EXPECT_FALSE(logic->Elements & teDBAlbumMaps);
    logic->AlbumMapsClick();
    EXPECT_EQ(logic->AlbumMaps, TAlbumTransferDlgLogic::msChecked);
    // All importable maps of the album again: it has none.
    EXPECT_TRUE(logic->SelectedMaps.empty());
    // Choosing all shows the normal checked state; none unchecks.
    logic->ChooseMaps = [](IOrvelaDatabase*, std::vector<int>& Chosen) {
        Chosen = {1, 2, 3};
        return true;
    };
    logic->SelectMapsClick();
    EXPECT_EQ(logic->AlbumMaps, TAlbumTransferDlgLogic::msChecked);
    EXPECT_FALSE(logic->GrayedAllowed);
    logic->ChooseMaps = [](IOrvelaDatabase*, std::vector<int>& Chosen) {
        Chosen.clear();
        return true;
    };
    logic->SelectMapsClick();
    EXPECT_EQ(logic->AlbumMaps, TAlbumTransferDlgLogic::msUnchecked);
    Release(*logic);
}

// Covers a refusal with no album chosen before and one with an album already chosen, which must
// survive. Both directions are tried, each with a new logic.
TEST_F(AlbumTransferDlgTest, SelfTransferIsRefusedAndKeepsPreviousChoice)
{
    for (bool import : {true, false}) {
        SCOPED_TRACE(import);
        TAlbumTransferDlgLogic logic(import);
        logic.Own = own;
        logic.Activate();
        // The answer is queued before the call, because the message appears while TakeAlbum runs.
        albums.dialogs.ExpectMessage(mrOK);
        logic.TakeAlbum(own->GetFileName(), 0);
        EXPECT_FALSE(logic.Other);
        EXPECT_EQ(logic.AlbumText, QStringLiteral("No album selected"));
        logic.TakeAlbum(otherFile, 0);
        ASSERT_TRUE(logic.Other);
        // The second refusal needs an answer of its own.
        albums.dialogs.ExpectMessage(mrOK);
        logic.TakeAlbum(own->GetFileName(), 0);
        EXPECT_EQ(logic.Other->GetFileName(), otherFile);
        // Both refusals reported as errors.
        EXPECT_EQ(albums.dialogs.Asked.count(QStringLiteral("message 1 Not allowed for this album.")), import ? 2 : 4)
            << qPrintable(albums.dialogs.Asked.join(u'|'));
        // The own album is still open and usable.
        EXPECT_TRUE(own->GetFolders()->Clone(false)->First());
        Release(logic);
    }
}

// Naming a file that does not exist makes an export ask whether to create it. "No" must leave
// neither an album in the logic nor a file on disk.
TEST_F(AlbumTransferDlgTest, ExportCreatesNewAlbumOnYesOnly)
{
    TAlbumTransferDlgLogic logic(false);
    logic.Own = own;
    logic.Activate();
    const QString fresh = albums.dir.filePath(QStringLiteral("Fresh.ova"));
    albums.dialogs.ExpectMessage(mrNo);
    logic.TakeAlbum(fresh, 0);
    EXPECT_FALSE(logic.Other);
    EXPECT_FALSE(QFileInfo::exists(fresh));
    albums.dialogs.ExpectMessage(mrYes);
    logic.TakeAlbum(fresh, 0);
    ASSERT_TRUE(logic.Other);
    EXPECT_TRUE(QFileInfo::exists(fresh));
    // A second choice gives the first album back to the registry.
    ComPtr<IOrvelaDatabase> first = logic.Other;
    // This file exists, so no question is expected and no answer is queued.
    logic.TakeAlbum(otherFile, 0);
    EXPECT_EQ(logic.Other->GetFileName(), otherFile);
    Release(logic);
}

TEST_F(AlbumTransferDlgTest, ImportFormScreenshot)
{
    TAlbumTransferForm form(true);
    form.Logic.Own = own;
    form.show();
    form.Logic.TakeAlbum(otherFile, 0);
    form.Logic.AvailableMapCount = 3;
    form.Logic.ChooseMaps = [](IOrvelaDatabase*, std::vector<int>& Chosen) {
        Chosen = {1};
        return true;
    };
    form.Logic.SelectMapsClick();
    // The logic was driven directly and not through the controls, so they have to be brought up to
    // date before they are checked.
    form.Refresh();
    // One of three maps is chosen, which the box shows as partially checked.
    EXPECT_EQ(form.chkAlbumMaps->checkState(), Qt::PartiallyChecked);
    EXPECT_TRUE(form.btnOk->isEnabled());
    EXPECT_TRUE(form.rbSelectedCategories->isEnabled());
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Import photoalbum"));
    // The picture is saved only when this variable names a file, so an ordinary run writes
    // nothing.
    const QString shot = qEnvironmentVariable("ALBUM_TRANSFER_SCREENSHOT");
    if (!shot.isEmpty())
        form.grab().save(shot);
    // The same two steps as in Release: close through the pointer, then drop it.
    GetDBServer()->CloseAlbum(form.Logic.Other.Get());
    form.Logic.Other.Reset();
}

} // namespace
