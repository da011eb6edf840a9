#pragma once
// Metadata edits of a JPEG or TIFF file in memory, over exiv2. Only the EXIF data changes:
// a JPEG keeps every segment but its EXIF segment byte for byte (so its compressed image
// data too), and inside the EXIF data the other tags, the thumbnail and the maker notes stay
// as they are. Tag ids are those of the property items (GPS tags below 0x20, TIFF and EXIF
// tags above); values are little-endian, as the property items hold them.

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <vector>

struct TExifTag {
    uint32_t Id;
    uint16_t Type;
    QByteArray Value;
};

struct TExifEdit {
    std::vector<TExifTag> SetGps;         // GPS tags set, replacing what is there
    std::vector<TExifTag> SetGpsIfAbsent; // GPS tags set where the file has none
    std::vector<uint32_t> Remove;         // tags removed; at least one must be there
};

enum class TExifFileKind { Jpeg, Tiff };

// An edited file as the pieces to write one after the other: parts of the original file
// (which must outlive them) and new bytes, held in Bytes.
struct TEditedFile {
    QByteArray Bytes;
    std::vector<QByteArrayView> Pieces;
};

// The file with the edit applied. False, with Result empty, when the file's metadata cannot
// be read, when there is nothing to remove, and when the edited metadata would not be
// written whole: a tag exiv2 would drop, or a JPEG EXIF segment beyond its 64 KB.
bool EditExif(const QByteArray& File, TExifFileKind Kind, const TExifEdit& Edit, TEditedFile& Result);
