#pragma once
// The preview window over a report's prepared pages: the page at a zoom (the whole page at
// first), paging, find, an outline of the pages, a navigator of page pictures, printing
// and quick export to the registered export filters. It shows and never changes the pages.

#include "platform/report/ReportExport.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QComboBox;
class QLineEdit;
class QListWidget;
class QScrollArea;
class QSpinBox;
class QSplitter;
class QToolButton;
class QTreeWidget;

namespace platform::report {

class Report;

// Export filters the preview offers, by description, each made anew for every export.
struct ExportFilterEntry {
    QString Description;
    QString Extension; // "pdf"
    std::function<std::unique_ptr<ExportFilter>()> Make;
};
// The engine's own (PDF, text, TIFF) and those registered after them.
const std::vector<ExportFilterEntry>& ExportFilters();
void RegisterExportFilter(ExportFilterEntry entry);

enum class ZoomMode { WholePage, PageWidth, Percent };

class PagePreview;

class PreviewWindow : public QWidget {
public:
    explicit PreviewWindow(Report& report, QWidget* parent = nullptr);
    ~PreviewWindow() override;

    int PageIndex() const { return page_; }
    void SetPageIndex(int index);
    int PageCount() const;
    ZoomMode Zoom() const { return zoomMode_; }
    // The factor from report pixels to screen pixels now in force.
    double ZoomFactor() const;
    void SetZoom(ZoomMode mode, double percent = 100);

    // Finds the text in the memos from the page after the last find (case ignored); shows
    // its page and marks it. False when no page holds it.
    bool Find(const QString& text);
    QRectF FoundRect() const { return found_; }

    // Print runs this when set (the owner's print dialog); otherwise every page goes to
    // the program's printer.
    std::function<void()> OnPrint;
    void Print();
    // Quick export through a registered filter to FileName; false when it failed (the
    // message is shown) or was cancelled.
    bool ExportTo(const ExportFilterEntry& entry, const QString& fileName);

    QTreeWidget* Outline() const { return outline_; }
    QListWidget* Navigator() const { return navigator_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Rebuild();
    void UpdateView();

    Report& report_;
    int page_ = 0;
    ZoomMode zoomMode_ = ZoomMode::WholePage;
    double percent_ = 100;
    int findPage_ = -1;
    size_t findObject_ = 0;
    QRectF found_;
    QSpinBox* pageBox_ = nullptr;
    QComboBox* zoomBox_ = nullptr;
    QLineEdit* findEdit_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    PagePreview* view_ = nullptr;
    QTreeWidget* outline_ = nullptr;
    QListWidget* navigator_ = nullptr;
};

} // namespace platform::report
