// The album window's "&View" menu, the tool bars that mirror it and the navigation pad,
// over the view commands (AlbumViewCommands.h) and the thumbnail commands
// (AlbumThumbnails.h).

#include "app/ui/AlbumForm.h"

#include "app/maps/calibrate/MapScaleDlg.h"
#include "app/ui/AlbumFormCommands.h"
#include "app/ui/AlbumThumbnails.h"
#include "app/ui/AlbumViewCommands.h"
#include "app/ui/MainForm.h"
#include "app/ui/ToolBarLooks.h"
#include "controls/views/ImageView.h"
#include "controls/views/ThumbView.h"
#include "kartiva/mapintf/KartivaMap_TLB.h"
#include "model/presentation/MapGeometry.h"

#include <QActionGroup>
#include <QBoxLayout>
#include <QEvent>
#include <QGridLayout>
#include <QMenu>
#include <QPointer>

#include <algorithm>

namespace {

// Holds a tool bar at its own size and clips what does not fit, so that a bar wider than
// the window neither widens the panels nor squeezes its buttons over each other.
class TBarClip : public QWidget {
public:
    // The clip takes the bar over as its child, so deleting the clip deletes the bar too. Fit runs
    // once here so that the clip already has the bar's height before the first resize event.
    explicit TBarClip(QWidget* Bar) : bar_(Bar)
    {
        // Ignored makes the layout disregard the width hint, so a wide bar cannot push the panel
        // wider. Fixed holds the height that Fit sets.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        Bar->setParent(this);
        Bar->installEventFilter(this);
        Fit();
    }

protected:
    void resizeEvent(QResizeEvent*) override { Fit(); }
    // The bar gets a LayoutRequest when its contents change, for example when a button is added or
    // takes another size. The filter runs before the bar itself handles the event, so Fit is
    // queued and reads the size hint after the bar has caught up. With this object as the context
    // of the call, a queued Fit is dropped if the clip is destroyed first.
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        if (Watched == bar_ && Event->type() == QEvent::LayoutRequest)
            QMetaObject::invokeMethod(this, [this] { Fit(); }, Qt::QueuedConnection);
        // Returning false lets the event go on to the bar, which still has to lay itself out.
        return false;
    }

private:
    // Gives the bar its hinted height and the larger of the clip's width and the hinted width.
    // With a hint of 420 by 30, a clip 300 wide leaves the bar at 420 and cuts off the right 120,
    // while a clip 600 wide stretches the bar to 600.
    void Fit()
    {
        if (!bar_)
            return;
        const QSize Hint = bar_->sizeHint();
        // Setting the height can resize the clip and lead back here through resizeEvent, so it is
        // done just when the height differs.
        if (height() != Hint.height())
            setFixedHeight(Hint.height());
        bar_->setGeometry(0, 0, std::max(width(), Hint.width()), Hint.height());
    }
    // A guarded pointer, because the bar can be deleted before the clip; Fit then does nothing.
    QPointer<QWidget> bar_;
};

} // namespace

// Carries out for the view commands what needs the form's widgets. The picture view, the map
// control and the main form are looked up on each call and tested first, since they can be absent
// or come later than this object. It keeps a plain reference to the form and must not outlive it.
class TAlbumForm::TViewHost : public IAlbumViewHost {
public:
    explicit TViewHost(TAlbumForm& Form) : form_(Form) {}

