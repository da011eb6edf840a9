#pragma once
// The program's dialog service: every message box, log-in and progress window that the
// application core and the modules ask for through IDialogService is shown in the
// program's skinned windows (controls/dialogs). TProgramDialogs installs it at start.
//
// The main window hands the service what it owns once it exists: its skin, the message
// box icons, the form that owns dialogs, and its status-bar progress (a TProgress without
// a window of its own). Until then boxes show without skin and with the style's icons,
// dialogs belong to the active window and the main progress calls do nothing. The main
// window also makes itself the form windows centre on (SetApplicationMainForm) and shows
// the help topics of the boxes' Help buttons (SetHelpContextHandler), both in
// controls/dialogs/DialogHelpers.h.

#include "app/core/OrvelaProgress.h"
#include "controls/skin/SkinData.h"
#include "model/DialogService.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class TAudioPlayer;
class TProgress;
class TXImageList;

class TSkinnedDialogService : public IDialogService {
public:
    TSkinnedDialogService();
    ~TSkinnedDialogService() override;
    TSkinnedDialogService(const TSkinnedDialogService&) = delete;
    TSkinnedDialogService& operator=(const TSkinnedDialogService&) = delete;

    // Not owned; each may be none.
    void SetSkinData(TspSkinData* Skin) { skin_ = Skin; }
    void SetMessageImages(TXImageList* Images) { messageImages_ = Images; }
    void SetMainProgress(TProgress* Progress) { mainProgress_ = Progress; }
    // The file and folder dialogs' tool-button images, the special-folder icons and the
    // player of the audio preview.
    void SetButtonImages(TXImageList* Images) { buttonImages_ = Images; }
    void SetSpecialFolderIcons(TXImageList* Images) { specialFolderIcons_ = Images; }
    void SetAudioPlayer(TAudioPlayer* Player) { audioPlayer_ = Player; }
    // The form that owns log-in and progress windows; without one the active window.
    void SetOwnerFormProvider(std::function<QWidget*()> Provider) { ownerForm_ = std::move(Provider); }

    TspSkinData* SkinData() const;
    TXImageList* MessageImages() const { return messageImages_; }
    TProgress* MainProgress() const { return mainProgress_; }
    QWidget* OwnerForm() const;
    // The separate progress window between BeginProgress and EndProgress.
    TProgress* Progress() const { return progress_.get(); }

    // The windows of other parts of the program, installed when they exist; without them
    // the medium is not found and no server album is chosen.
    std::function<QString(IOrvelaMedium* Medium, bool ForWriter, const QStringList& RememberedPaths)>
        OnRequestMedium;
    std::function<int(IOrvelaServer* Server)> OnSelectServerAlbum;

    int MessageBox(const QString& Text, int DlgType, int Buttons, int FocusedButton, int HelpContext) override;
    int MessageBoxNotAgain(const QString& Text, int DlgType, int Buttons, int FocusedButton, int HelpContext,
                           int& Options) override;
    bool Login(const QString& Caption, const QString& Prompt, QString& UserName, QString& Password) override;
    QString RequestMedium(IOrvelaMedium* Medium, bool ForWriter, const QStringList& RememberedPaths) override;
    int SelectServerAlbum(IOrvelaServer* Server) override;
    // Qt's page-setup dialog on the printer's device.
    bool PrinterProperties(QPrinter* Printer, QWidget* Parent) override;
    // One bar without description, owned by the owner form, with the main window's skin.
    void BeginProgress(const QString& Caption, int MaxSteps, bool CancelAllowed) override;
    bool StepProgress() override;
    bool SetProgress(int Position) override;
    void EndProgress() override;
    // The line over the bar; texts too long for it end in "...".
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

    // A progress window for the progress automation object: one bar with its description
    // line, shown at once.
    std::unique_ptr<TProgressWindow> CreateProgressWindow(const QString& Caption, int MaxSteps, bool CancelEnabled);

private:
    QPointer<TspSkinData> skin_;
    TXImageList* messageImages_ = nullptr;
    TXImageList* buttonImages_ = nullptr;
    TXImageList* specialFolderIcons_ = nullptr;
    TAudioPlayer* audioPlayer_ = nullptr;
    TProgress* mainProgress_ = nullptr;
    std::function<QWidget*()> ownerForm_;
    std::unique_ptr<TProgress> progress_;
};

// For its life: the service is the program's dialog service, its windows serve the
// progress automation object, skin messages show in its message box, and a server album
// is chosen in the album selection dialog. The program
// makes one right after the application object.
class TProgramDialogs {
public:
    TProgramDialogs();
    ~TProgramDialogs();
    TProgramDialogs(const TProgramDialogs&) = delete;
    TProgramDialogs& operator=(const TProgramDialogs&) = delete;

    TSkinnedDialogService& Service() { return service_; }

private:
    TSkinnedDialogService service_;
    IDialogService* previousService_;
    TProgressWindowFactory previousFactory_;
};
