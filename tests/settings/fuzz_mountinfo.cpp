// mountinfo parser and the label-link decoder: any bytes, no crash; at most
// one entry per line, and escape decoding never makes a field longer.
#include "settings/mount_info.h"
#include "settings/removable_drive.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QList<MountEntry> entries = parseMountInfo(bytes);
    if (entries.size() > bytes.count('\n') + 1)
        std::abort();
    for (const MountEntry& e : entries) {
        if (e.root.isEmpty() || e.fsType.isEmpty() || e.root.size() > bytes.size())
            std::abort();
    }
    if (decodeMountEscapes(bytes).size() > bytes.size())
        std::abort();
    decodeLabelLinkName(QString::fromUtf8(bytes));
    return 0;
}
