// The album settings and the category settings against real local albums (values written by
// OK read back from the reopened album, one undo step) and against stub albums for what a
// local album cannot show: a server album's pages and a failing write.

#include "app/core/OrvelaUndo.h"
#include "app/dialogs/DlgAlbumSettings.h"
#include "app/dialogs/DlgRebuildThumbs.h"
#include "app/dialogs/DlgStrukturSettings.h"
#include "app/dialogs/ServerForms.h"
#include "app/dialogs/tests/CutColumns.h"
#include "common/graphics/KorGraphics.h"
#include "model/tests/support/AlbumStubs.h"
#include "model/widgets/tests/CategoryTreeTestSupport.h"
#include "platform/com/ComServ.h"
#include "platform/com/ModuleLoader.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStackedWidget>

#include <cmath>
#include <map>

using namespace cattest;

namespace {

// Counts the brackets of the undo log.
class TRecordingUndo : public TComObject<IOrvelaUndo> {
public:
    // Equal counts mean that each opened bracket was closed, also after an exception.
    int Begun = 0, Ended = 0;
    std::vector<std::pair<int, int>> Operations; // object kind, operation
    int GetMaxSteps() override { return 10; }
    void SetMaxSteps(int) override {}
    // Single operations are ignored, so the tests using this class see the brackets of the dialog
    // alone.
    void RecordOperation(IOrvelaDatabase*, uint8_t, uint8_t, IUnknown*, const Variant&) override {}
    void BeginCompoundOperation(IOrvelaDatabase*, uint8_t Kind, uint8_t Operation, WordBool) override
    {
        ++Begun;
        Operations.emplace_back(Kind, Operation);
    }
    void EndCompoundOperation(IOrvelaDatabase*) override { ++Ended; }
    WordBool Undo(IOrvelaDatabase*, uint8_t&, uint8_t&, ComPtr<IUnknown>&) override { return WordFalse; }
    WordBool Redo(IOrvelaDatabase*, uint8_t&, uint8_t&, ComPtr<IUnknown>&) override { return WordFalse; }
    void RemoveDatabase(const QString&) override {}
    void Enable(const QString&) override {}
    void Disable(const QString&) override {}
    int GetUndoCount(const QString&) override { return 0; }
    QString GetUndoCaption(const QString&) override { return {}; }
    int GetRedoCount(const QString&) override { return 0; }
    QString GetRedoCaption(const QString&) override { return {}; }
};

// A server album as the dialog sees it: no album folder, options kept in memory.
class TServerAlbum : public TStubOrvelaDatabase {
public:
    // Names not listed here read as an empty Variant, so the dialog has to cope with options that
    // were never stored.
    std::map<QString, Variant> Options{{QStringLiteral("UseTags"), Variant(true)},
                                       {QStringLiteral("ThumbSize"), Variant(int32_t(120))}};
    std::map<QString, Variant> Attributes;
    // Names of options and attributes in the order they were written; a write that throws is not
    // listed.
    QStringList Written;
    // The option whose SetOption throws. Attributes are not checked against it.
    QString FailOn;
    // An album module records its own changes in the undo log it was opened with.
    ComPtr<IOrvelaUndo> Undo;
    int Locks = 0, Unlocks = 0, Begun = 0, Ended = 0;
    // The dialog shows kind 3 as a server album; a test sets 2 where it needs a local one.
    uint8_t Kind = 3;
    uint8_t GetDatabaseKind() override { return Kind; }
    int GetCapabilities() override { return 0; }
    QString GetFileName() override { return QStringLiteral("server://album"); }
    QString GetIdentifier() override { return QStringLiteral("{11111111-2222-3333-4444-555555555555}"); }
    WordBool IsReadOnly() override { return WordFalse; }
    WordBool Lock() override
    {
        ++Locks;
        return WordTrue;
    }
    void Unlock() override { ++Unlocks; }
    void BeginUpdate() override { ++Begun; }
    void EndUpdate() override { ++Ended; }
    Variant GetOption(const QString& Name) override
    {
        auto it = Options.find(Name);
        return it == Options.end() ? Variant() : it->second;
    }
    void SetOption(const QString& Name, const Variant& Value) override
    {
        // Thrown before anything is recorded or stored, so the old value of this option remains
        // while earlier writes stay.
        if (Name == FailOn)
            throw Exception(QStringLiteral("Photoalbum is read-only."));
        // Recorded before the value changes. Only the name is passed along, and at this moment
        // GetOption still returns the old value.
        if (Undo)
            Undo->RecordOperation(this, ukAlbum, uoSettings, nullptr, Variant(Name));
        Written << Name;
        Options[Name] = Value;
    }
    Variant GetAttribute(const QString& Name) override
    {
        auto it = Attributes.find(Name);
        // A missing attribute reads as Null, unlike a missing option, which reads as an empty
        // Variant.
        return it == Attributes.end() ? Variant::Null() : it->second;
    }
    void SetAttribute(const QString& Name, const Variant& Value) override
    {
        // Same order as in SetOption: the record is made while the old attribute is still in
        // place.
        if (Undo)
            Undo->RecordOperation(this, ukAlbum, uoProperties, nullptr, Variant(Name));
        Written << Name;
        Attributes[Name] = Value;
    }
};

// Gives each test a new local album on disk. Tests that check what was stored call Reopen, which
// goes through the file instead of trusting the object in memory.
class PropertyDialogsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        album = albums.New(QStringLiteral("Eigenschaften.ova"));
        ASSERT_TRUE(album);
        // Kept apart from the album because Reopen needs the path after the album object is gone.
        file = album->GetFileName();
    }
    void TearDown() override
    {
        // The fixture's own reference goes first, so that it does not keep the album alive while
        // CloseAll closes it.
        album.Reset();
        albums.CloseAll();
    }
    void Reopen()
    {
        album.Reset();
        albums.CloseAll();
        QString message;
        album = GetDBServer()->OpenAlbum(file, false, 0, GetUndo().Get(), GetClient().Get(), message);
        ASSERT_TRUE(album) << qPrintable(message);
        // Registers the new object with the helper, so TearDown closes it like the first one.
        albums.opened.push_back(album);
    }
    // Finds the first format whose text contains the given part, whatever its case, and returns
    // its index in FormatList, or -1 if there is none.
    static int FindFormat(const TThumbFormatCascade& C, const char* Part)
    {
        for (size_t i = 0; i < C.FormatList.size(); ++i)
            if (C.FormatList[i].Text.contains(QLatin1String(Part), Qt::CaseInsensitive))
                return int(i);
        return -1;
    }
    // The undo log keeps its steps per album, under the album's identifier.
    QString UndoCaption() { return GetUndo()->GetUndoCaption(album->GetIdentifier()); }
    int UndoCount() { return GetUndo()->GetUndoCount(album->GetIdentifier()); }

    // Declared before the album pointer, so it is destroyed after it.
    TAlbums albums{STRUCTUREDLG_TESTS_LOCAL_MODULE};
    ComPtr<IOrvelaDatabase> album;
    QString file;
};

} // namespace

