#pragma once
// The picture codecs of the program and their registration: BMP, JPEG, PNG, GIF and TIFF
// over the imaging layer (read and write), SGI, Targa, PCX, PBM, PGM and PPM through the
// readers of mcmImage (read only), and the run-length BMP decoders.

#include "common/graphics/KorGraphics.h"

constexpr Guid ImageFormatSGI = "{a2fd7308-ed19-4dfa-a413-9ff922648540}"_guid;
constexpr Guid ImageFormatTarga = "{2567483f-a9fc-4162-9d7f-abf4969ed9fc}"_guid;
constexpr Guid ImageFormatPCX = "{66942c88-fecc-47af-b0b3-bcc47e9f45be}"_guid;
constexpr Guid ImageFormatPBM = "{2d55ef9f-11e3-4f0f-9a36-5a901261a86a}"_guid;
constexpr Guid ImageFormatPGM = "{3e48fd3d-d573-4877-ba8c-af77f918891b}"_guid;
constexpr Guid ImageFormatPPM = "{2a0a47c9-a9e8-41f8-b1a7-73c910c37f23}"_guid;

// The five codecs over the imaging layer.
class TKorGraphicCodecGdip : public TKorGraphicCodec {
public:
    uint32_t GetFlags() const override { return KorCodecEncoder | KorCodecDecoder | KorCodecBitmap; }
    GpImage LoadImage(TStream* Stream, TKorImageInfo& Info, bool UseICM) const override;
    GpImage LoadImageCopy(TStream* Stream, TKorImageInfo& Info, bool UseICM) const override;
    bool CompleteLoad(TKorGraphic* Graphic, TStream* Stream) const override;

protected:
    void FillInfo(TKorGraphicCodecInfo& Info, const Guid& Format, const char* Name, const char* Description,
                  const char* Extensions) const;
    // Encodes Image with the layer's encoder of MimeType and the given parameters.
    static void SaveImage(const GpImage& Image, TStream* Stream, const QString& MimeType,
                          const platform::imaging::EncoderParameters* Params);
    // The graphic's drawn image, or a converted copy of it when Format asks for another
    // layout: the caller's picture itself is never changed by saving.
    static GpImage ImageInFormat(TKorGraphic* Graphic, TGPPixelFormat Format);
};

class TKorGraphicCodecBmp : public TKorGraphicCodecGdip {
public:
    bool CanRead(TStream* Stream) const override;
    void GetPixelFormats(TKorPixelFormatArray& Formats) const override;
    void GetCompressions(TGPPixelFormat PixelFormat, TKorCompressionArray& Compressions) const override;
    void GetInfo(TKorGraphicCodecInfo& Info) const override;
    bool Save(TKorGraphic* Graphic, TStream* Stream, const TKorSaveParams& Params) const override;
    GpImage LoadImage(TStream* Stream, TKorImageInfo& Info, bool UseICM) const override;
};

class TKorGraphicCodecJpeg : public TKorGraphicCodecGdip {
public:
    bool CanRead(TStream* Stream) const override;
    void GetQualityRange(uint8_t& Min, uint8_t& Max) const override;
    void GetTransforms(TKorTransformArray& Transforms) const override;
    void GetInfo(TKorGraphicCodecInfo& Info) const override;
    bool Save(TKorGraphic* Graphic, TStream* Stream, const TKorSaveParams& Params) const override;
};

class TKorGraphicCodecPng : public TKorGraphicCodecGdip {
public:
    bool CanRead(TStream* Stream) const override;
    void GetPixelFormats(TKorPixelFormatArray& Formats) const override;
    void GetInfo(TKorGraphicCodecInfo& Info) const override;
    bool Save(TKorGraphic* Graphic, TStream* Stream, const TKorSaveParams& Params) const override;
};

class TKorGraphicCodecGif : public TKorGraphicCodecGdip {
public:
    bool CanRead(TStream* Stream) const override;
    void GetPixelFormats(TKorPixelFormatArray& Formats) const override;
    void GetInfo(TKorGraphicCodecInfo& Info) const override;
    bool Save(TKorGraphic* Graphic, TStream* Stream, const TKorSaveParams& Params) const override;
};

class TKorGraphicCodecTiff : public TKorGraphicCodecGdip {
public:
    bool CanRead(TStream* Stream) const override;
    void GetPixelFormats(TKorPixelFormatArray& Formats) const override;
    void GetCompressions(TGPPixelFormat PixelFormat, TKorCompressionArray& Compressions) const override;
    void GetInfo(TKorGraphicCodecInfo& Info) const override;
    bool Save(TKorGraphic* Graphic, TStream* Stream, const TKorSaveParams& Params) const override;
};

