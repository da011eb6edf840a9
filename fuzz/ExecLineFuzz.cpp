// Feeds arbitrary Exec lines to the desktop-entry splitter: each ends in an argument list
// whose program is not empty, or in a refusal; the file is always one argument of its own
// or part of one.

#include "app/dialogs/KorOpenWith.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString exec = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString file = QStringLiteral("/tmp/a \"b\" $(touch x) c.jpg");
    const auto args = SplitExecLine(exec, file, QStringLiteral("Name"), QStringLiteral("icon"),
                                    QStringLiteral("/e.desktop"));
    if (args) {
        if (args->isEmpty() || args->first().isEmpty())
            std::abort();
        bool hasFile = false;
        for (const QString& a : *args)
            hasFile = hasFile || a.contains(file);
        if (!hasFile)
            std::abort();
    }
    return 0;
}
