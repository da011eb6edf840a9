/*
 * Converts Variant values to text and back in two forms: a stored form that does not follow the
 * locale for its numbers and date order, and a form shaped by the default QLocale. The caller
 * names the kind of value by a TValueTextType, and each conversion switches on it. Both forms
 * share the helpers of the unnamed namespace; the float, date and time parsers there report
 * failure by returning false, and the conversions turn that into an EConvertError carrying the
 * input. Dates travel as a double, whole days counted from kDateZero with the time of day as the
 * fraction, which Decode takes apart and Compose puts together.
 */
#include "common/base/XValueText.h"

#include "common/base/XTextHelpers.h"

#include <QDate>
#include <QLocale>
#include <charconv>
#include <cmath>
#include <limits>

// Holds a non-ASCII letter, so it is read with fromUtf8, while the plain ASCII texts go through
// fromLatin1.
const char* const SEmptyOrNullNotAllowed = "Internal: EMPTY bzw. NULL nicht zul\u00e4ssig.";
const char* const SInternalValueType = "Internal: ValueType";

namespace {

[[noreturn]] void RaiseValueType()
{
    throw Exception(QString::fromLatin1(SInternalValueType));
}

// text is the input as it was passed in, before trimming, so the message quotes exactly what was
// given.
[[noreturn]] void RaiseConvert(const char* pattern, const QString& text)
{
    throw EConvertError(FormatMessage(QString::fromLatin1(pattern), {text}));
}

const char* const SInvalidInteger = "'%s' is not a valid integer value";
const char* const SInvalidFloat = "'%s' is not a valid floating point value";
const char* const SInvalidDate = "'%s' is not a valid date";
const char* const SInvalidTime = "'%s' is not a valid time";
const char* const SInvalidDateTime = "'%s' is not a valid date and time";
const char* const SInvalidBoolean = "'%s' is not a valid boolean value";

// Day 0 of the date numbers: 1 January 1900 is 2, and 29 December 1899 is -1.
const QDate kDateZero(1899, 12, 30);

// ---------------------------------------------------------------------------------------
// Numbers

// General format with at most 15 significant digits; exponent form from 1E15 on and
// below 0.0001 ("1E20", "1.5E-5").
QString FormatGeneral(double v, QChar decimal)
{
    // NaN and the infinities have no digits or exponent, which the code below relies on finding,
    // so they leave here.
    if (std::isnan(v))
        return QStringLiteral("NAN");
    if (std::isinf(v))
        return v > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    // Also catches negative zero, which would otherwise come out as "-0".
    if (v == 0)
        return QStringLiteral("0");
    char buf[64];
    // Scientific form with 14 places after the point gives 15 significant digits, already rounded,
    // so the rest only has to move the decimal separator.
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 14);
    const std::string_view sci(buf, size_t(res.ptr - buf)); // "-1.23450000000000e+05"
    const bool negative = sci.front() == '-';
    const size_t e = sci.find('e');
    std::string digits;
    for (size_t i = negative ? 1 : 0; i < e; ++i)
        if (sci[i] != '.')
            digits += sci[i];
    int exp = 0;
    // std::from_chars refuses a leading plus, so a '+' is skipped while a '-' is left for it to
    // read.
    std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exp);
    // Trailing zeros carry no value here because exp holds the magnitude; one digit is kept.
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();

    QString out;
    if (negative)
        out += u'-';
    if (exp >= 15 || exp < -4) {
        out += QLatin1Char(digits[0]);
        if (digits.size() > 1) {
            out += decimal;
            out += QLatin1String(digits.data() + 1, qsizetype(digits.size() - 1));
        }
        out += u'E';
        if (exp < 0)
            out += u'-';
        out += QString::number(std::abs(exp));
    } else if (exp >= 0) {
        // exp + 1 digits stand before the separator. 12.5 has digits "125" and exp 1, giving "12"
        // and "5"; 123450 has digits "12345" and exp 5, so one zero is appended.
        const size_t intDigits = size_t(exp) + 1;
        std::string intPart = digits.substr(0, std::min(intDigits, digits.size()));
        intPart.append(intDigits > digits.size() ? intDigits - digits.size() : 0, '0');
        out += QLatin1String(intPart.data(), qsizetype(intPart.size()));
        if (digits.size() > intDigits) {
            out += decimal;
            out += QLatin1String(digits.data() + intDigits, qsizetype(digits.size() - intDigits));
        }
    } else {
        // 0.00015 has digits "15" and exp -4, so three zeros follow the separator before the
        // digits.
        out += u'0';
        out += decimal;
        out += QString(-exp - 1, u'0');
        out += QLatin1String(digits.data(), qsizetype(digits.size()));
    }
    return out;
}

