// The album window's presentations against real local albums, without the window: items
// and their insertion point, saving and creating presentations, the strip's events, the
// runs of recording presentation modules (copies of one library under names that give
// their behaviour, registered as the program settings list them), and the module and
// presentation menus built into plain menus.

#include "AlbumTestSupport.h"

#include "app/core/DragObjects.h"
#include "app/core/ProgSettings.h"
#include "app/dialogs/PresentationDialogs.h"
#include "app/ui/PresentationMenus.h"
#include "common/base/XValueText.h"
#include "common/presentation/CoverConfig.h"
#include "model/tests/support/AlbumStubs.h"
#include "model/widgets/tests/CategoryTreeTestSupport.h"
#include "platform/com/ModuleLoader.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QWidget>

using namespace uitest;

namespace {

// The key below HKEY_LOCAL_MACHINE under which RegisterModules lists a module: the value's name is
// the module, its text the path.
const QString kPresentations = QStringLiteral("\\SOFTWARE\\Brevan\\Fotarium\\Presentations");

// Appends to the log the modules write into.
void AppendLog(const QString& Line)
{
    // The path is read from the environment at each call, and the file is opened for appending.
    // Lines of the modules, the loader and the host therefore stand in one file in the order in
    // which they happened. If it cannot be opened, the line is dropped.
    QFile file(qEnvironmentVariable("APP_UI_PRESENTATION_LOG"));
    if (file.open(QIODevice::Append | QIODevice::Text))
        file.write((Line + u'\n').toUtf8());
}

// Writes the start and end of an access into the modules' log before passing the call on, so a
// test can see that a run lies between the two.
class TAccessLoader : public TRecordingLoader {
public:
    void BeginAccess() override
    {
        AppendLog(QStringLiteral("BeginAccess"));
        TRecordingLoader::BeginAccess();
    }
    void EndAccess() override
    {
        AppendLog(QStringLiteral("EndAccess"));
        TRecordingLoader::EndAccess();
    }
};

// Stands in for the album window. Calls whose order matters go into the shared log, those whose
// number matters are counted, and the rest do nothing. The one widget is both the album window and
// the dialog owner, and is also the source window of the tests' drags.
class TRecordingHost : public IPresentationHost {
public:
    QWidget* AlbumWindow() override { return &window; }
    QWidget* DialogOwner() override { return &window; }
    void SetMainWindowEnabled(bool Enabled) override
    {
        // Logged and not stored, because what counts is that the module's run lies between
        // disabling and enabling.
        AppendLog(Enabled ? QStringLiteral("main window enabled") : QStringLiteral("main window disabled"));
    }
    void ExpandPanel() override { ++expanded; }
    void BuildPresentationMenus() override { ++menus; }
    void UpdateCommands() override {}
    TMapEntryList AlbumMaps() override { return {}; }
    TMapEntryList GlobalMaps() override { return {}; }
    void SelectMapForView() override { ++mapChoices; }
    void RedrawMap() override {}

