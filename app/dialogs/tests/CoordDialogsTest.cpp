// "Coordinate System" and "Edit Coordinates" over the GPS library's converter (PROJ), with
// the user settings in a registry of the test's own: the degree formats both ways, a
// projected round trip checked against cs2cs, the ranges and their message, the settings
// written in one save, and the forms played through the modal runner. Also the centre of
// a map control.

#include "app/core/OrvelaGlobals.h"
#include "app/core/UserSettings.h"
#include "app/dialogs/AlbumViewDialogsIntf.h"
#include "app/dialogs/CoordDialogs.h"
#include "app/dialogs/PresentationEditServices.h"
#include "app/dialogs/ServerForms.h"
#include "app/dialogs/tests/ScriptedDialogs.h"
#include "kartiva/mapintf/tests/KartivaMapStubs.h"
#include "model/DialogService.h"
#include "platform/com/ComServ.h"
#include "platform/com/ModuleLoader.h"
#include "platform/coordconv/tests/Cs2cs.h"
#include "platform/registry/RegistryStore.h"
#include "platform/testing/TestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

// Stands for a coordinate that is not set. It compares unequal even to itself, so the tests check
// for it with std::isnan.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// Built from the character code, so the expected texts do not depend on how the compiler reads
// this source file's encoding.
const QString Degree(QChar(0x00B0));

// The GPS library registered in the registry folder of the test.
class TGpsLibrary {
public:
    // Loads the library and has it register itself through its exported DllRegisterServer. A
    // failure throws, so a test stops here and does not go on without a converter.
    TGpsLibrary() : library_(QFileInfo(QString::fromLatin1(DIALOGS_TESTS_KARTIVAGPS)).absoluteFilePath())
    {
        if (FAILED(reinterpret_cast<TDllRegisterServer>(library_.RequireProc("DllRegisterServer"))()))
            throw Exception(QStringLiteral("cannot register the GPS library"));
    }

private:
    TModuleLibrary library_;
};

// The member order matters. The registry folder is set up before the GPS library registers itself,
// so the entries land in the test's own registry, and the scripted dialog service exists before it
// is installed. Destruction runs backwards, which releases conv_ before the library object goes.
class CoordDialogsTest : public ::testing::Test {
protected:
    testsupport::ScopedHomeDir home;
    testsupport::ScopedRegistryDir registry;
    TGpsLibrary gps;
    TScriptedDialogService user;
    TScopedDialogService scoped{&user};
    QLocale savedLocale;

    void SetUp() override
    {
        // German makes the decimal separator a comma, so texts such as "48,1375" are valid input
        // and "51.5" is not. Tests that need another locale set it themselves.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        SetDisplayCoordSystem(QStringLiteral("-1"), 0);
    }
    void TearDown() override
    {
        QLocale::setDefault(savedLocale);
        // Catches a dialog that no test step had announced, which would otherwise pass unnoticed.
        EXPECT_TRUE(user.Unexpected.isEmpty()) << qPrintable(user.Unexpected.join(u'\n'));
        FreeGlobals();
    }

    ICoordConv* Conv()
    {
        // Fetched on first use and kept, so all logic objects of one test share one converter.
        if (!conv_)
            conv_ = GetCoordConv();
        return conv_.Get();
    }
    TUserSettings* Settings() { return GetUserSettings(); }
    void UseSystem(const QString& System, int Format)
    {
        // Stores both values in the settings, where the logic classes pick them up. Call it before
        // Show, since a logic object that is already showing is not told of the change.
        Settings()->SetCoordSystem(System);
        Settings()->SetCoordFormat(uint8_t(Format));
    }
    // A running count for the whole current-user hive, which UseSystem raises as well. Take it
    // just before the step under test and compare the difference.
    quint64 Writes() { return platform::registry::hive(platform::registry::Root::CurrentUser).writeCount(); }

    ComPtr<ICoordConv> conv_;
};

// Metres between two positions close together.
double Distance(double Lat1, double Lon1, double Lat2, double Lon2)
{
    // Metres in one degree of latitude. A degree of longitude shrinks with the cosine of the
    // latitude, hence the factor below. The flat formula is good enough for the centimetre
    // distances compared here, but not for points far apart.
    const double m = 111320.0;
    return std::hypot((Lat1 - Lat2) * m, (Lon1 - Lon2) * m * std::cos(Lat1 * M_PI / 180));
}

