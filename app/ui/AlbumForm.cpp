/*
 * Builds the album window and connects its widgets to the logic object, which decides what
 * happens. The constructor opens the album, makes adapters, controls and menus, and calls
 * FormCreate last; the first showEvent sizes the panels and calls FormShow. The picture views are
 * made in CreateViews and deleted in FreeViews, so code that reaches them tests for null. Signals
 * of trees, tabs and views go to the logic, and a refused change of node or tab is turned back
 * under revertingTree_. FormClose runs from closeEvent or else from the destructor, which unhooks
 * the trees before the logic goes.
 */
#include "app/ui/AlbumForm.h"

#include "app/ui/AlbumFormCommands.h"
#include "app/core/OrvelaGlobals.h"
#include "app/core/UserSettings.h"
#include "app/ui/MainForm.h"
#include "common/graphics/KorGraphics.h"
#include "app/ui/PresentationMenus.h"
#include "app/ui/PreviewPane.h"
#include "app/ui/PropertiesPanelForm.h"
#include "controls/dialogs/WaitForm.h"
#include "controls/views/ImageView.h"
#include "controls/views/KorTimeLine.h"
#include "controls/views/ThumbView.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QStackedLayout>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Host must not have a layout yet, because Qt keeps one layout per widget and would refuse the
// second. Adding Child makes Host its parent and so its owner.
QWidget* FillLayout(QWidget* Host, QWidget* Child)
{
    auto* layout = new QVBoxLayout(Host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Child);
    return Child;
}

// The designed sizes of the panels, in percent of their references, when none is stored.
constexpr int DesignedPanelPercent[4] = {22, 40, 35, 12};

} // namespace

void AddListViewRow(QTreeWidget* ListView, const QString& Caption, const QString& Value)
{
    new QTreeWidgetItem(ListView, QStringList{Caption, Value});
}

// ---------------------------------------------------------------------------------------
// The views as the logic sees them

class TAlbumForm::TThumbViewAdapter : public IAlbumThumbnails {
public:
    explicit TThumbViewAdapter(TAlbumForm& Form, bool Strip) : form_(Form), strip_(Strip) {}
    // Looks the view up on each call instead of storing it: the adapters are made before
    // CreateViews runs, and FreeViews deletes the views while the adapters stay.
    TThumbView* View() const { return strip_ ? form_.FPresentationView : form_.FThumbView; }

    void BeginUpdate() override
    {
        if (View())
            View()->BeginUpdate();
    }
    void EndUpdate() override
    {
        if (View())
            View()->EndUpdate();
    }
    void Clear() override
    {
        if (View())
            View()->Clear();
    }
    // The item passes to the view. With no view nobody else would free it, so that happens here;
    // InsertItem keeps the same rule.
    void AddItem(TThumbItem* Item) override
    {
        if (View())
            View()->AddItem(Item);
        else
            FreeThumbItem(Item);
    }
    int GetCount() override { return View() ? View()->GetCount() : 0; }
    TThumbItem* GetItem(int Position) override { return View() ? View()->GetItem(Position) : nullptr; }
    TThumbItem* FindItem(int32_t Id) override { return View() ? View()->FindItem(Id) : nullptr; }
    int IndexOfId(int32_t Id) override { return View() ? View()->IndexOfId(Id) : -1; }
    int FocusIndex() override { return View() ? View()->FocusIndex() : -1; }
    void SetFocusIndex(int Position) override
    {
        if (View())
            View()->SetFocusIndex(Position);
    }
    int GetFocusedMarked() override { return View() ? View()->GetFocusedMarked() : -1; }
    int GetMarkedCount() override { return View() ? View()->GetMarkedCount() : 0; }
    bool GetMarked(int Position) override { return View() && View()->GetMarked(Position); }
    void SetMarked(int Position, bool Value) override
    {
        if (View())
            View()->SetMarked(Position, Value);
    }
    void UnmarkAll() override
    {
        if (View())
            View()->UnmarkAll();
    }
    void HideItem(int Position) override
    {
        if (View())
            View()->HideItem(Position);
    }
    void ShowAllItems() override
    {
        if (View())
            View()->ShowAllItems();
    }
    void Repaint() override
    {
        if (View())
            View()->update();
    }
    void RepaintLoadedItems() override
    {
        if (View())
            View()->CheckLoadedThumbnails();
    }
    // Kept as a dynamic property of the widget, so it goes with the view; a view on which none was
    // set answers 0.
    int Tag() override { return View() ? View()->property("Tag").toInt() : 0; }
    void SetTag(int Tag) override
    {
        if (View())
            View()->setProperty("Tag", Tag);
    }
    void InsertItem(int Position, TThumbItem* Item) override
    {
        if (View())
            View()->InsertItem(Position, Item);
        else
            FreeThumbItem(Item);
    }
    void DeleteItem(int Position) override
    {
        if (View())
            View()->DeleteItem(Position);
    }
    void MoveItem(int From, int To) override
    {
        if (View())
            View()->MoveItem(From, To);
    }

private:
    TAlbumForm& form_;
    bool strip_;
};

class TAlbumForm::TTimeLineAdapter : public IAlbumTimeLine {
public:
    // The pointer is stored without a null test, since the time line is made in CreateControls and
    // lives as long as the window's widgets; the adapter has to be built after that call.
    explicit TTimeLineAdapter(TKorTimeLine* TimeLine) : timeLine_(TimeLine) {}
    TMonthItemList& Months() override { return timeLine_->Months(); }
    void ActivateMonthOfDate(TDateTime Date) override { timeLine_->SetActiveDate(Date); }
    void ActivateMonthIndex(int Index) override { timeLine_->SetActiveMonth(Index); }

private:
    TKorTimeLine* timeLine_;
};

class TAlbumForm::TPictureViewAdapter : public IAlbumPictureView {
public:
    explicit TPictureViewAdapter(TAlbumForm& Form) : form_(Form) {}
    bool IsShown() override { return form_.FImageView && form_.FImageView->isVisible(); }
    void SetGraphic(TKorGraphic* Graphic) override
    {
        if (form_.FImageView)
            form_.FImageView->SetGraphic(Graphic);
    }
    void SetEmptyText(const QString& Text) override
    {
        if (form_.FImageView)
            form_.FImageView->SetEmptyText(Text);
    }
    // Mode 0 shows the original; any other value shows the filtered picture.
    void SetViewMode(uint8_t Mode) override
    {
        if (form_.FImageView)
            form_.FImageView->SetViewMode(Mode == 0 ? TImageView::vmOriginal : TImageView::vmFiltered);
    }
    void Repaint() override
    {
        if (form_.FImageView)
            form_.FImageView->update();
    }

private:
    TAlbumForm& form_;
};

// ---------------------------------------------------------------------------------------
// Construction

