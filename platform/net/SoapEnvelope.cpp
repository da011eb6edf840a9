/*
 * Turns SOAP values into SOAP 1.1 messages and back, led by the type definitions in SoapTypes. The
 * write functions open an envelope, let Writer emit values recursively by their declared types,
 * and close it. The read functions go through ParseEnvelope, which checks the outer shape and
 * finds the Body, and then let Reader build values from the elements. Reader keeps an index of the
 * message's ids, so one Reader serves one message. Data that does not fit raises ESoapError in
 * either direction, while a fault in an answer is thrown as ESoapFault.
 */
#include "platform/net/SoapEnvelope.h"

#include "platform/xml/XmlDom.h"

#include <QHash>

#include <charconv>
#include <cmath>
#include <limits>

namespace platform::net {

using platform::xml::XmlDocument;
using platform::xml::XmlElement;

// The base is initialised first and from the plain parameter, so String still holds its text
// there; it is moved into FaultString only afterwards.
ESoapFault::ESoapFault(QString Code, QString String, QualifiedName Name, SoapValue Value)
    : Exception(String), FaultCode(std::move(Code)), FaultString(std::move(String)), DetailName(std::move(Name)),
      Detail(std::move(Value))
{
}

namespace {

// ---------------------------------------------------------------------------------------
// Writing

constexpr const char* kTypesPrefix = "tns";

// Appends Text as XML character data, or as the content of a double-quoted attribute when
// Attribute is set. The whole text is tested before the first byte goes out, so a refused text
// leaves Out as it was.
void AppendEscaped(QByteArray& Out, const QString& Text, bool Attribute)
{
    const QByteArray utf8 = Text.toUtf8();
    // Code points XML 1.0 cannot carry at all.
    for (qsizetype i = 0; i < Text.size(); ++i) {
        // The test runs on the UTF-16 units, because toUtf8 puts a replacement character where a
        // surrogate stands alone and the damage would no longer show.
        const char16_t c = Text[i].unicode();
        if ((c < 0x20 && c != 0x9 && c != 0xA && c != 0xD) || c == 0xFFFE || c == 0xFFFF)
            throw ESoapError(QStringLiteral("The text cannot travel in XML: it holds the character U+%1")
                                 .arg(int(c), 4, 16, QLatin1Char('0')));
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 >= Text.size() || !QChar::isLowSurrogate(Text[i + 1].unicode()))
                throw ESoapError(QStringLiteral("The text cannot travel in XML: it holds a broken surrogate pair"));
            ++i;
        } else if (QChar::isLowSurrogate(c)) {
            throw ESoapError(QStringLiteral("The text cannot travel in XML: it holds a broken surrogate pair"));
        }
    }
    for (char ch : utf8) {
        switch (ch) {
        case '&': Out += "&amp;"; break;
        case '<': Out += "&lt;"; break;
        case '>': Out += "&gt;"; break;
        case '"':
            if (Attribute)
                Out += "&quot;";
            else
                Out += ch;
            break;
        case '\r': Out += "&#13;"; break; // kept: XML reads a plain CR as LF
        // A parser turns a plain tab or line feed in an attribute into a blank, so there they go
        // out as character references; in element text they stay.
        case '\t':
            if (Attribute)
                Out += "&#9;";
            else
                Out += ch;
            break;
        case '\n':
            if (Attribute)
                Out += "&#10;";
            else
                Out += ch;
            break;
        default: Out += ch;
        }
    }
}

// Uses the XML Schema spellings for the special values. For the rest to_chars gives the shortest
// text that reads back as the same double, 0.1 as "0.1", whatever the locale.
QString DoubleText(double V)
{
    if (std::isnan(V))
        return QStringLiteral("NaN");
    if (std::isinf(V))
        return V > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, V);
    return QString::fromLatin1(buf, r.ptr - buf);
}

class Writer {
public:
    Writer(const SoapTypes& Types, bool Encoded) : types_(Types), encoded_(Encoded) {}

    QByteArray Out;

