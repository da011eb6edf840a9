/*
 * Joins Qt-side project data to libisofs: it keeps a case-insensitive tree of folders and local
 * files, turns it into an ISO image, and reads files back out of images. Blocks flow from a
 * TBlockReader through a caching IsoDataSource into ImportImage, which serves both the merging of
 * an earlier session and the opening of a tree. BuildImage imports first and lays the project over
 * the result, then CreateImageSource turns that image into a byte stream for ReadImageSource.
 * Library failures come back as negative codes and leave as Exception through RaiseIso.
 * EnsureIsoLibrary has to run before other libisofs calls, and BuildImage and OpenTree see to that
 * themselves.
 */
#include "platform/burn/IsoTrees.h"

#include <QFile>
#include <QFileInfo>

#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

// The image source is handed to libburn by the caller; libisofs brings its own
// declaration of the structure.
#define LIBISOFS_WITHOUT_LIBBURN
#include <libisofs/libisofs.h>

namespace platform::burn::detail {

namespace {

QByteArray Utf8(const QString& Text)
{
    return Text.toUtf8();
}

// Counts in days, with the fraction as time of day, on a scale where 1 January 1970 is day 25569.
// For example, 43200 seconds give 0.5 + 25569 = 25569.5, which is noon of that day.
TDateTime UnixToDateTime(time_t Seconds)
{
    return double(Seconds) / 86400.0 + 25569.0;
}

// Never returns, so callers can use their out-pointers after the check without another branch.
// What, when not empty, goes before the library's text as "What: text".
[[noreturn]] void RaiseIso(int Code, const QString& What)
{
    QString text = IsoErrorText(Code);
    if (!What.isEmpty())
        text = What + QStringLiteral(": ") + text;
    throw Exception(text);
}

} // namespace

void EnsureIsoLibrary()
{
    // Threads that arrive during the first call wait in call_once until the setup has finished, so
    // none goes on with a half-configured library.
    static std::once_flag once;
    std::call_once(once, [] {
        if (iso_init() < 0)
            return;
        iso_set_local_charset(const_cast<char*>("UTF-8"), 0);
        // Errors come back as codes; nothing is queued or printed.
        iso_set_msgs_severities(const_cast<char*>("NEVER"), const_cast<char*>("NEVER"), const_cast<char*>(""));
    });
}

QString IsoErrorText(int Code)
{
    const char* text = iso_error_to_msg(Code);
    // The library has no text for a code it doesn't know, so the null case still yields a message
    // carrying the number.
    return text ? QString::fromUtf8(text) : QStringLiteral("Unknown error %1").arg(Code);
}

// ---------------------------------------------------------------------------------------
// Block sources

namespace {

class TFileBlocks : public TBlockReader {
public:
    explicit TFileBlocks(const QString& FileName)
    {
        // The close-on-exec flag keeps the descriptor from leaking into programs this process
        // starts.
        fd_ = ::open(QFile::encodeName(FileName).constData(), O_RDONLY | O_CLOEXEC);
        // Throwing here leaves the object unconstructed, so the destructor doesn't run and close()
        // is not called with -1.
        if (fd_ < 0)
            throw Exception(QStringLiteral("Cannot open %1: %2").arg(FileName, QString::fromLocal8Bit(std::strerror(errno))));
    }
    ~TFileBlocks() override { ::close(fd_); }