// A decimal number with the given decimal separator: optional sign, digits, optional
// fraction and exponent; blanks around it are allowed.
bool ParseFloat(const QString& text, QChar decimal, double& value)
{
    QString s = text.trimmed();
    if (s.isEmpty())
        return false;
    // With another decimal separator a point is refused, not read as a thousands mark: "1.234"
    // fails where the separator is a comma. Afterwards the text uses the point std::from_chars
    // expects.
    if (decimal != u'.') {
        if (s.contains(u'.'))
            return false;
        s.replace(decimal, u'.');
    }
    // std::from_chars accepts a minus sign but not a plus.
    if (s.startsWith(u'+'))
        s.remove(0, 1);
    // Keeps out words such as "inf" and "nan", which std::from_chars would accept, and digits of
    // other scripts, so the Latin-1 conversion below loses nothing.
    for (QChar c : s)
        if (!(c.isDigit() && c.unicode() < 128) && c != u'.' && c != u'e' && c != u'E' && c != u'-' && c != u'+')
            return false;
    const QByteArray a = s.toLatin1();
    const auto res = std::from_chars(a.constData(), a.constData() + a.size(), value, std::chars_format::general);
    // The whole text must be used up, and a number out of double's range fails too. After a false
    // result value may still hold the number read from a leading part ("1-2" leaves 1), so callers
    // must go by the result.
    return res.ec == std::errc() && res.ptr == a.constData() + a.size();
}

int64_t ParseInt64(const QString& text)
{
    // Unlike the float and date parsers this one raises by itself: empty text, stray characters
    // and numbers beyond 64 bits end in EConvertError.
    bool ok = false;
    const qlonglong v = text.trimmed().toLongLong(&ok, 10);
    if (!ok)
        RaiseConvert(SInvalidInteger, text);
    return v;
}

int32_t ParseInt32(const QString& text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok, 10);
    if (!ok)
        RaiseConvert(SInvalidInteger, text);
    return v;
}

// ---------------------------------------------------------------------------------------
// Dates

struct DateParts {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
};

// Date part and time of day as the system splits a date-time: the whole days toward
// zero, the time from the absolute fraction, to the millisecond.
DateParts Decode(double value)
{
    // The fraction counts forward from midnight even for days before day 0: -1.25 is day -1 at
    // 06:00, that is 29 December 1899, 06:00.
    const double whole = std::trunc(value);
    int64_t days = int64_t(whole);
    int64_t ms = std::llround(std::fabs(value - whole) * 86400000.0);
    // Rounding to the millisecond can reach a full day, for instance from 23:59:59.9999. The time
    // then becomes midnight of the next day, which keeps hour below 24.
    if (ms >= 86400000) {
        ms -= 86400000;
        ++days;
    }
    const QDate date = kDateZero.addDays(days);
    // The same year range as EncodeDate, so a date that is written can be read back; it also keeps
    // Four at four digits.
    if (!date.isValid() || date.year() < 1 || date.year() > 9999)
        throw EConvertError(FormatMessage(QStringLiteral("Invalid date value %g"), {value}));
    DateParts p;
    p.year = date.year();
    p.month = date.month();
    p.day = date.day();
    p.hour = int(ms / 3600000);
    p.minute = int(ms / 60000 % 60);
    p.second = int(ms / 1000 % 60);
    p.msec = int(ms % 1000);
    return p;
}

// Reverse of Decode's split: before day 0 the time is subtracted, so day -1 with 0.25 gives -1.25,
// not -0.75.
double Compose(double days, double time)
{
    return days < 0 ? days - time : days + time;
}

// days is written only on success. QDate refuses days the month does not have, such as 30
// February.
bool EncodeDate(int year, int month, int day, double& days)
{
    if (year < 1 || year > 9999)
        return false;
    const QDate d(year, month, day);
    if (!d.isValid())
        return false;
    days = double(kDateZero.daysTo(d));
    return true;
}

