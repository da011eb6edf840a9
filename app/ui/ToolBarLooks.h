#pragma once
// Small routines several windows share: the aspect ratio of the thumbnail shape as the
// user settings store it, the switch of a skinned tool bar between its small and its big
// look, and the blinking of a tool button.
//
// The ratio type is the thumbnail view's TAspectRatio (controls/views): its Width and
// Height parts are the horizontal and vertical parts of the ratio.

#include "controls/views/CategoryNodes.h"

#include <QString>

#include <functional>

class TXImageList;
class TXspSkinSpeedButton;
class TXspSkinToolBar;

// The default shape, 4:3.
constexpr TAspectRatio DefaultAspectRatio{4, 3};

void MakeAspectRatio(int Horizontal, int Vertical, TAspectRatio& Ratio);
// "4:3": both parts as unsigned decimal numbers.
QString AspectRatioToText(const TAspectRatio& Ratio);
// True when Text holds two integers around its first ":"; otherwise Ratio becomes 4:3.
// A negative part keeps its two's-complement bit pattern.
bool TextToAspectRatio(const QString& Text, TAspectRatio& Ratio);

// The width a speed button has in the small look when none is stored with it: the
// dynamic property "DefaultWidth" of the button (0 when it has none).
inline constexpr char DefaultWidthProperty[] = "DefaultWidth";

// Gives the tool bar and its speed buttons the big ("bigtoolpanel", "bigtoolbutton", ...)
// or the small look, and the image list of that look (also to the buttons that show an
// icon of one of the two lists).
void SetToolBarLargeButtons(TXspSkinToolBar* ToolBar, bool Big, TXImageList* SmallImages, TXImageList* BigImages);

// The button blinks three times (six changes of its down state, one every Pause call) and
// keeps the down state it had, also when a pause raises. Pause sleeps 500 ms by default.
void BlinkSpeedButton(TXspSkinSpeedButton* Button, const std::function<void()>& Pause = {});
