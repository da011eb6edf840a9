#pragma once
// The dialogs that the album window's view commands and its thumbnail commands ask: the
// command scope, "Rebuild thumbnails", "Adjust Thumbnails", "Select Properties", "Sort
// Pictures", the picture filter and the coordinate system. The program installs its own
// dialogs here; tests install recording doubles.

#include "model/OrvelaIntf.h"

#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

class QWidget;

// The settings of one thumbnail rebuild, in the order the album takes them.
struct TRebuildThumbsValues {
    int Size = 0;
    QString Format;
    int Bits = 24;
    int Compress = 0;
    bool Quality = false;
};

class IAlbumViewDialogs {
public:
    virtual ~IAlbumViewDialogs() = default;
    // Scope 0 all pictures, 1 the selected ones; preset on entry, the choice on OK.
    virtual bool CommandScope(QWidget* Owner, uint8_t& Scope, const QString& Caption, const QString& AllText,
                              const QString& SelectedText) = 0;
    // "Rebuild thumbnails" with the proposed size (-1: the album's); the values on OK.
    virtual bool RebuildThumbs(QWidget* Owner, IOrvelaDatabase* Album, int PresetSize, TRebuildThumbsValues& Values) = 0;
    // The three dialogs that write the user settings themselves; true on OK.
    virtual bool ThumbSize(QWidget* Owner) = 0;
    virtual bool SelectProperties(QWidget* Owner) = 0;
    virtual bool SortImages(QWidget* Owner) = 0;
    // "Filter pictures": the categories of the filter as (kind, id), preset and result, and
    // the box "Fix filter settings"; true on OK.
    virtual bool FilterPictures(QWidget* Owner, IOrvelaDatabase* Album, std::vector<std::pair<uint8_t, int>>& Filter,
                                bool& Fixed) = 0;
    // "Coordinate System"; true on OK.
    virtual bool CoordinateSystem(QWidget* Owner) = 0;
};

// The installed dialogs; the program's own until another is installed.
IAlbumViewDialogs& GetAlbumViewDialogs();
// Installs dialogs (none: the program's own again) and answers the previous ones; the
// caller keeps ownership.
IAlbumViewDialogs* SetAlbumViewDialogs(IAlbumViewDialogs* Dialogs);
