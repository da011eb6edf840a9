// The four receiver controls fed by a receiver known only by member name: clamped
// intervals, the text monitor's panels and texts, the status pictures, the sky plot and the
// signal bars on the recording canvas, the saved blocks byte for byte, and a failing tick.
// With FOTARIUM_SCREENSHOT_DIR set the four controls fed by the simulation receiver are
// saved there by the screenshot case.
#include "kartiva/gps/GPSMonitors.h"
#include "kartiva/gps/tests/LateBoundReceiver.h"
#include "platform/com/ComServ.h"
#include "platform/com/ModuleLoader.h"
#include "platform/imaging/RecordingGraphics.h"
#include "platform/testing/TestSupport.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <QPainter>
#include <QTest>
#include "platform/com/EventSink.h"
#include <gtest/gtest.h>

namespace {

using latebound::TReceiver;

// The controls are reference counted, so the test holds them in a ComPtr and not as plain widgets
// with a parent.
template <class T>
ComPtr<T> Make()
{
    return ComPtr<T>(new T);
}

// Runs a control's save method on a memory stream and gives back the bytes, so that a block can be
// compared as hexadecimal text.
QByteArray Saved(const std::function<void(TStream&)>& Save)
{
    TMemoryStream S;
    Save(S);
    return S.Memory();
}

// Runs the paint code against a device that notes each drawing call as text. W and H only size the
// device; the callers pass the same size to the paint method themselves.
QStringList Recorded(const std::function<void(QPainter&)>& Paint, int W, int H)
{
    platform::imaging::RecordingDevice Device(W, H);
    QPainter P(&Device);
    Paint(P);
    // The painter has to finish before the calls are read and before the device it draws on goes
    // away.
    P.end();
    return Device.Calls();
}

} // namespace

TEST(GPSMonitors, IntervalsAreClamped)
{
    const auto Monitor = Make<TGPSStatusMonitor>();
    const auto View = Make<TGPSStatusView>();
    const auto Sky = Make<TGPSConstellationMonitor>();
    const auto Bars = Make<TGPSSignalLevelMonitor>();
    EXPECT_EQ(Monitor->Get_UpdateInterval(), 1000);
    EXPECT_EQ(View->Get_UpdateInterval(), 3000);
    EXPECT_EQ(Sky->Get_UpdateInterval(), 3000);
    struct Case {
        std::function<void(int32_t)> Put;
        std::function<int32_t()> Get;
        int32_t In, Out;
    };
    // The text monitor accepts 100 to 10000, the status view 500 to 10000, the sky plot and the
    // signal bars 1000 to 30000. Each case sets a value beyond one limit and expects that limit.
    const std::vector<Case> Cases = {
        {[&](int32_t V) { Monitor->Set_UpdateInterval(V); }, [&] { return Monitor->Get_UpdateInterval(); }, 50, 100},
        {[&](int32_t V) { Monitor->Set_UpdateInterval(V); }, [&] { return Monitor->Get_UpdateInterval(); }, 20000, 10000},
        {[&](int32_t V) { View->Set_UpdateInterval(V); }, [&] { return View->Get_UpdateInterval(); }, 100, 500},
        {[&](int32_t V) { View->Set_UpdateInterval(V); }, [&] { return View->Get_UpdateInterval(); }, 20000, 10000},
        {[&](int32_t V) { Sky->Set_UpdateInterval(V); }, [&] { return Sky->Get_UpdateInterval(); }, 500, 1000},
        {[&](int32_t V) { Sky->Set_UpdateInterval(V); }, [&] { return Sky->Get_UpdateInterval(); }, 60000, 30000},
        {[&](int32_t V) { Bars->Set_UpdateInterval(V); }, [&] { return Bars->Get_UpdateInterval(); }, 500, 1000},
        {[&](int32_t V) { Bars->Set_UpdateInterval(V); }, [&] { return Bars->Get_UpdateInterval(); }, 60000, 30000},
    };
    for (const Case& C : Cases) {
        C.Put(C.In);
        EXPECT_EQ(C.Get(), C.Out) << C.In;
    }
}

