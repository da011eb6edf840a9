#pragma once
// The frame's test module: a presentation module built on the frame with nothing of its
// own but a small settings record, a settings dialog and an export that runs its items
// through the item runner. It proves the frame before any real module exists; the library
// orvelaframetest exports it, and tests that link the frame use it directly.

#include "modules/frame/OutputModule.h"
#include "modules/frame/SettingsRecord.h"
#include "modules/frame/tests/kit/FrameTestExports.h"

#include <QDialog>

#include <atomic>
#include <functional>

class QLineEdit;
class QPushButton;

namespace frametest {

// The test module's own values: id 99, sort value SortOrder, all three capabilities,
// caption "Frame &test", shortcut letter "t".
const TModuleValues& FrameTestValues(int SortOrder = 0);
// The values a library of the test module answers by its file name: "<name>_<record>"
// takes one of the five modules' records ("orvelaframetest_report"), "<name>_m<n>" the test
// module's at -n, anything else the test module's at 0.
const TModuleValues& ValuesForLibraryName(const QString& BaseName);

// The settings of a presentation for the test module.
struct TFrameTestSettings {
    QString Title;
    int Count = 1;
    bool Sorted = false;
};
TFrameTestSettings DecodeFrameTestSettings(const QString& Text);
QString EncodeFrameTestSettings(const TFrameTestSettings& Settings);

// The settings dialog: the title, OK and Cancel, and "Fail" whose handler raises.
class TFrameTestDialog : public QDialog {
public:
    TFrameTestDialog(QWidget* Parent, const TFrameTestSettings& Settings, std::function<bool(const QString&)> Store);
    QLineEdit* edTitle;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    QPushButton* btnFail;
    TFrameTestSettings Settings;
    bool Stored = false;
};

// What the export does, by the presentation's "Name": "abort" raises the silent abort,
// "error" an error with the text "Export kaputt", "std" a library's error "bad export";
// anything else turns every item into its number on the item runner and answers a runner.
class TFrameTestModule : public TOutputModule {
public:
    explicit TFrameTestModule(const TModuleValues& Values = FrameTestValues());
    ~TFrameTestModule() override;

    // What each export handed back to the main thread, in order: "<index> <item type>".
    QStringList Exported;

protected:
    bool DoConfigure(const TModuleRun& Run) override;
    ComPtr<IOrvelaOutputRunner> DoExecute(const TModuleRun& Run) override;
};

// The module of a library of its own: its record from the library's file name.
class TFrameTestLibraryModule : public TFrameTestModule {
public:
    TFrameTestLibraryModule();
};

// Every test module made or freed counts up or down here, in the caller's memory (the
// library's own counter is gone once it is unloaded).
void WatchLiveModules(std::atomic<int>* Counter);

} // namespace frametest
