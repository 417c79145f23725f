/*
 * Keeps clips, their position fixes, event marks and the trips derived from them in SQLite or
 * PostgreSQL behind one set of methods. The data methods call open() themselves, which connects
 * and creates the schema on first use. Writers wrap their work in begin(), commit() and
 * rollback(), which stand aside inside a batch so that many clips can share one transaction.
 * Recording a clip does not touch the trips: rebuildTrips() has to run afterwards. search() joins
 * clips with places and marks, and the error member holds the text of the last failure.
 */
#include "library/library_index.h"

#include "export/cut_clip.h"

#include "clips/trip.h"

#include <QAtomicInteger>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QTimeZone>
#include <QVariant>

#include <cmath>

namespace {

// Stored as the 'schema' value in library_meta when a database is first set up; createSchema()
// leaves a value that is already there untouched.
constexpr int kSchemaVersion = 1;
// Rows per multi-row INSERT of fixes: few round trips to a server; SQLite
// is in the process, and Qt's driver looks each bound value's name up
// through all of a statement's, so it takes small ones.
constexpr int kPostgresFixesPerStatement = 100;
// With ten placeholders a row, a full SQLite statement binds 80 values.
constexpr int kSqliteFixesPerStatement = 8;
// Metres per degree of latitude (mean Earth radius).
constexpr double kMetresPerDegree = 6371008.8 * M_PI / 180.0;

// clipFromQuery() reads these by position, so this order and its indexes must change together.
// They are columns 0 to 15, and search() appends the time of the hit as column 16.
const char kClipColumns[] =
    "c.id, c.path, c.hash, c.size, c.modified_ms, c.source_name, c.status, c.trip_id, c.start_ms, c.length_ms,"
    " c.cameras, c.kind, c.distance_m, c.top_speed, c.top_speed_at, c.events";

// Rebuilds a record from a row selected with kClipColumns. Just the stored summary comes back, not
// the fixes and marks themselves, so handing such a record to replaceFacts() would delete the
// clip's details and write none in their place.
ClipRecord clipFromQuery(const QSqlQuery& q)
{
    ClipRecord r;
    r.id = q.value(0).toLongLong();
    r.path = q.value(1).toString();
    r.hash = q.value(2).toString();
    r.size = q.value(3).toLongLong();
    r.modifiedMs = q.value(4).toLongLong();
    r.sourceName = q.value(5).toString();
    r.status = ClipStatus(q.value(6).toInt());
    // NULL means the clip belongs to no trip, which the record shows as 0; generated ids start at
    // 1.
    r.tripId = q.value(7).isNull() ? 0 : q.value(7).toLongLong();
    // A missing start stays unset, so it cannot be mistaken for 0, which is a valid time.
    if (!q.value(8).isNull())
        r.facts.startMs = q.value(8).toLongLong();
    r.facts.lengthMs = q.value(9).toLongLong();
    r.facts.cameras = q.value(10).toInt();
    r.facts.kind = q.value(11).toInt();
    r.facts.distanceM = q.value(12).toDouble();
    r.facts.topSpeedKmh = q.value(13).toInt();
    r.facts.topSpeedAtMs = q.value(14).toInt();
    // No column says whether the clip was readable; the length does. A stored -1 reads back as
    // unreadable, a stored 0 as readable.
    r.facts.readable = r.facts.lengthMs >= 0;
    return r;
}

// Days are cut at midnight UTC, as rebuildTrips() does for a trip's day, so the computer's time
// zone cannot move a clip to another day.
qint64 dayStartMs(const QDate& day)
{
    return QDateTime(day, QTime(0, 0), QTimeZone::utc()).toMSecsSinceEpoch();
}

// Qt keeps connection names in one table for the whole process, and adding a connection under a
// used name replaces the old one. The atomic counter gives each index its own name,
// qb731-library-0, then qb731-library-1, also when indexes are made on several threads at once.
// The numbers need only differ, so relaxed ordering is enough.
QString nextConnectionName()
{
    static QAtomicInteger<int> counter;
    return QStringLiteral("qb731-library-%1").arg(counter.fetchAndAddRelaxed(1));
}

// The facts every clip row holds, bound by name (the INSERT's and the UPDATE's).
void bindFacts(QSqlQuery& q, const ClipRecord& r)
{
    // Path, source name and id are bound by the callers, because each of them occurs in just one
    // of the two statements.
    q.bindValue(QStringLiteral(":hash"), r.hash);
    q.bindValue(QStringLiteral(":size"), r.size);
    q.bindValue(QStringLiteral(":mtime"), r.modifiedMs);
    q.bindValue(QStringLiteral(":status"), int(r.status));
    // An unknown start goes in as a typed NULL: rebuildTrips() skips such clips and search() sorts
    // them last.
    q.bindValue(QStringLiteral(":start"), r.facts.startMs ? QVariant(*r.facts.startMs) : QVariant(QMetaType(QMetaType::LongLong)));
    q.bindValue(QStringLiteral(":length"), r.facts.lengthMs);
    q.bindValue(QStringLiteral(":cameras"), r.facts.cameras);
    q.bindValue(QStringLiteral(":kind"), r.facts.kind);
    q.bindValue(QStringLiteral(":distance"), r.facts.distanceM);
    q.bindValue(QStringLiteral(":top"), r.facts.topSpeedKmh);
    q.bindValue(QStringLiteral(":topat"), r.facts.topSpeedAtMs);
    // The count is kept in the clip's row so that rebuildTrips() can sum events without reading
    // the marks table.
    q.bindValue(QStringLiteral(":events"), int(r.facts.marks.size()));
}

// One box of a place search within -180..180 degrees of longitude; for a
// circle, its centre's longitude as seen from this box's side of the 180th
// meridian (shifted by 360 on the far side), so no distance is measured the
// long way round.
struct PlacePart {
    double south, west, north, east;
    double centreLongitude = 0;
};

// Brings a longitude into the range from -180 up to, but not including, 180. For 190, fmod(370,
// 360) is 10, which gives -170; 180 itself becomes -180. fmod keeps the sign of its first
// argument, so -190 gives -10 first and needs the added 360 to end at 170.
double wrapLongitude(double lon)
{
    double w = std::fmod(lon + 180.0, 360.0);
    if (w < 0)
        w += 360.0;
    return w - 180.0;
}

// west .. west + width (width 0 to 360) as one part, or two across the line.
QVector<PlacePart> lonSpan(double south, double north, double west, double width, double centre)
{
    // A span all the way round stays one part; wrapping its west edge could cut it in two for
    // nothing.
    if (width >= 360.0)
        return { PlacePart{ south, -180.0, north, 180.0, centre } };
    const double w = wrapLongitude(west);
    // The centre moves by the same multiple of 360 as the west edge, so the distance between them
    // is kept. A circle at longitude 179.9 reaching 0.2 degrees each way has its west edge at
    // 179.7 and its end at 180.1: it becomes 179.7..180 with centre 179.9, and -180..-179.9 with
    // centre -180.1.
    const double c = centre + (w - west);
    const double e = w + width;
    if (e <= 180.0)
        return { PlacePart{ south, w, north, e, c } };
    return { PlacePart{ south, w, north, 180.0, c }, PlacePart{ south, -180.0, north, e - 360.0, c - 360.0 } };
}

QVector<PlacePart> partsOfBox(const PlaceBox& b)
{
    // West 170 and east -170 give -340, which becomes a width of 20 and is then split into
    // 170..180 and -180..-170. Equal edges give width 0, a single meridian and not the whole
    // globe.
    double width = b.east - b.west;
    if (width < 0)
        width += 360.0; // west past east: across the 180th meridian
    // Latitudes are clamped, not wrapped. The centre is passed as 0 because fixPlaceSelect() asks
    // for one only when there is a circle.
    return lonSpan(std::max(-90.0, b.south), std::min(90.0, b.north), b.west, width, 0);
}

// Returns the boxes that enclose the circle. They are a first cut that an index can serve; the
// distance test added by fixPlaceSelect() then drops what lies in their corners.
QVector<PlacePart> partsOfCircle(const PlaceCircle& c)
{
    const double dLat = c.radiusM / kMetresPerDegree;
    const double south = std::max(-90.0, c.latitude - dLat), north = std::min(90.0, c.latitude + dLat);
    const double cosLat = std::cos(c.latitude * M_PI / 180.0);
    // Around a pole every longitude is near.
    if (south <= -90.0 || north >= 90.0 || cosLat < 1e-6)
        return lonSpan(south, north, -180.0, 360.0, c.longitude);
    // A degree of longitude shrinks with the cosine of the latitude, so the box must be wider in
    // degrees than it is high. At 60 degrees north the cosine is 0.5, and a radius of about 11,120
    // m is 0.1 degrees of latitude but 0.2 of longitude. The pole test above also keeps this
    // division away from zero.
    const double dLon = dLat / cosLat;
    return lonSpan(south, north, c.longitude - dLon, 2 * dLon, c.longitude);
}

// What lies in both: each part of the circle cut by each of the area's.
QVector<PlacePart> intersectParts(const QVector<PlacePart>& area, const QVector<PlacePart>& circle)
{
    // The centre is taken from the circle's part, since a plain area has none. Edges that merely
    // touch count as meeting, so a result may have zero width or height; an empty list means the
    // two lie apart.
    QVector<PlacePart> out;
    for (const PlacePart& c : circle) {
        for (const PlacePart& a : area) {
            const PlacePart p{ std::max(a.south, c.south), std::max(a.west, c.west), std::min(a.north, c.north),
                               std::min(a.east, c.east), c.centreLongitude };
            if (p.south <= p.north && p.west <= p.east)
                out.append(p);
        }
    }
    return out;
}

} // namespace

