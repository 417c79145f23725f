/*
 * Renders the telemetry overlay of a clip's range without the video, as numbered PNG files or as
 * one MOV with transparency. run() plans the range as a segment export does, collects the times of
 * the front pictures it shows, and paints one overlay image for each. The target's name picks the
 * branch: `.mov` feeds a GStreamer pipeline that writes a temporary file, renamed at the end,
 * while other names are folders. Both branches reuse the last image while the painter reports no
 * change. False with an empty error means that the progress callback stopped the export.
 */
#include "export/overlay_alone.h"

#include "clips/clip_length.h"
#include "export/clip_container.h"
#include "export/clip_track.h"
#include "export/mp4_movie.h"
#include "export/overlay_encoder.h"
#include "export/overlay_painter.h"
#include "export/segment_plan.h"
#include "map/map_settings.h"
#include "player/gst_ref.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <cstdio>

namespace {

// The MOV encoders with alpha, best first: element, the raw format it takes,
// what the user is told.
struct AlphaCodec {
    const char* element;
    const char* format;
    const char* name;
};
// The order decides: run() takes the first one whose element is installed.
const AlphaCodec alphaCodecs[] = {
    {"avenc_prores_ks", "A444_10LE", "prores 4444"},
    {"avenc_qtrle", "ARGB", "qtrle"},
    {"avenc_png", "RGBA", "png"},
};

bool hasElement(const char* name)
{
    // A factory that is found comes with a reference, which has to be given back.
    GstElementFactory* f = gst_element_factory_find(name);
    if (f)
        gst_object_unref(f);
    return f != nullptr;
}

} // namespace

