// The album window's presentation panel: its tool bars, its menus and the strip's events,
// handed to the window's logic (AlbumPresentations.h, PresentationMenus.h); and the
// program's presentation dialogs.

#include "app/ui/AlbumForm.h"

#include "app/core/DragObjects.h"
#include "app/dialogs/EditCoverDlg.h"
#include "app/dialogs/EditMapCoverDlg.h"
#include "app/dialogs/PresentationDialogs.h"
#include "app/dialogs/PreviewCompDlg.h"
#include "app/import/PicOrder.h"
#include "app/ui/AlbumFormCommands.h"
#include "app/ui/MainForm.h"
#include "app/ui/PresentationMenus.h"
#include "app/ui/ToolBarLooks.h"
#include "controls/dialogs/Progress.h"
#include "controls/skin/ImageListAccess.h"
#include "controls/views/ThumbView.h"

#include <QActionGroup>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QApplication>
#include <QVBoxLayout>

namespace {

// The preparation's progress in a progress window of the main window.
class TWindowPreviewProgress : public TPreviewProgress {
public:
    // The progress window is a member, built from the owner and the skin, so its lifetime is that
    // of this adapter.
    TWindowPreviewProgress(QWidget* Owner, TspSkinData* Skin) : progress_(Owner, Skin) {}
    void SetCancelEnabled(bool Value) override { progress_.SetCancelEnabled(Value); }
    void SetCaption(const QString& Text) override { progress_.SetCaption(Text); }
    // The count is narrowed to eight bits, so it has to lie between 0 and 255; 256 would arrive as
    // 0. The second argument is not used here.
    void SetBarCount(int Count, bool) override { progress_.SetBarCount(uint8_t(Count)); }
    void SetMax(int Bar, int Max) override { progress_.SetMax(Bar, Max); }
    void SetPosition(int Bar, int Position) override { progress_.SetPosition(Bar, Position); }
    void Step(int Bar) override { progress_.StepIt(Bar); }
    void SetDescription(int Bar, const QString& Text) override { progress_.SetDescription(Bar, Text); }
    void Show() override { progress_.Show(); }

private:
    TProgress progress_;
};

// Holds no state, so one object can serve several album windows. The methods hand their arguments
// on to the functions behind the dialogs; the last two also fetch what they need from the main
// window.
class TProgramPresentationDialogs : public IPresentationDialogs {
public:
    bool EditComposition(QWidget* Owner, IOrvelaDatabase* Album, IOrvelaComposition* Composition) override
    {
        return ExecuteEditCompositionDlg(Album, Composition, Owner);
    }
    void EditCover(QWidget* Owner, IOrvelaDatabase* Album, IOrvelaCompositionItem* Item) override
    {
        ExecuteEditCoverDlg(Album, Item, Owner);
    }
    void EditMapCover(QWidget* Owner, IOrvelaDatabase* Album, const TMapEntryList& AlbumMaps,
                      IOrvelaCompositionItem* Item) override
    {
        ExecuteEditMapCoverDlg(Album, AlbumMaps, Item, Owner);
    }
    void PreviewComposition(QWidget* AlbumWindow, IOrvelaDatabase* Album, IOrvelaComposition* Composition,
                            uint16_t ThumbClass, const TMapEntryList& AlbumMaps) override
    {
        ShowPresentationPreview(AlbumWindow, Album, Composition, ThumbClass, &AlbumMaps, nullptr);
    }
    void PreparePreview(IOrvelaDatabase* Album, const TMapEntryList& GlobalMaps, TPreviewEntryList& Entries,
                        IOrvelaComposition* Composition, uint16_t ThumbClass, IObjectLoader* Loader,
                        const TMapEntryList& AlbumMaps) override
    {
        TMainForm* main = MainForm();
        // The progress window exists for this one preparation and goes with the scope. Without a
        // main window both its owner and its skin are null.
        TWindowPreviewProgress progress(main, main ? main->SkinData() : nullptr);
        PreparePresentationPreview(&progress, Album, &GlobalMaps, Entries, Composition, ThumbClass, Loader,
                                   &AlbumMaps);
    }
    void OrderPresentation(QWidget* AlbumWindow, IOrvelaDatabase* Album, const TPreviewEntryList& Entries,
                           uint16_t PictureClass, IObjectLoader* Loader) override
    {
        TPicOrder order;
        // The order object is made anew in this call, so picture class and loader are set before
        // it runs. The message icons come from the main window's list 1 and stay unset when there
        // is no main window.
        order.SetPictureKind(PictureClass);
        order.SetObjectLoader(Loader);
        if (TMainForm* main = MainForm())
            order.SetMessageIcons(main->ImageList(1));
        order.OrderPresentation(AlbumWindow, Album, Entries);
    }

