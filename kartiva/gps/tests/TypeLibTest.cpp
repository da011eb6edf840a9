// The KartivaGPS type library walked identifier by identifier against its description:
// library, coclasses, interfaces with every member in vtable order (kind, dispatch id,
// parameter and result types), event interfaces and enumerations; late binding by name;
// and the converter created by ProgID from the built library through the registry.

#include "kartiva/gps/CoordConv.h"
#include "kartiva/gpsintf/KartivaGPS_TLB.h"
#include "platform/com/ComObj.h"
#include "platform/com/ComReg.h"
#include "platform/com/ComServ.h"
#include "platform/com/ModuleLoader.h"
#include "platform/registry/RegistryStore.h"
#include "platform/testing/TestSupport.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>

namespace {

// Spells a VARTYPE in the short words that the expected member lists use. A type without a case
// here comes out as its decimal number, so an unforeseen one, say VT_UNKNOWN, prints as "13" and
// is visible in the failed comparison instead of being hidden behind a general word. A new type in
// the library needs a case here before the lists can name it.
QString TypeName(VARTYPE vt)
{
    switch (vt) {
    // Describe leaves the result out when it is VT_EMPTY, so this case is reached only by a
    // parameter of that type, which would show as an empty place in the parameter list.
    case VT_EMPTY: return {};
    case VT_I1: return "char";
    case VT_I2: return "short";
    case VT_I4: return "long";
    // A VARTYPE keeps no alias names. Every VT_UI4 therefore prints as OLE_COLOR, whether or not
    // the member deals with a colour.
    case VT_UI4: return "OLE_COLOR";
    case VT_R4: return "single";
    case VT_R8: return "double";
    case VT_DATE: return "DATE";
    case VT_BSTR: return "BSTR";
    case VT_BOOL: return "bool";
    case VT_VARIANT: return "VARIANT";
    case VT_DISPATCH: return "IDispatch";
    default: return QString::number(vt);
    }
}

// One member as "<kind> <name> <id>(<parameters>)[: <result>]": kind m(ethod), g(et),
// p(ut), r (put by reference); a parameter "T&" is in/out, "out T" out only, "T=v" optional.
QString Describe(const TDispMember& m)
{
    // The kind is compared as a whole value, not tested bit by bit. Whatever is neither a get, a
    // put nor a put by reference counts as a method.
    const char kind = m.Kind == DISPATCH_PROPERTYGET   ? 'g'
                      : m.Kind == DISPATCH_PROPERTYPUT ? 'p'
                      : m.Kind == DISPATCH_PROPERTYPUTREF ? 'r'
                                                          : 'm';
    QStringList params;
    // The parameter flags decide the spelling: with both in and out set, a BSTR reads "BSTR&";
    // with out alone it reads "out BSTR". With in alone or neither flag it stays "BSTR", so these
    // two cases cannot be told apart in the text.
    for (const TDispParam& p : m.Params) {
        QString text = TypeName(p.Type);
        if ((p.Flags & PARAMFLAG_FOUT) && (p.Flags & PARAMFLAG_FIN))
            text += "&";
        else if (p.Flags & PARAMFLAG_FOUT)
            text = "out " + text;
        // Only a BSTR default is printed as text; any other default is read as a Boolean, as in
        // "bool=true" for LoadPreSets. A parameter with a numeric default needs a branch of its
        // own here, or its value would be reduced to true or false.
        if (p.Flags & PARAMFLAG_FHASDEFAULT)
            text += "=" + (p.Default.VarType() == VT_BSTR ? "\"" + p.Default.AsString() + "\""
                                                          : QString(p.Default.AsBoolean() ? "true" : "false"));
        params << text;
    }
    // For the indexed property of a collection this gives "g Waypoint 2(long): IDispatch" for the
    // get and "p Waypoint 2(long,IDispatch)" for the put: the new value is the last parameter of
    // the put, which has no result. Names go in exactly as spelled, so the later comparison is
    // sensitive to letter case although the lookup by name is not.
    QString text = QStringLiteral("%1 %2 %3(%4)").arg(QChar(kind)).arg(m.Name).arg(m.Id).arg(params.join(","));
    if (m.ResultType != VT_EMPTY)
        text += ": " + TypeName(m.ResultType);
    return text;
}

// The members one per line, so that a difference reads plainly.
std::string Describe(const TDispTable& table)
{
    // The lines keep the order of AllMembers and are not sorted. Two members that change places
    // therefore fail the comparison even if their names, ids and types stay the same, which
    // matters because early bound callers reach a member by its position in the vtable.
    QStringList lines;
    for (const TDispMember* m : table.AllMembers())
        lines << Describe(*m);
    return lines.join("\n").toStdString();
}

// Joins expected lines exactly as Describe joins the members of a table, with no line break at the
// end, so that both sides can be compared as one string. The std::string lets GoogleTest print a
// difference of several lines line by line.
std::string Text(const QStringList& lines)
{
    return lines.join("\n").toStdString();
}

// A property with get and put.
QStringList GetPut(const QString& name, int id, const QString& type)
{
    // Both accessors share one dispatch id, and the get comes before the put in the vtable.
    // GetPut("Color", 2, "OLE_COLOR") gives "g Color 2(): OLE_COLOR" and "p Color 2(OLE_COLOR)".
    return {QStringLiteral("g %1 %2(): %3").arg(name).arg(id).arg(type), QStringLiteral("p %1 %2(%3)").arg(name).arg(id).arg(type)};
}

// The members that the waypoint, route and track log lists have in common; only the name of the
// indexed property differs. Collection("Route") expects "g Route 2(long): IDispatch", with Count
// and the methods unchanged. A list with more members, such as IGPSWaypoints with Assign_, appends
// them, because the order is that of the vtable.
QStringList Collection(const QString& item)
{
    return {"g Count 1(): long",
            QStringLiteral("g %1 2(long): IDispatch").arg(item),
            QStringLiteral("p %1 2(long,IDispatch)").arg(item),
            "m Add 100(IDispatch)",
            "m Insert 101(long,IDispatch)",
            "m delete 102(long)",
            "m Clear 103()"};
}

// Builds the members shared by the three panel controls, in vtable order. The variant with a
// cursor has Cursor at id 6 and no Font; the other has no Cursor and puts Font at 11, after
// Enabled. The one property gained and the one lost cancel out, so in both variants ParentColor is
// 12 and Visible is 15, and a control that goes on counting starts at 16, as IGPSStatusView does.
QStringList PanelControl(bool withCursor)
{
    QStringList lines;
    int id = 1;
    // Each call takes the next id, so the order of the calls below is itself the expected
    // numbering. A property put in or taken out moves the ids of all that follow it.
    const auto prop = [&](const char* name, const char* type) { lines << GetPut(name, id++, type); };
    prop("BevelInner", "long");
    prop("BevelOuter", "long");
    prop("BorderStyle", "long");
    prop("Color", "OLE_COLOR");
    prop("Ctl3D", "bool");
    if (withCursor)
        prop("Cursor", "short");
    prop("DockSite", "bool");
    prop("DoubleBuffered", "bool");
    prop("DragCursor", "short");
    prop("DragMode", "long");
    prop("Enabled", "bool");
    if (!withCursor) {
        // Font has three accessors, get, put and put by reference, under a single id. It is
        // therefore added without prop, and the id is advanced by hand once all three lines are
        // made; advancing earlier would give the put by reference a number of its own.
        lines << GetPut("Font", id, "IDispatch") << QStringLiteral("r Font %1(IDispatch)").arg(id);
        ++id;
    }
    prop("ParentColor", "bool");
    prop("ParentCtl3D", "bool");
    prop("UseDockManager", "bool");
    prop("Visible", "bool");
    // The methods have fixed ids outside the running count, so they stay put when the number of
    // properties changes.
    lines << "m DrawTextBiDiModeFlagsReadingOnly 50(): long"
          << "m InitiateAction 51()"
          << "m IsRightToLeft 52(): bool"
          << "m UseRightToLeftReading 53(): bool"
          << "m UseRightToLeftScrollBar 54(): bool"
          << "m AboutBox 99()";
    return lines;
}

// Three event interfaces share this list: those of the status view, the constellation monitor and
// the signal level monitor. The "&" parameters are in/out, so a handler can hand changed sizes, or
// a refusal of the resize, back to the control.
const QStringList kPanelEvents = {"m OnConstrainedResize 1(long&,long&,long&,long&)", "m OnCanResize 2(long&,long&,bool&)",
                                  "m OnResize 3()", "m OnClick 4()", "m OnDblClick 5()"};

// One interface as the library should describe it. Members holds the lines in the notation of
// Describe, in vtable order, and Help is empty where the interface has no help text. There is no
// field for the dispinterface flag, because the test derives it from the ending of Name.
struct TExpectedInterface {
    QString Name;
    QString Iid;
    QString Help;
    QStringList Members;
};

// Gives the expected interfaces in the order in which the library lists them. The test pairs both
// sides by index, so an interface added to the library needs its entry at the same place here; at
// another place, every interface in between would be compared with the wrong one.
std::vector<TExpectedInterface> ExpectedInterfaces()
{
    // The status properties have the same ids and types in IGPSReceiver and IGPSInternalReceiver,
    // so both entries use this list. The two part after it: SatConstellation 19 is a VARIANT in
    // the first and an IDispatch in the second, and GetCoordinates has six out values against
    // three.
    const QStringList status = {"g Status 11(): long",   "g DGPSStatus 12(): long", "g Quality 13(): long",
                                "g SatsInView 14(): long", "g SatsForFix 15(): long", "g PDOP 16(): single",
                                "g HDOP 17(): single",   "g VDOP 18(): single"};
    // Longer entries are put together with + from shared and own parts, strictly in vtable order.
    // The own parts need the explicit QStringList, since a bare list in braces cannot be an
    // operand of +.
    return {
        {"IGPSController", "{6852678D-9EF4-11D6-B3D2-00104B59AEE9}", "Dispatch-Schnittstelle für GPSController-Objekt",
         {"g Receivers 10(): IDispatch", "m ConfigReceivers 100()", "m SelectReceiver 101(BSTR&): bool",
          "m ConfigTransformation 110(BSTR&): bool", "m OpenReceiver 120(BSTR,BSTR,BSTR): IDispatch",
          "g ReceiversEx 201(): IDispatch", "m ConfigReceiver 202(BSTR&,bool)"}},
        {"IGPSReceiver", "{DD752F21-A3AC-11D6-B3D8-00104B59AEE9}", "Dispatch-Schnittstelle für GPSReceiver-Objekt",
         GetPut("UpdateInterval", 1, "long") + QStringList{"g Name 5(): BSTR", "g Features 10(): long"} + status +
             QStringList{"g SatConstellation 19(): VARIANT", "g Speed 20(): single", "g Track 21(): single"} +
             GetPut("Active", 30, "bool") +
             QStringList{"m ChangeTransformation 50(BSTR)",
                         "m GetCoordinates 100(out double,out double,out double,out double,out double,out double)",
                         "m ExtendedFeatures 150(): long", "m DownloadWaypoints 160(IDispatch): IDispatch",
                         "m UploadWaypoints 161(IDispatch,IDispatch)", "m DownloadRoutes 162(IDispatch): IDispatch",
                         "m UploadRoutes 163(IDispatch,IDispatch)", "m DownloadTracks 164(IDispatch): IDispatch",
                         "m UploadTracks 165(IDispatch,IDispatch)"}},
        {"IGPSReceiverEvents", "{DD752F23-A3AC-11D6-B3D8-00104B59AEE9}", "Ereignis-Schnittstelle für GPSReceiver-Objekt",
         {"m NewData 1(long)"}},
        {"IGPSModule", "{51C4697B-9F9B-11D6-B3D3-00104B59AEE9}", "",
         {"m ConfigReceiver 100(BSTR&)", "m GetReceiver 120(BSTR,BSTR,BSTR): IDispatch"}},
        {"IGPSInternalReceiver", "{51C4697D-9F9B-11D6-B3D3-00104B59AEE9}", "",
         QStringList{"g Features 10(): long"} + status +
             QStringList{"g SatConstellation 19(): IDispatch", "g Speed 20(): single", "g Track 21(): single",
                         "m GetCoordinates 100(out double,out double,out double)", "m Start 200()", "m Stop 201()",
                         "m ExtendedFeatures 300(): long", "m DownloadWaypoints 301(IDispatch): IDispatch",
                         "m UploadWaypoints 302(IDispatch,IDispatch)", "m DownloadRoutes 303(IDispatch): IDispatch",
                         "m UploadRoutes 304(IDispatch,IDispatch)", "m DownloadTrackLogs 305(IDispatch): IDispatch",
                         "m UploadTrackLogs 306(IDispatch,IDispatch)"}},
        {"ISatConstellation", "{E5E1605D-3DE8-4834-9F35-05CD5BAA04DB}", "",
         {"g ID 1(): long", "g Elevation 2(): long", "g Azimuth 3(): long", "g SNR 4(): char", "m Next 10(): bool"}},
        {"IGPSWaypoints", "{64B01432-8930-4721-8900-47A2771D6A6A}", "Dispatch-Schnittstelle für GPSWaypoints-Objekt",
         Collection("Waypoint") + QStringList{"m Assign_ 201(IDispatch)"}},
        {"IGPSWaypoint", "{9994AB0D-0A12-4FE8-A85F-EF6FEC1D6E5F}", "Dispatch-Schnittstelle für GPSWaypoint-Objekt",
         GetPut("Identifier", 1, "BSTR") + GetPut("Comment", 2, "BSTR") + GetPut("Time", 3, "DATE") +
             GetPut("Latitude", 4, "double") + GetPut("Longitude", 5, "double") + GetPut("Altitude", 6, "single") +
             GetPut("Depth", 7, "single") + GetPut("NewTrack", 8, "bool")},
        {"IGPSRoutes", "{6B692ABC-175B-4715-A527-29B732DC970E}", "Dispatch-Schnittstelle für GPSRoutes-Objekt",
         Collection("Route")},
        {"IGPSRoute", "{F276F56B-B805-4572-B8C4-EB729590FF9D}", "Dispatch-Schnittstelle für GPSRoute-Objekt",
         GetPut("Number", 1, "char") + GetPut("Identifier", 2, "BSTR") + GetPut("Comment", 3, "BSTR") +
             QStringList{"g Points 10(): IDispatch"}},
        {"IGPSTrackLogs", "{2033A080-55CD-4454-8C96-3804E6406E31}", "Dispatch-Schnittstelle für GPSTrackLogs-Objekt",
         Collection("TrackLog")},
        {"IGPSTrackLog", "{A99A8F5D-9403-42CF-9618-88E1ED62D9C8}", "Dispatch-Schnittstelle für GPSTrackLog-Objekt",
         GetPut("Identifier", 1, "BSTR") + QStringList{"g Points 10(): IDispatch"}},
        {"IGPSWaypointFile", "{9B033CDC-9F02-490D-9E6B-C0B166C4DDDD}", "Dispatch-Schnittstelle für GPSWaypointFile-Objekt",
         {"g waypoints 201(): IDispatch", "g routes 202(): IDispatch", "g trackLogs 203(): IDispatch",
          "m Load 204(BSTR): long", "m Save 205()", "m SaveAs 206(BSTR,long)", "g fileName 207(): BSTR",
          "g fileFormat 208(): long"}},
        {"ICoordConv", "{B57FE7D3-CD2F-44C0-9646-C8784291A0CF}", "Dispatch-Schnittstelle für CoordConv-Objekt",
         {"m FormatWGS84 201(double,long,long): double",
          "m ConfigTransformerFromEPSG 202(BSTR,bool): bool",
          "m InitTransformer 203(BSTR)",
          "m TransformFromWGS84 204(double,double,double,out double,out double,out double): bool",
          "m TransformToWGS84 205(double,double,double,out double,out double,out double): bool",
          "m GetFirstSupportedCS 206(long,out BSTR,out BSTR,out BSTR,out BSTR): bool",
          "m GetNextSupportedCS 207(long,out BSTR,out BSTR,out BSTR,out BSTR): bool",
          "m ConfigTransformerFromFile 208(BSTR,BSTR): bool",
          "m TransformerInfo 209(out BSTR,out BSTR,out BSTR,out BSTR,out bool,out bool): bool",
          "m ConfigTransformerFromDialog 210(BSTR&): bool",
          "m GetProjectionList 211(out VARIANT)",
          "m GetDatumList 212(BSTR,out VARIANT)",
          "m GetEpsgList 213(out VARIANT)",
          "m GetArea 214(BSTR,BSTR): BSTR",
          "m GetEpsg 215(BSTR,BSTR): BSTR",
          "m SearchProjection 216(BSTR): BSTR",
          "m SearchArea 217(BSTR): BSTR",
          "m SearchDatum 218(BSTR): BSTR",
          "m IsEpsgSupported 219(BSTR): bool",
          "m LoadPreSets 220(BSTR=\"\",bool=true): bool",
          "m SavePreSets 221(BSTR=\"\"): bool",
          "m UpdatePreSets 222(): bool",
          "m Search 223(BSTR,out VARIANT)"}},
        {"IGPSStatusMonitor", "{1C9135CD-E4FD-11D6-B413-00104B59AEE9}", "Dispatch-Schnittstelle für GPSStatusMonitor-Element",
         GetPut("AxBorderStyle", 1, "long") + GetPut("Color", 2, "OLE_COLOR") + GetPut("Cursor", 3, "short") +
             GetPut("DoubleBuffered", 4, "bool") + GetPut("Enabled", 5, "bool") + GetPut("Font", 6, "IDispatch") +
             QStringList{"r Font 6(IDispatch)"} + GetPut("Visible", 7, "bool") + QStringList{"m AboutBox 99()"} +
             GetPut("GPSReceiver", 100, "VARIANT") + GetPut("UpdateInterval", 101, "long") +
             GetPut("ShowWGSCoordinates", 150, "bool") + GetPut("ShowLocalCoordinates", 151, "bool") +
             GetPut("ShowStatus", 152, "bool") + GetPut("ShowSatCount", 153, "bool") + GetPut("ShowTrack", 154, "bool") +
             GetPut("WGS84Format", 155, "long")},
        {"IGPSStatusMonitorEvents", "{1C9135CF-E4FD-11D6-B413-00104B59AEE9}",
         "Ereignis-Schnittstelle für GPSStatusMonitor-Element", {"m OnClick 1()", "m OnDblClick 2()"}},
        {"IGPSStatusView", "{A8427D61-E5A1-11D6-B414-00104B59AEE9}", "Dispatch-Schnittstelle für GPSStatusView-Element",
         PanelControl(true) + GetPut("GPSReceiver", 16, "VARIANT") + GetPut("UpdateInterval", 17, "long")},
        {"IGPSStatusViewEvents", "{A8427D63-E5A1-11D6-B414-00104B59AEE9}", "Ereignis-Schnittstelle für GPSStatusView-Element",
         kPanelEvents},
        {"IGPSConstellationMonitor", "{3984D43D-FF09-4EF6-BE57-2FE71C248771}",
         "Dispatch-Schnittstelle für GPSConstellationMonitor-Element",
         PanelControl(false) + GetPut("GPSReceiver", 100, "VARIANT") + GetPut("UpdateInterval", 101, "long")},
        {"IGPSConstellationMonitorEvents", "{56E46901-7BD8-42DE-BFBF-87C2C3D04CB9}",
         "Ereignis-Schnittstelle für GPSConstellationMonitor-Element", kPanelEvents},
        {"IGPSSignalLevelMonitor", "{EDA6145D-B4D4-49C3-8314-3F3E3BB072C5}",
         "Dispatch-Schnittstelle für GPSSignalLevelMonitor-Element",
         PanelControl(false) + GetPut("GPSReceiver", 100, "VARIANT") + GetPut("UpdateInterval", 101, "long") +
             GetPut("Direction", 102, "long")},
        {"IGPSSignalLevelMonitorEvents", "{64982E7B-0D9D-4B37-8901-8E7D9CDF12A9}",
         "Ereignis-Schnittstelle für GPSSignalLevelMonitor-Element", kPanelEvents},
    };
}

} // namespace

