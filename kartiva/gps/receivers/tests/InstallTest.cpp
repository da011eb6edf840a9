// cmake --install of the build: staged below DESTDIR it lays out the receiver servers, the
// NMEA writer, the libraries they load and the Garmin udev rule, and registers them in the
// installed hive under the paths of the installation; installed into a prefix of its own,
// a client reaches the installed simulation server through that registration alone.

#include "kartiva/gps/ReceiverRegistry.h"
#include "kartiva/gps/receivers/tests/RemoteEnvironment.h"
#include "platform/registry/Registry.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcessEnvironment>

namespace {

const QString kClient = QStringLiteral(RECEIVER_CLIENT_PATH);

// Runs cmake --install of the build into Prefix, staged below Stage when it is not empty.
bool Install(const QString& Prefix, const QString& Stage, QString& Output)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DESTDIR"));
    env.remove(QStringLiteral("FOTARIUM_REGISTRY_DIR"));
    if (!Stage.isEmpty())
        env.insert(QStringLiteral("DESTDIR"), Stage);
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(FOTARIUM_CMAKE_COMMAND),
            {QStringLiteral("--install"), QStringLiteral(FOTARIUM_BUILD_DIR), QStringLiteral("--prefix"), Prefix});
    const bool done = p.waitForFinished(120000);
    Output = QString::fromLocal8Bit(p.readAll());
    return done && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A hive folder to read for a while; the one before comes back at the end.
class TReadHive {
public:
    explicit TReadHive(const QString& Folder)
        : had_(qEnvironmentVariableIsSet("FOTARIUM_REGISTRY_DIR")), saved_(qgetenv("FOTARIUM_REGISTRY_DIR"))
    {
        qputenv("FOTARIUM_REGISTRY_DIR", QFile::encodeName(Folder));
    }
    ~TReadHive()
    {
        if (had_)
            qputenv("FOTARIUM_REGISTRY_DIR", saved_);
        else
            qunsetenv("FOTARIUM_REGISTRY_DIR");
    }
    static QString Read(HKEY Root, const QString& Key, const QString& Name = QString())
    {
        TRegistry reg;
        reg.SetRootKey(Root);
        if (!reg.OpenKeyReadOnly(Key))
            return QStringLiteral("<missing %1>").arg(Key);
        return reg.ReadString(Name);
    }
    // The program or library a ProgID's class is served by.
    static QString Server(const QString& ProgId, const char* Kind)
    {
        const QString clsid = Read(HKEY_CLASSES_ROOT, ProgId + QStringLiteral("\\CLSID"));
        return Read(HKEY_CLASSES_ROOT, QStringLiteral("CLSID\\") + clsid + u'\\' + QLatin1String(Kind));
    }

private:
    bool had_;
    QByteArray saved_;
};

} // namespace

