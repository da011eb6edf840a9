/*
 * Implements a set of COM interfaces whose members all throw, so that a test notices when the code
 * under test uses an object in a way the test did not prepare for. A test derives a fake from one
 * of the classes and overrides just the members it expects. Calls to the rest end in
 * MapStubCalled, which puts the interface and the member name into the exception. The classes hold
 * no state of their own, so a value that is to be set and read back needs a field in the fake.
 */
#pragma once
// Map library objects for tests: every member fails the test unless a fake overrides it.
// Made from the type library's header; regenerate when an interface changes.

#include "kartiva/mapintf/KartivaMap_TLB.h"
#include "platform/rtl/SysUtils.h"

// Because this is marked noreturn, a member that owes a value can consist of this one call and
// needs no return statement. It has to leave by exception on every path, since returning from a
// noreturn function is undefined behaviour. It is inline so that several test sources can include
// the header without defining it twice.
[[noreturn]] inline void MapStubCalled(const char* Name)
{
    // For OpenMap of a module the text is "unexpected call of IMapModule.OpenMap". On a direct
    // call the exception travels through the code under test, so a handler there that swallows
    // exceptions also hides the unexpected call. Through late binding it arrives as an
    // EOleException whose message contains the same name.
    throw EAssertionFailed(QStringLiteral("unexpected call of %1").arg(QLatin1String(Name)));
}

// Base for fake map modules. The override marks tie each member to its interface, so a signature
// changed in the type library header stops the build here and does not leave behind a function
// nobody reaches. Create a fake with new and hold it in a ComPtr, as the late-binding test does.
class TStubMapModule : public TAutoObject<IMapModule> {
public:
    int32_t GetModuleVersion() override { MapStubCalled("IMapModule.GetModuleVersion"); }
    // Takes four strings where the controller's method of the same name takes three; the prefix in
    // the message tells which of the two was called.
    ComPtr<IMapConfig> OpenMapConfig(const QString&, const QString&, const QString&, const QString&) override
    {
        MapStubCalled("IMapModule.OpenMapConfig");
    }
    // Objects come in as raw pointers and go out as ComPtr. By the COM rules a fake that keeps an
    // incoming pointer beyond the call needs a reference of its own.
    ComPtr<IMapObject> OpenMap(IMapConfig*) override { MapStubCalled("IMapModule.OpenMap"); }
    // A fake can record the pointer to show that the call happened. TVersionOnly in the type
    // library test does so and only compares the pointer afterwards, so it takes no reference.
    void SetLoader(IObjectLoader*) override { MapStubCalled("IMapModule.SetLoader"); }
};

// Base for fake map configurations. The getter and the setter of a property are separate members:
// a fake that overrides Get_ReadOnly still throws on Set_ReadOnly, which lets a test prove that
// code only reads the property.
class TStubMapConfig : public TAutoObject<IMapConfig> {
public:
    QString GetConfigString(const QString&) override { MapStubCalled("IMapConfig.GetConfigString"); }
    // The message carries the C++ method name, so a property shows up as "IMapConfig.Get_ReadOnly"
    // where the dispatch table lists plain "ReadOnly".
    bool Get_ReadOnly() override { MapStubCalled("IMapConfig.Get_ReadOnly"); }
    void Set_ReadOnly(bool) override { MapStubCalled("IMapConfig.Set_ReadOnly"); }
    QString Get_configFile() override { MapStubCalled("IMapConfig.Get_configFile"); }
    QString Get_Module() override { MapStubCalled("IMapConfig.Get_Module"); }
    void SaveConfig(const QString&) override { MapStubCalled("IMapConfig.SaveConfig"); }
    void CopyMap(const QString&) override { MapStubCalled("IMapConfig.CopyMap"); }
    void GetMapFiles(const QString&, IStrings*) override { MapStubCalled("IMapConfig.GetMapFiles"); }
    void Reset() override { MapStubCalled("IMapConfig.Reset"); }
    // IMapObject has a member of this name too, so code that releases both a map and its
    // configuration needs an override in each fake. If such a call is made from a destructor, the
    // exception ends the program and not just the test, because destructors are noexcept by
    // default.
    void ReleaseBuffers() override { MapStubCalled("IMapConfig.ReleaseBuffers"); }
    ComPtr<IXMLKartivaMap> Get_MapSchema() override { MapStubCalled("IMapConfig.Get_MapSchema"); }
    void Set_MapSchema(IXMLKartivaMap*) override { MapStubCalled("IMapConfig.Set_MapSchema"); }
    bool MultiMapConfig(Variant&) override { MapStubCalled("IMapConfig.MultiMapConfig"); }
    // The first argument is input, the two references are output. A fake that assigns just one of
    // them leaves the caller with whatever it passed in for the other.
    void MultiMapScaleRange(int32_t, int32_t&, int32_t&) override { MapStubCalled("IMapConfig.MultiMapScaleRange"); }
    int32_t Get_Features() override { MapStubCalled("IMapConfig.Get_Features"); }
};

