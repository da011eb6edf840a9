/*
 * Builds and compares the tagged values a SOAP message carries, keeps the registry of record and
 * array types, and converts date-times to and from XML Schema text. The factory functions set a
 * value's kind and type name together and fill the one member that kind uses, which equality later
 * picks by kind. The registry pairs a vector of definitions with a hash from name to position, and
 * the base-chain walks resolve each step by name through it. Date-times pass through local
 * calendar time on their way to and from UTC.
 */
#include "platform/net/SoapValue.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>

namespace platform::net {

// A linear search in which the first match wins, so a later duplicate stays hidden. The pointer
// leads into Fields and does not outlive a reallocation by AddField.
const SoapValue* SoapValue::Field(const QString& Name) const
{
    for (const auto& f : Fields)
        if (f.first == Name)
            return &f.second;
    return nullptr;
}

// Appends without looking for an existing field of that name. The returned reference lets a caller
// fill the value in place, but only until the next append.
SoapValue& SoapValue::AddField(const QString& Name, SoapValue Value)
{
    Fields.push_back(SoapNamedValue{Name, std::move(Value)});
    return Fields.back().second;
}

SoapValue SoapValue::Nil()
{
    return SoapValue();
}

namespace {
SoapValue Scalar(SoapKind Kind, const char* Type)
{
    SoapValue v;
    v.Kind = Kind;
    v.Type = QString::fromLatin1(Type);
    return v;
}
} // namespace

SoapValue SoapValue::Long(int64_t V)
{
    SoapValue v = Scalar(SoapKind::Long, "long");
    v.Integer = V;
    return v;
}
SoapValue SoapValue::Int(int32_t V)
{
    SoapValue v = Scalar(SoapKind::Int, "int");
    v.Integer = V;
    return v;
}
SoapValue SoapValue::Short(int16_t V)
{
    SoapValue v = Scalar(SoapKind::Short, "short");
    v.Integer = V;
    return v;
}
SoapValue SoapValue::Byte(int8_t V)
{
    SoapValue v = Scalar(SoapKind::Byte, "byte");
    v.Integer = V;
    return v;
}
SoapValue SoapValue::Boolean(bool V)
{
    SoapValue v = Scalar(SoapKind::Boolean, "boolean");
    v.Integer = V ? 1 : 0;
    return v;
}
SoapValue SoapValue::Double(double V)
{
    SoapValue v = Scalar(SoapKind::Double, "double");
    v.Number = V;
    return v;
}
SoapValue SoapValue::String(const QString& V)
{
    SoapValue v = Scalar(SoapKind::String, "string");
    v.Text = V;
    return v;
}
SoapValue SoapValue::DateTime(TDateTime V)
{
    SoapValue v = Scalar(SoapKind::DateTime, "dateTime");
    v.Number = V;
    return v;
}
SoapValue SoapValue::Base64(const QByteArray& V)
{
    SoapValue v = Scalar(SoapKind::Base64Binary, "base64Binary");
    v.Bytes = V;
    return v;
}
SoapValue SoapValue::Struct(const QString& TypeName)
{
    SoapValue v;
    v.Kind = SoapKind::Struct;
    v.Type = TypeName;
    return v;
}
SoapValue SoapValue::Array(const QString& TypeName)
{
    SoapValue v;
    v.Kind = SoapKind::Array;
    v.Type = TypeName;
    return v;
}

// Type counts as well as kind, so Int(5) and Long(5) differ although both hold 5 in Integer.
bool operator==(const SoapValue& A, const SoapValue& B)
{
    if (A.Kind != B.Kind || A.Type != B.Type)
        return false;
    switch (A.Kind) {
    case SoapKind::Nil: return true;
    case SoapKind::Long:
    case SoapKind::Int:
    case SoapKind::Short:
    case SoapKind::Byte:
    case SoapKind::Boolean: return A.Integer == B.Integer;
    // NaN is unequal to itself, so without the second test a value would differ from its own copy.
    case SoapKind::Double: return A.Number == B.Number || (std::isnan(A.Number) && std::isnan(B.Number));
    // Compares whole milliseconds, which absorbs floating-point noise from day fractions: 1.5
    // becomes 129600000.
    case SoapKind::DateTime: return std::llround(A.Number * 86400000.0) == std::llround(B.Number * 86400000.0);
    case SoapKind::String: return A.Text == B.Text;
    case SoapKind::Base64Binary: return A.Bytes == B.Bytes;
    case SoapKind::Struct: return A.Fields == B.Fields;
    case SoapKind::Array: return A.Items == B.Items;
    }
    return false;
}

SoapKind ScalarKind(const QString& T)
{
    if (T == u"long")
        return SoapKind::Long;
    if (T == u"int")
        return SoapKind::Int;
    if (T == u"short")
        return SoapKind::Short;
    if (T == u"byte")
        return SoapKind::Byte;
    if (T == u"boolean")
        return SoapKind::Boolean;
    if (T == u"double")
        return SoapKind::Double;
    if (T == u"string")
        return SoapKind::String;
    if (T == u"dateTime")
        return SoapKind::DateTime;
    if (T == u"base64Binary")
        return SoapKind::Base64Binary;
    return SoapKind::Struct;
}

bool IsScalarType(const QString& TypeName)
{
    return ScalarKind(TypeName) != SoapKind::Struct;
}

void SoapTypes::Add(SoapTypeDef Def)
{
    // The name is copied first because Def is moved from before or after the index needs it.
    const QString name = Def.Name;
    auto it = index_.find(name);
    if (it != index_.end()) {
        // Replacing in place keeps the position, so the index entry stays valid.
        defs_[size_t(*it)] = std::move(Def);
        return;
    }
    index_.insert(name, int(defs_.size()));
    defs_.push_back(std::move(Def));
}

// The pointer leads into defs_, so a later Add may invalidate it.
const SoapTypeDef* SoapTypes::Find(const QString& Name) const
{
    auto it = index_.find(Name);
    return it == index_.end() ? nullptr : &defs_[size_t(*it)];
}

std::vector<SoapField> SoapTypes::AllFields(const QString& Name) const
{
    std::vector<const SoapTypeDef*> chain;
    // Collects from the record up to its root. The limit of 16 ends a cycle of bases, and an
    // unregistered base simply ends the chain.
    for (const SoapTypeDef* d = Find(Name); d && chain.size() < 16; d = d->Base.isEmpty() ? nullptr : Find(d->Base))
        chain.push_back(d);
    std::vector<SoapField> fields;
    // Walking backwards puts the root's fields first: for C based on B based on A, the order is A,
    // B, C.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        fields.insert(fields.end(), (*it)->Fields.begin(), (*it)->Fields.end());
    return fields;
}

bool SoapTypes::Derives(const QString& Type, const QString& Base) const
{
    QString t = Type;
    for (int depth = 0; depth < 16 && !t.isEmpty(); ++depth) {
        // Compared before the lookup, so a name matches itself even when it is not registered.
        if (t == Base)
            return true;
        const SoapTypeDef* d = Find(t);
        if (!d)
            return false;
        t = d->Base;
    }
    return false;
}

namespace {
const QDate kEpoch(1899, 12, 30);
constexpr int64_t kMsPerDay = 86400000;

// Negative day counts keep the time of day as their absolute fraction, as the album
// model's dates do: -1.25 is 1899-12-29 06:00.
QDateTime ToLocal(TDateTime Value)
{
    // Truncation goes toward zero: -1.25 gives day -1 and 0.25 of a day, 21600000 ms or 06:00.
    const double days = std::trunc(Value);
    const int64_t ms = std::llround(std::fabs(Value - days) * double(kMsPerDay));
    QDate date = kEpoch.addDays(int64_t(days));
    // Rounding can yield a full 86400000 ms, which QTime cannot hold, so it stops at 23:59:59.999.
    QTime time = QTime::fromMSecsSinceStartOfDay(int(std::min<int64_t>(ms, kMsPerDay - 1)));
    return QDateTime(date, time);
}

TDateTime FromLocal(const QDateTime& Local)
{
    const int64_t days = kEpoch.daysTo(Local.date());
    const double frac = double(Local.time().msecsSinceStartOfDay()) / double(kMsPerDay);
    // Before the epoch the fraction is subtracted, mirroring ToLocal: day -1 at 06:00 gives -1.25.
    return days >= 0 ? double(days) + frac : double(days) - frac;
}
} // namespace

QString DateTimeToXsd(TDateTime Value)
{
    // Rejects NaN, infinities and huge values before they reach the integer conversion.
    if (!std::isfinite(Value) || std::fabs(Value) > 3.0e6)
        throw ESoapError(QStringLiteral("Invalid date-time value %1").arg(Value));
    const QDateTime utc = ToLocal(Value).toUTC();
    return utc.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + u'Z';
}

// Value is written only on success; a false return leaves it untouched.
bool XsdToDateTime(const QString& Text, TDateTime& Value)
{
    static const QRegularExpression re(QStringLiteral(
        R"(^\s*(-?\d{4,})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(\.\d+)?(Z|[+-]\d{2}:\d{2})?\s*$)"));
    const QRegularExpressionMatch m = re.match(Text);
    if (!m.hasMatch())
        return false;
    bool ok = true;
    const int year = m.captured(1).toInt(&ok);
    if (!ok || year < 1 || year > 9999)
        return false;
    const QDate date(year, m.captured(2).toInt(), m.captured(3).toInt());
    int hour = m.captured(4).toInt();
    const int minute = m.captured(5).toInt(), second = m.captured(6).toInt();
    int ms = 0;
    // The capture includes the dot, so ".5" converts to 0.5 and gives 500 ms.
    if (!m.captured(7).isEmpty())
        ms = int(std::lround(m.captured(7).toDouble() * 1000.0));
    bool endOfDay = false;
    // QTime rejects hour 24, so 2024-05-01T24:00:00 is read as midnight and moved on a day below,
    // giving 2024-05-02T00:00:00.
    if (hour == 24 && minute == 0 && second == 0 && ms == 0) {
        hour = 0;
        endOfDay = true;
    }
    // A fraction such as .9996 rounds to 1000 and is capped, not carried into the seconds.
    if (ms >= 1000)
        ms = 999;
    const QTime time(hour, minute, second, ms);
    if (!date.isValid() || !time.isValid())
        return false;
    QDateTime dt;
    const QString zone = m.captured(8);
    if (zone.isEmpty()) {
        dt = QDateTime(date, time);
    } else if (zone == u"Z") {
        dt = QDateTime(date, time, QTimeZone::utc());
    } else {
        const int sign = zone[0] == u'-' ? -1 : 1;
        const int zh = zone.mid(1, 2).toInt(), zm = zone.mid(4, 2).toInt();
        if (zh > 14 || zm > 59)
            return false;
        // The sign covers hours and minutes alike: -05:30 gives -19800 seconds.
        dt = QDateTime(date, time, QTimeZone(sign * (zh * 3600 + zm * 60)));
    }
    if (endOfDay)
        dt = dt.addDays(1);
    if (!dt.isValid())
        return false;
    Value = FromLocal(dt.toLocalTime());
    return true;
}

} // namespace platform::net
