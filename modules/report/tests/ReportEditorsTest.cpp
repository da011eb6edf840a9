// The module's designer editors: the colour properties with their swatches on a recording
// canvas, the pictures and maps dialogs of the map view, the picture editor with the
// clipboard, the open-picture dialog with its panel and preview, and the coordinate lists.

#include "common/graphics/KorGraphicCodecs.h"
#include "common/graphics/KorGraphicHelpers.h"
#include "kartiva/gpsintf/KartivaGPS_TLB.h"
#include "modules/report/KorReportDBComponents.h"
#include "modules/report/ReportEditors.h"
#include "platform/com/ComServ.h"
#include "platform/com/ModuleLoader.h"
#include "platform/imaging/RecordingGraphics.h"
#include "platform/report/Report.h"
#include "platform/testing/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace platform::report;
using namespace ReportEditors;
using KorReportObjects::TKorGraphicView;
using OrvelaReportObjects::TImageBase;
using OrvelaReportObjects::TKorMapView;

namespace {

// Drives the report designer's editors and dialogs without a user. The dialogs run through
// replaceable functions (RunMapDialog, RunForm, RunPreview, PickColor), and a test puts in a
// lambda that works the controls and returns the dialog result, then checks what reached the view.
// These functions and the map name handlers are process-wide, so they are put back or cleared
// after use. Every test runs Register first or through TMapPage, except that the preview size test
// does its plain arithmetic before it.
void Register()
{
    // The initialiser of a static local runs on the first call and is skipped later, so any test
    // may call Register and the registry gets its entries a single time per process.
    static bool once = [] {
        RegisterKorGraphicCodecs();
        RegisterReportDBComponents(ObjectRegistry::Global());
        RegisterReportEditors(ObjectRegistry::Global());
        LoadDesignerTexts(QStringLiteral(REPORT_TESTS_MODULE_DIR));
        return true;
    }();
    (void)once;
}

// A property editor of the registry's property on the object, as the property grid makes it.
std::unique_ptr<PropertyEditor> EditorFor(Component& Object, const QString& Property)
{
    // The lookup uses the object's run-time class name, so the editor is the one registered for
    // exactly that class and property. An unknown property records a failure and gives a null
    // editor. The null first argument means there is no designer behind the editor.
    const PropertyInfo* info = ObjectRegistry::Global().FindProperty(Object.ClassName(), Property);
    EXPECT_TRUE(info) << qPrintable(Property);
    return info ? MakePropertyEditor(nullptr, {&Object}, *info) : nullptr;
}

// The picture is one solid colour, so a caller can compare any pixel with 40, 120, 200. The file
// lives in Dir and goes with it, so Dir must outlast every use of the returned path.
QString WritePng(const QTemporaryDir& Dir, const QString& Name, int Width, int Height)
{
    QImage image(Width, Height, QImage::Format_RGB32);
    image.fill(qRgb(40, 120, 200));
    const QString file = Dir.filePath(Name);
    EXPECT_TRUE(image.save(file, "PNG"));
    return file;
}

// A page with pictures G1 and G2 around a map view.
struct TMapPage {
    Report report;
    // Not owned: the band inside the report holds the view, so the pointer is good as long as this
    // page object lives.
    TKorMapView* map = nullptr;
    TMapPage()
    {
        Register();
        ReportPage& page = report.AddPage();
        page.Bands.push_back(std::make_unique<Band>(BandType::MasterData));
        Band& band = *page.Bands.back();
        auto add = [&](std::unique_ptr<View> V, const char* Name) {
            V->Name = QLatin1String(Name);
            // The raw pointer is taken before the move, because V is null afterwards.
            View* raw = V.get();
            band.Objects.push_back(std::move(V));
            return raw;
        };
        // The memo and the map itself sit between the two pictures, so a list of the page's
        // picture names has something to leave out.
        add(std::make_unique<TKorGraphicView>(), "G1");
        map = static_cast<TKorMapView*>(add(std::make_unique<TKorMapView>(), "Map1"));
        add(std::make_unique<MemoView>(), "Memo1");
        add(std::make_unique<TKorGraphicView>(), "G2");
    }
};

// Answers the map dialogs with the function instead of showing them.
struct TAnswer {
    // Member initialisers run before the constructor body, so this keeps the function that was in
    // place before the body replaces it.
    std::function<int(QDialog&)> saved = RunMapDialog();
    int Runs = 0;
    explicit TAnswer(std::function<int(QDialog&)> Answer)
    {
        // The lambda holds this for counting, so the object must stay where it was built while it
        // is installed. The returned number is taken as the dialog's result, Accepted or Rejected.
        RunMapDialog() = [this, Answer](QDialog& D) {
            ++Runs;
            return Answer(D);
        };
    }
    // Restoring in the destructor also covers a test that leaves early through a failed ASSERT.
    ~TAnswer() { RunMapDialog() = saved; }
};

// Plays the store of map names: reading hands out Stored, and each list written back is appended
// to Given. Writing does not change Stored, so a later dialog starts from the same names again.
struct TMapNames {
    QStringList Stored;
    QList<QStringList> Given;
    TMapNames()
    {
        OrvelaReportObjects::SetMapNamesGetHandler([this](QStringList& Names) { Names = Stored; });
        OrvelaReportObjects::SetMapNamesSetHandler([this](QStringList& Names) { Given << Names; });
    }
    ~TMapNames()
    {
        // Both handlers hold this, so they must be gone before the object is. The first part of
        // the maps test also counts on finding no handlers set.
        OrvelaReportObjects::SetMapNamesGetHandler({});
        OrvelaReportObjects::SetMapNamesSetHandler({});
    }
};

} // namespace

