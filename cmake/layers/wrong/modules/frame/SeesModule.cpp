// The frame is below every module: it includes none of them.
#include "model/widgets/PrintHelpers.h"
#include "modules/mod/ModuleSeesCore.h"
