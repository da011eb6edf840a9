// An independent SOAP client against the fixture: python3-zeep reads the fixture's
// document/literal WSDL and calls five operations; the answers are the expected ones, and
// our client's request bodies for the same calls equal zeep's after canonical XML
// (xmllint --c14n), namespace prefixes aside.

#include "modules/dbserver/tests/ServerTestSupport.h"
#include "platform/xml/XmlDom.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace orvelasoap;
using platform::xml::XmlDocument;
using platform::xml::XmlElement;

namespace {

// Run with -c, so argv[1] is the WSDL address. The challenge from requestAccess goes into logon,
// and the session from logon into the two album calls, so the order is fixed. The answer to
// listIds may be an object with an item member, a plain list or None; the getattr line turns each
// into a list. One JSON object on standard output carries all results back to the test.
const char* const kZeepScript = R"PY(
import json, sys
import zeep
client = zeep.Client(sys.argv[1])
sessions = client.bind('OrvelaService', 'SessionsServiceIFPort')
albums = client.bind('OrvelaService', 'AlbumsServiceIFPort')
out = {}
v = sessions.serverVersion()
out['version'] = [v.major, v.minor, v.revision, v.build]
challenge = sessions.requestAccess()
out['challenge'] = challenge.hex()
sid = sessions.logon(challenge, bytes(16), 'anna', 'geheim', 60)
out['session'] = sid
ids = albums.listIds(sid, {'filterProperties': {'item': [{'key': 'Name', 'value': 'Sommer'}]},
                           'identifiers': {'item': []}, 'state': 0})
ids = list(getattr(ids, 'item', ids) or [])
out['ids'] = ids
album = albums.getById(sid, ids[0])
out['name'] = album.name
out['useFolders'] = album.useFolders
print(json.dumps(out))
)PY";

// The element below soap:Body as canonical XML, then written with every name as
// {namespace}local, so that the prefixes the two clients chose do not count.
QString Canonical(const QByteArray& Envelope, const QString& Folder, const QString& Name)
{
    const XmlDocument doc = XmlDocument::Parse(Envelope);
    const XmlElement body = doc.Root().FirstChild(QStringLiteral("Body"));
    // The call element is taken out of its envelope, so headers and the envelope's own form play
    // no part in the comparison.
    const XmlElement call = body.FirstChild();
    const QString file = Folder + u'/' + Name + QStringLiteral(".xml");
    // xmllint reads from a file, so the caller must give each body a name of its own within
    // Folder.
    XmlDocument::ParseText(call.Xml(false)).SaveToFile(file);
    QProcess xmllint;
    xmllint.start(QStringLiteral("xmllint"), {QStringLiteral("--c14n"), file});
    if (!xmllint.waitForFinished(10000) || xmllint.exitCode() != 0)
        return QStringLiteral("xmllint failed: ") + QString::fromUtf8(xmllint.readAllStandardError());
    const XmlDocument c14n = XmlDocument::Parse(xmllint.readAllStandardOutput());
    // A std::function, because the lambda calls itself for the children. An element x:id in
    // namespace u with the text 5 becomes <{u}id>5</>. Text is written only for elements without
    // children, so indentation between child elements does not count.
    std::function<QString(const XmlElement&)> write = [&](const XmlElement& e) {
        QString s = QStringLiteral("<{") + e.NamespaceUri() + u'}' + e.Name();
        QStringList attrs = e.AttributeNames();
        // Sorted by name, so that the order in which a client wrote its attributes makes no
        // difference.
        attrs.sort();
        for (const QString& a : attrs)
            s += u' ' + a + u'=' + e.Attribute(a);
        s += u'>';
        if (!e.FirstChild())
            s += e.Text();
        for (XmlElement c = e.FirstChild(); c; c = c.NextSibling())
            s += write(c);
        return s + QStringLiteral("</>");
    };
    return write(c14n.Root());
}

} // namespace

