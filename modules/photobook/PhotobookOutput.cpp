/*
 * Turns a presentation and a chosen design into laid-out pages, paper prints and a PDF.
 * BuildAlbumXML fills the input of both source processors, LoadDesign decides which of them feeds
 * the print processor, and Render runs it. While pages are drawn, the print processor calls back
 * into ExternalGraphic and ExternalText, which resolve composition indices that the design got
 * from the album description. MakePDF and PrintRun are meant to run as the Work of RunProgress;
 * they report through callbacks connected for the run and share the cancelled_ flag. The page
 * format must be selected before the design loads, because the style sheet parameters are computed
 * from it.
 */
#include "modules/photobook/PhotobookOutput.h"

#include "common/base/XClasses.h"
#include "common/graphics/KorGraphics.h"
#include "common/presentation/CoverConfig.h"
#include "controls/dialogs/Progress.h"
#include "model/presentation/PresentationPreview.h"
#include "modules/frame/CachedPictures.h"
#include "modules/frame/ItemRunner.h"
#include "modules/frame/ModuleDialogService.h"
#include "platform/pdf/Pdf.h"
#include "platform/xml/XmlDom.h"

#include <QApplication>
#include <QFile>
#include <QSaveFile>

#include <cmath>
#include <deque>
#include <future>
#include <exception>

const char* const SPhotobook = "Photobook";
const char* const SGeneratingFmt = "Generating %s";
const char* const SPrintingFmt = "Printing %s";
const char* const SWarningFmt = "Warning: %s";
const char* const SScriptTypeUnsupported =
    "The design \"%s\" is kept in a stored script form that this program cannot run; the template is not supported.";
const char* const SPdfAuthor = "Fotarium";
const char* const SPdfTitle = "fotobuch";

namespace {

const QLatin1String TemplatePrefix("template::");
const QLatin1String ImagePrefix("image::");
const QLatin1String MapPrefix("map::");
const QLatin1String PreviewKeyPrefix("p::");

// Runs on the encoder threads of MakePDF, so it works only on the picture handed to it and on
// local objects.
QByteArray EncodeJpeg(TKorGraphic& Picture)
{
    TMemoryStream memory;
    TKorSaveParams params = DefaultSaveParams();
    params.Quality = PdfJpegQuality;
    Picture.SaveToStreamWithParams(&memory, ImageFormatJPEG, params);
    return memory.Memory();
}

} // namespace

QString PhotobookText(const char* Pattern)
{
    return QString::fromLatin1(Pattern).replace(QLatin1String("%s"), QLatin1String(SPhotobook));
}

// The callbacks capture this, which works because the processors holding them are members of the
// same object.
TOutput::TOutput(QWidget* Parent) : parent_(Parent)
{
    // TemplateGraphic scales template pictures to this size while previewing.
    print_.SetPreviewSize(800, 600);
    print_.OnExternalGraphic = [this](QString& Source, std::unique_ptr<TKorGraphic>& Picture, bool& Handled, int W,
                                      int H) { ExternalGraphic(Source, Picture, Handled, W, H); };
    print_.OnExternalText = [this](QString& Text, TTextType Type, TTextFuncType Func, const QVariantList& Params,
                                   bool& Handled) { ExternalText(Text, Type, Func, Params, Handled); };
    // A message from the style sheet processor counts as a failed run, and Render then drops the
    // layout. Script messages are only collected, since a script may report warnings and still
    // produce a usable design.
    xsl_.OnMessage = [this](const QString& Text) {
        renderMessages_ << Text;
        xslFailed_ = true;
    };
    script_.OnMessage = [this](const QString& Text) { renderMessages_ << Text; };
    // Gives scripts a Warning procedure whose text lands among the render messages. A call without
    // arguments yields the prefix with an empty text.
    script_.OnAddRtti = [this](TScriptProcessor& Sender) {
        Sender.Script().AddFunction(QStringLiteral("procedure Warning(Message: String)"),
                                    [this](platform::script::ScriptCall& Call) {
                                        renderMessages_ << QString::fromLatin1(SWarningFmt)
                                                               .replace(QLatin1String("%s"),
                                                                        Call.Args.empty() ? QString()
                                                                                          : Call.Args[0].AsString());
                                        return Variant();
                                    });
    };
    // Script variables are computed anew each time the script is processed, so they follow the
    // page format selected at that moment. Style sheet parameters are instead written once, in
    // LoadDesign.
    script_.OnProcess = [this](TCustomProcessor&) {
        TDesignParameters values = DesignParameters(print_, print_.PrintableWidth(), print_.PrintableHeight(), 1);
        const TPhotobook& format = Photobook(formatIndex_);
        values.HasCover = format.HasCover;
        values.MinPages = format.MinPages;
        values.MaxPages = format.MaxPages;
        DefineScriptVariables(script_.Script(), values);
    };
    // Gives the print processor a page format before any settings arrive.
    SelectFormat(0);
}

