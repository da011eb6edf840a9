#pragma once
// The album window's commands on the album as a whole, which the main window's File and
// preferences commands run on the active album window: copying another album into this
// one and this one into another, the album preferences, the server management and the
// password change. What they need of the window comes through a host, so that tests run
// them without one.

#include "model/OrvelaIntf.h"

#include <QString>

#include <memory>
#include <vector>

class QWidget;
class TProgress;

extern const char* const SNotAllImported;       // "Not all data have been imported."
extern const char* const SNotAllExported;       // "Not all data have been exported."
extern const char* const SPasswordChanged;      // "Password change success."
extern const char* const SImportCaption;        // "Importieren"
extern const char* const SExportCaption;        // "Export"
extern const char* const STransferUnavailable;  // "Albums cannot be imported or exported in this version."

// What the main window and the album commands have every album window do after a change
// of its album or of the maps.
class IAlbumRefresh {
public:
    virtual ~IAlbumRefresh() = default;
    // Reloads the map lists and menus and selects the map for the current view.
    virtual void ReloadMaps() = 0;
    // Reloads the trees, the picture list and the current picture.
    virtual void RefreshAll() = 0;
    // Lets go of the shown map (before the maps are organised).
    virtual void ReleaseMap() = 0;
    // Selects the map entry of a map file or configuration (Index: the sub-map of a
    // project map, else -1).
    virtual void SelectMapMenuEntry(const QString& FileName, const QString& Config, int Index) = 0;
    // The bracket around a new program design: the window keeps its selection and paints
    // no map until the matching EndReload. A window without either has nothing to hold.
    virtual void BeginReload() {}
    virtual void EndReload() {}
};

class IAlbumCommandsHost {
public:
    virtual ~IAlbumCommandsHost() = default;
    virtual IOrvelaDatabase* Album() = 0;
    // The command preamble (pending edits settled, slide show stopped); false when the user
    // cancelled, and the command ends silently.
    virtual bool CommandPreamble() = 0;
    // The owner of the dialogs (the main window).
    virtual QWidget* DialogOwner() = 0;
    // The ids of the selected pictures of the thumbnail view, in display order.
    virtual std::vector<int> SelectedPictureIds() = 0;
    // Every album window of the main window, this one among them.
    virtual std::vector<IAlbumRefresh*> AlbumWindows() = 0;
    // The progress window of a copy: two bars with path descriptions, Cancel enabled.
    virtual std::unique_ptr<TProgress> CreateProgress(const QString& Caption) = 0;
    virtual void ApplyUserSettings() = 0;
    virtual void ReloadPictures() = 0;
    // Gives an album that a transfer dialog opened back to the album database registry.
    virtual void ReleaseAlbum(IOrvelaDatabase* Album) = 0;
};

class TAlbumCommands {
public:
    explicit TAlbumCommands(IAlbumCommandsHost& Host) : host_(Host) {}

    void ImportAlbum();
    void ExportAlbum();
    void EditAlbumSettings();
    void ManageServer();
    void ChangePassword();

private:
    // The copy of ImportAlbum and ExportAlbum: Import tells the two apart.
    void Transfer(bool Import);

    IAlbumCommandsHost& host_;
};
