// The SOAP runtime on messages of other servers' making: multi-reference values, encoded
// arrays, derived records, nil values and faults; its refusals of malformed or hostile
// messages; date-times; the WSDL reader; and the client over HTTP.

#include "platform/net/SoapClient.h"
#include "platform/testing/LoopbackHttpServer.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>

using namespace platform::net;

namespace {

// The local zone of one test, whatever the caller's environment says.
class ScopedZone {
public:
    // Changes the zone of the whole process, not of one thread, until the object goes out of
    // scope.
    explicit ScopedZone(const char* Zone)
    {
        if (const char* old = std::getenv("TZ")) {
            // Kept apart from the text, so that a variable set to nothing is restored as such and
            // not removed.
            hadOld_ = true;
            // Copies the text: the pointer from getenv may no longer be valid after setenv.
            old_ = old;
        }
        setenv("TZ", Zone, 1);
        // Makes the C library take over the new zone; without it, some time functions may go on
        // using the old one.
        tzset();
    }
    ~ScopedZone()
    {
        if (hadOld_)
            setenv("TZ", old_.constData(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    // A copy would restore the environment a second time, possibly in the middle of another test.
    ScopedZone(const ScopedZone&) = delete;
    ScopedZone& operator=(const ScopedZone&) = delete;

private:
    bool hadOld_ = false;
    QByteArray old_;
};

// Must equal the namespace bound to the prefix t in Envelope, or the xsi:type names in the test
// messages would not match the registered types.
const QString kTypesNs = QStringLiteral("urn:test:types");

// An entry gives name, base, own fields, item type and a flag set just for the fault record.
// Point3 lists z alone, since x and label come from its base Point. The table is built on first
// use and lives until the process ends, so references to it stay valid.
const SoapTypes& Types()
{
    static const SoapTypes t = [] {
        SoapTypes t;
        t.Add({QStringLiteral("Point"), {}, {{QStringLiteral("x"), QStringLiteral("double")}, {QStringLiteral("label"), QStringLiteral("string")}}, {}, false});
        t.Add({QStringLiteral("Point3"), QStringLiteral("Point"), {{QStringLiteral("z"), QStringLiteral("double")}}, {}, false});
        t.Add({QStringLiteral("ArrayOfPoint"), {}, {}, QStringLiteral("Point"), false});
        t.Add({QStringLiteral("ArrayOfLong"), {}, {}, QStringLiteral("long"), false});
        t.Add({QStringLiteral("Oops"), {}, {{QStringLiteral("code"), QStringLiteral("int")}}, {}, true});
        return t;
    }();
    return t;
}

// The answer to an operation is expected in an element named after it: "get" is answered by
// getResponse in urn:test. Style and use stay at the defaults of SoapBinding unless a test sets
// them.
SoapBinding Rpc(const QString& Op)
{
    SoapBinding b;
    b.TypesNamespace = kTypesNs;
    b.Request = {QStringLiteral("urn:test"), Op};
    b.Response = {QStringLiteral("urn:test"), Op + QStringLiteral("Response")};
    return b;
}

// Declares the prefixes that the bodies use: s, xsi, xsd, enc and t. The leading XML declaration
// is 21 characters long, and the document type cases below cut it off with mid(21), so a change to
// it must be carried over there.
QByteArray Envelope(const QByteArray& Body)
{
    return "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
           "xmlns:enc=\"http://schemas.xmlsoap.org/soap/encoding/\" xmlns:t=\"urn:test:types\"><s:Body>"
        + Body + "</s:Body></s:Envelope>";
}

// Turns each outcome into text, so that a table of cases can compare messages. A fault gets a
// prefix to tell it from a refusal by the reader, and a message read without error gives a text
// that matches none of the expected ones.
QString ErrorOf(const QByteArray& Bytes, const SoapOperation& Op)
{
    try {
        ReadSoapResponse(Bytes, Types(), Op, Rpc(Op.Name));
    } catch (const ESoapFault& f) {
        return QStringLiteral("fault: ") + f.FaultString;
    } catch (const ESoapError& e) {
        return e.Message();
    }
    return QStringLiteral("(no error)");
}

} // namespace

TEST(SoapRuntime, ReadsMultiReferenceValuesEncodedArraysAndDerivedRecords)
{
    const SoapOperation op{QStringLiteral("points"), {}, QStringLiteral("ArrayOfPoint")};
    // The result is a reference to an array beside the response element, and the array's first
    // item is again a reference, so two hops have to be resolved. The second item is a Point3 in
    // an array declared for Point, the third is nil. The referenced Point has its label before x,
    // against the order of the declaration.
    const QByteArray answer = Envelope(
        "<ns1:pointsResponse xmlns:ns1=\"urn:test\" s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"
        "<return href=\"#id0\"/></ns1:pointsResponse>"
        "<multiRef id=\"id0\" xsi:type=\"enc:Array\" enc:arrayType=\"t:Point[3]\">"
        "<item href=\"#id1\"/><item xsi:type=\"t:Point3\"><x xsi:type=\"xsd:double\">2.5</x><label>b</label><z>-1E3</z></item>"
        "<item xsi:nil=\"1\"/></multiRef>"
        "<multiRef id=\"id1\" xsi:type=\"t:Point\"><label xsi:type=\"xsd:string\"> a &amp; b </label><x>INF</x></multiRef>");
    const SoapValue v = ReadSoapResponse(answer, Types(), op, Rpc(op.Name));
    ASSERT_EQ(v.Kind, SoapKind::Array);
    ASSERT_EQ(v.Items.size(), 3u);
    EXPECT_EQ(v.Items[0].Type, QStringLiteral("Point"));
    // The reader has to know the schema's spelling INF, which stands for infinity.
    EXPECT_TRUE(std::isinf(v.Items[0].Field(QStringLiteral("x"))->Number));
    // The blanks around the text belong to the value and must not be trimmed.
    EXPECT_EQ(v.Items[0].Field(QStringLiteral("label"))->Text, QStringLiteral(" a & b "));
    EXPECT_EQ(v.Items[1].Type, QStringLiteral("Point3"));
    // The text is -1E3; schema doubles may have an exponent.
    EXPECT_EQ(v.Items[1].Field(QStringLiteral("z"))->Number, -1000.0);
    EXPECT_TRUE(v.Items[2].IsNil());
}

TEST(SoapRuntime, WritesWhatItReadsInBothStylesAndXmllintAgrees)
{
    // The parameter is declared as Point but gets the derived Point3, so the type has to travel
    // with the value.
    SoapValue p = SoapValue::Struct(QStringLiteral("Point3"));
    p.AddField(QStringLiteral("x"), SoapValue::Double(0.1));
    // An XML parser turns a bare CR LF into a single LF, so the text survives the round trip only
    // if the writer escapes the carriage return.
    p.AddField(QStringLiteral("label"), SoapValue::String(QStringLiteral("line\r\nnext\t\"q\" <&>")));
    // NaN is unequal to itself under the plain comparison of doubles, so the check of the whole
    // record below needs an equality of SoapValue that takes two NaNs as equal.
    p.AddField(QStringLiteral("z"), SoapValue::Double(std::nan("")));
    const SoapOperation op{QStringLiteral("put"), {{QStringLiteral("p"), QStringLiteral("Point")}, {QStringLiteral("when"), QStringLiteral("dateTime")}},
                           QString()};
    QTemporaryDir dir;
    for (const bool literal : {false, true}) {
        SoapBinding b = Rpc(op.Name);
        if (literal) {
            b.Style = SoapStyle::Document;
            b.Use = SoapUse::Literal;
        }
        // The fraction 0.4375 of a day is 10.5 hours, so the value is 10:30 on 1 May 2024. It is a
        // sum of powers of two and exact as a double, which allows the plain equality test below.
        const QByteArray request = WriteSoapRequest(Types(), op, b, {p, SoapValue::DateTime(45413.4375)});
        const SoapRequestReader reader(request);
        EXPECT_EQ(reader.Element(), (QualifiedName{QStringLiteral("urn:test"), QStringLiteral("put")}));
        const auto parts = reader.ReadParts(Types(), kTypesNs, op);
        ASSERT_EQ(parts.size(), 2u);
        EXPECT_EQ(parts[0].Value, p); // derived type kept through xsi:type in both styles
        EXPECT_EQ(parts[0].WireType, QStringLiteral("Point3"));
        // In literal use the type is written just where it differs from the declared one: the
        // Point3 above keeps its mark, the dateTime goes without.
        EXPECT_EQ(parts[1].WireType, literal ? QString() : QStringLiteral("dateTime"));
        EXPECT_EQ(parts[1].Value, SoapValue::DateTime(45413.4375));
        const QString file = dir.filePath(QStringLiteral("r.xml"));
        QFile f(file);
        // Both passes write to the same path, so the longer request must not leave its tail behind
        // the shorter one.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(request);
        f.close();
        QProcess xmllint;
        // Checks for well-formed XML, not against a schema. The program must be on the search
        // path: if it cannot be started, waitForFinished returns false and the test fails.
        xmllint.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), file});
        ASSERT_TRUE(xmllint.waitForFinished(10000));
        EXPECT_EQ(xmllint.exitCode(), 0) << request.toStdString();
    }
}

