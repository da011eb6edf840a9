/*
 * Decides whether this process is the first instance for a program path and user, and passes its
 * command line on if not. Start takes a lock file, probes the socket and then either calls Forward
 * or becomes the server through Listen. On the server side NewConnection checks the peer's user,
 * ReadFrom collects bytes in buffers_ until one message is complete, calls the callback and sends
 * a four-byte answer. An empty serverPath_ marks a guard whose folder could not be used: Start,
 * Forward and Listen then fail at once.
 */
#include "app/ui/SingleInstance.h"

#include "app/ui/CommandLine.h"
#include "common/base/XFileHelpers.h"
#include "platform/rtl/SysUtils.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QTimer>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A client that connects and sends nothing is dropped after this.
constexpr int IdleConnectionMs = 10000;
// Covers reaching the socket alone; the wait for the answer has its own, longer limit in Forward.
constexpr int ConnectTimeoutMs = 2000;

// A folder of the user's own that no one else may enter.
bool IsPrivateFolder(const QString& folder)
{
    // lstat does not follow a link, so a symbolic link to a folder is refused as not being a
    // folder. The mask 077 covers the group's and others' rights: mode 0700 leaves 0 and passes,
    // 0750 leaves 050 and fails.
    struct stat st {};
    if (::lstat(QFile::encodeName(folder).constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

// An empty result means there is no usable runtime folder, and InstanceFolder turns to the
// temporary one. A relative path is refused because it would depend on the working directory.
QString RuntimeFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty() || !QDir::isAbsolutePath(runtime) || !IsPrivateFolder(runtime))
        return QString();
    const QString folder = QDir::cleanPath(runtime) + QStringLiteral("/fotarium");
    // An existing entry is no error here, as a previous start will have made the folder. Its kind,
    // owner and mode are unknown, though, hence the check in the next line.
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
        return QString();
    return IsPrivateFolder(folder) ? folder : QString();
}

// Lowest byte first, whatever the machine's byte order: 0x0102 goes out as 02 01 00 00. Forward
// puts it together in the same order.
void WriteAnswer(QLocalSocket* socket, uint32_t answer)
{
    char bytes[4];
    for (int i = 0; i < 4; ++i)
        bytes[i] = char((answer >> (8 * i)) & 0xFF);
    socket->write(bytes, 4);
    socket->flush();
}

} // namespace

QString InstanceFolder()
{
    const QString runtime = RuntimeFolder();
    if (!runtime.isEmpty())
        return runtime;
    QString temp = GetTempDirectory();
    // With a trailing slash lstat would follow a symbolic link, and the test below would judge its
    // target instead.
    if (temp.endsWith(u'/'))
        temp.chop(1);
    if (!IsPrivateFolder(temp))
        throw Exception(QStringLiteral("The folder %1 is not private to the user.").arg(temp));
    return temp;
}

// The newline keeps path and id apart: "/a1" with id 2 and "/a" with id 12 would otherwise hash
// the same text. The name is always 33 characters long, however long the program path is, which
// matters because the system limits the length of a socket path.
QString InstanceServerName(const QString& ProgramPath, unsigned UserId)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(ProgramPath.toUtf8());
    hash.addData(QByteArray(1, '\n'));
    hash.addData(QByteArray::number(UserId));
    return QStringLiteral("fotarium-") + QString::fromLatin1(hash.result().toHex().left(24));
}

