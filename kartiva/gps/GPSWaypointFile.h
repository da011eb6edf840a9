#pragma once
// GPS data files (coclass GPSWaypointFile): GPX 1.0 and 1.1 are read, 1.1 is written, and
// the family's own XML with the root GPSData, version "3.5", is read and written. The
// object keeps one waypoint, one route and one track list; Load clears and refills them,
// Save writes them, and references handed out stay valid across both.
//
// GPX is an interchange format, so it is read and written as plain XML: texts as they
// stand (no doubled apostrophes or "%crlf" escapes; characters outside ISO-8859-1 become
// character references), `ele` and `time` left out when unknown and a missing one read as
// NaN. Times: the clock value of a time ending in "Z" is taken as written and one with an
// offset ("+02:00") is turned into that same UTC clock; the fraction of a second is kept.
// Times are not turned into local time: the camera offset of the geotagging absorbs the
// difference, as it does for every GPX time.
//
// GPSData keeps the typed value texts of the system's own files (XValueText.h), escapes
// included, so files written earlier read the same.
//
// The reader loads no DTD and refuses entity declarations (the XML layer does both).

#include "kartiva/gpsintf/KartivaGPS_TLB.h"

#include <QMutex>

class TGPSWaypointFile : public TAutoObject<IGPSWaypointFile> {
public:
    TGPSWaypointFile();

    ComPtr<IGPSWaypoints> Get_waypoints() override;
    ComPtr<IGPSRoutes> Get_routes() override;
    ComPtr<IGPSTrackLogs> Get_trackLogs() override;
    GPSFileFormat Load(const QString& fileName) override;
    void Save() override;
    void SaveAs(const QString& fileName, GPSFileFormat fileFormat) override;
    QString Get_fileName() override;
    GPSFileFormat Get_fileFormat() override;

protected:
    QString ErrorSource() const override { return QStringLiteral("KartivaGPS.GPSWaypointFile"); }

private:
    void LoadGPX(const void* root);
    void LoadGPSData(const void* root);
    void SaveGPX(const QString& fileName) const;
    void SaveGPSData(const QString& fileName) const;

    QString fileName_;
    GPSFileFormat fileFormat_ = gpsfUnknown;
    const ComPtr<IGPSWaypoints> waypoints_;
    const ComPtr<IGPSRoutes> routes_;
    const ComPtr<IGPSTrackLogs> trackLogs_;
};

// "FileName cannot be blank"
extern const char* const SFileNameBlank;

// The GPX texts of a time: "yyyy-mm-ddThh:nn:ss[.zzz]Z" (the fraction only when it is
// not 0), and back. Reading takes the fixed positions of the date and clock, then an
// optional fraction and an optional zone ("Z", "+hh:mm", "-hh:mm", "+hhmm", "+hh"); an
// offset is subtracted, so the result is the UTC clock. Text after them is ignored; a text
// too short for the fixed positions raises the conversion error.
QString GPXTimeText(double Time);
double GPXTimeValue(const QString& Text);
