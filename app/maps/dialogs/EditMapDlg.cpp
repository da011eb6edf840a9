/*
 * Edits the description of one map and then stores that map as a global, album or project map.
 * ExecuteEditMapDlg sets up a TEditMapLogic around a map reader, lets Show load a working copy,
 * and then hands control to an installed runner or to the TEditMapDlg form. The form copies widget
 * values into the logic and calls its methods, which change the working description and report
 * back through OnChanged, upon which Refresh redraws the widgets. LoadingCount stops handlers from
 * writing while fields are being filled, and refreshing_ does the same for widget signals. Ok
 * passes the working description to the reader, and only then are files, album records and project
 * lists changed, with the old place given up last.
 */
#include "app/maps/dialogs/EditMapDlg.h"

#include "app/maps/calibrate/CalibrateMapDlg.h"

#include "app/core/AlbumModelHelpers.h"
#include "app/core/OrvelaGlobals.h"
#include "app/core/UserSettings.h"
#include "app/dialogs/DlgSelectDate.h"
#include "common/maps/coordsys/CoordSys.h"
#include "common/maps/description/KartivaMapDocument.h"
#include "common/maps/description/MapGeoreference.h"
#include "controls/skin/NewSkinedControls.h"
#include "controls/views/CategoryNodes.h"
#include "kartiva/gpsintf/KartivaGPS_TLB.h"
#include "model/DialogService.h"
#include "model/mapentries/MapEntry.h"
#include "model/widgets/CategoryTree.h"
#include "platform/com/StdVCL.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cmath>

// A description's GUID is compared with these without regard to case. The first selects the raster
// fields (corner coordinates), while the second and third both select the vector fields (offset,
// scale and rotation).
const char* const SRasterModuleGuid = "02E66535-802E-4D46-816D-16E29225B15A";
const char* const SVectorModuleGuid = "9E06C1AB-89BD-4D6D-A0DC-954A8B2DFA0D";
const char* const SCadModuleGuid = "9395D83F-D9A8-4350-A85E-EBD0AE645EDC";
// Stands as entry 0 of Projections. ShowCoordinateSystem treats position 0 like "not found" and
// ProjectionChanged tests for this text, so it has to stay the first entry and must not equal a
// real projection name.
const char* const SNoGeoreference = "< no georeference >";
const char* const SErrorCopyingMap = "Error copying map.";
const char* const SErrorLoadingMap = "Error loading map.";
// MRU keys of the vector boxes: one for each offset, and a third that the two scaling and the two
// rotation boxes have in common.
const char* const SOffsetXHistoryKey = "{82974255-AEED-4148-B5FE-EA04D2F62062}";
const char* const SOffsetYHistoryKey = "{99389BCA-1749-4B86-BAF4-2C1CFFC85DA5}";
const char* const SScalingHistoryKey = "{27E5BEB8-C7F9-4EBF-AE05-25375E2130B7}";

namespace {

const QString LfCr = QStringLiteral("\n\r");

// Indexed by half the number of a corner field, because x and y of a corner sit side by side:
// fields 4 and 5 both lead to entry 2, "bottom left corner". The form builds its rows in the same
// order, so this table and the cf constants must change together.
const char* const SCornerCaptions[4] = {"top left corner", "top right corner", "bottom left corner",
                                        "bottom right corner"};

// Under the default rounding mode ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int64_t RoundEven(double Value)
{
    return int64_t(std::nearbyint(Value));
}

// Group separators are left out so that a coordinate such as 734064.12 appears in its edit field
// as plain digits and a decimal sign.
QLocale UserLocale()
{
    QLocale L;
    L.setNumberOptions(QLocale::OmitGroupSeparator);
    return L;
}

QString FormatNumber(double Value, int Decimals)
{
    return UserLocale().toString(Value, 'f', Decimals);
}

// A number of a reference field; the conversion error for any other text.
double ParseNumber(const QString& Text)
{
    // The user's locale is tried before the C locale, so with a decimal comma both "12,5" and
    // "12.5" are accepted, and text valid in both takes the meaning of the user's locale. Empty
    // text fails as well, so a caller that allows blanks must test for them first.
    bool Ok = false;
    double V = UserLocale().toDouble(Text.trimmed(), &Ok);
    if (!Ok)
        V = QLocale::c().toDouble(Text.trimmed(), &Ok);
    if (!Ok)
        throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(Text));
    return V;
}

// The user's short date with a four-digit year, and the short form itself.
QStringList DateFormats()
{
    // With a short format of dd.MM.yy the result is dd.MM.yyyy followed by dd.MM.yy. A format that
    // already has four digits gives a single entry. DateText writes with the first entry, so what
    // it writes can be read back by ReadDate.
    const QString Short = QLocale().dateFormat(QLocale::ShortFormat);
    QString Long = Short;
    // Without this test a format that already holds "yyyy" would have each "yy" in it doubled.
    if (!Long.contains(QLatin1String("yyyy")))
        Long.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    return Long == Short ? QStringList{Long} : QStringList{Long, Short};
}

// Takes the first format that fits the whole text. If none fits, the result is an invalid date, so
// callers have to ask isValid before using it.
QDate ReadDate(const QString& Text)
{
    for (const QString& F : DateFormats())
        if (const QDate D = QLocale().toDate(Text, F); D.isValid())
            return D;
    return {};
}

QDateTime FromDateTime(TDateTime Value)
{
    const QDate Base(1899, 12, 30);
    const double Days = std::floor(Value);
    // Rounded to the nearest millisecond, since a binary fraction may lie just below the intended
    // time and truncation would then show the second before it.
    const qint64 Ms = qint64(std::llround((Value - Days) * 86400000.0));
    return QDateTime(Base.addDays(qint64(Days)), QTime(0, 0)).addMSecs(Ms);
}

// Reverse of FromDateTime: 1 January 1900, 06:00 is 2 days plus 21600000 / 86400000, which gives
// 2.25.
TDateTime ToDateTime(const QDateTime& Value)
{
    const QDate Base(1899, 12, 30);
    return double(Base.daysTo(Value.date())) + Value.time().msecsSinceStartOfDay() / 86400000.0;
}

// A date only (0 for anything else).
TDateTime ReadDateOnly(const QString& Text)
{
    // The value 0 doubles as "no date" throughout this dialog. Text with a time part matches none
    // of the plain date formats and therefore gives 0 here, unlike in ReadDateTime.
    const QDate D = ReadDate(Text.trimmed());
    return D.isValid() ? double(QDate(1899, 12, 30).daysTo(D)) : 0;
}

// A date with an optional time; raises the conversion error.
TDateTime ReadDateTime(const QString& Text)
{
    const QString T = Text.trimmed();
    const QLocale L;
    // A bare date is tried first and counts as midnight. Only when that fails are the date formats
    // combined with a time, seconds before minutes, so "01.02.2020 13:45" is matched by the "
    // HH:mm" variant of a day-first format.
    if (const QDate D = ReadDate(T); D.isValid())
        return double(QDate(1899, 12, 30).daysTo(D));
    for (const QString& Date : DateFormats())
        for (const char* Time : {" HH:mm:ss", " HH:mm"}) {
            const QDateTime DT = L.toDateTime(T, Date + QLatin1String(Time));
            if (DT.isValid())
                return ToDateTime(DT);
        }
    throw EConvertError(QStringLiteral("'%1' is not a valid date and time").arg(Text));
}

// Turns a one-dimensional variant array into texts. A variant that holds no array gives an empty
// list, so a converter call that filled in nothing simply offers no choices.
QStringList ArrayTexts(const Variant& List)
{
    QStringList Result;
    if (!List.IsArray())
        return Result;
    // The array supplies its own bounds and both are inclusive; it need not start at 0.
    const SafeArray& A = List.Array();
    for (int32_t i = A.LowBound(1); i <= A.HighBound(1); ++i)
        Result << A.Get({i}).AsString();
    return Result;
}

// The returned pointer is borrowed from Keep, so the caller must keep that variable alive for as
// long as it uses the result.
IXMLCoord_system* CoordSystem(IXMLKartivaMap* D, ComPtr<IXMLCoord_system>& Keep)
{
    Keep = D->Get_CoordinateSystem()->Get_coord_system();
    return Keep.Get();
}

// A static inside a function is created on first use, so there is no dependence on the order in
// which globals are initialised. While it is empty, ExecuteEditMapDlg shows the real form.
TEditMapRunner& Runner()
{
    static TEditMapRunner R;
    return R;
}

} // namespace

// Installs a replacement for the form and hands back the previous one, so that the caller can put
// it back later.
TEditMapRunner SetEditMapRunner(TEditMapRunner R)
{
    TEditMapRunner Old = std::move(Runner());
    Runner() = std::move(R);
    return Old;
}

// False until LoadDescription has set WorkingDescription. A GUID that matches none of the three
// constants makes this and IsVector both false, so callers must not treat one as the opposite of
// the other.
bool TEditMapLogic::IsRaster() const
{
    return WorkingDescription && WorkingDescription->Get_GUID().compare(QLatin1String(SRasterModuleGuid),
                                                                        Qt::CaseInsensitive) == 0;
}

bool TEditMapLogic::IsVector() const
{
    if (!WorkingDescription)
        return false;
    const QString G = WorkingDescription->Get_GUID();
    return G.compare(QLatin1String(SVectorModuleGuid), Qt::CaseInsensitive) == 0 ||
           G.compare(QLatin1String(SCadModuleGuid), Qt::CaseInsensitive) == 0;
}

// Page is an index into this list and also into the form's page stack, so the two must keep the
// same order. A multi-tile map offers just the first page, which keeps index 0 valid in both
// cases.
QStringList TEditMapLogic::OfferedPages() const
{
    if (MultiTile)
        return {QStringLiteral("Usage")};
    return {QStringLiteral("Usage"), QStringLiteral("Common"), QStringLiteral("Georeference"),
            QStringLiteral("Settings")};
}

// Gives the N of a "1 : N" label. At scale 10000, zooming out 4 times leads to 40000.
QString TEditMapLogic::ZoomOutText(int64_t Scale, int Factor)
{
    return QString::number(RoundEven(double(Factor) * double(Scale)));
}

// At scale 10000, zooming in 4 times leads to 2500, and 3 times to 3333 after rounding. A factor
// of 0 or less gives "0" instead of a division by zero.
QString TEditMapLogic::ZoomInText(int64_t Scale, int Factor)
{
    return QString::number(Factor > 0 ? RoundEven(double(Scale) / Factor) : 0);
}

// The value 0 becomes empty text, and the time is added only when it is not midnight. ReadDateTime
// accepts both forms, which allows LeaveDate to replace typed text with this result.
QString TEditMapLogic::DateText(TDateTime Value)
{
    if (Value == 0)
        return {};
    const QDateTime DT = FromDateTime(Value);
    QString Text = QLocale().toString(DT.date(), DateFormats().first());
    if (DT.time() != QTime(0, 0))
        Text += u' ' + DT.time().toString(QStringLiteral("HH:mm:ss"));
    return Text;
}

// OnChanged may be empty: Show runs before the form exists, and a runner need not set a handler.
void TEditMapLogic::Update()
{
    if (OnChanged)
        OnChanged();
}

// Borrowed from chosenMap_, and null while no section is chosen. Handlers test it before they
// write to a section.
IXMLMap* TEditMapLogic::ChosenMap() const
{
    return chosenMap_.Get();
}

