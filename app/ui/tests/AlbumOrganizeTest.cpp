// The album window's edit and organize commands, removing and assigning pictures and the
// drag and drop on the category trees, against real local albums with the global undo,
// recording dialogs and a recording window host; the trees are never shown.

#include "AlbumTestSupport.h"
#include "LockRefusingAlbum.h"

#include "app/core/DragObjects.h"
#include "app/core/OrvelaUndo.h"
#include "app/dialogs/CategoryOps.h"
#include "app/ui/AlbumOrganize.h"
#include "common/base/XValueText.h"
#include "model/widgets/tests/CategoryTreeTestSupport.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>

using namespace uitest;

namespace {

// Read as days since 30 December 1899, 45026 is 10 April 2023 and the .5 is noon. Picture() gives
// this same value to each picture it makes, so tests tell pictures apart by title and id, not by
// time.
constexpr double April10 = 45026.5;

// Takes the place of the real dialogs. A call appends a line to Asked and then answers from the
// preset fields. Left at their defaults, DeleteAnswer, Organize and Choice make their dialogs act
// as cancelled, so a test must set the one it needs before running the command.
class TRecordingDialogs : public IOrganizeDialogs {
public:
    // The line is written before the answer replaces Mode, so its last number is the mode the
    // caller proposed, not the one chosen. The preset answer is handed back without comparing it
    // with Allowed.
    bool DeletePictures(uint8_t NodeType, uint8_t Kind, TRemovalModes Allowed, uint8_t& Mode) override
    {
        Asked << QStringLiteral("delete %1 %2 %3 %4").arg(NodeType).arg(Kind).arg(Allowed).arg(Mode);
        // A negative answer stands for cancel: Mode keeps the proposed value and the caller gets
        // false.
        if (DeleteAnswer < 0)
            return false;
        Mode = uint8_t(DeleteAnswer);
        return true;
    }
    bool OrganizePictures(QWidget*, IOrvelaDatabase*, TOrganizeAssignment& State) override
    {
        // The copy is taken before the callback edits State. Shown therefore holds what the
        // command offered to the user, while State carries the user's choice back.
        Shown = State;
        Asked << QStringLiteral("organize");
        // Calling an empty std::function would throw, so a callback that was not set counts as
        // cancel.
        return Organize ? Organize(State) : false;
    }
    // Returns false, as if closed without a change. Tests can check that the dialog was reached
    // and with which node type and kind: a theme node gives "properties 2 1".
    bool CategoryProperties(QWidget*, IOrvelaDatabase*, uint8_t NodeType, uint8_t Kind, IUnknown*) override
    {
        Asked << QStringLiteral("properties %1 %2").arg(NodeType).arg(Kind);
        return false;
    }
    void EditRights(QWidget*, IOrvelaDatabase*, IOrvelaTrustees*, IOrvelaTrustees*) override
    {
        Asked << QStringLiteral("rights");
    }
    bool SelectCategory(QWidget*, IOrvelaDatabase*, const TCategoryNodeData&, TCategoryNodeData& Chosen) override
    {
        Asked << QStringLiteral("select");
        // Without a preset Choice the call counts as cancelled and Chosen is left as the caller
        // passed it.
        if (!Choice)
            return false;
        Chosen = *Choice;
        return true;
    }
    int DeleteAnswer = -1; // the mode chosen; -1 cancels
    // Plays the user: it may edit the assignment, and its result is OK (true) or cancel (false).
    // The tests' lambdas capture locals by reference, so it must not be called once the test body
    // has ended.
    std::function<bool(TOrganizeAssignment&)> Organize;
    // Holds the state of the latest call; an earlier one is overwritten.
    TOrganizeAssignment Shown;
    std::optional<TCategoryNodeData> Choice;
    // Grows through the whole test, so checks either compare the full list or look at last(). It
    // is separate from albums.dialogs.Asked, which collects the message boxes.
    QStringList Asked;
};

// Answers for the album window. Calls from the commands are written to Log as text, so a test can
// compare both which calls came and in what order; Active and Mode are the answers it gives back.
class TRecordingHost : public IAlbumOrganizeHost {
public:
    QWidget* DialogOwner() override { return nullptr; }
    void SelectMapForView() override { Log << QStringLiteral("SelectMapForView"); }
    void FillPresentationView() override { Log << QStringLiteral("FillPresentationView"); }
    void BuildPresentationMenus() override { Log << QStringLiteral("BuildPresentationMenus"); }
    // Left out of Log on purpose of comparison: tests that expect an empty or exact Log are not
    // affected by this call.
    void RemovePresentationItems(int) override {}
    void ClearMapTracks() override { Log << QStringLiteral("ClearMapTracks"); }
    void ImportPictures(const TCategoryNodeData*) override { Log << QStringLiteral("ImportPictures"); }
    void TakeBackOfflinePictures(IOrvelaPictures*) override { Log << QStringLiteral("TakeBack"); }
    void SeriesCommand(int Mode) override { Log << QStringLiteral("SeriesCommand %1").arg(Mode); }
    void DeleteMapViewState(IOrvelaMap* Map) override
    {
        // The view states go while the project still is there.
        ComPtr<IOrvelaProjects> projects = Album->GetProjects()->Clone(WordFalse);
        // FirstEx reports the number of matches here. With the filter cleared that is the number
        // of projects in the album at the moment of the call, which shows in the log line whether
        // the deletion had already begun.
        int count = 0;
        projects->GetFilter()->Clear();
        projects->FirstEx(count);
        Log << QStringLiteral("DeleteMapViewState %1 projects %2").arg(Map->GetId()).arg(count);
    }
    TActiveControl ActiveControl() override { return Active; }
    void TextCommand(int Command) override { Log << QStringLiteral("TextCommand %1").arg(Command); }
    void DeletePresentationItems() override { Log << QStringLiteral("DeletePresentationItems"); }
    void SelectAllPresentationItems() override { Log << QStringLiteral("SelectAllPresentationItems"); }
    int ViewMode() override { return Mode; }
    void OrganizeProjectMaps(int ProjectId) override { Log << QStringLiteral("OrganizeProjectMaps %1").arg(ProjectId); }

