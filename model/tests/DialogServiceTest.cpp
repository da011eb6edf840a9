/*
 * Drives the dialog service interface through a scripted double: Expect calls queue answers, the
 * dialog methods take them in order, and the tests then read what was asked, what came unexpected
 * and whether the script was used up. Local subclasses send a few calls back to the interface's
 * own implementation, so its defaults run against the same script and log. Arguments passed by
 * reference carry over from one call to the next, so the steps inside a test depend on their
 * order.
 */
#include "model/DialogService.h"

#include <gtest/gtest.h>

// The moNotAgain bit in options works both ways: set on entry it asks for the check box, and on
// return it stays set only if the box was ticked. The first answer is ticked and keeps the bit,
// the second clears it, and that cleared value makes the third call a plain box.
TEST(DialogServiceTest, ScriptedNotAgainBoxes)
{
    TScriptedDialogService script;
    script.ExpectMessageNotAgain(mrYes, true);
    script.ExpectMessageNotAgain(mrNo, false);
    script.ExpectMessage(mrOK);
    int options = moNotAgain;
    EXPECT_EQ(script.MessageBoxNotAgain("Replace?", mdtConfirmation, mbYes | mbNo, 0, 0, options), mrYes);
    EXPECT_EQ(options, moNotAgain);
    EXPECT_EQ(script.MessageBoxNotAgain("Replace?", mdtConfirmation, mbYes | mbNo, 0, 0, options), mrNo);
    EXPECT_EQ(options, 0);
    // Without the option the box has no check box; a plain answer serves it.
    EXPECT_EQ(script.MessageBoxNotAgain("Done.", mdtInformation, mbOK, 0, 0, options), mrOK);
    // The number in each entry is the dialog type, not the button mask: confirmation logs 3,
    // information logs 2.
    EXPECT_EQ(script.Asked, (QStringList{"message-notagain 3 Replace?", "message-notagain 3 Replace?",
                                         "message 2 Done."}));
    EXPECT_TRUE(script.Unexpected.isEmpty());
    EXPECT_TRUE(script.Finished());

    // Unexpected: declined, and not ticked.
    options = moNotAgain | 0x10;
    // The script is used up here, so the call takes the declining answer among the buttons
    // offered, which is mrCancel.
    EXPECT_EQ(script.MessageBoxNotAgain("Delete?", mdtWarning, mbYes | mbNo | mbCancel, 0, 0, options), mrCancel);
    // Only the moNotAgain bit may be cleared; 0x10 belongs to the caller and has to survive.
    EXPECT_EQ(options, 0x10);
    EXPECT_EQ(script.Unexpected, QStringList{"message-notagain 0 Delete?"});
}

// A service without a check box of its own answers through its plain box and never
// reports a tick.
TEST(DialogServiceTest, NotAgainFallsBackToThePlainBox)
{
    class TPlain : public TScriptedDialogService {
    public:
        int MessageBoxNotAgain(const QString& Text, int DlgType, int Buttons, int FocusedButton, int HelpContext,
                               int& Options) override
        {
            // The qualified call skips the scripted override and runs the interface's own version,
            // whose plain box then lands in the script again through the virtual call.
            return IDialogService::MessageBoxNotAgain(Text, DlgType, Buttons, FocusedButton, HelpContext, Options);
        }
    } plain;
    // Only a plain answer is queued, so a request for a check box would show up as unexpected.
    plain.ExpectMessage(mrNo);
    int options = moNotAgain | 0x4;
    EXPECT_EQ(plain.MessageBoxNotAgain("Replace?", mdtConfirmation, mbYes | mbNo, 1, 0, options), mrNo);
    EXPECT_EQ(options, 0x4);
    EXPECT_EQ(plain.Asked, QStringList{"message 3 Replace?"});
    // The quiet service that runs before the program installs its own declines.
    options = moNotAgain;
    // No Cancel button is offered here, so declining means mrNo.
    EXPECT_EQ(GetDialogService().MessageBoxNotAgain("x", mdtWarning, mbYes | mbNo, 0, 0, options), mrNo);
    EXPECT_EQ(options, 0);
}