// Must run before a runner or the form uses the logic. The projection list is filled ahead of
// LoadDescription because ShowCoordinateSystem looks up the stored projection in it.
void TEditMapLogic::Show()
{
    ++LoadingCount;
    Changed = false;
    try {
        Projections = QStringList{QString::fromLatin1(SNoGeoreference)};
        // Without a coordinate converter the list holds just the "no georeference" entry.
        if (ComPtr<ICoordConv> Conv = GetCoordConv()) {
            Variant List;
            Conv->GetProjectionList(List);
            Projections << ArrayTexts(List);
        }
        Projection = Projections.first();
        LoadDescription();
        Page = 0;
        SectionTab = 0;
    } catch (...) {
        // The counter has to be lowered on the way out of an exception too. If it stayed raised,
        // every handler that tests it would go on ignoring edits. The same pattern guards the
        // other loading methods.
        --LoadingCount;
        throw;
    }
    --LoadingCount;
    Update();
}

void TEditMapLogic::LoadDescription()
{
    ++LoadingCount;
    try {
        IXMLKartivaMap* Source = Reader->MapSchema.Get();
        // The description is written out as XML and loaded again, which gives a separate object.
        // Edits go there and leave the reader's MapSchema alone until Ok replaces it.
        WorkingDescription = LoadKartivaMap(GetKartivaMapXMLAbsolute(Source), Source->Get_Directory());
        Use = UseKind;
        // Both check boxes start from the same flag, but only the one that belongs to the final
        // use is taken back in ApplyChanges. A multi-tile map is never stored in the album folder.
        AlbumSaveInFolder = ProjectSaveInFolder = SaveInAlbumFolder && !MultiTile;
        SelectedProject = UseKind == mkProject ? ProjectId : -1;
        Page = 0;
        MapName = WorkingDescription->Get_Name();
        MapDescription = WorkingDescription->Get_Description();
        Entries.clear();
        const ComPtr<IXMLMapList> Maps = WorkingDescription->Get_MultiMap();
        // Index ties an entry to its item in MultiMap. Code that removes an item must correct this
        // number in the entries behind it, as DeleteSection does.
        for (int i = 0; i < Maps->GetCount(); ++i) {
            const ComPtr<IXMLMap> M = Maps->Get_Item(i);
            Entries.push_back({M->Get_ScaleOptions()->Get_Scale(), M->Get_Name(), i, M->Get_FromDate(),
                               M->Get_ToDate()});
        }
        // A map without sections leaves Chosen at -1, which is the state that the section handlers
        // test for.
        Chosen = -1;
        if (!Entries.empty())
            SelectSection(0);
        ShowCoordinateSystem();
    } catch (...) {
        --LoadingCount;
        throw;
    }
    --LoadingCount;
}

// The form passes the combo box index straight in. A value of -1 is allowed, since ShowMapSection
// turns it into "no section".
void TEditMapLogic::SelectSection(int ListIndex)
{
    Chosen = ListIndex;
    SectionTab = 0;
    ShowMapSection(ListIndex);
    Update();
}

// Fills the section's fields from the working description. An index outside Entries drops the
// chosen map, after which the name, date and scale handlers have nothing to write to. For a valid
// index the loading counter is raised, so that filling the fields does not count as an edit.
void TEditMapLogic::ShowMapSection(int ListIndex)
{
    if (ListIndex < 0 || ListIndex >= int(Entries.size())) {
        chosenMap_.Reset();
        return;
    }
    ++LoadingCount;
    try {
        const int Index = Entries[size_t(ListIndex)].Index;
        chosenMap_ = WorkingDescription->Get_MultiMap()->Get_Item(Index);
        IXMLMap* M = chosenMap_.Get();
        SectionName = M->Get_Name();
        SectionDescription = M->Get_Description();
        FromText = DateText(M->Get_FromDate());
        ToText = DateText(M->Get_ToDate());
        // The check box has no stored value of its own: it is on whenever at least one of the two
        // dates is set.
        RestrictValidity = !FromText.isEmpty() || !ToText.isEmpty();
        const ComPtr<IXMLScale> S = M->Get_ScaleOptions();
        const int64_t Scale = S->Get_Scale();
        ScaleText = QString::number(Scale);
        ZoomOut = int(S->Get_zoom_boundary()->Get_OutZoom());
        ZoomIn = int(S->Get_zoom_boundary()->Get_InZoom());
        ZoomOutLabel = ZoomOutText(Scale, ZoomOut);
        ZoomInLabel = ZoomInText(Scale, ZoomIn);
        // Raster and vector sections use different fields, and for any other module neither set is
        // filled.
        if (IsRaster()) {
            ZoomEnabled = true;
            const ComPtr<IXMLRasterTileList> Tiles = M->Get_RasterTile();
            // With no raster tile there is no reference to read, so all eight corner fields show 0
            // with two decimals.
            if (Tiles->GetCount() == 0) {
                for (QString& C : Corner)
                    C = FormatNumber(0, 2);
            } else {
                const ComPtr<IXMLGeo_pointList> Points = Tiles->Get_Item(0)->Get_Georeference()->Get_geo_point();
                for (int p = 0; p < Points->GetCount(); ++p) {
                    const ComPtr<IXMLGeo_point> P = Points->Get_Item(p);
                    int Field = -1;
                    // Point kinds 2 to 5 are top left, top right, bottom left and bottom right.
                    // RefChanged and DefaultGeoreference pass the same numbers when they write
                    // corners. Points of another kind are not shown.
                    switch (P->Get_Typ()) {
                    case 2: Field = cfTLX; break;
                    case 3: Field = cfTRX; break;
                    case 4: Field = cfBLX; break;
                    case 5: Field = cfBRX; break;
                    default: break;
                    }
                    // The y field of a corner directly follows its x field, which is why one field
                    // number is enough for both.
                    if (Field >= 0) {
                        Corner[Field] = FormatNumber(P->Get_X(), 2);
                        Corner[Field + 1] = FormatNumber(P->Get_Y(), 2);
                    }
                }
            }
        } else if (IsVector()) {
            // Vector maps have fixed zoom limits in this dialog: the spin boxes are disabled and
            // the labels computed above are replaced by constants.
            ZoomEnabled = false;
            ZoomInLabel = QStringLiteral("1");
            ZoomOutLabel = QStringLiteral("100000000");
            const ComPtr<IXMLVectorTileList> Tiles = M->Get_VectorTile();
            // Only the first area of the first tile is shown. A missing tile gives a null list,
            // which the next test handles in the same way as an empty one.
            ComPtr<IXMLGeo_areaList> Sections =
                Tiles->GetCount() > 0 ? Tiles->Get_Item(0)->Get_Georeference()->Get_TileSection() : nullptr;
            if (!Sections || Sections->GetCount() == 0) {
                // With no area present, a neutral reference is requested for the working
                // description: offset 0, scale 1, rotation 0. The fields below are set to the same
                // values, so what is shown agrees with what was passed on.
                ComputeVectorGeoreference(WorkingDescription.Get(), Index, 0, 0, 0, 1, 1, 0, 0);
                Vector[vfOffsetX] = Vector[vfOffsetY] = FormatNumber(0, 2);
                Vector[vfScaleX] = Vector[vfScaleY] = FormatNumber(1, 3);
                Vector[vfRotateX] = Vector[vfRotateY] = FormatNumber(0, 1);
            } else {
                const ComPtr<IXMLGeo_area> A = Sections->Get_Item(0);
                // RefChanged reads all six values back from these texts, so the number of decimals
                // chosen here also limits the precision that an edit stores.
                Vector[vfOffsetX] = FormatNumber(A->Get_OffsetX(), 2);
                Vector[vfOffsetY] = FormatNumber(A->Get_OffsetY(), 2);
                Vector[vfScaleX] = FormatNumber(A->Get_ScaleX(), 3);
                Vector[vfScaleY] = FormatNumber(A->Get_ScaleY(), 3);
                Vector[vfRotateX] = FormatNumber(A->Get_RotateX(), 1);
                Vector[vfRotateY] = FormatNumber(A->Get_RotateY(), 1);
            }
        }
    } catch (...) {
        --LoadingCount;
        throw;
    }
    --LoadingCount;
}

// Rebuilds projection, datum and area text from what the working description holds. It also serves
// as the undo step when the user declines a change, because ProjectionChanged and DatumChanged ask
// before they touch the stored system.
void TEditMapLogic::ShowCoordinateSystem()
{
    ++LoadingCount;
    try {
        ComPtr<IXMLCoord_system> Keep;
        IXMLCoord_system* CS = CoordSystem(WorkingDescription.Get(), Keep);
        // A positive EPSG number is used directly. Otherwise a code is looked up by name and zone,
        // and if Code is still empty after that, no projection is searched for.
        QString Code;
        if (CS->Get_EPSG() > 0)
            Code = QString::number(CS->Get_EPSG());
        else
            FindEpsgCode(CS->Get_Name(), CS->Get_Zone(), Code);
        const ComPtr<ICoordConv> Conv = GetCoordConv();
        const QString Name = Conv && !Code.isEmpty() ? Conv->SearchProjection(Code) : QString();
        const int Pos = Name.isEmpty() ? -1 : int(Projections.indexOf(Name));
        Datums.clear();
        Datum.clear();
        // Covers a projection that was not found (-1) as well as the "no georeference" entry at 0.
        // In the other branch Conv is certain to be set, because Name is only filled when there is
        // a converter.
        if (Pos <= 0) {
            Projection = Projections.value(0);
        } else {
            Projection = Name;
            Variant List;
            Conv->GetDatumList(Projection, List);
            Datums = ArrayTexts(List);
            const QString D = Conv->SearchDatum(Code);
            // A datum that the list does not offer leaves the choice empty, so the combo box shows
            // no selection.
            Datum = Datums.contains(D) ? D : QString();
        }
        AreaText = Conv && !Projection.isEmpty() && !Datum.isEmpty() ? Conv->GetArea(Projection, Datum) : QString();
    } catch (...) {
        --LoadingCount;
        throw;
    }
    --LoadingCount;
}

// Changes only the pending choice. UseKind, which ExecuteEditMapDlg reads after the dialog, is set
// in ApplyChanges.
void TEditMapLogic::SetUse(uint8_t Kind)
{
    Use = Kind;
    Update();
}

// Picking a project also switches the use to "project". An Id of -1, sent for a tree node that is
// no project, clears the selection but leaves the use as it is, and OkEnabled then refuses a
// project use.
void TEditMapLogic::SelectProject(int Id)
{
    SelectedProject = Id;
    if (Id >= 0)
        Use = mkProject;
    Update();
}

// Writes to the section as the user types. While fields are being loaded, or with no section
// chosen, the text stays in the field only.
void TEditMapLogic::SectionNameChanged()
{
    if (LoadingCount == 0 && ChosenMap())
        ChosenMap()->Set_Name(SectionName);
}

void TEditMapLogic::SectionDescriptionChanged()
{
    if (LoadingCount == 0 && ChosenMap())
        ChosenMap()->Set_Description(SectionDescription);
}

// Runs on each keystroke, so an unfinished date is stored as 0 until the text becomes a full date.
// The value goes to the section and to its entry, because CheckValidityOverlap compares the
// entries. A chosen map is taken to mean that Chosen is a valid index.
void TEditMapLogic::FromChanged()
{
    if (LoadingCount > 0 || !ChosenMap())
        return;
    const TDateTime V = ReadDateOnly(FromText);
    ChosenMap()->Set_FromDate(V);
    Entries[size_t(Chosen)].FromDate = V;
    // A date switches the restriction on, but clearing both fields does not switch it off again
    // here.
    if (!FromText.isEmpty() || !ToText.isEmpty())
        RestrictValidity = true;
    Update();
}

