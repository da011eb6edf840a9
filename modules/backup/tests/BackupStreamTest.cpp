// The backup container: written sets read back by an independent reader (a Python script
// written from the format's tables) and by the program's reader, with volumes so small
// that every kind of piece starts a volume; the text forms; deleting a set; volumes that
// belong to another set; damaged and crafted sets.

#include "modules/backup/BackupStream.h"

#include "platform/testing/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>

namespace {

// One object per set, in the order given; one run for all, as starting Python is slow.
QJsonArray ReadWithPython(const QStringList& FirstVolumes)
{
    // Blocks until the script ends, for at most 60 seconds. The checks here are EXPECT, as gtest's
    // ASSERT macros return without a value and so fit only void functions. After a failed run the
    // output may parse to an empty array, so callers check the size before they index.
    QProcess p;
    p.start(QStringLiteral("python3"),
            QStringList{testsupport::FixtureDir() + QStringLiteral("/read_backup_set.py")} + FirstVolumes);
    EXPECT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(p.readAllStandardOutput()).array();
}

QJsonObject ReadWithPython(const QString& FirstVolume)
{
    // On an empty array at(0) gives an undefined value and toObject() an empty object, so a failed
    // run shows up as missing fields, not as an access out of range.
    return ReadWithPython(QStringList{FirstVolume}).at(0).toObject();
}

// The same Size and Seed give the same bytes on every run, so expected data can be made again or
// kept without a fixture file.
QByteArray Bytes(int Size, quint32 Seed)
{
    QByteArray b(Size, Qt::Uninitialized);
    QRandomGenerator g(Seed);
    // Indexes 0, 7, 14 and so on take a random byte; the others take i / 13, so index 12 gives 0,
    // index 13 gives 1 and index 27 gives 2. The cast to char lets the value wrap from index 3328
    // on, where i / 13 reaches 256.
    for (int i = 0; i < Size; ++i)
        b[i] = char(i % 7 == 0 ? g.generate() : i / 13); // partly compressible
    return b;
}

QString Sha(const QByteArray& B)
{
    // toHex() gives lower-case digits, and the comparison with the script's digest is by exact
    // text.
    return QString::fromLatin1(QCryptographicHash::hash(B, QCryptographicHash::Sha256).toHex());
}

// One value of the test's stream.
struct TValue {
    enum { Begin, End, Text, Block } Kind;
    // Filled for Text only, as Data is for Block only; Begin and End leave both empty.
    QString Value;
    QByteArray Data;
};

// The order matters: WriteValues and ExpectReadBack both walk this list, and the comparison with
// the script goes by index.
std::vector<TValue> SampleValues()
{
    std::vector<TValue> v;
    v.push_back({TValue::Begin, {}, {}});
    v.push_back({TValue::Text, QStringLiteral("Zugspitze"), {}});
    v.push_back({TValue::Text, QStringLiteral("für"), {}});
    v.push_back({TValue::Block, {}, Bytes(300, 1)});
    // Above 255 characters, so it takes another tag than the short plain texts; TextsTakeTheirTags
    // checks that boundary.
    v.push_back({TValue::Text, QString(300, u'x'), {}});
    v.push_back({TValue::Text, QStringLiteral("Привет"), {}});
    v.push_back({TValue::Text, QString(), {}});
    // An empty block goes to the writer as a null stream and must come back as a null stream.
    v.push_back({TValue::Block, {}, {}});
    // Texts of 1, 6, 11 up to 56 characters alternate with blocks of 7, 18, 29 up to 128 bytes.
    // The uneven steps shift where a volume's end falls within a value.
    for (int i = 0; i < 12; ++i) {
        v.push_back({TValue::Text, QString(i * 5 + 1, QChar(u'a' + i)), {}});
        v.push_back({TValue::Block, {}, Bytes(7 + i * 11, 10 + i)});
    }
    // Must span several of the small volumes even when deflated: one byte in seven is random,
    // which makes 715 bytes that hardly shrink, more than the largest volume size of 640.
    v.push_back({TValue::Block, {}, Bytes(5000, 3)});
    v.push_back({TValue::End, {}, {}});
    return v;
}

// Writes the whole list and closes the set, so a writer can be passed here only once and its files
// are complete on return.
void WriteValues(TBackupStreamWriter& W, const std::vector<TValue>& Values)
{
    for (const TValue& v : Values) {
        switch (v.Kind) {
        case TValue::Begin:
            W.WriteListBegin();
            break;
        case TValue::End:
            W.WriteListEnd();
            break;
        case TValue::Text:
            W.WriteWideString(v.Value);
            break;
        case TValue::Block: {
            // Lives on the stack until the end of this case, so it outlasts the WriteStream call
            // that reads from it.
            TMemoryStream s(v.Data);
            W.WriteStream(v.Data.isEmpty() ? nullptr : &s);
            break;
        }
        }
    }
    W.Close();
}

// The reads are chosen by the expected kind, not by what the file holds, so R must stand at the
// start of the same list. A missing block ends only this function; the calling test goes on.
void ExpectReadBack(TBackupStreamReader& R, const std::vector<TValue>& Values)
{
    for (const TValue& v : Values) {
        switch (v.Kind) {
        case TValue::Begin:
            R.ReadListBegin();
            break;
        case TValue::End:
            // Asked before ReadListEnd, while the end mark is still unread.
            EXPECT_TRUE(R.IsListEnd());
            R.ReadListEnd();
            break;
        case TValue::Text:
            EXPECT_EQ(R.ReadString(), v.Value);
            break;
        case TValue::Block: {
            std::unique_ptr<TStream> s = R.ReadStream();
            if (v.Data.isEmpty()) {
                EXPECT_FALSE(s);
            } else {
                ASSERT_TRUE(s);
                // The buffer takes its length from the stream, so a block of the wrong length
                // fails in the comparison below and not in the read.
                QByteArray got(s->Size(), Qt::Uninitialized);
                s->ReadBuffer(got.data(), got.size());
                EXPECT_EQ(got, v.Data);
            }
            break;
        }
        }
    }
}

class BackupStreamTest : public ::testing::Test {
protected:
    QString Path(const QString& Name) const { return dir.filePath(Name); }
    // gtest builds a new fixture object for each test, so every test has its own folder and the
    // same file names can be used again. The folder is removed with the object.
    QTemporaryDir dir;
};

} // namespace

