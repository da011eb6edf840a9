/*
 * Drives the folder, input and log dialogs as a user would and checks which input they accept and
 * what they hand back to the caller. Some tests show a dialog without a modal loop and call its
 * button handlers directly. Others go through the Execute functions, which return only when the
 * dialog closes; a TModalDriver made beforehand gets the dialog in its callback, and that callback
 * has to close it. Tests that need folders, scripted answers or remembered folders create a
 * TDialogSandbox first, so that one test's remembered folder does not reach the next.
 */
#include "controls/filedialogs/tests/FileDialogTestSupport.h"

#include "controls/burn/BurnerLib.h"
#include "controls/burn/tests/FakeBurnSdk.h"
#include "controls/dialogs/DialogHelpers.h"
#include "controls/dialogs/InitialDirs.h"
#include "controls/filedialogs/SkinedDirectoryDlg.h"
#include "controls/filedialogs/SkinedFileDlg.h"
#include "controls/filedialogs/SkinedInputDlg.h"
#include "controls/filedialogs/SkinedLogDlg.h"

#include <QApplication>
#include <QProcess>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QTest>
#include <gtest/gtest.h>

using namespace filedlgtest;

namespace {

// Burner with two drives that records each SelectDevice call in order, so a test can check how
// often a drive was selected as well as which one.
class TFakeBurner : public IDirectoryDialogBurner {
public:
    int GetDeviceCount() override { return 2; }
    // Names count from zero like the index: "Writer 1" is the second drive, index 1.
    QString GetDeviceName(int Index) override { return QStringLiteral("Writer %1").arg(Index); }
    void SelectDevice(int Index) override { Selected << Index; }
    QList<int> Selected;
};

// A folder dialog, shown but not modal.
struct TShownFolderDialog {
    // Sets the folder, the options, the required name and the burner before showing the dialog. As
    // show() does not block, the test can look at the buttons between steps and read result() and
    // Folder after OK.
    TShownFolderDialog(const QString& Folder, uint8_t Options, const QString& Required,
                       IDirectoryDialogBurner* Burner = nullptr)
    {
        Dialog.setWindowTitle(QStringLiteral("Target"));
        Dialog.Folder = Folder;
        Dialog.Options = Options;
        Dialog.RequiredFolder = Required;
        Dialog.SetBurner(Burner);
        Dialog.show();
        QApplication::processEvents();
    }
    // Moves the selection in the tree itself, then processes events so that the buttons and the
    // path field are up to date when the test looks at them.
    void SelectPath(const QString& Path)
    {
        Dialog.trvDirectories->SetSelectedPath(Path);
        QApplication::processEvents();
    }
    TSkinedDirectoryDialog Dialog;
};

// Searches all levels of the tree, so it finds the head entry as well as the drives below it.
// Returns the first match, or null when no entry has that text.
QTreeWidgetItem* NodeNamed(QTreeWidget* Tree, const QString& Text)
{
    const QList<QTreeWidgetItem*> found = Tree->findItems(Text, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.first();
}

} // namespace

// A required folder name counts exactly: a folder that differs only in case keeps OK
// disabled.
TEST(FolderDialogTest, RequiredFolderComparedExactly)
{
    TDialogSandbox sandbox;
    // Two folders whose names differ only in case can stand side by side only on a case-sensitive
    // file system. "Album2" adds a name that merely begins with the required one.
    sandbox.Shell.MakeDir("data/Album");
    sandbox.Shell.MakeDir("data/album");
    sandbox.Shell.MakeDir("data/Album2");
    TShownFolderDialog shown(sandbox.Shell.Path("data/album"), 0, QStringLiteral("Album"));
    TSkinedDirectoryDialog& d = shown.Dialog;
    EXPECT_EQ(d.trvDirectories->GetSelectedPath(), sandbox.Shell.Path("data/album"));
    EXPECT_FALSE(d.btnOk->isEnabled());
    // The required name governs OK alone: a folder can still be created below one that may not be
    // chosen.
    EXPECT_TRUE(d.btnCreateFolder->isEnabled());
    shown.SelectPath(sandbox.Shell.Path("data/Album2"));
    EXPECT_FALSE(d.btnOk->isEnabled());
    shown.SelectPath(sandbox.Shell.Path("data/Album"));
    EXPECT_TRUE(d.btnOk->isEnabled());
    d.btnOkClick();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.Folder, sandbox.Shell.Path("data/Album"));
}