    // Not owned. SetUp points it at the fixture's album, which must stay open while the host can
    // be called; DeleteMapViewState reads it without a null check.
    IOrvelaDatabase* Album = nullptr;
    // Decides how the edit commands behave: a text field gets TextCommand, the thumbnail view gets
    // the picture commands, and Other gets neither.
    TActiveControl Active = TActiveControl::Other;
    int Mode = 0;
    QStringList Log;
};

// A loader that also counts its access lock.
class TCountingLoader : public TRecordingLoader {
public:
    // Counts first and then passes on to the recording base class, so the calls are still recorded
    // there.
    void BeginAccess() override
    {
        ++Accesses;
        TRecordingLoader::BeginAccess();
    }
    void EndAccess() override
    {
        --Accesses;
        TRecordingLoader::EndAccess();
    }
    // Begins minus ends. Zero after a command means that both came equally often, also when the
    // command ended with an exception. It does not prove that access was taken at all.
    int Accesses = 0;
};

// The window's delete operation, as the form runs it.
class TRemovalCommands : public TNoPictureCommands {
public:
    explicit TRemovalCommands(TAlbumPictureRemoval& Removal) : removal_(Removal) {}
    // Action becomes the mode that Removal proposes to the user; the second parameter is not used.
    // Edit.Delete reaches TAlbumPictureRemoval by this way, through the commands object set in
    // Logic().
    void DeletePictures(int Action, int) override { removal_.RemovePictures(uint8_t(Action), 0, false); }

private:
    // Refers to a member of the fixture's organize object. TearDown takes the commands out of the
    // form logic before it destroys organize, so no call comes through a dead reference.
    TAlbumPictureRemoval& removal_;
};

// Each test gets a new local album, and the form logic is built on the first use of Logic(), O()
// or a helper that needs them. A test can thus fill the album first and have the trees show its
// content from the start. Most checks then read the album again by id instead of trusting objects
// held since the setup.
class AlbumOrganizeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        file = albums.NewAlbum(QStringLiteral("Reise.ova"));
        album = albums.Open(file);
        ASSERT_TRUE(album);
        TUserSettings* s = GetUserSettings();
        // The settings are shared by the whole process and TearDown does not restore them. Tests
        // here switch on bit 26 (pictures of sub-folders listed) and bit 27 (series listed instead
        // of members), so each test must start with them cleared.
        s->SetViewOpts(s->GetViewOpts() & ~(FlagBit(25) | FlagBit(26) | FlagBit(27)));
        // The replaced dialogs are kept for TearDown. The recorder is a member of the fixture, and
        // leaving it installed would keep a pointer to a destroyed object.
        previousDialogs = SetOrganizeDialogs(&dialogs);
        // The host gets the plain album, even in a test that later gives Logic() a wrapper around
        // it.
        host.Album = album.Get();
    }
    void TearDown() override
    {
        // A dialog that came up without a matching Expect call is collected in Unexpected and
        // fails the test here, with its text in the output.
        EXPECT_TRUE(albums.dialogs.Unexpected.isEmpty()) << albums.dialogs.Unexpected.join(u'\n').toStdString();
        SetOrganizeDialogs(previousDialogs);
        // A test that did not need the form logic has none to take down. Otherwise the order
        // matters: commands unhooked, classes unregistered, album reference released, and then the
        // objects destroyed from the dependent ones down to logic.
        if (logic) {
            logic->SetCommands(nullptr);
            // The classes can be unregistered just when they were registered; the current picture
            // is let go first.
            if (logic->State.FClassesRegistered) {
                logic->Loading.SetCurrentPicture(nullptr);
                logic->Loading.UnregisterClasses();
            }
            logic->State.FDatabase.Reset();
            // organize holds a reference to *logic, so it has to be destroyed before logic.
            organize.reset();
            commands.reset();
            logic.reset();
        }
        // The trees belong to view and outlive logic, so their nodes are removed by hand while the
        // album is still open.
        for (TXspSkinTreeView& tree : view.trees)
            tree.clear();
        loader.Reset();
        // Closing comes last, after the form logic, the trees and the loader have let go of their
        // references.
        albums.Close(album);
    }
    // Builds everything on the first call and afterwards returns the same object, ignoring Db. A
    // test that wants a wrapped album must therefore pass it in the first call, before O(), Show()
    // or Fresh() have built the logic on the plain one.
    TAlbumFormLogic& Logic(IOrvelaDatabase* Db = nullptr)
    {
        if (!logic) {
            loader = ComPtr<TCountingLoader>(new TCountingLoader());
            logic = std::make_unique<TAlbumFormLogic>(view, ComPtr<IObjectLoader>(loader.Get()));
            logic->State.FDatabase = Db ? ComPtr<IOrvelaDatabase>(Db) : album;
            logic->Loading.RegisterClasses();
            // From here on the logic no longer counts as opening the album, so the reload below
            // and the later commands run as in an open window.
            logic->State.FOpening = false;
            for (TXspSkinTreeView& tree : view.trees)
                tree.OnExpanding = [this](QObject*, QTreeWidgetItem* Node, bool&) {
                    logic->CategoryTrees.Expanding(Node);
                };
            // organize keeps a reference to logic, and commands one to organize->Removal, which
            // fixes the order of these lines.
            organize = std::make_unique<TAlbumOrganize>(*logic, host);
            commands = std::make_unique<TRemovalCommands>(organize->Removal);
            logic->SetCommands(commands.get());
            // Done last, when the handlers and commands are in place. It fills the trees from what
            // the album holds now; TheSummerCase adds themes later and has to reload again in each
            // round.
            logic->CategoryTrees.ReloadAlbumView();
        }
        return *logic;
    }
    TAlbumOrganize& O()
    {
        // Makes sure that organize exists, so O() may be the first call of a test.
        Logic();
        return *organize;
    }
    TAlbumCategoryTrees& Trees() { return Logic().CategoryTrees; }
    TXspSkinTreeView& Tree(uint8_t Kind) { return view.trees[Kind]; }
    // The kinds index the trees: 0 folders, 1 themes, 3 projects. Node types used here are 0 all
    // pictures, 1 the root, 2 a category with its id, 3 not assigned, 4 marked, 7 a medium and 8
    // the recycle bin; for example Key(1, 2, 5) is the theme with id 5.
    static TCategoryNodeData Key(uint8_t Kind, uint8_t NodeType, int Id = 0)
    {
        TCategoryNodeData key;
        InitCategoryNodeData(Kind, NodeType, Id, -1, QString(), key);
        return key;
    }
    QTreeWidgetItem* Node(uint8_t Kind, uint8_t NodeType, int Id = 0)
    {
        // Gives null when the tree has no such node, and tests use this to check that a category
        // has gone from the tree.
        return FindCategoryTreeNode(&Tree(Kind), Key(Kind, NodeType, Id));
    }
    // Shows a category as a click does.
    void Show(uint8_t Kind, uint8_t NodeType, int Id = 0)
    {
        Trees().GoToCategory(Key(Kind, NodeType, Id), nullptr, true);
    }
    QString Selected(uint8_t Kind)
    {
        // Without a selected node the result is empty, so a comparison with a name fails as a
        // normal check instead of reading through a null pointer.
        QTreeWidgetItem* node = Tree(Kind).GetSelectedNode();
        return node ? node->text(0) : QString();
    }
    // Marks the listed pictures with these ids (none listed: a test fault).
    void Mark(std::initializer_list<int> Ids)
    {
        // Earlier marks are dropped first, so exactly the given pictures are marked afterwards.
        view.thumbs.UnmarkAll();
        for (int id : Ids) {
            const int pos = view.thumbs.IndexOfId(id);
            // ASSERT leaves just this helper, not the calling test: the failure is reported and
            // the test goes on with fewer marks. The usual cause is that the category shown does
            // not list the picture.
            ASSERT_GE(pos, 0) << "picture " << id << " is not listed";
            view.thumbs.SetMarked(pos, true);
        }
    }
    ComPtr<IOrvelaPicture> Picture(const QString& Title) { return albums.AddPicture(album.Get(), Title, April10); }
    // Looks the picture up again by id, so a check sees what is stored rather than what an older
    // object remembers. Pictures in the recycle bin are found too; those deleted for good are not,
    // and tests look for them with FindPictureById directly.
    ComPtr<IOrvelaPicture> Fresh(int Id)
    {
        ComPtr<IOrvelaPicture> p = Logic().CategoryFilter.FindPictureById(Id);
        EXPECT_TRUE(p);
        return p;
    }
    std::set<int> ThemesOf(int Id)
    {
        // A set makes the comparison independent of the order of the tags. It also hides a tag
        // that is listed twice.
        std::set<int> out;
        ComPtr<IOrvelaIntList> tags = Fresh(Id)->GetTagIds();
        for (int i = 0; i < tags->GetCount(); ++i)
            out.insert(tags->GetItem(i));
        return out;
    }
    static ComPtr<IOrvelaIntList> Ids(std::initializer_list<int> Values)
    {
        ComPtr<TOrvelaIntList> list = TOrvelaIntList::Create();
        for (int v : Values)
            list->Add(v);
        return ComPtr<IOrvelaIntList>(list.Get());
    }
    static QStringList ChildTexts(QTreeWidgetItem* Node)
    {
        QStringList out;
        // Node is tested before childCount() is called, so a null node gives an empty list. The
        // texts keep the order of the tree, which lets a test check its sorting.
        for (int i = 0; Node && i < Node->childCount(); ++i)
            out << Node->child(i)->text(0);
        return out;
    }
    template <class TCollection>
    static QStringList Names(ComPtr<TCollection> Collection)
    {
        QStringList out;
        // This changes the filter of the collection passed in. Callers hand over a clone or a
        // children collection of their own, not the collection that the album itself works with.
        Collection->GetFilter()->Clear();
        for (auto c = Collection->First(); c; c = Collection->Next())
            out << VariantToDisplayText(c->GetAttribute(QStringLiteral("Name")));
        // Sorting makes the result independent of the order in which the collection runs, so
        // Names() cannot be used to check an order.
        out.sort();
        return out;
    }
    ComPtr<IOrvelaUndo> Undo() { return GetUndo(); }
    // Undo is shared between albums and is therefore counted by the album's identifier. Preparing
    // an album can record steps as well, so tests compare the count before and after a command
    // instead of expecting a fixed number.
    int UndoCount() { return Undo()->GetUndoCount(album->GetIdentifier()); }

    // Declared first and so destroyed last, after the members that work on its albums.
    TLocalAlbums albums;
    QString file;
    ComPtr<IOrvelaDatabase> album;
    TFakeAlbumView view;
    TRecordingDialogs dialogs;
    IOrganizeDialogs* previousDialogs = nullptr;
    TRecordingHost host;
    ComPtr<TCountingLoader> loader;
    // Empty until Logic() is called; TearDown reads from this whether there is anything to take
    // down.
    std::unique_ptr<TAlbumFormLogic> logic;
    std::unique_ptr<TAlbumOrganize> organize;
    std::unique_ptr<TRemovalCommands> commands;
};

// The edge length of the picture's stored thumbnail as it decodes.
int ThumbEdge(IOrvelaPicture* Picture)
{
    ComPtr<IStream> stream = Picture->GetThumbnail();
    QByteArray bytes;
    if (!stream)
        return 0;
    // The position of the stream is not known here, so it is set to the start; otherwise the image
    // header could be missed.
    stream->Seek(0, STREAM_SEEK_SET, nullptr);
    char chunk[4096];
    ULONG read = 0;
    // Read may deliver fewer bytes than asked for, and at the end it may return S_FALSE, which
    // still counts as succeeded. The test of read > 0 is what ends the loop.
    while (SUCCEEDED(stream->Read(chunk, ULONG(sizeof chunk), &read)) && read > 0)
        bytes.append(chunk, qsizetype(read));
    QBuffer buffer(&bytes);
    // The reader opens the buffer itself, as it has not been opened yet.
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    // An unreadable image gives an invalid size of -1 by -1 and so -1 here; a missing thumbnail
    // gave 0 above. Callers check for a value above 0 to rule out both.
    return std::max(size.width(), size.height());
}

} // namespace

// ---------------------------------------------------------------------------------------
// Undo and redo