// Pins the identifiers under which clients find the library and its classes. Programs built
// against the type library carry these GUIDs inside them, so a changed value would cut them off
// even though everything here still compiled.
TEST(KartivaGPSTypeLib, LibraryAndCoClasses)
{
    EXPECT_EQ(LIBID_KartivaGPS.ToString(), "{86A4E670-9EF3-11D6-B3D2-00104B59AEE9}");
    EXPECT_STREQ(SKartivaGPSVersion, "1.0");
    EXPECT_EQ(KartivaGPSLocale, 1033u);
    EXPECT_STREQ(SKartivaGPSHelp, "KartivaGPS Bibliothek");
    EXPECT_EQ(LIBID_StdVCL.ToString(), "{EE05DFE2-5549-11D0-9EA9-0020AF3D82DA}");
    EXPECT_EQ(IID_IProgressWindow.ToString(), "{D56A72B1-243B-11D6-B30B-00104B59AEE9}");

    using K = TGPSClassKind;
    struct Row {
        const char* name;
        const char* clsid;
        const char* defaultInterface;
        const char* events;
        K kind;
        const char* help;
    };
    // The rows follow the order of KartivaGPSCoClasses. The help texts are compared letter by
    // letter, and that of CoordConv turns up again in the registration test as the default value
    // of its CLSID key, so a changed text has to be changed in both places.
    const Row rows[] = {
        {"GPSController", "{6852678F-9EF4-11D6-B3D2-00104B59AEE9}", "IGPSController", "", K::Creatable, "GPSController Objekt"},
        {"GPSReceiver", "{DD752F25-A3AC-11D6-B3D8-00104B59AEE9}", "IGPSReceiver", "IGPSReceiverEvents", K::Internal,
         "GPSReceiver Objekt"},
        {"GPSStatusMonitor", "{1C9135D1-E4FD-11D6-B413-00104B59AEE9}", "IGPSStatusMonitor", "IGPSStatusMonitorEvents",
         K::Control, "GPSStatusMonitor Element"},
        {"GPSStatusView", "{A8427D65-E5A1-11D6-B414-00104B59AEE9}", "IGPSStatusView", "IGPSStatusViewEvents", K::Control,
         "GPSStatusView Element"},
        {"GPSConstellationMonitor", "{0556198B-0CA3-4CCC-9769-A7EE68FB1580}", "IGPSConstellationMonitor",
         "IGPSConstellationMonitorEvents", K::Control, "GPSConstellationMonitor Element"},
        {"GPSSignalLevelMonitor", "{59AF03F0-BC5E-49E0-BBBB-61F7111DFAF2}", "IGPSSignalLevelMonitor",
         "IGPSSignalLevelMonitorEvents", K::Control, "GPSSignalLevelMonitor Element"},
        {"GPSWaypoints", "{07E40240-2004-48C7-8D22-BE2F0DEB1162}", "IGPSWaypoints", "", K::Creatable, "GPSWaypoints Objekt"},
        {"GPSWaypoint", "{6BB7F659-0323-478F-BBCE-2897FA7E98A3}", "IGPSWaypoint", "", K::Creatable, "GPSWaypoint Objekt"},
        {"GPSRoutes", "{4BCEE153-C1EA-46CA-90CD-915900FDE840}", "IGPSRoutes", "", K::Creatable, "GPSRoutes Objekt"},
        {"GPSRoute", "{5A92E4A3-D479-4B37-AB63-60ED8E66E177}", "IGPSRoute", "", K::Creatable, "GPSRoute Objekt"},
        {"GPSTrackLogs", "{E6817699-2A24-4366-95AD-16DDFE5E749E}", "IGPSTrackLogs", "", K::Creatable, "GPSTrackLogs Objekt"},
        {"GPSTrackLog", "{A270F154-20E5-4E6B-B828-39CA34588909}", "IGPSTrackLog", "", K::Creatable, "GPSTrackLog Objekt"},
        {"GPSWaypointFile", "{10D6AEA6-38F0-468E-9BDC-B4CD99C95765}", "IGPSWaypointFile", "", K::Creatable,
         "GPSWaypointFile Objekt"},
        {"CoordConv", "{331C6E44-97A4-43AE-BF52-003AC649CB67}", "ICoordConv", "", K::Creatable, "CoodConv Objekt"},
    };
    const std::span<const TGPSCoClassInfo> classes = KartivaGPSCoClasses();
    // Has to stop the test, not just record a failure: the loop runs over the library's classes
    // and uses the same index for rows, so a class more than there are rows would be read past the
    // end of the array.
    ASSERT_EQ(classes.size(), std::size(rows));
    for (size_t i = 0; i < classes.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        const TGPSCoClassInfo& c = classes[i];
        EXPECT_STREQ(c.Name, rows[i].name);
        EXPECT_EQ(c.ClassId.ToString(), rows[i].clsid);
        EXPECT_EQ(c.DefaultInterface().Name(), rows[i].defaultInterface);
        // Not every class has an event interface, so Events is tested before it is called to get
        // the table. Without an event interface the name is an empty QString.
        EXPECT_EQ(c.Events ? c.Events().Name() : QString(), rows[i].events);
        EXPECT_EQ(c.Kind, rows[i].kind);
        EXPECT_STREQ(c.Help, rows[i].help);
        EXPECT_EQ(KartivaGPSProgID(c.Name), QStringLiteral("KartivaGPS.") + rows[i].name);
    }
    EXPECT_EQ(KartivaGPSProgID("CoordConv"), "KartivaGPS.CoordConv");
}

