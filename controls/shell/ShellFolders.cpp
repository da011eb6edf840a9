/*
 * Answers what the shell controls ask about one namespace item and carries out renaming, trashing
 * and folder creation on it. Names, type, attributes and file details are fetched on first request
 * and kept, each group behind its own "not read yet" mark, until Reset sets those marks back.
 * Virtual entries hold no item, so a method either tests isVirtual_ or finds its mark already set.
 * Icons live in two process-wide lists that share one index per key. Sorting reads two global
 * variables, which SortShellFolders sets before it compares, and questions to the user go through
 * whichever IShellDialogs is installed.
 */
#include "controls/shell/ShellFolders.h"

#include "common/base/XFileHelpers.h"
#include "controls/base/XControls.h"
#include "platform/media/MediaFrames.h"

#include <QDate>
#include <QFileInfo>
#include <QHash>
#include <QIcon>
#include <QPainter>

#include <QtDebug>

#include <algorithm>
#include <cerrno>

namespace sh = platform::shell;

const char* const SErrorRenaming = "Error renaming";
const char* const SConfirmTrash = "Do you want to move \"%s\" to the trash?";
// Takes the item's name first, then the reason: SNotDeletable or the text of the failed shell
// call.
const char* const SCannotTrash = "\"%s\" could not be moved to the trash.\n%s";
const char* const SNoThumbnail = "There is no thumbnail for \"%s\".";
const char* const SNotDeletable = "It cannot be deleted here.";

// One sort state for the whole program: a column or direction chosen through one list also applies
// to another list the next time that one sorts by these variables.
int SortColumn = 1;
bool SortDescending = false;

namespace {

// Being noreturn, it lets callers test a result and carry on below without a branch for the
// failure. The exception carries the code as well as the text.
[[noreturn]] void RaiseShellError(const sh::Result& R)
{
    throw EOSError(FormatMessage(QString::fromLatin1(SOSError), {R.Code, R.Text}), R.Code);
}

// Asked for at each use instead of being stored, so no reference is held here across a change of
// namespace.
sh::Namespace& Shell()
{
    return sh::GetNamespace();
}

// Days since 1899-12-30, local time.
TDateTime ToDateTime(const QDateTime& Time)
{
    const QDateTime local = Time.toLocalTime();
    // The whole part counts days and the fraction is the time of day: 1900-01-01 06:00 gives 2 +
    // 21600000 / 86400000 = 2.25. DateText in the list state turns it back.
    return double(QDate(1899, 12, 30).daysTo(local.date())) + local.time().msecsSinceStartOfDay() / 86400000.0;
}

// Names differing only in case still keep one order.
int CompareTexts(const QString& A, const QString& B)
{
    // "a" and "A" tie in the first comparison and are told apart by the second, so 0 comes back
    // only for identical strings.
    const int r = QString::compare(A, B, Qt::CaseInsensitive);
    return r != 0 ? r : QString::compare(A, B, Qt::CaseSensitive);
}

// Reduces a 64-bit difference to -1, 0 or 1. A plain cast to int could lose it: 4294967296 has its
// low 32 bits all zero and would look like a tie.
int Sign(int64_t V)
{
    return V < 0 ? -1 : V > 0 ? 1 : 0;
}

} // namespace

// ---------------------------------------------------------------------------------------
// TShellFolder

TShellFolder::TShellFolder(TShellItem Pidl) : pidl_(Pidl ? std::move(Pidl) : Shell().Desktop()) {}

// Makes a virtual entry. pidl_ stays null, so everything that would be fetched through it has to
// count as read from the start.
TShellFolder::TShellFolder(int Index, const QString& Name)
    : isVirtual_(true), displayName_(Name), attributes_(0), index_(Index)
{
    // With these marks set the name getters return what is stored: the given name for display,
    // empty strings for path and file name.
    namesRead_[0] = namesRead_[1] = namesRead_[2] = true;
    typeNameRead_ = true;
}

TShellFolder::~TShellFolder() = default;

std::unique_ptr<TShellFolder> TShellFolder::CreateFromPath(const QString& Path)
{
    // An empty path is not handed to the parser; it leads to the desktop just as a failed parse
    // does.
    TShellItem item = Path.isEmpty() ? nullptr : Shell().ParsePath(Path);
    return std::make_unique<TShellFolder>(item ? item : Shell().Desktop());
}

