/*
 * Builds the tables that describe the library's interfaces to late-bound callers, who know a
 * member only by name or dispatch id. An entry made with a helper such as DispMethod or DispGet
 * carries a pointer to the C++ member that a call ends in; one made with DispEvent or EarlyBound
 * carries none and only describes. Each DispTable builds its table on the first call and hands out
 * that same one from then on. Names, ids and parameter order repeat the header's declarations by
 * hand, so a change to a member has to be made in both places.
 */
#include "kartiva/mapintf/KartivaMap_TLB.h"

namespace {

// The variant type a type library gives automation records.
constexpr VARTYPE kRecord = 36;

// A member the table names and describes but that late binding cannot reach: records do
// not travel in this system's variants, and the GPS library declares ICoordConv.
TDispMember EarlyBound(const char* name, DISPID id, uint16_t kind, std::vector<P> params,
                       VARTYPE resultType = VT_EMPTY)
{
    // DispEvent serves here because it makes an entry without a member pointer. No pointer means
    // no signature to read types from, so users of this helper state every parameter type and any
    // result type themselves. A result left at VT_EMPTY stands for none, as with ZoomTo and
    // SetItem, which are void in C++.
    TDispMember m = DispEvent(name, id, std::move(params), resultType);
    // DispEvent takes no kind, so it is set afterwards. CoordConv and the BoundingBox of
    // ICoordList need DISPATCH_PROPERTYGET; the other early-bound entries are methods.
    m.Kind = kind;
    return m;
}

// With the default VT_EMPTY the type is not stated in the table, and the member's signature is the
// place to look it up. OptimalBitmapParams shows both forms: bitsPerPixel is given as VT_INT and
// palette is left open, though both are int32_t references.
P Out(const char* name, VARTYPE type = VT_EMPTY) { return P::Out(name, type); }
// The default exists for late-bound callers only. The C++ declarations give useFirstMap no default
// argument, so an early-bound call has to pass it. An optional parameter must stay last, which is
// where each converter entry puts it.
P FirstMap() { return P::Opt("useFirstMap", Variant(false)); }

} // namespace

// Describes the interface that map modules implement and the controller calls. The ids are a
// contract with modules built separately: renumbering one would break late-bound callers that
// stored it, even if the name stayed.
const TDispTable& IMapModule::DispTable()
{
    // A function-local static is initialised once even when several threads arrive together, and
    // it is ready when another source file's static initialiser asks for it. The identifiers it
    // uses are constexpr, so they do not depend on initialisation order either.
    static const TDispTable table(IID_IMapModule, QStringLiteral("IMapModule"),
                                  {
                                      DispMethod("GetModuleVersion", 99, &IMapModule::GetModuleVersion),
                                      DispMethod("OpenMapConfig", 100, &IMapModule::OpenMapConfig,
                                                 {"configFile", "configString", "baseDirectory", "mapFile"}),
                                      DispMethod("OpenMap", 101, &IMapModule::OpenMap, {"mapConfig"}),
                                      DispMethod("SetLoader", 203, &IMapModule::SetLoader, {"loader"}),
                                  });
    // The reference stays valid until the program's statics are destroyed, so a caller may keep it
    // and must not free it.
    return table;
}

// The entries follow the declaration order of the class, not the ids: 201 (MapSchema) comes after
// 216 (ReleaseBuffers). Before adding a member, search the whole list for its id. Between 201 and
// 216 only 212, 213 and 214 are unused.
const TDispTable& IMapConfig::DispTable()
{
    // A readable and writable property takes two entries with one name and one id, told apart by
    // their kind alone: ReadOnly is 203 for both reading and writing. An id is therefore unique
    // per member, not per entry. A property with a DispGet only, such as configFile, Module or
    // Features, has no setter in C++ either.
    static const TDispTable table(
        IID_IMapConfig, QStringLiteral("IMapConfig"),
        {
            DispMethod("GetConfigString", 202, &IMapConfig::GetConfigString, {"baseDirectory"}),
            DispGet("ReadOnly", 203, &IMapConfig::Get_ReadOnly),
            DispPut("ReadOnly", 203, &IMapConfig::Set_ReadOnly, {"Value"}),
            DispGet("configFile", 204, &IMapConfig::Get_configFile),
            DispGet("Module", 205, &IMapConfig::Get_Module),
            DispMethod("SaveConfig", 207, &IMapConfig::SaveConfig, {"fileName"}),
            DispMethod("CopyMap", 210, &IMapConfig::CopyMap, {"destination"}),
            DispMethod("GetMapFiles", 211, &IMapConfig::GetMapFiles, {"baseDir", "filenames"}),
            DispMethod("Reset", 215, &IMapConfig::Reset),
            DispMethod("ReleaseBuffers", 216, &IMapConfig::ReleaseBuffers),
            DispGet("MapSchema", 201, &IMapConfig::Get_MapSchema),
            DispPut("MapSchema", 201, &IMapConfig::Set_MapSchema, {"Value"}),
            DispMethod("MultiMapConfig", 206, &IMapConfig::MultiMapConfig, {Out("config")}),
            DispMethod("MultiMapScaleRange", 208, &IMapConfig::MultiMapScaleRange,
                       {"index", Out("minScale"), Out("maxScale")}),
            DispGet("Features", 209, &IMapConfig::Get_Features),
        });
    return table;
}

