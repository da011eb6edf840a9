// Writes the C++ source that carries the slideshow module's files: the player movies made
// here as minimal valid movies, and the web files named on the command line.
//
//   slideshow_make_assets OUTPUT.cpp NAME=FILE ...

#include "platform/swf/SwfWriter.h"

#include <QFile>
#include <QList>
#include <QPair>

#include <cstdio>

using namespace platform::swf;

namespace {

SwfRect Stage(int Width, int Height)
{
    return {0, Width * TwipsPerPixel, 0, Height * TwipsPerPixel};
}

// The logic movie: compressed, version 6, one empty frame.
QByteArray Logic()
{
    SwfMovie movie(6, Stage(640, 480), 25, true);
    movie.ShowFrame();
    return movie.Finish();
}

// A loader: compressed, version 7, its stage at 25 frames per second, one action loading
// the design movie into level 0.
QByteArray Loader(int Width, int Height)
{
    SwfMovie movie(7, Stage(Width, Height), 25, true);
    movie.SetBackgroundColor(qRgb(255, 255, 255));
    movie.DoActionGetURL(QStringLiteral("ov_ds.swf"), QStringLiteral("_level0"));
    movie.ShowFrame();
    return movie.Finish();
}

// The detection movie of the start page: plain, version 4, one action opening the content page.
QByteArray Detection()
{
    SwfMovie movie(4, Stage(80, 80), 12, false);
    movie.SetBackgroundColor(qRgb(255, 255, 255));
    movie.DoActionGetURL(QStringLiteral("ov_ds_content.html"), QStringLiteral("_self"));
    movie.ShowFrame();
    return movie.Finish();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.cpp NAME=FILE ...\n", argv[0]);
        return 2;
    }
    QList<QPair<QByteArray, QByteArray>> resources{
        {"FLASH_LOGIC", Logic()},
        {"FLASH_LOADER_MODE_1_SWF", Loader(640, 480)},
        {"FLASH_LOADER_MODE_2_SWF", Loader(800, 600)},
        {"FLASH_LOADER_MODE_3_SWF", Loader(1024, 768)},
        {"FLASH_DETECTION", Detection()},
    };
    for (int i = 2; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        const qsizetype eq = arg.indexOf('=');
        QFile file(QString::fromLocal8Bit(arg.mid(eq + 1)));
        if (eq <= 0 || !file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", argv[i]);
            return 1;
        }
        resources.append({arg.left(eq), file.readAll()});
    }

    QByteArray out = "// Made by slideshow_make_assets; do not edit.\n#include \"modules/slideshow/SlideshowResources.h\"\n\nnamespace {\n";
    for (int r = 0; r < resources.size(); ++r) {
        out += "const unsigned char r" + QByteArray::number(r) + "[] = {";
        const QByteArray& data = resources[r].second;
        for (qsizetype i = 0; i < data.size(); ++i) {
            if (i % 20 == 0)
                out += "\n   ";
            out += ' ' + QByteArray::number(uint8_t(data[i])) + ',';
        }
        out += "\n};\n";
    }
    out += "} // namespace\n\nconst TSlideshowResourceEntry SlideshowResourceTable[] = {\n";
    for (int r = 0; r < resources.size(); ++r)
        out += "    {\"" + resources[r].first + "\", r" + QByteArray::number(r) + ", sizeof r" + QByteArray::number(r) + "},\n";
    out += "};\nconst int SlideshowResourceCount = " + QByteArray::number(resources.size()) + ";\n";

    QFile target(QString::fromLocal8Bit(argv[1]));
    if (!target.open(QIODevice::WriteOnly) || target.write(out) != out.size()) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
