/*
 * Runs writing jobs, each of which sends the NMEA sentences made from one receiver to a set of
 * virtual and physical serial ports. The constructor collects the physical ports and makes the
 * virtual ones named in the registry again; StartWriting picks free ports from a list and starts a
 * thread, and StopWriting joins it. Listing, adding, deleting, starting and stopping take
 * WriterLock, while a job's port lists and the list of opened ports have locks of their own,
 * because other threads use them. The object lives by its reference count, to which an opened
 * virtual port can add.
 */
#include "kartiva/gps/gpswriter/GPSWriter.h"

#include "kartiva/gps/nmea/NMEAComposer.h"
#include "platform/com/ComLocalServer.h"
#include "platform/registry/Registry.h"
#include "platform/serial/SerialPortList.h"

#include <QDebug>

#include <algorithm>
#include <atomic>
#include <chrono>

using platform::serial::TSerialPort;

namespace {

TWriterEnvironment& Environment()
{
    static TWriterEnvironment env;
    return env;
}

std::mutex& SharedLock()
{
    static std::mutex lock;
    return lock;
}

// A plain pointer that holds no reference, so the shared slot does not keep the writer alive. Read
// and written under SharedLock.
TGPSWriter*& SharedWriter()
{
    static TGPSWriter* writer = nullptr;
    return writer;
}

// A plain exception: the client sees E_UNEXPECTED with the class's ProgID as source.
[[noreturn]] void Raise(const char* message) { throw Exception(QString::fromUtf8(message)); }

bool SameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// Does nothing when no local server host exists. Every call with true needs one with false: the
// constructor makes the first, and either its catch block or the destructor the second.
void RefServerProcess(bool add)
{
    if (auto* host = platform::com::TLocalServerHost::Instance()) {
        if (add)
            host->AddRefServerProcess();
        else
            host->ReleaseServerProcess();
    }
}

} // namespace

// A writer copies the environment when it is constructed, so a change here reaches only writers
// made later.
void SetWriterEnvironment(TWriterEnvironment environment) { Environment() = std::move(environment); }
TWriterEnvironment WriterEnvironment() { return Environment(); }

// One lock for all writers of the process. It is not recursive, so helpers such as NextHandle,
// TakenByJob and StopJob, which run with it held, must not take it again.
QMutex& WriterLock()
{
    static QMutex lock;
    return lock;
}

// One writing job: its ports, and the thread that polls the receiver. The port objects
// belong to the writer; the job's lock guards its lists against DeleteVirtualPort.
struct TWritingJob {
    int32_t Handle = 0;
    ComPtr<IGPSInternalReceiver> Receiver;
    QStringList VirtualPorts;
    QStringList PhysicalPorts;
    std::mutex PortsLock;
    std::vector<std::pair<QString, ComPtr<TVSPort>>> VirtualControls;
    // These pointers own nothing, so the job's thread must have ended before the writer frees its
    // physical ports.
    std::vector<std::pair<QString, TSerialPort*>> PhysicalObjects;
    std::thread Thread;
    std::mutex WaitLock;
    std::condition_variable Wake;
    std::atomic<bool> Stop{false};