    static TMainForm* MainForm()
    {
        QWidget* owner = GetDialogOwner();
        return qobject_cast<TMainForm*>(owner);
    }
    static QWidget* GetDialogOwner();
};

QWidget* TProgramPresentationDialogs::GetDialogOwner()
{
    // The search runs anew at each call instead of keeping a pointer, so a main window that has
    // been deleted is not returned. Null means there is none, and qobject_cast passes that null on
    // in MainForm.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* main = qobject_cast<TMainForm*>(w))
            return main;
    return nullptr;
}

// CreatePresentationPanel gives out the address of this object, so it has to outlive the windows
// that use the dialogs; static storage keeps it until the program ends.
TProgramPresentationDialogs programDialogs;

} // namespace

// What the presentations ask of the window.
class TAlbumForm::TPresentationHost : public IPresentationHost {
public:
    // Keeps a reference to the window. The window holds the host and the presentations get a bare
    // pointer to it, so neither may be used once the window is gone.
    explicit TPresentationHost(TAlbumForm& Form) : form_(Form) {}
    QWidget* AlbumWindow() override { return &form_; }
    QWidget* DialogOwner() override
    {
        // The main window owns the dialogs if there is one, otherwise the album window does, so
        // the owner is not null. The casts bring both branches to one pointer type.
        return form_.mainForm_ ? static_cast<QWidget*>(form_.mainForm_) : static_cast<QWidget*>(&form_);
    }
    void SetMainWindowEnabled(bool Enabled) override
    {
        // Without a main window, the top-level widget holding the album window is switched
        // instead. The focus is set after enabling, because a disabled widget does not keep the
        // keyboard focus.
        QWidget* main = form_.mainForm_ ? static_cast<QWidget*>(form_.mainForm_) : form_.window();
        main->setEnabled(Enabled);
        if (Enabled)
            main->setFocus();
    }
    void ExpandPanel() override { form_.pnPresentation->SetRollState(false); }
    void BuildPresentationMenus() override { form_.BuildPresentationMenus(); }
    void UpdateCommands() override { form_.UpdateCommands(); }
    TMapEntryList AlbumMaps() override
    {
        // The refresh comes before the read, so that the entries are taken after the window has
        // caught up. Without map commands the list is empty.
        form_.Refresh();
        return form_.albumCommands_ ? form_.albumCommands_->Map.Display.AlbumMapEntries() : TMapEntryList();
    }
    TMapEntryList GlobalMaps() override
    {
        form_.Refresh();
        return form_.albumCommands_ ? form_.albumCommands_->Map.GlobalMaps() : TMapEntryList();
    }
    void SelectMapForView() override
    {
        form_.Refresh();
        if (form_.albumCommands_)
            form_.albumCommands_->Map.Display.UpdateMapDisplay();
    }
    void RedrawMap() override { form_.RepaintMap(); }

private:
    TAlbumForm& form_;
};

