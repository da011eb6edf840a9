/*
 * Decides from one snapshot of the album window which commands are enabled or visible and which
 * captions, hints and shortcuts they carry. UpdateCommands first works out whether exactly one
 * picture, or at least one, may be edited, then passes the snapshot and one shared result through
 * a helper for each menu area. The helpers write different item names, so their order does not
 * matter. TCommandStates holds the result by name with optional fields, and its queries supply a
 * default for whatever was not set.
 */
#include "app/ui/AlbumCommandStates.h"

const char* const PresModuleEditItem = "#PresModuleEditItem";
const char* const SCaptionUndo = "Undo";
const char* const SCaptionRedo = "Restore";
const char* const SStepNotAvailable = "Not available";
const char* const SCaptionResolve = "Resolve";
const char* const SCaptionDelete = "Delete";
const char* const SHintPlay = "Play";
const char* const SHintStop = "Stop";

// Returns null for a name that no rule has written, without adding an entry. The pointer refers
// into the container and must not outlive it.
const TCommandState* TCommandStates::Find(const QString& Name) const
{
    const auto it = items_.find(Name);
    return it == items_.end() ? nullptr : &it->second;
}

bool TCommandStates::Enabled(const QString& Name) const
{
    const TCommandState* s = Find(Name);
    // An unknown name or an unset field counts as disabled, so a command becomes available only
    // when a rule says so.
    return s && s->Enabled.value_or(false);
}

bool TCommandStates::Visible(const QString& Name) const
{
    const TCommandState* s = Find(Name);
    // The default is the opposite of Enabled: an item is visible until a rule hides it.
    return !s || s->Visible.value_or(true);
}

bool TCommandStates::Checked(const QString& Name) const
{
    const TCommandState* s = Find(Name);
    return s && s->Checked.value_or(false);
}

QString TCommandStates::Caption(const QString& Name) const
{
    const TCommandState* s = Find(Name);
    // An unset caption and an empty one look the same here; a caller that must tell them apart
    // needs Find.
    return s && s->Caption ? *s->Caption : QString();
}

bool TCommandStates::HasShortcut(const QString& Name) const
{
    const TCommandState* s = Find(Name);
    // A stored but empty key sequence counts as no shortcut; EditMenu stores one for its disabled
    // commands.
    return s && s->Shortcut && !s->Shortcut->isEmpty();
}

// Touches only the Enabled field, creating the entry if needed, so visibility, checks and captions
// set earlier for the same names survive. SetVisible and SetChecked do the same for their own
// field.
void TCommandStates::SetEnabled(std::initializer_list<const char*> Names, bool Value)
{
    for (const char* name : Names)
        items_[QString::fromLatin1(name)].Enabled = Value;
}

void TCommandStates::SetVisible(std::initializer_list<const char*> Names, bool Value)
{
    for (const char* name : Names)
        items_[QString::fromLatin1(name)].Visible = Value;
}

void TCommandStates::SetChecked(std::initializer_list<const char*> Names, bool Value)
{
    for (const char* name : Names)
        items_[QString::fromLatin1(name)].Checked = Value;
}

// With Multi at least one marked picture is enough, otherwise exactly one: three marked pictures
// give true with Multi and false without. The album must be writable, and a node must be selected
// that is not the recycle bin (type 8). The single answer therefore implies the multiple one.
bool CanEditSelection(const TAlbumCommandSnapshot& S, bool Multi)
{
    const bool marked = Multi ? S.Marked > 0 : S.Marked == 1;
    return S.Writable && marked && S.Node && S.Node->NodeType != 8;
}

