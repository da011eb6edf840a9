#include "app/core/OrvelaClient.h"
#include "app/maps/coordsys/CoordSys.h"
#include "common/base/XClasses.h"
