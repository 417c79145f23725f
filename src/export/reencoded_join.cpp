/*
 * Joins clips by decoding them and encoding them again into one MP4, in a single GStreamer
 * pipeline. It first settles which tracks all clips have, then builds one chain per output track,
 * from a concat to the muxer, and one demuxer per clip. Demuxer callbacks on streaming threads
 * hook each track to its clip's place in the concats, and a pad probe behind each concat turns
 * clip times into one timeline. The calling thread waits on the bus, reports progress and can
 * cancel. The job, contexts and retime records are shared with the streaming threads and must
 * outlive the running pipeline.
 */
#include "export/reencoded_join.h"

#include "export/mp4_movie.h"
#include "telemetry/mp4_boxes.h"

#include <QFile>
#include <QSize>

#include <gst/gst.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace {

using Mp4Boxes::fourcc;

// What one clip has: its camera tracks and sound, the first clip's formats.
struct Layout {
    int video = 0;
    int sound = 0;
    std::vector<QSize> sizes; // per video track
    // Timescale and first frame duration: 30000 and 1001 stand for 29.97 frames a second. Entry k
    // here and in sizes serves output track k.
    std::vector<std::pair<int, int>> rates; // per video track: frames in so many units
    int soundRate = 0, channels = 0;
    qint64 lengthNs = 0; // of the front track
};

std::optional<Layout> layoutOf(const QString& path, QString* why)
{
    const auto movie = Mp4Movie::read(path, why);
    if (!movie)
        return std::nullopt;
    Layout l;
    for (const Mp4Track& t : movie->tracks) {
        if (t.handler == fourcc("vide")) {
            ++l.video;
            l.sizes.push_back(t.pictureSize());
            // A track without samples, or with a zero first duration, gets 1, which keeps the
            // divisor of the rate above 0.
            const quint32 delta = t.samples.empty() ? 0 : t.samples.front().delta;
            l.rates.push_back({int(t.timescale), int(delta ? delta : 1)});
            if (l.video == 1) {
                // Samples come in runs of equal duration: 300 frames of 1001 units and one of 2002
                // make 302302 units. Only the first video track is measured, so a clip without one
                // has length 0.
                qint64 units = 0;
                for (const Mp4Sample& s : t.samples)
                    units += qint64(s.delta) * s.count;
                l.lengthNs = t.toNs(units);
            }
        } else if (t.handler == fourcc("soun")) {
            if (++l.sound == 1) {
                l.channels = t.soundChannels();
                l.soundRate = t.soundRate();
            }
        }
    }
    return l;
}

// Shared by the calling thread and the streaming threads. concats, pads and linked use the same
// track index and are filled before the pipeline starts; of these only the flags in linked change
// afterwards, under the lock. doneNs is atomic because a probe writes it while encode polls it.
struct Job {
    GstElement* pipeline = nullptr;
    int video = 0, sound = 0; // the tracks every clip has
    std::vector<GstElement*> concats; // per output track: the videos, then the sound
    std::vector<std::vector<GstPad*>> pads; // [track][clip]: concat's sink pads
    std::vector<std::vector<bool>> linked;
    std::mutex lock;
    std::atomic<qint64> doneNs{0};
};

// Handler data, one per clip, telling the shared callbacks whose demuxer is calling.
struct DemuxContext {
    Job* job;
    int clip;
};

void linkDecoded(GstElement*, GstPad* pad, gpointer data)
{
    GstPad* sink = static_cast<GstPad*>(data);
    // decodebin may offer more than one pad; the first takes the place in the concat and later
    // ones stay unlinked.
    if (!gst_pad_is_linked(sink))
        gst_pad_link(pad, sink);
}

