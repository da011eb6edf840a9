// The module's picture objects through the report engine: templates with picture views
// prepared and drawn on a recording canvas (geometry, background, caption, placeholder),
// on real pictures where pixels tell (the middle part, colour modes), the Source handler
// with its file fallback, the blob header of dataset fields and the script's captions.

#include "common/graphics/KorGraphicCodecs.h"
#include "modules/report/KorReportObjects.h"
#include "platform/imaging/RecordingGraphics.h"
#include "platform/report/Report.h"
#include "platform/testing/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

using namespace KorReportObjects;
using namespace platform::report;

namespace {

// Builds picture views with small generated pictures and checks them in two ways: as recorded
// paint calls after a report has been stored, loaded and prepared, and as pixels of a view drawn
// straight onto a white image. GraphicView makes the view and sees to the registration of codecs
// and report classes, ReportWith puts it on a page, and Calls or Rendered gives the result to
// compare. The handler for picture sources is shared by all views, so the test that sets it also
// clears it.
struct Codecs {
    Codecs()
    {
        RegisterKorGraphicCodecs();
        RegisterKorReportObjects(ObjectRegistry::Global());
    }
};

void EnsureSetup()
{
    // A static inside a function is constructed on the first call only, so the registrations run
    // once however many tests come through here.
    static Codecs once;
}

// PNG keeps pixels exactly, so the tests can compare colours after encoding and decoding without a
// tolerance.
QByteArray PngOf(const QImage& Image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    Image.save(&buffer, "PNG");
    return bytes;
}

QByteArray SolidPng(int W, int H, QColor Color = Qt::blue)
{
    QImage image(W, H, QImage::Format_RGB32);
    image.fill(Color);
    return PngOf(image);
}

// One page with one band holding the views; the band at the page's top-left.
std::unique_ptr<Report> ReportWith(std::vector<std::unique_ptr<View>> Views)
{
    // The views are taken by value and moved into the band, so a test can no longer use its own
    // pointers afterwards. Zero margins make view positions equal to page positions.
    auto report = std::make_unique<Report>();
    ReportPage& page = report->AddPage();
    page.LeftMargin = page.TopMargin = page.RightMargin = page.BottomMargin = 0;
    auto band = std::make_unique<Band>(BandType::ReportTitle);
    band->Name = QStringLiteral("Title");
    band->Height = 600;
    for (auto& v : Views)
        band->Objects.push_back(std::move(v));
    page.Bands.push_back(std::move(band));
    return report;
}

std::unique_ptr<TKorGraphicView> GraphicView(double W, double H)
{
    // Creating a view is the common first step of the tests, so registering here lets pictures be
    // decoded and the class be found when a template is loaded.
    EnsureSetup();
    auto view = std::make_unique<TKorGraphicView>();
    // Scripts and FindObject reach the view by this name.
    view->Name = QStringLiteral("Picture1");
    view->Width = W;
    view->Height = H;
    return view;
}

// The page's calls after preparing, through save and load of the template (so the
// properties are those a stored template gives back).
QStringList Calls(Report& R)
{
    Report copy;
    copy.LoadFromBytes(R.SaveToBytes());
    // Reported without leaving the function, since ASSERT_TRUE works only where nothing is
    // returned.
    EXPECT_TRUE(copy.PrepareReport());
    const PreparedPage& page = copy.Prepared().Page(0);
    platform::imaging::RecordingDevice device(int(page.Width), int(page.Height));
    QPainter painter(&device);
    page.Draw(painter, 1, 1, 0, 0);
    painter.end();
    return device.Calls();
}

QStringList Only(const QStringList& Calls, const QString& Op)
{
    QStringList out;
    for (const QString& c : Calls)
        if (c.startsWith(Op + u' '))
            out << c;
    return out;
}

QImage Rendered(const View& V, int W, int H)
{
    // The white ground is what remains where the view paints nothing, and a test can check for
    // that.
    QImage image(W, H, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    V.Draw(painter, 1, 1, 0, 0);
    painter.end();
    return image;
}

struct TGeometryCase {
    const char* Name;
    int PicW, PicH, ViewW, ViewH;
    bool Stretched, Keep, Center;
    QString Image; // the recorded target
};

// The test framework finds this function by the argument's namespace and prints the case's name in
// a failure instead of its raw bytes.
void PrintTo(const TGeometryCase& Case, std::ostream* Out) { *Out << Case.Name; }

class KorGraphicGeometry : public ::testing::TestWithParam<TGeometryCase> {};

TEST_P(KorGraphicGeometry, DrawsThePictureWhereTheRulesPlaceIt)
{
    const TGeometryCase& c = GetParam();
    auto view = GraphicView(c.ViewW, c.ViewH);
    view->Left = 10;
    view->Top = 20;
    view->SetPictureData(SolidPng(c.PicW, c.PicH));
    view->Stretched = c.Stretched;
    view->KeepAspectRatio = c.Keep;
    view->Center = c.Center;
    std::vector<std::unique_ptr<View>> views;
    views.push_back(std::move(view));
    auto report = ReportWith(std::move(views));
    // Comparing the whole list also checks that the picture is painted exactly once.
    EXPECT_EQ(Only(Calls(*report), QStringLiteral("image")), QStringList{c.Image}) << c.Name;
}

// A 400 x 100 picture in a 200 x 200 view is halved to 200 x 50. Centred, 75 rows stay free on
// both sides, so it starts at 20 + 75 = 95; otherwise it starts at the top, 20. The tall picture
// gets the same 75 as columns, 10 + 75 = 85.
INSTANTIATE_TEST_SUITE_P(
    Table, KorGraphicGeometry,
    ::testing::Values(
        TGeometryCase{"wide, aspect, centred", 400, 100, 200, 200, true, true, true, QStringLiteral("image 10,95,200,50")},
        TGeometryCase{"wide, aspect, top", 400, 100, 200, 200, true, true, false, QStringLiteral("image 10,20,200,50")},
        TGeometryCase{"tall, aspect, centred", 100, 400, 200, 200, true, true, true, QStringLiteral("image 85,20,50,200")},
        TGeometryCase{"stretched without aspect", 400, 100, 200, 200, true, false, true, QStringLiteral("image 10,20,200,200")},
        // Not stretched: drawn into the view, the part of the picture at natural size.
        TGeometryCase{"natural, larger", 400, 300, 200, 100, false, true, true, QStringLiteral("image 10,20,200,100")}));

TEST(KorGraphicView, NotStretchedCentredShowsTheMiddlePartAtNaturalSize)
{
    // 400 x 300 with a red 200 x 100 middle on blue; a 200 x 100 view shows only red.
    QImage picture(400, 300, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    QPainter p(&picture);
    // The red part starts at half the difference of the sizes: (400 - 200) / 2 = 100 and (300 -
    // 100) / 2 = 100.
    p.fillRect(100, 100, 200, 100, Qt::red);
    p.end();
    auto view = GraphicView(200, 100);
    view->SetPictureData(PngOf(picture));
    view->Stretched = false;
    TGPRectF dest, src;
    view->PictureGeometry(400, 300, QRectF(0, 0, 200, 100), 1, 1, dest, src);
    // The source part is as large as the view, so the picture is cut and not scaled.
    EXPECT_FLOAT_EQ(src.X, 100);
    EXPECT_FLOAT_EQ(src.Y, 100);
    EXPECT_FLOAT_EQ(src.Width, 200);
    EXPECT_FLOAT_EQ(src.Height, 100);
    const QImage out = Rendered(*view, 200, 100);
    // The four corners are tested along with the centre because a part shifted by a single pixel
    // would bring blue into one of them.
    for (QPoint at : {QPoint(0, 0), QPoint(199, 0), QPoint(0, 99), QPoint(199, 99), QPoint(100, 50)})
        EXPECT_EQ(out.pixel(at), qRgb(255, 0, 0)) << at.x() << "," << at.y();
}

TEST(KorBackground, EffectiveColourAndFill)
{
    struct Case {
        uint32_t Color;
        uint8_t Opacity;
        uint32_t Fill;
        QString Drawn; // the recorded fill, empty for none
    };
    // Opacity scales the alpha of the colour: 0xFF with 128 gives 0x80, and 255 changes nothing. A
    // colour with alpha 0 stays as it is at each of the three opacities and no rectangle is
    // painted.
    const Case cases[] = {
        {0x00FFFFFF, 255, 0x00FFFFFF, QString()},
        {0x00FFFFFF, 128, 0x00FFFFFF, QString()},
        {0x00FFFFFF, 0, 0x00FFFFFF, QString()},
        {0xFF0000FF, 128, 0x800000FF, QStringLiteral("#800000FF")},
        {0xFF00FF00, 255, 0xFF00FF00, QStringLiteral("#FF00FF00")},
    };
    for (const Case& c : cases) {
        TKorBackground bg;
        bg.Color = c.Color;
        bg.Opacity = c.Opacity;
        EXPECT_EQ(bg.FillColor(), c.Fill);
        auto view = GraphicView(100, 80);
        view->SetPictureData(SolidPng(10, 10));
        view->Stretched = true;
        view->Background = bg;
        std::vector<std::unique_ptr<View>> views;
        views.push_back(std::move(view));
        auto report = ReportWith(std::move(views));
        const QStringList rects = Only(Calls(*report), QStringLiteral("rect"));
        if (c.Drawn.isEmpty()) {
            EXPECT_TRUE(rects.isEmpty()) << rects.join(u'\n').toStdString();
        } else {
            ASSERT_EQ(rects.size(), 1) << rects.join(u'\n').toStdString();
            // The fill covers the whole view of 100 x 80, although the square picture with its
            // proportions kept takes just 80 x 80 of it.
            EXPECT_TRUE(rects[0].startsWith(QStringLiteral("rect 0,0,100,80")) && rects[0].endsWith(c.Drawn))
                << rects[0].toStdString();
        }
    }
}

TEST(KorCaption, EmptyDrawsNothingAndATextDrawsOverItsMeasuredBackground)
{
    for (const QString& value : {QString(), QStringLiteral("Marienplatz")}) {
        auto view = GraphicView(300, 200);
        view->SetPictureData(SolidPng(300, 200));
        view->Stretched = true;
        view->ShowCaption = true;
        view->Caption.Value = value;
        view->Caption.Font.Name = QStringLiteral("DejaVu Sans");
        view->Caption.Background.Color = 0xFFFFFF00;
        view->Caption.Font.FontColor = 0x0000FF; // red in 0x00BBGGRR
        // The opacity of 200 shows up as 0xC8 in the alpha of the text's pen. The caption's
        // background has an opacity of its own, so its fill is still expected as #FFFFFF00.
        view->Caption.Opacity = 200;
        view->Caption.HorizontalAlign = TKorHorizontalAlignType::Right;
        view->Caption.VerticalAlign = TKorVerticalAlignType::Bottom;
        std::vector<std::unique_ptr<View>> views;
        views.push_back(std::move(view));
        auto report = ReportWith(std::move(views));
        const QStringList calls = Calls(*report);
        const QStringList texts = Only(calls, QStringLiteral("text"));
        const QStringList rects = Only(calls, QStringLiteral("rect"));
        // An empty text must leave out the background as well, even though a colour is set for it.
        if (value.isEmpty()) {
            EXPECT_TRUE(texts.isEmpty());
            EXPECT_TRUE(rects.isEmpty());
            continue;
        }
        ASSERT_EQ(texts.size(), 1);
        EXPECT_TRUE(texts[0].contains(QStringLiteral("\"Marienplatz\" pen #C8FF0000"))) << texts[0].toStdString();
        ASSERT_EQ(rects.size(), 1);
        // Right and bottom aligned: the fill ends at the view's corner.
        const QStringList box = rects[0].section(u' ', 1, 1).split(u',');
        // Left edge plus width gives the right edge. The tolerance of one pixel allows for the
        // measured text size being rounded.
        EXPECT_NEAR(box[0].toInt() + box[2].toInt(), 300, 1) << rects[0].toStdString();
        EXPECT_NEAR(box[1].toInt() + box[3].toInt(), 200, 1) << rects[0].toStdString();
        // The fill is as wide as the text, not as wide as the view.
        EXPECT_LT(box[2].toInt(), 300);
        EXPECT_TRUE(rects[0].endsWith(QStringLiteral("#FFFFFF00")));
    }
}

TEST(KorGraphicView, PlaceholderOnlyInTheDesigner)
{
    auto view = GraphicView(120, 90);
    view->Frame.Typ = ftLeft | ftTop | ftRight | ftBottom;
    // One device records both drawings. The first must leave the list empty, so what is counted
    // after the second belongs to the second alone.
    platform::imaging::RecordingDevice device(200, 200);
    {
        // Each painter has its own block, since a device takes one active painter at a time.
        QPainter painter(&device);
        view->Draw(painter, 1, 1, 0, 0);
    }
    EXPECT_TRUE(device.Calls().isEmpty()) << device.Calls().join(u'\n').toStdString(); // not even the frame
    view->Designing = true;
    {
        QPainter painter(&device);
        view->Draw(painter, 1, 1, 0, 0);
    }
    EXPECT_EQ(device.CallsOf(QStringLiteral("image")).size(), 1);
    EXPECT_FALSE(device.CallsOf(QStringLiteral("line")).isEmpty());
}

TEST(KorGraphicView, SourceThroughTheHandlerWithTheFileFallback)
{
    // The folder is deleted with this object, so it has to live until the last case has loaded the
    // file.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("photo.png"));
    QImage green(40, 20, QImage::Format_RGB32);
    green.fill(Qt::green);
    ASSERT_TRUE(green.save(file));
    struct Case {
        const char* Name;
        QString Source;
        std::function<void(std::unique_ptr<TKorGraphic>&, QString&, bool&)> Handler;
        QRgb Pixel; // at the view's centre; white when nothing is drawn
    };
    const QByteArray redPng = SolidPng(30, 30, Qt::red);
    // Red tells that the handler's picture was used, green that the file was, white that nothing
    // was drawn. A picture counts only with the handled flag and a normal return. Handled without
    // a picture falls back to the file.
    const Case cases[] = {
        {"handled with a picture", QStringLiteral("pi:0"),
         [&](std::unique_ptr<TKorGraphic>& p, QString&, bool& h) { p = LoadPictureFromBytes(redPng); h = true; },
         qRgb(255, 0, 0)},
        {"not handled: a file", file, [](std::unique_ptr<TKorGraphic>&, QString&, bool&) {}, qRgb(0, 255, 0)},
        {"handler rewrites the name", QStringLiteral("photo.png"),
         [&](std::unique_ptr<TKorGraphic>&, QString& s, bool&) { s = file; }, qRgb(0, 255, 0)},
        {"handled without a picture", file,
         [](std::unique_ptr<TKorGraphic>&, QString&, bool& h) { h = true; }, qRgb(0, 255, 0)},
        {"handler throws", file,
         [&](std::unique_ptr<TKorGraphic>& p, QString& s, bool& h) {
             // Picture, name and flag are all changed before the exception, and none of it may
             // have an effect: the expected green is the file under its first name, not the red
             // picture and not "elsewhere".
             p = LoadPictureFromBytes(redPng);
             s = QStringLiteral("elsewhere");
             h = true;
             throw Exception(QStringLiteral("album closed"));
         },
         qRgb(0, 255, 0)},
        {"unreadable source", QStringLiteral("pi:x"), [](std::unique_ptr<TKorGraphic>&, QString&, bool&) {},
         qRgb(255, 255, 255)},
    };
    for (const Case& c : cases) {
        int seenW = 0, seenH = 0;
        // The lambda refers to variables of this pass of the loop. The next pass replaces it
        // before it draws again.
        SetGraphicSourceHandler([&](std::unique_ptr<TKorGraphic>& p, QString& s, bool& h, int w, int hgt) {
            seenW = w;
            seenH = hgt;
            c.Handler(p, s, h);
        });
        auto view = GraphicView(80, 60);
        view->Stretched = true;
        // Without the proportions kept, a picture of 40 x 20 or 30 x 30 fills the whole view, so
        // the centre pixel is certain to be part of it.
        view->KeepAspectRatio = false;
        view->Source = c.Source;
        const QImage out = Rendered(*view, 80, 60);
        EXPECT_EQ(out.pixel(40, 30), c.Pixel) << c.Name;
        // The handler is told the size in pixels that the view is drawn at, which at scale 1 is
        // the view's own.
        EXPECT_EQ(seenW, 80) << c.Name;
        EXPECT_EQ(seenH, 60) << c.Name;
    }
    // The last handler still refers to locals of the loop. It must go before another test draws a
    // view with a source.
    SetGraphicSourceHandler({});
}

TEST(KorGraphicView, ColourModes)
{
    QImage picture(20, 20, QImage::Format_RGB32);
    picture.fill(QColor(200, 40, 40));
    auto view = GraphicView(20, 20);
    view->SetPictureData(PngOf(picture));
    view->Stretched = true;
    // Read before the first drawing, to be compared at the end. The cast is needed because Picture
    // gives a const pointer and BitsPerPixel is not a const method.
    const int bits = const_cast<TKorGraphic*>(view->Picture())->BitsPerPixel();
    view->ColorMode = TKorColorMode::Grayscale;
    const QRgb grey = Rendered(*view, 20, 20).pixel(10, 10);
    EXPECT_EQ(qRed(grey), qGreen(grey));
    EXPECT_EQ(qGreen(grey), qBlue(grey));
    // A weighted mean of 200, 40 and 40 lies between 40 and 200 whatever the weights. The common
    // ones of 0.299, 0.587 and 0.114 give about 88, but the test does not insist on them.
    EXPECT_GT(qRed(grey), 40);
    EXPECT_LT(qRed(grey), 200);
    view->ColorMode = TKorColorMode::Bitmap;
    const QRgb bw = Rendered(*view, 20, 20).pixel(10, 10);
    // Which side of the threshold the colour falls on is left open; the mode just may not give a
    // third colour.
    EXPECT_TRUE(bw == qRgb(0, 0, 0) || bw == qRgb(255, 255, 255)) << std::hex << bw;
    // The kept picture is drawn as a copy: it keeps its colours.
    ASSERT_NE(view->Picture(), nullptr);
    EXPECT_EQ(const_cast<TKorGraphic*>(view->Picture())->FilterCount(), 0);
    EXPECT_EQ(const_cast<TKorGraphic*>(view->Picture())->BitsPerPixel(), bits);
}

// Builds the eight bytes that StripBlobHeader looks for, two 16-bit numbers and a 32-bit length,
// lowest byte first, so they begin 01 00 00 01. Size is passed separately from Data so that a test
// can state a wrong length.
QByteArray WithHeader(const QByteArray& Data, int32_t Size)
{
    QByteArray h(8, '\0');
    qToLittleEndian<uint16_t>(1, h.data());
    qToLittleEndian<uint16_t>(0x0100, h.data() + 2);
    qToLittleEndian<int32_t>(Size, h.data() + 4);
    return h + Data;
}

TEST(KorGraphicView, BlobHeader)
{
    const QByteArray png = SolidPng(8, 8);
    // The header is taken off only if its length equals the number of bytes that follow. One too
    // many, and the bytes come back whole, header included.
    EXPECT_EQ(StripBlobHeader(WithHeader(png, int32_t(png.size()))), png);
    const QByteArray wrong = WithHeader(png, int32_t(png.size()) + 1);
    EXPECT_EQ(StripBlobHeader(wrong), wrong);
    // The four bytes begin like a header but are too short to hold a length, so they are kept. The
    // size is given because the text contains zero bytes, at which it would otherwise end.
    EXPECT_EQ(StripBlobHeader(QByteArray("\x01\x00\x00\x01", 4)), QByteArray("\x01\x00\x00\x01", 4));
    const QByteArray onlyHeader = WithHeader(QByteArray(), 0);
    // A length of 0 with nothing after the header is a match too, and leaves an empty array.
    EXPECT_EQ(StripBlobHeader(onlyHeader), QByteArray());
    EXPECT_NE(LoadPictureFromBytes(StripBlobHeader(WithHeader(png, int32_t(png.size())))), nullptr);
    // With the header in place the bytes are no picture.
    EXPECT_EQ(LoadPictureFromBytes(StripBlobHeader(wrong)), nullptr);
}

// One row whose fields are bytes (a blob) or values.
class TBlobRow : public DataSet {
public:
    TBlobRow() : DataSet(QStringLiteral("TfrxUserDataSet")) {}
    std::unique_ptr<Component> Clone() const override { return std::make_unique<TBlobRow>(*this); }
    QByteArray Blob;
    Variant Text;
    void Open() override { open_ = true, eof_ = false; }
    void Close() override { open_ = false; }
    bool Active() const override { return open_; }
    void First() override { eof_ = false; }
    void Next() override { eof_ = true; }
    bool Eof() const override { return eof_; }
    int FieldCount() const override { return 2; }
    QString FieldName(int i) const override { return i == 0 ? QStringLiteral("Bild") : QStringLiteral("Quelle"); }
    Variant Value(const QString& f) const override
    {
        // Latin-1 turns each byte into one character, so the blob keeps its length as text. A name
        // other than "Bild" gives Text.
        return f == u"Bild" ? Variant(QString::fromLatin1(Blob)) : Text;
    }
    // The same fields as raw bytes: the blob unchanged, and the text as UTF-8.
    QByteArray Bytes(const QString& f) const override { return f == u"Bild" ? Blob : Text.AsString().toUtf8(); }
    void SetMasterValues(const std::vector<std::pair<QString, Variant>>&) override {}

private:
    bool open_ = false, eof_ = false;
};

TEST(KorGraphicView, DataFieldGivesAPictureOrASource)
{
    EnsureSetup();
    const QByteArray png = SolidPng(12, 9, Qt::red);
    struct Case {
        const char* Name;
        QByteArray Blob;
        const char* Field;
        int Width; // of the picture the prepared view keeps; 0 for none
        QString Source;
    };
    // The bytes are tried as a picture first. The text "pi:4" is none, so it becomes the Source
    // instead. A blob that cannot be read leaves both empty, so binary data does not end up as a
    // source name.
    const Case cases[] = {
        {"plain picture", png, "Bild", 12, QString()},
        {"picture-field header", WithHeader(png, int32_t(png.size())), "Bild", 12, QString()},
        {"header with a wrong size", WithHeader(png, int32_t(png.size()) - 1), "Bild", 0, QString()},
        {"blob no codec reads", QByteArray("\x00\x01garbage", 9), "Bild", 0, QString()},
        {"text field", QByteArray(), "Quelle", 0, QStringLiteral("pi:4")},
    };
    for (const Case& c : cases) {
        TBlobRow row;
        row.Name = QStringLiteral("Items");
        row.Blob = c.Blob;
        row.Text = Variant(QStringLiteral("pi:4"));
        auto view = GraphicView(50, 50);
        view->DataSetName = QStringLiteral("Items");
        view->DataField = QLatin1String(c.Field);
        std::vector<std::unique_ptr<View>> views;
        views.push_back(std::move(view));
        auto report = ReportWith(std::move(views));
        // The report is given a pointer, and row is declared earlier in the same pass, so it
        // outlives the report. Calls is no help here: it prepares a loaded copy to which this row
        // was never added.
        report->AddDataSet(&row);
        ASSERT_TRUE(report->PrepareReport()) << c.Name;
        // The band holds a single view, so the page's first object is the one wanted. The cast
        // gives null for another class, which the next line catches.
        const auto* v = dynamic_cast<const TKorGraphicView*>(report->Prepared().Page(0).Objects.front().get());
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->Picture() ? const_cast<TKorGraphic*>(v->Picture())->GetWidth() : 0, c.Width) << c.Name;
        EXPECT_EQ(v->Source, c.Source) << c.Name;
    }
}

TEST(KorGraphicView, TemplateKeepsEveryProperty)
{
    auto view = GraphicView(150, 100);
    view->SetPictureData(SolidPng(30, 20));
    view->Stretched = true;
    // Center, KeepAspectRatio, Stretched and ShowCaption are set to the opposite of their
    // defaults, so a property that the template loses comes back with the wrong value.
    view->Center = false;
    view->KeepAspectRatio = false;
    view->ShowCaption = true;
    // The umlaut checks that text outside ASCII survives storing.
    view->Caption.Value = QStringLiteral("Überschrift");
    view->Caption.Opacity = 77;
    view->Caption.Background.Color = 0x80102030;
    view->Caption.HorizontalAlign = TKorHorizontalAlignType::Center;
    view->Background.Color = 0xFF0000FF;
    view->Background.Opacity = 128;
    view->Interpolation = TKorInterpolationType::Bicubic;
    view->Smoothing = true;
    view->ColorMode = TKorColorMode::Grayscale;
    view->Source = QStringLiteral("pi:2");
    std::vector<std::unique_ptr<View>> views;
    views.push_back(std::move(view));
    auto report = ReportWith(std::move(views));
    Report copy;
    copy.LoadFromBytes(report->SaveToBytes());
    // The view belongs to the loaded copy, which stays alive until the end of the test.
    auto* back = dynamic_cast<TKorGraphicView*>(copy.FindObject(QStringLiteral("Picture1")));
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->Stretched);
    EXPECT_FALSE(back->Center);
    EXPECT_FALSE(back->KeepAspectRatio);
    EXPECT_TRUE(back->ShowCaption);
    EXPECT_EQ(back->Caption.Value, QStringLiteral("Überschrift"));
    EXPECT_EQ(back->Caption.Opacity, 77);
    EXPECT_EQ(back->Caption.Background.Color, 0x80102030u);
    EXPECT_EQ(back->Caption.HorizontalAlign, TKorHorizontalAlignType::Center);
    EXPECT_EQ(back->Background.Color, 0xFF0000FFu);
    EXPECT_EQ(back->Background.Opacity, 128);
    EXPECT_EQ(back->Interpolation, TKorInterpolationType::Bicubic);
    EXPECT_TRUE(back->Smoothing);
    EXPECT_EQ(back->ColorMode, TKorColorMode::Grayscale);
    EXPECT_EQ(back->Source, QStringLiteral("pi:2"));
    ASSERT_NE(back->Picture(), nullptr);
    // The width of 30 shows that the picture itself was stored in the template and can be decoded
    // again.
    EXPECT_EQ(const_cast<TKorGraphic*>(back->Picture())->GetWidth(), 30);
    // Defaults of a new view.
    TKorGraphicView fresh;
    EXPECT_TRUE(fresh.Center);
    EXPECT_TRUE(fresh.KeepAspectRatio);
    EXPECT_FALSE(fresh.Stretched);
    EXPECT_FALSE(fresh.ShowCaption);
    EXPECT_EQ(fresh.Background.Color, KorNoBackground);
    EXPECT_EQ(fresh.Background.Opacity, 255);
    // The designer lists it as "Grafik".
    bool listed = false;
    // Caption, icon and class name must agree in one and the same entry; matches spread over
    // several entries do not count.
    for (const DesignerEntry& e : ObjectRegistry::Global().DesignerEntries())
        listed |= e.ClassName == u"TKorGraphicView" && e.Caption == u"Grafik" && e.Icon == u"PICTURE";
    EXPECT_TRUE(listed);
    EXPECT_TRUE(ObjectRegistry::Global().InheritsFrom(QStringLiteral("TKorGraphicView"), QStringLiteral("TfrxView")));
}

TEST(KorGraphicView, AutoSizeAndPastedBitmap)
{
    auto view = GraphicView(10, 10);
    view->AutoSize = true;
    QImage pasted(64, 32, QImage::Format_RGB32);
    pasted.fill(Qt::darkCyan);
    // AutoSize acts when the picture is set, not when it is drawn, so the view has to grow from 10
    // x 10 to 64 x 32 before it is painted.
    view->SetPicture(pasted);
    EXPECT_EQ(view->Width, 64);
    EXPECT_EQ(view->Height, 32);
    EXPECT_TRUE(view->PictureChanged());
    view->Stretched = true;
    // View and picture now have the same size, so the colour is read without scaling in between.
    EXPECT_EQ(Rendered(*view, 64, 32).pixel(32, 16), QColor(Qt::darkCyan).rgb());
}

TEST(KorGraphicView, ScriptMakesCaptionsAndSetsViewProperties)
{
    auto view = GraphicView(100, 100);
    view->SetPictureData(SolidPng(10, 10));
    std::vector<std::unique_ptr<View>> views;
    views.push_back(std::move(view));
    auto report = ReportWith(std::move(views));
    // The script reaches the view by its name and runs during preparation. Handing c.Value to
    // Source shows that the caption object keeps what was assigned to it.
    report->ScriptText = QStringLiteral(
        "var c: TKorCaption;\n"
        "begin\n"
        "  c := TKorCaption.Create;\n"
        "  c.Value := 'aus dem Skript';\n"
        "  Picture1.ShowCaption := True;\n"
        "  Picture1.Stretched := True;\n"
        "  Picture1.Source := c.Value;\n"
        "end.");
    ASSERT_TRUE(report->PrepareReport());
    ASSERT_EQ(report->PreparedPageCount(), 1);
    const TKorGraphicView* v = nullptr;
    // Looked up by name, so the test does not depend on where the view stands among the page's
    // objects.
    for (const auto& object : report->Prepared().Page(0).Objects)
        if (object->Name == u"Picture1")
            v = dynamic_cast<const TKorGraphicView*>(object.get());
    ASSERT_NE(v, nullptr);
    // The values are read from the prepared page, so they show that the script's changes reached
    // the output.
    EXPECT_TRUE(v->ShowCaption);
    EXPECT_TRUE(v->Stretched);
    EXPECT_EQ(v->Source, QStringLiteral("aus dem Skript"));
}

} // namespace
