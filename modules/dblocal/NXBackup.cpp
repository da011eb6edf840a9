/*
 * Looks after the numbered zip copies of the album database. A new archive gets a number above the
 * existing ones and then ends in one of two ways: rotation keeps the newest archives, or dropping
 * deletes the new one. Both set the caller's number to 0, so whichever comes first turns the other
 * into a no-op.
 */
#include "modules/dblocal/NXBackup.h"

#include "common/base/NXUtils.h"
#include "modules/dblocal/NXSchema.h"
#include "platform/zip/ZipArchive.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cerrno>

QString SafetyBackupFileName(const QString& backupFolder, int number)
{
    return QDir(backupFolder).filePath(QStringLiteral("backup%1.zip").arg(number));
}

int NextSafetyBackupNumber(const QString& backupFolder)
{
    // Nine digits at most keep the number within an int. A leading zero does not match, so
    // "backup01.zip" is ignored.
    static const QRegularExpression re(QStringLiteral("^backup([1-9][0-9]{0,8})\\.zip$"),
                                       QRegularExpression::CaseInsensitiveOption);
    int highest = 0;
    for (const QString& name : QDir(backupFolder).entryList(QDir::Files | QDir::Hidden)) {
        const QRegularExpressionMatch m = re.match(name);
        if (m.hasMatch())
            highest = std::max(highest, m.captured(1).toInt());
    }
    return highest + 1;
}

void WriteSafetyBackup(platform::sql::Database& db, const QString& backupFolder, int number)
{
    QTemporaryDir temp;
    if (!temp.isValid())
        throw EOSError(QStringLiteral("Cannot create a temporary folder: %1").arg(temp.errorString()), errno);
    const QString entry = QString::fromUtf8(NXAlbumDbFile);
    const QString copy = temp.filePath(entry);
    db.BackupTo(copy);
    platform::zip::ZipWriter zip(SafetyBackupFileName(backupFolder, number));
    zip.AddFile(entry, copy);
    zip.Close();
}

void RotateSafetyBackups(const QString& backupFolder, int backupCount, int& backupNumber)
{
    if (backupNumber <= 0)
        return;
    const int k = std::max(backupCount, 0);
    const int n = backupNumber;
    if (k < n) {
        // With 3 to keep and archive 5 just written, archives 1 and 2 are deleted and 3, 4 and 5
        // become 1, 2 and 3. Going upwards matters: each target name has been freed before it is
        // needed.
        for (int i = 1; i <= n - k; ++i)
            DeleteFileChecked(SafetyBackupFileName(backupFolder, i), true);
        for (int j = 1; j <= k; ++j) {
            // A rename that fails leaves that archive under its old number.
            QFile::rename(SafetyBackupFileName(backupFolder, n - k + j), SafetyBackupFileName(backupFolder, j));
        }
    }
    backupNumber = 0;
}

void DropSafetyBackup(const QString& backupFolder, int& backupNumber)
{
    if (backupNumber <= 0)
        return;
    DeleteFileChecked(SafetyBackupFileName(backupFolder, backupNumber), true);
    backupNumber = 0;
}
