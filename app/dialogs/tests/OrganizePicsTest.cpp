// The organise dialog offscreen against real local albums in a temporary folder: the
// three-state flags and their cycle, one choice on the single-choice pages, the out-values,
// lazy levels and the category changes that stay after Cancel.

#include "app/dialogs/DlgOrganizePics.h"
#include "model/widgets/CategoryTree.h"
#include "model/widgets/tests/CategoryTreeTestSupport.h"

#include <QListWidget>

using namespace cattest;

namespace {

class OrganizePicsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        album = albums.New(QStringLiteral("Ordnen.ova"));
        ASSERT_TRUE(album);
        natur = AddTheme(album.Get(), QStringLiteral("Natur"));
        berge = AddTheme(album.Get(), QStringLiteral("Berge"), natur.Get());
        seen = AddTheme(album.Get(), QStringLiteral("Seen"), natur.Get());
        stadt = AddTheme(album.Get(), QStringLiteral("Stadt"));
        urlaub = AddFolder(album.Get(), QStringLiteral("Urlaub"));
        arbeit = AddFolder(album.Get(), QStringLiteral("Arbeit"));
        AddRoute(album.Get(), QStringLiteral("Alpen"));
        AddProject(album.Get(), QStringLiteral("Buch"));
    }
    void TearDown() override
    {
        dlg.reset();
        album.Reset();
        albums.CloseAll();
    }
    TOrganizePicsDlg& Open(const std::function<void(TOrganizePicsLogic&)>& Preset = {})
    {
        dlg = std::make_unique<TOrganizePicsDlg>();
        dlg->Logic.Database = album;
        if (Preset)
            Preset(dlg->Logic);
        dlg->FormShow();
        return *dlg;
    }
    QTreeWidgetItem* Node(uint8_t Kind, int Id)
    {
        TCategoryNodeData key;
        InitCategoryNodeData(Kind, 2, Id, -1, QString(), key);
        return FindCategoryTreeNode(dlg->Trees[Kind], key);
    }
    TOrganizeTree& Page(uint8_t Kind) { return *dlg->Logic.Page(Kind); }
    static std::vector<int> Ids(IOrvelaIntList* List)
    {
        std::vector<int> out;
        for (int i = 0; i < List->GetCount(); ++i)
            out.push_back(List->GetItem(i));
        return out;
    }
    ComPtr<IOrvelaDatabase> Reopen()
    {
        const QString file = album->GetFileName();
        dlg.reset();
        album.Reset();
        albums.CloseAll();
        QString message;
        album = GetDBServer()->OpenAlbum(file, false, 0, GetUndo().Get(), GetClient().Get(), message);
        albums.opened.push_back(album);
        return album;
    }
    QStringList ChildNames(IOrvelaTag* Parent)
    {
        QStringList names;
        ComPtr<IOrvelaTags> tags = Parent ? Parent->GetChildren() : album->GetTags();
        if (!Parent) {
            tags->GetFilter()->Clear();
            tags->GetFilter()->SetProperty(QStringLiteral("Parent"), Variant::Null());
        }
        for (ComPtr<IOrvelaTag> t = tags->First(); t; t = tags->Next())
            names << t->GetAttribute(QStringLiteral("Name")).AsString();
        names.sort();
        return names;
    }

    TAlbums albums{STRUCTUREDLG_TESTS_LOCAL_MODULE};
    ComPtr<IOrvelaDatabase> album;
    ComPtr<IOrvelaTag> natur, berge, seen, stadt;
    ComPtr<IOrvelaFolder> urlaub, arbeit;
    std::unique_ptr<TOrganizePicsDlg> dlg;
};

} // namespace

