#pragma once
// A SOAP 1.1 client of one port: bound through a WSDL document (the port's address and, per
// operation, style, use, SOAP action and body names), it sends requests over the HTTP
// client and reads the answers. Blocking, on the caller's thread.
//
// Failures: ENetError for the transport (no connection, a dropped connection, an HTTP
// status other than 200 and a SOAP fault's 500), ESoapFault for a fault, ESoapError for an
// answer that does not fit.

#include "platform/net/HttpClient.h"
#include "platform/net/SoapEnvelope.h"
#include "platform/net/WsdlReader.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace platform::net {

class SoapClient {
public:
    // The port `Port` of service `Service` of the WSDL; ESoapError when it has none.
    SoapClient(HttpClient& Http, const WsdlDocument& Wsdl, const QString& Service, const QString& Port,
               const SoapTypes& Types, const QString& TypesNamespace);
    SoapClient(const SoapClient&) = delete;
    SoapClient& operator=(const SoapClient&) = delete;

    SoapValue Invoke(const SoapOperation& Op, const std::vector<SoapValue>& Args);

    const QString& Address() const { return port_.Address; }
    const QString& PortName() const { return port_.Name; }
    SoapStyle Style() const { return port_.Style; }
    // The binding an operation travels with; ESoapError when the port lacks it.
    SoapBinding BindingOf(const SoapOperation& Op) const;

    // The last request sent and answer read, for logs and tests.
    const QByteArray& LastRequest() const { return lastRequest_; }
    const QByteArray& LastResponse() const { return lastResponse_; }

private:
    HttpClient& http_;
    WsdlPort port_;
    const SoapTypes& types_;
    QString typesNs_;
    QByteArray lastRequest_;
    QByteArray lastResponse_;
};

} // namespace platform::net
