// bench_library [--clips N] [--fixes-per-clip N] [--runs N] [--database SETTING] [--keep DIR]
// Fills an index with synthetic clips (3-minute drives in a 200 km square,
// one fix a second, a few marks) through LibraryIndex::recordClip, then times
// each search kind: min and median of the runs, in ms. The aim is a median of
// at most 50 ms per search at 100,000 clips and 18 million fixes.
#include "library/library_index.h"
#include "search_timing.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimeZone>

#include <cstdio>
#include <vector>


// Measures searches on a large index without any clip files: main makes up the records, drives and
// marks included, and stores them in batches, then rebuilds the trips and runs the query kinds. An
// index that already holds enough clips is searched as it is, which lets --keep spare later runs
// the filling. The trips are rebuilt after the last batch and before the trip searches that read
// them. The generator has a fixed seed, and the places and days searched are computed from the run
// number.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int clips = 100000, perClip = 180, runs = 21;
    QString database, keep;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--clips"))
            clips = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--fixes-per-clip"))
            perClip = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--runs"))
            runs = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--database"))
            database = args[i + 1];
        else if (args[i] == QLatin1String("--keep"))
            keep = args[i + 1];
    }
    QTemporaryDir tmp;
    const QString folder = keep.isEmpty() ? tmp.path() : keep;
    LibraryIndex index(folder, database);
    if (!index.open()) {
        std::fprintf(stderr, "%s\n", qPrintable(index.errorString()));
        return 1;
    }

    QRandomGenerator random(731);
    const qint64 firstDay = QDateTime(QDate(2024, 1, 1), QTime(0, 0), QTimeZone::utc()).toMSecsSinceEpoch();
    const double lat0 = 37.0, lon0 = 126.5; // a 1.8 x 2.3 degree square
    QElapsedTimer fill;
    fill.start();
    if (index.clipCount() < clips) {
        index.beginBatch();
        qint64 start = firstDay;
        double lat = lat0 + 0.9, lon = lon0 + 1.1, heading = 0;
        for (int c = 0; c < clips; ++c) {
            // Trips of 1 to 20 clips, days apart now and then.
            if (random.bounded(10) == 0) {
                // A new trip, 1 to 35 hours later, opens on average every tenth clip.
                start += qint64(random.bounded(1, 36)) * 3600000;
                lat = lat0 + random.generateDouble() * 1.8;
                lon = lon0 + random.generateDouble() * 2.3;
            } else {
                // Within a trip the next clip follows the 180 s of the last one after a gap of
                // less than 5 s.
                start += 180000 + random.bounded(0, 5000);
            }
            ClipRecord r;
            // A thousand clips to a folder: clip 12345 becomes 12/REC_12345.mp4.
            r.path = QStringLiteral("%1/REC_%2.mp4").arg(c / 1000).arg(c);
            // The factor is odd, so different clip numbers give different products even modulo
            // 2^64, and no two clips share a hash. It is padded to 32 hex digits.
            r.hash = QStringLiteral("%1").arg(quint64(c) * 2654435761ull, 32, 16, QLatin1Char('0'));
            r.size = 300 << 20;
            r.modifiedMs = start;
            r.sourceName = QStringLiteral("REC_%1.mp4").arg(c);
            r.facts.startMs = start;
            r.facts.lengthMs = 180000;
            r.facts.cameras = 2;
            // One clip in thirty gets kind 2, and the same clips get the EventClip mark below, so
            // the two agree.
            r.facts.kind = random.bounded(30) == 0 ? 2 : 1;
            r.facts.readable = true;
            int top = 0;
            for (int s = 0; s < perClip; ++s) {
                if (s % 20 == 0)
                    heading += (random.generateDouble() - 0.5) * 1.2;
                // In km/h, from 30 to 139. The wave runs on across clips, and its peaks just pass
                // the limits of 135 to 137 searched for below, so those searches match few fixes.
                const int speed = 20 + int(60 + 50 * std::sin((c * perClip + s) / 300.0)) + random.bounded(0, 10);
                const double step = speed / 3.6 / 111195.0;
                lat = std::clamp(lat + step * std::cos(heading), lat0, lat0 + 1.8);
                lon = std::clamp(lon + step * std::sin(heading) / 0.79, lon0, lon0 + 2.3);
                r.facts.fixes.append(FixRow{ s * 1000, lat, lon, speed });
                // A strict comparison, so the time kept is the first at which the top speed was
                // reached.
                if (speed > top) {
                    top = speed;
                    r.facts.topSpeedKmh = speed;
                    r.facts.topSpeedAtMs = s * 1000;
                }
                // Each fix stands for one second, so its speed in m/s is also the metres driven:
                // 90 km/h adds 25.
                r.facts.distanceM += speed / 3.6;
            }
            if (r.facts.kind == 2)
                r.facts.marks.append(EventMark{ EventKind::EventClip, 0, 0 });
            if (random.bounded(20) == 0)
                r.facts.marks.append(EventMark{ EventKind::Acceleration, random.bounded(perClip) * 1000, 0.6 });
            if (index.recordClip(r) == LibraryIndex::Recorded::Failed) {
                std::fprintf(stderr, "%s\n", qPrintable(index.errorString()));
                return 1;
            }
            // Commits every 5000 clips to bound the size of a batch, and opens the next at once,
            // so the commit after the loop always has a batch to close, even an empty one.
            if ((c + 1) % 5000 == 0) {
                index.commitBatch();
                index.beginBatch();
                std::fprintf(stderr, "\r%d clips", c + 1);
            }
        }
        index.commitBatch();
        std::fprintf(stderr, "\n");
        QElapsedTimer trips;
        trips.start();
        // Timed on its own, but also part of the fill time printed next to it.
        index.rebuildTrips();
        std::printf("fill: %lld clips, %lld fixes in %.1f s (trips rebuilt in %.2f s)\n", index.clipCount(),
                    index.fixCount(), fill.elapsed() / 1000.0, trips.elapsed() / 1000.0);
    } else {
        std::printf("kept index: %lld clips, %lld fixes\n", index.clipCount(), index.fixCount());
    }

    // Places to search around, spread over the square.
    std::vector<std::pair<double, double>> places;
    // With the default 21 runs the last place is 38.5, 128.3. Up to i = 25 the places stay within
    // the square; beyond that they lie north of it, where there are no fixes.
    for (int i = 0; i < runs; ++i)
        places.emplace_back(lat0 + 0.3 + 0.06 * i, lon0 + 0.4 + 0.07 * i);
    // Start days wrap within 600 days of this one. The clips advance about 1.8 hours each on
    // average, so it takes some 8,000 of them to cover those days.
    const QDate first = QDate(2024, 1, 1);
    const std::vector<SearchKind> kinds = {
        { "date range, one week", [&](int i) { LibraryQuery q; q.fromDay = first.addDays(i * 31 % 600); q.toDay = q.fromDay->addDays(6); return q; } },
        { "place, 500 m radius", [&](int i) { LibraryQuery q; q.near = PlaceCircle{ places[i].first, places[i].second, 500 }; return q; } },
        { "visible area, 5 km", [&](int i) { LibraryQuery q; q.box = PlaceBox{ places[i].first, places[i].second, places[i].first + 0.045, places[i].second + 0.056 }; return q; } },
        { "speed above 135 km/h", [&](int i) { LibraryQuery q; q.speedAboveKmh = 135 + i % 3; return q; } },
        { "event: jolt", [&](int) { LibraryQuery q; q.event = EventKind::Acceleration; return q; } },
        { "event clips in a month", [&](int i) { LibraryQuery q; q.event = EventKind::EventClip; q.fromDay = first.addDays(i * 29 % 600); q.toDay = q.fromDay->addDays(30); return q; } },
        { "place and speed", [&](int i) { LibraryQuery q; q.near = PlaceCircle{ places[i].first, places[i].second, 2000 }; q.speedAboveKmh = 100; return q; } },
    };
    printSearchTimes(index, runs, kinds);
    // Steps the window by 31 days a run, so successive runs ask for different months.
    const SearchFigures t = timeSearch(runs, [&](int i) { return int(index.trips(first.addDays(i * 31 % 600), first.addDays(i * 31 % 600 + 30)).size()); });
    std::printf("%-26s %8.2f %8.2f %8.2f %8d\n", "trips of a month", t.minMs, t.medianMs, t.maxMs, t.hits);
    return 0;
}
