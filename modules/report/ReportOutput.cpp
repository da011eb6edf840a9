/*
 * Feeds album and presentation data into the report engine while a template is laid out. The
 * output registers handlers that report objects call with a source text; the text is split into a
 * prefix and a number, the number leads to a presentation item or album picture, and a picture,
 * position or project comes back. An item's type does double duty: special values mark covers, map
 * sections and empty entries, and other values are used as album picture ids. Handlers, script
 * functions and the items dataset point back into the output, so its destructor detaches them
 * before the engine and the database go. Prepare requests the pictures first and then runs the
 * engine with cancel support.
 */
#include "modules/report/ReportOutput.h"

#include "common/base/XValueText.h"
#include "common/graphics/KorGraphics.h"
#include "common/presentation/CoverConfig.h"
#include "controls/dialogs/DialogHelpers.h"
#include "controls/dialogs/Progress.h"
#include "model/presentation/PresentationPreview.h"
#include "modules/frame/CachedPictures.h"
#include "modules/frame/ModuleDialogService.h"
#include "modules/report/KorReportDBComponents.h"
#include "modules/report/KorReportObjects.h"
#include "modules/report/OrvelaReportObjects.h"
#include "modules/report/ReportEditors.h"
#include "platform/imaging/Imaging.h"
#include "platform/com/ComServ.h"
#include "platform/report/ReportOfficeExport.h"
#include "platform/report/ReportPreview.h"
#include "platform/rtl/SysUtils.h"

#include <QDir>
#include <QFileInfo>

using namespace platform::report;
using KorReportObjects::TKorCaption;

namespace {

constexpr int RenderWidth = 1800;
constexpr int RenderHeight = 1350;

bool HasValue(const Variant& V) { return !V.IsNull() && !V.IsEmpty(); }

} // namespace

// ---------------------------------------------------------------------------------------
// The engine

TReportModule::TReportModule()
{
    // The export filters here run without their own dialog and progress window, as
    // RegisteredFilter also arranges for those it hands out.
    frxReport.MainDataSetName = QStringLiteral("PresentationItems");
    PDFExport.ShowDialog = false;
    PDFExport.ShowProgress = false;
    frxSimpleTextExport.ShowDialog = false;
    frxSimpleTextExport.ShowProgress = false;
    frxSimpleTextExport.ExportNotPrintable = true;
    frxTIFFExport.ShowDialog = false;
    frxTIFFExport.ShowProgress = false;
    // The module's objects in the registry every report of this library uses.
    KorReportObjects::RegisterKorReportObjects(ObjectRegistry::Global());
    OrvelaReportObjects::RegisterOrvelaReportObjects(ObjectRegistry::Global());
    // The save formats beyond the engine's own, and the designer's editors and words.
    RegisterOfficeExportFilters();
    ReportEditors::RegisterReportEditors(ObjectRegistry::Global());
    ReportEditors::LoadDesignerTexts(
        QFileInfo(platform::com::ModulePath(reinterpret_cast<const void*>(&ReportEditors::LoadDesignerTexts))).absolutePath());
}

TReportModule::~TReportModule() = default;

