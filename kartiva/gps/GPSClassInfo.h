#pragma once
// The registration record of one of the library's own classes, read off the type library's
// class table so that ProgID, description and identifier have one source.

#include "kartiva/gpsintf/KartivaGPS_TLB.h"
#include "platform/com/ComObj.h"

TComClassInfo GPSClassInfo(const char* CoClass);
