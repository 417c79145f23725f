#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>

// A clip's length without opening it in the media framework: from the MP4
// movie header (moov/mvhd) or the AVI headers (the video stream's strh, else
// avih). Reads only box headers and a few hundred bytes, so a trip's
// neighbours cost microseconds each. Nothing for a file that is missing,
// unreadable or malformed. Any thread.
std::optional<qint64> readClipLengthMs(const QString& path);

// The recording start an MP4 file's header holds, ms since 1970 on the
// camera's clock: the `sttm` child of a top-level `free` box (the camera's
// telemetry), else the movie header's creation time, which cameras write from
// their clock (0, "not set", gives nothing). Reads box headers only, like
// readClipLengthMs. Nothing for AVI files.
std::optional<qint64> readMp4CreationWallMs(const QString& path);

// The same over the first bytes of an AVI file (its header list), and over an
// MP4 movie header box's payload (version and flags first).
std::optional<qint64> aviHeaderLengthMs(const QByteArray& head);
std::optional<qint64> mvhdLengthMs(const QByteArray& payload);
std::optional<qint64> mvhdCreationMs(const QByteArray& payload);
