// The category trees of a server album against the fixture: the packed lists built by an
// independent writer (Python's struct) and cut short, the whole tree in one exchange, the
// parent restriction of children and siblings, unique names, ancestors, deletion, a
// project's map list and options, and the rights lists. What reached the server is read
// from the fixture's request log.

#include "model/OrvelaLists.h"
#include "modules/dbserver/ServerByteLists.h"
#include "modules/dbserver/ServerListing.h"
#include "modules/dbserver/tests/ServerAlbumTestSupport.h"
#include "platform/net/SoapValue.h"

#include <QProcess>
#include <QXmlStreamReader>
#include <QtEndian>

#include <cmath>

using namespace orvelasrv;
using namespace orvelasoap;

namespace {

// Records in the layout of the category lists, written by Python's struct module; kind
// 0 plain, 1 routes (two addresses), 2 projects (one flag byte).
QByteArray PythonListing(int Kind)
{
    // All numbers are big-endian: an int32 count, then per record an int64 id, the uuid, a double
    // date, int32 flags, name, description and an int64 parent. A text is an int16 length in bytes
    // followed by UTF-8, so 'Grüße aus Köln' has 14 characters but length 17. The third record has
    // a NaN date and negative flags, the fourth an id beyond 32 bits.
    static const char* const script = R"PY(
import struct, sys
kind = int(sys.argv[1])
def text(s):
    b = s.encode('utf-8')
    return struct.pack('>h', len(b)) + b
recs = [
    (7, '{0A1B2C3D-0000-4000-8000-00000000AB01}', 46100.25, 1, 'Grüße aus Köln', '', 0),
    (8, '{0A1B2C3D-0000-4000-8000-00000000AB02}', 46100.5, 0, '東京の夜', 'Ausflug ß', 7),
    (9, '', float('nan'), -2, '', '', 8),
    (2**40 + 5, '{0A1B2C3D-0000-4000-8000-00000000AB03}', 1.5, 3, 'tief', 'd', 9),
]
out = struct.pack('>i', len(recs))
for i, (rid, uuid, mod, flags, name, desc, parent) in enumerate(recs):
    out += struct.pack('>q', rid) + text(uuid) + struct.pack('>d', mod) + struct.pack('>i', flags)
    out += text(name) + text(desc) + struct.pack('>q', parent)
    if kind == 1:
        out += text('http://h/d/%d' % i) + text('')
    if kind == 2:
        out += struct.pack('>B', i % 2)
sys.stdout.buffer.write(out)
)PY";
    QProcess py;
    py.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromUtf8(script), QString::number(Kind)});
    // EXPECT and not ASSERT, since the function returns a value and ASSERT needs a void one. After
    // a failure the output is returned as it is, and the size check of the decoded list reports
    // it.
    EXPECT_TRUE(py.waitForFinished(20000));
    EXPECT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
    return py.readAllStandardOutput();
}

// Compares the fields that folders, themes, routes and projects share, so one set of expected
// values serves four decoders. The additional fields of routes and projects are checked by the
// caller.
template <class R>
void ExpectCommonFields(const std::vector<R>& Got)
{
    ASSERT_EQ(Got.size(), 4u);
    EXPECT_EQ(Got[0].id, 7);
    EXPECT_EQ(Got[0].uuid, QStringLiteral("{0A1B2C3D-0000-4000-8000-00000000AB01}"));
    EXPECT_EQ(Got[0].modified, SoapDateTime(46100.25));
    EXPECT_EQ(Got[0].flags, 1);
    EXPECT_EQ(Got[0].name, QStringLiteral("Grüße aus Köln"));
    EXPECT_TRUE(Got[0].description.isEmpty());
    EXPECT_EQ(Got[0].parentId, 0);
    EXPECT_EQ(Got[1].name, QStringLiteral("東京の夜"));
    EXPECT_EQ(Got[1].description, QStringLiteral("Ausflug ß"));
    EXPECT_EQ(Got[1].parentId, 7);
    // An absent date comes as NaN.
    EXPECT_FALSE(Got[2].modified.has_value());
    EXPECT_EQ(Got[2].flags, -2);
    EXPECT_TRUE(Got[2].name.isEmpty() && Got[2].uuid.isEmpty());
    // 2^40 + 5 does not fit into 32 bits; cut down to them it would be 5, so this catches an id
    // that is read or stored too narrow.
    EXPECT_EQ(Got[3].id, (int64_t(1) << 40) + 5);
    EXPECT_EQ(Got[3].parentId, 9);
}

