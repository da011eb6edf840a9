/*
 * Checks how MinimizeName shortens paths to a pixel width, and that the screen density and
 * application title read back as set.
 */
#include "controls/dialogs/DialogHelpers.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <gtest/gtest.h>

TEST(DialogHelpersTest, MinimizeNameCutsLeadingFolders)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    const QFontMetrics m(font);
    const QString path = "/home/anna/pictures/2021/img.jpg";
    struct Case {
        QString text;
        int width; // in widths of the expected text; -1: the full path fits
        QString expected;
    };
    // The rows for one path go from widest to narrowest result: folders drop out from the left,
    // then the root, and finally the ellipsis.
    const Case cases[] = {
        {path, -1, path},
        {path, 0, "/.../anna/pictures/2021/img.jpg"},
        {path, 0, "/.../pictures/2021/img.jpg"},
        {path, 0, "/.../2021/img.jpg"},
        {path, 0, "/.../img.jpg"},
        {path, 0, ".../img.jpg"},
        {path, 0, "img.jpg"},
        {"img.jpg", 0, "img.jpg"},
        {"relative/folder/a.png", 0, ".../folder/a.png"},
        {"C:\\Fotos\\Urlaub\\a.jpg", 0, "C:\\...\\Urlaub\\a.jpg"},
        {"C:\\Fotos\\Urlaub\\a.jpg", 0, "...\\a.jpg"},
    };
    for (const Case& c : cases) {
        // The limit is the measured width of the expected text itself, so the cases rest on the
        // font's own metrics and not on fixed pixel numbers.
        const int width = c.width < 0 ? m.horizontalAdvance(c.text) : m.horizontalAdvance(c.expected);
        EXPECT_EQ(MinimizeName(c.text, m, width), c.expected) << c.expected.toStdString();
    }
    // Nothing fits: the name alone, never cut further.
    EXPECT_EQ(MinimizeName(path, m, 1), "img.jpg");
}

TEST(DialogHelpersTest, ScreenDensityAndTitle)
{
    SetScreenPixelsPerInch(96);
    EXPECT_EQ(ScreenPixelsPerInch(), 96);
    // The display name belongs to the application object and stays set after this test.
    QGuiApplication::setApplicationDisplayName("Fotarium Test");
    EXPECT_EQ(ApplicationTitle(), "Fotarium Test");
}