bool OverlayAlone::run(const Request& r, const std::function<bool(int)>& progress)
{
    error.clear();
    written = 0;
    const auto fail = [&](const QString& why) {
        error = why;
        return false;
    };
    if (!QFileInfo(r.source).isFile())
        return fail(QStringLiteral("%1: no such file").arg(r.source));
    if (clipContainer(r.source) != ClipContainer::Mp4)
        return fail(QStringLiteral("%1: not an MP4 clip").arg(r.source));
    const std::optional<qint64> length = readClipLengthMs(r.source);
    if (!length || *length <= 0)
        return fail(QStringLiteral("%1: not a playable clip").arg(r.source));
    QString why;
    auto movie = Mp4Movie::read(r.source, &why);
    if (!movie)
        return fail(QStringLiteral("%1: %2").arg(r.source, why));
    // The request is in ms, the plan in ns.
    auto plan = SegmentPlan::make(*movie, r.inMs * 1000000, r.outMs * 1000000, &why);
    if (!plan)
        return fail(QStringLiteral("%1: %2").arg(r.source, why));
    const auto front = std::find_if(plan->tracks.begin(), plan->tracks.end(), [](const auto& t) { return t.front; });
    if (front == plan->tracks.end())
        return fail(QStringLiteral("%1: the clip has no front picture").arg(r.source));

    // The moments of the pictures a segment of the range shows, on the
    // piece's time line (0 = the cut).
    const Mp4Track& track = *front->source;
    std::vector<qint64> shown;
    // One entry may stand for a run of equal samples, so each gets its own decode time before its
    // presentation time is asked for. A count of 0 is taken as 1.
    for (const Mp4Sample& m : front->samples) {
        for (quint32 k = 0; k < qMax<quint32>(1, m.count); ++k) {
            Mp4Sample one = m;
            one.dts = m.dts + qint64(k) * m.delta;
            const qint64 at = track.presentationNs(one) - plan->cutNs;
            // The end is exclusive: with no delay and a duration of 1 s, a picture at 0 is kept
            // and one at exactly 1 s is not. Pictures before the cut, there only for decoding,
            // have negative times and drop out too.
            if (at >= front->delayNs && at < front->delayNs + front->durationNs)
                shown.push_back(at);
        }
    }
    // Samples come in decode order, which differs from the order shown when pictures are
    // reordered.
    std::sort(shown.begin(), shown.end());
    if (shown.empty())
        return fail(QStringLiteral("%1: the range shows no picture").arg(r.source));
    const auto [rateNum, rateDen] = OverlayEncoder::frameRate(*front);
    const QSize size = track.pictureSize();
    if (size.isEmpty())
        return fail(QStringLiteral("%1: the front picture's size is unknown").arg(r.source));
    OverlayFacts facts;
    // Telemetry that cannot be loaded does not stop the export; the painter then gets the facts
    // without samples.
    if (const auto t = ClipTrack::load(r.source, *length, nullptr, r.telemetryShiftMs)) {
        facts.series.samples = t->samples;
        facts.series.loaded = true;
        facts.startWallMs = t->startWallMs;
    }
    facts.unit = r.speedUnit;
    facts.tileFolder = r.tileFolder;
    facts.tileUrlTemplate = readTileSource().urlTemplate;
    OverlayPainter painter(r.layout, size, facts);

    const bool mov = r.target.endsWith(QLatin1String(".mov"), Qt::CaseInsensitive);
    const QFileInfo target(r.target);
    if (!mov) {
        // A folder of pictures: made when missing; pictures of an earlier
        // export in it are replaced only when asked.
        if (target.exists() && !target.isDir())
            return fail(QStringLiteral("%1: not a folder (PNG pictures go into a folder; a .mov name makes a MOV)").arg(r.target));
        if (!QDir().mkpath(r.target))
            return fail(QStringLiteral("%1: cannot make the folder").arg(r.target));
        // Only the first picture's name is looked at to tell an earlier export.
        if (!r.overwrite && QFileInfo::exists(QDir(r.target).filePath(QStringLiteral("frame_00001.png"))))
            return fail(QStringLiteral("%1: holds pictures already (--force replaces them)").arg(r.target));
        codec = QStringLiteral("png files");
        QByteArray png;
        for (size_t i = 0; i < shown.size(); ++i) {
            // The painter wants clip time in ms: a cut at 2000000000 ns plus 33366666 ns gives
            // 2033. Unchanged images are not encoded again; the same bytes go out under the next
            // number. The empty `png` forces the first encoding.
            if (!painter.update((plan->cutNs + shown[i]) / 1000000).isEmpty() || png.isEmpty()) {
                png.clear();
                QImage straight = painter.image().convertToFormat(QImage::Format_ARGB32);
                QBuffer buffer(&png);
                buffer.open(QIODevice::WriteOnly);
                straight.save(&buffer, "PNG");
            }
            // A link where a picture goes is refused, never followed.
            const QString name = QDir(r.target).filePath(QStringLiteral("frame_%1.png").arg(i + 1, 5, 10, QLatin1Char('0')));
            // O_NOFOLLOW makes open() fail on a link in the last part of the path.
            const int fd = ::open(QFile::encodeName(name).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
            QFile out;
            // From a successful open() on, `out` owns the descriptor and closes it. flush() is
            // checked because QFile buffers, so a full disk may show only there.
            if (fd < 0 || !out.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle) || out.write(png) != png.size()
                || !out.flush()) {
                const QString why = fd < 0 ? QString::fromLocal8Bit(std::strerror(errno)) : out.errorString();
                // `out` never took the descriptor over, so it must be closed here.
                if (fd >= 0 && !out.isOpen())
                    ::close(fd);
                return fail(QStringLiteral("%1: %2").arg(name, why));
            }
            ++written;
            // Progress is in thousandths: picture index 150 of 300 reports 500. The last one stays
            // below 1000. Pictures already written remain after a stop.
            if (progress && !progress(int(i * 1000 / shown.size())))
                return fail(QString());
        }
        return true;
    }

    if (target.exists() && !r.overwrite)
        return fail(QStringLiteral("%1: the file exists (--force replaces it)").arg(r.target));
    const AlphaCodec* pick = nullptr;
    for (const AlphaCodec& c : alphaCodecs)
        if (hasElement(c.element)) {
            pick = &c;
            break;
        }
    if (!pick || !hasElement("qtmux"))
        return fail(QStringLiteral("no MOV encoder with transparency is installed (avenc_prores_ks, avenc_qtrle or avenc_png, "
                                   "and qtmux: gstreamer1.0-libav, gstreamer1.0-plugins-good)"));
    codec = QLatin1String(pick->name);
    // Beside the target, so the final rename stays within one folder; the random part keeps two
    // exports to the same name apart.
    const QString partial = target.absoluteDir().filePath(
        QStringLiteral(".%1.%2.part").arg(target.fileName()).arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
    const QByteArray description =
        QStringLiteral("appsrc name=src format=time ! videoconvert ! video/x-raw,format=%1 ! %2 name=enc ! qtmux ! "
                       "filesink name=out")
            .arg(QLatin1String(pick->format), QLatin1String(pick->element))
            .toUtf8();
    GError* gerror = nullptr;
    ElementRef pipeline = ElementRef::sink(gst_parse_launch(description.constData(), &gerror));
    // gst_parse_launch() can return a pipeline and an error together, so both are checked.
    if (gerror || !pipeline) {
        const QString m = gerror ? QString::fromUtf8(gerror->message) : QString();
        g_clear_error(&gerror);
        return fail(QStringLiteral("the MOV encoder cannot be set up: %1").arg(m));
    }
    ElementRef src(gst_bin_get_by_name(GST_BIN(pipeline.get()), "src"));
    ElementRef enc(gst_bin_get_by_name(GST_BIN(pipeline.get()), "enc"));
    ElementRef sink(gst_bin_get_by_name(GST_BIN(pipeline.get()), "out"));
    if (QLatin1String(pick->element) == QLatin1String("avenc_prores_ks"))
        gst_util_set_object_arg(G_OBJECT(enc.get()), "profile", "4444");
    // Set as a property and not written into the description, where spaces or quotes in a path
    // would be parsed.
    g_object_set(sink.get(), "location", QFile::encodeName(partial).constData(), nullptr);
    CapsRef caps(gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRA", "width", G_TYPE_INT, size.width(),
                                     "height", G_TYPE_INT, size.height(), "framerate", GST_TYPE_FRACTION, rateNum, rateDen,
                                     "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr));
    // With `block`, a push waits while 64 MB are queued, so a slow encoder holds the painting back
    // instead of filling memory. A 3840x2160 picture takes about 33 MB, so some two of them fit.
    g_object_set(src.get(), "caps", caps.get(), "block", TRUE, "max-bytes", guint64(64 * 1024 * 1024), nullptr);
    // The pipeline is stopped first so that the sink has closed the file before it is removed.
    const auto cleanUp = [&] {
        gst_element_set_state(pipeline.get(), GST_STATE_NULL);
        QFile::remove(partial);
    };
    if (gst_element_set_state(pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        cleanUp();
        return fail(QStringLiteral("%1: cannot write there").arg(r.target));
    }
    BusRef bus(gst_element_get_bus(pipeline.get()));
    // Does not wait: an empty string means that no error has been posted so far.
    const auto busError = [&]() -> QString {
        MessageRef m(gst_bus_pop_filtered(bus.get(), GST_MESSAGE_ERROR));
        if (!m)
            return QString();
        GError* err = nullptr;
        gst_message_parse_error(m.get(), &err, nullptr);
        const QString text = err ? QString::fromUtf8(err->message) : QStringLiteral("the MOV encoder failed");
        g_clear_error(&err);
        return text;
    };
    QImage straight;
    // The nominal length of a picture: 30000/1001 gives 33366666 ns. Uneven gaps are kept by the
    // timestamps, not by this.
    const qint64 frameNs = qint64(1000000000LL * rateDen / rateNum);
    for (size_t i = 0; i < shown.size(); ++i) {
        if (!painter.update((plan->cutNs + shown[i]) / 1000000).isEmpty() || straight.isNull())
            straight = painter.image().convertToFormat(QImage::Format_ARGB32); // BGRA in memory
        // The pixels are copied, since the encoder may still be reading this buffer when
        // `straight` is replaced. The push below takes the buffer over even when it fails, so it
        // is not released here.
        GstBuffer* b = gst_buffer_new_memdup(straight.constBits(), gsize(straight.sizeInBytes()));
        // Counted from the first picture shown, so the MOV starts at 0 even when that picture
        // comes after the cut.
        GST_BUFFER_PTS(b) = GstClockTime(shown[i] - shown.front());
        GST_BUFFER_DURATION(b) = GstClockTime(frameNs);
        if (gst_app_src_push_buffer(GST_APP_SRC(src.get()), b) != GST_FLOW_OK) {
            const QString e = busError();
            cleanUp();
            return fail(QStringLiteral("%1: %2").arg(r.target, e.isEmpty() ? QStringLiteral("the MOV encoder stopped") : e));
        }
        ++written;
        // Encoder and sink run in their own threads and report on the bus, so a push can succeed
        // after they have failed.
        if (const QString e = busError(); !e.isEmpty()) {
            cleanUp();
            return fail(QStringLiteral("%1: %2").arg(r.target, e));
        }
        if (progress && !progress(int(i * 1000 / shown.size()))) {
            cleanUp();
            return fail(QString());
        }
    }
    // The muxer completes the file only at the end of the stream. The wait below ends with that
    // message, an error, or nothing after 60 s; the last two discard the partial file.
    gst_app_src_end_of_stream(GST_APP_SRC(src.get()));
    MessageRef m(gst_bus_timed_pop_filtered(bus.get(), 60 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
    if (!m || GST_MESSAGE_TYPE(m.get()) != GST_MESSAGE_EOS) {
        cleanUp();
        return fail(QStringLiteral("%1: the MOV could not be finished").arg(r.target));
    }
    // Closes the file before it is renamed.
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    // QFile::rename() does not replace an existing file, so the old one has to go first, and only
    // once the new one is finished. Without `overwrite`, a file that appeared meanwhile makes the
    // rename fail and is kept.
    if (r.overwrite)
        QFile::remove(r.target);
    if (!QFile::rename(partial, r.target)) {
        QFile::remove(partial);
        return fail(QStringLiteral("%1: cannot be written").arg(r.target));
    }
    return true;
}
