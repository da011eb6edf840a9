// The burner over the real burning layer: the Image Recorder's image judged by isoinfo and
// xorriso and verified, and libburn's "stdio:" drive written, verified and read back as an
// imported session.

#include "controls/burn/BurnerLib.h"

#include "FakeBurnSdk.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

using burntest::WaitUntil;
using namespace platform::burn;

namespace {

// Looks the tool up on the search path, so a test that needs it can skip on a machine without it.
bool Have(const char* Tool)
{
    return !QStandardPaths::findExecutable(QLatin1String(Tool)).isEmpty();
}

QByteArray Output(const QString& Program, const QStringList& Args)
{
    QProcess p;
    p.start(Program, Args);
    // A program that does not start, or runs for more than a minute, is recorded as a failure; the
    // test still goes on with whatever output there is.
    EXPECT_TRUE(p.waitForFinished(60000)) << Program.toStdString();
    return p.readAllStandardOutput();
}

// The files of an isoinfo listing with their folders, "/Album/x.jpg".
QStringList IsoinfoFiles(const QString& Output)
{
    QStringList files;
    QString dir;
    static const QRegularExpression header(QStringLiteral("^Directory listing of (.*)$"));
    // The first group is the first character of the mode column, 'd' for a folder; the second is
    // the name after the bracketed column, without trailing blanks. From "-r-xr-xr-x 1 0 0 5000
    // Jan 1 2007 [ 30 00] A.TXT;1 " it takes "-" and "A.TXT;1".
    static const QRegularExpression entry(QStringLiteral("^(.)\\S+\\s.*\\]\\s+(.*?)\\s*$"));
    for (const QString& line : Output.split(u'\n')) {
        if (auto m = header.match(line); m.hasMatch()) {
            dir = m.captured(1);
            continue;
        }
        auto m = entry.match(line);
        if (!m.hasMatch() || m.captured(1) == u'd')
            continue;
        QString name = m.captured(2);
        // ISO 9660 names can carry a version number, which the project's names lack, so ";1" is
        // cut off before comparing.
        if (name.endsWith(QLatin1String(";1")))
            name.chop(2);
        // No separator is added because the folder in the header line already ends in a slash.
        files.append(dir + name);
    }
    files.sort();
    return files;
}

QStringList XorrisoFiles(const QString& Image)
{
    QStringList files;
    const QString out = QString::fromUtf8(Output(QStringLiteral("xorriso"), {QStringLiteral("-indev"), Image, QStringLiteral("-find"),
                                                                         QStringLiteral("/"), QStringLiteral("-type"), QStringLiteral("f")}));
    for (QString line : out.split(u'\n', Qt::SkipEmptyParts)) {
        line = line.trimmed();
        // Paths are printed in single quotes and other lines are skipped. '/Album/x.jpg' has 14
        // characters with its quotes, so mid(1, 12) gives the bare path.
        if (line.startsWith(u'\'') && line.endsWith(u'\''))
            files.append(line.mid(1, line.size() - 2));
    }
    files.sort();
    return files;
}

// Three files chosen for their paths: a long name with umlauts and spaces, a folder inside a
// folder, and a file in the root. One index ties together a file's source, target and content.
struct TTree {
    QTemporaryDir dir;
    // Target folder and name of each file, and its content.
    struct File {
        QString Folder;
        QString Name;
        QByteArray Data;
    };
    QList<File> Files{
        {QStringLiteral("\\Album"), QStringLiteral("Ein sehr langer Dateiname mit Umlauten äöü und Leerzeichen aus dem Urlaub 2007.jpg"), QByteArray(300000, 'a')},
        {QStringLiteral("\\Album\\2007"), QStringLiteral("Straße in Köln.txt"), "Köln"},
        {QStringLiteral("\\"), QStringLiteral("Überblick.txt"), QByteArray(5000, 'u')},
    };

    // The sources have neutral names such as src0.bin, so a right name on the disc can only have
    // come from the project.
    QString Source(int I) const { return dir.filePath(QStringLiteral("src%1.bin").arg(I)); }
    // The root folder is itself a backslash and gets no second one: "\" gives "\Überblick.txt",
    // while "\Album\2007" needs the separator before its file name.
    QString Target(int I) const { return Files[I].Folder + (Files[I].Folder.endsWith(u'\\') ? QString() : QStringLiteral("\\")) + Files[I].Name; }
    // Targets as the tools list them.
    QStringList Listed() const
    {
        QStringList out;
        for (int i = 0; i < Files.size(); ++i)
            out.append(QString(Target(i)).replace(u'\\', u'/'));
        // Sorted like the lists read from the tools, since the order in which files are listed
        // does not matter.
        out.sort();
        return out;
    }

    void Write(int I, const QByteArray& Data) const
    {
        // WriteOnly empties an existing file, so writing to the same index again replaces the
        // source; the image test changes its sources this way.
        QFile f(Source(I));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Data);
    }
    void WriteAll() const
    {
        for (int i = 0; i < Files.size(); ++i)
            Write(i, Files[i].Data);
    }
    void AddTo(TKorBurner& Burner) const
    {
        for (int i = 0; i < Files.size(); ++i) {
            QString target;
            Burner.AddFile(Source(i), Files[i].Folder, Files[i].Name, 0, target);
            EXPECT_EQ(target, Target(i));
        }
    }
};

