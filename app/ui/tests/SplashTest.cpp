// The splash with a clock of the test's own: it stays at least its two seconds and as
// long as the start-up runs, keeps the main window from taking clicks, and takes a
// picture beside the program.

#include "app/ui/Splash.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class SplashTest : public ::testing::Test {
protected:
    SplashTest()
    {
        SetSplashTimerStarter([this](QObject*, int Ms, std::function<void()> Fire) {
            timerMs = Ms;
            fire = std::move(Fire);
        });
        main.resize(300, 200);
        button = new QPushButton(QStringLiteral("Go"), &main);
        button->setGeometry(10, 10, 100, 30);
        QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
        main.show();
    }
    ~SplashTest() override
    {
        EndSplash();
        if (SplashForm())
            SplashForm()->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SetSplashTimerStarter({});
    }
    // The two seconds are over.
    void TwoSecondsPass()
    {
        ASSERT_TRUE(fire);
        fire();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    bool SplashUp() { return SplashForm() && SplashForm()->isVisible(); }

    QWidget main;
    QPushButton* button;
    int clicks = 0;
    int timerMs = 0;
    std::function<void()> fire;
};

TEST_F(SplashTest, ShortStartupStillShowsTwoSeconds)
{
    ShowSplash(&main);
    EXPECT_EQ(timerMs, 2000);
    EXPECT_TRUE(SplashUp());
    EXPECT_EQ(SplashForm()->lblStep->text(), QStringLiteral("Starting Fotarium..."));
    SetSplashStatus(QStringLiteral("Loading design"));
    EXPECT_EQ(SplashForm()->lblStep->text(), QStringLiteral("Loading design"));
    EndSplash(); // start-up took half a second
    EXPECT_TRUE(SplashUp());
    EXPECT_FALSE(main.isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 0) << "clicks on the main window are ignored";
    TwoSecondsPass();
    EXPECT_FALSE(SplashUp());
    EXPECT_TRUE(main.isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
}

TEST_F(SplashTest, LongStartupKeepsItUntilTheEnd)
{
    ShowSplash(&main);
    TwoSecondsPass();
    EXPECT_TRUE(SplashUp()) << "start-up still runs";
    EXPECT_FALSE(main.isEnabled());
    EndSplash(); // after ten seconds
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(SplashUp());
    EXPECT_TRUE(main.isEnabled());
    SetSplashStatus(QStringLiteral("nothing to show")); // no splash: nothing happens
}

TEST(SplashPicture, FileBesideTheProgramWins)
{
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("fotarium"));
    const QImage builtIn = SplashPicture(program);
    EXPECT_EQ(builtIn.size(), QSize(550, 300));
    QImage own(40, 20, QImage::Format_RGB32);
    own.fill(Qt::red);
    // The extension says nothing about the format: a PNG under ".spl".
    ASSERT_TRUE(own.save(dir.filePath(QStringLiteral("fotarium.spl")), "PNG"));
    const QImage loaded = SplashPicture(program);
    EXPECT_EQ(loaded.size(), QSize(40, 20));
    EXPECT_EQ(loaded.pixel(3, 3), qRgb(255, 0, 0));
}

} // namespace