    QWidget window;
    int expanded = 0;
    int menus = 0;
    int mapChoices = 0;
};

// Records each dialog in order of call. For items the index is written too, so a test sees which
// item was opened and not only that one was.
class TRecordingDialogs : public IPresentationDialogs {
public:
    bool EditComposition(QWidget*, IOrvelaDatabase*, IOrvelaComposition*) override
    {
        calls << QStringLiteral("EditComposition");
        // True is what the caller takes as accepted, so the steps after an accepted edit, such as
        // rebuilding the menus, are run as well.
        return true;
    }
    void EditCover(QWidget*, IOrvelaDatabase*, IOrvelaCompositionItem* Item) override
    {
        calls << QStringLiteral("EditCover %1").arg(Item->GetIndex());
    }
    void EditMapCover(QWidget*, IOrvelaDatabase*, const TMapEntryList&, IOrvelaCompositionItem* Item) override
    {
        calls << QStringLiteral("EditMapCover %1").arg(Item->GetIndex());
    }
    void PreviewComposition(QWidget*, IOrvelaDatabase*, IOrvelaComposition*, uint16_t, const TMapEntryList&) override
    {
        calls << QStringLiteral("Preview");
    }
    void PreparePreview(IOrvelaDatabase*, const TMapEntryList&, TPreviewEntryList&, IOrvelaComposition*, uint16_t,
                        IObjectLoader*, const TMapEntryList&) override
    {
        calls << QStringLiteral("PreparePreview");
    }
    void OrderPresentation(QWidget*, IOrvelaDatabase*, const TPreviewEntryList&, uint16_t, IObjectLoader*) override
    {
        calls << QStringLiteral("OrderPresentation");
    }
    QStringList calls;
};

// Drives TAlbumFormLogic without a window: a real album file lies below it, a fake view with
// strip, thumbnails and trees above it. The tests compare both sides, the items stored in the
// album and the ids shown in the strip, since each change has to reach both.
class AlbumPresentationsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("APP_UI_PRESENTATION_LOG", logDir.filePath(QStringLiteral("modules.log")).toLocal8Bit());
        previousDialogs = SetPresentationDialogs(&dialogs);
        file = albums.NewAlbum(QStringLiteral("Reise.ova"));
        album = albums.Open(file);
        ASSERT_TRUE(album);
        loader = ComPtr<TAccessLoader>(new TAccessLoader());
        logic = std::make_unique<TAlbumFormLogic>(view, ComPtr<IObjectLoader>(loader));
        // With no window to open the album, its state is filled by hand. The classes 3 and 4 come
        // back in the modules' argument lines as "classes 3/4".
        logic->State.FDatabase = album;
        logic->State.FOpening = false;
        logic->State.FThumbnailClass = 3;
        logic->State.FDisplayImageClass = 4;
        // The host has to be set before a test calls anything that asks for a window, a map list
        // or new menus.
        P().SetHost(&host);
        view.FillAllPicturesNodes();
    }
    void TearDown() override
    {
        // The order matters. The current presentation is given up first, because that gives back
        // its lock and needs the album open. Then the state's reference, the logic and the loader
        // go, and the album is closed last.
        logic->Presentations.SetCurrentPresentation(nullptr);
        logic->State.FDatabase.Reset();
        logic.reset();
        for (TXspSkinTreeView& tree : view.trees)
            tree.clear();
        loader.Reset();
        albums.Close(album);
        SetPresentationDialogs(previousDialogs);
        qunsetenv("APP_UI_PRESENTATION_LOG");
        // A dialog that no test announced with an Expect call ends up in this list and fails the
        // test.
        EXPECT_TRUE(albums.dialogs.Unexpected.isEmpty()) << albums.dialogs.Unexpected.join(u'\n').toStdString();
    }

    TAlbumPresentations& P() { return logic->Presentations; }
    IAlbumThumbnails& Strip() { return view.strip; }
    // The default entry made current, its strip filled.
    void UseDefault()
    {
        // Making a presentation current and filling the strip are two steps; the helper does both,
        // so strip and album start out equal.
        P().SetCurrentPresentation(album->GetCompositions()->GetDefaultEntry().Get());
        P().FillPresentationStrip();
    }
    // Single pictures are made by the album helper with a date. Other types, such as a video, get
    // a bare record with only a title, which is enough where just the type decides.
    int Picture(const QString& Title, uint8_t Type = picSingle)
    {
        if (Type == picSingle)
            return albums.AddPicture(album.Get(), Title, 45026.5)->GetId();
        ComPtr<IOrvelaPicture> p = album->GetPictures()->Add(Type);
        p->SetAttribute(QStringLiteral("Title"), Variant(Title));
        return p->GetId();
    }
    // Returns the ids in the order of adding, titled "Bild 1", "Bild 2" and so on.
    QList<int> Pictures(int Count)
    {
        QList<int> ids;
        for (int i = 0; i < Count; ++i)
            ids << Picture(QStringLiteral("Bild %1").arg(i + 1));
        return ids;
    }
    // An item's type is the picture's id, or -1 for a text page and -2 for a map section. The list
    // can therefore be compared directly with the strip's ids. Without an argument the current
    // presentation is read, which must then exist.
    QList<int> ItemTypes(IOrvelaComposition* C = nullptr)
    {
        if (!C)
            C = P().FPresentation.Get();
        QList<int> out;
        for (int i = 0; i < C->GetItemCount(); ++i)
            out << C->GetItem(i)->GetItemType();
        return out;
    }
    // Looks a presentation up by its name in the album itself. The filter is cleared first so that
    // no earlier condition narrows the search; the result is null when the name is not there.
    ComPtr<IOrvelaComposition> Named(const QString& Name)
    {
        ComPtr<IOrvelaCompositions> all = album->GetCompositions();
        all->GetFilter()->Clear();
        all->GetFilter()->SetProperty(QStringLiteral("Name"), Variant(Name));
        return all->First();
    }
    // Adds an empty presentation without making it current and without asking for a free name.
    ComPtr<IOrvelaComposition> AddNamed(const QString& Name)
    {
        ComPtr<IOrvelaComposition> c = album->GetCompositions()->Add();
        c->SetAttribute(QStringLiteral("Name"), Variant(Name));
        return c;
    }
    // Copies of the recording module under the names given, listed as the program's
    // presentation modules.
    QStringList RegisterModules(const QStringList& Names)
    {
        TRegistry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        EXPECT_TRUE(reg.OpenKey(kPresentations, true));
        QStringList paths;
        // Each name needs its own file, since the module takes its name and behaviour from it.
        // QFile::copy does not overwrite, so using a name twice within a test fails here.
        for (const QString& name : Names) {
            const QString path = logDir.filePath(name + QStringLiteral(".so"));
            EXPECT_TRUE(QFile::copy(platform::buildinfo::BinDir() +
                                        QStringLiteral("/" APP_UI_TESTS_PRESENTATION_MODULE),
                                    path));
            reg.WriteString(name, path);
            paths << path;
        }
        return paths;
    }
    // Reads the log and removes it, so the next call sees only what was written since. A missing
    // file gives an empty list, which also stands for "nothing was called".
    QStringList TakeLog()
    {
        QFile f(logDir.filePath(QStringLiteral("modules.log")));
        QStringList lines;
        if (f.open(QIODevice::ReadOnly))
            lines = QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
        f.remove();
        return lines;
    }
    // Reads an item's stored settings. The tests pass -1 for a text page and -2 for a map section,
    // the same numbers as the item types.
    static TCoverConfig ConfigOf(IOrvelaCompositionItem* Item, int Module)
    {
        return TCoverConfig(Item->GetConfig(Module));
    }

    // Members are destroyed in reverse order: the logic goes before the view, host and dialogs it
    // works with, and the folder with the module copies goes last.
    QTemporaryDir logDir;
    TLocalAlbums albums;
    QString file;
    ComPtr<IOrvelaDatabase> album;
    TFakeAlbumView view;
    TRecordingHost host;
    TRecordingDialogs dialogs;
    IPresentationDialogs* previousDialogs = nullptr;
    ComPtr<TAccessLoader> loader;
    std::unique_ptr<TAlbumFormLogic> logic;
};

} // namespace

TEST_F(AlbumPresentationsTest, PicturesGoBeforeTheMarkedFocusedItemOrToTheEnd)
{
    const int a = Picture(QStringLiteral("A")), b = Picture(QStringLiteral("B")), c = Picture(QStringLiteral("C"));
    const int d = Picture(QStringLiteral("D"));
    const int video = Picture(QStringLiteral("Film"), picVideo);
    // A series is made of two pictures of its own and then counts as one picture with its own id.
    auto members = TOrvelaIntList::Create();
    members->Add(Picture(QStringLiteral("S1")));
    members->Add(Picture(QStringLiteral("S2")));
    const int series = album->GetPictures()->AddSeries(members.Get())->GetId();
    UseDefault();

    // Nothing focused: appended, the last one inserted focused.
    P().AddPicturesToPresentation({a, b});
    EXPECT_EQ(view.strip.Ids(), (QList<int>{a, b}));
    // Two items were appended, so the last one stands at index 1.
    EXPECT_EQ(Strip().GetFocusedMarked(), 1);

    // A marked focused item: before it, in id order; videos are left out, series added.
    Strip().SetFocusIndex(0);
    P().AddPicturesToPresentation({c, video, series, d});
    // The order is that of the list handed over: the series comes before d although it was created
    // later. The three new items push a from index 0 to index 3.
    EXPECT_EQ(view.strip.Ids(), (QList<int>{c, series, d, a, b}));
    EXPECT_EQ(ItemTypes(), view.strip.Ids());
    // The last one inserted is d, at index 2.
    EXPECT_EQ(Strip().GetFocusedMarked(), 2);
    // There is one progress step per id handed over. The video counts among the four although it
    // gives no item.
    EXPECT_EQ(albums.dialogs.Log.count(QStringLiteral("step")), 2 + 4);

    // A focused item that is not marked is no insertion point.
    Strip().SetMarked(2, false);
    // Item 2 still has the focus but has lost its mark, so the picture goes to the end. It is in
    // the presentation already, and a second item for it is allowed.
    P().AddPicturesToPresentation({a});
    EXPECT_EQ(view.strip.Ids(), (QList<int>{c, series, d, a, b, a}));
    // Each begin of an update on the strip has been matched by its end.
    EXPECT_EQ(view.strip.updates, 0);
}