TEST(GPSMonitors, TheControlsAreCreatedByTheirClassIdentifiers)
{
    // Declared before the library, so that registration writes into the temporary registry and the
    // registry outlasts the loaded module.
    const testsupport::ScopedRegistryDir Registry;
    TModuleLibrary Lib(QFileInfo(QStringLiteral(KARTIVAGPS_PATH)).absoluteFilePath());
    // The library enters its classes itself, through the exported function; without that step
    // CreateComObject would find none of the four identifiers.
    ASSERT_EQ(reinterpret_cast<TDllRegisterServer>(Lib.RequireProc("DllRegisterServer"))(), S_OK);
    for (const Guid& Id : {CLSID_GPSStatusMonitor, CLSID_GPSStatusView, CLSID_GPSConstellationMonitor,
                           CLSID_GPSSignalLevelMonitor}) {
        const ComPtr<IUnknown> Object = CreateComObject(Id);
        // The created object has to be a widget as well as a COM object, or a host could not place
        // it in a window.
        ASSERT_NE(dynamic_cast<QWidget*>(Object.Get()), nullptr);
        ComPtr<IDispatch> D;
        OleCheck(Object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(D.ReleaseAndGetAddressOf())));
        // Set and read by member name, as a late-bound client does. 5000 lies within the range of
        // all four controls, so none of them clamps it.
        OlePut(D.Get(), QStringLiteral("UpdateInterval"), Variant(int32_t(5000)));
        EXPECT_EQ(OleGet(D.Get(), QStringLiteral("UpdateInterval")).AsInteger(), 5000);
    }
}

TEST(GPSMonitors, PanelsStackInTheirOrderAndSeparatorsStandBetweenThem)
{
    const auto M = Make<TGPSStatusMonitor>();
    const auto Top = [&](const char* Panel) { return M->Part(QString::fromLatin1(Panel))->y(); };
    // The form is never shown, so isVisible would be false for every part; isHidden tells whether
    // the part itself was switched off.
    const auto Shown = [&](const char* Name) { return !M->Part(QString::fromLatin1(Name))->isHidden(); };
    EXPECT_EQ(Top("pnWGSCoordinates"), 8);
    EXPECT_EQ(Top("pnLocalCoordinates"), 75);
    // The first panel starts at 8. The first three are 67 high and the satellite count 84, so the
    // track panel starts at 8 + 201 + 84 = 293.
    EXPECT_EQ(Top("pnTrack"), 8 + 67 * 3 + 84);
    // The last visible panel has no separator below it, the ones before it do.
    EXPECT_FALSE(Shown("bvTrack"));
    EXPECT_TRUE(Shown("bvSatCount"));

    M->Set_ShowWGSCoordinates(false);
    M->Set_ShowStatus(false);
    EXPECT_FALSE(Shown("pnWGSCoordinates"));
    EXPECT_FALSE(Shown("pnStatus"));
    // The remaining panels move up without gaps: local coordinates at 8, satellite count at 8 + 67
    // = 75, track at 75 + 84 = 159.
    EXPECT_EQ(Top("pnLocalCoordinates"), 8);
    EXPECT_EQ(Top("pnSatCount"), 75);
    EXPECT_EQ(Top("pnTrack"), 159);
    EXPECT_FALSE(Shown("bvTrack"));
    EXPECT_TRUE(Shown("bvLocalCoordinates"));

    // All off: every panel hidden, the form keeps its size.
    const QSize Size = M->size();
    M->Set_ShowLocalCoordinates(false);
    M->Set_ShowSatCount(false);
    M->Set_ShowTrack(false);
    for (const char* P : {"pnWGSCoordinates", "pnLocalCoordinates", "pnStatus", "pnSatCount", "pnTrack"})
        EXPECT_FALSE(Shown(P)) << P;
    EXPECT_EQ(M->size(), Size);
    // Shown alone, the track panel is both first and last: it moves to the top and has no
    // separator.
    M->Set_ShowTrack(true);
    EXPECT_EQ(Top("pnTrack"), 8);
    EXPECT_FALSE(Shown("bvTrack"));
}