// Writes all sets first, has the script read them in one run, then checks each set's headers, its
// values as the script saw them, and its values as the program's reader returns them.
TEST_F(BackupStreamTest, TinyVolumesSplitAtEveryPieceAndReadBackTheSame)
{
    const std::vector<TValue> values = SampleValues();
    // Gathered over all sets: a single volume size need not place every kind of piece at the start
    // of a volume, only the whole range together must.
    std::set<QString> starts;
    struct TSet {
        bool Compress;
        int64_t Size;
        QString First;
        Guid Set;
    };
    std::vector<TSet> sets;
    for (bool compress : {false, true}) {
        // Thirteen sizes, 552, 559 and so on up to 636, each tried plain and compressed. Each step
        // moves the volume ends by 7 bytes against the same values.
        for (int64_t size = 552; size <= 640; size += 7) {
            // Every set is called backup.ovb and the writer refuses an existing file, so each
            // needs a folder of its own.
            const QString folder = Path(QStringLiteral("%1-%2").arg(compress).arg(size));
            QDir().mkpath(folder);
            TSet set{compress, size, folder + QStringLiteral("/backup.ovb"), {}};
            TBackupStreamWriter w(set.First, compress, size);
            // Taken from the writer, so that the identifier in each header can be compared with a
            // source outside the files.
            set.Set = w.SetIdentifier();
            WriteValues(w, values);
            sets.push_back(set);
        }
    }
    QStringList firsts;
    for (const TSet& s : sets)
        firsts << s.First;
    const QJsonArray all = ReadWithPython(firsts);
    // Stops here if the script failed, since the loop below pairs results with sets by index.
    ASSERT_EQ(size_t(all.size()), sets.size());
    for (size_t k = 0; k < sets.size(); ++k) {
        const TSet& set = sets[k];
        const bool compress = set.Compress;
        const int64_t size = set.Size;
        SCOPED_TRACE(qPrintable(set.First));
        const QJsonObject got = all[qsizetype(k)].toObject();
        for (const QJsonValue& s : got[QStringLiteral("starts")].toArray())
            starts.insert(s.toString());

        // A text is never split: one longer than a volume's room fills a fresh volume alone.
        std::set<int64_t> oversized;
        for (const QJsonValue& v : got[QStringLiteral("values")].toArray()) {
            const QJsonObject o = v.toObject();
            if (o[QStringLiteral("t")].toString() != QStringLiteral("text"))
                continue;
            // Tag 5 counts units of two bytes, the other text tags single bytes: a count of 6 is
            // 12 bytes under tag 5 and 6 under the others.
            const int64_t bytes = o[QStringLiteral("count")].toInteger() * (o[QStringLiteral("tag")].toInt() == 5 ? 2 : 1);
            // Only the exact size of header plus text is allowed above the limit, so an oversized
            // volume that also holds anything else still fails.
            if (BackupHeaderSize + bytes > size)
                oversized.insert(BackupHeaderSize + bytes);
        }

        // Headers: numbered in order, all of one set, naming the first volume and their
        // successor; no volume larger than asked but for such a text.
        const QJsonArray volumes = got[QStringLiteral("volumes")].toArray();
        // At least three volumes, so that the loop sees a first, a middle and a last one.
        ASSERT_GT(volumes.size(), 2);
        for (qsizetype i = 0; i < volumes.size(); ++i) {
            const QJsonObject h = volumes[i].toObject();
            EXPECT_EQ(h[QStringLiteral("magic")].toInteger(), 0x0032A9CE);
            EXPECT_EQ(h[QStringLiteral("version")].toInt(), 1);
            EXPECT_EQ(h[QStringLiteral("number")].toInt(), i + 1);
            EXPECT_EQ(h[QStringLiteral("set")].toString(), set.Set.ToString());
            EXPECT_EQ(h[QStringLiteral("first")].toString(), QStringLiteral("backup.ovb"));
            // The number in the header counts from 1 but the extension from 0: volume 2, at i = 1,
            // is backup.001.
            EXPECT_EQ(h[QStringLiteral("file")].toString(), i == 0 ? QStringLiteral("backup.ovb")
                                                                   : QStringLiteral("backup.%1").arg(i, 3, 10, QChar(u'0')));
            const QString next = h[QStringLiteral("next")].toString();
            if (i + 1 < volumes.size()) {
                EXPECT_EQ(next, volumes[i + 1].toObject()[QStringLiteral("file")].toString());
            } else {
                EXPECT_TRUE(next.isEmpty());
            }
            const int64_t volumeSize = h[QStringLiteral("size")].toInteger();
            EXPECT_TRUE(volumeSize <= size || oversized.count(volumeSize)) << volumeSize << " > " << size;
        }

        // The same values and bytes for the independent reader ...
        const QJsonArray read = got[QStringLiteral("values")].toArray();
        ASSERT_EQ(size_t(read.size()), values.size());
        for (size_t i = 0; i < values.size(); ++i) {
            const QJsonObject r = read[qsizetype(i)].toObject();
            const TValue& v = values[i];
            if (v.Kind == TValue::Text) {
                EXPECT_EQ(r[QStringLiteral("value")].toString(), v.Value);
            } else if (v.Kind == TValue::Block) {
                // The expected kind depends on the set's mode alone, so an empty block carries it
                // too; its count of 0 is what marks it as empty.
                EXPECT_EQ(r[QStringLiteral("kind")].toInt(), compress ? 7 : 8);
                EXPECT_EQ(r[QStringLiteral("count")].toInteger() > 0, !v.Data.isEmpty());
                if (!v.Data.isEmpty())
                    EXPECT_EQ(r[QStringLiteral("sha256")].toString(), Sha(v.Data));
            }
        }
        // ... and for the program's.
        TBackupStreamReader r(set.First);
        // The reader is given only the first volume's path and has to find the others through the
        // names in the headers.
        ExpectReadBack(r, values);
        // An equal count shows that the reader went on to the last volume and opened none a second
        // time.
        EXPECT_EQ(r.VolumesOpened(), volumes.size());
    }
    for (const char* kind : {"tag", "len1", "len4", "len8", "text", "chunk", "exactfill"})
        EXPECT_TRUE(starts.count(QString::fromLatin1(kind))) << kind << " never started a volume";
}

