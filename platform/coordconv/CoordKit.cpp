/*
 * Converts positions between WGS 84 and projected or geographic coordinate systems and lists the
 * EPSG systems, using PROJ. The kit creates one PROJ context at first need, and its converters
 * share ownership of it. Creating a converter resolves the target system and stores a list of PROJ
 * operations; converting runs them in order, inverting runs them backwards. Searches work on a
 * list of records copied out of the database beforehand. Most failures are thrown as
 * ECoordKitError, while an unknown EPSG code or an empty search gives a null pointer.
 */
#include "platform/coordconv/CoordKit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <proj.h>
#include <proj_experimental.h>

#include <cmath>
#include <map>
#include <vector>

namespace platform::coordconv {

namespace {

// Definition files are small; anything larger is no definition.
constexpr qint64 kMaxDefinitionSize = 1 << 20;

// PROJ answers with a null pointer where a name or text is absent; that becomes an empty string
// here.
QString Utf8(const char* text)
{
    return text ? QString::fromUtf8(text) : QString();
}

// One PROJ context per kit, shared by its handles, so that a handle kept longer than its
// kit still works.
class TProjContext {
public:
    TProjContext()
    {
        ctx_ = proj_context_create();
        if (!ctx_)
            throw ECoordKitError(QStringLiteral("The coordinate library cannot be started."));
        proj_log_level(ctx_, PJ_LOG_NONE);
        // Offline, whatever proj.ini or the environment say.
        proj_context_set_enable_network(ctx_, 0);
        // The cache keeps grid pieces fetched over the network, so it has no use while the network
        // is off.
        proj_grid_cache_set_enable(ctx_, 0);
        const char* database = proj_context_get_database_path(ctx_);
        // Pins the search path to the folder of the database that was found, so that grids and
        // other resource files come from the same place. Without a database the context still
        // exists, and coordconv_init reports the lack by returning false.
        if (database) {
            databaseFound_ = true;
            const QByteArray folder = QFile::encodeName(QFileInfo(QString::fromUtf8(database)).absolutePath());
            const char* paths[] = {folder.constData()};
            proj_context_set_search_paths(ctx_, 1, paths);
        }
    }
    ~TProjContext() { proj_context_destroy(ctx_); }
    // A copy would destroy the same context twice.
    TProjContext(const TProjContext&) = delete;
    TProjContext& operator=(const TProjContext&) = delete;

    PJ_CONTEXT* Get() const { return ctx_; }
    bool DatabaseFound() const { return databaseFound_; }

