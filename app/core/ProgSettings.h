#pragma once
// The settings of the installation (HKEY_LOCAL_MACHINE, read only) and the two lists
// derived from them: the loaded presentation modules, in their sort order, and the design
// templates of the template folder.

#include "app/core/OrvelaModuleIntfHost.h"
#include "common/base/XClasses.h"
#include "common/presentation/OrvelinaTemplate.h"
#include "platform/com/ModuleLoader.h"

#include <QString>
#include <memory>
#include <vector>

extern const char* const SErrorLoadingProgSettings; // "Error loading program settings: \r\n%s"
extern const char* const SErrorLoadingModule;       // "Error loading module %s:\r\n%s"

// What presentation modules receive at their initialisation: the application window's
// handle and the help file. Set by the program before the modules are first asked for.
void SetOutputModuleHost(TWindowHandle AppHandle, const QString& HelpFile);

// One loaded presentation module: its library and its entry object.
class TOutputModule {
public:
    // A library that cannot be loaded raises the silent abort; a missing export or a
    // failing initialisation raises with the reason.
    explicit TOutputModule(const QString& FileName);
    // Finalises the module, releases it and unloads the library.
    ~TOutputModule();
    TOutputModule(const TOutputModule&) = delete;
    TOutputModule& operator=(const TOutputModule&) = delete;

    IOrvelaOutputModule* GetModule() const { return Module.Get(); }

private:
    TModuleLibrary Library;
    ComPtr<IOrvelaOutputModule> Module;
};

// The module order: non-negative sort values descending, then negative ones ascending
// (100, 20, 0, -50, -1). Negative when A comes first.
int CompareOutputModules(IOrvelaOutputModule* A, IOrvelaOutputModule* B);

class TProgSettings : public TObject {
public:
    TProgSettings(); // loads the settings
    ~TProgSettings() override;
    TProgSettings(const TProgSettings&) = delete;
    TProgSettings& operator=(const TProgSettings&) = delete;

    void Load();

    QString GetInstallDir() const { return InstallDir; }
    QString GetTemplatePath() const { return TemplatePath; }
    QString GetAdditionalExtensions() const { return AdditionalExtensions; }

    // The modules are loaded on the first of these calls.
    int GetOutputModuleCount();
    IOrvelaOutputModule* GetOutputModule(int Index);
    // The templates of the template folder, read on the first call and kept.
    IXInterfaceList* GetTemplates();

private:
    void LoadOutputModules();

    QString InstallDir;
    std::unique_ptr<std::vector<std::unique_ptr<TOutputModule>>> OutputModules;
    QString TemplatePath;
    ComPtr<TXInterfaceList> Templates;
    QString AdditionalExtensions;
};
