// The album server's records on the wire: every record type through the client's writer,
// the fixture's reader and writer and the client's reader, in both styles; records over
// HTTP; ids by their low 32 bits; faults as their classes; the error texts.

#include "model/OrvelaHelpers.h"
#include "modules/dbserver/ServerNamespaces.h"
#include "modules/dbserver/tests/ServerTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace orvelasoap;
using platform::net::SoapBinding;
using platform::net::SoapKind;
using platform::net::SoapOperation;
using platform::net::SoapStyle;
using platform::net::SoapUse;

namespace {

// A value of every field, different per field, with the characters XML must escape.
SoapValue Filled(const QString& Type, int& Seed, int Depth = 0)
{
    // Seed is shared by reference across the whole recursion and grows on each call, containers
    // included. Starting from 0, a record takes 1 and its first field 2, so two fields swapped by
    // a reader or writer show up as a difference.
    ++Seed;
    switch (platform::net::ScalarKind(Type)) {
    // The low 32 bits are 5 for each Seed and the rest differs: Seed 2 gives 8589934597. A value
    // cut to 32 bits anywhere on the way would come back as 5.
    case SoapKind::Long: return SoapValue::Long(4294967296LL * Seed + 5);
    case SoapKind::Int: return SoapValue::Int(-7 * Seed);
    // Values above 300 do not fit into a byte, so a short handled as a byte is noticed.
    case SoapKind::Short: return SoapValue::Short(int16_t(300 + Seed));
    case SoapKind::Byte: return SoapValue::Byte(int8_t(-Seed));
    case SoapKind::Boolean: return SoapValue::Boolean(Seed % 2 == 0);
    // An eighth is exact in binary, so the comparison after the trip through text needs no
    // tolerance.
    case SoapKind::Double: return SoapValue::Double(Seed + 0.125);
    // Besides markup characters, the text has umlauts, a line break with carriage return, a tab
    // and a trailing space. XML parsers turn a raw CR LF into LF, so the writer has to escape the
    // carriage return for the value to survive.
    case SoapKind::String: return SoapValue::String(QStringLiteral("Grüße <%1> & \"q\"\r\n\tEnde ").arg(Seed));
    // Summer and winter times of the test zone, in whole milliseconds.
    case SoapKind::DateTime: return SoapValue::DateTime(45000 + Seed * 97 + 0.5 + (Seed % 3) * 0.25);
    // The length is given explicitly because the first byte is a zero, which would otherwise end
    // the literal.
    case SoapKind::Base64Binary: return SoapValue::Base64(QByteArray("\x00\xff", 2) + QByteArray::number(Seed));
    default: break;
    }
    // What is not a scalar must be in the type table; the pointer is used without a check, so Type
    // has to be a known name.
    const platform::net::SoapTypeDef* def = ServerSoapTypes().Find(Type);
    if (def->IsArray()) {
        SoapValue a = SoapValue::Array(Type);
        // Arrays get two elements down to depth 2 and stay empty from depth 3 on, which also ends
        // the recursion for types that contain themselves. For a record at depth 0, an array field
        // is at 1 and its elements at 2, so arrays inside those elements are at 3 and empty.
        for (int i = 0; i < 2 && Depth < 3; ++i)
            a.Items.push_back(Filled(def->ItemType, Seed, Depth + 1));
        return a;
    }
    SoapValue r = SoapValue::Struct(Type);
    // AllFields includes the inherited fields, so a derived record is filled completely.
    for (const auto& f : ServerSoapTypes().AllFields(Type))
        r.AddField(f.Name, Filled(f.Type, Seed, Depth + 1));
    return r;
}

// The typed record of a type name: read into the C++ record and written back.
SoapValue ThroughRecord(const SoapValue& V)
{
    // The table is built once, on first use. A type name without a row yields an empty
    // std::function, and calling that throws, so a record added to the type table without a RECORD
    // line here fails the round trip test.
    static const QHash<QString, std::function<SoapValue(const SoapValue&)>> typed = [] {
        QHash<QString, std::function<SoapValue(const SoapValue&)>> t;
// Each entry converts the wire value to the C++ record R and back. A field that either conversion
// forgets is lost or reset, and the comparison with the original value fails.
#define RECORD_AS(Name, R) t.insert(QStringLiteral(Name), [](const SoapValue& v) { return ToSoap(FromSoapAs<R>(v)); })
#define RECORD(R) RECORD_AS(#R, R)
        RECORD(AlbumPar);
        RECORD(FilterProperty);
        RECORD(BaseFilter);
        RECORD(SortProperty);
        RECORD(PicFilter);
        // The wire name and the C++ type differ here, so both are spelled out; the same goes for
        // PictureSpec below.
        RECORD_AS("SearchMaskSpec", SearchMaskPar);
        RECORD(SearchOptions);
        RECORD(BatchResult);
        RECORD(LockResult);
        RECORD(CompositionItemPar);
        RECORD(CompositionPar);
        RECORD(ConfigPar);
        RECORD(FolderPar);
        RECORD(GroupPar);
        RECORD(MapPar);
        RECORD(PicCoord);
        RECORD(PicturePar);
        RECORD_AS("PictureSpec", PictureFormatPar);
        RECORD(PicFeaturePar);
        RECORD(ProjectPar);
        RECORD(RoutePar);
        RECORD(WaypointPar);
        RECORD(BoundingBox);
        RECORD(UserPar);
        RECORD(SoftwareVersion);
        RECORD(ThemePar);
#undef RECORD
#undef RECORD_AS
        return t;
    }();
    return typed.value(V.Type)(V);
}

QStringList RecordNames()
{
    QStringList names;
    // Arrays and faults are left out because neither has a row in ThroughRecord.
    for (const auto& d : ServerSoapTypes().All())
        if (!d.IsArray() && !d.Fault)
            names << d.Name;
    return names;
}

} // namespace

