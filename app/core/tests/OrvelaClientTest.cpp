// Host services: messages, progress, offline media and their remembered folders,
// thumbnails (judged by ImageMagick's identify), the duplicate hash and log-in.

#include "app/core/OrvelaClient.h"
#include "common/graphics/KorGraphics.h"
#include "model/DialogService.h"
#include "platform/registry/Registry.h"
#include "platform/testing/PictureFiles.h"
#include "platform/testing/TestSupport.h"

#include <QDate>
#include <QFileInfo>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <thread>
#include <tuple>

namespace {

// Drives one TOrvelaClient through the services it offers its callers and checks the answers, the
// prompts it raises and the bytes it writes. The fixture puts a scripted dialog service in place
// before it creates the client, so a test lists the expected prompts first, then calls the client,
// and TearDown fails the test if a prompt was unplanned or a planned one never came. Helpers write
// media folders and pictures into a temporary folder, collect a thumbnail from a memory stream and
// have an outside program judge it. The last fixture test also hands the client thumbnails
// prepared ahead and tells by marked bytes which one was served.
class TTestMedium : public TComObject<IOrvelaMedium> {
public:
    // These four fields are public so that a test can set up a medium before handing it to the
    // client. Two media in one test need different identifiers, because the identifier is also the
    // name of the file that marks a folder as belonging to the medium.
    int Id = 1;
    Guid Identifier = "{0A1B2C3D-0000-4000-8000-00000000000A}"_guid;
    uint8_t Type = mtFolder;
    QString Directory;

    // Only the id, identifier, type and directory answer with real values. The other getters give
    // fixed empty answers and the setters drop what they get, so a test cannot observe a change
    // the client makes to a medium through them.
    int GetId() override { return Id; }
    Guid GetIdentifier() override { return Identifier; }
    TDateTime GetModified() override { return 0; }
    void SetModified(TDateTime) override {}
    WordBool GetArchiveFlag() override { return 0; }
    void SetArchiveFlag(WordBool) override {}
    uint8_t GetMediumType() override { return Type; }
    void SetMediumType(int) override {}
    QString GetDirectory() override { return Directory; }
    void SetDirectory(const QString&) override {}
    QString GetLabel() override { return {}; }
    void SetLabel(const QString&) override {}
    int64_t GetUsedBytes() override { return 0; }
    void SetUsedBytes(int64_t) override {}
    int64_t GetFreeBytes() override { return 0; }
    void SetFreeBytes(int64_t) override {}
    Variant GetAttribute(const QString&) override { return {}; }
    void SetAttribute(const QString&, const Variant&) override {}
    ComPtr<IOrvelaPictures> GetPictures() override { return nullptr; }
    void Delete() override {}
    WordBool Lock() override { return 0; }
    void Unlock() override {}
};

// Builds a date-time as days since 30 December 1899 with the time of day as the fraction. For 14
// July 2024, 9:30:15 the day part is 45487 and the fraction is 34215000 / 86400000, so the result
// is about 45487.396. Dates before the base day would need another sum, as the fraction is always
// added.
TDateTime MakeTime(int y, int m, int d, int h, int n, int s, int ms)
{
    return double(QDate(1899, 12, 30).daysTo(QDate(y, m, d))) + (h * 3600000.0 + n * 60000.0 + s * 1000.0 + ms) / 86400000.0;
}

class OrvelaClientTest : public ::testing::Test {
protected:
    void SetUp() override { TOfflinePaths::SetTodayForTests(0); }
    // Runs while the fixture's members are still alive, so the dialog script can be judged here
    // for each test. The day override belongs to the class and not to an object, so it is put back
    // to 0 or a fixed day would carry over into the next test.
    void TearDown() override
    {
        TOfflinePaths::SetTodayForTests(0);
        EXPECT_TRUE(dialogs.Unexpected.isEmpty()) << dialogs.Unexpected.join(u'\n').toStdString();
        EXPECT_TRUE(dialogs.Finished());
    }

