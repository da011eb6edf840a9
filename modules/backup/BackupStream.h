#pragma once
// The backup container: one stream of tagged values (list brackets, texts, data blocks)
// split over volume files of a chosen size. TBackupStreamWriter writes a set,
// TBackupStreamReader reads one, DeleteBackupSet removes every volume of a set.
//
// Volumes: the first under the given name, the k-th (k >= 2) under the name without its
// extension, a dot and k - 1 padded to three digits. Each begins with a 544-byte header:
// magic, version, set identifier, volume number, the first and the next volume's file
// names (a length byte and Windows-1252 characters). Only data blocks are split between
// volumes; every other piece (a tag, a length, the bytes of one text) lies whole in one.
// Data blocks are streamed in chunks: deflated blocks are raw deflate (no header, no
// checksum), made and read back through temporary files, never held in memory whole.

#include "common/base/XClasses.h"
#include "platform/com/Guid.h"

#include <QFile>
#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class EBackupStream : public Exception {
public:
    using Exception::Exception;
};

constexpr uint32_t BackupStreamMagic = 0x0032A9CE;
constexpr uint32_t BackupStreamVersion = 1;
constexpr int BackupHeaderSize = 544;
constexpr int64_t BackupMaxVolumeSize = 2147483647;
// A volume holds its header and the largest piece that is never split.
constexpr int64_t BackupMinVolumeSize = BackupHeaderSize + 8;

// Value tags of the container.
constexpr uint8_t bstListBegin = 0;
constexpr uint8_t bstListEnd = 1;
constexpr uint8_t bstUtf8 = 2;
constexpr uint8_t bstShortAnsi = 3;
constexpr uint8_t bstLongAnsi = 4;
constexpr uint8_t bstWide = 5;
constexpr uint8_t bstBlock = 6;
constexpr uint8_t bskDeflated = 7;
constexpr uint8_t bskStored = 8;

extern const char* const SBackupInvalidFileName; // "'%s' is not valid filename"
extern const char* const SBackupFileExists;      // "file '%s' already exists"
extern const char* const SBackupCantCreate;      // "can't create '%s'"
extern const char* const SBackupFileNotExists;   // "file '%s' not exists"
extern const char* const SBackupCantOpen;        // "can't open '%s'"
extern const char* const SBackupNoListBegin;     // "no list begin"
extern const char* const SBackupNoListEnd;       // "no list end"
extern const char* const SBackupNotAStream;      // "Current value is not a stream"
extern const char* const SBackupNoString;        // "no string"

struct TBackupVolumeHeader {
    uint32_t Magic = BackupStreamMagic;
    uint32_t Version = BackupStreamVersion;
    Guid SetIdentifier;
    uint32_t VolumeNumber = 0;
    QString FirstVolume; // file names without folder
    QString NextVolume;

    QByteArray Encode() const;
    // Nothing when Data is shorter than a header.
    static std::optional<TBackupVolumeHeader> Decode(const QByteArray& Data);
    // The header at the start of a file; nothing when it cannot be read.
    static std::optional<TBackupVolumeHeader> ReadFrom(const QString& FileName);
};

// True when Text is not empty and has none of the characters of the set: ForFiles
// " * / : < > ? \ |, otherwise " ' + / ; < = > [ ] \ |.
bool IsValidFileName(const QString& Text, bool ForFiles);
// A volume name as a header may carry it: a plain file name that names no folder (no
// separator, no "..", no control character) and that the header's 8-bit form holds.
bool IsPlainVolumeName(const QString& Name);
// The file name (no folder) of volume Number (1-based) of a set whose first volume is
// Name + Extension (Extension with its dot or empty).
QString BackupVolumeName(const QString& Name, const QString& Extension, int Number);

// Raw deflate (RFC 1951) of the rest of Source into Target, and back. Inflate answers the
// number of bytes written; a stream that is damaged, or that ends before or after Count
// input bytes, raises EBackupStream with Where in the message. Target none: inflated and
// counted, nothing kept.
void DeflateRaw(TStream& Source, TStream& Target);
void DeflateFileRaw(const QString& FileName, TStream& Target);

