#pragma once
// The entry point of the GPS library (coclass GPSController): lists the configured
// receivers, shows the receiver dialogs and opens a receiver for a client.

#include "kartiva/gps/ReceiverRegistry.h"
#include "kartiva/gpsintf/KartivaGPS_TLB.h"

#include <memory>

class TGPSController : public TAutoObject<IGPSController> {
public:
    // Loads the registry; fails when it cannot be read.
    TGPSController();

    ComPtr<IStrings> Get_Receivers() override;
    void ConfigReceivers() override;
    bool SelectReceiver(QString& receiver) override;
    bool ConfigTransformation(QString& coordSys) override;
    ComPtr<IGPSReceiver> OpenReceiver(const QString& appName, const QString& receiver,
                                      const QString& coordSys) override;
    ComPtr<IStrings> Get_ReceiversEx() override;
    void ConfigReceiver(QString& receiver, bool delete_) override;

    TReceiverRegistry& Registry() { return *registry_; }

protected:
    QString ErrorSource() const override { return QStringLiteral("KartivaGPS.GPSController"); }

private:
    std::unique_ptr<TReceiverRegistry> registry_;
};