// Base for fake maps. When code touches several members in a row, the exception names only the
// first one without an override, so a new fake may need a few runs until all of them are covered.
class TStubMapObject : public TAutoObject<IMapObject> {
public:
    // The four int32_t arguments share a type, so the compiler cannot notice two of them swapped
    // in an override; keep the order of the interface. The callback can be a fake based on
    // TStubDrawCallback.
    void Draw(intptr_t, const Variant&, int32_t, int32_t, int32_t, int32_t, bool, IDrawCallback*) override
    {
        MapStubCalled("IMapObject.Draw");
    }
    void ReleaseBuffers() override { MapStubCalled("IMapObject.ReleaseBuffers"); }
    void OptimalBitmapParams(int32_t&, int32_t&) override { MapStubCalled("IMapObject.OptimalBitmapParams"); }
    // To keep a fake map and its fake configuration together, return the same object on each call.
    // A new object per call would lose the settings made through an earlier one.
    ComPtr<IMapConfig> Get_mapConfig() override { MapStubCalled("IMapObject.Get_mapConfig"); }
    void Encrypt(int32_t, const QString&) override { MapStubCalled("IMapObject.Encrypt"); }
    void InitDecryption(const QString&) override { MapStubCalled("IMapObject.InitDecryption"); }
    int32_t MultiLayerCount() override { MapStubCalled("IMapObject.MultiLayerCount"); }
    void MultiLayerSelect(int32_t, bool) override { MapStubCalled("IMapObject.MultiLayerSelect"); }
    bool MultiLayerConfig(Variant&) override { MapStubCalled("IMapObject.MultiLayerConfig"); }
    // A fake that supports changing the index needs a field that Set_MapIndex writes and this
    // getter returns.
    int32_t Get_MapIndex() override { MapStubCalled("IMapObject.Get_MapIndex"); }
    void Set_MapIndex(int32_t) override { MapStubCalled("IMapObject.Set_MapIndex"); }
    ComPtr<ICoordConv> Get_CoordConv() override { MapStubCalled("IMapObject.Get_CoordConv"); }
    // The record argument keeps this member out of late binding: its entry in the dispatch table
    // has no invoker. Tests have to call an override through a typed pointer.
    bool BoundingBox(int32_t, bool, TMapBox&) override { MapStubCalled("IMapObject.BoundingBox"); }
};

// Built on TComObject where the other classes use TAutoObject, because IDrawCallback does not
// derive from IDispatch. A fake of it is called through the interface pointer and not by name.
class TStubDrawCallback : public TComObject<IDrawCallback> {
public:
    void DrawProgress(int8_t, intptr_t&) override { MapStubCalled("IDrawCallback.DrawProgress"); }
    // Code that polls this fails at its first poll. A fake can return false for a number of calls
    // and true from then on to exercise an abort part of the way through.
    bool Get_Aborted() override { MapStubCalled("IDrawCallback.Get_Aborted"); }
    double Get_NextDrawProgress() override { MapStubCalled("IDrawCallback.Get_NextDrawProgress"); }
    // Override Lock and Unlock together. With Lock alone overridden the matching Unlock throws,
    // and if a scope guard makes that call in its destructor, the program terminates.
    void Lock() override { MapStubCalled("IDrawCallback.Lock"); }
    void Unlock() override { MapStubCalled("IDrawCallback.Unlock"); }
};

