// The receiver registry over a scoped registry folder: the two lists, every change with its
// reload, and the exact error texts.

#include "kartiva/gps/ReceiverRegistry.h"
#include "kartiva/gps/tests/ReceiverFakes.h"
#include "platform/testing/TestSupport.h"

#include <QProcess>
#include <gtest/gtest.h>

using namespace gpsfakes;

namespace {

QString ErrorText(const std::function<void()>& Call)
{
    try {
        Call();
    } catch (const EOleException& e) {
        return e.Message() + QStringLiteral(" [") + e.Source() + u']';
    } catch (const Exception& e) {
        return e.Message();
    }
    return QStringLiteral("no error");
}

QString ReadValue(const QString& Key, const QString& Name)
{
    TRegistry reg;
    reg.SetRootKey(HKEY_CURRENT_USER);
    if (!reg.OpenKeyReadOnly(QString::fromLatin1(SGPSReceiversKey) + u'\\' + Key))
        return QStringLiteral("<no key>");
    return reg.ReadString(Name);
}

} // namespace

TEST(ReceiverRegistry, ListsReadFromTheRegistry)
{
    testsupport::ScopedRegistryDir dir;
    EXPECT_EQ(ErrorText([] { TReceiverRegistry r; }),
              "Registry access erros while opening list of installed receiver modules [Navix]");

    InstallModules({{"Garmin", "KartivaGarmin.GPSModule"}, {"Broken", ""}, {"NMEA", "KartivaNMEA.GPSModule"}});
    {
        // The first reload creates the user's empty receiver list.
        TReceiverRegistry r;
        EXPECT_EQ(r.Modules(), QStringList({"Garmin", "Broken", "NMEA"}));
        ASSERT_TRUE(r.ModuleData(0));
        EXPECT_EQ(r.ModuleData(0)->ProgID, "KartivaGarmin.GPSModule");
        EXPECT_FALSE(r.ModuleData(1));
        EXPECT_TRUE(r.Receivers().isEmpty());
        TRegistry reg;
        reg.SetRootKey(HKEY_CURRENT_USER);
        EXPECT_TRUE(reg.KeyExists(QString::fromLatin1(SGPSReceiversKey)));
        // A module value with empty data cannot be set up or opened.
        EXPECT_EQ(ErrorText([&] { r.ModuleProgID("broken", "missing"); }),
                  "The GPS-module has no class registered. Please reinstall the GPS-module [Navix]");
        EXPECT_EQ(ErrorText([&] { r.ModuleProgID("Simulation", "missing"); }), "missing [Navix]");
        EXPECT_EQ(r.ModuleProgID("nmea", "missing"), "KartivaNMEA.GPSModule");
    }

    AddReceiverKey("Car", "Garmin", "COM1;9600", QString()); // no Ports value
    AddReceiverKey("Boat", "NMEA", "x", "a\tb");
    TReceiverRegistry r;
    EXPECT_EQ(r.Receivers(), QStringList({"Boat", "Car"}));
    EXPECT_EQ(r.IndexOfReceiver("CAR"), 1);
    EXPECT_EQ(r.ReceiverData(1).Module, "Garmin");
    EXPECT_EQ(r.ReceiverData(1).Config, "COM1;9600");
    EXPECT_EQ(r.ReceiverData(1).Ports, "");
    EXPECT_EQ(r.ReceiverData(0).Ports, "a\tb");

    // A value that is not a string fails the reload.
    {
        TRegistry reg;
        reg.SetRootKey(HKEY_CURRENT_USER);
        reg.OpenKey(QString::fromLatin1(SGPSReceiversKey) + "\\Car", false);
        reg.WriteInteger("Config", 5);
    }
    EXPECT_EQ(ErrorText([&] { r.Reload(); }), "Invalid data type for 'Config'");
}