// Gives the fraction of a day: 06:00:00.000 becomes 0.25. 24:00 and second 60 are refused, so the
// result stays below 1.
bool EncodeTime(int hour, int minute, int second, int msec, double& time)
{
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 || msec > 999)
        return false;
    time = (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + msec) / 86400000.0;
    return true;
}

QString Two(int v)
{
    return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}

QString Four(int v)
{
    return QStringLiteral("%1").arg(v, 4, 10, QLatin1Char('0'));
}

bool AllDigits(QStringView s)
{
    // Empty text is refused so that callers can follow up with toInt without checking it.
    if (s.isEmpty())
        return false;
    for (QChar c : s)
        if (c.unicode() < '0' || c.unicode() > '9')
            return false;
    return true;
}

// How a locale orders and separates the parts of a date.
struct DateShape {
    QChar separator;
    char order[3]; // 'd', 'm', 'y'
};

// Derives the shape from a date pattern: "dd.MM.yyyy" gives '.' with order d, m, y, and
// "yyyy-MM-dd" gives '-' with y, m, d. A pattern without three parts yields the preset
// month/day/year with '/'.
DateShape ShapeOf(const QString& format)
{
    DateShape shape{u'/', {'m', 'd', 'y'}};
    char order[3] = {};
    int n = 0;
    QChar previous;
    QChar separator = u'/';
    bool separatorFound = false;
    for (QChar c : format) {
        const QChar l = c.toLower();
        if (l == u'd' || l == u'm' || l == u'y') {
            // A run of the same letter is one part, however long, so "yyyy" counts once.
            if (l != previous) {
                if (n == 3)
                    break;
                order[n++] = char(l.unicode());
            }
            previous = l;
        } else {
            previous = QChar();
            // The first non-blank character after the first part is taken as the separator; later
            // ones are ignored.
            if (n == 1 && !separatorFound && !c.isSpace()) {
                separator = c;
                separatorFound = true;
            }
        }
    }
    if (n == 3) {
        shape.separator = separator;
        std::copy(order, order + 3, shape.order);
    }
    return shape;
}

// digits is the number of digits typed, not the size of the year: "0080" stays the year 80, while
// "80" is expanded.
int ExpandYear(int year, qsizetype digits)
{
    if (digits > 2)
        return year;
    // Two-digit years fall within 50 years of today.
    const int now = QDate::currentDate().year();
    // Starts in the current century and shifts by one if needed. With 2024 as the current year,
    // "30" gives 2030, while "80" gives 2080, which is past 2074 and becomes 1980.
    int y = now / 100 * 100 + year;
    if (y > now + 50)
        y -= 100;
    else if (y < now - 50)
        y += 100;
    return y;
}

bool ParseDate(const QString& text, const DateShape& shape, double& days)
{
    // Two parts mean that the year was left out and the current one applies: "3/15" in month-day
    // order is 15 March of this year. days is written only when the date is valid.
    const QStringList parts = text.trimmed().split(shape.separator);
    if (parts.size() != 2 && parts.size() != 3)
        return false;
    int values[3] = {0, 0, 0};
    qsizetype yearDigits = 4;
    int k = 0;
    for (int i = 0; i < 3; ++i) {
        const char what = shape.order[i];
        // k is not advanced for the missing year, so the two parts still meet the day and the
        // month in the order of the shape.
        if (parts.size() == 2 && what == 'y')
            continue;
        const QString part = parts[k++].trimmed();
        if (!AllDigits(part) || part.size() > 4)
            return false;
        const int v = part.toInt();
        if (what == 'y') {
            yearDigits = part.size();
            values[0] = v;
        } else {
            // values is always year, month, day, whatever order the text had.
            values[what == 'm' ? 1 : 2] = v;
        }
    }
    const int year = parts.size() == 2 ? QDate::currentDate().year() : ExpandYear(values[0], yearDigits);
    return EncodeDate(year, values[1], values[2], days);
}

