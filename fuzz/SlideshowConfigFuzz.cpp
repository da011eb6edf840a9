// Feeds arbitrary texts to the two readers of the slideshow's settings: the general record
// and the item record, each as stored text and as the digit pairs of raw bytes. Reading
// never fails; what was read, written again, reads back the same (unless a text read from
// an older record no longer fits its count as UTF-8, which writing refuses; and the map
// kind of a record without one is written as the kind every reader takes for automatic).

#include "modules/frame/SettingsRecord.h"
#include "modules/slideshow/SlideshowConfig.h"
#include "common/base/XTextHelpers.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void Check(const QString& Text)
{
    const TGeneralConfig general = DecodeGeneralConfig(Text);
    // A record too short for the map byte keeps "no choice made" (-1), which is written as
    // its low four bits.
    TGeneralConfig expected = general;
    expected.MapKind &= 0x0F;
    try {
        if (!(DecodeGeneralConfig(EncodeGeneralConfig(general)) == expected))
            std::abort();
    } catch (const ESettingsRecordError&) {
    }
    const TItemConfig item = DecodeItemConfig(Text);
    if (item.ItemAudio > 3 || item.Interval < 0 || item.Interval > 0xFFFF || item.ConvertAudio != 0)
        std::abort();
    if (!(DecodeItemConfig(EncodeItemConfig(item)) == item))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    Check(QString::fromLatin1(bytes));
    Check(StrToHex(bytes));
    return 0;
}
