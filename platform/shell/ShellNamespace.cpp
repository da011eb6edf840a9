/*
 * Presents the file system, the mounted volumes and a few virtual folders as one tree of immutable
 * items, each holding its parent. Special and ParsePath create the entry points, Enumerate adds
 * the level below an item, and the remaining queries work from an item's kind and path, reading
 * the disk afresh at each call. Failures come back as a Result or a null item. The locations are
 * read again at each use unless they were fixed at construction, so a changed desktop setup or a
 * new mount shows without a restart. Callers reach the active namespace through GetNamespace.
 */
#include "platform/shell/ShellNamespace.h"

#include "platform/xml/XmlDom.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::shell {

// None of these begins with a slash, so ParsePath can tell them from file-system paths.
const char* const ComputerPath = "computer:///";
const char* const NetworkPath = "network:///";
const char* const RecentPath = "recent:///";

namespace {

const QString DesktopName = QStringLiteral("Desktop");
const QString DocumentsName = QStringLiteral("My Documents");
const QString ComputerName = QStringLiteral("My Computer");
const QString NetworkName = QStringLiteral("My Network Places");
const QString RecentName = QStringLiteral("Last used");

QByteArray Native(const QString& Path)
{
    return QFile::encodeName(Path);
}

QString ParentDir(const QString& Path)
{
    // A slash at index 0 ("/a") or no slash at all (-1) gives the root; "/a/b" gives "/a".
    const qsizetype slash = Path.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : Path.left(slash);
}

bool IsHiddenName(const QString& Name)
{
    return Name.startsWith(u'.');
}

// The first entry of a folder that is a folder itself (links followed) ends the look.
bool HasSubfolder(const QString& Path)
{
    const QByteArray dir = Native(Path);
    DIR* d = ::opendir(dir.constData());
    if (!d)
        return false;
    bool found = false;
    while (const dirent* e = ::readdir(d)) {
        const char* n = e->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
            continue;
        // Many file systems report the type in the entry itself, which saves a stat per file.
        // Links and unknown types need fstatat, and its flag 0 follows links, so a link to a
        // folder counts while a dangling one does not.
        if (e->d_type == DT_DIR) {
            found = true;
        } else if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
            struct stat st;
            found = ::fstatat(::dirfd(d), n, &st, 0) == 0 && S_ISDIR(st.st_mode);
        }
        if (found)
            break;
    }
    ::closedir(d);
    return found;
}

bool IsRemovableDevice(const QString& Device, const QString& MountPoint)
{
    // Anything mounted in these two places counts as removable, whatever the device's own flag
    // says.
    if (MountPoint.startsWith(QLatin1String("/media/")) || MountPoint.startsWith(QLatin1String("/run/media/")))
        return true;
    if (!Device.startsWith(QLatin1String("/dev/")))
        return false;
    // A partition's folder sits inside its disk's, which holds the flag.
    QString block = QFileInfo(QStringLiteral("/sys/class/block/") + QFileInfo(Device).fileName()).canonicalFilePath();
    // For /dev/sdb1 the link resolves to a path ending in sdb/sdb1. The first pass finds no flag
    // there, ParentDir cuts the path to sdb, and the second pass reads sdb/removable. A whole disk
    // such as /dev/sdb is settled in the first pass.
    for (int up = 0; up < 2 && !block.isEmpty(); ++up, block = ParentDir(block)) {
        QFile flag(block + QStringLiteral("/removable"));
        if (flag.open(QIODevice::ReadOnly))
            return flag.readAll().trimmed() == "1";
    }
    return false;
}

const QMimeDatabase& Mimes()
{
    static const QMimeDatabase db;
    return db;
}

QIcon ProvidedIcon(QFileIconProvider::IconType Type)
{
    // Built at the first call rather than at program load, because icons need a running GUI
    // application.
    static QFileIconProvider provider;
    return provider.icon(Type);
}

bool MountPointHolds(const QString& MountPoint, const QString& Path)
{
    // The added slash keeps /media/usb from claiming /media/usb2/x. The root needs its own case,
    // since adding a slash to it would give "//", which no clean path starts with.
    return MountPoint == QLatin1String("/") || Path == MountPoint || Path.startsWith(MountPoint + u'/');
}

} // namespace