double Metres(const QString& Text)
{
    // Reads with the default locale, so "400000,00m" gives 400000 under German. Text that is no
    // number gives 0 without an error, which is why the caller first asserts that the edit ends in
    // "m".
    return QLocale().toDouble(QString(Text).remove(u'm'));
}

// Records the pixel it was asked for and answers a fixed position. The start value of -1 tells a
// call that never came from one for pixel 0.
class TCenterControl : public TStubKorMapControl {
public:
    double X = -1, Y = -1;
    void PixelToWGS84Pos(double PX, double PY, double& Latitude, double& Longitude) override
    {
        X = PX;
        Y = PY;
        Latitude = 48.1;
        Longitude = 11.5;
    }
};

} // namespace

TEST(CoordFormats, PatternsOfTheDegreeFormatsAndMetres)
{
    // This test runs without the fixture, so it must keep the default locale and put it back
    // itself.
    const QLocale saved;
    // Packed values carry their parts in decimal places: 5130.0 is 51 degrees 30 minutes, and
    // 512214.24 is 51 degrees 22 minutes 14.24 seconds. Some cases check rounding that must carry
    // over: 5159.99996 has 59.99996 minutes, which round to 60.000 and so become 52 degrees 0
    // minutes. Others check that -0.004 loses its minus sign, that degrees are padded to two
    // digits after the sign, and that no thousands separators appear.
    struct {
        const char* Locale;
        std::function<QString(double)> Format;
        double Value;
        QString Want;
    } cases[] = {
        {"C", FormatDecimalDegrees, 51.5, "51.50000" + Degree},
        {"C", FormatDecimalDegrees, 7.25, "07.25000" + Degree},
        {"C", FormatDecimalDegrees, -0.25, "-00.25000" + Degree},
        {"C", FormatDecimalDegrees, 128.000004, "128.00000" + Degree},
        {"C", FormatPackedMinutes, 5130.0, "51" + Degree + "30.000'"},
        {"C", FormatPackedMinutes, 503.5, "05" + Degree + "03.500'"},
        {"C", FormatPackedMinutes, -13030.25, "-130" + Degree + "30.250'"},
        {"C", FormatPackedMinutes, 5159.99996, "52" + Degree + "00.000'"},
        {"C", FormatPackedSeconds, 513000.0, "51" + Degree + "30'00.0\""},
        {"C", FormatPackedSeconds, 512214.24, "51" + Degree + "22'14.2\""},
        {"C", FormatPackedSeconds, 515959.96, "52" + Degree + "00'00.0\""},
        {"C", FormatMetres, 5705803.344, "5705803.34m"},
        {"C", FormatMetres, -0.004, "0.00m"},
        {"de", FormatDecimalDegrees, 51.5, "51,50000" + Degree},
        {"de", FormatPackedMinutes, 5130.0, "51" + Degree + "30,000'"},
        {"de", FormatPackedSeconds, 513000.0, "51" + Degree + "30'00,0\""},
        {"de", FormatMetres, 1234567.891, "1234567,89m"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qPrintable(c.Want));
        // The formatters take their decimal separator from the default locale, so it has to be set
        // before each call.
        QLocale::setDefault(QLocale(QString::fromLatin1(c.Locale)));
        EXPECT_EQ(c.Format(c.Value), c.Want);
    }
    QLocale::setDefault(saved);
}

