// Writes tile key settings into the machine hive (FOTARIUM_REGISTRY_DIR names its folder):
// each NAME=TEXT argument becomes the text value NAME unless the installation has that
// value already, so a changed key survives rebuilds and reinstallations.

#include "common/maps/description/TileCipher.h"
#include "platform/registry/Registry.h"

#include <QString>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: kartiva_tilekeys NAME=TEXT...\n");
        return 2;
    }
    try {
        TRegistry Registry;
        Registry.SetRootKey(HKEY_LOCAL_MACHINE);
        if (!Registry.OpenKey(QString::fromLatin1(STileKeysKey), true)) {
            std::fprintf(stderr, "kartiva_tilekeys: cannot open HKEY_LOCAL_MACHINE%s\n", STileKeysKey);
            return 1;
        }
        for (int i = 1; i < argc; ++i) {
            const QString Pair = QString::fromLocal8Bit(argv[i]);
            const qsizetype At = Pair.indexOf(u'=');
            if (At <= 0) {
                std::fprintf(stderr, "kartiva_tilekeys: not NAME=TEXT: %s\n", argv[i]);
                return 2;
            }
            const QString Name = Pair.left(At);
            if (!Registry.ValueExists(Name))
                Registry.WriteString(Name, Pair.mid(At + 1));
        }
        Registry.CloseKey();
        platform::registry::flushAll();
    } catch (const Exception& e) {
        std::fprintf(stderr, "kartiva_tilekeys: %s\n", e.what());
        return 1;
    }
    return 0;
}
