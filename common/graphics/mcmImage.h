#pragma once
// Readers of SGI, Targa, PCX and the portable any-map formats (PBM, PGM, PPM). Each loads
// itself from a stream's position and hands out the picture as a device bitmap (a QImage
// in the layouts the picture class takes over: Mono, Indexed8, RGB555, BGR888, RGB32,
// ARGB32). Damaged or truncated data raise EKorGraphicsException "Unknown Image Format";
// nothing is ever read or written outside the buffers.

#include "common/graphics/KorGraphics.h"

#include <QByteArray>
#include <QImage>

class TmcmImage : public TObject {
public:
    // Reads from the stream's position to its end and decodes.
    void LoadFromStream(TStream* Stream);
    virtual void LoadFromBytes(const QByteArray& Bytes) = 0;
    const QImage& Bitmap() const { return bitmap; }

protected:
    [[noreturn]] static void Damaged();
    QImage bitmap;
};

class TmcmSGIImage : public TmcmImage {
public:
    void LoadFromBytes(const QByteArray& Bytes) override;
};

class TmcmTargaImage : public TmcmImage {
public:
    void LoadFromBytes(const QByteArray& Bytes) override;
};

class TmcmPCXImage : public TmcmImage {
public:
    void LoadFromBytes(const QByteArray& Bytes) override;
};

// FileFormat 12 reads PBM, 13 PGM, 15 PPM (plain or raw); other kinds are refused.
class TmcmPxMImage : public TmcmImage {
public:
    explicit TmcmPxMImage(int FileFormat) : fileFormat(FileFormat) {}
    void LoadFromBytes(const QByteArray& Bytes) override;

private:
    int fileFormat;
};
