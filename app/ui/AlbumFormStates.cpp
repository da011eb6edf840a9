// The album window's command states, settings looks, check marks, status and view modes:
// the form takes a snapshot of itself, asks the rules (AlbumCommandStates.h,
// AlbumCheckMarks.h, AlbumStatus.h, AlbumViewModes.h) and applies their answer.

#include "app/ui/AlbumForm.h"

#include "app/core/OrvelaGlobals.h"
#include "app/ui/AlbumPictureCommands.h"
#include "app/ui/AlbumPictureEditing.h"
#include "app/ui/AlbumPictureTools.h"
#include "app/ui/MainForm.h"
#include "app/ui/PictureViewEvents.h"
#include "app/ui/PresentationMenus.h"
#include "app/ui/ToolBarLooks.h"
#include "common/base/XValueText.h"
#include "controls/views/ImageView.h"
#include "controls/views/ThumbView.h"
#include "kartiva/mapintf/KartivaMap_TLB.h"
#include "model/widgets/CategoryTree.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStackedLayout>
#include <QTextEdit>

#include <cmath>

namespace {

// The map control's interface when the control exists.
IKorMapControl* MapControl(TAlbumForm& Form)
{
    // Both the client object and the control inside it are tested, so a map client whose control
    // is not there yields null too. Callers take null as "no map" and skip their map work.
    if (!Form.FMapControl || !Form.FMapControl->Control())
        return nullptr;
    return Form.FMapControl->GetControlInterface();
}

// The tests run from the specific to the general: a line edit or memo is recognised by its type
// before the map panel is asked whether it contains the focus. A line edit inside the map panel is
// therefore reported as Edit, not Map.
TActiveControl ActiveControlOf(TAlbumForm& Form)
{
    QWidget* focus = QApplication::focusWidget();
    // Focus in another window, or no focus at all, counts as Other, so an edit field elsewhere
    // does not steer this window's commands. isAncestorOf stays within one window, so a dialog
    // owned by the form is not taken for a part of it.
    if (!focus || (focus != &Form && !Form.isAncestorOf(focus)))
        return TActiveControl::Other;
    if (qobject_cast<QLineEdit*>(focus))
        return TActiveControl::Edit;
    if (qobject_cast<QTextEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus))
        return TActiveControl::Memo;
    if (focus == static_cast<QWidget*>(Form.FThumbView))
        return TActiveControl::ThumbView;
    if (focus == static_cast<QWidget*>(Form.FImageView))
        return TActiveControl::PictureView;
    if (focus == static_cast<QWidget*>(Form.FPresentationView))
        return TActiveControl::PresentationStrip;
    if (Form.pnMapClient && Form.pnMapClient->isAncestorOf(focus))
        return TActiveControl::Map;
    return TActiveControl::Other;
}

// Each field of S is optional, and an unset one leaves that property of the item as it is. Most
// values are compared before they are set, because this runs repeatedly for the same items and a
// needless change would cost signals and repaints. Actions are finished in the first branch; other
// items are handled as widgets.
void ApplyState(QObject* Item, const TCommandState& S)
{
    if (auto* action = qobject_cast<QAction*>(Item)) {
        if (S.Enabled && action->isEnabled() != *S.Enabled)
            action->setEnabled(*S.Enabled);
        if (S.Visible && action->isVisible() != *S.Visible)
            action->setVisible(*S.Visible);
        if (S.Checked) {
            // Qt ignores setChecked on an action that is not checkable, so this has to come first.
            // A changed mark emits toggled but not triggered, so handlers connected to triggered
            // do not run from here.
            action->setCheckable(true);
            action->setChecked(*S.Checked);
        }
        if (S.Caption && action->text() != *S.Caption)
            action->setText(*S.Caption);
        if (S.Hint)
            action->setToolTip(*S.Hint);
        if (S.Shortcut && action->shortcut() != *S.Shortcut)
            action->setShortcut(*S.Shortcut);
        return;
    }
    auto* widget = qobject_cast<QWidget*>(Item);
    if (!widget)
        return;
    if (S.Enabled && widget->isEnabled() != *S.Enabled)
        widget->setEnabled(*S.Enabled);
    // isHidden is the opposite of the wanted value, so equality means a change is due. It reports
    // the widget's own setting, whereas isVisible is also false when a parent is hidden: a button
    // on a hidden page with Visible true has isHidden false, false == true fails, and nothing is
    // set needlessly.
    if (S.Visible && widget->isHidden() == *S.Visible)
        widget->setVisible(*S.Visible);
    if (S.Hint)
        widget->setToolTip(*S.Hint);
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        if (S.Checked) {
            // As with actions, the button must be checkable before it accepts a mark.
            button->setCheckable(true);
            button->setChecked(*S.Checked);
        }
        if (S.Caption && button->text() != *S.Caption)
            button->setText(*S.Caption);
    }
    // The picture index applies to this button type alone; for other widgets ImageIndex is
    // ignored. The index is assigned as a field, so the repaint is requested explicitly, and just
    // when the index differs.
    if (auto* speed = qobject_cast<TXspSkinSpeedButton*>(widget); speed && S.ImageIndex &&
                                                                  speed->ImageIndex != *S.ImageIndex) {
        speed->ImageIndex = *S.ImageIndex;
        speed->update();
    }
}

