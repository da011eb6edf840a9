/*
 * Reads pictures into an album from files, folders, a scanner, the clipboard and WIA devices.
 * ReadPictures asks the user through the import assistant and hands the entries to ImportSources,
 * which runs each one through AddEntry, the duplicate check and finally AddPictureFile. The run
 * shares its state in members: the defaults and the working copy made for each entry, the answers
 * already given, the progress bars and the protocol of failures. Thumbnails can be prepared on a
 * worker pool while the pictures before them are added. Whatever a run opens is closed in reverse
 * order, also after a failure, and at the end the trees are rebuilt and "Last read" is shown.
 */
#include "app/ui/AlbumImport.h"

#include "app/core/OrvelaClient.h"
#include "app/core/OrvelaGlobals.h"
#include "app/core/UserSettings.h"
#include "app/dialogs/DlgDuplicate.h"
#include "app/dialogs/DuplicateQuestion.h"
#include "app/ui/AlbumFormLogic.h"
#include "app/ui/MainForm.h"
#include "app/ui/PictureRotation.h"
#include "common/base/XFileHelpers.h"
#include "common/exif/ExifGps.h"
#include "common/graphics/ImageMetadata.h"
#include "common/graphics/KorGraphics.h"
#include "controls/acquire/WiaComp.h"
#include "controls/media/MultimediaLib.h"
#include "model/DialogService.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <deque>
#include <exception>

const char* const SReadPhotosProgress = "Read photos...";
const char* const SUnknownFileFormat = "Unknown file format";
const char* const SSkippedFolders = "Skipped folders";
// Format2 fills the first mark with the file and the second with the message, so a changed text
// has to keep this order.
const char* const SErrorReadingFile = "Error reading file %s\r\n%s";
const char* const SLeaveOnRemovable =
    "You are loading pictures from a removable medium.\r\nAccording to your photoalbum preferences, these pictures\r\n"
    "will remain in their original location and not be copied\r\nto the picture folder of the album.\r\n"
    "Do you really want to leave the pictures in their original location?";
const char* const SNoRights = "You do not have the required rights for this process.";

namespace {

constexpr int RightCreate = 0x02FF0000;
// Tag 0x0112, the orientation in TIFF and EXIF. AddPictureFile removes it once the pixels have
// been turned.
constexpr uint32_t TagOrientation = 274;

// The run ends: cancel, "&Abort", or Cancel of the duplicate question.
class EImportStop : public EAbort {};

QString Arg(const char* Text)
{
    return QString::fromUtf8(Text);
}

// Fills the first two "%s" marks. The search for the second starts behind the inserted A, so a
// "%s" inside a file name is left as it is: with A "a%s.jpg" and B "locked", the message still
// lands in its own place.
QString Format2(const char* Text, const QString& A, const QString& B)
{
    QString s = Arg(Text);
    const qsizetype first = s.indexOf(QStringLiteral("%s"));
    if (first >= 0)
        s.replace(first, 2, A);
    const qsizetype second = s.indexOf(QStringLiteral("%s"), first >= 0 ? first + A.size() : 0);
    if (second >= 0)
        s.replace(second, 2, B);
    return s;
}

bool IsVideo(const QString& FileName)
{
    return TVideoPlayer::IsVideoFile(FileName);
}

// Goes by the extension, which the graphic manager expects with a dot and in capitals: "photo.jpg"
// is looked up as ".JPG". A file without an extension passes just if it counts as a video.
bool IsImportable(const QString& FileName)
{
    const QString ext = QFileInfo(FileName).suffix();
    return (!ext.isEmpty() && GetKorGraphicManager()->IsExtensionRegistered(u'.' + ext.toUpper())) ||
           IsVideo(FileName);
}

// The steps of an EXIF orientation in rotation codes.
std::vector<uint8_t> OrientationSteps(uint32_t Orientation)
{
    // The order within a pair matters, as turning and mirroring cannot be swapped. For 5, the
    // quarter turn followed by the horizontal flip exchanges rows and columns, which is what that
    // orientation asks for. Value 1 and unknown values need no step.
    switch (Orientation) {
    case 2: return {rcFlipHorizontal};
    case 3: return {rcRotate180};
    case 4: return {rcFlipVertical};
    case 5: return {rcRotate90, rcFlipHorizontal};
    case 6: return {rcRotate90};
    case 7: return {rcRotate90, rcFlipVertical};
    case 8: return {rcRotate270};
    default: return {};
    }
}

// Gives the name under which a folder is entered in the album. "/Photos/Trip/" loses its final
// slash and yields "Trip"; the root "/" has no name and is returned as it is.
QString LastFolderName(const QString& Path)
{
    QString p = QDir::fromNativeSeparators(Path);
    while (p.size() > 1 && p.endsWith(u'/'))
        p.chop(1);
    const QString name = QFileInfo(p).fileName();
    return name.isEmpty() ? p : name;
}

// Closes what a run opened, in reverse order, whatever happens.
class TRunBrackets {
public:
    // The way out when an exception passes through. A failing step is logged and the remaining
    // ones still run; the exception already under way is the one that gets reported. After Close
    // the list is empty and nothing is left to do here.
    ~TRunBrackets()
    {
        for (auto it = undo_.rbegin(); it != undo_.rend(); ++it) {
            try {
                (*it)();
            } catch (const Exception& e) {
                qWarning("Import: %s", qPrintable(e.Message()));
            }
        }
    }
    void Then(std::function<void()> Undo) { undo_.push_back(std::move(Undo)); }
    // Runs the closing steps now; the first failure among them is raised after all ran.
    void Close()
    {
        std::exception_ptr first;
        while (!undo_.empty()) {
            // The step leaves the list before it runs, so one that throws is not run a second time
            // by the destructor.
            auto step = std::move(undo_.back());
            undo_.pop_back();
            try {
                step();
            } catch (...) {
                if (!first)
                    first = std::current_exception();
            }
        }
        if (first)
            std::rethrow_exception(first);
    }

private:
    std::vector<std::function<void()>> undo_;
};

} // namespace

