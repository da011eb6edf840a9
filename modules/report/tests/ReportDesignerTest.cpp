// The report designer with the module's objects and editors: its palette, a template built
// through the window with the mouse, keys and property grid that prepares the pages of a
// hand-written template, defaults and texts, refused templates, saving safely, and a
// screenshot to look at.

#include "modules/report/KorReportDBComponents.h"
#include "modules/report/ReportEditors.h"
#include "modules/report/tests/ReportTestAlbums.h"
#include "platform/imaging/RecordingGraphics.h"
#include "platform/report/ReportDesigner.h"
#include "platform/report/ReportPropertyGrid.h"
#include "platform/testing/TestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <unistd.h>

using namespace reporttest;
using namespace platform::report;

namespace {

// Each test calls this first, so it runs several times in one process against the same global
// registry. That works because registering a class again must not add a second entry, which the
// palette test checks.
void Register()
{
    RegisterReportDBComponents(ObjectRegistry::Global());
    ReportEditors::RegisterReportEditors(ObjectRegistry::Global());
    ReportEditors::LoadDesignerTexts(QStringLiteral(REPORT_TESTS_MODULE_DIR));
}

// Errors the designer shows, kept instead of a message box.
struct TShownErrors {
    QStringList Texts;
    // The default initialiser runs before the constructor body, so this holds the previous handler
    // by the time the body replaces it.
    decltype(DesignerServices::ShowError) saved = GlobalDesignerServices().ShowError;
    TShownErrors()
    {
        // The lambda keeps a pointer to this object, so the object has to stay where it is until
        // the destructor has put the old handler back.
        GlobalDesignerServices().ShowError = [this](QWidget*, const QString& Text) { Texts << Text; };
    }
    ~TShownErrors() { GlobalDesignerServices().ShowError = saved; }
};

// A file that cannot be opened gives the same empty array as an empty file, so a caller comparing
// two reads must first check that one of them has content.
QByteArray FileBytes(const QString& File)
{
    QFile f(File);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Draws the page into a device that keeps the drawing calls as text, so two pages can be compared
// call by call rather than by pixels. Every page is drawn with the same arguments, so differing
// lists mean differing pages.
QStringList Recorded(const PreparedPage& Page)
{
    platform::imaging::RecordingDevice device(int(Page.Width), int(Page.Height));
    QPainter painter(&device);
    Page.Draw(painter, 1, 1, 0, 0);
    // Painting is finished before the calls are read, so the list covers the whole page.
    painter.end();
    return device.Calls();
}

// Plays a full drag as press, a move to the midpoint, a move to the end and release. The events
// are delivered synchronously, so the widget has handled the last move before the release arrives.
void Drag(QWidget* Widget, QPoint From, QPoint To)
{
    QTest::mousePress(Widget, Qt::LeftButton, {}, From);
    const QPoint mid = (From + To) / 2;
    for (QPoint p : {mid, To}) {
        // During a drag Qt reports moves with no causing button but with the left button among
        // those held, so the event is built by hand with both values.
        QMouseEvent move(QEvent::MouseMove, QPointF(p), Widget->mapToGlobal(QPointF(p)), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(Widget, &move);
    }
    QTest::mouseRelease(Widget, Qt::LeftButton, {}, To);
}

// Rounds to the nearest pixel instead of cutting the fraction off, so 203.7 becomes 204 and not
// 203; a click meant for a handle would otherwise land up to a pixel beside it.
QPoint Px(const QPointF& P)
{
    return QPoint(int(std::lround(P.x())), int(std::lround(P.y())));
}

// Returns the captions in palette order and keeps duplicates, which lets a test count how often an
// entry appears.
QStringList PaletteTexts(const ReportDesigner& Designer)
{
    QStringList texts;
    for (int i = 0; i < Designer.Palette()->count(); ++i)
        texts << Designer.Palette()->item(i)->text();
    return texts;
}

// The members build on each other in order: the album comes from albums, and db is filled from the
// album. They are destroyed in reverse. Attached reports receive a pointer to a dataset inside db,
// so this object is declared before those reports and outlives them.
struct TItemsReport {
    TKitAlbums albums{REPORT_TESTS_LOCAL_MODULE};
    ComPtr<IOrvelaDatabase> album = FortyFiveItems(albums, QStringLiteral("Designer.ova"));
    std::unique_ptr<TReportDatabase> db;

    TItemsReport()
    {
        db = std::make_unique<TReportDatabase>();
        TCancellingProgress progress(0);
        // A constructor cannot use the ASSERT macros, since they return from the function, so a
        // failed fill is recorded and the test carries on.
        EXPECT_TRUE(db->Fill(album.Get(), TKitAlbums::Composition(album.Get(), QStringLiteral("Liste")).Get(), progress));
    }
    // Gives a report the shared items and an explicit German locale, so its formatting does not
    // hang on the settings of the machine and two attached reports start from equal conditions.
    void Attach(Report& R)
    {
        R.Locale = QLocale(QLocale::German, QLocale::Germany);
        R.AddDataSet(&db->PresentationItems());
        R.MainDataSetName = QStringLiteral("PresentationItems");
    }
};

} // namespace

TEST(ReportDesigner, PaletteHasTheModulesObjectsAndNotTheEnginesPicture)
{
    Register();
    Report report;
    ReportDesigner designer(report);
    const QStringList texts = PaletteTexts(designer);
    for (const char* wanted : {"Grafik", "Karte", "Koordinaten", "ReportDBQuery"})
        EXPECT_TRUE(texts.contains(QLatin1String(wanted))) << wanted << qPrintable(texts.join(u','));
    // The caption would not reveal which class an entry creates, so this looks at the class name
    // kept under UserRole.
    for (int i = 0; i < designer.Palette()->count(); ++i)
        EXPECT_NE(designer.Palette()->item(i)->data(Qt::UserRole).toString(), u"TfrxPictureView");
    // Registering again keeps one entry each.
    Register();
    // The palette is read anew from the registry before counting; otherwise an entry doubled by
    // the second registration could go unseen.
    designer.RefreshPalette();
    EXPECT_EQ(PaletteTexts(designer).count(QStringLiteral("Grafik")), 1);
    // The query goes into the report's datasets and the data tree.
    ASSERT_TRUE(designer.AddObject(QStringLiteral("TReportDBQuery")));
    // The check is fatal because front() on an empty list is undefined.
    ASSERT_EQ(report.DataSets.size(), 1u);
    EXPECT_EQ(report.DataSets.front()->ClassName(), u"TReportDBQuery");
    EXPECT_EQ(designer.DataTree()->topLevelItemCount(), 1);
}

TEST(ReportDesigner, DefaultsAndTextsOfTheModulesTable)
{
    Register();
    Report report;
    ReportDesigner designer(report);
    // The report was created without pages, so the one found here was added by the designer when
    // it was constructed.
    ASSERT_EQ(report.Pages.size(), 1u);
    const ReportPage& page = *report.Pages.front();
    EXPECT_EQ(page.PaperSize, 9);
    EXPECT_EQ(page.Orientation(), PageOrientation::Portrait);
    EXPECT_DOUBLE_EQ(page.PaperWidth, 210);
    EXPECT_DOUBLE_EQ(page.PaperHeight, 297);
    for (double m : {page.LeftMargin, page.RightMargin, page.TopMargin, page.BottomMargin})
        EXPECT_DOUBLE_EQ(m, 10);
    EXPECT_EQ(GlobalDesignerDefaults().ScriptLanguage, u"PascalScript");
    EXPECT_EQ(report.ScriptText, u"begin\n\nend.");
    Band* band = designer.AddBand(BandType::MasterData);
    auto* memo = dynamic_cast<MemoView*>(designer.AddObject(QStringLiteral("TfrxMemoView"), band));
    ASSERT_TRUE(memo);
    // Arial of height -13 pixels at 96 dpi.
    EXPECT_EQ(memo->Font.Name, u"Arial");
    // Points are pixels times 72 / 96, so 13 pixels give 13 * 0.75 = 9.75. The fraction must
    // survive; rounding to 10 would change the text size.
    EXPECT_DOUBLE_EQ(memo->Font.Size, 9.75);
    // A new object is named after its class without prefix and the ending View, plus a number:
    // TfrxMemoView gives Memo1, and TKorGraphicView gives Graphic1 in other tests.
    EXPECT_EQ(memo->Name, u"Memo1");
    auto* coords = dynamic_cast<MemoView*>(designer.AddObject(QStringLiteral("TKorCoordView"), band));
    ASSERT_TRUE(coords);
    EXPECT_EQ(coords->Font.Name, u"Arial");
    // The words come from the module's table.
    EXPECT_EQ(DesignerText(QStringLiteral("prPict")), u"(Bild)");
    EXPECT_EQ(DesignerText(QStringLiteral("prNotAssigned")), u"(Nicht zugewiesen)");
    EXPECT_EQ(DesignerText(QStringLiteral("piEmpty")), u"Leer");
    EXPECT_TRUE(designer.windowTitle().startsWith(QStringLiteral("Berichtsdesigner")));
    EXPECT_EQ(designer.Properties()->horizontalHeaderItem(0)->text(), u"Eigenschaft");
    // Views of the module draw their placeholders while designed, and not after.
    auto* graphic = dynamic_cast<KorReportObjects::TKorGraphicView*>(designer.AddObject(QStringLiteral("TKorGraphicView"), band));
    ASSERT_TRUE(graphic);
    EXPECT_TRUE(graphic->Designing);
    {
        // This view is in the report before any designer exists, so it shows that constructing a
        // designer marks the objects it finds and destroying it clears the mark, not just that
        // AddObject sets it.
        Report other;
        other.Pages.push_back(std::make_unique<ReportPage>());
        other.Pages.front()->Bands.push_back(std::make_unique<Band>(BandType::MasterData));
        auto view = std::make_unique<KorReportObjects::TKorGraphicView>();
        // The plain pointer is taken before ownership moves to the band. It stays valid after the
        // designer is gone because the report, declared in the outer block, still owns the view.
        auto* kept = view.get();
        other.Pages.front()->Bands.front()->Objects.push_back(std::move(view));
        {
            ReportDesigner second(other);
            EXPECT_TRUE(kept->Designing);
        }
        EXPECT_FALSE(kept->Designing);
    }
}

// The template built through the window prepares the pages of the hand-written one.
TEST(ReportDesigner, ScriptedRunBuildsTheTemplateOfTheHandWrittenFixture)
{
    Register();
    TItemsReport items;
    Report report;
    items.Attach(report);
    ReportDesigner designer(report);
    designer.show();
    // Item rectangles and mouse positions are only meaningful once the window is laid out and
    // shown, so nothing is clicked before this.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&designer));

    // A master data band from the band box, over PresentationItems, 100 high.
    auto* bands = designer.findChild<QComboBox*>(QStringLiteral("BandBox"));
    ASSERT_TRUE(bands);
    const int master = bands->findText(QStringLiteral("Hauptdaten"));
    // findText gives -1 for a missing entry, and the band type is not expected at the first
    // position either, so both cases stop the test.
    ASSERT_GT(master, 0);
    bands->setCurrentIndex(master);
    // Qt emits activated only when a user picks an entry; setCurrentIndex alone does not, so the
    // signal is sent by hand.
    Q_EMIT bands->activated(master);
    ReportPage& page = *report.Pages.front();
    ASSERT_EQ(page.Bands.size(), 1u);
    Band* band = page.Bands.front().get();
    EXPECT_EQ(band->Type(), BandType::MasterData);
    // The new band is the whole selection, and the property grid edits the selection. The values
    // set next therefore go to this band without selecting it first.
    ASSERT_EQ(designer.Selection(), std::vector<Component*>{band});
    PropertyGrid* grid = designer.Properties();
    EXPECT_TRUE(grid->SetValueText(QStringLiteral("DataSet"), QStringLiteral("PresentationItems")));
    EXPECT_TRUE(grid->SetValueText(QStringLiteral("Height"), QStringLiteral("100")));
    QStringList sets;
    grid->EditorOf(QStringLiteral("DataSet"))->GetValues(sets);
    EXPECT_TRUE(sets.contains(QStringLiteral("PresentationItems")));

    // Double-click on the field "Title" in the data tree puts its memo on the band.
    QTreeWidget* tree = designer.DataTree();
    // Fields sit below their dataset in the tree, hence the recursive search. Exactly one match is
    // required, as the double-click has to hit a definite item.
    QList<QTreeWidgetItem*> title = tree->findItems(QStringLiteral("Title"), Qt::MatchRecursive);
    ASSERT_EQ(title.size(), 1);
    // Scrolling also opens the parents of the item; a hidden or collapsed item would have no
    // usable rectangle to click.
    tree->scrollToItem(title.front());
    const QPoint titleAt = tree->visualItemRect(title.front()).center();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, titleAt);
    // Qt's item views accept a double-click only on the item that was pressed before, so the
    // single click comes first. Both go to the viewport, which is the widget that receives the
    // mouse in a scrolling view.
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, titleAt);
    ASSERT_EQ(band->Objects.size(), 1u);
    auto* memo = dynamic_cast<MemoView*>(band->Objects.front().get());
    ASSERT_TRUE(memo);
    EXPECT_EQ(memo->Text, u"[PresentationItems.\"Title\"]");

