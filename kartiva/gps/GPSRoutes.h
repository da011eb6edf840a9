#pragma once
// The ordered list of routes (coclass GPSRoutes); entries are shared, never copied.

#include "kartiva/gps/GPSObjectList.h"

class TGPSRoutes : public TAutoObject<IGPSRoutes> {
public:
    int32_t Get_Count() override;
    ComPtr<IGPSRoute> Get_Route(int32_t index) override;
    void Set_Route(int32_t index, IGPSRoute* Value) override;
    void Add(IGPSRoute* item) override;
    void Insert(int32_t index, IGPSRoute* item) override;
    void delete_(int32_t index) override;
    void Clear() override;

protected:
    QString ErrorSource() const override { return QStringLiteral("KartivaGPS.GPSRoutes"); }

private:
    TGPSObjectList<IGPSRoute> items_;
};