TEST(OrganizeTreeColours, PartialRowsAreLighterAndCapped)
{
    struct {
        QColor Text, Expected;
    } cases[] = {
        {QColor(0, 0, 0), QColor(180, 180, 180)},
        {QColor(10, 70, 75), QColor(190, 250, 255)},
        {QColor(100, 50, 200), QColor(255, 230, 255)},
        {QColor(255, 255, 255), QColor(255, 255, 255)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TOrganizeTree::PartialColor(c.Text), c.Expected) << qPrintable(c.Text.name());
}

TEST_F(OrganizePicsTest, PartialThemesAreDrawnLighterAndCycleBackToPartial)
{
    TOrganizePicsDlg& form = Open([&](TOrganizePicsLogic& L) {
        L.StartPage = 1;
        L.CommonTagIds->Add(stadt->GetId());
        L.PartialTagIds->Add(berge->GetId());
    });
    EXPECT_EQ(form.pcStruktur->currentWidget(), form.tsTags);
    QTreeWidgetItem* b = Node(ckTheme, berge->GetId());
    QTreeWidgetItem* s = Node(ckTheme, seen->GetId());
    ASSERT_TRUE(b && s);
    EXPECT_EQ(TOrganizeTree::State(b), csPartial);
    EXPECT_TRUE(b->parent()->isExpanded());
    EXPECT_EQ(TOrganizeTree::State(Node(ckTheme, stadt->GetId())), csChecked);
    EXPECT_EQ(TOrganizeTree::State(Page(ckTheme).Root()), csNone);

    // The list in tree order; the partial row in the lighter colour.
    QListWidget* list = form.Lists[ckTheme];
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("Themes\\Natur\\Berge"));
    EXPECT_EQ(list->item(1)->text(), QStringLiteral("Themes\\Stadt"));
    const QColor lighter = TOrganizeTree::PartialColor(list->palette().color(QPalette::Text));
    EXPECT_EQ(list->item(0)->foreground().color(), lighter);
    EXPECT_NE(list->item(1)->foreground().color(), lighter);

    // Partly assigned: unchecked, checked, partial again. Never assigned: checked, unchecked.
    std::vector<int> seenStates, partialStates;
    for (int i = 0; i < 3; ++i) {
        form.Trees[ckTheme]->ToggleState(b);
        partialStates.push_back(TOrganizeTree::State(b));
    }
    for (int i = 0; i < 2; ++i) {
        form.Trees[ckTheme]->ToggleState(s);
        seenStates.push_back(TOrganizeTree::State(s));
    }
    EXPECT_EQ(partialStates, (std::vector<int>{csUnchecked, csChecked, csPartial}));
    EXPECT_EQ(seenStates, (std::vector<int>{csChecked, csUnchecked}));
    EXPECT_EQ(form.Lists[ckTheme]->item(0)->foreground().color(), lighter);
    EXPECT_EQ(form.Logic.PageChanged(ckTheme), 1);

    form.btnOK->click();
    EXPECT_EQ(Ids(form.Logic.CommonTagIds.Get()), std::vector<int>{stadt->GetId()});
    EXPECT_EQ(Ids(form.Logic.PartialTagIds.Get()), std::vector<int>{berge->GetId()});
}

TEST_F(OrganizePicsTest, FolderPageKeepsOneChoice)
{
    // A second folder unchecks the first; the partial folder leaves its state for good.
    TOrganizePicsDlg& form = Open([&](TOrganizePicsLogic& L) { L.PartialFolderIds->Add(urlaub->GetId()); });
    QTreeWidgetItem* u = Node(ckFolder, urlaub->GetId());
    QTreeWidgetItem* a = Node(ckFolder, arbeit->GetId());
    EXPECT_EQ(TOrganizeTree::State(u), csPartial);
    form.Trees[ckFolder]->ToggleState(a);
    EXPECT_EQ(TOrganizeTree::State(a), csChecked);
    EXPECT_EQ(TOrganizeTree::State(u), csUnchecked);
    form.Trees[ckFolder]->ToggleState(u);
    EXPECT_EQ(TOrganizeTree::State(u), csChecked);
    EXPECT_EQ(TOrganizeTree::State(a), csUnchecked);
    ASSERT_EQ(form.Lists[ckFolder]->count(), 1);
    EXPECT_EQ(form.Lists[ckFolder]->item(0)->text(), QStringLiteral("Folders\\Urlaub"));
    form.btnOK->click();
    EXPECT_EQ(form.Logic.FolderId, urlaub->GetId());
    EXPECT_EQ(form.Logic.PartialFolderIds->GetCount(), 0);
    EXPECT_EQ(form.result(), 1);
}

