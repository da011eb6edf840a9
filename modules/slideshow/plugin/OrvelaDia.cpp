// orveladia: the slideshow presentation module as a library of its own.

#include "modules/slideshow/SlideshowModule.h"

FOTARIUM_OUTPUT_MODULE(TSlideshowModule)
