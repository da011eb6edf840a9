// The files of a server picture: fetched over HTTP into the album's file cache only when
// the server's file date is newer than the cached copy, written through a temporary file
// beside the target so that a broken transfer never leaves a truncated file stamped as
// current, and uploaded as multipart forms.

#include "modules/dbserver/ServerFileCache.h"
#include "modules/dbserver/ServerPictures.h"
#include "modules/dbserver/ServerTransfers.h"

#include "common/base/XClasses.h"
#include "common/base/XFileHelpers.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace orvelasrv {

const char* const SBinaryAccessError = "Error accessing (%s) binary data in '%s':\r\n%s";
const char* const SNoPlainServerName = "The album server named a file \"%1\", which is no plain file name.";

// Decides whether a name sent by the server may be appended to the cache folder's path.
// Separators, the two dot names and control characters are refused, since they would lead out of
// the folder or name no ordinary file. An empty name is refused too, so FetchFile asks only when
// there is one.
bool IsPlainServerFileName(const QString& Name)
{
    if (Name.isEmpty() || Name == u"." || Name == u".." || Name.size() > 255)
        return false;
    // A drive prefix needs no slash to change the folder: "C:photo.jpg" is refused here although
    // the loop below would let it pass.
    if (Name.size() >= 2 && Name[1] == u':' && Name[0].isLetter())
        return false;
    for (QChar c : Name)
        if (c == u'/' || c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    return true;
}

namespace {

// Each turn replaces the first "%s" still left, so the parts go in from left to right. The
// response comes last, and a "%s" inside it is therefore not replaced. For "Not Found" the text
// starts "Error accessing (Get) binary data in 'CheckCache':" with the response on the next line.
QString AccessError(const QString& Response)
{
    QString t = QString::fromLatin1(SBinaryAccessError);
    for (const QString& part : {QStringLiteral("Get"), QStringLiteral("CheckCache"), Response})
        t.replace(t.indexOf(QLatin1String("%s")), 2, part);
    return t;
}

} // namespace

QString TOrvelaPictureSrv::CacheKey(TFileKind Kind) const
{
    // Indexed by TFileKind, so the order here must follow the enum's values. The prefix keeps the
    // files of one picture apart in the cache: the image is "img" plus the uuid, its audio "aud"
    // plus the same uuid.
    static const char* const prefixes[] = {"img", "org", "aud", "thm"};
    return QLatin1String(prefixes[Kind]) + record_.uuid;
}

// Releases the lock this object took in FetchFile and, with Remove, drops the cached entry as
// well. Without a cache nothing is done.
void TOrvelaPictureSrv::GiveUp(TFileKind Kind, bool Remove)
{
    TFileCache* cache = db_->Cache();
    if (!cache)
        return;
    const QString key = CacheKey(Kind);
    // Thumbnails are left out because GetThumbnail unlocks its entry itself and records nothing in
    // held_. The flag keeps Unlock paired with this object's own Lock, and it is cleared even if
    // the entry has gone.
    if (Kind != fkThumbnail && held_[Kind]) {
        if (TFileCacheEntry* e = cache->FindEntry(key))
            e->Unlock();
        held_[Kind] = false;
    }
    // This comes after the unlock, so that this object's own lock is no longer on the entry when
    // it is deleted.
    if (Remove && cache->FindEntry(key))
        cache->Delete(key);
}

void TOrvelaPictureSrv::GiveUpAll()
{
    // Only the locks are released; the cached files stay for a later FetchFile to compare by date.
    for (TFileKind k : {fkImage, fkOriginal, fkAudio})
        GiveUp(k, false);
}

// Streams the body of Url into Target or raises; on each failure path the earlier Target stays as
// it was. A cancel by the user becomes EAbort, other failures carry the text built by AccessError.
void TOrvelaPictureSrv::Download(const QString& Url, const QString& Target)
{
    // The body streams into a temporary file beside the target, renamed only when complete.
    QSaveFile f(Target);
    if (!f.open(QIODevice::WriteOnly))
        throw Exception(AccessError(f.errorString()));
    platform::net::HttpResponse r;
    {
        // The inner scope ends the progress display before the status is looked at and the file is
        // committed.
        TTransferProgress progress(db_->Connection()->Http(), db_->Connection()->Client(),
                                   QStringLiteral("Loading %1").arg(QFileInfo(Target).fileName()));
        try {
            r = db_->Connection()->Get(Url, &f);
        } catch (const platform::net::ENetError& e) {
            f.cancelWriting();
            // The user ended it in the progress window: nothing to report.
            if (progress.Cancelled())
                throw EAbort();
            throw Exception(AccessError(e.Message()));
        }
    }
    // An error answer may have a body too, and it has already been streamed into the temporary
    // file; without this check an error page would be committed as the picture.
    if (r.Status != 200) {
        f.cancelWriting();
        throw Exception(AccessError(r.StatusText()));
    }
    if (!f.commit())
        throw Exception(AccessError(f.errorString()));
}

// Answers the full path of the cached file, downloading it first when the copy is out of date. The
// entry stays locked after the return, so the path remains usable until GiveUp releases it.
QString TOrvelaPictureSrv::FetchFile(TFileKind Kind)
{
    TFileCache* cache = db_->Cache();
    if (!cache)
        throw Exception(QStringLiteral("The album is closed."));
    TFileCacheEntry* e = cache->GetEntry(CacheKey(Kind));
    // One lock per kind is enough however often the file is asked for; a second Lock would be left
    // over, as GiveUp unlocks once.
    if (!held_[Kind]) {
        e->Lock();
        held_[Kind] = true;
    }
    // The last branch takes any other kind for audio, so a thumbnail must not come this way; it
    // has its own path in GetThumbnail.
    const orvelasoap::SoapDateTime& date = Kind == fkImage      ? record_.imageFileDate
                                           : Kind == fkOriginal ? record_.origImageFileDate
                                                                : record_.audioFileDate;
    const QString& name = Kind == fkImage      ? record_.imageFileName
                          : Kind == fkOriginal ? record_.origImageFileName
                                               : record_.audioFileName;
    // The copy is current when its stamp is not older than the server's date: with a stamp of
    // 45000.5, a server date of 45000.5 answers from the cache and 45001 downloads again. Without
    // a server date nothing can be compared, so the file is fetched on each call. A current entry
    // without a file name answers an empty path.
    if (date && e->GetTimeStamp() >= *date && e->Kind() == TFileCacheEntry::kFile)
        return e->GetFileName().isEmpty() ? QString() : cache->Folder() + e->GetFileName();
    // Without a name from the server the entry keeps the one it has. The check must come before
    // SetFileName, because the name becomes part of the path written below.
    if (!name.isEmpty()) {
        if (!IsPlainServerFileName(name))
            throw Exception(QString::fromLatin1(SNoPlainServerName).arg(name.left(80)));
        e->SetFileName(name);
    }
    auto& port = Port();
    const QString url = Kind == fkImage      ? port.getImgDownloadURL(db_->Session(), record_.id)
                        : Kind == fkOriginal ? port.getOrigImgDownloadURL(db_->Session(), record_.id)
                                             : port.getAudioDownloadURL(db_->Session(), record_.id);
    Download(url, cache->Folder() + e->GetFileName());
    // Stamped only after Download has returned: a failed transfer raises before this line, and the
    // old stamp makes the next call try again. The stamp is the server's date, not the local
    // clock, so both sides of the comparison come from the same source.
    e->Update(date.value_or(0));
    return cache->Folder() + e->GetFileName();
}

QString TOrvelaPictureSrv::GetImageFile()
{
    return db_->Run([&] { return FetchFile(fkImage); });
}

QString TOrvelaPictureSrv::GetOriginalImageFile()
{
    return db_->Run([&] { return FetchFile(fkOriginal); });
}

QString TOrvelaPictureSrv::GetAudioFile()
{
    return db_->Run([&] { return FetchFile(fkAudio); });
}

// Answers the thumbnail as a stream kept in thumbnail_, or null if it cannot be had. Later calls
// get the same stream object, its position wherever the last reader left it, so a caller should
// seek to the start before reading, as CopyFilesFrom does.
ComPtr<IStream> TOrvelaPictureSrv::GetThumbnail()
{
    if (thumbnail_)
        return thumbnail_;
    TFileCache* cache = db_->Cache();
    if (!cache)
        return {};
    TFileCacheEntry* e = nullptr;
    try {
        e = cache->GetEntry(CacheKey(fkThumbnail));
        // The lock covers the date check, the download and the reading. It can go right after
        // that, because the stream is served from thumbBytes_ and no longer needs the file.
        e->Lock();
        const QString file = cache->Folder() + e->GetFileName();
        // Unlike FetchFile, this also looks for the file itself, so a missing file is downloaded
        // again even if its stamp is current.
        if (!record_.thumbFileDate || e->GetTimeStamp() < *record_.thumbFileDate || !QFileInfo::exists(file)) {
            Download(Port().getThumbDownloadURL(db_->Session(), record_.id), file);
            e->Update(record_.thumbFileDate.value_or(0));
        }
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            throw Exception(f.errorString());
        thumbBytes_ = f.readAll();
        e->Unlock();
        thumbnail_ = ComPtr<IStream>(new TXStreamAdapter(new TMemoryStream(thumbBytes_), TStreamOwnership::soOwned));
        return thumbnail_;
    } catch (...) {
        // A thumbnail that cannot be had is no error worth a message.
        if (e && e->LockCount() > 0)
            try {
                // A failure while unlocking must not escape either, or the caller would get an
                // exception in place of the null stream.
                e->Unlock();
            } catch (...) {
            }
        return {};
    }
}

// No conversion to UTC takes place: a file changed at 14:30 local time in a zone two hours ahead
// gives a text ending in "T14:30:00Z", not "T12:30:00Z". Fractions of a second are dropped.
QString TOrvelaPictureSrv::FileDateText(const QString& File) const
{
    // The local time followed by a literal Z, as the server reads it.
    return QFileInfo(File).lastModified().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + u'Z';
}

// Posts one file with its form fields and checks the answer once the progress display is over.
// Transfer errors are passed on unchanged, except that a cancel by the user becomes EAbort.
void TOrvelaPictureSrv::Upload(const QString& Url, const QString& Field, const QString& File, const QString& FileName,
                               const QList<std::pair<QString, QString>>& Fields)
{
    TOrvelaServerSrv* connection = db_->Connection();
    platform::net::HttpResponse r;
    {
        TTransferProgress progress(connection->Http(), connection->Client(), QStringLiteral("Uploading %1").arg(FileName));
        // The connection's events begin its display on the first total; an upload ends it here.
        struct TEnd {
            TOrvelaServerSrv* C;
            TTransferProgress& P;
            ~TEnd()
            {
                if (P.SawTotal())
                    C->TransferEnd();
            }
        } end{connection, progress};
        try {
            r = connection->Http().PostMultipart(Url, Fields, Field, File, FileName,
                                                 QStringLiteral("application/octet-stream"));
        } catch (const platform::net::ENetError&) {
            if (progress.Cancelled())
                throw EAbort();
            throw;
        }
    }
    orvelasoap::CheckTransferAnswer(r, Url);
}

// Sends thumbBytes_ as they stand, so the callers fill them first.
void TOrvelaPictureSrv::UploadThumbnail()
{
    // The thumbnail lives in memory; the form takes a file, made privately and removed.
    const QString tmp = GetTempFileNameWithPrefix(QStringLiteral("thm"));
    // Declared before the file is opened, so its destructor removes the file after the inner scope
    // has closed it, also when writing or uploading raises.
    struct TRemove {
        QString F;
        ~TRemove() { QFile::remove(F); }
    } remove{tmp};
    {
        // NewOnly makes the open fail if the name already exists, instead of writing into a file
        // someone else made. The scope closes the file, so that all bytes are on disk before
        // Upload reads it.
        QFile f(tmp);
        if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly) || f.write(thumbBytes_) != thumbBytes_.size())
            throw Exception(f.errorString());
    }
    // The server is told the exact byte count when the address is asked for, so thumbBytes_ must
    // not change between here and the upload.
    const QString url = Port().getThumbUploadURL(db_->Session(), record_.id, thumbBytes_.size());
    Upload(url, QStringLiteral("Thumbnail"), tmp, QStringLiteral("dummy"));
}

