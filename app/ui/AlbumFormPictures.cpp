// The album window's picture commands and picture editing: the form's side of
// AlbumPictureCommands and AlbumPictureEditing, the Picture menu and the picture context
// menu that mirrors it.

#include "app/ui/AlbumForm.h"

#include "app/core/OrvelaGlobals.h"
#include "app/core/UserSettings.h"
#include "app/import/ExportPicsDlg.h"
#include "app/import/PicOrder.h"
#include "app/import/TakeOfflineDlg.h"
#include "app/ui/AlbumFormCommands.h"
#include "app/ui/AlbumOrganize.h"
#include "app/ui/AlbumPictureCommands.h"
#include "app/ui/AlbumPictureEditing.h"
#include "app/ui/AlbumPictureTools.h"
#include "app/ui/AlbumThumbnails.h"
#include "app/ui/MainForm.h"
#include "common/base/XFileHelpers.h"
#include "model/DialogService.h"

#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QSet>

#include <utility>
#include <vector>

// Does for the picture commands what needs a dialog, the main window or the screen. It keeps only
// a reference to the form and reads the shared state anew in each call, so a changed database or
// image class takes effect at the next command.
class TAlbumForm::TPictureHost : public IAlbumPictureHost {
public:
    explicit TPictureHost(TAlbumForm& Form) : form_(Form) {}
    QWidget* DialogOwner() override
    {
        return form_.mainForm_ ? static_cast<QWidget*>(form_.mainForm_) : static_cast<QWidget*>(&form_);
    }
    void ExportPictures(IOrvelaPictures* Selection) override
    {
        TAlbumFormState& s = form_.logic_->State;
        TExportPicsDlg dlg(DialogOwner());
        // The dialog's fields are filled before FormShow() and exec(), the calls that put them to
        // use.
        dlg.Logic.Database = s.FDatabase;
        dlg.Logic.SelectedPictures = ComPtr<IOrvelaPictures>(Selection);
        dlg.Logic.ImageClassIndex = s.FDisplayImageClass;
        dlg.Loader = s.FObjectLoader;
        dlg.FormShow(GetUserSettings()->GetDirectory(2));
        dlg.exec();
    }
    bool TakeOffline(IOrvelaPictures* Selection) override
    {
        // The dialog function requires this output, but nothing here evaluates it; only the result
        // is passed on.
        bool selectionUsed = false;
        return ExecuteTakeOfflineDlg(&form_, form_.logic_->State.FDatabase.Get(), Selection, selectionUsed);
    }
    void ApplyViewOptions() override
    {
        // Without a main window there is nobody to apply the settings, and the call does nothing.
        if (form_.mainForm_)
            form_.mainForm_->ApplyViewSettings();
    }
    void OrderPictures(IOrvelaPictures* Selection) override
    {
        TAlbumFormState& s = form_.logic_->State;
        TPicOrder order;
        // Kind, loader and icons are set before OrderSelected() starts the order. The icons come
        // from the main window and are left out when there is none.
        order.SetPictureKind(s.FDisplayImageClass);
        order.SetObjectLoader(s.FObjectLoader.Get());
        if (form_.mainForm_)
            order.SetMessageIcons(form_.mainForm_->ImageList(1));
        order.OrderSelected(&form_, Selection);
    }
    QSize ScreenSize() override
    {
        // Takes the first screen of the list. Without any screen the result is the invalid size of
        // -1 by -1, so a caller has to expect that; front() must not be called on an empty list.
        const QList<QScreen*> screens = QGuiApplication::screens();
        return screens.isEmpty() ? QSize() : screens.front()->size();
    }
    void SetWallpaper(const QString& FileName) override { SetDesktopWallpaper(FileName, 0); }
    void SelectMapForView() override
    {
        // As in the organize host, this call comes first because albumCommands_ is dereferenced
        // right after it.
        form_.AlbumCommands();
        form_.albumCommands_->Map.Display.UpdateMapDisplay();
    }

private:
    TAlbumForm& form_;
};

// Creates the picture commands on first use, after the host they refer to. Both stay in members,
// so later calls return the same object.
TAlbumPictureCommands& TAlbumForm::PictureCommands()
{
    if (!pictureCommands_) {
        pictureHost_ = std::make_shared<TPictureHost>(*this);
        pictureCommands_ = std::make_shared<TAlbumPictureCommands>(*logic_, *pictureHost_);
    }
    return *pictureCommands_;
}

