/*
 * Reads the TIFF, EXIF and GPS tags of a picture and turns them into typed values with defaults.
 * TImageMetadata::Load opens the file, lists its property ids in a sorted list and then refreshes
 * the views; GetItem builds the TMetadataItem of an id when it is first asked for and keeps it in
 * that list. The items' As... accessors raise on a wrong index or type, while the views' Read...
 * methods return false, so a view property falls back to its default. Refresh sets the presence
 * bits with the same Read... and Try... methods that the properties use, which keeps both in
 * agreement. Several properties return small codes, and the ...Text functions turn these into
 * words.
 */
#include "common/graphics/ImageMetadata.h"

#include "common/graphics/KorGraphics.h"

#include <QDate>
#include <QStringDecoder>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <limits>

namespace gp = platform::imaging;

// The first two are messages of EImageMetadata; the others are the words that FlashText,
// GpsStatusText and GpsMeasureModeText return.
const char* const SMetadataIndexOutOfRange = "Index out of range";
const char* const SMetadataIncompatibleDatatypes = "Incompatible Datatypes";
const char* const SMetadataUseFlash = "Use flash";
const char* const SMetadataNoFlash = "No flash";
const char* const SMetadataInvalid = "Invalid";
const char* const SMetadataValid = "Valid";
const char* const SMetadataReserved = "Reserved";

