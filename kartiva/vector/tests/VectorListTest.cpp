// The vector list: its fields, the coordinate system and its converter, reading files by
// type, scaling, deselecting, and drawing onto a recording device.

#include "kartiva/vector/VectorComClasses.h"
#include "kartiva/vector/VectorDraw.h"
#include "kartiva/vector/VectorList.h"
#include "kartiva/vector/tests/VectorTestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include <functional>

namespace {

using testsupport::ErrorOf;

// A converter that shifts by its code's number (in thousandths) and counts what it made;
// the code "bad" cannot be made, the code "0" fails every conversion.
struct TFakeConverters {
    // Goes up once for each converter built. The code "bad" throws before the count, so a failed
    // creation leaves it unchanged.
    int Made = 0;
    // The two directions undo each other. With a shift of 10, local (1000, 2000) becomes latitude
    // 2 and longitude 1.01, and 1.01 * 1000 - 10 leads back to 1000.
    class TShift : public TVectorCoordConverter {
    public:
        explicit TShift(double shift) : shift_(shift) {}
        void ToWGS84(double x, double y, double& latitude, double& longitude) override
        {
            // The check comes before the outputs are written, so a failing call leaves the
            // caller's latitude and longitude untouched.
            if (shift_ == 0)
                RaiseVectorError(SVectorConversionFailed);
            latitude = y / 1000;
            longitude = (x + shift_) / 1000;
        }
        void FromWGS84(double latitude, double longitude, double& x, double& y) override
        {
            if (shift_ == 0)
                RaiseVectorError(SVectorConversionFailed);
            // The shift is taken off again, so a place read under one code gets another x under
            // the next: longitude 1.01 is x 1000 with shift 10 but 510 with shift 500.
            x = longitude * 1000 - shift_;
            y = latitude * 1000;
        }

    private:
        double shift_;
    };
    TVectorConverterFactory Factory()
    {
        // The lambda holds a pointer to this object, so the factory must be uninstalled before the
        // object goes away. The fixture's destructor sees to that.
        return [this](const QString& epsg) -> std::unique_ptr<TVectorCoordConverter> {
            if (epsg == QLatin1String("bad"))
                throw EOleSysError(QStringLiteral("Class not registered"), HRESULT(0x80040154u));
            ++Made;
            return std::make_unique<TShift>(epsg.toDouble());
        };
    }
};

class VectorList : public ::testing::Test {
protected:
    // Relies on the member order: fakes_ is constructed before saved_, so it exists when Factory()
    // captures it. The factory handed back by the call is kept for the destructor.
    VectorList() : saved_(SetVectorConverterFactory(fakes_.Factory())) {}
    // A destructor's body runs before the members are destroyed, so the fake factory is replaced
    // while the fakes_ it points to is still alive.
    ~VectorList() override { SetVectorConverterFactory(saved_); }

