// The coordinate objects: the coordinate-list text against its reader, faults and a reader
// of its own written in Python from the byte table; the coordinate texts through the GPS
// library's real converter, the projected one against cs2cs; the coordinate view filled
// from a dataset through the report engine.

#include "kartiva/gpsintf/KartivaGPS_TLB.h"
#include "modules/report/OrvelaReportObjects.h"
#include "common/graphics/KorGraphicCodecs.h"
#include "platform/com/ComServ.h"
#include "platform/com/ModuleLoader.h"
#include "platform/report/Report.h"
#include "platform/testing/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <gtest/gtest.h>

using namespace OrvelaReportObjects;
using KorReportObjects::TKorCaption;
using namespace platform::report;

namespace {

// Tests the hex text of coordinate lists, the number pictures and the coordinate view, from single
// conversions up to a drawn page. CaptionOf and Sample build the list that the round trip, the
// fault cases and the Python reader share. Tests on the CoordTexts fixture need the GPS library:
// SetUp registers it and drops the shared converter before asking for one. Its view tests either
// call FormatText on a bare view or let TRowDataSet feed the view's fields through PrepareReport,
// then read the texts of the prepared objects.
std::shared_ptr<TKorCaption> CaptionOf(const QString& Value, int Style = 0)
{
    auto c = std::make_shared<TKorCaption>();
    c->Value = Value;
    // The high byte is set, so the colour is written as the text $80FF0000 and not as a name. The
    // fault case with the wrong colour prefix searches the list text for just these characters.
    c->Background.Color = 0x80FF0000;
    c->Background.Opacity = 128;
    c->Font.FontColor = 0xFFFFFF;
    c->Font.Name = QStringLiteral("DejaVu Sans");
    c->Font.Size = 12;
    c->Font.Style = Style;
    c->Opacity = 200;
    return c;
}

// The order matters to the fault cases, which count the entries kept before a fault. The first
// entry has a short caption with an umlaut, the second none, and the third a caption of 300
// characters, too many for a length of one byte.
TCoordinateArray Sample()
{
    TCoordinateArray list;
    list.push_back({48.1372, 11.5754, CaptionOf(QStringLiteral("München"), fsBold | fsUnderline)});
    list.push_back({-33.8688, 151.2093, nullptr});
    list.push_back({40.7128, -74.006, CaptionOf(QString(300, u'x'), fsItalic | fsStrikeOut)});
    return list;
}

TEST(CoordinateList, WrittenAndReadBackEqual)
{
    const TCoordinateArray list = Sample();
    const QString text = CoordinatesToText(list);
    // 01 opens the list and 05 is the tag in front of the first latitude; the final 00 closes the
    // list.
    EXPECT_TRUE(text.startsWith(QStringLiteral("0105")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("00")));
    EXPECT_EQ(text, text.toUpper());
    TCoordinateArray back;
    TextToCoordinates(text, back);
    ASSERT_EQ(back.size(), list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        // Compared without a tolerance: a double must come back from the text with exactly the
        // value it had.
        EXPECT_EQ(back[i].Latitude, list[i].Latitude);
        EXPECT_EQ(back[i].Longitude, list[i].Longitude);
        // Stops the test on a mismatch, because the comparison below dereferences both captions.
        ASSERT_EQ(bool(back[i].Caption), bool(list[i].Caption));
        if (list[i].Caption) {
            EXPECT_EQ(*back[i].Caption, *list[i].Caption);
        }
    }
    // An empty list is written as an empty text, not as a list begin and end with nothing between,
    // and the empty text reads back as no entries without an error.
    EXPECT_EQ(CoordinatesToText({}), QString());
    TCoordinateArray none;
    TextToCoordinates(QString(), none);
    EXPECT_TRUE(none.empty());
}

// Each case damages a good text in one place. The reader must throw and still leave in the list
// the entries it had finished before the fault.
TEST(CoordinateList, FaultsRaiseTheReadersErrorAndKeepWhatWasRead)
{
    const QString text = CoordinatesToText(Sample());
    // The first entry: list begin, two floats, false tag (no caption) for a one-entry list.
    TCoordinateArray one;
    one.push_back({1.5, 2.5, nullptr});
    const QString single = CoordinatesToText(one);
    // Two hex digits for each byte: list begin, two floats of 11 bytes (tag and ten bytes of
    // value), caption flag and list end make 25 bytes, so 50 digits.
    ASSERT_EQ(single.size(), 2 * (1 + 11 + 11 + 1 + 1));
    struct Case {
        const char* Name;
        QString Text;
        size_t Kept;
    };
    QString badTag = single;
    // The flag follows 1 + 11 + 11 = 23 bytes, so it starts at digit 46.
    badTag.replace(46, 2, QStringLiteral("07")); // the caption flag is no Boolean
    QString longString = text;
    // The 300-character caption's 32-bit length made far larger than the text.
    const int at = text.indexOf(QStringLiteral("0C2C010000"));
    // If the length were not found, the replacement below would miss it and the case would no
    // longer test a false length. The bytes 2C 01 00 00 are 300, lowest byte first.
    ASSERT_GT(at, 0);
    // The same tag with the length 0x7FFFFFFF. The reader has to refuse it against the text that
    // is left; the two entries before the long caption stay.
    longString.replace(at, 10, QStringLiteral("0CFFFFFF7F"));
    // Cuts fall on whole bytes, so that the missing data is the fault and not an odd digit.
    // Dividing by 4 and doubling gives an even number near the middle, inside the long caption.
    // The second cut takes the text of the first entry alone, drops its two digits of list end and
    // adds 30 digits, or 15 bytes: all of the second latitude and four bytes of its longitude. The
    // changed colour sits in the first caption, so nothing is kept there.
    const Case cases[] = {
        {"truncated in the long caption", text.left(text.size() / 4 * 2), 2},
        {"truncated in the second entry", text.left(CoordinatesToText({Sample().front()}).size() - 2 + 30), 1},
        {"no list end", text.left(text.size() - 2), 3},
        {"bad tag", badTag, 0},
        {"string length beyond the text", longString, 2},
        {"not hexadecimal", QStringLiteral("01ZZ"), 0},
        {"odd digit count", single.left(single.size() - 1), 0},
        {"no list begin", QStringLiteral("0500"), 0},
        {"colour that is no colour", QString(text).replace(QString::fromLatin1(QByteArray("$80FF0000").toHex().toUpper()),
                                                          QString::fromLatin1(QByteArray("#80FF0000").toHex().toUpper())),
         0},
    };
    for (const Case& c : cases) {
        // A new list for each case, so that the count below holds only what this text gave.
        TCoordinateArray list;
        EXPECT_THROW(TextToCoordinates(c.Text, list), EReadError) << c.Name;
        EXPECT_EQ(list.size(), c.Kept) << c.Name;
    }
}

TEST(CoordinateList, AnIndependentReaderReadsTheSameCoordinates)
{
    const TCoordinateArray list = Sample();
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {testsupport::FixtureDir() + QStringLiteral("/tools/coordlist.py")});
    ASSERT_TRUE(python.waitForStarted());
    python.write(CoordinatesToText(list).toLatin1());
    // Gives the script the end of its input; without it a script that reads to the end would go on
    // waiting.
    python.closeWriteChannel();
    ASSERT_TRUE(python.waitForFinished());
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QStringList lines = QString::fromUtf8(python.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    // One line for each entry; the empty part after the last line break has been dropped. The
    // check also guards the index in the loop below.
    ASSERT_EQ(lines.size(), 3);
    // Python prints its truth values with a capital letter.
    auto b = [](bool v) { return v ? QStringLiteral("True") : QStringLiteral("False"); };
    for (size_t i = 0; i < list.size(); ++i) {
        // Nine fixed decimals on both sides, joined by bars. The entry without a caption has just
        // these two fields: -33.868800000|151.209300000. A caption appends its own fields, whose
        // order has to match the script's output.
        QStringList expected{QString::number(list[i].Latitude, 'f', 9), QString::number(list[i].Longitude, 'f', 9)};
        if (const auto& c = list[i].Caption)
            expected << c->Value << ColorToText(c->Background.Color) << QString::number(c->Background.Opacity)
                     << ColorToText(c->Font.FontColor) << c->Font.Name << QString::number(int(c->Font.Size))
                     << b(c->Font.Style & fsBold) << b(c->Font.Style & fsItalic) << b(c->Font.Style & fsUnderline)
                     << b(c->Font.Style & fsStrikeOut) << QString::number(c->Opacity);
        EXPECT_EQ(lines[int(i)], expected.join(u'|'));
    }
}

TEST(CoordinateList, ColourTexts)
{
    // Red is in the lowest byte, so 0x0000FF is clRed and 0xFF0000 would be blue.
    EXPECT_EQ(ColorToText(0xFFFFFF), QStringLiteral("clWhite"));
    EXPECT_EQ(ColorToText(0x0000FF), QStringLiteral("clRed"));
    // A value without a name is written as a dollar sign and eight hex digits.
    EXPECT_EQ(ColorToText(0x80FF0000), QStringLiteral("$80FF0000"));
    EXPECT_EQ(TextToColor(QStringLiteral("clWhite")), 0xFFFFFFu);
    EXPECT_EQ(TextToColor(QStringLiteral("$00123456")), 0x123456u);
    // A name without its cl prefix is refused, not read as some default colour.
    EXPECT_THROW(TextToColor(QStringLiteral("white")), EReadError);
}

TEST(FloatPicture, Table)
{
    // A 0 always prints a digit, a # only when the number needs one, and quoted text is copied. So
    // 5.5 becomes 05.50000° and 151.2093 keeps its third digit. Quoted text may stand between
    // digits: the packed value 4808.232, degrees times 100 plus minutes, comes out as 48°08.232',
    // and 12.5 fills the missing degrees with 00.
    struct Case {
        const char* Picture;
        double Value;
        const char* Text;
    } cases[] = {
        {"#00.00000\"°\"", 48.1372, "48.13720°"},
        {"#00.00000\"°\"", 5.5, "05.50000°"},
        {"#00.00000\"°\"", 151.2093, "151.20930°"},
        {"#00\"°\"00.000\"'\"", 4808.232, "48°08.232'"},
        {"#00\"°\"00.000\"'\"", 12.5, "00°12.500'"},
        {"#00\"°\"00.000\"'\"", 15112.558, "151°12.558'"},
        {"#00\"°\"00\"'\"00.0'\"'", 480813.9, "48°08'13.9\""},
        {"######0.00\"m\"", 691596.3377, "691596.34m"},
        {"######0.00\"m\"", -12.345, "-12.35m"},
        {"######0.00\"m\"", 0.004, "0.00m"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatFloatPicture(QString::fromUtf8(c.Picture), c.Value), QString::fromUtf8(c.Text)) << c.Picture;
}

// The GPS library registered in the test's registry folder, for the real converter.
class CoordTexts : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse, so the library is loaded after the
    // test's home and registry are in place and unloaded before they go.
    testsupport::ScopedHomeDir home;
    testsupport::ScopedRegistryDir registry;
    TModuleLibrary library{QFileInfo(QString::fromLatin1(REPORT_TESTS_KARTIVAGPS)).absoluteFilePath()};

    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(reinterpret_cast<TDllRegisterServer>(library.RequireProc("DllRegisterServer"))()));
        // Drops a converter made before this test, so that the one asked for next comes from the
        // registration just written.
        ReleaseSharedCoordConv();
        ASSERT_NE(SharedCoordConv(), nullptr);
    }
    // Runs before the members are destroyed, so the converter is released while its library is
    // still loaded.
    void TearDown() override { ReleaseSharedCoordConv(); }

    // Formats through a view that belongs to no report and has no dataset. Projection and datum
    // are needed with ctProjection only.
    static QString Text(double Lat, double Lon, TWGS84Format Format, TCoordinateType Type = TCoordinateType::ctWGS84,
                        const QString& Projection = {}, const QString& Datum = {})
    {
        TKorCoordView view;
        view.Latitude = Variant(Lat);
        view.Longitude = Variant(Lon);
        view.WGS84Format = Format;
        view.CoordinateType = Type;
        view.Projection = Projection;
        view.ProjectionDate = Datum;
        return view.FormatText();
    }
};

