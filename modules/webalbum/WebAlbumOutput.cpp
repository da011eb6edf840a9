/*
 * Feeds an album's data to a design engine and turns the resulting pages into an exported folder.
 * BuildAlbumXML fills the description, LoadDesign attaches the style sheet or script processor to
 * html_, and Refresh executes it; the renderer calls back into ProvidePicture and ProvideText for
 * content. ExportRun chains these steps in that order, so the layout works on the current
 * description and design. Export wraps the chain in a progress window, which progress_ links to it
 * for the length of the call. EncodeWebConfig and DecodeWebConfig must agree field by field.
 */
#include "modules/webalbum/WebAlbumOutput.h"

#include "common/base/XClasses.h"
#include "common/base/XFileHelpers.h"
#include "common/base/XValueText.h"
#include "common/graphics/KorGraphics.h"
#include "common/presentation/CoverConfig.h"
#include "common/presentation/OrvelinaTemplate.h"
#include "controls/dialogs/Progress.h"
#include "model/DialogService.h"
#include "model/presentation/PresentationPreview.h"
#include "modules/frame/FolderMove.h"
#include "modules/frame/ModuleDialogService.h"
#include "modules/frame/SettingsRecord.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

#include <cmath>

const char* const SWebalbum = "Webalbum";
const char* const SWebSelectFmt = "Select %s";
const char* const SWebTargetPath = "Target path";
const char* const SWebFolderNotEmpty = "This folder already contains files and/or folders.\r\nContinue?";
const char* const SWebGeneratingFmt = "Generating %s";
const char* const SWebLoadData = "Load data";
const char* const SWebWarningFmt = "Warning: %s";

namespace {

// Puts Value in place of the %s, so "Select %s" with "Target path" gives "Select Target path".
QString Fill(const char* Pattern, const QString& Value)
{
    return QString::fromLatin1(Pattern).replace(QLatin1String("%s"), Value);
}

// An attribute that is empty or null gives an empty string, so callers need no check of their own.
QString Text(IOrvelaPicture* P, const char* Name)
{
    const Variant v = P->GetAttribute(QLatin1String(Name));
    return v.IsEmpty() || v.IsNull() ? QString() : VariantToDisplayText(v);
}

// The filter is set on a clone, which leaves the album's own picture list unfiltered for its other
// users. Null comes back when there is no album or the clone fails.
ComPtr<IOrvelaPicture> FindPicture(IOrvelaDatabase* Album, int Id)
{
    if (!Album)
        return nullptr;
    ComPtr<IOrvelaPictures> pictures = Album->GetPictures()->Clone(WordFalse);
    if (!pictures)
        return nullptr;
    pictures->GetFilter()->Clear();
    pictures->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(Id)));
    return pictures->First();
}

} // namespace

// ---------------------------------------------------------------------------------------

TWebConfig DecodeWebConfig(const QString& Text)
{
    TWebConfig c;
    // Zero stands for "no size yet". Clearing the struct's defaults makes an empty text and a
    // stored 0 end the same way, in the 800 x 600 fallback at the end.
    c.Width = 0;
    c.Height = 0;
    TSettingsReader r(Text);
    if (r.Remaining() >= 2) {
        r.ReadWord(c.Width);
        r.ReadWord(c.Height);
        // A quality below 10 that was read counts as unusable: a stored 5 becomes 80, while a
        // stored 10 stays 10.
        if (r.ReadByte(c.JpegQuality) && c.JpegQuality < 10)
            c.JpegQuality = 80;
        r.ReadByte(c.PicturesPerColumn);
        // The texts are read in the order EncodeWebConfig writes them. When the data ends early,
        // the remaining members keep their empty defaults.
        for (QString* t : {&c.DesignTemplate, &c.VariantMode, &c.VariantName})
            if (r.Remaining() > 2)
                r.ReadText(*t);
        r.ReadFlag(c.KeepAspectRatio);
    }
    if (c.Width == 0)
        c.Width = 800;
    if (c.Height == 0)
        c.Height = 600;
    return c;
}

// Writes the fields in exactly the order DecodeWebConfig reads them. A new field has to be added
// to both, and placing it at the end keeps the positions of the existing ones.
QString EncodeWebConfig(const TWebConfig& C)
{
    TSettingsWriter w;
    w.WriteWord(C.Width);
    w.WriteWord(C.Height);
    w.WriteByte(C.JpegQuality);
    w.WriteByte(C.PicturesPerColumn);
    w.WriteText(C.DesignTemplate);
    w.WriteText(C.VariantMode);
    w.WriteText(C.VariantName);
    w.WriteFlag(C.KeepAspectRatio);
    return w.Text();
}

