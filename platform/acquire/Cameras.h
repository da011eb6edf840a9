#pragma once
// Cameras over libgphoto2: detection, one open session per camera, the files on it,
// their previews and their transfer into a file with progress.

#include "platform/acquire/Acquire.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

struct _Camera;
struct _GPContext;

namespace platform::acquire {

// A camera as libgphoto2 names it: its driver model and its port ("usb:001,005",
// "disk:/media/card").
struct CameraId {
    QString Model;
    QString Port;
    friend bool operator==(const CameraId&, const CameraId&) = default;
};

// The text that names a camera across the program: a disk camera is its folder (what the
// desktop hands over when camera media is mounted), any other camera its port with "-"
// in place of ":", so that the id never holds a colon.
QString CameraDeviceId(const CameraId& Id);

// The cameras libgphoto2 finds on the ports of this machine, one per port.
QList<CameraId> DetectCameras();

struct CameraFileEntry {
    QString Folder; // as the camera names it, "/" or "/DCIM/100CANON"
    QString Name;   // file name with its extension
    qint64 Size = -1;
    QString MimeType;
    // Folder and name without the leading "/": "DCIM/100CANON/IMG_0001.JPG".
    QString FullName() const;
};

// Percent done, 0 to 100.
using ProgressHandler = std::function<void(int Percent)>;

// An open camera. Shared by the device that opened it and by every item taken from it,
// so that items stay usable after the device has let go.
class CameraSession {
public:
    // Opens the camera; raises EAcquireError when libgphoto2 cannot.
    explicit CameraSession(const CameraId& Id);
    ~CameraSession();
    CameraSession(const CameraSession&) = delete;
    CameraSession& operator=(const CameraSession&) = delete;

    const CameraId& Id() const { return id_; }

    // Every file in every folder, folders depth first in the camera's order; read once.
    const QList<CameraFileEntry>& Files();
    // The file of that full name (with or without the leading "/", "\" taken as "/");
    // else the first whose full name without its extension is Name; else none.
    const CameraFileEntry* FindFile(const QString& Name);

    // Writes the file into the open descriptor Fd from its start (the descriptor is
    // truncated first), reporting progress. Raises EAcquireError.
    void Download(const CameraFileEntry& File, int Fd, const ProgressHandler& Progress);
    // The whole file in memory.
    QByteArray ReadAll(const CameraFileEntry& File);
    // The camera's own preview of the file; empty when the camera has none.
    QByteArray Preview(const CameraFileEntry& File);

private:
    void ListFolder(const QByteArray& Folder, int Depth);
    [[noreturn]] void Fail(const char* Call, int Result);

    CameraId id_;
    _Camera* camera_ = nullptr;
    _GPContext* context_ = nullptr;
    QString lastError_; // what the camera driver reported last
    bool listed_ = false;
    bool partialReads_ = true; // until the driver says it cannot read part of a file
    QList<CameraFileEntry> files_;
};

} // namespace platform::acquire
