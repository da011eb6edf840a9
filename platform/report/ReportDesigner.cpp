/*
 * Runs the modal window in which a report template is edited. ReportDesigner keeps the selection,
 * the modified state and the file actions; PageDesignView draws the current page and turns mouse
 * and key input into changes of it. Both work directly on the caller's Report, so an edit takes
 * effect at once and saving concerns the file alone. After changing an object, code calls Changed,
 * which lays out the page, refreshes the property grid and marks the template modified. The
 * selection holds raw pointers into the report, so it has to be emptied when those objects go.
 * Dialogs and the preview run through replaceable services.
 */
#include "platform/report/ReportDesigner.h"
#include "platform/report/ReportDesignerSeam.h"

#include "platform/report/ReportPropertyGrid.h"
#include "platform/report/ReportPreview.h"

#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QSaveFile>
#include <QScrollArea>
#include <QSplitter>
#include <QTextStream>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace platform::report {

// ---------------------------------------------------------------------------------------
// Texts, defaults, services

DesignerTexts& DesignerTexts::Global()
{
    static DesignerTexts texts;
    return texts;
}

// Reads "key=text" lines in UTF-8 over the texts already there; keys that the file does not name
// keep their text. Blank lines, lines starting with "#" and lines without a key before "=" are
// skipped, and a key given twice keeps its last text. False means that the file could not be
// opened.
bool DesignerTexts::LoadFromFile(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QTextStream in(&file);
    in.setEncoding(QStringConverter::Utf8);
    QHash<QString, QString> read;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (line.trimmed().isEmpty() || line.trimmed().startsWith(u'#'))
            continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0)
            continue;
        // The text keeps its outer spaces, unlike the key. A backslash followed by n in the file
        // becomes a line break, since a text has to fit on one line.
        QString text = line.mid(eq + 1);
        text.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
        read.insert(line.left(eq).trimmed(), text);
    }
    for (auto it = read.cbegin(); it != read.cend(); ++it)
        texts_.insert(it.key(), it.value());
    return true;
}

DesignerDefaults& GlobalDesignerDefaults()
{
    static DesignerDefaults defaults;
    return defaults;
}

// A table of functions filled with Qt dialogs on first use. It is returned by reference and the
// designer looks up the entry at the moment of a call, so an application can replace single
// entries at any time before that.
DesignerServices& GlobalDesignerServices()
{
    static DesignerServices services = [] {
        DesignerServices s;
        s.ShowError = [](QWidget* parent, const QString& text) {
            QMessageBox::critical(parent, DesignerText(QStringLiteral("dsError")), text);
        };
        s.PickColor = [](QWidget* parent, QColor& color) {
            const QColor chosen = QColorDialog::getColor(color, parent);
            // A cancelled dialog returns an invalid colour; the caller's colour then stays as it
            // was.
            if (!chosen.isValid())
                return false;
            color = chosen;
            return true;
        };
        s.OpenFileName = [](QWidget* parent, const QString& caption, const QString& filter) {
            return QFileDialog::getOpenFileName(parent, caption, QString(), filter, nullptr,
                                                QFileDialog::DontUseNativeDialog);
        };
        s.SaveFileName = [](QWidget* parent, const QString& caption, const QString& filter) {
            return QFileDialog::getSaveFileName(parent, caption, QString(), filter, nullptr,
                                                QFileDialog::DontUseNativeDialog);
        };
        // The result is a QMessageBox button value. ConfirmClose compares it with Cancel and Yes,
        // so a replacement has to return the same values.
        s.AskSave = [](QWidget* parent, const QString& text) {
            return int(QMessageBox::question(parent, DesignerText(QStringLiteral("dsDesigner")), text,
                                             QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel));
        };
        // Shows nothing when preparing returns false. exec blocks until the window is closed, so
        // the report must not change hands meanwhile, and the PreviewWindow is destroyed with its
        // parent on the stack.
        s.Preview = [](QWidget* parent, Report& report) {
            if (!report.PrepareReport())
                return;
            QDialog window(parent);
            window.setWindowTitle(DesignerText(QStringLiteral("dsPreview")));
            auto* layout = new QVBoxLayout(&window);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(new PreviewWindow(report, &window));
            window.resize(800, 900);
            window.exec();
        };
        return s;
    }();
    return services;
}

namespace {

const QString kTemplateFilter = QStringLiteral("Report (*.fr3)");

struct BandKind {
    BandType Type;
    const char* Text; // text table name
};
// The bands a user can insert, in the order in which the BandBox lists them, with their text keys.
// BandCaption searches the same table, so adding a row serves both.
constexpr BandKind kBandKinds[] = {
    {BandType::ReportTitle, "obRepHead"}, {BandType::PageHeader, "obPageHead"}, {BandType::MasterData, "obMasterData"},
    {BandType::DetailData, "obDetailData"}, {BandType::ReportSummary, "obRepFoot"}, {BandType::PageFooter, "obPageFoot"},
};

// A data band MasterData1 on the dataset Items reads as the text of obMasterData followed by ":
// Items", two spaces and "MasterData1". A type that the table does not list shows its name alone.
QString BandCaption(const Band& band)
{
    for (const BandKind& k : kBandKinds)
        if (k.Type == band.Type()) {
            QString caption = DesignerText(QLatin1String(k.Text));
            if (band.IsDataBand() && !band.DataSetName.isEmpty())
                caption += QStringLiteral(": ") + band.DataSetName;
            return caption + QStringLiteral("  ") + band.Name;
        }
    return band.Name;
}

} // namespace