// ---------------------------------------------------------------------------------------
// Colours

TEST(ReportEditorsColor, NamesNumbersAndArgbTextsOfACardinalColour)
{
    Register();
    TKorGraphicView view;
    auto editor = EditorFor(view, QStringLiteral("Background.Color"));
    // The cast proves that the registry chose this editor class for the property, not just that
    // some editor came back.
    ASSERT_TRUE(dynamic_cast<TKorGPColorProperty*>(editor.get()));
    const int attrs = editor->Attributes();
    // Masking with the three flags requires each of them and lets the editor set others as well.
    EXPECT_EQ(attrs & (PropertyEditor::paValueList | PropertyEditor::paMultiSelect | PropertyEditor::paOwnerDrawn),
              PropertyEditor::paValueList | PropertyEditor::paMultiSelect | PropertyEditor::paOwnerDrawn);
    struct Case {
        const char* Typed;
        uint32_t Value;
        const char* Shown;
    };
    // An ARGB value shows its name only on an exact match. "255" is read as decimal and gives
    // 0x000000FF, whose alpha is 0, so it shows as hex, while $FF00FF00 is opaque green and shows
    // as Lime. Names are read without regard to case: "navy" comes back as "Navy".
    const Case cases[] = {
        {"Red", 0xFFFF0000u, "Red"},
        {"255", 255u, "$000000FF"},
        {"$FF00FF00", 0xFF00FF00u, "Lime"},
        {"$80123456", 0x80123456u, "$80123456"},
        {"navy", 0xFF000080u, "Navy"},
    };
    for (const Case& c : cases) {
        editor->SetValue(QLatin1String(c.Typed));
        EXPECT_EQ(view.Background.Color, c.Value) << c.Typed;
        EXPECT_EQ(editor->Value(), QLatin1String(c.Shown)) << c.Typed;
    }
    // An unknown name throws and leaves the property alone, so the value of the last case, navy,
    // is still there.
    EXPECT_THROW(editor->SetValue(QStringLiteral("Rot")), Exception);
    EXPECT_EQ(view.Background.Color, 0xFF000080u);

    // The value list holds the 141 names, and every one's display text reads back the same.
    QStringList names;
    editor->GetValues(names);
    ASSERT_EQ(names.size(), 141);
    for (const QString& name : names) {
        editor->SetValue(name);
        const uint32_t value = view.Background.Color;
        TGPColor named = 0;
        // The name table is asked directly, so the editor's result is held against a second
        // source.
        ASSERT_TRUE(IdentToColorName(name, named));
        EXPECT_EQ(value, named) << qPrintable(name);
        const QString shown = editor->Value();
        editor->SetValue(shown);
        // Compared by value and not by text, since two names can share one colour, as Aqua and
        // Cyan do, and the text shown may then be the other name.
        EXPECT_EQ(view.Background.Color, value) << qPrintable(name + u'/' + shown);
    }
}

TEST(ReportEditorsColor, AWindowsColourPropertyShowsItsArgbName)
{
    Register();
    MemoView memo;
    auto editor = EditorFor(memo, QStringLiteral("Color"));
    ASSERT_TRUE(dynamic_cast<TKorColorProperty*>(editor.get()));
    editor->SetValue(QStringLiteral("Red"));
    // This property holds a Windows colour, with red in the lowest byte: Red is 0x0000FF and Blue
    // 0xFF0000. That is why "255" reads as Red here, while the ARGB property shows the same number
    // as $000000FF.
    EXPECT_EQ(memo.FillColor, 0x0000FFu);
    EXPECT_EQ(editor->Value(), u"Red");
    editor->SetValue(QStringLiteral("255"));
    EXPECT_EQ(memo.FillColor, 255u);
    EXPECT_EQ(editor->Value(), u"Red");
    editor->SetValue(QStringLiteral("$00FF0000"));
    EXPECT_EQ(editor->Value(), u"Blue");
    // The template's "no colour" is still taken.
    editor->SetValue(QStringLiteral("none"));
    EXPECT_EQ(memo.FillColor, ColorNone);
    // The colour dialog, through the designer's dialog service, on the Windows colour.
    auto saved = GlobalDesignerServices().PickColor;
    QColor offered;
    // Stands in for the colour dialog: it notes the colour offered and answers with 0x11, 0x22,
    // 0x33. Three different bytes make a wrong byte order visible. Returning true counts as a
    // choice made.
    GlobalDesignerServices().PickColor = [&](QWidget*, QColor& C) {
        offered = C;
        C = QColor(0x11, 0x22, 0x33);
        return true;
    };
    memo.FillColor = 0x0000FF;
    EXPECT_TRUE(editor->Edit());
    EXPECT_EQ(offered, QColor(255, 0, 0));
    // Red and blue change places on the way back: the chosen 11, 22, 33 is stored as 0x332211. On
    // the way in, 0x0000FF was offered as pure red.
    EXPECT_EQ(memo.FillColor, 0x332211u);
    TKorGraphicView view;
    auto argb = EditorFor(view, QStringLiteral("Background.Color"));
    // The same low byte means blue in an ARGB value, so this editor must offer blue and store the
    // choice without swapping.
    view.Background.Color = 0xFF0000FF;
    EXPECT_TRUE(argb->Edit());
    EXPECT_EQ(offered, QColor(0, 0, 255));
    // Stored opaque.
    EXPECT_EQ(view.Background.Color, 0xFF112233u);
    // The lambda refers to locals of this test, so it has to be replaced before they go out of
    // scope.
    GlobalDesignerServices().PickColor = saved;
}