// A demuxed track goes through its own queue and decoder to its place in
// the concat of its kind; a track not every clip has goes nowhere.
void demuxedPad(GstElement*, GstPad* pad, gpointer data)
{
    auto* c = static_cast<DemuxContext*>(data);
    Job* job = c->job;
    const QByteArray name(GST_PAD_NAME(pad));
    const bool isVideo = name.startsWith("video_");
    // The pad's number picks the track: with two videos and one sound kept, video_1 is track 1,
    // audio_0 is track 2, and video_2 or audio_1 has none.
    const int n = name.mid(name.indexOf('_') + 1).toInt();
    int track = -1;
    if (isVideo && n < job->video)
        track = n;
    else if (name.startsWith("audio_") && n < job->sound)
        track = job->video + n;
    // Room for the sound while the picture's encoder holds its frames (x264's
    // look-ahead and frame threads), which a second of queue does not give.
    GstElement* queue = gst_element_factory_make("queue", nullptr);
    // Zero switches off the buffer and byte limits, so only the ten seconds bound the queue.
    g_object_set(queue, "max-size-time", guint64(10 * GST_SECOND), "max-size-buffers", 0u, "max-size-bytes", 0u, nullptr);
    GstElement* next = track >= 0 ? gst_element_factory_make("decodebin", nullptr) : gst_element_factory_make("fakesink", nullptr);
    // The discarding sink neither waits for the clock nor takes part in preroll, so an unkept
    // track does not hold up the file being written.
    if (track < 0)
        g_object_set(next, "sync", FALSE, "async", FALSE, nullptr);
    gst_bin_add_many(GST_BIN(job->pipeline), queue, next, nullptr);
    gst_element_link(queue, next);
    if (track >= 0) {
        // Each clip's demuxer runs on its own thread, and the bits of a vector<bool> share memory,
        // so even flags of different clips need the lock.
        std::lock_guard<std::mutex> l(job->lock);
        job->linked[size_t(track)][size_t(c->clip)] = true;
        g_signal_connect(next, "pad-added", G_CALLBACK(linkDecoded), job->pads[size_t(track)][size_t(c->clip)]);
    }
    // Elements added to a running pipeline do not start by themselves. The downstream one goes
    // first and the demuxer's pad is linked last, so that data finds everything ready.
    gst_element_sync_state_with_parent(next);
    gst_element_sync_state_with_parent(queue);
    GstPad* in = gst_element_get_static_pad(queue, "sink");
    gst_pad_link(pad, in);
    gst_object_unref(in);
}

// A clip without one of the kept tracks: its place in that concat goes, so
// the concat moves on to the next clip.
void demuxedAll(GstElement*, gpointer data)
{
    auto* c = static_cast<DemuxContext*>(data);
    std::lock_guard<std::mutex> l(c->job->lock);
    for (size_t k = 0; k < c->job->concats.size(); ++k) {
        // concat waits on its current place until that ends, so a place nobody feeds would stall
        // the output for good. demuxedPad sets the flag before the demuxer reports that no more
        // pads come.
        if (!c->job->linked[k][size_t(c->clip)])
            gst_element_release_request_pad(c->job->concats[k], c->job->pads[k][size_t(c->clip)]);
    }
}

// What leaves a concat: one stream timed from 0 by its running time, so the
// encoders see the clips as one recording (each clip's segment starts its
// times again, which an encoder takes as time going back). The front
// track's gives the progress.
struct Retime {
    Job* job = nullptr;
    bool front = false;
    bool started = false;
    // The latest segment out of the concat, against which buffer times are read.
    GstSegment segment{};
};

GstPadProbeReturn retime(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    auto* r = static_cast<Retime*>(data);
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
        GstEvent* e = GST_PAD_PROBE_INFO_EVENT(info);
        if (GST_EVENT_TYPE(e) != GST_EVENT_SEGMENT)
            return GST_PAD_PROBE_OK;
        const GstSegment* s = nullptr;
        gst_event_parse_segment(e, &s);
        gst_segment_copy_into(s, &r->segment);
        // Later segments are recorded above for the conversion but go no further; only the first
        // is passed on, replaced by one starting at 0.
        if (r->started)
            return GST_PAD_PROBE_DROP;
        r->started = true;
        GstSegment zero;
        gst_segment_init(&zero, GST_FORMAT_TIME);
        GST_PAD_PROBE_INFO_DATA(info) = gst_event_new_segment(&zero);
        gst_event_unref(e);
        return GST_PAD_PROBE_OK;
    }
    GstBuffer* b = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!b)
        return GST_PAD_PROBE_OK;
    // This may hand back a copy, so the pointer is stored in the probe info again.
    b = gst_buffer_make_writable(b);
    GST_PAD_PROBE_INFO_DATA(info) = b;
    // With a segment of start 0 and base 60 s, a buffer at 2 s becomes 62 s. Invalid times stay
    // invalid.
    const auto running = [&](GstClockTime t) {
        return GST_CLOCK_TIME_IS_VALID(t) ? gst_segment_to_running_time(&r->segment, GST_FORMAT_TIME, t) : t;
    };
    GST_BUFFER_PTS(b) = running(GST_BUFFER_PTS(b));
    GST_BUFFER_DTS(b) = running(GST_BUFFER_DTS(b));
    // Keeps the highest time seen, so the reported progress does not step back.
    if (r->front && GST_BUFFER_PTS_IS_VALID(b) && qint64(GST_BUFFER_PTS(b)) > r->job->doneNs)
        r->job->doneNs = qint64(GST_BUFFER_PTS(b));
    return GST_PAD_PROBE_OK;
}