// Counterpart of FromChanged for the end date, with the same guards and the same two places to
// update.
void TEditMapLogic::ToChanged()
{
    if (LoadingCount > 0 || !ChosenMap())
        return;
    const TDateTime V = ReadDateOnly(ToText);
    ChosenMap()->Set_ToDate(V);
    Entries[size_t(Chosen)].ToDate = V;
    if (!FromText.isEmpty() || !ToText.isEmpty())
        RestrictValidity = true;
    Update();
}

// Brings a finished date field into the standard form and stores its value. With a day-first
// format, "01.02.2020 12:30" is read as 43862.5208 and rewritten with ":00" seconds. Blank text
// leaves Value untouched, and unreadable text raises EConvertError, which Run shows to the user.
void TEditMapLogic::LeaveDate(QString& Text, TDateTime& Value)
{
    if (Text.trimmed().isEmpty())
        return;
    Value = ReadDateTime(Text);
    Text = DateText(Value);
}

// A date from the picker takes the same path as a typed one: the text is set first, the change
// handler stores it, and ValidityExit then normalises it. The loading counter must be down at this
// point, or the change handler ignores the call.
void TEditMapLogic::DateChosen(bool From, TDateTime Value)
{
    (From ? FromText : ToText) = DateText(Value);
    if (From)
        FromChanged();
    else
        ToChanged();
    ValidityExit();
}

// Treats both date fields whichever one was left. Since LeaveDate throws on unreadable text,
// ApplyChanges also uses this as its last check of the dates.
void TEditMapLogic::ValidityExit()
{
    if (Chosen >= 0) {
        TMultiMapEntry& E = Entries[size_t(Chosen)];
        LeaveDate(FromText, E.FromDate);
        LeaveDate(ToText, E.ToDate);
    }
    Update();
}

// Recomputes both labels and stores the scale at once, so the working description is up to date
// before OK is pressed. Text that is not a whole number counts as 0 for the labels.
void TEditMapLogic::ScaleChanged()
{
    if (LoadingCount > 0)
        return;
    const int64_t Scale = ScaleText.trimmed().toLongLong();
    ZoomOutLabel = ZoomOutText(Scale, ZoomOut);
    ZoomInLabel = ZoomInText(Scale, ZoomIn);
    StoreScale();
    Update();
}

void TEditMapLogic::ZoomChanged()
{
    ScaleChanged();
}

// Called for each edit of scale or zoom. Changed is set only when a value really differs, so
// typing the old number again does not cause the file to be saved.
void TEditMapLogic::StoreScale()
{
    IXMLMap* M = ChosenMap();
    if (!M)
        return;
    const int64_t Scale = RoundEven(ScaleText.trimmed().toDouble());
    // The first section's scale is also the default scale of the whole map, so the two are written
    // together.
    if (Entries[size_t(Chosen)].Index == 0) {
        const ComPtr<IXMLOptions> O = WorkingDescription->Get_Options();
        if (O->Get_opt_defaultscale() != Scale)
            Changed = true;
        O->Set_opt_defaultscale(Scale);
    }
    const ComPtr<IXMLScale> S = M->Get_ScaleOptions();
    const ComPtr<IXMLZoom_boundary> Z = S->Get_zoom_boundary();
    if (S->Get_Scale() != Scale || Z->Get_InZoom() != ZoomIn || Z->Get_OutZoom() != ZoomOut)
        Changed = true;
    S->Set_Scale(Scale);
    Z->Set_InZoom(ZoomIn);
    Z->Set_OutZoom(ZoomOut);
}

// Writes the georeference fields of the chosen section to the working description. It parses the
// texts itself and can raise EConvertError, in which case the form reports the error and
// refreshes.
void TEditMapLogic::RefChanged()
{
    if (LoadingCount > 0 || Chosen < 0)
        return;
    const int Index = Entries[size_t(Chosen)].Index;
    ComPtr<IXMLCoord_system> Keep;
    if (IsVector()) {
        Changed = true;
        // A blank field is handed on as NaN, while other text that is no number raises the
        // conversion error. All six are parsed before the call, so one bad field means that none
        // of them is written.
        double V[6];
        for (int i = 0; i < 6; ++i)
            V[i] = Vector[i].trimmed().isEmpty() ? std::nan("") : ParseNumber(Vector[i]);
        ComputeVectorGeoreference(WorkingDescription.Get(), Index, 0, V[0], V[1], V[2], V[3], V[4], V[5]);
    } else if (IsRaster() && CoordSystem(WorkingDescription.Get(), Keep)->Get_EPSG() <= 0) {
        // Raster corners are coordinates in a system, so they are not accepted before one has been
        // chosen.
        GetDialogService().MessageBox(
            QStringLiteral("You did not georeference the map. Please select a coordinate system first!"), mdtWarning,
            mbOK, 0, 0);
        // Page 2 is "Georeference" in OfferedPages, where the missing system can be selected. A
        // map with these fields offers all four pages.
        Page = 2;
    } else if (IsRaster()) {
        Changed = true;
        struct TCorner {
            int Field, YOther, XOther, PointKind;
        };
        // top-left, bottom-left, top-right, bottom-right, each with the corners whose y
        // and x it must not share
        const TCorner Corners[4] = {{cfTLX, cfBLX, cfTRX, 2}, {cfBLX, cfTLX, cfBRX, 4},
                                    {cfTRX, cfBRX, cfTLX, 3}, {cfBRX, cfTRX, cfBLX, 5}};
        auto Caption = [](int Field) { return QString::fromLatin1(SCornerCaptions[Field / 2]); };
        // Each corner is checked and written in turn, and the first clash ends the loop. Corners
        // before it are then already written: if only the two bottom corners share an x, the top
        // left is stored and the loop stops at the bottom left. A corner lacking x or y is
        // skipped.
        for (const TCorner& C : Corners) {
            const QString& X = Corner[C.Field];
            const QString& Y = Corner[C.Field + 1];
            if (X.isEmpty() || Y.isEmpty())
                continue;
            QString Error;
            // The corners above and below each other need different y values, and those side by
            // side need different x values. X and Y are not empty here, so a neighbour that is
            // still blank cannot cause a clash.
            if (Y == Corner[C.YOther + 1])
                Error = QStringLiteral("Die Y-Koordinaten folgender Ecken dürfen nicht den gleichen Wert haben :") +
                        LfCr + LfCr + Caption(C.Field) + QStringLiteral(", ") + Caption(C.YOther);
            if (X == Corner[C.XOther]) {
                const QString XMessage =
                    QStringLiteral("Die X-Koordinaten folgender Ecken dürfen nicht den gleichen Wert haben :") + LfCr +
                    LfCr + Caption(C.Field) + QStringLiteral(", ") + Caption(C.XOther);
                // If both rules are broken, the user gets one box with both texts.
                Error = Error.isEmpty() ? XMessage : Error + LfCr + LfCr + XMessage;
            }
            if (!Error.isEmpty()) {
                GetDialogService().MessageBox(Error, mdtWarning, mbOK, 0, 0);
                break;
            }
            ComputeRasterGeoreference(WorkingDescription.Get(), Index, 0, C.PointKind, ParseNumber(X), ParseNumber(Y),
                                      true, 0, 0);
        }
    }
    Update();
}

// Resets the reference of every section, because a coordinate system belongs to the whole map and
// the stored numbers have no meaning in a different one.
void TEditMapLogic::ClearAllReferences()
{
    ++LoadingCount;
    try {
        const int Count = WorkingDescription->Get_MultiMap()->GetCount();
        for (int i = 0; i < Count; ++i)
            ResetMapGeoreference(WorkingDescription.Get(), i);
    } catch (...) {
        --LoadingCount;
        throw;
    }
    --LoadingCount;
}

// Reacts to a new choice of projection. The datum list and area text depend on the projection, so
// they are emptied first and filled again on the paths that need them. The coordinate system is
// incomplete afterwards until DatumChanged supplies the second half.
void TEditMapLogic::ProjectionChanged()
{
    AreaText.clear();
    Datums.clear();
    Datum.clear();
    // The stored system is left alone here. ApplyChanges clears it later, because no datum is
    // chosen any more.
    if (Projection.isEmpty() || Projection == QLatin1String(SNoGeoreference)) {
        Update();
        return;
    }
    ComPtr<IXMLCoord_system> Keep;
    IXMLCoord_system* CS = CoordSystem(WorkingDescription.Get(), Keep);
    // An EPSG number in the description means that coordinates may already have been entered for
    // that system, so a different projection is accepted only after a question. With 0 there is
    // nothing to ask about.
    if (LoadingCount == 0 && CS->Get_EPSG() != 0) {
        if (Projection != CS->Get_Name()) {
            const int Answer = GetDialogService().MessageBox(
                QStringLiteral("Eine Änderung der Projektion führt dazu,\n\rdass alle eventuell bereits eingebenen "
                               "Koordinaten gelöscht werden!\n\rMöchten sie fortfahren?"),
                mdtWarning, mbOK | mbCancel, 0, 0);
            if (Answer != mrOK) {
                // The user refused, so the combo boxes are set back from the description, which
                // has not been changed yet.
                ShowCoordinateSystem();
                Update();
                return;
            }
            ClearAllReferences();
        } else {
            // The same projection was picked again, so its datum and area text, emptied above, are
            // restored without a question.
            ShowCoordinateSystem();
            Update();
            return;
        }
    }
    ++LoadingCount;
    if (ComPtr<ICoordConv> Conv = GetCoordConv()) {
        Variant List;
        Conv->GetDatumList(Projection, List);
        Datums = ArrayTexts(List);
    }
    --LoadingCount;
    // Marks the system as unfinished. Until a datum is chosen, RefChanged refuses raster corners,
    // and DatumChanged does not ask a second time about coordinates that were just cleared.
    if (LoadingCount == 0)
        CS->Set_EPSG(0);
    Update();
}

// Completes the coordinate system. It follows the same pattern as ProjectionChanged: a different
// datum over a stored system needs consent and clears the references, while a refusal or the same
// datum restores the old state.
void TEditMapLogic::DatumChanged()
{
    ComPtr<IXMLCoord_system> Keep;
    IXMLCoord_system* CS = CoordSystem(WorkingDescription.Get(), Keep);
    if (LoadingCount == 0 && CS->Get_EPSG() != 0 && !Datum.isEmpty()) {
        if (Datum != CS->Get_Zone()) {
            const int Answer = GetDialogService().MessageBox(
                QStringLiteral("Eine Änderung des Datums führt dazu,\n\rdass alle eventuell bereits eingebenen "
                               "Koordinaten gelöscht werden!\n\rMöchten sie fortfahren?"),
                mdtWarning, mbOK | mbCancel, 0, 0);
            if (Answer != mrOK) {
                ShowCoordinateSystem();
                Update();
                return;
            }
            ClearAllReferences();
        } else {
            ShowCoordinateSystem();
            Update();
            return;
        }
    }
    const ComPtr<ICoordConv> Conv = GetCoordConv();
    const bool Both = DatumEnabled() && !Datum.isEmpty();
    AreaText = Conv && Both ? Conv->GetArea(Projection, Datum) : QString();
    // Name, zone and EPSG number are kept as a set. If one half of the choice or the converter is
    // missing, all three are cleared, so no half-filled system remains.
    if (!Both || !Conv) {
        CS->Set_Name(QString());
        CS->Set_Zone(QString());
        CS->Set_EPSG(0);
    } else {
        CS->Set_Name(Projection);
        CS->Set_Zone(Datum);
        // The converter returns the code as text, and toLongLong gives 0 when that text is not a
        // number, which the rest of the dialog reads as "no system".
        CS->Set_EPSG(Conv->GetEpsg(Projection, Datum).toLongLong());
    }
    Update();
}