TAlbumForm::TAlbumForm(TMainForm* Owner, const QString& FileName, bool ReadOnly, int WindowNumber, QString& Message)
    : mainForm_(Owner), logic_(std::make_unique<TAlbumFormLogic>(*this, GetObjectLoader()))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("AlbumForm"));
    // Raises before anything else is built; then no window remains.
    logic_->State.FDatabase = OpenAlbumOfWindow(FileName, ReadOnly, Message);
    logic_->State.FWindowNumber = WindowNumber;
    // While this is set, the tab handler returns at once, the tree handler asks nothing about
    // pending edits, and the thumbnail handlers do not pass a new selection on.
    logic_->State.FOpening = true;
    // ThumbView(), PresentationView() and PictureView() dereference these without a test, so they
    // must exist before the logic asks for them.
    thumbs_ = std::make_unique<TThumbViewAdapter>(*this, false);
    strip_ = std::make_unique<TThumbViewAdapter>(*this, true);
    picture_ = std::make_unique<TPictureViewAdapter>(*this);
    CreateControls();
    CreateMenus();
    // The frame menu's keys (Ctrl+W, Ctrl+F4) belong to "Read..." and "Close photoalbum".
    if (QMenu* frame = systemMenu())
        for (QAction* item : frame->actions())
            item->setShortcuts({});
    InstallStates();
    timeLine_ = std::make_unique<TTimeLineAdapter>(tbbPicTimeLine);
    logic_->Loading.IconGraphic = [this](int Index) -> std::unique_ptr<TKorGraphic> {
        TXImageList* icons = mainForm_ ? mainForm_->ImageList(1) : nullptr;
        return icons ? icons->GetImageGraphic(Index, true) : nullptr;
    };
    // Last, because from here the logic may call back into the controls, menus, adapters and time
    // line made above.
    logic_->Lifecycle.FormCreate();
}

TAlbumForm::~TAlbumForm()
{
    // closeEvent sets the flag before it calls FormClose, so a window closed in the usual way does
    // not run it a second time here.
    if (!closed_) {
        // Freed without being closed (the main window goes): the views go first here too.
        closed_ = true;
        // A destructor must not let an exception out, so a failing closing step is logged and the
        // next step still runs.
        try {
            logic_->Lifecycle.FormClose(false);
        } catch (const Exception& e) {
            qWarning("Closing the album window failed: %s", qUtf8Printable(e.Message()));
        }
    }
    // The trees go with the window's widgets, after the logic: their handlers and nodes go
    // first.
    for (TXspSkinTreeView* tree : {trvOrganizeTags, trvOrganizeFolders, trvOrganizeRoutes, trvOrganizeProjects}) {
        // Unhooking comes before clear(): removing the nodes can change the current item, and the
        // handlers from WireTree would then call the logic about nodes being deleted.
        disconnect(tree, nullptr, this, nullptr);
        disconnect(tree->itemDelegate(), nullptr, this, nullptr);
        tree->OnExpanding = nullptr;
        tree->OnNodeHint = nullptr;
        tree->OnCancelEdit = nullptr;
        tree->removeEventFilter(this);
        tree->clear();
    }
    // Tabs that go with the widget can signal a page change, and that handler uses logic_.
    disconnect(pcOrganize, nullptr, this, nullptr);
    logic_->CategoryTrees.ForgetNodes();
    // A rename still open ends without its name, and its lock goes.
    if (logic_->CategoryTrees.EditSlotInUse()) {
        try {
            logic_->CategoryTrees.CancelEdit();
        } catch (const Exception& e) {
            qWarning("Ending the rename failed: %s", qUtf8Printable(e.Message()));
        }
    }
    try {
        logic_->Lifecycle.Destroy();
    } catch (const Exception& e) {
        qWarning("Closing the album failed: %s", qUtf8Printable(e.Message()));
    }
    // By now the album is closed and the trees are empty, so the main window gets the pointer at a
    // point where little but its identity is usable.
    if (mainForm_)
        mainForm_->AlbumWindowClosed(this);
}