// No burning layer is passed in, so this burner works over the real one, unlike the fixtures built
// on a fake.
struct TRealBurner {
    TRealBurner() : burner(QString())
    {
        burner.OnDone = [this](TObject*, const QString& Error) { Done.append(Error); };
    }
    // Runs the timers' work as soon as a timer is started, up to the end of the operation.
    void RunToEnd()
    {
        // The end is recognised by Done growing, not by its being filled, so one burner can be run
        // to the end several times.
        const int before = int(Done.size());
        while (Done.size() == before) {
            // An operation may need several ticks: with verifying there is the end of the write,
            // the medium being ready and the end of the check. If no timer starts within a minute
            // the loop is left with a failure that names the state.
            ASSERT_TRUE(WaitUntil([&] { return burner.FinishTimer()->isActive() || burner.ReadyTimer()->isActive(); }, 60000))
                << "state " << int(burner.GetState(false));
            if (burner.FinishTimer()->isActive())
                burner.FinishTimerTick();
            else
                burner.ReadyTimerTick();
        }
    }
    TKorBurner burner;
    QStringList Done;
};

int Verify(const QString& Image, const TBurnerFiles& Files)
{
    TVerifyThread thread([](const QString& Device) { return OpenImageTree(Device); });
    // Zero errors is a valid result, so -1 stands for not finished. If the wait runs out, -1 is
    // returned and matches none of the counts the tests expect.
    std::atomic<int> result{-1};
    thread.StartVerify(Image, &Files, nullptr, [&](TObject*, int Errors) { result = Errors; });
    EXPECT_TRUE(WaitUntil([&] { return result >= 0; }));
    return result;
}

} // namespace

