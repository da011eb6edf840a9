/*
 * Declares the contracts through which the program and its libraries meet: abstract C++ interfaces
 * over IDispatch, with the GUIDs that identify them. The numbers behind the members are dispatch
 * ids, and a setter shares the id of the getter above it. Early-bound callers go through the
 * virtual functions, late-bound ones through the ids that each interface describes in its
 * DispTable. The same operation is thus reachable in two ways, and declaration, id and table have
 * to change together. No state is kept here; it belongs to the implementing objects.
 */
#pragma once
// The type library "Kartiva" of the common component library, as far as the rest of the
// family and the program use it: the progress sink of long transfers. The GPS library hands
// it from its receiver object to the receiver servers unchanged (it may be nil); the
// program implements it with its own progress window.

#include "platform/com/DispTable.h"

// These values are the binary contract: a client asks for an interface by its GUID and then relies
// on the order of the virtual functions. Reordering or inserting members under the same IID breaks
// clients that are already built.
constexpr Guid LIBID_Kartiva = "{D56A72B0-243B-11D6-B30B-00104B59AEE9}"_guid;
constexpr Guid IID_IProgressWindow = "{D56A72B1-243B-11D6-B30B-00104B59AEE9}"_guid;

// Dual interface "Dispatch-Schnittstelle für ProgressWindow-Objekt". A member that fails
// raises; through late binding the caller receives an error result.
class IProgressWindow : public IDispatch {
public:
    using Base = IDispatch;
    static constexpr Guid IID = IID_IProgressWindow;
    // Being static, IID, Base and DispTable are hidden by a derived interface, not overridden.
    // Which table is meant depends on the interface named in the code, not on the object behind
    // the pointer.
    static const TDispTable& DispTable();

    virtual QString Get_Caption() = 0;                      // 1
    virtual void Set_Caption(const QString& Value) = 0;
    virtual QString Get_Description() = 0;                  // 2
    virtual void Set_Description(const QString& Value) = 0;
    virtual int32_t Get_MaxSteps() = 0;                     // 10: 0 or less, a task of open length
    virtual void Set_MaxSteps(int32_t Value) = 0;
    // The interface has no event for a cancel, so a long task has to ask for this value between
    // its steps.
    virtual bool Get_Canceled() = 0;                        // 50: true once the user cancelled
    virtual void Show(bool cancelAllowed) = 0;              // 100
    virtual void Hide() = 0;                                // 101
    virtual void Step() = 0;                                // 102

protected:
    // Protected and not virtual, so that deleting through an interface pointer does not compile.
    // Holders give an object up through Release, as COM's reference counting requires.
    ~IProgressWindow() = default;
};

// An IID names an interface and a CLSID a class that can be created. Both have the type Guid, so
// the compiler does not notice when one is passed for the other.
constexpr Guid IID_IProgressWindow2 = "{24835B50-F616-11D6-B424-00104B59AEE9}"_guid;
constexpr Guid CLSID_ProgressWindow = "{D56A72B5-243B-11D6-B30B-00104B59AEE9}"_guid;
constexpr Guid CLSID_ProgressWindow2 = "{1615CD22-F70B-11D6-B426-00104B59AEE9}"_guid;
constexpr Guid IID_ISysInfo = "{580D7DC0-56AD-11D6-B368-00104B59AEE9}"_guid;
constexpr Guid CLSID_SysInfo = "{580D7DC4-56AD-11D6-B368-00104B59AEE9}"_guid;

// The progress window with confirmation of Cancel and a log.
class IProgressWindow2 : public IProgressWindow {
public:
    using Base = IProgressWindow;
    // The inheritance puts the parent's functions first, so a pointer to this interface also
    // serves where IProgressWindow is expected. The opposite direction needs QueryInterface, since
    // an object may offer the older interface alone.
    static constexpr Guid IID = IID_IProgressWindow2;
    static const TDispTable& DispTable();

    // A name of its own instead of a second Show: an overload declared here would hide the
    // inherited Show(bool) in C++, and late binding by name could not tell the two apart.
    virtual void XShow(bool cancelAllowed, bool cancelConfirmation) = 0;       // 200
    virtual void ShowWithLog(bool cancelAllowed, bool cancelConfirmation) = 0; // 201
    virtual void AddLogEntry(const QString& line) = 0;                         // 210
    virtual void ClearLog() = 0;                                               // 211

protected:
    ~IProgressWindow2() = default;
};

// "Dispatch-Schnittstelle für SysInfo-Objekt": the platform and major version of the
// operating system.
class ISysInfo : public IDispatch {
public:
    using Base = IDispatch;
    static constexpr Guid IID = IID_ISysInfo;
    static const TDispTable& DispTable();

    virtual int32_t Get_OSPlatform() = 0; // 1
    virtual int32_t Get_OSVersion() = 0;  // 2

protected:
    ~ISysInfo() = default;
};

