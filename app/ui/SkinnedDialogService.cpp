/*
 * Puts the program's dialog service on top of the skinned dialogs. TSkinnedDialogService adds the
 * owner window, skin and image lists to each request as the dialog needs them and translates
 * option and result types; TProgramDialogs installs it globally and restores the previous service
 * when destroyed. Requests for a medium or a server album go through callbacks that
 * TProgramDialogs fills in. Two progress displays exist side by side: progress_ is created by a
 * Begin call and destroyed by EndProgress, while mainProgress_ is merely shown and hidden.
 */
#include "app/ui/SkinnedDialogService.h"

#include "app/dialogs/ServerEditors.h"
#include "app/import/RequestMediumDlg.h"
#include "controls/dialogs/DialogHelpers.h"
#include "controls/dialogs/Progress.h"
#include "controls/dialogs/SkinedLoginDlg.h"
#include "controls/dialogs/SkinedMessageDlg.h"
#include "controls/dialogs/WaitForm.h"
#include "controls/filedialogs/SkinedDirectoryDlg.h"
#include "controls/filedialogs/SkinedFileDlg.h"
#include "controls/filedialogs/SkinedInputDlg.h"
#include "controls/filedialogs/SkinedLogDlg.h"
#include "controls/skin/SkinLoader.h"
#include "platform/print/Printers.h"

#include <QApplication>

namespace {

// The progress automation object's window over a TProgress.
class TSkinnedProgressWindow : public TProgressWindow {
public:
    // Takes over the progress window, which therefore closes with this object. The single bar is
    // addressed as number 1 throughout.
    explicit TSkinnedProgressWindow(std::unique_ptr<TProgress> Progress) : progress_(std::move(Progress)) {}
    void SetCaption(const QString& Caption) override { progress_->SetCaption(Caption); }
    void SetDescription(const QString& Description) override { progress_->SetDescription(1, Description); }
    void SetMaxSteps(int MaxSteps) override { progress_->SetMax(1, MaxSteps); }
    // The result of StepIt is dropped here; a caller learns of a cancel through Canceled.
    void Step() override { progress_->StepIt(1); }
    bool Canceled() override { return progress_->GetCancelled(); }
    void Show() override { progress_->Show(); }
    void Hide() override { progress_->Hide(); }

private:
    std::unique_ptr<TProgress> progress_;
};

// The album model's burner as the folder dialog sees it.
class TDirectoryBurner : public IDirectoryDialogBurner {
public:
    // Borrows the burner and uses it unchecked: it must not be null and must outlive the dialog.
    // DirectoryDialog builds this adapter only when it was given a burner.
    explicit TDirectoryBurner(IDialogBurner* Burner) : burner_(Burner) {}
    int GetDeviceCount() override { return burner_->GetDeviceCount(); }
    QString GetDeviceName(int Index) override { return burner_->GetDeviceName(Index); }
    void SelectDevice(int Index) override { burner_->SelectDevice(Index); }

private:
    IDialogBurner* burner_;
};

// The service's option bits are the dialog's own.
static_assert(fdoPictureImport == FileDialogOptionBit(sfoPictureImport) &&
              fdoConversion == FileDialogOptionBit(sfoConversion) && fdoReadOnly == FileDialogOptionBit(sfoReadOnly) &&
              fdoPreview == FileDialogOptionBit(sfoPreview) && fdoMultiSelect == FileDialogOptionBit(sfoMultiSelect) &&
              fdoMustExist == FileDialogOptionBit(sfoMustExist) &&
              fdoOverwritePrompt == FileDialogOptionBit(sfoOverwritePrompt) &&
              fdoForceFilterExt == FileDialogOptionBit(sfoForceFilterExt));
// These checks let the Options numbers be cast to the dialogs' types without translating bit by
// bit. If one side's values change, the build stops here instead of dialogs quietly getting the
// wrong options.
static_assert(ddoAskNotEmpty == sdoAskNotEmpty && ddoDemandEmpty == sdoDemandEmpty);

} // namespace

