/*
 * Finds the side file of a shapefile where file names are case-sensitive, by listing the folder.
 */
#include "kartiva/mapmodules/vector/TileMapConfig.h"

#include <QDir>

QString ShapeSideFile(const QString& ShapeFile, const QString& Ext)
{
    const QFileInfo Shape(ShapeFile);
    const QString Stem = Shape.completeBaseName();
    const QString Suffix = Shape.suffix();
    const QDir Folder = Shape.dir();
    const QString Wanted = Stem + u'.' + Ext;
    if (Folder.exists()) {
        // The stem must match exactly: for B.SHP and "shx", B.shx or B.SHX is found, b.shx is not.
        for (const QString& Name : Folder.entryList(QDir::Files | QDir::Hidden))
            if (Name.size() == Wanted.size() && Name.startsWith(Stem) && Name.compare(Wanted, Qt::CaseInsensitive) == 0)
                return ShapeFile.left(ShapeFile.size() - Shape.fileName().size()) + Name;
    }
    const bool Upper = !Suffix.isEmpty() && Suffix == Suffix.toUpper();
    return ShapeFile.left(ShapeFile.size() - Suffix.size()) + (Upper ? Ext.toUpper() : Ext);
}
