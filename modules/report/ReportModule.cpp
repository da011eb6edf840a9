/*
 * Runs the report dialog for both entry points of the module and blocks until the user closes it.
 * Each run builds its own output object, copies the run's settings and this module's client, skin
 * and image lists into it, then puts a dialog logic and a form on top. Configure and Execute share
 * this path and differ in the page shown first. The form borrows the output, the skin and the
 * logic, so these are created before it and outlive it.
 */
#include "modules/report/ReportModule.h"

#include "modules/frame/ModuleDialogService.h"
#include "modules/report/GeneralConfigDlg.h"
#include "modules/report/ReportOutput.h"

#include <QTimer>

TReportOutputModule::TReportOutputModule() : TOutputModule(ModuleValues(TModuleKind::Report)) {}

void TReportOutputModule::ShowDialog(const TModuleRun& Run, bool Configure)
{
    ComPtr<TOutput> output(new TOutput(Run.WindowHandle));
    output->SetClient(Client());
    output->SetComposition(Run.Composition);
    output->SetDatabase(Run.Database);
    output->SetCallback(Run.Callback);
    output->SetTemplates(Run.Templates);
    TMapEntryList global, album;
    for (const ComPtr<IMapEntry>& e : InterfacesOf<IMapEntry>(Run.GlobalMaps))
        global << e;
    for (const ComPtr<IMapEntry>& e : InterfacesOf<IMapEntry>(Run.AlbumMaps))
        album << e;
    output->SetGlobalMaps(global);
    output->SetAlbumMaps(album);
    output->SetObjectLoader(Run.ObjectLoader);
    output->SetThumbClass(Run.ThumbClass);
    output->SetPictureClass(Run.PictureClass);
    output->SetSkinKind(SkinKind());
    output->SetSkinIndex(SkinIndex());
    output->SetSkinFile(SkinFile());
    output->SetImageLists(ImageLists());
    output->SetThumbSize(Run.ThumbSize);

    // The skin data is owned here, while the map choice and the form get bare pointers to it.
    std::unique_ptr<TspSkinData> skin = CreateSkinData(SkinKind(), SkinIndex(), SkinFile());
    output->MapChoice().SkinData = skin.get();
    TDlgGeneralConfig logic;
    logic.Composition = Run.Composition;
    logic.SaveOnOK = true;
    logic.SetOutput(output.Get());
    // These callbacks hold Run by reference, which works because the dialog is modal and Run
    // outlives the call.
    logic.Store = [this, &Run](const QString& Text) { return StoreConfig(Run.Database, Run.Composition, Text); };
    logic.WarnReadOnly = [this, &Run] { return WarnIfReadOnly(Run.Database); };
    QWidget* owner = Run.Parent() ? Run.Parent() : ApplicationWindow();
    TDlgGeneralConfigForm dialog(owner, skin.get(), HostImageList(ImageLists(), 0), HostImageList(ImageLists(), 1), logic);
    logic.Skin = dialog.SkinData();
    if (!Configure) {
        WarnIfReadOnly(Run.Database);
        logic.FirstPage = TDlgGeneralConfig::pgOutput;
    } else {
        logic.FirstPage = TDlgGeneralConfig::pgTemplate;
        WarnIfReadOnly(Run.Database);
    }
    logic.ShowPage(logic.FirstPage);
    // The zero delay queues the hook until the event loop of exec() runs, so it meets a dialog
    // that is already open.
    if (OnDialog)
        QTimer::singleShot(0, &dialog, [this, &dialog] { OnDialog(dialog); });
    dialog.exec();
    logic.Close();
    // The skin is destroyed before the output, being declared later, so the output must let go of
    // its pointer first.
    output->MapChoice().SkinData = nullptr;
}

bool TReportOutputModule::DoConfigure(const TModuleRun& Run)
{
    ShowDialog(Run, true);
    return false;
}

ComPtr<IOrvelaOutputRunner> TReportOutputModule::DoExecute(const TModuleRun& Run)
{
    ShowDialog(Run, false);
    return nullptr;
}