    // "Grafik" from the palette, placed with a click at 200, 4 of the band (on the grid).
    QListWidget* palette = designer.Palette();
    QList<QListWidgetItem*> grafik = palette->findItems(QStringLiteral("Grafik"), Qt::MatchExactly);
    ASSERT_EQ(grafik.size(), 1);
    // Choosing a palette entry does not create anything yet. It sets InsertClass, and the next
    // click on the page places an object of that class.
    QTest::mouseClick(palette->viewport(), Qt::LeftButton, {}, palette->visualItemRect(grafik.front()).center());
    EXPECT_EQ(designer.InsertClass, u"TKorGraphicView");
    PageDesignView* view = designer.PageView();
    const QRectF bandRect = view->BandRect(*band);
    // The click is deliberately one pixel off the grid of 4: 201 and 5 must snap to 200 and 4.
    QTest::mouseClick(view, Qt::LeftButton, {}, Px(bandRect.topLeft() + QPointF(201, 5)));
    ASSERT_EQ(band->Objects.size(), 2u);
    auto* graphic = dynamic_cast<KorReportObjects::TKorGraphicView*>(band->Objects.back().get());
    ASSERT_TRUE(graphic);
    EXPECT_EQ(graphic->Name, u"Graphic1");
    EXPECT_DOUBLE_EQ(graphic->Left, 200);
    EXPECT_DOUBLE_EQ(graphic->Top, 4);
    // Arrow keys move by the grid, Ctrl by a pixel; the mouse resizes at the corner handle.
    QTest::keyClick(view, Qt::Key_Right);
    QTest::keyClick(view, Qt::Key_Down);
    QTest::keyClick(view, Qt::Key_Down, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_Up, Qt::ControlModifier);
    // One step right gives 200 + 4 = 204. Downwards it is 4 + 4 = 8, and the two Ctrl steps of one
    // pixel cancel out.
    EXPECT_DOUBLE_EQ(graphic->Left, 204);
    EXPECT_DOUBLE_EQ(graphic->Top, 8);
    const QRectF before = view->ObjectRect(*graphic);
    Drag(view, Px(before.bottomRight()), Px(before.bottomRight() + QPointF(24, -16)));
    // The view starts at 96 by 96, so the drag by 24 and -16 gives 96 + 24 = 120 and 96 - 16 = 80.
    // The left edge stays because only the opposite corner was pulled.
    EXPECT_DOUBLE_EQ(graphic->Width, 120);
    EXPECT_DOUBLE_EQ(graphic->Height, 80);
    EXPECT_DOUBLE_EQ(graphic->Left, 204);
    // Moving with the mouse and back.
    const QRectF at = view->ObjectRect(*graphic);
    // The drag starts at the centre, away from the corner handle, so it moves the view instead of
    // resizing it: 204 + 40 = 244.
    Drag(view, Px(at.center()), Px(at.center() + QPointF(40, 0)));
    EXPECT_DOUBLE_EQ(graphic->Left, 244);
    QTest::keyClick(view, Qt::Key_Left);
    // With the key press above these make ten steps of 4, which takes back the 40 pixels of the
    // drag.
    for (int i = 0; i < 9; ++i)
        QTest::keyClick(view, Qt::Key_Left);
    EXPECT_DOUBLE_EQ(graphic->Left, 204);
    EXPECT_DOUBLE_EQ(graphic->Top, 8);
    // Its data field from the property grid, whose list holds the dataset's fields.
    ASSERT_EQ(designer.Selection(), std::vector<Component*>{graphic});
    // The dataset is set before the field, since the list offered for DataField is made of that
    // dataset's fields.
    EXPECT_TRUE(grid->SetValueText(QStringLiteral("DataSet"), QStringLiteral("PresentationItems")));
    QStringList fields;
    grid->EditorOf(QStringLiteral("DataField"))->GetValues(fields);
    EXPECT_TRUE(fields.contains(QStringLiteral("Graphic")));
    EXPECT_TRUE(grid->SetValueText(QStringLiteral("DataField"), QStringLiteral("Graphic")));
    EXPECT_EQ(graphic->DataField, u"Graphic");
    EXPECT_EQ(grid->ValueText(QStringLiteral("Picture")), u"(Nicht zugewiesen)");

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Liste.fr3"));
    ASSERT_TRUE(designer.SaveFile(file));
    EXPECT_FALSE(designer.Modified());
    EXPECT_EQ(report.FileName(), file);
    // The template has just been saved, so closing has no change to ask about.
    designer.close();

