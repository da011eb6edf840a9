// Views on a recording canvas: memo text wrapped, aligned, rotated and with markup; frames,
// lines and shapes; the scale and offset of Draw; and the export filter's calls.

#include "platform/report/tests/ReportTestSupport.h"

#include "platform/imaging/RecordingGraphics.h"

#include <QPainter>
#include <gtest/gtest.h>

using namespace reporttest;

namespace {

// One scale serves both axes. The painter is ended before the recording is read, so nothing is
// still being drawn when the calls are returned as lines of text.
QStringList Draw(const View& view, double scale = 1, double offsetX = 0, double offsetY = 0)
{
    platform::imaging::RecordingDevice device(2000, 2000);
    QPainter painter(&device);
    view.Draw(painter, scale, scale, offsetX, offsetY);
    painter.end();
    return device.Calls();
}

// The x and y of a recorded "text x,y "..."" line.
QPoint TextAt(const QStringList& calls, const QString& text)
{
    // The quotes around the text make it match a whole recorded text, so "rot" does not match
    // "rotes". The first hit wins. A missing text records a failure and yields 0,0, so the calling
    // test goes on.
    for (const QString& line : calls) {
        if (line.startsWith(QStringLiteral("text ")) && line.contains(u'"' + text + u'"')) {
            const QStringList xy = line.section(u' ', 1, 1).split(u',');
            return QPoint(xy[0].toInt(), xy[1].toInt());
        }
    }
    ADD_FAILURE() << "no text " << qPrintable(text) << " in " << qPrintable(calls.join('\n'));
    return QPoint();
}

// The box spans x 100 to 300 and y 50 to 150, and the expected positions in the tests below are
// worked out from these edges.
MemoView Memo(const QString& text)
{
    MemoView memo;
    memo.Left = 100;
    memo.Top = 50;
    memo.Width = 200;
    memo.Height = 100;
    memo.Text = text;
    memo.Font.Name = QStringLiteral("DejaVu Sans");
    return memo;
}

} // namespace

TEST(ReportDrawTest, MemoTextWrapsAlignsAndScalesWithTheCanvas)
{
    MemoView memo = Memo(QStringLiteral("Die Zugspitze ist mit 2962 Metern der höchste Berg Deutschlands."));
    const QStringList lines = memo.WrappedLines();
    ASSERT_GE(lines.size(), 2);
    // Joining with single spaces gives back the text only if each break swallows exactly one space
    // and no word is lost or split.
    EXPECT_EQ(lines.join(u' '), memo.Text);
    for (const QString& line : lines)
        EXPECT_FALSE(line.endsWith(u' '));
    const QStringList left = Draw(memo);
    EXPECT_EQ(left.filter(QStringLiteral("text ")).size(), lines.size());
    const QPoint first = TextAt(left, lines[0]);
    EXPECT_EQ(first.x(), 102); // Left + GapX
    const QPoint second = TextAt(left, lines[1]);
    EXPECT_GT(second.y(), first.y());
    // Recorded positions are read as whole numbers while text heights are fractions, so vertical
    // distances get a tolerance of 1.5.
    EXPECT_NEAR(second.y() - first.y(), memo.TextHeight() / lines.size(), 1.5);

    memo.HorzAlign = HAlign::Right;
    const QPoint right = TextAt(Draw(memo), lines.last());
    EXPECT_GT(right.x(), 150);
    memo.HorzAlign = HAlign::Center;
    const QPoint center = TextAt(Draw(memo), lines.last());
    EXPECT_GT(center.x(), 102);
    EXPECT_LT(center.x(), right.x());

    // Bottom alignment: the last line ends at the bottom less GapY; centre halfway.
    memo.HorzAlign = HAlign::Left;
    memo.VertAlign = VAlign::Bottom;
    const QPoint bottom = TextAt(Draw(memo), lines[0]);
    // With top alignment the text block starts at 50 + GapY, with bottom alignment at 150 - GapY -
    // TextHeight. The difference is 100 - 2 * GapY - TextHeight, and the place of the recorded y
    // within its line cancels out.
    EXPECT_NEAR(bottom.y() - first.y(), 100 - 2 * memo.GapY - memo.TextHeight(), 1.5);
    memo.VertAlign = VAlign::Center;
    EXPECT_NEAR(TextAt(Draw(memo), lines[0]).y() - first.y(), (100 - memo.TextHeight()) / 2 - memo.GapY, 1.5);

    // At twice the size and shifted, the same lines land twice as far.
    memo.VertAlign = VAlign::Top;
    const QPoint scaled = TextAt(Draw(memo, 2, 10, 20), lines[0]);
    // The offset is added after scaling: 2 * 102 + 10 = 214. Scaling the shifted position would
    // give 224.
    EXPECT_EQ(scaled.x(), 2 * 102 + 10);
    EXPECT_NEAR(scaled.y(), 2 * first.y() + 20, 2);
    EXPECT_EQ(Draw(memo, 2).filter(QStringLiteral("text ")).size(), lines.size()); // no other breaks

    // Without word wrap only line breaks in the text itself split it, and "\r\n" counts as one
    // break just like "\n".
    memo.WordWrap = false;
    EXPECT_EQ(memo.WrappedLines(), QStringList{memo.Text});
    memo.Text = QStringLiteral("eins\r\nzwei\nthree");
    EXPECT_EQ(memo.WrappedLines(), (QStringList{"eins", "zwei", "three"}));
}