// The burner's head entry leaves OK disabled; a drive under it enables OK, answers an empty
// folder and selects that drive; a shell folder selects none.
TEST(FolderDialogTest, BurnerEntries)
{
    TDialogSandbox sandbox;
    TFakeBurner burner;
    {
        // Only the buttons are looked at here. The dialog is never confirmed, so moving to a drive
        // must not yet select it in the burner; the check for a single recorded call further down
        // covers this too.
        TShownFolderDialog shown(QString(), 0, QString(), &burner);
        TSkinedDirectoryDialog& d = shown.Dialog;
        QTreeWidgetItem* head = NodeNamed(d.trvDirectories, QString::fromLatin1(SBurnCDDVD));
        ASSERT_NE(head, nullptr);
        d.trvDirectories->setCurrentItem(head);
        EXPECT_FALSE(d.btnOk->isEnabled());
        EXPECT_FALSE(d.btnCreateFolder->isEnabled());
        d.trvDirectories->setCurrentItem(NodeNamed(d.trvDirectories, QStringLiteral("Writer 1")));
        EXPECT_TRUE(d.btnOk->isEnabled());
    }
    // Filled beforehand, so that the empty answer below can only come from the call.
    QString folder = QStringLiteral("/somewhere");
    {
        // The block ends this driver before the next one is made for the second dialog.
        TModalDriver driver([](QWidget* w) {
            auto* d = qobject_cast<TSkinedDirectoryDialog*>(w);
            ASSERT_TRUE(d);
            d->trvDirectories->setCurrentItem(NodeNamed(d->trvDirectories, QStringLiteral("Writer 1")));
            d->btnOk->click();
        });
        EXPECT_TRUE(ExecuteDirectoryDialog(nullptr, nullptr, nullptr, nullptr, QStringLiteral("Burn"), folder, 0, {},
                                           &burner));
    }
    EXPECT_TRUE(folder.isEmpty());
    // Exactly one call, with the index of "Writer 1".
    EXPECT_EQ(burner.Selected, QList<int>{1});

    folder = sandbox.Shell.Path("data");
    TModalDriver driver([](QWidget* w) { qobject_cast<TSkinedDirectoryDialog*>(w)->btnOk->click(); });
    EXPECT_TRUE(
        ExecuteDirectoryDialog(nullptr, nullptr, nullptr, nullptr, QStringLiteral("Burn"), folder, 0, {}, &burner));
    EXPECT_EQ(folder, sandbox.Shell.Path("data"));
    // Choosing a shell folder is reported to the burner as well, with -1 for no drive, so the list
    // grows from {1} to {1, -1}.
    EXPECT_EQ(burner.Selected, (QList<int>{1, -1}));
}

// The burner's own drives: the names it reports, and the chosen one selected in it.
TEST(FolderDialogTest, DrivesOfTheDiscBurner)
{
    TDialogSandbox sandbox;
    // The burner takes ownership of the fake, so its devices have to be set before the move.
    auto fake = std::make_unique<burntest::TFakeBurnSdk>();
    fake->Devices = {QStringLiteral("/dev/sr0"), QStringLiteral("/dev/sr1")};
    TKorBurner burner(QString(), std::move(fake));
    TBurnerTargets targets(&burner);
    QString folder = sandbox.Shell.Path("data");
    TModalDriver driver([](QWidget* w) {
        auto* d = qobject_cast<TSkinedDirectoryDialog*>(w);
        ASSERT_TRUE(d);
        QTreeWidgetItem* head = NodeNamed(d->trvDirectories, QString::fromLatin1(SBurnCDDVD));
        ASSERT_NE(head, nullptr);
        // Has to hold before the children are used: child() gives null for an index out of range.
        ASSERT_EQ(head->childCount(), 2);
        EXPECT_EQ(head->child(0)->text(0), QStringLiteral("/dev/sr0"));
        d->trvDirectories->setCurrentItem(head->child(1));
        d->btnOk->click();
    });
    EXPECT_TRUE(
        ExecuteDirectoryDialog(nullptr, nullptr, nullptr, nullptr, QStringLiteral("Burn"), folder, 0, {}, &targets));
    EXPECT_TRUE(folder.isEmpty());
    // The second child, "/dev/sr1", was picked, so the index is 1. It reaches the burner through
    // the TBurnerTargets object passed to the dialog.
    EXPECT_EQ(burner.DeviceIndex(), 1);
    burner.Destroy();
}

