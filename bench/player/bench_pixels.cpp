// The pixel routines on one 1920 x 1080 frame, single thread, against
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

// Times pixel format conversions and scalings, some done by the project's own routines, some by
// GstVideoConverter and some by one after the other. Each case builds its buffers before the timed
// loop, so the loop holds only the work being compared. Input is pseudo-random bytes from one
// fixed seed, either from yuy2Frame or filled in by Conversion, which also sets up and releases
// the GStreamer side for the renderer and grabber cases. After each pass DoNotOptimize and
// ClobberMemory make the compiler treat the output as used, so the writes cannot be dropped.
constexpr int Width = 1920;
constexpr int Height = 1080;

// Output size in pixels for Conversion; being a plain aggregate it can be a constexpr constant or
// written in place as {Width, Height}.
struct QSizeLike {
    int w, h;
};

std::vector<uint8_t> yuy2Frame()
{
    // YUY2 packs two bytes per pixel, so the frame is 1920 * 1080 * 2 = 4,147,200 bytes.
    std::vector<uint8_t> frame(size_t(Width) * Height * 2);
    // The fixed seed gives the same bytes on each call, so cases and runs work on equal data.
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
    // Lets the library report bytes per second besides the time; the count is the bytes copied,
    // not read plus written.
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
    // The routine gets this copy in place and it is not refilled between passes, which keeps a
    // refill's cost out of the time. Whatever one pass writes is the input of the next.
    std::vector<uint8_t> frame = source;
    for (auto _ : state) {
        adjustYuy2(frame.data(), int(frame.size()), 20, 130);
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
}

void BM_gstVideoConvert(benchmark::State& state)
{
    // Repeated calls are harmless: once GStreamer is initialised, gst_init returns without doing
    // it again.
    gst_init(nullptr, nullptr);
    GstVideoInfo in, out;
    gst_video_info_set_format(&in, GST_VIDEO_FORMAT_YUY2, Width, Height);
    gst_video_info_set_format(&out, GST_VIDEO_FORMAT_RGB, Width, Height);
    // The converter takes ownership of the options structure, so it is not freed here. One thread
    // keeps the figure comparable with the single-threaded routines.
    GstVideoConverter* converter = gst_video_converter_new(
        &in, &out, gst_structure_new("options", GST_VIDEO_CONVERTER_OPT_THREADS, G_TYPE_UINT, 1u, nullptr));
    std::vector<uint8_t> source = yuy2Frame();
    std::vector<uint8_t> destination(GST_VIDEO_INFO_SIZE(&out));
    // Wraps the vector's memory without copying it. The null destroy notify leaves ownership with
    // the vector, which must therefore outlive the buffer and not be resized while wrapped.
    GstBuffer* inBuffer = gst_buffer_new_wrapped_full(GstMemoryFlags(0), source.data(), source.size(), 0,
                                                      source.size(), nullptr, nullptr);
    GstBuffer* outBuffer = gst_buffer_new_wrapped_full(GstMemoryFlags(0), destination.data(), destination.size(),
                                                       0, destination.size(), nullptr, nullptr);
    GstVideoFrame inFrame, outFrame;
    // Mapped once, ahead of the loop, so that the time of mapping is not counted as conversion.
    gst_video_frame_map(&inFrame, &in, inBuffer, GST_MAP_READ);
    gst_video_frame_map(&outFrame, &out, outBuffer, GST_MAP_WRITE);
    for (auto _ : state) {
        gst_video_converter_frame(converter, &inFrame, &outFrame);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    // Unmapping comes before the buffers are released, because the mapped frames still refer to
    // their memory.
    gst_video_frame_unmap(&inFrame);
    gst_video_frame_unmap(&outFrame);
    gst_buffer_unref(inBuffer);
    gst_buffer_unref(outBuffer);
    gst_video_converter_free(converter);
}

void BM_yuy2ToRgb32(benchmark::State& state)
{
    const std::vector<uint8_t> source = yuy2Frame();
    std::vector<uint8_t> destination(size_t(Width) * Height * 4);
    for (auto _ : state) {
        // Strides are in bytes: 1920 * 4 = 7680 for a row of output and 1920 * 2 = 3840 for a row
        // of YUY2.
        yuy2ToRgb32(destination.data(), Width * 4, source.data(), Width * 2, Width, Height);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
}

// One GStreamer conversion of a random frame, single thread, as the
// pipeline's converters run it.
struct Conversion {
    // The frames map the buffers and the buffers wrap the two vectors, so neither vector may be
    // resized once the constructor has run.
    GstVideoInfo in, out;
    std::vector<uint8_t> source, destination;
    GstBuffer *inBuffer = nullptr, *outBuffer = nullptr;
    GstVideoFrame inFrame, outFrame;
    GstVideoConverter* converter = nullptr;

    // scaler: scale as the renderer's videoconvertscale does (its default
    // "bilinear", 2 taps), not with the converter's own default.
    Conversion(GstVideoFormat from, const char* fromColours, GstVideoFormat to, const char* toColours, QSizeLike outSize,
               bool scaler = false)
    {
        gst_init(nullptr, nullptr);
        gst_video_info_set_format(&in, from, Width, Height);
        gst_video_info_set_format(&out, to, outSize.w, outSize.h);
        // Must follow set_format, which fills in the format's default colorimetry and would
        // overwrite an earlier choice. A null string keeps that default.
        if (fromColours)
            gst_video_colorimetry_from_string(&in.colorimetry, fromColours);
        if (toColours)
            gst_video_colorimetry_from_string(&out.colorimetry, toColours);
        source.resize(GST_VIDEO_INFO_SIZE(&in));
        std::mt19937 random(731);
        for (uint8_t& b : source)
            b = uint8_t(random());
        destination.resize(GST_VIDEO_INFO_SIZE(&out));
        // Chroma mode NONE turns off the converter's chroma resampling.
        GstStructure* options = gst_structure_new("options", GST_VIDEO_CONVERTER_OPT_THREADS, G_TYPE_UINT, 1u,
                                                  GST_VIDEO_CONVERTER_OPT_CHROMA_MODE, GST_TYPE_VIDEO_CHROMA_MODE,
                                                  GST_VIDEO_CHROMA_MODE_NONE, nullptr);
        // These options have to be in place before the converter is made, since the structure is
        // handed over to it there.
        if (scaler)
            gst_structure_set(options, GST_VIDEO_CONVERTER_OPT_RESAMPLER_METHOD, GST_TYPE_VIDEO_RESAMPLER_METHOD,
                              GST_VIDEO_RESAMPLER_METHOD_LINEAR, GST_VIDEO_RESAMPLER_OPT_MAX_TAPS, G_TYPE_INT, 2,
                              nullptr);
        converter = gst_video_converter_new(&in, &out, options);
        inBuffer = gst_buffer_new_wrapped_full(GstMemoryFlags(0), source.data(), source.size(), 0, source.size(),
                                               nullptr, nullptr);
        outBuffer = gst_buffer_new_wrapped_full(GstMemoryFlags(0), destination.data(), destination.size(), 0,
                                                destination.size(), nullptr, nullptr);
        gst_video_frame_map(&inFrame, &in, inBuffer, GST_MAP_READ);
        gst_video_frame_map(&outFrame, &out, outBuffer, GST_MAP_WRITE);
    }
    ~Conversion()
    {
        // The vectors are still alive here, as members are destroyed after the destructor's body,
        // so the wrapped memory outlasts both buffers.
        gst_video_frame_unmap(&inFrame);
        gst_video_frame_unmap(&outFrame);
        gst_buffer_unref(inBuffer);
        gst_buffer_unref(outBuffer);
        gst_video_converter_free(converter);
    }
    // Converts the same source again on each call and overwrites destination, so callers can keep
    // a pointer to the result.
    void run()
    {
        gst_video_converter_frame(converter, &inFrame, &outFrame);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
};

// The size a 1080p channel is shown at in the normal window.
constexpr QSizeLike Shown{638, 358};

// Before the colour mend the renderer converted and scaled in one pass.
void BM_rendererGstToBgrx(benchmark::State& state)
{
    Conversion c(GST_VIDEO_FORMAT_YUY2, "bt601", GST_VIDEO_FORMAT_BGRx, nullptr, Shown, true);
    for (auto _ : state)
        c.run();
}

// Now it scales YUY2 and converts the shown pixels itself.
void BM_rendererScaleThenOurs(benchmark::State& state)
{
    // Format and colours are the same on both sides, which leaves GStreamer only the scaling.
    Conversion c(GST_VIDEO_FORMAT_YUY2, "bt601", GST_VIDEO_FORMAT_YUY2, "bt601", Shown, true);
    std::vector<uint8_t> rgb(size_t(Shown.w) * Shown.h * 4);
    // The row length is GStreamer's choice, so it is read from the output info rather than worked
    // out from the width.
    const int stride = GST_VIDEO_INFO_PLANE_STRIDE(&c.out, 0);
    for (auto _ : state) {
        c.run();
        yuy2ToRgb32(rgb.data(), Shown.w * 4, c.destination.data(), stride, Shown.w, Shown.h);
        benchmark::DoNotOptimize(rgb.data());
        benchmark::ClobberMemory();
    }
}

// With the adjustment neutral the renderer is handed the decoder's I420:
// gst scales its planes, i420ToRgb32 converts.
// Random bytes read as a full-size I420 frame (a YUY2 frame holds more than
// the three planes need).
I420Planes fullFramePlanes(const std::vector<uint8_t>& source)
{
    // Y takes 1920 * 1080 = 2,073,600 bytes, U starts there and V a quarter of that later, at
    // 2,592,000. V ends at 3,110,400, within the 4,147,200 bytes of a YUY2 frame. The planes only
    // point into source, which must outlive them.
    const uint8_t* y = source.data();
    return I420Planes{y, Width, y + Width * Height, Width / 2, y + Width * Height * 5 / 4, Width / 2};
}

void BM_rendererI420ScaleThenOurs(benchmark::State& state)
{
    Conversion c(GST_VIDEO_FORMAT_I420, "bt601", GST_VIDEO_FORMAT_I420, "bt601", Shown, true);
    std::vector<uint8_t> rgb(size_t(Shown.w) * Shown.h * 4);
    const uint8_t* data = c.destination.data();
    // Offsets and strides come from the info because GStreamer pads rows to a multiple of 4 bytes:
    // the 638 wide Y plane has a stride of 640, and the 319 wide chroma planes have 320.
    const I420Planes planes{data + GST_VIDEO_INFO_PLANE_OFFSET(&c.out, 0), GST_VIDEO_INFO_PLANE_STRIDE(&c.out, 0),
                            data + GST_VIDEO_INFO_PLANE_OFFSET(&c.out, 1), GST_VIDEO_INFO_PLANE_STRIDE(&c.out, 1),
                            data + GST_VIDEO_INFO_PLANE_OFFSET(&c.out, 2), GST_VIDEO_INFO_PLANE_STRIDE(&c.out, 2)};
    for (auto _ : state) {
        c.run();
        i420ToRgb32(rgb.data(), Shown.w * 4, planes, Shown.w, Shown.h);
        benchmark::DoNotOptimize(rgb.data());
        benchmark::ClobberMemory();
    }
}

// Now the renderer takes the full frame and scales while it converts, one
// pass into the shown picture (against the two cases above).
void BM_rendererFusedI420(benchmark::State& state)
{
    const std::vector<uint8_t> source = yuy2Frame();
    const I420Planes planes = fullFramePlanes(source);
    std::vector<uint8_t> rgb(size_t(Shown.w) * Shown.h * 4);
    for (auto _ : state) {
        // Reads the full-size planes directly, with no GStreamer step and no scaled frame in
        // between.
        scaleI420ToRgb32(rgb.data(), Shown.w * 4, Shown.w, Shown.h, planes, Width, Height);
        benchmark::DoNotOptimize(rgb.data());
        benchmark::ClobberMemory();
    }
}

void BM_rendererFusedYuy2(benchmark::State& state)
{
    const std::vector<uint8_t> source = yuy2Frame();
    std::vector<uint8_t> rgb(size_t(Shown.w) * Shown.h * 4);
    for (auto _ : state) {
        scaleYuy2ToRgb32(rgb.data(), Shown.w * 4, Shown.w, Shown.h, source.data(), Width * 2, Width, Height);
        benchmark::DoNotOptimize(rgb.data());
        benchmark::ClobberMemory();
    }
}

void BM_i420ToRgb32(benchmark::State& state)
{
    const std::vector<uint8_t> source = yuy2Frame();
    const I420Planes planes = fullFramePlanes(source);
    std::vector<uint8_t> destination(size_t(Width) * Height * 4);
    for (auto _ : state) {
        i420ToRgb32(destination.data(), Width * 4, planes, Width, Height);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
}

// The converter before the grabber: a picture in the grabber's own colours
// (untagged, now taken for BT.601) is a plain repacking; a BT.709 one now
// also changes its matrix.
void BM_grabberSameColours(benchmark::State& state)
{
    Conversion c(GST_VIDEO_FORMAT_I420, "bt601", GST_VIDEO_FORMAT_YUY2, "bt601", {Width, Height});
    for (auto _ : state)
        c.run();
}

void BM_grabberBt709ToBt601(benchmark::State& state)
{
    // Differs from BM_grabberSameColours only in the source colorimetry, so the gap between the
    // two is the cost of changing the matrix.
    Conversion c(GST_VIDEO_FORMAT_I420, "bt709", GST_VIDEO_FORMAT_YUY2, "bt601", {Width, Height});
    for (auto _ : state)
        c.run();
}

} // namespace

// No iteration count is fixed for these cases, so the library chooses one for each.
BENCHMARK(BM_yuy2ToRgb32)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_rendererGstToBgrx)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_rendererScaleThenOurs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_rendererI420ScaleThenOurs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_rendererFusedI420)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_rendererFusedYuy2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_i420ToRgb32)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_grabberSameColours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_grabberBt709ToBt601)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_memcpy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_yuy2ToRgb24)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_adjustYuy2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_gstVideoConvert)->Unit(benchmark::kMicrosecond);
// Supplies main, which knows nothing of GStreamer; that is why the cases that use it call gst_init
// themselves.
BENCHMARK_MAIN();
