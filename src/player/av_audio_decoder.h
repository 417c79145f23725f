#pragma once

// The clips' sound decoder: a GstAudioDecoder on libavcodec for AAC (raw
// with codec_data, or ADTS) and MPEG audio layers 1 to 3. It outputs
// interleaved samples in the codec's own sample type (F32 for AAC and MP3).
// Having it in-process spares loading gst-libav, whose plug-in links
// libavformat and libavfilter and through them libraries the viewer never
// uses.

// The element's factory name.
inline constexpr const char* AvAudioDecoderName = "qb731avaudiodec";

// Registers the element in the default registry, once; ranked above the
// installed decoders so that a factory search by caps picks it. Any thread.
// It lives in the picture decoder's module (see av_video_decoder.h), opened
// by the first registration of either. False when the module is missing or
// the registration failed.
bool registerAvAudioDecoder();