TEST(ReportEditorsColor, SwatchesOfTheRowAndOfTheListEntriesOnARecordingCanvas)
{
    Register();
    TKorGraphicView view;
    view.Background.Color = 0xFFFF0000;
    auto editor = EditorFor(view, QStringLiteral("Background.Color"));
    platform::imaging::RecordingDevice device(300, 100);
    {
        // The inner block ends the painter before the device's calls are read.
        QPainter painter(&device);
        editor->OnDrawItem(painter, QRect(10, 20, 120, 18));
        editor->OnDrawLBItem(painter, QRect(40, 50, 100, 16), QStringLiteral("Lime"));
        // This text names no colour, so no swatch is drawn for it, and the count of two rectangles
        // below depends on that.
        editor->OnDrawLBItem(painter, QRect(40, 70, 100, 16), QStringLiteral("keine Farbe"));
    }
    const QStringList rects = device.CallsOf(QStringLiteral("rect"));
    ASSERT_EQ(rects.size(), 2) << qPrintable(device.Calls().join(u'\n'));
    // The row's: 1 below its top, side height - 5; an entry's: inset 2, side height - 4.
    EXPECT_TRUE(rects[0].startsWith(QStringLiteral("rect 10,21,13,13 "))) << qPrintable(rects[0]);
    EXPECT_TRUE(rects[0].contains(QStringLiteral("#FFFF0000"))) << qPrintable(rects[0]);
    EXPECT_TRUE(rects[1].startsWith(QStringLiteral("rect 42,52,12,12 "))) << qPrintable(rects[1]);
    EXPECT_TRUE(rects[1].contains(QStringLiteral("#FF00FF00"))) << qPrintable(rects[1]);
    // The same sums on a plain rectangle: a height of 20 gives a side of 20 - 5 = 15 for the row
    // and 20 - 4 = 16 for an entry. The width of 50 plays no part.
    EXPECT_EQ(TKorGPColorProperty::RowSwatch(QRect(0, 0, 50, 20)), QRect(0, 1, 15, 15));
    EXPECT_EQ(TKorGPColorProperty::EntrySwatch(QRect(0, 0, 50, 20)), QRect(2, 2, 16, 16));
}

// ---------------------------------------------------------------------------------------
// Pictures dialog

