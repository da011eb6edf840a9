/*
 * Implements the coordinate conversion object: it rewrites angles between four notations,
 * transforms points to and from WGS84 and answers queries on a list of known coordinate systems.
 * The kit in kit_ does the geodetic work; this class keeps one current converter, one running
 * search and one preset list. InitTransformer sets the folder and fills the presets, from a shared
 * list, PreSet.dat or a fresh enumeration, and the list queries raise before that. One of the
 * ConfigTransformer calls must succeed before a point can be transformed. The preset list is
 * shared and constant, so a change builds a new list and swaps the pointer.
 */
#include "kartiva/gps/CoordConv.h"

#include "kartiva/gps/DlgCoordConv.h"
#include "kartiva/gps/GPSCoordSys.h"
#include "platform/com/ComServ.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cmath>

using namespace platform::coordconv;

const char* const STransformerNotInitialised = "Transformer not initialised!";
const char* const SCouldNotCreatePreSetList = "Could not create correct PreSet list!";
const char* const SCoordConvSource = "CoordConv";

namespace {

// Nothing refers to this object by name; it exists for what its constructor does while the library
// loads. With the apartment model COM calls an object on the thread of its apartment, and
// accordingly the methods below take no locks.
const TComClassRegistration<TCoordConv> coordConvClass({CLSID_CoordConv, QStringLiteral("KartivaGPS.CoordConv"),
                                                        QStringLiteral("CoodConv Objekt"), TThreadingModel::tmApartment,
                                                        TClassInstancing::ciMultiInstance, LIBID_KartivaGPS,
                                                        QString::fromLatin1(SKartivaGPSVersion)});

[[noreturn]] void RaiseCoordConv(const char* message)
{
    throw EOleException(QString::fromLatin1(message), E_FAIL, QString::fromLatin1(SCoordConvSource));
}

// The installation's data folder: share/fotarium beside an installed library, else the
// library's own folder (a development build).
QString DataFolder()
{
    // The address of a function in this library leads to the library's own file, not to the
    // program that loaded it.
    const QString module = platform::com::ModulePath(reinterpret_cast<const void*>(&DefaultPresetFolder));
    const QString folder = QFileInfo(module).absolutePath();
    // Two depths are tried because libraries may sit in an architecture folder: /usr/lib reaches
    // /usr/share/fotarium by the first path, /usr/lib/x86_64-linux-gnu by the second.
    for (const char* up : {"/../share/fotarium", "/../../share/fotarium"}) {
        const QString share = QDir::cleanPath(folder + QLatin1String(up));
        if (QFileInfo(share).isDir())
            return share;
    }
    return folder;
}

// PreSet.dat of a definition folder. The library's own folder may be read-only (an
// installation): then the file goes to the user's cache folder, unless it is there already.
QString PresetFileOf(const QString& folder, bool defaultFolder)
{
    // The name is appended directly, so folder must end with a slash; InitTransformer sees to
    // that.
    const QString file = folder + QStringLiteral("PreSet.dat");
    // A folder named by the caller is kept even if it cannot be written; only the default folder
    // is redirected to the cache.
    if (!defaultFolder || QFileInfo::exists(file))
        return file;
    // The result is not needed: if the folder could not be made, the isDir test below fails and
    // the cache is used.
    QDir().mkpath(folder);
    const QFileInfo info(folder);
    if (info.isDir() && info.isWritable())
        return file;
    const QString cache =
        QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/fotarium/Presets");
    QDir().mkpath(cache);
    return cache + QStringLiteral("/PreSet.dat");
}

// value in fixed notation with intDigits integer digits (zero-filled) and decimals
// decimals, without sign; the notation's digit groups are read off by position. A value
// that needs more integer digits does not fit the notation.
QString FixedDigits(double value, int intDigits, int decimals, bool& negative)
{
    // NaN and infinity would print as letters, which the reading by position would take for
    // digits.
    if (!std::isfinite(value))
        throw Exception(QStringLiteral("The value %1 is no angle.").arg(value));
    negative = value < 0;
    // The width counts the decimal point: -73045.5 with 7 and 3 gives 11 characters,
    // "0073045.500", and negative is set.
    const QString text = QString::asprintf("%0*.*f", intDigits + 1 + decimals, decimals, std::fabs(value));
    // The printed width is a minimum, so a value that is too large shows as a longer text:
    // 10000000 would give 12 characters and shift each field by one.
    if (text.size() != intDigits + 1 + decimals)
        throw Exception(QStringLiteral("The value %1 does not fit the notation.").arg(value, 0, 'f', decimals));
    return text;
}

int DigitsAt(const QString& text, qsizetype from, qsizetype count)
{
    return text.mid(from, count).toInt();
}

// |m| rounded half to even, split into degrees, minutes, seconds and thousandths.
struct TSplitAngle {
    // The sign is kept apart because the degrees cannot carry it: for minus half a degree they are
    // 0.
    bool negative;
    int64_t degrees, minutes, seconds, thousandths;
};

TSplitAngle Split(double m)
{
    // The limit lies just below 2^53, up to which a double holds every whole number exactly, and
    // well inside the range of int64_t.
    if (!std::isfinite(m) || std::fabs(m) > 9.0e15)
        throw Exception(QStringLiteral("The value %1 is no angle.").arg(m));
    const bool negative = !(m >= 0);
    const auto n = int64_t(std::nearbyint(std::fabs(m)));
    // 27045500 thousandths give 7 degrees, 450 % 60 = 30 minutes, 27045 % 60 = 45 seconds and 500
    // thousandths.
    return {negative, n / 3600000, (n / 60000) % 60, (n / 1000) % 60, n % 1000};
}

// Rounds by printing with that many decimals and reading the text back.
double RoundedTo(double value, int decimals)
{
    if (!std::isfinite(value))
        throw Exception(QStringLiteral("The value %1 is no angle.").arg(value));
    return QString::number(value, 'f', decimals).toDouble();
}

void ClearTexts(QString& a, QString& b, QString& c, QString& d)
{
    a.clear();
    b.clear();
    c.clear();
    d.clear();
}

void RecordTexts(const TKitRecord& record, QString& fileName, QString& name, QString& epsg, QString& area)
{
    fileName = record.FileName;
    name = record.Name;
    epsg = QString::number(record.Epsg);
    area = record.Area;
}

} // namespace

