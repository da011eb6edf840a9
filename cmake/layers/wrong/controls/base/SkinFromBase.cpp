#include "controls/skin/NewSkinedControls.h"
#include "common/graphics/KorGraphics.h"