    // Both templates over the same dataset.
    Report saved, fixture;
    // Both reports read the same filled dataset, so a difference between their pages can only stem
    // from the templates.
    items.Attach(saved);
    items.Attach(fixture);
    saved.LoadFromFile(file);
    fixture.LoadFromFile(testsupport::FixtureDir() + QStringLiteral("/fixtures/DesignerList.fr3"));
    ASSERT_TRUE(saved.PrepareReport());
    ASSERT_TRUE(fixture.PrepareReport());
    ASSERT_EQ(saved.PreparedPageCount(), fixture.PreparedPageCount());
    // With a single page the comparison would say nothing about how the bands break across pages.
    ASSERT_GT(saved.PreparedPageCount(), 1);
    // Two templates that print nothing would also match, so at least one page has to contain a
    // known title from the album.
    bool titled = false;
    for (int i = 0; i < saved.PreparedPageCount(); ++i) {
        const QStringList calls = Recorded(saved.Prepared().Page(i));
        EXPECT_EQ(calls, Recorded(fixture.Prepared().Page(i))) << "page " << i;
        titled |= calls.filter(QStringLiteral("Sommer 2024")).size() > 0;
    }
    EXPECT_TRUE(titled);
}

TEST(ReportDesigner, ARefusedTemplateShowsTheReadersMessageAndOpensNoDesigner)
{
    Register();
    TShownErrors errors;
    QTemporaryDir dir;
    const QString broken = dir.filePath(QStringLiteral("Kaputt.fr3"));
    {
        // The inner block destroys the QFile at its end, which flushes and closes it before the
        // designer reads the file.
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<?xml version=\"1.0\"?><Report xmlns=\"urn:fotarium:report\" Version=\"1\"><Page Class=\"TfrxNothing\"/>");
    }
    Report report;
    // The page name serves as a marker: if a refused file had replaced or cleared the pages, it
    // would be gone.
    report.AddPage().Name = QStringLiteral("Kept");
    bool opened = false;
    // A designer that opened anyway would be closed here and noticed.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = dynamic_cast<ReportDesigner*>(w); d && d->isVisible()) {
                opened = true;
                d->reject();
            }
    });
    // The timer is started before the call because a modal designer would not return until closed.
    // Its own event loop would let the timer fire and end it, so the test fails instead of
    // hanging.
    watch.start(20);
    EXPECT_FALSE(OpenReportInDesigner(report, broken, nullptr));
    EXPECT_FALSE(opened);
    ASSERT_EQ(errors.Texts.size(), 1);
    EXPECT_TRUE(errors.Texts.front().contains(QStringLiteral("Kaputt.fr3"))) << qPrintable(errors.Texts.front());
    ASSERT_EQ(report.Pages.size(), 1u);
    EXPECT_EQ(report.Pages.front()->Name, u"Kept");

    // Open from inside the designer: the message, and the template in hand stays.
    ReportDesigner designer(report);
    EXPECT_FALSE(designer.OpenFile(broken));
    EXPECT_EQ(errors.Texts.size(), 2);
    EXPECT_EQ(report.Pages.front()->Name, u"Kept");
}