// The main window's status panels.
class TMainStatusPanels : public IAlbumStatusPanels {
public:
    explicit TMainStatusPanels(TMainForm& Main) : main_(Main) {}
    void SetPanel(int Panel, const QString& Text, const QString& Hint) override
    {
        // Panel indexes the array directly, so callers must pass a valid position; a position
        // without a label is passed over.
        if (QLabel* label = main_.sbbPanels[size_t(Panel)]) {
            label->setText(Text);
            label->setToolTip(Hint);
        }
    }

private:
    TMainForm& main_;
};

} // namespace

// The view modes' needs of the window.
class TAlbumForm::TViewModeHost : public IViewModeHost {
public:
    explicit TViewModeHost(TAlbumForm& Form) : form_(Form) {}
    bool ConfirmPendingEdits() override { return form_.logic_->CategoryTrees.TryConfirmPendingEdits(); }
    void StopSlideShow() override
    {
        if (IFullScreenForm* full = GetFullScreenForm())
            full->StopSlideShow();
    }
    IAlbumThumbnails& Thumbs() override { return form_.ThumbView(); }
    void UpdateCurrentPicture() override { form_.logic_->PictureList.UpdateCurrentPicture(); }
    void RepaintMap() override { form_.RepaintMap(); }
    void ClearMapPictures() override { form_.logic_->State.FMapPictures.Clear(); }
    bool MapPanelRolled() override { return form_.pnMap->RollState(); }
    bool TimeLineWanted() override { return HasFlag(GetUserSettings()->GetViewOpts(), 5); }
    void SetMapPanelTag(int Tag) override { form_.pnMap->setProperty("Tag", Tag); }
    bool HasCurrentPicture() override { return bool(form_.logic_->State.FCurrentPicture); }
    // First half of showing a picture: it looks up the current picture's display image, keeps it
    // in graphic_ and reports whether there is one. ShowPicture then hands it to the view. False
    // means no current picture, unregistered classes, nothing found, or an object that is not a
    // graphic.
    bool TakeLoadedDisplayPicture() override
    {
        TAlbumFormState& s = form_.logic_->State;
        if (!s.FCurrentPicture || !s.FClassesRegistered)
            return false;
        const Variant key(int32_t(s.FCurrentPicture->GetId()));
        TObject* object = s.FObjectLoader->GetObject(s.FDisplayImageClass, key, false);
        graphic_ = dynamic_cast<TKorGraphic*>(object);
        // The test is on object, not on graphic_: an object of another type fails the cast but was
        // still obtained from the loader and has to be given back.
        if (object)
            s.FObjectLoader->UnlockObject(s.FDisplayImageClass, key);
        return graphic_ != nullptr;
    }
    void ClearPicture() override
    {
        if (form_.FImageView) {
            form_.FImageView->SetGraphic(nullptr);
            form_.FImageView->SetEmptyText(QString());
        }
    }
    void ShowPicture(bool Loaded, const QString& EmptyText) override
    {
        if (!form_.FImageView)
            return;
        // With Loaded false the view gets no graphic, even if graphic_ is still set, and the empty
        // text is there to explain why.
        form_.FImageView->SetGraphic(Loaded ? graphic_ : nullptr);
        form_.FImageView->SetEmptyText(EmptyText);
        // Forgotten after use, so a later call cannot show the previous picture again without a
        // new TakeLoadedDisplayPicture.
        graphic_ = nullptr;
    }
    // The thumbnail view and the picture view share one pair of scroll bars. The view passed in
    // receives both bars and the other is detached; passing null or some third widget detaches
    // both.
    void AttachScrollBars(QWidget* View) override
    {
        if (!form_.FThumbView || !form_.FImageView)
            return;
        const bool thumbs = View == form_.FThumbView;
        const bool picture = View == form_.FImageView;
        form_.FThumbView->SetHorzScrollBar(thumbs ? form_.scrlPictureH : nullptr);
        form_.FThumbView->SetVertScrollBar(thumbs ? form_.scrlPictureV : nullptr);
        form_.FImageView->SetHorzScrollBar(picture ? form_.scrlPictureH : nullptr);
        form_.FImageView->SetVertScrollBar(picture ? form_.scrlPictureV : nullptr);
        // A null View leaves the current page of the stack in place, since there is nothing to
        // bring to the front.
        if (auto* stack = qobject_cast<QStackedLayout*>(form_.pnPictureView->layout()); stack && View)
            stack->setCurrentWidget(View);
    }
    void UpdateCheckMarks() override { form_.UpdateCheckMarks(); }
    void ShowExtendedToolBar(bool Visible) override
    {
        IFullScreenForm* full = GetFullScreenForm();
        if (!full)
            return;
        if (QWidget* bar = full->Form()->findChild<QWidget*>(QStringLiteral("tbExtended")))
            bar->setVisible(Visible);
        // Its title line names the picture shown from the start, not only after a move.
        if (Visible)
            full->SetTitle(form_.logic_->Properties.Panel.Title.Text);
    }
    void BeginWaitCursor() override { form_.BeginWaitCursor(); }
    void EndWaitCursor() override { form_.EndWaitCursor(); }
    void PreloadPicture(int32_t Id) override
    {
        TAlbumFormState& s = form_.logic_->State;
        ComPtr<IOrvelaPicture> picture = form_.logic_->CategoryFilter.FindPictureById(Id);
        if (!picture || !s.FClassesRegistered)
            return;
        // The original is chosen when the image setting is 1 and the picture has one; otherwise
        // the display image is used. With setting 1 and a picture without an original, the display
        // class is therefore asked for, rather than an object that cannot exist.
        const uint16_t cls = GetUserSettings()->GetViewImageState() == 1 && IsTrue(picture->HasOriginalImage())
                                 ? s.FOriginalImageClass
                                 : s.FDisplayImageClass;
        const Variant key{int32_t(Id)};
        // A picture not loaded yet is left to the loader's background load.
        if (s.FObjectLoader->GetObject(cls, key, false))
            s.FObjectLoader->UnlockObject(cls, key);
    }

private:
    TAlbumForm& form_;
    // Carries the graphic from TakeLoadedDisplayPicture to ShowPicture and is null otherwise. This
    // class does not delete it.
    TKorGraphic* graphic_ = nullptr;
};

