/*
 * Opens maps from a description file or an album map and wraps each as an entry with a name, box,
 * centre, drawable map object and saved view. A static creation method runs a reader, which yields
 * either an open configuration or an error text; Make then raises that text or works out the box.
 * The map object is opened on first request and cached, its hidden layers being restored after
 * opening and saved before release. GetViewState must run before SetViewState when a project
 * shares one view among its maps, because it records the key that SetViewState writes under.
 */
#include "model/mapentries/MapEntry.h"

#include "common/maps/description/TileCipher.h"
#include "common/maps/reader/KartivaMapReader.h"
#include "platform/com/ComObj.h"

#include <QCollator>
#include <QFileInfo>

#include <cmath>

const char* const SMapLoadError = "Error loading map:";
const char* const SMapNoMapFile = "No map file found.";
const char* const SMapNoConfiguration = "Error: no configuration.";
const char* const SMapElementsFailed = "Kartenelemente konnten nicht geladen werden";
const char* const SMapConfigFailed = "Kartenkonfiguration konnten nicht geladen werden";
const char* const SMapLoadHint =
    "Hinweis: Bitte überprüfen Sie, ob sich die angegebene Karte noch an ihrem Speicherort befindet. Sollte die Karte "
    "auf einem CD-Laufwerk oder einem Wechseldatenspeicher liegen, so legen Sie die CD ein bzw. schließen den "
    "Wechseldatenträger an und starten Sie das Programm erneut. Über das Menü Karte konfigurieren können Sie die "
    "Karte (als Error markiert) auch löschen und anschließend neu laden.";

namespace {

const QString CrLf = QStringLiteral("\r\n");

QString Hint()
{
    // The text holds umlauts, so it has to be decoded as UTF-8; the two line breaks leave an empty
    // line before it.
    return CrLf + CrLf + QString::fromUtf8(SMapLoadHint);
}

QString LoadError()
{
    return QString::fromUtf8(SMapLoadError);
}

ComPtr<IMapController> ControllerOrNew(IMapController* Controller)
{
    if (Controller)
        return ComPtr<IMapController>(Controller);
    return CreateComObjectAs<IMapController>(CLSID_MapController);
}

// Empty and Null are tested first, so an option without a value counts as off and is not
// converted.
bool OptionSet(const Variant& Value)
{
    return !Value.IsEmpty() && !Value.IsNull() && Value.AsBoolean();
}

// A true result implies a project that is not null; callers rely on this when they go on to read
// its identifier.
bool SameBounding(IOrvelaProject* Project)
{
    return Project && OptionSet(Project->GetOption(QStringLiteral("SameBounding")));
}

// The box of every reference point of the description's raster tiles.
TMapBox SchemaBox(IXMLKartivaMap* Schema)
{
    // The bounds start inverted so that the first point sets all four sides: points (8, 47) and
    // (10, 48) give 8 to 10 and 47 to 48. Without a point each minimum stays above its maximum,
    // which BoxUsable rejects.
    TMapBox Box{1.7e308, 1.7e308, -1.7e308, -1.7e308};
    const ComPtr<IXMLMapList> Maps = Schema->Get_MultiMap();
    for (int m = 0; m < Maps->GetCount(); ++m) {
        const ComPtr<IXMLRasterTileList> Tiles = Maps->Get_Item(m)->Get_RasterTile();
        for (int t = 0; t < Tiles->GetCount(); ++t) {
            const ComPtr<IXMLGeo_pointList> Points = Tiles->Get_Item(t)->Get_Georeference()->Get_geo_point();
            for (int p = 0; p < Points->GetCount(); ++p) {
                const ComPtr<IXMLGeo_point> P = Points->Get_Item(p);
                Box.minX = std::min(Box.minX, P->Get_Longitude());
                Box.maxX = std::max(Box.maxX, P->Get_Longitude());
                Box.minY = std::min(Box.minY, P->Get_Latitude());
                Box.maxY = std::max(Box.maxY, P->Get_Latitude());
            }
        }
    }
    return Box;
}

// Equal bounds pass, so a single reference point still gives a box. The width and height must be
// finite because Make computes the centre from them.
bool BoxUsable(const TMapBox& Box)
{
    return Box.minX <= Box.maxX && Box.minY <= Box.maxY && std::isfinite(Box.maxX - Box.minX)
        && std::isfinite(Box.maxY - Box.minY);
}

bool FirstMapHasRasterTiles(IXMLKartivaMap* Schema)
{
    const ComPtr<IXMLMapList> Maps = Schema->Get_MultiMap();
    return Maps->GetCount() > 0 && Maps->Get_Item(0)->Get_RasterTile()->GetCount() > 0;
}

// A configuration held by the album map takes precedence over its map file. R.AlbumMap and
// R.Controller must be set before the call.
void OpenFromAlbumMap(TMapConfigReader& R, bool SetFolder)
{
    const QString Config = R.AlbumMap->GetMapConfig();
    if (!Config.isEmpty()) {
        const QString Folder = R.AlbumMap->GetFilesFolder();
        R.MapConfig = R.Controller->OpenMapConfig(QString(), Config, Folder);
        R.MapSchema = R.MapConfig ? R.MapConfig->Get_MapSchema() : nullptr;
        // The creating call passes true; Reopen passes false and leaves the directory of the new
        // description as the controller set it.
        if (SetFolder && R.MapSchema)
            R.MapSchema->Set_Directory(Folder);
    } else {
        R.MapConfig = R.Controller->OpenMapConfig(R.AlbumMap->GetMapFile(), QString(), QString());
        R.MapSchema = R.MapConfig ? R.MapConfig->Get_MapSchema() : nullptr;
    }
    // One check serves both branches, which is why each tests MapConfig before asking it for the
    // description. The creating method turns the exception into an error text, while Reopen lets
    // it through to its caller.
    if (!R.MapConfig)
        throw Exception(QString::fromUtf8(SMapConfigFailed));
}

} // namespace

