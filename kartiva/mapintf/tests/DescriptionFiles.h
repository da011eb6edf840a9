#pragma once
// Map description files for tests.

#include "common/maps/description/KartivaMapDocument.h"

#include <QFile>
#include <QString>

// A description of the module ModuleId with its name, description and one sub-map per
// folder in Folders, written to FileName.
inline void WriteDescription(const QString& FileName, const QString& ModuleId, const QString& Name = QString(),
                             const QString& Description = QString(), const QStringList& Folders = {})
{
    const ComPtr<IXMLKartivaMap> Root = NewKartivaMap();
    Root->Set_GUID(ModuleId);
    Root->Set_Name(Name);
    Root->Set_Description(Description);
    for (const QString& Folder : Folders)
        Root->Get_MultiMap()->Add()->Set_Directory(Folder);
    Root->GetOwnerDocument()->SaveToFile(FileName);
}

inline void WriteText(const QString& FileName, const QByteArray& Text)
{
    QFile File(FileName);
    if (!File.open(QIODevice::WriteOnly) || File.write(Text) != Text.size())
        throw Exception(QStringLiteral("cannot write %1").arg(FileName));
}
