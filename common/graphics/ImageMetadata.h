#pragma once
// Picture metadata reader: the TIFF, EXIF and GPS tags of a picture file, read through the
// property items of the decoded picture. Read-only; made for one file, asked, freed.
//
// Every view keeps a presence set telling which of its values the picture really has.
// A tag counts as present only when its value can be read and makes sense: a blank or
// all-zero date, an impossible GPS time, an exposure value without meaning or a tag stored
// with a type its value cannot have is treated as missing, so clients that test the
// presence bits fall back to the next source instead of meeting an error.

#include "common/base/XClasses.h"
#include "common/base/XTextHelpers.h"
#include "platform/rtl/SysUtils.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class TKorGraphic;
class TImageMetadata;

extern const char* const SMetadataIndexOutOfRange;       // "Index out of range"
extern const char* const SMetadataIncompatibleDatatypes; // "Incompatible Datatypes"
extern const char* const SMetadataUseFlash;              // "Use flash"
extern const char* const SMetadataNoFlash;               // "No flash"
extern const char* const SMetadataInvalid;               // "Invalid"
extern const char* const SMetadataValid;                 // "Valid"
extern const char* const SMetadataReserved;              // "Reserved"

class EImageMetadata : public Exception {
public:
    using Exception::Exception;
};

// Value types of an item, taken from the property type.
enum TMetadataValueType : uint8_t {
    mvtText = 0,      // ASCII (2)
    mvtByte = 1,      // BYTE (1)
    mvtWord = 2,      // SHORT (3)
    mvtCardinal = 3,  // LONG (4)
    mvtRational = 4,  // RATIONAL (5)
    mvtInteger = 5,   // SLONG (9)
    mvtSRational = 6, // SRATIONAL (10)
    mvtOther = 7,     // UNDEFINED (7) and every other type
};

TMetadataValueType MetadataValueTypeOf(uint16_t PropertyType);

// One property item: its id, value type and a copy of the value bytes (little-endian).
class TMetadataItem : public TObject {
public:
    TMetadataItem(uint32_t Id, uint16_t PropertyType, const QByteArray& Data);

    uint32_t Id;
    TMetadataValueType ValueType;
    uint32_t Length;
    QByteArray Data;

    // Text: the number of zero-terminated strings; other types: Length / value size.
    uint32_t ValueCount() const { return Count; }
    // Bytes per value: 1, 2, 4 or 8; 1 for other types, 0 for text.
    static int ValueSize(TMetadataValueType Type);

    QString GetAsText(int Index) const;
    uint8_t AsByte(int Index) const;
    uint16_t AsWord(int Index) const;
    uint32_t AsCardinal(int Index) const;
    int32_t AsInteger(int Index) const;
    TRational AsRational(int Index) const;
    TSignedRational AsSRational(int Index) const;

private:
    void CheckIndex(int Index) const;
    [[noreturn]] static void Incompatible();
    uint32_t Raw32(int Index, int Offset = 0) const;
    uint16_t Raw16(int Index) const;
    uint8_t Raw8(int Index) const;
    QString TextValue(int Index) const;

    uint32_t Count = 0;
};

// Common part of the four views: the back reference and the presence set.
class TMetadataView : public TObject {
public:
    explicit TMetadataView(TImageMetadata* Owner) : Owner(Owner) {}

    uint16_t Present() const { return FPresent; }
    bool IsPresent(int Bit) const { return (FPresent >> Bit) & 1u; }
    virtual void Refresh() = 0;

protected:
    // The item of a tag when it exists and holds at least one value, else null.
    const TMetadataItem* Item(uint32_t Id) const;
    // First (or Index-th) value of a tag when it exists, has that value and its type suits.
    bool ReadText(uint32_t Id, QString& Value, int Index = 0) const;
    bool ReadByte(uint32_t Id, uint8_t& Value) const;
    bool ReadWord(uint32_t Id, uint16_t& Value, int Index = 0) const;
    bool ReadCardinal(uint32_t Id, uint32_t& Value) const;
    bool ReadRational(uint32_t Id, TRational& Value, int Index = 0) const;
    bool ReadSRational(uint32_t Id, TSignedRational& Value, int Index = 0) const;
    bool ReadRationalFloat(uint32_t Id, double& Value) const;
    void SetPresent(int Bit, bool Value);

