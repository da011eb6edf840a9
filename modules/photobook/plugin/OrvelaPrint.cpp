// orvelaprint: the photobook presentation module as a library of its own.

#include "modules/photobook/PhotobookModule.h"

FOTARIUM_OUTPUT_MODULE(TPhotobookModule)
