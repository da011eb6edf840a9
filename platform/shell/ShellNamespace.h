#pragma once
// The shell namespace of the stand-in: a virtual root "Desktop" holding the desktop folder,
// "My Documents", "My Computer" (the mounted volumes), "My Network Places" (the desktop's
// network mounts) and "Last used" (the recently used files), and below them the file system.
//
// An item is a shared, immutable object that knows its parent and its name there; it takes
// the place of the other platform's item-identifier lists. Everything the controls ask about
// an item goes through the installed namespace object, so tests can watch or replace it.

#include <QDateTime>
#include <QIcon>
#include <QImage>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace platform::shell {

enum class ItemKind : uint8_t {
    Desktop,    // the root
    FileSystem, // a file or folder of the file system
    Computer,   // "My Computer"
    Volume,     // a mounted volume below "My Computer"
    Network,    // "My Network Places"
    Recent,     // "Last used"
};

class Item;
using ItemPtr = std::shared_ptr<const Item>;

class Item {
public:
    // Name: the parsing name relative to the parent; Path: the full parsing name (the file
    // system path of file-system items and volumes, a fixed name for the virtual folders).
    Item(ItemKind Kind, ItemPtr Parent, QString Name, QString Path);

    ItemKind Kind() const { return kind_; }
    const ItemPtr& Parent() const { return parent_; }
    const QString& Name() const { return name_; }
    const QString& Path() const { return path_; }
    // Number of items below the desktop on the way to this one (0 for the desktop).
    int Depth() const { return depth_; }
    // Lives in the file system (a file, a folder or a volume's root).
    bool IsFileSystem() const { return kind_ == ItemKind::FileSystem || kind_ == ItemKind::Volume; }

private:
    ItemKind kind_;
    ItemPtr parent_;
    QString name_;
    QString path_;
    int depth_;
};

// The item itself cut to its first Depth levels (the desktop for 0; the item for a depth at
// or beyond its own).
ItemPtr Ancestor(const ItemPtr& Item, int Depth);
// Both items name the same place by the same way down (exact names; null equals null).
bool SameItem(const ItemPtr& A, const ItemPtr& B);
// Folder + "/" + Name, without doubling the slash of the root folder.
QString JoinPath(const QString& Folder, const QString& Name);

// Parsing names of the virtual folders.
extern const char* const ComputerPath; // "computer:///"
extern const char* const NetworkPath;  // "network:///"
extern const char* const RecentPath;   // "recent:///"

enum class SpecialFolder : uint8_t {
    Desktop,          // the root
    DesktopDirectory, // the desktop folder of the file system
    Documents,        // "My Documents"
    Computer,         // "My Computer"
    Network,          // "My Network Places"
    Recent,           // "Last used"
};

// What an enumeration lists.
constexpr uint8_t EnumFolders = 0x20;
constexpr uint8_t EnumNonFolders = 0x40;
constexpr uint8_t EnumHidden = 0x80;

struct ItemAttributes {
    bool Folder = false;
    bool FileSystem = false;
    bool Removable = false;
    bool Browsable = false;
    bool CanRename = false;
    bool CanDelete = false;
    bool HasSubfolders = false;
};

struct FileDetails {
    bool Found = false;
    bool Directory = false;
    int64_t Size = 0;
    QDateTime Time; // a folder's creation time, else the last write time
    bool ReadOnly = false;
    bool Hidden = false;
};

// The outcome of an operating-system call: Code 0 on success, else the error number and
// the system's text for it.
struct Result {
    int Code = 0;
    QString Text;
    bool Ok() const { return Code == 0; }
};
Result ErrorResult(int Code);

struct Volume {
    QString Label;
    QString MountPoint;
    QString Device;
    bool Removable = false;
};

