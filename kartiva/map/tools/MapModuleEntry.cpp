// Writes the "MapModules" entry of one map module into the machine hive
// (FOTARIUM_REGISTRY_DIR names its folder), as an installer does:
//   kartiva_mapmoduleentry Name=<subkey> GUID=<id> ProgID=<progid> [FilterDescr=<a|b>]
//                          [FilterExt=<x|y>] [Configurable=<n>]
// The values replace those of an older entry of the same name.

#include "kartiva/map/MapRegistry.h"
#include "platform/registry/Registry.h"

#include <QMap>
#include <QString>

#include <cstdio>

// Validates all arguments before it touches the registry, so a bad call leaves an existing entry
// as it was. The pairs collect in a map, the required and numeric values are checked there, and
// one key is then opened and filled. Exit code 2 means bad arguments, 1 a registry failure, 0
// success.
int main(int argc, char** argv)
{
    QMap<QString, QString> Values;
    for (int i = 1; i < argc; ++i) {
        const QString Pair = QString::fromLocal8Bit(argv[i]);
        const qsizetype At = Pair.indexOf(u'=');
        const QString Name = Pair.left(At);
        static const QStringList Known{"Name", "GUID", "ProgID", "FilterDescr", "FilterExt", "Configurable"};
        // Without '=' At is -1, with a leading '=' it is 0; both end here. Only the first '='
        // splits, so a value may contain more of them.
        if (At <= 0 || !Known.contains(Name)) {
            std::fprintf(stderr, "kartiva_mapmoduleentry: not NAME=VALUE of a known value: %s\n", argv[i]);
            return 2;
        }
        // A repeated name keeps its last value.
        Values[Name] = Pair.mid(At + 1);
    }
    bool Number = true;
    // Omitted, Configurable parses as 0; given but empty or not an integer, it clears Number.
    const int Configurable = Values.value(QStringLiteral("Configurable"), QStringLiteral("0")).toInt(&Number);
    const QString Module = Values.value(QStringLiteral("Name"));
    // A backslash would turn the name into a path of nested keys.
    if (Module.isEmpty() || Module.contains(u'\\') || Values.value(QStringLiteral("GUID")).isEmpty() ||
        Values.value(QStringLiteral("ProgID")).isEmpty() || !Number) {
        std::fprintf(stderr, "usage: kartiva_mapmoduleentry Name=<subkey> GUID=<id> ProgID=<progid> "
                             "[FilterDescr=<a|b>] [FilterExt=<x|y>] [Configurable=<n>]\n");
        return 2;
    }
    try {
        TRegistry Registry;
        Registry.SetRootKey(HKEY_LOCAL_MACHINE);
        const QString Key = QString::fromLatin1(SMapModulesKey) + u'\\' + Module;
        if (!Registry.OpenKey(Key, true)) {
            std::fprintf(stderr, "kartiva_mapmoduleentry: cannot open HKEY_LOCAL_MACHINE%s\n",
                         Key.toLocal8Bit().constData());
            return 1;
        }
        // An omitted filter is written as empty text, which also replaces the filter of an older
        // entry.
        for (const char* Name : {"GUID", "ProgID", "FilterDescr", "FilterExt"})
            Registry.WriteString(QString::fromLatin1(Name), Values.value(QString::fromLatin1(Name)));
        Registry.WriteInteger(QStringLiteral("Configurable"), Configurable);
        Registry.CloseKey();
        platform::registry::flushAll();
    } catch (const Exception& e) {
        std::fprintf(stderr, "kartiva_mapmoduleentry: %s\n", e.what());
        return 1;
    }
    return 0;
}
