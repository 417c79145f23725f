#include "export/mdat_walker.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace MdatWalker {

namespace {

constexpr qint64 maxTelemetryBlock = 8 * 1024 * 1024;

quint32 be32(const uchar* p)
{
    return qFromBigEndian<quint32>(p);
}

constexpr quint32 tag(const char (&s)[5])
{
    return quint32(quint8(s[0])) << 24 | quint32(quint8(s[1])) << 16 | quint32(quint8(s[2])) << 8 | quint8(s[3]);
}

qint64 nalLength(const uchar* p, int bytes)
{
    qint64 n = 0;
    for (int i = 0; i < bytes; ++i)
        n = n << 8 | p[i];
    return n;
}

// Where a NAL unit stands in a picture (an access unit).
enum class Role {
    Invalid,
    Leading,   // before the picture's first slice: delimiter, parameter sets, SEI
    Slice,     // a slice of the picture's coded data
    Trailing,  // after the slices: end of sequence or stream, filler, suffix SEI
};

struct Nal {
    Role role = Role::Invalid;
    bool key = false;
    bool firstSlice = false; // the slice that begins a picture
};

// H.264 (ISO/IEC 14496-10, 7.3.1): forbidden bit, nal_ref_idc, type.
Nal avcNal(const uchar* p, qint64 size)
{
    Nal n;
    if (size < 2 || (p[0] & 0x80))
        return n;
    const int type = p[0] & 0x1f;
    const int ref = p[0] >> 5 & 3;
    switch (type) {
    case 1:
    case 5:
        if (type == 5 && ref == 0)
            return n;
        n.role = Role::Slice;
        n.key = type == 5;
        n.firstSlice = (p[1] & 0x80) != 0; // first_mb_in_slice is ue(v) 0
        return n;
    case 7:
    case 8:
        n.role = ref != 0 ? Role::Leading : Role::Invalid;
        return n;
    case 6:
    case 9:
        n.role = ref == 0 ? Role::Leading : Role::Invalid;
        return n;
    case 10:
    case 11:
    case 12:
        n.role = ref == 0 ? Role::Trailing : Role::Invalid;
        return n;
    default:
        return n;
    }
}

// H.265 (ISO/IEC 23008-2, 7.3.1.2): forbidden bit, type, layer 0, temporal id + 1.
Nal hevcNal(const uchar* p, qint64 size)
{
    Nal n;
    if (size < 3 || (p[0] & 0x80))
        return n;
    const int type = p[0] >> 1 & 0x3f;
    const int layer = (p[0] & 1) << 5 | p[1] >> 3;
    if (layer != 0 || (p[1] & 7) == 0)
        return n;
    if (type <= 9 || (type >= 16 && type <= 21)) {
        n.role = Role::Slice;
        n.key = type >= 16;
        n.firstSlice = (p[2] & 0x80) != 0; // first_slice_segment_in_pic_flag
    } else if (type >= 32 && type <= 35) {
        n.role = Role::Leading;
    } else if (type == 39) {
        n.role = Role::Leading;
    } else if (type >= 36 && type <= 38) {
        n.role = Role::Trailing;
    } else if (type == 40) {
        n.role = Role::Trailing;
    }
    return n;
}

} // namespace

qint64 pictureAt(const uchar* data, qint64 at, qint64 end, const VideoTrack& track, bool* key)
{
    const int lengthBytes = track.nalLengthSize;
    if (lengthBytes < 1 || lengthBytes > 4)
        return 0;
    const qint64 limit = qMin(end, at + track.maxSampleBytes);
    qint64 pos = at;
    int slices = 0;
    bool sawKey = false;
    while (true) {
        if (limit - pos < lengthBytes) {
            // Nothing more fits: whole if the picture's slices are all there.
            break;
        }
        const qint64 length = nalLength(data + pos, lengthBytes);
        const qint64 body = pos + lengthBytes;
        const bool fits = length >= 1 && length <= limit - body;
        const Nal nal = fits ? (track.hevc ? hevcNal(data + body, length) : avcNal(data + body, length)) : Nal();
        if (slices == 0) {
            // Inside the leading part every unit must belong to the picture.
            if (nal.role == Role::Leading) {
                pos = body + length;
                continue;
            }
            if (nal.role != Role::Slice || !nal.firstSlice)
                return 0;
        } else {
            const bool more = nal.role == Role::Trailing || (nal.role == Role::Slice && !nal.firstSlice && !track.singleSlice);
            if (!more) {
                // A further slice may be what the cut took.
                if (!fits && !track.singleSlice && limit == end)
                    return 0;
                break;
            }
        }
        if (nal.role == Role::Slice) {
            ++slices;
            sawKey = sawKey || nal.key;
        }
        pos = body + length;
    }
    if (slices == 0)
        return 0;
    if (key)
        *key = sawKey;
    return pos - at;
}

qint64 telemetryBlockAt(const uchar* data, qint64 at, qint64 end)
{
    if (end - at < 16)
        return 0;
    const qint64 size = be32(data + at);
    if (size < 16 || size > end - at || size > maxTelemetryBlock || be32(data + at + 4) != tag("free"))
        return 0;
    const qint64 childSize = be32(data + at + 8);
    const quint32 childType = be32(data + at + 12);
    if (childSize < 8 || childSize > size - 8)
        return 0;
    if (childType != tag("sttm") && childType != tag("gps ") && childType != tag("3gf "))
        return 0;
    return size;
}