TEST_F(AlbumOrganizeTest, UndoingAThemeDeletionRefillsTheTreesAndSelectsTheTheme)
{
    ComPtr<IOrvelaTag> alpen = cattest::AddTheme(album.Get(), QStringLiteral("Alpen"));
    const int id = alpen->GetId();
    // Just the id is kept for the checks after the deletion, and the test holds no object of the
    // deleted theme.
    alpen.Reset();
    view.activeKind = 1;
    Show(1, 2, id);
    // Queues the answer to the confirmation. It has to be set before Delete, which asks at once.
    albums.dialogs.ExpectMessage(mrYes);
    O().Organize.Delete(false);
    // Both places are checked: the node must leave the tree and the theme must leave the album.
    EXPECT_FALSE(Node(1, 2, id));
    EXPECT_FALSE(FetchCategoryById(album->GetTags(), id));

    Show(0, 1); // the folders page is shown when the undo comes
    // False is undo and true is redo, here and in the other tests.
    O().Edit.Undo(false);
    EXPECT_EQ(view.activeKind, 1);
    EXPECT_EQ(Selected(1), QStringLiteral("Alpen"));
    // The restored theme may carry a new id; the node selected is that theme's.
    ComPtr<IOrvelaTags> all = album->GetTags()->Clone(WordFalse);
    all->GetFilter()->Clear();
    // Alpen was the album's one theme, so the first entry of the unfiltered collection is the
    // restored one, whatever its id.
    ComPtr<IOrvelaTag> restored = all->First();
    ASSERT_TRUE(restored);
    ASSERT_TRUE(CategoryNodeData(Tree(1).GetSelectedNode()));
    EXPECT_EQ(CategoryNodeData(Tree(1).GetSelectedNode())->ObjectId, restored->GetId());
    EXPECT_TRUE(host.Log.contains(QStringLiteral("SelectMapForView")));
    EXPECT_TRUE(view.log.contains(QStringLiteral("UpdateCheckMarks")));
}

// After an undo the category shown follows the picture's present place: the recycle bin if it is
// there, otherwise "All pictures" when the shown category does not contain it. The picture also
// gets the focus, so the user sees what was changed.
TEST_F(AlbumOrganizeTest, UndoShowsTheRestoredPictureWhereItNowIs)
{
    ComPtr<IOrvelaTag> alpen = cattest::AddTheme(album.Get(), QStringLiteral("Alpen"));
    ComPtr<IOrvelaPicture> inBin = Picture(QStringLiteral("Weg"));
    ComPtr<IOrvelaPicture> elsewhere = Picture(QStringLiteral("Tal"));
    // Two steps are recorded, deleting and restoring. The undo below reverts the second, which
    // puts the picture back into the recycle bin.
    inBin->Delete(WordFalse);
    inBin->Undelete(); // "Restore"; its undo takes the picture back into the recycle bin
    Logic();
    view.activeKind = 1;
    Show(1, 2, alpen->GetId());
    O().Edit.Undo(false);
    EXPECT_EQ(Selected(1), QStringLiteral("Recycle bin"));
    // Nothing focused would give a negative index, and GetItem must not be called with it.
    ASSERT_GE(view.thumbs.FocusIndex(), 0);
    EXPECT_EQ(view.thumbs.GetItem(view.thumbs.FocusIndex())->Id, inBin->GetId());

    // A change of a picture outside the shown theme shows "All pictures" with it.
    Show(1, 2, alpen->GetId());
    elsewhere->SetAttribute(QStringLiteral("Title"), Variant(QStringLiteral("Talblick")));
    O().Edit.Undo(false);
    EXPECT_EQ(Selected(1), QStringLiteral("All pictures"));
    ASSERT_GE(view.thumbs.FocusIndex(), 0);
    EXPECT_EQ(view.thumbs.GetItem(view.thumbs.FocusIndex())->Id, elsewhere->GetId());
    EXPECT_EQ(VariantToDisplayText(Fresh(elsewhere->GetId())->GetAttribute(QStringLiteral("Title"))),
              QStringLiteral("Tal"));
    // Redo shows it again.
    O().Edit.Undo(true);
    EXPECT_EQ(VariantToDisplayText(Fresh(elsewhere->GetId())->GetAttribute(QStringLiteral("Title"))),
              QStringLiteral("Talblick"));
}

// Thumbnails cached by the loader must be dropped when an undo changes coordinates. For a single
// picture this is one entry, logged as "Remove class id"; for a compound step the whole class
// goes, logged as "Remove class *".
TEST_F(AlbumOrganizeTest, UndoingCoordinatesDropsOneThumbnailOrTheWholeClass)
{
    ComPtr<IOrvelaPicture> a = Picture(QStringLiteral("A"));
    ComPtr<IOrvelaPicture> b = Picture(QStringLiteral("B"));
    Logic();
    const uint16_t cls = Logic().State.FThumbnailClass;
    a->SetPosition(Variant(49.0), Variant(8.0));
    // Remembers how many loader calls there were, so mid() below leaves just those made by the
    // undo.
    const int before = int(loader->Calls().size());
    O().Edit.Undo(false);
    QStringList calls = loader->Calls().mid(before);
    EXPECT_TRUE(calls.contains(QStringLiteral("Remove %1 %2").arg(cls).arg(a->GetId()))) << calls.join(u'\n').toStdString();
    EXPECT_FALSE(calls.contains(QStringLiteral("Remove %1 *").arg(cls)));

    // Joins the changes of both pictures into one undo step marked as coordinates. 50 is the kind
    // that an undo reports for pictures, as TheRecycleBinAndSeries checks.
    Undo()->BeginCompoundOperation(album.Get(), 50, uoCoordinates, WordTrue);
    a->SetPosition(Variant(49.0), Variant(8.0));
    b->SetPosition(Variant(48.0), Variant(9.0));
    Undo()->EndCompoundOperation(album.Get());
    const int compound = int(loader->Calls().size());
    O().Edit.Undo(false);
    calls = loader->Calls().mid(compound);
    EXPECT_TRUE(calls.contains(QStringLiteral("Remove %1 *").arg(cls))) << calls.join(u'\n').toStdString();
    // B had no position before, so the undo has to leave the attribute null and not zero.
    EXPECT_TRUE(Fresh(b->GetId())->GetAttribute(QStringLiteral("GPS_Latitude")).IsNull());
}

TEST_F(AlbumOrganizeTest, UndoingAnAdjustmentRebuildsTheThumbnailOnALocalAlbum)
{
    ComPtr<IOrvelaPicture> a = Picture(QStringLiteral("A"));
    Logic();
    a->SetAttribute(QStringLiteral("ImageFilter"), Variant(QStringLiteral("1;2"))); // recorded as "Adjust"
    // A thumbnail far smaller than the album's: the undo makes it again at the album's size.
    a->RebuildThumbnail(8, QString(), 24, 0, WordFalse);
    // The size is measured instead of assumed, because the rebuild decides the real edge length.
    const int small = ThumbEdge(Fresh(a->GetId()).Get());
    // A missing or unreadable thumbnail would give 0 or less, and the comparison at the end would
    // then prove nothing.
    ASSERT_GT(small, 0);
    O().Edit.Undo(false);
    EXPECT_TRUE(Fresh(a->GetId())->GetAttribute(QStringLiteral("ImageFilter")).IsNull());
    // Restoring the attribute alone would leave the small image in place; a longer edge shows that
    // the thumbnail was made again.
    EXPECT_GT(ThumbEdge(Fresh(a->GetId()).Get()), small);
}

TEST_F(AlbumOrganizeTest, UndoDuringACompoundOperationIsRefusedAndReleasesCursorAndLoader)
{
    Picture(QStringLiteral("A"));
    Logic();
    // Leaves an operation open, which is the state in which an undo has to be refused.
    Undo()->BeginCompoundOperation(album.Get(), 50, uoNone, WordFalse);
    try {
        O().Edit.Undo(false);
        // Reached when Undo returns normally; without this line a missing exception would pass
        // unnoticed.
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        // The message is compared too, so that another error of the same class does not pass as
        // the expected refusal.
        EXPECT_EQ(e.Message(), QString::fromLatin1(SCompoundUndoInProgress));
    }
    Undo()->EndCompoundOperation(album.Get());
    // The command had set the wait cursor and taken loader access before the error came. Both
    // counts must be back at zero, or the window would stay busy.
    EXPECT_EQ(view.waitCursors, 0);
    EXPECT_EQ(loader->Accesses, 0);
    // With nothing to undo only the check marks are renewed.
    view.log.clear();
    host.Log.clear();
    // Nothing has been undone successfully so far, so there is nothing to redo.
    O().Edit.Undo(true);
    EXPECT_EQ(view.log, QStringList{QStringLiteral("UpdateCheckMarks")});
    EXPECT_TRUE(host.Log.isEmpty());
}

