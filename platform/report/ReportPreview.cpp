/*
 * Shows the prepared pages of a report in a window with paging, zoom, text search, printing and
 * export. The window keeps the current page, zoom mode and search hit; the toolbar, page list and
 * outline change these through SetPageIndex, SetZoom or Find, and UpdateView then pushes the state
 * to the page widget and back into the controls. Signals are blocked during that push so that the
 * controls do not call back. Rebuild must run again when the prepared pages change, as it fills
 * the page list and sets the page range.
 */
#include "platform/report/ReportPreview.h"

#include "platform/print/Printers.h"
#include "platform/report/KorReportExportPDF.h"
#include "platform/report/Report.h"
#include "platform/report/ReportPrint.h"
#include "platform/report/ReportTextExport.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace platform::report {

namespace {

// Created on first use, so a filter can be registered from another file's static initializer
// without depending on the order of initialization.
std::vector<ExportFilterEntry>& Filters()
{
    static std::vector<ExportFilterEntry> filters = [] {
        std::vector<ExportFilterEntry> list;
        // Each entry holds a factory, so every export works on a filter of its own with fresh
        // settings.
        list.push_back({QStringLiteral("Kor PDF Export"), QStringLiteral("pdf"), [] {
                            auto f = std::make_unique<TKorReportExportPDF>();
                            f->Dpi = 300;
                            return std::unique_ptr<ExportFilter>(std::move(f));
                        }});
        list.push_back({QStringLiteral("Simple text file"), QStringLiteral("txt"), [] { return std::unique_ptr<ExportFilter>(new TextExport); }});
        list.push_back({QStringLiteral("TIFF image"), QStringLiteral("tif"), [] { return std::unique_ptr<ExportFilter>(new TiffExport); }});
        return list;
    }();
    return filters;
}

// Pixels around the paper, not scaled by the zoom. Layout, painting and ZoomFactor all use it and
// have to agree.
constexpr int PageMargin = 10;

// The report's progress in a window with Cancel for the run it lives through; the
// report's own progress handlers are still called.
class RunProgress {
public:
    // Keeps copies of the report's handlers, which the replacements call and the destructor puts
    // back. The replacements capture this, so the object must not be copied or moved. With show
    // false the report's handlers stay in place.
    RunProgress(Report& report, QWidget* parent, const QString& label, bool show)
        : report_(report), start_(report.OnProgressStart), step_(report.OnProgress), stop_(report.OnProgressStop)
    {
        if (!show)
            return;
        // At least 1, because a range of 0 to 0 would make Qt show a busy indicator. The range
        // counts prepared pages.
        dialog_ = std::make_unique<QProgressDialog>(label, QObject::tr("Cancel"), 0, std::max(1, report.PreparedPageCount()), parent);
        dialog_->setObjectName(QStringLiteral("ReportProgress"));
        dialog_->setWindowModality(Qt::WindowModal);
        dialog_->setMinimumDuration(0);
        report.OnProgressStart = [this](ProgressType type) {
            dialog_->setValue(0);
            if (start_)
                start_(type);
        };
        report.OnProgress = [this](ProgressType type, int done) {
            // Capped at the maximum, in case more steps are reported than there were pages at the
            // start.
            dialog_->setValue(std::min(done, dialog_->maximum()));
            if (step_)
                step_(type, done);
            // The run blocks the event loop, so a click on Cancel arrives only while events are
            // processed here; it is then passed on through Terminated.
            QCoreApplication::processEvents();
            if (dialog_->wasCanceled())
                report_.Terminated = true;
        };
        report.OnProgressStop = [this](ProgressType type) {
            dialog_->reset();
            if (stop_)
                stop_(type);
        };
    }
    // Also runs when an exception leaves the run, so the report is not left with handlers pointing
    // to a dead object.
    ~RunProgress()
    {
        report_.OnProgressStart = start_;
        report_.OnProgress = step_;
        report_.OnProgressStop = stop_;
    }
    RunProgress(const RunProgress&) = delete;
    RunProgress& operator=(const RunProgress&) = delete;
    bool Cancelled() const { return dialog_ && dialog_->wasCanceled(); }

private:
    Report& report_;
    std::function<void(ProgressType)> start_;
    std::function<void(ProgressType, int)> step_;
    std::function<void(ProgressType)> stop_;
    std::unique_ptr<QProgressDialog> dialog_;
};

} // namespace