// Gives the message of a read error, or "(read)" when decoding went through, so a comparison with
// the expected message fails readably. Other exceptions pass on to the test.
template <class F>
QString ReadError(F&& Decode)
{
    try {
        Decode();
    } catch (const EReadError& e) {
        return e.Message();
    }
    return QStringLiteral("(read)");
}

} // namespace

TEST(ServerByteListsTest, EveryKindDecodesWhatPythonWroteAndACutListFails)
{
    const QByteArray plain = PythonListing(0), routes = PythonListing(1), projects = PythonListing(2);
    ExpectCommonFields(DecodeFolderList(plain));
    ExpectCommonFields(DecodeThemeList(plain));
    const std::vector<RoutePar> r = DecodeRouteList(routes);
    ExpectCommonFields(r);
    EXPECT_EQ(r[2].downloadURL, QStringLiteral("http://h/d/2"));
    EXPECT_TRUE(r[2].uploadURL.isEmpty());
    const std::vector<ProjectPar> p = DecodeProjectList(projects);
    ExpectCommonFields(p);
    EXPECT_FALSE(p[0].sameBounding);
    EXPECT_TRUE(p[1].sameBounding);

    // Read as the wrong kind or cut anywhere, a list fails with the listing's error.
    const QString end = QString::fromLatin1(SListStreamEnd);
    // The route reader expects two more texts after the parent. It takes the first four bytes of
    // the next id, 00 00 00 00, for two empty texts, is out of step from there on and runs past
    // the end.
    EXPECT_EQ(ReadError([&] { DecodeRouteList(plain); }), end);
    // The cuts fall before the count, inside it, right after it, after the first record's id (4 +
    // 8 = 12) and one byte before the end, inside the last parent.
    for (int cut : {0, 3, 4, 12, int(plain.size()) - 1}) {
        SCOPED_TRACE(cut);
        EXPECT_EQ(ReadError([&] { DecodeFolderList(plain.left(cut)); }), end);
    }
    // The last byte of a project list is the flag of the last project, so this cut shows that the
    // additional field is checked against the end as well.
    EXPECT_EQ(ReadError([&] { DecodeProjectList(projects.left(projects.size() - 1)); }), end);
    // A count of 0 (or less) is an empty list.
    EXPECT_TRUE(DecodeThemeList(QByteArray::fromHex("00000000")).empty());
    // ffffffff is -1 as a signed number. Taken as unsigned it would announce over four billion
    // records and end in the read error instead of an empty list.
    EXPECT_TRUE(DecodeThemeList(QByteArray::fromHex("ffffffff")).empty());
}

TEST(ServerByteListsTest, WaypointsGoBothWaysWithNaNForAnAbsentDate)
{
    std::vector<WaypointPar> w(2);
    // Designated initialisers have to follow the declaration order of the fields. The two
    // waypoints differ in what can be absent: the first has all texts and a date, the second has
    // neither.
    w[0] = {.altitude = 312.5, .comment = QStringLiteral("Gipfel"), .id = 4, .latitude = 47.25, .longitude = 11.5,
            .name = QStringLiteral("Hütte 山"), .positionDate = 46100.75};
    w[1] = {.altitude = -3, .comment = {}, .id = 0, .latitude = -33.9, .longitude = 151.2, .name = {}, .positionDate = {}};
    // "Hütte 山" takes 10 bytes in UTF-8, so the first waypoint needs 8 + 2 + 10 + 2 + 6 + 32 = 60
    // bytes and the second 44. With the count that makes 4 + 60 + 44 = 108.
    const QByteArray bytes = EncodeWaypointList(w);
    // 4 + per waypoint 8 + 2 texts + 4 doubles.
    EXPECT_EQ(bytes.size(), 4 + (8 + 2 + int(QStringLiteral("Hütte 山").toUtf8().size()) + 2 + 6 + 32) + (8 + 2 + 2 + 32));
    // The date is the last of the doubles, so the final 8 bytes of the list are the absent date of
    // the second waypoint.
    EXPECT_TRUE(std::isnan(qFromBigEndian<double>(bytes.constData() + bytes.size() - 8)));
    const std::vector<WaypointPar> back = DecodeWaypointList(bytes);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].name, w[0].name);
    EXPECT_EQ(back[0].comment, w[0].comment);
    EXPECT_EQ(back[0].positionDate, w[0].positionDate);
    EXPECT_EQ(back[0].altitude, 312.5);
    EXPECT_EQ(back[1].latitude, -33.9);
    EXPECT_FALSE(back[1].positionDate.has_value());
    EXPECT_EQ(ReadError([&] { DecodeWaypointList(bytes.left(bytes.size() - 1)); }), QString::fromLatin1(SListStreamEnd));
}

