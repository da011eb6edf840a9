#pragma once
// Safety backups of a local album: at every opening for writing the album's tables are
// copied into "backup<n>.zip" in the backup folder; the first change keeps the newest K
// archives under the numbers 1..K; closing without a change drops the archive again.
// The table Thumbnails is not copied.

#include "platform/sql/SqlDatabase.h"

#include <QString>

// "backup" n ".zip" in the folder.
QString SafetyBackupFileName(const QString& backupFolder, int number);
// The number for the next archive: one above the highest existing one, so that a higher
// number always means a newer archive.
int NextSafetyBackupNumber(const QString& backupFolder);
// Writes archive `number` with a copy of the album's tables (taken through the online
// backup of the open album connection, before any change).
void WriteSafetyBackup(platform::sql::Database& db, const QString& backupFolder, int number);
// At the first change: when K < N deletes the archives 1..N-K and renames N-K+j to j for
// j = 1..K. N becomes 0 only when this succeeded.
void RotateSafetyBackups(const QString& backupFolder, int backupCount, int& backupNumber);
// At closing: deletes archive N when N > 0, and sets N to 0.
void DropSafetyBackup(const QString& backupFolder, int& backupNumber);
