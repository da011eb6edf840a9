/*
 * Checks the zooming, scrolling and painting of a picture view against worked numbers. A typical
 * test builds the view and its two scroll bars in a fixture, hands over a picture with SetGraphic,
 * drives the view by calls or by key, wheel and mouse events, and then reads the zoom, the scroll
 * offset or pixels of a painted image. The offset counts zoomed picture pixels from the picture's
 * top left corner to the view's, so a picture smaller than the view is centred by a negative
 * offset. The tests own the pictures and pass the view a bare pointer.
 */
#include "controls/views/ImageView.h"
#include "common/graphics/KorGraphicFilters.h"
#include "controls/tests/ViewsTestSupport.h"

#include <QApplication>
#include <QPainter>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace {

// The view and both bars are children of parent, which deletes them with the fixture. The zoom
// callback keeps the fixture's address, so the fixture has to stay where it was built.
struct ImageFixture {
    QWidget parent;
    TImageView* view;
    QScrollBar* hbar;
    QScrollBar* vbar;
    int zoomChanged = 0;

    ImageFixture(int Width, int Height)
    {
        parent.resize(Width + 40, Height + 40);
        view = new TImageView(&parent);
        view->setGeometry(0, 0, Width, Height);
        hbar = new QScrollBar(Qt::Horizontal, &parent);
        vbar = new QScrollBar(Qt::Vertical, &parent);
        view->SetHorzScrollBar(hbar);
        view->SetVertScrollBar(vbar);
        view->OnZoomChanged = [this](TImageView*) { ++zoomChanged; };
    }
    // The target has exactly the view's size, so a position in the returned image is also a
    // position in the view.
    QImage Paint()
    {
        QImage target(view->size(), QImage::Format_RGB32);
        view->PaintTo(target);
        return target;
    }
};

// Left half red, right half blue.
std::unique_ptr<TKorGraphic> TwoColourPicture(int Width, int Height)
{
    QImage image(Width, Height, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QPainter p(&image);
    // The blue part takes the spare column of an odd width: 5 columns become 2 red and 3 blue.
    p.fillRect(Width / 2, 0, Width - Width / 2, Height, Qt::blue);
    // Painting has to end before the image is handed on, because an active painter still holds it.
    p.end();
    return TKorGraphic::CreateFromHBITMAP(image);
}

// R is left, top, width and height in picture pixels. The filter gets its rectangle first and then
// passes into the ownership of the picture.
void AddCrop(TKorGraphic* G, TGPRectF R)
{
    auto crop = std::make_unique<TKorGraphicFilterCrop>(G);
    crop->SetCropRect(R);
    G->AddFilter(std::move(crop));
}

} // namespace

TEST(ImageViewTest, ZoomStepTable)
{
    struct Row {
        double From;
        double In, Out;
    };
    // The ends of the scale hold: 5.0 zooms in to 5.0 and 0.05 zooms out to 0.05. A zoom between
    // two steps goes to the neighbour on the side asked for, so 0.4 gives 0.5 or 0.33. Below the
    // scale, 0.01 goes to 0.05 in both directions.
    const Row rows[] = {{1.0, 1.5, 0.75}, {5.0, 5.0, 4.0}, {0.05, 0.1, 0.05}, {0.4, 0.5, 0.33},
                        {0.01, 0.05, 0.05}, {0.33, 0.5, 0.25}};
    for (const Row& r : rows) {
        EXPECT_DOUBLE_EQ(NextZoomIn(r.From), r.In) << r.From;
        EXPECT_DOUBLE_EQ(NextZoomOut(r.From), r.Out) << r.From;
    }
    struct PercentRow {
        double From;
        uint16_t Percent;
        double Expected;
    };
    // The expected step depends on the side the zoom comes from, as it stops before passing the
    // target: for 60 percent, 1.0 comes down to 0.75 but 0.25 goes up to 0.5. Targets off the
    // scale end at its limits, 2 percent at 0.05 and 900 percent at 5.0.
    const PercentRow percents[] = {{1.0, 60, 0.75}, {0.25, 60, 0.5}, {0.25, 100, 1.0}, {1.0, 100, 1.0},
                                   {1.0, 2, 0.05},  {0.1, 2, 0.05},  {0.1, 900, 5.0},  {2.0, 149, 1.5}};
    for (const PercentRow& r : percents)
        EXPECT_DOUBLE_EQ(ZoomForPercent(r.From, r.Percent), r.Expected) << r.From << " " << r.Percent;
}

