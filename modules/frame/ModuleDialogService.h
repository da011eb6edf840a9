#pragma once
// The dialog service of a presentation module. A module library carries its own copy of
// the album model, so the program's service is not the one its GetDialogService() answers:
// the frame installs this one there, which shows the skinned windows of controls/dialogs
// and controls/filedialogs in the design the host hands the module (SetSkin) with the
// host's icons (SetImageLists). Each message box and window builds its skin from the
// stored settings and frees it again; the host's image lists are only used, never freed.

#include "controls/skin/SkinData.h"
#include "model/DialogService.h"
#include "model/OrvelaIntf.h"
#include "model/OrvelaModuleIntf.h"

#include <functional>
#include <memory>

class TProgress;
class TXImageList;

// A new skin-data object loaded with the skin the three settings name (kind 1 a built-in
// skin, 2 a skin file, else the default); a skin that cannot be loaded gives the default.
std::unique_ptr<TspSkinData> CreateSkinData(uint8_t SkinKind, int SkinIndex, const QString& SkinFile);

// The host's image list at Index (0 to 5) as the controls take it; none when not given.
// The third (2) holds the message-box icons, the fourth and fifth those of the file dialogs.
TXImageList* HostImageList(const TOrvelaImageLists& Lists, int Index);

class TModuleDialogService : public IDialogService {
public:
    TModuleDialogService();
    ~TModuleDialogService() override;
    TModuleDialogService(const TModuleDialogService&) = delete;
    TModuleDialogService& operator=(const TModuleDialogService&) = delete;

    void SetSkin(uint8_t SkinKind, int SkinIndex, const QString& SkinFile);
    void SetImageLists(const TOrvelaImageLists& Lists);
    // The main window's progress goes to the host's services (none: nowhere).
    void SetClient(IOrvelaClient* Client);
    // The window that owns the dialogs when the active window is none of the module's.
    void SetOwnerProvider(std::function<QWidget*()> Provider) { owner_ = std::move(Provider); }

    uint8_t SkinKind() const { return skinKind_; }
    int SkinIndex() const { return skinIndex_; }
    QString SkinFile() const { return skinFile_; }
    const TOrvelaImageLists& ImageLists() const { return lists_; }
    TXImageList* MessageImages() const { return HostImageList(lists_, 2); }
    std::unique_ptr<TspSkinData> NewSkin() const { return CreateSkinData(skinKind_, skinIndex_, skinFile_); }
    QWidget* OwnerForm() const;
    TProgress* Progress() const { return progress_.get(); }

    int MessageBox(const QString& Text, int DlgType, int Buttons, int FocusedButton, int HelpContext) override;
    int MessageBoxNotAgain(const QString& Text, int DlgType, int Buttons, int FocusedButton, int HelpContext,
                           int& Options) override;
    bool Login(const QString& Caption, const QString& Prompt, QString& UserName, QString& Password) override;
    // Offline media and server albums are the host's questions, asked through its services;
    // a module that gets here is declined.
    QString RequestMedium(IOrvelaMedium* Medium, bool ForWriter, const QStringList& RememberedPaths) override;
    int SelectServerAlbum(IOrvelaServer* Server) override;
    bool PrinterProperties(QPrinter* Printer, QWidget* Parent) override;
    void BeginProgress(const QString& Caption, int MaxSteps, bool CancelAllowed) override;
    bool StepProgress() override;
    bool SetProgress(int Position) override;
    void EndProgress() override;
    void BeginDescribedProgress(const QString& Caption, int MaxSteps, bool CancelAllowed) override;
    void SetProgressDescription(const QString& Text) override;
    void BeginMainProgress(int MaxSteps) override;
    void StepMainProgress() override;
    void SetMainProgress(int Position) override;
    void EndMainProgress() override;
    void BeginBusy() override;
    void EndBusy() override;
    bool OpenFileDialog(const QString& Title, const QString& Filter, const QString& DefaultExt,
                        const QString& InitialDir, int Options, bool& ReadOnly, bool& IncludeSubFolders,
                        int& FilterIndex, const QString& FileName, QStringList& FileNames) override;
    QString SaveFileDialog(const QString& Title, const QString& Filter, const QString& DefaultExt,
                           const QString& InitialDir, int Options, int& FilterIndex, const QString& FileName,
                           TDialogSaveConversion* Conversion) override;
    bool DirectoryDialog(const QString& Title, QString& Folder, int Options, const QString& RequiredFolder,
                         IDialogBurner* Burner) override;
    bool InputDialog(const QString& Title, const QString& Prompt, QString& Value) override;
    void LogDialog(const QString& Caption, const QStringList& Lines) override;

private:
    void BeginBar(const QString& Caption, int MaxSteps, bool CancelAllowed, uint8_t Options);
    // The main window's progress through the client; the client of a program in the same
    // process comes back to the service in front, and is then given the one before it.
    void ToMainWindow(const std::function<void(IOrvelaClient&)>& ToClient,
                      const std::function<void(IDialogService&)>& ToPrevious);

    uint8_t skinKind_ = 0;
    int skinIndex_ = 0;
    QString skinFile_;
    TOrvelaImageLists lists_{};
    ComPtr<IOrvelaClient> client_;
    std::function<QWidget*()> owner_;
    std::unique_ptr<TspSkinData> progressSkin_;
    std::unique_ptr<TProgress> progress_;
    bool forwarding_ = false;
};

// The library's one service of this kind. The entry function of a module library makes it
// before the module object, so that it goes only after the module object at the library's
// unloading. Installing it makes it GetDialogService() when the process has no service yet
// (once; a service installed later over it stays in front); in the program the program's
// service stays. Uninstall puts back what was there when it is still in front.
TModuleDialogService& ModuleDialogService();
void InstallModuleDialogService();
void UninstallModuleDialogService();
