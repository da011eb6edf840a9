#pragma once
// What the dummy plug-in modules of the tests were asked, in order. Each library exports
// GetDummyCalls, which copies its own log into *Calls.

#include <QStringList>

using TGetDummyCalls = void (*)(QStringList* Calls);