    // The context's last error as text.
    QString LastError() const
    {
        const int code = proj_context_errno(ctx_);
        return code ? Utf8(proj_context_errno_string(ctx_, code)) : QString();
    }

private:
    PJ_CONTEXT* ctx_ = nullptr;
    bool databaseFound_ = false;
};

using TContextPtr = std::shared_ptr<TProjContext>;

// Owns one PJ object.
class TPj {
public:
    TPj() = default;
    explicit TPj(PJ* p) : p_(p) {}
    ~TPj() { Reset(); }
    // The source is left null, so the PJ is destroyed once, by its last owner.
    TPj(TPj&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    TPj& operator=(TPj&& o) noexcept
    {
        // Without this test a self-move would destroy the object and then keep null.
        if (this != &o) {
            Reset();
            p_ = std::exchange(o.p_, nullptr);
        }
        return *this;
    }
    TPj(const TPj&) = delete;
    TPj& operator=(const TPj&) = delete;

    PJ* Get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    void Reset()
    {
        if (p_)
            proj_destroy(std::exchange(p_, nullptr));
    }

private:
    PJ* p_ = nullptr;
};

// Call this right after the failing PROJ call, since the reason is read from the context's last
// error. With a reason the message reads "what: reason", otherwise just what.
[[noreturn]] void Fail(const TProjContext& ctx, const QString& what)
{
    const QString reason = ctx.LastError();
    throw ECoordKitError(reason.isEmpty() ? what : what + QStringLiteral(": ") + reason);
}

bool IsGeographic(PJ_TYPE type)
{
    return type == PJ_TYPE_GEOGRAPHIC_2D_CRS || type == PJ_TYPE_GEOGRAPHIC_3D_CRS;
}

// Geocentric, vertical and compound systems are refused: the converters work on a pair of map or
// longitude/latitude coordinates.
bool IsUsableTarget(PJ* crs)
{
    const PJ_TYPE type = proj_get_type(crs);
    return type == PJ_TYPE_PROJECTED_CRS || IsGeographic(type);
}

// Looks at the first identifier only. No identifier, another authority or a code that is no number
// gives 0, so 0 means "no EPSG code known".
int32_t EpsgOf(PJ* object)
{
    const char* auth = proj_get_id_auth_name(object, 0);
    const char* code = proj_get_id_code(object, 0);
    if (!auth || !code || QString::fromUtf8(auth).compare(QLatin1String("EPSG"), Qt::CaseInsensitive) != 0)
        return 0;
    bool ok = false;
    const int32_t value = QString::fromUtf8(code).toInt(&ok);
    return ok ? value : 0;
}

// An operation with longitude/latitude and easting/northing order on both sides.
TPj Normalised(const TProjContext& ctx, TPj op, const QString& what)
{
    if (!op)
        Fail(ctx, what);
    // EPSG:4326 itself is defined with latitude first. The normalised operation is a new object
    // with longitude as x and latitude as y, and the one passed in is destroyed on return.
    TPj normal(proj_normalize_for_visualization(ctx.Get(), op.Get()));
    if (!normal)
        Fail(ctx, what);
    return normal;
}

// WGS84 to target with the datum shift PROJ finds best for each position.
TPj DatumShift(const TProjContext& ctx, PJ* target)
{
    TPj wgs84(proj_create(ctx.Get(), "EPSG:4326"));
    if (!wgs84)
        Fail(ctx, QStringLiteral("WGS 84 is missing from the coordinate database"));
    // The target may be projected. The single operation then holds both the datum shift and the
    // map projection, and its result is already easting and northing.
    return Normalised(ctx, TPj(proj_create_crs_to_crs_from_pj(ctx.Get(), wgs84.Get(), target, nullptr, nullptr)),
                      QStringLiteral("No conversion from WGS 84 to \"%1\"").arg(Utf8(proj_get_name(target))));
}

// The target's own map projection on longitude and latitude in degrees, taken as lying on
// the target's datum: the projection without datum shift.
TPj OwnProjection(const TProjContext& ctx, PJ* target)
{
    const QString what = QStringLiteral("No map projection of \"%1\"").arg(Utf8(proj_get_name(target)));
    TPj base(proj_crs_get_geodetic_crs(ctx.Get(), target));
    if (!base)
        Fail(ctx, what);
    // The forced variant also returns a datum where the system is defined on a datum ensemble, as
    // WGS 84 is in newer EPSG data.
    TPj datum(proj_crs_get_datum_forced(ctx.Get(), base.Get()));
    TPj cs(proj_create_ellipsoidal_2D_cs(ctx.Get(), PJ_ELLPS2D_LONGITUDE_LATITUDE, nullptr, 0));
    if (!datum || !cs)
        Fail(ctx, what);
    // Source and target now share one datum, so only the projection remains between them. For UTM
    // zone 32 (EPSG:32632), longitude 9 and latitude 0 give easting 500000 and northing 0.
    TPj lonLat(proj_create_geographic_crs_from_datum(ctx.Get(), "longitude/latitude", datum.Get(), cs.Get()));
    if (!lonLat)
        Fail(ctx, what);
    return Normalised(ctx, TPj(proj_create_crs_to_crs_from_pj(ctx.Get(), lonLat.Get(), target, nullptr, nullptr)), what);
}

class TProjConverter : public TKitConverter {
public:
    explicit TProjConverter(TContextPtr Ctx) : ctx(std::move(Ctx)) {}
    ~TProjConverter() override
    {
        // The operations need a living context to be destroyed. The shared reference in ctx is
        // released only after this body has run.
        steps.clear(); // before the context
    }