// ---------------------------------------------------------------------------------------
// The reader

std::unique_ptr<TMapConfigReader> TMapConfigReader::CreateFromFileReport(const QString& FileName,
                                                                         IMapController* Controller, QString& ErrorText)
{
    // A failed open is reported through Failed and ErrorText, and a reader is returned in that
    // case too, so callers must test Failed before they use MapConfig.
    auto R = std::make_unique<TMapConfigReader>();
    // The bare heading stays in ErrorText after a successful open, so a text that is not empty
    // does not signal failure.
    ErrorText = LoadError();
    if (FileName.isEmpty()) {
        R->Failed = true;
        ErrorText = LoadError() + CrLf + QString::fromUtf8(SMapNoMapFile) + Hint();
        return R;
    }
    try {
        R->Controller = ControllerOrNew(Controller);
        // Kept for later: Reopen opens this path again, and OwnViewKey uses it as the key of the
        // saved view.
        R->MapFile = FileName;
        R->MapConfig = R->Controller->OpenMapConfig(FileName, QString(), QString());
        if (!R->MapConfig)
            throw Exception(QString::fromUtf8(SMapConfigFailed));
        R->MapSchema = R->MapConfig->Get_MapSchema();
        R->Failed = false;
    } catch (const Exception&) {
        R->Failed = true;
        ErrorText = LoadError() + CrLf + FileName + Hint();
    }
    return R;
}

// The reason of a failure is dropped here; the caller can only see the Failed flag.
std::unique_ptr<TMapConfigReader> TMapConfigReader::CreateFromFile(const QString& FileName, IMapController* Controller)
{
    QString Ignored;
    return CreateFromFileReport(FileName, Controller, Ignored);
}

std::unique_ptr<TMapConfigReader> TMapConfigReader::CreateFromAlbumMapReport(IOrvelaMap* AlbumMap,
                                                                             IMapController* Controller,
                                                                             QString& ErrorText)
{
    auto R = std::make_unique<TMapConfigReader>();
    ErrorText = LoadError();
    R->AlbumMap = ComPtr<IOrvelaMap>(AlbumMap);
    // Declared outside the try block so that the handler can still name the file.
    QString MapFile;
    try {
        if (!AlbumMap)
            throw Exception(QString::fromUtf8(SMapNoConfiguration));
        MapFile = AlbumMap->GetMapFile();
        // With neither a configuration nor a file there is nothing to open, so this returns before
        // a controller is created.
        if (AlbumMap->GetMapConfig().isEmpty() && MapFile.isEmpty()) {
            R->Failed = true;
            ErrorText = LoadError() + CrLf + QString::fromUtf8(SMapNoConfiguration) + Hint();
            return R;
        }
        R->Controller = ControllerOrNew(Controller);
        OpenFromAlbumMap(*R, true);
        R->Failed = false;
    } catch (const Exception&) {
        R->Failed = true;
        // The text names the most specific thing known: the map file, else the files of a
        // configuration that did open before a later step raised, else only that the configuration
        // failed.
        if (!MapFile.isEmpty()) {
            ErrorText = LoadError() + CrLf + MapFile + Hint();
        } else if (R->MapConfig) {
            // Listing the files can raise as well. The text is then replaced as a whole, so a
            // partly built list is not shown.
            try {
                auto Names = std::make_shared<QStringList>();
                R->MapConfig->GetMapFiles(QString(), TStringsAdapter::Attach(Names).Get());
                ErrorText = LoadError();
                for (const QString& Name : *Names)
                    ErrorText += CrLf + Name;
            } catch (const Exception&) {
                ErrorText = LoadError() + CrLf + QString::fromUtf8(SMapElementsFailed) + Hint();
            }
        } else {
            ErrorText = LoadError() + CrLf + QString::fromUtf8(SMapConfigFailed) + Hint();
        }
    }
    return R;
}

