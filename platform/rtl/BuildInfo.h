#pragma once
// Folders of the development build the program was compiled in.

#include <QString>

namespace platform::buildinfo {

QString SourceDir();   // the project's source tree
QString BinaryDir();   // the build tree
QString BinDir();      // where the program, plug-ins and component libraries are built
QString RegistryDir(); // machine and class hives of the development build

} // namespace platform::buildinfo
