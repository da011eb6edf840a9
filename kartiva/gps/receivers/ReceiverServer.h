#pragma once
// What the receiver server programs share: the process-wide list of receiver objects
// shared by configuration string, the counted Start/Stop with the hook-up of the NMEA
// writer, the module and receiver bases, the server window with one log page per
// receiver, and the program's start and end.

#include "kartiva/gpsintf/KartivaGPS_TLB.h"
#include "platform/com/ComLocalServer.h"

#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QListWidget;
class QTabWidget;

// The NMEA writer, created late bound by its ProgID.
inline constexpr const char* SGPSWriterProgID = "KartivaGPSWriter.GPSWriter";
using TWriterFactory = std::function<ComPtr<IDispatch>()>;
// Replaces how receivers make their writer (empty: by ProgID again); answers the previous.
TWriterFactory SetWriterFactory(TWriterFactory factory);

// Keeps the server process alive while it lives (module and receiver objects).
class TServerObjectRef {
public:
    TServerObjectRef();
    ~TServerObjectRef();
    TServerObjectRef(const TServerObjectRef&) = delete;
    TServerObjectRef& operator=(const TServerObjectRef&) = delete;
};

class TReceiverCore;

// The receivers of the process by configuration string, compared without regard to case.
// The list does not own them: a receiver leaves it when it is destroyed.
class TReceiverList {
public:
    TReceiverCore* Find(const QString& config) const;
    void Add(const QString& config, TReceiverCore* receiver);
    void Remove(TReceiverCore* receiver);
    int Count() const { return int(entries_.size()); }

private:
    std::vector<std::pair<QString, TReceiverCore*>> entries_;
};

TReceiverList& ReceiverList();

// The server window: one log page per receiver in pcReceivers, "No application logged
// on" while there is none.
class TReceiverServerWindow : public QWidget {
public:
    TReceiverServerWindow(const QString& caption, QSize size, bool withPages);
    QWidget* AddReceiverPage(const QString& caption);
    void RemoveReceiverPage(QWidget* page);
    void AddLogLine(QWidget* page, const QString& text);
    QTabWidget* Pages() const { return pcReceivers; }
    QLabel* NoApplicationLabel() const { return Label1; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QLabel* Label1 = nullptr;
    QTabWidget* pcReceivers = nullptr;
};

// The process's window (null in tests that make none).
TReceiverServerWindow* ServerWindow();
void SetServerWindow(TReceiverServerWindow* window);

// The state every receiver object has, and the counted Start and Stop. The device part
// is the derived class's.
class TReceiverCore {
public:
    // withPage: adds a log page named after the application (Garmin and NMEA servers).
    TReceiverCore(IUnknown* module, const QString& appName, const QString& outputPorts, bool withPage);
    virtual ~TReceiverCore();
    TReceiverCore(const TReceiverCore&) = delete;
    TReceiverCore& operator=(const TReceiverCore&) = delete;

    int StartCount() const { return startCount_; }
    int32_t WriterJob() const { return writerJob_; }
    const QString& OutputPorts() const { return outputPorts_; }
    QWidget* LogPage() const { return page_; }
    void Log(const QString& text);

protected:
    // Counted: only the first Start opens the device (and starts the writer job), only the
    // last Stop closes it. A Start whose open fails is not counted.
    void CountedStart(IGPSInternalReceiver* self);
    void CountedStop();
    virtual void OpenDevice() = 0;
    virtual void CloseDevice() = 0;
    // Frees the device when the object goes; runs first in the derived destructor.
    virtual void FreeDevice() {}
    // The destructor's steps; the derived destructor calls it first.
    void Teardown();

private:
    TServerObjectRef serverRef_;
    ComPtr<IUnknown> module_;
    QString outputPorts_;
    ComPtr<IDispatch> writer_;
    int32_t writerJob_ = 0;
    int startCount_ = 0;
    QWidget* page_ = nullptr;
    bool tornDown_ = false;
};

// Base of a server's receiver class: the counted Start/Stop, the members that do
// nothing, errors as COM errors with the class's ProgID as source.
template <class Intf>
class TGPSReceiverBase : public TAutoObject<Intf>, public TReceiverCore {
public:
    TGPSReceiverBase(IUnknown* module, const QString& appName, const QString& outputPorts, bool withPage,
                     QString progId)
        : TReceiverCore(module, appName, outputPorts, withPage), progId_(std::move(progId))
    {
    }
    void Start() override { CountedStart(this); }
    void Stop() override { CountedStop(); }
    void UploadWaypoints(IGPSWaypoints*, IProgressWindow*) override {}
    void UploadRoutes(IGPSRoutes*, IProgressWindow*) override {}
    void UploadTrackLogs(IGPSTrackLogs*, IProgressWindow*) override {}

protected:
    QString ErrorSource() const override { return progId_; }

private:
    QString progId_;
};

// Base of a server's module class: GetReceiver shares one receiver per configuration.
template <class Intf>
class TGPSModuleBase : public TAutoObject<Intf> {
public:
    explicit TGPSModuleBase(QString progId) : progId_(std::move(progId)) {}

    ComPtr<IGPSInternalReceiver> GetReceiver(const QString& appName, const QString& config,
                                             const QString& outputPorts) override
    {
        if (TReceiverCore* found = ReceiverList().Find(config))
            return ComPtr<IGPSInternalReceiver>(dynamic_cast<IGPSInternalReceiver*>(found));
        ComPtr<IGPSInternalReceiver> made = CreateReceiver(appName, config, outputPorts);
        ReceiverList().Add(config, dynamic_cast<TReceiverCore*>(made.Get()));
        return made;
    }

protected:
    virtual ComPtr<IGPSInternalReceiver> CreateReceiver(const QString& appName, const QString& config,
                                                        const QString& outputPorts) = 0;
    QString ErrorSource() const override { return progId_; }

private:
    TServerObjectRef serverRef_;
    QString progId_;
};

// How a server program shows itself: its window and whether "debug" shows it.
struct TReceiverServerLook {
    QString Caption;
    QSize Size;
    bool HasPages = false;    // log pages (Garmin, NMEA)
    bool DebugSwitch = false; // "debug" shows the window (Garmin, NMEA)
};

// "debug", "/debug" or "-debug" in any letter case.
bool CheckDebugSwitch(const QStringList& arguments);
// Whether the program shows its window when started with arguments.
bool ShowsServerWindow(const TReceiverServerLook& look, const QStringList& arguments);

// The program: COM switches and registration, the window, the socket, the event loop.
// factories are the program's classes (platform::com::ComServer().Factories()).
int RunReceiverServer(int argc, char** argv, const TReceiverServerLook& look,
                      std::vector<ComPtr<TComObjectFactory>> factories);
