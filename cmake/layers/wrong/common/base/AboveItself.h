#pragma once
#include "app/core/OrvelaClient.h"