    TContextPtr ctx;
    // An empty list is valid and returns positions unchanged, as for WGS 84 itself.
    std::vector<TPj> steps; // applied in this order from WGS84
    TConverterInfo info;
};

// Holds finished records and no PROJ handles, so it does not depend on the context. The field next
// is the index of the record to hand out next.
class TProjSearch : public TKitSearch {
public:
    std::vector<TKitRecord> records;
    size_t next = 0;
};

PJ_COORD Run(TProjConverter& conv, const TKitPoint& in, double height, PJ_DIRECTION direction)
{
    // HUGE_VAL as the time coordinate tells PROJ that no time is given.
    PJ_COORD c = proj_coord(in.x, in.y, height, HUGE_VAL);
    const auto step = [&](PJ* op) {
        c = proj_trans(op, direction, c);
        // PROJ marks a failed conversion with infinite coordinates. Testing after every step stops
        // before the next operation works on them and reports the step that failed; the height is
        // not tested.
        if (!std::isfinite(c.xyzt.x) || !std::isfinite(c.xyzt.y)) {
            const int code = proj_errno(op);
            // The error stays on the operation until reset, so it is cleared after reading to keep
            // it out of later conversions.
            proj_errno_reset(op);
            const QString reason = code ? Utf8(proj_context_errno_string(conv.ctx->Get(), code)) : QString();
            throw ECoordKitError(reason.isEmpty()
                                     ? QStringLiteral("The position cannot be converted.")
                                     : QStringLiteral("The position cannot be converted: %1").arg(reason));
        }
    };
    // With a datum shift followed by a projection, the inverse must undo the projection first and
    // the shift second, hence the reversed walk.
    if (direction == PJ_FWD) {
        for (TPj& op : conv.steps)
            step(op.Get());
    } else {
        for (auto it = conv.steps.rbegin(); it != conv.steps.rend(); ++it)
            step(it->Get());
    }
    return c;
}

// A converter from another TProjKit passes too, which works because each converter carries its own
// context.
TProjConverter& Own(TKitConverter& conv)
{
    auto* own = dynamic_cast<TProjConverter*>(&conv);
    if (!own)
        throw ECoordKitError(QStringLiteral("The converter does not belong to this coordinate kit."));
    return *own;
}

class TProjKit : public TCoordKit {
public:
    bool coordconv_init(const QString& Folder) override
    {
        // fromNativeSeparators changes backslashes on Windows only, so they are replaced
        // beforehand on every platform. The folder serves to find definition files; it is not
        // passed to PROJ.
        folder_ = QDir::fromNativeSeparators(QString(Folder).replace(u'\\', u'/'));
        return Context()->DatabaseFound();
    }

    std::unique_ptr<TKitConverter> coordconv_createconv_epsg(int32_t Epsg, bool DatumShift) override
    {
        const TContextPtr& ctx = Context();
        auto conv = std::make_unique<TProjConverter>(ctx);
        // Code 0 stands for WGS 84: the converter gets names but no steps.
        if (Epsg == 0) {
            conv->info.GeographicName = QStringLiteral("WGS 84");
            conv->info.GeographicEpsg = 4326;
            return conv;
        }
        // A code PROJ does not know, or one of an unsuitable type, gives null here, while a bad
        // definition in coordconv_createconv_filename throws.
        TPj target(proj_create(ctx->Get(), QByteArray("EPSG:" + QByteArray::number(Epsg)).constData()));
        if (!target || !IsUsableTarget(target.Get()))
            return nullptr;
        Configure(*conv, target.Get(), DatumShift ? target.Get() : nullptr);
        return conv;
    }