TEST(ReceiverInstall, ServersAreLaidOutAndRegisteredAndRunFromTheirPrefix)
{
    // Staged, as a package is made.
    QTemporaryDir stage;
    const QString prefix = QStringLiteral("/opt/fotarium");
    QString output;
    ASSERT_TRUE(Install(prefix, stage.path(), output)) << output.toStdString();
    const QString root = stage.path() + prefix;
    for (const char* program : {"kartivagarmin", "kartivanmea", "kartivasimulation", "kartivagpswriter", "fotarium-register"})
        EXPECT_TRUE(QFileInfo(root + QStringLiteral("/bin/") + QLatin1String(program)).isExecutable()) << program;
    for (const char* library : {"libkartivagps.so", "libkartivagpsps.so", "libplatform_com.so", "libplatform_registry.so",
                                "libplatform_rtl.so"})
        EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/lib/fotarium/") + QLatin1String(library))) << library;
    QFile rule(root + QStringLiteral("/lib/udev/rules.d/60-kartiva-garmin.rules"));
    ASSERT_TRUE(rule.open(QIODevice::ReadOnly));
    EXPECT_TRUE(rule.readAll().contains("ATTR{idVendor}==\"091e\""));

    // The staged programs find their libraries in the installation, not in the build.
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {root + QStringLiteral("/bin/kartivanmea")});
    ASSERT_TRUE(ldd.waitForFinished(20000));
    const QString linked = QString::fromLocal8Bit(ldd.readAllStandardOutput());
    EXPECT_TRUE(linked.contains(root + QStringLiteral("/bin/../lib/fotarium/libplatform_com.so"))) << linked.toStdString();
    EXPECT_FALSE(linked.contains(QStringLiteral(FOTARIUM_BUILD_DIR))) << linked.toStdString();
    EXPECT_FALSE(linked.contains(QStringLiteral("not found"))) << linked.toStdString();

    {
        TReadHive hive(root + QStringLiteral("/share/fotarium/registry"));
        const QString modules = QString::fromLatin1(SGPSModulesKey);
        EXPECT_EQ(TReadHive::Read(HKEY_LOCAL_MACHINE, modules, QStringLiteral("Garmin")),
                  QStringLiteral("KartivaGarmin.GPSModuleGarmin"));
        EXPECT_EQ(TReadHive::Read(HKEY_LOCAL_MACHINE, modules, QStringLiteral("Generic NMEA")),
                  QStringLiteral("KartivaNMEA.GPSModuleNMEA"));
        EXPECT_EQ(TReadHive::Read(HKEY_LOCAL_MACHINE, modules, QStringLiteral("Simulation")),
                  QStringLiteral("KartivaSimulation.GPSModuleSimulation"));
        const std::pair<const char*, const char*> servers[] = {
            {"KartivaGarmin.GPSModuleGarmin", "/bin/kartivagarmin"},
            {"KartivaNMEA.GPSModuleNMEA", "/bin/kartivanmea"},
            {"KartivaSimulation.GPSModuleSimulation", "/bin/kartivasimulation"},
            {"KartivaGPSWriter.GPSWriter", "/bin/kartivagpswriter"}};
        for (const auto& [progId, program] : servers)
            EXPECT_EQ(TReadHive::Server(QLatin1String(progId), "LocalServer32"), prefix + QLatin1String(program)) << progId;
        EXPECT_EQ(TReadHive::Server(QStringLiteral("KartivaGPS.GPSWaypoints"), "InprocServer32"),
                  prefix + QStringLiteral("/lib/fotarium/libkartivagps.so"));
        // Every class registered is served from the installation.
        TRegistry reg;
        reg.SetRootKey(HKEY_CLASSES_ROOT);
        ASSERT_TRUE(reg.OpenKeyReadOnly(QStringLiteral("CLSID")));
        QStringList classes;
        reg.GetKeyNames(classes);
        reg.CloseKey();
        int proxies = 0;
        for (const QString& clsid : classes)
            for (const char* kind : {"InprocServer32", "LocalServer32"}) {
                TRegistry server;
                server.SetRootKey(HKEY_CLASSES_ROOT);
                if (!server.OpenKeyReadOnly(QStringLiteral("CLSID\\") + clsid + u'\\' + QLatin1String(kind)))
                    continue;
                const QString path = server.ReadString(QString());
                EXPECT_TRUE(path.startsWith(prefix + u'/')) << clsid.toStdString() << " " << path.toStdString();
                EXPECT_TRUE(QFileInfo::exists(stage.path() + path)) << path.toStdString();
                proxies += path.endsWith(QLatin1String("/libkartivagpsps.so"));
            }
        EXPECT_GE(proxies, 1);
    }

    // Installed for real into a folder of its own: a client finds the simulation server
    // through the installed registration and gets positions from it.
    QTemporaryDir installed;
    ASSERT_TRUE(Install(installed.path(), QString(), output)) << output.toStdString();
    TRemoteEnvironment env(installed.path() + QStringLiteral("/share/fotarium/registry"));
    TLineProcess client;
    ASSERT_TRUE(client.Start(kClient, {QStringLiteral("module"), QStringLiteral("Installed"), QStringLiteral("51;12.43;0.5")}));
    const QString ready = client.ReadLine();
    ASSERT_TRUE(ready.startsWith(QLatin1String("ready "))) << ready.toStdString();
    const pid_t server = pid_t(ready.mid(6).toInt());
    env.Track(server);
    EXPECT_EQ(QFileInfo(QStringLiteral("/proc/%1/exe").arg(server)).canonicalFilePath(),
              QFileInfo(installed.path() + QStringLiteral("/bin/kartivasimulation")).canonicalFilePath());
    EXPECT_EQ(client.Command(QStringLiteral("start")), QStringLiteral("ok"));
    QElapsedTimer t;
    t.start();
    bool moving = false;
    while (!moving && t.elapsed() < 10000) {
        const QStringList w = client.Command(QStringLiteral("pos")).split(u' ');
        moving = w.size() == 4 && w[3] == QLatin1String("1");
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    EXPECT_TRUE(moving);
    client.Command(QStringLiteral("quit"), 0);
    EXPECT_TRUE(client.Process().waitForFinished(10000));
    EXPECT_TRUE(TRemoteEnvironment::WaitGone(server, 10000));
}
