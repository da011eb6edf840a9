// The calibration dialog's logic against a map control that records what it is asked.

#include "app/maps/calibrate/CalibrateMapLogic.h"
#include "app/maps/calibrate/tests/CalibrateFakes.h"
#include "common/maps/description/KartivaMapDocument.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QStringList>

namespace {

// Logs calls as text in the order they arrive, so tests can compare whole sequences. Scale,
// opacity, anchor and lock are plain state instead: they can be read back or changed behind the
// logic's back, and setting them adds nothing to the log.
class TRecordingControl : public TStubKorMapControl {
public:
    QStringList Calls;
    int32_t Scale = 25000, Opacity = 127;
    // Tests set these before Show to give the control other settings than the logic's boxes.
    bool Anchor = true, ScaleLock = true;

    void Set_Color(OLE_COLOR Value) override { Calls << QStringLiteral("Color %1").arg(Value); }
    void Set_DragCursor(int16_t Value) override { Calls << QStringLiteral("DragCursor %1").arg(Value); }
    void Set_ShowNavZones(bool Value) override { Calls << QStringLiteral("ShowNavZones %1").arg(Value); }
    void AddMap(IMapObject*) override { Calls << QStringLiteral("AddMap"); }
    void ClearMaps() override { Calls << QStringLiteral("ClearMaps"); }
    bool SetMultiMapIndex(IMapObject*, int32_t Index) override
    {
        Calls << QStringLiteral("SetMultiMapIndex %1").arg(Index);
        return true;
    }
    void ZoomTo(const TMapBox&, int32_t Border) override { Calls << QStringLiteral("ZoomTo %1").arg(Border); }
    void SetCalibrateSystem(IMapObject*) override { Calls << QStringLiteral("SetCalibrateSystem"); }
    void CalibrateMap(IMapObject*) override
    {
        // Logs the settings in force at this moment, which shows whether they were set before the
        // calibration started and not merely at some time.
        Calls << QStringLiteral("CalibrateMap anchor %1 lock %2").arg(Anchor).arg(ScaleLock);
    }
    ComPtr<IMapObject> EndCalibrate(bool Cancel) override
    {
        // The flag appears as 1 for cancel and 0 for taking the result. The map returned is null
        // unless a test sets Calibrated.
        Calls << QStringLiteral("EndCalibrate %1").arg(Cancel);
        return Calibrated;
    }
    int32_t Get_CalibrationOpacity() override { return Opacity; }
    void Set_CalibrationOpacity(int32_t Value) override { Opacity = Value; }
    bool Get_CalibrationAnchor() override { return Anchor; }
    void Set_CalibrationAnchor(bool Value) override { Anchor = Value; }
    bool Get_CalibrationScaleLock() override { return ScaleLock; }
    void Set_CalibrationScaleLock(bool Value) override { ScaleLock = Value; }
    int32_t Get_scale() override { return Scale; }
    void Set_scale(int32_t Value) override { Scale = Value; }
    // The zoom buttons are tested at exactly these two limits, 1000 and 100000.
    int32_t Get_ScaleMin() override { return 1000; }
    int32_t Get_ScaleMax() override { return 100000; }
    Variant Get_ScaleSteps() override
    {
        // A one-dimensional array with the bounds 0 to 2, which the logic turns into the three
        // entries of its scale menu.
        SafeArray A = SafeArray::Create1(VT_VARIANT, 0, 2);
        A.Put({0}, Variant(int32_t(10000)));
        A.Put({1}, Variant(int32_t(25000)));
        A.Put({2}, Variant(int32_t(50000)));
        return Variant(std::move(A));
    }
    // Left out of the log, so that exact comparisons of the call list do not depend on repaints.
    void Refresh() override {}
    void ZoomIn() override { Calls << QStringLiteral("ZoomIn"); }
    void ZoomOut() override { Calls << QStringLiteral("ZoomOut"); }
    void MoveLeftUp() override { Calls << QStringLiteral("MoveLeftUp"); }
    void MoveUp() override { Calls << QStringLiteral("MoveUp"); }
    void MoveUpRight() override { Calls << QStringLiteral("MoveUpRight"); }
    void MoveRight() override { Calls << QStringLiteral("MoveRight"); }
    void MoveRightDown() override { Calls << QStringLiteral("MoveRightDown"); }
    void MoveDown() override { Calls << QStringLiteral("MoveDown"); }
    void MoveDownLeft() override { Calls << QStringLiteral("MoveDownLeft"); }
    void MoveLeft() override { Calls << QStringLiteral("MoveLeft"); }

