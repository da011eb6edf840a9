/*
 * Describes the progress window, system information and string grid interfaces to callers that
 * bind late. A caller's name leads to a dispatch id, and the id together with the kind of call
 * picks the entry that runs the C++ member. Each interface hands out one table, built on first use
 * and kept for the rest of the program. The second progress window builds on the first one's
 * table, and the grid's option properties use entries made by hand. The event table differs: it
 * describes calls the grid makes to its listener.
 */
#include "kartiva/commonintf/Kartiva_TLB.h"

// The members shared by both progress window classes. A property's get and put use one id and are
// told apart by the kind of call, so id 10 with a property get reads MaxSteps and with a property
// put sets it. Canceled has no put entry: a script can ask whether the user cancelled but cannot
// set or clear the flag.
const TDispTable& IProgressWindow::DispTable()
{
    // Clients may call by number alone, as the tests do with 100 for Show and 102 for Step, so an
    // id must keep its meaning once it is in use. New members need new numbers.
    static const TDispTable table(IID_IProgressWindow, QStringLiteral("IProgressWindow"),
                                  {
                                      DispGet("Caption", 1, &IProgressWindow::Get_Caption),
                                      DispPut("Caption", 1, &IProgressWindow::Set_Caption),
                                      DispGet("Description", 2, &IProgressWindow::Get_Description),
                                      DispPut("Description", 2, &IProgressWindow::Set_Description),
                                      DispGet("MaxSteps", 10, &IProgressWindow::Get_MaxSteps),
                                      DispPut("MaxSteps", 10, &IProgressWindow::Set_MaxSteps),
                                      DispGet("Canceled", 50, &IProgressWindow::Get_Canceled),
                                      DispMethod("Show", 100, &IProgressWindow::Show, {"cancelAllowed"}),
                                      DispMethod("Hide", 101, &IProgressWindow::Hide),
                                      DispMethod("Step", 102, &IProgressWindow::Step),
                                  });
    return table;
}

// Lists just the members the second interface adds and passes the first interface's table as the
// base, so an object of this class also answers ids 1 to 102. The added ids must not collide with
// those. Because the base table is requested while this one is being built, it is finished first
// and destroyed last, and the pointer to it stays good.
const TDispTable& IProgressWindow2::DispTable()
{
    static const TDispTable table(IID_IProgressWindow2, QStringLiteral("IProgressWindow2"),
                                  {
                                      DispMethod("XShow", 200, &IProgressWindow2::XShow,
                                                 {"cancelAllowed", "cancelConfirmation"}),
                                      DispMethod("ShowWithLog", 201, &IProgressWindow2::ShowWithLog,
                                                 {"cancelAllowed", "cancelConfirmation"}),
                                      DispMethod("AddLogEntry", 210, &IProgressWindow2::AddLogEntry, {"line"}),
                                      DispMethod("ClearLog", 211, &IProgressWindow2::ClearLog),
                                  },
                                  &IProgressWindow::DispTable());
    return table;
}

// Both properties have a get entry and no put: the answers come from the system and cannot be set
// by a caller.
const TDispTable& ISysInfo::DispTable()
{
    static const TDispTable table(IID_ISysInfo, QStringLiteral("ISysInfo"),
                                  {
                                      DispGet("OSPlatform", 1, &ISysInfo::Get_OSPlatform),
                                      DispGet("OSVersion", 2, &ISysInfo::Get_OSVersion),
                                  });
    return table;
}

