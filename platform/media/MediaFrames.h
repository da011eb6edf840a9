#pragma once
// One picture of a video file, as a desktop thumbnailer takes it: the frame a tenth into
// the clip (the first frame of a clip whose length is unknown), decoded by GStreamer and
// scaled to fit a square. Any thread may call it.

#include <QImage>
#include <QString>

namespace platform::media {

// Null when the file has no video stream the installed decoders read, or when no frame
// comes within TimeoutMs. The picture is no larger than MaxSize x MaxSize (square pixels,
// RGB32); a smaller frame keeps its size.
QImage GrabVideoFrame(const QString& FileName, int MaxSize, int TimeoutMs = 5000);

} // namespace platform::media
