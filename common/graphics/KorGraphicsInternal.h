#pragma once
// What the parts of the graphics engine (KorGraphics*.cpp) share among themselves; callers
// include KorGraphics.h.

#include "common/graphics/KorGraphics.h"

#include <memory>

namespace korgraphics {

// Pictures are read through a read-only file stream; its open error passes on.
std::unique_ptr<TStream> OpenForReading(const QString& FileName);
// The bytes from From on that such a stream has read already (empty for any other
// stream), so that the decoder need not read them again.
QByteArray PictureFileHead(TStream* Stream, int64_t From);

// Whether ConvertPixelFormat turns pixels of layout Source into layout Target.
bool Accepts(TGPPixelFormat Target, TGPPixelFormat Source);

} // namespace korgraphics