// With both option bits an empty folder passes without a question and a folder that is not
// empty is refused before any question; the question alone can be declined or accepted.
TEST(FolderDialogTest, EmptyAndNonEmptyFolders)
{
    TDialogSandbox sandbox;
    sandbox.Shell.MakeDir("data/empty");
    // The only entry is a hidden file, which must be enough for the folder to count as not empty.
    sandbox.Shell.MakeFile("data/full/.hidden", "x");
    {
        TShownFolderDialog shown(sandbox.Shell.Path("data/empty"), sdoAskNotEmpty | sdoDemandEmpty, {});
        shown.Dialog.btnOkClick();
        EXPECT_EQ(shown.Dialog.result(), QDialog::Accepted);
        EXPECT_TRUE(sandbox.Questions.Questions.isEmpty());
    }
    {
        // The folder is refused with an error box, which needs no scripted answer. The dialog
        // stays open, and the question that the other bit asks for does not come up.
        TShownFolderDialog shown(sandbox.Shell.Path("data/full"), sdoAskNotEmpty | sdoDemandEmpty, {});
        shown.Dialog.btnOkClick();
        EXPECT_TRUE(shown.Dialog.isVisible());
        EXPECT_EQ(sandbox.Questions.Errors, QStringList{QString::fromLatin1(SSelectEmptyFolder)});
        EXPECT_TRUE(sandbox.Questions.Questions.isEmpty());
    }
    {
        TShownFolderDialog shown(sandbox.Shell.Path("data/full"), sdoAskNotEmpty, {});
        // The answer must be queued before the click, because the question is asked inside it;
        // with an empty script it would be declined.
        sandbox.Questions.Expect(MsgDlgBtnResult(TMsgDlgBtn::Cancel));
        shown.Dialog.btnOkClick();
        EXPECT_TRUE(shown.Dialog.isVisible());
        sandbox.Questions.Expect(MsgDlgBtnResult(TMsgDlgBtn::OK));
        shown.Dialog.btnOkClick();
        EXPECT_EQ(shown.Dialog.result(), QDialog::Accepted);
        // One question for each click. The list is shared by the whole test, so this also relies
        // on the two blocks above having asked nothing.
        EXPECT_EQ(sandbox.Questions.Questions,
                  (QStringList{QString::fromLatin1(SFolderNotEmpty), QString::fromLatin1(SFolderNotEmpty)}));
    }
}

// Cancel leaves the caller's folder and remembers nothing; OK remembers the folder, which
// the next dialog of the caption starts in.
TEST(FolderDialogTest, CancelRemembersNothing)
{
    TDialogSandbox sandbox;
    sandbox.Shell.MakeDir("data/one");
    QString folder = sandbox.Shell.Path("data/one");
    {
        TModalDriver driver([](QWidget* w) { qobject_cast<TSkinedDirectoryDialog*>(w)->btnCancel->click(); });
        EXPECT_FALSE(ExecuteDirectoryDialog(nullptr, nullptr, nullptr, nullptr, QStringLiteral("Export"), folder, 0,
                                            {}, nullptr));
    }
    EXPECT_EQ(folder, sandbox.Shell.Path("data/one"));
    // Remembered folders are kept by application title and caption; after Cancel there is still
    // nothing for "Export".
    EXPECT_TRUE(TInitialDirs::GetInitialDir(ApplicationTitle(), QStringLiteral("Export")).isEmpty());
    {
        TModalDriver driver([](QWidget* w) { qobject_cast<TSkinedDirectoryDialog*>(w)->btnOk->click(); });
        EXPECT_TRUE(ExecuteDirectoryDialog(nullptr, nullptr, nullptr, nullptr, QStringLiteral("Export"), folder, 0,
                                           {}, nullptr));
    }
    EXPECT_EQ(TInitialDirs::GetInitialDir(ApplicationTitle(), QStringLiteral("Export")), folder);
    // With no folder from the caller, the dialog falls back to the one remembered for the caption,
    // data/one.
    QString empty;
    TModalDriver driver([&](QWidget* w) {
        auto* d = qobject_cast<TSkinedDirectoryDialog*>(w);
        EXPECT_EQ(d->trvDirectories->GetSelectedPath(), sandbox.Shell.Path("data/one"));
        d->btnCancel->click();
    });
    EXPECT_FALSE(ExecuteDirectoryDialog(nullptr, nullptr, nullptr, nullptr, QStringLiteral("Export"), empty, 0, {},
                                        nullptr));
    // Starting in the remembered folder must not leak it to the caller: after Cancel the variable
    // is still empty.
    EXPECT_TRUE(empty.isEmpty());
}