// There is no default case, so a compiler can warn about an enumerator without a name. A number
// outside the enum, which the cast of a stored status can produce, ends at the empty string.
QString clipStatusName(ClipStatus status)
{
    switch (status) {
    case ClipStatus::Ok: return QStringLiteral("ok");
    case ClipStatus::Missing: return QStringLiteral("missing");
    case ClipStatus::Damaged: return QStringLiteral("damaged");
    case ClipStatus::CutShort: return QStringLiteral("cut short");
    }
    return QString();
}

// A readable clip is Ok without a look at its file. An unreadable one is examined, and anything
// but CutShort counts as damaged.
ClipStatus clipStatusOf(const ClipFacts& facts, const QString& path)
{
    if (facts.readable)
        return ClipStatus::Ok;
    return CutClip::examine(path) == CutClip::State::CutShort ? ClipStatus::CutShort : ClipStatus::Damaged;
}

// eventKindFromName() compares against these words, so changing one also changes what it accepts.
QString eventKindName(EventKind kind)
{
    switch (kind) {
    case EventKind::EventClip: return QStringLiteral("event");
    case EventKind::MotionClip: return QStringLiteral("motion");
    case EventKind::Acceleration: return QStringLiteral("jolt");
    }
    return QString();
}

// Reverses eventKindName() by trying each listed kind, so the spelling lives in one place; a new
// kind has to be added to this list to be found. The match is exact: "jolt" gives Acceleration,
// "Jolt" gives nothing.
std::optional<EventKind> eventKindFromName(const QString& name)
{
    for (EventKind k : { EventKind::EventClip, EventKind::MotionClip, EventKind::Acceleration }) {
        if (name == eventKindName(k))
            return k;
    }
    return std::nullopt;
}

// The folder is made absolute and clean so that storedPath() can compare it as a prefix. The
// target is parsed with its help, so folder must be declared before target in the class: members
// are initialised in the order of declaration. No connection is added here; that waits for open().
LibraryIndex::LibraryIndex(const QString& libraryFolder, const QString& database)
    : folder(QDir::cleanPath(QFileInfo(libraryFolder).absoluteFilePath()))
    , target(parseDatabaseSetting(database, folder))
    , connection(nextConnectionName())
{
}

