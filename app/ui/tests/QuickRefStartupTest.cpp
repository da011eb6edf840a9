// The quick reference at start-up: the main window's first showing opens it when the user
// wants it (before start-up ends), and its menu entry carries the check mark. With
// FOTARIUM_SCREENSHOT_DIR set the window is saved there as a picture.

#include "AlbumTestSupport.h"

#include "app/ui/MainForm.h"
#include "app/ui/QuickRef.h"

#include <QAction>
#include <QCoreApplication>

#include <gtest/gtest.h>

TEST(QuickRefAtStartup, OpensWhenTheViewOptionsHoldItsElement)
{
    for (const bool wanted : {true, false}) {
        uitest::TLocalAlbums albums;
        TUserSettings* settings = GetUserSettings();
        const TFlagSet opts = settings->GetViewOpts();
        settings->SetViewOpts(wanted ? opts | FlagBit(voShowQuickRef) : opts & ~FlagBit(voShowQuickRef));
        TMainForm main{QStringList()};
        TQuickRefForm quickRef(&main, [] { return nullptr; });
        int toggles = 0;
        main.OnToggleQuickReference = [&] {
            ++toggles;
            quickRef.setVisible(!quickRef.isVisible());
        };
        main.QuickReferenceVisible = [&] { return quickRef.isVisible(); };
        bool visibleAtEnd = false;
        main.OnFirstShowFinished = [&] { visibleAtEnd = quickRef.isVisible(); };
        main.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(visibleAtEnd, wanted) << "shown before start-up ends";
        EXPECT_EQ(toggles, wanted ? 1 : 0);
        EXPECT_EQ(quickRef.isVisible(), wanted);
        EXPECT_EQ(main.miHelpLearning->isChecked(), wanted);
        // The window's own check box shows the stored wish when it shows.
        EXPECT_EQ(quickRef.chkShowNextTime->isChecked(), wanted);
        const QString out = qEnvironmentVariable("FOTARIUM_SCREENSHOT_DIR");
        if (wanted && !out.isEmpty())
            quickRef.grab().save(out + QStringLiteral("/quick-reference.png"));
        quickRef.hide();
        main.close();
    }
}