// The path field follows the tree and takes a typed folder: an existing absolute path or
// one under "~" with Return is chosen as if picked in the tree, under the same rules; a
// folder that does not exist leaves OK as the tree has it.
TEST(FolderDialogTest, ATypedFolderAndReturnChooseIt)
{
    TDialogSandbox sandbox;
    sandbox.Shell.MakeDir("data/one");
    sandbox.Shell.MakeFile("data/full/a.txt", "x");
    sandbox.Shell.MakeDir("home/Export");
    // Points "~" into the sandbox, so "~/Export/" means the home/Export folder made above and not
    // one of the real user.
    const testsupport::ScopedEnv home("HOME", sandbox.Shell.Path("home").toLocal8Bit());
    {
        TShownFolderDialog shown(sandbox.Shell.Path("data/one"), 0, {});
        TSkinedDirectoryDialog& d = shown.Dialog;
        EXPECT_EQ(d.txtFolder->text(), sandbox.Shell.Path("data/one"));
        shown.SelectPath(sandbox.Shell.Path("data"));
        EXPECT_EQ(d.txtFolder->text(), sandbox.Shell.Path("data"));
    }
    // One typed path with the rules in force. Chosen tells whether Return alone accepts the
    // dialog; Folder is looked at only when it does.
    struct TCase {
        const char* Name;
        QString Typed;
        uint8_t Options;
        QString Required;
        bool Chosen;
        QString Folder;  // below the sandbox
    };
    // The slash at the end of "~/Export/" must not show up in the answer. In the fourth case
    // data/full holds a.txt, so the demand for an empty folder refuses it although the path
    // exists.
    const TCase cases[] = {
        {"absolute", sandbox.Shell.Path("data/full"), 0, {}, true, "data/full"},
        {"under the home folder", QStringLiteral("~/Export/"), 0, {}, true, "home/Export"},
        {"not there", sandbox.Shell.Path("data/none"), 0, {}, false, {}},
        {"the rules still hold", sandbox.Shell.Path("data/full"), sdoDemandEmpty, {}, false, {}},
        {"the required name", sandbox.Shell.Path("data/one"), 0, QStringLiteral("one"), true, "data/one"},
        {"another name than the required", sandbox.Shell.Path("data/full"), 0, QStringLiteral("one"), false, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        sandbox.Questions.Errors.clear();
        // None of the cases expects this start folder, so an accepted dialog must have taken the
        // typed one. For the missing folder it also shows that Return does not fall back to the
        // tree's selection.
        QString folder = sandbox.Shell.Path("data");
        bool chosen = false;
        {
            TModalDriver driver([&](QWidget* w) {
                auto* d = qobject_cast<TSkinedDirectoryDialog*>(w);
                ASSERT_TRUE(d);
                // The field already holds the start folder's path; selecting it makes the typing
                // replace it.
                d->txtFolder->selectAll();
                QTest::keyClicks(d->txtFolder, c.Typed);
                QTest::keyClick(d->txtFolder, Qt::Key_Return);
                // A refused folder leaves the dialog open. It has to be closed here, or the modal
                // call would not return.
                if (d->isVisible())
                    d->reject();
            });
            chosen = ExecuteDirectoryDialog(nullptr, nullptr, nullptr, nullptr, QStringLiteral("Export"), folder,
                                            c.Options, c.Required, nullptr);
            // Without this check a dialog that never appeared would pass for a refused one.
            EXPECT_TRUE(driver.Ran());
        }
        EXPECT_EQ(chosen, c.Chosen);
        if (c.Chosen)
            EXPECT_EQ(folder, sandbox.Shell.Path(c.Folder));
    }
}

// OK needs text; blanks alone are text.
TEST(InputDialogTest, BlanksCanBeConfirmed)
{
    QString value = QStringLiteral("old");
    {
        TModalDriver driver([](QWidget* w) {
            auto* d = qobject_cast<TSkinedInputDialog*>(w);
            ASSERT_TRUE(d);
            EXPECT_EQ(d->lblPrompt->text(), QStringLiteral("Name:"));
            EXPECT_EQ(d->windowTitle(), QStringLiteral("Rename"));
            // With the field empty, OK is disabled and Return must do nothing, so the dialog is
            // still visible afterwards.
            d->txtValue->clear();
            EXPECT_FALSE(d->btnOk->isEnabled());
            QTest::keyClick(d->txtValue, Qt::Key_Return);
            EXPECT_TRUE(d->isVisible());
            QTest::keyClicks(d->txtValue, QStringLiteral("  "));
            EXPECT_TRUE(d->btnOk->isEnabled());
            QTest::keyClick(d->txtValue, Qt::Key_Return);
        });
        EXPECT_TRUE(ExecuteInputDialog(nullptr, nullptr, QStringLiteral("Rename"), QStringLiteral("Name:"), value));
    }
    // The two blanks come back as typed, without trimming.
    EXPECT_EQ(value, QStringLiteral("  "));
    // The second run types into the dialog and then cancels, so the value must still be the two
    // blanks of the first run and not contain "new".
    TModalDriver driver([](QWidget* w) {
        QTest::keyClicks(qobject_cast<TSkinedInputDialog*>(w)->txtValue, QStringLiteral("new"));
        static_cast<QDialog*>(w)->reject();
    });
    EXPECT_FALSE(ExecuteInputDialog(nullptr, nullptr, QStringLiteral("Rename"), QStringLiteral("Name:"), value));
    EXPECT_EQ(value, QStringLiteral("  "));
}

// Saving a protocol through the save dialog: a name without extension gets ".txt", the text
// is UTF-8 with CR LF line ends; printing is not there yet.
TEST(LogDialogTest, SavesUtf8WithCrLfAndPrintIsNotThere)
{
    TDialogSandbox sandbox;
    const QString data = sandbox.Shell.Path("data");
    // The save dialog starts in the folder remembered for its caption.
    TInitialDirs::SetInitialDir(ApplicationTitle(), QString::fromUtf8(SSaveProtocolAs), data);
    // Letters outside ASCII test the encoding, and the empty third line must survive as a line of
    // its own.
    const QStringList lines{QStringLiteral("Import nach Łódź"), QStringLiteral("Äpfel: 3 Bilder"), QString(),
                            QStringLiteral("Ende")};
    TSkinedLogDialog log;
    log.setWindowTitle(QStringLiteral("Import"));
    log.SetLines(lines);
    log.show();
    {
        // The driver is made before the click, since btnSaveClick opens the save dialog modally
        // and returns only after it is closed.
        TModalDriver driver([data](QWidget* w) {
            auto* d = qobject_cast<TSkinedFileDialog*>(w);
            ASSERT_TRUE(d);
            EXPECT_EQ(d->windowTitle(), QString::fromUtf8(SSaveProtocolAs));
            EXPECT_EQ(d->shvFolders->GetRootPath(), data);
            EXPECT_EQ(d->cbFilter->currentText(), QStringLiteral("Text files (*.txt)"));
            QTest::keyClicks(d->txtFileName, QStringLiteral("protokoll"));
            QTest::keyClick(d->txtFileName, Qt::Key_Return);
        });
        log.btnSaveClick();
        EXPECT_TRUE(driver.Ran());
    }
    const QString file = data + "/protokoll.txt";
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // The last line is ended with CR LF too, so the comparison adds one behind the joined text.
    EXPECT_EQ(bytes, QString(lines.join("\r\n") + "\r\n").toUtf8());
    QProcess iconv;
    // A second reading by an outside program: iconv exits with an error on bytes that are not
    // valid UTF-8.
    iconv.start(QStringLiteral("iconv"), {QStringLiteral("-f"), QStringLiteral("UTF-8"), QStringLiteral("-t"),
                                          QStringLiteral("UTF-8"), file});
    ASSERT_TRUE(iconv.waitForFinished(5000));
    EXPECT_EQ(iconv.exitCode(), 0);
    const QString read = QString::fromUtf8(iconv.readAllStandardOutput());
    EXPECT_TRUE(read.contains(QStringLiteral("Łódź")));
    EXPECT_TRUE(read.contains(QStringLiteral("Äpfel")));
    // Four lines, each with its own line end, the empty one included.
    EXPECT_EQ(read.count(QStringLiteral("\r\n")), 4);

    log.btnPrintClick();
    // The message is recorded as a notice because its box has a single OK button and is not of the
    // error type.
    EXPECT_EQ(sandbox.Questions.Notices, QStringList{QStringLiteral("Not yet implemented")});
}

// A line wider than the protocol wraps inside it, so that it is read whole without
// scrolling; the lines themselves stay as they were.
TEST(LogDialogTest, LongLinesWrapInsideTheProtocol)
{
    const QStringList lines{
        QStringLiteral("IMG_0012 Abendlicht am See: more than 30 minutes before or after the route's track; no "
                       "position given."),
        QStringLiteral("Ende")};
    TSkinedLogDialog log;
    log.SetLines(lines);
    log.show();
    QApplication::processEvents();
    // A maximum of 0 means there is nothing to scroll to sideways.
    EXPECT_EQ(log.memoLog->horizontalScrollBar()->maximum(), 0);
    const QTextBlock first = log.memoLog->document()->firstBlock();
    ASSERT_TRUE(first.layout());
    // The layout counts the rows on screen of one paragraph, so more than one row shows that the
    // first line was wrapped.
    EXPECT_GT(first.layout()->lineCount(), 1);
    // Wrapping is a matter of display only: no line breaks may be added to the text that Lines()
    // returns.
    EXPECT_EQ(log.Lines(), lines);
}
