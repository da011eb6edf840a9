#pragma once
// The preview page of the properties panel: where the current picture is drawn and what
// the pane shows while there is none.

#include <QRect>
#include <QString>

#include <cstdint>

struct TAlbumFormState;

extern const char* const SNoPictureSelected; // "No picture selected"

// The rectangle a picture of Width x Height is drawn into inside Pane: scaled to fit but
// never enlarged, centred (Factor receives the scale).
QRect PreviewRect(int Width, int Height, const QRect& Pane, double* Factor = nullptr);

// The cache class the preview takes the current picture from: the display or original
// picture for single pictures and series, the thumbnail for other files; -1 for none.
int PreviewClass(const TAlbumFormState& State);

// The text shown without a loaded picture.
QString PreviewEmptyText(const TAlbumFormState& State);