// A presentation that counts its locks; Lock raises when told to.
class TLockingComposition : public TStubOrvelaComposition {
public:
    explicit TLockingComposition(bool Refuse) : refuse_(Refuse) {}
    // The refusal is raised before anything is counted, so a refused lock never shows up as one
    // that has to be given back.
    WordBool Lock() override
    {
        if (refuse_)
            throw Exception(QStringLiteral("Locked by another user."));
        ++locks;
        return WordFalse;
    }
    void Unlock() override { --locks; }
    int locks = 0;

private:
    bool refuse_;
};

TEST_F(AlbumPresentationsTest, TheCurrentPresentationIsLockedAndARefusedLockLeavesNone)
{
    // These are stubs outside the album, because only the handling of the lock is looked at.
    ComPtr<TLockingComposition> first(new TLockingComposition(false));
    ComPtr<TLockingComposition> refused(new TLockingComposition(true));
    P().SetCurrentPresentation(first.Get());
    EXPECT_EQ(first->locks, 1);
    // The same one again keeps its one lock.
    P().SetCurrentPresentation(first.Get());
    EXPECT_EQ(first->locks, 1);
    // Another one: the first's lock is given back; the refusal is reported, none is current.
    albums.dialogs.ExpectMessage(mrOK);
    P().SetCurrentPresentation(refused.Get());
    EXPECT_EQ(first->locks, 0);
    // The former presentation does not come back after the refusal; its lock has already been
    // released.
    EXPECT_FALSE(P().FPresentation);
    EXPECT_EQ(albums.dialogs.Asked.last(), QStringLiteral("message 1 Locked by another user."));
}

TEST_F(AlbumPresentationsTest, CoverPicturesAndMapSectionGiveTheirStripIds)
{
    const QList<int> ids = Pictures(2);
    ComPtr<IOrvelaRoute> route = cattest::AddRoute(album.Get(), QStringLiteral("Alpen"));
    UseDefault();
    P().AddCoverItem(QStringLiteral("Urlaub"), QStringLiteral("Im Sommer"), 0);
    // The cover just added is focused and would be the insertion point. Without the focus the next
    // items go behind it, so the strip reads cover, pictures, map section.
    Strip().SetFocusIndex(-1);
    P().AddPicturesToPresentation(ids);
    Strip().SetFocusIndex(-1);
    P().AddMapSectionItem(route->GetIdentifier());
    // The map section follows one cover and two pictures and so stands at index 3.
    EXPECT_EQ(Strip().GetFocusedMarked(), 3);

    // Filled again from the album.
    P().FillPresentationStrip();
    EXPECT_EQ(view.strip.Ids(), (QList<int>{-1, ids[0], ids[1], -2}));
    TThumbItem* cover = Strip().GetItem(0);
    // A text page has no picture behind it, so its strip item carries the undated day and no
    // numbers. NaN is not equal to itself, hence isnan and not a comparison.
    EXPECT_EQ(cover->ClientInt, UndatedDay);
    EXPECT_TRUE(std::isnan(cover->ClientReal1) && std::isnan(cover->ClientReal2));
    EXPECT_EQ(cover->ClientByte, 0);

    TCoverConfig page = ConfigOf(P().FPresentation->GetItem(0).Get(), -1);
    EXPECT_EQ(page.Title, QStringLiteral("Urlaub"));
    EXPECT_EQ(page.Description, QStringLiteral("Im Sommer"));
    EXPECT_EQ(page.Level, 0);
    TCoverConfig map = ConfigOf(P().FPresentation->GetItem(3).Get(), -2);
    EXPECT_EQ(map.ContentType, ctMapSection);
    // Only a map section's settings have this part, so it is asserted before it is read.
    ASSERT_TRUE(map.MapSection);
    EXPECT_EQ(map.MapSection->Route, route->GetIdentifier());
    EXPECT_TRUE(map.MapSection->ShowRoute);
    EXPECT_TRUE(map.MapSection->ShowRouteComplete);
    EXPECT_EQ(map.MapSection->RouteWidth, 2);
    EXPECT_EQ(map.MapSection->MapType, 0);
}

TEST_F(AlbumPresentationsTest, SavingTheDefaultPresentationTakesAFreeNameAndEmptiesIt)
{
    const QList<int> ids = Pictures(2);
    // "Trip" and "Trip 2" are taken, so saving under "Trip" has to arrive at "Trip 3".
    AddNamed(QStringLiteral("Trip"));
    AddNamed(QStringLiteral("Trip 2"));
    UseDefault();
    P().AddPicturesToPresentation(ids);

    // Cancelling the name changes nothing.
    albums.dialogs.ExpectInput(false);
    // The answer is false, and the default entry stays current with its two items. No menus are
    // rebuilt, since no name was added.
    EXPECT_FALSE(P().SavePresentationAs());
    EXPECT_TRUE(IsTrue(P().FPresentation->IsDefaultEntry()));
    EXPECT_EQ(P().FPresentation->GetItemCount(), 2);
    EXPECT_FALSE(Named(QStringLiteral("Trip 3")));
    EXPECT_EQ(host.menus, 0);

    albums.dialogs.ExpectInput(true, QStringLiteral("Trip"));
    EXPECT_TRUE(P().SavePresentationAs());
    EXPECT_EQ(VariantToDisplayText(P().FPresentation->GetAttribute(QStringLiteral("Name"))), QStringLiteral("Trip 3"));
    // The items now belong to the saved presentation, which has become the current one. The
    // default entry was emptied, so they were moved in effect and not doubled.
    EXPECT_EQ(ItemTypes(), ids);
    EXPECT_EQ(view.strip.Ids(), ids);
    EXPECT_EQ(album->GetCompositions()->GetDefaultEntry()->GetItemCount(), 0);
    EXPECT_EQ(host.menus, 1);
    EXPECT_TRUE(view.log.contains(QStringLiteral("UpdateCheckMarks")));
    EXPECT_EQ(albums.dialogs.Asked.last(), QStringLiteral("input Save presentation"));

    // A named one under an empty name: its own name with a number; it stays as it was.
    albums.dialogs.ExpectInput(true, QString());
    // The empty name falls back on the current one, "Trip 3". That is taken, so a 2 is put behind
    // the whole name; the 3 in it is not counted up.
    EXPECT_TRUE(P().SavePresentationAs());
    EXPECT_EQ(VariantToDisplayText(P().FPresentation->GetAttribute(QStringLiteral("Name"))),
              QStringLiteral("Trip 3 2"));
    // Unlike the default entry, a named presentation is copied and keeps its two items.
    EXPECT_EQ(Named(QStringLiteral("Trip 3"))->GetItemCount(), 2);
}

