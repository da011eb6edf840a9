/*
 * Holds automation values under a type tag and converts them between types, raising exceptions for
 * type mismatch, overflow, bad index or bad argument. Apart from AsError, the As accessors answer
 * the stored field when the tag already matches and otherwise go through ChangeType. That method
 * follows references, handles text, interfaces and arrays itself, and passes numbers and dates
 * through the intermediate Num: NumberOf fills it from the source, and the NumTo functions round
 * it for the target. SafeArray stores its elements as Variants and converts values for typed
 * elements with the same ChangeType.
 */
#include "platform/com/Variant.h"

#include <QDate>
#include <QRegularExpression>
#include <QTime>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <limits>

const char* const SVarTypeCouldNotConvert = "Could not convert variant of type (%s) into type (%s)";
const char* const SVarOverflow = "Arithmetic overflow converting variant of type (%s) into type (%s)";
const char* const SInvalidVarOp = "Invalid variant operation";
const char* const SVarArrayBounds = "Variant or safe array index out of bounds";
const char* const SVarInvalidArg = "Invalid argument";

namespace {

using int128 = __int128;
using uint128 = unsigned __int128;

// A DECIMAL mantissa has 96 bits, so the largest is 79228162514264337593543950335.
constexpr uint128 kMaxMantissa = (uint128(1) << 96) - 1;
constexpr double kMinDate = -657434.0;  // 0100-01-01
constexpr double kMaxDate = 2958466.0;  // 10000-01-01, exclusive

// Both conversion patterns name the source type first, so callers pass it as a and the target type
// as b.
QString Fill(const char* pattern, const QString& a, const QString& b)
{
    return FormatMessage(QString::fromLatin1(pattern), {QVariant(a), QVariant(b)});
}

// Currency is left out although it is kept in an integer field: its stored number is scaled by
// 10000 and needs its own conversion.
bool IsIntegerType(VARTYPE vt)
{
    switch (vt) {
    case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4: case VT_UI4:
    case VT_I8: case VT_UI8: case VT_INT: case VT_UINT:
        return true;
    default:
        return false;
    }
}

bool IsUnsignedType(VARTYPE vt)
{
    return vt == VT_UI1 || vt == VT_UI2 || vt == VT_UI4 || vt == VT_UI8 || vt == VT_UINT;
}

// Tags are matched exactly, so one with VT_ARRAY or VT_BYREF set fails, and so does VT_VARIANT.
// ChangeType and the SafeArray constructor depend on this to refuse such types.
bool IsScalarType(VARTYPE vt)
{
    switch (vt) {
    case VT_EMPTY: case VT_NULL: case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_CY:
    case VT_DATE: case VT_BSTR: case VT_DISPATCH: case VT_ERROR: case VT_BOOL: case VT_UNKNOWN:
    case VT_DECIMAL: case VT_I1: case VT_UI1: case VT_UI2: case VT_UI4: case VT_I8: case VT_UI8:
    case VT_INT: case VT_UINT:
        return true;
    default:
        return false;
    }
}

// The bounds are 128 bits wide so that the signed and the unsigned 64-bit ranges can be compared
// in one type. The caller must have checked that vt is an integer type, because any other tag gets
// the range of VT_UI8.
void IntRange(VARTYPE vt, int128& lo, int128& hi)
{
    switch (vt) {
    case VT_I1: lo = INT8_MIN; hi = INT8_MAX; break;
    case VT_UI1: lo = 0; hi = UINT8_MAX; break;
    case VT_I2: lo = INT16_MIN; hi = INT16_MAX; break;
    case VT_UI2: lo = 0; hi = UINT16_MAX; break;
    case VT_I4: case VT_INT: lo = INT32_MIN; hi = INT32_MAX; break;
    case VT_UI4: case VT_UINT: lo = 0; hi = UINT32_MAX; break;
    case VT_I8: lo = INT64_MIN; hi = INT64_MAX; break;
    default: lo = 0; hi = UINT64_MAX; break; // VT_UI8
    }
}

// 10^38 is the largest power of ten that fits in 128 bits.
uint128 Pow10(int n)
{
    uint128 r = 1;
    for (int i = 0; i < n; ++i)
        r *= 10;
    return r;
}

// q rounded to nearest with ties to even, for q = num / den.
uint128 DivRoundEven(uint128 num, uint128 den)
{
    // For 25 / 10, q is 2 and twice the remainder equals den; q is even, so the result stays 2.
    // For 35 / 10, q is 3 and odd, so the same tie goes up to 4. Signs are handled by the callers,
    // which pass magnitudes.
    uint128 q = num / den, r = num % den;
    uint128 twice = r * 2;
    if (twice > den || (twice == den && (q & 1)))
        ++q;
    return q;
}

uint128 Mantissa(const DECIMAL& d)
{
    // Hi32 supplies bits 64 to 95 and Lo64 the bits below; sign and scale are not part of the
    // result.
    return (uint128(d.Hi32) << 64) | d.Lo64;
}

// Bits above the 96th are cut off without an error, so the caller must know that m is at most
// kMaxMantissa. Sign and scale stay as they were.
void SetMantissa(DECIMAL& d, uint128 m)
{
    d.Hi32 = uint32_t(m >> 64);
    d.Lo64 = uint64_t(m);
}

QString FloatText(double v, bool single)
{
    if (std::isnan(v))
        return QStringLiteral("NaN");
    if (std::isinf(v))
        return v < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    // Without a precision, to_chars writes the shortest text that reads back as the same value.
    // The single case must convert to float first: 0.1f then gives 0.1 instead of the longer
    // digits of its double value.
    char buf[64];
    std::to_chars_result r = single ? std::to_chars(buf, buf + sizeof buf, float(v))
                                    : std::to_chars(buf, buf + sizeof buf, v);
    return QString::fromLatin1(buf, int(r.ptr - buf));
}

QString IntText(int128 v)
{
    // The digit loop below writes nothing for zero, so zero needs its own answer.
    if (v == 0)
        return QStringLiteral("0");
    const bool neg = v < 0;
    // Adding 1 before negating keeps the step in range even for the lowest int128, whose magnitude
    // has no positive int128 counterpart.
    uint128 u = neg ? uint128(-(v + 1)) + 1 : uint128(v);
    char buf[48];
    // Digits come out lowest first, so the buffer is filled from its end. At most 39 digits and a
    // sign are needed, which fits in 48.
    int pos = sizeof buf;
    while (u) {
        buf[--pos] = char('0' + int(u % 10));
        u /= 10;
    }
    if (neg)
        buf[--pos] = '-';
    return QString::fromLatin1(buf + pos, int(sizeof buf) - pos);
}

QString CurrencyText(int64_t scaled)
{
    // The scaled integer becomes a DECIMAL with four decimals, so that ToString places the point
    // and drops trailing zeros: 12500 gives 1.25.
    DECIMAL d;
    d.negative = scaled < 0;
    SetMantissa(d, d.negative ? uint128(-(int128(scaled))) : uint128(scaled));
    d.scale = 4;
    return d.ToString();
}

// Locale-independent number text: plain decimal or exponent form, no group separators.
bool ParseDouble(const QString& text, double& out)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    for (QChar c : t) {
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || u == '.' || u == '-' || u == '+' || u == 'e' || u == 'E'))
            return false;
    }
    bool ok = false;
    out = t.toDouble(&ok);
    return ok && std::isfinite(out);
}

