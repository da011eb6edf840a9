/*
 * Drives one GStreamer pipeline in one of two roles: a plain pipeline that callers fill with
 * elements and link, or a playbin that plays a file. A graph starts out plain, RenderFile swaps in
 * a playbin, and removing that playbin swaps an empty pipeline back in. Failures arrive as bus
 * messages, which the state changes and waits turn into exceptions and IsComplete turns into a log
 * line. The video window is handed over on a streaming thread, so its data is shared under a lock.
 * CreateGraph asks an installed factory first and builds the GStreamer graph only if there is
 * none.
 */
#include "platform/media/MediaGraph.h"

#include "platform/media/MediaInternal.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QRect>
#include <QThread>
#include <QtDebug>

#include <gst/gst.h>
#include <gst/video/videooverlay.h>

#include <mutex>

namespace platform::media {

MediaGraph::~MediaGraph() = default;

// For graphs that have no decoder to put in between: the pads are linked as they are. GstGraph
// overrides this with a decodebin.
void MediaGraph::ConnectDecoded(const Pad& output, const Pad& input)
{
    ConnectDirect(output, input);
}

// Polls every 10 ms for graphs without a better way to wait. Completion is tested before the
// clock, so a finished graph returns true even with a time-out of 0.
bool MediaGraph::WaitForEnd(int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    while (!IsComplete()) {
        if (waited.elapsed() >= timeoutMs)
            return false;
        QThread::msleep(10);
    }
    return true;
}

namespace {

// How long opening a file or finishing a recording may take before it counts as failed.
constexpr int OpenTimeoutMs = 10000;
constexpr int FinishTimeoutMs = 5000;
// Running out of this time is no error: the file then opens with its duration still unknown.
constexpr int DurationWaitMs = 1000;

// playbin's flags
constexpr guint PlayFlagVideo = 0x1;
// RenderFile sets the whole flag word from these, so playbin's other defaults are switched off:
// 0x13 with video, 0x12 for sound only.
constexpr guint PlayFlagAudio = 0x2;
constexpr guint PlayFlagSoftVolume = 0x10;

// The parts of an error message that are kept, so that the GstMessage can be released before Raise
// throws.
struct BusError {
    QString Message;
    bool NotSupported = false;
};

// Sorts an error into "this format cannot be played" and everything else. The message still
// belongs to the caller.
BusError ParseError(GstMessage* message)
{
    GError* error = nullptr;
    gchar* debug = nullptr;
    gst_message_parse_error(message, &error, &debug);
    g_free(debug);
    BusError result;
    if (error) {
        // Error codes are numbered anew in each domain, so a code means something only together
        // with its domain.
        const bool stream = error->domain == GST_STREAM_ERROR &&
                            (error->code == GST_STREAM_ERROR_CODEC_NOT_FOUND || error->code == GST_STREAM_ERROR_TYPE_NOT_FOUND ||
                             error->code == GST_STREAM_ERROR_WRONG_TYPE || error->code == GST_STREAM_ERROR_DECODE ||
                             error->code == GST_STREAM_ERROR_DEMUX || error->code == GST_STREAM_ERROR_FORMAT ||
                             error->code == GST_STREAM_ERROR_NOT_IMPLEMENTED);
        const bool plugin = error->domain == GST_CORE_ERROR && error->code == GST_CORE_ERROR_MISSING_PLUGIN;
        result.NotSupported = stream || plugin;
    }
    result.Message = TakeErrorMessage(error, QStringLiteral("The media stream failed."));
    return result;
}

[[noreturn]] void Raise(const BusError& error)
{
    if (error.NotSupported)
        throw EMediaNotSupported(error.Message);
    throw EMediaError(error.Message);
}

// A decoder's link to the input pad that takes its first stream of sound.
struct DecodedLink {
    // Held by both signal handlers, so that the check of Linked and the link itself are one step.
    std::mutex Mutex;
    GstPad* Input = nullptr; // a reference of its own
    // Once set, further sound pads stay unlinked and OnNoMorePads posts no error.
    bool Linked = false;
};

// Runs when the decoder lets go of its attached data, and gives back the pad reference taken in
// ConnectDecoded.
void FreeDecodedLink(gpointer data)
{
    auto* link = static_cast<DecodedLink*>(data);
    gst_object_unref(link->Input);
    delete link;
}

// Judges by the first caps structure alone: "audio/x-raw" is sound, "video/x-raw" is not. A pad
// that has not negotiated yet has no current caps, so the caps it could produce are asked for
// instead.
bool IsSoundPad(GstPad* pad)
{
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (!caps)
        caps = gst_pad_query_caps(pad, nullptr);
    bool sound = false;
    if (caps && gst_caps_get_size(caps) > 0)
        sound = g_str_has_prefix(gst_structure_get_name(gst_caps_get_structure(caps, 0)), "audio/");
    if (caps)
        gst_caps_unref(caps);
    return sound;
}

// From the decoder's streaming thread.
void OnDecodedPad(GstElement*, GstPad* pad, gpointer data)
{
    auto* link = static_cast<DecodedLink*>(data);
    std::lock_guard lock(link->Mutex);
    // A pad that fails to link leaves Linked false, so a later sound pad gets its chance.
    if (!link->Linked && IsSoundPad(pad) && gst_pad_link(pad, link->Input) == GST_PAD_LINK_OK)
        link->Linked = true;
}

// Without this a file with no sound would leave the input waiting for data that never comes. The
// error travels up to the pipeline's bus, where ParseError classes GST_STREAM_ERROR_WRONG_TYPE as
// not supported.
void OnNoMorePads(GstElement* decoder, gpointer data)
{
    auto* link = static_cast<DecodedLink*>(data);
    std::lock_guard lock(link->Mutex);
    if (link->Linked)
        return;
    GError* error = g_error_new_literal(GST_STREAM_ERROR, GST_STREAM_ERROR_WRONG_TYPE, "The stream holds no sound.");
    gst_element_post_message(decoder, gst_message_new_error(GST_OBJECT(decoder), error, nullptr));
    g_error_free(error);
}

// Owns the pipeline and remembers what has been asked of it. UsePipeline resets what belongs to
// one pipeline, while owner_ and rect_ outlive the swap: a window given before RenderFile is used
// for the file opened later.
class GstGraph : public MediaGraph {
public:
    GstGraph()
    {
        InitMedia();
        UsePipeline(gst_pipeline_new(nullptr), false);
    }

