// fotarium-register FOLDER LIBRARY [MODULE ...]: writes into the machine hive
// (FOTARIUM_REGISTRY_DIR names its folder) what an installation registers: the program
// folder FOLDER as the installation folder, the keys of the installation's settings and
// presentation modules, LIBRARY as the local album database module, and each presentation
// module library MODULE under "Presentations" (the value named by the library's name, as
// "orvelareport" for liborvelareport.so, holds its path), and the desktop's system
// information program (the first of a few known ones on the PATH) for the about box. The
// build runs it, so that a development build starts, opens albums and
// offers its presentation modules without being installed. Values already as wanted are
// left alone, and settings the hive holds already are kept.
//
// fotarium-register --receivers PROGRAM-FOLDER LIBRARY-FOLDER: registers the GPS receiver
// servers and the NMEA writer in PROGRAM-FOLDER: each server's classes (its /RegServer),
// the GPS library and the proxies of the interfaces that cross processes in
// LIBRARY-FOLDER, and the receiver servers in the machine's "GPSModules" list.
// cmake --install runs it on the installed files; under DESTDIR the paths registered are
// those of the installation.

#include "platform/com/ComObj.h"
#include "platform/com/ComServ.h"
#include "platform/com/ModuleLoader.h"
#include "platform/registry/Registry.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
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

struct TServer {
    const char* Program;
    const char* Module; // the name in "GPSModules"; none for the writer
    const char* ProgId;
};
const TServer Servers[] = {{"kartivagarmin", "Garmin", "KartivaGarmin.GPSModuleGarmin"},
                           {"kartivanmea", "Generic NMEA", "KartivaNMEA.GPSModuleNMEA"},
                           {"kartivasimulation", "Simulation", "KartivaSimulation.GPSModuleSimulation"},
                           {"kartivagpswriter", nullptr, nullptr}};
const char* const Libraries[] = {"libkartivagps.so", "libkartivagpsps.so"};

int RegisterReceivers(const QString& Programs, const QString& Libs)
{
    for (const TServer& s : Servers) {
        const QString program = Programs + u'/' + QLatin1String(s.Program);
        if (!QFileInfo(program).isExecutable())
            throw Exception(QStringLiteral("%1 is missing.").arg(program));
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(program, {QStringLiteral("/RegServer")});
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            throw Exception(QStringLiteral("%1 /RegServer failed.").arg(program));
    }
    for (const char* name : Libraries) {
        const QString library = Libs + u'/' + QLatin1String(name);
        TModuleLibrary lib(library);
        const auto entry = reinterpret_cast<TDllRegisterServer>(lib.RequireProc("DllRegisterServer"));
        const HRESULT hr = entry();
        if (FAILED(hr)) {
            const ComPtr<IErrorInfo> info = GetErrorInfo();
            throw Exception(QStringLiteral("%1: %2").arg(library, info ? info->GetDescription() : SysErrorMessage(hr)));
        }
    }
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    OpenOrRaise(reg, QStringLiteral("\\SOFTWARE\\Brevan\\Kartiva\\GPSModules"));
    for (const TServer& s : Servers)
        if (s.Module)
            WriteIfChanged(reg, QLatin1String(s.Module), QLatin1String(s.ProgId));
    reg.CloseKey();
    return 0;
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
    if (args.size() == 4 && args[1] == QLatin1String("--receivers")) {
        try {
            return RegisterReceivers(QFileInfo(args[2]).absoluteFilePath(), QFileInfo(args[3]).absoluteFilePath());
        } catch (const Exception& e) {
            std::fprintf(stderr, "fotarium-register: %s\n", qPrintable(e.Message()));
            return 1;
        }
    }
    if (args.size() < 3) {
        std::fprintf(stderr,
                     "usage: fotarium-register PROGRAM-FOLDER LOCAL-MODULE-LIBRARY [PRESENTATION-MODULE-LIBRARY ...]\n"
                     "       fotarium-register --receivers PROGRAM-FOLDER LIBRARY-FOLDER\n");
        return 2;
    }
    const QString folder = QFileInfo(args[1]).absoluteFilePath();
    const QString library = QFileInfo(args[2]).absoluteFilePath();
    QStringList modules;
    for (qsizetype i = 3; i < args.size(); ++i)
        if (!args[i].isEmpty())
            modules << QFileInfo(args[i]).absoluteFilePath();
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
        for (const QString& module : modules) {
            QString name = QFileInfo(module).completeBaseName();
            if (name.startsWith(QLatin1String("lib")))
                name.remove(0, 3);
            WriteIfChanged(reg, name, module);
        }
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