TEST_F(AlbumOrganizeTest, TheHiddenTextCommandsActOnTextFieldsOnlyAndDeleteRemovesPictures)
{
    ComPtr<IOrvelaPicture> a = Picture(QStringLiteral("A"));
    Logic();
    Show(1, 0);
    // With the focus in neither a text field nor the thumbnails, the commands must not reach the
    // host.
    host.Active = TActiveControl::Other;
    O().Edit.Cut();
    O().Edit.Paste();
    EXPECT_TRUE(host.Log.isEmpty());
    host.Active = TActiveControl::Edit;
    O().Edit.Copy();
    O().Edit.Delete();
    O().Edit.SelectAll();
    // The numbers tell the commands apart: 1 comes from Copy, 3 from Delete and 4 from Select all.
    EXPECT_EQ(host.Log, (QStringList{QStringLiteral("TextCommand 1"), QStringLiteral("TextCommand 3"),
                                      QStringLiteral("TextCommand 4")}));
    // In the thumbnail view Delete is the window's delete with the recycle bin proposed.
    host.Active = TActiveControl::ThumbView;
    Mark({a->GetId()});
    view.thumbs.SetFocusIndex(view.thumbs.IndexOfId(a->GetId()));
    // Cancelling keeps the picture in the list. What counts here is the proposed mode at the end
    // of the recorded line, and the select-all check below still needs a picture.
    dialogs.DeleteAnswer = -1;
    O().Edit.Delete();
    // Guards the index below, and shows that the dialog came up exactly once.
    ASSERT_EQ(dialogs.Asked.size(), 1);
    EXPECT_TRUE(dialogs.Asked[0].endsWith(QStringLiteral(" 2"))) << dialogs.Asked[0].toStdString();
    // Select all marks every thumbnail.
    view.thumbs.UnmarkAll();
    O().Edit.SelectAll();
    EXPECT_EQ(view.thumbs.GetMarkedCount(), view.thumbs.GetCount());
}

// ---------------------------------------------------------------------------------------
// Organize commands

TEST_F(AlbumOrganizeTest, NewCategoriesGoToTheirTreeAndEditTheirLabel)
{
    ComPtr<IOrvelaTag> holidays = cattest::AddTheme(album.Get(), QStringLiteral("Holidays"));
    cattest::AddTheme(album.Get(), QStringLiteral("Zoo"), holidays.Get());
    Logic();
    // From the folders page: the themes page, a top-level "New theme" in edit mode.
    view.activeKind = 0;
    Show(0, 1);
    // The first argument is the kind of category to create, 1 for a theme, regardless of the page
    // shown.
    O().Organize.NewCategory(1, false);
    EXPECT_EQ(view.activeKind, 1);
    EXPECT_EQ(Selected(1), QStringLiteral("New theme"));
    EXPECT_TRUE(view.log.contains(QStringLiteral("StartLabelEdit New theme")));
    QTreeWidgetItem* created = Tree(1).GetSelectedNode();
    ASSERT_TRUE(created);
    // Node type 1 is the root, so the new theme was created at the top level and not below another
    // theme.
    EXPECT_EQ(CategoryNodeData(created->parent())->NodeType, 1);
    // Ends the label edit before the next command. The theme itself stays in the album under its
    // default name.
    Trees().CancelEdit();

    // On an object node: its child, the parent expanded and sorted.
    Show(1, 2, holidays->GetId());
    QTreeWidgetItem* parent = Tree(1).GetSelectedNode();
    O().Organize.NewCategory(1, false);
    EXPECT_TRUE(parent->isExpanded());
    // Zoo was there first, so "New theme" standing before it shows that the children were sorted
    // again.
    EXPECT_EQ(ChildTexts(parent), (QStringList{QStringLiteral("New theme"), QStringLiteral("Zoo")}));
    EXPECT_EQ(Tree(1).GetSelectedNode()->parent(), parent);
    Trees().CancelEdit();
    ComPtr<IOrvelaTags> children = holidays->GetChildren();
    // Checks the album as well as the tree: the new theme must really be stored as a child of
    // Holidays.
    EXPECT_EQ(Names(children), (QStringList{QStringLiteral("New theme"), QStringLiteral("Zoo")}));
}

TEST_F(AlbumOrganizeTest, DeletingAProjectRemovesTheViewsOfItsAndItsSubProjectsMapsFirst)
{
    ComPtr<IOrvelaProject> trip = cattest::AddProject(album.Get(), QStringLiteral("Trip"));
    ComPtr<IOrvelaProject> day = cattest::AddProject(album.Get(), QStringLiteral("Day"), trip.Get());
    ComPtr<IOrvelaProject> other = cattest::AddProject(album.Get(), QStringLiteral("Other"));
    ComPtr<IOrvelaMap> m1 = album->GetMaps()->Add();
    ComPtr<IOrvelaMap> m2 = album->GetMaps()->Add();
    ComPtr<IOrvelaMap> m3 = album->GetMaps()->Add();
    // One map per project: m1 for the deleted one, m2 for its sub-project and m3 for a project
    // that stays. m3 must not appear in the log.
    trip->GetMapIds()->Add(m1->GetId());
    day->GetMapIds()->Add(m2->GetId());
    other->GetMapIds()->Add(m3->GetId());
    Logic();
    view.activeKind = 3;
    Show(3, 2, trip->GetId());
    albums.dialogs.ExpectMessage(mrYes);
    O().Organize.Delete(false);
    // Both lines report 3 projects, so neither Trip nor Day had been deleted when the view states
    // were removed. Had the deletion come first, the count would be lower.
    EXPECT_EQ(host.Log.filter(QStringLiteral("DeleteMapViewState")),
              (QStringList{QStringLiteral("DeleteMapViewState %1 projects 3").arg(m1->GetId()),
                           QStringLiteral("DeleteMapViewState %1 projects 3").arg(m2->GetId())}));
    EXPECT_EQ(Names(album->GetProjects()->Clone(WordFalse)), QStringList{QStringLiteral("Other")});
    EXPECT_EQ(albums.dialogs.Asked.first(),
              QStringLiteral("message 3 Do you really want to delete project \"Trip\" including all sub-projects?"));
    // The selected node is gone after the deletion, and the selection moves up to the root of the
    // tree.
    EXPECT_EQ(Selected(3), QStringLiteral("Projects"));
}

TEST_F(AlbumOrganizeTest, EmptyingAnEmptyRecycleBinOnlySaysSo)
{
    Picture(QStringLiteral("A"));
    Logic();
    view.activeKind = 1;
    Show(1, 8);
    // With nothing to delete there is one notice to confirm and no question.
    albums.dialogs.ExpectMessage(mrOK);
    O().Organize.ClearRecycler(false);
    // The whole list is compared, so an additional question would fail here.
    EXPECT_EQ(albums.dialogs.Asked, QStringList{QStringLiteral("message 2 Recycle bin is empty.")});

    ComPtr<IOrvelaPicture> gone = Picture(QStringLiteral("Weg"));
    // WordFalse moves the picture to the recycle bin, which now holds one picture; the question
    // below names that number.
    gone->Delete(WordFalse);
    albums.dialogs.ExpectMessage(mrYes);
    O().Organize.ClearRecycler(false);
    EXPECT_TRUE(albums.dialogs.Asked.contains(QStringLiteral("message 0 Do you really want to delete all 1 pictures?")));
    // The picture must be gone for good, since one that still lay in the recycle bin would be
    // found by its id.
    EXPECT_FALSE(Logic().CategoryFilter.FindPictureById(gone->GetId()));
}

TEST_F(AlbumOrganizeTest, TheContextMenuTable)
{
    // One row of the table: a situation S, the menu item looked at and the state expected for it.
    // A null Caption means that the caption is not checked.
    struct Case {
        const char* Name;
        TOrganizePopupSnapshot S;
        const char* Item;
        bool Visible;
        bool Enabled;
        const char* Caption;
    };
    // Fills a snapshot by hand, so menu states for server albums and media can be tested without
    // having any. Fields not set here keep their defaults.
    auto snap = [](int Kind, int Type, int Id, bool Writable, bool Server) {
        TOrganizePopupSnapshot s;
        s.HasNode = true;
        s.Kind = Kind;
        s.NodeType = Type;
        s.Id = Id;
        s.Writable = Writable;
        s.ServerAlbum = Server;
        return s;
    };
    // The rows come in contrasts. Delete on a medium with id 3 is enabled and reads "Resolve",
    // while on the medium root with id 0 it is visible but disabled.
    const Case cases[] = {
        {"rights on a local album", snap(1, 2, 5, true, false), "mipOrgTrustees", false, true, nullptr},
        {"rights on a read-only server album", snap(1, 2, 5, false, true), "mipOrgTrustees", true, false, nullptr},
        {"rights on a server album", snap(1, 1, 0, true, true), "mipOrgTrustees", true, true, nullptr},
        {"delete on a medium", snap(1, 7, 3, true, false), "mipOrgDelete", true, true, "Resolve"},
        {"delete on the medium root", snap(1, 7, 0, true, false), "mipOrgDelete", true, false, "Resolve"},
        {"delete on a theme", snap(1, 2, 5, true, false), "mipOrgDelete", true, true, "Delete"},
        {"new theme on the root", snap(1, 1, 0, true, false), "mipOrgNewTag", true, true, nullptr},
        {"new theme on not assigned", snap(1, 3, 0, true, false), "mipOrgNewTag", true, false, nullptr},
        {"new folder in the theme tree", snap(1, 1, 0, true, false), "mipOrgNewFolder", false, false, nullptr},
        {"clear the recycle bin", snap(3, 8, 0, true, false), "mipOrgClearRecycler", true, true, nullptr},
        {"nothing on all pictures", snap(1, 0, 0, true, false), "mipOrgNoAction", true, false, nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Name);
        const TCommandStates r = OrganizePopupStates(k.S);
        const QString item = QString::fromLatin1(k.Item);
        EXPECT_EQ(r.Visible(item), k.Visible);
        // The enabled state of a hidden item is not compared, so the value in such a row has no
        // effect.
        if (k.Visible) {
            EXPECT_EQ(r.Enabled(item), k.Enabled);
        }
        if (k.Caption) {
            EXPECT_EQ(r.Caption(item), QString::fromLatin1(k.Caption));
        }
    }
    // The snapshot of a real album: local and writable, or read-only.
    ComPtr<IOrvelaTag> alpen = cattest::AddTheme(album.Get(), QStringLiteral("Alpen"));
    // O() builds the trees here, after the theme was added. Since C++17 it is evaluated before the
    // argument Node(), so the node is looked up in a filled tree.
    TOrganizePopupSnapshot local = O().Organize.PopupSnapshot(Node(1, 2, alpen->GetId()));
    EXPECT_TRUE(local.Writable);
    EXPECT_FALSE(local.ServerAlbum);
    EXPECT_FALSE(OrganizePopupStates(local).Visible(QStringLiteral("mipOrgTrustees")));
}