LibraryIndex::~LibraryIndex()
{
    if (QSqlDatabase::contains(connection)) {
        {
            // The handle has a block of its own because Qt warns that a connection is still in use
            // when a QSqlDatabase for it exists during removeDatabase(). Passing false fetches the
            // connection without opening it.
            QSqlDatabase db = QSqlDatabase::database(connection, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(connection);
    }
}

bool LibraryIndex::isPostgres() const
{
    return target.kind == DatabaseTarget::Kind::Postgres;
}

// Stores the message and returns false, so that a method can end in "return fail(...)" or
// "q.exec() || fail(...)". Without a reason the colon is left out. A later failure overwrites an
// earlier message, which is why rollback() saves it.
bool LibraryIndex::fail(const QString& what, const QString& why)
{
    error = why.isEmpty() ? what : QStringLiteral("%1: %2").arg(what, why);
    return false;
}

// Once connected, further calls return at once. The connection is added here and Qt ties it to the
// calling thread, so the index has to be used on the thread that first opens it.
bool LibraryIndex::open()
{
    if (opened)
        return true;
    if (target.kind == DatabaseTarget::Kind::Invalid)
        return fail(QStringLiteral("library database setting"), target.error);
    QSqlDatabase db;
    if (isPostgres()) {
        db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
        // An empty host or user and a port of 0 are not set, which leaves them to the defaults of
        // the PostgreSQL client library.
        if (!target.host.isEmpty())
            db.setHostName(target.host);
        if (target.port > 0)
            db.setPort(target.port);
        db.setDatabaseName(target.dbname);
        if (!target.user.isEmpty())
            db.setUserName(target.user);
    } else {
        // SQLite creates the database file but not the folders above it.
        QDir().mkpath(QFileInfo(target.sqliteFile).absolutePath());
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(target.sqliteFile);
        // Several imports (and the viewer's reading) may meet on one file.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=30000"));
    }
    // addDatabase() returns an invalid object when Qt has no such driver; testing that here tells
    // it apart from a database that cannot be reached.
    if (!db.isValid())
        return fail(QStringLiteral("the Qt SQL driver is missing"), isPostgres() ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"));
    if (!db.open())
        return fail(QStringLiteral("cannot open the library index"), db.lastError().text());
    opened = true;
    if (!isPostgres()) {
        // WAL: readers go on while an import writes; FULL: a recorded clip
        // survives a power cut.
        // A new file's switch to WAL needs it alone for a moment; another
        // import opening it at the same time is waited for.
        QSqlQuery q(db);
        bool wal = false;
        for (int attempt = 0; attempt < 100 && !wal; ++attempt) {
            wal = q.exec(QStringLiteral("PRAGMA journal_mode=WAL")) && q.next()
                  && q.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0;
            q.finish();
            if (!wal)
                QThread::msleep(50);
        }
        if (!wal)
            return fail(QStringLiteral("the library index cannot use WAL"), q.lastError().text());
        if (!exec(QStringLiteral("PRAGMA synchronous=FULL")))
            return false;
    }
    return createSchema();
}

// For statements without bound values. The message begins with the first 60 characters of the SQL,
// enough to tell which statement failed.
bool LibraryIndex::exec(const QString& sql)
{
    QSqlQuery q(QSqlDatabase::database(connection, false));
    if (!q.exec(sql))
        return fail(sql.left(60), q.lastError().text());
    return true;
}

bool LibraryIndex::begin()
{
    // Inside a batch the transaction is open already, and neither database nests BEGIN, so this
    // reports success without sending anything.
    if (inBatch)
        return true;
    // IMMEDIATE: take the write lock at once, so two writers never deadlock on an upgrade.
    return exec(isPostgres() ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE"));
}

bool LibraryIndex::commit()
{
    if (inBatch)
        return true;
    return exec(QStringLiteral("COMMIT"));
}

void LibraryIndex::rollback()
{
    if (inBatch)
        return;
    // exec() would overwrite the message if the ROLLBACK failed too; the caller needs the one that
    // tells what went wrong first.
    const QString kept = error;
    exec(QStringLiteral("ROLLBACK"));
    error = kept;
}

// Opens one transaction for many writes, which spares a separate commit for each clip. Batches do
// not nest: a second call returns false and leaves the running one alone. inBatch is set after
// begin(), which would otherwise skip its BEGIN.
bool LibraryIndex::beginBatch()
{
    if (!open() || inBatch)
        return false;
    if (!begin())
        return false;
    inBatch = true;
    return true;
}

bool LibraryIndex::commitBatch()
{
    if (!inBatch)
        return false;
    // Cleared first, because commit() and rollback() do nothing while it is set.
    inBatch = false;
    if (commit())
        return true;
    rollback();
    return false;
}

// Runs whenever an index is first opened. IF NOT EXISTS leaves existing tables as they are, so a
// column added to these texts does not reach a database made earlier. recordClip() relies on the
// UNIQUE path and hash to notice a clip that is already recorded.
bool LibraryIndex::createSchema()
{
    const QString id = isPostgres() ? QStringLiteral("BIGSERIAL PRIMARY KEY") : QStringLiteral("INTEGER PRIMARY KEY");
    QStringList statements = {
        QStringLiteral("CREATE TABLE IF NOT EXISTS library_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS clips (id %1, path TEXT NOT NULL UNIQUE, hash TEXT NOT NULL UNIQUE,"
                       " size BIGINT NOT NULL, modified_ms BIGINT NOT NULL, source_name TEXT NOT NULL,"
                       " status INTEGER NOT NULL DEFAULT 0, trip_id BIGINT, start_ms BIGINT, length_ms BIGINT NOT NULL,"
                       " cameras INTEGER NOT NULL, kind INTEGER NOT NULL, distance_m DOUBLE PRECISION NOT NULL,"
                       " top_speed INTEGER NOT NULL, top_speed_at INTEGER NOT NULL, events INTEGER NOT NULL,"
                       " first_fix BIGINT NOT NULL DEFAULT 0, fix_count INTEGER NOT NULL DEFAULT 0)")
            .arg(id),
        QStringLiteral("CREATE INDEX IF NOT EXISTS clips_start ON clips (start_ms)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS clips_speed ON clips (top_speed)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS clips_source ON clips (source_name, size)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS clips_trip ON clips (trip_id)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS marks (clip_id BIGINT NOT NULL, kind INTEGER NOT NULL,"
                       " time_ms INTEGER NOT NULL, magnitude DOUBLE PRECISION NOT NULL)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS marks_kind ON marks (kind, clip_id)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS marks_clip ON marks (clip_id)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS trips (id %1, day TEXT NOT NULL, start_ms BIGINT NOT NULL,"
                       " end_ms BIGINT NOT NULL, clips INTEGER NOT NULL, distance_m DOUBLE PRECISION NOT NULL,"
                       " duration_ms BIGINT NOT NULL, top_speed INTEGER NOT NULL, events INTEGER NOT NULL)")
            .arg(id),
        QStringLiteral("CREATE INDEX IF NOT EXISTS trips_start ON trips (start_ms)"),
    };
    if (isPostgres()) {
        // pos repeats lon and lat as one point, longitude being x, because the index that serves
        // the box search works on points.
        statements << QStringLiteral("CREATE TABLE IF NOT EXISTS fixes (id BIGSERIAL PRIMARY KEY, clip_id BIGINT NOT NULL,"
                                     " time_ms INTEGER NOT NULL, speed INTEGER NOT NULL, lat DOUBLE PRECISION NOT NULL,"
                                     " lon DOUBLE PRECISION NOT NULL, pos point NOT NULL)")
                   << QStringLiteral("CREATE INDEX IF NOT EXISTS fixes_pos ON fixes USING gist (pos)")
                   << QStringLiteral("CREATE INDEX IF NOT EXISTS fixes_clip ON fixes (clip_id)");
    } else {
        // The auxiliary columns ride along in the R*Tree; the box itself is
        // kept in 32-bit floats rounded outwards, the exact place in lat, lon.
        statements << QStringLiteral("CREATE VIRTUAL TABLE IF NOT EXISTS fix_index USING rtree(id, min_lat, max_lat,"
                                     " min_lon, max_lon, +clip_id INTEGER, +time_ms INTEGER, +speed INTEGER,"
                                     " +lat REAL, +lon REAL)");
    }
    // Both databases can roll back CREATE TABLE, so a failure part way leaves no half-made schema
    // behind.
    if (!begin())
        return false;
    // Two computers opening a new shared library at once create it once.
    if (isPostgres() && !exec(QStringLiteral("SELECT pg_advisory_xact_lock(731)"))) {
        rollback();
        return false;
    }
    for (const QString& s : statements) {
        if (!exec(s)) {
            rollback();
            return false;
        }
    }
    if (isPostgres() && !setUpGeography()) {
        rollback();
        return false;
    }
    QSqlQuery q(QSqlDatabase::database(connection, false));
    q.prepare(QStringLiteral("INSERT INTO library_meta (key, value) VALUES ('schema', :v) ON CONFLICT DO NOTHING"));
    q.bindValue(QStringLiteral(":v"), QString::number(kSchemaVersion));
    if (!q.exec()) {
        fail(QStringLiteral("library_meta"), q.lastError().text());
        rollback();
        return false;
    }
    return commit();
}

bool LibraryIndex::setUpGeography()
{
    // Where the server has PostGIS, every fix also holds a geography point:
    // radius searches then measure on the spheroid with ST_DWithin, through
    // its own GiST index. Without it (not installed, or this role may not
    // create extensions) the plain points serve, as they do for the areas.
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    QSqlQuery q(db);
    // True only when the query runs and its first row says so; an error counts as no.
    const auto one = [&](const QString& sql) { return q.exec(sql) && q.next() && q.value(0).toBool(); };
    // PostGIS may be installed, may be installable by this role, or neither. In the last case the
    // method still returns true, with geography left false, and the plain points are used.
    if (!one(QStringLiteral("SELECT EXISTS (SELECT 1 FROM pg_extension WHERE extname = 'postgis')"))) {
        if (!one(QStringLiteral("SELECT EXISTS (SELECT 1 FROM pg_available_extensions WHERE name = 'postgis')")))
            return true;
        // A refusal leaves the transaction usable: the savepoint takes it back.
        if (!exec(QStringLiteral("SAVEPOINT postgis")))
            return false;
        if (!q.exec(QStringLiteral("CREATE EXTENSION IF NOT EXISTS postgis")))
            return exec(QStringLiteral("ROLLBACK TO SAVEPOINT postgis"));
        if (!exec(QStringLiteral("RELEASE SAVEPOINT postgis")))
            return false;
    }
    // The CREATE TABLE for fixes has no geog column, so a new library gets it here as well; its
    // UPDATE then finds no rows.
    if (!one(QStringLiteral("SELECT EXISTS (SELECT 1 FROM information_schema.columns WHERE table_schema = current_schema()"
                            " AND table_name = 'fixes' AND column_name = 'geog')"))) {
        // A library made before PostGIS came gets the column and its points now, once.
        if (!exec(QStringLiteral("ALTER TABLE fixes ADD COLUMN geog geography(Point, 4326)"))
            || !exec(QStringLiteral("UPDATE fixes SET geog = ST_SetSRID(ST_MakePoint(lon, lat), 4326)::geography")))
            return false;
    }
    if (!exec(QStringLiteral("CREATE INDEX IF NOT EXISTS fixes_geog ON fixes USING gist (geog)")))
        return false;
    // insertFixes() and fixPlaceSelect() write SQL that names geog once this is set, so it is set
    // only after the column and its index are in place.
    geography = true;
    return true;
}

// A file under the library folder is stored relative to it and any other in full, so rows stay
// usable when the whole folder moves. With the folder /lib, /lib/a/b.ts becomes a/b.ts, while
// /lib2/b.ts stays whole because the compare includes the slash.
QString LibraryIndex::storedPath(const QString& absolutePath) const
{
    const QString clean = QDir::cleanPath(QFileInfo(absolutePath).absoluteFilePath());
    if (clean.startsWith(folder + QLatin1Char('/')))
        return clean.mid(folder.size() + 1);
    return clean;
}

// Reverses storedPath(): a leading slash marks a path that was kept in full.
QString LibraryIndex::absolutePath(const QString& storedPath) const
{
    if (storedPath.startsWith(QLatin1Char('/')))
        return storedPath;
    return folder + QLatin1Char('/') + storedPath;
}

// Writes a clip's fixes in multi-row statements and, on SQLite, hands back the first id of their
// run; on PostgreSQL firstFixId stays 0. It must run inside the caller's transaction: the SQLite
// ids follow from the current maximum, and a writer coming between that read and the insert would
// take the same ones.
bool LibraryIndex::insertFixes(qint64 clipId, const QVector<FixRow>& fixes, qint64& firstFixId)
{
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    firstFixId = 0;
    if (fixes.isEmpty())
        return true;
    qint64 nextId = 0;
    if (!isPostgres()) {
        // Ids in one run per clip, so its fixes can be found again by id
        // (the R*Tree looks rows up by id alone). Writers are serialised.
        QSqlQuery q(db);
        // fix_index_rowid is the R*Tree's own bookkeeping table, with one row per entry. If the
        // highest id is 41, a clip with 20 fixes gets 42 to 61; in an empty index the first id is
        // 1.
        if (!q.exec(QStringLiteral("SELECT coalesce(max(rowid), 0) FROM fix_index_rowid")) || !q.next())
            return fail(QStringLiteral("fix ids"), q.lastError().text());
        nextId = q.value(0).toLongLong() + 1;
        firstFixId = nextId;
    }
    // Builds the INSERT for a given number of rows. The placeholders are bound by position, so
    // each of the three column layouts must match the order of the bindings in the loop below.
    auto statement = [this](int rows) {
        QString sql = geography    ? QStringLiteral("INSERT INTO fixes (clip_id, time_ms, speed, lat, lon, pos, geog) VALUES ")
                      : isPostgres() ? QStringLiteral("INSERT INTO fixes (clip_id, time_ms, speed, lat, lon, pos) VALUES ")
                                     : QStringLiteral("INSERT INTO fix_index (id, min_lat, max_lat, min_lon, max_lon,"
                                                      " clip_id, time_ms, speed, lat, lon) VALUES ");
        const QString row = geography    ? QStringLiteral("(?, ?, ?, ?, ?, point(?, ?), ST_SetSRID(ST_MakePoint(?, ?), 4326)::geography)")
                            : isPostgres() ? QStringLiteral("(?, ?, ?, ?, ?, point(?, ?))")
                                           : QStringLiteral("(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        for (int i = 0; i < rows; ++i)
            sql += (i ? QStringLiteral(", ") : QString()) + row;
        return sql;
    };
    const int perStatement = isPostgres() ? kPostgresFixesPerStatement : kSqliteFixesPerStatement;
    // One prepared statement serves all full groups, and just a remainder needs its own. On SQLite
    // 20 fixes go in as 8, 8 and 4: full is prepared once and run twice, part is run once. On
    // PostgreSQL 250 fixes go in as 100, 100 and 50.
    QSqlQuery full(db);
    bool fullPrepared = false;
    for (qsizetype at = 0; at < fixes.size(); at += perStatement) {
        const int rows = int(qMin<qsizetype>(perStatement, fixes.size() - at));
        QSqlQuery part(db);
        QSqlQuery& q = rows == perStatement ? full : part;
        if (rows == perStatement && !fullPrepared) {
            if (!full.prepare(statement(rows)))
                return fail(QStringLiteral("fixes"), full.lastError().text());
            fullPrepared = true;
        } else if (rows != perStatement && !part.prepare(statement(rows))) {
            return fail(QStringLiteral("fixes"), part.lastError().text());
        }
        // The position runs on through all rows of the statement: 7 values a row for plain
        // PostgreSQL, 9 with geography, 10 for SQLite.
        int v = 0;
        for (int i = 0; i < rows; ++i) {
            const FixRow& f = fixes[at + i];
            if (isPostgres()) {
                q.bindValue(v++, clipId);
                q.bindValue(v++, f.timeMs);
                q.bindValue(v++, f.speedKmh);
                q.bindValue(v++, f.latitude);
                q.bindValue(v++, f.longitude);
                // point() and ST_MakePoint() take x before y, so longitude comes first here,
                // whereas the lat and lon columns just above are bound latitude first.
                q.bindValue(v++, f.longitude);
                q.bindValue(v++, f.latitude);
                if (geography) {
                    q.bindValue(v++, f.longitude);
                    q.bindValue(v++, f.latitude);
                }
            } else {
                q.bindValue(v++, nextId++);
                // A fix has no extent, so minimum and maximum of each axis get the same value. The
                // exact latitude and longitude follow at the end of the row.
                q.bindValue(v++, f.latitude);
                q.bindValue(v++, f.latitude);
                q.bindValue(v++, f.longitude);
                q.bindValue(v++, f.longitude);
                q.bindValue(v++, clipId);
                q.bindValue(v++, f.timeMs);
                q.bindValue(v++, f.speedKmh);
                q.bindValue(v++, f.latitude);
                q.bindValue(v++, f.longitude);
            }
        }
        if (!q.exec())
            return fail(QStringLiteral("fixes"), q.lastError().text());
    }
    return true;
}

// One prepared statement is run once per mark, so a clip without marks writes nothing. The time
// stored here is what search() gives as the place of an event hit within the clip.
bool LibraryIndex::insertMarks(qint64 clipId, const QVector<EventMark>& marks)
{
    QSqlQuery q(QSqlDatabase::database(connection, false));
    if (!q.prepare(QStringLiteral("INSERT INTO marks (clip_id, kind, time_ms, magnitude) VALUES (?, ?, ?, ?)")))
        return fail(QStringLiteral("marks"), q.lastError().text());
    for (const EventMark& m : marks) {
        q.bindValue(0, clipId);
        q.bindValue(1, int(m.kind));
        q.bindValue(2, m.timeMs);
        q.bindValue(3, m.magnitudeG);
        if (!q.exec())
            return fail(QStringLiteral("marks"), q.lastError().text());
    }
    return true;
}

// Removes a clip's marks and fixes but leaves its row. On SQLite the fixes are located through
// first_fix and fix_count in that row, so replaceFacts() must call this before its UPDATE sets
// both to 0; otherwise the old fixes would stay in the index and still turn up in searches.
bool LibraryIndex::deleteDetails(qint64 clipId)
{
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    QSqlQuery q(db);
    q.prepare(QStringLiteral("DELETE FROM marks WHERE clip_id = ?"));
    q.bindValue(0, clipId);
    if (!q.exec())
        return fail(QStringLiteral("marks"), q.lastError().text());
    if (isPostgres()) {
        q.prepare(QStringLiteral("DELETE FROM fixes WHERE clip_id = ?"));
        q.bindValue(0, clipId);
        return q.exec() || fail(QStringLiteral("fixes"), q.lastError().text());
    }
    q.prepare(QStringLiteral("SELECT first_fix, fix_count FROM clips WHERE id = ?"));
    q.bindValue(0, clipId);
    if (!q.exec() || !q.next())
        return fail(QStringLiteral("fixes"), q.lastError().text());
    const qint64 first = q.value(0).toLongLong();
    const int count = q.value(1).toInt();
    QSqlQuery del(db);
    del.prepare(QStringLiteral("DELETE FROM fix_index WHERE id = ?"));
    // The ids have no gaps, so first 42 and count 20 delete 42 to 61, each by direct lookup.
    // Selecting by clip_id instead would read the whole tree, as auxiliary columns cannot be
    // indexed.
    for (int i = 0; i < count; ++i) {
        del.bindValue(0, first + i);
        if (!del.exec())
            return fail(QStringLiteral("fixes"), del.lastError().text());
    }
    return true;
}

// Needs r.id, which recordClip() gets from its INSERT, and the first id from insertFixes(), so it
// comes after both. A clip without fixes keeps the 0 and 0 set by the table's defaults or by
// replaceFacts().
bool LibraryIndex::storeFixIds(const ClipRecord& r, qint64 firstFix)
{
    // SQLite finds a clip's fixes again by their run of ids.
    if (isPostgres() || r.facts.fixes.isEmpty())
        return true;
    QSqlQuery u(QSqlDatabase::database(connection, false));
    u.prepare(QStringLiteral("UPDATE clips SET first_fix = ?, fix_count = ? WHERE id = ?"));
    u.bindValue(0, firstFix);
    u.bindValue(1, int(r.facts.fixes.size()));
    u.bindValue(2, r.id);
    return u.exec() || fail(QStringLiteral("fixes"), u.lastError().text());
}

// Outside a batch, the row, its fixes, its marks and the id run are stored together or not at all.
// r.id is set to the new row, or to the row already holding the same content when the answer is
// SameContent.
LibraryIndex::Recorded LibraryIndex::recordClip(ClipRecord& r)
{
    if (!open() || !begin())
        return Recorded::Failed;
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    QSqlQuery q(db);
    // A taken hash or path does not make this statement fail: ON CONFLICT DO NOTHING skips the
    // insert, and RETURNING then yields no row. An id comes back only for a row that was really
    // added.
    q.prepare(QStringLiteral(
        "INSERT INTO clips (path, hash, size, modified_ms, source_name, status, start_ms, length_ms, cameras, kind,"
        " distance_m, top_speed, top_speed_at, events) VALUES (:path, :hash, :size, :mtime, :source, :status, :start,"
        " :length, :cameras, :kind, :distance, :top, :topat, :events) ON CONFLICT DO NOTHING RETURNING id"));
    q.bindValue(QStringLiteral(":path"), r.path);
    q.bindValue(QStringLiteral(":source"), r.sourceName);
    bindFacts(q, r);
    if (!q.exec()) {
        fail(QStringLiteral("recording %1").arg(r.path), q.lastError().text());
        rollback();
        return Recorded::Failed;
    }
    if (!q.next()) {
        // The hash (or the path) is taken: by whom tells what happened.
        rollback();
        // The hash is asked for first, so a clip whose hash and path are both taken counts as
        // SameContent. A path that holds different content is a failure.
        if (const std::optional<ClipRecord> same = clipWithHash(r.hash)) {
            r.id = same->id;
            return Recorded::SameContent;
        }
        fail(QStringLiteral("recording %1").arg(r.path), QStringLiteral("another clip is recorded at that path"));
        return Recorded::Failed;
    }
    r.id = q.value(0).toLongLong();
    // The INSERT counts as running until its returned row is done with, and SQLite refuses a
    // COMMIT while a writing statement is still open.
    q.finish();
    qint64 firstFix = 0;
    if (!insertFixes(r.id, r.facts.fixes, firstFix) || !insertMarks(r.id, r.facts.marks)) {
        rollback();
        return Recorded::Failed;
    }
    if (!storeFixIds(r, firstFix)) {
        rollback();
        return Recorded::Failed;
    }
    if (!commit()) {
        rollback();
        return Recorded::Failed;
    }
    return Recorded::Added;
}

// Rewrites the clip named by r.id from the record, including hash, size and status; path, source
// name and trip_id keep their stored values. The order matters: the old details go while the row
// still holds their id run, the UPDATE clears that run, and storeFixIds() writes the new one.
bool LibraryIndex::replaceFacts(ClipRecord& r)
{
    if (!open() || !begin())
        return false;
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    if (!deleteDetails(r.id)) {
        rollback();
        return false;
    }
    QSqlQuery q(db);
    q.prepare(QStringLiteral(
        "UPDATE clips SET hash = :hash, size = :size, modified_ms = :mtime, status = :status, start_ms = :start,"
        " length_ms = :length, cameras = :cameras, kind = :kind, distance_m = :distance, top_speed = :top,"
        " top_speed_at = :topat, events = :events, first_fix = 0, fix_count = 0 WHERE id = :id"));
    bindFacts(q, r);
    q.bindValue(QStringLiteral(":id"), r.id);
    qint64 firstFix = 0;
    if (!q.exec() || !insertFixes(r.id, r.facts.fixes, firstFix) || !insertMarks(r.id, r.facts.marks)) {
        // insertFixes() and insertMarks() have set a message of their own; it is replaced only
        // when the UPDATE in q was what failed, or when there is no message at all.
        if (error.isEmpty() || q.lastError().isValid())
            fail(QStringLiteral("updating %1").arg(r.path), q.lastError().text());
        rollback();
        return false;
    }
    if (!storeFixIds(r, firstFix)) {
        rollback();
        return false;
    }
    return commit();
}

// A single UPDATE commits by itself, or becomes part of a batch that is open. An id that no row
// has changes nothing and still returns true.
bool LibraryIndex::setStatus(qint64 id, ClipStatus status)
{
    if (!open())
        return false;
    QSqlQuery q(QSqlDatabase::database(connection, false));
    q.prepare(QStringLiteral("UPDATE clips SET status = ? WHERE id = ?"));
    q.bindValue(0, int(status));
    q.bindValue(1, id);
    return q.exec() || fail(QStringLiteral("status"), q.lastError().text());
}

// At most one row can match, as the hash is unique. No match and a failed query both come back
// empty.
std::optional<ClipRecord> LibraryIndex::clipWithHash(const QString& hash)
{
    if (!open())
        return std::nullopt;
    QSqlQuery q(QSqlDatabase::database(connection, false));
    q.prepare(QStringLiteral("SELECT %1 FROM clips c WHERE c.hash = ?").arg(QLatin1String(kClipColumns)));
    q.bindValue(0, hash);
    if (!q.exec() || !q.next())
        return std::nullopt;
    return clipFromQuery(q);
}

// Expects the path as storedPath() writes it; the absolute path of a file inside the library
// folder would not match.
std::optional<ClipRecord> LibraryIndex::clipAtPath(const QString& storedPath)
{
    if (!open())
        return std::nullopt;
    QSqlQuery q(QSqlDatabase::database(connection, false));
    q.prepare(QStringLiteral("SELECT %1 FROM clips c WHERE c.path = ?").arg(QLatin1String(kClipColumns)));
    q.bindValue(0, storedPath);
    if (!q.exec() || !q.next())
        return std::nullopt;
    return clipFromQuery(q);
}

// Judges by name, size and time alone, so no file content has to be read or hashed. Several clips
// may share all three, so the matches are tried until one is found on disk.
bool LibraryIndex::knowsSource(const QString& name, qint64 size, qint64 modifiedMs)
{
    if (!open())
        return false;
    QSqlQuery q(QSqlDatabase::database(connection, false));
    q.prepare(QStringLiteral("SELECT c.path FROM clips c WHERE c.source_name = ? AND c.size = ? AND c.modified_ms = ?"
                             " AND c.status = 0"));
    q.bindValue(0, name);
    q.bindValue(1, size);
    q.bindValue(2, modifiedMs);
    if (!q.exec())
        return false;
    // The recorded file must still be there: a clip deleted from the library comes back.
    while (q.next()) {
        const QFileInfo f(absolutePath(q.value(0).toString()));
        // The size is compared on disk too, so a library file that has since been shortened does
        // not count as present.
        if (f.isFile() && f.size() == size)
            return true;
    }
    return false;
}

// Lists the clips below a folder, those in its subfolders included, or the whole library when the
// folder is empty. An empty list can also mean a failure, in which case error is set.
QVector<ClipRecord> LibraryIndex::clipsIn(const QString& storedFolder)
{
    QVector<ClipRecord> out;
    if (!open())
        return out;
    QSqlQuery q(QSqlDatabase::database(connection, false));
    q.setForwardOnly(true);
    if (storedFolder.isEmpty()) {
        q.prepare(QStringLiteral("SELECT %1 FROM clips c ORDER BY c.path").arg(QLatin1String(kClipColumns)));
    } else {
        // A prefix compare, not LIKE: folder names may hold % and _.
        q.prepare(QStringLiteral("SELECT %1 FROM clips c WHERE substr(c.path, 1, ?) = ? ORDER BY c.path")
                      .arg(QLatin1String(kClipColumns)));
        // The added slash keeps trip1 from matching trip10/a.ts. For trip1 the two parameters are
        // 6, the length of the prefix, and trip1/ itself.
        const QString prefix = storedFolder + QLatin1Char('/');
        q.bindValue(0, int(prefix.size()));
        q.bindValue(1, prefix);
    }
    if (!q.exec()) {
        fail(QStringLiteral("clips"), q.lastError().text());
        return out;
    }
    while (q.next())
        out.append(clipFromQuery(q));
    return out;
}

// Derives all trips afresh: clips with a start time are read in order, splitTrips() groups them,
// and each group becomes a row whose id is written back to its clips. An id obtained before a
// rebuild may name another trip afterwards, or none.
bool LibraryIndex::rebuildTrips()
{
    if (!open() || !begin())
        return false;
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    // This mode still lets others read trips but makes a second rebuild wait. Two running at once
    // could each add a full set of trips.
    if (isPostgres() && !exec(QStringLiteral("LOCK TABLE trips IN EXCLUSIVE MODE"))) {
        rollback();
        return false;
    }
    struct Row {
        qint64 start, length;
        double distance;
        int top, events;
    };
    // Both lists are filled in step, so the positions in a TripRange fit either of them.
    QVector<Row> rows;
    QVector<TripSpan> spans;
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral("SELECT start_ms, length_ms, distance_m, top_speed, events FROM clips"
                                   " WHERE start_ms IS NOT NULL ORDER BY start_ms, path"))) {
            fail(QStringLiteral("trips"), q.lastError().text());
            rollback();
            return false;
        }
        while (q.next()) {
            const Row r{ q.value(0).toLongLong(), q.value(1).toLongLong(), q.value(2).toDouble(), q.value(3).toInt(),
                         q.value(4).toInt() };
            rows.append(r);
            // A negative length means it is unknown, so the span gets no length instead of one
            // that ends before it starts.
            spans.append(TripSpan{ r.start, r.length >= 0 ? std::optional<qint64>(r.length) : std::nullopt });
        }
    }
    // Clips without a start time take no part in the loop below; clearing trip_id everywhere
    // leaves them in no trip.
    if (!exec(QStringLiteral("DELETE FROM trips")) || !exec(QStringLiteral("UPDATE clips SET trip_id = NULL"))) {
        rollback();
        return false;
    }
    QSqlQuery ins(db), upd(db);
    ins.prepare(QStringLiteral("INSERT INTO trips (day, start_ms, end_ms, clips, distance_m, duration_ms, top_speed, events)"
                               " VALUES (?, ?, ?, ?, ?, ?, ?, ?) RETURNING id"));
    // A trip's clips are exactly those starting within its first and last
    // start: equal starts always continue a trip.
    upd.prepare(QStringLiteral("UPDATE clips SET trip_id = ? WHERE start_ms >= ? AND start_ms <= ?"));
    for (const TripRange& t : splitTrips(spans)) {
        TripRecord trip;
        trip.startMs = rows[t.first].start;
        trip.endMs = rows[t.last].start + qMax<qint64>(0, rows[t.last].length);
        // The last index is included. The end is the latest end among the clips, not that of the
        // last one: a clip starting at 0 and lasting 180000 ms ends after one starting at 60000
        // and lasting 60000. An unknown length counts as 0.
        for (int i = t.first; i <= t.last; ++i) {
            trip.distanceM += rows[i].distance;
            trip.topSpeedKmh = qMax(trip.topSpeedKmh, rows[i].top);
            trip.events += rows[i].events;
            trip.endMs = qMax(trip.endMs, rows[i].start + qMax<qint64>(0, rows[i].length));
        }
        trip.clips = t.count();
        trip.durationMs = trip.endMs - trip.startMs;
        const QDate day = QDateTime::fromMSecsSinceEpoch(trip.startMs, QTimeZone::utc()).date();
        ins.bindValue(0, day.toString(Qt::ISODate));
        ins.bindValue(1, trip.startMs);
        ins.bindValue(2, trip.endMs);
        ins.bindValue(3, trip.clips);
        ins.bindValue(4, trip.distanceM);
        ins.bindValue(5, trip.durationMs);
        ins.bindValue(6, trip.topSpeedKmh);
        ins.bindValue(7, trip.events);
        if (!ins.exec() || !ins.next()) {
            fail(QStringLiteral("trips"), ins.lastError().text());
            rollback();
            return false;
        }
        const qint64 tripId = ins.value(0).toLongLong();
        ins.finish();
        upd.bindValue(0, tripId);
        upd.bindValue(1, rows[t.first].start);
        upd.bindValue(2, rows[t.last].start);
        if (!upd.exec()) {
            fail(QStringLiteral("trips"), upd.lastError().text());
            rollback();
            return false;
        }
    }
    return commit();
}

// Returns the trips that start on the given days, both included; a bound that is not given is
// open. A trip running past midnight belongs to the day it started on.
QVector<TripRecord> LibraryIndex::trips(std::optional<QDate> from, std::optional<QDate> to)
{
    QVector<TripRecord> out;
    if (!open())
        return out;
    QSqlQuery q(QSqlDatabase::database(connection, false));
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT id, day, start_ms, end_ms, clips, distance_m, duration_ms, top_speed, events FROM trips"
                             " WHERE start_ms >= ? AND start_ms < ? ORDER BY start_ms"));
    q.bindValue(0, from ? dayStartMs(*from) : std::numeric_limits<qint64>::min());
    // The bound is the midnight after the last day and is itself excluded, so that day is covered
    // in full.
    q.bindValue(1, to ? dayStartMs(to->addDays(1)) : std::numeric_limits<qint64>::max());
    if (!q.exec()) {
        fail(QStringLiteral("trips"), q.lastError().text());
        return out;
    }
    while (q.next()) {
        TripRecord t;
        t.id = q.value(0).toLongLong();
        t.day = QDate::fromString(q.value(1).toString(), Qt::ISODate);
        t.startMs = q.value(2).toLongLong();
        t.endMs = q.value(3).toLongLong();
        t.clips = q.value(4).toInt();
        t.distanceM = q.value(5).toDouble();
        t.durationMs = q.value(6).toLongLong();
        t.topSpeedKmh = q.value(7).toInt();
        t.events = q.value(8).toInt();
        out.append(t);
    }
    return out;
}

