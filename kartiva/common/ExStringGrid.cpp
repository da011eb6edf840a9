/*
 * Connects the grid widget to the component world: Qt signals and the base grid's callback members
 * become numbered dispatch events, and the property accessors that need more than a plain forward
 * live here. The constructor does the wiring once, and from then on every event goes out through
 * Fire to the single connection object in events_. Where a sink may answer, it changes the
 * argument vector in place and the callback reads the element back after Fire returns.
 */
#include "kartiva/common/ExStringGrid.h"

#include "kartiva/commonintf/FontDisp.h"
#include "model/DialogService.h"

#include <QScrollBar>

#include <stdexcept>

TExStringGrid::TExStringGrid() : events_(new TEventConnection(IExStringGridEvents::DispTable()))
{
    QObject::connect(this, &QTableWidget::cellClicked, this, [this] {
        std::vector<Variant> none;
        Fire(201, none);
    });
    QObject::connect(this, &QTableWidget::cellDoubleClicked, this, [this] {
        std::vector<Variant> none;
        Fire(203, none);
    });
    // Both scroll bars share this handler, so event 210 does not say which way the grid moved; a
    // sink asks for the new position itself.
    auto topLeft = [this] {
        std::vector<Variant> none;
        Fire(210, none);
    };
    QObject::connect(verticalScrollBar(), &QScrollBar::valueChanged, this, topLeft);
    QObject::connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, topLeft);
    // Event 206 carries the low byte of the first character, so with a sink connected the key must
    // not be empty. An answer of 0 swallows the key, an unchanged value keeps the original string,
    // and another value replaces it: 'a' goes out as 97, and a sink that writes 65 turns it into
    // 'A'.
    KeyPressed = [this](QString& key) {
        if (!events_->Connected())
            return;
        const int16_t before = int16_t(key.at(0).unicode() & 0xFF);
        std::vector<Variant> args{Variant(before)};
        Fire(206, args);
        const int16_t after = int16_t(args[0].AsSmallint() & 0xFF);
        if (after == 0)
            key.clear();
        else if (after != before)
            key = QString(QChar(after));
    };
    // Without a sink each cell may be selected. With one, the answer starts as true, so a sink
    // that ignores the event permits the selection.
    CanSelectCell = [this](int col, int row) {
        if (!events_->Connected())
            return true;
        std::vector<Variant> args{Variant(int32_t(col)), Variant(int32_t(row)), Variant(true)};
        Fire(208, args);
        return args[2].AsBoolean();
    };
    // No test for a sink is needed: Fire then leaves args alone, and the value that came in is
    // written back unchanged.
    GetEditText = [this](int col, int row, QString& value) {
        std::vector<Variant> args{Variant(int32_t(col)), Variant(int32_t(row)), Variant(value)};
        Fire(205, args);
        value = args[2].AsString();
    };
    GetEditMask = [this](int col, int row, QString& value) {
        std::vector<Variant> args{Variant(int32_t(col)), Variant(int32_t(row)), Variant(value)};
        Fire(204, args);
        value = args[2].AsString();
    };
    SetEditText = [this](int col, int row, const QString& value) {
        std::vector<Variant> args{Variant(int32_t(col)), Variant(int32_t(row)), Variant(value)};
        Fire(209, args);
    };
}

TExStringGrid::~TExStringGrid()
{
    // These lambdas read events_, which is destroyed before the base grid is. Dropping them keeps
    // the grid's teardown from reaching the dead member through them.
    CanSelectCell = nullptr;
    KeyPressed = nullptr;
}

void TExStringGrid::Fire(DISPID id, std::vector<Variant>& args)
{
    if (events_->Connected())
        events_->Fire(id, args);
}

ComPtr<IConnectionPoint> TExStringGrid::FindConnectionPoint(const Guid& iid)
{
    if (iid == DIID_IExStringGridEvents)
        return ComPtr<IConnectionPoint>(events_.Get());
    return nullptr;
}

TxBorderStyle TExStringGrid::Get_BorderStyle() { return frameShape() == QFrame::NoFrame ? bsNone : bsSingle; }