// Ends with a slash, as PresetFileOf expects.
QString DefaultPresetFolder()
{
    return DataFolder() + QStringLiteral("/Presets/");
}

// An empty list becomes an empty Variant, since its upper bound would be -1. Callers must be ready
// for a result that is no array; TextsOf reads it back as an empty list.
Variant TextArray(const QStringList& List)
{
    if (List.isEmpty())
        return Variant();
    SafeArray array = SafeArray::Create1(VT_BSTR, 0, int32_t(List.size()) - 1);
    for (qsizetype i = 0; i < List.size(); ++i)
        array.Put({int32_t(i)}, Variant(List[i]));
    return Variant(std::move(array));
}

QStringList TextsOf(const Variant& List)
{
    QStringList texts;
    // A caller may pass the array by reference, so the reference is followed before the type is
    // tested. Anything that is no array counts as an empty list.
    const Variant v = List.Deref();
    if (!v.IsArray())
        return texts;
    for (const Variant& e : v.Array().Elements())
        texts << e.AsString();
    return texts;
}

TCoordConv::TCoordConv() : TCoordConv(CreateProjKit()) {}

TCoordConv::TCoordConv(std::unique_ptr<TCoordKit> Kit) : kit_(std::move(Kit)) {}

// The search and the converter came from the kit, so they are released while kit_ still exists.
// Giving up presets_ drops this object's share only; other holders keep the list.
TCoordConv::~TCoordConv()
{
    search_.reset();
    converter_.reset();
    presets_.reset();
}

void TCoordConv::NotInitialised() const
{
    RaiseCoordConv(STransformerNotInitialised);
}

const TCoordPresetList& TCoordConv::RequirePresets() const
{
    if (!presets_)
        throw EOleException(QStringLiteral("The coordinate presets are not loaded: InitTransformer comes first."), E_FAIL,
                            QString::fromLatin1(SCoordConvSource));
    return *presets_;
}

// ---------------------------------------------------------------------------------------
// Notations

