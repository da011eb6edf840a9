// Aspect ratios as the user settings store them, the big and small looks of a tool bar,
// and the blinking tool button.

#include "app/ui/ToolBarLooks.h"

#include "controls/base/XControls.h"
#include "controls/skin/NewSkinedControls.h"

#include <gtest/gtest.h>

TEST(AspectRatio, TextTable)
{
    struct TCase {
        QString Text;
        bool Ok;
        TAspectRatio Ratio;
    };
    const TCase cases[] = {
        {"4:3", true, {4, 3}},
        {"16:9", true, {16, 9}},
        {"1:1", true, {1, 1}},
        {" 3:2", true, {3, 2}},             // the integer conversion allows leading blanks
        {"-1:2", true, {0xFFFFFFFFu, 2}},   // two's complement kept
        {"4x3", false, {4, 3}},
        {"a:3", false, {4, 3}},
        {"3:", false, {4, 3}},
        {":3", false, {4, 3}},
        {"", false, {4, 3}},
    };
    for (const TCase& c : cases) {
        TAspectRatio r{7, 7};
        EXPECT_EQ(TextToAspectRatio(c.Text, r), c.Ok) << c.Text.toStdString();
        EXPECT_EQ(r, c.Ratio) << c.Text.toStdString();
    }
    TAspectRatio r;
    MakeAspectRatio(16, 9, r);
    EXPECT_EQ(AspectRatioToText(r), QStringLiteral("16:9"));
    MakeAspectRatio(-1, 2, r);
    EXPECT_EQ(AspectRatioToText(r), QStringLiteral("4294967295:2"));
    EXPECT_DOUBLE_EQ(RatioToFloat({3, 0}), 1.0);
    EXPECT_DOUBLE_EQ(RatioToFloat({3, 4}), 0.75);
}

TEST(ToolBarLooks, BigAndSmallLooksRenameTheButtonsAndSetTheirWidths)
{
    TXspSkinToolBar bar;
    bar.resize(400, 40);
    TXImageList small, big;
    auto* plain = new TXspSkinSpeedButton; // neither width set: H
    auto* menu = new TXspSkinMenuSpeedButton;
    SetSkinDataName(menu, QStringLiteral("toolmenubutton"));
    menu->DefaultWidthBig = 90;
    menu->setProperty(DefaultWidthProperty, 60);
    auto* track = new TXspSkinSpeedButton;
    SetSkinDataName(track, QStringLiteral("bigtoolmenutrackbutton"));
    auto* other = new TXspSkinSpeedButton;
    SetSkinDataName(other, QStringLiteral("special"));
    other->setFixedWidth(33);
    for (QWidget* b : std::initializer_list<QWidget*>{plain, menu, track, other})
        bar.AddControl(b);

    SetToolBarLargeButtons(&bar, true, &small, &big);
    const int h = bar.contentsRect().height();
    EXPECT_EQ(SkinDataNameOf(&bar), QStringLiteral("bigtoolpanel"));
    EXPECT_EQ(bar.Images, &big);
    EXPECT_EQ(SkinDataNameOf(plain), QStringLiteral("bigtoolbutton"));
    EXPECT_EQ(plain->width(), h);
    EXPECT_EQ(SkinDataNameOf(menu), QStringLiteral("bigtoolmenubutton"));
    EXPECT_EQ(menu->width(), 90);
    EXPECT_EQ(SkinDataNameOf(track), QStringLiteral("bigtoolmenutrackbutton"));
    EXPECT_EQ(track->width(), h + 12);
    EXPECT_EQ(SkinDataNameOf(other), QStringLiteral("special"));
    EXPECT_EQ(other->width(), 33);

    SetToolBarLargeButtons(&bar, false, &small, &big);
    EXPECT_EQ(SkinDataNameOf(&bar), QStringLiteral("toolpanel"));
    EXPECT_EQ(bar.Images, &small);
    EXPECT_EQ(SkinDataNameOf(plain), QStringLiteral("toolbutton"));
    EXPECT_EQ(SkinDataNameOf(menu), QStringLiteral("toolmenubutton"));
    EXPECT_EQ(menu->width(), 60);
    EXPECT_EQ(SkinDataNameOf(track), QStringLiteral("toolmenutrackbutton"));
    // The same look again changes nothing but the widths.
    SetToolBarLargeButtons(&bar, false, &small, &big);
    EXPECT_EQ(SkinDataNameOf(track), QStringLiteral("toolmenutrackbutton"));
    EXPECT_EQ(bar.UpdateCount(), 0);
}

TEST(ToolBarLooks, ABlinkingButtonEndsAsItWas)
{
    for (bool down : {false, true}) {
        TXspSkinSpeedButton button;
        button.setDown(down);
        QList<bool> states;
        BlinkSpeedButton(&button, [&] { states << button.isDown(); });
        EXPECT_EQ(states, (QList<bool>{!down, down, !down, down, !down, down}));
        EXPECT_EQ(button.isDown(), down);
    }
    TXspSkinSpeedButton button;
    int pauses = 0;
    EXPECT_THROW(BlinkSpeedButton(&button,
                                  [&] {
                                      if (++pauses == 3)
                                          throw Exception(QStringLiteral("interrupted"));
                                  }),
                 Exception);
    EXPECT_FALSE(button.isDown());
}
