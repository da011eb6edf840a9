// A test plays the host (app/core), never the program's windows.
#include "app/core/DBServer.h"
#include "app/core/tests/module/DummyModules.h"
#include "app/ui/AlbumForm.h"
#include "platform/testing/TestSupport.h"
