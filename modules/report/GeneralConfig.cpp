/*
 * Drives a report from the choice of a template to the designer, preview, printer or an export
 * file. SelectTemplate is the one place that sets the selected path, and it drops the prepared
 * state; PreviewClick sets that state, so a following print or save can reuse its pages. SetOutput
 * has to come before the steps that load, prepare or export, and it installs callbacks that hold
 * this object until Close removes them. Printing and exporting run inside RunProgress, whose
 * window the engine's progress callback moves. EAbort stands for a cancelled step: preview, print
 * and save end quietly on it, while the new and edit steps pass it on.
 */
#include "modules/report/GeneralConfig.h"

#include "common/base/XFileHelpers.h"
#include "common/base/XTextHelpers.h"
#include "controls/dialogs/DialogHelpers.h"
#include "controls/dialogs/Progress.h"
#include "model/DialogService.h"
#include "modules/frame/ModuleDialogService.h"
#include "modules/frame/SettingsRecord.h"
#include "modules/frame/SkinedPrintDlg.h"
#include "modules/report/OrvelaReportObjects.h"
#include "platform/print/Printers.h"
#include "platform/registry/Registry.h"
#include "platform/report/ReportDesigner.h"
#include "platform/report/ReportDesignerSeam.h"
#include "platform/report/ReportPreview.h"
#include "platform/report/ReportPrint.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QVBoxLayout>

#include <utility>

using namespace platform::report;

const char* const SReport = "Report";
const char* const SStandardTab = "Standard";
const char* const SNoTemplateSelected = "Keine Vorlage ausgewählt";
const char* const SNewReportName = "Neuer Report";
const char* const SBrowseTitle = "Durchsuchen ...";
const char* const STemplateFilter = "Reportvorlage (*.fr3)|*.fr3";
const char* const SErrorLoadingFmt = "Fehler beim Laden von \"%s\"";
const char* const SErrorStartingDesigner = "Fehler beim Starten des Designers";
const char* const SPreviewFailed = "Vorschau kann nicht erzeugt werden";
const char* const SPrintFailed = "Fehler beim Drucken";
const char* const SSaveFailed = "Fehler beim Speichern";
const char* const SSelectTemplate = "Bitte wählen Sie eine Vorlage aus.";
const char* const SPrintCaption = "Drucken";
const char* const SPrintProgress = "Report Drucken";
const char* const SSaveProgress = "Report speichern";
const char* const SSaveAsFmt = "%s speichern unter";
// The order of these name and pattern pairs defines the save format number, counted from 0. Export
// and RegisteredFormatExtension rely on it: the third pair, *.xlsx, is format 2. Moving a pair
// means changing both of them too.
const char* const SSaveFormats = "Portable Desktop Format (*.PDF)|*.pdf|"
                                 "Rich Text Format (*.rtf)|*.rtf|"
                                 "Microsoft Exel (*.xlsx)|*.xlsx|"
                                 "Microsoft Powerpoint (*.pptx)|*.pptx|"
                                 "OpenDocument Text Datei (*.odt)|*.odt|"
                                 "OpenDocument Tabellendokument Datei (*.ods)|*.ods|"
                                 "Nur Text (*.txt)|*.txt|"
                                 "Tagged Image File Format (*.tiff)|*.tiff";