TEST_F(AlbumOrganizeTest, PropertiesRightsRenameReadAndSelectReachTheirDialogs)
{
    ComPtr<IOrvelaTag> alpen = cattest::AddTheme(album.Get(), QStringLiteral("Alpen"));
    Logic();
    view.activeKind = 1;
    Show(1, 2, alpen->GetId());
    O().Organize.Properties(false);
    O().Organize.Rights(false);
    O().Organize.ReadPictures(false);
    // Exact lists: Properties and Rights ask once each, while ReadPictures goes to the host and
    // opens none of these dialogs.
    EXPECT_EQ(dialogs.Asked, (QStringList{QStringLiteral("properties 2 1"), QStringLiteral("rights")}));
    EXPECT_EQ(host.Log, QStringList{QStringLiteral("ImportPictures")});
    O().Organize.Rename(false);
    EXPECT_TRUE(view.log.contains(QStringLiteral("StartLabelEdit Alpen")));
    Trees().CancelEdit();
    // "Select category": a virtual node shows in the tree of the shown kind.
    dialogs.Choice = Key(3, 8);
    O().Organize.SelectCategory();
    EXPECT_EQ(view.activeKind, 1);
    EXPECT_EQ(Selected(1), QStringLiteral("Recycle bin"));
}

// ---------------------------------------------------------------------------------------
// Removing

TEST_F(AlbumOrganizeTest, TheRemovalModes)
{
    ComPtr<IOrvelaFolder> f = cattest::AddFolder(album.Get(), QStringLiteral("F"));
    ComPtr<IOrvelaFolder> g = cattest::AddFolder(album.Get(), QStringLiteral("G"), f.Get());
    ComPtr<IOrvelaTag> a = cattest::AddTheme(album.Get(), QStringLiteral("A"));
    ComPtr<IOrvelaTag> b = cattest::AddTheme(album.Get(), QStringLiteral("B"), a.Get());
    ComPtr<IOrvelaPicture> p = Picture(QStringLiteral("P"));
    ComPtr<IOrvelaPicture> q = Picture(QStringLiteral("Q"));
    // P lies in G, a sub-folder of F, and has both A and its sub-theme B. Q has the same themes
    // but no folder, which leaves it for the theme part.
    p->SetFolderId(g->GetId());
    p->GetTagIds()->Add(a->GetId());
    p->GetTagIds()->Add(b->GetId());
    q->GetTagIds()->Add(a->GetId());
    q->GetTagIds()->Add(b->GetId());
    p->SetAttribute(QStringLiteral("Marked"), Variant(true));
    TUserSettings* s = GetUserSettings();
    // Without this option F would not list P, which lies in G, and Mark() would fail.
    s->SetViewOpts(s->GetViewOpts() | FlagBit(26)); // sub-folder pictures listed
    Logic();

    // Only from the current folder leaves a picture of a sub-folder; with sub-folders clears it.
    view.activeKind = 0;
    Show(0, 2, f->GetId());
    Mark({p->GetId()});
    dialogs.DeleteAnswer = 0;
    // The first argument is the mode proposed to the user; the answer of the dialog is what is
    // carried out.
    O().Removal.RemovePictures(0, 0, false);
    EXPECT_EQ(dialogs.Asked.last(), QStringLiteral("delete 2 0 %1 0").arg(RemovalMode(0) | RemovalMode(2)));
    // Mode 0 removes from F itself. P is in G, so its folder must not change.
    EXPECT_EQ(Fresh(p->GetId())->GetFolderId(), g->GetId());
    dialogs.DeleteAnswer = 1;
    O().Removal.RemovePictures(0, 0, false);
    // Mode 1 covers the sub-folders too, and folder id 0 means that the picture has no folder any
    // more.
    EXPECT_EQ(Fresh(p->GetId())->GetFolderId(), 0);

    // A theme: mode 0 removes it alone, mode 1 the sub-themes too.
    view.activeKind = 1;
    Show(1, 2, a->GetId());
    Mark({q->GetId()});
    dialogs.DeleteAnswer = 0;
    O().Removal.RemovePictures(0, 0, false);
    // Q started with A and B; mode 0 takes away A, the theme shown, and B stays.
    EXPECT_EQ(ThemesOf(q->GetId()), std::set<int>{b->GetId()});
    Mark({p->GetId()});
    dialogs.DeleteAnswer = 1;
    O().Removal.RemovePictures(0, 0, false);
    EXPECT_TRUE(ThemesOf(p->GetId()).empty());

    // "Marked" clears the mark.
    view.activeKind = 3;
    Show(3, 4);
    Mark({p->GetId()});
    dialogs.DeleteAnswer = 0;
    // Proposed is 2, the recycle bin, but the answer is 0. The picture therefore loses its mark
    // and is not deleted.
    O().Removal.RemovePictures(2, 0, false);
    EXPECT_FALSE(Fresh(p->GetId())->GetAttribute(QStringLiteral("Marked")).AsBoolean());

    // In the recycle bin every removal is for good; the dialog is proposed mode 3.
    p->Delete(WordFalse);
    Show(3, 8);
    Mark({p->GetId()});
    dialogs.DeleteAnswer = 3;
    // The call proposes 0, yet the recorded line ends with 3: in the recycle bin the proposal is
    // replaced before the dialog is asked.
    O().Removal.RemovePictures(0, 0, false);
    EXPECT_TRUE(dialogs.Asked.last().endsWith(QStringLiteral(" 3"))) << dialogs.Asked.last().toStdString();
    EXPECT_FALSE(Logic().CategoryFilter.FindPictureById(p->GetId()));
    // Cancelled, nothing happens.
    Show(3, 0);
    Mark({q->GetId()});
    dialogs.DeleteAnswer = -1;
    O().Removal.RemovePictures(2, 0, false);
    EXPECT_FALSE(IsTrue(Fresh(q->GetId())->IsDeleted()));
    // A removal lists the pictures it could not treat in a log window. None came up in this test.
    EXPECT_TRUE(albums.dialogs.LastLogLines.isEmpty());
}

