/*
 * Moves the files of chosen pictures to an offline medium, a folder or a disc, and records their
 * new places in the album. Open lists the known media and counts the pictures; counting also
 * stores the collection that the later run walks, so it has to come first. Next leads from the
 * picture page to the medium page and then starts Finish, which picks the folder or the disc
 * route. The folder route copies and records picture by picture, while the disc route gathers
 * everything in a burn project and touches the album only after writing. Counting and both routes
 * select files through ChosenOfflineFiles, so they follow the same rules.
 */
#include "app/import/TakeOffline.h"

#include "app/core/OrvelaGlobals.h"
#include "common/base/CacheObjects.h"
#include "common/base/XFileHelpers.h"
#include "controls/burn/BurnerLib.h"
#include "model/DialogService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <limits>

const char* const STakeOfflineCaption = "Take Pictures Offline";
const char* const SStepSelectPictures = "Step 1 of 2: Select pictures";
const char* const SStepSelectMedium = "Step 2 of 2: Select or create offline medium";
const char* const SNewMediumName = "New medium";
const char* const SMegabytes = "%.0n MB";
const char* const SMegabytesFree = " (%.0n MB free)";
const char* const SPreparingPictures = "Preparing pictures...";
const char* const SDirectoryNotEmpty = "Directory already contains data. Please select an empty folder.";
const char* const SWrongMedium = "Wrong medium.";
const char* const SNotEnoughSpace = "Not enough free space available on medium";
const char* const SDiscIsOfflineMedium =
    "CD/DVD appears to be an offline medium with offline files.\r\n"
    "Do you really want to continue and delete all offline files?";
const char* const SDiscHasData = "CD/DVD already contains data.\r\nContinue anyway?";
const char* const SPreparePictures = "Prepare pictures";
const char* const SSaveIsoImage = "Save ISO image";
const char* const SIsoFilter = "ISO-Images (*.iso)|*.iso|Alle Dateien (*.* )|*.*";
const char* const SWritePicturesToIso = "Write pictures to ISO imagee";
const char* const SWritePicturesToDisc = "Write pictures to CD/DVD";
const char* const SWrittenExisting = "All pictures were successfully written to the medium.\r\n\r\n"
                                     "Now all files will be deleted from their original location.";
const char* const SWrittenNew = "All pictures were successfully written to the medium.\r\n\r\n"
                                "Label the medium \"%s\".\r\n\r\n"
                                "Now all files will be deleted from their original location.";
const char* const SFinish = "Finish";

namespace {

// Marks a medium whose free space is not known; MediumEntryText then leaves out the part in
// brackets.
constexpr int64_t UnknownFreeBytes = std::numeric_limits<int64_t>::max();

// Replaces the "%.0n" of a format by a whole number with thousands separators.
QString WithNumber(const char* Format, int64_t Value, const QLocale& Locale)
{
    QLocale locale = Locale;
    // The caller's locale may suppress group separators, so that option is cleared on a copy. In
    // an English locale 2048 comes out as "2,048".
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return QString::fromLatin1(Format).replace(QLatin1String("%.0n"), locale.toString(qlonglong(Value)));
}

// The object cache's access section for a scope.
class TCacheAccess {
public:
    // A null loader is allowed and makes the whole scope do nothing.
    explicit TCacheAccess(IObjectLoader* Loader) : loader_(Loader)
    {
        if (loader_)
            loader_->BeginAccess();
    }
    ~TCacheAccess()
    {
        if (loader_)
            loader_->EndAccess();
    }
    TCacheAccess(const TCacheAccess&) = delete;
    TCacheAccess& operator=(const TCacheAccess&) = delete;

private:
    // Not owned; the loader has to outlive the scope.
    IObjectLoader* loader_;
};

// Keeps the busy state for a scope, so that it also ends on an early return or an exception.
class TBusy {
public:
    TBusy() { GetDialogService().BeginBusy(); }
    ~TBusy() { GetDialogService().EndBusy(); }
    TBusy(const TBusy&) = delete;
    TBusy& operator=(const TBusy&) = delete;
};

// Keeps one progress display open for a scope. The walks inside it advance it through the dialog
// service and need no reference to this object.
class TProgressScope {
public:
    TProgressScope(const char* Caption, int Max, bool Cancel)
    {
        GetDialogService().BeginProgress(QString::fromLatin1(Caption), Max, Cancel);
    }
    ~TProgressScope() { GetDialogService().EndProgress(); }
    TProgressScope(const TProgressScope&) = delete;
    TProgressScope& operator=(const TProgressScope&) = delete;
};

// A new disc medium's marker lives in a folder of its own for the run.
class TMarkerFolder {
public:
    // Runs on every way out of the disc route, including a cancelled or failed burn. The burner is
    // given only the marker's path, so this object has to live until writing is over.
    ~TMarkerFolder()
    {
        if (!folder_.isEmpty())
            DeleteDirectory(folder_, true);
    }
    QString Create(const QString& Name)
    {
        // The folder is remembered before the file is opened, so it is removed even when opening
        // fails. The name is appended directly, which relies on the folder ending in a delimiter.
        folder_ = CreateTempSubdirectory();
        const QString file = folder_ + Name;
        // The marker stays empty; its name, the medium's identifier, is all that matters.
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly))
            throw Exception(QStringLiteral("%1: %2").arg(f.errorString(), file));
        return file;
    }