TEST(GPSMonitors, TheMonitorShowsWhatTheReceiverDelivers)
{
    const auto M = Make<TGPSStatusMonitor>();
    const ComPtr<TReceiver> R(new TReceiver);
    R->Features = FEATURE_QUALITY | FEATURE_LATITUDE | FEATURE_LONGITUDE | FEATURE_SATSFORFIX | FEATURE_SATSINVIEW |
                  FEATURE_XDOP | FEATURE_SPEED | FEATURE_TRACK;
    R->Lat = 48.5;
    R->Lon = -11.25;
    // The height is set although the features lack the altitude flag; the monitor must go by the
    // flag and not by the value.
    R->Alt = 501;
    R->X = 4468000.5;
    R->Y = 5374000.25;
    R->SatsForFix = 7;
    R->SatsInView = 11;
    R->PDOP = 2.04;
    R->HDOP = 0.96;
    R->VDOP = 1.75;
    R->Speed = 12.345;
    R->Track = 270.5;
    R->DGPSStatus = 2;
    // The texts are formatted with the default locale, so it is fixed to one with a decimal point
    // and set back at the end.
    QLocale::setDefault(QLocale::c());
    // Assigning the receiver fills the texts at once; no tick is needed before they are read.
    M->Set_GPSReceiver(R->AsVariant());
    EXPECT_TRUE(M->TimerActive());
    const auto T = [&](const char* N) { return M->ValueText(QString::fromLatin1(N)); };
    EXPECT_EQ(T("stStatus"), "3D");
    EXPECT_EQ(T("stQualitaet"), "Standard GPS");
    EXPECT_EQ(T("stDGPS"), "Signal received");
    EXPECT_EQ(T("stLatitude"), QStringLiteral("48.5000000°"));
    EXPECT_EQ(T("stLongitude"), QStringLiteral("-11.2500000°"));
    EXPECT_EQ(T("stRechts"), "4468000.50m");
    EXPECT_EQ(T("stHoch"), "5374000.25m");
    // No altitude feature: "n/a" in both height rows, never a stale value.
    EXPECT_EQ(T("stAltitude"), "n/a");
    EXPECT_EQ(T("stHoehe"), "n/a");
    EXPECT_EQ(T("stSatsUsed"), "7");
    EXPECT_EQ(T("stSatsTotal"), "11");
    // One decimal, rounded: 2.04 gives 2.0 and 0.96 gives 1.0.
    EXPECT_EQ(T("stPDOP"), "2.0");
    EXPECT_EQ(T("stHDOP"), "1.0");
    EXPECT_EQ(T("stGeschw"), "12.3 km/h");
    EXPECT_EQ(T("stKurs"), QStringLiteral("270.50°"));

    // The other position formats, from the converter's packed values.
    struct Case {
        WGS84Format Format;
        double Lat;
        QString Text;
    };
    // For 51.36006944 the fraction times 60 is 21.604166 minutes, and .604166 times 60 is 36.250
    // seconds. 0.36 degrees are 21.6 minutes. One degree is 3600 seconds, written in thousandths
    // as 3600000. The value 7 is no format and gives the error text.
    for (const Case& C : {Case{WGS84_GMS, 51.36006944, QStringLiteral("51°21'36.250\"")},
                          Case{WGS84_GM, 51.36, QStringLiteral("51°21.60000'")},
                          Case{WGS84_TS, 1.0, QStringLiteral("3600000ts")},
                          Case{WGS84Format(7), 1.0, QStringLiteral("Internal Error")}}) {
        M->Set_WGS84Format(C.Format);
        R->Lat = C.Lat;
        M->UpdateDisplay();
        EXPECT_EQ(T("stLatitude"), C.Text) << int(C.Format);
    }

    // Codes outside the tables.
    R->Status = -1;
    R->Quality = 5;
    R->DGPSStatus = 9;
    M->UpdateDisplay();
    EXPECT_EQ(T("stStatus"), "Inactive");
    EXPECT_EQ(T("stQualitaet"), "Error");
    EXPECT_EQ(T("stDGPS"), "Error");
    R->Status = 7;
    // Without any feature flag the other values turn to "n/a", but the status is still looked up
    // and gives "Error" for 7.
    R->Features = 0;
    M->UpdateDisplay();
    EXPECT_EQ(T("stStatus"), "Error");
    EXPECT_EQ(T("stLatitude"), "n/a");
    EXPECT_EQ(T("stQualitaet"), "n/a");

    // No receiver: every value empty, polling off.
    M->Set_GPSReceiver(Variant::Null());
    EXPECT_FALSE(M->TimerActive());
    EXPECT_EQ(T("stStatus"), "");
    EXPECT_EQ(T("stSatsUsed"), "");
    QLocale::setDefault(QLocale::system());
}