    // Writes V as an element Name, calling itself for items and fields. Declared is the type the
    // context expects and may be empty, in which case V's own type leads. Name goes into the tag
    // unescaped, so it has to be an XML name.
    void Value(const QByteArray& Name, const SoapValue& V, const QString& Declared, int Depth = 0)
    {
        if (Depth > kMaxSoapNesting)
            throw ESoapError(QStringLiteral("The value is nested too deeply"));
        if (V.IsNil()) {
            Out += '<' + Name + " xsi:nil=\"true\"/>";
            return;
        }
        const QString type = V.Type.isEmpty() ? Declared : V.Type;
        if (IsScalarType(Declared) || IsScalarType(type)) {
            // Declared wins over the value's own type, so an integer of one width goes out under
            // the declared width if it fits.
            Scalar(Name, V, Declared.isEmpty() ? type : Declared);
            return;
        }
        const SoapTypeDef* def = types_.Find(type);
        if (!def)
            throw ESoapError(QStringLiteral("Unknown SOAP type \"%1\"").arg(type));
        if (!Declared.isEmpty() && !types_.Derives(type, Declared))
            throw ESoapError(QStringLiteral("A %1 cannot travel as %2").arg(type, Declared));
        Out += '<' + Name;
        // A literal message names the type only where it differs from the declared one; the reader
        // needs this to pick the derived record.
        if (encoded_ || type != Declared)
            Out += " xsi:type=\"" + QByteArray(kTypesPrefix) + ':' + type.toUtf8() + '"';
        if (def->IsArray()) {
            if (V.Kind != SoapKind::Array)
                throw ESoapError(QStringLiteral("A %1 needs an array value").arg(type));
            // The encoded form states item type and count: three items of the scalar type int give
            // soapenc:arrayType="xsd:int[3]".
            if (encoded_)
                Out += " soapenc:arrayType=\"" + TypeQName(def->ItemType) + '[' + QByteArray::number(qsizetype(V.Items.size()))
                    + "]\"";
            Out += '>';
            for (const SoapValue& item : V.Items)
                Value("item", item, def->ItemType, Depth + 1);
        } else {
            if (V.Kind != SoapKind::Struct)
                throw ESoapError(QStringLiteral("A %1 needs a record value").arg(type));
            Out += '>';
            // The type decides which fields travel and in which order: a field V lacks is written
            // from a default SoapValue, and one the type does not list is left out.
            for (const SoapField& f : types_.AllFields(type)) {
                const SoapValue* fv = V.Field(f.Name);
                Value(f.Name.toUtf8(), fv ? *fv : SoapValue(), f.Type, Depth + 1);
            }
        }
        Out += "</" + Name + '>';
    }

private:
    QByteArray TypeQName(const QString& Type) const
    {
        return (IsScalarType(Type) ? QByteArray("xsd:") : QByteArray(kTypesPrefix) + ':') + Type.toUtf8();
    }

    // Works in two steps: the first switch checks that V may travel as Declared and writes out
    // integers, the second makes the text of the other kinds.
    void Scalar(const QByteArray& Name, const SoapValue& V, const QString& Declared)
    {
        const SoapKind want = ScalarKind(Declared);
        auto integerFits = [&](int64_t lo, int64_t hi) {
            // Integer kinds may stand for one another within range: a Long of 200 passes as Short
            // but not as Byte, which ends at 127. A Boolean is no integer here, although its value
            // also sits in V.Integer.
            const bool integral = V.Kind == SoapKind::Long || V.Kind == SoapKind::Int || V.Kind == SoapKind::Short
                || V.Kind == SoapKind::Byte;
            if (!integral)
                throw ESoapError(QStringLiteral("A %1 value cannot travel as %2").arg(V.Type, Declared));
            if (V.Integer < lo || V.Integer > hi)
                throw ESoapError(QStringLiteral("%1 is out of the range of %2").arg(V.Integer).arg(Declared));
        };
        QString text;
        switch (want) {
        case SoapKind::Long:
            integerFits(std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max());
            text = QString::number(V.Integer);
            break;
        case SoapKind::Int:
            integerFits(INT32_MIN, INT32_MAX);
            text = QString::number(V.Integer);
            break;
        case SoapKind::Short:
            integerFits(INT16_MIN, INT16_MAX);
            text = QString::number(V.Integer);
            break;
        case SoapKind::Byte:
            integerFits(INT8_MIN, INT8_MAX);
            text = QString::number(V.Integer);
            break;
        default:
            if (V.Kind != want)
                throw ESoapError(QStringLiteral("A %1 value cannot travel as %2").arg(V.Type, Declared));
            break;
        }
        switch (want) {
        case SoapKind::Boolean: text = V.Integer ? QStringLiteral("true") : QStringLiteral("false"); break;
        case SoapKind::Double: text = DoubleText(V.Number); break;
        case SoapKind::DateTime: text = DateTimeToXsd(V.Number); break;
        case SoapKind::Base64Binary: text = QString::fromLatin1(V.Bytes.toBase64()); break;
        default: break;
        }
        Out += '<' + Name;
        if (encoded_)
            Out += " xsi:type=\"xsd:" + Declared.toUtf8() + '"';
        // An empty string is an element without content and without xsi:nil, which keeps it apart
        // from a nil value.
        if (want == SoapKind::String && V.Text.isEmpty()) {
            Out += "/>";
            return;
        }
        Out += '>';
        AppendEscaped(Out, want == SoapKind::String ? V.Text : text, false);
        Out += "</" + Name + '>';
    }