// A number value on its way between two variant types.
struct Num {
    // kind tells which of the fields below holds the value; readers must not use the others. cy is
    // the Currency number already multiplied by 10000.
    enum Kind { Int, Dbl, Cy, Dec } kind = Int;
    int128 i = 0;
    double d = 0;
    int64_t cy = 0;
    DECIMAL dec;
};

} // namespace

// ---------------------------------------------------------------------------------------
// Errors

QString VarTypeAsText(VARTYPE vt)
{
    // The flags are written as words in front of the base type, so VT_ARRAY with VT_I4 reads Array
    // Integer.
    QString prefix;
    if (vt & VT_BYREF)
        prefix += QStringLiteral("ByRef ");
    if (vt & VT_ARRAY)
        prefix += QStringLiteral("Array ");
    const VARTYPE base = VARTYPE(vt & VT_TYPEMASK);
    const char* name = nullptr;
    switch (base) {
    case VT_EMPTY: name = "Empty"; break;
    case VT_NULL: name = "Null"; break;
    case VT_I2: name = "Smallint"; break;
    case VT_I4: name = "Integer"; break;
    case VT_R4: name = "Single"; break;
    case VT_R8: name = "Double"; break;
    case VT_CY: name = "Currency"; break;
    case VT_DATE: name = "Date"; break;
    case VT_BSTR: name = "OleStr"; break;
    case VT_DISPATCH: name = "Dispatch"; break;
    case VT_ERROR: name = "Error"; break;
    case VT_BOOL: name = "Boolean"; break;
    case VT_VARIANT: name = "Variant"; break;
    case VT_UNKNOWN: name = "Unknown"; break;
    case VT_DECIMAL: name = "Decimal"; break;
    case VT_I1: name = "ShortInt"; break;
    case VT_UI1: name = "Byte"; break;
    case VT_UI2: name = "Word"; break;
    case VT_UI4: name = "LongWord"; break;
    case VT_I8: name = "Int64"; break;
    case VT_UI8: name = "UInt64"; break;
    case VT_INT: name = "Int"; break;
    case VT_UINT: name = "UInt"; break;
    default: break;
    }
    // An unlisted base type is shown as a dollar sign and at least four hexadecimal digits, so
    // that an error message can still name it.
    if (!name)
        return prefix + QStringLiteral("$%1").arg(base, 4, 16, QChar(u'0')).toUpper();
    return prefix + QString::fromLatin1(name);
}

EVariantTypeCastError::EVariantTypeCastError(VARTYPE from, VARTYPE to)
    : EVariantError(Fill(SVarTypeCouldNotConvert, VarTypeAsText(from), VarTypeAsText(to)),
                    DISP_E_TYPEMISMATCH)
{
}

EVariantOverflowError::EVariantOverflowError(VARTYPE from, VARTYPE to)
    : EVariantError(Fill(SVarOverflow, VarTypeAsText(from), VarTypeAsText(to)), DISP_E_OVERFLOW)
{
}

EVariantInvalidOpError::EVariantInvalidOpError()
    : EVariantError(QString::fromLatin1(SInvalidVarOp), E_UNEXPECTED)
{
}

EVariantBadIndexError::EVariantBadIndexError()
    : EVariantError(QString::fromLatin1(SVarArrayBounds), DISP_E_BADINDEX)
{
}

EVariantInvalidArgError::EVariantInvalidArgError()
    : EVariantError(QString::fromLatin1(SVarInvalidArg), E_INVALIDARG)
{
}

// ---------------------------------------------------------------------------------------
// Currency and DECIMAL

Currency Currency::FromDouble(double value)
{
    // nearbyint follows the current rounding mode, by default to nearest with ties to even. 2.5
    // becomes 25000.
    const double r = std::nearbyint(value * 10000.0);
    // The upper test includes equality because 2^63 is one more than int64_t can hold, while the
    // lower limit -2^63 is itself valid. The finite test also catches NaN, for which both
    // comparisons are false.
    if (!std::isfinite(r) || r < -9.223372036854775808e18 || r >= 9.223372036854775808e18)
        throw EVariantOverflowError(VT_R8, VT_CY);
    return Currency{int64_t(r)};
}

DECIMAL DECIMAL::FromInt64(int64_t value)
{
    DECIMAL d;
    d.negative = value < 0;
    // Widening before the negation matters for INT64_MIN, whose magnitude does not fit in int64_t.
    SetMantissa(d, d.negative ? uint128(-(int128(value))) : uint128(value));
    return d;
}

// Reads a sign, digits with at most one point, and an optional exponent, collecting the digits in
// m and the number of decimals in scale. For -12.50, m is 1250 and scale is 2. Spaces around the
// text are ignored, anything else left over makes it fail, and out is written only on success.
bool DECIMAL::TryParse(const QString& text, DECIMAL& out)
{
    const QString t = text.trimmed();
    int pos = 0;
    const int n = int(t.size());
    bool neg = false;
    if (pos < n && (t[pos] == u'-' || t[pos] == u'+')) {
        neg = t[pos] == u'-';
        ++pos;
    }
    uint128 m = 0;
    int scale = 0;         // digits after the point that are kept in m
    bool any = false, point = false;
    uint128 roundTail = 0; // first dropped fraction digit decides rounding
    bool tailSeen = false, tailNonZero = false;
    for (; pos < n; ++pos) {
        const char16_t c = t[pos].unicode();
        if (c == '.') {
            if (point)
                return false;
            point = true;
            continue;
        }
        if (c < '0' || c > '9')
            break;
        any = true;
        const unsigned digit = unsigned(c - '0');
        if (!point) {
            // The limit is tested before the multiplication: m * 10 + digit stays within
            // kMaxMantissa exactly when m is not above this quotient.
            if (m > (kMaxMantissa - digit) / 10)
                return false; // integer part too large
            m = m * 10 + digit;
        } else if (scale < 28 && m <= (kMaxMantissa - digit) / 10) {
            m = m * 10 + digit;
            ++scale;
        } else if (!tailSeen) {
            tailSeen = true;
            roundTail = digit;
        } else if (digit) {
            tailNonZero = true;
        }
    }
    // A sign or a point alone is no number; at least one digit is required, on either side of the
    // point.
    if (!any)
        return false;
    int exponent = 0;
    if (pos < n && (t[pos] == u'e' || t[pos] == u'E')) {
        ++pos;
        bool eneg = false;
        if (pos < n && (t[pos] == u'-' || t[pos] == u'+')) {
            eneg = t[pos] == u'-';
            ++pos;
        }
        if (pos >= n)
            return false;
        for (; pos < n; ++pos) {
            const char16_t c = t[pos].unicode();
            if (c < '0' || c > '9')
                return false;
            exponent = exponent * 10 + int(c - '0');
            // Giving up above 100 also keeps the exponent from overflowing on a long run of
            // digits.
            if (exponent > 100)
                return false;
        }
        if (eneg)
            exponent = -exponent;
    }
    if (pos != n)
        return false;
    // A first dropped digit above 5 rounds up and one below 5 does not. A 5 followed only by zeros
    // is a tie and rounds up only when m is odd, which leaves m even.
    if (tailSeen && (roundTail > 5 || (roundTail == 5 && (tailNonZero || (m & 1)))))
        ++m;
    if (m > kMaxMantissa)
        return false;
    // A positive exponent uses up decimals first and then appends zeros to m, since scale cannot
    // be negative. 1.5e3 has m 15 and scale 1; the scale drops to -2, and two rounds give m 1500
    // and scale 0.
    scale -= exponent;
    while (scale < 0) {
        if (m > kMaxMantissa / 10)
            return false;
        m *= 10;
        ++scale;
    }
    if (scale > 28) {
        m = DivRoundEven(m, Pow10(scale - 28));
        scale = 28;
    }
    out = DECIMAL();
    SetMantissa(out, m);
    out.scale = uint8_t(scale);
    // Zero is stored without a sign, so that -0 gives the same value as 0.
    out.negative = neg && m != 0;
    return true;
}

