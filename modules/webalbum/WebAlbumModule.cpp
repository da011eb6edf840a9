/*
 * Turns a run request from the host into a modal dialog over a newly built output object.
 * Configuring and executing share ShowDialog, which has PrepareOutput copy the run's data into the
 * output and then blocks in exec until the dialog closes. The output is destroyed when ShowDialog
 * returns, so settings outlast it only through the Store callback, which hands their text to
 * StoreConfig.
 */
#include "modules/webalbum/WebAlbumModule.h"

#include "common/presentation/OrvelinaTemplate.h"
#include "controls/dialogs/DialogHelpers.h"
#include "modules/frame/ModuleDialogService.h"
#include "modules/webalbum/GeneralConfigDlg.h"

#include <QTimer>

TWebAlbumModule::TWebAlbumModule() : TOutputModule(ModuleValues(TModuleKind::WebAlbum)) {}

std::unique_ptr<TOutput> TWebAlbumModule::PrepareOutput(const TModuleRun& Run) const
{
    auto output = std::make_unique<TOutput>(Run.Parent());
    output->SetClient(Client());
    output->SetComposition(Run.Composition);
    output->SetDatabase(Run.Database);
    output->SetCallback(Run.Callback);
    output->SetTemplates(InterfacesOf<IOrvelinaTemplate>(Run.Templates));
    TMapEntryList global, album;
    for (const ComPtr<IMapEntry>& e : InterfacesOf<IMapEntry>(Run.GlobalMaps))
        global << e;
    for (const ComPtr<IMapEntry>& e : InterfacesOf<IMapEntry>(Run.AlbumMaps))
        album << e;
    output->SetGlobalMaps(global);
    output->SetAlbumMaps(album);
    output->SetThumbSize(Run.ThumbSize);
    output->SetObjectLoader(Run.ObjectLoader, Run.ThumbClass, Run.PictureClass);
    output->SetSkin(SkinKind(), SkinIndex(), SkinFile());
    return output;
}

void TWebAlbumModule::ShowDialog(const TModuleRun& Run, bool Configure)
{
    // The output and the skin are declared before the dialog that refers to them, so they are
    // destroyed after it.
    std::unique_ptr<TOutput> output = PrepareOutput(Run);
    std::unique_ptr<TspSkinData> skin = CreateSkinData(SkinKind(), SkinIndex(), SkinFile());
    QWidget* owner = Run.Parent() ? Run.Parent() : ApplicationWindow();
    TDlgGeneralConfig dialog(owner, skin.get(), HostImageList(ImageLists(), 0), *output);
    WarnIfReadOnly(Run.Database);
    dialog.setWindowTitle(QStringLiteral("%1: Edit").arg(QString::fromLatin1(SWebalbum)));
    dialog.SaveOnOK = Configure;
    dialog.OpenPage = Configure ? TDlgGeneralConfig::pgDesign : TDlgGeneralConfig::pgExport;
    // Capturing Run by reference holds because exec blocks while the caller's Run is alive.
    dialog.Store = [this, &Run](const QString& Text) { return StoreConfig(Run.Database, Run.Composition, Text); };
    dialog.ShowHelp = [](int Context) { ShowHelpContext(Context); };
    // The zero timer fires once exec runs its event loop; with the dialog as context it cannot
    // fire after the dialog is gone.
    if (OnDialog)
        QTimer::singleShot(0, &dialog, [this, &dialog] { OnDialog(dialog); });
    dialog.exec();
}

bool TWebAlbumModule::DoConfigure(const TModuleRun& Run)
{
    ShowDialog(Run, true);
    return false;
}

ComPtr<IOrvelaOutputRunner> TWebAlbumModule::DoExecute(const TModuleRun& Run)
{
    ShowDialog(Run, false);
    return nullptr;
}
