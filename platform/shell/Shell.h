#pragma once
// Desktop facilities of the shell stand-in, over the freedesktop settings tools.

#include <QString>

#include <cstdint>

namespace platform::shell {

// Sets the desktop wallpaper through the desktop's settings tool (style 0 centre, 1 tile,
// 2 stretch, 3 keep aspect, else zoom); raises Exception when the tool refuses.
void SetDesktopWallpaper(const QString& FileName, uint8_t Style);

} // namespace platform::shell