TEST(KartivaGPSTypeLib, InterfacesMemberByMember)
{
    const std::vector<TExpectedInterface> expected = ExpectedInterfaces();
    const std::span<const TGPSInterfaceInfo> interfaces = KartivaGPSInterfaces();
    // The loop runs over the expected entries and indexes the library's list with the same number,
    // so unequal sizes must end the test here.
    ASSERT_EQ(interfaces.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const TDispTable& table = interfaces[i].Table();
        SCOPED_TRACE(expected[i].Name.toStdString());
        EXPECT_EQ(table.Name(), expected[i].Name);
        EXPECT_EQ(table.InterfaceId().ToString(), expected[i].Iid);
        // The help texts contain umlauts, for example in "Schnittstelle für", which take two bytes
        // in UTF-8. They are decoded before the comparison with the QString.
        EXPECT_EQ(QString::fromUtf8(interfaces[i].Help), expected[i].Help);
        // The ending "Events" of the expected name stands for the dispinterface flag. A new event
        // interface has to keep to this ending, and no dual interface may use it, or the check
        // turns round.
        EXPECT_EQ(interfaces[i].Dispinterface, expected[i].Name.endsWith("Events"));
        // A single comparison covers kind, name, id, parameters, defaults, result and order of all
        // members, because Describe puts all of them into the text.
        EXPECT_EQ(Describe(table), Text(expected[i].Members));
        // Members of dual interfaces are callable; those of event interfaces are not.
        for (const TDispMember* m : table.AllMembers())
            EXPECT_EQ(bool(m->Invoke), !interfaces[i].Dispinterface) << m->Name.toStdString();
    }
    // The C++ interfaces name their own tables.
    EXPECT_EQ(IGPSController::IID, IGPSController::DispTable().InterfaceId());
    EXPECT_EQ(ICoordConv::IID, ICoordConv::DispTable().InterfaceId());
    EXPECT_EQ(IGPSInternalReceiver::IID, IGPSInternalReceiver::DispTable().InterfaceId());
    EXPECT_EQ(IGPSSignalLevelMonitor::IID, IGPSSignalLevelMonitor::DispTable().InterfaceId());
}

