// The writer in process: virtual ports over pseudo-terminals, the registry's list of them,
// jobs taking physical and virtual ports, their handles and their end.

#include "kartiva/gps/gpswriter/GPSWriter.h"
#include "kartiva/gps/nmea/NMEAProtocol.h"
#include "kartiva/gps/nmea/tests/ReceiverFake.h"
#include "kartiva/gps/receivers/tests/RemoteEnvironment.h"
#include "platform/registry/Registry.h"
#include "platform/serial/SerialPortList.h"
#include "platform/serial/tests/PtyPair.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <poll.h>
#include <set>
#include <unistd.h>

namespace {

const QDateTime kNow(QDate(2026, 12, 27), QTime(11, 0, 0), Qt::UTC);

// The position reaches the sentences as degrees and minutes: 51.3397 is 51 degrees and 0.3397 * 60
// = 20.382 minutes, written 5120.3820; 12.3731 gives 22.386 minutes, written 1222.3860.
ComPtr<TReceiverFake> MovingReceiver()
{
    ComPtr<TReceiverFake> r(new TReceiverFake);
    r->Features = kAllFeatures;
    r->Status = 2;
    r->Quality = 1;
    r->SatsForFix = 5;
    r->Lat = 51.3397;
    r->Lon = 12.3731;
    r->Alt = 113;
    return r;
}

// Reads fd until text holds what, or 5 s passed.
QByteArray ReadUntil(int fd, const QByteArray& what)
{
    QByteArray text;
    // The result may hold more than the text sought, or lack it when time runs out, so callers
    // check it themselves.
    const QDeadlineTimer deadline(5000);
    while (!text.contains(what) && !deadline.hasExpired()) {
        pollfd p {fd, POLLIN, 0};
        // Waits in steps of 100 ms, so that the deadline is looked at even when nothing arrives.
        if (::poll(&p, 1, 100) > 0) {
            char buf[1024];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0)
                text.append(buf, n);
        }
    }
    return text;
}

// A call that throws nothing gives a text of its own, which makes the comparison fail instead of
// passing unnoticed.
QString ErrorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const Exception& e) {
        return e.Message();
    }
    return QStringLiteral("<no error>");
}

QStringList RegisteredNames()
{
    TRegistry reg;
    QStringList names;
    // The false asks for the key not to be created, so looking leaves the registry as it was; a
    // missing key gives an empty list.
    if (reg.OpenKey(QString::fromLatin1(SVirtualPortsKey), false))
        reg.GetValueNames(names);
    return names;
}

class GPSWriter : public ::testing::Test {
protected:
    // Two pseudo-terminals stand for the physical ports, the time is fixed and the pause after a
    // sentence is 1 ms instead of 500, so jobs write quickly and predictably.
    GPSWriter() : env_(QStringLiteral(WRITER_REGISTRY_DIR))
    {
        TWriterEnvironment e;
        e.ListPorts = [this] { return QStringList{a_.SlavePath(), b_.SlavePath()}; };
        e.NowUtc = [] { return kNow; };
        e.WaitMs = 1;
        SetWriterEnvironment(e);
    }
    // The port list function refers to this fixture, so it is replaced before the fixture goes
    // away.
    ~GPSWriter() override { SetWriterEnvironment({}); }

    TRemoteEnvironment env_;
    testsupport::TPtyPair a_, b_;
};

} // namespace