namespace {

struct CategoriesTest : ServerAlbumTest {
    int64_t Europe = 0, Germany = 0, Berlin = 0, Asia = 0, Japan = 0, Tour = 0, Plan = 0, Sea = 0;
    // Called between the making of the album and its opening, so Album is already set. Parents are
    // added before their children because the children need their ids. The result is six folders,
    // three of them below Europa, plus one theme, one route and one project.
    void Populate(albumserver::AlbumServerModel& m) override
    {
        Europe = m.AddFolder(Album, 0, QStringLiteral("Europa"));
        Germany = m.AddFolder(Album, Europe, QStringLiteral("Deutschland"));
        Berlin = m.AddFolder(Album, Germany, QStringLiteral("Berlin"));
        m.AddFolder(Album, Germany, QStringLiteral("Köln"));
        Asia = m.AddFolder(Album, 0, QStringLiteral("Asien"));
        Japan = m.AddFolder(Album, Asia, QStringLiteral("日本"));
        Sea = m.AddTheme(Album, 0, QStringLiteral("Meer"));
        Tour = m.AddRoute(Album, 0, QStringLiteral("Alpentour"));
        Plan = m.AddProject(Album, 0, QStringLiteral("Plan"));
    }
    // Walks the collection itself and leaves it at its end. A caller in the middle of its own
    // First and Next loop over the same collection would lose its place.
    template <class C>
    static QStringList Names(C* Coll)
    {
        QStringList names;
        for (auto o = Coll->First(); o; o = Coll->Next())
            names << o->GetAttribute(QStringLiteral("Name")).AsString();
        return names;
    }
    // Filters a clone, because GetFolders hands out the same collection every time and an
    // identifier left on it would narrow later listings. The object is read from the server at the
    // call, so fetching it again shows changes made meanwhile.
    ComPtr<IOrvelaFolder> Folder(int64_t Id)
    {
        const ComPtr<IOrvelaFolders> c = Db->GetFolders()->Clone(WordFalse);
        c->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(Id)));
        return c->First();
    }
    QString ServerName(int64_t Id)
    {
        return Server.WithModel([&](albumserver::AlbumServerModel& m) { return m.Folders[Id].name; });
    }
};

} // namespace

