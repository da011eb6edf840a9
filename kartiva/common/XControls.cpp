/*
 * Draws and measures a text grid on top of QTableWidget, with logical row and column counts kept
 * apart from the table's own. The table holds at least one row and column more than the fixed
 * ones, and those past the logical counts shrink to size 0 when a count drops. Painting runs from
 * the delegate to DrawCell, and moves of the current cell run through a selection model that asks
 * the grid first. RecalcRowHeights measures with the same border and truncation as DrawCell, so
 * the two must change together. updates_, sizing_ and recalculating_ hold back painting, measuring
 * or events while work is under way.
 */
#include "kartiva/common/XControls.h"

#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPalette>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <stdexcept>

namespace {

// A cell's number shares the item with its text but has a role of its own, so setting one leaves
// the other alone.
constexpr int CellDataRole = Qt::UserRole + 1;
// The option bits of the type library's order.
constexpr int OptRangeSelect = 0, OptRowSizing = 1, OptColSizing = 2, OptRowMoving = 3, OptColMoving = 4,
              OptEditing = 5, OptRowSelect = 6, OptThumbTracking = 7;

// Hands painting to DrawCell and editing to a line edit, with the grid's edit handlers called on
// the way in and out. The grid's methods take the column first, unlike Qt's, so index.column()
// goes before index.row() in each call.
class TGridDelegate : public QStyledItemDelegate {
public:
    explicit TGridDelegate(TXStringGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Cells stay unpainted during a batch; the last EndUpdate updates the viewport to make up
        // for it.
        if (grid_->UpdateCount() > 0)
            return;
        grid_->DrawCell(*painter, option.rect, index.column(), index.row(),
                        option.state & QStyle::State_Selected, option.state & QStyle::State_HasFocus);
    }
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        return new QLineEdit(parent);
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        // The unchecked cast holds because createEditor makes nothing but a QLineEdit; another
        // editor type means changing setModelData as well.
        auto* line = static_cast<QLineEdit*>(editor);
        QString mask;
        if (grid_->GetEditMask)
            grid_->GetEditMask(index.column(), index.row(), mask);
        // The mask goes in before the text, because a line edit fits text to the mask in force
        // when the text is set.
        if (!mask.isEmpty())
            line->setInputMask(mask);
        QString text = grid_->Cell(index.column(), index.row());
        if (grid_->GetEditText)
            grid_->GetEditText(index.column(), index.row(), text);
        line->setText(text);
    }
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override
    {
        const QString text = static_cast<QLineEdit*>(editor)->text();
        // Stored before the handler runs, so a handler that reads the cell finds the new text.
        grid_->SetCell(index.column(), index.row(), text);
        if (grid_->SetEditText)
            grid_->SetEditText(index.column(), index.row(), text);
    }

private:
    TXStringGrid* grid_;
};

// Fixed cells are never current; the grid's handler may refuse others.
class TGridSelection : public QItemSelectionModel {
public:
    TGridSelection(QAbstractItemModel* model, TXStringGrid* grid) : QItemSelectionModel(model, grid), grid_(grid) {}

    void setCurrentIndex(const QModelIndex& index, QItemSelectionModel::SelectionFlags command) override
    {
        // An invalid index passes, since that is how the current cell is cleared.
        if (index.isValid() && !Allowed(index))
            return;
        QItemSelectionModel::setCurrentIndex(index, command);
    }
    void select(const QModelIndex& index, QItemSelectionModel::SelectionFlags command) override
    {
        if (index.isValid() && !Allowed(index))
            return;
        QItemSelectionModel::select(index, command);
    }
    void select(const QItemSelection& selection, QItemSelectionModel::SelectionFlags command) override
    {
        // Cuts the fixed rows and columns off each range. With one of each, rows 0 to 3 and
        // columns 0 to 2 become rows 1 to 3 and columns 1 to 2; a range inside row 0 gets top 1
        // below bottom 0 and is dropped. The command goes on even with nothing kept, so its
        // clearing flags still work.
        QItemSelection kept;
        for (const QItemSelectionRange& range : selection) {
            const int top = std::max(range.top(), grid_->FixedRows());
            const int left = std::max(range.left(), grid_->FixedCols());
            if (top <= range.bottom() && left <= range.right())
                kept.select(range.model()->index(top, left, range.parent()),
                            range.model()->index(range.bottom(), range.right(), range.parent()));
        }
        QItemSelectionModel::select(kept, command);
    }

private:
    bool Allowed(const QModelIndex& index) const
    {
        if (index.row() < grid_->FixedRows() || index.column() < grid_->FixedCols())
            return false;
        return !grid_->CanSelectCell || grid_->CanSelectCell(index.column(), index.row());
    }

