// The frame is below the program's core, like the modules it serves.
#include "app/core/ProgSettings.h"
#include "controls/dialogs/Progress.h"
