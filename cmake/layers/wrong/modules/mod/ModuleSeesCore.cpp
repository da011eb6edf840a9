#include "app/core/UserSettings.h"
#include "app/model/OrvelaIntf.h"
