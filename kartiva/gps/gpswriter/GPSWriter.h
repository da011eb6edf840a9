#pragma once
// The NMEA writer: one object per process, shared by every client, that polls receivers
// and writes their state as NMEA sentences to physical serial ports and to virtual ports
// it creates itself and remembers in the user's registry. Every member runs under one
// lock; each writing job has a thread of its own, which never takes that lock.

#include "kartiva/gps/gpswriter/KartivaGPSWriter_TLB.h"
#include "kartiva/gps/gpswriter/VSPort.h"
#include "platform/serial/SerialPort.h"

#include <QDateTime>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// "Navix (GPSWriter)": the source of the writer's own errors.
inline constexpr const char* SGPSWriterSource = "Navix (GPSWriter)";
inline constexpr const char* SVirtualPortsKey = "\\SOFTWARE\\Brevan\\Kartiva\\GPSVirtualPorts";

// What the writer takes from outside; tests replace it.
struct TWriterEnvironment {
    std::function<QStringList()> ListPorts;   // physical ports (default: the serial port list)
    std::function<QDateTime()> NowUtc;        // the sentences' time (default: the clock)
    int WaitMs = 500;                         // after each sentence sent
};
void SetWriterEnvironment(TWriterEnvironment environment);
TWriterEnvironment WriterEnvironment();

// The process-wide lock over the writer's members.
QMutex& WriterLock();

struct TWritingJob;

class TGPSWriter : public TAutoObject<IGPSWriter> {
public:
    // Raises the set-up errors (registry, serial port list).
    TGPSWriter();
    ~TGPSWriter() override;

    ComPtr<IStrings> ListPhysicalPorts() override;
    ComPtr<IStrings> ListVirtualPorts() override;
    void AddVirtualPort(const QString& portName) override;
    void DeleteVirtualPort(const QString& portName) override;
    int32_t StartWriting(const QString& ports, IGPSInternalReceiver* receiver, QString& usedPorts) override;
    void StopWriting(int32_t handle) override;

    // The one writer of the process: made on the first call, shared after; null once its
    // last reference went.
    static ComPtr<IGPSWriter> Shared();
    ULONG Release() override;

    int JobCount() const { return int(jobs_.size()); }
    TVSPort* VirtualPort(const QString& name) const;

protected:
    QString ErrorSource() const override { return QString::fromLatin1(SGPSWriterClassProgID); }

private:
    struct TPhysical {
        QString Name;
        std::unique_ptr<platform::serial::TSerialPort> Port;
    };
    struct TVirtual {
        QString Name;
        ComPtr<TVSPort> Control;
    };
    TPhysical* FindPhysical(const QString& name);
    TVirtual* FindVirtual(const QString& name);
    bool TakenByJob(const QString& name, bool isVirtual) const;
    void HandleOpenClose(TVSPort* port, bool opened);
    void ForgetOpened(TVSPort* port);
    void StopJob(TWritingJob& job);
    int32_t NextHandle();

    TWriterEnvironment env_;
    std::vector<TPhysical> physical_;
    std::vector<TVirtual> virtual_;
    std::vector<std::unique_ptr<TWritingJob>> jobs_;
    int32_t lastHandle_ = 0;
    // The virtual ports a program holds open, each holding one reference to the writer.
    std::mutex openLock_;
    std::vector<TVSPort*> openPorts_;
    bool ready_ = false;
};

TComClassInfo GPSWriterClassInfo();