namespace {

// The literals hold umlauts in UTF-8, which a Latin-1 conversion would garble.
QString Text(const char* S) { return QString::fromUtf8(S); }

// An empty folder stays empty; adding a separator would turn "no prefix" into the file system's
// root.
QString WithSeparator(const QString& Folder)
{
    return Folder.isEmpty() || Folder.endsWith(u'/') ? Folder : Folder + u'/';
}

bool IsFile(const QString& Name) { return !Name.isEmpty() && QFileInfo(Name).isFile(); }

// The message and, below it, what the engine or the reader said.
QString WithReason(const char* Message, const QString& Reason)
{
    return Reason.isEmpty() ? Text(Message) : Text(Message) + u'\n' + Reason;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Settings

QString TGeneralConfig::ToText() const
{
    TSettingsWriter w;
    w.WriteText(TemplateFile);
    return StrToHex(w.Bytes());
}

// A record that cannot be read leaves TemplateFile empty, which SelectTemplate then treats as no
// selection.
TGeneralConfig TGeneralConfig::FromText(const QString& Text)
{
    TGeneralConfig c;
    TSettingsReader r(Text);
    QString name;
    if (r.ReadText(name))
        c.TemplateFile = name;
    return c;
}

// ---------------------------------------------------------------------------------------
// Listing

void FindFiles(const QString& Folder, QStringList& List, const QString& Prefix, bool Recursive, const QString& Mask)
{
    const QString folder = WithSeparator(Folder);
    // With Prefix "a" a file is listed as "a/x.fr3"; subfolder b is searched with prefix "a/b" and
    // gives "a/b/x.fr3".
    const QString prefix = WithSeparator(Prefix);
    QDir dir(folder);
    const QFileInfoList files = dir.entryInfoList({Mask}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo& f : files)
        List << prefix + f.fileName();
    if (!Recursive)
        return;
    for (const QFileInfo& d : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name))
        if (!d.isSymLink()) // a link back up would never end
            FindFiles(folder + d.fileName(), List, prefix + d.fileName(), true);
}

void FindFiles(const QString& Folder, QStringList& List, const QString& Prefix, bool Recursive)
{
    FindFiles(Folder, List, Prefix, Recursive, QStringLiteral("*.*"));
}

void FindDirectories(const QString& Folder, QStringList& List, bool Recursive, const QString& Prefix)
{
    const QString folder = WithSeparator(Folder);
    const QString prefix = WithSeparator(Prefix);
    for (const QFileInfo& d : QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name)) {
        List << prefix + d.fileName();
        // A linked folder is listed like the others but not entered, since it could lead back to a
        // parent and recurse without end.
        if (Recursive && !d.isSymLink())
            FindDirectories(folder + d.fileName(), List, true, prefix + d.fileName());
    }
}

// A missing key, a missing or empty value and a registry error all end in an empty root, which the
// dialog accepts: it then shows one empty tab.
QString InstalledTemplateRoot()
{
    try {
        TRegistry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        if (!reg.OpenKeyReadOnly(QStringLiteral("\\SOFTWARE\\Brevan\\Fotarium\\Settings")))
            return QString();
        if (!reg.ValueExists(QStringLiteral("TemplatePath")))
            return QString();
        const QString path = reg.ReadString(QStringLiteral("TemplatePath"));
        return path.isEmpty() ? QString() : WithSeparator(path) + QStringLiteral("report/");
    } catch (const Exception&) {
        return QString();
    }
}

QString RegisteredFormatExtension(int Index)
{
    static const char* const extensions[] = {"rtf", "xlsx", "pptx", "odt", "ods"};
    // The table starts at format 1, hence the shift by one: 3 gives "pptx". Formats 0, 6 and 7 use
    // filters that are members of the report module and get an empty text here.
    return Index >= 1 && Index <= 5 ? QLatin1String(extensions[Index - 1]) : QString();
}

// ---------------------------------------------------------------------------------------
// The dialog's work