TEST_F(BackupStreamTest, VolumeSizesAndNames)
{
    {
        // 4 GiB is asked for and the writer brings it down to 2147483647, the largest signed
        // 32-bit number.
        TBackupStreamWriter w(Path(QStringLiteral("big.ovb")), false, int64_t(4) * 1024 * 1024 * 1024);
        EXPECT_EQ(w.VolumeSize(), 2147483647);
    }
    {
        // Without a limit everything stays in one file.
        TBackupStreamWriter w(Path(QStringLiteral("one.ovb")), false, 0);
        QByteArray data = Bytes(200000, 5);
        TMemoryStream s(data);
        w.WriteStream(&s);
        w.Close();
        EXPECT_EQ(w.VolumeCount(), 1);
        EXPECT_TRUE(TBackupVolumeHeader::ReadFrom(Path(QStringLiteral("one.ovb")))->NextVolume.isEmpty());
    }
    // Number 1 keeps the set's own extension; number n after it gets n - 1, padded to three
    // digits. Padding is a minimum width, so 1001 gives the four digits of 1000.
    EXPECT_EQ(BackupVolumeName(QStringLiteral("backup"), QStringLiteral(".ovb"), 1), QStringLiteral("backup.ovb"));
    EXPECT_EQ(BackupVolumeName(QStringLiteral("backup"), QStringLiteral(".ovb"), 2), QStringLiteral("backup.001"));
    EXPECT_EQ(BackupVolumeName(QStringLiteral("backup"), QStringLiteral(".ovb"), 1001), QStringLiteral("backup.1000"));

    // The writer refuses what is there and what is no file name.
    EXPECT_EQ(testsupport::ErrorOf([&] { TBackupStreamWriter(Path(QStringLiteral("one.ovb")), false, 0); }),
              QStringLiteral("file '%1' already exists").arg(Path(QStringLiteral("one.ovb"))));
    // The message holds the bare file name, while the messages on existing or missing files hold
    // the full path.
    EXPECT_EQ(testsupport::ErrorOf([&] { TBackupStreamWriter(Path(QStringLiteral("a|b.ovb")), false, 0); }),
              QStringLiteral("'a|b.ovb' is not valid filename"));
    EXPECT_EQ(testsupport::ErrorOf([&] { TBackupStreamReader(Path(QStringLiteral("none.ovb"))); }),
              QStringLiteral("file '%1' not exists").arg(Path(QStringLiteral("none.ovb"))));
    // The name itself is valid, but the writer does not make missing folders, so creating the file
    // fails.
    EXPECT_EQ(testsupport::ErrorOf([&] { TBackupStreamWriter(Path(QStringLiteral("no/such/x.ovb")), false, 0); }),
              QStringLiteral("can't create '%1'").arg(Path(QStringLiteral("no/such/x.ovb"))));
    // The second argument decides whether a plus sign is accepted; an empty name is refused even
    // when it is true.
    EXPECT_TRUE(IsValidFileName(QStringLiteral("a+b.ovb"), true));
    EXPECT_FALSE(IsValidFileName(QStringLiteral("a+b.ovb"), false));
    EXPECT_FALSE(IsValidFileName(QString(), true));
}

