/*
 * Shows the weblog module's dialog and, from its Save button, writes the package to a folder or
 * burns it to a disc. DoConfigure and DoExecute both go through ShowDialog; only the second passes
 * a run, and without one the button is disabled. Save lets the user choose a folder or a drive,
 * has TOutput write the package and, for a drive, calls Burn before the temporary folder is
 * deleted. The same burner object passes through the folder dialog, Save and Burn, so the drive
 * chosen first is carried along to the write.
 */
#include "modules/weblog/BlogModule.h"

#include "common/base/XFileHelpers.h"
#include "controls/burn/BurnerLib.h"
#include "controls/burn/SkinedBurnDlg.h"
#include "controls/burn/SkinedBurnProgressFrm.h"
#include "controls/dialogs/DialogHelpers.h"
#include "controls/skin/SkinData.h"
#include "model/DialogService.h"
#include "modules/frame/ModuleDialogService.h"
#include "modules/weblog/BlogMain.h"

#include <QApplication>
#include <QFileInfo>
#include <QTimer>

const char* const SBlogSelectFmt = "Select %s";
const char* const SBlogTargetPath = "Zielpfad";
const char* const SBlogWriteToDiscFmt = "Write %s to CD/DVD";
const char* const SBlogNoSpace = "Not enough space on this medium.\rPlease insert another one.";
const char* const SBlogOfflineErase =
    "CD/DVD appears to be an offline medium with offline files.\r\nDo you really want to delete all offline files?";
const char* const SBlogEraseAll = "Do you really want to erase all data on the CD/DVD?";
const char* const SBlogSaveAsFmt = "Save %s as";
const char* const SBlogIsoImage = "ISO-Image";
const char* const SBlogIsoFilter = "ISO-Image (*.iso)|*.iso";

namespace {

// Puts Value in place of every %s: "Select %s" with "Zielpfad" gives "Select Zielpfad". Both texts
// are read as Latin-1.
QString Fill(const char* Pattern, const char* Value)
{
    return QString::fromLatin1(Pattern).replace(QLatin1String("%s"), QString::fromLatin1(Value));
}

template <class T>
T* Named(T* Widget, const char* Name, TspSkinData* Skin)
{
    Widget->setObjectName(QLatin1String(Name));
    Widget->SetSkinData(Skin);
    return Widget;
}

TXspSkinButton* Button(QWidget* Parent, const char* Name, const QString& Caption, TspSkinData* Skin, QRect Geometry)
{
    auto* b = Named(new TXspSkinButton(Parent), Name, Skin);
    b->setText(Caption);
    b->setGeometry(Geometry);
    return b;
}

// The burner's drives as the folder dialog offers them.
class TFolderDialogBurner : public IDialogBurner {
public:
    // Holds a reference only, so the burner must outlive this object. SelectDevice acts on that
    // burner itself, and Save later reads the choice from its DeviceIndex.
    explicit TFolderDialogBurner(TKorBurner& Burner) : burner_(Burner) {}
    int GetDeviceCount() override { return burner_.GetDeviceCount(); }
    QString GetDeviceName(int Index) override
    {
        TBurnerDeviceInfo info;
        burner_.GetDeviceInfo(Index, info);
        return info.Name;
    }
    void SelectDevice(int Index) override { burner_.SelectDevice(Index); }

private:
    TKorBurner& burner_;
};

// Shows the wait cursor for the length of a scope; the destructor restores the old one after an
// exception too.
struct TBusy {
    TBusy() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TBusy() { QApplication::restoreOverrideCursor(); }
};

} // namespace

