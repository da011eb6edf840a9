/*
 * Answers calls to the coordinate converter and the GPS controller without doing any work, so that
 * a test can supply just the calls its client depends on. Neither class keeps state, so no answer
 * depends on an earlier call or on an order of calls. Operations with a bool result report
 * failure, text queries return an empty string, and the controller's object getters return nil. A
 * client run against an unmodified stub therefore goes down its paths for "nothing found".
 */
#pragma once
// Stand-ins of GPS library classes for tests of their clients: every member answers a
// neutral value; a test derives and overrides what it plays.

#include "kartiva/gpsintf/KartivaGPS_TLB.h"

class TCoordConvStub : public TAutoObject<ICoordConv> {
public:
    // The value comes back unchanged, whatever the two integer arguments ask for.
    double FormatWGS84(double src, int32_t, int32_t) override { return src; }
    bool ConfigTransformerFromEPSG(const QString&, bool) override { return false; }
    void InitTransformer(const QString&) override {}
    bool TransformFromWGS84(double, double, double, double& x, double& y, double& z) override
    {
        // The outputs are set although the call reports failure, so a client that reads them
        // anyway sees 0 and not an uninitialised value.
        x = y = z = 0;
        return false;
    }
    bool TransformToWGS84(double, double, double, double& lat, double& lon, double& alt) override
    {
        lat = lon = alt = 0;
        return false;
    }
    // False at once ends a first/next enumeration. The four strings keep what the caller passed
    // in.
    bool GetFirstSupportedCS(TCSType, QString&, QString&, QString&, QString&) override { return false; }
    bool GetNextSupportedCS(TCSType, QString&, QString&, QString&, QString&) override { return false; }
    bool ConfigTransformerFromFile(const QString&, const QString&) override { return false; }
    bool TransformerInfo(QString&, QString&, QString&, QString&, bool&, bool&) override { return false; }
    bool ConfigTransformerFromDialog(QString&) override { return false; }
    // The caller's Variant is overwritten with an empty one, so an earlier content does not
    // survive the call.
    void GetProjectionList(Variant& list) override { list = Variant(); }
    void GetDatumList(const QString&, Variant& list) override { list = Variant(); }
    void GetEpsgList(Variant& list) override { list = Variant(); }
    QString GetArea(const QString&, const QString&) override { return {}; }
    QString GetEpsg(const QString&, const QString&) override { return {}; }
    QString SearchProjection(const QString&) override { return {}; }
    QString SearchArea(const QString&) override { return {}; }
    QString SearchDatum(const QString&) override { return {}; }
    bool IsEpsgSupported(const QString&) override { return false; }
    bool LoadPreSets(const QString&, bool) override { return false; }
    bool SavePreSets(const QString&) override { return false; }
    bool UpdatePreSets() override { return false; }
    void Search(const QString&, Variant& epsgList) override { epsgList = Variant(); }
};

class TGPSControllerStub : public TAutoObject<IGPSController> {
public:
    // This is nil and not an empty list. A test whose client walks the receivers without checking
    // the pointer has to override it.
    ComPtr<IStrings> Get_Receivers() override { return nullptr; }
    void ConfigReceivers() override {}
    bool SelectReceiver(QString&) override { return false; }
    bool ConfigTransformation(QString&) override { return false; }
    ComPtr<IGPSReceiver> OpenReceiver(const QString&, const QString&, const QString&) override { return nullptr; }
    ComPtr<IStrings> Get_ReceiversEx() override { return nullptr; }
    void ConfigReceiver(QString&, bool) override {}
};