TEST_F(BackupStreamTest, TextsTakeTheirTags)
{
    // The expected tags fit a choice by size for texts beyond ASCII: 2 where UTF-8 is shorter than
    // UTF-16, else 5. "für" is 4 bytes against 6 and "€uro" 6 against 8, so both take 2; "日本" is 6
    // against 4, and "ü" ties at 2, so both take 5. Plain texts change from 3 to 4 above 255
    // characters.
    const struct {
        QString Text;
        int Tag;
    } cases[] = {{QString(255, u'a'), 3},       {QString(256, u'a'), 4},       {QStringLiteral("für"), 2},
                 {QStringLiteral("ü"), 5},       {QStringLiteral("Москва"), 5}, {QString(), 5},
                 {QStringLiteral("€uro"), 2},    {QStringLiteral("日本"), 5}};
    const QString file = Path(QStringLiteral("texts.ovb"));
    {
        TBackupStreamWriter w(file, false, 0);
        for (const auto& c : cases)
            w.WriteWideString(c.Text);
        w.Close();
    }
    const QJsonArray read = ReadWithPython(file)[QStringLiteral("values")].toArray();
    ASSERT_EQ(read.size(), qsizetype(std::size(cases)));
    // Both readers get the same file, so a wrong tag that the program's reader would accept from
    // its own writer still shows up in the script's result.
    TBackupStreamReader r(file);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const QJsonObject v = read[qsizetype(i)].toObject();
        EXPECT_EQ(v[QStringLiteral("tag")].toInt(), cases[i].Tag) << i;
        EXPECT_EQ(v[QStringLiteral("value")].toString(), cases[i].Text) << i;
        EXPECT_EQ(r.ReadString(), cases[i].Text) << i;
    }
    // Index 5 is the empty text: it is still written as a value, with tag 5 and a count of 0.
    EXPECT_EQ(read[5].toObject()[QStringLiteral("count")].toInt(), 0);
    // Past the end of the set.
    EXPECT_EQ(testsupport::ErrorOf([&] { r.ReadString(); }),
              QStringLiteral("The backup set ends too early: '%1' names no further volume.").arg(file));
}