TEST_F(CategoriesTest, TheAlbumsTreeComesInOneExchangeAndChildrenAndSiblingsRestrictIt)
{
    const ComPtr<IOrvelaFolders> all = Db->GetFolders();
    ASSERT_TRUE(all);
    // The album keeps one folder collection, so its filter and its place in a walk are shared by
    // all who ask for it.
    EXPECT_EQ(all.Get(), Db->GetFolders().Get());
    Server.ClearRecords();
    Host->Busy.clear();
    int count = 0;
    ComPtr<IOrvelaFolder> f = all->FirstEx(count);
    EXPECT_EQ(count, 6);
    // The whole tree under the host's busy cursor.
    EXPECT_EQ(Host->Busy, (QStringList{QStringLiteral("begin"), QStringLiteral("end")}));
    QStringList names;
    for (; f; f = all->Next())
        names << f->GetAttribute(QStringLiteral("NAME")).AsString();
    EXPECT_EQ(names, (QStringList{QStringLiteral("Europa"), QStringLiteral("Deutschland"), QStringLiteral("Berlin"),
                                  QStringLiteral("Köln"), QStringLiteral("Asien"), QStringLiteral("日本")}));
    // One exchange for the whole tree; no parent was asked for.
    EXPECT_EQ(Operations(), QStringList{QStringLiteral("listFolders")});
    EXPECT_FALSE(Bodies(QStringLiteral("listFolders")).value(0).contains("Parent"));

    const ComPtr<IOrvelaFolder> germany = Folder(Germany);
    ASSERT_TRUE(germany);
    EXPECT_EQ(germany->GetChildren().Get(), germany->GetChildren().Get());
    EXPECT_EQ(Names(germany->GetChildren().Get()), (QStringList{QStringLiteral("Berlin"), QStringLiteral("Köln")}));
    // A folder counts among its own siblings: Deutschland is the one child of Europa, and the list
    // is not empty.
    EXPECT_EQ(Names(germany->GetSiblings().Get()), QStringList{QStringLiteral("Deutschland")});
    EXPECT_TRUE(IsTrue(germany->HasChildren()));
    const ComPtr<IOrvelaFolder> parent = germany->GetParent();
    ASSERT_TRUE(parent);
    EXPECT_EQ(parent->GetId(), int(Europe));
    EXPECT_FALSE(parent->GetParent());

    // The siblings of a root folder are the roots: "Parent" goes as 0.
    Server.ClearRecords();
    EXPECT_EQ(Names(Folder(Asia)->GetSiblings().Get()), (QStringList{QStringLiteral("Europa"), QStringLiteral("Asien")}));
    const QByteArray body = Bodies(QStringLiteral("listFolders")).value(0);
    const qsizetype at = body.indexOf("Parent");
    ASSERT_GE(at, 0) << body.toStdString();
    // Looks for the value just behind the key, within 120 bytes, so that a 0 elsewhere in the
    // request cannot satisfy the check.
    EXPECT_TRUE(body.mid(at, 120).contains(">0<")) << body.mid(at, 120).toStdString();

    const ComPtr<TOrvelaIntList> ids = TOrvelaIntList::Create();
    // An entry from before the call. The count of 3 below stands for Deutschland, Berlin and Köln:
    // the 99 is replaced, deeper levels are included and Europa itself is not.
    ids->Add(99);
    Folder(Europe)->CollectChildIds(ids.Get());
    EXPECT_EQ(ids->GetCount(), 3);
    EXPECT_GE(ids->IndexOf(int(Berlin)), 0);
}

TEST_F(CategoriesTest, NamesAreMadeUniqueAmongSiblingsAndNullSendsAnEmptyName)
{
    const ComPtr<IOrvelaFolder> japan = Folder(Japan);
    ASSERT_TRUE(japan);
    // A sibling's name gets " (2)"; Japan is alone below Asia, so move it beside Europe first.
    japan->SetParent(nullptr);
    // A null parent means the top level, which the server stores as parent 0.
    EXPECT_EQ(Server.WithModel([&](albumserver::AlbumServerModel& m) { return m.Folders[Japan].parentId; }), 0);
    // Read anew after the move, so the uniqueness check that follows works with the new parent and
    // finds Europa among the siblings.
    const ComPtr<IOrvelaFolder> moved = Folder(Japan);
    moved->SetAttribute(QStringLiteral("Name"), Variant(QStringLiteral("Europa")));
    EXPECT_EQ(moved->GetAttribute(QStringLiteral("Name")).AsString(), QStringLiteral("Europa (2)"));
    EXPECT_EQ(ServerName(Japan), QStringLiteral("Europa (2)"));
    // Its own name stays as it is.
    moved->SetAttribute(QStringLiteral("name"), Variant(QStringLiteral("Europa (2)")));
    EXPECT_EQ(ServerName(Japan), QStringLiteral("Europa (2)"));
    // Null: an empty name, no uniqueness query.
    Server.ClearRecords();
    moved->SetAttribute(QStringLiteral("NAME"), Variant::Null());
    // The rename is the single request. A name that needed checking would have caused a listing of
    // the siblings before it.
    EXPECT_EQ(Operations(), QStringList{QStringLiteral("rename")});
    EXPECT_EQ(ServerName(Japan), QString());
    moved->SetAttribute(QStringLiteral("Description"), Variant(QStringLiteral("Reise 2026")));
    EXPECT_EQ(Server.WithModel([&](albumserver::AlbumServerModel& m) { return m.Folders[Japan].description; }),
              QStringLiteral("Reise 2026"));
    EXPECT_EQ(Refusal([&] { moved->GetAttribute(QStringLiteral("Colour")); }), QStringLiteral("Invalid attribute name: COLOUR"));
    // Four attribute changes are recorded: "Europa", the unchanged "Europa (2)", the null name and
    // the description. Setting an equal name counts too, while the refused read of "Colour" leaves
    // nothing.
    EXPECT_EQ(Undo->Calls.filter(QStringLiteral("record 10 50")).size(), 4);
    // The move to the top level is the one change of parent in this test.
    EXPECT_EQ(Undo->Calls.filter(QStringLiteral("record 10 30")).size(), 1);
}