// ---------------------------------------------------------------------------------------
// The page view

PageDesignView::PageDesignView(ReportDesigner& designer) : QWidget(&designer), designer_(designer)
{
    setObjectName(QStringLiteral("PageView"));
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
    setPalette(p);
    Relayout();
}

// The top left corner of the paper in widget coordinates. The 110 pixels beside the border hold
// the band captions; paintEvent and BandAt count back 108 and 110 from this point and must follow
// a change here.
QPointF PageDesignView::PageOrigin() const
{
    return {Border + 110, Border};
}

// The fixed size covers the caption strip, the paper and the borders, and the scroll area scrolls
// over it. This has to run again when the page or its paper size changes, which is why Changed
// calls it too.
void PageDesignView::Relayout()
{
    ReportPage* page = designer_.CurrentPage();
    const double w = page ? page->WidthPixels() : 794;
    const double h = page ? page->HeightPixels() : 1123;
    setFixedSize(int(std::ceil(PageOrigin().x() + w + Border)), int(std::ceil(PageOrigin().y() + h + Border)));
    update();
}

// Band.Top counts from the top margin, and the width runs from margin to margin. Side margins of
// 10 mm take 10 * 96 / 25.4 = 37.8 pixels each, so the band is 75.6 pixels narrower than the
// paper.
QRectF PageDesignView::BandRect(const Band& band) const
{
    ReportPage* page = designer_.CurrentPage();
    if (!page)
        return {};
    const QPointF o = PageOrigin();
    const double left = o.x() + page->LeftMargin * PixelsPerMm;
    const double width = page->WidthPixels() - (page->LeftMargin + page->RightMargin) * PixelsPerMm;
    return {left, o.y() + page->TopMargin * PixelsPerMm + band.Top, width, band.Height};
}

// A view's position is relative to its band, so moving the band moves the view with it. A view
// that is in no band gives an empty rectangle.
QRectF PageDesignView::ObjectRect(const View& view) const
{
    Band* band = designer_.BandOf(&view);
    if (!band)
        return {};
    const QRectF b = BandRect(*band);
    return {b.left() + view.Left, b.top() + view.Top, view.Width, view.Height};
}

// Searches backwards because later bands are painted over earlier ones. The area is widened to the
// caption strip on the left, so a click on the tab selects the band, and by 3 pixels below, so the
// handles on the bottom edge can be caught.
Band* PageDesignView::BandAt(const QPointF& point) const
{
    ReportPage* page = designer_.CurrentPage();
    if (!page)
        return nullptr;
    for (auto it = page->Bands.rbegin(); it != page->Bands.rend(); ++it) {
        QRectF r = BandRect(**it);
        r.setLeft(PageOrigin().x() - 110);
        if (r.adjusted(0, 0, 0, 3).contains(point))
            return it->get();
    }
    return nullptr;
}

// Views win over bands, and the one painted last wins over those beneath it. The margin of 3
// pixels equals the reach of HitHandle, so thin or flat views can still be hit.
Component* PageDesignView::ObjectAt(const QPointF& point) const
{
    ReportPage* page = designer_.CurrentPage();
    if (!page)
        return nullptr;
    for (auto b = page->Bands.rbegin(); b != page->Bands.rend(); ++b)
        for (auto v = (*b)->Objects.rbegin(); v != (*b)->Objects.rend(); ++v)
            if (ObjectRect(**v).adjusted(-3, -3, 3, 3).contains(point))
                return v->get();
    return BandAt(point);
}

// With a GridSize of 8, 13 gives round(1.625) * 8 = 16. A grid of 0 or less switches snapping off.
double PageDesignView::Snap(double value) const
{
    const double g = designer_.GridSize;
    return g > 0 ? std::round(value / g) * g : value;
}

// Returns 1 to 8 for the handles, clockwise from the top left corner, 9 for the inside and 0 for a
// miss. Handle 4 is thus the middle of the right edge and 6 the middle of the bottom.
// mouseMoveEvent relies on these numbers, and paintEvent draws its points in the same order.
int PageDesignView::HitHandle(const QRectF& r, const QPointF& p) const
{
    const QPointF points[8] = {r.topLeft(), {r.center().x(), r.top()}, r.topRight(), {r.right(), r.center().y()},
                               r.bottomRight(), {r.center().x(), r.bottom()}, r.bottomLeft(), {r.left(), r.center().y()}};
    for (int i = 0; i < 8; ++i)
        if (std::abs(points[i].x() - p.x()) <= 3 && std::abs(points[i].y() - p.y()) <= 3)
            return i + 1;
    return r.contains(p) ? 9 : 0;
}