    // All or nothing: a request that runs past the end of the file returns false even if its first
    // blocks were read, and Buffer may then be partly overwritten. SourceReadBlock relies on this
    // and retries with one block.
    bool ReadBlocks(uint32_t Lba, uint32_t Count, uint8_t* Buffer) override
    {
        size_t wanted = size_t(Count) * BlockSize;
        // Lba is widened before the multiplication. In 32 bits, block 2097152 times 2048 would be
        // exactly 4 GiB and wrap to offset 0.
        off_t at = off_t(Lba) * BlockSize;
        while (wanted > 0) {
            // pread may deliver less than asked, so the loop moves on by what came. It takes the
            // offset explicitly and leaves the descriptor's file position alone.
            const ssize_t n = ::pread(fd_, Buffer, wanted, at);
            if (n < 0 && errno == EINTR)
                continue;
            // Zero means the end of the file was reached with bytes still wanted, which counts as
            // a failure just like a read error.
            if (n <= 0)
                return false;
            Buffer += n;
            at += n;
            wanted -= size_t(n);
        }
        return true;
    }

private:
    int fd_;
};

// The data source's state: the reader and the run of blocks last read.
struct TSourceData {
    std::shared_ptr<TBlockReader> Reader;
    static constexpr uint32_t RunBlocks = 256; // 512 KiB
    std::vector<uint8_t> Run = std::vector<uint8_t>(size_t(RunBlocks) * BlockSize);
    uint32_t RunStart = 0;
    // Zero makes the cached range empty, so the first request misses whatever its block number is.
    uint32_t RunCount = 0;
};

// The reader is ready for use before the data source exists, so opening and closing have nothing
// to do, and the cached run survives from one open to the next.
int SourceOpen(IsoDataSource*)
{
    return ISO_SUCCESS;
}

int SourceClose(IsoDataSource*)
{
    return ISO_SUCCESS;
}

// Serves one block from the cached run and refills the run on a miss. With RunStart 1000 and
// RunCount 256, blocks 1000 to 1255 are hits and 1256 starts a new run.
int SourceReadBlock(IsoDataSource* Src, uint32_t Lba, uint8_t* Buffer)
{
    auto* data = static_cast<TSourceData*>(Src->data);
    if (Lba < data->RunStart || Lba >= data->RunStart + data->RunCount) {
        // Read ahead; near the end of a medium the run may not fit, so fall back to the
        // single block.
        data->RunCount = 0;
        // RunCount was zeroed first because a failed attempt may already have overwritten part of
        // Run. The old range would otherwise still look valid.
        if (data->Reader->ReadBlocks(Lba, TSourceData::RunBlocks, data->Run.data())) {
            data->RunCount = TSourceData::RunBlocks;
        } else if (data->Reader->ReadBlocks(Lba, 1, data->Run.data())) {
            data->RunCount = 1;
        } else {
            return ISO_DATA_SOURCE_FAILURE;
        }
        // Set only after a successful read. On failure the old start does no harm, because the
        // count is already 0.
        data->RunStart = Lba;
    }
    // The offset is relative to the run: block 1003 in a run starting at 1000 is copied from byte
    // 3 * 2048 = 6144.
    std::memcpy(Buffer, data->Run.data() + size_t(Lba - data->RunStart) * BlockSize, BlockSize);
    return ISO_SUCCESS;
}

// Deleting the state also drops its share of the reader, which goes away here if nobody else holds
// it.
void SourceFree(IsoDataSource* Src)
{
    delete static_cast<TSourceData*>(Src->data);
    Src->data = nullptr;
}

} // namespace

std::unique_ptr<TBlockReader> OpenFileBlocks(const QString& FileName)
{
    return std::make_unique<TFileBlocks>(FileName);
}

iso_data_source* NewDataSource(std::shared_ptr<TBlockReader> Reader)
{
    // libisofs frees the structure itself with the last reference (free()), after
    // free_data: so it comes from calloc.
    auto* src = static_cast<IsoDataSource*>(std::calloc(1, sizeof(IsoDataSource)));
    if (!src)
        throw std::bad_alloc();
    src->version = 0;
    src->refcount = 1;
    src->open = SourceOpen;
    src->close = SourceClose;
    src->read_block = SourceReadBlock;
    src->free_data = SourceFree;
    src->data = new TSourceData{std::move(Reader)};
    return src;
}

void ReleaseDataSource(iso_data_source* Source)
{
    if (Source)
        iso_data_source_unref(Source);
}

// Volume descriptors begin 16 blocks into a session, so Start + 16 is where the primary one is
// expected: type byte 1 followed by "CD001". Size bytes 10 27 00 00 (hex) give 0x2710 = 10000
// blocks. Blocks is written only when the result is true.
bool ReadImageBlocks(TBlockReader& Reader, uint32_t Start, uint32_t& Blocks)
{
    uint8_t pvd[BlockSize];
    if (!Reader.ReadBlocks(Start + 16, 1, pvd))
        return false;
    if (pvd[0] != 1 || std::memcmp(pvd + 1, "CD001", 5) != 0)
        return false;
    // Volume space size, both-endian; the little-endian half first.
    Blocks = uint32_t(pvd[80]) | uint32_t(pvd[81]) << 8 | uint32_t(pvd[82]) << 16 | uint32_t(pvd[83]) << 24;
    return true;
}

// ---------------------------------------------------------------------------------------
// Project

TProjectNode* TProjectNode::Child(const QString& ChildName) const
{
    // The first match is the only one, as long as nodes are added through CreateDir and AddFile,
    // which both look for an existing child before appending.
    for (const auto& c : Children)
        if (c->Name.compare(ChildName, Qt::CaseInsensitive) == 0)
            return c.get();
    return nullptr;
}

// Both separators are refused: the backslash splits project paths in FindFolder, and the slash
// splits image paths in TIsoTree.
bool IsValidNodeName(const QString& Name)
{
    if (Name.isEmpty() || Name == QLatin1String(".") || Name == QLatin1String(".."))
        return false;
    for (QChar c : Name)
        if (c == u'/' || c == u'\\' || c.unicode() == 0)
            return false;
    // The limit counts UTF-8 bytes, not characters: 127 letters "é" take 254 bytes and pass, 128
    // take 256 and are refused.
    return Utf8(Name).size() <= 255;
}

TProjectNode* TProject::FindFolder(const QString& Path) const
{
    if (!Path.startsWith(u'\\') || !Path.endsWith(u'\\'))
        return nullptr;
    // The method is const but hands out a node that CreateDir and AddFile modify, hence the cast.
    auto* node = const_cast<TProjectNode*>(&Root);
    // Cuts off the outer backslashes before splitting, so "\A\B\" becomes "A\B" and then the parts
    // A and B.
    const QStringList parts = Path.mid(1, Path.size() - 2).split(u'\\');
    // For the root path "\" the split yields one empty part, which no valid child name can match,
    // so the root is returned before the loop.
    if (Path.size() == 1)
        return node;
    for (const QString& part : parts) {
        TProjectNode* next = node->Child(part);
        if (!next || !next->Folder)
            return nullptr;
        node = next;
    }
    return node;
}

// Asking for a folder that already exists succeeds and keeps its first spelling: "ALBUM" after
// "Album" changes nothing. A file in the way is an error, since names are unique regardless of
// case.
int TProject::CreateDir(const QString& Name, const QString& Parent, QString& Message)
{
    TProjectNode* parent = FindFolder(Parent);
    if (!parent) {
        Message = QStringLiteral("Folder not found in the project: %1").arg(Parent);
        return errFolderNotFound;
    }
    if (!IsValidNodeName(Name)) {
        Message = QStringLiteral("Invalid name: %1").arg(Name);
        return errInvalidName;
    }
    if (TProjectNode* existing = parent->Child(Name)) {
        if (existing->Folder)
            return errNone;
        Message = QStringLiteral("A file of that name exists: %1%2").arg(Parent, Name);
        return errInvalidName;
    }
    // The node is built as a temporary and moved in, because its vector of unique_ptr can't be
    // copied.
    parent->Children.push_back(std::make_unique<TProjectNode>(TProjectNode{Name, true, QString(), {}}));
    return errNone;
}

// Stores only the path of Source; the content is not read here. The file must therefore still be
// there when BuildImage adds it and when the image is written.
int TProject::AddFile(const QString& Source, const QString& Folder, const QString& Name, QString& Message)
{
    TProjectNode* folder = FindFolder(Folder);
    if (!folder) {
        Message = QStringLiteral("Folder not found in the project: %1").arg(Folder);
        return errFolderNotFound;
    }
    if (!IsValidNodeName(Name)) {
        Message = QStringLiteral("Invalid name: %1").arg(Name);
        return errInvalidName;
    }
    const QFileInfo info(Source);
    if (!info.isFile() || !info.isReadable()) {
        Message = QStringLiteral("Not a readable file: %1").arg(Source);
        return errSource;
    }
    if (TProjectNode* existing = folder->Child(Name)) {
        if (existing->Folder) {
            Message = QStringLiteral("A folder of that name exists: %1%2").arg(Folder, Name);
            return errInvalidName;
        }
        // Adding over an existing file replaces it and takes the new spelling too, so "OLD.TXT"
        // over "old.txt" leaves one node named "OLD.TXT".
        existing->Name = Name;
        existing->Source = Source;
        return errNone;
    }
    folder->Children.push_back(std::make_unique<TProjectNode>(TProjectNode{Name, false, Source, {}}));
    return errNone;
}

// ---------------------------------------------------------------------------------------
// Images

TImage::~TImage()
{
    if (handle_)
        iso_image_unref(handle_);
}

namespace {

// Owns the libisofs read options, so they are freed even when the import raises.
class TReadOpts {
public:
    TReadOpts(uint32_t Start, bool RockRidge, bool Joliet)
    {
        int r = iso_read_opts_new(&opts_, 0);
        if (r < 0)
            RaiseIso(r, QString());
        iso_read_opts_set_start_block(opts_, Start);
        // The library's switches are negative ("no Rock Ridge", "no Joliet"), so the flags are
        // inverted. With RockRidge off Joliet is preferred, and with both off the plain ISO 9660
        // names are left.
        iso_read_opts_set_no_rockridge(opts_, RockRidge ? 0 : 1);
        iso_read_opts_set_no_joliet(opts_, Joliet ? 0 : 1);
        iso_read_opts_set_preferjoliet(opts_, RockRidge ? 0 : 1);
        iso_read_opts_set_no_iso1999(opts_, 1);
        iso_read_opts_set_input_charset(opts_, const_cast<char*>("UTF-8"));
    }
    ~TReadOpts() { iso_read_opts_free(opts_); }
    IsoReadOpts* Get() const { return opts_; }

private:
    IsoReadOpts* opts_ = nullptr;
};

IsoImage* NewIsoImage(const QString& VolumeId)
{
    IsoImage* image = nullptr;
    const QByteArray id = Utf8(VolumeId);
    const int r = iso_image_new(id.isEmpty() ? nullptr : id.constData(), &image);
    if (r < 0)
        RaiseIso(r, QString());
    iso_tree_set_follow_symlinks(image, 1);
    iso_image_set_ignore_aclea(image, 3);
    return image;
}

// The session at Start read into a new image with the given names. Raises.
std::unique_ptr<TImage> ImportImage(iso_data_source* Source, uint32_t Start, bool RockRidge, bool Joliet)
{
    // The image has an owner before the import starts, so a failed import releases it while the
    // exception travels.
    auto image = std::make_unique<TImage>(NewIsoImage(QString()));
    TReadOpts opts(Start, RockRidge, Joliet);
    const int r = iso_image_import(image->Handle(), Source, opts.Get(), nullptr);
    if (r < 0)
        RaiseIso(r, QStringLiteral("Cannot read the session"));
    // Set only after a successful import; CreateImageSource makes an appendable image only when
    // this is true.
    image->Imported = true;
    return image;
}

QString NodeName(IsoNode* Node)
{
    return QString::fromUtf8(iso_node_get_name(Node));
}

// UINT32_MAX stands for a node whose block in the imported image can't be told. In DataKey such
// files differ by size alone.
uint32_t NodeLba(IsoNode* Node)
{
    uint32_t lba = 0;
    if (iso_node_get_old_image_lba(Node, &lba, 0) != 1)
        return UINT32_MAX;
    return lba;
}

// The children of a folder in their order.
std::vector<IsoNode*> Children(IsoDir* Dir)
{
    std::vector<IsoNode*> out;
    IsoDirIter* iter = nullptr;
    if (iso_dir_get_children(Dir, &iter) != 1)
        return out;
    IsoNode* node = nullptr;
    while (iso_dir_iter_next(iter, &node) == 1)
        out.push_back(node);
    iso_dir_iter_free(iter);
    return out;
}

// ISO 9660 names of the files of a tree, keyed by the block and size of their data, which
// both trees share (their folders are recorded twice); files sharing data keep their order.
using TIsoNames = std::map<std::pair<uint32_t, int64_t>, std::vector<QString>>;

// Node must be a file, since it is cast without a check. A 13-byte file at block 300 has the key
// {300, 13}.
std::pair<uint32_t, int64_t> DataKey(IsoNode* Node)
{
    return {NodeLba(Node), int64_t(iso_file_get_size(reinterpret_cast<IsoFile*>(Node)))};
}

void CollectIsoNames(IsoDir* Dir, TIsoNames& Names)
{
    for (IsoNode* node : Children(Dir)) {
        if (iso_node_get_type(node) == LIBISO_DIR)
            CollectIsoNames(reinterpret_cast<IsoDir*>(node), Names);
        else if (iso_node_get_type(node) == LIBISO_FILE)
            Names[DataKey(node)].push_back(NodeName(node));
    }
}

// Walks depth first and reports files only; folders show up as the Path of what they hold. The
// root's path is empty, so a file in Album gets "\Album".
void ReportFiles(IsoDir* Dir, const QString& Path, TIsoNames& IsoNames, IBurnEvents* Events)
{
    for (IsoNode* node : Children(Dir)) {
        const QString name = NodeName(node);
        if (iso_node_get_type(node) == LIBISO_DIR) {
            ReportFiles(reinterpret_cast<IsoDir*>(node), Path + u'\\' + name, IsoNames, Events);
            continue;
        }
        if (iso_node_get_type(node) != LIBISO_FILE)
            continue;
        QString isoName;
        auto it = IsoNames.find(DataKey(node));
        // Each matched name is taken out of the list, so two files sharing the same data get one
        // ISO name each instead of both getting the first. Without a match isoName stays empty.
        if (it != IsoNames.end() && !it->second.empty()) {
            isoName = it->second.front();
            it->second.erase(it->second.begin());
        }
        auto* file = reinterpret_cast<IsoFile*>(node);
        Events->FileAdded(Path, name, isoName, QString(), UnixToDateTime(iso_node_get_mtime(node)),
                          double(iso_file_get_size(file)));
    }
}

// Reports every file of the session: the Joliet names (the Rock Ridge or ISO names of a
// medium without them) and the ISO 9660 names beside them.
void ReportSession(iso_data_source* Source, uint32_t Start, IBurnEvents* Events)
{
    // One import exposes one set of names, so the session is read twice and the two trees are
    // matched through the location of their data.
    auto joliet = ImportImage(Source, Start, false, true);
    auto iso = ImportImage(Source, Start, false, false);
    TIsoNames isoNames;
    CollectIsoNames(iso_image_get_root(iso->Handle()), isoNames);
    ReportFiles(iso_image_get_root(joliet->Handle()), QString(), isoNames, Events);
}

IsoNode* ChildIgnoringCase(IsoDir* Dir, const QString& Name)
{
    for (IsoNode* node : Children(Dir))
        if (NodeName(node).compare(Name, Qt::CaseInsensitive) == 0)
            return node;
    return nullptr;
}

// Lays the project over the tree that is already there. Folders merge, so imported files the
// project doesn't mention stay, while files replace whatever has their name in any case.
void AddNodes(IsoImage* Image, IsoDir* Dir, const TProjectNode& Folder)
{
    for (const auto& child : Folder.Children) {
        const QByteArray name = Utf8(child->Name);
        IsoNode* existing = ChildIgnoringCase(Dir, child->Name);
        if (child->Folder) {
            IsoDir* sub = nullptr;
            if (existing && iso_node_get_type(existing) == LIBISO_DIR) {
                sub = reinterpret_cast<IsoDir*>(existing);
            } else {
                // Something other than a folder holds the name, and the project wins: it is
                // removed to make room for the folder.
                if (existing)
                    iso_node_remove(existing);
                const int r = iso_tree_add_new_dir(Dir, name.constData(), &sub);
                if (r < 0)
                    RaiseIso(r, child->Name);
            }
            AddNodes(Image, sub, *child);
            continue;
        }
        // Removal comes first because libisofs refuses a second node of the same name, and a name
        // differing only in case, such as "old.txt" beside "OLD.TXT", would otherwise remain as a
        // second file.
        if (existing)
            iso_node_remove(existing);
        const int r = iso_tree_add_new_node(Image, Dir, name.constData(), QFile::encodeName(child->Source).constData(), nullptr);
        if (r < 0)
            RaiseIso(r, child->Source);
    }
}

} // namespace

std::unique_ptr<TImage> BuildImage(const TProject& Project, const TImportSource* Import, IBurnEvents* Events)
{
    EnsureIsoLibrary();
    std::unique_ptr<TImage> image;
    if (Import) {
        // Reporting uses imports of its own and runs before the project is applied, so the events
        // describe the session as it was recorded, including files about to be replaced.
        if (Events)
            ReportSession(Import->Source, Import->StartBlock, Events);
        image = ImportImage(Import->Source, Import->StartBlock, true, true);
        iso_tree_set_follow_symlinks(image->Handle(), 1);
        iso_image_set_ignore_aclea(image->Handle(), 3);
    } else {
        image = std::make_unique<TImage>(NewIsoImage(Project.VolumeLabel));
    }
    // With an import and no label in the project, the volume id is left as the import produced it.
    if (!Project.VolumeLabel.isEmpty() || !Import)
        iso_image_set_volume_id(image->Handle(), Utf8(Project.VolumeLabel).constData());
    AddNodes(image->Handle(), iso_image_get_root(image->Handle()), Project.Root);
    return image;
}

burn_source* CreateImageSource(TImage& Image, const TWriteSetup& Setup)
{
    IsoWriteOpts* opts = nullptr;
    int r = iso_write_opts_new(&opts, 0);
    if (r < 0)
        RaiseIso(r, QString());
    // Level 3 takes files of 4 GiB and more; Rock Ridge keeps the names whole for this
    // platform's readers, Joliet for the others.
    iso_write_opts_set_iso_level(opts, 3);
    iso_write_opts_set_rockridge(opts, 1);
    iso_write_opts_set_joliet(opts, Setup.Joliet ? 1 : 0);
    iso_write_opts_set_joliet_long_names(opts, 1);
    iso_write_opts_set_joliet_longer_paths(opts, 1);
    // Appending needs an imported session to refer to, so the request is ignored for an image
    // built from the project alone.
    iso_write_opts_set_appendable(opts, Setup.Appendable && Image.Imported ? 1 : 0);
    // Block addresses inside the image count from the start of the medium, so the library has to
    // know where the image will begin.
    iso_write_opts_set_ms_block(opts, Setup.StartBlock);
    if (Setup.OverwriteBuffer)
        iso_write_opts_set_overwrite_buf(opts, Setup.OverwriteBuffer);
    burn_source* source = nullptr;
    r = iso_image_create_burn_source(Image.Handle(), opts, &source);
    // Freed before the result is checked, so the raise below doesn't leak the options.
    iso_write_opts_free(opts);
    if (r < 0)
        RaiseIso(r, QStringLiteral("Cannot build the image"));
    return source;
}

int ReadImageSource(burn_source* Source, uint8_t* Buffer, int Count, int64_t& Left)
{
    // The minimum is taken in 64 bits, so a large Left isn't cut short. With Count 65536 and Left
    // 2048, 2048 bytes are requested; once Left is 0, the source isn't touched.
    const int wanted = int(std::min<int64_t>(Count, Left));
    if (wanted <= 0)
        return 0;
    const int n = Source->read_xt(Source, Buffer, wanted);
    // Left shrinks by what really arrived. Zero and negative results go to the caller with Left
    // unchanged.
    if (n > 0)
        Left -= n;
    return n;
}

// ---------------------------------------------------------------------------------------
// Trees read back

namespace {

// Takes over a stream that is already open and carries a reference for this object; the destructor
// closes it and then gives the reference back.
class TIsoTreeFile : public ITreeFile {
public:
    TIsoTreeFile(IsoStream* Stream, int64_t Size) : stream_(Stream), size_(Size) {}
    ~TIsoTreeFile() override
    {
        iso_stream_close(stream_);
        iso_stream_unref(stream_);
    }
    int64_t Size() const override { return size_; }
    // Keeps reading until Count is reached or the stream ends, so a short result means the end of
    // the file. An error raises even if some bytes were already delivered.
    int64_t Read(char* Buffer, int64_t Count) override
    {
        int64_t done = 0;
        while (done < Count) {
            // libisofs reads at most what fits an int per call.
            const size_t chunk = size_t(std::min<int64_t>(Count - done, 1 << 30));
            const int n = iso_stream_read(stream_, Buffer + done, chunk);
            if (n < 0)
                RaiseIso(n, QStringLiteral("Read error"));
            if (n == 0)
                break;
            done += n;
        }
        return done;
    }

private:
    IsoStream* stream_;
    int64_t size_;
};

class TIsoTree : public ITree {
public:
    explicit TIsoTree(std::unique_ptr<TImage> Image) : image_(std::move(Image)) {}

