/*
 * Gives hosts access to the map modules: file filters, opening of configurations and maps, and the
 * start and stop of the imaging layer. Opening first finds a module identifier, from the map file
 * or the configuration string, then fetches the module from the shared registry, hands it this
 * controller's loader and lets it do the work. The registry, the count of living controllers and
 * the imaging flag belong to the process, while the loader belongs to the single controller.
 */
#include "kartiva/map/MapController.h"

#include "kartiva/map/MapRegistry.h"
#include "kartiva/mapintf/MapDescriptionLookup.h"
#include "platform/imaging/Imaging.h"

namespace {

int& LiveCount()
{
    static int count = 0;
    return count;
}

// The imaging layer's start, kept for the process.
bool& GraphicsStarted()
{
    static bool started = false;
    return started;
}

// The extension with its dot; empty when the name has none.
QString FileExtension(const QString& FileName)
{
    // The folder is cut off first, so a dot in a folder name is not taken for an extension:
    // "a.b/map" gives an empty string, "a.b/map.kor" gives ".kor".
    const QString Name = FileName.mid(FileName.lastIndexOf(u'/') + 1);
    const qsizetype Dot = Name.lastIndexOf(u'.');
    return Dot < 0 ? QString() : Name.mid(Dot);
}

} // namespace

TMapController::TMapController()
{
    ++LiveCount();
}

TMapController::~TMapController()
{
    // The registry serves every living controller, so only the last one frees it.
    if (--LiveCount() == 0)
        FreeMapRegistry();
}

int TMapController::LiveControllers()
{
    return LiveCount();
}

IObjectLoader* TMapController::GetLoader()
{
    if (!loader_)
        loader_ = CreateObjectLoader(50);
    return loader_.Get();
}

// Modules are handed out through here so that each one has received the loader of the asking
// controller before it is used.
ComPtr<IMapModule> TMapController::PreparedModule(const QString& Identifier)
{
    ComPtr<IMapModule> Module = GetMapRegistry().ModuleByGuid(Identifier);
    Module->SetLoader(GetLoader());
    return Module;
}

// The index chooses the modules. Empty or Null lists the enabled ones and adds the *.kor entry; an
// array lists the modules whose identifiers it holds, enabled or not; any other value lists the
// enabled ones without the *.kor entry.
QString TMapController::Get_FilterString(const Variant& index)
{
    const Variant Index = index.Deref();
    const bool Plain = Index.IsEmpty() || Index.IsNull();
    bool Selecting = false;
    QStringList Selection;
    if (Index.IsArray()) {
        Selecting = true;
        for (const Variant& Element : Index.Array().Elements())
            Selection << Element.Deref().AsString();
    }

    TMapRegistry& Registry = GetMapRegistry();
    QStringList Descriptions, Extensions;
    for (int i = 0; i < Registry.Count(); ++i) {
        const TModuleInfo& Info = Registry.Items(i);
        const bool Listed = Selecting ? Selection.contains(Info.Identifier) : Info.Enabled;
        if (!Listed)
            continue;
        Descriptions << SplitFilterList(Info.FilterDescriptions);
        Extensions << SplitFilterList(Info.FilterExtensions);
    }

    QString Pattern = Plain ? QStringLiteral("*.kor;") : QString();
    for (const QString& Extension : Extensions)
        Pattern += QStringLiteral("*.") + Extension + u';';
    if (!Pattern.isEmpty())
        Pattern.chop(1);

    // With one enabled module "Bitmap" for bmp and an empty index the result is "All maps
    // (*.kor;*.bmp)|*.kor;*.bmp|Kartiva-Maps (*.kor)|*.kor|Bitmap (*.bmp)|*.bmp|All files
    // (*.*)|*.*".
    QString Result = QStringLiteral("All maps (") + Pattern + QStringLiteral(")|") + Pattern + u'|';
    if (Plain)
        Result += QStringLiteral("Kartiva-Maps (*.kor)|*.kor|");
    // Descriptions and extensions pair by position across all listed modules.
    const qsizetype Pairs = std::min(Descriptions.size(), Extensions.size());
    // The two-argument arg fills both markers in one pass, so a "%2" inside a description stays
    // plain text.
    for (qsizetype i = 0; i < Pairs; ++i)
        Result += QStringLiteral("%1 (*.%2)|*.%2|").arg(Descriptions[i], Extensions[i]);
    return Result + QStringLiteral("All files (*.*)|*.*");
}