// Asks for a file and appends it as a further section. Cancelling leaves the description
// unchanged, and of several selected files just the first is used.
void TEditMapLogic::AddSection()
{
    const ComPtr<IMapConfig> Config = Reader->MapConfig;
    const ComPtr<IMapController> Controller = Reader->Controller ? Reader->Controller : GetMapController();
    // The file filter is built for the module of the open map. Without a controller it stays
    // empty, and the reader's own controller is preferred to the general one.
    const QString Filter =
        Controller ? Controller->Get_FilterString(Variant(Config ? Config->Get_Module() : QString())) : QString();
    bool ReadOnly = false, Sub = false;
    int FilterIndex = 0;
    QStringList Files;
    if (!GetDialogService().OpenFileDialog(QStringLiteral("Open map"), Filter, QString(),
                                           GetUserSettings()->GetDirectory(3), 0, ReadOnly, Sub, FilterIndex,
                                           QString(), Files) ||
        Files.isEmpty())
        return;
    AddMapFileToDescription(WorkingDescription.Get(), Files.first());
    const ComPtr<IXMLMapList> Maps = WorkingDescription->Get_MultiMap();
    // Relies on the new section being the last item of MultiMap. Its dates start at 0, which means
    // no restriction.
    const int Index = Maps->GetCount() - 1;
    const ComPtr<IXMLMap> M = Maps->Get_Item(Index);
    Entries.push_back({M->Get_ScaleOptions()->Get_Scale(), M->Get_Name(), Index, 0, 0});
    SelectSection(int(Entries.size()) - 1);
}

// Removes the chosen section after a question. Any answer but yes leaves everything as it is.
void TEditMapLogic::DeleteSection()
{
    if (Chosen < 0)
        return;
    if (GetDialogService().MessageBox(
            QStringLiteral("Do you really want to remove the section map from the compilation?"), mdtConfirmation,
            mbYes | mbCancel, 0, 0) != mrYes)
        return;
    const int Index = Entries[size_t(Chosen)].Index;
    WorkingDescription->Get_MultiMap()->Delete(Index);
    Entries.erase(Entries.begin() + Chosen);
    // Items behind the deleted one move up in MultiMap, so their entries must follow. With indexes
    // 0, 1 and 2 and item 1 deleted, the entry with index 2 becomes 1.
    for (TMultiMapEntry& E : Entries)
        if (E.Index > Index)
            --E.Index;
    // Selects the section before the deleted one. When the first was deleted, none is selected,
    // even if others are left. The old map is released before that, so handlers cannot write to
    // the removed section.
    const int Before = Chosen - 1;
    chosenMap_.Reset();
    Chosen = -1;
    if (Before >= 0)
        SelectSection(Before);
    else
        Update();
}

// Opens the calibration through the Calibration hook and takes over its result. If a system is set
// but the reference is incomplete, the user is first asked whether existing data may be given up,
// and a yes clears that data.
void TEditMapLogic::Calibrate()
{
    ComPtr<IXMLCoord_system> Keep;
    IXMLCoord_system* CS = CoordSystem(WorkingDescription.Get(), Keep);
    bool Incomplete = false;
    if (CS->Get_EPSG() != 0) {
        if (IsRaster()) {
            // A corner counts as complete with both x and y and as empty with neither. One that
            // has just a single value is in between and satisfies neither test.
            auto Complete = [&](int F) { return !Corner[F].isEmpty() && !Corner[F + 1].isEmpty(); };
            auto Empty = [&](int F) { return Corner[F].isEmpty() && Corner[F + 1].isEmpty(); };
            const bool Any = Complete(cfTLX) || Complete(cfTRX) || Complete(cfBLX) || Complete(cfBRX);
            const bool Diag1 = Complete(cfTLX) && Complete(cfBRX);
            const bool Diag2 = Complete(cfTRX) && Complete(cfBLX);
            // If one diagonal is wholly empty, the other must be complete. Top left alone is
            // therefore incomplete, because its partner at the bottom right is missing while the
            // other diagonal is empty. Top left with top right passes, since each diagonal then
            // has an entry.
            Incomplete = !Any || (!Diag1 && Empty(cfTRX) && Empty(cfBLX)) || (!Diag2 && Empty(cfTLX) && Empty(cfBRX));
        } else if (IsVector()) {
            // Offsets and scales are required, but the rotation fields may stay blank without
            // leading to the question.
            for (int F : {vfOffsetX, vfOffsetY, vfScaleX, vfScaleY})
                Incomplete = Incomplete || Vector[F].isEmpty();
        }
    }
    if (Incomplete) {
        const int Answer = GetDialogService().MessageBox(
            QStringLiteral("Calibration may result in the loss of already gathered georeference information !\n\r\n\r"
                           "Would you like to continue anyway?"),
            mdtWarning, mbYes | mbNo | mbHelp, 0, 0);
        if (Answer != mrYes)
            return;
        const int Count = WorkingDescription->Get_MultiMap()->GetCount();
        // A map with several sections loses only the reference of the chosen one, or of the first
        // if none is chosen. A map with a single section passes -1 instead of an index.
        ResetMapGeoreference(WorkingDescription.Get(),
                             Count < 2 ? -1 : (Chosen >= 0 ? Entries[size_t(Chosen)].Index : 0));
        CS->Set_Name(QString());
        CS->Set_Zone(QString());
        CS->Set_EPSG(0);
    }
    ComPtr<IXMLKartivaMap> Result;
    // Without a hook, or when it reports false or gives no description, the current working
    // description object is kept and Changed is not set here.
    if (!Calibration || !Calibration(*this, Result) || !Result)
        return;
    Changed = true;
    WorkingDescription = Result;
    ShowCoordinateSystem();
    // Keeps the chosen section or falls back to the first one. ShowMapSection must follow, because
    // chosenMap_ still refers to the description that was just replaced.
    Chosen = Chosen > 0 ? Chosen : (Entries.empty() ? -1 : 0);
    ShowMapSection(Chosen);
    Update();
}

// Decides whether the OK button is enabled. Refresh asks it on each redraw, so a handler whose
// field takes part here has to cause a refresh.
bool TEditMapLogic::OkEnabled() const
{
    // A project use needs a project also for a multi-tile map, else the map would belong
    // to no project.
    if (Use == mkProject && SelectedProject < 0)
        return false;
    // Such a map offers only the "Usage" page, so name, sections and scale cannot be demanded from
    // the user.
    if (MultiTile)
        return true;
    return !MapName.isEmpty() && !Entries.empty() && !ScaleText.trimmed().isEmpty();
}

// Two entries clash when name and scale are equal and their date ranges touch, both ends included:
// days 1 to 10 and 10 to 20 share day 10. Entries without dates have the range 0 to 0 and so clash
// with each other. The message counts from 1, like the list in the form.
void TEditMapLogic::CheckValidityOverlap()
{
    for (size_t i = 0; i < Entries.size(); ++i)
        for (size_t j = i + 1; j < Entries.size(); ++j) {
            const TMultiMapEntry& A = Entries[i];
            const TMultiMapEntry& B = Entries[j];
            if (A.Name == B.Name && A.Scale == B.Scale && A.ToDate >= B.FromDate && B.ToDate >= A.FromDate)
                throw Exception(QStringLiteral("The start and end date of the map section %1 and of the map "
                                               "section %2 do not match !")
                                    .arg(i + 1)
                                    .arg(j + 1));
        }
}

void TEditMapLogic::ApplyChanges()
{
    // Both checks can throw, and they run before UseKind or the working description is touched.
    // After an error the dialog therefore stays open without a half-applied result.
    CheckValidityOverlap();
    ValidityExit();
    // Any use other than global marks the map as changed, even if name and description are the
    // same.
    if (Use != mkGlobal || MapName != WorkingDescription->Get_Name() ||
        MapDescription != WorkingDescription->Get_Description())
        Changed = true;
    // From here on the choice is final: ExecuteEditMapDlg reads UseKind, SaveInAlbumFolder and
    // ProjectId after the dialog has closed. A global use leaves the last two as they were.
    UseKind = Use;
    if (Use == mkAlbum)
        SaveInAlbumFolder = AlbumSaveInFolder && !MultiTile;
    else if (Use == mkProject) {
        SaveInAlbumFolder = ProjectSaveInFolder && !MultiTile;
        ProjectId = SelectedProject;
    }
    WorkingDescription->Set_Name(MapName);
    WorkingDescription->Set_Description(MapDescription);
    ComPtr<IXMLCoord_system> Keep;
    IXMLCoord_system* CS = CoordSystem(WorkingDescription.Get(), Keep);
    const ComPtr<ICoordConv> Conv = GetCoordConv();
    // The system is stored only if projection, datum and converter are all there. Otherwise it is
    // cleared, and Ok then notices the missing EPSG number and supplies a default.
    if (DatumEnabled() && !Datum.isEmpty() && Conv) {
        const int64_t Epsg = Conv->GetEpsg(Projection, Datum).toLongLong();
        if (CS->Get_Name() != Projection || CS->Get_Zone() != Datum || CS->Get_EPSG() != Epsg)
            Changed = true;
        CS->Set_Name(Projection);
        CS->Set_Zone(Datum);
        CS->Set_EPSG(Epsg);
    } else {
        if (!CS->Get_Name().isEmpty() || !CS->Get_Zone().isEmpty() || CS->Get_EPSG() != 0)
            Changed = true;
        CS->Set_Name(QString());
        CS->Set_Zone(QString());
        CS->Set_EPSG(0);
    }
    if (IXMLMap* M = ChosenMap()) {
        if (M->Get_Name() != SectionName || M->Get_Description() != SectionDescription)
            Changed = true;
        M->Set_Name(SectionName);
        M->Set_Description(SectionDescription);
        // The scale and the reference data were stored while they were edited; with the
        // dialog's loading count raised their handlers store nothing more here.
        if (LoadingCount == 0) {
            StoreScale();
            RefChanged();
        }
    }
}

