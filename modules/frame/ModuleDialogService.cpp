/*
 * Answers the album model's dialog requests with skinned windows and passes main-window progress
 * to the host's client. Skin, image lists, client and owner provider are stored beforehand; each
 * skinned dialog builds a fresh skin from them and frees it on return. The progress window stays
 * open between calls, so it and its skin are members with a fixed order of release. Install and
 * uninstall share one record of the service that was replaced, which main-window progress also
 * uses when the client calls back.
 */
#include "modules/frame/ModuleDialogService.h"

#include "controls/dialogs/DialogHelpers.h"
#include "platform/com/HostServices.h"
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
#include <QScopeGuard>

namespace {

// The album model's burner as the folder dialog sees it.
class TDirectoryBurner : public IDirectoryDialogBurner {
public:
    // Keeps a bare pointer and owns nothing, so the wrapped burner has to outlive the adapter.
    explicit TDirectoryBurner(IDialogBurner* Burner) : burner_(Burner) {}
    int GetDeviceCount() override { return burner_->GetDeviceCount(); }
    QString GetDeviceName(int Index) override { return burner_->GetDeviceName(Index); }
    void SelectDevice(int Index) override { burner_->SelectDevice(Index); }

private:
    IDialogBurner* burner_;
};

// DirectoryDialog hands its Options to the dialog by a plain cast, without translating them, so
// these flags have to agree in value; a change on one side stops the build here.
static_assert(ddoAskNotEmpty == sdoAskNotEmpty && ddoDemandEmpty == sdoDemandEmpty);

// The flag stands apart from Previous because Previous may be null even while the module's service
// is installed.
struct TInstalled {
    bool Installed = false;
    IDialogService* Previous = nullptr;
};
TInstalled& Installed()
{
    static TInstalled installed;
    return installed;
}

} // namespace

std::unique_ptr<TspSkinData> CreateSkinData(uint8_t SkinKind, int SkinIndex, const QString& SkinFile)
{
    auto skin = std::make_unique<TspSkinData>();
    // The module loads no icons: the host's lists keep the ones it loaded with the skin.
    const TSkinImageLists none{};
    LoadSkin(SkinKind, SkinIndex, SkinFile, none, skin.get());
    return skin;
}

TXImageList* HostImageList(const TOrvelaImageLists& Lists, int Index)
{
    // The range is tested before the cast to size_t, where -1 would turn into a huge index. With
    // six lists, 5 is the last index that reaches the array and 6 gives null.
    if (Index < 0 || Index >= int(Lists.size()))
        return nullptr;
    // The host hands its lists over as opaque references; they are the controls' lists.
    return reinterpret_cast<TXImageList*>(Lists[size_t(Index)]);
}

TModuleDialogService::TModuleDialogService() = default;
TModuleDialogService::~TModuleDialogService() = default;

// Only stores the settings: the next NewSkin reads them, while a progress window already open
// keeps the skin it was made with.
void TModuleDialogService::SetSkin(uint8_t SkinKind, int SkinIndex, const QString& SkinFile)
{
    skinKind_ = SkinKind;
    skinIndex_ = SkinIndex;
    skinFile_ = SkinFile;
}

void TModuleDialogService::SetImageLists(const TOrvelaImageLists& Lists)
{
    lists_ = Lists;
}

void TModuleDialogService::SetClient(IOrvelaClient* Client)
{
    client_ = Client;
}

// Prefers the active window, so that a dialog opened from another one belongs to it. The provider
// may be unset, and calling an empty std::function would throw, hence the test; the answer can be
// null.
QWidget* TModuleDialogService::OwnerForm() const
{
    if (QWidget* active = QApplication::activeWindow())
        return active;
    return owner_ ? owner_() : nullptr;
}

int TModuleDialogService::MessageBox(const QString& Text, int DlgType, int Buttons, int FocusedButton,
                                     int HelpContext)
{
    const std::unique_ptr<TspSkinData> skin = NewSkin();
    return SkinnedMessageDlg(skin.get(), MessageImages(), Text, uint8_t(DlgType), TMsgDlgButtons(Buttons),
                             FocusedButton, HelpContext);
}

int TModuleDialogService::MessageBoxNotAgain(const QString& Text, int DlgType, int Buttons, int FocusedButton,
                                             int HelpContext, int& Options)
{
    const std::unique_ptr<TspSkinData> skin = NewSkin();
    uint8_t options = uint8_t(Options);
    const int result = SkinnedMessageDlgNotAgain(skin.get(), MessageImages(), Text, uint8_t(DlgType),
                                                 TMsgDlgButtons(Buttons), FocusedButton, HelpContext, options);
    // Only the low byte travels to the dialog and back; the higher bits stay as the caller set
    // them. With Options 0x0103 the dialog gets 0x03, and if it leaves 0x02 the caller finds
    // 0x0102.
    Options = (Options & ~0xFF) | options;
    return result;
}