// Keeps only the first missing name, which lets a whole chain be made with null gaps and checked
// once.
GstElement* make(const char* factory, QString* missing)
{
    GstElement* e = gst_element_factory_make(factory, nullptr);
    if (!e && missing->isEmpty())
        *missing = QString::fromLatin1(factory);
    return e;
}

} // namespace

// Blocks until the join ends, fails or is cancelled. sources needs at least one path, as the first
// clip sets the output formats.
bool ReencodedJoin::encode(const QStringList& sources, const QString& target, const Progress& progress,
                           QVector<qint64>* startsMs, QString* error)
{
    error->clear();
    startsMs->clear();
    std::vector<Layout> layouts;
    qint64 totalNs = 0;
    for (const QString& s : sources) {
        QString why;
        auto l = layoutOf(s, &why);
        if (!l) {
            *error = QStringLiteral("%1: %2").arg(s, why);
            return false;
        }
        // Summed in nanoseconds and cut to milliseconds only here, so the cuts do not add up:
        // after two clips of 10.0006 s the third starts at 20001, not 20000.
        startsMs->append(totalNs / 1000000);
        totalNs += l->lengthNs;
        layouts.push_back(*l);
    }
    Job job;
    job.video = layouts.front().video;
    // At most one sound track is kept. The loop lowers both counts to the poorest clip: with 2, 2
    // and 1 videos, one remains.
    job.sound = qMin(1, layouts.front().sound);
    for (const Layout& l : layouts) {
        job.video = qMin(job.video, l.video);
        job.sound = qMin(job.sound, l.sound);
    }
    if (job.video == 0 && job.sound == 0) {
        *error = QStringLiteral("the clips have no track in common");
        return false;
    }
    const Layout& model = layouts.front();

    QString missing;
    job.pipeline = gst_pipeline_new("reencoded-join");
    GstElement* mux = make("mp4mux", &missing);
    GstElement* sink = make("filesink", &missing);
    if (!mux || !sink) {
        gst_object_unref(job.pipeline);
        *error = QStringLiteral("the GStreamer element %1 is missing").arg(missing);
        return false;
    }
    g_object_set(sink, "location", QFile::encodeName(target).constData(), nullptr);
    gst_bin_add_many(GST_BIN(job.pipeline), mux, sink, nullptr);
    gst_element_link(mux, sink);
    std::vector<std::unique_ptr<Retime>> retimes;
    // Per output track: concat, conversion to the first clip's format, the encoder.
    for (int k = 0; k < job.video + job.sound; ++k) {
        const bool video = k < job.video;
        std::vector<GstElement*> chain;
        chain.push_back(make("concat", &missing));
        if (video) {
            chain.push_back(make("videoconvert", &missing));
            chain.push_back(make("videoscale", &missing));
            GstElement* caps = make("capsfilter", &missing);
            if (caps) {
                // Pins every clip to the first one's picture size, so the encoder's input format
                // holds across the joins.
                GstCaps* c = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", "width", G_TYPE_INT,
                                                 model.sizes[size_t(k)].width(), "height", G_TYPE_INT,
                                                 model.sizes[size_t(k)].height(), "pixel-aspect-ratio",
                                                 GST_TYPE_FRACTION, 1, 1, nullptr);
                g_object_set(caps, "caps", c, nullptr);
                gst_caps_unref(c);
            }
            chain.push_back(caps);
            GstElement* enc = make("x264enc", &missing);
            if (enc) {
                gst_util_set_object_arg(G_OBJECT(enc), "pass", "qual");
                gst_util_set_object_arg(G_OBJECT(enc), "speed-preset", "veryfast");
                // Asks for a key frame at least about every second: 30000 / 1001 gives 29 frames.
                // The limits of 1 guard against a zero divisor and a zero interval.
                const auto [units, delta] = model.rates[size_t(k)];
                g_object_set(enc, "quantizer", 20u, "key-int-max", guint(qMax(1, units / qMax(1, delta))), nullptr);
            }
            chain.push_back(enc); // avc, as mp4mux takes it
        } else {
            chain.push_back(make("audioconvert", &missing));
            chain.push_back(make("audioresample", &missing));
            GstElement* caps = make("capsfilter", &missing);
            // If the first clip's sound format is unknown, the filter stays open and the elements
            // agree on one themselves.
            if (caps && model.soundRate > 0 && model.channels > 0) {
                GstCaps* c = gst_caps_new_simple("audio/x-raw", "rate", G_TYPE_INT, model.soundRate, "channels", G_TYPE_INT,
                                                 model.channels, nullptr);
                g_object_set(caps, "caps", c, nullptr);
                gst_caps_unref(c);
            }
            chain.push_back(caps);
            GstElement* enc = make("avenc_aac", &missing);
            if (enc)
                g_object_set(enc, "bitrate", 128000, nullptr);
            chain.push_back(enc);
        }
        if (!missing.isEmpty()) {
            // This chain is not in the pipeline yet, so its elements are released one by one.
            for (GstElement* e : chain) {
                if (e)
                    gst_object_unref(e);
            }
            gst_object_unref(job.pipeline);
            *error = QStringLiteral("the GStreamer element %1 is missing").arg(missing);
            return false;
        }
        // Elements can be linked only within the same bin, so all are added before the first link.
        for (GstElement* e : chain)
            gst_bin_add(GST_BIN(job.pipeline), e);
        for (size_t i = 0; i + 1 < chain.size(); ++i)
            gst_element_link(chain[i], chain[i + 1]);
        GstPad* muxPad = gst_element_request_pad_simple(mux, video ? "video_%u" : "audio_%u");
        GstPad* out = gst_element_get_static_pad(chain.back(), "src");
        gst_pad_link(out, muxPad);
        gst_object_unref(out);
        gst_object_unref(muxPad);
        job.concats.push_back(chain.front());
        // Every clip's place, in order: concat plays them one after the other.
        std::vector<GstPad*> places;
        for (int i = 0; i < sources.size(); ++i)
            places.push_back(gst_element_request_pad_simple(chain.front(), "sink_%u"));
        // These references are held until the cleanup after the run, even for a place demuxedAll
        // has released.
        job.pads.push_back(places);
        job.linked.push_back(std::vector<bool>(size_t(sources.size()), false));
        auto r = std::make_unique<Retime>();
        r->job = &job;
        // Track 0 is the first video, or the sound when no video is kept.
        r->front = k == 0;
        gst_segment_init(&r->segment, GST_FORMAT_TIME);
        GstPad* src = gst_element_get_static_pad(chain.front(), "src");
        gst_pad_add_probe(src, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM), retime,
                          r.get(), nullptr);
        gst_object_unref(src);
        retimes.push_back(std::move(r));
    }
    std::vector<std::unique_ptr<DemuxContext>> contexts;
    for (int i = 0; i < sources.size(); ++i) {
        GstElement* src = gst_element_factory_make("filesrc", nullptr);
        GstElement* demux = gst_element_factory_make("qtdemux", nullptr);
        g_object_set(src, "location", QFile::encodeName(sources[i]).constData(), nullptr);
        gst_bin_add_many(GST_BIN(job.pipeline), src, demux, nullptr);
        gst_element_link(src, demux);
        // Held by pointer, so the addresses given to the handlers stay put while the vector grows.
        contexts.push_back(std::make_unique<DemuxContext>(DemuxContext{&job, i}));
        g_signal_connect(demux, "pad-added", G_CALLBACK(demuxedPad), contexts.back().get());
        g_signal_connect(demux, "no-more-pads", G_CALLBACK(demuxedAll), contexts.back().get());
    }

    bool ok = false;
    bool cancelled = false;
    if (gst_element_set_state(job.pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        *error = QStringLiteral("the re-encoding cannot start");
    } else {
        GstBus* bus = gst_element_get_bus(job.pipeline);
        for (;;) {
            // The 100 ms limit gives progress and cancelling their turn even when no message
            // comes.
            GstMessage* m = gst_bus_timed_pop_filtered(bus, 100 * GST_MSECOND,
                                                       GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
            if (m) {
                if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_EOS) {
                    ok = true;
                } else {
                    GError* e = nullptr;
                    gst_message_parse_error(m, &e, nullptr);
                    *error = QStringLiteral("re-encoding failed: %1").arg(QString::fromUtf8(e ? e->message : "?"));
                    g_clear_error(&e);
                }
                gst_message_unref(m);
                break;
            }
            // 15 s done of 60 s gives 250. The cap holds if the output runs past the summed
            // length.
            const int permille = totalNs > 0 ? int(qMin<qint64>(1000, job.doneNs * 1000 / totalNs)) : 0;
            if (progress && !progress(permille)) {
                cancelled = true;
                break;
            }
        }
        gst_object_unref(bus);
    }
    // Stops the streaming threads first, as they use the job, the pads, the contexts and the
    // retime records released after this.
    gst_element_set_state(job.pipeline, GST_STATE_NULL);
    for (const auto& places : job.pads) {
        for (GstPad* p : places)
            gst_object_unref(p);
    }
    gst_object_unref(job.pipeline);
    if (!ok) {
        // mp4mux completes the movie's index at the end of the stream, so a file stopped earlier
        // is not kept.
        QFile::remove(target);
        // A cancelled run returns false with an empty error, which tells it from a failure.
        if (cancelled)
            error->clear();
    }
    return ok;
}