namespace {

QString StepCaption(const char* Verb, int Steps, const QString& Next)
{
    QString caption = QString::fromLatin1(Verb);
    // Zero steps give "Undo: Not available". With steps and the next action "Rotate" the result is
    // "Undo: Rotate", and with an empty action name just "Undo".
    if (Steps < 1)
        return caption + QStringLiteral(": ") + QString::fromLatin1(SStepNotAvailable);
    if (!Next.isEmpty())
        caption += QStringLiteral(": ") + Next;
    return caption;
}

void EditMenu(const TAlbumCommandSnapshot& S, bool Some, TCommandStates& R)
{
    const bool text = S.Active == TActiveControl::Edit || S.Active == TActiveControl::Memo;
    const bool bin = S.Node && S.Node->NodeType == 8;
    R["miEditUndo"].Enabled = S.UndoCount >= 1;
    R["miEditUndo"].Caption = StepCaption(SCaptionUndo, S.UndoCount, S.UndoCaption);
    R["miEditRedo"].Enabled = S.RedoCount >= 1;
    R["miEditRedo"].Caption = StepCaption(SCaptionRedo, S.RedoCount, S.RedoCaption);
    R.SetEnabled({"miEditCut", "miEditCopy"}, text);
    R["miEditPaste"].Enabled = text && S.ClipboardHasText;
    // The meaning of Delete follows the focused control: text in an edit field, pictures in the
    // picture views, or an item of the presentation strip. Some is false in the recycle bin, so
    // the bin needs its own condition. For other controls the command stays disabled.
    bool del = text;
    if (S.Active == TActiveControl::ThumbView || S.Active == TActiveControl::PictureView)
        del = Some || (bin && S.Writable);
    else if (S.Active == TActiveControl::PresentationStrip)
        del = S.StripFocus && S.Writable;
    R["miEditDelete"].Enabled = del;
    R["miEditSelectAll"].Enabled =
        text || S.Active == TActiveControl::ThumbView || S.Active == TActiveControl::PresentationStrip;

    // A disabled command leaves the keystroke to the focused control.
    const std::pair<const char*, QKeySequence> keys[] = {
        {"miEditUndo", QKeySequence(Qt::CTRL | Qt::Key_Z)},
        {"miEditRedo", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Z)},
        {"miEditCut", QKeySequence(Qt::CTRL | Qt::Key_X)},
        {"miEditCopy", QKeySequence(Qt::CTRL | Qt::Key_C)},
        {"miEditPaste", QKeySequence(Qt::CTRL | Qt::Key_V)},
        {"miEditSelectAll", QKeySequence(Qt::CTRL | Qt::Key_A)},
    };
    for (const auto& [name, key] : keys) {
        TCommandState& item = R[QString::fromLatin1(name)];
        // Reads the Enabled value assigned above, so a command added to the key table must have
        // its Enabled set before this loop; otherwise an empty optional is dereferenced.
        item.Shortcut = *item.Enabled ? key : QKeySequence();
    }
}

void ViewMenu(const TAlbumCommandSnapshot& S, TCommandStates& R)
{
    const bool thumbs = S.Mode == 0;
    R.SetEnabled({"miViewPicThumbsize", "tbbViewPicThumbsize", "miViewPicDetails", "tbbViewPicDetails",
                  "miViewPicSort", "tbbViewPicSort"},
                 thumbs);
    // Zooming applies to modes 1 and 2 only; mode 3 has neither the zoom nor the thumbnail
    // commands.
    R.SetEnabled({"miViewPicZoom", "tbbViewPicZoomIn", "tbbViewPicZoomTo", "tbbViewPicZoomOut", "tbbViewPicZoomFit",
                  "tbbViewPicZoomOriginal"},
                 S.Mode == 1 || S.Mode == 2);
    R.SetEnabled({"miViewPicGotoFirst", "tbbViewPicGotoFirst", "miViewPicGotoPrev", "tbbViewPicGotoPrev"},
                 S.Focus > 0);
    // Focus counts from 0. With 5 pictures, focus 4 disables next and last; with none, focus 0
    // fails 0 < -1, so these stay disabled as well.
    R.SetEnabled({"miViewPicGotoNext", "tbbViewPicGotoNext", "miViewPicGotoLast", "tbbViewPicGotoLast"},
                 S.Focus < S.Count - 1);
    // A filter needs a node of kind 3 whose type is 0, 2 or 3, while removing one depends only on
    // a filter being set.
    R["miViewPicFilter"].Enabled =
        S.Node && S.Node->Kind == 3 && (S.Node->NodeType == 0 || S.Node->NodeType == 2 || S.Node->NodeType == 3);
    R["miViewPicRemoveFilter"].Enabled = S.HasPictureFilters;
}