bool TModuleDialogService::Login(const QString& Caption, const QString& Prompt, QString& UserName, QString& Password)
{
    const std::unique_ptr<TspSkinData> skin = NewSkin();
    return ExecuteLoginDialog(OwnerForm(), skin.get(), Caption, Prompt, UserName, Password);
}

QString TModuleDialogService::RequestMedium(IOrvelaMedium*, bool, const QStringList&)
{
    return {};
}

int TModuleDialogService::SelectServerAlbum(IOrvelaServer*)
{
    return 0;
}

bool TModuleDialogService::PrinterProperties(QPrinter* Printer, QWidget* Parent)
{
    return platform::print::ShowPageSetupDialog(Printer, Parent ? Parent : OwnerForm());
}

void TModuleDialogService::BeginBar(const QString& Caption, int MaxSteps, bool CancelAllowed, uint8_t Options)
{
    // The old window goes before its skin is replaced: it was given a bare pointer to that skin,
    // which the assignment below frees.
    progress_.reset();
    progressSkin_ = NewSkin();
    progress_ = TProgress::CreateWithOptions(OwnerForm(), progressSkin_.get(), CancelAllowed, Caption, 1, MaxSteps,
                                             Options);
}

void TModuleDialogService::BeginProgress(const QString& Caption, int MaxSteps, bool CancelAllowed)
{
    BeginBar(Caption, MaxSteps, CancelAllowed, 0);
}

bool TModuleDialogService::StepProgress()
{
    // Without a progress window the answer is true, so a caller that stops on false carries on.
    return !progress_ || progress_->StepIt(1);
}

bool TModuleDialogService::SetProgress(int Position)
{
    if (!progress_)
        return true;
    progress_->SetPosition(1, Position);
    return !progress_->GetCancelled();
}

void TModuleDialogService::EndProgress()
{
    // Window first, then the skin it points to. The members are declared skin before window, so
    // destruction, which runs in reverse, keeps the same order.
    progress_.reset();
    progressSkin_.reset();
}

void TModuleDialogService::BeginDescribedProgress(const QString& Caption, int MaxSteps, bool CancelAllowed)
{
    BeginBar(Caption, MaxSteps, CancelAllowed, ProgressBarDescription | ProgressBarElidedText);
}

void TModuleDialogService::SetProgressDescription(const QString& Text)
{
    if (!progress_)
        return;
    constexpr uint8_t described = ProgressBarDescription | ProgressBarElidedText;
    // A window begun by BeginProgress is created with options 0 and gets both bits here at its
    // first description; if only one bit is missing, both are set as well. The OR keeps the bar's
    // other options.
    if ((progress_->BarOptions(1) & described) != described)
        progress_->SetBarOptions(1, progress_->BarOptions(1) | described);
    progress_->SetDescription(1, Text);
}

// Takes two turns when the client belongs to a program in the same process. BeginMainProgress(100)
// sets forwarding_ and calls the client; the client's request reaches this service again, and that
// nested call finds the flag set and goes to the previous service. Without the flag the two would
// call each other without end.
void TModuleDialogService::ToMainWindow(const std::function<void(IOrvelaClient&)>& ToClient,
                                        const std::function<void(IDialogService&)>& ToPrevious)
{
    if (forwarding_) {
        // The program's client asks the service in front, which is this one: the main
        // window's progress belongs to the service that was in front before it.
        IDialogService* previous = Installed().Previous;
        // With no previous service the nested call ends here; the test against this keeps the
        // service from calling itself.
        if (previous && previous != this)
            ToPrevious(*previous);
        return;
    }
    if (!client_)
        return;
    forwarding_ = true;
    // The guard clears the flag on an exception from the client too; a flag left set would keep
    // later calls from reaching the client.
    const auto done = qScopeGuard([this] { forwarding_ = false; });
    ToClient(*client_);
}

void TModuleDialogService::BeginMainProgress(int MaxSteps)
{
    ToMainWindow([&](IOrvelaClient& C) { C.BeginMainProgress(MaxSteps); },
                 [&](IDialogService& S) { S.BeginMainProgress(MaxSteps); });
}

void TModuleDialogService::StepMainProgress()
{
    ToMainWindow([](IOrvelaClient& C) { C.StepMainProgress(); }, [](IDialogService& S) { S.StepMainProgress(); });
}

void TModuleDialogService::SetMainProgress(int Position)
{
    ToMainWindow([&](IOrvelaClient& C) { C.SetMainProgress(Position); },
                 [&](IDialogService& S) { S.SetMainProgress(Position); });
}

void TModuleDialogService::EndMainProgress()
{
    ToMainWindow([](IOrvelaClient& C) { C.EndMainProgress(); }, [](IDialogService& S) { S.EndMainProgress(); });
}