    const SoapTypes& types_;
    bool encoded_;
};

// Opens the envelope and leaves the Body open; kEnvelopeEnd closes both. The prefixes xsd, xsi and
// tns are declared here because Writer uses them without declaring them; soapenc serves only
// encoded arrays and so comes only with encoded use.
QByteArray EnvelopeStart(const SoapBinding& B)
{
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    out += "<soapenv:Envelope xmlns:soapenv=\"" + kSoapEnvelopeNs.toUtf8() + "\" xmlns:xsd=\"" + kXsdNs.toUtf8()
        + "\" xmlns:xsi=\"" + kXsiNs.toUtf8() + '"';
    if (B.Use == SoapUse::Encoded)
        out += " xmlns:soapenc=\"" + kSoapEncodingNs.toUtf8() + '"';
    out += " xmlns:" + QByteArray(kTypesPrefix) + "=\"";
    AppendEscaped(out, B.TypesNamespace, true);
    out += "\"><soapenv:Body>";
    return out;
}

const QByteArray kEnvelopeEnd = "</soapenv:Body></soapenv:Envelope>";

// Leaves the start tag unclosed: the caller adds ">" for content or "/>" for an empty element.
QByteArray WrapperStart(const QualifiedName& Name, const SoapBinding& B)
{
    QByteArray out = "<ns0:" + Name.Local.toUtf8() + " xmlns:ns0=\"";
    AppendEscaped(out, Name.Namespace, true);
    out += '"';
    if (B.Use == SoapUse::Encoded)
        out += " soapenv:encodingStyle=\"" + kSoapEncodingNs.toUtf8() + '"';
    return out;
}

// Names are put into tags without escaping, so a blank or "<" in one would break the message. A
// colon is refused as well, since the writer adds the prefixes itself.
void CheckName(const QString& Name)
{
    if (Name.isEmpty())
        throw ESoapError(QStringLiteral("A SOAP message needs a body element name"));
    for (QChar c : Name)
        if (!(c.isLetterOrNumber() || c == u'_' || c == u'-' || c == u'.'))
            throw ESoapError(QStringLiteral("\"%1\" is no XML name").arg(Name));
}

// ---------------------------------------------------------------------------------------
// Reading

[[noreturn]] void Bad(const QString& What)
{
    throw ESoapError(QStringLiteral("Invalid SOAP message: %1").arg(What));
}

XmlDocument ParseEnvelope(const QByteArray& Bytes, XmlElement& Body)
{
    if (Bytes.size() > kMaxSoapMessageBytes)
        Bad(QStringLiteral("larger than %1 bytes").arg(kMaxSoapMessageBytes));
    XmlDocument doc;
    try {
        doc = XmlDocument::Parse(Bytes, QStringLiteral("SOAP message"));
    } catch (const Exception& e) {
        throw ESoapError(e.Message());
    }
    // SOAP 1.1 allows no document type declaration, and without one a message cannot declare
    // entities.
    if (doc.HasDocumentType())
        Bad(QStringLiteral("document type declarations are not allowed"));
    const XmlElement root = doc.Root();
    if (!root || root.Name() != u"Envelope")
        Bad(QStringLiteral("no Envelope"));
    if (root.NamespaceUri() != kSoapEnvelopeNs)
        Bad(QStringLiteral("not a SOAP 1.1 envelope (namespace \"%1\")").arg(root.NamespaceUri()));
    for (const XmlElement& c : root.Children(QStringLiteral("Body")))
        if (c.NamespaceUri() == kSoapEnvelopeNs) {
            Body = c;
            return doc;
        }
    Bad(QStringLiteral("no Body"));
}

