#include "app/core/OrvelaClient.h"
