#pragma once
// Media files for tests, made by GStreamer pipelines of test sources.

#include "platform/media/MediaElements.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <gst/gst.h>

namespace mediatest {

// Runs a pipeline ("audiotestsrc num-buffers=10 ! wavenc ! filesink location=x.wav") to its
// end; the error text, empty on success.
inline QString RunPipeline(const QString& description)
{
    platform::media::InitMedia();
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.toUtf8().constData(), &error);
    if (!pipeline) {
        QString text = error ? QString::fromUtf8(error->message) : QStringLiteral("no pipeline");
        g_clear_error(&error);
        return text;
    }
    g_clear_error(&error);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* message =
        gst_bus_timed_pop_filtered(bus, 20 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    QString result;
    if (!message) {
        result = QStringLiteral("the pipeline did not end");
    } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError* e = nullptr;
        gst_message_parse_error(message, &e, nullptr);
        result = e ? QString::fromUtf8(e->message) : QStringLiteral("error");
        g_clear_error(&e);
    }
    if (message)
        gst_message_unref(message);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return result;
}

// What soxi says of a sound file: rate, channels and length in seconds; Rate 0 when
// soxi cannot read it.
struct SoundInfo {
    int Rate = 0;
    int Channels = 0;
    double Seconds = 0;
    QString Error;
};

inline SoundInfo Soxi(const QString& fileName)
{
    SoundInfo info;
    auto ask = [&](const QString& option) {
        QProcess p;
        p.start(QStringLiteral("soxi"), {option, fileName});
        if (!p.waitForFinished(10000) || p.exitCode() != 0) {
            info.Error = QString::fromLocal8Bit(p.readAllStandardError());
            return QString();
        }
        return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    };
    info.Rate = ask(QStringLiteral("-r")).toInt();
    info.Channels = ask(QStringLiteral("-c")).toInt();
    info.Seconds = ask(QStringLiteral("-D")).toDouble();
    return info;
}

} // namespace mediatest
