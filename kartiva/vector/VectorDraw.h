#pragma once
// Drawing a vector list into a canvas: sourceArea (local coordinates, Top the larger Y) is
// mapped onto destArea (pixels); each object is drawn with the cascade of styles from the
// default style down through its sets to its own.

#include "kartiva/vectorintf/Strovia_TLB.h"

class QPainter;
class TVectorListImpl;
class TVectorObjectStyleImpl;

// Draws nothing for an empty source or destination area, or a source whose Top lies below
// its Bottom. Failing drawing primitives are ignored.
void DrawVectorList(TVectorListImpl& list, const TDoubleRect& sourceArea, QPainter* dc, const TIntegerRect& destArea,
                    int32_t quality, const TVectorObjectStyleImpl& defaultStyle);