TEST(ReportEditorsMapImages, ListsThePagesPicturesAndDropsNamesNoLongerThere)
{
    TMapPage page;
    TKorMapView& map = *page.map;
    // "Weg" names no view of this page. It stays in Images until an accepted dialog writes the
    // list anew from its checked entries.
    map.Images = QStringList{QStringLiteral("G2"), QStringLiteral("Weg")};
    map.ImageBase = TImageBase::ibNext;
    map.NextImages = 4;
    map.Spacing = 7;
    map.ExpandMapSection = 300;
    map.ShowOptions = OrvelaReportObjects::soCaption | OrvelaReportObjects::soCompleteMap;
    // The names come in the order of the views on the page, and the memo and the map are left out.
    EXPECT_EQ(PageGraphicNames(page.report, map), (QStringList{"G1", "G2"}));
    {
        // With true as the last argument the dialog also carries Spacing and ExpandMapSection. The
        // property editor's variant further down shows both as 0.
        TMapImagesDlg dialog(map, PageGraphicNames(page.report, map), true);
        ASSERT_EQ(dialog.clbPageImages->count(), 2);
        // List rows follow the names passed in: row 0 is G1, which the map does not hold, and row
        // 1 is G2, which it does.
        EXPECT_EQ(dialog.clbPageImages->item(0)->checkState(), Qt::Unchecked);
        EXPECT_EQ(dialog.clbPageImages->item(1)->checkState(), Qt::Checked);
        EXPECT_TRUE(dialog.rbImgNext->isChecked());
        EXPECT_EQ(dialog.spNextImg->value(), 4);
        EXPECT_EQ(dialog.spSpaching->value(), 7);
        EXPECT_EQ(dialog.spExpandMapSection->value(), 300);
        EXPECT_TRUE(dialog.chkShowCaption->isChecked());
        EXPECT_TRUE(dialog.chkComplMap->isChecked());
        EXPECT_FALSE(dialog.chkShowMarker->isChecked());
        EXPECT_EQ(dialog.spNextImg->minimum(), 1);
        EXPECT_EQ(dialog.spNextImg->maximum(), 65535);
        EXPECT_EQ(dialog.size(), QSize(369, 489));
        dialog.show();
        // The picture goes to the temporary directory for a person to look at. Its fixed name
        // means each run overwrites the last one.
        EXPECT_TRUE(dialog.grab().save(QDir::temp().filePath(QStringLiteral("fotarium-map-images.png")), "PNG"));
    }
    // OK through the component editor: "Weg" is gone, the rest as the dialog stands.
    {
        // Runs where the dialog would wait for the user. Only row 0 needs checking, since G2 is
        // already checked from the map's own list.
        TAnswer answer([](QDialog& D) {
            auto& dlg = static_cast<TMapImagesDlg&>(D);
            dlg.clbPageImages->item(0)->setCheckState(Qt::Checked);
            dlg.rbImgAll->setChecked(true);
            dlg.spSpaching->setValue(9);
            dlg.chkShowMarker->setChecked(true);
            return int(QDialog::Accepted);
        });
        EXPECT_TRUE(EditMapImages(map, PageGraphicNames(page.report, map), true, nullptr));
        EXPECT_EQ(answer.Runs, 1);
    }
    EXPECT_EQ(map.Images, (QStringList{"G1", "G2"}));
    EXPECT_EQ(map.ImageBase, TImageBase::ibAll);
    EXPECT_EQ(map.Spacing, 9);
    // Caption and CompleteMap were set before and come back from their check boxes, and the marker
    // is added to them.
    EXPECT_EQ(map.ShowOptions, OrvelaReportObjects::soCaption | OrvelaReportObjects::soCompleteMap |
                                   OrvelaReportObjects::soMarker);
    // OK with nothing checked leaves Images empty; Cancel changes nothing.
    {
        TAnswer answer([](QDialog& D) {
            auto& dlg = static_cast<TMapImagesDlg&>(D);
            for (int i = 0; i < dlg.clbPageImages->count(); ++i)
                dlg.clbPageImages->item(i)->setCheckState(Qt::Unchecked);
            dlg.rbImgNone->setChecked(true);
            return int(QDialog::Accepted);
        });
        EXPECT_TRUE(EditMapImages(map, PageGraphicNames(page.report, map), true, nullptr));
    }
    EXPECT_TRUE(map.Images.isEmpty());
    EXPECT_EQ(map.ImageBase, TImageBase::ibNone);
    {
        TAnswer answer([](QDialog& D) {
            // A control is changed before the refusal, so an unchanged ImageBase shows that the
            // change was dropped and not that there was none.
            static_cast<TMapImagesDlg&>(D).rbImgAll->setChecked(true);
            return int(QDialog::Rejected);
        });
        EXPECT_FALSE(EditMapImages(map, PageGraphicNames(page.report, map), true, nullptr));
    }
    EXPECT_EQ(map.ImageBase, TImageBase::ibNone);
}

TEST(ReportEditorsMapImages, ThePropertyEditorsVariantLeavesTheTwoSpinEdits)
{
    TMapPage page;
    TKorMapView& map = *page.map;
    // Both values differ from 0, so the test can tell the dialog's zeros from the map's own
    // numbers.
    map.Spacing = 7;
    map.ExpandMapSection = 300;
    ReportDesigner designer(page.report);
    // The designer is passed along here because the edit must also mark it as modified, which is
    // checked below.
    auto editor = MakePropertyEditor(&designer, {&map}, *ObjectRegistry::Global().FindProperty(QStringLiteral("TKorMapView"), QStringLiteral("Images")));
    ASSERT_TRUE(dynamic_cast<TKorImagesProperty*>(editor.get()));
    EXPECT_EQ(editor->Value(), u"Bilder");
    // Starting at -1 tells "the dialog showed 0" from "the dialog did not run".
    int spacingShown = -1, expandShown = -1;
    // One answer serves both ways in, first the property editor and then the double-click. The
    // same 55 is ignored the first time and written the second.
    TAnswer answer([&](QDialog& D) {
        auto& dlg = static_cast<TMapImagesDlg&>(D);
        spacingShown = dlg.spSpaching->value();
        expandShown = dlg.spExpandMapSection->value();
        dlg.spSpaching->setValue(55);
        dlg.spExpandMapSection->setValue(66);
        dlg.clbPageImages->item(0)->setCheckState(Qt::Checked);
        return int(QDialog::Accepted);
    });
    EXPECT_TRUE(editor->Edit());
    EXPECT_EQ(spacingShown, 0);
    EXPECT_EQ(expandShown, 0);
    EXPECT_EQ(map.Spacing, 7);
    EXPECT_EQ(map.ExpandMapSection, 300);
    EXPECT_EQ(map.Images, QStringList{"G1"});
    EXPECT_TRUE(designer.Modified());
    // A double-click on the map in the page opens the full dialog.
    map.Left = 100;
    map.Top = 10;
    map.Width = 120;
    map.Height = 80;
    designer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&designer));
    // ObjectRect gives the map's place in the page view's own coordinates, which the mouse event
    // needs. It is read once the window is exposed and laid out.
    const QRectF at = designer.PageView()->ObjectRect(map);
    QTest::mouseDClick(designer.PageView(), Qt::LeftButton, {}, at.center().toPoint());
    // The full dialog writes Spacing, so 55 arrives now, and Runs has counted both dialogs.
    EXPECT_EQ(map.Spacing, 55);
    EXPECT_EQ(answer.Runs, 2);
}