void PageDesignView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    ReportPage* page = designer_.CurrentPage();
    if (!page)
        return;
    const QPointF o = PageOrigin();
    const QRectF paper(o, QSizeF(page->WidthPixels(), page->HeightPixels()));
    painter.fillRect(paper.translated(3, 3), QColor(0x50, 0x50, 0x50));
    painter.fillRect(paper, Qt::white);
    const QRectF area = paper.adjusted(page->LeftMargin * PixelsPerMm, page->TopMargin * PixelsPerMm,
                                       -page->RightMargin * PixelsPerMm, -page->BottomMargin * PixelsPerMm);
    painter.setPen(QPen(QColor(0xB0, 0xB0, 0xB0), 0, Qt::DotLine));
    painter.drawRect(area);
    const auto isSelected = [this](const Component* c) {
        const auto& s = designer_.Selection();
        return std::find(s.begin(), s.end(), c) != s.end();
    };
    for (const auto& band : page->Bands) {
        const QRectF r = BandRect(*band);
        painter.fillRect(r, QColor(0xFA, 0xFA, 0xFA));
        // Dots appear at every second grid step, so a grid of 4 shows them 8 pixels apart. They
        // start at the band's corner, because Snap works on positions within the band.
        if (designer_.ShowGrid && designer_.GridSize >= 2) {
            painter.setPen(QColor(0xC8, 0xC8, 0xC8));
            for (double y = 0; y < band->Height; y += designer_.GridSize * 2)
                for (double x = 0; x < r.width(); x += designer_.GridSize * 2)
                    painter.drawPoint(QPointF(r.left() + x, r.top() + y));
        }
        painter.setPen(QPen(QColor(0x90, 0x90, 0x90), 0));
        painter.drawLine(r.bottomLeft(), r.bottomRight());
        // The caption tab left of the paper.
        const QRectF tab(o.x() - 108, r.top(), 106, std::min(std::max(r.height(), CaptionHeight * 2), CaptionHeight * 3));
        // The tab is two to three caption heights tall whatever the height of the band, so the
        // caption of a flat band stays readable.
        painter.fillRect(tab, isSelected(band.get()) ? QColor(0x60, 0x90, 0xD0) : QColor(0xD8, 0xD8, 0xE8));
        painter.setPen(Qt::black);
        QFont small = font();
        small.setPixelSize(10);
        painter.setFont(small);
        painter.drawText(tab.adjusted(3, 1, -2, -1), Qt::TextWordWrap | Qt::AlignTop, BandCaption(*band));
        for (const auto& view : band->Objects) {
            // save and restore keep the clipping, and whatever a view sets on the painter, away
            // from the next view. An exception from Draw ends here so that the loop goes on; the
            // dotted outline below still shows where the view lies.
            painter.save();
            painter.setClipRect(paper);
            try {
                view->Draw(painter, 1, 1, r.left(), r.top());
            } catch (const Exception&) {
            }
            painter.restore();
            const QRectF vr = ObjectRect(*view);
            painter.setPen(QPen(QColor(0xA0, 0xA0, 0xA0), 0, Qt::DotLine));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(vr);
        }
    }
    // Handles of the selection.
    painter.setPen(Qt::black);
    painter.setBrush(QColor(0x20, 0x20, 0x20));
    for (Component* c : designer_.Selection()) {
        QRectF r;
        if (c->Kind() == ComponentKind::View)
            r = ObjectRect(static_cast<View&>(*c));
        else if (c->Kind() == ComponentKind::Band)
            r = BandRect(static_cast<Band&>(*c));
        else
            continue;
        const QPointF points[8] = {r.topLeft(), {r.center().x(), r.top()}, r.topRight(), {r.right(), r.center().y()},
                                   r.bottomRight(), {r.center().x(), r.bottom()}, r.bottomLeft(), {r.left(), r.center().y()}};
        for (const QPointF& p : points) {
            // A band can be resized in height alone, so it shows just the handles on its bottom
            // edge.
            if (c->Kind() == ComponentKind::Band && p.y() != r.bottom())
                continue;
            painter.drawRect(QRectF(p.x() - 2, p.y() - 2, 5, 5));
        }
    }
}

// Decides what the press starts: placing a new object, resizing by a handle, or selecting and
// moving. dragHandle_ carries that choice to mouseMoveEvent, where 0 means that nothing is
// dragged.
void PageDesignView::mousePressEvent(QMouseEvent* event)
{
    setFocus();
    const QPointF pos = event->position();
    dragged_ = false;
    dragHandle_ = 0;
    if (event->button() != Qt::LeftButton)
        return;
    if (!designer_.InsertClass.isEmpty()) {
        if (Band* band = BandAt(pos)) {
            // AddObject takes positions relative to the band. A press on the caption tab gives a
            // negative x, which is raised to 0.
            const QRectF r = BandRect(*band);
            designer_.AddObject(designer_.InsertClass, band, std::max(0.0, Snap(pos.x() - r.left())),
                                std::max(0.0, Snap(pos.y() - r.top())));
        }
        // Insert mode ends even when the press missed the bands, so one click in the palette
        // places at most one object.
        designer_.SetInsertClass(QString());
        return;
    }
    // A handle of the one selected object or band resizes it.
    const auto& selection = designer_.Selection();
    // Handles are tried before ObjectAt, so the selected object can be resized even where another
    // one covers its edge. With several objects selected a press can only move them.
    if (selection.size() == 1) {
        Component* c = selection.front();
        const QRectF r = c->Kind() == ComponentKind::View ? ObjectRect(static_cast<View&>(*c))
                         : c->Kind() == ComponentKind::Band ? BandRect(static_cast<Band&>(*c))
                                                            : QRectF();
        const int h = HitHandle(r, pos);
        // Of a band's handles, 6 is the one that resizes it.
        if (h >= 1 && h <= 8 && (c->Kind() == ComponentKind::View || h == 6))
            dragHandle_ = h;
    }
    if (!dragHandle_) {
        Component* hit = ObjectAt(pos);
        const bool add = event->modifiers() & Qt::ShiftModifier;
        if (!hit) {
            designer_.Select(nullptr);
            return;
        }
        // A plain press on an object that is already selected leaves the selection alone, so a
        // group can be dragged by any of its members. With Shift the press goes through Select,
        // which adds or removes the object.
        if (std::find(selection.begin(), selection.end(), hit) == selection.end() || add)
            designer_.Select(hit, add);
        dragHandle_ = 9;
    }
    dragStart_ = pos;
    // The moves are worked out from these rectangles and the total distance, not step by step, so
    // rounding in Snap does not add up. The list runs parallel to the selection; pages and
    // datasets get an empty entry to keep the indexes aligned.
    startRects_.clear();
    for (Component* c : designer_.Selection()) {
        if (c->Kind() == ComponentKind::View) {
            auto& v = static_cast<View&>(*c);
            startRects_.emplace_back(v.Left, v.Top, v.Width, v.Height);
        } else if (c->Kind() == ComponentKind::Band) {
            auto& b = static_cast<Band&>(*c);
            startRects_.emplace_back(0, b.Top, 0, b.Height);
        } else {
            startRects_.emplace_back();
        }
    }
}