TEST(ReceiverRegistry, ChangesWriteAndReload)
{
    testsupport::ScopedRegistryDir dir;
    InstallModules({{"NMEA", "KartivaNMEA.GPSModule"}});
    TReceiverRegistry r;
    const auto list = r.ReceiverList();

    r.AddReceiver("Old", "NMEA", "p1\tp2", "cfg");
    EXPECT_EQ(*list, QStringList({"Old"})); // the same list object, reloaded
    EXPECT_EQ(ReadValue("Old", "Ports"), "p1\tp2");

    // A duplicate name in any letter case is refused and the receiver stays as it was.
    EXPECT_EQ(ErrorText([&] { r.AddReceiver("OLD", "NMEA", "", "other"); }),
              "A GSP-receiver with this name has been already installed. Please choose a different name [Navix]");
    EXPECT_EQ(ReadValue("Old", "Config"), "cfg");
    EXPECT_EQ(ErrorText([&] { r.AddReceiver("", "NMEA", "", "c"); }),
              "Please enter a name for the GPS-receiver [Navix]");

    // Renamed only in letter case: the key keeps its spelling, the values are rewritten.
    r.ChangeReceiver("Old", "old", "", "cfg2", "NMEA");
    EXPECT_EQ(r.Receivers(), QStringList({"Old"}));
    EXPECT_EQ(ReadValue("Old", "Config"), "cfg2");

    // A real rename moves the key.
    r.AddReceiver("Other", "NMEA", "", "o");
    EXPECT_EQ(ErrorText([&] { r.ChangeReceiver("Old", "other", "", "c", "NMEA"); }),
              "A GSP-receiver with this name has been already installed. Please choose a different name [Navix]");
    EXPECT_EQ(ErrorText([&] { r.ChangeReceiver("Gone", "New", "", "c", "NMEA"); }), "GPS-receiver not found [Navix]");
    r.ChangeReceiver("Old", "Renamed", "p3", "c3", "NMEA");
    EXPECT_EQ(r.Receivers(), QStringList({"Other", "Renamed"}));
    EXPECT_EQ(ReadValue("Renamed", "Ports"), "p3");
    EXPECT_EQ(ReadValue("Old", "Config"), "<no key>");

    r.DeleteReceiver("renamed");
    r.DeleteReceiver("Unknown"); // no error
    EXPECT_EQ(r.Receivers(), QStringList({"Other"}));
}

TEST(ReceiverRegistry, NamesThatWouldLeaveTheirKeyAreRefused)
{
    testsupport::ScopedRegistryDir dir;
    InstallModules({{"NMEA", "KartivaNMEA.GPSModule"}});
    TReceiverRegistry r;
    r.AddReceiver("Keep", "NMEA", "", "c");
    const QString refused =
        "The name of a GPS-receiver must not contain \"\\\", \"/\", \"..\" or control characters [Navix]";
    for (const QString& name : {QString("a\\b"), QString("..\\Keep"), QString("a/b"), QString(".."), QString("x\ty"),
                               QString("line\nbreak")}) {
        EXPECT_EQ(ErrorText([&] { r.AddReceiver(name, "NMEA", "", "c"); }), refused) << qPrintable(name);
        EXPECT_EQ(ErrorText([&] { r.ChangeReceiver("Keep", name, "", "c", "NMEA"); }), refused) << qPrintable(name);
    }
    // Deleting such a name touches nothing: "Keep\.." would otherwise name the list itself.
    r.DeleteReceiver("Keep\\..");
    r.DeleteReceiver("");
    EXPECT_EQ(r.Receivers(), QStringList({"Keep"}));
    r.AddReceiver("Car 1 (Garmin)", "NMEA", "", "c");
    EXPECT_EQ(r.Receivers().size(), 2);
}

TEST(ReceiverRegistry, TheInstallersEntryToolWritesTheModuleList)
{
    testsupport::ScopedRegistryDir dir;
    const auto Run = [&](const QStringList& Args) {
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("FOTARIUM_REGISTRY_DIR", dir.path());
        tool.setProcessEnvironment(env);
        tool.start(QStringLiteral(GPSMODULEENTRY_PATH), Args);
        EXPECT_TRUE(tool.waitForFinished(30000));
        return tool.exitCode();
    };
    // Without entries the empty list is made, and a controller's registry can be loaded.
    EXPECT_EQ(Run({}), 0);
    {
        TReceiverRegistry r;
        EXPECT_TRUE(r.Modules().isEmpty());
    }
    EXPECT_EQ(Run({"NMEA-0183=KartivaNMEA.GPSModule", "Simulation=KartivaSimulation.GPSModule"}), 0);
    EXPECT_EQ(Run({"NMEA-0183=KartivaNMEA.GPSModule2"}), 0);
    EXPECT_EQ(Run({"=x"}), 2);
    TReceiverRegistry r;
    EXPECT_EQ(r.Modules(), QStringList({"NMEA-0183", "Simulation"}));
    EXPECT_EQ(r.ModuleProgID("nmea-0183", "missing"), "KartivaNMEA.GPSModule2");
}