TEST(ReportDesigner, ASaveThatFailsKeepsTheOldTemplateByteForByte)
{
    Register();
    TShownErrors errors;
    QTemporaryDir dir;
    // QTemporaryDir creates its folder for the owner alone. Others need to pass through it here,
    // or a save under another user would already fail at this level and not at the read-only
    // folder below.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                                          QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup);
    const QString folder = dir.filePath(QStringLiteral("nur-lesen"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/Vorlage.fr3");
    Report report;
    ReportDesigner designer(report);
    designer.AddBand(BandType::ReportTitle);
    ASSERT_TRUE(designer.SaveFile(file));
    const QByteArray old = FileBytes(file);
    ASSERT_FALSE(old.isEmpty());
    // This second band makes the template differ from the file, so a save that did get through
    // would change the bytes compared below.
    designer.AddBand(BandType::PageFooter);
    // Read-only for everyone; the superuser writes anyway, so the save runs as nobody.
    ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther |
                                                  QFile::ReadGroup | QFile::ExeGroup));
    const uid_t uid = geteuid();
    // Only the effective user changes. The process keeps its right to return to 0, which it does
    // straight after the save.
    if (uid == 0)
        ASSERT_EQ(seteuid(65534), 0);
    // The result is kept and checked later, so user and folder rights are restored before an
    // expectation is evaluated.
    const bool saved = designer.SaveFile(file);
    if (uid == 0)
        ASSERT_EQ(seteuid(0), 0);
    // Without write permission the files inside could not be removed when the temporary directory
    // cleans up.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_FALSE(saved);
    ASSERT_EQ(errors.Texts.size(), 1);
    EXPECT_TRUE(errors.Texts.front().contains(QStringLiteral("Vorlage.fr3")));
    // Leaving out the first letter matches the word with a capital or a small one.
    EXPECT_TRUE(errors.Texts.front().contains(QStringLiteral("ermission")) ||
                errors.Texts.front().contains(QStringLiteral("denied")))
        << qPrintable(errors.Texts.front());
    EXPECT_EQ(FileBytes(file), old);
    EXPECT_TRUE(designer.Modified());
    // Only the old template is there: no temporary file was left behind.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("Vorlage.fr3")});
}