TDlgGeneralConfig::TDlgGeneralConfig() : TemplateRoot(InstalledTemplateRoot())
{
    // Owner, Skin and output_ are read when the dialog opens, so they may be set after
    // construction.
    PrintDialog = [this](QString& PageList, int& Copies, bool& Collate) {
        TOutput* o = output_;
        int range = prkAll;
        bool changed = false;
        QString pages;
        TXImageList* buttons = o ? HostImageList(o->ImageLists(), 0) : nullptr;
        TXImageList* boxes = o ? HostImageList(o->ImageLists(), 2) : nullptr;
        if (!ExecutePrintDialog(Owner, Skin, buttons, boxes, Text(SPrintCaption), proAll | proPages, range, pages,
                                Copies, Collate, changed, 1, false, {}))
            return false;
        // The page text counts only when the user chose a page range; otherwise it is emptied so
        // that the whole report prints.
        PageList = range == prkPages ? pages : QString();
        return true;
    };
    ShowPreview = [this](Report& R) {
        QDialog window(Owner);
        window.setWindowTitle(Text(SReport));
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        // The dialog window becomes the parent of the preview and deletes it when this function
        // returns.
        layout->addWidget(new PreviewWindow(R, &window));
        window.resize(900, 700);
        window.exec();
    };
}

// The callbacks installed by SetOutput capture this, so they must be gone before the object is.
TDlgGeneralConfig::~TDlgGeneralConfig() { Close(); }

void TDlgGeneralConfig::SetOutput(TOutput* Output)
{
    output_ = Output;
    if (!output_)
        return;
    // The handler reads the two fields at the time of the call, so Export has to set them before
    // it starts a filter.
    OrvelaReportObjects::SetOutputResolutionHandler([this](int& Horizontal, int& Vertical) {
        Horizontal = resX_;
        Vertical = resY_;
    });
    resolutionRegistered_ = true;
    // The engine's progress moves the bar of the running progress window.
    output_->Report().OnProgress = [this](ProgressType, int Done) {
        // progress_ exists only while RunProgress is at work. Preparation has a progress window of
        // its own, so during it this callback does nothing.
        if (progress_)
            progress_->SetPosition(1, Done);
    };
}

// May run more than once, as the destructor calls it again. The flag keeps an object that
// registered no handler from clearing one set elsewhere. The output is still accessed here, so it
// has to outlive this object or be detached with SetOutput(nullptr).
void TDlgGeneralConfig::Close()
{
    if (resolutionRegistered_) {
        OrvelaReportObjects::SetOutputResolutionHandler(nullptr);
        resolutionRegistered_ = false;
    }
    if (output_)
        output_->Report().OnProgress = nullptr;
    tabs_.clear();
}

void TDlgGeneralConfig::ShowPage(TPage Page)
{
    page_ = Page;
    FireChanged();
}

bool TDlgGeneralConfig::FormActivate()
{
    if (activated_)
        return true;
    // Set before the work starts, because processEvents below can deliver another activation while
    // this one is still running.
    activated_ = true;
    page_ = FirstPage;
    // The stored template is selected before the tabs are built, since BuildTemplateTabs looks for
    // the selected path among the files it lists.
    if (Composition)
        SelectTemplate(TGeneralConfig::FromText(Composition->GetConfig(6)).TemplateFile, false);
    BuildTemplateTabs();
    // Lets the window handle its pending events, such as painting, before the database is filled.
    QApplication::processEvents();
    bool filled = true;
    if (output_)
        filled = output_->ReportDatabase().Fill(output_->Database(), output_->Composition(), Owner, Skin);
    FireChanged();
    return filled;
}

