#pragma once
// The report dialog's work, apart from its window: the template folder with one tab per
// subfolder, the selected template and how it is stored in the presentation, and the steps
// of every button: a new or changed template in the designer, preview, print, save in
// eight formats, OK. Questions and messages go through the dialog service; long work runs
// in a progress window.

#include "modules/report/ReportOutput.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QWidget;
class TProgress;
class TspSkinData;

// The texts of the report dialog.
extern const char* const SReport;                 // "Report"
extern const char* const SStandardTab;            // "Standard"
extern const char* const SNoTemplateSelected;     // "Keine Vorlage ausgewählt"
extern const char* const SNewReportName;          // "Neuer Report"
extern const char* const SBrowseTitle;            // "Durchsuchen ..."
extern const char* const STemplateFilter;         // "Reportvorlage (*.fr3)|*.fr3"
extern const char* const SErrorLoadingFmt;        // "Fehler beim Laden von \"%s\""
extern const char* const SErrorStartingDesigner;  // "Fehler beim Starten des Designers"
extern const char* const SPreviewFailed;          // "Vorschau kann nicht erzeugt werden"
extern const char* const SPrintFailed;            // "Fehler beim Drucken"
extern const char* const SSaveFailed;             // "Fehler beim Speichern"
extern const char* const SSelectTemplate;         // "Bitte wählen Sie eine Vorlage aus."
extern const char* const SPrintCaption;           // "Drucken"
extern const char* const SPrintProgress;          // "Report Drucken"
extern const char* const SSaveProgress;           // "Report speichern"
extern const char* const SSaveAsFmt;              // "%s speichern unter"
extern const char* const SSaveFormats;            // the eight file types joined by "|"

// The module's settings: the template's full path, in a settings record.
struct TGeneralConfig {
    QString TemplateFile;
    QString ToText() const;
    // Tolerant: not hexadecimal, or shorter than the length, gives an empty name.
    static TGeneralConfig FromText(const QString& Text);
};

// Files of Folder matching Mask (not folders: told by their type), as Prefix + name,
// sorted; recursive descends into the subfolders with "*.*".
void FindFiles(const QString& Folder, QStringList& List, const QString& Prefix, bool Recursive, const QString& Mask);
void FindFiles(const QString& Folder, QStringList& List, const QString& Prefix, bool Recursive);
// Subfolders of Folder as Prefix + name, sorted ("." and ".." never).
void FindDirectories(const QString& Folder, QStringList& List, bool Recursive, const QString& Prefix = QString());

// The template root of the installation: the settings' "TemplatePath" + "report" with
// trailing separators; empty without it.
QString InstalledTemplateRoot();

// The save formats: 0 PDF, 1 RTF, 2 XLSX, 3 PPTX, 4 ODT, 5 ODS, 6 text, 7 TIFF.
constexpr int SaveFormatCount = 8;
// The extension a registered filter of format 1 to 5 has; empty for the others.
QString RegisteredFormatExtension(int Index);

class TDlgGeneralConfig {
public:
    enum TPage { pgTemplate = 0, pgOutput = 1 };

    struct TTemplateTab {
        QString Caption;   // "Standard" or the subfolder's name
        QString Folder;    // with no trailing separator for subfolders; the root as it is
        QStringList Files; // file names
    };

    // Reads the template root of the installation.
    TDlgGeneralConfig();
    ~TDlgGeneralConfig();
    TDlgGeneralConfig(const TDlgGeneralConfig&) = delete;
    TDlgGeneralConfig& operator=(const TDlgGeneralConfig&) = delete;

    // Set up before the dialog shows. Giving the output makes the dialog the report
    // objects' source of the export resolution, until Close.
    void SetOutput(TOutput* Output);
    TOutput* Output() const { return output_; }
    IOrvelaComposition* Composition = nullptr;
    bool SaveOnOK = true;
    TPage FirstPage = pgTemplate;
    QString TemplateRoot;           // read at creation; tests set their own
    // Stores the settings text (the module's write-protection rule); false when it did not.
    std::function<bool(const QString& Text)> Store;
    // Shows the write-protection warning when the album is write-protected; true then.
    std::function<bool()> WarnReadOnly;
    // The window the boxes, progress windows and the preview belong to, and its skin.
    QWidget* Owner = nullptr;
    TspSkinData* Skin = nullptr;
    // Shows the prepared report (the engine's preview window, modal, unless a test plays it).
    std::function<void(platform::report::Report& Report)> ShowPreview;
    // The print dialog: true on OK with range ("Seiten:" text, empty for all), copies and
    // collation. The frame's skinned dialog unless a test plays it.
    std::function<bool(QString& PageList, int& Copies, bool& Collate)> PrintDialog;
    // Called when the shown page or the tabs change.
    std::function<void()> Changed;

    // ---- state
    const std::vector<TTemplateTab>& Tabs() const { return tabs_; }
    const QStringList& Folders() const { return folders_; }
    int ActiveTab() const { return activeTab_; }
    void SetActiveTab(int Index) { activeTab_ = Index; }
    // The tab and item that show the selection (-1 for none).
    int SelectedTab() const { return selectedTab_; }
    int SelectedItem() const { return selectedItem_; }
    const QString& SelectedTemplate() const { return selected_; }
    QString SelectionText() const { return selectionText_; }
    bool EditEnabled() const { return !selected_.isEmpty(); }
    bool Prepared() const { return prepared_; }
    TPage Page() const { return page_; }
    void ShowPage(TPage Page);
    int SaveFormat() const { return saveFormat_; }
    const QString& SaveFileName() const { return saveFile_; }
    int ExportResolutionX() const { return resX_; }
    int ExportResolutionY() const { return resY_; }
    bool Activated() const { return activated_; }

    // ---- events
    // The first activation: the first page, the stored template and the tabs, the report
    // database filled (false when the user cancelled that).
    bool FormActivate();
    void BuildTemplateTabs();
    // A click on an item of a tab's list.
    void SelectItem(int Tab, int Item);
    // Relative: the selection shows relative to the template root.
    void SelectTemplate(const QString& Name, bool Relative);
    void NewClick();
    void BrowseClick();
    void EditClick();
    void PreviewClick();
    void PrintClick();
    void SaveClick();
    // True when the dialog closes with OK.
    bool OkClick();
    void HelpClick();
    void Close();

    // The save itself (the progress window's start routine); EReportError on failure.
    void Export(TProgress* Progress);

private:
    void RunDesigner();
    void LoadSelected();
    // Loads and prepares the selected template under a progress window with Cancel (EAbort
    // when cancelled); false when the report has no pages.
    bool PrepareWithProgress();
    void Prepare();
    void ErrorBox(const char* Text) const;
    void RunProgress(const QString& Caption, int Max, const std::function<void(TProgress&)>& Work);
    void FireChanged() const
    {
        if (Changed)
            Changed();
    }

    TOutput* output_ = nullptr;
    std::vector<TTemplateTab> tabs_;
    QStringList folders_;
    int activeTab_ = 0;
    int selectedTab_ = -1;
    int selectedItem_ = -1;
    QString selected_;
    QString selectionText_;
    bool prepared_ = false;
    TPage page_ = pgTemplate;
    std::unique_ptr<TProgress> progress_;
    int saveFormat_ = 0;
    QString saveFile_;
    int resX_ = 0;
    int resY_ = 0;
    bool activated_ = false;
    bool selecting_ = false;
    bool resolutionRegistered_ = false;
};
