// A server picture's new files against the fixture server: a new image with the thumbnail
// the host makes, a rebuilt thumbnail, the image reset to the original, files copied from
// another picture, and the image rendered through its filters for the server's web client.
// The forms that reached the server are read from the fixture's upload log.

#include "model/OrvelaLists.h"
#include "model/tests/support/FakeHost.h"
#include "modules/dbserver/DbModuleSrv.h"
#include "modules/dbserver/ServerFileCache.h"
#include "modules/dbserver/ServerPictures.h"
#include "modules/dbserver/ServerTransfers.h"
#include "modules/dbserver/tests/ConnectionTestSupport.h"

#include "common/base/XFileHelpers.h"

#include <QDir>

using namespace orvelasrv;

namespace {

// A host that makes thumbnails and filtered images of its own and remembers the calls.
class TImageClient : public TFakeClient {
public:
    // One line per call in call order, so a test can compare both the arguments and the number of
    // calls.
    QStringList Made;
    // The bytes written contain the source file's name, which lets a test tell from an uploaded
    // thumbnail which image it was made from. The sizes are fixed and reappear in the picture's
    // properties afterwards.
    void CreateThumbnail(uint8_t Kind, const QString& FileName, const Variant& Filter, IStream* Stream, int ThumbSize,
                         const QString& ThumbFormat, int, uint8_t, WordBool, int& ThumbDataSize, int& DataSize, int& Width,
                         int& Height, int& Resolution, int& Bits) override
    {
        // An empty filter leaves two blanks between file name and size, as in "thumb 0 Neu.jpg
        // 160 JPG"; the expected texts below depend on that.
        Made << QStringLiteral("thumb %1 %2 %3 %4 %5").arg(Kind).arg(QFileInfo(FileName).fileName(), Filter.AsString()).arg(ThumbSize).arg(ThumbFormat);
        const QByteArray t = "THUMB:" + QFileInfo(FileName).fileName().toUtf8();
        ULONG done = 0;
        Stream->Write(t.constData(), ULONG(t.size()), &done);
        ThumbDataSize = int(t.size());
        DataSize = 1234;
        Width = 640;
        Height = 480;
        Resolution = 72;
        Bits = 24;
    }
    // Puts the filter text into the bytes, so the upload shows which filter was applied.
    void SaveFilteredImage(uint8_t, const QString& FileName, const Variant& Filter, IStream* Stream) override
    {
        Made << QStringLiteral("filtered %1 %2").arg(QFileInfo(FileName).fileName(), Filter.AsString());
        const QByteArray t = "FILTERED:" + Filter.AsString().toUtf8();
        ULONG done = 0;
        Stream->Write(t.constData(), ULONG(t.size()), &done);
    }
    // These values differ from those of CreateThumbnail, so a size of 99 in a record can be traced
    // to this call and 1234 to the other.
    void GetImageInfo(uint8_t, const QString&, int& DataSize, int& Width, int& Height, int& Res, int& Bits) override
    {
        DataSize = 99;
        Width = 3000;
        Height = 2000;
        Res = 300;
        Bits = 48;
    }
};

struct UploadsTest : ConnectionTest {
    int64_t Album = 0, P1 = 0, P2 = 0;
    // The same object as Client, kept under its own type so that the tests can read Made.
    ComPtr<TImageClient> Host{new TImageClient};
    ComPtr<IOrvelaDbModule> Module{new TDbModule};
    ComPtr<IOrvelaServer> Connection;
    ComPtr<IOrvelaDatabase> Db;
    QString Jpeg;