    ~GstGraph() override
    {
        // Released like any graph: stopped first, so that a recording is completed.
        if (!player_ && ran_) {
            // A destructor must not let an exception out, as that would end the program, so a
            // recording that fails to complete is only logged.
            try {
                FinishStream();
            } catch (const EMediaError& e) {
                qWarning("Media graph: %s", e.what());
            }
        }
        DropPipeline();
    }

    GstGraph(const GstGraph&) = delete;
    GstGraph& operator=(const GstGraph&) = delete;

    void AddElement(const Element& element) override
    {
        if (player_)
            throw EMediaError(QStringLiteral("The graph plays a file; no element can be added."));
        // gst_bin_add refuses an element that already has a parent, or whose name is taken in this
        // pipeline.
        if (element.IsNull() || !gst_bin_add(GST_BIN(pipeline_), element.Handle()))
            throw EMediaError(QStringLiteral("The element \"%1\" cannot be added to the graph.").arg(element.FactoryName()));
    }

    Element FirstElement() const override
    {
        // The playbin stands for the whole content of a player; RemoveElement recognises it by
        // this handle.
        if (player_)
            return Element(GST_ELEMENT(gst_object_ref(pipeline_)));
        // The reference has to be taken under the object lock, or another thread could remove and
        // free the child in between. GStreamer puts new children at the front of the list, so the
        // first is the one added last.
        GST_OBJECT_LOCK(pipeline_);
        GList* children = GST_BIN_CHILDREN(pipeline_);
        Element first = children ? Element(GST_ELEMENT(gst_object_ref(children->data))) : Element();
        GST_OBJECT_UNLOCK(pipeline_);
        return first;
    }