// Ids are unique within one interface only, so a caller must not carry them over from another. For
// example, 208 is OptimalBitmapParams here but MultiMapScaleRange on IMapConfig, and
// ReleaseBuffers is 290 here but 216 there.
const TDispTable& IMapObject::DispTable()
{
    // The two EarlyBound entries at the end differ in their reason. CoordConv returns an interface
    // that is only forward-declared, so the table can say no more than VT_DISPATCH. BoundingBox
    // hands its box back as a record and reports through a separate VT_BOOL result, so its C++
    // callers get two answers from one call.
    static const TDispTable table(
        IID_IMapObject, QStringLiteral("IMapObject"),
        {
            DispMethod("Draw", 250, &IMapObject::Draw,
                       {"pGraphics", "drawRect", "dWidth", "dHeight", "quality", "opacity", "useSymbolic", "callback"}),
            DispMethod("ReleaseBuffers", 290, &IMapObject::ReleaseBuffers),
            DispMethod("OptimalBitmapParams", 208, &IMapObject::OptimalBitmapParams,
                       {Out("bitsPerPixel", VT_INT), Out("palette")}),
            DispGet("mapConfig", 211, &IMapObject::Get_mapConfig),
            DispMethod("Encrypt", 210, &IMapObject::Encrypt, {"algorithm", "key"}),
            DispMethod("InitDecryption", 213, &IMapObject::InitDecryption, {"key"}),
            DispMethod("MultiLayerCount", 214, &IMapObject::MultiLayerCount),
            DispMethod("MultiLayerSelect", 215, &IMapObject::MultiLayerSelect, {"index", "select"}),
            DispMethod("MultiLayerConfig", 216, &IMapObject::MultiLayerConfig, {Out("config")}),
            DispGet("MapIndex", 201, &IMapObject::Get_MapIndex),
            DispPut("MapIndex", 201, &IMapObject::Set_MapIndex, {"Value"}),
            EarlyBound("CoordConv", 202, DISPATCH_PROPERTYGET, {}, VT_DISPATCH),
            EarlyBound("BoundingBox", 203, DISPATCH_METHOD,
                       {P("idx", VT_I4), P("locale", VT_BOOL), P::Out("BoundingBox", kRecord)}, VT_BOOL),
        });
    return table;
}

// This interface derives from IUnknown, not IDispatch, so it has no Invoke of its own through
// which a caller could use these ids. Modules call the C++ members directly, and the table gives
// the names, ids and types that go with them.
const TDispTable& IDrawCallback::DispTable()
{
    // newDrawDC is in/out because the handle a module passes in is exchanged for a new one during
    // the call; treating it as input would leave the module drawing on a closed handle.
    // NextDrawProgress returns a plain double in C++, so VT_DATE has to be given to mark it as a
    // date. The empty braces before it only fill the parameter list to reach that argument.
    static const TDispTable table(IID_IDrawCallback, QStringLiteral("IDrawCallback"),
                                  {
                                      DispMethod("DrawProgress", 201, &IDrawCallback::DrawProgress,
                                                 {"percent", P::InOut("newDrawDC")}),
                                      DispGet("Aborted", 202, &IDrawCallback::Get_Aborted),
                                      DispGet("NextDrawProgress", 203, &IDrawCallback::Get_NextDrawProgress, {},
                                              VT_DATE),
                                      DispMethod("Lock", 101, &IDrawCallback::Lock),
                                      DispMethod("Unlock", 102, &IDrawCallback::Unlock),
                                  });
    return table;
}

