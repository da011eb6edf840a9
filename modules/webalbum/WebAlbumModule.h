#pragma once
// The web album module's object on the presentation-module frame: Configure and Execute
// both show the web album dialog over a fresh output object; Configure opens it on the
// design page and stores the settings on OK, Execute opens it on the export page, where
// "Save ..." writes the pages, and stores nothing.

#include "modules/frame/OutputModule.h"
#include "modules/webalbum/WebAlbumOutput.h"

#include <functional>
#include <memory>

class TDlgGeneralConfig;

class TWebAlbumModule : public TOutputModule {
public:
    TWebAlbumModule();

    // An output object for the run with everything the host handed over.
    std::unique_ptr<TOutput> PrepareOutput(const TModuleRun& Run) const;
    // For tests: called with the dialog once it shows (instead of waiting for the user).
    std::function<void(TDlgGeneralConfig&)> OnDialog;

protected:
    bool DoConfigure(const TModuleRun& Run) override;
    ComPtr<IOrvelaOutputRunner> DoExecute(const TModuleRun& Run) override;

private:
    void ShowDialog(const TModuleRun& Run, bool Configure);
};