bool ParseTime(const QString& text, QChar separator, QChar decimal, const QString& am, const QString& pm,
               double& time)
{
    QString s = text.trimmed();
    int ampm = 0; // 1 am, 2 pm
    for (const auto& [word, kind] : {std::pair{am, 1}, std::pair{pm, 2}}) {
        // An empty marker has to be skipped: every text ends with "", so it would match and a
        // 24-hour time would be treated as a 12-hour one.
        if (!word.isEmpty() && s.endsWith(word, Qt::CaseInsensitive)) {
            s.chop(word.size());
            s = s.trimmed();
            ampm = kind;
            break;
        }
    }
    // Hours and minutes are required, seconds are optional; a lone "14" is not a time.
    const QStringList parts = s.split(separator);
    if (parts.size() < 2 || parts.size() > 3)
        return false;
    int hms[3] = {0, 0, 0};
    int msec = 0;
    for (int i = 0; i < parts.size(); ++i) {
        QString part = parts[i].trimmed();
        // Only the third part, the seconds, may carry a fraction.
        if (i == parts.size() - 1 && i == 2) {
            const qsizetype dot = part.indexOf(decimal);
            if (dot >= 0) {
                const QString ms = part.mid(dot + 1);
                if (!AllDigits(ms) || ms.size() > 3)
                    return false;
                // The digits are a decimal fraction of a second, so they are scaled by their
                // count: ".5" is 500 ms, ".25" is 250 and ".007" is 7.
                msec = ms.toInt() * (ms.size() == 1 ? 100 : ms.size() == 2 ? 10 : 1);
                part = part.left(dot);
            }
        }
        if (!AllDigits(part) || part.size() > 2)
            return false;
        hms[i] = part.toInt();
    }
    if (ampm != 0) {
        // With a marker the hour must be 1 to 12. Taking it modulo 12 turns 12 am into 0 and keeps
        // 12 pm at 12, while 3 pm becomes 15.
        if (hms[0] < 1 || hms[0] > 12)
            return false;
        hms[0] = hms[0] % 12 + (ampm == 2 ? 12 : 0);
    }
    return EncodeTime(hms[0], hms[1], hms[2], msec, time);
}

bool ParseDateTime(const QString& text, const DateShape& shape, QChar timeSeparator, QChar decimal,
                   const QString& am, const QString& pm, double& value)
{
    const QString s = text.trimmed();
    // The first blank ends the date, so the blank before an am or pm word stays within the time
    // part. Without a blank the text is a date alone and means midnight; a time alone fails.
    const qsizetype blank = s.indexOf(u' ');
    double days = 0, time = 0;
    if (blank < 0)
        return ParseDate(s, shape, value);
    if (!ParseDate(s.left(blank), shape, days) || !ParseTime(s.mid(blank + 1), timeSeparator, decimal, am, pm, time))
        return false;
    value = Compose(days, time);
    return true;
}

// Matches the month/day/year texts ValueToText writes; changing one side alone would make stored
// dates unreadable or swap day and month.
const DateShape kInvariantDate{u'/', {'m', 'd', 'y'}};

} // namespace

QChar LocaleTimeSeparator(const QLocale& locale)
{
    const QString f = locale.timeFormat(QLocale::ShortFormat);
    // Takes the character right after the first run of hour letters: "HH:mm" gives ':'. A pattern
    // without one falls back to the colon.
    for (qsizetype i = 0; i + 1 < f.size(); ++i)
        if ((f[i] == u'h' || f[i] == u'H') && f[i + 1] != u'h' && f[i + 1] != u'H')
            return f[i + 1];
    return u':';
}

QChar LocaleDateSeparator(const QLocale& locale)
{
    return ShapeOf(locale.dateFormat(QLocale::ShortFormat)).separator;
}

namespace {

// The user's short date with four-digit years and long time without the zone name.
QString LocaleShortDateFormat(const QLocale& locale)
{
    QString f = locale.dateFormat(QLocale::ShortFormat);
    // The check comes first because replacing "yy" inside "yyyy" would double it to eight letters.
    if (!f.contains(QLatin1String("yyyy")))
        f.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    return f;
}

QString LocaleLongTimeFormat(const QLocale& locale)
{
    QString f = locale.timeFormat(QLocale::LongFormat);
    // In Qt time patterns 't' is the time zone; trimming then removes the blank that stood beside
    // it.
    f.remove(u't');
    return f.trimmed();
}

bool IsBlankText(const Variant& text)
{
    // Text consisting only of spaces does not count as blank and goes on to the parser of its
    // type.
    const Variant v = text.Deref();
    return v.IsEmpty() || v.IsNull() || (v.BaseType() == VT_BSTR && !v.IsArray() && v.AsString().isEmpty());
}

} // namespace