    // Body of the job's thread. It wires the cycle to the job: time, waiting, the stop flag and
    // the sending to the ports. The variable failed remembers which port broke; if it is still
    // empty when an exception arrives, the log names the receiver.
    void Run(const TWriterEnvironment& env)
    {
        QString failed;
        TNMEACycle::TEnvironment cycleEnv;
        cycleEnv.NowUtc = env.NowUtc ? env.NowUtc : [] { return QDateTime::currentDateTimeUtc(); };
        const int waitMs = env.WaitMs;
        // The interval the cycle asks for is ignored in favour of WaitMs. The wait ends early once
        // Stop is set, so stopping need not sit out the interval.
        cycleEnv.Wait = [this, waitMs](int) {
            std::unique_lock guard(WaitLock);
            Wake.wait_for(guard, std::chrono::milliseconds(waitMs), [this] { return Stop.load(); });
        };
        cycleEnv.Stopped = [this] { return Stop.load(); };
        cycleEnv.Send = [this, &failed](const QByteArray& sentence) {
            // Held for the whole sentence, so DeleteVirtualPort takes a control out between two
            // sentences and not in the middle of one.
            std::lock_guard guard(PortsLock);
            for (auto& [name, control] : VirtualControls)
                for (const char& c : sentence)
                    if (!control->WriteBytes(int64_t(reinterpret_cast<intptr_t>(&c)), 1)) {
                        failed = QStringLiteral("virtual port ") + name;
                        throw Exception(failed);
                    }
            // Physical ports come after the virtual ones, so a virtual port that fails keeps the
            // sentence from all of them.
            for (auto& [name, port] : PhysicalObjects) {
                try {
                    port->Write(sentence);
                } catch (...) {
                    failed = QStringLiteral("port ") + name;
                    throw;
                }
            }
        };
        // An exception that left the thread's function would end the whole process through
        // std::terminate, so everything is caught here.
        try {
            TNMEACycle(Receiver.Get(), cycleEnv).Run();
        } catch (const std::exception& e) {
            // The job stays, with its ports, until StopWriting; the log says why it ended.
            qWarning().noquote() << QStringLiteral("GPSWriter: job %1 ended: %2: %3")
                                        .arg(Handle)
                                        .arg(failed.isEmpty() ? QStringLiteral("receiver") : failed)
                                        .arg(QString::fromUtf8(e.what()));
        } catch (...) {
            qWarning().noquote() << QStringLiteral("GPSWriter: job %1 ended: %2")
                                        .arg(Handle)
                                        .arg(failed.isEmpty() ? QStringLiteral("receiver") : failed);
        }
    }
};

// ---------------------------------------------------------------------------------------

TGPSWriter::TGPSWriter() : env_(Environment())
{
    // Counted before anything can throw. The destructor does not run for an object whose
    // constructor throws, so the catch block below gives the count back and removes the ports made
    // so far.
    RefServerProcess(true);
    try {
        {
            ComPtr<TVSPort> setup(new TVSPort);
            setup->Setup();
        }
        const QStringList ports = env_.ListPorts ? env_.ListPorts() : platform::serial::ListSerialPorts();
        for (const QString& name : ports) {
            platform::serial::TSerialSettings s;
            // 4800 baud is the usual NMEA rate. The ports are only prepared here; StartWriting
            // opens them.
            s.BaudRate = platform::serial::TBaudRate::br4800;
            physical_.push_back({name, std::make_unique<TSerialPort>(name, s)});
        }
        TRegistry reg;
        if (!reg.OpenKey(QString::fromLatin1(SVirtualPortsKey), true))
            Raise("Registry access error while");
        QStringList names;
        reg.GetValueNames(names);
        reg.CloseKey();
        for (const QString& name : names) {
            // A physical port's name is not made again (its value stays).
            if (FindPhysical(name) || FindVirtual(name))
                continue;
            ComPtr<TVSPort> control(new TVSPort);
            control->Set_DeleteOnExit(true);
            // Set before CreatePort, so a report can arrive while the constructor is still
            // running; ready_ is false until then and makes HandleOpenClose take no reference.
            control->OnOpenClose = [this](TVSPort* port, bool opened) { HandleOpenClose(port, opened); };
            if (!control->CreatePort(name)) {
                // A port that cannot be made is left out, so no job ever uses a missing control.
                qWarning().noquote() << QStringLiteral("GPSWriter: virtual port %1 cannot be created").arg(name);
                continue;
            }
            virtual_.push_back({name, control});
        }
    } catch (...) {
        for (TVirtual& v : virtual_)
            v.Control->RemovePort();
        RefServerProcess(false);
        throw;
    }
    // The handler reads ready_ on a port's watcher thread, hence the lock.
    std::lock_guard guard(openLock_);
    ready_ = true;
}