TEST(ServerRecords, TheTypeTableHoldsTheRecordsArraysAndFaults)
{
    // The table's records; the fault record AbstractServerException makes the 27th.
    EXPECT_EQ(RecordNames().size(), 26);
    EXPECT_TRUE(ServerSoapTypes().Find(QStringLiteral("AbstractServerException")));
    EXPECT_EQ(ServerFaultNames().size(), 16u);
    // Derivation matters for the field order checked below: LockResult lists the fields of
    // BatchResult ahead of its own.
    EXPECT_TRUE(ServerSoapTypes().Derives(QStringLiteral("PicFilter"), QStringLiteral("BaseFilter")));
    EXPECT_TRUE(ServerSoapTypes().Derives(QStringLiteral("LockResult"), QStringLiteral("BatchResult")));
    // Fields in declaration order, the base's first.
    QStringList fields;
    for (const auto& f : ServerSoapTypes().AllFields(QStringLiteral("LockResult")))
        fields << f.Name;
    EXPECT_EQ(fields, (QStringList{QStringLiteral("id"), QStringLiteral("statusCode"), QStringLiteral("modified")}));
    // The pointer is tested before IsArray is called, so a missing name is reported as a failure
    // and does not crash the run.
    for (const char* a : {"ArrayOfLong", "ArrayOfstring", "ArrayOfdouble", "ArrayOfFilterProperty", "ArrayOfSortProperty",
                          "ArrayOfSearchMaskSpec", "ArrayOfLockResult", "ArrayOfBatchResult", "ArrayOfConfigPar",
                          "ArrayOfCompositionItemPar", "ArrayOfPicCoord", "ArrayOfPicFeaturePar"})
        EXPECT_TRUE(ServerSoapTypes().Find(QLatin1String(a)) && ServerSoapTypes().Find(QLatin1String(a))->IsArray()) << a;
}

// The parameter is true for document/literal and false for rpc/encoded.
class ServerRecordsStyles : public testing::TestWithParam<bool> {};