void TDlgGeneralConfig::BuildTemplateTabs()
{
    tabs_.clear();
    folders_.clear();
    selectedTab_ = selectedItem_ = -1;
    activeTab_ = 0;
    // Tab 0 stands for the root itself and exists even without a root, so tabs_ is not empty after
    // this call.
    tabs_.push_back({Text(SStandardTab), TemplateRoot, {}});
    if (!TemplateRoot.isEmpty()) {
        QStringList subfolders;
        FindDirectories(TemplateRoot, subfolders, false);
        // folders_ runs parallel to tabs_: the root first, then the subfolders in the same order.
        folders_ << TemplateRoot;
        for (const QString& name : subfolders)
            folders_ << TemplateRoot + name;
        for (const QString& name : subfolders) {
            TTemplateTab tab{name, TemplateRoot + name, {}};
            FindFiles(tab.Folder, tab.Files, QString(), false, QStringLiteral("*.fr3"));
            tabs_.push_back(tab);
        }
        FindFiles(TemplateRoot, tabs_[0].Files, QString(), false, QStringLiteral("*.fr3"));
    }
    // The item that shows the selection, and its tab.
    for (int t = 0; t < int(tabs_.size()); ++t)
        for (int i = 0; i < tabs_[size_t(t)].Files.size(); ++i) {
            // The root already ends in a separator, a subfolder's Folder does not. With the root
            // "D:/t/report/" the file x.fr3 of tab A becomes "D:/t/report/A/x.fr3".
            const QString path = t == 0 ? TemplateRoot + tabs_[0].Files[i]
                                        : tabs_[size_t(t)].Folder + u'/' + tabs_[size_t(t)].Files[i];
            if (!selected_.isEmpty() && path.compare(selected_, Qt::CaseInsensitive) == 0) {
                selectedTab_ = t;
                selectedItem_ = i;
            }
        }
    // Opens the tab that holds the selection; without a match the first tab stays active.
    if (selectedTab_ >= 0)
        activeTab_ = selectedTab_;
    FireChanged();
}

// Ignores indexes outside the lists as well as calls that arrive while a selection is under way.
// SelectTemplate fires Changed, and a window that updates its list in response could otherwise
// come back in here.
void TDlgGeneralConfig::SelectItem(int Tab, int Item)
{
    if (selecting_ || Tab < 0 || Tab >= int(tabs_.size()) || Item < 0 || Item >= tabs_[size_t(Tab)].Files.size())
        return;
    // While this is set, SelectTemplate leaves the tab and item indexes alone; they are assigned
    // after it returns.
    selecting_ = true;
    const QString caption = tabs_[size_t(Tab)].Files[Item];
    const QString path = Tab == 0 ? TemplateRoot + caption : TemplateRoot + tabs_[size_t(Tab)].Caption + u'/' + caption;
    SelectTemplate(path, true);
    selectedTab_ = Tab;
    selectedItem_ = Item;
    selecting_ = false;
    FireChanged();
}

void TDlgGeneralConfig::SelectTemplate(const QString& Name, bool Relative)
{
    QString expanded;
    // An absolute name is kept and a relative one is taken from the root, or from the current
    // directory without a root. cleanPath then resolves dots: "A/../x.fr3" under "D:/t/report/"
    // gives "D:/t/report/x.fr3".
    if (!Name.isEmpty())
        expanded = QDir::cleanPath(TemplateRoot.isEmpty() ? QFileInfo(Name).absoluteFilePath()
                                                          : QDir(TemplateRoot).absoluteFilePath(Name));
    // A name whose file does not exist counts as no selection, so a stored template that has since
    // been deleted shows the "none selected" text.
    selected_ = IsFile(expanded) ? expanded : QString();
    if (selected_.isEmpty())
        selectionText_ = Text(SNoTemplateSelected);
    else if (Relative && !TemplateRoot.isEmpty())
        selectionText_ = QDir(TemplateRoot).relativeFilePath(selected_);
    else
        selectionText_ = selected_;
    // Pages prepared so far belong to the former template.
    prepared_ = false;
    // A path from the settings or the file dialog has no known list item; BuildTemplateTabs can
    // find one later.
    if (!selecting_)
        selectedTab_ = selectedItem_ = -1;
    FireChanged();
}

void TDlgGeneralConfig::LoadSelected()
{
    // The file may have disappeared since it was selected, so it is tested again before loading.
    if (!IsFile(selected_))
        throw EReportError(FormatMessage(Text(SErrorLoadingFmt), {selected_}));
    output_->Report().LoadFromFile(selected_);
}

