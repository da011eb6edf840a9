// The receiver server frame in process: sharing by configuration, counted Start/Stop, the
// writer hook-up through a recording writer, log pages and the server window.

#include "kartiva/gps/receivers/ReceiverServer.h"
#include "kartiva/gps/receivers/simulation/SimulationReceiver.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QTabWidget>

namespace {

// Runs the receiver and module base classes against fakes that only record what reaches them.
// GetReceiver on the fixture's module ends in a TFakeReceiver, whose device hooks write to a
// TDeviceLog, while the installed factory hands out writers that note their calls in a TWriterLog.
// The tests read those two logs, the receiver list and the window's pages. Window and writer
// factory are installed before the module is made and taken back only after it is released.
constexpr Guid IID_IRecordingWriter = "{8D31DCB9-E6EF-4496-BD85-008BEB53F011}"_guid;

// The writer's two members that receivers use, as the writer declares them.
class IRecordingWriter : public IDispatch {
public:
    using Base = IDispatch;
    static constexpr Guid IID = IID_IRecordingWriter;
    static const TDispTable& DispTable()
    {
        // Built on the first call and kept for the rest of the process. Callers that go by number
        // rely on 200 and 201 staying with these two methods.
        static const TDispTable table(IID_IRecordingWriter, QStringLiteral("IGPSWriter"),
                                      {
                                          DispMethod("StartWriting", 200, &IRecordingWriter::StartWriting,
                                                     {"ports", "receiver", P::Out("usedPorts")}),
                                          DispMethod("StopWriting", 201, &IRecordingWriter::StopWriting, {"handle"}),
                                      });
        return table;
    }
    virtual int32_t StartWriting(const QString& ports, IDispatch* receiver, QString& usedPorts) = 0;
    virtual void StopWriting(int32_t handle) = 0;

protected:
    // Protected and not virtual, so nobody can delete a writer through this interface; its life is
    // left to the reference count.
    ~IRecordingWriter() = default;
};

// Kept outside the writer because a writer may be gone, together with its receiver, by the time a
// test reads the calls.
struct TWriterLog {
    QStringList Calls;
    int Made = 0;
};

class TRecordingWriter : public TAutoObject<IRecordingWriter> {
public:
    // Counting here shows that a writer was made even if StartWriting is never called on it.
    explicit TRecordingWriter(TWriterLog& log) : log_(log) { ++log_.Made; }
    int32_t StartWriting(const QString& ports, IDispatch* receiver, QString& usedPorts) override
    {
        log_.Calls << QStringLiteral("StartWriting %1 %2").arg(ports).arg(receiver ? "receiver" : "nil");
        usedPorts = ports;
        // An arbitrary handle, which must come back in WriterJob() and in "StopWriting 4711".
        return 4711;
    }
    void StopWriting(int32_t handle) override { log_.Calls << QStringLiteral("StopWriting %1").arg(handle); }

private:
    TWriterLog& log_;
};

// A device that counts its opening and closing and may refuse to open.
struct TDeviceLog {
    // The two counters only grow, while Open is the present state; together they show a second
    // opening that Open alone would hide.
    int Opened = 0;
    int Closed = 0;
    bool Refuse = false;
    bool Open = false;
};

class TFakeReceiver : public TGPSReceiverBase<IGPSInternalReceiver> {
public:
    TFakeReceiver(IUnknown* module, const QString& appName, const QString& ports, TDeviceLog& device)
        : TGPSReceiverBase(module, appName, ports, true, QStringLiteral("FotariumTest.GPSReceiver")), device_(device)
    {
    }
    // Teardown has to run while the object is still a TFakeReceiver: from a base destructor,
    // virtual calls would no longer reach the CloseDevice and FreeDevice below.
    ~TFakeReceiver() override { Teardown(); }
    int32_t Get_Features() override { return 0; }
    int32_t Get_Status() override { return device_.Open ? 1 : -1; }
    int32_t Get_DGPSStatus() override { return 0; }
    int32_t Get_Quality() override { return 0; }
    int32_t Get_SatsInView() override { return 0; }
    int32_t Get_SatsForFix() override { return 0; }
    float Get_PDOP() override { return 0; }
    float Get_HDOP() override { return 0; }
    float Get_VDOP() override { return 0; }
    ComPtr<ISatConstellation> Get_SatConstellation() override { return nullptr; }
    float Get_Speed() override { return 0; }
    float Get_Track() override { return 0; }
    void GetCoordinates(double& lat, double& lon, double& alt) override { lat = lon = alt = 0; }
    int32_t ExtendedFeatures() override { return 0; }
    ComPtr<IGPSWaypoints> DownloadWaypoints(IProgressWindow*) override { return nullptr; }
    ComPtr<IGPSRoutes> DownloadRoutes(IProgressWindow*) override { return nullptr; }
    ComPtr<IGPSTrackLogs> DownloadTrackLogs(IProgressWindow*) override { return nullptr; }

protected:
    void OpenDevice() override
    {
        // Thrown before the log is touched, so a refused attempt leaves Opened and Open as they
        // were.
        if (device_.Refuse)
            throw EOleException(QStringLiteral("Port cannot be opened"), E_UNEXPECTED, QStringLiteral("Navix (GARMIN)"));
        ++device_.Opened;
        device_.Open = true;
    }
    void CloseDevice() override
    {
        ++device_.Closed;
        device_.Open = false;
    }
    void FreeDevice() override
    {
        // A device already closed by Stop is skipped, which keeps Closed from counting it twice.
        if (device_.Open)
            CloseDevice();
    }

private:
    TDeviceLog& device_;
};

class TFakeModule : public TGPSModuleBase<IGPSModule> {
public:
    explicit TFakeModule(TDeviceLog& device) : TGPSModuleBase(QStringLiteral("FotariumTest.GPSModule")), device_(device) {}
    void ConfigReceiver(QString&) override {}

protected:
    ComPtr<IGPSInternalReceiver> CreateReceiver(const QString& appName, const QString&, const QString& ports) override
    {
        // The configuration goes unused, since telling receivers apart by it is GetReceiver's
        // work. Receivers of one module share one device log, so its counts run across them.
        return ComPtr<IGPSInternalReceiver>(new TFakeReceiver(static_cast<IGPSModule*>(this), appName, ports, device_));
    }

private:
    TDeviceLog& device_;
};

class Frame : public ::testing::Test {
protected:
    Frame() : window_(QStringLiteral("GPS-Module: \"Garmin\""), QSize(449, 301), true)
    {
        SetServerWindow(&window_);
        // The factory captures this fixture, so it must be replaced before the fixture dies; the
        // one before it is kept for that.
        previousWriter_ = SetWriterFactory([this] {
            return ComPtr<IDispatch>(static_cast<IRecordingWriter*>(new TRecordingWriter(writer_)));
        });
        module_ = ComPtr<IGPSModule>(new TFakeModule(device_));
    }
    ~Frame() override
    {
        // The module goes first, while the window and the writer factory it may still need are in
        // place.
        module_ = nullptr;
        SetWriterFactory(previousWriter_);
        SetServerWindow(nullptr);
    }

