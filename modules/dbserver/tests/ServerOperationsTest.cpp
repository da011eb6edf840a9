// Every operation of the thirteen port types through the client against the fixture, in
// both binding styles: the fixture checks the part names (and in rpc/encoded their types)
// it received against the operation table, the test checks the result's type.

#include "modules/dbserver/ServerListing.h"
#include "modules/dbserver/tests/ServerTestSupport.h"

#include <gtest/gtest.h>

using namespace orvelasoap;
using platform::net::SoapOperation;
using platform::net::SoapPart;

namespace {

// Fresh objects for one call, so that a call that deletes or changes them leaves the next
// call its own.
struct Objects {
    // Group2 is the group that can go into Group, Child is a member of Series, and Item and
    // Waypoint are the first of two entries in Composition and on Route.
    int64_t Session, Album, User, Group, Group2, Folder, Theme, Route, Project, Map, Picture, Child, Series, Composition,
        Item, Waypoint, SearchMask;
    // Login is the name of User; ArgFor sends it for logon together with the password Prepare
    // gives that user.
    QString DeletedGuid, Login;
    QByteArray Challenge;
};

// Runs before each operation on the same server, so names carry a suffix from NextId and cannot
// clash with those of earlier rounds. The ids returned are the only link between the records made
// here and the arguments ArgFor builds.
Objects Prepare(albumserver::AlbumServerModel& M)
{
    Objects o{};
    const int64_t Album = M.AddAlbum(QStringLiteral("a%1").arg(M.NextId()));
    o.Album = Album;
    o.Login = QStringLiteral("u%1").arg(M.NextId());
    o.User = M.AddUser(o.Login, QStringLiteral("geheim"));
    // The session goes straight into the model without a logon call, so an operation that ends its
    // session cannot spoil the next one.
    albumserver::AlbumServerModel::Session s;
    s.Id = M.NextId();
    s.User = o.User;
    s.Album = Album;
    M.Sessions[s.Id] = s;
    o.Session = s.Id;
    o.Group = M.AddGroup(QStringLiteral("g%1").arg(M.NextId()));
    o.Group2 = M.AddGroup(QStringLiteral("g%1").arg(M.NextId()));
    // User is already a member of Group while Group2 is not, so SecondId has a fitting partner for
    // both the user and the subgroup operations.
    M.Groups[o.Group].memberIds.push_back(o.User);
    o.Folder = M.AddFolder(Album, 0, QStringLiteral("Folder"));
    // The ids of the nested records are not kept, since no argument refers to them; they only give
    // the folder, theme, route and project a level below.
    M.AddFolder(Album, o.Folder, QStringLiteral("Sub"));
    o.Theme = M.AddTheme(Album, 0, QStringLiteral("Theme"));
    M.AddTheme(Album, o.Theme, QStringLiteral("Sub"));
    o.Route = M.AddRoute(Album, 0, QStringLiteral("Route"));
    M.AddRoute(Album, o.Route, QStringLiteral("Sub"));
    o.Project = M.AddProject(Album, 0, QStringLiteral("Project"));
    M.AddProject(Album, o.Project, QStringLiteral("Sub"));
    o.Map = M.AddMap(Album, QStringLiteral("map.kor"));
    M.ProjectMaps[o.Project].push_back(o.Map);
    o.Picture = M.AddPicture(Album, o.Folder, QStringLiteral("Picture"));
    o.Child = M.AddPicture(Album, o.Folder, QStringLiteral("Child"));
    o.Series = M.AddPicture(Album, o.Folder, QStringLiteral("Series"));
    // The series link is held on both sides, childIds in the series and parentId in the child, and
    // the two have to agree.
    M.Pictures[o.Series].picType = 1;
    M.Pictures[o.Series].childIds = {o.Child};
    M.Pictures[o.Child].parentId = o.Series;
    o.Composition = M.AddComposition(Album, QStringLiteral("Show"));
    for (int i = 0; i < 2; ++i) {
        CompositionItemPar item;
        item.id = M.NextId();
        item.itemType = i;
        M.Compositions[o.Composition].Items.push_back(item);
    }
    o.Item = M.Compositions[o.Composition].Items[0].id;
    // Gives latitude 50 at 45000.5 and latitude 51 at 45001.5, that is two points exactly one day
    // apart, both at noon.
    for (int i = 0; i < 2; ++i) {
        WaypointPar w;
        w.id = M.NextId();
        w.latitude = 50 + i;
        w.longitude = 8;
        w.positionDate = 45000.5 + i;
        M.Waypoints[o.Route].push_back(w);
    }
    o.Waypoint = M.Waypoints[o.Route][0].id;
    o.SearchMask = M.NextId();
    M.SearchMasks[o.SearchMask] = {Album, SearchOptions{}};
    o.DeletedGuid = QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}");
    // The GUID is the same in every round, so this entry is overwritten and does not pile up.
    M.DeletedObjects[o.DeletedGuid] = 45100.25;
    o.Challenge = M.Challenge;
    // The objects come locked by the session, as created ones do, so that unlock finds a lock.
    for (int64_t id : {o.Album, o.User, o.Group, o.Folder, o.Theme, o.Route, o.Project, o.Map, o.Picture, o.Series,
                       o.Composition})
        M.Locks[id] = {o.Session, 1};
    return o;
}