TEST_F(CoordDialogsTest, DegreeFormatsShowAndReadBackTheSamePosition)
{
    // The longitude -0.25 is the hard case: its whole degrees are zero, so the sign survives only
    // as "-00". Reading "-00°15.000'" must give -(0 + 15/60) = -0.25, not +0.25.
    struct {
        const char* Locale;
        int Format;
        QString Latitude, Longitude;
    } cases[] = {
        {"C", 0, "51.50000" + Degree, "-00.25000" + Degree},
        {"C", 1, "51" + Degree + "30.000'", "-00" + Degree + "15.000'"},
        {"C", 2, "51" + Degree + "30'00.0\"", "-00" + Degree + "15'00.0\""},
        {"de", 1, "51" + Degree + "30,000'", "-00" + Degree + "15,000'"},
        {"de", 2, "51" + Degree + "30'00,0\"", "-00" + Degree + "15'00,0\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Format);
        SCOPED_TRACE(c.Locale);
        QLocale::setDefault(QLocale(QString::fromLatin1(c.Locale)));
        UseSystem(QStringLiteral("-1"), c.Format);
        TEditCoordLogic logic(Conv(), Settings());
        logic.Show(51.5, -0.25);
        EXPECT_FALSE(logic.System.Projected);
        EXPECT_EQ(logic.FirstLabel, QStringLiteral("Latitude:"));
        EXPECT_EQ(logic.SecondLabel, QStringLiteral("Longitude:"));
        EXPECT_EQ(logic.FirstText, c.Latitude);
        EXPECT_EQ(logic.SecondText, c.Longitude);
        // Wipes the values Show stored, so that the checks below can pass only if LeaveEdit works
        // them out from the texts.
        logic.Latitude = logic.Longitude = 0;
        logic.LeaveEdit();
        EXPECT_DOUBLE_EQ(logic.Latitude, 51.5);
        EXPECT_DOUBLE_EQ(logic.Longitude, -0.25);
        EXPECT_TRUE(logic.OkEnabled());
    }
}

TEST_F(CoordDialogsTest, ChangingTheFormatRewritesTheEditsFromTheTypedValue)
{
    UseSystem(QStringLiteral("-1"), 0);
    TEditCoordLogic logic(Conv(), Settings());
    // A position that is not set leaves both edits empty and OK disabled, rather than showing
    // zeros.
    logic.Show(NaN, NaN);
    EXPECT_TRUE(logic.FirstText.isEmpty());
    EXPECT_TRUE(logic.SecondText.isEmpty());
    EXPECT_FALSE(logic.OkEnabled());
    // Typed, not yet left: the format change reads what stands in the edits.
    logic.SetTexts(QStringLiteral("48,1375"), QStringLiteral("11,575"));
    // 48.1375 has 0.1375 * 60 = 8.25 minutes, and 11.575 has 0.575 * 60 = 34.5 minutes.
    logic.SetFormat(1);
    EXPECT_EQ(logic.FirstText, "48" + Degree + "08,250'");
    EXPECT_EQ(logic.SecondText, "11" + Degree + "34,500'");
    // Starts from the minute texts just written: 8.25 minutes become 8 minutes 15 seconds, and
    // 34.5 become 34 minutes 30 seconds.
    logic.SetFormat(2);
    EXPECT_EQ(logic.FirstText, "48" + Degree + "08'15,0\"");
    EXPECT_EQ(logic.SecondText, "11" + Degree + "34'30,0\"");
    // This text stays in decimal degrees whatever format the edits use, but it follows the
    // locale's comma.
    EXPECT_EQ(logic.WGS84Text, "48,13750" + Degree + " / 11,57500" + Degree);
    // The display's own texts (the status bar's).
    EXPECT_EQ(logic.CurrentViewText, "N 48.13750" + Degree + " / E 11.57500" + Degree);
}

TEST_F(CoordDialogsTest, TheOlderSystemTextOpensBothDialogsOnWgs84)
{
    // This stored text is no number, so it counts as WGS84. The format stored beside it must still
    // be honoured.
    UseSystem(QStringLiteral("WGS 1984|WGS 1984"), 2);
    TCoordSystemLogic system(Conv(), Settings());
    system.Show();
    EXPECT_FALSE(system.System.Projected);
    EXPECT_FALSE(system.FocusProjection);
    EXPECT_EQ(system.System.Format, 2);
    EXPECT_TRUE(system.OkEnabled());
    // The projections are listed even while WGS84 is chosen, so the user can switch over at once.
    EXPECT_FALSE(system.System.Projections.isEmpty());

    TEditCoordLogic edit(Conv(), Settings());
    edit.Show(51.5, 7);
    EXPECT_FALSE(edit.System.Projected);
    // The edit dialog works with the code "-1" in place of the old text.
    EXPECT_EQ(edit.Epsg, QStringLiteral("-1"));
    EXPECT_EQ(edit.FirstLabel, QStringLiteral("Latitude:"));
    EXPECT_EQ(edit.FirstText, "51" + Degree + "30'00,0\"");

    // Not a number, or below 1, is WGS84 too; an EPSG code selects its projection and datum.
    for (const char* text : {"-1", "0", "", "zone"}) {
        UseSystem(QString::fromLatin1(text), 0);
        // The same object is shown again for each text, which also proves that Show reads the
        // settings afresh and keeps nothing from the round before.
        system.Show();
        EXPECT_FALSE(system.System.Projected) << text;
    }
    UseSystem(QStringLiteral("32632"), 0);
    system.Show();
    EXPECT_TRUE(system.System.Projected);
    EXPECT_TRUE(system.FocusProjection);
    // Code 32632 is split over two boxes: "WGS 84" is the projection entry and "UTM zone 32N" the
    // datum entry.
    EXPECT_EQ(system.System.Projection, QStringLiteral("WGS 84"));
    EXPECT_EQ(system.System.Datum(), QStringLiteral("UTM zone 32N"));
    // Showing the same edit logic again moves it from degrees to the projected system, labels
    // included.
    edit.Show(51.5, 7);
    EXPECT_EQ(edit.Epsg, QStringLiteral("32632"));
    EXPECT_EQ(edit.FirstLabel, QStringLiteral("Right value:"));
    EXPECT_EQ(edit.SecondLabel, QStringLiteral("Top value:"));
}

TEST_F(CoordDialogsTest, ProjectedRoundTripMatchesCs2csWithinACentimetre)
{
    UseSystem(QStringLiteral("-1"), 0);
    TEditCoordLogic logic(Conv(), Settings());
    // Shown with five decimals, which the switch reads back.
    const double lat = 51.23457, lon = 7.65432;
    // More decimals would be lost in the text: half a unit of the fifth decimal is about 0.56 m,
    // far more than the centimetre allowed below.
    logic.Show(lat, lon);
    logic.SetProjected(true);
    // A projection without a datum still shows degrees.
    EXPECT_EQ(logic.Epsg, QStringLiteral("-1"));
    logic.SetProjection(QStringLiteral("WGS 84"));
    // In this dialog, choosing a projection selects no datum, and blank datum names are left out
    // of the list. The position therefore stays in degrees until a datum is picked.
    EXPECT_FALSE(logic.System.HasDatum());
    EXPECT_FALSE(logic.System.Datums.contains(QString()));
    ASSERT_TRUE(logic.System.Datums.contains(QStringLiteral("UTM zone 32N")));
    EXPECT_EQ(logic.FirstLabel, QStringLiteral("Latitude:"));
    EXPECT_EQ(logic.FirstText, "51,23457" + Degree);
    // Now the code is complete, so the edits change from degrees to metres and the labels follow.
    logic.SetDatum(QStringLiteral("UTM zone 32N"));
    EXPECT_EQ(logic.Epsg, QStringLiteral("32632"));
    EXPECT_EQ(logic.FirstLabel, QStringLiteral("Right value:"));
    EXPECT_EQ(logic.SecondLabel, QStringLiteral("Top value:"));
    ASSERT_TRUE(logic.FirstText.endsWith(u'm')) << qPrintable(logic.FirstText);
    ASSERT_TRUE(logic.SecondText.endsWith(u'm'));
    // Read from the shown texts rather than from the logic's fields, so the comparison covers the
    // formatting as well.
    const double east = Metres(logic.FirstText), north = Metres(logic.SecondText);
    EXPECT_TRUE(logic.CurrentViewText.startsWith(u'N')) << "the display still shows degrees";

    // An independent check by PROJ's command line tool. Where the tool is not available this block
    // is skipped and the rest of the test still runs.
    if (cs2cs::Available()) {
        // EPSG:4326 takes latitude before longitude, while EPSG:32632 answers the right value
        // before the top value.
        const cs2cs::TRows rows = cs2cs::Run(QStringLiteral("EPSG:4326"), QStringLiteral("EPSG:32632"), {{lat, lon, 0}});
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_NEAR(east, rows[0][0], 0.01);
        EXPECT_NEAR(north, rows[0][1], 0.01);
    }

    // Back to degrees: read in metres, written as degrees.
    logic.SetProjected(false);
    EXPECT_EQ(logic.FirstLabel, QStringLiteral("Latitude:"));
    // The metres are shown with two decimals, so each axis is off by at most 5 mm. Together that
    // is about 7 mm, just inside the limit of 0.01 m.
    EXPECT_LT(Distance(logic.Latitude, logic.Longitude, lat, lon), 0.01);
    EXPECT_EQ(logic.FirstText, "51,23457" + Degree);
    EXPECT_EQ(logic.SecondText, "07,65432" + Degree);

    // Typed metres become the WGS84 position.
    logic.SetProjected(true);
    // The projection and datum chosen earlier survive the detour through degrees, so no new choice
    // is needed.
    ASSERT_EQ(logic.Epsg, QStringLiteral("32632"));
    logic.SetTexts(QStringLiteral("400000,00m"), QStringLiteral("5700000,00m"));
    logic.LeaveEdit();
    if (cs2cs::Available()) {
        const cs2cs::TRows rows =
            cs2cs::Run(QStringLiteral("EPSG:32632"), QStringLiteral("EPSG:4326"), {{400000, 5700000, 0}});
        ASSERT_EQ(rows.size(), 1u);
        // The direction is reversed here, so the tool's rows hold latitude first and longitude
        // second.
        EXPECT_LT(Distance(logic.Latitude, logic.Longitude, rows[0][0], rows[0][1]), 0.01);
    }
    EXPECT_FALSE(logic.WGS84Text.isEmpty());
}

TEST_F(CoordDialogsTest, RangesIncludeTheirBoundsAndRefuseBeyondWithTheMessage)
{
    // The text holds degree signs and is therefore decoded as UTF-8. Its line breaks are part of
    // the comparison.
    const QString message = QString::fromUtf8("Invalid coordinates.\r\nValues for latitude must be between -90° and "
                                              "+90°,\r\nand values for Longitude between -180° and +180°.");
    UseSystem(QStringLiteral("-1"), 0);
    TEditCoordLogic logic(Conv(), Settings());
    logic.Show(NaN, NaN);
    // Both values lie exactly on a bound and must be accepted, with no message announced
    // beforehand.
    logic.SetTexts(QStringLiteral("90"), QStringLiteral("-180"));
    logic.LeaveEdit();
    EXPECT_TRUE(logic.OkEnabled());
    EXPECT_TRUE(logic.Confirm());
    EXPECT_DOUBLE_EQ(logic.Latitude, 90);
    EXPECT_DOUBLE_EQ(logic.Longitude, -180);

    // The answer must be queued before Confirm, which asks for it while it runs.
    user.ExpectMessage(mrOK);
    // The smallest step beyond the bound that five decimals can show.
    logic.SetTexts(QStringLiteral("90,00001"), QStringLiteral("0"));
    EXPECT_FALSE(logic.Confirm());
    // The whole record is compared, so a second message or one of another kind would fail too.
    EXPECT_EQ(user.Asked, QStringList{QStringLiteral("message %1 ").arg(mdtWarning) + message});

    // Text that is no number in the user's locale leaves no position and OK disabled.
    for (const char* text : {"abc", "", "51.5", "1.234,5"}) {
        // The second edit holds a valid 7 throughout, yet one unreadable text must clear both
        // coordinates. "51.5" fails for its point under German, and "1.234,5" shows that a
        // thousands separator is refused as well.
        logic.SetTexts(QString::fromLatin1(text), QStringLiteral("7"));
        logic.LeaveEdit();
        EXPECT_FALSE(logic.OkEnabled()) << text;
        EXPECT_TRUE(std::isnan(logic.Latitude) && std::isnan(logic.Longitude)) << text;
        EXPECT_TRUE(logic.WGS84Text.isEmpty());
        EXPECT_TRUE(logic.CurrentViewText.isEmpty());
    }
}

TEST_F(CoordDialogsTest, OkOfTheSystemDialogWritesBothSettingsInOneSave)
{
    UseSystem(QStringLiteral("WGS 1984|WGS 1984"), 0);
    TCoordSystemLogic logic(Conv(), Settings());
    logic.Show();
    logic.SetProjected(true);
    EXPECT_FALSE(logic.OkEnabled()) << "no projection chosen";
    logic.SetProjection(QStringLiteral("WGS 84"));
    ASSERT_FALSE(logic.System.Datums.isEmpty());
    // Unlike the edit dialog, this one selects the first datum as soon as a projection is chosen,
    // so OK becomes available at once.
    EXPECT_EQ(logic.System.DatumIndex, 0);
    EXPECT_TRUE(logic.OkEnabled()) << "a blank datum name is a choice too";
    logic.SetDatum(QStringLiteral("UTM zone 32N"));
    logic.SetFormat(1);
    // Taken after all the choices are made, so the difference counts only what Confirm writes. Two
    // settings with one write between them means they are saved together.
    quint64 before = Writes();
    logic.Confirm();
    EXPECT_EQ(Writes(), before + 1);
    EXPECT_EQ(Settings()->GetCoordSystem(), QStringLiteral("32632"));
    EXPECT_EQ(Settings()->GetCoordFormat(), 1);

    logic.Show();
    EXPECT_TRUE(logic.System.Projected);
    // The projection and datum are still filled in from Show, but WGS84 must win and store "-1".
    logic.SetProjected(false);
    logic.SetFormat(2);
    before = Writes();
    logic.Confirm();
    EXPECT_EQ(Writes(), before + 1);
    EXPECT_EQ(Settings()->GetCoordSystem(), QStringLiteral("-1"));
    EXPECT_EQ(Settings()->GetCoordFormat(), 2);

    // What another settings object reads back from the registry.
    TUserSettings fresh;
    // The first object could answer from values it holds in memory; a new one shows that they
    // reached the registry.
    EXPECT_EQ(fresh.GetCoordSystem(), QStringLiteral("-1"));
    EXPECT_EQ(fresh.GetCoordFormat(), 2);
}

TEST_F(CoordDialogsTest, SystemFormShowsTheBoxesOfItsChoiceAndStoresOnOk)
{
    UseSystem(QStringLiteral("-1"), 1);
    // The checks inside the handler run only if the dialog really opens, so the count is verified
    // afterwards.
    int shown = 0;
    // The handler is given the dialog in place of a user, and its return value ends the modal run.
    // It uses EXPECT with explicit returns because ASSERT returns no value and so cannot be used
    // in a function that returns int.
    TModal modal([&](QDialog& Dialog) {
        ++shown;
        auto* form = dynamic_cast<TCoordSystemDlg*>(&Dialog);
        EXPECT_TRUE(form);
        if (!form)
            return int(QDialog::Rejected);
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Coordinate System"));
        EXPECT_TRUE(form->rbWGS84->isChecked());
        EXPECT_EQ(form->cbWgsFormat->currentIndex(), 1);
        EXPECT_EQ(form->cbWgsFormat->count(), 3);
        EXPECT_EQ(form->cbWgsFormat->itemText(1), "ggg" + Degree + "mm.mmm'");
        // isHidden tells whether the box itself was hidden. isVisible would also be false whenever
        // the window around it is not on screen.
        EXPECT_FALSE(form->cbWgsFormat->isHidden());
        EXPECT_TRUE(form->cbProjection->isHidden());
        EXPECT_TRUE(form->cbDatum->isHidden());
        EXPECT_EQ(form->lblDatum->text(), QStringLiteral("Date:"));
        EXPECT_EQ(form->lblNote->text(), QString::fromLatin1(SCoordDisplayNote));
        EXPECT_TRUE(form->btnOK->isEnabled());
        form->rbProjection->setChecked(true);
        EXPECT_TRUE(form->cbWgsFormat->isHidden());
        EXPECT_FALSE(form->cbProjection->isHidden());
        EXPECT_FALSE(form->btnOK->isEnabled());
        form->cbProjection->setCurrentIndex(form->cbProjection->findText(QStringLiteral("WGS 84")));
        // The first datum is preselected, which is what enables OK before a zone has been picked.
        EXPECT_EQ(form->cbDatum->currentIndex(), 0);
        EXPECT_TRUE(form->btnOK->isEnabled());
        form->cbDatum->setCurrentIndex(form->cbDatum->findText(QStringLiteral("UTM zone 33N")));
        form->btnOK->click();
        // Clicking OK has already set the dialog's result; passing it on lets the test notice if
        // the click was not accepted.
        return Dialog.result();
    });
    ASSERT_TRUE(GetAlbumViewDialogs().CoordinateSystem(nullptr));
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(Settings()->GetCoordSystem(), QStringLiteral("32633"));
    // The degree format is kept although a projection is now chosen, so it is there when the user
    // returns to WGS84.
    EXPECT_EQ(Settings()->GetCoordFormat(), 1);

    // Cancel changes nothing.
    TModal cancel([](QDialog& Dialog) {
        auto* form = dynamic_cast<TCoordSystemDlg*>(&Dialog);
        // The form opens on the projection stored by the first run. The handler then changes the
        // choice before cancelling, so that there is something to discard.
        EXPECT_TRUE(form && form->rbProjection->isChecked());
        if (form)
            form->rbWGS84->setChecked(true);
        return int(QDialog::Rejected);
    });
    EXPECT_FALSE(ExecuteCoordSystemDlg(nullptr));
    EXPECT_EQ(Settings()->GetCoordSystem(), QStringLiteral("32633"));
}

TEST_F(CoordDialogsTest, EditFormWritesThePositionBackOnlyOnOk)
{
    UseSystem(QStringLiteral("-1"), 0);
    TModal modal([](QDialog& Dialog) {
        auto* form = dynamic_cast<TEditCoordDlg*>(&Dialog);
        EXPECT_TRUE(form);
        if (!form)
            return int(QDialog::Rejected);
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Change coordinates"));
        EXPECT_EQ(form->txtFirstValue->text(), "48,00000" + Degree);
        EXPECT_EQ(form->lblFirstValue->text(), QStringLiteral("Latitude:"));
        EXPECT_EQ(form->lblWGS84Value->text(), "48,00000" + Degree + " / 11,00000" + Degree);
        form->txtFirstValue->setText(QStringLiteral("47,5"));
        // setText does not emit editingFinished, so the test emits it to stand in for leaving the
        // edit.
        Q_EMIT form->txtFirstValue->editingFinished();
        EXPECT_EQ(form->lblWGS84Value->text(), "47,50000" + Degree + " / 11,00000" + Degree);
        // Bad text disables OK, and valid text must enable it again. The value -180 also checks
        // that the bound counts as valid in the form.
        form->txtSecondValue->setText(QStringLiteral("x"));
        Q_EMIT form->txtSecondValue->editingFinished();
        EXPECT_FALSE(form->btnOK->isEnabled());
        form->txtSecondValue->setText(QStringLiteral("-180"));
        Q_EMIT form->txtSecondValue->editingFinished();
        EXPECT_TRUE(form->btnOK->isEnabled());
        form->btnOK->click();
        return Dialog.result();
    });
    double lat = 48, lon = 11;
    // Goes through the service the program uses, not the Execute function, so that route is
    // covered as well.
    ASSERT_TRUE(ProgramEditServices().EditCoords(QStringLiteral("Change coordinates"), lat, lon));
    EXPECT_DOUBLE_EQ(lat, 47.5);
    EXPECT_DOUBLE_EQ(lon, -180);

    // Values not set come in as not-a-number and stay so when the user cancels.
    TModal cancel([](QDialog& Dialog) {
        auto* form = dynamic_cast<TEditCoordDlg*>(&Dialog);
        EXPECT_TRUE(form && form->txtFirstValue->text().isEmpty() && form->txtSecondValue->text().isEmpty());
        EXPECT_TRUE(form && !form->btnOK->isEnabled());
        // Typed but then cancelled: the 10 must not reach the caller's variables.
        if (form)
            form->txtFirstValue->setText(QStringLiteral("10"));
        return int(QDialog::Rejected);
    });
    lat = NaN;
    lon = NaN;
    EXPECT_FALSE(ExecuteEditCoordDlg(nullptr, QStringLiteral("Change coordinates"), lat, lon));
    EXPECT_TRUE(std::isnan(lat) && std::isnan(lon));
}

TEST_F(CoordDialogsTest, EditFormSwitchesToAProjectionAndBack)
{
    UseSystem(QStringLiteral("-1"), 0);
    TModal modal([](QDialog& Dialog) {
        auto* form = dynamic_cast<TEditCoordDlg*>(&Dialog);
        EXPECT_TRUE(form);
        if (!form)
            return int(QDialog::Rejected);
        form->rbProjection->setChecked(true);
        EXPECT_FALSE(form->cbProjection->isHidden());
        EXPECT_TRUE(form->cbWgsFormat->isHidden());
        form->cbProjection->setCurrentIndex(form->cbProjection->findText(QStringLiteral("WGS 84")));
        // No datum is preselected here, in contrast to the Coordinate System form, so the labels
        // still speak of degrees.
        EXPECT_EQ(form->cbDatum->currentIndex(), -1);
        EXPECT_EQ(form->lblFirstValue->text(), QStringLiteral("Latitude:"));
        form->cbDatum->setCurrentIndex(form->cbDatum->findText(QStringLiteral("UTM zone 32N")));
        EXPECT_EQ(form->lblFirstValue->text(), QStringLiteral("Right value:"));
        EXPECT_EQ(form->lblSecondValue->text(), QStringLiteral("Top value:"));
        EXPECT_TRUE(form->txtFirstValue->text().endsWith(u'm'));
        // The way back reads the metres and converts them, so the five decimals shown must come
        // out unchanged.
        form->rbWGS84->setChecked(true);
        EXPECT_EQ(form->lblFirstValue->text(), QStringLiteral("Latitude:"));
        EXPECT_EQ(form->txtFirstValue->text(), "51,50000" + Degree);
        EXPECT_EQ(form->txtSecondValue->text(), "07,00000" + Degree);
        form->btnOK->click();
        return Dialog.result();
    });
    double lat = 51.5, lon = 7;
    ASSERT_TRUE(ExecuteEditCoordDlg(nullptr, QStringLiteral("Edit Coordinates"), lat, lon));
    // Compared as a distance rather than exactly, because the position went through metres rounded
    // to two decimals.
    EXPECT_LT(Distance(lat, lon, 51.5, 7), 0.01);
}

TEST_F(CoordDialogsTest, ScreenshotOfEditCoordinates)
{
    // Format 1 shows degrees and minutes, so the latitude 48.137154 appears with 0.137154 * 60 =
    // 8.229 minutes.
    UseSystem(QStringLiteral("-1"), 1);
    TDialogShot shot(QStringLiteral("EditCoordinates.png"));
    double lat = 48.137154, lon = 11.576124;
    // The dialog must end without OK, so the call answers false.
    EXPECT_FALSE(ExecuteEditCoordDlg(nullptr, QString::fromLatin1(SEditCoordTitle), lat, lon));
}

TEST_F(CoordDialogsTest, ScreenshotOfCoordinateSystem)
{
    // A projected system makes the form open with its projection and datum boxes showing.
    UseSystem(QStringLiteral("32632"), 0);
    TDialogShot shot(QStringLiteral("CoordinateSystem.png"));
    EXPECT_FALSE(ExecuteCoordSystemDlg(nullptr));
}

TEST(MapCenter, AsksForTheMiddlePixelInWholePixels)
{
    ComPtr<TCenterControl> control(new TCenterControl);
    double lat = 0, lon = 0;
    // Half of 801 is 400.5, and the fraction is dropped so that a whole pixel is asked for.
    GetMapCenterWGS84(control.Get(), 801, 600, lat, lon);
    EXPECT_EQ(control->X, 400);
    EXPECT_EQ(control->Y, 300);
    EXPECT_DOUBLE_EQ(lat, 48.1);
    EXPECT_DOUBLE_EQ(lon, 11.5);
    // The smallest sizes follow the same rule: a width of 1 gives pixel 0, and a height of 3 gives
    // pixel 1.
    GetMapCenterWGS84(control.Get(), 1, 3, lat, lon);
    EXPECT_EQ(control->X, 0);
    EXPECT_EQ(control->Y, 1);
}