TEST(ReportDrawTest, MarkupRotationBackgroundAndFrame)
{
    MemoView memo = Memo(QStringLiteral("<b>Fett</b> &amp; <font color=\"#FF0000\">rot</font> <x>"));
    memo.AllowHTMLTags = true;
    EXPECT_TRUE(memo.HasMarkup());
    // Known tags vanish and the entity is decoded, but the unknown tag <x> stays as ordinary text.
    EXPECT_EQ(memo.PlainText(), QStringLiteral("Fett & rot <x>"));
    EXPECT_EQ(memo.WrappedLines(), QStringList{"Fett & rot <x>"});
    const QStringList calls = Draw(memo);
    // A change of style starts a text call of its own, which is why "rot" can be found alone. Its
    // colour is written as RRGGBB in the markup and recorded with the alpha value in front.
    const QStringList red = calls.filter(QStringLiteral("\"rot\""));
    ASSERT_EQ(red.size(), 1) << qPrintable(calls.join('\n'));
    EXPECT_TRUE(red[0].contains(QStringLiteral("#FFFF0000"))) << qPrintable(red[0]);
    memo.AllowHTMLTags = false;
    EXPECT_FALSE(memo.HasMarkup());
    EXPECT_EQ(memo.WrappedLines().join(u' ').left(9), QStringLiteral("<b>Fett</"));

    // Turned by 90 degrees the text runs upwards from the bottom left.
    MemoView turned = Memo(QStringLiteral("Hoch"));
    turned.Rotation = 90;
    const QPoint at = TextAt(Draw(turned), QStringLiteral("Hoch"));
    EXPECT_LT(at.x(), 100 + 30);
    EXPECT_GT(at.y(), 50 + 90);

    MemoView framed = Memo(QString());
    framed.FillColor = 0x00FFFF; // yellow in 0x00BBGGRR
    framed.Frame.Typ = ftTop | ftLeft;
    framed.Frame.FrameColor = 0xFF0000;
    framed.Frame.Width = 2;
    // The fill comes first and has no pen, then one line for each chosen side. Colours keep blue
    // in the high byte, so 0x00FFFF is recorded as #FFFFFF00 and 0xFF0000 as #FF0000FF.
    EXPECT_EQ(Draw(framed), (QStringList{"rect 100,50,200,100 pen none brush #FFFFFF00",
                                         "line 100,50,300,50 pen #FF0000FF/2", "line 100,50,100,150 pen #FF0000FF/2"}));
    // The clear brush drops the rectangle even though FillColor is still set, which leaves the two
    // frame lines. Taking the frame's colour away as well leaves no calls.
    framed.Brush = BrushStyle::Clear;
    EXPECT_EQ(Draw(framed).size(), 2);
    framed.Frame.FrameColor = ColorNone;
    EXPECT_TRUE(Draw(framed).isEmpty());
}

