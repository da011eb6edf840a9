// The SWF writer judged by its own reader and by hand-decoded bytes: the header of plain
// and compressed movies, the bit-packed rectangle, the 8.8 rate, both bitmap formats with
// transparency over black, the bitmap-filled rectangle, placing, actions, and the reader
// refusing malformed files.

#include "platform/swf/SwfReader.h"
#include "platform/swf/SwfWriter.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace platform::swf;

namespace {

// Red grows with x, green with y, and blue is their exclusive or, so swapped channels, rows or
// columns would change the picture. The quotients stay below 255: with W = 301 the last column has
// 300 * 255 / 301 = 254.
QImage Gradient(int W, int H)
{
    QImage image(W, H, QImage::Format_RGB32);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            image.setPixel(x, y, qRgb(x * 255 / W, y * 255 / H, (x ^ y) & 0xFF));
    return image;
}

} // namespace

TEST(SwfBits, PackedFieldsAndRectangleAsTheFormatLaysThemOut)
{
    SwfBitWriter w;
    w.WriteUnsigned(0b101, 3);
    w.WriteSigned(-2, 3); // 110
    w.WriteUnsigned(1, 1);
    // Seven bits are already written, so the top bit of 0xAB closes the first byte and the other
    // seven open the second. This checks a field that crosses a byte boundary.
    w.WriteUnsigned(0xAB, 8);
    EXPECT_EQ(w.Take(), QByteArray::fromHex("BB56")); // 1011 1011 0101 011 + one pad bit
    // Signed fields are two's complement, so 0 and -1 fit in the sign bit alone while 1 needs a
    // zero in front of it. 24000 lies between 2^14 and 2^15, which gives 15 bits and the sign.
    EXPECT_EQ(SwfBitWriter::SignedBits(0), 1);
    EXPECT_EQ(SwfBitWriter::SignedBits(-1), 1);
    EXPECT_EQ(SwfBitWriter::SignedBits(1), 2);
    EXPECT_EQ(SwfBitWriter::SignedBits(24000), 16);
    EXPECT_EQ(SwfBitWriter::SignedBits(-24000), 16);

    // 640 x 480 pixels: 12800 x 9600 twips need 15 bits each (0 needs 1): 5 + 4 x 15 bits.
    const QByteArray rect = EncodeRect({0, 12800, 0, 9600});
    // 65 bits fill eight bytes and one bit of a ninth; the rest of that byte is padding.
    EXPECT_EQ(rect.size(), 9);
    // The first five bits of a rectangle hold the width shared by its four fields.
    EXPECT_EQ(uint8_t(rect[0]) >> 3, 15);
    qsizetype pos = 0;
    EXPECT_EQ(DecodeRect(rect, pos), (SwfRect{0, 12800, 0, 9600}));
    // The position moves past the padding bits too, to the byte where the next header field
    // begins.
    EXPECT_EQ(pos, 9);
    pos = 0;
    // The widest value sets the width of all four fields: -300000 needs 19 bits and the sign, so
    // -5, 7 and 1 are stored in 20 bits as well and must come back with their signs.
    EXPECT_EQ(DecodeRect(EncodeRect({-5, 7, -300000, 1}), pos), (SwfRect{-5, 7, -300000, 1}));
}

TEST(SwfMovie, HeaderOfPlainAndCompressedMovies)
{
    for (bool compressed : {false, true}) {
        SwfMovie movie(compressed ? 6 : 4, {0, 640 * 20, 0, 480 * 20}, 25, compressed);
        movie.SetBackgroundColor(qRgb(255, 255, 255));
        movie.ShowFrame();
        const QByteArray file = movie.Finish();
        EXPECT_EQ(file.left(3), compressed ? QByteArray("CWS") : QByteArray("FWS"));
        EXPECT_EQ(int(file[3]), compressed ? 6 : 4);
        // The length is little-endian. The last byte is widened to uint32_t before the shift, as
        // 24 places could otherwise reach the sign bit of an int.
        const uint32_t stated = uint8_t(file[4]) | uint8_t(file[5]) << 8 | uint8_t(file[6]) << 16 | uint32_t(uint8_t(file[7])) << 24;
        // The stated length is that of the uncompressed movie, so it equals the size on disk only
        // for the plain file. The fixed offset below also needs uncompressed bytes.
        if (!compressed) {
            EXPECT_EQ(stated, uint32_t(file.size()));
            // Rate 25.0 as 8.8: fraction byte first, right after the 9-byte rectangle.
            EXPECT_EQ(file.mid(17, 4), QByteArray::fromHex("00190100"));
        }
        const SwfMovieInfo info = ReadSwf(file);
        EXPECT_EQ(info.Compressed, compressed);
        EXPECT_EQ(info.FileLength, stated);
        EXPECT_EQ(info.Frame, (SwfRect{0, 12800, 0, 9600}));
        EXPECT_EQ(info.RateFixed, 25 * 256);
        EXPECT_EQ(info.FrameCount, 1);
        // The movie was given two tags; the third, End, is there without a call for it.
        ASSERT_EQ(info.Tags.size(), 3);
        EXPECT_EQ(info.Tags[0].Code, TagSetBackgroundColor);
        EXPECT_EQ(DecodeBackgroundColor(info.Tags[0]), qRgb(255, 255, 255));
        EXPECT_EQ(info.Tags[1].Code, TagShowFrame);
        EXPECT_EQ(info.Tags[2].Code, TagEnd);
    }
    // Compression came with version 6.
    EXPECT_THROW(SwfMovie(5, {}, 1, true), ESwfError);
}