// Two members look like those of IMapModule but differ. OpenMapConfig takes mapFile first and has
// three parameters, where the module's version starts with configFile and ends with mapFile; all
// are strings, so a mix-up compiles. OpenMap is 104 here and 101 there, while 101 here is
// NewMapConfig.
const TDispTable& IMapController::DispTable()
{
    // MapModuleEnabled is a property with an index: the getter takes the module, and the setter
    // takes the module first and the new value last. FilterString has an index too but is
    // read-only. The new value has to remain the last parameter of a put, since automation passes
    // it apart from the index arguments.
    static const TDispTable table(
        IID_IMapController, QStringLiteral("IMapController"),
        {
            DispGet("FilterString", 1, &IMapController::Get_FilterString, {"index"}),
            DispMethod("OpenMapConfig", 100, &IMapController::OpenMapConfig,
                       {"mapFile", "configString", "baseDirectory"}),
            DispMethod("NewMapConfig", 101, &IMapController::NewMapConfig, {"mapModule"}),
            DispMethod("OpenMap", 104, &IMapController::OpenMap, {"mapConfig"}),
            DispMethod("InitLoader", 199, &IMapController::InitLoader, {"loader"}),
            DispMethod("GetMapModule", 201, &IMapController::GetMapModule, {"mapModule"}),
            DispMethod("InitializeGraphics", 998, &IMapController::InitializeGraphics),
            DispMethod("FinalizeGraphics", 999, &IMapController::FinalizeGraphics),
            DispGet("MapModuleEnabled", 202, &IMapController::Get_MapModuleEnabled, {"mapModule"}),
            DispPut("MapModuleEnabled", 202, &IMapController::Set_MapModuleEnabled, {"mapModule", "Value"}),
            DispGet("SimpleFilterString", 203, &IMapController::Get_SimpleFilterString),
            DispMethod("GetMapModuleCount", 204, &IMapController::GetMapModuleCount),
            DispMethod("GetMapModuleName", 205, &IMapController::GetMapModuleName, {"id"}),
            DispMethod("GetMapModuleGUID", 206, &IMapController::GetMapModuleGUID, {"id"}),
        });
    return table;
}