// The window's commands that the picture view events and the other parts of its logic
// start.
class TAlbumForm::TViewModeCommands : public IAlbumPictureCommands {
public:
    explicit TViewModeCommands(TAlbumForm& Form) : form_(Form) {}
    void DeletePictures(int Action, int ExtraChoices) override { form_.DeletePictures(Action, ExtraChoices); }
    void OpenSeries() override { form_.PictureCommands().OpenSeries(); }
    void OpenDocument() override { form_.PictureEditing().OpenDocument(); }
    void SetViewMode(int Mode) override { form_.SetViewMode(Mode); }
    bool FullScreenVisible() override
    {
        IFullScreenForm* full = GetFullScreenForm();
        return full && full->IsVisible();
    }
    int FullScreenReturnMode() override
    {
        IFullScreenForm* full = GetFullScreenForm();
        const int tag = full ? full->Tag() : 0;
        // Tags above 1 fall back to mode 0, while 0 and 1 are returned as they are: a tag of 1
        // gives 1, a tag of 3 gives 0. Without a full-screen window the result is also 0.
        return tag > 1 ? 0 : tag;
    }
    void StopSlideShow() override
    {
        if (IFullScreenForm* full = GetFullScreenForm())
            full->StopSlideShow();
    }
    void SetFullScreenTitle(const QString& Title) override
    {
        // The one full-screen window shows the title of the window that lent it its panels;
        // while it is closed, of the window that filled its panel last.
        IFullScreenForm* full = GetFullScreenForm();
        if (full && (!full->AlbumWindow() || full->AlbumWindow() == &form_))
            full->SetTitle(Title);
    }
    bool CanAssignPictures() override { return form_.CanEditSelection(true); }
    void AssignPictures(int Kind) override { form_.AssignPictures(Kind); }
    void UpdateViewMenuChecks() override { form_.UpdateCheckMarks(); }
    // Returns false and leaves Pixel untouched when there is no control, no map is loaded, or the
    // position has no finite pixel. A true result does not mean the point is in view: nothing is
    // clipped here, so callers compare with MapSize if that matters.
    bool MapPixelOf(double Latitude, double Longitude, QPoint& Pixel) override
    {
        TKorMapControlClient* map = form_.FMapControl.get();
        if (!map || !map->Control() || map->GetControlInterface()->MapCount() == 0)
            return false;
        double x = 0, y = 0;
        map->WGS84PosToPixel(Latitude, Longitude, x, y);
        // Infinity and NaN have no integer value, so they must be sorted out before the rounding
        // below.
        if (!std::isfinite(x) || !std::isfinite(y))
            return false;
        // Rounds to the nearest pixel rather than cutting off, with halves going away from zero:
        // 10.6 becomes 11 and -0.5 becomes -1.
        Pixel = QPoint(int(std::lround(x)), int(std::lround(y)));
        return true;
    }
    QSize MapSize() override { return form_.FMapControlWidget ? form_.FMapControlWidget->size() : QSize(); }
    void MapMoveTo(double Latitude, double Longitude) override
    {
        if (TKorMapControlClient* map = form_.FMapControl.get(); map && map->Control())
            map->MoveTo(Latitude, Longitude, true);
    }

private:
    TAlbumForm& form_;
};

