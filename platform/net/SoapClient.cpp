/*
 * Joins a WSDL port, the envelope code and the HTTP client into one remote call. The constructor
 * settles the port once; BindingOf then works out per operation how its body is laid out. Invoke
 * writes the request with that binding, posts it and reads the answer with the same binding,
 * keeping the bytes of both until the next call.
 */
#include "platform/net/SoapClient.h"

namespace platform::net {

SoapClient::SoapClient(HttpClient& Http, const WsdlDocument& Wsdl, const QString& Service, const QString& Port,
                       const SoapTypes& Types, const QString& TypesNamespace)
    : http_(Http), types_(Types), typesNs_(TypesNamespace)
{
    const WsdlPort* port = Wsdl.FindPort(Service, Port);
    if (!port)
        throw ESoapError(QStringLiteral("The WSDL has no port \"%1\" in service \"%2\"").arg(Port, Service));
    // Copied, so Wsdl may go after construction; Http and Types are held by reference and must
    // outlive the client.
    port_ = *port;
    if (port_.Address.isEmpty())
        throw ESoapError(QStringLiteral("The WSDL gives port \"%1\" no address").arg(Port));
}

SoapBinding SoapClient::BindingOf(const SoapOperation& Op) const
{
    const WsdlOperation* w = port_.FindOperation(Op.Name);
    if (!w)
        throw ESoapError(QStringLiteral("The WSDL has no operation \"%1\" in port \"%2\"").arg(Op.Name, port_.Name));
    SoapBinding b;
    b.Style = w->Style;
    b.Use = w->Use;
    b.TypesNamespace = typesNs_;
    if (w->Style == SoapStyle::Rpc) {
        // Parameters are compared by count, name and order; a WSDL that lists none is not checked.
        if (!w->Input.empty()) {
            bool same = w->Input.size() == Op.Inputs.size();
            for (size_t i = 0; same && i < Op.Inputs.size(); ++i)
                same = w->Input[i].Name == Op.Inputs[i].Name;
            if (!same)
                throw ESoapError(QStringLiteral("The WSDL declares other parameters for \"%1\"").arg(Op.Name));
        }
        b.Request = {w->Namespace, Op.Name};
        b.Response = {w->Namespace, Op.Name + QStringLiteral("Response")};
    } else {
        // A document-style body is a single element, so exactly one input part with an element is
        // needed; a missing output gets the operation's name plus "Response" in the request's
        // namespace.
        if (w->Input.size() != 1 || w->Input[0].Element.IsEmpty() || w->Output.size() > 1
            || (w->Output.size() == 1 && w->Output[0].Element.IsEmpty()))
            throw ESoapError(QStringLiteral("The WSDL gives \"%1\" no wrapper elements").arg(Op.Name));
        b.Request = w->Input[0].Element;
        b.Response = w->Output.empty() ? QualifiedName{b.Request.Namespace, Op.Name + QStringLiteral("Response")}
                                       : w->Output[0].Element;
    }
    return b;
}

SoapValue SoapClient::Invoke(const SoapOperation& Op, const std::vector<SoapValue>& Args)
{
    const SoapBinding binding = BindingOf(Op);
    const WsdlOperation* w = port_.FindOperation(Op.Name);
    lastRequest_ = WriteSoapRequest(types_, Op, binding, Args);
    lastResponse_.clear();
    // Quotes inside the action are dropped, as they would end the quoted header value early.
    const QByteArray action = "SOAPAction: \"" + w->SoapAction.toUtf8().replace('"', "") + '"';
    HttpResponse r;
    // An answer is read whole before it is parsed: its size is bounded while it arrives.
    struct Bound {
        HttpClient& Http;
        qsizetype Old;
        ~Bound() { Http.SetMaxResponseBytes(Old); }
    } bound{http_, http_.MaxResponseBytes()};
    // 0 means no bound, so it is replaced too; a tighter bound set by the caller stays.
    if (bound.Old == 0 || bound.Old > kMaxSoapMessageBytes)
        http_.SetMaxResponseBytes(kMaxSoapMessageBytes);
    try {
        r = http_.Post(port_.Address, lastRequest_, "text/xml; charset=utf-8", {action});
    } catch (const ENetError& e) {
        throw ENetError(QStringLiteral("The album server at %1 cannot be reached: %2").arg(port_.Address, e.Message()));
    }
    lastResponse_ = r.Body;
    // SOAP 1.1 sends faults with status 500, so the body is read first; one that is no SOAP answer
    // counts as a transport failure.
    if (r.Status == 500) {
        try {
            return ReadSoapResponse(r.Body, types_, Op, binding);
        } catch (const ESoapFault&) {
            throw;
        } catch (const ESoapError&) {
            throw ENetError(QStringLiteral("The album server at %1 answered %2.").arg(port_.Address, r.StatusText()));
        }
    }
    if (r.Status != 200)
        throw ENetError(QStringLiteral("The album server at %1 answered %2.").arg(port_.Address, r.StatusText()));
    return ReadSoapResponse(r.Body, types_, Op, binding);
}

} // namespace platform::net