// Describes the map control's properties and commands to hosts. Ids 200 to 238 are all in use, as
// is 240, though not in list order: SetMultiMapIndex has 208 and stands far below
// WGS84PosToPixel's neighbours in the 230s. The nearest free number is 239. A duplicate would make
// two members indistinguishable to a caller that uses ids.
const TDispTable& IKorMapControl::DispTable()
{
    using C = IKorMapControl;
    // ZoomTo is the one entry here that late-bound callers cannot use, because its box is a
    // record; ZoomIn, ZoomOut, scale and MoveTo need none. The conversion methods have no result
    // and answer through two trailing Out parameters, so a script has to pass variables by
    // reference. Watch the order in these pairs: map and pixel positions go x before y, but WGS84
    // positions go latitude before longitude, which is y before x.
    static const TDispTable table(
        IID_IKorMapControl, QStringLiteral("IKorMapControl"),
        {
            DispGet("BevelInner", 1, &C::Get_BevelInner),
            DispPut("BevelInner", 1, &C::Set_BevelInner, {"Value"}),
            DispGet("BevelOuter", 2, &C::Get_BevelOuter),
            DispPut("BevelOuter", 2, &C::Set_BevelOuter, {"Value"}),
            DispGet("BorderStyle", 3, &C::Get_BorderStyle),
            DispPut("BorderStyle", 3, &C::Set_BorderStyle, {"Value"}),
            DispGet("Color", 4, &C::Get_Color),
            DispPut("Color", 4, &C::Set_Color, {"Value"}),
            DispGet("Ctl3D", 5, &C::Get_Ctl3D),
            DispPut("Ctl3D", 5, &C::Set_Ctl3D, {"Value"}),
            DispGet("Cursor", 6, &C::Get_Cursor),
            DispPut("Cursor", 6, &C::Set_Cursor, {"Value"}),
            DispGet("DockSite", 7, &C::Get_DockSite),
            DispPut("DockSite", 7, &C::Set_DockSite, {"Value"}),
            DispGet("DoubleBuffered", 8, &C::Get_DoubleBuffered),
            DispPut("DoubleBuffered", 8, &C::Set_DoubleBuffered, {"Value"}),
            DispGet("DragCursor", 9, &C::Get_DragCursor),
            DispPut("DragCursor", 9, &C::Set_DragCursor, {"Value"}),
            DispGet("DragMode", 10, &C::Get_DragMode),
            DispPut("DragMode", 10, &C::Set_DragMode, {"Value"}),
            DispGet("enabled", 11, &C::Get_enabled),
            DispPut("enabled", 11, &C::Set_enabled, {"Value"}),
            DispGet("Locked", 12, &C::Get_Locked),
            DispPut("Locked", 12, &C::Set_Locked, {"Value"}),
            DispGet("ParentColor", 13, &C::Get_ParentColor),
            DispPut("ParentColor", 13, &C::Set_ParentColor, {"Value"}),
            DispGet("ParentCtl3D", 14, &C::Get_ParentCtl3D),
            DispPut("ParentCtl3D", 14, &C::Set_ParentCtl3D, {"Value"}),
            DispGet("UseDockManager", 15, &C::Get_UseDockManager),
            DispPut("UseDockManager", 15, &C::Set_UseDockManager, {"Value"}),
            DispGet("Visible", 16, &C::Get_Visible),
            DispPut("Visible", 16, &C::Set_Visible, {"Value"}),
            DispMethod("DrawTextBiDiModeFlagsReadingOnly", 50, &C::DrawTextBiDiModeFlagsReadingOnly),
            DispMethod("InitiateAction", 51, &C::InitiateAction),
            DispMethod("IsRightToLeft", 52, &C::IsRightToLeft),
            DispMethod("UseRightToLeftReading", 53, &C::UseRightToLeftReading),
            DispMethod("UseRightToLeftScrollBar", 54, &C::UseRightToLeftScrollBar),
            DispMethod("AboutBox", 99, &C::AboutBox),
            DispGet("ScaleMin", 100, &C::Get_ScaleMin),
            DispGet("ScaleMax", 101, &C::Get_ScaleMax),
            DispGet("ScaleSteps", 233, &C::Get_ScaleSteps),
            DispGet("scale", 102, &C::Get_scale),
            DispPut("scale", 102, &C::Set_scale, {"Value"}),
            DispGet("MapPosX", 105, &C::Get_MapPosX),
            DispPut("MapPosX", 105, &C::Set_MapPosX, {"Value"}),
            DispGet("MapPosY", 106, &C::Get_MapPosY),
            DispPut("MapPosY", 106, &C::Set_MapPosY, {"Value"}),
            DispGet("ShowMaps", 110, &C::Get_ShowMaps),
            DispPut("ShowMaps", 110, &C::Set_ShowMaps, {"Value"}),
            DispGet("MapVisible", 111, &C::Get_MapVisible, {"index"}),
            DispPut("MapVisible", 111, &C::Set_MapVisible, {"index", "Value"}),
            DispGet("MaxLastViews", 130, &C::Get_MaxLastViews),
            DispPut("MaxLastViews", 130, &C::Set_MaxLastViews, {"Value"}),
            DispGet("LastViews", 131, &C::Get_LastViews),
            DispGet("GPSMode", 150, &C::Get_GPSMode),
            DispPut("GPSMode", 150, &C::Set_GPSMode, {"Value"}),
            DispGet("GPSReceiver", 151, &C::Get_GPSReceiver),
            DispPut("GPSReceiver", 151, &C::Set_GPSReceiver, {"Value"}),
            DispGet("GPSUpdateInterval", 152, &C::Get_GPSUpdateInterval),
            DispPut("GPSUpdateInterval", 152, &C::Set_GPSUpdateInterval, {"Value"}),
            DispGet("GPSTracking", 153, &C::Get_GPSTracking),
            DispPut("GPSTracking", 153, &C::Set_GPSTracking, {"Value"}),
            DispGet("ShowGPSTrace", 154, &C::Get_ShowGPSTrace),
            DispPut("ShowGPSTrace", 154, &C::Set_ShowGPSTrace, {"Value"}),
            DispGet("MapControlID", 180, &C::Get_MapControlID),
            DispGet("ShowNavZones", 181, &C::Get_ShowNavZones),
            DispPut("ShowNavZones", 181, &C::Set_ShowNavZones, {"Value"}),
            DispGet("ShowWaitMessage", 182, &C::Get_ShowWaitMessage),
            DispPut("ShowWaitMessage", 182, &C::Set_ShowWaitMessage, {"Value"}),
            DispGet("CanZoomByMouse", 183, &C::Get_CanZoomByMouse),
            DispPut("CanZoomByMouse", 183, &C::Set_CanZoomByMouse, {"Value"}),
            DispMethod("AddMap", 200, &C::AddMap, {"map"}),
            DispMethod("InsertMap", 201, &C::InsertMap, {"index", "map"}),
            DispMethod("DeleteMap", 202, &C::DeleteMap, {"index"}),
            DispMethod("ExchangeMaps", 203, &C::ExchangeMaps, {"index1", "index2"}),
            DispMethod("ClearMaps", 204, &C::ClearMaps),
            DispMethod("MapCount", 205, &C::MapCount),
            DispMethod("GetMap", 226, &C::GetMap, {"index"}),
            DispMethod("MoveLeft", 210, &C::MoveLeft),
            DispMethod("MoveLeftUp", 211, &C::MoveLeftUp),
            DispMethod("MoveUp", 212, &C::MoveUp),
            DispMethod("MoveUpRight", 213, &C::MoveUpRight),
            DispMethod("MoveRight", 214, &C::MoveRight),
            DispMethod("MoveRightDown", 215, &C::MoveRightDown),
            DispMethod("MoveDown", 216, &C::MoveDown),
            DispMethod("MoveDownLeft", 217, &C::MoveDownLeft),
            DispMethod("MoveTo", 218, &C::MoveTo, {"lat", "lon", "center"}),
            DispMethod("ZoomIn", 220, &C::ZoomIn),
            DispMethod("ZoomOut", 221, &C::ZoomOut),
            EarlyBound("ZoomTo", 222, DISPATCH_METHOD, {P("BoundingBox", kRecord), P("pixelOffset", VT_I4)}),
            DispMethod("LastView", 225, &C::LastView),
            DispMethod("Refresh", 230, &C::Refresh),
            DispMethod("PixelToMapPos", 240, &C::PixelToMapPos, {"x", "y", Out("localX"), Out("localY")}),
            DispMethod("CalibrateMap", 223, &C::CalibrateMap, {"map"}),
            DispMethod("EndCalibrate", 224, &C::EndCalibrate, {"cancel"}),
            DispGet("DrawQuality", 227, &C::Get_DrawQuality),
            DispPut("DrawQuality", 227, &C::Set_DrawQuality, {"Value"}),
            DispMethod("SetCalibrateSystem", 228, &C::SetCalibrateSystem, {"refMap"}),
            DispGet("CalibrationOpacity", 229, &C::Get_CalibrationOpacity),
            DispPut("CalibrationOpacity", 229, &C::Set_CalibrationOpacity, {"Value"}),
            DispMethod("SetDestination", 231, &C::SetDestination, {"latitude", "longitude"}),
            DispMethod("ClearDestination", 232, &C::ClearDestination),
            DispGet("MapConverter", 234, &C::Get_MapConverter),
            DispMethod("PixelToWGS84Pos", 235, &C::PixelToWGS84Pos, {"x", "y", Out("latitude"), Out("longitude")}),
            DispMethod("WGS84PosToPixel", 236, &C::WGS84PosToPixel, {"latitude", "longitude", Out("x"), Out("y")}),
            DispMethod("SetMultiMapIndex", 208, &C::SetMultiMapIndex, {"map", "index"}),
            DispGet("MapScaleX", 206, &C::Get_MapScaleX),
            DispPut("MapScaleX", 206, &C::Set_MapScaleX, {"Value"}),
            DispGet("MapScaleY", 207, &C::Get_MapScaleY),
            DispPut("MapScaleY", 207, &C::Set_MapScaleY, {"Value"}),
            DispMethod("MapPosToPixel", 209, &C::MapPosToPixel, {"localX", "localY", Out("x"), Out("y")}),
            DispGet("CalibrationAnchor", 219, &C::Get_CalibrationAnchor),
            DispPut("CalibrationAnchor", 219, &C::Set_CalibrationAnchor, {"Value"}),
            DispGet("CalibrationScaleLock", 237, &C::Get_CalibrationScaleLock),
            DispPut("CalibrationScaleLock", 237, &C::Set_CalibrationScaleLock, {"Value"}),
            DispGet("SpeedItUp", 238, &C::Get_SpeedItUp),
            DispPut("SpeedItUp", 238, &C::Set_SpeedItUp, {"Value"}),
        });
    return table;
}

