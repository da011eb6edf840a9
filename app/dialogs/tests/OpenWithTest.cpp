// Programs for a file from fixture application folders and associations, the Exec line
// rules, the last-used list in the settings hive, and editing a picture in a fixture editor
// script that reports the arguments it was given.

#include "app/dialogs/DlgDefaultEditor.h"
#include "app/dialogs/DlgExtEdit.h"
#include "app/dialogs/KorOpenWith.h"
#include "model/DialogService.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTreeWidget>

namespace {

QString Xdg() { return testsupport::FixtureDir() + QStringLiteral("/data/xdg"); }

// A system data folder with the system's file types and no applications.
QString SystemData()
{
    // Both objects are static: the folder lives until the program ends, and the link is made on
    // the first call alone. File types are still recognised this way, while programs installed on
    // the machine stay out of the lists.
    static QTemporaryDir dir;
    static const bool linked = QFile::link(QStringLiteral("/usr/share/mime"), dir.filePath(QStringLiteral("mime")));
    (void)linked;
    return dir.path();
}

// The fixture folders in place of the user's and the system's, the fixture editors on PATH.
class OpenWith : public ::testing::Test {
protected:
    // The variables must be set before a test creates its TKorOpenWith, which finds programs
    // through them. The fixture's bin folder stands first on PATH so its scripts win, with the
    // real PATH kept behind it for the shell they need. A test that wants another behaviour of the
    // editor script sets FIXTURE_MODE again on top of "exit".
    OpenWith()
        : dataHome("XDG_DATA_HOME", (Xdg() + QStringLiteral("/data")).toUtf8()),
          dataDirs("XDG_DATA_DIRS", SystemData().toUtf8()),
          configHome("XDG_CONFIG_HOME", (Xdg() + QStringLiteral("/config")).toUtf8()),
          configDirs("XDG_CONFIG_DIRS", (Xdg() + QStringLiteral("/none")).toUtf8()),
          path("PATH", (Xdg() + QStringLiteral("/bin:") + qEnvironmentVariable("PATH")).toUtf8()),
          log("FIXTURE_LOG", dir.filePath(QStringLiteral("args.log")).toUtf8()),
          mode("FIXTURE_MODE", "exit")
    {
    }
    // A JPEG picture dated 2020, so any rewrite changes its date.
    QString MakePicture(const QString& Name)
    {
        const QString file = dir.filePath(Name);
        QImage image(16, 12, QImage::Format_RGB32);
        image.fill(Qt::red);
        EXPECT_TRUE(image.save(file, "JPEG"));
        QFile f(file);
        // Qt changes a file's time through an open file only, hence the second opening after the
        // image has been saved.
        EXPECT_TRUE(f.open(QIODevice::ReadWrite));
        f.setFileTime(QDateTime(QDate(2020, 5, 1), QTime(12, 0)), QFileDevice::FileModificationTime);
        return file;
    }
    QStringList Captions(const TKorOpenWith& List, int Kind)
    {
        QStringList out;
        for (int i = 0; i < List.GetCount(Kind); ++i)
            out << List.GetCaption(i, Kind);
        return out;
    }
    // One list entry for each line the fixture script wrote. A log that does not exist yet gives
    // an empty list, and the empty piece after the final line break is removed.
    QStringList LoggedArguments()
    {
        QFile f(dir.filePath(QStringLiteral("args.log")));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }
    // An edit of Picture in "Fixture Editor", run up to the program's start.
    void StartEdit(TExtEditLogic& Logic, const QString& Picture)
    {
        Logic.PictureFile = Picture;
        Logic.Title = QStringLiteral("Beach");
        // Stands in for the chooser dialog and returns an index into the list. A caption that is
        // not found gives -1, which the check after Activate catches.
        Logic.ChooseProgram = [](TKorOpenWith& List) { return List.IndexOfCaption(QStringLiteral("Fixture Editor")); };
        Logic.Activate();
        // A failed assertion leaves only this helper, not the test that called it. The tests
        // therefore check Process() themselves before they use it.
        ASSERT_GE(Logic.Chosen, 0);
        EXPECT_EQ(Logic.Message, QStringLiteral("Opening \"Beach\" for editing in \"Fixture Editor\""));
        // Activate settles the program and the message; the process itself is started by this
        // first Tick.
        EXPECT_EQ(Logic.Tick(), mrNone);
    }

