#pragma once

#include "library/clip_facts.h"
#include "library/library_settings.h"

#include <QDate>
#include <QString>
#include <QVector>

#include <optional>

// The library's index: every clip (file, content hash, size, recording
// time, length, cameras, kind, event marks), the trips with their figures,
// and the GPS fixes in a spatial index. SQLite (WAL, R*Tree) by default, or
// PostgreSQL (a GiST index on points) for a library shared by several
// computers; the same statements serve both where they can.
// One instance per thread: its connection belongs to the thread that opened it.

// CutShort: a recording the camera could not finish (see CutClip), which a
// rescue can mend; it is not counted as damaged.
enum class ClipStatus { Ok = 0, Missing = 1, Damaged = 2, CutShort = 3 };

struct ClipRecord {
    qint64 id = 0;
    QString path;         // relative to the library folder when inside it, else absolute
    QString hash;
    qint64 size = 0;
    qint64 modifiedMs = 0;
    QString sourceName;   // the name on the camera
    ClipStatus status = ClipStatus::Ok;
    qint64 tripId = 0;
    ClipFacts facts;      // fixes only while recording
};

struct TripRecord {
    qint64 id = 0;
    QDate day;            // of the first clip, on the camera's clock
    qint64 startMs = 0;   // camera wall clock read as UTC
    qint64 endMs = 0;
    int clips = 0;
    double distanceM = 0;
    qint64 durationMs = 0;
    qint32 topSpeedKmh = 0;
    int events = 0;
};

struct PlaceCircle {
    double latitude = 0;
    double longitude = 0;
    double radiusM = 0;
};

// West greater than east: the area crosses the 180th meridian. A map's
// unwrapped longitudes (east past 180, or a width of 360 and more) are
// understood as well.
struct PlaceBox {
    double south = 0, west = 0, north = 0, east = 0;
};

// Every criterion set must hold. Dates are days on the camera's clock, both
// ends included.
struct LibraryQuery {
    std::optional<QDate> fromDay;
    std::optional<QDate> toDay;
    std::optional<PlaceCircle> near;
    std::optional<PlaceBox> box;
    std::optional<qint32> speedAboveKmh;
    std::optional<EventKind> event;
    int limit = 10000;
};

struct SearchHit {
    ClipRecord clip;
    QString absolutePath;
    qint32 atMs = -1;     // where in the clip it matched (place, event, top speed); -1 for the start
};

class LibraryIndex {
public:
    // database: the setting's form (see library_settings.h); empty for the default.
    explicit LibraryIndex(const QString& libraryFolder, const QString& database = QString());
    ~LibraryIndex();
    LibraryIndex(const LibraryIndex&) = delete;
    LibraryIndex& operator=(const LibraryIndex&) = delete;

    // Opens (and on first use creates) the database; false with errorString().
    bool open();
    QString errorString() const { return error; }
    bool isPostgres() const;
    // True on a PostgreSQL server with PostGIS: radius searches measure on
    // the spheroid (geography points, ST_DWithin).
    bool usesGeography() const { return geography; }
    QString libraryFolder() const { return folder; }

    QString storedPath(const QString& absolutePath) const;
    QString absolutePath(const QString& storedPath) const;

    enum class Recorded { Added, SameContent, Failed };
    // Records a clip with its fixes and marks in one transaction (or in the
    // open batch). A clip whose hash is already recorded is not added again:
    // SameContent, with record.id set to the clip that holds it.
    Recorded recordClip(ClipRecord& record);
    // The stored facts of a clip at a path again (a changed file), or its status.
    bool replaceFacts(ClipRecord& record);
    bool setStatus(qint64 id, ClipStatus status);

    // Many records in one transaction (index of a folder, the bench).
    bool beginBatch();
    bool commitBatch();

    std::optional<ClipRecord> clipWithHash(const QString& hash);
    std::optional<ClipRecord> clipAtPath(const QString& storedPath);
    // True when a clip of this camera name, size and time was imported and its file is fine.
    bool knowsSource(const QString& name, qint64 size, qint64 modifiedMs);
    // Every clip whose stored path lies in the folder (all clips for an empty one).
    QVector<ClipRecord> clipsIn(const QString& storedFolder);

    // Splits every dated clip into trips by the trip rule and stores their figures.
    bool rebuildTrips();
    QVector<TripRecord> trips(std::optional<QDate> from = {}, std::optional<QDate> to = {});
    QVector<ClipRecord> clipsOfTrip(qint64 tripId);

    QVector<SearchHit> search(const LibraryQuery& query);

    qint64 clipCount();
    qint64 fixCount();

    // Exposed for tests: the name of this instance's connection.
    QString connectionName() const { return connection; }

private:
    bool exec(const QString& sql);
    bool begin();
    bool commit();
    void rollback();
    bool createSchema();
    bool setUpGeography();
    bool insertFixes(qint64 clipId, const QVector<FixRow>& fixes, qint64& firstFixId);
    bool insertMarks(qint64 clipId, const QVector<EventMark>& marks);
    bool storeFixIds(const ClipRecord& record, qint64 firstFix);
    bool deleteDetails(qint64 clipId);
    // The fixes of one part of a place search, a circle's distance included.
    QString fixPlaceSelect(int part, bool near) const;
    bool fail(const QString& what, const QString& why);

    QString folder;
    DatabaseTarget target;
    QString connection;
    QString error;
    bool opened = false;
    bool inBatch = false;
    bool geography = false;
};

QString clipStatusName(ClipStatus status);
// The status of a clip whose facts were just read from the file at `path`:
// Ok when its container was understood, else CutShort or Damaged.
ClipStatus clipStatusOf(const ClipFacts& facts, const QString& path);
QString eventKindName(EventKind kind);
std::optional<EventKind> eventKindFromName(const QString& name);