TAlbumPictureEditing& TAlbumForm::PictureEditing()
{
    // The owner for dialogs is chosen once, at the first call. A main window that is set only
    // later would not be picked up, so mainForm_ has to be known before the first editing command.
    if (!pictureEditing_)
        pictureEditing_ = std::make_shared<TAlbumPictureEditing>(
            *logic_, this, mainForm_ ? static_cast<QWidget*>(mainForm_) : static_cast<QWidget*>(this));
    return *pictureEditing_;
}

TAlbumPictureTools& TAlbumForm::PictureTools()
{
    if (!pictureTools_) {
        // The sound player is created before the tools, which receive it by reference, and is kept
        // in a member for that reason. Without a main window it is built on a null player.
        soundPlayer_ = std::make_shared<TAudioSoundPlayer>(mainForm_ ? mainForm_->AudioPlayer() : nullptr);
        pictureTools_ = std::make_shared<TAlbumPictureTools>(
            *logic_, this, mainForm_ ? static_cast<QWidget*>(mainForm_) : static_cast<QWidget*>(this), *soundPlayer_);
    }
    return *pictureTools_;
}

// A temporary wrapper around the main window's player is enough to stop the sound, so the picture
// tools need not be created for it.
void TAlbumForm::StopAudio()
{
    // The main window's player is the one that plays the sound notes.
    TAudioSoundPlayer(mainForm_ ? mainForm_->AudioPlayer() : nullptr).Stop();
}