bool TDlgGeneralConfig::PrepareWithProgress()
{
    LoadSelected();
    // The engine steps the bar per page; Cancel leaves no pages.
    IOrvelaComposition* items = output_->Composition();
    QObject* owner = Owner ? static_cast<QObject*>(Owner) : static_cast<QObject*>(qApp);
    // The bar needs a maximum of at least 1, also when there is no composition or it has no items.
    TProgress progress(owner, Skin, true, Text(SReport), 1, std::max(1, items ? items->GetItemCount() : 1), 0);
    const bool prepared = output_->Prepare(&progress);
    // Tells a cancelled run apart from a report without pages: the first raises EAbort, the second
    // returns false.
    if (progress.GetCancelled())
        throw EAbort();
    return prepared;
}

// The result is not kept, so prepared_ stays false and the next print or save without a preview
// loads and prepares again.
void TDlgGeneralConfig::Prepare() { PrepareWithProgress(); }

void TDlgGeneralConfig::ErrorBox(const char* Message) const
{
    GetDialogService().MessageBox(Text(Message), mdtError, mbOK, 0, 0);
}

void TDlgGeneralConfig::RunDesigner()
{
    // The designer's preview shows the template being edited, prepared by the output object
    // under the dialog's progress window.
    DesignerServices& services = GlobalDesignerServices();
    // The designer services are global and this function captures this, so it may stay installed
    // only while the designer is open.
    auto previous = std::exchange(services.Preview, [this](QWidget*, Report& R) {
        try {
            IOrvelaComposition* items = output_->Composition();
            QObject* owner = Owner ? static_cast<QObject*>(Owner) : static_cast<QObject*>(qApp);
            TProgress progress(owner, Skin, true, Text(SReport), 1, std::max(1, items ? items->GetItemCount() : 1), 0);
            // Prepares what is in memory without loading the file first, so unsaved changes show
            // in the preview.
            output_->Prepare(&progress);
            if (!progress.GetCancelled() && ShowPreview)
                ShowPreview(R);
        } catch (const EAbort&) {
        } catch (const Exception& e) {
            // Errors end here with a message, so a failed preview does not leave the designer's
            // modal loop as an exception.
            GetDialogService().MessageBox(WithReason(SPreviewFailed, e.Message()), mdtError, mbOK, 0, 0);
        }
    });
    // Puts the former preview function back on every way out, also when the designer throws.
    struct TRestore {
        DesignerServices& Services;
        std::function<void(QWidget*, Report&)> Previous;
        ~TRestore() { Services.Preview = std::move(Previous); }
    } restore{services, std::move(previous)};
    CreateReportDesigner()->ShowModal(output_->Report(), Owner);
}

void TDlgGeneralConfig::NewClick()
{
    // Drops the old selection and its prepared state, as the report object is about to be emptied.
    SelectTemplate(QString(), false);
    try {
        Report& report = output_->Report();
        report.Clear();
        // Tab 0 and an index outside the tabs, which SetActiveTab does not check, lead to the
        // root. For a tab with the folder "D:/t/report/A" the proposed name starts with
        // "D:/t/report/A/".
        const QString folder = activeTab_ <= 0 || activeTab_ >= int(tabs_.size()) ? TemplateRoot
                                                                                  : WithSeparator(tabs_[size_t(activeTab_)].Folder);
        report.SetFileName(MakeUniqueFileName(folder + Text(SNewReportName)));
        RunDesigner();
    } catch (const EAbort&) {
        throw;
    } catch (const Exception&) {
        ErrorBox(SErrorStartingDesigner);
    }
}

void TDlgGeneralConfig::BrowseClick()
{
    bool readOnly = false, subFolders = false;
    int filter = 0;
    QStringList files;
    if (!GetDialogService().OpenFileDialog(Text(SBrowseTitle), Text(STemplateFilter), QStringLiteral("fr3"), TemplateRoot,
                                           fdoMustExist, readOnly, subFolders, filter, QString(), files) ||
        files.isEmpty())
        return;
    // The chosen file may lie outside the root, so its full path is shown.
    SelectTemplate(files.first(), false);
}