TGPSWriter::~TGPSWriter()
{
    {
        // Repeated here although Release clears the slot too, so a writer destroyed in another way
        // does not leave its pointer behind.
        std::lock_guard guard(SharedLock());
        if (SharedWriter() == this)
            SharedWriter() = nullptr;
    }
    // The order matters: each job's thread is joined before the port objects it uses are
    // destroyed.
    for (auto& job : jobs_)
        StopJob(*job);
    jobs_.clear();
    physical_.clear();
    for (TVirtual& v : virtual_)
        v.Control->RemovePort(); // joins the port's watcher first
    virtual_.clear();
    RefServerProcess(false);
}

ComPtr<IGPSWriter> TGPSWriter::Shared()
{
    {
        std::lock_guard guard(SharedLock());
        if (TGPSWriter* w = SharedWriter())
            return ComPtr<IGPSWriter>(w);
    }
    // Constructed without the lock, so two threads may each make a writer; the second look under
    // the lock decides which one is shared.
    ComPtr<IGPSWriter> made(new TGPSWriter);
    // Declared after made, so on return the lock is released first. The other way round, dropping
    // the losing writer would call Release, which takes SharedLock again and would block for good.
    std::lock_guard guard(SharedLock());
    if (TGPSWriter* w = SharedWriter())
        return ComPtr<IGPSWriter>(w); // another thread was quicker; ours goes
    SharedWriter() = static_cast<TGPSWriter*>(made.Get());
    return made;
}

ULONG TGPSWriter::Release()
{
    // Shared() must not hand out an object whose count just reached 0.
    std::unique_lock guard(SharedLock());
    const ULONG left = RefCount() - 1;
    if (left == 0 && SharedWriter() == this)
        SharedWriter() = nullptr;
    // The base Release can destroy the object, and the destructor takes SharedLock itself, so the
    // lock must be free by then.
    guard.unlock();
    return TAutoObject::Release();
}

void TGPSWriter::HandleOpenClose(TVSPort* port, bool opened)
{
    // A program using a virtual port keeps the writer, and so its ports, alive. A port
    // opened while the writer is still being made holds nothing. The last release must
    // not run on the port's own watcher thread, which the destructor joins.
    std::lock_guard guard(openLock_);
    // An entry in openPorts_ stands for exactly one reference. If a port reports open twice and
    // then closed twice, the first open adds a reference, the first close gives it back, and the
    // other two change nothing.
    const auto at = std::find(openPorts_.begin(), openPorts_.end(), port);
    if (opened) {
        if (ready_ && at == openPorts_.end()) {
            openPorts_.push_back(port);
            AddRef();
        }
    } else if (at != openPorts_.end()) {
        // Erased under the lock, but the reference passes to the new thread, which keeps the
        // writer alive until its Release runs.
        openPorts_.erase(at);
        std::thread([this] { Release(); }).detach();
    }
}

// Gives back the reference a deleted port still holds. The entry goes first, so a close reported
// later finds nothing and cannot release a second time.
void TGPSWriter::ForgetOpened(TVSPort* port)
{
    bool held = false;
    {
        std::lock_guard guard(openLock_);
        const auto at = std::find(openPorts_.begin(), openPorts_.end(), port);
        held = at != openPorts_.end();
        if (held)
            openPorts_.erase(at);
    }
    // The caller holds the writer too, so this is never the last reference.
    if (held)
        Release();
}

TGPSWriter::TPhysical* TGPSWriter::FindPhysical(const QString& name)
{
    // A stored "COMn" finds the UART it stands for.
    const QString device = platform::serial::SerialDevicePath(name);
    for (TPhysical& p : physical_)
        if (SameName(p.Name, name) || SameName(platform::serial::SerialDevicePath(p.Name), device))
            return &p;
    return nullptr;
}

