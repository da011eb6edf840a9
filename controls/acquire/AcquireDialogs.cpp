/*
 * Decides which windows picture acquisition shows. A single pointer holds the implementation the
 * program installed; while it is null, a static default opens the Qt dialogs of this folder. The
 * default runs a dialog over a state object of its own and copies the result to the caller only
 * after OK. The scan interface given to the TWAIN layer keeps no pointer and looks the dialogs up
 * at the time of the call.
 */
#include "controls/acquire/AcquireDialogs.h"

#include "controls/acquire/ItemChooser.h"
#include "controls/acquire/ScanDialog.h"

#include <QApplication>
#include <QMessageBox>

namespace {

// The windows of this folder, shown modally over the active window.
class TAcquireWindows : public IAcquireDialogs {
public:
    bool ChooseItems(QWidget* Parent, const QString& DeviceName, const QList<TChooserItem>& Items,
                     const TChooserPreview& Preview, QList<int>& Chosen) override
    {
        // Cleared before the dialog opens, so a cancelled choice leaves an empty list and no
        // indexes from an earlier call.
        Chosen.clear();
        TItemChooserState state(Items);
        TItemChooserDlg dlg(Parent ? Parent : QApplication::activeWindow(), DeviceName, state, Preview);
        if (dlg.exec() != QDialog::Accepted)
            return false;
        Chosen = state.Chosen();
        return true;
    }

    bool ScanDialog(platform::acquire::ScanSettings& Settings) override
    {
        // The dialog edits a copy, so cancelling leaves the caller's Settings untouched.
        TScanDialogState state(Settings);
        TScanDlg dlg(QApplication::activeWindow(), state);
        if (dlg.exec() != QDialog::Accepted)
            return false;
        Settings = state.Settings();
        return true;
    }

    void ShowError(const QString& Message) override
    {
        QMessageBox::critical(QApplication::activeWindow(), QStringLiteral("Error"), Message);
    }
};

TAcquireWindows& Windows()
{
    static TAcquireWindows windows;
    return windows;
}

// Not owned: whoever installs dialogs must keep them alive until others are installed.
IAcquireDialogs* installed = nullptr;

class TInstalledScanUi : public platform::acquire::IScanUserInterface {
public:
    bool ScanDialog(platform::acquire::ScanSettings& Settings) override { return GetAcquireDialogs().ScanDialog(Settings); }
};

} // namespace

IAcquireDialogs& GetAcquireDialogs()
{
    return installed ? *installed : Windows();
}

IAcquireDialogs* SetAcquireDialogs(IAcquireDialogs* Dialogs)
{
    IAcquireDialogs* previous = installed;
    installed = Dialogs;
    return previous;
}

platform::acquire::IScanUserInterface& InstalledScanUserInterface()
{
    static TInstalledScanUi ui;
    return ui;
}