// Must run before ViewModes is first used, because that method dereferences viewModeHost_ without
// a test. An existing commands object is kept, so references already handed out by WindowCommands
// stay valid.
void TAlbumForm::InstallStates()
{
    viewModeHost_ = std::make_shared<TViewModeHost>(*this);
    if (!viewModeCommands_)
        viewModeCommands_ = std::make_shared<TViewModeCommands>(*this);
}

// Creates the commands object on first use, so it can be called before InstallStates.
IAlbumPictureCommands& TAlbumForm::WindowCommands()
{
    if (!viewModeCommands_)
        viewModeCommands_ = std::make_shared<TViewModeCommands>(*this);
    return *viewModeCommands_;
}

// The view modes object receives the full-screen form in its constructor, so it is rebuilt when
// that form appears, goes or is replaced; otherwise it just gets the current controls. A rebuild
// destroys the old object, so callers should use the returned reference at once and not store it.
TAlbumViewModes& TAlbumForm::ViewModes()
{
    TViewModeControls c;
    c.AlbumWindow = this;
    c.ThumbView = FThumbView;
    c.PictureView = FImageView;
    c.Picture = pnPicture->Content();
    c.PictureClient = pnPictureClient;
    c.Map = pnMap->Content();
    c.MapClient = pnMapClient;
    c.TimeLineBar = tbPicture3;
    c.MarkedBox = findChild<QWidget*>(QStringLiteral("tbbPicMarked"));
    c.MapControl = FMapControlWidget;
    c.ScrollH = scrlPictureH;
    c.ScrollV = scrlPictureV;
    // The views come and go with the window's showing: the controls are taken afresh.
    if (!viewModes_ || viewModes_->FullScreen() != GetFullScreenForm())
        viewModes_ = std::make_unique<TAlbumViewModes>(*viewModeHost_, c, GetFullScreenForm());
    else
        viewModes_->SetControls(c);
    return *viewModes_;
}

int TAlbumForm::ViewMode()
{
    // Without the thumbnail view the mode is 0. The snapshots ask for the mode at times when the
    // views may not exist, and this keeps them from building the view modes object then.
    if (!FThumbView)
        return 0;
    return ViewModes().ViewMode();
}

void TAlbumForm::SetViewMode(int Mode)
{
    if (logic_->State.FDestroying || !FThumbView)
        return;
    ViewModes().SetViewMode(Mode);
}