    // Must stay declared before saved_, whose initializer uses it.
    TFakeConverters fakes_;
    TVectorConverterFactory saved_;
};

template <class T, class... A>
T* AddTo(TVectorObjectSetImpl& set, A&&... args)
{
    // Ownership moves into the set and the caller keeps a plain pointer for its checks. The cast
    // needs Add to return the very object passed in.
    return static_cast<T*>(set.Add(std::make_unique<T>(std::forward<A>(args)...)));
}

TEST_F(VectorList, EpsgMovesObjectsIntoTheNewSystem)
{
    TVectorListImpl list;
    // Added while the list has no code yet, so its coordinates belong to no system when the first
    // code arrives.
    auto* p = AddTo<TVectorPointImpl>(list, 1000, 2000);
    list.SetEpsg(QStringLiteral("10")); // the first code keeps the local coordinates
    EXPECT_EQ(p->Pos(), (TDoublePoint{1000, 2000}));
    // The longitude is (1000 + 10) / 1000.
    EXPECT_DOUBLE_EQ(p->Pos_WGS84().X, 1.01);
    list.SetEpsg(QStringLiteral("10"));
    EXPECT_EQ(fakes_.Made, 1); // the same code again makes no converter
    list.SetEpsg(QStringLiteral("500")); // kept in place geographically
    EXPECT_EQ(fakes_.Made, 2);
    // Converted out with the old shift and in with the new: 1000 + 10 gives 1.01 degrees, and 1010
    // - 500 gives 510.
    EXPECT_DOUBLE_EQ(p->Pos().X, 510);
    EXPECT_DOUBLE_EQ(p->Pos_WGS84().X, 1.01);
    // The new converter has to be made before the old code is given up. When that throws, the list
    // still reports "500" and the point stays at 510.
    EXPECT_EQ(ErrorOf([&] { list.SetEpsg(QStringLiteral("bad")); }), QStringLiteral("Class not registered"));
    EXPECT_EQ(list.Epsg(), QStringLiteral("500"));
    list.SetEpsg(QString()); // removing it keeps the local coordinates
    EXPECT_FALSE(list.HasConverter());
    EXPECT_DOUBLE_EQ(p->Pos().X, 510);
    EXPECT_EQ(ErrorOf([&] { p->Pos_WGS84(); }), QString::fromLatin1(SVectorNoCoordSystem));

    // A nested layer list passes the code to the root.
    auto* layer = AddTo<TVectorListImpl>(list);
    layer->SetEpsg(QStringLiteral("20"));
    EXPECT_EQ(list.Epsg(), QStringLiteral("20"));
    EXPECT_TRUE(layer->Epsg().isEmpty());
}

TEST_F(VectorList, AFailedConversionLeavesTheObjectWhereItWas)
{
    TVectorListImpl list;
    // Making this converter succeeds and the list is still empty, so setting the code raises
    // nothing. The errors come with the first conversion below.
    list.SetEpsg(QStringLiteral("0"));
    auto* p = AddTo<TVectorPointImpl>(list, 7, 8);
    EXPECT_EQ(ErrorOf([&] { p->SetPos_WGS84({12, 51}); }), QString::fromLatin1(SVectorConversionFailed));
    EXPECT_EQ(p->Pos(), (TDoublePoint{7, 8}));
    auto* line = AddTo<TVectorLineImpl>(list, TDoublePoint{1, 2}, TDoublePoint{3, 4});
    // The end of a line follows the same rule as a point: the conversion must succeed before the
    // stored coordinates change.
    EXPECT_EQ(ErrorOf([&] { line->SetStop_WGS84({12, 51}); }), QString::fromLatin1(SVectorConversionFailed));
    EXPECT_EQ(line->Stop(), (TDoublePoint{3, 4}));
}

TEST_F(VectorList, ReadsByTypeAndScalesAboutTheCentre)
{
    QTemporaryDir dir;
    // The upper-case extension checks that the type is recognised whatever its case.
    const QString dxf = dir.filePath(QStringLiteral("Plan.DXF"));
    QFile f(dxf);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Lines alternate between group code and value. Codes 10 and 20 carry x and y, which makes two
    // points at (0, 0) and (10, 20).
    f.write("0\nSECTION\n2\nENTITIES\n0\nPOINT\n10\n0\n20\n0\n0\nPOINT\n10\n10\n20\n20\n0\nENDSEC\n0\nEOF\n");
    f.close();
    TVectorListImpl list;
    list.ReadVectorFile(dxf, vftByExtension, 0, 0, 2);
    ASSERT_EQ(list.Count(), 1);
    auto* layer = static_cast<TVectorListImpl*>(list.Item(0));
    // The box of the points runs from (0, 0) to (11, 19): its centre is (5.5, 9.5).
    EXPECT_EQ(static_cast<TVectorPointImpl*>(layer->Item(0))->Pos(), (TDoublePoint{-5.5, -9.5}));
    // Each coordinate moves to centre + (value - centre) * 2: 5.5 + 4.5 * 2 = 14.5 and 9.5 + 10.5
    // * 2 = 30.5.
    EXPECT_EQ(static_cast<TVectorPointImpl*>(layer->Item(1))->Pos(), (TDoublePoint{14.5, 30.5}));
    // A factor of one, zero or below leaves the coordinates as they are in the file.
    for (double asRead : {1.0, 0.0, -3.0}) {
        list.ReadVectorFile(dxf, vftDXF, 0, 0, asRead);
        EXPECT_EQ(static_cast<TVectorPointImpl*>(static_cast<TVectorListImpl*>(list.Item(0))->Item(1))->Pos(),
                  (TDoublePoint{10, 20}));
    }
    QFile::copy(dxf, dir.filePath(QStringLiteral("Plan.txt")));
    list.ReadVectorFile(dir.filePath(QStringLiteral("Plan.txt")), vftByExtension, 0, 0, 1);
    // The content is still valid DXF, so the name alone decides. An extension that is not
    // recognised raises no error, but the layer from the read before is gone.
    EXPECT_EQ(list.Count(), 0);
    list.ReadVectorFile(dir.filePath(QStringLiteral("Plan.txt")), 7, 0, 0, 1);
    EXPECT_EQ(list.Count(), 0);
    // Written out instead of using ErrorOf because the error code and source are checked as well
    // as the message.
    try {
        list.ReadVectorFile(dir.filePath(QStringLiteral("none.dxf")), vftByExtension, 0, 0, 1);
        // Without this a read that raises nothing would pass the test unnoticed.
        ADD_FAILURE() << "no error";
    } catch (const EOleException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Specified file does not exist"));
        EXPECT_EQ(e.ErrorCode(), E_UNEXPECTED);
        EXPECT_EQ(e.Source(), QStringLiteral("ReadDXFFile"));
    }
}

TEST_F(VectorList, DeselectRecursiveCountsWhatWasSelected)
{
    TVectorListImpl list;
    list.DrawSelected = true;
    AddTo<TVectorPointImpl>(list, 1, 1)->DrawSelected = true;
    auto* set = AddTo<TVectorPointSetImpl>(list);
    AddTo<TVectorPointImpl>(*set, 2, 2)->DrawSelected = true;
    AddTo<TVectorPointImpl>(*set, 3, 3);
    // The list itself, its own point and the selected point inside the set make three. The set and
    // its second point were not selected and do not count.
    EXPECT_EQ(list.DeselectRecursive(), 3);
    EXPECT_EQ(list.DeselectRecursive(), 0);
    EXPECT_FALSE(set->Item(0)->DrawSelected);
}

// Draws list with one pixel per unit: the source (0, 100)-(100, 0) onto 100 x 100 pixels.
std::vector<TPainted> Drawn(TVectorListImpl& list, TDoubleRect source = {0, 100, 100, 0},
                            const std::function<void(TVectorObjectStyleImpl&)>& adjust = {})
{
    TRecordingDevice device;
    QPainter painter(&device);
    TVectorObjectStyleImpl style;
    style.SetDefaultValues(vosStandard);
    // The default argument is an empty std::function, and calling that would throw.
    if (adjust)
        adjust(style);
    // The source's Top maps to pixel row 0, so y is flipped: a point at (10, 90) lands on pixel
    // (10, 10).
    DrawVectorList(list, source, &painter, {0, 0, 100, 100}, 0, style);
    painter.end();
    return device.Painted;
}

std::vector<TPainted> Of(const std::vector<TPainted>& all, TPainted::Kind kind)
{
    std::vector<TPainted> out;
    // Keeps the order of drawing, which lets the tests tell objects apart by index.
    for (const TPainted& p : all)
        if (p.What == kind)
            out.push_back(p);
    return out;
}

TEST_F(VectorList, DrawsPointsAndCirclesInTheirPixelBoxes)
{
    TVectorListImpl list;
    auto* point = AddTo<TVectorPointImpl>(list, 10, 90);
    point->DrawStyle()->Set_Point_Size(5);
    auto* circle = AddTo<TVectorCircleImpl>(list, 50, 50, 0.1);
    circle->DrawStyle()->Set_Area_MinPixels(6);
    const auto painted = Drawn(list);
    const auto ellipses = Of(painted, TPainted::Ellipse);
    ASSERT_EQ(ellipses.size(), 1u);
    // The centre is pixel (10, 10). A size of 5 puts 2 pixels before it and 2 after it, so the box
    // starts at 8.
    EXPECT_EQ(ellipses[0].Box, QRectF(8, 8, 5, 5));
    EXPECT_EQ(ellipses[0].Colour, 0xFF000000u);
    const auto fills = Of(painted, TPainted::Fill);
    ASSERT_EQ(fills.size(), 2u); // the point's ellipse and the circle's pie
    EXPECT_EQ(fills[0].Colour, 0xFF0000FFu); // fill 0xFF0000 has blue in its high byte
    const auto arcs = Of(painted, TPainted::Stroke);
    ASSERT_EQ(arcs.size(), 1u);
    // At one pixel per unit a radius of 0.1 would be 0.2 pixels wide. The minimum of 6 takes over,
    // and the box starts at 50 - 3 = 47.
    EXPECT_NEAR(arcs[0].Box.width(), 6, 1e-6);
    EXPECT_NEAR(arcs[0].Box.left(), 47, 1e-6);
    // For a circle the fields hold the centre, the radius in pixels and 0, not the corners a
    // rectangle stores.
    EXPECT_EQ(circle->DrawLastPixelRect, (TPixelRect{50, 50, 3, 0}));
}

TEST_F(VectorList, DrawsTheSelectionAndTheStyleCascade)
{
    TVectorListImpl list;
    auto* point = AddTo<TVectorPointImpl>(list, 10, 90);
    point->DrawSelected = true;
    point->DrawStyle()->Set_Point_LineColor(0x000080);
    auto* set = AddTo<TVectorLineSetImpl>(list);
    set->DrawStyle()->Set_Line_Color(0x00FF00);
    set->DrawStyle()->Set_Line_Size(3);
    AddTo<TVectorLineImpl>(*set, TDoublePoint{0, 100}, TDoublePoint{10, 90});
    auto* own = AddTo<TVectorLineImpl>(*set, TDoublePoint{0, 0}, TDoublePoint{10, 10});
    own->DrawStyle()->Set_Line_Color(0x0000FF);
    auto* hidden = AddTo<TVectorLineImpl>(*set, TDoublePoint{0, 50}, TDoublePoint{10, 50});
    hidden->DrawVisible = false;
    const auto painted = Drawn(list);
    const auto ellipses = Of(painted, TPainted::Ellipse);
    ASSERT_EQ(ellipses.size(), 1u);
    // Selection inverts the low 24 bits: 0x000080 has its red in the low byte, so it is 0x800000
    // as RGB and 0x7FFFFF inverted.
    EXPECT_EQ(ellipses[0].Colour, 0xFF7FFFFFu);
    const auto lines = Of(painted, TPainted::Lines);
    ASSERT_EQ(lines.size(), 2u);
    // This line sets nothing of its own and takes both colour and width from its set.
    EXPECT_EQ(lines[0].Colour, 0xFF00FF00u);
    EXPECT_EQ(lines[0].Width, 3);
    EXPECT_EQ(lines[0].Points, QPolygonF({QPointF(0, 0), QPointF(10, 10)}));
    EXPECT_EQ(lines[1].Colour, 0xFFFF0000u);
    // A style is overridden field by field: the line's own colour wins, while the width still
    // comes from the set.
    EXPECT_EQ(lines[1].Width, 3);
    // A source with its Top below its Bottom draws nothing; so does an empty one.
    EXPECT_TRUE(Drawn(list, {0, 0, 100, 100}).empty());
    EXPECT_TRUE(Drawn(list, {0, 100, 0, 0}).empty());
}

TEST_F(VectorList, DrawsPolygonsRectanglesAndTexts)
{
    TVectorListImpl list;
    auto* polygon = AddTo<TVectorPolygonImpl>(list);
    for (const TDoublePoint p : {TDoublePoint{10, 90}, TDoublePoint{30, 90}, TDoublePoint{30, 70}})
        AddTo<TVectorPointImpl>(*polygon, p.X, p.Y);
    polygon->DrawStyle()->Set_Area_FillStyle(2 + 5); // the diagonal cross
    polygon->DrawStyle()->Set_Area_FillColor(0x0000FF);
    auto* rect = AddTo<TVectorRectImpl>(list, 50, 50, 20, 10);
    rect->DrawStyle()->Set_Area_FillStyle(1);
    auto* text = AddTo<TVectorTextImpl>(list, 80, 20, 90, QStringLiteral("Hütte"));
    (void)text;
    const auto painted = Drawn(list);
    const auto polygons = Of(painted, TPainted::Polygon);
    ASSERT_EQ(polygons.size(), 1u);
    // The closing edge is implied, and the first vertex is not repeated at the end.
    EXPECT_EQ(polygons[0].Points.size(), 3);
    const auto fills = Of(painted, TPainted::Fill);
    // The polygon accounts for this one fill, so the rectangle with fill style 1 is drawn as an
    // outline only.
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].Brush, Qt::TexturePattern);
    const auto rects = Of(painted, TPainted::Rect);
    ASSERT_EQ(rects.size(), 1u);
    // Half sizes 10 - 2 + 1 and 5 - 2 + 1 about (50, 50).
    EXPECT_EQ(rects[0].Box, QRectF(41, 46, 18, 8));
    // Left, top, right and bottom in pixels: 41 + 18 = 59 and 46 + 8 = 54.
    EXPECT_EQ(rect->DrawLastPixelRect, (TPixelRect{41, 46, 59, 54}));
    EXPECT_TRUE(Of(painted, TPainted::FillRect).empty());
    const auto texts = Of(painted, TPainted::Text);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].Words, QStringLiteral("Hütte"));
}

