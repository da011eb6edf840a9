/*
 * Writes and reads zip archives through libzip, raising EZipError with libzip's or the system's
 * text on failure. The writer only registers sources while entries are added and produces the
 * archive in Close; data given as bytes waits in temporary files until then. The reader opens a
 * file or a buffer, lists entries by index and extracts them in two passes: all names and sizes
 * are checked first, then each file is written under a temporary name and renamed. Target folders
 * are reached through open folder handles rather than by path.
 */
#include "platform/zip/ZipArchive.h"

#include "platform/rtl/ConfinedFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zip.h>

namespace platform::zip {

namespace {

// The text belongs to the archive handle, so callers must fetch it before they discard the handle.
QString ArchiveError(::zip* z)
{
    return QString::fromUtf8(zip_strerror(z));
}

// A failed zip_open leaves no handle to ask, only a code, so the text is made from a temporary
// error object. It is copied before zip_error_fini releases it.
QString OpenError(int code)
{
    zip_error_t err;
    zip_error_init_with_code(&err, code);
    const QString msg = QString::fromUtf8(zip_error_strerror(&err));
    zip_error_fini(&err);
    return msg;
}

QString Native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

} // namespace

// Turns an entry name into a relative path with forward slashes, or an empty string when it is
// refused. For example a\b/./c gives a/b/c, while ../x and a/../b give nothing. A name such as ./
// also ends empty, so callers must tell that harmless case from a refusal themselves.
QString SafeRelativePath(const QString& entryName)
{
    QString name = entryName;
    // Backslashes are converted before the split, as ..\x would otherwise pass as one ordinary
    // part.
    name.replace(u'\\', u'/');
    // Refuses absolute paths and drive prefixes such as C:x, in fact any name with a colon as its
    // second character.
    if (name.startsWith(u'/') || (name.size() >= 2 && name[1] == u':'))
        return {};
    QStringList parts;
    for (const QString& part : name.split(u'/', Qt::SkipEmptyParts)) {
        if (part == u".")
            continue;
        // System calls end a name at a zero character, so a part holding one would name a
        // different file from the one checked.
        if (part == u".." || part.contains(QChar(0)))
            return {};
        parts << part;
    }
    return parts.join(u'/');
}

// ---------------------------------------------------------------------------------------
// ZipWriter

ZipWriter::ZipWriter(const QString& fileName) : fileName_(fileName)
{
    int code = 0;
    // ZIP_TRUNCATE starts from an empty archive even when the file exists. The entries are written
    // by zip_close, not here.
    zip_ = zip_open(QFile::encodeName(fileName).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!zip_)
        throw EZipError(QStringLiteral("Cannot create archive %1: %2").arg(Native(fileName), OpenError(code)));
}

// A writer destroyed without Close drops its entries. The handle is discarded in the body, before
// the members go, so the spill folder still exists while libzip holds sources from it.
ZipWriter::~ZipWriter()
{
    if (zip_)
        zip_discard(zip_);
}

// Takes over the source: once added it belongs to the archive, and if adding fails it is freed
// here, so callers must not touch it afterwards. The result is the index of the entry.
int ZipWriter::AddSource(const QString& entryName, ::zip_source* source, bool compress)
{
    const QByteArray name = entryName.toUtf8();
    // An entry of the same name is replaced instead of being added twice.
    const zip_int64_t index = zip_file_add(zip_, name.constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) {
        zip_source_free(source);
        throw EZipError(QStringLiteral("Cannot add %1 to archive %2: %3")
                            .arg(entryName, Native(fileName_), ArchiveError(zip_)));
    }
    // Level 9 is the strongest deflate setting. On failure the source is not freed, because the
    // archive already owns it.
    if (zip_set_file_compression(zip_, zip_uint64_t(index), compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE,
                                 compress ? 9 : 0) != 0)
        throw EZipError(QStringLiteral("Cannot compress %1: %2").arg(entryName, ArchiveError(zip_)));
    return int(index);
}

void ZipWriter::AddFile(const QString& entryName, const QString& sourceFile)
{
    if (!zip_)
        throw EZipError(QStringLiteral("Archive %1 is closed").arg(Native(fileName_)));
    // Checked now because libzip reads the file only in Close. The file must therefore stay in
    // place, with the content wanted, until then.
    if (!QFileInfo(sourceFile).isFile())
        throw EZipError(QStringLiteral("File %1 not found").arg(Native(sourceFile)));
    ::zip_source* src = zip_source_file(zip_, QFile::encodeName(sourceFile).constData(), 0, -1);
    if (!src)
        throw EZipError(QStringLiteral("Cannot read %1: %2").arg(Native(sourceFile), ArchiveError(zip_)));
    AddSource(entryName, src);
}

// The bytes are copied to disk during the call, so the caller's buffer need not outlive it.
void ZipWriter::AddData(const QString& entryName, const QByteArray& data)
{
    AddSpilled(entryName, data, true);
}

// Takes the same way as AddData, but the entry is stored without deflate.
void ZipWriter::AddStoredData(const QString& entryName, const QByteArray& data)
{
    AddSpilled(entryName, data, false);
}

void ZipWriter::AddSpilled(const QString& entryName, const QByteArray& data, bool compress)
{
    if (!zip_)
        throw EZipError(QStringLiteral("Archive %1 is closed").arg(Native(fileName_)));
    // Made at the first use, so a writer that only takes files creates no temporary folder.
    if (!spill_) {
        spill_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/zip-XXXXXX"));
        if (!spill_->isValid())
            throw EZipError(QStringLiteral("Cannot add %1: %2").arg(entryName, spill_->errorString()));
    }
    // Files are named 0, 1, 2 and so on by a counter, so entry names with slashes or repeated
    // names cannot disturb the spill folder.
    const QString file = spill_->filePath(QString::number(spilled_++));
    QFile out(file);
    // Cleared first, so that a value left by an earlier call is not reported as the cause below.
    errno = 0;
    // The flush belongs to the check: QFile buffers, so a full disk may show only when the buffer
    // is written out.
    if (!out.open(QIODevice::WriteOnly) || out.write(data) != data.size() || !out.flush()) {
        // A short write (a full disk, a file size limit) leaves QFile without a text of its own.
        const int err = errno;
        throw EZipError(QStringLiteral("Cannot add %1: %2")
                            .arg(entryName, err ? QString::fromLocal8Bit(std::strerror(err)) : out.errorString()));
    }
    out.close();
    ::zip_source* src = zip_source_file(zip_, QFile::encodeName(file).constData(), 0, -1);
    if (!src)
        throw EZipError(QStringLiteral("Cannot add %1: %2").arg(entryName, ArchiveError(zip_)));
    AddSource(entryName, src, compress);
}

// Writes the archive and closes the writer. A second call does nothing, and adding after it
// raises, as both go by zip_ being null.
void ZipWriter::Close()
{
    if (!zip_)
        return;
    if (zip_get_num_entries(zip_, 0) == 0) {
        // libzip writes no file for an empty archive; an empty archive is 22 bytes.
        zip_discard(zip_);
        // Cleared before the file is written, so that even when this fails the destructor does not
        // discard the handle again.
        zip_ = nullptr;
        // QSaveFile puts the file in place only at commit, so a failed write leaves an older file
        // as it was.
        QSaveFile f(fileName_);
        // Only the signature of the end record is given; the other 18 bytes are filled with zeros,
        // which also states a count of zero entries.
        const char eocd[22] = {'P', 'K', 5, 6};
        if (!f.open(QIODevice::WriteOnly) || f.write(eocd, sizeof eocd) != sizeof eocd || !f.commit())
            throw EZipError(QStringLiteral("Cannot write archive %1: %2").arg(Native(fileName_), f.errorString()));
        return;
    }
    if (zip_close(zip_) != 0) {
        // A failed zip_close leaves the handle open, so it must still be discarded, and the
        // message has to be copied first.
        const QString msg = ArchiveError(zip_);
        zip_discard(zip_);
        zip_ = nullptr;
        throw EZipError(QStringLiteral("Cannot write archive %1: %2").arg(Native(fileName_), msg));
    }
    zip_ = nullptr;
    // Only now may the spill folder go, because zip_close has just read the entries from its
    // files.
    spill_.reset();
}

// ---------------------------------------------------------------------------------------
// ZipReader

ZipReader::ZipReader(const QString& fileName) : fileName_(fileName)
{
    int code = 0;
    // ZIP_CHECKCONS adds libzip's consistency checks, so a damaged archive can fail here rather
    // than at a later read.
    zip_ = zip_open(QFile::encodeName(fileName).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!zip_)
        throw EZipError(QStringLiteral("Cannot open archive %1: %2").arg(Native(fileName), OpenError(code)));
}

ZipReader ZipReader::FromMemory(const QByteArray& data, const QString& name)
{
    // The reader is built directly in the caller's object, so no copy or move of the open handle
    // takes place.
    return ZipReader(MemoryTag{}, data, name);
}

ZipReader::ZipReader(MemoryTag, const QByteArray& data, const QString& name) : data_(data), fileName_(name)
{
    // libzip takes an empty buffer for an archive without entries but refuses an empty
    // file; both are refused alike.
    if (data_.isEmpty())
        throw EZipError(QStringLiteral("Cannot open archive %1: %2").arg(name, OpenError(ZIP_ER_NOZIP)));
    // This way of opening reports through an error object instead of a code; it is released on
    // both the failing and the successful way out.
    zip_error_t err;
    zip_error_init(&err);
    ::zip_source* src = zip_source_buffer_create(data_.constData(), zip_uint64_t(data_.size()), 0, &err);
    if (src)
        zip_ = zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &err);
    // Covers both failures, that of making the source and that of opening it. After a successful
    // open the archive owns the source; until then it has to be freed here. libzip reads data_
    // without copying it, so the buffer must stay unchanged while the archive is open.
    if (!zip_) {
        if (src)
            zip_source_free(src); // still ours when the open failed
        const QString msg = QString::fromUtf8(zip_error_strerror(&err));
        zip_error_fini(&err);
        throw EZipError(QStringLiteral("Cannot open archive %1: %2").arg(name, msg));
    }
    zip_error_fini(&err);
}