namespace {

// Tag ids.
constexpr uint32_t TagImageWidth = 256;
constexpr uint32_t TagImageLength = 257;
constexpr uint32_t TagBitsPerSample = 258;
constexpr uint32_t TagImageDescription = 270;
constexpr uint32_t TagMake = 271;
constexpr uint32_t TagModel = 272;
constexpr uint32_t TagOrientation = 274;
constexpr uint32_t TagSamplesPerPixel = 277;
constexpr uint32_t TagXResolution = 282;
constexpr uint32_t TagYResolution = 283;
constexpr uint32_t TagResolutionUnit = 296;
constexpr uint32_t TagSoftware = 305;
constexpr uint32_t TagDateTime = 306;
constexpr uint32_t TagArtist = 315;
constexpr uint32_t TagCopyright = 33432;

constexpr uint32_t TagExposureTime = 33434;
constexpr uint32_t TagFNumber = 33437;
constexpr uint32_t TagExposureProgram = 34850;
constexpr uint32_t TagISOSpeedRatings = 34855;
constexpr uint32_t TagDateTimeOriginal = 36867;
constexpr uint32_t TagDateTimeDigitized = 36868;
constexpr uint32_t TagShutterSpeedValue = 37377;
constexpr uint32_t TagApertureValue = 37378;
constexpr uint32_t TagSubjectDistance = 37382;
constexpr uint32_t TagMeteringMode = 37383;
constexpr uint32_t TagLightSource = 37384;
constexpr uint32_t TagFlash = 37385;
constexpr uint32_t TagFocalLength = 37386;
constexpr uint32_t TagPixelXDimension = 40962;
constexpr uint32_t TagPixelYDimension = 40963;

// The GPS ids share one id list with the TIFF and EXIF tags. That works because these small
// numbers don't occur among the constants above.
constexpr uint32_t TagGpsLatitudeRef = 1;
constexpr uint32_t TagGpsLatitude = 2;
constexpr uint32_t TagGpsLongitudeRef = 3;
constexpr uint32_t TagGpsLongitude = 4;
constexpr uint32_t TagGpsAltitudeRef = 5;
constexpr uint32_t TagGpsAltitude = 6;
constexpr uint32_t TagGpsTimeStamp = 7;
constexpr uint32_t TagGpsSatellites = 8;
constexpr uint32_t TagGpsStatus = 9;
constexpr uint32_t TagGpsMeasureMode = 10;
constexpr uint32_t TagGpsDOP = 11;
constexpr uint32_t TagGpsSpeedRef = 12;
constexpr uint32_t TagGpsSpeed = 13;
constexpr uint32_t TagGpsTrack = 15;
constexpr uint32_t TagGpsImgDirection = 17;

// Trims characters up to the blank at both ends, as the class library's Trim does.
QString TrimText(const QString& Text)
{
    // The comparison covers the control characters as well as the blank. Text made of nothing else
    // ends with first equal to last and gives an empty string.
    qsizetype first = 0;
    qsizetype last = Text.size();
    while (first < last && Text.at(first).unicode() <= u' ')
        ++first;
    while (last > first && Text.at(last - 1).unicode() <= u' ')
        --last;
    return Text.mid(first, last - first);
}

// Decimal with optional sign, or hexadecimal after "$" or "0x", as the platform's integer
// parser reads it; false for anything else or a value outside 32 bits.
bool TryStrToInt(const QString& Text, int64_t& Value)
{
    // The sign comes before the base prefix, so "-$10" is -16. Value is written only on success.
    QString s = TrimText(Text);
    bool negative = false;
    if (s.startsWith(u'-') || s.startsWith(u'+')) {
        negative = s.startsWith(u'-');
        s = s.mid(1);
    }
    if (s.isEmpty())
        return false;
    int base = 10;
    if (s.startsWith(u'$')) {
        base = 16;
        s = s.mid(1);
    } else if (s.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        s = s.mid(2);
    }
    if (s.isEmpty())
        return false;
    // toULongLong is more lenient than this format, so the characters are screened first: a second
    // sign, inner blanks and digits outside ASCII are refused here.
    for (QChar c : s)
        if (!(c.isDigit() && c.unicode() < 128) && !(base == 16 && QStringLiteral("abcdefABCDEF").contains(c)))
            return false;
    bool ok = false;
    qulonglong magnitude = s.toULongLong(&ok, base);
    // Decimal magnitudes may reach 2147483648 at this point so that -2147483648 gets through; the
    // check on v below then refuses the positive 2147483648. Hexadecimal may use all 32 bits, so
    // "$FFFFFFFF" gives 4294967295, and for this Value has 64 bits.
    if (!ok || magnitude > (base == 16 ? 0xFFFFFFFFull : 0x80000000ull))
        return false;
    int64_t v = negative ? -int64_t(magnitude) : int64_t(magnitude);
    if (base == 10 && (v > std::numeric_limits<int32_t>::max() || v < std::numeric_limits<int32_t>::min()))
        return false;
    Value = v;
    return true;
}

[[noreturn]] void RaiseNotInteger(const QString& Text)
{
    throw EConvertError(FormatMessage(QStringLiteral("'%s' is not a valid integer value"), {Text}));
}

// EXIF text is meant to be ASCII; cameras and tools write UTF-8, older ones the Windows
// code page. UTF-8 is taken when the bytes are valid UTF-8.
QString DecodeText(const QByteArray& Bytes)
{
    // Stateless makes a sequence cut off at the end count as an error instead of being kept for a
    // next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder converts when its result is assigned to a QString, so hasError has its answer
    // only after this line. A lone byte E9, for example, is an error in UTF-8 and goes to the code
    // page instead.
    QString text = utf8.decode(Bytes);
    if (!utf8.hasError())
        return text;
    return AnsiToString(Bytes);
}

bool Finite(double X) { return std::isfinite(X); }

// X rounded to an integer that fits 32 bits.
bool RoundToInt32(double X, int32_t& Value)
{
    if (!Finite(X))
        return false;
    // With the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
    // The range is tested on the double because converting one that doesn't fit an int32_t is
    // undefined.
    double r = std::nearbyint(X);
    if (r > double(std::numeric_limits<int32_t>::max()) || r < double(std::numeric_limits<int32_t>::min()))
        return false;
    Value = int32_t(r);
    return true;
}

// Days since 1899-12-30 of a valid date and time; a day before that epoch keeps its time
// of day as a positive fraction, so the combined value runs the other way.
TDateTime ComposeDateTime(const QDate& Date, int Hour, int Minute, int Second)
{
    // For example, 1900-01-01 12:00 is 2 + 0.5 = 2.5, while 1899-12-29 06:00 is -1 - 0.25 = -1.25.
    double days = double(QDate(1899, 12, 30).daysTo(Date));
    double time = (Hour * 3600.0 + Minute * 60.0 + Second) / 86400.0;
    return days < 0 ? days - time : days + time;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Free functions

namespace {

// Blank is kept apart from the errors because ParseExifDateTime answers it with 0, while the other
// failures raise.
enum class TDateParse { Ok, Blank, NotANumber, BadDate, BadTime };

// Cuts the text at fixed columns and checks the numbers. Value is written only for Ok and BadPart
// only for NotANumber, so callers must look at the result first.
TDateParse ParseDateParts(const QString& Text, TDateTime& Value, QString& BadPart)
{
    // The columns of "2024:05:17 14:30:05": year at 0, month at 5, day at 8, hour at 11, minute at
    // 14, second at 17. The separators between them are not looked at, so "2024-05-17T14:30:05"
    // gives the same date.
    static constexpr int Starts[6] = {0, 5, 8, 11, 14, 17};
    static constexpr int Lengths[6] = {4, 2, 2, 2, 2, 2};
    int64_t parts[6] = {};
    bool blank = true;
    for (int i = 0; i < 6; ++i) {
        // mid beyond the end gives an empty string, and an empty part stays 0. "2024:05:17" alone
        // is therefore midnight of that day.
        QString part = TrimText(Text.mid(Starts[i], Lengths[i]));
        if (part.isEmpty())
            continue;
        if (!TryStrToInt(part, parts[i])) {
            BadPart = part;
            return TDateParse::NotANumber;
        }
        // Stays true while the parts are empty or zero, as in "0000:00:00 00:00:00". This has to
        // be decided before the range checks, which would call month 0 a bad date.
        blank = blank && parts[i] == 0;
    }
    if (blank)
        return TDateParse::Blank; // the clock was not set
    const int64_t year = parts[0], month = parts[1], day = parts[2];
    const int64_t hour = parts[3], minute = parts[4], second = parts[5];
    // The limits are checked while the parts still have 64 bits, so the casts to int below lose
    // nothing. They also refuse negative parts, which TryStrToInt lets through.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31)
        return TDateParse::BadDate;
    const QDate date{int(year), int(month), int(day)};
    // Catches days the month doesn't have, such as 2023:02:30.
    if (!date.isValid())
        return TDateParse::BadDate;
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return TDateParse::BadTime;
    Value = ComposeDateTime(date, int(hour), int(minute), int(second));
    return TDateParse::Ok;
}

} // namespace

// For callers that treat an unset clock like an unreadable date: both give false.
bool TryParseExifDateTime(const QString& Text, TDateTime& Value)
{
    QString bad;
    return ParseDateParts(Text, Value, bad) == TDateParse::Ok;
}

// The raising counterpart of TryParseExifDateTime. An unset clock is no error here and gives 0,
// the same value as midnight of 1899-12-30.
TDateTime ParseExifDateTime(const QString& Text)
{
    TDateTime value = 0;
    QString bad;
    switch (ParseDateParts(Text, value, bad)) {
    case TDateParse::Ok: return value;
    case TDateParse::Blank: return 0;
    case TDateParse::NotANumber: RaiseNotInteger(bad);
    case TDateParse::BadDate: throw EConvertError(QStringLiteral("Invalid argument to date encode"));
    case TDateParse::BadTime: throw EConvertError(QStringLiteral("Invalid argument to time encode"));
    }
    return 0;
}

// Digits is the power of ten to round to: -2 keeps two decimals, 0 gives an integer and 2 rounds
// to hundreds. 2.9708 with -2 becomes 297.08, then 297, then 2.97. Infinities and NaN come back
// unchanged.
double MetadataRoundTo(double X, int Digits)
{
    if (!Finite(X))
        return X;
    if (Digits == 0)
        return std::nearbyint(X);
    // Scaling by an exact power of ten keeps the decimal result as close as a double can.
    double factor = std::pow(10.0, std::abs(Digits));
    // Negative digits multiply and then divide by a whole number such as 100. Multiplying by 0.01
    // instead would bring in the error of a factor that a double can't hold exactly.
    return Digits < 0 ? std::nearbyint(X * factor) / factor : std::nearbyint(X / factor) * factor;
}

double DegreesFromDMS(double Degrees, double Minutes, double Seconds)
{
    // 51 degrees, 30 minutes and 26 seconds give 51 + 0.5 + 0.007222, rounded to 51.50722. The
    // fifth decimal of a latitude is about one metre.
    return MetadataRoundTo(Degrees + Minutes / 60.0 + Seconds / 3600.0, -5);
}

// Takes the code that TExifMetadata::MeteringMode returns, not the raw tag: there the tag value
// 255 has already become 8, "Other".
QString MeteringModeText(int Value)
{
    static const char* const Texts[] = {"Unknown", "Average", "CenterWeightedAverage", "Spot", "MultiSpot",
                                        "Pattern", "Partial", "Reserved", "Other"};
    return Value >= 0 && Value <= 8 ? QString::fromLatin1(Texts[Value]) : QStringLiteral("n/a");
}

QString LightSourceText(int Value)
{
    // The order must match the codes of TExifMetadata::LightSource, which closes the gaps of the
    // tag's numbering: tag value 17, for example, is index 4, "StandardA".
    static const char* const Texts[] = {"Unknown",   "Daylight",  "Fluorescent", "Tungsten",
                                        "StandardA", "StandardB", "StandardC",   "D55",
                                        "D65",       "D75",       "Reserved",    "Other"};
    return Value >= 0 && Value <= 11 ? QString::fromLatin1(Texts[Value]) : QStringLiteral("n/a");
}

QString ExposureProgramText(int Value)
{
    // Indexed by the result of TExifMetadata::ExposureProgram, where 9 stands for the tag values 9
    // to 255.
    static const char* const Texts[] = {"NotDefined", "Manual",   "Normal",   "AperturePriority", "ShutterPriority",
                                        "Creative",   "Action",   "Portrait", "Landscape",        "Reserved"};
    return Value >= 0 && Value <= 9 ? QString::fromLatin1(Texts[Value]) : QStringLiteral("n/a");
}

QString FlashText(int Value)
{
    // The codes come from TExifMetadata::Flash: 0 for a flash that fired, 1 for one that didn't, 2
    // when the tag is missing or unreadable.
    switch (Value) {
    case 0: return QString::fromLatin1(SMetadataUseFlash);
    case 1: return QString::fromLatin1(SMetadataNoFlash);
    case 2: return QStringLiteral("unbekannt");
    default: return QStringLiteral("n/a");
    }
}

QString GpsStatusText(int Value)
{
    switch (Value) {
    case 0: return QString::fromLatin1(SMetadataInvalid);
    case 1: return QString::fromLatin1(SMetadataValid);
    case 2: return QString::fromLatin1(SMetadataReserved);
    default: return QStringLiteral("n/a");
    }
}

QString GpsMeasureModeText(int Value)
{
    // The codes come from TGpsMetadata::MeasureMode, so 0 means the tag text "2" and 1 the text
    // "3".
    switch (Value) {
    case 0: return QStringLiteral("2D");
    case 1: return QStringLiteral("3D");
    case 2: return QString::fromLatin1(SMetadataReserved);
    case 3: return QString::fromLatin1(SMetadataInvalid);
    default: return QStringLiteral("n/a");
    }
}

// ---------------------------------------------------------------------------------------
// TMetadataItem

TMetadataValueType MetadataValueTypeOf(uint16_t PropertyType)
{
    switch (PropertyType) {
    case gp::PropertyTagTypeASCII: return mvtText;
    case gp::PropertyTagTypeByte: return mvtByte;
    case gp::PropertyTagTypeShort: return mvtWord;
    case gp::PropertyTagTypeLong: return mvtCardinal;
    case gp::PropertyTagTypeRational: return mvtRational;
    case gp::PropertyTagTypeSLONG: return mvtInteger;
    case gp::PropertyTagTypeSRational: return mvtSRational;
    // Values of other types can still be counted, as single bytes, but GetAsText shows them as
    // "n/a" and the As... accessors refuse them.
    default: return mvtOther;
    }
}

// Bytes per value. Text has no fixed size and gives 0, so this must not be used as a divisor
// before text has been ruled out, as the constructor does.
int TMetadataItem::ValueSize(TMetadataValueType Type)
{
    switch (Type) {
    case mvtText: return 0;
    case mvtByte: return 1;
    case mvtWord: return 2;
    case mvtCardinal:
    case mvtInteger: return 4;
    case mvtRational:
    case mvtSRational: return 8;
    default: return 1;
    }
}

TMetadataItem::TMetadataItem(uint32_t Id, uint16_t PropertyType, const QByteArray& Data)
    : Id(Id), ValueType(MetadataValueTypeOf(PropertyType)), Length(uint32_t(Data.size())), Data(Data)
{
    // Text is counted by its terminators: "AB", NUL, "CD", NUL holds two values. Text without a
    // NUL has none, and the views then treat the tag as missing.
    if (ValueType == mvtText)
        Count = uint32_t(Data.count('\0'));
    else
        Count = Length / uint32_t(ValueSize(ValueType));
}

void TMetadataItem::CheckIndex(int Index) const
{
    // An item without values refuses index 0 too, so callers that can't rule this out should ask
    // ValueCount first.
    if (Index < 0 || uint32_t(Index) >= Count)
        throw EImageMetadata(QString::fromLatin1(SMetadataIndexOutOfRange));
}

void TMetadataItem::Incompatible()
{
    throw EImageMetadata(QString::fromLatin1(SMetadataIncompatibleDatatypes));
}

uint32_t TMetadataItem::Raw32(int Index, int Offset) const
{
    // Offset picks the half of a rational: 0 for the numerator, 4 for the denominator. The
    // denominator of the third value is at 2 * 8 + 4 = byte 20.
    const qsizetype at = qsizetype(Index) * ValueSize(ValueType) + Offset;
    // Reading through qFromLittleEndian needs no alignment and gives the same result on hosts of
    // either byte order.
    return qFromLittleEndian<uint32_t>(Data.constData() + at);
}

uint16_t TMetadataItem::Raw16(int Index) const
{
    return qFromLittleEndian<uint16_t>(Data.constData() + qsizetype(Index) * 2);
}

uint8_t TMetadataItem::Raw8(int Index) const { return uint8_t(Data.at(Index)); }

QString TMetadataItem::TextValue(int Index) const
{
    // Steps over Index terminators. With "AB", NUL, "CD", NUL and Index 1, start moves to 3 and
    // end is 5, which gives "CD". The index must have been checked: each indexOf relies on finding
    // its NUL.
    qsizetype start = 0;
    for (int i = 0; i < Index; ++i)
        start = Data.indexOf('\0', start) + 1;
    qsizetype end = Data.indexOf('\0', start);
    return DecodeText(Data.mid(start, end - start));
}

QString TMetadataItem::GetAsText(int Index) const
{
    CheckIndex(Index);
    switch (ValueType) {
    // Trimming removes the blanks with which fixed-width text fields are often filled up.
    case mvtText: return TrimText(TextValue(Index));
    case mvtByte: return QString::number(Raw8(Index));
    case mvtWord: return QString::number(Raw16(Index));
    case mvtCardinal: return QString::number(Raw32(Index));
    // The fraction is shown as stored, without reducing it: 10/1250 stays "10/1250".
    case mvtRational: return QString::number(Raw32(Index)) + u'/' + QString::number(Raw32(Index, 4));
    case mvtInteger: return QString::number(int32_t(Raw32(Index)));
    case mvtSRational:
        return QString::number(int32_t(Raw32(Index))) + u'/' + QString::number(int32_t(Raw32(Index, 4)));
    default: return QStringLiteral("n/a");
    }
}

uint8_t TMetadataItem::AsByte(int Index) const
{
    CheckIndex(Index);
    if (ValueType != mvtByte)
        Incompatible();
    return Raw8(Index);
}

// Takes text and types of at most 16 bits. A 32-bit value is refused by its type, even when the
// number would fit.
uint16_t TMetadataItem::AsWord(int Index) const
{
    CheckIndex(Index);
    switch (ValueType) {
    case mvtText: {
        QString text = TextValue(Index);
        int64_t v = 0;
        if (!TryStrToInt(text, v) || v < 0 || v > 0xFFFF)
            RaiseNotInteger(TrimText(text));
        return uint16_t(v);
    }
    case mvtByte: return Raw8(Index);
    case mvtWord: return Raw16(Index);
    default: Incompatible();
    }
}

uint32_t TMetadataItem::AsCardinal(int Index) const
{
    CheckIndex(Index);
    switch (ValueType) {
    case mvtText: {
        QString text = TextValue(Index);
        int64_t v = 0;
        // Through the limits of TryStrToInt, decimal text reaches 2147483647 here, while
        // hexadecimal text such as "$FFFFFFFF" may use the whole unsigned range.
        if (!TryStrToInt(text, v) || v < 0)
            RaiseNotInteger(TrimText(text));
        return uint32_t(v);
    }
    case mvtByte: return Raw8(Index);
    case mvtWord: return Raw16(Index);
    case mvtCardinal: return Raw32(Index);
    default: Incompatible();
    }
}

int32_t TMetadataItem::AsInteger(int Index) const
{
    CheckIndex(Index);
    switch (ValueType) {
    case mvtText: {
        QString text = TextValue(Index);
        int64_t v = 0;
        if (!TryStrToInt(text, v))
            RaiseNotInteger(TrimText(text));
        return int32_t(v);
    }
    case mvtByte: return Raw8(Index);
    case mvtWord: return Raw16(Index);
    case mvtCardinal:
    // An unsigned value above 2147483647 keeps its bits and turns negative: 4294967295 reads as
    // -1.
    case mvtInteger: return int32_t(Raw32(Index));
    default: Incompatible();
    }
}

// Integers become a fraction over 1. Signed rationals and text are refused; a caller that may meet
// signed ones asks AsSRational, as TryDegrees does through the views.
TRational TMetadataItem::AsRational(int Index) const
{
    CheckIndex(Index);
    switch (ValueType) {
    case mvtByte: return {Raw8(Index), 1};
    case mvtWord: return {Raw16(Index), 1};
    case mvtCardinal:
    case mvtInteger: return {Raw32(Index), 1};
    case mvtRational: return {Raw32(Index), Raw32(Index, 4)};
    default: Incompatible();
    }
}

TSignedRational TMetadataItem::AsSRational(int Index) const
{
    CheckIndex(Index);
    switch (ValueType) {
    case mvtByte: return {Raw8(Index), 1};
    case mvtWord: return {Raw16(Index), 1};
    case mvtCardinal:
    case mvtInteger: return {int32_t(Raw32(Index)), 1};
    case mvtSRational: return {int32_t(Raw32(Index)), int32_t(Raw32(Index, 4))};
    default: Incompatible();
    }
}

// ---------------------------------------------------------------------------------------
// Views: shared readers. Each checks the type against the accessor's table before asking,
// so a tag of the wrong kind reads as missing instead of raising.

const TMetadataItem* TMetadataView::Item(uint32_t Id) const
{
    // FindItem may have to build the item from the picture first, and an exception raised there
    // passes through the views.
    const TMetadataItem* item = Owner->FindItem(Id);
    // A tag without values counts as missing, which is why the readers below may take value 0
    // without a check of their own.
    return item && item->ValueCount() > 0 ? item : nullptr;
}

// Bit is an enumerator such as ttMake or gtSpeed used as a bit number. FPresent is cut to 16 bits,
// so a number above 15 would be lost.
void TMetadataView::SetPresent(int Bit, bool Value)
{
    if (Value)
        FPresent = uint16_t(FPresent | (1u << Bit));
    else
        FPresent = uint16_t(FPresent & ~(1u << Bit));
}

// Accepts items of any type, since GetAsText has an answer for each of them: a Short of 5 reads as
// "5". The text arrives trimmed, so callers can compare it directly.
bool TMetadataView::ReadText(uint32_t Id, QString& Value, int Index) const
{
    const TMetadataItem* item = Item(Id);
    if (!item || Index < 0 || uint32_t(Index) >= item->ValueCount())
        return false;
    Value = item->GetAsText(Index);
    return true;
}

bool TMetadataView::ReadByte(uint32_t Id, uint8_t& Value) const
{
    const TMetadataItem* item = Item(Id);
    if (!item || item->ValueType != mvtByte)
        return false;
    Value = item->AsByte(0);
    return true;
}

// Follows the type table of TMetadataItem::AsWord, with false in place of its exceptions. If one
// table is changed, the other has to follow.
bool TMetadataView::ReadWord(uint32_t Id, uint16_t& Value, int Index) const
{
    const TMetadataItem* item = Item(Id);
    if (!item || Index < 0 || uint32_t(Index) >= item->ValueCount())
        return false;
    switch (item->ValueType) {
    case mvtText: {
        int64_t v = 0;
        if (!TryStrToInt(item->GetAsText(Index), v) || v < 0 || v > 0xFFFF)
            return false;
        Value = uint16_t(v);
        return true;
    }
    case mvtByte:
    case mvtWord: Value = item->AsWord(Index); return true;
    default: return false;
    }
}

// Reads the first value only. Signed integers are left out, as in AsCardinal; Short is taken
// because TIFF allows it as well as Long for sizes such as the image width.
bool TMetadataView::ReadCardinal(uint32_t Id, uint32_t& Value) const
{
    const TMetadataItem* item = Item(Id);
    if (!item)
        return false;
    switch (item->ValueType) {
    case mvtText: {
        int64_t v = 0;
        if (!TryStrToInt(item->GetAsText(0), v) || v < 0)
            return false;
        Value = uint32_t(v);
        return true;
    }
    case mvtByte:
    case mvtWord:
    case mvtCardinal: Value = item->AsCardinal(0); return true;
    default: return false;
    }
}

// Signed rationals give false here, and ReadSRational does the same with unsigned ones. A tag that
// occurs in both forms needs both calls.
bool TMetadataView::ReadRational(uint32_t Id, TRational& Value, int Index) const
{
    const TMetadataItem* item = Item(Id);
    if (!item || Index < 0 || uint32_t(Index) >= item->ValueCount())
        return false;
    switch (item->ValueType) {
    case mvtByte:
    case mvtWord:
    case mvtCardinal:
    case mvtInteger:
    case mvtRational: Value = item->AsRational(Index); return true;
    default: return false;
    }
}

bool TMetadataView::ReadSRational(uint32_t Id, TSignedRational& Value, int Index) const
{
    const TMetadataItem* item = Item(Id);
    if (!item || Index < 0 || uint32_t(Index) >= item->ValueCount())
        return false;
    switch (item->ValueType) {
    case mvtByte:
    case mvtWord:
    case mvtCardinal:
    case mvtInteger:
    case mvtSRational: Value = item->AsSRational(Index); return true;
    default: return false;
    }
}

bool TMetadataView::ReadRationalFloat(uint32_t Id, double& Value) const
{
    TRational r;
    if (!ReadRational(Id, r))
        return false;
    Value = RationalToFloat(r);
    return true;
}

// ---------------------------------------------------------------------------------------
// TTiffMetadata

void TTiffMetadata::Refresh()
{
    // Clears the bits and then tries each tag; the values read into the locals are thrown away.
    // Only presence is stored, and the properties read their values again when called.
    FPresent = 0;
    uint32_t c = 0;
    uint16_t w = 0;
    int32_t i = 0;
    TDateTime d = 0;
    QString s;
    SetPresent(ttImageWidth, ReadCardinal(TagImageWidth, c));
    SetPresent(ttImageLength, ReadCardinal(TagImageLength, c));
    SetPresent(ttBitsPerSample, ReadWord(TagBitsPerSample, w));
    SetPresent(ttSamplesPerPixel, ReadCardinal(TagSamplesPerPixel, c));
    SetPresent(ttXResolution, TryResolution(TagXResolution, i));
    SetPresent(ttYResolution, TryResolution(TagYResolution, i));
    SetPresent(ttResolutionUnit, ReadCardinal(TagResolutionUnit, c));
    SetPresent(ttDateTime, TryDateTime(d));
    SetPresent(ttImageDescription, ReadText(TagImageDescription, s));
    SetPresent(ttMake, ReadText(TagMake, s));
    SetPresent(ttModel, ReadText(TagModel, s));
    SetPresent(ttSoftware, ReadText(TagSoftware, s));
    SetPresent(ttArtist, ReadText(TagArtist, s));
    SetPresent(ttCopyright, Item(TagCopyright) != nullptr);
}

uint32_t TTiffMetadata::ImageWidth() const
{
    uint32_t v = 0;
    return ReadCardinal(TagImageWidth, v) ? v : 0;
}

uint32_t TTiffMetadata::ImageHeight() const
{
    uint32_t v = 0;
    return ReadCardinal(TagImageLength, v) ? v : 0;
}

uint32_t TTiffMetadata::Orientation() const
{
    // The tag knows the orientations 1 to 8. Anything else, or no tag, is taken as 1, the normal
    // upright position.
    uint32_t v = 0;
    return ReadCardinal(TagOrientation, v) && v >= 1 && v <= 8 ? v : 1;
}

void TTiffMetadata::GetBitsPerSample(TTiffBitsPerSample& Value) const
{
    // Gives one entry per channel, so a grey picture may have just one. If the tag is missing or
    // one value can't be read, the partial list is dropped for the default of three channels with
    // 8 bits.
    Value.clear();
    if (const TMetadataItem* item = Item(TagBitsPerSample)) {
        for (uint32_t i = 0; i < item->ValueCount(); ++i) {
            uint16_t w = 0;
            if (!ReadWord(TagBitsPerSample, w, int(i))) {
                Value.clear();
                break;
            }
            Value.push_back(w);
        }
    }
    if (Value.empty())
        Value = {8, 8, 8};
}

bool TTiffMetadata::TryResolution(uint32_t Id, int32_t& Value) const
{
    double v = 0;
    if (!ReadRationalFloat(Id, v) || v > double(std::numeric_limits<int32_t>::max()))
        return false;
    // The fraction is cut off, not rounded: 72.9 gives 72.
    Value = int32_t(std::trunc(v));
    return true;
}

int32_t TTiffMetadata::XResolution() const
{
    int32_t v = 0;
    // 72 is the default that the EXIF standard gives for a missing resolution.
    return TryResolution(TagXResolution, v) ? v : 72;
}

int32_t TTiffMetadata::YResolution() const
{
    int32_t v = 0;
    return TryResolution(TagYResolution, v) ? v : 72;
}

int TTiffMetadata::ResolutionUnit() const
{
    uint32_t v = 0;
    // The tag's value 2 means inches and is also its default, so a missing tag gives the same code
    // 0. Value 3, centimetres, becomes 1 and anything else 2.
    if (!ReadCardinal(TagResolutionUnit, v) || v == 2)
        return 0;
    return v == 3 ? 1 : 2;
}

bool TTiffMetadata::TryDateTime(TDateTime& Value) const
{
    QString text;
    return ReadText(TagDateTime, text) && TryParseExifDateTime(text, Value);
}

TDateTime TTiffMetadata::DateTime() const
{
    TDateTime v = 0;
    // 0 stands for a missing, unset or unreadable date alike.
    return TryDateTime(v) ? v : 0;
}

QString TTiffMetadata::TextOf(uint32_t Id) const
{
    QString s;
    return ReadText(Id, s) ? s : QString();
}

QString TTiffMetadata::ImageDescription() const { return TextOf(TagImageDescription); }
QString TTiffMetadata::Make() const { return TextOf(TagMake); }
QString TTiffMetadata::Model() const { return TextOf(TagModel); }
QString TTiffMetadata::Software() const { return TextOf(TagSoftware); }
QString TTiffMetadata::Artist() const { return TextOf(TagArtist); }

QString TTiffMetadata::RightsNotice() const
{
    // EXIF allows two notices in this tag, the photographer's and the editor's, each ended by a
    // NUL. "A", NUL, "B", NUL becomes "A; B".
    const TMetadataItem* item = Item(TagCopyright);
    if (!item)
        return QString();
    QStringList parts;
    for (uint32_t i = 0; i < item->ValueCount(); ++i)
        parts << item->GetAsText(int(i));
    return parts.join(QStringLiteral("; "));
}

// ---------------------------------------------------------------------------------------
// TExifMetadata

void TExifMetadata::Refresh()
{
    FPresent = 0;
    uint32_t c = 0;
    uint16_t w = 0;
    TDateTime d = 0;
    TRational r;
    double f = 0;
    SetPresent(etPixelXDimension, ReadCardinal(TagPixelXDimension, c));
    SetPresent(etPixelYDimension, ReadCardinal(TagPixelYDimension, c));
    SetPresent(etDateTimeOriginal, TryDate(TagDateTimeOriginal, d));
    SetPresent(etDateTimeDigitized, TryDate(TagDateTimeDigitized, d));
    // Exposure time and shutter speed can each be computed from the other, so one usable tag makes
    // both present. Aperture value and f-number below work the same way.
    const bool exposure = TryExposureTag(r) || TryShutterSpeedTag(f);
    SetPresent(etExposureTime, exposure);
    SetPresent(etShutterSpeedValue, exposure);
    const bool aperture = TryApertureTag(f) || TryFNumberTag(f);
    SetPresent(etApertureValue, aperture);
    SetPresent(etFNumber, aperture);
    SetPresent(etSubjectDistance, ReadRational(TagSubjectDistance, r));
    SetPresent(etMeteringMode, ReadWord(TagMeteringMode, w));
    SetPresent(etLightSource, ReadWord(TagLightSource, w));
    SetPresent(etFlash, ReadWord(TagFlash, w));
    SetPresent(etFocalLength, ReadRational(TagFocalLength, r));
    SetPresent(etExposureProgram, ReadWord(TagExposureProgram, w));
    SetPresent(etISOSpeedRatings, ReadWord(TagISOSpeedRatings, w));
}

uint32_t TExifMetadata::PixelXDimension() const
{
    uint32_t v = 0;
    return ReadCardinal(TagPixelXDimension, v) ? v : 0;
}

uint32_t TExifMetadata::PixelYDimension() const
{
    uint32_t v = 0;
    return ReadCardinal(TagPixelYDimension, v) ? v : 0;
}

bool TExifMetadata::TryDate(uint32_t Id, TDateTime& Value) const
{
    QString text;
    return ReadText(Id, text) && TryParseExifDateTime(text, Value);
}

TDateTime TExifMetadata::DateTimeOriginal() const
{
    TDateTime v = 0;
    return TryDate(TagDateTimeOriginal, v) ? v : 0;
}

TDateTime TExifMetadata::DateTimeDigitized() const
{
    TDateTime v = 0;
    return TryDate(TagDateTimeDigitized, v) ? v : 0;
}

// An exposure time of zero length or with a zero denominator means nothing.
bool TExifMetadata::TryExposureTag(TRational& Value) const
{
    // Value may be overwritten even when the result is false, so callers pass a local and use it
    // only after true.
    return ReadRational(TagExposureTime, Value) && Value.Numerator != 0 && Value.Denominator != 0;
}

// APEX time value; beyond +-32 its exposure time no longer fits a rational.
bool TExifMetadata::TryShutterSpeedTag(double& Value) const
{
    TSignedRational r;
    if (!ReadSRational(TagShutterSpeedValue, r) || r.Denominator == 0)
        return false;
    Value = SignedRationalToFloat(r);
    return std::abs(Value) < 32;
}

// APEX aperture value; up to 2000 its f-number stays a finite double.
bool TExifMetadata::TryApertureTag(double& Value) const
{
    TRational r;
    if (!ReadRational(TagApertureValue, r) || r.Denominator == 0)
        return false;
    Value = RationalToFloat(r);
    return Value <= 2000;
}

bool TExifMetadata::TryFNumberTag(double& Value) const
{
    TRational r;
    // A zero numerator is refused because TryApertureValue takes the logarithm of the result.
    if (!ReadRational(TagFNumber, r) || r.Numerator == 0 || r.Denominator == 0)
        return false;
    Value = RationalToFloat(r);
    return true;
}

bool TExifMetadata::TryExposureTime(TRational& Value) const
{
    TRational r;
    if (TryExposureTag(r)) {
        // Shortens fractions by tens only: 10/1250 becomes 1/125, while 4/1000 stays. The loop
        // ends because TryExposureTag has ruled out a zero numerator, which could be divided for
        // ever.
        while (r.Numerator % 10 == 0 && r.Denominator % 10 == 0 && r.Denominator != 0) {
            r.Numerator /= 10;
            r.Denominator /= 10;
        }
        Value = r;
        return true;
    }
    double v = 0;
    // The exposure is 2 to the power of -v seconds: v = 7 gives 1/128, and v = -2 gives 4/1. The
    // limit of 32 in TryShutterSpeedTag keeps the rounded power within 32 bits.
    if (TryShutterSpeedTag(v)) {
        // Negative time values are exposures longer than a second: seconds over one.
        if (v >= 0)
            Value = {1, uint32_t(std::nearbyint(std::exp2(v)))};
        else
            Value = {uint32_t(std::nearbyint(std::exp2(-v))), 1};
        return true;
    }
    return false;
}

TRational TExifMetadata::ExposureTime() const
{
    TRational v;
    return TryExposureTime(v) ? v : TRational{0, 0};
}

bool TExifMetadata::TryShutterSpeedValue(int32_t& Value) const
{
    double v = 0;
    // Prefers the APEX tag, whereas TryExposureTime prefers the exposure time: each takes the tag
    // that needs no conversion first.
    if (TryShutterSpeedTag(v))
        return RoundToInt32(v, Value);
    TRational r;
    // 1/125 second gives -log2(0.008) = 6.97, rounded to 7.
    if (TryExposureTag(r))
        return RoundToInt32(-std::log2(RationalToFloat(r)), Value);
    return false;
}

int32_t TExifMetadata::ShutterSpeedValue() const
{
    int32_t v = 0;
    return TryShutterSpeedValue(v) ? v : 0;
}

bool TExifMetadata::TryApertureValue(double& Value) const
{
    double v = 0;
    if (TryApertureTag(v)) {
        Value = MetadataRoundTo(v, -3);
        return true;
    }
    if (TryFNumberTag(v)) {
        // The APEX aperture is twice the base-2 logarithm of the f-number: f/2.8 gives 2 * 1.4854
        // = 2.971.
        Value = MetadataRoundTo(2 * std::log2(v), -3);
        return true;
    }
    return false;
}

double TExifMetadata::ApertureValue() const
{
    double v = 0;
    return TryApertureValue(v) ? v : 0;
}

bool TExifMetadata::TryFNumber(double& Value) const
{
    double v = 0;
    if (TryFNumberTag(v)) {
        Value = MetadataRoundTo(v, -1);
        return true;
    }
    if (TryApertureTag(v)) {
        // The reverse of the formula in TryApertureValue: an aperture value of 5 gives 2 to the
        // power of 2.5 = 5.657, rounded to f/5.7.
        Value = MetadataRoundTo(std::exp2(v / 2), -1);
        return true;
    }
    return false;
}

double TExifMetadata::FNumber() const
{
    double v = 0;
    return TryFNumber(v) ? v : 0;
}

double TExifMetadata::SubjectDistance() const
{
    double v = 0;
    return ReadRationalFloat(TagSubjectDistance, v) ? MetadataRoundTo(v, -2) : 0;
}

int TExifMetadata::MeteringMode() const
{
    uint16_t v = 0;
    if (!ReadWord(TagMeteringMode, v))
        return 0;
    // The tag's own numbers 1 to 6 are kept, 7 to 254 are joined as code 7 and 255 becomes 8. Zero
    // and numbers above 255 give 0, "Unknown".
    if (v >= 1 && v <= 6)
        return v;
    if (v >= 7 && v <= 254)
        return 7;
    return v == 255 ? 8 : 0;
}

int TExifMetadata::LightSource() const
{
    uint16_t v = 0;
    if (!ReadWord(TagLightSource, v))
        return 0;
    if (v >= 1 && v <= 3)
        return v;
    // Moves 17 to 22 down to the codes 4 to 9, so 21 becomes 8, "D65". Tag values 4 to 16 have no
    // code of their own and end as 0.
    if (v >= 17 && v <= 22)
        return v - 13;
    if (v >= 23 && v <= 254)
        return 10;
    return v == 255 ? 11 : 0;
}

// Bit 0 tells whether the flash fired; with it clear the flash did not fire, whatever
// the other bits say about its mode or return light.
int TExifMetadata::Flash() const
{
    uint16_t v = 0;
    if (!ReadWord(TagFlash, v))
        return 2;
    // A tag value of 0x19 has bit 0 set and gives 0, fired; 0x10 has it clear and gives 1.
    return (v & 1) ? 0 : 1;
}

int32_t TExifMetadata::FocalLength() const
{
    double v = 0;
    int32_t i = 0;
    // Rounded to whole units: 4.25 gives 4. A value outside 32 bits reads as 0, like a missing
    // tag.
    return ReadRationalFloat(TagFocalLength, v) && RoundToInt32(v, i) ? i : 0;
}

int TExifMetadata::ExposureProgram() const
{
    uint16_t v = 0;
    if (!ReadWord(TagExposureProgram, v))
        return 0;
    if (v >= 1 && v <= 8)
        return v;
    // Reserved values are joined as 9; 0 and numbers above 255 count as not defined.
    return v >= 9 && v <= 255 ? 9 : 0;
}

uint16_t TExifMetadata::ISOSpeedRatings() const
{
    uint16_t v = 0;
    return ReadWord(TagISOSpeedRatings, v) ? v : 0;
}

// ---------------------------------------------------------------------------------------
// TGpsMetadata

void TGpsMetadata::Refresh()
{
    FPresent = 0;
    double f = 0;
    TDateTime t = 0;
    int32_t i = 0;
    QString s;
    TRational r;
    // The reference letter given here is the one that makes the degrees negative: south for
    // latitude, west for longitude.
    SetPresent(gtLatitude, TryDegrees(TagGpsLatitude, TagGpsLatitudeRef, QStringLiteral("S"), f));
    SetPresent(gtLongitude, TryDegrees(TagGpsLongitude, TagGpsLongitudeRef, QStringLiteral("W"), f));
    SetPresent(gtAltitude, TryAltitude(f));
    SetPresent(gtTimeStamp, TryTimeStamp(t));
    SetPresent(gtSatellites, ReadText(TagGpsSatellites, s));
    SetPresent(gtStatus, ReadText(TagGpsStatus, s));
    SetPresent(gtMeasureMode, ReadText(TagGpsMeasureMode, s));
    SetPresent(gtDOP, ReadRational(TagGpsDOP, r));
    SetPresent(gtSpeed, TrySpeed(i));
    SetPresent(gtTrack, ReadRational(TagGpsTrack, r));
    SetPresent(gtImgDirection, ReadRational(TagGpsImgDirection, r));
}

bool TGpsMetadata::TryDegrees(uint32_t Id, uint32_t RefId, const QString& Negative, double& Value) const
{
    // Some phones store the position as signed rationals.
    double dms[3];
    // Degrees, minutes and seconds must all be there; with fewer than three values there is no
    // position. The unsigned form is tried first for each of them.
    for (int i = 0; i < 3; ++i) {
        TRational u;
        TSignedRational s;
        if (ReadRational(Id, u, i))
            dms[i] = RationalToFloat(u);
        else if (ReadSRational(Id, s, i))
            dms[i] = SignedRationalToFloat(s);
        else
            return false;
    }
    Value = DegreesFromDMS(dms[0], dms[1], dms[2]);
    QString ref;
    // Without a reference tag the position stays positive. 33, 51 and 35.4 with "S" give 33.85983
    // and then -33.85983.
    if (ReadText(RefId, ref) && ref == Negative)
        Value = -Value;
    return true;
}

double TGpsMetadata::Latitude() const
{
    double v = 0;
    return TryDegrees(TagGpsLatitude, TagGpsLatitudeRef, QStringLiteral("S"), v) ? v : 0;
}

double TGpsMetadata::Longitude() const
{
    double v = 0;
    return TryDegrees(TagGpsLongitude, TagGpsLongitudeRef, QStringLiteral("W"), v) ? v : 0;
}

bool TGpsMetadata::TryAltitude(double& Value) const
{
    double v = 0;
    if (!ReadRationalFloat(TagGpsAltitude, v))
        return false;
    Value = MetadataRoundTo(v, -2);
    uint8_t ref = 0;
    // Reference 1 means below sea level. ReadByte accepts only the Byte type, so a reference
    // stored otherwise leaves the altitude positive.
    if (ReadByte(TagGpsAltitudeRef, ref) && ref == 1)
        Value = -Value;
    return true;
}

double TGpsMetadata::Altitude() const
{
    double v = 0;
    return TryAltitude(v) ? v : 0;
}

bool TGpsMetadata::TryTimeStamp(TDateTime& Value) const
{
    TRational hms[3];
    for (int i = 0; i < 3; ++i)
        if (!ReadRational(TagGpsTimeStamp, hms[i], i))
            return false;
    // Fractions are cut off in each part, so 59.9 seconds count as 59 and don't run into the next
    // minute.
    const double hour = std::trunc(RationalToFloat(hms[0]));
    const double minute = std::trunc(RationalToFloat(hms[1]));
    const double second = std::trunc(RationalToFloat(hms[2]));
    if (hour > 23 || minute > 59 || second > 59)
        return false;
    // A time of day without a date, as a fraction of a day: 12:30:00 is 45000 / 86400 = 0.5208.
    Value = (hour * 3600 + minute * 60 + second) / 86400.0;
    return true;
}

TDateTime TGpsMetadata::TimeStamp() const
{
    TDateTime v = 0;
    return TryTimeStamp(v) ? v : 0;
}

int TGpsMetadata::Status() const
{
    QString s;
    if (!ReadText(TagGpsStatus, s))
        return 0;
    // "A" means an active measurement and "V" a void one. A missing tag gives 0 like "V", while
    // unknown text gives 2, "Reserved".
    if (s == u"A")
        return 1;
    return s == u"V" ? 0 : 2;
}

int TGpsMetadata::MeasureMode() const
{
    QString s;
    if (!ReadText(TagGpsMeasureMode, s))
        return 3;
    if (s == u"2")
        return 0;
    return s == u"3" ? 1 : 2;
}

double TGpsMetadata::RoundedFloat(uint32_t Id, int Digits) const
{
    double v = 0;
    return ReadRationalFloat(Id, v) ? MetadataRoundTo(v, Digits) : 0;
}

double TGpsMetadata::DOP() const { return RoundedFloat(TagGpsDOP, -1); }
double TGpsMetadata::Track() const { return RoundedFloat(TagGpsTrack, -2); }
double TGpsMetadata::ImgDirection() const { return RoundedFloat(TagGpsImgDirection, -2); }

bool TGpsMetadata::TrySpeed(int32_t& Value) const
{
    double v = 0;
    if (!ReadRationalFloat(TagGpsSpeed, v))
        return false;
    QString unit;
    // Converts to kilometres per hour from miles ("M") or knots ("N"): 30 miles give 48.27,
    // rounded to 48. Without a reference, or with another one, the number is taken as it is.
    if (ReadText(TagGpsSpeedRef, unit)) {
        if (unit == u"M")
            v *= 1.609;
        else if (unit == u"N")
            v *= 1.85;
    }
    return RoundToInt32(v, Value);
}

int32_t TGpsMetadata::Speed() const
{
    int32_t v = 0;
    return TrySpeed(v) ? v : 0;
}

// ---------------------------------------------------------------------------------------
// TImageMetadata

TImageMetadata::TImageMetadata()
    : Ids(TIntegerList::CreateSorted(smAscending)), FTiff(std::make_unique<TTiffMetadata>(this)),
      FExif(std::make_unique<TExifMetadata>(this)), FGps(std::make_unique<TGpsMetadata>(this)),
      FIptc(std::make_unique<TIptcMetadata>(this))
{
    Ids->SetDuplicates(dupIgnoreValue);
    // GetItem creates its items with new and hands them to this list; nothing else here deletes
    // them. The views keep a pointer to this object, so it has to stay at its address while they
    // are in use.
    Ids->SetOwnsObjects(true);
}

std::unique_ptr<TImageMetadata> TImageMetadata::CreateFromFile(const QString& FileName)
{
    auto metadata = std::make_unique<TImageMetadata>();
    // Load takes the name from this field, so it has to be set first.
    metadata->FileName = FileName;
    metadata->Load();
    return metadata;
}

TImageMetadata::~TImageMetadata() { Unload(); }

void TImageMetadata::Load()
{
    // Without a file name, a Picture that is already set is used as it stands.
    if (!FileName.isEmpty()) {
        // One opening of the file both asks the codecs and reads the picture.
        std::unique_ptr<TStream> file;
        try {
            file = OpenPictureFile(FileName);
            if (!GetKorGraphicManager()->CanLoadStream(file.get()))
                file.reset();
        } catch (const std::exception&) {
            file.reset(); // a file that cannot be opened or read has no metadata to read
        }
        // This is outside the try block: a file that a codec accepts but that then fails to load
        // raises to the caller, unlike one that can't be opened.
        if (file)
            Picture = TKorGraphic::CreateFromOpenFile(std::move(file), FileName, true);
    }
    if (Picture) {
        uint32_t count = Picture->GetPropertyCount();
        if (count > 0) {
            std::vector<uint32_t> ids(count);
            Picture->GetPropertyIdList(count, ids.data());
            for (uint32_t id : ids)
                Ids->Add(id);
        }
    }
    // Runs without a picture too, so that the presence bits are cleared. The ids have to be in the
    // list by now, because the views find their tags through it.
    FIptc->Refresh();
    FGps->Refresh();
    FExif->Refresh();
    FTiff->Refresh();
}

void TImageMetadata::Unload()
{
    // Drops the items together with the ids. Pointers from FindItem and GetItem must not be used
    // after this.
    Ids->Clear();
    Picture.reset();
    FileName.clear();
}

bool TImageMetadata::HasTag(uint32_t Id) const
{
    // Looks at the id list only, so it can be true for a tag that the views call missing because
    // its type or value is of no use to them.
    int index = 0;
    return Ids->Find(Id, index);
}

TMetadataItem* TImageMetadata::FindItem(uint32_t Id) const
{
    int index = 0;
    return Ids->Find(Id, index) ? GetItem(index) : nullptr;
}

TMetadataItem* TImageMetadata::GetItem(int Index) const
{
    // The index is a position in the sorted id list, not a tag id; FindItem does that translation.
    if (Index < 0 || Index >= Ids->Count())
        throw EImageMetadata(QString::fromLatin1(SMetadataIndexOutOfRange));
    // A tag is read from the picture once. The first request changes the list even though the
    // method is const, so concurrent calls need a lock.
    if (auto* item = static_cast<TMetadataItem*>(Ids->GetObject(Index)))
        return item;
    const auto id = uint32_t(Ids->GetValue(Index));
    const uint32_t size = Picture->GetPropertyItemSize(id);
    // The size covers the header and the value behind it. This check also keeps the subtraction
    // for the length below from wrapping around.
    if (size < sizeof(gp::PropertyItem))
        throw EImageMetadata(QString::fromLatin1(SMetadataIncompatibleDatatypes));
    // The item's header holds a pointer: the buffer is aligned for it.
    std::vector<uint64_t> buffer((size + sizeof(uint64_t) - 1) / sizeof(uint64_t));
    auto* header = reinterpret_cast<gp::PropertyItem*>(buffer.data());
    Picture->GetPropertyItem(id, size, header);
    // The value's length is limited to the bytes that follow the header in the buffer, whatever
    // the header itself says.
    const uint32_t length = std::min<uint32_t>(header->length, size - uint32_t(sizeof(gp::PropertyItem)));
    // QByteArray copies the bytes here, which the item needs because the buffer is gone when the
    // method returns.
    auto* item = new TMetadataItem(header->id, header->type,
                                   QByteArray(static_cast<const char*>(header->value), qsizetype(length)));
    Ids->SetObject(Index, item);
    return item;
}