TEST(SwfMovie, BitmapsOfBothFormatsReadBackEqual)
{
    const QImage rgb = Gradient(301, 7); // odd width: rows of format 3 are padded
    QImage indexed(301, 7, QImage::Format_Indexed8);
    // Entry 3 has a colour but alpha 0, which tells blending over black from merely dropping the
    // alpha.
    indexed.setColorTable({qRgb(0, 0, 0), qRgb(250, 10, 20), qRgb(1, 2, 3), qRgba(200, 100, 50, 0)});
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 301; ++x)
            indexed.setPixel(x, y, uint((x + y) % 4));
    QImage halfClear(4, 2, QImage::Format_ARGB32);
    halfClear.fill(qRgba(200, 100, 50, 128));

    SwfMovie movie(6, {0, 6020, 0, 140}, 1, true);
    // Character ids count up from 1 in the order of definition.
    EXPECT_EQ(movie.DefineBitsLossless(rgb), 1);
    EXPECT_EQ(movie.DefineBitsLossless(indexed), 2);
    EXPECT_EQ(movie.DefineBitsLossless(halfClear), 3);
    movie.ShowFrame();
    const SwfMovieInfo info = ReadSwf(movie.Finish());
    const QList<SwfTag> bitmaps = info.TagsOf(TagDefineBitsLossless);
    ASSERT_EQ(bitmaps.size(), 3);
    // A short tag header has six bits for the length, where 63 announces the long form with a
    // 32-bit length after it.
    EXPECT_TRUE(bitmaps[0].LongHeader);

    const SwfBitmap a = DecodeBitsLossless(bitmaps[0]);
    EXPECT_EQ(a.CharacterId, 1);
    EXPECT_EQ(a.Format, BitmapFormat24Bit);
    EXPECT_EQ(a.Picture, rgb);

    const SwfBitmap b = DecodeBitsLossless(bitmaps[1]);
    EXPECT_EQ(b.Format, BitmapFormat8BitPalette);
    ASSERT_EQ(b.Picture.colorTable().size(), 4);
    // The transparent palette entry is black.
    EXPECT_EQ(b.Picture.colorTable()[3], qRgb(0, 0, 0));
    EXPECT_EQ(b.Picture.colorTable()[1], qRgb(250, 10, 20));
    // Entries 0 and 3 are both black by now, so the indices are compared: colours would not show
    // one taken for the other.
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 301; ++x)
            ASSERT_EQ(b.Picture.pixelIndex(x, y), (x + y) % 4);

    // Half transparent over black: the colour halved.
    const SwfBitmap c = DecodeBitsLossless(bitmaps[2]);
    const QRgb p = c.Picture.pixel(0, 0);
    // 200 * 128 / 255 is 100.4; the tolerance of 1 leaves the direction of rounding open.
    EXPECT_NEAR(qRed(p), 100, 1);
    EXPECT_NEAR(qGreen(p), 50, 1);
    EXPECT_NEAR(qBlue(p), 25, 1);

    EXPECT_THROW(movie.DefineBitsLossless(QImage()), ESwfError);
}

