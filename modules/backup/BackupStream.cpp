/*
 * Writes and reads a backup set: tagged values and data blocks in a row, spread over one or more
 * volume files that each start with a fixed-size header. Writer and reader have to change volumes
 * at the same points: tags, lengths and texts stay whole within a volume, while block data fills a
 * volume to its end and goes on in the next. A header carries the set identifier and, once the
 * next volume is opened, that volume's name. The reader follows this chain of names, and
 * DeleteBackupSet walks it to find the files to remove.
 */
#include "modules/backup/BackupStream.h"

#include "common/base/XTextHelpers.h"

#include <QDir>
#include <QFileInfo>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

const char* const SBackupInvalidFileName = "'%s' is not valid filename";
const char* const SBackupFileExists = "file '%s' already exists";
const char* const SBackupCantCreate = "can't create '%s'";
const char* const SBackupFileNotExists = "file '%s' not exists";
const char* const SBackupCantOpen = "can't open '%s'";
const char* const SBackupNoListBegin = "no list begin";
const char* const SBackupNoListEnd = "no list end";
const char* const SBackupNotAStream = "Current value is not a stream";
const char* const SBackupNoString = "no string";

namespace {

// Blocks larger than this 1 MiB pass through buffers of this size instead of being held in memory
// whole.
constexpr int64_t ChunkSize = 1 << 20;

[[noreturn]] void Raise(const char* Pattern, const QString& Argument)
{
    throw EBackupStream(QString::fromLatin1(Pattern).replace(QLatin1String("%s"), Argument));
}

[[noreturn]] void Raise(const QString& Message)
{
    throw EBackupStream(Message);
}

// Stores the lowest byte first whatever the byte order of the machine: 0x1234 as a uint16_t
// becomes 34 12.
template <class T>
void PutLE(char* Out, T Value)
{
    for (size_t i = 0; i < sizeof(T); ++i)
        Out[i] = char(uint64_t(Value) >> (8 * i));
}

template <class T>
T GetLE(const char* In)
{
    uint64_t v = 0;
    // The step through uint8_t keeps bytes from 0x80 up from being sign-extended over the higher
    // bytes.
    for (size_t i = 0; i < sizeof(T); ++i)
        v |= uint64_t(uint8_t(In[i])) << (8 * i);
    return T(v);
}

// A name field is one length byte and up to 255 ANSI bytes, 256 in all, which is why Encode puts
// the second name at 28 + 256 = 284. Bytes behind the text keep the zeros of the caller's buffer.
void PutName(char* Out, const QString& Name)
{
    const QByteArray ansi = StringToAnsi(Name).left(255);
    Out[0] = char(uint8_t(ansi.size()));
    std::memcpy(Out + 1, ansi.constData(), size_t(ansi.size()));
}

QString GetName(const char* In)
{
    return AnsiToString(QByteArray(In + 1, uint8_t(In[0])));
}

// Folder (with its separator), name without extension and extension (with its dot).
void SplitFileName(const QString& FileName, QString& Folder, QString& Name, QString& Extension)
{
    const QFileInfo info(FileName);
    Folder = info.absolutePath();
    if (!Folder.endsWith(u'/'))
        Folder += u'/';
    const QString file = info.fileName();
    const qsizetype dot = file.lastIndexOf(u'.');
    // A dot at the very start begins no extension: ".album" is all name, while "a.b.bak" splits
    // into "a.b" and ".bak".
    if (dot > 0) {
        Name = file.left(dot);
        Extension = file.mid(dot);
    } else {
        Name = file;
        Extension.clear();
    }
}

void CheckFileName(const QString& Name, const QString& Extension)
{
    // The name is stored in the headers of the set, so besides its characters it is checked for
    // fitting the header's name field without loss.
    const QString file = Name + Extension;
    if (!IsValidFileName(file, true) || !IsPlainVolumeName(file))
        Raise(SBackupInvalidFileName, file);
}

// z_stream owner.
struct TZStream {
    z_stream z{};
    bool deflating;
    explicit TZStream(bool Deflating) : deflating(Deflating)
    {
        // Negative window bits select raw deflate, without zlib header or checksum. Both
        // directions need the same setting, or inflate rejects the data.
        const int rc = Deflating ? deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY)
                                 : inflateInit2(&z, -15);
        if (rc != Z_OK)
            Raise(QStringLiteral("The compression library could not be started."));
    }
    // Frees zlib's buffers also when Raise leaves a compression loop halfway.
    ~TZStream()
    {
        if (deflating)
            deflateEnd(&z);
        else
            inflateEnd(&z);
    }
};