    ComPtr<IMapObject> Calibrated;
};

// A configuration with editions: rows of (scale, name, date ranges).
class TEditionsConfig : public TStubMapConfig {
public:
    // One row of the table below; MapIndex is the sub-map that choosing the edition should select.
    struct TEdition {
        double Scale;
        QString Name;
        int MapIndex;
    };
    std::vector<TEdition> Editions;
    ComPtr<IXMLKartivaMap> Schema;
    bool MultiMapConfig(Variant& Result) override
    {
        // Rows run from 0 to the number of editions less one, columns from 0 to 2. Without
        // editions the upper row bound is -1 and the function answers false.
        SafeArray A = SafeArray::Create2(VT_VARIANT, 0, int32_t(Editions.size()) - 1, 0, 2);
        for (size_t i = 0; i < Editions.size(); ++i) {
            const int32_t Row = int32_t(i);
            A.Put({Row, 0}, Variant(Editions[i].Scale));
            A.Put({Row, 1}, Variant(Editions[i].Name));
            // A range holds two bounds and the map index as its third element. It is wrapped in an
            // array of ranges because an edition may have several; here each has one.
            SafeArray Range = SafeArray::Create1(VT_VARIANT, 0, 2);
            Range.Put({0}, Variant(1.0));
            Range.Put({1}, Variant(2.0));
            Range.Put({2}, Variant(int32_t(Editions[i].MapIndex)));
            SafeArray Ranges = SafeArray::Create1(VT_VARIANT, 0, 0);
            Ranges.Put({0}, Variant(std::move(Range)));
            A.Put({Row, 2}, Variant(std::move(Ranges)));
        }
        Result = Variant(std::move(A));
        return !Editions.empty();
    }
    ComPtr<IXMLKartivaMap> Get_MapSchema() override { return Schema; }
};

ComPtr<IMapEntry> Entry(const QString& Name, TMapBox Box, ComPtr<IMapConfig> Config = nullptr)
{
    return ComPtr<IMapEntry>(new TEntry(Name, Box, std::move(Config)));
}

// Gives the message of an Exception, or an empty text when the call succeeds. Exceptions of other
// types pass through and fail the test.
QString ErrorOf(const std::function<void()>& Call)
{
    try {
        Call();
    } catch (const Exception& E) {
        return E.Message();
    }
    return QString();
}

class CalibrateMapLogicTest : public ::testing::Test {
protected:
    ComPtr<TRecordingControl> Control{new TRecordingControl};
    // The small box is what the choice of a background map is measured against: 11.2 to 11.3 east
    // and 49.1 to 49.2 north.
    ComPtr<IMapObject> Foreground{new TBoxMap(TMapBox{11.2, 49.1, 11.3, 49.2})};
    ComPtr<IXMLKartivaMap> Description = NewKartivaMap();
    TMapEntryList Album;
    int Choosers = 0;
    bool ChooserAnswer = false;
    // Declared last and therefore destroyed first, while the album list it points to and the
    // members its services use still exist.
    std::unique_ptr<TCalibrateMapLogic> Logic;

    void SetUp() override
    {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        TCalibrateMapLogic::TServices S;
        S.OpenForeground = [this](IXMLKartivaMap*) { return Foreground; };
        // The IDs are filled in even when the answer is false, so the cancel test also shows that
        // they are ignored then.
        S.ChooseProjectMap = [this](int& MapId, int& ProjectId) {
            ++Choosers;
            MapId = 7;
            ProjectId = 3;
            return ChooserAnswer;
        };
        // Map 7 of project 3 gives the caption "Project <P3> [M7]".
        S.ProjectMapEntry = [](int MapId, int ProjectId, QString& Caption) {
            Caption = QStringLiteral("Project <P%1> [M%2]").arg(ProjectId).arg(MapId);
            return Entry(QStringLiteral("Projektkarte"), TMapBox{0, 0, 1, 1});
        };
        Logic = std::make_unique<TCalibrateMapLogic>(Control.Get(), std::move(S));
        Logic->Description = Description;
        Logic->AlbumMapEntries = &Album;
    }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
    // Counts top-level items including separators: with two global maps the first separator has
    // index 2. The index is not checked against the size.
    TCalibrateMapItem* Item(int Index) { return Logic->MenuItems()[size_t(Index)].get(); }
    QStringList Captions()
    {
        QStringList Out;
        for (const auto& I : Logic->MenuItems())
            Out << I->Caption;
        return Out;
    }
};

} // namespace