void PageDesignView::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton) || !dragHandle_)
        return;
    const QPointF d = event->position() - dragStart_;
    // A shift of less than 2 pixels in total counts as a click, so selecting an object does not
    // move it or mark the template modified.
    if (!dragged_ && std::abs(d.x()) + std::abs(d.y()) < 2)
        return;
    dragged_ = true;
    const auto& selection = designer_.Selection();
    for (size_t i = 0; i < selection.size() && i < startRects_.size(); ++i) {
        const QRectF s = startRects_[i];
        if (selection[i]->Kind() == ComponentKind::Band) {
            auto& b = static_cast<Band&>(*selection[i]);
            // Bands move up and down only, and not above the top margin. Resizing leaves at least
            // one grid step of height.
            if (dragHandle_ == 9)
                b.Top = std::max(0.0, Snap(s.top() + d.y()));
            else
                b.Height = std::max(designer_.GridSize, Snap(s.height() + d.y()));
            continue;
        }
        if (selection[i]->Kind() != ComponentKind::View)
            continue;
        auto& v = static_cast<View&>(*selection[i]);
        double left = s.left(), top = s.top(), right = s.right(), bottom = s.bottom();
        switch (dragHandle_) {
        // A move snaps the top left corner and derives the other sides from it, so the size stays
        // exact. The handle cases below snap just the sides they pull.
        case 9:
            left = Snap(s.left() + d.x());
            top = Snap(s.top() + d.y());
            right = left + s.width();
            bottom = top + s.height();
            break;
        case 1: left = Snap(s.left() + d.x()); top = Snap(s.top() + d.y()); break;
        case 2: top = Snap(s.top() + d.y()); break;
        case 3: right = Snap(s.right() + d.x()); top = Snap(s.top() + d.y()); break;
        case 4: right = Snap(s.right() + d.x()); break;
        case 5: right = Snap(s.right() + d.x()); bottom = Snap(s.bottom() + d.y()); break;
        case 6: bottom = Snap(s.bottom() + d.y()); break;
        case 7: left = Snap(s.left() + d.x()); bottom = Snap(s.bottom() + d.y()); break;
        case 8: left = Snap(s.left() + d.x()); break;
        default: break;
        }
        // A side may be pulled past the opposite one. With Left 40, Width 16 and a grid of 8,
        // dragging handle 4 by -40 puts right at 16, which becomes Left 16 and Width 24.
        v.Left = std::min(left, right);
        v.Top = std::min(top, bottom);
        v.Width = std::abs(right - left);
        v.Height = std::abs(bottom - top);
    }
    update();
}

void PageDesignView::mouseReleaseEvent(QMouseEvent*)
{
    // mouseMoveEvent just repaints, so the property grid and the modified mark follow here, once
    // for the whole drag.
    if (dragged_)
        designer_.Changed();
    dragged_ = false;
    dragHandle_ = 0;
}

void PageDesignView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (Component* c = ObjectAt(event->position()))
        designer_.EditComponent(c);
}