namespace {

// A thumbnail made by the host into a memory stream; the bytes are read back afterwards.
struct TThumbResult {
    // The numbers are filled in by CreateThumbnail. SetImage hands all but ThumbSize on as the
    // format of the uploaded picture; the thumbnail's own length is taken from Bytes.
    int ThumbSize = 0, DataSize = 0, Width = 0, Height = 0, Res = 0, Bits = 0;
    QByteArray Bytes;
};

// Lets the host draw the thumbnail of File, with Filter applied, into memory. It raises when there
// is no host, before anything is uploaded by the caller.
TThumbResult MakeThumbnail(IOrvelaClient* Client, uint8_t PicType, const QString& File, const Variant& Filter,
                           int Size, const QString& Format, int Bits, uint8_t Compress, WordBool Quality)
{
    TThumbResult t;
    if (!Client)
        throw Exception(QStringLiteral("No host to make the thumbnail."));
    // The adapter owns the stream, and mem is only a second pointer to it. The bytes must
    // therefore be copied out while s is still alive.
    auto* mem = new TMemoryStream;
    const ComPtr<IStream> s(new TXStreamAdapter(mem, TStreamOwnership::soOwned));
    Client->CreateThumbnail(PicType, File, Filter, s.Get(), Size, Format, Bits, Compress, Quality, t.ThumbSize,
                            t.DataSize, t.Width, t.Height, t.Res, t.Bits);
    t.Bytes = mem->Memory();
    return t;
}

} // namespace