    // The fakes hold both logs by reference, so the logs must outlive every receiver and writer.
    TDeviceLog device_;
    TWriterLog writer_;
    TReceiverServerWindow window_;
    TWriterFactory previousWriter_;
    ComPtr<IGPSModule> module_;
};

} // namespace

TEST_F(Frame, ConfigurationsEqualButForCaseShareOneReceiverAndItsPage)
{
    // isVisibleTo tells whether the widget would show if the window did, so these checks work
    // before show() is called.
    EXPECT_TRUE(window_.NoApplicationLabel()->isVisibleTo(&window_));
    EXPECT_FALSE(window_.Pages()->isVisibleTo(&window_));
    ComPtr<IGPSInternalReceiver> first = module_->GetReceiver(QStringLiteral("Fotarium"), QStringLiteral("COM2;0"), {});
    // Differs in case and in application name, yet yields the same object; the single page keeps
    // the name of the first caller.
    ComPtr<IGPSInternalReceiver> second = module_->GetReceiver(QStringLiteral("Atlas"), QStringLiteral("com2;0"), {});
    EXPECT_EQ(first.Get(), second.Get());
    EXPECT_EQ(ReceiverList().Count(), 1);
    ASSERT_EQ(window_.Pages()->count(), 1);
    EXPECT_EQ(window_.Pages()->tabText(0), QStringLiteral("Fotarium"));
    EXPECT_TRUE(window_.Pages()->isVisibleTo(&window_));

    ComPtr<IGPSInternalReceiver> other = module_->GetReceiver(QStringLiteral("Atlas"), QStringLiteral("COM3;0"), {});
    EXPECT_NE(other.Get(), first.Get());
    ASSERT_EQ(window_.Pages()->count(), 2);
    // Log is reached by a cast across to the TReceiverCore base of the same object, which works
    // because the receiver lives in this process.
    dynamic_cast<TReceiverCore*>(other.Get())->Log(QStringLiteral("$GPGGA,..."));
    QListWidget* lines = window_.Pages()->widget(1)->findChild<QListWidget*>();
    ASSERT_NE(lines, nullptr);
    EXPECT_EQ(lines->currentRow(), 0);

    window_.show();
    // The picture goes to the working directory, which must therefore be writable for the test to
    // pass.
    const QString shot = QDir::currentPath() + QStringLiteral("/receiver-server-window.png");
    EXPECT_TRUE(window_.grab().save(shot));

    // Releasing one receiver takes its page and entry only.
    other = nullptr;
    EXPECT_EQ(window_.Pages()->count(), 1);
    EXPECT_EQ(window_.Pages()->tabText(0), QStringLiteral("Fotarium"));
    // Both pointers hold the same receiver, so its entry and page go only once the two are empty.
    first = second = nullptr;
    EXPECT_EQ(ReceiverList().Count(), 0);
    EXPECT_EQ(window_.Pages()->count(), 0);
    EXPECT_TRUE(window_.NoApplicationLabel()->isVisibleTo(&window_));
}

