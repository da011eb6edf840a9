// The burning layer over libburn's "stdio:" drive and libisofs: the component rules,
// the project's checks, a grown image that still holds the files before it, erasing,
// and the image file written whole or not at all. xorriso judges the written trees.

#include "platform/burn/BurnSdk.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

using namespace platform::burn;

namespace {

// Records the events; Wait blocks until a job has ended.
class TEvents : public IBurnEvents {
public:
    // Flattens an event to "folder|Joliet name|ISO name|size" so that a test can compare whole
    // lists of strings. The UDF name and the date are not recorded.
    void FileAdded(const QString& FullPath, const QString& JolietName, const QString& ISOName, const QString& UDFName,
                   TDateTime DateTime, double Size) override
    {
        Added.append(FullPath + u'|' + JolietName + u'|' + ISOName + u'|' + QString::number(qint64(Size)));
    }
    void Process(double Percent, double, double, double, double) override
    {
        std::lock_guard<std::mutex> g(mutex);
        LastPercent = Percent;
    }
    // Both kinds of job end in the same flag, so a test has to wait for one job before it starts
    // the next.
    void EraseDone(const QString& Error) override { Done(Error); }
    void BurnDone(const QString& Error) override { Done(Error); }

    // The error of the job that ended; fails the test after 60 s.
    QString Wait()
    {
        std::unique_lock<std::mutex> g(mutex);
        // The predicate also covers a job that ended before Wait was called, since the flag is
        // already set and no notification is needed.
        EXPECT_TRUE(cv.wait_for(g, std::chrono::seconds(60), [&] { return ended; }));
        // Cleared so that the next Wait waits for the next job and doesn't return on this one's
        // end.
        ended = false;
        return error;
    }

    QStringList Added;
    // Starts outside the range of percentages, so a value of 100 can only come from a progress
    // event.
    double LastPercent = -1;

private:
    void Done(const QString& Error)
    {
        std::lock_guard<std::mutex> g(mutex);
        error = Error;
        ended = true;
        cv.notify_all();
    }
    std::mutex mutex;
    std::condition_variable cv;
    bool ended = false;
    QString error;
};

// Creates the folder if needed and returns the file's path. The QFile is closed, and its data
// flushed, on leaving the function, so the caller can use the path at once.
QString WriteFile(const QString& Dir, const QString& Name, const QByteArray& Data)
{
    QDir().mkpath(Dir);
    QFile f(Dir + u'/' + Name);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(Data);
    return f.fileName();
}

QByteArray ReadAll(ITree& Tree, const QString& Path)
{
    auto file = Tree.OpenFile(Path);
    // Asks for 16 bytes more than the file claims to hold, so a Read that delivers more than
    // Size() would show up in the comparison. For 13 bytes, 29 are requested and the result is cut
    // to the 13 that came.
    QByteArray data(int(file->Size()) + 16, '\0');
    data.resize(int(file->Read(data.data(), data.size())));
    return data;
}

// The paths xorriso lists in an image or a drive's file, sorted.
QStringList XorrisoFind(const QString& File)
{
    QProcess p;
    p.start(QStringLiteral("xorriso"), {QStringLiteral("-indev"), File, QStringLiteral("-find"), QStringLiteral("/"),
                                        QStringLiteral("-type"), QStringLiteral("f")});
    EXPECT_TRUE(p.waitForFinished(60000));
    QStringList paths;
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)) {
        QString l = line.trimmed();
        // xorriso prints paths in single quotes; '/two.txt' becomes /two.txt, which the tests can
        // compare directly.
        if (l.startsWith(u'\'') && l.endsWith(u'\''))
            l = l.mid(1, l.size() - 2);
        paths.append(l);
    }
    paths.sort();
    return paths;
}

bool HaveXorriso()
{
    return !QStandardPaths::findExecutable(QStringLiteral("xorriso")).isEmpty();
}