TOutput::~TOutput()
{
    templateCache_.clear();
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

// Each call creates a separate skin owned by the caller; RunProgress keeps one for as long as its
// window lives.
std::unique_ptr<TspSkinData> TOutput::NewSkin() const
{
    return CreateSkinData(skinKind_, skinIndex_, skinFile_);
}

void TOutput::SelectFormat(int Index)
{
    const TPhotobook& format = Photobook(Index);
    // The table holds tenths of a millimetre, so a width of 2100 becomes 210.0 here.
    TOVDPageFormat page;
    page.Width = float(format.Width) / 10;
    page.Height = float(format.Height) / 10;
    page.Resolution = format.Resolution;
    print_.SetPageFormat(page);
    // Both parameter builders read this index later for the cover flag and the page limits.
    formatIndex_ = Index;
}

void TOutput::BuildAlbumXML()
{
    // Without both sources the earlier descriptions stay in place.
    if (!database_ || !composition_)
        return;
    albumDescriptions_.Build(database_.Get(), composition_.Get(), *script_.Input());
    xsl_.XMLDoc = albumDescriptions_.Document;
    // The script's input was refilled in place, so the processor has to be told that it changed.
    script_.MarkChanged();
}

void TOutput::SetConfig(const TGeneralConfig& Config)
{
    config_ = Config;
    // The format goes first because LoadDesign measures the printable area. An index past the end
    // of the table keeps the format selected before.
    if (Config.FormatIndex < PhotobookCount())
        SelectFormat(Config.FormatIndex);
    LoadDesign();
}

// Returns nothing while no template is current. Errors of the extraction pass through, and each
// caller catches them: LoadDesign turns them into a message, TemplateGraphic into a missing
// picture.
QByteArray TOutput::ExtractFromTemplate(const QString& Entry) const
{
    if (!current_)
        return {};
    TMemoryStream memory;
    // The adapter writes into the local memory stream; declared after it, it is released first.
    ComPtr<IStream> stream(new TStreamAdapter(&memory));
    current_->ExtractToStream(Entry, stream.Get());
    return memory.Memory();
}

// Takes the first variant that matches in the first template that has one. A template with the
// right file name but no matching variant does not end the search.
bool TOutput::LoadDesign()
{
    current_.Reset();
    loadMessages_.clear();
    // Emptied up front, so a script from the former design does not survive a switch to a style
    // sheet or a failed load.
    script_.SetText(QString());
    script_.MarkChanged();
    for (const ComPtr<IOrvelinaTemplate>& t : templates_) {
        if (QString::compare(t->GetFileName(), config_.DesignTemplate, Qt::CaseInsensitive) != 0)
            continue;
        for (int i = 0; i < t->GetItemCount(); ++i) {
            const ComPtr<IOVTemplateItem> item = t->GetItem(i);
            // Only items of family 2 qualify, and mode and name must both match, ignoring case.
            if (!item || item->GetFamily() != 2 ||
                QString::compare(item->GetMode(), config_.VariantMode, Qt::CaseInsensitive) != 0 ||
                QString::compare(item->GetName(), config_.VariantName, Qt::CaseInsensitive) != 0)
                continue;
            // Set before the extraction because ExtractFromTemplate reads from current_. It
            // therefore stays set even when the design then proves unusable.
            current_ = t;
            QByteArray source;
            try {
                source = ExtractFromTemplate(item->GetSource());
            } catch (const Exception& e) {
                loadMessages_ << e.Message();
                ClearDesign();
                return false;
            }
            // Type 3 is script source in UTF-8; any type other than 2 and 3 is parsed as an XML
            // style sheet.
            switch (item->GetScriptType()) {
            case 2:
                // The engine's stored form has no reader here: the design stays empty.
                loadMessages_ << QString::fromLatin1(SScriptTypeUnsupported).replace(QLatin1String("%s"), item->GetName());
                ClearDesign();
                return false;
            case 3:
                script_.SetText(QString::fromUtf8(source));
                print_.SetProcessor(&script_);
                break;
            default: {
                try {
                    styleSheet_ = std::make_shared<platform::xml::XmlDocument>(
                        platform::xml::XmlDocument::Parse(source, item->GetSource()));
                } catch (const Exception& e) {
                    loadMessages_ << e.Message();
                    styleSheet_.reset();
                }
                // Assigned even when parsing failed and the pointer is null, so the processor does
                // not keep the former sheet.
                xsl_.XSLDoc = styleSheet_;
                xsl_.StyleSheetUrl.clear();
                print_.SetProcessor(&xsl_);
                if (!styleSheet_) {
                    ClearDesign();
                    return false;
                }
                // These values are written into the sheet itself for the format selected now.
                // Calling SelectFormat alone later does not refresh them; the design has to be
                // loaded again.
                TDesignParameters values =
                    DesignParameters(print_, print_.PrintableWidth(), print_.PrintableHeight(), 1);
                const TPhotobook& format = Photobook(formatIndex_);
                values.HasCover = format.HasCover;
                values.MinPages = format.MinPages;
                values.MaxPages = format.MaxPages;
                SetStyleSheetParams(*styleSheet_, values);
                break;
            }
            }
            return true;
        }
    }
    return false;
}

void TOutput::ClearDesign()
{
    // Nothing to lay out: the pages of a former design go, and no processor makes them again.
    print_.SetProcessor(nullptr);
    const platform::xml::XmlDocument empty = platform::xml::XmlDocument::ParseText(QStringLiteral("<orvelina-design/>"));
    print_.ParseDesign(empty.Root());
}

// Load messages survive a render, while render messages start afresh with each one.
void TOutput::Render()
{
    renderMessages_.clear();
    // Must be reset before Execute, because the message callback sets it during the run.
    xslFailed_ = false;
    // Marked as changed so that the script runs again even when neither its text nor its input was
    // touched since the last render.
    if (print_.Processor() == &script_)
        script_.MarkChanged();
    print_.Execute();
    // A style sheet the engine refused leaves the former design's document behind: the
    // preview must not show it as this design's.
    if (xslFailed_ && print_.Processor() == &xsl_)
        print_.ParseDesign(platform::xml::XmlDocument::ParseText(QStringLiteral("<orvelina-design/>")).Root());
}

ComPtr<IOrvelaPicture> TOutput::FindPicture(int Id) const
{
    if (!database_)
        return nullptr;
    const ComPtr<IOrvelaPictures> pictures = database_->GetPictures();
    if (!pictures)
        return nullptr;
    // Cleared first, so that criteria left from an earlier query cannot narrow the search to
    // nothing.
    pictures->GetFilter()->Clear();
    pictures->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(Id)));
    return pictures->First();
}