TEST(GPSMonitors, TheViewPicksItsPictureAndLoadsItOnlyOnChange)
{
    const auto V = Make<TGPSStatusView>();
    const ComPtr<TReceiver> R(new TReceiver);
    // Null and an empty Variant are told apart: Null gives the manual picture, the empty one the
    // picture for no receiver. Null also leaves the timer off.
    V->Set_GPSReceiver(Variant::Null());
    EXPECT_EQ(V->PictureName(), "GPS_MANUAL");
    EXPECT_FALSE(V->TimerActive());
    V->Set_GPSReceiver(Variant());
    EXPECT_EQ(V->PictureName(), "GPS_NONE");
    struct Case {
        int32_t Status;
        const char* Picture;
    };
    // Only 1 and 2 have pictures of their own; every other status tried here, including 0, gives
    // the error picture.
    for (const Case& C : {Case{-1, "GPS_ERROR"}, Case{0, "GPS_ERROR"}, Case{1, "GPS_2D"}, Case{2, "GPS_3D"},
                          Case{5, "GPS_ERROR"}}) {
        R->Status = C.Status;
        V->Set_GPSReceiver(R->AsVariant());
        EXPECT_EQ(V->PictureName(), C.Picture) << C.Status;
        EXPECT_TRUE(V->TimerActive());
    }
    // The loop ended on the error picture. Two updates with the same status must load nothing, and
    // the change to 2 exactly one picture.
    const int Loads = V->PictureLoads();
    V->UpdateIndicator();
    V->UpdateIndicator();
    EXPECT_EQ(V->PictureLoads(), Loads);
    R->Status = 2;
    V->UpdateIndicator();
    EXPECT_EQ(V->PictureLoads(), Loads + 1);

    // Our own pictures: 24 x 16 on a transparent teal ground.
    for (const char* Name : {"GPS_NONE", "GPS_MANUAL", "GPS_ERROR", "GPS_2D", "GPS_3D"}) {
        const QImage I = kartivagps::LoadIndicatorPicture(QString::fromLatin1(Name));
        EXPECT_EQ(I.size(), QSize(24, 16)) << Name;
        // The last argument of qRgba is the alpha value: the corner is fully transparent but keeps
        // its teal colour.
        EXPECT_EQ(I.pixel(0, 0), qRgba(0, 128, 128, 0)) << Name;
    }
    // 2D: the two high bars red; 3D: all green.
    EXPECT_EQ(qRed(kartivagps::LoadIndicatorPicture("GPS_2D").pixel(20, 2)), 255);
    EXPECT_EQ(qRed(kartivagps::LoadIndicatorPicture("GPS_3D").pixel(20, 2)), 0);
}

TEST(GPSMonitors, AFailingTickGoesToTheHostAndTheTimerRunsOn)
{
    QStringList Errors;
    kartivagps::SetMonitorErrorHandler([&](const QString& M) { Errors << M; });
    const auto M = Make<TGPSStatusMonitor>();
    const ComPtr<TReceiver> R(new TReceiver);
    M->Set_GPSReceiver(R->AsVariant());
    M->Set_UpdateInterval(100);
    // Set only now, so that assigning the receiver, which already reads from it, still succeeds.
    R->Fail = true;
    // Called directly, so the test needs no event loop and no waiting.
    M->Tick();
    // The handler refers to the local Errors list and has to be removed before that list goes out
    // of scope.
    kartivagps::SetMonitorErrorHandler({});
    EXPECT_FALSE(Errors.isEmpty());
    EXPECT_TRUE(M->TimerActive());
}