TEST(ImageViewTest, FitSizesAndCentring)
{
    struct Row {
        int PicW, PicH, ViewW, ViewH;
        double Zoom;
        QPoint Scroll;
    };
    // The zoom is the smaller of the two side ratios, at most 5, and the offset is half of zoomed
    // size minus view size. For 1000 x 100 in 400 x 300 the ratios are 0.4 and 3, the zoomed
    // height is 40, and (40 - 300) / 2 gives -130.
    const Row rows[] = {
        {200, 100, 400, 400, 2.0, {0, -100}},   // enlarged, centred vertically
        {800, 600, 400, 300, 0.5, {0, 0}},      // shrunk exactly
        {1000, 100, 400, 300, 0.4, {0, -130}},  // wide
        {10, 10, 400, 300, 5.0, {-175, -125}},  // at most five times
    };
    for (const Row& r : rows) {
        // A new fixture for each row starts the callback counter at 0 and keeps the rows
        // independent.
        ImageFixture f(r.ViewW, r.ViewH);
        auto pic = MakeSolidPicture(r.PicW, r.PicH, Qt::green);
        f.view->SetGraphic(pic.get());
        EXPECT_DOUBLE_EQ(f.view->Zoom(), r.Zoom) << r.PicW << "x" << r.PicH;
        EXPECT_EQ(f.view->ScrollOffset(), r.Scroll);
        EXPECT_TRUE(f.view->FitMode());
        EXPECT_FALSE(f.hbar->isEnabled());
        EXPECT_FALSE(f.vbar->isEnabled());
        EXPECT_EQ(f.zoomChanged, 0); // the fit of a new picture runs inside the outer update
    }
}

TEST(ImageViewTest, ZoomingLeavesFitModeAndKeepsTheCentre)
{
    ImageFixture f(400, 300);
    auto pic = MakeSolidPicture(800, 600, Qt::green);
    f.view->SetGraphic(pic.get());
    EXPECT_DOUBLE_EQ(f.view->Zoom(), 0.5);
    f.view->ZoomIn(true);
    EXPECT_DOUBLE_EQ(f.view->Zoom(), 0.75);
    EXPECT_FALSE(f.view->FitMode());
    EXPECT_EQ(f.zoomChanged, 1);
    // Centre picture point (400, 300) stays in the middle: 300 - 200, 225 - 150.
    EXPECT_EQ(f.view->ScrollOffset(), QPoint(100, 75));
    EXPECT_TRUE(f.hbar->isEnabled());
    // At 0.75 the picture is 600 wide, so the largest offset puts its right edge on the view's
    // right edge.
    EXPECT_EQ(f.hbar->maximum(), 600 - 400);
    EXPECT_EQ(f.hbar->singleStep(), 6);
    f.view->ZoomOriginal(true);
    EXPECT_EQ(f.view->GetZoomPercent(), 100);
    // At full size the same picture point stays central: 400 - 200 and 300 - 150.
    EXPECT_EQ(f.view->ScrollOffset(), QPoint(200, 150));
    // Both co-ordinates are clamped separately, x up to 0 and y down to 600 - 300.
    f.view->ScrollTo(QPoint(-50, 10000));
    EXPECT_EQ(f.view->ScrollOffset(), QPoint(0, 300));
    EXPECT_EQ(f.vbar->value(), 300);
    // 33 percent is itself a step of the table, so it is reached exactly and can be read back
    // unchanged.
    f.view->SetZoomPercent(33);
    EXPECT_EQ(f.view->GetZoomPercent(), 33);
    f.view->ZoomToFit();
    EXPECT_TRUE(f.view->FitMode());
    EXPECT_DOUBLE_EQ(f.view->Zoom(), 0.5);

    // Compare mode ignores zoom and scroll and hides the bars.
    f.view->SetViewMode(TImageView::vmCompare);
    f.view->ZoomIn(true);
    EXPECT_DOUBLE_EQ(f.view->Zoom(), 0.5);
    // The parent is never shown here, so isVisible would be false in any mode. isVisibleTo asks
    // whether the bar itself is hidden.
    EXPECT_FALSE(f.hbar->isVisibleTo(&f.parent));
}