    void RemoveElement(const Element& element) override
    {
        // Removing the playbin makes the graph plain and empty again, ready for AddElement or
        // another RenderFile.
        if (player_ && element.Handle() == pipeline_) {
            UsePipeline(gst_pipeline_new(nullptr), false);
            return;
        }
        // Pads must not be released while data flows through them, so the whole pipeline is shut
        // down first. No end of stream is sent here: a recording is completed only if Stop came
        // before.
        SetState(GST_STATE_NULL);
        // Request pads, such as a muxer's inputs, are handed out on demand and have to be given
        // back to the element.
        for (const Pad& pad : element.Pads())
            if (pad.IsRequested())
                gst_element_release_request_pad(element.Handle(), pad.Handle());
        if (element.IsNull() || !gst_bin_remove(GST_BIN(pipeline_), element.Handle()))
            throw EMediaError(QStringLiteral("The element \"%1\" is not in the graph.").arg(element.FactoryName()));
    }

    void ConnectDirect(const Pad& output, const Pad& input) override
    {
        // A null pad is reported as a refused link, so both cases share one message. Both elements
        // must already be in the graph, since GStreamer does not link pads across separate
        // hierarchies.
        const GstPadLinkReturn result =
            output.IsNull() || input.IsNull() ? GST_PAD_LINK_REFUSED : gst_pad_link(output.Handle(), input.Handle());
        if (result != GST_PAD_LINK_OK)
            throw EMediaError(QStringLiteral("The pads \"%1\" and \"%2\" cannot be linked (%3).")
                                  .arg(output.Name(), input.Name(), QString::fromUtf8(gst_pad_link_get_name(result))));
    }

    void RenderFile(const QString& fileName, const RenderOptions& options) override
    {
        if (player_ || !FirstElement().IsNull())
            throw EMediaError(QStringLiteral("The graph is not empty."));
        GstElement* playbin = gst_element_factory_make("playbin", nullptr);
        if (!playbin)
            throw EMediaError(QStringLiteral("The media element \"playbin\" is not installed."));
        // From here the graph owns the playbin. If a later step throws, it stays installed, so the
        // graph counts as not empty until RemoveElement takes it out.
        UsePipeline(playbin, true);
        video_ = options.Video;
        videoSinkInstalled_ = false;

        GError* error = nullptr;
        gchar* uri = gst_filename_to_uri(QFileInfo(fileName).absoluteFilePath().toUtf8().constData(), &error);
        if (!uri)
            throw EMediaError(TakeErrorMessage(error, QStringLiteral("\"%1\" is no file name.").arg(fileName)));
        g_object_set(pipeline_, "uri", uri, nullptr);
        g_free(uri);
        g_object_set(pipeline_, "flags", PlayFlagAudio | PlayFlagSoftVolume | (video_ ? PlayFlagVideo : 0u), nullptr);
        // Without a sink from the caller, playbin picks its own audio output.
        if (!options.AudioSink.IsNull())
            g_object_set(pipeline_, "audio-sink", options.AudioSink.Handle(), nullptr);
        // Until a window is given the video is decoded into nothing: a sink that had no
        // window would open one of its own while the file is opened.
        if (video_)
            g_object_set(pipeline_, "video-sink", gst_element_factory_make("fakesink", nullptr), nullptr);
        try {
            Preroll();
        } catch (const EMediaError&) {
            // Closes the file and frees the devices that a half-finished opening may hold.
            gst_element_set_state(pipeline_, GST_STATE_NULL);
            throw;
        }
        WaitForDuration();
        // The stream count is known only after the preroll. A silent file is refused only when
        // sound was all that was asked for; with video on it opens normally.
        gint audioStreams = 0;
        g_object_get(pipeline_, "n-audio", &audioStreams, nullptr);
        if (!video_ && audioStreams == 0) {
            gst_element_set_state(pipeline_, GST_STATE_NULL);
            throw EMediaNotSupported(QStringLiteral("\"%1\" holds no sound.").arg(fileName));
        }
    }

    void Run() override
    {
        // The real sink is put in as late as possible, once for each opened file. If no window has
        // been given by now, the sink opens its own.
        if (player_ && video_ && !videoSinkInstalled_)
            InstallVideoSink();
        SetStateChecked(GST_STATE_PLAYING, QStringLiteral("The media graph cannot be started."));
        // Records what was asked for, not what was reached: the change may still be under way, and
        // a later failure shows up on the bus.
        state_ = GraphStateRunning;
        ran_ = true;
    }

    void Pause() override
    {
        SetStateChecked(GST_STATE_PAUSED, QStringLiteral("The media graph cannot be paused."));
        state_ = GraphStatePaused;
    }