// Returns a copy owned by the caller, or null when the entry is missing, empty or not a readable
// picture. Only successful loads are cached, so a failed entry is tried again on the next call.
std::unique_ptr<TKorGraphic> TOutput::TemplateGraphic(const QString& Name)
{
    if (!current_)
        return nullptr;
    const bool preview = print_.Previewing();
    // Preview pictures are scaled down or up and need a key of their own, or a print would get the
    // preview size. Keys hold only the entry name, so entries belong to the template that was
    // current when they were cached; ClearTemplateCache drops them.
    const QString key = preview ? PreviewKeyPrefix + Name : Name;
    auto cached = templateCache_.find(key);
    if (cached != templateCache_.end())
        return cached->second->Clone();
    QByteArray bytes;
    try {
        bytes = ExtractFromTemplate(Name);
    } catch (const Exception&) {
        return nullptr; // not in the template: the layer stays empty
    }
    if (bytes.isEmpty())
        return nullptr;
    TByteArrayStream stream(bytes);
    std::unique_ptr<TKorGraphic> picture = TKorGraphic::CreateFromStream(&stream, false);
    if (!picture || picture->GetWidth() <= 0 || picture->GetHeight() <= 0)
        return nullptr;
    if (preview) {
        // Scaled so that it covers the preview page.
        const QSize area = print_.GetPreviewSize();
        // The larger factor wins. For an area of 800 by 600, a picture of 1600 by 2400 gives
        // max(0.25, 0.5) = 0.5 and becomes 800 by 1200. Rounding up keeps it from ending a pixel
        // short of the edge.
        const double factor = std::max(double(area.height()) / picture->GetHeight(),
                                       double(area.width()) / picture->GetWidth());
        picture->Resize(std::max(1, int(std::ceil(picture->GetWidth() * factor))),
                        std::max(1, int(std::ceil(picture->GetHeight() * factor))));
    }
    // The cache keeps its own instance, so whatever the renderer does to the copy leaves later
    // requests unaffected.
    std::unique_ptr<TKorGraphic> copy = picture->Clone();
    templateCache_[key] = std::move(picture);
    return copy;
}