TEST_F(AlbumPresentationsTest, NewPresentationAsksOnlyForAFilledDefaultEntry)
{
    const QList<int> ids = Pictures(2);
    UseDefault();
    // Empty: nothing asked.
    P().NewPresentation();
    EXPECT_TRUE(albums.dialogs.Asked.isEmpty());
    EXPECT_TRUE(IsTrue(P().FPresentation->IsDefaultEntry()));

    P().AddPicturesToPresentation(ids);
    // Cancel stops the whole command: the items stay where they are.
    albums.dialogs.ExpectMessage(mrCancel);
    P().NewPresentation();
    EXPECT_EQ(P().FPresentation->GetItemCount(), 2);
    EXPECT_EQ(albums.dialogs.Asked.last(), QStringLiteral("message 3 Save current presentation?"));

    // No throws the items away, in the album and in the strip, and saves nothing under a fallback
    // name.
    albums.dialogs.ExpectMessage(mrNo);
    P().NewPresentation();
    EXPECT_EQ(P().FPresentation->GetItemCount(), 0);
    EXPECT_EQ(Strip().GetCount(), 0);
    EXPECT_FALSE(Named(QStringLiteral("Presentation")));

    P().AddPicturesToPresentation(ids);
    // The answers are used in the order of the questions: first Yes to saving, then the name.
    // After that the new presentation is the emptied default entry again, and "Herbst" holds the
    // items.
    albums.dialogs.ExpectMessage(mrYes);
    albums.dialogs.ExpectInput(true, QStringLiteral("Herbst"));
    P().NewPresentation();
    EXPECT_TRUE(IsTrue(P().FPresentation->IsDefaultEntry()));
    EXPECT_EQ(P().FPresentation->GetItemCount(), 0);
    ASSERT_TRUE(Named(QStringLiteral("Herbst")));
    EXPECT_EQ(ItemTypes(Named(QStringLiteral("Herbst")).Get()), ids);

    // Yes, then Cancel at the name: the default entry keeps its items.
    P().AddPicturesToPresentation(ids);
    albums.dialogs.ExpectMessage(mrYes);
    albums.dialogs.ExpectInput(false);
    P().NewPresentation();
    // Giving up at the name counts as giving up the whole command, so nothing is emptied.
    EXPECT_EQ(P().FPresentation->GetItemCount(), 2);

    // Selecting and deleting a named one.
    const QString herbst = QStringLiteral("Herbst");
    P().SelectPresentation(&herbst);
    EXPECT_EQ(view.strip.Ids(), ids);
    // Deleting asks first. Afterwards the default entry becomes current, so there is still a
    // presentation to work on.
    albums.dialogs.ExpectMessage(mrYes);
    P().DeletePresentation();
    EXPECT_FALSE(Named(herbst));
    EXPECT_TRUE(IsTrue(P().FPresentation->IsDefaultEntry()));
}

TEST_F(AlbumPresentationsTest, DropsInsertAtTheItemUnderTheMouseOrAppend)
{
    const QList<int> ids = Pictures(7);
    UseDefault();
    P().AddPicturesToPresentation(ids.mid(0, 5));
    // The target is an index, and the drop goes before it: with target 2 the new picture takes
    // index 2 and the third one moves to index 3.
    TDragPictures drop(&host.window, 0, {ids[5]});
    P().DragDrop(&drop, 2);
    EXPECT_EQ(view.strip.Ids(), (QList<int>{ids[0], ids[1], ids[5], ids[2], ids[3], ids[4]}));
    TDragPictures below(&host.window, 0, {ids[6]});
    // A target equal to the count lies behind the last item and means append.
    P().DragDrop(&below, Strip().GetCount());
    EXPECT_EQ(view.strip.Ids().last(), ids[6]);
    EXPECT_EQ(ItemTypes(), view.strip.Ids());
    // The drop resets the drag state, so the next drag starts fresh.
    EXPECT_EQ(logic->State.FDragState, 0);

    // What the strip takes: drag objects of this window only.
    QWidget other;
    // It differs from the accepted drag only in its source window, which is what makes the strip
    // refuse it.
    TDragPictures foreign(&other, 0, {ids[0]});
    QMimeData plain;
    TDragRoute route(&host.window, 1);
    TDragWaypoint waypoint(&host.window, 1, 0);
    EXPECT_TRUE(P().DragOver(&drop, &host.window));
    EXPECT_TRUE(P().DragOver(&route, &host.window));
    EXPECT_FALSE(P().DragOver(&foreign, &host.window));
    EXPECT_FALSE(P().DragOver(&plain, &host.window));
    // A waypoint comes from the right window but is of a kind the strip has no items for.
    EXPECT_FALSE(P().DragOver(&waypoint, &host.window));
}