ZipReader::~ZipReader()
{
    if (zip_)
        zip_discard(zip_);
}

// Lists the entries in archive order. ExtractAll relies on this and uses a position in the list as
// the entry's index.
QList<ZipEntryInfo> ZipReader::Entries() const
{
    QList<ZipEntryInfo> out;
    const zip_int64_t n = zip_get_num_entries(zip_, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(zip_, zip_uint64_t(i), ZIP_FL_ENC_GUESS, &st) != 0)
            throw EZipError(QStringLiteral("Archive %1: %2").arg(Native(fileName_), ArchiveError(zip_)));
        ZipEntryInfo e;
        e.Name = QString::fromUtf8(st.name);
        // A size the archive does not state is taken as 0. ExtractAll then refuses an entry with
        // content but no packed size, and stops one that yields more bytes than stated.
        e.Size = (st.valid & ZIP_STAT_SIZE) ? qint64(st.size) : 0;
        e.CompressedSize = (st.valid & ZIP_STAT_COMP_SIZE) ? qint64(st.comp_size) : 0;
        // A folder is known only by the slash at the end of its name; a backslash is accepted as
        // well.
        e.IsDirectory = e.Name.endsWith(u'/') || e.Name.endsWith(u'\\');
        out << e;
    }
    return out;
}