void TDlgGeneralConfig::EditClick()
{
    if (!IsFile(selected_)) {
        GetDialogService().MessageBox(FormatMessage(Text(SErrorLoadingFmt), {selected_}), mdtError, mbOK, 0, 0);
        return;
    }
    // Loading replaces the report's content and the designer may change it, so earlier pages no
    // longer count.
    prepared_ = false;
    try {
        LoadSelected();
    } catch (const EAbort&) {
        throw;
    } catch (const Exception& e) {
        // A template the reader refuses opens no designer; its message says why.
        GetDialogService().MessageBox(WithReason(SErrorStartingDesigner, e.Message()), mdtError, mbOK, 0, 0);
        return;
    }
    try {
        RunDesigner();
    } catch (const EAbort&) {
        throw;
    } catch (const Exception&) {
        ErrorBox(SErrorStartingDesigner);
    }
}

void TDlgGeneralConfig::PreviewClick()
{
    try {
        // This is where prepared_ becomes true, which lets PrintClick and SaveClick skip their own
        // preparation. A report without pages gives false but is still shown.
        prepared_ = PrepareWithProgress();
        if (ShowPreview)
            ShowPreview(output_->Report());
    } catch (const EAbort&) {
    } catch (const Exception& e) {
        GetDialogService().MessageBox(WithReason(SPreviewFailed, e.Message()), mdtError, mbOK, 0, 0);
    }
}

// Runs Work from the start routine of a modal progress window. An exception is caught there,
// carried out of the window's event handling and thrown again once the window is gone, so callers
// can handle it as if they had called Work directly.
void TDlgGeneralConfig::RunProgress(const QString& Caption, int Max, const std::function<void(TProgress&)>& Work)
{
    std::exception_ptr failure;
    QObject* owner = Owner ? static_cast<QObject*>(Owner) : static_cast<QObject*>(qApp);
    // The routine uses progress_, so it must not start before this assignment is complete. It
    // refers to local variables, which live until ShowModal has returned.
    progress_ = TProgress::CreateWithOptions(owner, Skin, false, Caption, 1, std::max(1, Max), 0, [&](QObject*) {
        try {
            Work(*progress_);
        } catch (...) {
            failure = std::current_exception();
        }
        // Finishes the window after a failure as well; otherwise ShowModal would have nothing to
        // end it.
        if (progress_)
            progress_->Finish();
    });
    progress_->ShowModal();
    // Removed before the exception goes on, so that the caller's message box does not compete with
    // the progress window.
    progress_.reset();
    if (failure)
        std::rethrow_exception(failure);
}

void TDlgGeneralConfig::PrintClick()
{
    if (!IsFile(selected_)) {
        progress_.reset();
        ErrorBox(SPrintFailed);
        return;
    }
    try {
        QString pages;
        int copies = 1;
        bool collate = false;
        // The user is asked before the report is prepared, so cancelling costs no preparation
        // time.
        if (!PrintDialog || !PrintDialog(pages, copies, collate))
            return;
        if (!prepared_)
            Prepare();
        PrintOptions options;
        options.Copies = copies;
        options.Collate = collate;
        options.PageList = pages;
        options.Title = Text(SReport);
        RunProgress(Text(SPrintProgress), 1, [&](TProgress&) {
            // A false result becomes an exception, so that both kinds of failure end in the
            // message below.
            if (!PrintReport(output_->Report(), options, platform::print::GetPrinter()))
                throw EReportError(QStringLiteral("The printer did not print"));
        });
    } catch (const EAbort&) {
    } catch (const Exception& e) {
        progress_.reset();
        GetDialogService().MessageBox(WithReason(SPrintFailed, e.Message()), mdtError, mbOK, 0, 0);
    }
}