TEST_F(AlbumPresentationsTest, DraggedItemsLandInOrderBeforeTheTargetAndTheFirstIsFocused)
{
    const QList<int> ids = Pictures(10);
    UseDefault();
    P().AddPicturesToPresentation(ids);
    // Focusing item 0 leaves it as the only marked one; item 3 is then marked as well, so the drag
    // carries the positions 0 and 3.
    Strip().SetFocusIndex(0);
    Strip().SetMarked(3, true);
    std::unique_ptr<TDragCompositionItems> drag = P().StartDrag(&host.window);
    ASSERT_TRUE(drag);
    EXPECT_EQ(drag->Positions, (QList<int>{0, 3}));
    P().DragDrop(drag.get(), 6);
    // Both dragged items stood before target 6, so taking them out moves the target down to 4.
    // They land at 4 and 5, before ids[6], and keep their order.
    const QList<int> want = {ids[1], ids[2], ids[4], ids[5], ids[0], ids[3], ids[6], ids[7], ids[8], ids[9]};
    EXPECT_EQ(view.strip.Ids(), want);
    EXPECT_EQ(ItemTypes(), want);
    // The first of the moved items is focused, at its new index and not at the target 6.
    EXPECT_EQ(Strip().FocusIndex(), 4);

    // Onto nothing: to the end.
    Strip().SetFocusIndex(0);
    P().DragDrop(P().StartDrag(&host.window).get(), -1);
    // After the first move want[0] stood at the front, so it is the one that goes to the end.
    EXPECT_EQ(view.strip.Ids().last(), want[0]);
    EXPECT_EQ(ItemTypes(), view.strip.Ids());

    // Nothing marked, or a read-only album: no drag, and the Delete key is left alone.
    Strip().UnmarkAll();
    EXPECT_FALSE(P().StartDrag(&host.window));
    ComPtr<IOrvelaDatabase> readOnly = albums.Open(albums.NewAlbum(QStringLiteral("Fest.ova")), true);
    ASSERT_TRUE(readOnly && IsTrue(readOnly->IsReadOnly()));
    // Only the state's album is changed; the strip keeps its ten items. An item can thus still be
    // marked, and the refusal comes from the album being read-only alone.
    logic->State.FDatabase = readOnly;
    Strip().SetFocusIndex(0);
    EXPECT_FALSE(P().StartDrag(&host.window));
    // False tells the caller that the key was not used here.
    EXPECT_FALSE(P().KeyDown(Qt::Key_Delete));
    EXPECT_EQ(Strip().GetCount(), 10);
    // The first album is put back before the other is closed, so the state does not hold on to a
    // closed one and TearDown finds what it expects.
    logic->State.FDatabase = album;
    albums.Close(readOnly);
}

TEST_F(AlbumPresentationsTest, ARouteGivesItsPagesMapSectionsAndPicturesThenEachSubRoutes)
{
    ComPtr<IOrvelaRoute> route = cattest::AddRoute(album.Get(), QStringLiteral("Alpen"));
    ComPtr<IOrvelaRoute> first = cattest::AddRoute(album.Get(), QStringLiteral("Etappe 1"), route.Get());
    ComPtr<IOrvelaRoute> second = cattest::AddRoute(album.Get(), QStringLiteral("Etappe 2"), route.Get());
    route->SetAttribute(QStringLiteral("Description"), Variant(QStringLiteral("Zu Fuß")));
    for (IOrvelaRoute* r : {route.Get(), first.Get(), second.Get()})
        r->GetWaypoints()->Add(QStringLiteral("P"), QString(), 47.1, 11.2, 800, 45026.5);
    // Adds a picture, puts it on the given route and returns its id.
    auto assign = [&](IOrvelaRoute* R, const QString& Title) {
        ComPtr<IOrvelaPicture> p = albums.AddPicture(album.Get(), Title, 45026.5);
        p->SetRouteId(R->GetId());
        return p->GetId();
    };
    const int a = assign(route.Get(), QStringLiteral("Gipfel"));
    const int b = assign(first.Get(), QStringLiteral("Hütte"));
    const int c = assign(second.Get(), QStringLiteral("See"));
    UseDefault();
    const int before = Picture(QStringLiteral("Start"));
    P().AddPicturesToPresentation({before});

    TDragRoute drag(&host.window, route->GetId());
    P().DragDrop(&drag, -1);
    // Each route gives a text page, a map section and its pictures. The dropped route comes first,
    // then its sub-routes in order, all behind the picture that was there before.
    EXPECT_EQ(ItemTypes(), (QList<int>{before, -1, -2, a, -1, -2, b, -1, -2, c}));
    EXPECT_EQ(view.strip.Ids(), ItemTypes());
    // The positions of the text pages: one item stands in front, and each route takes three, which
    // gives 1, 4 and 7. The map section is the next item in each case.
    const int levels[] = {1, 4, 7};
    const char* titles[] = {"Alpen", "Etappe 1", "Etappe 2"};
    for (int i = 0; i < 3; ++i) {
        TCoverConfig page = ConfigOf(P().FPresentation->GetItem(levels[i]).Get(), -1);
        EXPECT_EQ(page.Title, QString::fromUtf8(titles[i]));
        // The level follows the depth below the dropped route: 0 for the route itself, 1 for its
        // two sub-routes.
        EXPECT_EQ(page.Level, i == 0 ? 0 : 1);
        TCoverConfig map = ConfigOf(P().FPresentation->GetItem(levels[i] + 1).Get(), -2);
        EXPECT_EQ(map.MapSection->Route, (i == 0 ? route : i == 1 ? first : second)->GetIdentifier());
    }
    EXPECT_EQ(ConfigOf(P().FPresentation->GetItem(1).Get(), -1).Description, QStringLiteral("Zu Fuß"));

    // Dropped before the first item: the same run, in front of it.
    TDragTag tag(&host.window, cattest::AddTheme(album.Get(), QStringLiteral("Leer"))->GetId());
    P().DragDrop(&tag, 0);
    // The theme has no pictures and so gives only its text page. That takes index 0, and the
    // former first item moves to index 1.
    EXPECT_EQ(ItemTypes().mid(0, 2), (QList<int>{-1, before}));
}

