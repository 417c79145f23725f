#pragma once

// The library benches' timing: each search run a number of times, its min,
// median and max in ms and the hits of the last run.
#include <QElapsedTimer>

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
