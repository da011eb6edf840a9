// The map choice of report map views on a kit album with its raster map, the map library
// registered: the names remembered per run (through the report engine and the map views'
// handler), "Automatisch", "Immer Fragen" and Cancel; the dialog's sub-map lists over a map
// with scales and periods, and project lines made through the category dialog.

#include "common/graphics/KorGraphicCodecs.h"
#include "model/mapentries/MapEntry.h"
#include "model/tests/support/GeoFakes.h"
#include "model/widgets/CategoryTree.h"
#include "model/widgets/StructureDlg.h"
#include "modules/report/MapChoice.h"
#include "modules/report/OrvelaReportObjects.h"
#include "modules/report/tests/MapTestSupport.h"
#include "modules/report/tests/ReportTestAlbums.h"
#include "platform/imaging/RecordingGraphics.h"
#include "platform/report/Report.h"

#include <QComboBox>
#include <QPainter>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace OrvelaReportObjects;
using namespace platform::report;
using reporttest::TKitAlbums;
using reporttest::TKitContent;

namespace {

// A map entry whose configuration offers two scales, the second with two periods.
class TSubMapConfig : public TStubMapConfig {
public:
    // Builds a 2 by 3 array of variants, one row per scale: the scale, its name and a list of
    // periods. Each period is again an array of three: first value, last value and the index of
    // the sub-map it selects.
    bool MultiMapConfig(Variant& Config) override
    {
        auto entry = [](double First, double Last, int Index) {
            SafeArray a = SafeArray::Create1(VT_VARIANT, 0, 2);
            a.Put({0}, Variant(First));
            a.Put({1}, Variant(Last));
            a.Put({2}, Variant(int32_t(Index)));
            return Variant(std::move(a));
        };
        // Wraps the items in a zero-based array. The upper bound is the size less one, so two
        // periods give the bounds 0 to 1.
        auto list = [](std::vector<Variant> Items) {
            SafeArray a = SafeArray::Create1(VT_VARIANT, 0, int32_t(Items.size()) - 1);
            for (int32_t i = 0; i < int32_t(Items.size()); ++i)
                a.Put({i}, Items[size_t(i)]);
            return Variant(std::move(a));
        };
        SafeArray rows = SafeArray::Create2(VT_VARIANT, 0, 1, 0, 2);
        rows.Put({0, 0}, Variant(25000.0));
        rows.Put({0, 1}, Variant(QStringLiteral("Wanderkarte")));
        // The single period runs from 0 to 0; the dialog shows it as one empty line in cbxRange.
        rows.Put({0, 2}, list({entry(0, 0, 0)}));
        rows.Put({1, 0}, Variant(100000.0));
        // With no name the dialog line is the bare scale, "1:100,000", where the first row gives
        // "Wanderkarte (1:25,000)".
        rows.Put({1, 1}, Variant(QString()));
        // The second period starts one after the end of the first. Their indexes 1 and 2 carry on
        // from the 0 of the first scale, so each period of the map has its own sub-map number.
        rows.Put({1, 2}, list({entry(36526, 36891, 1), entry(36892, 37256, 2)}));
        Config = Variant(std::move(rows));
        return true;
    }
};

class TSubMapEntry : public TFakeMapEntry {
public:
    TSubMapEntry() : TFakeMapEntry(QStringLiteral("Zeitkarte"), TMapBox{0, 0, 1, 1}) {}
    // A new configuration per call is enough, since TSubMapConfig keeps no state.
    ComPtr<IMapConfig> GetMapConfig() override { return ComPtr<IMapConfig>(new TSubMapConfig); }
};

// Copies the item texts in display order, so that a test can compare a whole list at once.
QStringList Lines(QComboBox* Box)
{
    QStringList out;
    for (int i = 0; i < Box->count(); ++i)
        out << Box->itemText(i);
    return out;
}

class MapChoiceTest : public ::testing::Test {
protected:
    TKitAlbums albums{REPORT_TESTS_LOCAL_MODULE};
    // Declared ahead of the album and the choice: members are destroyed in reverse order, so the
    // libraries outlive both.
    std::vector<std::unique_ptr<TModuleLibrary>> libraries;
    TKitContent kit;
    ComPtr<IOrvelaDatabase> album;
    // Held by pointer so that TearDown can destroy the choice before the album is released and
    // closed. The reference below dangles from then on.
    std::unique_ptr<TReportMapChoice> owned = std::make_unique<TReportMapChoice>();
    TReportMapChoice& choice = *owned;
    // The user of the dialog: answers the result; asked counts the dialogs shown.
    std::function<int(TCallMapEntryDlg&)> user;
    int asked = 0;
    QList<bool> drawn; // per map view: a map came back