TEST(SoapRuntime, FaultsCarryTheirDetailRecord)
{
    const SoapOperation op{QStringLiteral("get"), {}, QStringLiteral("long")};
    try {
        // The detail element is named after the registered record Oops, so its content can be read
        // into fields by that type.
        ReadSoapResponse(Envelope("<s:Fault><faultcode>s:Server</faultcode><faultstring>Locked</faultstring><detail>"
                                  "<t:Oops><code>201</code></t:Oops></detail></s:Fault>"),
                         Types(), op, Rpc(op.Name));
        ADD_FAILURE() << "no fault";
    } catch (const ESoapFault& f) {
        EXPECT_EQ(f.FaultCode, QStringLiteral("s:Server"));
        // The fault string is also the message of the exception, so a general handler shows the
        // server's text.
        EXPECT_EQ(f.Message(), QStringLiteral("Locked"));
        EXPECT_EQ(f.DetailName.Local, QStringLiteral("Oops"));
        EXPECT_EQ(f.Detail.Field(QStringLiteral("code"))->Integer, 201);
    }
    // A fault the types do not know: code and text only.
    try {
        ReadSoapResponse(Envelope("<s:Fault><faultcode>s:Client</faultcode><faultstring>no</faultstring><detail><x/></detail>"
                                  "</s:Fault>"),
                         Types(), op, Rpc(op.Name));
        ADD_FAILURE() << "no fault";
    } catch (const ESoapFault& f) {
        // The name of the detail element is still reported; its value stays nil because no
        // registered type describes it.
        EXPECT_EQ(f.DetailName.Local, QStringLiteral("x"));
        EXPECT_TRUE(f.Detail.IsNil());
    }
}

