// Feeds arbitrary settings texts to the record reader of the presentation modules. The
// first byte picks the fields a module would read in turn; the rest is the stored text,
// read both as digit pairs and as raw bytes. Reading never fails and never reads past the
// record; what was read, written again, reads back the same (or is refused when a text no
// longer fits its count).

#include "modules/frame/SettingsRecord.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <variant>
#include <vector>

namespace {

// A four-byte integer, apart from the bytes and words kept as int.
struct TInteger {
    int32_t Value;
};
using TValue = std::variant<int, TInteger, QString, Guid>;

std::vector<TValue> ReadAll(TSettingsReader& Reader, uint8_t Script)
{
    std::vector<TValue> values;
    for (int step = 0; step < 24 && !Reader.AtEnd(); ++step) {
        const int before = Reader.Remaining();
        switch ((Script >> (step % 4) * 2) & 3) {
        case 0: {
            int v = 0;
            if (Reader.ReadByte(v))
                values.emplace_back(v);
            break;
        }
        case 1: {
            int v = 0;
            if (Reader.ReadWord(v))
                values.emplace_back(v);
            break;
        }
        case 2: {
            int32_t v = 0;
            if (Reader.ReadInteger(v))
                values.emplace_back(TInteger{v});
            break;
        }
        default: {
            QString v;
            if (step % 3 == 2) {
                Guid g;
                if (Reader.ReadGuid(g))
                    values.emplace_back(g);
            } else if (Reader.ReadText(v)) {
                values.emplace_back(v);
            }
        }
        }
        if (Reader.Remaining() > before || Reader.Remaining() < 0)
            std::abort();
        if (Reader.Remaining() == before) {
            // Nothing fitted: the next kinds may; a single byte always does.
            int b = 0;
            if (Reader.ReadByte(b))
                values.emplace_back(b);
        }
    }
    return values;
}

void RoundTrip(const std::vector<TValue>& Values)
{
    TSettingsWriter w;
    try {
        for (const TValue& v : Values) {
            if (const int* i = std::get_if<int>(&v))
                *i > 255 ? w.WriteWord(*i) : w.WriteByte(*i);
            else if (const TInteger* n = std::get_if<TInteger>(&v))
                w.WriteInteger(n->Value);
            else if (const QString* t = std::get_if<QString>(&v))
                w.WriteText(*t);
            else if (const Guid* g = std::get_if<Guid>(&v))
                w.WriteGuid(*g);
        }
    } catch (const ESettingsRecordError&) {
        return; // an older text that no longer fits its count as UTF-8: refused, not cut
    }
    TSettingsReader r(w.Text());
    for (const TValue& v : Values) {
        if (const int* i = std::get_if<int>(&v)) {
            int back = -1;
            const bool ok = *i > 255 ? r.ReadWord(back) : r.ReadByte(back);
            if (!ok || back != *i)
                std::abort();
        } else if (const TInteger* n = std::get_if<TInteger>(&v)) {
            int32_t back = 0;
            if (!r.ReadInteger(back) || back != n->Value)
                std::abort();
        } else if (const QString* t = std::get_if<QString>(&v)) {
            QString back;
            if (!r.ReadText(back) || back != *t)
                std::abort();
        } else if (const Guid* g = std::get_if<Guid>(&v)) {
            Guid back;
            if (!r.ReadGuid(back) || !(back == *g))
                std::abort();
        }
    }
    if (!r.AtEnd())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t script = data[0];
    const QByteArray rest(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    TSettingsReader text(QString::fromLatin1(rest));
    RoundTrip(ReadAll(text, script));
    TSettingsReader bytes(rest);
    RoundTrip(ReadAll(bytes, script));
    return 0;
}