// The class declares no members for these events, so this table is the only place where their
// parameters are written down. Changing the order or type of one breaks existing handlers without
// any compile error.
const TDispTable& IKorMapControlEvents::DispTable()
{
    // The three mouse events share one signature, and building them here keeps them equal. The
    // lambda is used only while the static table is being initialised.
    const auto mouse = [](const char* name, DISPID id) {
        // The coordinates and key arrive by value. Only doDefault goes by reference, so it is the
        // one argument through which a handler can answer.
        return DispEvent(name, id, {P("x", VT_I4), P("y", VT_I4), P("key", VT_I4), P::InOut("doDefault", VT_BOOL)});
    };
    // By-reference parameters mark what a handler may change: the four limits of
    // OnConstrainedResize, the size and the verdict of OnCanResize, and the key of the keyboard
    // events. In OnKeyDown and OnKeyUp shift is input only. OnKeyPress passes its key as VT_UI1,
    // one byte, so its values end at 255, while the other two use VT_UINT. The dc of OnPaintDone
    // is VT_I8 so that a 64-bit handle fits whole.
    static const TDispTable table(
        DIID_IKorMapControlEvents, QStringLiteral("IKorMapControlEvents"),
        {
            DispEvent("OnConstrainedResize", 1,
                      {P::InOut("MinWidth", VT_I4), P::InOut("MinHeight", VT_I4), P::InOut("MaxWidth", VT_I4),
                       P::InOut("MaxHeight", VT_I4)}),
            DispEvent("OnCanResize", 2,
                      {P::InOut("NewWidth", VT_I4), P::InOut("NewHeight", VT_I4), P::InOut("Resize", VT_BOOL)}),
            DispEvent("OnResize", 3),
            DispEvent("OnClick", 4),
            DispEvent("OnDblClick", 5),
            DispEvent("OnGPSPos", 100,
                      {P("rechts", VT_R8), P("hoch", VT_R8), P("latitude", VT_R8), P("longitude", VT_R8)}),
            mouse("OnMouseMove", 103),
            mouse("OnMouseDown", 101),
            mouse("OnMouseUp", 201),
            DispEvent("OnUpdateNavigation", 107),
            DispEvent("OnGPSReceiverChanged", 150),
            DispEvent("OnGPSModeChanged", 151),
            DispEvent("OnGPSStartTracking", 152),
            DispEvent("OnGPSStopTracking", 153),
            DispEvent("OnScaleChanged", 204),
            DispEvent("OnKeyDown", 205, {P::InOut("key", VT_UINT), P("shift", VT_I4)}),
            DispEvent("OnKeyPress", 206, {P::InOut("key", VT_UI1)}),
            DispEvent("OnKeyUp", 207, {P::InOut("key", VT_UINT), P("shift", VT_I4)}),
            DispEvent("OnPaintDone", 208,
                      {P("dc", VT_I8), P("width", VT_I4), P("height", VT_I4), P("minX", VT_R8), P("minY", VT_R8),
                       P("maxX", VT_R8), P("maxY", VT_R8), P("converter", VT_DISPATCH), P("offsetX", VT_I4),
                       P("offsetY", VT_I4), P("Refresh", VT_BOOL)}),
        });
    return table;
}

