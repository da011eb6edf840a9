#pragma once
// The screen cursors the album window registers once: 100 while pictures are dragged to
// be copied, 101 while pictures or waypoints are dragged to be placed on the map.

#include <QCursor>

inline constexpr int crAlbumDragCopy = 100;     // "CR_DRAGCOPY"
inline constexpr int crAlbumDragPosition = 101; // "CR_DRAGPOSITION"

// The registered cursor of that number; the arrow for any other number.
const QCursor& AlbumScreenCursor(int Number);
