#pragma once

#include <QString>

#include <optional>

// Which H.264 encoder an export's re-encoded picture goes through: VA-API's
// (vah264enc, else vaapih264enc) where the machine has one that a short test
// encode shows working, else x264, called directly (as x264enc would, with
// fewer pictures held). "x264enc" takes GStreamer's x264 element by the
// same path the hardware encoder takes.
struct VideoEncoderChoice {
    enum class Kind { X264, Gstreamer };
    Kind kind = Kind::X264;
    QString element;  // GStreamer's element for Gstreamer
    QString reason;   // why this one, for the user ("VA-API: no device")

    QString name() const { return kind == Kind::X264 ? QStringLiteral("x264") : element; }
    // A line for the user: "encoder: x264 (VA-API: ...)".
    QString describe() const;

    // asked: auto, x264, vaapi or x264enc. Nothing and *error when the one
    // asked for is missing or fails its test encode.
    static std::optional<VideoEncoderChoice> choose(const QString& asked, QString* error);
    static QStringList names(); // what --encoder takes
    // Encodes a few small pictures with the element; empty when that worked,
    // else why not.
    static QString testEncode(const QString& element);
};