    // Accepts both separators and an optional leading one: "Album\b.jpg" is looked up as
    // "/Album/b.jpg". The library's exact lookup comes first, and the slower case-insensitive walk
    // runs only if that finds nothing.
    std::unique_ptr<ITreeFile> OpenFile(const QString& Path) override
    {
        QString path = Path;
        path.replace(u'\\', u'/');
        if (!path.startsWith(u'/'))
            path.prepend(u'/');
        IsoNode* node = nullptr;
        if (iso_tree_path_to_node(image_->Handle(), Utf8(path).constData(), &node) != 1)
            node = FindIgnoringCase(path);
        if (!node || iso_node_get_type(node) != LIBISO_FILE)
            throw Exception(QStringLiteral("File not found on the medium: %1").arg(Path));
        auto* file = reinterpret_cast<IsoFile*>(node);
        IsoStream* stream = iso_file_get_stream(file);
        // The stream belongs to the file node, so a reference is taken for the TIsoTreeFile. Until
        // that object exists nobody releases it automatically, which is why the failure path does
        // so by hand.
        iso_stream_ref(stream);
        const int r = iso_stream_open(stream);
        if (r < 0) {
            iso_stream_unref(stream);
            RaiseIso(r, Path);
        }
        return std::make_unique<TIsoTreeFile>(stream, int64_t(iso_file_get_size(file)));
    }

private:
    // Projects and file tables ignore case, so a path may differ in case from the folder
    // it was written into ("\ALBUM\b.jpg" in "Album"). An exact name goes first.
    IsoNode* FindIgnoringCase(const QString& Path) const
    {
        IsoNode* node = reinterpret_cast<IsoNode*>(iso_image_get_root(image_->Handle()));
        // Empty parts are skipped, so doubled slashes don't matter. A bare "/" gives the root,
        // which OpenFile then refuses because it is not a file.
        for (const QString& part : Path.split(u'/', Qt::SkipEmptyParts)) {
            if (iso_node_get_type(node) != LIBISO_DIR)
                return nullptr;
            IsoNode* exact = nullptr;
            IsoNode* other = nullptr;
            for (IsoNode* child : Children(reinterpret_cast<IsoDir*>(node))) {
                const QString name = NodeName(child);
                if (name == part) {
                    exact = child;
                    break;
                }
                if (!other && name.compare(part, Qt::CaseInsensitive) == 0)
                    other = child;
            }
            // The choice is made level by level and not revisited: if both "ALBUM" and "Album"
            // exist, "/ALBUM/x" is searched for in "ALBUM" only.
            node = exact ? exact : other;
            if (!node)
                return nullptr;
        }
        return node;
    }

    std::unique_ptr<TImage> image_;
};

} // namespace

std::unique_ptr<ITree> OpenTree(iso_data_source* Source, uint32_t StartBlock)
{
    EnsureIsoLibrary();
    // Both extensions are enabled, unlike in the imports made for reporting, so Rock Ridge names
    // can be used where the image has them.
    return std::make_unique<TIsoTree>(ImportImage(Source, StartBlock, true, true));
}

} // namespace platform::burn::detail