TEST_F(CalibrateMapLogicTest, WithoutMapsShowingFails)
{
    EXPECT_EQ(ErrorOf([&] { Logic->Show(); }), QStringLiteral("No base maps available for calibration."));
    // The failure has to come before the control is told to calibrate anything.
    EXPECT_FALSE(Control->Calls.contains(QStringLiteral("SetCalibrateSystem")));
}

TEST_F(CalibrateMapLogicTest, TheFirstItemWithoutACoordinateSystemAndTheBestGlobalMapWithOne)
{
    // Both boxes contain the foreground's box, but the second is much the tighter fit.
    Logic->GlobalMaps = {Entry(QStringLiteral("Welt"), TMapBox{-180, -90, 180, 90}),
                         Entry(QStringLiteral("Franken"), TMapBox{10, 48, 12, 50})};
    // This box fits tighter still, which makes the album map the best match in the later part of
    // the test.
    Album = {Entry(QStringLiteral("Albumkarte"), TMapBox{11, 49, 11.5, 49.5})};
    Logic->UseProjects = true;
    Logic->Show();
    // Separators divide global maps, album maps and the project chooser, which gives the indices 3
    // and 5 used below.
    EXPECT_EQ(Captions(), (QStringList{"Welt", "Franken", "-", "Albumkarte", "-", "Project <none>"}));
    // The description has no coordinate system yet, so the boxes cannot be compared and the first
    // item is taken although another fits better.
    EXPECT_EQ(Logic->ChosenItem(), Item(0));
    EXPECT_TRUE(Item(0)->Checked);
    EXPECT_EQ(Logic->MapButtonCaption(), QStringLiteral("Welt"));
    EXPECT_EQ(Item(3)->Entry->Kind, mmkAlbumMap);
    EXPECT_EQ(Item(5)->Entry->Kind, mmkProjectMap);
    // The control's look, the background's zoom and the calibration started.
    EXPECT_EQ(Control->Calls.mid(0, 3), (QStringList{"Color 8421504", "DragCursor 101", "ShowNavZones 1"}));
    EXPECT_TRUE(Control->Calls.contains(QStringLiteral("ZoomTo 0")));
    EXPECT_TRUE(Control->Calls.contains(QStringLiteral("SetMultiMapIndex 0")));

    // With a coordinate system: the global map FindBestMapForArea names for the box. Only
    // the items down to the first separator are examined: a best album map is not chosen.
    Description->Get_CoordinateSystem()->Get_coord_system()->Set_EPSG(4326);
    Logic->Show();
    // The best match is the album map behind the separator; as it is not examined, the choice
    // falls back to the first item.
    EXPECT_EQ(Logic->ChosenItem(), Item(0));
    // Moved away from the foreground's box, the album map no longer competes and the tighter
    // global map wins.
    Album = {Entry(QStringLiteral("Albumkarte"), TMapBox{0, 0, 1, 1})};
    Logic->Show();
    EXPECT_EQ(Logic->ChosenItem(), Item(1));
    EXPECT_FALSE(Item(0)->Checked);
    EXPECT_EQ(Logic->MapButtonCaption(), QStringLiteral("Franken"));
}

