// The album window's category trees, their handlers and the category filter against real
// local albums, without widgets beyond the trees themselves (never shown).

#include "AlbumTestSupport.h"

#include "app/dialogs/SearchDialogs.h"
#include "model/OrvelaOptions.h"
#include "model/tests/support/AlbumFakes.h"
#include "model/widgets/tests/CategoryTreeTestSupport.h"

#include <QFile>

using namespace uitest;

namespace {

// Fixture for the tests below: a fresh local album in SetUp(), a fake view that owns the trees,
// and the form logic built on first use by Logic(). Tree kinds 0 to 3 are Folders, Themes, Routes
// and Projects, and they double as page numbers in view.activeKind. Because the logic is built
// late, a test can still change options, reopen the album or choose another database before it
// first calls Trees().
class CategoryTreesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        file = albums.NewAlbum(QStringLiteral("Reise.ova"));
        album = albums.Open(file);
        ASSERT_TRUE(album);
        TUserSettings* s = GetUserSettings();
        // The settings object is not owned by the fixture, so its flags may carry over from
        // elsewhere. Starting with them off gives known trees: 25 shows the offline media nodes
        // and 26 adds the pictures of sub-categories to a listing.
        s->SetViewOpts(s->GetViewOpts() & ~(FlagBit(25) | FlagBit(26) | FlagBit(27)));
    }
    void TearDown() override
    {
        // SearchCommands registers a dialog object that lives on its own stack. That object is
        // gone when TearDown() runs, so the pointer must not stay registered for the next test.
        SetSearchDialogs(nullptr);
        if (logic) {
            // Teardown runs against the order of Logic(): the current picture and the registered
            // classes go while the database is still set, then the database reference, then the
            // logic itself. The album is closed last, after these references to it are dropped.
            if (logic->State.FClassesRegistered) {
                logic->Loading.SetCurrentPicture(nullptr);
                logic->Loading.UnregisterClasses();
            }
            logic->State.FDatabase.Reset();
            logic.reset();
        }
        // The trees belong to the view and outlive the logic, so their nodes are removed by hand.
        // Their OnExpanding handlers still dereference logic, which is null from here on, so no
        // node may be expanded after this point.
        for (TXspSkinTreeView& tree : view.trees)
            tree.clear();
        loader.Reset();
        albums.Close(album);
    }
    // Builds the logic once and returns the same object afterwards. Db counts on the first call
    // alone; later it is ignored. A test with its own database therefore calls Logic(Db) before
    // anything that goes through Trees(). With null, the fixture's album is used.
    TAlbumFormLogic& Logic(IOrvelaDatabase* Db = nullptr)
    {
        if (!logic) {
            loader = ComPtr<TRecordingLoader>(new TRecordingLoader());
            logic = std::make_unique<TAlbumFormLogic>(view, ComPtr<IObjectLoader>(loader));
            logic->State.FDatabase = Db ? ComPtr<IOrvelaDatabase>(Db) : album;
            logic->Loading.RegisterClasses();
            logic->State.FOpening = false;
            // Large categories load their children when they are expanded. This hook passes the
            // expansion on to the logic, so that setExpanded() in a test fills the node as it
            // would in the window.
            for (TXspSkinTreeView& tree : view.trees)
                tree.OnExpanding = [this](QObject*, QTreeWidgetItem* Node, bool&) {
                    logic->CategoryTrees.Expanding(Node);
                };
        }
        return *logic;
    }
    TAlbumCategoryTrees& Trees() { return Logic().CategoryTrees; }
    TXspSkinTreeView& Tree(uint8_t Kind) { return view.trees[Kind]; }
    static QStringList TopTexts(QTreeWidget& Tree)
    {
        QStringList out;
        for (int i = 0; i < Tree.topLevelItemCount(); ++i)
            out << Tree.topLevelItem(i)->text(0);
        return out;
    }
    // Gives an empty string when no node is selected, so a comparison with an expected text fails
    // instead of dereferencing null.
    QString Selected(uint8_t Kind) { return Tree(Kind).GetSelectedNode() ? Tree(Kind).GetSelectedNode()->text(0) : QString(); }
    // Builds the key by which nodes are found. Node types used in these tests: 0 all pictures, 1
    // the root heading, 2 a category with its Id, 3 not assigned, 4 marked, 5 search results, 7
    // offline media (Id 0 is the heading, otherwise one medium) and 8 the recycle bin.
    static TCategoryNodeData Key(uint8_t Kind, uint8_t NodeType, int Id = 0)
    {
        TCategoryNodeData key;
        InitCategoryNodeData(Kind, NodeType, Id, -1, QString(), key);
        return key;
    }
    // Selects a node as a click does and lists its pictures.
    void Choose(uint8_t Kind, const TCategoryNodeData& NodeKey)
    {
        view.activeKind = Kind;
        QTreeWidgetItem* node = FindCategoryTreeNode(&Tree(Kind), NodeKey);
        // A failed ASSERT leaves this helper but not the calling test, which then goes on with the
        // previous selection and picture list. Read the first failure in the output, not the later
        // ones.
        ASSERT_TRUE(node);
        // A silent selection is not remembered as the page's choice; PageChange() later replaces
        // it. That is why TreeChange() is called explicitly to complete what a click would do.
        Tree(Kind).SelectNodeSilently(node);
        Trees().TreeChange(&Tree(Kind));
    }
    void SetViewOption(int Flag, bool On)
    {
        TUserSettings* s = GetUserSettings();
        s->SetViewOpts(On ? s->GetViewOpts() | FlagBit(Flag) : s->GetViewOpts() & ~FlagBit(Flag));
    }
    ComPtr<IOrvelaPicture> Picture(const QString& Title) { return albums.AddPicture(album.Get(), Title, 45026.5); }
    // Callers write Ids({...}).Get() directly in an argument list. The temporary keeps the list
    // alive until the end of that statement, so the raw pointer must not be stored beyond it.
    static ComPtr<IOrvelaIntList> Ids(std::initializer_list<int> Values)
    {
        ComPtr<TOrvelaIntList> list = TOrvelaIntList::Create();
        for (int v : Values)
            list->Add(v);
        return ComPtr<IOrvelaIntList>(list.Get());
    }
    // Searches the titles alone and goes straight to the album, past the dialogs and the filter.
    // The caller has to run UpdateSearchResultNodes() to bring the trees in line with the result.
    void Search(const QString& Word)
    {
        auto options = TOrvelaSearchOptions::Create();
        options->SetSearchCriteria(scSearchItems);
        options->GetSearchWords()->Add(Word);
        options->GetProperties()->Add(QStringLiteral("Title"));
        album->Search(options.Get());
    }

    // Members are destroyed in reverse order, so the logic goes before the view it refers to, and
    // the album reference before the helper that opened it. Keep this order when adding fields.
    TLocalAlbums albums;
    QString file;
    ComPtr<IOrvelaDatabase> album;
    TFakeAlbumView view;
    ComPtr<TRecordingLoader> loader;
    std::unique_ptr<TAlbumFormLogic> logic;
};

} // namespace