std::unique_ptr<ExportFilter> TReportModule::RegisteredFilter(const QString& Extension)
{
    // The first entry that matches in any casing and has a factory decides: if its factory yields
    // null, the caller gets null and later entries are not tried. Each call makes a new filter,
    // owned by the caller.
    for (const ExportFilterEntry& entry : ExportFilters()) {
        if (entry.Extension.compare(Extension, Qt::CaseInsensitive) != 0 || !entry.Make)
            continue;
        std::unique_ptr<ExportFilter> filter = entry.Make();
        if (filter) {
            filter->ShowDialog = false;
            filter->ShowProgress = false;
        }
        return filter;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Source texts

TReportSource TReportSource::Split(const QString& Text)
{
    // "PI: 3" gives prefix "pi" and number 3, "pc:x" gives "pc" and -1, and "logo.png" gives an
    // empty prefix and -1. ItemAt and PictureById both refuse -1, so a malformed number ends there
    // as not found.
    TReportSource s;
    const QString prefix = Text.left(3).toLower();
    if (prefix != u"pi:" && prefix != u"pc:" && prefix != u"cv:")
        return s;
    s.Prefix = prefix.left(2);
    bool ok = false;
    const int n = Text.mid(3).trimmed().toInt(&ok, 10);
    s.Number = ok ? n : -1;
    return s;
}

// ---------------------------------------------------------------------------------------
// The album functions of template scripts

class TOutput::TAlbumFunctions : public ScriptModule {
public:
    explicit TAlbumFunctions(TOutput& Owner) : owner_(Owner) {}
    void Register(platform::script::ScriptEngine& Engine, platform::report::Report& Report) override
    {
        if (&Report != &owner_.Report())
            return; // another output's report (or none of ours)
        // One callback serves the four functions; the name in the call selects the text in
        // AlbumFunction. It holds a bare pointer to this object.
        auto call = [this](platform::script::ScriptCall& Call) { return Variant(owner_.AlbumFunction(Call.Name)); };
        for (const char* declaration : {"function AlbumName:String", "function AlbumDesc:String",
                                        "function PresentationName:String", "function PresentationDesc:String"})
            Engine.AddFunction(QString::fromLatin1(declaration), call, QStringLiteral("Album"));
    }

private:
    TOutput& owner_;
};

// ---------------------------------------------------------------------------------------
// Building

TOutput::TOutput(TWindowHandle Parent) : parent_(Parent)
{
    // The engine comes first because Report() reaches through module_, and the later steps here
    // use it.
    module_ = std::make_unique<TReportModule>();
    database_rdb_ = std::make_unique<TReportDatabase>();
    RegisterHandlers();
    functions_ = std::make_unique<TAlbumFunctions>(*this);
    ObjectRegistry& registry = ObjectRegistry::Global();
    registry.AddScriptModule(functions_.get());
    // The engine's own picture view gives way to the module's.
    registry.RemoveDesignerEntry(QStringLiteral("TfrxPictureView"));
    KorReportObjects::RegisterKorReportObjects(registry);
    OrvelaReportObjects::RegisterOrvelaReportObjects(registry);
    RegisterReportDBComponents(registry);
    // The report keeps the address of a dataset that the report database owns, so the destructor
    // has to remove it before that database goes.
    Report().AddDataSet(&database_rdb_->PresentationItems());
    // Every preview, print and save asks for the maps again.
    Report().OnBeginDoc = [this] { mapChoice_.BeginRun(); };
    SetDefaultSaveFormat(platform::imaging::ImageFormatPNG);
}

TOutput::~TOutput()
{
    // The teardown order matters. Handlers and script functions point into this object and go
    // first, then the dataset leaves the report while both still exist, then the engine and
    // finally the database. Left to the member order, the database would be destroyed before the
    // engine, since it is declared after it.
    UnregisterHandlers();
    ObjectRegistry::Global().RemoveScriptModule(functions_.get());
    if (database_rdb_ && !database_rdb_->IsGone())
        Report().RemoveDataSet(&database_rdb_->PresentationItems());
    module_.reset();
    database_rdb_.reset();
}

void TOutput::RegisterHandlers()
{
    using namespace OrvelaReportObjects;
    // The handlers are held outside this object and capture a bare this, so they must not outlive
    // it. The two int arguments are ignored: covers and map sections are drawn at the fixed render
    // size, whatever is passed.
    KorReportObjects::SetGraphicSourceHandler(
        [this](std::unique_ptr<TKorGraphic>& Picture, QString& Source, bool& Handled, int, int) {
            GraphicSource(Picture, Source, Handled);
        });
    SetPicturePositionHandler([this](const QString& Source, double& Latitude, double& Longitude, bool& Found) {
        Found = PicturePosition(Source, Latitude, Longitude);
    });
    SetObjectAttributeHandler(
        [this](const QString& Name, const Variant& Key, Variant& Value) { Value = ObjectAttribute(Name, Key); });
    SetPresentationPositionsHandler([this](TCoordinateArray& Positions) { Positions = PresentationPositions(); });
    SetMapHandler([this](const TKorMapView&, ComPtr<IMapObject>& Map, const QString& Name, const TMapBox& Box,
                         const Variant& ProjectId) { Map = mapChoice_.MapFor(Name, Box, ProjectId); });
    SetMapNamesGetHandler([this](QStringList& Names) { Names = mapChoice_.Names(); });
    SetMapNamesSetHandler([this](QStringList& Names) { mapChoice_.SetNames(Names); });
}

void TOutput::UnregisterHandlers()
{
    using namespace OrvelaReportObjects;
    KorReportObjects::SetGraphicSourceHandler(nullptr);
    SetPicturePositionHandler(nullptr);
    SetObjectAttributeHandler(nullptr);
    SetPresentationPositionsHandler(nullptr);
    SetMapHandler(nullptr);
    SetMapNamesGetHandler(nullptr);
    SetMapNamesSetHandler(nullptr);
}

// ---------------------------------------------------------------------------------------
// Setters

void TOutput::SetComposition(IOrvelaComposition* Composition)
{
    composition_ = Composition;
    // The cached coordinates belong to the previous presentation; dropping them makes
    // PresentationPositions compute them anew on its next call.
    positions_.reset();
}

void TOutput::SetDatabase(IOrvelaDatabase* Database)
{
    database_ = Database;
    // The map choice keeps its own reference to the album, so both have to change together; the
    // loader and the first image list are passed on in the same way.
    mapChoice_.Album = Database;
}

void TOutput::SetGlobalMaps(const TMapEntryList& Maps) { mapChoice_.GlobalMaps = Maps; }
void TOutput::SetAlbumMaps(const TMapEntryList& Maps) { mapChoice_.AlbumMaps = Maps; }

void TOutput::SetObjectLoader(IObjectLoader* Loader)
{
    loader_ = Loader;
    mapChoice_.Loader = Loader;
}

void TOutput::SetImageLists(const TOrvelaImageLists& Lists)
{
    imageLists_ = Lists;
    mapChoice_.Images = HostImageList(Lists, 0);
}

// ---------------------------------------------------------------------------------------
// Pictures

ComPtr<IOrvelaCompositionItem> TOutput::ItemAt(int Index) const
{
    // Valid indexes run from 0 to the count less one: with 5 items, 4 is found while 5 and -1 give
    // null. Callers rely on this check for numbers taken from template texts.
    if (!composition_ || Index < 0 || Index >= composition_->GetItemCount())
        return nullptr;
    return composition_->GetItem(Index);
}

ComPtr<IOrvelaPicture> TOutput::PictureById(int Id) const
{
    if (!database_ || Id <= 0)
        return nullptr;
    // The id filter is set on a clone rather than on the collection the database hands out.
    // First() then gives the picture that passes the filter, or null when there is none.
    ComPtr<IOrvelaPictures> pictures = database_->GetPictures()->Clone(WordFalse);
    pictures->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(Id)));
    return pictures->First();
}

