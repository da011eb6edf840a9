#pragma once
// One running instance per program path and user. The first start listens on a local
// socket in the user's runtime folder; a later start sends it its command line and ends
// when the answer comes. The socket lies in a folder only the user can enter, and every
// connection is checked to come from a process of the same user, so that no other local
// user can make the program open, import or delete files.

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;

// (CommandLine, KeepSecondInstance): the line a second start forwarded. With Keep left
// false the second process is told to end.
using TSecondInstanceCallback = std::function<void(const QString& CommandLine, bool& KeepSecondInstance)>;

// The private folder of the guards: "fotarium" below $XDG_RUNTIME_DIR, made with mode 0700,
// or the user's private temporary folder when there is no usable runtime folder. Raises
// when the folder is not the user's own or others may enter it.
QString InstanceFolder();
// The socket's name in that folder: a hash of the program path and the user id.
QString InstanceServerName(const QString& ProgramPath, unsigned UserId);
// The user id of the process at the other end of a connected local socket; false when it
// cannot be told.
bool PeerUserId(int SocketDescriptor, unsigned& UserId);

class TSingleInstanceGuard : public QObject {
    Q_OBJECT
public:
    // ProgramPath names the program whose instances are counted (the running program's
    // file by default).
    explicit TSingleInstanceGuard(const QString& ProgramPath = QString());
    ~TSingleInstanceGuard() override;

    enum class TStartResult { First, Forwarded, Failed };
    // Sends CommandLine to a running instance, or becomes the running instance itself.
    // Forwarded: the instance answered that this process ends. Failed: an instance exists
    // but gave no answer in time (or the folder is unusable); the caller ends.
    TStartResult Start(const QString& CommandLine);
    // Only the forwarding part: true when a running instance answered.
    bool Forward(const QString& CommandLine, int TimeoutMs = 20000);
    // Becomes the running instance; false when another one answers or the socket cannot
    // be made.
    bool Listen();
    bool IsListening() const;
    const QString& ServerPath() const { return serverPath_; }
    QString LastError() const { return error_; }

    // Lines arriving before the callback is set are answered and dropped.
    void SetCallback(TSecondInstanceCallback Callback) { callback_ = std::move(Callback); }
    // Connections refused because their peer is another user (for tests and diagnostics).
    int RefusedConnections() const { return refused_; }

private:
    void NewConnection();
    void ReadFrom(QLocalSocket* Socket);

    QString serverPath_;
    QString error_;
    std::unique_ptr<QLocalServer> server_;
    std::unique_ptr<QLockFile> startLock_;
    TSecondInstanceCallback callback_;
    QHash<QLocalSocket*, QByteArray> buffers_;
    int refused_ = 0;
};