    // Declared before the environment members, because the path of the log is built from it and
    // members are initialised in the order of their declaration.
    QTemporaryDir dir;
    testsupport::ScopedRegistryDir registry;
    testsupport::ScopedEnv dataHome, dataDirs, configHome, configDirs, path, log, mode;
    // Has to stand before scope, which holds its address and is destroyed first.
    TScriptedDialogService dialogs;
    TScopedDialogService scope{&dialogs};
};

TEST(ExecLine, Table)
{
    // Blanks, quotes and a shell command in the name: the file must stay a single argument however
    // it is inserted.
    const QString file = QStringLiteral("/p/a \"b\" $(touch x) c.jpg");
    const struct {
        const char* Exec;
        std::optional<QStringList> Args;
    } rows[] = {
        {"gimp %f", QStringList{"gimp", file}},
        {"viewer --one %U", QStringList{"viewer", "--one", file}},
        {"tool", QStringList{"tool", file}},
        {"\"/opt/My Tool/run\" --x", QStringList{"/opt/My Tool/run", "--x", file}},
        {"sh -c \"echo \\$HOME \\\"\\`\\\\\" %f", QStringList{"sh", "-c", "echo $HOME \"`\\", file}},
        {"app --file=%f --name=%c 100%%", QStringList{"app", "--file=" + file, "--name=Fixture", "100%"}},
        {"app %i %k %f", QStringList{"app", "--icon", "pic", "/e.desktop", file}},
        {"app %d %m %f", QStringList{"app", file}},
        {"  app\t\t%f  ", QStringList{"app", file}},
        {"\"unterminated %f", std::nullopt},
        {"app \"bad \\q\" %f", std::nullopt},
        {"app %z", std::nullopt},
        {"app %", std::nullopt},
        {"", std::nullopt},
        {"\"\" %f", std::nullopt},
    };
    for (const auto& r : rows)
        EXPECT_EQ(SplitExecLine(QString::fromUtf8(r.Exec), file, QStringLiteral("Fixture"), QStringLiteral("pic"),
                                QStringLiteral("/e.desktop")),
                  r.Args)
            << r.Exec;
    // A scanned program's line gives back its path whatever it holds.
    const QString odd = QStringLiteral("/opt/a \"b\" $c `d` \\e");
    EXPECT_EQ(SplitExecLine(ExecLineForProgram(odd), file), (QStringList{odd, file}));
}

TEST_F(OpenWith, ListsAndDeduplication)
{
    TKorOpenWith list(MakePicture(QStringLiteral("beach.jpg")));
    EXPECT_EQ(Captions(list, okRecommended),
              (QStringList{"Fixture Editor", "Hidden Tool", "Vendor Tool", "Fixture Viewer"}));
    EXPECT_EQ(Captions(list, okOther), QStringList{"Fixture Text"});
    EXPECT_EQ(list.GetCount(okLastUsed), 0);
    // Four recommended, one other and none last used. An unknown kind such as 7 counts as empty
    // instead of failing.
    EXPECT_EQ(list.GetCount(okAll), 5);
    EXPECT_EQ(list.GetCount(7), 0);
    // Of the two registrations of one program the first in command order wins.
    EXPECT_EQ(list.GetCommand(0, okRecommended), QStringLiteral("fixture-editor %f"));
    EXPECT_EQ(list.IndexOfCaption(QStringLiteral("fixture editor")), 0);
    EXPECT_EQ(list.IndexOfCaption(QStringLiteral("Secret Tool")), -1) << "hidden and named by no association";
    EXPECT_EQ(list.IndexOfCaption(QStringLiteral("Missing Program")), -1);
    EXPECT_EQ(list.IndexOfCaption(QStringLiteral("Fixture Settings")), -1) << "takes no file";
    // An index beyond the end gives an empty caption.
    EXPECT_EQ(list.GetCaption(9, okAll), QString());

    // Last used: a known command moves its entry, a program that is gone is left out, a
    // scanned one is named by its file.
    EXPECT_EQ(list.MarkLastUsed(QStringLiteral("fixture-viewer --view %U")), 3);
    EXPECT_EQ(list.MarkLastUsed(QStringLiteral("fotarium-gone %f")), -1);
    const QString scanned = ExecLineForProgram(Xdg() + QStringLiteral("/bin/fixture-text"));
    EXPECT_EQ(list.MarkLastUsed(scanned), 4) << "same caption as the entry of that program";
    const QString own = ExecLineForProgram(QStringLiteral("/bin/sh"));
    // The list held indexes 0 to 4, so a program it did not know is appended as 5. That also shows
    // that the missing program above added nothing.
    EXPECT_EQ(list.MarkLastUsed(own), 5);
    EXPECT_EQ(Captions(list, okLastUsed), (QStringList{"Fixture Viewer", "Fixture Text", "sh"}));
    EXPECT_EQ(Captions(list, okRecommended), (QStringList{"Fixture Editor", "Hidden Tool", "Vendor Tool"}));
    EXPECT_EQ(list.GetCount(okOther), 0);
}

TEST_F(OpenWith, ChooserShowsTheGroups)
{
    TKorOpenWith list(MakePicture(QStringLiteral("beach.jpg")));
    // Puts the viewer into the first group, so that the tree has one last used, three recommended
    // and one other program and shows three headings.
    list.MarkLastUsed(QStringLiteral("fixture-viewer --view %U"));
    TDefaultEditorDlg dialog;
    dialog.SetOpenWith(&list);
    dialog.FillTree(list.IndexOfCaption(QStringLiteral("Vendor Tool")));
    ASSERT_EQ(dialog.tvProgs->topLevelItemCount(), 3);
    EXPECT_EQ(dialog.tvProgs->topLevelItem(0)->text(0), QStringLiteral("Last used programs"));
    EXPECT_EQ(dialog.tvProgs->topLevelItem(1)->text(0), QStringLiteral("Recommended programs"));
    EXPECT_EQ(dialog.tvProgs->topLevelItem(2)->text(0), QStringLiteral("Other programs"));
    QTreeWidgetItem* recommended = dialog.tvProgs->topLevelItem(1);
    ASSERT_EQ(recommended->childCount(), 3);
    EXPECT_EQ(recommended->child(0)->text(0), QStringLiteral("Fixture Editor")) << "sorted";
    EXPECT_EQ(recommended->child(2)->text(0), QStringLiteral("Vendor Tool"));
    // SelectedIndex gives the position in the program list, not the row in the sorted tree, and
    // can be compared with IndexOfCaption directly.
    EXPECT_EQ(dialog.SelectedIndex(), list.IndexOfCaption(QStringLiteral("Vendor Tool")));
    EXPECT_TRUE(dialog.btnOk->isEnabled());
    // A heading is no program: the index becomes -1 and OK is switched off.
    dialog.tvProgs->setCurrentItem(recommended);
    EXPECT_EQ(dialog.SelectedIndex(), -1);
    EXPECT_FALSE(dialog.btnOk->isEnabled());

    // The answer is queued before the click, since the file question comes up within it. The
    // chosen program is added to the list, selected, and shown among the other programs.
    dialogs.ExpectOpenFile({QStringLiteral("/bin/sh")});
    dialog.btnSearchClick();
    EXPECT_EQ(dialog.SelectedIndex(), list.IndexOfCaption(QStringLiteral("sh")));
    EXPECT_EQ(dialog.tvProgs->currentItem()->parent()->text(0), QStringLiteral("Other programs"));
}

TEST_F(OpenWith, EditorThatRewritesTheCopyGivesOkAndTheListKeepsFive)
{
    const QString picture = MakePicture(QStringLiteral("beach.jpg"));
    QStringList seeded;
    for (int i = 0; i < 5; ++i)
        seeded << QStringLiteral("fixture-viewer --old%1 %f").arg(i);
    // Fills the list to its limit of five. Starting the editor adds a sixth command, so the oldest
    // one, --old0, must drop out and the new one takes the last place, numbered 4.
    WritePictureEditMru(QStringLiteral(".jpg"), seeded);
    testsupport::ScopedEnv rewrite("FIXTURE_MODE", "rewrite");
    QString copy;
    {
        TExtEditLogic logic;
        StartEdit(logic, picture);
        copy = logic.WorkingCopy();
        // The editor works on a copy in another folder, so the original is not touched while
        // editing is under way.
        EXPECT_NE(QFileInfo(copy).absolutePath(), QFileInfo(picture).absolutePath());
        ASSERT_NE(logic.Process(), nullptr);
        EXPECT_EQ(logic.Message, QStringLiteral("\"Beach\" was opened for editing in \"Fixture Editor\" ..."));
        // Waits for the process itself; the dialog learns of the end on the next Tick, which sets
        // the message and stops the timer.
        ASSERT_TRUE(logic.Process()->waitForFinished(10000));
        EXPECT_EQ(logic.Tick(), mrNone);
        EXPECT_EQ(logic.Message, QStringLiteral("Finished editing ''Beach'' in ''Fixture Editor'' ..."));
        EXPECT_FALSE(logic.TimerOn);
        EXPECT_EQ(logic.OkResult(), mrOK);
        EXPECT_EQ(logic.CloseQuery(mrOK), mrOK);
        // CloseQuery must not remove the copy, because the edited picture still has to be fetched
        // from it. It goes with its folder when the logic is destroyed at the end of the block.
        EXPECT_TRUE(QFile::exists(copy));
    }
    EXPECT_FALSE(QFile::exists(copy)) << "the working copy goes with the dialog";
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(copy).absolutePath()));
    // The log holds a 1 ahead of the path, so the script was given the copy and nothing besides.
    EXPECT_EQ(LoggedArguments(), (QStringList{"1", copy}));

    // Reads the stored file directly instead of asking ReadPictureEditMru, so that a fault shared
    // by reading and writing would still show.
    QFile hive(registry.path() + QStringLiteral("/HKEY_CURRENT_USER.reg"));
    ASSERT_TRUE(hive.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(hive.readAll());
    const qsizetype key = text.indexOf(QStringLiteral("\\MRU\\PictureEditWith\\.jpg]"));
    ASSERT_GE(key, 0) << qPrintable(text);
    // Cuts out the part from this key to the bracket that opens the next one, so entries of other
    // keys are not counted.
    const QString section = text.mid(key, text.indexOf(QLatin1Char('['), key + 1) - key);
    EXPECT_EQ(section.count(QStringLiteral("fixture-viewer --old")), 4) << qPrintable(section);
    EXPECT_FALSE(section.contains(QStringLiteral("--old0")));
    EXPECT_TRUE(section.contains(QStringLiteral("\"4\"=\"fixture-editor %f\""))) << qPrintable(section);
    EXPECT_EQ(ReadPictureEditMru(QStringLiteral(".jpg")),
              (QStringList{seeded[1], seeded[2], seeded[3], seeded[4], QStringLiteral("fixture-editor %f")}));
    EXPECT_TRUE(dialogs.Asked.isEmpty());
}