void PageDesignView::keyPressEvent(QKeyEvent* event)
{
    double dx = 0, dy = 0;
    switch (event->key()) {
    case Qt::Key_Left: dx = -1; break;
    case Qt::Key_Right: dx = 1; break;
    case Qt::Key_Up: dy = -1; break;
    case Qt::Key_Down: dy = 1; break;
    case Qt::Key_Delete:
        designer_.DeleteSelection();
        return;
    case Qt::Key_Escape:
        // The event stops here, so Escape clears the selection while the page has the focus and
        // does not reach the dialog, which would close.
        designer_.Select(nullptr);
        return;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    // Arrows move by the grid, with Ctrl by one pixel; with Shift they resize.
    const double step = (event->modifiers() & Qt::ControlModifier) || designer_.GridSize <= 0 ? 1 : designer_.GridSize;
    const bool resize = event->modifiers() & Qt::ShiftModifier;
    bool any = false;
    // Bands, pages and datasets in the selection are passed over. Positions and sizes stop at 0,
    // so a view cannot leave its band to the left or the top by keys.
    for (Component* c : designer_.Selection()) {
        if (c->Kind() != ComponentKind::View)
            continue;
        auto& v = static_cast<View&>(*c);
        if (resize) {
            v.Width = std::max(0.0, v.Width + dx * step);
            v.Height = std::max(0.0, v.Height + dy * step);
        } else {
            v.Left = std::max(0.0, v.Left + dx * step);
            v.Top = std::max(0.0, v.Top + dy * step);
        }
        any = true;
    }
    if (any)
        designer_.Changed();
}

// ---------------------------------------------------------------------------------------
// The designer window

ReportDesigner::ReportDesigner(Report& report, QWidget* parent) : QDialog(parent), report_(report)
{
    setObjectName(QStringLiteral("ReportDesigner"));
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    if (report_.Pages.empty()) {
        // A new template keeps the name its owner gave it ("Neuer Report-2").
        const QString name = report_.FileName();
        NewReport();
        report_.SetFileName(name);
    }
    modified_ = false;
    // Needs the page made above, since PageDesignView takes its size from the current page and the
    // last Select falls back to it.
    BuildWindow();
    SetDesigning(true);
    UpdateTitle();
}

ReportDesigner::~ReportDesigner()
{
    // The report belongs to the caller and outlives the window, so its views must be taken out of
    // the design state.
    SetDesigning(false);
}

// Tells the Designing hook about the views on all pages. Without a hook it does nothing. Saving,
// previewing, loading and clearing switch the state off first, and a path that keeps views has to
// switch it on again.
void ReportDesigner::SetDesigning(bool designing)
{
    auto& hook = GlobalDesignerServices().Designing;
    if (!hook)
        return;
    for (const auto& page : report_.Pages)
        for (const auto& band : page->Bands)
            for (const auto& view : band->Objects)
                hook(*view, designing);
}

void ReportDesigner::BuildWindow()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* tools = new QToolBar(this);
    tools->setObjectName(QStringLiteral("DesignerTools"));
    layout->addWidget(tools);
    tools->addAction(DesignerText(QStringLiteral("dsNew")), this, [this] {
        NewReport();
        SetModified();
    })->setObjectName(QStringLiteral("NewAction"));
    tools->addAction(DesignerText(QStringLiteral("dsOpen")), this, [this] {
        const QString file = GlobalDesignerServices().OpenFileName(this, DesignerText(QStringLiteral("dsOpen")), kTemplateFilter);
        if (!file.isEmpty())
            OpenFile(file);
    })->setObjectName(QStringLiteral("OpenAction"));
    tools->addAction(DesignerText(QStringLiteral("dsSave")), this, [this] { Save(); })->setObjectName(QStringLiteral("SaveAction"));
    tools->addAction(DesignerText(QStringLiteral("dsSaveAs")), this, [this] {
        const QString file = GlobalDesignerServices().SaveFileName(this, DesignerText(QStringLiteral("dsSaveAs")), kTemplateFilter);
        if (!file.isEmpty())
            SaveFile(file);
    })->setObjectName(QStringLiteral("SaveAsAction"));
    tools->addSeparator();
    tools->addAction(DesignerText(QStringLiteral("dsPreview")), this, [this] { Preview(); })->setObjectName(QStringLiteral("PreviewAction"));
    tools->addSeparator();
    auto* bands = new QComboBox(tools);
    bands->setObjectName(QStringLiteral("BandBox"));
    bands->addItem(DesignerText(QStringLiteral("dsInsertBand")));
    for (const BandKind& k : kBandKinds)
        bands->addItem(DesignerText(QLatin1String(k.Text)), int(k.Type));
    // Entry 0 is the prompt. Going back to it after a choice lets the same band type be picked
    // twice in a row; activated is emitted for user actions only, so the reset does not call this
    // again.
    connect(bands, &QComboBox::activated, this, [this, bands](int index) {
        if (index > 0)
            AddBand(BandType(bands->itemData(index).toInt()));
        bands->setCurrentIndex(0);
    });
    tools->addWidget(bands);
    auto* pageBox = new QComboBox(tools);
    pageBox->setObjectName(QStringLiteral("PageBox"));
    tools->addWidget(pageBox);
    for (size_t i = 0; i < report_.Pages.size(); ++i)
        pageBox->addItem(report_.Pages[i]->Name);
    connect(pageBox, &QComboBox::activated, this, [this](int index) { SetPageIndex(index); });

    auto* split = new QSplitter(Qt::Horizontal, this);
    layout->addWidget(split, 1);
    palette_ = new QListWidget(split);
    palette_->setObjectName(QStringLiteral("ObjectPalette"));
    palette_->setMaximumWidth(140);
    // A dataset has no place on the page and is added at once. Other classes are remembered, and
    // the next press in the page view places them.
    connect(palette_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        const QString cls = item->data(Qt::UserRole).toString();
        const ClassInfo* info = report_.Registry().Find(cls);
        if (info && info->Kind == ComponentKind::DataSet) {
            AddObject(cls);
            palette_->clearSelection();
        } else {
            SetInsertClass(cls);
        }
    });
    scroll_ = new QScrollArea(split);
    pageView_ = new PageDesignView(*this);
    scroll_->setWidget(pageView_);
    scroll_->setBackgroundRole(QPalette::Dark);
    auto* right = new QSplitter(Qt::Vertical, split);
    properties_ = new PropertyGrid(*this);
    right->addWidget(properties_);
    dataTree_ = new QTreeWidget(right);
    dataTree_->setObjectName(QStringLiteral("DataTree"));
    dataTree_->setHeaderLabel(DesignerText(QStringLiteral("dsData")));
    // Top items are datasets and their children are fields. A double click on a field puts a memo
    // for it on the page, while a click on a dataset selects it for the property grid.
    connect(dataTree_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int) {
        if (item->parent())
            AddFieldMemo(item->parent()->data(0, Qt::UserRole).toString(), item->text(0));
    });
    connect(dataTree_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int) {
        if (!item->parent())
            Select(report_.FindDataSet(item->data(0, Qt::UserRole).toString()));
    });
    split->addWidget(palette_);
    split->addWidget(scroll_);
    split->addWidget(right);
    split->setStretchFactor(1, 1);
    split->setSizes({130, 820, 300});
    resize(1280, 860);
    // The fillers run last because they need the widgets made above. Select(nullptr) then falls
    // back to the page, so the property grid starts with something to show.
    RefreshPalette();
    RefreshDataTree();
    Select(nullptr);
}