// Shares many property names with IKorMapControl but not their ids: Color is 2 here and 4 there,
// Visible 7 and 16. MapControlID can be written here under 150, while the control offers it
// read-only under 180.
const TDispTable& IKorMapNavigator::DispTable()
{
    using N = IKorMapNavigator;
    // Font is the one property with three entries under one id. Automation distinguishes assigning
    // a value (put) from assigning an object reference (putref), and a client picks one by its own
    // syntax, so both setters are needed beside the getter. Each leads to its own C++ member,
    // Set_Font and SetRef_Font.
    static const TDispTable table(IID_IKorMapNavigator, QStringLiteral("IKorMapNavigator"),
                                  {
                                      DispGet("AxBorderStyle", 1, &N::Get_AxBorderStyle),
                                      DispPut("AxBorderStyle", 1, &N::Set_AxBorderStyle, {"Value"}),
                                      DispGet("Color", 2, &N::Get_Color),
                                      DispPut("Color", 2, &N::Set_Color, {"Value"}),
                                      DispGet("Cursor", 3, &N::Get_Cursor),
                                      DispPut("Cursor", 3, &N::Set_Cursor, {"Value"}),
                                      DispGet("DoubleBuffered", 4, &N::Get_DoubleBuffered),
                                      DispPut("DoubleBuffered", 4, &N::Set_DoubleBuffered, {"Value"}),
                                      DispGet("enabled", 5, &N::Get_enabled),
                                      DispPut("enabled", 5, &N::Set_enabled, {"Value"}),
                                      DispGet("Font", 6, &N::Get_Font),
                                      DispPut("Font", 6, &N::Set_Font, {"Value"}),
                                      DispPutRef("Font", 6, &N::SetRef_Font, {"Value"}),
                                      DispGet("Visible", 7, &N::Get_Visible),
                                      DispPut("Visible", 7, &N::Set_Visible, {"Value"}),
                                      DispMethod("AboutBox", 99, &N::AboutBox),
                                      DispGet("ShowGPSCommands", 100, &N::Get_ShowGPSCommands),
                                      DispPut("ShowGPSCommands", 100, &N::Set_ShowGPSCommands, {"Value"}),
                                      DispGet("MapControlID", 150, &N::Get_MapControlID),
                                      DispPut("MapControlID", 150, &N::Set_MapControlID, {"Value"}),
                                      DispMethod("UpdateNavigator", 950, &N::UpdateNavigator),
                                      DispMethod("ReInitNavigator", 951, &N::ReInitNavigator),
                                  });
    return table;
}