TEST_F(OpenWith, EditorThatOnlyExitsGivesCancel)
{
    TExtEditLogic logic;
    StartEdit(logic, MakePicture(QStringLiteral("beach.jpg")));
    ASSERT_NE(logic.Process(), nullptr);
    ASSERT_TRUE(logic.Process()->waitForFinished(10000));
    logic.Tick();
    // The copy was not written, so OK has nothing to take over and ends as cancel.
    EXPECT_EQ(logic.OkResult(), mrCancel);
    EXPECT_EQ(logic.CloseQuery(logic.OkResult()), mrCancel);
    // Reusing a listed program moves it to the end instead of adding it again.
    TExtEditLogic again;
    StartEdit(again, MakePicture(QStringLiteral("beach2.jpg")));
    ASSERT_NE(again.Process(), nullptr);
    again.Process()->waitForFinished(10000);
    EXPECT_EQ(ReadPictureEditMru(QStringLiteral(".jpg")), QStringList{QStringLiteral("fixture-editor %f")});
}

TEST_F(OpenWith, OkWhileTheEditorStillRunsAsks)
{
    // In this mode the script changes the copy and then keeps running, which is the state in which
    // OK has to ask.
    testsupport::ScopedEnv linger("FIXTURE_MODE", "linger");
    const QString question = QStringLiteral("message 3 \"Fixture Editor\" has not finished.\r\n"
                                            "Do you want to save the changes anyway?");
    TExtEditLogic logic;
    StartEdit(logic, MakePicture(QStringLiteral("beach.jpg")));
    ASSERT_NE(logic.Process(), nullptr);
    // Until the editor has written the copy.
    for (int i = 0; i < 200 && logic.OkResult() == mrCancel; ++i)
        logic.Process()->waitForFinished(25);
    // The wait above gives up after 200 rounds of 25 ms, about five seconds. OkResult turns to OK
    // once the copy has changed, although the process goes on.
    ASSERT_EQ(logic.OkResult(), mrOK);
    // Yes takes the changes over, No closes as cancelled, and Cancel gives mrNone, which keeps the
    // dialog open. Tick must not run before these rows, since it notes the change and the question
    // would no longer come.
    const struct {
        int Answer, Result;
    } rows[] = {{mrYes, mrOK}, {mrNo, mrCancel}, {mrCancel, mrNone}};
    for (const auto& r : rows) {
        dialogs.ExpectMessage(r.Answer);
        EXPECT_EQ(logic.CloseQuery(logic.OkResult()), r.Result) << r.Answer;
    }
    EXPECT_EQ(dialogs.Asked, (QStringList{question, question, question}));
    // Once the watch saw the change nothing is asked.
    EXPECT_EQ(logic.Tick(), mrNone);
    EXPECT_TRUE(logic.Changed);
    EXPECT_EQ(logic.Message, QStringLiteral("Picture ''Beach'' has changed ..."));
    EXPECT_EQ(logic.CloseQuery(mrOK), mrOK);
    // Stays empty as long as no dialog came up without a scripted answer, so the last CloseQuery
    // really was silent.
    EXPECT_TRUE(dialogs.Unexpected.isEmpty());
    // The script would not end by itself in time. Waiting after the kill lets the process finish
    // before the logic that owns it is destroyed.
    logic.Process()->kill();
    logic.Process()->waitForFinished(5000);
}