bool ZipReader::Contains(const QString& entryName) const
{
    return zip_name_locate(zip_, entryName.toUtf8().constData(), ZIP_FL_ENC_GUESS) >= 0;
}

// Unpacks one entry wholly into memory in blocks of 64 KB. The name serves only the error texts.
QByteArray ZipReader::ReadIndex(qint64 index, const QString& name) const
{
    zip_file_t* f = zip_fopen_index(zip_, zip_uint64_t(index), 0);
    if (!f)
        throw EZipError(QStringLiteral("Cannot read %1 from archive %2: %3")
                            .arg(name, Native(fileName_), ArchiveError(zip_)));
    QByteArray out;
    char buf[65536];
    for (;;) {
        const zip_int64_t n = zip_fread(f, buf, sizeof buf);
        if (n < 0) {
            // The text lives in the entry handle, so it is copied before the handle is closed.
            const QString msg = QString::fromUtf8(zip_file_strerror(f));
            zip_fclose(f);
            throw EZipError(QStringLiteral("Cannot read %1 from archive %2: %3").arg(name, Native(fileName_), msg));
        }
        if (n == 0)
            break;
        out.append(buf, qsizetype(n));
    }
    zip_fclose(f);
    return out;
}

QByteArray ZipReader::Read(const QString& entryName) const
{
    const zip_int64_t index = zip_name_locate(zip_, entryName.toUtf8().constData(), ZIP_FL_ENC_GUESS);
    if (index < 0)
        throw EZipError(QStringLiteral("Archive %1 holds no %2").arg(Native(fileName_), entryName));
    return ReadIndex(index, entryName);
}

