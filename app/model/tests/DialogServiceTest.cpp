#include "app/model/DialogService.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(script.Asked, (QStringList{"message-notagain 3 Replace?", "message-notagain 3 Replace?",
                                         "message 2 Done."}));
    EXPECT_TRUE(script.Unexpected.isEmpty());
    EXPECT_TRUE(script.Finished());

    // Unexpected: declined, and not ticked.
    options = moNotAgain | 0x10;
    EXPECT_EQ(script.MessageBoxNotAgain("Delete?", mdtWarning, mbYes | mbNo | mbCancel, 0, 0, options), mrCancel);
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
            return IDialogService::MessageBoxNotAgain(Text, DlgType, Buttons, FocusedButton, HelpContext, Options);
        }
    } plain;
    plain.ExpectMessage(mrNo);
    int options = moNotAgain | 0x4;
    EXPECT_EQ(plain.MessageBoxNotAgain("Replace?", mdtConfirmation, mbYes | mbNo, 1, 0, options), mrNo);
    EXPECT_EQ(options, 0x4);
    EXPECT_EQ(plain.Asked, QStringList{"message 3 Replace?"});
    // The quiet service that runs before the program installs its own declines.
    options = moNotAgain;
    EXPECT_EQ(GetDialogService().MessageBoxNotAgain("x", mdtWarning, mbYes | mbNo, 0, 0, options), mrNo);
    EXPECT_EQ(options, 0);
}
