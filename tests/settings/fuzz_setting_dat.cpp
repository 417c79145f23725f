// setting.dat reader: any bytes, bounded work, no crash; the two fields the
// card never sets keep their defaults.
#include "settings/device_settings.h"

#include <QBuffer>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QBuffer buffer;
    buffer.setData(reinterpret_cast<const char*>(data), qsizetype(size));
    if (!buffer.open(QIODevice::ReadOnly))
        return 0;
    DeviceSettings s;
    s.readSettingLines(buffer);
    if (s.reversalvalue != 0 || s.sharpnessvalue != 4)
        std::abort();
    return 0;
}