TEST_F(AlbumPresentationsTest, TheStripsSelectionIsFollowedInTheTreesAndThePictureView)
{
    // The two themes decide what the thumbnail view lists. With "Winter" open, the picture tagged
    // "Sommer" is in the presentation but not in the view.
    ComPtr<IOrvelaTag> sommer = cattest::AddTheme(album.Get(), QStringLiteral("Sommer"));
    ComPtr<IOrvelaTag> winter = cattest::AddTheme(album.Get(), QStringLiteral("Winter"));
    ComPtr<IOrvelaPicture> hidden = albums.AddPicture(album.Get(), QStringLiteral("See"), 45026.5);
    hidden->GetTagIds()->Add(sommer->GetId());
    ComPtr<IOrvelaPicture> shown = albums.AddPicture(album.Get(), QStringLiteral("Schnee"), 45026.5);
    shown->GetTagIds()->Add(winter->GetId());
    ComPtr<IOrvelaPicture> gone = albums.AddPicture(album.Get(), QStringLiteral("Weg"), 45026.5);
    gone->GetTagIds()->Add(winter->GetId());
    view.activeKind = 1;
    logic->CategoryTrees.ReloadAlbumView();
    TCategoryNodeData key;
    InitCategoryNodeData(1, 2, winter->GetId(), -1, QString(), key);
    logic->CategoryTrees.GoToCategory(key, nullptr, true);
    // The starting point of all three cases: two of the presentation's pictures are listed, one is
    // not.
    ASSERT_EQ(view.thumbs.IdSet(), (std::set<int>{shown->GetId(), gone->GetId()}));
    UseDefault();
    P().AddPicturesToPresentation({hidden->GetId(), shown->GetId(), gone->GetId()});

    // Listed: focused in the thumbnail view; the strip's tag is 1 only meanwhile.
    Strip().SetFocusIndex(1);
    P().SelectionChanged();
    // The indices of the two lists differ, so the picture is looked up by its id. It stands at 1
    // in the strip and may stand anywhere in the view.
    EXPECT_EQ(view.thumbs.GetFocusedMarked(), view.thumbs.IndexOfId(shown->GetId()));
    EXPECT_EQ(Strip().Tag(), 0);
    // Each change of the selection asks the host once to choose the map.
    EXPECT_EQ(host.mapChoices, 1);

    // Not listed: the tree goes to the picture's theme.
    Strip().SetFocusIndex(0);
    P().SelectionChanged();
    ASSERT_TRUE(view.SelectedNodeData());
    EXPECT_EQ(view.SelectedNodeText(), QStringLiteral("Sommer"));
    // The picture is not only made visible by changing the node but also focused there.
    EXPECT_EQ(view.thumbs.GetItem(view.thumbs.GetFocusedMarked())->Id, hidden->GetId());

    // Deleted meanwhile: the recycle bin.
    gone->Delete(WordFalse);
    // The strip still has the item for the deleted picture, so selecting it has to find the place
    // where the picture is now.
    Strip().SetFocusIndex(2);
    P().SelectionChanged();
    EXPECT_EQ(view.SelectedNodeText(), QStringLiteral("Recycle bin"));
    EXPECT_EQ(view.thumbs.GetItem(view.thumbs.GetFocusedMarked())->Id, gone->GetId());
    EXPECT_EQ(Strip().Tag(), 0);
}

TEST_F(AlbumPresentationsTest, ItemsOpenTheirPropertiesAndTheDeleteKeyRemovesTheMarkedOnes)
{
    const QList<int> ids = Pictures(2);
    UseDefault();
    P().AddCoverItem(QStringLiteral("Titel"), QString(), 0);
    Strip().SetFocusIndex(-1);
    P().AddPicturesToPresentation(ids);
    Strip().SetFocusIndex(-1);
    P().AddMapSectionItem(Guid());

    // Double click: a text page or a map section opens its properties, a picture nothing.
    for (int i : {0, 1, 3}) {
        // The strip holds the cover at 0, two pictures at 1 and 2 and the map section at 3. Index
        // 1 is tried to show that a picture adds no call.
        Strip().SetFocusIndex(i);
        P().DblClick();
    }
    EXPECT_EQ(dialogs.calls, (QStringList{QStringLiteral("EditCover 0"), QStringLiteral("EditMapCover 3")}));

    // Without a focused item, item properties do nothing (the index -1 is no item).
    dialogs.calls.clear();
    Strip().SetFocusIndex(-1);
    P().EditItemProperties();
    EXPECT_TRUE(dialogs.calls.isEmpty());

    // Add cover: inserted before the marked focused item, its properties opened at once.
    Strip().SetFocusIndex(1);
    P().AddCover();
    // The new page takes index 1 and pushes the first picture to 2; the dialog gets that new
    // index.
    EXPECT_EQ(view.strip.Ids(), (QList<int>{-1, -1, ids[0], ids[1], -2}));
    EXPECT_EQ(dialogs.calls, QStringList{QStringLiteral("EditCover 1")});

    // Delete: the marked items, highest first.
    Strip().SetFocusIndex(0);
    // Items 0, 3 and 4 are marked. Removed as 4, 3, 0, each index still fits; starting with 0
    // would shift the others to 2 and 3, and wrong items would go.
    Strip().SetMarked(3, true);
    Strip().SetMarked(4, true);
    // Other keys are not used and are left to the caller.
    EXPECT_FALSE(P().KeyDown(Qt::Key_Insert));
    EXPECT_TRUE(P().KeyDown(Qt::Key_Delete));
    EXPECT_EQ(view.strip.Ids(), (QList<int>{-1, ids[0]}));
    EXPECT_EQ(ItemTypes(), view.strip.Ids());
    // The progress is announced with the number of marked items, not with the length of the strip.
    EXPECT_TRUE(albums.dialogs.Log.contains(QStringLiteral("main progress 3")));
}

