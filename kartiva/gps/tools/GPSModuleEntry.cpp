// Writes receiver modules into the machine's "GPSModules" list (FOTARIUM_REGISTRY_DIR names
// the hive folder), as an installer does:
//   kartiva_gpsmoduleentry [<display name>=<ProgID> ...]
// Without arguments it only creates the (empty) list, so that a controller can be made
// before any receiver server is installed. A value of the same name is replaced.

#include "kartiva/gps/ReceiverRegistry.h"
#include "platform/registry/Registry.h"

#include <QString>

#include <cstdio>
#include <utility>
#include <vector>

int main(int argc, char** argv)
{
    std::vector<std::pair<QString, QString>> modules;
    for (int i = 1; i < argc; ++i) {
        const QString pair = QString::fromLocal8Bit(argv[i]);
        const qsizetype at = pair.indexOf(u'=');
        if (at <= 0 || at == pair.size() - 1) {
            std::fprintf(stderr, "usage: kartiva_gpsmoduleentry [<display name>=<ProgID> ...]\n");
            return 2;
        }
        modules.emplace_back(pair.left(at), pair.mid(at + 1));
    }
    try {
        TRegistry registry;
        registry.SetRootKey(HKEY_LOCAL_MACHINE);
        if (!registry.OpenKey(QString::fromLatin1(SGPSModulesKey), true)) {
            std::fprintf(stderr, "kartiva_gpsmoduleentry: cannot open HKEY_LOCAL_MACHINE%s\n", SGPSModulesKey);
            return 1;
        }
        for (const auto& [name, progId] : modules)
            registry.WriteString(name, progId);
        registry.CloseKey();
    } catch (const Exception& e) {
        std::fprintf(stderr, "kartiva_gpsmoduleentry: %s\n", e.Message().toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