// Fills the Picture menu and its submenus. The offline, series and print submenus must exist
// already, since their items are skipped otherwise. ArrangePictureMenu sets the final order, so
// the order here decides only about items not named there.
void TAlbumForm::CreatePictureCommands(QMenu* Picture)
{
    // Menu may be null, as for the two popup-only commands below. The handler is moved into the
    // connection, which keeps it for as long as the action lives.
    auto command = [this](QMenu* Menu, const char* Name, const QString& Caption, std::function<void()> Run,
                          const QKeySequence& Keys = {}) {
        QAction* action = AddCommand(Menu, QString::fromLatin1(Name), Caption);
        // An empty key sequence means no shortcut, and the action is left as AddCommand made it.
        if (!Keys.isEmpty())
            action->setShortcut(Keys);
        connect(action, &QAction::triggered, this, [this, Run = std::move(Run)] {
            RunCommand(Run);
            UpdateCommands();
        });
        return action;
    };
    // A submenu another part of the window made already is filled, not made twice.
    auto submenu = [this](QMenu* Menu, const char* Name, const QString& Caption) {
        if (QAction* made = Command(QString::fromLatin1(Name)); made && made->menu())
            return made->menu();
        QMenu* sub = Menu->addMenu(Caption);
        sub->menuAction()->setObjectName(QString::fromLatin1(Name));
        // Registering the submenu's own action lets Command() find it, which both the check above
        // and ArrangePictureMenu rely on to get from the name to the menu.
        commands_[QString::fromLatin1(Name)] = sub->menuAction();
        return sub;
    };
    command(Picture, "miPicSaveAs", QStringLiteral("Save &as..."), [this] { PictureCommands().SaveAs(); },
            QKeySequence(Qt::CTRL | Qt::Key_S));
    command(Picture, "miPicExport", QStringLiteral("E&xport..."), [this] { PictureCommands().Export(); },
            QKeySequence(Qt::CTRL | Qt::Key_E));
    command(Picture, "miPicDesktop", QStringLiteral("As desktop &background"), [this] { PictureCommands().Desktop(); });
    // The items are added only if another part has made this submenu. Without it they do not exist
    // at all, so code looking for them by name must cope with a null action.
    if (QAction* offline = Command(QStringLiteral("miPicOffline")); offline && offline->menu()) {
        command(offline->menu(), "miPicOfflineTakeOut", QStringLiteral("Take pictures &offline..."),
                [this] { PictureCommands().TakeOffline(); });
        command(offline->menu(), "miPicOfflineShowMedia", QStringLiteral("Show o&ffline media"),
                [this] { PictureCommands().ShowOfflineMedia(); })
            ->setCheckable(true);
        // Runs through the thumbnails and not through PictureCommands() like its two neighbours.
        command(offline->menu(), "miPicOfflineReturn", QStringLiteral("Fetch &back pictures..."),
                [this] { Thumbnails().TakeBackCommand(); });
    }
    if (QAction* series = Command(QStringLiteral("miPicSeries")); series && series->menu()) {
        command(series->menu(), "miPicSeriesOpen", QStringLiteral("&Open series"),
                [this] { PictureCommands().OpenSeries(); });
        command(series->menu(), "miPicSeriesClose", QStringLiteral("&Close series"),
                [this] { PictureCommands().CloseSeries(); });
        command(series->menu(), "miPicSeriesAddPics", QStringLiteral("&Group pictures"),
                [this] { PictureCommands().GroupPictures(); });
        // Called without an argument here, so the method's default applies. SeriesCommand in the
        // organize host passes false instead.
        command(series->menu(), "miPicSeriesRemovePics", QStringLiteral("&Remove pictures from series"),
                [this] { PictureCommands().RemoveFromSeries(); });
        command(series->menu(), "miPicSeriesDelete", QStringLiteral("&Delete picture series"),
                [this] { PictureCommands().DeleteSeries(); });
        command(series->menu(), "miPicSeriesDefault", QStringLiteral("Make De&fault"),
                [this] { PictureCommands().MakeDefault(); });
    }
    command(Picture, "miPicDuplicate", QStringLiteral("Du&plicate"), [this] { PictureCommands().Duplicate(); });
    command(Picture, "miPicRestore", QStringLiteral("&Restore"), [this] { PictureCommands().Restore(); });

    QMenu* edit = submenu(Picture, "miPicEdit", QStringLiteral("&Edit pictures"));
    command(edit, "miPicEditAdjust", QStringLiteral("Ad&just..."), [this] { PictureEditing().Adjust(0); },
            QKeySequence(Qt::CTRL | Qt::Key_K));
    command(edit, "miPicEditRotateCustom", QStringLiteral("Custo&m rotate..."),
            [this] { PictureEditing().RotateCustom(); });
    command(edit, "miPicEditResize", QStringLiteral("Resi&ze..."), [this] { PictureEditing().Resize(); },
            QKeySequence(Qt::CTRL | Qt::Key_G));
    command(edit, "miPicEditExtern", QStringLiteral("Edit &with..."), [this] { PictureEditing().EditWith(); },
            QKeySequence(Qt::CTRL | Qt::Key_Y));
    // Runs the same EditWith() as the item before it. Only that one has the shortcut: Qt treats
    // one key on two enabled actions as ambiguous and triggers neither.
    command(edit, "miPicEditDoc", QStringLiteral("Edi&t..."), [this] { PictureEditing().EditWith(); });
    command(edit, "miPicOpenDoc", QStringLiteral("Open..."), [this] { PictureEditing().OpenDocument(); });
    // The false is what sets this item apart from its twin below, which passes true.
    command(edit, "miPicEditSaveAdjustings", QStringLiteral("Save &corrections to picture..."),
            [this] { PictureEditing().SaveCorrections(false); });
    command(edit, "miPicEditRestoreOriginal", QStringLiteral("Restore &Original Picture..."),
            [this] { PictureEditing().RestoreOriginal(false); });
    // From the picture context menu these work on the selection without asking for the scope.
    command(nullptr, "mipPicEditSaveAdjustings", QStringLiteral("Save &corrections to picture..."),
            [this] { PictureEditing().SaveCorrections(true); });
    // Without a menu the action is only registered under its name. CreatePicturePopup later finds
    // it there as the twin of miPicEditRestoreOriginal and puts it into the context menu.
    command(nullptr, "mipPicEditRestoreOriginal", QStringLiteral("Restore &Original Picture..."),
            [this] { PictureEditing().RestoreOriginal(true); });
    QMenu* coords = submenu(Picture, "miPicCoordinates", QStringLiteral("C&oordinates"));
    command(coords, "miPicCoordEdit", QStringLiteral("&Edit..."), [this] { PictureEditing().EditCoordinates(); });
    command(coords, "miPicCoordClear", QStringLiteral("Dele&te"), [this] {
        // The question appears only if flag 2 is set in the user's confirmations. Without the flag
        // the first half of the condition is already true, so no message box is shown and the
        // removal runs at once. With it, any answer but Yes leaves the coordinates as they are.
        const bool ask = HasFlag(GetUserSettings()->GetConfirmations(), 2);
        if (!ask || GetDialogService().MessageBox(
                        QStringLiteral("Do you really want to delete the coordinates of all selected pictures?"),
                        mdtConfirmation, mbYes | mbCancel, 1, 0) == mrYes)
            Organize().Removal.RemovePictures(4, 0, true);
    });
    command(Picture, "miPicSound", QStringLiteral("So&und recording..."), [this] { PictureTools().SoundRecording(); },
            QKeySequence(Qt::CTRL | Qt::Key_T));
    command(Picture, "miPicTrustees", QStringLiteral("Rights..."), [this] { PictureTools().Rights(); });
    if (QAction* print = Command(QStringLiteral("miPicPrint")); print && print->menu()) {
        command(print->menu(), "miPicPrintSimple", QStringLiteral("&Single pictures..."),
                [this] { PictureTools().Print(false); }, QKeySequence(Qt::CTRL | Qt::Key_P));
        command(print->menu(), "miPicPrintThumbnails", QStringLiteral("C&ontact print..."),
                [this] { PictureTools().Print(true); });
    }
    // The sound button of the picture tool bar.
    auto tool = [this](const char* Name, const QString& Hint, int Image, std::function<void()> Run) {
        auto* button = new TXspSkinSpeedButton;
        button->setObjectName(QString::fromLatin1(Name));
        button->setToolTip(Hint);
        button->ImageIndex = Image;
        if (mainForm_)
            button->ButtonImages = mainForm_->ImageList(0);
        tbPicture2->AddControl(button);
        connect(button, &QToolButton::clicked, this, [this, Run = std::move(Run)] {
            RunCommand(Run);
            UpdateCommands();
        });
    };
    tool("tbbPicSoundPlay", QStringLiteral("Play"), 60, [this] { PictureTools().PlaySound(); });
    command(Picture, "miPicRebuildThumbs", QStringLiteral("Rebuild t&humbs..."),
            [this] { Thumbnails().RebuildThumbsCommand(); });
    command(Picture, "miPicSearch", QStringLiteral("&Search..."), [this] { PictureCommands().Search(); },
            QKeySequence(Qt::CTRL | Qt::Key_F));
    command(Picture, "miPicFotoService", QStringLiteral("Online &photo service"),
            [this] { PictureCommands().OrderPictures(); });
}