// Base for a fake controller, which can hand out the other fakes: OpenMapConfig, NewMapConfig,
// OpenMap and GetMapModule return interface pointers that objects derived from the classes above
// can fill.
class TStubMapController : public TAutoObject<IMapController> {
public:
    QString Get_FilterString(const Variant&) override { MapStubCalled("IMapController.Get_FilterString"); }
    ComPtr<IMapConfig> OpenMapConfig(const QString&, const QString&, const QString&) override
    {
        MapStubCalled("IMapController.OpenMapConfig");
    }
    ComPtr<IMapConfig> NewMapConfig(const QString&) override { MapStubCalled("IMapController.NewMapConfig"); }
    ComPtr<IMapObject> OpenMap(IMapConfig*) override { MapStubCalled("IMapController.OpenMap"); }
    void InitLoader(IObjectLoader*) override { MapStubCalled("IMapController.InitLoader"); }
    ComPtr<IMapModule> GetMapModule(const QString&) override { MapStubCalled("IMapController.GetMapModule"); }
    // Neither this nor FinalizeGraphics has arguments or a result, so a fake can show that they
    // ran, and in which order, only by counting or logging the calls.
    void InitializeGraphics() override { MapStubCalled("IMapController.InitializeGraphics"); }
    void FinalizeGraphics() override { MapStubCalled("IMapController.FinalizeGraphics"); }
    // An indexed property: the string key comes first in getter and setter alike, the new value
    // last. A fake for several modules needs one flag per key.
    bool Get_MapModuleEnabled(const QString&) override { MapStubCalled("IMapController.Get_MapModuleEnabled"); }
    void Set_MapModuleEnabled(const QString&, bool) override { MapStubCalled("IMapController.Set_MapModuleEnabled"); }
    QString Get_SimpleFilterString() override { MapStubCalled("IMapController.Get_SimpleFilterString"); }
    // Code that enumerates modules asks for the count and then for names or GUIDs by index, so a
    // fake for it overrides these together. Returning 0 here is enough where such a loop should
    // not run at all.
    int32_t GetMapModuleCount() override { MapStubCalled("IMapController.GetMapModuleCount"); }
    QString GetMapModuleName(int32_t) override { MapStubCalled("IMapController.GetMapModuleName"); }
    QString GetMapModuleGUID(int32_t) override { MapStubCalled("IMapController.GetMapModuleGUID"); }
};

