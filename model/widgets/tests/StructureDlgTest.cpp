// The category selection dialog against real local albums; the user is played through the
// dialog's runner, a fake map controller stands for the map library.

#include "kartiva/mapintf/tests/KartivaMapStubs.h"
#include "model/presentation/MapEntries.h"
#include "model/tests/support/GeoFakes.h"
#include "model/widgets/CategoryTree.h"
#include "model/widgets/StructureDlg.h"
#include "model/widgets/tests/CategoryTreeTestSupport.h"
#include "platform/com/ComObj.h"

using namespace cattest;

namespace {

// Adds nothing to the stub; it only gives the class factory in SetUp a concrete type to create.
class TNoMapController : public TStubMapController {
};

// Each test gets a fresh album, a class factory for the map controller and a factory for fake map
// entries. The runner, the entry factory and the class registration live outside the fixture, so
// TearDown has to take them back before the next test starts.
class StructureDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        album = albums.New(QStringLiteral("Wahl.ova"));
        ASSERT_TRUE(album);
        TComClassInfo info;
        info.ClassId = CLSID_MapController;
        // The factory counts the controllers it makes, so that a test can check how many the
        // dialog asked for. The pointer filled by QueryInterface holds the reference that keeps
        // the new controller alive after the lambda returns.
        ComPtr<TComObjectFactory> factory(new TComObjectFactory(info, [this] {
            ++controllers;
            auto* controller = new TNoMapController;
            ComPtr<IUnknown> unknown;
            controller->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(unknown.ReleaseAndGetAddressOf()));
            return unknown;
        }));
        cookie = CoRegisterClassObject(info, factory.Get());
        // Map entries are made without using the controller, with a title built from the id: the
        // map with id 7 appears as "Karte 7".
        SetMapEntryFactory([](IOrvelaMap* Map, IMapController*) {
            return TFakeMapEntry::Make(QStringLiteral("Karte %1").arg(Map->GetId()), TMapBox{}, Map);
        });
    }
    void TearDown() override
    {
        // The runner still holds references to the arguments of the last Run call, which are gone
        // by now, so it must not be left in place.
        StructureDlgRunner() = nullptr;
        SetMapEntryFactory(nullptr);
        CoRevokeClassObject(cookie);
        album.Reset();
        albums.CloseAll();
    }
    // Runs the dialog; Play is the user, answering true for OK.
    bool Run(uint8_t Mode, uint8_t Categories, uint16_t Content, uint16_t Allowed, TCategorySelection& Selection,
             const std::function<bool(TStructureDlg&)>& Play, bool ProjectsSelectable = false, bool* Fix = nullptr)
    {
        // FormShow and OkClick are called by hand because no modal loop runs here. OkClick is
        // skipped when Play answers false, so a cancelled run leaves Selection as it was passed
        // in; 1 and 0 are the results of an accepted and a rejected dialog.
        StructureDlgRunner() = [&](TStructureDlg& Form) {
            Form.FormShow();
            const bool ok = Play(Form);
            if (ok)
                Form.OkClick();
            return ok ? 1 : 0;
        };
        // A Fix pointer selects the variant with the fix box, which reports the state of the box
        // back through it; without one the plain dialog is tested.
        if (Fix)
            return SelectCategoriesFixable(nullptr, QStringLiteral("Wahl"), 0, nullptr, Mode, album.Get(), Categories,
                                           Content, Allowed, Selection, *Fix, ProjectsSelectable);
        return SelectCategories(nullptr, QStringLiteral("Wahl"), 0, nullptr, Mode, album.Get(), Categories, Content,
                                Allowed, Selection, ProjectsSelectable);
    }
    static QStringList TopTexts(QTreeWidget* Tree)
    {
        QStringList out;
        for (int i = 0; i < Tree->topLevelItemCount(); ++i)
            out << Tree->topLevelItem(i)->text(0);
        return out;
    }
    // Builds a search key from kind, type and id and leaves the owner at -1 and the name empty.
    // The map node looked up below is expected under its project although the key does not name
    // that project.
    static QTreeWidgetItem* Node(QTreeWidget* Tree, uint8_t Kind, uint8_t Type, int Id)
    {
        TCategoryNodeData key;
        InitCategoryNodeData(Kind, Type, Id, -1, QString(), key);
        return FindCategoryTreeNode(Tree, key);
    }

    TAlbums albums{CATEGORYTREE_TESTS_LOCAL_MODULE};
    ComPtr<IOrvelaDatabase> album;
    uint32_t cookie = 0;
    int controllers = 0;
};

} // namespace

