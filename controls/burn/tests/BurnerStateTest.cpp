// The burner's state machine over a fake burning layer: the checks with their texts, the
// copies, the hand-over of the layer's events, the verification and its cancelling, and
// the file table of the project.

#include "FakeBurnSdk.h"

#include "common/base/XFileHelpers.h"
#include "controls/burn/BurnerLib.h"
#include "platform/testing/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <sys/time.h>
#include <thread>

using namespace burntest;
using testsupport::ErrorOf;

namespace {

// Holds one burner over a fake layer, and records what its callbacks report. The tests play both
// sides: they fire the layer's events through sdk->Events and call FinishTimerTick and
// ReadyTimerTick by hand, so each step of the state machine happens exactly when a test asks for
// it instead of when a timer expires.
struct TBurnerFixture {
    TBurnerFixture(bool Recorder = false)
    {
        auto fake = std::make_unique<TFakeBurnSdk>();
        // The raw pointer must be taken before the move, which leaves fake empty. The burner owns
        // the layer from then on, so sdk is valid only as long as burner lives.
        sdk = fake.get();
        burner = std::make_unique<TKorBurner>(QString(), std::move(fake));
        burner->UseImageRecorder = Recorder;
        // One entry is added per ended operation and an empty string means success, so the length
        // of Done shows whether an end was reported twice.
        burner->OnDone = [this](TObject*, const QString& Error) { Done.append(Error); };
        burner->OnMediumChange = [this](TObject*) { ++MediumChanges; };
        burner->OnProgress = [this](TObject*, uint8_t Percent, const QString& Text) {
            Progress.append(Percent);
            // Once false it stays false, so a single callback on another thread is still visible
            // at the end of a test.
            ProgressOnMainThread = ProgressOnMainThread && QThread::currentThread() == qApp->thread();
            LastText = Text;
        };
    }

