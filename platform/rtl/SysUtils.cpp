/*
 * Supplies the exception base's text handling, the local time as a day count, a small template
 * formatter and a strict integer reader. The last two meet when a text is no integer: the
 * formatter builds the message that the reader raises as EConvertError. No state is kept between
 * calls.
 */
#include "platform/rtl/SysUtils.h"

#include <QDateTime>

#include <cstdint>
#include <limits>

// The bytes are made from the member, since the parameter has been moved from; this needs message_
// declared before utf8_.
Exception::Exception(QString message) : message_(std::move(message)), utf8_(message_.toUtf8()) {}

Exception::~Exception() = default;

TDateTime LocalNow()
{
    const QDateTime now = QDateTime::currentDateTime();
    // 1900-01-01 at 18:00 gives 2 days plus 64800000 / 86400000, which is 2.75.
    return double(QDate(1899, 12, 30).daysTo(now.date())) + double(now.time().msecsSinceStartOfDay()) / 86400000.0;
}

void Exception::SetMessage(const QString& message)
{
    message_ = message;
    // Renewed together with the message because what() hands out these bytes; a pointer taken from
    // it earlier must not be used any more.
    utf8_ = message_.toUtf8();
}

QString FormatMessage(const QString& pattern, std::initializer_list<QVariant> args)
{
    QString out;
    out.reserve(pattern.size() + 16);
    auto next = args.begin();
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c != u'%' || i + 1 >= pattern.size()) {
            out += c;
            continue;
        }
        if (pattern[i + 1] == u'%') {
            out += u'%';
            ++i;
            continue;
        }
        // Optional precision: %.2f
        qsizetype j = i + 1;
        int precision = -1;
        if (pattern[j] == u'.') {
            qsizetype k = j + 1;
            int p = 0;
            while (k < pattern.size() && pattern[k].isDigit()) {
                p = p * 10 + pattern[k].digitValue();
                ++k;
            }
            // "%." without digits, or with nothing after them, is no placeholder: only the "%" is
            // written here and the loop copies the rest as text.
            if (k == j + 1 || k >= pattern.size()) {
                out += c;
                continue;
            }
            precision = p;
            j = k;
        }
        const QChar kind = pattern[j].toLower();
        // Same fallback for an unknown letter or used-up arguments; no argument is consumed.
        if (QStringLiteral("dusxgf").indexOf(kind) < 0 || next == args.end()) {
            out += c;
            continue;
        }
        const QVariant& v = *next++;
        switch (kind.unicode()) {
        case u'd':
            out += QString::number(v.toLongLong());
            break;
        case u'u':
            out += QString::number(v.toULongLong());
            break;
        case u'x':
            out += QString::number(v.toULongLong(), 16).toUpper();
            break;
        case u's':
            out += v.toString();
            break;
        case u'g':
            out += QString::number(v.toDouble(), 'g', precision < 0 ? 15 : precision);
            break;
        case u'f':
            out += QString::number(v.toDouble(), 'f', precision < 0 ? 2 : precision);
            break;
        }
        // Jumps to the kind letter, which the loop's own step then passes.
        i = j;
    }
    return out;
}

namespace {

[[noreturn]] void RaiseNotInteger(const QString& text)
{
    throw EConvertError(FormatMessage(QStringLiteral("'%s' is not a valid integer value"), {text}));
}

} // namespace

int StrToInt(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i) == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    int base = 10;
    if (i < text.size() && text.at(i) == QLatin1Char('$')) {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text.at(i) == QLatin1Char('0')
               && (text.at(i + 1) == QLatin1Char('x') || text.at(i + 1) == QLatin1Char('X'))) {
        base = 16;
        i += 2;
    }
    if (i >= text.size())
        RaiseNotInteger(text);
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        // isDigit also accepts digits of other scripts, hence the limit to ASCII.
        const int d = text.at(i).isDigit() && text.at(i).unicode() < 128 ? text.at(i).unicode() - '0'
            : base == 16 && QStringLiteral("abcdef").contains(text.at(i).toLower())
            ? 10 + int(QStringLiteral("abcdef").indexOf(text.at(i).toLower()))
            : -1;
        if (d < 0)
            RaiseNotInteger(text);
        value = value * base + d;
        // Checked after each digit, so the 64-bit value cannot overflow however long the text is.
        if (value > int64_t(std::numeric_limits<uint32_t>::max()))
            RaiseNotInteger(text);
    }
    if (negative)
        value = -value;
    // Only decimal input must fit the signed range; "$FFFFFFFF" passes and becomes -1 below. The
    // sign is applied first, so "-2147483648" is accepted.
    if (base == 10 && (value > std::numeric_limits<int32_t>::max() || value < std::numeric_limits<int32_t>::min()))
        RaiseNotInteger(text);
    return int32_t(uint32_t(uint64_t(value)));
}