TEST_F(PropertyDialogsTest, AlbumSettingsAreReadBackFromTheReopenedAlbum)
{
    {
        // The inner block ends the logic, and with it its use of the album, before Reopen closes
        // the file.
        TAlbumSettingsLogic logic(album.Get());
        logic.FormShow();
        EXPECT_TRUE(logic.HasStorage);
        EXPECT_EQ(logic.Items, (QStringList{QStringLiteral("Common"), QStringLiteral("Destinations"),
                                            QStringLiteral("Thumbnails"), QStringLiteral("Categories")}));
        EXPECT_EQ(logic.AlbumType, QStringLiteral("Fotarium-Photoalbum"));
        // The lock is taken when the dialog is shown and has been given back once FormClose
        // returns.
        EXPECT_TRUE(logic.Locked());
        logic.Title = QStringLiteral("Reise nach Süden");
        logic.Description = QStringLiteral("Zeile 1\nZeile 2");
        // In the order fixed, removable, remote, as the three PicPos options below read back.
        logic.PicPos = {1, 0, 1};
        // Stored as a whole number with the fraction dropped: 150.7 becomes 150, not 151.
        logic.ThumbSize = 150.7;
        logic.Thumbs.SelectFormat(FindFormat(logic.Thumbs, "PNG"));
        logic.HighQuality = true;
        // The second entry is UseFolders and the third UseRoutes, as read back below. A new album
        // has folders on, so switching them off is what sets CategoriesChanged.
        logic.Use = {true, false, true, true};
        EXPECT_TRUE(logic.OkClick());
        EXPECT_TRUE(logic.CategoriesChanged);
        logic.FormClose();
        EXPECT_FALSE(logic.Locked());
    }
    Reopen();
    EXPECT_EQ(album->GetAttribute(QStringLiteral("Name")).AsString(), QStringLiteral("Reise nach Süden"));
    EXPECT_EQ(album->GetAttribute(QStringLiteral("Description")).AsString(), QStringLiteral("Zeile 1\nZeile 2"));
    EXPECT_EQ(album->GetOption(QStringLiteral("PicPos_Fixed")).AsInteger(), 1);
    EXPECT_EQ(album->GetOption(QStringLiteral("PicPos_Removable")).AsInteger(), 0);
    EXPECT_EQ(album->GetOption(QStringLiteral("PicPos_Remote")).AsInteger(), 1);
    EXPECT_EQ(album->GetOption(QStringLiteral("ThumbSize")).AsInteger(), 150);
    EXPECT_EQ(Guid::Parse(album->GetOption(QStringLiteral("ThumbFormat")).AsString()), ImageFormatPNG);
    EXPECT_EQ(album->GetOption(QStringLiteral("ThumbQuality")).AsInteger(), 1);
    EXPECT_EQ(album->GetOption(QStringLiteral("ThumbCompress")).AsInteger(), 0);
    EXPECT_FALSE(album->GetOption(QStringLiteral("UseFolders")).AsBoolean());
    EXPECT_TRUE(album->GetOption(QStringLiteral("UseRoutes")).AsBoolean());

    // Shown again, the dialog offers what was stored.
    TAlbumSettingsLogic again(album.Get());
    again.FormShow();
    EXPECT_EQ(again.PicPos, (std::array<int, 3>{1, 0, 1}));
    EXPECT_EQ(again.Thumbs.SelectedFormatId(), ImageFormatPNG);
    EXPECT_EQ(again.Use, (std::array<bool, 4>{true, false, true, true}));
}