TSkinnedDialogService::TSkinnedDialogService() = default;
TSkinnedDialogService::~TSkinnedDialogService() = default;

TspSkinData* TSkinnedDialogService::SkinData() const
{
    return skin_;
}

// Asked anew for every dialog, so a dialog opened from another one can get the right owner. The
// callback may be unset or return null; the active window then serves, and that can be null too
// when the program has no focus.
QWidget* TSkinnedDialogService::OwnerForm() const
{
    if (ownerForm_)
        if (QWidget* form = ownerForm_())
            return form;
    return QApplication::activeWindow();
}

// DlgType is cut to eight bits. Unlike most dialogs here, the message boxes are not given
// OwnerForm.
int TSkinnedDialogService::MessageBox(const QString& Text, int DlgType, int Buttons, int FocusedButton,
                                      int HelpContext)
{
    return SkinnedMessageDlg(SkinData(), messageImages_, Text, uint8_t(DlgType), TMsgDlgButtons(Buttons),
                             FocusedButton, HelpContext);
}

int TSkinnedDialogService::MessageBoxNotAgain(const QString& Text, int DlgType, int Buttons, int FocusedButton,
                                              int HelpContext, int& Options)
{
    // The dialog knows only the low byte of Options. It works on a copy, and the upper bits are
    // put back afterwards: with Options 0x101 and a returned byte of 0x03 the caller gets 0x103.
    uint8_t options = uint8_t(Options);
    const int result = SkinnedMessageDlgNotAgain(SkinData(), messageImages_, Text, uint8_t(DlgType),
                                                 TMsgDlgButtons(Buttons), FocusedButton, HelpContext, options);
    Options = (Options & ~0xFF) | options;
    return result;
}

bool TSkinnedDialogService::Login(const QString& Caption, const QString& Prompt, QString& UserName,
                                  QString& Password)
{
    return ExecuteLoginDialog(OwnerForm(), SkinData(), Caption, Prompt, UserName, Password);
}

QString TSkinnedDialogService::RequestMedium(IOrvelaMedium* Medium, bool ForWriter,
                                             const QStringList& RememberedPaths)
{
    // Without a callback the answer is an empty location, the same as when the user names none.
    return OnRequestMedium ? OnRequestMedium(Medium, ForWriter, RememberedPaths) : QString();
}

int TSkinnedDialogService::SelectServerAlbum(IOrvelaServer* Server)
{
    // 0 stands for no album, both without a callback and when nothing was chosen.
    return OnSelectServerAlbum ? OnSelectServerAlbum(Server) : 0;
}

bool TSkinnedDialogService::PrinterProperties(QPrinter* Printer, QWidget* Parent)
{
    // A null Parent falls back to the usual owner, so callers without a window of their own can
    // pass null.
    return platform::print::ShowPageSetupDialog(Printer, Parent ? Parent : OwnerForm());
}

void TSkinnedDialogService::BeginProgress(const QString& Caption, int MaxSteps, bool CancelAllowed)
{
    // The old window has to go first. OwnerForm may fall back to the active window, and that could
    // be the old progress window, which would then be destroyed as the owner of the new one.
    progress_.reset();
    progress_ = TProgress::CreateWithOptions(OwnerForm(), SkinData(), CancelAllowed, Caption, 1, MaxSteps, 0);
}

// True tells the caller to carry on. Without a progress window it is true as well, so loops can
// call this whether or not one was begun.
bool TSkinnedDialogService::StepProgress()
{
    return !progress_ || progress_->StepIt(1);
}

// Sets an absolute position where StepProgress moves on by one step; the result has the same
// meaning.
bool TSkinnedDialogService::SetProgress(int Position)
{
    if (!progress_)
        return true;
    progress_->SetPosition(1, Position);
    return !progress_->GetCancelled();
}

void TSkinnedDialogService::EndProgress()
{
    progress_.reset();
}

// Same as BeginProgress except for the bar options, which here reserve a description with
// shortened text from the start.
void TSkinnedDialogService::BeginDescribedProgress(const QString& Caption, int MaxSteps, bool CancelAllowed)
{
    progress_.reset();
    progress_ = TProgress::CreateWithOptions(OwnerForm(), SkinData(), CancelAllowed, Caption, 1, MaxSteps,
                                             ProgressBarDescription | ProgressBarElidedText);
}

