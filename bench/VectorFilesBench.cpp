// Reading and drawing vector map files as the vector map module loads them: a shapefile of
// about 50 MB (100,000 polylines of 30 vertices, with a small table) read into a list and
// drawn onto a 1000 x 1000 picture, and a DXF drawing of 200,000 lines read. The files are
// written once into FOTARIUM_VECTOR_BENCH_DIR (a temporary folder without it), so the same
// files can be given to other tools for comparison:
//
//   FOTARIUM_VECTOR_BENCH_DIR=/tmp/vb build/bench/bench_vectorfiles
//   time ogrinfo -al -q /tmp/vb/roads.shp; time shpdump /tmp/vb/roads.shp >/dev/null
//   time ogrinfo -al -q /tmp/vb/plan.dxf

#include "kartiva/vector/DXFReader.h"
#include "kartiva/vector/ShapeFile.h"
#include "kartiva/vector/VectorDraw.h"
#include "kartiva/vector/VectorList.h"
#include "kartiva/vector/VectorObjectStyle.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <cstring>
#include <memory>
#include <random>

namespace {

constexpr int kLines = 100000;
constexpr int kVertices = 30;
constexpr int kDXFLines = 200000;

// Appends the low byte first whatever the host's byte order; going through unsigned keeps the
// shifts well defined for negative values. 1000 (0x3E8) becomes E8 03 00 00.
void LE32(QByteArray& b, int32_t v)
{
    const uint32_t u = uint32_t(v);
    const char c[4] = {char(u), char(u >> 8), char(u >> 16), char(u >> 24)};
    b.append(c, 4);
}
// The high byte goes first, which shapefiles use for record headers, lengths and the file code,
// while the rest is little-endian: 9994 (0x270A) becomes 00 00 27 0A.
void BE32(QByteArray& b, int32_t v)
{
    const uint32_t u = uint32_t(v);
    const char c[4] = {char(u >> 24), char(u >> 16), char(u >> 8), char(u)};
    b.append(c, 4);
}
// Copies the bytes in the host's own order, so the files are right only when written on a
// little-endian machine.
void Double(QByteArray& b, double d)
{
    char c[8];
    std::memcpy(c, &d, 8);
    b.append(c, 8);
}

// Settled on the first call and kept for the whole run. The static temporary folder must be
// declared before the path that is taken from it, and is removed with its files at exit; a folder
// given by the variable stays.
const QString& Folder()
{
    static QTemporaryDir temporary;
    static const QString folder = [] {
        const QByteArray given = qgetenv("FOTARIUM_VECTOR_BENCH_DIR");
        const QString path = given.isEmpty() ? temporary.path() : QString::fromLocal8Bit(given);
        QDir().mkpath(path);
        return path;
    }();
    return folder;
}

// Random walks over a 100 km square.
QString ShapeFile()
{
    const QString path = Folder() + QStringLiteral("/roads.shp");
    // Only roads.shp is looked for: when it exists, the index and table are not written either.
    // After a change to the constants or the layout, the old files have to be deleted for it to
    // take effect.
    if (QFile::exists(path))
        return path;
    std::mt19937 rng(62);
    std::uniform_real_distribution<double> start(0, 100000), step(-50, 50);
    QByteArray body, index;
    // Per record: 8 bytes of header, 44 for type, box and the two counts, 4 for the part's start,
    // 16 per vertex. With 30 vertices that is 536 bytes, 53.6 MB in all.
    body.reserve(kLines * (8 + 44 + 4 + 16 * kVertices));
    for (int i = 0; i < kLines; ++i) {
        QByteArray c;
        LE32(c, 3);
        for (int k = 0; k < 4; ++k)
            Double(c, 0);
        LE32(c, 1);
        LE32(c, kVertices);
        LE32(c, 0);
        double x = start(rng), y = start(rng);
        for (int v = 0; v < kVertices; ++v) {
            Double(c, x);
            Double(c, y);
            x += step(rng);
            y += step(rng);
        }
        // Offsets and lengths count 16-bit words, and the offset includes the 100-byte file
        // header. It must be taken before the record joins the body: the first record is at 50,
        // the second at (100 + 536) / 2 = 318.
        BE32(index, int32_t((100 + body.size()) / 2));
        BE32(index, int32_t(c.size() / 2));
        BE32(body, i + 1);
        BE32(body, int32_t(c.size() / 2));
        body += c;
    }
    // The index (.shx) is for the other tools; the reader does not use it.
    const auto header = [](qsizetype bodySize) {
        QByteArray h;
        BE32(h, 9994);
        h.append(20, '\0');
        BE32(h, int32_t((100 + bodySize) / 2));
        LE32(h, 1000);
        LE32(h, 3);
        for (double d : {0.0, 0.0, 100000.0, 100000.0, 0.0, 0.0, 0.0, 0.0})
            Double(h, d);
        return h;
    };
    QFile shp(path);
    shp.open(QIODevice::WriteOnly);
    shp.write(header(body.size()) + body);
    QFile shx(Folder() + QStringLiteral("/roads.shx"));
    shx.open(QIODevice::WriteOnly);
    shx.write(header(index.size()) + index);
    // A table of a name and a number per road.
    QByteArray dbf;
    dbf.append(char(3)).append(3, '\0');
    LE32(dbf, kLines);
    // Here 97 and 21 bytes: a 32-byte header, two 32-byte field descriptors and the end mark, then
    // per record a deletion flag and the two field widths. A changed field width must be changed
    // here too.
    const int headerSize = 32 + 2 * 32 + 1, recordSize = 1 + 12 + 8;
    dbf.append(char(headerSize & 0xFF)).append(char(headerSize >> 8)).append(char(recordSize)).append('\0');
    dbf.append(20, '\0');
    for (const auto& [name, type, len, dec] : {std::tuple{"NAME", 'C', 12, 0}, std::tuple{"WIDTH", 'N', 8, 1}}) {
        QByteArray d = QByteArray(name).leftJustified(11, '\0');
        d.append(type).append(4, '\0').append(char(len)).append(char(dec)).append(14, '\0');
        dbf += d;
    }
    dbf.append(char(0x0D));
    // The leading space marks a record as not deleted. Padding keeps every record at 21 bytes, as
    // the reader finds records by their fixed size; "Weg 99999" still fits its 12.
    for (int i = 0; i < kLines; ++i)
        dbf += ' ' + QByteArray("Weg ").append(QByteArray::number(i)).leftJustified(12, ' ') +
               QByteArray::number(2.5 + i % 10, 'f', 1).rightJustified(8, ' ');
    QFile table(Folder() + QStringLiteral("/roads.dbf"));
    table.open(QIODevice::WriteOnly);
    table.write(dbf);
    return path;
}

QString DXFFile()
{
    const QString path = Folder() + QStringLiteral("/plan.dxf");
    if (QFile::exists(path))
        return path;
    std::mt19937 rng(62);
    std::uniform_real_distribution<double> coord(0, 10000);
    QByteArray text = "0\nSECTION\n2\nENTITIES\n";
    for (int i = 0; i < kDXFLines; ++i) {
        // Codes and values alternate, one per line. Layers cycle through 20 names, and the colour
        // runs from 1 to 255, never reaching 0.
        text += "0\nLINE\n8\nLayer" + QByteArray::number(i % 20) + "\n62\n" + QByteArray::number(1 + i % 255);
        for (int code : {10, 20, 11, 21})
            text += '\n' + QByteArray::number(code) + '\n' + QByteArray::number(coord(rng), 'f', 3);
        text += '\n';
    }
    text += "0\nENDSEC\n0\nEOF\n";
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(text);
    return path;
}

void BM_ReadShapeFile(benchmark::State& state)
{
    // Makes the file before the timed loop, so that writing it is not measured.
    const QString path = ShapeFile();
    for (auto _ : state) {
        TVectorListImpl list;
        ReadShapeFile(list, path, 0, 0);
        benchmark::DoNotOptimize(list.Count());
    }
    // The rate is based on the .shp file's size alone.
    state.SetBytesProcessed(state.iterations() * QFile(path).size());
}
BENCHMARK(BM_ReadShapeFile)->Unit(benchmark::kMillisecond);

void BM_DrawShapeFile(benchmark::State& state)
{
    TVectorListImpl list;
    ReadShapeFile(list, ShapeFile(), 0, 0);
    TVectorObjectStyleImpl style;
    style.SetDefaultValues(vosStandard);
    QImage image(1000, 1000, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // Clearing the picture is part of the measured time, and gives each pass the same
        // background.
        image.fill(Qt::white);
        QPainter painter(&image);
        // The map's vertical bounds run from 100000 to 0 against the picture's 0 to 1000. One
        // pixel covers 100 map units, so a single step of a walk, at most 50 per axis, spans half
        // a pixel or less.
        DrawVectorList(list, {0, 100000, 100000, 0}, &painter, {0, 0, 1000, 1000}, int32_t(state.range(0)), style);
    }
}
BENCHMARK(BM_DrawShapeFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ReadDXF(benchmark::State& state)
{
    const QString path = DXFFile();
    for (auto _ : state) {
        // A new list each pass, so its building and its release are both timed.
        TVectorListImpl list;
        ReadDXFFile(list, path, 0, 0);
        benchmark::DoNotOptimize(list.Count());
    }
    state.SetBytesProcessed(state.iterations() * QFile(path).size());
}
BENCHMARK(BM_ReadDXF)->Unit(benchmark::kMillisecond);

} // namespace