TEST_F(CoordTexts, WGS84Notations)
{
    // The sign goes into the letter and the number is written without it. For 48.1372 the fraction
    // gives 0.1372 * 60 = 08.232 minutes, and 0.232 * 60 = 13.92 seconds, printed as 13.9.
    struct Case {
        double Lat, Lon;
        TWGS84Format Format;
        const char* Text;
    } cases[] = {
        {48.1372, 11.5754, TWGS84Format::WGS84FormatG, "N 48.13720°/E 11.57540°"},
        {-33.8688, 151.2093, TWGS84Format::WGS84FormatG, "S 33.86880°/E 151.20930°"},
        {40.7128, -74.006, TWGS84Format::WGS84FormatG, "N 40.71280°/W 74.00600°"},
        {48.1372, 11.5754, TWGS84Format::WGS84FormatGm, "N 48°08.232'/E 11°34.524'"},
        {48.1372, 11.5754, TWGS84Format::WGS84FormatGms, "N 48°08'13.9\"/E 11°34'31.4\""},
        {-33.8688, -70.6693, TWGS84Format::WGS84FormatGms, "S 33°52'07.7\"/W 70°40'09.5\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text(c.Lat, c.Lon, c.Format), QString::fromUtf8(c.Text)) << c.Text;
    // A view whose coordinates were never set gives no text, not a position at zero.
    TKorCoordView empty;
    EXPECT_EQ(empty.FormatText(), QString());
}

TEST_F(CoordTexts, ProjectedEqualsCs2csAndARefusedProjectionFallsBack)
{
    ICoordConv* conv = SharedCoordConv();
    // The presets are searched by EPSG number; the view itself wants the names of projection and
    // datum that the search returns.
    const QString projection = conv->SearchProjection(QStringLiteral("32632"));
    const QString datum = conv->SearchDatum(QStringLiteral("32632"));
    ASSERT_FALSE(projection.isEmpty()) << "the presets know no UTM zone 32N";
    const QString text = Text(48.1372, 11.5754, TWGS84Format::WGS84FormatG, TCoordinateType::ctProjection, projection, datum);
    QProcess cs2cs;
    cs2cs.start(QStringLiteral("cs2cs"), {QStringLiteral("EPSG:4326"), QStringLiteral("EPSG:32632"), QStringLiteral("-f"), QStringLiteral("%.2f")});
    ASSERT_TRUE(cs2cs.waitForStarted());
    // EPSG:4326 takes the latitude first, in the same order as the arguments of Text.
    cs2cs.write("48.1372 11.5754\n");
    cs2cs.closeWriteChannel();
    ASSERT_TRUE(cs2cs.waitForFinished());
    // Turns tabs and the line end into single spaces, so that easting and northing are the first
    // two parts; the height after them is ignored.
    const QStringList parts = QString::fromLatin1(cs2cs.readAllStandardOutput()).simplified().split(u' ');
    ASSERT_GE(parts.size(), 2);
    // Compared as text: the view has to round to the same two decimals as cs2cs.
    EXPECT_EQ(text, parts[0] + QStringLiteral("m/") + parts[1] + u'm');
    // Names the presets do not have: the WGS84 text.
    EXPECT_EQ(Text(48.1372, 11.5754, TWGS84Format::WGS84FormatG, TCoordinateType::ctProjection,
                   QStringLiteral("Nirgendwo"), QStringLiteral("Keines")),
              QStringLiteral("N 48.13720°/E 11.57540°"));
}

// One row of named values.
class TRowDataSet : public DataSet {
public:
    TRowDataSet() : DataSet(QStringLiteral("TfrxUserDataSet")) {}
    // The copy takes the row and also the open and end state.
    std::unique_ptr<Component> Clone() const override { return std::make_unique<TRowDataSet>(*this); }
    std::vector<std::pair<QString, Variant>> Row;
    // Opening puts the set on its single row. Next then reaches the end and First goes back, so a
    // band prints once for each pass.
    void Open() override { open_ = true, eof_ = false; }
    void Close() override { open_ = false; }
    bool Active() const override { return open_; }
    void First() override { eof_ = false; }
    void Next() override { eof_ = true; }
    bool Eof() const override { return eof_; }
    int FieldCount() const override { return int(Row.size()); }
    QString FieldName(int i) const override { return Row.at(size_t(i)).first; }
    Variant Value(const QString& f) const override
    {
        for (const auto& [name, value] : Row)
            if (name.compare(f, Qt::CaseInsensitive) == 0)
                return value;
        // The engine test below relies on this throw for a view bound to a field that is not in
        // the row.
        throw EReportError(QStringLiteral("no field ") + f);
    }
    // There is no master to follow, so the values are ignored.
    void SetMasterValues(const std::vector<std::pair<QString, Variant>>&) override {}

private:
    bool open_ = false, eof_ = false;
};

TEST_F(CoordTexts, ViewFilledFromItsDataSetThroughTheEngine)
{
    // Has to come before the template is loaded, which names TKorCoordView as a class to create.
    RegisterOrvelaReportObjects(ObjectRegistry::Global());
    // Declared before the report, which is given its address, so the dataset is destroyed after
    // it.
    TRowDataSet items;
    items.Name = QStringLiteral("Items");
    items.Row = {{QStringLiteral("Lat"), Variant(-33.8688)}, {QStringLiteral("Lon"), Variant(151.2093)}};
    const QByteArray xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<Report xmlns="urn:fotarium:report" Version="1" Name="Koordinaten">
  <Page Class="TfrxReportPage" Name="Page1">
    <Band Class="TfrxMasterData" Name="Rows" Height="30" DataSet="Items">
      <View Class="TKorCoordView" Name="Coord1" Width="300" Height="20" DataSet="Items" DataFieldLatitude="Lat" DataFieldLongitude="Lon" WGS84Format="WGS84FormatGm"/>
      <View Class="TKorCoordView" Name="Coord2" Top="20" Width="300" Height="20" DataSet="Items" DataFieldLatitude="Lat" DataFieldLongitude="Missing"/>
    </Band>
  </Page>
</Report>)";
    Report report;
    report.AddDataSet(&items);
    report.LoadFromBytes(xml);
    EXPECT_THROW(report.PrepareReport(), EReportError); // a field the dataset does not have
    auto* second = dynamic_cast<TKorCoordView*>(report.FindObject(QStringLiteral("Coord2")));
    ASSERT_NE(second, nullptr);
    // Repairs the view in place, so the second PrepareReport also shows that a failed run leaves
    // the report usable.
    second->DataFieldLongitude = QStringLiteral("Lon");
    second->CoordinateType = TCoordinateType::ctProjection;
    // No preset has this name, so the view is expected to fall back to the WGS84 text in degrees.
    second->Projection = QStringLiteral("Nirgendwo");
    ASSERT_TRUE(report.PrepareReport());
    QStringList texts;
    // The prepared page holds finished copies of the views; their Text is what would be printed.
    for (const auto& object : report.Prepared().Page(0).Objects)
        if (auto* memo = dynamic_cast<const TKorCoordView*>(object.get()))
            texts << memo->Text;
    EXPECT_EQ(texts, (QStringList{QStringLiteral("S 33°52.128'/E 151°12.558'"), QStringLiteral("S 33.86880°/E 151.20930°")}));
}

} // namespace