TEST_F(AlbumOrganizeTest, TheRecycleBinAndSeries)
{
    ComPtr<IOrvelaPicture> a = Picture(QStringLiteral("A"));
    ComPtr<IOrvelaPicture> b = Picture(QStringLiteral("B"));
    ComPtr<IOrvelaPicture> c = Picture(QStringLiteral("C"));
    ComPtr<IOrvelaPicture> d = Picture(QStringLiteral("D"));
    ComPtr<IOrvelaPicture> e = Picture(QStringLiteral("E"));
    ComPtr<IOrvelaPicture> single = Picture(QStringLiteral("S"));
    // The first series has two members, both removed below. The second has three, of which C is
    // removed while D and E stay.
    ComPtr<IOrvelaPicture> s1 = album->GetPictures()->AddSeries(Ids({a->GetId(), b->GetId()}).Get());
    ComPtr<IOrvelaPicture> s2 = album->GetPictures()->AddSeries(Ids({c->GetId(), d->GetId(), e->GetId()}).Get());
    Logic();
    view.activeKind = 1;
    Show(1, 0); // the members are listed without the serial-images view

    // One picture: no compound step, the undo gives the picture back.
    Mark({single->GetId()});
    dialogs.DeleteAnswer = 2;
    O().Removal.RemovePictures(2, 0, false);
    EXPECT_TRUE(IsTrue(Fresh(single->GetId())->IsDeleted()));
    uint8_t kind = 0, operation = 0;
    ComPtr<IUnknown> restored;
    // Calls the undo object directly instead of Edit.Undo, to see what kind of step was recorded.
    // A plain deletion must come back, together with the picture itself.
    ASSERT_TRUE(IsTrue(Undo()->Undo(album.Get(), kind, operation, restored)));
    EXPECT_EQ(kind, 50);
    EXPECT_EQ(operation, uoDelete);
    ASSERT_TRUE(restored.As<IOrvelaPicture>());
    EXPECT_EQ(restored.As<IOrvelaPicture>()->GetId(), single->GetId());

    // Members of two series in one command: each leaves its own series; the last members of
    // the first take their series picture along.
    Logic().PictureList.ReloadPictureList();
    Mark({a->GetId(), b->GetId(), c->GetId()});
    const int steps = UndoCount();
    O().Removal.RemovePictures(2, 0, false);
    // Three pictures from two series and one emptied series picture still make one undo step. The
    // dialog answer is still 2 from above.
    EXPECT_EQ(UndoCount(), steps + 1);
    for (int id : {a->GetId(), b->GetId(), c->GetId(), s1->GetId()})
        EXPECT_TRUE(IsTrue(Fresh(id)->IsDeleted())) << id;
    EXPECT_FALSE(IsTrue(Fresh(s2->GetId())->IsDeleted()));
    ComPtr<IOrvelaPictures> left = Fresh(s2->GetId())->GetChildren();
    left->GetFilter()->Clear();
    int count = 0;
    // Of the three members D and E are left, so the second series lives on with a count of 2.
    left->FirstEx(count, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(Fresh(d->GetId())->GetParentId(), s2->GetId());
    // One undo step brings the pictures back (the series picture itself stays in the
    // recycle bin: the undo of a series' deletion leaves it there).
    O().Edit.Undo(false);
    for (int id : {a->GetId(), b->GetId(), c->GetId()})
        EXPECT_FALSE(IsTrue(Fresh(id)->IsDeleted())) << id;
    // Undoing the deletion also has to restore the membership: C belongs to the second series
    // again.
    EXPECT_EQ(Fresh(c->GetId())->GetParentId(), s2->GetId());
}

TEST_F(AlbumOrganizeTest, PicturesThatCannotBeLockedAreListedAndTheOthersRemoved)
{
    ComPtr<IOrvelaTag> a = cattest::AddTheme(album.Get(), QStringLiteral("A"));
    ComPtr<IOrvelaPicture> p = Picture(QStringLiteral("Frei"));
    ComPtr<IOrvelaPicture> q = Picture(QStringLiteral("Gesperrt"));
    p->GetTagIds()->Add(a->GetId());
    q->GetTagIds()->Add(a->GetId());
    // Wraps the album and refuses the lock for Q, so one picture fails and the other goes through.
    ComPtr<IOrvelaDatabase> refusing(new TLockRefusingAlbum(album, {q->GetId()}));
    // Must be the first call of Logic(), because later calls ignore the album given to them.
    Logic(refusing.Get());
    view.activeKind = 1;
    Show(1, 2, a->GetId());
    Mark({p->GetId(), q->GetId()});
    dialogs.DeleteAnswer = 0;
    // Announces the log window that lists the refused pictures; without this it would count as
    // unexpected.
    albums.dialogs.ExpectLog();
    O().Removal.RemovePictures(0, 0, false);
    EXPECT_TRUE(ThemesOf(p->GetId()).empty());
    EXPECT_EQ(ThemesOf(q->GetId()), std::set<int>{a->GetId()});
    // One line for one refused picture. It is checked first because the next line reads the first
    // entry.
    ASSERT_EQ(albums.dialogs.LastLogLines.size(), 1);
    EXPECT_TRUE(albums.dialogs.LastLogLines[0].startsWith(QStringLiteral("Gesperrt: ")));
    EXPECT_TRUE(albums.dialogs.Asked.contains(QStringLiteral("log Organize pictures")));
    // The picture left in the list is drawn faded, the refused one not.
    EXPECT_FALSE(view.thumbs.FindItem(p->GetId())->Enabled);
    EXPECT_TRUE(view.thumbs.FindItem(q->GetId())->Enabled);
}

// ---------------------------------------------------------------------------------------
// Assigning

TEST_F(AlbumOrganizeTest, AssignmentShowsAllAndSomeAndWritesTheChoiceInOneUndoStep)
{
    ComPtr<IOrvelaTag> a = cattest::AddTheme(album.Get(), QStringLiteral("A"));
    ComPtr<IOrvelaTag> b = cattest::AddTheme(album.Get(), QStringLiteral("B"));
    ComPtr<IOrvelaFolder> f1 = cattest::AddFolder(album.Get(), QStringLiteral("F1"));
    ComPtr<IOrvelaFolder> f2 = cattest::AddFolder(album.Get(), QStringLiteral("F2"));
    ComPtr<IOrvelaPicture> p1 = Picture(QStringLiteral("P1"));
    ComPtr<IOrvelaPicture> p2 = Picture(QStringLiteral("P2"));
    // Both pictures have A, just P1 has B, and their folders differ. This gives one theme for
    // "all", one for "some" and no common folder.
    p1->GetTagIds()->Add(a->GetId());
    p1->GetTagIds()->Add(b->GetId());
    p2->GetTagIds()->Add(a->GetId());
    p1->SetFolderId(f1->GetId());
    p2->SetFolderId(f2->GetId());
    Logic();
    view.activeKind = 1;
    Show(1, 0);
    Mark({p1->GetId(), p2->GetId()});

    struct Case {
        const char* Name;
        // ThemesAll stays {A} in both rows. A theme in ThemesSome is left on each picture as it
        // is; a theme in neither set is removed.
        std::set<int> Some; // what the user leaves undecided
        std::set<int> WantP1;
    } cases[] = {
        {"B left undecided", {b->GetId()}, {a->GetId(), b->GetId()}},
        {"B unchecked", {}, {a->GetId()}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Name);
        dialogs.Organize = [&](TOrganizeAssignment& S) {
            S.ThemesSome = k.Some;
            return true;
        };
        const int steps = UndoCount();
        O().Assignment.AssignPictures(1);
        EXPECT_EQ(dialogs.Shown.Page, 1);
        EXPECT_EQ(dialogs.Shown.ThemesAll, std::set<int>{a->GetId()});
        EXPECT_EQ(dialogs.Shown.ThemesSome, std::set<int>{b->GetId()});
        // The folders differ, so there is no common one to show: the id is 0 and both folders are
        // listed under FoldersSome.
        EXPECT_EQ(dialogs.Shown.FolderId, 0);
        EXPECT_EQ(dialogs.Shown.FoldersSome, (std::set<int>{f1->GetId(), f2->GetId()}));
        EXPECT_EQ(ThemesOf(p1->GetId()), k.WantP1);
        EXPECT_EQ(ThemesOf(p2->GetId()), std::set<int>{a->GetId()});
        // The folders were not touched.
        EXPECT_EQ(Fresh(p1->GetId())->GetFolderId(), f1->GetId());
        EXPECT_EQ(Fresh(p2->GetId())->GetFolderId(), f2->GetId());
        // At most one step: leaving B undecided changes nothing, so the first row need not record
        // any.
        EXPECT_LE(UndoCount(), steps + 1);
        // True just for the row where P1 lost B. The first row has nothing of its own to undo.
        if (k.WantP1.size() == 1) {
            // One undo reverts the whole assignment.
            O().Edit.Undo(false);
            EXPECT_EQ(ThemesOf(p1->GetId()), (std::set<int>{a->GetId(), b->GetId()}));
        }
        // The undo can change the category shown and the marks, so both are set again for the next
        // row.
        Show(1, 0);
        Mark({p1->GetId(), p2->GetId()});
    }
}

namespace {

// The descriptions and steps of the progress, in order.
QStringList DescriptionsAndSteps(const QStringList& Log)
{
    // Drops the other entries of the log and keeps the order, so a title can be seen to come
    // before the step for its picture.
    QStringList out;
    for (const QString& line : Log)
        if (line == QStringLiteral("step") || line.startsWith(QStringLiteral("description ")))
            out << line;
    return out;
}

} // namespace

TEST_F(AlbumOrganizeTest, TheProgressNamesEachPictureByItsTitleBeforeItsWorkInIdOrder)
{
    ComPtr<IOrvelaTag> a = cattest::AddTheme(album.Get(), QStringLiteral("A"));
    // The first id has the title that sorts last.
    ComPtr<IOrvelaPicture> zebra = Picture(QStringLiteral("Zebra"));
    ComPtr<IOrvelaPicture> apfel = Picture(QStringLiteral("Apfel"));
    // The test rests on ids and titles sorting in opposite ways, so this is checked rather than
    // assumed.
    ASSERT_LT(zebra->GetId(), apfel->GetId());
    Logic();
    view.activeKind = 1;
    Show(1, 0);
    const QStringList inIdOrder{"description Zebra", "step", "description Apfel", "step"};

    // Marked with the higher id first. Neither the order of marking nor that of the titles would
    // give the expected sequence; sorting by id does.
    Mark({apfel->GetId(), zebra->GetId()});
    dialogs.Organize = [&](TOrganizeAssignment& S) {
        S.ThemesAll = {a->GetId()};
        return true;
    };
    // Leaves just the entries of the command that follows.
    albums.dialogs.Log.clear();
    O().Assignment.AssignPictures(1);
    EXPECT_TRUE(albums.dialogs.DescribedProgress);
    // "Read organizations" names nothing; "Organize pictures" names each picture.
    const qsizetype organize = albums.dialogs.Log.indexOf(QStringLiteral("progress Organize pictures 2 1"));
    // Above 0 and not merely found: the progress that reads the organizations must have been
    // logged before it.
    ASSERT_GT(organize, 0) << albums.dialogs.Log.join(u'\n').toStdString();
    EXPECT_TRUE(DescriptionsAndSteps(albums.dialogs.Log.mid(0, organize)).filter(QStringLiteral("description")).isEmpty());
    EXPECT_EQ(DescriptionsAndSteps(albums.dialogs.Log.mid(organize)), inIdOrder)
        << albums.dialogs.Log.join(u'\n').toStdString();

    // Removing from the theme and moving to the recycle bin name them the same way.
    struct Case {
        const char* Name;
        int Kind, NodeType, Id, Mode;
    } cases[] = {
        {"from the theme", 1, 2, a->GetId(), 0},
        {"to the recycle bin", 1, 0, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Show(c.Kind, c.NodeType, c.Id);
        Mark({apfel->GetId(), zebra->GetId()});
        dialogs.DeleteAnswer = c.Mode;
        albums.dialogs.Log.clear();
        // The same number is used as proposal and as answer, so the mode carried out is the one
        // named in the row.
        O().Removal.RemovePictures(uint8_t(c.Mode), 0, false);
        EXPECT_TRUE(albums.dialogs.DescribedProgress);
        EXPECT_EQ(DescriptionsAndSteps(albums.dialogs.Log), inIdOrder) << albums.dialogs.Log.join(u'\n').toStdString();
    }
    EXPECT_TRUE(IsTrue(Fresh(zebra->GetId())->IsDeleted()));
}

TEST_F(AlbumOrganizeTest, ASeriesIsAssignedThroughItsMembers)
{
    ComPtr<IOrvelaTag> a = cattest::AddTheme(album.Get(), QStringLiteral("A"));
    ComPtr<IOrvelaRoute> r = cattest::AddRoute(album.Get(), QStringLiteral("R"));
    ComPtr<IOrvelaPicture> m1 = Picture(QStringLiteral("M1"));
    ComPtr<IOrvelaPicture> m2 = Picture(QStringLiteral("M2"));
    ComPtr<IOrvelaPicture> series = album->GetPictures()->AddSeries(Ids({m1->GetId(), m2->GetId()}).Get());
    TUserSettings* s = GetUserSettings();
    // Needed so that the series picture is in the list at all and can be marked.
    s->SetViewOpts(s->GetViewOpts() | FlagBit(27)); // series pictures listed instead of their members
    Logic();
    view.activeKind = 1;
    Show(1, 0);
    Mark({series->GetId()});
    dialogs.Organize = [&](TOrganizeAssignment& S) {
        S.ThemesAll = {a->GetId()};
        S.RouteChanged = true;
        S.RouteId = r->GetId();
        return true;
    };
    O().Assignment.AssignPictures(2);
    EXPECT_EQ(dialogs.Shown.Page, 2);
    for (int id : {m1->GetId(), m2->GetId()}) {
        EXPECT_EQ(ThemesOf(id), std::set<int>{a->GetId()});
        EXPECT_EQ(Fresh(id)->GetRouteId(), r->GetId());
    }
    EXPECT_EQ(Fresh(series->GetId())->GetRouteId(), 0);
}

TEST_F(AlbumOrganizeTest, CancelAfterCategoriesWereCreatedReturnsToTheNodeShownBefore)
{
    ComPtr<IOrvelaTag> a = cattest::AddTheme(album.Get(), QStringLiteral("A"));
    ComPtr<IOrvelaPicture> p = Picture(QStringLiteral("P"));
    p->GetTagIds()->Add(a->GetId());
    Logic();
    view.activeKind = 1;
    Show(1, 2, a->GetId());
    Mark({p->GetId()});
    dialogs.Organize = [&](TOrganizeAssignment& S) {
        // Does what a user can do inside the open dialog: create a category and then cancel. The
        // category remains although the assignment is dropped.
        CreateCategory(album.Get(), 1, 0);
        // Tells the command that the trees are out of date, so they have to be filled again even
        // after a cancel.
        S.CategoriesCreated = true;
        return false;
    };
    O().Assignment.AssignPictures(1);
    EXPECT_EQ(Selected(1), QStringLiteral("A"));
    EXPECT_TRUE(Node(1, 2, a->GetId()));
    // Collects the nodes directly below the top-level nodes, where a new theme without a parent
    // appears.
    QStringList top;
    for (int i = 0; i < Tree(1).topLevelItemCount(); ++i)
        for (int j = 0; j < Tree(1).topLevelItem(i)->childCount(); ++j)
            top << Tree(1).topLevelItem(i)->child(j)->text(0);
    EXPECT_TRUE(top.contains(QStringLiteral("New theme"))) << top.join(u',').toStdString();
    // The list must show theme A again with its one picture, just as before the command.
    EXPECT_EQ(view.thumbs.Ids(), QList<int>{p->GetId()});
    EXPECT_EQ(ThemesOf(p->GetId()), std::set<int>{a->GetId()});
}

// ---------------------------------------------------------------------------------------
// Drag and drop

TEST_F(AlbumOrganizeTest, TheSummerCase)
{
    // Each round builds Holidays > Summer > Beach and a top-level theme with the children beach >
    // Dunes, and drags the latter onto Holidays. The answer to the question decides between
    // merging, moving beside and leaving as is.
    struct Case {
        const char* Name;
        const char* Dragged; // the name of the dragged top-level theme
        int Answer;
        QStringList WantChildren; // of Holidays
    } cases[] = {
        {"yes merges", "Summer", mrYes, {QStringLiteral("Summer")}},
        {"no moves beside it", "Summer", mrNo, {QStringLiteral("Summer"), QStringLiteral("Summer (2)")}},
        {"the case is ignored", "summer", mrYes, {QStringLiteral("Summer")}},
        {"cancel leaves all", "Summer", mrCancel, {QStringLiteral("Summer")}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Name);
        ComPtr<IOrvelaTag> holidays = cattest::AddTheme(album.Get(), QStringLiteral("Holidays"));
        ComPtr<IOrvelaTag> summer = cattest::AddTheme(album.Get(), QStringLiteral("Summer"), holidays.Get());
        ComPtr<IOrvelaTag> beach = cattest::AddTheme(album.Get(), QStringLiteral("Beach"), summer.Get());
        ComPtr<IOrvelaTag> dragged = cattest::AddTheme(album.Get(), QString::fromLatin1(k.Dragged));
        // A new theme's name is unique among all; the top level has no other of this name.
        dragged->SetAttribute(QStringLiteral("Name"), Variant(QString::fromLatin1(k.Dragged)));
        ASSERT_EQ(VariantToDisplayText(dragged->GetAttribute(QStringLiteral("Name"))), QString::fromLatin1(k.Dragged));
        ComPtr<IOrvelaTag> beach2 = cattest::AddTheme(album.Get(), QStringLiteral("beach"), dragged.Get());
        ComPtr<IOrvelaTag> dunes = cattest::AddTheme(album.Get(), QStringLiteral("Dunes"), beach2.Get());
        ComPtr<IOrvelaPicture> p = Picture(QStringLiteral("P"));
        p->GetTagIds()->Add(dragged->GetId());
        // The themes were added after the trees had been filled, or are new in this round, so the
        // nodes have to be loaded before they are looked up.
        Trees().ReloadAlbumView();
        view.activeKind = 1;
        QTreeWidgetItem* source = Node(1, 2, dragged->GetId());
        ASSERT_TRUE(source);
        Tree(1).SelectNodeSilently(source);
        TDragTag drag(&Tree(1), dragged->GetId());
        QTreeWidgetItem* target = Node(1, 2, holidays->GetId());
        // DragOver just tells whether the target accepts the theme; the question comes with Drop.
        EXPECT_TRUE(O().Drop.DragOver(&Tree(1), target, &drag));
        albums.dialogs.ExpectMessage(k.Answer);
        O().Drop.Drop(&Tree(1), target, &drag);
        ASSERT_FALSE(albums.dialogs.Asked.isEmpty());
        EXPECT_EQ(albums.dialogs.Asked.last(),
                  QStringLiteral("message 3 Themes with the same name already exist.\rWould you like to add the "
                                 "relevant data to these themes?"));
        ComPtr<IOrvelaTags> children = holidays->GetChildren();
        // After "No" the moved theme gets a free name, "Summer (2)", because two children of
        // Holidays must not share one.
        EXPECT_EQ(Names(children), k.WantChildren);
        if (k.Answer == mrYes) {
            // After a merge the dragged theme and its child are gone, and the picture that had the
            // dragged theme now has the Summer below Holidays.
            EXPECT_FALSE(FetchCategoryById(album->GetTags(), dragged->GetId()));
            EXPECT_FALSE(FetchCategoryById(album->GetTags(), beach2->GetId()));
            EXPECT_TRUE(ThemesOf(p->GetId()).count(summer->GetId()));
            // The nested same-named child merged too: Dunes lives under the first Beach.
            ComPtr<IOrvelaTags> under = beach->GetChildren();
            EXPECT_EQ(Names(under), QStringList{QStringLiteral("Dunes")});
            EXPECT_EQ(FetchCategoryById(album->GetTags(), dunes->GetId())->GetParent()->GetId(), beach->GetId());
        }
        EXPECT_TRUE(albums.dialogs.LastLogLines.isEmpty());
        EXPECT_FALSE(albums.dialogs.Asked.join(u'\n').contains(QStringLiteral("log ")));
        // The album is emptied for the next case.
        for (const ComPtr<IOrvelaTag>& t : {holidays, dragged})
            if (ComPtr<IOrvelaTag> left = FetchCategoryById(album->GetTags(), t->GetId()))
                left->Delete(WordTrue);
        if (ComPtr<IOrvelaTags> top = album->GetTags()->Clone(WordFalse)) {
            top->GetFilter()->Clear();
            // The themes are collected first and deleted afterwards, so the collection does not
            // change while First() and Next() run through it.
            std::vector<ComPtr<IOrvelaTag>> all;
            for (auto t = top->First(); t; t = top->Next())
                all.push_back(t);
            for (auto& t : all)
                t->Delete(WordTrue);
        }
        // Cleared so that the checks of the next round do not see this round's question.
        albums.dialogs.Asked.clear();
    }
}

TEST_F(AlbumOrganizeTest, CategoryDropsThatAskNothingOrAreRefused)
{
    ComPtr<IOrvelaTag> parent = cattest::AddTheme(album.Get(), QStringLiteral("Parent"));
    ComPtr<IOrvelaTag> child = cattest::AddTheme(album.Get(), QStringLiteral("Child"), parent.Get());
    ComPtr<IOrvelaTag> grandchild = cattest::AddTheme(album.Get(), QStringLiteral("Grandchild"), child.Get());
    Logic();
    view.activeKind = 1;
    QTreeWidgetItem* childNode = Node(1, 2, child->GetId());
    ASSERT_TRUE(childNode);
    Tree(1).SelectNodeSilently(childNode);
    TDragTag drag(&Tree(1), child->GetId());
    // Onto its own descendant, onto itself or from another tree: refused.
    EXPECT_FALSE(O().Drop.DragOver(&Tree(1), Node(1, 2, grandchild->GetId()), &drag));
    EXPECT_FALSE(O().Drop.DragOver(&Tree(1), childNode, &drag));
    EXPECT_FALSE(O().Drop.DragOver(&Tree(0), Node(0, 1), &drag));
    // The root is a valid target: it makes the theme a top-level one.
    EXPECT_TRUE(O().Drop.DragOver(&Tree(1), Node(1, 1), &drag));
    // Onto its own parent: nothing asked, nothing changed.
    const int steps = UndoCount();
    O().Drop.Drop(&Tree(1), Node(1, 2, parent->GetId()), &drag);
    EXPECT_TRUE(albums.dialogs.Asked.isEmpty());
    // Dropping onto the present parent must not leave an empty step in the undo list.
    EXPECT_EQ(UndoCount(), steps);
    // Onto the root: a top-level theme, one undo step.
    Tree(1).SelectNodeSilently(Node(1, 2, child->GetId()));
    O().Drop.Drop(&Tree(1), Node(1, 1), &drag);
    // A top-level theme has no parent, so null is the expected result here.
    EXPECT_FALSE(FetchCategoryById(album->GetTags(), child->GetId())->GetParent());
    EXPECT_TRUE(Node(1, 2, child->GetId()));
    O().Edit.Undo(false);
    // A single undo has to bring back the old parent, which shows that the move was recorded as
    // one step.
    EXPECT_EQ(FetchCategoryById(album->GetTags(), child->GetId())->GetParent()->GetId(), parent->GetId());
}

TEST_F(AlbumOrganizeTest, PictureDropsPerFamily)
{
    ComPtr<IOrvelaTag> a = cattest::AddTheme(album.Get(), QStringLiteral("A"));
    ComPtr<IOrvelaTag> b = cattest::AddTheme(album.Get(), QStringLiteral("B"));
    ComPtr<IOrvelaFolder> f = cattest::AddFolder(album.Get(), QStringLiteral("F"));
    ComPtr<IOrvelaPicture> p = Picture(QStringLiteral("P"));
    ComPtr<IOrvelaPicture> m1 = Picture(QStringLiteral("M1"));
    ComPtr<IOrvelaPicture> m2 = Picture(QStringLiteral("M2"));
    ComPtr<IOrvelaPicture> series = album->GetPictures()->AddSeries(Ids({m1->GetId(), m2->GetId()}).Get());
    Logic();
    // Gives the picture exactly theme A again before a row. An ASSERT inside a lambda leaves just
    // the lambda, and it needs one that returns nothing.
    auto reset = [&] {
        ComPtr<IOrvelaPicture> fresh = Fresh(p->GetId());
        ComPtr<IOrvelaIntList> tags = fresh->GetTagIds();
        // The list gets shorter with each deletion, so index 0 is removed until nothing is left.
        while (tags->GetCount() > 0)
            tags->Delete(0);
        tags->Add(a->GetId());
        ASSERT_EQ(ThemesOf(p->GetId()), std::set<int>{a->GetId()});
    };
    struct Case {
        const char* Name;
        TCategoryNodeData Shown;
        bool Copy;
        // Dragging out of A moves the picture: A goes and B comes. With the copy flag A stays.
        // "All pictures" is no theme that could be taken away, so both its rows add B.
        std::set<int> Want;
    } cases[] = {
        {"from A onto B", Key(1, 2, a->GetId()), false, {b->GetId()}},
        {"from A onto B with Ctrl", Key(1, 2, a->GetId()), true, {a->GetId(), b->GetId()}},
        {"from all pictures", Key(1, 0), false, {a->GetId(), b->GetId()}},
        {"from all pictures with Shift", Key(1, 0), true, {a->GetId(), b->GetId()}},
    };
    view.activeKind = 1;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Name);
        reset();
        Show(k.Shown.Kind, k.Shown.NodeType, k.Shown.ObjectId);
        // The drag carries the ids itself, so nothing needs to be marked in the list first.
        TDragPictures drag(nullptr, 0, {p->GetId()});
        drag.CopyFlag = k.Copy;
        EXPECT_TRUE(O().Drop.DragOver(&Tree(1), Node(1, 2, b->GetId()), &drag));
        O().Drop.Drop(&Tree(1), Node(1, 2, b->GetId()), &drag);
        EXPECT_EQ(ThemesOf(p->GetId()), k.Want);
    }
    // Onto "[Not Assigned]" while A is shown: only A goes.
    reset();
    // The picture now has A and B. Dropping onto "[Not Assigned]" takes away the theme shown and
    // must leave B alone.
    Fresh(p->GetId())->GetTagIds()->Add(b->GetId());
    Show(1, 2, a->GetId());
    TDragPictures toNone(nullptr, 0, {p->GetId()});
    O().Drop.Drop(&Tree(1), Node(1, 3), &toNone);
    EXPECT_EQ(ThemesOf(p->GetId()), std::set<int>{b->GetId()});

    // A series onto a folder: its members get the folder, the series picture not.
    view.activeKind = 0;
    Show(0, 0);
    TDragPictures seriesDrag(nullptr, 1, {series->GetId()});
    O().Drop.Drop(&Tree(0), Node(0, 2, f->GetId()), &seriesDrag);
    EXPECT_EQ(Fresh(m1->GetId())->GetFolderId(), f->GetId());
    EXPECT_EQ(Fresh(m2->GetId())->GetFolderId(), f->GetId());
    // The folder goes to the members, and the series picture keeps folder id 0.
    EXPECT_EQ(Fresh(series->GetId())->GetFolderId(), 0);
    // "Marked" marks, "Recycle bin" moves to the recycle bin.
    view.activeKind = 3;
    Show(3, 0);
    TDragPictures marking(nullptr, 0, {p->GetId()});
    O().Drop.Drop(&Tree(3), Node(3, 4), &marking);
    EXPECT_TRUE(Fresh(p->GetId())->GetAttribute(QStringLiteral("Marked")).AsBoolean());
    Mark({p->GetId()});
    // Left at its default of -1, the answer would cancel a removal that asks; 2 chooses the
    // recycle bin.
    dialogs.DeleteAnswer = 2;
    O().Drop.Drop(&Tree(3), Node(3, 8), &marking);
    EXPECT_TRUE(IsTrue(Fresh(p->GetId())->IsDeleted()));
    EXPECT_FALSE(albums.dialogs.Asked.join(u'\n').contains(QStringLiteral("log ")));
}