std::unique_ptr<TMapConfigReader> TMapConfigReader::CreateFromAlbumMap(IOrvelaMap* AlbumMap, IMapController* Controller)
{
    QString Ignored;
    return CreateFromAlbumMapReport(AlbumMap, Controller, Ignored);
}

// Errors go to the caller here, unlike in the creating methods. Only the reader's own pointers are
// renewed; a map object that the entry has already opened is not touched.
void TMapConfigReader::Reopen()
{
    if (!Controller)
        Controller = ControllerOrNew(nullptr);
    if (AlbumMap) {
        OpenFromAlbumMap(*this, false);
    } else {
        MapConfig = Controller->OpenMapConfig(MapFile, QString(), QString());
        if (!MapConfig)
            throw Exception(QString::fromUtf8(SMapConfigFailed));
        MapSchema = MapConfig->Get_MapSchema();
    }
}

// An album map is keyed by its identifier, so its view does not depend on where its file lies; a
// map opened from a file is keyed by its path.
QString TMapConfigReader::OwnViewKey() const
{
    return AlbumMap ? AlbumMap->GetIdentifier().ToString() : MapFile;
}

// ---------------------------------------------------------------------------------------
// The entry

TMapEntryImpl::TMapEntryImpl(std::unique_ptr<TMapConfigReader> Reader) : reader_(std::move(Reader)) {}

// An exception that leaves a destructor ends the program, so a failure to save the layers is
// caught and logged here.
TMapEntryImpl::~TMapEntryImpl()
{
    try {
        ReleaseMapObject();
    } catch (const Exception& E) {
        // An entry ends silently; the layers stay as last saved.
        qWarning("Map layers not saved: %s", qUtf8Printable(E.Message()));
    }
}

// Takes over the reader and either raises its error text or returns a finished entry, so an
// existing entry has a reader that did not fail.
ComPtr<IMapEntry> TMapEntryImpl::Make(std::unique_ptr<TMapConfigReader> Reader, const QString& ErrorText)
{
    if (Reader->Failed)
        throw Exception(ErrorText);
    // The pointer owns the entry from here on, so the entry is released if one of the calls below
    // raises.
    ComPtr<TMapEntryImpl> Entry(new TMapEntryImpl(std::move(Reader)));
    TMapConfigReader& R = *Entry->reader_;
    TMapBox Box{1.7e308, 1.7e308, -1.7e308, -1.7e308};
    bool HaveBox = false;
    // An album map with a description takes its box from the reference points even if there are
    // none. A file map does so only when its first map has raster tiles; otherwise the map object
    // is opened and asked, and it then stays cached in the entry.
    if (R.MapSchema && (R.AlbumMap || FirstMapHasRasterTiles(R.MapSchema.Get()))) {
        Box = SchemaBox(R.MapSchema.Get());
        HaveBox = true;
    } else if (const ComPtr<IMapObject> Map = Entry->GetMapObject()) {
        HaveBox = Map->BoundingBox(-1, false, Box);
    }
    // A box without extent (no reference points) counts as none.
    if (HaveBox && BoxUsable(Box)) {
        Entry->box_ = Box;
        // Half the width is added to the minimum, for example 8 + (12 - 8) / 2 = 10. Adding both
        // bounds first could overflow for huge values, whereas BoxUsable has already shown the
        // width to be finite.
        Entry->centerX_ = Box.minX + (Box.maxX - Box.minX) / 2;
        Entry->centerY_ = Box.minY + (Box.maxY - Box.minY) / 2;
    }
    return ComPtr<IMapEntry>(Entry.Get());
}