TEST(ImageViewTest, WheelZoomKeepsThePointUnderThePointer)
{
    ImageFixture f(400, 300);
    auto pic = MakeSolidPicture(800, 600, Qt::green);
    f.view->SetGraphic(pic.get());
    f.view->ZoomOriginal(false);
    f.view->ScrollTo(QPoint(100, 100));
    // Clears what the set-up calls may have counted, so that the final 1 belongs to the wheel
    // alone.
    f.zoomChanged = 0;
    const QPoint m(120, 80); // picture point (220, 180)
    // An angle delta of 360 is three notches of an ordinary wheel, yet the zoom may move only from
    // 1.0 to the next step.
    QWheelEvent wheel(QPointF(m), QPointF(f.view->mapToGlobal(m)), QPoint(), QPoint(0, 360), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(f.view, &wheel);
    EXPECT_DOUBLE_EQ(f.view->Zoom(), 1.5); // one step whatever the delta
    // The point under the pointer lands at (330, 270) in the zoomed picture; taking off the
    // pointer position leaves (210, 190).
    EXPECT_EQ(f.view->ScrollOffset(), QPoint(220 * 3 / 2 - 120, 180 * 3 / 2 - 80));
    EXPECT_EQ(f.zoomChanged, 1);
}

TEST(ImageViewTest, KeysAndPanning)
{
    ImageFixture f(400, 300);
    f.parent.show();
    f.view->show();
    auto pic = MakeSolidPicture(800, 600, Qt::green);
    f.view->SetGraphic(pic.get());
    f.view->setFocus();
    QTest::keyClick(f.view, Qt::Key_Plus);
    EXPECT_DOUBLE_EQ(f.view->Zoom(), 0.75);
    QTest::keyClick(f.view, Qt::Key_Minus);
    EXPECT_DOUBLE_EQ(f.view->Zoom(), 0.5);
    QTest::keyClick(f.view, Qt::Key_Asterisk, Qt::KeypadModifier);
    EXPECT_DOUBLE_EQ(f.view->Zoom(), 1.0);
    const QPoint before = f.view->ScrollOffset();
    QTest::keyClick(f.view, Qt::Key_Right);
    EXPECT_EQ(f.view->ScrollOffset().x(), before.x() + f.hbar->singleStep());

    QTest::mousePress(f.view, Qt::LeftButton, Qt::NoModifier, QPoint(200, 150));
    // A move event reports no button of its own; the held left button has to be given in the
    // button state for the view to see a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(170, 130), QPointF(f.view->mapToGlobal(QPoint(170, 130))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    const QPoint start = f.view->ScrollOffset();
    QApplication::sendEvent(f.view, &move);
    EXPECT_EQ(f.view->ScrollOffset(), start + QPoint(30, 20)); // the picture follows the mouse
    QTest::mouseRelease(f.view, Qt::LeftButton, Qt::NoModifier, QPoint(170, 130));
    QTest::keyClick(f.view, Qt::Key_Slash, Qt::KeypadModifier);
    EXPECT_TRUE(f.view->FitMode());
}

TEST(ImageViewTest, ShowsOriginalOrFilteredWithoutTouchingTheFilterSwitch)
{
    ImageFixture f(400, 200);
    auto pic = TwoColourPicture(200, 100);
    AddCrop(pic.get(), TGPRectF{100, 0, 100, 100}); // the blue half
    pic->SetFiltersActive(false);
    // The cropped 100 x 100 fills the height at 2.0 and covers x from 100 to 299, so the pixels at
    // 110 and 290 lie just inside its edges.
    f.view->SetGraphic(pic.get()); // filtered mode: fitted with the cropped size
    EXPECT_DOUBLE_EQ(f.view->Zoom(), 2.0);
    QImage img = f.Paint();
    EXPECT_EQ(img.pixelColor(110, 100), QColor(Qt::blue));
    EXPECT_EQ(img.pixelColor(290, 100), QColor(Qt::blue));
    EXPECT_FALSE(pic->GetFiltersActive());

    f.view->SetViewMode(TImageView::vmOriginal);
    // The zoom equals that of the cropped picture, so only the pixels below can tell the two modes
    // apart.
    EXPECT_DOUBLE_EQ(f.view->Zoom(), 2.0); // 200 x 100 in 400 x 200
    img = f.Paint();
    EXPECT_EQ(img.pixelColor(100, 100), QColor(Qt::red));
    EXPECT_EQ(img.pixelColor(300, 100), QColor(Qt::blue));
    EXPECT_FALSE(pic->GetFiltersActive());

    // An owner that keeps the filters on is drawn as it is.
    pic->SetFiltersActive(true);
    f.view->SetViewMode(TImageView::vmFiltered);
    img = f.Paint();
    EXPECT_EQ(img.pixelColor(200, 100), QColor(Qt::blue));
    EXPECT_TRUE(pic->GetFiltersActive());
}

TEST(ImageViewTest, CompareModeShowsBothHalves)
{
    ImageFixture f(400, 200);
    auto pic = TwoColourPicture(200, 100);
    AddCrop(pic.get(), TGPRectF{100, 0, 100, 100});
    f.view->SetGraphic(pic.get());
    f.view->SetViewMode(TImageView::vmCompare);
    // Each half of the view is 200 x 200; a margin of 10 on every side leaves the 180 x 180 frames
    // used below.
    f.view->SetCompareMargin(10);
    // Left: (10, 10, 180, 180), the whole 200 x 100 original at 0.9 = 180 x 90, centred.
    EXPECT_EQ(f.view->FitRect(QRect(10, 10, 180, 180), true), QRect(10, 55, 180, 90));
    // Right: the cropped 100 x 100 at 1.8.
    EXPECT_EQ(f.view->FitRect(QRect(210, 10, 180, 180), false), QRect(210, 10, 180, 180));
    const QImage img = f.Paint();
    // The original spans x from 10 to 189 and changes colour at 100, so 30 is red and 170 blue.
    EXPECT_EQ(img.pixelColor(30, 100), QColor(Qt::red));
    EXPECT_EQ(img.pixelColor(170, 100), QColor(Qt::blue));
    EXPECT_NE(img.pixelColor(30, 40), QColor(Qt::red)); // above the fitted original
    // Two points near opposite corners show that the cropped picture fills its whole frame.
    EXPECT_EQ(img.pixelColor(220, 20), QColor(Qt::blue));
    EXPECT_EQ(img.pixelColor(380, 180), QColor(Qt::blue));
}

TEST(ImageViewTest, EmptyTextIsDrawnCentred)
{
    ImageFixture f(300, 100);
    f.view->EmptyTextFont = QStringLiteral("DejaVu Sans");
    f.view->SetEmptyText(QStringLiteral("Kein Bild"));
    const QImage img = f.Paint();
    int dark = 0, darkAtEdges = 0;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            if (qGray(img.pixel(x, y)) < 80) {
                ++dark;
                // The text has to stay in a box around the view's centre (150, 50); dark pixels
                // outside it are counted apart.
                if (x < 100 || x > 200 || y < 35 || y > 65)
                    ++darkAtEdges;
            }
        }
    }
    // Without a lower limit, a view that draws no text at all would pass the edge check.
    EXPECT_GT(dark, 20);
    EXPECT_EQ(darkAtEdges, 0);
}