TEST_F(AlbumOrganizeTest, CancelInTheProgressKeepsWhatWasDoneAndOneUndoRevertsTheDrop)
{
    ComPtr<IOrvelaTag> b = cattest::AddTheme(album.Get(), QStringLiteral("B"));
    ComPtr<IOrvelaPicture> p = Picture(QStringLiteral("P"));
    ComPtr<IOrvelaPicture> q = Picture(QStringLiteral("Q"));
    ComPtr<IOrvelaPicture> r = Picture(QStringLiteral("R"));
    Logic();
    view.activeKind = 1;
    Show(1, 0);
    // The cancel comes at the second step. The picture in work is still finished, so two of three
    // pictures get the theme.
    albums.dialogs.CancelProgressAt(2);
    TDragPictures drag(nullptr, 0, {p->GetId(), q->GetId(), r->GetId()});
    const int steps = UndoCount();
    O().Drop.Drop(&Tree(1), Node(1, 2, b->GetId()), &drag);
    int assigned = 0;
    for (int id : {p->GetId(), q->GetId(), r->GetId()})
        assigned += int(ThemesOf(id).count(b->GetId()));
    // Checks how many pictures were assigned, not which ones.
    EXPECT_EQ(assigned, 2);
    EXPECT_EQ(UndoCount(), steps + 1);
    // A cancelled drop has to clean up like a finished one: the drag state is back at 0 and the
    // loader's access is released.
    EXPECT_EQ(Logic().State.FDragState, 0);
    EXPECT_EQ(loader->Accesses, 0);
    // Switches the cancelling off again, so that it cannot interrupt the undo.
    albums.dialogs.CancelProgressAt(0);
    O().Edit.Undo(false);
    for (int id : {p->GetId(), q->GetId(), r->GetId()})
        EXPECT_TRUE(ThemesOf(id).empty()) << id;
}