// Builds the panel from top to bottom: two tool bars, then a row with the strip's place and its
// scroll bar. It has to run before CreatePresentationMenus, which hangs its menus on the buttons
// made here.
void TAlbumForm::CreatePresentationPanel()
{
    SetProgramPresentationDialogs(&programDialogs);
    pnPresentation = new TXspSkinExPanel(splOrganizePicture);
    pnPresentation->setObjectName(QStringLiteral("pnPresentation"));
    pnPresentation->SetCaption(QStringLiteral("Presentation"));
    auto* column = new QVBoxLayout(pnPresentation->Content());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);
    // The bars land in the column in the order of the calls, so tbPresentation1 stands above
    // tbPresentation2. Adding a bar to the layout also gives it its parent.
    auto bar = [&](const char* Name) {
        auto* b = new TXspSkinToolBar;
        b->setObjectName(QString::fromLatin1(Name));
        column->addWidget(b);
        return b;
    };
    auto button = [this](TXspSkinToolBar* Bar, const char* Name, const QString& Caption, int Image) {
        auto* b = new TXspSkinMenuSpeedButton;
        b->setObjectName(QString::fromLatin1(Name));
        b->SetFullCaption(Caption);
        b->setText(Caption);
        // A click opens the menu at once, as the buttons have no action of their own.
        b->setPopupMode(QToolButton::InstantPopup);
        b->ImageIndex = Image;
        if (mainForm_)
            b->ButtonImages = mainForm_->ImageList(0);
        // The designed widths, which the tool bars' looks keep.
        const int width = b->fontMetrics().horizontalAdvance(Caption) + 44;
        // A caption 80 pixels wide gives 80 + 44 = 124 for the fixed width and 124 + 16 = 140 for
        // DefaultWidthBig. The property keeps the first number even if the fixed width is changed
        // later.
        b->setProperty(DefaultWidthProperty, width);
        b->DefaultWidthBig = width + 16;
        b->setFixedWidth(width);
        Bar->AddControl(b);
        return b;
    };
    TXspSkinToolBar* bar1 = bar("tbPresentation1");
    tbbPresPresentation = button(bar1, "tbbPresPresentation", QStringLiteral("New presentation"), 65);
    TXspSkinToolBar* bar2 = bar("tbPresentation2");
    tppPresModule = button(bar2, "tppPresModule", QString::fromLatin1(SModuleExport), 66);
    tbbPresItem = button(bar2, "tbbPresItem", QStringLiteral("Item"), 67);
    auto* strip = new QWidget;
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    pnPresentationView = new QWidget;
    scrlPresentationV = new QScrollBar(Qt::Vertical);
    scrlPresentationV->setObjectName(QStringLiteral("scrlPresentationV"));
    row->addWidget(pnPresentationView, 1);
    row->addWidget(scrlPresentationV);
    column->addWidget(strip, 1);
}

