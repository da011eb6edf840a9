// The logic of "Configure Map": periods that overlap, the corner checks, the zoom labels,
// deleting sections, a change of projection, the default georeference and multi-tile maps.

#include "app/maps/dialogs/EditMapDlg.h"

#include "app/maps/dialogs/tests/MapDialogsTestSupport.h"
#include "common/maps/description/MapGeoreference.h"

#include <QLineEdit>
#include <QListWidget>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

using namespace mapdlgtest;

namespace {

class EditMapLogicTest : public MapDialogTest {
protected:
    TMapConfigReader reader;
    // Holds a plain pointer to the reader once Describe has run, so both live in the fixture.
    TEditMapLogic logic;

    // A raster description with the sections (name, scale), each with one 200 x 100 tile.
    void Describe(std::initializer_list<std::pair<const char*, int64_t>> Sections, int64_t Epsg = 0)
    {
        const ComPtr<IXMLKartivaMap> D = NewKartivaMap();
        D->Set_GUID(QString::fromLatin1(SRasterModuleGuid));
        D->Set_Name(QStringLiteral("Karte"));
        D->Set_Directory(Path(QString()) + u'/');
        for (const auto& [Name, Scale] : Sections) {
            const ComPtr<IXMLMap> M = D->Get_MultiMap()->Add();
            M->Set_Name(QString::fromLatin1(Name));
            M->Set_MapPartWidth(200);
            M->Set_MapPartHeight(100);
            M->Get_ScaleOptions()->Set_Scale(Scale);
            M->Get_ScaleOptions()->Get_zoom_boundary()->Set_InZoom(5);
            M->Get_ScaleOptions()->Get_zoom_boundary()->Set_OutZoom(5);
            const ComPtr<IXMLRasterTile> T = M->Get_RasterTile()->Add();
            T->Set_RelFilePath(QString::fromLatin1(Name) + QStringLiteral(".png"));
            T->Set_GlobalXMax(200);
            T->Set_GlobalYMax(100);
        }
        // With Epsg 0 the coordinate system stays unset. For a nonzero code the name and zone are
        // fixed to UTM 32 North, which fits the 32632 the tests pass.
        if (Epsg) {
            const ComPtr<IXMLCoord_system> CS = D->Get_CoordinateSystem()->Get_coord_system();
            CS->Set_Name(QStringLiteral("UTM"));
            CS->Set_Zone(QStringLiteral("32 North"));
            CS->Set_EPSG(Epsg);
        }
        reader.MapSchema = D;
        logic.Reader = &reader;
        logic.Database = album.Get();
        // Show comes last because it reads the reader and the database set above. From then on the
        // logic edits its own copy, so the tests look at WorkingDescription and not at the
        // description built here.
        logic.Show();
    }
    QString Asked(int I) const { return albums.dialogs.Asked.value(I); }
};

} // namespace

TEST_F(EditMapLogicTest, UndatedSectionsOfOneNameAndScaleOverlap)
{
    // A section without dates has no limits in time. Sections 1 and 3 share both name and scale
    // and so collide; "Land" has the same scale but another name and does not. The message counts
    // the sections from 1.
    Describe({{"Stadt", 25000}, {"Land", 25000}, {"Stadt", 25000}});
    try {
        logic.Ok();
        FAIL() << "no overlap reported";
    } catch (const Exception& E) {
        EXPECT_EQ(E.Message(),
                  QStringLiteral("The start and end date of the map section 1 and of the map section 3 do not match !"));
    }
    // separate periods do not overlap
    logic.Entries[0].ToDate = entriestest::EncodeDate(2020, 1, 1);
    // Section 1 now runs from an open start to 1 January 2020 and section 3 begins a day later.
    // The dates are written straight into Entries, which is what the overlap check in Ok has to
    // read.
    logic.Entries[2].FromDate = entriestest::EncodeDate(2020, 1, 2);
    logic.Entries[2].ToDate = entriestest::EncodeDate(2021, 1, 1);
    EXPECT_TRUE(logic.Ok());
    ExpectAllAsked();
}

