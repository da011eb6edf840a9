#pragma once
// A small WSDL 1.1 reader: the services with their SOAP ports (address, binding style and
// use), and per operation the SOAP action, the namespace of an rpc body and the message
// parts (for document style the body elements). Types sections are not read: the caller
// knows its types.

#include "platform/net/SoapValue.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace platform::net {

enum class SoapStyle : uint8_t { Rpc, Document };
enum class SoapUse : uint8_t { Encoded, Literal };

struct QualifiedName {
    QString Namespace;
    QString Local;
    bool IsEmpty() const { return Local.isEmpty(); }
    friend bool operator==(const QualifiedName&, const QualifiedName&) = default;
};

struct WsdlPart {
    QString Name;
    QualifiedName Type;    // rpc parts
    QualifiedName Element; // document parts
};

struct WsdlOperation {
    QString Name;
    SoapStyle Style = SoapStyle::Rpc;
    SoapUse Use = SoapUse::Encoded;
    QString SoapAction;
    QString Namespace; // of the rpc body element (soap:body namespace)
    std::vector<WsdlPart> Input;
    std::vector<WsdlPart> Output;
};

struct WsdlPort {
    QString Name;
    QString Binding;
    QString PortType;
    QString Address;
    SoapStyle Style = SoapStyle::Rpc;
    std::vector<WsdlOperation> Operations;
    const WsdlOperation* FindOperation(const QString& Name) const;
};

struct WsdlService {
    QString Name;
    std::vector<WsdlPort> Ports;
};

struct WsdlDocument {
    QString TargetNamespace;
    std::vector<WsdlService> Services;

    // Raises ESoapError for text that is no WSDL document or names parts it lacks.
    static WsdlDocument Parse(const QByteArray& Bytes, const QString& SourceName = QString());
    const WsdlPort* FindPort(const QString& Service, const QString& Port) const;
};

// Bounds on outside documents and answers, checked before they are parsed.
constexpr qsizetype kMaxWsdlBytes = 16 * 1024 * 1024;

} // namespace platform::net