    // A folder that holds the medium's GUID-named file.
    QString MediumFolder(const QString& name, const TTestMedium& medium, bool withFile = true)
    {
        // The trailing slash belongs to the result: tests compare this string directly with the
        // path LocateMedium answers.
        const QString folder = dir.filePath(name) + u'/';
        QDir().mkpath(folder);
        // An empty file is enough, since only its name matters. With withFile false the folder
        // exists but does not identify itself as the medium's.
        if (withFile) {
            QFile f(folder + medium.Identifier.ToString());
            f.open(QIODevice::WriteOnly);
        }
        return folder;
    }

    // A picture file written through the imaging layer.
    QString Picture(const QString& name, int w, int h, bool alpha, const Guid& format)
    {
        QImage q(w, h, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        // Colours run across and down the picture, so neighbouring areas differ. With alpha asked
        // for, each pixel gets 128, which keeps the picture truly translucent and not merely
        // stored in a format with an alpha channel.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                q.setPixel(x, y, qRgba(x * 255 / w, y * 255 / h, 90, alpha ? 128 : 255));
        const QString file = dir.filePath(name);
        testsupport::WritePicture(file, q, format);
        return file;
    }

    struct TThumb {
        QByteArray Bytes;
        int ThumbDataSize = 0, DataSize = 0, Width = 0, Height = 0, Resolution = 0, Bits = 0;
    };
    // Asks the client for a thumbnail with fixed format, pixel format and compression; only size,
    // quality and kind vary. The prepared-thumbnail test relies on this: its parameters must equal
    // the ones passed here, or an offer would not match.
    TThumb Thumbnail(const QString& file, int size, bool highQuality = false, uint8_t kind = picSingle)
    {
        // The adapter owns the memory stream and frees it when the last reference goes. The raw
        // pointer is kept to read the bytes back, which must happen before the ComPtr leaves
        // scope.
        auto* memory = new TMemoryStream();
        ComPtr<IStream> stream(new TStreamAdapter(memory, TStreamOwnership::soOwned));
        TThumb t;
        client->CreateThumbnail(kind, file, Variant(), stream.Get(), size,
                                QStringLiteral("{b96b3cae-0728-11d3-9d7b-0000f81ef32e}"), 0x21808, 255,
                                ToWordBool(highQuality), t.ThumbDataSize, t.DataSize, t.Width, t.Height, t.Resolution,
                                t.Bits);
        t.Bytes = memory->Memory();
        return t;
    }

    // ImageMagick's view of a picture: "<format> <width> <height>".
    QString Identify(const QByteArray& bytes)
    {
        // The same file name is used for each call, so Truncate matters: a shorter thumbnail must
        // not keep the tail of a longer one before it.
        const QString file = dir.filePath(QStringLiteral("identify.bin"));
        QFile f(file);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
        f.close();
        QProcess p;
        p.start(QStringLiteral("identify"), {QStringLiteral("-format"), QStringLiteral("%m %w %h"), file});
        // If the program is absent or rejects the bytes, standard output stays empty and the
        // answer is an empty string, which then fails the comparison in the calling test.
        p.waitForFinished(30000);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }

    // The order of these members counts. The client is built last, after the registry scope and
    // the dialog service are in place, and is destroyed first, so it can still reach both while it
    // goes away.
    testsupport::ScopedRegistryDir registry;
    QTemporaryDir dir;
    TScriptedDialogService dialogs;
    TScopedDialogService scope{&dialogs};
    ComPtr<TOrvelaClient> client = TOrvelaClient::Create();
};

} // namespace

TEST_F(OrvelaClientTest, HashDateTimeVectors)
{
    const TDateTime t = MakeTime(2024, 7, 14, 9, 30, 15, 0);
    // year x 887503681 + month x 28629151 + day x 923521 + hour x 29791 + minute x 961 + second x 31 + size
    const uint32_t expected =
        uint32_t(2024u * 887503681u + 7u * 28629151u + 14u * 923521u + 9u * 29791u + 30u * 961u + 15u * 31u + 12345u);
    // The sum is far above 32 bits and wraps in unsigned arithmetic, which is well defined. The
    // client answers a signed int, so one side has to be cast before the two are compared.
    EXPECT_EQ(uint32_t(client->HashDateTime(QStringLiteral("a.jpg"), t, 12345)), expected);
    // Milliseconds, the name and the high 32 bits of the size do not count.
    EXPECT_EQ(client->HashDateTime(QStringLiteral("b.jpg"), MakeTime(2024, 7, 14, 9, 30, 15, 999), 12345),
              int(expected));
    // Adding 2^32 leaves the low 32 bits of the size at 12345, so the hash stays the same. One
    // second more, in the next check, adds 31 and must change it.
    EXPECT_EQ(client->HashDateTime(QStringLiteral("a.jpg"), t, 12345 + (int64_t(1) << 32)), int(expected));
    EXPECT_NE(client->HashDateTime(QStringLiteral("a.jpg"), MakeTime(2024, 7, 14, 9, 30, 16, 0), 12345),
              int(expected));
    // Even the zero date-time counts with its calendar parts: year 1899, month 12 and day 30 go
    // into the sum, so its hash is not 0.
    EXPECT_EQ(OrvelaHashDateTime(MakeTime(1899, 12, 30, 0, 0, 0, 0), 0),
              int(uint32_t(1899u * 887503681u + 12u * 28629151u + 30u * 923521u)));
}

TEST_F(OrvelaClientTest, ShowErrorSilentHandlerAndMessageBox)
{
    // Silent mode still records the text as the last message but asks nobody. No answer is
    // scripted here, so a message box would also show up as unexpected in TearDown.
    client->SetSilent(WordTrue);
    client->ShowError(QStringLiteral("hidden"));
    EXPECT_EQ(client->GetLastMessage(), QStringLiteral("hidden"));
    EXPECT_TRUE(dialogs.Asked.isEmpty());

    client->SetSilent(WordFalse);
    dialogs.ExpectMessage(mrOK);
    client->ShowError(QStringLiteral("Photoalbum is read-only."));
    EXPECT_EQ(dialogs.Asked, QStringList{QStringLiteral("message 1 Photoalbum is read-only.")});

    // The handler gets its context back as a plain pointer, so the list has to outlive the calls
    // that may reach it. Once a handler is set it takes the place of the message box, hence Asked
    // stays at the one entry from before.
    QStringList received;
    client->SetMessageHandler(
        [](void* context, IOrvelaClient*, const QString& text) { static_cast<QStringList*>(context)->append(text); },
        &received);
    client->ShowError(QStringLiteral("to the handler"));
    EXPECT_EQ(received, QStringList{QStringLiteral("to the handler")});
    EXPECT_EQ(dialogs.Asked.size(), 1);
}

TEST_F(OrvelaClientTest, StepProgressAfterCancelAnswersFalse)
{
    // The script cancels at the second step: the first answers true, the second false. The
    // cancellation then holds, so the later SetProgress answers false as well, and EndProgress
    // must still reach the dialog service.
    dialogs.CancelProgressAt(2);
    client->BeginProgress(QStringLiteral("Copy"), 3, WordTrue);
    EXPECT_TRUE(IsTrue(client->StepProgress()));
    EXPECT_FALSE(IsTrue(client->StepProgress()));
    EXPECT_FALSE(IsTrue(client->SetProgress(3)));
    client->EndProgress();
    EXPECT_EQ(dialogs.Log.first(), QStringLiteral("progress Copy 3 1"));
    EXPECT_EQ(dialogs.Log.last(), QStringLiteral("end progress"));
}

TEST_F(OrvelaClientTest, LocateFolderMedium)
{
    ComPtr<TTestMedium> medium(new TTestMedium());
    medium->Directory = MediumFolder(QStringLiteral("medium"), *medium);
    QString path;
    // The prompt flag is 1, yet no dialog is scripted: the folder holds the medium's file, so the
    // client must find it without asking.
    EXPECT_TRUE(IsTrue(client->LocateMedium(medium.Get(), 1, path)));
    EXPECT_EQ(path, medium->Directory);

    // The folder exists but lacks the GUID-named file: not found, and without the prompt
    // flag nobody is asked.
    ComPtr<TTestMedium> other(new TTestMedium());
    other->Id = 2;
    other->Identifier = "{0A1B2C3D-0000-4000-8000-00000000000B}"_guid;
    other->Directory = MediumFolder(QStringLiteral("other"), *other, false);
    EXPECT_FALSE(IsTrue(client->LocateMedium(other.Get(), 0, path)));
    // The path still held the first medium's folder, so this shows that a failed search clears it
    // and does not leave the old value behind.
    EXPECT_TRUE(path.isEmpty());
}

TEST_F(OrvelaClientTest, RequestedMediumIsRememberedAndARefusalHolds)
{
    ComPtr<TTestMedium> medium(new TTestMedium());
    medium->Type = mtRemovable;
    // The recorded directory exists but has no file named after the medium, so the client has to
    // ask. The scripted answer is a folder that does have it.
    medium->Directory = QStringLiteral("/");
    const QString moved = MediumFolder(QStringLiteral("moved"), *medium);

    dialogs.ExpectMedium(moved);
    QString path;
    EXPECT_TRUE(IsTrue(client->LocateMedium(medium.Get(), 1, path)));
    EXPECT_EQ(path, moved);
    // Found again in the remembered folder, without asking.
    EXPECT_TRUE(IsTrue(client->LocateMedium(medium.Get(), 1, path)));
    EXPECT_EQ(path, moved);

    // A second medium with its own id and identifier, so neither the folder remembered for the
    // first nor its answer applies to it.
    ComPtr<TTestMedium> lost(new TTestMedium());
    lost->Id = 7;
    lost->Type = mtRemovable;
    lost->Identifier = "{0A1B2C3D-0000-4000-8000-00000000000C}"_guid;
    dialogs.ExpectMedium(QString()); // declined
    EXPECT_FALSE(IsTrue(client->LocateMedium(lost.Get(), 1, path)));
    EXPECT_FALSE(IsTrue(client->LocateMedium(lost.Get(), 1, path))); // not asked again
    // A refusal lasts until it is reset. Only after this call may the client ask again, which is
    // why a second declined answer is scripted just below.
    client->ResetRefusedMedia();
    dialogs.ExpectMedium(QString());
    EXPECT_FALSE(IsTrue(client->LocateMedium(lost.Get(), 1, path)));
    // Three prompts in all: one for the moved medium and two for the lost one, before and after
    // the reset. The other two calls were answered without asking.
    EXPECT_EQ(dialogs.Asked.count(QStringLiteral("medium")), 3);
}

TEST_F(OrvelaClientTest, RememberedFoldersExpireAfterThirtyDays)
{
    const int today = 45000;
    TOfflinePaths::SetTodayForTests(today);
    {
        // Entries are numbered values holding identifier, folder and day, parted by tabs. The set
        // covers a folder exactly 30 days old, one a day older, a repeated folder, a malformed
        // entry and one behind a missing number 4.
        TRegistry reg;
        reg.SetRootKey(HKEY_CURRENT_USER);
        ASSERT_TRUE(reg.OpenKey(QString::fromLatin1(SOfflinePathsKey), true));
        const QString g = QStringLiteral("{0A1B2C3D-0000-4000-8000-00000000000A}");
        reg.WriteString(QStringLiteral("0"), g + QStringLiteral("\t/media/a/\t%1").arg(today - 30));
        reg.WriteString(QStringLiteral("1"), g + QStringLiteral("\t/media/b/\t%1").arg(today - 31));
        reg.WriteString(QStringLiteral("2"), g + QStringLiteral("\t/media/a/\t%1").arg(today - 2)); // same again
        reg.WriteString(QStringLiteral("3"), QStringLiteral("broken"));
        reg.WriteString(QStringLiteral("5"), g + QStringLiteral("\t/media/c/\t%1").arg(today)); // after a gap
        reg.CloseKey();
    }
    {
        // Reading stops at the gap, skips the malformed entry and keeps a repeated folder once, so
        // /media/c/ is missing. The 31-day-old folder is still listed here; it is dropped from the
        // registry only by the time this object has gone, which is why it has its own block.
        TOfflinePaths paths(30);
        EXPECT_EQ(paths.PathNames(QStringLiteral("{0A1B2C3D-0000-4000-8000-00000000000A}")),
                  (QStringList{QStringLiteral("/media/a/"), QStringLiteral("/media/b/")}));
    }
    TRegistry reg;
    reg.SetRootKey(HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKeyReadOnly(QString::fromLatin1(SOfflinePathsKey)));
    // The first entry survives at exactly 30 days and keeps its own date; the later duplicate
    // dated two days ago does not renew it.
    EXPECT_EQ(reg.ReadString(QStringLiteral("0")),
              QStringLiteral("{0A1B2C3D-0000-4000-8000-00000000000A}\t/media/a/\t%1").arg(today - 30));
    EXPECT_FALSE(reg.ValueExists(QStringLiteral("1")));
}

TEST_F(OrvelaClientTest, ThumbnailOfALargeJpeg)
{
    const QString file = Picture(QStringLiteral("big.jpg"), 4000, 3000, false, ImageFormatJPEG);
    // Both quality settings must give the same size and facts. The longer side becomes 160 and the
    // other follows: 160 * 3000 / 4000 = 120. The two data sizes count unpacked pixels at 3 bytes
    // each, 36000000 and 57600, not the encoded bytes in the stream.
    for (bool hq : {false, true}) {
        const TThumb t = Thumbnail(file, 160, hq);
        EXPECT_EQ(Identify(t.Bytes), QStringLiteral("JPEG 160 120")) << hq;
        EXPECT_EQ(t.Width, 4000);
        EXPECT_EQ(t.Height, 3000);
        EXPECT_EQ(t.Bits, 24);
        EXPECT_EQ(t.DataSize, 4000 * 3000 * 3);
        EXPECT_EQ(t.ThumbDataSize, 160 * 120 * 3);
    }
}

TEST_F(OrvelaClientTest, ThumbnailEdgeCases)
{
    // The width truncates to 0: nothing is written, the picture's facts are answered.
    const TThumb narrow = Thumbnail(Picture(QStringLiteral("narrow.png"), 1, 400, false, ImageFormatPNG), 160);
    // The height shrinks from 400 to 160, so the width would be 1 * 160 / 400 = 0.4.
    EXPECT_TRUE(narrow.Bytes.isEmpty());
    EXPECT_EQ(narrow.ThumbDataSize, 0);
    EXPECT_EQ(narrow.Height, 400);

    // A picture with alpha gets a PNG thumbnail whatever format was asked for.
    const TThumb alpha = Thumbnail(Picture(QStringLiteral("alpha.png"), 320, 200, true, ImageFormatPNG), 160);
    EXPECT_EQ(Identify(alpha.Bytes), QStringLiteral("PNG 160 100"));

    // A video gets a frame of the clip at the thumbnail size, in the asked format; another
    // file its icon; the picture facts stay 0. A series picture is no file: nothing.
    const QString clip = dir.filePath(QStringLiteral("clip.avi"));
    // A three-frame test clip is made on the spot. The path is filled in before the text is split
    // at blanks, so the temporary path must contain none. Both the wait and the exit code are
    // asserted, as the checks below need a real clip.
    QProcess gst;
    gst.start(QStringLiteral("gst-launch-1.0"),
              QStringLiteral("-q videotestsrc num-buffers=3 pattern=red ! video/x-raw,width=320,height=240 ! jpegenc ! "
                             "avimux ! filesink location=%1")
                  .arg(clip)
                  .split(u' '));
    ASSERT_TRUE(gst.waitForFinished(20000));
    ASSERT_EQ(gst.exitCode(), 0);
    const TThumb video = Thumbnail(clip, 160, false, picVideo);
    EXPECT_EQ(Identify(video.Bytes), QStringLiteral("JPEG 160 120"));
    EXPECT_GT(video.ThumbDataSize, 0);
    // The facts are summed so that one check covers four of them.
    EXPECT_EQ(video.Width + video.Height + video.DataSize + video.Bits, 0);
    QFile notes(dir.filePath(QStringLiteral("notes.txt")));
    notes.open(QIODevice::WriteOnly);
    notes.write("text");
    notes.close();
    EXPECT_TRUE(Identify(Thumbnail(notes.fileName(), 160, false, picOtherFile).Bytes).startsWith(QLatin1String("PNG ")));
    EXPECT_TRUE(Thumbnail(clip, 160, false, picMulti).Bytes.isEmpty());

    // An unreadable picture fails.
    auto* memory = new TMemoryStream();
    ComPtr<IStream> stream(new TStreamAdapter(memory, TStreamOwnership::soOwned));
    int a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
    QFile junk(dir.filePath(QStringLiteral("junk.jpg")));
    junk.open(QIODevice::WriteOnly);
    junk.write("not a picture");
    junk.close();
    // The name ends in .jpg but the content is no picture, so the failure must come from reading
    // the content. It reaches the caller as an exception, not as an empty thumbnail.
    EXPECT_THROW(client->CreateThumbnail(picSingle, junk.fileName(), Variant(), stream.Get(), 160, QString(), 0, 0,
                                         WordFalse, a, b, c, d, e, f),
                 Exception);
}

// Pictures are opened through the graphics engine's codecs, so a run-length BMP (which the
// engine reads itself) has its facts and a thumbnail.
TEST_F(OrvelaClientTest, PicturesAreReadThroughTheEngineCodecs)
{
    // 4 x 2 pixels, 8 bits, RLE8: the bottom row of colour 0, the top row of colour 1.
    const QByteArray rle("\x04\x00\x00\x00\x04\x01\x00\x01", 8);
    QByteArray bmp("BM");
    auto le32 = [&bmp](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bmp.append(char((v >> (8 * i)) & 0xFF));
    };
    auto le16 = [&bmp](uint16_t v) { bmp.append(char(v & 0xFF)).append(char(v >> 8)); };
    // The header is written field by field with the low byte first. The file size is 14 + 40 + 8 +
    // 8 = 70 bytes, and the pixel data starts at 62, behind the two headers and the palette of two
    // entries.
    le32(14 + 40 + 8 + uint32_t(rle.size()));
    le32(0);
    le32(14 + 40 + 8);
    le32(40);
    le32(4);
    le32(2);
    le16(1);
    le16(8);
    le32(1); // RLE8
    le32(uint32_t(rle.size()));
    le32(3780);
    le32(3780);
    le32(2);
    le32(0);
    // The explicit length is needed because the data contains zero bytes, which would end a plain
    // C string early.
    bmp.append(QByteArray("\x00\x00\xFF\x00\xFF\x00\x00\x00", 8)); // red, blue
    bmp.append(rle);
    const QString file = dir.filePath(QStringLiteral("rle.bmp"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bmp);
    f.close();

    int size = 0, w = 0, h = 0, res = 0, bits = 0;
    client->GetImageInfo(picSingle, file, size, w, h, res, bits);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(bits, 8);
    // The size is that of the unpacked pixels, 4 * 2 at one byte each. The run-length data also
    // happens to take 8 bytes, so this value alone does not tell the two apart.
    EXPECT_EQ(size, 8);
    const TThumb t = Thumbnail(file, 160);
    // A picture smaller than the asked size is scaled up: 4 x 2 becomes 160 x 80.
    EXPECT_EQ(Identify(t.Bytes), QStringLiteral("JPEG 160 80"));
    EXPECT_EQ(t.Width, 4);
    EXPECT_EQ(t.ThumbDataSize, 160 * 80); // in the picture's own 8-bit layout
}

TEST_F(OrvelaClientTest, ImageInfo)
{
    int size = 0, w = 0, h = 0, res = 0, bits = 0;
    client->GetImageInfo(picSingle, Picture(QStringLiteral("i.png"), 30, 20, true, ImageFormatPNG), size, w, h,
                         res, bits);
    EXPECT_EQ(w, 30);
    EXPECT_EQ(h, 20);
    EXPECT_EQ(bits, 32);
    EXPECT_EQ(size, 30 * 20 * 4);
    // The name points to no picture at all. For a video the client must not try to open it, and
    // must overwrite the width of 30 left from the call before.
    client->GetImageInfo(picVideo, QStringLiteral("whatever"), size, w, h, res, bits);
    EXPECT_EQ(w, 0);
}

TEST_F(OrvelaClientTest, LoginDialog)
{
    // Scripted answers are used up in order: the first log-in is accepted, the second declined.
    // Accepting replaces the preset texts, while declining clears both, so the name and password
    // from the first log-in do not linger.
    dialogs.ExpectLogin(true, QStringLiteral("anna"), QStringLiteral("geheim"));
    dialogs.ExpectLogin(false);
    QString user = QStringLiteral("x"), password = QStringLiteral("y");
    EXPECT_TRUE(IsTrue(client->ShowLoginDialog(QStringLiteral("Server"), QStringLiteral("Log in"), user, password)));
    EXPECT_EQ(user, QStringLiteral("anna"));
    EXPECT_EQ(password, QStringLiteral("geheim"));
    EXPECT_FALSE(IsTrue(client->ShowLoginDialog(QStringLiteral("Server"), QStringLiteral("Log in"), user, password)));
    EXPECT_TRUE(user.isEmpty());
    EXPECT_TRUE(password.isEmpty());
}

TEST(ScriptedDialogServiceTest, UnexpectedQuestionIsRecordedAndDeclined)
{
    TScriptedDialogService dialogs;
    // A question of another kind must not use up this answer. It stays waiting, so Finished is
    // false, while the message box is recorded and answered with No. The service is created
    // directly because the fixture's TearDown would fail on both.
    dialogs.ExpectMedium(QStringLiteral("/x/"));
    EXPECT_EQ(dialogs.MessageBox(QStringLiteral("Sure?"), mdtConfirmation, mbYes | mbNo, 0, 0), mrNo);
    EXPECT_EQ(dialogs.Unexpected, QStringList{QStringLiteral("message 3 Sure?")});
    EXPECT_FALSE(dialogs.Finished());
}

// A thumbnail made ahead answers the next CreateThumbnail only when that call asks for the
// same thumbnail of the same file; otherwise, and when making it failed, the call makes its
// own. The prepared one here carries marked bytes, so the answer shows which one served.
TEST_F(OrvelaClientTest, PreparedThumbnailServesOnlyTheSameRequest)
{
    const QString source = Picture(QStringLiteral("ahead.jpg"), 400, 300, false, ImageFormatJPEG);
    const QString copy = dir.filePath(QStringLiteral("copy.jpg"));
    ASSERT_TRUE(QFile::copy(source, copy));
    {
        QFile f(copy);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // The copy gets the source's modification time, so the two files differ in path but not in
        // content or time.
        ASSERT_TRUE(f.setFileTime(QFileInfo(source).lastModified(), QFileDevice::FileModificationTime));
    }
    // One pixel wider than the source, so the width in the answer also tells which file was read.
    const QString other = Picture(QStringLiteral("other.jpg"), 401, 300, false, ImageFormatJPEG);
    const TThumbnailParams asked{picSingle, 160, QStringLiteral("{b96b3cae-0728-11d3-9d7b-0000f81ef32e}"), 0x21808, 255,
                                 false};
    TThumbnailParams larger = asked;
    larger.Size = 161;
    TThumbnailParams quality = asked;
    quality.HighQuality = true;
    const auto marked = [](const QString&, const TThumbnailParams&) {
        TThumbnailData d;
        d.Made = true;
        d.Encoded = "marked";
        d.Width = 7;
        return d;
    };
    // The return type must be written out, as the body only throws and would otherwise be taken to
    // return nothing.
    const auto raising = [](const QString&, const TThumbnailParams&) -> TThumbnailData {
        throw Exception(QStringLiteral("cannot read"));
    };
    struct Case {
        const char* name;
        TThumbnailParams params;
        TPreparedThumbnail::TMaker maker;
        QString asked; // the file CreateThumbnail is asked about
        bool runAhead;
        bool used;
    };
    const Case cases[] = {
        {"same file, same thumbnail", asked, marked, source, true, true},
        {"a byte copy of the source", asked, marked, copy, true, true},
        {"not run yet: made on the asking thread", asked, marked, source, false, true},
        {"other size", larger, marked, source, true, false},
        {"other quality", quality, marked, source, true, false},
        {"other file", asked, marked, other, true, false},
        {"making it raised", asked, raising, source, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto prepared = std::make_shared<TPreparedThumbnail>(source, c.params, c.maker);
        // The worker is joined before the offer, so the thumbnail is finished or has failed by
        // then and the test does not depend on timing. Without this run, CreateThumbnail has to
        // make it itself, and that still counts as used.
        if (c.runAhead) {
            std::thread worker([prepared] { prepared->Run(); });
            worker.join();
        }
        // The counter runs on over all cases, so only its change is checked.
        const int before = client->PreparedThumbnailsUsed();
        client->OfferThumbnail(prepared);
        const TThumb t = Thumbnail(c.asked, 160);
        EXPECT_EQ(client->PreparedThumbnailsUsed() - before, c.used ? 1 : 0);
        if (c.used) {
            EXPECT_EQ(t.Bytes, QByteArray("marked"));
            EXPECT_EQ(t.Width, 7);
        } else {
            EXPECT_EQ(t.Bytes, Thumbnail(c.asked, 160).Bytes);
            EXPECT_EQ(t.Width, c.asked == other ? 401 : 400);
        }
        // An offer serves one call only.
        EXPECT_NE(Thumbnail(c.asked, 160).Bytes, QByteArray("marked"));
        prepared->GiveUp();
    }

    // A filter chain on the picture is never answered from ahead.
    auto prepared = std::make_shared<TPreparedThumbnail>(source, asked, marked);
    prepared->Run();
    client->OfferThumbnail(prepared);
    auto* memory = new TMemoryStream();
    ComPtr<IStream> stream(new TStreamAdapter(memory, TStreamOwnership::soOwned));
    int a = 0, b = 0, w = 0, h = 0, r = 0, bits = 0;
    // The source, size and format all match the offer, so only the filter argument can rule it
    // out. The width of 400, not the marked 7, shows that the picture itself was read.
    client->CreateThumbnail(picSingle, source, Variant(QStringLiteral("Sharpen")), stream.Get(), 160, asked.Format,
                            asked.PixelFormat, asked.Compression, WordFalse, a, b, w, h, r, bits);
    EXPECT_EQ(memory->Memory(), Thumbnail(source, 160).Bytes);
    EXPECT_EQ(w, 400);

    // The real maker gives the bytes CreateThumbnail gives.
    auto real = std::make_shared<TPreparedThumbnail>(source, asked);
    real->Run();
    client->OfferThumbnail(real);
    const int before = client->PreparedThumbnailsUsed();
    const TThumb fromAhead = Thumbnail(copy, 160);
    EXPECT_EQ(client->PreparedThumbnailsUsed() - before, 1);
    const TThumb plain = Thumbnail(copy, 160);
    EXPECT_EQ(fromAhead.Bytes, plain.Bytes);
    EXPECT_EQ(std::tie(fromAhead.ThumbDataSize, fromAhead.DataSize, fromAhead.Width, fromAhead.Height,
                       fromAhead.Resolution, fromAhead.Bits),
              std::tie(plain.ThumbDataSize, plain.DataSize, plain.Width, plain.Height, plain.Resolution, plain.Bits));
    EXPECT_EQ(TPreparedThumbnail::MakingNow(), 0);
}