ComPtr<IMapConfig> TMapController::OpenMapConfig(const QString& mapFile, const QString& configString,
                                                 const QString& baseDirectory)
{
    if (!mapFile.isEmpty() && !MapFileExists(mapFile))
        throw Exception(QStringLiteral("Error loading map:") + mapFile);

    QString ModuleId;
    bool Found = false;
    QString ConfigFile, ForeignFile;
    // A .kor file names its module itself, while the module of another file follows from its
    // extension. The two kinds reach the module as separate arguments, ConfigFile and ForeignFile,
    // and one of them stays empty.
    if (!mapFile.isEmpty()) {
        const QString Extension = FileExtension(mapFile);
        if (Extension.compare(QLatin1String(".kor"), Qt::CaseInsensitive) == 0) {
            Found = GetDescriptionModuleOfFile(mapFile, ModuleId);
            ConfigFile = mapFile;
        } else {
            ModuleId = GetMapRegistry().ModuleGuidForExtension(Extension);
            Found = !ModuleId.isEmpty();
            ForeignFile = mapFile;
        }
    }
    // The configuration string decides the module only when the file did not, but it is passed on
    // to the module in both cases.
    if (!Found && !configString.isEmpty()) {
        const ComPtr<IXMLDocument> Doc = LoadXMLData(configString);
        Found = GetDescriptionModule(Doc.Get(), ModuleId);
    }
    if (!Found)
        return nullptr;
    const ComPtr<IMapModule> Module = PreparedModule(ModuleId);
    // The folder of the map file takes precedence; baseDirectory counts only when there is no
    // file.
    const QString Base = mapFile.isEmpty() ? baseDirectory : FileFolderOf(mapFile);
    return Module->OpenMapConfig(ConfigFile, configString, Base, ForeignFile);
}

// An empty identifier answers null here, whereas GetMapModule raises an error for it.
ComPtr<IMapConfig> TMapController::NewMapConfig(const QString& mapModule)
{
    if (mapModule.isEmpty())
        return nullptr;
    return PreparedModule(mapModule)->OpenMapConfig(QString(), QString(), QString(), QString());
}

ComPtr<IMapObject> TMapController::OpenMap(IMapConfig* mapConfig)
{
    if (!mapConfig)
        OleError(E_POINTER);
    return PreparedModule(mapConfig->Get_Module())->OpenMap(mapConfig);
}

void TMapController::InitLoader(IObjectLoader* loader)
{
    loader_ = loader;
}

ComPtr<IMapModule> TMapController::GetMapModule(const QString& mapModule)
{
    // A registry entry without a GUID value must not answer for the empty identifier.
    if (mapModule.isEmpty())
        RaiseMapError(QString::fromLatin1(SMapModuleNotExist));
    return PreparedModule(mapModule);
}

void TMapController::InitializeGraphics()
{
    platform::imaging::Startup();
    GraphicsStarted() = true;
}

// Stops the imaging layer only after a start through InitializeGraphics; a further call does
// nothing.
void TMapController::FinalizeGraphics()
{
    if (GraphicsStarted()) {
        GraphicsStarted() = false;
        platform::imaging::Shutdown();
    }
}

bool TMapController::Get_MapModuleEnabled(const QString& mapModule)
{
    TMapRegistry& Registry = GetMapRegistry();
    return Registry.Items(Registry.IndexOfModule(mapModule)).Enabled;
}

// The flag is kept in the shared registry, so a change also alters the filter strings that other
// controllers build from the enabled modules.
void TMapController::Set_MapModuleEnabled(const QString& mapModule, bool Value)
{
    TMapRegistry& Registry = GetMapRegistry();
    Registry.Items(Registry.IndexOfModule(mapModule)).Enabled = Value;
}

QString TMapController::Get_SimpleFilterString()
{
    return QStringLiteral("Kartiva-Maps (*.kor)|*.kor|All files (*.*)|*.*");
}

int32_t TMapController::GetMapModuleCount()
{
    return GetMapRegistry().Count();
}

QString TMapController::GetMapModuleName(int32_t id)
{
    return GetMapRegistry().Items(id).Name;
}

QString TMapController::GetMapModuleGUID(int32_t id)
{
    return GetMapRegistry().Items(id).Identifier;
}