TEST_P(ServerRecordsStyles, EveryRecordRoundTripsThroughClientAndFixtureCode)
{
    const bool literal = GetParam();
    SoapBinding b;
    b.Style = literal ? SoapStyle::Document : SoapStyle::Rpc;
    b.Use = literal ? SoapUse::Literal : SoapUse::Encoded;
    b.TypesNamespace = ServerTypesNamespace();
    b.Request = {ServerClientNamespace(), QStringLiteral("echo")};
    b.Response = {ServerClientNamespace(), QStringLiteral("echoResponse")};
    for (const QString& name : RecordNames()) {
        // The seed starts over for each record, so a record's values do not depend on its place in
        // the list and a failure can be reproduced alone.
        int seed = 0;
        const SoapValue v = Filled(name, seed);
        // The operation takes and returns the same type, so one definition serves request and
        // response.
        const SoapOperation op{QStringLiteral("echo"), {{QStringLiteral("value"), name}}, name};
        // The value passes through four stages: the client writes the request, the fixture reads
        // it, the fixture writes the answer and the client reads that. Comparing after each reader
        // shows which direction lost something.
        const QByteArray request = platform::net::WriteSoapRequest(ServerSoapTypes(), op, b, {v});
        const platform::net::SoapRequestReader reader(request);
        const auto parts = reader.ReadParts(ServerSoapTypes(), ServerTypesNamespace(), op);
        ASSERT_EQ(parts.size(), 1u);
        // Encoded messages name the type on the element itself. Literal ones do not, so the reader
        // has to take the type from the operation.
        EXPECT_EQ(parts[0].WireType, literal ? QString() : name);
        EXPECT_EQ(parts[0].Value, v) << name.toStdString();
        // The answer is written from what the fixture read, not from v, so the second comparison
        // covers the whole chain.
        const QByteArray answer = platform::net::WriteSoapResponse(ServerSoapTypes(), op, b, parts[0].Value);
        const SoapValue back = platform::net::ReadSoapResponse(answer, ServerSoapTypes(), op, b);
        EXPECT_EQ(back, v) << name.toStdString() << "\n" << answer.toStdString();
        EXPECT_EQ(ThroughRecord(back), v) << name.toStdString();
    }
}

TEST_P(ServerRecordsStyles, RecordsTravelOverHttp)
{
    ServerTestClient c(GetParam());
    const int64_t s = c.LogOn();
    // An album's options out and back.
    int seed = 0;
    // The same generator fills the typed records. The seed runs on through this test, so the later
    // records carry other values than the album.
    AlbumPar options = FromSoapAs<AlbumPar>(Filled(QStringLiteral("AlbumPar"), seed));
    c.Services->Albums().setOptions(s, c.Album, options);
    const AlbumPar album = c.Services->Albums().getById(s, c.Album);
    // The id, uuid and modification date are the server's to set, so they are taken over from its
    // answer. Every other field must come back as it was sent.
    options.id = c.Album;
    options.uuid = album.uuid;
    options.modified = album.modified;
    // Both sides are compared in their wire form, which covers all fields of the record at once.
    EXPECT_EQ(ToSoap(album), ToSoap(options));
    // Search options stored and loaded unchanged.
    const SearchOptions search = FromSoapAs<SearchOptions>(Filled(QStringLiteral("SearchOptions"), seed));
    const int64_t mask = c.Services->Albums().storeSearchMask(s, search);
    EXPECT_EQ(ToSoap(c.Services->Albums().loadSearchMask(s, mask)), ToSoap(search));
    // A picture with coordinates, child ids and absent dates, as the server keeps it.
    PicturePar picture = FromSoapAs<PicturePar>(Filled(QStringLiteral("PicturePar"), seed));
    // Removing one date checks that an absent value comes back absent and not as some default
    // date.
    picture.audioFileDate.reset();
    // The picture is put straight into the model, so this step checks the way from server to
    // client alone. It needs its AlbumOf entry to belong to the open album.
    c.Server.WithModel([&](albumserver::AlbumServerModel& m) {
        m.Pictures[picture.id] = picture;
        m.AlbumOf[picture.id] = c.Album;
        return 0;
    });
    EXPECT_EQ(ToSoap(c.Services->Pictures().getById(s, picture.id)), ToSoap(picture));
    // A waypoint sent, answered with its new id.
    WaypointPar w = FromSoapAs<WaypointPar>(Filled(QStringLiteral("WaypointPar"), seed));
    const int64_t route = c.Services->Routes().create(s, 0, QStringLiteral("{00000000-0000-0000-0000-000000000001}")).id;
    const WaypointPar added = c.Services->Waypoints().add(s, route, w);
    // The server assigns the waypoint's id; with that copied, the rest must equal what was sent.
    w.id = added.id;
    EXPECT_EQ(ToSoap(added), ToSoap(w));
    // Lock results of a batch: one record per id, the failed one with its code.
    const std::vector<LockResult> locks = c.Services->Albums().lockBatch(s, {c.Album, 999999});
    ASSERT_EQ(locks.size(), 2u);
    EXPECT_EQ(locks[0].statusCode, 0);
    EXPECT_TRUE(locks[0].modified.has_value());
    EXPECT_EQ(locks[1].id, 999999);
    EXPECT_EQ(locks[1].statusCode, 101);
    // Read last, so that it covers the calls made above.
    EXPECT_TRUE(c.Server.Violations().isEmpty()) << c.Server.Violations().join(u'\n').toStdString();
}