double TCoordConv::FormatWGS84(double src, int32_t srcTyp, int32_t destTyp)
{
    // Equal notations return the value untouched, without rounding or a check. Otherwise the first
    // switch brings the source to thousandths of a second and the second one writes the target
    // from there.
    if (srcTyp == destTyp)
        return src;
    // Thousandths of an arc second. The fixed notations are read off by position, so the
    // locale's decimal separator does not change the result.
    double m = 0;
    bool negative = false;
    switch (srcTyp) {
    case WGS84_TS:
        m = src;
        break;
    case WGS84_GMS: {
        const QString t = FixedDigits(src, 7, 3, negative); // DDDMMSS.sss
        // For "0073045.500" this adds 45000 + 500 + 30 * 60000 + 7 * 3600000 = 27045500; position
        // 7 is the point. The fields are summed without a range check, so seconds printed as
        // 60.000 by rounding still give the right angle.
        m = DigitsAt(t, 5, 2) * 1000.0 + DigitsAt(t, 8, 3) + DigitsAt(t, 3, 2) * 60000.0 + DigitsAt(t, 0, 3) * 3600000.0;
        if (negative)
            m = -m;
        break;
    }
    case WGS84_G:
        m = src * 1000 * 60 * 60;
        break;
    case WGS84_GM: {
        const QString t = FixedDigits(src, 5, 5, negative); // DDDMM.mmmmm
        // The eight characters from position 3 are the minutes with their decimals. The last
        // decimal is worth 0.6 thousandths of a second, which limits the precision of this
        // notation.
        m = t.mid(3, 8).toDouble() * 60000.0 + DigitsAt(t, 0, 3) * 3600000.0;
        if (negative)
            m = -m;
        break;
    }
    default:
        // An unknown source notation counts as angle 0, and an unknown target returns 0 below;
        // neither raises.
        m = 0;
    }

    switch (destTyp) {
    case WGS84_TS:
        return m;
    case WGS84_GMS: {
        const TSplitAngle a = Split(m);
        // 7 degrees, 30 minutes and 45.5 seconds become 70000 + 3000 + 45 + 0.5 = 73045.5.
        const double packed = double(a.degrees * 10000 + a.minutes * 100 + a.seconds) + double(a.thousandths) / 1000;
        return a.negative ? -packed : packed;
    }
    case WGS84_G:
        // Seven decimals of a degree are steps of 0.36 thousandths of a second, finer than the
        // internal unit.
        return RoundedTo(m / 3600000, 7);
    case WGS84_GM: {
        const TSplitAngle a = Split(m);
        const double minutes = double(a.minutes) + double(a.seconds) / 60 + double(a.thousandths) / 60000;
        // 7 degrees, 30 minutes and 45.5 seconds give "007" and "30.75833", together 730.75833.
        // The largest possible minutes, 59.9999833, print as 59.99998, so rounding cannot produce
        // 60 minutes.
        const QString text = QStringLiteral("%1").arg(a.degrees, 3, 10, QChar(u'0')) +
                             QString::asprintf("%08.5f", minutes);
        const double packed = text.toDouble();
        return a.negative ? -packed : packed;
    }
    default:
        return 0;
    }
}

// ---------------------------------------------------------------------------------------
// Converters

void TCoordConv::InitTransformer(const QString& path)
{
    const bool defaultFolder = path.isEmpty();
    QString folder = defaultFolder ? DefaultPresetFolder() : QString(path).replace(u'\\', u'/');
    if (!folder.endsWith(u'/'))
        folder += u'/';
    folder_ = folder;
    presetFile_ = PresetFileOf(folder_, defaultFolder);
    // The kit must know the folder before UpdatePreSets enumerates the definitions in it.
    kit_->coordconv_init(folder_);
    if (QFileInfo::exists(presetFile_)) {
        // A list already shared for this file spares reading it again.
        if (TCoordPresetsPtr shared = SharedPresets(presetFile_)) {
            presets_ = std::move(shared);
            return;
        }
        try {
            // LoadPreSets stores what it has read before it raises, so presets_ is set even when
            // the error is swallowed here. Such a partial list is not shared.
            LoadPreSets(presetFile_, true);
        } catch (const Exception&) {
            // A damaged PreSet.dat leaves the entries read before the damage.
        }
        return;
    }
    // Without a file the list is built from the definitions and saved. Errors of this path reach
    // the caller.
    UpdatePreSets();
}

// Accepts a plain decimal number only; an empty text or one with a prefix gives false. In that
// case converter_ is left as it was, so the callers reset it first.
bool TCoordConv::CreateFromCode(const QString& code, bool datumShift)
{
    bool isNumber = false;
    const int32_t number = code.toInt(&isNumber, 10);
    if (!isNumber)
        return false;
    try {
        converter_ = kit_->coordconv_createconv_epsg(number, datumShift);
    } catch (const Exception&) {
        converter_.reset();
    }
    return bool(converter_);
}

bool TCoordConv::ConfigTransformerFromEPSG(const QString& epsg, bool withGeoDatum)
{
    converter_.reset();
    QString code;
    // The text may name a coordinate system or be a code already; what CoordSysToEpsg does not
    // resolve is tried as the code itself.
    if (!CoordSysToEpsg(epsg, code))
        code = epsg;
    return CreateFromCode(code, withGeoDatum);
}

