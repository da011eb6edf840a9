// The album window's edit and organize menus, the organize context menu of the trees, the
// picture removal and assignment, and the drag and drop on the trees (AlbumOrganize.h).

#include "app/ui/AlbumForm.h"

#include "app/core/OrvelaGlobals.h"
#include "app/ui/AlbumFormCommands.h"
#include "app/ui/AlbumOrganize.h"
#include "app/ui/AlbumPictureCommands.h"
#include "app/ui/AlbumViewCommands.h"
#include "app/ui/MainForm.h"
#include "controls/views/ThumbView.h"
#include "model/mapentries/MapEntry.h"

#include <QApplication>
#include <QDrag>
#include <QDragMoveEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextEdit>

void TAlbumForm::CancelDrag()
{
    // Only a drag that Qt's own loop runs can be running: the window's drags all do.
    QDrag::cancel();
}

// Gives the organize unit its way back to the form and, as an event filter on the tree viewports,
// turns mouse and drag events into calls of Organize().Drop. It holds only a reference to the
// form, so it must not be used after the form is gone.
class TAlbumForm::TOrganizeHost : public QObject, public IAlbumOrganizeHost {
public:
    explicit TOrganizeHost(TAlbumForm& Form) : form_(Form) {}

    // Dialogs belong to the main window when there is one, otherwise to the album form itself.
    QWidget* DialogOwner() override { return form_.mainForm_ ? static_cast<QWidget*>(form_.mainForm_) : &form_; }
    void SelectMapForView() override
    {
        // Called first with its result unused, because the next line dereferences albumCommands_.
        form_.AlbumCommands();
        form_.albumCommands_->Map.Display.UpdateMapDisplay();
    }
    void FillPresentationView() override { form_.logic_->Presentations.FillPresentationStrip(); }
    void BuildPresentationMenus() override { form_.logic_->Presentations.Reload(); }
    void RemovePresentationItems(int PictureId) override
    {
        // Runs from the last item to the first, so a deletion does not shift the items still to be
        // checked, and it does not stop at the first hit. With the ids 7, 4, 7 and PictureId 7,
        // index 2 goes, then index 0, and 4 stays. Without a strip there is nothing to do.
        if (TThumbView* strip = form_.FPresentationView)
            for (int i = strip->GetCount() - 1; i >= 0; --i)
                if (strip->GetItem(i)->Id == PictureId)
                    strip->DeleteItem(i);
    }
    void ClearMapTracks() override
    {
        form_.AlbumCommands();
        form_.albumCommands_->Map.Overlay.ClearTrack();
        form_.RepaintMap();
    }
    void ImportPictures(const TCategoryNodeData* Category) override { form_.ReadPictures(Category); }
    // Offline media are taken back by their own commands; the medium keeps what is left.
    void TakeBackOfflinePictures(IOrvelaPictures* Pictures) override { form_.TakeBackPictures(Pictures); }
    // Modes 5 and 6 are the same numbers that DeletePictures puts into its extra choices: 5
    // deletes the series, 6 takes the pictures out of it. Any other mode does nothing here.
    void SeriesCommand(int Mode) override
    {
        // The delete dialog asked already.
        if (Mode == 5)
            form_.PictureCommands().DeleteSeries(false);
        else if (Mode == 6)
            form_.PictureCommands().RemoveFromSeries(false);
    }
    void DeleteMapViewState(IOrvelaMap* Map) override
    {
        // A null reader means there is nothing to delete. The leading :: is needed because this
        // method has the same name as the free function and would hide it.
        if (std::unique_ptr<TMapConfigReader> reader =
                TMapConfigReader::CreateFromAlbumMap(Map, GetMapController().Get()))
            ::DeleteMapViewState(*reader, nullptr);
    }
    TActiveControl ActiveControl() override { return form_.CommandSnapshot().Active; }
    // Command is 0 for cut, 1 for copy, 2 for paste and 3 for delete; any other value selects all.
    // It acts on the widget with the keyboard focus. When that is no text editor, or no widget has
    // the focus, all three casts give null and nothing happens.
    void TextCommand(int Command) override
    {
        QWidget* focus = QApplication::focusWidget();
        // Generic because QPlainTextEdit and QTextEdit offer the same method names without a
        // common base class that declares them.
        auto run = [Command](auto* Edit) {
            switch (Command) {
            case 0: Edit->cut(); break;
            case 1: Edit->copy(); break;
            case 2: Edit->paste(); break;
            // These editors have no del(). Inserting an empty text replaces the selection with
            // nothing, so without a selection nothing is removed, whereas QLineEdit::del() then
            // deletes the character right of the cursor.
            case 3: Edit->insertPlainText(QString()); break;
            default: Edit->selectAll(); break;
            }
        };
        // Handled apart from the other two editors, since a QLineEdit has del() but no
        // insertPlainText().
        if (auto* line = qobject_cast<QLineEdit*>(focus)) {
            if (Command == 3)
                line->del();
            else if (Command == 0)
                line->cut();
            else if (Command == 1)
                line->copy();
            else if (Command == 2)
                line->paste();
            else
                line->selectAll();
        } else if (auto* memo = qobject_cast<QPlainTextEdit*>(focus)) {
            run(memo);
        } else if (auto* text = qobject_cast<QTextEdit*>(focus)) {
            run(text);
        }
    }
    void DeletePresentationItems() override { form_.logic_->Presentations.DeleteItems(); }
    void SelectAllPresentationItems() override
    {
        if (TThumbView* strip = form_.FPresentationView) {
            for (int i = 0; i < strip->GetCount(); ++i)
                strip->SetMarked(i, true);
            strip->update();
        }
    }
    int ViewMode() override { return form_.ViewMode(); }
    void OrganizeProjectMaps(int ProjectId) override
    {
        if (form_.mainForm_)
            form_.mainForm_->OrganizeMaps(ProjectId);
    }

