#pragma once
// Imaging stand-in: reference-counted bitmaps with the pixel layouts the graphics engine
// expects, lock bits, palettes, property items, codecs and drawing.

namespace platform::imaging {

// Process-wide start and end of the imaging layer. Startup may be called more than once;
// each call needs its Shutdown.
void Startup();
void Shutdown();

} // namespace platform::imaging
