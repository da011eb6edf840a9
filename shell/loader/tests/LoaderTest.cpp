// The loader: its payload found where the ELF image ends (as readelf sees it, stripped or
// not), payloads built by the packing side's Python builder unpacked, run and removed,
// refused payloads that write nothing, and its window that cannot be closed while it unpacks.

#include "shell/loader/LoaderPayload.h"
#include "shell/loader/LoaderRun.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Stdout comes first in the returned text and stderr after it, so a failing tool's message can be
// shown by the caller. A tool that cannot start or takes over 30 seconds is recorded as a failed
// expectation, and the caller carries on with whatever text there is.
QString RunTool(const QString& program, const QStringList& args, int* code = nullptr)
{
    QProcess p;
    p.start(program, args);
    EXPECT_TRUE(p.waitForFinished(30000)) << program.toStdString();
    if (code)
        *code = p.exitCode();
    return QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
}

// The end of the image by readelf's tables.
uint64_t ReadelfEnd(const QString& file)
{
    // With -W readelf puts each section and segment on one line, which both patterns below rely
    // on.
    const QString text = RunTool(QStringLiteral("readelf"), {QStringLiteral("-h"), QStringLiteral("-S"), QStringLiteral("-l"),
                                                         QStringLiteral("-W"), file});
    // Reads the decimal number after a label of the ELF header. A label that is not found captures
    // nothing and counts as 0, so its table then adds nothing to the end.
    auto number = [&](const char* label) {
        const QRegularExpression re(QString::fromLatin1(label) + QStringLiteral(":\\s+(\\d+)"));
        return re.match(text).captured(1).toULongLong();
    };
    // Each header table ends at its start plus entry size times entry count: 13 program headers of
    // 56 bytes starting at 64 end at 792. The section table often lies behind all section
    // contents, so the tables have to be counted too.
    uint64_t end = std::max<uint64_t>(number("Start of program headers") + number("Size of program headers") *
                                                                     number("Number of program headers"),
                            number("Start of section headers") + number("Size of section headers") *
                                                                     number("Number of section headers"));
    // Captures type, file offset and size, skipping the address. A line such as "[ 1] .interp
    // PROGBITS 0000000000000318 000318 00001c" gives an end of 0x318 + 0x1c = 0x334. The name is
    // optional because section 0 has none.
    const QRegularExpression section(
        QStringLiteral("\\]\\s+(?:\\S+\\s+)?([A-Z_0-9]+)\\s+[0-9a-f]{8,}\\s+([0-9a-f]+)\\s+([0-9a-f]+)"));
    int sections = 0;
    for (auto it = section.globalMatch(text); it.hasNext(); ++sections) {
        const auto m = it.next();
        // A NOBITS section such as .bss has a size but takes no bytes in the file; adding it would
        // put the end too far back.
        if (m.captured(1) != QStringLiteral("NOBITS"))
            end = std::max<uint64_t>(end, m.captured(2).toULongLong(nullptr, 16) + m.captured(3).toULongLong(nullptr, 16));
    }
    // The columns are type, offset, virtual address, physical address, size in the file and size
    // in memory. Only the offset and the size in the file are captured, as the memory size can be
    // larger than what is stored.
    const QRegularExpression segment(QStringLiteral(
        "\\n\\s+[A-Z_]+\\s+0x([0-9a-f]+)\\s+0x[0-9a-f]+\\s+0x[0-9a-f]+\\s+0x([0-9a-f]+)\\s+0x[0-9a-f]+"));
    int segments = 0;
    for (auto it = segment.globalMatch(text); it.hasNext(); ++segments) {
        const auto m = it.next();
        end = std::max<uint64_t>(end, m.captured(1).toULongLong(nullptr, 16) + m.captured(2).toULongLong(nullptr, 16));
    }
    // Shows that the patterns matched at all. If readelf's layout differed, the loops would find
    // nothing and the end would come from the header tables alone.
    EXPECT_GT(sections, 5);
    EXPECT_GT(segments, 3);
    return end;
}

// For a file that does not exist, open gives -1 and this is handed on as it is; the last check of
// the test below expects 0 for that case.
uint64_t OurEnd(const QString& file)
{
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY);
    const uint64_t end = ElfImageEndOfFile(fd);
    ::close(fd);
    return end;
}