    // The trees' viewports: the start of a category drag and the drops.
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        // The filter is installed on the viewports, so the tree is the parent of the watched
        // object. Events of anything else pass through untouched.
        auto* tree = qobject_cast<TXspSkinTreeView*>(Watched->parent());
        if (!tree)
            return false;
        switch (Event->type()) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(Event);
            // Keeps the place of a left press as the possible start of a drag; (-1, -1) stands for
            // none, so moving after a right press starts nothing. Returning false lets the tree
            // handle the press as usual.
            pressed_ = mouse->button() == Qt::LeftButton ? mouse->position().toPoint() : QPoint(-1, -1);
            return false;
        }
        case QEvent::MouseMove: {
            auto* mouse = static_cast<QMouseEvent*>(Event);
            // A drag needs the left button held, a remembered press and enough distance, counted
            // as horizontal plus vertical movement. With a start distance of 10, a move by 6 and 4
            // starts the drag, while 6 and 3 is still left to the tree.
            if (!(mouse->buttons() & Qt::LeftButton) || pressed_.x() < 0 ||
                (mouse->position().toPoint() - pressed_).manhattanLength() < QApplication::startDragDistance())
                return false;
            // Cleared before the drag is tried, so that further moves with the button still held
            // do not start another one, even if StartDrag returned nothing.
            pressed_ = QPoint(-1, -1);
            std::unique_ptr<TXDragObject> drag;
            form_.RunCommand([&] { drag = form_.Organize().Drop.StartDrag(tree); });
            if (drag) {
                // QDrag takes over the mime data, hence release(), and Qt disposes of the QDrag
                // object itself. exec() returns only when the drag has ended; a drop on one of
                // these trees meanwhile runs the Drop case below with its own RunCommand, so
                // exec() stays outside the one above.
                auto* run = new QDrag(tree);
                run->setMimeData(drag.release());
                run->exec(Qt::MoveAction | Qt::CopyAction);
            }
            return true;
        }
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* move = static_cast<QDragMoveEvent*>(Event);
            // While FDragState is above 0 the event ends here: the drop logic is not asked, and
            // the event is neither accepted nor ignored by this code.
            if (form_.logic_->State.FDragState > 0)
                return true;
            QTreeWidgetItem* target = tree->itemAt(move->position().toPoint());
            // Null when the dragged data is not one of the window's own drag objects, for instance
            // files from another program. The target is null too when the mouse is over the empty
            // part of the tree. DragOver gets both as they are and decides.
            const auto* drag = qobject_cast<const TXDragObject*>(move->mimeData());
            bool accept = false;
            form_.RunCommand([&] { accept = form_.Organize().Drop.DragOver(tree, target, drag); });
            if (accept)
                move->acceptProposedAction();
            else
                move->ignore();
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(Event);
            QTreeWidgetItem* target = tree->itemAt(drop->position().toPoint());
            // Qt hands out the mime data as const, while Drop() takes a changeable object. It
            // still belongs to the running QDrag and must not be deleted here. Data of another
            // kind gives null, and the drop then ends without reaching the drop logic.
            auto* drag = const_cast<TXDragObject*>(qobject_cast<const TXDragObject*>(drop->mimeData()));
            if (!drag)
                return true;
            // For pictures dropped on the theme tree, DragCursor is asked once more with the
            // modifier keys held at the moment of the drop, which can differ from those of the
            // last move. The cursor itself is not used afterwards. This has to come before Drop()
            // handles the pictures.
            if (auto* pictures = dynamic_cast<TDragPictures*>(drag); pictures && tree == form_.trvOrganizeTags) {
                TCursor cursor = Qt::DragMoveCursor;
                form_.logic_->PictureEvents.DragCursor(TDragTarget::ThemeTree, CategoryNodeData(target),
                                                       drop->modifiers(), pictures->CopyFlag, cursor);
            }
            drop->acceptProposedAction();
            form_.RunCommand([&] { form_.Organize().Drop.Drop(tree, target, drag); });
            return true;
        }
        default: return false;
        }
    }