void TAlbumForm::CreateControls()
{
    body = new QWidget(this);
    setWidget(body);
    auto* bodyLayout = new QHBoxLayout(body);
    bodyLayout->setContentsMargins(2, 2, 2, 2);
    // Its three children are the left column, the centre and the presentation strip, in this
    // order. SetPanelSize and the stretch factors below address them by the indexes 0, 1 and 2, so
    // a new column in between would shift both.
    splOrganizePicture = new QSplitter(Qt::Horizontal, body);
    splOrganizePicture->setObjectName(QStringLiteral("splOrganizePicture"));
    bodyLayout->addWidget(splOrganizePicture);

    // Left column: organise (trees) over properties.
    pnOrganizeEdit = new TXspSkinExPanel(splOrganizePicture);
    pnOrganizeEdit->setObjectName(QStringLiteral("pnOrganizeEdit"));
    pnOrganizeEdit->SetCaption(QStringLiteral("Organize"));
    splOrganizeEdit = new QSplitter(Qt::Vertical);
    FillLayout(pnOrganizeEdit->Content(), splOrganizeEdit);
    pnOrganize = new TXspSkinPanel(splOrganizeEdit);
    pnOrganize->setObjectName(QStringLiteral("pnOrganize"));
    pnOrganize->BorderNone = true;
    auto* organizeLayout = new QVBoxLayout(pnOrganize);
    organizeLayout->setContentsMargins(0, 0, 0, 0);
    organizeLayout->setSpacing(2);
    // The button that shows the selected node runs across the column, above the trees.
    tbbOrganizeSelectItem = new TXspSkinSpeedButton(pnOrganize);
    tbbOrganizeSelectItem->setObjectName(QStringLiteral("tbbOrganizeSelectItem"));
    tbbOrganizeSelectItem->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    tbbOrganizeSelectItem->setFixedHeight(26);
    organizeLayout->addWidget(tbbOrganizeSelectItem);
    pcOrganize = new TXspSkinPageControl(pnOrganize);
    pcOrganize->setObjectName(QStringLiteral("pcOrganize"));
    organizeLayout->addWidget(pcOrganize, 1);
    pnOrganizeSearch = new QWidget(pnOrganize);
    pnOrganizeSearch->setObjectName(QStringLiteral("pnOrganizeSearch"));
    auto* searchLayout = new QHBoxLayout(pnOrganizeSearch);
    searchLayout->setContentsMargins(0, 0, 0, 0);
    txtOrganizeSearch = new QLineEdit;
    txtOrganizeSearch->setObjectName(QStringLiteral("txtOrganizeSearch"));
    btnOrganizeSearchFirst = new QToolButton;
    btnOrganizeSearchFirst->setObjectName(QStringLiteral("btnOrganizeSearchFirst"));
    btnOrganizeSearchFirst->setText(QStringLiteral("Search"));
    btnOrganizeSearchFirst->setToolTip(QStringLiteral("Search"));
    btnOrganizeSearchNext = new QToolButton;
    btnOrganizeSearchNext->setObjectName(QStringLiteral("btnOrganizeSearchNext"));
    btnOrganizeSearchNext->setText(QStringLiteral(">>"));
    btnOrganizeSearchNext->setToolTip(QStringLiteral("Continue search"));
    searchLayout->addWidget(txtOrganizeSearch, 1);
    searchLayout->addWidget(btnOrganizeSearchFirst);
    searchLayout->addWidget(btnOrganizeSearchNext);
    organizeLayout->addWidget(pnOrganizeSearch);
    // Holds nothing but this, so the connections below can keep their own copies after
    // CreateControls has returned. The first button needs a text, the second a search that can go
    // on.
    auto searchButtons = [this] {
        btnOrganizeSearchFirst->setEnabled(!txtOrganizeSearch->text().isEmpty());
        btnOrganizeSearchNext->setEnabled(logic_->TreeSearch.CanSearchNext());
    };
    connect(txtOrganizeSearch, &QLineEdit::textChanged, this, [this, searchButtons] {
        // The logic learns of the new text first, since searchButtons asks it whether the search
        // can continue.
        logic_->TreeSearch.TextChanged();
        searchButtons();
    });
    auto searchFirst = [this, searchButtons] {
        // The return key gets here with an empty field too, when the button is disabled.
        if (!txtOrganizeSearch->text().isEmpty())
            logic_->TreeSearch.SearchFirst(txtOrganizeSearch->text());
        searchButtons();
    };
    connect(txtOrganizeSearch, &QLineEdit::returnPressed, this, searchFirst);
    connect(btnOrganizeSearchFirst, &QToolButton::clicked, this, searchFirst);
    connect(btnOrganizeSearchNext, &QToolButton::clicked, this, [this] { logic_->TreeSearch.SearchNext(); });
    searchButtons();
    // Fills the two member pointers passed by reference. FillLayout makes the page the parent of
    // its tree, and ShowCategoryPage depends on that to get from tree to tab.
    auto page = [this](QWidget*& Page, TXspSkinTreeView*& Tree, const char* PageName, const char* TreeName,
                       const QString& Caption) {
        Page = new QWidget;
        Page->setObjectName(QString::fromLatin1(PageName));
        Tree = new TXspSkinTreeView;
        Tree->setObjectName(QString::fromLatin1(TreeName));
        Tree->setHeaderHidden(true);
        FillLayout(Page, Tree);
        pcOrganize->addTab(Page, Caption);
    };
    // The tab order is not the numbering of the kinds: Themes is tab 0 but kind 1, Folders is tab
    // 1 but kind 0. Code that goes from one to the other therefore compares page pointers and not
    // indexes.
    page(tsOrganizeTags, trvOrganizeTags, "tsOrganizeTags", "trvOrganizeTags", QStringLiteral("Themes"));
    page(tsOrganizeFolders, trvOrganizeFolders, "tsOrganizeFolders", "trvOrganizeFolders", QStringLiteral("Folders"));
    page(tsOrganizeRoutes, trvOrganizeRoutes, "tsOrganizeRoutes", "trvOrganizeRoutes", QStringLiteral("Routes"));
    page(tsOrganizeProjects, trvOrganizeProjects, "tsOrganizeProjects", "trvOrganizeProjects",
         QStringLiteral("Projects"));

    pnEdit = new TXspSkinExPanel(splOrganizeEdit);
    pnEdit->setObjectName(QStringLiteral("pnEdit"));
    pnEdit->SetCaption(QStringLiteral("Properties"));
    pcEdit = new TXspSkinPageControl;
    pcEdit->setObjectName(QStringLiteral("pcEdit"));
    FillLayout(pnEdit->Content(), pcEdit);
    auto editPage = [this](QWidget*& Page, const char* Name, const QString& Caption) {
        Page = new QWidget;
        Page->setObjectName(QString::fromLatin1(Name));
        pcEdit->addTab(Page, Caption);
    };
    editPage(tsEditCommon, "tsEditCommon", QStringLiteral("Common"));
    editPage(tsEditOrganize, "tsEditOrganize", QStringLiteral("Organize"));
    editPage(tsEditPreview, "tsEditPreview", QStringLiteral("Preview"));
    editPage(tsEditInfos, "tsEditInfos", QStringLiteral("Info"));
    editPage(tsEditGps, "tsEditGps", QStringLiteral("GPS"));
    editPage(tsEditMetadata, "tsEditMetadata", QStringLiteral("Metadata"));
    pnPreview = new TXspSkinPanel;
    pnPreview->setObjectName(QStringLiteral("pnPreview"));
    FillLayout(tsEditPreview, pnPreview);
    pnPreview->installEventFilter(this);
    FPropertiesForm = new TPropertiesPanelForm(*logic_, tsEditCommon, tsEditOrganize, tsEditInfos, tsEditGps,
                                               tsEditMetadata);
    // The mark button comes from the properties form but ends up in the picture toolbar; it waits
    // on body until that toolbar is made below.
    FPropertiesForm->tbbPicMarked->setParent(body);
    splOrganizeEdit->setStretchFactor(0, 1);
    splOrganizeEdit->setStretchFactor(1, 1);

    // Centre: picture over map.
    pnPictureMap = new QWidget(splOrganizePicture);
    pnPictureMap->setObjectName(QStringLiteral("pnPictureMap"));
    splPictureMap = new QSplitter(Qt::Vertical);
    splPictureMap->setObjectName(QStringLiteral("splPictureMap"));
    FillLayout(pnPictureMap, splPictureMap);
    pnPicture = new TXspSkinExPanel(splPictureMap);
    pnPicture->setObjectName(QStringLiteral("pnPicture"));
    pnPicture->SetCaption(QStringLiteral("Picture"));
    // The part of the picture panel that the full-screen window borrows.
    pnPictureClient = new QWidget;
    pnPictureClient->setObjectName(QStringLiteral("pnPictureClient"));
    FillLayout(pnPicture->Content(), pnPictureClient);
    auto* pictureLayout = new QVBoxLayout(pnPictureClient);
    pictureLayout->setContentsMargins(0, 0, 0, 0);
    pictureLayout->setSpacing(1);
    tbPicture3 = new TXspSkinPanel;
    tbPicture3->setObjectName(QStringLiteral("tbPicture3"));
    SetSkinDataName(tbPicture3, QStringLiteral("toolpanel"));
    tbPicture3->BorderNone = true;
    auto* timeLineLayout = new QHBoxLayout(tbPicture3);
    timeLineLayout->setContentsMargins(2, 2, 2, 2);
    tbbPicTimeLine = new TKorTimeLine;
    tbbPicTimeLine->setObjectName(QStringLiteral("tbbPicTimeLine"));
    tbbPicTimeLine->setFixedHeight(44);
    timeLineLayout->addWidget(tbbPicTimeLine);
    pictureLayout->addWidget(tbPicture3);
    tbPicture2 = new TXspSkinToolBar;
    tbPicture2->setObjectName(QStringLiteral("tbPicture2"));
    tbbPicSerie = new TXspSkinSpeedButton;
    tbbPicSerie->setObjectName(QStringLiteral("tbbPicSerie"));
    tbbPicSerie->SetFullCaption(QString::fromLatin1(SCloseSeries));
    tbbPicSerie->setFixedWidth(100);
    tbPicture2->AddControl(tbbPicSerie);
    tbbPicSerie->hide();
    pictureLayout->addWidget(tbPicture2);
    auto* viewRow = new QWidget;
    auto* grid = new QGridLayout(viewRow);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    pnPictureView = new QWidget;
    pnPictureView->setObjectName(QStringLiteral("pnPictureView"));
    scrlPictureV = new QScrollBar(Qt::Vertical);
    scrlPictureV->setObjectName(QStringLiteral("scrlPictureV"));
    scrlPictureH = new QScrollBar(Qt::Horizontal);
    scrlPictureH->setObjectName(QStringLiteral("scrlPictureH"));
    grid->addWidget(pnPictureView, 0, 0);
    grid->addWidget(scrlPictureV, 0, 1);
    grid->addWidget(scrlPictureH, 1, 0);
    pictureLayout->addWidget(viewRow, 1);
    pnMap = new TXspSkinExPanel(splPictureMap);
    pnMap->setObjectName(QStringLiteral("pnMap"));
    pnMap->SetCaption(QStringLiteral("Map"));
    pnMapClient = new QWidget;
    pnMapClient->setObjectName(QStringLiteral("pnMapClient"));
    FillLayout(pnMap->Content(), pnMapClient);
    pnMapView = new QWidget;
    pnMapView->setObjectName(QStringLiteral("pnMapView"));
    // A plain child widget fills its background from the palette only with this set; the grey is
    // what the user sees while no map control covers the panel.
    pnMapView->setAutoFillBackground(true);
    QPalette grey = pnMapView->palette();
    grey.setColor(QPalette::Window, QColor(128, 128, 128));
    pnMapView->setPalette(grey);
    FillLayout(pnMapClient, pnMapView);
    splPictureMap->setStretchFactor(0, 2);
    splPictureMap->setStretchFactor(1, 1);

    // Right column: the presentation strip.
    CreatePresentationPanel();
    // Extra width from resizing the window goes to the centre; the two outer columns keep theirs.
    splOrganizePicture->setStretchFactor(0, 0);
    splOrganizePicture->setStretchFactor(1, 1);
    splOrganizePicture->setStretchFactor(2, 0);

    for (TXspSkinTreeView* tree : {trvOrganizeTags, trvOrganizeFolders, trvOrganizeRoutes, trvOrganizeProjects}) {
        if (mainForm_)
            tree->SetImages(mainForm_->ImageList(0));
        WireTree(tree);
    }
    // currentChanged comes after the tab has switched, so the page to go back to is remembered in
    // shownPage_. Going from tab 0 to tab 2 with a refusal: previous is 0, shownPage_ becomes 2,
    // the index is set back to 0, the nested signal stops at revertingTree_, and shownPage_ is 0
    // again. The connection is made after the pages were added, so adding them does not run it.
    connect(pcOrganize, &QTabWidget::currentChanged, this, [this](int Index) {
        if (revertingTree_)
            return;
        const int previous = shownPage_;
        // Updated even when the rest is skipped, so that it follows page changes made while
        // opening or during tree updates.
        shownPage_ = Index;
        TAlbumFormState& s = logic_->State;
        if (s.FOpening || s.FTreeUpdateCount > 0 || !s.FRefreshOnSelect)
            return;
        if (!logic_->CategoryTrees.OrganizeChanging(nullptr)) {
            revertingTree_ = true;
            pcOrganize->setCurrentIndex(previous);
            shownPage_ = previous;
            revertingTree_ = false;
            return;
        }
        // Qt does not support exceptions that leave a slot, so they end here: an EAbort silently,
        // another Exception with a message.
        try {
            logic_->CategoryTrees.PageChange();
        } catch (const EAbort&) {
        } catch (const Exception& e) {
            TMainFormLogic::ShowException(e.Message());
        }
    });
    if (mainForm_) {
        tbbOrganizeSelectItem->ButtonImages = mainForm_->ImageList(0);
        tbbPicSerie->ButtonImages = mainForm_->ImageList(0);
    }
    tbPicture2->AddControl(FPropertiesForm->tbbPicMarked);
    WirePanels();
    // Comes last, since it reaches just the widgets that exist by now; the views made later in
    // CreateViews get the skin there.
    ApplySkin(this);
}