// Brings the server's rendered copy in line with the picture's filter: with no filter the copy is
// deleted, otherwise the host renders the image through the filter and the result is uploaded.
void TOrvelaPictureSrv::UploadModifiedImage()
{
    if (record_.imageFilter.isEmpty()) {
        Port().deleteModImage(db_->Session(), record_.id);
        return;
    }
    const QString image = FetchFile(fkImage);
    // Made exclusively in the user's private temporary folder, removed also on failure.
    const QString tmp = MakeUniqueFileName(GetTempDirectory() + QFileInfo(image).fileName());
    QFile out(tmp);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw Exception(QStringLiteral("Cannot create \"%1\": %2").arg(tmp, out.errorString()));
    bool uploaded = false;
    try {
        auto* mem = new TMemoryStream;
        const ComPtr<IStream> s(new TXStreamAdapter(mem, TStreamOwnership::soOwned));
        if (IOrvelaClient* c = db_->Connection()->Client())
            c->SaveFilteredImage(uint8_t(record_.picType), image, Variant(record_.imageFilter), s.Get());
        const QByteArray bytes = mem->Memory();
        // The flush brings out write errors that buffering would hide until close, so a full disk
        // raises here and no cut-off file is uploaded.
        if (out.write(bytes) != bytes.size() || !out.flush())
            throw Exception(out.errorString());
        out.close();
        const QString url = Port().getModImgUploadURL(db_->Session(), record_.id);
        Upload(url, QStringLiteral("ModImageFile"), tmp, QFileInfo(tmp).fileName(),
               {{QStringLiteral("FileDate"), FileDateText(tmp)}});
        uploaded = true;
    } catch (...) {
        // Closed before deleting, since Windows does not delete a file that is still open in this
        // way. The first error is then raised again.
        out.close();
        DeleteFileChecked(tmp, false);
        throw;
    }
    if (uploaded)
        DeleteFileChecked(tmp, true);
}