ComPtr<IMapEntry> TMapEntryImpl::CreateFromFile(const QString& FileName, IMapController* Controller)
{
    QString ErrorText;
    // Make takes the text by reference and reads it only in its body, after the reader has filled
    // it, so the order in which the two arguments are evaluated does not matter.
    return Make(TMapConfigReader::CreateFromFileReport(FileName, Controller, ErrorText), ErrorText);
}

ComPtr<IMapEntry> TMapEntryImpl::CreateFromAlbumMap(IOrvelaMap* AlbumMap, IMapController* Controller)
{
    QString ErrorText;
    return Make(TMapConfigReader::CreateFromAlbumMapReport(AlbumMap, Controller, ErrorText), ErrorText);
}

QString TMapEntryImpl::GetFileName()
{
    return reader_->MapFile;
}

ComPtr<IOrvelaMap> TMapEntryImpl::GetAlbumMap()
{
    return reader_->AlbumMap;
}

ComPtr<IMapConfig> TMapEntryImpl::GetMapConfig()
{
    return reader_->MapConfig;
}

ComPtr<IXMLKartivaMap> TMapEntryImpl::GetMapSchema()
{
    return reader_->MapSchema;
}

// A null result is not cached, so the next call tries to open the map again.
ComPtr<IMapObject> TMapEntryImpl::GetMapObject()
{
    if (mapObject_)
        return mapObject_;
    ComPtr<IMapObject> Map = reader_->Controller->OpenMap(reader_->MapConfig.Get());
    if (!Map)
        return nullptr;
    // Every key number selects its key text the one way tiles are read everywhere.
    if (reader_->MapSchema) {
        const QString Key = SelectTileKey(reader_->MapSchema->Get_Options()->Get_opt_encrypted().trimmed());
        if (!Key.isEmpty())
            Map->InitDecryption(Key);
    }
    // Set only after the key was handed over, so that a raise there leaves nothing cached. It has
    // to be set before RestoreLayers, which works on this member.
    mapObject_ = Map;
    RestoreLayers();
    return mapObject_;
}

QString TMapEntryImpl::GetName()
{
    return reader_->MapSchema ? reader_->MapSchema->Get_Name() : QString();
}

// Gives 0, 0 when no usable box was found; GetBoundingBox then still has its minimum above its
// maximum, which tells this case from a real centre at 0, 0.
void TMapEntryImpl::GetCenter(double& X, double& Y)
{
    X = centerX_;
    Y = centerY_;
}

TMapBox TMapEntryImpl::GetBoundingBox()
{
    return box_;
}

namespace {

// Rows of the layer table: (name in column 6, selected flag in column 7).
struct TLayerRow {
    // The row number within the table's own bounds; RestoreLayers passes it to MultiLayerSelect
    // unchanged.
    int32_t Index;
    QString Name;
    bool Selected;
};

QList<TLayerRow> LayerRows(IMapObject* Map)
{
    QList<TLayerRow> Rows;
    Variant Table;
    if (!Map->MultiLayerConfig(Table) || !Table.IsArray() || Table.Array().DimCount() != 2)
        return Rows;
    const SafeArray& A = Table.Array();
    // Columns are counted from the lower bound. If that is 1, the name is in column 7 and the flag
    // in column 8, so the upper bound must be at least 8; a narrower table gives no rows.
    const int32_t Col = A.LowBound(2);
    if (A.HighBound(2) < Col + 7)
        return Rows;
    for (int32_t Row = A.LowBound(1); Row <= A.HighBound(1); ++Row)
        Rows.append({Row, A.Get({Row, Col + 6}).Deref().AsString(), A.Get({Row, Col + 7}).Deref().AsBoolean()});
    return Rows;
}

} // namespace

// The store holds the names of hidden layers, so a layer it does not know is shown.
// CurrentMapStates does not create a store, so without one the map keeps its own selection.
void TMapEntryImpl::RestoreLayers()
{
    TMapStates* States = CurrentMapStates();
    if (!States || !mapObject_ || mapObject_->MultiLayerCount() <= 0)
        return;
    QString Text;
    // No saved view leaves the map's selection alone, but a saved view with an empty text selects
    // every layer.
    if (!States->GetLayers(reader_->OwnViewKey(), Text))
        return;
    QStringList Hidden = Text.split(u'\t', Qt::SkipEmptyParts);
    for (QString& Name : Hidden)
        Name = Name.toCaseFolded();
    for (const TLayerRow& Row : LayerRows(mapObject_.Get()))
        mapObject_->MultiLayerSelect(Row.Index, !Hidden.contains(Row.Name.toCaseFolded()));
}