TEST_F(OrganizePicsTest, UncheckingTheOnlyFolderGivesNone)
{
    struct {
        const char* Name;
        bool Partial; // the folder was partly assigned, else all pictures shared it
    } cases[] = {{"shared folder", false}, {"partial folder", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TOrganizePicsDlg& form = Open([&](TOrganizePicsLogic& L) {
            if (c.Partial)
                L.PartialFolderIds->Add(urlaub->GetId());
            else
                L.FolderId = urlaub->GetId();
        });
        QTreeWidgetItem* u = Node(ckFolder, urlaub->GetId());
        EXPECT_EQ(TOrganizeTree::State(u), c.Partial ? csPartial : csChecked);
        // Checked: the cycle's partial step falls back to unchecked; partial: unchecked next.
        form.Trees[ckFolder]->ToggleState(u);
        EXPECT_EQ(TOrganizeTree::State(u), csUnchecked);
        form.Logic.OkClick();
        EXPECT_EQ(form.Logic.PageChanged(ckFolder), 1);
        EXPECT_EQ(form.Logic.FolderId, 0);
    }
}

TEST_F(OrganizePicsTest, UntouchedPagesHandBackTheirInValues)
{
    TOrganizePicsDlg& form = Open([&](TOrganizePicsLogic& L) {
        L.CommonTagIds->Add(stadt->GetId());
        L.PartialTagIds->Add(berge->GetId());
        L.FolderId = urlaub->GetId();
        L.PartialFolderIds->Add(arbeit->GetId());
    });
    // Categories created and renamed on both pages, with the check states left alone.
    form.Trees[ckTheme]->setCurrentItem(nullptr);
    QTreeWidgetItem* theme = form.Logic.CreateClick(ckTheme);
    ASSERT_TRUE(theme);
    EXPECT_EQ(theme->parent(), Page(ckTheme).Root());
    ASSERT_TRUE(form.Logic.BeginRename(ckTheme, theme));
    form.Logic.EndRename(ckTheme, theme, QStringLiteral("Wald"));
    EXPECT_EQ(theme->text(0), QStringLiteral("Wald"));
    form.Trees[ckFolder]->setCurrentItem(Node(ckFolder, urlaub->GetId()));
    QTreeWidgetItem* folder = form.Logic.CreateClick(ckFolder);
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->parent(), Node(ckFolder, urlaub->GetId()));
    EXPECT_TRUE(form.Logic.CategoriesChanged);
    form.btnOK->click();
    EXPECT_EQ(form.Logic.PageChanged(ckTheme), 0);
    EXPECT_EQ(form.Logic.PageChanged(ckFolder), 0);
    EXPECT_EQ(Ids(form.Logic.CommonTagIds.Get()), std::vector<int>{stadt->GetId()});
    EXPECT_EQ(Ids(form.Logic.PartialTagIds.Get()), std::vector<int>{berge->GetId()});
    EXPECT_EQ(form.Logic.FolderId, urlaub->GetId());
    EXPECT_EQ(Ids(form.Logic.PartialFolderIds.Get()), std::vector<int>{arbeit->GetId()});
}