TEST_F(CategoriesTest, AncestorsCreationInsideAParentAndDeletion)
{
    const ComPtr<IOrvelaFolder> germany = Folder(Germany), europe = Folder(Europe), berlin = Folder(Berlin);
    // The question runs from the object upwards: a->IsAncestorOf(b) is true when b lies above a.
    // Berlin shows that it reaches over more than one level, and Germany with Berlin that the
    // opposite direction gives false.
    EXPECT_TRUE(IsTrue(germany->IsAncestorOf(europe.Get())));
    EXPECT_TRUE(IsTrue(berlin->IsAncestorOf(europe.Get())));
    EXPECT_FALSE(IsTrue(germany->IsAncestorOf(berlin.Get())));

    // A child collection creates inside its parent, locked, with a unique name.
    const ComPtr<IOrvelaFolder> added = germany->GetChildren()->AddNamed(QStringLiteral("Berlin"));
    ASSERT_TRUE(added);
    EXPECT_EQ(added->GetAttribute(QStringLiteral("Name")).AsString(), QStringLiteral("Berlin (2)"));
    // The parent comes from the collection, not from the caller: what is added through Germany's
    // children is stored below Germany.
    EXPECT_EQ(Server.WithModel([&](albumserver::AlbumServerModel& m) { return m.Folders[added->GetId()].parentId; }), Germany);

    // A cycle is the server's to refuse; the record keeps its parent.
    EXPECT_FALSE(Refusal([&] { europe->SetParent(berlin.Get()); }).isEmpty());
    EXPECT_FALSE(europe->GetParent());

    Undo->Calls.clear();
    Server.ClearRecords();
    germany->Delete(WordTrue);
    // One request removes the whole branch; the folders below are left to the server and not
    // deleted one by one. The undo manager likewise gets a single record within its bracket.
    EXPECT_EQ(Operations(), QStringList{QStringLiteral("delete")});
    EXPECT_EQ(Undo->Calls, (QStringList{QStringLiteral("begin 10 20 0"), QStringLiteral("record 10 20 1"), QStringLiteral("end")}));
    EXPECT_EQ(Server.WithModel([&](albumserver::AlbumServerModel& m) { return int(m.Folders.count(Germany)); }), 0);
    // Deutschland has taken Berlin, Köln and the added "Berlin (2)" with it, so three folders
    // remain.
    EXPECT_EQ(Names(Db->GetFolders().Get()), (QStringList{QStringLiteral("Europa"), QStringLiteral("Asien"), QStringLiteral("日本")}));
}

TEST_F(CategoriesTest, AProjectsMapListIsRewrittenAsAWholeAndItsOnlyOptionIsSameBounding)
{
    const ComPtr<IOrvelaProject> plan = Db->GetProjects()->First();
    ASSERT_TRUE(plan);
    const ComPtr<IOrvelaIntList> maps = plan->GetMapIds();
    EXPECT_EQ(maps->GetCount(), 0);
    // The project keeps one list, which is why a change made through maps reaches the server
    // without being handed back to the project.
    EXPECT_EQ(maps.Get(), plan->GetMapIds().Get());
    const int64_t m1 = Server.WithModel([&](albumserver::AlbumServerModel& m) { return m.AddMap(Album, QStringLiteral("a.map")); });
    const int64_t m2 = Server.WithModel([&](albumserver::AlbumServerModel& m) { return m.AddMap(Album, QStringLiteral("b.map")); });
    maps->Add(int(m1));
    // Cleared after the first Add, so the log shows what the second one alone causes: the server's
    // list is emptied and then both maps are sent again, in list order.
    Server.ClearRecords();
    maps->Add(int(m2));
    EXPECT_EQ(Operations(), (QStringList{QStringLiteral("removeAllMaps"), QStringLiteral("addMap"), QStringLiteral("addMap")}));
    EXPECT_EQ(Server.WithModel([&](albumserver::AlbumServerModel& m) { return m.ProjectMaps[Plan]; }), (std::vector<int64_t>{m1, m2}));

    // The option is refused for reading and for writing with the same message, the name in upper
    // case whichever way it was passed.
    EXPECT_EQ(Refusal([&] { plan->GetOption(QStringLiteral("PRIVATEUSE")); }), QStringLiteral("Invalid attribute name: PRIVATEUSE"));
    EXPECT_EQ(Refusal([&] { plan->SetOption(QStringLiteral("privateuse"), Variant(true)); }),
              QStringLiteral("Invalid attribute name: PRIVATEUSE"));
    EXPECT_FALSE(plan->GetOption(QStringLiteral("SameBounding")).AsBoolean());
    plan->SetOption(QStringLiteral("SameBounding"), Variant(true));
    EXPECT_TRUE(plan->GetOption(QStringLiteral("SAMEBOUNDING")).AsBoolean());
    EXPECT_TRUE(Server.WithModel([&](albumserver::AlbumServerModel& m) { return m.Projects[Plan].sameBounding; }));
    EXPECT_TRUE(Undo->Calls.contains(QStringLiteral("record 40 40 1")));
}