const std::vector<ExportFilterEntry>& ExportFilters() { return Filters(); }
// Adding an entry may reallocate the list, so references taken from ExportFilters() must not be
// kept across this call.
void RegisterExportFilter(ExportFilterEntry entry) { Filters().push_back(std::move(entry)); }

// The page on white paper with a shadow, at the window's zoom.
class PagePreview : public QWidget {
public:
    PagePreview(const Report& report, QWidget* parent) : QWidget(parent), report_(report)
    {
        // Tells Qt not to clear the background first; paintEvent must therefore cover the whole
        // widget, which its first fillRect does.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    int Page = 0;
    double Zoom = 1;
    // The search hit in unscaled page pixels; a null rectangle draws nothing.
    QRectF Mark;

    QSize PageSize() const
    {
        // The page index can lie past the end, for example 0 in an empty report. One pixel keeps
        // the size valid.
        if (Page >= report_.PreparedPageCount())
            return QSize(1, 1);
        const PreparedPage& p = report_.Prepared().Page(Page);
        return QSize(std::max(1, int(std::lround(p.Width * Zoom))), std::max(1, int(std::lround(p.Height * Zoom))));
    }
    // Call after changing Page, Zoom or Mark. A page of 800 x 1000 at zoom 0.5 takes 400 x 500,
    // and the widget 420 x 520 with the margins.
    void Relayout()
    {
        const QSize s = PageSize() + QSize(2 * PageMargin, 2 * PageMargin);
        setFixedSize(s);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0x80, 0x80, 0x80));
        if (Page >= report_.PreparedPageCount())
            return;
        const QRect paper(QPoint(PageMargin, PageMargin), PageSize());
        // The shadow is shifted by 3 pixels, which stays inside the margin, and the white paper
        // then covers all but its edge.
        painter.fillRect(paper.translated(3, 3), QColor(0x40, 0x40, 0x40));
        painter.fillRect(paper, Qt::white);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
        // Keeps views that reach beyond the page off the margin and the shadow.
        painter.setClipRect(paper);
        report_.Prepared().Draw(Page, painter, Zoom, Zoom, PageMargin, PageMargin);
        if (!Mark.isNull()) {
            painter.setPen(QPen(QColor(0xE0, 0x20, 0x20), 2));
            painter.setBrush(Qt::NoBrush);
            // Uses the same scaling and offset as the page itself, so the frame sits on the found
            // memo.
            painter.drawRect(QRectF(Mark.left() * Zoom + PageMargin, Mark.top() * Zoom + PageMargin, Mark.width() * Zoom,
                                    Mark.height() * Zoom));
        }
    }

private:
    const Report& report_;
};