// ---------------------------------------------------------------------------------------

TOutput::TOutput(QWidget* Parent) : parent_(Parent)
{
    // The handlers capture this, so the object must stay at one address; its copy operations are
    // deleted.
    html_.OnExternalGraphic = [this](QString& Source, std::unique_ptr<TKorGraphic>& Picture, bool& Handled, int W,
                                     int H) { ProvidePicture(Source, Picture, Handled, W, H); };
    html_.OnExternalText = [this](QString& Text, TTextType Type, TTextFuncType Func, const QVariantList& Params,
                                  bool& Handled) { ProvideText(Text, Type, Func, Params, Handled); };
    html_.SetBeforeRun([this] { WriteStyleSheetParams(); });
    html_.SetCurrentPage(1);
    script_.OnProcess = [this](TCustomProcessor&) { DefineScriptVariables(script_.Script(), Parameters()); };
    script_.OnAddRtti = [this](TScriptProcessor& P) {
        // Lets a design script report a problem: Warning("x") adds "Warning: x" to messages_, and
        // a call without arguments adds the bare prefix. The list grows until the next Refresh
        // clears it.
        P.Script().AddFunction(QStringLiteral("procedure Warning(Message: String)"), [this](platform::script::ScriptCall& Call) {
            messages_ << Fill(SWebWarningFmt, Call.Args.empty() ? QString() : VariantToDisplayText(Call.Args[0]));
            return Variant();
        });
    };
    script_.RegisterClasses();
    styleSheet_ = std::make_shared<platform::xml::XmlDocument>();
    // The XSL processor shares this document object. LoadDesign must therefore assign a new style
    // sheet into it instead of replacing the pointer.
    xsl_.XSLDoc = styleSheet_;
}

// Members go in reverse order of declaration, so html_ is destroyed before the xsl_ and script_
// processors it was given.
TOutput::~TOutput() = default;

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

// Both kinds of design take their values from here: scripts as variables through OnProcess, style
// sheets as parameters through WriteStyleSheetParams.
TDesignParameters TOutput::Parameters() const
{
    TDesignParameters v = DesignParameters(html_, settings_.Width, settings_.Height, settings_.PicturesPerColumn);
    v.OutputModule = QStringLiteral("html");
    v.OutputType = QStringLiteral("interactive");
    v.HasCover = true;
    v.MinPages = 0;
    v.MaxPages = 0;
    return v;
}

// Runs before each engine run and after a style sheet is loaded, because parsing replaces the
// document that held the earlier parameters.
void TOutput::WriteStyleSheetParams()
{
    if (styleSheet_ && !styleSheet_->IsNull())
        SetStyleSheetParams(*styleSheet_, Parameters());
}

void TOutput::BuildAlbumXML(TProgress* Progress)
{
    if (Progress) {
        Progress->SetDescription(1, QString::fromLatin1(SWebLoadData));
        Progress->SetPosition(2, 0);
        Progress->SetMax(2, composition_ ? composition_->GetItemCount() : 0);
    }
    // Build writes the script's input as well as the XML document. The XSL processor is then
    // pointed at the new document, and the script is marked changed so that it does not keep a
    // result from the old input.
    descriptions_.Build(database_.Get(), composition_.Get(), *script_.Input());
    xsl_.XMLDoc = descriptions_.Document;
    script_.MarkChanged();
    if (Progress)
        Progress->SetPosition(2, Progress->GetMax(2));
}

void TOutput::ClearTemplatePictures()
{
    templatePictures_.clear();
}

void TOutput::ApplySettings(const TWebConfig& Settings)
{
    settings_ = Settings;
    LoadDesign();
}