// Compares the loader's own reckoning with readelf's for two images of different length, then
// repeats it with bytes appended.
TEST(LoaderImage, PayloadOffsetIsWhereReadelfSeesTheImageEnd)
{
    QTemporaryDir dir;
    const QString loader = QStringLiteral(LOADER_PATH);
    const QString stripped = dir.filePath(QStringLiteral("loader-stripped"));
    // With -o the result goes to a new file, so the built loader that the other tests use is left
    // alone.
    RunTool(QStringLiteral("strip"), {QStringLiteral("-o"), stripped, loader});
    for (const QString& file : {loader, stripped}) {
        SCOPED_TRACE(file.toStdString());
        const uint64_t end = OurEnd(file);
        EXPECT_EQ(end, ReadelfEnd(file));
        EXPECT_EQ(end, uint64_t(QFileInfo(file).size())); // as linked, nothing follows
    }
    // Stripping has to shorten the image; otherwise both passes of the loop would have checked the
    // same end.
    EXPECT_LT(OurEnd(stripped), OurEnd(loader));
    // An appended payload does not move it.
    QFile::copy(loader, dir.filePath(QStringLiteral("with")));
    QFile with(dir.filePath(QStringLiteral("with")));
    with.open(QIODevice::Append);
    with.write(QByteArray(5000, 'p'));
    // Closing flushes the 5000 bytes before OurEnd opens the file through a descriptor of its own.
    with.close();
    EXPECT_EQ(OurEnd(with.fileName()), OurEnd(loader));
    EXPECT_EQ(OurEnd(dir.filePath(QStringLiteral("none"))), 0u);
}

// Gives each test a work folder with three source files and an empty folder that serves as the
// loader's TMPDIR. Tests call Build to append a payload, Start to run the result, then look at the
// exit code, the script's record and what is left in that folder.
class LoaderRunTest : public ::testing::Test {
protected:
    LoaderRunTest()
    {
        tmp_ = work_.filePath(QStringLiteral("tmp"));
        QDir().mkpath(tmp_);
        record_ = work_.filePath(QStringLiteral("record.txt"));
        // The script finds its unpack folder through $0 and records it, the text of data/x.txt and
        // the byte count of empty.bin. The bare echo ends the line, since x.txt has no newline.
        // Exit code 7 is one the loader is not otherwise expected to give, so seeing it proves
        // that the script's code is passed on.
        Write(QStringLiteral("run.sh"), "#!/bin/sh\n"
                                        "d=$(dirname \"$0\")\n"
                                        "{ echo \"dir=$d\"; cat \"$d/data/x.txt\"; echo;"
                                        "  echo \"empty=$(wc -c < \"$d/empty.bin\")\"; } > \"$RECORD\"\n"
                                        "[ -n \"$LINK_TO\" ] && ln -s \"$LINK_TO\" \"$d/link\"\n"
                                        "exit 7\n");
        Write(QStringLiteral("x.txt"), "the data");
        Write(QStringLiteral("empty.bin"), "");
    }
    // The file is flushed and closed when f goes out of scope, so its contents are complete once
    // the name is returned.
    QString Write(const QString& name, const QByteArray& bytes)
    {
        QFile f(work_.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return f.fileName();
    }
    QString Src(const char* name) const { return work_.filePath(QString::fromLatin1(name)); }
    // The loader with a payload; extra: the builder's options.
    QString Build(const QStringList& files, const QStringList& extra = {})
    {
        // All builds share one output name. Removing the old file first means that a failed build
        // cannot leave an earlier payload to be run in its place.
        const QString out = work_.filePath(QStringLiteral("packed"));
        QFile::remove(out);
        int code = -1;
        // The builder takes its options first, then the loader, the output and the "name=source"
        // entries. The order of those entries gives the file indexes that --run and --size refer
        // to.
        const QString said = RunTool(QStringLiteral("python3"),
                                 QStringList{QStringLiteral(PAYLOAD_BUILDER)} + extra + QStringList{QStringLiteral(LOADER_PATH), out} + files,
                                 &code);
        EXPECT_EQ(code, 0) << said.toStdString();
        return out;
    }
    // Indexes are 0 for run.sh, 1 for data/x.txt and 2 for empty.bin. Together they cover the
    // script, a file in a subfolder and a file of no bytes.
    QStringList Standard() const
    {
        return {QStringLiteral("run.sh=") + Src("run.sh"), QStringLiteral("data/x.txt=") + Src("x.txt"),
                QStringLiteral("empty.bin=") + Src("empty.bin")};
    }
    // Runs the packed loader as a process of its own and returns its exit code; said receives only
    // stderr. The changed environment belongs to the child, so nothing carries over to later
    // tests.
    int Start(const QString& packed, QString* said = nullptr, bool windowed = false)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TMPDIR"), tmp_);
        env.insert(QStringLiteral("RECORD"), record_);
        // Qt's runtime folder stays out of the folder under watch.
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
        // Any display settings of the test machine are dropped, so the run without a window
        // behaves the same on a desktop and on a build server. The windowed run gets Qt's
        // offscreen platform instead.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        if (windowed)
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        if (!linkTo_.isEmpty())
            env.insert(QStringLiteral("LINK_TO"), linkTo_);
        p.setProcessEnvironment(env);
        p.start(packed, {});
        EXPECT_TRUE(p.waitForFinished(30000));
        if (said)
            *said = QString::fromLocal8Bit(p.readAllStandardError());
        return p.exitCode();
    }
    QStringList LeftInTmp() const
    {
        // Hidden and System are needed for a full listing: without them dot files, sockets and
        // links whose target is gone would be left out and the folder would look empty.
        return QDir(tmp_).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    }
    // Gives an empty string if the script never ran, because the file then cannot be opened.
    QString Recorded() const
    {
        QFile f(record_);
        f.open(QIODevice::ReadOnly);
        return QString::fromUtf8(f.readAll());
    }

