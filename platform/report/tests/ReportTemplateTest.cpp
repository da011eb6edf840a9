// Templates on disk: every object kind survives save, load and save byte for byte and passes
// the schema; outside files beyond the reader's limits are refused with the file's name,
// and the report keeps what it had.

#include "platform/report/tests/ReportTestSupport.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace reporttest;

namespace {

// Makes a 4 x 3 picture of one colour in memory. PNG is lossless, so the round trip test can ask
// for exactly this colour after loading; a lossy format would need a tolerance.
QByteArray SmallPng()
{
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(qRgb(200, 40, 10));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A template with every kind of object and property form.
void BuildEverything(Report& report)
{
    // The script has line breaks and a procedure named Memo1OnBeforePrint, which the memo below
    // names as its event handler.
    report.ScriptText = QStringLiteral("var n: Integer;\nprocedure Memo1OnBeforePrint(Sender: TfrxComponent);\nbegin\n  n := n + 1;\nend;\n\nbegin\nend.");
    report.OnStartReport = QStringLiteral("");
    report.MainDataSetName = QStringLiteral("Items");
    report.DoublePass = true;
    auto query = std::make_unique<TestQuery>();
    query->Name = QStringLiteral("Query1");
    // The user name is the one other objects refer to: the filter, the detail band and FindDataSet
    // in the round trip test say "Bilder", not "Query1".
    query->UserName = QStringLiteral("Bilder");
    query->MasterName = QStringLiteral("Items");
    query->MasterFields = QStringLiteral("ItemId=ItemId");
    query->Filter = QStringLiteral("<Bilder.\"Width\"> > 10");
    // The statement comes first because its :parent and :title become the parameters. The
    // FindParam results below are used without a null check and rely on this order.
    query->SetSql(QStringLiteral("SELECT * FROM Pictures\nWHERE Parent = :parent AND Title <> :title"));
    query->FindParam(QStringLiteral("parent"))->DataType = FieldType::Integer;
    query->FindParam(QStringLiteral("parent"))->Expression = QStringLiteral("<Items.\"PictureId\">");
    query->FindParam(QStringLiteral("title"))->DataType = FieldType::String;
    // One parameter carries an expression and the other a fixed value, so both forms are written.
    // The ampersand and the quotes must be escaped in XML.
    query->FindParam(QStringLiteral("title"))->Value = Variant(QStringLiteral("x & \"y\""));
    // The list takes ownership and leaves the local pointer empty, so each property has to be set
    // before this line.
    report.DataSets.push_back(std::move(query));
    auto table = std::make_unique<TestTable>();
    table->Name = QStringLiteral("Table1");
    table->TableName = QStringLiteral("Keywords");
    table->IndexFieldNames = QStringLiteral("Keyword");
    report.DataSets.push_back(std::move(table));

    ReportPage& page = report.AddPage();
    page.SetOrientation(PageOrientation::Landscape);
    page.LeftMargin = 12.5;
    Band& title = AddBand(page, BandType::ReportTitle, QStringLiteral("ReportTitle1"), 0, 40);
    // The text holds what XML handling easily changes: markup, quotes, a tab, non-ASCII letters
    // and a CR LF pair, which an XML reader turns into a single LF unless the CR is written as a
    // character reference.
    MemoView& memo = AddMemo(title, QStringLiteral("Memo1"), 0, 0, 400, 30,
                             QStringLiteral("Bericht <b>[Report.Name]</b>\r\nZweite Zeile\tmit Tab & \"Zeichen\" äöü €"));
    memo.Font.Size = 14.5;
    memo.Font.Style = fsBold | fsUnderline;
    // Colours are in the Windows order with red in the lowest byte, so this is red.
    memo.Font.FontColor = 0x0000FF;
    memo.HorzAlign = HAlign::Block;
    memo.VertAlign = VAlign::Center;
    memo.Rotation = 90;
    memo.Brush = BrushStyle::Clear;
    memo.AllowHTMLTags = true;
    memo.GapX = 0;
    memo.Stretch = StretchMode::ActualHeight;
    memo.Frame.Typ = ftLeft | ftBottom;
    memo.Frame.FrameColor = 0x00FF00;
    memo.Frame.Width = 1.5;
    memo.Frame.Style = LineStyle::DashDot;
    memo.FillColor = 0xC0C0C0;
    memo.OnBeforePrint = QStringLiteral("Memo1OnBeforePrint");
    AddBand(page, BandType::PageHeader, QStringLiteral("PageHeader1"), 60, 30).PrintOnFirstPage = false;
    Band& master = AddBand(page, BandType::MasterData, QStringLiteral("MasterData1"), 100, 50);
    master.DataSetName = QStringLiteral("Items");
    master.Stretched = true;
    auto line = std::make_unique<LineView>();
    line->Name = QStringLiteral("Line1");
    line->Width = 300;
    line->Frame.FrameColor = ColorNone;
    master.Objects.push_back(std::move(line));
    auto shape = std::make_unique<ShapeView>();
    shape->Name = QStringLiteral("Shape1");
    shape->Shape = ShapeKind::RoundRectangle;
    shape->Curve = 0;
    // A position left of the band's edge is legal and has to keep its sign.
    shape->Left = -5;
    shape->Width = 20;
    shape->Height = 20;
    shape->Printable = false;
    master.Objects.push_back(std::move(shape));
    auto picture = std::make_unique<PictureView>();
    picture->Name = QStringLiteral("Picture1");
    picture->SetPictureData(SmallPng());
    picture->Center = true;
    picture->Width = 40;
    picture->Height = 30;
    master.Objects.push_back(std::move(picture));
    // The detail band hangs on the query, whose master is "Items", the data set of the master band
    // above.
    Band& detail = AddBand(page, BandType::DetailData, QStringLiteral("DetailData1"), 160, 20);
    detail.DataSetName = QStringLiteral("Bilder");
    // This band has no data set and gets its number of rows from RowCount.
    AddBand(page, BandType::MasterData, QStringLiteral("MasterData2"), 200, 20).RowCount = 3;
    AddBand(page, BandType::PageFooter, QStringLiteral("PageFooter1"), 400, 25);
    AddBand(page, BandType::ReportSummary, QStringLiteral("ReportSummary1"), 300, 25).Visible = false;
    ReportPage& second = report.AddPage();
    // Size 11 makes the page 148 wide, which the round trip test checks after loading.
    second.SetPaperSize(11);
}

// Writes the bytes unchanged and returns the full path, which the refusal test looks for in the
// error message. The file is closed when the function returns, so its content is on disk before a
// report opens it. A failed open is only an EXPECT, because ASSERT cannot be used in a function
// that returns a value.
QString WriteTemp(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString file = dir.filePath(name);
    QFile f(file);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return file;
}

} // namespace

// Saves a full report, loads the file into a second report and saves that one again. Equal bytes
// show that loading neither lost nor changed anything that was written.
TEST(ReportTemplateTest, EveryObjectSurvivesSaveLoadSaveByteForByteAndPassesTheSchema)
{
    // The reports get a plain pointer to the registry. It is declared before them and so outlives
    // both.
    auto registry = TestRegistry();
    Report report(registry.get());
    BuildEverything(report);
    const QByteArray first = report.SaveToBytes();

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Alles.fr3"));
    report.SaveToFile(file);
    Report loaded(registry.get());
    loaded.LoadFromFile(file);
    EXPECT_EQ(loaded.FileName(), file);
    const QByteArray second = loaded.SaveToBytes();
    EXPECT_EQ(first, second);
    EXPECT_EQ(SchemaErrors(second), QString());

    // Values came back, not only the bytes.
    auto* memo = dynamic_cast<MemoView*>(loaded.FindObject(QStringLiteral("Memo1")));
    ASSERT_TRUE(memo);
    EXPECT_EQ(memo->Text, QStringLiteral("Bericht <b>[Report.Name]</b>\r\nZweite Zeile\tmit Tab & \"Zeichen\" äöü €"));
    EXPECT_EQ(memo->Font.Size, 14.5);
    EXPECT_EQ(memo->Font.Style, fsBold | fsUnderline);
    EXPECT_EQ(memo->HorzAlign, HAlign::Block);
    EXPECT_EQ(memo->Rotation, 90);
    EXPECT_EQ(memo->Frame.FrameColor, 0x00FF00u);
    EXPECT_EQ(memo->Frame.Style, LineStyle::DashDot);
    auto* picture = dynamic_cast<PictureView*>(loaded.FindObject(QStringLiteral("Picture1")));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->Picture().size(), QSize(4, 3));
    EXPECT_EQ(picture->Picture().pixel(1, 1), qRgb(200, 40, 10));
    // The lookup goes by the user name.
    auto* query = dynamic_cast<TestQuery*>(loaded.FindDataSet(QStringLiteral("Bilder")));
    ASSERT_TRUE(query);
    // The next lines index the list, so a wrong count has to end the test here. The order is that
    // of the statement, parent before title.
    ASSERT_EQ(query->Params.size(), 2u);
    EXPECT_EQ(query->Params[0].DataType, FieldType::Integer);
    EXPECT_EQ(query->Params[0].Expression, QStringLiteral("<Items.\"PictureId\">"));
    EXPECT_EQ(query->Params[1].Value.AsString(), QStringLiteral("x & \"y\""));
    EXPECT_EQ(query->Sql(), QStringLiteral("SELECT * FROM Pictures\nWHERE Parent = :parent AND Title <> :title"));
    EXPECT_EQ(loaded.Pages.at(0)->Orientation(), PageOrientation::Landscape);
    // The paper width is the one after turning: the long side of A4 in millimetres.
    EXPECT_EQ(loaded.Pages.at(0)->PaperWidth, 297);
    EXPECT_EQ(loaded.Pages.at(1)->PaperWidth, 148);
    EXPECT_EQ(loaded.ScriptText, report.ScriptText);
    EXPECT_TRUE(loaded.DoublePass);
}