void ReportDesigner::RefreshPalette()
{
    palette_->clear();
    for (const DesignerEntry& e : report_.Registry().DesignerEntries()) {
        auto* item = new QListWidgetItem(e.Caption, palette_);
        item->setData(Qt::UserRole, e.ClassName);
        const QString icon = QStringLiteral(":/designer/") + e.Icon;
        if (QFile::exists(icon))
            item->setIcon(QIcon(icon));
    }
}

// The item data holds the dataset's effective user name, which the click handlers pass to
// FindDataSet and AddFieldMemo. It has to run again after datasets are added, removed or loaded.
void ReportDesigner::RefreshDataTree()
{
    dataTree_->clear();
    for (DataSet* set : report_.AllDataSets()) {
        auto* top = new QTreeWidgetItem(dataTree_, {set->EffectiveUserName()});
        top->setData(0, Qt::UserRole, set->EffectiveUserName());
        for (const QString& f : DesignFieldNames(*set))
            new QTreeWidgetItem(top, {f});
    }
    dataTree_->expandAll();
}

void ReportDesigner::UpdateTitle()
{
    const QString file = report_.FileName().isEmpty() ? DesignerText(QStringLiteral("dsNoName"))
                                                       : QFileInfo(report_.FileName()).fileName();
    setWindowTitle(DesignerText(QStringLiteral("dsDesigner")) + QStringLiteral(" - ") + file +
                   (modified_ ? QStringLiteral(" *") : QString()));
}

void ReportDesigner::SetModified()
{
    modified_ = true;
    UpdateTitle();
}

// To be called after an object was changed directly. The tests for null let it run before
// BuildWindow has made the widgets.
void ReportDesigner::Changed()
{
    if (pageView_)
        pageView_->Relayout();
    if (properties_)
        properties_->Refresh();
    SetModified();
}

// The hook and the selection let go of the old objects before Clear. The new page has no views
// yet, so the design state need not be switched on; AddObject does that for each view it adds. The
// caller decides whether the result counts as modified.
void ReportDesigner::NewReport()
{
    SetDesigning(false);
    selection_.clear();
    report_.Clear();
    report_.SetFileName(QString());
    report_.ScriptText = QStringLiteral("begin\n\nend.");
    const DesignerDefaults& d = GlobalDesignerDefaults();
    ReportPage& page = report_.AddPage();
    page.SetPaperSize(d.PaperSize);
    page.SetOrientation(d.Orientation);
    page.LeftMargin = page.RightMargin = page.TopMargin = page.BottomMargin = d.Margin;
    page_ = 0;
    // The constructor calls this for a report without pages, before there are widgets to refresh.
    if (pageView_) {
        pageView_->Relayout();
        RefreshDataTree();
        Select(nullptr);
    }
}

// A failed load shows its message and returns false, with the design state switched on again for
// the views the report then holds.
bool ReportDesigner::OpenFile(const QString& fileName)
{
    SetDesigning(false);
    try {
        report_.LoadFromFile(fileName);
    } catch (const Exception& e) {
        SetDesigning(true);
        GlobalDesignerServices().ShowError(this, e.Message());
        return false;
    }
    // These pointers belong to the previous content and must go before the widgets are refreshed.
    selection_.clear();
    page_ = 0;
    modified_ = false;
    SetDesigning(true);
    pageView_->Relayout();
    RefreshDataTree();
    Select(nullptr);
    UpdateTitle();
    return true;
}

// The bytes are made before the file is opened, with the design state off so that it cannot get
// into the template. An error while making them leaves the file on disk untouched.
bool ReportDesigner::SaveFile(const QString& fileName)
{
    QSaveFile file(fileName);
    QByteArray bytes;
    SetDesigning(false);
    try {
        bytes = report_.SaveToBytes();
    } catch (const Exception& e) {
        SetDesigning(true);
        GlobalDesignerServices().ShowError(this, e.Message());
        return false;
    }
    SetDesigning(true);
    // QSaveFile writes to a temporary file and commit puts it in place of the old one, so a failed
    // write keeps the earlier template. The name and modified_ change only after commit succeeded.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        GlobalDesignerServices().ShowError(this, DesignerText(QStringLiteral("dsCannotSave")).arg(fileName) +
                                                     QStringLiteral("\n") + file.errorString());
        return false;
    }
    report_.SetFileName(fileName);
    modified_ = false;
    saved_ = true;
    UpdateTitle();
    return true;
}

// A template without a name asks for one. Cancelling gives an empty name and false, which
// ConfirmClose passes on as a reason to keep the window open.
bool ReportDesigner::Save()
{
    QString file = report_.FileName();
    if (file.isEmpty())
        file = GlobalDesignerServices().SaveFileName(this, DesignerText(QStringLiteral("dsSaveAs")), kTemplateFilter);
    return !file.isEmpty() && SaveFile(file);
}

void ReportDesigner::SetPageIndex(int index)
{
    if (index < 0 || index >= int(report_.Pages.size()))
        return;
    // Must be set before Select, which falls back to the page that page_ names.
    page_ = index;
    Select(nullptr);
    pageView_->Relayout();
}

