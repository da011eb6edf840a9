/*
 * Turns keys, double clicks, selection changes and drags in the album window's two picture views
 * into work for the form logic and the window's commands. SelectionChanging is the gate to pass
 * before the selection moves or a drag starts; SelectionChanged afterwards brings the current
 * picture and the map into line. The handlers share the form logic's state, above all its current
 * picture and database. StartDrag returns a drag object that calls back into this one for its
 * cursor, so this object must outlive the drag.
 */
#include "app/ui/PictureViewEvents.h"

#include "app/core/OrvelaGlobals.h"
#include "app/core/UserSettings.h"
#include "app/ui/AlbumFormLogic.h"
#include "common/base/XValueText.h"
#include "model/widgets/CategoryTree.h"

#include <algorithm>

namespace {

constexpr int HintLength = 255;
constexpr uint64_t MapAutoTracking = 1u << 2;

// Ties the end of the wait cursor to leaving the scope, so an exception or early exit cannot leave
// it on. Copying is barred because a second copy would end the same wait twice.
class TWaitGuard {
public:
    explicit TWaitGuard(IAlbumFormView& View) : view_(View) { view_.BeginWaitCursor(); }
    ~TWaitGuard() { view_.EndWaitCursor(); }
    TWaitGuard(const TWaitGuard&) = delete;
    TWaitGuard& operator=(const TWaitGuard&) = delete;

private:
    IAlbumFormView& view_;
};

// An attribute can be absent as empty or as null; both must be ruled out before AsDouble is used.
bool HasValue(const Variant& Value)
{
    return !Value.IsEmpty() && !Value.IsNull();
}

} // namespace

QString HintThemeLines(const QStringList& Themes)
{
    // The cut comes after joining, so separators count too: "Sea" and "Sun" take 3 + 9 + 3 = 15
    // characters, and the last theme may end in mid-word.
    return Themes.join(QStringLiteral("\n        ")).left(HintLength);
}

bool TAlbumPictureViewEvents::SelectionChanging()
{
    TAlbumFormState& s = logic_.State;
    // Without modified properties nothing is asked. A refusal returns before the slide show is
    // stopped, so it goes on running.
    if (s.FPropsModified && !logic_.CategoryTrees.TryConfirmPendingEdits())
        return false;
    logic_.Commands().StopSlideShow();
    return true;
}

void TAlbumPictureViewEvents::SelectionChanged(bool Changed)
{
    if (!Changed)
        return;
    TAlbumFormState& s = logic_.State;
    // Must come first, as the map test below reads the current picture that this sets.
    logic_.PictureList.UpdateCurrentPicture();
    IAlbumPictureCommands& commands = logic_.Commands();
    if ((GetUserSettings()->GetMapOptions() & MapAutoTracking) && s.FCurrentPicture) {
        const Variant lat = s.FCurrentPicture->GetAttribute(QStringLiteral("GPS_Latitude"));
        const Variant lon = s.FCurrentPicture->GetAttribute(QStringLiteral("GPS_Longitude"));
        QPoint pixel;
        // The pixel is used only when MapPixelOf returned true. The map moves only if the position
        // lies outside it: on a map 400 wide, x = 400 still counts as inside and 401 does not.
        if (HasValue(lat) && HasValue(lon) && commands.MapPixelOf(lat.AsDouble(), lon.AsDouble(), pixel)) {
            const QSize size = commands.MapSize();
            if (pixel.x() < 0 || pixel.x() > size.width() || pixel.y() < 0 || pixel.y() > size.height())
                commands.MapMoveTo(lat.AsDouble(), lon.AsDouble());
        }
    }
    // The marks follow the selection when the map draws them again.
    s.FMapPictures.Clear();
    logic_.View.RepaintMap();
}

