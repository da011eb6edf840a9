// The program preferences offscreen: start pages, what the controls take from the
// settings, what "OK" writes, which changes ask for a new design, and the memory dialog.

#include "app/core/UserSettings.h"
#include "app/ui/AlbumCommands.h"
#include "app/ui/Preferences.h"
#include "platform/registry/RegistryStore.h"
#include "platform/testing/TestSupport.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Members are built in declaration order and destroyed in reverse, so the registry scope is in
// place before the settings object and outlives it. GoogleTest makes a new fixture object for each
// test.
class PreferencesTest : public ::testing::Test {
protected:
    testsupport::ScopedRegistryDir registry;
    TUserSettings settings;
};

TEST_F(PreferencesTest, StartPages)
{
    // Pairs of requested start page and page shown. A number outside the pages falls back to the
    // first one: 9 and -1 both give 0. The row of the category list has to agree with the current
    // page.
    const std::pair<int, int> cases[] = {{0, 0}, {1, 1}, {4, 4}, {9, 0}, {-1, 0}};
    for (const auto& [start, shown] : cases) {
        TOptionsDlg dlg(nullptr, settings, start);
        EXPECT_EQ(dlg.CurrentPage(), shown) << start;
        EXPECT_EQ(dlg.btnbarKategorie->currentRow(), shown) << start;
    }
}

TEST_F(PreferencesTest, LostDesignIndexSelectsTheFirstDesign)
{
    settings.SetDesignIndex(9999);
    TOptionsDlg dlg(nullptr, settings, 0);
    // With an empty list, item(0) below would be null and reading its data would crash, so the
    // test ends here.
    if (dlg.lstDesignsDesigns->count() == 0)
        GTEST_SKIP() << "no built-in designs";
    EXPECT_EQ(dlg.lstDesignsDesigns->currentRow(), 0);
    // "Change design" without touching the list stores the preselected entry.
    dlg.rbDesignsIntern->click();
    dlg.btnOkClick();
    EXPECT_EQ(settings.GetDesignType(), 1);
    // The stored index is the number kept in the item's user data, which need not equal its row.
    EXPECT_EQ(settings.GetDesignIndex(), dlg.lstDesignsDesigns->item(0)->data(Qt::UserRole).toInt());
}

TEST_F(PreferencesTest, UpdateIntervalAndLastCheck)
{
    const std::pair<int, const char*> cases[] = {{0, "Never"}, {1, "Daily"}, {2, "Weekly"}, {3, "Monthly"}};
    for (const auto& [value, text] : cases) {
        settings.SetUpdateCheckInterval(uint8_t(value));
        TOptionsDlg dlg(nullptr, settings, 1);
        EXPECT_EQ(dlg.cbCommonUpdates->currentText(), QString::fromLatin1(text));
    }
    // No check has been recorded in this test so far, which the label shows as a dash.
    TOptionsDlg none(nullptr, settings, 1);
    EXPECT_EQ(none.lblCommonLastUpdate->text(), QStringLiteral("Last check: -"));
    // Counted from 30 December 1899, day 46000 is 9 December, so the label puts the day first. The
    // fraction .75 is a time of day, 18:00, and doesn't appear.
    settings.SetLastUpdateCheck(46000.75); // 09/12/2025
    TOptionsDlg some(nullptr, settings, 1);
    EXPECT_EQ(some.lblCommonLastUpdate->text(), QStringLiteral("Last check: 09/12/2025"));
    // Rows and stored values match: row 1 is "Daily" and is saved as 1.
    some.cbCommonUpdates->setCurrentIndex(1);
    some.btnOkClick();
    EXPECT_EQ(settings.GetUpdateCheckInterval(), 1);
}

TEST_F(PreferencesTest, OkWritesEverythingAndOnlyDesignsAskForADesign)
{
    TOptionsDlg dlg(nullptr, settings, 1);
    dlg.txtCommonRecent->setValue(7);
    dlg.txtCommonUndo->setValue(12);
    dlg.chkCommonRotateOriginal->setChecked(true);
    dlg.chkConfirmSerie->setChecked(true);
    dlg.chkConfirmSave->setChecked(false);
    // The path text and the flag beside it are set together. With the flag false, the text is
    // stored as directory 2, while the untouched row 0 is stored as an empty string.
    dlg.lvPaths->topLevelItem(2)->setText(1, QStringLiteral("/tmp/out"));
    dlg.lvPaths->topLevelItem(2)->setData(1, Qt::UserRole + 1, false);
    dlg.btnOkClick();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_FALSE(dlg.FDesignChanged);
    EXPECT_FALSE(dlg.FQualityChanged);
    // What was stored, read back by a settings object of its own.
    TUserSettings stored;
    EXPECT_EQ(stored.GetMaxRecent(), 7);
    EXPECT_EQ(stored.GetMaxUndoSteps(), 12);
    // The second argument is a flag's position and not a mask, so 0 is a real flag, the one behind
    // the save confirmation.
    EXPECT_TRUE(HasFlag(stored.GetProgOptions(), 2));
    EXPECT_TRUE(HasFlag(stored.GetConfirmations(), 3));
    EXPECT_FALSE(HasFlag(stored.GetConfirmations(), 0));
    EXPECT_EQ(stored.GetDirectory(2), QStringLiteral("/tmp/out"));
    EXPECT_EQ(stored.GetDirectory(0), QString());
}

