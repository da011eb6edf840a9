#pragma once
// Metadata edits of a JPEG or TIFF file that move no byte of it. The TIFF structure (of the
// JPEG's EXIF segment, or of the TIFF file itself) is edited where it lies: a value of the
// same size is overwritten in place; a grown GPS IFD, and where IFD0 has no GPS pointer yet
// a copy of IFD0 with one, go after the last byte of the structure (the end of the EXIF
// segment, or of the TIFF file), and only the pointers to them and the segment length
// change; a removed tag leaves its IFD where it is, one entry shorter. Maker notes,
// thumbnails and the compressed image data keep every byte at its offset, as the offsets
// into them (most from the TIFF header, some from a maker note's own start) require.
//
// Tag ids are those of the property items (GPS tags below 0x20, IFD0 and EXIF tags above);
// values are little-endian, as the property items hold them.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <vector>

struct TExifTag {
    uint32_t Id;
    uint16_t Type;
    QByteArray Value;
};

// An edit either removes tags or sets GPS tags; with both, only the removal is done.
struct TExifEdit {
    std::vector<TExifTag> SetGps;         // GPS tags set, replacing what is there
    std::vector<TExifTag> SetGpsIfAbsent; // GPS tags set where the file has none
    std::vector<uint32_t> Remove;         // tags removed; at least one must be there
};

enum class TExifFileKind { Jpeg, Tiff };

// The edited head of a file as the pieces to write one after the other: parts of the
// original head (which must outlive them) and new bytes, held in Bytes. The rest of the
// file after the head follows unchanged.
struct TEditedFile {
    QByteArray Bytes;
    std::vector<QByteArrayView> Pieces;
};

// Whether a JPEG's head holds everything up to its first scan header, or shows already
// that it cannot (no JPEG, broken markers): no more of the file needs to be read.
bool JpegHeadComplete(const QByteArray& Head);

// The edit of the file whose first bytes are Head: of a JPEG at least up to its first scan
// header (JpegHeadComplete), of a TIFF the whole file. FileSize is the size of the whole
// file; every strip, tile and thumbnail must lie within it. False, with Result empty and
// Reason saying what stands in the way (a phrase without the file's name), when the TIFF
// structure cannot be parsed completely, a strip or tile runs past the end of the file,
// there is nothing to remove, or a JPEG's EXIF segment would pass its 65,533 bytes.
bool EditExif(const QByteArray& Head, int64_t FileSize, TExifFileKind Kind, const TExifEdit& Edit,
              TEditedFile& Result, QString& Reason);