// Replaces the picture's image with a local file. The thumbnail is made first, because the same
// host call also measures the size, dimensions, resolution and depth that the upload address
// needs; if the host fails, no image has been sent yet.
void TOrvelaPictureSrv::SetImage(const QString& FileName, const QString& Format, WordBool, WordBool DiscardCurrent)
{
    const bool keep = IsTrue(DiscardCurrent);
    Change(undo::Image, Variant(keep), [&] {
        // The old thumbnail goes first. If a later step fails, GetThumbnail finds no stream in
        // memory and turns to the cache instead of showing the old one.
        thumbBytes_.clear();
        thumbnail_.Reset();
        const TThumbResult t = MakeThumbnail(
            db_->Connection()->Client(), uint8_t(record_.picType), FileName, Variant(record_.imageFilter),
            db_->GetOption(QStringLiteral("ThumbSize")).AsInteger(), db_->GetOption(QStringLiteral("ThumbFormat")).AsString(),
            db_->GetOption(QStringLiteral("ThumbBits")).AsInteger(), uint8_t(db_->GetOption(QStringLiteral("ThumbCompress")).AsInteger()),
            ToWordBool(db_->GetOption(QStringLiteral("ThumbQuality")).AsBoolean()));
        thumbBytes_ = t.Bytes;
        orvelasoap::PictureFormatPar format;
        format.dataSize = t.DataSize;
        format.width = t.Width;
        format.height = t.Height;
        format.res = t.Res;
        format.depth = t.Bits;
        format.fileFormat = Format;
        const QString url = Port().getImgUploadURL(db_->Session(), record_.id, keep, format);
        Upload(url, QStringLiteral("ImageFile"), FileName, QFileInfo(FileName).fileName(),
               {{QStringLiteral("FileDate"), FileDateText(FileName)}});
        UploadThumbnail();
    });
    // The server has changed the record through the uploads, so it is read again once the change
    // is complete.
    db_->Run([&] { Reread(); });
}