// IndexText is a position in the composition, not a picture identifier. Text that is no number, or
// an index out of range, gives null.
std::unique_ptr<TKorGraphic> TOutput::ItemGraphic(const QString& IndexText, int Width, int Height)
{
    bool ok = false;
    const int index = IndexText.trimmed().toInt(&ok);
    if (!ok || !composition_ || index < 0 || index >= composition_->GetItemCount())
        return nullptr;
    const ComPtr<IOrvelaCompositionItem> item = composition_->GetItem(index);
    if (!item)
        return nullptr;
    // The item type is either one of the special constants or, for an ordinary picture, that
    // picture's identifier, which is why it is passed on as an id below.
    const int type = item->GetItemType();
    const uint16_t kind = print_.Previewing() ? thumbClass_ : pictureClass_;
    if (type == citCoverPage)
        return nullptr;
    // A map section has no stored picture and is drawn at the requested size, so it needs a
    // positive width and height.
    if (type == citMapSection) {
        if (Width <= 0 || Height <= 0)
            return nullptr;
        TCoverConfig cover(item->GetConfig(citMapSection), ctMapSection);
        TConvertParams params;
        return RenderMapSection(cover, database_.Get(), composition_.Get(), index, Width, Height, 300, params, kind,
                                loader_.Get(), &globalMaps_, &albumMaps_);
    }
    return CopyCachedPicture(loader_.Get(), kind, type);
}

// Splits the source at its prefix: "image::7" asks ItemGraphic for composition item 7.
void TOutput::ExternalGraphic(QString& Source, std::unique_ptr<TKorGraphic>& Picture, bool& Handled, int Width,
                              int Height)
{
    if (Source.startsWith(TemplatePrefix)) {
        Picture = TemplateGraphic(Source.mid(TemplatePrefix.size()));
        Handled = true;
    } else if (Source.startsWith(ImagePrefix)) {
        Picture = ItemGraphic(Source.mid(ImagePrefix.size()), Width, Height);
        Handled = true;
    } else if (Source.startsWith(MapPrefix)) {
        Picture.reset();
        Handled = true;
    }
    // Anything else is a file name, which the engine loads itself.
    if (Handled && !Picture)
        Handled = false, Source.clear();
}

// For an image text, the first parameter is the composition index and the second the field: 1 for
// the title, 2 for the description, 3 for the date, which only pictures have.
void TOutput::ExternalText(QString& Text, TTextType Type, TTextFuncType Func, const QVariantList& Params, bool& Handled)
{
    if (Type != ttDynamic)
        return;
    if (Func == tftMap) {
        Text.clear();
        return;
    }
    if (Func != tftImage || !database_ || !composition_ || Params.isEmpty())
        return;
    bool ok = false;
    const int index = Params.value(0).toString().trimmed().toInt(&ok);
    if (!ok || index < 0 || index >= composition_->GetItemCount())
        return;
    // A missing second parameter reads as 0, which matches no field and gives an empty text.
    const int field = Params.value(1).toInt();
    const ComPtr<IOrvelaCompositionItem> item = composition_->GetItem(index);
    if (!item)
        return;
    const int type = item->GetItemType();
    Text.clear();
    if (type == citCoverPage || type == citMapSection) {
        const TCoverConfig cover(item->GetConfig(type), type == citMapSection ? ctMapSection : ctNone);
        if (field == 1)
            Text = cover.Title;
        else if (field == 2)
            Text = cover.Description;
    } else if (const ComPtr<IOrvelaPicture> picture = FindPicture(type)) {
        if (field == 1)
            Text = picture->GetAttribute(QStringLiteral("Title")).AsString();
        else if (field == 2)
            Text = picture->GetAttribute(QStringLiteral("Description")).AsString();
        else if (field == 3)
            Text = picture->GetAttribute(QStringLiteral("Date")).AsString();
    }
    // Also set when the picture was not found or the field is unknown: the text is then empty and
    // counts as answered.
    Handled = true;
}

