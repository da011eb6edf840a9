#pragma once
// The report designer: a modal window over one template. Page views with their bands and
// objects (select, move and resize with the mouse and the arrow keys, on a grid), the object
// palette from the registry's designer entries, a tree of the report's datasets and their
// fields, the property grid (ReportPropertyGrid.h), open and save, and a preview.
//
// A module extends it through the property grid's property and component editors and the
// designer hooks below; its words come from a text table ("Name=Text" lines) that the
// owner loads (DesignerTexts).
//
// Typical use:
//   DesignerTexts::Global().LoadFromFile(moduleDir + "/OrvelaReport.lng");
//   if (OpenReportInDesigner(report, fileName, parent)) ...  // false: refused or cancelled

#include "platform/report/Report.h"

#include <QDialog>
#include <QHash>
#include <QRectF>

#include <functional>
#include <memory>
#include <vector>

class QColor;
class QListWidget;
class QScrollArea;
class QTreeWidget;
class QTreeWidgetItem;

namespace platform::report {

class PropertyGrid;
class PageDesignView;

// The designer's words by name; a missing name gives the name itself.
class DesignerTexts {
public:
    static DesignerTexts& Global();
    // "Name=Text" lines, UTF-8; "#" starts a comment, "\n" in a text is a line break. False
    // when the file cannot be read (the texts stay as they were).
    bool LoadFromFile(const QString& fileName);
    void Set(const QString& name, const QString& text) { texts_.insert(name, text); }
    QString Text(const QString& name) const { return texts_.value(name, name); }
    bool Has(const QString& name) const { return texts_.contains(name); }

private:
    QHash<QString, QString> texts_;
};
inline QString DesignerText(const QString& name) { return DesignerTexts::Global().Text(name); }

// What new templates, pages and views get.
struct DesignerDefaults {
    QString ScriptLanguage = QStringLiteral("PascalScript");
    QString FontName = QStringLiteral("Arial");
    int FontHeight = -13; // pixels at 96 dpi; negative: the character height
    double Margin = 10;   // millimetres, all sides
    int PaperSize = 9;    // A4
    PageOrientation Orientation = PageOrientation::Portrait;
    // The font size in points of FontHeight.
    double FontPoints() const { return std::abs(FontHeight) * 72.0 / 96.0; }
};
DesignerDefaults& GlobalDesignerDefaults();

// The dialogs the designer and its editors show; tests and hosts replace them.
struct DesignerServices {
    std::function<void(QWidget* parent, const QString& text)> ShowError;
    // The chosen colour; false when cancelled.
    std::function<bool(QWidget* parent, QColor& color)> PickColor;
    // An empty name when cancelled.
    std::function<QString(QWidget* parent, const QString& caption, const QString& filter)> OpenFileName;
    std::function<QString(QWidget* parent, const QString& caption, const QString& filter)> SaveFileName;
    // Whether to save changes before closing: QMessageBox::Yes, No or Cancel.
    std::function<int(QWidget* parent, const QString& text)> AskSave;
    // Shows the report's prepared pages (the output object's engine and handlers); the
    // default prepares the report and opens the engine's preview window.
    std::function<void(QWidget* parent, Report& report)> Preview;
    // Called for every view of a template while it is shown in the designer (true) and
    // when the designer closes (false): a module's views draw placeholders then.
    std::function<void(View& view, bool designing)> Designing;
};
DesignerServices& GlobalDesignerServices();

class ReportDesigner : public QDialog {
public:
    explicit ReportDesigner(Report& report, QWidget* parent = nullptr);
    ~ReportDesigner() override;

    Report& TheReport() const { return report_; }
    PropertyGrid* Properties() const { return properties_; }
    QTreeWidget* DataTree() const { return dataTree_; }
    QListWidget* Palette() const { return palette_; }
    PageDesignView* PageView() const { return pageView_; }

