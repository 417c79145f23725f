// Decoding: our H.264 / H.265 element against gst-libav's on the same clip,
// one decoding thread each (as the player runs them up to 1080p), in this
// process, turn about; to a sink that keeps nothing, and through a scaler to
// the viewer's picture size as the renderer does (where a decoder that copies
// its pictures pays for it); or our sound decoder when the gst-libav factory
// named is a sound decoder (avdec_aac). Figures: CPU s (all threads) per run
// and the ratio ours / gst-libav; the anchor is gst-libav in the same run.
// Ours decodes first, alone: the libraries mapped then are what it needs.
//   bench_decoder <clip.mp4> [rounds] [gst-libav factory]
#include "player/av_audio_decoder.h"
#include "player/av_video_decoder.h"

#include <gst/gst.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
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
double decodeOnce(const std::string& clip, const std::string& decoder, const char* tail)
{
    const std::string description = "filesrc location=\"" + clip + "\" ! qtdemux ! " + decoder + " ! " + tail;
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (!pipeline || error) {
        std::fprintf(stderr, "%s: %s\n", decoder.c_str(), error ? error->message : "no pipeline");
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

bool mapped(const char* library)
{
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        if (line.find(library) != std::string::npos)
            return true;
    }
    return false;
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
    if (!registerAvVideoDecoder() || !registerAvAudioDecoder())
        return 1;
    GstElementFactory* anchorFactory = gst_element_factory_find(theirs);
    const char* klass
        = anchorFactory ? gst_element_factory_get_metadata(anchorFactory, GST_ELEMENT_METADATA_KLASS) : nullptr;
    const bool sound = klass && std::strstr(klass, "Audio");
    if (anchorFactory)
        gst_object_unref(anchorFactory);
    const std::string mine = sound ? AvAudioDecoderName : std::string(AvVideoDecoderName) + " max-threads=1";
    const std::string anchorElement = sound ? theirs : std::string(theirs) + " max-threads=1";
    struct Graph {
        const char* name;
        const char* tail;
    };
    std::vector<Graph> graphs = {{"decode only", "fakesink sync=false"}};
    if (!sound)
        graphs.push_back(
            {"decode and scale to 638x358", "videoconvertscale ! video/x-raw,width=638,height=358 ! fakesink sync=false"});
    bool first = true;
    for (const auto& graph : graphs) {
        std::vector<double> ours, anchor;
        for (int i = 0; i < rounds; ++i) {
            const double a = decodeOnce(clip, mine, graph.tail);
            if (first)
                std::printf("mapped with ours alone: libgstlibav %d, libavformat %d, libavfilter %d\n",
                            int(mapped("libgstlibav.so")), int(mapped("libavformat.so")), int(mapped("libavfilter.so")));
            first = false;
            const double b = decodeOnce(clip, anchorElement, graph.tail);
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
