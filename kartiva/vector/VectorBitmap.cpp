/*
 * Wraps a QImage in a reference-counted object that never changes it, and finds such a picture
 * again from its handle by asking the handle table first and then the object found.
 */
#include "kartiva/vector/VectorBitmap.h"

#include "common/graphics/KorGraphics.h"
#include "platform/com/HandleTable.h"

namespace {

class TVectorBitmap final : public TComObject<IVectorBitmap> {
public:
    explicit TVectorBitmap(const QImage& image) : image_(image) {}
    const QImage& Image() const override { return image_; }

private:
    // Const, so the reference that Image() returns stays valid and unchanged for as long as the
    // object lives.
    const QImage image_;
};

} // namespace

ComPtr<IVectorBitmap> CreateVectorBitmap(const QImage& image) { return ComPtr<IVectorBitmap>(new TVectorBitmap(image)); }

ComPtr<IVectorBitmap> LoadVectorBitmap(const QString& fileName)
{
    std::unique_ptr<TKorGraphic> graphic = TKorGraphic::CreateFromFile(fileName, false);
    QImage bitmap;
    graphic->AssignTo(bitmap);
    return CreateVectorBitmap(bitmap);
}

ComPtr<IVectorBitmap> VectorBitmapFromHandle(intptr_t handle)
{
    if (handle == 0)
        return nullptr;
    ComPtr<IUnknown> object = HandleTable().Lookup(handle);
    return object ? object.As<IVectorBitmap>() : nullptr;
}