TEST_F(VectorList, DrawsThroughItsClassWithTheStyleOfTheView)
{
    // Declared first so that it is destroyed last, after the interface pointers created below have
    // been released.
    TStroviaRegistry registry;
    auto list = Make<IVectorList>(CLSID_VectorList);
    ComPtr<IVectorLineSet> set;
    // The lines go in through the object that Add returns, asked for its line set interface, and
    // not through the temporary passed to it.
    OleCheck(list->Add(Make<IVectorLineSet>(CLSID_VectorLineSet).Get())
                 ->QueryInterface(IID_IVectorLineSet, reinterpret_cast<void**>(set.ReleaseAndGetAddressOf())));
    set->AddByLocal(0, 0, 100, 10, 90, false, false);
    set->Get_Line(0)->Get_DrawStyle()->Set_Line_Color(0x112233);
    auto style = Make<IVectorObjectStyle>(CLSID_VectorObjectStyle);
    style->SetDefaultValues(vosStandard);
    TRecordingDevice device;
    QPainter painter(&device);
    // The painter crosses the interface as an integer handle, so it must be a live QPainter for
    // the whole call.
    list->Draw({0, 100, 100, 0}, reinterpret_cast<intptr_t>(&painter), {0, 0, 100, 100}, 1, style.Get());
    painter.end();
    const auto lines = device.Of(TPainted::Lines);
    ASSERT_EQ(lines.size(), 1u);
    // The bytes swap ends: 0x112233 holds red 0x33 in its low byte, and QRgb holds red in its high
    // colour byte.
    EXPECT_EQ(lines[0].Colour, 0xFF332211u);
    // A null painter handle is reported as an error and not skipped silently.
    EXPECT_EQ(ErrorOf([&] { list->Draw({0, 100, 100, 0}, 0, {0, 0, 1, 1}, 0, style.Get()); }),
              SysErrorMessage(E_POINTER));
}

} // namespace