// Makes a new thumbnail from the current image with the caller's settings instead of the album's
// options. The image comes through FetchFile, so it is downloaded only when the cached copy is out
// of date.
void TOrvelaPictureSrv::RebuildThumbnail(int ThumbSize, const QString& ThumbFormat, int ThumbPixelFormat,
                                         int ThumbCompression, ByteBool HighQuality)
{
    db_->Run([&] {
        db_->CheckWritable();
        thumbBytes_.clear();
        thumbnail_.Reset();
        const QString image = FetchFile(fkImage);
        const TThumbResult t =
            MakeThumbnail(db_->Connection()->Client(), uint8_t(record_.picType), image, Variant(record_.imageFilter),
                          ThumbSize, ThumbFormat, ThumbPixelFormat, uint8_t(ThumbCompression), ToWordBool(HighQuality != 0));
        thumbBytes_ = t.Bytes;
        UploadThumbnail();
        // The dimensions found by the host while drawing are stored on the server too, and in the
        // record at hand, only after the thumbnail has been uploaded.
        Port().setDimension(db_->Session(), record_.id, t.Width, t.Height);
        record_.imageWidth = t.Width;
        record_.imageHeight = t.Height;
        db_->AfterChange();
        Reread();
    });
}

// Lets the server reset the image, then builds a thumbnail for the result, since the one in memory
// still shows the image before the reset.
void TOrvelaPictureSrv::ResetImage()
{
    db_->Run([&] {
        db_->CheckWritable();
        Port().resetImage(db_->Session(), record_.id);
        // Needed before FetchFile, which decides by the file name and date in record_; with the
        // values from before the reset it could take the cached image for current.
        Reread();
        const QString image = FetchFile(fkImage);
        const TThumbResult t = MakeThumbnail(
            db_->Connection()->Client(), uint8_t(record_.picType), image, Variant(record_.imageFilter),
            db_->GetOption(QStringLiteral("ThumbSize")).AsInteger(), db_->GetOption(QStringLiteral("ThumbFormat")).AsString(),
            db_->GetOption(QStringLiteral("ThumbBits")).AsInteger(), uint8_t(db_->GetOption(QStringLiteral("ThumbCompress")).AsInteger()),
            ToWordBool(db_->GetOption(QStringLiteral("ThumbQuality")).AsBoolean()));
        thumbBytes_ = t.Bytes;
        thumbnail_.Reset();
        UploadThumbnail();
        // Unlocks and deletes the cached original, so a later request cannot be answered with the
        // copy from before the reset.
        GiveUp(fkOriginal, true);
        db_->AfterChange();
        // The second reading picks up what the thumbnail upload changed after the first one.
        Reread();
    });
}

// Uploads a sound file, or deletes the sound when FileName is empty. Only the deletion drops the
// cached copy at once; after an upload, FetchFile compares the dates of the record read again
// below.
void TOrvelaPictureSrv::SetAudio(const QString& FileName)
{
    Change(undo::SoundNote, Variant(), [&] {
        if (!FileName.isEmpty()) {
            const QString url = Port().getAudioUploadURL(db_->Session(), record_.id);
            Upload(url, QStringLiteral("AudioFile"), FileName, QFileInfo(FileName).fileName());
        } else {
            Port().deleteAudio(db_->Session(), record_.id);
            GiveUp(fkAudio, true);
        }
    });
    db_->Run([&] { Reread(); });
}

