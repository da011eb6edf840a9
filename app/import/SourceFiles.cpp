/*
 * Decides whether a picture's files may be read and words the refusal; an empty string means that
 * nothing stands in the way. SourceFileRefusal works out the path and the folder that confines it,
 * then leaves the test to FileRefusal, which tries to open the file beneath that folder. A file
 * kept outside the album and on no medium is opened directly. The check of coordinates follows the
 * same empty-string rule but is otherwise independent.
 */
#include "app/import/SourceFiles.h"

#include "common/base/XGeoChecks.h"
#include "platform/rtl/ConfinedFiles.h"

#include <QFileInfo>

#include <cerrno>

using platform::rtl::EConfinedFile;

QString FileRefusal(const char* What, const QString& Folder, const QString& Path, bool AllowMissing)
{
    const QString relative = platform::rtl::PathBelow(Folder, Path);
    const QString shown = relative.isEmpty() ? QFileInfo(Path).fileName() : relative;
    // No relative path means that Path is not below Folder, so no open is tried.
    if (relative.isEmpty())
        return QStringLiteral("%1 '%2' lies outside its folder").arg(QLatin1String(What), Path);
    try {
        platform::rtl::OpenFileBeneath(Folder, relative);
    } catch (const EConfinedFile& E) {
        // Only a missing file is excused; a link that leads out is still refused when AllowMissing
        // is set.
        if (AllowMissing && E.Error() == ENOENT)
            return {};
        return QStringLiteral("%1 '%2' %3").arg(QLatin1String(What), shown, E.Reason());
    }
    return {};
}

QString SourceFileRefusal(IOrvelaDatabase* Album, IOrvelaPicture* Picture, TSourceFileKind Kind)
{
    const char* what = "image";
    QString path;
    bool inAlbum = true;
    uint8_t folderKind = dirPictures;
    switch (Kind) {
    case TSourceFileKind::Image:
        path = Picture->GetImageFile();
        // An image on an offline medium does not count as inside the album, even when its path is
        // relative.
        inAlbum = IsTrue(Picture->IsImageRelative()) && Picture->GetImageOfflineId() <= 0;
        break;
    case TSourceFileKind::Original:
        if (!IsTrue(Picture->HasOriginalImage()))
            return {};
        what = "original";
        path = Picture->GetOriginalImageFile();
        inAlbum = IsTrue(Picture->IsOriginalImageRelative()) && Picture->GetOriginalImageOfflineId() <= 0;
        break;
    case TSourceFileKind::SoundNote:
        if (!IsTrue(Picture->HasAudio()))
            return {};
        what = "sound note";
        path = Picture->GetAudioFile();
        // A sound note has no test for a relative path; the offline id alone decides.
        inAlbum = Picture->GetAudioOfflineId() <= 0;
        folderKind = dirAudio;
        break;
    }
    if (path.isEmpty()) {
        // The album gives no path for a stored name that leads out of its folder.
        return inAlbum ? QStringLiteral("%1 has a stored name or a folder on its way that leads out of the album")
                             .arg(QLatin1String(what))
                       : QStringLiteral("%1 cannot be found").arg(QLatin1String(what));
    }
    path.replace(u'\\', u'/');
    const int offline = Kind == TSourceFileKind::Image      ? Picture->GetImageOfflineId()
                        : Kind == TSourceFileKind::Original ? Picture->GetOriginalImageOfflineId()
                                                            : Picture->GetAudioOfflineId();
    // Not being in the album has two causes, so the offline id is asked again: files on a medium
    // go on to the confined check below.
    if (!inAlbum && offline <= 0) {
        // Kept where the user chose: read as its path names it, a regular file only.
        try {
            platform::rtl::OpenRegularFile(path);
        } catch (const EConfinedFile& E) {
            return QStringLiteral("%1 '%2' %3").arg(QLatin1String(what), path, E.Reason());
        }
        return {};
    }
    // Outside the album folder, the file's own directory is the limit: "/media/cd/a.jpg" is opened
    // as "a.jpg" beneath "/media/cd".
    const QString folder = inAlbum && Album ? Album->GetDirectory(folderKind) : QFileInfo(path).path();
    return FileRefusal(what, folder, path);
}

QString PositionAttributeFault(const Variant& Latitude, const Variant& Longitude)
{
    // References are resolved first, so that one to a Null value counts as no value.
    auto number = [](const Variant& v, double& out) {
        const Variant d = v.IsByRef() ? v.Deref() : v;
        if (d.IsEmpty() || d.IsNull())
            return false;
        out = d.AsDouble();
        return true;
    };
    double value = 0;
    // Each coordinate is checked by itself, and a latitude fault is reported before the longitude
    // is looked at.
    if (number(Latitude, value)) {
        const QString fault = LatitudeFault(value);
        if (!fault.isEmpty())
            return fault;
    }
    if (number(Longitude, value))
        return LongitudeFault(value);
    return {};
}
