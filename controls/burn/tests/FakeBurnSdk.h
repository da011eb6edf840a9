/*
 * Lets the burner run without hardware: calls return at once and leave their outcome in the error
 * code and text that LastError and GetText answer. Burn only logs itself, so a write lasts until
 * the test fires BurnDone through Events; Prepare alone fires events of its own, for an imported
 * session. Written data comes from Tree, which hands out local files under target paths. TGate
 * holds a worker thread at a chosen point, and WaitUntil keeps the event loop turning while a test
 * waits for one.
 */
#pragma once
// A burning layer for the burner's tests: devices, readiness, speeds and failures as the
// test sets them, every call recorded, and the events fired by the test itself. Written
// trees are local files standing in for what a medium holds.

#include "platform/burn/BurnSdk.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QThread>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace burntest {

using namespace platform::burn;

// A file of a tree, read from a local file.
class TLocalTreeFile : public ITreeFile {
public:
    // Throws if the file cannot be opened, so an object that exists can be read from its start.
    explicit TLocalTreeFile(const QString& FileName) : file_(FileName)
    {
        if (!file_.open(QIODevice::ReadOnly))
            throw Exception(QStringLiteral("cannot open %1").arg(FileName));
    }
    int64_t Size() const override { return file_.size(); }
    // QFile's convention is passed on: the number of bytes read, 0 at the end and -1 on an error.
    int64_t Read(char* Buffer, int64_t Count) override { return file_.read(Buffer, Count); }

private:
    QFile file_;
};

// A tree of target paths ("\Album\a.txt") standing for local files.
class TLocalTree : public ITree {
public:
    // Keys are compared exactly, including case: \album\a.txt does not find \Album\a.txt.
    QMap<QString, QString> Files;

    // The caller owns the result, which holds its own open file and may outlive the tree.
    std::unique_ptr<ITreeFile> OpenFile(const QString& Path) override
    {
        auto it = Files.find(Path);
        if (it == Files.end())
            throw Exception(QStringLiteral("File not found on the medium: %1").arg(Path));
        return std::make_unique<TLocalTreeFile>(it.value());
    }
};

// A gate a worker thread can be held at.
class TGate {
public:
    void Wait()
    {
        std::unique_lock<std::mutex> g(mutex_);
        waiting_ = true;
        cv_.notify_all();
        // The condition covers wakeups without a cause and a gate opened earlier, in which case
        // Wait returns at once.
        cv_.wait(g, [&] { return open_; });
    }
    // Stays true after the first Wait, even when the thread has long gone on.
    bool Waiting()
    {
        std::lock_guard<std::mutex> g(mutex_);
        return waiting_;
    }
    // The gate cannot be closed again: it frees the threads waiting now and lets later ones pass.
    void Open()
    {
        std::lock_guard<std::mutex> g(mutex_);
        open_ = true;
        cv_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool waiting_ = false;
    bool open_ = false;
};

class TFakeBurnSdk : public IBurnSdk {
public:
    // What the test sets.
    QStringList Devices{QStringLiteral("/dev/sr0")};
    // The blanks here and in Product are deliberate, so that a test can see whether the burner
    // trims them.
    QString Vendor = QStringLiteral("HL-DT-ST  ");
    QString Product = QStringLiteral(" DVDRAM GH24NSD1");
    QString Revision = QStringLiteral("LG00");
    bool Ready = true;
    QList<double> Speeds{48, 40, 32, 24, 16};
    QString FailEject; // error text of EjectDevice, empty: it works
    // The tree OpenWrittenTree answers; null: "no medium".
    std::function<std::unique_ptr<ITree>(const QString& Device)> Tree;

    // What the test reads.
    QStringList Calls;
    // Not owned. It stays null until SetEvents is called, and tests may fire it from any thread
    // they like.
    IBurnEvents* Events = nullptr;
    QString Device;
    double Speed = -1;
    uint32_t Switches = 0;
    int SessionToImport = 0;
    QString VolumeLabel;
    int ProjectType = 0;
    // Files of the session ImportSession reads: (folder, Joliet name, size).
    struct TSessionFile {
        QString Folder;
        QString Name;
        double Size;
    };
    QList<TSessionFile> Session;

    // Counts whole entries only: "Eject" is found, but "CreateDir" is not, as its entries carry
    // their arguments.
    int Count(const QString& Call) const { return int(Calls.count(Call)); }

    void SetEvents(IBurnEvents* E) override { Events = E; }
    bool Active() const override { return active_; }
    void SetActive(bool Value) override { active_ = Value; }
    void SetReadCache(int) override {}
    void SetLanguageFile(const QString&) override {}
    void SetInternalAspi(bool Value) override { InternalAspi = Value; }
    void SetTempPath(const QString&) override {}
    bool InternalAspi = false;
    void SetLanguage(const QString&) override {}
    int LastError() const override { return error_; }
    // Only the latest outcome has a text. The next successful call clears it, so it has to be
    // fetched right after the failure.
    QString GetText(int Code) const override { return Code == error_ ? text_ : QString(); }