// A drive backed by a file in a temporary folder, with an active component listening through
// events. The members' order matters: file is built from dir, and sdk is declared after events so
// that it is destroyed first and doesn't outlive its listener.
class TStdioDrive {
public:
    // The earlier drive list is saved in the initializers, before the body replaces it, and the
    // destructor puts it back for the next test.
    TStdioDrive() : file(dir.filePath(QStringLiteral("disc.img"))), saved(StdioDrives())
    {
        SetStdioDrives({file});
        sdk->SetEvents(&events);
        sdk->SetActive(true);
    }
    ~TStdioDrive() { SetStdioDrives(saved); }

    void Select()
    {
        ASSERT_TRUE(sdk->GetDevices());
        ASSERT_GE(sdk->DeviceCount(), 1);
        // Device numbers start at 1, so the count itself names the last device, which is the
        // file-backed one.
        device = sdk->DeviceName(sdk->DeviceCount());
        sdk->SetDevice(device);
        // SetDevice is judged by the error it leaves behind, so LastError is read straight after
        // it.
        ASSERT_EQ(sdk->LastError(), errNone) << sdk->GetText(sdk->LastError()).toStdString();
    }

    // Writes the project to the drive and waits for the end.
    void Write()
    {
        sdk->SetSwitches(osJolietFileSystem);
        ASSERT_TRUE(sdk->Prepare()) << sdk->GetText(sdk->LastError()).toStdString();
        // Burn returning true only means that the job was started. Its outcome arrives through
        // BurnDone, where an empty text is success.
        ASSERT_TRUE(sdk->Burn()) << sdk->GetText(sdk->LastError()).toStdString();
        ASSERT_EQ(events.Wait(), QString());
    }

    QTemporaryDir dir;
    QString file;
    QStringList saved;
    TEvents events;
    std::unique_ptr<IBurnSdk> sdk = CreateBurnSdk();
    QString device;
};

} // namespace

TEST(BurnSdk, OneActiveInstanceAtATime)
{
    auto first = CreateBurnSdk();
    first->SetActive(true);
    ASSERT_TRUE(first->Active());
    auto second = CreateBurnSdk();
    // Caught by hand because the message is compared as well as the type. FAIL ends the test if
    // nothing is thrown.
    try {
        second->SetActive(true);
        FAIL() << "a second instance became active";
    } catch (const EBurnSdk& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Only one instance of TFoxBurnerSDK can be active at a time"));
    }
    // The refused activation must leave the second component inactive, not half switched on.
    EXPECT_FALSE(second->Active());
    // Destroying the active component is enough to free the place; no SetActive(false) is needed
    // before another may take it.
    first.reset();
    second->SetActive(true);
    EXPECT_TRUE(second->Active());
}

TEST(BurnSdk, InactiveComponentAndDeviceList)
{
    auto idle = CreateBurnSdk();
    EXPECT_FALSE(idle->GetDevices());
    EXPECT_EQ(idle->GetText(idle->LastError()), QStringLiteral("SDK DLL is not initialized"));
    idle.reset();

    TStdioDrive drive;
    ASSERT_TRUE(drive.sdk->GetDevices());
    const int count = drive.sdk->DeviceCount();
    ASSERT_GE(count, 1);
    EXPECT_EQ(drive.sdk->DeviceName(count), QStringLiteral("stdio:") + drive.file);
    // The nearest invalid numbers on both sides of the valid range 1 to count; with one device
    // these are 0 and 2.
    for (int outside : {0, count + 1}) {
        try {
            drive.sdk->DeviceName(outside);
            ADD_FAILURE() << outside;
        } catch (const EBurnSdk& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Devices index out of bounds"));
        }
    }
    QString vendor, product, revision;
    ASSERT_TRUE(drive.sdk->GetDeviceInformation(drive.sdk->DeviceName(count), vendor, product, revision));
    EXPECT_FALSE(vendor.isEmpty());
    EXPECT_LE(vendor.size(), 8);
    EXPECT_LE(product.size(), 16);
    EXPECT_LE(revision.size(), 4);
    // The pseudo-drive has no speeds and an empty file is a blank medium.
    drive.Select();
    EXPECT_TRUE(drive.sdk->IsDeviceReady());
    ASSERT_TRUE(drive.sdk->RefreshSpeedList());
    EXPECT_TRUE(drive.sdk->BurnSpeeds().isEmpty());
    TMediumInformation info;
    ASSERT_TRUE(drive.sdk->GetMediumInformation(info));
    EXPECT_EQ(info.MediumState, msBlank);
    EXPECT_EQ(info.LastSession, 0);
    EXPECT_GT(info.FreeSpace, 0);
}