void TOutput::LoadDesign()
{
    ComPtr<IOrvelinaTemplate> found;
    ComPtr<IOVTemplateItem> item;
    for (const ComPtr<IOrvelinaTemplate>& t : templates_) {
        // File name, mode and variant name are compared without regard to case. A template with
        // the right file name but no matching page design does not end the search; the next one is
        // tried.
        if (!t || t->GetFileName().compare(settings_.DesignTemplate, Qt::CaseInsensitive) != 0)
            continue;
        for (int i = 0; i < t->GetItemCount(); ++i) {
            ComPtr<IOVTemplateItem> it = t->GetItem(i);
            if (it && it->GetFamily() == tfPageDesign &&
                it->GetMode().compare(settings_.VariantMode, Qt::CaseInsensitive) == 0 &&
                it->GetName().compare(settings_.VariantName, Qt::CaseInsensitive) == 0) {
                found = t;
                item = it;
                break;
            }
        }
        if (item)
            break;
    }
    if (!item)
        return; // the previous design stays
    // The cache is keyed by picture name alone. Without clearing it, a "template::back.jpg" of the
    // previous design would be shown in the new one.
    if (found.Get() != template_.Get() || item.Get() != variant_.Get())
        ClearTemplatePictures();
    template_ = found;
    variant_ = item;

    TMemoryStream memory;
    ComPtr<TStreamAdapter> stream(new TStreamAdapter(&memory));
    found->ExtractToStream(item->GetSource(), stream.Get());
    const QByteArray source = memory.Memory();
    const int scriptType = item->GetScriptType();
    // Types 2 and 3 go to the script processor as UTF-8 text; any other type is parsed as an XSL
    // style sheet.
    if (scriptType == 2 || scriptType == 3) {
        // The engine here reads the script's text in both forms.
        script_.SetText(QString::fromUtf8(source));
        script_.MarkChanged();
        html_.SetProcessor(&script_);
    } else {
        *styleSheet_ = platform::xml::XmlDocument::Parse(source, item->GetSource());
        html_.SetProcessor(&xsl_);
        WriteStyleSheetParams();
    }
}

// Marks the script changed because its variables depend on the settings, which may differ from
// those of the last layout.
void TOutput::Refresh()
{
    html_.SetPageSize(settings_.Width, settings_.Height);
    messages_.clear();
    script_.MarkChanged();
    html_.Execute();
}

std::unique_ptr<TKorGraphic> TOutput::CachedGraphic(uint16_t Class, int Id) const
{
    if (!loader_)
        return nullptr;
    const Variant key{int32_t(Id)};
    TObject* object = loader_->GetObject(Class, key, true);
    if (!object)
        return nullptr;
    // Declared after the null check, so an object that was not delivered is not unlocked. The
    // clone in the return statement is made before this destructor runs, while the object is still
    // locked, and the caller owns that copy.
    struct TUnlock {
        IObjectLoader* Loader;
        uint16_t Class;
        const Variant& Key;
        ~TUnlock() { Loader->UnlockObject(Class, Key); }
    } unlock{loader_.Get(), Class, key};
    auto* graphic = dynamic_cast<TKorGraphic*>(object);
    return graphic ? graphic->Clone() : nullptr;
}

