// The sound decoders side by side on one clip: CPU seconds per second of
// sound of filesrc ! qtdemux ! <decoder> ! fakesink, ours against
// gst-libav's (the same libavcodec underneath), alternating rounds in one
// process. Ours runs first, alone, so the libraries mapped then are its own.
// Usage: bench_sound <clip.mp4> [rounds]
#include "player/av_audio_decoder.h"

#include <gst/gst.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// RUSAGE_SELF sums user and system time over the whole process, so work done in GStreamer's
// streaming threads counts too.
double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// CPU seconds of decoding the clip's sound; -1 when it did not play through.
double decode(const std::string& path, const char* decoder, double* soundSeconds)
{
    // The quotes keep a path with spaces as one value, and sync=false lets the sink take buffers
    // without waiting for the clock.
    const std::string description = "filesrc location=\"" + path + "\" ! qtdemux ! " + decoder
                                    + " ! fakesink sync=false name=out";
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (!pipeline) {
        std::fprintf(stderr, "%s\n", error ? error->message : "no pipeline");
        g_clear_error(&error);
        return -1;
    }
    const double before = cpuSeconds();
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    // Blocks for at most 60 s; a timeout gives null, which ends as -1 just like an error message.
    GstMessage* end = gst_bus_timed_pop_filtered(bus, 60 * GST_SECOND,
                                                 GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool ok = end && GST_MESSAGE_TYPE(end) == GST_MESSAGE_EOS;
    const double used = cpuSeconds() - before;
    gint64 duration = -1;
    // Asked while the pipeline is still up, before the NULL state below; if the query fails, the
    // caller's value stays as it was.
    if (ok && gst_element_query_duration(pipeline, GST_FORMAT_TIME, &duration) && duration > 0)
        *soundSeconds = duration / 1e9;
    if (end)
        gst_message_unref(end);
    gst_object_unref(bus);
    // GStreamer wants an element in the NULL state before its last reference goes.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return ok ? used : -1;
}

// Matches a substring of each mapping line, so a file name with a version suffix after ".so" is
// found too.
bool mapped(const char* library)
{
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        if (line.find(library) != std::string::npos)
            return true;
    }
    return false;
}

// Takes a copy to sort; for an even count it returns the upper middle value, such as the third of
// four.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <clip.mp4> [rounds]\n", argv[0]);
        return 2;
    }
    gst_init(&argc, &argv);
    // Must precede the first decode(), whose launch text finds the decoder by its registered name.
    if (!registerAvAudioDecoder())
        return 1;
    const std::string path = argv[1];
    // Text that atoi reads as 0 becomes one round, so both lists hold at least one value for
    // min_element below.
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    double seconds = 0;
    std::vector<double> ours{decode(path, AvAudioDecoderName, &seconds)};
    std::printf("libgstlibav_mapped_with_ours %d\n", int(mapped("libgstlibav.so")));
    std::printf("libavformat_mapped_with_ours %d\n", int(mapped("libavformat.so")));
    std::printf("libavfilter_mapped_with_ours %d\n", int(mapped("libavfilter.so")));
    std::vector<double> theirs;
    // The first run above counts as round one, so the last pass skips ours: 5 rounds give 5 runs
    // of each, alternating.
    for (int i = 0; i < rounds; ++i) {
        theirs.push_back(decode(path, "avdec_aac", &seconds));
        if (i + 1 < rounds)
            ours.push_back(decode(path, AvAudioDecoderName, &seconds));
    }
    // One failed run (-1) on either side drops the whole result instead of skewing a median.
    if (seconds <= 0 || *std::min_element(ours.begin(), ours.end()) < 0
        || *std::min_element(theirs.begin(), theirs.end()) < 0)
        return 1;
    std::printf("sound_seconds %.2f\n", seconds);
    std::printf("ours_cpu_per_sound_second %.5f\n", median(ours) / seconds);
    std::printf("gst_libav_cpu_per_sound_second %.5f\n", median(theirs) / seconds);
    std::printf("ours_over_gst_libav %.3f\n", median(ours) / median(theirs));
    return 0;
}
