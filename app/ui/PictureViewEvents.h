#pragma once
// The events of the album window's thumbnail view and single-picture view: the rest of the
// window following the selection, the hints, opening pictures, browsing, the Delete key and
// the start of picture drags with their cursor.
//
// Commands that belong to other parts of the window (deleting pictures, opening a series or
// a document, the view modes, assigning pictures) are reached through IAlbumPictureCommands,
// which the window implements.

#include "app/core/DragObjects.h"
#include "model/OrvelaIntf.h"

#include <QPoint>
#include <QSize>
#include <QString>

#include <array>
#include <functional>
#include <memory>

class QTreeWidgetItem;
class TAlbumFormLogic;
struct TCategoryNodeData;

// The actions and extra choices of the window's delete operation.
enum : int {
    daRemoveFromCategory = 0,
    daRecycleBin = 2,
    daDeleteCoordinates = 4,
    daDeleteSeries = 5,
    daRemoveFromSeries = 6,
};
enum : int {
    dcNone = 0,
    dcOfferDeleteSeries = 32,
    dcOfferRemoveFromSeries = 64,
};

// The view modes of the window.
enum : int { vmThumbnails = 0, vmSinglePicture = 1, vmFullScreenPicture = 2, vmFullScreenMap = 3 };

// The drag cursors the window registers: copying onto a theme and positioning on the map.
inline constexpr TCursor crDragCopy = Qt::DragCopyCursor;
inline constexpr TCursor crDragPosition = Qt::CrossCursor;

class IAlbumPictureCommands {
public:
    virtual ~IAlbumPictureCommands() = default;
    // The delete operation's choice dialog with Action preselected.
    virtual void DeletePictures(int Action, int ExtraChoices) = 0;
    virtual void OpenSeries() = 0;
    virtual void OpenDocument() = 0;
    virtual void SetViewMode(int Mode) = 0;
    // The full-screen window: shown, and the view mode it was entered from.
    virtual bool FullScreenVisible() = 0;
    virtual int FullScreenReturnMode() = 0;
    virtual void StopSlideShow() = 0;
    // The title line of the full-screen window.
    virtual void SetFullScreenTitle(const QString& Title) = 0;
    // "Organize pictures" for the marked pictures: kind 0 folder, 1 theme, 2 route, 3 project.
    virtual bool CanAssignPictures() = 0;
    virtual void AssignPictures(int Kind) = 0;
    virtual void UpdateViewMenuChecks() = 0;
    // The map: the pixel of a position (false without a map), its size, moving it centred.
    virtual bool MapPixelOf(double Latitude, double Longitude, QPoint& Pixel) = 0;
    virtual QSize MapSize() = 0;
    virtual void MapMoveTo(double Latitude, double Longitude) = 0;
};

// The themes of a hint: one per line, the lines after the first indented by eight blanks;
// cut to the hint's 255 characters.
QString HintThemeLines(const QStringList& Themes);

// Where a picture drag is over.
enum class TDragTarget { ThemeTree, Map, Other };

class TAlbumPictureViewEvents {
public:
    explicit TAlbumPictureViewEvents(TAlbumFormLogic& Logic) : logic_(Logic) {}

    // The command preamble before the selection moves: false when the user cancelled.
    bool SelectionChanging();
    void SelectionChanged(bool Changed);
    // The nine hint texts of a picture: title, description, date, image size, format,
    // folder, themes, route, project.
    void GetHintInfo(int PictureId, std::array<QString, 9>& Texts);
    void DblClick();
    // True when the key was handled (and is to be cleared).
    bool ThumbViewKeyDown(int Key, Qt::KeyboardModifiers Shift);
    bool ImageViewKeyDown(int Key, Qt::KeyboardModifiers Shift);
    void ImageViewDblClick();
    void DeleteKey(bool Shift);
    // The drag object of the marked thumbnails; none when the drag is refused.
    std::unique_ptr<TDragPictures> StartDrag(QWidget* Source);
    // The cursor and copy flag over an accepting target; Node is the theme tree's node under
    // the mouse.
    void DragCursor(TDragTarget Target, const TCategoryNodeData* Node, Qt::KeyboardModifiers Keys, bool& CopyFlag,
                    TCursor& Cursor);
    // Where a running drag is, for its cursor; the form answers.
    std::function<TDragTarget()> OnDragTarget;
    std::function<const TCategoryNodeData*()> OnDragNode;
    std::function<Qt::KeyboardModifiers()> OnDragKeys;

private:
    TAlbumFormLogic& logic_;
};