private:
    QString folder_;
};

// The members of a series with the filter cleared, so that the walk meets them all. The result can
// be null, and callers test for it.
ComPtr<IOrvelaPictures> Members(IOrvelaPicture* Series)
{
    ComPtr<IOrvelaPictures> members = Series->GetChildren();
    if (members)
        members->GetFilter()->Clear();
    return members;
}

void CopyToMedium(const QString& Source, const QString& Target)
{
    QFile in(Source);
    // QFile::copy does not overwrite, so an existing target ends in the exception as well.
    if (!in.copy(Target))
        throw Exception(QStringLiteral("%1: %2").arg(in.errorString(), Source));
}

} // namespace

QString MegabytesText(int64_t Bytes, const QLocale& Locale)
{
    // Whole-number division rounds down: 5,000,000 bytes give 4 MB.
    return WithNumber(SMegabytes, Bytes / 1024 / 1024, Locale);
}

// A folder medium "Archive" with 3,221,225,472 free bytes reads "[DIR] Archive (3,072 MB free)" in
// an English locale. Other types than disc and folder get no prefix.
QString MediumEntryText(uint8_t MediumType, const QString& Name, int64_t FreeBytes, const QLocale& Locale)
{
    QString text = MediumType == mtRemovable ? QStringLiteral("[CD] ")
                   : MediumType == mtFolder  ? QStringLiteral("[DIR] ")
                                             : QString();
    text += Name;
    if (FreeBytes != UnknownFreeBytes)
        text += WithNumber(SMegabytesFree, FreeBytes / 1024 / 1024, Locale);
    return text;
}

// Keeps a tenth of the capacity unused. With capacity 700 and 400 free, the reserve is 70, 300 are
// used and 330 may be filled. With 60 free the reserve does not fit, and the function returns
// false with both results untouched.
bool DiscBudget(double Capacity, double FreeSpace, int64_t& UsedBytes, int64_t& Budget)
{
    const double reserve = Capacity * 0.1;
    if (reserve > FreeSpace)
        return false;
    UsedBytes = int64_t(Capacity - FreeSpace);
    Budget = int64_t(FreeSpace - reserve);
    return true;
}

// The files of one picture that can still be moved: an offline id of 0 means that the file is on
// no medium yet. The list can be empty, and callers then pass over the picture.
std::vector<TOfflineFile> ChosenOfflineFiles(IOrvelaPicture* Picture, bool RelativeOnly)
{
    std::vector<TOfflineFile> files;
    if (IsTrue(Picture->HasOriginalImage()) && Picture->GetOriginalImageOfflineId() == 0 &&
        (!RelativeOnly || IsTrue(Picture->IsOriginalImageRelative())))
        files.push_back({TOfflineFile::Original, Picture->GetOriginalImageFile(),
                         int64_t(Picture->GetOriginalImageFileSize())});
    if (Picture->GetImageOfflineId() == 0 && !Picture->GetImageFileNoPrompt().isEmpty() &&
        (!RelativeOnly || IsTrue(Picture->IsImageRelative())))
        files.push_back({TOfflineFile::Image, Picture->GetImageFile(), int64_t(Picture->GetImageFileSize())});
    // RelativeOnly has no effect on sound notes, which are taken whenever they are not yet
    // offline.
    if (IsTrue(Picture->HasAudio()) && Picture->GetAudioOfflineId() == 0)
        files.push_back({TOfflineFile::Audio, Picture->GetAudioFile(), int64_t(Picture->GetAudioFileSize())});
    return files;
}