    std::unique_ptr<TKitConverter> coordconv_createconv_filename(const QString& Prj, const QString& Geo) override
    {
        if (Prj.isEmpty() && Geo.isEmpty())
            return nullptr;
        const TContextPtr& ctx = Context();
        TPj prj = Prj.isEmpty() ? TPj() : Definition(Prj);
        TPj geo = Geo.isEmpty() ? TPj() : Definition(Geo);
        auto conv = std::make_unique<TProjConverter>(ctx);
        // Geo cannot be empty here, because the case of both names empty has already returned.
        if (!prj) {
            // Only the datum shift into the geographic system.
            if (!IsGeographic(proj_get_type(geo.Get())))
                throw ECoordKitError(QStringLiteral("\"%1\" is no geographic coordinate system.").arg(Geo));
            conv->steps.push_back(DatumShift(*ctx, geo.Get()));
            conv->info.GeographicName = Utf8(proj_get_name(geo.Get()));
            conv->info.GeographicEpsg = EpsgOf(geo.Get());
            conv->info.Kind = ckDatumShift;
            return conv;
        }
        // Only Geo has to be geographic; Prj may be either kind.
        if (geo && !IsGeographic(proj_get_type(geo.Get())))
            throw ECoordKitError(QStringLiteral("\"%1\" is no geographic coordinate system.").arg(Geo));
        // Prj alone means no datum shift: a projected system gives its projection, a geographic
        // one gives no steps.
        if (!geo) {
            Configure(*conv, prj.Get(), nullptr);
            return conv;
        }
        // Geo decides the datum. Its longitude and latitude go into the projection of Prj as if
        // they lay on that system's own datum, so no second shift takes place.
        conv->steps.push_back(DatumShift(*ctx, geo.Get()));
        conv->info.Kind = ckDatumShift;
        conv->info.GeographicName = Utf8(proj_get_name(geo.Get()));
        conv->info.GeographicEpsg = EpsgOf(geo.Get());
        // A geographic Prj beside a Geo adds nothing, and the datum shift stays the only step.
        if (proj_get_type(prj.Get()) == PJ_TYPE_PROJECTED_CRS) {
            conv->steps.push_back(OwnProjection(*ctx, prj.Get()));
            conv->info.Kind |= ckProjection;
            conv->info.ProjectedName = Utf8(proj_get_name(prj.Get()));
            conv->info.ProjectedEpsg = EpsgOf(prj.Get());
        }
        return conv;
    }

    TConverterInfo coordconv_converterinfo(const TKitConverter& Conv) override
    {
        // The cast only serves the signature of Own; the converter is read, not changed.
        return Own(const_cast<TKitConverter&>(Conv)).info;
    }

    TKitPoint coordconv_convert(TKitConverter& Conv, const TKitPoint& In) override
    {
        // The flat variants pass height 0 and drop the height that comes back.
        double height = 0;
        return Apply(Conv, In, 0, height, PJ_FWD);
    }

    TKitPoint coordconv_convert_3D(TKitConverter& Conv, const TKitPoint& In, double Height, double& HeightOut) override
    {
        return Apply(Conv, In, Height, HeightOut, PJ_FWD);
    }

    TKitPoint coordconv_invert(TKitConverter& Conv, const TKitPoint& In) override
    {
        double height = 0;
        return Apply(Conv, In, 0, height, PJ_INV);
    }

    TKitPoint coordconv_invert_3D(TKitConverter& Conv, const TKitPoint& In, double Height, double& HeightOut) override
    {
        return Apply(Conv, In, Height, HeightOut, PJ_INV);
    }

