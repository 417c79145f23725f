/*
 * Learns what a clip holds in two independent ways: a full GStreamer discovery for the length and
 * track counts, and a look at the first 12 bytes to tell MP4 from AVI. Neither says why it failed;
 * the caller gets an empty optional or None.
 */
#include "export/media_probe.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <gst/pbutils/pbutils.h>

#include <memory>

namespace {
struct GObjectUnref {
    void operator()(gpointer p) const { g_object_unref(p); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;
} // namespace

std::optional<MediaInfo> probeMedia(const QString& path)
{
    GError* error = nullptr;
    const GObjectPtr<GstDiscoverer> discoverer(gst_discoverer_new(10 * GST_SECOND, &error));
    if (!discoverer) {
        g_clear_error(&error);
        return std::nullopt;
    }
    // The discoverer takes a URI, so a relative path is made absolute and special characters are
    // escaped: a space becomes %20.
    const QByteArray uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded();
    const GObjectPtr<GstDiscovererInfo> info(gst_discoverer_discover_uri(discoverer.get(), uri.constData(), &error));
    // The error text is dropped; the result code below decides, so a timeout also gives no value.
    g_clear_error(&error);
    std::optional<MediaInfo> result;
    if (info && gst_discoverer_info_get_result(info.get()) == GST_DISCOVERER_OK) {
        MediaInfo m;
        m.durationMs = qint64(gst_discoverer_info_get_duration(info.get()) / GST_MSECOND);
        GList* video = gst_discoverer_info_get_video_streams(info.get());
        GList* audio = gst_discoverer_info_get_audio_streams(info.get());
        m.videoTracks = int(g_list_length(video));
        m.audioTracks = int(g_list_length(audio));
        gst_discoverer_stream_info_list_free(video);
        gst_discoverer_stream_info_list_free(audio);
        result = m;
    }
    return result;
}

ClipContainer clipContainer(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return ClipContainer::None;
    const QByteArray head = f.read(12);
    // Bytes 4 to 7 hold the RIFF size, which varies, so they are not compared.
    if (head.size() == 12 && head.startsWith("RIFF") && head.mid(8, 4) == "AVI ")
        return ClipContainer::Avi;
    static const char* const firstBoxes[] = {"ftyp", "moov", "mdat", "free", "wide", "skip"};
    // Eight bytes are enough here: a 4-byte box size, then the type.
    if (head.size() >= 8) {
        for (const char* type : firstBoxes) {
            if (head.mid(4, 4) == type)
                return ClipContainer::Mp4;
        }
    }
    return ClipContainer::None;
}