// ---------------------------------------------------------------------------------------
// Items

Item::Item(ItemKind Kind, ItemPtr Parent, QString Name, QString Path)
    : kind_(Kind), parent_(std::move(Parent)), name_(std::move(Name)), path_(std::move(Path)),
      depth_(parent_ ? parent_->Depth() + 1 : 0)
{
}

// Climbs the parents until the depth fits. A negative depth is treated as 0, and a null item gives
// null.
ItemPtr Ancestor(const ItemPtr& Item, int Depth)
{
    ItemPtr at = Item;
    while (at && at->Depth() > std::max(Depth, 0))
        at = at->Parent();
    return at;
}

// Walks both chains upwards in step. Items are often created anew for the same place, so equal
// pointers are only a shortcut: once the chains meet in a shared ancestor, the rest is the same.
// The same folder reached through the desktop and through a volume differs, because the parents
// differ.
bool SameItem(const ItemPtr& A, const ItemPtr& B)
{
    const Item* a = A.get();
    const Item* b = B.get();
    while (a && b) {
        if (a == b)
            return true;
        if (a->Kind() != b->Kind() || a->Depth() != b->Depth() || a->Name() != b->Name() || a->Path() != b->Path())
            return false;
        a = a->Parent().get();
        b = b->Parent().get();
    }
    return a == b;
}

QString JoinPath(const QString& Folder, const QString& Name)
{
    return Folder.endsWith(u'/') ? Folder + Name : Folder + u'/' + Name;
}

Result ErrorResult(int Code)
{
    return Result{Code, qt_error_string(Code)};
}

// ---------------------------------------------------------------------------------------
// Locations

std::vector<Volume> MountedVolumes()
{
    std::vector<Volume> list;
    std::set<QString> seen;
    QList<QStorageInfo> infos = QStorageInfo::mountedVolumes();
    // The root is put in front so that it is considered even if the system's list omits it; the
    // set drops the second mention.
    infos.prepend(QStorageInfo::root());
    for (const QStorageInfo& s : infos) {
        const QString mp = QDir::cleanPath(s.rootPath());
        // The insert stands last, so an entry that is invalid or not ready does not use up its
        // mount point and block a later usable one.
        if (!s.isValid() || !s.isReady() || !QFileInfo(mp).isDir() || !seen.insert(mp).second)
            continue;
        if (mp.contains(QLatin1String("/gvfs")))
            continue; // listed with the network places
        const QString device = QString::fromLocal8Bit(s.device());
        list.push_back(Volume{s.name(), mp, device, IsRemovableDevice(device, mp)});
    }
    std::sort(list.begin(), list.end(), [](const Volume& a, const Volume& b) { return a.MountPoint < b.MountPoint; });
    return list;
}

Locations UserLocations()
{
    Locations l;
    const QString home = QDir::homePath();
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty() || !QFileInfo(documents).isDir())
        documents = home;
    l.Documents = QDir::cleanPath(documents);
    // A desktop folder that is the home or the documents folder is left out. When both settings
    // fall back to home, for instance, the desktop shows that folder once, as the documents.
    if (QFileInfo(desktop).isDir() && QDir::cleanPath(desktop) != QDir::cleanPath(home) &&
        QDir::cleanPath(desktop) != l.Documents)
        l.DesktopDirectory = QDir::cleanPath(desktop);
    l.RecentFile = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                   QStringLiteral("/recently-used.xbel");
    // The runtime folder is read from the environment: asking Qt would create one.
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        runtime = QStringLiteral("/run/user/%1").arg(::getuid());
    l.NetworkMounts = runtime + QStringLiteral("/gvfs");
    l.ThumbnailCache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                       QStringLiteral("/thumbnails");
    // Stored as a function, not a list, so the mounts are read only when somebody asks for the
    // volumes.
    l.Volumes = MountedVolumes;
    return l;
}

// ---------------------------------------------------------------------------------------
// The file-system namespace

FileSystemNamespace::FileSystemNamespace()
    : fixed_(false), desktop_(std::make_shared<Item>(ItemKind::Desktop, nullptr, QString(), QString()))
{
}