// Looks among the window's registered commands first, then in the cache, then among child widgets
// and lastly child actions. Registered commands are not cached, so a newly registered one is found
// at once.
QObject* TAlbumForm::CommandItem(const QString& Name)
{
    if (QAction* action = Command(Name))
        return action;
    // find tells a name remembered as null from one not looked up yet; the former returns null
    // here without searching the child tree again. An item created after such a miss stays unknown
    // until UpdateAll clears the cache.
    const auto it = commandItems_.find(Name);
    if (it != commandItems_.end())
        return it->second;
    QObject* item = findChild<QWidget*>(Name);
    if (!item)
        item = findChild<QAction*>(Name);
    // Unknown names are remembered too: the rules name every command on every idle turn.
    commandItems_[Name] = item;
    return item;
}

void TAlbumForm::ApplyCommandStates(const TCommandStates& States)
{
    for (const auto& [name, state] : States.Items()) {
        // ApplyPresentationState is offered each name first and what it accepts goes no further.
        // Names starting with # stand for no widget or action; the "#tab:" ones are applied by
        // ApplyUserSettings.
        if (ApplyPresentationState(name, state) || name.startsWith(QLatin1Char('#')))
            continue;
        if (QObject* item = CommandItem(name))
            ApplyState(item, state);
    }
}

// Gathers all that the command rules look at into one value, so that they decide without touching
// the window. Whatever is absent, such as a database, a selected node or a map, leaves its fields
// at their defaults.
TAlbumCommandSnapshot TAlbumForm::CommandSnapshot()
{
    TAlbumFormState& s = logic_->State;
    TAlbumCommandSnapshot r;
    IOrvelaDatabase* db = s.FDatabase.Get();
    // No database counts as not writable.
    r.Writable = db && !IsTrue(db->IsReadOnly());
    if (db) {
        ComPtr<IOrvelaServer> server = db->GetServer();
        r.ServerAlbum = bool(server);
        // A convenience for the user only: the album server checks every write itself.
        if (server && r.Writable) {
            ComPtr<IOrvelaTrustees> trustees = db->GetTrustees();
            ComPtr<IOrvelaUser> user = server->GetCurrentUser();
            r.MapTrusteeRights = trustees && user && IsTrue(trustees->HasEffectiveRights(user.Get(), 0x90));
        }
        if (ComPtr<IOrvelaUndo> undo = GetUndo()) {
            // The undo and redo lists are asked for by the album's identifier, so this window
            // shows the steps of its own album. A caption is requested only when the count is
            // above 0; otherwise it stays empty.
            const QString id = db->GetIdentifier();
            r.UndoCount = undo->GetUndoCount(id);
            r.UndoCaption = r.UndoCount > 0 ? undo->GetUndoCaption(id) : QString();
            r.RedoCount = undo->GetRedoCount(id);
            r.RedoCaption = r.RedoCount > 0 ? undo->GetRedoCaption(id) : QString();
        }
    }
    if (const TCategoryNodeData* node = SelectedNodeData())
        r.Node = TCommandNode{node->Kind, node->NodeType, node->ObjectId};
    IAlbumThumbnails& thumbs = ThumbView();
    if (FThumbView) {
        r.Marked = thumbs.GetMarkedCount();
        r.Focus = thumbs.FocusIndex();
        r.Count = thumbs.GetCount();
        // The focus index has to lie from 0 to Count - 1 before GetItem may be called. In an empty
        // list no index passes, and FocusedType keeps its default.
        if (r.Focus >= 0 && r.Focus < r.Count)
            r.FocusedType = thumbs.GetItem(r.Focus)->ClientByte;
    }
    if (s.FCurrentPicture) {
        r.Cur = true;
        r.CurType = s.FCurrentPicture->GetPicType();
        r.CurHasAudio = IsTrue(s.FCurrentPicture->HasAudio());
    }
    r.AudioState = PictureTools().PlayerState();
    r.Mode = ViewMode();
    if (FPresentationView) {
        IAlbumThumbnails& strip = PresentationView();
        // A negative index means that the strip has no focused marked item; the id is then 0 and
        // GetItem is not called.
        const int focus = strip.GetFocusedMarked();
        r.StripFocus = focus >= 0;
        r.StripFocusId = r.StripFocus ? strip.GetItem(focus)->Id : 0;
    }
    // MapShown is a callback that may not be set, hence the test before the call. Unset counts as
    // a hidden map, and the three scale values are then not read.
    r.Map = MapShown && MapShown();
    if (IKorMapControl* map = r.Map ? MapControl(*this) : nullptr) {
        r.MapScale = map->Get_scale();
        r.MapScaleMin = map->Get_ScaleMin();
        r.MapScaleMax = map->Get_ScaleMax();
    }
    r.MapPanelRolled = pnMap->RollState();
    r.SeriesOpen = s.FOpenSeriesId > 0;
    r.HasPictureFilters = !s.FPictureFilters.empty();
    r.ViewOpts = GetUserSettings()->GetViewOpts();
    r.Active = ActiveControlOf(*this);
    r.ClipboardHasText = !QGuiApplication::clipboard()->text().isEmpty();
    r.RoutesPage = pcOrganize->currentWidget() == tsOrganizeRoutes;
    // The remembered route selection is used, not the tree's current node, so the rules know the
    // route while another page is in front.
    r.LastRouteObjectId = s.FLastRouteSelection.ObjectId;
    r.HasMapWaypoints = !s.FMapWaypoints.isEmpty();
    r.SearchTextEmpty = txtOrganizeSearch->text().isEmpty();
    r.SearchTag = txtOrganizeSearch->property("Tag").toInt();
    r.PropsModified = s.FPropsModified;
    if (IOrvelaComposition* presentation = logic_->Presentations.FPresentation.Get()) {
        r.Presentation = true;
        r.PresentationIsDefault = IsTrue(presentation->IsDefaultEntry());
        r.PresentationItems = presentation->GetItemCount();
    }
    return r;
}