    // The content goes to disk when f is destroyed at the return, so the caller gets the path of a
    // complete, closed file. An existing file of the same name is overwritten.
    QString File(const QString& Name, const QByteArray& Data)
    {
        QFile f(dir.filePath(Name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Data);
        return f.fileName();
    }

    // A file with a modification time Seconds after 2020-01-01.
    QString DatedFile(const QString& Name, int Seconds)
    {
        const QString path = File(Name, "x");
        struct timeval times[2];
        // Access and modification time are set alike and the microseconds to zero, so two files
        // with the same Seconds are of exactly the same age.
        times[0].tv_sec = times[1].tv_sec = 1577836800 + Seconds;
        times[0].tv_usec = times[1].tv_usec = 0;
        EXPECT_EQ(::utimes(QFile::encodeName(path).constData(), times), 0);
        return path;
    }

    // A data project on the drive with the given files in \Album.
    void DataProject(const QStringList& Names)
    {
        // Each source holds its own name as its content, which the verification test relies on
        // when it builds a copy that differs by one byte. An empty list still gives a valid
        // project without files.
        burner->SelectDevice(0);
        burner->CreateProject(1);
        for (const QString& name : Names) {
            QString target;
            burner->AddFile(File(name, name.toUtf8()), QStringLiteral("\\Album"), QString(), 0, target);
        }
    }

    // Declared before burner and therefore destroyed after it: the source files outlive the burner
    // that refers to them.
    QTemporaryDir dir;
    TFakeBurnSdk* sdk;
    std::unique_ptr<TKorBurner> burner;
    QStringList Done;
    int MediumChanges = 0;
    QList<int> Progress;
    bool ProgressOnMainThread = true;
    QString LastText;
};

} // namespace

// The fake has one drive, so with the recorder switched on the count is 2: index 0 is the drive
// and index 1 the recorder. The burner counts from 0 although the layer's DeviceName counts from
// 1.
TEST(BurnerState, DeviceListEndsWithTheImageRecorder)
{
    TBurnerFixture f(true);
    ASSERT_EQ(f.burner->GetDeviceCount(), 2);
    TBurnerDeviceInfo info;
    f.burner->GetDeviceInfo(1, info);
    EXPECT_EQ(info.Name, QStringLiteral("Image Recorder"));
    EXPECT_EQ(info.Vendor, QStringLiteral("FoxBurner Ltd."));
    EXPECT_EQ(info.Product, QStringLiteral("FoxBurner"));
    EXPECT_EQ(info.Revision, QStringLiteral("3.8"));
    f.burner->GetDeviceInfo(0, info);
    EXPECT_EQ(info.Name, QStringLiteral("/dev/sr0"));
    // The fake pads this vendor with trailing blanks and the product with a leading one; both must
    // come back trimmed.
    EXPECT_EQ(info.Vendor, QStringLiteral("HL-DT-ST"));
    EXPECT_EQ(info.Product, QStringLiteral("DVDRAM GH24NSD1"));
    EXPECT_EQ(ErrorOf([&] { f.burner->GetDeviceInfo(2, info); }), QStringLiteral("Devices index out of bounds"));

    f.burner->SelectDevice(0);
    EXPECT_EQ(f.burner->DriveLetter(), QStringLiteral("/dev/sr0"));
    EXPECT_EQ(f.sdk->Device, QStringLiteral("/dev/sr0"));
    f.burner->SelectDevice(1);
    EXPECT_TRUE(f.burner->ImageRecorderSelected());
    // The recorder has no drive behind it, so the name of the drive selected before must not
    // linger here.
    EXPECT_EQ(f.burner->DriveLetter(), QString());
    EXPECT_EQ(f.burner->GetState(true), bsIdleReady) << "the image recorder is always ready";
    TBurnerMediumInfo medium;
    f.burner->GetMediumInfo(medium);
    EXPECT_EQ(medium.MediumType, 2);
    // 700 * 1024 * 1024 bytes, the size of a 700 MB CD.
    EXPECT_EQ(medium.Capacity, 734003200.0);
    // The fake layer still offers five speeds; none of them may show through while the recorder is
    // selected.
    EXPECT_EQ(f.burner->GetSpeedCount(), 0);
}

// Each case meets the conditions checked before its own and breaks just that one, so the text
// shows which check refused. The setup runs outside ErrorOf; only the error of the call itself is
// compared.
TEST(BurnerState, ChecksRefuseWithTheirTexts)
{
    struct Case {
        const char* what;
        std::function<void(TBurnerFixture&)> setup;
        std::function<void(TKorBurner&)> call;
        QString error;
    } cases[] = {
        {"no device", [](TBurnerFixture&) {}, [](TKorBurner& b) { b.StartWrite(); }, QStringLiteral("No device selected")},
        {"image recorder without a file name", [](TBurnerFixture& f) { f.burner->SelectDevice(1); },
         [](TKorBurner& b) { b.StartWrite(); }, QStringLiteral("Invalid file name")},
        {"image recorder with a project of type 2",
         [](TBurnerFixture& f) {
             f.burner->SelectDevice(1);
             f.burner->SetImageFileName(f.dir.filePath(QStringLiteral("x.iso")));
             f.burner->CreateProject(2);
         },
         [](TKorBurner& b) { b.StartWrite(); }, QStringLiteral("Operation not allowed with this project type")},
        {"no project", [](TBurnerFixture& f) { f.burner->SelectDevice(0); }, [](TKorBurner& b) { b.StartWrite(); },
         QStringLiteral("No project created")},
        {"two copies after importing a session",
         [](TBurnerFixture& f) {
             f.DataProject({});
             // Neither the import nor the copy count is refused when it is set. The combination is
             // rejected only when writing starts.
             f.burner->ImportSession(1);
             f.burner->SetCopies(2);
         },
         [](TKorBurner& b) { b.StartWrite(); }, QStringLiteral("Only one copy allowed")},
        {"drive not ready",
         [](TBurnerFixture& f) {
             f.DataProject({});
             // Readiness is withdrawn after the device and the project are in place, so that no
             // earlier check can answer first.
             f.sdk->Ready = false;
         },
         [](TKorBurner& b) { b.StartWrite(); }, QStringLiteral("Drive not ready")},
        {"invalid project type", [](TBurnerFixture&) {}, [](TKorBurner& b) { b.CreateProject(5); },
         QStringLiteral("Invalid project type")},
        {"abort while idle", [](TBurnerFixture&) {}, [](TKorBurner& b) { b.Abort(); }, QStringLiteral("Operation not allowed")},
        {"volume label of a video project",
         [](TBurnerFixture& f) { f.burner->CreateProject(3); },
         [](TKorBurner& b) { b.SetVolumeLabel(QStringLiteral("X")); }, QStringLiteral("Operation not allowed with this project type")},
    };
    for (const Case& c : cases) {
        // A new burner per case keeps a selected device or project from leaking into the next one.
        TBurnerFixture f(true);
        f.burner->GetDeviceCount();
        c.setup(f);
        EXPECT_EQ(ErrorOf([&] { c.call(*f.burner); }), c.error) << c.what;
        // A refused call must leave the state machine where it was, ready for another attempt.
        EXPECT_EQ(f.burner->GetState(false), bsIdle) << c.what;
    }
}

TEST(BurnerState, WritingCanBeNeitherAbortedNorDestroyed)
{
    TBurnerFixture f;
    f.DataProject({QStringLiteral("a.jpg")});
    f.burner->StartWrite();
    // The fake's Burn returns at once without reporting an end, so the burner stays in this state
    // until the test fires BurnDone.
    ASSERT_EQ(f.burner->GetState(false), bsWriting);
    // Only the last two calls are compared, as building the project has already put entries in the
    // log.
    EXPECT_EQ(f.sdk->Calls.mid(f.sdk->Calls.size() - 2), (QStringList{QStringLiteral("Prepare"), QStringLiteral("Burn")}));
    EXPECT_EQ(f.burner->OperationText(), QStringLiteral("Writing data to disc"));
    EXPECT_EQ(ErrorOf([&] { f.burner->Abort(); }), QStringLiteral("Operation not allowed"));
    EXPECT_EQ(ErrorOf([&] { f.burner->Destroy(); }), QStringLiteral("Operation not allowed"));
    EXPECT_EQ(ErrorOf([&] { f.burner->CreateProject(1); }), QStringLiteral("Operation not allowed"));
    // The three refusals above must not have moved the state, or the end of the burn would find
    // the burner in the wrong one.
    EXPECT_EQ(f.burner->GetState(false), bsWriting);
    // The end still comes through and the burner can go.
    f.sdk->Events->BurnDone(QString());
    // BurnDone only arms the finish timer. The change of state, and with it OnDone, comes with the
    // tick.
    f.burner->FinishTimerTick();
    EXPECT_EQ(f.Done, QStringList{QString()});
    EXPECT_EQ(ErrorOf([&] { f.burner->Destroy(); }), QString());
}

// Each round goes from writing through BurnDone and the finish tick, which ejects, to waiting for
// a medium; a ready tick that finds the drive ready starts the next burn. Three copies thus give
// three burns, three ejects and two medium changes, but a single OnDone at the very end.
TEST(BurnerState, ThreeCopiesWaitForEachNewMedium)
{
    TBurnerFixture f;
    f.DataProject({QStringLiteral("a.jpg")});
    f.burner->SetWriteFlags(wfJoliet | wfEject); // no verification
    f.burner->SetCopies(3);
    f.burner->StartWrite();
    for (int copy = 1; copy <= 3; ++copy) {
        ASSERT_EQ(f.burner->GetState(false), bsWriting) << copy;
        // For copy 2 and 3 this also proves that the ready tick of the round before really started
        // a new burn.
        EXPECT_EQ(f.sdk->Count(QStringLiteral("Burn")), copy);
        f.sdk->Events->BurnDone(QString());
        EXPECT_TRUE(f.burner->FinishTimer()->isActive());
        f.burner->FinishTimerTick();
        EXPECT_EQ(f.sdk->Count(QStringLiteral("Eject")), copy);
        // After the last copy there is no further medium to ask for, so the checks of the waiting
        // state apply to copies 1 and 2 only.
        if (copy == 3)
            break;
        EXPECT_EQ(f.burner->GetState(false), bsWaitNextMedium);
        EXPECT_EQ(f.MediumChanges, copy);
        // A finished copy is not the end of the job: reporting it here would make the caller
        // believe that all the copies are done.
        EXPECT_TRUE(f.Done.isEmpty());
        // No medium yet: the burner keeps polling.
        f.sdk->Ready = false;
        f.burner->ReadyTimerTick();
        EXPECT_TRUE(f.burner->ReadyTimer()->isActive());
        EXPECT_EQ(f.burner->GetState(false), bsWaitNextMedium);
        f.sdk->Ready = true;
        f.burner->ReadyTimerTick();
        // The timer has to stop once the medium is found, or a later tick would arrive in the
        // middle of the next write.
        EXPECT_FALSE(f.burner->ReadyTimer()->isActive());
    }
    EXPECT_EQ(f.burner->GetState(false), bsIdle);
    EXPECT_EQ(f.Done, QStringList{QString()});
    EXPECT_EQ(f.MediumChanges, 2);
    EXPECT_EQ(f.burner->CopiesWritten(), 3);
}

TEST(BurnerState, FailedWriteEndsTheJob)
{
    // A disc that failed is neither verified nor followed by more copies, whose success
    // would hide its error.
    struct Case {
        const char* what;
        uint8_t flags;
        int copies;
    } cases[] = {
        {"second of three copies", wfJoliet | wfEject, 3},
        {"write before its verification", wfJoliet | wfVerify | wfEject, 1},
    };
    for (const Case& c : cases) {
        TBurnerFixture f;
        f.DataProject({QStringLiteral("a.jpg")});
        f.burner->SetWriteFlags(c.flags);
        f.burner->SetCopies(c.copies);
        f.burner->StartWrite();
        // With three copies the first one succeeds and its successor is started, so that the error
        // below hits the second disc. With one copy the error hits the only disc.
        if (c.copies > 1) {
            f.sdk->Events->BurnDone(QString());
            f.burner->FinishTimerTick();
            ASSERT_EQ(f.burner->GetState(false), bsWaitNextMedium) << c.what;
            f.burner->ReadyTimerTick();
        }
        f.sdk->Events->BurnDone(QStringLiteral("Write error at sector 17"));
        f.burner->FinishTimerTick();
        EXPECT_EQ(f.Done, QStringList{QStringLiteral("Write error at sector 17")}) << c.what;
        EXPECT_EQ(f.burner->GetState(false), bsIdle) << c.what;
        // A ready timer still running would mean that the burner is waiting for a medium to verify
        // or to write the next copy.
        EXPECT_FALSE(f.burner->ReadyTimer()->isActive()) << c.what;
        // For three copies: burn 1 succeeds, burn 2 fails and burn 3 never starts, which makes 2.
        // For the single copy it is 1.
        EXPECT_EQ(f.sdk->Count(QStringLiteral("Burn")), c.copies > 1 ? 2 : 1) << c.what;
        // The failed disc is ejected as well, so the ejects match the burns in both cases.
        EXPECT_EQ(f.sdk->Count(QStringLiteral("Eject")), c.copies > 1 ? 2 : 1) << c.what;
        // A new medium is asked for only between copy 1 and copy 2. The failed write before a
        // verification asks for none.
        EXPECT_EQ(f.MediumChanges, c.copies > 1 ? 1 : 0) << c.what;
    }
}

TEST(BurnerState, LayerEventsReachTheMainThread)
{
    TBurnerFixture f;
    f.DataProject({QStringLiteral("a.jpg")});
    f.burner->StartWrite();
    // The events are fired from a foreign thread, as a real layer may do, while the burner's
    // callbacks have to run on the main one.
    std::thread layer([&] {
        // Halves go to even, what is no number to 0; at 100 percent the lead-out runs.
        for (double p : {42.5, 43.5, std::nan(""), 100.0})
            f.sdk->Events->Process(p, 77.4, 12.5, 0, 0);
        f.sdk->Events->BurnDone(QStringLiteral("Write error"));
    });
    // The main thread handles events before it joins, so the layer's thread is never waited for
    // while its hand-over still needs the event loop.
    ASSERT_TRUE(WaitUntil([&] { return f.burner->FinishTimer()->isActive(); }));
    layer.join();
    EXPECT_TRUE(f.ProgressOnMainThread);
    // Four reports give five entries: 42.5 becomes 42, 43.5 becomes 44, the NaN becomes 0, and 100
    // is followed by a further 0.
    EXPECT_EQ(f.Progress, (QList<int>{42, 44, 0, 100, 0}));
    f.burner->FinishTimerTick();
    EXPECT_EQ(f.Done, QStringList{QStringLiteral("Write error")});
    EXPECT_EQ(f.burner->GetState(false), bsIdle);
}

// A write with verification passes through a check on the main thread that the written files open,
// a wait for the medium, and the comparison itself, which ends through the finish timer like a
// burn does. Files that differ are counted, not bytes: one changed byte and a longer file make 2.
TEST(BurnerState, VerificationCountsEveryDifferentFile)
{
    TBurnerFixture f;
    f.DataProject({QStringLiteral("same.txt"), QStringLiteral("changed.txt"), QStringLiteral("longer.txt")});
    // What the medium holds: one byte changed, and one file longer than its source.
    auto tree = std::make_shared<TLocalTree>();
    tree->Files[QStringLiteral("\\Album\\same.txt")] = f.dir.filePath(QStringLiteral("same.txt"));
    // Stored under another name, as writing to changed.txt would alter the project's own source
    // and make both sides equal again. The length is unchanged, so only comparing the contents can
    // find it.
    tree->Files[QStringLiteral("\\Album\\changed.txt")] = f.File(QStringLiteral("w-changed"), "chAnged.txt");
    tree->Files[QStringLiteral("\\Album\\longer.txt")] = f.File(QStringLiteral("w-longer"), "longer.txt and more");
    f.sdk->Tree = [tree](const QString&) {
        auto copy = std::make_unique<TLocalTree>();
        // Every opening gets its own tree, since the burner takes ownership and opens it more than
        // once. The map is copied at that moment, so an entry removed from tree later is missing
        // from the next opening.
        copy->Files = tree->Files;
        return copy;
    };
    f.burner->SetWriteFlags(wfJoliet | wfVerify | wfEject);
    f.burner->StartWrite();
    f.sdk->Events->BurnDone(QString());
    f.burner->FinishTimerTick();
    ASSERT_EQ(f.burner->GetState(false), bsWaitVerifyMedium);
    EXPECT_EQ(f.MediumChanges, 1);
    // An eject here would mean that the medium had to be reloaded; the eject that wfEject asks for
    // comes only after the comparison.
    EXPECT_EQ(f.sdk->Count(QStringLiteral("Eject")), 0) << "every written file could be opened";
    f.burner->ReadyTimerTick();
    ASSERT_EQ(f.burner->GetState(false), bsVerifying);
    EXPECT_EQ(f.LastText, QStringLiteral("Verifying data"));
    ASSERT_TRUE(WaitUntil([&] { return f.burner->FinishTimer()->isActive(); }));
    f.burner->FinishTimerTick();
    // The differences are reported through OnDone as the text of the operation, which still ends
    // normally in the idle state.
    EXPECT_EQ(f.Done, QStringList{QStringLiteral("Found 2 errors checking the written data.")});
    EXPECT_EQ(f.burner->GetState(false), bsIdle);
    EXPECT_EQ(f.sdk->Count(QStringLiteral("Eject")), 1);
    EXPECT_TRUE(f.Progress.contains(100));

    // A file missing on the medium: it is ejected and loaded again before the wait.
    tree->Files.remove(QStringLiteral("\\Album\\same.txt"));
    // The same project can be written again without being rebuilt.
    f.burner->StartWrite();
    f.sdk->Events->BurnDone(QString());
    f.burner->FinishTimerTick();
    EXPECT_EQ(f.sdk->Calls.mid(f.sdk->Calls.size() - 2), (QStringList{QStringLiteral("Eject"), QStringLiteral("Close")}));
    EXPECT_EQ(f.burner->GetState(false), bsWaitVerifyMedium);
    // Unlike writing, waiting for the medium can be aborted, and the burner is idle at once
    // without a finish tick.
    f.burner->Abort();
    EXPECT_EQ(f.burner->GetState(false), bsIdle);
}

// Aborting a comparison ends the operation for the caller immediately while the worker may still
// be busy with a file. The late end of that worker must not be taken for the end of the current
// operation.
TEST(BurnerState, CancelledVerificationEndsOnce)
{
    TBurnerFixture f;
    f.DataProject({QStringLiteral("a.txt"), QStringLiteral("b.txt")});
    auto gate = std::make_shared<TGate>();
    f.sdk->Tree = [&, gate](const QString&) {
        // The verification's run is held at its first file; the main thread's check is not.
        if (QThread::currentThread() != qApp->thread())
            gate->Wait();
        auto tree = std::make_unique<TLocalTree>();
        tree->Files[QStringLiteral("\\Album\\a.txt")] = f.dir.filePath(QStringLiteral("a.txt"));
        tree->Files[QStringLiteral("\\Album\\b.txt")] = f.dir.filePath(QStringLiteral("b.txt"));
        return tree;
    };
    f.burner->SetWriteFlags(wfJoliet | wfVerify);
    // Drives the burner from a write up to the running comparison. The gate stays open once
    // opened, so the second use of this runs through without being held.
    auto verify = [&] {
        f.burner->StartWrite();
        f.sdk->Events->BurnDone(QString());
        f.burner->FinishTimerTick();
        ASSERT_EQ(f.burner->GetState(false), bsWaitVerifyMedium);
        f.burner->ReadyTimerTick();
        ASSERT_EQ(f.burner->GetState(false), bsVerifying);
    };
    verify();
    // Only when the worker stands at the gate is it certain that Abort meets a run in progress and
    // not one that has yet to start.
    ASSERT_TRUE(WaitUntil([&] { return gate->Waiting(); }));
    f.burner->Abort();
    EXPECT_TRUE(f.burner->FinishTimer()->isActive());
    f.burner->FinishTimerTick();
    // Cancelling is reported with an empty text, just like success.
    EXPECT_EQ(f.Done, QStringList{QString()});
    EXPECT_EQ(f.burner->GetState(false), bsIdle);

    // The cancelled run ends at its next file; its own end changes nothing any more, and
    // the project may change meanwhile.
    f.burner->CreateProject(1);
    EXPECT_EQ(f.burner->Files().Count(), 0);
    gate->Open();
    ASSERT_TRUE(WaitUntil([&] { return !f.burner->VerifyThread()->Running(); }));
    // Delivers whatever the ended run may have queued for the main thread; without this the two
    // checks below would pass before it could do harm.
    QCoreApplication::processEvents();
    EXPECT_FALSE(f.burner->FinishTimer()->isActive());
    EXPECT_EQ(f.Done.size(), 1);

    // No stop request is left behind: the next verification compares every file.
    for (const char* name : {"a.txt", "b.txt"}) {
        QString target;
        f.burner->AddFile(f.dir.filePath(QLatin1String(name)), QStringLiteral("\\Album"), QString(), 0, target);
    }
    // Drops what the cancelled run reported, so that the 50 and 100 below, one step for each of
    // the two files, belong to the second run.
    f.Progress.clear();
    verify();
    ASSERT_TRUE(WaitUntil([&] { return f.burner->FinishTimer()->isActive(); }));
    f.burner->FinishTimerTick();
    EXPECT_EQ(f.Done, (QStringList{QString(), QString()}));
    EXPECT_TRUE(f.Progress.contains(50));
    EXPECT_TRUE(f.Progress.contains(100));
}

// No write flags are set, so this relies on the burner's defaults leading to an eject after the
// burn. The write itself succeeded, yet the failed eject must end the operation with the layer's
// text and not leave the burner stuck between two states.
TEST(BurnerState, FailingStepAfterTheWriteEndsTheOperation)
{
    TBurnerFixture f;
    f.DataProject({QStringLiteral("a.jpg")});
    f.burner->StartWrite();
    f.sdk->FailEject = QStringLiteral("Tray is locked");
    f.sdk->Events->BurnDone(QString());
    f.burner->FinishTimerTick();
    EXPECT_EQ(f.Done, QStringList{QStringLiteral("Tray is locked")});
    EXPECT_EQ(f.burner->GetState(false), bsIdle);
    EXPECT_FALSE(f.burner->ReadyTimer()->isActive());
}

TEST(BurnerState, ImportedSessionBecomesKindZeroEntries)
{
    TBurnerFixture f;
    // Has to be set before ImportSession, since the fake reports these files from within Prepare
    // when a session is to be imported.
    f.sdk->Session = {{QString(), QStringLiteral("top.txt"), 3}, {QStringLiteral("\\Album"), QStringLiteral("photo.jpg"), 1234.9}};
    f.DataProject({});
    f.burner->ImportSession(2);
    EXPECT_EQ(f.sdk->SessionToImport, 2);
    EXPECT_TRUE(f.burner->SessionImported());
    const TBurnerFiles& files = f.burner->Files();
    ASSERT_EQ(files.Count(), 2);
    // The session named top.txt first; the table is sorted by path, so \Album\photo.jpg comes
    // before \top.txt.
    EXPECT_EQ(files.Strings(0), QStringLiteral("\\Album\\photo.jpg"));
    EXPECT_EQ(files.Objects(0)->Kind, 0);
    // The layer reports sizes as floating point numbers. The fraction is cut off, not rounded:
    // 1234.9 gives 1234.
    EXPECT_EQ(files.Objects(0)->Size, 1234);
    EXPECT_EQ(files.Objects(0)->ISOName, QStringLiteral("PHOTO.JPG"));
    EXPECT_EQ(files.Strings(1), QStringLiteral("\\top.txt"));
    // The lookup ignores case and supplies the missing leading backslash.
    EXPECT_TRUE(f.burner->FileExists(QStringLiteral("Album\\PHOTO.jpg")));
    // Files reported outside an import are not the project's.
    f.sdk->Events->FileAdded(QString(), QStringLiteral("stray.txt"), QString(), QString(), 0, 1);
    EXPECT_EQ(files.Count(), 2);
    f.burner->ClearProject();
    // The reference taken before still shows the current content, as the table is emptied in
    // place.
    EXPECT_EQ(files.Count(), 0);
    EXPECT_FALSE(f.burner->SessionImported());
    // The layer has to be reset too, or its next Prepare would report the old session's files
    // again.
    EXPECT_EQ(f.sdk->SessionToImport, 0);
}

TEST(BurnerFiles, AddFileToFolderModes)
{
    TBurnerFixture f;
    f.DataProject({});
    const QString photo = f.File(QStringLiteral("photo.jpg"), "p");
    QString target;
    for (const char* expected : {"\\Album\\photo.jpg", "\\Album\\photo-2.jpg", "\\Album\\photo-3.jpg"}) {
        // Mode 2 keeps what is there and numbers the newcomer. The same source is added three
        // times and target returns the name actually used.
        f.burner->AddFile(photo, QStringLiteral("\\Album"), QString(), 2, target);
        EXPECT_EQ(target, QString::fromLatin1(expected));
    }
    // A name that already ends in a number counts on from it.
    f.burner->AddFile(photo, QStringLiteral("\\Album"), QStringLiteral("photo-2.jpg"), 2, target);
    EXPECT_EQ(target, QStringLiteral("\\Album\\photo-4.jpg"));

    // A folder without its leading backslash is made level by level from the root.
    f.sdk->Calls.clear();
    f.burner->AddFile(photo, QStringLiteral("Album\\2007"), QString(), 0, target);
    EXPECT_EQ(target, QStringLiteral("\\Album\\2007\\photo.jpg"));
    // The fake logs a folder as parent|name: first Album in \, then 2007 in \Album\. Album is
    // requested again although the project already has it.
    EXPECT_EQ(f.sdk->Calls, (QStringList{QStringLiteral("CreateDir:\\|Album"), QStringLiteral("CreateDir:\\Album\\|2007"),
                                         QStringLiteral("AddFile:\\Album\\2007\\photo.jpg")}));
    f.sdk->Calls.clear();
    f.burner->AddFile(photo, QStringLiteral("\\"), QString(), 0, target);
    EXPECT_EQ(f.sdk->Calls, QStringList{QStringLiteral("AddFile:\\photo.jpg")}) << "the root creates nothing";
}

TEST(BurnerFiles, ModeZeroReplacesOnlyAnOlderEntry)
{
    struct Case {
        const char* what;
        int mode;
        int secondSeconds; // the second source's time against the first one's 1000
        bool replaced;
    } cases[] = {
        {"mode 0, newer source", 0, 2000, true},
        {"mode 0, same age", 0, 1000, false},
        {"mode 0, older source", 0, 10, false},
        {"mode 1, older source", 1, 10, true},
    };
    for (const Case& c : cases) {
        TBurnerFixture f;
        f.DataProject({});
        QString target;
        // Both sources are added under one target name, so that only the mode and their ages
        // decide which of them stays.
        const QString first = f.DatedFile(QStringLiteral("first.jpg"), 1000);
        const QString second = f.DatedFile(QStringLiteral("second.jpg"), c.secondSeconds);
        f.burner->AddFile(first, QStringLiteral("\\Album"), QStringLiteral("photo.jpg"), c.mode, target);
        f.sdk->Calls.clear();
        // Other case and a trailing backslash still name the same target, \Album\photo.jpg.
        const QString error = ErrorOf([&] { f.burner->AddFile(second, QStringLiteral("\\album\\"), QStringLiteral("PHOTO.JPG"), c.mode, target); });
        const TBurnerFiles& files = f.burner->Files();
        ASSERT_EQ(files.Count(), 1) << c.what;
        if (c.replaced) {
            EXPECT_EQ(error, QString()) << c.what;
            EXPECT_EQ(files.Objects(0)->Source, second) << c.what;
            // The replacement brings its own spelling along; the one of the replaced entry is not
            // kept.
            EXPECT_EQ(files.Strings(0), QStringLiteral("\\album\\PHOTO.JPG")) << c.what;
            EXPECT_TRUE(f.sdk->Calls.contains(QStringLiteral("AddFile:\\album\\PHOTO.JPG"))) << c.what;
        } else {
            // The table refuses before the project is touched: both still agree.
            EXPECT_EQ(error, QStringLiteral("String list does not allow duplicates")) << c.what;
            EXPECT_EQ(files.Objects(0)->Source, first) << c.what;
            EXPECT_TRUE(f.sdk->Calls.isEmpty()) << c.what << " " << f.sdk->Calls.join(u' ').toStdString();
        }
    }
}

TEST(BurnerFiles, MissingSourceRaisesAndAddsNothing)
{
    TBurnerFixture f;
    f.DataProject({});
    f.sdk->Calls.clear();
    QString target;
    // Only that there is an error is checked, not its text.
    EXPECT_FALSE(ErrorOf([&] { f.burner->AddFile(f.dir.filePath(QStringLiteral("gone.jpg")), QStringLiteral("\\"), QString(), 0, target); }).isEmpty());
    EXPECT_EQ(f.burner->Files().Count(), 0);
    EXPECT_TRUE(f.sdk->Calls.isEmpty());
}

// Runs the comparing thread without a burner. A Cancel given while nothing runs must not stop the
// next run before its first file.
TEST(VerifyThread, StopRequestWithoutARunHasNoEffect)
{
    QTemporaryDir dir;
    TBurnerFiles files;
    auto tree = std::make_shared<TLocalTree>();
    for (const char* name : {"a", "b", "c", "d"}) {
        const QString path = dir.filePath(QLatin1String(name));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // More than one block, so the comparison has to go on after the first read and cope with a
        // last block of only 10 bytes.
        file.write(QByteArray(TVerifyThread::BlockSize + 10, name[0])); // two blocks each
        file.close();
        QFile::copy(path, path + QStringLiteral(".written"));
        auto entry = std::make_unique<TFileEntry>();
        entry->Source = path;
        entry->Path = u'\\' + QLatin1String(name);
        tree->Files[entry->Path] = path + QStringLiteral(".written");
        files.AddObject(u'\\' + QLatin1String(name), std::move(entry));
    }
    auto imported = std::make_unique<TFileEntry>();
    // Were this entry counted, five files would give steps of 20 percent instead of the 25
    // expected below.
    imported->Kind = 0; // never compared
    imported->Path = QStringLiteral("\\e");
    files.AddObject(QStringLiteral("\\e"), std::move(imported));

    TVerifyThread thread([tree](const QString&) {
        auto copy = std::make_unique<TLocalTree>();
        copy->Files = tree->Files;
        return copy;
    });
    std::mutex m;
    std::condition_variable cv;
    QList<int> progress;
    // Marks a run that has not ended yet; an ended one reports 0 or more errors, which is what the
    // wait below tests for.
    int result = -1;
    auto run = [&] {
        progress.clear();
        result = -1;
        thread.StartVerify(QString(), &files,
                           [&](TObject*, int p) {
                               std::lock_guard<std::mutex> g(m);
                               progress.append(p);
                           },
                           [&](TObject*, int errors) {
                               std::lock_guard<std::mutex> g(m);
                               result = errors;
                               cv.notify_all();
                           });
        // This wait handles no events, so the callbacks have to come straight from the worker
        // thread. That is why they lock m.
        std::unique_lock<std::mutex> g(m);
        return cv.wait_for(g, std::chrono::seconds(30), [&] { return result >= 0; });
    };
    thread.Cancel();
    ASSERT_TRUE(run());
    EXPECT_EQ(result, 0);
    EXPECT_EQ(progress, (QList<int>{25, 50, 75, 100}));
    const uint64_t first = thread.RunNumber();

    // A written file cut short and a source that cannot be read: two errors.
    QFile::resize(dir.filePath(QStringLiteral("b.written")), 5);
    QFile::remove(dir.filePath(QStringLiteral("c")));
    ASSERT_TRUE(run());
    EXPECT_EQ(result, 2);
    // a gives 25 and b 50; c fails on its source and does not advance the count, so d gives 75 and
    // 100 is never reached.
    EXPECT_EQ(progress, (QList<int>{25, 50, 75})) << "the unreadable file skips its progress";
    // Each start takes the next number, by which the end of an old run can be told from the
    // current one.
    EXPECT_EQ(thread.RunNumber(), first + 1);
}

TEST(BurnerFiles, AddFolderTakesTheMatchingFilesAndTheSubFolders)
{
    TBurnerFixture f;
    QTemporaryDir source;
    const auto write = [&](const QString& Name) {
        QDir().mkpath(QFileInfo(source.filePath(Name)).absolutePath());
        QFile file(source.filePath(Name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(Name.toUtf8());
    };
    // The folders have no dot in their names and are entered under *.* all the same; .hidden has
    // to be taken as well.
    for (const char* name : {"orvela.xml", "ov_lgk.swf", "images/scaled/1.jpg", "images/thumbs/1.thm", ".hidden"})
        write(QLatin1String(name));
    QDir().mkpath(source.filePath(QStringLiteral("audio")));
    QFile::link(source.filePath(QStringLiteral("orvela.xml")), source.filePath(QStringLiteral("link.xml")));

    // Without a data project nothing is added.
    EXPECT_EQ(ErrorOf([&] { f.burner->AddFolder(source.path(), QStringLiteral("*.*"), QStringLiteral("Diashow"), 1, true); }),
              QStringLiteral("No project created"));
    f.DataProject({});
    f.sdk->Calls.clear();
    f.burner->AddFolder(source.path(), QStringLiteral("*.*"), QStringLiteral("Diashow"), 1, true);
    QStringList paths;
    for (int i = 0; i < f.burner->Files().Count(); ++i)
        paths << f.burner->Files().Strings(i);
    // Slashes of the local paths turn into backslashes below the target folder, which gains its
    // leading one.
    EXPECT_EQ(paths, (QStringList{"\\Diashow\\.hidden", "\\Diashow\\images\\scaled\\1.jpg", "\\Diashow\\images\\thumbs\\1.thm",
                                  "\\Diashow\\orvela.xml", "\\Diashow\\ov_lgk.swf"}));
    // An empty folder is made on the disc too; a link is not followed.
    EXPECT_TRUE(f.sdk->Calls.contains(QStringLiteral("CreateDir:\\Diashow\\|audio")));
    EXPECT_FALSE(f.sdk->Calls.join(u' ').contains(QStringLiteral("link")));

    // Mode 1 replaces what is there; a mask and no recursion take only matching files.
    f.burner->AddFolder(source.path(), QStringLiteral("*.*"), QStringLiteral("Diashow"), 1, true);
    // The same five files replace themselves; with mode 0 their equal age would have been refused
    // as a duplicate.
    EXPECT_EQ(f.burner->Files().Count(), 5);
    f.burner->AddFolder(source.path(), QStringLiteral("OV_*.sw?"), QStringLiteral("\\Nur"), 1, false);
    // The mask matches without regard to case and picks only ov_lgk.swf, which makes five and one.
    EXPECT_EQ(f.burner->Files().Count(), 6);
    EXPECT_TRUE(f.burner->FileExists(QStringLiteral("\\Nur\\ov_lgk.swf")));
}
