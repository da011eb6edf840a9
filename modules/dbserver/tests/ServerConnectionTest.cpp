// The connection to an album server: its descriptor, its log (read back by a reader of the
// value tags written in Python), the challenge-response logon checked against hashlib, the
// keep-alive on a fake clock, the exception filter and the release.

#include "modules/dbserver/tests/ConnectionTestSupport.h"

#include "common/base/XClasses.h"
#include "platform/registry/Registry.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTimer>
#include <QTimerEvent>

using namespace orvelasrv;

namespace {

// The log's entries as Python reads them from the tag table (6: short string, 12: long
// string, 20: UTF-8 string); each line "tag<TAB>text" without the time stamp.
QStringList ReadLog(const QString& File)
{
    // The raw literal keeps its backslashes, so Python and not C++ turns '\r\n' into the line end.
    // A tag 6 entry has one length byte, tags 12 and 20 a little-endian 32-bit length. Each entry
    // must end in CR LF and separate its stamp from the message by two spaces. An unknown tag or a
    // broken entry ends the script with a nonzero exit code, which the caller reports along with
    // stderr.
    static const char* const reader = R"(
import struct, sys
data = open(sys.argv[1], 'rb').read()
i = 0
out = []
while i < len(data):
    tag = data[i]; i += 1
    if tag == 6:
        n = data[i]; i += 1; text = data[i:i+n].decode('latin-1')
    elif tag in (12, 20):
        n = struct.unpack('<I', data[i:i+4])[0]; i += 4
        text = data[i:i+n].decode('utf-8' if tag == 20 else 'latin-1')
    else:
        raise SystemExit('unknown tag %d at %d' % (tag, i - 1))
    i += n
    assert text.endswith('\r\n'), text
    stamp, sep, message = text[:-2].partition('  ')
    assert sep and stamp, text
    out.append('%d\t%s' % (tag, message))
sys.stdout.buffer.write('\n'.join(out).encode('utf-8'))
)";
    QProcess py;
    py.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromLatin1(reader), File});
    // EXPECT instead of ASSERT, because a fatal assertion can only stand in a function returning
    // void.
    EXPECT_TRUE(py.waitForFinished(20000));
    EXPECT_EQ(py.exitCode(), 0) << py.readAllStandardError().constData();
    return QString::fromUtf8(py.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

// Python's view of the logon: the challenge's bits moved by the permutation, XORed with
// the mask, MD5 by hashlib.
QByteArray PythonResponse(const QByteArray& Challenge, const TLogonKey& Key)
{
    // Bits are counted from the lowest of each byte: with p[10] = 3, bit 2 of byte 1 moves to bit
    // 3 of byte 0. Just the first 128 bits of the challenge are read, so a shorter one would raise
    // an IndexError.
    static const char* const script = R"(
import hashlib, sys
c, p, m = (bytes.fromhex(a) for a in sys.argv[1:4])
w = bytearray(16)
for i in range(128):
    if c[i // 8] >> (i % 8) & 1:
        w[p[i] // 8] |= 1 << (p[i] % 8)
print(hashlib.md5(bytes(a ^ b for a, b in zip(w, m))).hexdigest())
)";
    // The three byte arrays travel as hex text in the arguments. The exit code is not looked at
    // here: a script that fails prints nothing to stdout, and the empty result trips the caller's
    // check for 16 bytes.
    QProcess py;
    py.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromLatin1(script),
                                         QString::fromLatin1(Challenge.toHex()), QString::fromLatin1(Key.Permutation.toHex()),
                                         QString::fromLatin1(Key.Mask.toHex())});
    EXPECT_TRUE(py.waitForFinished(20000));
    return QByteArray::fromHex(py.readAllStandardOutput().trimmed());
}

// Delivers the timeout synchronously through the timer's own event handler, so no test waits 30
// real seconds. The timer must be active, since the event has to carry its current id.
void FireTimer(QTimer* Timer)
{
    QTimerEvent e(Timer->timerId());
    QCoreApplication::sendEvent(Timer, &e);
}

} // namespace