    void SetUp() override
    {
        reporttest::RegisterMapLibraries(libraries);
        RegisterKorGraphicCodecs();
        RegisterOrvelaReportObjects(ObjectRegistry::Global());
        // Installed before LoadAlbumMapEntries, so that the factory is in place when the entries
        // of the album are loaded.
        SetMapEntryFactory([](IOrvelaMap* Map, IMapController* C) { return TMapEntryImpl::CreateFromAlbumMap(Map, C); });
        album = albums.NewKitAlbum(QStringLiteral("Wahl.ova"), kit);
        ASSERT_TRUE(album);
        choice.Album = album;
        LoadAlbumMapEntries(album.Get(), &choice.AlbumMaps, choice.MapController());
        // Stops the set-up here, because tests use AlbumMaps[0] and expect exactly one album line
        // in the dialog.
        ASSERT_EQ(choice.AlbumMaps.size(), 1);
        // Stands in for showing the dialog. It counts the call, activates the form by hand and
        // lets the test's user act on it. A test that sets no user gets a rejected dialog.
        CallMapEntryDlgRunner() = [this](TCallMapEntryDlg& Dialog) {
            ++asked;
            Dialog.FormActivate();
            return user ? user(Dialog) : int(QDialog::Rejected);
        };
        SetPicturePositionHandler([](const QString&, double&, double&, bool& Found) { Found = false; });
        // Called for a map view while the prepared page is drawn. It passes the name, box and
        // project on to MapFor and records in drawing order whether a map came back.
        SetMapHandler([this](const TKorMapView&, ComPtr<IMapObject>& Map, const QString& Name, const TMapBox& Box,
                             const Variant& Project) {
            Map = choice.MapFor(Name, Box, Project);
            drawn << bool(Map);
        });
    }
    // The handlers are global and two of them capture this fixture, while StructureDlgRunner may
    // hold references to locals of a finished test. They are cleared first, then the choice goes,
    // then the album, and the albums are closed last.
    void TearDown() override
    {
        SetMapHandler(nullptr);
        SetPicturePositionHandler(nullptr);
        CallMapEntryDlgRunner() = nullptr;
        StructureDlgRunner() = nullptr;
        SetMapEntryFactory(nullptr);
        owned.reset();
        album.Reset();
        albums.CloseAll();
    }

    // Picks the line with the text and confirms.
    static int Confirm(TCallMapEntryDlg& Dialog, const QString& Line)
    {
        // findText gives -1 for an unknown line. The check does not stop the function, so the
        // selection would then be cleared and the test fails with the missing text printed.
        const int i = Dialog.cbxMap->findText(Line);
        EXPECT_GE(i, 0) << qPrintable(Line);
        Dialog.cbxMap->setCurrentIndex(i);
        // The form takes over the selection through its own OK handler; the value returned
        // afterwards is what the runner reports as the dialog's result.
        Dialog.OkClick();
        return QDialog::Accepted;
    }

