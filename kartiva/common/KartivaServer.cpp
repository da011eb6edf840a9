// The in-process server libkartiva.so: its classes are served from load on.

#include "kartiva/common/KartivaClasses.h"
#include "platform/com/ComServ.h"

namespace {
const bool registered = (AddKartivaFactories(), true);
}

extern "C" {
FOTARIUM_COM_SERVER_EXPORTS()
}