TEST(GPSMonitors, TheSkyPlotGeometry)
{
    const auto Sky = Make<TGPSConstellationMonitor>();
    const ComPtr<TReceiver> R(new TReceiver);
    // Each entry holds number, elevation, azimuth and signal: one satellite overhead and three on
    // the horizon to the east, north and west, the eastern one without signal.
    R->Sats = {{1, 90, 0, 40}, {2, 0, 90, 0}, {3, 0, 0, 30}, {4, 0, 270, 30}};
    // Setting the receiver repaints nothing by itself.
    Sky->Set_GPSReceiver(R->AsVariant());
    EXPECT_TRUE(Sky->TimerActive());
    // The receiver has not been asked anything yet; the plot reads its data later.
    EXPECT_TRUE(R->Calls.isEmpty());
    const QStringList Calls = Recorded([&](QPainter& P) { Sky->PaintSkyPlot(P, 200, 150); }, 200, 150);
    const QStringList Ellipses = Calls.filter(QStringLiteral("ellipse"));
    // Three ellipses belong to the plot itself, the outer circle, the inner one and the centre
    // point; the other four are the satellites in their order.
    ASSERT_EQ(Ellipses.size(), 7) << qPrintable(Calls.join('\n'));
    // R 55, h 27 around (100, 75).
    EXPECT_TRUE(Ellipses[0].startsWith("ellipse 45,20,110,110 pen #FF00FF00")) << qPrintable(Ellipses[0]);
    EXPECT_TRUE(Ellipses[1].startsWith("ellipse 72,47,56,56")) << qPrintable(Ellipses[1]);
    EXPECT_TRUE(Ellipses[2].startsWith("ellipse 98,73,4,4")) << qPrintable(Ellipses[2]);
    // Zenith, east on the horizon, north above, west left; dark red without signal.
    EXPECT_TRUE(Ellipses[3].startsWith("ellipse 92,67,16,16 pen #FF008000")) << qPrintable(Ellipses[3]);
    // Satellites are 16 wide, so the corner lies 8 before the position. East on the horizon is x =
    // 100 + 55 = 155, which gives 147; north is y = 75 - 55 - 8 = 12, west x = 100 - 55 - 8 = 37.
    EXPECT_TRUE(Ellipses[4].startsWith("ellipse 147,67,16,16 pen #FF800000")) << qPrintable(Ellipses[4]);
    EXPECT_TRUE(Ellipses[5].startsWith("ellipse 92,12,16,16")) << qPrintable(Ellipses[5]);
    EXPECT_TRUE(Ellipses[6].startsWith("ellipse 37,67,16,16")) << qPrintable(Ellipses[6]);
    // The axes run 65 to each side of the centre, 10 beyond the outer circle: 75 - 65 = 10 and 75
    // + 65 = 140.
    EXPECT_EQ(Calls.filter(QStringLiteral("line 100,10,100,140")).size(), 1);
    EXPECT_EQ(Calls.filter(QStringLiteral("line 35,75,165,75")).size(), 1);
    // The quotation marks are part of the search text; without them "0°" would also be found in
    // "90°" and "270°".
    EXPECT_EQ(Calls.filter(QStringLiteral("\"0°\"")).size(), 1);
    EXPECT_EQ(Calls.filter(QStringLiteral("\"90°\"")).size(), 2);
    EXPECT_EQ(Calls.filter(QStringLiteral("\"270°\"")).size(), 1);

    // A tiny client area: negative R, the calls still get their corners.
    const QStringList Tiny = Recorded([&](QPainter& P) { Sky->PaintSkyPlot(P, 30, 30); }, 30, 30);
    EXPECT_FALSE(Tiny.filter(QStringLiteral("ellipse")).isEmpty());
}