    TImageMetadata* Owner;
    uint16_t FPresent = 0;
};

using TTiffBitsPerSample = std::vector<uint16_t>;

enum TTiffTag {
    ttImageWidth = 0,
    ttImageLength = 1,
    ttBitsPerSample = 2,
    ttSamplesPerPixel = 3,
    ttXResolution = 4,
    ttYResolution = 5,
    ttResolutionUnit = 6,
    ttDateTime = 7,
    ttImageDescription = 8,
    ttMake = 9,
    ttModel = 10,
    ttSoftware = 11,
    ttArtist = 12,
    ttCopyright = 13,
};

class TTiffMetadata : public TMetadataView {
public:
    using TMetadataView::TMetadataView;
    void Refresh() override;

    uint32_t ImageWidth() const;
    uint32_t ImageHeight() const;
    uint32_t Orientation() const;                       // 1..8; 1 when absent or out of range
    void GetBitsPerSample(TTiffBitsPerSample& Value) const; // (8, 8, 8) when absent
    int32_t XResolution() const;                        // 72 when absent
    int32_t YResolution() const;
    int ResolutionUnit() const; // 0 inch, 1 centimetre, 2 other
    TDateTime DateTime() const;
    QString ImageDescription() const;
    QString Make() const;
    QString Model() const;
    QString Software() const;
    QString Artist() const;
    QString RightsNotice() const; // every string, joined with "; "

private:
    bool TryDateTime(TDateTime& Value) const;
    bool TryResolution(uint32_t Id, int32_t& Value) const;
    QString TextOf(uint32_t Id) const;
};

enum TExifTag {
    etPixelXDimension = 0,
    etPixelYDimension = 1,
    etDateTimeOriginal = 2,
    etDateTimeDigitized = 3,
    etExposureTime = 4,
    etShutterSpeedValue = 5,
    etApertureValue = 6,
    etFNumber = 7,
    etSubjectDistance = 8,
    etMeteringMode = 9,
    etLightSource = 10,
    etFlash = 11,
    etFocalLength = 12,
    etExposureProgram = 13,
    etISOSpeedRatings = 14,
};

class TExifMetadata : public TMetadataView {
public:
    using TMetadataView::TMetadataView;
    void Refresh() override;

    uint32_t PixelXDimension() const;
    uint32_t PixelYDimension() const;
    TDateTime DateTimeOriginal() const;
    TDateTime DateTimeDigitized() const;
    TRational ExposureTime() const;   // (0, 0) when absent
    int32_t ShutterSpeedValue() const; // APEX, rounded
    double ApertureValue() const;      // APEX, three decimals
    double FNumber() const;            // one decimal
    double SubjectDistance() const;    // metres, two decimals
    int MeteringMode() const;
    int LightSource() const;
    int Flash() const; // 0 fired, 1 not fired, 2 unknown
    int32_t FocalLength() const;
    int ExposureProgram() const;
    uint16_t ISOSpeedRatings() const;

private:
    bool TryDate(uint32_t Id, TDateTime& Value) const;
    bool TryExposureTag(TRational& Value) const;   // 33434
    bool TryShutterSpeedTag(double& Value) const;  // 37377
    bool TryApertureTag(double& Value) const;      // 37378
    bool TryFNumberTag(double& Value) const;       // 33437
    bool TryExposureTime(TRational& Value) const;
    bool TryShutterSpeedValue(int32_t& Value) const;
    bool TryApertureValue(double& Value) const;
    bool TryFNumber(double& Value) const;
};

