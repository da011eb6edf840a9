#pragma once
// The module includes its own page-design engine.
#include "modules/photobook/design/PageDesign.h"