TEST(KartivaGPSTypeLib, ImportedTypes)
{
    // The progress sink of the common component library.
    const QStringList progress = GetPut("Caption", 1, "BSTR") + GetPut("Description", 2, "BSTR") +
                                 GetPut("MaxSteps", 10, "long") +
                                 QStringList{"g Canceled 50(): bool", "m Show 100(bool)", "m Hide 101()", "m Step 102()"};
    EXPECT_EQ(Describe(IProgressWindow::DispTable()), Text(progress));
    EXPECT_EQ(LIBID_Kartiva.ToString(), "{D56A72B0-243B-11D6-B30B-00104B59AEE9}");
    // The font object behind the controls' Font properties, late bound.
    ComPtr<TFontDisp> font(new TFontDisp(QStringLiteral("DejaVu Sans"), 8));
    // The cast goes through IFontDisp, so the calls below use the dispatch interface that belongs
    // to the font and not the class itself. The pointer holds no reference of its own; font keeps
    // the object alive.
    IDispatch* disp = static_cast<IFontDisp*>(font.Get());
    OlePut(disp, "Bold", Variant(true));
    // The lower case name is intended: the put must find the property whatever the spelling.
    // Get_Size below then reads 10.5 and no longer the 8 given to the constructor, which shows
    // that the late bound call reached the object.
    OlePut(disp, "size", Variant(10.5));
    EXPECT_EQ(OleGet(disp, "Name").AsString(), "DejaVu Sans");
    // Bold and Weight are two views of one state. Setting Bold to true above makes Weight 700, and
    // setting Weight to 400 below makes Bold false again.
    EXPECT_EQ(OleGet(disp, "Weight").AsInteger(), 700);
    EXPECT_DOUBLE_EQ(font->Get_Size(), 10.5);
    OlePut(disp, "Weight", Variant(int16_t(400)));
    EXPECT_FALSE(OleGet(disp, "Bold").AsBoolean());
}

