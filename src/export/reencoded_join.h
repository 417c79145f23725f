#pragma once

#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGlobal>

#include <functional>

// Clips whose streams differ (picture size, codec, codec settings) joined
// into one MP4 by re-encoding them to one format: the first clip's. Each
// camera track that every clip has is decoded clip after clip, scaled to
// the first clip's picture size and rate and encoded again as H.264
// (x264, constant quality 20, a key frame every second); the sound is
// converted to the first clip's rate and channels and encoded as AAC. All
// by GStreamer (concat, x264enc, avenc_aac, mp4mux). The telemetry and the
// cut to a range are the copied join's (JoinedExporter), on this file.
// Blocking, any thread.
namespace ReencodedJoin {

// Called with the progress (0..1000) from time to time; false cancels.
using Progress = std::function<bool(int permille)>;

// Writes `target` (replaced if it exists); the start of each clip in it
// (ms) goes to *startsMs. False and *error (empty after a cancel) when it
// cannot; the target is then gone.
bool encode(const QStringList& sources, const QString& target, const Progress& progress, QVector<qint64>* startsMs,
            QString* error);

} // namespace ReencodedJoin
