// The built-in routines: strings, conversions, numbers, dates and variants. None of them
// reaches files, processes, the network or the environment.

#include "platform/script/ScriptRuntime.h"

#include <QCollator>
#include <QDate>
#include <QTime>

#include <cmath>
#include <cstring>

namespace platform::script {

namespace {

using Args = std::vector<Variant>;

// One signature for all routines, so that the table can hold them as plain function pointers.
// Arguments come by reference, which lets a routine write results back into them. Most routines
// index them without looking at the size, so a caller must keep to the counts in the table.
#define BUILTIN(name) Variant name(Ctx& c, Args& a, int line, int col)

// Being noreturn, this and the two helpers below let a routine go on after a failed check without
// a return of its own.
[[noreturn]] void Convert(Ctx& c, const QString& msg, int line, int col)
{
    RaiseAt(c, "EConvertError", msg, line, col);
}

[[noreturn]] void Range(Ctx& c, const QString& msg, int line, int col)
{
    RaiseAt(c, "ERangeError", msg, line, col);
}

[[noreturn]] void InvalidOp(Ctx& c, int line, int col)
{
    RaiseAt(c, "EInvalidOp", QStringLiteral("Invalid floating point operation"), line, col);
}

// The variant type depends on the value: 2147483647 is stored in 32 bits, 2147483648 in 64.
Variant Int(int64_t v)
{
    if (v >= INT32_MIN && v <= INT32_MAX)
        return Variant(int32_t(v));
    return Variant(static_cast<long long>(v));
}

QString Str(const Variant& v)
{
    return VarToText(v);
}

// Booleans are not counted as integers; routines that take them test VT_BOOL themselves.
// References are not followed here, so callers that expect them use Deref first.
bool IsIntegral(const Variant& v)
{
    switch (v.VarType()) {
    case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4: case VT_UI4: case VT_I8: case VT_INT:
    case VT_UINT:
        return true;
    default:
        return false;
    }
}

// ---- strings

BUILTIN(Length)
{
    const Variant& v = a[0];
    if (v.IsArray()) {
        const SafeArray& arr = v.Array();
        // Only the first dimension counts. Bounds 0 to 4 give 4 - 0 + 1 = 5; the subtraction is
        // done in 64 bits because the bounds may lie far apart.
        return Int(int64_t(arr.HighBound(1)) - arr.LowBound(1) + 1);
    }
    return Int(Str(v).size());
}

BUILTIN(Copy)
{
    const QString s = Str(a[0]);
    int64_t index = VarToInt(a[1]);
    // Without a count the rest of the text is meant; the largest number is cut down to it below.
    int64_t count = a.size() > 2 ? VarToInt(a[2]) : INT64_MAX;
    // The count is not shortened along with the index: position -1 with count 2 in "abc" gives
    // "ab".
    if (index < 1)
        index = 1;
    if (index > s.size() || count <= 0)
        return Variant(QString());
    // Position 2 with count 10 in "abcde" leaves min(10, 5 - 2 + 1) = 4, so "bcde". Taking the
    // minimum avoids index + count, which could overflow.
    count = std::min<int64_t>(count, s.size() - index + 1);
    return Variant(s.mid(qsizetype(index - 1), qsizetype(count)));
}

BUILTIN(Pos)
{
    const QString sub = Str(a[0]);
    const QString s = Str(a[1]);
    const int64_t from = a.size() > 2 ? VarToInt(a[2]) : 1;
    // Positions start at 1, so 0 is free to mean "not found"; an empty search text is never found.
    if (sub.isEmpty() || from < 1 || from > s.size())
        return Variant(int32_t(0));
    // The search counts from 0 and gives -1 for no match; adding 1 turns that into the script's 0.
    return Int(s.indexOf(sub, qsizetype(from - 1)) + 1);
}

BUILTIN(Delete)
{
    QString s = Str(a[0]);
    const int64_t index = VarToInt(a[1]);
    const int64_t count = VarToInt(a[2]);
    // Positions outside the text change nothing. In "abcdef", position 3 with count 2 removes two
    // characters from offset 2 and leaves "abef".
    if (index >= 1 && index <= s.size() && count > 0)
        s.remove(qsizetype(index - 1), qsizetype(std::min<int64_t>(count, s.size() - index + 1)));
    // The result goes back through the argument, which the table marks with V0 for this routine.
    a[0] = Variant(s);
    return Variant();
}

BUILTIN(Insert)
{
    const QString sub = Str(a[0]);
    QString s = Str(a[1]);
    int64_t index = VarToInt(a[2]);
    // Checked before the insertion, so an overlong text is refused before it is built.
    CheckStringLength(c, int64_t(s.size()) + sub.size(), line, col);
    // Out-of-range positions are moved to the nearest end: for "abc", 0 inserts in front and 99
    // becomes 4, which appends.
    index = std::clamp<int64_t>(index, 1, s.size() + 1);
    s.insert(qsizetype(index - 1), sub);
    a[1] = Variant(s);
    return Variant();
}

// Only a to z change, by the fixed distance of 32 (97 becomes 65); accented letters stay as they
// are. AnsiUpperCase uses Qt's full mapping instead.
QString AsciiUpper(QString s)
{
    for (QChar& ch : s)
        if (ch >= u'a' && ch <= u'z')
            ch = QChar(ch.unicode() - 32);
    return s;
}

QString AsciiLower(QString s)
{
    for (QChar& ch : s)
        if (ch >= u'A' && ch <= u'Z')
            ch = QChar(ch.unicode() + 32);
    return s;
}

BUILTIN(UpperCase) { return Variant(AsciiUpper(Str(a[0]))); }
BUILTIN(LowerCase) { return Variant(AsciiLower(Str(a[0]))); }
BUILTIN(AnsiUpperCase) { return Variant(Str(a[0]).toUpper()); }
BUILTIN(AnsiLowerCase) { return Variant(Str(a[0]).toLower()); }

// The class library trims every character up to the blank.
BUILTIN(Trim)
{
    const QString s = Str(a[0]);
    qsizetype b = 0, e = s.size();
    while (b < e && s[b].unicode() <= ' ')
        ++b;
    // The bound is b, not 0: in a text of blanks only, the first loop has already reached the end,
    // and the result is empty.
    while (e > b && s[e - 1].unicode() <= ' ')
        --e;
    return Variant(s.mid(b, e - b));
}

BUILTIN(TrimLeft)
{
    const QString s = Str(a[0]);
    qsizetype b = 0;
    while (b < s.size() && s[b].unicode() <= ' ')
        ++b;
    return Variant(s.mid(b));
}

BUILTIN(TrimRight)
{
    const QString s = Str(a[0]);
    qsizetype e = s.size();
    while (e > 0 && s[e - 1].unicode() <= ' ')
        --e;
    return Variant(s.left(e));
}

BUILTIN(StringOfChar)
{
    const QString ch = Str(a[0]);
    const int64_t n = VarToInt(a[1]);
    if (n <= 0)
        return Variant(QString());
    CheckStringLength(c, n, line, col);
    // Only the first character of the argument is repeated; an empty argument repeats the
    // character with code 0.
    return Variant(QString(qsizetype(n), ch.isEmpty() ? QChar(0) : ch[0]));
}

// Copies the source piece by piece into a new text and searches only the source, so a replacement
// that contains the search text is not replaced again: "X" by "XX" in "aXb" gives "aXXb".
BUILTIN(StringReplace)
{
    QString s = Str(a[0]);
    const QString from = Str(a[1]);
    const QString to = Str(a[2]);
    bool all = false, ignoreCase = false;
    // The numbers are those of rfReplaceAll and rfIgnoreCase in the constants table; others are
    // ignored. With no flag only the first match is replaced, with case respected.
    auto flag = [&](const Variant& f) {
        const int64_t k = VarToInt(f);
        if (k == 0)
            all = true;
        else if (k == 1)
            ignoreCase = true;
    };
    if (a.size() > 3) {
        if (a[3].IsArray()) {
            for (const Variant& f : a[3].Array().Elements())
                flag(f);
        } else {
            flag(a[3]);
        }
    }
    // An empty search text would match without moving pos on, and the loop would not end.
    if (from.isEmpty())
        return Variant(s);
    const Qt::CaseSensitivity cs = ignoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive;
    QString out;
    qsizetype pos = 0;
    for (;;) {
        const qsizetype k = s.indexOf(from, pos, cs);
        if (k < 0)
            break;
        out += QStringView(s).mid(pos, k - pos);
        out += to;
        // Tested at each match, counting what is built plus the source from the match on, so a
        // growing result is stopped on the way and not after the fact.
        CheckStringLength(c, int64_t(out.size()) + (s.size() - k), line, col);
        pos = k + from.size();
        if (!all)
            break;
    }
    // Adds what follows the last replacement, or the whole source when nothing matched.
    out += QStringView(s).mid(pos);
    return Variant(out);
}

BUILTIN(QuotedStr)
{
    QString s = Str(a[0]);
    // Inner quotes are doubled before the outer pair is added: it's becomes 'it''s'. The two outer
    // quotes are the + 2 in the length check.
    s.replace(QStringLiteral("'"), QStringLiteral("''"));
    CheckStringLength(c, int64_t(s.size()) + 2, line, col);
    return Variant(u'\'' + s + u'\'');
}

BUILTIN(IntToStr)
{
    // Floating point values and Null are refused here instead of being converted; booleans, empty
    // variants and strings go on to VarToInt.
    if (!IsIntegral(a[0]) && a[0].VarType() != VT_BOOL && a[0].VarType() != VT_EMPTY
        && a[0].VarType() != VT_BSTR)
        Convert(c, QStringLiteral("IntToStr needs an integer"), line, col);
    return Variant(QString::number(VarToInt(a[0])));
}

BUILTIN(IntToHex)
{
    const int64_t v = VarToInt(a[0]);
    // A least width, not a limit: 255 with 4 digits gives 00FF, and longer numbers are not cut.
    const int64_t digits = a.size() > 1 ? std::clamp<int64_t>(VarToInt(a[1]), 0, 32) : 0;
    // Negative numbers are written in the width of their type.
    const uint64_t bits = (v < 0 && v >= INT32_MIN) ? uint64_t(uint32_t(v)) : uint64_t(v);
    // The width follows the value: -1 gives FFFFFFFF, while -2147483649 no longer fits 32 bits and
    // gives 16 digits.
    return Variant(QString::number(bits, 16).toUpper().rightJustified(qsizetype(digits), u'0'));
}

bool ParseInteger(const QString& text, int64_t& out)
{
    const QString s = text.trimmed();
    bool ok = false;
    // "$1F" and "0x1F" both read as 31. The prefix must come first, so "-$10" falls to the decimal
    // branch and fails.
    if (s.startsWith(u'$'))
        out = s.mid(1).toLongLong(&ok, 16);
    else if (s.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        out = s.mid(2).toLongLong(&ok, 16);
    else
        out = s.toLongLong(&ok, 10);
    // Trimming dropped the blanks at both ends, so the original's last character is tested: " 12"
    // is a number, "12 " is not.
    return ok && !text.isEmpty() && !text.back().isSpace();
}

BUILTIN(StrToInt)
{
    const QString s = Str(a[0]);
    int64_t v = 0;
    // Hexadecimal text is judged by its value too: "$FFFFFFFF" is 4294967295 and is refused here,
    // whereas StrToInt64 takes it.
    if (!ParseInteger(s, v) || v < INT32_MIN || v > INT32_MAX)
        Convert(c, QStringLiteral("'%1' is not a valid integer value").arg(s), line, col);
    return Int(v);
}

BUILTIN(StrToInt64)
{
    const QString s = Str(a[0]);
    int64_t v = 0;
    if (!ParseInteger(s, v))
        Convert(c, QStringLiteral("'%1' is not a valid integer value").arg(s), line, col);
    // Stays a 64-bit variant even for small numbers, unlike results that go through Int.
    return Variant(static_cast<long long>(v));
}

BUILTIN(StrToIntDef)
{
    int64_t v = 0;
    // A number outside 32 bits also yields the default. The default is converted only when needed,
    // so an unsuitable one goes unnoticed while the text is valid.
    if (!ParseInteger(Str(a[0]), v) || v < INT32_MIN || v > INT32_MAX)
        return Int(VarToInt(a[1]));
    return Int(v);
}

bool ParseFloat(const QString& text, const QLocale& loc, double& out)
{
    QString s = text.trimmed();
    const QString dp = loc.decimalPoint();
    if (dp != QLatin1String(".") && s.contains(u'.'))
        return false;
    s.replace(dp, QStringLiteral("."));
    bool ok = false;
    out = s.toDouble(&ok);
    return ok && std::isfinite(out);
}

BUILTIN(StrToFloat)
{
    const QString s = Str(a[0]);
    double v = 0;
    if (!ParseFloat(s, c.Eng->Locale, v))
        Convert(c, QStringLiteral("'%1' is not a valid floating point value").arg(s), line, col);
    return Variant(v);
}

BUILTIN(StrToFloatDef)
{
    double v = 0;
    if (!ParseFloat(Str(a[0]), c.Eng->Locale, v))
        return Variant(VarToFloat(a[1]));
    return Variant(v);
}

BUILTIN(FloatToStr) { return Variant(FloatToText(VarToFloat(a[0]), c.Eng->Locale)); }

BUILTIN(FormatFloat)
{
    const QString f = Str(a[0]);
    if (f.size() > 1000)
        Convert(c, QStringLiteral("Format too long"), line, col);
    return Variant(FormatFloatText(f, VarToFloat(a[1]), c.Eng->Locale));
}

BUILTIN(Format)
{
    std::vector<Variant> args;
    // A single value that is not an array is treated as a list of one, so one argument needs no
    // brackets.
    if (a.size() > 1) {
        if (a[1].IsArray())
            args = a[1].Array().Elements();
        else
            args.push_back(a[1]);
    }
    return Variant(FormatText(c, Str(a[0]), args, line, col));
}

BUILTIN(Chr)
{
    const int64_t v = VarToInt(a[0]);
    // The limit is one UTF-16 unit; checking before the cast keeps 65601 from turning into 65,
    // which is "A".
    if (v < 0 || v > 0xFFFF)
        Range(c, QStringLiteral("Character code %1 out of range").arg(v), line, col);
    return Variant(QString(QChar(char16_t(v))));
}

BUILTIN(Ord)
{
    const Variant& v = a[0];
    if (v.VarType() == VT_BSTR) {
        const QString s = v.AsString();
        // Strings must hold exactly one character; an empty one raises the error instead of giving
        // 0.
        if (s.size() != 1)
            Convert(c, QStringLiteral("Ord needs a character"), line, col);
        return Int(s[0].unicode());
    }
    if (v.VarType() == VT_BOOL)
        return Int(v.AsBoolean() ? 1 : 0);
    return Int(VarToInt(v));
}

BUILTIN(UpCase)
{
    const QString s = Str(a[0]);
    return Variant(s.isEmpty() ? QString() : AsciiUpper(s.left(1)));
}

// The comparisons promise only a sign, not a size; scripts get exactly -1, 0 or 1.
int Sign(int v)
{
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

BUILTIN(CompareStr) { return Int(Sign(QString::compare(Str(a[0]), Str(a[1]), Qt::CaseSensitive))); }
// Both sides are folded for ASCII letters only and then compared by character code;
// AnsiCompareText below orders by the engine's locale instead.
BUILTIN(CompareText) { return Int(Sign(QString::compare(AsciiUpper(Str(a[0])), AsciiUpper(Str(a[1]))))); }
BUILTIN(SameText) { return Variant(AsciiUpper(Str(a[0])) == AsciiUpper(Str(a[1]))); }
BUILTIN(AnsiCompareText)
{
    return Int(Sign(QCollator(c.Eng->Locale).compare(Str(a[0]).toLower(), Str(a[1]).toLower())));
}
BUILTIN(AnsiCompareStr) { return Int(Sign(QCollator(c.Eng->Locale).compare(Str(a[0]), Str(a[1])))); }

BUILTIN(BoolToStr)
{
    const bool b = VarToBool(a[0]);
    const bool words = a.size() > 1 && VarToBool(a[1]);
    // Without a true second argument the answer is a number as text, with "-1" for true.
    if (words)
        return Variant(b ? QStringLiteral("True") : QStringLiteral("False"));
    return Variant(b ? QStringLiteral("-1") : QStringLiteral("0"));
}

BUILTIN(SetLength)
{
    const int64_t n = VarToInt(a[1]);
    if (n < 0)
        Range(c, QStringLiteral("Negative length"), line, col);
    // Tested before the text is padded, so a huge length does not reach the allocation.
    CheckStringLength(c, n, line, col);
    QString s = Str(a[0]);
    if (n < s.size())
        s.truncate(qsizetype(n));
    else
        s += QString(qsizetype(n) - s.size(), QChar(u' '));
    // "ab" set to length 4 has become "ab" and two blanks; like Delete, the routine returns its
    // result through the argument.
    a[0] = Variant(s);
    return Variant();
}

// ---- numbers

BUILTIN(Abs)
{
    const Variant v = a[0].Deref();
    if (IsIntegral(v) || v.VarType() == VT_BOOL) {
        const int64_t n = VarToInt(v);
        // The negation is done unsigned because the lowest 64-bit number has no positive
        // counterpart; it comes back unchanged. For -2147483648 the result 2147483648 simply moves
        // to a 64-bit variant.
        return Int(n < 0 ? int64_t(0 - uint64_t(n)) : n);
    }
    if (v.IsNull())
        return v;
    return Variant(std::fabs(VarToFloat(v)));
}

int64_t ToInt64Checked(Ctx& c, double d, int line, int col)
{
    // Two to the power of 63 is exact as a double but one too large for int64_t, so the upper
    // bound is excluded and the lower one allowed. Casting a value outside would be undefined, and
    // NaN fails the finite test.
    if (!std::isfinite(d) || d >= 9.2233720368547758e18 || d < -9.2233720368547758e18)
        InvalidOp(c, line, col);
    return int64_t(d);
}

// With the default rounding mode 2.5 gives 2 and 3.5 gives 4.
BUILTIN(Round)
{
    // Halves go to the even neighbour, as the class library rounds.
    return Int(ToInt64Checked(c, std::nearbyint(VarToFloat(a[0])), line, col));
}
BUILTIN(Trunc) { return Int(ToInt64Checked(c, std::trunc(VarToFloat(a[0])), line, col)); }
BUILTIN(Ceil) { return Int(ToInt64Checked(c, std::ceil(VarToFloat(a[0])), line, col)); }
BUILTIN(Floor) { return Int(ToInt64Checked(c, std::floor(VarToFloat(a[0])), line, col)); }
BUILTIN(IntPart) { return Variant(std::trunc(VarToFloat(a[0]))); }
BUILTIN(Frac)
{
    const double d = VarToFloat(a[0]);
    // The sign is kept: -1.25 gives -0.25, since trunc goes towards zero.
    return Variant(d - std::trunc(d));
}

BUILTIN(Sqrt)
{
    const double d = VarToFloat(a[0]);
    if (d < 0)
        InvalidOp(c, line, col);
    return Variant(std::sqrt(d));
}

BUILTIN(Sqr)
{
    const Variant v = a[0].Deref();
    if (IsIntegral(v)) {
        const uint64_t x = uint64_t(VarToInt(v));
        // Multiplied unsigned, so an overflow wraps instead of being undefined. 50000 gives
        // 2500000000, which Int stores in 64 bits.
        return Int(int64_t(x * x));
    }
    const double d = VarToFloat(v);
    return Variant(d * d);
}

BUILTIN(Sin) { return Variant(std::sin(VarToFloat(a[0]))); }
BUILTIN(Cos) { return Variant(std::cos(VarToFloat(a[0]))); }
BUILTIN(Tan) { return Variant(std::tan(VarToFloat(a[0]))); }
BUILTIN(ArcTan) { return Variant(std::atan(VarToFloat(a[0]))); }
BUILTIN(Exp) { return Variant(std::exp(VarToFloat(a[0]))); }
BUILTIN(Ln)
{
    const double d = VarToFloat(a[0]);
    if (d <= 0)
        InvalidOp(c, line, col);
    return Variant(std::log(d));
}
BUILTIN(Power)
{
    const double r = std::pow(VarToFloat(a[0]), VarToFloat(a[1]));
    // NaN means there is no real result, as for a negative base with a broken exponent; an
    // infinite result is passed on.
    if (std::isnan(r))
        InvalidOp(c, line, col);
    return Variant(r);
}
BUILTIN(PiValue) { return Variant(M_PI); }

Variant Pick(Ctx& c, Args& a, int line, int col, bool max)
{
    // Two integers give an integer; a mixed pair gives a double, so the larger of 2 and 1.5 is
    // 2.0.
    const bool ints = IsIntegral(a[0].Deref()) && IsIntegral(a[1].Deref());
    // The second value wins only when strictly better, so equal values yield the first.
    const bool second = VarCompare(c, max ? Op::Gt : Op::Lt, a[1], a[0], line, col);
    const Variant& v = second ? a[1] : a[0];
    return ints ? Int(VarToInt(v)) : Variant(VarToFloat(v));
}
BUILTIN(Min) { return Pick(c, a, line, col, false); }
BUILTIN(Max) { return Pick(c, a, line, col, true); }

BUILTIN(Random)
{
    if (a.empty())
        return Variant(std::uniform_real_distribution<double>(0.0, 1.0)(c.Eng->Random));
    const int64_t n = VarToInt(a[0]);
    // The distribution needs its low end not above its high end; n - 1 would break that for 0 or
    // less.
    if (n <= 0)
        return Int(0);
    return Int(std::uniform_int_distribution<int64_t>(0, n - 1)(c.Eng->Random));
}

BUILTIN(Randomize)
{
    // Reseeds the engine's own generator, which every later Random call on that engine draws from.
    c.Eng->Random.seed(std::random_device{}());
    return Variant();
}

BUILTIN(Odd) { return Variant((VarToInt(a[0]) & 1) != 0); }

BUILTIN(Succ)
{
    const Variant v = a[0].Deref();
    if (v.VarType() == VT_BSTR) {
        const QString s = v.AsString();
        // A single character moves to its neighbour, so "a" gives "b" and "5" gives "6" as text; a
        // longer text is read as a number, so "12" gives 13.
        if (s.size() == 1)
            return Variant(QString(QChar(char16_t(s[0].unicode() + 1))));
    }
    // Unsigned addition lets the largest 64-bit number wrap round instead of overflowing.
    return Int(int64_t(uint64_t(VarToInt(v)) + 1));
}

BUILTIN(Pred)
{
    const Variant v = a[0].Deref();
    if (v.VarType() == VT_BSTR) {
        const QString s = v.AsString();
        if (s.size() == 1)
            return Variant(QString(QChar(char16_t(s[0].unicode() - 1))));
    }
    return Int(int64_t(uint64_t(VarToInt(v)) - 1));
}

BUILTIN(High)
{
    if (a[0].IsArray())
        return Int(a[0].Array().HighBound(1));
    // Strings run from 1 to their size, matching Low; for an empty one High is 0 and Low is 1, so
    // a loop from Low to High does not run.
    return Int(Str(a[0]).size());
}

BUILTIN(Low)
{
    if (a[0].IsArray())
        return Int(a[0].Array().LowBound(1));
    return Int(1);
}

// ---- dates

QDate DateOf(double dt)
{
    // Rounds down, as TimeOf does, so the two agree for negative values: -1.25 is day -2 plus
    // 0.75, thus 18:00 on 1899-12-28.
    return QDate(1899, 12, 30).addDays(qint64(std::floor(dt)));
}

QTime TimeOf(double dt)
{
    const double frac = dt - std::floor(dt);
    // A time just before midnight may round up to 86400000, which would wrap to 0:00 of the same
    // day; it is held at the last millisecond.
    const qint64 ms = std::min<qint64>(qint64(std::llround(frac * 86400000.0)), 86399999);
    return QTime(0, 0).addMSecs(int(ms));
}

double FromDate(const QDate& d)
{
    return double(QDate(1899, 12, 30).daysTo(d));
}

void CheckDate(Ctx& c, double dt, int line, int col)
{
    // Put as a negation so that NaN, which fails every comparison, is refused as well.
    if (!(dt >= -657434.0 && dt < 2958466.0))
        Convert(c, QStringLiteral("Invalid date"), line, col);
}

// The short date form of the locale with the year in four digits.
QString DateFormatOf(const QLocale& loc)
{
    QString f = loc.dateFormat(QLocale::ShortFormat);
    // Only a short year is widened, "d.M.yy" to "d.M.yyyy"; replacing within "yyyy" would double
    // it. Writing and reading dates both use this form, so DateToStr's text can be read back.
    if (!f.contains(QLatin1String("yyyy")))
        f.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    if (loc.language() == QLocale::C)
        f = QStringLiteral("yyyy-MM-dd");
    return f;
}

QString TimeFormatOf(const QLocale& loc)
{
    const QString f = loc.timeFormat(QLocale::ShortFormat);
    // The locale decides only between 12 and 24 hours; seconds are shown in both forms.
    if (f.contains(QLatin1String("AP"), Qt::CaseInsensitive))
        return QStringLiteral("h:mm:ss AP");
    return QStringLiteral("HH:mm:ss");
}

BUILTIN(Now)
{
    return Variant::FromDate(LocalNow());
}

BUILTIN(DateNow)
{
    return Variant::FromDate(std::floor(LocalNow()));
}

BUILTIN(TimeNow)
{
    const double n = LocalNow();
    return Variant::FromDate(n - std::floor(n));
}

BUILTIN(DateToStr)
{
    const double d = VarToFloat(a[0]);
    CheckDate(c, d, line, col);
    return Variant(c.Eng->Locale.toString(DateOf(d), DateFormatOf(c.Eng->Locale)));
}

BUILTIN(TimeToStr)
{
    const double d = VarToFloat(a[0]);
    CheckDate(c, d, line, col);
    return Variant(c.Eng->Locale.toString(TimeOf(d), TimeFormatOf(c.Eng->Locale)));
}

BUILTIN(DateTimeToStr)
{
    const double d = VarToFloat(a[0]);
    CheckDate(c, d, line, col);
    QString s = c.Eng->Locale.toString(DateOf(d), DateFormatOf(c.Eng->Locale));
    // Midnight leaves the time out, so a pure date reads as a date only.
    if (TimeOf(d) != QTime(0, 0))
        s += u' ' + c.Eng->Locale.toString(TimeOf(d), TimeFormatOf(c.Eng->Locale));
    return Variant(s);
}

BUILTIN(StrToDate)
{
    const QString s = Str(a[0]).trimmed();
    QDate d = c.Eng->Locale.toDate(s, DateFormatOf(c.Eng->Locale));
    // The locale's form is tried first; the ISO form is a second chance that works under every
    // locale.
    if (!d.isValid())
        d = QDate::fromString(s, Qt::ISODate);
    if (!d.isValid())
        Convert(c, QStringLiteral("'%1' is not a valid date").arg(s), line, col);
    return Variant::FromDate(FromDate(d));
}

BUILTIN(StrToDateTime)
{
    const QString s = Str(a[0]).trimmed();
    const QLocale& loc = c.Eng->Locale;
    // The first blank separates date and time; without one the time stays at midnight. "2024-05-01
    // 6:00" gives that day plus 0.25.
    const qsizetype space = s.indexOf(u' ');
    const QString datePart = space < 0 ? s : s.left(space);
    QDate d = loc.toDate(datePart, DateFormatOf(loc));
    if (!d.isValid())
        d = QDate::fromString(datePart, Qt::ISODate);
    QTime t(0, 0);
    if (space >= 0) {
        const QString tp = s.mid(space + 1).trimmed();
        t = QTime::fromString(tp, QStringLiteral("H:mm:ss"));
        if (!t.isValid())
            t = QTime::fromString(tp, QStringLiteral("H:mm"));
    }
    if (!d.isValid() || !t.isValid())
        Convert(c, QStringLiteral("'%1' is not a valid date and time").arg(s), line, col);
    return Variant::FromDate(FromDate(d) + t.msecsSinceStartOfDay() / 86400000.0);
}

BUILTIN(EncodeDate)
{
    const int64_t y = VarToInt(a[0]), m = VarToInt(a[1]), d = VarToInt(a[2]);
    // The ranges are tested in 64 bits before the cast to int, so a huge number cannot wrap into a
    // valid one. Whether the month has that day, as with 30 February, is left to QDate.
    const QDate date = (y >= 1 && y <= 9999 && m >= 1 && m <= 12 && d >= 1 && d <= 31) ? QDate(int(y), int(m), int(d)) : QDate();
    if (!date.isValid())
        Convert(c, QStringLiteral("Invalid argument to date encode"), line, col);
    return Variant::FromDate(FromDate(date));
}

BUILTIN(EncodeTime)
{
    const int64_t h = VarToInt(a[0]), n = VarToInt(a[1]), s = VarToInt(a[2]), ms = VarToInt(a[3]);
    if (h < 0 || h > 23 || n < 0 || n > 59 || s < 0 || s > 59 || ms < 0 || ms > 999)
        Convert(c, QStringLiteral("Invalid argument to time encode"), line, col);
    // 18:00 gives 64800000 / 86400000 = 0.75, a time on day 0 that can be added to a date.
    return Variant::FromDate(double(((h * 60 + n) * 60 + s) * 1000 + ms) / 86400000.0);
}

BUILTIN(DecodeDate)
{
    const double dt = VarToFloat(a[0]);
    CheckDate(c, dt, line, col);
    const QDate d = DateOf(dt);
    // Results go into the arguments after the date; the table's mask 2 | 4 | 8 marks these three.
    a[1] = Variant(int32_t(d.year()));
    a[2] = Variant(int32_t(d.month()));
    a[3] = Variant(int32_t(d.day()));
    return Variant();
}

BUILTIN(DecodeTime)
{
    const double dt = VarToFloat(a[0]);
    CheckDate(c, dt, line, col);
    const QTime t = TimeOf(dt);
    a[1] = Variant(int32_t(t.hour()));
    a[2] = Variant(int32_t(t.minute()));
    a[3] = Variant(int32_t(t.second()));
    a[4] = Variant(int32_t(t.msec()));
    return Variant();
}

BUILTIN(DayOfWeek)
{
    const double dt = VarToFloat(a[0]);
    CheckDate(c, dt, line, col);
    // Qt numbers Monday 1 to Sunday 7: Sunday gives 7 % 7 + 1 = 1, Saturday 6 + 1 = 7.
    return Int(DateOf(dt).dayOfWeek() % 7 + 1); // Sunday is 1
}

BUILTIN(IsLeapYear) { return Variant(QDate::isLeapYear(int(VarToInt(a[0])))); }

BUILTIN(FormatDateTime)
{
    const double dt = VarToFloat(a[1]);
    CheckDate(c, dt, line, col);
    const QString f = Str(a[0]);
    if (f.size() > 1000)
        Convert(c, QStringLiteral("Format too long"), line, col);
    return Variant(FormatDateTimeText(f, dt, c.Eng->Locale));
}

// ---- variants

BUILTIN(VarIsNull) { return Variant(a[0].Deref().IsNull()); }
BUILTIN(VarIsEmpty) { return Variant(a[0].Deref().IsEmpty()); }
BUILTIN(VarIsArray) { return Variant(a[0].Deref().IsArray()); }
BUILTIN(VarType) { return Int(a[0].Deref().VarType()); }

BUILTIN(VarToStr)
{
    const Variant v = a[0].Deref();
    // Null is answered here with an empty text, before Str is asked to convert it.
    if (v.IsNull())
        return Variant(QString());
    return Variant(Str(v));
}

BUILTIN(VarAsType)
{
    const int64_t vt = VarToInt(a[1]);
    // VARTYPE has 16 bits; without this test 65544 would be cut to 8 and pass for another type.
    if (vt < 0 || vt > 0xFFFF)
        Convert(c, QStringLiteral("Invalid variant type"), line, col);
    return a[0].ChangeType(VARTYPE(vt));
}

BUILTIN(VarArrayCreate)
{
    if (!a[0].IsArray())
        Convert(c, QStringLiteral("VarArrayCreate needs bounds [low, high, ...]"), line, col);
    const std::vector<Variant>& b = a[0].Array().Elements();
    // Bounds come in pairs, one pair per dimension, with room for eight dimensions.
    if (b.empty() || b.size() % 2 != 0 || b.size() > 2 * 8)
        Convert(c, QStringLiteral("VarArrayCreate needs pairs of bounds"), line, col);
    std::vector<SafeArrayBound> bounds;
    int64_t count = 1;
    for (size_t k = 0; k < b.size(); k += 2) {
        const int64_t lo = VarToInt(b[k]), hi = VarToInt(b[k + 1]);
        // A high bound one below the low one is allowed and makes an empty dimension, as in [0,
        // -1].
        if (lo < INT32_MIN || hi > INT32_MAX || hi < lo - 1)
            Range(c, QStringLiteral("Invalid array bounds"), line, col);
        // Multiplied and tested pair by pair, so too large an array is refused before the next
        // factor is applied: [0, 9, 1, 5] counts 10 and then 50.
        count *= hi - lo + 1;
        if (count > c.Eng->Limits.MaxArrayElements)
            Range(c, QStringLiteral("Array of more than %1 elements").arg(c.Eng->Limits.MaxArrayElements), line, col);
        bounds.push_back(SafeArrayBound{int32_t(lo), uint32_t(hi - lo + 1)});
    }
    const int64_t vt = VarToInt(a[1]);
    static const VARTYPE Allowed[] = {VT_VARIANT, VT_I2, VT_I4, VT_R4, VT_R8, VT_CY, VT_DATE, VT_BSTR,
                                      VT_BOOL, VT_I1, VT_UI1, VT_UI2, VT_UI4, VT_I8};
    bool ok = false;
    // Compared in 64 bits before the cast below, so only the listed element types get through.
    for (VARTYPE t : Allowed)
        ok = ok || t == vt;
    if (!ok)
        Convert(c, QStringLiteral("Invalid element type %1").arg(vt), line, col);
    return Variant(SafeArray(VARTYPE(vt), std::move(bounds)));
}

BUILTIN(VarArrayOf)
{
    // An array is handed on as it is; a single value is wrapped in a new array at index 0.
    if (a[0].IsArray())
        return a[0];
    SafeArray arr = SafeArray::Create1(VT_VARIANT, 0, 0);
    arr.Put({0}, a[0]);
    return Variant(std::move(arr));
}

// Shared check for the two bound routines: dimensions count from 1, and a number outside the
// array's own count raises ERangeError.
int Dim(Ctx& c, const Args& a, int line, int col)
{
    if (!a[0].IsArray())
        Convert(c, QStringLiteral("Variant is not an array"), line, col);
    const int64_t d = a.size() > 1 ? VarToInt(a[1]) : 1;
    if (d < 1 || d > a[0].Array().DimCount())
        Range(c, QStringLiteral("Variant array has no dimension %1").arg(d), line, col);
    return int(d);
}

BUILTIN(VarArrayHighBound) { return Int(a[0].Array().HighBound(Dim(c, a, line, col))); }
BUILTIN(VarArrayLowBound) { return Int(a[0].Array().LowBound(Dim(c, a, line, col))); }
BUILTIN(VarArrayDimCount) { return Int(a[0].IsArray() ? a[0].Array().DimCount() : 0); }

BUILTIN(Assigned)
{
    const Variant v = a[0].Deref();
    ScriptObject o;
    // An object counts as assigned when its instance is set. Other values are unassigned when
    // empty, Null or an integer 0; False and an empty string count as assigned, as neither is
    // integral.
    if (ScriptEngine::ObjectOf(v, o))
        return Variant(o.Instance != nullptr);
    return Variant(!v.IsEmpty() && !v.IsNull() && !(IsIntegral(v) && VarToInt(v) == 0));
}

#undef BUILTIN

// Bit n stands for argument n: V0 and V1 mark the ones that Delete, SetLength and Insert write
// back.
constexpr uint32_t V0 = 1u, V1 = 2u;

// Each row gives the script's name, the fewest and most arguments, the mask of written arguments,
// the result kind and the routine. The name may differ from the function's: "Int" runs IntPart
// because Int is the helper above. A routine without a row is not found, and for a name listed
// twice the first row wins.
const Builtin Builtins[] = {
    {"Length", 1, 1, 0, TK::Integer, Length},
    {"Copy", 2, 3, 0, TK::String, Copy},
    {"Pos", 2, 3, 0, TK::Integer, Pos},
    {"Delete", 3, 3, V0, TK::Void, Delete},
    {"Insert", 3, 3, V1, TK::Void, Insert},
    {"UpperCase", 1, 1, 0, TK::String, UpperCase},
    {"LowerCase", 1, 1, 0, TK::String, LowerCase},
    {"AnsiUpperCase", 1, 1, 0, TK::String, AnsiUpperCase},
    {"AnsiLowerCase", 1, 1, 0, TK::String, AnsiLowerCase},
    {"Trim", 1, 1, 0, TK::String, Trim},
    {"TrimLeft", 1, 1, 0, TK::String, TrimLeft},
    {"TrimRight", 1, 1, 0, TK::String, TrimRight},
    {"StringOfChar", 2, 2, 0, TK::String, StringOfChar},
    {"StringReplace", 3, 4, 0, TK::String, StringReplace},
    {"QuotedStr", 1, 1, 0, TK::String, QuotedStr},
    {"IntToStr", 1, 1, 0, TK::String, IntToStr},
    {"IntToHex", 1, 2, 0, TK::String, IntToHex},
    {"StrToInt", 1, 1, 0, TK::Integer, StrToInt},
    {"StrToInt64", 1, 1, 0, TK::Int64, StrToInt64},
    {"StrToIntDef", 2, 2, 0, TK::Integer, StrToIntDef},
    {"StrToFloat", 1, 1, 0, TK::Double, StrToFloat},
    {"StrToFloatDef", 2, 2, 0, TK::Double, StrToFloatDef},
    {"FloatToStr", 1, 1, 0, TK::String, FloatToStr},
    {"FormatFloat", 2, 2, 0, TK::String, FormatFloat},
    {"Format", 1, 2, 0, TK::String, Format},
    {"Chr", 1, 1, 0, TK::Char, Chr},
    {"Ord", 1, 1, 0, TK::Integer, Ord},
    {"UpCase", 1, 1, 0, TK::Char, UpCase},
    {"CompareStr", 2, 2, 0, TK::Integer, CompareStr},
    {"CompareText", 2, 2, 0, TK::Integer, CompareText},
    {"SameText", 2, 2, 0, TK::Boolean, SameText},
    {"AnsiCompareText", 2, 2, 0, TK::Integer, AnsiCompareText},
    {"AnsiCompareStr", 2, 2, 0, TK::Integer, AnsiCompareStr},
    {"BoolToStr", 1, 2, 0, TK::String, BoolToStr},
    {"SetLength", 2, 2, V0, TK::Void, SetLength},
    {"Abs", 1, 1, 0, TK::Variant, Abs},
    {"Round", 1, 1, 0, TK::Int64, Round},
    {"Trunc", 1, 1, 0, TK::Int64, Trunc},
    {"Ceil", 1, 1, 0, TK::Int64, Ceil},
    {"Floor", 1, 1, 0, TK::Int64, Floor},
    {"Int", 1, 1, 0, TK::Double, IntPart},
    {"Frac", 1, 1, 0, TK::Double, Frac},
    {"Sqrt", 1, 1, 0, TK::Double, Sqrt},
    {"Sqr", 1, 1, 0, TK::Variant, Sqr},
    {"Sin", 1, 1, 0, TK::Double, Sin},
    {"Cos", 1, 1, 0, TK::Double, Cos},
    {"Tan", 1, 1, 0, TK::Double, Tan},
    {"ArcTan", 1, 1, 0, TK::Double, ArcTan},
    {"Exp", 1, 1, 0, TK::Double, Exp},
    {"Ln", 1, 1, 0, TK::Double, Ln},
    {"Power", 2, 2, 0, TK::Double, Power},
    {"Pi", 0, 0, 0, TK::Double, PiValue},
    {"Min", 2, 2, 0, TK::Variant, Min},
    {"Max", 2, 2, 0, TK::Variant, Max},
    {"Random", 0, 1, 0, TK::Variant, Random},
    {"Randomize", 0, 0, 0, TK::Void, Randomize},
    {"Odd", 1, 1, 0, TK::Boolean, Odd},
    {"Succ", 1, 1, 0, TK::Variant, Succ},
    {"Pred", 1, 1, 0, TK::Variant, Pred},
    {"High", 1, 1, 0, TK::Integer, High},
    {"Low", 1, 1, 0, TK::Integer, Low},
    {"Now", 0, 0, 0, TK::Date, Now},
    {"Date", 0, 0, 0, TK::Date, DateNow},
    {"Time", 0, 0, 0, TK::Date, TimeNow},
    {"DateToStr", 1, 1, 0, TK::String, DateToStr},
    {"TimeToStr", 1, 1, 0, TK::String, TimeToStr},
    {"DateTimeToStr", 1, 1, 0, TK::String, DateTimeToStr},
    {"StrToDate", 1, 1, 0, TK::Date, StrToDate},
    {"StrToDateTime", 1, 1, 0, TK::Date, StrToDateTime},
    {"EncodeDate", 3, 3, 0, TK::Date, EncodeDate},
    {"EncodeTime", 4, 4, 0, TK::Date, EncodeTime},
    {"DecodeDate", 4, 4, 2u | 4u | 8u, TK::Void, DecodeDate},
    {"DecodeTime", 5, 5, 2u | 4u | 8u | 16u, TK::Void, DecodeTime},
    {"DayOfWeek", 1, 1, 0, TK::Integer, DayOfWeek},
    {"IsLeapYear", 1, 1, 0, TK::Boolean, IsLeapYear},
    {"FormatDateTime", 2, 2, 0, TK::String, FormatDateTime},
    {"VarIsNull", 1, 1, 0, TK::Boolean, VarIsNull},
    {"VarIsEmpty", 1, 1, 0, TK::Boolean, VarIsEmpty},
    {"VarIsArray", 1, 1, 0, TK::Boolean, VarIsArray},
    {"VarType", 1, 1, 0, TK::Integer, VarType},
    {"VarToStr", 1, 1, 0, TK::String, VarToStr},
    {"VarAsType", 2, 2, 0, TK::Variant, VarAsType},
    {"VarArrayCreate", 2, 2, 0, TK::Variant, VarArrayCreate},
    {"VarArrayOf", 1, 1, 0, TK::Variant, VarArrayOf},
    {"VarArrayHighBound", 2, 2, 0, TK::Integer, VarArrayHighBound},
    {"VarArrayLowBound", 2, 2, 0, TK::Integer, VarArrayLowBound},
    {"VarArrayDimCount", 1, 1, 0, TK::Integer, VarArrayDimCount},
    {"Assigned", 1, 1, 0, TK::Boolean, Assigned},
};

Variant Null() { return Variant::Null(); }
Variant Unassigned() { return Variant(); }
Variant True() { return Variant(true); }
Variant False() { return Variant(false); }
// Turns a number known at compile time into a function of its own, since the constants table holds
// functions and not values.
template <int N>
Variant Code() { return Variant(int32_t(N)); }
Variant MaxInt() { return Variant(int32_t(INT32_MAX)); }

// The last two numbers must stay in step with the flags that StringReplace tests.
const BuiltinConstant Constants[] = {
    {"True", True}, {"False", False}, {"Null", Null}, {"Unassigned", Unassigned},
    {"MaxInt", MaxInt},
    {"varEmpty", Code<VT_EMPTY>}, {"varNull", Code<VT_NULL>}, {"varSmallint", Code<VT_I2>},
    {"varInteger", Code<VT_I4>}, {"varSingle", Code<VT_R4>}, {"varDouble", Code<VT_R8>},
    {"varCurrency", Code<VT_CY>}, {"varDate", Code<VT_DATE>}, {"varOleStr", Code<VT_BSTR>},
    {"varString", Code<VT_BSTR>}, {"varDispatch", Code<VT_DISPATCH>}, {"varError", Code<VT_ERROR>},
    {"varBoolean", Code<VT_BOOL>}, {"varVariant", Code<VT_VARIANT>}, {"varUnknown", Code<VT_UNKNOWN>},
    {"varShortInt", Code<VT_I1>}, {"varByte", Code<VT_UI1>}, {"varWord", Code<VT_UI2>},
    {"varLongWord", Code<VT_UI4>}, {"varInt64", Code<VT_I8>}, {"varArray", Code<VT_ARRAY>},
    {"rfReplaceAll", Code<0>}, {"rfIgnoreCase", Code<1>},
};

} // namespace

// Searches the rows in order, ignoring case. The pointer leads into the static table, so the
// caller must not free it; an unknown name gives nullptr.
const Builtin* FindBuiltin(const QString& name)
{
    for (const Builtin& b : Builtins)
        if (name.compare(QLatin1String(b.Name), Qt::CaseInsensitive) == 0)
            return &b;
    return nullptr;
}

// On false the value is left untouched, so callers must look at the result before using it.
bool FindBuiltinConstant(const QString& name, Variant& value)
{
    for (const BuiltinConstant& k : Constants) {
        if (name.compare(QLatin1String(k.Name), Qt::CaseInsensitive) == 0) {
            value = k.Value();
            return true;
        }
    }
    return false;
}

} // namespace platform::script