QStringList ZipReader::ExtractAll(const QString& targetFolder, bool flat, const ZipExtractLimits& limits) const
{
    using platform::rtl::EConfinedFile;
    using platform::rtl::TFileHandle;
    // Made absolute and free of dot parts, so the returned paths do not depend on the current
    // folder.
    const QString root = QDir::cleanPath(QFileInfo(targetFolder).absoluteFilePath());
    const QList<ZipEntryInfo> entries = Entries();
    // Every name, size and ratio is checked before the first file is written.
    QStringList targets;
    qint64 needed = 0;
    for (const ZipEntryInfo& e : entries) {
        // An empty result is an error only for a file; a folder entry such as ./ means the target
        // itself and is passed over later.
        QString rel = SafeRelativePath(e.Name);
        if (rel.isEmpty() && !e.IsDirectory)
            throw EZipError(QStringLiteral("Archive %1: entry name %2 leads out of the target folder")
                                .arg(Native(fileName_), e.Name));
        if (!e.IsDirectory) {
            if (e.Size > limits.MaxEntrySize)
                throw EZipError(QStringLiteral("Archive %1: entry %2 holds %3 bytes, more than the %4 allowed")
                                    .arg(Native(fileName_), e.Name)
                                    .arg(e.Size)
                                    .arg(limits.MaxEntrySize));
            // Testing the packed size first avoids a division by zero. As an example, 10 bytes
            // that state 1,000 unpacked have a ratio of 100, which is compared with MaxRatio.
            if (e.Size > 0 && (e.CompressedSize <= 0 || double(e.Size) / double(e.CompressedSize) > limits.MaxRatio))
                throw EZipError(QStringLiteral("Archive %1: entry %2 expands %3 bytes to %4, more than %5 times")
                                    .arg(Native(fileName_), e.Name)
                                    .arg(e.CompressedSize)
                                    .arg(e.Size)
                                    .arg(limits.MaxRatio));
            needed += e.Size;
        }
        // Flat extraction keeps the last part only: a/b/c.txt becomes c.txt. Entries that share
        // this part go to the same file, and the later one replaces the earlier.
        if (flat && !e.IsDirectory)
            rel = rel.section(u'/', -1);
        // An empty target marks a folder, and adding one for every entry keeps targets and entries
        // in step by index.
        targets << (e.IsDirectory ? QString() : rel);
    }
    if (!QDir().mkpath(root))
        throw EZipError(QStringLiteral("Cannot create folder %1").arg(Native(root)));
    try {
        const TFileHandle base = platform::rtl::OpenFolder(root);
        struct statvfs fs;
        // Free space is blocks times block size, such as 1,000 * 4,096 = 4,096,000 bytes. If the
        // system cannot tell, the check is passed over and a full disk shows when writing.
        if (::fstatvfs(base.Get(), &fs) == 0 && qint64(fs.f_bavail) * qint64(fs.f_frsize) < needed)
            throw EZipError(QStringLiteral("Not enough free space in %1: %2 bytes needed, %3 free")
                                .arg(Native(root))
                                .arg(needed)
                                .arg(qint64(fs.f_bavail) * qint64(fs.f_frsize)));
        QStringList written;
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const QString& rel = targets[i];
            if (rel.isEmpty()) {
                const QString folder = SafeRelativePath(entries[i].Name);
                // Folder entries matter only when the tree is kept; this is how empty folders come
                // to be made.
                if (!flat && !folder.isEmpty()) {
                    // Caught here so that the message can name the entry; the outer handler speaks
                    // only of the target folder.
                    try {
                        platform::rtl::OpenFolderBeneath(base.Get(), folder, true);
                    } catch (const EConfinedFile& E) {
                        throw EZipError(QStringLiteral("Archive %1: folder %2 %3")
                                            .arg(Native(fileName_), entries[i].Name, E.Reason()));
                    }
                }
                continue;
            }
            // For a/b.txt the slash is at 1, giving folder a and file b.txt. Without a slash the
            // value is -1: the folder is the base itself, and mid(0) takes the whole name.
            const qsizetype slash = rel.lastIndexOf(u'/');
            TFileHandle folder;
            try {
                folder = platform::rtl::OpenFolderBeneath(base.Get(), slash < 0 ? QString() : rel.left(slash), true);
            } catch (const EConfinedFile& E) {
                throw EZipError(QStringLiteral("Archive %1: the folder of entry %2 %3")
                                    .arg(Native(fileName_), entries[i].Name, E.Reason()));
            }
            // Used for messages and the returned list only; the writing goes through the folder
            // handle.
            const QString path = root + u'/' + rel;
            ExtractIndex(i, entries[i], folder.Get(), rel.mid(slash + 1), path);
            // Added once the file is complete. If a later entry fails, the exception replaces the
            // list, and the files already extracted stay on disk.
            written << path;
        }
        return written;
    } catch (const EConfinedFile& E) {
        throw EZipError(QStringLiteral("Cannot open folder %1: it %2").arg(Native(root), E.Reason()));
    }
}