// Base for a fake map control. The members stand in the same order as the rows of the type library
// test, which makes the two lists easy to compare; the order of these overrides has no effect on
// the slots, as the interface fixes them.
class TStubKorMapControl : public TAutoObject<IKorMapControl> {
public:
    TxBevelCut Get_BevelInner() override { MapStubCalled("IKorMapControl.Get_BevelInner"); }
    void Set_BevelInner(TxBevelCut) override { MapStubCalled("IKorMapControl.Set_BevelInner"); }
    TxBevelCut Get_BevelOuter() override { MapStubCalled("IKorMapControl.Get_BevelOuter"); }
    void Set_BevelOuter(TxBevelCut) override { MapStubCalled("IKorMapControl.Set_BevelOuter"); }
    TxBorderStyle Get_BorderStyle() override { MapStubCalled("IKorMapControl.Get_BorderStyle"); }
    void Set_BorderStyle(TxBorderStyle) override { MapStubCalled("IKorMapControl.Set_BorderStyle"); }
    OLE_COLOR Get_Color() override { MapStubCalled("IKorMapControl.Get_Color"); }
    void Set_Color(OLE_COLOR) override { MapStubCalled("IKorMapControl.Set_Color"); }
    bool Get_Ctl3D() override { MapStubCalled("IKorMapControl.Get_Ctl3D"); }
    void Set_Ctl3D(bool) override { MapStubCalled("IKorMapControl.Set_Ctl3D"); }
    int16_t Get_Cursor() override { MapStubCalled("IKorMapControl.Get_Cursor"); }
    void Set_Cursor(int16_t) override { MapStubCalled("IKorMapControl.Set_Cursor"); }
    bool Get_DockSite() override { MapStubCalled("IKorMapControl.Get_DockSite"); }
    void Set_DockSite(bool) override { MapStubCalled("IKorMapControl.Set_DockSite"); }
    bool Get_DoubleBuffered() override { MapStubCalled("IKorMapControl.Get_DoubleBuffered"); }
    void Set_DoubleBuffered(bool) override { MapStubCalled("IKorMapControl.Set_DoubleBuffered"); }
    int16_t Get_DragCursor() override { MapStubCalled("IKorMapControl.Get_DragCursor"); }
    void Set_DragCursor(int16_t) override { MapStubCalled("IKorMapControl.Set_DragCursor"); }
    TxDragMode Get_DragMode() override { MapStubCalled("IKorMapControl.Get_DragMode"); }
    void Set_DragMode(TxDragMode) override { MapStubCalled("IKorMapControl.Set_DragMode"); }
    bool Get_enabled() override { MapStubCalled("IKorMapControl.Get_enabled"); }
    void Set_enabled(bool) override { MapStubCalled("IKorMapControl.Set_enabled"); }
    bool Get_Locked() override { MapStubCalled("IKorMapControl.Get_Locked"); }
    void Set_Locked(bool) override { MapStubCalled("IKorMapControl.Set_Locked"); }
    bool Get_ParentColor() override { MapStubCalled("IKorMapControl.Get_ParentColor"); }
    void Set_ParentColor(bool) override { MapStubCalled("IKorMapControl.Set_ParentColor"); }
    bool Get_ParentCtl3D() override { MapStubCalled("IKorMapControl.Get_ParentCtl3D"); }
    void Set_ParentCtl3D(bool) override { MapStubCalled("IKorMapControl.Set_ParentCtl3D"); }
    bool Get_UseDockManager() override { MapStubCalled("IKorMapControl.Get_UseDockManager"); }
    void Set_UseDockManager(bool) override { MapStubCalled("IKorMapControl.Set_UseDockManager"); }
    bool Get_Visible() override { MapStubCalled("IKorMapControl.Get_Visible"); }
    void Set_Visible(bool) override { MapStubCalled("IKorMapControl.Set_Visible"); }
    int32_t DrawTextBiDiModeFlagsReadingOnly() override
    {
        MapStubCalled("IKorMapControl.DrawTextBiDiModeFlagsReadingOnly");
    }
    void InitiateAction() override { MapStubCalled("IKorMapControl.InitiateAction"); }
    bool IsRightToLeft() override { MapStubCalled("IKorMapControl.IsRightToLeft"); }
    bool UseRightToLeftReading() override { MapStubCalled("IKorMapControl.UseRightToLeftReading"); }
    bool UseRightToLeftScrollBar() override { MapStubCalled("IKorMapControl.UseRightToLeftScrollBar"); }
    void AboutBox() override { MapStubCalled("IKorMapControl.AboutBox"); }
    // ScaleMin, ScaleMax and ScaleSteps have getters only, while scale can be read and written.
    // Nothing here ties them together, so a fake that should keep scale within the range has to
    // clamp it itself.
    int32_t Get_ScaleMin() override { MapStubCalled("IKorMapControl.Get_ScaleMin"); }
    int32_t Get_ScaleMax() override { MapStubCalled("IKorMapControl.Get_ScaleMax"); }
    Variant Get_ScaleSteps() override { MapStubCalled("IKorMapControl.Get_ScaleSteps"); }
    int32_t Get_scale() override { MapStubCalled("IKorMapControl.Get_scale"); }
    void Set_scale(int32_t) override { MapStubCalled("IKorMapControl.Set_scale"); }
    double Get_MapPosX() override { MapStubCalled("IKorMapControl.Get_MapPosX"); }
    void Set_MapPosX(double) override { MapStubCalled("IKorMapControl.Set_MapPosX"); }
    double Get_MapPosY() override { MapStubCalled("IKorMapControl.Get_MapPosY"); }
    void Set_MapPosY(double) override { MapStubCalled("IKorMapControl.Set_MapPosY"); }
    bool Get_ShowMaps() override { MapStubCalled("IKorMapControl.Get_ShowMaps"); }
    void Set_ShowMaps(bool) override { MapStubCalled("IKorMapControl.Set_ShowMaps"); }
    // Index first, value second, and both are int32_t, so swapped arguments to Set_MapVisible
    // compile without complaint. Set_MapVisible(2, 1) gives the entry with index 2 the value 1.
    int32_t Get_MapVisible(int32_t) override { MapStubCalled("IKorMapControl.Get_MapVisible"); }
    void Set_MapVisible(int32_t, int32_t) override { MapStubCalled("IKorMapControl.Set_MapVisible"); }
    int32_t Get_MaxLastViews() override { MapStubCalled("IKorMapControl.Get_MaxLastViews"); }
    void Set_MaxLastViews(int32_t) override { MapStubCalled("IKorMapControl.Set_MaxLastViews"); }
    int32_t Get_LastViews() override { MapStubCalled("IKorMapControl.Get_LastViews"); }
    TxGPSMode Get_GPSMode() override { MapStubCalled("IKorMapControl.Get_GPSMode"); }
    void Set_GPSMode(TxGPSMode) override { MapStubCalled("IKorMapControl.Set_GPSMode"); }
    Variant Get_GPSReceiver() override { MapStubCalled("IKorMapControl.Get_GPSReceiver"); }
    void Set_GPSReceiver(const Variant&) override { MapStubCalled("IKorMapControl.Set_GPSReceiver"); }
    int32_t Get_GPSUpdateInterval() override { MapStubCalled("IKorMapControl.Get_GPSUpdateInterval"); }
    void Set_GPSUpdateInterval(int32_t) override { MapStubCalled("IKorMapControl.Set_GPSUpdateInterval"); }
    bool Get_GPSTracking() override { MapStubCalled("IKorMapControl.Get_GPSTracking"); }
    void Set_GPSTracking(bool) override { MapStubCalled("IKorMapControl.Set_GPSTracking"); }
    bool Get_ShowGPSTrace() override { MapStubCalled("IKorMapControl.Get_ShowGPSTrace"); }
    void Set_ShowGPSTrace(bool) override { MapStubCalled("IKorMapControl.Set_ShowGPSTrace"); }
    // Has no setter here, while IKorMapNavigator has both a getter and a setter for a member of
    // this name.
    int32_t Get_MapControlID() override { MapStubCalled("IKorMapControl.Get_MapControlID"); }
    bool Get_ShowNavZones() override { MapStubCalled("IKorMapControl.Get_ShowNavZones"); }
    void Set_ShowNavZones(bool) override { MapStubCalled("IKorMapControl.Set_ShowNavZones"); }
    bool Get_ShowWaitMessage() override { MapStubCalled("IKorMapControl.Get_ShowWaitMessage"); }
    void Set_ShowWaitMessage(bool) override { MapStubCalled("IKorMapControl.Set_ShowWaitMessage"); }
    bool Get_CanZoomByMouse() override { MapStubCalled("IKorMapControl.Get_CanZoomByMouse"); }
    void Set_CanZoomByMouse(bool) override { MapStubCalled("IKorMapControl.Set_CanZoomByMouse"); }
    // The members from here to GetMap work on one list of maps. A fake that keeps such a list
    // should override them as a group and hold its maps in ComPtr, since they arrive as raw
    // pointers.
    void AddMap(IMapObject*) override { MapStubCalled("IKorMapControl.AddMap"); }
    void InsertMap(int32_t, IMapObject*) override { MapStubCalled("IKorMapControl.InsertMap"); }
    void DeleteMap(int32_t) override { MapStubCalled("IKorMapControl.DeleteMap"); }
    void ExchangeMaps(int32_t, int32_t) override { MapStubCalled("IKorMapControl.ExchangeMaps"); }
    void ClearMaps() override { MapStubCalled("IKorMapControl.ClearMaps"); }
    int32_t MapCount() override { MapStubCalled("IKorMapControl.MapCount"); }
    ComPtr<IMapObject> GetMap(int32_t) override { MapStubCalled("IKorMapControl.GetMap"); }
    void MoveLeft() override { MapStubCalled("IKorMapControl.MoveLeft"); }
    void MoveLeftUp() override { MapStubCalled("IKorMapControl.MoveLeftUp"); }
    void MoveUp() override { MapStubCalled("IKorMapControl.MoveUp"); }
    void MoveUpRight() override { MapStubCalled("IKorMapControl.MoveUpRight"); }
    void MoveRight() override { MapStubCalled("IKorMapControl.MoveRight"); }
    void MoveRightDown() override { MapStubCalled("IKorMapControl.MoveRightDown"); }
    void MoveDown() override { MapStubCalled("IKorMapControl.MoveDown"); }
    void MoveDownLeft() override { MapStubCalled("IKorMapControl.MoveDownLeft"); }
    void MoveTo(double, double, bool) override { MapStubCalled("IKorMapControl.MoveTo"); }
    void ZoomIn() override { MapStubCalled("IKorMapControl.ZoomIn"); }
    void ZoomOut() override { MapStubCalled("IKorMapControl.ZoomOut"); }
    void ZoomTo(const TMapBox&, int32_t) override { MapStubCalled("IKorMapControl.ZoomTo"); }
    void LastView() override { MapStubCalled("IKorMapControl.LastView"); }
    void Refresh() override { MapStubCalled("IKorMapControl.Refresh"); }
    // The first two values go in, the last two come out. For a round trip a fake has to make
    // MapPosToPixel the inverse: if this one doubles, the other halves, so 10 becomes 20 and then
    // 10 again.
    void PixelToMapPos(double, double, double&, double&) override { MapStubCalled("IKorMapControl.PixelToMapPos"); }
    void CalibrateMap(IMapObject*) override { MapStubCalled("IKorMapControl.CalibrateMap"); }
    // Returns a map, while CalibrateMap takes one and returns nothing. A fake that should give the
    // same map back has to keep it in between, with a reference of its own.
    ComPtr<IMapObject> EndCalibrate(bool) override { MapStubCalled("IKorMapControl.EndCalibrate"); }
    int32_t Get_DrawQuality() override { MapStubCalled("IKorMapControl.Get_DrawQuality"); }
    void Set_DrawQuality(int32_t) override { MapStubCalled("IKorMapControl.Set_DrawQuality"); }
    void SetCalibrateSystem(IMapObject*) override { MapStubCalled("IKorMapControl.SetCalibrateSystem"); }
    int32_t Get_CalibrationOpacity() override { MapStubCalled("IKorMapControl.Get_CalibrationOpacity"); }
    void Set_CalibrationOpacity(int32_t) override { MapStubCalled("IKorMapControl.Set_CalibrationOpacity"); }
    void SetDestination(double, double) override { MapStubCalled("IKorMapControl.SetDestination"); }
    void ClearDestination() override { MapStubCalled("IKorMapControl.ClearDestination"); }
    ComPtr<IMapConverter> Get_MapConverter() override { MapStubCalled("IKorMapControl.Get_MapConverter"); }
    void PixelToWGS84Pos(double, double, double&, double&) override { MapStubCalled("IKorMapControl.PixelToWGS84Pos"); }
    void WGS84PosToPixel(double, double, double&, double&) override { MapStubCalled("IKorMapControl.WGS84PosToPixel"); }
    bool SetMultiMapIndex(IMapObject*, int32_t) override { MapStubCalled("IKorMapControl.SetMultiMapIndex"); }
    double Get_MapScaleX() override { MapStubCalled("IKorMapControl.Get_MapScaleX"); }
    void Set_MapScaleX(double) override { MapStubCalled("IKorMapControl.Set_MapScaleX"); }
    double Get_MapScaleY() override { MapStubCalled("IKorMapControl.Get_MapScaleY"); }
    void Set_MapScaleY(double) override { MapStubCalled("IKorMapControl.Set_MapScaleY"); }
    void MapPosToPixel(double, double, double&, double&) override { MapStubCalled("IKorMapControl.MapPosToPixel"); }
    bool Get_CalibrationAnchor() override { MapStubCalled("IKorMapControl.Get_CalibrationAnchor"); }
    void Set_CalibrationAnchor(bool) override { MapStubCalled("IKorMapControl.Set_CalibrationAnchor"); }
    bool Get_CalibrationScaleLock() override { MapStubCalled("IKorMapControl.Get_CalibrationScaleLock"); }
    void Set_CalibrationScaleLock(bool) override { MapStubCalled("IKorMapControl.Set_CalibrationScaleLock"); }
    bool Get_SpeedItUp() override { MapStubCalled("IKorMapControl.Get_SpeedItUp"); }
    void Set_SpeedItUp(bool) override { MapStubCalled("IKorMapControl.Set_SpeedItUp"); }
};