std::unique_ptr<TShellFolder> TShellFolder::CreateCopy(const TShellFolder* Other)
{
    if (Other->IsVirtual())
        return CreateVirtual(Other->Index(), Other->displayName_);
    // Shares the item but starts with nothing cached, so the copy fetches its own answers. Level
    // is not carried over in either branch.
    return std::make_unique<TShellFolder>(Other->Pidl());
}

std::unique_ptr<TShellFolder> TShellFolder::CreateVirtual(int Index, const QString& Name)
{
    return std::unique_ptr<TShellFolder>(new TShellFolder(Index, Name));
}

// An item without a parent answers with itself, so a caller going up gets a usable item from any
// real one. Only a virtual entry gives null.
TShellItem TShellFolder::ParentPidl() const
{
    if (isVirtual_)
        return nullptr;
    return pidl_->Parent() ? pidl_->Parent() : pidl_;
}

void TShellFolder::Reset()
{
    // The name of a virtual entry exists nowhere else, so clearing it would lose it for good.
    if (isVirtual_)
        return;
    displayName_.clear();
    path_.clear();
    fileName_.clear();
    typeName_.clear();
    namesRead_[0] = namesRead_[1] = namesRead_[2] = false;
    typeNameRead_ = false;
    attributes_ = sfaNotRead;
    smallIconIndex_ = -1;
    iconIndex_ = -1;
    // -1 is the mark for all file details, not just the size: the next request for size, date or
    // attribute text runs ReadFileDetails again.
    size_ = -1;
}

QString TShellFolder::GetDisplayName()
{
    if (!namesRead_[0]) {
        displayName_ = Shell().DisplayName(pidl_);
        namesRead_[0] = true;
    }
    return displayName_;
}

QString TShellFolder::GetPath()
{
    if (!namesRead_[1]) {
        path_ = pidl_->Path();
        namesRead_[1] = true;
    }
    return path_;
}

QString TShellFolder::GetFileName()
{
    if (!namesRead_[2]) {
        fileName_ = pidl_->Name();
        namesRead_[2] = true;
    }
    return fileName_;
}

uint8_t TShellFolder::GetAttributes()
{
    // The unread mark is a bit of its own because 0 is a valid answer. None of the flags combined
    // below uses that bit, so the assignment also clears the mark.
    if (attributes_ & sfaNotRead) {
        const sh::ItemAttributes a = Shell().Attributes(pidl_);
        attributes_ = (a.Folder ? sfaFolder : 0) | (a.FileSystem ? sfaFileSystem : 0) |
                      (a.Removable ? sfaRemovable : 0) | (a.Browsable ? sfaBrowsable : 0) |
                      (a.CanRename ? sfaCanRename : 0) | (a.CanDelete ? sfaCanDelete : 0) |
                      (a.HasSubfolders ? sfaHasSubFolders : 0);
    }
    return attributes_;
}

namespace {

// The two icon lists and the index belonging to each key. Add puts one image into both lists, so a
// single index serves for small and large alike.
struct TSystemImages {
    TXImageList Small;
    TXImageList Large;
    QHash<QString, int> Keys;
    TSystemImages()
    {
        Small.SetSize(16, 16);
        Large.SetSize(32, 32);
    }
    int Add(const QString& Key, const QIcon& Icon)
    {
        // A known key returns its old index and the new icon is ignored; indexes already handed
        // out keep their picture.
        auto it = Keys.constFind(Key);
        if (it != Keys.constEnd())
            return *it;
        for (TXImageList* list : {&Small, &Large}) {
            const QSize size(list->GetWidth(), list->GetHeight());
            QImage image(size, QImage::Format_ARGB32_Premultiplied);
            // A key whose icon yields no picture still gets a transparent image. Skipping it in
            // one list would shift all later indexes between the two.
            image.fill(Qt::transparent);
            const QImage picture = Icon.pixmap(size).toImage();
            if (!picture.isNull()) {
                QPainter painter(&image);
                const QImage scaled = picture.size() == size
                                          ? picture
                                          : picture.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
                // Centres a picture that does not fill the square: 48 x 24 for the large list is
                // scaled to 32 x 16 and drawn at (0, 8).
                painter.drawImage((size.width() - scaled.width()) / 2, (size.height() - scaled.height()) / 2, scaled);
            }
            list->Add(image);
        }
        const int index = Small.Count() - 1;
        Keys.insert(Key, index);
        return index;
    }
};

TSystemImages& SystemImages()
{
    // Built on first use, and the pointers given out by GetSystemImageList stay good because the
    // object is not replaced.
    static TSystemImages images;
    return images;
}

int IconIndexOf(const TShellItem& Item)
{
    const QString key = Shell().IconKey(Item);
    if (key.isEmpty())
        return -1;
    TSystemImages& images = SystemImages();
    // Looked up here before Add does the same, so that the icon is loaded only for a key not seen
    // before.
    auto it = images.Keys.constFind(key);
    if (it != images.Keys.constEnd())
        return *it;
    return images.Add(key, Shell().Icon(key));
}

} // namespace