// trip_id is as fresh as the last rebuildTrips(), so clips recorded since then do not appear.
// Clips with equal starts are ordered by path, which keeps the order stable.
QVector<ClipRecord> LibraryIndex::clipsOfTrip(qint64 tripId)
{
    QVector<ClipRecord> out;
    if (!open())
        return out;
    QSqlQuery q(QSqlDatabase::database(connection, false));
    q.prepare(QStringLiteral("SELECT %1 FROM clips c WHERE c.trip_id = ? ORDER BY c.start_ms, c.path")
                  .arg(QLatin1String(kClipColumns)));
    q.bindValue(0, tripId);
    if (!q.exec())
        return out;
    while (q.next())
        out.append(clipFromQuery(q));
    return out;
}

// Builds the SELECT for the fixes inside one part of a place search. The placeholders carry the
// part's number, such as :s0 and :s1, so that several parts fit into one statement; search() must
// bind exactly these names.
QString LibraryIndex::fixPlaceSelect(int part, bool near) const
{
    const QString n = QString::number(part);
    QString sql;
    // Each form can use a spatial index: fixes_pos answers the test for a point in a box, and the
    // R*Tree the overlap test, where two ranges meet if each begins before the other ends.
    if (isPostgres())
        sql = QStringLiteral("SELECT clip_id, time_ms FROM fixes WHERE pos <@ box(point(:w%1, :s%1), point(:e%1, :n%1))").arg(n);
    else
        sql = QStringLiteral("SELECT clip_id, time_ms FROM fix_index WHERE min_lat <= :n%1 AND max_lat >= :s%1"
                             " AND min_lon <= :e%1 AND max_lon >= :w%1")
                  .arg(n);
    if (near && geography)
        sql += QStringLiteral(" AND ST_DWithin(geog, ST_SetSRID(ST_MakePoint(:clon%1, :clat%1), 4326)::geography, :r%1)").arg(n);
    else if (near)
        // Flat-earth distance around the centre: well inside 1 % for the
        // radii a search takes, and plain arithmetic on both servers.
        sql += QStringLiteral(" AND ((lat - :clat%1) * (lat - :clatb%1) + (lon - :clon%1) * (lon - :clonb%1) * :k%1) <= :r%1").arg(n);
    return sql;
}

