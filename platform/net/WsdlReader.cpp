/*
 * Turns the bytes of a WSDL 1.1 document into services, SOAP ports and operations. Parse checks
 * size and root, indexes messages, port types and bindings by name, then follows each SOAP port
 * through its binding and port type to the messages of its operations. These references are joined
 * by local name alone; their prefixes play no part in the lookup. What Parse refuses leaves as
 * ESoapError, while the two Find methods answer an absent name with a null pointer.
 */
#include "platform/net/WsdlReader.h"

#include "platform/xml/XmlDom.h"

#include <QHash>

namespace platform::net {

using platform::xml::XmlDocument;
using platform::xml::XmlElement;

namespace {

// Elements are matched by namespace as well as by name, because WSDL and its SOAP extension both
// have a "binding" and an "operation" with different meanings.
const QString kWsdlNs = QStringLiteral("http://schemas.xmlsoap.org/wsdl/");
const QString kSoapBindingNs = QStringLiteral("http://schemas.xmlsoap.org/wsdl/soap/");

// A WSDL document lists its parts by the dozen; these bounds keep a hostile one small.
constexpr int kMaxServices = 64;
// Counts the SOAP ports of one service, not those of the document.
constexpr int kMaxPorts = 256;
// Counts over all ports together: a binding of 50 operations shared by ten ports uses up 500.
constexpr int kMaxOperations = 4096;
constexpr int kMaxParts = 256;

// Callers go on to use what they have just checked, so this must never return. Both texts enter
// through one arg call, which keeps a "%2" inside a source name from being taken for a
// placeholder.
[[noreturn]] void Fail(const QString& Source, const QString& What)
{
    throw ESoapError(QStringLiteral("%1: %2").arg(Source.isEmpty() ? QStringLiteral("WSDL") : Source, What));
}

QList<XmlElement> WsdlChildren(const XmlElement& E, const QString& Name)
{
    QList<XmlElement> out;
    for (const XmlElement& c : E.Children(Name))
        if (c.NamespaceUri() == kWsdlNs)
            out.append(c);
    return out;
}

// Takes the first match. An empty element stands for none, and callers test for it as a bool.
XmlElement SoapChild(const XmlElement& E, const QString& Name)
{
    for (const XmlElement& c : E.Children(Name))
        if (c.NamespaceUri() == kSoapBindingNs)
            return c;
    return {};
}

// At must be the element that carries the text, since prefixes are scoped. With tns bound to
// urn:test, "tns:in" gives {urn:test, in}; without a prefix the default namespace applies, and
// blank text gives an empty name.
QualifiedName Resolve(const XmlElement& At, const QString& Text)
{
    const QString t = Text.trimmed();
    if (t.isEmpty())
        return {};
    const qsizetype colon = t.indexOf(u':');
    if (colon < 0)
        return {At.LookupNamespace(QString()), t};
    return {At.LookupNamespace(t.left(colon)), t.mid(colon + 1)};
}

// A missing or unknown style falls back to Default, which lets Parse hand the binding's style down
// to its operations.
SoapStyle StyleOf(const QString& Text, SoapStyle Default)
{
    if (Text == u"rpc")
        return SoapStyle::Rpc;
    if (Text == u"document")
        return SoapStyle::Document;
    return Default;
}

std::vector<WsdlPart> PartsOf(const XmlElement& Message)
{
    std::vector<WsdlPart> parts;
    for (const XmlElement& p : WsdlChildren(Message, QStringLiteral("part"))) {
        // This bound cuts the list short instead of raising an error: of 300 parts the first 256
        // are kept.
        if (parts.size() >= size_t(kMaxParts))
            break;
        WsdlPart part;
        part.Name = p.Attribute(QStringLiteral("name"));
        part.Type = Resolve(p, p.Attribute(QStringLiteral("type")));
        part.Element = Resolve(p, p.Attribute(QStringLiteral("element")));
        parts.push_back(std::move(part));
    }
    return parts;
}

} // namespace

// The pointer leads into Operations and dies with the port or when that vector changes. Of several
// operations with one name the first is found.
const WsdlOperation* WsdlPort::FindOperation(const QString& Name) const
{
    for (const WsdlOperation& o : Operations)
        if (o.Name == Name)
            return &o;
    return nullptr;
}

// A service that matches but lacks the port does not end the search, so a later service of the
// same name is still tried.
const WsdlPort* WsdlDocument::FindPort(const QString& Service, const QString& Port) const
{
    for (const WsdlService& s : Services)
        if (s.Name == Service)
            for (const WsdlPort& p : s.Ports)
                if (p.Name == Port)
                    return &p;
    return nullptr;
}

WsdlDocument WsdlDocument::Parse(const QByteArray& Bytes, const QString& SourceName)
{
    if (Bytes.size() > kMaxWsdlBytes)
        Fail(SourceName, QStringLiteral("the document is larger than %1 bytes").arg(kMaxWsdlBytes));
    XmlDocument doc;
    try {
        doc = XmlDocument::Parse(Bytes, SourceName);
    } catch (const Exception& e) {
        // The parser was given the source name itself, so the message goes on without Fail's
        // prefix.
        throw ESoapError(e.Message());
    }
    if (doc.HasDocumentType())
        Fail(SourceName, QStringLiteral("document type declarations are not accepted"));
    const XmlElement root = doc.Root();
    if (!root || root.Name() != u"definitions" || root.NamespaceUri() != kWsdlNs)
        Fail(SourceName, QStringLiteral("no WSDL definitions"));

    WsdlDocument out;
    out.TargetNamespace = root.Attribute(QStringLiteral("targetNamespace"));

    // A later insert replaces an earlier one, so of two messages with the same name the last one
    // counts.
    QHash<QString, XmlElement> messages, portTypes, bindings;
    for (const XmlElement& m : WsdlChildren(root, QStringLiteral("message")))
        messages.insert(m.Attribute(QStringLiteral("name")), m);
    for (const XmlElement& p : WsdlChildren(root, QStringLiteral("portType")))
        portTypes.insert(p.Attribute(QStringLiteral("name")), p);
    for (const XmlElement& b : WsdlChildren(root, QStringLiteral("binding")))
        bindings.insert(b.Attribute(QStringLiteral("name")), b);

    int operations = 0;
    for (const XmlElement& s : WsdlChildren(root, QStringLiteral("service"))) {
        if (out.Services.size() >= size_t(kMaxServices))
            Fail(SourceName, QStringLiteral("too many services"));
        WsdlService service;
        service.Name = s.Attribute(QStringLiteral("name"));
        for (const XmlElement& p : WsdlChildren(s, QStringLiteral("port"))) {
            const XmlElement address = SoapChild(p, QStringLiteral("address"));
            if (!address)
                continue; // not a SOAP 1.1 port
            // Tested after the skip above, so ports without a SOAP address do not use up the
            // bound.
            if (service.Ports.size() >= size_t(kMaxPorts))
                Fail(SourceName, QStringLiteral("too many ports"));
            WsdlPort port;
            port.Name = p.Attribute(QStringLiteral("name"));
            port.Address = address.Attribute(QStringLiteral("location"));
            port.Binding = Resolve(p, p.Attribute(QStringLiteral("binding"))).Local;
            // An unknown name yields a default element, which tests false; the port type and
            // message lookups below rely on the same.
            const XmlElement binding = bindings.value(port.Binding);
            if (!binding)
                Fail(SourceName, QStringLiteral("port \"%1\" names the unknown binding \"%2\"").arg(port.Name, port.Binding));
            const XmlElement soapBinding = SoapChild(binding, QStringLiteral("binding"));
            if (!soapBinding)
                Fail(SourceName, QStringLiteral("binding \"%1\" is no SOAP binding").arg(port.Binding));
            port.Style = StyleOf(soapBinding.Attribute(QStringLiteral("style")), SoapStyle::Document);
            port.PortType = Resolve(binding, binding.Attribute(QStringLiteral("type"))).Local;
            const XmlElement portType = portTypes.value(port.PortType);
            if (!portType)
                Fail(SourceName, QStringLiteral("binding \"%1\" names the unknown port type \"%2\"").arg(port.Binding, port.PortType));
            QHash<QString, XmlElement> abstractOps;
            for (const XmlElement& o : WsdlChildren(portType, QStringLiteral("operation")))
                abstractOps.insert(o.Attribute(QStringLiteral("name")), o);

            for (const XmlElement& bo : WsdlChildren(binding, QStringLiteral("operation"))) {
                if (++operations > kMaxOperations)
                    Fail(SourceName, QStringLiteral("too many operations"));
                WsdlOperation op;
                op.Name = bo.Attribute(QStringLiteral("name"));
                const XmlElement soapOp = SoapChild(bo, QStringLiteral("operation"));
                // The operation's own style wins over the binding's: "document" in an rpc binding
                // makes just that operation document style.
                op.Style = StyleOf(soapOp.Attribute(QStringLiteral("style")), port.Style);
                op.SoapAction = soapOp.Attribute(QStringLiteral("soapAction"));
                const XmlElement input = WsdlChildren(bo, QStringLiteral("input")).value(0);
                const XmlElement body = input ? SoapChild(input, QStringLiteral("body")) : XmlElement();
                // Anything but "encoded" counts as literal, a missing input or body included.
                op.Use = body.Attribute(QStringLiteral("use")) == u"encoded" ? SoapUse::Encoded : SoapUse::Literal;
                op.Namespace = body.Attribute(QStringLiteral("namespace"));
                const XmlElement abstractOp = abstractOps.value(op.Name);
                if (!abstractOp)
                    Fail(SourceName, QStringLiteral("operation \"%1\" is missing from port type \"%2\"").arg(op.Name, port.PortType));
                const XmlElement in = WsdlChildren(abstractOp, QStringLiteral("input")).value(0);
                const XmlElement outMsg = WsdlChildren(abstractOp, QStringLiteral("output")).value(0);
                // The targets point into op, so both lists must be filled before op is moved into
                // the port.
                for (const auto& [which, target] : {std::pair{in, &op.Input}, std::pair{outMsg, &op.Output}}) {
                    // A one-way operation has no output, and its list stays empty.
                    if (!which)
                        continue;
                    const QString name = Resolve(which, which.Attribute(QStringLiteral("message"))).Local;
                    const XmlElement message = messages.value(name);
                    if (!message)
                        Fail(SourceName, QStringLiteral("operation \"%1\" names the unknown message \"%2\"").arg(op.Name, name));
                    *target = PartsOf(message);
                }
                port.Operations.push_back(std::move(op));
            }
            service.Ports.push_back(std::move(port));
        }
        out.Services.push_back(std::move(service));
    }
    return out;
}

} // namespace platform::net