TEST_F(PropertyDialogsTest, CategoriesChangedOnlyOnARealChange)
{
    // The cases run in this order on one album, and each starts from what the one before stored.
    // "Projects on again" is a change only because the case before saved them as off.
    struct {
        const char* Name;
        std::function<void(TAlbumSettingsLogic&)> Edit;
        bool Changed;
    } cases[] = {
        {"title only", [](TAlbumSettingsLogic& L) { L.Title = QStringLiteral("Neu"); }, false},
        {"a box off and on again",
         [](TAlbumSettingsLogic& L) {
             // The final state is compared with the stored one, so a box that ends where it began
             // is no change.
             L.Use[1] = false;
             L.Use[1] = true;
         },
         false},
        {"projects off", [](TAlbumSettingsLogic& L) { L.Use[3] = false; }, true},
        {"projects on again", [](TAlbumSettingsLogic& L) { L.Use[3] = true; }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TAlbumSettingsLogic logic(album.Get());
        logic.FormShow();
        c.Edit(logic);
        EXPECT_TRUE(logic.OkClick());
        EXPECT_EQ(logic.CategoriesChanged, c.Changed);
    }
}

TEST_F(PropertyDialogsTest, NoCategoryShowsTheMessageAndWritesNothing)
{
    album->SetAttribute(QStringLiteral("Name"), Variant(QStringLiteral("Alt")));
    // Taken after the name was written, so that this preparation cannot count as a step of the
    // dialog.
    const int steps = UndoCount();
    TAlbumSettingsDlg form(nullptr, album.Get());
    form.FormShow();
    form.txtCommonTitle->setText(QStringLiteral("Neu"));
    // The casts bring the boxes to one pointer type, which the braced list needs for the loop
    // variable's type.
    for (QCheckBox* b : {static_cast<QCheckBox*>(form.chkCatTags), static_cast<QCheckBox*>(form.chkCatFolders),
                         static_cast<QCheckBox*>(form.chkCatRoutes), static_cast<QCheckBox*>(form.chkCatProjects)})
        b->setChecked(false);
    // The answer has to be queued before the click, because the message appears while the click is
    // being handled.
    albums.dialogs.ExpectMessage(mrOK);
    form.btnOK->click();
    EXPECT_TRUE(albums.dialogs.Finished());
    EXPECT_EQ(albums.dialogs.Asked.last(), QStringLiteral("message 2 You must select at least one category."));
    // The refused OK also brings up the page where the missing choice can be made.
    EXPECT_EQ(form.Pages->currentWidget(), form.pnCategories);
    // Still 0: the dialog was neither accepted nor rejected, which is why the lock checked below
    // remains.
    EXPECT_EQ(form.result(), 0);
    EXPECT_EQ(album->GetAttribute(QStringLiteral("Name")).AsString(), QStringLiteral("Alt"));
    EXPECT_EQ(UndoCount(), steps);
    EXPECT_TRUE(form.Logic.Locked());
}

TEST_F(PropertyDialogsTest, StoredThumbnailValuesSelectTheCascadeEntries)
{
    const QString tiff = ImageFormatTIFF.ToString();
    // Depth and compression are resolved separately: with an unknown depth, compression 2 is still
    // kept, and with compression 4 not offered, the stored depth is kept.
    struct {
        const char* Name;
        QString Format;
        int Bits, Compress;
        Guid WantFormat;
        int WantBits; // -1: the first entry, -2: none offered
        int WantCompress; // -1: the first entry, -2: none offered
    } cases[] = {
        {"no GUID is JPEG", QStringLiteral("jpeg"), 137224, 0, ImageFormatJPEG, -2, -2},
        {"a format outside the list takes the first", ImageFormatGIF.ToString(), 0, 0, ImageFormatBMP, -1, -2},
        {"unknown depth takes the first", tiff, 12345, 2, ImageFormatTIFF, -1, 2},
        {"compression not offered takes the first", tiff, 137224, 4, ImageFormatTIFF, 137224, -1},
        {"both as stored", tiff, 196865, 5, ImageFormatTIFF, 196865, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Written past the dialog, straight into the album, because the dialog itself could not
        // produce values outside its lists.
        album->SetOption(QStringLiteral("ThumbFormat"), Variant(c.Format));
        album->SetOption(QStringLiteral("ThumbBits"), Variant(int32_t(c.Bits)));
        album->SetOption(QStringLiteral("ThumbCompress"), Variant(int32_t(c.Compress)));
        TAlbumSettingsLogic logic(album.Get());
        logic.FormShow();
        const TThumbFormatCascade& t = logic.Thumbs;
        EXPECT_EQ(t.SelectedFormatId(), c.WantFormat);
        if (c.WantBits == -2) {
            EXPECT_FALSE(t.BitsEnabled());
            // With no depths offered, the argument comes back as the result, so the caller names
            // its own fallback.
            EXPECT_EQ(t.SelectedBits(24), 24);
        } else {
            // Has to hold before the first entry of the list is read below.
            ASSERT_TRUE(t.BitsEnabled());
            EXPECT_EQ(t.SelectedBits(), c.WantBits >= 0 ? c.WantBits : t.BitsList.front().Code);
        }
        if (c.WantCompress == -2) {
            EXPECT_FALSE(t.CompressionEnabled());
            EXPECT_EQ(t.SelectedCompression(0), 0);
        } else {
            ASSERT_TRUE(t.CompressionEnabled());
            EXPECT_EQ(t.SelectedCompression(), c.WantCompress >= 0 ? c.WantCompress : t.CompressionList.front().Code);
        }
    }
}

// The local album module records no undo steps for album options and attributes; an album
// that records them as the module contract has it shows the dialog's one step.
TEST(AlbumUndo, OneStepPropertiesThatUndoRestoresAndRedoReapplies)
{
    TScriptedDialogService dialogs;
    TScopedDialogService installed(&dialogs);
    ComPtr<TOrvelaUndo> undo(new TOrvelaUndo());
    ComPtr<TServerAlbum> album(new TServerAlbum);
    // The album records its writes only while this is set; the dialog logic gets the same log, so
    // the writes fall inside its bracket.
    album->Undo = undo;
    album->Attributes[QStringLiteral("Name")] = Variant(QStringLiteral("Vorher"));
    const QString id = album->GetIdentifier();
    uint8_t kind = 0, op = 0;
    ComPtr<IUnknown> obj;
    {
        TAlbumSettingsLogic logic(album.Get());
        logic.Undo = undo;
        logic.FormShow();
        logic.Title = QStringLiteral("Nachher");
        logic.ThumbSize = 200;
        ASSERT_TRUE(logic.OkClick());
    }
    // OK writes several options and attributes, and each write is recorded, but the bracket around
    // them makes them one step.
    EXPECT_EQ(undo->GetUndoCount(id), 1);
    EXPECT_EQ(undo->GetUndoCaption(id), QStringLiteral("Properties"));
    ASSERT_TRUE(IsTrue(undo->Undo(album.Get(), kind, op, obj)));
    EXPECT_EQ(album->Attributes[QStringLiteral("Name")].AsString(), QStringLiteral("Vorher"));
    // 120 is the size the album was created with; one undo takes back options and attributes
    // together.
    EXPECT_EQ(album->Options[QStringLiteral("ThumbSize")].AsInteger(), 120);
    ASSERT_TRUE(IsTrue(undo->Redo(album.Get(), kind, op, obj)));
    EXPECT_EQ(album->Attributes[QStringLiteral("Name")].AsString(), QStringLiteral("Nachher"));
    EXPECT_EQ(album->Options[QStringLiteral("ThumbSize")].AsInteger(), 200);

    // The rebuild dialog's saved options: one more step of the same caption (on a local
    // album, where no right is asked).
    album->Kind = 2;
    {
        TRebuildThumbsLogic rebuild;
        rebuild.Database = album;
        rebuild.Undo = undo;
        rebuild.FormShow();
        // The redo before has put 200 back, and that is what the rebuild dialog reads.
        EXPECT_EQ(rebuild.ThumbSize, 200);
        EXPECT_TRUE(rebuild.SaveEnabled);
        rebuild.ThumbSize = 333;
        rebuild.OkClick();
    }
    // Undo followed by redo left the first step in the log, so the new one is the second.
    EXPECT_EQ(undo->GetUndoCount(id), 2);
    EXPECT_EQ(undo->GetUndoCaption(id), QStringLiteral("Properties"));
    // FormClose was called on neither logic, yet each lock has been matched by an unlock.
    EXPECT_EQ(album->Locks, album->Unlocks);
    ASSERT_TRUE(IsTrue(undo->Undo(album.Get(), kind, op, obj)));
    // Takes back only the second step, 333 to 200, and not further to 120.
    EXPECT_EQ(album->Options[QStringLiteral("ThumbSize")].AsInteger(), 200);
}

TEST(AlbumSettingsServer, ThreeItemsAndNoStorageOptions)
{
    TScriptedDialogService dialogs;
    TScopedDialogService installed(&dialogs);
    ComPtr<TServerAlbum> server(new TServerAlbum);
    // Given to the dialog logic only and not to the album, so what it records comes from the
    // dialog.
    ComPtr<TRecordingUndo> undo(new TRecordingUndo);
    TAlbumSettingsDlg form(nullptr, server.Get());
    form.Logic.Undo = undo;
    form.FormShow();
    // "Destinations" is absent: its options say where pictures are stored, and a server album has
    // no such storage here.
    EXPECT_EQ(form.Logic.Items, (QStringList{QStringLiteral("Common"), QStringLiteral("Thumbnails"),
                                             QStringLiteral("Categories")}));
    EXPECT_EQ(form.btnbarKategorie->Buttons().size(), 3);
    EXPECT_EQ(form.Logic.AlbumType, QStringLiteral("Fotariumserver"));
    // The third item shows the categories.
    form.btnbarKategorie->OnItemClick(form.btnbarKategorie, 0, 2);
    EXPECT_EQ(form.Pages->currentWidget(), form.pnCategories);
    form.btnOK->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_FALSE(server->Written.filter(QStringLiteral("PicPos_")).size());
    EXPECT_TRUE(server->Written.contains(QStringLiteral("ThumbSize")));
    // One bracket for the whole dialog, with object kind 1 for the album.
    EXPECT_EQ(undo->Operations, (std::vector<std::pair<int, int>>{{1, uoProperties}}));
    EXPECT_EQ(server->Unlocks, 1);
}

TEST(AlbumSettingsServer, AFailingWriteClosesTheBracketsAndKeepsTheDialogOpen)
{
    TScriptedDialogService dialogs;
    TScopedDialogService installed(&dialogs);
    ComPtr<TServerAlbum> server(new TServerAlbum);
    // ThumbSize is written before ThumbFormat, so the failure comes in the middle of the writes.
    server->FailOn = QStringLiteral("ThumbFormat");
    ComPtr<TRecordingUndo> undo(new TRecordingUndo);
    {
        TAlbumSettingsDlg form(nullptr, server.Get());
        form.Logic.Undo = undo;
        form.FormShow();
        dialogs.ExpectMessage(mrOK);
        form.btnOK->click();
        EXPECT_TRUE(dialogs.Finished());
        EXPECT_EQ(dialogs.Asked.last(), QStringLiteral("message 1 Photoalbum is read-only."));
        EXPECT_EQ(form.result(), 0);
        EXPECT_EQ(undo->Begun, 1);
        // The bracket is closed although the write threw; left open, it would take in whatever is
        // recorded next.
        EXPECT_EQ(undo->Ended, 1);
        EXPECT_EQ(server->Begun, 1);
        EXPECT_EQ(server->Ended, 1);
        // Written before the failure stays written; the album stays locked.
        EXPECT_TRUE(server->Written.contains(QStringLiteral("ThumbSize")));
        EXPECT_TRUE(form.Logic.Locked());
        EXPECT_EQ(server->Unlocks, 0);
        form.btnCancel->click();
        // Cancel gives the lock back, and the count after the block shows that destroying the form
        // does not do so a second time.
        EXPECT_EQ(server->Unlocks, 1);
    }
    EXPECT_EQ(server->Locks, 1);
    EXPECT_EQ(server->Unlocks, 1);
}

// ---------------------------------------------------------------------------------------
// Category settings

namespace {

// Builds a date as days since 30 December 1899 with the time as a fraction of a day. 6 May 2024,
// 07:08:09 is 45418 + 25689 / 86400, about 45418.2973.
TDateTime Date(int Y, int M, int D, int h, int m, int s)
{
    return double(QDate(1899, 12, 30).daysTo(QDate(Y, M, D))) + (h * 3600 + m * 60 + s) / 86400.0;
}

// Reads the waypoints anew from the route and keeps only their names, in route order; the other
// values are fetched because GetWaypoint returns them together.
QStringList WaypointNames(IOrvelaRoute* Route)
{
    QStringList names;
    ComPtr<IOrvelaWaypoints> points = Route->GetWaypoints();
    for (int i = 0; i < points->GetCount(); ++i) {
        QString name, comment;
        double a, b, c;
        TDateTime t;
        points->GetWaypoint(i, name, comment, a, b, c, t);
        names << name;
    }
    return names;
}

} // namespace

TEST_F(PropertyDialogsTest, RouteWaypointsDeletedInTwoClicks)
{
    ComPtr<IOrvelaRoute> route = AddRoute(album.Get(), QStringLiteral("Alpen"));
    ComPtr<IOrvelaWaypoints> points = route->GetWaypoints();
    // Stands for a missing altitude or time; such cells show "n/a" in the list.
    const double nan = std::nan("");
    points->BeginUpdate();
    points->Add(QStringLiteral("W0"), QStringLiteral("Start"), 47.5, 11.25, 812.345, Date(2024, 5, 6, 7, 8, 9));
    for (int i = 1; i < 5; ++i)
        points->Add(QStringLiteral("W%1").arg(i), QString(), 47.5 + i / 100.0, 11.25, nan, nan);
    points->EndUpdate();
    ASSERT_EQ(WaypointNames(route.Get()).size(), 5);
    // Counted after the route and its points exist, so the difference at the end is the dialog's
    // work.
    const int steps = UndoCount();

    SetDisplayCoordSystem(QStringLiteral("-1"), 0);
    TStrukturSettingsDlg form;
    form.Logic.Album = album;
    form.Logic.NodeKind = nkCategory;
    // Kind 2 is a route; folders are 0, themes 1 and projects 3. Of these, a route is the one with
    // a second page.
    form.Logic.CategoryKind = 2;
    form.Logic.CategoryObject = route;
    form.FormShow();
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Route settings"));
    EXPECT_EQ(form.Logic.Items, (QStringList{QStringLiteral("Properties"), QStringLiteral("Waypoints")}));
    EXPECT_EQ(form.Logic.Columns.mid(2, 2), (QStringList{QStringLiteral("Latitude"), QStringLiteral("Longitude")}));
    ASSERT_EQ(form.lstWaypoints->topLevelItemCount(), 5);
    QTreeWidgetItem* first = form.lstWaypoints->topLevelItem(0);
    // Day first, then month and a two-digit year: this is 6 May.
    EXPECT_EQ(first->text(1), QStringLiteral("06/05/24 07:08:09"));
    // As the user's coordinate display writes them (empty here, where no coordinate
    // conversion component is registered).
    QString lat, lon;
    FormatCoordinate(47.5, 11.25, lat, lon);
    EXPECT_EQ(first->text(2), lat);
    EXPECT_EQ(first->text(3), lon);
    // Altitudes are shown with two decimals, so 812.345 appears as 812.35.
    EXPECT_EQ(first->text(4), QStringLiteral("812.35"));
    EXPECT_EQ(first->text(5), QStringLiteral("Start"));
    EXPECT_EQ(form.lstWaypoints->topLevelItem(2)->text(1), QStringLiteral("n/a"));
    EXPECT_EQ(form.lstWaypoints->topLevelItem(2)->text(4), QStringLiteral("n/a"));

    // A later row first, then an earlier one.
    form.lstWaypoints->topLevelItem(3)->setSelected(true);
    form.btnDeleteWaypoints->click();
    form.lstWaypoints->topLevelItem(1)->setSelected(true);
    form.btnDeleteWaypoints->click();
    // The rows are noted in the order of the clicks and the route is not touched before OK.
    // Removing 3 and then 1 leaves W0, W2 and W4; removing 1 first would shift the rest, and 3
    // would then hit W4.
    EXPECT_EQ(form.Logic.Deleted, (std::vector<int>{3, 1}));
    EXPECT_EQ(form.lstWaypoints->topLevelItemCount(), 3);
    form.txtEigenName->setText(QStringLiteral("Alpen 2024"));
    form.btnOK->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(WaypointNames(route.Get()), (QStringList{QStringLiteral("W0"), QStringLiteral("W2"), QStringLiteral("W4")}));
    EXPECT_EQ(route->GetAttribute(QStringLiteral("Name")).AsString(), QStringLiteral("Alpen 2024"));

    // "Properties", then "Waypoints".
    EXPECT_EQ(UndoCount(), steps + 2);
    EXPECT_EQ(UndoCaption(), QStringLiteral("Waypoints"));
    uint8_t kind = 0, op = 0;
    ComPtr<IUnknown> obj;
    ASSERT_TRUE(IsTrue(GetUndo()->Undo(album.Get(), kind, op, obj)));
    // With the latest step undone, the caption is that of the step below it.
    EXPECT_EQ(UndoCaption(), QStringLiteral("Properties"));
}

TEST_F(PropertyDialogsTest, CancelLeavesTheRouteAndAnEmptyNameDisablesOK)
{
    ComPtr<IOrvelaRoute> route = AddRoute(album.Get(), QStringLiteral("Tal"));
    ComPtr<IOrvelaWaypoints> points = route->GetWaypoints();
    for (int i = 0; i < 3; ++i)
        points->Add(QStringLiteral("P%1").arg(i), QString(), 50, 8, 100, Date(2023, 1, 2, 3, 4, 5));
    {
        TStrukturSettingsDlg form;
        form.Logic.Album = album;
        form.Logic.CategoryKind = 2;
        form.Logic.CategoryObject = route;
        form.FormShow();
        // Clearing the text is enough to disable OK; the button follows the field as it changes.
        form.txtEigenName->clear();
        EXPECT_FALSE(form.btnOK->isEnabled());
        form.txtEigenName->setText(QStringLiteral("X"));
        EXPECT_TRUE(form.btnOK->isEnabled());
        form.lstWaypoints->topLevelItem(0)->setSelected(true);
        // Removes the row from the list only. The route keeps its three points until OK, which is
        // never pressed here.
        form.btnDeleteWaypoints->click();
        form.btnCancel->click();
    }
    EXPECT_EQ(WaypointNames(route.Get()).size(), 3);
    EXPECT_EQ(route->GetAttribute(QStringLiteral("Name")).AsString(), QStringLiteral("Tal"));
}

TEST_F(PropertyDialogsTest, OtherKindsShowOnlyProperties)
{
    ComPtr<IOrvelaMedium> medium = album->GetMedia()->Add();
    medium->SetAttribute(QStringLiteral("Name"), Variant(QStringLiteral("DVD 1")));
    ComPtr<IOrvelaTag> theme = AddTheme(album.Get(), QStringLiteral("Natur"), nullptr, QStringLiteral("Grün"));
    ComPtr<IOrvelaFolder> folder = AddFolder(album.Get(), QStringLiteral("Urlaub"));
    ComPtr<IOrvelaProject> project = AddProject(album.Get(), QStringLiteral("Buch"));
    // The objects are plain pointers; the references above keep them alive for the whole loop.
    struct {
        const char* Caption;
        uint8_t NodeKind, Kind;
        IUnknown* Object;
        bool Undoable;
    } cases[] = {
        {"Offline properties", nkOfflineMedium, 0, medium.Get(), false},
        {"Folder settings", nkCategory, 0, folder.Get(), true},
        {"Theme settings", nkCategory, 1, theme.Get(), true},
        {"Project settings", nkCategory, 3, project.Get(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Caption);
        // A fresh log for each case, so the counts start at zero.
        ComPtr<TRecordingUndo> undo(new TRecordingUndo);
        TStrukturSettingsLogic logic;
        logic.Undo = undo;
        logic.Album = album;
        logic.NodeKind = c.NodeKind;
        logic.CategoryKind = c.Kind;
        logic.CategoryObject = c.Object;
        logic.FormShow();
        EXPECT_EQ(logic.Caption, QLatin1String(c.Caption));
        EXPECT_EQ(logic.Items, QStringList{QStringLiteral("Properties")});
        logic.Name = QStringLiteral("Neu");
        logic.Description = QStringLiteral("Text");
        logic.OkClick();
        logic.FormClose();
        // An offline medium is written without a bracket and leaves no step, but its new name is
        // stored all the same, as checked after the loop.
        EXPECT_EQ(undo->Begun, c.Undoable ? 1 : 0);
        EXPECT_EQ(undo->Ended, undo->Begun);
        if (c.Undoable) {
            // The object kind follows from the category kind: folder 10, theme 20, project 40.
            EXPECT_EQ(undo->Operations.front().first, (c.Kind + 1) * 10);
            EXPECT_EQ(undo->Operations.front().second, uoProperties);
        }
    }
    EXPECT_EQ(medium->GetAttribute(QStringLiteral("Name")).AsString(), QStringLiteral("Neu"));
    EXPECT_EQ(theme->GetAttribute(QStringLiteral("Description")).AsString(), QStringLiteral("Text"));
}

TEST_F(PropertyDialogsTest, ReadOnlyAlbumShowsDisabledPagesAndWritesNothing)
{
    // Written while the album can still be changed; it is the value that must survive the OK
    // below.
    album->SetAttribute(QStringLiteral("Name"), Variant(QStringLiteral("Fest")));
    album.Reset();
    albums.CloseAll();
    QString message;
    album = GetDBServer()->OpenAlbum(file, true, 0, GetUndo().Get(), GetClient().Get(), message);
    ASSERT_TRUE(album) << qPrintable(message);
    albums.opened.push_back(album);
    // The album window's call: the user changes the title and presses OK.
    SetModalRunner([](QDialog& Dialog) {
        auto& form = static_cast<TAlbumSettingsDlg&>(Dialog);
        form.FormShow();
        EXPECT_FALSE(form.pnCommon->isEnabled());
        EXPECT_FALSE(form.pnCategories->isEnabled());
        form.txtCommonTitle->setText(QStringLiteral("Neu"));
        form.chkCatTags->setChecked(false);
        // OK closes the dialog as accepted although nothing is written, so the call below returns
        // true.
        form.btnOK->click();
        return form.result();
    });
    // Starts as true, so that false afterwards proves the call has set it.
    bool changed = true;
    EXPECT_TRUE(ExecuteAlbumSettingsDialog(nullptr, album.Get(), changed));
    // The runner is shared by all dialogs and would otherwise be used by later tests too.
    SetModalRunner(nullptr);
    EXPECT_FALSE(changed);
    EXPECT_EQ(album->GetAttribute(QStringLiteral("Name")).AsString(), QStringLiteral("Fest"));
}

// The waypoint page's columns show their whole texts (dates, positions as the coordinate
// conversion writes them, a long comment) from the start.
TEST_F(PropertyDialogsTest, RouteWaypointColumnsShowTheirWholeTexts)
{
    // Registering this module provides the coordinate conversion; without it the positions would
    // be empty texts. The library object stays alive to the end of the test, so the module is
    // loaded while the dialogs use it.
    TModuleLibrary gps(QFileInfo(QString::fromLatin1(APP_DIALOGS_TESTS_KARTIVAGPS)).absoluteFilePath());
    ASSERT_TRUE(SUCCEEDED(reinterpret_cast<TDllRegisterServer>(gps.RequireProc("DllRegisterServer"))()));
    ComPtr<IOrvelaRoute> route = AddRoute(album.Get(), QStringLiteral("Alpen"));
    ComPtr<IOrvelaWaypoints> points = route->GetWaypoints();
    points->Add(QStringLiteral("Gipfelkreuz"), QStringLiteral("Rast am Gipfel, Blick bis zum See"), 46.93712, 7.44801,
                2812.345, Date(2024, 12, 26, 17, 58, 9));
    // A second row with negative positions and without altitude and time, next to the long texts
    // of the first.
    points->Add(QStringLiteral("W2"), QString(), -33.5, -70.25, std::nan(""), std::nan(""));
    for (const auto& [system, format] : {std::pair{QStringLiteral("-1"), 0}, {QStringLiteral("-1"), 2}}) {
        // Has to come before FormShow, which writes the positions into the list in this format.
        SetDisplayCoordSystem(system, format);
        TStrukturSettingsDlg form;
        form.Logic.Album = album;
        form.Logic.NodeKind = nkCategory;
        form.Logic.CategoryKind = 2;
        form.Logic.CategoryObject = route;
        form.FormShow();
        form.show();
        form.ShowPage(1);
        // Column widths are settled only after the visible page has been laid out, so pending
        // events run first.
        QCoreApplication::processEvents();
        QString lat, lon;
        FormatCoordinate(46.93712, 7.44801, lat, lon);
        // An empty position would fit any column and make the check below meaningless.
        ASSERT_FALSE(lat.isEmpty());
        EXPECT_EQ(form.lstWaypoints->topLevelItem(0)->text(2), lat);
        // Lists the columns whose text is cut; an empty list is the pass, and as a string it names
        // the offending columns on failure.
        EXPECT_EQ(dlgtest::CutColumns(form.lstWaypoints).join(u", ").toStdString(), "") << lat.toStdString();
        form.reject();
    }
}
