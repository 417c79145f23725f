#pragma once

#include <QString>

// The container of a clip file by its first bytes: an MP4 starts with a box
// header (ftyp and the like), an AVI with "RIFF....AVI ". Reads 12 bytes.
enum class ClipContainer { None, Mp4, Avi };
ClipContainer clipContainer(const QString& path);