TEST(SoapRuntime, RefusesMalformedAndHostileMessages)
{
    const SoapOperation longOp{QStringLiteral("get"), {}, QStringLiteral("long")};
    const SoapOperation intOp{QStringLiteral("get"), {}, QStringLiteral("int")};
    const SoapOperation arrayOp{QStringLiteral("get"), {}, QStringLiteral("ArrayOfLong")};
    const SoapOperation bytesOp{QStringLiteral("get"), {}, QStringLiteral("base64Binary")};
    // Wraps a result in the element expected for "get", so that the cases using it get past the
    // envelope checks and fail at the value itself.
    auto answer = [](const QByteArray& Result) { return Envelope("<r:getResponse xmlns:r=\"urn:test\">" + Result + "</r:getResponse>"); };
    // Builds a chain of references: the result leads to a, a to 1, and so on up to 39, which names
    // a 40 that does not exist. The depth bound must strike before the end is reached, or the
    // message would be about a missing element.
    QByteArray deep = "<result href=\"#a\"/>";
    for (int i = 0; i < 40; ++i)
        deep += "<m id=\"" + (i ? QByteArray::number(i) : QByteArray("a")) + "\" href=\"#" + QByteArray::number(i + 1) + "\"/>";
    // The numbers sit beyond their types: 2147483648 is one above the largest int, and the twenty
    // nines exceed 64 bits. The element c refers to itself and would be followed forever without
    // the depth bound. One document type declares an entity and the other nothing, and each has
    // its own message.
    const struct {
        QByteArray Bytes;
        const SoapOperation* Op;
        const char* Expected;
    } cases[] = {
        {"not xml", &longOp, "SOAP message, line"},
        {"<?xml version=\"1.0\"?><e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\"><e:Body/></e:Envelope>", &longOp,
         "not a SOAP 1.1 envelope"},
        {"<!DOCTYPE s:Envelope [<!ENTITY x \"y\">]>" + Envelope("").mid(21), &longOp, "entity declarations"},
        {"<!DOCTYPE s:Envelope>" + Envelope("").mid(21), &longOp, "document type"},
        {"<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"/>", &longOp, "no Body"},
        {Envelope(""), &longOp, "the Body is empty"},
        {Envelope("<r:otherResponse xmlns:r=\"urn:test\"/>"), &longOp, "answers no get"},
        {answer("<result>12abc</result>"), &longOp, "is no long"},
        {answer("<result>99999999999999999999</result>"), &longOp, "is no long"},
        {answer("<result>2147483648</result>"), &intOp, "is no int"},
        {answer("<result><x>1</x></result>"), &longOp, "holds elements"},
        {answer("<result>!!!!</result>"), &bytesOp, "no base64"},
        {answer("<result href=\"#nowhere\"/>"), &longOp, "names no element"},
        {answer("<result href=\"http://elsewhere/x\"/>"), &longOp, "only references into the message"},
        {answer("<result href=\"#c\"/><m id=\"c\" href=\"#c\"/>"), &longOp, "nested too deeply"},
        {answer(deep), &arrayOp, "nested too deeply"},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(ErrorOf(c.Bytes, *c.Op).contains(QLatin1String(c.Expected)))
            << c.Expected << ": " << ErrorOf(c.Bytes, *c.Op).toStdString();
    // Texts XML cannot carry are refused by the writer, not sent broken.
    const SoapOperation put{QStringLiteral("put"), {{QStringLiteral("s"), QStringLiteral("string")}}, QString()};
    // XML 1.0 has no way to carry U+0001, not even as a character reference.
    EXPECT_THROW(WriteSoapRequest(Types(), put, Rpc(put.Name), {SoapValue::String(QStringLiteral("a\x01"))}), ESoapError);
    // Half of a surrogate pair is no character and has no UTF-8 form.
    EXPECT_THROW(WriteSoapRequest(Types(), put, Rpc(put.Name), {SoapValue::String(QString(QChar(0xD800)))}), ESoapError);
    // The parameter is declared as string, so a long is refused and not converted.
    EXPECT_THROW(WriteSoapRequest(Types(), put, Rpc(put.Name), {SoapValue::Long(1)}), ESoapError);
    // One parameter is declared and no value given; the counts must agree.
    EXPECT_THROW(WriteSoapRequest(Types(), put, Rpc(put.Name), {}), ESoapError);
}

TEST(SoapRuntime, DateTimesAreLocalInTheModelAndZonedOnTheWire)
{
    // In Berlin, 10:30 UTC on 1 May 2024 is 12:30 local.
    const ScopedZone zone("Europe/Berlin");
    // Days since 30 December 1899 with the time as a fraction of a day: 45413 is 1 May 2024, and
    // 12.5 / 24 is 12:30.
    const double may = 45413.0 + 12.5 / 24;
    EXPECT_EQ(DateTimeToXsd(may), QStringLiteral("2024-05-01T10:30:00.000Z"));
    // 45292 is 1 January 2024, when Berlin is one hour ahead of UTC and not two. The offset must
    // be that of the date converted, not that of today.
    EXPECT_EQ(DateTimeToXsd(45292.0 + 12.5 / 24), QStringLiteral("2024-01-01T11:30:00.000Z"));
    // The first five texts name the same moment: 06:30 at -04:00 and 12:30 at +02:00 are both
    // 10:30 UTC, and a text without a zone is taken as local. 24:00 on 30 April is the midnight
    // that begins 1 May.
    const struct {
        const char* Text;
        double Local;
    } cases[] = {{"2024-05-01T10:30:00Z", may},
                 {"2024-05-01T10:30:00.000Z", may},
                 {"2024-05-01T12:30:00+02:00", may},
                 {"2024-05-01T06:30:00-04:00", may},
                 {"2024-05-01T12:30:00", may},
                 {"2024-04-30T24:00:00", 45413.0},
                 {"1899-12-30T00:00:00", 0.0}};
    for (const auto& c : cases) {
        // Starts at -1, so the last case, which expects 0.0, cannot pass on a value that was left
        // untouched.
        TDateTime v = -1;
        ASSERT_TRUE(XsdToDateTime(QLatin1String(c.Text), v)) << c.Text;
        // 1e-8 of a day is just under a millisecond, the finest step the written form has.
        EXPECT_NEAR(v, c.Local, 1e-8) << c.Text;
    }
    TDateTime v = 0;
    // Month 13 and hour 25 do not exist, a date alone is no dateTime, and schema offsets end at 14
    // hours.
    for (const char* bad : {"2024-13-01T00:00:00Z", "2024-05-01", "2024-05-01T25:00:00Z", "x", "2024-05-01T10:30:00+15:00"})
        EXPECT_FALSE(XsdToDateTime(QLatin1String(bad), v)) << bad;
    EXPECT_THROW(DateTimeToXsd(std::nan("")), ESoapError);
}

TEST(SoapRuntime, ReadsWsdlPortsAndRefusesBrokenOnes)
{
    // The binding is rpc, and the operation dop overrides that with document style. The second
    // port has no SOAP address, so the reader leaves it out.
    const QByteArray wsdl = R"(<?xml version="1.0"?>
<definitions xmlns="http://schemas.xmlsoap.org/wsdl/" xmlns:soap="http://schemas.xmlsoap.org/wsdl/soap/"
  xmlns:tns="urn:test" xmlns:x="urn:test:el" targetNamespace="urn:test">
 <message name="in"><part name="a" type="xsd:long"/></message><message name="out"/>
 <message name="din"><part name="parameters" element="x:op"/></message>
 <message name="dout"><part name="result" element="x:opResponse"/></message>
 <portType name="PT"><operation name="op"><input message="tns:in"/><output message="tns:out"/></operation>
  <operation name="dop"><input message="tns:din"/><output message="tns:dout"/></operation></portType>
 <binding name="B" type="tns:PT"><soap:binding style="rpc" transport="http://schemas.xmlsoap.org/soap/http"/>
  <operation name="op"><soap:operation soapAction="urn:act"/><input><soap:body use="encoded" namespace="urn:test:rpc"/></input></operation>
  <operation name="dop"><soap:operation style="document"/><input><soap:body use="literal"/></input></operation></binding>
 <service name="S"><port name="P" binding="tns:B"><soap:address location="http://127.0.0.1:1/p"/></port>
  <port name="Other" binding="tns:B"/></service>
</definitions>)";
    const WsdlDocument d = WsdlDocument::Parse(wsdl);
    const WsdlPort* p = d.FindPort(QStringLiteral("S"), QStringLiteral("P"));
    ASSERT_TRUE(p);
    EXPECT_EQ(d.Services[0].Ports.size(), 1u); // the port without a SOAP address is no SOAP port
    EXPECT_EQ(p->Address, QStringLiteral("http://127.0.0.1:1/p"));
    EXPECT_EQ(p->PortType, QStringLiteral("PT"));
    const WsdlOperation* op = p->FindOperation(QStringLiteral("op"));
    ASSERT_TRUE(op);
    // This operation states no style of its own and takes rpc from the binding.
    EXPECT_EQ(op->Style, SoapStyle::Rpc);
    EXPECT_EQ(op->Use, SoapUse::Encoded);
    EXPECT_EQ(op->SoapAction, QStringLiteral("urn:act"));
    EXPECT_EQ(op->Namespace, QStringLiteral("urn:test:rpc"));
    ASSERT_EQ(op->Input.size(), 1u);
    EXPECT_EQ(op->Input[0].Name, QStringLiteral("a"));
    const WsdlOperation* dop = p->FindOperation(QStringLiteral("dop"));
    EXPECT_EQ(dop->Style, SoapStyle::Document);
    EXPECT_EQ(dop->Use, SoapUse::Literal);
    // The prefix x is declared on the root, so resolving it on the part has to look through the
    // enclosing elements.
    EXPECT_EQ(dop->Input[0].Element, (QualifiedName{QStringLiteral("urn:test:el"), QStringLiteral("op")}));

    QByteArray broken = wsdl;
    // The text to replace includes the start of the address element, so just the port P is
    // changed. The other port would not do: it is skipped before its binding is looked up.
    broken.replace("binding=\"tns:B\"><soap:address", "binding=\"tns:Missing\"><soap:address");
    EXPECT_THROW(WsdlDocument::Parse(broken), ESoapError);
    // The name is right but the element is in no namespace, which is not enough.
    EXPECT_THROW(WsdlDocument::Parse("<definitions/>"), ESoapError);
    EXPECT_THROW(WsdlDocument::Parse("<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><d>&e;</d>"),
                 ESoapError);
}

TEST(SoapRuntime, ClientSendsUtf8WithAnEmptyActionAndSortsOutAnswers)
{
    testsupport::LoopbackHttpServer server;
    std::string contentType, action, body;
    // Chooses the server's next answer. It is changed between calls, when no request is under way.
    int mode = 0;
    server.Server.Post("/p", [&](const httplib::Request& req, httplib::Response& res) {
        contentType = req.get_header_value("Content-Type");
        action = req.get_header_value("SOAPAction");
        body = req.body;
        const QByteArray ok = Envelope("<r:getResponse xmlns:r=\"urn:test\"><result>7</result></r:getResponse>");
        const QByteArray fault = Envelope("<s:Fault><faultcode>s:Server</faultcode><faultstring>kaputt</faultstring></s:Fault>");
        switch (mode) {
        case 0: res.set_content(ok.toStdString(), "text/xml"); break;
        // SOAP 1.1 sends faults with HTTP status 500, so the client must look into the body of a
        // 500 before it takes it for a transport error.
        case 1: res.status = 500; res.set_content(fault.toStdString(), "text/xml"); break;
        case 2: res.status = 500; res.set_content("<html>oops</html>", "text/html"); break;
        case 3: res.status = 404; break;
        default: res.set_content("garbage", "text/xml"); break;
        }
    });
    // Has to come before the WSDL is built, since the port's address contains the number of the
    // port the server was given.
    ASSERT_GT(server.Start(), 0);
    const QByteArray wsdl = QStringLiteral(R"(<definitions xmlns="http://schemas.xmlsoap.org/wsdl/" xmlns:soap="http://schemas.xmlsoap.org/wsdl/soap/" xmlns:tns="urn:test">
 <message name="in"><part name="s" type="xsd:string"/></message><message name="out"><part name="result" type="xsd:long"/></message>
 <portType name="PT"><operation name="get"><input message="tns:in"/><output message="tns:out"/></operation></portType>
 <binding name="B" type="tns:PT"><soap:binding style="rpc"/><operation name="get"><soap:operation soapAction=""/>
  <input><soap:body use="encoded" namespace="urn:test"/></input></operation></binding>
 <service name="S"><port name="P" binding="tns:B"><soap:address location="%1"/></port></service></definitions>)")
                                .arg(QString::fromStdString(server.Url("/p")))
                                .toUtf8();
    HttpClient http;
    http.SetTimeoutMs(5000);
    SoapClient client(http, WsdlDocument::Parse(wsdl), QStringLiteral("S"), QStringLiteral("P"), Types(), kTypesNs);
    const SoapOperation get{QStringLiteral("get"), {{QStringLiteral("s"), QStringLiteral("string")}}, QStringLiteral("long")};
    EXPECT_EQ(client.Invoke(get, {SoapValue::String(QStringLiteral("Grüße"))}).Integer, 7);
    EXPECT_EQ(contentType, "text/xml; charset=utf-8");
    // SOAP 1.1 wants the action in quotes, so an empty one is sent as two quote characters and not
    // as an empty header.
    EXPECT_EQ(action, "\"\"");
    // The umlauts must be in the body as UTF-8 bytes, not as character references, to match the
    // charset in the header.
    EXPECT_NE(body.find("Grüße"), std::string::npos);
    mode = 1;
    EXPECT_THROW(client.Invoke(get, {SoapValue::String({})}), ESoapFault);
    mode = 2;
    // The status is the same as for the fault before, but the body is HTML and holds no fault, so
    // the HTTP error is what gets reported.
    EXPECT_THROW(client.Invoke(get, {SoapValue::String({})}), ENetError);
    mode = 3;
    EXPECT_THROW(client.Invoke(get, {SoapValue::String({})}), ENetError);
    mode = 4;
    // The status is 200 here, so the error comes from reading the body and is a SOAP error, not a
    // network one.
    EXPECT_THROW(client.Invoke(get, {SoapValue::String({})}), ESoapError);
    // The WSDL above describes just "get", so there is no operation of this name to call.
    const SoapOperation missing{QStringLiteral("nothing"), {}, QString()};
    EXPECT_THROW(client.Invoke(missing, {}), ESoapError);
    // The handler refers to the strings and the mode, which are destroyed before the server
    // because they were declared after it, so the server is stopped first.
    server.Stop();
}
