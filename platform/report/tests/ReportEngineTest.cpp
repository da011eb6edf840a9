// Preparing reports: bands into pages, master and detail, filters, the script's events,
// Page# and TotalPages#, stretching and page breaks, and what the runs tell their owner.

#include "platform/report/tests/ReportTestSupport.h"

#include "platform/imaging/RecordingGraphics.h"

#include <QPainter>
#include <gtest/gtest.h>

using namespace reporttest;

namespace {

// The pictures are linked to the items by ItemId, so a detail band sees just the rows of the
// current item. The report is given the addresses of both tables; the tests declare Items before
// Report so that the tables are destroyed after it.
struct Items {
    TestTable items, pictures;
    explicit Items(int count)
    {
        FillItems(items, pictures, count);
        pictures.MasterFields = QStringLiteral("ItemId");
    }
};

// Title 40, header 30, master 40 per item, details 20, footer 30 on A4 with 10 mm margins.
void BuildList(Report& report, Items& data)
{
    // The tops given to the bands leave gaps between them, but printing stacks the bands by their
    // heights: the first master lands at 40 + 30 = 70 below the margin, not at 100. Tests that add
    // bands or change heights must reckon with the printed positions.
    report.Locale = QLocale(QLocale::German, QLocale::Germany);
    report.AddDataSet(&data.items);
    report.AddDataSet(&data.pictures);
    report.MainDataSetName = QStringLiteral("Items");
    ReportPage& page = report.AddPage();
    AddMemo(AddBand(page, BandType::ReportTitle, QStringLiteral("Title"), 0, 40), QStringLiteral("TitleText"), 0, 0, 600,
            30, QStringLiteral("Liste"));
    AddMemo(AddBand(page, BandType::PageHeader, QStringLiteral("Header"), 50, 30), QStringLiteral("HeaderText"), 0, 0,
            600, 20, QStringLiteral("Kopf"));
    // This band names no dataset of its own and runs over the report's main dataset, while the
    // detail band below names Pictures.
    Band& master = AddBand(page, BandType::MasterData, QStringLiteral("Master"), 100, 40);
    // Fields may stand in the brackets directly, as here, or inside angle brackets, as in the
    // detail's memo. Text between two bracketed expressions is printed as it is.
    AddMemo(master, QStringLiteral("ItemTitle"), 10, 5, 300, 20, QStringLiteral("[Items.\"ItemId\"]: [Items.\"Title\"]"));
    Band& detail = AddBand(page, BandType::DetailData, QStringLiteral("Detail"), 150, 20);
    detail.DataSetName = QStringLiteral("Pictures");
    AddMemo(detail, QStringLiteral("FileName"), 30, 0, 300, 20, QStringLiteral("[<Pictures.\"FileName\">]"));
    // The total is not known while the first pages are being built, so this memo makes the report
    // need its second pass.
    AddMemo(AddBand(page, BandType::PageFooter, QStringLiteral("Footer"), 300, 30), QStringLiteral("PageText"), 0, 5, 200,
            20, QStringLiteral("[Page#] / [TotalPages#]"));
}

std::vector<const MemoView*> MemosOf(const PreparedPage& page, const QString& name)
{
    // The pointers belong to the page and must not be used after the report is prepared again. A
    // view of that name that is not a memo would come back as null.
    std::vector<const MemoView*> found;
    for (const auto& view : page.Objects)
        if (view->Name == name)
            found.push_back(dynamic_cast<const MemoView*>(view.get()));
    return found;
}

QStringList Recorded(const PreparedPage& page)
{
    platform::imaging::RecordingDevice device(int(page.Width), int(page.Height));
    QPainter painter(&device);
    page.Draw(painter, 1, 1, 0, 0);
    painter.end();
    return device.CallsOf(QStringLiteral("text"));
}

} // namespace