Result walk(const uchar* data, qint64 begin, qint64 end, const Layout& layout, const SoundSplitter& splitSound,
            bool endIsWhole)
{
    Result r;
    r.end = begin;
    if (!data || begin < 0 || end <= begin || layout.order.empty())
        return r;
    for (int t : layout.order) {
        if (t < 0 || t >= int(layout.video.size()))
            return r;
    }
    for (int t : layout.prologue) {
        if (t < 0 || t >= int(layout.video.size()))
            return r;
    }
    std::size_t turn = 0; // pictures found so far, for the order
    std::vector<int> sizes;
    qint64 pos = begin;
    auto expectedTrack = [&]() {
        return turn < layout.prologue.size() ? layout.prologue[turn]
                                             : layout.order[(turn - layout.prologue.size()) % layout.order.size()];
    };
    auto knownTrack = [&](qint64 at) {
        for (std::size_t t = 0; t < layout.knownStarts.size() && t < layout.video.size(); ++t) {
            const auto& starts = layout.knownStarts[t];
            if (std::binary_search(starts.begin(), starts.end(), at))
                return int(t);
        }
        return -1;
    };
    // The picture at `at` of the track expected, or of another track whose
    // coding differs; its size and track.
    auto pictureHere = [&](qint64 at, bool* key, int* track) -> qint64 {
        int want = expectedTrack();
        const int known = knownTrack(at);
        // A track whose pictures are all known has none here.
        if (known < 0 && std::size_t(want) < layout.knownStarts.size() && !layout.knownStarts[std::size_t(want)].empty()) {
            for (std::size_t t = 0; t < layout.video.size(); ++t) {
                if (t >= layout.knownStarts.size() || layout.knownStarts[t].empty()) {
                    want = int(t);
                    break;
                }
            }
        }
        const VideoTrack& first = layout.video[std::size_t(known >= 0 ? known : want)];
        if (const qint64 n = pictureAt(data, at, end, first, key)) {
            *track = known >= 0 ? known : want;
            return n;
        }
        for (std::size_t t = 0; t < layout.video.size(); ++t) {
            const VideoTrack& v = layout.video[t];
            if (v.hevc == first.hevc && v.nalLengthSize == first.nalLengthSize)
                continue;
            if (const qint64 n = pictureAt(data, at, end, v, key)) {
                *track = int(t);
                return n;
            }
        }
        return 0;
    };
    auto addPicture = [&](qint64 at, qint64 size, bool key, int track) {
        r.items.push_back(Item{track, at, size, key});
        if (track == expectedTrack()) {
            ++turn;
            return;
        }
        // Out of the order: go on after this track's place in it.
        const auto it = std::find(layout.order.begin(), layout.order.end(), track);
        turn = layout.prologue.size() + std::size_t(it - layout.order.begin()) + 1;
        if (it == layout.order.end())
            turn = layout.prologue.size();
    };
    auto addSound = [&](qint64 at, qint64 size) {
        sizes.clear();
        if (!splitSound || !splitSound(data + at, size, sizes))
            return false;
        qint64 sum = 0;
        for (int s : sizes) {
            if (s <= 0)
                return false;
            sum += s;
        }
        if (sum != size)
            return false;
        for (int s : sizes) {
            r.items.push_back(Item{Sound, at, s, false});
            at += s;
        }
        return true;
    };

    // Where no picture's first length can have a high byte (nor a block's
    // size: they are smaller still), the search through sound bytes jumps
    // from one zero byte to the next.
    bool zeroFirst = true;
    for (const VideoTrack& v : layout.video) {
        zeroFirst = zeroFirst && v.nalLengthSize >= 2 && v.nalLengthSize <= 4 && maxTelemetryBlock < (1ll << 24) &&
                    v.maxSampleBytes < (qint64(1) << (8 * (v.nalLengthSize - 1)));
    }
    while (pos < end) {
        if (const qint64 block = telemetryBlockAt(data, pos, end)) {
            r.items.push_back(Item{Telemetry, pos, block, false});
            pos += block;
            r.end = pos;
            continue;
        }
        bool key = false;
        int track = 0;
        if (const qint64 picture = pictureHere(pos, &key, &track)) {
            addPicture(pos, picture, key, track);
            pos += picture;
            r.end = pos;
            continue;
        }
        if (!layout.sound)
            break;
        // Sound: up to the next thing that is surely a picture or a block,
        // and whole frames all the way there.
        const qint64 last = qMin(end, pos + layout.maxSoundRun);
        qint64 next = -1;
        for (qint64 q = pos + 1; q < last; ++q) {
            if (zeroFirst && data[q] != 0) {
                const void* zero = std::memchr(data + q, 0, std::size_t(last - q));
                if (!zero)
                    break;
                q = static_cast<const uchar*>(zero) - data;
            }
            bool k = false;
            int track = 0;
            if ((telemetryBlockAt(data, q, end) || pictureHere(q, &k, &track)) && addSound(pos, q - pos)) {
                next = q;
                break;
            }
        }
        if (next < 0 && endIsWhole && end - pos <= layout.maxSoundRun && addSound(pos, end - pos))
            next = end;
        if (next < 0)
            break;
        pos = next;
        r.end = pos;
    }
    return r;
}

} // namespace MdatWalker