    TXStringGrid* grid_;
};

// Reads the palette afresh on each call, so a changed palette shows at the next paint. 0x8000000D
// arrives as index 13, the highlight; an index without a case falls back to the window colour.
QColor SystemColor(uint32_t index)
{
    const QPalette palette = QApplication::palette();
    switch (index) {
    case 5: return palette.color(QPalette::Base);
    case 8: return palette.color(QPalette::Text);
    case 13: return palette.color(QPalette::Highlight);
    case 14: return palette.color(QPalette::HighlightedText);
    case 15: return palette.color(QPalette::Button);
    case 16: return palette.color(QPalette::Dark);
    case 20: return palette.color(QPalette::Light);
    default: return palette.color(QPalette::Window);
    }
}

} // namespace

// With the high bit set the low byte is a system index; otherwise red is the lowest byte.
// 0x00FFEEDD gives red 0xDD, green 0xEE and blue 0xFF.
QColor ColorOfOle(uint32_t color)
{
    if (color & 0x80000000u)
        return SystemColor(color & 0xFF);
    return QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
}

// Drops alpha. A system colour turned into a QColor and back comes out as a plain colour that no
// longer follows the palette.
uint32_t OleOfColor(const QColor& color)
{
    return uint32_t(color.red()) | uint32_t(color.green()) << 8 | uint32_t(color.blue()) << 16;
}

QString TruncateToWidth(const QString& text, int width, const QFontMetrics& metrics)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines) {
        if (metrics.horizontalAdvance(line) <= width)
            continue;
        // The first cut swaps two characters for the dots: ABCDEFGH becomes ABCDEF.. and a line of
        // one or two characters becomes the dots alone.
        line = line.left(std::max<qsizetype>(0, line.size() - 2)) + QStringLiteral("..");
        // Position size - 3 is the last character before the dots. Stopping at the bare dots ends
        // the loop when even they are too wide, and keeps that position from going negative.
        while (metrics.horizontalAdvance(line) > width && line != QStringLiteral(".."))
            line.remove(line.size() - 3, 1);
    }
    return lines.join(QLatin1Char('\n'));
}

TXStringGrid::TXStringGrid(QWidget* parent) : QTableWidget(5, 5, parent)
{
    horizontalHeader()->hide();
    verticalHeader()->hide();
    for (QHeaderView* header : {horizontalHeader(), verticalHeader()}) {
        // Sections must be able to shrink to 0, the size of spare columns and of rows in a grid
        // without logical columns.
        header->setMinimumSectionSize(0);
        header->setHighlightSections(false);
    }
    horizontalHeader()->setDefaultSectionSize(defaultColWidth_);
    verticalHeader()->setDefaultSectionSize(defaultRowHeight_);
    setItemDelegate(new TGridDelegate(this));
    // setSelectionModel does not delete the model it replaces, so the old one is deleted by hand,
    // once the view has let go of it.
    QItemSelectionModel* old = selectionModel();
    setSelectionModel(new TGridSelection(model(), this));
    delete old;
    setSelectionMode(QAbstractItemView::SingleSelection);
    setWordWrap(true);
    setShowGrid(true);
    options_ = 1 << OptThumbTracking;
    ApplyOptions();
    QObject::connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this] { SizesChanged(false); });
    QObject::connect(verticalHeader(), &QHeaderView::sectionResized, this, [this] { SizesChanged(true); });
    // Starts at the first cell that is not fixed, row 1 and column 1; TGridSelection would refuse
    // cell 0, 0.
    setCurrentCell(fixedRows_, fixedCols_);
}