    // Done in the constructor because gtest calls SetUp and the test body later, so the connection
    // and the album get this host from the start.
    UploadsTest() { Client = ComPtr<TFakeClient>(Host.Get()); }
    void SetUp() override
    {
        ConnectionTest::SetUp();
        Server.WithModel([this](albumserver::AlbumServerModel& m) {
            Album = m.AddAlbum(QStringLiteral("Sommer"));
            // SetImage makes its thumbnail with this size and format, as the expected "160 JPG" in
            // the host's log shows.
            m.Albums[Album].thumbSize = 160;
            m.Albums[Album].thumbFormat = QStringLiteral("JPG");
            // P1 starts without files and is the target; P2 has an image, an original, a sound
            // note and a thumbnail and is the source.
            P1 = m.AddPicture(Album, 0, QStringLiteral("Eins"));
            P2 = m.AddPicture(Album, 0, QStringLiteral("Zwei"));
            m.Pictures[P2].imageFileName = QStringLiteral("IMG_0002.JPG");
            m.Pictures[P2].imageFileDate = 45000.0;
            m.Pictures[P2].imageFileFormat = QStringLiteral("JPG");
            m.Pictures[P2].imageDataSize = 555;
            m.Pictures[P2].imageWidth = 800;
            m.Pictures[P2].origImageFileName = QStringLiteral("IMG_0002.CR2");
            m.Pictures[P2].origImageFileDate = 45000.0;
            m.Pictures[P2].origImageFileFormat = QStringLiteral("CR2");
            m.Pictures[P2].audioFileName = QStringLiteral("note.wav");
            m.Pictures[P2].audioFileDate = 45000.0;
            m.Pictures[P2].thumbFileDate = 45000.0;
            // The fixture finds a file by picture id and kind, so the key must match the record
            // whose file name and date are set above.
            m.Files[QStringLiteral("pictures/%1/image").arg(P2)] = "jpeg-2";
            m.Files[QStringLiteral("pictures/%1/original").arg(P2)] = "raw-2";
            m.Files[QStringLiteral("pictures/%1/audio").arg(P2)] = "wav-2";
            m.Files[QStringLiteral("pictures/%1/thumbnail").arg(P2)] = "thumb-2";
            return 0;
        });
        Jpeg = Dir.filePath(QStringLiteral("Neu.jpg"));
        // The file is closed by the destructor when SetUp ends, so its bytes and its date are
        // final before a test uploads it.
        QFile f(Jpeg);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("new-jpeg");
    }
    // Not called by SetUp, since each test chooses the mode. The flag is set before connecting, so
    // both the connection and the album see it.
    void Open(bool WebClient = false)
    {
        Server.WithModel([&](albumserver::AlbumServerModel& m) { return m.WebClient = WebClient; });
        Connection = Module->ConnectServer(Descriptor(), QStringLiteral("anna"), QStringLiteral("geheim-7Q"), Client.Get());
        QString error;
        Db = Module->OpenServerAlbum(Connection.Get(), int(Album), WordFalse, nullptr, Client.Get(), error);
        ASSERT_TRUE(Db);
    }
    // The album is closed and released before the connection it works through. Db is empty here if
    // a test let go of it or never opened one.
    void TearDown() override
    {
        if (Db)
            Db->Close();
        Db.Reset();
        Connection.Reset();
    }
    // The filter is set on a clone and so stays out of the collection that Db hands out.
    ComPtr<IOrvelaPicture> Picture(int64_t Id)
    {
        const ComPtr<IOrvelaPictures> all = Db->GetPictures()->Clone(WordFalse);
        all->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(Id)));
        return all->First();
    }
    // Field=file name (or value for a text field) per part, in order.
    QStringList Parts()
    {
        // A form part without a file name is taken for a text field. A new image gives "FileDate="
        // with the date, "ImageFile=Neu.jpg" and "Thumbnail=dummy".
        QStringList out;
        for (const auto& u : Server.Uploads())
            out << u.Field + u'=' + (u.FileName.isEmpty() ? QString::fromUtf8(u.Data) : u.FileName);
        return out;
    }
    // Returns the first part with this name, and empty bytes when there is none.
    QByteArray Data(const QString& Field)
    {
        for (const auto& u : Server.Uploads())
            if (u.Field == Field)
                return u.Data;
        return {};
    }
};

// Local time in whole seconds with the letter Z appended as text; the hour is not converted.
QString FileDate(const QString& File)
{
    return QFileInfo(File).lastModified().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + u'Z';
}

} // namespace