TEST_F(AlbumPresentationsTest, ModuleRunsHandTheirArgumentsInOrderAndGiveTheWindowBack)
{
    // The modules have to be registered before the list is first asked for. Beta's name ends in
    // "raise", which makes its run throw.
    const QStringList paths =
        RegisterModules({QStringLiteral("Alpha_c7_x2_s10"), QStringLiteral("Beta_c4_x0_s5_raise")});
    ASSERT_EQ(P().Modules().Count(), 2);
    EXPECT_EQ(P().Modules().Module(0)->GetCaption(), QStringLiteral("Alpha"));
    const QList<int> ids = Pictures(3);
    UseDefault();
    P().AddPicturesToPresentation(ids);
    Strip().SetFocusIndex(1);
    // Throws away what has been logged so far, so the comparison starts with the first command.
    TakeLog();

    // The window is filled in here, the callback and the thumbnail size at each use. QString::arg
    // replaces the lowest number left, so the first further call fills %2 and the second %3.
    const QString args = QStringLiteral("window %1 callback %2 album yes templates yes global 0 maps 0 thumb %3 "
                                        "loader yes classes 3/4 presentation default")
                             .arg(intptr_t(&host.window));
    const int thumb = GetUserSettings()->GetThumbSize();
    P().RunModuleCommand(1, PresCommandEdit);
    P().RunModuleCommand(1, PresCommandEditItem);
    P().RunModuleCommand(1, PresCommandExport);
    // Positive commands count from 1 while the module counts from 0, so command 2 is logged as
    // ExtendedExecute 1.
    P().RunModuleCommand(1, 2);
    Strip().SetFocusIndex(-1);
    P().RunModuleCommand(1, 1);
    // Without a focused item "Edit item..." calls nothing.
    P().RunModuleCommand(1, PresCommandEditItem);
    // Hidden entries (module 0) run nothing.
    P().RunModuleCommand(0, PresCommandExport);
    // Execute only gives back a runner. The main window is then disabled and the album's access
    // begun, and after the run both are undone in reverse order. The commands with a callback are
    // those for editing and export; the extended ones get nil. The item is the focused one, logged
    // with its picture id, or nil without focus.
    EXPECT_EQ(TakeLog(), (QStringList{
                             QStringLiteral("Alpha Configure ") + args.arg(QStringLiteral("yes")).arg(thumb),
                             QStringLiteral("Alpha ConfigureItem ") + args.arg(QStringLiteral("yes")).arg(thumb) +
                                 QStringLiteral(" item %1").arg(ids[1]),
                             QStringLiteral("Alpha Execute ") + args.arg(QStringLiteral("yes")).arg(thumb),
                             QStringLiteral("main window disabled"),
                             QStringLiteral("BeginAccess"),
                             QStringLiteral("Run"),
                             QStringLiteral("EndAccess"),
                             QStringLiteral("main window enabled"),
                             QStringLiteral("Alpha ExtendedExecute 1 ") + args.arg(QStringLiteral("nil")).arg(thumb) +
                                 QStringLiteral(" item %1").arg(ids[1]),
                             QStringLiteral("Alpha ExtendedExecute 0 ") + args.arg(QStringLiteral("nil")).arg(thumb) +
                                 QStringLiteral(" item nil"),
                         }));

    // A raising runner: the lock and the main window are given back all the same.
    EXPECT_THROW(P().RunModuleCommand(2, PresCommandExport), Exception);
    const QStringList raised = TakeLog();
    // The Execute line with its arguments comes first and is skipped below; the five others are
    // the same as in a run that ends well.
    ASSERT_EQ(raised.size(), 6);
    EXPECT_EQ(raised.mid(1), (QStringList{QStringLiteral("main window disabled"), QStringLiteral("BeginAccess"),
                                          QStringLiteral("Run"), QStringLiteral("EndAccess"),
                                          QStringLiteral("main window enabled")}));

    // The callback of the last call shows the items it is asked for, clamped to the strip.
    TModuleLibrary alpha;
    // Loading a file that is already loaded gives the same library with the same data. The test
    // can therefore ask the module for the callback it was handed.
    alpha.Load(paths[0]);
    auto ask = reinterpret_cast<int (*)(int)>(alpha.RequireProc("AskCurrentItem"));
    // Editing hands the module a callback, which the calls below go through.
    P().RunModuleCommand(1, PresCommandEdit);
    // The strip has three items, so 7 becomes the last index, 2, and -5 becomes 0. The answer is
    // the index that was really shown.
    EXPECT_EQ(ask(7), 2);
    EXPECT_EQ(Strip().FocusIndex(), 2);
    EXPECT_EQ(ask(-5), 0);
    EXPECT_EQ(Strip().FocusIndex(), 0);
    Strip().Clear();
    // In an empty strip there is no index to clamp to, so the answer is -1.
    EXPECT_EQ(ask(1), -1);
    // A window that went leaves the callback answering -1.
    logic->Presentations.SetCurrentPresentation(nullptr);
    // The test gives back only its own hold on the library.
    alpha.Unload();
}

TEST_F(AlbumPresentationsTest, ThePreviewAndThePhotoServiceGetThePresentation)
{
    UseDefault();
    // Preview and photo service have module numbers of their own and go through the same command
    // method as the loaded modules.
    P().RunModuleCommand(PresModulePreview, PresPreviewShow);
    P().RunModuleCommand(PresModulePreview, PresPreviewPhotoService);
    // The photo service takes two calls: the entries are prepared first and then handed to the
    // order.
    EXPECT_EQ(dialogs.calls, (QStringList{QStringLiteral("Preview"), QStringLiteral("PreparePreview"),
                                          QStringLiteral("OrderPresentation")}));
    P().EditPresentationProperties();
    EXPECT_EQ(dialogs.calls.last(), QStringLiteral("EditComposition"));
    // The dialog was accepted, so the name may have changed and the menus are rebuilt, once.
    EXPECT_EQ(host.menus, 1);
}

// ---------------------------------------------------------------------------------------
// Menus

namespace {

// Adds plain menus with the fixed entries that TPresentationMenus expects, on top of the album and
// module helpers of the base fixture. Clicks are collected as text, so menu building can be tested
// without running modules.
class MenuCase : public AlbumPresentationsTest {
protected:
    void SetUp() override
    {
        AlbumPresentationsTest::SetUp();
        // The fixed entries carry no tag and thus read as 0 in Visible; module entries are told
        // from them by their numbers from 1.
        presentation.addAction(QStringLiteral("&Select"));
        QAction* fixed = presentation.addSeparator();
        fixed->setText(QStringLiteral("[Module]"));
        popup.addAction(QStringLiteral("&Preview"));
        popup.addSeparator();
        for (QMenu* m : {&select, &select2}) {
            QAction* def = m->addAction(QStringLiteral("New presentation"));
            // "New presentation" has tag 1, and the saved presentations go on from 2.
            SetTagOf(def, 1);
            m->addSeparator();
        }
        TPresentationMenuSet set{&presentation, &popup, &editItem, &select, &select2};
        // The menus stay members of the fixture, and the object works on them through the pointers
        // in the set. It is declared after them and so is destroyed first.
        menus = std::make_unique<TPresentationMenus>(set);
        menus->OnModuleCommand = [this](int Module, int Command) { clicks << QStringLiteral("%1 %2").arg(Module).arg(Command); };
    }
    // "caption tag" of the visible entries, "-" for separators.
    static QStringList Visible(QMenu* Menu)
    {
        QStringList out;
        for (QAction* a : Menu->actions())
            if (a->isVisible())
                out << (a->isSeparator() ? QStringLiteral("-") : QStringLiteral("%1 %2").arg(a->text()).arg(TagOf(a)));
        return out;
    }
    // The same search as in a window's menu, but below a root the caller names, because each
    // module has a submenu in both menus.
    QMenu* ModuleMenu(QMenu* Root, int Number)
    {
        for (QAction* a : Root->actions())
            if (TagOf(a) == Number && a->menu())
                return a->menu();
        return nullptr;
    }