bool TAlbumForm::CanEditSelection(bool Multi)
{
    // The :: is needed: inside the class the member of the same name hides the free function that
    // holds the rule. A full snapshot is taken for each call, so the answer reflects the present
    // selection.
    return ::CanEditSelection(CommandSnapshot(), Multi);
}

void TAlbumForm::UpdateCommands()
{
    if (logic_->State.FDestroying)
        return;
    TAlbumCommandSnapshot snapshot = CommandSnapshot();
    // The callback gets the snapshot before the rules run, and so before any command has changed.
    if (OnCommandSnapshot)
        OnCommandSnapshot(snapshot);
    // The rules run to the end before anything is applied: a failure leaves the states.
    const TCommandStates states = ::UpdateCommands(snapshot);
    if (IKorMapControl* map = MapControl(*this))
        map->Set_enabled(snapshot.Map);
    ApplyCommandStates(states);
    // These two controls are looked up in the full-screen form itself, and only by the window it
    // currently belongs to, so that several album windows do not overwrite each other's state. An
    // unset Enabled disables them here, while ApplyState would leave the item alone.
    if (IFullScreenForm* full = GetFullScreenForm(); full && full->AlbumWindow() == this)
        for (const char* name : {"tbbDiashowRun", "slDiashow"})
            if (auto* control = full->Form()->findChild<QWidget*>(QString::fromLatin1(name)))
                if (const TCommandState* state = states.Find(QString::fromLatin1(name)))
                    control->setEnabled(state->Enabled.value_or(false));
}

