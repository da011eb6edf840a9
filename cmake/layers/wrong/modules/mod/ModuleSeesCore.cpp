#include "app/core/UserSettings.h"
#include "app/model/OrvelaIntf.h"
#include "app/maps/description/KartivaMapSchema.h"
