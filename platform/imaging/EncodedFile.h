#pragma once
// Opening a picture from a file whose first bytes the caller has read already.

#include "platform/imaging/Imaging.h"

namespace platform::imaging {

// As CreateBitmapFromFile; head holds the bytes from offset on that the caller has read
// already: they are taken as they are and not read again.
Status CreateBitmapFromFileHead(int fd, int64_t offset, int64_t end, const QByteArray& head, ImagePtr& image,
                                bool useICM = false);

} // namespace platform::imaging
