#include "h264_sps.h"

#include <vector>

namespace {

// Reads the bits of a NAL unit's payload (emulation prevention removed);
// past the end every read gives 0 and the reader goes bad.
class BitReader {
public:
    explicit BitReader(const std::vector<uint8_t>& bytes) : bytes(bytes) {}

    bool good() const { return ok; }
    uint32_t bits(int n)
    {
        uint32_t value = 0;
        for (int i = 0; i < n; ++i)
            value = value << 1 | bit();
        return value;
    }
    bool flag() { return bit() != 0; }
    // Exp-Golomb, unsigned; more than 31 leading zeros is broken data.
    uint32_t ue()
    {
        int zeros = 0;
        while (ok && bit() == 0) {
            if (++zeros > 31) {
                ok = false;
                return 0;
            }
        }
        return uint32_t((uint64_t(1) << zeros) - 1 + bits(zeros));
    }
    void se() { ue(); } // only skipped here

private:
    uint32_t bit()
    {
        if (at >= bytes.size() * 8) {
            ok = false;
            return 0;
        }
        const uint32_t b = (bytes[at / 8] >> (7 - at % 8)) & 1;
        ++at;
        return b;
    }

    const std::vector<uint8_t>& bytes;
    size_t at = 0;
    bool ok = true;
};

// The payload of a NAL unit (after its header byte) without the
// emulation prevention bytes (00 00 03).
std::vector<uint8_t> payloadOf(const uint8_t* nal, size_t size)
{
    std::vector<uint8_t> out;
    out.reserve(size);
    int zeros = 0;
    for (size_t i = 1; i < size; ++i) {
        if (zeros >= 2 && nal[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = nal[i] == 0 ? zeros + 1 : 0;
        out.push_back(nal[i]);
    }
    return out;
}

void skipScalingList(BitReader& in, int size)
{
    int last = 8, next = 8;
    for (int j = 0; j < size && in.good(); ++j) {
        if (next != 0) {
            // delta_scale, se(v): the sign only matters for `next`.
            const uint32_t code = in.ue();
            const int delta = code & 1 ? int((code + 1) / 2) : -int(code / 2);
            next = (last + delta + 256) % 256;
        }
        last = next == 0 ? last : next;
    }
}

bool readSps(BitReader& in, H264SampleFormat* format)
{
    H264SampleFormat f;
    const uint32_t profile = in.bits(8);
    in.bits(16); // constraint flags, level
    in.ue();     // seq_parameter_set_id
    switch (profile) {
    case 100: case 110: case 122: case 244: case 44: case 83:
    case 86: case 118: case 128: case 138: case 139: case 134: case 135: {
        f.chromaFormat = int(in.ue());
        if (f.chromaFormat > 3)
            return false;
        if (f.chromaFormat == 3)
            in.flag(); // separate_colour_plane_flag
        f.lumaBits = 8 + int(in.ue());
        f.chromaBits = 8 + int(in.ue());
        in.flag(); // qpprime_y_zero_transform_bypass_flag
        if (in.flag()) {
            for (int i = 0; i < (f.chromaFormat != 3 ? 8 : 12) && in.good(); ++i) {
                if (in.flag())
                    skipScalingList(in, i < 6 ? 16 : 64);
            }
        }
        break;
    }
    default:
        break;
    }
    in.ue(); // log2_max_frame_num_minus4
    const uint32_t pocType = in.ue();
    if (pocType == 0) {
        in.ue();
    } else if (pocType == 1) {
        in.flag();
        in.se();
        in.se();
        const uint32_t cycle = in.ue();
        if (cycle > 255)
            return false;
        for (uint32_t i = 0; i < cycle && in.good(); ++i)
            in.se();
    }
    in.ue();   // max_num_ref_frames
    in.flag(); // gaps_in_frame_num_value_allowed_flag
    in.ue();   // pic_width_in_mbs_minus1
    in.ue();   // pic_height_in_map_units_minus1
    if (!in.flag())
        in.flag(); // mb_adaptive_frame_field_flag
    in.flag();     // direct_8x8_inference_flag
    if (in.flag()) {
        for (int i = 0; i < 4; ++i)
            in.ue(); // frame cropping
    }
    if (in.flag()) { // VUI
        if (in.flag() && in.bits(8) == 255)
            in.bits(32); // sample aspect ratio
        if (in.flag())
            in.flag(); // overscan_appropriate_flag
        if (in.flag()) {
            in.bits(4); // video_format, video_full_range_flag
            if (in.flag()) {
                in.bits(16); // colour_primaries, transfer_characteristics
                f.matrix = int(in.bits(8));
            }
        }
    }
    if (!in.good())
        return false;
    *format = f;
    return true;
}

} // namespace

bool readAvcSampleFormat(const uint8_t* record, size_t size, H264SampleFormat* format)
{
    // configurationVersion, profile, compatibility, level, length size,
    // then the count of SPS and each with its 16-bit size.
    if (!record || size < 8 || record[0] != 1 || (record[5] & 0x1f) == 0)
        return false;
    const size_t length = size_t(record[6]) << 8 | record[7];
    if (length < 2 || length > size - 8 || (record[8] & 0x1f) != 7)
        return false;
    const std::vector<uint8_t> payload = payloadOf(record + 8, length);
    BitReader in(payload);
    return readSps(in, format);
}
