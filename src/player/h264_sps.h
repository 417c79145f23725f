#pragma once

#include <cstddef>
#include <cstdint>

// What an H.264 sequence parameter set says of the samples of its pictures:
// enough to tell whether a decoder gives them out, before any picture is
// decoded (libavcodec's H.264 decoder only tells at the first slice).
struct H264SampleFormat {
    int chromaFormat = 1; // 0 monochrome, 1 4:2:0, 2 4:2:2, 3 4:4:4
    int lumaBits = 8;
    int chromaBits = 8;
    int matrix = 2; // matrix coefficients (ISO/IEC 23091-4): 0 RGB, 2 unspecified
};

// The format of the first SPS of an avcC record (the codec_data of H.264
// stream-format avc and avc3). False when the record holds no SPS or it is
// cut short or broken; never reads outside the record.
bool readAvcSampleFormat(const uint8_t* record, size_t size, H264SampleFormat* format);
