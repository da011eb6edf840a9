/*
 * Links the slideshow to the frame's output modules. A run reads the settings stored with the
 * presentation, fills a TOutput with the run's data, and lets SaveSlideshow ask for the target and
 * start the saving. The output must have its settings before SaveSlideshow is called, since that
 * changes some of them and sets them back. The folder dialog, the drives offered in it and the
 * saving itself share one burner object, which carries the user's choice from one to the next.
 */
#include "modules/slideshow/SlideshowModule.h"

#include "common/presentation/OrvelinaTemplate.h"
#include "common/base/XFileHelpers.h"
#include "controls/burn/BurnerLib.h"
#include "model/DialogService.h"

#include <QDir>

// The "%s" in these texts is replaced by QString::replace and not by a printf function, so no
// other format sign would be filled in.
const char* const SSelectFmt = "Select %s";
const char* const STargetPath = "Target path";
const char* const SFolderHoldsFiles = "This folder already contains files and/or folders.\r\nContinue?";
const char* const SSaveAsFmt = "Save %s as";
const char* const SIsoImage = "ISO-Image";
const char* const SIsoFilter = "ISO-Image (*.iso)|*.iso";

namespace {

QString Latin(const char* Text)
{
    return QString::fromLatin1(Text);
}

// The burner's drives as the folder dialog offers them.
class TFolderDialogBurner : public IDialogBurner {
public:
    // Keeps a reference, so the burner has to outlive the dialog that uses this adapter.
    explicit TFolderDialogBurner(TKorBurner& Burner) : burner_(Burner) {}
    int GetDeviceCount() override { return burner_.GetDeviceCount(); }
    QString GetDeviceName(int Index) override
    {
        TBurnerDeviceInfo info;
        burner_.GetDeviceInfo(Index, info);
        return info.Name;
    }
    // The choice is stored in the burner itself, where SaveSlideshow reads it through DeviceIndex
    // once the dialog has closed.
    void SelectDevice(int Index) override { burner_.SelectDevice(Index); }

private:
    TKorBurner& burner_;
};

} // namespace

TSlideshowModule::TSlideshowModule() : TOutputModule(ModuleValues(TModuleKind::Slideshow)) {}

// Hands everything the run carries to a new output. WithServices set to false leaves out the
// client and the image lists, and nothing else.
ComPtr<TOutput> TSlideshowModule::PrepareOutput(const TModuleRun& Run, bool WithServices) const
{
    ComPtr<TOutput> output(new TOutput(Run.Parent()));
    if (WithServices)
        output->SetClient(Client());
    output->SetComposition(Run.Composition);
    output->SetDatabase(Run.Database);
    output->SetCallback(Run.Callback);
    // The run's lists are turned into lists of the interface the output works with; the maps below
    // go the same way.
    output->SetTemplates(InterfacesOf<IOrvelinaTemplate>(Run.Templates));
    TMapEntryList global, album;
    for (const ComPtr<IMapEntry>& e : InterfacesOf<IMapEntry>(Run.GlobalMaps))
        global << e;
    for (const ComPtr<IMapEntry>& e : InterfacesOf<IMapEntry>(Run.AlbumMaps))
        album << e;
    output->SetGlobalMaps(global);
    output->SetAlbumMaps(album);
    output->SetObjectLoader(Run.ObjectLoader, Run.ThumbClass, Run.PictureClass);
    output->SetThumbSize(Run.ThumbSize);
    output->SetSkin(SkinKind(), SkinIndex(), SkinFile());
    if (WithServices)
        output->SetImageLists(ImageLists());
    return output;
}

bool TSlideshowModule::DoConfigure(const TModuleRun&)
{
    GetDialogService().MessageBox(QString(Values().NotImplemented).replace(QLatin1String("%s"), QStringLiteral("Edit...")),
                                  mdtWarning, mbOK, 0, 0);
    return false;
}

ComPtr<IOrvelaOutputRunner> TSlideshowModule::DoExecute(const TModuleRun& Run)
{
    ComPtr<TOutput> output = PrepareOutput(Run);
    output->SetConfig(DecodeGeneralConfig(ReadConfig(Run.Composition)));
    SaveSlideshow(*output, Run.Parent() ? Run.Parent() : ApplicationWindow());
    // SaveSlideshow has carried out the run or the user has cancelled it, so there is no runner to
    // hand back in either case.
    return nullptr;
}

// False means the user backed out of one of the dialogs. True means that RunSave was called and
// says nothing about how the saving went.
bool SaveSlideshow(TOutput& Output, QWidget* Owner)
{
    TGeneralConfig config = Output.Config();
    // A saved slideshow always gets the web pages (and the projector, which this platform
    // has none of).
    config.WriteProjector = true;
    config.WriteWebPages = true;
    Output.SetConfig(config);

    TKorBurner burner{QString()};
    // Set before the dialog lists the drives, since the code below takes the last device to be the
    // image recorder.
    burner.UseImageRecorder = true;
    TFolderDialogBurner drives(burner);
    QString folder;
    IDialogService& dialogs = GetDialogService();
    if (!dialogs.DirectoryDialog(Latin(SSelectFmt).replace(QLatin1String("%s"), Latin(STargetPath)), folder, 0, QString(),
                                 &drives))
        return false;
    TSaveTarget target;
    // A negative index means that no drive was chosen and the folder counts.
    const int device = burner.DeviceIndex();
    if (device < 0) {
        // An empty folder is accepted without a question. For one that holds something, any answer
        // but Yes ends here, before a target is set.
        if (!IsDirectoryEmpty(folder) &&
            dialogs.MessageBox(Latin(SFolderHoldsFiles), mdtWarning, mbYes | mbCancel, 0, 0) != mrYes)
            return false;
        target.Mode = stFolder;
        target.Folder = folder;
    } else {
        // With a device count of 3, index 2 is the image recorder and needs a file name, while 0
        // and 1 go straight on as drives.
        if (device == burner.GetDeviceCount() - 1) {
            int filterIndex = 0;
            const QString image = dialogs.SaveFileDialog(Latin(SSaveAsFmt).replace(QLatin1String("%s"), Latin(SIsoImage)),
                                                         Latin(SIsoFilter), QStringLiteral("iso"), QString(), 0,
                                                         filterIndex, QString(), nullptr);
            // Without a file there is nothing to write the image to.
            if (image.isEmpty())
                return false;
            // The name goes both to the burner, which records into the file, and to the target.
            burner.SetImageFileName(image);
            target.ImageFile = image;
        }
        target.Mode = stDisc;
        target.Device = device;
    }
    // The target is set after the last question, so a cancelled dialog leaves the output's earlier
    // target alone.
    Output.SetSaveTarget(target);
    // The burner lives in this function, so its address must not be kept beyond this call.
    Output.RunSave(Owner, &burner);
    return true;
}