// The pointer leads into the vector and is void after any insertion or removal there, so it is
// used only while WriterLock is held.
TGPSWriter::TVirtual* TGPSWriter::FindVirtual(const QString& name)
{
    for (TVirtual& v : virtual_)
        if (SameName(v.Name, name))
            return &v;
    return nullptr;
}

TVSPort* TGPSWriter::VirtualPort(const QString& name) const
{
    for (const TVirtual& v : virtual_)
        if (SameName(v.Name, name))
            return v.Control.Get();
    return nullptr;
}

// A job whose thread has ended by itself still counts, since it stays in the list with its ports
// until StopWriting.
bool TGPSWriter::TakenByJob(const QString& name, bool isVirtual) const
{
    for (const auto& job : jobs_)
        for (const QString& taken : isVirtual ? job->VirtualPorts : job->PhysicalPorts)
            if (SameName(taken, name))
                return true;
    return false;
}

ComPtr<IStrings> TGPSWriter::ListPhysicalPorts()
{
    QMutexLocker guard(&WriterLock());
    QStringList names;
    for (const TPhysical& p : physical_)
        names << p.Name;
    return TStringsAdapter::Copy(names);
}

ComPtr<IStrings> TGPSWriter::ListVirtualPorts()
{
    QMutexLocker guard(&WriterLock());
    QStringList names;
    for (const TVirtual& v : virtual_)
        names << v.Name;
    return TStringsAdapter::Copy(names);
}

void TGPSWriter::AddVirtualPort(const QString& portName)
{
    QMutexLocker guard(&WriterLock());
    // This also compares device paths, so a "COMn" that stands for a listed device is refused
    // although the names differ.
    if (FindPhysical(portName))
        Raise("Physical interface with this name already exists");
    if (FindVirtual(portName))
        Raise("Virtual interface with this name already exists");
    // The name becomes a file name.
    if (!IsValidVirtualPortName(portName))
        Raise("Invalid name for a virtual interface");
    ComPtr<TVSPort> control(new TVSPort);
    control->Set_DeleteOnExit(true);
    if (!control->CreatePort(portName))
        Raise("Interface cannot be created");
    virtual_.push_back({portName, control});
    TRegistry reg;
    if (!reg.OpenKey(QString::fromLatin1(SVirtualPortsKey), true))
        Raise("Registry access error while");
    // The constructor reads only the names under this key, so the name is all that has to be
    // stored.
    reg.WriteString(portName, QString());
    reg.CloseKey();
}

void TGPSWriter::DeleteVirtualPort(const QString& portName)
{
    QMutexLocker guard(&WriterLock());
    TVirtual* found = FindVirtual(portName);
    if (!found)
        Raise("Virtual interface does not exist");
    // A copy, because found points into the list that is erased from below. It also has the stored
    // spelling, which can differ in case from portName.
    const QString name = found->Name;
    TRegistry reg;
    if (!reg.OpenKey(QString::fromLatin1(SVirtualPortsKey), true))
        Raise("Registry access error while");
    reg.DeleteValue(name);
    reg.CloseKey();
    // No job's thread may use the control once it goes.
    for (auto& job : jobs_) {
        // Waits for a sentence that is being sent. A job that loses its last port here keeps
        // running until it is stopped.
        std::lock_guard ports(job->PortsLock);
        std::erase_if(job->VirtualControls, [&](const auto& v) { return SameName(v.first, name); });
        job->VirtualPorts.removeIf([&](const QString& n) { return SameName(n, name); });
    }
    // This reference keeps the control alive after its entry is erased.
    ComPtr<TVSPort> control = found->Control;
    // The result is kept until the end, so the lists are in order before a failure is reported.
    const bool removed = control->RemovePort();
    ForgetOpened(control.Get());
    std::erase_if(virtual_, [&](const TVirtual& v) { return SameName(v.Name, name); });
    if (!removed)
        Raise("Interface cannot be enabled. Changes will become active after restarting software");
}