void TAlbumForm::ApplyUserSettings()
{
    if (logic_->State.FDestroying)
        return;
    TUserSettings* settings = GetUserSettings();
    // Only FThumbView is tested, so the picture view and the presentation strip must exist
    // whenever it does.
    if (FThumbView) {
        const int size = settings->GetThumbSize();
        const QSize ratio = settings->GetThumbRatio();
        // The gap is a twentieth of the thumbnail size in whole pixels: 120 gives 6, 50 gives 2,
        // and sizes below 20 give 0.
        const auto spacing = uint16_t(size / 20);
        FThumbView->SetThumbnailSize(size, TAspectRatio{uint32_t(ratio.width()), uint32_t(ratio.height())}, spacing,
                                     spacing);
        FThumbView->SetQuality(settings->GetViewQuality());
        FImageView->SetQuality(settings->GetViewQuality());
        FPresentationView->SetQuality(settings->GetViewQuality());
    }
    if (IKorMapControl* map = MapControl(*this)) {
        map->Set_DrawQuality(settings->GetViewQuality());
        map->Refresh();
    }
    IFullScreenForm* full = GetFullScreenForm();
    IOrvelaDatabase* db = logic_->State.FDatabase.Get();
    TAlbumSettingsSnapshot s;
    s.ViewOpts = settings->GetViewOpts();
    s.OrganizeRolled = pnOrganizeEdit->RollState();
    s.PresentationRolled = pnPresentation->RollState();
    s.EditRolled = pnEdit->RollState();
    s.FullScreenVisible = full && full->IsVisible();
    // Without a database all four options count as off.
    s.UseTags = db && AlbumOptionOn(db, QStringLiteral("UseTags"));
    s.UseFolders = db && AlbumOptionOn(db, QStringLiteral("UseFolders"));
    s.UseRoutes = db && AlbumOptionOn(db, QStringLiteral("UseRoutes"));
    s.UseProjects = db && AlbumOptionOn(db, QStringLiteral("UseProjects"));
    const TCommandStates states = UserSettingsStates(s);
    ApplyCommandStates(states);
    // ApplyCommandStates skips the "#tab:" entries because a tab's visibility belongs to the page
    // control, not to the page widget. An entry that leaves Visible unset shows its tab.
    for (QWidget* page : {tsOrganizeTags, tsOrganizeFolders, tsOrganizeRoutes, tsOrganizeProjects})
        if (const TCommandState* state = states.Find(QStringLiteral("#tab:") + page->objectName()))
            pcOrganize->setTabVisible(pcOrganize->indexOf(page), state->Visible.value_or(true));
    if (mainForm_) {
        const bool big = HasFlag(s.ViewOpts, 10);
        for (const char* name : {"tbOrganize", "tbPicture1", "tbPicture2", "tbMap1", "tbPresentation1", "tbPresentation2"})
            if (auto* bar = findChild<TXspSkinToolBar*>(QString::fromLatin1(name)))
                SetToolBarLargeButtons(bar, big, mainForm_->ImageList(0), mainForm_->ImageList(1));
    }
    // Comes after the states and button sizes have been applied, because the limits depend on
    // which tool bars are shown and how high they are.
    UpdatePanelConstraints();
    logic_->CategoryTrees.UpdateOfflineMediaNodes();
}

void TAlbumForm::UpdatePanelConstraints()
{
    TPanelGeometry g;
    g.ClientWidth = width();
    g.OrganizeEditClientHeight = pnOrganizeEdit->Content()->height();
    g.PictureMapHeight = pnPictureMap->height();
    g.PictureHeight = pnPicture->height();
    g.PictureClientHeight = pnPictureClient->height();
    g.SplitterHeight = splPictureMap->handleWidth();
    // A bar counts unless it is hidden itself, even while the whole window is not on screen yet.
    // Two shown bars of 26 pixels and a hidden third add up to 52.
    for (QWidget* bar : {findChild<QWidget*>(QStringLiteral("tbPicture1")), static_cast<QWidget*>(tbPicture2),
                         static_cast<QWidget*>(tbPicture3)})
        if (bar && !bar->isHidden())
            g.VisibleToolBarsHeight += bar->height();
    // The minimum edit height may come out above its maximum; the smaller of the two is then used,
    // so 200 and 150 give a minimum of 150.
    const TPanelConstraints c = PanelConstraints(g);
    pnOrganizeEdit->setMinimumWidth(c.OrganizeEditWidth.Min);
    pnOrganizeEdit->setMaximumWidth(c.OrganizeEditWidth.Max);
    pnPresentation->setMinimumWidth(c.PresentationWidth.Min);
    pnPresentation->setMaximumWidth(c.PresentationWidth.Max);
    // The heights are the rolled-out panels' limits: a rolled-up panel keeps its bar only.
    if (!pnEdit->RollState())
        pnEdit->setMinimumHeight(std::min(c.EditHeight.Min, c.EditHeight.Max));
    // A rolled-up map panel keeps its present maximum; the new limit reaches it on the first call
    // after it is rolled out.
    if (!pnMap->RollState())
        pnMap->setMaximumHeight(c.MapHeight.Max);
}