    void Stop() override
    {
        if (player_) {
            // Back to the start: the streams are opened anew and show their first frame.
            SetStateChecked(GST_STATE_READY, QStringLiteral("The media graph cannot be stopped."));
            // With the window dropped, a preroll would make the sink open one of its own, so the
            // graph rests in READY.
            if (!ownerDropped_)
                Preroll();
        } else {
            // Must come before READY, which throws away what muxers still hold and would leave the
            // file without its end.
            FinishStream();
            SetStateChecked(GST_STATE_READY, QStringLiteral("The media graph cannot be stopped."));
        }
        state_ = GraphStateStopped;
        // Cleared last, because FinishStream sets it when the end arrives.
        complete_ = false;
        ran_ = false;
    }

    int State() override { return state_; }

    uint32_t SeekingCapabilities() override
    {
        uint32_t caps = 0;
        GstQuery* query = gst_query_new_seeking(GST_FORMAT_TIME);
        if (gst_element_query(pipeline_, query)) {
            gboolean seekable = FALSE;
            gst_query_parse_seeking(query, nullptr, &seekable, nullptr, nullptr);
            if (seekable)
                caps |= SeekCanSeekAbsolute;
        }
        gst_query_unref(query);
        gint64 duration = -1;
        // The value is kept as well, so that Duration can still answer when a later query fails.
        if (gst_element_query_duration(pipeline_, GST_FORMAT_TIME, &duration) && duration >= 0) {
            caps |= SeekCanGetDuration;
            lastDuration_ = duration;
        }
        return caps;
    }

    int64_t Duration() override
    {
        gint64 duration = -1;
        // A player falls back on the last duration it learned, for instance after the pipeline was
        // shut down. A plain graph has no such fallback and throws.
        if (gst_element_query_duration(pipeline_, GST_FORMAT_TIME, &duration) && duration >= 0)
            lastDuration_ = duration;
        else if (lastDuration_ < 0 || !player_)
            throw EMediaError(QStringLiteral("The duration is not known."));
        return NanosecondsToUnits(lastDuration_);
    }

    int64_t CurrentPosition() override
    {
        // A plain graph tells how long it has run, not what its sinks have shown.
        if (!player_)
            return NanosecondsToUnits(RunningTime());
        // A live answer comes first, then 0 for a stopped graph, then the last position seen. It
        // throws only if no position was ever learned.
        gint64 position = -1;
        if (gst_element_query_position(pipeline_, GST_FORMAT_TIME, &position) && position >= 0)
            lastPosition_ = position;
        else if (state_ == GraphStateStopped)
            lastPosition_ = 0; // a stopped graph stands at its start
        else if (lastPosition_ < 0)
            throw EMediaError(QStringLiteral("The position is not known."));
        // A live graph that is paused answers no position: it stands where it stopped.
        return NanosecondsToUnits(lastPosition_);
    }

    bool SetCurrentPosition(int64_t position) override
    {
        // FLUSH drops queued data so that the seek takes effect at once, also while paused.
        // KEY_UNIT goes to a key frame, so the picture may stand somewhat off the requested time.
        if (!gst_element_seek_simple(pipeline_, GST_FORMAT_TIME, GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT),
                                     UnitsToNanoseconds(position)))
            return false;
        // The seek completes asynchronously; the position read next must be the new one.
        gst_element_get_state(pipeline_, nullptr, nullptr, GstClockTime(OpenTimeoutMs) * GST_MSECOND);
        // This is the requested position; it is reported only if the pipeline cannot answer a
        // query itself.
        lastPosition_ = UnitsToNanoseconds(position);
        return true;
    }

