/*
 * Gives a composer GPS readings that a test has laid down beforehand. The property getters of
 * TReceiverFake pass its public fields on unchanged, so a test may alter them between two
 * compositions. The satellites take another path: they are copied into a TSatConstellationFake,
 * which the composer walks with its cursor. Start, Stop and the transfers do nothing, so no order
 * of calls is needed.
 */
#pragma once
// A receiver whose state a test sets field by field, with a satellite cursor over a list;
// counts the calls to its properties so tests can see what a composer read.

#include "kartiva/gpsintf/KartivaGPS_TLB.h"

#include <vector>

struct TSatFake {
    int32_t ID, Elevation, Azimuth;
    int8_t SNR;
};

class TSatConstellationFake : public TAutoObject<ISatConstellation> {
public:
    explicit TSatConstellationFake(std::vector<TSatFake> Sats) : sats_(std::move(Sats)) {}
    int32_t Get_ID() override { return sats_[i_].ID; }
    int32_t Get_Elevation() override { return sats_[i_].Elevation; }
    int32_t Get_Azimuth() override { return sats_[i_].Azimuth; }
    int8_t Get_SNR() override { return sats_[i_].SNR; }
    // The cursor begins on the first satellite, so a reader takes the values before it calls Next.
    // With two satellites the first call moves i_ to 1 and answers true, the second moves it to 2
    // and answers false; the getters must not be called after that, as they index without a check.
    bool Next() override { return ++i_ < sats_.size(); }

private:
    std::vector<TSatFake> sats_;
    size_t i_ = 0;
};

class TReceiverFake : public TAutoObject<IGPSInternalReceiver> {
public:
    int32_t Features = 0, Status = -1, Quality = 0, SatsInView = 0, SatsForFix = 0;
    float PDOP = 0, HDOP = 0, VDOP = 0, Speed = 0, Track = 0;
    double Lat = 0, Lon = 0, Alt = 0;
    std::vector<TSatFake> Sats; // empty: no constellation
    // Goes up by one per Get_Features call; the other getters leave it alone.
    int FeatureReads = 0;

    int32_t Get_Features() override { return ++FeatureReads, Features; }
    int32_t Get_Status() override { return Status; }
    int32_t Get_DGPSStatus() override { return 0; }
    int32_t Get_Quality() override { return Quality; }
    int32_t Get_SatsInView() override { return SatsInView; }
    int32_t Get_SatsForFix() override { return SatsForFix; }
    float Get_PDOP() override { return PDOP; }
    float Get_HDOP() override { return HDOP; }
    float Get_VDOP() override { return VDOP; }
    ComPtr<ISatConstellation> Get_SatConstellation() override
    {
        // A new object per call, so a second composition starts at the first satellite again. Null
        // for an empty list also keeps the getters from indexing sats_[0] where there is none.
        return Sats.empty() ? nullptr : ComPtr<ISatConstellation>(new TSatConstellationFake(Sats));
    }
    float Get_Speed() override { return Speed; }
    float Get_Track() override { return Track; }
    void GetCoordinates(double& lat, double& lon, double& alt) override
    {
        lat = Lat;
        lon = Lon;
        alt = Alt;
    }
    void Start() override {}
    void Stop() override {}
    int32_t ExtendedFeatures() override { return 0; }
    ComPtr<IGPSWaypoints> DownloadWaypoints(IProgressWindow*) override { return nullptr; }
    void UploadWaypoints(IGPSWaypoints*, IProgressWindow*) override {}
    ComPtr<IGPSRoutes> DownloadRoutes(IProgressWindow*) override { return nullptr; }
    void UploadRoutes(IGPSRoutes*, IProgressWindow*) override {}
    ComPtr<IGPSTrackLogs> DownloadTrackLogs(IProgressWindow*) override { return nullptr; }
    void UploadTrackLogs(IGPSTrackLogs*, IProgressWindow*) override {}
};

constexpr int32_t kAllFeatures = FEATURE_QUALITY | FEATURE_SATSINVIEW | FEATURE_SATSFORFIX | FEATURE_XDOP
                                 | FEATURE_CONSTELLATION | FEATURE_SPEED | FEATURE_TRACK | FEATURE_LATITUDE
                                 | FEATURE_LONGITUDE | FEATURE_ALTITUDE;