TEST_P(ServerRecordsStyles, ServerIdsAreTakenByTheirLowBits)
{
    ServerTestClient c(GetParam());
    const int64_t s = c.LogOn();
    // 4294967301 is 2^32 + 5, so its low 32 bits are 5.
    c.Server.WithModel([](albumserver::AlbumServerModel& m) { return m.AddAlbum(QStringLiteral("Groß"), 4294967301LL); });
    BaseFilter f;
    // Calls to the server use the full 64-bit id; the short form is for the model's side and could
    // not find this album.
    f.identifiers = {4294967301LL};
    const std::vector<int64_t> ids = c.Services->Albums().listIds(s, f);
    ASSERT_EQ(ids, std::vector<int64_t>{4294967301LL});
    EXPECT_EQ(ModelIds(ids), std::vector<int32_t>{5});
    EXPECT_EQ(ModelId(c.Services->Albums().getById(s, ids[0]).id), 5);
    // Model ids travel sign-extended.
    EXPECT_EQ(ServerId(-2), -2);
    // All 32 low bits set read as the signed value -1, which is how a negative model id returns
    // from its 64-bit form.
    EXPECT_EQ(ModelId(0xFFFFFFFFLL), -1);
}

TEST_P(ServerRecordsStyles, FaultsArriveAsTheirClasses)
{
    ServerTestClient c(GetParam());
    const int64_t s = c.LogOn();
    // An operation can be scripted together with its service, as here, or by its bare name, as
    // with rename below.
    c.Server.ScriptFault(QStringLiteral("Albums.getById"), 201);
    try {
        c.Services->Albums().getById(s, c.Album);
        ADD_FAILURE() << "no fault";
    } catch (const InstanceLockedException& e) {
        EXPECT_EQ(e.statusCode, 201);
        EXPECT_EQ(e.FaultName(), QStringLiteral("InstanceLockedException"));
        EXPECT_EQ(e.Message(), QStringLiteral("Bearbeitung gesperrt"));
    }
    c.Server.ScriptFault(QStringLiteral("rename"), 1101);
    try {
        c.Services->Albums().rename(s, c.Album, QStringLiteral("n"), QStringLiteral("d"));
        ADD_FAILURE() << "no fault";
    } catch (const InsufficientRightsException& e) {
        EXPECT_EQ(e.statusCode, 1101);
    }
    // The model's own rules: a lock of another session, an unknown session.
    const int64_t other = c.Services->Sessions().logon(c.Services->Sessions().requestAccess(), QByteArray(16, '\0'),
                                                       QStringLiteral("anna"), QStringLiteral("geheim"), 60);
    c.Services->Albums().lock(other, c.Album);
    EXPECT_THROW(c.Services->Albums().lock(s, c.Album), InstanceLockedException);
    try {
        c.Services->Albums().getById(123, c.Album);
        ADD_FAILURE() << "no fault";
    } catch (const SessionException& e) {
        EXPECT_EQ(e.statusCode, 802);
        EXPECT_EQ(DbResultText(e.statusCode), QStringLiteral("Ungültige Session"));
    }
    // Every fault class of the table arrives as itself.
    for (const int code : {101, 301, 401, 402, 403, 404, 405, 501, 601, 701, 703, 801}) {
        c.Server.ScriptFault(QStringLiteral("ping"), code);
        try {
            c.Services->Sessions().ping(s);
            ADD_FAILURE() << code;
        } catch (const AbstractServerException& e) {
            EXPECT_EQ(e.statusCode, code);
            EXPECT_EQ(e.FaultName(), albumserver::FaultNameOf(code));
        }
    }
}