TAlbumCheckSnapshot TAlbumForm::CheckSnapshot()
{
    TUserSettings* settings = GetUserSettings();
    TAlbumCheckSnapshot s;
    s.Mode = ViewMode();
    // The view's actual width is preferred to the stored setting, which serves while there is no
    // view.
    s.ThumbSize = FThumbView ? FThumbView->GetThumbnailWidth() : settings->GetThumbSize();
    s.Details = settings->GetThumbDetailsDefault();
    // The fields are added in the order of the sort options, each with its descending flag.
    // Without sort options the list stays empty.
    if (IOrvelaSortOptions* sort = settings->GetSort())
        for (int i = 0; i < sort->GetCount(); ++i)
            s.Sort.emplace_back(sort->GetField(i), IsTrue(sort->GetDescending(i)));
    s.HasPictureFilters = !logic_->State.FPictureFilters.empty();
    s.ViewOpts = settings->GetViewOpts();
    s.ViewImageState = settings->GetViewImageState();
    s.MapOptions = settings->GetMapOptions();
    IOrvelaDatabase* db = logic_->State.FDatabase.Get();
    s.ServerAlbum = db && db->GetServer();
    if (IOrvelaComposition* presentation = logic_->Presentations.FPresentation.Get())
        s.Presentation = VariantToDisplayText(presentation->GetAttribute(QStringLiteral("Name")));
    if (PresentationMenus())
        s.PresentationEntries = PresentationMenus()->PresentationEntries();
    return s;
}

void TAlbumForm::UpdateCheckMarks()
{
    if (logic_->State.FDestroying)
        return;
    const TAlbumCheckSnapshot snapshot = CheckSnapshot();
    ApplyCommandStates(::UpdateCheckMarks(snapshot));
}

void TAlbumForm::UpdateStatus()
{
    if (logic_->State.FDestroying)
        return;
    TAlbumStatusSnapshot s;
    s.PictureViewShowsPicture = FImageView && !FImageView->isHidden() && FImageView->Graphic();
    s.Zoom = FImageView ? FImageView->GetZoomPercent() : 100;
    IKorMapControl* map = MapControl(*this);
    s.MapEnabled = map && map->Get_enabled();
    s.MapScale = map ? map->Get_scale() : 0;
    QWidget* scaleButton = findChild<QWidget*>(QStringLiteral("tbbViewMapZoomCustom"));
    // The button's Tag property holds the scale last written on it, for comparison with the map's
    // present scale. Without the button the present scale stands in for it, so the two are equal.
    s.ScaleTag = scaleButton ? scaleButton->property("Tag").toInt() : s.MapScale;
    s.Pictures = FThumbView ? ThumbView().GetCount() : 0;
    if (MapCursorPosition) {
        const QPointF position = MapCursorPosition();
        // The point carries longitude in x and latitude in y, the reverse of the usual spoken
        // order.
        s.CursorLatitude = position.y();
        s.CursorLongitude = position.x();
    }
    if (MapName)
        s.MapName = MapName();
    const TAlbumStatusTexts texts = AlbumStatusTexts(s, QLocale(), FormatCoordinate);
    if (auto* zoom = findChild<QAbstractButton*>(QStringLiteral("tbbViewPicZoomTo")))
        zoom->setText(texts.ZoomTo);
    if (texts.ScaleChanged && scaleButton) {
        // The new scale is stored with the text; otherwise the next call would compare with the
        // old one and write the caption again.
        scaleButton->setProperty("Tag", s.MapScale);
        if (auto* button = qobject_cast<QAbstractButton*>(scaleButton))
            button->setText(texts.Scale);
    }
    if (!mainForm_)
        return;
    TMainStatusPanels panels(*mainForm_);
    // The panels belong to the main window and are shared by its album windows, so the writer is
    // told whether this one is active. The zoom and scale buttons above are this window's own and
    // are updated either way.
    WriteStatusPanels(texts, mainForm_->ActiveAlbumForm() == this, panels);
}

void TAlbumForm::UpdateAll()
{
    if (logic_->State.FDestroying)
        return;
    BuildModuleMenus();
    BuildPresentationMenus();
    // Cleared after the menus are rebuilt and before states are applied: the cache may hold
    // pointers to replaced menu items, or nulls for names that exist only now. The calls below
    // then look each name up afresh.
    commandItems_.clear();
    ApplyUserSettings();
    UpdateCheckMarks();
    UpdateStatus();
}