// Resolves a source by its prefix. "template::" names a file in the design template, and
// "image::3" means item 3 of the composition, counted from 0. Unknown prefixes, bad indexes and
// failed loads leave Picture null, so Handled ends false.
void TOutput::ProvidePicture(QString& Source, std::unique_ptr<TKorGraphic>& Picture, bool& Handled, int Width,
                             int Height)
{
    const QString source = Source.trimmed();
    Handled = false;
    if (source.startsWith(QLatin1String("template::"), Qt::CaseInsensitive)) {
        const QString name = source.mid(10);
        // Preview pictures are resized before they are cached, so they get keys of their own and
        // cannot turn up in a full-size export.
        const QString key = html_.Previewing() ? QLatin1String("p::") + name : name;
        std::shared_ptr<TKorGraphic> cached = templatePictures_.value(key);
        if (!cached && template_) {
            TMemoryStream memory;
            ComPtr<TStreamAdapter> stream(new TStreamAdapter(&memory));
            template_->ExtractToStream(name, stream.Get());
            memory.Seek(0, TSeekOrigin::soBeginning);
            std::unique_ptr<TKorGraphic> loaded = TKorGraphic::CreateFromStream(&memory, true);
            // A picture that is missing or empty is not cached, so the next request tries to load
            // it again.
            if (loaded && !loaded->GetEmpty()) {
                if (html_.Previewing()) {
                    const QSize p = html_.GetPreviewSize();
                    // The larger ratio wins, so the picture covers the whole preview and may
                    // overhang on one side. A 1600 x 600 picture for a 400 x 300 preview has the
                    // ratios 0.5 and 0.25 and becomes 800 x 300.
                    const float s = std::max(float(p.height()) / loaded->GetHeight(), float(p.width()) / loaded->GetWidth());
                    loaded->Resize(int(std::ceil(loaded->GetWidth() * s)), int(std::ceil(loaded->GetHeight() * s)));
                }
                cached = std::shared_ptr<TKorGraphic>(std::move(loaded));
                templatePictures_.insert(key, cached);
            }
        }
        // The requester gets a copy of its own, so changes to it do not reach the cached picture.
        if (cached)
            Picture = cached->Clone();
    } else if (source.startsWith(QLatin1String("map::"), Qt::CaseInsensitive)) {
        // no picture: the engine tries a file of that name
    } else if (source.startsWith(QLatin1String("image::"), Qt::CaseInsensitive)) {
        bool ok = false;
        int index = source.mid(7).trimmed().toInt(&ok);
        if (!ok)
            index = -1;
        // Previews use the thumbnail class, full output the picture class, for map sections and
        // photos alike.
        const uint16_t kind = html_.Previewing() ? thumbClass_ : pictureClass_;
        if (composition_ && index >= 0 && index < composition_->GetItemCount()) {
            ComPtr<IOrvelaCompositionItem> item = composition_->GetItem(index);
            // The item type doubles as the picture's identifier unless it is one of the cit
            // constants. A null item counts as a cover page and so gets no picture.
            const int type = item ? item->GetItemType() : citCoverPage;
            if (type == citMapSection) {
                TCoverConfig cover(item->GetConfig(citMapSection), ctMapSection);
                TConvertParams params;
                Picture = RenderMapSection(cover, database_.Get(), composition_.Get(), index, Width, Height, 300, params,
                                           kind, loader_.Get(), &globalMaps_, &albumMaps_);
            } else if (type != citCoverPage) {
                Picture = CachedGraphic(kind, type);
            }
        }
    }
    Handled = Picture != nullptr;
}

// Params hold the composition index and the field: 1 title, 2 description, 3 date. Invalid
// requests return early and leave Handled as it came. For a valid item Handled becomes true even
// if the text is empty, as with a date asked of a cover page.
void TOutput::ProvideText(QString& Text, TTextType Type, TTextFuncType Func, const QVariantList& Params, bool& Handled)
{
    if (Type != ttDynamic)
        return;
    if (Func == tftMap) {
        Text.clear();
        return;
    }
    if (Func != tftImage || !database_ || !composition_ || Params.size() < 2)
        return;
    bool ok = false;
    const int index = Params[0].toInt(&ok);
    if (!ok || index < 0 || index >= composition_->GetItemCount())
        return;
    const int field = Params[1].toInt();
    ComPtr<IOrvelaCompositionItem> item = composition_->GetItem(index);
    if (!item)
        return;
    const int type = item->GetItemType();
    Text.clear();
    if (type == citCoverPage || type == citMapSection) {
        const TCoverConfig cover(item->GetConfig(type), type == citMapSection ? ctMapSection : ctNone);
        Text = field == 1 ? cover.Title : field == 2 ? cover.Description : QString();
    } else if (ComPtr<IOrvelaPicture> p = FindPicture(database_.Get(), type)) {
        // The global qualifier is needed because the parameter Text hides the helper of the same
        // name.
        Text = field == 1 ? ::Text(p.Get(), "Title")
             : field == 2 ? ::Text(p.Get(), "Description")
             : field == 3 ? ::Text(p.Get(), "Date")
                          : QString();
    }
    Handled = true;
}

// ---------------------------------------------------------------------------------------
// Export