    // AlbumCommands() is called first so that albumCommands_ can be dereferenced on the next line.
    // The other methods here that use albumCommands_ keep the same order.
    bool CommandPreamble() override
    {
        form_.AlbumCommands();
        return form_.albumCommands_->CommandPreamble();
    }
    QWidget* DialogOwner() override { return form_.mainForm_; }
    void SetViewMode(int Mode) override { form_.SetViewMode(Mode); }
    // The focus moves just to a view that exists and is visible; otherwise it stays where it is.
    // FocusPictureView follows the same rule.
    void FocusThumbView() override
    {
        if (form_.FThumbView && form_.FThumbView->isVisible())
            form_.FThumbView->setFocus();
    }
    void FocusPictureView() override
    {
        if (form_.FImageView && form_.FImageView->isVisible())
            form_.FImageView->setFocus();
    }
    bool FullScreenVisible() override { return form_.logic_->Commands().FullScreenVisible(); }
    int FullScreenTag() override { return form_.logic_->Commands().FullScreenReturnMode(); }
    // With a main window the settings are applied through it; a form without one applies them to
    // itself.
    void ApplyViewOptions() override
    {
        if (form_.mainForm_)
            form_.mainForm_->ApplyViewSettings();
        else
            form_.ApplyUserSettings();
    }
    void UpdateViewMenuChecks() override { form_.UpdateCheckMarks(); }
    // setChecked does not emit triggered, so ticking an item here does not run its command again.
    // In an exclusive group the other items lose their tick. An unknown name is ignored.
    void CheckCommand(const QString& Name) override
    {
        if (QAction* action = form_.Command(Name))
            action->setChecked(true);
    }
    void SelectMapForView() override
    {
        form_.AlbumCommands();
        form_.albumCommands_->Map.Display.UpdateMapDisplay();
    }
    void ReloadPictures() override { form_.Refresh().RefreshAll(); }

    // Takes a snapshot of zoom, scroll and picture size. Without a view or a loaded graphic the
    // state is returned as constructed, so callers must look at ShowsPicture before they use the
    // other values.
    TPictureViewState PictureView() override
    {
        TPictureViewState s;
        TImageView* view = form_.FImageView;
        if (!view || !view->Graphic())
            return s;
        s.ShowsPicture = true;
        s.FitMode = view->FitMode();
        s.ZoomPercent = view->GetZoomPercent();
        s.Scroll = view->ScrollOffset();
        s.PictureSize = QSize(view->Graphic()->GetWidth(), view->Graphic()->GetHeight());
        return s;
    }
    // The steps are the numbers that the Zoom submenu passes: 0 in, 1 out, 2 fit. The original
    // size has 3, but every other value ends there as well.
    void ZoomPicture(int Step) override
    {
        TImageView* view = form_.FImageView;
        if (!view)
            return;
        switch (Step) {
        case 0: view->ZoomIn(true); break;
        case 1: view->ZoomOut(true); break;
        case 2: view->ZoomToFit(); break;
        default: view->ZoomOriginal(true); break;
        }
    }
    // The view takes 16 bits, so Percent has to lie between 0 and 65535. The cast drops the higher
    // bits: 65636 would arrive as 100.
    void SetZoomPercent(int Percent) override
    {
        if (form_.FImageView)
            form_.FImageView->SetZoomPercent(uint16_t(Percent));
    }
    void ScrollPictureTo(QPoint Point) override
    {
        if (form_.FImageView)
            form_.FImageView->ScrollTo(Point);
    }

