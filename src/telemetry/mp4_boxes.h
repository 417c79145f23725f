#pragma once

#include "telemetry/counting_file.h"

#include <QtGlobal>

// ISO base media (MP4) box headers, read through a CountingFile so only the
// bytes asked for are touched.
namespace Mp4Boxes {

constexpr quint32 fourcc(const char (&s)[5])
{
    return quint32(quint8(s[0])) << 24 | quint32(quint8(s[1])) << 16 | quint32(quint8(s[2])) << 8 | quint8(s[3]);
}

struct Header {
    qint64 pos = 0;  // of the box
    qint64 size = 0; // header included
    quint32 type = 0;
    int headerBytes = 8;
    qint64 payload() const { return pos + headerBytes; }
    qint64 end() const { return pos + size; }
};

// The header of the box at pos, which must end by `end`. A size running past
// `end` is cut to it (a truncated recording keeps its complete parts); size 0
// ("to the end") is accepted only at the top level.
bool readHeader(CountingFile& file, qint64 pos, qint64 end, bool topLevel, Header& h);

// Calls f(header) for each box in [begin, end); f returns false to stop.
template <typename F>
void forEach(CountingFile& file, qint64 begin, qint64 end, bool topLevel, F&& f)
{
    Header h;
    for (qint64 pos = begin; readHeader(file, pos, end, topLevel, h); pos = h.end()) {
        if (!f(h))
            return;
    }
}

// The first child of type `type` inside [begin, end).
bool findChild(CountingFile& file, qint64 begin, qint64 end, quint32 type, Header& out);

} // namespace Mp4Boxes
