#include "platform/imaging/Imaging.h"

#include <gtest/gtest.h>

TEST(ImagingStartup, NestedStartupAndShutdown)
{
    platform::imaging::Startup();
    platform::imaging::Startup();
    platform::imaging::Shutdown();
    platform::imaging::Shutdown();
}