// The names replace the index in the test's name, giving for example
// "Styles/ServerRecordsStyles.RecordsTravelOverHttp/RpcEncoded". They may hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Styles, ServerRecordsStyles, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& i) { return i.param ? "DocumentLiteral" : "RpcEncoded"; });

TEST(ServerErrorTexts, EveryCodeHasItsText)
{
    const struct {
        int Code;
        // The texts are UTF-8 in the source and are converted before comparing; the match is
        // exact, spelling and punctuation included.
        const char* Text;
    } table[] = {{0, "OK"},
                 {2, "Interner Fehler (database modul)"},
                 {101, "Objekt nicht gefunden"},
                 {102, "Ungültiges Argument (implementation error)"},
                 {103, "Ungültiger Status (implementation error)"},
                 {104, "Session bereits vorhanden"},
                 {201, "Bearbeitung gesperrt"},
                 {202, "Bearbeitung gesperrt"},
                 {203, "Nicht gesperrt"},
                 {204, "Objekt muss gesperrt sein (implementation error)"},
                 {301, "Album bereits vorhanden"},
                 {302, "Album wird bereits verwendet"},
                 {401, "Zyklische Mitglidschaft (Gruppe bereits enthalten)"},
                 {402, "Gruppe bereits vorhanden"},
                 {403, "Nutzer bereits vorhanden"},
                 {404, "Nutzer ist angemeldet"},
                 {405, "Falsches Passwort"},
                 {406, "Root-Accout darf keiner Gruppe zugewiesen werden"},
                 {407, "Root-Accout ist unveränderlich"},
                 {501, "Ungültige Filter Eigenschaft"},
                 {502, "Filter-Wert kann nicht ausgewertet werden"},
                 {503, "Ungültiger Filter-Status"},
                 {504, "Ungültige Filter-Option"},
                 {505, "Ungültige Sortiereigenschaften"},
                 {506, "Ungültige Sortieroptionen"},
                 {601, "Auserhalb des gültigen Bereichs"},
                 {701, "Anmeldung verweigert"},
                 {702, "Ungültiges Passwort"},
                 {703, "Nutzerbeschränkung überschritten"},
                 {801, "Session abgelaufen"},
                 {802, "Ungültige Session"},
                 {901, "Unbekanntes Aufnahme-Format"},
                 {1101, "Nicht genügend Rechte"},
                 {1201, "Speicher nicht vorhanden"},
                 {1202, "Speicher voll"},
                 {1301, "Nicht für Serienaufnahmen unterstützt"},
                 {1302, "Nur für Serienaufnahmen unterstützt"}};
    // The count guards the table itself: a row that is dropped by accident fails here instead of
    // silently going unchecked.
    EXPECT_EQ(std::size(table), 37u);
    for (const auto& row : table)
        EXPECT_EQ(DbResultText(row.Code), QString::fromUtf8(row.Text)) << row.Code;
    // Two codes share one text, so the text alone does not identify the code.
    EXPECT_EQ(DbResultText(201), DbResultText(202));
    // Codes without a text keep their number in the message. That holds above the known ranges,
    // for negative codes and for 1, which lies between two known ones.
    EXPECT_EQ(DbResultText(1000), QStringLiteral("Unknown error (DB:1000)"));
    EXPECT_EQ(DbResultText(-5), QStringLiteral("Unknown error (DB:-5)"));
    EXPECT_EQ(DbResultText(1), QStringLiteral("Unknown error (DB:1)"));
}
