#pragma once
// Writing and reading ZIP archives over libzip. Archives are written to a temporary file
// and renamed into place when complete; they are read from a file or from memory.
// Extraction keeps every entry inside its target folder: an entry whose name would lead
// out of it, or that is larger or more compressed than the caller allows, fails the
// extraction before anything is written; a folder or link on the way that leads out of
// the target fails it when that entry is reached.

#include "platform/rtl/SysUtils.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

struct zip;
struct zip_source;

namespace platform::zip {

class EZipError : public Exception {
public:
    using Exception::Exception;
};

struct ZipEntryInfo {
    QString Name;            // as stored, "/" between folders
    qint64 Size = 0;         // uncompressed
    qint64 CompressedSize = 0;
    bool IsDirectory = false;
};

// What an extraction takes at most: an entry's size, and its size per compressed byte.
struct ZipExtractLimits {
    qint64 MaxEntrySize = qint64(4) << 30;
    double MaxRatio = 1000;
};

class ZipWriter {
public:
    // Starts a new archive; an existing file is replaced only when Close succeeds.
    explicit ZipWriter(const QString& fileName);
    ~ZipWriter(); // without Close nothing is written
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // Entries are compressed with the best deflate level unless added stored; they are
    // written in the order they were added.
    void AddFile(const QString& entryName, const QString& sourceFile);
    // The data is written out at once (to a private spill file that Close packs), so a
    // long archive does not hold every entry in memory.
    void AddData(const QString& entryName, const QByteArray& data);
    // The same without compression: entries readers look at before they inflate anything
    // (an OpenDocument package's "mimetype", which must come first and stored).
    void AddStoredData(const QString& entryName, const QByteArray& data);
    void Close();

private:
    int AddSource(const QString& entryName, ::zip_source* source, bool compress = true);
    void AddSpilled(const QString& entryName, const QByteArray& data, bool compress);

    ::zip* zip_ = nullptr;
    QString fileName_;
    std::unique_ptr<QTemporaryDir> spill_; // the data of AddData, read at Close
    int spilled_ = 0;
};

class ZipReader {
public:
    explicit ZipReader(const QString& fileName);
    // An archive held in memory; the reader keeps its own reference to the bytes. Name
    // stands for the archive in error messages.
    static ZipReader FromMemory(const QByteArray& data, const QString& name = QStringLiteral("<memory>"));
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    QList<ZipEntryInfo> Entries() const;
    bool Contains(const QString& entryName) const;
    QByteArray Read(const QString& entryName) const;
    // Extracts every file entry into targetFolder (made when missing), with the entries'
    // folders or, when flat, each file directly in targetFolder. Answers the files written.
    // Nothing is written through a link: every file and folder is reached below
    // targetFolder only. The free space is checked before the first file; a file that
    // cannot be written whole is removed again, and a file of the same name is replaced
    // only by a complete one.
    QStringList ExtractAll(const QString& targetFolder, bool flat = false,
                           const ZipExtractLimits& limits = ZipExtractLimits()) const;

private:
    struct MemoryTag {};
    ZipReader(MemoryTag, const QByteArray& data, const QString& name);
    QByteArray ReadIndex(qint64 index, const QString& name) const;
    void ExtractIndex(qint64 index, const ZipEntryInfo& entry, int folder, const QString& fileName,
                      const QString& path) const;

    QByteArray data_; // the archive of FromMemory, read by zip_
    ::zip* zip_ = nullptr;
    QString fileName_;
};

// The entry name as a relative path ("a/b.txt") that stays inside a folder, or an empty
// text when the name leads out of it (absolute paths, drive letters, ".." steps).
// Backslashes count as folder separators.
QString SafeRelativePath(const QString& entryName);

} // namespace platform::zip
