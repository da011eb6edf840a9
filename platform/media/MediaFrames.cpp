/*
 * Opens a local file in a playbin whose sinks discard everything, so that the paused pipeline
 * holds one decoded frame. It prerolls first, seeks into the clip, prerolls again, and then the
 * frame is taken out, converted, copied and shrunk. Each call builds its own pipeline, and a file
 * that cannot be opened or yields no sample gives a null image.
 */
#include "platform/media/MediaFrames.h"

#include "platform/media/MediaElements.h"

#include <QUrl>

#include <gst/gst.h>
#include <gst/video/video.h>

#include <memory>

namespace platform::media {

namespace {

struct PipelineDeleter {
    void operator()(GstElement* e) const
    {
        // An element must be in the NULL state before its last reference goes, so the order
        // matters.
        gst_element_set_state(e, GST_STATE_NULL);
        gst_object_unref(e);
    }
};
using PipelinePtr = std::unique_ptr<GstElement, PipelineDeleter>;

// Waits until the pipeline stands in PAUSED with a frame, or fails.
bool Prerolled(GstElement* pipeline, int TimeoutMs)
{
    // On a time-out the answer is GST_STATE_CHANGE_ASYNC, which counts as failure here.
    const GstStateChangeReturn r = gst_element_get_state(pipeline, nullptr, nullptr, GstClockTime(TimeoutMs) * GST_MSECOND);
    return r == GST_STATE_CHANGE_SUCCESS || r == GST_STATE_CHANGE_NO_PREROLL;
}

} // namespace

QImage GrabVideoFrame(const QString& FileName, int MaxSize, int TimeoutMs)
{
    if (MaxSize < 1)
        return {};
    try {
        InitMedia();
    } catch (const EMediaError&) {
        return {};
    }
    PipelinePtr playbin(gst_element_factory_make("playbin", nullptr));
    GstElement* audio = gst_element_factory_make("fakesink", nullptr);
    GstElement* video = gst_element_factory_make("fakesink", nullptr);
    if (!playbin || !audio || !video) {
        // New elements carry a floating reference; sinking it first makes the unref free them.
        if (audio)
            gst_object_unref(gst_object_ref_sink(audio));
        if (video)
            gst_object_unref(gst_object_ref_sink(video));
        return {};
    }
    const QByteArray uri = QUrl::fromLocalFile(FileName).toEncoded();
    // From here playbin owns both sinks and they go with it.
    g_object_set(playbin.get(), "uri", uri.constData(), "audio-sink", audio, "video-sink", video, nullptr);
    if (gst_element_set_state(playbin.get(), GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE ||
        !Prerolled(playbin.get(), TimeoutMs))
        return {};
    gint64 duration = 0;
    // A 60 s clip is sought to 6 s and lands on a key frame near it. With no known duration the
    // first frame stays.
    if (gst_element_query_duration(playbin.get(), GST_FORMAT_TIME, &duration) && duration > 0) {
        // A clip often starts black: a tenth in shows what it is about.
        if (gst_element_seek_simple(playbin.get(), GST_FORMAT_TIME,
                                    GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT), duration / 10))
            Prerolled(playbin.get(), TimeoutMs);
    }
    GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", "pixel-aspect-ratio",
                                        GST_TYPE_FRACTION, 1, 1, nullptr);
    GstSample* sample = nullptr;
    g_signal_emit_by_name(playbin.get(), "convert-sample", caps, &sample);
    gst_caps_unref(caps);
    if (!sample)
        return {};
    QImage frame;
    GstVideoInfo info;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (buffer && gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) &&
        gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        const int w = GST_VIDEO_INFO_WIDTH(&info), h = GST_VIDEO_INFO_HEIGHT(&info);
        const int stride = GST_VIDEO_INFO_PLANE_STRIDE(&info, 0);
        // The QImage only borrows the mapped memory, so copy() must run before the unmap. A
        // 640x360 frame with stride 2560 needs 921600 bytes.
        if (w > 0 && h > 0 && gsize(stride) * gsize(h) <= map.size)
            frame = QImage(map.data, w, h, stride, QImage::Format_RGB32).copy();
        gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
    // 1920x1080 with MaxSize 256 becomes 256x144.
    if (!frame.isNull() && (frame.width() > MaxSize || frame.height() > MaxSize))
        frame = frame.scaled(MaxSize, MaxSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return frame;
}

} // namespace platform::media
