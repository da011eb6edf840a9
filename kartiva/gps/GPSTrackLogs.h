/*
 * Declares the COM face of a track list whose storage, locking and index checks lie in
 * TGPSObjectList.
 */
#pragma once
// The ordered list of tracklogs (coclass GPSTrackLogs); entries are shared, never copied.

#include "kartiva/gps/GPSObjectList.h"

class TGPSTrackLogs : public TAutoObject<IGPSTrackLogs> {
public:
    int32_t Get_Count() override;
    ComPtr<IGPSTrackLog> Get_TrackLog(int32_t index) override;
    // Replaces the reference at an existing index; it cannot extend the list, unlike Insert at the
    // count.
    void Set_TrackLog(int32_t index, IGPSTrackLog* Value) override;
    void Add(IGPSTrackLog* item) override;
    void Insert(int32_t index, IGPSTrackLog* item) override;
    void delete_(int32_t index) override;
    void Clear() override;

protected:
    QString ErrorSource() const override { return QStringLiteral("KartivaGPS.GPSTrackLogs"); }

private:
    TGPSObjectList<IGPSTrackLog> items_;
};
