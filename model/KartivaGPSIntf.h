#pragma once
// What the application core uses of the GPS library and of the vector object library: the
// declarations of their type libraries. The libraries implement these interfaces; the core
// reaches them only through them.

#include "kartiva/gpsintf/KartivaGPS_TLB.h"
#include "kartiva/vectorintf/Strovia_TLB.h"
