// Feeds arbitrary bytes to the codec definition reader as a definition file: every input
// must end in format lists or a clean exception, and the lists must answer every question
// about them. Element descriptions are parsed, never made into elements.

#include "controls/media/MultimediaLib.h"
#include "fuzz/FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 0;
    static QCoreApplication app(argc, nullptr);
    const QString file = fuzzsupport::ScratchFolder("codec_definitions") + QStringLiteral("/dscodecs.dat");
    fuzzsupport::WriteFile(file, QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    for (TMediaKind kind : {mkAudio, mkVideo}) {
        for (TMediaDirection direction : {mdPlayback, mdRecording}) {
            TFileFormats formats(kind, direction);
            try {
                formats.LoadDefinitions(file);
            } catch (const Exception&) {
                if (formats.GetCount() != 0)
                    std::abort(); // a failed load adds nothing
                continue;
            }
            (void)formats.GetFilter(false);
            (void)formats.GetFilter(true);
            for (int i = 0; i < formats.GetCount(); ++i) {
                TFileFormat* format = formats.GetFormat(i);
                if (format->GetCodecCount() == 0 || format->Description.isEmpty())
                    std::abort();
                (void)format->GetFilterText();
                for (const QString& ext : format->Extensions)
                    if (formats.IndexOfExtension(ext) < 0 || formats.IndexOfExtension(ext) > i)
                        std::abort();
                for (int c = 0; c < format->GetCodecCount(); ++c) {
                    const TFileFormatCodec* codec = format->GetCodec(c);
                    if (!codec->Available && codec->GetCount() != 0)
                        std::abort();
                    try {
                        format->SetCodecIndex(c);
                    } catch (const EMultimedia&) {
                        if (codec->Available)
                            std::abort();
                    }
                }
            }
        }
    }
    return 0;
}
