#pragma once

#include <QString>

// Appends an ASCII suffix to a text; every file path of the program is built with it.
inline QString joinAscii(const QString& text, const char* asciiSuffix)
{
    return text + QLatin1String(asciiSuffix);
}
