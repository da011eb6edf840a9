/*
 * Brings database files that commit as a group back to the same commit by shortening the log of
 * one that ran ahead. RepairWriteAheadLogs reads each file's count with ReadCommitCount, takes the
 * lowest as the goal and cuts at a position found by ReadLogCommits. It then reads the count again
 * and puts the old log back if the goal was missed. The raw connections must leave the log
 * unchanged and be closed before it is cut.
 */
#include "platform/sql/WriteAheadLog.h"
#include "platform/sql/SqlDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace platform::sql {

namespace {

QString Native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// Assembles a big-endian number byte by byte, whatever the byte order of the machine.
uint32_t Get32(const uchar* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// The log's checksum: 32-bit words in the byte order the log's magic number names,
// summed pairwise over the data (a multiple of eight bytes) onto the running sums.
void Checksum(bool bigEndian, const uchar* data, size_t size, uint32_t& s0, uint32_t& s1)
{
    // The sums wrap at 32 bits and start from what the caller passes in, which lets one frame's
    // result carry on into the next.
    for (size_t i = 0; i + 8 <= size; i += 8) {
        uint32_t x0, x1;
        if (bigEndian) {
            x0 = Get32(data + i);
            x1 = Get32(data + i + 4);
        } else {
            std::memcpy(&x0, data + i, 4);
            std::memcpy(&x1, data + i + 4, 4);
            // The words are little-endian in this case, so a big-endian machine has to swap them.
            if constexpr (std::endian::native == std::endian::big) {
                x0 = __builtin_bswap32(x0);
                x1 = __builtin_bswap32(x1);
            }
        }
        s0 += x0 + s1;
        s1 += x1 + s0;
    }
}

// A connection on one file of the group that reads its content with the log and leaves
// the log as it is: no checkpoint at closing, the log's index in the process's memory.
struct TRawConnection {
    sqlite3* db = nullptr;
    TRawConnection(const QString& fileName, int busyTimeoutMs)
    {
        const QByteArray uri = FileUri(fileName, QStringLiteral("mode=rw")).toUtf8();
        int rc = sqlite3_open_v2(uri.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI, nullptr);
        // Without this, closing the last connection would move the log into the database and
        // delete it, leaving nothing to cut.
        if (rc == SQLITE_OK)
            rc = sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        if (rc == SQLITE_OK) {
            sqlite3_busy_timeout(db, busyTimeoutMs);
            // This has to come before the first read: SQLite then keeps the log's index in memory
            // instead of a shared file.
            rc = sqlite3_exec(db, "PRAGMA locking_mode = EXCLUSIVE", nullptr, nullptr, nullptr);
        }
        if (rc != SQLITE_OK)
            Fail(fileName, rc);
    }
    ~TRawConnection() { sqlite3_close_v2(db); }
    // Closes the handle itself because a constructor that throws gets no destructor call. Where
    // the destructor does run, the null left in db makes its close do nothing.
    [[noreturn]] void Fail(const QString& fileName, int rc)
    {
        // The message belongs to the connection and must be copied before closing.
        const QString msg = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close_v2(db);
        db = nullptr;
        throw SqlError(QStringLiteral("Cannot open database file %1: %2").arg(Native(fileName), msg), rc & 0xff, rc);
    }
};

} // namespace

bool HasWriteAheadLog(const QString& fileName)
{
    const QFileInfo log(fileName + QStringLiteral("-wal"));
    return log.exists() && log.size() > 0;
}

LogCommits ReadLogCommits(const QString& logFileName)
{
    QFile f(logFileName);
    if (!f.open(QIODevice::ReadOnly))
        throw SqlError(QStringLiteral("Cannot read %1: %2").arg(Native(logFileName), f.errorString()), SQLITE_IOERR,
                       SQLITE_IOERR);
    LogCommits out;
    uchar header[32];
    if (f.read(reinterpret_cast<char*>(header), 32) != 32)
        return out; // no header: the engine takes the log for empty
    const uint32_t magic = Get32(header);
    // The lowest bit of the magic number tells the byte order of the checksums, so it is masked
    // out of the comparison.
    if ((magic & 0xFFFFFFFEu) != 0x377f0682u)
        return out;
    const bool bigEndian = (magic & 1) != 0;
    const uint32_t pageSize = Get32(header + 8);
    // A power of two shares no bit with the number below it: 4096 & 4095 is 0, while 5000 & 4999
    // is not.
    if (pageSize < 512 || pageSize > 65536 || (pageSize & (pageSize - 1)) != 0)
        return out;
    uint32_t s0 = 0, s1 = 0;
    // The header's sums cover its first 24 bytes and are the start of the frames' chain.
    Checksum(bigEndian, header, 24, s0, s1);
    if (s0 != Get32(header + 24) || s1 != Get32(header + 28))
        return out;
    out.PageSize = pageSize;
    QByteArray frame(int(24 + pageSize), Qt::Uninitialized);
    auto* fp = reinterpret_cast<uchar*>(frame.data());
    int64_t offset = 32;
    // A frame written only in part gives a short read and ends the walk.
    while (f.read(frame.data(), frame.size()) == frame.size()) {
        offset += frame.size();
        if (std::memcmp(fp + 8, header + 16, 8) != 0 || Get32(fp) == 0)
            break; // another generation of the log, or no page
        // The sums run over the first 8 bytes of the frame header and the page, leaving out the
        // salts and the stored sums between them.
        Checksum(bigEndian, fp, 8, s0, s1);
        Checksum(bigEndian, fp + 24, pageSize, s0, s1);
        if (s0 != Get32(fp + 16) || s1 != Get32(fp + 20))
            break;
        // With 4096-byte pages a frame takes 4120 bytes, so a first commit of one frame ends at 32
        // + 4120 = 4152.
        if (Get32(fp + 4) != 0) // the database's size after a commit: this frame ends one
            out.Ends.push_back(offset);
    }
    // A short read is also how a failed read looks, so the two are told apart here.
    if (f.error() != QFileDevice::NoError)
        throw SqlError(QStringLiteral("Cannot read %1: %2").arg(Native(logFileName), f.errorString()), SQLITE_IOERR,
                       SQLITE_IOERR);
    return out;
}

uint32_t ReadCommitCount(const QString& fileName, int busyTimeoutMs)
{
    TRawConnection c(fileName, busyTimeoutMs);
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(c.db, "PRAGMA main.user_version", -1, &stmt, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_step(stmt);
    // The user version is a signed 32-bit number; the cast turns -1 into 4294967295, so counting
    // can run past the sign.
    const uint32_t count = rc == SQLITE_ROW ? uint32_t(sqlite3_column_int64(stmt, 0)) : 0;
    // Finalized before Fail can close the connection, which a live statement would keep open.
    sqlite3_finalize(stmt);
    if (rc != SQLITE_ROW)
        c.Fail(fileName, rc);
    return count;
}

bool RepairWriteAheadLogs(const QStringList& fileNames, int busyTimeoutMs)
{
    bool anyLog = false;
    for (const QString& f : fileNames)
        anyLog = anyLog || HasWriteAheadLog(f);
    if (!anyLog || fileNames.size() < 2)
        return false;
    std::vector<uint32_t> counts;
    for (const QString& f : fileNames)
        counts.push_back(QFileInfo::exists(f) ? ReadCommitCount(f, busyTimeoutMs) : 0);
    // The common count: the lowest, seen on the wheel of 32-bit numbers.
    uint32_t low = counts[0];
    // The signed difference survives the wrap: for 0 and 4294967295 it is -1, so 4294967295 is the
    // lower and 0 is one ahead of it.
    for (uint32_t c : counts)
        if (int32_t(c - low) < 0)
            low = c;
    bool cut = false;
    for (size_t i = 0; i < counts.size(); ++i) {
        if (counts[i] == low)
            continue;
        const QString& file = fileNames[int(i)];
        if (counts[i] != low + 1 || !HasWriteAheadLog(file)) {
            qWarning("Database files counted apart (%s: %u, lowest %u) are left as they are",
                     qPrintable(Native(file)), counts[i], low);
            continue;
        }
        const QString log = file + QStringLiteral("-wal");
        const LogCommits commits = ReadLogCommits(log);
        if (commits.Ends.empty()) {
            qWarning("The log of %s holds no commit to take back", qPrintable(Native(file)));
            continue;
        }
        // The cut falls where the last commit but one ends: with ends 4152 and 8272 that is 4152.
        // A log with a single commit keeps its 32-byte header.
        const int64_t end = commits.Ends.size() >= 2 ? commits.Ends[commits.Ends.size() - 2] : 32;
        // Kept until the file is seen at the common count: a cut that does not get there is undone.
        const QString keep = log + QStringLiteral("-before-repair");
        // QFile::copy does not overwrite, so a leftover copy has to go first.
        QFile::remove(keep);
        if (!QFile::copy(log, keep))
            throw SqlError(QStringLiteral("Cannot copy %1 before repairing it").arg(Native(log)), SQLITE_IOERR,
                           SQLITE_IOERR);
        if (::truncate(QFile::encodeName(log).constData(), off_t(end)) != 0) {
            const int e = errno;
            QFile::remove(keep);
            throw SqlError(QStringLiteral("Cannot repair %1: %2").arg(Native(log), QString::fromLocal8Bit(std::strerror(e))),
                           SQLITE_IOERR, SQLITE_IOERR);
        }
        uint32_t now = 0;
        QString failure;
        // The error is held back so that the old log can be restored before anything is raised.
        try {
            now = ReadCommitCount(file, busyTimeoutMs);
        } catch (const SqlError& e) {
            failure = e.Message();
        }
        if (failure.isEmpty() && now == low) {
            QFile::remove(keep);
            cut = true;
            qWarning("%s: the commit that reached only this file of its group was taken back", qPrintable(Native(file)));
            continue;
        }
        // QFile::rename does not replace an existing file either, so the cut log is removed first.
        QFile::remove(log);
        QFile::rename(keep, log);
        throw SqlError(QStringLiteral("The database files %1 do not fit together and cannot be repaired%2")
                           .arg(Native(fileNames.join(QStringLiteral(", "))),
                                failure.isEmpty() ? QString() : QStringLiteral(": ") + failure),
                       SQLITE_CORRUPT, SQLITE_CORRUPT);
    }
    return cut;
}

} // namespace platform::sql
