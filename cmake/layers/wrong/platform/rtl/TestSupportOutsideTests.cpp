#include "platform/testing/TestSupport.h"