DECIMAL DECIMAL::FromDouble(double value)
{
    if (!std::isfinite(value) || std::fabs(value) > 7.9228162514264337e28)
        throw EVariantOverflowError(VT_R8, VT_DECIMAL);
    DECIMAL d;
    // Going through text with 15 significant digits keeps the binary tail of a double out of the
    // result: 0.1 becomes mantissa 1 with scale 1. Large values come in exponent form, which
    // TryParse also reads.
    if (!TryParse(QString::number(value, 'g', 15), d))
        throw EVariantOverflowError(VT_R8, VT_DECIMAL);
    return d;
}

double DECIMAL::ToDouble() const
{
    long double v = (long double)Mantissa(*this);
    v /= powl(10.0L, scale);
    return double(negative ? -v : v);
}

QString DECIMAL::ToString() const
{
    uint128 m = Mantissa(*this);
    int sc = scale;
    // Trailing zeros go only while decimals are left, so 1.50 becomes 1.5 but 100 with scale 0
    // keeps its zeros.
    while (sc > 0 && m % 10 == 0) {
        m /= 10;
        --sc;
    }
    QString digits = IntText(int128(m));
    if (sc > 0) {
        // Zeros are added until one digit stands before the point. Mantissa 5 with scale 3 is
        // padded to 0005, and the point then makes it 0.005.
        if (digits.size() <= sc)
            digits = QString(sc - digits.size() + 1, u'0') + digits;
        digits.insert(digits.size() - sc, u'.');
    }
    // A DECIMAL can carry a sign on a zero mantissa; the text leaves it out.
    if (negative && m != 0)
        digits.prepend(u'-');
    return digits;
}

bool operator==(const DECIMAL& a, const DECIMAL& b)
{
    // Equal values compare equal whatever their scale.
    uint128 ma = Mantissa(a), mb = Mantissa(b);
    // Zeros are settled first, because they may differ in sign or scale and still be equal.
    if (ma == 0 && mb == 0)
        return true;
    if (a.negative != b.negative)
        return false;
    int sa = a.scale, sb = b.scale;
    // Both sides are reduced to their shortest form on local copies: 1.50 and 1.5 both become
    // mantissa 15 with scale 1.
    while (sa > 0 && ma % 10 == 0) {
        ma /= 10;
        --sa;
    }
    while (sb > 0 && mb % 10 == 0) {
        mb /= 10;
        --sb;
    }
    return sa == sb && ma == mb;
}

// ---------------------------------------------------------------------------------------
// Dates

QString VariantDateToText(double dateTime)
{
    if (!(dateTime >= -657434.0 && dateTime < 2958466.0))
        return QString(); // no calendar date (NaN, or outside the years 100 to 9999)
    // The whole part is the day and the size of the fraction is the time of day, also for negative
    // values. So -1.25 is day -1 at 06:00, not six hours before day -1.
    double dayPart = std::trunc(dateTime);
    long long ms = std::llround(std::fabs(dateTime - dayPart) * 86400000.0);
    if (ms >= 86400000) {
        ms = 0;
        dayPart += dateTime < 0 ? -1 : 1;
    }
    // Julian day 2415019 is 1899-12-30, day 0 of this count. 45292.75 therefore gives 2024-01-01
    // 18:00:00.
    const QDate date = QDate::fromJulianDay(2415019 + qint64(dayPart));
    const QTime time = QTime::fromMSecsSinceStartOfDay(int(ms));
    const QString timeText = time.toString(ms % 1000 ? QStringLiteral("HH:mm:ss.zzz") : QStringLiteral("HH:mm:ss"));
    // Day 0 with a time is taken as a time alone, so 0.75 gives 18:00:00. Exactly 0 still gives
    // 1899-12-30, as there is no time to show.
    if (dayPart == 0 && ms != 0)
        return timeText;
    const QString dateText = QStringLiteral("%1-%2-%3")
                                 .arg(date.year(), 4, 10, QChar(u'0'))
                                 .arg(date.month(), 2, 10, QChar(u'0'))
                                 .arg(date.day(), 2, 10, QChar(u'0'));
    return ms == 0 ? dateText : dateText + u' ' + timeText;
}

