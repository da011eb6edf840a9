/*
 * Keeps one lazily made registry object for the process and creates map modules through it.
 * GetMapRegistry loads the records on first use; callers then find a record by identifier or file
 * extension and get its module from GetModule, which creates the COM object once. records_ and
 * modules_ run in parallel, so one index serves both. Failures are raised as OLE errors through
 * RaiseMapError, apart from the list error for a bad index.
 */
#include "kartiva/map/MapRegistry.h"

#include "common/base/XTextHelpers.h"
#include "platform/com/ComObj.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/Classes.h"

#include <QFileInfo>

namespace {

// The holder may be empty: before the first load, after a failed one and after FreeMapRegistry.
std::unique_ptr<TMapRegistry>& TheRegistry()
{
    static std::unique_ptr<TMapRegistry> registry;
    return registry;
}

// Clears the flag in the destructor, so it also falls when Load raises.
struct TLoadingFlag {
    explicit TLoadingFlag(bool& Flag) : flag(Flag) { flag = true; }
    ~TLoadingFlag() { flag = false; }
    bool& flag;
};

} // namespace

QStringList SplitFilterList(const QString& Text)
{
    QStringList Parts;
    SplitByDelimiters(Text, {QStringLiteral("|")}, Parts);
    return Parts;
}

bool MapFileExists(const QString& FileName)
{
    const QFileInfo Info(FileName);
    return Info.exists() && !Info.isDir();
}

void RaiseMapError(const QString& Message, const char* Source)
{
    throw EOleException(Message, E_FAIL, QString::fromLatin1(Source));
}

void TMapRegistry::Load()
{
    TLoadingFlag Flag(loading_);
    records_.clear();
    modules_.clear();
    recentMaps_.clear();

    TRegistry Registry;
    Registry.SetRootKey(HKEY_LOCAL_MACHINE);
    const QString ModulesKey = QString::fromLatin1(SMapModulesKey);
    if (!Registry.OpenKeyReadOnly(ModulesKey))
        RaiseMapError(QStringLiteral("Registry error while opening list of installed map modules"), SCarTixSource);
    QStringList Names;
    Registry.GetKeyNames(Names);
    for (const QString& Name : Names) {
        if (!Registry.OpenKeyReadOnly(ModulesKey + u'\\' + Name))
            continue;
        auto Info = std::make_unique<TModuleInfo>();
        Info->Identifier = Registry.ReadString(QStringLiteral("GUID"));
        Info->Name = Name;
        // A missing value counts as not configurable and is not read.
        Info->Configurable = Registry.ValueExists(QStringLiteral("Configurable")) &&
                             Registry.ReadInteger(QStringLiteral("Configurable")) != 0;
        Info->FilterDescriptions = Registry.ReadString(QStringLiteral("FilterDescr"));
        Info->FilterExtensions = Registry.ReadString(QStringLiteral("FilterExt"));
        Info->ProgID = Registry.ReadString(QStringLiteral("ProgID"));
        records_.push_back(std::move(Info));
        // An empty slot for each record keeps the two lists the same length, as GetModule
        // requires.
        modules_.emplace_back();
    }
    Registry.CloseKey();

    Registry.SetRootKey(HKEY_CURRENT_USER);
    if (!Registry.OpenKey(QString::fromLatin1(SRecentMapsKey), true))
        RaiseMapError(QStringLiteral("Registry error while opening list of last used map modules"), SCarTixSource);
    Registry.GetValueNames(recentMaps_);
    // Turns value names into file paths in place and drops entries without an existing file. It
    // runs backwards because removeAt moves the later entries down: removing index 1 of 3 leaves
    // index 0, the next one visited, where it was.
    for (qsizetype i = recentMaps_.size() - 1; i >= 0; --i) {
        // A value that holds no text names no file.
        const TRegDataType Type = Registry.GetDataType(recentMaps_[i]);
        const QString File =
            Type == rdString || Type == rdExpandString ? Registry.ReadString(recentMaps_[i]) : QString();
        if (!File.isEmpty() && MapFileExists(File))
            recentMaps_[i] = File;
        else
            recentMaps_.removeAt(i);
    }
    Registry.CloseKey();
}

TModuleInfo& TMapRegistry::Items(int Index)
{
    if (Index < 0 || Index >= Count())
        RaiseListError(SListIndexError, Index);
    return *records_[size_t(Index)];
}

// Raises instead of returning -1, so callers may use the result as an index unchecked; the first
// of two equal identifiers wins.
int TMapRegistry::IndexOfModule(const QString& Identifier) const
{
    for (size_t i = 0; i < records_.size(); ++i)
        if (records_[i]->Identifier == Identifier)
            return int(i);
    RaiseMapError(QString::fromLatin1(SMapModuleNotExist));
}

QString TMapRegistry::ModuleGuidForExtension(const QString& Extension) const
{
    // The dot is removed from the argument but not from the listed entries: ".ABC" matches a
    // listed "abc", not ".abc".
    const QString Wanted = Extension.startsWith(u'.') ? Extension.mid(1) : Extension;
    for (const auto& Info : records_)
        for (const QString& Listed : SplitFilterList(Info->FilterExtensions))
            if (Listed.compare(Wanted, Qt::CaseInsensitive) == 0)
                return Info->Identifier;
    return QString();
}

ComPtr<IMapModule> TMapRegistry::GetModule(int Index)
{
    const TModuleInfo& Info = Items(Index);
    ComPtr<IMapModule>& Slot = modules_[size_t(Index)];
    if (Slot)
        return Slot;
    ComPtr<IMapModule> Module;
    int32_t Version = 0;
    // Whatever fails in here, the missing interface included, reaches the caller as one general
    // message. The version test stands outside so that its own message, which names the ProgID, is
    // kept.
    try {
        const ComPtr<IDispatch> Object = CreateOleObject(Info.ProgID);
        Module = Object.As<IMapModule>();
        if (!Module)
            OleError(E_NOINTERFACE);
        Version = Module->GetModuleVersion();
    } catch (const Exception&) {
        RaiseMapError(QStringLiteral("Error while reading map module"));
    }
    if (Version < 2)
        RaiseMapError(QStringLiteral("\"Error loading map module %1:\r\nThe module is outdated. Please contact the "
                                     "manufacturer for a new version.\"\r\n")
                          .arg(Info.ProgID));
    Slot = Module;
    return Slot;
}

TMapRegistry& GetMapRegistry()
{
    std::unique_ptr<TMapRegistry>& Registry = TheRegistry();
    if (!Registry) {
        // Loaded before it is stored, so an error in Load destroys the new object and leaves the
        // holder empty.
        auto Fresh = std::make_unique<TMapRegistry>();
        Fresh->Load();
        Registry = std::move(Fresh);
    }
    return *Registry;
}

// References obtained from GetMapRegistry end here; the next call to it loads the records afresh.
void FreeMapRegistry()
{
    TheRegistry().reset();
}

bool MapRegistryExists()
{
    return bool(TheRegistry());
}