// Needs the buttons of CreatePresentationPanel. It makes the fixed entries with the local helpers,
// then hands the menus with changing entries to presentationMenus_ and sets the host last. The
// main menu, the tool bars and the context menu call the same methods of the presentations, so a
// command behaves alike wherever it is chosen.
void TAlbumForm::CreatePresentationMenus(QMenu* Presentation)
{
    Presentation->setObjectName(QStringLiteral("miPresentation"));
    Presentation->setToolTipsVisible(true);
    // The actions keep this reference after the method has returned, so logic_ has to remain the
    // same object for as long as the menus can be used.
    TAlbumPresentations& p = logic_->Presentations;
    // The command is copied into the connection, since the local helpers are gone when the action
    // fires. With the window as context, Qt drops the connection when the window is destroyed.
    auto run = [this](QAction* Action, std::function<void()> Command) {
        connect(Action, &QAction::triggered, this, [this, Command] { RunCommand(Command); });
    };
    // An empty key leaves the action without a shortcut. The tool bars' copies are made that way,
    // since Qt treats a key sequence shared by two active actions as ambiguous. A null menu is
    // allowed.
    auto command = [&](QMenu* Menu, const char* Name, const char* Caption, std::function<void()> Command,
                       QKeySequence Key = {}) {
        QAction* a = AddCommand(Menu, QString::fromLatin1(Name), QString::fromLatin1(Caption));
        if (!Key.isEmpty())
            a->setShortcut(Key);
        run(a, std::move(Command));
        return a;
    };
    auto submenu = [&](QMenu* Menu, const char* Name, const char* Caption) {
        QMenu* sub = Menu->addMenu(QString::fromLatin1(Caption));
        sub->setObjectName(QString::fromLatin1(Name));
        sub->menuAction()->setObjectName(QString::fromLatin1(Name));
        // The submenu's action is entered in commands_ like a command. The names have to differ,
        // or a later entry would replace an earlier one; hence the 2 at the end of the tool bars'
        // names.
        commands_[QString::fromLatin1(Name)] = sub->menuAction();
        return sub;
    };
    // The default entry passes a null name, which SelectPresentation takes as the album's default
    // entry. A QActionGroup is exclusive unless told otherwise, so checking one of its actions
    // unchecks the one before.
    auto selectMenu = [&](QMenu* Menu, const char* Name, const char* DefaultName) {
        QMenu* select = submenu(Menu, Name, "&Select");
        select->setToolTipsVisible(true);
        auto* group = new QActionGroup(select);
        QAction* def = command(select, DefaultName, "New presentation", [&p] { p.SelectPresentation(nullptr); });
        def->setCheckable(true);
        SetTagOf(def, 1);
        group->addAction(def);
        select->addSeparator();
        return select;
    };
    // The tags carry the numbers RunModuleCommand works with: the module on the submenu, the
    // command on its entries. The show action is returned so that the main menu can give it a
    // shortcut.
    auto previewMenu = [&](QMenu* Menu, const char* Name, const char* Run, const char* Service) {
        QMenu* preview = submenu(Menu, Name, "&Preview");
        SetTagOf(preview->menuAction(), PresModulePreview);
        QAction* show = command(preview, Run, "Sho&w presentation",
                                [&p] { p.RunModuleCommand(PresModulePreview, PresPreviewShow); });
        SetTagOf(show, PresPreviewShow);
        QAction* service = command(preview, Service, "Online &photo service",
                                   [&p] { p.RunModuleCommand(PresModulePreview, PresPreviewPhotoService); });
        SetTagOf(service, PresPreviewPhotoService);
        return show;
    };
    const auto ctrlAlt = [](Qt::Key Key) { return QKeySequence(Qt::CTRL | Qt::ALT | Key); };

    // The "Presentation" menu: its fixed items end with "[Module]"; the modules follow.
    QMenu* select = selectMenu(Presentation, "miPresSelect", "miPresSelectDefault");
    command(Presentation, "miPresNew", "&New...", [&p] { p.NewPresentation(); }, ctrlAlt(Qt::Key_N));
    command(Presentation, "miPresSave", "&Save...", [&p] { p.SavePresentation(); }, ctrlAlt(Qt::Key_A));
    command(Presentation, "miPresDelete", "Dele&te", [&p] { p.DeletePresentation(); });
    command(Presentation, "miPresProperties", "&Properties...", [&p] { p.EditPresentationProperties(); });
    Presentation->addSeparator();
    command(Presentation, "miPresAddPic", "A&dd pictures", [&p] { p.AddMarkedPictures(); }, ctrlAlt(Qt::Key_I));
    command(Presentation, "miPresAddCover", "Add &cover", [&p] { p.AddCover(); }, ctrlAlt(Qt::Key_C));
    command(Presentation, "miPresAddMapCover", "&Add map section", [&p] { p.AddMapSection(); }, ctrlAlt(Qt::Key_M));
    command(Presentation, "miPresDeleteItem", "Delete &item", [&p] { p.DeleteItems(); });
    command(Presentation, "miPresItemProps", "Item &properties", [&p] { p.EditItemProperties(); },
            ctrlAlt(Qt::Key_E));
    Presentation->addSeparator();
    previewMenu(Presentation, "miPresPreview", "miPresPreviewRun", "miPresPreviewFotoService")
        ->setShortcut(ctrlAlt(Qt::Key_V));
    Presentation->addSeparator();
    // The place holder after which the module entries follow.
    QAction* module = Presentation->addAction(QStringLiteral("[Module]"));
    module->setObjectName(QStringLiteral("miPresModule"));
    module->setVisible(false);

    // The tool bars' menus.
    mnupPresPresentation = new TXspSkinPopupMenu(this);
    mnupPresPresentation->setObjectName(QStringLiteral("mnupPresPresentation"));
    QMenu* select2 = selectMenu(mnupPresPresentation, "miPresSelect2", "miPresSelectDefault2");
    command(mnupPresPresentation, "miPresNew2", "&New...", [&p] { p.NewPresentation(); });
    command(mnupPresPresentation, "miPresSave2", "&Save...", [&p] { p.SavePresentation(); });
    command(mnupPresPresentation, "miPresDelete2", "Dele&te", [&p] { p.DeletePresentation(); });
    command(mnupPresPresentation, "miPresProperties2", "&Properties...", [&p] { p.EditPresentationProperties(); });
    tbbPresPresentation->setMenu(mnupPresPresentation);

    mnupPresModule = new TXspSkinPopupMenu(this);
    mnupPresModule->setObjectName(QStringLiteral("mnupPresModule"));
    mnupPresModule->setToolTipsVisible(true);
    previewMenu(mnupPresModule, "miPresPreview2", "miPresPreviewRun2", "miPresPreviewFotoService2");
    mnupPresModule->addSeparator();
    mnupPresModule->addAction(QStringLiteral("[Module]"))->setVisible(false);
    tppPresModule->setMenu(mnupPresModule);

    mnupPresItem = new TXspSkinPopupMenu(this);
    mnupPresItem->setObjectName(QStringLiteral("mnupPresItem"));
    command(mnupPresItem, "miPresAddPic2", "A&dd pictures", [&p] { p.AddMarkedPictures(); });
    // The picture context menu takes this item from the commands when it is built.
    command(nullptr, "mipPicAddToPres", "Add to presentation", [&p] { p.AddMarkedPictures(); });
    command(mnupPresItem, "miPresAddCover2", "Add &cover", [&p] { p.AddCover(); });
    command(mnupPresItem, "miPresAddMapCover2", "&Add map section", [&p] { p.AddMapSection(); });
    command(mnupPresItem, "miPresDeleteItem2", "Delete &item", [&p] { p.DeleteItems(); });
    command(mnupPresItem, "miPresItemProps2", "Item &properties", [&p] { p.EditItemProperties(); });
    tbbPresItem->setMenu(mnupPresItem);

    // The strip's context menu.
    mnupPresentation = new TXspSkinPopupMenu(this);
    mnupPresentation->setObjectName(QStringLiteral("mnupPresentation"));
    command(mnupPresentation, "mipPresAddCover", "Add &cover", [&p] { p.AddCover(); });
    command(mnupPresentation, "mipPresAddMapCover", "Add &map section", [&p] { p.AddMapSection(); });
    command(mnupPresentation, "mipPresDeleteItem", "Delete &item", [&p] { p.DeleteItems(); });
    command(mnupPresentation, "mipPresItemProps", "&Properties", [&p] { p.EditItemProperties(); });
    QMenu* editItem = submenu(mnupPresentation, "mipPresEditItem", "&Edit item");
    // The commands are brought up to date just before the menu opens, so that its entries match
    // the strip's present selection.
    connect(mnupPresentation, &QMenu::aboutToShow, this, [this] { UpdateCommands(); });

    // Names the menus whose entries change while the program runs. The pointers are borrowed, so
    // these menus have to live as long as presentationMenus_ uses them.
    TPresentationMenuSet set;
    set.Presentation = Presentation;
    set.ModulePopup = mnupPresModule;
    set.EditItem = editItem;
    set.Select = select;
    set.Select2 = select2;
    presentationMenus_ = std::make_unique<TPresentationMenus>(set);
    presentationMenus_->OnModuleCommand = [this, &p](int Module, int Command) {
        RunCommand([&p, Module, Command] { p.RunModuleCommand(Module, Command); });
    };
    presentationMenus_->OnSelect = [this, &p](const QString* Name) {
        // The name is copied and the command gets the address of its own copy, so the text lasts
        // until SelectPresentation returns. Name must not be null here; the default entry has its
        // own action.
        const QString name = *Name;
        RunCommand([&p, name] { p.SelectPresentation(&name); });
    };
    // A missing image list or a negative index gives an empty icon. The pixmap is cleared to
    // transparent first, because a new QPixmap has undefined contents.
    presentationMenus_->Icon = [this](int Index) {
        TXImageList* icons = mainForm_ ? mainForm_->ImageList(0) : nullptr;
        if (!icons || Index < 0)
            return QIcon();
        QPixmap pixmap(16, 16);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        DrawImageListImage(icons, &painter, 0, 0, Index, true);
        painter.end();
        return QIcon(pixmap);
    };
    // The window keeps the host alive, while the presentations hold a bare pointer. By now the
    // menus that the host's methods rebuild exist.
    presentationHost_ = std::make_shared<TPresentationHost>(*this);
    p.SetHost(presentationHost_.get());
}