TEST_F(EditMapLogicTest, CornersThatShareACoordinate)
{
    const QString Y = QStringLiteral("Die Y-Koordinaten folgender Ecken dürfen nicht den gleichen Wert haben :\n\r\n\r");
    const QString X = QStringLiteral("Die X-Koordinaten folgender Ecken dürfen nicht den gleichen Wert haben :\n\r\n\r");
    // Corners on one vertical edge may share X but not Y, and corners on one horizontal edge may
    // share Y but not X. The third case breaks both rules and expects both texts in one message, Y
    // first; its top right corner has no Y, yet its X is still compared. The last case gives two
    // opposite corners that differ in both values.
    struct TCase {
        std::vector<std::pair<int, const char*>> Fields;
        QString Message; // empty: the corners are stored
    } Cases[] = {
        {{{cfTLX, "1000"}, {cfTLY, "5000"}, {cfBLX, "1000"}, {cfBLY, "5000"}},
         Y + QStringLiteral("top left corner, bottom left corner")},
        {{{cfTLX, "1000"}, {cfTLY, "5000"}, {cfTRX, "1000"}, {cfTRY, "6000"}},
         X + QStringLiteral("top left corner, top right corner")},
        {{{cfTLX, "1000"}, {cfTLY, "5000"}, {cfTRX, "1000"}, {cfBLX, "2000"}, {cfBLY, "5000"}},
         Y + QStringLiteral("top left corner, bottom left corner\n\r\n\r") + X +
             QStringLiteral("top left corner, top right corner")},
        {{{cfTLX, "1000"}, {cfTLY, "6000"}, {cfBRX, "2000"}, {cfBRY, "5000"}}, QString()},
    };
    for (const TCase& C : Cases) {
        // A fresh description for each case: the tile starts without points, so a count of 0 below
        // shows that the rejected corners were not stored.
        Describe({{"Stadt", 25000}}, 32632);
        // Show fills the corner fields, so they are emptied before the case sets its own.
        for (QString& F : logic.Corner)
            F.clear();
        for (const auto& [Field, Text] : C.Fields)
            logic.Corner[Field] = QString::fromLatin1(Text);
        // Keeps Asked(0) pointing at the message of this case rather than at that of an earlier
        // one.
        albums.dialogs.Asked.clear();
        if (!C.Message.isEmpty())
            albums.dialogs.ExpectMessage(mrOK);
        logic.RefChanged();
        const ComPtr<IXMLGeo_pointList> Points = logic.WorkingDescription->Get_MultiMap()->Get_Item(0)
                                                     ->Get_RasterTile()->Get_Item(0)->Get_Georeference()->Get_geo_point();
        if (C.Message.isEmpty()) {
            EXPECT_TRUE(albums.dialogs.Asked.isEmpty());
            // One point for each corner whose x and y are both filled in, here top left and bottom
            // right.
            EXPECT_EQ(Points->GetCount(), 2);
        } else {
            EXPECT_EQ(Asked(0), QStringLiteral("message 0 ") + C.Message);
            EXPECT_EQ(Points->GetCount(), 0);
        }
    }
    ExpectAllAsked();
}

TEST_F(EditMapLogicTest, ZoomLabelsFollowTheScale)
{
    // Zooming in divides the scale by the factor and zooming out multiplies it: 25000 / 5 = 5000
    // and 25000 * 5 = 125000.
    EXPECT_EQ(TEditMapLogic::ZoomInText(25000, 5), QStringLiteral("5000"));
    EXPECT_EQ(TEditMapLogic::ZoomOutText(25000, 5), QStringLiteral("125000"));
    EXPECT_EQ(TEditMapLogic::ZoomInText(25, 2), QStringLiteral("12")); // halves to the even number
    Describe({{"Stadt", 10000}});
    // Describe sets both zoom factors to 5, so the label reads 10000 / 5 = 2000.
    EXPECT_EQ(logic.ZoomInLabel, QStringLiteral("2000"));
    logic.ScaleText = QStringLiteral("25000");
    // The control values are plain fields, so writing one has no effect until the matching command
    // runs, just as the form calls it after an edit.
    logic.ScaleChanged();
    EXPECT_EQ(logic.ZoomInLabel, QStringLiteral("5000"));
    EXPECT_EQ(logic.ZoomOutLabel, QStringLiteral("125000"));
    EXPECT_EQ(logic.WorkingDescription->Get_MultiMap()->Get_Item(0)->Get_ScaleOptions()->Get_Scale(), 25000);
    // The new scale goes to the section and also to the default scale of the whole map.
    EXPECT_EQ(logic.WorkingDescription->Get_Options()->Get_opt_defaultscale(), 25000);
    EXPECT_TRUE(logic.Changed);
}