TXImageList* GetSystemImageList(bool Large)
{
    return Large ? &SystemImages().Large : &SystemImages().Small;
}

int AddSystemImage(const QString& Key, const QIcon& Icon)
{
    return SystemImages().Add(Key, Icon);
}

int TShellFolder::GetSmallIconIndex()
{
    // An item without an icon key stays at -1, which is also the unread value, so it is looked up
    // again at each call.
    if (!isVirtual_ && smallIconIndex_ < 0)
        smallIconIndex_ = IconIndexOf(pidl_);
    return smallIconIndex_;
}

int TShellFolder::GetIconIndex()
{
    if (!isVirtual_ && iconIndex_ < 0)
        iconIndex_ = IconIndexOf(pidl_);
    return iconIndex_;
}

QString TShellFolder::GetTypeName()
{
    if (!typeNameRead_) {
        typeName_ = Shell().TypeName(pidl_);
        typeNameRead_ = true;
    }
    return typeName_;
}

void TShellFolder::ReadFileDetails()
{
    // From the item's own path: a search by name would take "*", "?" and "[" in it as
    // patterns and could answer for another file.
    const sh::FileDetails d = Shell().Details(pidl_);
    // Without details the size becomes -2, "read, but nothing there". Leaving -1 would repeat the
    // lookup for each column of the row.
    if (!d.Found) {
        size_ = -2;
        fileAttributes_ = 0;
        date_ = std::nan("");
        return;
    }
    // Folders and items outside the file system get -2 as well, though their flags and date are
    // still taken below.
    size_ = (GetAttributes() & sfaFileSystem) && !d.Directory ? d.Size : -2;
    if (d.ReadOnly)
        fileAttributes_ |= sfaReadOnly;
    if (d.Hidden)
        fileAttributes_ |= sfaHidden;
    date_ = d.Time.isValid() ? ToDateTime(d.Time) : std::nan("");
}

int64_t TShellFolder::GetSize()
{
    if (isVirtual_)
        return -1;
    if (size_ == -1)
        ReadFileDetails();
    // Callers see -1 both for "no size" and for a virtual entry; the inner -2 does not leave the
    // class. An empty file gives 0.
    return size_ < 0 ? -1 : size_;
}

TDateTime TShellFolder::GetDate()
{
    if (isVirtual_)
        return 0;
    if (size_ == -1)
        ReadFileDetails();
    return date_;
}

QString TShellFolder::GetAttributesText()
{
    if (isVirtual_)
        return {};
    if (size_ == -1)
        ReadFileDetails();
    // Letters follow the order of the table, not of the bits: a read-only hidden file reads "RH".
    QString text;
    const struct {
        uint8_t flag;
        char letter;
    } letters[] = {{sfaReadOnly, 'R'}, {sfaHidden, 'H'}, {sfaSystem, 'S'}, {sfaArchive, 'A'}, {sfaCompressed, 'C'}};
    for (const auto& l : letters)
        if (fileAttributes_ & l.flag)
            text += QLatin1Char(l.letter);
    return text;
}