TEST_F(CategoryTreesTest, SearchResultsStandBeforeOfflineMediaInEveryTreeAndGoWithTheResult)
{
    ComPtr<IOrvelaTag> alpen = cattest::AddTheme(album.Get(), QStringLiteral("Alpen"));
    Picture(QStringLiteral("Gipfel"));
    Picture(QStringLiteral("Tal"));
    album->GetMedia()->Add()->SetAttribute(QStringLiteral("Name"), Variant(QStringLiteral("DVD 1")));
    SetViewOption(25, true);
    Trees().ReloadAlbumView();
    const char* roots[4] = {"Folders", "Themes", "Routes", "Projects"};
    // Other tests count on these positions: topLevelItem(0) is "All pictures" and topLevelItem(2)
    // is the root heading of the tree's own categories.
    for (uint8_t kind = 0; kind < 4; ++kind)
        EXPECT_EQ(TopTexts(Tree(kind)), (QStringList{QStringLiteral("All pictures"), QStringLiteral("Last read"),
                                                     QString::fromLatin1(roots[kind]), QStringLiteral("Marked"),
                                                     QStringLiteral("Recycle bin"), QStringLiteral("Offline Media")}));
    EXPECT_EQ(Tree(1).topLevelItem(5)->childCount(), 1);
    // The first theme is child 1 of the root, not child 0. Later tests reach their theme through
    // topLevelItem(2)->child(1) on the strength of this.
    EXPECT_EQ(Tree(1).topLevelItem(2)->child(1)->text(0), QStringLiteral("Alpen"));

    Search(QStringLiteral("Gipfel"));
    ASSERT_TRUE(IsTrue(album->HasSearchResult()));
    Trees().UpdateSearchResultNodes();
    for (uint8_t kind = 0; kind < 4; ++kind) {
        const QStringList texts = TopTexts(Tree(kind));
        const auto at = texts.indexOf(QStringLiteral("Search results"));
        // indexOf() gives -1 for a missing node, and at + 1 would then point to the first entry.
        // value() returns an empty string past the end, so a missing "Offline Media" fails the
        // comparison without reading out of range.
        ASSERT_GE(at, 0);
        EXPECT_EQ(texts.value(at + 1), QStringLiteral("Offline Media"));
    }
    // The search-results node lists the result.
    Choose(1, Key(1, 5));
    EXPECT_EQ(view.thumbs.GetCount(), 1);

    album->ClearSearchResult();
    Trees().UpdateSearchResultNodes();
    for (uint8_t kind = 0; kind < 4; ++kind)
        EXPECT_FALSE(TopTexts(Tree(kind)).contains(QStringLiteral("Search results")));

    // The medium stays in the album; just the option changes. UpdateOfflineMediaNodes() must take
    // the nodes out of trees already filled, and the full reload after it must not bring them
    // back.
    SetViewOption(25, false);
    Trees().UpdateOfflineMediaNodes();
    for (uint8_t kind = 0; kind < 4; ++kind)
        EXPECT_FALSE(TopTexts(Tree(kind)).contains(QStringLiteral("Offline Media")));
    Trees().ReloadAlbumView();
    EXPECT_FALSE(TopTexts(Tree(2)).contains(QStringLiteral("Offline Media")));
}

