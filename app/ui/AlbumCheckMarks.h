#pragma once
// The album window's look by the user settings and its check marks, as pure rules over a
// snapshot: which tool bars, pages and commands show, the sizes its panels may take, and
// which items carry a check mark or a pressed look. The form applies the answer.

#include "app/ui/AlbumCommandStates.h"

#include <QSize>

#include <array>
#include <utility>
#include <vector>

// What the settings rules read.
struct TAlbumSettingsSnapshot {
    TFlagSet ViewOpts = 0;
    bool OrganizeRolled = false;     // pnOrganizeEdit
    bool PresentationRolled = false; // pnPresentation
    bool EditRolled = false;         // pnEdit
    bool FullScreenVisible = false;
    bool UseTags = true;
    bool UseFolders = true;
    bool UseRoutes = true;
    bool UseProjects = true;
};

// Visibility of the tool bars, the category tabs ("#tab:" and the page name) and the
// commands that follow the album options.
TCommandStates UserSettingsStates(const TAlbumSettingsSnapshot& S);

// The limits of one panel; a maximum below the minimum is raised to it.
struct TPanelLimits {
    int Min = 0;
    int Max = 0;
};
struct TPanelGeometry {
    int ClientWidth = 0;             // the album window's
    int OrganizeEditClientHeight = 0;
    int PictureMapHeight = 0;
    int PictureHeight = 0;
    int PictureClientHeight = 0;
    int SplitterHeight = 0;
    int VisibleToolBarsHeight = 0;   // tbPicture1 to tbPicture3, those that show
};
struct TPanelConstraints {
    TPanelLimits OrganizeEditWidth, EditHeight, MapHeight, PresentationWidth;
};
TPanelConstraints PanelConstraints(const TPanelGeometry& G);

// What the check-mark rules read.
struct TAlbumCheckSnapshot {
    int Mode = 0;
    int ThumbSize = 105; // the thumbnail view's current size
    TFlagSet Details = 0; // the standard detail set
    // The sort fields with their directions (true: descending).
    std::vector<std::pair<QString, bool>> Sort;
    bool HasPictureFilters = false;
    TFlagSet ViewOpts = 0;
    int ViewImageState = 0;
    TFlagSet MapOptions = 0;
    bool ServerAlbum = false;
    // The current presentation's name; none without a presentation.
    std::optional<QString> Presentation;
    // The captions of the selection entries with tag 2 in miPresSelect (and miPresSelect2).
    QStringList PresentationEntries;
};

// The thumbnail size items and their tags.
struct TThumbSizeItem {
    const char* Name;
    int Tag;
};
extern const std::array<TThumbSizeItem, 4> ThumbSizeItems;

// The name of the presentation selection entry Index of miPresSelect (and of miPresSelect2)
// in the answer of UpdateCheckMarks.
QString PresSelectEntryName(int Menu, int Index);
// The order in which the picture navigation bar shows its switching group after
// tbbPicture1Sep1, by the mode; the other group is hidden.
QStringList PictureBarGroup(int Mode, QStringList* Hidden = nullptr);

TCommandStates UpdateCheckMarks(const TAlbumCheckSnapshot& S);
