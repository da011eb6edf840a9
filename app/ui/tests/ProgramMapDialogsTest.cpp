// The main window's map dialogs as the program installs them.

#include "app/ui/ProgramMapDialogs.h"

#include "app/core/OrvelaGlobals.h"
#include "model/DialogService.h"

#include <gtest/gtest.h>

namespace {

TEST(ProgramMapDialogs, CancellingTheMapFileLeavesTheMapAsItWas)
{
    TScriptedDialogService dialogs;
    const TScopedDialogService scope(&dialogs);
    dialogs.ExpectOpenFile({});
    TProgramMapDialogs program;
    TEditedMap map;
    map.FileName = QStringLiteral("/maps/unchanged.kor");
    EXPECT_FALSE(program.ExecuteEditMapDlg(nullptr, nullptr, -1, 4, map));
    EXPECT_EQ(map.FileName, QStringLiteral("/maps/unchanged.kor"));
    EXPECT_TRUE(dialogs.Finished());
    EXPECT_TRUE(dialogs.Unexpected.isEmpty());
    ASSERT_FALSE(dialogs.Asked.isEmpty());
    EXPECT_TRUE(dialogs.Asked.first().contains(QStringLiteral("Open map"))) << dialogs.Asked.first().toStdString();
    FreeGlobals(); // the map controller it made goes before its library
}

} // namespace
