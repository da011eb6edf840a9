#pragma once
// The main window's commands without its widgets: the theme tree every new album starts
// with, the rules that enable the main window's commands, the captions of the run-time
// menus, and the map dialogs the map commands run. The menus, the tool bar and the
// handlers of TMainForm that use them live in MainFormCommands.cpp.

#include "model/OrvelaIntf.h"

#include <QString>

class IMapEntry;

#include <array>

class QWidget;

extern const char* const SAlbumIsOpened;     // "Album is opened in %s.\r\nYou must close this album bevor you can overwrite it."
extern const char* const SNoAlbumOpened;     // "No album opened."
extern const char* const SCannotOpenUrl;     // "Cannot open %s."
extern const char* const SSaveAlbumTitle;    // "Save photoalbum as:"
extern const char* const SOpenAlbumTitle;    // "Open photoalbum"
extern const char* const SNewAlbumName;      // "New album.ova"
extern const char* const SMapsUnavailable;   // "Maps cannot be configured in this version."

// One theme of a new album: its level (1 to 3), name and fixed identifier. A row belongs
// to the nearest row above it whose level is one less.
struct TDefaultTheme {
    int Level;
    const char* Name;
    const char* Identifier;
};
extern const std::array<TDefaultTheme, 21> NewAlbumThemes;

// Creates the themes of NewAlbumThemes in Album inside one update bracket, which is closed
// also when a theme fails.
void CreateDefaultThemes(IOrvelaDatabase* Album);

// What the main window's commands may do with the active album (none: no album window).
struct TMainCommandStates {
    bool Close = false;
    bool Import = false;
    bool Export = false;
    bool BackupRestore = false;
    bool PrefAlbum = false;
    bool PrefServerVisible = false;
    bool PrefServerEnabled = false;
    bool PrefPasswordVisible = false;
    bool Undo = false;
    bool Redo = false;
    bool Search = false;
    bool PicImport = false;
    bool Windows = false;
};
TMainCommandStates MainCommandStates(IOrvelaDatabase* Active, IOrvelaUndo* Undo);

// "&n  text": the captions of the recent-album and window entries.
QString NumberedMenuCaption(int Number, const QString& Text);

// The map dialogs of the map commands.
struct TEditedMap {
    QString FileName;
    QString Config;
    int Index = -1;
    int Kind = 4;
};
class IMapDialogs {
public:
    virtual ~IMapDialogs() = default;
    // The map properties dialog for a map file; true when confirmed, with the map it chose.
    virtual bool ExecuteEditMapDlg(QWidget* Owner, IOrvelaDatabase* Album, int StartIndex, int StartKind,
                                   TEditedMap& Map) = 0;
    // "Organize Maps" with the album (or none), the project (-1: none) and the map the
    // active album window shows (or none) selected.
    virtual void ExecuteConfigMapsDlg(QWidget* Owner, IOrvelaDatabase* Album, int ProjectId,
                                      IMapEntry* CurrentEntry) = 0;
};
// The installed map dialogs, none until the map dialogs install theirs; the caller keeps
// ownership. Set answers the previous ones.
IMapDialogs* GetMapDialogs();
IMapDialogs* SetMapDialogs(IMapDialogs* Dialogs);