TEST_F(EditMapLogicTest, DeletingTheFirstSectionLeavesNoneChosen)
{
    Describe({{"Eins", 1000}, {"Zwei", 2000}, {"Drei", 3000}});
    ASSERT_EQ(logic.Chosen, 0);
    // Cancel first: the question must be asked before anything is removed.
    albums.dialogs.ExpectMessage(mrCancel);
    logic.DeleteSection();
    EXPECT_EQ(logic.Entries.size(), 3u);
    albums.dialogs.ExpectMessage(mrYes);
    logic.DeleteSection();
    // No neighbour is chosen in place of the deleted section, so the section fields stay disabled
    // until the user picks one.
    EXPECT_EQ(logic.Chosen, -1);
    ASSERT_EQ(logic.Entries.size(), 2u);
    // The entries are numbered anew to match the positions in the description. "Drei" moves from
    // index 2 to 1, and selecting 1 below has to find it there; a stale index would reach past the
    // two sections left.
    EXPECT_EQ(logic.Entries[0].Index, 0);
    EXPECT_EQ(logic.Entries[1].Index, 1);
    EXPECT_EQ(logic.WorkingDescription->Get_MultiMap()->GetCount(), 2);
    logic.SelectSection(1);
    EXPECT_EQ(logic.SectionName, QStringLiteral("Drei"));
    EXPECT_EQ(logic.ScaleText, QStringLiteral("3000"));
    ExpectAllAsked();
}

TEST_F(EditMapLogicTest, AChangeOfProjectionWarnsAndClearsTheReferences)
{
    Describe({{"Stadt", 25000}}, 32632);
    // Gives the tile one reference point, which the change of projection is meant to clear.
    ComputeRasterGeoreference(logic.WorkingDescription.Get(), 0, 0, 2, 500000, 5600000, true, 0, 0);
    const auto Points = [&] {
        return logic.WorkingDescription->Get_MultiMap()->Get_Item(0)->Get_RasterTile()->Get_Item(0)
            ->Get_Georeference()->Get_geo_point()->GetCount();
    };
    ASSERT_EQ(Points(), 1);
    const QString Utm = logic.Projection;
    ASSERT_NE(Utm, QLatin1String(SNoGeoreference));
    ASSERT_FALSE(logic.Datum.isEmpty());
    // Takes entry 1, or entry 2 if the current projection is entry 1, so the choice differs from
    // the current one and is never entry 0.
    const QString Other = logic.Projections.value(logic.Projections.indexOf(Utm) == 1 ? 2 : 1);
    const QString Warning = QStringLiteral("message 0 Eine Änderung der Projektion führt dazu,\n\rdass alle eventuell "
                                           "bereits eingebenen Koordinaten gelöscht werden!\n\rMöchten sie fortfahren?");

    albums.dialogs.ExpectMessage(mrCancel);
    // As in the form, the new text is already in the field when the command runs. After Cancel the
    // command therefore has to put the old projection back as well as keep the point.
    logic.Projection = Other;
    logic.ProjectionChanged();
    EXPECT_EQ(Asked(0), Warning);
    EXPECT_EQ(logic.Projection, Utm);
    EXPECT_EQ(Points(), 1);

    albums.dialogs.ExpectMessage(mrOK);
    logic.Projection = Other;
    logic.ProjectionChanged();
    EXPECT_EQ(Asked(1), Warning);
    EXPECT_EQ(Points(), 0);
    // The old system is dropped at once: the EPSG code is 0 and the datum empty until a datum of
    // the new projection is chosen.
    EXPECT_EQ(logic.WorkingDescription->Get_CoordinateSystem()->Get_coord_system()->Get_EPSG(), 0);
    EXPECT_TRUE(logic.Datum.isEmpty());
    ExpectAllAsked();
}