TEST_F(OrganizePicsTest, ButtonsAndCategoryChangesThatOutliveCancel)
{
    TOrganizePicsDlg& form = Open([](TOrganizePicsLogic& L) { L.StartPage = 1; });
    TXspSkinStateTreeView* tree = form.Trees[ckTheme];
    // Delete only for leaves; reset only after a change.
    tree->setCurrentItem(Node(ckTheme, natur->GetId()));
    EXPECT_FALSE(form.DeleteButtons[ckTheme]->isEnabled());
    tree->setCurrentItem(Page(ckTheme).Root());
    EXPECT_FALSE(form.DeleteButtons[ckTheme]->isEnabled());
    tree->setCurrentItem(Node(ckTheme, berge->GetId()));
    EXPECT_TRUE(form.DeleteButtons[ckTheme]->isEnabled());
    EXPECT_TRUE(form.NewButtons[ckTheme]->isEnabled());
    EXPECT_FALSE(form.ResetButtons[ckTheme]->isEnabled());
    tree->ToggleState(Node(ckTheme, stadt->GetId()));
    EXPECT_TRUE(form.ResetButtons[ckTheme]->isEnabled());
    EXPECT_FALSE(form.ResetButtons[ckFolder]->isEnabled());

    // "No" to the reset changes nothing but still counts as a category change.
    albums.dialogs.ExpectMessage(mrNo);
    form.ResetButtons[ckTheme]->click();
    EXPECT_EQ(TOrganizeTree::State(Node(ckTheme, stadt->GetId())), csChecked);
    EXPECT_TRUE(form.Logic.CategoriesChanged);
    // "Yes" builds the page again from the in-values.
    albums.dialogs.ExpectMessage(mrYes);
    form.ResetButtons[ckTheme]->click();
    EXPECT_EQ(TOrganizeTree::State(Node(ckTheme, stadt->GetId())), csUnchecked);
    EXPECT_FALSE(form.ResetButtons[ckTheme]->isEnabled());

    // The checked leaf leaves the tree and the allocation list.
    tree->ToggleState(Node(ckTheme, berge->GetId()));
    EXPECT_EQ(form.Lists[ckTheme]->count(), 1);
    tree->setCurrentItem(Node(ckTheme, berge->GetId()));
    albums.dialogs.ExpectMessage(mrYes);
    form.DeleteButtons[ckTheme]->click();
    EXPECT_FALSE(Node(ckTheme, berge->GetId()));
    EXPECT_EQ(form.Lists[ckTheme]->count(), 0);

    // Two new themes under Natur get different names; one is renamed.
    tree->setCurrentItem(Node(ckTheme, natur->GetId()));
    QTreeWidgetItem* first = form.Logic.CreateClick(ckTheme);
    tree->setCurrentItem(Node(ckTheme, natur->GetId()));
    QTreeWidgetItem* second = form.Logic.CreateClick(ckTheme);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->text(0), second->text(0));
    EXPECT_EQ(tree->currentItem(), second);
    ASSERT_TRUE(form.Logic.BeginRename(ckTheme, first));
    form.Logic.EndRename(ckTheme, first, QStringLiteral("Wald"));
    EXPECT_FALSE(form.Logic.BeginRename(ckTheme, Page(ckTheme).Root()));
    const QString secondName = second->text(0);
    EXPECT_TRUE(albums.dialogs.Finished());

    form.btnCancel->click();
    EXPECT_EQ(form.result(), 2);
    Reopen();
    ComPtr<IOrvelaTags> tags = album->GetTags();
    ComPtr<IOrvelaTag> n = FetchCategoryById(tags, natur->GetId());
    ASSERT_TRUE(n);
    EXPECT_EQ(ChildNames(n.Get()), (QStringList{secondName, QStringLiteral("Seen"), QStringLiteral("Wald")}));
}

TEST_F(OrganizePicsTest, LargeLevelsLoadOnFirstExpansion)
{
    ComPtr<IOrvelaTag> viele = AddTheme(album.Get(), QStringLiteral("Viele"));
    for (int i = 0; i < 30; ++i)
        AddTheme(album.Get(), QStringLiteral("Teil %1").arg(i, 2, 10, QLatin1Char('0')), viele.Get());
    TOrganizePicsDlg& form = Open();
    QTreeWidgetItem* v = Node(ckTheme, viele->GetId());
    ASSERT_TRUE(v);
    EXPECT_EQ(v->childCount(), 0);
    form.Trees[ckTheme]->setCurrentItem(v);
    EXPECT_FALSE(form.Logic.DeleteEnabled(ckTheme));
    v->setExpanded(true);
    ASSERT_EQ(v->childCount(), 30);
    for (int i = 0; i < v->childCount(); ++i)
        EXPECT_EQ(TOrganizeTree::State(v->child(i)), csUnchecked);
    EXPECT_FALSE(form.Logic.DeleteEnabled(ckTheme));
    form.Trees[ckTheme]->setCurrentItem(v->child(0));
    EXPECT_TRUE(form.Logic.DeleteEnabled(ckTheme));

    // A partial id below a large level is located through it.
    ComPtr<IOrvelaTags> children = viele->GetChildren();
    const int deep = children->First()->GetId();
    TOrganizePicsDlg& again = Open([&](TOrganizePicsLogic& L) { L.PartialTagIds->Add(deep); });
    EXPECT_EQ(TOrganizeTree::State(Node(ckTheme, deep)), csPartial);
    EXPECT_EQ(again.Lists[ckTheme]->count(), 1);
}