    bool HasMap() override { return Control() != nullptr; }
    void MapZoom(bool In) override
    {
        if (IKorMapControl* c = Control())
            In ? c->ZoomIn() : c->ZoomOut();
    }
    void MapZoomTo(const TMapBox& Box, int PixelBorder) override
    {
        if (IKorMapControl* c = Control())
            c->ZoomTo(Box, PixelBorder);
    }
    // The directions run clockwise from the upper left corner: 1 is left up, 2 up, 4 right, 6 down
    // and 8 left. They match the tags of the navigation pad's arrows in CreateMapNavigation, so
    // both lists must change together. Other values, such as the pad's -1 for its middle button,
    // move nothing.
    void MapMove(int Direction) override
    {
        IKorMapControl* c = Control();
        if (!c)
            return;
        switch (Direction) {
        case 1: c->MoveLeftUp(); break;
        case 2: c->MoveUp(); break;
        case 3: c->MoveUpRight(); break;
        case 4: c->MoveRight(); break;
        case 5: c->MoveRightDown(); break;
        case 6: c->MoveDown(); break;
        case 7: c->MoveDownLeft(); break;
        case 8: c->MoveLeft(); break;
        default: break;
        }
    }
    void SetMapScale(int Scale) override
    {
        if (IKorMapControl* c = Control())
            c->Set_scale(Scale);
    }
    void MapScaleDialog() override
    {
        if (IKorMapControl* c = Control())
            ExecuteMapScaleDlg(c);
    }
    // Succeeds when there is a current map entry, the entry yields a map object and the object's
    // bounds can be read. The ComPtr holds the object while its bounds are taken. On false the
    // caller must not use Box.
    bool CurrentMapBounds(TMapBox& Box) override
    {
        form_.AlbumCommands();
        IMapEntry* entry = form_.albumCommands_->Map.Display.MapEntry();
        ComPtr<IMapObject> object = entry ? entry->GetMapObject() : nullptr;
        return object && GetMapObjectBounds(object.Get(), Box);
    }
    bool RouteBounds(TMapBox& Box) override
    {
        form_.AlbumCommands();
        return form_.albumCommands_->Map.RouteArea(Box);
    }
    // Clearing the overlay's pictures is followed by a repaint, so that the marks also leave the
    // screen.
    void ClearMapMarks() override
    {
        form_.AlbumCommands();
        form_.albumCommands_->Map.Overlay.ClearPictures();
        form_.albumCommands_->Map.Repaint();
    }

private:
    // The interface is handed out just when both the wrapper and the control inside it exist. The
    // map methods above rely on the null result to do nothing while no map is there.
    IKorMapControl* Control()
    {
        return form_.FMapControl && form_.FMapControl->Control() ? form_.FMapControl->GetControlInterface() : nullptr;
    }
    TAlbumForm& form_;
};

// Makes the thumbnail commands on first use and keeps them for the form's life. DialogOwner is a
// function and not a stored pointer, so dialogs get the main window as it is when they open.
TAlbumThumbnailCommands& TAlbumForm::Thumbnails()
{
    if (!thumbnails_) {
        thumbnails_ = std::make_shared<TAlbumThumbnailCommands>(*logic_);
        thumbnails_->DialogOwner = [this]() -> QWidget* { return mainForm_; };
    }
    return *thumbnails_;
}

// Makes the view commands on first use. The host is built first because the commands receive it by
// reference, and viewHost_ has to stay in place as long as viewCommands_ is used. Both work on the
// same thumbnail commands that RebuildThumbnails and its neighbours use.
TAlbumViewCommands& TAlbumForm::ViewCommands()
{
    if (!viewCommands_) {
        viewHost_ = std::make_shared<TViewHost>(*this);
        viewCommands_ = std::make_shared<TAlbumViewCommands>(*logic_, *viewHost_, Thumbnails());
    }
    return *viewCommands_;
}

// This and the next two methods let the rest of the program reach the thumbnail commands through
// the form; the first such call creates them.
void TAlbumForm::RebuildThumbnails(bool MarkedOnly, int PresetSize)
{
    Thumbnails().RebuildThumbnails(MarkedOnly, PresetSize);
}

void TAlbumForm::RebuildPictureThumbnail(IOrvelaPicture* Picture)
{
    Thumbnails().RebuildPictureThumbnail(Picture);
}

void TAlbumForm::TakeBackPictures(IOrvelaPictures* Pictures)
{
    Thumbnails().TakeBackPictures(Pictures);
}

