#pragma once
// The virtual serial port control: a pseudo-terminal pair whose slave is published as
// $XDG_RUNTIME_DIR/kartiva/ports/<name>, so that another program opens it as a serial port
// and reads what the writer puts into the master. Writes never block: with nobody reading
// and the buffer full, the bytes are dropped. OnOpenClose follows whether a program holds
// the slave (the master's hang-up state), from a watcher thread of the control's own.
//
// Dispatch ids as the writer relies on them: 10 set-up, 1 create (name), 2 remove,
// 3 write (address of the bytes, count), property 12 DeleteOnExit.

#include "platform/com/DispTable.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

constexpr Guid IID_IVSPort = "{5C2A61E4-3B7D-4F0A-9E21-7D4B8C1F6A30}"_guid;

class IVSPort : public IDispatch {
public:
    using Base = IDispatch;
    static constexpr Guid IID = IID_IVSPort;
    static const TDispTable& DispTable();

    virtual bool Setup() = 0;                                   // 10
    virtual bool CreatePort(const QString& name) = 0;           // 1
    virtual bool RemovePort() = 0;                              // 2
    virtual bool WriteBytes(int64_t address, int32_t count) = 0; // 3
    virtual bool Get_DeleteOnExit() = 0;                        // 12
    virtual void Set_DeleteOnExit(bool value) = 0;

protected:
    ~IVSPort() = default;
};

// The folder of the published ports: $XDG_RUNTIME_DIR/kartiva/ports (made when missing).
QString VirtualPortDir();
// Whether name may become a file name there: not empty, at most 64 characters, no "/",
// not "." or "..", no control characters.
bool IsValidVirtualPortName(const QString& name);

class TVSPort : public TAutoObject<IVSPort> {
public:
    TVSPort();
    ~TVSPort() override;

    bool Setup() override;
    bool CreatePort(const QString& name) override;
    bool RemovePort() override;
    bool WriteBytes(int64_t address, int32_t count) override;
    bool Get_DeleteOnExit() override { return deleteOnExit_; }
    void Set_DeleteOnExit(bool value) override { deleteOnExit_ = value; }

    // The bytes in one non-blocking write; false when the port is not there.
    bool Write(const char* data, qsizetype count);
    // Sender, Opened. Called on the watcher thread.
    std::function<void(TVSPort* sender, bool opened)> OnOpenClose;

    QString Path() const { return path_; }
    QString SlaveName() const { return slave_; }
    bool IsOpenedByClient() const { return opened_.load(); }

private:
    void Watch();
    void StopWatcher();

    int master_ = -1;
    int wake_[2] = {-1, -1};
    QString path_;
    QString slave_;
    bool deleteOnExit_ = false;
    std::thread watcher_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> opened_{false};
    std::mutex writeLock_;
};
