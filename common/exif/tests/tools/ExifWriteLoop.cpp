// Writes positions into one picture, over and over, for the writer's kill test: the test
// kills this process at a random moment and then looks at what the write left.
//   exif_write_loop <picture>                 writes until killed; "ready" once started
//   exif_write_loop <picture> <lat> <lon>     one write; prints "true" or the reason

#include "common/exif/ExifGps.h"

#include <QString>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr, "usage: exif_write_loop <picture> [<latitude> <longitude>]\n");
        return 2;
    }
    const QString picture = QString::fromLocal8Bit(argv[1]);
    if (argc == 4) {
        QString reason;
        const bool written = WriteGpsToImageFile(picture, std::atof(argv[2]), std::atof(argv[3]), &reason);
        std::printf("%s\n", written ? "true" : qPrintable(reason));
        return written ? 0 : 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    for (int i = 0;; ++i)
        if (!WriteGpsToImageFile(picture, 10 + i % 70, -(i % 170) - 0.5)) {
            std::printf("refused\n");
            return 1;
        }
}