enum TGpsTag {
    gtLatitude = 0,
    gtLongitude = 1,
    gtAltitude = 2,
    gtTimeStamp = 3,
    gtSatellites = 4,
    gtStatus = 5,
    gtMeasureMode = 6,
    gtDOP = 7,
    gtSpeed = 8,
    gtTrack = 9,
    gtImgDirection = 10,
};

class TGpsMetadata : public TMetadataView {
public:
    using TMetadataView::TMetadataView;
    void Refresh() override;

    double Latitude() const;  // decimal degrees, south negative
    double Longitude() const; // decimal degrees, west negative
    double Altitude() const;  // metres, below sea level negative
    TDateTime TimeStamp() const; // time of day only
    int Status() const;       // 1 "A", 0 "V", 2 other
    int MeasureMode() const;  // 0 "2", 1 "3", 2 other, 3 absent
    double DOP() const;
    int32_t Speed() const;    // km/h
    double Track() const;
    double ImgDirection() const;

private:
    bool TryDegrees(uint32_t Id, uint32_t RefId, const QString& Negative, double& Value) const;
    bool TryAltitude(double& Value) const;
    bool TryTimeStamp(TDateTime& Value) const;
    bool TrySpeed(int32_t& Value) const;
    double RoundedFloat(uint32_t Id, int Digits) const;
};

class TIptcMetadata : public TMetadataView {
public:
    using TMetadataView::TMetadataView;
    void Refresh() override {}
};

class TImageMetadata : public TObject {
public:
    TImageMetadata(); // Create: no file, no picture
    static std::unique_ptr<TImageMetadata> CreateFromFile(const QString& FileName);
    ~TImageMetadata() override;
    TImageMetadata(const TImageMetadata&) = delete;
    TImageMetadata& operator=(const TImageMetadata&) = delete;

    QString GetFileName() const { return FileName; }
    TKorGraphic* GetPicture() const { return Picture.get(); }

    int Count() const { return Ids->Count(); }
    bool HasTag(uint32_t Id) const;
    TMetadataItem* FindItem(uint32_t Id) const;
    TMetadataItem* GetItem(int Index) const; // read from the picture on first access

    TTiffMetadata* Tiff() const { return FTiff.get(); }
    TExifMetadata* Exif() const { return FExif.get(); }
    TGpsMetadata* Gps() const { return FGps.get(); }
    TIptcMetadata* Iptc() const { return FIptc.get(); }

private:
    void Load();
    void Unload();

    QString FileName;
    std::unique_ptr<TKorGraphic> Picture;
    std::unique_ptr<TIntegerList> Ids;
    std::unique_ptr<TTiffMetadata> FTiff;
    std::unique_ptr<TExifMetadata> FExif;
    std::unique_ptr<TGpsMetadata> FGps;
    std::unique_ptr<TIptcMetadata> FIptc;
};

// The date and time of an EXIF text "yyyy:mm:dd hh:nn:ss" (separators not checked, empty
// parts 0). A blank or all-zero text, which cameras write when the clock was not set,
// gives 0 (no date); any other part that is no number, or an impossible date or time,
// raises EConvertError.
TDateTime ParseExifDateTime(const QString& Text);
// The same without raising: false for no date and for texts ParseExifDateTime refuses.
bool TryParseExifDateTime(const QString& Text, TDateTime& Value);

// Degrees + Minutes / 60 + Seconds / 3600, to five decimal places.
double DegreesFromDMS(double Degrees, double Minutes, double Seconds);
// X rounded (halves to even) to a multiple of 10^Digits; Digits -5 keeps five decimals.
double MetadataRoundTo(double X, int Digits);

QString MeteringModeText(int Value);
QString LightSourceText(int Value);
QString ExposureProgramText(int Value);
QString FlashText(int Value);
QString GpsStatusText(int Value);
QString GpsMeasureModeText(int Value);
