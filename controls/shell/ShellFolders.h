#pragma once
// One item of the shell namespace (TShellFolder) with everything the shell controls and the
// file dialogs show about it, each answer fetched once and cached; the shared special
// folders, the sort order of the controls, the shared icon lists, and the questions the
// controls ask the user.

#include "common/graphics/KorGraphics.h"
#include "platform/shell/ShellNamespace.h"

#include <QString>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

class TXImageList;

// An absolute item of the namespace; shared, so a copy is cheap.
using TShellItem = platform::shell::ItemPtr;

// What an enumeration lists.
enum TShellObjectType { otFolders = 0, otNonFolders = 1, otIncludeHidden = 2 };
using TShellObjectTypes = uint8_t; // bit n: TShellObjectType n
constexpr TShellObjectTypes ShellObjectBit(TShellObjectType T) { return TShellObjectTypes(1u << T); }
constexpr uint8_t ObjectTypesToEnumFlags(TShellObjectTypes Types) { return uint8_t(Types << 5); }

// Shell attribute flags of TShellFolder::GetAttributes.
constexpr uint8_t sfaNotRead = 0x01;
constexpr uint8_t sfaFolder = 0x02;
constexpr uint8_t sfaFileSystem = 0x04;
constexpr uint8_t sfaRemovable = 0x08;
constexpr uint8_t sfaBrowsable = 0x10;
constexpr uint8_t sfaCanRename = 0x20;
constexpr uint8_t sfaCanDelete = 0x40;
constexpr uint8_t sfaHasSubFolders = 0x80;

// File attribute flags.
constexpr uint8_t sfaArchive = 0x01;
constexpr uint8_t sfaCompressed = 0x02;
constexpr uint8_t sfaHidden = 0x04;
constexpr uint8_t sfaOffline = 0x08;
constexpr uint8_t sfaReadOnly = 0x10;
constexpr uint8_t sfaSystem = 0x20;
constexpr uint8_t sfaTemporary = 0x40;

extern const char* const SErrorRenaming;   // "Error renaming"
extern const char* const SConfirmTrash;    // "Do you want to move \"%s\" to the trash?"
extern const char* const SCannotTrash;     // "\"%s\" could not be moved to the trash.\n%s"
extern const char* const SNoThumbnail;     // "There is no thumbnail for \"%s\"."
extern const char* const SNotDeletable;    // "It cannot be deleted here."

class TShellFolder {
public:
    // Create: takes the absolute item (null: the desktop).
    explicit TShellFolder(TShellItem Pidl);
    ~TShellFolder();
    TShellFolder(const TShellFolder&) = delete;
    TShellFolder& operator=(const TShellFolder&) = delete;

    // The item of a path; an empty path or one that cannot be parsed gives the desktop.
    static std::unique_ptr<TShellFolder> CreateFromPath(const QString& Path);
    static std::unique_ptr<TShellFolder> CreateCopy(const TShellFolder* Other);
    // An entry of the controls that is no shell item: only a name and an index.
    static std::unique_ptr<TShellFolder> CreateVirtual(int Index, const QString& Name);

    bool IsVirtual() const { return isVirtual_; }
    const TShellItem& Pidl() const { return pidl_; }
    // The item without its last level (the desktop for items directly below it).
    TShellItem ParentPidl() const;
    int Index() const { return index_; }
    int Level = 0; // indent level of the folder combo box

    void Reset();

    QString GetDisplayName();
    QString GetPath();
    QString GetFileName();
    uint8_t GetAttributes();
    int GetSmallIconIndex();
    int GetIconIndex();
    QString GetTypeName();
    // -1 when the item is no file.
    int64_t GetSize();
    // NaN when there is none (0 for a virtual item).
    TDateTime GetDate();
    QString GetAttributesText();
    // Size 0 the small icon, any other the large one; null for a virtual item.
    std::unique_ptr<TKorGraphic> GetIcon(int Size);
    // Fits Size x Size: pictures through the graphics engine's fast thumbnail, videos from
    // the desktop's thumbnail cache or, where it has none, a frame of the clip. Raises when
    // there is none, so callers show the icon.
    std::unique_ptr<TKorGraphic> GetThumbnail(int Size, int ColorDepth);
    bool IsDesktop();
    // A volume below "My Computer".
    bool IsVolume() const;
    // The item to list the children of (the desktop when the item is no folder); the parent
    // that answers about the item. Null for a virtual item.
    TShellItem GetShellFolder();
    TShellItem GetParentShellFolder();