TEST_F(CategoryTreesTest, ARefillKeepsExpandedAndSelectedNodesAndLeavesTreesSwitchedOff)
{
    ComPtr<IOrvelaTag> big = cattest::AddTheme(album.Get(), QStringLiteral("Reisen"));
    ComPtr<IOrvelaTag> wanted;
    // Twelve children exceed the ten up to which a node is filled at once, so "Reisen" is loaded
    // lazily. The names are padded to two digits, "Reise 00" to "Reise 11", and the wanted one is
    // "Reise 07".
    for (int i = 0; i < 12; ++i) {
        ComPtr<IOrvelaTag> t = cattest::AddTheme(album.Get(), QStringLiteral("Reise %1").arg(i, 2, 10, QChar(u'0')), big.Get());
        if (i == 7)
            wanted = t;
    }
    // Gives the wanted theme a child, without which it could not be expanded and its state could
    // not be checked after the refill.
    cattest::AddTheme(album.Get(), QStringLiteral("Kurz"), wanted.Get());
    // Null lists and zero ids mean there is no earlier state to restore. The selection then falls
    // on the root heading, "Themes".
    Trees().FillCategoryTrees(nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0);
    EXPECT_EQ(Selected(1), QStringLiteral("Themes"));
    QTreeWidgetItem* bigNode = LocateThemeTreeNode(&Tree(1), album.Get(), big->GetId());
    ASSERT_TRUE(bigNode);
    bigNode->setExpanded(true); // lazy: more than ten children
    QTreeWidgetItem* wantedNode = LocateThemeTreeNode(&Tree(1), album.Get(), wanted->GetId());
    ASSERT_TRUE(wantedNode);
    wantedNode->setExpanded(true);
    Tree(1).SelectNodeSilently(wantedNode);

    ComPtr<IOrvelaIntList> themes, folders, routes, projects;
    // Starting at -1 shows that the save really wrote each id: the folder id must come back as 0,
    // meaning a selection that is no folder, and not just be left untouched.
    int t = -1, f = -1, r = -1, p = -1;
    Trees().SaveCategoryTreeState(themes, folders, routes, projects, t, f, r, p);
    ASSERT_TRUE(themes);
    // The two saved ids belong to "Reisen" and "Reise 07", the nodes expanded above.
    EXPECT_EQ(themes->GetCount(), 2);
    EXPECT_EQ(t, wanted->GetId());
    EXPECT_EQ(f, 0);

    // Routes are switched off: their tree keeps what it holds.
    album->SetOption(QStringLiteral("UseRoutes"), Variant(false));
    Tree(2).clear();
    // "alt" is a text no fill from this album would produce. If it is still the sole entry after
    // the refill, the routes tree was neither cleared nor added to.
    AddCategoryNode(&Tree(2), nullptr, QStringLiteral("alt"), NewCategoryNodeData(2, 0, 0, 0, {}));
    Trees().SaveCategoryTreeState(themes, folders, routes, projects, t, f, r, p);
    // A null list marks the switched-off tree. The variable was already passed to the first save,
    // so the second one must reset it as well as leave it unfilled.
    EXPECT_FALSE(routes);
    Trees().FillCategoryTrees(themes.Get(), folders.Get(), routes.Get(), projects.Get(), t, f, r, p);
    EXPECT_EQ(TopTexts(Tree(2)), QStringList{QStringLiteral("alt")});
    QTreeWidgetItem* again = Tree(1).GetSelectedNode();
    ASSERT_TRUE(again);
    // Compared by object id, since a refill may replace the tree items. Do not use bigNode or
    // wantedNode after FillCategoryTrees().
    EXPECT_EQ(CategoryNodeData(again)->ObjectId, wanted->GetId());
    EXPECT_TRUE(again->isExpanded());
    EXPECT_TRUE(again->parent()->isExpanded());
    EXPECT_EQ(again->childCount(), 1);
}

TEST_F(CategoryTreesTest, GoingToACategory)
{
    ComPtr<IOrvelaTag> alpen = cattest::AddTheme(album.Get(), QStringLiteral("Alpen"));
    ComPtr<IOrvelaPicture> a = Picture(QStringLiteral("A"));
    ComPtr<IOrvelaPicture> b = Picture(QStringLiteral("B"));
    ComPtr<IOrvelaPicture> c = Picture(QStringLiteral("C"));
    ComPtr<IOrvelaPicture> gone = Picture(QStringLiteral("Weg"));
    ComPtr<IOrvelaPicture> series = album->GetPictures()->AddSeries(Ids({b->GetId(), c->GetId()}).Get());
    gone->Delete(WordFalse);
    Trees().ReloadAlbumView();

    struct Case {
        const char* Name;
        int Page;                  // the page shown before
        TCategoryNodeData Target;
        QList<int> Pictures;       // empty: none given
        // A node that exists in each tree is shown on the current page: "Marked" is asked for with
        // kind 1 but selected on page 0. A theme exists in its own tree alone, so "Alpen" switches
        // from page 0 to page 1.
        int WantPage;
        const char* WantNode;
        // Tells whether a requested picture was found, not whether the node was reached. "A theme"
        // selects "Alpen" and still expects false, because no picture was given.
        bool WantResult;
        // Id of the series that must be open afterwards, or 0. Picture C sits inside a series, so
        // going to it has to open that series first.
        int WantSeries;
    } cases[] = {
        {"marked from folders", 0, Key(1, 4), {}, 0, "Marked", false, 0},
        {"a theme", 0, Key(1, 2, alpen->GetId()), {}, 1, "Alpen", false, 0},
        {"a series member", 1, Key(1, 0), {c->GetId()}, 1, "All pictures", true, series->GetId()},
        {"the recycle bin", 2, Key(2, 8), {gone->GetId()}, 2, "Recycle bin", true, 0},
        {"a picture nowhere", 3, Key(3, 0), {99999}, 3, "All pictures", false, 0},
    };
    // The cases share one logic and run in order, each from the state the last one left. The
    // recycle bin case thus also checks that the series opened just before it is closed again.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Name);
        view.activeKind = k.Page;
        const bool found = Trees().GoToCategory(k.Target, k.Pictures.isEmpty() ? nullptr : &k.Pictures, false);
        EXPECT_EQ(found, k.WantResult);
        EXPECT_EQ(view.activeKind, k.WantPage);
        EXPECT_EQ(Selected(uint8_t(k.WantPage)), QString::fromLatin1(k.WantNode));
        EXPECT_EQ(Logic().State.FOpenSeriesId, k.WantSeries);
        EXPECT_TRUE(Logic().State.FRefreshOnSelect);
        if (k.WantResult) {
            const int pos = view.thumbs.IndexOfId(k.Pictures.first());
            ASSERT_GE(pos, 0);
            EXPECT_EQ(view.thumbs.FocusIndex(), pos);
            EXPECT_TRUE(view.thumbs.GetMarked(pos));
        }
    }
    // A kind without a tree is a fault of the caller.
    EXPECT_THROW(Trees().GoToCategory(Key(5, 2, 1), nullptr, false), Exception);
}