TEST_F(ConnectionTest, DescriptorDefaultsLogNamesAndProxyText)
{
    // Without "Log" no file appears; without "Connection" the interval is 30 s and the
    // server is told 60 s.
    {
        const ComPtr<TOrvelaServerSrv> c = Connect(Descriptor());
        EXPECT_TRUE(c->LogFileName().isEmpty());
        EXPECT_EQ(c->KeepAliveTimer()->interval(), 30000);
        // The server must hold the session for twice the ping interval, so that a ping arrives
        // well before it expires.
        EXPECT_EQ(Server.WithModel([&](albumserver::AlbumServerModel& m) { return m.Sessions.at(c->SessionId()).TimeoutSeconds; }), 60);
    }
    EXPECT_EQ(QDir(Dir.path()).entryList({QStringLiteral("*.log")}, QDir::Files), QStringList());
    // Timeout 0 would be a ping flood: the default holds; a real value is halved.
    struct Row {
        const char* Timeout;
        int Interval;
    };
    // The interval is half the timeout in milliseconds: 90 s gives 45000. Zero, negative and empty
    // values fall back to 30000.
    for (const Row& r : {Row{"0", 30000}, Row{"-5", 30000}, Row{"90", 45000}, Row{"", 30000}}) {
        const ComPtr<TOrvelaServerSrv> c =
            Connect(Descriptor(QStringLiteral("<Connection Timeout=\"%1\"/>").arg(QLatin1String(r.Timeout))));
        EXPECT_EQ(c->KeepAliveTimer()->interval(), r.Interval) << r.Timeout;
    }
    // An existing log stays untouched; the new one takes "-2", then "-3".
    const QString log = Dir.filePath(QStringLiteral("session.log"));
    {
        // The block closes the file, so its content is on disk before a connection looks for a
        // free log name.
        QFile old(log);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old log");
    }
    const QString withLog = Descriptor(QStringLiteral("<Log FileName=\"%1\"/>").arg(log));
    {
        // Both connections live at the same time and share one descriptor, so each has to find its
        // own free name.
        const ComPtr<TOrvelaServerSrv> c2 = Connect(withLog);
        const ComPtr<TOrvelaServerSrv> c3 = Connect(withLog);
        EXPECT_EQ(c2->LogFileName(), Dir.filePath(QStringLiteral("session-2.log")));
        EXPECT_EQ(c3->LogFileName(), Dir.filePath(QStringLiteral("session-3.log")));
    }
    QFile old(log);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("old log"));

    EXPECT_EQ(ProxyFromText(QStringLiteral("proxy:8080")).Host, QStringLiteral("proxy"));
    EXPECT_EQ(ProxyFromText(QStringLiteral("proxy:8080")).Port, 8080);
    // Port 0 stands for a text that names no port.
    EXPECT_EQ(ProxyFromText(QStringLiteral("proxy")).Port, 0);
    EXPECT_THROW(ProxyFromText(QStringLiteral("proxy:80x")), EConvertError);

    // A descriptor without WSDL address fails clearly, before any request.
    try {
        Connect(Descriptor({}, false));
        ADD_FAILURE() << "connected without WSDL address";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("WSDL"))) << e.Message().toStdString();
    }
}

TEST_F(ConnectionTest, LogHoldsTheMessagesInOrderWithoutThePassword)
{
    const QString log = Dir.filePath(QStringLiteral("orvela.log"));
    {
        // The connection ends with this block, because the last four expected entries are written
        // only during its release.
        const ComPtr<TOrvelaServerSrv> c = Connect(Descriptor(QStringLiteral("<Log FileName=\"%1\"/>").arg(log)));
        c->KeepAlive();
        // The 802 fault makes the call end in EAbort, and its text reaches the log as the entry
        // with the umlaut.
        Server.ScriptFault(QStringLiteral("getPoolSize"), 802);
        EXPECT_THROW(c->GetPoolSize(1), EAbort);
        // 300 characters exceed the 255 that a single length byte can express, which forces the
        // long string tag 12.
        c->WriteLog(QString(300, u'x'));
    }
    QFile raw(log);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QByteArray bytes = raw.readAll();
    // The search runs over the raw bytes, not the parsed entries, and also covers the password
    // written as hex digits.
    EXPECT_FALSE(bytes.contains("geheim-7Q"));
    EXPECT_FALSE(bytes.contains(QStringLiteral("geheim-7Q").toUtf8().toHex()));

    const QStringList entries = ReadLog(log);
    const int64_t session = 5001;
    // The list is compared verbatim, spelling and order included, so a changed log text or a moved
    // step in logon or release must be changed here too. Plain short texts carry tag 6, the umlaut
    // needs UTF-8 and so tag 20.
    const QStringList expected = {
        QStringLiteral("6\tLog started"),
        QStringLiteral("6\tWarning: the password travels over plain http to the album server"),
        QStringLiteral("6\tSessionTimer created (Interval=30000)"),
        QStringLiteral("6\tLoged on"),
        QStringLiteral("6\tFCurrentUser created"),
        QStringLiteral("6\tServer connected"),
        QStringLiteral("6\tPing (%1)").arg(session),
        QStringLiteral("20\tException occured: Ungültige Session"),
        QStringLiteral("12\t") + QString(300, u'x'),
        QStringLiteral("6\tDestroying server"),
        QStringLiteral("6\tSessionTimer disabled"),
        QStringLiteral("6\tSessionTimer destroyed"),
        QStringLiteral("6\tLoged off from server"),
    };
    EXPECT_EQ(entries, expected);
}

