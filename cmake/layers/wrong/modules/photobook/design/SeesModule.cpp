// The page-design engine serves two modules: it includes the frame, neither module, and no
// test support outside tests.
#include "modules/frame/OutputModule.h"
#include "modules/photobook/PhotobookModule.h"
#include "modules/frame/tests/kit/FrameKit.h"
