// A receiver server for the tests across processes: its receiver's track download calls
// the client's progress sink and answers a track of as many points as its configuration
// ("points=N") asks for.

#include "kartiva/gps/GPSTrackLog.h"
#include "kartiva/gps/GPSTrackLogs.h"
#include "kartiva/gps/GPSWaypoint.h"
#include "kartiva/gps/receivers/ReceiverServer.h"

namespace {

// Serves a test module from a process of its own, with fixed answers that a client can compare
// after they have crossed the process border. main hands two class factories to RunReceiverServer;
// the module makes a receiver from the client's configuration, and that receiver computes its
// track from the point count it read there. No device is involved, so the status rests on the
// Start count alone.
constexpr Guid CLSID_TestGPSModule = "{7C594563-4B7B-4200-AAC2-869567BB291E}"_guid;
constexpr Guid CLSID_TestGPSReceiver = "{586FE983-0955-4664-AE39-1951E453D32B}"_guid;

class TTestReceiver : public TGPSReceiverBase<IGPSInternalReceiver> {
public:
    TTestReceiver(IUnknown* module, const QString& config)
        : TGPSReceiverBase(module, QString(), QString(), false, QStringLiteral("FotariumTest.GPSReceiver"))
    {
        // Takes all that follows the first "=": "points=2500" gives 2500. Without "=", or with
        // something that is no number, toInt gives 0 and the track stays empty.
        points_ = config.section(u'=', 1).toInt();
    }
    // Run here rather than in a base destructor, where virtual calls would no longer reach this
    // class.
    ~TTestReceiver() override { Teardown(); }
    int32_t Get_Features() override { return 12289; }
    int32_t Get_Status() override { return StartCount() > 0 ? 1 : -1; }
    int32_t Get_DGPSStatus() override { return 0; }
    int32_t Get_Quality() override { return 1; }
    int32_t Get_SatsInView() override { return 7; }
    int32_t Get_SatsForFix() override { return 5; }
    // These fractions are exact in binary, so a client can compare them for equality.
    float Get_PDOP() override { return 1.5f; }
    float Get_HDOP() override { return 1.0f; }
    float Get_VDOP() override { return 1.25f; }
    ComPtr<ISatConstellation> Get_SatConstellation() override { return nullptr; }
    float Get_Speed() override { return 3.5f; }
    float Get_Track() override { return 90.0f; }
    void GetCoordinates(double& lat, double& lon, double& alt) override
    {
        lat = 51.36;
        lon = 12.43;
        alt = 110;
    }
    int32_t ExtendedFeatures() override { return 16; }
    ComPtr<IGPSWaypoints> DownloadWaypoints(IProgressWindow*) override { return nullptr; }
    ComPtr<IGPSRoutes> DownloadRoutes(IProgressWindow*) override { return nullptr; }
    ComPtr<IGPSTrackLogs> DownloadTrackLogs(IProgressWindow* progress) override
    {
        // The progress sink is optional; without one the track is built silently.
        if (progress) {
            progress->Set_Caption(QStringLiteral("Download"));
            progress->Set_MaxSteps(3);
            progress->Show(true);
            // Cancel is asked for before each step, so at most three times. It only cuts the steps
            // short: Hide still follows and the track is built in full.
            for (int i = 0; i < 3 && !progress->Get_Canceled(); ++i)
                progress->Step();
            progress->Hide();
        }
        ComPtr<IGPSTrackLogs> logs(new TGPSTrackLogs);
        ComPtr<IGPSTrackLog> log(new TGPSTrackLog);
        log->Set_Identifier(QStringLiteral("ACTIVE LOG"));
        ComPtr<IGPSWaypoints> points = log->Get_Points();
        for (int i = 0; i < points_; ++i) {
            ComPtr<IGPSWaypoint> p(new TGPSWaypoint);
            // Every value follows from the index, so a client can check any point by itself: point
            // 250 lies at 51.0025, 12.0025 with altitude 50.
            p->Set_Latitude(51.0 + i * 1e-5);
            p->Set_Longitude(12.0 + i * 1e-5);
            p->Set_Altitude(float(i % 100));
            // Time counts in days, so 1/86400 sets the points one second apart.
            p->Set_Time(45000.0 + i / 86400.0);
            points->Add(p.Get());
        }
        logs->Add(log.Get());
        return logs;
    }

protected:
    void OpenDevice() override {}
    void CloseDevice() override {}

private:
    int points_ = 0;
};

class TTestModule : public TGPSModuleBase<IGPSModule> {
public:
    TTestModule() : TGPSModuleBase(QStringLiteral("FotariumTest.GPSModule")) {}
    // The added mark shows the caller that the changed string came back through the reference
    // parameter.
    void ConfigReceiver(QString& config) override { config += QStringLiteral("!"); }

protected:
    ComPtr<IGPSInternalReceiver> CreateReceiver(const QString&, const QString& config, const QString&) override
    {
        return ComPtr<IGPSInternalReceiver>(new TTestReceiver(static_cast<IGPSModule*>(this), config));
    }
};

} // namespace

int main(int argc, char** argv)
{
    // Only the module can be created from outside. The receiver's class is internal and its
    // creator returns an empty pointer, as receivers come from the module's GetReceiver.
    std::vector<ComPtr<TComObjectFactory>> factories = {
        MakeClassFactory<TTestModule>({CLSID_TestGPSModule, QStringLiteral("FotariumTest.GPSModule"),
                                       QStringLiteral("GPS test module"), TThreadingModel::tmApartment,
                                       TClassInstancing::ciMultiInstance, GUID_NULL, QString()}),
        ComPtr<TComObjectFactory>(new TComObjectFactory(
            {CLSID_TestGPSReceiver, QStringLiteral("FotariumTest.GPSReceiver"), QStringLiteral("GPS test receiver"),
             TThreadingModel::tmApartment, TClassInstancing::ciInternal, GUID_NULL, QString()},
            [] { return ComPtr<IUnknown>(); })),
    };
    TReceiverServerLook look;
    look.Caption = QStringLiteral("GPS-module \"Test\"");
    look.Size = QSize(253, 157);
    return RunReceiverServer(argc, argv, look, std::move(factories));
}
