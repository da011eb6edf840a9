/*
 * Runs a backup or a restore of an album for the host: the rights check, the settings dialog, then
 * the run under a progress window. Both public calls pass through one wrapper that reports
 * failures and ends them as an abort. Initialize brings in the window, client and skin that the
 * later calls use. A backup builds its set writer from the dialog's answers; a restore hooks the
 * module into the set reader, which calls back when a later volume is missing or belongs
 * elsewhere.
 */
#include "modules/backup/BackupMain.h"

#include "controls/dialogs/DialogHelpers.h"
#include "controls/dialogs/Progress.h"
#include "controls/dialogs/WaitForm.h"
#include "model/DialogService.h"
#include "modules/backup/Backup.h"
#include "modules/backup/BackupStream.h"
#include "modules/backup/DlgBackup.h"
#include "modules/backup/DlgRestore.h"
#include "modules/frame/ModuleDialogService.h"
#include "modules/frame/OutputModule.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include <atomic>

const char* const SNotEnoughRights = "Internal: Not enough rights.";
const char* const SVolumeNotFound = "'%s' not found.";
const char* const SVolumeInvalid = "'%s' is invalid.";
const char* const SFinishBackup = "Finish backup";

namespace {

// A function-local static is built on first use, so the count is ready even for a module created
// during static initialisation.
std::atomic<int>& Live()
{
    static std::atomic<int> count{0};
    return count;
}

constexpr int BackupRights = 0xC0;

// The module's failures: shown once, then the silent abort towards the host.
template <class F>
WordBool Guarded(IOrvelaClient* Client, bool AbortIsFalse, F&& Body)
{
    // EAbort is caught ahead of Exception so that a cancelled call is not reported as an error:
    // Backup answers it with false, Restore passes it on. Only the two reporting handlers reach
    // the throw at the end.
    try {
        return ToWordBool(Body());
    } catch (const EAbort&) {
        if (AbortIsFalse)
            return WordFalse;
        throw;
    } catch (const Exception& e) {
        ReportModuleError(Client, e.Message());
    } catch (const std::exception& e) {
        ReportModuleError(Client, QString::fromLocal8Bit(e.what()));
    }
    throw EAbort();
}

} // namespace

TBackupModule::TBackupModule() : createdAppHandle_(TWindowHandle(intptr_t(ApplicationMainForm())))
{
    // The program's own main form stands in until Initialize brings the host's window, and
    // Finalize goes back to it.
    appHandle_ = createdAppHandle_;
    ++Live();
}

TBackupModule::~TBackupModule()
{
    --Live();
}

int TBackupModule::LiveCount()
{
    return Live().load();
}

void TBackupModule::Initialize(TWindowHandle AppHandle, IOrvelaClient* Client, const QString& HelpFile,
                               TOrvelaImageLists& ImageLists, uint8_t SkinKind, int SkinIndex, const QString& SkinFile)
{
    appHandle_ = AppHandle;
    client_ = Client;
    helpFile_ = HelpFile;
    imageLists_ = ImageLists;
    skinKind_ = SkinKind;
    skinIndex_ = SkinIndex;
    skinFile_ = SkinFile;
    // UseOwnDialogService has to come before Initialize; set afterwards, the flag has no effect
    // until the next call.
    if (ownDialogService_) {
        TModuleDialogService& service = ModuleDialogService();
        service.SetClient(Client);
        service.SetSkin(SkinKind, SkinIndex, SkinFile);
        service.SetImageLists(ImageLists);
        service.SetOwnerProvider([this] { return Owner(); });
        InstallModuleDialogService();
        // The library's own copy of the help call opens the host's help file.
        const QString file = HelpFile;
        // The handler holds its own copy of the file name and opens that file whatever context
        // number it gets.
        SetHelpContextHandler([file](int) {
            if (!file.isEmpty())
                QDesktopServices::openUrl(QUrl::fromLocalFile(file));
        });
    }
}

void TBackupModule::Finalize()
{
    appHandle_ = createdAppHandle_;
}

QWidget* TBackupModule::Owner() const
{
    return WidgetOfHandle(appHandle_);
}

void TBackupModule::CheckRights(IOrvelaDatabase* Database)
{
    // A missing database, server or user passes here; DoBackup and DoRestore turn the null
    // database away themselves.
    if (!Database)
        return;
    ComPtr<IOrvelaServer> server = Database->GetServer();
    if (!server)
        return;
    ComPtr<IOrvelaUser> user = server->GetCurrentUser();
    if (user && !IsTrue(user->HasEffectiveRights(BackupRights)))
        throw Exception(QString::fromLatin1(SNotEnoughRights));
}