void TAlbumPictureViewEvents::GetHintInfo(int PictureId, std::array<QString, 9>& Texts)
{
    // An unknown id leaves the caller's texts as they were.
    ComPtr<IOrvelaPicture> picture = logic_.CategoryFilter.FindPictureById(PictureId);
    if (!picture)
        return;
    const TPictureProperties p = logic_.Properties.GetPictureProperties(picture.Get());
    QStringList themes;
    // The tag text is split only if the picture has tag ids; otherwise the themes entry stays
    // empty whatever the text says.
    if (ComPtr<IOrvelaIntList> tags = picture->GetTagIds(); tags && tags->GetCount() > 0)
        themes = p.Tags.split(QStringLiteral("\r\n"));
    Texts = {p.Title, p.Description, p.Date, QString(), p.Format, p.Folder, HintThemeLines(themes), p.Route,
             p.Project};
    // Relies on the numeric order of the picture types: those above picMulti get no size, and
    // neither does an image with a zero width or height.
    if (picture->GetPicType() <= picMulti) {
        const TOrvelaImageDimensions dims = picture->GetImageDimensions();
        if (dims.Width > 0 && dims.Height > 0)
            Texts[3] = QStringLiteral("%1 x %2").arg(dims.Width).arg(dims.Height);
    }
    for (QString& text : Texts)
        text = text.left(HintLength);
}

void TAlbumPictureViewEvents::DblClick()
{
    TAlbumFormState& s = logic_.State;
    if (!s.FCurrentPicture)
        return;
    switch (s.FCurrentPicture->GetPicType()) {
    case picSingle: {
        TWaitGuard wait(logic_.View);
        const Variant key = Variant(int32_t(s.FCurrentPicture->GetId()));
        // The loader is asked only once the classes are registered, and the unlock follows only a
        // GetObject that succeeded.
        if (s.FClassesRegistered && s.FObjectLoader->GetObject(s.FCurrentPictureClass, key, true))
            s.FObjectLoader->UnlockObject(s.FCurrentPictureClass, key);
        logic_.Commands().SetViewMode(vmFullScreenPicture);
        break;
    }
    case picMulti:
        logic_.Commands().OpenSeries();
        break;
    case picVideo:
    case picOtherFile:
        logic_.Commands().OpenDocument();
        break;
    default:
        break;
    }
}

bool TAlbumPictureViewEvents::ThumbViewKeyDown(int Key, Qt::KeyboardModifiers Shift)
{
    if (Key == Qt::Key_Return || Key == Qt::Key_Enter) {
        DblClick();
        return true;
    }
    if (Key == Qt::Key_Delete) {
        DeleteKey(Shift & Qt::ShiftModifier);
        return true;
    }
    return false;
}