TEST(ReportDesigner, DeleteAndBandResizeThroughTheWindow)
{
    Register();
    Report report;
    ReportDesigner designer(report);
    designer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&designer));
    Band* band = designer.AddBand(BandType::PageHeader);
    Band* data = designer.AddBand(BandType::MasterData);
    // Bands are stacked in the design view with a gap of 8 below the previous one.
    EXPECT_DOUBLE_EQ(data->Top, band->Top + band->Height + 8);
    PageDesignView* view = designer.PageView();
    // The band's bottom handle makes it higher on the grid: 30 + 21 snaps to 52.
    designer.Select(band);
    const QRectF r = view->BandRect(*band);
    // The height would be 51, and 51 / 4 = 12.75 goes to the nearest grid step, 13 * 4 = 52.
    Drag(view, Px(QPointF(r.center().x(), r.bottom())), Px(QPointF(r.center().x(), r.bottom() + 21)));
    EXPECT_DOUBLE_EQ(band->Height, 52);
    View* memo = static_cast<View*>(designer.AddObject(QStringLiteral("TfrxMemoView"), data, 8, 0));
    ASSERT_TRUE(memo);
    EXPECT_EQ(view->ObjectAt(view->ObjectRect(*memo).center()), memo);
    // Delete works on the selection, which is the memo just added. Afterwards the selection falls
    // back to the page, so it holds no pointer to the deleted object.
    QTest::keyClick(view, Qt::Key_Delete);
    EXPECT_TRUE(data->Objects.empty());
    EXPECT_EQ(designer.Selection(), std::vector<Component*>{report.Pages.front().get()});
}

