#pragma once
// SOAP 1.1 envelopes in UTF-8: requests, answers and faults, written as text and read over
// the XML DOM (no network access, no document type, no entities, a bound on size and
// nesting). Both binding styles: rpc/encoded (every value typed with xsi:type, arrays as
// SOAP-encoded arrays, multi-reference values followed through href) and document/literal
// with wrapper elements (the parts as unqualified children of the body element).

#include "platform/net/SoapValue.h"
#include "platform/net/WsdlReader.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

namespace platform::net {

inline const QString kSoapEnvelopeNs = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");
inline const QString kSoapEncodingNs = QStringLiteral("http://schemas.xmlsoap.org/soap/encoding/");
inline const QString kXsdNs = QStringLiteral("http://www.w3.org/2001/XMLSchema");
inline const QString kXsiNs = QStringLiteral("http://www.w3.org/2001/XMLSchema-instance");

constexpr qsizetype kMaxSoapMessageBytes = 64 * 1024 * 1024;
constexpr int kMaxSoapNesting = 32;

struct SoapPart {
    QString Name;
    QString Type;
};

// One operation as caller and service declare it: its parts in order and its result type
// (empty for none).
struct SoapOperation {
    QString Name;
    std::vector<SoapPart> Inputs;
    QString Result;
};

// How the messages of one operation travel.
struct SoapBinding {
    SoapStyle Style = SoapStyle::Rpc;
    SoapUse Use = SoapUse::Encoded;
    QString TypesNamespace;  // of records, arrays and faults
    QualifiedName Request;   // rpc: operation namespace and name; document: the body element
    QualifiedName Response;  // the same for the answer
    QString ResultName = QStringLiteral("result");
};

// A SOAP fault: its code, text and, when the detail holds a known fault record, the
// record's name and value.
class ESoapFault : public Exception {
public:
    ESoapFault(QString FaultCode, QString FaultString, QualifiedName DetailName = {}, SoapValue Detail = {});
    QString FaultCode;
    QString FaultString;
    QualifiedName DetailName;
    SoapValue Detail;
};

// Client side.
QByteArray WriteSoapRequest(const SoapTypes& Types, const SoapOperation& Op, const SoapBinding& Binding,
                            const std::vector<SoapValue>& Args);
// The result (Nil for an operation without one); ESoapFault for a fault, ESoapError for an
// answer that is no SOAP message or does not fit the operation.
SoapValue ReadSoapResponse(const QByteArray& Bytes, const SoapTypes& Types, const SoapOperation& Op,
                           const SoapBinding& Binding);

// Service side.
QByteArray WriteSoapResponse(const SoapTypes& Types, const SoapOperation& Op, const SoapBinding& Binding,
                             const SoapValue& Result);
// Detail: a fault record of Types (or Nil for none).
QByteArray WriteSoapFault(const SoapTypes& Types, const SoapBinding& Binding, const QString& FaultCode,
                          const QString& FaultString, const SoapValue& Detail);

// A request as a service reads it: first the body element that names the operation, then
// the parts against the operation's declaration.
class SoapRequestReader {
public:
    explicit SoapRequestReader(const QByteArray& Bytes); // ESoapError when malformed
    ~SoapRequestReader();
    SoapRequestReader(const SoapRequestReader&) = delete;
    SoapRequestReader& operator=(const SoapRequestReader&) = delete;

    QualifiedName Element() const;
    struct Part {
        QString Name;
        QString WireType; // the type its xsi:type named (local name), empty when none
        SoapValue Value;  // read as the declared part's type; Nil for undeclared parts
    };
    // The parts in the order they came.
    std::vector<Part> ReadParts(const SoapTypes& Types, const QString& TypesNamespace, const SoapOperation& Op) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace platform::net
