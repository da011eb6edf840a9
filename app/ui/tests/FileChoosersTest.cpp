// The file choosers as the program shows them, offscreen through its own dialog service:
// File > New photoalbum saves on a typed name and Return (also after a folder was clicked
// in the list), and the picture export's destination takes a typed folder.

#include "AlbumTestSupport.h"

#include "app/import/ExportPicsDlg.h"
#include "app/ui/AlbumForm.h"
#include "app/ui/MainForm.h"
#include "app/ui/SkinnedDialogService.h"
#include "controls/dialogs/tests/ModalDriver.h"
#include "controls/filedialogs/SkinedDirectoryDlg.h"
#include "controls/filedialogs/SkinedFileDlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace uitest;

TEST(FileChoosers, ANewAlbumIsSavedOnATypedNameAndReturn)
{
    TLocalAlbums albums;
    TProgramDialogs dialogs;
    // The album folder holds a folder, as a user's usually does.
    QDir(albums.Path({})).mkpath(QStringLiteral("Ältere Alben"));
    GetUserSettings()->SetDirectory(0, albums.Path({}));
    TMainForm main{QStringList()};
    main.show();
    QCoreApplication::processEvents();
    TModalDriver driver([](QWidget* Window) {
        auto* dialog = qobject_cast<TSkinedFileDialog*>(Window);
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->focusWidget(), dialog->txtFileName);
        // A click on the folder in the list first, as when looking where to put it.
        TShellListState& list = dialog->shvFolders->State();
        for (int i = 0; i < list.Count(); ++i)
            if (list.GetItem(i)->GetFileName() == QStringLiteral("Ältere Alben"))
                dialog->shvFolders->ReportView()->selectionModel()->select(
                    dialog->shvFolders->ReportView()->model()->index(i, 0),
                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        ASSERT_FALSE(dialog->shvFolders->ReportView()->selectionModel()->selectedRows().isEmpty());
        dialog->txtFileName->setFocus();
        dialog->txtFileName->selectAll();
        QTest::keyClicks(dialog->txtFileName, QStringLiteral("Reise 2024"));
        QTest::keyClick(dialog->txtFileName, Qt::Key_Return);
    });
    main.miFileNewClick();
    EXPECT_TRUE(driver.Ran());
    EXPECT_TRUE(QFileInfo::exists(albums.Path(QStringLiteral("Reise 2024.ova"))));
    ASSERT_EQ(main.AlbumForms().size(), 1);
    EXPECT_EQ(QFileInfo(main.AlbumForms().first()->AlbumDatabase()->GetFileName()).fileName(),
              QStringLiteral("Reise 2024.ova"));
    main.close();
}

TEST(FileChoosers, ThePictureExportTakesATypedDestination)
{
    TLocalAlbums albums;
    TProgramDialogs dialogs;
    const QString target = albums.Path(QStringLiteral("Ausgabe"));
    ASSERT_TRUE(QDir().mkpath(target));
    TExportPicsDlg export_;
    TModalDriver driver([&](QWidget* Window) {
        auto* dialog = qobject_cast<TSkinedDirectoryDialog*>(Window);
        ASSERT_TRUE(dialog);
        dialog->txtFolder->setFocus();
        dialog->txtFolder->selectAll();
        QTest::keyClicks(dialog->txtFolder, target);
        QTest::keyClick(dialog->txtFolder, Qt::Key_Return);
    });
    export_.btnSelectDestClick();
    EXPECT_TRUE(driver.Ran());
    EXPECT_EQ(export_.Logic.DestFolder, target + u'/');
}
