// The metadata edit on its own: what it leaves of the bytes it is given.

#include "common/exif/ExifEdit.h"
#include "platform/testing/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

// A TIFF whose edit fits where its tags are: the library patches such a file in place, which
// must happen in a copy, never in the bytes the caller read (and may still write back).
TEST(ExifEdit, ATiffPatchedInPlaceLeavesTheCallersBytes)
{
    QFile in(testsupport::FixtureDir() + QStringLiteral("/data/patched-in-place.tif"));
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray original = in.readAll();
    const QByteArray file(original.constData(), original.size());
    const TExifEdit position{{{1, 2, QByteArray("N\0", 2)},
                              {2, 5, QByteArray("\x33\0\0\0\1\0\0\0\x1e\0\0\0\1\0\0\0\0\0\0\0\xe8\x03\0\0", 24)}},
                             {{0, 1, QByteArray("\2\2\0\0", 4)}},
                             {}};
    TEditedFile result;
    ASSERT_TRUE(EditExif(file, TExifFileKind::Tiff, position, result));
    EXPECT_EQ(file, original);
    QByteArray whole;
    for (QByteArrayView piece : result.Pieces)
        whole += piece;
    EXPECT_EQ(whole.left(4), original.left(4));
}