void TSkinnedDialogService::SetProgressDescription(const QString& Text)
{
    if (!progress_)
        return;
    constexpr uint8_t described = ProgressBarDescription | ProgressBarElidedText;
    // A window from BeginProgress was created without these options, so they are added at the
    // first text. The test asks for both bits: with just one of them set, the masked value differs
    // from described and the missing one is added, while other options stay as they are. Later
    // texts skip this step.
    if ((progress_->BarOptions(1) & described) != described)
        progress_->SetBarOptions(1, progress_->BarOptions(1) | described);
    progress_->SetDescription(1, Text);
}

void TSkinnedDialogService::BeginMainProgress(int MaxSteps)
{
    if (!mainProgress_)
        return;
    // Range and position are set before the window appears, so the state of the previous run is
    // not seen.
    mainProgress_->SetMax(1, MaxSteps);
    mainProgress_->SetPosition(1, 0);
    mainProgress_->Show();
}

void TSkinnedDialogService::StepMainProgress()
{
    if (mainProgress_)
        mainProgress_->StepIt(1);
}

void TSkinnedDialogService::SetMainProgress(int Position)
{
    if (mainProgress_)
        mainProgress_->SetPosition(1, Position);
}

// Hides the window but keeps it, ready for the next BeginMainProgress.
void TSkinnedDialogService::EndMainProgress()
{
    if (mainProgress_)
        mainProgress_->Hide();
}

// Hands over to the wait cursor functions and keeps no count of its own, so callers must pair it
// with EndBusy, also when an exception leaves the work early.
void TSkinnedDialogService::BeginBusy()
{
    BeginWaitCursor();
}

void TSkinnedDialogService::EndBusy()
{
    EndWaitCursor();
}

// The caller owns the result. It is independent of progress_, so a window made here is not closed
// by BeginProgress or EndProgress.
std::unique_ptr<TProgressWindow> TSkinnedDialogService::CreateProgressWindow(const QString& Caption, int MaxSteps,
                                                                             bool CancelEnabled)
{
    return std::make_unique<TSkinnedProgressWindow>(TProgress::CreateWithOptions(
        OwnerForm(), SkinData(), CancelEnabled, Caption, 1, MaxSteps, ProgressBarDescription));
}

// ---------------------------------------------------------------------------------------

TProgramDialogs::TProgramDialogs()
{
    // The global registration holds a plain pointer to the member service_, and the factory below
    // captures this. The object therefore has to stay in place for as long as it is installed.
    previousService_ = SetDialogService(&service_);
    previousFactory_ = SetProgressWindowFactory([this](const QString& Caption, int MaxSteps, bool CancelEnabled) {
        return service_.CreateProgressWindow(Caption, MaxSteps, CancelEnabled);
    });
    // Asks for the current service at the time of the message instead of using service_, so a
    // service installed later receives the skin loader's warnings.
    SetSkinMessageProc([](const QString& Text) { GetDialogService().MessageBox(Text, mdtWarning, mbOK, 0, 0); });
    // Opening a server album: its choice, over the main window, with the server management
    // reachable from it.
    service_.OnSelectServerAlbum = [this](IOrvelaServer* Server) {
        if (!Server)
            return 0;
        // Passed on at each call, so the server dialogs get the skin in use now and not the one
        // from program start.
        SetServerDialogSkin(service_.SkinData());
        auto album = ExecuteSelectAlbum(ApplicationMainForm(), Server, true);
        return album ? album->GetId() : 0;
    };
    service_.OnRequestMedium = [](IOrvelaMedium* Medium, bool ForWriter, const QStringList& RememberedPaths) {
        // The dialog's own result is not looked at; a location it leaves empty tells the caller
        // that there is none.
        QString location;
        ExecuteRequestMediumDlg(Medium, ForWriter, location, &RememberedPaths);
        return location;
    };
}

