/*
 * Connects the host's run data to the photobook dialog and carries out its print and save buttons.
 * DoConfigure and DoExecute both go through ShowDialog, which builds one TOutput with
 * PrepareOutput and keeps it until the dialog closes. The dialog's callbacks work on that same
 * TOutput, so its pages, image lists and cancel flag are shared by the button runs.
 */
#include "modules/photobook/PhotobookModule.h"

#include "common/presentation/OrvelinaTemplate.h"
#include "controls/dialogs/OwnSkin.h"
#include "model/DialogService.h"
#include "modules/frame/SkinedPrintDlg.h"
#include "modules/photobook/DlgGeneralConfig.h"
#include "modules/photobook/PhotobookOrder.h"

#include <QApplication>

const char* const SSaveAsFmt = "Save %s as";
const char* const SPdfFilter = "PDF-Datei|*.pdf";
const char* const SNoPrinter = "No printer installed";

const TModuleValues& PhotobookValues()
{
    // Built once, on the first call: the frame's photobook values with three texts replaced.
    static const TModuleValues values = [] {
        TModuleValues v = ModuleValues(TModuleKind::Photobook);
        v.Caption = QStringLiteral("Photo&book");
        v.Hint = QStringLiteral("Create %1").arg(QLatin1String(SPhotobook));
        v.ShortCutText = QStringLiteral("B");
        return v;
    }();
    return values;
}

TPhotobookModule::TPhotobookModule() : TOutputModule(PhotobookValues()) {}

ComPtr<TOutput> TPhotobookModule::PrepareOutput(const TModuleRun& Run) const
{
    ComPtr<TOutput> output(new TOutput(Run.Parent()));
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
    output->SetObjectLoader(Run.ObjectLoader, Run.ThumbClass, Run.PictureClass);
    output->SetSkin(SkinKind(), SkinIndex(), SkinFile());
    output->SetImageLists(ImageLists());
    output->PrintProcessor().SetPreviewSize(800, 600);
    return output;
}

void TPhotobookModule::ShowDialog(const TModuleRun& Run, bool Design)
{
    ComPtr<TOutput> output = PrepareOutput(Run);
    QWidget* owner = Run.Parent() ? Run.Parent() : ApplicationWindow();
    const std::unique_ptr<TspSkinData> skin = output->NewSkin();
    // logic refers to *output and dialog to logic, so the order of these declarations matters:
    // locals are destroyed in reverse, the dialog first.
    TGeneralConfigLogic logic(*output);
    TDlgGeneralConfig dialog(owner, skin.get(), logic, Design);
    WarnIfReadOnly(Run.Database);
    logic.SaveSettings = true;
    // The callbacks capture locals by reference, which holds because exec() returns before those
    // go. FormatIndex() is asked at the click, so the format chosen last counts.
    dialog.OnPrint = [&] { PrintPhotobook(*output, &dialog, logic.FormatIndex()); };
    dialog.OnSave = [&] { SavePhotobook(*output, &dialog, logic.FormatIndex()); };
    dialog.OnOrder = [&] { OrderPhotobook(*output, &dialog, logic.FormatIndex()); };
    dialog.exec();
}

bool TPhotobookModule::DoConfigure(const TModuleRun& Run)
{
    ShowDialog(Run, true);
    return false;
}

ComPtr<IOrvelaOutputRunner> TPhotobookModule::DoExecute(const TModuleRun& Run)
{
    ShowDialog(Run, false);
    // No runner is handed back: printing, saving and ordering are done while the dialog is open.
    return nullptr;
}

void PrintPhotobook(TOutput& Output, QWidget* Owner, int FormatIndex)
{
    Q_UNUSED(FormatIndex);
    TOVDPrintProcessor& print = Output.PrintProcessor();
    const std::unique_ptr<TspSkinData> skin = Output.NewSkin();
    // Reinterprets the entry without a check, so ImageLists() must hold TXImageList objects at the
    // positions used below, 0 and 2.
    const auto list = [&](int Index) { return reinterpret_cast<TXImageList*>(Output.ImageLists()[size_t(Index)]); };
    int rangeKind = prkAll, copies = 1;
    bool collate = false, changed = false;
    QString pageText;
    const int pages = print.GetPageCount();
    // The dialog counts pages from 1 and GetPageGraphic from 0, so the dialog's page 1 is fetched
    // as 0.
    if (!ExecutePrintDialog(Owner, skin.get(), list(0), list(2), PhotobookText(SPrintingFmt),
                            proAll | proCurrentPage | proPages, rangeKind, pageText, copies, collate, changed, pages,
                            true,
                            [&print](int Page, TKorGraphic*& Picture) { Picture = print.GetPageGraphic(Page - 1); },
                            QLatin1String(SNoPrinter)))
        return;
    // PrintRun takes the pages as text: the current page gives for example "5", typed ranges pass
    // unchanged, and all pages of a 24-page book give "1-24".
    QString ranges;
    if (rangeKind == prkCurrentPage)
        ranges = QString::number(print.CurrentPage());
    else if (rangeKind == prkPages)
        ranges = pageText;
    else
        ranges = QStringLiteral("1-%1").arg(pages);
    Output.RunProgress(PhotobookText(SPrintingFmt), 2, false, [&] { Output.PrintRun(ranges, copies); });
}

void SavePhotobook(TOutput& Output, QWidget* Owner, int FormatIndex)
{
    Q_UNUSED(Owner);
    int filterIndex = 0;
    const QString file =
        GetDialogService().SaveFileDialog(PhotobookText(SSaveAsFmt), QLatin1String(SPdfFilter), QStringLiteral(".pdf"),
                                          QString(), fdoOverwritePrompt, filterIndex, QString(), nullptr);
    if (file.isEmpty())
        return;
    // The buttons share one TOutput, so a cancel left from an earlier run would otherwise still be
    // set here.
    Output.SetCancelled(false);
    const TPhotobook& format = Photobook(FormatIndex);
    const int pages = Output.PrintProcessor().GetPageCount();
    Output.RunProgress(PhotobookText(SGeneratingFmt), 2, true,
                       [&] { Output.MakePDF(file, FormatIndex, format.Resolution, pages); });
}