TEST_F(CalibrateMapLogicTest, AMapWithEditionsStartsWithAuto)
{
    ComPtr<TEditionsConfig> Config(new TEditionsConfig);
    // The first edition has no name and is shown by its scale alone; the second shows its name
    // with the scale in brackets.
    Config->Editions = {{25000, QString(), 0}, {50000, QStringLiteral("Alt"), 1}};
    Logic->GlobalMaps = {Entry(QStringLiteral("Stadt"), TMapBox{11, 49, 12, 50}, Config)};
    Logic->Show();
    // Two editions make four sub-items: "Auto", a separator and one item each.
    ASSERT_EQ(Item(0)->Items.size(), 4u);
    QStringList Subs;
    for (const auto& S : Item(0)->Items)
        Subs << S->Caption;
    EXPECT_EQ(Subs, (QStringList{"Auto", "-", "1:25.000", "Alt (1:50.000)"}));
    // Having sub-items makes the map's own item a heading, so the choice has to land on one of
    // them.
    EXPECT_FALSE(Item(0)->Choosable());
    EXPECT_EQ(Item(0)->Items[3]->Entry->Caption, QStringLiteral("Stadt [Alt (1:50.000)]"));
    EXPECT_EQ(Logic->ChosenItem(), Item(0)->Items[0].get());
    EXPECT_TRUE(Item(0)->Checked);
    EXPECT_EQ(Logic->MapButtonCaption(), QStringLiteral("Stadt [Auto]"));
    // "Auto" is passed on as index -1, which leaves the sub-map open instead of naming one.
    EXPECT_TRUE(Control->Calls.contains(QStringLiteral("SetMultiMapIndex -1")));

    // An edition chooses its sub-map; the heading keeps its check mark.
    Control->Calls.clear();
    Logic->ChooseItem(Item(0)->Items[3].get());
    // The index comes from the edition's date range, where it was stored as the third element.
    EXPECT_TRUE(Control->Calls.contains(QStringLiteral("SetMultiMapIndex 1")));
    EXPECT_TRUE(Item(0)->Checked);
    EXPECT_FALSE(Item(0)->Items[0]->Checked);
}

TEST_F(CalibrateMapLogicTest, TheProjectChooserAndChoosingAgain)
{
    Logic->GlobalMaps = {Entry(QStringLiteral("Welt"), TMapBox{-180, -90, 180, 90})};
    Logic->UseProjects = true;
    Logic->Show();
    // Index 2 follows the one global map and the separator. The pointer is used throughout the
    // test, as choosing changes the item in place.
    TCalibrateMapItem* Chooser = Item(2);

    // Cancelled: background, check marks and calibration stay.
    Control->Calls.clear();
    ChooserAnswer = false;
    Logic->ChooseItem(Chooser);
    EXPECT_EQ(Choosers, 1);
    // An empty log means that not even the running calibration was ended; the dialog has to be
    // answered before the control is touched.
    EXPECT_TRUE(Control->Calls.isEmpty()) << Control->Calls.join(u',').toStdString();
    EXPECT_TRUE(Item(0)->Checked);
    EXPECT_FALSE(Chooser->Checked);
    EXPECT_EQ(Chooser->Caption, QStringLiteral("Project <none>"));

    // Chosen: the item carries the project map.
    ChooserAnswer = true;
    Logic->ChooseItem(Chooser);
    EXPECT_EQ(Chooser->Caption, QStringLiteral("Project <P3> [M7]"));
    // The entry keeps the chosen map's ID, here 7.
    EXPECT_EQ(Chooser->Entry->Index, 7);
    EXPECT_EQ(Logic->MapButtonCaption(), QStringLiteral("Project <P3> [M7]"));
    EXPECT_TRUE(Chooser->Checked);
    EXPECT_FALSE(Item(0)->Checked);
    ASSERT_NE(Logic->BackgroundEntry(), nullptr);
    EXPECT_EQ(Logic->BackgroundEntry()->GetName(), QStringLiteral("Projektkarte"));

    // The same entry again reloads nothing but restarts the calibration.
    Logic->ChooseItem(Item(0));
    Control->Calls.clear();
    Logic->ChooseItem(Item(0));
    EXPECT_FALSE(Control->Calls.contains(QStringLiteral("ClearMaps")));
    EXPECT_FALSE(Control->Calls.contains(QStringLiteral("AddMap")));
    EXPECT_TRUE(Control->Calls.contains(QStringLiteral("SetCalibrateSystem")));
    // The filter matches parts of texts, but neither "EndCalibrate" nor "SetCalibrateSystem"
    // contains "CalibrateMap", so exactly one start is counted.
    EXPECT_EQ(Control->Calls.filter(QStringLiteral("CalibrateMap")).size(), 1);
}