// Unpacks one entry into the folder given as a descriptor, which remains the caller's to close.
// The path is used in error texts only.
void ZipReader::ExtractIndex(qint64 index, const ZipEntryInfo& entry, int folder, const QString& fileName,
                             const QString& path) const
{
    // Written under a name of its own and renamed when whole, so that a failure leaves
    // neither a part nor a damaged older file.
    const QByteArray temp = QFile::encodeName(QStringLiteral(".%1.%2.part").arg(fileName).arg(::getpid()));
    const QByteArray final = QFile::encodeName(fileName);
    zip_file_t* in = zip_fopen_index(zip_, zip_uint64_t(index), 0);
    if (!in)
        throw EZipError(QStringLiteral("Cannot read %1 from archive %2: %3")
                            .arg(entry.Name, Native(fileName_), ArchiveError(zip_)));
    // O_EXCL and O_NOFOLLOW demand a new file, so an existing file or link under the temporary
    // name is an error and is not written through. The process's umask narrows the mode 0666.
    const int out = ::openat(folder, temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    // Every failure from here on goes through this function, which throws and so never returns to
    // the loop. The reason arrives as a finished string, made before the handles it may come from
    // are closed. The temporary file is removed only if this call created it.
    auto fail = [&](const QString& why) {
        zip_fclose(in);
        if (out >= 0) {
            ::close(out);
            ::unlinkat(folder, temp.constData(), 0);
        }
        throw EZipError(QStringLiteral("Cannot write %1: %2").arg(Native(path), why));
    };
    if (out < 0)
        fail(QString::fromLocal8Bit(std::strerror(errno)));
    char buf[65536];
    qint64 total = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(in, buf, sizeof buf);
        if (n < 0)
            fail(QString::fromUtf8(zip_file_strerror(in)));
        if (n == 0)
            break;
        // Counted before writing, so a block that would exceed the stated size never reaches the
        // disk.
        total += n;
        // The stored size is outside input; the bytes may not pass it.
        if (total > entry.Size)
            fail(QStringLiteral("the entry is longer than its stated %1 bytes").arg(entry.Size));
        // A write may take fewer bytes than offered: if 4,096 of 65,536 go out, the next one
        // starts at 4,096. An interrupted call has written nothing and is repeated.
        for (zip_int64_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buf + done, size_t(n - done));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                fail(QString::fromLocal8Bit(std::strerror(errno)));
            }
            done += w;
        }
    }
    // Both names are in the same folder, so the rename replaces an older file in one step and
    // readers see either the old or the whole new file.
    if (::renameat(folder, temp.constData(), folder, final.constData()) != 0)
        fail(QString::fromLocal8Bit(std::strerror(errno)));
    ::close(out);
    zip_fclose(in);
}

} // namespace platform::zip
