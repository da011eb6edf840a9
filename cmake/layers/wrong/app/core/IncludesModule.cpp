#include "modules/mod/ModuleSeesCore.h"
#include "model/OrvelaIntf.h"