    // Empties the bus without waiting and consumes every message on it. The result sticks until
    // Stop or a new pipeline resets it. An error is logged here and counts as the end, whereas
    // WaitForEnd throws it.
    bool IsComplete() override
    {
        GstBus* bus = gst_element_get_bus(pipeline_);
        while (GstMessage* message = gst_bus_pop(bus)) {
            if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
                complete_ = true;
            } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
                // Like an aborted stream: the graph stops; the reason goes to the log.
                qWarning("Media graph: %s", qPrintable(ParseError(message).Message));
                complete_ = true;
            }
            gst_message_unref(message);
        }
        gst_object_unref(bus);
        return complete_;
    }

    void ConnectDecoded(const Pad& output, const Pad& input) override
    {
        if (player_)
            throw EMediaError(QStringLiteral("The graph plays a file; no element can be added."));
        if (output.IsNull() || input.IsNull())
            throw EMediaError(QStringLiteral("The pads cannot be linked through a decoder."));
        // decodebin creates its output pads only after it has recognised the stream, so success
        // here means just that the output feeds the decoder. The link to the input is made later
        // in OnDecodedPad. Call this before Run: nothing here raises the new decoder to the state
        // of a pipeline already running.
        GstElement* decoder = gst_element_factory_make("decodebin", nullptr);
        if (!decoder)
            throw EMediaError(QStringLiteral("The element \"decodebin\" is not installed."));
        if (!gst_bin_add(GST_BIN(pipeline_), decoder)) {
            gst_object_unref(decoder);
            throw EMediaError(QStringLiteral("The decoder cannot be added to the graph."));
        }
        auto* link = new DecodedLink;
        // The reference keeps the pad alive for the handlers, even if its element leaves the graph
        // earlier.
        link->Input = GST_PAD(gst_object_ref(input.Handle()));
        // Ties the lifetime of the link to the decoder, so the handlers' data pointer stays valid
        // as long as the decoder can emit signals.
        g_object_set_data_full(G_OBJECT(decoder), "fotarium-decoded-link", link, &FreeDecodedLink);
        g_signal_connect(decoder, "pad-added", G_CALLBACK(&OnDecodedPad), link);
        g_signal_connect(decoder, "no-more-pads", G_CALLBACK(&OnNoMorePads), link);
        GstPad* sink = gst_element_get_static_pad(decoder, "sink");
        const GstPadLinkReturn result = gst_pad_link(output.Handle(), sink);
        gst_object_unref(sink);
        if (result != GST_PAD_LINK_OK)
            throw EMediaError(QStringLiteral("The pad \"%1\" cannot be linked to a decoder (%2).")
                                  .arg(output.Name(), QString::fromUtf8(gst_pad_link_get_name(result))));
    }

    bool WaitForEnd(int timeoutMs) override
    {
        if (complete_)
            return true;
        // Sinks report the end only while playing, so a paused graph runs into the time-out and
        // returns false.
        GstMessage* message = WaitFor(GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR), timeoutMs);
        if (!message)
            return false;
        // Set before a possible throw: an error is raised once, and later calls return true
        // straight away.
        complete_ = true;
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
            const BusError error = ParseError(message);
            gst_message_unref(message);
            // Ends the streaming threads before the exception leaves; the text has already been
            // copied into error.
            SetState(GST_STATE_READY);
            Raise(error);
        }
        gst_message_unref(message);
        return true;
    }

    void SetVideoOwner(quintptr window) override
    {
        bool forget = false;
        {
            std::lock_guard lock(overlayLock_);
            owner_ = window;
            // A sink that already has a window is moved to the new one directly. Otherwise owner_
            // waits for SyncHandler to pick it up.
            if (overlay_ && window)
                gst_video_overlay_set_window_handle(GST_VIDEO_OVERLAY(overlay_), window);
            // Only decided here and carried out after the lock is released. Shutting down waits
            // for the streaming threads, and one of them may be waiting for this very lock in
            // SyncHandler.
            forget = !window && overlay_;
        }
        if (window) {
            ownerDropped_ = false;
            if (player_ && video_ && !videoSinkInstalled_)
                InstallVideoSink();
        } else if (forget) {
            // Only a sink that is shut down lets go of a window; told "no window" it
            // would open one of its own.
            gst_element_set_state(pipeline_, GST_STATE_NULL);
            std::lock_guard lock(overlayLock_);
            gst_object_unref(overlay_);
            overlay_ = nullptr;
            ownerDropped_ = true;
            // In NULL the position is lost, so the graph counts as stopped and CurrentPosition
            // gives 0. The next Run brings the sink up again, and it then asks for the window
            // anew.
            state_ = GraphStateStopped;
            ran_ = false;
        }
    }

    void SetVideoPosition(int left, int top, int width, int height) override
    {
        std::lock_guard lock(overlayLock_);
        // Kept even when there is no sink yet, for SyncHandler to apply.
        rect_ = QRect(left, top, width, height);
        if (overlay_) {
            // The expose redraws the current frame in the new place; a paused graph has no next
            // frame that would do it.
            gst_video_overlay_set_render_rectangle(GST_VIDEO_OVERLAY(overlay_), left, top, width, height);
            gst_video_overlay_expose(GST_VIDEO_OVERLAY(overlay_));
        }
    }

    void SetVideoVisible(bool visible) override { visible_ = visible; }

