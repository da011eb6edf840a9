#pragma once
// What the album transfer and the picture export may read of a source album: every file
// of the album is taken below its own folder only (the album's picture or sound folder, a
// map's files folder, an offline medium's folder), and a file that leads out of it (a
// symbolic link to elsewhere, a link on the way, a name with "..") is refused with the
// reason, so that nothing from outside a crafted album reaches the copy. A picture the
// user keeps outside the album is read where its path names it.

#include "model/OrvelaIntf.h"

#include <QString>
#include <QStringList>

enum class TSourceFileKind { Image, Original, SoundNote };

// Why a file of a source picture may not be read, as "image 'Lake.jpg' leads out of its
// folder through a symbolic link"; empty when it may, or when the picture has no such file.
QString SourceFileRefusal(IOrvelaDatabase* Album, IOrvelaPicture* Picture, TSourceFileKind Kind);

// Why the file Path may not be read below Folder, as "What 'name' reason"; empty when it may.
// A file that does not exist is no refusal (AllowMissing) unless asked for.
QString FileRefusal(const char* What, const QString& Folder, const QString& Path, bool AllowMissing = false);

// Why a position cannot be stored: the fault of a latitude/longitude pair given as album
// attributes (Null or empty for none); empty when it can.
QString PositionAttributeFault(const Variant& Latitude, const Variant& Longitude);