void TDlgGeneralConfig::SaveClick()
{
    if (selected_.isEmpty()) {
        GetDialogService().MessageBox(Text(SSelectTemplate), mdtInformation, mbOK, 0, 0);
        ShowPage(pgTemplate);
        return;
    }
    // Goes in as the preselected file type, PDF, and comes back as the chosen one, which Export
    // uses to pick its filter.
    saveFormat_ = 0;
    const QString file = GetDialogService().SaveFileDialog(FormatMessage(Text(SSaveAsFmt), {Text(SReport)}),
                                                           Text(SSaveFormats), QStringLiteral("pdf"), QString(),
                                                           fdoOverwritePrompt, saveFormat_, QString(), nullptr);
    if (file.isEmpty())
        return;
    saveFile_ = file;
    // The template is tested again because the file dialog may have been open for a while.
    if (!IsFile(selected_)) {
        progress_.reset();
        ErrorBox(SSaveFailed);
        return;
    }
    try {
        if (!prepared_)
            Prepare();
        // The page count is taken after preparation, as it sets the length of the bar; RunProgress
        // raises 0 to 1.
        RunProgress(Text(SSaveProgress), output_->Report().PreparedPageCount(), [this](TProgress& P) { Export(&P); });
    } catch (const EAbort&) {
    } catch (const Exception& e) {
        progress_.reset();
        GetDialogService().MessageBox(WithReason(SSaveFailed, e.Message()), mdtError, mbOK, 0, 0);
    }
}

void TDlgGeneralConfig::Export(TProgress*)
{
    TReportModule& m = output_->ReportModule();
    // The resolution handler passes these values to the report objects during the export. 72 stays
    // in force for formats that set no resolution of their own.
    resX_ = resY_ = 72;
    ExportFilter* filter = nullptr;
    // Owns a filter obtained by extension until the export is over, while filter merely points to
    // the one in use.
    std::unique_ptr<ExportFilter> registered;
    switch (saveFormat_) {
    case 0:
        m.PDFExport.Dpi = 300;
        // Kept equal to the filter's Dpi so that report objects render at the resolution of the
        // PDF.
        resX_ = resY_ = 300;
        filter = &m.PDFExport;
        break;
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
        // Format 2, for example, asks for the "xlsx" filter; an empty result means that none is
        // registered.
        registered = TReportModule::RegisteredFilter(RegisteredFormatExtension(saveFormat_));
        if (!registered)
            throw EReportError(QStringLiteral("No export filter for *.%1 is installed")
                                   .arg(RegisteredFormatExtension(saveFormat_)));
        filter = registered.get();
        break;
    case 6:
        filter = &m.frxSimpleTextExport;
        break;
    case 7:
        // Follows the resolution set in the TIFF filter, so the two cannot drift apart.
        resX_ = resY_ = m.frxTIFFExport.Resolution;
        filter = &m.frxTIFFExport;
        break;
    default:
        throw EReportError(QStringLiteral("Unknown save format %1").arg(saveFormat_));
    }
    filter->FileName = saveFile_;
    filter->ShowProgress = true;
    if (!output_->Report().Export(*filter))
        throw EReportError(QStringLiteral("The export did not complete"));
    // Keeps the filter alive and the window responsive until the engine reports that it has
    // finished.
    while (output_->Report().IsPrintingOrExporting())
        QApplication::processEvents();
}

bool TDlgGeneralConfig::OkClick()
{
    bool save = SaveOnOK;
    // Asked before the selection is checked and even when saving is off. A true answer stops the
    // storing but not the closing of the dialog.
    if (WarnReadOnly && WarnReadOnly())
        save = false;
    if (selected_.isEmpty()) {
        GetDialogService().MessageBox(Text(SSelectTemplate), mdtWarning, mbOK, 0, 0);
        return false;
    }
    if (save && Composition && Store) {
        TGeneralConfig config;
        // The full path is stored, not the relative text shown, so FormActivate can find the file
        // again wherever it lies.
        config.TemplateFile = selected_;
        Store(config.ToText());
    }
    return true;
}

void TDlgGeneralConfig::HelpClick() { ShowHelpContext(38); }