// ---------------------------------------------------------------------------------------
// Format settings

TFormatSettings GetInvariantFormatSettings()
{
    // Built once, on the first call, so a default locale set later has no effect on the names and
    // markers kept here. The caller gets a copy and may alter it freely.
    static const TFormatSettings settings = [] {
        const QLocale user;
        TFormatSettings s;
        // Avoids the comma where the locale already uses it to group digits.
        s.ListSeparator = user.groupSeparator() == u',' ? u';' : u',';
        s.TimeAMString = user.amText();
        s.TimePMString = user.pmText();
        for (int i = 1; i <= 12; ++i) {
            s.ShortMonthNames << user.monthName(i, QLocale::ShortFormat);
            s.LongMonthNames << user.monthName(i, QLocale::LongFormat);
        }
        // Sunday first, as the day-name tables of the platform are.
        for (int d : {7, 1, 2, 3, 4, 5, 6}) {
            s.ShortDayNames << user.dayName(d, QLocale::ShortFormat);
            s.LongDayNames << user.dayName(d, QLocale::LongFormat);
        }
        s.CurrencyString = QStringLiteral("?");
        s.CurrencyFormat = 3;
        s.NegCurrFormat = 8;
        s.ThousandSeparator = u',';
        s.DecimalSeparator = u'.';
        s.CurrencyDecimals = 2;
        s.DateSeparator = u'/';
        s.ShortDateFormat = QStringLiteral("mm/dd/yyyy");
        s.LongDateFormat = QStringLiteral("mm/dd/yyyy");
        s.TimeSeparator = u':';
        // "nn" stands for the minutes because "mm" is the month in these patterns.
        s.ShortTimeFormat = QStringLiteral("hh:nn");
        s.LongTimeFormat = QStringLiteral("hh:nn:ss");
        return s;
    }();
    return settings;
}

// ---------------------------------------------------------------------------------------
// Escaping

QString EscapeText(const QString& Text)
{
    // Only the pair CR LF is encoded; a lone CR or LF stays as it is. Quotes of both kinds are
    // doubled, so it's becomes it''s.
    QString s = ReplaceAllText(Text, QStringLiteral("\r\n"), QStringLiteral("%crlf"));
    s = ReplaceAllText(s, QStringLiteral("\t"), QStringLiteral("%tab"));
    s = ReplaceAllText(s, QStringLiteral("'"), QStringLiteral("''"));
    return ReplaceAllText(s, QStringLiteral("\""), QStringLiteral("\"\""));
}

QString UnescapeText(const QString& Text)
{
    // Undoes the pairs of EscapeText. Quotes are matched left to right without overlap, so four in
    // a row become two.
    QString s = ReplaceAllText(Text, QStringLiteral("%crlf"), QStringLiteral("\r\n"));
    s = ReplaceAllText(s, QStringLiteral("%tab"), QStringLiteral("\t"));
    s = ReplaceAllText(s, QStringLiteral("''"), QStringLiteral("'"));
    return ReplaceAllText(s, QStringLiteral("\"\""), QStringLiteral("\""));
}

// ---------------------------------------------------------------------------------------
// Stored texts