// ---------------------------------------------------------------------------------------

TTakeOfflineLogic::TTakeOfflineLogic() : Name(QString::fromLatin1(SNewMediumName)) {}

TTakeOfflineLogic::~TTakeOfflineLogic() = default;

// Derives the state of the page from the fields without changing them. Next uses the same result
// as its gate, so button and action cannot disagree.
TTakeOfflineLogic::TButtons TTakeOfflineLogic::UpdateButtons() const
{
    TButtons b;
    b.Description = QString::fromLatin1(Page == 0 ? SStepSelectPictures : SStepSelectMedium);
    b.CreateFolder = TargetKind == otkFolder;
    b.Back = Page == 1;
    b.NextCaption = Page == 0 ? QStringLiteral("Next >") : QString::fromLatin1(SFinish);
    b.MediumSelectEnabled = !Media.empty();
    if (Page == 1) {
        // The index is -1 after each refill of the list, so an existing medium has to be picked
        // before the run can start.
        const bool existing = UseExisting && MediumItem >= 0 && MediumItem < int(Media.size());
        const bool create = !UseExisting && (TargetKind == otkFolder || (TargetKind == otkDrive && TargetDevice >= 0));
        // A new medium needs a folder target or a drive target with a chosen device. A blank name
        // blocks both ways.
        b.Next = (existing || create) && !Name.trimmed().isEmpty();
    }
    return b;
}

void TTakeOfflineLogic::Open()
{
    // The list comes first, because its content decides whether an existing medium is offered as
    // the default.
    FillMediaList();
    UseExisting = !Media.empty();
    ShowPage(0);
    CountPictures();
}

void TTakeOfflineLogic::FillMediaList()
{
    Media.clear();
    // The old index would point into a list that no longer exists.
    MediumItem = -1;
    ComPtr<IOrvelaMedia> media = Database ? Database->GetMedia() : nullptr;
    if (!media)
        return;
    media->GetFilter()->Clear();
    // Only text and id are kept; Finish fetches the medium again by its id.
    for (ComPtr<IOrvelaMedium> m = media->First(); m; m = media->Next())
        Media.push_back({MediumEntryText(m->GetMediumType(), AttributeText(m->GetAttribute(QStringLiteral("Name"))),
                                         m->GetFreeBytes()),
                         m->GetId()});
}

ComPtr<IOrvelaPictures> TTakeOfflineLogic::Collection()
{
    // The marked pictures are used as the caller supplied them, with no filter set here; the
    // result may be null.
    if (PictureChoice == epcMarked)
        return SelectedPictures;
    if (!Database)
        return nullptr;
    // The filter is set on a clone and not on the collection that the database hands out.
    ComPtr<IOrvelaPictures> pictures = Database->GetPictures()->Clone(WordFalse);
    ComPtr<IOrvelaFilter> filter = pictures->GetFilter();
    filter->Clear();
    // Restricts the walk to pictures without a parent. Members of a series are reached through the
    // series itself, so listing them here too would count them twice.
    if (PictureChoice == epcAll)
        filter->SetProperty(QStringLiteral("Parent"), Variant::Null());
    else
        AddCategoriesToFilter(filter.Get(), SelectedCategories);
    return pictures;
}

