/*
 * Decodes MP4 box headers within a given range. forEach calls readHeader for one box after another
 * and goes on at end(), so an accepted header has to move the position forward and stay inside the
 * range. findChild builds on that walk and stops it at the first match.
 */
#include "telemetry/mp4_boxes.h"

#include <QtEndian>
#include <limits>

namespace Mp4Boxes {

bool readHeader(CountingFile& file, qint64 pos, qint64 end, bool topLevel, Header& h)
{
    if (end - pos < 8)
        return false;
    const QByteArrayView head = file.readAt(pos, 8);
    if (head.size() < 8)
        return false;
    const quint32 size32 = qFromBigEndian<quint32>(head.data());
    h.pos = pos;
    h.type = qFromBigEndian<quint32>(head.data() + 4);
    h.headerBytes = 8;
    if (size32 == 1) {
        if (end - pos < 16)
            return false;
        const QByteArrayView large = file.readAt(pos + 8, 8);
        if (large.size() < 8)
            return false;
        const quint64 size64 = qFromBigEndian<quint64>(large.data());
        h.headerBytes = 16;
        h.size = size64 > quint64(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max()
                                                                       : qint64(size64);
    } else if (size32 == 0) {
        if (!topLevel)
            return false;
        h.size = end - pos;
    } else {
        h.size = size32;
    }
    // Without this a size of, say, 4 would let forEach step into the box's own header.
    if (h.size < h.headerBytes)
        return false;
    // Compared as a distance from pos, so pos + size cannot overflow even after the clamp above.
    h.size = qMin(h.size, end - pos);
    return true;
}

bool findChild(CountingFile& file, qint64 begin, qint64 end, quint32 type, Header& out)
{
    bool found = false;
    forEach(file, begin, end, false, [&](const Header& h) {
        if (h.type == type) {
            out = h;
            found = true;
        }
        return !found;
    });
    return found;
}

} // namespace Mp4Boxes