// Picks the id for the parts Long_1 and Long_2. It must name a record of the kind the operation
// works on, because the fixture looks it up in its model.
int64_t PrimaryId(const QString& Kind, const QString& Op, const Objects& o)
{
    if (Kind == u"Albums" || Kind == u"Sessions")
        return (Op == u"deleteSearchMask" || Op == u"loadSearchMask") ? o.SearchMask : o.Album;
    if (Kind == u"Compositions")
        return Op.contains(QStringLiteral("ItemConfig")) ? o.Item : o.Composition;
    if (Kind == u"Folders")
        return o.Folder;
    if (Kind == u"Groups")
        return o.Group;
    if (Kind == u"Maps")
        return o.Map;
    // The condition groups as (MultiPic or setDefaultChild), then the choice: both need a picture
    // that has children, the others take the plain one.
    if (Kind == u"Pictures")
        return Op.contains(QStringLiteral("MultiPic")) || Op == u"setDefaultChild" ? o.Series : o.Picture;
    if (Kind == u"Projects")
        return o.Project;
    if (Kind == u"Routes")
        return o.Route;
    if (Kind == u"Themes")
        return o.Theme;
    // Only delete addresses a waypoint itself; the other operations of this port take the route
    // the waypoints lie on.
    if (Kind == u"Waypoints")
        return Op == u"delete" ? o.Waypoint : o.Route;
    return o.User; // Trustees (the trustee), Users
}

// Picks the id for a long part that is neither the session nor Long_1 or Long_2, usually the
// partner in a link, such as the theme a picture is added to.
int64_t SecondId(const QString& Kind, const QString& Op, const Objects& o)
{
    // The name decides, and the first match wins; a picture operation that names no theme,
    // project, route, map or child gets the folder.
    if (Kind == u"Pictures") {
        if (Op.contains(QStringLiteral("Theme")))
            return o.Theme;
        if (Op.contains(QStringLiteral("Project")))
            return o.Project;
        if (Op.contains(QStringLiteral("Route")))
            return o.Route;
        if (Op == u"setPosition2")
            return o.Map;
        if (Op == u"setDefaultChild")
            return o.Child;
        return o.Folder;
    }
    // Group2 and not Group, so that a group is never offered as its own subgroup.
    if (Kind == u"Groups")
        return Op.contains(QStringLiteral("Subgroup")) ? o.Group2 : o.User;
    if (Kind == u"Projects")
        return Op.contains(QStringLiteral("Map")) ? o.Map : 0;
    if (Kind == u"Compositions")
        return Op == u"indexOf" ? o.Item : 1;
    if (Kind == u"Trustees")
        return o.Folder;
    return 0;
}