private:
    void UsePipeline(GstElement* pipeline, bool player)
    {
        // The old pipeline must be gone first, since the resets below would otherwise describe the
        // wrong one.
        DropPipeline();
        pipeline_ = pipeline;
        // Turns the floating reference of a new element into the graph's own, which DropPipeline
        // gives back.
        gst_object_ref_sink(pipeline_);
        player_ = player;
        state_ = GraphStateStopped;
        complete_ = false;
        ran_ = false;
        ownerDropped_ = false;
        lastDuration_ = -1;
        lastPosition_ = -1;
        GstBus* bus = gst_element_get_bus(pipeline_);
        // The handler receives a bare pointer to this graph, so DropPipeline has to take it off
        // before the graph goes away.
        gst_bus_set_sync_handler(bus, &GstGraph::SyncHandler, this, nullptr);
        gst_object_unref(bus);
    }

    void DropPipeline()
    {
        if (!pipeline_)
            return;
        // Shutting down first stops the streaming threads, so no SyncHandler call can store a new
        // overlay_ after it is cleared below. overlayLock_ must not be held here, for the same
        // reason as in SetVideoOwner.
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        GstBus* bus = gst_element_get_bus(pipeline_);
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst_object_unref(bus);
        {
            std::lock_guard lock(overlayLock_);
            if (overlay_)
                gst_object_unref(overlay_);
            overlay_ = nullptr;
        }
        gst_object_unref(pipeline_);
        pipeline_ = nullptr;
    }

    // Hands the video window to the sink that asks for one, from its streaming thread.
    static GstBusSyncReply SyncHandler(GstBus*, GstMessage* message, gpointer data)
    {
        // Everything else goes on to the bus queue, where the waits and IsComplete find it.
        if (!gst_is_video_overlay_prepare_window_handle_message(message))
            return GST_BUS_PASS;
        auto* self = static_cast<GstGraph*>(data);
        std::lock_guard lock(self->overlayLock_);
        // With no window known, the sink goes on to create its own.
        if (!self->owner_)
            return GST_BUS_PASS;
        GstVideoOverlay* overlay = GST_VIDEO_OVERLAY(GST_MESSAGE_SRC(message));
        // Has to happen inside the handler: the sink creates a window as soon as posting the
        // message returns without one set.
        gst_video_overlay_set_window_handle(overlay, self->owner_);
        // A default QRect is not valid, so until SetVideoPosition is called the picture fills the
        // window.
        if (self->rect_.isValid())
            gst_video_overlay_set_render_rectangle(overlay, self->rect_.x(), self->rect_.y(), self->rect_.width(),
                                                   self->rect_.height());
        // The sink may ask again after a restart, or a new sink may ask; the reference is swapped
        // only when it is a different one.
        if (self->overlay_ != GST_ELEMENT(overlay)) {
            if (self->overlay_)
                gst_object_unref(self->overlay_);
            self->overlay_ = GST_ELEMENT(gst_object_ref(overlay));
        }
        return GST_BUS_DROP;
    }

    GstStateChangeReturn SetState(GstState state) { return gst_element_set_state(pipeline_, state); }

    void SetStateChecked(GstState state, const QString& fallback)
    {
        // Only an immediate failure is caught. A change that goes on in the background passes, and
        // its errors arrive on the bus later.
        if (SetState(state) != GST_STATE_CHANGE_FAILURE)
            return;
        GstBus* bus = gst_element_get_bus(pipeline_);
        // The bus often knows the real cause, such as a missing decoder, which also decides the
        // exception type. Messages ahead of the error are discarded.
        GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
        gst_object_unref(bus);
        if (!message)
            throw EMediaError(fallback);
        const BusError error = ParseError(message);
        gst_message_unref(message);
        Raise(error);
    }

    // Waits for the next of the given messages; null after the time-out. Other messages
    // are dropped.
    GstMessage* WaitFor(GstMessageType types, int timeoutMs)
    {
        GstBus* bus = gst_element_get_bus(pipeline_);
        // The message returned belongs to the caller, who has to unref it.
        GstMessage* message = gst_bus_timed_pop_filtered(bus, GstClockTime(timeoutMs) * GST_MSECOND, types);
        gst_object_unref(bus);
        return message;
    }

    // Opens the streams in the paused state, so that the first frame, the duration and
    // the seeking capabilities are known and errors show at once.
    void Preroll()
    {
        SetStateChecked(GST_STATE_PAUSED, QStringLiteral("The media file cannot be opened."));
        // The end of the stream also ends the wait, so a file that is over before a frame arrives
        // does not use up all 10000 ms.
        GstMessage* message = WaitFor(GstMessageType(GST_MESSAGE_ASYNC_DONE | GST_MESSAGE_ERROR | GST_MESSAGE_EOS), OpenTimeoutMs);
        if (!message)
            throw EMediaError(QStringLiteral("The media file could not be opened in time."));
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
            const BusError error = ParseError(message);
            gst_message_unref(message);
            Raise(error);
        }
        gst_message_unref(message);
    }

    // A parser estimates the length of a stream without a header that tells it from the
    // first frames, which may come after the first one reached the sink.
    void WaitForDuration()
    {
        QElapsedTimer waited;
        waited.start();
        gint64 duration = -1;
        // Tries about every 10 ms for at most 1000 ms and then gives up quietly; Duration throws
        // later if the length is still unknown.
        while (!gst_element_query_duration(pipeline_, GST_FORMAT_TIME, &duration) && waited.elapsed() < DurationWaitMs)
            QThread::msleep(10);
    }

    // Sends the end of the stream from the sources and waits until it has reached the
    // sinks: muxers and file writers complete their files.
    void FinishStream()
    {
        // Nothing to do if no data flowed or the end is already known. IsComplete looks last,
        // because an end or an error may be waiting unread on the bus.
        if (!ran_ || complete_ || IsComplete())
            return;
        // A paused live source forwards nothing; it runs for the moment the end needs. The
        // end is sent once the sinks run: a sink still waiting for its first buffer holds
        // the source's streaming thread, which the end would have to wait for.
        SetStateChecked(GST_STATE_PLAYING, QStringLiteral("The recording cannot be completed."));
        // Only a definite failure stops here; after a time-out the end is sent all the same. With
        // the wait below, this step and the next can block for 5000 ms each.
        if (gst_element_get_state(pipeline_, nullptr, nullptr, GstClockTime(FinishTimeoutMs) * GST_MSECOND) ==
            GST_STATE_CHANGE_FAILURE) {
            SetState(GST_STATE_READY);
            throw EMediaError(QStringLiteral("The recording cannot be completed."));
        }
        gst_element_send_event(pipeline_, gst_event_new_eos());
        GstMessage* message = WaitFor(GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR), FinishTimeoutMs);
        // A late end is not thrown, so that Stop can still go on to READY; complete_ stays false.
        if (!message) {
            qWarning("Media graph: the stream did not end in time");
            return;
        }
        complete_ = true;
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
            const BusError error = ParseError(message);
            gst_message_unref(message);
            SetState(GST_STATE_READY);
            Raise(error);
        }
        gst_message_unref(message);
    }

    // The window sink replaces the sink that decoded into nothing; the position is kept.
    void InstallVideoSink()
    {
        // Read before the shutdown, which loses the position.
        gint64 position = -1;
        gst_element_query_position(pipeline_, GST_FORMAT_TIME, &position);
        // Made while the old sink is still in place: if no output is installed this throws and
        // leaves the pipeline as it was.
        GstElement* sink = MakeVideoSink();
        // playbin takes a new video sink only while it is shut down.
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        g_object_set(pipeline_, "video-sink", sink, nullptr);
        videoSinkInstalled_ = true;
        Preroll();
        // At 0 or with an unknown position (-1) the preroll already stands in the right place.
        if (position > 0)
            gst_element_seek_simple(pipeline_, GST_FORMAT_TIME, GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT), position);
    }

    // How long an element graph has been running: a recording's length so far, which
    // the sinks cannot tell while a muxer holds data back.
    gint64 RunningTime() const
    {
        if (state_ == GraphStateStopped)
            return 0;
        if (state_ == GraphStatePaused)
            return gint64(gst_element_get_start_time(pipeline_)); // where it was paused
        // The clock is missing until the pipeline has first started playing; that counts as 0.
        GstClock* clock = gst_element_get_clock(pipeline_);
        if (!clock)
            return 0;
        const GstClockTime now = gst_clock_get_time(clock);
        gst_object_unref(clock);
        // The pipeline moves its base time forward after a pause, so paused time is not counted.
        // With a base of 100 s and the clock at 107 s the graph has run for 7 s.
        const GstClockTime base = gst_element_get_base_time(pipeline_);
        return now > base ? gint64(now - base) : 0;
    }

    // The X video sink with hardware scaling where the server offers it, else the plain one.
    static GstElement* MakeVideoSink()
    {
        for (const char* name : {"xvimagesink", "ximagesink"}) {
            GstElement* sink = gst_element_factory_make(name, nullptr);
            if (!sink)
                continue;
            gst_object_ref_sink(sink);
            // Going to READY opens the display, so this finds out whether the sink works with this
            // server and not just whether the plugin is installed. It goes back to NULL before it
            // is returned or freed.
            const bool usable = gst_element_set_state(sink, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE;
            gst_element_set_state(sink, GST_STATE_NULL);
            if (usable)
                return sink;
            gst_object_unref(sink);
        }
        // This one is not tried out first; a failure shows only when the pipeline starts.
        GstElement* fallback = gst_element_factory_make("autovideosink", nullptr);
        if (!fallback)
            throw EMediaError(QStringLiteral("No video output is installed."));
        return GST_ELEMENT(gst_object_ref_sink(fallback));
    }

    GstElement* pipeline_ = nullptr; // a plain pipeline, or the playbin of a player
    bool player_ = false;
    bool video_ = false;
    // Stays set when the window is dropped: the sink remains in playbin and is used again.
    bool videoSinkInstalled_ = false;
    bool ownerDropped_ = false; // shut down to let go of the video window
    int state_ = GraphStateStopped;
    bool complete_ = false;
    bool ran_ = false; // data may have flowed since the last stop
    bool visible_ = false;
    // In nanoseconds, like lastPosition_; -1 means never learned.
    gint64 lastDuration_ = -1;
    gint64 lastPosition_ = -1;

    std::mutex overlayLock_; // owner_, rect_ and overlay_ are read by streaming threads
    quintptr owner_ = 0;
    QRect rect_;
    // A reference of its own to the sink that last asked for a window; null until one has asked
    // and been given owner_.
    GstElement* overlay_ = nullptr;
};

