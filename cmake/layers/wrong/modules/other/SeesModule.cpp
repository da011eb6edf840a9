// Modules share their frame, never each other.
#include "modules/frame/ModuleFrame.h"
#include "modules/mod/ModuleSeesCore.h"