using TBackupVolumeEvent = std::function<void(QString& FileName, bool& UseIt)>;

class TBackupStreamWriter {
public:
    // The volume size is reduced to 2147483647 bytes and raised to what a volume needs at
    // least; 0 or less means no limit.
    TBackupStreamWriter(const QString& FileName, bool Compress, int64_t VolumeSize);
    // Closes the current volume; an error of the close is lost here (Close reports it).
    ~TBackupStreamWriter();
    TBackupStreamWriter(const TBackupStreamWriter&) = delete;
    TBackupStreamWriter& operator=(const TBackupStreamWriter&) = delete;

    void WriteListBegin();
    void WriteListEnd();
    void WriteWideString(const QString& Text);
    // A block of the whole content of Stream (from its start), deflated when the container
    // compresses; none, or an empty stream, gives a block of count 0.
    void WriteStream(TStream* Stream);
    // A block whose bytes are already in their stored form (deflated when the container
    // compresses): the whole of Stored, from its start.
    void WriteStoredBlock(TStream& Stored);
    // Flushes and closes the current volume.
    void Close();

    bool Compress() const { return compress_; }
    int64_t VolumeSize() const { return volumeSize_; }
    int VolumeCount() const { return volumes_; }
    const Guid& SetIdentifier() const { return setId_; }
    const QString& CurrentVolume() const { return volumeName_; }

private:
    int64_t FreeSpace() const;
    void Ensure(int64_t Count);
    void Put(const void* Data, int64_t Count);
    void OpenNextVolume();
    void WriteBlockHeader(int64_t Count);

    std::unique_ptr<QFile> volume_;
    QString volumeName_;
    int volumes_ = 0;
    Guid setId_;
    QString folder_, name_, extension_;
    bool compress_ = false;
    int64_t volumeSize_ = 0;
    int64_t written_ = 0; // bytes in the current volume
    TBackupVolumeHeader header_;
};

class TBackupStreamReader {
public:
    // Fails when the name is not valid, the file does not exist or is no backup volume.
    explicit TBackupStreamReader(const QString& FileName);
    ~TBackupStreamReader();
    TBackupStreamReader(const TBackupStreamReader&) = delete;
    TBackupStreamReader& operator=(const TBackupStreamReader&) = delete;

    TBackupVolumeEvent OnRequestVolume;
    TBackupVolumeEvent OnWrongVolume;

    void ReadListBegin();
    void ReadListEnd();
    // The next tag is looked at, not taken.
    bool IsListEnd();
    bool NextIsText();
    QString ReadString();
    // A new temporary stream at its start with the block's data; none for a block of
    // count 0.
    std::unique_ptr<TStream> ReadStream();
    // The block's data into Target (none: read, inflated and counted, then dropped).
    // Answers the data's size, or -1 for a block of count 0.
    int64_t ReadStreamInto(TStream* Target);

    const Guid& SetIdentifier() const { return setId_; }
    const QString& CurrentVolume() const { return volumeName_; }
    int VolumesOpened() const { return opened_; }

private:
    uint8_t ReadTag();
    void Need(int64_t Count);
    void Take(void* Buffer, int64_t Count);
    void OpenNextVolume();
    [[noreturn]] void Damaged() const;

    std::unique_ptr<QFile> volume_;
    QString volumeName_;
    QString nextVolume_;
    QString folder_, name_, extension_;
    Guid setId_;
    int64_t left_ = 0; // bytes of the current volume not yet read
    int opened_ = 0;
    // The volumes read so far: a set whose volumes name each other in a ring never ends.
    QSet<QString> seen_;
    int peeked_ = -1;
    // The size of the first volume that a block left with bytes to go: the volume size.
    int64_t fullSize_ = -1;
    QString fullName_;
};

// Deletes every volume of the set FileName belongs to; false, deleting nothing, when
// FileName is no backup volume, a volume of the chain cannot be read or a header names a
// file elsewhere.
bool DeleteBackupSet(const QString& FileName);
