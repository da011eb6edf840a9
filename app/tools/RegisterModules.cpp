// fotarium-register FOLDER LIBRARY: writes into the machine hive (FOTARIUM_REGISTRY_DIR
// names its folder) what an installation registers: the program folder FOLDER as the
// installation folder, the keys of the installation's settings and presentation modules,
// LIBRARY as the local album database module, and the desktop's system information program
// (the first of a few known ones on the PATH) for the about box. The build runs it, so that
// a development build starts and opens albums without being installed. Values already as
// wanted are left alone, and settings the hive holds already are kept.

#include "platform/registry/Registry.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstdio>

namespace {

const QString SAppKey = QStringLiteral("\\SOFTWARE\\Brevan\\Fotarium");

void OpenOrRaise(TRegistry& Reg, const QString& Key)
{
    if (!Reg.OpenKey(Key, true))
        throw Exception(QStringLiteral("The key %1 cannot be made.").arg(Key));
}

void WriteIfChanged(TRegistry& Reg, const QString& Name, const QString& Value)
{
    if (!Reg.ValueExists(Name) || Reg.ReadString(Name) != Value)
        Reg.WriteString(Name, Value);
}

void WriteIfMissing(TRegistry& Reg, const QString& Name, const QString& Value)
{
    if (!Reg.ValueExists(Name))
        Reg.WriteString(Name, Value);
}

// The system information program of the desktop; empty when none is installed.
QString SystemInformationProgram()
{
    for (const char* name : {"hardinfo2", "hardinfo", "kinfocenter", "gnome-system-monitor", "mate-system-monitor",
                             "xfce4-taskmanager", "lxtask"})
        if (const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name)); !path.isEmpty())
            return path;
    return {};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: fotarium-register PROGRAM-FOLDER LOCAL-MODULE-LIBRARY\n");
        return 2;
    }
    const QString folder = QFileInfo(args[1]).absoluteFilePath();
    const QString library = QFileInfo(args[2]).absoluteFilePath();
    try {
        TRegistry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        OpenOrRaise(reg, SAppKey);
        WriteIfChanged(reg, QStringLiteral("InstallDir"), folder);
        reg.CloseKey();
        OpenOrRaise(reg, SAppKey + QStringLiteral("\\Settings"));
        WriteIfMissing(reg, QStringLiteral("TemplatePath"), folder + QStringLiteral("/templates"));
        reg.CloseKey();
        OpenOrRaise(reg, SAppKey + QStringLiteral("\\Presentations"));
        reg.CloseKey();
        OpenOrRaise(reg, SAppKey + QStringLiteral("\\Databases\\Nexus"));
        WriteIfChanged(reg, QString(), QStringLiteral("Photoalbum"));
        WriteIfChanged(reg, QStringLiteral("Module"), library);
        WriteIfChanged(reg, QStringLiteral("Filter"), QStringLiteral("*.ova"));
        WriteIfChanged(reg, QStringLiteral("TypeKey"), QStringLiteral("NEXUS"));
        reg.CloseKey();
        if (const QString info = SystemInformationProgram(); !info.isEmpty()) {
            OpenOrRaise(reg, QStringLiteral("\\SOFTWARE\\Microsoft\\Shared Tools\\MSINFO"));
            WriteIfMissing(reg, QStringLiteral("PATH"), info);
            reg.CloseKey();
        }
    } catch (const Exception& e) {
        std::fprintf(stderr, "fotarium-register: %s\n", qPrintable(e.Message()));
        return 1;
    }
    return 0;
}