TEST_F(EditMapLogicTest, DefaultGeoreferenceOfAMapWithoutSystem)
{
    const QString Kor = MakeMap(QStringLiteral("karten"), QStringLiteral("gross"), 2000, 1000);
    auto Own = TMapConfigReader::CreateFromFile(Kor, GetMapController().Get());
    ASSERT_FALSE(Own->Failed);
    logic.Reader = Own.get();
    logic.Show();
    EXPECT_EQ(logic.Projection, QLatin1String(SNoGeoreference));
    // Ok on a map without a coordinate system supplies a default one with a scale and corner
    // points. The result is then read from the reader's MapSchema, since Ok hands the working copy
    // back to the reader.
    ASSERT_TRUE(logic.Ok());
    const ComPtr<IXMLKartivaMap> D = Own->MapSchema;
    const ComPtr<IXMLCoord_system> CS = D->Get_CoordinateSystem()->Get_coord_system();
    EXPECT_EQ(CS->Get_Name(), QStringLiteral("UTM"));
    EXPECT_EQ(CS->Get_Zone(), QStringLiteral("32 North"));
    EXPECT_EQ(CS->Get_EPSG(), 32632);
    const ComPtr<IXMLMap> M = D->Get_MultiMap()->Get_Item(0);
    EXPECT_EQ(M->Get_ScaleOptions()->Get_Scale(), 10000);
    EXPECT_EQ(D->Get_Options()->Get_opt_defaultscale(), 10000);
    const ComPtr<IXMLGeo_pointList> Points = M->Get_RasterTile()->Get_Item(0)->Get_Georeference()->Get_geo_point();
    ComPtr<IXMLGeo_point> TopLeft;
    // The corner is looked up by its type, so the test does not depend on the order in which the
    // points were added.
    for (int i = 0; i < Points->GetCount(); ++i)
        if (Points->Get_Item(i)->Get_Typ() == 2)
            TopLeft = Points->Get_Item(i);
    ASSERT_TRUE(TopLeft);
    EXPECT_NEAR(TopLeft->Get_X(), 733064.12, 1e-6);
    EXPECT_NEAR(TopLeft->Get_Y(), 5692384.36, 1e-6);

    // An independent check of the stored latitude and longitude with PROJ's command line tool. The
    // skip comes after the checks above, so those have run on machines without the tool too.
    const QString Cs2cs = QStandardPaths::findExecutable(QStringLiteral("cs2cs"));
    if (Cs2cs.isEmpty())
        GTEST_SKIP() << "cs2cs not installed";
    QProcess P;
    // The format makes cs2cs print decimal degrees. EPSG:4326 puts latitude first, so Out[0] is
    // the latitude and Out[1] the longitude.
    P.start(Cs2cs, {QStringLiteral("-f"), QStringLiteral("%.8f"), QStringLiteral("EPSG:32632"),
                    QStringLiteral("EPSG:4326")});
    ASSERT_TRUE(P.waitForStarted());
    P.write("733064.12 5692384.36\n");
    // Closing the input lets cs2cs see the end of its data and exit; otherwise the wait below
    // would time out.
    P.closeWriteChannel();
    ASSERT_TRUE(P.waitForFinished());
    const QStringList Out = QString::fromLatin1(P.readAllStandardOutput()).split(QRegularExpression(QStringLiteral("\\s+")),
                                                                                Qt::SkipEmptyParts);
    ASSERT_GE(Out.size(), 2);
    // A tolerance of 1e-6 degrees is about 11 cm on the ground in latitude.
    EXPECT_NEAR(TopLeft->Get_Latitude(), Out[0].toDouble(), 1e-6);
    EXPECT_NEAR(TopLeft->Get_Longitude(), Out[1].toDouble(), 1e-6);
}

TEST_F(EditMapLogicTest, AMultiTileMapOffersOnlyUsageAndWaitsForAProject)
{
    const QString Kor = MakeMap(QStringLiteral("kacheln"), QStringLiteral("kachel"), 100, 100, QString(), 2);
    auto Own = TMapConfigReader::CreateFromFile(Kor, GetMapController().Get());
    ASSERT_FALSE(Own->Failed);
    logic.Reader = Own.get();
    logic.Database = album.Get();
    // Show does not work this out itself: the caller derives it from the description's features,
    // where a missing bit 0x08 means a multi-tile map.
    logic.MultiTile = (Own->MapConfig->Get_Features() & 0x08) == 0;
    ASSERT_TRUE(logic.MultiTile);
    logic.Show();
    EXPECT_EQ(logic.OfferedPages(), QStringList{QStringLiteral("Usage")});
    EXPECT_TRUE(logic.OkEnabled());
    EXPECT_FALSE(logic.AlbumSaveInFolder);
    logic.SetUse(mkProject);
    // With use "project" and SelectedProject still -1 there is no place to store the map, so OK
    // waits for a project.
    EXPECT_FALSE(logic.OkEnabled());
    logic.SelectProject(cattest::AddProject(album.Get(), QStringLiteral("Rad"))->GetId());
    EXPECT_TRUE(logic.OkEnabled());
    // Use is mkProject here, yet saving into the folder stays off because MultiTile alone rules it
    // out.
    EXPECT_FALSE(logic.ProjectSaveEnabled());
}