// Fills the menu from top to bottom, with the picture commands first and the map commands after
// them. Each item gets an object name, by which CreateViewToolBars and CreateMapNavigation look it
// up later with Command(). This method therefore has to run before them, and a renamed item must
// be renamed there too.
void TAlbumForm::CreateViewCommands(QMenu* View)
{
    // Connects an action to its body. ViewCommands() is called when the action fires and not while
    // the menu is built, so building the menu does not create the commands. Each body runs inside
    // RunCommand.
    auto run = [this](QAction* Action, std::function<void(TAlbumViewCommands&)> Body) {
        connect(Action, &QAction::triggered, this, [this, Body] { RunCommand([&] { Body(ViewCommands()); }); });
    };
    struct TItem {
        const char* Name;
        const char* Caption;
        QKeySequence Key;
    };
    // Creates one item: AddCommand puts it into the menu, an empty key leaves it without a
    // shortcut, and run connects the body. The action is returned so that the caller can group it
    // or make it checkable.
    auto add = [&](QMenu* Menu, const TItem& Item, std::function<void(TAlbumViewCommands&)> Body) {
        QAction* a = AddCommand(Menu, QString::fromLatin1(Item.Name), QString::fromUtf8(Item.Caption));
        if (!Item.Key.isEmpty())
            a->setShortcut(Item.Key);
        run(a, std::move(Body));
        return a;
    };
    // Makes the actions checkable and puts them into one group, which is exclusive by default:
    // ticking one clears the others. The form owns the group.
    auto group = [this](std::initializer_list<QAction*> Items) {
        auto* g = new QActionGroup(this);
        for (QAction* a : Items) {
            a->setCheckable(true);
            g->addAction(a);
        }
    };
    // A submenu is entered in commands_ under its menu action. That is how the tool bars'
    // drop-downs find the menu again: Command(Name) gives the action and its menu() gives the
    // submenu.
    auto submenu = [this](QMenu* Parent, const char* Name, const char* Caption) {
        QMenu* m = Parent->addMenu(QString::fromUtf8(Caption));
        m->menuAction()->setObjectName(QString::fromLatin1(Name));
        commands_[QString::fromLatin1(Name)] = m->menuAction();
        return m;
    };

    // Pictures
    QAction* thumbs = add(View, {"miViewPicThumbs", "&Thumbnail", Qt::SHIFT | Qt::Key_F2},
                          [](TAlbumViewCommands& C) { C.ViewPictures(0); });
    QAction* single = add(View, {"miViewPicSingle", "&View single picture", Qt::SHIFT | Qt::Key_F3},
                          [](TAlbumViewCommands& C) { C.ViewPictures(1); });
    QAction* full = add(View, {"miViewPicFullscreen", "Full&screen", Qt::SHIFT | Qt::Key_F4},
                        [](TAlbumViewCommands& C) { C.ViewPictures(2); });
    group({thumbs, single, full});
    View->addSeparator();

    QMenu* size = submenu(View, "miViewPicThumbsize", "Thumbnail si&ze");
    QList<QAction*> sizes;
    for (const auto& [name, caption, tag] : {std::tuple{"miViewPicThumbsizeSmall", "&Small", 60},
                                             std::tuple{"miViewPicThumbsizeNormal", "&Normal", 105},
                                             std::tuple{"miViewPicThumbsizeBig", "&Big", 150},
                                             std::tuple{"miViewPicThumbsizeCustom", "C&ustom...", -1}}) {
        // The body runs long after the loop has ended, so it captures its own copy of the tag by
        // value. A click on the second item, for example, calls ThumbSize(105), and the custom
        // item passes -1.
        const int t = tag;
        sizes << add(size, {name, caption, {}}, [t](TAlbumViewCommands& C) { C.ThumbSize(t); });
    }
    group({sizes[0], sizes[1], sizes[2], sizes[3]});
    // Gives the group a ticked item from the start. This does not emit triggered, so ThumbSize is
    // not called while the menu is being built.
    sizes[1]->setChecked(true);

    QMenu* details = submenu(View, "miViewPicDetails", "&Details");
    // The details have no group: title, date and description are ticked independently of each
    // other, unlike the sizes above and the sort orders below.
    for (const auto& [name, caption, tag] : {std::tuple{"miViewPicDetailsTitle", "&Title", 0},
                                             std::tuple{"miViewPicDetailsDate", "Dat&e", 1},
                                             std::tuple{"miViewPicDetailsDescr", "&Description", 2},
                                             std::tuple{"miViewPicDetailsCustom", "C&ustom...", -1}}) {
        const int t = tag;
        QAction* a = add(details, {name, caption, {}}, [t](TAlbumViewCommands& C) { C.Details(t); });
        a->setCheckable(true);
    }

    QMenu* sort = submenu(View, "miViewPicSort", "S&ort");
    QList<QAction*> sorts;
    for (const auto& [name, caption, tag] : {std::tuple{"miViewPicSortDateAsc", "Date &ascending", 0},
                                             std::tuple{"miViewPicSortDateDesc", "Date &descending", 1},
                                             std::tuple{"miViewPicSortTitle", "&Title", 2},
                                             std::tuple{"miViewPicSortCustom", "C&ustom...", -1}}) {
        const int t = tag;
        sorts << add(sort, {name, caption, {}}, [t](TAlbumViewCommands& C) { C.Sort(t); });
    }
    group({sorts[0], sorts[1], sorts[2], sorts[3]});
    // Date descending is the tick the menu starts with; no sorting happens here.
    sorts[1]->setChecked(true);

    QMenu* zoom = submenu(View, "miViewPicZoom", "&Zoom");
    add(zoom, {"miViewPicZoomIn", "Zoom &in", {}}, [](TAlbumViewCommands& C) { C.ZoomPicture(0); });
    add(zoom, {"miViewPicZoomOut", "Zoom &out", {}}, [](TAlbumViewCommands& C) { C.ZoomPicture(1); });
    add(zoom, {"miViewPicZoomFit", "Zoom to &fit", {}}, [](TAlbumViewCommands& C) { C.ZoomPicture(2); });
    add(zoom, {"miViewPicZoomOriginal", "&Original size", {}}, [](TAlbumViewCommands& C) { C.ZoomPicture(3); });

    QMenu* go = submenu(View, "miViewPicGoto", "&Go to");
    add(go, {"miViewPicGotoFirst", "&First picture", {}}, [](TAlbumViewCommands& C) { C.GoTo(0); });
    add(go, {"miViewPicGotoPrev", "&Previous picture", {}}, [](TAlbumViewCommands& C) { C.GoTo(1); });
    add(go, {"miViewPicGotoNext", "&Next picture", {}}, [](TAlbumViewCommands& C) { C.GoTo(2); });
    add(go, {"miViewPicGotoLast", "&Last picture", {}}, [](TAlbumViewCommands& C) { C.GoTo(3); });
    View->addSeparator();

    add(View, {"miViewPicFilter", "Add &filter...", {}}, [](TAlbumViewCommands& C) { C.Filter(); })
        ->setCheckable(true);
    add(View, {"miViewPicRemoveFilter", "&Remove filter", {}}, [](TAlbumViewCommands& C) { C.RemoveFilter(); });
    add(View, {"miViewPicChildren", "Su&bordinate pictures", Qt::CTRL | Qt::Key_F2},
        [](TAlbumViewCommands& C) { C.Children(); })
        ->setCheckable(true);
    add(View, {"miViewPicMulti", "Se&rial images", {}}, [](TAlbumViewCommands& C) { C.Multi(); })
        ->setCheckable(true);
    group({add(View, {"miViewPicOriginal", "View &Original Picture", Qt::CTRL | Qt::Key_F3},
               [](TAlbumViewCommands& C) { C.Original(); })});
    // A click cannot clear the ticked item of an exclusive group, and this group has just the one
    // member. Without the None policy the item could be switched on but not off again.
    Command(QStringLiteral("miViewPicOriginal"))->actionGroup()->setExclusionPolicy(
        QActionGroup::ExclusionPolicy::None);
    View->addSeparator();

    // Map
    add(View, {"miViewMapFullscreen", "Full&screen", Qt::Key_F12},
        [](TAlbumViewCommands& C) { C.ViewMapFullscreen(); });
    add(View, {"miViewMapZoomIn", "Zoom &in", {}}, [](TAlbumViewCommands& C) { C.MapZoom(true); });
    add(View, {"miViewMapZoomOut", "Zoom &out", {}}, [](TAlbumViewCommands& C) { C.MapZoom(false); });
    add(View, {"miViewMapZoomFit", "Zoom to &fit", Qt::CTRL | Qt::Key_F12},
        [](TAlbumViewCommands& C) { C.MapZoomFit(); });
    add(View, {"miViewMapZoomCustom", "&Zoom...", Qt::SHIFT | Qt::Key_F11},
        [](TAlbumViewCommands& C) { C.MapScaleDialog(); });
    add(View, {"miViewMapNavigation", "&Navigation area", Qt::Key_F11},
        [](TAlbumViewCommands& C) { C.MapNavigationArea(); })
        ->setCheckable(true);
    add(View, {"miViewMapAutoTracking", "Autotrac&king", Qt::SHIFT | Qt::Key_F12},
        [](TAlbumViewCommands& C) { C.MapAutoTracking(); })
        ->setCheckable(true);
    View->addSeparator();
    add(View, {"miViewCoordinates", "&Coordinate system...", {}},
        [](TAlbumViewCommands& C) { C.CoordinateSystem(); });
}