TEST_F(CategoriesTest, RoutesThemesRightsAndTheReadOnlyAlbum)
{
    const ComPtr<IOrvelaRoute> tour = Db->GetRoutes()->First();
    ASSERT_TRUE(tour);
    EXPECT_EQ(tour->GetId(), int(Tour));
    EXPECT_EQ(tour->GetWaypoints().Get(), tour->GetWaypoints().Get());
    EXPECT_EQ(tour->GetWaypoints()->GetRouteId(), int(Tour));
    EXPECT_TRUE(tour->GetTrustees());
    EXPECT_EQ(tour->GetTrustees().Get(), tour->GetTrustees().Get());
    const ComPtr<IOrvelaFolder> europe = Folder(Europe);
    EXPECT_TRUE(europe->GetPictureTrustees());
    // A folder has two rights lists, one for itself and one for its pictures, and they must be
    // different objects. The casts bring both to one base type so that the pointers can be
    // compared.
    EXPECT_NE(static_cast<IUnknown*>(europe->GetPictureTrustees().Get()), static_cast<IUnknown*>(europe->GetTrustees().Get()));

    const ComPtr<IOrvelaTag> sea = Db->GetTags()->First();
    ASSERT_TRUE(sea);
    EXPECT_EQ(sea->GetAttribute(QStringLiteral("Name")).AsString(), QStringLiteral("Meer"));
    sea->SetModified(46200.5);
    EXPECT_EQ(sea->GetModified(), 46200.5);

    // Closes the first album, so the objects fetched above are not used again; the calls below
    // start from Db.
    Open(true);
    Server.ClearRecords();
    // Covers adding, changing an attribute, changing a project's map list and deleting. The
    // objects are fetched inside the calls, so reading has to work on a read-only album and just
    // the change is refused.
    for (const auto& refuse : std::vector<std::function<void()>>{
             [&] { Db->GetFolders()->AddNamed(QStringLiteral("Neu")); },
             [&] { Db->GetFolders()->First()->SetAttribute(QStringLiteral("Name"), Variant(QStringLiteral("x"))); },
             [&] { Db->GetProjects()->First()->GetMapIds()->Add(5); },
             [&] { Db->GetTags()->First()->Delete(WordFalse); }})
        EXPECT_EQ(Refusal(refuse), QStringLiteral("Photoalbum is read-only."));
    // What reached the server may be listings and the reading of the project's maps, which are
    // needed to get at the objects. A create, rename or delete in the log would mean that the
    // refusal came too late.
    for (const QString& op : Operations())
        EXPECT_TRUE(op.startsWith(QLatin1String("list")) || op == u"getMaps") << op.toStdString();
}

