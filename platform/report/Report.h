#pragma once
// A report: the template (pages with bands and views, datasets, the script) and the engine
// that prepares it into pages, draws them and hands them to export filters.
//
// Typical use:
//   Report report;                       // the global object registry
//   report.AddDataSet(&items);           // a dataset of the caller's, not owned
//   report.MainDataSetName = "PresentationItems";
//   report.LoadFromFile(path);           // EReportError naming the file when refused
//   report.PrepareReport();              // EReportError for script and expression errors
//   report.Prepared().Draw(0, painter, 1, 1, 0, 0);
//   report.Export(filter);
//
// Preparing: the script's main block runs, then OnStartReport; each page prints its report
// title (first page), page header, master data bands (one per row of their dataset, each
// followed by its detail bands, one per row of the detail dataset linked to the master row),
// report summary, and the page footer at the bottom of every page; a band that does not fit
// the rest of a page starts a new one. OnBeforePrint of a band and of each view runs before
// the view is copied. A report whose texts use TotalPages# is prepared twice; the second
// pass knows the count.
//
// All of it runs on the thread that owns the report (the main thread); drawing the
// prepared pages may run on any number of threads at once.

#include "platform/report/ReportDataSets.h"
#include "platform/report/ReportExport.h"
#include "platform/report/ReportPages.h"
#include "platform/script/ScriptEngine.h"

#include <QByteArray>
#include <QHash>
#include <QLocale>

#include <functional>
#include <memory>
#include <vector>

namespace platform::report {

// What a template reader accepts; a template beyond them is refused.
struct TemplateLimits {
    qint64 MaxFileSize = 32 << 20;
    int MaxDepth = 16;          // nesting of elements
    int MaxObjects = 100000;    // pages, bands, views, datasets and parameters together
    int MaxAttributes = 200;    // per element
    int MaxTextLength = 1 << 20; // characters of one text property (script, SQL, memo)
};

// What a run may produce before it is stopped with an error.
struct EngineLimits {
    int MaxPages = 100000;
};

enum class ProgressType { Preparing, Exporting, Printing };

class Report : public Component {
public:
    explicit Report(ObjectRegistry* registry = nullptr); // none: the global registry
    ~Report() override;
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;
    ComponentKind Kind() const override { return ComponentKind::Report; }
    // A report is not copied; Clone gives a new report with the same template.
    std::unique_ptr<Component> Clone() const override;

    ObjectRegistry& Registry() const { return *registry_; }

    // ---- the template
    std::vector<std::unique_ptr<ReportPage>> Pages;
    QString ScriptText;      // the program: declarations, handlers and a main block
    QString OnStartReport;   // script procedure (Sender: TfrxComponent)
    QString MainDataSetName; // the dataset of master data bands that name none
    bool DoublePass = false; // prepare twice even without TotalPages# in the texts
    // Datasets of the template (owned) and of the caller (AddDataSet, not owned).
    std::vector<std::unique_ptr<DataSet>> DataSets;
    void AddDataSet(DataSet* dataSet);
    void RemoveDataSet(DataSet* dataSet);
    const std::vector<DataSet*>& ExternalDataSets() const { return external_; }
    // By user name, then by component name, without regard to case.
    DataSet* FindDataSet(const QString& name) const;
    std::vector<DataSet*> AllDataSets() const;
    // A view, band, page or dataset of the template by name.
    Component* FindObject(const QString& name) const;

    // An empty template: no pages, datasets, script (the caller's datasets stay).
    void Clear();
    // A new page with the designer's defaults (A4 portrait, margins of 10 mm).
    ReportPage& AddPage();

    // ---- template files (our own XML; see report.xsd). A refused template leaves the
    // report as it was; the message names the file and the reason.
    void LoadFromFile(const QString& fileName);
    void SaveToFile(const QString& fileName) const;
    void LoadFromBytes(const QByteArray& bytes, const QString& sourceName = QString());
    QByteArray SaveToBytes() const;
    const QString& FileName() const { return fileName_; }
    void SetFileName(const QString& fileName) { fileName_ = fileName; }
    TemplateLimits ReaderLimits;

    // ---- the engine
    // Prepares the pages (clearing the last ones first); false when the report has no
    // pages. Errors of the script, of an expression or of a dataset raise EReportError.
    bool PrepareReport();
    const PreparedPages& Prepared() const { return prepared_; }
    int PreparedPageCount() const { return prepared_.Count(); }
    // Writes the prepared pages through the filter; false when the filter's dialog or Start
    // declined or the run was cancelled (Terminated).
    bool Export(ExportFilter& filter);
    // Set (by a progress window's Cancel) to stop the running export or print after the
    // page in hand: Export then ends without the filter's Finish and returns false.
    bool Terminated = false;
    // Whether a preparation, export or print of this report is running.
    bool IsPrintingOrExporting() const { return busy_ > 0; }
    // Set and cleared by the printing code around a print run.
    void SetPrinting(bool printing) { busy_ += printing ? 1 : -1; }

    EngineLimits Limits;
    script::ScriptLimits ScriptLimits;
    // Display formats of values (numbers, dates) and of the script's routines.
    QLocale Locale;

    // Events (set by the owner of the report).
    std::function<void()> OnBeginDoc; // the start of every preparation
    std::function<void(ProgressType)> OnProgressStart;
    std::function<void(ProgressType, int)> OnProgress; // pages done
    std::function<void(ProgressType)> OnProgressStop;

    // ---- while a run prepares (views' GetData, script modules)
    script::ScriptEngine& Script() { return *script_; }
    int PageNumber() const { return pageNumber_; }  // 1-based
    int TotalPages() const { return totalPages_; }  // 0 in a first pass
    bool IsFinalPass() const { return finalPass_; }
    // The memo text with its "[...]" parts evaluated.
    QString Calc(const QString& text);
    // One report expression (field references, Page#, the script's routines).
    Variant Evaluate(const QString& expression);
    // A value as a memo shows it.
    QString DisplayText(const Variant& value) const;
    // The script object of a component (for script modules that hand objects out).
    Variant ScriptObject(Component* component);

    // The template's translation for the script engine: Dataset."Field" and <...>
    // references, Page# and TotalPages#. Public for the tests of the translation.
    QString TranslateExpression(const QString& text);

private:
    friend class ReportRun;
    struct FieldRef {
        DataSet* Set;
        QString Field;
    };
    void SetupScript();
    Variant FieldValue(int index);
    void CheckTextLimits() const;
    bool UsesTotalPages() const;

    ObjectRegistry* registry_;
    std::vector<DataSet*> external_;
    QString fileName_;
    PreparedPages prepared_;
    std::unique_ptr<script::ScriptEngine> script_;
    std::vector<FieldRef> fieldRefs_;
    QHash<QString, QString> translated_;
    int busy_ = 0;
    int pageNumber_ = 0;
    int totalPages_ = 0;
    bool finalPass_ = true;
};

// Registers the report class and every engine class in the registry (ObjectRegistry's
// constructor does this).
void RegisterReportClasses(ObjectRegistry& registry);

} // namespace platform::report