TEST(BurnSdk, ProjectChecksNamesFoldersAndSources)
{
    TStdioDrive drive;
    const QString source = WriteFile(drive.dir.filePath(QStringLiteral("src")), QStringLiteral("a.txt"), "a");
    // Has to come before CreateProject, because it checks the error given when there is no project
    // at all.
    EXPECT_FALSE(drive.sdk->CreateDir(QStringLiteral("Album"), QStringLiteral("\\")));
    EXPECT_EQ(drive.sdk->LastError(), errNoProject);
    ASSERT_TRUE(drive.sdk->CreateProject(ptDataDisc));
    // An unknown type is refused, and the CreateDir that follows shows that a usable project is
    // still in place afterwards.
    EXPECT_FALSE(drive.sdk->CreateProject(9));
    ASSERT_TRUE(drive.sdk->CreateDir(QStringLiteral("Album"), QStringLiteral("\\")));
    EXPECT_TRUE(drive.sdk->CreateDir(QStringLiteral("ALBUM"), QStringLiteral("\\"))) << "an existing folder, any case";

    struct Case {
        const char* what;
        // The calls are stored and not run while the table is built, so LastError can be checked
        // right after the call it belongs to.
        std::function<bool()> call;
        int error;
    } cases[] = {
        {"empty name", [&] { return drive.sdk->CreateDir(QString(), QStringLiteral("\\")); }, errInvalidName},
        {"dot dot", [&] { return drive.sdk->CreateDir(QStringLiteral(".."), QStringLiteral("\\Album\\")); }, errInvalidName},
        {"slash", [&] { return drive.sdk->AddFile(source, QStringLiteral("\\"), QStringLiteral("a/b"), false, 0); }, errInvalidName},
        {"missing parent", [&] { return drive.sdk->CreateDir(QStringLiteral("x"), QStringLiteral("\\Nope\\")); }, errFolderNotFound},
        {"missing source", [&] { return drive.sdk->AddFile(source + QStringLiteral("-gone"), QStringLiteral("\\"), QStringLiteral("b"), false, 0); }, errSource},
        {"folder as source", [&] { return drive.sdk->AddFile(drive.dir.path(), QStringLiteral("\\"), QStringLiteral("b"), false, 0); }, errSource},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(c.call()) << c.what;
        EXPECT_EQ(drive.sdk->LastError(), c.error) << c.what;
        EXPECT_FALSE(drive.sdk->GetText(drive.sdk->LastError()).isEmpty()) << c.what;
    }
    // The folder was created as "Album" and is found as "\album\", so folder lookup ignores case
    // in AddFile too.
    ASSERT_TRUE(drive.sdk->AddFile(source, QStringLiteral("\\album\\"), QStringLiteral("a.txt"), false, 0));
    EXPECT_FALSE(drive.sdk->CreateDir(QStringLiteral("A.TXT"), QStringLiteral("\\Album\\"))) << "a file has that name";

    // Starts a new project of another type to show that PrepareISO turns down a type it doesn't
    // handle.
    ASSERT_TRUE(drive.sdk->CreateProject(ptVideoDVD));
    EXPECT_FALSE(drive.sdk->PrepareISO());
    EXPECT_EQ(drive.sdk->LastError(), errProjectType);
}