// Looks at the part's name for the session, then at its type, then at the operation where the
// fixture needs a value that fits. With long_1, Long_2 and Long_3 of type long, the result is
// session, PrimaryId and SecondId.
SoapValue ArgFor(const QString& Kind, const SoapOperation& Op, const SoapPart& Part, const Objects& o)
{
    const QString& n = Part.Name;
    const QString& t = Part.Type;
    // The comparison is case-sensitive: long_1 is the session, while Long_1 with a capital is an
    // object's id and is handled below.
    if (n == u"long_1")
        return ToSoap(o.Session);
    if (t == u"long") {
        if (n == u"Long_2" || n == u"Long_1")
            return ToSoap(PrimaryId(Kind, Op.Name, o));
        return ToSoap(SecondId(Kind, Op.Name, o));
    }
    if (t == u"int")
        return ToSoap(int32_t(0));
    if (t == u"short")
        return ToSoap(int16_t(0x100));
    if (t == u"boolean")
        return ToSoap(true);
    if (t == u"double")
        return ToSoap(1.0);
    if (t == u"dateTime")
        return ToSoap(SoapDateTime(45123.75));
    if (t == u"string") {
        if (Op.Name == u"logon")
            return ToSoap(n == u"String_3" ? o.Login : QStringLiteral("geheim"));
        // This part has to match the password Prepare set for the user; the other string parts of
        // the operation fall through to the general text.
        if (Op.Name == u"changePassword" && n == u"String_2")
            return ToSoap(QStringLiteral("geheim"));
        if (Op.Name == u"isDeletedObject")
            return ToSoap(o.DeletedGuid);
        // The session id is new in each round, so a record created under this name does not meet
        // one of the same name from an earlier operation.
        return ToSoap(QStringLiteral("x%1").arg(o.Session));
    }
    if (t == u"base64Binary") {
        // The bytes hold a list of one entry: the count 1, then the entry's values without names.
        // Their order and types are the format, so the writes cannot be swapped.
        if (Op.Name == u"replace") {
            TMemoryStream s;
            WriteListInt32(s, 1);
            WriteListInt64(s, 0);
            WriteListString(s, QStringLiteral("Gipfel"));
            WriteListString(s, QString());
            WriteListDouble(s, 47.42);
            WriteListDouble(s, 10.98);
            WriteListDouble(s, 2962);
            WriteListDouble(s, std::numeric_limits<double>::quiet_NaN());
            return ToSoap(s.Memory());
        }
        return ToSoap(n == u"arrayOfbyte_1" ? o.Challenge : QByteArray(16, '\x01'));
    }
    if (t == u"ArrayOfLong") {
        // Only a real member can be taken out of the series, hence Child. For the other picture
        // operations Picture is used, as PrimaryId would give the series itself for the MultiPic
        // ones.
        if (Op.Name == u"removeFromMultiPic")
            return ToSoap(std::vector<int64_t>{o.Child});
        return ToSoap(std::vector<int64_t>{Kind == u"Pictures" ? o.Picture : PrimaryId(Kind, Op.Name, o)});
    }
    if (t == u"ArrayOfstring")
        return ToSoap(QStringList{QStringLiteral("name")});
    if (t == u"ArrayOfdouble")
        return ToSoap(std::vector<double>{1.0});
    if (t == u"WaypointPar") {
        WaypointPar w;
        // update has to find an existing waypoint; elsewhere the record carries no id of its own.
        w.id = Op.Name == u"update" ? o.Waypoint : 0;
        // The umlaut takes a non-ASCII text through the request in both styles.
        w.name = QStringLiteral("Hütte");
        w.latitude = 47.3;
        w.longitude = 11.1;
        return ToSoap(w);
    }
    // Any other record travels empty: every field of the type's table nil.
    SoapValue r = SoapValue::Struct(t);
    for (const auto& f : ServerSoapTypes().AllFields(t))
        r.AddField(f.Name, SoapValue::Nil());
    return r;
}

} // namespace


// The parameter is the binding style passed to ServerTestClient: false for rpc/encoded, true for
// document/literal. Each test runs once with either.
class ServerOperations : public testing::TestWithParam<bool> {};