// XML 1.0 allows neither most control characters nor half of a surrogate pair. Each is replaced by
// one U+FFFD, so the text keeps its length of four, but the original character does not come back.
TEST(ReportTemplateTest, CharactersXmlCannotCarryAreReplacedSoTheFileStaysReadable)
{
    Report report;
    ReportPage& page = report.AddPage();
    Band& band = AddBand(page, BandType::ReportTitle, QStringLiteral("T"), 0, 20);
    AddMemo(band, QStringLiteral("M"), 0, 0, 10, 10, QStringLiteral("a") + QChar(1) + QStringLiteral("b") + QChar(0xD800));
    Report loaded;
    loaded.LoadFromBytes(report.SaveToBytes());
    EXPECT_EQ(static_cast<MemoView*>(loaded.FindObject(QStringLiteral("M")))->Text,
              QStringLiteral("a\uFFFDb\uFFFD"));
}

// Each case loads one bad file into a filled report and expects three things: an EReportError that
// names the file and the reason, an unchanged template, and a file name that is still empty.
TEST(ReportTemplateTest, BadTemplatesAreRefusedWithTheFileNameAndTheReportKeepsWhatItHad)
{
    // The two frames are filled from the inside out: the band takes the view, then the page takes
    // the band. What surrounds the flaw is valid, so the expected reason can only come from the
    // inserted part.
    const QString good = QStringLiteral(
        "<Report xmlns=\"urn:fotarium:report\" Version=\"1\"><Page Class=\"TfrxReportPage\" Name=\"Page1\">%1</Page></Report>");
    const QString band = QStringLiteral("<Band Class=\"TfrxReportTitle\" Name=\"B\">%1</Band>");
    // Each level adds one object, so the 16 levels are exceeded before the limit of 20 objects set
    // below, and the nesting error is the one reported.
    const QString deep = [] {
        QString s;
        for (int i = 0; i < 40; ++i)
            s += QStringLiteral("<View Class=\"TfrxMemoView\">");
        for (int i = 0; i < 40; ++i)
            s += QStringLiteral("</View>");
        return s;
    }();
    QString manyPages;
    // Thirty pages side by side pass the object limit without any nesting.
    for (int i = 0; i < 30; ++i)
        manyPages += QStringLiteral("<Page Class=\"TfrxReportPage\"/>");
    // Case also becomes part of the file name, so it may hold only characters that a file name
    // allows. Reason is a fragment of the message, not the whole of it. Some cases use a known
    // class in the wrong place, such as a band written as a view, which gives another reason than
    // an unknown class.
    const struct {
        const char* Case;
        QString Text;
        const char* Reason;
    } cases[] = {
        {"unknown class", good.arg(band.arg(QStringLiteral("<View Class=\"TKorMagic\" Name=\"X\"/>"))), "unknown object class \"TKorMagic\""},
        {"absurd width", good.arg(band.arg(QStringLiteral("<View Class=\"TfrxMemoView\" Width=\"1e9\"/>"))), "out of range"},
        {"absurd paper", QStringLiteral("<Report xmlns=\"urn:fotarium:report\" Version=\"1\"><Page Class=\"TfrxReportPage\" PaperHeight=\"99999999\"/></Report>"), "out of range"},
        {"font size 0", good.arg(band.arg(QStringLiteral("<View Class=\"TfrxMemoView\" Font.Size=\"0\"/>"))), "out of range"},
        {"not a number", good.arg(band.arg(QStringLiteral("<View Class=\"TfrxMemoView\" Left=\"links\"/>"))), "Invalid value \"links\""},
        {"too many objects", QStringLiteral("<Report xmlns=\"urn:fotarium:report\" Version=\"1\">%1</Report>").arg(manyPages), "more than 20 objects"},
        {"nesting", good.arg(band.arg(deep)), "nested deeper than 16 levels"},
        {"document type", QStringLiteral("<!DOCTYPE r [<!ENTITY a \"aaaa\">]><Report xmlns=\"urn:fotarium:report\" Version=\"1\"/>"), "document type"},
        {"not xml", QStringLiteral("PK\x03\x04 binary"), "Cannot read"},
        {"other xml", QStringLiteral("<TfrxReport Version=\"4\"/>"), "no report template"},
        {"version", QStringLiteral("<Report xmlns=\"urn:fotarium:report\" Version=\"7\"/>"), "version \"7\""},
        {"unknown property", good.arg(band.arg(QStringLiteral("<View Class=\"TfrxLineView\" Font.Size=\"10\"/>"))), "unknown property \"Font.Size\""},
        {"band as view", good.arg(band.arg(QStringLiteral("<View Class=\"TfrxMasterData\"/>"))), "cannot stand here"},
        {"abstract", good.arg(band.arg(QStringLiteral("<View Class=\"TfrxView\"/>"))), "cannot stand here"},
        {"twice the name", good.arg(band.arg(QStringLiteral("<View Class=\"TfrxMemoView\" Name=\"B\"/>"))), "used twice"},
        {"bad name", good.arg(band.arg(QStringLiteral("<View Class=\"TfrxMemoView\" Name=\"a b\"/>"))), "no valid object name"},
        {"stray text", good.arg(band.arg(QStringLiteral("hallo"))), "unexpected text"},
        {"bad colour", good.arg(band.arg(QStringLiteral("<View Class=\"TfrxMemoView\" Color=\"red\"/>"))), "Invalid value \"red\""},
        {"bad picture", good.arg(band.arg(QStringLiteral("<View Class=\"TfrxPictureView\"><Property Name=\"Picture\">aGFsbG8=</Property></View>"))), "no picture"},
        {"unused parameter", QStringLiteral("<Report xmlns=\"urn:fotarium:report\" Version=\"1\"><DataSet Class=\"TTestQuery\" Name=\"Q\"><Param Name=\"x\"/></DataSet></Report>"), "not used by the statement"},
    };
    auto registry = TestRegistry();
    QTemporaryDir dir;
    for (const auto& c : cases) {
        // Adds the case name to each failure in this round, since all cases share the same checks.
        SCOPED_TRACE(c.Case);
        Report report(registry.get());
        // The limit belongs to the reader. BuildEverything adds its objects directly and is not
        // measured by it.
        report.ReaderLimits.MaxObjects = 20;
        BuildEverything(report);
        // The comparison after the refusal needs the saved form of the report from before the
        // load.
        const QByteArray before = report.SaveToBytes();
        const QString file = WriteTemp(dir, QStringLiteral("Vorlage %1.fr3").arg(QString::fromLatin1(c.Case)), c.Text.toUtf8());
        try {
            // The line after this one is reached only if the load did not throw.
            report.LoadFromFile(file);
            ADD_FAILURE() << "not refused";
        } catch (const EReportError& e) {
            EXPECT_TRUE(e.Message().contains(file)) << qPrintable(e.Message());
            EXPECT_TRUE(e.Message().contains(QString::fromUtf8(c.Reason))) << qPrintable(e.Message());
        }
        // The report goes on working with its own template.
        EXPECT_EQ(report.SaveToBytes(), before);
        // The report was built in memory, so its name was empty, and a refused file must not leave
        // its own.
        EXPECT_EQ(report.FileName(), QString());
    }

    Report report(registry.get());
    report.ReaderLimits.MaxFileSize = 100;
    // One byte over the limit of 100.
    const QString big = WriteTemp(dir, QStringLiteral("gross.fr3"), QByteArray(101, ' '));
    EXPECT_THROW(report.LoadFromFile(big), EReportError);
    // A missing file raises the same exception type as a bad one, so callers need only one
    // handler.
    EXPECT_THROW(report.LoadFromFile(dir.filePath(QStringLiteral("fehlt.fr3"))), EReportError);
}