std::unique_ptr<TKorGraphic> TOutput::CachedPicture(int Id)
{
    // Uses the same picture class as RequestPictures, so what was requested ahead is what is
    // looked up here.
    return CopyCachedPicture(loader_.Get(), pictureClass_, Id);
}

std::unique_ptr<TKorGraphic> TOutput::RenderCover(IOrvelaCompositionItem* Item)
{
    // The cover is drawn from the item's configuration at 1800 by 1350 pixels, with the screen
    // resolution passed for both axes.
    const TCoverConfig cover(Item->GetConfig(citCoverPage), ctNone);
    const int ppi = ScreenPixelsPerInch();
    return RenderCoverPreview(cover, RenderWidth, RenderHeight, ppi, ppi, 1);
}

void TOutput::GraphicSource(std::unique_ptr<TKorGraphic>& Picture, QString& Source, bool& Handled)
{
    // Both results are cleared first, so an early return means no picture and not handled.
    Picture.reset();
    Handled = false;
    const TReportSource s = TReportSource::Split(Source);
    if (s.Prefix == u"pi") {
        ComPtr<IOrvelaCompositionItem> item = ItemAt(s.Number);
        if (!item)
            return;
        // The type selects the way to draw. For "pi:3" where item 3 has type 57, neither a special
        // page nor an empty entry, the full picture of id 57 is taken from the cache.
        const int type = item->GetItemType();
        if (type == citMapSection) {
            TCoverConfig section(item->GetConfig(citMapSection), ctMapSection);
            TConvertParams params;
            Picture = RenderMapSection(section, database_.Get(), composition_.Get(), s.Number, RenderWidth, RenderHeight,
                                       ScreenPixelsPerInch(), params, thumbClass_, loader_.Get(),
                                       &mapChoice_.GlobalMaps, &mapChoice_.AlbumMaps);
        } else if (type == citCoverPage) {
            Picture = RenderCover(item.Get());
        } else if (type == citNoPicture) {
            return;
        } else {
            Picture = CachedPicture(type);
        }
    } else if (s.Prefix == u"pc") {
        Picture = CachedPicture(s.Number);
    } else if (s.Prefix == u"cv") {
        // Unlike "pi", this prefix draws the item as a cover without looking at its type.
        if (ComPtr<IOrvelaCompositionItem> item = ItemAt(s.Number))
            Picture = RenderCover(item.Get());
    } else {
        // A file name, next to the template.
        const QString templateFile = Report().FileName();
        // A report that has no file name yet resolves against the current directory. With a
        // template in /t, "img/../logo.png" becomes "/t/logo.png"; an absolute path keeps its
        // place and is only cleaned.
        const QString folder = templateFile.isEmpty() ? QDir::currentPath() : QFileInfo(templateFile).absolutePath();
        Source = QDir::cleanPath(QDir(folder).absoluteFilePath(Source));
    }
    // A prefixed source whose picture could not be produced also ends as not handled.
    Handled = Picture != nullptr;
}