TEST_F(GPSWriter, VirtualPortsAreAddedKeptAndRecreated)
{
    {
        // w is the only reference that lasts, so the end of this block also ends the writer.
        ComPtr<IGPSWriter> w = TGPSWriter::Shared();
        EXPECT_EQ(TGPSWriter::Shared().Get(), w.Get());
        EXPECT_EQ(StringsOf(w->ListPhysicalPorts().Get()), (QStringList{a_.SlavePath(), b_.SlavePath()}));
        w->AddVirtualPort(QStringLiteral("NMEA1"));
        const QString path = VirtualPortDir() + QStringLiteral("/NMEA1");
        EXPECT_TRUE(QFileInfo(path).isSymLink());
        EXPECT_EQ(RegisteredNames(), QStringList{QStringLiteral("NMEA1")});

        // "nmea1" is refused because names are compared without regard to case. The tab is a
        // control character, and it also separates the names in StartWriting's list.
        const struct {
            QString Name;
            const char* Message;
        } refused[] = {
            {a_.SlavePath(), "Physical interface with this name already exists"},
            {QStringLiteral("nmea1"), "Virtual interface with this name already exists"},
            {QStringLiteral("a/b"), "Invalid name for a virtual interface"},
            {QStringLiteral(".."), "Invalid name for a virtual interface"},
            {QStringLiteral(""), "Invalid name for a virtual interface"},
            {QStringLiteral("tab\there"), "Invalid name for a virtual interface"},
            {QString(65, u'x'), "Invalid name for a virtual interface"},
        };
        for (const auto& r : refused)
            EXPECT_EQ(ErrorOf([&] { w->AddVirtualPort(r.Name); }), QString::fromUtf8(r.Message)) << r.Name.toStdString();
        EXPECT_EQ(ErrorOf([&] { w->DeleteVirtualPort(QStringLiteral("NMEA2")); }),
                  QStringLiteral("Virtual interface does not exist"));
        // The error reaches a late-bound client with the class as source.
        try {
            OleCall(w.Get(), QStringLiteral("DeleteVirtualPort"), {Variant(QStringLiteral("NMEA2"))});
            ADD_FAILURE();
        } catch (const EOleException& e) {
            EXPECT_EQ(e.Source(), QStringLiteral("KartivaGPSWriter.GPSWriter"));
            EXPECT_EQ(e.ErrorCode(), E_UNEXPECTED);
            EXPECT_EQ(e.Message(), QStringLiteral("Virtual interface does not exist"));
        }
        // Added as "Extra" and deleted as "extra": the lookup ignores case, and the link that goes
        // is the one with the original spelling.
        w->AddVirtualPort(QStringLiteral("Extra"));
        w->DeleteVirtualPort(QStringLiteral("extra"));
        EXPECT_EQ(StringsOf(w->ListVirtualPorts().Get()), QStringList{QStringLiteral("NMEA1")});
        EXPECT_FALSE(QFileInfo::exists(VirtualPortDir() + QStringLiteral("/Extra")));
    }
    // Gone with the writer, made again by the next one; a physical port's name is not.
    EXPECT_FALSE(QFileInfo(VirtualPortDir() + QStringLiteral("/NMEA1")).isSymLink());
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(QString::fromLatin1(SVirtualPortsKey), false));
        reg.WriteString(a_.SlavePath(), QString());
    }
    ComPtr<IGPSWriter> w = TGPSWriter::Shared();
    EXPECT_EQ(StringsOf(w->ListVirtualPorts().Get()), QStringList{QStringLiteral("NMEA1")});
    EXPECT_TRUE(QFileInfo(VirtualPortDir() + QStringLiteral("/NMEA1")).isSymLink());
    // NMEA1 and the physical path written above: the new writer makes no port for the second, but
    // leaves its entry in the registry.
    EXPECT_EQ(RegisteredNames().size(), 2);
}