    // A report whose map views carry the names, one after the other; prepared and drawn
    // like a preview, which starts a run.
    void Run(const QStringList& Names)
    {
        Report report;
        ReportPage& page = report.AddPage();
        auto band = std::make_unique<Band>(BandType::ReportTitle);
        band->Height = 800;
        for (int i = 0; i < Names.size(); ++i) {
            auto v = std::make_unique<TKorMapView>();
            v->Name = QStringLiteral("Karte%1").arg(i + 1);
            // Steps of 120 with a height of 100 keep the views apart. Four views, the most a test
            // uses, end at 460, inside the band's 800.
            v->Top = 120 * i;
            v->Width = 300;
            v->Height = 100;
            v->Map = Names[i];
            // The two corners span the box of the view. The order here is 47.42 before 10.95,
            // whereas the TMapBox values in the tests begin with 10.95.
            v->IncludeCoordinate(47.42, 10.95);
            v->IncludeCoordinate(47.48, 11.15);
            band->Objects.push_back(std::move(v));
        }
        page.Bands.push_back(std::move(band));
        ASSERT_TRUE(report.PrepareReport());
        // Must come before drawing, since names are remembered per run and drawing is what asks
        // for maps. Direct calls of MapFor in the tests start no run of their own.
        choice.BeginRun();
        const PreparedPage& prepared = report.Prepared().Page(0);
        // The device has the size of the prepared page, and drawing on it is enough to reach the
        // map handler without any window.
        platform::imaging::RecordingDevice device(int(prepared.Width), int(prepared.Height));
        QPainter painter(&device);
        prepared.Draw(painter, 1, 1, 0, 0);
    }
};

TEST_F(MapChoiceTest, AFreeNameIsAskedOncePerRun)
{
    user = [](TCallMapEntryDlg& D) {
        EXPECT_EQ(D.windowTitle(), QStringLiteral("Karte wählen"));
        EXPECT_EQ(Lines(D.cbxMap), (QStringList{QStringLiteral("Automatisch"), QStringLiteral("Wetterstein"),
                                                 QStringLiteral("Projekt...")}));
        EXPECT_EQ(D.cbxMap->currentIndex(), 0);
        return Confirm(D, QStringLiteral("Wetterstein"));
    };
    const QString chapter = QStringLiteral("Kapitel 1");
    // "Kapitel 1" and "KAPITEL 1" count as the same name, so three views lead to one dialog.
    Run({chapter, chapter.toUpper(), chapter});
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(drawn, (QList<bool>{true, true, true}));
    EXPECT_EQ(choice.NumberOf(chapter), 1);
    EXPECT_EQ(choice.ChosenCount(), 1);
    // The next preview asks again.
    Run({chapter});
    // The counter was not reset, so 2 means exactly one more dialog in the second run.
    EXPECT_EQ(asked, 2);
}

TEST_F(MapChoiceTest, AutomaticNeverAsks)
{
    // Without a project: the best of the listed maps for the box (the album's entry).
    TMapBox inside{10.95, 47.42, 11.1, 47.48}, far{2.0, 40.0, 2.1, 40.1};
    // The lower case spelling works too. A dialog opened by mistake would not fail here but at the
    // later check that asked is still 0.
    const ComPtr<IMapObject> best = choice.MapFor(QStringLiteral("automatisch"), inside, Variant::Null());
    EXPECT_EQ(best.Get(), choice.AlbumMaps[0]->GetMapObject().Get());
    // A project without maps: the same.
    EXPECT_EQ(choice.MapFor(QStringLiteral("Automatisch"), inside, Variant(int32_t(kit.Project))).Get(), best.Get());
    // With a project its first map, looked up in the album, wherever the box is.
    {
        // Works on a clone narrowed to the kit project by its identifier, so that First() returns
        // that project. The map is added only now, because the check above needs the project
        // without maps.
        ComPtr<IOrvelaProjects> projects = album->GetProjects()->Clone(WordFalse);
        projects->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(kit.Project)));
        ComPtr<IOrvelaProject> project = projects->First();
        ASSERT_TRUE(project);
        project->GetMapIds()->Add(kit.Map);
    }
    const ComPtr<IMapObject> own = choice.MapFor(QStringLiteral("Automatisch"), far, Variant(int32_t(kit.Project)));
    ASSERT_TRUE(own);
    // The project's map is a different object from the one of the album entry, although both carry
    // the name "Wetterstein"; hence the comparison by name below.
    EXPECT_NE(own.Get(), best.Get());
    EXPECT_EQ(own->Get_mapConfig()->Get_MapSchema()->Get_Name(), QStringLiteral("Wetterstein"));
    EXPECT_EQ(asked, 0);
    Run({QStringLiteral("Automatisch"), QStringLiteral("Automatisch")});
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(drawn, (QList<bool>{true, true}));
}

