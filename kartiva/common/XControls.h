#pragma once
// TXStringGrid: a text grid with per-row colours, per-column word wrapping or ".."
// truncation, automatic row heights, row heights counted in text lines, logical row and
// column counts that may drop below the fixed rows and columns, and batch updates. The
// grid draws its cells itself.

#include <QColor>
#include <QTableWidget>

#include <functional>
#include <vector>

// OLE colours (0x00BBGGRR, or a system colour with the high bit) as the grid draws them.
QColor ColorOfOle(uint32_t color);
uint32_t OleOfColor(const QColor& color);
constexpr uint32_t clWindow = 0x80000005;
constexpr uint32_t clWindowText = 0x80000008;
constexpr uint32_t clHighlight = 0x8000000D;
constexpr uint32_t clHighlightText = 0x8000000E;
constexpr uint32_t clBtnFace = 0x8000000F;

// Each line of text wider than width pixels ends in "..", dropping characters before the
// dots until it fits or only ".." is left.
QString TruncateToWidth(const QString& text, int width, const QFontMetrics& metrics);

class TXStringGrid : public QTableWidget {
public:
    explicit TXStringGrid(QWidget* parent = nullptr);
    ~TXStringGrid() override;

    int ColCount() const { return std::min(columnCount(), colCount_); }
    void SetColCount(int count);
    int RowCount() const { return std::min(rowCount(), rowCount_); }
    void SetRowCount(int count);
    int FixedCols() const { return fixedCols_; }
    void SetFixedCols(int count);
    int FixedRows() const { return fixedRows_; }
    void SetFixedRows(int count);

    int RowHeightsUnit() const { return unit_; }
    void SetRowHeightsUnit(int unit) { unit_ = unit; }
    int DefaultRowHeight() const { return defaultRowHeight_; }
    void SetDefaultRowHeight(int value); // in the unit
    int DefaultColWidth() const { return defaultColWidth_; }
    void SetDefaultColWidth(int value);
    int RowHeight(int row) const { return rowHeight(row); }
    void SetRowHeight(int row, int value); // in the unit; ignored under automatic heights
    int ColWidth(int col) const { return columnWidth(col); }
    void SetColWidth(int col, int value);

    bool AutoColWidths = false;
    bool AutoRowHeights() const { return autoRowHeights_; }
    void SetAutoRowHeights(bool on);
    uint32_t DefaultRowBackColor = clWindow;
    uint32_t DefaultRowForeColor = clWindowText;
    uint32_t SelBackColor = clHighlight;
    uint32_t SelForeColor = clHighlightText;
    uint32_t FixedColor = clBtnFace;
    uint32_t GridColor = clWindow;
    int BorderWidth() const { return borderWidth_; }
    void SetBorderWidth(int value);
    // Out of range: std::out_of_range.
    uint32_t RowBackColor(int row) const { return rowBack_.at(size_t(row)); }
    void SetRowBackColor(int row, uint32_t color);
    uint32_t RowForeColor(int row) const { return rowFore_.at(size_t(row)); }
    void SetRowForeColor(int row, uint32_t color);
    bool WordWrap(int col) const { return wordWrap_.at(size_t(col)); }
    void SetWordWrap(int col, bool on);

    QString Cell(int col, int row) const;
    void SetCell(int col, int row, const QString& text);
    int32_t CellData(int col, int row) const;
    void SetCellData(int col, int row, int32_t value);

    int Col() const { return std::max(currentColumn(), 0); }
    void SetCol(int col);
    int Row() const { return std::max(currentRow(), 0); }
    void SetRow(int row); // selects it and scrolls it into view
    int TopRow() const;
    void SetTopRow(int row);
    int LeftCol() const;
    void SetLeftCol(int col);
    int VisibleRowCount() const;
    int VisibleColCount() const;
    int GridHeight() const;
    int GridWidth() const;

    int UpdateCount() const { return updates_; }
    void BeginUpdate() { ++updates_; }
    void EndUpdate();

    // The pixels of lines text lines.
    int LinesHeight(int lines) const;
    void RecalcRowHeights();
    void ScrollRowIntoView();

    // What the control hands on to its events.
    std::function<void()> ColWidthsChanged;
    std::function<void()> RowHeightsChanged;
    std::function<bool(int col, int row)> CanSelectCell; // empty: every cell
    std::function<void(QString& key)> KeyPressed;         // the key's text; empty suppresses it
    std::function<void(int col, int row, QString& value)> GetEditText;
    std::function<void(int col, int row, QString& value)> GetEditMask;
    std::function<void(int col, int row, const QString& value)> SetEditText;

    // The grid options (TGridOption bits of the type library).
    bool Option(int option) const { return (options_ >> option) & 1; }
    void SetOption(int option, bool on);

    // Draws one cell as the grid shows it.
    void DrawCell(QPainter& painter, const QRect& rect, int col, int row, bool selected, bool focused) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void ApplyOptions();
    QTableWidgetItem* Item(int col, int row) const;
    QTableWidgetItem* EnsureItem(int col, int row);
    void SizesChanged(bool rows);

    int colCount_ = 0;
    int rowCount_ = 0;
    int fixedCols_ = 1;
    int fixedRows_ = 1;
    int unit_ = 0;
    int defaultRowHeight_ = 24;
    int defaultColWidth_ = 64;
    bool autoRowHeights_ = false;
    int borderWidth_ = 2;
    std::vector<uint32_t> rowBack_;
    std::vector<uint32_t> rowFore_;
    std::vector<bool> wordWrap_;
    int options_ = 0;
    int updates_ = 0;
    bool recalculating_ = false;
    bool sizing_ = false;
};