TXStringGrid::~TXStringGrid() = default;

// The check keeps the shift within the eight known bits. Turning on editing, bit 5, over the
// initial 128 gives 160.
void TXStringGrid::SetOption(int option, bool on)
{
    if (option < 0 || option > OptThumbTracking)
        throw std::out_of_range("grid option");
    options_ = on ? options_ | (1 << option) : options_ & ~(1 << option);
    ApplyOptions();
}

// Derives the Qt settings from options_ alone, so it can run again after any change. One of these
// settings made directly on the table lasts only until the next SetOption.
void TXStringGrid::ApplyOptions()
{
    setSelectionMode(Option(OptRangeSelect) ? QAbstractItemView::ContiguousSelection
                                            : QAbstractItemView::SingleSelection);
    setSelectionBehavior(Option(OptRowSelect) ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
    setEditTriggers(Option(OptEditing) ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                             QAbstractItemView::AnyKeyPressed
                                       : QAbstractItemView::NoEditTriggers);
    verticalHeader()->setSectionResizeMode(Option(OptRowSizing) ? QHeaderView::Interactive : QHeaderView::Fixed);
    horizontalHeader()->setSectionResizeMode(Option(OptColSizing) ? QHeaderView::Interactive : QHeaderView::Fixed);
    verticalHeader()->setSectionsMovable(Option(OptRowMoving));
    horizontalHeader()->setSectionsMovable(Option(OptColMoving));
    verticalScrollBar()->setTracking(Option(OptThumbTracking));
    horizontalScrollBar()->setTracking(Option(OptThumbTracking));
}

// With one fixed column, a count of 0 leaves two table columns, both of width 0. Going to 3
// afterwards gives columns 0 to 2 the default width, because the second loop starts at the old
// logical count and not at the table's.
void TXStringGrid::SetColCount(int count)
{
    count = std::max(count, 0);
    const int old = colCount_;
    colCount_ = count;
    // Keeps the resizes below away from SizesChanged. Under automatic heights it would measure
    // while wordWrap_ is still too short for the new count, and at() would throw.
    sizing_ = true;
    setColumnCount(std::max(count, fixedCols_ + 1));
    for (int c = count; c < columnCount(); ++c)
        setColumnWidth(c, 0);
    for (int c = old; c < count; ++c)
        setColumnWidth(c, defaultColWidth_);
    sizing_ = false;
    wordWrap_.resize(size_t(count), false);
    RecalcRowHeights();
    viewport()->update();
}

void TXStringGrid::SetRowCount(int count)
{
    count = std::max(count, 0);
    const int old = rowCount_;
    rowCount_ = count;
    sizing_ = true;
    setRowCount(std::max(count, fixedRows_ + 1));
    for (int r = count; r < rowCount(); ++r)
        setRowHeight(r, 0);
    for (int r = old; r < count; ++r)
        setRowHeight(r, defaultRowHeight_);
    sizing_ = false;
    // Rows that stay keep their colours. New ones copy the default of this moment, so a later
    // change of DefaultRowBackColor does not reach them.
    rowBack_.resize(size_t(count), DefaultRowBackColor);
    rowFore_.resize(size_t(count), DefaultRowForeColor);
    RecalcRowHeights();
    viewport()->update();
}

// The limit is the table's own count, spare column included, so at least one column is left that
// is not fixed. With 5 columns, 0 to 4 are accepted.
void TXStringGrid::SetFixedCols(int count)
{
    if (count < 0 || count >= columnCount())
        throw std::out_of_range("fixed columns");
    fixedCols_ = count;
    viewport()->update();
}

void TXStringGrid::SetFixedRows(int count)
{
    if (count < 0 || count >= rowCount())
        throw std::out_of_range("fixed rows");
    fixedRows_ = count;
    viewport()->update();
}

// Measures that many one-letter lines in a box too high to limit them, then adds the border above
// and below. Zero lines give the border alone, 4 pixels at the default border of 2.
int TXStringGrid::LinesHeight(int lines) const
{
    QStringList text;
    for (int i = 0; i < lines; ++i)
        text << QStringLiteral("A");
    const QRect box = fontMetrics().boundingRect(QRect(0, 0, 100, 1 << 20), Qt::TextWordWrap,
                                                 text.join(QLatin1Char('\n')));
    return (lines > 0 ? box.height() : 0) + 2 * borderWidth_;
}

void TXStringGrid::SetDefaultRowHeight(int value)
{
    // Unit 0 counts pixels and unit 1 text lines; under any other unit the value is dropped and
    // the old default stays.
    int pixels;
    if (unit_ == 0)
        pixels = value;
    else if (unit_ == 1)
        pixels = LinesHeight(value);
    else
        return;
    defaultRowHeight_ = std::max(pixels, 0);
    verticalHeader()->setDefaultSectionSize(defaultRowHeight_);
    for (int r = 0; r < rowCount(); ++r)
        if (r < rowCount_ || r <= fixedRows_)
            setRowHeight(r, defaultRowHeight_);
    RecalcRowHeights();
}

void TXStringGrid::SetDefaultColWidth(int value)
{
    defaultColWidth_ = std::max(value, 0);
    horizontalHeader()->setDefaultSectionSize(defaultColWidth_);
    for (int c = 0; c < std::min(columnCount(), colCount_); ++c)
        setColumnWidth(c, defaultColWidth_);
}

void TXStringGrid::SetRowHeight(int row, int value)
{
    if (row < 0 || row >= rowCount())
        throw std::out_of_range("row");
    // Comes after the range check, so a bad row throws even while heights are automatic.
    if (autoRowHeights_)
        return;
    if (unit_ == 0)
        setRowHeight(row, std::max(value, 0));
    else if (unit_ == 1)
        setRowHeight(row, LinesHeight(value));
}

void TXStringGrid::SetColWidth(int col, int value)
{
    if (col < 0 || col >= columnCount())
        throw std::out_of_range("column");
    setColumnWidth(col, std::max(value, 0));
}

// Switching off leaves the rows at their last measured heights.
void TXStringGrid::SetAutoRowHeights(bool on)
{
    autoRowHeights_ = on;
    if (on)
        RecalcRowHeights();
}

void TXStringGrid::SetBorderWidth(int value)
{
    borderWidth_ = std::max(value, 0);
    RecalcRowHeights();
    viewport()->update();
}

void TXStringGrid::SetRowBackColor(int row, uint32_t color)
{
    // The colour list follows the logical row count, so at() throws even for a spare row the table
    // still has.
    rowBack_.at(size_t(row)) = color;
    viewport()->update();
}

void TXStringGrid::SetRowForeColor(int row, uint32_t color)
{
    rowFore_.at(size_t(row)) = color;
    viewport()->update();
}

void TXStringGrid::SetWordWrap(int col, bool on)
{
    wordWrap_.at(size_t(col)) = on;
    RecalcRowHeights();
    viewport()->update();
}

// Checks against the table's counts, so spare cells can be reached too. Null means the cell has no
// item yet, which Cell reads as an empty string and CellData as 0.
QTableWidgetItem* TXStringGrid::Item(int col, int row) const
{
    if (col < 0 || row < 0 || col >= columnCount() || row >= rowCount())
        throw std::out_of_range("cell");
    return item(row, col);
}

QTableWidgetItem* TXStringGrid::EnsureItem(int col, int row)
{
    QTableWidgetItem* it = Item(col, row);
    if (!it) {
        it = new QTableWidgetItem;
        setItem(row, col, it);
    }
    return it;
}

QString TXStringGrid::Cell(int col, int row) const
{
    QTableWidgetItem* it = Item(col, row);
    return it ? it->text() : QString();
}

// The text must be in place before measuring, which reads it back through Cell. Under automatic
// heights each call outside a batch measures the whole grid, so fill many cells between
// BeginUpdate and EndUpdate.
void TXStringGrid::SetCell(int col, int row, const QString& text)
{
    EnsureItem(col, row)->setText(text);
    RecalcRowHeights();
}

int32_t TXStringGrid::CellData(int col, int row) const
{
    QTableWidgetItem* it = Item(col, row);
    return it ? it->data(CellDataRole).toInt() : 0;
}

void TXStringGrid::SetCellData(int col, int row, int32_t value) { EnsureItem(col, row)->setData(CellDataRole, value); }

// TGridSelection may refuse the move; the old cell then stays current and nothing is thrown.
void TXStringGrid::SetCol(int col)
{
    if (col < 0 || col >= columnCount())
        throw std::out_of_range("column");
    setCurrentCell(Row(), col);
}

void TXStringGrid::SetRow(int row)
{
    if (row < 0 || row >= rowCount())
        throw std::out_of_range("row");
    setCurrentCell(row, Col());
    ScrollRowIntoView();
}

// Goes one row per pass, because the number of visible rows changes with the heights of those
// shown. At the end of the scroll bar TopRow stays put, and without the break the loop would not
// finish.
void TXStringGrid::ScrollRowIntoView()
{
    const int row = Row();
    while (row >= TopRow() + VisibleRowCount()) {
        const int top = TopRow();
        SetTopRow(top + 1);
        if (TopRow() == top)
            break;
    }
}

int TXStringGrid::TopRow() const { return std::max(fixedRows_, verticalScrollBar()->value()); }
void TXStringGrid::SetTopRow(int row) { verticalScrollBar()->setValue(row); }
int TXStringGrid::LeftCol() const { return std::max(fixedCols_, horizontalScrollBar()->value()); }
void TXStringGrid::SetLeftCol(int col) { horizontalScrollBar()->setValue(col); }

// Counts only rows that fit whole. With 100 pixels of room and rows of 24, four take 96 and a
// fifth would need 120, so the answer is 4.
int TXStringGrid::VisibleRowCount() const
{
    int height = 0;
    int count = 0;
    const int room = viewport()->height() - rowViewportPosition(TopRow()) + 0;
    for (int r = TopRow(); r < rowCount(); ++r) {
        height += rowHeight(r);
        if (height > room)
            break;
        ++count;
    }
    return count;
}

int TXStringGrid::VisibleColCount() const
{
    int width = 0;
    int count = 0;
    const int room = viewport()->width() - columnViewportPosition(LeftCol());
    for (int c = LeftCol(); c < columnCount(); ++c) {
        width += columnWidth(c);
        if (width > room)
            break;
        ++count;
    }
    return count;
}

int TXStringGrid::GridHeight() const
{
    int h = 0;
    for (int r = 0; r < rowCount(); ++r)
        h += rowHeight(r);
    return h;
}

int TXStringGrid::GridWidth() const
{
    int w = 0;
    for (int c = 0; c < columnCount(); ++c)
        w += columnWidth(c);
    return w;
}

// A surplus call leaves the counter at 0. The counter must drop before measuring, which does
// nothing while it is above 0, and measuring comes before scrolling, which depends on the row
// heights.
void TXStringGrid::EndUpdate()
{
    if (updates_ > 0)
        --updates_;
    if (updates_ == 0) {
        RecalcRowHeights();
        ScrollRowIntoView();
        viewport()->update();
    }
}

// Gives each logical row the height of its tallest cell, border included. A row without text gets
// the border twice, and without logical columns the height stays 0.
void TXStringGrid::RecalcRowHeights()
{
    if (updates_ > 0 || recalculating_ || !autoRowHeights_)
        return;
    // setRowHeight below fires sectionResized; the flag keeps SizesChanged from starting the
    // measuring again and from reporting these heights to the handler.
    recalculating_ = true;
    const QFontMetrics metrics = fontMetrics();
    const int rows = RowCount();
    const int cols = ColCount();
    for (int r = 0; r < rows; ++r) {
        int height = 0;
        for (int c = 0; c < cols; ++c) {
            const int width = std::max(columnWidth(c) - 2 * borderWidth_, 0);
            QString text = Cell(c, r);
            // Cut text is measured as it is drawn; uncut it would wrap and make the row too high.
            // At a border of 2 a column of 64 leaves 60 pixels for text.
            if (!WordWrap(c))
                text = TruncateToWidth(text, width, metrics);
            const int textHeight =
                text.isEmpty() ? 0 : metrics.boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, text).height();
            height = std::max(height, textHeight + 2 * borderWidth_);
        }
        setRowHeight(r, height);
    }
    recalculating_ = false;
}