// The report is held by reference and must outlive the window. Rebuild comes last because it needs
// the controls created before it.
PreviewWindow::PreviewWindow(Report& report, QWidget* parent) : QWidget(parent), report_(report)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QToolBar(this);
    layout->addWidget(bar);

    bar->addAction(QStringLiteral("|<"), this, [this] { SetPageIndex(0); })->setToolTip(tr("First page"));
    bar->addAction(QStringLiteral("<"), this, [this] { SetPageIndex(page_ - 1); })->setToolTip(tr("Previous page"));
    pageBox_ = new QSpinBox(bar);
    pageBox_->setObjectName(QStringLiteral("PageNumber"));
    bar->addWidget(pageBox_);
    bar->addAction(QStringLiteral(">"), this, [this] { SetPageIndex(page_ + 1); })->setToolTip(tr("Next page"));
    bar->addAction(QStringLiteral(">|"), this, [this] { SetPageIndex(PageCount() - 1); })->setToolTip(tr("Last page"));
    bar->addSeparator();
    zoomBox_ = new QComboBox(bar);
    zoomBox_->setObjectName(QStringLiteral("Zoom"));
    // The item data encodes the mode: 0 is whole page, -1 page width, a positive number a
    // percentage. UpdateView relies on these two being items 0 and 1.
    zoomBox_->addItem(tr("Whole page"), 0);
    zoomBox_->addItem(tr("Page width"), -1);
    for (int percent : {25, 50, 75, 100, 150, 200, 400})
        zoomBox_->addItem(QStringLiteral("%1%").arg(percent), percent);
    bar->addWidget(zoomBox_);
    // Qt emits activated for the user's choices and not for setCurrentIndex, so UpdateView can set
    // the box without blocking it.
    connect(zoomBox_, &QComboBox::activated, this, [this](int index) {
        const int value = zoomBox_->itemData(index).toInt();
        SetZoom(value == 0 ? ZoomMode::WholePage : value < 0 ? ZoomMode::PageWidth : ZoomMode::Percent, value);
    });
    bar->addSeparator();
    findEdit_ = new QLineEdit(bar);
    findEdit_->setObjectName(QStringLiteral("FindText"));
    findEdit_->setPlaceholderText(tr("Find"));
    findEdit_->setMaximumWidth(160);
    bar->addWidget(findEdit_);
    auto findNext = [this] {
        if (!findEdit_->text().isEmpty() && !Find(findEdit_->text()))
            QMessageBox::information(this, windowTitle(), tr("\"%1\" was not found.").arg(findEdit_->text()));
    };
    connect(findEdit_, &QLineEdit::returnPressed, this, findNext);
    bar->addAction(tr("Find next"), this, findNext);
    bar->addSeparator();
    QAction* outlineAction = bar->addAction(tr("Outline"));
    outlineAction->setCheckable(true);
    QAction* navigatorAction = bar->addAction(tr("Pages"));
    navigatorAction->setCheckable(true);
    navigatorAction->setChecked(true);
    bar->addSeparator();
    bar->addAction(tr("Print"), this, [this] { Print(); });
    auto* exportButton = new QToolButton(bar);
    exportButton->setText(tr("Export"));
    exportButton->setPopupMode(QToolButton::InstantPopup);
    auto* exportMenu = new QMenu(exportButton);
    // Filled anew on each opening, so filters registered after the window was built appear too.
    connect(exportMenu, &QMenu::aboutToShow, this, [this, exportMenu] {
        exportMenu->clear();
        for (const ExportFilterEntry& entry : ExportFilters()) {
            // The entry is captured by value, as the filter list may grow and move while the
            // action exists.
            exportMenu->addAction(entry.Description, this, [this, entry] {
                const QString file = QFileDialog::getSaveFileName(this, entry.Description, QString(),
                                                                  QStringLiteral("%1 (*.%2)").arg(entry.Description, entry.Extension));
                if (!file.isEmpty())
                    ExportTo(entry, file);
            });
        }
    });
    exportButton->setMenu(exportMenu);
    bar->addWidget(exportButton);

    auto* split = new QSplitter(this);
    layout->addWidget(split, 1);
    outline_ = new QTreeWidget(split);
    outline_->setObjectName(QStringLiteral("Outline"));
    outline_->setHeaderHidden(true);
    outline_->setVisible(false);
    navigator_ = new QListWidget(split);
    navigator_->setObjectName(QStringLiteral("Navigator"));
    navigator_->setViewMode(QListView::IconMode);
    navigator_->setFlow(QListView::TopToBottom);
    navigator_->setIconSize(QSize(90, 128));
    navigator_->setMovement(QListView::Static);
    scroll_ = new QScrollArea(split);
    scroll_->setObjectName(QStringLiteral("PageArea"));
    scroll_->setAlignment(Qt::AlignCenter);
    scroll_->setBackgroundRole(QPalette::Dark);
    QPalette palette = scroll_->palette();
    palette.setColor(QPalette::Dark, QColor(0x80, 0x80, 0x80));
    scroll_->setPalette(palette);
    // The zoom follows the room the page has.
    scroll_->viewport()->installEventFilter(this);
    // The scroll area takes ownership of the widget in setWidget.
    view_ = new PagePreview(report_, scroll_);
    scroll_->setWidget(view_);
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 0);
    split->setStretchFactor(2, 1);
    split->setSizes({160, 130, 800});
    connect(outlineAction, &QAction::toggled, outline_, &QWidget::setVisible);
    connect(navigatorAction, &QAction::toggled, navigator_, &QWidget::setVisible);
    // Each outline item carries its 0-based page index in UserRole, set by Rebuild.
    connect(outline_, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) { SetPageIndex(item->data(0, Qt::UserRole).toInt()); });
    connect(outline_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { SetPageIndex(item->data(0, Qt::UserRole).toInt()); });
    // The row is -1 when the list has no current item.
    connect(navigator_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0)
            SetPageIndex(row);
    });
    // The box counts from 1, page_ from 0.
    connect(pageBox_, &QSpinBox::valueChanged, this, [this](int value) { SetPageIndex(value - 1); });
    resize(900, 700);
    Rebuild();
}