TEST_F(CategoryTreesTest, PendingEditsAreSavedDroppedOrTheCommandAborted)
{
    int saves = 0, refills = 0;
    Logic().OnSavePropertiesPanel = [&](bool) { ++saves; };
    Logic().OnUpdatePropertiesPanel = [&] { ++refills; };
    TUserSettings* settings = GetUserSettings();
    // Flag 0 decides whether the question about unsaved edits is asked. It is set here because the
    // scripted answers below depend on the question appearing.
    settings->SetConfirmations(settings->GetConfirmations() | FlagBit(0));
    TAlbumFormState& s = Logic().State;

    s.FPropsModified = true;
    albums.dialogs.ExpectMessageNotAgain(mrYes, false);
    Trees().ConfirmPendingEdits();
    EXPECT_EQ(saves, 1);
    EXPECT_FALSE(s.FPropsModified);

    s.FPropsModified = true;
    albums.dialogs.ExpectMessageNotAgain(mrNo, false);
    Trees().ConfirmPendingEdits();
    EXPECT_EQ(saves, 1);
    // Counts both runs so far. After "No" the save count stays at 1 and the panel is refilled,
    // which replaces the dropped edits with the stored values.
    EXPECT_EQ(refills, 2);
    EXPECT_FALSE(s.FPropsModified);

    s.FPropsModified = true;
    albums.dialogs.ExpectMessageNotAgain(mrCancel, false);
    // Cancel aborts the calling command by exception and leaves the edits pending. The next two
    // steps rely on that: they do not set FPropsModified again. TryConfirmPendingEdits() reports
    // the same answer as false instead of throwing.
    EXPECT_THROW(Trees().ConfirmPendingEdits(), EAbort);
    EXPECT_TRUE(s.FPropsModified);
    albums.dialogs.ExpectMessageNotAgain(mrCancel, false);
    EXPECT_FALSE(Trees().TryConfirmPendingEdits());
    EXPECT_EQ(saves, 1);

    // The second argument is the "not again" choice. Here it comes with "No": the edits are
    // dropped, so saves stays at 1, and flag 0 is cleared, so the next pending edit raises no
    // question.
    albums.dialogs.ExpectMessageNotAgain(mrNo, true);
    Trees().ConfirmPendingEdits();
    EXPECT_FALSE(HasFlag(settings->GetConfirmations(), 0));
    EXPECT_EQ(saves, 1);
    // Five questions so far: Yes, No, Cancel, Cancel and No. The number must not grow in the last
    // step.
    ASSERT_EQ(albums.dialogs.Asked.size(), 5);
    EXPECT_TRUE(albums.dialogs.Asked[0].startsWith(QStringLiteral("message-notagain 0 Save changes")));

    // Switched off: saved without a question.
    s.FPropsModified = true;
    Trees().ConfirmPendingEdits();
    EXPECT_EQ(saves, 2);
    EXPECT_EQ(albums.dialogs.Asked.size(), 5);
    EXPECT_TRUE(albums.dialogs.Finished());
    EXPECT_TRUE(albums.dialogs.Unexpected.isEmpty());
}