TDlgGeneralConfig::TDlgGeneralConfig(QWidget* Owner, TspSkinData* Skin, TXImageList* SectionImages,
                                     std::function<void(TDlgGeneralConfig&)> Save)
    : QDialog(Owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      skin_(std::make_unique<TspSkinData>()), save_(std::move(Save))
{
    setObjectName(QStringLiteral("DlgGeneralConfig"));
    // The dialog works with a skin of its own, copied through the stored form, so its widgets do
    // not point at the caller's. Without Skin the freshly created one is used as it is.
    if (Skin) {
        TspCompressedStoredSkin stored;
        Skin->StoreToCompressedStoredSkin(stored);
        skin_->LoadCompressedStoredSkin(stored);
    }
    TspSkinData* skin = skin_.get();
    setFixedSize(537, 489);
    sbbOptions = Named(new TXspSkinButtonsBar(this), "sbbOptions", skin);
    sbbOptions->setGeometry(8, 8, 120, 432);
    sbbOptions->ItemImages = SectionImages;
    TspButtonsBarSection section;
    section.Caption = QStringLiteral("Options");
    section.Items = {{QStringLiteral("Export"), QString(), 133}};
    sbbOptions->Sections = {section};
    sbbOptions->RebuildSections();
    sbbOptions->SetOpenSection(0);
    SetDownButton(sbbOptions, 0);

    pnOutputSettings = Named(new TXspSkinPanel(this), "pnOutputSettings", skin);
    pnOutputSettings->setGeometry(136, 8, 393, 432);
    pnOtuput = Named(new TXspSkinPanel(pnOutputSettings), "pnOtuput", skin);
    pnOtuput->Caption = QStringLiteral("Export");
    pnOtuput->setGeometry(0, 0, 393, 90);
    btnSaveDiashow = Button(pnOtuput, "btnSaveDiashow", QStringLiteral("Save ..."), skin, QRect(10, 40, 373, 28));
    // The save function is empty when ShowDialog had no run or no composition to export.
    btnSaveDiashow->setEnabled(bool(save_));
    btnOK = Button(this, "btnOK", QStringLiteral("OK"), skin, QRect(277, 452, 80, 26));
    btnOK->setDefault(true);
    btnCancel = Button(this, "btnCancel", QStringLiteral("Cancel"), skin, QRect(363, 452, 80, 26));
    btnHelp = Button(this, "btnHelp", QStringLiteral("Help"), skin, QRect(449, 452, 80, 26));
    // Errors of the save are shown in the module's error box; the dialog stays open.
    connect(btnSaveDiashow, &QPushButton::clicked, this, GuardedHandler([this] {
                if (save_)
                    save_(*this);
            }));
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnHelp, &QPushButton::clicked, this, [] { ShowHelpContext(0); });
}

TDlgGeneralConfig::~TDlgGeneralConfig() = default;

// ---------------------------------------------------------------------------------------

TBlogModule::TBlogModule() : TOutputModule(ModuleValues(TModuleKind::Weblog)) {}

void TBlogModule::ShowDialog(const TModuleRun* Run)
{
    std::unique_ptr<TspSkinData> skin = CreateSkinData(SkinKind(), SkinIndex(), SkinFile());
    QWidget* owner = Run && Run->Parent() ? Run->Parent() : ApplicationWindow();
    std::function<void(TDlgGeneralConfig&)> save;
    // Run is captured by pointer, which holds because exec() returns before DoExecute does.
    if (Run && Run->Composition)
        save = [this, Run](TDlgGeneralConfig& D) { Save(*Run, D); };
    TDlgGeneralConfig dialog(owner, skin.get(), HostImageList(ImageLists(), 0), save);
    dialog.setWindowTitle(QStringLiteral("%1: Edit").arg(QString::fromLatin1(SWeblog)));
    // The zero timer fires once exec() runs its event loop; with the dialog as context it is
    // dropped if the dialog goes first.
    if (OnDialog)
        QTimer::singleShot(0, &dialog, [this, &dialog] { OnDialog(dialog); });
    // The result is ignored: exporting happens through the Save button, and OK and Cancel merely
    // close.
    dialog.exec();
}

bool TBlogModule::DoConfigure(const TModuleRun& Run)
{
    WarnIfReadOnly(Run.Database);
    ShowDialog(nullptr);
    return false;
}

// Returns no runner, because any export has already happened inside the dialog by the time it
// closes.
ComPtr<IOrvelaOutputRunner> TBlogModule::DoExecute(const TModuleRun& Run)
{
    WarnIfReadOnly(Run.Database);
    ShowDialog(&Run);
    return nullptr;
}

