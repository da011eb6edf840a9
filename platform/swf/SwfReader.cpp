/*
 * Turns the bytes of a Flash movie into plain structures, raising ESwfError when the data runs out
 * or takes a form that is not read here. ReadSwf checks the eight header bytes, inflates the rest
 * if it is compressed and cuts it into tags whose bodies stay raw. The decoders that take a tag
 * work on such a body later, and first check the tag's code. Whole-byte fields go through
 * TByteReader and packed records through SwfBitReader. The two share no position, so code that
 * mixes them passes a byte offset across and takes it back once the bit reader is aligned.
 */
#include "platform/swf/SwfReader.h"

#include <QFile>
#include <QPoint>

#include <zlib.h>

namespace platform::swf {

namespace {

// Reads little-endian fields of a byte array, raising at its end.
class TByteReader {
public:
    // Only a reference to the array is kept, so the array must outlive the reader; a temporary
    // would leave it dangling.
    TByteReader(const QByteArray& Data, qsizetype Offset = 0) : data_(Data), pos_(Offset) {}
    void Need(qsizetype Count) const
    {
        // A count that exactly uses up the data passes. Negative counts are refused because a
        // 32-bit length from the file can turn negative where qsizetype has 32 bits.
        if (Count < 0 || pos_ + Count > data_.size())
            throw ESwfError(QStringLiteral("The movie ends unexpectedly."));
    }
    int U8()
    {
        Need(1);
        return uint8_t(data_[pos_++]);
    }
    int U16()
    {
        // The low byte is read in a statement of its own because C++ does not fix which operand of
        // | is evaluated first. Bytes 34 12 (hex) give 0x1234.
        const int lo = U8();
        return lo | U8() << 8;
    }
    uint32_t U32()
    {
        const uint32_t lo = uint32_t(U16());
        return lo | uint32_t(U16()) << 16;
    }
    QByteArray Bytes(qsizetype Count)
    {
        Need(Count);
        QByteArray out = data_.mid(pos_, Count);
        pos_ += Count;
        return out;
    }
    QString String()
    {
        // The terminator is found before anything is read, then stepped over, so two calls in a
        // row read two adjacent texts. An empty text takes one byte.
        const qsizetype end = data_.indexOf('\0', pos_);
        if (end < 0)
            throw ESwfError(QStringLiteral("A text of the movie has no end."));
        const QString text = QString::fromUtf8(data_.constData() + pos_, end - pos_);
        pos_ = end + 1;
        return text;
    }
    // A reference, so that DecodeBitmapShape can move the reader past a record which a bit reader
    // has consumed.
    qsizetype& Position() { return pos_; }
    bool AtEnd() const { return pos_ >= data_.size(); }

private:
    const QByteArray& data_;
    qsizetype pos_;
};

// Expected must be the exact size of the output: uncompress fails if the data needs more room, and
// a shorter result is caught by comparing the sizes afterwards.
QByteArray Inflate(const QByteArray& Data, qsizetype Expected)
{
    // A stated size beyond what zlib can make of the input is refused before allocating it.
    if (Expected < 0 || Expected > qsizetype(Data.size()) * 1100 + 1024 || Expected > (qsizetype(1) << 30))
        throw ESwfError(QStringLiteral("The compressed movie states an impossible size."));
    QByteArray out(Expected, Qt::Uninitialized);
    // Goes in as the room available and comes back as the number of bytes written.
    uLongf size = uLongf(Expected);
    const int result = uncompress(reinterpret_cast<Bytef*>(out.data()), &size,
                                  reinterpret_cast<const Bytef*>(Data.constData()), uLong(Data.size()));
    if (result != Z_OK || qsizetype(size) != Expected)
        throw ESwfError(QStringLiteral("The compressed movie data is damaged."));
    return out;
}

} // namespace

QList<SwfTag> SwfMovieInfo::TagsOf(int Code) const
{
    QList<SwfTag> out;
    for (const SwfTag& t : Tags)
        if (t.Code == Code)
            out << t;
    return out;
}

// Between calls bit_ is the number of bits already taken from the byte at pos_, 0 to 7. A width of
// 0 returns 0 without touching the data, even at its end.
uint32_t SwfBitReader::ReadUnsigned(int Bits)
{
    if (Bits < 0 || Bits > 32)
        throw ESwfError(QStringLiteral("Invalid bit field"));
    uint32_t value = 0;
    for (int i = 0; i < Bits; ++i) {
        if (pos_ >= data_.size())
            throw ESwfError(QStringLiteral("The movie ends unexpectedly."));
        const int bit = (uint8_t(data_[pos_]) >> (7 - bit_)) & 1;
        value = value << 1 | uint32_t(bit);
        if (++bit_ == 8) {
            bit_ = 0;
            ++pos_;
        }
    }
    return value;
}

int32_t SwfBitReader::ReadSigned(int Bits)
{
    const uint32_t raw = ReadUnsigned(Bits);
    if (Bits == 0)
        return 0;
    // Extends the sign by setting the bits above the field: five bits 11101 are 29 unsigned, the
    // sign bit 16 is set, and the result is -3. A full 32-bit field needs no extension, and
    // shifting by 32 would be undefined.
    if (Bits < 32 && (raw & (1u << (Bits - 1))))
        return int32_t(raw | ~((1u << Bits) - 1));
    return int32_t(raw);
}

void SwfBitReader::Align()
{
    // When the last field ended exactly on a byte boundary pos_ has already moved on, so stepping
    // again would lose a byte.
    if (bit_ != 0) {
        bit_ = 0;
        ++pos_;
    }
}

// Offset is both input and output: it comes back at the first whole byte after the record. Four
// fields of 15 bits and the 5-bit width make 65 bits, so Offset grows by 9.
SwfRect DecodeRect(const QByteArray& Data, qsizetype& Offset)
{
    SwfBitReader r(Data, Offset);
    const int bits = int(r.ReadUnsigned(5));
    SwfRect rect;
    rect.XMin = r.ReadSigned(bits);
    rect.XMax = r.ReadSigned(bits);
    rect.YMin = r.ReadSigned(bits);
    rect.YMax = r.ReadSigned(bits);
    r.Align();
    Offset = r.BytePosition();
    return rect;
}

SwfMatrix DecodeMatrix(const QByteArray& Data, qsizetype& Offset)
{
    SwfBitReader r(Data, Offset);
    SwfMatrix m;
    m.HasScale = r.ReadUnsigned(1);
    if (m.HasScale) {
        const int bits = int(r.ReadUnsigned(5));
        // 16.16 fixed point: a raw value of 1310720 gives a scale of 20. Without the scale flag
        // both factors keep their default of 1.
        m.ScaleX = r.ReadSigned(bits) / 65536.0;
        m.ScaleY = r.ReadSigned(bits) / 65536.0;
    }
    m.HasRotate = r.ReadUnsigned(1);
    if (m.HasRotate) {
        const int bits = int(r.ReadUnsigned(5));
        // The two rotation values are not kept but must be consumed, or the translation would be
        // read from the wrong bits.
        r.ReadSigned(bits);
        r.ReadSigned(bits);
    }
    const int bits = int(r.ReadUnsigned(5));
    m.TranslateX = r.ReadSigned(bits);
    m.TranslateY = r.ReadSigned(bits);
    r.Align();
    Offset = r.BytePosition();
    return m;
}

SwfMovieInfo ReadSwf(const QByteArray& Data)
{
    TByteReader head(Data);
    const QByteArray signature = head.Bytes(3);
    SwfMovieInfo info;
    if (signature == "CWS")
        info.Compressed = true;
    else if (signature != "FWS")
        throw ESwfError(QStringLiteral("This is no Flash movie."));
    info.Version = head.U8();
    info.FileLength = head.U32();
    // Keeps the subtraction of the eight header bytes below from going negative.
    if (info.FileLength < 8)
        throw ESwfError(QStringLiteral("The movie states an impossible size."));
    const QByteArray rest = Data.mid(8);
    const QByteArray body = info.Compressed ? Inflate(rest, qsizetype(info.FileLength) - 8) : rest;
    // The stated length counts the uncompressed movie with its header. Inflate has already
    // enforced this for a compressed body, so here it mainly catches plain files that are cut
    // short or have extra bytes.
    if (qsizetype(body.size()) + 8 != qsizetype(info.FileLength))
        throw ESwfError(QStringLiteral("The movie's stated size differs from its content."));

    qsizetype pos = 0;
    info.Frame = DecodeRect(body, pos);
    TByteReader r(body, pos);
    info.RateFixed = r.U16();
    info.FrameCount = r.U16();
    bool ended = false;
    while (!r.AtEnd()) {
        const int header = r.U16();
        SwfTag tag;
        // The upper ten bits are the code, the lower six the length: 0x0243 is code 9 with 3
        // bytes.
        tag.Code = header >> 6;
        qsizetype length = header & 0x3F;
        // The length 63 is a marker, not a size: the real length follows in 32 bits. Bytes then
        // checks it against what is left.
        if (length == 0x3F) {
            tag.LongHeader = true;
            length = qsizetype(r.U32());
        }
        tag.Body = r.Bytes(length);
        info.Tags << tag;
        if (tag.Code == TagEnd) {
            ended = true;
            break;
        }
    }
    // The loop also stops when the data runs out, so ended tells the two cases apart; the second
    // test refuses bytes after the End tag.
    if (!ended || !r.AtEnd())
        throw ESwfError(QStringLiteral("The movie does not end with its End tag."));
    return info;
}

SwfMovieInfo ReadSwfFile(const QString& FileName)
{
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        throw ESwfError(QStringLiteral("Cannot open the movie \"%1\". %2").arg(FileName, file.errorString()));
    return ReadSwf(file.readAll());
}

QRgb DecodeBackgroundColor(const SwfTag& Tag)
{
    if (Tag.Code != TagSetBackgroundColor || Tag.Body.size() != 3)
        throw ESwfError(QStringLiteral("No background colour"));
    return qRgb(uint8_t(Tag.Body[0]), uint8_t(Tag.Body[1]), uint8_t(Tag.Body[2]));
}

SwfBitmap DecodeBitsLossless(const SwfTag& Tag)
{
    if (Tag.Code != TagDefineBitsLossless)
        throw ESwfError(QStringLiteral("No lossless bitmap"));
    TByteReader r(Tag.Body);
    SwfBitmap bitmap;
    bitmap.CharacterId = r.U16();
    bitmap.Format = r.U8();
    const int w = r.U16(), h = r.U16();
    if (w < 1 || h < 1)
        throw ESwfError(QStringLiteral("The bitmap is empty."));
    // In the palette format one more byte, the colour count, stands before the compressed data. It
    // is skipped here and read by r.U8() below.
    const QByteArray packed = Tag.Body.mid(r.Position() + (bitmap.Format == BitmapFormat8BitPalette ? 1 : 0));
    if (bitmap.Format == BitmapFormat8BitPalette) {
        const int colours = r.U8() + 1;
        // Rows are padded to a multiple of four bytes, so a width of 5 takes 8. With 2 colours and
        // 3 rows the data is 2 * 3 + 8 * 3 = 30 bytes.
        const int stride = (w + 3) & ~3;
        const QByteArray data = Inflate(packed, qsizetype(colours) * 3 + qsizetype(stride) * h);
        QList<QRgb> table;
        for (int i = 0; i < colours; ++i)
            table << qRgb(uint8_t(data[3 * i]), uint8_t(data[3 * i + 1]), uint8_t(data[3 * i + 2]));
        QImage picture(w, h, QImage::Format_Indexed8);
        picture.setColorTable(table);
        for (int y = 0; y < h; ++y) {
            const char* line = data.constData() + colours * 3 + qsizetype(y) * stride;
            // Checked before the row is copied, so that no index in the picture lies outside its
            // colour table. Padding bytes are not looked at.
            for (int x = 0; x < w; ++x)
                if (uint8_t(line[x]) >= colours)
                    throw ESwfError(QStringLiteral("A pixel names a colour the palette does not have."));
            memcpy(picture.scanLine(y), line, size_t(w));
        }
        bitmap.Picture = picture;
    } else if (bitmap.Format == BitmapFormat24Bit) {
        const QByteArray data = Inflate(packed, qsizetype(w) * h * 4);
        QImage picture(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y) {
            auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
            const auto* in = reinterpret_cast<const uint8_t*>(data.constData()) + qsizetype(y) * w * 4;
            // The first of the four bytes of a pixel is ignored; red, green and blue follow it.
            for (int x = 0; x < w; ++x)
                line[x] = qRgb(in[4 * x + 1], in[4 * x + 2], in[4 * x + 3]);
        }
        bitmap.Picture = picture;
    } else {
        throw ESwfError(QStringLiteral("Unknown bitmap format %1").arg(bitmap.Format));
    }
    return bitmap;
}

// Accepts a narrow form only: one bitmap fill, no line styles, straight edges, no new styles
// within the shape. Anything else raises, since skipping an unknown record would put every later
// bit out of step.
SwfBitmapShape DecodeBitmapShape(const SwfTag& Tag)
{
    if (Tag.Code != TagDefineShape)
        throw ESwfError(QStringLiteral("No shape"));
    SwfBitmapShape shape;
    TByteReader r(Tag.Body);
    shape.ShapeId = r.U16();
    qsizetype pos = r.Position();
    shape.Bounds = DecodeRect(Tag.Body, pos);
    r.Position() = pos;
    if (r.U8() != 1)
        throw ESwfError(QStringLiteral("The shape has not one fill style."));
    shape.FillType = r.U8();
    if (shape.FillType < 0x40 || shape.FillType > 0x43)
        throw ESwfError(QStringLiteral("The shape is not filled with a bitmap."));
    shape.BitmapId = r.U16();
    pos = r.Position();
    shape.BitmapMatrix = DecodeMatrix(Tag.Body, pos);
    r.Position() = pos;
    if (r.U8() != 0)
        throw ESwfError(QStringLiteral("The shape has line styles."));
    SwfBitReader bits(Tag.Body, r.Position());
    const int fillBits = int(bits.ReadUnsigned(4));
    const int lineBits = int(bits.ReadUnsigned(4));
    QPoint at;
    for (;;) {
        if (bits.ReadUnsigned(1) == 0) {
            const uint32_t flags = bits.ReadUnsigned(5);
            if (flags == 0)
                break; // end of the shape
            if (flags & 0x10)
                throw ESwfError(QStringLiteral("New styles inside the shape are not read."));
            if (flags & 0x01) {
                const int n = int(bits.ReadUnsigned(5));
                at = QPoint(bits.ReadSigned(n), bits.ReadSigned(n));
                shape.Path << at;
            }
            // The style numbers are dropped, but their bits have to be passed over in this order
            // to reach the next record.
            if (flags & 0x02)
                bits.ReadUnsigned(fillBits);
            if (flags & 0x04)
                bits.ReadUnsigned(fillBits);
            if (flags & 0x08)
                bits.ReadUnsigned(lineBits);
        } else {
            if (bits.ReadUnsigned(1) == 0)
                throw ESwfError(QStringLiteral("Curved edges are not read."));
            // The width is stored less two, so the four bits cover 2 to 17.
            const int n = int(bits.ReadUnsigned(4)) + 2;
            if (bits.ReadUnsigned(1)) {
                const int dx = bits.ReadSigned(n);
                at += QPoint(dx, bits.ReadSigned(n));
            } else if (bits.ReadUnsigned(1)) {
                at.ry() += bits.ReadSigned(n);
            } else {
                at.rx() += bits.ReadSigned(n);
            }
            // An edge of no length adds no second copy of a point. A long side written in pieces
            // adds a point for each piece.
            if (shape.Path.isEmpty() || shape.Path.back() != at)
                shape.Path << at;
        }
    }
    return shape;
}

// Without its flag the character stays 0 and the matrix stays the identity. Other flags are
// ignored and whatever follows the matrix is left unread.
SwfPlacement DecodePlaceObject2(const SwfTag& Tag)
{
    if (Tag.Code != TagPlaceObject2)
        throw ESwfError(QStringLiteral("No placement"));
    TByteReader r(Tag.Body);
    const int flags = r.U8();
    SwfPlacement p;
    p.Depth = r.U16();
    if (flags & 0x02)
        p.CharacterId = r.U16();
    if (flags & 0x04) {
        qsizetype pos = r.Position();
        p.Matrix = DecodeMatrix(Tag.Body, pos);
    }
    return p;
}

QList<QPair<QString, QString>> DecodeGetURLActions(const SwfTag& Tag)
{
    if (Tag.Code != TagDoAction)
        throw ESwfError(QStringLiteral("No actions"));
    QList<QPair<QString, QString>> out;
    TByteReader r(Tag.Body);
    for (;;) {
        const int code = r.U8();
        if (code == ActionEnd)
            break;
        if (code != ActionGetURL)
            throw ESwfError(QStringLiteral("Action %1 is not read.").arg(code));
        const int length = r.U16();
        const QByteArray record = r.Bytes(length);
        // A reader limited to this record, so that a text without a terminator raises instead of
        // running on into the next action.
        TByteReader strings(record);
        const QString url = strings.String();
        const QString target = strings.String();
        out << qMakePair(url, target);
    }
    if (!r.AtEnd())
        throw ESwfError(QStringLiteral("Data after the end of the actions"));
    return out;
}

} // namespace platform::swf