TEST(KartivaGPSTypeLib, Enumerations)
{
    struct Row {
        const char* name;
        const char* guid;
        std::vector<std::pair<const char*, int32_t>> constants;
    };
    // Features and ExFeatures are bit flags, so their constants are distinct powers of two that
    // can be added up in one long: speed and track together are 256 + 512 = 768. The other
    // enumerations are plain choices with one value at a time. Enumerations and constants are both
    // compared in the order listed.
    const Row rows[] = {
        {"Features", "{46E535F1-4528-468A-90A6-6719B52ACCA6}",
         {{"FEATURE_QUALITY", 1}, {"FEATURE_SATSINVIEW", 16}, {"FEATURE_SATSFORFIX", 32}, {"FEATURE_XDOP", 64},
          {"FEATURE_CONSTELLATION", 128}, {"FEATURE_SPEED", 256}, {"FEATURE_TRACK", 512}, {"FEATURE_LATITUDE", 4096},
          {"FEATURE_LONGITUDE", 8192}, {"FEATURE_ALTITUDE", 16384}, {"FEATURE_EXTENDED_FEAT", 32768}}},
        {"ExFeatures", "{0CAA68AC-EC83-4474-8DC1-5F2A190FDC4E}",
         {{"EXFEAT_DOWN_WPTS", 1}, {"EXFEAT_UP_WPTS", 2}, {"EXFEAT_DOWN_RTS", 4}, {"EXFEAT_UP_RTS", 8},
          {"EXFEAT_DOWN_TRKS", 16}, {"EXFEAT_UP_TRKS", 32}}},
        {"WGS84Format", "{AB9D8472-4FD3-4D08-ACB2-3D473C3B2E2F}",
         {{"WGS84_TS", 0}, {"WGS84_GMS", 1}, {"WGS84_G", 2}, {"WGS84_GM", 3}}},
        {"GPSFileFormat", "{4210A814-FAF9-4DA5-8BE5-AED5618D1A62}", {{"gpsfUnknown", 0}, {"gpsfGPX", 1}, {"gpsfKor", 2}}},
        {"CoordSystemType", "{DF82976A-1BE6-4240-A16D-163CF6938774}",
         {{"csGeographic", 1}, {"csProjectedMetric", 10}, {"csProjectedLatLon", 11}, {"csUnknown", 99}}},
        {"TCSType", "{2896DF47-6451-40E7-A18C-F0FA3C68AA23}", {{"CS_proj", 1}, {"CS_geogr", 2}, {"CS_invalid", 16}}},
        {"TxActiveFormBorderStyle", "{1C9135D3-E4FD-11D6-B413-00104B59AEE9}",
         {{"afbNone", 0}, {"afbSingle", 1}, {"afbSunken", 2}, {"afbRaised", 3}}},
        {"TxBevelCut", "{A8427D68-E5A1-11D6-B414-00104B59AEE9}",
         {{"bvNone", 0}, {"bvLowered", 1}, {"bvRaised", 2}, {"bvSpace", 3}}},
        {"TxBorderStyle", "{A8427D69-E5A1-11D6-B414-00104B59AEE9}", {{"bsNone", 0}, {"bsSingle", 1}}},
        {"TxDragMode", "{A8427D6A-E5A1-11D6-B414-00104B59AEE9}", {{"dmManual", 0}, {"dmAutomatic", 1}}},
        {"TxMouseButton", "{B051BE93-9365-4CD9-953D-F810BD395BC4}", {{"mbLeft", 0}, {"mbRight", 1}, {"mbMiddle", 2}}},
    };
    const std::span<const TGPSEnumInfo> enums = KartivaGPSEnums();
    ASSERT_EQ(enums.size(), std::size(rows));
    for (size_t i = 0; i < enums.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_STREQ(enums[i].Name, rows[i].name);
        EXPECT_EQ(enums[i].Id.ToString(), rows[i].guid);
        // Checked for each enumeration before its constants are walked, since the inner loop
        // counts by the expected list and would otherwise read past the end of a shorter one.
        ASSERT_EQ(enums[i].Constants.size(), rows[i].constants.size());
        for (size_t k = 0; k < rows[i].constants.size(); ++k) {
            EXPECT_STREQ(enums[i].Constants[k].Name, rows[i].constants[k].first);
            EXPECT_EQ(enums[i].Constants[k].Value, rows[i].constants[k].second);
        }
    }
    // The C++ constants are the same values.
    EXPECT_EQ(FEATURE_EXTENDED_FEAT, 32768);
    EXPECT_EQ(EXFEAT_UP_TRKS, 32);
    EXPECT_EQ(WGS84_GM, 3);
    EXPECT_EQ(csUnknown, 99);
    EXPECT_EQ(CS_invalid, 16);
}

