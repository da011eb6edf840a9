#pragma once
// The states of the album window's commands as pure rules over a snapshot of the window:
// what is enabled, visible, checked, which caption, hint, image or shortcut an item shows.
// The form takes the snapshot, asks the rules and applies the answer to the items it has;
// nothing here touches a widget, so the rules run in tests and benchmarks as they are.

#include "app/core/UserSettings.h"

#include <QKeySequence>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

// The state of one command; an unset field leaves the item as it is.
struct TCommandState {
    std::optional<bool> Enabled;
    std::optional<bool> Visible;
    std::optional<bool> Checked;
    std::optional<QString> Caption;
    std::optional<QString> Hint;
    std::optional<int> ImageIndex;
    // Empty: no shortcut.
    std::optional<QKeySequence> Shortcut;
};

// Items by their names. The form sets what it has and leaves unknown names.
class TCommandStates {
public:
    TCommandState& operator[](const QString& Name) { return items_[Name]; }
    const TCommandState* Find(const QString& Name) const;
    bool Enabled(const QString& Name) const;  // false when not set
    bool Visible(const QString& Name) const;  // true when not set
    bool Checked(const QString& Name) const;  // false when not set
    QString Caption(const QString& Name) const;
    bool HasShortcut(const QString& Name) const; // a non-empty shortcut is set
    const std::map<QString, TCommandState>& Items() const { return items_; }

    void SetEnabled(std::initializer_list<const char*> Names, bool Value);
    void SetVisible(std::initializer_list<const char*> Names, bool Value);
    void SetChecked(std::initializer_list<const char*> Names, bool Value);

private:
    std::map<QString, TCommandState> items_;
};

// The control of the window that has the focus.
enum class TActiveControl { Other, Edit, Memo, ThumbView, PictureView, PresentationStrip, Map };

// The selected node of the category tree on the current organize page.
struct TCommandNode {
    int Kind = 0;     // 0 folder, 1 theme, 2 route, 3 project
    int NodeType = 0; // 0 all, 1 root, 2 object, 3 not assigned, 4 marked, 5 search, 6 last read, 7 medium, 8 bin
    int Id = 0;
};

// Everything the command rules read, taken at the moment of the update.
struct TAlbumCommandSnapshot {
    bool Writable = false;
    bool ServerAlbum = false;
    // The server's current user has the effective rights the map commands need.
    bool MapTrusteeRights = false;
    std::optional<TCommandNode> Node;
    int Marked = 0;
    bool Cur = false;
    int CurType = 0; // 0 single picture, 1 series picture, 2 video, 3 other file
    bool CurHasAudio = false;
    int Mode = 0;    // the view mode
    int Focus = -1;
    int Count = 0;
    int FocusedType = 0; // picture type of the focused thumbnail
    bool StripFocus = false;
    int StripFocusId = 0;
    bool Map = false;
    int MapScale = 0;
    int MapScaleMin = 0;
    int MapScaleMax = 0;
    bool MapPanelRolled = false;
    bool SeriesOpen = false;
    bool HasPictureFilters = false;
    TFlagSet ViewOpts = 0;
    TActiveControl Active = TActiveControl::Other;
    bool ClipboardHasText = false;
    int UndoCount = 0;
    QString UndoCaption;
    int RedoCount = 0;
    QString RedoCaption;
    bool RoutesPage = false;     // tsOrganizeRoutes is the current page
    int LastRouteObjectId = -1;  // of the remembered route selection
    bool HasMapWaypoints = false;
    bool SearchTextEmpty = true;
    int SearchTag = 0;
    int AudioState = 0; // the main window's player: 2 paused, 3 playing
    bool Presentation = false;
    bool PresentationIsDefault = false;
    int PresentationItems = 0;
    bool PropsModified = false;
};

// The common test whether the selected pictures may be changed: Multi asks for at least one
// marked picture, else for exactly one.
bool CanEditSelection(const TAlbumCommandSnapshot& S, bool Multi);

// The name under which the rules give the state of every module submenu's "Edit item..."
// entry (tag -2) in the presentation menus.
extern const char* const PresModuleEditItem;
extern const char* const SCaptionUndo;         // "Undo"
extern const char* const SCaptionRedo;         // "Restore"
extern const char* const SStepNotAvailable; // "Not available"
extern const char* const SCaptionResolve;      // "Resolve"
extern const char* const SCaptionDelete;       // "Delete"
extern const char* const SHintPlay;         // "Play"
extern const char* const SHintStop;         // "Stop"

// The enabled, visible and caption state of every command of the rules.
TCommandStates UpdateCommands(const TAlbumCommandSnapshot& S);