FileSystemNamespace::FileSystemNamespace(Locations Fixed)
    : fixed_(true), locations_(std::move(Fixed)),
      desktop_(std::make_shared<Item>(ItemKind::Desktop, nullptr, QString(), QString()))
{
}

Locations FileSystemNamespace::Where() const
{
    // Returns a copy, so a caller that takes it once works with one consistent set of paths to the
    // end of its call.
    return fixed_ ? locations_ : UserLocations();
}

std::vector<Volume> FileSystemNamespace::Volumes() const
{
    const Locations l = Where();
    // Fixed locations may carry no volume function, and calling an empty std::function would
    // throw.
    return l.Volumes ? l.Volumes() : std::vector<Volume>();
}

ItemPtr FileSystemNamespace::Desktop()
{
    // The root is created once per namespace and shared, so the chains of items from Special,
    // ParsePath and Enumerate end in the same object.
    return desktop_;
}

ItemPtr FileSystemNamespace::Special(SpecialFolder Id)
{
    // Apart from the root, each call makes a new item directly below the desktop, so compare
    // results with SameItem and not by pointer. The two file-system folders use their full path as
    // the name as well, unlike the items further down.
    const Locations l = Where();
    switch (Id) {
    case SpecialFolder::Desktop:
        return desktop_;
    case SpecialFolder::DesktopDirectory:
        if (l.DesktopDirectory.isEmpty() || !QFileInfo(l.DesktopDirectory).isDir())
            return nullptr;
        return std::make_shared<Item>(ItemKind::FileSystem, desktop_, l.DesktopDirectory, l.DesktopDirectory);
    case SpecialFolder::Documents:
        return std::make_shared<Item>(ItemKind::FileSystem, desktop_, l.Documents, l.Documents);
    case SpecialFolder::Computer:
        return std::make_shared<Item>(ItemKind::Computer, desktop_, QString::fromLatin1(ComputerPath),
                                      QString::fromLatin1(ComputerPath));
    case SpecialFolder::Network:
        return std::make_shared<Item>(ItemKind::Network, desktop_, QString::fromLatin1(NetworkPath),
                                      QString::fromLatin1(NetworkPath));
    case SpecialFolder::Recent:
        return std::make_shared<Item>(ItemKind::Recent, desktop_, QString::fromLatin1(RecentPath),
                                      QString::fromLatin1(RecentPath));
    }
    return nullptr;
}

ItemPtr FileSystemNamespace::ParsePath(const QString& Path)
{
    if (Path.isEmpty())
        return desktop_;
    if (Path == QLatin1String(ComputerPath))
        return Special(SpecialFolder::Computer);
    if (Path == QLatin1String(NetworkPath))
        return Special(SpecialFolder::Network);
    if (Path == QLatin1String(RecentPath))
        return Special(SpecialFolder::Recent);
    if (!Path.startsWith(u'/'))
        return nullptr;
    const QString path = QDir::cleanPath(Path);
    struct stat st;
    // lstat does not follow a final link, so a dangling link still parses to an item.
    if (::lstat(Native(path).constData(), &st) != 0)
        return nullptr;
    // The volume with the longest mount point holding the path is the way in.
    const std::vector<Volume> volumes = Volumes();
    const Volume* best = nullptr;
    for (const Volume& v : volumes)
        if (MountPointHolds(v.MountPoint, path) && (!best || v.MountPoint.size() > best->MountPoint.size()))
            best = &v;
    if (!best)
        return nullptr;
    // With volumes "/" and "/media/usb", the path "/media/usb/a/b" picks the second. The chain
    // starts as desktop (depth 0), computer (1) and volume (2); the rest "/a/b" splits into "a"
    // and "b", which become depths 3 and 4 with the paths "/media/usb/a" and "/media/usb/a/b". A
    // mount point itself leaves no parts and gives the volume item.
    ItemPtr at = std::make_shared<Item>(ItemKind::Volume, Special(SpecialFolder::Computer), best->MountPoint,
                                        best->MountPoint);
    const QStringList parts = path.mid(best->MountPoint.size()).split(u'/', Qt::SkipEmptyParts);
    for (const QString& part : parts)
        at = std::make_shared<Item>(ItemKind::FileSystem, at, part, JoinPath(at->Path(), part));
    return at;
}

