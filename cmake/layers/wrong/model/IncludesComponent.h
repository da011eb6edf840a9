// The contract may declare components through their type libraries, never through their code.
#include "kartiva/gpsintf/KartivaGPS_TLB.h"
#include "kartiva/gps/CoordConv.h"
