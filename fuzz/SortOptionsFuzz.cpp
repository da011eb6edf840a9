// Feeds arbitrary text to the sort options reader: every input must end in options or a
// clean exception, and the text written from options must read back to itself.

#include "model/OrvelaOptions.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    ComPtr<TOrvelaSortOptions> options = TOrvelaSortOptions::Create();
    try {
        options->SetAsText(text);
    } catch (const Exception&) {
        return 0; // malformed: a clear error is the expected outcome
    }
    for (int i = 0; i < options->GetCount(); ++i) {
        (void)options->GetField(i);
        (void)options->GetDescending(i);
    }
    const QString written = options->GetAsText();
    ComPtr<TOrvelaSortOptions> back = TOrvelaSortOptions::Create();
    back->SetAsText(written);
    if (back->GetAsText() != written || back->GetCount() != options->GetCount())
        std::abort();
    return 0;
}
