// The entry points of the GPS library as an in-process component library. Each class
// registers itself with the library's server beside its implementation.

#include "platform/com/ComServ.h"

FOTARIUM_COM_SERVER_EXPORTS()