PreviewWindow::~PreviewWindow() = default;

int PreviewWindow::PageCount() const { return report_.PreparedPageCount(); }

void PreviewWindow::Rebuild()
{
    const int count = PageCount();
    // A new range can change the value, which would call SetPageIndex in the middle of the
    // rebuild.
    pageBox_->blockSignals(true);
    pageBox_->setRange(count > 0 ? 1 : 0, std::max(count, 0));
    pageBox_->setSuffix(tr(" of %1").arg(count));
    pageBox_->blockSignals(false);
    outline_->clear();
    navigator_->blockSignals(true);
    navigator_->clear();
    for (int i = 0; i < count; ++i) {
        auto* item = new QTreeWidgetItem(outline_, {tr("Page %1").arg(i + 1)});
        item->setData(0, Qt::UserRole, i);
        const PreparedPage& page = report_.Prepared().Page(i);
        // Thumbnails are 128 pixels high and keep the page's proportions: 700 x 1000 gives a scale
        // of 0.128 and a width of 89.
        const double scale = 128.0 / std::max(1.0, page.Height);
        QImage thumb(std::max(1, int(page.Width * scale)), 128, QImage::Format_RGB32);
        thumb.fill(Qt::white);
        {
            // The painter lives in its own block so that it has finished with the image before
            // this is turned into a pixmap.
            QPainter painter(&thumb);
            painter.setRenderHint(QPainter::Antialiasing);
            report_.Prepared().Draw(i, painter, scale, scale, 0, 0);
            painter.setPen(Qt::gray);
            painter.drawRect(thumb.rect().adjusted(0, 0, -1, -1));
        }
        navigator_->addItem(new QListWidgetItem(QIcon(QPixmap::fromImage(thumb)), QString::number(i + 1)));
    }
    navigator_->blockSignals(false);
    // Stays on the same page where possible. After a shrink from 10 pages to 4, index 9 becomes 3;
    // with no pages it is 0.
    page_ = std::clamp(page_, 0, std::max(0, count - 1));
    UpdateView();
}

// Out-of-range values are clamped, so the Previous and Next buttons can pass page_ - 1 or page_ +
// 1 unchecked.
void PreviewWindow::SetPageIndex(int index)
{
    const int count = PageCount();
    if (count == 0)
        return;
    index = std::clamp(index, 0, count - 1);
    // The mark belongs to the page it was found on and goes when that page is left.
    if (index != page_)
        found_ = QRectF();
    page_ = index;
    UpdateView();
}

double PreviewWindow::ZoomFactor() const
{
    if (PageCount() == 0)
        return 1;
    const PreparedPage& page = report_.Prepared().Page(page_);
    // Takes off both margins and 4 spare pixels, 24 in each direction.
    const QSize room = scroll_->viewport()->size() - QSize(2 * PageMargin + 4, 2 * PageMargin + 4);
    switch (zoomMode_) {
    case ZoomMode::WholePage:
        // The tighter direction decides: a viewport of 824 x 624 leaves 800 x 600, so a page of
        // 800 x 1000 gets min(1, 0.6) = 0.6. The floor of 0.05 covers a viewport with hardly any
        // room.
        return std::max(0.05, std::min(room.width() / std::max(1.0, page.Width), room.height() / std::max(1.0, page.Height)));
    case ZoomMode::PageWidth:
        // Leaves room for a vertical scroll bar, so that the page still fits across once the bar
        // appears.
        return std::max(0.05, (room.width() - scroll_->verticalScrollBar()->sizeHint().width()) / std::max(1.0, page.Width));
    case ZoomMode::Percent: break;
    }
    return percent_ / 100.0;
}

// The percentage is ignored in the two fitting modes, and the last one set is kept.
void PreviewWindow::SetZoom(ZoomMode mode, double percent)
{
    zoomMode_ = mode;
    if (mode == ZoomMode::Percent)
        percent_ = std::clamp(percent, 5.0, 1000.0);
    UpdateView();
}