// The designer with a sample template and the property grid on a map view, to look at.
TEST(ReportDesigner, ScreenshotWithThePropertiesOfAMapView)
{
    Register();
    Report report;
    ReportDesigner designer(report);
    designer.resize(1280, 860);
    designer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&designer));
    Band* title = designer.AddBand(BandType::ReportTitle);
    title->Height = 40;
    auto* heading = static_cast<MemoView*>(designer.AddObject(QStringLiteral("TfrxMemoView"), title, 0, 4));
    heading->Text = QStringLiteral("Reise nach Rom");
    // This is the full width between the margins: 210 - 10 - 10 = 190 mm, and 190 / 25.4 * 96 is
    // about 718 pixels. The three columns below end at 714 and fit into it.
    heading->Width = 718;
    heading->Height = 30;
    heading->Font.Size = 16;
    heading->Font.Style = platform::report::fsBold;
    Band* data = designer.AddBand(BandType::MasterData);
    data->Height = 260;
    data->DataSetName = QStringLiteral("PresentationItems");
    auto* picture = static_cast<View*>(designer.AddObject(QStringLiteral("TKorGraphicView"), data, 0, 8));
    picture->Width = 240;
    picture->Height = 180;
    auto* memo = static_cast<MemoView*>(designer.AddObject(QStringLiteral("TfrxMemoView"), data, 252, 8));
    memo->Text = QStringLiteral("[PresentationItems.\"Title\"]");
    memo->Width = 200;
    auto* coords = static_cast<View*>(designer.AddObject(QStringLiteral("TKorCoordView"), data, 252, 36));
    coords->Width = 200;
    auto* map = static_cast<OrvelaReportObjects::TKorMapView*>(designer.AddObject(QStringLiteral("TKorMapView"), data, 464, 8));
    map->Width = 250;
    map->Height = 180;
    // The map refers to picture views by name, not by pointer, so the name given by the designer
    // is used.
    map->Images = QStringList{picture->Name};
    designer.AddBand(BandType::PageFooter);
    ASSERT_TRUE(designer.AddObject(QStringLiteral("TReportDBQuery")));
    designer.Select(map);
    EXPECT_TRUE(designer.Properties()->PropertyNames().contains(QStringLiteral("Map")));
    EXPECT_EQ(designer.Properties()->ValueText(QStringLiteral("Images")), u"Bilder");
    // A dotted name reaches a property inside another. The cast shows that the grid uses the
    // module's own colour editor for it.
    EXPECT_TRUE(dynamic_cast<ReportEditors::TKorGPColorProperty*>(designer.Properties()->EditorOf(QStringLiteral("Background.Color"))));
    QApplication::processEvents();
    const QImage shot = designer.grab().toImage();
    // The name is fixed and outside a QTemporaryDir, so the picture remains after the test and the
    // next run overwrites it.
    const QString file = QDir::temp().filePath(QStringLiteral("fotarium-report-designer.png"));
    EXPECT_TRUE(shot.save(file, "PNG"));
    // The grabbed image counts device pixels: at a ratio of 2, a window of 1280 by 860 gives 2560
    // by 1720.
    EXPECT_EQ(shot.size(), designer.size() * designer.devicePixelRatio());
}