int TTakeOfflineLogic::CountOf(IOrvelaPictures* Pictures)
{
    int count = 0;
    // FirstEx reports the number through its first argument; the picture it returns is not needed.
    // A null collection counts as 0.
    if (Pictures)
        Pictures->FirstEx(count, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    return count;
}

void TTakeOfflineLogic::CountPictures()
{
    TCacheAccess access(Loader);
    TBusy busy;
    // Kept for the run, so a later change of the picture choice or the categories takes effect
    // only after another count.
    OfflinePictures = Collection();
    PictureCount = 0;
    RequiredBytes = 0;
    const int count = CountOf(OfflinePictures.Get());
    TProgressScope progress(SPreparingPictures, count, false);
    if (OfflinePictures)
        CountOfflineFiles(OfflinePictures.Get(), PictureCount, RequiredBytes);
}

// Adds to both totals instead of setting them, which lets the recursion into a series sum up; the
// caller sets them to zero first. Pictures are counted, not files: an image of 3 MB with an
// original of 5 MB adds 1 picture and 8 MB. A series adds nothing of its own.
void TTakeOfflineLogic::CountOfflineFiles(IOrvelaPictures* Pictures, int& Count, int64_t& Bytes)
{
    for (ComPtr<IOrvelaPicture> p = Pictures->First(); p; p = Pictures->Next()) {
        if (p->GetPicType() == picMulti) {
            if (ComPtr<IOrvelaPictures> members = Members(p.Get()))
                CountOfflineFiles(members.Get(), Count, Bytes);
        } else {
            const std::vector<TOfflineFile> files = ChosenOfflineFiles(p.Get(), RelativeOnly);
            for (const TOfflineFile& f : files)
                Bytes += f.Size;
            if (!files.empty())
                ++Count;
        }
        GetDialogService().StepProgress();
    }
}

void TTakeOfflineLogic::ShowPage(int Index)
{
    // Any index other than 1 leads to the first page.
    Page = Index == 1 ? 1 : 0;
}

void TTakeOfflineLogic::SelectTarget(TOfflineTargetKind Kind, const QString& Folder, int Device)
{
    TargetKind = Kind;
    // The field of the other kind is reset, so a folder chosen earlier cannot linger beside a
    // drive.
    TargetFolder = Kind == otkFolder ? Folder : QString();
    TargetDevice = Kind == otkDrive ? Device : -1;
    // Choosing a new target switches away from the existing medium; clearing the target leaves
    // that choice alone.
    if (Kind != otkNone)
        UseExisting = false;
}

void TTakeOfflineLogic::Back()
{
    ShowPage(0);
}

// True only after a successful run. On the first page it just turns the page; on the second it
// runs Finish if the fields allow it. A silent result keeps the second page, so the user can
// change the choice and try again.
bool TTakeOfflineLogic::Next()
{
    if (Page == 0) {
        ShowPage(1);
        return false;
    }
    if (!UpdateButtons().Next)
        return false;
    const TOfflineRunResult result = Finish();
    if (result == orSuccess) {
        SelectionUsed = PictureChoice == epcMarked;
        return true;
    }
    // Part of the pictures may have moved and a new medium may have been added, so the count and
    // the list are both renewed. Refilling also drops the selected medium. A declined confirmation
    // before burning arrives here too.
    if (result == orIncomplete) {
        ShowPage(0);
        CountPictures();
        FillMediaList();
        UseExisting = UseExisting && !Media.empty();
    }
    return false;
}

ComPtr<IOrvelaMedium> TTakeOfflineLogic::FindMedium(int Id)
{
    // The search narrows a clone's filter to one id, and the result is null when no medium has it.
    ComPtr<IOrvelaMedia> media = Database->GetMedia()->Clone(WordFalse);
    media->GetFilter()->Clear();
    media->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(Id)));
    return media->First();
}

TOfflineRunResult TTakeOfflineLogic::Finish()
{
    TCacheAccess access(Loader);
    ComPtr<IOrvelaMedium> medium;
    // Holds a reference to the pointer, so it sees a medium that is assigned later. Being declared
    // after the pointer, it is destroyed first and unlocks while the medium is still held. For a
    // new medium the pointer stays null and there is nothing to unlock.
    struct TUnlock {
        ComPtr<IOrvelaMedium>& m;
        ~TUnlock()
        {
            if (m)
                m->Unlock();
        }
    } unlock{medium};
    if (UseExisting) {
        if (MediumItem < 0 || MediumItem >= int(Media.size()))
            return orSilent;
        medium = FindMedium(Media[size_t(MediumItem)].Id);
        if (!medium)
            return orSilent;
        // A local album has no record locks and answers false; the lock matters on a server.
        medium->Lock();
        QString path;
        // An existing medium has to be located before either route starts; otherwise the run ends
        // with nothing written.
        if (!IsTrue(GetClient()->LocateMedium(medium.Get(), 3, path)))
            return orSilent;
    }
    const uint8_t type = medium ? medium->GetMediumType() : 0;
    // For an existing medium its own type picks the route, and the target kind counts only for a
    // new one.
    if ((medium && type == mtRemovable) || (!medium && TargetKind == otkDrive))
        return TakeOfflineToDisc(medium.Get());
    if ((medium && type == mtFolder) || (!medium && TargetKind == otkFolder))
        return TakeOfflineToFolder(medium.Get());
    return orSilent;
}

