#include "kartiva/map/DestinationLayer.h"