void MapCommands(const TAlbumCommandSnapshot& S, TCommandStates& R)
{
    const bool map = S.Map;
    R["#MapControl"].Enabled = map;
    R.SetEnabled({"miViewMapFullscreen", "miViewMapNavigation"}, !S.MapPanelRolled);
    // A smaller scale value is closer, so zooming in needs room above the minimum and zooming out
    // room below the maximum. With limits 1000 and 50000, a scale of 1000 allows only zooming out.
    R.SetEnabled({"miViewMapZoomIn", "tbbViewMapZoomIn"}, map && S.MapScale > S.MapScaleMin);
    R.SetEnabled({"miViewMapZoomOut", "tbbViewMapZoomOut"}, map && S.MapScale < S.MapScaleMax);
    R.SetEnabled({"miViewMapZoomFit", "tbbViewMapZoomFit", "miViewMapZoomCustom", "tbbViewMapZoomCustom",
                  "miViewMapAutoTracking", "tbbViewMapAutoTracking", "miMapPics", "tbbMapPicsShow",
                  "tbbMapPicsEnlarge", "tbbMapPicsShrink", "miMapLayers", "tbbMapLayers", "btnMapNavLeftUp",
                  "btnMapNavUp", "btnMapNavRightUp", "btnMapNavRight", "btnMapNavRightDown", "btnMapNavDown",
                  "btnMapNavLeftDown", "btnMapNavLeft", "btnMapNavFit", "btnMapNavZoomIn", "btnMapNavZoomOut",
                  "miMapPrint"},
                 map);
    R.SetEnabled({"miMapRoutesShow", "tbbMapRoutesShow"}, map && S.Node && S.Node->Kind == 2);
    // The trustee right counts only for a server album; elsewhere a writable album is enough.
    // These commands do not ask for a current map, so a first one can be loaded.
    const bool rights = S.Writable && (!S.ServerAlbum || S.MapTrusteeRights);
    R.SetEnabled({"miMapLoad", "miMapOrganize", "mipOrgProjectMaps"}, rights);
}

void OrganizeMenu(const TAlbumCommandSnapshot& S, TCommandStates& R)
{
    // -1 stands for no node and equals none of the types tested below. That also protects the
    // access to S.Node->Id, which is reached only for type 7.
    const int type = S.Node ? S.Node->NodeType : -1;
    const bool bin = type == 8;
    const bool medium = type == 7 && S.Node->Id > 0;
    const bool object = type == 2;
    R.SetVisible({"miOrganizeClearRecycler", "miOrganizeSepRecycler"}, bin);
    R["miOrganizeClearRecycler"].Enabled = S.Writable;
    R.SetEnabled({"miOrganizeNewTag", "miOrganizeNewFolder", "miOrganizeNewRoute", "miOrganizeNewProject",
                  "tbbOrganizeNewTag", "tbbOrganizeNewFolder", "tbbOrganizeNewRoute", "tbbOrganizeNewProject",
                  "miOrganizeWaypoints"},
                 S.Writable);
    // Properties can be opened in a read-only album; renaming and deleting the same nodes also
    // need write access.
    R["miOrganizeProperties"].Enabled = object || medium;
    R["miOrganizeTrustees"].Enabled = (type == 1 || type == 2) && S.Writable;
    const bool rename = S.Writable && (object || medium);
    R.SetEnabled({"miOrganizeRename", "miOrganizeDelete", "tbbOrganizeDelete"}, rename);
    // For a node of type 7 the delete command reads "Resolve". The tool button has the same text
    // as its hint.
    const QString caption = QString::fromLatin1(type == 7 ? SCaptionResolve : SCaptionDelete);
    R["miOrganizeDelete"].Caption = caption;
    R["tbbOrganizeDelete"].Hint = caption;
    // Needs both the routes page and a remembered route; id 0 is valid, negative means none. The
    // waypoint commands ask for waypoints on the map but not for write access, merging asks for
    // write access but not for waypoints.
    const bool route = S.RoutesPage && S.LastRouteObjectId >= 0;
    R.SetEnabled({"miOrgWaypointsReduce", "miOrgWaypointsClear", "miOrgWaypointsSave"}, route && S.HasMapWaypoints);
    R["miOrganizeMergeRoutes"].Enabled = S.Writable && route;
    R.SetEnabled({"miOrganizeCalcCoords", "mipPicCoordCalc"}, S.Writable && S.Node && S.Node->Kind == 2 && object);
    R["btnOrganizeSearchFirst"].Enabled = !S.SearchTextEmpty;
    R["btnOrganizeSearchNext"].Enabled = S.SearchTag == 1;
}