void WriteAll(TStream& Target, const void* Data, int64_t Count)
{
    Target.WriteBuffer(Data, Count);
}

} // namespace

// ---------------------------------------------------------------------------------------
// Header and names

QByteArray TBackupVolumeHeader::Encode() const
{
    // The size is the same whatever the names are, so the writer can later overwrite a header in
    // place without touching the data behind it.
    QByteArray b(BackupHeaderSize, '\0');
    char* p = b.data();
    PutLE(p, Magic);
    PutLE(p + 4, Version);
    PutLE(p + 8, SetIdentifier.Data1);
    PutLE(p + 12, SetIdentifier.Data2);
    PutLE(p + 14, SetIdentifier.Data3);
    std::memcpy(p + 16, SetIdentifier.Data4, 8);
    PutLE(p + 24, VolumeNumber);
    PutName(p + 28, FirstVolume);
    PutName(p + 284, NextVolume);
    return b;
}

std::optional<TBackupVolumeHeader> TBackupVolumeHeader::Decode(const QByteArray& Data)
{
    // Only the length is judged here; magic and version are left to the caller to compare.
    if (Data.size() < BackupHeaderSize)
        return std::nullopt;
    const char* p = Data.constData();
    TBackupVolumeHeader h;
    h.Magic = GetLE<uint32_t>(p);
    h.Version = GetLE<uint32_t>(p + 4);
    h.SetIdentifier.Data1 = GetLE<uint32_t>(p + 8);
    h.SetIdentifier.Data2 = GetLE<uint16_t>(p + 12);
    h.SetIdentifier.Data3 = GetLE<uint16_t>(p + 14);
    std::memcpy(h.SetIdentifier.Data4, p + 16, 8);
    h.VolumeNumber = GetLE<uint32_t>(p + 24);
    h.FirstVolume = GetName(p + 28);
    h.NextVolume = GetName(p + 284);
    return h;
}

std::optional<TBackupVolumeHeader> TBackupVolumeHeader::ReadFrom(const QString& FileName)
{
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    // A file shorter than a header gives a short read, which Decode answers with nullopt, just
    // like a file that can't be opened.
    return Decode(f.read(BackupHeaderSize));
}

bool IsValidFileName(const QString& Text, bool ForFiles)
{
    if (Text.isEmpty())
        return false;
    const QString forbidden = ForFiles ? QStringLiteral("\"*/:<>?\\|") : QStringLiteral("\"'+/;<=>[]\\|");
    for (QChar c : Text)
        if (forbidden.contains(c))
            return false;
    return true;
}