void TAlbumForm::ApplySkin(QWidget* Root)
{
    TspSkinData* skin = mainForm_ ? mainForm_->SkinData() : nullptr;
    if (!skin)
        return;
    for (QWidget* c : Root->findChildren<QWidget*>()) {
        if (auto* client = dynamic_cast<TXSkinClient*>(c))
            client->SetSkinData(skin);
        else if (auto* tree = qobject_cast<TXspSkinTreeView*>(c))
            tree->SetSkinData(skin);
    }
}

// With no menu the action belongs to the window and appears in none until someone adds it. The
// name is both the object name and the key in commands_; using one twice would make the later
// action replace the earlier in the table.
QAction* TAlbumForm::AddCommand(QMenu* Menu, const QString& Name, const QString& Caption)
{
    auto* action = Menu ? Menu->addAction(Caption) : new QAction(Caption, this);
    action->setObjectName(Name);
    commands_[Name] = action;
    return action;
}

void TAlbumForm::CreateMenus()
{
    // mnuAlbum: the album's menus; their items come with the parts of the window that run
    // them. The items named here are the ones the window hides or shows by the album.
    const QStringList captions = {QStringLiteral("&Edit"), QStringLiteral("&View"), QStringLiteral("&Organize"),
                                  QStringLiteral("&Picture"), QStringLiteral("&Map"), QStringLiteral("Presen&tation")};
    // Their places among the main window's menus (File 0, Map 8, Window 11, Help 12).
    const int groups[] = {1, 2, 3, 4, 8, 9};
    for (const QString& caption : captions) {
        auto* menu = new TXspSkinPopupMenu(this);
        menu->setTitle(caption);
        // menus_.size() is still the index of the menu being made, so the first caption takes 1
        // and the fifth, Map, takes 8. captions and groups must stay equally long, and menus_ must
        // be empty on entry.
        menu->setProperty("GroupIndex", groups[menus_.size()]);
        menus_ << menu;
    }
    QMenu* view = menus_[1];
    QMenu* organize = menus_[2];
    QMenu* picture = menus_[3];
    QMenu* map = menus_[4];
    CreateViewCommands(view);
    AddCommand(organize, QStringLiteral("miStructureImport"), QStringLiteral("Struktur importieren ..."));
    AddCommand(organize, QStringLiteral("miStructureImport2"), QStringLiteral("Struktur Importieren ..."));
    QMenu* offline = picture->addMenu(QStringLiteral("O&ffline media"));
    // A submenu is known by its menuAction. Entering that in commands_ by hand lets
    // SetCommandVisible hide the submenu and CommandHasItems look into it.
    offline->menuAction()->setObjectName(QStringLiteral("miPicOffline"));
    commands_[QStringLiteral("miPicOffline")] = offline->menuAction();
    QMenu* series = picture->addMenu(QStringLiteral("&Picture series"));
    series->menuAction()->setObjectName(QStringLiteral("miPicSeries"));
    commands_[QStringLiteral("miPicSeries")] = series->menuAction();
    QMenu* print = picture->addMenu(QStringLiteral("&Print"));
    print->menuAction()->setObjectName(QStringLiteral("miPicPrint"));
    commands_[QStringLiteral("miPicPrint")] = print->menuAction();
    CreateImportCommands(picture);
    CreatePresentationMenus(menus_[5]);
    CreateOrganizeCommands(menus_[0], organize, picture);
    CreatePictureCommands(picture);
    CreateMapCommands(view, map);
    ArrangePictureMenu(picture);
    CreatePicturePopup(picture);
    QMenu* layers = map->addMenu(QStringLiteral("Layers"));
    layers->menuAction()->setObjectName(QStringLiteral("miMapLayers"));
    commands_[QStringLiteral("miMapLayers")] = layers->menuAction();
    commands_[QStringLiteral("miMapSepGPS")] = map->addSeparator();
    QMenu* gps = map->addMenu(QStringLiteral("GPS"));
    gps->menuAction()->setObjectName(QStringLiteral("miMapGPS"));
    commands_[QStringLiteral("miMapGPS")] = gps->menuAction();
    CreateViewToolBars();
}