// A theme's time stamp reads and writes leave two lines each in the connection's log: the
// marker and the held time as the SOAP text.
TEST_F(CategoriesTest, AThemesTimeStampsAreLogged)
{
    // The log path goes into the descriptor, so the connection has to be opened again with it; the
    // one made by the fixture has no such entry.
    const QString log = Dir.filePath(QStringLiteral("themes.log"));
    Open(false, QStringLiteral("<Log FileName=\"%1\"/>").arg(log));
    const ComPtr<IOrvelaTag> sea = Db->GetTags()->First();
    ASSERT_TRUE(sea);
    // Kept for both checks: the reading logs this time, and the writing below logs it too, as the
    // time held before the new one replaces it.
    const TDateTime held = sea->GetModified();
    sea->SetModified(46300.25);
    // The album and its connection are given up before the file is read, so the log is no longer
    // being written.
    Db->Close();
    Db.Reset();
    Connection.Reset();
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    const QByteArray heldText = platform::net::DateTimeToXsd(held).toUtf8();
    const qsizetype get = text.indexOf(">>> get mod"), set = text.indexOf(">>> set mod");
    ASSERT_GE(get, 0);
    ASSERT_GT(set, get);
    // The held time has to stand between the two markers to belong to the reading. The search from
    // the second marker then finds the entry of the writing.
    const qsizetype afterGet = text.indexOf(heldText, get);
    EXPECT_GT(afterGet, get);
    EXPECT_LT(afterGet, set);
    EXPECT_GT(text.indexOf(heldText, set), set);
    // Only the two markers: folders, routes and projects write none.
    EXPECT_EQ(text.count(">>> "), 2);
}

namespace {

// Pictures filed under the categories: a top picture in each, a series child in Berlin and
// the theme (which the category collections must leave out), a deleted one in Berlin and one
// filed nowhere.
struct CategoryPicturesTest : CategoriesTest {
    int64_t InBerlin = 0, InSea = 0, OnTour = 0, ForPlan = 0, Child = 0, Gone = 0, Loose = 0;
    void Populate(albumserver::AlbumServerModel& m) override
    {
        // Comes first, because the pictures are filed under the ids of Berlin, Sea, Tour and Plan,
        // which the base fills in.
        CategoriesTest::Populate(m);
        InBerlin = m.AddPicture(Album, Berlin, QStringLiteral("Tor"));
        InSea = m.AddPicture(Album, 0, QStringLiteral("Welle"));
        m.Pictures[InSea].themeIds = {Sea};
        OnTour = m.AddPicture(Album, 0, QStringLiteral("Pass"));
        m.Pictures[OnTour].routeId = Tour;
        ForPlan = m.AddPicture(Album, 0, QStringLiteral("Skizze"));
        m.Pictures[ForPlan].projectId = Plan;
        Child = m.AddPicture(Album, Berlin, QStringLiteral("Teil"));
        // Having a parent picture makes this one a series child. It lies in Berlin and carries the
        // theme as well, so both listings would show it if they asked for more than top pictures.
        m.Pictures[Child].parentId = InBerlin;
        m.Pictures[Child].themeIds = {Sea};
        Gone = m.AddPicture(Album, Berlin, QStringLiteral("Weg"));
        m.Pictures[Gone].deleted = true;
        Loose = m.AddPicture(Album, 0, QStringLiteral("Lose"));
    }
    static std::vector<int64_t> Ids(IOrvelaPictures* C)
    {
        std::vector<int64_t> out;
        for (ComPtr<IOrvelaPicture> p = C->First(); p; p = C->Next())
            out.push_back(p->GetId());
        return out;
    }
    // The filter texts of the last call of Operation (names and values of its parts).
    QStringList SentTexts(const QString& Operation)
    {
        QStringList out;
        for (const QByteArray& body : Bodies(Operation)) {
            // Starting again for each body leaves the texts of the last call. An operation that
            // was not called gives an empty list.
            out.clear();
            QXmlStreamReader r(body);
            // Keeps the text content and drops tags and blank text, so a filter part shows up as
            // its name directly followed by its value.
            while (!r.atEnd())
                if (r.readNext() == QXmlStreamReader::Characters && !r.isWhitespace())
                    out << r.text().toString();
        }
        return out;
    }
    static QString After(const QStringList& Texts, const QString& Key)
    {
        const int i = int(Texts.indexOf(Key));
        return i >= 0 && i + 1 < Texts.size() ? Texts[i + 1] : QStringLiteral("<none>");
    }
};

} // namespace

