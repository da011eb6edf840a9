/*
 * Translates between the plain arguments of the organize commands and the option flags, id lists
 * and logic objects of the program's dialogs. A call reaches an override through
 * GetOrganizeDialogs, which picks the installed object or falls back to the built-in one. An
 * override fills its dialog first, runs it modally where it needs an answer, and copies the choice
 * back after acceptance. The installed pointer is shared state for the whole program and is
 * swapped by SetOrganizeDialogs.
 */
#include "app/dialogs/OrganizeDialogsIntf.h"

#include "app/dialogs/DlgDeletePictures.h"
#include "app/dialogs/DlgOrganizePics.h"
#include "app/dialogs/DlgStrukturSettings.h"
#include "app/dialogs/ServerForms.h"
#include "app/dialogs/TrusteeDlgs.h"
#include "model/widgets/StructureDlg.h"

namespace {

// Replaces the previous contents; the set hands its ids over in ascending order and without
// duplicates.
void FillIds(TOrvelaIntList* List, const std::set<int>& Ids)
{
    List->Clear();
    for (int id : Ids)
        List->Add(id);
}

// A null list gives an empty set, and repeated ids collapse into one.
std::set<int> IdsOf(IOrvelaIntList* List)
{
    std::set<int> out;
    for (int i = 0; List && i < List->GetCount(); ++i)
        out.insert(List->GetItem(i));
    return out;
}

class TProgramOrganizeDialogs : public IOrganizeDialogs {
public:
    bool DeletePictures(uint8_t NodeType, uint8_t Kind, TRemovalModes Allowed, uint8_t& Mode) override
    {
        // Mode numbers become dialog flags: with modes 1 and 5 allowed, the result is dfRemovable
        // together with dfDeleteSeries.
        uint8_t options = 0;
        if (Allowed & (RemovalMode(0) | RemovalMode(1)))
            options |= dfRemovable;
        if (Allowed & RemovalMode(4))
            options |= dfCoordinates;
        // Mode 5 takes precedence, so with 5 and 6 both allowed the dialog gets dfDeleteSeries
        // without dfRemoveFromSeries.
        if (Allowed & RemovalMode(5))
            options |= dfDeleteSeries;
        else if (Allowed & RemovalMode(6))
            options |= dfRemoveFromSeries;
        return ExecuteDeletePicturesDlg(NodeType, Kind, options, Mode);
    }

    bool OrganizePictures(QWidget* Owner, IOrvelaDatabase* Album, TOrganizeAssignment& State) override
    {
        TOrganizePicsDlg dlg(Owner);
        TOrganizePicsLogic& l = dlg.Logic;
        l.Database = Album;
        l.StartPage = State.Page;
        l.ReadOnly = IsTrue(Album->IsReadOnly());
        FillIds(l.CommonTagIds.Get(), State.ThemesAll);
        FillIds(l.PartialTagIds.Get(), State.ThemesSome);
        FillIds(l.PartialFolderIds.Get(), State.FoldersSome);
        FillIds(l.PartialRouteIds.Get(), State.RoutesSome);
        FillIds(l.PartialProjectIds.Get(), State.ProjectsSome);
        l.FolderId = State.FolderId;
        l.RouteId = State.RouteId;
        l.ProjectId = State.ProjectId;
        const bool ok = RunModal(dlg) == 1;
        // Copied before the cancel check, so both outcomes report it; the rest of State stays as
        // it was on Cancel.
        State.CategoriesCreated = l.CategoriesChanged;
        if (!ok)
            return false;
        State.ThemesAll = IdsOf(l.CommonTagIds.Get());
        State.ThemesSome = IdsOf(l.PartialTagIds.Get());
        // A result of exactly 1 counts as changed. The caller needs these flags beside the ids,
        // because an id of 0 can mean either none or not shared by the pictures.
        State.FolderChanged = l.PageChanged(ckFolder) == 1;
        State.RouteChanged = l.PageChanged(ckRoute) == 1;
        State.ProjectChanged = l.PageChanged(ckProject) == 1;
        State.FolderId = l.FolderId;
        State.RouteId = l.RouteId;
        State.ProjectId = l.ProjectId;
        return true;
    }

    bool CategoryProperties(QWidget* Owner, IOrvelaDatabase* Album, uint8_t NodeType, uint8_t Kind,
                            IUnknown* Object) override
    {
        TStrukturSettingsDlg dlg(Owner);
        dlg.Logic.Album = Album;
        // Node types other than 7 are handled as categories.
        dlg.Logic.NodeKind = NodeType == 7 ? nkOfflineMedium : nkCategory;
        dlg.Logic.CategoryKind = Kind;
        dlg.Logic.CategoryObject = Object;
        return RunModal(dlg) == QDialog::Accepted;
    }

    void EditRights(QWidget* Owner, IOrvelaDatabase* Album, IOrvelaTrustees* Rights,
                    IOrvelaTrustees* PictureRights) override
    {
        ExecuteEditTrustees(Owner, Album, Rights, PictureRights);
    }

    bool SelectCategory(QWidget*, IOrvelaDatabase* Album, const TCategoryNodeData& Current,
                        TCategoryNodeData& Chosen) override
    {
        // The selection owns a copy of Current, so the dialog can replace or drop the entry
        // without touching the caller's node data.
        TCategorySelection selection;
        selection.push_back(std::unique_ptr<TCategoryNodeData>(CopyCategoryNodeData(Current)));
        if (!SelectCategories(nullptr, QStringLiteral("Select category"), 0, nullptr, 0, Album, 15, 0x1FF, 0x1FD,
                              selection, false) ||
            selection.empty() || !selection.front())
            return false;
        // Copied by value, since the selection and its nodes are destroyed on return.
        Chosen = *selection.front();
        return true;
    }
};

TProgramOrganizeDialogs& ProgramDialogs()
{
    // Built on first use and kept until the program ends, so the returned reference stays valid.
    static TProgramOrganizeDialogs dialogs;
    return dialogs;
}

// Not owned: an installed object must live until another one, or null, takes its place.
IOrganizeDialogs* installed = nullptr;

} // namespace

IOrganizeDialogs& GetOrganizeDialogs()
{
    return installed ? *installed : ProgramDialogs();
}

IOrganizeDialogs* SetOrganizeDialogs(IOrganizeDialogs* Dialogs)
{
    // Handing the returned pointer back in a later call restores the earlier state, including null
    // for the built-in dialogs.
    IOrganizeDialogs* previous = installed;
    installed = Dialogs;
    return previous;
}