// ---------------------------------------------------------------------------------------
// Maps dialog

TEST(ReportEditorsMaps, TheListTheFirstTwoEntriesAndTheHandlers)
{
    Register();
    TKorMapView map;
    map.Map = QStringLiteral("Alpen");
    {
        // Without the handlers nothing shows and the answer is false.
        TAnswer answer([](QDialog&) { return int(QDialog::Accepted); });
        EXPECT_FALSE(EditMap(map, nullptr));
        EXPECT_EQ(answer.Runs, 0);
        EXPECT_EQ(map.Map, u"Alpen");
    }
    {
        // Only one of them: still nothing.
        OrvelaReportObjects::SetMapNamesGetHandler([](QStringList& N) { N = {QStringLiteral("X")}; });
        TAnswer answer([](QDialog&) { return int(QDialog::Accepted); });
        EXPECT_FALSE(EditMap(map, nullptr));
        EXPECT_EQ(answer.Runs, 0);
        // Taken away again by hand, since TMapNames, which clears up after itself, is created only
        // below.
        OrvelaReportObjects::SetMapNamesGetHandler({});
    }
    TMapNames names;
    names.Stored = {QStringLiteral("Alpen"), QStringLiteral("Rom")};
    QStringList shown;
    QString startText;
    {
        TAnswer answer([&](QDialog& D) {
            auto& dlg = static_cast<TMapsDlg&>(D);
            for (int i = 0; i < dlg.ListBox1->count(); ++i)
                shown << dlg.ListBox1->item(i)->text();
            startText = dlg.Edit1->text();
            // "Entfernen" on the first two entries does nothing.
            for (int row : {0, 1}) {
                // Rows 0 and 1 are the fixed entries put ahead of the stored names, so the count
                // stays at 2 + 2 = 4.
                dlg.ListBox1->setCurrentRow(row);
                dlg.findChild<QPushButton*>(QStringLiteral("RemoveButton"))->click();
            }
            EXPECT_EQ(dlg.ListBox1->count(), 4);
            // Removing "Rom", adding "Harz" twice (once kept), choosing it by a click.
            dlg.ListBox1->setCurrentRow(3);
            dlg.Remove();
            dlg.Edit1->setText(QStringLiteral("Harz"));
            dlg.Add();
            dlg.Add();
            EXPECT_EQ(dlg.ListBox1->count(), 4);
            const QRect harz = dlg.ListBox1->visualItemRect(dlg.ListBox1->item(3));
            // Emptied first, so the text found after the click can come only from the click.
            dlg.Edit1->clear();
            dlg.show();
            QTest::mouseClick(dlg.ListBox1->viewport(), Qt::LeftButton, {}, harz.center());
            EXPECT_EQ(dlg.Edit1->text(), u"Harz");
            return int(QDialog::Accepted);
        });
        EXPECT_TRUE(EditMap(map, nullptr));
    }
    EXPECT_EQ(shown, (QStringList{"Automatisch", "Immer Fragen", "Alpen", "Rom"}));
    // The edit field starts empty even though the map already holds "Alpen". An OK without any
    // input therefore clears the map, as the next block shows.
    EXPECT_EQ(startText, u"");
    EXPECT_EQ(map.Map, u"Harz");
    ASSERT_FALSE(names.Given.isEmpty());
    // The names written back leave out the two fixed entries. Only the last list is checked, which
    // leaves open how often the handler is called.
    EXPECT_EQ(names.Given.last(), (QStringList{"Alpen", "Harz"}));
    // OK without choosing or typing anything: the empty map.
    {
        TAnswer answer([](QDialog&) { return int(QDialog::Accepted); });
        EXPECT_TRUE(EditMap(map, nullptr));
    }
    EXPECT_EQ(map.Map, u"");
    // Stored still holds the first names, because the handler only records what it is given. The
    // untouched dialog hands the same two back.
    EXPECT_EQ(names.Given.last(), (QStringList{"Alpen", "Rom"}));
    // Cancel leaves the map.
    map.Map = QStringLiteral("Rom");
    {
        TAnswer answer([](QDialog& D) {
            static_cast<TMapsDlg&>(D).Edit1->setText(QStringLiteral("Harz"));
            return int(QDialog::Rejected);
        });
        EXPECT_FALSE(EditMap(map, nullptr));
    }
    EXPECT_EQ(map.Map, u"Rom");
}

// ---------------------------------------------------------------------------------------
// Picture editor

