#include "platform/testing/TestSupport.h"

namespace testsupport {

ScopedRegistryDir::ScopedRegistryDir()
    : saved_(qgetenv("FOTARIUM_REGISTRY_DIR")), hadValue_(qEnvironmentVariableIsSet("FOTARIUM_REGISTRY_DIR"))
{
    qputenv("FOTARIUM_REGISTRY_DIR", dir_.path().toLocal8Bit());
}

ScopedRegistryDir::~ScopedRegistryDir()
{
    if (hadValue_)
        qputenv("FOTARIUM_REGISTRY_DIR", saved_);
    else
        qunsetenv("FOTARIUM_REGISTRY_DIR");
}

} // namespace testsupport