    std::unique_ptr<TKitSearch> coordconv_findfirst(const QString&, int Kind, TKitRecord& Record) override
    {
        // Cleared first, so a null result leaves an empty record. The unnamed text parameter does
        // not narrow the search.
        Record = TKitRecord();
        if (Kind != ekProjected && Kind != ekGeographic)
            return nullptr;
        const TContextPtr& ctx = Context();
        PROJ_CRS_LIST_PARAMETERS* params = proj_get_crs_list_parameters_create();
        PJ_TYPE type = Kind == ekProjected ? PJ_TYPE_PROJECTED_CRS : PJ_TYPE_GEOGRAPHIC_2D_CRS;
        // Points at the local type, which must live until the database query below is done.
        params->types = &type;
        params->typesCount = 1;
        params->allow_deprecated = 0;
        int count = 0;
        PROJ_CRS_INFO** list = proj_get_crs_info_list_from_database(ctx->Get(), "EPSG", params, &count);
        proj_get_crs_list_parameters_destroy(params);
        if (!list)
            Fail(*ctx, QStringLiteral("The coordinate systems cannot be listed"));
        // A system used in several areas comes once per area; it is one record whose area
        // names them all.
        auto search = std::make_unique<TProjSearch>();
        // Maps an EPSG code to its index in records, so that repeated codes are merged in place.
        std::map<int32_t, size_t> byCode;
        for (int i = 0; i < count; ++i) {
            bool ok = false;
            const int32_t code = QString::fromUtf8(list[i]->code).toInt(&ok);
            if (!ok || list[i]->deprecated)
                continue;
            const QString area = Utf8(list[i]->area_name);
            const auto known = byCode.find(code);
            if (known != byCode.end()) {
                TKitRecord& record = search->records[known->second];
                // Compares whole area names, since a plain substring test would find "Norway"
                // inside "Norway - onshore" and lose it. Areas "A", "B" and "A" again give "A; B".
                if (!area.isEmpty() && !record.Area.split(QStringLiteral("; ")).contains(area))
                    record.Area += (record.Area.isEmpty() ? QString() : QStringLiteral("; ")) + area;
                continue;
            }
            // The size before push_back is the index the new record will get.
            byCode.emplace(code, search->records.size());
            search->records.push_back({Utf8(list[i]->name), QStringLiteral("EPSG:%1").arg(code), code, area});
        }
        // The records hold their own copies of the texts, so the PROJ list can go.
        proj_crs_info_list_destroy(list);
        if (search->records.empty())
            return nullptr;
        // The first record is delivered here, so coordconv_findnext continues with index 1.
        Record = search->records[search->next++];
        return search;
    }

    bool coordconv_findnext(TKitSearch& Search, TKitRecord& Record) override
    {
        auto* own = dynamic_cast<TProjSearch*>(&Search);
        // At the end, or for a search of another kind, Record keeps its old content.
        if (!own || own->next >= own->records.size())
            return false;
        Record = own->records[own->next++];
        return true;
    }

private:
    static TKitPoint Apply(TKitConverter& Conv, const TKitPoint& In, double Height, double& HeightOut,
                           PJ_DIRECTION Direction)
    {
        // Run throws on failure, so HeightOut is written only after a successful conversion.
        const PJ_COORD c = Run(Own(Conv), In, Height, Direction);
        HeightOut = c.xyzt.z;
        return {c.xyzt.x, c.xyzt.y};
    }

    const TContextPtr& Context()
    {
        // Created on demand, so the kit also works without coordconv_init. If the constructor
        // throws, ctx_ stays null and the next call tries again.
        if (!ctx_)
            ctx_ = std::make_shared<TProjContext>();
        return ctx_;
    }

    // target: projected or geographic; datumTarget: the system to shift into (target
    // itself), or nil for the projection alone.
    void Configure(TProjConverter& conv, PJ* target, PJ* datumTarget)
    {
        const TProjContext& ctx = *conv.ctx;
        const bool projected = proj_get_type(target) == PJ_TYPE_PROJECTED_CRS;
        // One step is enough in both cases: a shift into a projected target already projects, and
        // adding OwnProjection would project twice. A geographic target without a shift needs no
        // step.
        if (datumTarget)
            conv.steps.push_back(DatumShift(ctx, datumTarget));
        else if (projected)
            conv.steps.push_back(OwnProjection(ctx, target));
        conv.info.Kind = (projected ? ckProjection : 0) | (datumTarget ? ckDatumShift : 0);
        if (projected) {
            conv.info.ProjectedName = Utf8(proj_get_name(target));
            conv.info.ProjectedEpsg = EpsgOf(target);
            // The base system only supplies names; if PROJ gives none, the geographic fields keep
            // their defaults.
            TPj base(proj_crs_get_geodetic_crs(ctx.Get(), target));
            if (base) {
                conv.info.GeographicName = Utf8(proj_get_name(base.Get()));
                conv.info.GeographicEpsg = EpsgOf(base.Get());
            }
        } else {
            conv.info.GeographicName = Utf8(proj_get_name(target));
            conv.info.GeographicEpsg = EpsgOf(target);
        }
    }