// A picture-menu item and its pop-up twin.
void Pic(TCommandStates& R, const char* Name, bool Enabled)
{
    const QString name = QString::fromLatin1(Name);
    R[name].Enabled = Enabled;
    // Replaces the leading "mi" by "mip": "miPicSaveAs" also sets "mipPicSaveAs". A name must
    // therefore start with "mi", or its first two letters are lost.
    R[QStringLiteral("mip") + name.mid(2)].Enabled = Enabled;
}

void PicVisible(TCommandStates& R, const char* Name, bool Visible)
{
    const QString name = QString::fromLatin1(Name);
    R[name].Visible = Visible;
    // Sets visibility only. An item that can be hidden and disabled needs a call of Pic as well.
    R[QStringLiteral("mip") + name.mid(2)].Visible = Visible;
}

// One and Some come from CanEditSelection and already include write access and a node outside the
// recycle bin. The type of the current picture is combined with cur in each test, since it has no
// meaning without a current picture.
void PictureMenu(const TAlbumCommandSnapshot& S, bool One, bool Some, TCommandStates& R)
{
    const bool cur = S.Cur;
    const int t = S.CurType;
    const bool bin = S.Node && S.Node->NodeType == 8;
    const bool image = Some && cur && t == 0;
    Pic(R, "miPicImport", S.Writable);
    Pic(R, "miPicSaveAs", One);
    Pic(R, "miPicDesktop", One && cur && (t == 0 || t == 1));
    Pic(R, "miPicOfflineTakeOut", Some);
    Pic(R, "miPicOfflineReturn", Some);
    // Several marked pictures can be assigned without a current one; a single marked picture must
    // have one.
    Pic(R, "miPicAssign", Some && (S.Marked > 1 || cur));
    R["tbbPicAssign"].Enabled = Some && (S.Marked > 1 || cur);
    Pic(R, "miPicSeries", Some && cur && HasFlag(S.ViewOpts, 27));
    Pic(R, "miPicSeriesOpen", cur && t == 1);
    Pic(R, "miPicSeriesClose", S.SeriesOpen);
    // Adding to a series is possible only while none is open, with several pictures marked or the
    // focused one of type 0. Removing needs the opposite, an open series.
    Pic(R, "miPicSeriesAddPics", !S.SeriesOpen && Some && (S.Marked > 1 || S.FocusedType == 0));
    Pic(R, "miPicSeriesRemovePics", S.SeriesOpen && Some);
    Pic(R, "miPicSeriesDelete", S.SeriesOpen || (One && cur && t == 1));
    Pic(R, "miPicSeriesDefault", S.SeriesOpen && One);
    Pic(R, "miPicDuplicate", Some && cur);
    // Deleting from the recycle bin deletes for good, which a read-only album cannot do.
    const bool del = Some || (bin && S.Writable);
    Pic(R, "miPicDelete", del);
    R["tbbPicDelete"].Enabled = del;
    // Visibility follows the recycle bin and enabling follows write access, so a read-only album
    // shows the command greyed in its bin.
    PicVisible(R, "miPicRestore", bin);
    Pic(R, "miPicRestore", S.Writable);
    PicVisible(R, "miPicClearSearch", Some && S.Node && S.Node->NodeType == 5);
    Pic(R, "miPicEdit", One);
    // Documents of type 3 offer editing and opening, type 2 only opening. For other types both
    // commands are hidden, whatever their enabled state.
    PicVisible(R, "miPicEditDoc", cur && t == 3);
    Pic(R, "miPicEditDoc", One);
    PicVisible(R, "miPicOpenDoc", cur && (t == 2 || t == 3));
    Pic(R, "miPicOpenDoc", One);
    Pic(R, "miPicEditAdjust", image);
    R.SetEnabled({"tbbPicEditAdjust1", "tbbPicEditAdjust2", "tbbPicEditAdjust3", "tbbPicEditAdjust4",
                  "tbbPicEditAdjust5", "tbbPicEditAdjust6", "tbbPicEditAdjust7"},
                 image);
    // The parent item of the rotation commands is in the list too, so it is greyed together with
    // its entries.
    for (const char* name : {"miPicEditRotate", "miPicEditRotateLeft", "miPicEditRotateRight", "miPicEditRotate180",
                             "miPicEditRotateCustom", "miPicEditRotateMirrorHorz", "miPicEditRotateMirrorVert"})
        Pic(R, name, image);
    R.SetEnabled({"tbbPicEditRotateLeft", "tbbPicEditRotateRight"}, image);
    Pic(R, "miPicEditExtern", One && cur && t == 0);
    R["tbbPicEditExtern"].Enabled = One && cur && t == 0;
    Pic(R, "miPicEditResize", image);
    Pic(R, "miPicEditSaveAdjustings", Some);
    Pic(R, "miPicEditRestoreOriginal", Some);
    Pic(R, "miPicSound", One && cur && t != 1);
    R["tbbPicSound"].Enabled = One && cur && t != 1;
    for (const char* name : {"miPicCoordinates", "miPicCoordEdit", "miPicCoordClear"})
        Pic(R, name, Some);
    Pic(R, "miPicTrustees", One && cur && t != 1);
    Pic(R, "miPicPrint", Some && cur && (t == 0 || t == 1));
    Pic(R, "miPicPrintSimple", Some);
    Pic(R, "miPicPrintThumbnails", Some);
    Pic(R, "miPicRebuildThumbs", S.Writable);
    Pic(R, "miPicFotoService", Some);
    R["mipPicAddToPres"].Enabled = Some;

    const bool playing = S.AudioState == 2 || S.AudioState == 3;
    TCommandState& play = R["tbbPicSoundPlay"];
    // Stays enabled during playback even when the current picture has no sound or there is none,
    // because the same button then stops the sound.
    play.Enabled = (cur && S.CurHasAudio) || playing;
    play.ImageIndex = playing ? 62 : 60;
    play.Hint = QString::fromLatin1(playing ? SHintStop : SHintPlay);
}