TEST(ReportDrawTest, LinesAndShapes)
{
    LineView line;
    line.Left = 10;
    line.Top = 20;
    line.Width = 100;
    line.Frame.Width = 3;
    line.Frame.Style = LineStyle::Dash;
    EXPECT_EQ(Draw(line), QStringList{"line 10,20,110,20 pen #FF000000/3 dashed"});

    ShapeView shape;
    shape.Left = 10;
    shape.Top = 20;
    shape.Width = 80;
    shape.Height = 40;
    shape.FillColor = 0x0000FF;
    // The box spans x 10 to 90 and y 20 to 60 with its middle at 50,40, which gives the corner
    // points below. The diagonals are plain lines and take no brush.
    const struct {
        ShapeKind Kind;
        QString Drawn;
    } cases[] = {
        {ShapeKind::Rectangle, QStringLiteral("rect 10,20,80,40 pen #FF000000/1 brush #FFFF0000")},
        {ShapeKind::Ellipse, QStringLiteral("ellipse 10,20,80,40 pen #FF000000/1 brush #FFFF0000")},
        {ShapeKind::Triangle, QStringLiteral("polygon 90,60 10,60 50,20 pen #FF000000/1 brush #FFFF0000")},
        {ShapeKind::Diamond, QStringLiteral("polygon 50,20 90,40 50,60 10,40 pen #FF000000/1 brush #FFFF0000")},
        {ShapeKind::Diagonal1, QStringLiteral("line 10,60,90,20 pen #FF000000/1")},
        {ShapeKind::Diagonal2, QStringLiteral("line 10,20,90,60 pen #FF000000/1")},
    };
    for (const auto& c : cases) {
        shape.Shape = c.Kind;
        EXPECT_EQ(Draw(shape), QStringList{c.Drawn});
    }
    shape.Shape = ShapeKind::RoundRectangle;
    EXPECT_EQ(Draw(shape).join(u' ').left(5), QStringLiteral("path "));
    EXPECT_EQ(shape.CornerRadius(), 10);
    // A Curve of 0 does not mean square corners: this shape still gets a radius of 5.
    shape.Curve = 0;
    EXPECT_EQ(shape.CornerRadius(), 5);
    shape.Shape = ShapeKind::Rectangle;
    shape.FillColor = ColorNone;
    shape.Frame.FrameColor = ColorNone;
    // Unlike the memo above, a shape without colours still makes its drawing call, with neither
    // pen nor brush.
    EXPECT_EQ(Draw(shape, 2), QStringList{"rect 20,40,160,80 pen none brush none"});
}

namespace {

// Notes the calls in the order they arrive. StartPage and Finish also run the base class's part. A
// view that arrives while the report is not marked as exporting gets a "?" after its name, which
// makes the comparison of the lists fail.
struct RecordingFilter : ExportFilter {
    QStringList Calls;
    bool StartAnswer = true;
    QString Description() const override { return QStringLiteral("Test"); }
    bool Start() override
    {
        Calls << QStringLiteral("start");
        return StartAnswer;
    }
    void StartPage(const PreparedPage& page, int index) override
    {
        ExportFilter::StartPage(page, index);
        Calls << QStringLiteral("page %1").arg(index);
    }
    void ExportObject(const View& view) override
    {
        Calls << view.Name + (CurrentReport()->IsPrintingOrExporting() ? QString() : QStringLiteral("?"));
    }
    void FinishPage(const PreparedPage&, int index) override { Calls << QStringLiteral("end %1").arg(index); }
    void Finish() override
    {
        ExportFilter::Finish();
        Calls << QStringLiteral("finish");
    }
};

} // namespace

TEST(ReportDrawTest, ExportFiltersGetPagesAndViewsInOrder)
{
    Report report;
    ReportPage& page = report.AddPage();
    Band& title = AddBand(page, BandType::ReportTitle, QStringLiteral("T"), 0, 20);
    AddMemo(title, QStringLiteral("A"), 0, 0, 10, 10, QStringLiteral("a"));
    AddMemo(title, QStringLiteral("Hidden"), 0, 0, 10, 10, QStringLiteral("b")).Printable = false;
    // Two rows of 600 and the title of 20 need 1220 pixels, more than the height of an A4 page, so
    // the second row goes to a second page.
    Band& rows = AddBand(page, BandType::MasterData, QStringLiteral("Rows"), 30, 600);
    rows.RowCount = 2;
    AddMemo(rows, QStringLiteral("R"), 0, 0, 10, 10, QStringLiteral("r"));
    ASSERT_TRUE(report.PrepareReport());
    ASSERT_EQ(report.PreparedPageCount(), 2);
    RecordingFilter filter;
    filter.ShowDialog = false;
    QList<int> progress;
    report.OnProgress = [&](ProgressType type, int pages) {
        EXPECT_EQ(type, ProgressType::Exporting);
        progress << pages;
    };
    EXPECT_TRUE(report.Export(filter));
    EXPECT_EQ(filter.Calls, (QStringList{"start", "page 0", "A", "R", "end 0", "page 1", "R", "end 1", "finish"}));
    EXPECT_EQ(progress, (QList<int>{1, 2}));
    // The filter lets go of the report once the export is over, so CurrentReport() must not be
    // used between exports.
    EXPECT_FALSE(filter.CurrentReport());
    filter.Calls.clear();
    filter.ExportNotPrintable = true;
    filter.ShowProgress = false;
    EXPECT_TRUE(report.Export(filter));
    EXPECT_EQ(filter.Calls.mid(0, 5), (QStringList{"start", "page 0", "A", "Hidden", "R"}));
    filter.Calls.clear();
    filter.StartAnswer = false;
    // A filter that answers false from Start gets no further calls, not even Finish.
    EXPECT_FALSE(report.Export(filter));
    EXPECT_EQ(filter.Calls, QStringList{"start"});
    // Still the two entries of the first export: the second ran with ShowProgress off, and the
    // third ended before its first page.
    EXPECT_EQ(progress.size(), 2);
}