TEST_F(ConnectionTest, WithoutTheLogonKeyNoLogonIsSent)
{
    {
        TRegistry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(reg.DeleteKey(QLatin1String(SLogonKeyPath)));
    }
    try {
        Connect(Descriptor());
        ADD_FAILURE() << "logged on without the key";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QLatin1String(SLogonKeyMissing));
    }
    EXPECT_EQ(CallsOf(QStringLiteral("logon")), 0);
    // A damaged setting (no permutation) fails the same way.
    TLogonKey bad = TestLogonKey();
    // Two source bits now share one target and another target is never reached, so the table is no
    // permutation. Check reports this as a non-empty text, and Save refuses to store the key.
    bad.Permutation[5] = bad.Permutation[6];
    EXPECT_FALSE(bad.Check().isEmpty());
    EXPECT_THROW(bad.Save(), Exception);
}

TEST_F(ConnectionTest, LogonResponseIsHashlibsAndTheFixtureAcceptsIt)
{
    const TLogonKey key = TestLogonKey();
    // The all-zero challenge leaves just the mask to be hashed, the all-ones challenge the
    // inverted mask. Neither depends on the permutation; the mixed patterns do.
    const QList<QByteArray> challenges = {QByteArray(16, '\0'), QByteArray(16, '\xff'),
                                          QByteArray::fromHex("0123456789abcdeffedcba9876543210"),
                                          QByteArray::fromHex("8000000000000000000000000000000001"),
                                          QByteArray::fromHex("deadbeef00000000000000000000cafe")};
    for (const QByteArray& c : challenges) {
        const QByteArray expected = PythonResponse(c, key);
        ASSERT_EQ(expected.size(), 16);
        EXPECT_EQ(LogonResponse(c, key).toHex(), expected.toHex()) << c.toHex().constData();
        Server.WithModel([&](albumserver::AlbumServerModel& m) {
            // The model sends this challenge and accepts Python's digest as the answer, so a
            // successful logon proves the value that really went over the wire. The digest is
            // captured by copy because the model keeps the function after this lambda has
            // returned.
            m.Challenge = c;
            m.Response = [expected](const QByteArray&) { return expected; };
            return 0;
        });
        const ComPtr<TOrvelaServerSrv> conn = Connect(Descriptor());
        EXPECT_NE(conn->SessionId(), 0);
        EXPECT_EQ(conn->GetCurrentUser()->GetAttribute(QStringLiteral("LOGINNAME")).AsString(), QStringLiteral("anna"));
    }
    // Fifteen bytes cannot be transformed: a clear failure, no logon.
    Server.ClearRecords();
    Server.WithModel([](albumserver::AlbumServerModel& m) {
        m.Challenge = QByteArray(15, '\x11');
        return 0;
    });
    try {
        Connect(Descriptor());
        ADD_FAILURE() << "logged on with a short challenge";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("too short"))) << e.Message().toStdString();
    }
    EXPECT_EQ(CallsOf(QStringLiteral("logon")), 0);
}

TEST_F(ConnectionTest, KeepAliveOnTheTimerAndOnTransfers)
{
    const ComPtr<TOrvelaServerSrv> c = Connect(Descriptor());
    const int64_t session = c->SessionId();
    // The connection owns the timer, so the pointer is good only as long as c lives.
    QTimer* timer = c->KeepAliveTimer();
    ASSERT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 30000);
    Server.ClearRecords();
    FireTimer(timer);
    ASSERT_EQ(CallsOf(QStringLiteral("ping")), 1);
    for (const auto& call : Server.Calls())
        if (call.Operation == u"ping")
            EXPECT_TRUE(call.Body.contains(QByteArray::number(qlonglong(session))));

    // A transfer pings when an interval has passed since the last ping: at once for the
    // first one after logon.
    const ComPtr<TOrvelaServerSrv> fresh = Connect(Descriptor());
    Server.ClearRecords();
    EXPECT_EQ(fresh->Get(Server.WsdlUrl()).Status, 200);
    EXPECT_EQ(CallsOf(QStringLiteral("ping")), 1);
    // The clock counts in days, so this is 29 s since the last ping, one short of the interval.
    // The next step makes it 30.5 s, and the transfer pings again.
    Clock += 29.0 / 86400;
    EXPECT_EQ(fresh->Get(Server.WsdlUrl()).Status, 200);
    EXPECT_EQ(CallsOf(QStringLiteral("ping")), 1);
    Clock += 1.5 / 86400;
    EXPECT_EQ(fresh->Get(Server.WsdlUrl()).Status, 200);
    EXPECT_EQ(CallsOf(QStringLiteral("ping")), 2);
}