// Two Starts and one Stop leave a count of 1 and the device open; the second Stop brings it to 0
// and closes it.
TEST_F(Frame, StartAndStopAreCounted)
{
    ComPtr<IGPSInternalReceiver> r = module_->GetReceiver(QStringLiteral("App"), QStringLiteral("COM1;0"), {});
    r->Start();
    r->Start();
    r->Stop();
    EXPECT_TRUE(device_.Open);
    EXPECT_EQ(device_.Opened, 1);
    r->Stop();
    EXPECT_FALSE(device_.Open);
    EXPECT_EQ(device_.Closed, 1);
    r->Stop(); // nothing to do, no error
    EXPECT_EQ(device_.Closed, 1);
    // The surplus Stop must not take the count to -1, or the next Start would only reach 0.
    EXPECT_EQ(dynamic_cast<TReceiverCore*>(r.Get())->StartCount(), 0);
}

TEST_F(Frame, AFailedFirstStartIsNotCounted)
{
    ComPtr<IGPSInternalReceiver> r = module_->GetReceiver(QStringLiteral("App"), QStringLiteral("COM1;0"), {});
    device_.Refuse = true;
    EXPECT_THROW(r->Start(), EOleException);
    // Were the failed attempt counted, the next Start would make the count 2 without opening the
    // device, and a single Stop would not close it.
    EXPECT_EQ(dynamic_cast<TReceiverCore*>(r.Get())->StartCount(), 0);
    // The next Start opens the device for real; one Stop closes it again.
    device_.Refuse = false;
    r->Start();
    EXPECT_TRUE(device_.Open);
    r->Stop();
    EXPECT_FALSE(device_.Open);
}

TEST_F(Frame, TheWriterJobRunsFromFirstStartToLastStop)
{
    // Without output ports no writer is made, even when the receiver runs.
    ComPtr<IGPSInternalReceiver> none = module_->GetReceiver(QStringLiteral("App"), QStringLiteral("A"), {});
    none->Start();
    none->Stop();
    EXPECT_EQ(writer_.Made, 0);

    const QString ports = QStringLiteral("COM5\tCOM6");
    ComPtr<IGPSInternalReceiver> r = module_->GetReceiver(QStringLiteral("App"), QStringLiteral("B"), ports);
    // The writer is made by GetReceiver already, before any Start; the job itself begins with the
    // first Start.
    EXPECT_EQ(writer_.Made, 1);
    r->Start();
    r->Start();
    EXPECT_EQ(dynamic_cast<TReceiverCore*>(r.Get())->WriterJob(), 4711);
    r->Stop();
    // Still a single call after two Starts and one Stop: the job follows the count, just as the
    // device does.
    EXPECT_EQ(writer_.Calls, QStringList{QStringLiteral("StartWriting COM5\tCOM6 receiver")});
    r->Stop();
    EXPECT_EQ(writer_.Calls, (QStringList{QStringLiteral("StartWriting COM5\tCOM6 receiver"),
                                          QStringLiteral("StopWriting 4711")}));

    // Released without Stop: the job ends and the device closes with the object.
    writer_.Calls.clear();
    r->Start();
    r = nullptr;
    EXPECT_EQ(writer_.Calls, (QStringList{QStringLiteral("StartWriting COM5\tCOM6 receiver"),
                                          QStringLiteral("StopWriting 4711")}));
    // The other receiver shares this log but was stopped earlier, so Open speaks for the released
    // one.
    EXPECT_FALSE(device_.Open);
}

TEST_F(Frame, AWriterThatCannotBeMadeFailsGetReceiver)
{
    // Needs no undoing here, because the fixture's destructor puts back the factory that was set
    // before its own.
    SetWriterFactory([]() -> ComPtr<IDispatch> { throw EOleSysError(REGDB_E_CLASSNOTREG); });
    EXPECT_THROW(module_->GetReceiver(QStringLiteral("App"), QStringLiteral("C"), QStringLiteral("COM5")),
                 EOleSysError);
    // A receiver that fails while being set up must leave neither a list entry nor a page behind.
    EXPECT_EQ(ReceiverList().Count(), 0);
    EXPECT_EQ(window_.Pages()->count(), 0);
}

// The switch counts bare or after one "-" or "/", in any position; a double dash is not accepted.
TEST(ServerSwitches, DebugInAnyFormAndCase)
{
    const struct {
        QStringList Args;
        bool Debug;
    } cases[] = {
        {{QStringLiteral("debug")}, true},
        {{QStringLiteral("-DEBUG")}, true},
        {{QStringLiteral("-Embedding"), QStringLiteral("/Debug")}, true},
        {{QStringLiteral("--debug")}, false},
        {{QStringLiteral("-Embedding")}, false},
        {{}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CheckDebugSwitch(c.Args), c.Debug) << c.Args.join(u' ').toStdString();
}