// These ids clash in meaning with those of the control's events, so one sink cannot serve both by
// id alone. OnClick is 1 here and 4 there, where 1 is OnConstrainedResize with four by-reference
// arguments.
const TDispTable& IKorMapNavigatorEvents::DispTable()
{
    // Neither event has parameters, so a handler learns only that the click happened.
    static const TDispTable table(DIID_IKorMapNavigatorEvents, QStringLiteral("IKorMapNavigatorEvents"),
                                  {
                                      DispEvent("OnClick", 1),
                                      DispEvent("OnDblClick", 2),
                                  });
    return table;
}

// Describes conversions and frame calculation. Names are part of what a late-bound caller sees,
// including parameter names in calls with named arguments, so renaming a parameter here can break
// a script even when the C++ signature is untouched.
const TDispTable& IMapConverter::DispTable()
{
    using M = IMapConverter;
    // DrawMapPerFrame and DrawMapPerFrame2 share their parameters but the graphics handle.
    const auto drawPerFrame = [](const char* name, DISPID id, const char* handle) {
        // The area is an in/out record, which is what rules out late binding for both methods.
        // With no member pointer to check against, these twelve parameters must be kept in step
        // with the two C++ declarations by hand. The handle is VT_I8 whichever name it gets, and
        // the four trailing outputs give the resulting position and scale beside the VT_BOOL
        // result.
        return EarlyBound(name, id, DISPATCH_METHOD,
                          {P::InOut("area", kRecord), P("map", VT_DISPATCH), P(handle, VT_I8), P("dstWidth", VT_R8),
                           P("dstHeight", VT_R8), P("offsetMeter", VT_R8), P("offsetPixel", VT_R8),
                           P("inverseFit", VT_BOOL), P::Out("dstMapPosX", VT_R8), P::Out("dstMapPosY", VT_R8),
                           P::Out("dstMapScaleX", VT_R8), P::Out("dstMapScaleY", VT_R8)},
                          VT_BOOL);
    };
    // A late-bound ConvertPointToWGS84 with 10, 20 and two variables leaves out the fifth argument
    // and so runs with useFirstMap false. ConvertListPointToWGS84 takes its list in/out and can
    // hand back a different list object, while ConvertListWGS84ToPoint gets a plain pointer and
    // can only work on the list given. IsPointOfMap answers an integer, not a truth value, hence
    // VT_INT. FramePerMiddle orders its margins top, left, bottom, right.
    static const TDispTable table(
        IID_IMapConverter, QStringLiteral("IMapConverter"),
        {
            DispMethod("ConvertPosToWGS84", 206, &M::ConvertPosToWGS84, {"x", "y", "z", Out("lat"), Out("lon")}),
            DispMethod("ConvertWGS84ToPos", 207, &M::ConvertWGS84ToPos, {"lat", "lon", Out("x"), Out("y"), Out("z")}),
            DispMethod("ConvertPointToWGS84", 208, &M::ConvertPointToWGS84,
                       {"pixelX", "pixelY", Out("lat"), Out("lon"), FirstMap()}),
            DispMethod("ConvertWGS84ToPoint", 209, &M::ConvertWGS84ToPoint,
                       {"lat", "lon", Out("pixelX"), Out("pixelY"), FirstMap()}),
            DispMethod("FramePerPoints", 212, &M::FramePerPoints,
                       {"points", "scaleX", "scaleY", "dstWidth", "dstHeight", "offset"}),
            DispMethod("FramePerMiddle", 213, &M::FramePerMiddle,
                       {"point", "scaleX", "scaleY", "dstWidth", "dstHeight", "top", "left", "bottom", "right"}),
            DispMethod("FramePerFrame", 214, &M::FramePerFrame, {"area", "scaleX", "scaleY", "dstWidth", "dstHeight"}),
            DispMethod("IsPointOfMap", 226, &M::IsPointOfMap, {"lat", "lon", Out("pixelX"), Out("pixelY")}, VT_INT),
            DispMethod("IsPointOfWindow", 228, &M::IsPointOfWindow,
                       {"scaleX", "scaleY", "posX", "posY", "pixX", "pixY", "windowWidth", "windowHeight"}),
            DispMethod("GetMapCenter", 231, &M::GetMapCenter, {Out("pixelX"), Out("pixelY")}),
            DispMethod("ConvertPointToLocalSys", 229, &M::ConvertPointToLocalSys,
                       {"pixelX", "pixelY", Out("x"), Out("y"), FirstMap()}),
            DispMethod("ScaleFactor", 230, &M::ScaleFactor, {"ppi"}),
            DispGet("PreSetPath", 234, &M::Get_PreSetPath),
            DispPut("PreSetPath", 234, &M::Set_PreSetPath, {"Value"}),
            DispMethod("ConfigConverter", 235, &M::ConfigConverter, {"map"}),
            DispMethod("CanSupportEpsg", 236, &M::CanSupportEpsg, {"Epsg"}),
            DispGet("FirstMap", 210, &M::Get_FirstMap),
            DispPut("FirstMap", 210, &M::Set_FirstMap, {"Value"}),
            DispGet("map", 211, &M::Get_map),
            DispPut("map", 211, &M::Set_map, {"Value"}),
            DispMethod("GetMapScale", 217, &M::GetMapScale, {"scale", "ppi", Out("scaleX"), Out("scaleY")}),
            DispMethod("InitConverter", 204, &M::InitConverter, {"perSetPath"}),
            drawPerFrame("DrawMapPerFrame", 205, "pGraphics"),
            DispMethod("ConvertPosToPoint", 219, &M::ConvertPosToPoint,
                       {"localX", "localY", Out("pixelX"), Out("pixelY"), FirstMap()}),
            DispMethod("ConvertListPointToWGS84", 201, &M::ConvertListPointToWGS84, {P::InOut("list"), FirstMap()}),
            DispMethod("ConvertListWGS84ToPoint", 202, &M::ConvertListWGS84ToPoint, {"list", FirstMap()}),
            drawPerFrame("DrawMapPerFrame2", 203, "dc"),
            DispGet("SpeedItUp", 218, &M::Get_SpeedItUp),
            DispPut("SpeedItUp", 218, &M::Set_SpeedItUp, {"Value"}),
        });
    return table;
}