TProgramDialogs::~TProgramDialogs()
{
    // Undoes the constructor's steps in reverse, before the members are destroyed, so no global is
    // left pointing to service_. Objects of this class that overlap must end in reverse order of
    // their creation, or an older registration would replace a newer one. The skin message
    // procedure is cleared, not restored.
    SetSkinMessageProc(nullptr);
    SetProgressWindowFactory(std::move(previousFactory_));
    SetDialogService(previousService_);
}

// FileNames is written only when the dialog returns names; after a cancel it keeps its old
// content. ReadOnly, IncludeSubFolders and FilterIndex go to the dialog by reference, so it
// depends on the dialog whether they change on a cancel.
bool TSkinnedDialogService::OpenFileDialog(const QString& Title, const QString& Filter, const QString& DefaultExt,
                                           const QString& InitialDir, int Options, bool& ReadOnly,
                                           bool& IncludeSubFolders, int& FilterIndex, const QString& FileName,
                                           QStringList& FileNames)
{
    const std::optional<QStringList> names = ExecuteOpenFileDialog(
        OwnerForm(), SkinData(), buttonImages_, specialFolderIcons_, messageImages_, audioPlayer_, Title, Filter,
        DefaultExt, InitialDir, TSkinedFileDialogOptions(Options), ReadOnly, IncludeSubFolders, FilterIndex, FileName);
    if (!names)
        return false;
    FileNames = *names;
    return true;
}

QString TSkinnedDialogService::SaveFileDialog(const QString& Title, const QString& Filter, const QString& DefaultExt,
                                              const QString& InitialDir, int Options, int& FilterIndex,
                                              const QString& FileName, TDialogSaveConversion* Conversion)
{
    // A local copy in the dialog's own types. Formats, Compression and PixelFormat go in as
    // starting values, whereas Format and Quality are pure results. Without Conversion the dialog
    // gets null in place of this copy.
    TFileSaveConversion conversion;
    if (Conversion) {
        conversion.Formats = Conversion->Formats;
        conversion.Compression = Conversion->Compression;
        conversion.PixelFormat = TGPPixelFormat(Conversion->PixelFormat);
    }
    const QString name = ExecuteSaveFileDialog(OwnerForm(), SkinData(), buttonImages_, specialFolderIcons_,
                                               messageImages_, Title, Filter, DefaultExt, InitialDir,
                                               TSkinedFileDialogOptions(Options), FilterIndex, FileName,
                                               Conversion ? &conversion : nullptr);
    // An empty name means nothing was chosen. The caller's conversion settings then stay as they
    // were, even if the user had altered them in the dialog.
    if (Conversion && !name.isEmpty()) {
        Conversion->Format = conversion.Format;
        Conversion->Compression = conversion.Compression;
        Conversion->PixelFormat = int32_t(conversion.PixelFormat);
        Conversion->Quality = conversion.Quality;
    }
    return name;
}

bool TSkinnedDialogService::DirectoryDialog(const QString& Title, QString& Folder, int Options,
                                            const QString& RequiredFolder, IDialogBurner* Burner)
{
    // Lives on the stack for the duration of the call, so the dialog must not keep the pointer.
    // Without a burner the dialog receives null. Options is cut to eight bits on the way.
    std::optional<TDirectoryBurner> burner;
    if (Burner)
        burner.emplace(Burner);
    return ExecuteDirectoryDialog(OwnerForm(), SkinData(), buttonImages_, messageImages_, Title, Folder,
                                  uint8_t(Options), RequiredFolder, burner ? &*burner : nullptr);
}

// Value serves as both the text offered and the result, and the return value is that of the
// dialog.
bool TSkinnedDialogService::InputDialog(const QString& Title, const QString& Prompt, QString& Value)
{
    return ExecuteInputDialog(OwnerForm(), SkinData(), Title, Prompt, Value);
}

void TSkinnedDialogService::LogDialog(const QString& Caption, const QStringList& Lines)
{
    ShowLogDialog(OwnerForm(), SkinData(), buttonImages_, specialFolderIcons_, messageImages_, Caption, Lines);
}