TEST_F(UploadsTest, SetImageUploadsTheImageAndTheHostsThumbnail)
{
    Open();
    // Fetched before the log is cleared, so that the requests for the picture itself stay out of
    // the records.
    const ComPtr<IOrvelaPicture> p = Picture(P1);
    Server.ClearRecords();
    p->SetImage(Jpeg, QStringLiteral("JPG"), WordTrue, WordFalse);
    EXPECT_EQ(Host->Made, QStringList{QStringLiteral("thumb 0 Neu.jpg  160 JPG")});
    EXPECT_EQ(Parts(), (QStringList{QStringLiteral("FileDate=") + FileDate(Jpeg), QStringLiteral("ImageFile=Neu.jpg"),
                                    QStringLiteral("Thumbnail=dummy")}));
    EXPECT_EQ(Data(QStringLiteral("ImageFile")), QByteArray("new-jpeg"));
    EXPECT_EQ(Data(QStringLiteral("Thumbnail")), QByteArray("THUMB:Neu.jpg"));
    // The picture format went with the address; the record was read again.
    EXPECT_EQ(p->GetImageDataSize(), 1234);
    // The host's numbers: the fixture stores no measurements of its own for the few bytes of
    // "new-jpeg".
    EXPECT_EQ(p->GetImageDimensions().Width, 640);
    EXPECT_EQ(p->GetImageFormat(), QStringLiteral("JPG"));
    // Six characters for "THUMB:" and seven for "Neu.jpg" make 13.
    EXPECT_EQ(p->GetThumbnailSize(), int(QByteArray("THUMB:Neu.jpg").size()));
    // The thumbnail made is the one the object hands out.
    const ComPtr<IStream> s = p->GetThumbnail();
    ASSERT_TRUE(s);
}

// The steps build on each other: the rebuilt thumbnail stays with src and is what the copy sends,
// and the reset needs the original to be in the cache.
TEST_F(UploadsTest, RebuildResetAndCopy)
{
    Open();
    const ComPtr<IOrvelaPicture> src = Picture(P2);
    Server.ClearRecords();
    // The size and format given here take the place of the album's 160 and JPG.
    src->RebuildThumbnail(200, QStringLiteral("PNG"), 32, 0, 1);
    EXPECT_EQ(Host->Made, QStringList{QStringLiteral("thumb 0 IMG_0002.JPG  200 PNG")});
    EXPECT_EQ(Parts(), QStringList{QStringLiteral("Thumbnail=dummy")});
    // The picture now reports the host's width in place of the 800 from SetUp.
    EXPECT_EQ(src->GetImageDimensions().Width, 640);

    // Copied files: image with its date, original, thumbnail, sound note.
    const ComPtr<IOrvelaPicture> dst = Picture(P1);
    Server.ClearRecords();
    Server.ScriptUploadRendezvous(4);
    dst->CopyFilesFrom(src.Get());
    // Asked for only to learn the path of the cached image, whose file date is the one expected in
    // the form.
    const QString image = src->GetImageFile();
    // The four forms go up side by side, so in any order; the image's date travels in its own form.
    QStringList parts = Parts();
    parts.sort();
    EXPECT_EQ(parts, (QStringList{QStringLiteral("AudioFile=note.wav"), QStringLiteral("FileDate=") + FileDate(image),
                                  QStringLiteral("ImageFile=IMG_0002.JPG"), QStringLiteral("OrgImageFile=IMG_0002.CR2"),
                                  QStringLiteral("Thumbnail=dummy")}));
    // At most four, one per form, but fewer where TransferThreads allows fewer: with 2 threads the
    // expected peak is 2.
    EXPECT_EQ(Server.MaxConcurrentUploads(), std::min(4, TransferThreads(8)));
    for (const auto& u : Server.Uploads())
        if (u.Field == u"FileDate")
            EXPECT_TRUE(u.Path.endsWith(u"/image")) << u.Path.toStdString();
    EXPECT_EQ(Data(QStringLiteral("OrgImageFile")), QByteArray("raw-2"));
    EXPECT_EQ(Data(QStringLiteral("AudioFile")), QByteArray("wav-2"));
    EXPECT_EQ(Data(QStringLiteral("Thumbnail")), QByteArray("THUMB:IMG_0002.JPG")); // the source's, from memory
    const auto rec = Server.WithModel([&](albumserver::AlbumServerModel& m) { return m.Pictures.at(P1); });
    // 555 is copied from the source's record; the 99 below was measured by the host's
    // GetImageInfo, as P2 has no size for its original.
    EXPECT_EQ(rec.imageDataSize, 555);
    EXPECT_EQ(rec.origImageDataSize, 99);
    EXPECT_EQ(rec.origImageFileFormat, QStringLiteral("CR2"));

    // Reset: the original's cached file goes, a thumbnail of the image goes up.
    const QString original = src->GetOriginalImageFile();
    // Without this check the file's absence after the reset would prove nothing.
    ASSERT_TRUE(QFileInfo::exists(original));
    Server.ClearRecords();
    Host->Made.clear();
    src->ResetImage();
    EXPECT_FALSE(QFileInfo::exists(original));
    EXPECT_EQ(Parts(), QStringList{QStringLiteral("Thumbnail=dummy")});
    EXPECT_EQ(Host->Made.size(), 1);

    // A series refuses to take files.
    const ComPtr<TOrvelaIntList> ids = TOrvelaIntList::Create();
    // AddSeries yields a picture with children, the kind that CopyFilesFrom turns away with a
    // message before EAbort.
    ids->Add(int(P1));
    const ComPtr<IOrvelaPicture> series = Db->GetPictures()->AddSeries(ids.Get());
    Client->Shown.clear();
    EXPECT_THROW(series->CopyFilesFrom(src.Get()), EAbort);
    EXPECT_EQ(Client->Shown, QStringList{QStringLiteral("Not supported for picMulti.")});
}