    // Only with the rename flag set; raises "Error renaming" when the shell refuses.
    void Rename(const QString& NewName);
    // Asks (IShellDialogs::Confirm), then moves the item to the trash. False when the user
    // declined; a refused move raises, and the item stays where it was.
    bool Delete();
    // Creates Name below the item, or Name (2), Name (3), ... when taken; the new full path.
    QString CreateSubFolder(const QString& Name);

private:
    TShellFolder(int Index, const QString& Name);
    void ReadFileDetails();

    bool isVirtual_ = false;
    TShellItem pidl_;
    QString displayName_;
    QString path_;
    QString fileName_;
    bool namesRead_[3] = {false, false, false};
    uint8_t attributes_ = sfaNotRead;
    int smallIconIndex_ = -1;
    int iconIndex_ = -1;
    QString typeName_;
    bool typeNameRead_ = false;
    int64_t size_ = -1;
    uint8_t fileAttributes_ = 0;
    TDateTime date_ = std::nan("");
    int index_ = -1;
};

// The children of an item, as absolute items; raises the system error when it cannot be
// listed.
std::vector<TShellItem> EnumShellItems(const TShellItem& Folder, TShellObjectTypes Types);
// The namespace's special folders (platform::shell::SpecialFolder).
using TShellSpecialFolder = platform::shell::SpecialFolder;
// A new item for a special folder; null when it does not exist here.
std::unique_ptr<TShellFolder> CreateSpecialFolder(TShellSpecialFolder Id);

// The five shared special folders, made on first use; callers that keep one take a copy.
TShellFolder* RecentFolder();
TShellFolder* DesktopFolder();
TShellFolder* PersonalFolder();
TShellFolder* DrivesFolder();
TShellFolder* NetworkFolder();
// Frees them (at the end of the program, or when a test installs another namespace).
void FreeSpecialFolders();

// The sort state CompareShellFolders reads; each sorting caller sets both right before it
// sorts (column 1 name, 2 type, 3 size, 4 date, 5 attributes).
extern int SortColumn;
extern bool SortDescending;
// Volumes of "My Computer" first, by mount point; then by path.
int CompareShellNames(TShellFolder* A, TShellFolder* B);
// Folders first (last when descending), then by SortColumn.
int CompareShellFolders(TShellFolder* A, TShellFolder* B);
// Sets the sort state and sorts with CompareShellFolders (equal items keep their order).
void SortShellFolders(std::vector<std::unique_ptr<TShellFolder>>& Folders, int Column, bool Descending);

// The shared icon lists (16 and 32 pixels); an item's icon indexes point into them. Icons
// of other sources join with a key of their own.
TXImageList* GetSystemImageList(bool Large);
int AddSystemImage(const QString& Key, const QIcon& Icon);

// How the shell controls talk to the user. The program answers through its dialog service
// (the skinned message box); without one installed every question is declined, so nothing
// is deleted, and errors are only logged.
class IShellDialogs {
public:
    virtual ~IShellDialogs() = default;
    // A yes/no question; true for yes.
    virtual bool Confirm(const QString& Text) = 0;
    // The error that ended an action the user started with a key or an edit.
    virtual void ShowError(const QString& Text) = 0;
};
IShellDialogs& GetShellDialogs();
// Installs one (nil: the silent one again) and answers the previous; the caller keeps it.
IShellDialogs* SetShellDialogs(IShellDialogs* Value);