TEST(ReportEngineTest, BandsFillPagesWithMastersTheirDetailsAndPageNumbersOfTwoPasses)
{
    Items data(30);
    Report report;
    BuildList(report, data);
    // The counter shows that OnBeginDoc fires once for the whole run and not once per pass. The
    // flag is taken inside the event because the busy state has ended by the time PrepareReport
    // returns.
    int progress = 0, begin = 0;
    bool busyInside = false;
    report.OnBeginDoc = [&] {
        ++begin;
        busyInside = report.IsPrintingOrExporting();
    };
    report.OnProgress = [&](ProgressType type, int pages) {
        EXPECT_EQ(type, ProgressType::Preparing);
        progress = pages;
    };
    ASSERT_TRUE(report.PrepareReport());
    EXPECT_EQ(begin, 1);
    EXPECT_TRUE(busyInside);
    EXPECT_FALSE(report.IsPrintingOrExporting());

    // A4 is 1122.5 pixels high; 37.8 of margin each side and 30 of footer leave 1016.9 for
    // bands: page 1 holds title, header and 22 lines of items and pictures...
    const int pages = report.PreparedPageCount();
    ASSERT_EQ(pages, 2);
    EXPECT_EQ(progress, 2); // the second pass reports the same pages again
    const PreparedPage& first = report.Prepared().Page(0);
    EXPECT_NEAR(first.Width, 793.7, 0.1);
    EXPECT_NEAR(first.Height, 1122.5, 0.1);
    const double margin = 10 * PixelsPerMm;
    ASSERT_EQ(MemosOf(first, QStringLiteral("TitleText")).size(), 1u);
    EXPECT_NEAR(MemosOf(first, QStringLiteral("TitleText"))[0]->Top, margin, 1e-9);
    EXPECT_NEAR(MemosOf(first, QStringLiteral("HeaderText"))[0]->Top, margin + 40, 1e-9);
    const auto titles = MemosOf(first, QStringLiteral("ItemTitle"));
    ASSERT_FALSE(titles.empty());
    EXPECT_EQ(titles[0]->Text, QStringLiteral("0: Item 0"));
    EXPECT_NEAR(titles[0]->Left, margin + 10, 1e-9);
    // The 70 are the title's 40 and the header's 30, and the 5 is the memo's own top inside its
    // band.
    EXPECT_NEAR(titles[0]->Top, margin + 70 + 5, 1e-9);
    // Item 0 has two pictures: item 1 comes after 40 + 2 x 20.
    EXPECT_EQ(MemosOf(first, QStringLiteral("FileName"))[1]->Text, QStringLiteral("p101.jpg"));
    EXPECT_NEAR(titles[1]->Top, margin + 70 + 80 + 5, 1e-9);
    // Every line lies above the footer.
    const double footerTop = first.Height - margin - 30;
    for (const auto& view : first.Objects) {
        if (view->Name != u"PageText") {
            EXPECT_LE(view->Top + view->Height, footerTop + 1e-9) << qPrintable(view->Name);
        }
    }
    EXPECT_NEAR(MemosOf(first, QStringLiteral("PageText"))[0]->Top, footerTop + 5, 1e-9);
    // Page 1 can name the total only because the pages were counted in an earlier pass.
    EXPECT_EQ(MemosOf(first, QStringLiteral("PageText"))[0]->Text, QStringLiteral("1 / 2"));
    // Page 2: header first, no title; the items go on where page 1 stopped.
    const PreparedPage& second = report.Prepared().Page(1);
    EXPECT_TRUE(MemosOf(second, QStringLiteral("TitleText")).empty());
    EXPECT_NEAR(MemosOf(second, QStringLiteral("HeaderText"))[0]->Top, margin, 1e-9);
    const auto more = MemosOf(second, QStringLiteral("ItemTitle"));
    ASSERT_FALSE(more.empty());
    // Both %1 take the same number. The ids start at 0, so the count of titles on page 1 is the id
    // of the next item: after 5 titles page 2 would have to begin with "5: Item 5". Together with
    // the sum of 30 this shows that no item is lost or printed twice at the break.
    EXPECT_EQ(more[0]->Text, QStringLiteral("%1: Item %1").arg(titles.size()));
    EXPECT_EQ(titles.size() + more.size(), 30u);
    EXPECT_EQ(MemosOf(second, QStringLiteral("PageText"))[0]->Text, QStringLiteral("2 / 2"));

    // What a recording canvas sees of page 2's footer.
    EXPECT_TRUE(Recorded(second).filter(QStringLiteral("\"2 / 2\"")).size() == 1) << qPrintable(Recorded(second).join('\n'));

    // The datasets were closed again and opened once per pass (the detail per master row).
    EXPECT_FALSE(data.items.Active());
    EXPECT_EQ(data.items.Opens, 2);
}

