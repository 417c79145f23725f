#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QtGlobal>

#include <optional>
#include <vector>

// The tracks of an MP4 file as its sample tables describe them: where each
// sample lies, when it is decoded and shown, which are key frames. Read from
// `moov` alone; the media data is never read. Every table is bounded by the
// size of the box that holds it, and samples must lie inside the file (or,
// for the tables of a clip cut short, may lie anywhere), so hostile tables
// cost no more than their own bytes. Plain data, any thread.
struct Mp4Sample {
    qint64 offset = 0; // in the file
    qint64 dts = 0;    // media timescale units from the track's first sample
    quint32 size = 0;  // bytes of one media sample
    quint32 count = 1; // media samples in this entry (see Mp4Track::samples)
    quint32 delta = 0; // duration of one media sample
    qint32 cts = 0;    // composition offset
    bool sync = true;
    qint64 bytes() const { return qint64(size) * count; }
};

struct Mp4Track {
    quint32 id = 0;        // tkhd's track_ID
    quint32 handler = 0;   // 'vide', 'soun', 'text', ...
    quint32 timescale = 0; // of the media
    // The edit list's start: the time before the media is shown (an empty
    // edit), and where the media begins (media units).
    qint64 delayNs = 0;
    qint64 mediaStart = 0;
    // The source's boxes, whole, for copying into another file.
    QByteArray tkhd, mdhd, hdlr, mediaHeader, dinf, stsd;
    QByteArray trak; // the trak box's payload, for the boxes not named above
    // In decode order. Tracks of constant-size samples without composition
    // offsets or key frame table (PCM sound) hold one entry per run of
    // samples in a chunk, so they do not cost an entry per sound sample.
    std::vector<Mp4Sample> samples;

    // The moment a media sample is shown, from the start of the movie, in
    // ns: each time scaled down on its own, as qtdemux does.
    qint64 presentationNs(qint64 mediaPts) const;
    qint64 presentationNs(const Mp4Sample& s) const { return presentationNs(s.dts + s.cts); }
    qint64 toNs(qint64 mediaUnits) const; // floor, as qtdemux scales
    // The fourcc of the first sample entry (avc1, hvc1, mp4a, ...), 0 if none.
    quint32 codec() const;
    // From that entry: a picture's size (video), the channels and the rate
    // (sound); empty or 0 when the entry is too short to say.
    QSize pictureSize() const;
    int soundChannels() const;
    int soundRate() const;
};

struct Mp4Movie {
    quint32 timescale = 0; // of the movie header
    QByteArray mvhd;       // the whole box
    QByteArray ftyp;       // the whole box, empty if there is none
    std::vector<Mp4Track> tracks;

    // The file's movie. Nothing, and *error, when it cannot be read or its
    // tables do not hold.
    static std::optional<Mp4Movie> read(const QString& path, QString* error = nullptr);
    // The same over a moov box's payload; fileSize bounds the sample offsets.
    // `anywhere` lets them lie past the file's end: the tables a camera had
    // written before the clip was cut short point past what the cut left.
    static constexpr qint64 anywhere = -1;
    static std::optional<Mp4Movie> parseMoov(const QByteArray& moov, qint64 fileSize, QString* error = nullptr);

    // The first video track, or null.
    const Mp4Track* front() const;
    // Its key frames as presentation times in ns, ascending.
    std::vector<qint64> frontKeyFrames() const;

    // No file of a dash camera comes near these.
    static constexpr qint64 maxMoovBytes = 64 * 1024 * 1024;
    static constexpr size_t maxEntries = 1024 * 1024; // per file: hours of video and sound
};
