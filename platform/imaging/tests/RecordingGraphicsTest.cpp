// The recording canvas logs what a graphics of this layer and a plain painter draw, with
// device geometry and colours.

#include "platform/imaging/RecordingGraphics.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

using namespace platform::imaging;

// Draws through the layer's own graphics functions and compares the text the device logged, so a
// change to the log format breaks these strings too.
TEST(RecordingGraphics, LogsThePrimitivesOfAGraphics)
{
    RecordingDevice device(200, 100);
    GraphicsPtr g;
    ASSERT_EQ(CreateRecordingGraphics(&device, g), Ok);
    std::unique_ptr<Pen> pen;
    ASSERT_EQ(CreatePen1(0xFFFF0000, 4, UnitPixel, pen), Ok);
    std::unique_ptr<Brush> brush;
    // Alpha comes first in the colour: 0x80 is about half opaque and the last byte is blue, which
    // the log writes as #800000FF.
    ASSERT_EQ(CreateSolidFill(0x800000FF, brush), Ok);
    EXPECT_EQ(DrawRectangleI(g.get(), pen.get(), 10, 20, 30, 40), Ok);
    EXPECT_EQ(FillRectangleI(g.get(), brush.get(), 1, 2, 3, 4), Ok);
    EXPECT_EQ(DrawEllipse(g.get(), pen.get(), 5, 6, 60, 60), Ok);
    // The world transform is applied: the geometry is the device's.
    EXPECT_EQ(TranslateWorldTransform(g.get(), 100, 50), Ok);
    // With the shift of 100,50 these points land on 100,50 and 110,55, the numbers expected of the
    // polyline.
    const Point line[2] = {{0, 0}, {10, 5}};
    EXPECT_EQ(DrawLinesI(g.get(), pen.get(), line, 2), Ok);
    DeleteGraphics(g);

    // The log is read from the device once the graphics is gone, so the calls must outlive it.
    const QStringList calls = device.Calls();
    EXPECT_TRUE(calls.contains(QStringLiteral("rect 10,20,30,40 pen #FFFF0000/4 brush none"))) << calls.join(u'\n').toStdString();
    EXPECT_TRUE(calls.contains(QStringLiteral("rect 1,2,3,4 pen none brush #800000FF"))) << calls.join(u'\n').toStdString();
    EXPECT_TRUE(calls.contains(QStringLiteral("ellipse 5,6,60,60 pen #FFFF0000/4 brush none"))) << calls.join(u'\n').toStdString();
    // Comparing the whole list also fails on a second polyline, which a search for one entry would
    // let through.
    EXPECT_EQ(device.CallsOf(QStringLiteral("polyline")),
              QStringList{QStringLiteral("polyline 100,50 110,55 pen #FFFF0000/4")});
}

TEST(RecordingGraphics, LogsImagesTextsAndTheCompositionMode)
{
    RecordingDevice device(100, 100);
    {
        // The inner block ends the painter before the log is read and cleared.
        QPainter painter(&device);
        QImage picture(31, 31, QImage::Format_ARGB32);
        picture.fill(Qt::red);
        painter.drawImage(QPoint(40, 50), picture);
        painter.setPen(QColor(0, 0, 0));
        painter.drawText(QRect(0, 0, 100, 100), Qt::AlignCenter, QStringLiteral("Loading map"));
        // The mode applies to what is drawn afterwards, so the rectangle's entry ends in "xor".
        painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        painter.setPen(QPen(QColor(128, 128, 0), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRect(5, 5, 20, 10));
    }
    EXPECT_EQ(device.CallsOf(QStringLiteral("image")), QStringList{QStringLiteral("image 40,50,31,31")});
    const QStringList texts = device.CallsOf(QStringLiteral("text"));
    // Stops the test here on a wrong count, since texts[0] below needs an entry.
    ASSERT_EQ(texts.size(), 1);
    // Only the end of the entry is checked, because the place of centred text depends on the
    // font's measures.
    EXPECT_TRUE(texts[0].contains(QStringLiteral("\"Loading map\" pen #FF000000/1"))) << texts[0].toStdString();
    EXPECT_EQ(device.CallsOf(QStringLiteral("rect")),
              QStringList{QStringLiteral("rect 5,5,20,10 pen #FF808000/2 brush none xor")});
    device.Clear();
    EXPECT_TRUE(device.Calls().isEmpty());
}