Result FileSystemNamespace::Enumerate(const ItemPtr& Folder, uint8_t Flags, std::vector<ItemPtr>& Items)
{
    Items.clear();
    if (!Folder)
        return ErrorResult(EINVAL);
    const bool folders = Flags & EnumFolders;
    const bool files = Flags & EnumNonFolders;
    const bool hidden = Flags & EnumHidden;
    const Locations l = Where();
    switch (Folder->Kind()) {
    case ItemKind::Desktop:
        // The order of this list is the order in which the desktop's children are returned; a null
        // from Special is skipped.
        if (folders)
            for (SpecialFolder id : {SpecialFolder::DesktopDirectory, SpecialFolder::Documents, SpecialFolder::Computer,
                                     SpecialFolder::Network, SpecialFolder::Recent})
                if (ItemPtr item = Special(id))
                    Items.push_back(item);
        return {};
    case ItemKind::Computer:
        if (folders)
            for (const Volume& v : Volumes())
                Items.push_back(std::make_shared<Item>(ItemKind::Volume, Folder, v.MountPoint, v.MountPoint));
        return {};
    case ItemKind::Recent: {
        // No list of used files yet is an empty folder, not an error.
        if (!QFileInfo::exists(l.RecentFile))
            return {};
        std::set<QString> seen;
        try {
            const xml::XmlDocument doc = xml::XmlDocument::LoadFromFile(l.RecentFile);
            for (const xml::XmlElement& b : doc.Root().Children(QStringLiteral("bookmark"))) {
                const QUrl url(b.Attribute(QStringLiteral("href")));
                if (!url.isLocalFile())
                    continue;
                const QString path = QDir::cleanPath(url.toLocalFile());
                const QFileInfo fi(path);
                // The list can name files that have since gone, and one file more than once; each
                // existing path is taken at its first mention.
                if (!fi.exists() || !seen.insert(path).second)
                    continue;
                if ((fi.isDir() ? !folders : !files) || (!hidden && IsHiddenName(fi.fileName())))
                    continue;
                Items.push_back(std::make_shared<Item>(ItemKind::FileSystem, Folder, fi.fileName(), path));
            }
        } catch (const xml::EXmlError& e) {
            // Entries read before the error are dropped, so a failed call leaves no partial list
            // behind.
            Items.clear();
            return Result{EIO, e.Message()};
        }
        return {};
    }
    case ItemKind::Network:
    case ItemKind::Volume:
    case ItemKind::FileSystem:
        break;
    }
    const QString dir = Folder->Kind() == ItemKind::Network ? l.NetworkMounts : Folder->Path();
    // Without the mounts folder there are simply no network places, so this succeeds with nothing
    // listed.
    if (Folder->Kind() == ItemKind::Network && !QFileInfo(dir).isDir())
        return {};
    // Qt's iterator does not say why a folder cannot be listed; opening it does.
    if (DIR* d = ::opendir(Native(dir).constData()))
        ::closedir(d);
    else
        return ErrorResult(errno);
    // Hidden and system entries are always requested and then filtered below, so IsHiddenName
    // decides alone what is hidden. The system flag also brings in dangling links, which are not
    // folders and so count as files.
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        it.next();
        const QFileInfo fi = it.fileInfo();
        const QString name = fi.fileName();
        if ((fi.isDir() ? !folders : !files) || (!hidden && IsHiddenName(name)))
            continue;
        // The path is built from dir, not from the folder item's path, because the network
        // folder's own path is only the virtual name.
        Items.push_back(std::make_shared<Item>(ItemKind::FileSystem, Folder, name, JoinPath(dir, name)));
    }
    return {};
}

