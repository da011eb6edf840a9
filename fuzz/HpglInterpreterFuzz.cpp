// Feeds arbitrary plot files to the HPGL interpreter and draws what it makes: every input
// must end in a drawing or a clean exception, with a bounded number of points.

#include "platform/cad/HpglDrawing.h"

#include <QImage>
#include <QPainter>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray plot(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const std::vector<platform::cad::HpglItem> items = platform::cad::ParseHpgl(plot);
        qsizetype points = 0;
        for (const platform::cad::HpglItem& item : items)
            points += item.Points.size();
        if (points > platform::cad::MaxHpglPoints + 4096)
            __builtin_trap();
    } catch (const Exception&) {
    }
    return 0;
}