WordBool TBackupModule::Backup(IOrvelaDatabase* Database)
{
    return Guarded(client_.Get(), true, [&] { return DoBackup(Database); });
}

WordBool TBackupModule::Restore(ComPtr<IOrvelaDatabase>& Database)
{
    return Guarded(client_.Get(), false, [&] { return DoRestore(Database.Get()); });
}

bool TBackupModule::DoBackup(IOrvelaDatabase* Database)
{
    CheckRights(Database);
    if (!Database)
        throw Exception(QStringLiteral("No album opened."));
    // The dialog and the progress window get a bare pointer to the skin, so it is declared before
    // them and outlives them.
    std::unique_ptr<TspSkinData> skin = CreateSkinData(skinKind_, skinIndex_, skinFile_);
    // The writer stands outside the inner block, so the dialog and the progress window are gone
    // before the set is closed. It stays null when the dialog is cancelled.
    std::unique_ptr<TBackupStreamWriter> writer;
    bool completed = false;
    {
        TBackupDlgLogic logic;
        TBackupDlg dialog(Owner(), skin.get(), logic);
        if (dialog.exec() == QDialog::Accepted) {
            writer = std::make_unique<TBackupStreamWriter>(logic.Path(), logic.Compress, logic.VolumeSize());
            TBackup backup(Database);
            std::unique_ptr<TProgress> progress = TProgress::CreateWithOptions(
                nullptr, skin.get(), true, QStringLiteral("Backup"), 1, 0, ProgressBarDescription);
            completed = backup.Backup(logic.Mode, writer.get(), progress.get());
            if (completed)
                progress->SetDescription(1, QString::fromLatin1(SFinishBackup));
        }
    }
    // A cancelled run closes its set here too. When the run raises, this is skipped and the
    // writer's destructor closes the volume.
    if (writer) {
        // Closing the last volume may take a moment.
        BeginWaitCursor();
        // The destructor puts the cursor back even when Close raises.
        struct TEnd {
            ~TEnd() { EndWaitCursor(); }
        } end;
        writer->Close();
    }
    return completed;
}

bool TBackupModule::DoRestore(IOrvelaDatabase* Database)
{
    CheckRights(Database);
    if (!Database)
        throw Exception(QStringLiteral("No album opened."));
    std::unique_ptr<TspSkinData> skin = CreateSkinData(skinKind_, skinIndex_, skinFile_);
    TRestoreDlgLogic logic;
    TRestoreDlg dialog(Owner(), skin.get(), logic);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    TBackup backup(Database);
    std::unique_ptr<TProgress> progress = TProgress::CreateWithOptions(nullptr, skin.get(), true,
                                                                       QStringLiteral("Restore"), 1, 0,
                                                                       ProgressBarDescription);
    // The constructor already opens the first file, before the handlers are set, so they are asked
    // about later volumes only.
    TBackupStreamReader reader(logic.File());
    reader.OnRequestVolume = [this](QString& FileName, bool& UseIt) { RequestVolume(FileName, UseIt); };
    reader.OnWrongVolume = [this](QString& FileName, bool& UseIt) { WrongVolume(FileName, UseIt); };
    return backup.Restore(logic.Mode, &reader, progress.get());
}

bool TBackupModule::AskForVolume(const QString& Text, QString& FileName)
{
    // FileName changes only when the user confirms the box and then picks a file; on false it is
    // as it was.
    const QFileInfo info(FileName);
    if (GetDialogService().MessageBox(QString(Text).replace(QLatin1String("%s"), info.fileName()), mdtWarning,
                                      mbOK | mbCancel, 0, 0) != mrOK)
        return false;
    bool readOnly = false, subFolders = false;
    int filterIndex = 0;
    QStringList files;
    if (!GetDialogService().OpenFileDialog(QStringLiteral("Open File"), QStringLiteral("Alle Dateien (*.*)|*"),
                                           QString(), info.absolutePath(), 0, readOnly, subFolders, filterIndex,
                                           info.fileName(), files) ||
        files.isEmpty())
        return false;
    FileName = files.first();
    return true;
}

void TBackupModule::RequestVolume(QString& FileName, bool& UseIt)
{
    // UseIt comes in as false, and the reader then opens the name it had. After a cancel that name
    // is still missing, so the reader raises.
    if (QFileInfo(FileName).isFile())
        return;
    if (AskForVolume(QString::fromLatin1(SVolumeNotFound), FileName))
        UseIt = true;
}

void TBackupModule::WrongVolume(QString& FileName, bool& UseIt)
{
    // If UseIt stays false the reader raises; otherwise it checks the chosen file from the start
    // and may end up here again.
    if (AskForVolume(QString::fromLatin1(SVolumeInvalid), FileName))
        UseIt = true;
}