// Looks up every member of every table by name, as a script would. The accessors of a property
// appear as separate members with the same name, and a name can yield only one id, so the test
// also requires that get, put and put by reference agree on theirs.
TEST(KartivaGPSTypeLib, LateBindingResolvesEveryMemberByName)
{
    for (const TGPSInterfaceInfo& info : KartivaGPSInterfaces()) {
        const TDispTable& table = info.Table();
        for (const TDispMember* m : table.AllMembers()) {
            SCOPED_TRACE((table.Name() + "." + m->Name).toStdString());
            // The spelling of the table, all upper case and all lower case must give the same id,
            // because late binding in COM pays no attention to letter case.
            for (const QString& name : {m->Name, m->Name.toUpper(), m->Name.toLower()}) {
                // Starts with the value for an unknown id, so a lookup that reports success
                // without writing an id fails the comparison below.
                DISPID id = DISPID_UNKNOWN;
                ASSERT_EQ(table.GetIDsOfNames(&name, 1, &id), S_OK);
                EXPECT_EQ(id, m->Id);
            }
        }
        const QString unknown = QStringLiteral("NoSuchMember");
        DISPID id = 0;
        EXPECT_EQ(table.GetIDsOfNames(&unknown, 1, &id), DISP_E_UNKNOWNNAME);
    }
    // A live converter answers through its own dispatch interface.
    ComPtr<TCoordConv> conv(new TCoordConv());
    // Unlike the table lookups above, this asks an object through IDispatch and so also checks
    // that TCoordConv answers with the table of ICoordConv.
    IDispatch* disp = static_cast<ICoordConv*>(conv.Get());
    for (const TDispMember* m : ICoordConv::DispTable().AllMembers())
        EXPECT_EQ(DispIdOfName(disp, m->Name), m->Id) << m->Name.toStdString();
}