// Late binding reaches only Count and Clear. A script can hold a list, pass it to the converter,
// count it and empty it, but filling it or reading its elements takes an early-bound caller.
const TDispTable& ICoordList::DispTable()
{
    // A record anywhere in the signature is enough to exclude a member. GetItem takes a plain
    // VT_I4 index but returns a record, and Add returns a plain VT_I4 but takes one, so both are
    // EarlyBound.
    static const TDispTable table(
        IID_ICoordList, QStringLiteral("ICoordList"),
        {
            EarlyBound("BoundingBox", 201, DISPATCH_PROPERTYGET, {}, kRecord),
            DispGet("Count", 202, &ICoordList::Get_Count),
            DispMethod("Clear", 203, &ICoordList::Clear),
            EarlyBound("Add", 204, DISPATCH_METHOD, {P("item", kRecord)}, VT_I4),
            EarlyBound("GetItem", 205, DISPATCH_METHOD, {P("index", VT_I4)}, kRecord),
            EarlyBound("SetItem", 206, DISPATCH_METHOD, {P("index", VT_I4), P("item", kRecord)}),
        });
    return table;
}

// Describes a single query about a map. It involves no record, so late-bound callers can use all
// of it.
const TDispTable& IMapHelpers::DispTable()
{
    // One call gives four answers: the bool result and three outputs. The caller has to supply
    // variables for the name, the description and the multi-map flag, as none of the parameters is
    // optional.
    static const TDispTable table(IID_IMapHelpers, QStringLiteral("IMapHelpers"),
                                  {
                                      DispMethod("MapInfo", 201, &IMapHelpers::MapInfo,
                                                 {"mapFile", "configString", Out("mapName"), Out("mapDesc"),
                                                  Out("isMultiMap")}),
                                  });
    return table;
}
