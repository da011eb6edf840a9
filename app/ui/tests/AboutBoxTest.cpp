// The about box with a player of the test's own: the hot spot's edges, the credits file's
// life, "System Info" and the dialog without a player.

#include "app/ui/AboutBox.h"
#include "common/base/XFileHelpers.h"
#include "platform/registry/Registry.h"
#include "platform/testing/TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Writes each call into the test's log instead of playing anything. The log is held by reference
// and belongs to the test, so entries can still be read after the player is gone.
class TFakePlayer : public IMoviePlayer {
public:
    explicit TFakePlayer(QWidget* Parent, QStringList& Log) : widget_(Parent), log_(Log) {}
    QWidget* Widget() override { return &widget_; }
    void LoadMovie(int Layer, const QString& FileName) override { log_ << QStringLiteral("load %1 %2").arg(Layer).arg(FileName); }
    void Rewind() override { log_ << QStringLiteral("rewind"); }
    void Stop() override { log_ << QStringLiteral("stop"); }

private:
    // Both a member and a child of Parent: the player must be destroyed before Parent deletes its
    // children, or the widget would be deleted twice.
    QWidget widget_;
    QStringList& log_;
};

class AboutBoxTest : public ::testing::Test {
protected:
    AboutBoxTest()
    {
        // A temporary folder of its own: the cases run side by side and count the free
        // credits names of the private temporary folder.
        previousTmp_ = qgetenv("TMPDIR");
        qputenv("TMPDIR", tmp_.path().toLocal8Bit());
        // The factory is shared by the whole process and captures this fixture, so it must not
        // stay registered after the fixture's end.
        SetMoviePlayerFactory([this](QWidget* Parent) { return std::make_unique<TFakePlayer>(Parent, log); });
    }
    ~AboutBoxTest() override
    {
        // Drops the captured fixture and puts back the state without a player.
        SetMoviePlayerFactory({});
        qputenv("TMPDIR", previousTmp_);
    }
    QTemporaryDir tmp_;
    QByteArray previousTmp_;
    testsupport::ScopedRegistryDir registry;
    QStringList log;
};

TEST_F(AboutBoxTest, HotSpotEdges)
{
    const struct {
        // The positions fit a spot of 35 by 25 pixels: x from 290 to 324, y from 210 to 234. {325,
        // 235} misses in both directions, {289, 220} only in x and {300, 235} only in y.
        QPoint Pos;
        bool Starts;
    } cases[] = {{{290, 210}, true}, {{324, 234}, true}, {{325, 235}, false}, {{289, 220}, false}, {{300, 235}, false}};
    for (const auto& c : cases) {
        // The log belongs to the fixture, so entries of the previous position would count as a
        // start here.
        log.clear();
        TAboutDlg dlg(nullptr);
        dlg.imgSplashMouseUp(c.Pos);
        EXPECT_EQ(!log.isEmpty(), c.Starts) << c.Pos.x() << "," << c.Pos.y();
        EXPECT_EQ(dlg.imgSplash->isHidden(), c.Starts);
    }
}

TEST_F(AboutBoxTest, CreditsFileLivesWithTheDialog)
{
    QString first;
    {
        TAboutDlg dlg(nullptr);
        dlg.show();
        // A real click, so the way from the picture's mouse event to the handler is tested too;
        // the other cases call the handler directly.
        QTest::mouseClick(dlg.imgSplash, Qt::LeftButton, {}, QPoint(300, 220));
        first = dlg.FCreditsFile;
        ASSERT_FALSE(first.isEmpty());
        // The whole log is compared: exactly one load on layer 0, with no rewind or stop around
        // it.
        EXPECT_EQ(log, QStringList{QStringLiteral("load 0 ") + first});
        EXPECT_TRUE(QFileInfo(first).fileName().startsWith(QStringLiteral("orvela_credits")));
        EXPECT_EQ(QFileInfo(first).absolutePath() + QLatin1Char('/'), GetTempDirectory());
        QFile f(first);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), CreditsMovie());
        EXPECT_TRUE(CreditsMovie().startsWith(QByteArray("CWS\x07", 4)));
    }
    // The name was copied out of the inner block, whose end has destroyed the dialog.
    EXPECT_FALSE(QFile::exists(first)) << "deleted with the dialog";
    TAboutDlg second(nullptr);
    second.imgSplashMouseUp(QPoint(300, 220));
    EXPECT_EQ(second.FCreditsFile, first) << "the name is free again";
}

TEST_F(AboutBoxTest, LeftBehindFileGetsANumber)
{
    // An empty file that takes the plain name is enough to push the dialog to "-2".
    QFile stale(GetTempDirectory() + QStringLiteral("orvela_credits.swf"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    {
        TAboutDlg dlg(nullptr);
        dlg.imgSplashMouseUp(QPoint(300, 220));
        EXPECT_EQ(QFileInfo(dlg.FCreditsFile).fileName(), QStringLiteral("orvela_credits-2.swf"));
    }
    EXPECT_TRUE(stale.exists()) << "not the dialog's file";
    stale.remove();
}

TEST_F(AboutBoxTest, SystemInfoFollowsTheInstallation)
{
    {
        TAboutDlg dlg(nullptr);
        EXPECT_FALSE(dlg.btnSysInfo->isEnabled());
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("About Fotarium"));
    }
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey(QString::fromLatin1(SSystemInfoKey), true));
    reg.WriteString(QStringLiteral("PATH"), QStringLiteral("/usr/bin/true"));
    TAboutDlg dlg(nullptr);
    EXPECT_TRUE(dlg.btnSysInfo->isEnabled());
}

// A plain TEST without the fixture, so no player factory is registered and the click must leave
// both the file name and the picture alone.
TEST(AboutBoxWithoutPlayer, HotSpotDoesNothing)
{
    testsupport::ScopedRegistryDir registry;
    TAboutDlg dlg(nullptr);
    dlg.imgSplashMouseUp(QPoint(300, 220));
    EXPECT_TRUE(dlg.FCreditsFile.isEmpty());
    EXPECT_FALSE(dlg.imgSplash->isHidden());
    dlg.show();
    QCoreApplication::processEvents();
    const QString out = qEnvironmentVariable("FOTARIUM_SCREENSHOT_DIR");
    if (!out.isEmpty())
        dlg.grab().save(out + QStringLiteral("/about.png"));
}

} // namespace