// The file, folder, input and log entries answer from the script in order; a cancelled or
// unexpected dialog changes none of the caller's values.
TEST(DialogServiceTest, ScriptedFileFolderInputAndLogDialogs)
{
    // Records which drives get selected, so the test can tell an accepted folder dialog from a
    // declined one. Two drives make index 1 a valid choice.
    class TBurner : public IDialogBurner {
    public:
        int GetDeviceCount() override { return 2; }
        QString GetDeviceName(int Index) override { return QStringLiteral("Drive %1").arg(Index); }
        void SelectDevice(int Index) override { Selected << Index; }
        QList<int> Selected;
    } burner;
    TScriptedDialogService script;
    // The queued answer holds the chosen files, the filter index and the read-only and subfolder
    // flags; the next line's empty file list stands for a cancelled dialog.
    script.ExpectOpenFile({"/p/a.jpg", "/p/b c.jpg"}, 2, true, true);
    script.ExpectOpenFile({});
    TDialogSaveConversion answer;
    answer.Format = Guid::FromString("{b96b3cb1-0728-11d3-9d7b-0000f81ef32e}");
    answer.Compression = 2;
    answer.PixelFormat = 0x21808;
    answer.Quality = 75;
    // The script answers with a name, a filter index and conversion settings; the empty name after
    // it plays the cancelled dialog.
    script.ExpectSaveFile("/p/out.tif", 1, answer);
    script.ExpectSaveFile({});
    // Accepted with an empty folder and drive 1. The second entry is declined although it names a
    // folder, to show that this name never reaches the caller.
    script.ExpectDirectory(true, {}, 1);
    script.ExpectDirectory(false, "/ignored");
    // Two spaces, so that trimming the input anywhere on the way would be noticed.
    script.ExpectInput(true, "  ");
    script.ExpectLog();

    bool readOnly = false, sub = false;
    int index = 0;
    QStringList names;
    EXPECT_TRUE(script.OpenFileDialog("Import", "JPEG|*.jpg", "jpg", "/p", fdoMultiSelect, readOnly, sub, index, {},
                                      names));
    EXPECT_EQ(names, (QStringList{"/p/a.jpg", "/p/b c.jpg"}));
    EXPECT_EQ(index, 2);
    EXPECT_TRUE(readOnly && sub);
    EXPECT_EQ(script.LastFileRequest.Options, fdoMultiSelect);
    // The cancelled call gets the same variables as the accepted one, so index 2 and the two names
    // must still be there afterwards.
    EXPECT_FALSE(script.OpenFileDialog("Import", "JPEG|*.jpg", "jpg", "/p", 0, readOnly, sub, index, {}, names));
    EXPECT_EQ(index, 2);
    EXPECT_EQ(names.size(), 2);

    TDialogSaveConversion conversion;
    // Formats is what the caller offers. The scripted answer leaves its own list empty, so the
    // size check below proves that the answer fills in the chosen settings without replacing the
    // offer.
    conversion.Formats = {answer.Format, Guid()};
    // Starts at -1 so that the 1 found later can only come from the script.
    index = -1;
    EXPECT_EQ(script.SaveFileDialog("Export", "TIFF|*.tif|All|*.*", "tif", {}, fdoConversion, index, "x", &conversion),
              QStringLiteral("/p/out.tif"));
    EXPECT_EQ(index, 1);
    EXPECT_EQ(conversion.Format, answer.Format);
    EXPECT_EQ(conversion.PixelFormat, 0x21808);
    EXPECT_EQ(conversion.Quality, 75);
    EXPECT_EQ(conversion.Formats.size(), 2u);
    EXPECT_EQ(script.LastFileRequest.FileName, QStringLiteral("x"));
    // Without fdoConversion a null conversion is accepted, and the empty result means cancelled.
    EXPECT_TRUE(script.SaveFileDialog("Export", {}, {}, {}, 0, index, {}, nullptr).isEmpty());
    EXPECT_EQ(index, 1);

    QString folder = QStringLiteral("/start");
    EXPECT_TRUE(script.DirectoryDialog("Target", folder, ddoDemandEmpty, "Album", &burner));
    EXPECT_TRUE(folder.isEmpty());
    EXPECT_EQ(burner.Selected, QList<int>{1});
    EXPECT_EQ(script.LastFileRequest.RequiredFolder, QStringLiteral("Album"));
    folder = QStringLiteral("/start");
    // A declined dialog must not touch the burner either, so Selected still holds just the one
    // entry from the accepted call.
    EXPECT_FALSE(script.DirectoryDialog("Target", folder, 0, {}, &burner));
    EXPECT_EQ(folder, QStringLiteral("/start"));
    EXPECT_EQ(burner.Selected.size(), 1);

    QString value = QStringLiteral("old");
    EXPECT_TRUE(script.InputDialog("Name", "Prompt:", value));
    EXPECT_EQ(value, QStringLiteral("  "));
    script.LogDialog("Import protocol", {"one", "two"});
    EXPECT_EQ(script.LastLogLines, (QStringList{"one", "two"}));
    EXPECT_TRUE(script.Finished());
    EXPECT_TRUE(script.Unexpected.isEmpty());
    // Each dialog logs its kind and caption when asked, so the cancelled ones appear here too.
    EXPECT_EQ(script.Asked, (QStringList{"open Import", "open Import", "save Export", "save Export", "folder Target",
                                         "folder Target", "input Name", "log Import protocol"}));

    // Unexpected: declined, the value kept.
    EXPECT_FALSE(script.InputDialog("Name", "Prompt:", value));
    EXPECT_EQ(value, QStringLiteral("  "));
    EXPECT_EQ(script.Unexpected, QStringList{"input Name"});
    // The quiet service cancels every dialog.
    folder = QStringLiteral("/start");
    EXPECT_FALSE(GetDialogService().DirectoryDialog("Target", folder, 0, {}, nullptr));
    EXPECT_EQ(folder, QStringLiteral("/start"));
}

