#pragma once
// Moving a finished output package from its temporary folder into the folder the user chose.

#include <QString>
#include <QStringList>

// Creates Target, then walks Source recursively: each sub-folder is made again below
// Target, and each file (with Names only those whose name the list holds, compared without
// regard to case) is moved there: renamed where both lie on one file system, else copied,
// flushed to the disk and removed from Source. Replace lets a moved file take the place of
// one of the same name; without it such a file fails the move. A failed move raises the
// system error (EOSError) and leaves Source in place; once everything is moved, Source is
// deleted with whatever is left in it.
void MoveFolderContents(const QString& Source, const QString& Target, bool Replace,
                        const QStringList* Names = nullptr);