bool TAlbumPictureViewEvents::ImageViewKeyDown(int Key, Qt::KeyboardModifiers Shift)
{
    IAlbumThumbnails& thumbs = logic_.View.ThumbView();
    switch (Key) {
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_End:
    case Qt::Key_Home: {
        const int count = thumbs.GetCount();
        // Leaves the key unhandled, and keeps the clamp below from getting an upper bound of -1,
        // which std::clamp does not allow.
        if (count == 0)
            return false;
        // The refused key still counts as handled, so the view does not move on its own.
        if (!SelectionChanging())
            return true;
        const int focus = thumbs.FocusIndex();
        int target = Key == Qt::Key_PageUp ? focus - 1 : Key == Qt::Key_PageDown ? focus + 1
                                                     : Key == Qt::Key_End      ? count - 1
                                                                               : 0;
        // Stops at the ends: with five pictures, Page Down on index 4 gives 5 and comes back to 4;
        // Page Up on index 0 gives -1 and comes back to 0.
        target = std::clamp(target, 0, count - 1);
        thumbs.SetFocusIndex(target);
        logic_.PictureList.UpdateCurrentPicture();
        logic_.State.FMapPictures.Clear();
        logic_.View.RepaintMap();
        return true;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
        ImageViewDblClick();
        return true;
    case Qt::Key_Escape:
        if (!logic_.Commands().FullScreenVisible())
            return false;
        logic_.Commands().SetViewMode(logic_.Commands().FullScreenReturnMode());
        return true;
    case Qt::Key_Delete:
        DeleteKey(Shift & Qt::ShiftModifier);
        return true;
    default:
        return false;
    }
}

void TAlbumPictureViewEvents::ImageViewDblClick()
{
    IAlbumPictureCommands& commands = logic_.Commands();
    commands.SetViewMode(commands.FullScreenVisible() ? commands.FullScreenReturnMode() : vmFullScreenPicture);
}

void TAlbumPictureViewEvents::DeleteKey(bool Shift)
{
    TAlbumFormState& s = logic_.State;
    if (!s.FDatabase || s.FDatabase->IsReadOnly())
        return;
    IAlbumThumbnails& thumbs = logic_.View.ThumbView();
    // Without a current picture the focused marked thumbnail becomes it, so that the type test
    // below has a picture to look at.
    if (!s.FCurrentPicture) {
        const int focused = thumbs.GetFocusedMarked();
        if (focused < 0)
            return;
        logic_.Loading.SetCurrentPicture(logic_.CategoryFilter.FindPictureById(thumbs.GetItem(focused)->Id));
    }
    const bool seriesOpen = s.FOpenSeriesId > 0;
    const bool oneSeries = thumbs.GetMarkedCount() == 1 && thumbs.GetFocusedMarked() >= 0 && s.FCurrentPicture &&
                           s.FCurrentPicture->GetPicType() == picMulti;
    int action = daRemoveFromCategory;
    int extra = dcNone;
    // An open series takes precedence over a single marked series. With Shift the recycle bin is
    // preselected, and the series action that would have been the default is offered as an extra
    // choice instead.
    if (!Shift) {
        action = seriesOpen ? daRemoveFromSeries : oneSeries ? daDeleteSeries : daRemoveFromCategory;
    } else {
        action = daRecycleBin;
        extra = seriesOpen ? dcOfferRemoveFromSeries : oneSeries ? dcOfferDeleteSeries : dcNone;
    }
    logic_.Commands().DeletePictures(action, extra);
}

std::unique_ptr<TDragPictures> TAlbumPictureViewEvents::StartDrag(QWidget* Source)
{
    TAlbumFormState& s = logic_.State;
    // The drag state is tested first, so a drag already under way does not bring up the question
    // about pending edits.
    if (s.FDragState > 0 || !SelectionChanging())
        return nullptr;
    const TCategoryNodeData* shown = logic_.View.SelectedNodeData();
    IAlbumThumbnails& thumbs = logic_.View.ThumbView();
    if (!s.FDatabase || s.FDatabase->IsReadOnly() || !shown || shown->NodeType == 8 || thumbs.GetMarkedCount() == 0)
        return nullptr;
    QList<int> ids;
    int series = 0;
    for (int i = 0; i < thumbs.GetCount(); ++i)
        if (thumbs.GetMarked(i)) {
            const TThumbItem* item = thumbs.GetItem(i);
            ids << item->Id;
            if (item->ClientByte == picMulti)
                ++series;
        }
    auto drag = std::make_unique<TDragPictures>(Source, series, ids);
    // The three callbacks are optional: without OnDragTarget the cursor stays as it is, and a
    // missing node or key callback counts as no node and no modifiers.
    drag->OnDragCursor = [this](TDragPictures*, bool& CopyFlag, TCursor& Cursor) {
        if (OnDragTarget) {
            const TDragTarget target = OnDragTarget();
            DragCursor(target, OnDragNode ? OnDragNode() : nullptr, OnDragKeys ? OnDragKeys() : Qt::NoModifier,
                       CopyFlag, Cursor);
        }
    };
    return drag;
}

void TAlbumPictureViewEvents::DragCursor(TDragTarget Target, const TCategoryNodeData* Node,
                                         Qt::KeyboardModifiers Keys, bool& CopyFlag, TCursor& Cursor)
{
    switch (Target) {
    case TDragTarget::ThemeTree: {
        const TCategoryNodeData* shown = logic_.View.SelectedNodeData();
        const bool shownObject = shown && shown->NodeType == 2;
        // Only a node of type 2 can be copied onto. Ctrl forces the copy, even together with
        // Shift; with neither key it is a copy unless the node shown is of type 2 as well.
        // Otherwise the cursor passed in is kept.
        CopyFlag = Node && Node->NodeType == 2 &&
                   ((Keys & Qt::ControlModifier) || (!shownObject && !(Keys & Qt::ShiftModifier)));
        if (CopyFlag)
            Cursor = crDragCopy;
        break;
    }
    case TDragTarget::Map:
        Cursor = crDragPosition;
        break;
    case TDragTarget::Other:
        break;
    }
}
