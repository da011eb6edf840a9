#pragma once
// Image lists whose icons are cells of one picture strip, drawn with their alpha and
// faded when disabled.

#include "common/graphics/KorGraphics.h"

#include <QIcon>
#include <QImage>
#include <QObject>

#include <memory>
#include <vector>

class QPainter;

// The plain image list: equally sized images drawn by index.
class TCustomImageList : public QObject {
public:
    explicit TCustomImageList(QObject* Owner = nullptr);

    int GetWidth() const { return Width; }
    int GetHeight() const { return Height; }
    // Changing the size empties the list.
    void SetSize(int AWidth, int AHeight);
    int Count() const { return int(Images.size()); }
    int Add(const QImage& Image);
    void Clear();
    void Draw(QPainter* Canvas, int X, int Y, int Index, bool Enabled = true);
    // The image as an icon for tool bars, menus and buttons (normal and disabled look).
    QIcon GetIcon(int Index);

protected:
    virtual void DoDraw(int Index, QPainter* Canvas, int X, int Y, uint32_t Style, bool Enabled);

    int Width = 16;
    int Height = 16;
    std::vector<QImage> Images;
};

class TXImageList : public TCustomImageList {
public:
    explicit TXImageList(QObject* Owner = nullptr);

    // The strip is not owned: the caller keeps it alive while the list uses it.
    void SetGraphic(TKorGraphic* AGraphic);
    TKorGraphic* GetGraphic() const { return Graphic; }
    // A new picture of one cell (faded when not enabled); null without strip or for an
    // index outside the list.
    std::unique_ptr<TKorGraphic> GetImageGraphic(int Index, bool Enabled);
    void DrawToGraphic(int Index, TKorGraphic* Target, int X, int Y);

protected:
    void DoDraw(int Index, QPainter* Canvas, int X, int Y, uint32_t Style, bool Enabled) override;

private:
    TKorGraphic* Graphic = nullptr;
};
