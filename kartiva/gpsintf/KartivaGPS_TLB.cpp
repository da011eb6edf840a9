/*
 * Describes the KartivaGPS Automation interfaces as data: each table ties member names and
 * dispatch ids to C++ member functions or, for events, to parameter types. A table is built on the
 * first call of its accessor and shared from then on. Blocks of members that several interfaces
 * have in common come from helper templates and are joined into the tables, which keeps their ids
 * in step. The class and interface lists near the end hold pointers to the accessors, so reading a
 * list builds no table until an accessor is called. Ids are a contract with clients bound to them:
 * give a new member a free number and leave the others alone.
 */
#include "kartiva/gpsintf/KartivaGPS_TLB.h"

#include "platform/com/ComObj.h"

namespace {

// The values a receiver reports, which the library's receiver object and the servers'
// receivers share by dispatch id.
template <class I>
std::vector<TDispMember> ReceiverValues()
{
    return {
        DispGet("Status", 11, &I::Get_Status),         DispGet("DGPSStatus", 12, &I::Get_DGPSStatus),
        DispGet("Quality", 13, &I::Get_Quality),       DispGet("SatsInView", 14, &I::Get_SatsInView),
        DispGet("SatsForFix", 15, &I::Get_SatsForFix), DispGet("PDOP", 16, &I::Get_PDOP),
        DispGet("HDOP", 17, &I::Get_HDOP),             DispGet("VDOP", 18, &I::Get_VDOP),
    };
}

// The members of the waypoint, route and track collections.
template <class I, class Item>
std::vector<TDispMember> CollectionMembers(const char* ItemName, ComPtr<Item> (I::*Get)(int32_t),
                                           void (I::*Put)(int32_t, Item*))
{
    // Item is deduced from both accessors, so a getter and setter of different item types will not
    // compile together. The item property is one id with two entries, and in the put the new value
    // follows the index, as Automation expects of a property with arguments. The C++ function is
    // delete_ because delete is a keyword, while clients see the plain name. Ids 1, 2 and 100 to
    // 103 are taken in each collection, so extra members need other numbers.
    return {
        DispGet("Count", 1, &I::Get_Count),
        DispGet(ItemName, 2, Get, {"index"}),
        DispPut(ItemName, 2, Put, {"index", "Value"}),
        DispMethod("Add", 100, &I::Add, {"item"}),
        DispMethod("Insert", 101, &I::Insert, {"index", "item"}),
        DispMethod("delete", 102, &I::delete_, {"index"}),
        DispMethod("Clear", 103, &I::Clear),
    };
}

// Chains member lists in the order given, so that a shared block can sit between an interface's
// own members. It neither sorts nor looks for duplicates: two parts using the same id for
// different members would both end up in the table, and keeping the ranges apart is up to the
// caller. An empty part adds nothing.
std::vector<TDispMember> Joined(std::initializer_list<std::vector<TDispMember>> parts)
{
    std::vector<TDispMember> all;
    // Elements of an initializer list are const, so the members are copied and not moved. The cost
    // arises once per table, because the callers run this inside the initializer of a static.
    for (const std::vector<TDispMember>& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

} // namespace

// The pattern of all accessors below: a function-local static is built on the first call, with the
// language guarding against two threads building it at once, and later calls return the same
// object. Callers may therefore keep the reference. It also avoids depending on the initialization
// order of globals in other source files.
const TDispTable& IGPSController::DispTable()
{
    using I = IGPSController;
    // Ids need to be unique only within one interface: 100 is ConfigReceivers here, GetCoordinates
    // on the receiver and Add on a collection. The parameter called "delete" is just a string, so
    // it needs no trailing underscore as the C++ function name does in the collections.
    static const TDispTable table(IID_IGPSController, QStringLiteral("IGPSController"),
                                  {
                                      DispGet("Receivers", 10, &I::Get_Receivers),
                                      DispMethod("ConfigReceivers", 100, &I::ConfigReceivers),
                                      DispMethod("SelectReceiver", 101, &I::SelectReceiver, {"receiver"}),
                                      DispMethod("ConfigTransformation", 110, &I::ConfigTransformation, {"coordSys"}),
                                      DispMethod("OpenReceiver", 120, &I::OpenReceiver, {"appName", "receiver", "coordSys"}),
                                      DispGet("ReceiversEx", 201, &I::Get_ReceiversEx),
                                      DispMethod("ConfigReceiver", 202, &I::ConfigReceiver, {"receiver", "delete"}),
                                  });
    return table;
}

// The receiver as clients of the library see it. It has the shared values in common with
// IGPSInternalReceiver, but numbers its transfer methods from 160 where the other starts at 301,
// so an id taken from one table must not be used on the other.
const TDispTable& IGPSReceiver::DispTable()
{
    using I = IGPSReceiver;
    // Joined gets 4 entries, then the 8 shared ones, then 14, which makes 26 in all.
    // UpdateInterval and Active each count twice, since reading and writing are separate entries
    // under one id. Name and Features have no put entry and so are read-only to Automation
    // clients. GetCoordinates hands back six values through out parameters, geographic ones first
    // and then x, y and z.
    static const TDispTable table(
        IID_IGPSReceiver, QStringLiteral("IGPSReceiver"),
        Joined({{
            DispGet("UpdateInterval", 1, &I::Get_UpdateInterval),
            DispPut("UpdateInterval", 1, &I::Set_UpdateInterval),
            DispGet("Name", 5, &I::Get_Name),
            DispGet("Features", 10, &I::Get_Features),
        }, ReceiverValues<I>(), {
            DispGet("SatConstellation", 19, &I::Get_SatConstellation),
            DispGet("Speed", 20, &I::Get_Speed),
            DispGet("Track", 21, &I::Get_Track),
            DispGet("Active", 30, &I::Get_Active),
            DispPut("Active", 30, &I::Set_Active),
            DispMethod("ChangeTransformation", 50, &I::ChangeTransformation, {"coordSys"}),
            DispMethod("GetCoordinates", 100, &I::GetCoordinates,
                       {P::Out("lat"), P::Out("lon"), P::Out("alt"), P::Out("x"), P::Out("y"), P::Out("z")}),
            DispMethod("ExtendedFeatures", 150, &I::ExtendedFeatures),
            DispMethod("DownloadWaypoints", 160, &I::DownloadWaypoints, {"progress"}),
            DispMethod("UploadWaypoints", 161, &I::UploadWaypoints, {"waypoints", "progress"}),
            DispMethod("DownloadRoutes", 162, &I::DownloadRoutes, {"progress"}),
            DispMethod("UploadRoutes", 163, &I::UploadRoutes, {"routes", "progress"}),
            DispMethod("DownloadTracks", 164, &I::DownloadTracks, {"progress"}),
            DispMethod("UploadTracks", 165, &I::UploadTracks, {"trackLogs", "progress"}),
        }}));
    return table;
}

// Event tables come from free functions, as there is no C++ interface class whose members they
// could point to. The signature matches that of the static DispTable functions, which lets the
// class and interface lists store both kinds in the same field.
const TDispTable& IGPSReceiverEvents()
{
    // With no member function to take types from, the parameter's type is written out: Status goes
    // to the sink as a 32-bit integer. Changing it changes what existing handlers receive.
    static const TDispTable table(DIID_IGPSReceiverEvents, QStringLiteral("IGPSReceiverEvents"),
                                  {DispEvent("NewData", 1, {P("Status", VT_I4)})});
    return table;
}

// What a receiver server offers to the library. ConfigReceiver shares its name with a controller
// method but is a different member: it has id 100 instead of 202 and takes a config in place of a
// receiver and a delete flag.
const TDispTable& IGPSModule::DispTable()
{
    using I = IGPSModule;
    static const TDispTable table(IID_IGPSModule, QStringLiteral("IGPSModule"),
                                  {
                                      DispMethod("ConfigReceiver", 100, &I::ConfigReceiver, {"config"}),
                                      DispMethod("GetReceiver", 120, &I::GetReceiver, {"appName", "config", "outputPorts"}),
                                  });
    return table;
}

// The servers' side of a receiver. Compared with IGPSReceiver it is driven by Start and Stop
// instead of an Active property, has no UpdateInterval, Name or ChangeTransformation, and delivers
// only latitude, longitude and altitude.
const TDispTable& IGPSInternalReceiver::DispTable()
{
    using I = IGPSInternalReceiver;
    // The parts have 1, 8 and 13 entries, 22 together. The track transfers are called
    // DownloadTrackLogs and UploadTrackLogs here but DownloadTracks and UploadTracks on
    // IGPSReceiver, so code that looks members up by name cannot treat the two interfaces alike.
    static const TDispTable table(
        IID_IGPSInternalReceiver, QStringLiteral("IGPSInternalReceiver"),
        Joined({{
            DispGet("Features", 10, &I::Get_Features),
        }, ReceiverValues<I>(), {
            DispGet("SatConstellation", 19, &I::Get_SatConstellation),
            DispGet("Speed", 20, &I::Get_Speed),
            DispGet("Track", 21, &I::Get_Track),
            DispMethod("GetCoordinates", 100, &I::GetCoordinates, {P::Out("lat"), P::Out("lon"), P::Out("alt")}),
            DispMethod("Start", 200, &I::Start),
            DispMethod("Stop", 201, &I::Stop),
            DispMethod("ExtendedFeatures", 300, &I::ExtendedFeatures),
            DispMethod("DownloadWaypoints", 301, &I::DownloadWaypoints, {"progress"}),
            DispMethod("UploadWaypoints", 302, &I::UploadWaypoints, {"waypoints", "progress"}),
            DispMethod("DownloadRoutes", 303, &I::DownloadRoutes, {"progress"}),
            DispMethod("UploadRoutes", 304, &I::UploadRoutes, {"routes", "progress"}),
            DispMethod("DownloadTrackLogs", 305, &I::DownloadTrackLogs, {"progress"}),
            DispMethod("UploadTrackLogs", 306, &I::UploadTrackLogs, {"trackLogs", "progress"}),
        }}));
    return table;
}

const TDispTable& ISatConstellation::DispTable()
{
    using I = ISatConstellation;
    // None of the getters takes an index, so a reader sees one satellite's values at a time and
    // moves on with Next. The interface offers neither a count nor a way back, which means values
    // needed later have to be read before the next call to Next.
    static const TDispTable table(IID_ISatConstellation, QStringLiteral("ISatConstellation"),
                                  {
                                      DispGet("ID", 1, &I::Get_ID),
                                      DispGet("Elevation", 2, &I::Get_Elevation),
                                      DispGet("Azimuth", 3, &I::Get_Azimuth),
                                      DispGet("SNR", 4, &I::Get_SNR),
                                      DispMethod("Next", 10, &I::Next),
                                  });
    return table;
}

const TDispTable& IGPSWaypoints::DispTable()
{
    using I = IGPSWaypoints;
    // The shared block plus one member that only the waypoint list has. Its id 201 lies clear of
    // the block's 100 to 103. Here the trailing underscore belongs to the name clients use, unlike
    // delete_, which is published without it.
    static const TDispTable table(IID_IGPSWaypoints, QStringLiteral("IGPSWaypoints"),
                                  Joined({CollectionMembers("Waypoint", &I::Get_Waypoint, &I::Set_Waypoint),
                                          {DispMethod("Assign_", 201, &I::Assign_, {"source"})}}));
    return table;
}

const TDispTable& IGPSWaypoint::DispTable()
{
    using I = IGPSWaypoint;
    // Time names VT_DATE for both reading and writing. Automation stores a date as a double, so
    // without the explicit type a client could not tell it from a plain number such as Altitude.
    // Keep the two entries alike, or a value read from one waypoint would have another type than
    // the one its setter declares.
    static const TDispTable table(IID_IGPSWaypoint, QStringLiteral("IGPSWaypoint"),
                                  {
                                      DispGet("Identifier", 1, &I::Get_Identifier),
                                      DispPut("Identifier", 1, &I::Set_Identifier),
                                      DispGet("Comment", 2, &I::Get_Comment),
                                      DispPut("Comment", 2, &I::Set_Comment),
                                      DispGet("Time", 3, &I::Get_Time, {}, VT_DATE),
                                      DispPut("Time", 3, &I::Set_Time, {P("Value", VT_DATE)}),
                                      DispGet("Latitude", 4, &I::Get_Latitude),
                                      DispPut("Latitude", 4, &I::Set_Latitude),
                                      DispGet("Longitude", 5, &I::Get_Longitude),
                                      DispPut("Longitude", 5, &I::Set_Longitude),
                                      DispGet("Altitude", 6, &I::Get_Altitude),
                                      DispPut("Altitude", 6, &I::Set_Altitude),
                                      DispGet("Depth", 7, &I::Get_Depth),
                                      DispPut("Depth", 7, &I::Set_Depth),
                                      DispGet("NewTrack", 8, &I::Get_NewTrack),
                                      DispPut("NewTrack", 8, &I::Set_NewTrack),
                                  });
    return table;
}

const TDispTable& IGPSRoutes::DispTable()
{
    using I = IGPSRoutes;
    // Nothing but the shared block, so item access is Route with id 2 and an index, just as
    // Waypoint has id 2 in the waypoint list. A change to the block reaches all three collections
    // at once.
    static const TDispTable table(IID_IGPSRoutes, QStringLiteral("IGPSRoutes"), CollectionMembers("Route", &I::Get_Route, &I::Set_Route));
    return table;
}

const TDispTable& IGPSRoute::DispTable()
{
    using I = IGPSRoute;
    // Points has a getter only: a client edits the collection it gets back but cannot put another
    // one in its place. The track log does the same with the same id, 10, although its other ids
    // differ: Identifier is 2 here and 1 there.
    static const TDispTable table(IID_IGPSRoute, QStringLiteral("IGPSRoute"),
                                  {
                                      DispGet("Number", 1, &I::Get_Number),
                                      DispPut("Number", 1, &I::Set_Number),
                                      DispGet("Identifier", 2, &I::Get_Identifier),
                                      DispPut("Identifier", 2, &I::Set_Identifier),
                                      DispGet("Comment", 3, &I::Get_Comment),
                                      DispPut("Comment", 3, &I::Set_Comment),
                                      DispGet("Points", 10, &I::Get_Points),
                                  });
    return table;
}

const TDispTable& IGPSTrackLogs::DispTable()
{
    using I = IGPSTrackLogs;
    // Item becomes IGPSTrackLog through the accessors' signatures. The name string is not checked
    // against them, so it has to be kept matching by hand.
    static const TDispTable table(IID_IGPSTrackLogs, QStringLiteral("IGPSTrackLogs"), CollectionMembers("TrackLog", &I::Get_TrackLog, &I::Set_TrackLog));
    return table;
}

const TDispTable& IGPSTrackLog::DispTable()
{
    using I = IGPSTrackLog;
    static const TDispTable table(IID_IGPSTrackLog, QStringLiteral("IGPSTrackLog"),
                                  {
                                      DispGet("Identifier", 1, &I::Get_Identifier),
                                      DispPut("Identifier", 1, &I::Set_Identifier),
                                      DispGet("Points", 10, &I::Get_Points),
                                  });
    return table;
}

const TDispTable& IGPSWaypointFile::DispTable()
{
    using I = IGPSWaypointFile;
    // Properties and methods share one run of ids from 201 to 208, so the kind of a member cannot
    // be read from its number, and a further member would start at 209. No property can be
    // written: fileName and fileFormat are settable only as arguments of SaveAs, and the three
    // lists are filled or changed through their own members.
    static const TDispTable table(IID_IGPSWaypointFile, QStringLiteral("IGPSWaypointFile"),
                                  {
                                      DispGet("waypoints", 201, &I::Get_waypoints),
                                      DispGet("routes", 202, &I::Get_routes),
                                      DispGet("trackLogs", 203, &I::Get_trackLogs),
                                      DispMethod("Load", 204, &I::Load, {"fileName"}),
                                      DispMethod("Save", 205, &I::Save),
                                      DispMethod("SaveAs", 206, &I::SaveAs, {"fileName", "fileFormat"}),
                                      DispGet("fileName", 207, &I::Get_fileName),
                                      DispGet("fileFormat", 208, &I::Get_fileFormat),
                                  });
    return table;
}

// The coordinate converter is the one table that uses optional parameters, and the one that
// returns most of its results through out parameters, next to or instead of a return value.
const TDispTable& ICoordConv::DispTable()
{
    using I = ICoordConv;
    // The ids run from 201 to 223 without gaps. In each method the inputs come before the P::Out
    // parameters, and the two transformations mirror each other: lat, lon, alt in and x, y, z out,
    // or the reverse. GetFirstSupportedCS and GetNextSupportedCS have the same parameters, csType
    // included, so a loop has to pass it on every step. LoadPreSets and SavePreSets declare
    // defaults, so a client may leave the arguments out; overrideData then counts as true.
    static const TDispTable table(
        IID_ICoordConv, QStringLiteral("ICoordConv"),
        {
            DispMethod("FormatWGS84", 201, &I::FormatWGS84, {"src", "srcTyp", "destTyp"}),
            DispMethod("ConfigTransformerFromEPSG", 202, &I::ConfigTransformerFromEPSG, {"epsg", "withGeoDatum"}),
            DispMethod("InitTransformer", 203, &I::InitTransformer, {"path"}),
            DispMethod("TransformFromWGS84", 204, &I::TransformFromWGS84,
                       {"lat", "lon", "alt", P::Out("x"), P::Out("y"), P::Out("z")}),
            DispMethod("TransformToWGS84", 205, &I::TransformToWGS84,
                       {"x", "y", "z", P::Out("lat"), P::Out("lon"), P::Out("alt")}),
            DispMethod("GetFirstSupportedCS", 206, &I::GetFirstSupportedCS,
                       {"csType", P::Out("fileName"), P::Out("Name"), P::Out("epsg"), P::Out("area")}),
            DispMethod("GetNextSupportedCS", 207, &I::GetNextSupportedCS,
                       {"csType", P::Out("fileName"), P::Out("Name"), P::Out("epsg"), P::Out("area")}),
            DispMethod("ConfigTransformerFromFile", 208, &I::ConfigTransformerFromFile, {"filenamePrj", "filenameGeo"}),
            DispMethod("TransformerInfo", 209, &I::TransformerInfo,
                       {P::Out("coordSysPrj"), P::Out("epsgPrj"), P::Out("coordSysGeo"), P::Out("epsgGeo"),
                        P::Out("doPrj"), P::Out("doGeo")}),
            DispMethod("ConfigTransformerFromDialog", 210, &I::ConfigTransformerFromDialog, {"epsg"}),
            DispMethod("GetProjectionList", 211, &I::GetProjectionList, {P::Out("list")}),
            DispMethod("GetDatumList", 212, &I::GetDatumList, {"projection", P::Out("list")}),
            DispMethod("GetEpsgList", 213, &I::GetEpsgList, {P::Out("list")}),
            DispMethod("GetArea", 214, &I::GetArea, {"projection", "datum"}),
            DispMethod("GetEpsg", 215, &I::GetEpsg, {"projection", "datum"}),
            DispMethod("SearchProjection", 216, &I::SearchProjection, {"epsg"}),
            DispMethod("SearchArea", 217, &I::SearchArea, {"epsg"}),
            DispMethod("SearchDatum", 218, &I::SearchDatum, {"epsg"}),
            DispMethod("IsEpsgSupported", 219, &I::IsEpsgSupported, {"epsg"}),
            DispMethod("LoadPreSets", 220, &I::LoadPreSets,
                       {P::Opt("fileName", Variant(QString())), P::Opt("overrideData", Variant(true))}),
            DispMethod("SavePreSets", 221, &I::SavePreSets, {P::Opt("fileName", Variant(QString()))}),
            DispMethod("UpdatePreSets", 222, &I::UpdatePreSets),
            DispMethod("Search", 223, &I::Search, {"searchTerm", P::Out("epsgList")}),
        });
    return table;
}

// ---------------------------------------------------------------------------------------
// Controls

namespace {

// The resize and click events of the panel controls.
std::vector<TDispMember> PanelEvents()
{
    // The InOut parameters let a handler answer by changing them: the four size limits in
    // OnConstrainedResize, and the new size or the Resize flag in OnCanResize. The code firing
    // these events has to read the values back afterwards. The other three carry no arguments. A
    // fresh list is returned each time, so the three interfaces using it share no data.
    return {
        DispEvent("OnConstrainedResize", 1,
                  {P::InOut("MinWidth", VT_I4), P::InOut("MinHeight", VT_I4), P::InOut("MaxWidth", VT_I4),
                   P::InOut("MaxHeight", VT_I4)}),
        DispEvent("OnCanResize", 2, {P::InOut("NewWidth", VT_I4), P::InOut("NewHeight", VT_I4), P::InOut("Resize", VT_BOOL)}),
        DispEvent("OnResize", 3),
        DispEvent("OnClick", 4),
        DispEvent("OnDblClick", 5),
    };
}

// The standard panel properties and methods of the status view and the satellite monitors,
// numbered from 1: the status view has Cursor, the monitors Font.
template <class I, bool StatusView>
std::vector<TDispMember> PanelMembers()
{
    std::vector<TDispMember> m;
    // The running number is what clients bind to, so the order of the calls below is part of the
    // interface. Inserting a property in the middle would renumber all that follow. Both variants
    // end at 15: the status view has Cursor at 6, the monitors have Font at 11, and from
    // ParentColor at 12 onwards they agree.
    DISPID id = 1;
    // Adds the read and the write entry under one id and then moves on to the next. It captures id
    // and m by reference, so each call continues where the last one stopped: the first gives
    // BevelInner the id 1, the second BevelOuter the id 2.
    const auto prop = [&](const char* name, auto get, auto put) {
        m.push_back(DispGet(name, id, get));
        m.push_back(DispPut(name, id, put));
        ++id;
    };
    prop("BevelInner", &I::Get_BevelInner, &I::Set_BevelInner);
    prop("BevelOuter", &I::Get_BevelOuter, &I::Set_BevelOuter);
    prop("BorderStyle", &I::Get_BorderStyle, &I::Set_BorderStyle);
    prop("Color", &I::Get_Color, &I::Set_Color);
    prop("Ctl3D", &I::Get_Ctl3D, &I::Set_Ctl3D);
    // With if constexpr the branch not chosen is never instantiated, so an interface without
    // Get_Cursor still compiles. A plain if would demand the functions of both variants from each
    // interface.
    if constexpr (StatusView)
        prop("Cursor", &I::Get_Cursor, &I::Set_Cursor);
    // From here to Enabled the variants are one apart: DockSite is 7 in the status view and 6 in
    // the monitors, because only the former has used a number for Cursor.
    prop("DockSite", &I::Get_DockSite, &I::Set_DockSite);
    prop("DoubleBuffered", &I::Get_DoubleBuffered, &I::Set_DoubleBuffered);
    prop("DragCursor", &I::Get_DragCursor, &I::Set_DragCursor);
    prop("DragMode", &I::Get_DragMode, &I::Set_DragMode);
    prop("Enabled", &I::Get_Enabled, &I::Set_Enabled);
    // Font is written out because it needs three entries and the helper adds two. A client can
    // assign a font with a plain put or by reference, and Automation tells these apart by the kind
    // of call, so all three must carry the same id. The single increment afterwards keeps Font to
    // one number and brings the monitors level with the status view again.
    if constexpr (!StatusView) {
        m.push_back(DispGet("Font", id, &I::Get_Font));
        m.push_back(DispPut("Font", id, &I::Set_Font));
        m.push_back(DispPutRef("Font", id, &I::SetRef_Font));
        ++id;
    }
    prop("ParentColor", &I::Get_ParentColor, &I::Set_ParentColor);
    prop("ParentCtl3D", &I::Get_ParentCtl3D, &I::Set_ParentCtl3D);
    prop("UseDockManager", &I::Get_UseDockManager, &I::Set_UseDockManager);
    prop("Visible", &I::Get_Visible, &I::Set_Visible);
    // The methods have fixed ids, well above the 15 properties and below the 100 at which the
    // monitors' receiver members start. The loop variable is a copy, since the list's elements are
    // const; the copy can then be moved into the vector. With these six the status view has 36
    // entries and a monitor 37, the extra one being Font's assignment by reference.
    for (TDispMember member : {DispMethod("DrawTextBiDiModeFlagsReadingOnly", 50, &I::DrawTextBiDiModeFlagsReadingOnly),
                               DispMethod("InitiateAction", 51, &I::InitiateAction),
                               DispMethod("IsRightToLeft", 52, &I::IsRightToLeft),
                               DispMethod("UseRightToLeftReading", 53, &I::UseRightToLeftReading),
                               DispMethod("UseRightToLeftScrollBar", 54, &I::UseRightToLeftScrollBar),
                               DispMethod("AboutBox", 99, &I::AboutBox)})
        m.push_back(std::move(member));
    return m;
}

// The receiver and the interval of a control.
template <class I>
std::vector<TDispMember> ReceiverMembers(DISPID First)
{
    // Takes up two ids, First and First + 1, each with a read and a write entry. With 16 it
    // continues directly after the status view's last property at 15; with 100 it occupies 100 and
    // 101, so whatever a caller adds has to start at 102 or higher.
    return {DispGet("GPSReceiver", First, &I::Get_GPSReceiver), DispPut("GPSReceiver", First, &I::Set_GPSReceiver),
            DispGet("UpdateInterval", First + 1, &I::Get_UpdateInterval),
            DispPut("UpdateInterval", First + 1, &I::Set_UpdateInterval)};
}

} // namespace

const TDispTable& IGPSStatusMonitor::DispTable()
{
    using I = IGPSStatusMonitor;
    // Written out instead of using PanelMembers because the numbering differs: Color is 2 here and
    // 4 there, and this control has both Cursor and Font. Only AboutBox at 99 and the receiver
    // members at 100 and 101 agree with the monitors. The display options follow at 150 to 155,
    // each readable and writable.
    static const TDispTable table(IID_IGPSStatusMonitor, QStringLiteral("IGPSStatusMonitor"), Joined({{
                                      DispGet("AxBorderStyle", 1, &I::Get_AxBorderStyle),
                                      DispPut("AxBorderStyle", 1, &I::Set_AxBorderStyle),
                                      DispGet("Color", 2, &I::Get_Color),
                                      DispPut("Color", 2, &I::Set_Color),
                                      DispGet("Cursor", 3, &I::Get_Cursor),
                                      DispPut("Cursor", 3, &I::Set_Cursor),
                                      DispGet("DoubleBuffered", 4, &I::Get_DoubleBuffered),
                                      DispPut("DoubleBuffered", 4, &I::Set_DoubleBuffered),
                                      DispGet("Enabled", 5, &I::Get_Enabled),
                                      DispPut("Enabled", 5, &I::Set_Enabled),
                                      DispGet("Font", 6, &I::Get_Font),
                                      DispPut("Font", 6, &I::Set_Font),
                                      DispPutRef("Font", 6, &I::SetRef_Font),
                                      DispGet("Visible", 7, &I::Get_Visible),
                                      DispPut("Visible", 7, &I::Set_Visible),
                                      DispMethod("AboutBox", 99, &I::AboutBox),
                                  }, ReceiverMembers<I>(100), {
                                      DispGet("ShowWGSCoordinates", 150, &I::Get_ShowWGSCoordinates),
                                      DispPut("ShowWGSCoordinates", 150, &I::Set_ShowWGSCoordinates),
                                      DispGet("ShowLocalCoordinates", 151, &I::Get_ShowLocalCoordinates),
                                      DispPut("ShowLocalCoordinates", 151, &I::Set_ShowLocalCoordinates),
                                      DispGet("ShowStatus", 152, &I::Get_ShowStatus),
                                      DispPut("ShowStatus", 152, &I::Set_ShowStatus),
                                      DispGet("ShowSatCount", 153, &I::Get_ShowSatCount),
                                      DispPut("ShowSatCount", 153, &I::Set_ShowSatCount),
                                      DispGet("ShowTrack", 154, &I::Get_ShowTrack),
                                      DispPut("ShowTrack", 154, &I::Set_ShowTrack),
                                      DispGet("WGS84Format", 155, &I::Get_WGS84Format),
                                      DispPut("WGS84Format", 155, &I::Set_WGS84Format),
                                  }}));
    return table;
}

const TDispTable& IGPSStatusMonitorEvents()
{
    // Click and double click are 1 and 2 here but 4 and 5 in the panel events, so a sink written
    // for one kind of control cannot be attached to the other by id.
    static const TDispTable table(DIID_IGPSStatusMonitorEvents, QStringLiteral("IGPSStatusMonitorEvents"),
                                  {DispEvent("OnClick", 1), DispEvent("OnDblClick", 2)});
    return table;
}

const TDispTable& IGPSStatusView::DispTable()
{
    using I = IGPSStatusView;
    // The 16 depends on PanelMembers ending at 15 for the status view. A property added there
    // would collide with GPSReceiver, and nothing would report it, since Joined does not compare
    // ids.
    static const TDispTable table(IID_IGPSStatusView, QStringLiteral("IGPSStatusView"),
                                  Joined({PanelMembers<I, true>(), ReceiverMembers<I>(16)}));
    return table;
}

const TDispTable& IGPSStatusViewEvents()
{
    // The members equal those of the two monitors' event interfaces, but each has a table of its
    // own because the interface id is part of the table and a client connects by that id.
    static const TDispTable table(DIID_IGPSStatusViewEvents, QStringLiteral("IGPSStatusViewEvents"), PanelEvents());
    return table;
}

const TDispTable& IGPSConstellationMonitor::DispTable()
{
    using I = IGPSConstellationMonitor;
    // The false selects the variant with Font and without Cursor. Starting the receiver members at
    // 100 leaves room above the properties, which the status view's numbering does not have.
    static const TDispTable table(IID_IGPSConstellationMonitor, QStringLiteral("IGPSConstellationMonitor"),
                                  Joined({PanelMembers<I, false>(), ReceiverMembers<I>(100)}));
    return table;
}

const TDispTable& IGPSConstellationMonitorEvents()
{
    static const TDispTable table(DIID_IGPSConstellationMonitorEvents, QStringLiteral("IGPSConstellationMonitorEvents"),
                                  PanelEvents());
    return table;
}

const TDispTable& IGPSSignalLevelMonitor::DispTable()
{
    using I = IGPSSignalLevelMonitor;
    // Direction gets 102, the first number after the pair that ReceiverMembers places at 100 and
    // 101. It is the only difference in members from the constellation monitor.
    static const TDispTable table(IID_IGPSSignalLevelMonitor, QStringLiteral("IGPSSignalLevelMonitor"),
                                  Joined({PanelMembers<I, false>(), ReceiverMembers<I>(100),
                                          {DispGet("Direction", 102, &I::Get_Direction),
                                           DispPut("Direction", 102, &I::Set_Direction)}}));
    return table;
}

const TDispTable& IGPSSignalLevelMonitorEvents()
{
    static const TDispTable table(DIID_IGPSSignalLevelMonitorEvents, QStringLiteral("IGPSSignalLevelMonitorEvents"),
                                  PanelEvents());
    return table;
}

// ---------------------------------------------------------------------------------------
// Library tables

std::span<const TGPSCoClassInfo> KartivaGPSCoClasses()
{
    using K = TGPSClassKind;
    // One row per class: name, class id, accessor of the main interface, accessor of the event
    // interface, kind and help text. A null event accessor means the class raises no events, so
    // check it before calling. Only the receiver and the four controls have one. The receiver is
    // also the only class marked Internal; clients get it from the controller's OpenReceiver
    // instead of creating it. Because the array is static, the returned span stays valid.
    static const TGPSCoClassInfo classes[] = {
        {"GPSController", CLSID_GPSController, &IGPSController::DispTable, nullptr, K::Creatable, "GPSController Objekt"},
        {"GPSReceiver", CLSID_GPSReceiver, &IGPSReceiver::DispTable, &IGPSReceiverEvents, K::Internal,
         "GPSReceiver Objekt"},
        {"GPSStatusMonitor", CLSID_GPSStatusMonitor, &IGPSStatusMonitor::DispTable, &IGPSStatusMonitorEvents,
         K::Control, "GPSStatusMonitor Element"},
        {"GPSStatusView", CLSID_GPSStatusView, &IGPSStatusView::DispTable, &IGPSStatusViewEvents, K::Control,
         "GPSStatusView Element"},
        {"GPSConstellationMonitor", CLSID_GPSConstellationMonitor, &IGPSConstellationMonitor::DispTable,
         &IGPSConstellationMonitorEvents, K::Control, "GPSConstellationMonitor Element"},
        {"GPSSignalLevelMonitor", CLSID_GPSSignalLevelMonitor, &IGPSSignalLevelMonitor::DispTable,
         &IGPSSignalLevelMonitorEvents, K::Control, "GPSSignalLevelMonitor Element"},
        {"GPSWaypoints", CLSID_GPSWaypoints, &IGPSWaypoints::DispTable, nullptr, K::Creatable, "GPSWaypoints Objekt"},
        {"GPSWaypoint", CLSID_GPSWaypoint, &IGPSWaypoint::DispTable, nullptr, K::Creatable, "GPSWaypoint Objekt"},
        {"GPSRoutes", CLSID_GPSRoutes, &IGPSRoutes::DispTable, nullptr, K::Creatable, "GPSRoutes Objekt"},
        {"GPSRoute", CLSID_GPSRoute, &IGPSRoute::DispTable, nullptr, K::Creatable, "GPSRoute Objekt"},
        {"GPSTrackLogs", CLSID_GPSTrackLogs, &IGPSTrackLogs::DispTable, nullptr, K::Creatable, "GPSTrackLogs Objekt"},
        {"GPSTrackLog", CLSID_GPSTrackLog, &IGPSTrackLog::DispTable, nullptr, K::Creatable, "GPSTrackLog Objekt"},
        {"GPSWaypointFile", CLSID_GPSWaypointFile, &IGPSWaypointFile::DispTable, nullptr, K::Creatable,
         "GPSWaypointFile Objekt"},
        // The converter's help string is the library's own spelling.
        {"CoordConv", CLSID_CoordConv, &ICoordConv::DispTable, nullptr, K::Creatable, "CoodConv Objekt"},
    };
    return classes;
}

// Lists interfaces rather than classes, so it also covers IGPSModule, IGPSInternalReceiver and
// ISatConstellation, which appear in no row of the class list. A new interface has to be entered
// here as well as in the class list if a class exposes it.
std::span<const TGPSInterfaceInfo> KartivaGPSInterfaces()
{
    // The last field is true for exactly the five event interfaces and has to be set by hand, as
    // the accessor type does not show the difference. The three interfaces between the receivers
    // and their servers carry no help text.
    static const TGPSInterfaceInfo interfaces[] = {
        {&IGPSController::DispTable, "Dispatch-Schnittstelle für GPSController-Objekt", false},
        {&IGPSReceiver::DispTable, "Dispatch-Schnittstelle für GPSReceiver-Objekt", false},
        {&IGPSReceiverEvents, "Ereignis-Schnittstelle für GPSReceiver-Objekt", true},
        {&IGPSModule::DispTable, "", false},
        {&IGPSInternalReceiver::DispTable, "", false},
        {&ISatConstellation::DispTable, "", false},
        {&IGPSWaypoints::DispTable, "Dispatch-Schnittstelle für GPSWaypoints-Objekt", false},
        {&IGPSWaypoint::DispTable, "Dispatch-Schnittstelle für GPSWaypoint-Objekt", false},
        {&IGPSRoutes::DispTable, "Dispatch-Schnittstelle für GPSRoutes-Objekt", false},
        {&IGPSRoute::DispTable, "Dispatch-Schnittstelle für GPSRoute-Objekt", false},
        {&IGPSTrackLogs::DispTable, "Dispatch-Schnittstelle für GPSTrackLogs-Objekt", false},
        {&IGPSTrackLog::DispTable, "Dispatch-Schnittstelle für GPSTrackLog-Objekt", false},
        {&IGPSWaypointFile::DispTable, "Dispatch-Schnittstelle für GPSWaypointFile-Objekt", false},
        {&ICoordConv::DispTable, "Dispatch-Schnittstelle für CoordConv-Objekt", false},
        {&IGPSStatusMonitor::DispTable, "Dispatch-Schnittstelle für GPSStatusMonitor-Element", false},
        {&IGPSStatusMonitorEvents, "Ereignis-Schnittstelle für GPSStatusMonitor-Element", true},
        {&IGPSStatusView::DispTable, "Dispatch-Schnittstelle für GPSStatusView-Element", false},
        {&IGPSStatusViewEvents, "Ereignis-Schnittstelle für GPSStatusView-Element", true},
        {&IGPSConstellationMonitor::DispTable, "Dispatch-Schnittstelle für GPSConstellationMonitor-Element", false},
        {&IGPSConstellationMonitorEvents, "Ereignis-Schnittstelle für GPSConstellationMonitor-Element", true},
        {&IGPSSignalLevelMonitor::DispTable, "Dispatch-Schnittstelle für GPSSignalLevelMonitor-Element", false},
        {&IGPSSignalLevelMonitorEvents, "Ereignis-Schnittstelle für GPSSignalLevelMonitor-Element", true},
    };
    return interfaces;
}

// Publishes the enumerations by name for clients that do not see the C++ headers. The arrays of
// constants are static like the list itself, so that a view of them held in a row outlives the
// call.
std::span<const TGPSEnumInfo> KartivaGPSEnums()
{
    // The values come from the C++ constants and only the names are typed again, so a renumbered
    // constant carries over by itself, while a renamed or added one needs an edit here.
    static const TGPSEnumConstant features[] = {
        {"FEATURE_QUALITY", FEATURE_QUALITY},         {"FEATURE_SATSINVIEW", FEATURE_SATSINVIEW},
        {"FEATURE_SATSFORFIX", FEATURE_SATSFORFIX},   {"FEATURE_XDOP", FEATURE_XDOP},
        {"FEATURE_CONSTELLATION", FEATURE_CONSTELLATION}, {"FEATURE_SPEED", FEATURE_SPEED},
        {"FEATURE_TRACK", FEATURE_TRACK},             {"FEATURE_LATITUDE", FEATURE_LATITUDE},
        {"FEATURE_LONGITUDE", FEATURE_LONGITUDE},     {"FEATURE_ALTITUDE", FEATURE_ALTITUDE},
        {"FEATURE_EXTENDED_FEAT", FEATURE_EXTENDED_FEAT},
    };
    static const TGPSEnumConstant exFeatures[] = {
        {"EXFEAT_DOWN_WPTS", EXFEAT_DOWN_WPTS}, {"EXFEAT_UP_WPTS", EXFEAT_UP_WPTS},
        {"EXFEAT_DOWN_RTS", EXFEAT_DOWN_RTS},   {"EXFEAT_UP_RTS", EXFEAT_UP_RTS},
        {"EXFEAT_DOWN_TRKS", EXFEAT_DOWN_TRKS}, {"EXFEAT_UP_TRKS", EXFEAT_UP_TRKS},
    };
    static const TGPSEnumConstant wgs84Format[] = {
        {"WGS84_TS", WGS84_TS}, {"WGS84_GMS", WGS84_GMS}, {"WGS84_G", WGS84_G}, {"WGS84_GM", WGS84_GM}};
    static const TGPSEnumConstant fileFormat[] = {{"gpsfUnknown", gpsfUnknown}, {"gpsfGPX", gpsfGPX}, {"gpsfKor", gpsfKor}};
    static const TGPSEnumConstant coordSystemType[] = {{"csGeographic", csGeographic},
                                                       {"csProjectedMetric", csProjectedMetric},
                                                       {"csProjectedLatLon", csProjectedLatLon},
                                                       {"csUnknown", csUnknown}};
    // Not the same enumeration as coordSystemType above, despite the similar names: each has its
    // own constants and its own GUID, and they are listed as TCSType and CoordSystemType.
    static const TGPSEnumConstant csType[] = {{"CS_proj", CS_proj}, {"CS_geogr", CS_geogr}, {"CS_invalid", CS_invalid}};
    static const TGPSEnumConstant formBorder[] = {
        {"afbNone", afbNone}, {"afbSingle", afbSingle}, {"afbSunken", afbSunken}, {"afbRaised", afbRaised}};
    static const TGPSEnumConstant bevelCut[] = {
        {"bvNone", bvNone}, {"bvLowered", bvLowered}, {"bvRaised", bvRaised}, {"bvSpace", bvSpace}};
    static const TGPSEnumConstant borderStyle[] = {{"bsNone", bsNone}, {"bsSingle", bsSingle}};
    static const TGPSEnumConstant dragMode[] = {{"dmManual", dmManual}, {"dmAutomatic", dmAutomatic}};
    static const TGPSEnumConstant mouseButton[] = {{"mbLeft", mbLeft}, {"mbRight", mbRight}, {"mbMiddle", mbMiddle}};
    // Ties each array to its public name and GUID. The five Tx rows use GUID constants with an
    // added GPS_ in the C++ name, which does not show in the name clients see. An array declared
    // above but not entered here would not be published.
    static const TGPSEnumInfo enums[] = {
        {"Features", GUID_Features, features},
        {"ExFeatures", GUID_ExFeatures, exFeatures},
        {"WGS84Format", GUID_WGS84Format, wgs84Format},
        {"GPSFileFormat", GUID_GPSFileFormat, fileFormat},
        {"CoordSystemType", GUID_CoordSystemType, coordSystemType},
        {"TCSType", GUID_TCSType, csType},
        {"TxActiveFormBorderStyle", GUID_GPS_TxActiveFormBorderStyle, formBorder},
        {"TxBevelCut", GUID_GPS_TxBevelCut, bevelCut},
        {"TxBorderStyle", GUID_GPS_TxBorderStyle, borderStyle},
        {"TxDragMode", GUID_GPS_TxDragMode, dragMode},
        {"TxMouseButton", GUID_GPS_TxMouseButton, mouseButton},
    };
    return enums;
}

QString KartivaGPSProgID(const char* CoClass)
{
    // For "GPSRoute" this gives "KartivaGPS.GPSRoute". The argument is appended as it stands,
    // without a check against the class list, so a misspelt name yields a ProgID that belongs to
    // no class. It is read as Latin-1, which suits the plain ASCII class names.
    return QStringLiteral("KartivaGPS.") + QLatin1String(CoClass);
}

// ---------------------------------------------------------------------------------------
// Creators

ComPtr<IGPSWaypoints> CoGPSWaypoints::Create() { return CreateComObjectAs<IGPSWaypoints>(CLSID_GPSWaypoints); }
// The creators go by class id instead of constructing an implementation class, so a caller needs
// only the interface, and this code does not depend on how the objects are implemented. Class id
// and interface must belong together as in the class list; the compiler does not notice a
// mismatched pair. The returned ComPtr holds the reference, and the object lives at least as long
// as the caller keeps it.
ComPtr<IGPSWaypoint> CoGPSWaypoint::Create() { return CreateComObjectAs<IGPSWaypoint>(CLSID_GPSWaypoint); }
ComPtr<IGPSRoutes> CoGPSRoutes::Create() { return CreateComObjectAs<IGPSRoutes>(CLSID_GPSRoutes); }
ComPtr<IGPSRoute> CoGPSRoute::Create() { return CreateComObjectAs<IGPSRoute>(CLSID_GPSRoute); }
ComPtr<IGPSTrackLogs> CoGPSTrackLogs::Create() { return CreateComObjectAs<IGPSTrackLogs>(CLSID_GPSTrackLogs); }
ComPtr<IGPSTrackLog> CoGPSTrackLog::Create() { return CreateComObjectAs<IGPSTrackLog>(CLSID_GPSTrackLog); }
ComPtr<ICoordConv> CoCoordConv::Create() { return CreateComObjectAs<ICoordConv>(CLSID_CoordConv); }
