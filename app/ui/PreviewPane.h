#pragma once
// The preview page of the properties panel: where the current picture is drawn and what
// the pane shows while there is none.

#include <QRect>
#include <QString>

#include <cstdint>

class QPainter;
class TKorGraphic;
struct TAlbumFormState;

extern const char* const SNoPictureSelected; // "No picture selected"

// The rectangle a picture of Width x Height is drawn into inside Pane: scaled to fit but
// never enlarged, centred (Factor receives the scale).
QRect PreviewRect(int Width, int Height, const QRect& Pane, double* Factor = nullptr);

// The cache class the preview takes the current picture from: the display or original
// picture for single pictures and series, the thumbnail for other files; -1 for none.
int PreviewClass(const TAlbumFormState& State);

// Draws Graphic fitted into Pane: its filters on unless the user views original pictures
// (ViewImageState not 0), and on again afterwards.
void DrawPreviewGraphic(QPainter* Canvas, TKorGraphic* Graphic, const QRect& Pane, uint8_t ViewImageState);

// The text shown without a loaded picture.
QString PreviewEmptyText(const TAlbumFormState& State);