TEST_F(PreferencesTest, OkWritesTheSettingsInOneSaveAndCancelInNone)
{
    const platform::registry::Hive& file = platform::registry::hive(platform::registry::Root::CurrentUser);
    // Taken after the fixture is built, so only writes made from here on count.
    const quint64 writes = file.writeCount();
    {
        // The inner block destroys the cancelled dialog before the count is compared, so a write
        // from its destructor would show up too.
        TOptionsDlg dlg(nullptr, settings, 1);
        dlg.txtCommonRecent->setValue(2);
        dlg.reject();
    }
    EXPECT_EQ(file.writeCount(), writes) << "showing and cancelling write nothing";
    // Still the value from before; the 2 typed into the cancelled dialog is lost.
    EXPECT_EQ(settings.GetMaxRecent(), 4);

    TOptionsDlg dlg(nullptr, settings, 1);
    // Values on every page, each of which would be a save of its own outside the bracket.
    dlg.txtCommonRecent->setValue(2);
    dlg.txtCommonBak->setValue(9);
    dlg.chkCommonOpenLast->setChecked(false);
    dlg.rbCommonQualityNormal->setChecked(true);
    dlg.cbCommonUpdates->setCurrentIndex(3);
    dlg.chkConfirmDelete->setChecked(false);
    dlg.lvPaths->topLevelItem(0)->setText(1, QStringLiteral("/alben"));
    dlg.lvPaths->topLevelItem(0)->setData(1, Qt::UserRole + 1, false);
    // The memory value travels in the control's "Tag" property and not in its text. The 55 set
    // here comes back from GetMaxMemoryUsage().
    dlg.txtMemoryUsage->setProperty("Tag", 55);
    dlg.btnOkClick();
    // The cancelled dialog added nothing, so the first count still serves as the base and this one
    // "OK" accounts for the single extra write.
    EXPECT_EQ(file.writeCount(), writes + 1);
    TUserSettings stored;
    EXPECT_EQ(stored.GetMaxRecent(), 2);
    EXPECT_EQ(stored.GetBackupCopies(), 9);
    EXPECT_EQ(stored.GetViewQuality(), 0);
    EXPECT_EQ(stored.GetUpdateCheckInterval(), 3);
    EXPECT_EQ(stored.GetMaxMemoryUsage(), 55);
    EXPECT_EQ(stored.GetDirectory(0), QStringLiteral("/alben"));
}

TEST_F(PreferencesTest, DesignChoiceAndOkState)
{
    TOptionsDlg dlg(nullptr, settings, 0);
    EXPECT_FALSE(dlg.FDesignChanged);
    // click() emits clicked() as a user's click does; setChecked() would not. The design counts as
    // changed at once, even while "OK" is disabled for want of a file.
    dlg.rbDesignsExtern->click();
    EXPECT_TRUE(dlg.FDesignChanged);
    EXPECT_FALSE(dlg.btnOk->isEnabled()) << "no design file";
    dlg.rbDesignsOrvelina->click();
    EXPECT_TRUE(dlg.btnOk->isEnabled());
    EXPECT_EQ(dlg.rbDesignsOrvelina->text(), QStringLiteral("Fotarium design"));
}

TEST_F(PreferencesTest, LastUsedRows)
{
    // Row 1 gets a folder before the dialog is built, while row 0 keeps its empty directory and so
    // shows the placeholder.
    settings.SetDirectory(1, QStringLiteral("/pictures"));
    TOptionsDlg dlg(nullptr, settings, 3);
    EXPECT_EQ(dlg.lvPaths->topLevelItem(0)->text(1), QStringLiteral("[Last used folder]"));
    EXPECT_EQ(dlg.lvPaths->topLevelItem(1)->text(1), QStringLiteral("/pictures"));
    // No row has been made current yet, so there is nothing for the button to change.
    EXPECT_FALSE(dlg.btnPathsChange->isEnabled());
    dlg.lvPaths->setCurrentItem(dlg.lvPaths->topLevelItem(1));
    EXPECT_TRUE(dlg.btnPathsDefault->isEnabled());
    dlg.btnPathsDefault->click();
    EXPECT_EQ(dlg.lvPaths->topLevelItem(1)->text(1), QStringLiteral("[Last used folder]"));
    dlg.btnOkClick();
    // The placeholder is display text only; what gets stored for it is an empty string.
    EXPECT_EQ(settings.GetDirectory(1), QString());
}