// ---------------------------------------------------------------------------------------
// The extended string grid control

#include "platform/com/AxCtrls.h"

// The DIID prefix marks an interface reached through dispatch alone, here the events that the
// control sends to its container.
constexpr Guid IID_IExStringGrid = "{5C9C29D4-2C34-4514-8A66-CB537C952D2C}"_guid;
constexpr Guid DIID_IExStringGridEvents = "{4AE2AB8E-230D-4855-B4AE-520B2B770929}"_guid;
constexpr Guid CLSID_ExStringGrid = "{46C60BC3-C458-42E3-A634-981953A10325}"_guid;

// The values combine as bits, ssBoth being 1 + 2 = 3. They cross the interface as 32-bit numbers,
// hence the fixed underlying type and the explicit values.
enum TxScrollStyle : int32_t { ssNone = 0, ssHorizontal = 1, ssVertical = 2, ssBoth = 3 };

// "Dispatch-Schnittstelle für ExStringGrid-Element".
class IExStringGrid : public IDispatch {
public:
    using Base = IDispatch;
    static constexpr Guid IID = IID_IExStringGrid;
    static const TDispTable& DispTable();

    virtual TxBorderStyle Get_BorderStyle() = 0; // 1
    virtual void Set_BorderStyle(TxBorderStyle Value) = 0;
    // An OLE_COLOR may hold a system colour index, marked by the high byte 0x80, instead of an RGB
    // value. It has to be translated before its bytes are used as red, green and blue.
    virtual OLE_COLOR Get_Color() = 0; // 2
    virtual void Set_Color(OLE_COLOR Value) = 0;
    virtual bool Get_Ctl3D() = 0; // 3
    virtual void Set_Ctl3D(bool Value) = 0;
    virtual OLE_COLOR Get_DefaultRowBackColor() = 0; // 4
    virtual void Set_DefaultRowBackColor(OLE_COLOR Value) = 0;
    virtual OLE_COLOR Get_DefaultRowForeColor() = 0; // 5
    virtual void Set_DefaultRowForeColor(OLE_COLOR Value) = 0;
    virtual bool Get_DoubleBuffered() = 0; // 6
    virtual void Set_DoubleBuffered(bool Value) = 0;
    virtual int16_t Get_DragCursor() = 0; // 7
    virtual void Set_DragCursor(int16_t Value) = 0;
    virtual TxDragMode Get_DragMode() = 0; // 8
    virtual void Set_DragMode(TxDragMode Value) = 0;
    virtual bool Get_EditorMode() = 0; // 9
    virtual void Set_EditorMode(bool Value) = 0;
    virtual bool Get_Enabled() = 0; // 10
    virtual void Set_Enabled(bool Value) = 0;
    virtual OLE_COLOR Get_FixedColor() = 0; // 11
    virtual void Set_FixedColor(OLE_COLOR Value) = 0;
    virtual ComPtr<IFontDisp> Get_Font() = 0; // 12
    virtual void Set_Font(IFontDisp* Value) = 0;
    // Automation knows two ways to assign an object property, by value and by reference. Both
    // setters share id 12 with the getter, and the kind of call decides which of them is meant.
    virtual void SetRef_Font(IFontDisp* Value) = 0;
    // 13 to 20: the grid options, by their bit (TGridOption below).
    virtual bool Get_Option(int32_t Option) = 0;
    virtual void Set_Option(int32_t Option, bool Value) = 0;
    virtual bool Get_ParentColor() = 0; // 21
    virtual void Set_ParentColor(bool Value) = 0;
    virtual bool Get_ParentCtl3D() = 0; // 22
    virtual void Set_ParentCtl3D(bool Value) = 0;
    virtual OLE_COLOR Get_RowBackColor(int32_t row) = 0; // 23
    virtual void Set_RowBackColor(int32_t row, OLE_COLOR Value) = 0;
    virtual OLE_COLOR Get_RowForeColor(int32_t row) = 0; // 24
    virtual void Set_RowForeColor(int32_t row, OLE_COLOR Value) = 0;
    virtual OLE_COLOR Get_SelBackColor() = 0; // 25
    virtual void Set_SelBackColor(OLE_COLOR Value) = 0;
    virtual OLE_COLOR Get_SelForeColor() = 0; // 26
    virtual void Set_SelForeColor(OLE_COLOR Value) = 0;
    virtual TxScrollStyle Get_ScrollBars() = 0; // 27
    virtual void Set_ScrollBars(TxScrollStyle Value) = 0;
    virtual bool Get_Visible() = 0; // 28
    virtual void Set_Visible(bool Value) = 0;
    virtual bool Get_AutoColWidths() = 0; // 30
    virtual void Set_AutoColWidths(bool Value) = 0;
    virtual bool Get_AutoRowHeights() = 0; // 31
    virtual void Set_AutoRowHeights(bool Value) = 0;
    virtual int32_t Get_BorderWidth() = 0; // 32
    virtual void Set_BorderWidth(int32_t Value) = 0;
    virtual QString Get_Cell(int32_t col, int32_t row) = 0; // 33
    // The column comes before the row, as in CellData and MouseToCell. Both are int32_t, so
    // swapped arguments compile without a warning.
    virtual void Set_Cell(int32_t col, int32_t row, const QString& Value) = 0;
    // The attached value has 32 bits on every platform, so it can carry an index or key but not a
    // 64-bit pointer.
    virtual int32_t Get_CellData(int32_t col, int32_t row) = 0; // 34
    virtual void Set_CellData(int32_t col, int32_t row, int32_t Value) = 0;
    virtual int32_t Get_col() = 0; // 35
    virtual void Set_col(int32_t Value) = 0;
    virtual int32_t Get_ColCount() = 0; // 36
    virtual void Set_ColCount(int32_t Value) = 0;
    virtual int32_t Get_ColWidths(int32_t col) = 0; // 37
    virtual void Set_ColWidths(int32_t col, int32_t Value) = 0;
    virtual int32_t Get_DefaultColWidth() = 0; // 38
    virtual void Set_DefaultColWidth(int32_t Value) = 0;
    virtual int32_t Get_DefaultRowHeight() = 0; // 39
    virtual void Set_DefaultRowHeight(int32_t Value) = 0;
    virtual int32_t Get_FixedCols() = 0; // 40
    virtual void Set_FixedCols(int32_t Value) = 0;
    virtual int32_t Get_FixedRows() = 0; // 41
    virtual void Set_FixedRows(int32_t Value) = 0;
    virtual int32_t Get_GridHeight() = 0; // 42
    virtual int32_t Get_GridWidth() = 0;  // 43
    virtual int32_t Get_GridLineWidth() = 0; // 44
    virtual void Set_GridLineWidth(int32_t Value) = 0;
    virtual int32_t Get_LeftCol() = 0; // 45
    virtual void Set_LeftCol(int32_t Value) = 0;
    virtual int32_t Get_row() = 0; // 46
    virtual void Set_row(int32_t Value) = 0;
    virtual int32_t Get_RowCount() = 0; // 47
    virtual void Set_RowCount(int32_t Value) = 0;
    virtual int32_t Get_RowHeights(int32_t row) = 0; // 48
    virtual void Set_RowHeights(int32_t row, int32_t Value) = 0;
    virtual int32_t Get_RowHeightsUnit() = 0; // 49
    virtual void Set_RowHeightsUnit(int32_t Value) = 0;
    virtual int32_t Get_TopRow() = 0; // 50
    virtual void Set_TopRow(int32_t Value) = 0;
    virtual int32_t Get_VisibleColCount() = 0; // 51
    virtual int32_t Get_VisibleRowCount() = 0; // 52
    virtual bool Get_WordWrap(int32_t col) = 0; // 53
    virtual void Set_WordWrap(int32_t col, bool Value) = 0;
    virtual int32_t DrawTextBiDiModeFlagsReadingOnly() = 0; // 70
    virtual void InitiateAction() = 0;                      // 71
    virtual bool IsRightToLeft() = 0;                       // 72
    virtual bool UseRightToLeftReading() = 0;               // 73
    virtual bool UseRightToLeftScrollBar() = 0;             // 80
    virtual void AboutBox() = 0;                            // 81
    virtual void BeginUpdate() = 0;                         // 90
    virtual void EndUpdate() = 0;                           // 91
    // ACol and ARow are results. There is no return value, so a caller can judge a point only by
    // the numbers it gets back.
    virtual void MouseToCell(int32_t X, int32_t Y, int32_t& ACol, int32_t& ARow) = 0; // 100

protected:
    ~IExStringGrid() = default;
};

// The grid options of dispatch ids 13 to 20, in that order.
enum TGridOption : int32_t {
    // The values are positions from 0 to 7, not masks, and the dispatch id is 13 plus the
    // position: goEditing is 5 and so has id 18. Inserting or moving an entry would shift the
    // meaning of the ids after it.
    goRangeSelect, goRowSizing, goColSizing, goRowMoving, goColMoving, goEditing, goRowSelect, goThumbTracking
};

// "Ereignis-Schnittstelle für ExStringGrid-Element": a pure dispatch interface.
class IExStringGridEvents : public IDispatch {
public:
    using Base = IDispatch;
    static constexpr Guid IID = DIID_IExStringGridEvents;
    // The interface adds no virtual functions, because a sink receives its events through
    // IDispatch::Invoke. The table is therefore the place that ties an event's id to its
    // arguments.
    static const TDispTable& DispTable();

protected:
    ~IExStringGridEvents() = default;
};