// Null when the report has no page at page_, so callers test the result.
ReportPage* ReportDesigner::CurrentPage() const
{
    return page_ < int(report_.Pages.size()) ? report_.Pages[size_t(page_)].get() : nullptr;
}

// Places the band 8 pixels below the lowest one: after a band with Top 0 and Height 40 it starts
// at 48. Class TfrxMasterData gives the name MasterData1, or the next free number.
Band* ReportDesigner::AddBand(BandType type)
{
    ReportPage* page = CurrentPage();
    if (!page)
        return nullptr;
    auto band = std::make_unique<Band>(type);
    double bottom = 0;
    for (const auto& b : page->Bands)
        bottom = std::max(bottom, b->Top + b->Height + 8);
    band->Top = bottom;
    const QString cls = Band::ClassNameOf(type);
    band->Name = UniqueName(cls.startsWith(u"Tfrx") ? cls.mid(4) : cls);
    Band* added = band.get();
    page->Bands.push_back(std::move(band));
    Select(added);
    Changed();
    return added;
}

QString ReportDesigner::DefaultPrefix(const QString& className) const
{
    QString prefix = className;
    // The longer heads come first, since "T" would match them too and leave "frxMemoView" of
    // TfrxMemoView.
    for (const char* head : {"Tfrx", "TKor", "T"})
        if (prefix.startsWith(QLatin1String(head))) {
            prefix = prefix.mid(int(qstrlen(head)));
            break;
        }
    // TfrxMemoView has become MemoView and ends as Memo. A prefix that is just View stays, as it
    // would be empty otherwise.
    if (prefix.endsWith(u"View") && prefix.size() > 4)
        prefix.chop(4);
    return prefix;
}

// Takes the lowest free number, so the number of a deleted object is used again.
QString ReportDesigner::UniqueName(const QString& prefix) const
{
    for (int n = 1;; ++n) {
        const QString name = prefix + QString::number(n);
        if (!report_.FindObject(name))
            return name;
    }
}

// Creates an object by class name, names it, hands it to the report or a band and selects it. The
// position counts for views only. Null means that the class could not be created, that there is no
// band to hold the view, or that the kind is neither dataset nor view.
Component* ReportDesigner::AddObject(const QString& className, Band* band, double left, double top)
{
    std::unique_ptr<Component> object;
    try {
        object = report_.Registry().Create(className);
    } catch (const Exception& e) {
        GlobalDesignerServices().ShowError(this, e.Message());
        return nullptr;
    }
    object->Name = UniqueName(DefaultPrefix(className));
    Component* added = object.get();
    if (object->Kind() == ComponentKind::DataSet) {
        report_.DataSets.emplace_back(static_cast<DataSet*>(object.release()));
        RefreshDataTree();
    } else if (object->Kind() == ComponentKind::View) {
        // Without a band the first one of the current page takes the view.
        if (!band) {
            ReportPage* page = CurrentPage();
            if (!page || page->Bands.empty())
                return nullptr;
            band = page->Bands.front().get();
        }
        auto* view = static_cast<View*>(object.get());
        view->Left = left;
        view->Top = top;
        if (view->Width <= 0)
            view->Width = 96;
        // Only a class that comes without a size gets one: memos the height of a text line, others
        // a square of 96 pixels, which is one inch.
        if (view->Height <= 0)
            view->Height = report_.Registry().InheritsFrom(className, QStringLiteral("TfrxMemoView")) ? 20 : 96;
        const DesignerDefaults& d = GlobalDesignerDefaults();
        // Asked of the registry because not every view class publishes a font, and setting a
        // property it lacks must be avoided.
        if (report_.Registry().FindProperty(className, QStringLiteral("Font.Name"))) {
            report_.Registry().SetProperty(*view, QStringLiteral("Font.Name"), Variant(d.FontName));
            report_.Registry().SetProperty(*view, QStringLiteral("Font.Size"), Variant(d.FontPoints()));
        }
        // SetDesigning ran before this view existed, so the hook has to be told about it here.
        if (auto& hook = GlobalDesignerServices().Designing)
            hook(*view, true);
        band->Objects.emplace_back(static_cast<View*>(object.release()));
    } else {
        return nullptr;
    }
    Select(added);
    Changed();
    return added;
}

// Adds a memo that shows a dataset field, with a text such as [Items."Type"]. The band is that of
// the first selected object which is or has one, else the first data band of the page; without
// either nothing is added.
View* ReportDesigner::AddFieldMemo(const QString& dataSet, const QString& field)
{
    Band* band = nullptr;
    for (Component* c : selection_) {
        band = c->Kind() == ComponentKind::Band ? static_cast<Band*>(c) : BandOf(c);
        if (band)
            break;
    }
    ReportPage* page = CurrentPage();
    if (!band && page)
        for (const auto& b : page->Bands)
            if (b->IsDataBand()) {
                band = b.get();
                break;
            }
    if (!band)
        return nullptr;
    // The memo goes to the right of what already lies in the top 20 pixels of the band: a view
    // with Left 96 and Width 96 puts it at 192.
    double left = 0;
    for (const auto& v : band->Objects)
        if (v->Top < 20)
            left = std::max(left, v->Left + v->Width);
    auto* memo = static_cast<View*>(AddObject(QStringLiteral("TfrxMemoView"), band, left, 0));
    if (memo)
        report_.Registry().SetProperty(*memo, QStringLiteral("Text"),
                                       Variant(QStringLiteral("[%1.\"%2\"]").arg(dataSet, field)));
    // AddObject refreshed the window before the text was set, so the property grid and the page
    // need another turn.
    Changed();
    return memo;
}

