/*
 * Presents a Qt table grid as a component object with properties, methods and events. Accessors
 * with a counterpart in the base grid or in QWidget forward to it, so the widget stays the one
 * place where that state lives. A few properties that nothing here acts on are kept in private
 * fields or answered with constants, which lets callers written for the full interface run
 * unchanged. Accessors that need a repaint, a range check or a conversion are defined in the
 * source file.
 */
#pragma once
// The control ExStringGrid: the extended string grid as a component object and the widget
// itself. Its class factory hands out the object; a host that wants the window casts the
// object it got to QWidget, and releases the control before the window it was placed in is
// destroyed. Its events go to one connected IExStringGridEvents sink.

#include "kartiva/common/XControls.h"
#include "kartiva/commonintf/Kartiva_TLB.h"
#include "platform/com/EventSink.h"

// Also returned by ErrorSource, so the registered name and the source named in errors cannot drift
// apart.
inline constexpr const char* SExStringGridProgID = "Kartiva.ExStringGrid";

// One object is both widget and component, so it has two possible owners: the component references
// and the Qt parent it is placed in. A parent that deletes it while references are still held
// leaves them dangling, which is the reason for the release order described above.
class TExStringGrid : public TXStringGrid, public TAutoObject<IExStringGrid, IConnectionPointContainer> {
public:
    TExStringGrid();
    ~TExStringGrid() override;

    // Returns null for every interface id other than DIID_IExStringGridEvents.
    ComPtr<IConnectionPoint> FindConnectionPoint(const Guid& iid) override;