QList<QMenu*> TAlbumForm::AlbumMenus() const
{
    // A submenu without items counts as empty; a menu shows with one visible item.
    auto hasItems = [](const QMenu* menu, auto& self) -> bool {
        // The lambda takes itself as an argument because it cannot name itself while its type is
        // deduced. A menu holding just separators and an empty submenu is left out; one visible
        // plain item is enough, also inside a visible submenu.
        for (QAction* a : menu->actions()) {
            if (!a->isVisible() || a->isSeparator())
                continue;
            if (!a->menu() || self(a->menu(), self))
                return true;
        }
        return false;
    };
    QList<QMenu*> out;
    for (QMenu* menu : menus_)
        if (hasItems(menu, hasItems))
            out << menu;
    return out;
}

QAction* TAlbumForm::Command(const QString& Name) const
{
    const auto it = commands_.find(Name);
    return it == commands_.end() ? nullptr : it->second;
}

// Actions are tried first, then widgets by object name, so one list of names can cover menu items
// and toolbar controls; a name known to neither is ignored.
void TAlbumForm::SetCommandVisible(const QString& Name, bool Visible)
{
    if (QAction* action = Command(Name))
        action->setVisible(Visible);
    else if (auto* widget = findChild<QWidget*>(Name))
        widget->setVisible(Visible);
}

// False for an unknown name, for a command without a submenu and for an empty one. Hidden items
// and separators count here, unlike in AlbumMenus.
bool TAlbumForm::CommandHasItems(const QString& Name)
{
    QAction* action = Command(Name);
    return action && action->menu() && !action->menu()->actions().isEmpty();
}

// ---------------------------------------------------------------------------------------
// Views

void TAlbumForm::CreateViews(uint16_t ThumbnailClass)
{
    ComPtr<IObjectLoader> loader = logic_->State.FObjectLoader;
    TspSkinData* skin = mainForm_ ? mainForm_->SkinData() : nullptr;

    FThumbView = new TThumbView(pnPictureView, loader, ThumbnailClass);
    FThumbView->setObjectName(QStringLiteral("FThumbView"));
    FThumbView->UseSkinFont = true;
    FThumbView->DefaultFont.setPixelSize(13);
    FThumbView->SetHorzScrollBar(scrlPictureH);
    FThumbView->SetVertScrollBar(scrlPictureV);
    FThumbView->SetCaptionLines(1);
    if (skin)
        FThumbView->SetSkinData(skin);
    // Called before the selection changes, while the properties panel still belongs to the old
    // one. Opening and reloading set selections of their own and must not touch edits or the slide
    // show.
    FThumbView->OnSelectionChanging = [this](TThumbView*) {
        if (!logic_->State.FOpening && !logic_->State.ReloadRuns()) {
            logic_->Properties.SelectionChanging();
            logic_->Commands().StopSlideShow();
        }
    };
    // Reverting() is asked first: while it holds, RevertSelection is not called again and the
    // change goes no further.
    FThumbView->OnSelectionChanged = [this](TThumbView*, bool Changed) {
        // Edits the user kept when asked stay, with the selection they belong to.
        if (logic_->Properties.Reverting() || logic_->Properties.RevertSelection())
            return;
        if (!logic_->State.FOpening && !logic_->State.ReloadRuns())
            Guarded([&] { logic_->PictureEvents.SelectionChanged(Changed); });
    };
    WireThumbView();
    // Both views carry the picture context menu; the window opens it (PictureMenuEvent).
    FThumbView->PopupMenu = mnupPicture;
    FThumbView->AutoPopup = false;
    FThumbView->installEventFilter(this);

    FImageView = new TImageView(pnPictureView);
    FImageView->setObjectName(QStringLiteral("FImageView"));
    FImageView->SetQuality(GetUserSettings()->GetViewQuality());
    if (skin)
        FImageView->SetSkinData(skin);
    FImageView->hide();
    FImageView->PopupMenu = mnupPicture;
    FImageView->AutoPopup = false;
    FImageView->installEventFilter(this);
    auto* layout = new QStackedLayout(pnPictureView);
    layout->addWidget(FThumbView);
    layout->addWidget(FImageView);
    layout->setCurrentWidget(FThumbView);

    FPresentationView = new TThumbView(pnPresentationView, loader, ThumbnailClass);
    FPresentationView->setObjectName(QStringLiteral("FPresentationView"));
    FPresentationView->UseSkinFont = true;
    FPresentationView->DefaultFont.setPixelSize(10);
    FPresentationView->SetVertScrollBar(scrlPresentationV);
    FPresentationView->SetGridMode(false);
    FPresentationView->SetVerticalStrip(true);
    FPresentationView->SetFitToStrip(true);
    if (skin)
        FPresentationView->SetSkinData(skin);
    FillLayout(pnPresentationView, FPresentationView);
    WirePresentationStrip();

    // The map control is a component of its own; while no map library registers its
    // class, the map panel stays empty.
    FMapControl = std::make_unique<TKorMapControlClient>();
    // A failure to create the control is not reported; the pointer is dropped so that nothing
    // works with a half-made control.
    try {
        FMapControl->CreateControl();
        if (auto* widget = dynamic_cast<QWidget*>(FMapControl->Control())) {
            FMapControlWidget = widget;
            FillLayout(pnMapView, widget);
            // The map's section is chosen for the control's size before the hidden panel
            // lays it out: it takes the panel's size at once.
            widget->resize(pnMapView->size());
            // A widget added later lies above earlier ones, so the map would hide the navigation
            // panel.
            if (pnMapNavigation)
                pnMapNavigation->raise();
        }
    } catch (const Exception&) {
        FMapControl.reset();
    }
    // Qt now leaves the background alone before a paint, so the panel's own painting, run by
    // eventFilter ahead of PaintPreview, has to cover the whole area.
    pnPreview->setAttribute(Qt::WA_OpaquePaintEvent);
}

