#pragma once
// A small writer of Flash movies (SWF): the file header ("FWS" plain or "CWS" with
// everything after the first eight bytes compressed by zlib), the frame rectangle in
// twips, the 8.8 frame rate and frame count, and the tags the system writes: the
// background colour, lossless bitmaps (24-bit or with an 8-bit palette), rectangle shapes
// filled with a clipped bitmap, placing a character, actions, frames and the end.
//
// One pixel is 20 twips.

#include "platform/rtl/SysUtils.h"

#include <QByteArray>
#include <QImage>
#include <QRgb>
#include <QString>

#include <cstdint>

namespace platform::swf {

class ESwfError : public Exception {
public:
    using Exception::Exception;
};

constexpr int TwipsPerPixel = 20;

// Tag codes.
constexpr int TagEnd = 0;
constexpr int TagShowFrame = 1;
constexpr int TagDefineShape = 2;
constexpr int TagSetBackgroundColor = 9;
constexpr int TagDoAction = 12;
constexpr int TagDefineBitsLossless = 20;
constexpr int TagPlaceObject2 = 26;

// Action codes.
constexpr uint8_t ActionEnd = 0x00;
constexpr uint8_t ActionGetURL = 0x83;

// Bitmap formats of DefineBitsLossless.
constexpr int BitmapFormat8BitPalette = 3;
constexpr int BitmapFormat24Bit = 5;

struct SwfRect {
    int XMin = 0;
    int XMax = 0;
    int YMin = 0;
    int YMax = 0;
    friend bool operator==(const SwfRect&, const SwfRect&) = default;
};

// Bits written from the most significant down, as the format packs its records.
class SwfBitWriter {
public:
    void WriteUnsigned(uint32_t Value, int Bits);
    void WriteSigned(int32_t Value, int Bits);
    // Pads the last byte with zero bits.
    void Align();
    QByteArray Take();

    // Bits a signed or unsigned field needs to hold the value.
    static int SignedBits(int32_t Value);
    static int UnsignedBits(uint32_t Value);

private:
    QByteArray bytes_;
    uint8_t current_ = 0;
    int used_ = 0;
};

class SwfMovie {
public:
    // Rate in frames per second (kept as 8.8 fixed point: 0 to 255.99); Frame in twips.
    SwfMovie(int Version, const SwfRect& Frame, double Rate, bool Compressed);

    // A new character id for each definition, from 1.
    void SetBackgroundColor(QRgb Colour);
    // An 8-bit indexed picture is written with its palette (format 3), any other as 24-bit
    // colour (format 5); transparency is dropped onto opaque black first. Raises for an
    // empty picture or one wider or higher than 65535 pixels.
    int DefineBitsLossless(const QImage& Picture);
    // A rectangle of Width x Height pixels at (0, 0) filled with the bitmap, clipped.
    int DefineBitmapShape(int BitmapId, int Width, int Height);
    // Places the character at the depth, moved by (X, Y) twips.
    void PlaceObject(int CharacterId, int Depth, int X = 0, int Y = 0);
    // One DoAction tag with a single GetURL action: loads Url into Target ("_level0"
    // replaces the movie of level 0; a window name opens a page).
    void DoActionGetURL(const QString& Url, const QString& Target);
    void ShowFrame();

    // The whole file: the End tag is added and the header written before the tags.
    QByteArray Finish();
    // Finish, written to the file (an existing one is replaced).
    void SaveToFile(const QString& FileName);

    int FrameCount() const { return frames_; }

private:
    void WriteTag(int Code, const QByteArray& Body, bool LongHeader = false);

    int version_;
    SwfRect frame_;
    double rate_;
    bool compressed_;
    QByteArray tags_;
    int nextId_ = 1;
    int frames_ = 0;
    bool finished_ = false;
};

// The encoded forms of the records, for writers and readers alike.
QByteArray EncodeRect(const SwfRect& Rect);
// A matrix of scale (16.16 fixed point) and translation (twips); no rotation.
QByteArray EncodeMatrix(double ScaleX, double ScaleY, int TranslateX, int TranslateY);

} // namespace platform::swf