TEST_F(GPSWriter, JobsTakePortsOnceAndWriteToThem)
{
    ComPtr<IGPSWriter> w = TGPSWriter::Shared();
    w->AddVirtualPort(QStringLiteral("NMEA1"));
    // b is held by another program.
    platform::serial::TSerialPort other(b_.SlavePath());
    other.Open();

    ComPtr<TReceiverFake> r = MovingReceiver();
    QString used;
    // One name of each kind: a free physical port, a virtual port in other case, an unknown name
    // and a port in use.
    const QString ports = a_.SlavePath() + u'\t' + QStringLiteral("nmea1") + u'\t' + QStringLiteral("XYZ") + u'\t' +
                          b_.SlavePath();
    const int32_t first = w->StartWriting(ports, r.Get(), used);
    // The unknown and the busy port are left out without an error, and the virtual port comes back
    // in its registered spelling.
    EXPECT_EQ(used, a_.SlavePath() + QStringLiteral("\tNMEA1"));
    EXPECT_GE(first, 1);
    // One below the largest int32_t; together with the lower bound this rules out zero and
    // negative handles.
    EXPECT_LE(first, 2147483646);

    // Each job its own receiver, whose calls only its thread makes.
    ComPtr<TReceiverFake> r2 = MovingReceiver(), r3 = MovingReceiver();
    // The old text shows that the argument is overwritten. The first job holds both usable ports,
    // so this one gets none but still has a handle.
    QString used2 = QStringLiteral("old");
    const int32_t second = w->StartWriting(ports, r2.Get(), used2);
    EXPECT_EQ(used2, QString());
    EXPECT_NE(second, first);
    QString used3;
    const int32_t third = w->StartWriting(QString(), r3.Get(), used3);
    EXPECT_EQ(used3, QString());
    EXPECT_EQ(std::set<int32_t>({first, second, third}).size(), 3u);

    // The physical port gets the sentences.
    const QByteArray out = ReadUntil(a_.Master(), "$GPGGA");
    // Reading stopped at the first $GPGGA, so the RMC sentence has to come ahead of it or in the
    // same chunk.
    EXPECT_TRUE(out.contains("$GPRMC,110000.000,A,5120.3820,N,1222.3860,E")) << out.constData();
    // Another program reads the virtual port.
    const int fd = ::open(QFile::encodeName(VirtualPortDir() + QStringLiteral("/NMEA1")).constData(),
                          O_RDONLY | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    TNMEAProtocol reader;
    int ggas = 0;
    reader.OnGGA = [&](TNMEAProtocol*, const TGGAData& d) {
        ++ggas;
        // The latitude keeps the sentence's form, 51 degrees and 20.382 minutes, and is not turned
        // into decimal degrees.
        EXPECT_NEAR(d.Latitude, 5120.382, 1e-3);
    };
    const QDeadlineTimer deadline(5000);
    // A chunk ends wherever the read did, so a sentence may be spread over two Feed calls. Waiting
    // for a second GGA shows that the job keeps on writing.
    while (ggas < 2 && !deadline.hasExpired())
        reader.Feed(ReadUntil(fd, "\n"));
    EXPECT_GE(ggas, 2);

    // Stopping joins the thread: nothing is written after it.
    w->StopWriting(first);
    pollfd p {a_.Master(), POLLIN, 0};
    // Empties what was written before the stop, so the 50 ms poll below can only see later bytes.
    while (::poll(&p, 1, 0) > 0) {
        char buf[1024];
        if (::read(a_.Master(), buf, sizeof buf) <= 0)
            break;
    }
    // Read without a lock, since the job's thread, the one that calls the receiver, has ended by
    // now.
    const int reads = r->FeatureReads;
    EXPECT_EQ(::poll(&p, 1, 50), 0);
    EXPECT_EQ(r->FeatureReads, reads);
    w->StopWriting(second);
    w->StopWriting(third);
    // An unknown handle does nothing; the freed ports go to the next job.
    w->StopWriting(first);
    QString again;
    const int32_t fourth = w->StartWriting(ports, r.Get(), again);
    EXPECT_EQ(again, a_.SlavePath() + QStringLiteral("\tNMEA1"));
    // A freed handle is not given out again at once, so a late StopWriting with it does not end
    // the new job.
    EXPECT_NE(fourth, first);
    // Deleting a port a job writes to takes it from the job first.
    w->DeleteVirtualPort(QStringLiteral("NMEA1"));
    // The job outlives the loss of one port and still has to be stopped by its handle.
    EXPECT_EQ(dynamic_cast<TGPSWriter*>(w.Get())->JobCount(), 1);
    w->StopWriting(fourth);
    ::close(fd);
}

TEST_F(GPSWriter, AVirtualPortTellsWhenAProgramOpensAndClosesIt)
{
    ComPtr<TVSPort> port(new TVSPort);
    EXPECT_TRUE(port->Setup());
    std::mutex lock;
    std::condition_variable changed;
    std::vector<bool> events;
    // Set before CreatePort, because the watcher started there reads it without a lock; the lock
    // inside guards events, which both threads use.
    port->OnOpenClose = [&](TVSPort*, bool opened) {
        std::lock_guard g(lock);
        events.push_back(opened);
        changed.notify_all();
    };
    auto waitFor = [&](size_t n) {
        std::unique_lock g(lock);
        // The condition is tested before waiting, so an event that came earlier is not missed;
        // after 5 s the result is false.
        return changed.wait_for(g, std::chrono::seconds(5), [&] { return events.size() >= n; });
    };
    ASSERT_TRUE(port->CreatePort(QStringLiteral("Watch")));
    // A control holds one port at a time: with the master open, a second name is refused.
    EXPECT_FALSE(port->CreatePort(QStringLiteral("Twice")));
    // Nobody reads: writes are dropped, never blocking.
    const QByteArray big(64 * 1024, 'x');
    // 256 KiB in all, and each write still gives true, since bytes that nobody takes count as
    // dropped and not as failed.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(port->Write(big.constData(), big.size()));
    const int fd = ::open(QFile::encodeName(port->Path()).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    // The opening must be seen before the close below: the watcher compares states, so a visit
    // that falls between two looks would leave no event.
    ASSERT_TRUE(waitFor(1));
    ::close(fd);
    ASSERT_TRUE(waitFor(2));
    EXPECT_EQ(events, (std::vector<bool>{true, false}));
    // By dispatch id, as the writer's contract has it.
    const char text[] = "AB";
    // Only the address travels in the call, so text has to stay alive until it returns.
    EXPECT_TRUE(DispInvoke(port.Get(), 3, DISPATCH_METHOD,
                           {Variant(int64_t(reinterpret_cast<intptr_t>(text))), Variant(int32_t(2))})
                    .AsBoolean());
    DispInvoke(port.Get(), 12, DISPATCH_PROPERTYPUT, {Variant(true)});
    EXPECT_TRUE(port->Get_DeleteOnExit());
    EXPECT_TRUE(DispInvoke(port.Get(), 2, DISPATCH_METHOD).AsBoolean());
    EXPECT_FALSE(QFileInfo::exists(VirtualPortDir() + QStringLiteral("/Watch")));
}

TEST_F(GPSWriter, AProgramUsingARecreatedPortKeepsTheWriter)
{
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(QString::fromLatin1(SVirtualPortsKey), true));
        // The value's name is the port's name and its data stays empty. Written by hand, it makes
        // the writer recreate the port without a call to AddVirtualPort.
        reg.WriteString(QStringLiteral("KEEP"), QString());
    }
    ComPtr<IGPSWriter> w = TGPSWriter::Shared();
    auto* writer = dynamic_cast<TGPSWriter*>(w.Get());
    const QString path = VirtualPortDir() + QStringLiteral("/KEEP");
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    const ULONG before = writer->RefCount();
    const QDeadlineTimer opened(5000);
    // The watcher notices the opening a little later on its own thread, so the count is watched
    // instead of being checked once.
    while (writer->RefCount() == before && !opened.hasExpired())
        std::this_thread::yield();
    EXPECT_EQ(writer->RefCount(), before + 1);
    // From here only the reference taken for the open port keeps the writer; closing fd has to end
    // it and remove the link.
    w = nullptr;
    // Still there for the program that reads its port.
    EXPECT_TRUE(QFileInfo(path).isSymLink());
    ::close(fd);
    const QDeadlineTimer closed(5000);
    while (QFileInfo(path).isSymLink() && !closed.hasExpired())
        std::this_thread::yield();
    EXPECT_FALSE(QFileInfo(path).isSymLink());
}

