// Serial ports on pseudo-terminal pairs: settings as the driver keeps them, the busy error
// of a port held elsewhere, one write per frame, received-data events on the main thread
// and on the reader thread; the port list from a tty class folder made by the test.

#include "platform/com/ComObj.h"
#include "platform/serial/SerialPort.h"
#include "platform/serial/SerialPortList.h"
#include "platform/serial/tests/PtyPair.h"
#include "platform/testing/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

using namespace platform::serial;

// Speed and stop bits are checked through an open port, data bits and parity through the two
// conversion functions alone.
TEST(SerialPort, SettingsAsTheDriverKeepsThem)
{
    testsupport::TPtyPair pty;
    ASSERT_TRUE(pty.Ok());
    // The two differ in one case: one and a half stop bits go in and two come back.
    struct TCase {
        TSerialSettings set;
        TSerialSettings expected;
    };
    // Together the rows use every data size and every parity. 14400 and 256000 are not in the
    // termios table, so they go through SetCustomSpeed.
    const TCase cases[] = {
        {{TBaudRate::br4800, TDataBits::db8, TParity::None, TStopBits::One},
         {TBaudRate::br4800, TDataBits::db8, TParity::None, TStopBits::One}},
        {{TBaudRate::br110, TDataBits::db7, TParity::Even, TStopBits::Two},
         {TBaudRate::br110, TDataBits::db7, TParity::Even, TStopBits::Two}},
        {{TBaudRate::br115200, TDataBits::db6, TParity::Odd, TStopBits::One},
         {TBaudRate::br115200, TDataBits::db6, TParity::Odd, TStopBits::One}},
        {{TBaudRate::br9600, TDataBits::db5, TParity::Mark, TStopBits::OnePointFive},
         {TBaudRate::br9600, TDataBits::db5, TParity::Mark, TStopBits::Two}},
        {{TBaudRate::br14400, TDataBits::db8, TParity::Space, TStopBits::One},
         {TBaudRate::br14400, TDataBits::db8, TParity::Space, TStopBits::One}},
        {{TBaudRate::br256000, TDataBits::db8, TParity::None, TStopBits::One},
         {TBaudRate::br256000, TDataBits::db8, TParity::None, TStopBits::One}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(int(c.set.BaudRate));
        TSerialPort port(pty.SlavePath(), c.set);
        port.Open();
        // The pseudo-terminal keeps speed and stop bits; size and parity through termios.
        const TSerialSettings got = port.AppliedSettings();
        EXPECT_EQ(got.BaudRate, c.expected.BaudRate);
        EXPECT_EQ(got.StopBits, c.expected.StopBits);
        // An empty termios is enough, as SettingsToTermios clears or sets each flag checked here.
        // The speed is not compared, because TermiosToSettings just returns the number it is
        // given.
        termios t {};
        SettingsToTermios(c.set, t);
        const TSerialSettings flags = TermiosToSettings(t, int32_t(c.set.BaudRate));
        EXPECT_EQ(flags.DataBits, c.expected.DataBits);
        EXPECT_EQ(flags.Parity, c.expected.Parity);
        EXPECT_EQ(flags.StopBits, c.expected.StopBits);
        EXPECT_FALSE(t.c_cflag & CRTSCTS);
        EXPECT_FALSE(t.c_iflag & (IXON | IXOFF));
        port.Close();
    }
}

// One process is enough for this test: flock locks belong to the open file, so two opens conflict
// even within the same program.
TEST(SerialPort, APortHeldElsewhereIsBusy)
{
    testsupport::TPtyPair pty;
    ASSERT_TRUE(pty.Ok());
    TSerialPort first(pty.SlavePath());
    first.Open();
    TSerialPort second(pty.SlavePath());
    try {
        second.Open();
        FAIL() << "opened twice";
    } catch (const ESerialError& e) {
        // An ordinary user is refused by open itself because of TIOCEXCL, the superuser by flock;
        // both ways have to end in this text and EBUSY.
        EXPECT_EQ(e.Message(), QString("Serial port %1 is in use by another program").arg(pty.SlavePath()));
        EXPECT_EQ(e.Code(), EBUSY);
    }
    // The pair keeps its own slave descriptor open, so the terminal lives on and the next open
    // relies on Close having lifted the exclusive mode as well as the lock.
    first.Close();
    // Also shows that a failed Open leaves the object fit for another try.
    EXPECT_NO_THROW(second.Open());
}

TEST(SerialPort, FramesAndReceivedData)
{
    testsupport::TPtyPair pty;
    ASSERT_TRUE(pty.Ok());
    {
        // This port lives in a block of its own so that it is closed before the second one opens
        // the same slave, which would otherwise be busy.
        TSerialPort port(pty.SlavePath());
        port.Open();
        const QByteArray frame = "$GPGSA,A,1,,,,,,,,,,,,,,,,*32\r\n";
        port.Write(frame);
        EXPECT_EQ(pty.Read(frame.size()), frame);

        // Main thread: the event comes from the event loop, the handler reads.
        QByteArray got;
        // Can be set after Open in this mode, since the notifier fires only while events are
        // processed below.
        port.OnRxChar = [&](TSerialPort* sender) { got += sender->ReadAll(); };
        ASSERT_TRUE(pty.Write("hello "));
        ASSERT_TRUE(pty.Write("world"));
        const QDeadlineTimer deadline(5000);
        // The two writes may arrive in one event or in several, so the loop collects until all 11
        // bytes (6 + 5) are there or the time is up.
        while (got.size() < 11 && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_EQ(got, "hello world");
    }
    // Reader thread: the data comes on the port's own thread.
    std::mutex lock;
    // The lock, the condition and the buffer are declared before the port, so they outlive it: its
    // destructor joins the thread that uses them.
    std::condition_variable arrived;
    QByteArray got;
    TSerialPort port(pty.SlavePath());
    port.SetEventMode(TSerialPort::TEventMode::ReaderThread);
    // Set before Open, which starts the thread that calls it.
    port.OnData = [&](TSerialPort*, const QByteArray& data) {
        std::lock_guard guard(lock);
        got += data;
        arrived.notify_all();
    };
    port.Open();
    ASSERT_TRUE(pty.Write("threaded"));
    std::unique_lock guard(lock);
    // The predicate is tested before waiting, so data that arrived earlier is not missed; 8 is the
    // length of "threaded".
    arrived.wait_for(guard, std::chrono::seconds(5), [&] { return got.size() >= 8; });
    EXPECT_EQ(got, "threaded");
    // Close joins the reader, which may be waiting for this lock in OnData; holding it here could
    // block both for good.
    guard.unlock();
    port.Close(); // ends the reader thread
    EXPECT_FALSE(port.IsOpen());
}

TEST(SerialPortList, ListsExistingPortsAndVirtualOnes)
{
    QTemporaryDir dir;
    // A null type leaves the file out, as for a driver without serial core, and the port then
    // counts as present.
    auto entry = [&](const QString& name, bool device, const char* type) {
        QDir(dir.path()).mkpath(name);
        if (device)
            QDir(dir.path()).mkpath(name + "/device");
        if (type) {
            QFile f(dir.filePath(name + "/type"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(type);
        }
    };
    entry("ttyS1", true, "4\n");
    entry("ttyS0", true, "4\n");
    entry("ttyS2", true, "0\n"); // no UART at that address
    entry("ttyUSB0", true, nullptr);
    entry("ttyACM0", true, nullptr);
    entry("tty1", false, nullptr); // a virtual console
    entry("ptmx", false, nullptr);
    // The sources are shared by the whole process, so each test that replaces them puts the old
    // ones back.
    const TSerialPortSources saved = SerialPortSources();
    // /dev/ttyS0 is also in the class folder, to show that a duplicate is listed once.
    SetSerialPortSources({dir.path(), "/dev", [] { return QStringList{"/dev/pts/9", "/dev/ttyS0"}; }});
    // ttyS2 drops out for its type 0, tty1 and ptmx for lack of a device entry; the rest is in
    // text order, not in the order of creation.
    EXPECT_EQ(ListSerialPorts(),
              QStringList({"/dev/pts/9", "/dev/ttyACM0", "/dev/ttyS0", "/dev/ttyS1", "/dev/ttyUSB0"}));

    SetSerialPortSources({dir.filePath("missing"), "/dev", {}});
    try {
        ListSerialPorts();
        FAIL() << "no error";
    } catch (const EOleException& e) {
        EXPECT_EQ(e.Message(), "Registry access error when trying to open the list of assigned COM ports");
        EXPECT_EQ(e.Source(), "ComPort");
    }
    SetSerialPortSources(saved);
    EXPECT_NO_THROW(ListSerialPorts()); // the machine's own list
}

// Stored "COMn" names open the n-th UART; the name stays as it was given.
TEST(SerialPort, ComNamesOpenTheUartTheyStandFor)
{
    // The last six names do not fit the COM pattern and must come back unchanged.
    const std::pair<const char*, const char*> names[] = {
        {"COM1", "/dev/ttyS0"},        {"com2", "/dev/ttyS1"},   {"COM10", "/dev/ttyS9"},
        {"\\\\.\\COM12", "/dev/ttyS11"}, {"COM3:", "/dev/ttyS2"},  {"COM0", "COM0"},
        {"COM", "COM"},                {"COM2x", "COM2x"},       {"/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"NMEA1", "NMEA1"},            {"", ""}};
    for (const auto& [name, path] : names)
        EXPECT_EQ(SerialDevicePath(QString::fromLatin1(name)), QString::fromLatin1(path)) << name;

    testsupport::TPtyPair pty;
    ASSERT_TRUE(pty.Ok());
    QTemporaryDir dev;
    ASSERT_TRUE(QFile::link(pty.SlavePath(), dev.filePath("ttyS2")));
    const TSerialPortSources saved = SerialPortSources();
    SetSerialPortSources({saved.TtyClassDir, dev.path(), {}});
    TSerialPort port("COM3");
    EXPECT_NO_THROW(port.Open());
    EXPECT_EQ(port.Device(), "COM3");
    port.Write("$GPGLL\r\n");
    EXPECT_EQ(pty.Read(8), QByteArray("$GPGLL\r\n"));
    TSerialPort missing("COM9");
    try {
        missing.Open();
        ADD_FAILURE() << "opened";
    } catch (const ESerialError& e) {
        // COM9 becomes ttyS8, which the folder lacks. The message shows both the given name and
        // the path tried, since they differ.
        EXPECT_EQ(e.Message(), QString("Cannot open serial port COM9 (%1/ttyS8): No such file or directory").arg(dev.path()));
        EXPECT_EQ(e.Code(), ENOENT);
    }
    SetSerialPortSources(saved);
}