TEST_F(EditMapLogicTest, DatesOfASection)
{
    Describe({{"Stadt", 25000}});
    EXPECT_FALSE(logic.RestrictValidity);
    logic.FromText = QStringLiteral("01.02.2020");
    logic.FromChanged();
    // Entering a date switches the restriction on by itself. The value must reach both the section
    // in the description and its entry in the list.
    EXPECT_TRUE(logic.RestrictValidity);
    EXPECT_EQ(logic.WorkingDescription->Get_MultiMap()->Get_Item(0)->Get_FromDate(), entriestest::EncodeDate(2020, 2, 1));
    EXPECT_EQ(logic.Entries[0].FromDate, entriestest::EncodeDate(2020, 2, 1));
    logic.ToText = QStringLiteral("kein Datum");
    logic.ToChanged();
    // While the text is being typed, one that is no date counts as 0, meaning no limit, and raises
    // nothing. The error comes on leaving the field.
    EXPECT_EQ(logic.Entries[0].ToDate, 0);
    EXPECT_THROW(logic.ValidityExit(), EConvertError);
    // The fraction of a TDateTime is the time of day, so 0.5 is noon and the text shows 12:00:00.
    logic.DateChosen(false, entriestest::EncodeDate(2021, 3, 4) + 0.5);
    EXPECT_EQ(logic.ToText, QStringLiteral("04.03.2021 12:00:00"));
    EXPECT_EQ(logic.Entries[0].ToDate, entriestest::EncodeDate(2021, 3, 4) + 0.5);
    EXPECT_EQ(TEditMapLogic::DateText(0), QString());
}

TEST_F(EditMapLogicTest, TheFormFollowsTheLogic)
{
    Describe({{"Stadt", 25000}, {"Land", 50000}});
    TEditMapDlg Dlg(logic);
    Dlg.Refresh();
    EXPECT_EQ(Dlg.bar->count(), 4);
    EXPECT_TRUE(Dlg.btnOk->isEnabled());
    Dlg.txtCommonName->clear();
    // QLineEdit sends textEdited for the user's typing but not for clear or setText, so the tests
    // emit it by hand.
    Q_EMIT Dlg.txtCommonName->textEdited(QString());
    EXPECT_FALSE(Dlg.btnOk->isEnabled());
    Dlg.txtCommonName->setText(QStringLiteral("Neu"));
    Q_EMIT Dlg.txtCommonName->textEdited(QStringLiteral("Neu"));
    EXPECT_TRUE(Dlg.btnOk->isEnabled());

    // This signal does fire for a change made in code, so the section is chosen without extra
    // help.
    Dlg.cbMapViewSelect->setCurrentIndex(1);
    EXPECT_EQ(logic.Chosen, 1);
    EXPECT_EQ(Dlg.txtScale->text(), QStringLiteral("50000"));
    Dlg.txtScale->setText(QStringLiteral("20000"));
    Q_EMIT Dlg.txtScale->textEdited(QStringLiteral("20000"));
    // 20000 / 5 = 4000 for zooming in and 20000 * 5 = 100000 for zooming out.
    EXPECT_EQ(Dlg.lblZoomIn->text(), QStringLiteral("4000"));
    EXPECT_EQ(Dlg.lblZoomOut->text(), QStringLiteral("100000"));
    // The dialog is never shown, so isVisible would be false for both panels; isHidden tells which
    // one was hidden on purpose.
    EXPECT_TRUE(Dlg.vectorPanel->isHidden());
    EXPECT_FALSE(Dlg.rasterPanel->isHidden());
    EXPECT_TRUE(Dlg.rbAlbum->isEnabled());
}