// Gives a map without a coordinate system a usable one, UTM zone 32 North (EPSG 32632), and places
// its sections around a fixed point in that zone. Called by Ok after ApplyChanges has stored what
// the user entered.
void TEditMapLogic::DefaultGeoreference()
{
    ComPtr<IXMLCoord_system> Keep;
    IXMLCoord_system* CS = CoordSystem(WorkingDescription.Get(), Keep);
    CS->Set_Name(QStringLiteral("UTM"));
    CS->Set_Zone(QStringLiteral("32 North"));
    CS->Set_EPSG(32632);
    if (const ComPtr<ICoordConv> Conv = GetCoordConv()) {
        Projection = Conv->SearchProjection(QStringLiteral("32632"));
        Datum = Conv->SearchDatum(QStringLiteral("32632"));
    }
    // E and N are the point in metres at which sections are placed. The zone measures 833000 -
    // 167000 = 666000 by 9328000 and serves as the limit for the extent of a map.
    const double E = 734064.12, N = 5691884.36;
    const double ZoneWidth = 833000.0 - 167000.0, ZoneHeight = 9328000.0 - 0.0;
    const ComPtr<IXMLMapList> Maps = WorkingDescription->Get_MultiMap();
    const ComPtr<IXMLOptions> Options = WorkingDescription->Get_Options();
    // Shrinks an extent that is wider than the zone and leaves a smaller one alone: 1332000
    // against 666000 gives 0.5, and 1000 gives 1.
    auto Factor = [](double Extent, double Zone) { return Extent > Zone ? Zone / Extent : 1.0; };
    auto AfterMap = [&](IXMLMap* M, double Fx, double Fy) {
        const ComPtr<IXMLScale> S = M->Get_ScaleOptions();
        // A scale below 2 counts as not set. The replacement grows as the map is shrunk: factor 1
        // gives 10000 and factor 0.5 gives 20000. The default scale is then taken from the first
        // section that reaches this point, unless it is set already.
        if (S->Get_Scale() < 2)
            S->Set_Scale(int64_t(std::ceil(10000.0 / std::max(Fx, Fy))));
        if (Options->Get_opt_defaultscale() < 2)
            Options->Set_opt_defaultscale(S->Get_Scale());
    };
    if (IsRaster()) {
        for (int i = 0; i < Maps->GetCount(); ++i) {
            const ComPtr<IXMLMap> M = Maps->Get_Item(i);
            const ComPtr<IXMLRasterTileList> Tiles = M->Get_RasterTile();
            // A section without tiles keeps the factor 1, so it still receives a scale although it
            // gets no corners.
            double Fx = 1, Fy = 1;
            if (Tiles->GetCount() > 0) {
                const ComPtr<IXMLRasterTile> T = Tiles->Get_Item(0);
                Fx = Factor(std::abs(double(T->Get_GlobalXMax()) - T->Get_GlobalXMin()), ZoneWidth);
                Fy = Factor(std::abs(double(T->Get_GlobalYMax()) - T->Get_GlobalYMin()), ZoneHeight);
                const double Sc = std::max(Fx, Fy);
                // Half the size of the section on each side puts its centre on E, N. With a width
                // of 2000 and factor 1 the corners lie at x 733064.12 and 735064.12. Both axes use
                // the same factor, which keeps the proportions.
                const double W = M->Get_MapPartWidth() / 2.0 * Sc, H = M->Get_MapPartHeight() / 2.0 * Sc;
                ComputeRasterGeoreference(WorkingDescription.Get(), i, 0, 2, E - W, N + H, true, 0, 0);
                ComputeRasterGeoreference(WorkingDescription.Get(), i, 0, 3, E + W, N + H, true, 0, 0);
                ComputeRasterGeoreference(WorkingDescription.Get(), i, 0, 4, E - W, N - H, true, 0, 0);
                ComputeRasterGeoreference(WorkingDescription.Get(), i, 0, 5, E + W, N - H, true, 0, 0);
            }
            AfterMap(M.Get(), Fx, Fy);
        }
    } else if (IsVector() && Reader->MapConfig) {
        const ComPtr<IMapController> Controller = GetMapController();
        // Without a controller or an opened map the loop does not run at all, and the vector
        // sections keep the reference they have.
        const ComPtr<IMapObject> Object = Controller ? Controller->OpenMap(Reader->MapConfig.Get()) : nullptr;
        for (int i = 0; Object && i < Maps->GetCount(); ++i) {
            Variant Config;
            // Asked once for each section. The loop ends at the first call that fails or gives no
            // array, and the sections after that are left as they are.
            if (!Object->MultiLayerConfig(Config) || !Config.IsArray())
                break;
            const SafeArray& A = Config.Array();
            // An upper bound below the lower one is how an empty array shows itself, and reading
            // its first row would fail.
            if (A.HighBound(1) < A.LowBound(1))
                break;
            const int32_t Row = A.LowBound(1);
            const double L = A.Get({Row, 2}).AsDouble(), R = A.Get({Row, 3}).AsDouble();
            const double T = A.Get({Row, 4}).AsDouble(), B = A.Get({Row, 5}).AsDouble();
            const double Fx = Factor(std::abs(R - L), ZoneWidth), Fy = Factor(std::abs(T - B), ZoneHeight);
            // The offset is E, N less the scaled lower left corner. With a left edge at 100 and
            // factor 1 the x offset is 733964.12. Taking the minimum makes it independent of the
            // direction in which the edges are given.
            ComputeVectorGeoreference(WorkingDescription.Get(), i, 0, E - std::min(L, R) * Fx, N - std::min(T, B) * Fy,
                                      Fx, Fy, 0, 0);
            AfterMap(Maps->Get_Item(i).Get(), Fx, Fy);
        }
    }
}

// Stores the last fields and hands the result to the reader. It has no way of returning false, as
// errors leave as exceptions; Run then reports them and the dialog stays open.
bool TEditMapLogic::Ok()
{
    ++LoadingCount;
    try {
        ApplyChanges();
        ComPtr<IXMLCoord_system> Keep;
        if (CoordSystem(WorkingDescription.Get(), Keep)->Get_EPSG() <= 0)
            DefaultGeoreference();
        if (Reader->MapConfig) {
            // With a map configuration the schema is set there and read back, so that the reader
            // refers to the one the configuration holds.
            Reader->MapConfig->Set_MapSchema(WorkingDescription.Get());
            Reader->MapSchema = Reader->MapConfig->Get_MapSchema();
        } else {
            Reader->MapSchema = WorkingDescription;
        }
    } catch (...) {
        --LoadingCount;
        throw;
    }
    --LoadingCount;
    return true;
}

// A failed reopen is only logged, so that the dialog can still be closed.
void TEditMapLogic::Cancel()
{
    try {
        Reader->Reopen();
    } catch (const Exception& E) {
        qWarning("%s", qPrintable(E.Message()));
    }
}

// ---------------------------------------------------------------------------------------
// The form