TEST(ReportDesigner, ToolbarActionsNamesPreviewAndClosing)
{
    Register();
    TShownErrors errors;
    QTemporaryDir dir;
    DesignerServices& services = GlobalDesignerServices();
    // This copy is taken after errors has installed its handler, so restoring it at the end keeps
    // that handler, and the destructor of errors then puts back the first one.
    const DesignerServices saved = services;
    Report report;
    ReportDesigner designer(report);
    designer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&designer));
    Band* band = designer.AddBand(BandType::MasterData);
    auto* graphic = dynamic_cast<KorReportObjects::TKorGraphicView*>(designer.AddObject(QStringLiteral("TKorGraphicView"), band, 8, 8));
    ASSERT_TRUE(graphic);
    // Shift and the arrows resize on the grid.
    QTest::keyClick(designer.PageView(), Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(designer.PageView(), Qt::Key_Up, Qt::ShiftModifier);
    // Starting from 96 by 96, one step wider gives 100 and one step lower gives 92.
    EXPECT_DOUBLE_EQ(graphic->Width, 100);
    EXPECT_DOUBLE_EQ(graphic->Height, 92);
    // A name twice or none is refused; templates would not read it back.
    designer.AddObject(QStringLiteral("TfrxMemoView"), band);
    // The grid edits the memo just added, and Graphic1 already belongs to the view. A name of
    // blanks counts as none, and each refusal shows one message.
    EXPECT_FALSE(designer.Properties()->SetValueText(QStringLiteral("Name"), QStringLiteral("Graphic1")));
    EXPECT_FALSE(designer.Properties()->SetValueText(QStringLiteral("Name"), QStringLiteral(" ")));
    EXPECT_EQ(errors.Texts.size(), 2);
    EXPECT_TRUE(designer.Properties()->SetValueText(QStringLiteral("Name"), QStringLiteral("Titel")));
    EXPECT_TRUE(report.FindObject(QStringLiteral("Titel")));

    // The preview sees the template without the designer's placeholders.
    int previews = 0;
    // Starts as true so that the check below fails if the preview never runs.
    bool designingInPreview = true;
    // The preview gets the designer's own report, not a copy, so the flag has to be read during
    // the call; it is set again once the call returns.
    services.Preview = [&](QWidget*, Report& R) {
        ++previews;
        EXPECT_EQ(&R, &report);
        designingInPreview = graphic->Designing;
    };
    designer.findChild<QAction*>(QStringLiteral("PreviewAction"))->trigger();
    EXPECT_EQ(previews, 1);
    EXPECT_FALSE(designingInPreview);
    EXPECT_TRUE(graphic->Designing);

    // Save without a file name asks for one; Open reads another template.
    const QString file = dir.filePath(QStringLiteral("Neu.fr3"));
    services.SaveFileName = [&](QWidget*, const QString&, const QString&) { return file; };
    designer.findChild<QAction*>(QStringLiteral("SaveAction"))->trigger();
    EXPECT_TRUE(QFileInfo::exists(file));
    EXPECT_FALSE(designer.Modified());
    Report other;
    other.AddPage().Bands.push_back(std::make_unique<Band>(BandType::PageHeader));
    const QString otherFile = dir.filePath(QStringLiteral("Anders.fr3"));
    other.SaveToFile(otherFile);
    services.OpenFileName = [&](QWidget*, const QString&, const QString&) { return otherFile; };
    // Opening replaces the pages inside the same Report, so band and graphic, which point into the
    // old ones, are not used from here on.
    designer.findChild<QAction*>(QStringLiteral("OpenAction"))->trigger();
    ASSERT_EQ(report.Pages.size(), 1u);
    ASSERT_EQ(report.Pages.front()->Bands.size(), 1u);
    EXPECT_EQ(report.Pages.front()->Bands.front()->Type(), BandType::PageHeader);
    EXPECT_EQ(report.FileName(), otherFile);

    // Esc on a changed template asks: Cancel stays, No closes without saving.
    designer.AddBand(BandType::PageFooter);
    QStringList asked;
    // The lambda below captures this by reference, so assigning a new value changes the reply to
    // the next question.
    int answer = QMessageBox::Cancel;
    services.AskSave = [&](QWidget*, const QString& Text) {
        asked << Text;
        return answer;
    };
    QTest::keyClick(&designer, Qt::Key_Escape);
    EXPECT_EQ(asked.size(), 1);
    EXPECT_TRUE(designer.isVisible());
    answer = QMessageBox::No;
    designer.reject();
    EXPECT_EQ(asked.size(), 2);
    EXPECT_FALSE(designer.isVisible());
    EXPECT_TRUE(asked.front().contains(QStringLiteral("speichern")));
    Report reread;
    reread.LoadFromFile(otherFile);
    // The file still has its single header band, so the footer added before closing was not
    // written.
    EXPECT_EQ(reread.Pages.front()->Bands.size(), 1u);
    // The handlers set above refer to locals of this test and must not stay in the global services
    // after it.
    services = saved;
}