// Replaces this picture's files with those of Source, which is used only through its interface.
// The image and thumbnail are sent in any case, the original and the sound only if the source has
// them. Pictures of type 1 are refused before anything is changed.
void TOrvelaPictureSrv::CopyFilesFrom(IOrvelaPicture* Source)
{
    db_->Run([&] {
        db_->CheckWritable();
        if (record_.picType == 1)
            throw Exception(QLatin1String(SNotForSeries));
        if (!Source)
            throw Exception(QStringLiteral("No source picture."));
        // The cached copies belong to the files about to be replaced, so they are unlocked and
        // deleted before the server is touched.
        for (TFileKind k : {fkImage, fkOriginal, fkAudio})
            GiveUp(k, true);
        Port().resetImage(db_->Session(), record_.id);

        orvelasoap::PictureFormatPar format;
        format.dataSize = Source->GetImageDataSize();
        const TOrvelaImageDimensions d = Source->GetImageDimensions();
        format.width = d.Width;
        format.height = d.Height;
        format.res = Source->GetImageResolution();
        format.depth = Source->GetImageColorDepth();
        format.fileFormat = Source->GetImageFormat();
        // The files are gathered first (the source may fetch them), then sent side by side.
        std::vector<TUploadForm> forms;
        const QString image = Source->GetImageFile();
        forms.push_back({Port().getImgUploadURL(db_->Session(), record_.id, true, format), QStringLiteral("ImageFile"), image,
                         QFileInfo(image).fileName(), {{QStringLiteral("FileDate"), FileDateText(image)}}});

        if (IsTrue(Source->HasOriginalImage())) {
            const QString original = Source->GetOriginalImageFile();
            orvelasoap::PictureFormatPar o;
            int size = 0, w = 0, h = 0, res = 0, bits = 0;
            // The source's format getters describe its current image, so the host has to measure
            // the original file separately.
            if (IOrvelaClient* c = db_->Connection()->Client())
                c->GetImageInfo(Source->GetPicType(), original, size, w, h, res, bits);
            o.dataSize = size;
            o.width = w;
            o.height = h;
            o.res = res;
            o.depth = bits;
            o.fileFormat = Source->GetOriginalImageFormat();
            forms.push_back({Port().getOrigImgUploadURL(db_->Session(), record_.id, true, o), QStringLiteral("OrgImageFile"),
                             original, QFileInfo(original).fileName(), {}});
        }

        thumbBytes_.clear();
        thumbnail_.Reset();
        if (const ComPtr<IStream> s = Source->GetThumbnail()) {
            // GetThumbnail may hand out a shared stream that was read before; without the seek the
            // copy could start in the middle or be empty.
            s->Seek(0, 0, nullptr);
            char buf[65536];
            ULONG got = 0;
            // Reads in blocks until the stream fails or gives nothing more: 150000 bytes can
            // arrive as 65536, 65536 and 18928. The size limit is tested before each block.
            while (thumbBytes_.size() < 2147483647 && s->Read(buf, sizeof buf, &got) == S_OK && got > 0)
                thumbBytes_.append(buf, qsizetype(got));
        }
        // The thumbnail lives in memory; the form takes a file, made privately and removed.
        const QString thumb = GetTempFileNameWithPrefix(QStringLiteral("thm"));
        // Lives until the end of the whole operation, because UploadAll reads this file only after
        // all forms have been gathered.
        struct TRemove {
            QString F;
            ~TRemove() { QFile::remove(F); }
        } remove{thumb};
        {
            QFile f(thumb);
            if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly) || f.write(thumbBytes_) != thumbBytes_.size())
                throw Exception(f.errorString());
        }
        forms.push_back({Port().getThumbUploadURL(db_->Session(), record_.id, thumbBytes_.size()),
                         QStringLiteral("Thumbnail"), thumb, QStringLiteral("dummy"), {}});

        if (IsTrue(Source->HasAudio())) {
            const QString audio = Source->GetAudioFile();
            forms.push_back({Port().getAudioUploadURL(db_->Session(), record_.id), QStringLiteral("AudioFile"), audio,
                             QFileInfo(audio).fileName(), {}});
        }
        // Created after the last form is added, since the total must be known: two forms at least,
        // four with an original and a sound.
        TFilesProgress progress(db_->Connection()->Client(), QStringLiteral("Uploading the picture's files"),
                                int(forms.size()));
        UploadAll(db_->Connection()->Http(), forms, TransferThreads(db_->Connection()->Descriptor().MaxTransfers),
                  [&progress](int Done, int) { return progress.Step(Done); });
        // Reached only when UploadAll has returned without raising, so a failed or cancelled copy
        // is not announced as a change.
        db_->AfterChange();
        Reread();
    });
}

} // namespace orvelasrv
