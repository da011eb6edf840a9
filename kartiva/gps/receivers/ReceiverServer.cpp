/*
 * Runs a GPS receiver server as a COM local server process, from its arguments to its exit.
 * RunReceiverServer sets up the host, the window and the dialog service before it listens for
 * clients. A receiver then adds its log page, makes its writer if output ports are given, and
 * opens its device and writer job on the first counted Start. The receiver list, the window
 * pointer and the writer factory are shared by the whole process and have no lock here. Closing
 * the window, by hand or through a termination signal, releases the clients' objects and ends the
 * event loop.
 */
#include "kartiva/gps/receivers/ReceiverServer.h"

#include "model/DialogService.h"
#include "platform/registry/RegistryStore.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QTabWidget>
#include <QVBoxLayout>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Function statics are built at first use, so these accessors work whatever order the program's
// globals are initialised in. They return references so that the setters can replace the value in
// place.
TWriterFactory& WriterFactory()
{
    static TWriterFactory factory;
    return factory;
}

TReceiverServerWindow*& Window()
{
    static TReceiverServerWindow* window = nullptr;
    return window;
}

ComPtr<IDispatch> CreateWriter()
{
    // An empty std::function tests false, which leads to creation by ProgID.
    if (const TWriterFactory& f = WriterFactory())
        return f();
    return CreateOleObject(QString::fromLatin1(SGPSWriterProgID));
}

// Both ends stay -1 until RunReceiverServer makes the socket pair: OnTerminate writes to [1], the
// notifier in the event loop reads from [0].
int signalPipe[2] = {-1, -1};

// Runs in signal context, where Qt calls are not allowed but write() is. It just sends one byte to
// wake the event loop, which then closes the window. A failed write is ignored because nothing can
// be done about it here.
void OnTerminate(int)
{
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &c, 1);
}

// The servers' messages (errors of their setup dialogs) in plain message boxes; they ask
// no other questions.
class TServerDialogService : public IDialogService {
public:
    // Translates the button mask into Qt buttons and the pressed one back into an mr result. With
    // mbYes | mbNo the box gets two buttons, and pressing No returns mrNo. A result that matches
    // no table row gives mrNone.
    int MessageBox(const QString& Text, int DlgType, int Buttons, int, int) override
    {
        const QMessageBox::Icon icon = DlgType == mdtError         ? QMessageBox::Critical
                                       : DlgType == mdtWarning     ? QMessageBox::Warning
                                       : DlgType == mdtConfirmation ? QMessageBox::Question
                                                                    : QMessageBox::Information;
        QMessageBox box(icon, QCoreApplication::applicationName(), Text, QMessageBox::NoButton,
                        QApplication::activeWindow());
        const struct {
            int Bit;
            QMessageBox::StandardButton Button;
            int Result;
        } buttons[] = {{mbYes, QMessageBox::Yes, mrYes},
                       {mbOK, QMessageBox::Ok, mrOK},
                       {mbNo, QMessageBox::No, mrNo},
                       {mbCancel, QMessageBox::Cancel, mrCancel}};
        for (const auto& b : buttons)
            if (Buttons & b.Bit)
                box.addButton(b.Button);
        // A mask with none of the four bits would leave nothing to press. The OK added here is
        // found in the table as well, so the caller gets mrOK.
        if (box.buttons().isEmpty())
            box.addButton(QMessageBox::Ok);
        const int pressed = box.exec();
        for (const auto& b : buttons)
            if (pressed == b.Button)
                return b.Result;
        return mrNone;
    }
    bool Login(const QString&, const QString&, QString&, QString&) override { return false; }
    QString RequestMedium(IOrvelaMedium*, bool, const QStringList&) override { return {}; }
    int SelectServerAlbum(IOrvelaServer*) override { return 0; }
    void BeginProgress(const QString&, int, bool) override {}
    bool StepProgress() override { return true; }
    bool SetProgress(int) override { return true; }
    void EndProgress() override {}
    void BeginMainProgress(int) override {}
    void StepMainProgress() override {}
    void SetMainProgress(int) override {}
    void EndMainProgress() override {}
    void BeginBusy() override {}
    void EndBusy() override {}
};

} // namespace

// Hands the old factory back, so a caller can put it in again later.
TWriterFactory SetWriterFactory(TWriterFactory factory) { return std::exchange(WriterFactory(), std::move(factory)); }

TServerObjectRef::TServerObjectRef()
{
    // Instance() may be null when no host runs in the process; then nothing is counted.
    if (auto* host = platform::com::TLocalServerHost::Instance())
        host->AddRefServerProcess();
}

TServerObjectRef::~TServerObjectRef()
{
    if (auto* host = platform::com::TLocalServerHost::Instance())
        host->ReleaseServerProcess();
}

// ---------------------------------------------------------------------------------------

TReceiverCore* TReceiverList::Find(const QString& config) const
{
    // The first match wins: a receiver added under "COM1" is also found by "com1".
    for (const auto& [key, receiver] : entries_)
        if (key.compare(config, Qt::CaseInsensitive) == 0)
            return receiver;
    return nullptr;
}