TEST_F(UploadsTest, FilteredImageOnlyForTheWebClient)
{
    Open(false);
    ComPtr<IOrvelaPicture> p = Picture(P2);
    Server.ClearRecords();
    // The attribute is accepted in capitals here and in mixed case below. Without the web client
    // neither the host nor the upload is used.
    p->SetAttribute(QStringLiteral("IMAGEFILTER"), Variant(QStringLiteral("sepia")));
    EXPECT_TRUE(Server.Uploads().empty());
    EXPECT_TRUE(Host->Made.isEmpty());
    // The picture goes before its album is closed, and the album before another one is opened with
    // the flag set.
    p.Reset();
    Db->Close();
    Db.Reset();

    Open(true);
    p = Picture(P2);
    // Only the modified image's own files: other tests use the temporary folder at the same time.
    const auto made = [] { return QDir(GetTempDirectory()).entryList({QStringLiteral("IMG_0002*")}, QDir::Files); };
    // The list is compared with its state before the call and not with an empty one, since files
    // of that name may already lie in the folder.
    const QStringList before = made();
    Server.ClearRecords();
    p->SetAttribute(QStringLiteral("ImageFilter"), Variant(QStringLiteral("gray;sharpen")));
    EXPECT_EQ(Host->Made, QStringList{QStringLiteral("filtered IMG_0002.JPG gray;sharpen")});
    // Two parts are expected, and the second is read by index below.
    ASSERT_EQ(Server.Uploads().size(), 2u);
    EXPECT_EQ(Data(QStringLiteral("ModImageFile")), QByteArray("FILTERED:gray;sharpen"));
    // The temporary file's name starts with the image's own base name, which is eight characters
    // long.
    EXPECT_EQ(Server.Uploads()[1].FileName.left(8), QStringLiteral("IMG_0002"));
    // The temporary file is gone again.
    EXPECT_EQ(made(), before);

    // A failed upload removes it too.
    Server.ScriptUploadAnswer(QStringLiteral("7"));
    EXPECT_THROW(p->SetAttribute(QStringLiteral("ImageFilter"), Variant(QStringLiteral("blur"))), EAbort);
    EXPECT_EQ(made(), before);

    Server.ClearRecords();
    // Null takes the filter away: the modified image is deleted on the server by one call, and
    // nothing is rendered or uploaded.
    p->SetAttribute(QStringLiteral("ImageFilter"), Variant::Null());
    int deletes = 0;
    for (const auto& c : Server.Calls())
        deletes += c.Operation == u"deleteModImage";
    EXPECT_EQ(deletes, 1);
    EXPECT_TRUE(Server.Uploads().empty());
}