TEST(ReportEditorsGraphic, LoadCopyPasteClearAndTheStatus)
{
    Register();
    QTemporaryDir dir;
    const QString file = WritePng(dir, QStringLiteral("bild.png"), 40, 30);
    TKorGraphicEditForm form;
    EXPECT_EQ(form.windowTitle(), u"Grafik");
    EXPECT_EQ(form.StatusText(), u"Leer");
    // The form takes the size from the decoded picture, 40 by 30 as written above.
    ASSERT_TRUE(form.LoadFile(file));
    EXPECT_EQ(form.StatusText(), u"40 x 30");
    // Not a picture: nothing changes.
    const QString text = dir.filePath(QStringLiteral("kein.png"));
    {
        // The block closes the file, so its bytes are on disk before LoadFile opens it.
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("kein Bild");
    }
    EXPECT_FALSE(form.LoadFile(text));
    EXPECT_EQ(form.StatusText(), u"40 x 30");
    form.Copy();
    const QImage copied = QApplication::clipboard()->image();
    EXPECT_EQ(copied.size(), QSize(40, 30));
    // Checks the pixels as well as the size: the solid colour from WritePng must come through
    // loading and copying.
    EXPECT_EQ(QColor(copied.pixel(5, 5)), QColor(40, 120, 200));
    form.Clear();
    EXPECT_EQ(form.StatusText(), u"Leer");
    EXPECT_FALSE(form.Picture());
    // The size differs from the loaded file's, so the status after pasting cannot be a leftover of
    // the first picture.
    QImage pasted(64, 16, QImage::Format_ARGB32);
    pasted.fill(qRgb(200, 10, 10));
    QApplication::clipboard()->setImage(pasted);
    form.Paste();
    ASSERT_TRUE(form.Picture());
    EXPECT_EQ(form.StatusText(), u"64 x 16");
    // qRgb gives an opaque colour, so 200, 10, 10 becomes alpha FF followed by C8, 0A, 0A.
    EXPECT_EQ(form.Picture()->GetPixel(3, 3), 0xFFC80A0Au);
}

TEST(ReportEditorsGraphic, TheComponentAndPropertyEditorsTakeTheFormsPictureOnOk)
{
    Register();
    Report report;
    ReportDesigner designer(report);
    Band* band = designer.AddBand(BandType::MasterData);
    auto* view = dynamic_cast<TKorGraphicView*>(designer.AddObject(QStringLiteral("TKorGraphicView"), band));
    ASSERT_TRUE(view);
    // The grid shows the properties of the selected object, so the view is selected before the
    // grid is asked for them.
    designer.Select(view);
    PropertyGrid* grid = designer.Properties();
    EXPECT_EQ(grid->ValueText(QStringLiteral("Picture")), u"(Nicht zugewiesen)");
    ASSERT_TRUE(dynamic_cast<TKorGraphicProperty*>(grid->EditorOf(QStringLiteral("Picture"))));
    auto saved = TKorGraphicEditor::RunForm();
    QImage pasted(20, 10, QImage::Format_RGB32);
    pasted.fill(qRgb(0, 0, 255));
    TKorGraphicEditor::RunForm() = [&](TKorGraphicEditForm& Form) {
        QApplication::clipboard()->setImage(pasted);
        // The paste goes through the form's own action, which covers the action's connection as
        // well as Paste itself.
        Form.findChild<QAction*>(QStringLiteral("PasteAction"))->trigger();
        return int(QDialog::Accepted);
    };
    EXPECT_TRUE(designer.EditComponent(view));
    ASSERT_TRUE(view->Picture());
    // Picture gives a pointer to const; the cast is there just to read the width.
    EXPECT_EQ(const_cast<TKorGraphic*>(view->Picture())->GetWidth(), 20);
    designer.Select(view);
    EXPECT_EQ(grid->ValueText(QStringLiteral("Picture")), u"(Bild)");
    // The property editor: Clear and OK empties it; Cancel keeps it.
    TKorGraphicEditor::RunForm() = [](TKorGraphicEditForm& Form) {
        // The form must open with the view's present picture. Clearing it then touches the form
        // alone, since the refusal keeps the view's picture.
        EXPECT_EQ(Form.StatusText(), u"20 x 10");
        Form.Clear();
        return int(QDialog::Rejected);
    };
    EXPECT_FALSE(grid->EditProperty(QStringLiteral("Picture")));
    EXPECT_TRUE(view->Picture());
    TKorGraphicEditor::RunForm() = [](TKorGraphicEditForm& Form) {
        Form.Clear();
        return int(QDialog::Accepted);
    };
    EXPECT_TRUE(grid->EditProperty(QStringLiteral("Picture")));
    EXPECT_FALSE(view->Picture());
    // Put back before the test ends, like the other dialog functions, so that a later test does
    // not meet this answer.
    TKorGraphicEditor::RunForm() = saved;
}

// ---------------------------------------------------------------------------------------
// Open-picture dialog