// Gathers the conditions as joined subqueries and WHERE terms, then binds the values under the
// same tests, so a term added in the first half needs its bindValue() in the second. A clip must
// meet all conditions, though not at the same moment. After a success error is empty, which tells
// a search without hits from a failed one.
QVector<SearchHit> LibraryIndex::search(const LibraryQuery& query)
{
    QVector<SearchHit> out;
    if (!open())
        return out;
    QString from = QStringLiteral("clips c");
    QStringList where;
    // The time within the clip that a hit points to: the first fix in the place, else the first
    // mark of the event kind, else the moment of top speed, else -1 for none.
    QString at = QStringLiteral("-1");
    // The place as boxes within -180..180 (two where it crosses the 180th
    // meridian), each with the circle's centre as seen from its side.
    QVector<PlacePart> parts;
    if (query.box)
        parts = partsOfBox(*query.box);
    if (query.near)
        parts = query.box ? intersectParts(parts, partsOfCircle(*query.near)) : partsOfCircle(*query.near);
    const bool place = query.box || query.near;
    // Without parts the subquery below would have no SELECT in it, so the search ends here as a
    // success without hits.
    if (place && parts.isEmpty()) {
        error.clear();
        return out; // the circle and the area do not meet
    }
    if (place) {
        QStringList selects;
        for (int i = 0; i < parts.size(); ++i)
            selects << fixPlaceSelect(i, query.near.has_value());
        // Grouping leaves one row per clip with its earliest time, so a clip with hundreds of
        // fixes in the place gives one hit, and a fix found through two parts is not counted
        // twice.
        const QString fixes = QStringLiteral("SELECT clip_id, min(time_ms) AS at FROM (%1) f GROUP BY clip_id")
                                  .arg(selects.join(QStringLiteral(" UNION ALL ")));
        from += QStringLiteral(" JOIN (%1) p ON p.clip_id = c.id").arg(fixes);
        at = QStringLiteral("p.at");
    }
    if (query.event) {
        from += QStringLiteral(" JOIN (SELECT clip_id, min(time_ms) AS at FROM marks WHERE kind = :kind GROUP BY clip_id) m"
                               " ON m.clip_id = c.id");
        if (!place)
            at = QStringLiteral("m.at");
    }
    // A clip without a start time has NULL here and fails either comparison, so a search limited
    // by day leaves it out.
    if (query.fromDay)
        where << QStringLiteral("c.start_ms >= :from");
    if (query.toDay)
        where << QStringLiteral("c.start_ms < :to");
    if (query.speedAboveKmh) {
        where << QStringLiteral("c.top_speed > :speed");
        if (!place && !query.event)
            at = QStringLiteral("c.top_speed_at");
    }
    // False sorts before true, so clips without a start come last on both servers; left to
    // themselves, SQLite puts NULLs first and PostgreSQL last.
    const QString sql = QStringLiteral("SELECT %1, %2 FROM %3%4 ORDER BY c.start_ms IS NULL, c.start_ms, c.path LIMIT :limit")
                            .arg(QLatin1String(kClipColumns), at, from,
                                 where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND ")));
    QSqlQuery q(QSqlDatabase::database(connection, false));
    q.setForwardOnly(true);
    if (!q.prepare(sql)) {
        fail(QStringLiteral("search"), q.lastError().text());
        return out;
    }
    for (int i = 0; i < parts.size(); ++i) {
        const PlacePart& part = parts[i];
        const QString n = QString::number(i);
        q.bindValue(QStringLiteral(":s") + n, part.south);
        q.bindValue(QStringLiteral(":w") + n, part.west);
        q.bindValue(QStringLiteral(":n") + n, part.north);
        q.bindValue(QStringLiteral(":e") + n, part.east);
        if (!query.near)
            continue;
        const PlaceCircle& c = *query.near;
        q.bindValue(QStringLiteral(":clat") + n, c.latitude);
        // ST_DWithin measures around the globe in metres, so it takes the true centre and radius.
        // The flat formula below works in degrees and needs the centre shifted to the part's side.
        if (geography) {
            q.bindValue(QStringLiteral(":clon") + n, c.longitude);
            q.bindValue(QStringLiteral(":r") + n, c.radiusM);
            continue;
        }
        // The flat test compares squares of degrees, which spares a root in SQL. At latitude 60
        // with a radius of 0.1 degrees, k is 0.25 and r * r is 0.01; a fix 0.2 degrees due east
        // gives 0.04 * 0.25 = 0.01 and lies just on the edge.
        const double cosLat = std::cos(c.latitude * M_PI / 180.0);
        const double r = c.radiusM / kMetresPerDegree;
        q.bindValue(QStringLiteral(":clatb") + n, c.latitude);
        q.bindValue(QStringLiteral(":clon") + n, part.centreLongitude);
        q.bindValue(QStringLiteral(":clonb") + n, part.centreLongitude);
        q.bindValue(QStringLiteral(":k") + n, cosLat * cosLat);
        q.bindValue(QStringLiteral(":r") + n, r * r);
    }
    if (query.event)
        q.bindValue(QStringLiteral(":kind"), int(*query.event));
    if (query.fromDay)
        q.bindValue(QStringLiteral(":from"), dayStartMs(*query.fromDay));
    if (query.toDay)
        q.bindValue(QStringLiteral(":to"), dayStartMs(query.toDay->addDays(1)));
    if (query.speedAboveKmh)
        q.bindValue(QStringLiteral(":speed"), *query.speedAboveKmh);
    // A limit of 0 or less is raised to 1.
    q.bindValue(QStringLiteral(":limit"), qMax(1, query.limit));
    if (!q.exec()) {
        fail(QStringLiteral("search"), q.lastError().text());
        return out;
    }
    while (q.next()) {
        SearchHit hit;
        hit.clip = clipFromQuery(q);
        hit.atMs = q.value(16).toInt();
        hit.absolutePath = absolutePath(hit.clip.path);
        out.append(hit);
    }
    error.clear();
    return out;
}

// Returns -1 on failure, so that 0 can mean an empty library.
qint64 LibraryIndex::clipCount()
{
    if (!open())
        return -1;
    QSqlQuery q(QSqlDatabase::database(connection, false));
    return q.exec(QStringLiteral("SELECT count(*) FROM clips")) && q.next() ? q.value(0).toLongLong() : -1;
}

// On SQLite this counts the R*Tree's plain bookkeeping table, which has one row per fix, instead
// of walking the virtual table. As with clipCount(), -1 means failure.
qint64 LibraryIndex::fixCount()
{
    if (!open())
        return -1;
    QSqlQuery q(QSqlDatabase::database(connection, false));
    return q.exec(isPostgres() ? QStringLiteral("SELECT count(*) FROM fixes") : QStringLiteral("SELECT count(*) FROM fix_index_rowid"))
                   && q.next()
               ? q.value(0).toLongLong()
               : -1;
}