namespace {

// A set of three volumes (or more) under Folder/backup.ovb.
QStringList WriteThreeVolumes(const QString& Folder, const QByteArray& Data)
{
    QDir().mkpath(Folder);
    // Each Folder can be used once per test, as the writer refuses a backup.ovb that exists. Data
    // must be large enough for the volume count the caller needs: 1200 bytes come to three volumes
    // at this limit.
    TBackupStreamWriter w(Folder + QStringLiteral("/backup.ovb"), false, 1000);
    TMemoryStream s(Data);
    w.WriteStream(&s);
    w.Close();
    QStringList names;
    // The count is read after Close, when the number of volumes is final; the paths are built from
    // the naming rule, first volume first.
    for (int i = 1; i <= w.VolumeCount(); ++i)
        names << Folder + u'/' + BackupVolumeName(QStringLiteral("backup"), QStringLiteral(".ovb"), i);
    return names;
}

// Changes only the next name and keeps the set identifier and number, so the volume still passes
// as part of its set. A failed ASSERT here leaves this function only, not the test that called it.
void PatchNextName(const QString& File, const QString& Next)
{
    QFile f(File);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    std::optional<TBackupVolumeHeader> h = TBackupVolumeHeader::Decode(f.read(BackupHeaderSize));
    ASSERT_TRUE(h);
    h->NextVolume = Next;
    // Reading the header moved the position behind it; without going back, the new header would
    // overwrite the data that follows.
    f.seek(0);
    f.write(h->Encode());
}

} // namespace

