#pragma once
// Loading a skin into the main window's skin data, together with its icon strips: from
// the skin library (default and built-in skins), from a skin package (".skn", a ZIP
// archive with "skin.xml"), or from another skin file.

#include "controls/skin/OrvelaSkins.h"
#include "controls/skin/SkinData.h"

#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>

class TXImageList;
class TKorGraphic;

// 0 small and 1 large command icons, 2 message box, 3 file dialog, 4 file dialog special
// folders, 5 map icons (never touched here). A null entry is skipped.
using TSkinImageLists = std::array<TXImageList*, 6>;

// Skin kinds kept in the user settings.
inline constexpr uint8_t SkinKindBuiltIn = 1;
inline constexpr uint8_t SkinKindFile = 2;

// Caps on a skin package and its members.
inline constexpr qint64 MaxSkinPackageSize = 32 * 1024 * 1024;
inline constexpr qint64 MaxSkinXmlSize = 64 * 1024;
inline constexpr qint64 MaxSkinIconStripSize = 4 * 1024 * 1024;

using TSkinLibraryHandle = std::unique_ptr<TSkinLibrary>;

bool OpenSkinLibrary(TSkinLibraryHandle& Handle);
// Display names of the built-in skins with their index (n) as the entry's object; the list
// is left untouched when the library cannot be opened.
struct TSkinNameList {
    QStringList Names;
    QList<int> Objects;
    void Clear() { Names.clear(); Objects.clear(); }
};
void ListBuiltInSkins(TSkinNameList& Strings);

// Loads a skin (Kind 1: built-in skin Index, a negative index meaning the default skin;
// Kind 2: FileName; any other: the default). A chosen skin that cannot be loaded is
// reported once through the skin message procedure and the default skin is used; a
// broken default skin raises.
void LoadSkin(uint8_t Kind, int Index, const QString& FileName, const TSkinImageLists& ImageLists,
              TspSkinData* SkinData);

// Loads a package or, when the stream is no ZIP archive, a plain compressed stored skin.
// Everything is checked before the skin data or a list changes; a broken package, member
// or stored skin raises ESkinError.
void LoadSkinPackage(TStream* Stream, TspSkinData* SkinData, const TSkinImageLists& ImageLists);

// Where messages about skins go (the application's message box by default).
using TSkinMessageProc = std::function<void(const QString& Text)>;
void SetSkinMessageProc(TSkinMessageProc Proc); // empty: the default

// Icon strips built from the desktop's icon theme: cell i is the theme icon of table entry
// i, or the fallback strip's cell when the theme has none. Size 16 or 32.
enum class TSkinIconStrip { Commands, MessageDlg, FileDlg, FileDlgSpecialFolders };
QImage BuildThemeIconStrip(TSkinIconStrip Strip, int Size);
// Icon names of a strip, in cell order.
QStringList SkinIconNames(TSkinIconStrip Strip);
// The icon theme the strips are built from: the desktop's, else Adwaita; the icon folders
// of the XDG data folders are searched also where the platform names none (the offscreen
// platform searches only the resources).
void UseDesktopIconTheme();

// The strip picture a list shows, owned by the list's skin strip holder; set by the loader.
void SetSkinStrip(TXImageList* List, std::unique_ptr<TKorGraphic> Strip);
