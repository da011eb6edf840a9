#include "platform/com/ComReg.h"

namespace platform::com {

// Placeholder until the registry stand-in is available.
void RegisterComClass(const TComClassInfo&, const QString&, bool) {}
void UnregisterComClass(const TComClassInfo&) {}
std::optional<Guid> RegisteredClassOfProgID(const QString&) { return std::nullopt; }
QString RegisteredProgIDOfClass(const Guid&) { return {}; }
QString RegisteredInprocServer(const Guid&) { return {}; }
QString RegisteredLocalServer(const Guid&) { return {}; }

} // namespace platform::com