// ---------------------------------------------------------------------------------------
// Folder medium

TOfflineRunResult TTakeOfflineLogic::TakeOfflineToFolder(IOrvelaMedium* Medium)
{
    IDialogService& dialogs = GetDialogService();
    int count = 0;
    {
        TBusy busy;
        count = CountOf(OfflinePictures.Get());
    }
    ComPtr<IOrvelaMedium> medium(Medium);
    if (!medium) {
        // A new medium has to start in an empty folder; an existing one skips this whole block.
        if (!IsDirectoryEmpty(TargetFolder)) {
            dialogs.MessageBox(QString::fromLatin1(SDirectoryNotEmpty), mdtError, mbOK, 0, 0);
            return orSilent;
        }
        const Guid id = Guid::Create();
        // The canonical absolute path finds the folder again whatever way led to it.
        QString folder = QFileInfo(TargetFolder).canonicalFilePath();
        // The canonical path is empty for a folder that does not exist yet, so the absolute path
        // is taken and the folder is created below.
        if (folder.isEmpty())
            folder = QFileInfo(TargetFolder).absoluteFilePath();
        if (!folder.endsWith(u'/'))
            folder += u'/';
        if (!QDir().mkpath(folder))
            throw Exception(QStringLiteral("Cannot create the folder %1.").arg(folder));
        // The empty file named after the identifier marks the folder as this medium. It is written
        // before the album gets its record, so a folder that cannot be written leaves no medium
        // behind in the album.
        QFile marker(folder + id.ToString());
        if (!marker.open(QIODevice::WriteOnly))
            throw Exception(QStringLiteral("%1: %2").arg(marker.errorString(), marker.fileName()));
        marker.close();
        medium = Database->GetMedia()->AddWithIdentifier(id);
        medium->SetAttribute(QStringLiteral("Name"), Variant(Name));
        medium->SetMediumType(mtFolder);
        medium->SetDirectory(folder);
    }
    QString path;
    // A new medium is located as well, and the path reported here is the one the copies go to.
    if (!IsTrue(GetClient()->LocateMedium(medium.Get(), 1, path)))
        return orSilent;
    path.replace(u'\\', u'/');
    if (!path.endsWith(u'/'))
        path += u'/';
    {
        TProgressScope progress(STakeOfflineCaption, count, true);
        if (OfflinePictures)
            CopyToFolderMedium(OfflinePictures.Get(), medium.Get(), path);
    }
    // Read after copying, so the stored value already allows for the new files.
    medium->SetFreeBytes(QStorageInfo(path).bytesAvailable());
    return orSuccess;
}