// Goes the whole way a client goes: the library registers itself, the keys are read back, and
// objects are then made by ProgID and by class identifier. The scoped registry comes first because
// the registration writes to it. The objects are declared after lib and are therefore released
// before it is destroyed; moving them ahead of it would turn that order round.
TEST(KartivaGPSTypeLib, CoordConvIsCreatedByProgIDFromTheBuiltLibrary)
{
    const testsupport::ScopedRegistryDir registry;
    // The path is made absolute because the registration is expected to store exactly this text
    // under InprocServer32, and a relative path would depend on the current folder of the program
    // that loads the library.
    const QString library = QFileInfo(QStringLiteral(KARTIVAGPS_PATH)).absoluteFilePath();
    TModuleLibrary lib(library);
    const auto registerServer = reinterpret_cast<TDllRegisterServer>(lib.RequireProc("DllRegisterServer"));
    ASSERT_EQ(registerServer(), S_OK);

    auto& classes = platform::registry::hive(platform::registry::Root::ClassesRoot);
    const QString key = QStringLiteral("CLSID\\") + CLSID_CoordConv.ToString();
    EXPECT_EQ(classes.readString(key, QString()), "CoodConv Objekt");
    EXPECT_EQ(classes.readString(key + "\\InprocServer32", QString()), library);
    EXPECT_EQ(classes.readString(key + "\\InprocServer32", "ThreadingModel"), "Apartment");
    EXPECT_EQ(classes.readString(key + "\\ProgID", QString()), "KartivaGPS.CoordConv");
    EXPECT_EQ(classes.readString(key + "\\TypeLib", QString()), LIBID_KartivaGPS.ToString());
    // The link back from the ProgID. Creating by name starts here, goes on to the CLSID key and
    // takes the library's path from InprocServer32, so the calls below need both directions to be
    // right.
    EXPECT_EQ(classes.readString("KartivaGPS.CoordConv\\CLSID", QString()), CLSID_CoordConv.ToString());

    // Late bound by ProgID, as the map descriptions and the report module do.
    ComPtr<IDispatch> conv = CreateOleObject(QStringLiteral("KartivaGPS.CoordConv"));
    ASSERT_TRUE(conv);
    // The arguments are value, source format and target format. From 2, WGS84_G, to 1, WGS84_GMS,
    // 51.5 degrees become 51 degrees 30 minutes 0 seconds, packed into one number as 51 * 10000 +
    // 30 * 100 + 0 = 513000. The early bound call further down takes the same number back to 51.5.
    EXPECT_DOUBLE_EQ(OleCall(conv.Get(), "FormatWGS84", {Variant(51.5), Variant(2), Variant(1)}).AsDouble(), 513000.0);
    double x = 1, y = 1, z = 1;
    try {
        // No transformer has been set up on this new object, so the call has to fail. The out
        // values are passed as addresses of x, y and z, which must therefore outlive the call.
        OleCall(conv.Get(), "TransformFromWGS84",
                {Variant(48.0), Variant(9.0), Variant(0.0), Variant::ByRef(&x), Variant::ByRef(&y), Variant::ByRef(&z)});
        // Reached only if the call returned normally. FAIL records the failure and leaves the
        // test, so the handler below sees only what the call itself threw.
        FAIL() << "no converter configured";
    } catch (const EOleException& e) {
        // Text and source must both arrive unchanged through the late bound call, since a client
        // without the C++ interfaces has nothing else to show its user.
        EXPECT_EQ(e.Message(), "Transformer not initialised!");
        EXPECT_EQ(e.Source(), "CoordConv");
    }
    // Early bound by class identifier through the library's creator.
    ComPtr<ICoordConv> early = CoCoordConv::Create();
    ASSERT_TRUE(early);
    EXPECT_DOUBLE_EQ(early->FormatWGS84(513000, WGS84_GMS, WGS84_G), 51.5);
    EXPECT_TRUE(CoGPSWaypoint::Create());
    EXPECT_TRUE(CreateOleObject(QStringLiteral("KartivaGPS.GPSWaypointFile")));
    // The controller is registered, but a machine without the module list cannot make one.
    EXPECT_THROW(CreateOleObject(QStringLiteral("KartivaGPS.GPSController")), EOleSysError);
}