    bool GetDevices() override { return Ok(); }
    int DeviceCount() const override { return int(Devices.size()); }
    QString DeviceName(int Index) const override
    {
        // Counts from 1: with a single device, 1 is /dev/sr0 while 0 and 2 throw.
        if (Index < 1 || Index > Devices.size())
            throw EBurnSdk(QString::fromLatin1(SDeviceIndexOutOfBounds));
        return Devices[Index - 1];
    }
    void SetDevice(const QString& D) override
    {
        // Calls without a return value also reset the error, so an earlier failure is not mistaken
        // for theirs.
        Ok();
        Device = D;
        Calls.append(QStringLiteral("SetDevice:") + D);
    }
    bool GetDeviceInformation(const QString&, QString& V, QString& P, QString& R) override
    {
        V = Vendor;
        P = Product;
        R = Revision;
        return Ok();
    }
    // A drive that is not ready is an answer and not a failure: the result is false while
    // LastError stays errNone.
    bool IsDeviceReady() override
    {
        Ok();
        return Ready;
    }
    bool EjectDevice() override
    {
        // Logged before the outcome is decided, so failed ejects are counted too.
        Calls.append(QStringLiteral("Eject"));
        return FailEject.isEmpty() ? Ok() : Fail(FailEject);
    }
    bool CloseDevice() override
    {
        Calls.append(QStringLiteral("Close"));
        return Ok();
    }
    bool RefreshSpeedList() override { return Ok(); }
    QList<double> BurnSpeeds() const override { return Speeds; }
    void SetBurnSpeed(double S) override
    {
        Ok();
        Speed = S;
    }
    bool GetMediumInformation(TMediumInformation& Info) override
    {
        Info = Medium;
        return Ok();
    }
    TMediumInformation Medium;

    bool CreateProject(int Type) override
    {
        ProjectType = Type;
        Calls.append(QStringLiteral("CreateProject:%1").arg(Type));
        return Ok();
    }
    bool DeleteProject() override { return Ok(); }
    bool ClearAll() override
    {
        Calls.append(QStringLiteral("ClearAll"));
        return Ok();
    }
    bool CreateDir(const QString& Name, const QString& Parent) override
    {
        Calls.append(QStringLiteral("CreateDir:") + Parent + u'|' + Name);
        return Ok();
    }
    bool AddFile(const QString& Source, const QString& Folder, const QString& Name, bool Media, int) override
    {
        Calls.append(QStringLiteral("AddFile:") + Folder + Name);
        return Ok();
    }
    void SetSwitches(uint32_t S) override
    {
        Ok();
        Switches = S;
    }
    void SetVolumeLabel(const QString& L) override
    {
        Ok();
        VolumeLabel = L;
    }
    void SetSessionToImport(int S) override
    {
        Ok();
        SessionToImport = S;
    }
    bool Prepare() override
    {
        Calls.append(QStringLiteral("Prepare"));
        // The files are reported before Prepare returns, on the caller's thread. The ISO name is
        // the upper-case one: photo.jpg becomes PHOTO.JPG.
        if (SessionToImport > 0 && Events)
            for (const TSessionFile& f : Session)
                Events->FileAdded(f.Folder, f.Name, f.Name.toUpper(), QString(), 45000.0, f.Size);
        return Ok();
    }
    bool PrepareISO() override
    {
        Calls.append(QStringLiteral("PrepareISO"));
        return Ok();
    }
    bool BuildISO(const QString& FileName) override
    {
        Calls.append(QStringLiteral("BuildISO:") + FileName);
        return Ok();
    }
    bool Burn() override
    {
        Calls.append(QStringLiteral("Burn"));
        return Ok();
    }
    bool Erase(bool) override
    {
        Calls.append(QStringLiteral("Erase"));
        return Ok();
    }
    // Reports a failure by throwing, not through LastError. The burner's worker thread calls this
    // too, so a Tree function must cope with that.
    std::unique_ptr<ITree> OpenWrittenTree(const QString& D) override
    {
        if (!Tree)
            throw Exception(QStringLiteral("No medium in the drive"));
        return Tree(D);
    }

private:
    bool Ok()
    {
        error_ = errNone;
        text_.clear();
        return true;
    }
    bool Fail(const QString& Text)
    {
        error_ = errLibrary;
        text_ = Text;
        return false;
    }
    bool active_ = false;
    int error_ = errNone;
    QString text_;
};

// Processes events until Condition holds; false after TimeoutMs.
inline bool WaitUntil(const std::function<bool()>& Condition, int TimeoutMs = 20000)
{
    QElapsedTimer t;
    t.start();
    while (!Condition()) {
        if (t.elapsed() > TimeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents returns at once when nothing is pending; the pause keeps the loop from
        // taking a whole processor.
        QThread::msleep(1);
    }
    return true;
}

} // namespace burntest
