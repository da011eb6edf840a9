#pragma once
// Drawing the pages of the single-picture print and the contact print through a canvas of
// the graphics engine: into the preview's page picture (thumbnails, preview scale) and
// onto the printer (display pictures, scale 1). The pictures come from the picture cache
// by the album window's object-loader kinds.

#include "app/dialogs/PrintLayout.h"
#include "common/base/CacheObjects.h"
#include "common/graphics/KorGraphics.h"
#include "model/OrvelaIntf.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

// The pictures to print, in the collection's order, and where their bitmaps come from.
class TPrintPictures {
public:
    // Keeps the pictures and fills a new id list from them.
    void SetPictures(IOrvelaPictures* Pictures);
    void SetPictureKind(uint16_t Kind) { pictureKind_ = Kind; }
    void SetThumbnailKind(uint16_t Kind) { thumbnailKind_ = Kind; }
    // The cache; the program's own unless another was set.
    void SetObjectLoader(IObjectLoader* Loader) { loader_ = Loader; }
    IObjectLoader* ObjectLoader();

    int Count() const { return ids_ ? ids_->GetCount() : 0; }
    int Id(int Index) const { return ids_->GetItem(Index); }
    // A copy of the cached bitmap (the picture kind when printing, else the thumbnail
    // kind); null when the cache cannot deliver it.
    std::unique_ptr<TKorGraphic> LoadGraphic(int Index, bool Printing);
    // The picture's "Title", the file name of its image without folder and its "Date", as
    // display texts; false when the album does not know the picture.
    bool LoadTexts(int Index, QString& Title, QString& FileName, QString& Date);

private:
    ComPtr<IOrvelaPictures> pictures_;
    ComPtr<IOrvelaPictures> lookup_; // a copy whose filter finds one picture
    ComPtr<IOrvelaIntList> ids_;
    uint16_t pictureKind_ = 0;
    uint16_t thumbnailKind_ = 0;
    ComPtr<IObjectLoader> loader_;
};

// Called after each drawn cell when printing; false stops drawing the page.
using TCellDrawn = std::function<bool()>;

struct TSinglePageOptions {
    bool Adjust = false; // fill each cell, cutting the picture
    bool Border = false; // frame every cell
};

// Draws page Page (1-based; nothing outside 1..page count) with its origin at Origin (the
// printable area's corner) and everything scaled by Scale. False when CellDrawn stopped it.
bool DrawSinglePrintPage(TKorCanvas& Canvas, const TSinglePrintLayout& Layout, int Page, double Scale,
                         const TGPPointF& Origin, bool Printing, TPrintPictures& Pictures,
                         const TSinglePageOptions& Options, const TCellDrawn& CellDrawn = {});

// The captions checked under each picture.
struct TContactCaptions {
    bool Title = false;
    bool FileName = false;
    bool Date = false;
    int Count() const { return int(Title) + int(FileName) + int(Date); }
};

// Draws contact page Page with scale Scale, top offset Top and left offset Left (the
// layout's e and f); the texts in FontFamily. False when CellDrawn stopped it.
bool DrawContactPage(TKorCanvas& Canvas, const TContactLayout& Layout, int Page, double Scale, double Top,
                     double Left, bool Printing, TPrintPictures& Pictures, const TContactCaptions& Captions,
                     const QString& FontFamily, const TCellDrawn& CellDrawn = {});
QString ContactPrintHeading(); // "Contact print"

// The page picture of a preview: 24-bit, the page's size times Scale (rounded, at least
// one pixel); Picture is made or resized to it.
void PreparePreviewPage(std::unique_ptr<TKorGraphic>& Picture, int PageWidth, int PageHeight, double Scale);