bool TAlbumForm::VisibleThumbnailsPainted() const
{
    if (!FThumbView || !FThumbView->isVisible())
        return false;
    const TRect range = FThumbView->GetVisibleRange();
    for (int row = range.Top; row <= range.Bottom; ++row)
        for (int col = range.Left; col <= range.Right; ++col) {
            // The last row can be incomplete: with 5 columns and 12 items, row 2 and column 3 give
            // position 13, which is skipped. A visible view without items therefore counts as
            // painted, while a hidden or missing one does not.
            const int pos = row * FThumbView->Columns() + col;
            if (pos >= 0 && pos < FThumbView->GetCount() && !FThumbView->GetItem(pos)->HasThumbnail)
                return false;
        }
    return true;
}

void TAlbumForm::FreeViews()
{
    // The widget pointer is cleared before its control goes, so RepaintMap finds nothing to
    // update. Each view pointer is set to null right after the delete, because the adapters and
    // the event filter go on testing it.
    FMapControlWidget.clear();
    FMapControl.reset();
    delete FThumbView;
    FThumbView = nullptr;
    delete FImageView;
    FImageView = nullptr;
    delete FPresentationView;
    FPresentationView = nullptr;
}

void TAlbumForm::FillZoomMenu(const std::array<int, 13>& Tags)
{
    mnupViewPicZoomTo = new TXspSkinPopupMenu(this);
    mnupViewPicZoomTo->setObjectName(QStringLiteral("mnupViewPicZoomTo"));
    for (int tag : Tags) {
        QAction* item = mnupViewPicZoomTo->addAction(QString::number(tag) + u'%');
        item->setData(tag);
    }
}

void TAlbumForm::CreateTimers()
{
    auto make = [this](int Interval, std::function<void()> Tick) {
        auto* timer = new QTimer(this);
        timer->setInterval(Interval);
        timer->setSingleShot(true); // each fires once per arming
        connect(timer, &QTimer::timeout, this, std::move(Tick));
        return timer;
    };
    // The intervals are in milliseconds: 3 seconds for the map, a tenth of a second for
    // thumbnails, and 1 for the preview, which runs practically as soon as the event loop is free.
    FMapRefreshTimer = make(3000, [this] { logic_->Loading.MapRefreshTimerTick(); });
    FThumbnailRefreshTimer = make(100, [this] { logic_->Loading.ThumbnailRefreshTimerTick(); });
    FPreviewTimer = make(1, [this] { logic_->Loading.PreviewTimerTick(); });
}

void TAlbumForm::FreeTimers()
{
    // Deleting a timer also stops it, so no tick reaches the logic afterwards; the null pointers
    // make ArmTimer do nothing.
    delete FPreviewTimer;
    FPreviewTimer = nullptr;
    delete FThumbnailRefreshTimer;
    FThumbnailRefreshTimer = nullptr;
    delete FMapRefreshTimer;
    FMapRefreshTimer = nullptr;
}

// Loads at 0, 40 and 90 ms give one thumbnail tick at about 100 ms: the first call starts the
// timer and the others find it active. Restarting it each time would push the tick back as long as
// loads keep coming.
void TAlbumForm::ArmTimer(TAlbumTimer Timer)
{
    QTimer* timer = Timer == TAlbumTimer::MapRefresh         ? FMapRefreshTimer
                    : Timer == TAlbumTimer::ThumbnailRefresh ? FThumbnailRefreshTimer
                                                             : FPreviewTimer;
    // An armed timer stays as it is: a burst of loads repaints once per interval.
    if (timer && !timer->isActive())
        timer->start();
}

IAlbumThumbnails& TAlbumForm::ThumbView()
{
    return *thumbs_;
}

IAlbumThumbnails& TAlbumForm::PresentationView()
{
    return *strip_;
}

IAlbumTimeLine& TAlbumForm::TimeLine()
{
    return *timeLine_;
}

IAlbumPictureView& TAlbumForm::PictureView()
{
    return *picture_;
}

void TAlbumForm::PaintPreview()
{
    TAlbumFormState& s = logic_->State;
    // Painting on a widget is allowed just during its paint event, so this must be reached through
    // eventFilter; RepaintPreview is the way to ask for it.
    QPainter painter(pnPreview);
    const QRect pane = pnPreview->contentsRect();
    const int cls = PreviewClass(s);
    const Variant key = s.FCurrentPicture ? Variant(int32_t(s.FCurrentPicture->GetId())) : Variant();
    // GetObject hands the graphic out locked. It stays locked while it is drawn and is unlocked at
    // the end with the same class and key, also when its size is zero and the text was drawn
    // instead.
    TKorGraphic* graphic = nullptr;
    if (cls >= 0 && s.FObjectLoader)
        graphic = dynamic_cast<TKorGraphic*>(s.FObjectLoader->GetObject(uint16_t(cls), key, false));
    if (graphic && graphic->GetWidth() > 0 && graphic->GetHeight() > 0) {
        DrawPreviewGraphic(&painter, graphic, pane, GetUserSettings()->GetViewImageState());
    } else {
        QFont font = pnPreview->font();
        font.setPointSize(8);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(pane, Qt::AlignCenter, PreviewEmptyText(s));
    }
    if (graphic)
        s.FObjectLoader->UnlockObject(uint16_t(cls), key);
}

void TAlbumForm::RepaintPreview()
{
    pnPreview->update();
}

void TAlbumForm::RepaintMap()
{
    if (FMapControlWidget)
        FMapControlWidget->update();
}

bool TAlbumForm::MapClientVisible()
{
    return pnMapClient->isVisible();
}

TXspSkinTreeView* TAlbumForm::ActiveTree() const
{
    QWidget* page = pcOrganize->currentWidget();
    if (page == tsOrganizeTags)
        return trvOrganizeTags;
    if (page == tsOrganizeFolders)
        return trvOrganizeFolders;
    if (page == tsOrganizeRoutes)
        return trvOrganizeRoutes;
    if (page == tsOrganizeProjects)
        return trvOrganizeProjects;
    return nullptr;
}

const TCategoryNodeData* TAlbumForm::SelectedNodeData()
{
    TXspSkinTreeView* tree = ActiveTree();
    return tree ? CategoryNodeData(tree->GetSelectedNode()) : nullptr;
}

QString TAlbumForm::SelectedNodeText()
{
    TXspSkinTreeView* tree = ActiveTree();
    QTreeWidgetItem* node = tree ? tree->GetSelectedNode() : nullptr;
    return node ? node->text(0) : QString();
}

QString TAlbumForm::SelectedNodePath()
{
    TXspSkinTreeView* tree = ActiveTree();
    QStringList parts;
    // Climbs from the selected node to its root and puts each text in front, so a node Rome under
    // Italy under Trips gives Trips\Italy\Rome. Without a selection the path is empty.
    for (QTreeWidgetItem* node = tree ? tree->GetSelectedNode() : nullptr; node; node = node->parent())
        parts.prepend(node->text(0));
    return parts.join(u'\\');
}