QString FileSystemNamespace::DisplayName(const ItemPtr& Item)
{
    if (!Item)
        return {};
    switch (Item->Kind()) {
    case ItemKind::Desktop:
        return DesktopName;
    case ItemKind::Computer:
        return ComputerName;
    case ItemKind::Network:
        return NetworkName;
    case ItemKind::Recent:
        return RecentName;
    case ItemKind::Volume: {
        for (const Volume& v : Volumes())
            if (v.MountPoint == Item->Path()) {
                // An unlabelled /dev/sdb1 on /media/usb shows as "sdb1 (/media/usb)"; if the
                // device gives no name either, the mount point stands alone.
                const QString label = v.Label.isEmpty() ? QFileInfo(v.Device).fileName() : v.Label;
                return label.isEmpty() ? v.MountPoint : label + QStringLiteral(" (") + v.MountPoint + u')';
            }
        return Item->Path();
    }
    case ItemKind::FileSystem:
        break;
    }
    // Only the item directly below the desktop gets this name. The same folder reached through a
    // volume shows its real name.
    if (Item->Parent() && Item->Parent()->Kind() == ItemKind::Desktop && Item->Path() == Where().Documents)
        return DocumentsName;
    const QString name = QFileInfo(Item->Path()).fileName();
    return name.isEmpty() ? Item->Path() : name;
}

ItemAttributes FileSystemNamespace::Attributes(const ItemPtr& Item)
{
    ItemAttributes a;
    if (!Item)
        return a;
    std::vector<ItemPtr> children;
    switch (Item->Kind()) {
    case ItemKind::Desktop:
    case ItemKind::Computer:
        a.Folder = true;
        a.HasSubfolders = true;
        return a;
    case ItemKind::Network:
    case ItemKind::Recent:
        a.Folder = true;
        // Asks for folders only, hidden ones included, so files alone do not count. A folder that
        // cannot be listed reports no subfolders.
        a.HasSubfolders = Enumerate(Item, EnumFolders | EnumHidden, children).Ok() && !children.empty();
        return a;
    case ItemKind::Volume:
        a.Folder = true;
        a.FileSystem = true;
        for (const Volume& v : Volumes())
            if (v.MountPoint == Item->Path())
                a.Removable = v.Removable;
        a.HasSubfolders = HasSubfolder(Item->Path());
        return a;
    case ItemKind::FileSystem:
        break;
    }
    const QFileInfo fi(Item->Path());
    a.FileSystem = true;
    a.Folder = fi.isDir();
    // Renaming and deleting change the folder that holds the item, in the file system.
    const ItemPtr& parent = Item->Parent();
    // exists() follows links and is false for a dangling one; the link test keeps such a link
    // deletable. Items listed under the recent files or directly below the desktop have a virtual
    // parent and so get neither right.
    if (parent && parent->IsFileSystem() && (fi.exists() || fi.isSymLink())) {
        const bool writable = ::access(Native(ParentDir(Item->Path())).constData(), W_OK) == 0;
        a.CanRename = writable;
        a.CanDelete = writable;
    }
    a.HasSubfolders = a.Folder && HasSubfolder(Item->Path());
    return a;
}

FileDetails FileSystemNamespace::Details(const ItemPtr& Item)
{
    FileDetails d;
    if (!Item || !Item->IsFileSystem())
        return d;
    const QFileInfo fi(Item->Path());
    // A dangling link fails this test too and returns with Found false and the other fields at
    // their defaults.
    if (!fi.exists())
        return d;
    d.Found = true;
    d.Directory = fi.isDir();
    d.Size = fi.size();
    // Not every file system records a creation time, so a folder without one falls back to its
    // last change.
    d.Time = d.Directory && fi.birthTime().isValid() ? fi.birthTime() : fi.lastModified();
    d.ReadOnly = !(fi.permissions() & QFileDevice::WriteOwner);
    d.Hidden = IsHiddenName(fi.fileName());
    return d;
}

QString FileSystemNamespace::MimeType(const ItemPtr& Item)
{
    if (!Item)
        return {};
    switch (Item->Kind()) {
    case ItemKind::Volume:
        return QStringLiteral("inode/mount-point");
    case ItemKind::FileSystem: {
        const QFileInfo fi(Item->Path());
        if (fi.isDir())
            return QStringLiteral("inode/directory");
        return Mimes().mimeTypeForFile(fi).name();
    }
    default:
        return QStringLiteral("inode/directory");
    }
}

