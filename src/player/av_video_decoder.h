#pragma once

// The H.264 / H.265 decoder element of this program, on libavcodec: its
// pictures go downstream in the memory libavcodec decoded them into (no copy
// of a whole frame, as gst-libav makes), read-only since the codec may still
// read a picture as a reference; a writer downstream copies.
//
// Registered in this process only, ranked above gst-libav, so every search
// for a decoder of these caps takes it. Its "max-threads" property (0: one
// thread per core) is read when the stream's format is set; "late-skipped"
// counts the pictures it did not decode because they were late (QoS).
//
// The element and libavcodec live in a module of their own (qb731avdec.so)
// that the first registration opens: libavcodec and its many libraries load
// when a decoder is first looked for (the player's preload, on a worker
// thread), not at every start of the program.

#include <gst/gst.h>

// The element's factory name.
inline constexpr const char* AvVideoDecoderName = "qb731h26xdec";

// Opens the module and registers the element, once (any thread, any number
// of calls); false when the module is missing or GStreamer refused the
// element (the other decoders serve then).
bool registerAvVideoDecoder();

// Whether the element gives out the pictures of a stream with these caps, as
// far as their set-up data (codec_data) tells: false for a format it has no
// layout for (RGB, 12 bits: another decoder takes those, and the converter
// after it), true when the caps do not tell. Any thread, after the
// registration; false when the module is missing.
bool avVideoDecoderTakes(const GstCaps* caps);