TEST(ReportEditorsOpenGraphic, ThePanelFollowsTheSelection)
{
    Register();
    QTemporaryDir dir;
    // Larger than common screens, so the preview has to be limited by the screen and not by the
    // picture.
    const QString file = WritePng(dir, QStringLiteral("gross.png"), 4000, 3000);
    TKorOpenGraphicDialog dialog;
    // The picture panel is a widget inside the dialog, which works only with Qt's own file dialog
    // and not with the system's.
    EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(dialog.nameFilters().join(u'\n'), TKorOpenGraphicDialog::DefaultFilter().split(QStringLiteral(";;")).join(u'\n'));
    // Qt parts the filters with ";;" and the patterns within one by spaces, so a single semicolon
    // must not turn up in an entry.
    EXPECT_TRUE(dialog.nameFilters().front().contains(QStringLiteral(" *.png")));
    EXPECT_FALSE(dialog.nameFilters().front().contains(u';'));
    EXPECT_GT(dialog.nameFilters().size(), 2);
    dialog.setDirectory(dir.path());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    ASSERT_TRUE(dialog.PicturePanel());
    EXPECT_EQ(dialog.PicturePanel()->objectName(), u"PicturePanel");
    EXPECT_TRUE(dialog.PicturePanel()->isVisible());
    EXPECT_EQ(dialog.PaintPanel()->Text(), u"(Ohne)");
    EXPECT_FALSE(dialog.PreviewButton()->isEnabled());
    EXPECT_EQ(dialog.PreviewButton()->toolTip(), u"Vorschau");
    EXPECT_EQ(dialog.PreviewButton()->size(), QSize(22, 23));
    // QRect's right() is the last column inside, x + width - 1. For a panel 200 wide the button
    // ends at column 197, which leaves columns 198 and 199 free at the edge.
    EXPECT_EQ(dialog.PreviewButton()->geometry().right(), dialog.PaintPanel()->width() - 3);

    // Called directly with the path, so the test does not depend on the file list having loaded
    // the directory.
    dialog.SelectionChanged(file);
    ASSERT_TRUE(dialog.Picture());
    EXPECT_EQ(dialog.PictureLabel()->text(), u" (4000x3000)");
    EXPECT_TRUE(dialog.PreviewButton()->isEnabled());
    EXPECT_EQ(dialog.PaintPanel()->Text(), u"");
    // Lets pending layout and paint events run before the dialog is captured.
    QApplication::processEvents();
    EXPECT_TRUE(dialog.grab().save(QDir::temp().filePath(QStringLiteral("fotarium-open-graphic.png")), "PNG"));

    // The preview on this screen: at most three quarters of it.
    auto saved = TKorOpenGraphicDialog::RunPreview();
    QString caption;
    // Replaces the preview's own run, which would otherwise wait for the user. The form's title is
    // noted while the form still exists.
    TKorOpenGraphicDialog::RunPreview() = [&](QDialog& Form) {
        caption = Form.windowTitle();
        return int(QDialog::Rejected);
    };
    dialog.PreviewButton()->click();
    EXPECT_EQ(caption, u"Vorschau");
    // The limit depends on the machine, so the test takes it from the screen the dialog is on
    // instead of using fixed numbers.
    const QSize screen = dialog.screen()->geometry().size();
    EXPECT_LE(dialog.LastPreviewSize().width(), screen.width() * 3 / 4);
    EXPECT_LE(dialog.LastPreviewSize().height(), screen.height() * 3 / 4);
    EXPECT_GT(dialog.LastPreviewSize().width(), 300);
    TKorOpenGraphicDialog::RunPreview() = saved;

    // A file that cannot be read resets the panel.
    const QString broken = dir.filePath(QStringLiteral("kaputt.png"));
    {
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Begins like a PNG but holds nothing that can be decoded. The hex escape stops at P,
        // which is no hex digit, so the first byte is 0x89.
        f.write("\x89PNG kaputt");
    }
    dialog.SelectionChanged(broken);
    EXPECT_FALSE(dialog.Picture());
    EXPECT_EQ(dialog.PaintPanel()->Text(), u"(Ohne)");
    EXPECT_EQ(dialog.PictureLabel()->text(), u"Grafik:");
    EXPECT_FALSE(dialog.PreviewButton()->isEnabled());
    // The good file is loaded again so that the missing one has a filled panel to reset.
    dialog.SelectionChanged(file);
    EXPECT_TRUE(dialog.PreviewButton()->isEnabled());
    dialog.SelectionChanged(dir.filePath(QStringLiteral("fehlt.png")));
    EXPECT_EQ(dialog.PaintPanel()->Text(), u"(Ohne)");
    dialog.reject();
}

TEST(ReportEditorsOpenGraphic, PreviewSizeOnALargeMonitorAndThePaintingFailure)
{
    // 4000 x 3000 on 1600 x 1200: three quarters of the monitor at most.
    EXPECT_EQ(TKorOpenGraphicDialog::PreviewClientSize(QSize(300, 300), QSize(4000, 3000), QSize(288, 288), QSize(1600, 1200)),
              QSize(1200, 900));
    // A small picture: the form grows by the picture less the panel, plus 10.
    EXPECT_EQ(TKorOpenGraphicDialog::PreviewClientSize(QSize(300, 300), QSize(400, 200), QSize(288, 288), QSize(1600, 1200)),
              QSize(422, 222));
    // An empty picture leaves the form as it is; the sum alone would give 300 + 0 - 288 + 10 = 22.
    EXPECT_EQ(TKorOpenGraphicDialog::PreviewClientSize(QSize(300, 300), QSize(0, 0), QSize(288, 288), QSize(1600, 1200)),
              QSize(300, 300));

    Register();
    TSilentPaintPanel panel;
    panel.resize(120, 80);
    auto picture = std::shared_ptr<TKorGraphic>(TKorGraphic::CreateNew(40, 30, platform::imaging::PixelFormat32bppARGB));
    panel.SetPicture(picture);
    // Throws from inside the paint event. The panel must catch it there, because an exception may
    // not pass through Qt's event handling.
    panel.BeforePaint = [] { throw Exception(QStringLiteral("defekt")); };
    // grab paints at once, so the failure flag is already set when it returns.
    const QImage shot = panel.grab().toImage();
    EXPECT_TRUE(panel.PaintFailed());
    EXPECT_FALSE(shot.isNull());
    // The flag tells about the latest painting, so one that succeeds clears it again.
    panel.BeforePaint = nullptr;
    panel.grab();
    EXPECT_FALSE(panel.PaintFailed());
}