namespace {

// A page with a picture view (a camera picture, stretched, with its caption) and the
// coordinate views of its position in the three notations and projected, drawn as a user
// sees it; the PNG lands in the temporary folder to look at.
TEST_F(CoordTexts, PageWithPictureAndCoordinatesAsAPicture)
{
    const QString photo = testsupport::SharedFixtureDir() + QStringLiteral("/cameras/FurnaceCreekInn.jpg");
    if (!QFileInfo::exists(photo))
        GTEST_SKIP() << "no camera fixtures";
    // Codecs and both sets of view classes are registered before the template, which names a JPEG
    // file and classes from each set.
    RegisterKorGraphicCodecs();
    KorReportObjects::RegisterKorReportObjects(ObjectRegistry::Global());
    RegisterOrvelaReportObjects(ObjectRegistry::Global());
    ICoordConv* conv = SharedCoordConv();
    TRowDataSet items;
    items.Name = QStringLiteral("Items");
    items.Row = {{QStringLiteral("Lat"), Variant(36.4194)}, {QStringLiteral("Lon"), Variant(-116.8361)}};
    // The path and the two preset names go into XML attributes, hence the escaping: a quote or an
    // ampersand would break the template. One arg call with three values fills them in a single
    // pass, so a percent sign in the path is not taken for a place marker.
    const QString xml = QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<Report xmlns="urn:fotarium:report" Version="1" Name="Bild">
  <Page Class="TfrxReportPage" Name="Page1">
    <Band Class="TfrxMasterData" Name="Rows" Height="560" DataSet="Items">
      <View Class="TKorGraphicView" Name="Photo" Left="20" Top="10" Width="480" Height="360" Stretched="true" ShowCaption="true" Background.Color="4292927712" Interpolation="Bicubic" Smoothing="true" Frame.Typ="ftLeft,ftRight,ftTop,ftBottom" Caption.Value="Furnace Creek Inn, Death Valley" Caption.Font.Name="DejaVu Sans" Caption.Font.Size="14" Caption.Font.Color="#FFFFFF" Caption.Background.Color="2147483648" Caption.HorizontalAlign="Center" Caption.VerticalAlign="Bottom" Source="%1"/>
      <View Class="TKorCoordView" Name="CoordG" Left="20" Top="385" Width="480" Height="22" DataSet="Items" DataFieldLatitude="Lat" DataFieldLongitude="Lon" Font.Name="DejaVu Sans" Font.Size="12"/>
      <View Class="TKorCoordView" Name="CoordGm" Left="20" Top="410" Width="480" Height="22" DataSet="Items" DataFieldLatitude="Lat" DataFieldLongitude="Lon" WGS84Format="WGS84FormatGm" Font.Name="DejaVu Sans" Font.Size="12"/>
      <View Class="TKorCoordView" Name="CoordGms" Left="20" Top="435" Width="480" Height="22" DataSet="Items" DataFieldLatitude="Lat" DataFieldLongitude="Lon" WGS84Format="WGS84FormatGms" Font.Name="DejaVu Sans" Font.Size="12"/>
      <View Class="TKorCoordView" Name="CoordUtm" Left="20" Top="460" Width="480" Height="22" DataSet="Items" DataFieldLatitude="Lat" DataFieldLongitude="Lon" CoordinateType="ctProjection" Projection="%2" ProjectionDate="%3" Font.Name="DejaVu Sans" Font.Size="12"/>
    </Band>
  </Page>
</Report>)")
                            .arg(photo.toHtmlEscaped(), conv->SearchProjection(QStringLiteral("32611")).toHtmlEscaped(),
                                 conv->SearchDatum(QStringLiteral("32611")).toHtmlEscaped());
    Report report;
    report.AddDataSet(&items);
    report.LoadFromBytes(xml.toUtf8());
    ASSERT_TRUE(report.PrepareReport());
    const PreparedPage& page = report.Prepared().Page(0);
    QStringList texts;
    for (const auto& object : page.Objects)
        if (auto* memo = dynamic_cast<const TKorCoordView*>(object.get()))
            texts << memo->Text;
    // The photo is no coordinate view and is not counted. The check also guards the indexes below.
    ASSERT_EQ(texts.size(), 4);
    EXPECT_EQ(texts[0], QStringLiteral("N 36.41940°/W 116.83610°"));
    // The metre sign shows that the projection was accepted, since the fallback text ends in a
    // degree sign.
    EXPECT_TRUE(texts[3].endsWith(u'm')) << texts[3].toStdString();
    QImage image(int(page.Width), int(page.Height), QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The painter lives in its own block, so it has finished with the image before the image
        // is copied and its pixels are read.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        // Drawn without enlargement or offset, so an object's Left and Top are also its pixel
        // position, as the last check needs.
        page.Draw(painter, 1, 1, 0, 0);
    }
    // The name is fixed, so each run replaces the picture of the run before.
    EXPECT_TRUE(image.copy(0, 0, 560, 520).save(QDir::temp().filePath(QStringLiteral("fotarium-report-objects.png")), "PNG"));
    // The photo fills its box: its centre is no longer the white paper.
    EXPECT_NE(image.pixel(page.Objects.front()->Left + 240, page.Objects.front()->Top + 100), qRgb(255, 255, 255));
}

} // namespace