int32_t TGPSWriter::NextHandle()
{
    // Unique among live jobs, so a client can never stop another client's job.
    for (;;) {
        // Handles run from 1 up and start again at 1 after 2147483646, so the counter cannot
        // overflow: after 2147483645 comes 2147483646, then 1. A number still used by a live job
        // is skipped.
        lastHandle_ = lastHandle_ >= 2147483646 ? 1 : lastHandle_ + 1;
        bool live = false;
        for (const auto& job : jobs_)
            live = live || job->Handle == lastHandle_;
        if (!live)
            return lastHandle_;
    }
}

// Takes and returns port names separated by tabs. If "A\tB\tC" is asked for and B is unknown,
// taken or cannot be opened, usedPorts becomes "A\tC". Even with no port left the job is started
// and its handle returned, so the client has to look at usedPorts.
int32_t TGPSWriter::StartWriting(const QString& ports, IGPSInternalReceiver* receiver, QString& usedPorts)
{
    QMutexLocker guard(&WriterLock());
    auto job = std::make_unique<TWritingJob>();
    job->Handle = NextHandle();
    job->Receiver = ComPtr<IGPSInternalReceiver>(receiver);
    usedPorts.clear();
    for (const QString& name : ports.split(u'\t')) {
        try {
            if (TVirtual* v = FindVirtual(name)) {
                if (TakenByJob(v->Name, true))
                    continue;
                job->VirtualPorts << v->Name;
                job->VirtualControls.emplace_back(v->Name, v->Control);
                usedPorts += v->Name + u'\t';
            } else if (TPhysical* p = FindPhysical(name)) {
                if (TakenByJob(p->Name, false))
                    continue;
                // Opened before it is listed: if this throws, the port appears neither in the job
                // nor in usedPorts.
                p->Port->Open();
                job->PhysicalPorts << p->Name;
                job->PhysicalObjects.emplace_back(p->Name, p->Port.get());
                usedPorts += p->Name + u'\t';
            }
        } catch (const std::exception&) {
            // A port that cannot be had is just left out.
        }
    }
    if (usedPorts.endsWith(u'\t'))
        usedPorts.chop(1);
    // The job itself lives on the heap, so this pointer stays good when jobs_ grows and moves its
    // elements.
    TWritingJob* j = job.get();
    jobs_.push_back(std::move(job));
    // The thread gets its own copy and does not read the writer's members.
    const TWriterEnvironment env = env_;
    // Started last, when the job's lists are complete.
    j->Thread = std::thread([j, env] { j->Run(env); });
    return j->Handle;
}

void TGPSWriter::StopJob(TWritingJob& job)
{
    {
        // Stop is atomic, yet it is set under WaitLock: otherwise the thread could test it, miss
        // the change and the notification, and sleep for the full interval.
        std::lock_guard wait(job.WaitLock);
        job.Stop = true;
    }
    job.Wake.notify_all();
    if (job.Thread.joinable())
        job.Thread.join();
    // Run uses the receiver and the ports until the join above, so they are released and closed
    // only now.
    job.Receiver = nullptr;
    for (auto& [name, port] : job.PhysicalObjects)
        port->Close();
}

void TGPSWriter::StopWriting(int32_t handle)
{
    QMutexLocker guard(&WriterLock());
    // An unknown handle: nothing to stop.
    for (auto it = jobs_.begin(); it != jobs_.end(); ++it)
        if ((*it)->Handle == handle) {
            // Must come before the erase, since destroying a thread that was not joined ends the
            // process. The return follows at once because the erase makes the iterator invalid.
            StopJob(**it);
            jobs_.erase(it);
            return;
        }
}

TComClassInfo GPSWriterClassInfo()
{
    // With tmFree, calls can come in on several threads at once; WriterLock puts them in order.
    return {CLSID_GPSWriter, QString::fromLatin1(SGPSWriterClassProgID), QStringLiteral("GPSWriter Objekt"),
            TThreadingModel::tmFree, TClassInstancing::ciMultiInstance, LIBID_KartivaGPSWriter, QStringLiteral("1.0")};
}
