/*
 * Converts between C++ values and SOAP values through two overload sets, so the C++ type at the
 * call picks the conversion. Reading follows one pattern: Nil gives the empty value, then the kind
 * is checked, then the matching field of the SoapValue is copied. Integers pass through a shared
 * helper and, when narrower than 64 bits, a range check. Arrays convert item by item with the
 * scalar overloads, so the scalar rules for Nil and errors hold inside them too.
 */
#include "modules/dbserver/SoapConvert.h"

namespace orvelasoap {

using platform::net::ESoapError;
using platform::net::SoapKind;

namespace {

// Both placeholders are filled by one arg call, so a "%1" inside the type name would not be
// replaced in turn.
void Expect(const SoapValue& V, SoapKind Kind, const char* What)
{
    if (V.Kind != Kind)
        throw ESoapError(QStringLiteral("A %1 was expected, not a value of type \"%2\"").arg(QLatin1String(What), V.Type));
}

// Accepts the four integer kinds for any integer target, so a short may answer where a long is
// wanted; the callers check the range.
int64_t Integer(const SoapValue& V, const char* What)
{
    // Long is already ruled out here, so this call is certain to throw; it serves to build the
    // usual message.
    if (V.Kind != SoapKind::Long && V.Kind != SoapKind::Int && V.Kind != SoapKind::Short && V.Kind != SoapKind::Byte)
        Expect(V, SoapKind::Long, What);
    return V.Integer;
}

} // namespace

SoapValue ToSoap(int64_t V) { return SoapValue::Long(V); }
SoapValue ToSoap(int32_t V) { return SoapValue::Int(V); }
SoapValue ToSoap(int16_t V) { return SoapValue::Short(V); }
SoapValue ToSoap(int8_t V) { return SoapValue::Byte(V); }
SoapValue ToSoap(bool V) { return SoapValue::Boolean(V); }
SoapValue ToSoap(double V) { return SoapValue::Double(V); }
SoapValue ToSoap(const QString& V) { return SoapValue::String(V); }
// Tests whether a date is present, not its value: a date of 0 goes out as a dateTime, an absent
// one as Nil.
SoapValue ToSoap(const SoapDateTime& V) { return V ? SoapValue::DateTime(*V) : SoapValue::Nil(); }
SoapValue ToSoap(const QByteArray& V) { return SoapValue::Base64(V); }

// An empty vector becomes an array without items, not Nil; FromSoap reads both as an empty vector.
SoapValue ToSoap(const std::vector<int64_t>& V)
{
    SoapValue a = SoapValue::Array(QStringLiteral("ArrayOfLong"));
    for (int64_t x : V)
        a.Items.push_back(SoapValue::Long(x));
    return a;
}

SoapValue ToSoap(const QStringList& V)
{
    SoapValue a = SoapValue::Array(QStringLiteral("ArrayOfstring"));
    for (const QString& x : V)
        a.Items.push_back(SoapValue::String(x));
    return a;
}

SoapValue ToSoap(const std::vector<double>& V)
{
    SoapValue a = SoapValue::Array(QStringLiteral("ArrayOfdouble"));
    for (double x : V)
        a.Items.push_back(SoapValue::Double(x));
    return a;
}

void FromSoap(const SoapValue& V, int64_t& Out)
{
    Out = V.IsNil() ? 0 : Integer(V, "long");
}

void FromSoap(const SoapValue& V, int32_t& Out)
{
    const int64_t n = V.IsNil() ? 0 : Integer(V, "int");
    // Compared in 64 bits before the cast, so 3000000000 raises an error instead of wrapping to a
    // negative int.
    if (n < INT32_MIN || n > INT32_MAX)
        throw ESoapError(QStringLiteral("%1 is out of the range of int").arg(n));
    Out = int32_t(n);
}

void FromSoap(const SoapValue& V, int16_t& Out)
{
    const int64_t n = V.IsNil() ? 0 : Integer(V, "short");
    if (n < INT16_MIN || n > INT16_MAX)
        throw ESoapError(QStringLiteral("%1 is out of the range of short").arg(n));
    Out = int16_t(n);
}

void FromSoap(const SoapValue& V, int8_t& Out)
{
    const int64_t n = V.IsNil() ? 0 : Integer(V, "byte");
    // A byte is signed here: 127 passes, 200 is refused.
    if (n < INT8_MIN || n > INT8_MAX)
        throw ESoapError(QStringLiteral("%1 is out of the range of byte").arg(n));
    Out = int8_t(n);
}

void FromSoap(const SoapValue& V, bool& Out)
{
    if (V.IsNil()) {
        Out = false;
        return;
    }
    // Integer kinds are refused, even though the value itself is held in the Integer field.
    Expect(V, SoapKind::Boolean, "boolean");
    Out = V.Integer != 0;
}

void FromSoap(const SoapValue& V, double& Out)
{
    if (V.IsNil()) {
        Out = 0;
        return;
    }
    // No widening from integers: a value of kind Int raises ESoapError here.
    Expect(V, SoapKind::Double, "double");
    Out = V.Number;
}

void FromSoap(const SoapValue& V, QString& Out)
{
    if (V.IsNil()) {
        Out.clear();
        return;
    }
    Expect(V, SoapKind::String, "string");
    Out = V.Text;
}

void FromSoap(const SoapValue& V, SoapDateTime& Out)
{
    if (V.IsNil()) {
        Out.reset();
        return;
    }
    Expect(V, SoapKind::DateTime, "dateTime");
    Out = V.Number;
}

void FromSoap(const SoapValue& V, QByteArray& Out)
{
    if (V.IsNil()) {
        Out.clear();
        return;
    }
    Expect(V, SoapKind::Base64Binary, "base64Binary");
    Out = V.Bytes;
}

void FromSoap(const SoapValue& V, std::vector<int64_t>& Out)
{
    // Emptied first, so a Nil or a wrong kind leaves no old ids behind. If the third item fails to
    // convert, the first two remain in Out.
    Out.clear();
    if (V.IsNil())
        return;
    Expect(V, SoapKind::Array, "ArrayOfLong");
    Out.reserve(V.Items.size());
    for (const SoapValue& item : V.Items)
        Out.push_back(FromSoapAs<int64_t>(item));
}

void FromSoap(const SoapValue& V, QStringList& Out)
{
    Out.clear();
    if (V.IsNil())
        return;
    Expect(V, SoapKind::Array, "ArrayOfstring");
    // A Nil item becomes an empty string rather than being skipped, so positions are kept.
    for (const SoapValue& item : V.Items)
        Out.append(FromSoapAs<QString>(item));
}

void FromSoap(const SoapValue& V, std::vector<double>& Out)
{
    Out.clear();
    if (V.IsNil())
        return;
    Expect(V, SoapKind::Array, "ArrayOfdouble");
    for (const SoapValue& item : V.Items)
        Out.push_back(FromSoapAs<double>(item));
}

// Unlike FromSoap for int32_t, nothing is refused here: 4294967301 becomes 5, so ids that differ
// in the upper 32 bits alone become equal.
std::vector<int32_t> ModelIds(const std::vector<int64_t>& Ids)
{
    std::vector<int32_t> out;
    out.reserve(Ids.size());
    for (int64_t id : Ids)
        out.push_back(ModelId(id));
    return out;
}

// Widening keeps the sign, so -1 stays -1 and ModelIds gives back the same values.
std::vector<int64_t> ServerIds(const std::vector<int32_t>& Ids)
{
    return std::vector<int64_t>(Ids.begin(), Ids.end());
}

} // namespace orvelasoap