// Base for a fake navigator. Some names are members of IKorMapControl as well but have other
// dispatch ids: Visible is 16 there and 7 here. A late-bound caller therefore must not reuse an id
// it looked up on the other object.
class TStubKorMapNavigator : public TAutoObject<IKorMapNavigator> {
public:
    TxActiveFormBorderStyle Get_AxBorderStyle() override { MapStubCalled("IKorMapNavigator.Get_AxBorderStyle"); }
    void Set_AxBorderStyle(TxActiveFormBorderStyle) override { MapStubCalled("IKorMapNavigator.Set_AxBorderStyle"); }
    OLE_COLOR Get_Color() override { MapStubCalled("IKorMapNavigator.Get_Color"); }
    void Set_Color(OLE_COLOR) override { MapStubCalled("IKorMapNavigator.Set_Color"); }
    int16_t Get_Cursor() override { MapStubCalled("IKorMapNavigator.Get_Cursor"); }
    void Set_Cursor(int16_t) override { MapStubCalled("IKorMapNavigator.Set_Cursor"); }
    bool Get_DoubleBuffered() override { MapStubCalled("IKorMapNavigator.Get_DoubleBuffered"); }
    void Set_DoubleBuffered(bool) override { MapStubCalled("IKorMapNavigator.Set_DoubleBuffered"); }
    bool Get_enabled() override { MapStubCalled("IKorMapNavigator.Get_enabled"); }
    void Set_enabled(bool) override { MapStubCalled("IKorMapNavigator.Set_enabled"); }
    ComPtr<IFontDisp> Get_Font() override { MapStubCalled("IKorMapNavigator.Get_Font"); }
    void Set_Font(IFontDisp*) override { MapStubCalled("IKorMapNavigator.Set_Font"); }
    // The second way to assign the font. Both setters have dispatch id 6 and differ in kind, put
    // above and putref here, so a fake that accepts a font from any late-bound caller overrides
    // both.
    void SetRef_Font(IFontDisp*) override { MapStubCalled("IKorMapNavigator.SetRef_Font"); }
    bool Get_Visible() override { MapStubCalled("IKorMapNavigator.Get_Visible"); }
    void Set_Visible(bool) override { MapStubCalled("IKorMapNavigator.Set_Visible"); }
    void AboutBox() override { MapStubCalled("IKorMapNavigator.AboutBox"); }
    bool Get_ShowGPSCommands() override { MapStubCalled("IKorMapNavigator.Get_ShowGPSCommands"); }
    void Set_ShowGPSCommands(bool) override { MapStubCalled("IKorMapNavigator.Set_ShowGPSCommands"); }
    int32_t Get_MapControlID() override { MapStubCalled("IKorMapNavigator.Get_MapControlID"); }
    void Set_MapControlID(int32_t) override { MapStubCalled("IKorMapNavigator.Set_MapControlID"); }
    void UpdateNavigator() override { MapStubCalled("IKorMapNavigator.UpdateNavigator"); }
    void ReInitNavigator() override { MapStubCalled("IKorMapNavigator.ReInitNavigator"); }
};