// Bar 1 counts pages and bar 2 the steps within the current one. The callbacks test progress_
// because a run may also happen without a window. A cancel latches: nothing here sets cancelled_
// back to false.
void TOutput::ConnectProgress()
{
    print_.OnBeginProgress = [this](const QString& Description, int MaxSteps) {
        if (!progress_)
            return;
        progress_->SetDescription(2, Description);
        progress_->SetMax(2, MaxSteps);
        progress_->SetPosition(2, 0);
        cancelled_ = cancelled_ || progress_->GetCancelled();
    };
    print_.OnStepProgress = [this](int Value, const QString&) {
        if (!progress_)
            return;
        // Value is an increment, not an absolute position.
        progress_->SetPosition(2, progress_->GetPosition(2) + Value);
        cancelled_ = cancelled_ || progress_->GetCancelled();
    };
    print_.OnEndProgress = [this] {
        if (!progress_)
            return;
        // The end of one progress section advances the page bar; a false return means the user
        // cancelled.
        if (!progress_->StepIt(1))
            cancelled_ = true;
    };
}

void TOutput::DisconnectProgress()
{
    print_.OnBeginProgress = nullptr;
    print_.OnStepProgress = nullptr;
    print_.OnEndProgress = nullptr;
}

// Blocks until the window closes, which is what allows the callback to hold Work and failure by
// reference.
void TOutput::RunProgress(const QString& Caption, int Bars, bool CancelEnabled, const std::function<void()>& Work)
{
    std::exception_ptr failure;
    progressSkin_ = NewSkin();
    QObject* owner = parent_ ? static_cast<QObject*>(parent_.data()) : static_cast<QObject*>(qApp);
    progress_ = TProgress::CreateWithOptions(owner, progressSkin_.get(), CancelEnabled, Caption, uint8_t(Bars), 0,
                                             ProgressBarDescription, [this, &Work, &failure](QObject*) {
                                                 // An exception must not travel through the window's
                                                 // event loop, so it is stored here and raised again
                                                 // once the window is gone.
                                                 try {
                                                     Work();
                                                 } catch (...) {
                                                     failure = std::current_exception();
                                                 }
                                                 // Reached after success and failure alike; without
                                                 // it, an error in Work would leave the modal window
                                                 // open.
                                                 if (progress_)
                                                     progress_->Finish();
                                             });
    if (OnProgress)
        OnProgress(*progress_);
    progress_->ShowModal();
    // The window uses the skin through a plain pointer, so it has to go first.
    progress_.reset();
    progressSkin_.reset();
    if (failure)
        std::rethrow_exception(failure);
}

