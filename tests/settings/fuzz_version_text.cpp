// version.txt: line joining and the field split. Splitting and joining again
// at single spaces gives the text back; the text never grows.
#include "settings/device_settings.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = versionTextFromBytes(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (size_t(text.size()) > size)
        std::abort();
    const QStringList fields = splitVersionText(text);
    if (fields.isEmpty() || fields.join(QLatin1Char(' ')) != text)
        std::abort();
    return 0;
}