// ---------------------------------------------------------------------------------------
// Coordinates

TEST(ReportEditorsCoordinates, FieldListsOfTheViewsDataset)
{
    Register();
    Report report;
    ReportDesigner designer(report);
    Band* band = designer.AddBand(BandType::MasterData);
    auto* coords = dynamic_cast<OrvelaReportObjects::TKorCoordView*>(designer.AddObject(QStringLiteral("TKorCoordView"), band));
    ASSERT_TRUE(coords);
    designer.Select(coords);
    PropertyEditor* latitude = designer.Properties()->EditorOf(QStringLiteral("DataFieldLatitude"));
    ASSERT_TRUE(dynamic_cast<TKorDataFieldProperty*>(latitude));
    ASSERT_TRUE(dynamic_cast<TKorDataFieldProperty*>(designer.Properties()->EditorOf(QStringLiteral("DataFieldLongitude"))));
    // Filled beforehand, so an empty result shows that GetValues clears the list it is given.
    // There are no field names to offer because this report was given no dataset.
    QStringList values{QStringLiteral("x")};
    latitude->GetValues(values);
    EXPECT_TRUE(values.isEmpty());
    EXPECT_TRUE(dynamic_cast<TKorProjectionProperty*>(designer.Properties()->EditorOf(QStringLiteral("Projection"))));
    EXPECT_TRUE(dynamic_cast<TKorProjectionDateProperty*>(designer.Properties()->EditorOf(QStringLiteral("ProjectionDate"))));
    // The field name is accepted although the list offers nothing, so the list suggests values and
    // does not restrict them.
    EXPECT_TRUE(designer.Properties()->SetValueText(QStringLiteral("DataFieldLatitude"), QStringLiteral("Lat")));
    EXPECT_EQ(coords->DataFieldLatitude, u"Lat");
}

// The converter's preset lists through the registered GPS library.
TEST(ReportEditorsCoordinates, ProjectionListsAreTheConvertersOwn)
{
    Register();
    // Both scopes are set up before the library registers itself and, as locals are destroyed in
    // reverse order, they outlast the library object.
    testsupport::ScopedHomeDir home;
    testsupport::ScopedRegistryDir registry;
    TModuleLibrary library{QFileInfo(QString::fromLatin1(REPORT_TESTS_KARTIVAGPS)).absoluteFilePath()};
    // The exported function comes back as an untyped address and is cast to its signature before
    // the call. A failed registration ends the test, since the converter below is needed from it.
    ASSERT_TRUE(SUCCEEDED(reinterpret_cast<TDllRegisterServer>(library.RequireProc("DllRegisterServer"))()));
    // Drops a converter that may be left from before the registration, so the next call has to get
    // one anew.
    OrvelaReportObjects::ReleaseSharedCoordConv();
    // A borrowed pointer to the shared object: it is not released here and must not be used after
    // ReleaseSharedCoordConv.
    ICoordConv* conv = OrvelaReportObjects::SharedCoordConv();
    ASSERT_TRUE(conv);
    Variant list;
    conv->GetProjectionList(list);
    ASSERT_TRUE(list.IsArray());
    QStringList expected;
    for (const Variant& v : list.Array().Elements())
        expected << v.AsString();
    // Two empty lists would compare equal and prove nothing, and front() below needs at least one
    // entry.
    ASSERT_FALSE(expected.isEmpty());
    OrvelaReportObjects::TKorCoordView view;
    auto projection = EditorFor(view, QStringLiteral("Projection"));
    QStringList shown;
    projection->GetValues(shown);
    EXPECT_EQ(shown, expected);
    // The datums depend on the projection, so the view gets one before its datum editor is asked,
    // and the converter is asked with the same one.
    view.Projection = expected.front();
    Variant datums;
    conv->GetDatumList(view.Projection, datums);
    QStringList expectedDatums;
    for (const Variant& v : datums.Array().Elements())
        expectedDatums << v.AsString();
    auto datum = EditorFor(view, QStringLiteral("ProjectionDate"));
    QStringList shownDatums;
    datum->GetValues(shownDatums);
    EXPECT_EQ(shownDatums, expectedDatums);
    // The shared converter goes before the library object leaves scope, so it does not outlive the
    // library it came from.
    OrvelaReportObjects::ReleaseSharedCoordConv();
}