    QMenu presentation, popup, editItem, select, select2;
    std::unique_ptr<TPresentationMenus> menus;
    QStringList clicks;
};

} // namespace

TEST_F(MenuCase, ModuleMenusHoldTheEntriesOfEachModulesCapabilities)
{
    RegisterModules({QStringLiteral("Alpha_c7_x3_s10"), QStringLiteral("Beta_c4_x0_s5")});
    menus->BuildModuleMenus(P().Modules());
    // The second build must replace the first; entries left over would show up twice in the lists
    // below.
    menus->BuildModuleMenus(P().Modules());
    EXPECT_EQ(Visible(&presentation),
              (QStringList{QStringLiteral("&Select 0"), QStringLiteral("-"), QStringLiteral("Alpha 1"),
                           QStringLiteral("Beta 2")}));
    EXPECT_EQ(Visible(&popup), (QStringList{QStringLiteral("&Preview 0"), QStringLiteral("-"),
                                            QStringLiteral("Alpha 1"), QStringLiteral("Beta 2")}));
    // Alpha has all three fixed commands, and the x3 in its name gives the three numbered ones
    // between the separators. The tags are the commands themselves: negative for the fixed ones,
    // from 1 upwards for the module's own.
    const QStringList alpha = {QStringLiteral("Edit... -1"), QStringLiteral("Edit item... -2"), QStringLiteral("-"),
                               QStringLiteral("Command 1 1"), QStringLiteral("Command 2 2"),
                               QStringLiteral("Command 3 3"), QStringLiteral("-"), QStringLiteral("Export... -3")};
    for (QMenu* root : {&presentation, &popup}) {
        ASSERT_TRUE(ModuleMenu(root, 1) && ModuleMenu(root, 2));
        EXPECT_EQ(Visible(ModuleMenu(root, 1)), alpha);
        // Beta can only export. Its other entries are hidden together with the separators, so no
        // stray line is left above "Export...".
        EXPECT_EQ(Visible(ModuleMenu(root, 2)), QStringList{QStringLiteral("Export... -3")});
        // The hidden ones carry no tag.
        for (QAction* a : ModuleMenu(root, 2)->actions()) {
            if (!a->isVisible()) {
                // Without a tag a hidden entry cannot be taken for a command.
                EXPECT_EQ(TagOf(a), 0) << a->text().toStdString();
            }
        }
        EXPECT_EQ(ModuleMenu(root, 1)->actions().last()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_P));
        EXPECT_EQ(ModuleMenu(root, 1)->menuAction()->toolTip(), QStringLiteral("Alpha output"));
    }
    EXPECT_EQ(Visible(&editItem), QStringList{QStringLiteral("Alpha 1")});
    // There is an action for each of the two modules, but Beta's is hidden because it cannot edit
    // items.
    EXPECT_EQ(editItem.actions().size(), 2);

    // What the entries stand for.
    ModuleMenu(&presentation, 1)->actions()[4]->trigger();
    // Index 4 in Alpha's menu is "Command 2", after two entries, a separator and "Command 1",
    // which gives "1 2". The entry in the edit menu is named after the module but sends the
    // command for editing an item, -2.
    ModuleMenu(&popup, 2)->actions().last()->trigger();
    editItem.actions()[0]->trigger();
    EXPECT_EQ(clicks, (QStringList{QStringLiteral("1 2"), QStringLiteral("2 -3"), QStringLiteral("1 -2")}));

    // The rules' state of every "Edit item..." entry.
    TCommandState off;
    off.Enabled = false;
    // The state is addressed by one name and reaches the entries in both menus, so no caller has
    // to know how many modules there are.
    menus->ApplyState(QString::fromLatin1(PresModuleEditItem), off);
    EXPECT_FALSE(ModuleMenu(&presentation, 1)->actions()[1]->isEnabled());
    EXPECT_FALSE(ModuleMenu(&popup, 1)->actions()[1]->isEnabled());
    // Its neighbour "Edit..." does not depend on an item and stays enabled.
    EXPECT_TRUE(ModuleMenu(&popup, 1)->actions()[0]->isEnabled());
}

TEST_F(MenuCase, SelectMenusHoldNewPresentationAndOneEntryPerSavedPresentation)
{
    // Without saved presentations only the two fixed entries are left.
    menus->BuildPresentationMenus(album.Get());
    for (QMenu* m : {&select, &select2})
        EXPECT_EQ(Visible(m), (QStringList{QStringLiteral("New presentation 1"), QStringLiteral("-")}));
    AddNamed(QStringLiteral("Trip"))->SetAttribute(QStringLiteral("Description"), Variant(QStringLiteral("Im Mai")));
    AddNamed(QStringLiteral("Herbst"));
    menus->BuildPresentationMenus(album.Get());
    menus->BuildPresentationMenus(album.Get());
    for (QMenu* m : {&select, &select2}) {
        // Two fixed entries and two presentations; the second build has added nothing.
        ASSERT_EQ(m->actions().size(), 4);
        EXPECT_EQ(TagOf(m->actions()[2]), 2);
        EXPECT_TRUE(m->actions()[2]->isCheckable());
    }
    // Sorted first, so the test does not depend on the order in which the album gives the
    // presentations.
    QStringList names = menus->PresentationEntries();
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("Herbst"), QStringLiteral("Trip")}));
    QString chosen;
    // A null name stands for the default entry, since that has no name to pass on.
    menus->OnSelect = [&](const QString* Name) { chosen = Name ? *Name : QStringLiteral("default"); };
    // Compared with the entry's own text, because either presentation may stand at index 3.
    select2.actions()[3]->trigger();
    EXPECT_EQ(chosen, select2.actions()[3]->text());

    // The check marks by entry index.
    TCommandState on;
    on.Checked = true;
    // The first number picks the menu, the second the presentation counted from 0. Index 1 in the
    // second menu is thus its action 3, after the two fixed entries and the first presentation.
    menus->ApplyState(PresSelectEntryName(2, 1), on);
    EXPECT_TRUE(select2.actions()[3]->isChecked());
    // The twin entry in the first menu keeps its state; each menu is addressed by its own name.
    EXPECT_FALSE(select.actions()[3]->isChecked());
}