namespace {

using G = IExStringGrid;

// The eight option properties share one pair of members, by their option bit.
TDispMember OptionGet(const char* name, DISPID id, int32_t option)
{
    // Filled in by hand because the option number has to be bound to the entry. With a plain
    // property entry the number would be an argument the script must pass, as row is for
    // RowBackColor; this way OptEditing takes none and still reaches Get_Option(5).
    TDispMember m;
    m.Name = QString::fromLatin1(name);
    m.Id = id;
    m.Kind = DISPATCH_PROPERTYGET;
    m.ResultType = VT_BOOL;
    // The option is captured by value, since the entry lives on in the table long after this
    // function returns. The cast is unchecked, so such an entry belongs only in the table of
    // IExStringGrid, where self is known to be a grid.
    m.Invoke = [option](IUnknown* self, std::vector<Variant>&, Variant& result) {
        result = Variant(static_cast<G*>(self)->Get_Option(option));
    };
    return m;
}

// The counterpart of OptionGet. It must be given the same id and option number as its getter, or a
// script would read one option and write another. A put gives nothing back, so no result type is
// set.
TDispMember OptionPut(const char* name, DISPID id, int32_t option)
{
    TDispMember m;
    m.Name = QString::fromLatin1(name);
    m.Id = id;
    m.Kind = DISPATCH_PROPERTYPUT;
    // The new value is the single declared argument, named Value like that of the grid's other
    // puts, and typed as a boolean.
    TDispParam value;
    value.Name = QStringLiteral("Value");
    value.Type = VT_BOOL;
    m.Params.push_back(value);
    // at(0) throws when the argument list is empty, so a put without a value cannot read past the
    // end.
    m.Invoke = [option](IUnknown* self, std::vector<Variant>& args, Variant&) {
        static_cast<G*>(self)->Set_Option(option, args.at(0).AsBoolean());
    };
    return m;
}

} // namespace