// ---------------------------------------------------------------------------------------
// Positions and attributes

bool TOutput::PicturePosition(const QString& Source, double& Latitude, double& Longitude)
{
    const TReportSource s = TReportSource::Split(Source);
    // Both stay empty when no branch finds a position, and the check at the end turns that into
    // false.
    Variant lat, lon;
    if (s.Prefix == u"pi" || s.Prefix == u"cv") {
        ComPtr<IOrvelaCompositionItem> item = ItemAt(s.Number);
        if (!item)
            return false;
        const int type = item->GetItemType();
        // Covers and map sections carry their position in their own configuration, read under the
        // item's own type; other items take it from the album picture's GPS attributes.
        if (type == citCoverPage || type == citMapSection) {
            const TCoverConfig cover(item->GetConfig(type), type == citMapSection ? ctMapSection : ctNone);
            lat = cover.Latitude;
            lon = cover.Longitude;
        } else if (ComPtr<IOrvelaPicture> p = PictureById(type)) {
            lat = p->GetAttribute(QStringLiteral("GPS_Latitude"));
            lon = p->GetAttribute(QStringLiteral("GPS_Longitude"));
        }
    } else if (s.Prefix == u"pc") {
        if (ComPtr<IOrvelaPicture> p = PictureById(s.Number)) {
            lat = p->GetAttribute(QStringLiteral("GPS_Latitude"));
            lon = p->GetAttribute(QStringLiteral("GPS_Longitude"));
        }
    }
    // One missing half discards the position, and the caller's two numbers are then left
    // untouched. A coordinate of 0 counts as a value, so the equator and the prime meridian pass.
    if (!HasValue(lat) || !HasValue(lon))
        return false;
    Latitude = lat.AsDouble();
    Longitude = lon.AsDouble();
    return true;
}

Variant TOutput::ObjectAttribute(const QString& Name, const Variant& Key)
{
    if (Name.compare(QLatin1String("ProjectId"), Qt::CaseInsensitive) != 0)
        return Variant::Null();
    const TReportSource s = TReportSource::Split(Key.AsString());
    // Id 0 stands for no picture: "cv" sources, file names and items that do not exist keep it,
    // PictureById refuses it, and the answer is Null.
    int id = 0;
    if (s.Prefix == u"pc")
        id = s.Number;
    else if (s.Prefix == u"pi")
        if (ComPtr<IOrvelaCompositionItem> item = ItemAt(s.Number))
            id = item->GetItemType();
    ComPtr<IOrvelaPicture> picture = PictureById(id);
    if (!picture)
        return Variant::Null();
    // For a series the project comes from its default member; if that member cannot be found, the
    // series' own project is used.
    if (picture->GetPicType() == picMulti)
        if (ComPtr<IOrvelaPicture> member = PictureById(picture->GetDefaultChildId()))
            picture = member;
    const int project = picture->GetProjectId();
    // Project ids start at 1, so 7 is returned as 7 and 0 becomes Null.
    return project < 1 ? Variant::Null() : Variant(int32_t(project));
}