// Base for a fake converter. Many members take and return coordinates as plain doubles, so the
// compiler can tell neither the axes nor the coordinate systems apart; take the argument order
// from the interface when overriding.
class TStubMapConverter : public TAutoObject<IMapConverter> {
public:
    // Three values go in and two come out, while ConvertWGS84ToPos takes two and gives three. A
    // fake for a round trip has to remember the extra value itself.
    void ConvertPosToWGS84(double, double, double, double&, double&) override
    {
        MapStubCalled("IMapConverter.ConvertPosToWGS84");
    }
    void ConvertWGS84ToPos(double, double, double&, double&, double&) override
    {
        MapStubCalled("IMapConverter.ConvertWGS84ToPos");
    }
    // The closing bool is an input although it follows the two outputs.
    void ConvertPointToWGS84(double, double, double&, double&, bool) override
    {
        MapStubCalled("IMapConverter.ConvertPointToWGS84");
    }
    void ConvertWGS84ToPoint(double, double, double&, double&, bool) override
    {
        MapStubCalled("IMapConverter.ConvertWGS84ToPoint");
    }
    // This and the next two members return their result as a Variant and not through references,
    // so a fake has to build the Variant in the shape the caller unpacks.
    Variant FramePerPoints(const Variant&, double, double, int32_t, int32_t, int32_t) override
    {
        MapStubCalled("IMapConverter.FramePerPoints");
    }
    Variant FramePerMiddle(const Variant&, double, double, double, double, double, double, double, double) override
    {
        MapStubCalled("IMapConverter.FramePerMiddle");
    }
    Variant FramePerFrame(const Variant&, double, double, double, double) override
    {
        MapStubCalled("IMapConverter.FramePerFrame");
    }
    // Gives a number where IsPointOfWindow gives a bool, and has two outputs besides.
    int32_t IsPointOfMap(double, double, double&, double&) override { MapStubCalled("IMapConverter.IsPointOfMap"); }
    bool IsPointOfWindow(double, double, double, double, double, double, double, double) override
    {
        MapStubCalled("IMapConverter.IsPointOfWindow");
    }
    void GetMapCenter(double&, double&) override { MapStubCalled("IMapConverter.GetMapCenter"); }
    void ConvertPointToLocalSys(double, double, double&, double&, bool) override
    {
        MapStubCalled("IMapConverter.ConvertPointToLocalSys");
    }
    double ScaleFactor(double) override { MapStubCalled("IMapConverter.ScaleFactor"); }
    QString Get_PreSetPath() override { MapStubCalled("IMapConverter.Get_PreSetPath"); }
    void Set_PreSetPath(const QString&) override { MapStubCalled("IMapConverter.Set_PreSetPath"); }
    bool ConfigConverter(IMapObject*) override { MapStubCalled("IMapConverter.ConfigConverter"); }
    bool CanSupportEpsg(int32_t) override { MapStubCalled("IMapConverter.CanSupportEpsg"); }
    ComPtr<IMapObject> Get_FirstMap() override { MapStubCalled("IMapConverter.Get_FirstMap"); }
    void Set_FirstMap(IMapObject*) override { MapStubCalled("IMapConverter.Set_FirstMap"); }
    ComPtr<IMapObject> Get_map() override { MapStubCalled("IMapConverter.Get_map"); }
    void Set_map(IMapObject*) override { MapStubCalled("IMapConverter.Set_map"); }
    void GetMapScale(double, double, double&, double&) override { MapStubCalled("IMapConverter.GetMapScale"); }
    bool InitConverter(const QString&) override { MapStubCalled("IMapConverter.InitConverter"); }
    // The box is a non-const reference, so an override can change the caller's copy, and the last
    // four doubles are outputs. DrawMapPerFrame2 has the same parameter list; code that calls the
    // wrong one of the two compiles, and only the name in the message shows it.
    bool DrawMapPerFrame(TMapBox&, IMapObject*, intptr_t, double, double, double, double, bool, double&, double&, double&,
                         double&) override
    {
        MapStubCalled("IMapConverter.DrawMapPerFrame");
    }
    void ConvertPosToPoint(double, double, double&, double&, bool) override
    {
        MapStubCalled("IMapConverter.ConvertPosToPoint");
    }
    // The list is a reference to a ComPtr, so an override can put another list in place of the
    // caller's. ConvertListWGS84ToPoint gets a raw pointer and can change only the contents of the
    // list it is given.
    void ConvertListPointToWGS84(ComPtr<ICoordList>&, bool) override
    {
        MapStubCalled("IMapConverter.ConvertListPointToWGS84");
    }
    void ConvertListWGS84ToPoint(ICoordList*, bool) override { MapStubCalled("IMapConverter.ConvertListWGS84ToPoint"); }
    bool DrawMapPerFrame2(TMapBox&, IMapObject*, intptr_t, double, double, double, double, bool, double&, double&, double&,
                          double&) override
    {
        MapStubCalled("IMapConverter.DrawMapPerFrame2");
    }
    bool Get_SpeedItUp() override { MapStubCalled("IMapConverter.Get_SpeedItUp"); }
    void Set_SpeedItUp(bool) override { MapStubCalled("IMapConverter.Set_SpeedItUp"); }
};

// Base for a fake coordinate list, the type that the two ConvertList members of IMapConverter
// take.
class TStubCoordList : public TAutoObject<ICoordList> {
public:
    TMapBox Get_BoundingBox() override { MapStubCalled("ICoordList.Get_BoundingBox"); }
    int32_t Get_Count() override { MapStubCalled("ICoordList.Get_Count"); }
    void Clear() override { MapStubCalled("ICoordList.Clear"); }
    int32_t Add(const TCoordElement&) override { MapStubCalled("ICoordList.Add"); }
    // Returns the record by value, so changing the result does not alter the list; code that edits
    // an entry has to write it back with SetItem.
    TCoordElement GetItem(int32_t) override { MapStubCalled("ICoordList.GetItem"); }
    void SetItem(int32_t, const TCoordElement&) override { MapStubCalled("ICoordList.SetItem"); }
};

class TStubMapHelpers : public TAutoObject<IMapHelpers> {
public:
    // Two strings go in; two strings and a flag come out beside the bool result. A fake that
    // returns true should assign all three, since the caller's variables otherwise keep their
    // former contents.
    bool MapInfo(const QString&, const QString&, QString&, QString&, bool&) override
    {
        MapStubCalled("IMapHelpers.MapInfo");
    }
};