// The thumbnails of the files ahead, made on the worker pool while the main thread adds
// the pictures before them. At most twice the pool's threads are ahead, which bounds the
// memory. The album still makes every write itself: the host only answers its
// CreateThumbnail from a prepared thumbnail when that call asks for the very same one.
class TThumbnailPrefetch {
public:
    // The window is twice the number of threads, but at least 2: a pool of 4 threads has up to 8
    // thumbnails ahead.
    TThumbnailPrefetch(IWorkerPool& Pool, TOrvelaClient& Host, const TThumbnailParams& Params)
        : pool_(Pool), host_(Host), params_(Params), window_(std::max(2, 2 * Pool.ThreadCount()))
    {
    }
    // No job works for the run once it is over.
    ~TThumbnailPrefetch()
    {
        // The offer is withdrawn first, so that the client holds no thumbnail of a run that is
        // over. Then the jobs still ahead and those passed by are given up.
        host_.OfferThumbnail(nullptr);
        for (const auto& p : ahead_)
            p->GiveUp();
        for (const auto& p : dropped_)
            p->GiveUp();
    }
    TThumbnailPrefetch(const TThumbnailPrefetch&) = delete;
    TThumbnailPrefetch& operator=(const TThumbnailPrefetch&) = delete;

    TOrvelaClient& Host() { return host_; }

    // Files that come next, in their order, before the ones planned earlier.
    void Plan(const QStringList& Files)
    {
        upcoming_.insert(upcoming_.begin(), Files.begin(), Files.end());
        Fill();
    }

    // The thumbnail prepared for File; the files planned before it were passed by.
    std::shared_ptr<TPreparedThumbnail> Take(const QString& File)
    {
        std::shared_ptr<TPreparedThumbnail> found;
        const auto hit = std::find_if(ahead_.begin(), ahead_.end(), [&](const auto& p) { return p->Source == File; });
        if (hit != ahead_.end()) {
            found = *hit;
            Drop(ahead_.begin(), hit);
            // A worker may be making it still: the run's end waits for that, too.
            dropped_.push_back(found);
            ahead_.erase(ahead_.begin(), hit + 1);
        } else if (const auto later = std::find(upcoming_.begin(), upcoming_.end(), File); later != upcoming_.end()) {
            Drop(ahead_.begin(), ahead_.end());
            ahead_.clear();
            upcoming_.erase(upcoming_.begin(), later + 1);
        }
        Fill();
        return found;
    }

private:
    using TAhead = std::deque<std::shared_ptr<TPreparedThumbnail>>;
    // Jobs that are still queued are cancelled; those already running are kept in dropped_. The
    // finished ones are removed from that list first, so it does not grow with the length of the
    // run.
    void Drop(TAhead::iterator From, TAhead::iterator To)
    {
        // One that a worker makes just now ends by itself; the destructor waits for it.
        std::erase_if(dropped_, [](const auto& p) { return !p->Running(); });
        for (auto it = From; it != To; ++it) {
            (*it)->GiveUpQueued();
            if ((*it)->Running())
                dropped_.push_back(*it);
        }
    }
    // Tops the window up from the waiting files. If the pool refuses a job, the waiting files are
    // forgotten and the import goes on; what is already ahead can still be taken.
    void Fill()
    {
        while (int(ahead_.size()) < window_ && !upcoming_.empty()) {
            auto prepared = std::make_shared<TPreparedThumbnail>(upcoming_.front(), params_);
            upcoming_.pop_front();
            try {
                // The job holds its own reference: what it writes stays alive until it ends.
                pool_.Submit([prepared] { prepared->Run(); });
            } catch (const std::exception& e) {
                qWarning("Import: no thumbnails ahead: %s", e.what());
                upcoming_.clear();
                return;
            }
            ahead_.push_back(std::move(prepared));
        }
    }

    IWorkerPool& pool_;
    TOrvelaClient& host_;
    const TThumbnailParams params_;
    const int window_;
    std::deque<QString> upcoming_;
    TAhead ahead_;
    std::vector<std::shared_ptr<TPreparedThumbnail>> dropped_;
};

namespace {

// The album's thumbnail settings as its pictures read them; false when the album has none
// to give (a server album makes its thumbnails itself).
bool AlbumThumbnailParams(IOrvelaDatabase* Db, TThumbnailParams& Params)
{
    // The values have to be those the album uses itself, since a prepared thumbnail is accepted
    // just when the album asks for the same one. When an option cannot be read, Params may be half
    // filled and the caller must not use it.
    if (!Db || Db->GetServer())
        return false;
    try {
        Params.Kind = picSingle;
        Params.Size = Db->GetOption(QStringLiteral("ThumbSize")).AsInteger();
        Params.Format = Db->GetOption(QStringLiteral("ThumbFormat")).AsString();
        Params.PixelFormat = Db->GetOption(QStringLiteral("ThumbBits")).AsInteger();
        Params.Compression = uint8_t(Db->GetOption(QStringLiteral("ThumbCompress")).AsInteger());
        Params.HighQuality = Db->GetOption(QStringLiteral("ThumbQuality")).AsInteger() != 0;
    } catch (const Exception& e) {
        qInfo("Import: thumbnails made one by one: %s", qPrintable(e.Message()));
        return false;
    }
    return true;
}

// A file the run adds as it is, as a single picture.
bool AddedUnconverted(const QString& FileName, const TNewPictureDefaults& Defaults)
{
    return !Defaults.Convert && !IsVideo(FileName) && IsImportable(FileName);
}

} // namespace

