// Feeds arbitrary bytes to the WSDL reader: every input must end in a document or a clean
// ESoapError, and every port it found must be found again by its names.

#include "platform/net/WsdlReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace platform::net;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    WsdlDocument d;
    try {
        d = WsdlDocument::Parse(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    } catch (const ESoapError&) {
        return 0;
    }
    for (const WsdlService& s : d.Services)
        for (const WsdlPort& p : s.Ports) {
            if (!d.FindPort(s.Name, p.Name))
                std::abort();
            for (const WsdlOperation& o : p.Operations)
                if (!p.FindOperation(o.Name))
                    std::abort();
        }
    return 0;
}