// Makes no check for duplicates; GetReceiver calls Find first and adds when that returns null.
void TReceiverList::Add(const QString& config, TReceiverCore* receiver) { entries_.emplace_back(config, receiver); }

void TReceiverList::Remove(TReceiverCore* receiver)
{
    // Matches by pointer, so a receiver that was not added yet, as when its constructor fails, is
    // simply not found.
    std::erase_if(entries_, [receiver](const auto& e) { return e.second == receiver; });
}

TReceiverList& ReceiverList()
{
    static TReceiverList list;
    return list;
}

// ---------------------------------------------------------------------------------------

TReceiverServerWindow::TReceiverServerWindow(const QString& caption, QSize size, bool withPages)
{
    setWindowTitle(caption);
    resize(size);
    // Without pages Label1 and pcReceivers stay null; the page methods test pcReceivers before
    // they use either.
    if (!withPages)
        return;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    Label1 = new QLabel(QStringLiteral("No application logged on"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignCenter);
    layout->addWidget(Label1);
    pcReceivers = new QTabWidget(this);
    pcReceivers->setObjectName(QStringLiteral("pcReceivers"));
    pcReceivers->setVisible(false);
    layout->addWidget(pcReceivers);
}

QWidget* TReceiverServerWindow::AddReceiverPage(const QString& caption)
{
    if (!pcReceivers)
        return nullptr;
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* list = new QListWidget(page);
    layout->addWidget(list);
    // The tab widget becomes the page's parent. The receiver keeps the returned pointer just to
    // name its page in later calls.
    pcReceivers->addTab(page, caption);
    pcReceivers->setVisible(pcReceivers->count() > 0);
    Label1->setVisible(pcReceivers->count() == 0);
    return page;
}

void TReceiverServerWindow::RemoveReceiverPage(QWidget* page)
{
    if (!pcReceivers || !page)
        return;
    const int index = pcReceivers->indexOf(page);
    if (index >= 0)
        pcReceivers->removeTab(index);
    // removeTab takes the page out of the tabs but does not delete it, so the page and its list
    // are deleted here.
    delete page;
    pcReceivers->setVisible(pcReceivers->count() > 0);
    Label1->setVisible(pcReceivers->count() == 0);
}

void TReceiverServerWindow::AddLogLine(QWidget* page, const QString& text)
{
    if (!page)
        return;
    if (auto* list = page->findChild<QListWidget*>()) {
        list->addItem(text);
        // Selecting the last row scrolls the newest line into view.
        list->setCurrentRow(list->count() - 1);
    }
}

void TReceiverServerWindow::closeEvent(QCloseEvent* event)
{
    // Clients that still hold objects lose them without a question.
    if (auto* host = platform::com::TLocalServerHost::Instance())
        host->ReleaseAllObjects();
    event->accept();
    // RunReceiverServer turns off quitting on the last closed window, so the event loop ends
    // through this call.
    if (QCoreApplication::instance())
        QCoreApplication::quit();
}

TReceiverServerWindow* ServerWindow() { return Window(); }
void SetServerWindow(TReceiverServerWindow* window) { Window() = window; }

// ---------------------------------------------------------------------------------------

TReceiverCore::TReceiverCore(IUnknown* module, const QString& appName, const QString& outputPorts, bool withPage)
    : module_(module), outputPorts_(outputPorts)
{
    if (withPage && ServerWindow())
        page_ = ServerWindow()->AddReceiverPage(appName);
    try {
        if (!outputPorts_.isEmpty())
            writer_ = CreateWriter();
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the page added
        // above is removed here. FreeDevice resolves to the empty base version at this point, as
        // the derived part does not exist yet.
        Teardown();
        throw;
    }
}

// By now the derived part is gone and its FreeDevice can no longer be reached. That is why a
// derived destructor has to call Teardown first; this second call then returns at once.
TReceiverCore::~TReceiverCore() { Teardown(); }

void TReceiverCore::Teardown()
{
    if (tornDown_)
        return;
    tornDown_ = true;
    // Leaves the list before anything is freed, so that GetReceiver can't find a receiver that is
    // being taken apart.
    ReceiverList().Remove(this);
    FreeDevice();
    // The job number is above 0 while a job is still running, that is when the object goes without
    // its last Stop.
    if (writer_ && writerJob_ > 0) {
        try {
            DispInvoke(writer_.Get(), DispIdOfName(writer_.Get(), QStringLiteral("StopWriting")), DISPATCH_METHOD,
                       {Variant(writerJob_)});
        } catch (const Exception&) {
            // The object goes either way; a writer that is gone has ended its job.
        }
        writerJob_ = 0;
    }
    // Once the server window is unset its pages are not touched any more; page_ is just dropped.
    if (page_ && ServerWindow())
        ServerWindow()->RemoveReceiverPage(page_);
    page_ = nullptr;
    writer_ = nullptr;
    module_ = nullptr;
}

void TReceiverCore::Log(const QString& text)
{
    if (page_ && ServerWindow())
        ServerWindow()->AddLogLine(page_, text);
}

void TReceiverCore::CountedStart(IGPSInternalReceiver* self)
{
    // Three Starts bring the count to 3; two Stops leave 1 with the device still open, and the
    // third closes it.
    if (startCount_ > 0) {
        ++startCount_;
        return;
    }
    // Opened before the writer job starts, as the writer is handed this receiver to read from. If
    // it throws, the count is still 0 and the next Start tries again.
    OpenDevice();
    if (writer_) {
        try {
            QString usedPorts;
            // Late bound call: the writer gets the ports and the receiver, and answers the job
            // number that StopWriting needs later. usedPorts must be there for the by-reference
            // argument, but its value is not used.
            const Variant job = DispInvoke(writer_.Get(), DispIdOfName(writer_.Get(), QStringLiteral("StartWriting")),
                                           DISPATCH_METHOD,
                                           {Variant(outputPorts_), Variant(static_cast<IDispatch*>(self)),
                                            Variant::ByRef(&usedPorts)});
            writerJob_ = job.AsInteger();
        } catch (...) {
            // Not started after all: the device closes again and the count stays 0.
            CloseDevice();
            throw;
        }
    }
    startCount_ = 1;
}

void TReceiverCore::CountedStop()
{
    // A Stop without a matching Start is ignored, so the count can't go below 0.
    if (startCount_ <= 0)
        return;
    if (--startCount_ > 0)
        return;
    if (writer_) {
        // Cleared before the call, so Teardown does not stop the same job a second time.
        const int32_t job = std::exchange(writerJob_, 0);
        DispInvoke(writer_.Get(), DispIdOfName(writer_.Get(), QStringLiteral("StopWriting")), DISPATCH_METHOD,
                   {Variant(job)});
    }
    CloseDevice();
}

// ---------------------------------------------------------------------------------------

bool CheckDebugSwitch(const QStringList& arguments)
{
    for (const QString& a : arguments)
        if (a.compare(QLatin1String("debug"), Qt::CaseInsensitive) == 0 ||
            a.compare(QLatin1String("/debug"), Qt::CaseInsensitive) == 0 ||
            a.compare(QLatin1String("-debug"), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool ShowsServerWindow(const TReceiverServerLook& look, const QStringList& arguments)
{
    // Both are needed: a server whose look has no DebugSwitch ignores the word "debug".
    return look.DebugSwitch && CheckDebugSwitch(arguments);
}

int RunReceiverServer(int argc, char** argv, const TReceiverServerLook& look,
                      std::vector<ComPtr<TComObjectFactory>> factories)
{
    QStringList arguments;
    // Starts at 1 to leave out the program name.
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));

    platform::com::TLocalServerHost host({std::move(factories), false});
    int exitCode = 0;
    // Comes before QApplication is made, so a start that ends here needs no display.
    if (host.Initialize(arguments, exitCode) == platform::com::TLocalServerHost::TStart::Exit)
        return exitCode;
    const bool debugMode = ShowsServerWindow(look, arguments);

    // A server that shows no window still comes up without a display (started by COM
    // from a session that has none); its dialogs need one all the same.
    if (!debugMode && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Must follow the qputenv above, because Qt chooses its platform plugin while this object is
    // constructed.
    QApplication app(argc, argv);
    // Otherwise closing a setup dialog while the server window is hidden could end the server
    // under its clients.
    app.setQuitOnLastWindowClosed(false);

    // Made even when it stays hidden, since receivers add their pages and log lines to it.
    TReceiverServerWindow window(look.Caption, look.Size, look.HasPages);
    SetServerWindow(&window);
    TServerDialogService dialogs;
    SetDialogService(&dialogs);

    // A termination request closes the window, as the user would.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) == 0) {
        auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
            char c = 0;
            // Takes the byte out of the socket; left there, it would make the notifier fire again
            // and again.
            [[maybe_unused]] const ssize_t n = ::read(signalPipe[0], &c, 1);
            window.close();
        });
        struct sigaction sa {};
        sa.sa_handler = OnTerminate;
        sigemptyset(&sa.sa_mask);
        // System calls that the signal interrupts are resumed where possible instead of failing
        // with EINTR.
        sa.sa_flags = SA_RESTART;
        ::sigaction(SIGTERM, &sa, nullptr);
        ::sigaction(SIGINT, &sa, nullptr);
    }

    QString error;
    // Listening starts after the window and the dialog service are set, so the first client's
    // receiver already finds both.
    if (!host.Listen(error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        // The window is a local of this function, so the shared pointer must be cleared before it
        // goes.
        SetServerWindow(nullptr);
        return 1;
    }
    if (debugMode)
        window.show();
    const int code = app.exec();
    // Takes no more clients before the window pointer is cleared.
    host.StopListening();
    SetServerWindow(nullptr);
    // Objects that clients still held go with the process, without their destructors
    // running after the window and the application are gone.
    platform::registry::flushAll();
    // _exit skips the flushing of stdio buffers that a normal exit does, so it is done by hand.
    std::fflush(nullptr);
    ::_exit(code);
}
