#include "platform/imaging/Imaging.h"
