/*
 * Builds a slideshow package in a temporary folder and delivers it to a folder, a disc or a
 * preview. RunPreview and RunSave both go through RunProgress, whose modal window calls Generate
 * or Save back; Save runs Generate first and delivers only when success_ is set. The phases share
 * config_, stage_, tempFolder_ and description_, and their order matters: deploying the design may
 * change config_.DesignMode, from which the stage size and the loader movie are then taken. The
 * window in progress_ also carries the cancel flag, which is polled between steps.
 */
#include "modules/slideshow/SlideshowOutput.h"

#include "common/base/XClasses.h"
#include "common/base/XFileHelpers.h"
#include "common/base/XValueText.h"
#include "common/presentation/OrvelinaTemplate.h"
#include "controls/burn/BurnerLib.h"
#include "controls/burn/SkinedBurnDlg.h"
#include "controls/burn/SkinedBurnProgressFrm.h"
#include "controls/dialogs/DialogHelpers.h"
#include "controls/dialogs/Progress.h"
#include "model/DialogService.h"
#include "model/presentation/MapGeometry.h"
#include "modules/frame/FolderMove.h"
#include "modules/frame/ModuleDialogService.h"
#include "modules/slideshow/SlideshowResources.h"
#include "platform/zip/ZipArchive.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

const char* const SSlideshowName = "Interactive slideshow";
const char* const SGeneratingFmt = "Generating %s";
const char* const SPreparingFmt = "Preparing %s";
const char* const SCreatingMaps = "Creating maps";
const char* const SSavingElementsFmt = "Saving elements of %s";
const char* const SSaveFmt = "Save %s";
const char* const SWriteToDiscFmt = "Write %s to CD/DVD";
const char* const SInsertEmptyMedium = "Please insert empty medium";
const char* const SProductName = "Fotarium";

const char* const SLogicMovie = "ov_lgk.swf";
const char* const SLoaderMovie = "Fotarium_diashow.swf";
const char* const SDesignMovie = "ov_ds.swf";
const char* const SStartPage = "Fotarium_diashow.html";
const char* const SContentPage = "ov_ds_content.html";
const char* const SDetectionMovie = "flash_detection.swf";
const char* const SAlternatePage = "ov_ds_alternate.html";
const char* const SAlternatePicture = "alternate.gif";
const char* const SDiscFolder = "Diashow";

namespace {

QString Latin(const char* Text)
{
    return QString::fromLatin1(Text);
}

QString Fill(const char* Pattern)
{
    return FillSlideshowName(Pattern);
}

// A package file written from bytes, replacing one that is there.
void WriteFile(const QString& FileName, const QByteArray& Data)
{
    // The result is ignored on purpose: whether the file can be written is decided by the open
    // below, which truncates anything still there.
    QFile::remove(FileName);
    QFile file(FileName);
    // Flushing belongs to the test because a buffered write can report success before the data has
    // reached the file.
    if (!file.open(QIODevice::WriteOnly) || file.write(Data) != Data.size() || !file.flush())
        throw EFCreateError(
            QStringLiteral("Cannot create file \"%1\". %2").arg(QDir::toNativeSeparators(FileName), file.errorString()));
}

// The package's sub-folders, all made even when they stay empty.
const char* const PackageFolders[] = {"maps", "images", "images/scaled", "images/thumbs", "audio"};

} // namespace

QString FillSlideshowName(const char* Pattern)
{
    return QString::fromLatin1(Pattern).replace(QLatin1String("%s"), QString::fromLatin1(SSlideshowName));
}

// Goes through LoaderOfMode so that the stage and the loader movie cannot disagree about an
// unknown mode.
QSize StageSizeOfMode(const QString& DesignMode)
{
    switch (LoaderOfMode(DesignMode)) {
    case 2:
        return {800, 600};
    case 3:
        return {1024, 768};
    default:
        return {640, 480};
    }
}

// The comparison is exact, so an empty mode or "02" counts as unknown and gets loader 1, just as
// "1" does.
int LoaderOfMode(const QString& DesignMode)
{
    if (DesignMode == QLatin1String("2"))
        return 2;
    if (DesignMode == QLatin1String("3"))
        return 3;
    return 1;
}