TEST(ReportEngineTest, FiltersMasterLinksRowCountsAndVisibility)
{
    Items data(9);
    Report report;
    BuildList(report, data);
    // Of the nine items 0 to 8 this keeps 0, 3 and 6. The filter is an expression in the same
    // notation as the memo texts.
    data.items.Filter = QStringLiteral("<Items.\"Type\"> = 4");
    ReportPage& page = *report.Pages[0];
    // The report has a single page, so with this setting the footer does not appear at all.
    page.FindBand(BandType::PageFooter)->PrintOnFirstPage = false;
    Band& extra = AddBand(page, BandType::MasterData, QStringLiteral("Extra"), 400, 10);
    // The row count makes this band print three times without a dataset of its own; it does not
    // repeat for the rows of the main dataset.
    extra.RowCount = 3;
    AddMemo(extra, QStringLiteral("Counter"), 0, 0, 50, 10, QStringLiteral("x"));
    AddBand(page, BandType::ReportSummary, QStringLiteral("Summary"), 500, 10).Visible = false;
    ASSERT_TRUE(report.PrepareReport());
    ASSERT_EQ(report.PreparedPageCount(), 1);
    const PreparedPage& p = report.Prepared().Page(0);
    QStringList titles, files;
    for (const MemoView* m : MemosOf(p, QStringLiteral("ItemTitle")))
        titles << m->Text;
    for (const MemoView* m : MemosOf(p, QStringLiteral("FileName")))
        files << m->Text;
    EXPECT_EQ(titles, (QStringList{"0: Item 0", "3: Item 3", "6: Item 6"}));
    EXPECT_EQ(files, (QStringList{"p100.jpg", "p101.jpg", "p102.jpg", "p103.jpg", "p104.jpg", "p105.jpg"}));
    EXPECT_EQ(MemosOf(p, QStringLiteral("Counter")).size(), 3u);
    EXPECT_TRUE(MemosOf(p, QStringLiteral("PageText")).empty()); // no footer on the first page
}