// Recognizes the folders an album creates for its own files by a part of their name, regardless of
// case: "Trip-Fotoalbum-Dateien" is one. ImportFolder leaves them out, so an album does not read
// its own stored pictures again.
bool IsAlbumOwnFolder(const QString& Name)
{
    const QString upper = Name.toUpper();
    return upper.contains(QStringLiteral("-FOTOALBUM-DATEIEN")) || upper.contains(QStringLiteral("-FOTOALBUM-AUFNAHMEN")) ||
           upper.contains(QStringLiteral("-FOTOALBUM-KARTEN"));
}

void ListFolder(const QString& Path, QStringList& Folders, QStringList& Files)
{
    // The file system gives no stable order: name order, so runs are repeatable.
    const QDir dir(Path);
    // Hidden and system entries are listed too. Whether a file is suitable is decided later, where
    // a refusal can be written to the protocol.
    Folders = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    Files = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// The worker pool is an optional side of the loader. If the loader does not offer it, pool_ is
// null and no thumbnails are prepared ahead.
TAlbumImport::TAlbumImport(TAlbumFormLogic& Logic, QWidget* Owner, TspSkinData* Skin)
    : logic_(&Logic), db_(Logic.State.FDatabase.Get()), loader_(Logic.State.FObjectLoader.Get()),
      pool_(dynamic_cast<IWorkerPool*>(loader_)), owner_(Owner), skin_(Skin)
{
}

// For a run without the album window. No form logic is set here, so the methods that work on the
// trees test logic_ first; ReadPictures cannot be used this way, as it needs the trees.
TAlbumImport::TAlbumImport(IOrvelaDatabase* Database, IObjectLoader* Loader)
    : db_(Database), loader_(Loader), pool_(dynamic_cast<IWorkerPool*>(Loader))
{
}

TAlbumImport::~TAlbumImport() = default;

// Reading needs an assistant to ask the user, an open album and the permission to write to it.
bool TAlbumImport::ReadPicturesEnabled()
{
    IOrvelaDatabase* db = db_;
    return GetImportAssistantFactory() && db && !IsTrue(db->IsReadOnly());
}

// The state of the four trees is saved and passed straight into the refill, so that it survives
// the rebuild. The search results and offline media are not part of that call and are updated
// afterwards.
void TAlbumImport::RebuildTrees()
{
    if (!logic_)
        return;
    TAlbumCategoryTrees& trees = logic_->CategoryTrees;
    ComPtr<IOrvelaIntList> themes, folders, routes, projects;
    int theme = 0, folder = 0, route = 0, project = 0;
    trees.SaveCategoryTreeState(themes, folders, routes, projects, theme, folder, route, project);
    trees.FillCategoryTrees(themes.Get(), folders.Get(), routes.Get(), projects.Get(), theme, folder, route, project);
    trees.UpdateSearchResultNodes();
    trees.UpdateOfflineMediaNodes();
}

// Asks for the sources and starts the run. Pending edits and a running slide show are ended first,
// and missing rights on a server album are reported before the assistant opens. Sources may be
// null; otherwise its entries are moved into the assistant and the caller's list must not be used
// afterwards.
void TAlbumImport::ReadPictures(TImportEntries* Sources, const TCategoryNodeData* Category)
{
    logic_->CategoryTrees.ConfirmPendingEdits();
    logic_->CategoryTrees.StopSlideShow();
    IOrvelaDatabase* db = db_;
    if (db->GetServer() && !IsTrue(db->HasRightsOnAnyFolder(RightCreate)))
        throw Exception(Arg(SNoRights));
    const TImportAssistantFactory& factory = GetImportAssistantFactory();
    if (!factory)
        return;
    std::unique_ptr<IImportAssistant> assistant = factory(owner_, db);
    if (Sources)
        assistant->AddSources(std::move(*Sources));
    assistant->SetCategory(Category);
    const bool ok = assistant->Execute();
    // The assistant may have created categories even if it was cancelled, and the trees must show
    // them. After a cancel the former node and its marked pictures are restored; after OK this is
    // not needed, because the run ends on "Last read".
    if (assistant->CategoriesCreated()) {
        const TCategoryNodeData* selected = logic_->CategoryTrees.GetSelectedNodeData();
        // A copy, because the node that the pointer refers to does not outlast the rebuild of the
        // trees. After it, the pointer serves just as a sign that something was selected.
        const TCategoryNodeData remembered = selected ? *selected : TCategoryNodeData();
        QList<int> marked;
        ComPtr<IOrvelaPictures> pictures;
        if (!ok)
            logic_->CategoryFilter.GetMarkedPictures(&marked, pictures);
        RebuildTrees();
        if (!ok && selected)
            logic_->CategoryTrees.GoToCategory(remembered, &marked, true);
    }
    if (ok)
        ImportSources(assistant->Entries(), assistant->Defaults());
}

// Runs the entries one after another. A failed entry is written down and the user decides whether
// to go on; a failure of the run itself is kept until the trees are shown and the lock is
// released, and is then raised. NewDefaults is kept by pointer for the length of the run.
void TAlbumImport::ImportSources(TImportEntries& Entries, const TNewPictureDefaults& NewDefaults)
{
    IOrvelaDatabase* db = db_;
    // Every entry point lands here: the command line and devices included.
    if (IsTrue(db->IsReadOnly()))
        throw Exception(Arg(SAlbumReadOnly));
    // The answers and marks of the last run are cleared, so that a "to all" given then does not
    // decide anything now.
    Defaults = &NewDefaults;
    Stop = false;
    AskOnError = true;
    LastErrorAbort = false;
    DuplicateAnswer = -1;
    RemovableAnswer = raNone;
    Added.clear();

    // The loader's lock holds for the whole run, the trees' rebuild at its end included.
    IObjectLoader* loader = loader_;
    if (loader)
        loader->BeginAccess();
    std::exception_ptr failure;
    try {
        // The order of declaration fixes the order of closing: when an exception leaves this
        // block, forget ends the album's update before run discards the protocol.
        TRunBrackets run;
        // The previous set is forgotten in the run's own bracket, so that the album commits
        // it with the run's pictures: one commit instead of two (four disk syncs fewer).
        TRunBrackets forget;
        // This bracket encloses the one opened below for the entries and those that AddPictureFile
        // opens for each picture. Each BeginUpdate needs its own EndUpdate, which is registered
        // right after it.
        db->BeginUpdate();
        forget.Then([db] { db->EndUpdate(); });
        db->ClearLastAdded();
        Protocol = CreateImportProtocol(owner_, skin_);
        run.Then([this] { Protocol.reset(); });
        {
            TRunBrackets entries;
            QWidget* progressOwner = GetDialogOwnerForm() ? GetDialogOwnerForm() : owner_;
            Progress = CreatePictureProgress(progressOwner, skin_, Arg(SReadPhotosProgress), 1, int(Entries.size()),
                                             ProgressBarDescription | ProgressBarPathText);
            BarCount = 1;
            entries.Then([this] { Progress.reset(); });
            db->BeginUpdate();
            entries.Then([db] { db->EndUpdate(); });
            ComPtr<IOrvelaUndo> undo = db->GetUndo();
            const QString identifier = db->GetIdentifier();
            if (undo) {
                // Undo is switched off for this album during the run and switched on again under
                // the same identifier, which the closing step holds as its own copy.
                undo->Disable(identifier);
                entries.Then([undo, identifier] { undo->Enable(identifier); });
            }
            ComPtr<IOrvelaClient> client = GetClient();
            if (client) {
                client->SetSilent(WordTrue);
                entries.Then([client] { client->SetSilent(WordFalse); });
            }
            std::unique_ptr<TThumbnailPrefetch> prefetch;
            TThumbnailParams thumbs;
            // Preparing ahead needs a client of this kind, a pool with threads and readable
            // thumbnail settings. If one of them is missing, prefetch stays empty and the import
            // runs without it.
            if (auto* host = dynamic_cast<TOrvelaClient*>(client.Get());
                host && pool_ && pool_->ThreadCount() > 0 && AlbumThumbnailParams(db, thumbs))
                prefetch = std::make_unique<TThumbnailPrefetch>(*pool_, *host, thumbs);
            // Declared after prefetch and therefore destroyed before it: if an exception leaves
            // the loop, prefetch_ is cleared while the object it points to still exists.
            struct TRunPrefetch {
                TThumbnailPrefetch*& Current;
                ~TRunPrefetch() { Current = nullptr; }
            } runPrefetch{prefetch_};
            prefetch_ = prefetch.get();
            for (std::size_t i = 0; i < Entries.size(); ++i) {
                std::unique_ptr<TImportDataEntry>& entry = Entries[i];
                if (Stop)
                    break;
                // A row of single files: the files ahead are known from here on.
                if (prefetch && entry->Kind == idkFile && (i == 0 || Entries[i - 1]->Kind != idkFile)) {
                    QStringList files;
                    for (std::size_t j = i; j < Entries.size() && Entries[j]->Kind == idkFile; ++j)
                        if (AddedUnconverted(Entries[j]->Name, *Defaults))
                            files << Entries[j]->Name;
                    prefetch->Plan(files);
                }
                try {
                    AddEntry(*entry, int(Entries.size()));
                } catch (const EImportStop&) {
                    Stop = true;
                } catch (const Exception& e) {
                    QString message = e.Message();
                    if (message.isEmpty() && client)
                        message = client->GetLastMessage();
                    // Files and folders are known to the user by their name; the other kinds have
                    // just their temporary file.
                    const QString line =
                        entry->Kind == idkFile || entry->Kind == idkFolder ? entry->Name : entry->TempFile;
                    Protocol->AddEntry(message, line);
                    if (AskOnError && !AskError(line, message))
                        Stop = true;
                }
                // Cancel in the duplicate question ends the run here for single files. Within a
                // folder, ImportFolder has already thrown EImportStop.
                if (Stop || DuplicateAnswer == daCancel)
                    break;
                if (!Progress->StepIt(1))
                    break;
            }
            // The preparation ends before the closing steps run, so that no job is still working
            // when the album's update and the silent mode end.
            prefetch_ = nullptr;
            prefetch.reset();
            // Silent client, undo, update bracket and progress, in that order.
            entries.Close();
        }
        // The album's update is finished before the protocol opens, so it is not held open while
        // the user reads. An empty protocol is not shown.
        forget.Close();
        if (Protocol->GetEntryCount() > 0)
            Protocol->ShowModal();
        run.Close();
    } catch (...) {
        failure = std::current_exception();
    }
    // Also shown after a failure, since pictures read until then are in the album. The first
    // failure counts: one raised here is kept just if there was none before.
    try {
        ShowLastRead();
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    // Reached on both ways, because the failures above are held back and not thrown at once. The
    // lock is released before the failure is raised.
    if (loader)
        loader->EndAccess();
    Defaults = nullptr;
    if (failure)
        std::rethrow_exception(failure);
}

// Goes to the "Last read" node in the tree where the user is, by copying the selected node's data
// and changing its type and ids. The copy is made before RebuildTrees, which replaces the nodes.
void TAlbumImport::ShowLastRead()
{
    if (!logic_)
        return;
    const TCategoryNodeData* selected = logic_->CategoryTrees.GetSelectedNodeData();
    TCategoryNodeData key = selected ? *selected : TCategoryNodeData();
    if (!selected)
        key.Kind = 1; // no tree current: the themes' "Last read"
    key.NodeType = 6;
    key.ObjectId = 0;
    key.OwnerId = 0;
    RebuildTrees();
    logic_->CategoryTrees.GoToCategory(key, nullptr, true);
}

// Returns false just for Abort. "Ignore all" switches the question off for the rest of the run;
// later failures are still written to the protocol.
bool TAlbumImport::AskError(const QString& File, const QString& Message)
{
    const int answer = GetDialogService().MessageBox(Format2(SErrorReadingFile, File, Message), mdtError,
                                                     mbAbort | mbIgnore | mbIgnoreAll, 1, 0);
    if (answer == mrIgnoreAll)
        AskOnError = false;
    return answer != mrAbort;
}

// Prepares the bars and the working settings for one entry. Working is copied afresh from the
// defaults each time, so changes for one entry, such as those for a scanned picture, do not reach
// the next.
void TAlbumImport::AddEntry(TImportDataEntry& Entry, int EntryCount)
{
    switch (Entry.Kind) {
    case idkFile: {
        // Noted without an exception, so the user is not asked and the run goes on with the next
        // entry.
        if (!GetKorGraphicManager()->CanLoadFile(Entry.Name) && !IsVideo(Entry.Name)) {
            Protocol->AddEntry(Arg(SUnknownFileFormat), Entry.Name);
            return;
        }
        Progress->SetDescription(1, Entry.Name);
        Progress->SetBarCount(1);
        BarCount = 1;
        Working = *Defaults;
        Working.StorageMode = ResolveStorageMode(Entry.Name, Working.StorageMode);
        ImportFile(Entry.Name, true);
        return;
    }
    case idkFolder: {
        Progress->SetDescription(1, Entry.Name);
        Working = *Defaults;
        Working.StorageMode = ResolveStorageMode(Entry.Name, Working.StorageMode);
        if (logic_)
            logic_->View.BeginWaitCursor();
        int count = 0;
        try {
            // The first pass just counts, so that the bar gets its length before the second pass
            // adds the pictures. The wait cursor is ended on both ways out.
            count = ImportFolder(Entry.Name, Entry.IncludeSubfolders, nullptr, true, nullptr, nullptr, nullptr);
        } catch (...) {
            if (logic_)
                logic_->View.EndWaitCursor();
            throw;
        }
        if (logic_)
            logic_->View.EndWaitCursor();
        // A folder that is the sole entry uses the first bar for its files. With several entries
        // the first bar counts the entries and a second one counts the files of this folder.
        // BarCount tells ImportFolder which bar to step.
        if (EntryCount == 1) {
            Progress->SetMax(1, count);
            Progress->SetBarCount(1);
            BarCount = 1;
        } else {
            Progress->SetDescription(2, QString());
            Progress->SetMax(2, count);
            Progress->SetPosition(2, 0);
            Progress->SetBarCount(2);
            BarCount = 2;
        }
        ImportFolder(Entry.Name, Entry.IncludeSubfolders, nullptr, false, nullptr, nullptr, nullptr);
        return;
    }
    case idkScanner:
    case idkClipboard: {
        const QString text = Entry.Kind == idkScanner ? QStringLiteral("Scanned picture") : QStringLiteral("Clipboard");
        Progress->SetDescription(1, text);
        Progress->SetBarCount(1);
        BarCount = 1;
        // The source is a temporary file, so its picture is converted and stored in the album.
        // Title mode 1 takes the title set here, and date mode 1 leads AddPictureFile to the
        // file's own date.
        Working = *Defaults;
        Working.StorageMode = 0;
        Working.Convert = true;
        Working.TitleMode = 1;
        Working.Title = text;
        Working.DateMode = 1;
        ImportFile(Entry.TempFile, false);
        return;
    }
    case idkWiaItem: {
        if (!Entry.WiaItem)
            return;
        const QString name = Entry.WiaItem->GetName();
        Progress->SetDescription(1, name);
        Progress->SetDescription(2, QString());
        Progress->SetMax(2, 100);
        Progress->SetPosition(2, 0);
        Progress->SetBarCount(2);
        BarCount = 2;
        QString ext = Entry.WiaItem->GetExtension();
        if (!ext.isEmpty() && !ext.startsWith(u'.'))
            ext.prepend(u'.');
        // The device names the extension with or without a dot; the lines above make it uniform.
        // The transfer reports to the second bar in percent, hence its length of 100.
        const QString temp = CreatePrivateTempFile(QStringLiteral("OVW") + ext);
        Working = *Defaults;
        // Mode 0 puts the picture under the album's own files. It is needed because the
        // transferred file is deleted as soon as the picture has been added.
        Working.StorageMode = 0;
        Working.TitleMode = 1;
        Working.Title = name;
        try {
            const bool done = Entry.WiaItem->TransferToFile(
                temp, [this](TWiaDataCallback*, int Percent) { WiaTransferProgress(Percent); });
            if (done && CheckDuplicatePicture(temp))
                AddPictureFile(temp);
        } catch (...) {
            DeleteWorkFile(temp, true);
            throw;
        }
        DeleteWorkFile(temp, false);
        return;
    }
    default:
        return;
    }
}

void TAlbumImport::ImportFile(const QString& FileName, bool CheckDuplicate)
{
    if (!CheckDuplicate || CheckDuplicatePicture(FileName))
        AddPictureFile(FileName);
}

// A device may report before or after the bars exist, so Progress is tested. BarCount is 2 during
// a transfer.
void TAlbumImport::WiaTransferProgress(int Percent)
{
    if (Progress)
        Progress->SetPosition(BarCount, Percent);
}

// Adds a folder and, if wanted, its subfolders before its own files. With CountOnly it changes
// nothing and writes no protocol; it returns how many files the real pass will step through. Three
// pictures, one text file and a subfolder with two pictures give 5. The parents are null for the
// topmost folder.
int TAlbumImport::ImportFolder(const QString& Path, bool IncludeSubfolders, IOrvelaFolder* ParentFolder,
                               bool CountOnly, IOrvelaProject* ParentProject, IOrvelaRoute* ParentRoute,
                               IOrvelaTag* ParentTheme)
{
    IOrvelaDatabase* db = db_;
    QString path = QDir::fromNativeSeparators(Path);
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    ComPtr<IOrvelaFolder> folder;
    ComPtr<IOrvelaTag> theme;
    ComPtr<IOrvelaRoute> route;
    ComPtr<IOrvelaProject> project;
    // Depending on the settings, the directory becomes a folder, theme, route or project of the
    // same name, below the one made for its parent directory or at the top level without one. The
    // tree on disk is thus repeated in the album.
    if (!CountOnly) {
        const QString name = LastFolderName(path);
        if (Defaults->CreateFolders)
            folder = (ParentFolder ? ParentFolder->GetChildren() : db->GetFolders())->AddNamed(name);
        if (Defaults->CreateThemes)
            theme = (ParentTheme ? ParentTheme->GetChildren() : db->GetTags())->AddNamed(name);
        if (Defaults->CreateRoutes)
            route = (ParentRoute ? ParentRoute->GetChildren() : db->GetRoutes())->AddNamed(name);
        if (Defaults->CreateProjects)
            project = (ParentProject ? ParentProject->GetChildren() : db->GetProjects())->AddNamed(name);
    }
    QStringList folders, files;
    ListFolder(path, folders, files);
    int count = 0;
    if (IncludeSubfolders) {
        for (const QString& sub : folders) {
            const QString full = path + u'/' + sub;
            if (IsAlbumOwnFolder(sub)) {
                // Written down in the real pass alone; otherwise each skipped folder would appear
                // twice in the protocol.
                if (!CountOnly)
                    Protocol->AddEntry(Arg(SSkippedFolders), full);
                continue;
            }
            count += ImportFolder(full, true, folder.Get(), CountOnly, project.Get(), route.Get(), theme.Get());
        }
    }
    ComPtr<IOrvelaClient> client = GetClient();
    // The plan is made after the subfolders are done, directly before this folder's files are
    // added in the same order.
    if (!CountOnly && prefetch_) {
        QStringList ahead;
        for (const QString& name : files)
            if (AddedUnconverted(path + u'/' + name, Working))
                ahead << path + u'/' + name;
        prefetch_->Plan(ahead);
    }
    for (const QString& name : files) {
        const QString full = path + u'/' + name;
        if (!IsImportable(full)) {
            if (!CountOnly)
                Protocol->AddEntry(Arg(SUnknownFileFormat), full);
            continue;
        }
        // Counted after the test for the file type, just as the bar below is stepped for
        // importable files alone. Both passes must use the same test, or the bar would not end at
        // its maximum.
        ++count;
        if (CountOnly)
            continue;
        Progress->SetDescription(BarCount, full);
        try {
            if (CheckDuplicatePicture(full)) {
                ComPtr<IOrvelaPicture> picture = AddPictureFile(full);
                if (picture && !db->GetServer()) {
                    if (folder)
                        picture->SetFolderId(folder->GetId());
                    if (theme)
                        picture->GetTagIds()->Add(theme->GetId());
                    if (route)
                        picture->SetRouteId(route->GetId());
                    if (project)
                        picture->SetProjectId(project->GetId());
                }
            }
        } catch (const EImportStop&) {
            throw;
        } catch (const Exception& e) {
            // One file that fails does not end the folder: it is written down and asked about.
            QString message = e.Message();
            if (message.isEmpty() && client)
                message = client->GetLastMessage();
            Protocol->AddEntry(message, full);
            if (AskOnError && !AskError(full, message))
                LastErrorAbort = true;
        }
        // The bar also advances for duplicates and failed files, as they were counted. The
        // exception is used because it leaves the nested calls for the subfolders in one go.
        if (LastErrorAbort || DuplicateAnswer == daCancel || !Progress->StepIt(BarCount))
            throw EImportStop();
    }
    return count;
}

// Turns the mode 255 into the one the album's options name for the kind of drive, with 0 if no
// option applies or none is set. Mode 1 leaves the file in its place; if the drive is not a fixed
// one, the user may be asked to confirm this.
uint8_t TAlbumImport::ResolveStorageMode(const QString& FileName, uint8_t Mode)
{
    IOrvelaDatabase* db = db_;
    const TDriveType type = GetDriveTypes().DriveType(FileName);
    if (Mode == 255) {
        QString option;
        if (type == dtRemovable || type == dtCDRom)
            option = QStringLiteral("PicPos_Removable");
        else if (type == dtFixed)
            option = QStringLiteral("PicPos_Fixed");
        else if (type == dtRemote)
            option = QStringLiteral("PicPos_Remote");
        if (!option.isEmpty()) {
            const Variant value = db->GetOption(option);
            Mode = value.IsEmpty() || value.IsNull() ? 0 : uint8_t(value.AsInteger());
        }
    }
    TUserSettings* settings = GetUserSettings();
    if (Mode == 1 && type != dtFixed && HasFlag(settings->GetConfirmations(), cfLeaveOnRemovable)) {
        // Just the answers "to all" are remembered for the run; a plain yes or no holds for this
        // entry, and the next one asks again.
        if (RemovableAnswer == raYesToAll)
            return 1;
        if (RemovableAnswer == raNoToAll)
            return 0;
        int options = moNotAgain;
        const int answer = GetDialogService().MessageBoxNotAgain(Arg(SLeaveOnRemovable), mdtWarning,
                                                                 mbYes | mbNo | mbYesToAll | mbNoToAll, 1, 0, options);
        RemovableAnswer = answer == mrYes ? raYes : answer == mrNo ? raNo : answer == mrYesToAll ? raYesToAll
                                                  : answer == mrNoToAll ? raNoToAll : raNone;
        // If the mark is set when the dialog returns, the confirmation is switched off in the user
        // settings and the question is not asked in later runs either.
        if (options & moNotAgain)
            settings->SetConfirmations(settings->GetConfirmations() & ~FlagBit(cfLeaveOnRemovable));
        Mode = answer == mrNo || answer == mrNoToAll ? 0 : 1;
    }
    return Mode;
}

// Returns true when the file is to be read. An answer for all files decides at once. A file the
// graphic manager cannot load, such as a video, is not compared. Otherwise the answer is kept in
// DuplicateAnswer, where the callers look for a cancel.
bool TAlbumImport::CheckDuplicatePicture(const QString& FileName)
{
    if (DuplicateAnswer == daReadAll)
        return true;
    if (DuplicateAnswer == daSkipAll)
        return false;
    if (!GetKorGraphicManager()->CanLoadFile(FileName))
        return true;
    // The hash is made from name, date and size, so the file's contents are not read. The filter
    // goes on a clone and not on the collection the album hands out.
    const int hash = GetClient()->HashDateTime(QFileInfo(FileName).fileName(), GetFileDateTime(FileName),
                                               GetFileSize64(FileName));
    ComPtr<IOrvelaPictures> found = db_->GetPictures()->Clone(WordFalse);
    found->GetFilter()->SetProperty(QStringLiteral("Hash"), Variant(int32_t(hash)));
    if (!found->First())
        return true;
    const uint16_t display = logic_ ? logic_->State.FDisplayImageClass : 0;
    const uint16_t thumbs = logic_ ? logic_->State.FThumbnailClass : 0;
    DuplicateAnswer = GetDuplicateQuestion().Ask(owner_, FileName, found.Get(), loader_, display, thumbs);
    return DuplicateAnswer == daRead || DuplicateAnswer == daReadAll;
}

// Adds one file with the settings in Working: convert if wanted, create the picture, store the
// image, set the attributes, turn it upright and complete it. If it fails on the way, the
// unfinished picture is deleted and the exception goes on to the caller. On success the id is
// added to Added.
ComPtr<IOrvelaPicture> TAlbumImport::AddPictureFile(const QString& FileName)
{
    IOrvelaDatabase* db = db_;
    db->BeginUpdate();
    QString converted;
    ComPtr<IOrvelaPicture> picture;
    try {
        const bool video = IsVideo(FileName);
        const uint8_t type = video ? picVideo : picSingle;
        QString file = FileName;
        Guid format = ImageFormatUndefined;
        if (!video && Working.Convert) {
            std::unique_ptr<TKorGraphic> graphic = GetKorGraphicManager()->LoadGraphicFromFile(FileName, false);
            if (!graphic)
                throw Exception(Arg(SUnknownFileFormat));
            QString name = QStringLiteral("OVC");
            GetKorGraphicManager()->ChangeFileExtForFormat(name, Working.SaveFormat);
            // The name is kept before anything is written, so a conversion that fails halfway
            // still has its file deleted in the handler below.
            converted = CreatePrivateTempFile(name);
            RemoveThumbnailPropertyItems(graphic.get());
            graphic->SaveToFileAs(converted, Working.SaveFormat);
            file = converted;
            format = Working.SaveFormat;
        } else if (!video) {
            // Without a conversion the file is opened just to learn its format. A video is not
            // opened and keeps the undefined one.
            std::unique_ptr<TKorGraphic> graphic = TKorGraphic::CreateFromFile(FileName, false);
            if (!graphic)
                throw Exception(Arg(SUnknownFileFormat));
            format = graphic->GetRawFormat();
        }
        ComPtr<IOrvelaPictures> owner;
        // The new picture is added through its target folder. If the folder no longer exists,
        // owner stays empty and the album's general collection takes the picture.
        if (Working.FolderId > 0) {
            ComPtr<IOrvelaFolders> folders = db->GetFolders()->Clone(WordFalse);
            folders->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(Working.FolderId)));
            if (ComPtr<IOrvelaFolder> folder = folders->First())
                owner = folder->GetPictures();
        }
        if (!owner)
            owner = db->GetPictures();
        picture = owner->Add(type);
        picture->Lock();
        try {
            // A converted file is always stored in the album, whatever the mode says, because the
            // temporary file it comes from is deleted at the end.
            const bool relative = Working.StorageMode == 0 || !converted.isEmpty();
            std::shared_ptr<TPreparedThumbnail> prepared;
            if (prefetch_ && !video && converted.isEmpty())
                prepared = prefetch_->Take(FileName);
            if (prepared) {
                // The album makes its thumbnail of the stored file next: the one made ahead
                // serves when it is the same.
                TThumbnailPrefetch* prefetch = prefetch_;
                // The offer lasts for this one call. It is withdrawn on both ways out, so that the
                // thumbnail cannot be offered for the next picture.
                prefetch->Host().OfferThumbnail(prepared);
                try {
                    picture->SetImage(file, format.ToString(), relative ? WordTrue : WordFalse, WordFalse);
                } catch (...) {
                    prefetch->Host().OfferThumbnail(nullptr);
                    throw;
                }
                prefetch->Host().OfferThumbnail(nullptr);
            } else {
                picture->SetImage(file, format.ToString(), relative ? WordTrue : WordFalse, WordFalse);
            }
            std::unique_ptr<TImageMetadata> metadata;
            try {
                metadata = TImageMetadata::CreateFromFile(picture->GetImageFileNoPrompt());
                if (Working.TitleMode == 0)
                    picture->SetAttribute(QStringLiteral("Title"), Variant(QFileInfo(FileName).completeBaseName()));
                else if (Working.TitleMode == 1)
                    picture->SetAttribute(QStringLiteral("Title"), Variant(Working.Title));
                // Mode 0 takes the first date present among the EXIF original date, the EXIF
                // digitized date and the TIFF date, and falls back to the file's date. Mode 1 goes
                // straight to the file's date, and mode 2 uses the given one. Higher modes leave
                // the date alone.
                if (Working.DateMode <= 2) {
                    TDateTime date = 0;
                    if (Working.DateMode == 2) {
                        date = Working.Date;
                    } else if (Working.DateMode == 0 && metadata->Exif()->IsPresent(etDateTimeOriginal)) {
                        date = metadata->Exif()->DateTimeOriginal();
                    } else if (Working.DateMode == 0 && metadata->Exif()->IsPresent(etDateTimeDigitized)) {
                        date = metadata->Exif()->DateTimeDigitized();
                    } else if (Working.DateMode == 0 && metadata->Tiff()->IsPresent(ttDateTime)) {
                        date = metadata->Tiff()->DateTime();
                    } else {
                        date = GetFileDateTime(FileName);
                    }
                    picture->SetAttribute(QStringLiteral("Date"), Variant::FromDate(date));
                }
                if (!Working.Description.isEmpty())
                    picture->SetAttribute(QStringLiteral("Description"), Variant(Working.Description));
                if (!Working.Keywords.isEmpty()) {
                    ComPtr<IOrvelaStringList> keywords = picture->GetKeywords();
                    // The list is emptied first, so the keywords of the run replace what the
                    // picture may have brought along.
                    keywords->Clear();
                    for (const QString& k : Working.Keywords)
                        keywords->Add(k);
                }
                for (int32_t id : Working.ThemeIds)
                    picture->GetTagIds()->Add(id);
                if (Working.RouteId > 0)
                    picture->SetRouteId(Working.RouteId);
                if (Working.ProjectId > 0)
                    picture->SetProjectId(Working.ProjectId);
                TGpsMetadata* gps = metadata->Gps();
                // A position is set just if both values are present; half a coordinate is ignored.
                if (gps->IsPresent(gtLatitude) && gps->IsPresent(gtLongitude))
                    picture->SetPosition(Variant(gps->Latitude()), Variant(gps->Longitude()));
            } catch (const Exception& e) {
                // The picture keeps what was set before the failure.
                qInfo("Import: metadata of %s: %s", qPrintable(FileName), qPrintable(e.Message()));
            }
            if (!video && HasFlag(GetUserSettings()->GetProgOptions(), poAutoRotate)) {
                try {
                    // The orientation is read before the metadata is released, and the release
                    // comes before the picture is changed. If reading the metadata failed, 1
                    // stands for upright and nothing is turned.
                    const uint32_t orientation = metadata ? metadata->Tiff()->Orientation() : 1;
                    metadata.reset();
                    const std::vector<uint8_t> steps = OrientationSteps(orientation);
                    if (!steps.empty()) {
                        TAlbumPictureRotation rotation(logic_, owner_, skin_);
                        for (uint8_t code : steps)
                            rotation.RotatePicture(picture.Get(), code);
                        // Only the album's own rotated copy loses the tag, its pixels untouched;
                        // a file left in its place is never changed.
                        QString reason;
                        // The order of the tests counts: the removal changes the file, so it may
                        // run just after the test for the album's own copy. If it stayed, the tag
                        // would make other viewers turn the picture again. A failed removal goes
                        // to the protocol and the import continues.
                        if (IsTrue(picture->IsImageRelative()) &&
                            !RemoveImageFilePropertyItem(picture->GetImageFileNoPrompt(), TagOrientation, &reason) &&
                            Protocol)
                            Protocol->AddEntry(reason, FileName);
                    }
                } catch (const Exception& e) {
                    qInfo("Import: rotation of %s: %s", qPrintable(FileName), qPrintable(e.Message()));
                }
            }
            metadata.reset();
            // Completed while still locked, after the last change to the picture.
            picture->Complete();
        } catch (...) {
            // The lock is released before the deletion. If the deletion fails as well, that is
            // just logged, so that the caller learns the first cause.
            picture->Unlock();
            try {
                picture->Delete(WordTrue);
            } catch (const Exception& e) {
                qWarning("Import: half-made picture not removed: %s", qPrintable(e.Message()));
            }
            throw;
        }
        picture->Unlock();
        Added << picture->GetId();
    } catch (...) {
        // The same cleanup as on the normal way, but a second failure must not replace the one
        // being handled. The update bracket is closed here too, or the run's brackets would no
        // longer match.
        DeleteWorkFile(converted, true);
        try {
            db->EndUpdate();
        } catch (const Exception& e) {
            qWarning("Import: %s", qPrintable(e.Message()));
        }
        throw;
    }
    // A failure to delete the temporary file is held back until the update bracket is closed. The
    // picture is complete by then and stays in the album.
    std::exception_ptr failure;
    try {
        DeleteWorkFile(converted, false);
    } catch (...) {
        failure = std::current_exception();
    }
    db->EndUpdate();
    if (failure)
        std::rethrow_exception(failure);
    return picture;
}
