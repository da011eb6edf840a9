#include "controls/skin/ImageListAccess.h"

#include "controls/skin/SkinLoader.h"

#include "common/graphics/KorGraphics.h"

// Until the strip image list exists the controls show no list images.
int ImageListCount(const TXImageList*) { return 0; }
int ImageListWidth(const TXImageList*) { return 0; }
int ImageListHeight(const TXImageList*) { return 0; }
void DrawImageListImage(TXImageList*, QPainter*, int, int, int, bool) {}
QObject* ImageListObject(TXImageList*) { return nullptr; }
TXImageList* ImageListFromObject(QObject*) { return nullptr; }
void SetSkinStrip(TXImageList*, std::unique_ptr<TKorGraphic>) {}