// The grid's properties and methods. For indexed properties the names follow the order of the
// member's parameters, with the new value last: Cell(2, 5) = "x" arrives as col 2, row 5 and Value
// "x", column before row. GridHeight, GridWidth, VisibleColCount and VisibleRowCount have no put
// entry. Font has a third entry for assignment by reference, the form a script's Set statement
// uses, beside the put for plain assignment.
const TDispTable& IExStringGrid::DispTable()
{
    // The option numbers run from 0 to 7 and are positions, not masks; each property's id is its
    // option number plus 13, so OptColSizing is option 2 with id 15. The numbering has gaps, such
    // as 29 and 54 to 69, so ids cannot be worked out by counting entries.
    static const TDispTable table(IID_IExStringGrid, QStringLiteral("IExStringGrid"),
                                  {
                                      DispGet("BorderStyle", 1, &G::Get_BorderStyle),
                                      DispPut("BorderStyle", 1, &G::Set_BorderStyle, {"Value"}),
                                      DispGet("Color", 2, &G::Get_Color),
                                      DispPut("Color", 2, &G::Set_Color, {"Value"}),
                                      DispGet("Ctl3D", 3, &G::Get_Ctl3D),
                                      DispPut("Ctl3D", 3, &G::Set_Ctl3D, {"Value"}),
                                      DispGet("DefaultRowBackColor", 4, &G::Get_DefaultRowBackColor),
                                      DispPut("DefaultRowBackColor", 4, &G::Set_DefaultRowBackColor, {"Value"}),
                                      DispGet("DefaultRowForeColor", 5, &G::Get_DefaultRowForeColor),
                                      DispPut("DefaultRowForeColor", 5, &G::Set_DefaultRowForeColor, {"Value"}),
                                      DispGet("DoubleBuffered", 6, &G::Get_DoubleBuffered),
                                      DispPut("DoubleBuffered", 6, &G::Set_DoubleBuffered, {"Value"}),
                                      DispGet("DragCursor", 7, &G::Get_DragCursor),
                                      DispPut("DragCursor", 7, &G::Set_DragCursor, {"Value"}),
                                      DispGet("DragMode", 8, &G::Get_DragMode),
                                      DispPut("DragMode", 8, &G::Set_DragMode, {"Value"}),
                                      DispGet("EditorMode", 9, &G::Get_EditorMode),
                                      DispPut("EditorMode", 9, &G::Set_EditorMode, {"Value"}),
                                      DispGet("Enabled", 10, &G::Get_Enabled),
                                      DispPut("Enabled", 10, &G::Set_Enabled, {"Value"}),
                                      DispGet("FixedColor", 11, &G::Get_FixedColor),
                                      DispPut("FixedColor", 11, &G::Set_FixedColor, {"Value"}),
                                      DispGet("Font", 12, &G::Get_Font),
                                      DispPut("Font", 12, &G::Set_Font, {"Value"}),
                                      DispPutRef("Font", 12, &G::SetRef_Font, {"Value"}),
                                      OptionGet("OptRangeSelect", 13, 0),
                                      OptionPut("OptRangeSelect", 13, 0),
                                      OptionGet("OptRowSizing", 14, 1),
                                      OptionPut("OptRowSizing", 14, 1),
                                      OptionGet("OptColSizing", 15, 2),
                                      OptionPut("OptColSizing", 15, 2),
                                      OptionGet("OptRowMoving", 16, 3),
                                      OptionPut("OptRowMoving", 16, 3),
                                      OptionGet("OptColMoving", 17, 4),
                                      OptionPut("OptColMoving", 17, 4),
                                      OptionGet("OptEditing", 18, 5),
                                      OptionPut("OptEditing", 18, 5),
                                      OptionGet("OptRowSelect", 19, 6),
                                      OptionPut("OptRowSelect", 19, 6),
                                      OptionGet("OptThumbTracking", 20, 7),
                                      OptionPut("OptThumbTracking", 20, 7),
                                      DispGet("ParentColor", 21, &G::Get_ParentColor),
                                      DispPut("ParentColor", 21, &G::Set_ParentColor, {"Value"}),
                                      DispGet("ParentCtl3D", 22, &G::Get_ParentCtl3D),
                                      DispPut("ParentCtl3D", 22, &G::Set_ParentCtl3D, {"Value"}),
                                      DispGet("RowBackColor", 23, &G::Get_RowBackColor, {"row"}),
                                      DispPut("RowBackColor", 23, &G::Set_RowBackColor, {"row", "Value"}),
                                      DispGet("RowForeColor", 24, &G::Get_RowForeColor, {"row"}),
                                      DispPut("RowForeColor", 24, &G::Set_RowForeColor, {"row", "Value"}),
                                      DispGet("SelBackColor", 25, &G::Get_SelBackColor),
                                      DispPut("SelBackColor", 25, &G::Set_SelBackColor, {"Value"}),
                                      DispGet("SelForeColor", 26, &G::Get_SelForeColor),
                                      DispPut("SelForeColor", 26, &G::Set_SelForeColor, {"Value"}),
                                      DispGet("ScrollBars", 27, &G::Get_ScrollBars),
                                      DispPut("ScrollBars", 27, &G::Set_ScrollBars, {"Value"}),
                                      DispGet("Visible", 28, &G::Get_Visible),
                                      DispPut("Visible", 28, &G::Set_Visible, {"Value"}),
                                      DispGet("AutoColWidths", 30, &G::Get_AutoColWidths),
                                      DispPut("AutoColWidths", 30, &G::Set_AutoColWidths, {"Value"}),
                                      DispGet("AutoRowHeights", 31, &G::Get_AutoRowHeights),
                                      DispPut("AutoRowHeights", 31, &G::Set_AutoRowHeights, {"Value"}),
                                      DispGet("BorderWidth", 32, &G::Get_BorderWidth),
                                      DispPut("BorderWidth", 32, &G::Set_BorderWidth, {"Value"}),
                                      DispGet("Cell", 33, &G::Get_Cell, {"col", "row"}),
                                      DispPut("Cell", 33, &G::Set_Cell, {"col", "row", "Value"}),
                                      DispGet("CellData", 34, &G::Get_CellData, {"col", "row"}),
                                      DispPut("CellData", 34, &G::Set_CellData, {"col", "row", "Value"}),
                                      DispGet("col", 35, &G::Get_col),
                                      DispPut("col", 35, &G::Set_col, {"Value"}),
                                      DispGet("ColCount", 36, &G::Get_ColCount),
                                      DispPut("ColCount", 36, &G::Set_ColCount, {"Value"}),
                                      DispGet("ColWidths", 37, &G::Get_ColWidths, {"col"}),
                                      DispPut("ColWidths", 37, &G::Set_ColWidths, {"col", "Value"}),
                                      DispGet("DefaultColWidth", 38, &G::Get_DefaultColWidth),
                                      DispPut("DefaultColWidth", 38, &G::Set_DefaultColWidth, {"Value"}),
                                      DispGet("DefaultRowHeight", 39, &G::Get_DefaultRowHeight),
                                      DispPut("DefaultRowHeight", 39, &G::Set_DefaultRowHeight, {"Value"}),
                                      DispGet("FixedCols", 40, &G::Get_FixedCols),
                                      DispPut("FixedCols", 40, &G::Set_FixedCols, {"Value"}),
                                      DispGet("FixedRows", 41, &G::Get_FixedRows),
                                      DispPut("FixedRows", 41, &G::Set_FixedRows, {"Value"}),
                                      DispGet("GridHeight", 42, &G::Get_GridHeight),
                                      DispGet("GridWidth", 43, &G::Get_GridWidth),
                                      DispGet("GridLineWidth", 44, &G::Get_GridLineWidth),
                                      DispPut("GridLineWidth", 44, &G::Set_GridLineWidth, {"Value"}),
                                      DispGet("LeftCol", 45, &G::Get_LeftCol),
                                      DispPut("LeftCol", 45, &G::Set_LeftCol, {"Value"}),
                                      DispGet("row", 46, &G::Get_row),
                                      DispPut("row", 46, &G::Set_row, {"Value"}),
                                      DispGet("RowCount", 47, &G::Get_RowCount),
                                      DispPut("RowCount", 47, &G::Set_RowCount, {"Value"}),
                                      DispGet("RowHeights", 48, &G::Get_RowHeights, {"row"}),
                                      DispPut("RowHeights", 48, &G::Set_RowHeights, {"row", "Value"}),
                                      DispGet("RowHeightsUnit", 49, &G::Get_RowHeightsUnit),
                                      DispPut("RowHeightsUnit", 49, &G::Set_RowHeightsUnit, {"Value"}),
                                      DispGet("TopRow", 50, &G::Get_TopRow),
                                      DispPut("TopRow", 50, &G::Set_TopRow, {"Value"}),
                                      DispGet("VisibleColCount", 51, &G::Get_VisibleColCount),
                                      DispGet("VisibleRowCount", 52, &G::Get_VisibleRowCount),
                                      DispGet("WordWrap", 53, &G::Get_WordWrap, {"col"}),
                                      DispPut("WordWrap", 53, &G::Set_WordWrap, {"col", "Value"}),
                                      DispMethod("DrawTextBiDiModeFlagsReadingOnly", 70, &G::DrawTextBiDiModeFlagsReadingOnly),
                                      DispMethod("InitiateAction", 71, &G::InitiateAction),
                                      DispMethod("IsRightToLeft", 72, &G::IsRightToLeft),
                                      DispMethod("UseRightToLeftReading", 73, &G::UseRightToLeftReading),
                                      DispMethod("UseRightToLeftScrollBar", 80, &G::UseRightToLeftScrollBar),
                                      DispMethod("AboutBox", 81, &G::AboutBox),
                                      DispMethod("BeginUpdate", 90, &G::BeginUpdate),
                                      DispMethod("EndUpdate", 91, &G::EndUpdate),
                                      DispMethod("MouseToCell", 100, &G::MouseToCell, {"X", "Y", "ACol", "ARow"}),
                                  });
    return table;
}

