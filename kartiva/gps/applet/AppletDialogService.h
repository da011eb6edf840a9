#pragma once
// The launcher's dialog service: message boxes and the one-line input over Qt's standard
// dialogs; progress and busy calls need no window here.

#include "model/DialogService.h"

class TAppletDialogService : public IDialogService {
public:
    int MessageBox(const QString& Text, int DlgType, int Buttons, int FocusedButton, int HelpContext) override;
    bool Login(const QString&, const QString&, QString&, QString&) override { return false; }
    QString RequestMedium(IOrvelaMedium*, bool, const QStringList&) override { return {}; }
    int SelectServerAlbum(IOrvelaServer*) override { return 0; }
    void BeginProgress(const QString&, int, bool) override {}
    bool StepProgress() override { return true; }
    bool SetProgress(int) override { return true; }
    void EndProgress() override {}
    void BeginMainProgress(int) override {}
    void StepMainProgress() override {}
    void SetMainProgress(int) override {}
    void EndMainProgress() override {}
    void BeginBusy() override {}
    void EndBusy() override {}
    bool InputDialog(const QString& Title, const QString& Prompt, QString& Value) override;
};