TEST_F(CategoryTreesTest, RenamingShowsWhatTheAlbumStoredAndKeysActAsTheyShould)
{
    cattest::AddTheme(album.Get(), QStringLiteral("Alpen"));
    ComPtr<IOrvelaTag> berge = cattest::AddTheme(album.Get(), QStringLiteral("Berge"));
    Trees().ReloadAlbumView();
    QTreeWidgetItem* node = LocateThemeTreeNode(&Tree(1), album.Get(), berge->GetId());
    ASSERT_TRUE(node);
    ASSERT_TRUE(Trees().Editing(node));
    EXPECT_TRUE(Trees().EditSlotInUse());
    QString text = QStringLiteral("Alpen");
    // text goes in as the typed name and comes back as the stored one. "Alpen" is taken by a
    // sibling, so the album stores a different name, and the node has to show that name and not
    // the typed one.
    Trees().Edited(node, text);
    EXPECT_NE(text, QStringLiteral("Alpen")); // made unique among the siblings
    EXPECT_EQ(node->text(0), text);
    // Reads the name back through a clone filtered to this one theme, so the check sees what the
    // album holds and not what the node displays.
    ComPtr<IOrvelaTags> stored = album->GetTags()->Clone(WordFalse);
    stored->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(berge->GetId())));
    EXPECT_EQ(stored->First()->GetAttribute(QStringLiteral("Name")).AsString(), text);
    EXPECT_FALSE(Trees().EditSlotInUse());
    // Roots and virtual nodes are not renamed.
    EXPECT_FALSE(Trees().Editing(Tree(1).topLevelItem(2)));
    EXPECT_FALSE(Trees().Editing(Tree(1).topLevelItem(0)));

    // Delete during a label edit edits the text; otherwise it deletes the category.
    view.activeKind = 1;
    Tree(1).SelectNodeSilently(node);
    EXPECT_TRUE(Trees().KeyDown(&Tree(1), Qt::Key_Delete));
    EXPECT_TRUE(view.log.contains(QStringLiteral("DeleteCategory")));
    view.log.clear();
    Tree(1).show();
    // Qt opens no editor on an item without this flag, and LabelEditing() needs a real one. The
    // tree is shown just for this step and hidden again below.
    node->setFlags(node->flags() | Qt::ItemIsEditable);
    Tree(1).editItem(node, 0);
    ASSERT_TRUE(Tree(1).LabelEditing());
    // False hands the key back, so the open editor gets Delete for its text. True, as in the call
    // before, means the key is used up.
    EXPECT_FALSE(Trees().KeyDown(&Tree(1), Qt::Key_Delete));
    EXPECT_FALSE(view.log.contains(QStringLiteral("DeleteCategory")));
    Tree(1).hide();

    // F2 starts an edit of the selected node, and is consumed in every case.
    EXPECT_TRUE(Trees().KeyDown(&Tree(1), Qt::Key_F2));
    EXPECT_TRUE(view.log.contains(QStringLiteral("StartLabelEdit ") + text));
    Trees().CancelEdit();
    EXPECT_FALSE(Trees().EditSlotInUse());
    EXPECT_FALSE(Trees().KeyDown(&Tree(1), Qt::Key_A));
}

TEST_F(CategoryTreesTest, OnAReadOnlyAlbumF2IsConsumedWithoutAnEdit)
{
    cattest::AddTheme(album.Get(), QStringLiteral("Alpen"));
    // Has to happen before the first Trees() call: Logic() puts the album into its state once, and
    // a later reopening would leave it with the closed one.
    albums.Close(album);
    album = albums.Open(file, true);
    ASSERT_TRUE(IsTrue(album->IsReadOnly()));
    Trees().ReloadAlbumView();
    view.activeKind = 1;
    Tree(1).SelectNodeSilently(Tree(1).topLevelItem(2)->child(1));
    // F2 is reported as used although no edit starts, whereas Delete is refused and handed back.
    // The log and the free edit slot confirm that nothing was begun.
    EXPECT_TRUE(Trees().KeyDown(&Tree(1), Qt::Key_F2));
    EXPECT_FALSE(Trees().KeyDown(&Tree(1), Qt::Key_Delete));
    EXPECT_TRUE(view.log.filter(QStringLiteral("StartLabelEdit")).isEmpty());
    EXPECT_FALSE(Trees().EditSlotInUse());
}

TEST_F(CategoryTreesTest, PagesRestoreTheirSelectionAndOnlyAFixedFilterSurvivesANodeChange)
{
    ComPtr<IOrvelaTag> alpen = cattest::AddTheme(album.Get(), QStringLiteral("Alpen"));
    ComPtr<IOrvelaFolder> urlaub = cattest::AddFolder(album.Get(), QStringLiteral("Urlaub"));
    Trees().ReloadAlbumView();
    Choose(1, Key(1, 2, alpen->GetId()));
    view.activeKind = 0;
    Trees().PageChange();
    // The folder tree shows the selection it remembers.
    EXPECT_TRUE(SameCategoryNodeData(*CategoryNodeData(Tree(0).GetSelectedNode()), Trees().RememberedSelection(0)));
    Choose(0, Key(0, 2, urlaub->GetId()));
    view.activeKind = 1;
    // Moves the selection without the logic noticing. PageChange() must then go back to "Alpen",
    // the last node chosen through TreeChange() on this page, and not keep what the tree happens
    // to show.
    Tree(1).SelectNodeSilently(Tree(1).topLevelItem(0));
    Trees().PageChange();
    EXPECT_EQ(Selected(1), QStringLiteral("Alpen"));
    EXPECT_FALSE(Logic().State.FMapAutoSelect);
    view.activeKind = 3;
    Trees().PageChange();
    EXPECT_TRUE(Logic().State.FMapAutoSelect);

    TAlbumFormState& s = Logic().State;
    // One filter entry: kind 1 with the id of a theme. Being fixed, it survives the change to "All
    // pictures". Once the flag is off, the next node change to "Marked" removes it.
    s.FPictureFilters = {{1, alpen->GetId()}};
    s.FPictureFiltersFixed = true;
    Choose(1, Key(1, 0));
    ASSERT_EQ(s.FPictureFilters.size(), 1u);
    EXPECT_EQ(NodeImageIndex(Tree(1).GetSelectedNode()), 6); // the filter's image
    s.FPictureFiltersFixed = false;
    Choose(1, Key(1, 4));
    EXPECT_TRUE(s.FPictureFilters.empty());
    EXPECT_TRUE(view.log.contains(QStringLiteral("UpdateCheckMarks")));
}

