// Damaged clips: how many pictures our H.264 / H.265 element and gst-libav's
// give out, with one thread and with frame threads, against ffmpeg's decode
// (one thread) of the same files. Each source clip gets `count` damaged
// copies (a few packets' bytes zeroed or flipped, seeded), written to `dir`.
// ffmpeg's anchor is the pictures of its decode that come later than every
// one before (a player never goes back in time); "missing" counts what a
// decoder gives out less than that, "out of order" the clips where its
// times do not strictly increase.
//   bench_damaged <dir> <source.mp4>... [--count N] [--seed S] [--verbose]
#include "player/av_video_decoder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <gst/gst.h>

#include <cstdio>
#include <limits>
#include <random>
#include <vector>

namespace {

// Blocks until the program ends or 120 s pass. Only standard output comes back, so a program that
// cannot start yields an empty string and the callers simply find no lines to parse.
QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(120000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Byte range of one compressed packet, counted from the start of the file, so pos indexes straight
// into the whole file's bytes in main.
struct Packet {
    qint64 pos = -1, size = 0;
};

std::vector<Packet> videoPackets(const QString& path)
{
    std::vector<Packet> packets;
    const QString out = run("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pos,size",
                                        "-of", "compact=p=0", path});
    // One line per packet: "pos=48|size=1200" becomes {48, 1200}. Fields are matched by name, so
    // their order in the line does not matter.
    for (const QString& line : out.split('\n', Qt::SkipEmptyParts)) {
        Packet p;
        for (const QString& field : line.trimmed().split('|')) {
            if (field.startsWith("pos="))
                p.pos = field.mid(4).toLongLong();
            else if (field.startsWith("size="))
                p.size = field.mid(5).toLongLong();
        }
        packets.push_back(p);
    }
    return packets;
}

// ffmpeg's pictures, and those of them later than every one before.
std::pair<int, int> ffmpegPictures(const QString& path)
{
    int all = 0, inOrder = 0;
    qint64 latest = std::numeric_limits<qint64>::min();
    const QString out = run("ffprobe", {"-threads", "1", "-v", "quiet", "-select_streams", "v:0", "-show_entries",
                                        "frame=pts", "-of", "csv=p=0", path});
    for (const QString& line : out.split('\n', Qt::SkipEmptyParts)) {
        bool timed = false;
        const qint64 pts = line.split(',').value(0).trimmed().toLongLong(&timed);
        // A picture without a readable time counts here but can never be in order, and it leaves
        // latest as it was. Times 0, 512, 256, 1024 give 4 pictures, 3 of them in order.
        ++all;
        if (timed && pts > latest) {
            ++inOrder;
            latest = pts;
        }
    }
    return {all, inOrder};
}

struct Decoded {
    int pictures = 0;
    bool outOfOrder = false;
};

// Runs the whole file through one decoder and counts the buffers leaving its source pad. A
// pipeline that cannot be built gives zero pictures, which main then books as missing.
Decoded decode(const QString& path, const QString& decoder, int threads)
{
    Decoded d;
    // The name "dec" is how the decoder is found again below for the probe. With sync=false the
    // sink does not wait for each picture's time, so the clip decodes as fast as it can.
    const QByteArray description = "filesrc location=\"" + QFile::encodeName(path) + "\" ! qtdemux ! "
        + decoder.toUtf8() + " name=dec max-threads=" + QByteArray::number(threads) + " ! fakesink sync=false";
    GstElement* pipeline = gst_parse_launch(description.constData(), nullptr);
    if (!pipeline)
        return d;
    struct Seen {
        int count = 0;
        GstClockTime last = GST_CLOCK_TIME_NONE;
        bool outOfOrder = false;
    } seen;
    GstElement* element = gst_bin_get_by_name(GST_BIN(pipeline), "dec");
    GstPad* pad = gst_element_get_static_pad(element, "src");
    // Attached before the pipeline starts, so the first picture is counted too. The callback runs
    // on a streaming thread and writes to seen on this function's stack.
    gst_pad_add_probe(
        pad, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo* info, gpointer data) {
            auto* s = static_cast<Seen*>(data);
            const GstClockTime pts = GST_BUFFER_PTS(GST_PAD_PROBE_INFO_BUFFER(info));
            // The first buffer has nothing to compare with. An equal time counts as out of order:
            // 0, 40, 40 sets the flag, and it stays set for the rest of the clip.
            s->outOfOrder |= GST_CLOCK_TIME_IS_VALID(s->last) && !(pts > s->last);
            s->last = pts;
            ++s->count;
            return GST_PAD_PROBE_OK;
        },
        &seen, nullptr);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    // An error ends the wait just as the end of the stream does, and 120 s bounds a decoder that
    // hangs; in each case the pictures counted so far stand.
    if (GstMessage* m = gst_bus_timed_pop_filtered(bus, 120 * GST_SECOND,
                                                   GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)))
        gst_message_unref(m);
    // Stops the streaming threads, so seen is no longer written when it is read below; a pipeline
    // must also be in the NULL state before its last reference goes.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(bus);
    gst_object_unref(pad);
    gst_object_unref(element);
    gst_object_unref(pipeline);
    d.pictures = seen.count;
    d.outOfOrder = seen.outOfOrder;
    return d;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    gst_init(&argc, &argv);
    QStringList args = app.arguments().mid(1);
    int count = 36;
    unsigned seed = 731;
    bool verbose = false;
    QStringList sources;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == "--count" && i + 1 < args.size())
            count = args[++i].toInt();
        else if (args[i] == "--seed" && i + 1 < args.size())
            seed = args[++i].toUInt();
        else if (args[i] == "--verbose")
            verbose = true;
        else
            sources << args[i];
    }
    // The directory is still the first entry of sources here, hence at least two. Our element must
    // be registered before decode can name it in a pipeline.
    if (sources.size() < 2 || !registerAvVideoDecoder()) {
        std::fprintf(stderr, "usage: bench_damaged <dir> <source.mp4>... [--count N] [--seed S] [--verbose]\n");
        return 2;
    }
    const QDir dir(sources.takeFirst());
    // One generator serves all clips, so the same seed, sources and count repeat the same damage.
    // Adding, dropping or reordering a draw changes every later one.
    std::mt19937 random(seed);
    auto pick = [&](std::initializer_list<int> from) { return *(from.begin() + random() % from.size()); };

    // Ours and gst-libav's, one thread and a frame thread per core.
    struct Column {
        const char* name;
        bool ours;
        int threads;
        int pictures = 0, missing = 0, outOfOrder = 0;
    } columns[] = {{"ours, 1 thread", true, 1}, {"ours, frame threads", true, 0},
                   {"gst-libav, 1 thread", false, 1}, {"gst-libav, frame threads", false, 0}};
    int clips = 0, ffmpegAll = 0, ffmpegInOrder = 0;
    for (const QString& source : sources) {
        const bool hevc = run("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                          "stream=codec_name", "-of", "csv=p=0", source})
                              .trimmed()
            == "hevc";
        const std::vector<Packet> packets = videoPackets(source);
        QFile in(source);
        // The minimum also keeps the modulus packets.size() - 1 below from being zero.
        if (packets.size() < 8 || !in.open(QIODevice::ReadOnly))
            return 1;
        const QByteArray whole = in.readAll();
        for (int k = 0; k < count; ++k) {
            QByteArray bytes = whole;
            const bool flip = k % 2;
            // Offset and length are drawn once per copy and shared by all its damaged packets.
            const int offset = pick({0, 2, 4, 6, 10, 50, 300});
            const int length = pick({1, 2, 8, 64, 1000});
            const int damaged = 1 + int(random() % 6);
            for (int n = 0; n < damaged; ++n) {
                // The index starts at 1, so the first packet is never damaged.
                const Packet& p = packets[1 + random() % (packets.size() - 1)];
                // Stays inside the packet, leaving its neighbours and the container's tables
                // intact. Offset 4 and length 8 in a 10-byte packet change bytes 4 to 9; offset
                // 300 in a 200-byte packet changes nothing.
                for (qint64 at = p.pos + offset; at < p.pos + std::min<qint64>(offset + length, p.size); ++at)
                    bytes[at] = flip ? char(~bytes[at]) : '\0';
            }
            const QString path = dir.filePath(QString("%1_%2.mp4").arg(QFileInfo(source).baseName()).arg(k, 2, 10, QChar('0')));
            QFile out(path);
            if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
                return 1;
            // Flushes the copy to disk before ffprobe and the pipelines open it by path.
            out.close();
            const auto [all, inOrder] = ffmpegPictures(path);
            ffmpegAll += all;
            ffmpegInOrder += inOrder;
            ++clips;
            QString line = QString("%1 ffmpeg %2 (%3 in order)").arg(QFileInfo(path).fileName()).arg(all).arg(inOrder);
            for (Column& c : columns) {
                const QString factory = c.ours ? AvVideoDecoderName : hevc ? "avdec_h265" : "avdec_h264";
                const Decoded d = decode(path, factory, c.threads);
                c.pictures += d.pictures;
                // Clamped per clip, so a surplus in one cannot hide a loss in another: against 600
                // in order, clips giving 590 and 605 add 10 missing, not 5.
                c.missing += std::max(0, inOrder - d.pictures);
                c.outOfOrder += d.outOfOrder ? 1 : 0;
                line += QString(" | %1%2").arg(d.pictures).arg(d.outOfOrder ? " out of order" : "");
            }
            if (verbose)
                std::printf("%s\n", qPrintable(line));
        }
    }
    std::printf("%d damaged clips; ffmpeg (1 thread): %d pictures, %d in order\n", clips, ffmpegAll, ffmpegInOrder);
    for (const Column& c : columns)
        std::printf("%-26s %6d pictures, %4d missing, %3d clips out of order\n", c.name, c.pictures, c.missing,
                    c.outOfOrder);
    return 0;
}
