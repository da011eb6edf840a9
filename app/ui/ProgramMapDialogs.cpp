/*
 * Connects the main window's map commands to the modal map dialogs: the first method returns the
 * user's choice in Map, the second hands its arguments to the dialog's logic before Prepare runs.
 */
#include "app/ui/ProgramMapDialogs.h"

#include "app/core/OrvelaGlobals.h"
#include "app/maps/dialogs/ConfigMapsDlg.h"
#include "app/dialogs/ServerForms.h"
#include "app/maps/dialogs/EditMapDlg.h"
#include "model/presentation/MapEntries.h"

bool TProgramMapDialogs::ExecuteEditMapDlg(QWidget* Owner, IOrvelaDatabase* Album, int StartIndex, int StartKind,
                                           TEditedMap& Map)
{
    TMapEntryList albumMaps;
    if (Album)
        LoadAlbumMapEntries(Album, &albumMaps, GetMapController().Get());
    // Lives until the end of the method, so a reader the dialog stores in it can still be asked
    // for MapFile below.
    std::unique_ptr<TMapConfigReader> own;
    TMapConfigReader* reader = nullptr;
    uint8_t use = uint8_t(StartKind);
    int project = StartIndex;
    if (!::ExecuteEditMapDlg(Owner, Album, albumMaps, own, reader, use, project))
        return false;
    Map.FileName = reader ? reader->MapFile : QString();
    Map.Kind = use;
    // The index counts only for a project map; for other kinds it is -1.
    Map.Index = use == mkProject ? project : -1;
    return true;
}

void TProgramMapDialogs::ExecuteConfigMapsDlg(QWidget* Owner, IOrvelaDatabase* Album, int ProjectId,
                                              IMapEntry* CurrentEntry)
{
    TConfigMapsDlg dialog(Owner);
    dialog.logic.Database = Album;
    dialog.logic.ProjectId = ProjectId;
    dialog.logic.CurrentEntry = ComPtr<IMapEntry>(CurrentEntry);
    dialog.Prepare();
    RunModal(dialog);
}