TEST_F(CategoryTreesTest, ExpandingANodeTwiceLoadsItOnce)
{
    ComPtr<IOrvelaTag> big = cattest::AddTheme(album.Get(), QStringLiteral("Viele"));
    // Eleven is the smallest number above ten, so the node is loaded on expansion and not with the
    // first fill.
    for (int i = 0; i < 11; ++i)
        cattest::AddTheme(album.Get(), QStringLiteral("t%1").arg(i), big.Get());
    ComPtr<cattest::TCountingAlbum> counting(new cattest::TCountingAlbum(album));
    // Must precede Trees(), or the logic would be built on the plain album and the counter would
    // see no calls.
    Logic(counting.Get());
    Trees().FillCategoryTrees(nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0);
    QTreeWidgetItem* node = Tree(1).topLevelItem(2)->child(1);
    ASSERT_EQ(node->text(0), QStringLiteral("Viele"));
    const int before = counting->Count(QStringLiteral("Tags"));
    node->setExpanded(true);
    node->setExpanded(false);
    node->setExpanded(true);
    // The count is taken after the fill, so the one extra read is the first expansion. The second
    // finds the children in place; loading again would also show as more than 11 nodes.
    EXPECT_EQ(counting->Count(QStringLiteral("Tags")), before + 1);
    EXPECT_EQ(node->childCount(), 11);
}

namespace {

// A route that records its locks and names.
class TRecordingRoute : public TFakeRoute {
public:
    using TFakeRoute::TFakeRoute;
    // WordFalse is no refusal here: Editing() is expected to succeed with this return value.
    WordBool Lock() override
    {
        Log << QStringLiteral("Lock");
        return WordFalse;
    }
    void Unlock() override { Log << QStringLiteral("Unlock"); }
    // Stores something other than what it is given, as an album does when it makes a name unique.
    // "Runde" becomes "Runde (2)", which lets the test tell the stored name from the typed one.
    void SetAttribute(const QString& Name, const Variant& Value) override
    {
        Log << Name + u'=' + Value.AsString();
        Stored = Value.AsString() + QStringLiteral(" (2)");
    }
    Variant GetAttribute(const QString&) override { return Variant(Stored); }
    TDateTime GetModified() override { return Modified; }
    QStringList Log;
    QString Stored;
    TDateTime Modified = 0;
};

class TRouteAlbum : public TStubOrvelaDatabase {
public:
    TRouteAlbum() : Routes(std::make_shared<QList<ComPtr<IOrvelaRoute>>>()) {}
    WordBool IsReadOnly() override { return WordFalse; }
    ComPtr<IOrvelaRoutes> GetRoutes() override { return ComPtr<IOrvelaRoutes>(new TFakeRoutes(Routes)); }
    // Shared with each TFakeRoutes that GetRoutes() creates, so they work on the same list as the
    // test that appends to it.
    std::shared_ptr<QList<ComPtr<IOrvelaRoute>>> Routes;
};

} // namespace

TEST_F(CategoryTreesTest, TheRenameLockIsReleasedWhenTheEditEndsAndAVanishedObjectIsNotEdited)
{
    ComPtr<TRouteAlbum> routes(new TRouteAlbum);
    ComPtr<TRecordingRoute> route(new TRecordingRoute(5, Guid::Create()));
    routes->Routes->append(ComPtr<IOrvelaRoute>(route.Get()));
    Logic(routes.Get());
    QTreeWidgetItem* node = AddCategoryNode(&Tree(2), nullptr, QStringLiteral("Tour"), NewCategoryNodeData(2, 2, 5, 30, {}));
    // No route in the album has id 6, so this node stands for an object deleted after the tree was
    // filled. Editing it must fail without a message and without occupying the edit slot.
    QTreeWidgetItem* vanished =
        AddCategoryNode(&Tree(2), nullptr, QStringLiteral("Weg"), NewCategoryNodeData(2, 2, 6, 30, {}));

    ASSERT_TRUE(Trees().Editing(node));
    QString text = QStringLiteral("Runde");
    Trees().Edited(node, text);
    EXPECT_EQ(text, QStringLiteral("Runde (2)"));
    // The order matters: the lock is taken when the edit starts, the name is written under it, and
    // it is released last. After a cancelled edit the log has the same pair with no write between.
    EXPECT_EQ(route->Log, (QStringList{QStringLiteral("Lock"), QStringLiteral("Name=Runde"), QStringLiteral("Unlock")}));

    route->Log.clear();
    ASSERT_TRUE(Trees().Editing(node));
    Trees().CancelEdit();
    EXPECT_EQ(route->Log, (QStringList{QStringLiteral("Lock"), QStringLiteral("Unlock")}));
    EXPECT_EQ(node->text(0), QStringLiteral("Runde (2)"));

    EXPECT_FALSE(Trees().Editing(vanished));
    EXPECT_FALSE(Trees().EditSlotInUse());
    EXPECT_TRUE(albums.dialogs.Asked.isEmpty());

    // The cached waypoints stay current for changes under a second old.
    const TDateTime stamp = 45000.5;
    TAlbumFormState& s = Logic().State;
    s.FMapWaypointsStamp = stamp;
    s.FMapWaypoints = {ComPtr<IUnknown>(route.Get())};
    // TDateTime counts in days, so one second is 1 / 86400. Half a second after the stamp still
    // counts as unchanged; two seconds do not, and that check also empties the cached list.
    route->Modified = stamp + 0.5 / 86400;
    EXPECT_TRUE(Logic().CategoryFilter.IsWaypointCacheValid(route.Get()));
    EXPECT_EQ(s.FMapWaypoints.size(), 1);
    route->Modified = stamp + 2.0 / 86400;
    EXPECT_FALSE(Logic().CategoryFilter.IsWaypointCacheValid(route.Get()));
    EXPECT_TRUE(s.FMapWaypoints.isEmpty());
    EXPECT_FALSE(Logic().CategoryFilter.IsWaypointCacheValid(nullptr));
}