// Records each picture as soon as its files are copied. If the copy for the third picture fails,
// the first two are already recorded with their new places. The return value is false once the
// user has cancelled, and it passes up through the recursion.
bool TTakeOfflineLogic::CopyToFolderMedium(IOrvelaPictures* Pictures, IOrvelaMedium* Medium, const QString& Folder)
{
    for (ComPtr<IOrvelaPicture> p = Pictures->First(); p; p = Pictures->Next()) {
        if (p->GetPicType() == picMulti) {
            if (ComPtr<IOrvelaPictures> members = Members(p.Get()))
                if (!CopyToFolderMedium(members.Get(), Medium, Folder))
                    return false;
        } else {
            const std::vector<TOfflineFile> files = ChosenOfflineFiles(p.Get(), RelativeOnly);
            if (!files.empty()) {
                // Indexed by file kind. A kind that was not chosen keeps an empty string, and
                // TakeOffline receives it that way.
                QString copies[3];
                for (const TOfflineFile& f : files) {
                    // All files land in one flat folder, so two pictures named "Lake.jpg" from
                    // different folders need distinct names here.
                    const QString target = MakeUniqueFileName(Folder + QFileInfo(f.Source).fileName());
                    CopyToMedium(f.Source, target);
                    copies[f.Kind] = target;
                }
                p->TakeOffline(Medium, copies[TOfflineFile::Image], copies[TOfflineFile::Original],
                               copies[TOfflineFile::Audio]);
            }
        }
        // Asked between pictures, so cancelling does not leave one with only some of its files
        // copied.
        if (!GetDialogService().StepProgress())
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Disc medium

bool TTakeOfflineLogic::FillBurnProject(IOrvelaPictures* Pictures)
{
    // Goes on after a picture that does not fit, since a later one may be smaller. With a budget
    // of 100 and pictures of 60, 50 and 30, the first leaves 40, the second is skipped, the third
    // leaves 10, and the result is false.
    bool fitted = true;
    for (ComPtr<IOrvelaPicture> p = Pictures->First(); p; p = Pictures->Next()) {
        if (p->GetPicType() == picMulti) {
            // The call stands left of the operator, so a series is still added when an earlier
            // picture did not fit.
            if (ComPtr<IOrvelaPictures> members = Members(p.Get()))
                fitted = FillBurnProject(members.Get()) && fitted;
        } else {
            const std::vector<TOfflineFile> files = ChosenOfflineFiles(p.Get(), RelativeOnly);
            int64_t total = 0;
            for (const TOfflineFile& f : files)
                total += f.Size;
            // A picture is taken whole or not at all, so its original and image do not end up
            // split between the disc and the album.
            if (total > Budget) {
                fitted = false;
            } else if (!files.empty()) {
                TEntry entry;
                entry.Picture = p;
                for (const TOfflineFile& f : files) {
                    QString target;
                    // The burner reports the target through the last argument, and this is what
                    // the album later records, not the source name.
                    Burner->AddFile(f.Source, QStringLiteral("\\"), QFileInfo(f.Source).fileName(), 2, target);
                    (f.Kind == TOfflineFile::Image ? entry.Image : f.Kind == TOfflineFile::Original ? entry.Original
                                                                                                    : entry.Audio) = target;
                    Budget -= f.Size;
                    UsedBytes += f.Size;
                }
                Entries.push_back(std::move(entry));
            }
        }
        GetDialogService().StepProgress();
    }
    return fitted;
}

TOfflineRunResult TTakeOfflineLogic::TakeOfflineToDisc(IOrvelaMedium* Medium)
{
    if (!Burner)
        throw Exception(QStringLiteral("No burner available."));
    IDialogService& dialogs = GetDialogService();
    // Only a new disc target brings its own device; otherwise the burner keeps the device it has.
    if (TargetKind == otkDrive && TargetDevice >= 0)
        Burner->SelectDevice(TargetDevice);
    // The step is optional. Declining it gives an incomplete result, which takes the user back to
    // the first page.
    if (BurnSteps.Confirm && !BurnSteps.Confirm(Burner))
        return orIncomplete;
    Entries.clear();
    int count = 0;
    {
        TBusy busy;
        Burner->CreateProject(1);
        count = CountOf(OfflinePictures.Get());
    }
    TBurnerMediumInfo info;
    Burner->GetMediumInfo(info);
    const bool recorder = Burner->ImageRecorderSelected();
    TMarkerFolder markerFolder;
    Guid id;
    if (Medium) {
        // The last session is brought into the project before the marker is looked for. A disc
        // without this medium's identifier is refused while nothing has been written yet.
        Burner->ImportSession(info.LastSession);
        if (!Burner->FileExists(u'\\' + Medium->GetIdentifier().ToString())) {
            dialogs.MessageBox(QString::fromLatin1(SWrongMedium), mdtError, mbOK, 0, 0);
            return orSilent;
        }
    } else {
        if (!recorder) {
            // Starts as OK, so a disc with neither a marker nor a session passes without a
            // question. An image file has no disc to inspect and skips the test.
            int answer = mrOK;
            if (FolderHasMediumMarker(Burner->DriveLetter()))
                answer = dialogs.MessageBox(QString::fromLatin1(SDiscIsOfflineMedium), mdtError, mbOK | mbCancel, 1, 0);
            else if (info.SessionValue > 0)
                answer = dialogs.MessageBox(QString::fromLatin1(SDiscHasData), mdtWarning, mbOK | mbCancel, 1, 0);
            if (answer != mrOK)
                return orSilent;
        }
        id = Guid::Create();
        // The marker joins the project ahead of the pictures, under the identifier that the album
        // record gets after the burn.
        const QString marker = markerFolder.Create(id.ToString());
        QString target;
        Burner->AddFile(marker, QStringLiteral("\\"), id.ToString(), 1, target);
    }
    UsedBytes = 0;
    Budget = 0;
    // Sets the two running totals that FillBurnProject then moves for each file it adds.
    if (!DiscBudget(info.Capacity, info.FreeSpace, UsedBytes, Budget)) {
        dialogs.MessageBox(QString::fromLatin1(SNotEnoughSpace), mdtError, mbOK, 0, 0);
        return orSilent;
    }
    bool fitted = true;
    {
        TProgressScope progress(SPreparePictures, count, false);
        if (OfflinePictures)
            fitted = FillBurnProject(OfflinePictures.Get());
    }
    // An existing medium keeps the label it already has.
    if (!Medium)
        Burner->SetVolumeLabel(Name);
    if (recorder) {
        int filterIndex = 0;
        const QString file = dialogs.SaveFileDialog(QString::fromLatin1(SSaveIsoImage), QString::fromLatin1(SIsoFilter),
                                                    QStringLiteral("iso"), QString(), 768, filterIndex, QString(),
                                                    nullptr);
        if (file.isEmpty())
            return orSilent;
        Burner->SetImageFileName(file);
        WriteCaption = QString::fromLatin1(SWritePicturesToIso);
    } else {
        WriteCaption = QString::fromLatin1(SWritePicturesToDisc);
    }
    Burner->StartWrite();
    // The step returns the error text; an empty one, or no step at all, counts as success.
    const QString error = BurnSteps.Progress ? BurnSteps.Progress(Burner) : QString();
    if (!error.isEmpty()) {
        dialogs.MessageBox(error, mdtError, mbOK, 0, 0);
        return orSilent;
    }
    const QString question = Medium ? QString::fromLatin1(SWrittenExisting)
                                    : QString::fromLatin1(SWrittenNew).replace(QLatin1String("%s"), Name);
    // The last chance to stop: up to here the album is unchanged, so aborting leaves the pictures
    // where they are even though the disc is written.
    if (dialogs.MessageBox(question, mdtInformation, mbOK | mbAbort, 0, 0) != mrOK)
        return orSilent;
    ComPtr<IOrvelaMedium> medium(Medium);
    if (!medium) {
        // The record is made only now, so a failed or aborted burn adds no medium to the album.
        medium = Database->GetMedia()->AddWithIdentifier(id);
        medium->SetAttribute(QStringLiteral("Name"), Variant(Name));
        medium->SetMediumType(mtRemovable);
        medium->SetDirectory(QString());
        medium->SetLabel(Name);
    }
    {
        TProgressScope progress(SFinish, int(Entries.size()), false);
        // The pictures are recorded within one update. EndUpdate is called on the error path as
        // well, before the exception goes on, so the update does not stay open.
        Database->BeginUpdate();
        try {
            for (const TEntry& e : Entries) {
                e.Picture->TakeOffline(medium.Get(), e.Image, e.Original, e.Audio);
                dialogs.StepProgress();
            }
        } catch (...) {
            Database->EndUpdate();
            throw;
        }
        Database->EndUpdate();
    }
    // Both totals include this run. With capacity 700, 400 free and 100 added, used is 300 + 100 =
    // 400 and free is 330 - 100 = 230; the reserve of 70 is not shown as free.
    medium->SetUsedBytes(UsedBytes);
    medium->SetFreeBytes(Budget);
    Entries.clear();
    // If pictures were left out, Next counts again, and the user can put the rest on another
    // medium.
    return fitted ? orSuccess : orIncomplete;
}