TEST(BurnSdk, GrownImageOnAStdioDriveKeepsTheFilesBeforeIt)
{
    if (!HaveXorriso())
        GTEST_SKIP() << "xorriso not installed (scripts/install-deps)";
    TStdioDrive drive;
    drive.Select();
    const QString src = drive.dir.filePath(QStringLiteral("src"));
    ASSERT_TRUE(drive.sdk->CreateProject(ptDataDisc));
    ASSERT_TRUE(drive.sdk->CreateDir(QStringLiteral("Album"), QStringLiteral("\\")));
    // The contents have different lengths, 13 and 14 bytes, which makes the sizes in the reported
    // events tell the files apart.
    ASSERT_TRUE(drive.sdk->AddFile(WriteFile(src, QStringLiteral("one.txt"), "first session"), QStringLiteral("\\Album\\"),
                                   QStringLiteral("one.txt"), false, 0));
    ASSERT_TRUE(drive.sdk->AddFile(WriteFile(src, QStringLiteral("old.txt"), "to be replaced"), QStringLiteral("\\"),
                                   QStringLiteral("old.txt"), false, 0));
    drive.Write();
    EXPECT_EQ(drive.events.LastPercent, 100);

    TMediumInformation info;
    ASSERT_TRUE(drive.sdk->GetMediumInformation(info));
    EXPECT_EQ(info.MediumState, msAppendable);
    EXPECT_EQ(info.Sessions, 1);
    EXPECT_EQ(info.LastSession, 1);
    EXPECT_EQ(info.LastSessionState, ssComplete);

    // The second session reads the first one in and replaces one file in it.
    ASSERT_TRUE(drive.sdk->CreateProject(ptDataDisc));
    // Without this the new session would not take in the earlier files. It is set after
    // CreateProject and before Write, whose Prepare uses it.
    drive.sdk->SetSessionToImport(1);
    ASSERT_TRUE(drive.sdk->AddFile(WriteFile(src, QStringLiteral("two.txt"), "second session"), QStringLiteral("\\"),
                                   QStringLiteral("two.txt"), false, 0));
    // Differs from "old.txt" only in case, so it must replace that file and not sit beside it.
    ASSERT_TRUE(drive.sdk->AddFile(WriteFile(src, QStringLiteral("new.txt"), "replaced"), QStringLiteral("\\"),
                                   QStringLiteral("OLD.TXT"), false, 0));
    drive.Write();
    // Sorting makes the comparison independent of the order of the events. "\" sorts before "|",
    // so the file in Album comes before the one in the root.
    drive.events.Added.sort();
    // Only the second write imports a session, so only its two files are listed. old.txt still
    // appears with its old 14 bytes, because reporting comes before the replacement.
    EXPECT_EQ(drive.events.Added, (QStringList{QStringLiteral("\\Album|one.txt|ONE.TXT|13"), QStringLiteral("|old.txt|OLD.TXT|14")}));

    auto tree = drive.sdk->OpenWrittenTree(drive.device);
    EXPECT_EQ(ReadAll(*tree, QStringLiteral("\\Album\\one.txt")), QByteArray("first session"));
    EXPECT_EQ(ReadAll(*tree, QStringLiteral("\\two.txt")), QByteArray("second session"));
    EXPECT_EQ(ReadAll(*tree, QStringLiteral("/OLD.TXT")), QByteArray("replaced"));
    // No node has this exact spelling any more, so the read succeeds through the case-insensitive
    // walk and must reach the new content.
    EXPECT_EQ(ReadAll(*tree, QStringLiteral("\\old.txt")), QByteArray("replaced")) << "the old file is gone, whatever the case";
    EXPECT_THROW(tree->OpenFile(QStringLiteral("\\gone.txt")), Exception);
    // The tree reads from the drive, so it is released before the component is switched off and
    // xorriso opens the same file.
    tree.reset();

    drive.sdk->SetActive(false);
    // An independent reader must see the same three files. Sorting goes by character code, which
    // puts capitals first: Album, OLD.TXT, two.txt.
    EXPECT_EQ(XorrisoFind(drive.file),
              (QStringList{QStringLiteral("/Album/one.txt"), QStringLiteral("/OLD.TXT"), QStringLiteral("/two.txt")}));
}