// Accepts a date, a date with a time after T or a space, or a time alone, and answers the day
// number with the time as its fraction. 2024-01-01 18:00 gives 45292.75. A false answer can come
// after dateTime was written, so callers must not use it then.
bool VariantDateFromText(const QString& text, double& dateTime)
{
    static const QRegularExpression full(QStringLiteral(
        "^(\\d{4})-(\\d{1,2})-(\\d{1,2})(?:[T ](\\d{1,2}):(\\d{2})(?::(\\d{2})(?:\\.(\\d{1,3}))?)?)?$"));
    static const QRegularExpression timeOnly(
        QStringLiteral("^(\\d{1,2}):(\\d{2})(?::(\\d{2})(?:\\.(\\d{1,3}))?)?$"));
    const QString t = text.trimmed();
    double days = 0;
    int h = 0, mi = 0, s = 0, ms = 0;
    QRegularExpressionMatch m = full.match(t);
    int timeGroup = 0;
    if (m.hasMatch()) {
        const QDate d(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        // The pattern only counts digits; QDate turns down dates that do not exist, such as
        // 2023-02-30.
        if (!d.isValid())
            return false;
        days = double(d.toJulianDay() - 2415019);
        timeGroup = 4;
    } else {
        m = timeOnly.match(t);
        if (!m.hasMatch())
            return false;
        // timeGroup is the capture number of the hour, 4 after a date and 1 in the time-only
        // pattern; minutes, seconds and milliseconds follow it. This lets the code below serve
        // both patterns.
        timeGroup = 1;
    }
    // A date alone has no hour group, so its time stays at midnight.
    if (m.hasCaptured(timeGroup)) {
        h = m.captured(timeGroup).toInt();
        mi = m.captured(timeGroup + 1).toInt();
        if (m.hasCaptured(timeGroup + 2))
            s = m.captured(timeGroup + 2).toInt();
        if (m.hasCaptured(timeGroup + 3)) {
            QString z = m.captured(timeGroup + 3);
            // The digits are a decimal fraction of a second, so they are filled up on the right:
            // .5 means 500 milliseconds, not 5.
            while (z.size() < 3)
                z += u'0';
            ms = z.toInt();
        }
        if (h > 23 || mi > 59 || s > 59)
            return false;
    }
    const double frac = (((h * 60.0 + mi) * 60.0 + s) * 1000.0 + ms) / 86400000.0;
    // For days before day 0 the time is subtracted, since its size is counted away from zero.
    // 1899-12-29 06:00 is day -1 and gives -1.25, which VariantDateToText reads back the same way.
    dateTime = days < 0 ? days - frac : days + frac;
    // This also turns down years below 100, which the four-digit pattern lets through.
    return dateTime >= kMinDate && dateTime < kMaxDate;
}

// ---------------------------------------------------------------------------------------
// Variant: construction and copying

Variant::Variant() noexcept {}

Variant::~Variant() = default;

Variant::Variant(const Variant& other)
{
    CopyFrom(other);
}

Variant::Variant(Variant&& other) noexcept
    : vt_(other.vt_), s_(other.s_), dec_(other.dec_), str_(std::move(other.str_)),
      unk_(std::move(other.unk_)), disp_(std::move(other.disp_)), array_(std::move(other.array_))
{
    // The tag decides which field is read, so resetting it is what leaves the source as a proper
    // Empty value.
    other.vt_ = VT_EMPTY;
    other.s_.u64 = 0;
}

Variant& Variant::operator=(const Variant& other)
{
    // The copy is complete before anything held here is released. A failed copy leaves this value
    // as it was, and a value may be assigned from an element of its own array.
    if (this != &other) {
        Variant copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Variant& Variant::operator=(Variant&& other) noexcept
{
    if (this != &other) {
        // The array is taken over last, because releasing the old one may destroy other itself
        // when other was one of its elements.
        vt_ = std::exchange(other.vt_, VT_EMPTY);
        s_ = other.s_;
        other.s_.u64 = 0;
        dec_ = other.dec_;
        str_ = std::move(other.str_);
        other.str_.clear();
        unk_ = std::move(other.unk_);
        disp_ = std::move(other.disp_);
        array_ = std::move(other.array_);
    }
    return *this;
}

void Variant::CopyFrom(const Variant& other)
{
    // Meant for a freshly constructed object: array_ is not reset when other has none. An array is
    // copied element by element, interfaces stay shared, and a reference keeps pointing at the
    // same target.
    vt_ = other.vt_;
    s_ = other.s_;
    dec_ = other.dec_;
    str_ = other.str_;
    unk_ = other.unk_;
    disp_ = other.disp_;
    if (other.array_)
        array_ = std::make_unique<SafeArray>(*other.array_);
}

void Variant::Clear()
{
    *this = Variant();
}

// Signed integers are widened into i64 and unsigned ones into u64. The conversions choose the
// field by the tag, so a new constructor has to keep this pairing.
Variant::Variant(bool v) : vt_(VT_BOOL) { s_.b = v; }
Variant::Variant(int8_t v) : vt_(VT_I1) { s_.i64 = v; }
Variant::Variant(uint8_t v) : vt_(VT_UI1) { s_.u64 = v; }
Variant::Variant(int16_t v) : vt_(VT_I2) { s_.i64 = v; }
Variant::Variant(uint16_t v) : vt_(VT_UI2) { s_.u64 = v; }
Variant::Variant(int32_t v) : vt_(VT_I4) { s_.i64 = v; }
Variant::Variant(uint32_t v) : vt_(VT_UI4) { s_.u64 = v; }
// long and long long are distinct types in C++ even at equal size, so each needs its own
// constructor; both take the 64-bit tag.
Variant::Variant(long v) : vt_(VT_I8) { s_.i64 = v; }
Variant::Variant(unsigned long v) : vt_(VT_UI8) { s_.u64 = v; }
Variant::Variant(long long v) : vt_(VT_I8) { s_.i64 = v; }
Variant::Variant(unsigned long long v) : vt_(VT_UI8) { s_.u64 = v; }
Variant::Variant(float v) : vt_(VT_R4) { s_.r4 = v; }
Variant::Variant(double v) : vt_(VT_R8) { s_.r8 = v; }
// Currency shares i64 with the signed integers but holds the scaled number, so 1.25 is stored as
// 12500.
Variant::Variant(Currency v) : vt_(VT_CY) { s_.i64 = v.Scaled; }
Variant::Variant(const DECIMAL& v) : vt_(VT_DECIMAL), dec_(v) {}
Variant::Variant(const QString& v) : vt_(VT_BSTR), str_(v) {}
Variant::Variant(const char* utf8) : vt_(VT_BSTR), str_(QString::fromUtf8(utf8)) {}
Variant::Variant(const char16_t* text) : vt_(VT_BSTR), str_(QString::fromUtf16(text)) {}
Variant::Variant(IUnknown* v) : vt_(VT_UNKNOWN), unk_(v) {}
Variant::Variant(const ComPtr<IUnknown>& v) : vt_(VT_UNKNOWN), unk_(v) {}
Variant::Variant(IDispatch* v) : vt_(VT_DISPATCH), disp_(v) {}
Variant::Variant(const ComPtr<IDispatch>& v) : vt_(VT_DISPATCH), disp_(v) {}
// The element type becomes part of the tag, which lets ChangeType recognise an array that already
// has the wanted type.
Variant::Variant(const SafeArray& array)
    : vt_(VARTYPE(VT_ARRAY | array.ElementType())), array_(std::make_unique<SafeArray>(array))
{
}
Variant::Variant(SafeArray&& array)
    : vt_(VARTYPE(VT_ARRAY | array.ElementType())), array_(std::make_unique<SafeArray>(std::move(array)))
{
}

Variant Variant::Null()
{
    Variant v;
    v.vt_ = VT_NULL;
    return v;
}

Variant Variant::FromDate(double dateTime)
{
    Variant v;
    v.vt_ = VT_DATE;
    v.s_.r8 = dateTime;
    return v;
}

Variant Variant::FromError(SCODE code)
{
    Variant v;
    v.vt_ = VT_ERROR;
    v.s_.scode = code;
    return v;
}

Variant Variant::FromInt(int32_t value, VARTYPE vt)
{
    // Going through ChangeType applies the range check of the target type: 300 as VT_UI1 raises an
    // overflow error instead of being cut to 44.
    return Variant(value).ChangeType(vt);
}

#define FOTARIUM_BYREF(TYPE, VT)                                                                   \
    Variant Variant::ByRef(TYPE* target) { return MakeRef(VT, target); }
// These C++ types each stand for one tag here. int32_t, uint32_t and double can each stand for
// two, so their overloads below take the tag from the caller.
FOTARIUM_BYREF(Variant, VT_VARIANT)
FOTARIUM_BYREF(bool, VT_BOOL)
FOTARIUM_BYREF(int8_t, VT_I1)
FOTARIUM_BYREF(uint8_t, VT_UI1)
FOTARIUM_BYREF(int16_t, VT_I2)
FOTARIUM_BYREF(uint16_t, VT_UI2)
FOTARIUM_BYREF(int64_t, VT_I8)
FOTARIUM_BYREF(uint64_t, VT_UI8)
FOTARIUM_BYREF(float, VT_R4)
FOTARIUM_BYREF(QString, VT_BSTR)
FOTARIUM_BYREF(Currency, VT_CY)
FOTARIUM_BYREF(ComPtr<IUnknown>, VT_UNKNOWN)
FOTARIUM_BYREF(ComPtr<IDispatch>, VT_DISPATCH)
#undef FOTARIUM_BYREF

Variant Variant::ByRef(int32_t* target, VARTYPE vt)
{
    // The tag later decides how the pointer is cast, so only the two tags stored as int32_t are
    // accepted.
    if (vt != VT_I4 && vt != VT_INT)
        throw EVariantInvalidArgError();
    return MakeRef(vt, target);
}

Variant Variant::ByRef(uint32_t* target, VARTYPE vt)
{
    if (vt != VT_UI4 && vt != VT_UINT)
        throw EVariantInvalidArgError();
    return MakeRef(vt, target);
}

Variant Variant::ByRef(double* target, VARTYPE vt)
{
    if (vt != VT_R8 && vt != VT_DATE)
        throw EVariantInvalidArgError();
    return MakeRef(vt, target);
}


// ---------------------------------------------------------------------------------------
// References

Variant Variant::MakeRef(VARTYPE vt, void* target)
{
    // Null is refused here because Deref and AssignRef use the pointer without a check.
    if (!target)
        throw EVariantInvalidArgError();
    Variant v;
    v.vt_ = VARTYPE(VT_BYREF | vt);
    // Only the address is kept. The target must outlive this variant and all its copies.
    v.s_.ref = target;
    return v;
}

// Answers the current value of the target as a variant of its own, or a plain copy when this is no
// reference.
Variant Variant::Deref() const
{
    if (!IsByRef())
        return *this;
    void* p = s_.ref;
    Variant v;
    switch (BaseType()) {
    // Only one level is followed, so the answer is itself a reference if the target variant holds
    // one.
    case VT_VARIANT: return *static_cast<const Variant*>(p);
    case VT_BOOL: return Variant(*static_cast<const bool*>(p));
    case VT_I1: return Variant(*static_cast<const int8_t*>(p));
    case VT_UI1: return Variant(*static_cast<const uint8_t*>(p));
    case VT_I2: return Variant(*static_cast<const int16_t*>(p));
    case VT_UI2: return Variant(*static_cast<const uint16_t*>(p));
    case VT_I4: return Variant(*static_cast<const int32_t*>(p));
    // The int32_t constructor sets VT_I4, so the tag is put back to VT_INT to keep the referenced
    // type; VT_UINT needs the same.
    case VT_INT: v = Variant(*static_cast<const int32_t*>(p)); v.vt_ = VT_INT; return v;
    case VT_UI4: return Variant(*static_cast<const uint32_t*>(p));
    case VT_UINT: v = Variant(*static_cast<const uint32_t*>(p)); v.vt_ = VT_UINT; return v;
    case VT_I8: return Variant(*static_cast<const int64_t*>(p));
    case VT_UI8: return Variant(*static_cast<const uint64_t*>(p));
    case VT_R4: return Variant(*static_cast<const float*>(p));
    case VT_R8: return Variant(*static_cast<const double*>(p));
    case VT_DATE: return FromDate(*static_cast<const double*>(p));
    case VT_BSTR: return Variant(*static_cast<const QString*>(p));
    case VT_CY: return Variant(*static_cast<const Currency*>(p));
    case VT_UNKNOWN: return Variant(*static_cast<const ComPtr<IUnknown>*>(p));
    case VT_DISPATCH: return Variant(*static_cast<const ComPtr<IDispatch>*>(p));
    default: throw EVariantInvalidOpError();
    }
}

// Writes through a reference, converting to the type of the target. The conversion comes before
// the store, so one that fails leaves the target unchanged.
void Variant::AssignRef(const Variant& value)
{
    // Without a reference there is no fixed target type, so the variant simply takes the value and
    // its type.
    if (!IsByRef()) {
        *this = value.Deref();
        return;
    }
    void* p = s_.ref;
    switch (BaseType()) {
    case VT_VARIANT: *static_cast<Variant*>(p) = value.Deref(); break;
    case VT_BOOL: *static_cast<bool*>(p) = value.AsBoolean(); break;
    case VT_I1: *static_cast<int8_t*>(p) = value.AsShortInt(); break;
    case VT_UI1: *static_cast<uint8_t*>(p) = value.AsByte(); break;
    case VT_I2: *static_cast<int16_t*>(p) = value.AsSmallint(); break;
    case VT_UI2: *static_cast<uint16_t*>(p) = value.AsWord(); break;
    case VT_I4: case VT_INT: *static_cast<int32_t*>(p) = value.AsInteger(); break;
    case VT_UI4: case VT_UINT: *static_cast<uint32_t*>(p) = value.AsLongWord(); break;
    case VT_I8: *static_cast<int64_t*>(p) = value.AsInt64(); break;
    case VT_UI8: *static_cast<uint64_t*>(p) = value.AsUInt64(); break;
    case VT_R4: *static_cast<float*>(p) = value.AsSingle(); break;
    case VT_R8: *static_cast<double*>(p) = value.AsDouble(); break;
    case VT_DATE: *static_cast<double*>(p) = value.AsDate(); break;
    case VT_BSTR: *static_cast<QString*>(p) = value.AsString(); break;
    case VT_CY: *static_cast<Currency*>(p) = value.AsCurrency(); break;
    case VT_UNKNOWN: *static_cast<ComPtr<IUnknown>*>(p) = value.AsUnknown(); break;
    case VT_DISPATCH: *static_cast<ComPtr<IDispatch>*>(p) = value.AsDispatch(); break;
    default: throw EVariantInvalidOpError();
    }
}

const SafeArray& Variant::Array() const
{
    // A reference to a variant is followed to the array held there, so changes through the
    // non-const version reach the original.
    if (vt_ == (VT_BYREF | VT_VARIANT))
        return static_cast<const Variant*>(s_.ref)->Array();
    if (!array_)
        throw EVariantInvalidOpError();
    return *array_;
}

SafeArray& Variant::Array()
{
    if (vt_ == (VT_BYREF | VT_VARIANT))
        return static_cast<Variant*>(s_.ref)->Array();
    if (!array_)
        throw EVariantInvalidOpError();
    return *array_;
}

// ---------------------------------------------------------------------------------------
// Conversion

namespace {

// The number a scalar holds, for a conversion into target.
Num NumberOf(const Variant& src, VARTYPE srcVt, VARTYPE target, int64_t i, uint64_t u, double r8,
             float r4, bool b, const DECIMAL& dec, const QString& str)
{
    Num n;
    switch (srcVt) {
    case VT_EMPTY: n.kind = Num::Int; n.i = 0; break;
    // True counts as -1, the automation form with all bits set, so converting it to Integer gives
    // -1.
    case VT_BOOL: n.kind = Num::Int; n.i = b ? -1 : 0; break;
    case VT_I1: case VT_I2: case VT_I4: case VT_I8: case VT_INT:
        n.kind = Num::Int; n.i = i; break;
    case VT_UI1: case VT_UI2: case VT_UI4: case VT_UI8: case VT_UINT:
        n.kind = Num::Int; n.i = int128(u); break;
    case VT_R4: n.kind = Num::Dbl; n.d = double(r4); break;
    case VT_R8: case VT_DATE: n.kind = Num::Dbl; n.d = r8; break;
    case VT_CY: n.kind = Num::Cy; n.cy = i; break;
    case VT_DECIMAL: n.kind = Num::Dec; n.dec = dec; break;
    case VT_BSTR: {
        // Date text is tried first. Text that is no date goes on to ParseDouble below, so a plain
        // day number such as 45292.5 is accepted as well.
        if (target == VT_DATE) {
            double dt = 0;
            if (VariantDateFromText(str, dt)) {
                n.kind = Num::Dbl;
                n.d = dt;
                break;
            }
        }
        // Exact targets read text as DECIMAL so that no digit is lost: 9007199254740993 to Int64
        // stays exact, while a double would turn it into 9007199254740992.
        if (target != VT_R4 && target != VT_R8 && target != VT_DATE && DECIMAL::TryParse(str, n.dec)) {
            n.kind = Num::Dec;
            break;
        }
        double d = 0;
        // Text too large for DECIMAL can still be read here. So 1e50 to Integer ends as an
        // overflow error, and only text that is no number gives a type error.
        if (!ParseDouble(str, d))
            throw EVariantTypeCastError(srcVt, target);
        n.kind = Num::Dbl;
        n.d = d;
        break;
    }
    default:
        // Null, error codes and interfaces end here, as they have no numeric value.
        throw EVariantTypeCastError(srcVt, target);
    }
    (void)src;
    return n;
}

// Rounds to the nearest whole number with ties to even, assuming the default rounding mode for
// doubles. The result is not yet limited to the target type; ChangeType does that with IntRange.
int128 NumToInteger(const Num& n, VARTYPE from, VARTYPE to)
{
    switch (n.kind) {
    case Num::Int:
        return n.i;
    case Num::Dbl: {
        // The limit of 1e38 lies below the int128 maximum of about 1.7e38, so the cast below is
        // defined.
        if (!std::isfinite(n.d) || std::fabs(n.d) > 1e38)
            throw EVariantOverflowError(from, to);
        return int128(std::nearbyint(n.d));
    }
    case Num::Cy: {
        // The size is rounded without its sign, so both signs behave alike: 25000 gives 2 and
        // -25000 gives -2, while 35000 gives 4.
        const bool neg = n.cy < 0;
        const uint128 m = neg ? uint128(-(int128(n.cy))) : uint128(n.cy);
        const int128 q = int128(DivRoundEven(m, 10000));
        return neg ? -q : q;
    }
    case Num::Dec: {
        const int128 q = int128(DivRoundEven(Mantissa(n.dec), Pow10(n.dec.scale)));
        return n.dec.negative ? -q : q;
    }
    }
    return 0;
}

double NumToDouble(const Num& n)
{
    switch (n.kind) {
    case Num::Int: return double(n.i);
    case Num::Dbl: return n.d;
    case Num::Cy: return double(n.cy) / 10000.0;
    case Num::Dec: return n.dec.ToDouble();
    }
    return 0;
}

// Answers the amount multiplied by 10000, the form in which Currency is stored.
int64_t NumToCurrency(const Num& n, VARTYPE from)
{
    int128 scaled = 0;
    switch (n.kind) {
    case Num::Int:
        if (n.i > int128(INT64_MAX) / 10000 || n.i < int128(INT64_MIN) / 10000)
            throw EVariantOverflowError(from, VT_CY);
        scaled = n.i * 10000;
        break;
    case Num::Dbl: {
        const double r = std::nearbyint(n.d * 10000.0);
        // The same limits as in Currency::FromDouble, repeated so that the error names the real
        // source type, for instance text, instead of Double.
        if (!std::isfinite(r) || r < -9.223372036854775808e18 || r >= 9.223372036854775808e18)
            throw EVariantOverflowError(from, VT_CY);
        return int64_t(r);
    }
    case Num::Cy:
        return n.cy;
    case Num::Dec: {
        uint128 m = Mantissa(n.dec);
        // More than four decimals are rounded away, fewer are filled up. 1.23455 has scale 5 and
        // mantissa 123455; dividing by 10 leaves a tie on 12345, which is odd, so the result is
        // 12346.
        if (n.dec.scale > 4)
            m = DivRoundEven(m, Pow10(n.dec.scale - 4));
        else if (m > (uint128(1) << 100))
            throw EVariantOverflowError(from, VT_CY);
        else
            m *= Pow10(4 - n.dec.scale);
        scaled = n.dec.negative ? -int128(m) : int128(m);
        break;
    }
    }
    // Whole numbers were checked before scaling, so this limit matters for decimals, whose
    // mantissa can exceed 64 bits.
    if (scaled > INT64_MAX || scaled < INT64_MIN)
        throw EVariantOverflowError(from, VT_CY);
    return int64_t(scaled);
}

DECIMAL NumToDecimal(const Num& n, VARTYPE from)
{
    DECIMAL d;
    switch (n.kind) {
    case Num::Int: {
        d.negative = n.i < 0;
        const uint128 m = d.negative ? uint128(-n.i) : uint128(n.i);
        if (m > kMaxMantissa)
            throw EVariantOverflowError(from, VT_DECIMAL);
        SetMantissa(d, m);
        return d;
    }
    case Num::Dbl:
        // Tested before the call so that an overflow is reported with the real source type;
        // DECIMAL::FromDouble would name Double.
        if (!std::isfinite(n.d) || std::fabs(n.d) > 7.9228162514264337e28)
            throw EVariantOverflowError(from, VT_DECIMAL);
        return DECIMAL::FromDouble(n.d);
    case Num::Cy:
        d.negative = n.cy < 0;
        // The scaled number can be taken over unchanged, because a scale of 4 expresses the same
        // factor of 10000.
        SetMantissa(d, d.negative ? uint128(-(int128(n.cy))) : uint128(n.cy));
        d.scale = 4;
        return d;
    case Num::Dec:
        return n.dec;
    }
    return d;
}

bool NumIsZero(const Num& n)
{
    switch (n.kind) {
    case Num::Int: return n.i == 0;
    case Num::Dbl: return n.d == 0;
    case Num::Cy: return n.cy == 0;
    case Num::Dec: return Mantissa(n.dec) == 0;
    }
    return true;
}

} // namespace

// Answers a converted copy and leaves this value alone. The order of the steps matters: references
// are resolved first, then arrays, then equal types, then the targets with rules of their own, and
// only what remains is treated as a number.
Variant Variant::ChangeType(VARTYPE target) const
{
    if (IsByRef())
        return Deref().ChangeType(target);
    // A reference needs storage to point at, which a conversion cannot supply.
    if (target & VT_BYREF)
        throw EVariantInvalidArgError();
    const VARTYPE to = VARTYPE(target & VT_TYPEMASK);
    if (target == VT_VARIANT)
        return *this;

    if (target & VT_ARRAY) {
        // Only an array can become an array, and the target may carry no flag besides VT_ARRAY.
        if (!IsArray() || (target & ~(VT_ARRAY | VT_TYPEMASK)))
            throw EVariantTypeCastError(vt_, target);
        if (target == vt_)
            return *this;
        const SafeArray& src = *array_;
        // The new array keeps the number of dimensions and their lower bounds, so the same indexes
        // remain valid after the conversion.
        SafeArray out(to, src.bounds_);
        // Elements are converted one at a time into a separate array. If one fails, its error ends
        // the whole conversion and the source stays intact.
        for (size_t k = 0; k < src.elements_.size(); ++k)
            out.elements_[k] = to == VT_VARIANT ? src.elements_[k] : src.elements_[k].ChangeType(to);
        return Variant(std::move(out));
    }
    // From here on both sides are scalars; a target with flags that were not handled above is
    // refused too.
    if (IsArray() || !IsScalarType(target))
        throw EVariantTypeCastError(vt_, target);
    // This comes before the switch, so Null to Null and Error to Error succeed although the cases
    // below refuse every other source for Error and all but Empty for Null.
    if (vt_ == target)
        return *this;

    switch (target) {
    case VT_EMPTY:
        // Any scalar may become Empty; its value is dropped.
        return Variant();
    case VT_NULL:
        if (vt_ == VT_EMPTY)
            return Null();
        throw EVariantTypeCastError(vt_, target);
    case VT_ERROR:
        throw EVariantTypeCastError(vt_, target);
    case VT_UNKNOWN:
        if (vt_ == VT_DISPATCH)
            return Variant(ComPtr<IUnknown>(disp_.Get()));
        throw EVariantTypeCastError(vt_, target);
    case VT_DISPATCH:
        if (vt_ == VT_UNKNOWN) {
            // A null interface stays null under the new tag, as there is no object to ask.
            if (!unk_)
                return Variant(static_cast<IDispatch*>(nullptr));
            // An object without the dispatch interface gives no pointer here and ends in the type
            // error below.
            ComPtr<IDispatch> d = unk_.As<IDispatch>();
            if (d)
                return Variant(d);
        }
        throw EVariantTypeCastError(vt_, target);
    case VT_BSTR:
        // Null, error codes and interfaces have no text and raise the type error, while Empty
        // becomes an empty string.
        switch (vt_) {
        case VT_EMPTY: return Variant(QString());
        case VT_BOOL: return Variant(s_.b ? QStringLiteral("True") : QStringLiteral("False"));
        case VT_I1: case VT_I2: case VT_I4: case VT_I8: case VT_INT: return Variant(IntText(s_.i64));
        case VT_UI1: case VT_UI2: case VT_UI4: case VT_UI8: case VT_UINT:
            return Variant(IntText(int128(s_.u64)));
        case VT_R4: return Variant(FloatText(s_.r4, true));
        case VT_R8: return Variant(FloatText(s_.r8, false));
        case VT_CY: return Variant(CurrencyText(s_.i64));
        case VT_DATE:
            // Only dates of the years 100 to 9999 have a text.
            if (!(s_.r8 >= -657434.0 && s_.r8 < 2958466.0))
                throw EVariantOverflowError(VT_DATE, VT_BSTR);
            return Variant(VariantDateToText(s_.r8));
        case VT_DECIMAL: return Variant(dec_.ToString());
        default: throw EVariantTypeCastError(vt_, target);
        }
    case VT_BOOL: {
        if (vt_ == VT_BSTR) {
            // The words are recognised in any letter case and with spaces around them. Other text
            // must be a number: 0 gives False, 2 gives True, and a word such as yes raises a type
            // error.
            const QString t = str_.trimmed();
            if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
                return Variant(true);
            if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
                return Variant(false);
        }
        const Num n = NumberOf(*this, vt_, target, s_.i64, s_.u64, s_.r8, vt_ == VT_R4 ? s_.r4 : 0.0f,
                           vt_ == VT_BOOL && s_.b, dec_, str_);
        return Variant(!NumIsZero(n));
    }
    default:
        break;
    }

    // Numbers and dates.
    const Num n = NumberOf(*this, vt_, target, s_.i64, s_.u64, s_.r8, vt_ == VT_R4 ? s_.r4 : 0.0f,
                           vt_ == VT_BOOL && s_.b, dec_, str_);
    Variant out;
    out.vt_ = target;
    if (IsIntegerType(target)) {
        int128 v;
        // True to an unsigned type means all bits set, so Byte gets 255 and Word 65535. The usual
        // -1 would fail the range check below.
        if (vt_ == VT_BOOL && IsUnsignedType(target)) {
            int128 lo, hi;
            IntRange(target, lo, hi);
            v = s_.b ? hi : 0; // True is all bits set
        } else {
            v = NumToInteger(n, vt_, target);
        }
        // The check is done in 128 bits before narrowing, so 300 to Byte raises an overflow error
        // instead of wrapping.
        int128 lo, hi;
        IntRange(target, lo, hi);
        if (v < lo || v > hi)
            throw EVariantOverflowError(vt_, target);
        if (IsUnsignedType(target))
            out.s_.u64 = uint64_t(v);
        else
            out.s_.i64 = int64_t(v);
        return out;
    }
    switch (target) {
    case VT_R8:
        out.s_.r8 = NumToDouble(n);
        return out;
    case VT_R4: {
        const double d = NumToDouble(n);
        // Only finite values can overflow; infinities and NaN exist in Single as well and pass
        // through.
        if (std::isfinite(d) && std::fabs(d) > FLT_MAX)
            throw EVariantOverflowError(vt_, target);
        out.s_.r4 = float(d);
        return out;
    }
    case VT_DATE: {
        const double d = NumToDouble(n);
        // The condition is written as a negated range so that NaN, for which every comparison is
        // false, is refused too.
        if (!(d >= kMinDate && d < kMaxDate))
            throw EVariantOverflowError(vt_, target);
        out.s_.r8 = d;
        return out;
    }
    case VT_CY:
        out.s_.i64 = NumToCurrency(n, vt_);
        return out;
    case VT_DECIMAL:
        out.dec_ = NumToDecimal(n, vt_);
        return out;
    default:
        throw EVariantTypeCastError(vt_, target);
    }
}

double Variant::ScalarToDouble(VARTYPE target) const
{
    // Reads r8 from the result, so target must be VT_R8 or VT_DATE, the two types kept in that
    // field.
    return ChangeType(target).s_.r8;
}

// When the tag matches, the stored field is answered directly. A reference carries an extra flag
// in its tag, so it never matches and is resolved by ChangeType, whose errors reach the caller.
bool Variant::AsBoolean() const { return vt_ == VT_BOOL ? s_.b : ChangeType(VT_BOOL).s_.b; }
int8_t Variant::AsShortInt() const { return int8_t(vt_ == VT_I1 ? s_.i64 : ChangeType(VT_I1).s_.i64); }
uint8_t Variant::AsByte() const { return uint8_t(vt_ == VT_UI1 ? s_.u64 : ChangeType(VT_UI1).s_.u64); }
int16_t Variant::AsSmallint() const { return int16_t(vt_ == VT_I2 ? s_.i64 : ChangeType(VT_I2).s_.i64); }
uint16_t Variant::AsWord() const { return uint16_t(vt_ == VT_UI2 ? s_.u64 : ChangeType(VT_UI2).s_.u64); }
int32_t Variant::AsInteger() const { return int32_t(vt_ == VT_I4 ? s_.i64 : ChangeType(VT_I4).s_.i64); }
uint32_t Variant::AsLongWord() const { return uint32_t(vt_ == VT_UI4 ? s_.u64 : ChangeType(VT_UI4).s_.u64); }
int64_t Variant::AsInt64() const { return vt_ == VT_I8 ? s_.i64 : ChangeType(VT_I8).s_.i64; }
uint64_t Variant::AsUInt64() const { return vt_ == VT_UI8 ? s_.u64 : ChangeType(VT_UI8).s_.u64; }
float Variant::AsSingle() const { return vt_ == VT_R4 ? s_.r4 : ChangeType(VT_R4).s_.r4; }
double Variant::AsDouble() const { return vt_ == VT_R8 ? s_.r8 : ScalarToDouble(VT_R8); }
double Variant::AsDate() const { return vt_ == VT_DATE ? s_.r8 : ScalarToDouble(VT_DATE); }
Currency Variant::AsCurrency() const { return Currency{vt_ == VT_CY ? s_.i64 : ChangeType(VT_CY).s_.i64}; }
DECIMAL Variant::AsDecimal() const { return vt_ == VT_DECIMAL ? dec_ : ChangeType(VT_DECIMAL).dec_; }
QString Variant::AsString() const { return vt_ == VT_BSTR ? str_ : ChangeType(VT_BSTR).str_; }

SCODE Variant::AsError() const
{
    // Nothing converts to an error code, and a reference to one is refused as well, since only the
    // plain tag passes.
    if (vt_ != VT_ERROR)
        throw EVariantTypeCastError(vt_, VT_ERROR);
    return s_.scode;
}

ComPtr<IUnknown> Variant::AsUnknown() const
{
    return vt_ == VT_UNKNOWN ? unk_ : ChangeType(VT_UNKNOWN).unk_;
}

ComPtr<IDispatch> Variant::AsDispatch() const
{
    return vt_ == VT_DISPATCH ? disp_ : ChangeType(VT_DISPATCH).disp_;
}

// Compares type and content without converting, so an Integer 1 and an Int64 1 differ, and two
// Null values are equal.
bool operator==(const Variant& a, const Variant& b)
{
    if (a.vt_ != b.vt_)
        return false;
    // References are equal when they point at the same place, whatever is stored there.
    if (a.IsByRef())
        return a.s_.ref == b.s_.ref;
    if (a.IsArray())
        return *a.array_ == *b.array_;
    switch (a.vt_) {
    case VT_EMPTY: case VT_NULL: return true;
    case VT_BOOL: return a.s_.b == b.s_.b;
    case VT_I1: case VT_I2: case VT_I4: case VT_I8: case VT_INT: case VT_CY: return a.s_.i64 == b.s_.i64;
    case VT_UI1: case VT_UI2: case VT_UI4: case VT_UI8: case VT_UINT: return a.s_.u64 == b.s_.u64;
    case VT_R4: return a.s_.r4 == b.s_.r4;
    // Ordinary floating-point comparison, so a NaN is not equal even to itself.
    case VT_R8: case VT_DATE: return a.s_.r8 == b.s_.r8;
    case VT_ERROR: return a.s_.scode == b.s_.scode;
    case VT_BSTR: return a.str_ == b.str_;
    case VT_DECIMAL: return a.dec_ == b.dec_;
    // Interfaces are compared by pointer; the objects are not asked.
    case VT_UNKNOWN: return a.unk_.Get() == b.unk_.Get();
    case VT_DISPATCH: return a.disp_.Get() == b.disp_.Get();
    default: return false;
    }
}

// ---------------------------------------------------------------------------------------
// SafeArray

SafeArray::SafeArray(VARTYPE elementType, std::vector<SafeArrayBound> bounds)
    : elementType_(elementType), bounds_(std::move(bounds))
{
    // At least one dimension is needed, and elements must be scalars with a value or whole
    // variants. Tags with flags are refused, so an array of arrays needs VT_VARIANT elements.
    if (bounds_.empty() || elementType == VT_EMPTY || elementType == VT_NULL
        || (elementType != VT_VARIANT && !IsScalarType(elementType)))
        throw EVariantInvalidArgError();
    qint64 count = 1;
    // The product is checked after each dimension. It is at most 2^31 before a multiplication by
    // less than 2^32, so it stays below 2^63 and cannot overflow. A dimension of zero elements is
    // allowed and makes the array empty.
    for (const SafeArrayBound& b : bounds_) {
        count *= qint64(b.cElements);
        if (count > (qint64(1) << 31))
            throw EVariantInvalidArgError();
    }
    // Each element starts as the zero value of its type: 0, False or an empty string. Interfaces
    // and error codes are set by hand because ChangeType refuses to make them from Empty; variant
    // elements start as Empty.
    Variant initial;
    switch (elementType) {
    case VT_VARIANT: break;
    case VT_UNKNOWN: initial = Variant(static_cast<IUnknown*>(nullptr)); break;
    case VT_DISPATCH: initial = Variant(static_cast<IDispatch*>(nullptr)); break;
    case VT_ERROR: initial = Variant::FromError(0); break;
    default: initial = Variant().ChangeType(elementType); break;
    }
    elements_.assign(size_t(count), initial);
}

SafeArray SafeArray::Create1(VARTYPE elementType, int32_t low, int32_t high)
{
    // An upper bound one below the lower bound is allowed and gives no elements. The 64-bit
    // arithmetic keeps low - 1 valid at INT32_MIN.
    if (qint64(high) < qint64(low) - 1)
        throw EVariantInvalidArgError();
    // Both bounds belong to the array, so 1 to 3 gives three elements.
    return SafeArray(elementType, {SafeArrayBound{low, uint32_t(qint64(high) - low + 1)}});
}

SafeArray SafeArray::Create2(VARTYPE elementType, int32_t low1, int32_t high1, int32_t low2, int32_t high2)
{
    if (qint64(high1) < qint64(low1) - 1 || qint64(high2) < qint64(low2) - 1)
        throw EVariantInvalidArgError();
    return SafeArray(elementType, {SafeArrayBound{low1, uint32_t(qint64(high1) - low1 + 1)},
                                   SafeArrayBound{low2, uint32_t(qint64(high2) - low2 + 1)}});
}

int32_t SafeArray::LowBound(int dim) const
{
    // Dimensions are counted from 1, while bounds_ is counted from 0.
    if (dim < 1 || dim > DimCount())
        throw EVariantBadIndexError();
    return bounds_[size_t(dim - 1)].lLbound;
}

int32_t SafeArray::HighBound(int dim) const
{
    if (dim < 1 || dim > DimCount())
        throw EVariantBadIndexError();
    const SafeArrayBound& b = bounds_[size_t(dim - 1)];
    // For a dimension without elements this is one below the lower bound, so a loop from low to
    // high does not run.
    return int32_t(qint64(b.lLbound) + qint64(b.cElements) - 1);
}

// Turns one index per dimension into a position in elements_, with the first index moving fastest.
// With bounds 0 to 1 and 0 to 2, the indexes 1 and 2 give 1 + 2 * 2 = 5, the last of six elements.
qsizetype SafeArray::Offset(const int32_t* indexes, size_t count) const
{
    if (count != bounds_.size())
        throw EVariantBadIndexError();
    qsizetype offset = 0, stride = 1;
    for (size_t d = 0; d < count; ++d) {
        // The lower bound is taken off in 64 bits, since the difference of two int32_t values may
        // not fit in one.
        const qint64 rel = qint64(indexes[d]) - bounds_[d].lLbound;
        if (rel < 0 || rel >= qint64(bounds_[d].cElements))
            throw EVariantBadIndexError();
        offset += qsizetype(rel) * stride;
        stride *= qsizetype(bounds_[d].cElements);
    }
    return offset;
}

const Variant& SafeArray::Get(std::initializer_list<int32_t> indexes) const
{
    return elements_[size_t(Offset(indexes.begin(), indexes.size()))];
}

const Variant& SafeArray::Get(const std::vector<int32_t>& indexes) const
{
    return elements_[size_t(Offset(indexes.data(), indexes.size()))];
}

void SafeArray::Put(std::initializer_list<int32_t> indexes, const Variant& value)
{
    Variant& slot = elements_[size_t(Offset(indexes.begin(), indexes.size()))];
    // Typed elements convert the value first, so a failed conversion leaves the slot as it was.
    // Variant elements keep the value's own type, but a reference is resolved so that the array
    // does not hold on to foreign storage.
    slot = elementType_ == VT_VARIANT ? value.Deref() : value.ChangeType(elementType_);
}

void SafeArray::Put(const std::vector<int32_t>& indexes, const Variant& value)
{
    Variant& slot = elements_[size_t(Offset(indexes.data(), indexes.size()))];
    slot = elementType_ == VT_VARIANT ? value.Deref() : value.ChangeType(elementType_);
}

bool operator==(const SafeArray& a, const SafeArray& b)
{
    // Lower bounds count as well: arrays with the same elements indexed from 0 and from 1 are not
    // equal. The elements then follow the strict comparison of Variant.
    if (a.elementType_ != b.elementType_ || a.bounds_.size() != b.bounds_.size())
        return false;
    for (size_t i = 0; i < a.bounds_.size(); ++i)
        if (a.bounds_[i].lLbound != b.bounds_[i].lLbound || a.bounds_[i].cElements != b.bounds_[i].cElements)
            return false;
    return a.elements_ == b.elements_;
}