TEST(ReportEngineTest, ScriptEventsChangeTheCopiesAndTheTemplateComesBackAfterwards)
{
    Items data(6);
    Report report;
    BuildList(report, data);
    // The main block runs first and sets Count to 1, then StartIt raises it to 100, and ItemBefore
    // adds one per item before the band is printed. The event may change both the text and the
    // visibility of the memo, and both apply to the copy about to be printed.
    report.ScriptText = QStringLiteral(
        "var Count: Integer;\n"
        "procedure StartIt(Sender: TfrxComponent);\n"
        "begin\n  Count := 100;\n  TitleText.Text := 'Start ' + Sender.Name;\nend;\n"
        "procedure ItemBefore(Sender: TfrxComponent);\n"
        "begin\n"
        "  Count := Count + 1;\n"
        "  ItemTitle.Visible := <Items.\"Type\"> = 3;\n"
        "  ItemTitle.Text := IntToStr(Count) + ' [Items.\"Title\"] ' + IntToStr(<Page#>);\n"
        "end;\n"
        "begin\n  Count := 1;\nend.");
    report.OnStartReport = QStringLiteral("StartIt");
    report.Pages[0]->FindBand(BandType::MasterData)->OnBeforePrint = QStringLiteral("ItemBefore");
    ASSERT_TRUE(report.PrepareReport());
    const PreparedPage& p = report.Prepared().Page(0);
    // The sender of the start event is the report itself, whose name is "Report" here.
    EXPECT_EQ(MemosOf(p, QStringLiteral("TitleText"))[0]->Text, QStringLiteral("Start Report"));
    QStringList titles;
    for (const MemoView* m : MemosOf(p, QStringLiteral("ItemTitle")))
        titles << m->Text;
    // Items 0 and 3 are counted as 101 and 104 but hidden, so their numbers are missing. The
    // brackets in a text set by the script are still evaluated afterwards, which turns
    // [Items."Title"] into "Item 1". The numbers also show that counting starts afresh in the
    // second pass, since otherwise the first title would carry a higher one.
    EXPECT_EQ(titles, (QStringList{"102 Item 1 1", "103 Item 2 1", "105 Item 4 1", "106 Item 5 1"}));
    // The template is as it was.
    auto* title = dynamic_cast<MemoView*>(report.FindObject(QStringLiteral("TitleText")));
    EXPECT_EQ(title->Text, QStringLiteral("Liste"));
    EXPECT_TRUE(report.FindObject(QStringLiteral("ItemTitle")) != nullptr);
    EXPECT_TRUE(dynamic_cast<View*>(report.FindObject(QStringLiteral("ItemTitle")))->Visible);

    // Errors name what failed, with the script's position.
    report.ScriptText = QStringLiteral("procedure ItemBefore(Sender: TfrxComponent);\nbegin\n  raise Exception.Create('kaputt');\nend;\n");
    // The new script has no StartIt. Without this line the run would have a start event naming a
    // procedure that does not exist, and the test would not reach the error in ItemBefore.
    report.OnStartReport.clear();
    try {
        report.PrepareReport();
        ADD_FAILURE();
    } catch (const EReportError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("ItemBefore"))) << qPrintable(e.Message());
        EXPECT_TRUE(e.Message().contains(QStringLiteral("kaputt"))) << qPrintable(e.Message());
    }
    // A failed run leaves no prepared pages, not even those of the successful run before it.
    EXPECT_EQ(report.PreparedPageCount(), 0);
    report.ScriptText = QStringLiteral("begin\n  x := ;\nend.");
    EXPECT_THROW(report.PrepareReport(), EReportError);
    report.ScriptText.clear();
    // An event that names a procedure missing from the script is an error and is not passed over.
    report.Pages[0]->FindBand(BandType::MasterData)->OnBeforePrint = QStringLiteral("Fehlt");
    EXPECT_THROW(report.PrepareReport(), EReportError);
    // The event is cleared so that the unknown dataset in the memo is the only thing left to fail.
    report.Pages[0]->FindBand(BandType::MasterData)->OnBeforePrint.clear();
    dynamic_cast<MemoView*>(report.FindObject(QStringLiteral("ItemTitle")))->Text = QStringLiteral("[Nirgends.\"X\"]");
    try {
        report.PrepareReport();
        ADD_FAILURE();
    } catch (const EReportError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("Unknown dataset \"Nirgends\""))) << qPrintable(e.Message());
    }
}