XmlElement FirstElement(const XmlElement& E)
{
    return E.FirstChild();
}

// Builds values from elements. Scope is the element below which ids are looked up, the envelope's
// root for the callers here, because the target of a reference may lie outside the element being
// read.
class Reader {
public:
    Reader(const SoapTypes& Types, const QString& TypesNs, const XmlElement& Scope)
        : types_(Types), typesNs_(TypesNs), scope_(Scope)
    {
    }

    // The type an element's xsi:type names: a built-in or record name, "Array" for a
    // SOAP-encoded array of no named type, empty for none or a foreign one.
    QString WireType(const XmlElement& E) const
    {
        const QString t = E.AttributeNs(kXsiNs, QStringLiteral("type")).trimmed();
        if (t.isEmpty())
            return {};
        const qsizetype colon = t.indexOf(u':');
        const QString local = colon < 0 ? t : t.mid(colon + 1);
        // The prefix is resolved where the element stands, as each sender picks its own; a name
        // without a colon takes the default namespace.
        const QString ns = E.LookupNamespace(colon < 0 ? QString() : t.left(colon));
        if (ns == kSoapEncodingNs) {
            if (local == u"Array")
                return QStringLiteral("Array");
            if (local == u"base64")
                return QStringLiteral("base64Binary");
            return IsScalarType(local) ? local : QString();
        }
        // Only the start and the end are compared, so the schema namespaces of different years
        // match.
        if (ns.startsWith(u"http://www.w3.org/") && ns.endsWith(u"/XMLSchema"))
            return local;
        if (ns == typesNs_)
            return local;
        return {};
    }