TEST(BurnSdk, ErasedStdioMediumIsBlank)
{
    TStdioDrive drive;
    drive.Select();
    ASSERT_TRUE(drive.sdk->CreateProject(ptDataDisc));
    ASSERT_TRUE(drive.sdk->AddFile(WriteFile(drive.dir.filePath(QStringLiteral("src")), QStringLiteral("a.txt"), "a"),
                                   QStringLiteral("\\"), QStringLiteral("a.txt"), false, 0));
    drive.Write();
    ASSERT_TRUE(drive.sdk->Erase(true)) << drive.sdk->GetText(drive.sdk->LastError()).toStdString();
    // Erasing runs as a job like burning, so the medium may be inspected only after EraseDone.
    EXPECT_EQ(drive.events.Wait(), QString());
    TMediumInformation info;
    ASSERT_TRUE(drive.sdk->GetMediumInformation(info));
    EXPECT_EQ(info.MediumState, msBlank);
    EXPECT_EQ(info.Sessions, 0);
    EXPECT_THROW(drive.sdk->OpenWrittenTree(drive.device), Exception);
    // Choosing a session is not checked here; the blank medium has none, and that comes out in
    // Prepare as errSessionNotFound.
    drive.sdk->SetSessionToImport(1);
    EXPECT_FALSE(drive.sdk->Prepare());
    EXPECT_EQ(drive.sdk->LastError(), errSessionNotFound);
}

TEST(BurnSdk, ImageFileIsReplacedOnlyByAWholeImage)
{
    TStdioDrive drive;
    const QString src = drive.dir.filePath(QStringLiteral("src"));
    ASSERT_TRUE(drive.sdk->CreateProject(ptDataDisc));
    ASSERT_TRUE(drive.sdk->AddFile(WriteFile(src, QStringLiteral("a.txt"), "content"), QStringLiteral("\\"),
                                   QStringLiteral("a.txt"), false, 0));
    // The call without a preceding PrepareISO is refused at once through the return value, so no
    // job starts and there is nothing to wait for.
    EXPECT_FALSE(drive.sdk->BuildISO(drive.dir.filePath(QStringLiteral("x.iso"))));
    EXPECT_EQ(drive.sdk->LastError(), errNotPrepared);
    ASSERT_TRUE(drive.sdk->PrepareISO());

    // A folder that does not exist: the job ends with the error, nothing is left behind.
    ASSERT_TRUE(drive.sdk->BuildISO(drive.dir.filePath(QStringLiteral("none/x.iso"))));
    // BuildISO itself returned true, so the missing folder is reported only through the event at
    // the end of the job.
    EXPECT_FALSE(drive.events.Wait().isEmpty());

    const QString image = WriteFile(drive.dir.path(), QStringLiteral("x.iso"), "old");
    // Runs without a second PrepareISO, so the prepared state has to survive the failed job above.
    ASSERT_TRUE(drive.sdk->BuildISO(image));
    EXPECT_EQ(drive.events.Wait(), QString());
    // Hidden files are included so that a leftover temporary file with a leading dot would be
    // noticed. The src folder isn't listed, because only files are asked for.
    EXPECT_EQ(QDir(drive.dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("x.iso")});
    auto tree = OpenImageTree(image);
    EXPECT_EQ(ReadAll(*tree, QStringLiteral("\\a.txt")), QByteArray("content"));
    // 40000 bytes reach past block 16 (bytes 32768 to 34815), so the file is long enough to hold a
    // descriptor there and must be refused for its content, not its length.
    EXPECT_THROW(OpenImageTree(WriteFile(drive.dir.path(), QStringLiteral("no.iso"), QByteArray(40000, 'x'))), Exception);
}
