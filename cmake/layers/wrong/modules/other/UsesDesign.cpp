// A module may include the frame and the page-design engine kept in another module's folder.
#include "modules/frame/OutputModule.h"
#include "modules/photobook/design/PageDesign.h"