    // Reads one element as Expected, or as its own xsi:type when Expected is empty. A reference is
    // followed first, then nil is tested, then the type is settled and picks the scalar, array or
    // record branch.
    SoapValue Read(XmlElement E, const QString& Expected, int Depth = 0)
    {
        if (Depth > kMaxSoapNesting)
            Bad(QStringLiteral("values nested too deeply"));
        const QString href = E.Attribute(QStringLiteral("href"));
        if (!href.isEmpty() && !E.HasAttributeNs(kXsiNs, QStringLiteral("nil"))) {
            if (!href.startsWith(u'#'))
                Bad(QStringLiteral("only references into the message are followed (\"%1\")").arg(href));
            const XmlElement target = Target(href.mid(1));
            if (!target)
                Bad(QStringLiteral("the reference \"%1\" names no element").arg(href));
            // The deeper Depth also ends a ring of references: an element whose href names itself
            // runs into kMaxSoapNesting instead of recursing for ever.
            return Read(target, Expected, Depth + 1);
        }
        const QString nil = E.AttributeNs(kXsiNs, QStringLiteral("nil")).trimmed();
        if (nil == u"true" || nil == u"1")
            return SoapValue::Nil();

        QString type = Expected;
        const QString wire = WireType(E);
        // The wire type replaces Expected only if it is a known type derived from it. Another
        // claim is passed over: an element marked as string where an int is expected is read as an
        // int, and fails if its text is no number.
        if (!wire.isEmpty() && wire != u"Array" && !IsScalarType(wire) && types_.Find(wire)
            && (Expected.isEmpty() || types_.Derives(wire, Expected)))
            type = wire;
        if (type.isEmpty())
            type = wire;
        if (type.isEmpty())
            Bad(QStringLiteral("the type of <%1> is unknown").arg(E.Name()));
        if (IsScalarType(type)) {
            if (E.FirstChild())
                Bad(QStringLiteral("<%1> holds elements where a %2 is expected").arg(E.Name(), type));
            return Scalar(E, type);
        }
        const SoapTypeDef* def = types_.Find(type);
        if (!def)
            Bad(QStringLiteral("the type \"%1\" of <%2> is unknown").arg(type, E.Name()));
        if (def->IsArray()) {
            SoapValue v = SoapValue::Array(type);
            // Items are taken in order whatever their element names; the writer's "item" is not
            // required.
            for (XmlElement c = E.FirstChild(); c; c = c.NextSibling())
                v.Items.push_back(Read(c, def->ItemType, Depth + 1));
            return v;
        }
        SoapValue v = SoapValue::Struct(type);
        const std::vector<SoapField> fields = types_.AllFields(type);
        // First pairs children with fields, then reads them in the type's order, so the order on
        // the wire is free. Children that match no field are ignored, and a field without an
        // element becomes nil.
        std::vector<XmlElement> found(fields.size());
        for (XmlElement c = E.FirstChild(); c; c = c.NextSibling()) {
            const QString name = c.Name();
            for (size_t i = 0; i < fields.size(); ++i)
                if (fields[i].Name == name && !found[i]) {
                    found[i] = c;
                    break;
                }
        }
        for (size_t i = 0; i < fields.size(); ++i)
            v.AddField(fields[i].Name, found[i] ? Read(found[i], fields[i].Type, Depth + 1) : SoapValue::Nil());
        return v;
    }

private:
    // Finds the element with the given id. The index is built at the first reference, so a message
    // without references skips the walk; an unknown id gives an empty element, which Read reports.
    XmlElement Target(const QString& Id)
    {
        if (!indexed_) {
            indexed_ = true;
            // Multi-reference values are siblings of the body's elements (or below them).
            std::vector<XmlElement> stack{scope_};
            // An explicit stack in place of recursion keeps the depth of the message off the call
            // stack.
            while (!stack.empty()) {
                const XmlElement e = stack.back();
                stack.pop_back();
                const QString id = e.Attribute(QStringLiteral("id"));
                if (!id.isEmpty() && !ids_.contains(id))
                    ids_.insert(id, e);
                for (XmlElement c = e.FirstChild(); c; c = c.NextSibling())
                    stack.push_back(c);
            }
        }
        return ids_.value(Id);
    }

    SoapValue Scalar(const XmlElement& E, const QString& Type)
    {
        // A string keeps its blanks, so it uses raw; the other kinds allow blanks around the value
        // and use the trimmed text.
        const QString raw = E.Text();
        const QString text = raw.trimmed();
        const SoapKind kind = ScalarKind(Type);
        auto integer = [&](int64_t lo, int64_t hi) {
            bool ok = false;
            // The whole text must be a decimal number in range: "+12" gives 12, while "200" for a
            // byte, "1.0" and an empty element are refused.
            const qlonglong n = (text.startsWith(u'+') ? text.mid(1) : text).toLongLong(&ok, 10);
            if (!ok || n < lo || n > hi)
                Bad(QStringLiteral("\"%1\" in <%2> is no %3").arg(text.left(40), E.Name(), Type));
            return int64_t(n);
        };
        switch (kind) {
        case SoapKind::Long: return SoapValue::Long(integer(INT64_MIN, INT64_MAX));
        case SoapKind::Int: return SoapValue::Int(int32_t(integer(INT32_MIN, INT32_MAX)));
        case SoapKind::Short: return SoapValue::Short(int16_t(integer(INT16_MIN, INT16_MAX)));
        case SoapKind::Byte: return SoapValue::Byte(int8_t(integer(INT8_MIN, INT8_MAX)));
        case SoapKind::Boolean:
            if (text == u"true" || text == u"1")
                return SoapValue::Boolean(true);
            if (text == u"false" || text == u"0")
                return SoapValue::Boolean(false);
            Bad(QStringLiteral("\"%1\" in <%2> is no boolean").arg(text.left(40), E.Name()));
        case SoapKind::Double: {
            if (text == u"NaN")
                return SoapValue::Double(std::numeric_limits<double>::quiet_NaN());
            if (text == u"INF" || text == u"+INF")
                return SoapValue::Double(std::numeric_limits<double>::infinity());
            if (text == u"-INF")
                return SoapValue::Double(-std::numeric_limits<double>::infinity());
            bool ok = false;
            const double d = text.toDouble(&ok);
            if (!ok || !std::isfinite(d))
                Bad(QStringLiteral("\"%1\" in <%2> is no double").arg(text.left(40), E.Name()));
            return SoapValue::Double(d);
        }
        case SoapKind::DateTime: {
            TDateTime dt = 0;
            if (!XsdToDateTime(text, dt))
                Bad(QStringLiteral("\"%1\" in <%2> is no dateTime").arg(text.left(40), E.Name()));
            return SoapValue::DateTime(dt);
        }
        case SoapKind::Base64Binary: {
            QByteArray compact = text.toLatin1();
            // Encoders may break the data into lines, and the strict decoding below would stop at
            // the blanks.
            compact.replace(' ', "").replace('\n', "").replace('\t', "").replace('\r', "");
            const auto decoded = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded)
                Bad(QStringLiteral("<%1> holds no base64 data").arg(E.Name()));
            return SoapValue::Base64(*decoded);
        }
        case SoapKind::String: return SoapValue::String(raw);
        default: break;
        }
        Bad(QStringLiteral("the type \"%1\" is unknown").arg(Type));
    }

    const SoapTypes& types_;
    QString typesNs_;
    XmlElement scope_;
    bool indexed_ = false;
    QHash<QString, XmlElement> ids_;
};