// The running program as the preferences change it, writing one line per step.
class TRecordingProgram : public IPreferencesTarget {
public:
    // Both windows append to the program's own list, so the order of calls across windows and
    // program can be checked in one sequence.
    class TWindow : public IAlbumRefresh {
    public:
        TWindow(QStringList& Log, QString Name) : log_(Log), name_(std::move(Name)) {}
        void ReloadMaps() override { log_ << name_ + QStringLiteral(" maps"); }
        void RefreshAll() override { log_ << name_ + QStringLiteral(" refresh"); }
        void ReleaseMap() override { log_ << name_ + QStringLiteral(" release"); }
        // Leaves no entry, so a call to it would go unnoticed by the log comparison.
        void SelectMapMenuEntry(const QString&, const QString&, int) override {}
        void BeginReload() override { log_ << name_ + QStringLiteral(" begin"); }
        void EndReload() override { log_ << name_ + QStringLiteral(" end"); }

    private:
        QStringList& log_;
        QString name_;
    };

    // Declared before A and B, which keep a reference to it, so the list outlives them. A copied
    // program would have windows still writing to the original's list.
    QStringList Log;
    TWindow A{Log, QStringLiteral("A")};
    TWindow B{Log, QStringLiteral("B")};
    bool DesignFails = false;

    void ShowWaitWindow() override { Log << QStringLiteral("wait"); }
    void HideWaitWindow() override { Log << QStringLiteral("done"); }
    std::vector<IAlbumRefresh*> AlbumWindows() override { return {&A, &B}; }
    void LoadDesign() override
    {
        // Logged before the throw, so a failed load also appears in the sequence.
        Log << QStringLiteral("design");
        if (DesignFails)
            throw std::runtime_error("design");
    }
    void ApplyViewSettings() override { Log << QStringLiteral("view"); }
    void Repaint() override { Log << QStringLiteral("paint"); }
    void SetMemoryPercentage(int Percent) override { Log << QStringLiteral("memory %1").arg(Percent); }
};

TEST(ApplyPreferences, ANewDesignLoadsInsideEveryAlbumWindowsReloadBracket)
{
    // Each row gives the arguments and the exact calls expected. Quality alone yields "view"
    // without any bracket. In the failing row Quality is set too, yet "view", "paint" and "memory"
    // are missing, because the exception skips them and only the closing steps still run.
    const struct {
        bool Design, Quality, Fails;
        QStringList Log;
    } cases[] = {
        {true, false, false, {"wait", "A begin", "B begin", "design", "A end", "B end", "paint", "memory 55", "done"}},
        // Only the number of recent albums: no design, no bracket.
        {false, false, false, {"wait", "paint", "memory 55", "done"}},
        {false, true, false, {"wait", "view", "paint", "memory 55", "done"}},
        // A design that fails still ends the brackets and closes the wait window.
        {true, true, true, {"wait", "A begin", "B begin", "design", "A end", "B end", "done"}},
    };
    for (const auto& c : cases) {
        // A new program for each case, so its log starts empty.
        TRecordingProgram program;
        program.DesignFails = c.Fails;
        // The error has to reach the caller after the cleanup and must not be swallowed on the
        // way.
        if (c.Fails)
            EXPECT_THROW(ApplyPreferences(program, c.Design, c.Quality, 55), std::runtime_error);
        else
            ApplyPreferences(program, c.Design, c.Quality, 55);
        EXPECT_EQ(program.Log, c.Log) << program.Log.join(u',').toStdString();
    }
}

TEST(MemorySettings, SliderStaysWithinTenAndSeventy)
{
    TMemorySettingsDlg dlg(nullptr);
    EXPECT_EQ(dlg.Value(), 40);
    // Pairs of value set and value kept. The limits themselves are allowed, 5 is raised to 10 and
    // 99 is lowered to 70; the text field shows the limited value.
    const std::pair<int, int> cases[] = {{5, 10}, {10, 10}, {55, 55}, {70, 70}, {99, 70}};
    for (const auto& [set, got] : cases) {
        dlg.SetValue(set);
        EXPECT_EQ(dlg.Value(), got);
        EXPECT_EQ(dlg.txtMemory->text(), QString::number(got));
    }
}

TEST_F(PreferencesTest, ScreenshotOfTheDesignsPage)
{
    // Type 1 is what choosing a built-in design stores, so the dialog opens with that choice.
    settings.SetDesignType(1);
    TOptionsDlg dlg(nullptr, settings, 0);
    dlg.show();
    // Lets the pending show and layout events run before the preview is updated; the second call
    // does the same for the repaint that follows.
    QCoreApplication::processEvents();
    dlg.UpdatePreview();
    QCoreApplication::processEvents();
    const QString out = qEnvironmentVariable("FOTARIUM_SCREENSHOT_DIR");
    // Without the environment variable the string is empty and no picture is written, leaving only
    // the visibility check.
    if (!out.isEmpty())
        dlg.grab().save(out + QStringLiteral("/preferences-designs.png"));
    // isVisible() is true only if the parent widgets are shown as well, which is why the dialog
    // needs show() above.
    EXPECT_TRUE(dlg.pnDesignsPreview->isVisible());
}

} // namespace