// The owners hold the objects, so erasing them there destroys them. A selected page matches no
// branch and stays.
void ReportDesigner::DeleteSelection()
{
    for (Component* c : selection_) {
        if (c->Kind() == ComponentKind::View) {
            if (Band* band = BandOf(c))
                std::erase_if(band->Objects, [c](const auto& v) { return v.get() == c; });
        } else if (c->Kind() == ComponentKind::Band) {
            if (ReportPage* page = CurrentPage())
                std::erase_if(page->Bands, [c](const auto& b) { return b.get() == c; });
        } else if (c->Kind() == ComponentKind::DataSet) {
            std::erase_if(report_.DataSets, [c](const auto& d) { return d.get() == c; });
        }
    }
    // The pointers refer to destroyed objects from here on and must not reach the refreshes below.
    selection_.clear();
    RefreshDataTree();
    Select(nullptr);
    Changed();
}

// Views have no link to their band, so this searches all pages. Null for anything but a view.
Band* ReportDesigner::BandOf(const Component* component) const
{
    if (!component || component->Kind() != ComponentKind::View)
        return nullptr;
    for (const auto& page : report_.Pages)
        for (const auto& band : page->Bands)
            for (const auto& v : band->Objects)
                if (v.get() == component)
                    return band.get();
    return nullptr;
}

// Without add the component replaces the selection. With add it is toggled: one that is selected
// already is taken out. Null without add clears the selection.
void ReportDesigner::Select(Component* component, bool add)
{
    if (!add)
        selection_.clear();
    if (component) {
        auto it = std::find(selection_.begin(), selection_.end(), component);
        if (it == selection_.end())
            selection_.push_back(component);
        else if (add)
            selection_.erase(it);
    }
    // An empty selection turns into the current page, so its properties can be edited by clicking
    // beside the objects.
    if (selection_.empty())
        if (ReportPage* page = CurrentPage())
            selection_.push_back(page);
    if (properties_)
        properties_->Refresh();
    if (pageView_)
        pageView_->update();
}

void ReportDesigner::SelectAll(const std::vector<Component*>& components)
{
    selection_ = components;
    // Null with add leaves the list as it is and just applies the fallback to the page and the
    // refreshes.
    Select(nullptr, true);
}

// Returns whether the editor changed the component. A class without an editor gives false, and so
// does an editor that throws, after its message was shown.
bool ReportDesigner::EditComponent(Component* component)
{
    if (!component)
        return false;
    std::unique_ptr<ComponentEditor> editor = MakeComponentEditor(report_.Registry(), component->ClassName());
    if (!editor)
        return false;
    bool changed = false;
    try {
        changed = editor->Edit(*component, this);
    } catch (const Exception& e) {
        GlobalDesignerServices().ShowError(this, e.Message());
        return false;
    }
    if (changed)
        Changed();
    return changed;
}

void ReportDesigner::Preview()
{
    try {
        // The design state is off while the preview runs, so views draw as they would in a real
        // run. The built-in preview blocks, and the state comes back on both the normal and the
        // error path.
        SetDesigning(false);
        GlobalDesignerServices().Preview(this, report_);
        SetDesigning(true);
    } catch (const Exception& e) {
        SetDesigning(true);
        GlobalDesignerServices().ShowError(this, e.Message());
    }
}

// True means that the window may close. After Yes that depends on Save, so a cancelled file dialog
// or a failed write keeps the window and the edits.
bool ReportDesigner::ConfirmClose()
{
    if (!modified_)
        return true;
    const int answer = GlobalDesignerServices().AskSave(this, DesignerText(QStringLiteral("dsSaveChanges")));
    if (answer == QMessageBox::Cancel)
        return false;
    return answer != QMessageBox::Yes || Save();
}

void ReportDesigner::reject()
{
    if (ConfirmClose())
        QDialog::reject();
}

void ReportDesigner::closeEvent(QCloseEvent* event)
{
    if (!ConfirmClose()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Blocks until the window is closed and reports whether the template was saved. Edits stay in the
// report even when it was not.
bool RunReportDesigner(Report& report, QWidget* parent)
{
    ReportDesigner designer(report, parent);
    designer.exec();
    return designer.Saved();
}

namespace {

class BuiltInDesignerLauncher : public DesignerLauncher {
public:
    void ShowModal(Report& report, QWidget* owner) override { RunReportDesigner(report, owner); }
};

} // namespace

// A factory in the slot takes the place of the built-in designer. One that returns null raises an
// error and does not fall back to the built-in window.
std::unique_ptr<DesignerLauncher> CreateReportDesigner()
{
    const ReportDesignerFactory& factory = ReportDesignerFactorySlot();
    if (!factory)
        return std::make_unique<BuiltInDesignerLauncher>();
    std::unique_ptr<DesignerLauncher> designer = factory();
    if (!designer)
        throw EReportError(QStringLiteral("The report designer could not be created"));
    return designer;
}

bool OpenReportInDesigner(Report& report, const QString& fileName, QWidget* parent)
{
    // An empty name edits the report as it is. When loading fails, the message is shown and the
    // designer does not open.
    if (!fileName.isEmpty()) {
        try {
            report.LoadFromFile(fileName);
        } catch (const Exception& e) {
            GlobalDesignerServices().ShowError(parent, e.Message());
            return false;
        }
    }
    return RunReportDesigner(report, parent);
}

} // namespace platform::report