// Needs the strip itself and the context menu from CreatePresentationMenus. The handlers pass the
// events to the presentations through Guarded, except drag-over, which is a plain question.
void TAlbumForm::WirePresentationStrip()
{
    TAlbumPresentations& p = logic_->Presentations;
    // Made after the panel was shown: it shows by itself.
    FPresentationView->show();
    FPresentationView->PopupMenu = mnupPresentation;
    // Without this check, a selection event during opening or a reload would run SelectionChanged,
    // which moves the picture list and the category tree.
    FPresentationView->OnSelectionChanged = [this, &p](TThumbView*, bool) {
        if (!logic_->State.FOpening && !logic_->State.ReloadRuns())
            Guarded([&p] { p.SelectionChanged(); });
    };
    FPresentationView->OnDblClick = [this, &p](TThumbView*) { Guarded([&p] { p.DblClick(); }); };
    FPresentationView->OnKeyDown = [this, &p](TThumbView*, int Key, Qt::KeyboardModifiers) {
        Guarded([&p, Key] { p.KeyDown(Key); });
    };
    FPresentationView->OnStartDrag = [this, &p](TThumbView*, TXDragObject*& DragObject) {
        // The result is kept outside the guarded call and stays null when StartDrag refuses.
        // Release then passes ownership to whoever receives DragObject.
        std::unique_ptr<TDragCompositionItems> drag;
        Guarded([&] { drag = p.StartDrag(FPresentationView); });
        DragObject = drag.release();
    };
    FPresentationView->OnDragOver = [this, &p](TThumbView*, const QMimeData* Source, int, int, bool& Accept) {
        // This window goes along so that drags begun outside it are turned down.
        Accept = p.DragOver(Source, this);
    };
    FPresentationView->OnDragDrop = [this, &p](TThumbView*, const QMimeData* Source, int, int) {
        // The index is read before the drop is handled, as handling it changes the strip. The drop
        // coordinates are not needed.
        const int index = FPresentationView->DropIndex();
        Guarded([&p, Source, index] { p.DragDrop(Source, index); });
    };
}