QString ValueToText(const Variant& Value, TValueTextType ValueType, int MaxLen)
{
    const Variant v = Value.Deref();
    // There is no stored text for "no value", so callers have to deal with empty and null before
    // they call.
    if (v.IsEmpty() || v.IsNull())
        throw Exception(QString::fromUtf8(SEmptyOrNullNotAllowed));
    switch (ValueType) {
    case vxString: {
        QString s = v.AsString();
        // The limit counts characters before escaping, so the returned text can be longer than
        // MaxLen. TextToValue cuts after unescaping and thus counts the same way; 0 or less means
        // no limit.
        if (MaxLen > 0 && s.size() > MaxLen)
            s.truncate(MaxLen);
        return EscapeText(s);
    }
    case vxInteger:
        return QString::number(v.AsInteger());
    case vxIntegerList: {
        if (!v.IsArray())
            return QString();
        const SafeArray& a = v.Array();
        QStringList parts;
        // Both bounds are inclusive and the lower one need not be 0. Elements 3 and 7 give "3;7";
        // an array without elements gives empty text.
        for (int64_t i = a.LowBound(1); i <= a.HighBound(1); ++i)
            parts << QString::number(a.Get({int32_t(i)}).AsInt64());
        return parts.join(u';');
    }
    case vxUInt32:
        // Written as the signed number with the same 32 bits: 4294967295 is stored as "-1".
        return QString::number(int32_t(uint32_t(uint64_t(v.AsInt64()))));
    case vxInt64:
        return QString::number(v.AsInt64());
    case vxFloat:
        return FormatGeneral(v.AsDouble(), u'.');
    case vxDate:
    case vxTime:
    case vxDateTime:
    case vxIsoDateTime: {
        const VARTYPE t = v.BaseType();
        // Decode cannot split a NaN, so it gets the word that ParseSpecialFloat reads back,
        // ignoring case.
        if ((t == VT_R8 || t == VT_R4) && std::isnan(v.AsDouble()))
            return QStringLiteral("NAN");
        const DateParts p = Decode(v.AsDate());
        const QString date = Two(p.month) + u'/' + Two(p.day) + u'/' + Four(p.year);
        // Milliseconds are dropped, not rounded: 12:00:00.900 is stored as 12:00:00.
        const QString time = Two(p.hour) + u':' + Two(p.minute) + u':' + Two(p.second);
        if (ValueType == vxDate)
            return date;
        if (ValueType == vxTime)
            return time;
        if (ValueType == vxDateTime)
            return p.hour == 0 && p.minute == 0 && p.second == 0 ? date : date + u' ' + time;
        // The 'Z' is a fixed ending; the time is not shifted between zones. Result:
        // "2024-03-05T14:07:09Z".
        return Four(p.year) + u'-' + Two(p.month) + u'-' + Two(p.day) + u'T' + time + u'Z';
    }
    case vxBoolDigit:
        return v.AsBoolean() ? QStringLiteral("1") : QStringLiteral("0");
    case vxBoolWord:
        return v.AsBoolean() ? QStringLiteral("true") : QStringLiteral("false");
    default:
        RaiseValueType();
    }
}

bool ParseSpecialFloat(const QString& Text, Variant& Value)
{
    // Must be tried before the normal parsers, which refuse these words. Value is set only when
    // the result is true, and it holds a double even where the caller asked for a date.
    if (Text.compare(QLatin1String("NaN"), Qt::CaseInsensitive) == 0)
        Value = Variant(std::numeric_limits<double>::quiet_NaN());
    else if (Text.compare(QLatin1String("INF"), Qt::CaseInsensitive) == 0)
        Value = Variant(std::numeric_limits<double>::infinity());
    else if (Text.compare(QLatin1String("-INF"), Qt::CaseInsensitive) == 0)
        Value = Variant(-std::numeric_limits<double>::infinity());
    else
        return false;
    return true;
}

