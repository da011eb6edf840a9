#pragma once
// The EXIF GPS writer: a position into the GPS tags of a picture, and the removal of tags.
//
// The graphic operations set property items of a TKorGraphic, which its codec writes when
// the picture is saved. The file operations edit the TIFF structure of a JPEG or TIFF file
// where it lies (common/exif/ExifEdit.h): no pixel is decoded or encoded again, and no byte
// of the compressed image data, the other tags, the thumbnail or the maker notes moves. A
// changed file is written as an unnamed file beside the picture and renamed over it, so a
// failure or a kill leaves the picture byte for byte and nothing beside it. Files are
// written independently of each other: a caller may write many from several threads.
//
// Positions are WGS84 decimal degrees, north and east positive. Tags written: GPSVersionID
// 2.2.0.0 where the picture has none, GPSLatitudeRef "N" or "S", GPSLatitude, GPSLongitudeRef
// "E" or "W", GPSLongitude (degrees/1, minutes/1, thousandths of seconds/1000).
//
// A refusal (false) gives its reason, when asked for, as a sentence that names the file
// and what stands in the way, for the caller's log.

#include "common/graphics/KorGraphics.h"
#include "platform/rtl/SysUtils.h"

#include <QString>

#include <cstdint>

// |Value| in thousandths of an arc second (halves to the even neighbour), split into
// degrees, minutes and thousandths of seconds. A value that is no angle (not finite, or
// beyond a million degrees) gives zeros.
void SplitDegrees(int32_t& Degrees, int32_t& Minutes, int32_t& SecondsMilli, double Value);

// Sets the GPS tags on the graphic's unfiltered image and on its filtered image, when it has
// a separate one; a failure of the imaging layer raises. Nothing happens for no graphic or a
// position outside -90..90, -180..180. Always false.
bool WriteGpsPropertyItems(TKorGraphic* Graphic, double Latitude, double Longitude);
// Removes the embedded-thumbnail items (0x5012 to 0x501B, 0x5020 to 0x503B) of the image
// the graphic draws; absent ones are ignored. Always false.
bool RemoveThumbnailPropertyItems(TKorGraphic* Graphic);

// WriteGpsToImageFileAs with FileName as source and target.
bool WriteGpsToImageFile(const QString& FileName, double Latitude, double Longitude, QString* Reason = nullptr);
// Writes the position into Target, or into Source itself when Target is empty or the same
// text. True when written. False, with nothing written, for a source that is not a JPEG or
// TIFF picture, a position outside -90..90, -180..180, a TIFF structure that cannot be
// parsed completely, image data that run past the end of the file, and a JPEG whose EXIF
// segment would pass its 65,533 bytes. A failure while writing raises (EFCreateError,
// EOSError); Source (and an existing Target) then stay as they were and no temporary file
// is left.
bool WriteGpsToImageFileAs(const QString& Source, const QString& Target, double Latitude, double Longitude,
                           QString* Reason = nullptr);
// Removes the tag PropId (a property-item id) from a JPEG or TIFF file. True when removed;
// false, with the file unchanged, for any failure and when the file has no such tag.
bool RemoveImageFilePropertyItem(const QString& FileName, uint32_t PropId, QString* Reason = nullptr);
// Leaves the file as it is (the rotate command that calls it rewrites the picture right
// afterwards) and answers false.
bool RemoveEmbeddedThumbnailFromFile(const QString& FileName);

// The file's last-modified time as a local date-time; raises EOSError when the file cannot
// be examined.
TDateTime GetFileDateTime(const QString& FileName);