// Builds one bar for pictures and one for the map, whose buttons stand for the menu's actions. It
// needs the View menu's commands and the layouts of both client panels to exist. The navigation
// pad comes last and takes its hints from the same commands.
void TAlbumForm::CreateViewToolBars()
{
    if (QAction* update = Command(QStringLiteral("miViewActualize")))
        update->setShortcut(Qt::Key_F5);
    // The buttons show the glyphs of the main window's icon lists (in the look's size, see
    // ApplyUserSettings); the captions are their hints.
    auto glyph = [this](TXspSkinSpeedButton* B, int Image, const QString& Hint, int Width) {
        B->ImageIndex = Image;
        B->ButtonImages = mainForm_ ? mainForm_->ilIcons16 : nullptr;
        B->SetFullCaption(QString());
        B->setToolTip(Hint);
        B->setFixedWidth(Width);
    };
    // The drop-down menus of the tool bars: the View menu's submenus; while the full-screen
    // window is shown a copy of the menu opens there instead.
    auto dropDown = [this, glyph](TXspSkinToolBar* Bar, const char* Name, const QString& Hint, int Image,
                                  std::function<QMenu*()> Menu) {
        auto* b = new TXspSkinMenuSpeedButton;
        b->setObjectName(QString::fromLatin1(Name));
        glyph(b, Image, Hint, 40);
        Bar->AddControl(b);
        connect(b, &QToolButton::clicked, this, [this, b, Name, Menu] {
            // The menu opens at the button's lower left corner. Nothing opens while the menu is
            // still missing.
            if (QMenu* menu = MenuOnScreen(QString::fromLatin1(Name), Menu()))
                menu->popup(b->mapToGlobal(QPoint(0, b->height())));
        });
    };
    // Binds a button to a menu action, so that its click, its enabled state and its tick follow
    // the menu item. If the command is unknown, the button is still added, but without action and
    // glyph.
    auto button = [this, glyph](TXspSkinToolBar* Bar, const char* Name, const char* Command, int Image) {
        auto* b = new TXspSkinSpeedButton;
        b->setObjectName(QString::fromLatin1(Name));
        if (QAction* a = this->Command(QString::fromLatin1(Command))) {
            b->setDefaultAction(a);
            // This must come after setDefaultAction, which copies the action's text and tool tip
            // to the button. The hint is the caption without its menu marks: "Zoom to &fit"
            // becomes "Zoom to fit".
            glyph(b, Image, QString(a->text()).remove(u'&').remove(QStringLiteral("...")), 26);
        }
        Bar->AddControl(b);
    };
    auto subMenu = [this](const char* Name) -> QMenu* {
        QAction* a = Command(QString::fromLatin1(Name));
        return a ? a->menu() : nullptr;
    };

    auto bar = [](const char* Name) {
        auto* b = new TXspSkinToolBar;
        b->setObjectName(QString::fromLatin1(Name));
        return b;
    };
    auto* pic = bar("tbPicture1");
    button(pic, "tbbViewPicThumbs", "miViewPicThumbs", 141);
    button(pic, "tbbViewPicSingle", "miViewPicSingle", 142);
    button(pic, "tbbViewPicFullscreen", "miViewPicFullscreen", 44);
    dropDown(pic, "tbbViewPicThumbsize", QStringLiteral("Thumbnail size"), 143, [subMenu] { return subMenu("miViewPicThumbsize"); });
    dropDown(pic, "tbbViewPicDetails", QStringLiteral("Details"), 144, [subMenu] { return subMenu("miViewPicDetails"); });
    dropDown(pic, "tbbViewPicSort", QStringLiteral("Sort"), 145, [subMenu] { return subMenu("miViewPicSort"); });
    button(pic, "tbbViewPicChildren", "miViewPicChildren", 146);
    button(pic, "tbbViewPicMulti", "miViewPicMulti", 147);
    button(pic, "tbbViewPicZoomIn", "miViewPicZoomIn", 137);
    dropDown(pic, "tbbViewPicZoomTo", QStringLiteral("Zoom"), 1, [this]() -> QMenu* {
        // The zoom steps come with the views.
        if (mnupViewPicZoomTo && !mnupViewPicZoomTo->property("wired").toBool()) {
            // The property marks the menu as connected. Without it each click on the button would
            // add another connection, and after three clicks one chosen step would zoom three
            // times.
            mnupViewPicZoomTo->setProperty("wired", true);
            connect(mnupViewPicZoomTo, &QMenu::triggered, this, [this](QAction* A) {
                // The chosen entry carries its zoom step in the action's data.
                RunCommand([&] { ViewCommands().ZoomPictureTo(A->data().toInt()); });
            });
        }
        return mnupViewPicZoomTo;
    });
    button(pic, "tbbViewPicZoomOut", "miViewPicZoomOut", 138);
    button(pic, "tbbViewPicZoomOriginal", "miViewPicZoomOriginal", 140);
    button(pic, "tbbViewPicZoomFit", "miViewPicZoomFit", 139);
    button(pic, "tbbViewPicGotoFirst", "miViewPicGotoFirst", 87);
    button(pic, "tbbViewPicGotoPrev", "miViewPicGotoPrev", 12);
    button(pic, "tbbViewPicGotoNext", "miViewPicGotoNext", 13);
    button(pic, "tbbViewPicGotoLast", "miViewPicGotoLast", 88);
    button(pic, "tbbViewPicOriginal", "miViewPicOriginal", 148);
    // The bar goes to the top of the panel inside a TBarClip, which then owns it. Without a box
    // layout nothing would take ownership of the bar, so it is deleted here.
    if (auto* layout = qobject_cast<QBoxLayout*>(pnPictureClient->layout()))
        layout->insertWidget(0, new TBarClip(pic));
    else
        delete pic;

    auto* map = bar("tbMap1");
    button(map, "tbbViewMapZoomIn", "miViewMapZoomIn", 137);
    button(map, "tbbViewMapZoomOut", "miViewMapZoomOut", 138);
    button(map, "tbbViewMapZoomFit", "miViewMapZoomFit", 139);
    // The scale drop-down (mnupMapScale) comes with the map choice, from the map window.
    button(map, "tbbViewMapAutoTracking", "miViewMapAutoTracking", 29);
    button(map, "tbbViewMapNavigation", "miViewMapNavigation", 149);
    // Above the map view, inside the map client: the bar takes its own height only.
    if (auto* box = qobject_cast<QBoxLayout*>(pnMapClient->layout()))
        box->insertWidget(0, new TBarClip(map));
    else
        delete map;
    CreateMapNavigation();
}

