#pragma once
// The C++ side of the album server's SOAP values: the built-in types as C++ values and the
// conversions to and from the runtime's values. Records and arrays of records add their own
// overloads (ServerSoapTypes.h). A Nil value reads as the type's empty value.

#include "platform/net/SoapValue.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace orvelasoap {

using platform::net::SoapValue;

// A dateTime that may be absent.
using SoapDateTime = std::optional<TDateTime>;

SoapValue ToSoap(int64_t V);
SoapValue ToSoap(int32_t V);
SoapValue ToSoap(int16_t V);
SoapValue ToSoap(int8_t V);
SoapValue ToSoap(bool V);
SoapValue ToSoap(double V);
SoapValue ToSoap(const QString& V);
SoapValue ToSoap(const SoapDateTime& V);
SoapValue ToSoap(const QByteArray& V);
SoapValue ToSoap(const std::vector<int64_t>& V);  // ArrayOfLong
SoapValue ToSoap(const QStringList& V);           // ArrayOfstring
SoapValue ToSoap(const std::vector<double>& V);   // ArrayOfdouble

// ESoapError when the value is of another kind.
void FromSoap(const SoapValue& V, int64_t& Out);
void FromSoap(const SoapValue& V, int32_t& Out);
void FromSoap(const SoapValue& V, int16_t& Out);
void FromSoap(const SoapValue& V, int8_t& Out);
void FromSoap(const SoapValue& V, bool& Out);
void FromSoap(const SoapValue& V, double& Out);
void FromSoap(const SoapValue& V, QString& Out);
void FromSoap(const SoapValue& V, SoapDateTime& Out);
void FromSoap(const SoapValue& V, QByteArray& Out);
void FromSoap(const SoapValue& V, std::vector<int64_t>& Out);
void FromSoap(const SoapValue& V, QStringList& Out);
void FromSoap(const SoapValue& V, std::vector<double>& Out);

template <typename T>
T FromSoapAs(const SoapValue& V)
{
    T out{};
    FromSoap(V, out);
    return out;
}

// The album model's ids are 32-bit: they travel sign-extended, and the server's 64-bit ids
// are taken by their low 32 bits.
inline int32_t ModelId(int64_t ServerId)
{
    return int32_t(uint32_t(uint64_t(ServerId)));
}
inline int64_t ServerId(int32_t ModelId)
{
    return int64_t(ModelId);
}
std::vector<int32_t> ModelIds(const std::vector<int64_t>& ServerIds);
std::vector<int64_t> ServerIds(const std::vector<int32_t>& ModelIds);

} // namespace orvelasoap
