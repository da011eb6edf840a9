// Feeds arbitrary bytes to the reader of the import list file: every input must end in a
// list of paths or a clean exception, and a list that was read must write and read back
// to itself.

#include "app/ui/CommandLine.h"

#include "common/base/XClasses.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TMemoryStream stream(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    QStringList paths;
    try {
        paths = ReadListFile(stream);
    } catch (const Exception&) {
        return 0; // malformed: a clear error is the expected outcome
    }
    // A wide text may hold halves of surrogate pairs that no UTF-8 text can carry.
    for (QString& path : paths)
        path = QString::fromUtf8(path.toUtf8());
    TMemoryStream again(WriteListFile(paths));
    if (ReadListFile(again) != paths)
        std::abort();
    return 0;
}