QString FileSystemNamespace::TypeName(const ItemPtr& Item)
{
    if (!Item)
        return {};
    // Builds on MimeType, so a volume, a folder and a file each get the description of their type
    // in the MIME database.
    return Mimes().mimeTypeForName(MimeType(Item)).comment();
}

QString FileSystemNamespace::IconKey(const ItemPtr& Item)
{
    if (!Item)
        return {};
    switch (Item->Kind()) {
    case ItemKind::Desktop:
        return QStringLiteral("user-desktop");
    case ItemKind::Computer:
        return QStringLiteral("computer");
    case ItemKind::Network:
        return QStringLiteral("network-workgroup");
    case ItemKind::Recent:
        return QStringLiteral("document-open-recent");
    case ItemKind::Volume:
        // Goes through Attributes, which looks the volume up again; one that is no longer mounted
        // gets the hard disk key.
        return Attributes(Item).Removable ? QStringLiteral("drive-removable-media") : QStringLiteral("drive-harddisk");
    case ItemKind::FileSystem:
        break;
    }
    if (Item->Parent() && Item->Parent()->Kind() == ItemKind::Desktop) {
        const Locations l = Where();
        if (Item->Path() == l.Documents)
            return QStringLiteral("folder-documents");
        if (Item->Path() == l.DesktopDirectory)
            return QStringLiteral("user-desktop");
    }
    const QString mime = MimeType(Item);
    // A text file gives "mime:text/plain", which Icon recognises by the prefix. Folders share the
    // plain key "folder", so a caller can keep one icon per key.
    return mime == QLatin1String("inode/directory") ? QStringLiteral("folder") : QStringLiteral("mime:") + mime;
}

QIcon FileSystemNamespace::Icon(const QString& Key)
{
    if (Key.startsWith(QLatin1String("mime:"))) {
        // The 5 is the length of "mime:". The theme is tried for the exact type, then for its
        // generic icon, and last comes the provider's file icon.
        const QMimeType mime = Mimes().mimeTypeForName(Key.mid(5));
        return QIcon::fromTheme(mime.iconName(),
                                QIcon::fromTheme(mime.genericIconName(), ProvidedIcon(QFileIconProvider::File)));
    }
    QFileIconProvider::IconType fallback = QFileIconProvider::Folder;
    if (Key == QLatin1String("user-desktop"))
        fallback = QFileIconProvider::Desktop;
    else if (Key == QLatin1String("computer"))
        fallback = QFileIconProvider::Computer;
    else if (Key == QLatin1String("network-workgroup"))
        fallback = QFileIconProvider::Network;
    else if (Key.startsWith(QLatin1String("drive-")))
        fallback = QFileIconProvider::Drive;
    return QIcon::fromTheme(Key, ProvidedIcon(fallback));
}

QImage FileSystemNamespace::CachedThumbnail(const ItemPtr& Item, int Size)
{
    if (!Item || !Item->IsFileSystem())
        return {};
    const QFileInfo fi(Item->Path());
    if (!fi.isFile())
        return {};
    // The cache names a thumbnail by the MD5 of the file's encoded URI, so the path has to be
    // absolute and encoded in the same way or the lookup misses.
    const QByteArray uri = QUrl::fromLocalFile(fi.absoluteFilePath()).toEncoded();
    const QString name = QString::fromLatin1(QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex()) +
                         QStringLiteral(".png");
    struct Folder {
        const char* name;
        int size;
    };
    // Must stay in ascending order, since the loop below stops at the first size that is large
    // enough.
    static const Folder folders[] = {{"normal", 128}, {"large", 256}, {"x-large", 512}, {"xx-large", 1024}};
    const QString cache = Where().ThumbnailCache;
    QImage best;
    for (const Folder& f : folders) {
        QImage image(cache + u'/' + QLatin1String(f.name) + u'/' + name);
        if (image.isNull())
            continue;
        // A thumbnail made before the file last changed is stale.
        const QString mtime = image.text(QStringLiteral("Thumb::MTime"));
        if (!mtime.isEmpty() && mtime.toLongLong() != fi.lastModified().toSecsSinceEpoch())
            continue;
        // For Size 200 a "normal" image (128) is kept for the moment, then replaced by a "large"
        // one (256), which ends the search. If nothing reaches the wanted size, the largest usable
        // image found is returned.
        best = image;
        if (f.size >= Size)
            break;
    }
    return best;
}

