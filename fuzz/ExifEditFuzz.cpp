// Feeds arbitrary files to the EXIF metadata edit of the GPS writer, as a JPEG and as a
// TIFF, with a position to write and a tag to remove: each input must end in an edited file
// or a refusal, never in a crash or an out-of-bounds access; an edited file begins as the
// original did.

#include "common/exif/ExifEdit.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const QByteArray file(reinterpret_cast<const char*>(Data), qsizetype(Size));
    const TExifEdit position{{{1, 2, QByteArray("N\0", 2)},
                              {2, 5, QByteArray("\x33\0\0\0\1\0\0\0\x1e\0\0\0\1\0\0\0\0\0\0\0\xe8\x03\0\0", 24)}},
                             {{0, 1, QByteArray("\2\2\0\0", 4)}},
                             {}};
    const TExifEdit removal{{}, {}, {274}};
    for (TExifFileKind kind : {TExifFileKind::Jpeg, TExifFileKind::Tiff})
        for (const TExifEdit* edit : {&position, &removal}) {
            TEditedFile result;
            QString reason;
            if (!EditExif(file, file.size(), kind, *edit, result, reason)) {
                if (reason.isEmpty() || !result.Pieces.empty())
                    std::abort(); // a refusal says why and leaves nothing
                continue;
            }
            QByteArray whole;
            for (QByteArrayView piece : result.Pieces)
                whole += piece;
            if (whole.size() < 2 || whole.left(2) != file.left(2))
                std::abort();
        }
    return 0;
}
