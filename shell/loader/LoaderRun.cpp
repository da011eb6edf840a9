/*
 * Takes one run from the loader's own file to the exit code of the program it started. RunLoader
 * locates and checks the payload header, copies the files in table order into a new temporary
 * folder, then starts the chosen one and waits for it. Once that folder exists, both ways out of
 * RunLoader remove it through RemoveTreeNoFollow. The progress window refuses to close until
 * RunLoader sets its Tag to 1.
 */
#include "shell/loader/LoaderRun.h"

#include "shell/loader/LoaderPayload.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <fcntl.h>
#include <ftw.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

extern char** environ;

namespace {

// Bounds the allocation that a size field read from the file can cause; 64 MiB still has room for
// 258109 file entries.
constexpr uint32_t MaxHeaderSize = 64u << 20;

// Owns a descriptor and closes it at the end of the scope; -1 means none. It cannot be copied,
// since two owners would close the same number twice.
class TFd {
public:
    explicit TFd(int fd = -1) : fd_(fd) {}
    ~TFd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const { return fd_; }
    int Release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// Fills the whole buffer or fails: interrupted reads are repeated, short ones continued, and the
// end of the file counts as failure.
bool ReadAt(int fd, uint64_t offset, void* buffer, size_t count)
{
    auto* p = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < count) {
        const ssize_t n = pread(fd, p + done, count - done, off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

bool WriteAll(int fd, const uint8_t* p, size_t count)
{
    while (count > 0) {
        const ssize_t n = ::write(fd, p, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        count -= size_t(n);
    }
    return true;
}

// Reads errno, so it has to be called before another call can change it.
QString SystemError(const QString& what)
{
    return what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

// Creates the folders of name below root, each one new or a real folder (no links).
bool MakeParents(const std::string& root, const std::string& name, QString& message)
{
    // For "a/b/c.txt" this creates "a" and then "a/b"; the last part is left to the caller. root
    // already ends in a slash.
    size_t slash = name.find('/');
    while (slash != std::string::npos) {
        const std::string folder = root + name.substr(0, slash);
        // An existing folder is fine, because several files can share one.
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            message = SystemError(QString::fromStdString(folder));
            return false;
        }
        struct stat st {};
        // lstat looks at the entry itself, so a link to a folder is refused as well as a plain
        // file.
        if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            message = QStringLiteral("%1 is no folder").arg(QString::fromStdString(folder));
            return false;
        }
        slash = name.find('/', slash + 1);
    }
    return true;
}

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*)
{
    ::remove(path); // unlink for files and links, rmdir for (emptied) folders
    // Another value would end the walk, so an entry that cannot be removed does not keep the rest
    // from being removed.
    return 0;
}

} // namespace

TProgressForm::TProgressForm()
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setWindowTitle(QStringLiteral("ProgressForm"));
    auto* layout = new QVBoxLayout(this);
    lblProgress = new QLabel(QStringLiteral("Entpacken / Unpacking..."), this);
    pbProgress = new QProgressBar(this);
    pbProgress->setMinimumWidth(300);
    pbProgress->setValue(0);
    layout->addWidget(lblProgress);
    layout->addWidget(pbProgress);
}

void TProgressForm::closeEvent(QCloseEvent* event)
{
    if (Tag == 1)
        event->accept();
    else
        event->ignore();
}

// The Escape key arrives here and not in closeEvent, so it needs the same condition.
void TProgressForm::reject()
{
    if (Tag == 1)
        QDialog::reject();
}

// FTW_DEPTH visits a folder after its contents, so that it is empty when its turn comes; FTW_PHYS
// keeps the walk from following links.
void RemoveTreeNoFollow(const QString& Folder)
{
    const QByteArray path = QFile::encodeName(Folder);
    ::nftw(path.constData(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

int RunLoader(const TLoaderOptions& Options, QString& Message)
{
    // Stays open while the files are copied; O_CLOEXEC keeps it from being passed on to the
    // started program.
    TFd self(::open(QFile::encodeName(Options.Self).constData(), O_RDONLY | O_CLOEXEC));
    if (self.Get() < 0) {
        Message = SystemError(Options.Self);
        return 1;
    }
    struct stat st {};
    if (fstat(self.Get(), &st) != 0) {
        Message = SystemError(Options.Self);
        return 1;
    }
    const uint64_t fileSize = uint64_t(st.st_size);
    const uint64_t offset = ElfImageEndOfFile(self.Get());
    // An image that ends exactly at the file size has nothing appended.
    if (offset == 0 || offset >= fileSize) {
        Message = QStringLiteral("The loader carries no payload.");
        return 1;
    }
    const uint64_t payloadSize = fileSize - offset;
    uint8_t sizeField[4];
    if (payloadSize < 4 || !ReadAt(self.Get(), offset, sizeField, 4)) {
        Message = QStringLiteral("The payload header is incomplete.");
        return 1;
    }
    const uint32_t headerSize = uint32_t(sizeField[0]) | uint32_t(sizeField[1]) << 8 | uint32_t(sizeField[2]) << 16 |
                                uint32_t(sizeField[3]) << 24;
    if (headerSize < PayloadFixedHeader || headerSize > payloadSize || headerSize > MaxHeaderSize) {
        Message = QStringLiteral("The payload header size does not match the payload.");
        return 1;
    }
    std::vector<uint8_t> header(headerSize);
    // Read again from the start, size field included, because ParsePayloadHeader expects that
    // field first.
    if (!ReadAt(self.Get(), offset, header.data(), header.size())) {
        Message = QStringLiteral("The payload header is incomplete.");
        return 1;
    }
    TPayloadHeader payload;
    std::string error;
    if (!ParsePayloadHeader(header.data(), header.size(), payloadSize, payload, error)) {
        Message = QString::fromStdString(error);
        return 1;
    }
    header.clear();

    QByteArray pattern = QFile::encodeName(QDir::tempPath() + QStringLiteral("/loaderXXXXXX"));
    // mkdtemp replaces the X characters in place and creates the folder for this user only, so
    // pattern holds the real path from here on.
    if (!::mkdtemp(pattern.data())) {
        Message = SystemError(QStringLiteral("Cannot create the unpack folder"));
        return 1;
    }
    const QString folder = QFile::decodeName(pattern);
    const std::string root = pattern.toStdString() + "/";

    std::unique_ptr<TProgressForm> form;
    if (Options.Windowed) {
        form = std::make_unique<TProgressForm>();
        form->pbProgress->setMaximum(int(payload.Files.size()));
        if (!payload.Title.empty())
            form->setWindowTitle(QString::fromStdString(payload.Title));
        form->show();
        // No event loop runs during unpacking; the window is drawn only by these calls, here and
        // after each file.
        QCoreApplication::processEvents();
    }

    // The contents lie back to back in table order, so one running position serves all files.
    uint64_t position = offset + payload.HeaderSize;
    std::vector<uint8_t> buffer(64 * 1024);
    for (size_t i = 0; i < payload.Files.size(); ++i) {
        const TPayloadFile& file = payload.Files[i];
        const std::string path = root + file.Name;
        bool ok = MakeParents(root, file.Name, Message);
        // O_NOFOLLOW refuses a link in the last part of the path, which MakeParents does not
        // check. A name that occurs twice overwrites the earlier file.
        TFd out(ok ? ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                            i == payload.RunIndex ? 0700 : 0600)
                   : -1);
        if (ok && out.Get() < 0) {
            Message = SystemError(QString::fromStdString(path));
            ok = false;
        }
        uint64_t left = file.Size;
        while (ok && left > 0) {
            // A file of 150000 bytes is copied as 65536, 65536 and 18928; an empty one skips the
            // loop and is still created.
            const size_t n = size_t(std::min<uint64_t>(left, buffer.size()));
            if (!ReadAt(self.Get(), position, buffer.data(), n)) {
                Message = QStringLiteral("The payload ends early.");
                ok = false;
            } else if (!WriteAll(out.Get(), buffer.data(), n)) {
                Message = SystemError(QString::fromStdString(path));
                ok = false;
            }
            position += n;
            left -= n;
        }
        // Closed by hand because a delayed write error may show only here. Release comes first, so
        // that the destructor does not close the number again. An executable still open for
        // writing could not be started either.
        if (ok && ::close(out.Release()) != 0) {
            Message = SystemError(QString::fromStdString(path));
            ok = false;
        }
        if (!ok) {
            if (form) {
                form->Tag = 1;
                form.reset();
            }
            RemoveTreeNoFollow(folder);
            return 1;
        }
        if (form) {
            form->pbProgress->setValue(int(i + 1));
            QCoreApplication::processEvents();
        }
        if (Options.FileWritten)
            Options.FileWritten(form.get(), int(i));
    }
    if (form) {
        // Has to come before close(), which closeEvent would otherwise ignore.
        form->Tag = 1;
        form->close();
        form.reset();
        QCoreApplication::processEvents();
    }

    const std::string run = root + payload.Files[payload.RunIndex].Name;
    ::chmod(run.c_str(), 0700);
    // The argument vector needs writable, zero-terminated text, which the copy provides.
    std::vector<char> program(run.begin(), run.end());
    program.push_back('\0');
    char* argv[] = {program.data(), nullptr};
    pid_t pid = 0;
    int code = 0;
    const int spawned = ::posix_spawn(&pid, program.data(), nullptr, nullptr, argv, environ);
    if (spawned == 0) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        // An exit code of 3 is passed on as 3; a program ended by a signal gives 1.
        code = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    } else {
        // posix_spawn returns the error number instead of setting errno, which SystemError reads.
        errno = spawned;
        Message = SystemError(QStringLiteral("Cannot start %1").arg(QString::fromStdString(run)));
    }
    // Only after the wait, since the program may need its unpacked files for as long as it runs.
    RemoveTreeNoFollow(folder);
    return code;
}