TEST_F(OpenWith, AProgramThatCannotStartShowsCouldNotOpen)
{
    QTemporaryDir bin;
    const QString tool = bin.filePath(QStringLiteral("not-runnable"));
    QFile f(tool);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\n");
    f.close();
    // Without the right to execute, the file exists but the start fails, which is a different case
    // from a program that is missing.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    TExtEditLogic logic;
    logic.PictureFile = MakePicture(QStringLiteral("beach.jpg"));
    logic.Title = QStringLiteral("Beach");
    logic.ChooseProgram = [&tool](TKorOpenWith& List) { return List.AddProgram(ExecLineForProgram(tool), false); };
    logic.Activate();
    // Queued before Tick, because the start is attempted there and its failure is reported at
    // once.
    dialogs.ExpectMessage(mrOK);
    EXPECT_EQ(logic.Tick(), mrNone);
    EXPECT_EQ(logic.Process(), nullptr);
    EXPECT_EQ(logic.Message, QStringLiteral("Could not open \"Beach\" for editing in \"not-runnable\" ..."));
    EXPECT_FALSE(logic.TimerOn);
    ASSERT_EQ(dialogs.Asked.size(), 1);
    EXPECT_TRUE(dialogs.Asked[0].startsWith(QStringLiteral("message 1 "))) << qPrintable(dialogs.Asked[0]);
    // A chooser closed without a program ends the dialog as cancelled.
    TExtEditLogic cancelled;
    cancelled.PictureFile = logic.PictureFile;
    // The cancelled choice does not come back from Activate; the next Tick hands out mrCancel,
    // where it gives mrNone in a running edit.
    cancelled.ChooseProgram = [](TKorOpenWith&) { return -1; };
    cancelled.Activate();
    EXPECT_EQ(cancelled.Tick(), mrCancel);
}