TEST_F(CalibrateMapLogicTest, ReplacingTheBackgroundSavesItsView)
{
    const ComPtr<IMapEntry> First = Entry(QStringLiteral("A"), TMapBox{0, 0, 1, 1});
    Logic->GlobalMaps = {First, Entry(QStringLiteral("B"), TMapBox{0, 0, 2, 2})};
    Logic->Show();
    // Changed after Show, so the saved value must be read from the control at the moment the
    // background is replaced.
    Control->Scale = 12345;
    Logic->ChooseItem(Item(1));
    auto* A = static_cast<TEntry*>(First.Get());
    EXPECT_EQ(A->SavedScale, 12345);
    // The replaced entry must give up its map object exactly once.
    EXPECT_EQ(A->Released, 1);
}

TEST_F(CalibrateMapLogicTest, BoxesOpacityResetScaleAndNavigation)
{
    Logic->GlobalMaps = {Entry(QStringLiteral("Welt"), TMapBox{-180, -90, 180, 90})};
    // The control would start with other settings: the boxes' states are put in force.
    Control->Anchor = false;
    Control->ScaleLock = false;
    Logic->Show();
    EXPECT_TRUE(Control->Calls.contains(QStringLiteral("CalibrateMap anchor 1 lock 1")))
        << Control->Calls.join(u',').toStdString();
    Logic->AnchorClicked(false);
    EXPECT_FALSE(Control->Anchor);
    Logic->ScaleLockClicked(false);
    Control->Calls.clear();
    Logic->Reset();
    // The exact list shows that a reset cancels first, then starts again with the boxes as the
    // user left them, and neither reloads the background nor zooms.
    EXPECT_EQ(Control->Calls, (QStringList{"EndCalibrate 1", "SetCalibrateSystem", "CalibrateMap anchor 0 lock 0"}));

    // The bar shows the control's opacity after a start, not its preset.
    EXPECT_EQ(Logic->OpacityBar(), 127);
    Logic->OpacityChanged(200);
    EXPECT_EQ(Control->Opacity, 200);
    // Changed directly at the control, so the bar can reach 90 only by reading it again when the
    // calibration restarts.
    Control->Opacity = 90;
    Logic->Reset();
    EXPECT_EQ(Logic->OpacityBar(), 90);

    // The scale button in the user's number format, and the scale menu.
    EXPECT_EQ(Logic->ScaleButtonCaption(), QStringLiteral("1:25.000"));
    EXPECT_EQ(Logic->ScaleItems(), (std::vector<int>{10000, 25000, 50000}));
    // 100000 is the control's largest scale: zooming out ends there while zooming in stays
    // possible. At 1000 it is the other way round.
    Logic->ChooseScale(100000);
    EXPECT_EQ(Logic->ScaleButtonCaption(), QStringLiteral("1:100.000"));
    EXPECT_FALSE(Logic->ZoomOutEnabled());
    EXPECT_TRUE(Logic->ZoomInEnabled());
    Logic->ChooseScale(1000);
    EXPECT_FALSE(Logic->ZoomInEnabled());

    Control->Calls.clear();
    for (int Tag = 1; Tag <= 8; ++Tag)
        Logic->Navigate(Tag);
    // -1 fits the background map into the view again, without a border.
    Logic->Navigate(-1);
    EXPECT_EQ(Control->Calls, (QStringList{"MoveLeftUp", "MoveUp", "MoveUpRight", "MoveRight", "MoveRightDown",
                                           "MoveDown", "MoveDownLeft", "MoveLeft", "ZoomTo 0"}));
}

TEST_F(CalibrateMapLogicTest, AcceptTakesTheCalibratedDescription)
{
    Logic->GlobalMaps = {Entry(QStringLiteral("Welt"), TMapBox{-180, -90, 180, 90})};
    Logic->Show();
    // The result is given to the control after Show; Accept reaches the description through the
    // returned map's configuration and that configuration's schema.
    ComPtr<TEditionsConfig> Config(new TEditionsConfig);
    Config->Schema = NewKartivaMap();
    Control->Calibrated = ComPtr<IMapObject>(new TBoxMap(TMapBox{}, Config));
    Logic->Accept();
    // The 0 says the calibration was ended to keep its result, and nothing was asked of the
    // control afterwards.
    EXPECT_EQ(Control->Calls.last(), QStringLiteral("EndCalibrate 0"));
    // Compares the pointers: the logic holds the very document of the calibrated map, not the one
    // it was given at the start.
    EXPECT_EQ(Logic->Description.Get(), Config->Schema.Get());
}