    QTemporaryDir work_;
    QString tmp_;
    QString record_;
    QString linkTo_;
    QTemporaryDir runtime_;
};

// Both ways of running, without a display and with a window, must give the same record and exit
// code and leave nothing behind.
TEST_F(LoaderRunTest, UnpacksRunsAndRemovesEverything)
{
    for (bool windowed : {false, true}) {
        SCOPED_TRACE(windowed);
        // Without this the second pass could read the record of the first.
        QFile::remove(record_);
        const QString packed = Build(Standard(), {QStringLiteral("--title"), QStringLiteral("Holiday pictures")});
        QString said;
        EXPECT_EQ(Start(packed, &said, windowed), 7) << said.toStdString();
        const QStringList lines = Recorded().split(QLatin1Char('\n'));
        // The record splits into four parts, the last one empty after the final newline. The check
        // stops the test before lines that are not there are indexed.
        ASSERT_GE(lines.size(), 3) << Recorded().toStdString();
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("dir=") + tmp_ + QStringLiteral("/loader")));
        EXPECT_EQ(lines[1], QStringLiteral("the data"));
        EXPECT_EQ(lines[2], QStringLiteral("empty=0"));
        EXPECT_EQ(LeftInTmp(), QStringList());
    }
}

// The script leaves a link to an outside folder in its unpack folder. If the clean-up went through
// that link, keep.txt would be gone.
TEST_F(LoaderRunTest, ALinkLeftBehindIsRemovedNotFollowed)
{
    QTemporaryDir target;
    QFile keep(target.filePath(QStringLiteral("keep.txt")));
    keep.open(QIODevice::WriteOnly);
    keep.write("kept");
    keep.close();
    linkTo_ = target.path();
    EXPECT_EQ(Start(Build(Standard())), 7);
    EXPECT_TRUE(QFile::exists(keep.fileName()));
    EXPECT_EQ(LeftInTmp(), QStringList());
}

// Index 1 is data/x.txt, which holds plain text and cannot be started. The run still has to end
// with code 0, a message and an empty folder, within the 30 seconds Start allows. The missing
// record shows that run.sh was not run in its place.
TEST_F(LoaderRunTest, ADataFileToRunDoesNotHang)
{
    QString said;
    EXPECT_EQ(Start(Build(Standard(), {QStringLiteral("--run"), QStringLiteral("1")}), &said), 0);
    EXPECT_TRUE(said.contains(QStringLiteral("Cannot start"))) << said.toStdString();
    EXPECT_FALSE(QFile::exists(record_));
    EXPECT_EQ(LeftInTmp(), QStringList());
}