Result FileSystemNamespace::Rename(const ItemPtr& Item, const QString& NewName, ItemPtr& Renamed)
{
    // Set before the checks, so after any failure the caller still holds the item under its old
    // name.
    Renamed = Item;
    // Only entries inside a real folder or volume can be renamed; the desktop's own children and
    // the recent files are refused.
    if (!Item || Item->Kind() != ItemKind::FileSystem || !Item->Parent() || !Item->Parent()->IsFileSystem())
        return ErrorResult(EPERM);
    // A name, not a path: nothing may leave the folder.
    if (NewName.isEmpty() || NewName == QLatin1String(".") || NewName == QLatin1String("..") ||
        NewName.contains(u'/') || NewName.contains(QChar(0)))
        return ErrorResult(EINVAL);
    const QString target = JoinPath(ParentDir(Item->Path()), NewName);
    // An unchanged name skips the system call, which would otherwise report the entry's own name
    // as taken.
    if (target != Item->Path()) {
        const QByteArray from = Native(Item->Path()), to = Native(target);
        // Never over an existing entry (a folder's rename would replace an empty one).
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) != 0) {
            // These two codes can mean that the kernel or the file system does not support the
            // no-replace flag. Then an explicit lstat looks for an existing entry before a plain
            // rename; other errors, such as EEXIST, are final.
            if (errno != EINVAL && errno != ENOSYS)
                return ErrorResult(errno);
            struct stat st;
            if (::lstat(to.constData(), &st) == 0)
                return ErrorResult(EEXIST);
            if (::rename(from.constData(), to.constData()) != 0)
                return ErrorResult(errno);
        }
    }
    // The class name is qualified because the parameter Item hides it here. The parent is reused,
    // so the new item keeps its place in the tree.
    Renamed = std::make_shared<platform::shell::Item>(ItemKind::FileSystem, Item->Parent(), NewName, target);
    return {};
}

Result FileSystemNamespace::MoveToTrash(const ItemPtr& Item)
{
    if (!Item || !Attributes(Item).CanDelete)
        return Result{EPERM, QStringLiteral("The item cannot be deleted here.")};
    // Qt falls back to the trash of the home folder; when that cannot be made it moves the
    // file into "files" below the current folder instead. It is made here first, or refused.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString home = data.isEmpty() ? QString() : data + QStringLiteral("/Trash");
    // Permissions are narrowed to the owner only on a folder made just now; an existing trash
    // folder keeps its own.
    if (!home.isEmpty() && !QFileInfo(home).isDir() && QDir().mkpath(home))
        QFile::setPermissions(home, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (home.isEmpty() || !QFileInfo(home).isDir())
        return Result{ENOENT, QStringLiteral("There is no trash folder.")};
    QFile file(Item->Path());
    if (!file.moveToTrash())
        return Result{EIO, file.errorString()};
    return {};
}

bool FileSystemNamespace::Exists(const QString& Path)
{
    struct stat st;
    // Looks at the entry itself, so a dangling link counts as existing and its name as taken.
    return ::lstat(Native(Path).constData(), &st) == 0;
}

Result FileSystemNamespace::CreateFolder(const QString& Path)
{
    // The process umask reduces the mode. Missing parent folders are not created (ENOENT), and an
    // existing entry gives EEXIST.
    if (::mkdir(Native(Path).constData(), 0777) != 0)
        return ErrorResult(errno);
    return {};
}

// ---------------------------------------------------------------------------------------
// The installed namespace

namespace {
Namespace* installed = nullptr;
}

Namespace& GetNamespace()
{
    // Created at the first call and kept for the life of the program, so clearing the installed
    // namespace returns to the same default object.
    static FileSystemNamespace user;
    return installed ? *installed : user;
}

Namespace* SetNamespace(Namespace* Value)
{
    // Null here means the default was active. Passing the answer back to SetNamespace restores the
    // earlier state, and an installed object must outlive its time in use because only its pointer
    // is kept.
    Namespace* previous = installed;
    installed = Value;
    return previous;
}

} // namespace platform::shell