// The progress description: the scripted double logs it in order; a service without a line
// of its own shows the plain progress; the quiet service takes it silently.
TEST(DialogServiceTest, ProgressDescriptions)
{
    TScriptedDialogService script;
    script.BeginDescribedProgress("Organize pictures", 2, true);
    EXPECT_TRUE(script.DescribedProgress);
    script.SetProgressDescription("Zebra");
    script.StepProgress();
    script.SetProgressDescription(QString());
    script.StepProgress();
    script.EndProgress();
    // The first entry ends with the step count and the cancel flag, here 2 and 1. Clearing the
    // description is logged as well, as an entry that ends in a space.
    EXPECT_EQ(script.Log, (QStringList{"progress Organize pictures 2 1", "description Zebra", "step", "description ",
                                       "step", "end progress"}));
    EXPECT_EQ(script.Descriptions(), (QStringList{"Zebra", QString()}));
    // A plain progress has to reset the flag left by the described one before it.
    script.BeginProgress("Rotate", 1, false);
    EXPECT_FALSE(script.DescribedProgress);

    // Both overrides go back to the interface's defaults: the begin call turns into a plain
    // BeginProgress and the description is dropped, which leaves a single log entry.
    class TPlain : public TScriptedDialogService {
    public:
        void BeginDescribedProgress(const QString& Caption, int MaxSteps, bool CancelAllowed) override
        {
            IDialogService::BeginDescribedProgress(Caption, MaxSteps, CancelAllowed);
        }
        void SetProgressDescription(const QString& Text) override { IDialogService::SetProgressDescription(Text); }
    } plain;
    plain.BeginDescribedProgress("Delete pictures", 3, true);
    plain.SetProgressDescription("Zebra");
    EXPECT_EQ(plain.Log, QStringList{"progress Delete pictures 3 1"});
    EXPECT_FALSE(plain.DescribedProgress);

    // There is nothing to read back here; the calls only have to return without a progress display
    // being installed.
    GetDialogService().BeginDescribedProgress("x", 1, true);
    GetDialogService().SetProgressDescription("y");
    GetDialogService().EndProgress();
}
