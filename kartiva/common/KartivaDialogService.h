#pragma once
// The dialog service of the component library when a program loads it: its questions (the
// progress window's cancel confirmation, the grid's about box) are Qt message boxes; it has
// no progress or busy windows of its own.

#include "model/DialogService.h"

class TKartivaDialogService : public IDialogService {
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
};