TEST_F(OpenWith, AFileNameWithQuotesAndCommandsIsOneArgument)
{
    // A shell that ran the command in the name would leave a file x in the current directory. It
    // is moved to the test's folder, where the last checks look, and set back before that folder
    // is removed.
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(dir.path());
    testsupport::ScopedEnv rewrite("FIXTURE_MODE", "rewrite");
    const QString picture = MakePicture(QStringLiteral("a \"b\" $(touch x) c.jpg"));
    QString copy;
    {
        TExtEditLogic logic;
        StartEdit(logic, picture);
        copy = logic.WorkingCopy();
        ASSERT_NE(logic.Process(), nullptr);
        ASSERT_TRUE(logic.Process()->waitForFinished(10000));
        EXPECT_EQ(logic.OkResult(), mrOK);
        // Has to be checked inside the block, because the folder of the working copy disappears
        // together with the logic.
        EXPECT_FALSE(QFile::exists(QFileInfo(copy).absolutePath() + QStringLiteral("/x")));
    }
    QDir::setCurrent(cwd);
    EXPECT_TRUE(copy.endsWith(QStringLiteral("/a \"b\" $(touch x) c.jpg")));
    EXPECT_EQ(LoggedArguments(), (QStringList{"1", copy}));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("x")))) << "nothing else ran";
    EXPECT_FALSE(QFile::exists(copy));
}

} // namespace