bool TOutput::Export(QWidget* Owner)
{
    IDialogService& dialogs = GetDialogService();
    // The last target goes in as the starting value, and the same variable brings back the user's
    // choice.
    QString folder = lastTarget_;
    if (!dialogs.DirectoryDialog(Fill(SWebSelectFmt, QString::fromLatin1(SWebTargetPath)), folder, 0, QString(), nullptr))
        return false;
    if (folder.isEmpty())
        return false;
    if (!IsDirectoryEmpty(folder) &&
        dialogs.MessageBox(QString::fromLatin1(SWebFolderNotEmpty), mdtConfirmation, mbYes | mbNo, 0, 0) != mrYes)
        return false;

    std::unique_ptr<TspSkinData> skin = CreateSkinData(skinKind_, skinIndex_, skinFile_);
    bool done = false;
    std::exception_ptr failure;
    std::unique_ptr<TProgress> progress = TProgress::CreateWithOptions(
        Owner ? static_cast<QObject*>(Owner) : qApp, skin.get(), true, Fill(SWebGeneratingFmt, QString::fromLatin1(SWebalbum)),
        2, 0, ProgressBarDescription, [&](QObject*) {
            // Exceptions are caught here so that Finish is still reached. A cancel simply leaves
            // done false; any other failure is kept and rethrown once the window is gone.
            try {
                ExportRun(folder);
                done = true;
            } catch (const EAbort&) {
                // cancelled: nothing was moved, and the temporary folder is gone
            } catch (...) {
                failure = std::current_exception();
            }
            if (progress_)
                progress_->Finish();
        });
    progress_ = progress.get();
    // Clears the raw pointer even if OnProgress or ShowModal throws, so progress_ does not outlive
    // the window.
    struct TForget {
        TOutput* Self;
        ~TForget() { Self->progress_ = nullptr; }
    } forget{this};
    if (OnProgress)
        OnProgress(*progress);
    progress->ShowModal();
    progress_ = nullptr;
    progress.reset();
    if (failure)
        std::rethrow_exception(failure);
    // Remembered after a completed export only; a cancelled one leaves the earlier suggestion in
    // place.
    if (done)
        lastTarget_ = folder;
    return done;
}

// Cancel is checked after the layout, after each page and after the template files. The move into
// the target comes last, so an export cancelled at one of these points leaves the target
// untouched.
void TOutput::ExportRun(const QString& Target)
{
    TProgress* progress = progress_;
    auto cancelled = [progress] {
        if (progress && progress->GetCancelled())
            throw EAbort();
    };
    const TWebConfig copy = settings_;
    BuildAlbumXML(progress);
    ApplySettings(copy);
    Refresh();
    cancelled();

    const QString temp = CreateTempSubdirectory();
    // Cleans up on normal return and on exceptions alike. The handlers hold a raw pointer to the
    // progress window, which Export destroys, so they must not stay on html_.
    struct TCleanUp {
        QString Folder;
        TOVDHTMLProcessor& Html;
        ~TCleanUp()
        {
            Html.OnBeginProgress = nullptr;
            Html.OnStepProgress = nullptr;
            Html.OnEndProgress = nullptr;
            if (QFileInfo::exists(Folder))
                DeleteDirectory(Folder, true);
        }
    } cleanUp{temp, html_};
    if (progress) {
        progress->SetMax(1, html_.GetPageCount());
        progress->SetPosition(1, 0);
        html_.OnBeginProgress = [progress](const QString& Description, int Max) {
            progress->SetDescription(2, Description);
            progress->SetMax(2, Max);
            progress->SetPosition(2, 0);
        };
        // Value is an increment, not a position: steps of 2 and 3 move the second bar to 5.
        html_.OnStepProgress = [progress](int Value, const QString&) {
            progress->SetPosition(2, progress->GetPosition(2) + Value);
        };
        // Cancel is noticed after every page.
        html_.OnEndProgress = [progress] {
            if (!progress->StepIt(1))
                throw EAbort();
        };
    }
    html_.WritePages(temp, settings_.JpegQuality);
    html_.OnBeginProgress = nullptr;
    html_.OnStepProgress = nullptr;
    html_.OnEndProgress = nullptr;
    CopyTemplateFiles(temp);
    cancelled();
    MoveFolderContents(temp, Target, true);
}

void TOutput::CopyTemplateFiles(const QString& Folder)
{
    if (!template_ || !variant_)
        return;
    const QString root = QDir(Folder).absolutePath();
    for (int i = 0; i < variant_->GetFileCount(); ++i) {
        const QString source = variant_->GetFileSource(i);
        QString target = variant_->GetFileTarget(i);
        // The path is cleaned before the prefix test, so ".." is already resolved: with root
        // /tmp/out, "css\a.css" gives /tmp/out/css/a.css, while "..\a.css" gives /tmp/a.css and is
        // skipped. The slash after root keeps a sibling such as /tmp/out2 from matching.
        target.replace(u'\\', u'/');
        // A target from the template stays below the export folder.
        const QString path = QDir::cleanPath(root + u'/' + target);
        if (target.isEmpty() || QDir::isAbsolutePath(target) || !path.startsWith(root + u'/'))
            continue;
        const QFileInfo info(path);
        QDir().mkpath(info.absolutePath());
        template_->ExtractFileAs(source, info.fileName(), info.absolutePath() + u'/');
    }
}
