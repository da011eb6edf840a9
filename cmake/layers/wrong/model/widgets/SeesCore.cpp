// Shared widgets are passed what the program knows, never reach into it.
#include "app/core/OrvelaGlobals.h"
#include "controls/skin/NewSkinedControls.h"
#include "model/presentation/MapEntries.h"
