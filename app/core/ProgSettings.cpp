/*
 * Reads the installation's paths from the registry and builds two lists on demand: the
 * presentation modules and the design templates. The constructor loads the paths at once, while
 * the module and template lists wait for their first getter and are then kept for the object's
 * life. Module loading gathers library names from the registry, wraps the loadable ones in owners
 * that initialise and later finalise them, and sorts the result. The window handle and help file
 * passed to modules are shared globals, so they must be set before the first module getter runs.
 */
#include "app/core/ProgSettings.h"

#include "app/core/OrvelaGlobals.h"
#include "app/core/UserSettings.h"
#include "common/maps/description/KartivaMapSchema.h" // WithTrailingDelimiter
#include "model/DialogService.h"
#include "platform/registry/Registry.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

const char* const SErrorLoadingProgSettings = "Error loading program settings: \r\n%s";
const char* const SErrorLoadingModule = "Error loading module %s:\r\n%s";

namespace {

const QString kAppKey = QStringLiteral("\\SOFTWARE\\Brevan\\Fotarium");
const QString kSettingsKey = QStringLiteral("\\SOFTWARE\\Brevan\\Fotarium\\Settings");
const QString kPresentationsKey = QStringLiteral("\\SOFTWARE\\Brevan\\Fotarium\\Presentations");

TWindowHandle gAppHandle = 0;
QString gHelpFile;

// Turns a failed open into an exception, so the callers' single catch block reports it like other
// registry errors.
void OpenReadOnly(TRegistry& reg, const QString& key)
{
    if (!reg.OpenKeyReadOnly(key))
        throw Exception(FormatMessage(QString::fromLatin1(SErrorOpeningKey), {key}));
}

void ShowPlainMessage(const QString& text)
{
    GetDialogService().MessageBox(text, mdtCustom, mbOK, 0, 0);
}

} // namespace

void SetOutputModuleHost(TWindowHandle AppHandle, const QString& HelpFile)
{
    gAppHandle = AppHandle;
    gHelpFile = HelpFile;
}

// ---------------------------------------------------------------------------------------
// TOutputModule

TOutputModule::TOutputModule(const QString& FileName)
{
    if (!Library.TryLoad(FileName))
        throw EAbort();
    // If this or a later step throws, the destructor does not run, so Finalize is not called. The
    // members still clean up in reverse order, releasing the module before its library.
    Module = GetModuleEntry<IOrvelaOutputModule>(Library, SGetOutputModule); // raises for a missing export
    if (!Module)
        throw EModuleLoadError(QStringLiteral("The module answered no entry object."));
    Module->Initialize(gAppHandle, GetClient().Get(), gHelpFile);
}

TOutputModule::~TOutputModule()
{
    if (Module) {
        Module->Finalize();
        // The entry object's code lives in the library, so the reference must go before Unload.
        Module.Reset();
    }
    Library.Unload();
}

int CompareOutputModules(IOrvelaOutputModule* A, IOrvelaOutputModule* B)
{
    const int a = A->GetSortOrder();
    const int b = B->GetSortOrder();
    if (a == b)
        return 0;
    if (a >= 0 && b < 0)
        return -1;
    if (a < 0 && b >= 0)
        return 1;
    // Both values have the same sign from here on. For 20 and 100 the test 20 > 100 fails and
    // gives 1, so 100 comes first; for -50 and -1 the last line gives -1, so -50 comes first.
    if (a >= 0)
        return a > b ? -1 : 1;
    return a < b ? -1 : 1;
}

// ---------------------------------------------------------------------------------------
// TProgSettings

TProgSettings::TProgSettings()
{
    Load();
}

TProgSettings::~TProgSettings()
{
    Templates.Reset();
    OutputModules.reset();
}

