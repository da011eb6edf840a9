// Feeds arbitrary bytes to the picture readers of the codec unit (SGI, Targa, PCX, PBM,
// PGM, PPM and the run-length BMP path): every input must end in a picture or a clean
// exception, never in a crash, an out-of-bounds access or a huge allocation. The first
// byte picks the reader.

#include "common/graphics/KorGraphicCodecs.h"
#include "common/graphics/mcmImage.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    try {
        std::unique_ptr<TmcmImage> reader;
        switch (data[0] % 7) {
        case 0: reader = std::make_unique<TmcmSGIImage>(); break;
        case 1: reader = std::make_unique<TmcmTargaImage>(); break;
        case 2: reader = std::make_unique<TmcmPCXImage>(); break;
        case 3: reader = std::make_unique<TmcmPxMImage>(12); break;
        case 4: reader = std::make_unique<TmcmPxMImage>(13); break;
        case 5: reader = std::make_unique<TmcmPxMImage>(15); break;
        default: {
            RegisterKorGraphicCodecs();
            TMemoryStream stream(bytes);
            TKorImageInfo info;
            if (TKorGraphicCodec::ClassOf<TKorGraphicCodecBmp>()->CanRead(&stream)) {
                GpImage image = TKorGraphicCodec::ClassOf<TKorGraphicCodecBmp>()->LoadImage(&stream, info, false);
                // Other than run-length bitmaps decode on first use: read every pixel.
                platform::imaging::BitmapData bits;
                if (platform::imaging::BitmapLockBits(image, nullptr, platform::imaging::ImageLockModeRead,
                                                      PixelFormat32bppARGB, &bits) == platform::imaging::Ok)
                    platform::imaging::BitmapUnlockBits(image, &bits);
            }
            return 0;
        }
        }
        reader->LoadFromBytes(bytes);
        (void)reader->Bitmap().pixel(0, 0);
    } catch (const Exception&) {
        // Malformed input: a clear error is the expected outcome.
    }
    return 0;
}
