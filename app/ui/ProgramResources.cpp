/*
 * Paints the logo, the strip of map icons and the window icon with QPainter on transparent images,
 * anew at each call. The window icon is cut out of the logo, so moving or resizing the camera
 * there changes the icon as well. The logo's text and the icon's pixmap need a running
 * QGuiApplication.
 */
#include "app/ui/ProgramResources.h"

#include <QFont>
#include <QIcon>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace {

// Sizes follow the radius: at 10 the rim is 1.8 wide, half of it outside the circle. The painter
// is left without a pen, and ProgramLogo relies on that when it fills the pin and its white dot.
void DrawLens(QPainter& p, QPointF centre, double radius)
{
    QRadialGradient glass(centre - QPointF(radius * 0.3, radius * 0.3), radius * 1.2);
    glass.setColorAt(0, QColor(0x9f, 0xd4, 0xff));
    glass.setColorAt(0.6, QColor(0x1d, 0x5f, 0xa8));
    glass.setColorAt(1, QColor(0x0b, 0x2a, 0x4d));
    p.setPen(QPen(QColor(0x26, 0x26, 0x26), radius * 0.18));
    p.setBrush(glass);
    p.drawEllipse(centre, radius, radius);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 170));
    p.drawEllipse(centre - QPointF(radius * 0.35, radius * 0.35), radius * 0.22, radius * 0.22);
}

} // namespace

QImage ProgramLogo()
{
    QImage image(168, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // A camera body with its lens, and a map pin on the lens.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x3a, 0x3a, 0x3a));
    p.drawRoundedRect(QRectF(2, 9, 40, 28), 5, 5);
    p.drawRect(QRectF(10, 5, 12, 6));
    DrawLens(p, QPointF(22, 23), 10);
    QPainterPath pin;
    pin.moveTo(33, 3);
    pin.cubicTo(27, 3, 27, 11, 33, 17);
    pin.cubicTo(39, 11, 39, 3, 33, 3);
    p.setBrush(QColor(0xd6, 0x2d, 0x20));
    p.drawPath(pin);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(33, 8), 2, 2);

    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(24);
    font.setBold(true);
    p.setFont(font);
    QLinearGradient text(0, 8, 0, 34);
    text.setColorAt(0, QColor(0x23, 0x5c, 0x9e));
    text.setColorAt(1, QColor(0x12, 0x33, 0x5c));
    // Text is drawn with the pen, not the brush, so the gradient has to sit in the pen.
    p.setPen(QPen(QBrush(text), 1));
    // The text starts at 47, right of the 44 pixels that ProgramIcon cuts out, and its box ends at
    // the image's edge: 47 + 121 = 168.
    p.drawText(QRectF(47, 0, 121, 40), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Fotarium"));
    p.end();
    return image;
}

QImage MapIconStrip()
{
    const int s = MapIconCellSize;
    QImage image(s * MapIconCount, s, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    // 0: a raster map sheet with relief colours.
    {
        const QRectF sheet(10, 14, 80, 72);
        QLinearGradient land(sheet.topLeft(), sheet.bottomRight());
        land.setColorAt(0, QColor(0xb8, 0xd8, 0x8c));
        land.setColorAt(0.5, QColor(0xe8, 0xd9, 0x8f));
        land.setColorAt(1, QColor(0xc9, 0x9a, 0x62));
        p.setPen(QPen(QColor(0x55, 0x55, 0x55), 2));
        p.setBrush(land);
        p.drawRect(sheet);
        p.setPen(QPen(QColor(0x3b, 0x7d, 0xc4), 4));
        p.drawLine(QPointF(14, 70), QPointF(86, 30));
        p.setPen(QPen(QColor(0x55, 0x55, 0x55, 120), 1));
        // Three lines each way split the 80 x 72 sheet into sixteen fields of 20 x 18.
        for (int i = 1; i < 4; ++i) {
            p.drawLine(QPointF(10 + 20 * i, 14), QPointF(10 + 20 * i, 86));
            p.drawLine(QPointF(10, 14 + 18 * i), QPointF(90, 14 + 18 * i));
        }
    }
    // 1: a vector map: outlined areas.
    {
        // Each cell is painted in coordinates from 0 to 100 and moved to its place by the
        // translation.
        p.translate(s, 0);
        p.setPen(QPen(QColor(0x2d, 0x6a, 0x2d), 3));
        p.setBrush(QColor(0xd8, 0xee, 0xd0));
        QPolygonF area({{16, 30}, {48, 14}, {82, 28}, {86, 66}, {54, 86}, {18, 70}});
        p.drawPolygon(area);
        p.setPen(QPen(QColor(0x8a, 0x4b, 0x1c), 3, Qt::DashLine));
        p.drawLine(QPointF(22, 44), QPointF(78, 56));
        // Without the reset the translations would add up: the next cell would start at 100 + 200
        // = 300 instead of 200.
        p.resetTransform();
    }
    // 2: a drawing: a compass and lines on paper.
    {
        p.translate(2 * s, 0);
        p.setPen(QPen(QColor(0x55, 0x55, 0x55), 2));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(14, 14, 72, 72));
        p.setPen(QPen(QColor(0x20, 0x20, 0x90), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(24, 40, 30, 30));
        p.drawEllipse(QPointF(62, 38), 14, 14);
        p.drawLine(QPointF(24, 26), QPointF(76, 26));
        p.resetTransform();
    }
    // 3: a route with its waypoints.
    {
        p.translate(3 * s, 0);
        p.setPen(QPen(QColor(0xd6, 0x2d, 0x20), 4));
        QPolygonF route({{14, 80}, {34, 54}, {58, 62}, {84, 22}});
        p.drawPolyline(route);
        p.setBrush(QColor(0xff, 0xd2, 0x4c));
        p.setPen(QPen(QColor(0x40, 0x40, 0x40), 2));
        // Drawn after the line, so that the discs cover its bends; they take their places from the
        // same points.
        for (const QPointF& point : route)
            p.drawEllipse(point, 6, 6);
        p.resetTransform();
    }
    p.end();
    return image;
}

QIcon ProgramIcon()
{
    // The camera of the logo, centred in a square.
    const QImage camera = ProgramLogo().copy(0, 0, 44, 40);
    QImage square(44, 44, QImage::Format_ARGB32_Premultiplied);
    square.fill(Qt::transparent);
    QPainter p(&square);
    // The cut-out is 40 high and the square 44, so 2 pixels stay free above and below.
    p.drawImage(0, 2, camera);
    // The painter has to let go of the image before it is converted to a pixmap.
    p.end();
    return QIcon(QPixmap::fromImage(square));
}