// One pass over the characters, so an ampersand that was just inserted is not escaped again: A & B
// becomes A &amp; B. Apostrophes stay as they are, so the result suits text and double-quoted
// attributes.
QString HtmlEscape(const QString& Text)
{
    QString out;
    out.reserve(Text.size());
    for (QChar c : Text) {
        switch (c.unicode()) {
        case u'&':
            out += QLatin1String("&amp;");
            break;
        case u'<':
            out += QLatin1String("&lt;");
            break;
        case u'>':
            out += QLatin1String("&gt;");
            break;
        case u'"':
            out += QLatin1String("&quot;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

QByteArray MakeContentPage(const QByteArray& Template, const QString& Title, QSize Stage)
{
    // Latin-1 maps each byte to one character, so the template's own bytes come out unchanged at
    // the end.
    QString page = QString::fromLatin1(Template);
    // The name is the user's text: escaped, it can neither break the page nor add markup.
    page.replace(QLatin1String("<@Title@>"), HtmlEscape(Title));
    // The title goes in first, but its < is already escaped, so a title containing <@Width@> is
    // not mistaken for a placeholder by these later replacements.
    page.replace(QLatin1String("<@OrvelaSWF@>"), Latin(SLoaderMovie));
    page.replace(QLatin1String("<@Height@>"), QString::number(std::max(0, Stage.height())));
    page.replace(QLatin1String("<@Width@>"), QString::number(std::max(0, Stage.width())));
    QStringList lines = page.split(u'\n');
    // A template ending in a line feed splits into one empty extra element; kept, it would add a
    // blank line, since every line gets its own CR LF below.
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    QByteArray out;
    for (QString& line : lines) {
        // Without this a template with CR LF line ends would come out with CR CR LF.
        if (line.endsWith(u'\r'))
            line.chop(1);
        // UCS-4 joins surrogate pairs, so a character beyond 16 bits gets one reference: U+1F600
        // becomes &#128512; while U+00E9 stays the single byte E9.
        for (char32_t c : line.toUcs4()) {
            if (c < 0x100)
                out.append(char(uint8_t(c)));
            else
                out.append("&#" + QByteArray::number(uint32_t(c)) + ';');
        }
        out.append("\r\n");
    }
    return out;
}

// The number goes before the last suffix only: when "a.tar.gz" is taken, "a.tar-2.gz" is tried
// next, then "a.tar-3.gz".
QString TUniqueNames::Take(const QString& FileName)
{
    const QFileInfo info(FileName);
    const QString folder = info.path() + u'/';
    const QString base = info.completeBaseName();
    const QString ext = info.suffix().isEmpty() ? QString() : u'.' + info.suffix();
    QString candidate = FileName;
    for (int n = 2;; ++n) {
        // Both tests are needed: the list knows names handed out whose files are not written yet,
        // the disk knows files that came from elsewhere.
        if (!taken_.contains(candidate.toLower()) && !QFileInfo::exists(candidate))
            break;
        candidate = folder + base + u'-' + QString::number(n) + ext;
    }
    // The whole path is remembered, so equal file names in different folders do not collide.
    taken_ << candidate.toLower();
    return candidate;
}

// ---------------------------------------------------------------------------------------
// TOutput

TOutput::TOutput(QWidget* Owner)
    : owner_(Owner), codecFile_(QCoreApplication::applicationDirPath() + QStringLiteral("/dscodecs.dat")),
      mapParams_(std::make_unique<TConvertParams>())
{
}

// Defined here because the header only forward-declares TProgress and TspSkinData, which their
// unique_ptrs need complete. The window was given a raw pointer to the skin data and therefore
// goes first.
TOutput::~TOutput()
{
    progress_.reset();
    skinData_.reset();
}

void TOutput::SetTemplates(std::vector<ComPtr<IOrvelinaTemplate>> Templates)
{
    templates_ = std::move(Templates);
}

void TOutput::SetObjectLoader(IObjectLoader* Loader, uint16_t ThumbClass, uint16_t PictureClass)
{
    loader_ = Loader;
    thumbClass_ = ThumbClass;
    pictureClass_ = PictureClass;
}

void TOutput::SetSkin(uint8_t Kind, int Index, const QString& File)
{
    skinKind_ = Kind;
    skinIndex_ = Index;
    skinFile_ = File;
}

// The constructor always creates the parameters, so there is no null test.
const TConvertParams& TOutput::MapParams() const
{
    return *mapParams_;
}

void TOutput::RunProgress(QObject* Owner, int Phases, std::function<void()> Start)
{
    // Runs on a normal return and on an exception alike, the window before the skin it uses.
    // Afterwards progress_ is null, so Cancelled answers false and Step and Describe do nothing.
    struct TFree {
        TOutput* Self;
        ~TFree()
        {
            Self->progress_.reset();
            Self->skinData_.reset();
        }
    } release{this};
    skinData_ = CreateSkinData(skinKind_, skinIndex_, skinFile_);
    progress_ = TProgress::CreateWithOptions(Owner, skinData_.get(), true, Fill(SGeneratingFmt), 2, Phases,
                                             ProgressBarDescription, [this, Start](QObject*) {
                                                 Start();
                                                 // Whatever the routine left open ends the modal loop now.
                                                 if (progress_)
                                                     progress_->Finish();
                                             });
    progress_->SetMax(1, Phases);
    progress_->SetPosition(1, 0);
    // Bar 1 counts the phases, bar 2 the steps within one; bar 2 stays empty until a phase sets
    // its own maximum.
    progress_->SetMax(2, 0);
    if (OnProgress)
        OnProgress(*progress_);
    progress_->ShowModal();
}

bool TOutput::RunPreview(QString& Folder, QSize& Stage)
{
    Folder.clear();
    // Makes Generate close the window itself through ClosePlanned, as nothing follows it in a
    // preview.
    closeWhenDone_ = true;
    success_ = false;
    try {
        // The five phases are the five Step(1) calls in Generate; a phase added there has to be
        // counted here and in RunSave.
        RunProgress(qApp, 5, [this] { Generate(); });
    } catch (...) {
        DeleteTempFolder();
        throw;
    }
    if (!success_) {
        DeleteTempFolder();
        return false;
    }
    // The caller now has the folder, but tempFolder_ keeps its path: the next Generate on this
    // object deletes it if it is still there.
    Folder = tempFolder_;
    Stage = stage_;
    return true;
}

void TOutput::RunSave(QWidget* OwnerForm, TKorBurner* Burner)
{
    burner_ = Burner;
    ownerForm_ = OwnerForm;
    // The burner is only borrowed for the run; the guard drops the pointer even when the run
    // throws.
    struct TForget {
        TOutput* Self;
        ~TForget()
        {
            Self->burner_ = nullptr;
            Self->ownerForm_ = nullptr;
        }
    } forget{this};
    // Generate's five phases plus the one in Save that moves the package into the target folder.
    RunProgress(OwnerForm, 6, [this] { Save(); });
}

WordBool TOutput::Run()
{
    // Exception passes through with its concrete type, while other standard exceptions are turned
    // into one, their text read in the local 8-bit encoding. WordTrue says only that nothing was
    // thrown: a cancelled run returns it too, and Succeeded tells the two apart.
    return GuardedModuleCall(client_.Get(), WordFalse, [&] {
        try {
            RunSave(nullptr, nullptr);
        } catch (const Exception&) {
            throw;
        } catch (const std::exception& e) {
            throw Exception(QString::fromLocal8Bit(e.what()));
        }
        return WordTrue;
    });
}

bool TOutput::Cancelled() const
{
    return progress_ && progress_->GetCancelled();
}

void TOutput::Step(int Bar)
{
    if (progress_)
        progress_->StepIt(Bar);
}

void TOutput::Describe(int Bar, const QString& Text)
{
    if (progress_)
        progress_->SetDescription(Bar, Text);
}

// Does nothing during a save, where the window is still needed after Generate.
void TOutput::ClosePlanned()
{
    if (closeWhenDone_ && progress_)
        progress_->Finish();
}

void TOutput::ShowError(const QString& Text) const
{
    GetDialogService().MessageBox(Text, mdtError, mbOK, 0, 0);
}

// Clearing the path lets this be called repeatedly, as Generate, Save and RunPreview do, and the
// test keeps an empty path from reaching DeleteDirectory.
void TOutput::DeleteTempFolder()
{
    if (!tempFolder_.isEmpty())
        DeleteDirectory(tempFolder_, true);
    tempFolder_.clear();
}

void TOutput::Generate()
{
    success_ = false;
    // Removes what an earlier run of this object left, before its path is overwritten.
    DeleteTempFolder();
    tempFolder_ = CreateTempSubdirectory();
    const QString folder = tempFolder_;

    DeployDesign(folder);
    Step(1);
    // Has to follow DeployDesign. If "3" was asked for but only a fallback design of mode "2" was
    // found, the mode is now "2", giving a stage of 800 x 600 and loader 2.
    stage_ = StageSizeOfMode(config_.DesignMode);
    const int loader = LoaderOfMode(config_.DesignMode);

    const bool described = CreateDescription(folder);
    Step(1);
    if (!described || Cancelled()) {
        ClosePlanned();
        return;
    }
    TMapBox area;
    MapBoxClear(area);
    ExportMaps(folder, area);
    Step(1);
    // Set before SetType, so the description records that no map is used; the change stays in
    // config_ after the run.
    if (!config_.UseMap)
        config_.MapMode = mmNoMap;
    description_.SetType(config_.MapMode);

    ExportItems(folder);
    Step(1);
    if (Cancelled()) {
        ClosePlanned();
        return;
    }
    description_.Save(folder);
    WriteFile(QDir(folder).filePath(Latin(SLogicMovie)), SlideshowResource(Latin(SFlashLogic)));
    WriteFile(QDir(folder).filePath(Latin(SLoaderMovie)), SlideshowResource(LoaderResourceName(loader)));
    // WriteProjector: no stand-alone player program exists for this platform; the setting
    // keeps its place and nothing is written for it.
    if (!Cancelled() && config_.WriteWebPages)
        WriteWebPages(folder);
    Step(1);
    if (Cancelled()) {
        ClosePlanned();
        return;
    }
    ClosePlanned();
    description_.Clear();
    // Set last, so every earlier return or exception leaves it false, and the callers then discard
    // the folder.
    success_ = true;
}

// Only the content page is filled in; the other files are copied from the resources unchanged.
// Needs stage_ to be set, and without a composition the title is empty.
void TOutput::WriteWebPages(const QString& Folder)
{
    const QDir dir(Folder);
    const QString title =
        composition_ ? VariantToDisplayText(composition_->GetAttribute(QStringLiteral("Name"))) : QString();
    WriteFile(dir.filePath(Latin(SStartPage)), SlideshowResource(Latin(SWebHtmlStart)));
    WriteFile(dir.filePath(Latin(SContentPage)),
              MakeContentPage(SlideshowResource(Latin(SWebHtmlContent)), title, stage_));
    WriteFile(dir.filePath(Latin(SDetectionMovie)), SlideshowResource(Latin(SFlashDetection)));
    WriteFile(dir.filePath(Latin(SAlternatePage)), SlideshowResource(Latin(SWebHtmlAlternate)));
    WriteFile(dir.filePath(Latin(SAlternatePicture)), SlideshowResource(Latin(SWebGifAlternate)));
}

bool TOutput::CreateDescription(const QString& Folder)
{
    if (Cancelled())
        return false;
    Describe(1, Fill(SPreparingFmt));
    if (progress_) {
        // The five package folders take 5 of the 21 steps, leaving 16 for description_.Create,
        // which reports through the same callback.
        progress_->SetMax(2, 21);
        progress_->SetPosition(2, 0);
    }
    // False tells the caller to stop; without a progress window the work simply goes on.
    const auto step = [this] { return !progress_ || progress_->StepIt(2); };
    for (const char* sub : PackageFolders) {
        // mkpath also succeeds when the folder exists already, as it may after the design files
        // were extracted.
        if (!QDir().mkpath(QDir(Folder).filePath(Latin(sub))))
            throw EFCreateError(QStringLiteral("Cannot create folder \"%1\".")
                                    .arg(QDir::toNativeSeparators(QDir(Folder).filePath(Latin(sub)))));
        if (!step())
            return false;
    }
    const QString name =
        composition_ ? VariantToDisplayText(composition_->GetAttribute(QStringLiteral("Name"))) : QString();
    const QString description =
        composition_ ? VariantToDisplayText(composition_->GetAttribute(QStringLiteral("Description"))) : QString();
    return description_.Create(name, description, config_, step);
}

// ---------------------------------------------------------------------------------------
// Design

void TOutput::DeployDesign(const QString& Folder)
{
    // Errors are shown and not passed on: Generate continues with whatever was extracted, and
    // config_.DesignMode keeps the value it had.
    try {
        // While set, the next slideshow item found is taken whatever its name, so that a package
        // has some design. The first such item clears it, and the product's own template sets it
        // again. With templates A, Fotarium and the chosen C, in that order, A's first item is
        // extracted, then Fotarium's replaces it, then C's matching item replaces that and ends
        // the search.
        bool fallback = true;
        QString lastMode;
        const QString product = Latin(SProductName);
        for (size_t t = 0; t < templates_.size(); ++t) {
            if (Cancelled())
                break;
            IOrvelinaTemplate* tpl = templates_[t].Get();
            if (!tpl)
                continue;
            const bool exactTemplate = tpl->GetFileName().compare(config_.DesignTemplate, Qt::CaseInsensitive) == 0;
            if (tpl->GetName().compare(product, Qt::CaseInsensitive) == 0 || t == 0)
                fallback = true;
            // Once a fallback is in place, only the chosen template is still worth searching.
            if (!fallback && !exactTemplate)
                continue;
            for (int i = 0; i < tpl->GetItemCount(); ++i) {
                const ComPtr<IOVTemplateItem> item = tpl->GetItem(i);
                if (!item || item->GetFamily() != tfSlideshow)
                    continue;
                const bool exactItem = item->GetMode().compare(config_.DesignMode, Qt::CaseInsensitive) == 0 &&
                                       item->GetName().compare(config_.DesignName, Qt::CaseInsensitive) == 0;
                if (fallback || exactItem) {
                    // An earlier fallback may have left its movie under the same name.
                    QFile::remove(QDir(Folder).filePath(Latin(SDesignMovie)));
                    tpl->ExtractFileAs(item->GetSource(), Latin(SDesignMovie), Folder + u'/');
                    lastMode = item->GetMode();
                    ExtractDesignFiles(tpl, item.Get(), Folder);
                    if (exactTemplate && exactItem) {
                        // The match ignores letter case, so only the spelling can differ here; the
                        // item's spelling wins because LoaderOfMode compares exactly.
                        if (config_.DesignMode != lastMode)
                            config_.DesignMode = lastMode;
                        return;
                    }
                    fallback = false;
                }
            }
        }
        // Reached without a full match: the mode follows the design extracted last, or stays as
        // configured when none was found.
        if (!lastMode.isEmpty() && lastMode != config_.DesignMode)
            config_.DesignMode = lastMode;
    } catch (const Exception& e) {
        ShowError(e.Message());
    } catch (const std::exception& e) {
        ShowError(QString::fromLocal8Bit(e.what()));
    }
}

void TOutput::ExtractDesignFiles(IOrvelinaTemplate* Template, IOVTemplateItem* Item, const QString& Folder)
{
    for (int j = 0; j < Item->GetFileCount(); ++j) {
        const QString source = Item->GetFileSource(j);
        const QString target = Item->GetFileTarget(j);
        // The manifest comes from outside: its names must stay inside the package.
        const QString relTarget = platform::zip::SafeRelativePath(target);
        const QString relSource = platform::zip::SafeRelativePath(source);
        // An empty relTarget is accepted only if the target was blank or ".", which means the
        // package root; from any other target it counts as refused. A refused file is reported and
        // skipped, and the remaining ones are still extracted.
        if ((relTarget.isEmpty() && !target.trimmed().isEmpty() && target != QLatin1String(".")) ||
            relSource.isEmpty()) {
            ShowError(QStringLiteral("The design file \"%1\" leads out of the slideshow folder and is left out.")
                          .arg(target.isEmpty() ? source : target + u'/' + source));
            continue;
        }
        const QString folder = relTarget.isEmpty() ? Folder + u'/' : QDir(Folder).filePath(relTarget) + u'/';
        // Clears a copy left by a fallback design that was extracted before this one.
        QFile::remove(folder + relSource);
        Template->ExtractFile(source, folder);
    }
}

// ---------------------------------------------------------------------------------------
// Saving

void TOutput::Save()
{
    closeWhenDone_ = false;
    // Deletes the package on every way out, exceptions included. It also runs after SaveToDisc, so
    // the burner must be done with the files when that returns.
    struct TCleanUp {
        TOutput* Self;
        ~TCleanUp() { Self->DeleteTempFolder(); }
    } cleanUp{this};
    Generate();
    if (!success_)
        return;
    if (target_.Mode == stFolder) {
        if (Cancelled())
            return;
        Describe(1, Fill(SSaveFmt));
        if (progress_) {
            progress_->SetPosition(2, 0);
            progress_->SetMax(2, 1);
        }
        MoveFolderContents(tempFolder_, target_.Folder, true);
        Step(2);
        Step(1);
        if (progress_)
            progress_->Finish();
        return;
    }
    // The window is ended before the burn dialogs appear. skinData_ is still alive for them,
    // because RunProgress releases it only after this routine has returned.
    if (progress_)
        progress_->Finish();
    SaveToDisc(burner_, tempFolder_);
}

void TOutput::SaveToDisc(TKorBurner* Burner, const QString& Folder)
{
    // Without a burner, as when called through Run, or with no device selected, nothing is
    // written.
    if (!Burner || Burner->DeviceIndex() < 0)
        return;
    const QString caption = Fill(SWriteToDiscFmt);
    {
        // The block limits the wait cursor to CreateProject; the destructor restores it before the
        // dialog opens, and also if the call throws.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        struct TRestore {
            ~TRestore() { QApplication::restoreOverrideCursor(); }
        } restore;
        Burner->CreateProject(1);
    }
    TXImageList* images = HostImageList(imageLists_, 2);
    int copies = 1;
    // Ends when the user leaves the dialog or after one write. A medium in any state but 1 brings
    // the message and then the dialog again; copies lives outside the loop and so carries over.
    for (;;) {
        if (!ExecuteBurnDialog(nullptr, skinData_.get(), images, nullptr, caption, Burner, copies, bdoFinalize | bdoVerify))
            return;
        QCoreApplication::processEvents();
        TBurnerMediumInfo info;
        Burner->GetMediumInfo(info);
        if (info.MediumState == 1) {
            {
                QApplication::setOverrideCursor(Qt::WaitCursor);
                struct TRestore {
                    ~TRestore() { QApplication::restoreOverrideCursor(); }
                } restore;
                Burner->SetCopies(copies);
                // Read again because the medium may have changed since the test above; if so, its
                // last session is imported before the folder is added.
                Burner->GetMediumInfo(info);
                if (info.MediumState != 1)
                    Burner->ImportSession(info.LastSession);
                Burner->AddFolder(Folder, QStringLiteral("*.*"), Latin(SDiscFolder), 1, true);
                Burner->StartWrite();
            }
            // ownerForm_ is a QPointer and turns null if the form was destroyed during the run;
            // the main form then takes its place, as it does when no owner was given.
            QWidget* owner = ownerForm_ ? ownerForm_.data() : ApplicationMainForm();
            QString error;
            ExecuteBurnProgress(owner, skinData_.get(), caption, Burner, error);
            return;
        }
        GetDialogService().MessageBox(Latin(SInsertEmptyMedium), mdtWarning, mbOK, 0, 0);
    }
}