// The former converter is gone even if the new one fails, so false leaves the object without a
// converter.
bool TCoordConv::ConfigTransformerFromFile(const QString& filenamePrj, const QString& filenameGeo)
{
    converter_.reset();
    try {
        converter_ = kit_->coordconv_createconv_filename(filenamePrj, filenameGeo);
    } catch (const Exception&) {
        converter_.reset();
    }
    return bool(converter_);
}

bool TCoordConv::ConfigTransformerFromDialog(QString& epsg)
{
    converter_.reset();
    QString code;
    if (!CoordSysToEpsg(epsg, code))
        code = epsg;
    QString chosen = code;
    bool result = ShowCoordConvDialog(this, chosen);
    epsg = result ? chosen : code;
    // After a cancel the code passed in is used again. With a code present the result therefore
    // tells whether a converter was created, not whether the user confirmed.
    if (!epsg.isEmpty())
        result = CreateFromCode(epsg, true);
    return result;
}

TKitPoint TCoordConv::Convert(bool ToWGS84, const TKitPoint& In, double Height, double& HeightOut)
{
    HeightOut = 0;
    // Height 0 takes the plane conversion and leaves HeightOut at 0. The caller must have checked
    // converter_, which is dereferenced here.
    if (Height == 0)
        return ToWGS84 ? kit_->coordconv_invert(*converter_, In) : kit_->coordconv_convert(*converter_, In);
    return ToWGS84 ? kit_->coordconv_invert_3D(*converter_, In, Height, HeightOut)
                   : kit_->coordconv_convert_3D(*converter_, In, Height, HeightOut);
}

bool TCoordConv::TransformFromWGS84(double lat, double lon, double alt, double& x, double& y, double& z)
{
    x = y = z = 0;
    // Stands outside the try block, so a missing converter raises instead of being reported as
    // false like a failed conversion.
    if (!converter_)
        NotInitialised();
    try {
        // A missing altitude converts as the plain position.
        double height = 0;
        // The kit takes x before y, so the longitude goes first although the parameters start with
        // the latitude.
        const TKitPoint out = Convert(false, {lon, lat}, std::isnan(alt) ? 0 : alt, height);
        x = out.x;
        y = out.y;
        z = height;
        return true;
    } catch (const Exception&) {
        x = y = z = 0;
        return false;
    }
}

bool TCoordConv::TransformToWGS84(double x, double y, double z, double& lat, double& lon, double& alt)
{
    lat = lon = alt = 0;
    if (!converter_)
        NotInitialised();
    double height = 0;
    // Errors of the kit pass on to the caller here, with the results still 0 from above.
    const TKitPoint out = Convert(true, {x, y}, z, height);
    lon = out.x;
    lat = out.y;
    alt = height;
    return true;
}

bool TCoordConv::TransformerInfo(QString& coordSysPrj, QString& epsgPrj, QString& coordSysGeo, QString& epsgGeo,
                                 bool& doPrj, bool& doGeo)
{
    ClearTexts(coordSysPrj, epsgPrj, coordSysGeo, epsgGeo);
    doPrj = doGeo = false;
    if (!converter_)
        NotInitialised();
    const TConverterInfo info = kit_->coordconv_converterinfo(*converter_);
    coordSysPrj = info.ProjectedName;
    epsgPrj = QString::number(info.ProjectedEpsg);
    coordSysGeo = info.GeographicName;
    epsgGeo = QString::number(info.GeographicEpsg);
    // Kind is a set of bits, so a converter can report a projection and a datum shift at once.
    doPrj = (info.Kind & ckProjection) != 0;
    doGeo = (info.Kind & ckDatumShift) != 0;
    return true;
}

// ---------------------------------------------------------------------------------------
// Enumeration

bool TCoordConv::GetFirstSupportedCS(TCSType csType, QString& fileName, QString& Name, QString& epsg, QString& area)
{
    // An object has one search at a time; starting a new one ends the former, even if nothing is
    // found.
    search_.reset();
    ClearTexts(fileName, Name, epsg, area);
    TKitRecord record;
    search_ = kit_->coordconv_findfirst(folder_, int(csType), record);
    if (!search_)
        return false;
    RecordTexts(record, fileName, Name, epsg, area);
    return true;
}

// The type parameter is ignored: the search keeps the type it was started with.
bool TCoordConv::GetNextSupportedCS(TCSType, QString& fileName, QString& Name, QString& epsg, QString& area)
{
    ClearTexts(fileName, Name, epsg, area);
    if (!search_)
        return false;
    TKitRecord record;
    if (!kit_->coordconv_findnext(*search_, record)) {
        // Dropping the finished search makes further calls return false until GetFirstSupportedCS
        // starts again.
        search_.reset();
        return false;
    }
    RecordTexts(record, fileName, Name, epsg, area);
    return true;
}