TEST(GPSMonitors, SignalBarsTwelveAtMostInBothDirections)
{
    const auto Bars = Make<TGPSSignalLevelMonitor>();
    const ComPtr<TReceiver> R(new TReceiver);
    // Two satellites more than the twelve that are drawn. The first has the full signal of 99, the
    // second none, the others 45.
    for (int i = 1; i <= 14; ++i)
        R->Sats.push_back({i, 30, 10 * i, i == 1 ? 99 : i == 2 ? 0 : 45});
    Bars->Set_GPSReceiver(R->AsVariant());
    // The level bars are recognised by their brush colour; the grey rectangles counted below have
    // another one.
    const auto Green = [](const QStringList& C) { return C.filter(QStringLiteral("brush #FF008000")); };
    // W 250, H 110: s 20, A 30, B 70; bars stand on y 75.
    const QStringList V = Recorded([&](QPainter& P) { Bars->PaintSignalLevels(P, 250, 110); }, 250, 110);
    // One grey field stands under each bar, 16 wide at a spacing of 20: the first at x 7, the
    // second at 27.
    EXPECT_EQ(V.filter(QStringLiteral("brush #FF808080")).size(), 12);
    EXPECT_TRUE(V.filter(QStringLiteral("brush #FF808080"))[0].startsWith("rect 7,75,16,30"));
    const QStringList G = Green(V);
    ASSERT_EQ(G.size(), 12);
    // A full bar takes the whole band of 70 and so starts at 75 - 70 = 5. For signal 0 the
    // rectangle is still drawn, with height 0 on the base line, which keeps the count at twelve.
    EXPECT_TRUE(G[0].startsWith("rect 7,5,16,70")) << qPrintable(G[0]);  // SNR 99 fills the band
    EXPECT_TRUE(G[1].startsWith("rect 27,75,16,0")) << qPrintable(G[1]); // SNR 0 empty
    // The pattern is tied to the start of the line, so only text calls count: satellite 13 gets no
    // label.
    EXPECT_EQ(V.filter(QRegularExpression(QStringLiteral("^text .*\"13\""))).size(), 0);

    // Horizontal: Direction 5 draws like 1.
    QStringList Ones, Fives;
    Bars->Set_Direction(1);
    // Width and height are exchanged against the vertical case, so the bars keep their spacing and
    // length.
    Ones = Recorded([&](QPainter& P) { Bars->PaintSignalLevels(P, 110, 250); }, 110, 250);
    Bars->Set_Direction(5);
    Fives = Recorded([&](QPainter& P) { Bars->PaintSignalLevels(P, 110, 250); }, 110, 250);
    EXPECT_EQ(Ones, Fives);
    const QStringList H = Green(Fives);
    ASSERT_EQ(H.size(), 12);
    // The same bar lying down: the offset 7 is now in y, and the length of 70 runs to the right
    // from x 35.
    EXPECT_TRUE(H[0].startsWith("rect 35,7,70,16")) << qPrintable(H[0]);
}