// cancelled_ is not reset here: a caller has to clear it beforehand, or the run ends as cancelled.
bool TOutput::MakePDF(const QString& FileName, int FormatIndex, int Resolution, int PageCount, bool Exclusive)
{
    // Disconnects on every way out, including exceptions; declared first, it acts after the
    // encoders have been waited for.
    struct TDisconnect {
        TOutput* Self;
        ~TDisconnect() { Self->DisconnectProgress(); }
    } disconnect{this};
    ConnectProgress();
    const TPhotobook& format = Photobook(FormatIndex);
    using platform::pdf::DocInfo;
    platform::pdf::TPDF pdf;
    pdf.CreateNewPDF(FileName);
    pdf.SetDocInfo(DocInfo::Author, QLatin1String(SPdfAuthor));
    pdf.SetDocInfo(DocInfo::Creator, QLatin1String(SPdfAuthor));
    pdf.SetDocInfo(DocInfo::Producer, QLatin1String(SPdfAuthor));
    pdf.SetDocInfo(DocInfo::Title, QLatin1String(SPdfTitle));
    // Tenths of a millimetre to points.
    const double height = format.Height / 254.0 * 72.0;
    const double width = format.Width / 254.0 * 72.0;
    Q_UNUSED(Resolution); // the page pictures have the format's resolution of the page format
    if (progress_) {
        progress_->SetMax(1, PageCount);
        progress_->SetPosition(1, 0);
        progress_->SetDescription(1, PhotobookText(SGeneratingFmt));
    }
    // A design may have fewer pages than the book: with 20 design pages and a PageCount of 24, the
    // last loop adds 4 empty ones.
    const int designPages = std::min(PageCount, print_.GetPageCount());
    QList<int> indices;
    for (int i = 0; i < designPages; ++i)
        indices << i;
    TItemRunner runner;
    runner.SetProgress(progress_.get(), 1);
    int written = 0;
    // The pictures are encoded on threads of their own while the next pages render; the
    // writer takes the JPEGs in page order, holding no more than one per thread.
    std::deque<std::future<QByteArray>> encoding;
    const size_t ahead = size_t(std::max(1, runner.ThreadCount()));
    const auto appendPage = [&] {
        pdf.Append();
        pdf.SetPageWidth(width);
        pdf.SetPageHeight(height);
    };
    // Waits for the oldest JPEG and writes it as the next page; an encoder's exception surfaces at
    // get(). An empty JPEG still takes up a page, so later pages keep their numbers. Cancelling is
    // checked after each page and also stops the runner.
    const auto writeOne = [&] {
        const QByteArray jpeg = encoding.front().get();
        encoding.pop_front();
        appendPage();
        if (!jpeg.isEmpty())
            pdf.InsertImageFromBuffer(0, 0, pdf.PageWidth(), pdf.PageHeight(), jpeg);
        if (OnPageWritten)
            OnPageWritten(written);
        ++written;
        if (cancelled_ || (progress_ && progress_->GetCancelled())) {
            cancelled_ = true;
            runner.Cancel();
        }
    };
    // Declared after the queue and so destroyed before it. When a cancel or an exception leaves
    // jobs behind, they finish before the locals go.
    struct TWaitForEncoders {
        std::deque<std::future<QByteArray>>& Jobs;
        ~TWaitForEncoders()
        {
            for (std::future<QByteArray>& job : Jobs)
                if (job.valid())
                    job.wait();
        }
    } waitForEncoders{encoding};
    const bool complete = print_.RenderPages(indices, false, runner, [&](int, std::unique_ptr<TKorGraphic>& Picture) {
        // The encoder takes the picture over from the renderer. Pages reach the PDF in the order
        // of these calls.
        encoding.push_back(std::async(std::launch::async, [picture = std::shared_ptr<TKorGraphic>(std::move(Picture))] {
            return picture ? EncodeJpeg(*picture) : QByteArray();
        }));
        // Bounds memory: with 4 threads, the fifth queued picture makes this wait for the oldest,
        // leaving 4 in the queue.
        while (encoding.size() > ahead && !cancelled_)
            writeOne();
    });
    while (!encoding.empty() && !cancelled_)
        writeOne();
    // A render that stopped early must not pass as a finished book.
    if (!complete)
        cancelled_ = true;
    for (int i = written; i < PageCount && !cancelled_; ++i) {
        appendPage();
        if (OnPageWritten)
            OnPageWritten(i);
        if (progress_ && !progress_->StepIt(1))
            cancelled_ = true;
    }
    if (cancelled_)
        return false; // nothing was written: an old file of that name stays as it was
    // The whole PDF is assembled in memory, so only a complete document reaches the disk.
    const QByteArray bytes = pdf.CloseToBuffer();
    if (Exclusive) {
        QFile file(FileName);
        // NewOnly makes opening fail when the file already exists, rather than overwriting it.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            throw Exception(QStringLiteral("Cannot create file \"%1\". %2").arg(FileName, file.errorString()));
        // Flushed explicitly because a buffered write may fail only then. This path writes
        // straight to the final name, so a partial file has to be removed.
        const bool ok = file.write(bytes) == bytes.size() && file.flush();
        file.close();
        if (!ok) {
            QFile::remove(FileName);
            throw Exception(QStringLiteral("Cannot write file \"%1\".").arg(FileName));
        }
        return true;
    }
    // QSaveFile writes to a temporary file and replaces the target in commit(), which also reports
    // earlier write errors; the old file survives a failure.
    QSaveFile file(FileName);
    if (!file.open(QIODevice::WriteOnly))
        throw Exception(QStringLiteral("Cannot create file \"%1\". %2").arg(FileName, file.errorString()));
    file.write(bytes);
    if (!file.commit())
        throw Exception(QStringLiteral("Cannot write file \"%1\". %2").arg(FileName, file.errorString()));
    return true;
}

void TOutput::PrintRun(const QString& Ranges, int Copies)
{
    struct TDisconnect {
        TOutput* Self;
        ~TDisconnect() { Self->DisconnectProgress(); }
    } disconnect{this};
    ConnectProgress();
    if (progress_) {
        // The page bar's length comes from parsing the same range text against the laid-out pages,
        // so the design must have been rendered before.
        progress_->SetMax(1, int(TOVDPrintProcessor::ParsePageRanges(Ranges, print_.GetPageCount()).size()));
        progress_->SetPosition(1, 0);
    }
    print_.PrintPages(QString(), Ranges, Copies);
}