void TAlbumForm::ShowSelectedNode(const QString& Caption, int ImageIndex, const QString& Hint)
{
    tbbOrganizeSelectItem->SetFullCaption(Caption);
    tbbOrganizeSelectItem->ImageIndex = ImageIndex;
    tbbOrganizeSelectItem->setToolTip(Hint);
    tbbOrganizeSelectItem->repaint();
}

void TAlbumForm::SetSeriesButton(bool SeriesOpen, bool Visible)
{
    tbbPicSerie->SetFullCaption(QString::fromLatin1(SeriesOpen ? SCloseSeries : SOpenSeries));
    tbbPicSerie->setVisible(Visible);
}

TProgress* TAlbumForm::MainProgress()
{
    return mainForm_ ? mainForm_->Progress() : nullptr;
}

// The leading :: in the body is needed: without it the member would call itself without end.
// EndWaitCursor has the same shape.
void TAlbumForm::BeginWaitCursor()
{
    ::BeginWaitCursor();
}

void TAlbumForm::EndWaitCursor()
{
    ::EndWaitCursor();
}

// The numbers 0 folders, 1 themes, 2 routes and 3 projects must match ActiveCategoryKind, which
// maps the other way and answers -1 where this one answers null.
TXspSkinTreeView* TAlbumForm::CategoryTree(uint8_t Kind)
{
    switch (Kind) {
    case 0:
        return trvOrganizeFolders;
    case 1:
        return trvOrganizeTags;
    case 2:
        return trvOrganizeRoutes;
    case 3:
        return trvOrganizeProjects;
    default:
        return nullptr;
    }
}

int TAlbumForm::ActiveCategoryKind()
{
    QWidget* page = pcOrganize->currentWidget();
    return page == tsOrganizeFolders ? 0 : page == tsOrganizeTags ? 1 : page == tsOrganizeRoutes ? 2
                                                                    : page == tsOrganizeProjects ? 3 : -1;
}

void TAlbumForm::ShowCategoryPage(uint8_t Kind)
{
    // Switching the page emits currentChanged, so the handler in CreateControls may still ask
    // about pending edits and switch back; the caller cannot take the new page for granted.
    if (TXspSkinTreeView* tree = CategoryTree(Kind))
        pcOrganize->setCurrentWidget(tree->parentWidget());
}

void TAlbumForm::FocusCategoryTree(uint8_t Kind)
{
    TXspSkinTreeView* tree = CategoryTree(Kind);
    if (tree && tree->isVisible() && tree->isEnabled())
        tree->setFocus();
}

void TAlbumForm::FocusThumbView()
{
    if (FThumbView && FThumbView->isVisible() && FThumbView->isEnabled())
        FThumbView->setFocus();
}

void TAlbumForm::StartLabelEdit(TXspSkinTreeView* Tree, QTreeWidgetItem* Node)
{
    // editItem opens an editor just for an item with the editable flag. WireTree switches the
    // user's edit triggers off, so a rename starts from code.
    Node->setFlags(Node->flags() | Qt::ItemIsEditable);
    Tree->editItem(Node, 0);
}

void TAlbumForm::EndLabelEdit(TXspSkinTreeView* Tree)
{
    // The editor losing the focus commits its text.
    if (Tree->LabelEditing())
        Tree->setFocus();
}

void TAlbumForm::ShowWaitWindow()
{
    ShowWaitForm(this, mainForm_ ? mainForm_->SkinData() : nullptr);
}

void TAlbumForm::HideWaitWindow()
{
    HideWaitForm();
}

void TAlbumForm::WireTree(TXspSkinTreeView* Tree)
{
    TAlbumCategoryTrees& trees = logic_->CategoryTrees;
    Tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Tree->setContextMenuPolicy(Qt::CustomContextMenu);
    Tree->installEventFilter(this);
    connect(Tree, &QTreeWidget::currentItemChanged, this,
            [this, Tree](QTreeWidgetItem* Current, QTreeWidgetItem* Previous) {
                // Changes the code makes under either flag, and a change to no node, are not
                // passed on. During opening and tree updates the question about pending edits is
                // left out, but TreeChange still runs.
                if (revertingTree_ || Tree->SuppressSelectionChange() || !Current)
                    return;
                TAlbumCategoryTrees& t = logic_->CategoryTrees;
                if (!logic_->State.FOpening && logic_->State.FTreeUpdateCount == 0 && !t.OrganizeChanging(Previous)) {
                    // Going back to the old node changes the current item again; the flag keeps
                    // that change from asking the user a second time.
                    revertingTree_ = true;
                    Tree->SelectNodeSilently(Previous);
                    revertingTree_ = false;
                    return;
                }
                try {
                    t.TreeChange(Tree);
                } catch (const EAbort&) {
                } catch (const Exception& e) {
                    TMainFormLogic::ShowException(e.Message());
                }
            });
    // The handlers set here refer directly into logic_, which is why the destructor empties them
    // before the logic is destroyed.
    Tree->OnExpanding = [&trees](QObject*, QTreeWidgetItem* Node, bool&) {
        try {
            trees.Expanding(Node);
        } catch (const EAbort&) {
        } catch (const Exception& e) {
            TMainFormLogic::ShowException(e.Message());
        }
    };
    Tree->OnNodeHint = [&trees](QObject*, QTreeWidgetItem* Node, QString& Hint) { Hint = trees.NodeHint(Node); };
    Tree->OnCancelEdit = [&trees](QObject*, QTreeWidgetItem*) { trees.CancelEdit(); };
    // The delegate's end of an edit: after the view has taken the text when it was accepted.
    connect(Tree->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
            [this, Tree](QWidget*, QAbstractItemDelegate::EndEditHint Hint) {
                TAlbumCategoryTrees& t = logic_->CategoryTrees;
                // Escape ends the editor with RevertModelCache: the text was not accepted, so
                // there is nothing to store. A free edit slot means that no rename of the logic is
                // open.
                if (Hint == QAbstractItemDelegate::RevertModelCache || !t.EditSlotInUse())
                    return;
                QTreeWidgetItem* node = Tree->currentItem();
                if (!node) {
                    t.CancelEdit();
                    return;
                }
                QString text = node->text(0);
                try {
                    // If Edited raises an EAbort or another Exception, the rename is cancelled, so
                    // the edit slot does not stay in use.
                    t.Edited(node, text);
                } catch (const EAbort&) {
                    t.CancelEdit();
                } catch (const Exception& e) {
                    t.CancelEdit();
                    TMainFormLogic::ShowException(e.Message());
                }
            });
    connect(Tree, &QWidget::customContextMenuRequested, this,
            [this, Tree](const QPoint& Pos) { logic_->CategoryTrees.ContextPopup(Tree->itemAt(Pos)); });
}