    // A system from a definition file or an "<authority>:<code>" name.
    TPj Definition(const QString& name)
    {
        static const QRegularExpression authorityCode(QStringLiteral("^[A-Za-z][A-Za-z0-9_-]*:[A-Za-z0-9_.-]+$"));
        const QString path = QString(name).replace(u'\\', u'/');
        // Relative names are looked up in the kit's folder once it is set, otherwise in the
        // working directory.
        const QString file = QDir::isRelativePath(path) && !folder_.isEmpty() ? QDir(folder_).filePath(path) : path;
        QByteArray text;
        QFileInfo info(file);
        // An existing file wins over the authority form: "EPSG:25832" is taken as a code only if
        // no file of that name is found.
        if (info.isFile()) {
            if (info.size() > kMaxDefinitionSize)
                throw ECoordKitError(QStringLiteral("\"%1\" is too large for a definition file.").arg(file));
            QFile f(file);
            if (!f.open(QIODevice::ReadOnly))
                throw ECoordKitError(QStringLiteral("The definition file \"%1\" cannot be read: %2").arg(file, f.errorString()));
            text = f.readAll().trimmed();
        } else if (authorityCode.match(name).hasMatch()) {
            text = name.toUtf8();
        } else {
            throw ECoordKitError(QStringLiteral("The definition file \"%1\" does not exist.").arg(file));
        }
        return FromText(text, name);
    }

public:
    // The system the definition Text names, as a definition file that holds it gives it.
    TDefinedSystem SystemOfText(const QByteArray& Text)
    {
        // Trimmed just as file content is, because DefinitionForm looks at the first character.
        // FromText throws rather than return null, so the fields can be read directly.
        const TPj crs = FromText(Text.trimmed(), QStringLiteral("The definition"));
        return {Utf8(proj_get_name(crs.Get())), EpsgOf(crs.Get()), proj_get_type(crs.Get()) == PJ_TYPE_PROJECTED_CRS};
    }

private:
    // The forms a definition takes: "<authority>:<code>", a PROJ string or WKT. Other text
    // is refused before PROJ takes it for a name and searches its whole database.
    static bool DefinitionForm(const QByteArray& text)
    {
        static const QRegularExpression authorityCode(QStringLiteral("^[A-Za-z][A-Za-z0-9_-]*:[A-Za-z0-9_.-]+$"));
        // A keyword followed by an opening bracket, such as "PROJCS[" or "GEOGCRS (", is enough;
        // PROJ does the real parsing.
        static const QRegularExpression wkt(QStringLiteral("^[A-Za-z][A-Za-z0-9_]*\\s*[\\[(]"));
        const QString t = QString::fromUtf8(text);
        return text.startsWith('+') || text.startsWith("proj=") || authorityCode.match(t).hasMatch() ||
               wkt.match(t).hasMatch();
    }

    TPj FromText(const QByteArray& text, const QString& name)
    {
        if (!DefinitionForm(text))
            throw ECoordKitError(QStringLiteral("\"%1\" holds no projected or geographic coordinate system.").arg(name));
        const TContextPtr& ctx = Context();
        // For "+proj=utm +zone=32" this first try gives an operation, so the text is parsed again
        // with " +type=crs" added to get a system.
        TPj crs(proj_create(ctx->Get(), text.constData()));
        // A PROJ string without its type describes an operation, not a system.
        if (crs && !proj_is_crs(crs.Get()) && text.startsWith('+'))
            crs = TPj(proj_create(ctx->Get(), QByteArray(text + " +type=crs").constData()));
        // Catches text that PROJ cannot read as well as systems of an unsuitable type.
        if (!crs || !IsUsableTarget(crs.Get()))
            throw ECoordKitError(QStringLiteral("\"%1\" holds no projected or geographic coordinate system.").arg(name));
        return crs;
    }

    TContextPtr ctx_;
    QString folder_;
};

} // namespace

std::unique_ptr<TCoordKit> CreateProjKit()
{
    return std::make_unique<TProjKit>();
}

TDefinedSystem DefinedSystem(TCoordKit& Kit, const QByteArray& Text)
{
    // Reading definition texts is not part of TCoordKit, so the concrete kit is needed and another
    // kind is refused.
    auto* kit = dynamic_cast<TProjKit*>(&Kit);
    if (!kit)
        throw ECoordKitError(QStringLiteral("The kit reads no definition texts."));
    return kit->SystemOfText(Text);
}

} // namespace platform::coordconv