TEST(ReportEngineTest, StretchingBandsStartNewPagesAndRunawayReportsStop)
{
    Items data(3);
    // Column 1 of row 1 is the title of item 1. Twenty repeats of 37 characters make 740, far more
    // than one line of a memo 300 pixels wide.
    data.items.Rows[1][1] = Variant(QString(QStringLiteral("Ein sehr langer Titel, der umbricht. ")).repeated(20));
    Report report;
    BuildList(report, data);
    Band& master = *report.Pages[0]->FindBand(BandType::MasterData);
    // Two settings work together: the memo grows to the height of its text, and the band grows
    // with its memo so that the next band starts below it.
    master.Stretched = true;
    auto* memo = static_cast<MemoView*>(master.FindObject(QStringLiteral("ItemTitle")));
    memo->Stretch = StretchMode::ActualHeight;
    // The break applies to each detail row, not once per master: the two pictures of item 0 take a
    // page each. Items 1 and 2 have no pictures and so cause no break between them.
    report.Pages[0]->FindBand(BandType::DetailData)->StartNewPage = true;
    ASSERT_TRUE(report.PrepareReport());
    // Item 0 on page 1, its pictures on pages 2 and 3, items 1 and 2 after them on page 3.
    ASSERT_EQ(report.PreparedPageCount(), 3);
    const auto items = MemosOf(report.Prepared().Page(2), QStringLiteral("ItemTitle"));
    ASSERT_EQ(items.size(), 2u);
    const MemoView* tall = items[0];
    EXPECT_GT(tall->Height, 100);
    EXPECT_GT(tall->WrappedLines().size(), 5);
    EXPECT_NEAR(tall->Height, tall->TextHeight() + 2 * tall->GapY, 1e-9);
    // Both memos sit 5 below the top of their band. The first band is 5 + the memo's height tall,
    // so the second memo lies at the first one's top + its height + 5.
    EXPECT_NEAR(items[1]->Top, tall->Top + tall->Height + 5, 1e-9); // the band grew to the memo

    // The same report needs three pages, so a limit of two must end the run with an error instead
    // of a shortened report.
    report.Limits.MaxPages = 2;
    try {
        report.PrepareReport();
        ADD_FAILURE();
    } catch (const EReportError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("more than 2 pages")));
    }
}

TEST(ReportEngineTest, ExpressionsTranslateAndShowInTheReportsLocale)
{
    Items data(1);
    Report report;
    report.Locale = QLocale(QLocale::German, QLocale::Germany);
    report.AddDataSet(&data.items);
    const QString t = report.TranslateExpression(
        QStringLiteral("<Items.\"Title\"> + Items.\"Title\" + ' Items.\"Title\" <Page#>' {Items.\"X\"} + IntToStr(Page#) + IntToStr(TotalPages#)"));
    // The same field gets the same number, with or without angle brackets. String literals and
    // comments in braces are copied untouched, even where they look like fields or page numbers.
    EXPECT_EQ(t, QStringLiteral("_frField(0) + _frField(0) + ' Items.\"Title\" <Page#>' {Items.\"X\"} + IntToStr(_frPage) + IntToStr(_frTotalPages)"));
    EXPECT_THROW(report.TranslateExpression(QStringLiteral("Andere.\"Feld\"")), EReportError);

    EXPECT_EQ(report.DisplayText(Variant(1.5)), QStringLiteral("1,5"));
    EXPECT_EQ(report.DisplayText(Variant(int32_t(1234567))), QStringLiteral("1234567"));
    // Dates count days, with the time as the fraction: 0.75 of a day is 18:00. A whole number
    // shows no time, and day 0 with a fraction shows the time alone.
    EXPECT_EQ(report.DisplayText(Variant::FromDate(45650)), QStringLiteral("24.12.2024"));
    EXPECT_EQ(report.DisplayText(Variant::FromDate(45650.75)), QStringLiteral("24.12.2024 18:00:00"));
    EXPECT_EQ(report.DisplayText(Variant::FromDate(0.5)), QStringLiteral("12:00:00"));
    EXPECT_EQ(report.DisplayText(Variant(true)), QStringLiteral("True"));
    EXPECT_EQ(report.DisplayText(Variant::Null()), QString());
    // The dataset has to be open before Calc, which reads the field from the current row, here the
    // first.
    data.items.Open();
    // Empty brackets and a bracket that is never closed are no errors; they stay in the text as
    // written.
    EXPECT_EQ(report.Calc(QStringLiteral("[Items.\"Title\"] hat [1 + 2] und [] und [offen")),
              QStringLiteral("Item 0 hat 3 und [] und [offen"));
    EXPECT_EQ(report.Calc(QStringLiteral("[FormatFloat('0.00', 2.5)] [Date > 0]")), QStringLiteral("2,50 True"));
    // Brackets inside a string literal do not end the expression, and those in its result are not
    // evaluated again. The angle brackets stand outside the expression and are plain text.
    EXPECT_EQ(report.Calc(QStringLiteral("<[' [x] ' + 'y']>")), QStringLiteral("< [x] y>"));
}

