#pragma once
// The write-ahead logs of database files that commit together. The engine makes a commit
// over several files in write-ahead mode whole in each file but not over all of them: a
// crash between two files' commits leaves one a commit ahead. Each such commit counts up
// the user version of every file of the group, and before the group is opened again the
// log of a file that is one count ahead loses its last commit, which the others never got.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace platform::sql {

// Whether a write-ahead log lies beside the file with anything in it: the file's content
// is the file and its log together.
bool HasWriteAheadLog(const QString& fileName);

// Where each commit of a log ends (bytes from the log's start), as the engine reads the
// log: frames in one chain of checksums under the log's salts, up to the first that is
// not. Raises SqlError when the log cannot be read.
struct LogCommits {
    uint32_t PageSize = 0;
    std::vector<int64_t> Ends;
};
LogCommits ReadLogCommits(const QString& logFileName);

// Brings the files of one group back to a common commit before they are opened: files
// whose count is one ahead of the others lose the last commit of their logs. Files whose
// counts differ otherwise are left as they are (they were put together from elsewhere;
// the next commit sets them equal). Answers whether a log was cut back. Raises SqlError
// when a file cannot be read or a cut back log does not bring its file to the common
// count (the log is then restored as it was).
bool RepairWriteAheadLogs(const QStringList& fileNames, int busyTimeoutMs = 20000);

// The count of a file's commits with the group, as its content (with its log) holds it.
uint32_t ReadCommitCount(const QString& fileName, int busyTimeoutMs = 20000);

} // namespace platform::sql
