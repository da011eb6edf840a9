#pragma once
// Helpers shared by the XClasses sources only; everyone else includes XClasses.h.

#include "common/base/XClasses.h"

namespace xclasses_internal {

[[noreturn]] inline void RaisePlain(const char* message)
{
    throw EListError(QString::fromLatin1(message));
}

[[noreturn]] inline void RaiseReadError()
{
    throw EReadError(QString::fromLatin1(SReadError));
}

} // namespace xclasses_internal