// A job naming "COM1" writes to the first UART of the port list.
TEST_F(GPSWriter, AComNameFindsTheUartItStandsFor)
{
    QTemporaryDir devices;
    const QString uart = devices.filePath(QStringLiteral("ttyS0"));
    // The link gives the pseudo-terminal a UART's name, so COM1 can be resolved to it while the
    // test reads the other end.
    ASSERT_TRUE(QFile::link(a_.SlavePath(), uart));
    const platform::serial::TSerialPortSources saved = platform::serial::SerialPortSources();
    // Only the device folder and the last source change, so the lookup finds the ttyS0 made here
    // and not one of the machine's.
    platform::serial::SetSerialPortSources({saved.TtyClassDir, devices.path(), {}});
    TWriterEnvironment e;
    // The list has to offer the same path that COM1 resolves to, hence an environment other than
    // the fixture's.
    e.ListPorts = [uart] { return QStringList{uart}; };
    e.NowUtc = [] { return kNow; };
    e.WaitMs = 1;
    SetWriterEnvironment(e);
    {
        ComPtr<IGPSWriter> w = TGPSWriter::Shared();
        ComPtr<TReceiverFake> r = MovingReceiver();
        QString used;
        const int32_t job = w->StartWriting(QStringLiteral("COM1"), r.Get(), used);
        // The job reports the device's path, not the COM name it was asked for.
        EXPECT_EQ(used, uart);
        EXPECT_TRUE(ReadUntil(a_.Master(), "$GPGGA").contains("$GPRMC,110000.000,A,5120.3820,N,1222.3860,E"));
        w->StopWriting(job);
    }
    // The sources are shared by the whole process, so they are put back for later tests, after the
    // writer above has gone.
    platform::serial::SetSerialPortSources(saved);
}
