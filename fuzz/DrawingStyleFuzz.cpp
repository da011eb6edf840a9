// Feeds arbitrary text to a drawing style's SetConfig, as stored styles of vector layers
// reach it: every input must end in a style or a clean exception, a stored BitmapHandle
// must never be used unless the handle table holds a picture under it, and what a style
// writes must read back.

#include "fuzz/FuzzSupport.h"
#include "kartiva/vector/VectorObjectStyle.h"
#include "platform/xml/XmlDom.h"

#include <QDir>
#include <QImage>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// Bitmap files are looked up in a scratch folder holding one small picture; inputs naming
// files elsewhere are left out, so that no run reads a device or a stranger's file.
bool NamesOnlyLocalFiles(const QString& text)
{
    try {
        const auto doc = platform::xml::XmlDocument::ParseText(text);
        for (const auto& element : doc.Root().Children()) {
            const QString file = element.Attribute(QStringLiteral("Bitmap"));
            if (file.contains(QLatin1Char('/')) || file.contains(QLatin1Char('\\')) || file.startsWith(QLatin1Char('.')))
                return false;
        }
    } catch (const Exception&) {
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        const QString& folder = fuzzsupport::ScratchFolder("drawing_style");
        QImage pixel(2, 1, QImage::Format_RGB32);
        pixel.fill(0xFF8040C0u);
        pixel.save(folder + QStringLiteral("/a.png"));
        return QDir::setCurrent(folder);
    }();
    if (!ready)
        std::abort();
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    if (!NamesOnlyLocalFiles(text))
        return 0;
    TVectorObjectStyleImpl style;
    try {
        style.SetConfig(text);
    } catch (const Exception&) {
        return 0; // malformed: a clear error is the expected outcome
    }
    if (style.Get_Point_Bitmap() && !VectorBitmapFromHandle(style.Get_Point_Bitmap()))
        std::abort();
    if (style.Get_Area_Bitmap() && !VectorBitmapFromHandle(style.Get_Area_Bitmap()))
        std::abort();
    // What was written must read without an exception. A value the reader does not take
    // (a size narrowed to 0 or below, a negative colour) drops out on the first way round;
    // from then on writing and reading are stable.
    TVectorObjectStyleImpl back;
    back.SetConfig(style.GetConfig());
    const QString written = back.GetConfig();
    TVectorObjectStyleImpl again;
    again.SetConfig(written);
    if (again.GetConfig() != written || again.AssignedMask() != back.AssignedMask())
        std::abort();
    return 0;
}