TEditMapDlg::TEditMapDlg(TEditMapLogic& Logic, QWidget* Owner) : QDialog(Owner), logic(Logic)
{
    // The form works directly on the caller's logic, which must live longer than the form. It is
    // not filled here: Show has already run by the time OnChanged is connected, so the caller has
    // to call Refresh once before exec.
    setWindowTitle(QStringLiteral("Configure Map"));
    auto* Main = new QVBoxLayout(this);
    auto* Body = new QHBoxLayout;
    Main->addLayout(Body);
    bar = new QListWidget(this);
    bar->setFixedWidth(120);
    Body->addWidget(bar);
    pages = new QStackedWidget(this);
    Body->addWidget(pages, 1);

    // "Use"
    auto* UsePage = new QGroupBox(QStringLiteral("Use"), pages);
    auto* UL = new QVBoxLayout(UsePage);
    rbGlobal = new QRadioButton(QStringLiteral("Global map"), UsePage);
    rbAlbum = new QRadioButton(QStringLiteral("Map of photoalbum"), UsePage);
    chkAlbumSave = new QCheckBox(QStringLiteral("Save map data in album folder"), UsePage);
    rbProject = new QRadioButton(QStringLiteral("Map of project"), UsePage);
    trvUseProject = new QTreeWidget(UsePage);
    trvUseProject->setHeaderHidden(true);
    chkProjectSave = new QCheckBox(QStringLiteral("Save map data in album folder"), UsePage);
    UL->addWidget(rbGlobal);
    UL->addWidget(rbAlbum);
    UL->addWidget(chkAlbumSave);
    UL->addWidget(rbProject);
    UL->addWidget(trvUseProject, 1);
    UL->addWidget(chkProjectSave);
    pages->addWidget(UsePage);

    // "Common"
    auto* CommonPage = new QGroupBox(QStringLiteral("Common"), pages);
    auto* CL = new QFormLayout(CommonPage);
    txtCommonName = new QLineEdit(CommonPage);
    txtCommonName->setMaxLength(128);
    txtCommonDesc = new QLineEdit(CommonPage);
    txtCommonDesc->setMaxLength(1024);
    CL->addRow(QStringLiteral("Name:"), txtCommonName);
    CL->addRow(QStringLiteral("Description:"), txtCommonDesc);
    pages->addWidget(CommonPage);

    // "Coordinate System"
    auto* CsPage = new QGroupBox(QStringLiteral("Coordinate System"), pages);
    auto* SL = new QFormLayout(CsPage);
    cbCoordSysProjection = new QComboBox(CsPage);
    cbCoordSysDatum = new QComboBox(CsPage);
    lblArea = new QLabel(CsPage);
    lblArea->setWordWrap(true);
    SL->addRow(QStringLiteral("Projection:"), cbCoordSysProjection);
    SL->addRow(QStringLiteral("Date:"), cbCoordSysDatum);
    SL->addRow(QStringLiteral("Description:"), lblArea);
    pages->addWidget(CsPage);

    // "Multiple maps"
    auto* MapsPage = new QGroupBox(QStringLiteral("Multiple maps"), pages);
    auto* ML = new QVBoxLayout(MapsPage);
    auto* Row = new QHBoxLayout;
    Row->addWidget(new QLabel(QStringLiteral("Map:"), MapsPage));
    cbMapViewSelect = new QComboBox(MapsPage);
    Row->addWidget(cbMapViewSelect, 1);
    btnMapViewAdd = new QPushButton(QStringLiteral("Add..."), MapsPage);
    btnMapViewDel = new QPushButton(QStringLiteral("Delete"), MapsPage);
    Row->addWidget(btnMapViewAdd);
    Row->addWidget(btnMapViewDel);
    ML->addLayout(Row);
    tabs = new QTabWidget(MapsPage);
    ML->addWidget(tabs, 1);
    auto* TabCommon = new QWidget(tabs);
    auto* TC = new QGridLayout(TabCommon);
    txtMapCommonName = new QLineEdit(TabCommon);
    txtMapCommonName->setMaxLength(128);
    txtMapCommonDesc = new QLineEdit(TabCommon);
    txtMapCommonDesc->setMaxLength(1024);
    txtFrom = new QLineEdit(TabCommon);
    txtTo = new QLineEdit(TabCommon);
    chkRestrict = new QCheckBox(QStringLiteral("Restrict validity"), TabCommon);
    auto* btnFrom = new QPushButton(QStringLiteral("Select Date"), TabCommon);
    auto* btnTo = new QPushButton(QStringLiteral("Select Date"), TabCommon);
    TC->addWidget(new QLabel(QStringLiteral("Name:")), 0, 0);
    TC->addWidget(txtMapCommonName, 0, 1, 1, 2);
    TC->addWidget(new QLabel(QStringLiteral("Description:")), 1, 0);
    TC->addWidget(txtMapCommonDesc, 1, 1, 1, 2);
    TC->addWidget(chkRestrict, 2, 0, 1, 3);
    TC->addWidget(new QLabel(QStringLiteral("From:")), 3, 0);
    TC->addWidget(txtFrom, 3, 1);
    TC->addWidget(btnFrom, 3, 2);
    TC->addWidget(new QLabel(QStringLiteral("To:")), 4, 0);
    TC->addWidget(txtTo, 4, 1);
    TC->addWidget(btnTo, 4, 2);
    TC->setRowStretch(5, 1);
    tabs->addTab(TabCommon, QStringLiteral("Common"));
    auto* TabScale = new QWidget(tabs);
    auto* TS = new QGridLayout(TabScale);
    txtScale = new QLineEdit(TabScale);
    spnZoomOut = new QSpinBox(TabScale);
    // A lower limit of 1 keeps the zoom factors entered here away from the zero case in
    // ZoomInText.
    spnZoomOut->setRange(1, 100);
    spnZoomIn = new QSpinBox(TabScale);
    spnZoomIn->setRange(1, 100);
    lblZoomOut = new QLabel(TabScale);
    lblZoomIn = new QLabel(TabScale);
    TS->addWidget(new QLabel(QStringLiteral("Scale:")), 0, 0);
    TS->addWidget(new QLabel(QStringLiteral("1")), 0, 1);
    TS->addWidget(new QLabel(QStringLiteral(":")), 0, 2);
    TS->addWidget(txtScale, 0, 3, 1, 3);
    int r = 1;
    for (auto [Caption, Spin, Label] : {std::tuple{"Zoom out:", spnZoomOut, lblZoomOut},
                                        std::tuple{"Zoom in:", spnZoomIn, lblZoomIn}}) {
        TS->addWidget(new QLabel(QString::fromLatin1(Caption)), r, 0);
        TS->addWidget(new QLabel(QStringLiteral("to")), r, 1);
        TS->addWidget(Spin, r, 2);
        TS->addWidget(new QLabel(QStringLiteral("times - equivalent to")), r, 3);
        TS->addWidget(new QLabel(QStringLiteral("1 :")), r, 4);
        TS->addWidget(Label, r, 5);
        ++r;
    }
    TS->setRowStretch(r, 1);
    tabs->addTab(TabScale, QStringLiteral("Scale"));
    auto* TabCal = new QWidget(tabs);
    auto* TK = new QVBoxLayout(TabCal);
    // Raster and vector fields share this tab, and Refresh shows one of the two panels according
    // to the kind of map.
    rasterPanel = new QWidget(TabCal);
    auto* RG = new QGridLayout(rasterPanel);
    RG->addWidget(new QLabel(QStringLiteral("x")), 0, 1);
    RG->addWidget(new QLabel(QStringLiteral("y")), 0, 2);
    const int Order[4] = {0, 1, 2, 3};
    for (int c : Order) {
        RG->addWidget(new QLabel(QString::fromLatin1(SCornerCaptions[c])), c + 1, 0);
        for (int k = 0; k < 2; ++k) {
            // Two fields for each corner, x and then y, in the order that logic.Corner uses: the y
            // of the bottom right corner is 3 * 2 + 1 = 7.
            corner[c * 2 + k] = new QLineEdit(rasterPanel);
            RG->addWidget(corner[c * 2 + k], c + 1, k + 1);
        }
    }
    vectorPanel = new QWidget(TabCal);
    auto* VG = new QGridLayout(vectorPanel);
    const char* VCaptions[3] = {"Offset:", "Scaling", "Rotation:"};
    const char* Keys[6] = {SOffsetXHistoryKey, SOffsetYHistoryKey, SScalingHistoryKey,
                           SScalingHistoryKey, SScalingHistoryKey, SScalingHistoryKey};
    for (int v = 0; v < 6; ++v) {
        auto* Box = new TXspSkinComboBox(vectorPanel);
        Box->setEditable(true);
        Box->SetMRUKey(QString::fromLatin1(Keys[v]));
        Box->SetMRUBox(true);
        Box->Loaded();
        vector[v] = Box;
        // Six boxes form three rows of two, and the caption is added only with the first box of a
        // row. Box 3 lands in row 1, the scaling row, in the y column.
        if (v % 2 == 0)
            VG->addWidget(new QLabel(QString::fromLatin1(VCaptions[v / 2])), v / 2, 0);
        VG->addWidget(Box, v / 2, 1 + v % 2);
    }
    TK->addWidget(rasterPanel);
    TK->addWidget(vectorPanel);
    auto* btnCalibrate = new QPushButton(QStringLiteral("Calibrate map..."), TabCal);
    TK->addWidget(btnCalibrate, 0, Qt::AlignRight);
    TK->addStretch(1);
    tabs->addTab(TabCal, QStringLiteral("Calibrate"));
    pages->addWidget(MapsPage);

    auto* Buttons = new QHBoxLayout;
    Buttons->addStretch(1);
    btnOk = new QPushButton(QStringLiteral("OK"), this);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    auto* btnHelp = new QPushButton(QStringLiteral("Help"), this);
    Buttons->addWidget(btnOk);
    Buttons->addWidget(btnCancel);
    Buttons->addWidget(btnHelp);
    Main->addLayout(Buttons);
    resize(640, 440);

    // Wraps a command for use with a signal. Signals that arise while Refresh fills the widgets
    // are dropped, since they are not user input and would write back into the logic. The rest go
    // through Run, which catches errors. The open parameter list lets one wrapper fit signals with
    // any arguments.
    auto Guard = [this](auto Fn) {
        return [this, Fn](auto&&...) {
            if (!refreshing_)
                Run(Fn);
        };
    };
    // Changing the page only sets a field of the logic, which sends no notice, so the form is
    // refreshed here by hand.
    connect(bar, &QListWidget::currentRowChanged, this, Guard([this] { logic.Page = bar->currentRow(); Refresh(); }));
    // A radio button also sends toggled when it is switched off. The test makes sure that only the
    // button just switched on sets the use.
    connect(rbGlobal, &QRadioButton::toggled, this, Guard([this] { if (rbGlobal->isChecked()) logic.SetUse(mkGlobal); }));
    connect(rbAlbum, &QRadioButton::toggled, this, Guard([this] { if (rbAlbum->isChecked()) logic.SetUse(mkAlbum); }));
    connect(rbProject, &QRadioButton::toggled, this, Guard([this] { if (rbProject->isChecked()) logic.SetUse(mkProject); }));
    connect(chkAlbumSave, &QCheckBox::toggled, this, Guard([this] { logic.AlbumSaveInFolder = chkAlbumSave->isChecked(); }));
    connect(chkProjectSave, &QCheckBox::toggled, this, Guard([this] { logic.ProjectSaveInFolder = chkProjectSave->isChecked(); }));
    // Only nodes with NodeType 2 stand for projects. Selecting anything else, such as a category,
    // passes -1 and clears the selected project.
    connect(trvUseProject, &QTreeWidget::currentItemChanged, this, Guard([this] {
                auto* Node = dynamic_cast<TCategoryTreeNode*>(trvUseProject->currentItem());
                logic.SelectProject(Node && Node->Data() && Node->Data()->NodeType == 2 ? Node->Data()->ObjectId : -1);
            }));
    // The name takes part in OkEnabled, so each change needs a refresh. The description below does
    // not and is merely stored.
    connect(txtCommonName, &QLineEdit::textEdited, this, Guard([this] { logic.MapName = txtCommonName->text(); Refresh(); }));
    connect(txtCommonDesc, &QLineEdit::textEdited, this, Guard([this] { logic.MapDescription = txtCommonDesc->text(); }));
    connect(cbCoordSysProjection, &QComboBox::currentIndexChanged, this, Guard([this] {
                logic.Projection = cbCoordSysProjection->currentText();
                logic.ProjectionChanged();
            }));
    connect(cbCoordSysDatum, &QComboBox::currentIndexChanged, this, Guard([this] {
                logic.Datum = cbCoordSysDatum->currentText();
                logic.DatumChanged();
            }));
    connect(cbMapViewSelect, &QComboBox::currentIndexChanged, this, Guard([this] { logic.SelectSection(cbMapViewSelect->currentIndex()); }));
    connect(btnMapViewAdd, &QPushButton::clicked, this, Guard([this] { logic.AddSection(); }));
    connect(btnMapViewDel, &QPushButton::clicked, this, Guard([this] { logic.DeleteSection(); }));
    connect(txtMapCommonName, &QLineEdit::textEdited, this, Guard([this] { logic.SectionName = txtMapCommonName->text(); logic.SectionNameChanged(); }));
    connect(txtMapCommonDesc, &QLineEdit::textEdited, this, Guard([this] { logic.SectionDescription = txtMapCommonDesc->text(); logic.SectionDescriptionChanged(); }));
    connect(txtFrom, &QLineEdit::textEdited, this, Guard([this] { logic.FromText = txtFrom->text(); logic.FromChanged(); }));
    connect(txtTo, &QLineEdit::textEdited, this, Guard([this] { logic.ToText = txtTo->text(); logic.ToChanged(); }));
    // While typing, an unfinished date is accepted as 0. Only on leaving the field is it checked
    // strictly and rewritten in the standard form.
    connect(txtFrom, &QLineEdit::editingFinished, this, Guard([this] { logic.ValidityExit(); }));
    connect(txtTo, &QLineEdit::editingFinished, this, Guard([this] { logic.ValidityExit(); }));
    for (const auto& Pair : {std::pair{btnFrom, true}, std::pair{btnTo, false}}) {
        QPushButton* Button = Pair.first;
        const bool From = Pair.second;
        connect(Button, &QPushButton::clicked, this, Guard([this, Button, From] {
                    const QString& Text = From ? logic.FromText : logic.ToText;
                    TDateTime Date = 0;
                    // Unreadable text is not reported here, because the user is about to replace
                    // it with a date from the picker.
                    try {
                        Date = Text.trimmed().isEmpty() ? 0 : ReadDateTime(Text);
                    } catch (const EConvertError&) {
                        Date = 0;
                    }
                    // An empty or unreadable field opens the picker on today's date.
                    if (Date == 0)
                        Date = double(QDate(1899, 12, 30).daysTo(QDate::currentDate()));
                    ++logic.LoadingCount;
                    const bool Chosen = ExecuteSelectDateDlg(Button, Date);
                    --logic.LoadingCount;
                    // Called only after the loading counter is down again, since FromChanged and
                    // ToChanged ignore calls while it is raised.
                    if (Chosen)
                        logic.DateChosen(From, Date);
                }));
    }
    connect(chkRestrict, &QCheckBox::toggled, this, Guard([this] { logic.RestrictValidity = chkRestrict->isChecked(); Refresh(); }));
    connect(txtScale, &QLineEdit::textEdited, this, Guard([this] { logic.ScaleText = txtScale->text(); logic.ScaleChanged(); }));
    connect(spnZoomOut, &QSpinBox::valueChanged, this, Guard([this] { logic.ZoomOut = spnZoomOut->value(); logic.ZoomChanged(); }));
    connect(spnZoomIn, &QSpinBox::valueChanged, this, Guard([this] { logic.ZoomIn = spnZoomIn->value(); logic.ZoomChanged(); }));
    // Applied when the field is left, not on each keystroke, because RefChanged compares corners
    // and may open a message box.
    for (int i = 0; i < 8; ++i)
        connect(corner[i], &QLineEdit::editingFinished, this, Guard([this, i] { logic.Corner[i] = corner[i]->text(); logic.RefChanged(); }));
    for (int i = 0; i < 6; ++i)
        connect(vector[i]->lineEdit(), &QLineEdit::editingFinished, this, Guard([this, i] { logic.Vector[i] = vector[i]->currentText(); logic.RefChanged(); }));
    connect(btnCalibrate, &QPushButton::clicked, this, Guard([this] { logic.Calibrate(); }));
    // The dialog closes only after Ok has come back. If it throws, accept is not reached and the
    // user can correct the input.
    connect(btnOk, &QPushButton::clicked, this, Guard([this] {
                if (logic.Ok())
                    accept();
            }));
    // Connected without the guard, so neither a refresh in progress nor an error report stands in
    // the way. Cancel handles its own errors.
    connect(btnCancel, &QPushButton::clicked, this, [this] {
        logic.Cancel();
        reject();
    });
    // The handler keeps a pointer to this form, so it must be removed once the form is gone.
    // ExecuteEditMapDlg does that right after the dialog.
    logic.OnChanged = [this] { Refresh(); };

    if (logic.Database && AlbumOptionOn(logic.Database, QStringLiteral("UseProjects")))
        FillProjectTree(logic.Database, 0, LoadsSmallSubtrees(logic.Database), trvUseProject, nullptr, cfObjects,
                        nullptr);
    if (!logic.UseProjects) {
        rbProject->hide();
        trvUseProject->hide();
        chkProjectSave->hide();
    }
}

