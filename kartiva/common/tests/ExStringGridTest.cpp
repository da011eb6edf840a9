// The extended string grid control, created by ProgID, called by dispatch id and looked at
// as a user sees it.

#include "kartiva/common/ExStringGrid.h"
#include "kartiva/common/tests/KartivaTestSupport.h"
#include "model/DialogService.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QHeaderView>
#include <QTest>

namespace {

// Holds the control through its dispatch interface and, in grid_, a plain pointer to the same
// object, so grid_ is good only while control_ holds it. G reads a property by dispatch id and S
// writes one, index arguments first and the value last. Ids the tests use often: 36 and 47 are the
// column and row counts, 37 and 48 a column's width and a row's height, 33 a cell's text, 53 a
// column's word wrap.
class ExStringGrid : public ::testing::Test {
protected:
    ExStringGrid()
    {
        control_ = CreateOleObject(QStringLiteral("Kartiva.ExStringGrid"));
        grid_ = dynamic_cast<TExStringGrid*>(control_.Get());
    }
    ~ExStringGrid() override { control_ = nullptr; }

    Variant G(DISPID id, std::vector<Variant> args = {}) { return Get(control_.Get(), id, std::move(args)); }
    void S(DISPID id, std::vector<Variant> args) { Put(control_.Get(), id, std::move(args)); }
    static Variant I(int v) { return Variant(int32_t(v)); }