Variant TextToValue(const Variant& Text, TValueTextType ValueType, const Variant& Default, int MaxLen)
{
    // Comes before the type is looked at, so blank text gives Default even for an unknown
    // ValueType, and an empty string read as vxString gives Default too.
    if (IsBlankText(Text))
        return Default;
    const QString s = Text.Deref().AsString();
    Variant special;
    switch (ValueType) {
    case vxString: {
        QString u = UnescapeText(s);
        if (MaxLen > 0 && u.size() > MaxLen)
            u.truncate(MaxLen);
        return Variant(u);
    }
    case vxInteger:
        return Variant(ParseInt32(s));
    case vxIntegerList: {
        // An empty part, such as the one after the last ';' in "1;2;", makes ParseInt32 raise.
        const QStringList parts = SplitToStringList(s, {QStringLiteral(";")});
        std::vector<int32_t> values;
        values.reserve(size_t(parts.size()));
        for (const QString& part : parts)
            values.push_back(ParseInt32(part));
        // The array starts at 0, so its upper bound is the count less one.
        SafeArray array = SafeArray::Create1(VT_I4, 0, int32_t(values.size()) - 1);
        for (size_t i = 0; i < values.size(); ++i)
            array.Put({int32_t(i)}, Variant(values[i]));
        return Variant(std::move(array));
    }
    case vxUInt32:
        // Reads through 64 bits so that both spellings work: "-1" and "4294967295" give the same
        // 32 bits, returned as the signed value -1.
        return Variant(int32_t(uint32_t(uint64_t(ParseInt64(s)))));
    case vxInt64:
        return Variant((long long)ParseInt64(s));
    case vxFloat: {
        if (ParseSpecialFloat(s, special))
            return special;
        double d = 0;
        if (!ParseFloat(s, u'.', d))
            RaiseConvert(SInvalidFloat, s);
        return Variant(d);
    }
    case vxDate:
    case vxTime:
    case vxDateTime: {
        if (ParseSpecialFloat(s, special))
            return special;
        double d = 0;
        // Only the am and pm markers are taken from here: stored times are written in 24-hour
        // form, but the user's markers are accepted when reading.
        const TFormatSettings fs = GetInvariantFormatSettings();
        if (ValueType == vxDate && !ParseDate(s, kInvariantDate, d))
            RaiseConvert(SInvalidDate, s);
        if (ValueType == vxTime && !ParseTime(s, u':', u'.', fs.TimeAMString, fs.TimePMString, d))
            RaiseConvert(SInvalidTime, s);
        if (ValueType == vxDateTime &&
            !ParseDateTime(s, kInvariantDate, u':', u'.', fs.TimeAMString, fs.TimePMString, d))
            RaiseConvert(SInvalidDateTime, s);
        return Variant::FromDate(d);
    }
    case vxIsoDateTime: {
        if (ParseSpecialFloat(s, special))
            return special;
        // Fixed positions; the separators between them are not examined.
        auto field = [&](int from, int len) { return ParseInt32(s.mid(from, len)); };
        // In "2024-03-05T14:07:09Z" the month starts at 5, the day at 8, the hour at 11, the
        // minute at 14 and the second at 17. Text that ends early yields an empty field, which
        // raises; anything after the seconds is ignored.
        const int year = field(0, 4), month = field(5, 2), day = field(8, 2);
        const int hour = field(11, 2), minute = field(14, 2), second = field(17, 2);
        double days = 0, time = 0;
        if (!EncodeDate(year, month, day, days))
            throw EConvertError(QStringLiteral("Invalid argument to date encode"));
        if (!EncodeTime(hour, minute, second, 0, time))
            throw EConvertError(QStringLiteral("Invalid argument to time encode"));
        return Variant::FromDate(Compose(days, time));
    }
    case vxBoolDigit:
        return Variant(ParseInt32(s) != 0);
    case vxBoolWord:
        // Any other word counts as false and raises nothing, unlike the user's form in
        // TextToValueLocal.
        return Variant(s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0);
    default:
        RaiseValueType();
    }
}

Variant TextToValueOrDefault(const Variant& Text, TValueTextType ValueType)
{
    Variant def;
    switch (ValueType) {
    case vxString:
        def = Variant(QString());
        break;
    case vxInteger:
    case vxUInt32:
    case vxFloat:
    case vxDate:
    case vxTime:
    case vxDateTime:
    case vxIsoDateTime:
        // The integer 0 also serves the float and date types, so blank text gives an integer
        // Variant there, not a double or a date.
        def = Variant(int32_t(0));
        break;
    case vxBoolDigit:
    case vxBoolWord:
        def = Variant(false);
        break;
    default: // 2 unassigned; 4 and unknown codes no value
        break;
    }
    // The default covers blank text only; malformed text still raises.
    return TextToValue(Text, ValueType, def, 0);
}

// ---------------------------------------------------------------------------------------
// User texts

