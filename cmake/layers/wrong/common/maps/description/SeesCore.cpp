#include "app/core/OrvelaClient.h"
#include "common/maps/coordsys/CoordSys.h"
#include "common/base/XClasses.h"
