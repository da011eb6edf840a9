#pragma once
// Helpers shared by the tests of the XClasses lists.

#include "common/base/XClasses.h"

#include <QString>

namespace xclassestest {

// Counts its own destruction, to see which list frees what.
struct Tracked : TObject {
    explicit Tracked(int* counter) : counter_(counter) {}
    ~Tracked() override { ++*counter_; }
    int* counter_;
};

// Message of the EListError that f raises, or "<no error>".
template <class F>
QString ListErrorText(F&& f)
{
    try {
        f();
    } catch (const EListError& e) {
        return e.Message();
    }
    return QStringLiteral("<no error>");
}

} // namespace xclassestest