    // Declared before control_, so it is built first and destroyed after the control is gone.
    TLinkedKartiva kartiva_;
    ComPtr<IDispatch> control_;
    TExStringGrid* grid_ = nullptr;
};

// Dropping to 0 rows empties the colour lists, so the four rows that come back are all new and
// take the default colour set in between. Had some rows stayed, they would have kept their old
// colour.
TEST_F(ExStringGrid, LogicalRowCountBelowTheFixedRows)
{
    ASSERT_TRUE(grid_);
    EXPECT_EQ(G(41).AsInteger(), 1);
    S(47, {I(0)});
    EXPECT_EQ(G(47).AsInteger(), 0);
    ASSERT_EQ(grid_->rowCount(), 2); // fixed rows + 1
    EXPECT_EQ(G(48, {I(0)}).AsInteger(), 0);
    EXPECT_EQ(G(48, {I(1)}).AsInteger(), 0);
    // Growing again gives the rows back at the default height, in the default colours.
    S(4, {Variant(uint32_t(0x00FFEEDD))});
    S(47, {I(4)});
    EXPECT_EQ(grid_->rowCount(), 4);
    for (int r = 0; r < 4; ++r)
        EXPECT_EQ(G(48, {I(r)}).AsInteger(), G(39).AsInteger()) << r;
    EXPECT_EQ(G(23, {I(3)}).AsLongWord(), 0x00FFEEDDu);
    EXPECT_THROW(G(23, {I(4)}), EOleError); // outside the logical rows
}

// Column 3 is made 90 wide and wrapping, and columns 3 and 4 are then dropped. When they return
// through counts of 3, 0, 3 and 5 they must be 50 wide and not wrap, which shows that nothing of a
// dropped column is remembered.
TEST_F(ExStringGrid, ColumnsComeBackAtTheDefaultWidthWithoutWordWrap)
{
    S(38, {I(50)});
    S(36, {I(5)});
    S(37, {I(3), I(90)});
    S(53, {I(3), Variant(true)});
    S(53, {I(4), Variant(true)});
    EXPECT_EQ(G(37, {I(3)}).AsInteger(), 90);
    S(36, {I(3)});
    EXPECT_EQ(G(36).AsInteger(), 3);
    EXPECT_EQ(grid_->columnCount(), 3);
    EXPECT_THROW(G(37, {I(3)}), EOleError);
    EXPECT_THROW(G(53, {I(3)}), EOleError);
    // Below the fixed columns the platform keeps one more, of width 0.
    S(36, {I(0)});
    EXPECT_EQ(grid_->columnCount(), 2);
    EXPECT_EQ(G(37, {I(1)}).AsInteger(), 0);
    S(36, {I(3)});
    S(36, {I(5)});
    for (int c : {3, 4}) {
        EXPECT_EQ(G(37, {I(c)}).AsInteger(), 50) << c;
        EXPECT_FALSE(G(53, {I(c)}).AsBoolean()) << c;
    }
}

// Expected widths come from the same metrics the function is given, so no pixel number depends on
// the font installed.
TEST(GridTruncation, EndsInDotsButNeverShorter)
{
    const QFont font(QStringLiteral("DejaVu Sans"), 9);
    const QFontMetrics m(font);
    const QString eight = QStringLiteral("ABCDEFGH");
    const int full = m.horizontalAdvance(eight);
    EXPECT_EQ(TruncateToWidth(eight, full, m), eight);
    const QString cut = TruncateToWidth(eight, full / 2, m);
    EXPECT_TRUE(cut.endsWith(QStringLiteral(".."))) << cut.toStdString();
    EXPECT_LE(m.horizontalAdvance(cut), full / 2);
    EXPECT_TRUE(eight.startsWith(cut.chopped(2)));
    // The longest that fits: one more letter would not.
    EXPECT_GT(m.horizontalAdvance(eight.left(cut.size() - 1) + QStringLiteral("..")), full / 2);
    // At widths too small for the dots the result is wider than asked for; the dots are the least
    // that is left.
    for (int width : {0, 1, m.horizontalAdvance(QStringLiteral("..")) - 1})
        EXPECT_EQ(TruncateToWidth(eight, width, m), QStringLiteral("..")) << width;
    EXPECT_EQ(TruncateToWidth(QStringLiteral("A"), 0, m), QStringLiteral(".."));
    // Lines are cut one by one.
    const QString two = TruncateToWidth(QStringLiteral("AB\n") + eight, m.horizontalAdvance(QStringLiteral("ABCD")), m);
    EXPECT_TRUE(two.startsWith(QStringLiteral("AB\n")));
    EXPECT_TRUE(two.endsWith(QStringLiteral("..")));
}

TEST_F(ExStringGrid, RowHeightsInLinesAndAutomatic)
{
    const QFontMetrics m = grid_->fontMetrics();
    // Measured the way LinesHeight does it; the 2 * 2 added below is the default border of 2,
    // above and below.
    const int twoLines = m.boundingRect(QRect(0, 0, 100, 10000), Qt::TextWordWrap, QStringLiteral("A\nA")).height();
    S(49, {I(1)});
    S(39, {I(2)});
    EXPECT_EQ(G(39).AsInteger(), twoLines + 2 * 2);
    EXPECT_GT(twoLines, m.height());
    S(49, {I(7)}); // no such unit: ignored
    // Under a unit that is neither pixels nor lines the 40 is dropped, so the height of two lines
    // must still be there.
    S(39, {I(40)});
    EXPECT_EQ(G(39).AsInteger(), twoLines + 4);
    S(49, {I(0)});

    S(36, {I(3)});
    S(47, {I(3)});
    // At 60 pixels, less the border on both sides, 56 are left for the text. It wraps in column 1,
    // while column 2 does not wrap and is cut to one line.
    S(37, {I(1), I(60)});
    S(53, {I(1), Variant(true)});
    S(33, {I(1), I(1), Variant(QStringLiteral("a rather long text that wraps into lines"))});
    S(33, {I(2), I(2), Variant(QStringLiteral("a rather long text that is cut"))});
    S(31, {Variant(true)});
    const int wrapped = G(48, {I(1)}).AsInteger();
    const int cut = G(48, {I(2)}).AsInteger();
    EXPECT_GT(wrapped, 2 * m.height());
    EXPECT_EQ(cut, m.height() + 4);
    EXPECT_EQ(G(48, {I(0)}).AsInteger(), 4); // no text in the row: the margins
    S(48, {I(1), I(99)}); // ignored while automatic
    EXPECT_EQ(G(48, {I(1)}).AsInteger(), wrapped);
    // Batch: nothing is measured until the last EndUpdate.
    Call(control_.Get(), 90);
    Call(control_.Get(), 90);
    S(33, {I(1), I(0), Variant(QStringLiteral("x"))});
    EXPECT_EQ(G(48, {I(0)}).AsInteger(), 4);
    Call(control_.Get(), 91);
    EXPECT_EQ(G(48, {I(0)}).AsInteger(), 4);
    Call(control_.Get(), 91);
    EXPECT_EQ(G(48, {I(0)}).AsInteger(), m.height() + 4);
    // Without logical columns every row is 0 high.
    S(36, {I(0)});
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(G(48, {I(r)}).AsInteger(), 0) << r;
}

// Event 206 passes a key code that the sink may set to 0 to suppress the key, and 208 passes
// column, row and a flag that the sink may clear to refuse the cell. The sink turns down x, code
// 120, and column 3, so the current column stays at its starting value of 1.
TEST_F(ExStringGrid, TheSinkDecidesKeysAndSelections)
{
    ComPtr<TDispEventSink> sink(new TDispEventSink(&IExStringGridEvents::DispTable()));
    QStringList seen;
    sink->On(206, [&](TEventArgs& a) {
        seen << QStringLiteral("key %1").arg(a.Get(0).AsSmallint());
        if (a.Get(0).AsSmallint() == 'x')
            a.Set(0, Variant(int16_t(0)));
    });
    sink->On(208, [&](TEventArgs& a) {
        seen << QStringLiteral("select %1 %2").arg(a.Get(0).AsInteger()).arg(a.Get(1).AsInteger());
        if (a.Get(0).AsInteger() == 3)
            a.Set(2, Variant(false));
    });
    const uint32_t cookie = InterfaceConnect(control_.Get(), DIID_IExStringGridEvents, sink.Get());
    S(36, {I(5)});
    S(47, {I(5)});
    S(18, {Variant(true)}); // editing
    grid_->resize(400, 200);
    grid_->show();
    QTest::keyClick(grid_, 'x');
    EXPECT_FALSE(G(9).AsBoolean()); // suppressed
    S(35, {I(3)});
    EXPECT_EQ(G(35).AsInteger(), 1); // refused
    S(35, {I(2)});
    EXPECT_EQ(G(35).AsInteger(), 2);
    QTest::keyClick(grid_, 'y');
    EXPECT_TRUE(G(9).AsBoolean());
    EXPECT_TRUE(seen.contains(QStringLiteral("key 120")));
    EXPECT_TRUE(seen.contains(QStringLiteral("select 3 1")));
    EXPECT_TRUE(seen.contains(QStringLiteral("key 121")));
    // The handlers hold seen by reference, and the control outlives this function's locals, so the
    // sink has to be disconnected before they go.
    InterfaceDisconnect(control_.Get(), DIID_IExStringGridEvents, cookie);
}

TEST_F(ExStringGrid, AboutBoxAndErrors)
{
    TScriptedDialogService dialogs;
    TScopedDialogService scoped(&dialogs);
    // The scripted service answers the message in place of a real window, which would wait for a
    // user.
    dialogs.ExpectMessage(mrOK);
    Call(control_.Get(), 81);
    ASSERT_EQ(dialogs.Asked.size(), 1);
    EXPECT_TRUE(dialogs.Asked[0].contains(QStringLiteral("ExStringGrid-Control")));
    EXPECT_THROW(G(33, {I(9), I(0)}), EOleError);
    EXPECT_THROW(S(41, {I(7)}), EOleError);
    // Starting at -5 tells an answer from a call that leaves the variables alone. The point 70, 30
    // lies past the first column, 0 to 63, and the first row, 0 to 23.
    Variant col = I(-5), row = I(-5);
    Call(control_.Get(), 100, {I(70), I(30), Variant::ByRef(&col), Variant::ByRef(&row)});
    EXPECT_EQ(col.AsInteger(), 1); // columns of 64, rows of 24
    EXPECT_EQ(row.AsInteger(), 1);
}

// Checks the heights and one pixel of the picture; row 3 must stay unselected, because the
// selection colour would cover its yellow.
TEST_F(ExStringGrid, DrawnAsTheUserSeesIt)
{
    grid_->resize(330, 150);
    S(38, {I(80)});
    S(36, {I(4)});
    S(47, {I(4)});
    S(37, {I(3), I(84)});
    S(53, {I(2), Variant(true)});
    const char* rows[4][4] = {{"Name", "Place", "Note", "Size"},
                              {"IMG_0001.JPG", "Bergen", "Harbour at dawn, fog", "2.4 MB"},
                              {"IMG_0002.JPG", "Oslo", "Street", "1.9 MB"},
                              {"IMG_0003.JPG", "Tromsø", "Northern lights over the fjord", "3.1 MB"}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            S(33, {I(c), I(r), Variant(QString::fromUtf8(rows[r][c]))});
    S(24, {I(2), Variant(uint32_t(0x000000C0))});   // red text
    S(23, {I(3), Variant(uint32_t(0x00C0FFFF))});   // light yellow
    S(31, {Variant(true)});
    S(46, {I(1)});
    grid_->show();
    const QImage shot = Shot(grid_, "grid");
    EXPECT_FALSE(shot.isNull());
    // The wrapped note makes its row two lines high, the others keep one line.
    EXPECT_GT(G(48, {I(3)}).AsInteger(), G(48, {I(2)}).AsInteger());
    const QRect yellow = grid_->visualItemRect(grid_->item(3, 1));
    // visualItemRect answers in viewport coordinates and the picture is of the whole grid, hence
    // the viewport's offset. The pixel lies near the lower left corner of the cell, and 0x00C0FFFF
    // reads as red 0xFF, green 0xFF and blue 0xC0.
    const QColor c = shot.pixelColor(yellow.left() + 2 + grid_->viewport()->x(), yellow.bottom() - 2 + grid_->viewport()->y());
    EXPECT_EQ(c, QColor(0xFF, 0xFF, 0xC0));
}

} // namespace