TEST(GPSMonitors, SavedBlocksAreTaggedValues)
{
    const auto M = Make<TGPSStatusMonitor>();
    M->Set_UpdateInterval(2000);
    M->Set_ShowStatus(false);
    M->Set_WGS84Format(WGS84_GM);
    // Integers and booleans each carry their tag: 3 is a 16-bit integer, 2 an 8-bit one,
    // 9 true and 8 false.
    const QByteArray Monitor = Saved([&](TStream& S) { M->SaveToStream(S); });
    // After a leading 8-bit 1 comes the interval, low byte first: d0 07 is 0x07d0, 2000. Of the
    // five booleans the third is false, the status panel switched off above. The final 8-bit 3 is
    // the format.
    EXPECT_EQ(Monitor.toHex(' '), QByteArray("02 01 03 d0 07 09 09 08 09 09 02 03"));
    const auto Loaded = Make<TGPSStatusMonitor>();
    TMemoryStream In;
    In.Write(Monitor.constData(), Monitor.size());
    // Writing left the position at the end; loading has to start at the first byte.
    In.SetPosition(0);
    Loaded->LoadFromStream(In);
    EXPECT_EQ(Loaded->Get_UpdateInterval(), 2000);
    EXPECT_FALSE(Loaded->Get_ShowStatus());
    EXPECT_TRUE(Loaded->Get_ShowTrack());
    EXPECT_EQ(Loaded->Get_WGS84Format(), WGS84_GM);

    const auto V = Make<TGPSStatusView>();
    V->Set_UpdateInterval(700);
    // bc 02 is 0x02bc, 700. The other two controls save b8 0b, 0x0bb8, their default of 3000.
    EXPECT_EQ(Saved([&](TStream& S) { V->SaveToStream(S); }).toHex(' '), QByteArray("02 01 03 bc 02"));
    const auto Sky = Make<TGPSConstellationMonitor>();
    EXPECT_EQ(Saved([&](TStream& S) { Sky->SaveToStream(S); }).toHex(' '), QByteArray("02 01 03 b8 0b"));
    const auto Bars = Make<TGPSSignalLevelMonitor>();
    Bars->Set_Direction(1);
    const QByteArray B = Saved([&](TStream& S) { Bars->SaveToStream(S); });
    // The direction follows the interval as an 8-bit integer.
    EXPECT_EQ(B.toHex(' '), QByteArray("02 01 03 b8 0b 02 01"));

    // A cut block keeps what was read: the interval (clamped), not the direction.
    const auto Cut = Make<TGPSSignalLevelMonitor>();
    TMemoryStream Part;
    // The leading 1 and then an interval of 10 as an 8-bit integer, where the block ends. 10 is
    // raised to the lower limit of 1000, and the direction stays at its default of 0.
    const QByteArray Short = QByteArray::fromHex("0201020a");
    Part.Write(Short.constData(), Short.size());
    Part.SetPosition(0);
    Cut->LoadFromStream(Part);
    EXPECT_EQ(Cut->Get_UpdateInterval(), 1000);
    EXPECT_EQ(Cut->Get_Direction(), 0);
}

TEST(GPSMonitors, ClicksReachAConnectedSink)
{
    const auto M = Make<TGPSStatusMonitor>();
    const auto V = Make<TGPSStatusView>();
    std::vector<DISPID> Heard;
    const ComPtr<TDispEventSink> Sink(new TDispEventSink);
    // The sink listens to more identifiers than the clicks should raise, so an unexpected event
    // would show up in the list. Id is captured by value because the loop variable is gone when
    // the handler runs.
    for (DISPID Id : {1, 2, 3, 4, 5})
        Sink->On(Id, [&Heard, Id](TEventArgs&) { Heard.push_back(Id); });
    // Without a sink a click is nothing.
    QTest::mouseClick(M.Get(), Qt::LeftButton);
    // The widget has several bases, so the cast names the interface whose events are meant.
    InterfaceConnect(static_cast<IGPSStatusMonitor*>(M.Get()), DIID_IGPSStatusMonitorEvents,
                     static_cast<IDispatch*>(Sink.Get()));
    QTest::mouseClick(M.Get(), Qt::LeftButton);
    QTest::mouseDClick(M.Get(), Qt::LeftButton);
    EXPECT_EQ(Heard, (std::vector<DISPID>{1, 2}));
    // The same sink serves both controls, so the monitor's events are cleared before the view is
    // tried.
    Heard.clear();
    InterfaceConnect(static_cast<IGPSStatusView*>(V.Get()), DIID_IGPSStatusViewEvents,
                     static_cast<IDispatch*>(Sink.Get()));
    V->resize(40, 30); // hidden: no resize event yet
    QTest::mouseClick(V.Get(), Qt::LeftButton);
    // A click on the view arrives under its own number 4, not as the monitor's 1.
    EXPECT_EQ(Heard, (std::vector<DISPID>{4}));
}