    TxBorderStyle Get_BorderStyle() override;
    void Set_BorderStyle(TxBorderStyle Value) override;
    OLE_COLOR Get_Color() override { return GridColor; }
    void Set_Color(OLE_COLOR Value) override;
    // Kept for the caller to read back; this class does not draw by it. ParentColor and
    // ParentCtl3D are handled the same way.
    bool Get_Ctl3D() override { return ctl3D_; }
    void Set_Ctl3D(bool Value) override { ctl3D_ = Value; }
    OLE_COLOR Get_DefaultRowBackColor() override { return DefaultRowBackColor; }
    void Set_DefaultRowBackColor(OLE_COLOR Value) override { DefaultRowBackColor = Value; }
    OLE_COLOR Get_DefaultRowForeColor() override { return DefaultRowForeColor; }
    void Set_DefaultRowForeColor(OLE_COLOR Value) override { DefaultRowForeColor = Value; }
    // Qt widgets paint through a backing store, so the answer is fixed and an attempt to switch it
    // off is ignored.
    bool Get_DoubleBuffered() override { return true; }
    void Set_DoubleBuffered(bool) override {}
    // The drag cursor and drag mode are stored and returned, but nothing in this class starts a
    // drag from them.
    int16_t Get_DragCursor() override { return dragCursor_; }
    void Set_DragCursor(int16_t Value) override { dragCursor_ = Value; }
    TxDragMode Get_DragMode() override { return dragMode_; }
    void Set_DragMode(TxDragMode Value) override { dragMode_ = Value; }
    // Asks the view for its state instead of keeping a flag, so it turns false as soon as the user
    // ends the edit.
    bool Get_EditorMode() override { return state() == QAbstractItemView::EditingState; }
    void Set_EditorMode(bool Value) override;
    // Qt counts the parents too: a grid inside a disabled window reads as disabled even after
    // Set_Enabled(true).
    bool Get_Enabled() override { return isEnabled(); }
    void Set_Enabled(bool Value) override { setEnabled(Value); }
    OLE_COLOR Get_FixedColor() override { return FixedColor; }
    void Set_FixedColor(OLE_COLOR Value) override;
    ComPtr<IFontDisp> Get_Font() override;
    void Set_Font(IFontDisp* Value) override;
    // Assignment by reference copies the font's values just as plain assignment does; the grid
    // keeps no hold on the object, and later changes to it have no effect here.
    void SetRef_Font(IFontDisp* Value) override { Set_Font(Value); }
    bool Get_Option(int32_t Index) override { return Option(Index); }
    void Set_Option(int32_t Index, bool Value) override { SetOption(Index, Value); }
    bool Get_ParentColor() override { return parentColor_; }
    void Set_ParentColor(bool Value) override { parentColor_ = Value; }
    bool Get_ParentCtl3D() override { return parentCtl3D_; }
    void Set_ParentCtl3D(bool Value) override { parentCtl3D_ = Value; }
    OLE_COLOR Get_RowBackColor(int32_t row) override { return RowBackColor(row); }
    void Set_RowBackColor(int32_t row, OLE_COLOR Value) override { SetRowBackColor(row, Value); }
    OLE_COLOR Get_RowForeColor(int32_t row) override { return RowForeColor(row); }
    void Set_RowForeColor(int32_t row, OLE_COLOR Value) override { SetRowForeColor(row, Value); }
    OLE_COLOR Get_SelBackColor() override { return SelBackColor; }
    void Set_SelBackColor(OLE_COLOR Value) override;
    OLE_COLOR Get_SelForeColor() override { return SelForeColor; }
    void Set_SelForeColor(OLE_COLOR Value) override;
    TxScrollStyle Get_ScrollBars() override;
    void Set_ScrollBars(TxScrollStyle Value) override;
    // True only while the parents are shown as well, so it can still be false right after
    // Set_Visible(true) when the surrounding window is hidden.
    bool Get_Visible() override { return isVisible(); }
    void Set_Visible(bool Value) override { setVisible(Value); }
    bool Get_AutoColWidths() override { return AutoColWidths; }
    void Set_AutoColWidths(bool Value) override { AutoColWidths = Value; }
    bool Get_AutoRowHeights() override { return AutoRowHeights(); }
    void Set_AutoRowHeights(bool Value) override { SetAutoRowHeights(Value); }
    int32_t Get_BorderWidth() override { return BorderWidth(); }
    void Set_BorderWidth(int32_t Value) override { SetBorderWidth(Value); }
    // Cells are addressed column first, then row, the reverse of QTableWidget's own order:
    // Get_Cell(2, 5) means column 2 of row 5. Swapping the two compiles without complaint, since
    // both are int32_t.
    QString Get_Cell(int32_t col, int32_t row) override { return Cell(col, row); }
    void Set_Cell(int32_t col, int32_t row, const QString& Value) override { SetCell(col, row, Value); }
    int32_t Get_CellData(int32_t col, int32_t row) override { return CellData(col, row); }
    void Set_CellData(int32_t col, int32_t row, int32_t Value) override { SetCellData(col, row, Value); }
    int32_t Get_col() override { return Col(); }
    void Set_col(int32_t Value) override { SetCol(Value); }
    int32_t Get_ColCount() override { return ColCount(); }
    void Set_ColCount(int32_t Value) override { SetColCount(Value); }
    // Throws std::out_of_range unless col lies between 0 and the column count less one.
    // Get_RowHeights does the same for rows.
    int32_t Get_ColWidths(int32_t col) override;
    void Set_ColWidths(int32_t col, int32_t Value) override { SetColWidth(col, Value); }
    int32_t Get_DefaultColWidth() override { return DefaultColWidth(); }
    void Set_DefaultColWidth(int32_t Value) override { SetDefaultColWidth(Value); }
    int32_t Get_DefaultRowHeight() override { return DefaultRowHeight(); }
    void Set_DefaultRowHeight(int32_t Value) override { SetDefaultRowHeight(Value); }
    int32_t Get_FixedCols() override { return FixedCols(); }
    void Set_FixedCols(int32_t Value) override { SetFixedCols(Value); }
    int32_t Get_FixedRows() override { return FixedRows(); }
    void Set_FixedRows(int32_t Value) override { SetFixedRows(Value); }
    int32_t Get_GridHeight() override { return GridHeight(); }
    int32_t Get_GridWidth() override { return GridWidth(); }
    // The width is reduced to lines on or off: setting 3 reads back as 1, and 0 or a negative
    // value hides the lines.
    int32_t Get_GridLineWidth() override { return showGrid() ? 1 : 0; }
    void Set_GridLineWidth(int32_t Value) override { setShowGrid(Value > 0); }
    int32_t Get_LeftCol() override { return LeftCol(); }
    void Set_LeftCol(int32_t Value) override { SetLeftCol(Value); }
    int32_t Get_row() override { return Row(); }
    void Set_row(int32_t Value) override { SetRow(Value); }
    int32_t Get_RowCount() override { return RowCount(); }
    void Set_RowCount(int32_t Value) override { SetRowCount(Value); }
    int32_t Get_RowHeights(int32_t row) override;
    void Set_RowHeights(int32_t row, int32_t Value) override { SetRowHeight(row, Value); }
    int32_t Get_RowHeightsUnit() override { return RowHeightsUnit(); }
    void Set_RowHeightsUnit(int32_t Value) override { SetRowHeightsUnit(Value); }
    int32_t Get_TopRow() override { return TopRow(); }
    void Set_TopRow(int32_t Value) override { SetTopRow(Value); }
    int32_t Get_VisibleColCount() override { return VisibleColCount(); }
    int32_t Get_VisibleRowCount() override { return VisibleRowCount(); }
    bool Get_WordWrap(int32_t col) override { return WordWrap(col); }
    void Set_WordWrap(int32_t col, bool Value) override { SetWordWrap(col, Value); }
    // Stays 0 even when IsRightToLeft is true; the layout direction is left to Qt.
    int32_t DrawTextBiDiModeFlagsReadingOnly() override { return 0; }
    void InitiateAction() override {}
    // The two members after this one give the same answer, so text reading order and scroll bar
    // side both follow the widget's layout direction.
    bool IsRightToLeft() override { return layoutDirection() == Qt::RightToLeft; }
    bool UseRightToLeftReading() override { return IsRightToLeft(); }
    bool UseRightToLeftScrollBar() override { return IsRightToLeft(); }
    void AboutBox() override;
    // The qualified name is needed here and in EndUpdate: an unqualified call would find this
    // override again and recurse without end.
    void BeginUpdate() override { TXStringGrid::BeginUpdate(); }
    void EndUpdate() override { TXStringGrid::EndUpdate(); }
    void MouseToCell(int32_t X, int32_t Y, int32_t& ACol, int32_t& ARow) override;

protected:
    QString ErrorSource() const override { return QString::fromLatin1(SExStringGridProgID); }

private:
    // Takes args by reference so that a sink's changes reach the callback that raised the event.
    void Fire(DISPID id, std::vector<Variant>& args);

    // Created in the constructor and kept until destruction, so users test Connected() and not the
    // pointer.
    ComPtr<TEventConnection> events_;
    bool ctl3D_ = true;
    bool parentColor_ = false;
    bool parentCtl3D_ = true;
    int16_t dragCursor_ = -12;
    TxDragMode dragMode_ = dmManual;
};