TEST_F(CategoryTreesTest, WhatEachNodeLists)
{
    ComPtr<IOrvelaTag> natur = cattest::AddTheme(album.Get(), QStringLiteral("Natur"));
    ComPtr<IOrvelaTag> berge = cattest::AddTheme(album.Get(), QStringLiteral("Berge"), natur.Get());
    ComPtr<IOrvelaFolder> reise = cattest::AddFolder(album.Get(), QStringLiteral("Reise"));
    ComPtr<IOrvelaFolder> tag1 = cattest::AddFolder(album.Get(), QStringLiteral("Tag 1"), reise.Get());
    ComPtr<IOrvelaPicture> top = Picture(QStringLiteral("Oben"));
    ComPtr<IOrvelaPicture> sub = Picture(QStringLiteral("Unten"));
    ComPtr<IOrvelaPicture> none = Picture(QStringLiteral("Nichts"));
    ComPtr<IOrvelaPicture> away = Picture(QStringLiteral("Fort"));
    ComPtr<IOrvelaPictures> all = album->GetPictures();
    // "Oben" goes to the parent theme and parent folder, "Unten" to the child of each. "Nichts"
    // and "Fort" get neither, so they make up the "not assigned" lists.
    all->AddToTagBatch(Ids({top->GetId()}).Get(), natur->GetId());
    all->AddToTagBatch(Ids({sub->GetId()}).Get(), berge->GetId());
    top->SetFolderId(reise->GetId());
    sub->SetFolderId(tag1->GetId());
    ComPtr<IOrvelaMedium> dvd = album->GetMedia()->Add();
    dvd->SetAttribute(QStringLiteral("Name"), Variant(QStringLiteral("DVD")));
    // Its image goes to the medium: a copy stands for the file on the disc.
    const QString copy = albums.Path(QStringLiteral("fort.jpg"));
    ASSERT_TRUE(QFile::copy(away->GetImageFile(), copy));
    away->TakeOffline(dvd.Get(), copy, QString(), QString());
    ASSERT_EQ(away->GetImageOfflineId(), dvd->GetId());
    SetViewOption(25, true);
    Trees().ReloadAlbumView();

    auto listed = [&](uint8_t Kind, const TCategoryNodeData& NodeKey) {
        Choose(Kind, NodeKey);
        return view.thumbs.IdSet();
    };
    const int t = top->GetId(), s = sub->GetId(), n = none->GetId(), a = away->GetId();
    struct Case {
        const char* Name;
        bool Subordinate;
        uint8_t Kind;
        TCategoryNodeData Node;
        std::set<int> Want;
    } cases[] = {
        {"themes not assigned", false, 1, Key(1, 3), {n, a}},
        {"folders not assigned", false, 0, Key(0, 3), {n, a}},
        {"a theme", false, 1, Key(1, 2, natur->GetId()), {t}},
        {"a theme with its sub-themes", true, 1, Key(1, 2, natur->GetId()), {t, s}},
        {"a folder with its sub-folders", true, 0, Key(0, 2, reise->GetId()), {t, s}},
        {"the root", false, 0, Key(0, 1), {}},
        {"the offline heading", false, 1, Key(1, 7, 0), {}},
        {"a medium", false, 1, Key(1, 7, dvd->GetId()), {a}},
        {"all pictures", false, 2, Key(2, 0), {t, s, n, a}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Name);
        // Set before the node is chosen, because the choice builds the list. For "Natur" the
        // option turns {Oben} into {Oben, Unten}.
        SetViewOption(26, k.Subordinate);
        EXPECT_EQ(listed(k.Kind, k.Node), k.Want);
    }

    // One picture against a node: sub-themes count, sub-folders do not.
    SetViewOption(26, true);
    TAlbumCategoryFilter& filter = Logic().CategoryFilter;
    EXPECT_TRUE(filter.PictureMatchesNode(sub.Get(), Key(1, 2, natur->GetId())));
    // Differs from the listing on purpose of this check: with the same option on, the folder
    // "Reise" lists this picture from its sub-folder, yet the single-picture test says no. Code
    // that uses one cannot assume the answer of the other.
    EXPECT_FALSE(filter.PictureMatchesNode(sub.Get(), Key(0, 2, reise->GetId())));
    EXPECT_TRUE(filter.PictureMatchesNode(none.Get(), Key(1, 3)));
    EXPECT_FALSE(filter.PictureMatchesNode(top.Get(), Key(1, 3)));
    EXPECT_TRUE(filter.PictureMatchesNode(away.Get(), Key(1, 7, dvd->GetId())));
    EXPECT_FALSE(filter.PictureMatchesNode(top.Get(), Key(1, 1)));
    SetViewOption(26, false);

    // An open series' members stay listed under "Marked", and its deleted members in the
    // recycle bin, which lists the deleted pictures.
    ComPtr<IOrvelaPicture> series = all->AddSeries(Ids({t, s}).Get());
    // Chooses the node first and sets the open series afterwards by hand; the reload then rebuilds
    // the list with the series open. The ids returned are from that second list.
    auto openSeries = [&](const TCategoryNodeData& Node) {
        Choose(1, Node);
        Logic().State.FOpenSeriesId = series->GetId();
        Logic().PictureList.ReloadPictureList();
        return view.thumbs.IdSet();
    };
    EXPECT_EQ(openSeries(Key(1, 4)), (std::set<int>{t, s}));
    sub->Delete(WordFalse);
    // The bin shows just the deleted member "Unten". "Oben" belongs to the same open series but is
    // not deleted.
    EXPECT_EQ(openSeries(Key(1, 8)), std::set<int>{s});
    Logic().State.FOpenSeriesId = 0;

    // Nothing marked: the marked pictures are none, not all.
    Choose(2, Key(2, 0));
    view.thumbs.UnmarkAll();
    ComPtr<IOrvelaPictures> marked;
    QList<int> markedIds;
    filter.GetMarkedPictures(&markedIds, marked);
    EXPECT_FALSE(marked->First());
    EXPECT_TRUE(markedIds.isEmpty());
    view.thumbs.SetMarked(view.thumbs.IndexOfId(n), true);
    filter.GetMarkedPictures(&markedIds, marked);
    ASSERT_TRUE(marked->First());
    EXPECT_EQ(markedIds, QList<int>{n});
}

