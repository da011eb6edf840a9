#pragma once
// The coordinate lists that map views keep as text: the tagged values of the component
// stream format written as upper-case hexadecimal, two digits a byte; the empty list is the
// empty text:
//   list begin (1); per coordinate: latitude and longitude (5 + 80-bit extended float),
//   caption present (9 true / 8 false) and, when present, Value (string), background
//   colour (string: a colour-constant name such as clWhite, or "$" and 8 hex digits),
//   background opacity (integer), font colour (string), font name (string), font size
//   (integer), bold, italic, underline, strike-out (booleans), caption opacity (integer);
//   list end (0).

#include "modules/report/KorReportObjects.h"

#include <QString>

#include <memory>
#include <vector>

namespace OrvelaReportObjects {

struct TCoordinateEntry {
    double Latitude = 0;
    double Longitude = 0;
    std::shared_ptr<KorReportObjects::TKorCaption> Caption; // none: a position without caption
};
using TCoordinateArray = std::vector<TCoordinateEntry>;

// Colour texts of the list: the colour-constant names of the window framework, else "$"
// and 8 hexadecimal digits. Parsing raises EReadError for a text that is neither.
QString ColorToText(uint32_t Color);
uint32_t TextToColor(const QString& Text);

QString CoordinatesToText(const TCoordinateArray& List);
// Appends what the text holds to List. A text that does not parse raises the reader's
// error (EReadError); the coordinates read before the fault stay in List.
void TextToCoordinates(const QString& Text, TCoordinateArray& List);

} // namespace OrvelaReportObjects