void TBlogModule::Save(const TModuleRun& Run, TDlgGeneralConfig& Dialog)
{
    std::unique_ptr<TKorBurner> burner = MakeBurner ? MakeBurner() : std::make_unique<TKorBurner>(QString());
    burner->UseImageRecorder = true;
    // Clears the verify bit and keeps the other flags; the cast is needed because ~ widens to int.
    burner->SetWriteFlags(uint8_t(burner->WriteFlags() & ~wfVerify));
    TFolderDialogBurner drives(*burner);
    QString folder;
    if (!GetDialogService().DirectoryDialog(Fill(SBlogSelectFmt, SBlogTargetPath), folder, 0, QString(), &drives))
        return;
    // A drive picked in the folder dialog shows as a device index of 0 or more. The folder is then
    // emptied, which makes WritePackage leave the package in the temporary folder.
    const bool toDisc = burner->DeviceIndex() >= 0;
    if (toDisc)
        folder.clear();
    if (toDisc && burner->ImageRecorderSelected()) {
        // The virtual recorder writes an image file: without one there is nothing to write to.
        int filterIndex = 0;
        const QString image = GetDialogService().SaveFileDialog(
            Fill(SBlogSaveAsFmt, SBlogIsoImage), QString::fromLatin1(SBlogIsoFilter), QStringLiteral("iso"), QString(), 0,
            filterIndex, QString(), nullptr);
        if (image.isEmpty())
            return;
        burner->SetImageFileName(image);
    }

    TOutput output;
    output.SetComposition(Run.Composition);
    output.SetDatabase(Run.Database);
    output.SetObjectLoader(Run.ObjectLoader, Run.PictureClass);
    output.SetSkin(SkinKind(), SkinIndex(), SkinFile());
    if (OnRun)
        OnRun(output);
    // Deletes the temporary folder on every way out of a disc run, including cancel and
    // exceptions. Declared after output, it is destroyed before it. For a folder target it does
    // nothing, so a package that could not be moved survives.
    struct TCleanUp {
        TOutput& Output;
        bool Disc;
        ~TCleanUp()
        {
            if (Disc)
                Output.DeleteTemporaryFolder();
        }
    } cleanUp{output, toDisc};
    if (!output.WritePackage(&Dialog, folder, Dialog.Skin(), toDisc))
        return;
    if (toDisc)
        Burn(Dialog, *burner, output.PackageFile());
}

void TBlogModule::Burn(TDlgGeneralConfig& Dialog, TKorBurner& Burner, const QString& Package)
{
    {
        TBusy busy;
        // One project serves the whole loop; a retry with another medium does not create a new
        // one.
        Burner.CreateProject(1);
    }
    const int64_t size = QFileInfo(Package).size();
    const QString caption = Fill(SBlogWriteToDiscFmt, SWeblog);
    int copies = 1;
    for (;;) {
        const TBeforeEraseEvent erase = [this, &Burner](QObject*, bool& Continue) { Continue = ConfirmErase(Burner); };
        if (!ExecuteBurnDialog(&Dialog, Dialog.Skin(), HostImageList(ImageLists(), 2), erase, caption, &Burner, copies,
                               bdoFinalize | bdoVerify))
            return;
        QCoreApplication::processEvents();
        TBurnerMediumInfo info;
        Burner.GetMediumInfo(info);
        // With 700,000,000 bytes free a package must stay below 630,000,000. One that is too large
        // brings the message and then the burn dialog again, until it fits or the user leaves that
        // dialog.
        if (BlogFitsOnMedium(size, int64_t(info.FreeSpace))) {
            {
                TBusy busy;
                Burner.SetCopies(copies);
                // Read again just before writing, since MediumState and LastSession decide whether
                // a session is imported; that comes before the file is added.
                Burner.GetMediumInfo(info);
                // A disc with data gets the package as a new session after its last one.
                if (info.MediumState != 1)
                    Burner.ImportSession(info.LastSession);
                QString target;
                Burner.AddFile(Package, QString(), QFileInfo(Package).fileName(), 1, target);
                Burner.StartWrite();
            }
            QString error;
            ExecuteBurnProgress(&Dialog, Dialog.Skin(), caption, &Burner, error);
            return;
        }
        GetDialogService().MessageBox(QString::fromLatin1(SBlogNoSpace), mdtWarning, mbOK, 0, 0);
    }
}

bool TBlogModule::ConfirmErase(TKorBurner& Burner) const
{
    const QStringList drives = GetCDROMDrives();
    // An index outside the list gives an empty string, and the general question is then asked. The
    // lookup relies on GetCDROMDrives listing the drives in the burner's order.
    const QString root = drives.value(Burner.DeviceIndex());
    const bool offline = !root.isEmpty() && FolderHasMediumMarker(root);
    return GetDialogService().MessageBox(QString::fromLatin1(offline ? SBlogOfflineErase : SBlogEraseAll),
                                         mdtConfirmation, mbYes | mbNo, 0, 0) == mrYes;
}