// Works in three passes: empty the menus, add the named items in their order, then put back what
// was not named. Actions are only moved, never created anew, so their handlers, shortcuts and
// states remain.
void TAlbumForm::ArrangePictureMenu(QMenu* Picture)
{
    // The parts of the window add their items in the order they are made; the menu shows
    // them in this order ("-" a separator). Items not named here follow in their menu.
    auto menuOf = [this](const char* Name) -> QMenu* {
        // Null both when no such command exists and when it has no submenu. The loops below skip
        // an entry without a menu.
        QAction* a = Command(QString::fromLatin1(Name));
        return a ? a->menu() : nullptr;
    };
    const std::pair<QMenu*, std::vector<const char*>> orders[] = {
        {Picture,
         {"miPicImport", "miPicSaveAs", "miPicExport", "miPicDesktop", "miPicOffline", "-", "miPicAssign",
          "miPicSeries", "miPicDuplicate", "miPicDelete", "miPicRestore", "-", "miPicSearch", "miPicClearSearch", "-",
          "miPicEdit", "miPicSound", "miPicCoordinates", "miPicTrustees", "miPicPrint", "miPicFotoService", "-",
          "miPicRebuildThumbs"}},
        {menuOf("miPicEdit"),
         {"miPicEditAdjust", "miPicEditRotate", "miPicEditExtern", "miPicEditDoc", "miPicOpenDoc", "miPicEditResize",
          "-", "miPicEditSaveAdjustings", "miPicEditRestoreOriginal"}},
        {menuOf("miPicEditRotate"),
         {"miPicEditRotateLeft", "miPicEditRotateRight", "miPicEditRotate180", "miPicEditRotateCustom", "-",
          "miPicEditRotateMirrorHorz", "miPicEditRotateMirrorVert"}},
    };
    // Every item is taken out first: some move from one of the menus to another.
    std::vector<std::pair<QMenu*, QList<QAction*>>> taken;
    // Emptying all menus before filling any matters for miPicEditRotateCustom: it is created in
    // miPicEdit but listed under miPicEditRotate. Clearing one menu at a time could leave it in
    // both.
    for (const auto& [menu, names] : orders) {
        if (!menu)
            continue;
        // The old content is saved before it is removed, because the last pass needs it. actions()
        // returns a list of its own, so removing actions does not disturb the loop over it.
        taken.emplace_back(menu, menu->actions());
        for (QAction* a : menu->actions())
            menu->removeAction(a);
    }
    // Remembers what has its place already, so that an action is neither added twice nor put back
    // into its old menu at the end.
    QSet<QAction*> placed;
    for (const auto& [menu, names] : orders) {
        if (!menu)
            continue;
        // A name without a command is passed over, so an entry may name an item that was not made
        // in this window.
        for (const char* name : names) {
            if (qstrcmp(name, "-") == 0)
                menu->addSeparator();
            else if (QAction* a = Command(QString::fromLatin1(name)); a && !placed.contains(a)) {
                menu->addAction(a);
                placed.insert(a);
            }
        }
    }
    // The rest returns to its former menu in its former order. Old separators are dropped, since
    // the lists brought new ones. If miPicEditRotate does not exist, its list was skipped, so
    // miPicEditRotateCustom is not in placed and goes back to miPicEdit.
    for (const auto& [menu, items] : taken)
        for (QAction* a : items)
            if (!a->isSeparator() && !placed.contains(a))
                menu->addAction(a);
}