void PresentationMenu(const TAlbumCommandSnapshot& S, TCommandStates& R)
{
    const bool pres = S.Presentation;
    const bool w = S.Writable;
    R.SetEnabled({"miPresNew", "miPresSave", "miPresDelete", "miPresNew2", "miPresSave2", "miPresDelete2"}, w);
    // The default presentation has no properties to edit. Write access is not asked for here,
    // unlike for the commands that change the presentation.
    R.SetEnabled({"miPresProperties", "miPresProperties2"}, pres && !S.PresentationIsDefault);
    R.SetEnabled({"miPresAddPic", "miPresAddPic2"}, pres && S.Marked > 0 && w);
    R.SetEnabled({"miPresAddCover", "miPresAddCover2", "mipPresAddCover", "miPresAddMapCover", "miPresAddMapCover2",
                  "mipPresAddMapCover"},
                 pres && w);
    R.SetEnabled({"miPresDeleteItem", "miPresDeleteItem2", "mipPresDeleteItem"}, S.StripFocus && w);
    // Only strip items with a negative id have properties of their own; deleting works for any
    // focused item but needs a writable album.
    R.SetEnabled({"miPresItemProps", "miPresItemProps2", "mipPresItemProps"}, S.StripFocus && S.StripFocusId < 0);
    R.SetEnabled({"miPresPreview", "miPresPreview2"}, pres && S.PresentationItems > 0);
    R[QString::fromLatin1(PresModuleEditItem)].Enabled = w && S.StripFocus;
    R["mipPresEditItem"].Enabled = w && S.StripFocus;
}

} // namespace

TCommandStates UpdateCommands(const TAlbumCommandSnapshot& S)
{
    TCommandStates r;
    // Computed once and shared, so the edit menu and the picture menu agree on what the selection
    // allows.
    const bool one = CanEditSelection(S, false);
    const bool some = CanEditSelection(S, true);
    EditMenu(S, some, r);
    ViewMenu(S, r);
    MapCommands(S, r);
    OrganizeMenu(S, r);
    PictureMenu(S, one, some, r);
    PresentationMenu(S, r);
    // The slide show needs mode 2 and at least one picture; mode 3 does not enable its controls.
    const bool slideShow = S.Mode == 2 && S.Count > 0;
    r.SetEnabled({"tbbDiashowRun", "slDiashow"}, slideShow);
    // Save and cancel follow the pending property changes alone, so both are disabled again once
    // nothing is modified.
    r.SetEnabled({"tbbEditSave", "tbbEditCancel"}, S.PropsModified);
    return r;
}