TEST_F(LoaderRunTest, RefusedPayloadsWriteNothing)
{
    const QString run = QStringLiteral("run.sh=") + Src("run.sh");
    // Starts with "=" so that a name can be put in front; used alone, it makes the entry with the
    // empty name.
    const QString data = QStringLiteral("=") + Src("x.txt");
    // Each row is one payload with a fault and a part of the message expected for it. With two
    // files the valid run indexes are 0 and 1, so 2 is the first one refused. In the wrapping row,
    // 4294967295 is 2^32 - 1: added to the 8 bytes of x.txt in 32 bits it would give 7 and seem to
    // fit.
    const struct {
        const char* what;
        QStringList files;
        QStringList options;
        const char* message;
    } rows[] = {
        {"header shorter than its table", {run, QStringLiteral("b") + data}, {QStringLiteral("--header-size"), QStringLiteral("527")}, "shorter than its file table"},
        {"header size beyond the file", {run}, {QStringLiteral("--header-size"), QStringLiteral("999999")}, "does not match"},
        {"header size below the fixed part", {run}, {QStringLiteral("--header-size"), QStringLiteral("12")}, "does not match"},
        {"run index = n", {run, QStringLiteral("b") + data}, {QStringLiteral("--run"), QStringLiteral("2")}, "no file to run"},
        {"run index far out", {run}, {QStringLiteral("--run"), QStringLiteral("100000")}, "no file to run"},
        {"no files", {}, {}, "shorter than its file table"},
        {"absolute name", {run, QStringLiteral("/tmp/evil") + data}, {}, "absolute name"},
        {"drive name", {run, QStringLiteral("C:\\evil") + data}, {}, "absolute name"},
        {"dot dot", {run, QStringLiteral("../evil") + data}, {}, "\"..\""},
        {"dot dot inside", {run, QStringLiteral("a\\..\\..\\evil") + data}, {}, "\"..\""},
        {"empty name", {run, data}, {}, "empty name"},
        {"size beyond the file", {run, QStringLiteral("b") + data}, {QStringLiteral("--size"), QStringLiteral("1:100000")}, "beyond its end"},
        {"sizes that wrap", {run, QStringLiteral("b") + data}, {QStringLiteral("--size"), QStringLiteral("1:4294967295")}, "beyond its end"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        QFile::remove(record_);
        QString said;
        EXPECT_EQ(Start(Build(row.files, row.options), &said), 1);
        EXPECT_TRUE(said.contains(QString::fromLatin1(row.message))) << said.toStdString();
        EXPECT_EQ(LeftInTmp(), QStringList());
        EXPECT_FALSE(QFile::exists(record_));
        // The absolute name points outside the watched folder, so LeftInTmp would not notice it.
        EXPECT_FALSE(QFile::exists(QStringLiteral("/tmp/evil")));
    }
    // Without a payload at all.
    QString said;
    // The copy keeps the execute permission, so it can be started, but nothing follows its image.
    QFile::copy(QStringLiteral(LOADER_PATH), work_.filePath(QStringLiteral("bare")));
    EXPECT_EQ(Start(work_.filePath(QStringLiteral("bare")), &said), 1);
    EXPECT_TRUE(said.contains(QStringLiteral("no payload")));
}

// First a is written as a file, then a/b needs a folder of that name. The error therefore comes
// when files are already on disk, unlike the payloads refused beforehand, and these have to be
// removed again without run.sh being started.
TEST_F(LoaderRunTest, AnUnpackErrorRemovesWhatWasWritten)
{
    QString said;
    EXPECT_EQ(Start(Build({QStringLiteral("run.sh=") + Src("run.sh"), QStringLiteral("a=") + Src("x.txt"),
                           QStringLiteral("a/b=") + Src("x.txt")}),
                    &said),
              1);
    EXPECT_TRUE(said.contains(QStringLiteral("is no folder"))) << said.toStdString();
    EXPECT_EQ(LeftInTmp(), QStringList());
    EXPECT_FALSE(QFile::exists(record_));
}

// In this process, with the window: it cannot be closed while it unpacks.
TEST_F(LoaderRunTest, TheWindowCannotBeClosedWhileUnpacking)
{
    const QString packed = Build(Standard(), {QStringLiteral("--title"), QStringLiteral("Holiday pictures")});
    // The loader runs inside the test process here, so the script takes over this process's
    // environment and not the one Start builds.
    qputenv("RECORD", record_.toLocal8Bit());
    TLoaderOptions options;
    options.Self = packed;
    options.Windowed = true;
    int seen = 0;
    // The form is checked after each file. A failed ASSERT leaves only this lambda, and a callback
    // that is never called would check nothing, which is why seen is compared with 3 afterwards.
    options.FileWritten = [&](TProgressForm* form, int index) {
        ASSERT_TRUE(form);
        ++seen;
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Holiday pictures"));
        EXPECT_EQ(form->lblProgress->text(), QStringLiteral("Entpacken / Unpacking..."));
        EXPECT_EQ(form->pbProgress->maximum(), 3);
        // The index counts from 0 and the bar shows files done, so the three calls see 1, 2 and 3
        // of 3.
        EXPECT_EQ(form->pbProgress->value(), index + 1);
        // Tries both ways out, a close request and the Escape key, before checking that the form
        // is still shown.
        form->close();
        QTest::keyClick(form, Qt::Key_Escape);
        EXPECT_TRUE(form->isVisible());
        // Index 1 is the middle of the three files, with the bar at 2 of 3. The picture is saved
        // only if the variable names a folder.
        if (index == 1) {
            const QImage shot = form->grab().toImage();
            const QByteArray dir = qgetenv("KARTIVA_SHOT_DIR");
            if (!dir.isEmpty())
                shot.save(QString::fromLocal8Bit(dir) + QStringLiteral("/loader.png"));
        }
    };
    QString message;
    EXPECT_EQ(RunLoader(options, message), 7) << message.toStdString();
    EXPECT_EQ(seen, 3);
    EXPECT_TRUE(Recorded().contains(QStringLiteral("the data")));
    qunsetenv("RECORD");
}

} // namespace
