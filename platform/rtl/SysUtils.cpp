#include "platform/rtl/SysUtils.h"

Exception::Exception(QString message) : message_(std::move(message)), utf8_(message_.toUtf8()) {}

Exception::~Exception() = default;

void Exception::SetMessage(const QString& message)
{
    message_ = message;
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
            if (k == j + 1 || k >= pattern.size()) {
                out += c;
                continue;
            }
            precision = p;
            j = k;
        }
        const QChar kind = pattern[j].toLower();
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
        i = j;
    }
    return out;
}