    // ---- the template
    // A new template with the defaults: one page, the empty program.
    void NewReport();
    // Reads the file; false when the reader refuses it (its message is shown, the template
    // stays as it was).
    bool OpenFile(const QString& fileName);
    // Writes a temporary file beside the target and renames it over; false with the
    // system's message when it fails (the old file stays as it was).
    bool SaveFile(const QString& fileName);
    bool Save(); // to the report's file name; asks for one when it has none
    bool Modified() const { return modified_; }
    // Whether a save succeeded while the window stood.
    bool Saved() const { return saved_; }
    void SetModified();

    // ---- pages, bands, objects
    int PageIndex() const { return page_; }
    void SetPageIndex(int index);
    ReportPage* CurrentPage() const;
    Band* AddBand(BandType type);
    // A new object of the registry class on the band at Left, Top (band pixels), with the
    // defaults, selected. A dataset class goes into the report's datasets instead.
    Component* AddObject(const QString& className, Band* band = nullptr, double left = 0, double top = 0);
    // A memo with the field's reference on the selected band (or the first data band).
    View* AddFieldMemo(const QString& dataSet, const QString& field);
    void DeleteSelection();
    // A name of the prefix not yet in the template ("Memo1").
    QString UniqueName(const QString& prefix) const;

    // ---- selection (views, bands, pages or datasets)
    const std::vector<Component*>& Selection() const { return selection_; }
    void Select(Component* component, bool add = false);
    void SelectAll(const std::vector<Component*>& components);
    // The band holding the view; none for others.
    Band* BandOf(const Component* component) const;
    // The palette entry a click on the page inserts; empty: select.
    QString InsertClass;
    void SetInsertClass(const QString& className) { InsertClass = className; }

    // Grid step in pixels for mouse and arrow-key moves; 0: no grid.
    double GridSize = 4;
    bool ShowGrid = true;

    // Opens the component editor of the object (double-click); false when it has none or
    // it was cancelled.
    bool EditComponent(Component* component);

    // After any change the views and the property grid show it.
    void Changed();
    // The dataset tree from the report's datasets.
    void RefreshDataTree();
    void RefreshPalette();

    void Preview();

    // Esc and the window's close: asks to save a changed template first.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // False when the user cancelled or the save failed.
    bool ConfirmClose();
    void BuildWindow();
    void SetDesigning(bool designing);
    void UpdateTitle();
    QString DefaultPrefix(const QString& className) const;

    Report& report_;
    int page_ = 0;
    bool modified_ = false;
    bool saved_ = false;
    std::vector<Component*> selection_;
    PropertyGrid* properties_ = nullptr;
    QTreeWidget* dataTree_ = nullptr;
    QListWidget* palette_ = nullptr;
    PageDesignView* pageView_ = nullptr;
    QScrollArea* scroll_ = nullptr;
};

// The page of the designer: the paper with its margins, the bands one under the other with
// their captions and the objects on them, the selection with its handles.
class PageDesignView : public QWidget {
public:
    explicit PageDesignView(ReportDesigner& designer);

    // Where the band's area lies in widget pixels (its caption strip above it).
    QRectF BandRect(const Band& band) const;
    // The object's rectangle in widget pixels.
    QRectF ObjectRect(const View& view) const;
    // The top-most object or band under the point.
    Component* ObjectAt(const QPointF& point) const;
    Band* BandAt(const QPointF& point) const;
    void Relayout();
    static constexpr double CaptionHeight = 16;
    static constexpr double Border = 20;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // 0 none, 1..8 the handles from the top-left clockwise, 9 inside.
    int HitHandle(const QRectF& rect, const QPointF& point) const;
    double Snap(double value) const;
    QPointF PageOrigin() const;
    // The band's top in the designer's stacked layout (widget pixels).
    std::vector<std::pair<Band*, double>> Layout() const;

    ReportDesigner& designer_;
    int dragHandle_ = 0;
    QPointF dragStart_;
    std::vector<QRectF> startRects_;
    bool dragged_ = false;
};

// Runs the designer modally over the report; true when the template was saved. Returns
// after the window closes.
bool RunReportDesigner(Report& report, QWidget* parent);
// Reads the template first: one the reader refuses shows its message and opens no
// designer (false).
bool OpenReportInDesigner(Report& report, const QString& fileName, QWidget* parent);

} // namespace platform::report
