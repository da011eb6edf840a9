#pragma once
// Registers the local album module (the library ModuleFile in the program folder) in the
// registry of a test or benchmark, with the installation's settings keys, so that albums
// open through the album database registry as in the program.

#include "app/core/DBServer.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/BuildInfo.h"

namespace cattest {

inline bool RegisterLocalAlbumModule(const QString& ModuleFile)
{
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    if (!reg.OpenKey(SDatabasesKey + QStringLiteral("\\Nexus"), true))
        return false;
    reg.WriteString(QString(), QStringLiteral("Photoalbum"));
    reg.WriteString(QStringLiteral("Module"), platform::buildinfo::BinDir() + u'/' + ModuleFile);
    reg.WriteString(QStringLiteral("Filter"), QStringLiteral("*.ova"));
    reg.WriteString(QStringLiteral("TypeKey"), QStringLiteral("NEXUS"));
    reg.WriteInteger(QStringLiteral("Timeout"), 0);
    reg.CloseKey();
    for (const char* key : {"\\SOFTWARE\\Brevan\\Fotarium\\Settings", "\\SOFTWARE\\Brevan\\Fotarium\\Presentations"}) {
        if (!reg.OpenKey(QString::fromLatin1(key), true))
            return false;
        reg.CloseKey();
    }
    return true;
}

} // namespace cattest
