#pragma once
// The report module's object on the presentation-module frame: Configure opens the report
// dialog on its template page, Execute on its output page, both over a new output object;
// previews, prints and saves happen inside the dialog, so Execute hands back no runner.

#include "modules/frame/OutputModule.h"

#include <functional>

class TDlgGeneralConfigForm;

class TReportOutputModule : public TOutputModule {
public:
    TReportOutputModule();

    // For tests: called with the dialog once it shows (instead of waiting for the user).
    std::function<void(TDlgGeneralConfigForm&)> OnDialog;

protected:
    bool DoConfigure(const TModuleRun& Run) override;
    ComPtr<IOrvelaOutputRunner> DoExecute(const TModuleRun& Run) override;

private:
    void ShowDialog(const TModuleRun& Run, bool Configure);
};