// Returns the menu itself while no full-screen window is visible, and otherwise a copy that
// belongs to that window. The copy shares the QAction objects, so ticks, enabled states and
// commands are the same in both. A null menu is passed back as null, and the caller has to test
// for it.
QMenu* TAlbumForm::MenuOnScreen(const QString& Slot, QMenu* Menu)
{
    IFullScreenForm* full = GetFullScreenForm();
    if (!Menu || !full || !full->IsVisible())
        return Menu;
    // The album window's menus would open behind the full-screen window; the copy holds
    // the same commands.
    QPointer<QMenu>& copy = popupCopies_[Slot];
    // There is one copy per slot. The last one is discarded before a new one is made, so the
    // entries are those the menu holds now. The full-screen window may already have destroyed it
    // together with its other children; the QPointer is then null and the delete does nothing.
    delete copy.data();
    copy = new TXspSkinPopupMenu(full->Form());
    copy->setObjectName(Slot + QStringLiteral("Copy"));
    copy->addActions(Menu->actions());
    return copy;
}

// Builds a pad of three columns and four rows: eight arrows around a fit button, with the zoom
// buttons below. The commands for the hints have to exist already.
void TAlbumForm::CreateMapNavigation()
{
    // It lies over the map's host, in its top left corner; the map control that comes with
    // the views is put below it (CreateViews). The user settings show it.
    pnMapNavigation = new QWidget(pnMapView);
    pnMapNavigation->setObjectName(QStringLiteral("pnMapNavigation"));
    pnMapNavigation->hide();
    // A light backing keeps the glyphs readable over dark maps.
    pnMapNavigation->setAutoFillBackground(true);
    QPalette backing = pnMapNavigation->palette();
    backing.setColor(QPalette::Window, QColor(255, 255, 255, 170));
    pnMapNavigation->setPalette(backing);
    auto* grid = new QGridLayout(pnMapNavigation);
    grid->setContentsMargins(2, 2, 2, 2);
    grid->setSpacing(1);
    auto hintOf = [this](const char* Command) {
        QAction* a = this->Command(QString::fromLatin1(Command));
        return a ? QString(a->text()).remove(u'&') : QString();
    };
    // Creates one pad button of fixed size, places it in the grid and connects its click in the
    // same way as a menu item. Body is moved into the connection and lives as long as the button.
    auto add = [&](const char* Name, const char* Glyph, int Row, int Column, int Tag, const QString& Hint,
                   std::function<void(TAlbumViewCommands&)> Body) {
        auto* b = new TXspSkinSpeedButton;
        b->setObjectName(QString::fromLatin1(Name));
        b->SetFullCaption(QString::fromUtf8(Glyph));
        b->setProperty("Tag", Tag);
        b->setToolTip(Hint);
        b->setFixedSize(24, 24);
        grid->addWidget(b, Row, Column);
        connect(b, &QToolButton::clicked, this, [this, Body = std::move(Body)] {
            RunCommand([&] { Body(ViewCommands()); });
        });
    };
    struct TDirection {
        const char* Name;
        const char* Glyph;
        int Row, Column, Tag;
    };
    // Rows and columns place each arrow where it points on the pad, and the tags run clockwise
    // from 1 at the upper left to 8 at the left. The middle button carries -1. The tag is what the
    // click passes to MapNavigate.
    const TDirection directions[] = {
        {"btnMapNavLeftUp", "\u2196", 0, 0, 1},   {"btnMapNavUp", "\u2191", 0, 1, 2},
        {"btnMapNavRightUp", "\u2197", 0, 2, 3},  {"btnMapNavRight", "\u2192", 1, 2, 4},
        {"btnMapNavRightDown", "\u2198", 2, 2, 5}, {"btnMapNavDown", "\u2193", 2, 1, 6},
        {"btnMapNavLeftDown", "\u2199", 2, 0, 7},  {"btnMapNavLeft", "\u2190", 1, 0, 8},
        {"btnMapNavFit", "\u25a3", 1, 1, -1},
    };
    for (const TDirection& d : directions) {
        const int tag = d.Tag;
        // Just the middle button has a menu command of its own kind, so it borrows that hint; the
        // arrows get an empty one.
        add(d.Name, d.Glyph, d.Row, d.Column, tag, tag == -1 ? hintOf("miViewMapZoomFit") : QString(),
            [tag](TAlbumViewCommands& C) { C.MapNavigate(tag); });
    }
    // The zoom buttons sit in the outer columns of the last row. Their tag is 0, because their
    // bodies call MapZoom directly and do not use it.
    add("btnMapNavZoomIn", "+", 3, 0, 0, hintOf("miViewMapZoomIn"), [](TAlbumViewCommands& C) { C.MapZoom(true); });
    add("btnMapNavZoomOut", "\u2212", 3, 2, 0, hintOf("miViewMapZoomOut"),
        [](TAlbumViewCommands& C) { C.MapZoom(false); });
    // No layout of the parent manages the pad, so it must be given its size and place here, after
    // the last button is in. Three buttons of 24 with two gaps of 1 and margins of 2 make it 78
    // wide; four rows make it 103 high.
    pnMapNavigation->adjustSize();
    pnMapNavigation->move(8, 8);
}