// Where the namespace finds its special folders.
struct Locations {
    QString DesktopDirectory; // empty or missing: none
    QString Documents;
    QString RecentFile;      // the recently-used.xbel file
    QString NetworkMounts;   // folder of the network mounts
    QString ThumbnailCache;  // the freedesktop thumbnail folder
    std::function<std::vector<Volume>()> Volumes;
};
// The user's: XDG desktop and documents folders (documents: the home folder when there is
// none), the XDG data and cache folders, gvfs mounts below the runtime folder, the volumes
// that QStorageInfo reports.
Locations UserLocations();
std::vector<Volume> MountedVolumes();

class Namespace {
public:
    virtual ~Namespace() = default;

    virtual ItemPtr Desktop() = 0;
    // Null when the special folder does not exist here.
    virtual ItemPtr Special(SpecialFolder Id) = 0;
    // An absolute path or a parsing name of a virtual folder; "" is the desktop. Null when
    // the path does not exist.
    virtual ItemPtr ParsePath(const QString& Path) = 0;
    // The items directly below Folder; Code is set when the folder cannot be listed.
    virtual Result Enumerate(const ItemPtr& Folder, uint8_t Flags, std::vector<ItemPtr>& Items) = 0;

    virtual QString DisplayName(const ItemPtr& Item) = 0;
    virtual ItemAttributes Attributes(const ItemPtr& Item) = 0;
    // Always from the item's exact path.
    virtual FileDetails Details(const ItemPtr& Item) = 0;
    virtual QString TypeName(const ItemPtr& Item) = 0;
    virtual QString MimeType(const ItemPtr& Item) = 0;
    // Items with equal keys share one icon.
    virtual QString IconKey(const ItemPtr& Item) = 0;
    virtual QIcon Icon(const QString& Key) = 0;
    // The thumbnail the desktop keeps in its cache for the file, fitting a Size x Size
    // square at least where there is one that large; null when there is none or it is stale.
    virtual QImage CachedThumbnail(const ItemPtr& Item, int Size) = 0;

    // Renames an item in its folder; Renamed becomes the item under its new name.
    virtual Result Rename(const ItemPtr& Item, const QString& NewName, ItemPtr& Renamed) = 0;
    // Moves an item that may be deleted to the trash; the text says why not.
    virtual Result MoveToTrash(const ItemPtr& Item) = 0;
    virtual bool Exists(const QString& Path) = 0;
    virtual Result CreateFolder(const QString& Path) = 0;
};

// The namespace over the file system and the desktop's conventions.
class FileSystemNamespace : public Namespace {
public:
    // Without fixed locations the user's are read at each use.
    FileSystemNamespace();
    explicit FileSystemNamespace(Locations Fixed);

    ItemPtr Desktop() override;
    ItemPtr Special(SpecialFolder Id) override;
    ItemPtr ParsePath(const QString& Path) override;
    Result Enumerate(const ItemPtr& Folder, uint8_t Flags, std::vector<ItemPtr>& Items) override;
    QString DisplayName(const ItemPtr& Item) override;
    ItemAttributes Attributes(const ItemPtr& Item) override;
    FileDetails Details(const ItemPtr& Item) override;
    QString TypeName(const ItemPtr& Item) override;
    QString MimeType(const ItemPtr& Item) override;
    QString IconKey(const ItemPtr& Item) override;
    QIcon Icon(const QString& Key) override;
    QImage CachedThumbnail(const ItemPtr& Item, int Size) override;
    Result Rename(const ItemPtr& Item, const QString& NewName, ItemPtr& Renamed) override;
    Result MoveToTrash(const ItemPtr& Item) override;
    bool Exists(const QString& Path) override;
    Result CreateFolder(const QString& Path) override;

private:
    Locations Where() const;
    std::vector<Volume> Volumes() const;
    bool fixed_;
    Locations locations_;
    ItemPtr desktop_;
};

// The installed namespace (a FileSystemNamespace over the user's locations until another
// is installed).
Namespace& GetNamespace();
// Installs a namespace (nil: the default again) and answers the previous one; the caller
// keeps ownership.
Namespace* SetNamespace(Namespace* Value);

} // namespace platform::shell