TEST_F(MapChoiceTest, AlwaysAskUntilAutomaticIsConfirmed)
{
    int answer = 0;
    user = [&](TCallMapEntryDlg& D) {
        return Confirm(D, ++answer == 1 ? QStringLiteral("Wetterstein") : QStringLiteral("Automatisch"));
    };
    const QString ask = QStringLiteral("Immer Fragen");
    // The first view asks and gets "Wetterstein", which is not kept. The second asks again and
    // gets "Automatisch", which is, so the third and fourth are drawn without a dialog: two
    // questions for four views.
    Run({ask, ask, ask, ask});
    EXPECT_EQ(asked, 2);
    // -1 stands for automatic. The map picked for the first view leaves no trace in the chosen
    // maps.
    EXPECT_EQ(choice.NumberOf(ask), -1);
    EXPECT_EQ(choice.ChosenCount(), 0);
    EXPECT_EQ(drawn, (QList<bool>{true, true, true, true}));
}

TEST_F(MapChoiceTest, CancelDrawsTheAutomaticMapAndAsksAgain)
{
    int answer = 0;
    user = [&](TCallMapEntryDlg& D) {
        if (++answer == 1)
            return int(QDialog::Rejected);
        return Confirm(D, QStringLiteral("Wetterstein"));
    };
    const QString name = QStringLiteral("Übersicht");
    // The first view is cancelled and drawn automatically with nothing remembered, the second asks
    // again and gets "Wetterstein", the third reuses it.
    Run({name, name, name});
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(drawn, (QList<bool>{true, true, true})); // the first by itself
    EXPECT_EQ(choice.NumberOf(name), 1);

    // A name the designer listed (number 0): Cancel counts as automatic for the run.
    choice.SetNames({QStringLiteral("Vorgabe")});
    asked = 0;
    answer = 1; // reject below
    user = [](TCallMapEntryDlg&) { return int(QDialog::Rejected); };
    EXPECT_TRUE(choice.MapFor(QStringLiteral("Vorgabe"), TMapBox{10.95, 47.42, 11.1, 47.48}, Variant::Null()));
    EXPECT_EQ(choice.NumberOf(QStringLiteral("Vorgabe")), -1);
    // Same run, same name: the -1 left by Cancel answers this call, so asked stays at 1. A name
    // not listed would have asked again, as above.
    choice.MapFor(QStringLiteral("Vorgabe"), TMapBox{10.95, 47.42, 11.1, 47.48}, Variant::Null());
    EXPECT_EQ(asked, 1);
}

TEST_F(MapChoiceTest, ScaleAndPeriodSetTheSubMap)
{
    // Kept under its own type, because the checks below read the index from its MapObject.
    ComPtr<TSubMapEntry> timed{new TSubMapEntry};
    choice.GlobalMaps = {ComPtr<IMapEntry>(timed.Get())};
    user = [](TCallMapEntryDlg& D) {
        EXPECT_EQ(Lines(D.cbxMap), (QStringList{QStringLiteral("Automatisch"), QStringLiteral("Zeitkarte"),
                                                 QStringLiteral("Wetterstein"), QStringLiteral("Projekt...")}));
        EXPECT_TRUE(Lines(D.cbxScale).isEmpty()); // "Automatisch" has none
        D.cbxMap->setCurrentIndex(1);
        EXPECT_EQ(Lines(D.cbxScale), (QStringList{QStringLiteral("Wanderkarte (1:25,000)"), QStringLiteral("1:100,000")}));
        EXPECT_EQ(Lines(D.cbxRange), QStringList{QString()});
        // Changing the scale refills the periods, from the one empty line of the first scale to
        // the two of the second.
        D.cbxScale->setCurrentIndex(1);
        EXPECT_EQ(D.cbxRange->count(), 2);
        EXPECT_TRUE(D.cbxRange->itemText(0).startsWith(u'(')) << qPrintable(D.cbxRange->itemText(0));
        // Second scale, second period: the entry with index 2, which must arrive in the map object
        // as Index 2.
        D.cbxRange->setCurrentIndex(1);
        D.OkClick();
        return int(QDialog::Accepted);
    };
    // The expected text "1:25,000" needs the comma as group separator, so the default locale is
    // fixed while MapFor runs the dialog and set back right after it.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const ComPtr<IMapObject> map = choice.MapFor(QStringLiteral("Zeit"), TMapBox{}, Variant::Null());
    QLocale::setDefault(QLocale::system());
    EXPECT_EQ(map.Get(), static_cast<IMapObject*>(timed->MapObject.Get()));
    EXPECT_EQ(timed->MapObject->Index, 2);

    // A map without sub-maps: empty lists, sub-map 0.
    user = [](TCallMapEntryDlg& D) {
        D.cbxMap->setCurrentIndex(D.cbxMap->findText(QStringLiteral("Wetterstein")));
        EXPECT_EQ(D.cbxScale->count(), 0);
        EXPECT_EQ(D.cbxRange->count(), 0);
        D.OkClick();
        return int(QDialog::Accepted);
    };
    // A name not used before, so that the dialog opens again and the new user is called.
    const ComPtr<IMapObject> plain = choice.MapFor(QStringLiteral("Eben"), TMapBox{}, Variant::Null());
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->Get_MapIndex(), 0);
}

