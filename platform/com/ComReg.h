#pragma once
// Class registrations in HKEY_CLASSES_ROOT: CLSID\{...} with InprocServer32, LocalServer32,
// ProgID and TypeLib, and <ProgID>\CLSID.

#include "platform/com/ComObj.h"

#include <QString>
#include <optional>

namespace platform::com {

// Writes the keys of one class served by serverPath (InprocServer32 unless local). Under a
// staged installation (DESTDIR set, the path below it) the path without DESTDIR is written.
void RegisterComClass(const TComClassInfo& info, const QString& serverPath, bool localServer = false);
// The path a file staged below DESTDIR will have once installed; other paths as they are.
QString InstalledPath(const QString& path);
// Removes the class's keys and its ProgID key (when that still points to the class).
void UnregisterComClass(const TComClassInfo& info);

std::optional<Guid> RegisteredClassOfProgID(const QString& progId);
QString RegisteredProgIDOfClass(const Guid& clsid);
// The registered in-process library, or empty.
QString RegisteredInprocServer(const Guid& clsid);
// The registered server command line, or empty.
QString RegisteredLocalServer(const Guid& clsid);

} // namespace platform::com
