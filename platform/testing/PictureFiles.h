#pragma once
// Picture files for tests, written through the program's own imaging layer.

#include "platform/imaging/Imaging.h"

#include <QFile>
#include <QImage>
#include <QString>
#include <gtest/gtest.h>

namespace testsupport {

// Writes the image to Path in the given file format (ImageFormatJPEG, ...); false when the
// file could not be written. Encoding failures fail the calling test.
inline bool WritePicture(const QString& Path, const QImage& Image,
                         const Guid& Format = platform::imaging::ImageFormatJPEG)
{
    namespace img = platform::imaging;
    img::ImagePtr image;
    EXPECT_EQ(img::CreateBitmapFromQImage(Image, image), img::Ok);
    Guid clsid;
    for (const auto& c : img::GetImageEncoders())
        if (c.FormatID == Format)
            clsid = c.Clsid;
    QByteArray bytes;
    EXPECT_EQ(img::SaveImageToBytes(image, clsid, nullptr, bytes), img::Ok);
    QFile out(Path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    return out.write(bytes) == bytes.size();
}

} // namespace testsupport