Variant TextToValueLocal(const QString& Text, TValueTextType ValueType)
{
    // Empty input means no value. Input made of blanks is not empty: it stays a string for
    // vxString and raises for the other types handled below.
    if (Text.isEmpty())
        return Variant::Null();
    const QLocale user;
    const DateShape shape = ShapeOf(user.dateFormat(QLocale::ShortFormat));
    const QChar timeSep = LocaleTimeSeparator(user);
    const QChar decimal = user.decimalPoint().isEmpty() ? u'.' : user.decimalPoint().front();
    double d = 0;
    switch (ValueType) {
    case vxString:
        // Returned as typed; the escapes of the stored form are not undone here.
        return Variant(Text);
    case vxInteger:
        return Variant(ParseInt32(Text));
    case vxFloat:
        if (!ParseFloat(Text, decimal, d))
            RaiseConvert(SInvalidFloat, Text);
        return Variant(d);
    case vxDate:
        if (!ParseDate(Text, shape, d))
            RaiseConvert(SInvalidDate, Text);
        return Variant::FromDate(d);
    case vxTime:
        if (!ParseTime(Text, timeSep, decimal, user.amText(), user.pmText(), d))
            RaiseConvert(SInvalidTime, Text);
        return Variant::FromDate(d);
    case vxDateTime:
        if (!ParseDateTime(Text, shape, timeSep, decimal, user.amText(), user.pmText(), d))
            RaiseConvert(SInvalidDateTime, Text);
        return Variant::FromDate(d);
    case vxBoolDigit:
    case vxBoolWord: {
        // The English words are tried first, in any locale; otherwise a number decides, with
        // anything but 0 being true.
        const QString t = Text.trimmed();
        if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return Variant(true);
        if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return Variant(false);
        if (!ParseFloat(t, decimal, d))
            RaiseConvert(SInvalidBoolean, Text);
        return Variant(d != 0);
    }
    // vxIntegerList, vxUInt32, vxInt64 and vxIsoDateTime have no user form and end here.
    default:
        RaiseValueType();
    }
}

QString VariantToDisplayText(const Variant& Value)
{
    const Variant v = Value.Deref();
    if (v.IsArray())
        RaiseValueType();
    const QLocale user;
    switch (v.BaseType()) {
    case VT_EMPTY:
    case VT_NULL:
        return QString();
    case VT_I2:
    case VT_I4:
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
        return QString::number(v.AsInteger());
    case VT_UI4:
    case VT_I8:
        // Shown whole: cutting a large value down to 32 bits would show a wrong number.
        return QString::number(v.AsInt64());
    case VT_R4:
    case VT_R8: {
        const QString dp = user.decimalPoint();
        return FormatGeneral(v.AsDouble(), dp.isEmpty() ? u'.' : dp.front());
    }
    case VT_DATE: {
        const double d = v.AsDate();
        const DateParts p = Decode(d);
        const QDate date(p.year, p.month, p.day);
        QString text = user.toString(date, LocaleShortDateFormat(user));
        // The time is shown only when it lies at least a millisecond from midnight on either side,
        // so rounding noise in the fraction adds no 00:00:00. Just below a full day Decode has
        // already moved to the next date, which then stands alone.
        const double ms = std::fabs(d - std::trunc(d)) * 86400000.0;
        if (ms >= 1.0 && ms <= 86400000.0 - 1.0)
            text += u' ' + user.toString(QTime(p.hour, p.minute, p.second, p.msec), LocaleLongTimeFormat(user));
        return text;
    }
    case VT_BSTR:
        return v.AsString();
    case VT_BOOL:
        return v.AsBoolean() ? QStringLiteral("True") : QStringLiteral("False");
    // Types without a case, VT_CY and VT_UI8 among them, raise instead of showing an approximate
    // text.
    default:
        RaiseValueType();
    }
}

// A narrower list than the numeric one in VarDefault: VT_I1, VT_UI2, VT_UI4 and VT_I8 give false
// here, as do dates and booleans.
bool VarIsNumeric(const Variant& Value)
{
    if (Value.IsArray())
        return false;
    switch (Value.BaseType()) {
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_UI1:
        return true;
    default:
        return false;
    }
}

Variant VarDefault(const Variant& Value, VARTYPE VarType)
{
    // A present value is returned with the type it has; VarType matters only for the replacement.
    if (!Value.IsEmpty() && !Value.IsNull())
        return Value;
    switch (VarType) {
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_I8:
    case VT_UI8:
    case VT_INT:
    case VT_UINT:
    case VT_DECIMAL:
        // Converted so that the zero has the requested type, not just VT_I4.
        return Variant(int32_t(0)).ChangeType(VarType);
    case VT_DATE:
        return Variant::FromDate(0);
    case VT_BSTR:
        return Variant(QString());
    case VT_BOOL:
        return Variant(false);
    default:
        // An unlisted type gives an unassigned Variant, even when Value was null.
        return Variant();
    }
}

double TextToFloatDef(const QString& Text, double Default)
{
    const QString dp = QLocale().decimalPoint();
    double d = 0;
    // Uses the locale's decimal separator, so "1.5" gives Default where that is a comma; empty and
    // out-of-range text give it too.
    return ParseFloat(Text, dp.isEmpty() ? u'.' : dp.front(), d) ? d : Default;
}