TEST_F(MapChoiceTest, ProjectTwiceAddsTwoLines)
{
    {
        ComPtr<IOrvelaProjects> projects = album->GetProjects()->Clone(WordFalse);
        projects->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(kit.Project)));
        ComPtr<IOrvelaProject> project = projects->First();
        ASSERT_TRUE(project);
        // Gives the project a map, so that the category tree has a node for it that the second
        // pick can find.
        project->GetMapIds()->Add(kit.Map);
    }
    int picks = 0;
    StructureDlgRunner() = [&](TStructureDlg& Form) {
        // The form is not shown by the runner, so its show handler is called by hand before the
        // tree is searched.
        Form.FormShow();
        EXPECT_EQ(Form.windowTitle(), QStringLiteral("Projekt oder Karte auswählen"));
        TCategoryNodeData key;
        // The first pick looks for the project itself, the second for the map inside it, which
        // yields the lines without and with "[Wetterstein]".
        if (++picks == 1)
            InitCategoryNodeData(3, 2, kit.Project, -1, QString(), key);
        else
            InitCategoryNodeData(6, 2, kit.Map, -1, QString(), key);
        QTreeWidgetItem* node = FindCategoryTreeNode(Form.trvCategories, key);
        EXPECT_TRUE(node);
        // The check above only records the failure, and an ASSERT cannot be used in a lambda that
        // returns a value. Leaving with 0 avoids using a null node.
        if (!node)
            return 0;
        Form.trvCategories->setCurrentItem(node);
        Form.OkClick();
        return 1;
    };
    user = [](TCallMapEntryDlg& D) {
        // Selecting the last line, "Projekt...", opens the category dialog, and the new line is
        // inserted ahead of it. The last index therefore has to be read again: 2 of three lines
        // the first time, 3 of four the second.
        D.cbxMap->setCurrentIndex(D.cbxMap->count() - 1);
        D.cbxMap->setCurrentIndex(D.cbxMap->count() - 1);
        EXPECT_EQ(Lines(D.cbxMap), (QStringList{QStringLiteral("Automatisch"), QStringLiteral("Wetterstein"),
                                                 QStringLiteral("Projekt: Fotobuch"),
                                                 QStringLiteral("Projekt: Fotobuch [Wetterstein]"),
                                                 QStringLiteral("Projekt...")}));
        // The line added last is left selected, so confirming takes the project's map and not
        // "Projekt..." itself.
        EXPECT_EQ(D.cbxMap->currentIndex(), 3);
        D.OkClick();
        return int(QDialog::Accepted);
    };
    EXPECT_TRUE(choice.MapFor(QStringLiteral("Projektkarte"), TMapBox{}, Variant::Null()));
    // Each selection of "Projekt..." opened the category dialog once; inserting and selecting the
    // new line did not open it again.
    EXPECT_EQ(picks, 2);
    EXPECT_EQ(choice.NumberOf(QStringLiteral("Projektkarte")), 1);
}

} // namespace
