#pragma once

#include "export/incident_report.h"
#include "export/utc_offset.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <optional>

// A folder to hand over as evidence of a range of a clip, every file of it
// identified by its SHA-256:
//
//   clips/<clip>          the original clip, byte for byte, the other cameras'
//                         files of the same moment (one file per camera; from
//                         sibling camera folders under clips/<folder>/), and
//                         the sidecars of each (files beside it with its stem:
//                         a GPX or NMEA log)
//   segment.mp4           the range as the segment export writes it
//   track.gpx             the range's route
//   manifest.txt          what is in it: the program version, the time of
//   manifest.json         export (UTC), the UTC offset used, the range, and
//                         each file above with its size and SHA-256
//   report.pdf            the incident report of a moment of the range; it
//                         prints the SHA-256 of both manifests
//   SHA256SUMS            the SHA-256 of the manifests and the report
//
// The manifests cannot hold their own sums, and the report cannot hold its
// own, so the chain runs: printed report -> manifests -> every other file;
// SHA256SUMS closes it for the report and the manifests (a checker that has
// only the folder). Both manifest.txt and SHA256SUMS read with
// `sha256sum -c` ('#' lines are comments to it).
//
// Nothing is seen under the folder's name until all of it is written and
// checked: it is made beside the target under a hidden temporary name, each
// copy read back against the sum taken while reading the source, flushed,
// and the folder renamed at the end. A failure (a full or read-only disk, a
// clip that cannot be read) or a cancel removes it all.
// Blocking; the calling thread needs an event loop to run (the segment
// export reports through it).
class EvidencePackage {
public:
    struct Request {
        QString clip;
        qint64 fromMs = 0, toMs = 0;   // the range
        qint64 momentMs = 0;           // the report's moment, within the range
        qint64 telemetryShiftMs = 0;   // as the viewer's GPS time shift
        UtcOffset offset = UtcOffset::system();
        QString folder;                // must not exist, or be an empty folder
        // The report's pictures and facts (the viewer's screen); without,
        // they are taken from the clip itself (reportOfClip).
        std::optional<IncidentReport::Data> report;
    };

    // Called with the progress (0..1000) from time to time; false cancels.
    using Progress = std::function<bool(int permille)>;

    // True when the package is complete; otherwise errorString() says why
    // (empty after a cancel).
    bool run(const Request& request, const Progress& progress = {});
    QString errorString() const { return error; }
    // After a run: a note about the segment (telemetry it could not carry).
    QString notice() const { return note; }
    // After a run: the SHA-256 of manifest.json, as the report prints it.
    QString manifestSha256() const { return manifestSum; }

    // The report's pictures and facts for a moment of a clip, from the file:
    // its pictures decoded there, its telemetry (GUI or main thread).
    static IncidentReport::Data reportOfClip(const QString& clip, qint64 momentMs, qint64 telemetryShiftMs);

    // What a folder's files say against their sums.
    struct Verdict {
        bool readable = false;   // SHA256SUMS and manifest.json were read
        QString problem;         // why not, when not
        QStringList changed, missing, extra; // relative paths
        int matched = 0;
        QString manifestSha256;  // of manifest.json, to hold against the printed report
        bool ok() const { return readable && changed.isEmpty() && missing.isEmpty() && extra.isEmpty(); }
    };
    static Verdict verify(const QString& folder);

    // The file names in the package.
    static constexpr const char* segmentName = "segment.mp4";
    static constexpr const char* trackName = "track.gpx";
    static constexpr const char* reportName = "report.pdf";
    static constexpr const char* manifestTextName = "manifest.txt";
    static constexpr const char* manifestJsonName = "manifest.json";
    static constexpr const char* sumsName = "SHA256SUMS";
    static constexpr const char* clipsFolder = "clips";

    // The sidecars of a clip: regular files beside it with its stem and
    // another suffix (not clips themselves), sorted.
    static QStringList sidecarsOf(const QString& clip);
    // The other cameras' files of the clip's moment, by the pairing rule
    // (clips/clip_pairing.h), in camera order.
    static QStringList camerasOf(const QString& clip);
    // Where a clip's file goes under clips/: its name, under its camera
    // folder's name when it lies in one (Front/, Rear/ hold the same names).
    static QString placeOf(const QString& clip, const QString& file);

private:
    QString error;
    QString note;
    QString manifestSum;
};