TEST_F(StructureDlgTest, TheDialogsEdgeCases)
{
    ComPtr<IOrvelaTag> natur = AddTheme(album.Get(), QStringLiteral("Natur"));
    ComPtr<IOrvelaTag> berge = AddTheme(album.Get(), QStringLiteral("Berge"), natur.Get());
    ComPtr<IOrvelaTag> seen = AddTheme(album.Get(), QStringLiteral("Seen"), natur.Get());
    AddFolder(album.Get(), QStringLiteral("Urlaub"));
    ComPtr<IOrvelaProject> projekt = AddProject(album.Get(), QStringLiteral("Projekt"));
    ComPtr<IOrvelaMap> map = album->GetMaps()->Add();
    projekt->GetMapIds()->Add(map->GetId());

    // Themes switched off in the album: only the folders are shown.
    album->SetOption(QStringLiteral("UseTags"), Variant(false));
    TCategorySelection none;
    EXPECT_TRUE(Run(0, ccThemes | ccFolders, coObjects, 0xFFFF, none, [](TStructureDlg& Form) {
        EXPECT_EQ(TopTexts(Form.trvCategories), QStringList{QStringLiteral("Folders")});
        return true;
    }));
    // Switched back on because the runs that follow work on themes.
    album->SetOption(QStringLiteral("UseTags"), Variant(true));

    // Two preselected themes are ticked and their branches expanded; OK returns them anew.
    TCategorySelection chosen;
    chosen.emplace_back(NewCategoryNodeData(1, 2, berge->GetId(), -1, {}));
    chosen.emplace_back(NewCategoryNodeData(1, 2, seen->GetId(), -1, {}));
    // Kept for comparing addresses after OK. The object may be gone by then, so the pointer must
    // not be dereferenced.
    const TCategoryNodeData* before = chosen.front().get();
    EXPECT_TRUE(Run(1, ccThemes, coObjects | coNotAssigned | coAllPictures, 0xFFFF, chosen, [&](TStructureDlg& Form) {
        QTreeWidgetItem* b = Node(Form.trvCategories, 1, 2, berge->GetId());
        QTreeWidgetItem* s = Node(Form.trvCategories, 1, 2, seen->GetId());
        EXPECT_TRUE(b && s);
        EXPECT_EQ(Form.trvCategories->NodeCheckedState(b), nodeChecked);
        EXPECT_EQ(Form.trvCategories->NodeCheckedState(s), nodeChecked);
        EXPECT_EQ(Form.trvCategories->NodeCheckedState(Node(Form.trvCategories, 1, 2, natur->GetId())), nodeUnchecked);
        // With coNotAssigned and coAllPictures the root is the second top-level item; in the later
        // runs with coObjects alone it is item 0.
        EXPECT_EQ(Form.trvCategories->NodeCheckedState(Form.trvCategories->topLevelItem(1)), nodeNone); // the root
        EXPECT_TRUE(b->parent()->isExpanded());
        EXPECT_TRUE(Form.mipSelectSubs->isVisible());
        return true;
    }));
    ASSERT_EQ(chosen.size(), 2u);
    EXPECT_NE(chosen.front().get(), before);
    EXPECT_EQ(chosen[0]->ObjectId, berge->GetId());
    EXPECT_EQ(chosen[1]->ObjectId, seen->GetId());

    // Objects only: OK is off on the root and on again on a theme.
    TCategorySelection single;
    // Allowed has just bit 2 set (1 << 2 = 4), which is the type number of the theme nodes looked
    // up here, so the root does not qualify.
    EXPECT_FALSE(Run(0, ccThemes, coObjects, 1u << 2, single, [&](TStructureDlg& Form) {
        Form.trvCategories->setCurrentItem(Form.trvCategories->topLevelItem(0));
        EXPECT_FALSE(Form.btnOk->isEnabled());
        Form.trvCategories->setCurrentItem(Node(Form.trvCategories, 1, 2, natur->GetId()));
        EXPECT_TRUE(Form.btnOk->isEnabled());
        return false;
    }));
    EXPECT_TRUE(single.empty()); // Cancel leaves the list

    // Maps of projects without projects selectable: a project disables OK, its map enables it.
    EXPECT_TRUE(Run(0, ccProjectMaps, coObjects, 0xFFFF, single, [&](TStructureDlg& Form) {
        QTreeWidgetItem* project = Node(Form.trvCategories, 3, 2, projekt->GetId());
        EXPECT_TRUE(project);
        Form.trvCategories->setCurrentItem(project);
        EXPECT_FALSE(Form.btnOk->isEnabled());
        QTreeWidgetItem* mapNode = Node(Form.trvCategories, 6, 2, map->GetId());
        EXPECT_TRUE(mapNode);
        // EXPECT_TRUE does not end the lambda, and ASSERT_TRUE cannot be used in a function that
        // returns a value, so the null case has to leave by hand before the node is dereferenced.
        if (!mapNode)
            return false;
        EXPECT_EQ(mapNode->parent(), project);
        EXPECT_EQ(CategoryNodeData(mapNode)->OwnerId, projekt->GetId());
        Form.trvCategories->setCurrentItem(mapNode);
        EXPECT_TRUE(Form.btnOk->isEnabled());
        return true;
    }));
    // The counter runs over the whole test: the earlier runs on themes and folders must not have
    // made a controller, and the run on project maps exactly one.
    EXPECT_EQ(controllers, 1);
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0]->Kind, 6);
    EXPECT_FALSE(single[0]->OwnedObject);

    // Without the fix box the buttons sit where it was and the form is lower by as much.
    int withBox = 0, withoutBox = 0, okTop = 0, fixTop = 0, okTopWithout = 0;
    bool fix = true;
    Run(0, ccFolders, coObjects, 0xFFFF, none, [&](TStructureDlg& Form) {
        EXPECT_FALSE(Form.chkFix->isHidden());
        EXPECT_TRUE(Form.chkFix->isChecked());
        withBox = Form.height();
        okTop = Form.btnOk->y();
        fixTop = Form.chkFix->y();
        // Unticked and confirmed with OK, so that the change from true to false has to arrive in
        // fix.
        Form.chkFix->setChecked(false);
        return true;
    }, false, &fix);
    EXPECT_FALSE(fix);
    Run(0, ccFolders, coObjects, 0xFFFF, none, [&](TStructureDlg& Form) {
        EXPECT_TRUE(Form.chkFix->isHidden());
        withoutBox = Form.height();
        okTopWithout = Form.btnOk->y();
        EXPECT_EQ(Form.btnCancel->y(), okTopWithout);
        return false;
    });
    EXPECT_EQ(okTopWithout, fixTop);
    EXPECT_EQ(withBox - withoutBox, okTop - fixTop);

    // "Select item" over empty space changes nothing; over a theme it ticks it.
    TCategorySelection marks;
    EXPECT_TRUE(Run(1, ccThemes, coObjects, 0xFFFF, marks, [&](TStructureDlg& Form) {
        // ContextPopup sets the node that the menu actions work on, so it is called before a
        // trigger whenever the target changes.
        Form.ContextPopup(nullptr);
        Form.mipSelect->trigger();
        Form.ContextPopup(Form.trvCategories->topLevelItem(0)); // the root
        Form.mipSelect->trigger();
        bool any = false;
        ForEachCategoryNode(Form.trvCategories, [&](QTreeWidgetItem* n) { any = any || CategoryNodeData(n)->Checked; });
        EXPECT_FALSE(any);
        Form.ContextPopup(Node(Form.trvCategories, 1, 2, natur->GetId()));
        Form.mipSelectSubs->trigger();
        return true;
    }));
    EXPECT_EQ(marks.size(), 3u); // the theme and its two sub-themes
}