namespace {

// Real pixels: a hatched polygon, a solid circle and a selected line, saved for a look when
// FOTARIUM_VECTOR_PICTURE names a file.
TEST_F(VectorList, DrawsPixelsOntoAPicture)
{
    TVectorListImpl list;
    auto* polygon = AddTo<TVectorPolygonImpl>(list);
    for (const TDoublePoint p : {TDoublePoint{10, 190}, TDoublePoint{90, 190}, TDoublePoint{90, 110}, TDoublePoint{10, 110}})
        AddTo<TVectorPointImpl>(*polygon, p.X, p.Y);
    polygon->DrawStyle()->Set_Area_FillStyle(2 + 4); // the cross hatch
    polygon->DrawStyle()->Set_Area_FillColor(0x0000FF);
    auto* circle = AddTo<TVectorCircleImpl>(list, 150, 150, 30);
    circle->DrawStyle()->Set_Area_FillColor(0x00FF00);
    auto* arc = AddTo<TVectorCircleImpl>(list, 150, 50, 30);
    arc->SetStartAngle(0);
    arc->SetEndAngle(90);
    arc->DrawStyle()->Set_Area_FillColor(0xFF0000);
    auto* line = AddTo<TVectorLineImpl>(list, TDoublePoint{10, 10}, TDoublePoint{90, 90});
    line->DrawSelected = true;
    line->DrawStyle()->Set_Line_Size(3);
    QImage image(200, 200, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        // The inner scope ends the painter before the image is saved and its pixels are read.
        QPainter painter(&image);
        TVectorObjectStyleImpl style;
        style.SetDefaultValues(vosStandard);
        DrawVectorList(list, {0, 200, 200, 0}, &painter, {0, 0, 200, 200}, 0, style);
    }
    if (const QByteArray file = qgetenv("FOTARIUM_VECTOR_PICTURE"); !file.isEmpty())
        image.save(QString::fromLocal8Bit(file));
    EXPECT_EQ(image.pixel(150, 50), qRgb(0, 255, 0));   // inside the circle
    // The arc's centre is pixel (150, 150). This pixel lies 15 right and 10 up, within the radius
    // of 30 and the quarter from 0 to 90 degrees. The next one lies left and below, where nothing
    // is filled.
    EXPECT_EQ(image.pixel(165, 140), qRgb(0, 0, 255)); // the arc's pie runs up and right
    EXPECT_EQ(image.pixel(135, 160), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(16, 16), qRgb(255, 0, 0));   // the hatch's lines every 8 pixels
    EXPECT_EQ(image.pixel(19, 19), qRgb(255, 255, 255));
    // The selected line: the standard blue with its low 24 bits inverted.
    EXPECT_EQ(image.pixel(50, 150), qRgb(255, 255, 0));
}

} // namespace