// Each kind restricts by its own id, sends "Parent" so no series child comes along, and
// keeps the collection; the listing and the features call carry the same restriction.
TEST_F(CategoryPicturesTest, EachCategoryListsItsTopPicturesByItsOwnRestriction)
{
    // Pictures and Again come from two calls of GetPictures on the same object and must be the
    // same collection. Id is the category's id as sent to the server, Expected the one picture
    // listed.
    struct Case {
        const char* Key;
        ComPtr<IOrvelaPictures> Pictures, Again;
        int64_t Id, Expected;
    };
    const ComPtr<IOrvelaTag> sea = Db->GetTags()->First();
    const ComPtr<IOrvelaRoute> tour = Db->GetRoutes()->First();
    const ComPtr<IOrvelaProject> plan = Db->GetProjects()->First();
    const ComPtr<IOrvelaFolder> berlin = Folder(Berlin);
    ASSERT_TRUE(sea && tour && plan && berlin);
    const std::vector<Case> cases{{"Folder", berlin->GetPictures(), berlin->GetPictures(), Berlin, InBerlin},
                                  {"Tag", sea->GetPictures(), sea->GetPictures(), Sea, InSea},
                                  {"Route", tour->GetPictures(), tour->GetPictures(), Tour, OnTour},
                                  {"Project", plan->GetPictures(), plan->GetPictures(), Plan, ForPlan}};
    const QStringList keys{QStringLiteral("Folder"), QStringLiteral("Tag"), QStringLiteral("Route"), QStringLiteral("Project")};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Key);
        ASSERT_TRUE(c.Pictures);
        EXPECT_EQ(c.Pictures.Get(), c.Again.Get());
        Server.ClearRecords();
        // Berlin holds three pictures in the model: the top picture, its series child and the
        // deleted one. The restriction to parent 0 leaves out the child, and the deleted one is
        // not listed either.
        EXPECT_EQ(Ids(c.Pictures.Get()), std::vector<int64_t>{c.Expected});
        ASSERT_EQ(Operations().value(0), QStringLiteral("listIds"));
        const QStringList sent = SentTexts(QStringLiteral("listIds"));
        EXPECT_EQ(After(sent, QLatin1String(c.Key)), QString::number(c.Id)) << sent.join(u'|').toStdString();
        EXPECT_EQ(After(sent, QStringLiteral("Parent")), QStringLiteral("0")) << sent.join(u'|').toStdString();
        // The other three keys must be absent altogether; a key sent with an empty or zero value
        // would restrict the listing a second time.
        for (const QString& other : keys) {
            if (other != QLatin1String(c.Key)) {
                EXPECT_FALSE(sent.contains(other)) << other.toStdString();
            }
        }

        int count = 0;
        const ComPtr<TOrvelaIntList> ids = TOrvelaIntList::Create(false);
        // This form also fills the id list and fetches the features in one go; the lists that are
        // not wanted are passed as null. Its request must carry the same category id as the plain
        // listing.
        EXPECT_TRUE(c.Pictures->FirstEx(count, ids.Get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
        EXPECT_EQ(count, 1);
        ASSERT_EQ(ids->GetCount(), 1);
        EXPECT_EQ(ids->GetItem(0), int(c.Expected));
        EXPECT_EQ(After(SentTexts(QStringLiteral("listFeaturesBytes")), QLatin1String(c.Key)), QString::number(c.Id));
    }
    // A clone keeps the restriction.
    EXPECT_EQ(Ids(berlin->GetPictures()->Clone(WordFalse).Get()), std::vector<int64_t>{InBerlin});
    // The album's own collection still sees every top picture that is not deleted.
    const std::vector<int64_t> all = Ids(Db->GetPictures().Get());
    // Searches for two ids instead of comparing the whole list: the deleted picture must not
    // appear, and the one filed under no category must appear once.
    EXPECT_EQ(std::count(all.begin(), all.end(), Gone), 0);
    EXPECT_EQ(std::count(all.begin(), all.end(), Loose), 1);
}

// A picture added through a category's collection is filed under it on the server.
TEST_F(CategoryPicturesTest, APictureAddedThroughACategoryIsFiledThere)
{
    const ComPtr<IOrvelaRoute> tour = Db->GetRoutes()->First();
    const ComPtr<IOrvelaPicture> p = tour->GetPictures()->Add(0);
    ASSERT_TRUE(p);
    // Read with at, which throws for an unknown id, where indexing would create an empty picture
    // and hide that the new one never arrived.
    EXPECT_EQ(Server.WithModel([&](albumserver::AlbumServerModel& m) { return m.Pictures.at(p->GetId()).routeId; }), Tour);
    // A new picture comes locked for its creator, so the lock is given back before the route's
    // pictures are listed again. The new one then follows the picture already on the tour.
    p->Unlock();
    EXPECT_EQ(Ids(tour->GetPictures().Get()), (std::vector<int64_t>{OnTour, p->GetId()}));
}