TEST_P(ServerOperations, EveryOperationTravelsWithTheTablesPartsAndResultType)
{
    ServerTestClient c(GetParam());
    int calls = 0;
    for (const ServerPortType& port : ServerPortTypes()) {
        for (const SoapOperation& op : port.Operations) {
            // The model is filled anew before each call, which makes the order of the operations
            // in the table irrelevant.
            const Objects o = c.Server.WithModel([](albumserver::AlbumServerModel& m) { return Prepare(m); });
            std::vector<SoapValue> args;
            for (const SoapPart& part : op.Inputs)
                args.push_back(ArgFor(port.Kind, op, part, o));
            const QString what = port.Name + u'.' + op.Name;
            SoapValue result;
            try {
                // The port's enum value is its index in the table, found by pointer difference.
                // That needs ServerPortTypes() to return the same contiguous table each time and
                // ServerPort to be numbered in its order.
                result = InvokeServerOperation(c.Services->Client(ServerPort(&port - &ServerPortTypes()[0])), op, args);
            } catch (const Exception& e) {
                // A failed call is reported and the loop goes on, so one broken operation does not
                // hide the rest; it is not counted, so the total below fails as well.
                ADD_FAILURE() << what.toStdString() << ": " << e.Message().toStdString();
                continue;
            }
            ++calls;
            // An operation without a result type must come back nil; one with a type must bring a
            // value, so an empty answer does not pass for it.
            if (op.Result.isEmpty()) {
                EXPECT_TRUE(result.IsNil()) << what.toStdString();
            } else {
                EXPECT_FALSE(result.IsNil()) << what.toStdString();
                EXPECT_EQ(result.Type, op.Result) << what.toStdString();
            }
            // The newest entry of the log belongs to the call just made, as the calls run one
            // after another.
            const auto received = c.Server.Calls();
            ASSERT_FALSE(received.empty());
            EXPECT_EQ(received.back().PortType, port.Name);
            EXPECT_EQ(received.back().Operation, op.Name);
            EXPECT_EQ(qsizetype(received.back().Parts.size()), qsizetype(op.Inputs.size())) << what.toStdString();
        }
    }
    // The number of operations in the whole table. It catches a table that lost entries, which the
    // loop alone would pass over, and has to change when an operation is added.
    EXPECT_EQ(calls, 260);
    EXPECT_TRUE(c.Server.Violations().isEmpty()) << c.Server.Violations().join(u'\n').toStdString();
    EXPECT_TRUE(c.Server.WithModel([](albumserver::AlbumServerModel& m) { return m.MissingHandlers(); }).isEmpty());
}

TEST_P(ServerOperations, WrongPartsAreRefusedByTheFixture)
{
    ServerTestClient c(GetParam());
    c.LogOn();
    // getById with the parts of another operation: the fixture names the difference.
    SoapOperation wrong{QStringLiteral("getById"), {{QStringLiteral("long_1"), QStringLiteral("long")},
                                                    {QStringLiteral("Long_3"), QStringLiteral("int")}},
                        QStringLiteral("AlbumPar")};
    platform::net::SoapClient& client = c.Services->Client(ServerPort::Albums);
    // Our client checks the rpc parts against the WSDL; send around it with the runtime.
    const auto binding = [&] {
        // Where the client refuses the wrong parts, the binding of the real getById is borrowed.
        // Only the binding comes from there; the request below is still written from the parts in
        // wrong.
        try {
            return client.BindingOf(wrong);
        } catch (const platform::net::ESoapError&) {
            return client.BindingOf(*ServerPortTypeOf(ServerPort::Albums).Find(QStringLiteral("getById")));
        }
    }();
    // The values follow the order of the parts: the session for long_1, the number 5 for Long_3.
    const QByteArray request = platform::net::WriteSoapRequest(ServerSoapTypes(), wrong, binding,
                                                               {ToSoap(c.Session), ToSoap(int32_t(5))});
    const platform::net::HttpResponse r = c.Http.Post(client.Address(), request, "text/xml; charset=utf-8", {"SOAPAction: \"\""});
    EXPECT_EQ(r.Status, 500);
    // Exactly one entry, and an ASSERT because the next line reads the first one.
    ASSERT_EQ(c.Server.Violations().size(), 1);
    EXPECT_TRUE(c.Server.Violations()[0].contains(QStringLiteral("Long_3"))) << c.Server.Violations()[0].toStdString();
}

INSTANTIATE_TEST_SUITE_P(Styles, ServerOperations, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& i) { return i.param ? "DocumentLiteral" : "RpcEncoded"; });