bool PeerUserId(int SocketDescriptor, unsigned& UserId)
{
    // The kernel records these credentials when the connection is made, so the peer cannot state
    // another id in what it sends.
    struct ucred cred {};
    socklen_t length = sizeof cred;
    if (SocketDescriptor < 0 || ::getsockopt(SocketDescriptor, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 ||
        length != sizeof cred)
        return false;
    UserId = cred.uid;
    return true;
}

TSingleInstanceGuard::TSingleInstanceGuard(const QString& ProgramPath)
{
    QString program = ProgramPath.isEmpty() ? QCoreApplication::applicationFilePath() : ProgramPath;
    // Starts through different links to one file must count as the same program. The canonical
    // path is empty when the file does not exist; the given path then stays.
    const QString canonical = QFileInfo(program).canonicalFilePath();
    if (!canonical.isEmpty())
        program = canonical;
    try {
        // The exception is kept as LastError instead of leaving the constructor, and the empty
        // path tells Start about it.
        serverPath_ = InstanceFolder() + u'/' + InstanceServerName(program, ::geteuid());
    } catch (const Exception& e) {
        error_ = e.Message();
    }
}

TSingleInstanceGuard::~TSingleInstanceGuard()
{
    // The connections go with the server; none may call back into this object meanwhile.
    if (server_) {
        for (QLocalSocket* socket : server_->findChildren<QLocalSocket*>())
            socket->disconnect(this);
        server_->close();
        server_.reset();
    }
    buffers_.clear();
}

TSingleInstanceGuard::TStartResult TSingleInstanceGuard::Start(const QString& CommandLine)
{
    // The lock spans the probe and the listening. Without it two simultaneous starts could both
    // find nobody answering, and the second would remove the socket the first had just made.
    if (serverPath_.isEmpty())
        return TStartResult::Failed;
    // One start at a time decides who is first.
    startLock_ = std::make_unique<QLockFile>(serverPath_ + QStringLiteral(".lock"));
    startLock_->setStaleLockTime(30000);
    if (!startLock_->tryLock(10000)) {
        error_ = QStringLiteral("The start lock %1 could not be taken.").arg(startLock_->fileName());
        startLock_.reset();
        return TStartResult::Failed;
    }
    TStartResult result = TStartResult::Failed;
    QLocalSocket probe;
    probe.connectToServer(serverPath_);
    if (probe.waitForConnected(ConnectTimeoutMs)) {
        // The probe only asks whether someone listens. Forward opens a connection of its own for
        // the message.
        probe.abort();
        result = Forward(CommandLine) ? TStartResult::Forwarded : TStartResult::Failed;
    } else if (Listen()) {
        result = TStartResult::First;
    }
    startLock_->unlock();
    startLock_.reset();
    return result;
}

// Blocks without an event loop; TimeoutMs applies to each single wait, not to the whole call. True
// requires the exact value SecondInstanceAnswer, so an answer of 0 gives false.
bool TSingleInstanceGuard::Forward(const QString& CommandLine, int TimeoutMs)
{
    if (serverPath_.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(serverPath_);
    if (!socket.waitForConnected(ConnectTimeoutMs)) {
        error_ = socket.errorString();
        return false;
    }
    socket.write(EncodeForwardedMessage(CommandLine));
    if (!socket.waitForBytesWritten(TimeoutMs)) {
        error_ = socket.errorString();
        return false;
    }
    QByteArray answer;
    // The four bytes may arrive in pieces, so reading goes on until all are there and never beyond
    // them.
    while (answer.size() < 4) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(TimeoutMs)) {
            error_ = QStringLiteral("The running instance did not answer.");
            return false;
        }
        answer += socket.read(4 - answer.size());
    }
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | uint8_t(answer[i]);
    return value == SecondInstanceAnswer;
}

bool TSingleInstanceGuard::Listen()
{
    if (serverPath_.isEmpty())
        return false;
    // Nobody answered at the path: what lies there is left over from a program that ended
    // without closing its socket.
    QLocalServer::removeServer(serverPath_);
    server_ = std::make_unique<QLocalServer>();
    // Has to be set before listen, which creates the socket with these rights.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(serverPath_)) {
        error_ = server_->errorString();
        server_.reset();
        return false;
    }
    connect(server_.get(), &QLocalServer::newConnection, this, &TSingleInstanceGuard::NewConnection);
    return true;
}

bool TSingleInstanceGuard::IsListening() const
{
    return server_ && server_->isListening();
}

void TSingleInstanceGuard::NewConnection()
{
    while (server_ && server_->hasPendingConnections()) {
        QLocalSocket* socket = server_->nextPendingConnection();
        unsigned uid = 0;
        // Checked before a single byte is read. A refused connection gets no buffer and no signal
        // handlers, so nothing it sent is decoded.
        if (!PeerUserId(int(socket->socketDescriptor()), uid) || uid != unsigned(::geteuid())) {
            ++refused_;
            socket->abort();
            socket->deleteLater();
            continue;
        }
        buffers_.insert(socket, QByteArray());
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { ReadFrom(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            buffers_.remove(socket);
            socket->deleteLater();
        });
        // The socket is the timer's context, so the timer is dropped together with it.
        QTimer::singleShot(IdleConnectionMs, socket, [socket] { socket->abort(); });
        // Data may have come in before readyRead was connected, and no signal would announce it
        // again.
        ReadFrom(socket);
    }
}

// Called for each arriving piece. Once a message is complete or invalid the buffer entry is gone,
// and later calls for that socket return at once: one connection carries one message.
void TSingleInstanceGuard::ReadFrom(QLocalSocket* Socket)
{
    auto it = buffers_.find(Socket);
    if (it == buffers_.end())
        return;
    it.value() += Socket->readAll();
    QString line;
    int consumed = 0;
    const TForwardedMessageState state = DecodeForwardedMessage(it.value(), line, consumed);
    if (state == TForwardedMessageState::Incomplete)
        return;
    // Removed before the callback, which may run an event loop: a further readyRead then finds no
    // entry and cannot run the callback twice, and no iterator is used after the hash may have
    // changed.
    buffers_.erase(it);
    if (state == TForwardedMessageState::Invalid) {
        Socket->abort();
        return;
    }
    bool keep = false;
    if (callback_)
        callback_(line, keep);
    // Without a callback keep stays false, so the second process is told to end although its line
    // was dropped.
    WriteAnswer(Socket, keep ? 0u : SecondInstanceAnswer);
    Socket->disconnectFromServer();
}
