#pragma once
// The picture list of the album window: the thumbnail view and the month time line filled
// from the selected category node in one pass over the album, the time-line selection,
// single thumbnails brought up to date after their pictures changed, and the rest of the
// window following the focused thumbnail.
//
// A thumbnail item keeps: Id the picture id, ClientInt the day (the date's whole days, or
// UndatedDay), Title the detail lines, ClientReal1 and ClientReal2 latitude and longitude
// (NaN for none), ClientByte the picture type, Enabled whether the picture belongs to the
// selected node (drawn faded otherwise).

#include "common/base/XClasses.h"
#include "model/OrvelaIntf.h"

#include <QString>
#include <QStringList>

#include <cstdint>

class TAlbumFormLogic;

// The day of a picture without a date: counted in no month, never hidden by the time line.
constexpr int32_t UndatedDay = int32_t(0x80000001);
inline bool IsDatedDay(int32_t Day)
{
    return Day > UndatedDay;
}
// The whole days of a date, UndatedDay for NaN.
int32_t DayOfDate(double Date);

// The image of the button above the trees for a node kind (0 folders 14, 1 themes 35,
// 2 routes 30, 3 projects 34); -1 for any other kind.
int NodeKindImageIndex(int Kind);
// The button's hint for an object node: its path without the category root's part.
QString ObjectNodeHint(const QString& Path);

// The parts of Text between the occurrences of Separator; the rest after the last one is
// the last part.
QStringList SplitAtSeparator(const QString& Text, const QString& Separator);

extern const char* const SOpenSeries;    // "Open series"
extern const char* const SCloseSeries;   // "Close series"

class TAlbumPictureList {
public:
    explicit TAlbumPictureList(TAlbumFormLogic& Logic) : logic_(Logic) {}

    void ReloadPictureList();
    // The button over the trees shows the active tree's selected node (its name, image
    // and path), or "n/a".
    void ShowSelectedNode();
    void ApplyTimeLineSelection();
    // Ids none: every picture of the album.
    void RefreshThumbnails(IOrvelaIntList* Ids);
    void RefreshThumbnails(const TIntegerList* Ids);
    void RefreshThumbnail(int PictureId);
    void RefreshPictureThumbnail(IOrvelaPicture* Picture);
    void UpdateCurrentPicture();

private:
    TAlbumFormLogic& logic_;
};
