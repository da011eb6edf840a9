#pragma once
// The bitmaps of drawing styles. Where the system passes a platform bitmap handle, the
// handle here is a reference-counted picture registered in the process's handle table: a
// handle is valid exactly while the table holds it, so a number read from stored text can
// be checked before it is used, and a picture lives while any holder keeps it.

#include "platform/com/ComObject.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Guid.h"

#include <QImage>
#include <QString>
#include <cstdint>

constexpr Guid IID_IVectorBitmap = "{AEE94782-941D-4B07-96CE-343CC3857619}"_guid;

class IVectorBitmap : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = IID_IVectorBitmap;

    // The pixels; the picture never changes them.
    virtual const QImage& Image() const = 0;

protected:
    ~IVectorBitmap() = default;
};

// A new picture over a copy of image.
ComPtr<IVectorBitmap> CreateVectorBitmap(const QImage& image);
// A picture loaded from a file through the graphics engine; raises the engine's error when
// the file cannot be read.
ComPtr<IVectorBitmap> LoadVectorBitmap(const QString& fileName);
// The picture that the handle table holds under handle; null for 0, for a handle the
// table does not hold and for an object that is no picture.
ComPtr<IVectorBitmap> VectorBitmapFromHandle(intptr_t handle);