void PreviewWindow::UpdateView()
{
    view_->Page = page_;
    view_->Zoom = ZoomFactor();
    view_->Mark = found_;
    view_->Relayout();
    // Without the blocking, setValue and setCurrentRow would call SetPageIndex and come back here.
    pageBox_->blockSignals(true);
    pageBox_->setValue(page_ + 1);
    pageBox_->blockSignals(false);
    navigator_->blockSignals(true);
    navigator_->setCurrentRow(page_);
    navigator_->blockSignals(false);
    // A percentage that is not in the list gives -1, and the box then keeps its previous entry.
    const int zoomIndex = zoomMode_ == ZoomMode::WholePage ? 0 : zoomMode_ == ZoomMode::PageWidth ? 1 : zoomBox_->findData(int(percent_));
    if (zoomIndex >= 0)
        zoomBox_->setCurrentIndex(zoomIndex);
}

void PreviewWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    UpdateView();
}

// Resizing the page can show or hide scroll bars, which changes the viewport without resizing the
// window. The fitting modes then need a new zoom; a fixed percentage does not.
bool PreviewWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == scroll_->viewport() && event->type() == QEvent::Resize && zoomMode_ != ZoomMode::Percent) {
        const double zoom = ZoomFactor();
        // Skips the update when the zoom is unchanged, so that the resize events it may cause do
        // not keep triggering new ones.
        if (std::abs(zoom - view_->Zoom) > 1e-9)
            UpdateView();
    }
    return QWidget::eventFilter(watched, event);
}

// Looks for the next visible memo containing the text, ignoring case, and wraps round at the end
// of the report.
bool PreviewWindow::Find(const QString& text)
{
    const int count = PageCount();
    if (text.isEmpty() || count == 0)
        return false;
    // A negative findPage_ means there is no earlier hit: the search starts at the top of the
    // shown page. Otherwise it goes on with the object after the last hit.
    int page = findPage_ < 0 ? page_ : findPage_;
    size_t next = findPage_ < 0 ? 0 : findObject_ + 1;
    // Runs count + 1 times so that the starting page is visited again from its top. With 3 pages
    // and a last hit at object 4 of page 1, it searches page 1 from object 5, then pages 2 and 0,
    // then page 1 from object 0; a sole match is thus found again.
    for (int step = 0; step <= count; ++step) {
        const auto& objects = report_.Prepared().Page(page).Objects;
        for (size_t i = next; i < objects.size(); ++i) {
            const auto* memo = dynamic_cast<const MemoView*>(objects[i].get());
            if (memo && memo->Visible && memo->PlainText().contains(text, Qt::CaseInsensitive)) {
                findPage_ = page;
                findObject_ = i;
                // Set directly and not through SetPageIndex, which would draw the view once before
                // the new mark is known.
                page_ = page;
                found_ = QRectF(memo->Left, memo->Top, memo->Width, memo->Height);
                UpdateView();
                scroll_->ensureVisible(int(found_.center().x() * view_->Zoom), int(found_.center().y() * view_->Zoom));
                return true;
            }
        }
        page = (page + 1) % count;
        next = 0;
    }
    // Forgets the last hit, so the next search starts from the page shown.
    findPage_ = -1;
    found_ = QRectF();
    UpdateView();
    return false;
}

void PreviewWindow::Print()
{
    // A handler set by the owner replaces the built-in printing entirely.
    if (OnPrint) {
        OnPrint();
        return;
    }
    PrintOptions options;
    options.Title = report_.FileName().isEmpty() ? windowTitle() : report_.FileName();
    try {
        // Declared inside the try block, so the progress window is gone and the report's handlers
        // are back before a caught error is shown.
        RunProgress progress(report_, this, tr("Printing"), true);
        if (!PrintReport(report_, options, platform::print::GetPrinter()) && !progress.Cancelled())
            QMessageBox::warning(this, windowTitle(), tr("The report could not be printed."));
    } catch (const EReportError& e) {
        QMessageBox::warning(this, windowTitle(), e.Message());
    }
}

// Gives the result of the report's Export, or false after showing the message of an EReportError;
// other exceptions pass through.
bool PreviewWindow::ExportTo(const ExportFilterEntry& entry, const QString& fileName)
{
    std::unique_ptr<ExportFilter> filter = entry.Make();
    filter->FileName = fileName;
    // The file name has already been given, so the filter is told not to show its own dialog.
    filter->ShowDialog = false;
    try {
        RunProgress progress(report_, this, tr("Exporting"), filter->ShowProgress);
        return report_.Export(*filter);
    } catch (const EReportError& e) {
        QMessageBox::warning(this, windowTitle(), e.Message());
        return false;
    }
}

} // namespace platform::report