void TExStringGrid::Set_BorderStyle(TxBorderStyle Value)
{
    setFrameShape(Value == bsNone ? QFrame::NoFrame : QFrame::StyledPanel);
}

// The colour is a plain field, so storing it paints nothing; update() queues the repaint.
void TExStringGrid::Set_Color(OLE_COLOR Value)
{
    GridColor = Value;
    viewport()->update();
}

void TExStringGrid::Set_FixedColor(OLE_COLOR Value)
{
    FixedColor = Value;
    viewport()->update();
}

void TExStringGrid::Set_SelBackColor(OLE_COLOR Value)
{
    SelBackColor = Value;
    viewport()->update();
}

void TExStringGrid::Set_SelForeColor(OLE_COLOR Value)
{
    SelForeColor = Value;
    viewport()->update();
}

void TExStringGrid::Set_EditorMode(bool Value)
{
    if (Value) {
        // An untouched cell of a QTableWidget has no item, and editItem needs one.
        if (!currentItem())
            setItem(Row(), Col(), new QTableWidgetItem);
        editItem(currentItem());
    } else if (state() == QAbstractItemView::EditingState)
        setFocus();
}

// The result is a snapshot: changing it alters the grid only once it is passed to Set_Font.
ComPtr<IFontDisp> TExStringGrid::Get_Font()
{
    const QFont f = font();
    ComPtr<TFontDisp> disp(new TFontDisp(f.family(), f.pointSizeF()));
    disp->Set_Bold(f.bold());
    disp->Set_Italic(f.italic());
    disp->Set_Underline(f.underline());
    disp->Set_Strikethrough(f.strikeOut());
    return ComPtr<IFontDisp>(disp.Get());
}

void TExStringGrid::Set_Font(IFontDisp* Value)
{
    if (!Value)
        return;
    // Starting from the current font keeps the attributes that are not read from Value. A size of
    // 0 or less is skipped because Qt accepts positive point sizes only.
    QFont f = font();
    f.setFamily(OleGet(Value, QStringLiteral("Name")).AsString());
    const double size = OleGet(Value, QStringLiteral("Size")).AsDouble();
    if (size > 0)
        f.setPointSizeF(size);
    f.setBold(OleGet(Value, QStringLiteral("Bold")).AsBoolean());
    f.setItalic(OleGet(Value, QStringLiteral("Italic")).AsBoolean());
    f.setUnderline(OleGet(Value, QStringLiteral("Underline")).AsBoolean());
    f.setStrikeOut(OleGet(Value, QStringLiteral("Strikethrough")).AsBoolean());
    setFont(f);
    // Row heights depend on the font, so this has to follow setFont.
    RecalcRowHeights();
}

TxScrollStyle TExStringGrid::Get_ScrollBars()
{
    const bool h = horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
    const bool v = verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
    return h && v ? ssBoth : h ? ssHorizontal : v ? ssVertical : ssNone;
}

void TExStringGrid::Set_ScrollBars(TxScrollStyle Value)
{
    setHorizontalScrollBarPolicy(Value == ssHorizontal || Value == ssBoth ? Qt::ScrollBarAsNeeded
                                                                          : Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Value == ssVertical || Value == ssBoth ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

int32_t TExStringGrid::Get_ColWidths(int32_t col)
{
    if (col < 0 || col >= columnCount())
        throw std::out_of_range("column");
    return ColWidth(col);
}

int32_t TExStringGrid::Get_RowHeights(int32_t row)
{
    if (row < 0 || row >= rowCount())
        throw std::out_of_range("row");
    return RowHeight(row);
}

void TExStringGrid::AboutBox()
{
    GetDialogService().MessageBox(QStringLiteral("Info\nExStringGrid-Control\nA text grid with row colours, word wrap "
                                                 "and automatic row heights"),
                                  mdtInformation, mbOK, 0, 0);
}

void TExStringGrid::MouseToCell(int32_t X, int32_t Y, int32_t& ACol, int32_t& ARow)
{
    ACol = columnAt(X);
    ARow = rowAt(Y);
}