TEST_F(ConnectionTest, InvalidSessionStopsTheKeepAliveButNotTheCalls)
{
    const ComPtr<TOrvelaServerSrv> c = Connect(Descriptor());
    const int64_t session = c->SessionId();
    // The scripted fault answers a single call: the same request succeeds at the end of this
    // connection's checks.
    Server.ScriptFault(QStringLiteral("serverVersion"), 802);
    EXPECT_THROW(c->GetServerVersion(), EAbort);
    // The filter has already shown the server's text to the client, so the caller gets the silent
    // EAbort.
    EXPECT_EQ(Client->Shown, QStringList{QStringLiteral("Ungültige Session")});
    EXPECT_FALSE(c->KeepAliveTimer()->isActive());
    Server.ClearRecords();
    EXPECT_EQ(c->GetPoolSize(0), 5);
    // Moving to the first user makes the collection fetch its ids, and that request must still
    // carry the old session number.
    c->GetUsers()->First();
    bool sawSession = false;
    for (const auto& call : Server.Calls())
        if (call.Operation == u"listIds")
            sawSession = call.Body.contains(QByteArray::number(qlonglong(session)));
    EXPECT_TRUE(sawSession);
    EXPECT_EQ(c->GetServerVersion(), QStringLiteral("7.3.1.0"));
    // 801 (expired) stops the timer too.
    const ComPtr<TOrvelaServerSrv> d = Connect(Descriptor());
    Server.ScriptFault(QStringLiteral("getPoolSize"), 801);
    EXPECT_THROW(d->GetPoolSize(0), EAbort);
    EXPECT_FALSE(d->KeepAliveTimer()->isActive());
}

TEST_F(ConnectionTest, FailingLogoffIsShownOnceAndEverythingIsFreed)
{
    {
        const ComPtr<TOrvelaServerSrv> c = Connect(Descriptor());
        ComPtr<IOrvelaUsers> users = c->GetUsers();
        // The fault has to be scripted before the block ends, as the release sends the logoff.
        // Locals go in reverse order, so users is released before c.
        Server.ScriptFault(QStringLiteral("logoff"), 1101);
    }
    // The fault must not escape from the release; it arrives as one message. The fatal assertion
    // also guards the index below.
    ASSERT_EQ(Client->Shown.size(), 1);
    EXPECT_EQ(Client->Shown[0], QStringLiteral("Nicht genügend Rechte"));
    EXPECT_EQ(CallsOf(QStringLiteral("logoff")), 1);
}

TEST_F(ConnectionTest, NoPasswordInErrorsOrMessages)
{
    // A wrong password fails with the server's text, which names no password.
    try {
        // Only the server's own exception type with code 701 passes; any other exception escapes
        // the handler and fails the test.
        Connect(Descriptor(), QStringLiteral("falsch-1234"));
        ADD_FAILURE() << "logged on with a wrong password";
    } catch (const orvelasoap::AbstractServerException& e) {
        EXPECT_EQ(e.statusCode, 701);
        EXPECT_FALSE(e.Message().contains(QStringLiteral("falsch-1234")));
    }
}

TEST_F(ConnectionTest, AHangingLogonEndsAtTheDescriptorsTimeOut)
{
    // The delay of 1600 ms outlasts the one-second timeout of the descriptor. Were the limit not
    // applied to the logon, the call would succeed late and reach ADD_FAILURE.
    Server.ScriptDelay(QStringLiteral("logon"), 1600);
    try {
        Connect(Descriptor(QStringLiteral("<Connection Timeout=\"1\"/>")));
        ADD_FAILURE() << "a hanging logon succeeded";
    } catch (const Exception& e) {
        EXPECT_FALSE(e.Message().isEmpty());
        EXPECT_FALSE(e.Message().contains(QStringLiteral("geheim-7Q")));
    }
}