ESoapFault ReadFault(const XmlElement& Fault, const SoapTypes& Types, const QString& TypesNs, const XmlElement& Scope)
{
    QString code, text;
    XmlElement detail;
    for (XmlElement c = Fault.FirstChild(); c; c = c.NextSibling()) {
        if (c.Name() == u"faultcode")
            code = c.Text().trimmed();
        else if (c.Name() == u"faultstring")
            text = c.Text();
        else if (c.Name() == u"detail")
            detail = c;
    }
    QualifiedName name;
    SoapValue value;
    if (const XmlElement first = detail ? FirstElement(detail) : XmlElement()) {
        name = {first.NamespaceUri(), first.Name()};
        Reader reader(Types, TypesNs, Scope);
        QString type = reader.WireType(first);
        // The fault record is looked up by element name first, as WriteSoapFault names it, then by
        // xsi:type, in which case DetailName takes the type's name. If neither is a fault type,
        // the value stays as made by default and DetailName still tells which element came.
        const SoapTypeDef* def = Types.Find(name.Local);
        if (!(def && def->Fault)) {
            def = Types.Find(type);
            if (def && def->Fault)
                name.Local = type;
        }
        if (def && def->Fault)
            value = reader.Read(first, def->Name);
    }
    return ESoapFault(code, text, name, value);
}

} // namespace

QByteArray WriteSoapRequest(const SoapTypes& Types, const SoapOperation& Op, const SoapBinding& B,
                            const std::vector<SoapValue>& Args)
{
    // Args and Op.Inputs are paired by position, so the counts must match before the loop indexes
    // both.
    if (Args.size() != Op.Inputs.size())
        throw ESoapError(QStringLiteral("%1 takes %2 parameters, not %3").arg(Op.Name).arg(Op.Inputs.size()).arg(Args.size()));
    CheckName(B.Request.Local);
    Writer w(Types, B.Use == SoapUse::Encoded);
    w.Out = EnvelopeStart(B) + WrapperStart(B.Request, B) + '>';
    for (size_t i = 0; i < Args.size(); ++i) {
        CheckName(Op.Inputs[i].Name);
        w.Value(Op.Inputs[i].Name.toUtf8(), Args[i], Op.Inputs[i].Type);
    }
    w.Out += "</ns0:" + B.Request.Local.toUtf8() + '>' + kEnvelopeEnd;
    return w.Out;
}

QByteArray WriteSoapResponse(const SoapTypes& Types, const SoapOperation& Op, const SoapBinding& B,
                             const SoapValue& Result)
{
    CheckName(B.Response.Local);
    Writer w(Types, B.Use == SoapUse::Encoded);
    w.Out = EnvelopeStart(B) + WrapperStart(B.Response, B);
    // An operation without a result type answers with the empty wrapper, and Result is not looked
    // at.
    if (Op.Result.isEmpty()) {
        w.Out += "/>";
    } else {
        w.Out += '>';
        w.Value(B.ResultName.toUtf8(), Result, Op.Result);
        w.Out += "</ns0:" + B.Response.Local.toUtf8() + '>';
    }
    w.Out += kEnvelopeEnd;
    return w.Out;
}

