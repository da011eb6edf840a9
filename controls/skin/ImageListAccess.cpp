#include "controls/skin/ImageListAccess.h"

#include "controls/base/XControls.h"
#include "controls/skin/SkinLoader.h"

int ImageListCount(const TXImageList* List)
{
    return List ? List->Count() : 0;
}

int ImageListWidth(const TXImageList* List)
{
    return List ? List->GetWidth() : 0;
}

int ImageListHeight(const TXImageList* List)
{
    return List ? List->GetHeight() : 0;
}

void DrawImageListImage(TXImageList* List, QPainter* Canvas, int X, int Y, int Index, bool Enabled)
{
    if (List && Index >= 0 && Index < List->Count())
        List->Draw(Canvas, X, Y, Index, Enabled);
}

QObject* ImageListObject(TXImageList* List)
{
    return List;
}

TXImageList* ImageListFromObject(QObject* Object)
{
    return static_cast<TXImageList*>(Object);
}

namespace {

// Keeps the strip a skin gave a list, for as long as the list lives or until the next skin.
class SkinStripHolder : public QObject {
public:
    using QObject::QObject;
    std::unique_ptr<TKorGraphic> Strip;
};

} // namespace

void SetSkinStrip(TXImageList* List, std::unique_ptr<TKorGraphic> Strip)
{
    if (!List)
        return;
    auto* holder = List->findChild<SkinStripHolder*>(QStringLiteral("SkinStrip"), Qt::FindDirectChildrenOnly);
    if (!holder) {
        holder = new SkinStripHolder(List);
        holder->setObjectName(QStringLiteral("SkinStrip"));
    }
    List->SetGraphic(Strip.get());
    holder->Strip = std::move(Strip); // the old strip goes after the list has let it go
}