bool TAlbumForm::eventFilter(QObject* Watched, QEvent* Event)
{
    // The first test that returns true swallows the event, so the order counts: the context menu
    // is tried ahead of PictureViewEvent, and an event it takes does not get there. Before
    // CreateViews both view pointers are null and match nothing.
    if (Watched && (Watched == FThumbView || Watched == FImageView) && PictureMenuEvent(Event))
        return true;
    if (Watched == FImageView && FImageView)
        if (PictureViewEvent(Event))
            return true;
    if (PanelEvent(Watched, Event))
        return true;
    if (Watched == pnPreview && Event->type() == QEvent::Paint) {
        // The panel paints itself first and the preview goes on top. Calling event() directly does
        // not pass this filter again, and the cast is needed because QWidget makes event()
        // protected while QObject has it public. Returning true keeps Qt from painting the panel a
        // second time over the preview.
        static_cast<QObject*>(pnPreview)->event(Event);
        PaintPreview();
        return true;
    }
    if (Event->type() == QEvent::KeyPress)
        if (auto* tree = qobject_cast<TXspSkinTreeView*>(Watched)) {
            auto* key = static_cast<QKeyEvent*>(Event);
            try {
                // A key the logic handled does not reach the tree; neither does one whose handling
                // was aborted or failed. Other keys keep their usual effect there.
                if (logic_->CategoryTrees.KeyDown(tree, key->key()))
                    return true;
            } catch (const EAbort&) {
                return true;
            } catch (const Exception& e) {
                TMainFormLogic::ShowException(e.Message());
                return true;
            }
        }
    return QMdiSubWindow::eventFilter(Watched, Event);
}

void TAlbumForm::ApplyViewSettings()
{
    if (mainForm_)
        mainForm_->ApplyViewSettings();
}

// ---------------------------------------------------------------------------------------
// Panels

TXspSkinExPanel* TAlbumForm::Panel(int Index) const
{
    // The same numbers serve the panel functions below and index DesignedPanelPercent: 0 left
    // column, 1 properties, 2 map, 3 presentation strip.
    switch (Index) {
    case 0:
        return pnOrganizeEdit;
    case 1:
        return pnEdit;
    case 2:
        return pnMap;
    default:
        return pnPresentation;
    }
}

int TAlbumForm::PanelSize(int Panel)
{
    switch (Panel) {
    case 0:
        return pnOrganizeEdit->width();
    case 1:
        return pnEdit->height();
    case 2:
        return pnMap->height();
    default:
        return pnPresentation->width();
    }
}

int TAlbumForm::PanelReference(int Panel)
{
    switch (Panel) {
    case 0:
    case 3:
        return body->contentsRect().width();
    case 1:
        // The properties share the left column with the trees, so their reference is the height
        // inside that column and not the window's.
        return pnOrganizeEdit->Content()->height();
    default:
        return pnPictureMap->height();
    }
}

void TAlbumForm::SetPanelSize(int Panel, int Pixels)
{
    // With outer sizes 200, 700, 100, setting panel 0 to 300 gives 300, 600, 100, because the
    // centre takes the difference and the opposite column stays. In the two-part splitters the
    // first part takes it: 400, 300 with panel 1 set to 250 becomes 450, 250.
    QSplitter* splitter = Panel == 1 ? splOrganizeEdit : Panel == 2 ? splPictureMap : splOrganizePicture;
    QList<int> sizes = splitter->sizes();
    int total = 0;
    for (int s : sizes)
        total += s;
    // A splitter that was not laid out yet reports zeros; the panel's reference length then stands
    // in for the sum.
    if (total <= 0)
        total = PanelReference(Panel);
    const int index = Panel == 3 ? 2 : Panel == 0 ? 0 : 1;
    const int other = Panel == 0 ? 2 : Panel == 3 ? 0 : -1;
    // Without the third column the index 2 would be out of range.
    if (sizes.size() < 3 && (Panel == 0 || Panel == 3))
        return;
    sizes[index] = std::clamp(Pixels, 0, total);
    if (other >= 0) {
        sizes[1] = std::max(total - sizes[0] - sizes[2], 0);
    } else {
        sizes[0] = std::max(total - sizes[1], 0);
    }
    splitter->setSizes(sizes);
}

bool TAlbumForm::PanelRolled(int Panel)
{
    // this-> is needed since the parameter Panel hides the member function of that name.
    return this->Panel(Panel)->RollState();
}

void TAlbumForm::SetPanelRolled(int Panel, bool Rolled)
{
    this->Panel(Panel)->SetRollState(Rolled);
}

void TAlbumForm::TogglePanel(int Panel)
{
    SetPanelRolled(Panel, !PanelRolled(Panel));
}

// ---------------------------------------------------------------------------------------
// Life

void TAlbumForm::showEvent(QShowEvent* Event)
{
    QMdiSubWindow::showEvent(Event);
    // Qt sends this event again when the window is shown anew; the set-up below is for the first
    // time.
    if (shown_)
        return;
    shown_ = true;
    // The panel sizes count against laid-out sizes: the window gets its maximised size and
    // its layouts are settled before the panels are sized.
    if (QMdiArea* area = mdiArea())
        resize(area->viewport()->size());
    for (QWidget* w : {static_cast<QWidget*>(this), body, pnPictureMap, pnOrganizeEdit->Content()})
        if (w->layout())
            w->layout()->activate();
    // The designed sizes go in before FormShow, so sizes set from there on are not overwritten.
    for (int panel = 0; panel < 4; ++panel)
        SetPanelSize(panel, PanelPixels(DesignedPanelPercent[panel], PanelReference(panel)));
    try {
        // A step that raises skips the ones after it, and the window stays open with what was
        // done.
        logic_->Lifecycle.FormShow();
        StartPresentations();
        Refresh().ReloadMaps();
        UpdateAll();
    } catch (const EAbort&) {
    } catch (const Exception& e) {
        TMainFormLogic::ShowException(e.Message());
    }
}

void TAlbumForm::closeEvent(QCloseEvent* Event)
{
    // Unsaved edits of the properties panel are settled here once the panel exists.
    closed_ = true;
    // This window still counts itself, so 1 means that no other album window remains.
    const bool only = !mainForm_ || mainForm_->AlbumWindowCount() <= 1;
    try {
        // The borrowed panels come home before the window goes.
        if (ViewMode() >= 2)
            SetViewMode(0);
        // A failure is shown but does not keep the window open: the base class still gets the
        // event.
        logic_->Lifecycle.FormClose(only);
    } catch (const Exception& e) {
        TMainFormLogic::ShowException(e.Message());
    }
    QMdiSubWindow::closeEvent(Event);
}

void TAlbumForm::FormActivate()
{
    // Activation can still arrive while the window is going; the main window must not take it for
    // the active one then.
    if (logic_->State.FDestroying)
        return;
    if (mainForm_)
        mainForm_->AlbumWindowActivated(this);
}

void TAlbumForm::BringToFront()
{
    if (QMdiArea* area = mdiArea())
        area->setActiveSubWindow(this);
    raise();
    setFocus();
}

bool TAlbumForm::CloseWindow()
{
    // True when the close was accepted. Qt then deletes the window later from the event loop, so
    // the caller must not use it any longer.
    return close();
}