void TModuleDialogService::BeginBusy()
{
    BeginWaitCursor();
}

void TModuleDialogService::EndBusy()
{
    EndWaitCursor();
}

bool TModuleDialogService::OpenFileDialog(const QString& Title, const QString& Filter, const QString& DefaultExt,
                                          const QString& InitialDir, int Options, bool& ReadOnly,
                                          bool& IncludeSubFolders, int& FilterIndex, const QString& FileName,
                                          QStringList& FileNames)
{
    const std::unique_ptr<TspSkinData> skin = NewSkin();
    const std::optional<QStringList> names =
        ExecuteOpenFileDialog(OwnerForm(), skin.get(), HostImageList(lists_, 3), HostImageList(lists_, 4),
                              MessageImages(), nullptr, Title, Filter, DefaultExt, InitialDir,
                              TSkinedFileDialogOptions(Options), ReadOnly, IncludeSubFolders, FilterIndex, FileName);
    // Without a list of names the answer is false and FileNames keeps what the caller passed in.
    if (!names)
        return false;
    FileNames = *names;
    return true;
}

QString TModuleDialogService::SaveFileDialog(const QString& Title, const QString& Filter, const QString& DefaultExt,
                                             const QString& InitialDir, int Options, int& FilterIndex,
                                             const QString& FileName, TDialogSaveConversion* Conversion)
{
    TFileSaveConversion conversion;
    if (Conversion) {
        conversion.Formats = Conversion->Formats;
        conversion.Compression = Conversion->Compression;
        conversion.PixelFormat = TGPPixelFormat(Conversion->PixelFormat);
    }
    const std::unique_ptr<TspSkinData> skin = NewSkin();
    const QString name = ExecuteSaveFileDialog(OwnerForm(), skin.get(), HostImageList(lists_, 3),
                                               HostImageList(lists_, 4), MessageImages(), Title, Filter, DefaultExt,
                                               InitialDir, TSkinedFileDialogOptions(Options), FilterIndex, FileName,
                                               Conversion ? &conversion : nullptr);
    // An empty name counts as no file chosen: the caller's conversion settings stay untouched,
    // even if the dialog changed its local copy.
    if (Conversion && !name.isEmpty()) {
        Conversion->Format = conversion.Format;
        Conversion->Compression = conversion.Compression;
        Conversion->PixelFormat = int32_t(conversion.PixelFormat);
        Conversion->Quality = conversion.Quality;
    }
    return name;
}

bool TModuleDialogService::DirectoryDialog(const QString& Title, QString& Folder, int Options,
                                           const QString& RequiredFolder, IDialogBurner* Burner)
{
    // Declared outside the if so that the adapter lives through the dialog call; without a burner
    // the optional stays empty and the dialog gets null.
    std::optional<TDirectoryBurner> burner;
    if (Burner)
        burner.emplace(Burner);
    const std::unique_ptr<TspSkinData> skin = NewSkin();
    return ExecuteDirectoryDialog(OwnerForm(), skin.get(), HostImageList(lists_, 3), MessageImages(), Title, Folder,
                                  uint8_t(Options), RequiredFolder, burner ? &*burner : nullptr);
}

bool TModuleDialogService::InputDialog(const QString& Title, const QString& Prompt, QString& Value)
{
    const std::unique_ptr<TspSkinData> skin = NewSkin();
    return ExecuteInputDialog(OwnerForm(), skin.get(), Title, Prompt, Value);
}

void TModuleDialogService::LogDialog(const QString& Caption, const QStringList& Lines)
{
    const std::unique_ptr<TspSkinData> skin = NewSkin();
    ShowLogDialog(OwnerForm(), skin.get(), HostImageList(lists_, 3), HostImageList(lists_, 4), MessageImages(),
                  Caption, Lines);
}

TModuleDialogService& ModuleDialogService()
{
    static TModuleDialogService service;
    return service;
}

void InstallModuleDialogService()
{
    TInstalled& state = Installed();
    // The module's SetSkin and SetImageLists both install, so this is reached more than once. A
    // second SetDialogService would give back this service as its own Previous, and uninstalling
    // would then put it back instead of removing it.
    if (state.Installed)
        return;
    // The slot is the process's: in the program, whose service already shows the skinned
    // windows, the module asks through it like every component library; only a module
    // without such a host puts its own service there.
    if (GetHostService(DialogServiceSlot))
        return;
    state.Previous = SetDialogService(&ModuleDialogService());
    state.Installed = true;
}

void UninstallModuleDialogService()
{
    TInstalled& state = Installed();
    if (!state.Installed)
        return;
    // Restores only while this service is in front, as otherwise a service set over it would be
    // thrown out. In that case Installed stays true: a later install does nothing, and a later
    // uninstall tries again.
    if (&GetDialogService() == &ModuleDialogService()) {
        SetDialogService(state.Previous);
        state.Installed = false;
    }
}