// A new column width can change the wrapping, so heights are measured before the handler hears of
// it. A row resized under automatic heights goes back to its measured height.
void TXStringGrid::SizesChanged(bool rows)
{
    if (sizing_ || recalculating_)
        return;
    RecalcRowHeights();
    ScrollRowIntoView();
    if (rows && RowHeightsChanged)
        RowHeightsChanged();
    if (!rows && ColWidthsChanged)
        ColWidthsChanged();
}

void TXStringGrid::DrawCell(QPainter& painter, const QRect& rect, int col, int row, bool selected, bool focused) const
{
    const bool fixed = col < fixedCols_ || row < fixedRows_;
    const bool inside = col < colCount_ && row < rowCount_;
    // The order of the cases matters: a fixed cell keeps its face even outside the logical counts,
    // and selection hides the row's own colour.
    if (fixed) {
        painter.fillRect(rect, ColorOfOle(FixedColor));
        const QRect r = rect.adjusted(0, 0, -1, -1);
        painter.setPen(ColorOfOle(0x80000014));
        painter.drawLine(r.topLeft(), r.topRight());
        painter.drawLine(r.topLeft(), r.bottomLeft());
        painter.setPen(ColorOfOle(0x80000010));
        painter.drawLine(r.bottomLeft(), r.bottomRight());
        painter.drawLine(r.topRight(), r.bottomRight());
    } else if (!inside) {
        painter.fillRect(rect, ColorOfOle(GridColor));
    } else if (selected) {
        painter.fillRect(rect, ColorOfOle(SelBackColor));
    } else {
        painter.fillRect(rect, ColorOfOle(size_t(row) < rowBack_.size() ? rowBack_[size_t(row)] : DefaultRowBackColor));
    }
    if (inside) {
        uint32_t fore = size_t(row) < rowFore_.size() ? rowFore_[size_t(row)] : DefaultRowForeColor;
        if (fixed)
            fore = clWindowText;
        else if (selected)
            fore = SelForeColor;
        const QRect box = rect.adjusted(borderWidth_, borderWidth_, -borderWidth_, -borderWidth_);
        QString text = Cell(col, row);
        if (size_t(col) >= wordWrap_.size() || !wordWrap_[size_t(col)])
            text = TruncateToWidth(text, box.width(), painter.fontMetrics());
        painter.setPen(ColorOfOle(fore));
        painter.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
    }
    if (focused && !fixed && !Option(OptRowSelect)) {
        QPen pen(ColorOfOle(clWindowText), 1, Qt::DotLine);
        painter.setPen(pen);
        painter.drawRect(rect.adjusted(0, 0, -1, -1));
    }
}

void TXStringGrid::keyPressEvent(QKeyEvent* event)
{
    const QString text = event->text();
    // Keys without text, such as the arrows, go straight to the table and the handler does not
    // hear of them.
    if (text.isEmpty() || !KeyPressed) {
        QTableWidget::keyPressEvent(event);
        return;
    }
    QString key = text;
    KeyPressed(key);
    if (key.isEmpty()) {
        // Accepted although nothing was done, so the suppressed key does not travel on to the
        // parent widget.
        event->accept();
        return;
    }
    if (key == text) {
        QTableWidget::keyPressEvent(event);
        return;
    }
    // The table gets a copy of the event carrying the handler's text, with key code and modifiers
    // as pressed. Its verdict is copied back, because the sender looks at the original event.
    QKeyEvent changed(event->type(), event->key(), event->modifiers(), key, event->isAutoRepeat(), ushort(event->count()));
    QTableWidget::keyPressEvent(&changed);
    event->setAccepted(changed.isAccepted());
}