// Catches errors of the program's own type at the edge of a signal handler, since Qt does not
// support exceptions passing through its event loop. The refresh puts the widgets back to what the
// logic holds.
void TEditMapDlg::Run(const std::function<void()>& Command)
{
    try {
        Command();
    } catch (const Exception& E) {
        GetDialogService().MessageBox(E.Message(), mdtError, mbOK, 0, 0);
        Refresh();
    }
}

// Redraws the whole form from the logic. The flag stays set for the duration, so that the signals
// set off by these calls are dropped by the guard and cannot call back into the logic.
void TEditMapDlg::Refresh()
{
    refreshing_ = true;
    const TEditMapLogic& L = logic;
    const QStringList Offered = L.OfferedPages();
    // The page list is rebuilt only when the number of pages differs, which is enough because
    // OfferedPages has just two forms, with one and with four entries.
    if (bar->count() != Offered.size()) {
        bar->clear();
        bar->addItems(Offered);
    }
    bar->setCurrentRow(L.Page);
    pages->setCurrentIndex(L.Page);
    rbGlobal->setChecked(L.Use == mkGlobal);
    rbAlbum->setChecked(L.Use == mkAlbum);
    rbProject->setChecked(L.Use == mkProject);
    rbAlbum->setEnabled(L.AlbumUseEnabled());
    rbProject->setEnabled(L.AlbumUseEnabled());
    chkAlbumSave->setChecked(L.AlbumSaveInFolder);
    chkAlbumSave->setEnabled(L.AlbumSaveEnabled());
    chkProjectSave->setChecked(L.ProjectSaveInFolder);
    chkProjectSave->setEnabled(L.ProjectSaveEnabled());
    trvUseProject->setEnabled(L.ProjectTreeEnabled());
    // Looks for the tree node of the selected project with the same node type that the selection
    // handler accepts. If the tree holds no such node, its current item stays as it is.
    if (L.SelectedProject >= 0) {
        TCategoryNodeData Key;
        Key.Kind = 3;
        Key.NodeType = 2;
        Key.ObjectId = L.SelectedProject;
        if (QTreeWidgetItem* Node = FindCategoryTreeNode(trvUseProject, Key))
            trvUseProject->setCurrentItem(Node);
    }
    txtCommonName->setText(L.MapName);
    txtCommonDesc->setText(L.MapDescription);
    // Clearing and refilling a combo box changes its current index and sends signals. Only the
    // flag set above keeps those from being taken for a new choice of projection or datum.
    cbCoordSysProjection->clear();
    cbCoordSysProjection->addItems(L.Projections);
    cbCoordSysProjection->setCurrentIndex(int(L.Projections.indexOf(L.Projection)));
    cbCoordSysDatum->clear();
    cbCoordSysDatum->addItems(L.Datums);
    cbCoordSysDatum->setCurrentIndex(int(L.Datums.indexOf(L.Datum)));
    cbCoordSysDatum->setEnabled(L.DatumEnabled());
    lblArea->setText(L.AreaText);
    cbMapViewSelect->clear();
    for (size_t i = 0; i < L.Entries.size(); ++i)
        cbMapViewSelect->addItem(QStringLiteral("Map section %1").arg(i + 1));
    // An index of -1 leaves the box without a selection.
    cbMapViewSelect->setCurrentIndex(L.Chosen);
    btnMapViewDel->setEnabled(L.SectionEnabled());
    tabs->setEnabled(L.SectionEnabled());
    txtMapCommonName->setText(L.SectionName);
    txtMapCommonDesc->setText(L.SectionDescription);
    txtFrom->setText(L.FromText);
    txtTo->setText(L.ToText);
    txtFrom->setEnabled(L.DatesEnabled());
    txtTo->setEnabled(L.DatesEnabled());
    chkRestrict->setChecked(L.RestrictValidity);
    txtScale->setText(L.ScaleText);
    spnZoomOut->setValue(L.ZoomOut);
    spnZoomIn->setValue(L.ZoomIn);
    spnZoomOut->setEnabled(L.ZoomEnabled);
    spnZoomIn->setEnabled(L.ZoomEnabled);
    lblZoomOut->setText(L.ZoomOutLabel);
    lblZoomIn->setText(L.ZoomInLabel);
    // A map that is neither raster nor vector gets the raster panel.
    rasterPanel->setVisible(!L.IsVector());
    vectorPanel->setVisible(L.IsVector());
    for (int i = 0; i < 8; ++i)
        corner[i]->setText(L.Corner[i]);
    for (int i = 0; i < 6; ++i)
        vector[i]->setEditText(L.Vector[i]);
    btnOk->setEnabled(L.OkEnabled());
    refreshing_ = false;
}

// ---------------------------------------------------------------------------------------
// Storing the map

namespace {

const char* const SKorWriteProtected = "Kor file is write-protected! \n\r\n\rPlease enter another name.";
const char* const SMapFileOutside = "The map names the file \"%1\", which lies outside its folder. The map is not "
                                    "stored.";

// Tells whether a file name stored in a map would lead out of the map's folder. An empty name does
// not count as leaving.
bool NameLeavesFolder(const QString& Name)
{
    if (Name.isEmpty())
        return false;
    QString N = Name;
    // Both kinds of separator are made equal first, so the tests below need to know only one.
    N.replace(u'\\', u'/');
    // Catches absolute names such as "/data/a.tif" as well as names with a drive such as
    // "C:a.tif".
    if (N.startsWith(u'/') || (N.size() > 1 && N[1] == u':'))
        return true;
    const QStringList Parts = N.split(u'/');
    // Compares whole parts, so "maps/../a.tif" is caught but "a..b.tif" is not.
    return Parts.contains(QStringLiteral(".."));
}

// Finds a project by its number. Without a database or with a negative Id the result is null, and
// ChangeProjectMaps accepts that, so callers need no test of their own.
ComPtr<IOrvelaProject> LookupProject(IOrvelaDatabase* Database, int Id)
{
    if (!Database || Id < 0)
        return nullptr;
    ComPtr<IOrvelaProjects> Projects = Database->GetProjects();
    // The filter is emptied first, so that a condition already set on it cannot narrow the search.
    Projects->GetFilter()->Clear();
    Projects->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(Id)));
    return Projects->First();
}

// Adds a map to a project's list or takes it out, under the project's lock. The lock is released
// on an exception as well. Removing a map that is not in the list does nothing.
void ChangeProjectMaps(IOrvelaProject* Project, int MapId, bool Add)
{
    if (!Project)
        return;
    Project->Lock();
    try {
        const ComPtr<IOrvelaIntList> Ids = Project->GetMapIds();
        if (Add)
            Ids->Add(MapId);
        else if (const int i = Ids->IndexOf(MapId); i >= 0)
            Ids->Delete(i);
    } catch (...) {
        Project->Unlock();
        throw;
    }
    Project->Unlock();
}

// The save dialog for a description file; empty when cancelled.
QString AskConfigName(const TMapConfigReader& Reader)
{
    // Suggests the name of the map file with a new ending in the same folder: "/maps/city.tif"
    // becomes "/maps/city.kor". Without a map file the suggestion is empty.
    int FilterIndex = -1;
    const QString Preset =
        Reader.MapFile.isEmpty() ? QString() : QFileInfo(Reader.MapFile).path() + u'/' +
                                                   QFileInfo(Reader.MapFile).completeBaseName() +
                                                   QStringLiteral(".kor");
    return GetDialogService().SaveFileDialog(QStringLiteral("Save configuration"),
                                             QStringLiteral("Kartiva-Karten (*.kor)|*.kor"), QStringLiteral("kor"),
                                             GetUserSettings()->GetDirectory(3), 768, FilterIndex, Preset, nullptr);
}

// Saves a changed description again; a file that cannot be written gets a second chance
// under another name. False when that was cancelled.
bool SaveChangedConfig(TMapConfigReader& Reader)
{
    IMapConfig* Config = Reader.MapConfig.Get();
    // Only the first attempt is caught here. If saving under the new name fails too, the exception
    // goes on to the caller.
    try {
        Config->SaveConfig(Config->Get_configFile());
        return true;
    } catch (const Exception& E) {
        qWarning("%s", qPrintable(E.Message()));
    }
    GetDialogService().MessageBox(QString::fromLatin1(SKorWriteProtected), mdtWarning, mbOK, 0, 0);
    const QString Name = AskConfigName(Reader);
    if (Name.isEmpty())
        return false;
    Config->SaveConfig(Name);
    // The reader takes the new name only after saving has succeeded. ExecuteEditMapDlg sets it
    // back if a later step fails.
    Reader.MapFile = Name;
    return true;
}

// Cancelled and Failed both undo the storing steps. They differ in the end: the first returns
// false quietly, the second raises the copy error.
enum class TStoreResult { Stored, Cancelled, Failed };

} // namespace

// Looks at the raster and vector tiles of all sections and stops at the first name that leads
// outside. Offending is written only when the result is false.
bool MapFileNamesInside(IXMLKartivaMap* Description, QString& Offending)
{
    const ComPtr<IXMLMapList> Maps = Description->Get_MultiMap();
    for (int m = 0; m < Maps->GetCount(); ++m) {
        const ComPtr<IXMLMap> Map = Maps->Get_Item(m);
        const ComPtr<IXMLRasterTileList> Raster = Map->Get_RasterTile();
        for (int t = 0; t < Raster->GetCount(); ++t)
            if (const QString N = Raster->Get_Item(t)->Get_RelFilePath(); NameLeavesFolder(N)) {
                Offending = N;
                return false;
            }
        const ComPtr<IXMLVectorTileList> Vector = Map->Get_VectorTile();
        for (int t = 0; t < Vector->GetCount(); ++t)
            if (const QString N = Vector->Get_Item(t)->Get_RelFilePath(); NameLeavesFolder(N)) {
                Offending = N;
                return false;
            }
    }
    return true;
}

