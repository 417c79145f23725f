#pragma once

// The library benches' timing: each search run a number of times, its min,
// median and max in ms and the hits of the last run.
#include "library/library_index.h"

#include <QElapsedTimer>

#include <cstdio>

#include <algorithm>
#include <functional>
#include <vector>

struct SearchFigures {
    double minMs, medianMs, maxMs;
    int hits;
};

inline SearchFigures timeSearch(int runs, const std::function<int(int)>& search)
{
    std::vector<double> ms;
    int hits = 0;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        hits = search(i);
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return { ms.front(), ms[ms.size() / 2], ms.back(), hits };
}

// A search to time: its name and the query of the i-th run.
struct SearchKind {
    const char* name;
    std::function<LibraryQuery(int)> query;
};

// The table of search times, one line a kind.
inline void printSearchTimes(LibraryIndex& index, int runs, const std::vector<SearchKind>& kinds)
{
    std::printf("%-26s %8s %8s %8s %8s\n", "search", "min ms", "median", "max", "hits");
    for (const SearchKind& k : kinds) {
        const SearchFigures f = timeSearch(runs, [&](int i) { return int(index.search(k.query(i)).size()); });
        std::printf("%-26s %8.2f %8.2f %8.2f %8d\n", k.name, f.minMs, f.medianMs, f.maxMs, f.hits);
    }
}