TEST_F(OrganizePicsTest, ContextMenuAndHiddenPages)
{
    album->SetOption(QStringLiteral("UseRoutes"), Variant(false));
    TOrganizePicsDlg& form = Open([](TOrganizePicsLogic& L) { L.StartPage = 7; });
    EXPECT_EQ(form.pcStruktur->currentWidget(), form.tsFolder);
    EXPECT_FALSE(form.pcStruktur->isTabVisible(2));
    EXPECT_FALSE(form.Logic.PageShown(ckRoute));
    EXPECT_EQ(form.Trees[ckRoute]->topLevelItemCount(), 0);

    // The theme root offers the sub-item entries; the folder root no menu.
    ASSERT_TRUE(form.PreparePopup(ckTheme, Page(ckTheme).Root()));
    EXPECT_FALSE(form.mipSelect->isEnabled());
    EXPECT_TRUE(form.mipSelectSubs->isEnabled());
    EXPECT_FALSE(form.PreparePopup(ckFolder, Page(ckFolder).Root()));
    ASSERT_TRUE(form.PreparePopup(ckFolder, Node(ckFolder, urlaub->GetId())));
    EXPECT_FALSE(form.mipSelectSubs->isVisible());
    EXPECT_TRUE(form.mipSelect->isEnabled());
    EXPECT_FALSE(form.mipDeselect->isEnabled());

    ASSERT_TRUE(form.PreparePopup(ckTheme, Node(ckTheme, natur->GetId())));
    form.mipSelectSubs->trigger();
    for (IOrvelaTag* t : {natur.Get(), berge.Get(), seen.Get()})
        EXPECT_EQ(TOrganizeTree::State(Node(ckTheme, t->GetId())), csChecked);
    EXPECT_EQ(TOrganizeTree::State(Node(ckTheme, stadt->GetId())), csUnchecked);
    ASSERT_TRUE(form.PreparePopup(ckTheme, Node(ckTheme, berge->GetId())));
    form.mipDeselect->trigger();
    form.Logic.OkClick();
    EXPECT_EQ(Ids(form.Logic.CommonTagIds.Get()).size(), 2u);
}

TEST_F(OrganizePicsTest, ReadOnlyAlbumKeepsTheCategoriesButAllowsChecking)
{
    const QString file = album->GetFileName();
    album.Reset();
    albums.CloseAll();
    QString message;
    album = GetDBServer()->OpenAlbum(file, true, 0, GetUndo().Get(), GetClient().Get(), message);
    ASSERT_TRUE(album);
    albums.opened.push_back(album);
    TOrganizePicsDlg& form = Open();
    form.Trees[ckFolder]->setCurrentItem(Node(ckFolder, urlaub->GetId()));
    form.Trees[ckFolder]->ToggleState(Node(ckFolder, urlaub->GetId()));
    for (uint8_t k = 0; k < 4; ++k) {
        EXPECT_FALSE(form.NewButtons[k]->isEnabled());
        EXPECT_FALSE(form.DeleteButtons[k]->isEnabled());
        EXPECT_FALSE(form.ResetButtons[k]->isEnabled());
    }
    form.Logic.OkClick();
    EXPECT_EQ(form.Logic.FolderId, urlaub->GetId());
}
