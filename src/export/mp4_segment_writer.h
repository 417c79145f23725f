#pragma once

#include "export/mp4_movie.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

// Writes an MP4 file of tracks whose samples are copied from another file or
// handed over as they are made: `ftyp`, one `mdat` of chunks in the order
// they are added (the caller interleaves them), `moov` at the end. Each
// track shows the part of its media its edit says, so a piece can start and
// end between key frames: the samples a decoder needs before and after are
// there, the edit hides them. Movie times are in 1/90000 s. One thread;
// every write is checked, the first failure sticks (error()).
class Mp4SegmentWriter {
public:
    struct Track {
        // The source's boxes to copy: tkhd, mdhd, hdlr, the media header,
        // dinf and stsd (Mp4Track's). `timescale` replaces mdhd's.
        Mp4Track boxes;
        quint32 timescale = 0;
        // What the edit shows: from media time `mediaTime` (from the first
        // sample's decode time) for `durationNs`, after `delayNs` of nothing.
        qint64 delayNs = 0;
        qint64 mediaTime = 0;
        qint64 durationNs = 0;
    };

    // A run of samples stored one after another.
    struct Chunk {
        qint64 offset = 0;
        quint32 samples = 0; // media samples
    };
    // The sample tables of a track (stts; ctts when a sample has a
    // composition offset; stss unless every sample is a key frame; stsc,
    // stsz, stco or co64) for its samples in decode order, in these chunks.
    // Each sample's delta is its duration.
    static QByteArray sampleTables(const std::vector<Mp4Sample>& samples, const std::vector<Chunk>& chunks);

    static constexpr quint32 movieTimescale = 90000;
    // The boxes of an NMEA text track made here (handler `text`, 3GPP timed
    // text samples: a 2-byte length and the text), timed in ms, not shown
    // by players unless asked.
    static Mp4Track nmeaTextTrack();

    // fd: open for writing at offset 0, owned by the caller.
    explicit Mp4SegmentWriter(int fd);
    ~Mp4SegmentWriter();

    // The file's type (the source's ftyp, or an ISO one when empty), then the
    // start of the media data. mvhd: the source's movie header, whose times
    // and matrix are kept.
    bool begin(const QByteArray& ftyp, const QByteArray& mvhd);
    int addTrack(const Track& track);
    // Sets what the edit of a track shows, once its media is known.
    Track& track(int index) { return tracks[size_t(index)].meta; }

    // One chunk of samples in decode order, their bytes read from `sourceFd`
    // at the samples' offsets (runs of adjacent samples are read at once).
    bool copyChunk(int track, int sourceFd, const Mp4Sample* samples, size_t count);
    // One chunk of samples whose bytes follow each other in `data`.
    bool addChunk(int track, const char* data, qint64 size, const std::vector<Mp4Sample>& samples);
    // The media data's size, then `moov` (with `inMoov`, whole boxes such as
    // `udta`, after the tracks), then `after` (whole top-level boxes, such
    // as the camera's telemetry); the file ends there.
    bool finish(const QByteArray& inMoov = {}, const QByteArray& after = {});

    qint64 bytesWritten() const { return position; }
    // Called after every read and write of at most 1 MB (a slow disk still
    // shows progress).
    void setProgress(std::function<void()> f) { progress = std::move(f); }
    const QString& error() const { return failure; }

private:
    struct Out {
        Track meta;
        std::vector<Mp4Sample> samples; // dts from the first; offsets unused
        std::vector<Chunk> chunks;
        qint64 nextDts = 0;
    };

    bool put(const char* data, qint64 size);
    bool flush();
    bool fail(const QString& why);
    void addSamples(Out& out, const Mp4Sample* samples, size_t count, qint64 offset);
    QByteArray moov(const QByteArray& extra) const;
    QByteArray trak(const Out& out, quint32 id) const;

    int fd;
    std::unique_ptr<char[]> buffer;
    qint64 buffered = 0;
    qint64 position = 0; // of the next byte written
    qint64 mdatStart = -1;
    std::vector<Out> tracks;
    QByteArray movieHeader;
    std::function<void()> progress;
    QString failure;
};