void TMapEntryImpl::SaveLayers()
{
    TMapStates* States = CurrentMapStates();
    if (!States || !mapObject_ || mapObject_->MultiLayerCount() <= 0)
        return;
    QStringList Hidden;
    for (const TLayerRow& Row : LayerRows(mapObject_.Get()))
        if (!Row.Selected)
            Hidden << Row.Name;
    // SetLayers ignores a key without a saved view, so SetViewState has to have stored one under
    // this key for the layers to be kept.
    States->SetLayers(reader_->OwnViewKey(), Hidden.join(u'\t'));
}

void TMapEntryImpl::ReleaseMapObject()
{
    if (!mapObject_)
        return;
    // The layer flags are read from the live map object, so saving has to come before the reset.
    SaveLayers();
    mapObject_.Reset();
}

// Besides reading the view, this fixes the key for later SetViewState calls. When it returns
// false, the caller's values are unchanged.
bool TMapEntryImpl::GetViewState(IOrvelaProject* Project, int& Scale, double& X, double& Y)
{
    QString Key;
    if (SameBounding(Project)) {
        sharedKey_ = Project->GetIdentifier();
        Key = sharedKey_.ToString();
    } else {
        // Clears a key left from an earlier call, so that SetViewState returns to the map's own
        // view.
        sharedKey_ = Guid{};
        Key = reader_->OwnViewKey();
    }
    int32_t S = 0;
    double PX = 0, PY = 0;
    if (!GetMapStates().GetState(Key, S, PX, PY))
        return false;
    Scale = S;
    X = PX;
    Y = PY;
    return true;
}

void TMapEntryImpl::SetViewState(int Scale, double X, double Y)
{
    // Without an open map object nothing is stored, so a view has to be set before
    // ReleaseMapObject.
    if (!mapObject_)
        return;
    TMapStates& States = GetMapStates();
    if (sharedKey_ != Guid{}) {
        States.SetState(sharedKey_.ToString(), Scale, X, Y);
        // The album map also gets the view under its own key. That creates the record SaveLayers
        // needs, since layers are stored under the map's own key even when the view is shared.
        if (reader_->AlbumMap)
            States.SetState(reader_->AlbumMap->GetIdentifier().ToString(), Scale, X, Y);
    } else {
        States.SetState(reader_->OwnViewKey(), Scale, X, Y);
    }
}

// The key is chosen from the project as it is now, not from what an entry recorded. With a shared
// view, the maps' own records remain.
void DeleteMapViewState(const TMapConfigReader& Reader, IOrvelaProject* Project)
{
    if (SameBounding(Project))
        GetMapStates().DeleteState(Project->GetIdentifier().ToString());
    else
        GetMapStates().DeleteState(Reader.OwnViewKey());
}

void SortMapEntryList(QList<ComPtr<IMapEntry>>& List)
{
    QCollator Collator;
    Collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Names are fetched once and sorted in step with the list; a null entry counts as an empty
    // name.
    QStringList Names;
    for (const ComPtr<IMapEntry>& E : List)
        Names << (E ? E->GetName() : QString());
    // Quicksort with the middle entry as pivot; the names move with their entries.
    std::function<void(qsizetype, qsizetype)> Sort = [&](qsizetype Lo, qsizetype Hi) {
        // Recurses into the left part and loops on for the right one. For C, A, B the pivot is A:
        // C and A change places, then the loop sorts C, B into B, C.
        while (Lo < Hi) {
            qsizetype I = Lo, J = Hi;
            // A copy, because the swaps below can put another name at that position.
            const QString Pivot = Names[(Lo + Hi) / 2];
            do {
                // The strict comparison stops at names equal to the pivot, which keeps both scans
                // inside the range.
                while (Collator.compare(Names[I], Pivot) < 0)
                    ++I;
                while (Collator.compare(Names[J], Pivot) > 0)
                    --J;
                if (I <= J) {
                    List.swapItemsAt(I, J);
                    Names.swapItemsAt(I, J);
                    ++I;
                    --J;
                }
            } while (I <= J);
            if (Lo < J)
                Sort(Lo, J);
            Lo = I;
        }
    };
    if (List.size() > 1)
        Sort(0, List.size() - 1);
}

void InitMapEntries()
{
    InstallRasterSizeReader();
    // Called for its effect: until the store exists, CurrentMapStates returns null and layers are
    // neither restored nor saved.
    GetMapStates();
}

// An entry that is still alive after this finds no store and ends without saving its layers.
void FinishMapEntries()
{
    FreeMapStates();
}