namespace {

// The name of an item's twin in the picture context menu; empty: the menu has none.
QString PopupTwinName(const QString& Name)
{
    // These names would pass the prefix test below, so they are sorted out first. For miPicOffline
    // this leaves out the whole submenu, because the mirror does not enter an item without a twin
    // name.
    for (const char* none : {"miPicImport", "miPicOffline", "miPicClearSearch"})
        if (Name == QLatin1String(none))
            return {};
    // This item does not begin with miPic and would be refused by the prefix test, so its twin's
    // name is given outright.
    if (Name == QLatin1String("miOrganizeCalcCoords"))
        return QStringLiteral("mipPicCoordCalc");
    if (!Name.startsWith(QLatin1String("miPic")))
        return {};
    // Drops the leading "mi" and puts "mip" in front: miPicDelete becomes "mip" + "PicDelete",
    // which is mipPicDelete.
    return QStringLiteral("mip") + Name.mid(2);
}

} // namespace

// Copies the structure of the Picture menu as it stands at this moment. It therefore has to run
// after the items are created and arranged; anything added to the Picture menu later gets no twin.
void TAlbumForm::CreatePicturePopup(QMenu* Picture)
{
    mnupPicture = new TXspSkinPopupMenu(this);
    mnupPicture->setObjectName(QStringLiteral("mnupPicture"));
    // The Picture menu's items and submenus, each by its twin. A twin that a part of the
    // window made itself (its command asks where it came from) is taken as it is; every
    // other twin runs the handler of its item.
    auto mirror = [this](QMenu* From, QMenu* To, auto& Self) -> void {
        // Walks the menu in order and calls itself for submenus. A lambda cannot refer to itself
        // by name, so it receives itself as the parameter Self.
        for (QAction* item : From->actions()) {
            if (item->isSeparator()) {
                To->addSeparator();
                continue;
            }
            const QString name = PopupTwinName(item->objectName());
            if (name.isEmpty())
                continue;
            QAction* twin = nullptr;
            if (QMenu* sub = item->menu()) {
                // A submenu gets a new menu of its own, whose action is registered under the
                // twin's name before its items are mirrored into it.
                QMenu* menu = To->addMenu(item->text());
                twin = menu->menuAction();
                twin->setObjectName(name);
                commands_[name] = twin;
                Self(sub, menu, Self);
            } else if (twin = Command(name); twin) {
                // One such twin is mipPicEditSaveAdjustings: it calls SaveCorrections(true), while
                // its item in the Picture menu passes false. Forwarding to the item would lose
                // that difference.
                To->addAction(twin);
            } else {
                // The new twin has no command of its own. It emits the item's signal directly
                // instead of calling trigger(), which would do nothing while the item is disabled
                // and would switch the mark of a checkable one.
                twin = AddCommand(To, name, item->text());
                // Its own state decides whether it can be chosen, as the rules set both alike.
                connect(twin, &QAction::triggered, item, [item] { Q_EMIT item->triggered(item->isChecked()); });
            }
            // Takes over the item's present state as a starting point, for submenus and ready-made
            // twins too.
            twin->setEnabled(item->isEnabled());
            twin->setVisible(item->isVisible());
        }
    };
    mirror(Picture, mnupPicture, mirror);
    // Looked up by name and added last. The separator is inside the condition, so the menu does
    // not end with a bare line when the item was not made.
    if (QAction* toPresentation = Command(QStringLiteral("mipPicAddToPres"))) {
        mnupPicture->addSeparator();
        mnupPicture->addAction(toPresentation);
    }
}

void TAlbumForm::PicturePopup(QPoint Global)
{
    // The lookup by name may return a menu other than mnupPicture. The states are refreshed only
    // for the form's own popup, and before it is shown, so that it opens with current items.
    // Unlike exec(), popup() returns at once, and the chosen command runs later from the event
    // loop.
    QMenu* shown = MenuOnScreen(QStringLiteral("mnupPicture"), mnupPicture);
    if (shown == mnupPicture)
        Guarded([this] { UpdateCommands(); });
    shown->popup(Global);
}