void TProgSettings::Load()
{
    try {
        TRegistry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        OpenReadOnly(reg, kAppKey);
        // The fields are filled one after another, so a failure further down keeps those already
        // read and leaves the rest unchanged.
        InstallDir = WithTrailingDelimiter(reg.ReadString(QStringLiteral("InstallDir")));
        OpenReadOnly(reg, kSettingsKey);
        TemplatePath = WithTrailingDelimiter(reg.ReadString(QStringLiteral("TemplatePath")));
        AdditionalExtensions = reg.ReadString(QStringLiteral("AdditionalExtensions")).toUpper();
    } catch (const Exception& e) {
        ShowPlainMessage(FormatMessage(QString::fromLatin1(SErrorLoadingProgSettings), {e.Message()}));
    }
}

void TProgSettings::LoadOutputModules()
{
    if (OutputModules)
        return;
    QStringList files;
    try {
        TRegistry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        OpenReadOnly(reg, kAppKey);
        // A non-null list marks loading as done. If opening the first key fails, the list stays
        // null and the next call tries again; a failure after this point leaves an empty list that
        // is final.
        OutputModules = std::make_unique<std::vector<std::unique_ptr<TOutputModule>>>();
        OpenReadOnly(reg, kPresentationsKey);
        QStringList names;
        reg.GetValueNames(names);
        for (const QString& name : names)
            files << reg.ReadString(name);
    } catch (const Exception& e) {
        ShowPlainMessage(FormatMessage(QString::fromLatin1(SErrorLoadingProgSettings), {e.Message()}));
        return;
    }

    std::vector<std::unique_ptr<TOutputModule>> loaded;
    for (const QString& file : files) {
        try {
            loaded.push_back(std::make_unique<TOutputModule>(file));
        } catch (const EAbort&) {
            // A library that is not there is no error.
        } catch (const Exception& e) {
            GetDialogService().MessageBox(FormatMessage(QString::fromLatin1(SErrorLoadingModule), {file, e.Message()}),
                                          mdtError, mbOK, 0, 0);
        }
    }
    // The stable sort keeps modules with equal sort values in the order their names were read.
    std::stable_sort(loaded.begin(), loaded.end(), [](const auto& a, const auto& b) {
        return CompareOutputModules(a->GetModule(), b->GetModule()) < 0;
    });
    for (auto& module : loaded)
        OutputModules->push_back(std::move(module));
}

int TProgSettings::GetOutputModuleCount()
{
    LoadOutputModules();
    return OutputModules ? int(OutputModules->size()) : 0;
}

IOrvelaOutputModule* TProgSettings::GetOutputModule(int Index)
{
    LoadOutputModules();
    // The check precedes the cast to size_t, which would turn -1 into a huge index. With three
    // modules, 0 to 2 pass and 3 raises.
    if (!OutputModules || Index < 0 || Index >= int(OutputModules->size()))
        throw EListError(FormatMessage(QStringLiteral("List index out of bounds (%d)"), {Index}));
    return OutputModules->at(size_t(Index))->GetModule();
}

IXInterfaceList* TProgSettings::GetTemplates()
{
    if (!Templates) {
        Templates = ComPtr<TXInterfaceList>(new TXInterfaceList());
        // With an empty path the current directory is scanned, and the bare file name used below
        // resolves there too.
        const QDir folder(TemplatePath.isEmpty() ? QDir::currentPath() : TemplatePath);
        const QFileInfoList entries =
            folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name | QDir::IgnoreCase);
        for (const QFileInfo& entry : entries) {
            if (entry.isDir() || entry.suffix().compare(QStringLiteral("ovt"), Qt::CaseInsensitive) != 0)
                continue;
            try {
                ComPtr<TOrvelinaTemplate> tmpl = TOrvelinaTemplate::Create(TemplatePath + entry.fileName());
                Templates->Add(static_cast<IOrvelinaTemplate*>(tmpl.Get()));
            } catch (const Exception&) {
                // A damaged template is left out.
            }
        }
    }
    return Templates.Get();
}