void TAlbumForm::BuildModuleMenus()
{
    // Does nothing while the window is being destroyed or before CreatePresentationMenus has run.
    if (logic_->State.FDestroying || !presentationMenus_)
        return;
    presentationMenus_->BuildModuleMenus(logic_->Presentations.Modules());
    // Cleared after the rebuild, so that nothing gathered from the former entries is used again.
    commandItems_.clear();
}

void TAlbumForm::BuildPresentationMenus()
{
    if (logic_->State.FDestroying || !presentationMenus_)
        return;
    presentationMenus_->BuildPresentationMenus(logic_->State.FDatabase.Get());
}

void TAlbumForm::StartPresentations()
{
    TAlbumPresentations& p = logic_->Presentations;
    // The default entry is taken only if no presentation is current, so one chosen earlier is
    // kept. The strip is filled in either case, and stays empty if there is still no presentation.
    if (IOrvelaDatabase* db = logic_->State.FDatabase.Get(); db && !p.FPresentation)
        p.SetCurrentPresentation(db->GetCompositions()->GetDefaultEntry().Get());
    p.FillPresentationStrip();
}

// True means the state has been dealt with here. Names beginning with # belong to the entries of
// presentationMenus_; other names are left to the caller.
bool TAlbumForm::ApplyPresentationState(const QString& Name, const TCommandState& State)
{
    if (Name == QLatin1String("tbbPresPresentation")) {
        if (State.Caption && tbbPresPresentation)
            tbbPresPresentation->SetFullCaption(*State.Caption);
        // The answer is false although the caption is set, so the caller still applies the rest of
        // the state to the button.
        return false;
    }
    if (!Name.startsWith(QLatin1Char('#')) || !presentationMenus_)
        return false;
    presentationMenus_->ApplyState(Name, State);
    return true;
}