TEST(ZeepInterop, ZeepCallsTheDocumentLiteralFixtureAndSendsWhatWeSend)
{
    ASSERT_TRUE(QFile::exists(QStringLiteral("/usr/bin/python3")));
    QProcess probe;
    // Importing the module alone first separates a missing installation, reported with the script
    // to run, from a failure of the interop calls themselves.
    probe.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import zeep")});
    ASSERT_TRUE(probe.waitForFinished(30000));
    ASSERT_EQ(probe.exitCode(), 0) << "python3-zeep is missing: run scripts/install-deps";

    ServerTestClient c(true);
    // Read from the model, so that both clients can be checked against it. Both must receive this
    // same challenge, since it is sent back in logon and would otherwise make the two bodies
    // differ.
    const QByteArray challenge = c.Server.WithModel([](albumserver::AlbumServerModel& m) { return m.Challenge; });
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcess zeep;
    zeep.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(kZeepScript), c.Server.WsdlUrl()});
    ASSERT_TRUE(zeep.waitForFinished(60000));
    ASSERT_EQ(zeep.exitCode(), 0) << zeep.readAllStandardError().toStdString();
    const QJsonObject out = QJsonDocument::fromJson(zeep.readAllStandardOutput()).object();
    EXPECT_EQ(out.value(QStringLiteral("version")).toArray(), (QJsonArray{7, 3, 1, 0}));
    EXPECT_EQ(out.value(QStringLiteral("challenge")).toString(), QString::fromLatin1(challenge.toHex()));
    // Kept for our own album calls further down, whose bodies carry the session.
    const int64_t session = out.value(QStringLiteral("session")).toInteger();
    EXPECT_GT(session, 0);
    EXPECT_EQ(out.value(QStringLiteral("ids")).toArray(), (QJsonArray{qint64(c.Album)}));
    EXPECT_EQ(out.value(QStringLiteral("name")).toString(), QStringLiteral("Sommer"));
    EXPECT_TRUE(out.value(QStringLiteral("useFolders")).toBool());
    // Taken before the records are cleared for our client's turn. The five are serverVersion,
    // requestAccess, logon, listIds and getById, in the script's order.
    const std::vector<albumserver::AlbumServerFixture::Received> zeepCalls = c.Server.Calls();
    ASSERT_EQ(zeepCalls.size(), 5u);
    EXPECT_TRUE(c.Server.Violations().isEmpty()) << c.Server.Violations().join(u'\n').toStdString();

    // The same calls through our client; listIds and getById in zeep's session.
    c.Server.ClearRecords();
    // The calls must come in the same order and with the same values as in the script, because the
    // bodies are compared index by index.
    const SoftwareVersion v = c.Services->Sessions().serverVersion();
    EXPECT_EQ(v.major, 7);
    const QByteArray ours = c.Services->Sessions().requestAccess();
    EXPECT_EQ(ours, challenge);
    // This logon opens another session, whose number is only checked to be positive. Using it
    // below would put a different session into the bodies than zeep sent. The 16 zero bytes match
    // bytes(16) in the script.
    EXPECT_GT(c.Services->Sessions().logon(ours, QByteArray(16, '\0'), QStringLiteral("anna"), QStringLiteral("geheim"), 60), 0);
    // Only the name is set; the other members keep their defaults, which must be written like the
    // empty identifiers and state 0 that the script passes.
    BaseFilter filter;
    filter.filterProperties.push_back({QStringLiteral("Name"), QStringLiteral("Sommer")});
    const std::vector<int64_t> ids = c.Services->Albums().listIds(session, filter);
    // Asserted, not just expected, because the next call uses ids[0].
    ASSERT_EQ(ids, std::vector<int64_t>{c.Album});
    EXPECT_EQ(c.Services->Albums().getById(session, ids[0]).name, QStringLiteral("Sommer"));
    const std::vector<albumserver::AlbumServerFixture::Received> ourCalls = c.Server.Calls();
    ASSERT_EQ(ourCalls.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(ourCalls[i].Operation, zeepCalls[i].Operation);
        // The index in the file names, ours0 and zeep0 up to ours4 and zeep4, keeps the files in
        // the shared folder apart.
        EXPECT_EQ(Canonical(ourCalls[i].Body, dir.path(), QStringLiteral("ours%1").arg(i)),
                  Canonical(zeepCalls[i].Body, dir.path(), QStringLiteral("zeep%1").arg(i)))
            << ourCalls[i].Operation.toStdString() << "\nours: " << ourCalls[i].Body.toStdString()
            << "\nzeep: " << zeepCalls[i].Body.toStdString();
    }
}