std::mutex factoryLock;
// Made on first use, so it does not depend on the order in which static objects are set up.
// Callers must hold factoryLock.
GraphFactory& InstalledFactory()
{
    static GraphFactory factory;
    return factory;
}

} // namespace

// The factory is copied under the lock but called outside it: std::mutex is not recursive, so a
// factory that itself calls CreateGraph or SetGraphFactory would otherwise deadlock.
std::unique_ptr<MediaGraph> CreateGraph()
{
    GraphFactory factory;
    {
        std::lock_guard lock(factoryLock);
        factory = InstalledFactory();
    }
    if (factory)
        return factory();
    return std::make_unique<GstGraph>();
}

// An empty factory brings the GStreamer graph back.
void SetGraphFactory(GraphFactory factory)
{
    std::lock_guard lock(factoryLock);
    InstalledFactory() = std::move(factory);
}

// The lock is released between saving and installing, because SetGraphFactory takes it again.
ScopedGraphFactory::ScopedGraphFactory(GraphFactory factory)
{
    {
        std::lock_guard lock(factoryLock);
        saved_ = InstalledFactory();
    }
    SetGraphFactory(std::move(factory));
}

// Puts back what was installed when this object was made, so scopes must end in reverse order. If
// A is made before B and ends first, B's end installs A's factory again.
ScopedGraphFactory::~ScopedGraphFactory()
{
    SetGraphFactory(std::move(saved_));
}

} // namespace platform::media
