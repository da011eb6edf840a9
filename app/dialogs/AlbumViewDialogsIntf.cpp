/*
 * Answers the view commands' questions through an installed object or, while none is installed,
 * through built-in dialogs. Most built-in methods only forward; the thumbnail rebuild and the
 * picture filter also translate between the caller's plain values and the form's own data. Results
 * reach the caller's variables only after OK.
 */
#include "app/dialogs/AlbumViewDialogsIntf.h"

#include "app/dialogs/CoordDialogs.h"
#include "app/dialogs/DlgDeletePictures.h"
#include "app/dialogs/DlgRebuildThumbs.h"
#include "app/dialogs/DlgSortImages.h"
#include "app/dialogs/ServerForms.h"
#include "model/widgets/StructureDlg.h"

namespace {

class TProgramViewDialogs : public IAlbumViewDialogs {
public:
    bool CommandScope(QWidget* Owner, uint8_t& Scope, const QString& Caption, const QString& AllText,
                      const QString& SelectedText) override
    {
        return ExecuteCommandScopeDlg(Owner, Scope, Caption, AllText, SelectedText);
    }

    bool RebuildThumbs(QWidget* Owner, IOrvelaDatabase* Album, int PresetSize, TRebuildThumbsValues& Values) override
    {
        TRebuildThumbsDlg dlg(Owner);
        // The album and the proposed size go into the logic before the form runs; the chosen
        // values are copied out only once it was accepted, so Cancel leaves Values untouched.
        dlg.Logic.Database = Album;
        dlg.Logic.ProposedSize = PresetSize;
        if (RunModal(dlg) != QDialog::Accepted)
            return false;
        Values.Size = dlg.Logic.ThumbSize;
        Values.Format = dlg.Logic.ThumbFormat;
        Values.Bits = dlg.Logic.ThumbBits;
        Values.Compress = dlg.Logic.ThumbCompress;
        Values.Quality = dlg.Logic.ThumbQuality;
        return true;
    }

    bool ThumbSize(QWidget* Owner) override
    {
        TThumbSizeDlg dlg(Owner);
        return RunModal(dlg) == QDialog::Accepted;
    }

    bool SelectProperties(QWidget* Owner) override { return ExecuteSelectPropsDlg(Owner); }
    bool SortImages(QWidget* Owner) override { return ExecuteSortImagesDlg(Owner); }

    bool FilterPictures(QWidget*, IOrvelaDatabase* Album, std::vector<std::pair<uint8_t, int>>& Filter,
                        bool& Fixed) override
    {
        TCategorySelection selection;
        // The tree dialog works on category nodes, so a pair such as (1, 42) becomes a node of
        // type 2 with kind 1 and object id 42.
        for (const auto& [kind, id] : Filter) {
            TCategoryNodeData data;
            InitCategoryNodeData(kind, 2, id, -1, QString(), data);
            selection.emplace_back(CopyCategoryNodeData(data));
        }
        // A local copy, so that Cancel leaves the caller's flag as it was.
        bool fix = Fixed;
        if (!SelectCategoriesFixable(nullptr, QStringLiteral("Filter pictures"), 0, nullptr, 1, Album, 2, coObjects,
                                     1 << 2, selection, fix, false))
            return false;
        Fixed = fix;
        Filter.clear();
        // Empty entries and nodes of another type than 2 are dropped, as they have no (kind, id)
        // pair to give back.
        for (const auto& node : selection)
            if (node && node->NodeType == 2)
                Filter.emplace_back(node->Kind, node->ObjectId);
        return true;
    }

    bool CoordinateSystem(QWidget* Owner) override { return ExecuteCoordSystemDlg(Owner); }
};

TProgramViewDialogs& ProgramDialogs()
{
    // Built at the first request, so it does not depend on the order in which static objects are
    // set up.
    static TProgramViewDialogs dialogs;
    return dialogs;
}

IAlbumViewDialogs* installed = nullptr;

} // namespace

IAlbumViewDialogs& GetAlbumViewDialogs()
{
    return installed ? *installed : ProgramDialogs();
}

IAlbumViewDialogs* SetAlbumViewDialogs(IAlbumViewDialogs* Dialogs)
{
    IAlbumViewDialogs* previous = installed;
    installed = Dialogs;
    return previous;
}
