// Decoding: our H.264 / H.265 element against gst-libav's on the same clip,
// one decoding thread each (as the player runs them up to 1080p), in this
// process, turn about; to a sink that keeps nothing, and through a scaler to
// the viewer's picture size as the renderer does (where a decoder that copies
// its pictures pays for it). Figures: CPU s (all threads) per run and the
// ratio ours / gst-libav; the anchor is gst-libav in the same run.
//   bench_decoder <clip.mp4> [rounds] [gst-libav factory]
#include "player/av_video_decoder.h"

#include <gst/gst.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// CPU seconds of one decode of the whole clip, then `tail`; negative when
// the pipeline failed.
double decodeOnce(const std::string& clip, const char* decoder, const char* tail)
{
    const std::string description = "filesrc location=\"" + clip + "\" ! qtdemux ! " + decoder
        + " max-threads=1 ! " + tail;
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (!pipeline || error) {
        std::fprintf(stderr, "%s: %s\n", decoder, error ? error->message : "no pipeline");
        if (error)
            g_error_free(error);
        if (pipeline)
            gst_object_unref(pipeline);
        return -1;
    }
    const double start = cpuSeconds();
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* message = gst_bus_timed_pop_filtered(bus, GST_CLOCK_TIME_NONE,
                                                     GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool ok = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    const double used = cpuSeconds() - start;
    if (message)
        gst_message_unref(message);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return ok ? used : -1;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    gst_init(&argc, &argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_decoder <clip.mp4> [rounds] [gst-libav factory]\n");
        return 2;
    }
    const std::string clip = argv[1];
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const char* theirs = argc > 3 ? argv[3] : "avdec_h264";
    if (!registerAvVideoDecoder())
        return 1;
    const struct {
        const char* name;
        const char* tail;
    } graphs[] = {
        {"decode only", "fakesink sync=false"},
        {"decode and scale to 638x358", "videoconvertscale ! video/x-raw,width=638,height=358 ! fakesink sync=false"},
    };
    for (const auto& graph : graphs) {
        std::vector<double> ours, anchor;
        for (int i = 0; i < rounds; ++i) {
            const double a = decodeOnce(clip, AvVideoDecoderName, graph.tail);
            const double b = decodeOnce(clip, theirs, graph.tail);
            if (a < 0 || b < 0)
                return 1;
            ours.push_back(a);
            anchor.push_back(b);
        }
        const double o = median(ours), t = median(anchor);
        auto [oMin, oMax] = std::minmax_element(ours.begin(), ours.end());
        auto [tMin, tMax] = std::minmax_element(anchor.begin(), anchor.end());
        std::printf("%s, CPU s per run (median of %d, min / max):\n", graph.name, rounds);
        std::printf("  ours %.3f (%.3f / %.3f), %s %.3f (%.3f / %.3f)\n", o, *oMin, *oMax, theirs, t, *tMin, *tMax);
        std::printf("  ours / %s: %.3f\n", theirs, o / t);
    }
    return 0;
}
