#include "modules/mod/ModuleSeesCore.h"
#include "app/model/OrvelaIntf.h"
