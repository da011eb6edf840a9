/*
 * Runs the quick and the detail search dialog modally over the active window and turns their modal
 * results into the answers of the search interface.
 */
#include "app/dialogs/ProgramSearchDialogs.h"

#include "app/dialogs/DlgQuickSearch.h"
#include "app/dialogs/DlgSearch.h"
#include "app/dialogs/ServerForms.h"

#include <QApplication>

int TProgramSearchDialogs::QuickSearch(ComPtr<IOrvelaSearchOptions>& Options)
{
    TQuickSearchDlg dlg(QApplication::activeWindow());
    // A result other than srQuickOK or srDetailSearch sets Options to null.
    const int result = RunModal(dlg);
    // The caller keeps its own reference; the dialog's goes with it.
    Options = result == srQuickOK || result == srDetailSearch ? dlg.Logic.ResultOptions : nullptr;
    return result;
}

bool TProgramSearchDialogs::DetailSearch(IOrvelaDatabase* Album, IOrvelaSearchOptions* Preset)
{
    TSearchDlg dlg(QApplication::activeWindow());
    dlg.Logic.Database = Album;
    dlg.Logic.InitialOptions = Preset;
    return RunModal(dlg) == 1;
}