namespace {

// Answers the two search dialogs from its fields and logs the calls. By default a quick search is
// confirmed with null options, which is how an empty input looks to the caller.
class TFakeSearchDialogs : public ISearchDialogs {
public:
    int QuickSearch(ComPtr<IOrvelaSearchOptions>& Options) override
    {
        Log << QStringLiteral("quick");
        Options = QuickOptions;
        return QuickAnswer;
    }
    // The entered criteria travel through the shared GetSearchOptions(), not through Preset. They
    // are cleared first, so that "Strand" from one search does not join "Gipfel" in the next.
    bool DetailSearch(IOrvelaDatabase*, IOrvelaSearchOptions* Preset) override
    {
        Log << QStringLiteral("detail %1").arg(Preset ? QStringLiteral("preset") : QStringLiteral("none"));
        ComPtr<IOrvelaSearchOptions> options = GetSearchOptions();
        options->Clear();
        options->SetSearchCriteria(scSearchItems);
        options->GetSearchWords()->Add(Word);
        options->GetProperties()->Add(QStringLiteral("Title"));
        return DetailOk;
    }
    QStringList Log;
    ComPtr<IOrvelaSearchOptions> QuickOptions;
    int QuickAnswer = srQuickOK;
    bool DetailOk = true;
    QString Word;
};

} // namespace

TEST_F(CategoryTreesTest, SearchCommands)
{
    Picture(QStringLiteral("Gipfel"));
    Picture(QStringLiteral("Tal"));
    Trees().ReloadAlbumView();
    view.activeKind = 0;
    TFakeSearchDialogs dialogs;
    SetSearchDialogs(&dialogs);

    // An empty quick search yields no options: nothing happens.
    Logic().CategoryFilter.SearchPictures(true);
    EXPECT_EQ(dialogs.Log, QStringList{QStringLiteral("quick")});
    EXPECT_FALSE(view.log.contains(QStringLiteral("ShowWaitWindow")));
    EXPECT_FALSE(IsTrue(album->HasSearchResult()));

    // A detail search that finds nothing says so and selects no node.
    dialogs.Word = QStringLiteral("Strand");
    albums.dialogs.ExpectMessage(mrOK);
    const QString before = Selected(0);
    Logic().CategoryFilter.SearchPictures(false);
    EXPECT_EQ(albums.dialogs.Asked.value(0),
              QStringLiteral("message 2 Nothing found using the entered search criteria."));
    EXPECT_EQ(Selected(0), before);
    EXPECT_FALSE(TopTexts(Tree(0)).contains(QStringLiteral("Search results")));
    // The filter text matches both log entries, so this checks that the wait window was shown once
    // and also hidden when nothing was found. The empty quick search before it added none.
    EXPECT_EQ(view.log.filter(QStringLiteral("WaitWindow")),
              (QStringList{QStringLiteral("ShowWaitWindow"), QStringLiteral("HideWaitWindow")}));

    // "Detail Search..." from the quick search, then found: the result is shown.
    dialogs.Log.clear();
    dialogs.QuickAnswer = srDetailSearch;
    dialogs.Word = QStringLiteral("Gipfel");
    Logic().CategoryFilter.SearchPictures(true);
    // The detail dialog opens after the quick one and gets no preset, since the quick search
    // returned no options.
    EXPECT_EQ(dialogs.Log, (QStringList{QStringLiteral("quick"), QStringLiteral("detail none")}));
    EXPECT_EQ(Selected(0), QStringLiteral("Search results"));
    EXPECT_EQ(view.thumbs.GetCount(), 1);
    // Page 0 is showing, but the result node must be added to the other trees too, here checked on
    // Projects.
    EXPECT_TRUE(TopTexts(Tree(3)).contains(QStringLiteral("Search results")));
    EXPECT_TRUE(albums.dialogs.Unexpected.isEmpty());
}