private:
    TAlbumForm& form_;
    QPoint pressed_{-1, -1};
};

// Creates the organize unit on first use. The host is made first and kept in a member, because the
// unit is built on a reference to it.
TAlbumOrganize& TAlbumForm::Organize()
{
    if (!organize_) {
        organizeHost_ = std::make_shared<TOrganizeHost>(*this);
        organize_ = std::make_shared<TAlbumOrganize>(*logic_, *organizeHost_);
        // A null control is not the window's own. Neither is a child that is a window of its own,
        // such as a dialog, because isAncestorOf() stops at window borders.
        organize_->Drop.OwnsControl = [this](QWidget* Control) {
            return Control && (Control == this || isAncestorOf(Control));
        };
    }
    return *organize_;
}

void TAlbumForm::DeletePictures(int Action, int ExtraChoices)
{
    // Translates the caller's flags into a set of removal modes: dcOfferDeleteSeries adds mode 5
    // and dcOfferRemoveFromSeries adds mode 6. Both can be set together; other bits are ignored.
    TRemovalModes extra = 0;
    if (ExtraChoices & dcOfferDeleteSeries)
        extra |= RemovalMode(5);
    if (ExtraChoices & dcOfferRemoveFromSeries)
        extra |= RemovalMode(6);
    RunCommand([&] { Organize().Removal.RemovePictures(uint8_t(Action), extra, false); });
}

void TAlbumForm::AssignPictures(int Kind)
{
    RunCommand([&] { Organize().Assignment.AssignPictures(uint8_t(Kind)); });
}

void TAlbumForm::DeleteCategory()
{
    RunCommand([this] { Organize().Organize.Delete(false); });
}

// Brings the popup's items up to date for the node under the mouse, then returns the menu for the
// caller to show. Node is null for a click on the empty part of a tree. The menu is found by its
// object name, so CreateOrganizeCommands must have built it before.
QMenu* TAlbumForm::PrepareOrganizePopup(QTreeWidgetItem* Node)
{
    TOrganizePopupSnapshot snapshot = Organize().Organize.PopupSnapshot(Node);
    // The visibility of the import is taken from its menu item; if no such item was made, it
    // counts as not visible.
    const QAction* import = Command(QStringLiteral("miStructureImport"));
    snapshot.StructureImportVisible = import && import->isVisible();
    ApplyCommandStates(OrganizePopupStates(snapshot));
    return findChild<QMenu*>(QStringLiteral("mnupOrganize"));
}