// The six read-only codecs.
class TKorGraphicCodecPack : public TKorGraphicCodec {
public:
    uint32_t GetFlags() const override { return KorCodecDecoder | KorCodecBitmap; }
    GpImage LoadImage(TStream* Stream, TKorImageInfo& Info, bool UseICM) const override;
    GpImage LoadImageCopy(TStream* Stream, TKorImageInfo& Info, bool UseICM) const override;
    bool CompleteLoad(TKorGraphic*, TStream*) const override { return true; }

protected:
    virtual Guid Format() const = 0;
    // The reader's file-format code (PxM readers) or 0.
    virtual int ReaderKind() const = 0;
    // PBM, PGM, PPM: the two digits after "P" that this codec serves, else none.
    virtual const char* Digits() const { return nullptr; }
    void FillInfo(TKorGraphicCodecInfo& Info, const char* Name, const char* Description, const char* Extensions) const;
};

class TKorGraphicCodecSgi : public TKorGraphicCodecPack {
public:
    bool CanRead(TStream* Stream) const override;
    void GetInfo(TKorGraphicCodecInfo& Info) const override;

protected:
    Guid Format() const override { return ImageFormatSGI; }
    int ReaderKind() const override { return 1; }
};

class TKorGraphicCodecTarga : public TKorGraphicCodecPack {
public:
    bool CanRead(TStream* Stream) const override;
    void GetInfo(TKorGraphicCodecInfo& Info) const override;

protected:
    Guid Format() const override { return ImageFormatTarga; }
    int ReaderKind() const override { return 2; }
};

class TKorGraphicCodecPcx : public TKorGraphicCodecPack {
public:
    bool CanRead(TStream* Stream) const override;
    void GetInfo(TKorGraphicCodecInfo& Info) const override;

protected:
    Guid Format() const override { return ImageFormatPCX; }
    int ReaderKind() const override { return 3; }
};

class TKorGraphicCodecPbm : public TKorGraphicCodecPack {
public:
    bool CanRead(TStream* Stream) const override;
    void GetInfo(TKorGraphicCodecInfo& Info) const override;

protected:
    Guid Format() const override { return ImageFormatPBM; }
    int ReaderKind() const override { return 12; }
    const char* Digits() const override { return "14"; }
};

class TKorGraphicCodecPgm : public TKorGraphicCodecPack {
public:
    bool CanRead(TStream* Stream) const override;
    void GetInfo(TKorGraphicCodecInfo& Info) const override;

protected:
    Guid Format() const override { return ImageFormatPGM; }
    int ReaderKind() const override { return 13; }
    const char* Digits() const override { return "25"; }
};

class TKorGraphicCodecPpm : public TKorGraphicCodecPack {
public:
    bool CanRead(TStream* Stream) const override;
    void GetInfo(TKorGraphicCodecInfo& Info) const override;

protected:
    Guid Format() const override { return ImageFormatPPM; }
    int ReaderKind() const override { return 15; }
    const char* Digits() const override { return "36"; }
};

// Registers the eleven codecs once and makes BMP the default save format. Runs when the
// unit starts; calling it again does nothing.
void RegisterKorGraphicCodecs();

GpImage LoadGdipImageFromStream(TStream* Stream, TKorImageInfo& Info, bool UseICM);
// The file header that makes a bare DIB (an info header, its masks and colour table, then
// the pixels: the clipboard's form, without a file header) a BMP file of 14 + Size bytes;
// false when the bytes do not begin with a plausible DIB header.
bool DibFileHeader(const uint8_t* Dib, int64_t Size, uint8_t (&Header)[14]);
// Gives the graphic an in-memory copy of its image in place of one that may still
// depend on its source.
bool ReplaceByClone(TKorGraphic* Graphic);

// Run-length BMP pixel data into a locked 8 or 4 bpp bitmap, bottom row first. Never
// reads beyond Length bytes nor writes outside the bitmap.
void DecodeBmpRle8(const uint8_t* Data, int64_t Length, TBitmapData& BitmapData, uint32_t Limit);
void DecodeBmpRle4(const uint8_t* Data, int64_t Length, TBitmapData& BitmapData, uint32_t Limit);

// Block size of a JPEG file (8 or 16 pixels per direction, from its sampling factors);
// false when the bytes hold no frame header.
bool GetJpegBlockSize(const QByteArray& Bytes, int& BlockWidth, int& BlockHeight);