TEST_F(BackupStreamTest, DeleteBackupSetFollowsOnlyItsOwnVolumes)
{
    const QStringList three = WriteThreeVolumes(Path(QStringLiteral("a")), Bytes(1200, 7));
    ASSERT_EQ(three.size(), 3);
    const QString stranger = Path(QStringLiteral("a/unrelated.txt"));
    // The temporary object creates an empty file and closes it at the end of the statement.
    QFile(stranger).open(QIODevice::WriteOnly);
    // Starts from the second volume, not the first: the whole set has to go, including the volume
    // before the given one.
    EXPECT_TRUE(DeleteBackupSet(three[1]));
    for (const QString& f : three)
        EXPECT_FALSE(QFileInfo::exists(f)) << qPrintable(f);
    EXPECT_TRUE(QFileInfo::exists(stranger));

    // A file without the magic: nothing deleted.
    EXPECT_FALSE(DeleteBackupSet(stranger));
    EXPECT_TRUE(QFileInfo::exists(stranger));

    // A header whose next name leads out of the folder: nothing deleted.
    const QStringList crafted = WriteThreeVolumes(Path(QStringLiteral("b/set")), Bytes(1200, 8));
    // The set lies in b/set, so "../x" from there leads to this file.
    QFile outside(Path(QStringLiteral("b/x")));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    // The header is copied before the patch and carries the set's own identifier, so a foreign
    // identifier cannot be what saves this file; the refusal has to come from the name.
    outside.write(TBackupVolumeHeader::ReadFrom(crafted[0])->Encode()); // even one that would match
    outside.close();
    PatchNextName(crafted[0], QStringLiteral("../x"));
    EXPECT_FALSE(DeleteBackupSet(crafted[0]));
    for (const QString& f : crafted)
        EXPECT_TRUE(QFileInfo::exists(f));
    EXPECT_TRUE(QFileInfo::exists(Path(QStringLiteral("b/x"))));
    // The reader refuses it too, as soon as it opens the volume.
    EXPECT_EQ(testsupport::ErrorOf([&] { TBackupStreamReader r(crafted[0]); }),
              QStringLiteral("'%1' names its next volume '../x', which is no plain file name.").arg(crafted[0]));
}

TEST_F(BackupStreamTest, AVolumeOfAnotherSetIsAskedFor)
{
    const QByteArray data = Bytes(1500, 9);
    const QStringList own = WriteThreeVolumes(Path(QStringLiteral("own")), data);
    const QStringList other = WriteThreeVolumes(Path(QStringLiteral("other")), Bytes(1500, 10));
    const QString kept = Path(QStringLiteral("kept.001"));
    // The right second volume is set aside under another name and in another folder. QFile::copy
    // does not overwrite, so the original must be removed before the foreign volume can take its
    // place.
    ASSERT_TRUE(QFile::copy(own[1], kept));
    QFile::remove(own[1]);
    ASSERT_TRUE(QFile::copy(other[1], own[1]));

    // Answered with the right file: the reading goes on from it.
    {
        TBackupStreamReader r(own[0]);
        QStringList asked;
        // Both parameters are references: the handler gets the path of the rejected file, may put
        // another in its place, and says through Use whether to go on.
        r.OnWrongVolume = [&](QString& Name, bool& Use) {
            asked << Name;
            Name = kept;
            Use = true;
        };
        std::unique_ptr<TStream> s = r.ReadStream();
        ASSERT_TRUE(s);
        QByteArray got(s->Size(), Qt::Uninitialized);
        s->ReadBuffer(got.data(), got.size());
        // Complete data also shows that the third volume was found in the set's own folder,
        // although the second was read from the folder above it.
        EXPECT_EQ(got, data);
        // Exactly one question: the picked file was accepted and no later volume was taken for a
        // foreign one.
        EXPECT_EQ(asked, QStringList{own[1]});
    }
    // Declined: the reading ends with the error.
    {
        TBackupStreamReader r(own[0]);
        r.OnWrongVolume = [](QString&, bool& Use) { Use = false; };
        EXPECT_EQ(testsupport::ErrorOf([&] { r.ReadStream(); }),
                  QStringLiteral("'%1' is no volume of this backup set.").arg(own[1]));
    }
    // A missing volume is asked for first; the file picked then is read.
    {
        // Removes the foreign copy, so that no file is left under the second volume's name.
        QFile::remove(own[1]);
        TBackupStreamReader r(own[0]);
        r.OnRequestVolume = [&](QString& Name, bool& Use) {
            // The handler steps in only when the named file is missing; for a file that is there
            // it leaves both parameters as they came.
            if (!QFileInfo::exists(Name)) {
                Name = kept;
                Use = true;
            }
        };
        EXPECT_EQ(r.ReadStream()->Size(), data.size());
    }
}