// Shows the dialog and stores the map. A null Reader makes it ask for a file first, and the reader
// created for it passes to OwnReader and Reader once the user confirms. UseKind and ProjectId are
// inputs and are overwritten only after everything has been stored. False means cancelled or
// refused, and failures are raised as exceptions.
bool ExecuteEditMapDlg(QWidget* Owner, IOrvelaDatabase* Database, const QList<ComPtr<IMapEntry>>& AlbumMapEntries,
                       std::unique_ptr<TMapConfigReader>& OwnReader, TMapConfigReader*& Reader, uint8_t& UseKind,
                       int& ProjectId)
{
    TEditMapLogic L;
    L.Database = Database;
    L.AlbumMapEntries = AlbumMapEntries;
    if (Database && !AlbumOptionOn(Database, QStringLiteral("UseProjects")))
        L.UseProjects = false;
    std::unique_ptr<TMapConfigReader> Made;
    if (!Reader) {
        const ComPtr<IMapController> Controller = GetMapController();
        bool ReadOnly = false, Sub = false;
        int FilterIndex = 0;
        QStringList Files;
        if (!GetDialogService().OpenFileDialog(QStringLiteral("Open map"),
                                               Controller ? Controller->Get_FilterString(Variant::Null()) : QString(),
                                               QStringLiteral("kor"), GetUserSettings()->GetDirectory(3), 129,
                                               ReadOnly, Sub, FilterIndex, QString(), Files) ||
            Files.isEmpty())
            return false;
        Made = TMapConfigReader::CreateFromFile(Files.first(), Controller.Get());
        if (!Made || Made->Failed)
            throw Exception(QString::fromLatin1(SErrorLoadingMap));
    }
    TMapConfigReader* R = Reader ? Reader : Made.get();
    L.Reader = R;
    L.UseKind = UseKind;
    L.ProjectId = ProjectId;
    // An existing album map keeps its present form, and any other map starts with the album folder
    // switched on.
    L.SaveInAlbumFolder = R->AlbumMap ? bool(R->AlbumMap->IsRelative()) : true;
    L.MultiTile = R->MapConfig && (R->MapConfig->Get_Features() & 0x08) == 0;
    if (!L.Calibration)
        L.Calibration = [Owner](TEditMapLogic& Logic, ComPtr<IXMLKartivaMap>& Description) {
            // The calibration dialog starts from the working description and may put another in
            // its place. Errors are shown here and returned as false, which Calibrate treats like
            // a cancelled dialog.
            Description = Logic.WorkingDescription;
            TMapEntryList AlbumMaps = Logic.AlbumMapEntries;
            try {
                return ExecuteCalibrateMapDlg(Owner, Logic.Database, AlbumMaps.isEmpty() ? nullptr : &AlbumMaps, Description,
                                              Logic.Reader);
            } catch (const Exception& E) {
                GetDialogService().MessageBox(E.Message(), mdtError, mbOK, 0, 0);
                return false;
            }
        };
    // Fills the logic before either a runner or the form sees it.
    L.Show();
    bool Confirmed = false;
    if (Runner()) {
        Confirmed = Runner()(L);
    } else {
        TEditMapDlg Dlg(L, Owner);
        Dlg.Refresh();
        Confirmed = Dlg.exec() == QDialog::Accepted;
    }
    // The form is destroyed by now and the handler still points to it, so it must go before
    // anything can call Update.
    L.OnChanged = nullptr;
    if (!Confirmed)
        return false;
    if (Made) {
        // Moving the pointer does not move the object, so R stays valid. If the user cancels, the
        // new reader is deleted with Made and the caller's pointers are unchanged.
        OwnReader = std::move(Made);
        Reader = OwnReader.get();
    }

    // Old and new place are recorded before the first change, because the steps below overwrite
    // the reader and the undo code needs the earlier values.
    const bool OldRelative = R->AlbumMap ? bool(R->AlbumMap->IsRelative()) : false;
    const uint8_t OldKind = UseKind;
    const int OldProject = ProjectId;
    const uint8_t NewKind = L.UseKind;
    const int NewProject = L.ProjectId;
    const TMapConfigReader Old = *R; // the map's old place, for its saved view
    IMapConfig* Config = R->MapConfig.Get();
    if (!Config)
        throw Exception(QString::fromLatin1(SErrorCopyingMap));
    const bool FromAlbum = R->AlbumMap && (OldKind == mkAlbum || OldKind == mkProject);

    // The map's files are copied only into the target folder.
    const bool Copies = NewKind == mkGlobal ? (FromAlbum && Config->Get_configFile().isEmpty())
                                            : (!OldRelative && L.SaveInAlbumFolder);
    // Checked before the first file or record is changed, so a refusal needs nothing undone.
    if (QString Bad; Copies && !MapFileNamesInside(R->MapSchema.Get(), Bad)) {
        GetDialogService().MessageBox(QString::fromLatin1(SMapFileOutside).arg(Bad), mdtWarning, mbOK, 0, 0);
        return false;
    }

    // Taken out of the old place only once the new place is stored.
    auto TakeOut = [&] {
        if (Old.AlbumMap && OldKind == mkProject) {
            const ComPtr<IOrvelaProject> P = LookupProject(Database, OldProject);
            // A map that stays in the same project keeps its place in the list. Its saved view is
            // deleted in either case.
            if (NewKind != mkProject || NewProject != OldProject)
                ChangeProjectMaps(P.Get(), Old.AlbumMap->GetId(), false);
            DeleteMapViewState(Old, P.Get());
        } else if (Old.AlbumMap && OldKind == mkAlbum) {
            DeleteMapViewState(Old, nullptr);
        } else if (OldKind == mkGlobal) {
            QStringList List;
            GetUserSettings()->GetStandardMaps(List);
            // A name that is not in the list is left out quietly, and the settings are written
            // only when something was removed.
            if (const int i = int(List.indexOf(Old.MapFile)); i >= 0) {
                List.removeAt(i);
                GetUserSettings()->SetStandardMaps(List);
            }
            DeleteMapViewState(Old, nullptr);
        }
    };

    if (NewKind == mkGlobal) {
        bool DeleteAlbumMap = false;
        try {
            if (Config->Get_configFile().isEmpty()) {
                const QString Name = AskConfigName(*R);
                if (Name.isEmpty()) {
                    R->MapFile = Old.MapFile;
                    return false;
                }
                // The file must exist before the map's files are copied beside it. It is saved
                // again after CopyMap, so that the file matches the configuration as it stands
                // after copying. The album map is marked for deletion only when all of this has
                // worked.
                Config->SaveConfig(Name);
                R->MapFile = Name;
                if (FromAlbum) {
                    Config->CopyMap(QFileInfo(Name).absolutePath() + u'/');
                    Config->SaveConfig(Name);
                    DeleteAlbumMap = true;
                }
            } else if (L.Changed) {
                if (!SaveChangedConfig(*R)) {
                    R->MapFile = Old.MapFile;
                    return false;
                }
            }
        } catch (const Exception& E) {
            qWarning("%s", qPrintable(E.Message()));
            R->MapFile = Old.MapFile;
            throw Exception(QString::fromLatin1(SErrorCopyingMap));
        }
        // The map is already stored at this point, so unlike in the block above the reader's file
        // name is not set back on an error.
        try {
            TakeOut();
            // Follows TakeOut, which still needs the Id of the album map to remove it from its
            // project.
            if (DeleteAlbumMap) {
                R->AlbumMap->Delete();
                R->AlbumMap.Reset();
            }
            // For a map that was global before, TakeOut has just removed its old name, so it moves
            // to the end of the list and does not appear twice.
            QStringList List;
            GetUserSettings()->GetStandardMaps(List);
            List << (R->MapFile.isEmpty() ? Config->Get_configFile() : R->MapFile);
            GetUserSettings()->SetStandardMaps(List);
        } catch (const Exception& E) {
            qWarning("%s", qPrintable(E.Message()));
            throw Exception(QString::fromLatin1(SErrorCopyingMap));
        }
        UseKind = NewKind;
        ProjectId = NewProject;
        return true;
    }

    // Album or project map.
    const bool IsNew = !R->AlbumMap;
    ComPtr<IOrvelaMap> Map;
    TStoreResult Result = TStoreResult::Stored;
    Variant OldPrivate;
    bool AddedToProject = false;
    try {
        // A new map is added and an existing one is locked. Either way the code below ends with
        // Unlock, so the steps in between must catch their errors and not leave early.
        if (IsNew) {
            Map = Database->GetMaps()->Add();
            R->AlbumMap = Map;
        } else {
            Map = R->AlbumMap;
            Map->Lock();
        }
        // Kept for the undo step, because the option is overwritten before it is known whether
        // storing will succeed.
        OldPrivate = Map->GetOption(QStringLiteral("PrivateUse"));
    } catch (const Exception& E) {
        qWarning("%s", qPrintable(E.Message()));
        R->AlbumMap = Old.AlbumMap;
        throw Exception(QString::fromLatin1(SErrorCopyingMap));
    }
    try {
        if (NewKind == mkProject) {
            Map->SetOption(QStringLiteral("PrivateUse"), Variant(true));
            // A map that stays in its project is already in that project's list, and adding it
            // again would enter its Id twice.
            if (NewProject != OldProject || IsNew || OldKind != mkProject) {
                ChangeProjectMaps(LookupProject(Database, NewProject).Get(), Map->GetId(), true);
                AddedToProject = true;
            }
        } else {
            Map->SetOption(QStringLiteral("PrivateUse"), Variant(false));
        }
        const QString Folder = Map->GetFilesFolder();
        // Both adapters are attached to the same list: GetMapFiles fills it through the first, and
        // the second passes the names on for SetMapFile.
        auto FileList = [&] {
            auto Names = std::make_shared<QStringList>();
            Config->GetMapFiles(Folder, TStringsAdapter::Attach(Names).Get());
            return OleStringsToStringList(TStringsAdapter::Attach(Names).Get());
        };
        // Three ways to store: copied into the album folder, kept as text or as a configuration
        // file name when the reader has no map file, or linked by the reader's map file. The copy
        // comes first, since the configuration text and the file list are then taken for that
        // folder.
        if (!OldRelative && L.SaveInAlbumFolder) {
            Config->CopyMap(Folder);
            Map->SetMapFile(QString(), Config->GetConfigString(Folder), FileList().Get());
        } else if (R->MapFile.isEmpty()) {
            if (Config->Get_configFile().isEmpty()) {
                Map->SetMapFile(QString(), GetKartivaMapXMLAbsolute(R->MapSchema.Get()), FileList().Get());
            } else {
                if (L.Changed && !SaveChangedConfig(*R))
                    Result = TStoreResult::Cancelled;
                // Tested again because cancelling the save above must not leave the album map
                // pointing at a file that was not written.
                if (Result == TStoreResult::Stored)
                    Map->SetMapFile(Config->Get_configFile(), QString(), nullptr);
            }
        } else {
            if (Config->Get_configFile().isEmpty()) {
                // A map that is linked by file needs a configuration file of its own, so one is
                // requested here. Refusing a name cancels the whole storing.
                const QString Name = AskConfigName(*R);
                if (Name.isEmpty()) {
                    Result = TStoreResult::Cancelled;
                } else {
                    Config->SaveConfig(Name);
                    R->MapFile = Name;
                }
            } else if (L.Changed && !SaveChangedConfig(*R)) {
                Result = TStoreResult::Cancelled;
            }
            if (Result == TStoreResult::Stored)
                Map->SetMapFile(R->MapFile, QString(), nullptr);
        }
    } catch (const Exception& E) {
        qWarning("%s", qPrintable(E.Message()));
        Result = TStoreResult::Failed;
    }
    if (Result != TStoreResult::Stored) {
        // Back to the old place: the map as it was, the new project without it.
        try {
            if (AddedToProject)
                ChangeProjectMaps(LookupProject(Database, NewProject).Get(), Map->GetId(), false);
            if (!IsNew)
                Map->SetOption(QStringLiteral("PrivateUse"), OldPrivate);
        } catch (const Exception& E) {
            qWarning("%s", qPrintable(E.Message()));
        }
        R->MapFile = Old.MapFile;
    }
    try {
        // Runs for every outcome. A new map is completed and unlocked first, and only then deleted
        // if it was not stored, so that no empty record stays in the album.
        if (IsNew)
            Map->Complete();
        Map->Unlock();
        if (IsNew && Result != TStoreResult::Stored) {
            Map->Delete();
            R->AlbumMap.Reset();
        }
    } catch (const Exception& E) {
        qWarning("%s", qPrintable(E.Message()));
        // An error while finishing turns success into failure, but a cancelled run stays cancelled
        // and is not reported as an error.
        if (Result == TStoreResult::Stored)
            Result = TStoreResult::Failed;
    }
    if (Result == TStoreResult::Failed)
        throw Exception(QString::fromLatin1(SErrorCopyingMap));
    if (Result == TStoreResult::Cancelled)
        return false;
    // Reached only when the new place is stored, so an error up to here leaves the map's old place
    // as it was.
    try {
        TakeOut();
    } catch (const Exception& E) {
        qWarning("%s", qPrintable(E.Message()));
        throw Exception(QString::fromLatin1(SErrorCopyingMap));
    }
    UseKind = NewKind;
    ProjectId = NewProject;
    return true;
}
