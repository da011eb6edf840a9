// The loader's payload header reader and the ELF image end on arbitrary bytes.

#include "shell/loader/LoaderPayload.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TPayloadHeader header;
    std::string error;
    // The header as the loader hands it on: exactly its own size, and a payload of what
    // the input holds beyond it (the first byte chooses how much).
    const uint64_t extra = size ? uint64_t(data[0]) << 8 : 0;
    if (ParsePayloadHeader(data, size, size + extra, header, error)) {
        uint64_t total = header.HeaderSize;
        for (const TPayloadFile& f : header.Files) {
            total += f.Size;
            // "..x" is a plain name; only a ".." part leaves the folder.
            if (f.Name.empty() || f.Name[0] == '/' || ("/" + f.Name + "/").find("/../") != std::string::npos)
                __builtin_trap();
        }
        if (total > size + extra || header.RunIndex >= header.Files.size())
            __builtin_trap();
    }
    (void)ElfImageEnd(data, size, size);
    return 0;
}
