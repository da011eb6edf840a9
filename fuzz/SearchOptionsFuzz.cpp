// Feeds arbitrary text to the search options reader: every input must end in options or a
// clean exception, and options written as XML must read back to the same XML.

#include "model/OrvelaOptions.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Stored search options are text; UTF-8 reaches every character.
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    ComPtr<TOrvelaSearchOptions> options = TOrvelaSearchOptions::Create();
    try {
        options->SetAsXML(text);
    } catch (const Exception&) {
        return 0; // malformed: a clear error is the expected outcome
    }
    const QString written = options->GetAsXML();
    ComPtr<TOrvelaSearchOptions> back = TOrvelaSearchOptions::Create();
    back->SetAsXML(written); // what was written must read, without an exception
    if (back->GetAsXML() != written)
        std::abort();
    return 0;
}