TEST_F(BackupStreamTest, DamagedSetsFailWithTheReadersMessage)
{
    const QByteArray data = Bytes(3000, 11);
    // A file that is no backup.
    const QString text = Path(QStringLiteral("text.ovb"));
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(600, 'x'));
    }
    EXPECT_EQ(testsupport::ErrorOf([&] { TBackupStreamReader r(text); }),
              QStringLiteral("'%1' is no backup file.").arg(text));

    // The second of four volumes cut short.
    {
        QDir().mkpath(Path(QStringLiteral("cut")));
        TBackupStreamWriter w(Path(QStringLiteral("cut/backup.ovb")), false, 1000);
        TMemoryStream s(data);
        w.WriteStream(&s);
        w.Close();
        // With four or more volumes the second is not the last, so the reader has to read all of
        // it and go on from there.
        ASSERT_GE(w.VolumeCount(), 4);
        QFile second(Path(QStringLiteral("cut/backup.001")));
        ASSERT_TRUE(second.resize(800));
        // Built outside ErrorOf, as opening the set must still succeed: the first volume is whole,
        // and the damage is met only when the block's data is read.
        TBackupStreamReader r(Path(QStringLiteral("cut/backup.ovb")));
        EXPECT_EQ(testsupport::ErrorOf([&] { r.ReadStream(); }),
                  QStringLiteral("The backup set is damaged: '%1' is incomplete.").arg(Path(QStringLiteral("cut/backup.001"))));
    }
    // A changed byte inside a deflated block that inflate rejects. Raw deflate carries no
    // checksum, so only a change that breaks the stream can be told: here the first block
    // header of the stream is given the reserved block type.
    {
        const QString file = Path(QStringLiteral("flip.ovb"));
        {
            // No volume limit, so the block lies in one piece in a single file and the offset
            // below can be counted from the header.
            TBackupStreamWriter w(file, true, 0);
            TMemoryStream s(data);
            w.WriteStream(&s);
            w.Close();
        }
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // These fields take 10 bytes, so this is the first byte of the deflated data. Its bit 0
        // marks the last block and bits 1 and 2 hold the block type.
        const qint64 at = BackupHeaderSize + 10; // tag, kind, count
        f.seek(at);
        char c;
        f.getChar(&c);
        // getChar moved the position on by one, so it must be set back for the changed byte to
        // replace the one just read.
        f.seek(at);
        // 0x06 sets bits 1 and 2 whatever they were, which gives type 3, the reserved one, and
        // leaves the other bits as they are.
        f.putChar(char(c | 0x06));
        // Closing writes out the buffered byte before the reader opens the same file.
        f.close();
        TBackupStreamReader r(file);
        EXPECT_EQ(testsupport::ErrorOf([&] { r.ReadStreamInto(nullptr); }),
                  QStringLiteral("The backup set is damaged: '%1' holds no valid data here.").arg(file));
    }
}

// A crafted set whose volume names itself (or an earlier one) as the next would be read for
// ever; the reader says it is damaged instead.
TEST_F(BackupStreamTest, VolumesThatNameEachOtherInARingAreRefused)
{
    for (int back : {1, 2}) {
        SCOPED_TRACE(back);
        const QStringList three = WriteThreeVolumes(Path(QStringLiteral("ring%1").arg(back)), Bytes(1500, 5));
        ASSERT_GE(three.size(), 3);
        // With back = 1 this is three[1], the volume that gets patched; with back = 2 it is
        // three[0], the volume the reader began with.
        const QString target = three[2 - back]; // the volume itself, or the one before
        // Only the file name is stored, since a next name with a folder in it is refused for
        // another reason and the ring would go untested.
        PatchNextName(three[1], QFileInfo(target).fileName());
        TBackupStreamReader r(three[0]);
        // The first volume is intact, so the reader opens normally; the error comes once the block
        // needs more data than the first two volumes hold.
        const QString error = testsupport::ErrorOf([&] { r.ReadStream(); });
        EXPECT_EQ(error, QStringLiteral("The backup set is damaged: '%1' is named as a volume twice.").arg(target));
    }
}