TEST(BurnerIso, ImageRecorderImageAsIsoinfoAndXorrisoSeeIt)
{
    if (!Have("isoinfo") || !Have("xorriso"))
        GTEST_SKIP() << "isoinfo or xorriso not installed (scripts/install-deps)";
    TTree tree;
    tree.WriteAll();
    const QString image = tree.dir.filePath(QStringLiteral("album.iso"));
    TRealBurner real;
    TKorBurner& burner = real.burner;
    burner.UseImageRecorder = true;
    // The image recorder comes after the drives, however many the machine has, so it is picked as
    // the last entry.
    const int count = burner.GetDeviceCount();
    burner.SelectDevice(count - 1);
    ASSERT_TRUE(burner.ImageRecorderSelected());
    burner.SetImageFileName(image);
    burner.CreateProject(1);
    burner.SetVolumeLabel(QStringLiteral("FOTOS_2007"));
    tree.AddTo(burner);
    burner.StartWrite();
    EXPECT_EQ(burner.GetState(false), bsWritingImage);
    real.RunToEnd();
    // Exactly one end was reported, and its error was empty.
    ASSERT_EQ(real.Done, QStringList{QString()});

    // isoinfo shows the Joliet names in Latin-1.
    const QString joliet = QString::fromLatin1(Output(QStringLiteral("isoinfo"), {QStringLiteral("-J"), QStringLiteral("-l"), QStringLiteral("-i"), image}));
    EXPECT_EQ(IsoinfoFiles(joliet), tree.Listed()) << joliet.toStdString();
    const QString info = QString::fromLatin1(Output(QStringLiteral("isoinfo"), {QStringLiteral("-d"), QStringLiteral("-i"), image}));
    EXPECT_TRUE(info.contains(QStringLiteral("Volume id: FOTOS_2007"))) << info.toStdString();
    EXPECT_EQ(XorrisoFiles(image), tree.Listed());

    // The image verifies; a copy made from sources with one byte changed and one file cut
    // short gives two errors against the project's files.
    EXPECT_EQ(Verify(image, burner.Files()), 0);
    const QString copy = tree.dir.filePath(QStringLiteral("copy.iso"));
    QByteArray changed = tree.Files[0].Data;
    // One byte in the middle changes while the size stays at 300000, so only a comparison of the
    // contents can find it. The third file, cut from 5000 to 4000 bytes, differs in length.
    changed[150000] = 'b';
    tree.Write(0, changed);
    tree.Write(2, tree.Files[2].Data.left(4000));
    TBurnerFiles original;
    for (int i = 0; i < burner.Files().Count(); ++i) {
        // The entries are copied before CreateProject starts a new list. The copies point to
        // ".orig" files, which receive the unchanged contents below, because the real sources now
        // hold the altered data.
        auto entry = std::make_unique<TFileEntry>(*burner.Files().Objects(i));
        entry->Source += QStringLiteral(".orig");
        original.AddObject(burner.Files().Strings(i), std::move(entry));
    }
    for (int i = 0; i < tree.Files.size(); ++i) {
        QFile f(tree.Source(i) + QStringLiteral(".orig"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(tree.Files[i].Data);
    }
    burner.SetImageFileName(copy);
    burner.CreateProject(1);
    tree.AddTo(burner);
    burner.StartWrite();
    real.RunToEnd();
    ASSERT_EQ(real.Done.last(), QString());
    // One error for the changed byte and one for the shortened file; the second file was left
    // alone and must match.
    EXPECT_EQ(Verify(copy, original), 2);
}

TEST(BurnerIso, WrittenFilesAreFoundWhateverTheCaseOfTheirPath)
{
    // The file table and the project ignore case: a file added to "\ALBUM" lies in the
    // folder "Album" made before it, and is still found there.
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("case.iso"));
    TRealBurner real;
    TKorBurner& burner = real.burner;
    burner.UseImageRecorder = true;
    burner.SelectDevice(burner.GetDeviceCount() - 1);
    burner.SetImageFileName(image);
    burner.CreateProject(1);
    QString target;
    // The same folders are spelled in three ways, so the second and third file must end up in
    // folders that already exist under another spelling.
    for (const auto& [folder, name] : {std::pair{"\\Album", "a.txt"}, std::pair{"\\ALBUM\\2007", "b.txt"}, std::pair{"\\album\\2007", "C.TXT"}}) {
        QFile f(dir.filePath(QLatin1String(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(name) + " data");
        f.close();
        burner.AddFile(f.fileName(), QLatin1String(folder), QString(), 0, target);
    }
    // The name was passed empty and is taken from the source file. The path comes back in the
    // spelling it was added with, not in that of the folder made first.
    EXPECT_EQ(target, QStringLiteral("\\album\\2007\\C.TXT"));
    burner.StartWrite();
    real.RunToEnd();
    ASSERT_EQ(real.Done, QStringList{QString()});
    EXPECT_EQ(Verify(image, burner.Files()), 0);
    EXPECT_NO_THROW(OpenImageTree(image)->OpenFile(QStringLiteral("\\ALBUM\\2007\\c.txt")));
    // A missing file is reported by an exception, which also shows that ignoring case does not
    // make any name match.
    EXPECT_THROW(OpenImageTree(image)->OpenFile(QStringLiteral("\\Album\\d.txt")), Exception);
}

TEST(BurnerIso, StdioDriveWrittenVerifiedAndImported)
{
    TTree tree;
    tree.WriteAll();
    const QString disc = tree.dir.filePath(QStringLiteral("disc.img"));
    // The drive list is shared by all burners, so it is kept here and put back at the end; the
    // block below makes sure the burner is gone by then.
    const QStringList saved = StdioDrives();
    SetStdioDrives({disc});
    {
        TRealBurner real;
        TKorBurner& burner = real.burner;
        const int count = burner.GetDeviceCount();
        ASSERT_GE(count, 1);
        // Real drives may come first, so the file added as a drive is taken from the end of the
        // list.
        burner.SelectDevice(count - 1);
        EXPECT_EQ(burner.DriveLetter(), QStringLiteral("stdio:") + disc);
        EXPECT_EQ(burner.GetState(true), bsIdleReady);
        burner.CreateProject(1);
        tree.AddTo(burner);
        burner.SetWriteFlags(wfJoliet | wfUnderrunProtection | wfVerify | wfEject);
        burner.StartWrite();
        real.RunToEnd();
        EXPECT_EQ(real.Done, QStringList{QString()}) << "written and verified";

        TBurnerMediumInfo medium;
        burner.GetMediumInfo(medium);
        EXPECT_EQ(medium.LastSession, 1);
        EXPECT_EQ(medium.MediumState, 2) << "appendable";
        // A new project starts empty, so all entries checked below come from the imported session.
        burner.CreateProject(1);
        burner.ImportSession(medium.LastSession);
        const TBurnerFiles& files = burner.Files();
        ASSERT_EQ(files.Count(), tree.Files.size());
        QStringList listed;
        for (int i = 0; i < files.Count(); ++i) {
            const TFileEntry& e = *files.Objects(i);
            EXPECT_EQ(e.Kind, 0);
            listed.append(QString(e.Path).replace(u'\\', u'/'));
            // The import may list files in another order, so each is matched by its Joliet name. A
            // name not found gives an index equal to the size, which the next check stops before
            // it is used.
            const int source = int(std::find_if(tree.Files.begin(), tree.Files.end(), [&](const TTree::File& f) { return f.Name == e.JolietName; }) - tree.Files.begin());
            ASSERT_LT(source, tree.Files.size()) << e.JolietName.toStdString();
            EXPECT_EQ(e.Size, tree.Files[source].Data.size());
            EXPECT_FALSE(e.ISOName.isEmpty());
        }
        listed.sort();
        EXPECT_EQ(listed, tree.Listed());
    }
    SetStdioDrives(saved);
}

TEST(BurnerIso, SecondActiveBurnerFails)
{
    // Braces are needed: with parentheses this line would declare a function and no burner would
    // exist. The first burner stays alive while the second is tried.
    TKorBurner first{QString()};
    try {
        TKorBurner second{QString()};
        FAIL() << "a second burner became active";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Only one instance of TFoxBurnerSDK can be active at a time"));
    }
}
