// A type library declares; it sees nothing of the album model.
#include "model/OrvelaIntf.h"