// Builds the Edit and Organize menus, part of the Picture menu and the trees' context menu. Items
// appear in the order of the calls, so moving a call moves its item.
void TAlbumForm::CreateOrganizeCommands(QMenu* Edit, QMenu* OrganizeMenu, QMenu* Picture)
{
    // Makes sure that organize_ is set before it is dereferenced below. The handlers keep a
    // reference to that object, so it must not be replaced while their actions exist.
    Organize();
    // Each handler runs inside RunCommand and refreshes the command states afterwards, since a
    // command can change what the others may do.
    auto command = [this](QMenu* Menu, const char* Name, const QString& Caption, std::function<void()> Run) {
        QAction* action = AddCommand(Menu, QString::fromLatin1(Name), Caption);
        connect(action, &QAction::triggered, this, [this, Run = std::move(Run)] {
            RunCommand(Run);
            UpdateCommands();
        });
        return action;
    };
    // Separators are registered by name like commands, so they can be looked up in commands_ as
    // well.
    auto separator = [this](QMenu* Menu, const char* Name) {
        QAction* sep = Menu->addSeparator();
        sep->setObjectName(QString::fromLatin1(Name));
        commands_[QString::fromLatin1(Name)] = sep;
    };
    TAlbumOrganize& o = *organize_;

    // Edit
    command(Edit, "miEditUndo", QStringLiteral("&Undo"), [&o] { o.Edit.Undo(false); });
    command(Edit, "miEditRedo", QStringLiteral("&Restore"), [&o] { o.Edit.Undo(true); });
    separator(Edit, "miEditSep1");
    command(Edit, "miEditCut", QStringLiteral("Cut"), [&o] { o.Edit.Cut(); })->setVisible(false);
    command(Edit, "miEditCopy", QStringLiteral("Copy"), [&o] { o.Edit.Copy(); })->setVisible(false);
    command(Edit, "miEditPaste", QStringLiteral("Paste"), [&o] { o.Edit.Paste(); })->setVisible(false);
    command(Edit, "miEditDelete", QStringLiteral("Delete"), [&o] { o.Edit.Delete(); })->setVisible(false);
    command(Edit, "miEditSelectAll", QStringLiteral("&Select all"), [&o] { o.Edit.SelectAll(); });
    // Must follow the creation of both items: looking up a missing name with operator[] would
    // insert a null action, which is then dereferenced.
    for (const char* name : {"miEditUndo", "miEditRedo"})
        commands_[QString::fromLatin1(name)]->setProperty("Tag", QString::fromLatin1(name) == "miEditRedo" ? 2 : 1);

    // Organize
    const std::pair<const char*, uint8_t> kinds[] = {
        {"NewTag", 1}, {"NewFolder", 0}, {"NewRoute", 2}, {"NewProject", 3}};
    // Runs parallel to kinds: index 0 pairs "New &Theme" with NewTag and kind 1. The context
    // menu's loop below uses both arrays again, so a change of order must be made in both.
    const char* const newCaptions[] = {"New &Theme", "New &Folder", "New &Route", "New &Project"};
    for (int i = 0; i < 4; ++i) {
        const uint8_t kind = kinds[i].second;
        // The name is put together from a prefix and the entry, so NewTag becomes miOrganizeNewTag
        // here and mipOrgNewTag in the context menu.
        const QByteArray name = QByteArray("miOrganize") + kinds[i].first;
        command(OrganizeMenu, name.constData(), QString::fromLatin1(newCaptions[i]),
                [&o, kind] { o.Organize.NewCategory(kind, false); });
    }
    separator(OrganizeMenu, "miOrganizeSep1");
    // The commands of the Organize menu pass false; the context menu's items below call the same
    // methods with true.
    command(OrganizeMenu, "miOrganizeProperties", QStringLiteral("&Properties..."),
            [&o] { o.Organize.Properties(false); });
    command(OrganizeMenu, "miOrganizeTrustees", QStringLiteral("Rig&hts..."), [&o] { o.Organize.Rights(false); });
    command(OrganizeMenu, "miOrganizeRename", QStringLiteral("Re&name"), [&o] { o.Organize.Rename(false); });
    command(OrganizeMenu, "miOrganizeDelete", QStringLiteral("Delete"), [&o] { o.Organize.Delete(false); });
    separator(OrganizeMenu, "miOrganizeSepRecycler");
    command(OrganizeMenu, "miOrganizeClearRecycler", QStringLiteral("Clear recycle &bin"),
            [&o] { o.Organize.ClearRecycler(false); });
    connect(tbbOrganizeSelectItem, &QAbstractButton::clicked, this,
            [this] { RunCommand([this] { organize_->Organize.SelectCategory(); }); });

    // Picture
    command(Picture, "miPicAssign", QStringLiteral("A&ssign..."), [this] {
        // A negative kind means that none is active; kind 1, the one of "New &Theme", is used
        // then. Any other kind is passed on unchanged.
        const int kind = ActiveCategoryKind();
        organize_->Assignment.AssignPictures(uint8_t(kind < 0 ? 1 : kind));
    });
    command(Picture, "miPicDelete", QStringLiteral("&Delete..."), [this] {
        // With a series open the command removes with mode 6 and also offers that mode as the
        // extra choice; otherwise it uses mode 2 without extras. So FOpenSeriesId 12 gives 6 with
        // RemovalMode(6), and 0 gives 2 with 0.
        const bool series = logic_->State.FOpenSeriesId > 0;
        organize_->Removal.RemovePictures(series ? 6 : 2, series ? RemovalMode(6) : 0, false);
    });
    command(Picture, "miPicClearSearch", QStringLiteral("Clear searc&h result"),
            [&o] { o.Organize.ClearSearchResult(); });

    // The organize context menu of the trees, in its order. The waypoint commands and the
    // View menu's picture filter run some of its items; those are placed here.
    CreateWaypointCommands(OrganizeMenu, Picture, *organizeHost_);
    auto* popup = new TXspSkinPopupMenu(this);
    popup->setObjectName(QStringLiteral("mnupOrganize"));
    auto item = [&](const char* Name, const QString& Caption, std::function<void()> Run) {
        return command(popup, Name, Caption, std::move(Run));
    };
    // Adds an action that exists already, so it keeps its own handler and state. at() throws for
    // an unknown name, which is why the waypoint commands have to be created before this point.
    auto place = [&](const char* Name) { popup->addAction(commands_.at(QString::fromLatin1(Name))); };
    item("mipOrgClearRecycler", QStringLiteral("Clear recycle &bin"), [&o] { o.Organize.ClearRecycler(true); });
    item("mipOrgClearSearchRes", QStringLiteral("Clear searc&h result"), [&o] { o.Organize.ClearSearchResult(); });
    separator(popup, "mipOrgSep1");
    for (int i = 0; i < 4; ++i) {
        const uint8_t kind = kinds[i].second;
        const QByteArray name = QByteArray("mipOrg") + kinds[i].first;
        item(name.constData(), QString::fromLatin1(newCaptions[i]), [&o, kind] { o.Organize.NewCategory(kind, true); });
    }
    separator(popup, "mipOrgSep2");
    item("mipOrgProperties", QStringLiteral("&Properties..."), [&o] { o.Organize.Properties(true); });
    item("mipOrgTrustees", QStringLiteral("Rig&hts..."), [&o] { o.Organize.Rights(true); });
    item("mipOrgRename", QStringLiteral("Re&name"), [&o] { o.Organize.Rename(true); });
    item("mipOrgRead", QStringLiteral("Read &pictures..."), [&o] { o.Organize.ReadPictures(true); });
    item("mipOrgDelete", QStringLiteral("Delete"), [&o] { o.Organize.Delete(true); });
    separator(popup, "mipOrgSep3");
    place("mipOrgWaypoints");
    place("mipOrgMergeRoutes");
    separator(popup, "mipOrgSep4");
    item("mipOrgFilter", QStringLiteral("Filter pictures..."), [this] { ViewCommands().Filter(true); })
        ->setCheckable(true);
    item("mipOrgRemoveFilter", QStringLiteral("&Remove filter"), [this] { ViewCommands().RemoveFilter(true); });
    separator(popup, "mipOrgSep5");
    place("mipOrgProjectMaps");
    separator(popup, "mipOrgSep6");
    // Its handler is empty: the item only shows its text, and choosing it does no more than
    // refresh the command states.
    item("mipOrgNoAction", QString::fromUtf8("Keine Aktion möglich"), [] {});
    for (TXspSkinTreeView* tree : {trvOrganizeTags, trvOrganizeFolders, trvOrganizeRoutes, trvOrganizeProjects}) {
        // After the trees' own handler, which remembers the node under the mouse.
        connect(tree, &QWidget::customContextMenuRequested, this, [this, tree](const QPoint& Pos) {
            // The position is in viewport coordinates, which itemAt() expects, so it must also be
            // mapped through the viewport; mapping it through the tree would ignore the viewport's
            // offset inside the frame. The states are set before exec(), which blocks until the
            // menu closes.
            PrepareOrganizePopup(tree->itemAt(Pos))->exec(tree->viewport()->mapToGlobal(Pos));
        });
        tree->setAcceptDrops(true);
        tree->viewport()->setAcceptDrops(true);
        // Mouse and drag events of a tree arrive at its viewport, so the filter goes there and not
        // on the tree. The host exists by now because Organize() ran at the top.
        tree->viewport()->installEventFilter(organizeHost_.get());
    }
}