TEST(ReportEngineTest, RegistryListsTheEngineClassesAndTakesModulesClassesAndEntries)
{
    ObjectRegistry registry;
    EXPECT_TRUE(registry.InheritsFrom(QStringLiteral("TfrxMemoView"), QStringLiteral("TfrxView")));
    EXPECT_TRUE(registry.InheritsFrom(QStringLiteral("TfrxMasterData"), QStringLiteral("TfrxDataBand")));
    EXPECT_TRUE(registry.InheritsFrom(QStringLiteral("TfrxCustomQuery"), QStringLiteral("TfrxDataSet")));
    QStringList names;
    for (const PropertyInfo* p : registry.Properties(QStringLiteral("TfrxMemoView")))
        names << p->Name;
    // Inherited properties come before the memo's own, so the common ones lead the list.
    EXPECT_EQ(names.mid(0, 5), (QStringList{"Name", "Left", "Top", "Width", "Height"}));
    EXPECT_TRUE(names.contains(QStringLiteral("AllowHTMLTags")));
    QStringList entries;
    for (const DesignerEntry& e : registry.DesignerEntries())
        entries << e.ClassName;
    EXPECT_EQ(entries, (QStringList{"TfrxMemoView", "TfrxLineView", "TfrxShapeView", "TfrxPictureView"}));

    // A module takes the engine's picture off the designer and adds its own view.
    registry.RemoveDesignerEntry(QStringLiteral("TfrxPictureView"));
    ClassInfo own;
    own.ClassName = QStringLiteral("TKorTestView");
    own.Ancestor = QStringLiteral("TfrxView");
    own.Create = [] { return std::make_unique<ShapeView>(); };
    registry.Register(own);
    registry.AddDesignerEntry({QStringLiteral("TKorTestView"), QStringLiteral("Grafik"), QStringLiteral("PICTURE")});
    EXPECT_EQ(registry.DesignerEntries().back().Caption, QStringLiteral("Grafik"));
    EXPECT_EQ(registry.DesignerEntries().size(), 4u);
    EXPECT_TRUE(registry.Find(QStringLiteral("TfrxPictureView"))); // templates still load it
    // Lookup ignores case and climbs to the ancestor: the new class lists no properties, yet
    // "frame.color" is found through TfrxView.
    EXPECT_EQ(registry.FindProperty(QStringLiteral("TKorTestView"), QStringLiteral("frame.color"))->Name,
              QStringLiteral("Frame.Color"));
    // Unregistering a class takes its designer entry with it, so the count falls from 4 to 3.
    registry.Unregister(QStringLiteral("TKorTestView"));
    EXPECT_FALSE(registry.Find(QStringLiteral("TKorTestView")));
    EXPECT_EQ(registry.DesignerEntries().size(), 3u);
    // TfrxView can serve as an ancestor but not be created itself.
    EXPECT_THROW(registry.Create(QStringLiteral("TfrxView")), EReportError);

    // Properties through the registry as the script and designers set them.
    MemoView memo;
    // Enumerations are set by the name of their value, and a dot in the property name leads into a
    // part of the object such as its font. The property's name may differ from the field's: HAlign
    // sets HorzAlign.
    registry.SetProperty(memo, QStringLiteral("HAlign"), Variant(QStringLiteral("haCenter")));
    registry.SetProperty(memo, QStringLiteral("Font.Size"), Variant(int32_t(12)));
    EXPECT_EQ(memo.HorzAlign, HAlign::Center);
    EXPECT_EQ(memo.Font.Size, 12);
    // A value out of range and an unknown property both throw, so a wrong setting does not pass
    // silently.
    EXPECT_THROW(registry.SetProperty(memo, QStringLiteral("Width"), Variant(-5.0)), EReportError);
    EXPECT_THROW(registry.SetProperty(memo, QStringLiteral("Nichts"), Variant(1)), EReportError);
}