bool IsPlainVolumeName(const QString& Name)
{
    if (Name.isEmpty() || Name.contains(QLatin1String("..")) || Name.contains(u'/') || Name.contains(u'\\'))
        return false;
    for (QChar c : Name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    // The round trip finds characters that ANSI would lose, and 255 is the most the length byte of
    // a name field can count.
    const QByteArray ansi = StringToAnsi(Name);
    return ansi.size() <= 255 && AnsiToString(ansi) == Name;
}

QString BackupVolumeName(const QString& Name, const QString& Extension, int Number)
{
    // The first volume keeps the extension; later ones replace it with a counter one below their
    // number. Volume 2 of "Trip.bak" is "Trip.001", volume 11 is "Trip.010".
    if (Number <= 1)
        return Name + Extension;
    return Name + u'.' + QStringLiteral("%1").arg(Number - 1, 3, 10, QLatin1Char('0'));
}

// ---------------------------------------------------------------------------------------
// Raw deflate

void DeflateRaw(TStream& Source, TStream& Target)
{
    TZStream s(true);
    std::vector<char> in(static_cast<size_t>(ChunkSize)), out(static_cast<size_t>(ChunkSize));
    int flush = Z_NO_FLUSH;
    do {
        const int64_t n = Source.Read(in.data(), ChunkSize);
        // A read shorter than a chunk is taken as the end of the source. A source of exactly 1 MiB
        // therefore needs a second round, which reads 0 bytes and only finishes the stream.
        flush = n < ChunkSize ? Z_FINISH : Z_NO_FLUSH;
        s.z.next_in = reinterpret_cast<Bytef*>(in.data());
        s.z.avail_in = uInt(n);
        // One chunk may give more output than the buffer holds. A completely filled buffer means
        // deflate may have more to hand out, so the input buffer is refilled only after a call
        // that left space.
        do {
            s.z.next_out = reinterpret_cast<Bytef*>(out.data());
            s.z.avail_out = uInt(out.size());
            if (deflate(&s.z, flush) == Z_STREAM_ERROR)
                Raise(QStringLiteral("The data could not be compressed."));
            WriteAll(Target, out.data(), int64_t(out.size()) - s.z.avail_out);
        } while (s.z.avail_out == 0);
    } while (flush != Z_FINISH);
}

void DeflateFileRaw(const QString& FileName, TStream& Target)
{
    // Read-only, so that other programs may go on reading the file.
    std::unique_ptr<TFileStream> source;
    // A failure to open is turned into EBackupStream, with the name of the file in its message.
    try {
        source = std::make_unique<TFileStream>(FileName, fmOpenRead);
    } catch (const Exception&) {
        Raise(SBackupCantOpen, FileName);
    }
    DeflateRaw(*source, Target);
}

// ---------------------------------------------------------------------------------------
// Writer

TBackupStreamWriter::TBackupStreamWriter(const QString& FileName, bool Compress, int64_t VolumeSize)
    : setId_(Guid::Create()), compress_(Compress)
{
    // Zero or less means a set that isn't split; other sizes are pulled into the allowed range.
    volumeSize_ = VolumeSize <= 0 ? 0 : std::clamp(VolumeSize, BackupMinVolumeSize, BackupMaxVolumeSize);
    SplitFileName(FileName, folder_, name_, extension_);
    CheckFileName(name_, extension_);
    const QString first = folder_ + name_ + extension_;
    // The link test catches a symbolic link whose target is missing, for which exists answers
    // false.
    if (QFileInfo::exists(first) || QFileInfo(first).isSymLink())
        Raise(SBackupFileExists, first);
    OpenNextVolume();
}

TBackupStreamWriter::~TBackupStreamWriter()
{
    if (volume_)
        volume_->close();
}

void TBackupStreamWriter::Close()
{
    // A second call does nothing, and Put raises once the volume is gone. The result of the last
    // flush is reported only from here: the destructor closes without a message.
    if (!volume_)
        return;
    const bool flushed = volume_->flush();
    volume_->close();
    volume_.reset();
    if (!flushed)
        Raise(QStringLiteral("can't write '%1'").arg(volumeName_));
}

int64_t TBackupStreamWriter::FreeSpace() const
{
    // Without a volume size the answer never shrinks, so the block loop sees no full volume and
    // goes on in the same file.
    return volumeSize_ > 0 ? volumeSize_ - written_ : BackupMaxVolumeSize;
}

void TBackupStreamWriter::Ensure(int64_t Count)
{
    // Keeps the next Count bytes together. With 5 bytes free and 8 to come, the 5 stay unwritten,
    // the file ends there and the 8 open the next volume. The reader's Need decides the same way,
    // so both sides have to ask for the same counts in the same order.
    if (FreeSpace() < Count)
        OpenNextVolume();
}

void TBackupStreamWriter::Put(const void* Data, int64_t Count)
{
    if (!volume_)
        Raise(QStringLiteral("The backup set is closed."));
    if (Count > 0 && volume_->write(static_cast<const char*>(Data), Count) != Count)
        Raise(QStringLiteral("can't write '%1'").arg(volumeName_));
    written_ += Count;
}

void TBackupStreamWriter::OpenNextVolume()
{
    // The new file is opened before the previous volume is touched. If that fails, the previous
    // header still names no successor and the count of volumes is unchanged.
    const int number = volumes_ + 1;
    const QString name = BackupVolumeName(name_, extension_, number);
    const QString path = folder_ + name;
    auto file = std::make_unique<QFile>(path);
    // The first volume is new (checked above); later ones replace what is there.
    const QIODevice::OpenMode mode =
        number == 1 ? QIODevice::WriteOnly | QIODevice::NewOnly : QIODevice::WriteOnly | QIODevice::Truncate;
    if (!file->open(mode))
        Raise(SBackupCantCreate, path);
    ++volumes_;
    if (volume_) {
        // The previous volume names its successor.
        header_.NextVolume = name;
        // header_ still describes the previous volume here, so this has to happen before it is
        // reset below. Writing directly instead of through Put leaves written_ alone, as no bytes
        // are added.
        const QByteArray h = header_.Encode();
        if (!volume_->flush() || !volume_->seek(0) || volume_->write(h) != h.size() || !volume_->flush())
            Raise(QStringLiteral("can't write '%1'").arg(volumeName_));
        volume_->close();
    }
    volume_ = std::move(file);
    volumeName_ = path;
    written_ = 0;
    header_ = TBackupVolumeHeader();
    header_.SetIdentifier = setId_;
    header_.VolumeNumber = uint32_t(number);
    header_.FirstVolume = name_ + extension_;
    const QByteArray h = header_.Encode();
    // Going through Put counts the header into written_, so the volume size covers it as well.
    Put(h.constData(), h.size());
}

void TBackupStreamWriter::WriteListBegin()
{
    const char tag = char(bstListBegin);
    Ensure(1);
    Put(&tag, 1);
}

void TBackupStreamWriter::WriteListEnd()
{
    const char tag = char(bstListEnd);
    Ensure(1);
    Put(&tag, 1);
}

void TBackupStreamWriter::WriteWideString(const QString& Text)
{
    const QByteArray utf8 = Text.toUtf8();
    char tag;
    QByteArray bytes;
    char length[4];
    int lengthSize = 4;
    // UTF-8 is considered only where it is shorter than two bytes per UTF-16 unit. "abc" takes 3
    // against 6 and has the same ANSI bytes, so it is stored as short ANSI; "für" takes 4 against
    // 6 and stays UTF-8 if its ANSI bytes differ. "ü" takes 2 against 2 and goes to the wide form,
    // as does the empty text with length 0.
    if (utf8.size() < 2 * Text.size()) {
        const QByteArray ansi = StringToAnsi(Text);
        if (ansi != utf8) {
            tag = char(bstUtf8);
            bytes = utf8;
            PutLE(length, uint32_t(utf8.size()));
        } else if (ansi.size() <= 255) {
            tag = char(bstShortAnsi);
            bytes = ansi;
            length[0] = char(uint8_t(ansi.size()));
            lengthSize = 1;
        } else {
            tag = char(bstLongAnsi);
            bytes = ansi;
            PutLE(length, uint32_t(ansi.size()));
        }
    } else {
        tag = char(bstWide);
        // The length counts UTF-16 units here but bytes in the other forms; ReadString doubles it
        // for this tag only.
        PutLE(length, uint32_t(Text.size()));
        bytes.resize(Text.size() * 2);
        for (qsizetype i = 0; i < Text.size(); ++i)
            PutLE(bytes.data() + 2 * i, uint16_t(Text[i].unicode()));
    }
    // Tag, length and text are each kept whole on their own, so a volume may change between them
    // but not inside one.
    Ensure(1);
    Put(&tag, 1);
    Ensure(lengthSize);
    Put(length, lengthSize);
    if (!bytes.isEmpty()) {
        Ensure(bytes.size());
        Put(bytes.constData(), bytes.size());
    }
}

void TBackupStreamWriter::WriteBlockHeader(int64_t Count)
{
    const char tag = char(bstBlock);
    // The kind comes from compress_, not from the data. Whoever calls WriteStoredBlock directly
    // has to pass data already in that form: raw deflate when compressing, plain bytes otherwise.
    const char kind = char(compress_ ? bskDeflated : bskStored);
    Ensure(1);
    Put(&tag, 1);
    Ensure(1);
    Put(&kind, 1);
    char count[8];
    PutLE(count, Count);
    Ensure(8);
    Put(count, 8);
}

void TBackupStreamWriter::WriteStream(TStream* Stream)
{
    // A null stream and an empty one are both written as a block of count 0, so they can't be told
    // apart on reading.
    if (!Stream || Stream->Size() == 0) {
        WriteBlockHeader(0);
        return;
    }
    Stream->SetPosition(0);
    if (!compress_) {
        WriteStoredBlock(*Stream);
        return;
    }
    // The header with the stored size goes out ahead of the data, so the deflated size has to be
    // known first.
    TTempStream deflated;
    DeflateRaw(*Stream, deflated);
    WriteStoredBlock(deflated);
}

void TBackupStreamWriter::WriteStoredBlock(TStream& Stored)
{
    const int64_t size = Stored.Size();
    Stored.SetPosition(0);
    WriteBlockHeader(size);
    std::vector<char> buffer(size_t(std::min(size, ChunkSize)));
    int64_t left = size;
    while (left > 0) {
        // Block data is the one thing split between volumes. With 300 bytes free and a block of
        // 1000, 300 go here and 700 follow behind the header of the next volume. The reader counts
        // on a volume being filled up before a block leaves it.
        if (FreeSpace() <= 0)
            OpenNextVolume();
        int64_t chunk = std::min(FreeSpace(), left);
        while (chunk > 0) {
            const int64_t n = std::min(chunk, int64_t(buffer.size()));
            Stored.ReadBuffer(buffer.data(), n);
            Put(buffer.data(), n);
            chunk -= n;
            left -= n;
        }
    }
}

// ---------------------------------------------------------------------------------------
// Reader

TBackupStreamReader::TBackupStreamReader(const QString& FileName)
{
    SplitFileName(FileName, folder_, name_, extension_);
    CheckFileName(name_, extension_);
    const QString first = folder_ + name_ + extension_;
    if (!QFileInfo(first).isFile())
        Raise(SBackupFileNotExists, first);
    OpenNextVolume();
}

TBackupStreamReader::~TBackupStreamReader() = default;

void TBackupStreamReader::Damaged() const
{
    Raise(QStringLiteral("The backup set is damaged: '%1' holds no valid data here.").arg(volumeName_));
}

void TBackupStreamReader::OpenNextVolume()
{
    const bool first = opened_ == 0;
    QString name = first ? folder_ + name_ + extension_ : nextVolume_;
    if (name.isEmpty())
        Raise(QStringLiteral("The backup set ends too early: '%1' names no further volume.").arg(volumeName_));
    // The loop goes round again only when OnWrongVolume supplied another file, which then passes
    // the same checks. The first volume gets one try without handlers, and its identifier is what
    // later volumes are compared with.
    for (;;) {
        if (!first && OnRequestVolume) {
            QString asked = name;
            bool use = false;
            OnRequestVolume(asked, use);
            if (use)
                name = asked;
        }
        auto file = std::make_unique<QFile>(name);
        if (!file->open(QIODevice::ReadOnly))
            Raise(SBackupCantOpen, name);
        const std::optional<TBackupVolumeHeader> header = TBackupVolumeHeader::Decode(file->read(BackupHeaderSize));
        const bool backup =
            header && header->Magic == BackupStreamMagic && header->Version == BackupStreamVersion;
        if (first) {
            if (!backup)
                Raise(QStringLiteral("'%1' is no backup file.").arg(name));
            setId_ = header->SetIdentifier;
        }
        if (!backup || header->SetIdentifier != setId_) {
            file->close();
            bool use = false;
            QString other = name;
            if (OnWrongVolume)
                OnWrongVolume(other, use);
            if (!use)
                Raise(QStringLiteral("'%1' is no volume of this backup set.").arg(name));
            name = other;
            continue;
        }
        // A name in a header leads to a file beside the first volume, never elsewhere.
        if (!header->NextVolume.isEmpty() && !IsPlainVolumeName(header->NextVolume))
            Raise(QStringLiteral("'%1' names its next volume '%2', which is no plain file name.")
                      .arg(name, header->NextVolume));
        // The canonical path makes different spellings of one file equal, so a chain that leads
        // back raises here instead of being read in circles.
        const QString path = QFileInfo(name).canonicalFilePath();
        if (seen_.contains(path))
            Raise(QStringLiteral("The backup set is damaged: '%1' is named as a volume twice.").arg(name));
        seen_.insert(path);
        // The successor is looked for beside the first volume even when this one was found in
        // another folder.
        nextVolume_ = header->NextVolume.isEmpty() ? QString() : folder_ + header->NextVolume;
        left_ = file->size() - BackupHeaderSize;
        volume_ = std::move(file);
        volumeName_ = name;
        ++opened_;
        return;
    }
}

void TBackupStreamReader::Need(int64_t Count)
{
    // The counterpart of the writer's Ensure: a value that didn't fit stands at the start of the
    // next volume. It repeats because a volume may hold too little behind its header, and it ends
    // with enough bytes or with the exception for a missing successor.
    while (left_ < Count)
        OpenNextVolume();
}

void TBackupStreamReader::Take(void* Buffer, int64_t Count)
{
    if (Count <= 0)
        return;
    // Doesn't change volumes, so the caller has to make sure of the bytes first, through Need or
    // by limiting Count to left_.
    if (volume_->read(static_cast<char*>(Buffer), Count) != Count)
        Raise(SBackupCantOpen, volumeName_);
    left_ -= Count;
}

uint8_t TBackupStreamReader::ReadTag()
{
    // peeked_ holds a tag that was looked at but not used yet, or -1 for none. It has to be handed
    // out before the volume is read further, or the values would shift by one byte.
    if (peeked_ >= 0) {
        const uint8_t tag = uint8_t(peeked_);
        peeked_ = -1;
        return tag;
    }
    Need(1);
    char tag;
    Take(&tag, 1);
    return uint8_t(tag);
}

void TBackupStreamReader::ReadListBegin()
{
    if (ReadTag() != bstListBegin)
        Raise(QString::fromLatin1(SBackupNoListBegin));
}

void TBackupStreamReader::ReadListEnd()
{
    if (ReadTag() != bstListEnd)
        Raise(QString::fromLatin1(SBackupNoListEnd));
}

bool TBackupStreamReader::IsListEnd()
{
    // The tag is put back, so ReadListEnd or the next value still finds it. Asking twice gives the
    // same answer, because ReadTag hands out the kept tag first.
    const uint8_t tag = ReadTag();
    peeked_ = tag;
    return tag == bstListEnd;
}

bool TBackupStreamReader::NextIsText()
{
    const uint8_t tag = ReadTag();
    peeked_ = tag;
    // Relies on the text tags lying in one unbroken range from bstUtf8 to bstWide, as ReadString
    // does.
    return tag >= bstUtf8 && tag <= bstWide;
}

QString TBackupStreamReader::ReadString()
{
    const uint8_t tag = ReadTag();
    if (tag < bstUtf8 || tag > bstWide)
        Raise(QString::fromLatin1(SBackupNoString));
    int64_t count;
    if (tag == bstShortAnsi) {
        Need(1);
        char c;
        Take(&c, 1);
        count = uint8_t(c);
    } else {
        Need(4);
        char c[4];
        Take(c, 4);
        count = GetLE<uint32_t>(c);
    }
    // A wide text of 3 units takes 6 bytes; the other forms already count bytes.
    const int64_t bytes = tag == bstWide ? 2 * count : count;
    if (bytes == 0)
        return QString();
    // Asked before the buffer is allocated, so a damaged length that no further volume can satisfy
    // raises before it takes memory.
    Need(bytes);
    QByteArray data(bytes, Qt::Uninitialized);
    Take(data.data(), bytes);
    switch (tag) {
    case bstUtf8:
        return QString::fromUtf8(data);
    case bstWide: {
        QString text(count, Qt::Uninitialized);
        for (int64_t i = 0; i < count; ++i)
            text[i] = QChar(GetLE<uint16_t>(data.constData() + 2 * i));
        return text;
    }
    default:
        return AnsiToString(data);
    }
}

std::unique_ptr<TStream> TBackupStreamReader::ReadStream()
{
    auto stream = std::make_unique<TTempStream>();
    if (ReadStreamInto(stream.get()) < 0)
        return nullptr;
    stream->SetPosition(0);
    return stream;
}

int64_t TBackupStreamReader::ReadStreamInto(TStream* Target)
{
    // Returns the number of bytes delivered, or -1 for a block without data, which ReadStream
    // turns into a null pointer. With a null Target the block is still read and inflated to its
    // end, so it is checked and counted without being kept.
    if (ReadTag() != bstBlock)
        Raise(QString::fromLatin1(SBackupNotAStream));
    Need(1);
    char kind;
    Take(&kind, 1);
    if (uint8_t(kind) != bskDeflated && uint8_t(kind) != bskStored)
        Damaged();
    Need(8);
    char countBytes[8];
    Take(countBytes, 8);
    const int64_t count = GetLE<int64_t>(countBytes);
    if (count <= 0)
        return -1;
    const bool deflated = uint8_t(kind) == bskDeflated;
    std::optional<TZStream> z;
    // Built in place because zlib's inner state points back to its z_stream, which therefore must
    // not move.
    if (deflated)
        z.emplace(false);
    std::vector<char> in(size_t(std::min(count, ChunkSize)));
    std::vector<char> out(deflated ? size_t(ChunkSize) : 0);
    int64_t left = count;
    int64_t produced = 0;
    bool ended = false;
    while (left > 0) {
        if (left_ <= 0) {
            // The block goes on in the next volume: this one was filled to the volume
            // size, as every volume is that a block leaves. One that is shorter was cut.
            const int64_t size = volume_->size();
            // The first volume left in the middle of a block sets the size that later ones left
            // this way must have. With 650, 650 and 400 bytes the third is reported; with 400 and
            // then 650 it is the first, as the shorter of the two. Need makes no such check, since
            // a volume left between values may rightly be shorter.
            if (fullSize_ < 0) {
                fullSize_ = size;
                fullName_ = volumeName_;
            } else if (size != fullSize_) {
                Raise(QStringLiteral("The backup set is damaged: '%1' is incomplete.")
                          .arg(size < fullSize_ ? volumeName_ : fullName_));
            }
            OpenNextVolume();
            continue;
        }
        const int64_t n = std::min({left, left_, int64_t(in.size())});
        Take(in.data(), n);
        left -= n;
        if (!deflated) {
            if (Target)
                WriteAll(*Target, in.data(), n);
            produced += n;
            continue;
        }
        if (ended)
            Damaged(); // bytes behind the end of the deflate stream
        z->z.next_in = reinterpret_cast<Bytef*>(in.data());
        z->z.avail_in = uInt(n);
        // A chunk may inflate to far more than the output buffer holds, so inflate is called until
        // the chunk is used up. Z_BUF_ERROR only says that it could not move on, and without
        // output the next chunk is needed.
        while (z->z.avail_in > 0 && !ended) {
            z->z.next_out = reinterpret_cast<Bytef*>(out.data());
            z->z.avail_out = uInt(out.size());
            const int rc = inflate(&z->z, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
                Damaged();
            const int64_t got = int64_t(out.size()) - z->z.avail_out;
            if (Target && got > 0)
                WriteAll(*Target, out.data(), got);
            produced += got;
            if (rc == Z_STREAM_END)
                ended = true;
            else if (rc == Z_BUF_ERROR && got == 0)
                break;
        }
        if (ended && z->z.avail_in > 0)
            Damaged();
    }
    if (deflated) {
        // All input taken: what is still held inside the inflater comes out now.
        while (!ended) {
            z->z.next_in = nullptr;
            z->z.avail_in = 0;
            z->z.next_out = reinterpret_cast<Bytef*>(out.data());
            z->z.avail_out = uInt(out.size());
            const int rc = inflate(&z->z, Z_FINISH);
            const int64_t got = int64_t(out.size()) - z->z.avail_out;
            if (Target && got > 0)
                WriteAll(*Target, out.data(), got);
            produced += got;
            // The end is tested before the byte count, because the last call may report it without
            // giving any output. No end and no output means no further progress, and without that
            // exit the loop would not stop.
            if (rc == Z_STREAM_END)
                ended = true;
            else if (got == 0)
                Damaged(); // the stream ends before its last block
        }
    }
    return produced;
}

// ---------------------------------------------------------------------------------------
// Deleting a set

bool DeleteBackupSet(const QString& FileName)
{
    // Any volume of the set may be given: "Trip.002" names "Trip.bak" as its first, and the walk
    // starts there. Names are only collected at first and files removed after the walk, so a
    // missing volume or an unusable name returns false with nothing deleted.
    const std::optional<TBackupVolumeHeader> given = TBackupVolumeHeader::ReadFrom(FileName);
    if (!given || given->Magic != BackupStreamMagic)
        return false;
    const QFileInfo info(FileName);
    const QString folder = info.absolutePath() + u'/';
    const Guid set = given->SetIdentifier;
    auto matches = [&](const std::optional<TBackupVolumeHeader>& h) {
        return h && h->Magic == BackupStreamMagic && h->SetIdentifier == set;
    };
    QStringList names;
    TBackupVolumeHeader last = *given;
    if (!IsPlainVolumeName(given->FirstVolume))
        return false;
    if (given->FirstVolume != info.fileName()) {
        const std::optional<TBackupVolumeHeader> first = TBackupVolumeHeader::ReadFrom(folder + given->FirstVolume);
        if (!first)
            return false;
        if (matches(first)) {
            names << given->FirstVolume;
            last = *first;
        } else {
            // The first volume was replaced: the chain is followed from the given one.
            names << info.fileName();
        }
    } else {
        names << given->FirstVolume;
    }
    std::set<QString> seen(names.begin(), names.end());
    while (!last.NextVolume.isEmpty()) {
        if (!IsPlainVolumeName(last.NextVolume))
            return false;
        if (seen.count(last.NextVolume))
            break; // a chain that leads back
        const std::optional<TBackupVolumeHeader> next = TBackupVolumeHeader::ReadFrom(folder + last.NextVolume);
        if (!next)
            return false;
        // A file of another set under the expected name ends the walk without failing: it is kept,
        // and the volumes found so far are still removed.
        if (!matches(next))
            break;
        names << last.NextVolume;
        seen.insert(last.NextVolume);
        last = *next;
    }
    for (const QString& name : names)
        QFile::remove(folder + name);
    return true;
}
