// Screenshots of the burn dialog and of the progress window during a verification, for
// people to look at. Runs only when FOTARIUM_BURN_SHOTS names a folder; the PNGs go there.

#include "FakeBurnSdk.h"

#include "controls/burn/SkinedBurnDlg.h"
#include "controls/burn/SkinedBurnProgressFrm.h"
#include "controls/skin/SkinLoader.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProgressBar>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace burntest;

namespace {

// An unset variable and one set to nothing both come back as an empty string, which the test takes
// as its sign to skip.
QString ShotDir()
{
    return qEnvironmentVariable("FOTARIUM_BURN_SHOTS");
}

std::unique_ptr<TspSkinData> Skin(uint8_t Kind)
{
    auto skin = std::make_unique<TspSkinData>();
    LoadSkin(Kind, 0, QString(), TSkinImageLists{}, skin.get());
    return skin;
}

// Handling one event can post others, a layout request and then a repaint for instance, so the
// queue is worked through several times before a picture is taken. The fixed count makes sure this
// ends.
void Settle()
{
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
}

// Holds the verification at one file, so the window can be taken in the middle of it.
class TGatedTree : public TLocalTree {
public:
    TGatedTree(std::shared_ptr<TGate> Gate, QString At) : gate_(std::move(Gate)), at_(std::move(At)) {}
    std::unique_ptr<ITreeFile> OpenFile(const QString& Path) override
    {
        // The test opens the gate from the main thread, so a wait on that thread would never end;
        // only another thread is held. The path is compared exactly, case included.
        if (Path == at_ && QThread::currentThread() != qApp->thread())
            gate_->Wait();
        return TLocalTree::OpenFile(Path);
    }

private:
    std::shared_ptr<TGate> gate_;
    QString at_;
};

} // namespace

TEST(BurnScreenshots, BurnDialogAndVerifyingProgressWindow)
{
    if (ShotDir().isEmpty())
        GTEST_SKIP() << "FOTARIUM_BURN_SHOTS not set";
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
    QDir().mkpath(ShotDir());
    auto fake = std::make_unique<TFakeBurnSdk>();
    // The burner owns the fake after the move; this pointer is good as long as the burner lives.
    TFakeBurnSdk* sdk = fake.get();
    TKorBurner burner(QString(), std::move(fake));
    burner.UseImageRecorder = true;

    {
        auto skin = Skin(SkinKindBuiltIn - 1); // the default skin
        TSkinedBurnDialog dialog(nullptr, burner, 1, bdoFinalize | bdoVerify);
        CopySkinInto(dialog.SkinData(), skin.get());
        dialog.show();
        // The tick is called by hand because it fills the speed list, and index 1 below can be
        // chosen only once there are entries.
        dialog.tmrBurnerTimer();
        dialog.cbSpeed->setCurrentIndex(1);
        Settle();
        EXPECT_TRUE(dialog.grab().save(ShotDir() + QStringLiteral("/burn-dialog.png")));
    }

    QTemporaryDir dir;
    burner.SelectDevice(0);
    burner.CreateProject(1);
    auto gate = std::make_shared<TGate>();
    auto tree = std::make_shared<TGatedTree>(gate, QStringLiteral("\\Urlaub 2007\\IMG_0003.JPG"));
    for (int i = 1; i <= 5; ++i) {
        // Padded to four digits: i = 3 gives IMG_0003.JPG, the name the gate is set to hold.
        const QString name = QStringLiteral("IMG_%1.JPG").arg(i, 4, 10, QLatin1Char('0'));
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(1000 * i, char('a' + i)));
        f.close();
        QString target;
        burner.AddFile(f.fileName(), QStringLiteral("\\Urlaub 2007"), QString(), 0, target);
        // Maps the path on the disc to the source file, so the verification reads the very bytes
        // that were added.
        tree->Files[target] = f.fileName();
    }
    sdk->Tree = [tree](const QString&) {
        auto shared = tree;
        // The burner owns what it opens; this one keeps the test's tree alive.
        struct TShared : ITree {
            std::shared_ptr<TGatedTree> Tree;
            std::unique_ptr<ITreeFile> OpenFile(const QString& Path) override { return Tree->OpenFile(Path); }
        };
        auto t = std::make_unique<TShared>();
        t->Tree = shared;
        return t;
    };
    burner.SetWriteFlags(wfJoliet | wfVerify);
    burner.StartWrite();

    auto skin = Skin(SkinKindBuiltIn); // the first built-in skin
    TSkinedBurnProgressForm form(nullptr, burner);
    CopySkinInto(form.SkinData(), skin.get());
    form.setWindowTitle(QStringLiteral("Burn CD/DVD"));
    // Showing the window makes it take the burner's events, so it has to come before the first one
    // is fired.
    form.show();
    // An empty error means the write went well. The finish tick then leaves the burner waiting for
    // the medium to verify, and the ready tick starts the verification.
    sdk->Events->BurnDone(QString());
    burner.FinishTimerTick();
    burner.ReadyTimerTick();
    // With the third of five files held, two are done: 2 * 100 / 5 = 40. Counted in bytes it would
    // be 3000 of 15000, or 20.
    ASSERT_TRUE(WaitUntil([&] { return gate->Waiting() && form.gaugeProgress->value() == 40; }));
    Settle();
    EXPECT_EQ(form.txtDescription->text(), QStringLiteral("Verifying data"));
    EXPECT_TRUE(form.btnCancel->isEnabled());
    EXPECT_TRUE(form.grab().save(ShotDir() + QStringLiteral("/burn-progress-verifying.png")));

    gate->Open();
    // The verification ends on its own thread, so the finish timer has to be awaited before its
    // tick can end the operation and close the window.
    ASSERT_TRUE(WaitUntil([&] { return burner.FinishTimer()->isActive(); }));
    burner.FinishTimerTick();
    ASSERT_TRUE(WaitUntil([&] { return !form.isVisible(); }));
    EXPECT_EQ(form.State().ErrorText, QString());
}