QByteArray WriteSoapFault(const SoapTypes& Types, const SoapBinding& B, const QString& FaultCode,
                          const QString& FaultString, const SoapValue& Detail)
{
    Writer w(Types, B.Use == SoapUse::Encoded);
    w.Out = EnvelopeStart(B) + "<soapenv:Fault><faultcode>";
    AppendEscaped(w.Out, FaultCode, false);
    w.Out += "</faultcode><faultstring>";
    AppendEscaped(w.Out, FaultString, false);
    w.Out += "</faultstring>";
    // A nil Detail gives a fault with code and text only; otherwise its type has to be one marked
    // as a fault, the same test ReadFault makes.
    if (!Detail.IsNil()) {
        const SoapTypeDef* def = Types.Find(Detail.Type);
        if (!def || !def->Fault)
            throw ESoapError(QStringLiteral("\"%1\" is no fault record").arg(Detail.Type));
        w.Out += "<detail>";
        // The detail element carries the fault's own name in the types namespace.
        w.Value(QByteArray(kTypesPrefix) + ':' + Detail.Type.toUtf8(), Detail, Detail.Type);
        w.Out += "</detail>";
    }
    w.Out += "</soapenv:Fault>" + kEnvelopeEnd;
    return w.Out;
}

SoapValue ReadSoapResponse(const QByteArray& Bytes, const SoapTypes& Types, const SoapOperation& Op, const SoapBinding& B)
{
    XmlElement body;
    const XmlDocument doc = ParseEnvelope(Bytes, body);
    const XmlElement first = FirstElement(body);
    if (!first)
        Bad(QStringLiteral("the Body is empty"));
    // Tested before the wrapper's name, because a fault takes the place of the answer element and
    // would otherwise count as a wrong answer.
    if (first.Name() == u"Fault" && first.NamespaceUri() == kSoapEnvelopeNs)
        throw ReadFault(first, Types, B.TypesNamespace, doc.Root());
    if (first.Name() != B.Response.Local)
        Bad(QStringLiteral("<%1> answers no %2").arg(first.Name(), Op.Name));
    if (Op.Result.isEmpty())
        return SoapValue::Nil();
    // The result is the first element in the wrapper, whatever its name; an empty wrapper reads as
    // nil.
    const XmlElement result = FirstElement(first);
    if (!result)
        return SoapValue::Nil();
    Reader reader(Types, B.TypesNamespace, doc.Root());
    return reader.Read(result, Op.Result);
}

// Holds the document together with the elements taken from it, so that they live as long as the
// reader.
struct SoapRequestReader::Impl {
    XmlDocument Doc;
    XmlElement Body;
    XmlElement Element;
};

SoapRequestReader::SoapRequestReader(const QByteArray& Bytes) : d(std::make_unique<Impl>())
{
    d->Doc = ParseEnvelope(Bytes, d->Body);
    d->Element = FirstElement(d->Body);
    if (!d->Element)
        Bad(QStringLiteral("the Body is empty"));
}

SoapRequestReader::~SoapRequestReader() = default;

QualifiedName SoapRequestReader::Element() const
{
    return {d->Element.NamespaceUri(), d->Element.Name()};
}

// Lists each child of the body element in document order, also those the operation does not
// declare; these keep their name and wire type, with Value left as made by default.
std::vector<SoapRequestReader::Part> SoapRequestReader::ReadParts(const SoapTypes& Types, const QString& TypesNamespace,
                                                                  const SoapOperation& Op) const
{
    Reader reader(Types, TypesNamespace, d->Doc.Root());
    std::vector<Part> parts;
    for (XmlElement c = d->Element.FirstChild(); c; c = c.NextSibling()) {
        Part p;
        p.Name = c.Name();
        p.WireType = reader.WireType(c);
        for (const SoapPart& declared : Op.Inputs)
            if (declared.Name == p.Name) {
                p.Value = reader.Read(c, declared.Type);
                break;
            }
        parts.push_back(std::move(p));
    }
    return parts;
}

} // namespace platform::net
