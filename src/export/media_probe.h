#pragma once

#include <QString>
#include <optional>

// What a clip file holds, as GStreamer's discoverer sees it (container,
// streams, length), without decoding a picture. Synchronous; any thread
// after gst_init.
struct MediaInfo {
    qint64 durationMs = 0;
    int videoTracks = 0;
    int audioTracks = 0;
};

std::optional<MediaInfo> probeMedia(const QString& path);

// The container by its first bytes: an MP4 starts with a box header
// (ftyp and the like), an AVI with "RIFF....AVI ".
enum class ClipContainer { None, Mp4, Avi };
ClipContainer clipContainer(const QString& path);