TEST(SwfMovie, BitmapShapePlacementAndActions)
{
    SwfMovie movie(7, {0, 24000, 0, 16000}, 1, true);
    // The picture has only 2 rows, while the shape below is given 800: its bounds must follow the
    // arguments and not the bitmap.
    const int bitmap = movie.DefineBitsLossless(Gradient(1200, 2));
    const int shape = movie.DefineBitmapShape(bitmap, 1200, 800);
    movie.PlaceObject(shape, 1);
    movie.DoActionGetURL(QStringLiteral("ov_ds.swf"), QStringLiteral("_level0"));
    // A shape wider than one straight edge can reach is drawn in pieces.
    const int wide = movie.DefineBitmapShape(bitmap, 5000, 10);
    movie.PlaceObject(wide, 2, 40, -60);
    movie.ShowFrame();
    const SwfMovieInfo info = ReadSwf(movie.Finish());

    const QList<SwfTag> shapes = info.TagsOf(TagDefineShape);
    ASSERT_EQ(shapes.size(), 2);
    const SwfBitmapShape s = DecodeBitmapShape(shapes[0]);
    EXPECT_EQ(s.ShapeId, shape);
    EXPECT_EQ(s.Bounds, (SwfRect{0, 24000, 0, 16000}));
    EXPECT_EQ(s.FillType, 0x41); // clipped bitmap
    EXPECT_EQ(s.BitmapId, bitmap);
    // Bitmap fills count one picture pixel as one twip, so a scale of 20 brings it back to a full
    // pixel.
    EXPECT_DOUBLE_EQ(s.BitmapMatrix.ScaleX, 20.0);
    EXPECT_DOUBLE_EQ(s.BitmapMatrix.ScaleY, 20.0);
    // The outline runs right, down, left and up, and repeats its first point to close.
    EXPECT_EQ(s.Path, (QList<QPoint>{{0, 0}, {24000, 0}, {24000, 16000}, {0, 16000}, {0, 0}}));
    const SwfBitmapShape w = DecodeBitmapShape(shapes[1]);
    // For the wide shape only the closing point and the far corner are checked, which leaves open
    // where the long edges are split.
    EXPECT_EQ(w.Path.back(), QPoint(0, 0));
    EXPECT_TRUE(w.Path.contains(QPoint(100000, 200)));

    const QList<SwfTag> places = info.TagsOf(TagPlaceObject2);
    ASSERT_EQ(places.size(), 2);
    const SwfPlacement p = DecodePlaceObject2(places[0]);
    EXPECT_EQ(p.Depth, 1);
    EXPECT_EQ(p.CharacterId, shape);
    // A placement without scaling leaves the scale fields out of its matrix.
    EXPECT_FALSE(p.Matrix.HasScale);
    EXPECT_EQ(p.Matrix.TranslateX, 0);
    const SwfPlacement q = DecodePlaceObject2(places[1]);
    EXPECT_EQ(q.Matrix.TranslateX, 40);
    EXPECT_EQ(q.Matrix.TranslateY, -60);

    const QList<SwfTag> actions = info.TagsOf(TagDoAction);
    ASSERT_EQ(actions.size(), 1);
    EXPECT_EQ(DecodeGetURLActions(actions[0]),
              (QList<QPair<QString, QString>>{{QStringLiteral("ov_ds.swf"), QStringLiteral("_level0")}}));
}

TEST(SwfReader, RefusesMalformedMovies)
{
    SwfMovie movie(6, {0, 200, 0, 200}, 12.5, false);
    movie.DefineBitsLossless(Gradient(10, 10));
    movie.ShowFrame();
    const QByteArray good = movie.Finish();
    // 12.5 in 8.8 form: 12 is 0x0C and the half is 0x80 of 256.
    EXPECT_EQ(ReadSwf(good).RateFixed, 0x0C80);

    QByteArray wrongLength = good;
    wrongLength[4] = char(uint8_t(wrongLength[4]) + 1);
    // The End tag is two zero bytes. The stated length is lowered by the same two, so that the
    // missing End is the only thing wrong.
    QByteArray noEnd = good.left(good.size() - 2);
    noEnd[4] = char(uint8_t(noEnd[4]) - 2);
    // The stated length 0x20 matches the 32 bytes of this file, so the refusal has to come from
    // the body, which is no zlib stream.
    QByteArray compressedGarbage = QByteArray("CWS\x06") + QByteArray::fromHex("20000000") + QByteArray(24, 'x');
    // Read as little-endian, the length is 0x7FFFFFFF, nearly 2 GiB claimed by a file of 32 bytes.
    QByteArray hugeCompressed = QByteArray("CWS\x06") + QByteArray::fromHex("FFFFFF7F") + QByteArray(24, 'x');
    // Twelve bytes end inside the rectangle: 200 twips need 9 bits, so it takes 5 + 36 bits, or 6
    // bytes from offset 8. The last case has one byte more than its header states.
    const QByteArray cases[] = {QByteArray(), QByteArray("GIF89a"), good.left(12), wrongLength, noEnd,
                                compressedGarbage, hugeCompressed, good + "x"};
    for (const QByteArray& bad : cases)
        EXPECT_THROW(ReadSwf(bad), ESwfError) << bad.toHex().left(40).toStdString();

    // A bitmap whose data is cut short.
    SwfTag cut = ReadSwf(good).TagsOf(TagDefineBitsLossless).front();
    // A zlib stream ends in a 4-byte checksum, so five bytes take that and one byte of the packed
    // data.
    cut.Body.chop(5);
    EXPECT_THROW(DecodeBitsLossless(cut), ESwfError);
}

TEST(SwfMovie, SavedFileReplacesAnOldOne)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("00001.swf"));
    {
        // The enclosing block closes this file, and so flushes its 100000 bytes, before the movie
        // is saved to the same path.
        QFile old(file);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(100000, 'o'));
    }
    SwfMovie movie(6, {0, 20, 0, 20}, 1, true);
    movie.ShowFrame();
    movie.SaveToFile(file);
    EXPECT_EQ(ReadSwfFile(file).FrameCount, 1);
    // A small size shows that the old content was cut off and not just overwritten at its start.
    EXPECT_LT(QFileInfo(file).size(), 100);
}
