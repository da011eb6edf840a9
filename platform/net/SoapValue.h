#pragma once
// The values a SOAP message carries, and the descriptions of the record and array types
// that tell a reader what it reads and a writer what type names it writes. Types are named
// by their XML Schema names: the built-in ones ("long", "int", "short", "byte", "boolean",
// "double", "string", "dateTime", "base64Binary") and the records and arrays a service
// declares in its types namespace.

#include "platform/rtl/SysUtils.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

namespace platform::net {

// A malformed or unexpected SOAP message, WSDL document or value.
class ESoapError : public Exception {
public:
    using Exception::Exception;
};

struct SoapNamedValue;

enum class SoapKind : uint8_t { Nil, Long, Int, Short, Byte, Boolean, Double, String, DateTime, Base64Binary, Struct, Array };

// One value. Integers of every width and Booleans (0 or 1) live in Integer; doubles and
// date-times (local, days since 1899-12-30) in Number. Struct fields keep their order.
struct SoapValue {
    SoapKind Kind = SoapKind::Nil;
    QString Type; // the schema type name (scalars too); empty for Nil
    int64_t Integer = 0;
    double Number = 0;
    QString Text;
    QByteArray Bytes;
    std::vector<SoapNamedValue> Fields;
    std::vector<SoapValue> Items;

    bool IsNil() const { return Kind == SoapKind::Nil; }
    // The named field; nullptr for none (and for a value that is no record).
    const SoapValue* Field(const QString& Name) const;
    SoapValue& AddField(const QString& Name, SoapValue Value);

    static SoapValue Nil();
    static SoapValue Long(int64_t V);
    static SoapValue Int(int32_t V);
    static SoapValue Short(int16_t V);
    static SoapValue Byte(int8_t V);
    static SoapValue Boolean(bool V);
    static SoapValue Double(double V);
    static SoapValue String(const QString& V);
    static SoapValue DateTime(TDateTime V);
    static SoapValue Base64(const QByteArray& V);
    static SoapValue Struct(const QString& TypeName);
    static SoapValue Array(const QString& TypeName);

    friend bool operator==(const SoapValue& A, const SoapValue& B);
};

// A record's field: its name and value.
struct SoapNamedValue {
    QString first;
    SoapValue second;
    friend bool operator==(const SoapNamedValue& A, const SoapNamedValue& B)
    {
        return A.first == B.first && A.second == B.second;
    }
};

// The kind of a built-in type name; Struct for any other name.
SoapKind ScalarKind(const QString& TypeName);
bool IsScalarType(const QString& TypeName);

struct SoapField {
    QString Name;
    QString Type;
};

// A record (with an optional base record whose fields come first) or an array of ItemType.
struct SoapTypeDef {
    QString Name;
    QString Base;
    std::vector<SoapField> Fields; // its own fields, in declaration order
    QString ItemType;              // non-empty: an array
    bool Fault = false;            // a fault detail record
    bool IsArray() const { return !ItemType.isEmpty(); }
};

class SoapTypes {
public:
    void Add(SoapTypeDef Def);
    const SoapTypeDef* Find(const QString& Name) const;
    // Every field of a record, those of its bases first.
    std::vector<SoapField> AllFields(const QString& Name) const;
    // True when Type is Base or is derived from it.
    bool Derives(const QString& Type, const QString& Base) const;
    bool Known(const QString& Name) const { return IsScalarType(Name) || Find(Name) != nullptr; }
    const std::vector<SoapTypeDef>& All() const { return defs_; }

private:
    std::vector<SoapTypeDef> defs_;
    QHash<QString, int> index_;
};

// Local date-time (days since 1899-12-30) and the XML Schema dateTime text, which this
// runtime writes in UTC ("2024-05-01T10:30:00.000Z"). A text without a zone is read as
// local time.
QString DateTimeToXsd(TDateTime Value);
bool XsdToDateTime(const QString& Text, TDateTime& Value);

} // namespace platform::net