const OrvelaReportObjects::TCoordinateArray& TOutput::PresentationPositions()
{
    // An empty list is cached too, since the optional tells "computed, nothing found" from "not
    // computed yet". The returned reference holds until SetComposition drops the list.
    if (positions_)
        return *positions_;
    OrvelaReportObjects::TCoordinateArray entries;
    const int count = composition_ ? composition_->GetItemCount() : 0;
    for (int i = 0; i < count; ++i) {
        ComPtr<IOrvelaCompositionItem> item = composition_->GetItem(i);
        ComPtr<IOrvelaPicture> p = item ? PictureById(item->GetItemType()) : nullptr;
        // Items without an album picture add no entry, nor do pictures lacking a numeric latitude
        // or longitude. Positions in the list are therefore not item indexes: of 5 items with one
        // lacking coordinates, 4 entries remain, in presentation order.
        if (!p)
            continue;
        const Variant lat = p->GetAttribute(QStringLiteral("GPS_Latitude"));
        const Variant lon = p->GetAttribute(QStringLiteral("GPS_Longitude"));
        if (VarIsNumeric(lat) && VarIsNumeric(lon))
            entries.push_back({lat.AsDouble(), lon.AsDouble(), nullptr});
    }
    positions_ = std::move(entries);
    return *positions_;
}

QString TOutput::AlbumFunction(const QString& Name)
{
    // Names match in any casing. Without an album or presentation the matching functions return an
    // empty text.
    auto is = [&](const char* N) { return Name.compare(QLatin1String(N), Qt::CaseInsensitive) == 0; };
    if (is("AlbumName"))
        return database_ ? database_->GetAttribute(QStringLiteral("Name")).AsString() : QString();
    if (is("AlbumDesc"))
        return database_ ? database_->GetAttribute(QStringLiteral("Description")).AsString() : QString();
    if (is("PresentationName"))
        return composition_ ? VariantToDisplayText(composition_->GetAttribute(QStringLiteral("Name"))) : QString();
    if (is("PresentationDesc"))
        return composition_ ? VariantToDisplayText(composition_->GetAttribute(QStringLiteral("Description")))
                            : QString();
    return QString();
}

// ---------------------------------------------------------------------------------------
// Preparing

void TOutput::RequestPictures()
{
    if (!loader_ || !composition_)
        return;
    const int count = composition_->GetItemCount();
    for (int i = 0; i < count; ++i) {
        ComPtr<IOrvelaCompositionItem> item = composition_->GetItem(i);
        // A null item is treated as a cover page, so it causes no request; only positive types are
        // picture ids.
        const int type = item ? item->GetItemType() : citCoverPage;
        if (type > 0)
            loader_->Request(pictureClass_, Variant(int32_t(type)));
    }
}

bool TOutput::Prepare(TProgress* Progress)
{
    // The requests go out before the layout starts, so loading can run ahead of the first page
    // that needs a picture.
    RequestPictures();
    platform::report::Report& report = Report();
    auto kept = report.OnProgress;
    // The callback installed below refers to locals of this call, so it must not stay in the
    // report. The destructor puts the earlier callback back on every way out, including exceptions
    // that are not caught here.
    struct TRestore {
        platform::report::Report& R;
        std::function<void(ProgressType, int)> Kept;
        ~TRestore() { R.OnProgress = std::move(Kept); }
    } restore{report, kept};
    report.OnProgress = [&](ProgressType Type, int Done) {
        // The earlier callback still sees each event, and sees it before a cancel can throw.
        if (kept)
            kept(Type, Done);
        // Only preparing events move the bar. The exception is the way out of the engine's layout
        // loop: it passes through PrepareReport and is caught below.
        if (Progress && Type == ProgressType::Preparing && (!Progress->StepIt(1) || Progress->GetCancelled()))
            throw EAbort();
    };
    try {
        // False can also be the engine's own result, so it does not by itself prove a cancel.
        // Exceptions other than EAbort go on to the caller.
        return report.PrepareReport();
    } catch (const EAbort&) {
        return false; // the engine dropped the pages it had
    }
}