// ---------------------------------------------------------------------------------------
// Presets

bool TCoordConv::UpdatePreSets()
{
    // An empty list is set first, so that after a failed enumeration the queries find nothing
    // instead of raising.
    presets_ = std::make_shared<const TCoordPresetList>();
    auto list = std::make_shared<TCoordPresetList>();
    try {
        for (const TCSType kind : {CS_proj, CS_geogr}) {
            const QString csType = QString::number(int(kind));
            QString fileName, name, epsg, area;
            // Uses the object's own search_, so an enumeration that a caller has under way ends
            // here.
            for (bool more = GetFirstSupportedCS(kind, fileName, name, epsg, area); more;
                 more = GetNextSupportedCS(kind, fileName, name, epsg, area))
                list->push_back(MakeCoordinateSys(name, fileName, epsg, area, csType));
        }
    } catch (const Exception&) {
        search_.reset();
        RaiseCoordConv(SCouldNotCreatePreSetList);
    }
    // Sorting has to come before the assignment, after which the list is reachable only as
    // constant.
    SortPresets(*list);
    presets_ = std::move(list);
    return SavePreSets(QString());
}

bool TCoordConv::LoadPreSets(const QString& fileName, bool overrideData)
{
    const QString file = fileName.isEmpty() ? presetFile_ : fileName;
    auto list = std::make_shared<TCoordPresetList>();
    // Merging works on a copy, because other objects may hold the present list.
    if (presets_ && !overrideData)
        *list = *presets_;
    try {
        ReadPresetFile(file, *list);
    } catch (const Exception&) {
        // The entries read so far are kept although the error goes on to the caller;
        // InitTransformer relies on this.
        presets_ = std::move(list);
        throw;
    }
    presets_ = std::move(list);
    // A merged list holds more than the file does, so it must not be shared under the file's name.
    if (overrideData)
        SharePresets(file, presets_);
    return true;
}

// Returns false when there is no list yet, but raises when there is a list and no file name.
// Saving under another name leaves presetFile_ unchanged.
bool TCoordConv::SavePreSets(const QString& fileName)
{
    if (!presets_)
        return false;
    const QString file = fileName.isEmpty() ? presetFile_ : fileName;
    if (file.isEmpty())
        throw Exception(QStringLiteral("PreSet.dat has no folder before InitTransformer."));
    WritePresetFile(file, *presets_);
    // Sharing follows the write, so a failed write does not publish a list that differs from the
    // file.
    SharePresets(file, presets_);
    return true;
}

void TCoordConv::GetProjectionList(Variant& list)
{
    list = TextArray(PresetProjections(RequirePresets()));
}

void TCoordConv::GetDatumList(const QString& projection, Variant& list)
{
    list = TextArray(PresetDatums(RequirePresets(), projection));
}

void TCoordConv::GetEpsgList(Variant& list)
{
    list = TextArray(PresetEpsgCodes(RequirePresets()));
}

QString TCoordConv::GetArea(const QString& projection, const QString& datum)
{
    const TCoordinateSys* entry = FindPreset(RequirePresets(), projection, datum);
    // An unknown pair and an entry without an area both give an empty text; the same holds for the
    // other text queries below.
    return entry ? entry->Area : QString();
}

QString TCoordConv::GetEpsg(const QString& projection, const QString& datum)
{
    const TCoordinateSys* entry = FindPreset(RequirePresets(), projection, datum);
    return entry ? entry->Epsg : QString();
}

QString TCoordConv::SearchProjection(const QString& epsg)
{
    const TCoordinateSys* entry = FindPresetByEpsg(RequirePresets(), epsg);
    return entry ? entry->Projection : QString();
}

QString TCoordConv::SearchArea(const QString& epsg)
{
    const TCoordinateSys* entry = FindPresetByEpsg(RequirePresets(), epsg);
    return entry ? entry->Area : QString();
}

QString TCoordConv::SearchDatum(const QString& epsg)
{
    const TCoordinateSys* entry = FindPresetByEpsg(RequirePresets(), epsg);
    return entry ? entry->Datum : QString();
}

bool TCoordConv::IsEpsgSupported(const QString& epsg)
{
    // Tests the preset list only. ConfigTransformerFromEPSG does not consult it, so the two can
    // answer differently for the same code.
    return FindPresetByEpsg(RequirePresets(), epsg) != nullptr;
}

void TCoordConv::Search(const QString& searchTerm, Variant& epsgList)
{
    // No match gives an empty Variant, not an array without elements.
    epsgList = TextArray(SearchPresets(RequirePresets(), searchTerm));
}
