#pragma once
// A reader of Flash movies (SWF): the header (compressed or not), the frame rectangle,
// rate and frame count, and the list of tags, with decoders of the tags the writer makes.
// Malformed input raises ESwfError; nothing is read out of bounds.

#include "platform/swf/SwfWriter.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

#include <cstdint>

namespace platform::swf {

struct SwfTag {
    int Code = 0;
    bool LongHeader = false;
    QByteArray Body;
};

struct SwfMovieInfo {
    bool Compressed = false;
    int Version = 0;
    uint32_t FileLength = 0; // as the header states it
    SwfRect Frame;
    int RateFixed = 0; // 8.8 fixed point
    int FrameCount = 0;
    QList<SwfTag> Tags;

    double Rate() const { return RateFixed / 256.0; }
    // The tags of that code, in file order.
    QList<SwfTag> TagsOf(int Code) const;
};

// Reads a whole file. The stated length must match what the file holds (uncompressed);
// a movie must end with the End tag.
SwfMovieInfo ReadSwf(const QByteArray& Data);
SwfMovieInfo ReadSwfFile(const QString& FileName);

// Bits read from the most significant down.
class SwfBitReader {
public:
    SwfBitReader(const QByteArray& Data, qsizetype Offset = 0) : data_(Data), pos_(Offset) {}
    uint32_t ReadUnsigned(int Bits);
    int32_t ReadSigned(int Bits);
    void Align();
    qsizetype BytePosition() const { return pos_; }

private:
    const QByteArray& data_;
    qsizetype pos_;
    int bit_ = 0;
};

SwfRect DecodeRect(const QByteArray& Data, qsizetype& Offset);

struct SwfMatrix {
    bool HasScale = false;
    double ScaleX = 1, ScaleY = 1;
    bool HasRotate = false;
    int TranslateX = 0, TranslateY = 0;
};
SwfMatrix DecodeMatrix(const QByteArray& Data, qsizetype& Offset);

QRgb DecodeBackgroundColor(const SwfTag& Tag);

struct SwfBitmap {
    int CharacterId = 0;
    int Format = 0; // 3 or 5
    QImage Picture; // Indexed8 with the palette for format 3, RGB32 for format 5
};
SwfBitmap DecodeBitsLossless(const SwfTag& Tag);

// A rectangle shape filled with one bitmap, as the writer makes it.
struct SwfBitmapShape {
    int ShapeId = 0;
    SwfRect Bounds;
    int FillType = 0;
    int BitmapId = 0;
    SwfMatrix BitmapMatrix;
    // The corners the edges visit, in twips, starting at the move.
    QList<QPoint> Path;
};
SwfBitmapShape DecodeBitmapShape(const SwfTag& Tag);

struct SwfPlacement {
    int Depth = 0;
    int CharacterId = 0;
    SwfMatrix Matrix;
};
SwfPlacement DecodePlaceObject2(const SwfTag& Tag);

// The GetURL actions of a DoAction tag: (url, target) pairs; other actions raise.
QList<QPair<QString, QString>> DecodeGetURLActions(const SwfTag& Tag);

} // namespace platform::swf