// Events run the other way: the grid is the caller and the client's handler the target. The
// entries therefore hold a name, an id and the argument types, but no C++ member to run.
const TDispTable& IExStringGridEvents::DispTable()
{
    // An in-out argument lets the handler write an answer back: the mask or text to edit, the key,
    // or whether a cell may be selected. In OnSetEditText the value goes one way, because the
    // handler is being told the text, not asked for it.
    static const TDispTable table(DIID_IExStringGridEvents, QStringLiteral("IExStringGridEvents"),
                                  {
                                      DispEvent("OnClick", 201),
                                      DispEvent("OnDblClick", 203),
                                      DispEvent("OnGetEditMask", 204,
                                                {P("ACol", VT_I4), P("ARow", VT_I4), P::InOut("Value", VT_BSTR)}),
                                      DispEvent("OnGetEditText", 205,
                                                {P("ACol", VT_I4), P("ARow", VT_I4), P::InOut("Value", VT_BSTR)}),
                                      DispEvent("OnKeyPress", 206, {P::InOut("Key", VT_I2)}),
                                      DispEvent("OnSelectCell", 208,
                                                {P("ACol", VT_I4), P("ARow", VT_I4), P::InOut("CanSelect", VT_BOOL)}),
                                      DispEvent("OnSetEditText", 209,
                                                {P("ACol", VT_I4), P("ARow", VT_I4), P("Value", VT_BSTR)}),
                                      DispEvent("OnTopLeftChanged", 210),
                                  });
    return table;
}