std::unique_ptr<TKorGraphic> TShellFolder::GetIcon(int Size)
{
    if (isVirtual_)
        return nullptr;
    // Both getters give the same number for an item, as they share one key; Size really decides
    // which list is drawn from.
    const int index = Size == 0 ? GetSmallIconIndex() : GetIconIndex();
    TXImageList* list = GetSystemImageList(Size != 0);
    // Covers the -1 of an item without an icon key.
    if (index < 0 || index >= list->Count())
        return nullptr;
    QImage image(list->GetWidth(), list->GetHeight(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        list->Draw(&painter, 0, 0, index, true);
    }
    return TKorGraphic::CreateFromHICON(image);
}

std::unique_ptr<TKorGraphic> TShellFolder::GetThumbnail(int Size, int ColorDepth)
{
    const QString path = isVirtual_ ? displayName_ : GetPath();
    // Throws and does not return. The declared return type only lets the exits below be written as
    // "return fail()".
    const auto fail = [&]() -> std::unique_ptr<TKorGraphic> {
        throw Exception(FormatMessage(QString::fromLatin1(SNoThumbnail), {path}));
    };
    if (isVirtual_ || Size < 1 || !(GetAttributes() & sfaFileSystem) || (GetAttributes() & sfaFolder))
        return fail();
    const QString mime = Shell().MimeType(pidl_);
    std::unique_ptr<TKorGraphic> thumb;
    if (mime.startsWith(QLatin1String("image/"))) {
        std::unique_ptr<TKorGraphic> picture;
        try {
            picture = GetKorGraphicManager()->LoadGraphicFromFile(path, false);
        } catch (const EKorGraphicsException&) {
            return fail(); // no codec reads it
        }
        const int w = picture->GetWidth(), h = picture->GetHeight();
        if (w < 1 || h < 1)
            return fail();
        // Capped at 1.0, so a small picture is not enlarged. For Size 100 a 400 x 100 picture gets
        // 0.25 and becomes 100 x 25; the lower bound of 1 keeps a 1000 x 2 one at 100 x 1 instead
        // of height 0.
        const double scale = std::min(1.0, std::min(double(Size) / w, double(Size) / h));
        thumb = picture->GetThumbnail(std::max(1, int(std::lround(w * scale))), std::max(1, int(std::lround(h * scale))),
                                      false);
    } else if (mime.startsWith(QLatin1String("video/"))) {
        // The desktop's thumbnail when it made one, else a frame of the clip, as its
        // thumbnailer would take it.
        QImage cached = Shell().CachedThumbnail(pidl_, Size);
        if (cached.isNull())
            cached = platform::media::GrabVideoFrame(path, Size);
        if (cached.isNull())
            return fail();
        // Neither source is relied on to respect Size, so a larger image is scaled down here.
        if (cached.width() > Size || cached.height() > Size)
            cached = cached.scaled(Size, Size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        thumb = TKorGraphic::CreateFromHBITMAP(cached.convertToFormat(QImage::Format_ARGB32));
    }
    // Reached without a thumbnail by types that are neither image nor video.
    if (!thumb)
        return fail();
    // Depths other than 24 and 32 leave the pixel format as it came.
    if (ColorDepth == 24 && thumb->GetPixelFormat() != PixelFormat24bppRGB)
        thumb->ConvertPixelFormat(PixelFormat24bppRGB);
    else if (ColorDepth == 32 && thumb->GetPixelFormat() != PixelFormat32bppARGB)
        thumb->ConvertPixelFormat(PixelFormat32bppARGB);
    return thumb;
}

bool TShellFolder::IsDesktop()
{
    return !isVirtual_ && sh::SameItem(pidl_, Shell().Desktop());
}

bool TShellFolder::IsVolume() const
{
    return !isVirtual_ && pidl_->Kind() == sh::ItemKind::Volume;
}

TShellItem TShellFolder::GetShellFolder()
{
    if (isVirtual_)
        return nullptr;
    // An item that is no folder has no children to list, so listing falls back to the desktop.
    return (GetAttributes() & sfaFolder) ? pidl_ : Shell().Desktop();
}

TShellItem TShellFolder::GetParentShellFolder()
{
    if (isVirtual_)
        return nullptr;
    return pidl_->Parent() ? pidl_->Parent() : Shell().Desktop();
}

void TShellFolder::Rename(const QString& NewName)
{
    // A missing rename flag ends the call silently; only a refusal by the shell raises.
    if (isVirtual_ || !(GetAttributes() & sfaCanRename))
        return;
    TShellItem renamed;
    if (!Shell().Rename(pidl_, NewName, renamed).Ok() || !renamed)
        throw Exception(QString::fromLatin1(SErrorRenaming));
    // The renamed item is another one, so it replaces the old item before Reset drops what was
    // cached for that. The object itself stays valid, and lists may keep their pointer to it.
    pidl_ = renamed;
    Reset();
}

bool TShellFolder::Delete()
{
    if (isVirtual_)
        return false;
    // Fetched before the move, because the message of a failed move needs it too.
    const QString name = GetDisplayName();
    // Nothing is asked about an item that may not go.
    if (!(GetAttributes() & sfaCanDelete))
        throw Exception(FormatMessage(QString::fromLatin1(SCannotTrash), {name, QString::fromLatin1(SNotDeletable)}));
    // With no dialogs installed the silent ones answer no, so the call ends here and nothing is
    // moved.
    if (!GetShellDialogs().Confirm(FormatMessage(QString::fromLatin1(SConfirmTrash), {name})))
        return false;
    const sh::Result r = Shell().MoveToTrash(pidl_);
    if (!r.Ok())
        throw Exception(FormatMessage(QString::fromLatin1(SCannotTrash), {name, r.Text}));
    // The object still refers to the item that has gone; the caller has to drop it or list anew,
    // as DeleteItem of the list state does.
    return true;
}

QString TShellFolder::CreateSubFolder(const QString& Name)
{
    if (isVirtual_)
        return {};
    const QString base = sh::JoinPath(GetPath(), Name);
    // With "New folder" and "New folder (2)" taken, the loop stops at "New folder (3)". The suffix
    // is put on the base each time, not on the last candidate.
    QString candidate = base;
    // Any entry of that name takes it: a file of the name would make the folder fail.
    for (int n = 2; Shell().Exists(candidate); ++n)
        candidate = base + QStringLiteral(" (%1)").arg(n);
    const sh::Result r = Shell().CreateFolder(candidate);
    if (!r.Ok())
        RaiseShellError(r);
    return candidate;
}

// ---------------------------------------------------------------------------------------
// Enumeration and special folders

std::vector<TShellItem> EnumShellItems(const TShellItem& Folder, TShellObjectTypes Types)
{
    std::vector<TShellItem> items;
    // The type bits move up by five: folders and non-folders, 0x03, become 0x60, and hidden adds
    // 0x80.
    const sh::Result r = Shell().Enumerate(Folder, ObjectTypesToEnumFlags(Types), items);
    if (!r.Ok())
        RaiseShellError(r);
    return items;
}

std::unique_ptr<TShellFolder> CreateSpecialFolder(TShellSpecialFolder Id)
{
    TShellItem item = Shell().Special(Id);
    if (!item)
        return nullptr;
    return std::make_unique<TShellFolder>(item);
}

namespace {

// Index must be 0 to 4, one for each accessor below, and FreeSpecialFolders runs over the same
// five.
std::unique_ptr<TShellFolder>& SpecialSlot(int Index)
{
    static std::unique_ptr<TShellFolder> slots[5];
    return slots[Index];
}

TShellFolder* Shared(int Index, TShellSpecialFolder Id)
{
    std::unique_ptr<TShellFolder>& slot = SpecialSlot(Index);
    // An empty slot is filled on request, so after FreeSpecialFolders the next call makes a new
    // object.
    if (!slot) {
        slot = CreateSpecialFolder(Id);
        if (!slot) // no such folder here: the desktop stands in
            slot = std::make_unique<TShellFolder>(nullptr);
    }
    return slot.get();
}

} // namespace

TShellFolder* RecentFolder()
{
    return Shared(0, TShellSpecialFolder::Recent);
}

TShellFolder* DesktopFolder()
{
    return Shared(1, TShellSpecialFolder::Desktop);
}

TShellFolder* PersonalFolder()
{
    return Shared(2, TShellSpecialFolder::Documents);
}

TShellFolder* DrivesFolder()
{
    return Shared(3, TShellSpecialFolder::Computer);
}

TShellFolder* NetworkFolder()
{
    return Shared(4, TShellSpecialFolder::Network);
}

// Pointers returned earlier by the five accessors dangle after this.
void FreeSpecialFolders()
{
    for (int i = 0; i < 5; ++i)
        SpecialSlot(i).reset();
}

// ---------------------------------------------------------------------------------------
// Ordering

int CompareShellNames(TShellFolder* A, TShellFolder* B)
{
    // Also settles ties of the other columns. Volumes come before the rest and compare by exact
    // case, "/Z" before "/a"; other items ignore case first. Virtual entries have empty paths and
    // tie with one another.
    const bool volumeA = A->IsVolume(), volumeB = B->IsVolume();
    if (volumeA != volumeB)
        return volumeA ? -1 : 1;
    if (volumeA)
        return QString::compare(A->GetPath(), B->GetPath(), Qt::CaseSensitive);
    return CompareTexts(A->GetPath(), B->GetPath());
}

int CompareShellFolders(TShellFolder* A, TShellFolder* B)
{
    const bool folderA = A->GetAttributes() & sfaFolder, folderB = B->GetAttributes() & sfaFolder;
    int r = 0;
    if (folderA != folderB) {
        r = folderA ? -1 : 1;
    } else {
        switch (SortColumn) {
        case 1:
            r = CompareShellNames(A, B);
            break;
        case 2:
            r = QString::compare(A->GetTypeName(), B->GetTypeName(), Qt::CaseInsensitive);
            if (r == 0)
                r = CompareShellNames(A, B);
            break;
        case 3:
            // Items without a size count as -1 and so come before empty files when ascending.
            r = Sign(A->GetSize() - B->GetSize());
            if (r == 0)
                r = CompareShellNames(A, B);
            break;
        case 4: {
            const TDateTime da = A->GetDate(), db = B->GetDate();
            // NaN compares false with everything, so missing dates are sorted out first: an
            // undated item precedes a dated one, and two undated ones go on to the names.
            const bool hasA = !std::isnan(da), hasB = !std::isnan(db);
            if (hasA != hasB)
                r = hasA ? 1 : -1;
            else if (hasA && std::abs(da - db) * 86400000.0 >= 1.0)
                r = da < db ? -1 : 1;
            if (r == 0)
                r = CompareShellNames(A, B);
            break;
        }
        case 5:
            r = QString::compare(A->GetAttributesText(), B->GetAttributesText(), Qt::CaseInsensitive);
            if (r == 0)
                r = CompareShellNames(A, B);
            break;
        // An unknown column only separates folders from the rest; within each group the order
        // stays as it was.
        default:
            r = 0;
        }
    }
    // Turns the whole result round, ties and the folder rule included: descending by size, two
    // equally large files "a" and "b" come out as "b", "a".
    return SortDescending ? -r : r;
}

void SortShellFolders(std::vector<std::unique_ptr<TShellFolder>>& Folders, int Column, bool Descending)
{
    // Must precede the sort, because the comparison reads these globals and takes no parameters
    // for them.
    SortColumn = Column;
    SortDescending = Descending;
    // A stable merge: the date rule (a millisecond apart is equal) is no strict order.
    std::stable_sort(Folders.begin(), Folders.end(),
                     [](const auto& a, const auto& b) { return CompareShellFolders(a.get(), b.get()) < 0; });
}

// ---------------------------------------------------------------------------------------
// Questions

namespace {

class TSilentShellDialogs : public IShellDialogs {
public:
    bool Confirm(const QString& Text) override
    {
        qInfo().noquote() << "Declined:" << Text;
        return false;
    }
    void ShowError(const QString& Text) override { qWarning().noquote() << Text; }
};

IShellDialogs* installedDialogs = nullptr;

} // namespace

IShellDialogs& GetShellDialogs()
{
    static TSilentShellDialogs silent;
    return installedDialogs ? *installedDialogs : silent;
}

// Only the pointer is stored, so the object must outlive its installation. Passing the returned
// value back later restores the earlier state, null included.
IShellDialogs* SetShellDialogs(IShellDialogs* Value)
{
    IShellDialogs* previous = installedDialogs;
    installedDialogs = Value;
    return previous;
}
