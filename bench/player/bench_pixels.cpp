// The YUY2 routines on one 1920 x 1080 frame, single thread, against
// GStreamer's own converter (what videoconvert runs) doing YUY2 -> RGB on the
// same frame, and memcpy of the frame as the floor.
#include "player/pixel_routines.h"

#include <benchmark/benchmark.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr int Width = 1920;
constexpr int Height = 1080;

std::vector<uint8_t> yuy2Frame()
{
    std::vector<uint8_t> frame(size_t(Width) * Height * 2);
    std::mt19937 random(731);
    for (uint8_t& b : frame)
        b = uint8_t(random());
    return frame;
}

void BM_memcpy(benchmark::State& state)
{
    const std::vector<uint8_t> source = yuy2Frame();
    std::vector<uint8_t> destination(source.size());
    for (auto _ : state) {
        std::memcpy(destination.data(), source.data(), source.size());
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.size()));
}

void BM_yuy2ToRgb24(benchmark::State& state)
{
    const std::vector<uint8_t> source = yuy2Frame();
    std::vector<uint8_t> destination(size_t(Width) * Height * 3);
    for (auto _ : state) {
        yuy2ToRgb24(destination.data(), source.data(), Width, Height, 0, 100);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
}

void BM_adjustYuy2(benchmark::State& state)
{
    const std::vector<uint8_t> source = yuy2Frame();
    std::vector<uint8_t> frame = source;
    for (auto _ : state) {
        adjustYuy2(frame.data(), int(frame.size()), 20, 130);
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
}

void BM_gstVideoConvert(benchmark::State& state)
{
    gst_init(nullptr, nullptr);
    GstVideoInfo in, out;
    gst_video_info_set_format(&in, GST_VIDEO_FORMAT_YUY2, Width, Height);
    gst_video_info_set_format(&out, GST_VIDEO_FORMAT_RGB, Width, Height);
    GstVideoConverter* converter = gst_video_converter_new(
        &in, &out, gst_structure_new("options", GST_VIDEO_CONVERTER_OPT_THREADS, G_TYPE_UINT, 1u, nullptr));
    std::vector<uint8_t> source = yuy2Frame();
    std::vector<uint8_t> destination(GST_VIDEO_INFO_SIZE(&out));
    GstBuffer* inBuffer = gst_buffer_new_wrapped_full(GstMemoryFlags(0), source.data(), source.size(), 0,
                                                      source.size(), nullptr, nullptr);
    GstBuffer* outBuffer = gst_buffer_new_wrapped_full(GstMemoryFlags(0), destination.data(), destination.size(),
                                                       0, destination.size(), nullptr, nullptr);
    GstVideoFrame inFrame, outFrame;
    gst_video_frame_map(&inFrame, &in, inBuffer, GST_MAP_READ);
    gst_video_frame_map(&outFrame, &out, outBuffer, GST_MAP_WRITE);
    for (auto _ : state) {
        gst_video_converter_frame(converter, &inFrame, &outFrame);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    gst_video_frame_unmap(&inFrame);
    gst_video_frame_unmap(&outFrame);
    gst_buffer_unref(inBuffer);
    gst_buffer_unref(outBuffer);
    gst_video_converter_free(converter);
}

} // namespace

BENCHMARK(BM_memcpy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_yuy2ToRgb24)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_adjustYuy2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_gstVideoConvert)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
