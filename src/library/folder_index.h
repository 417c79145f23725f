#pragma once

#include <QString>

#include <atomic>
#include <functional>

class LibraryIndex;

// Brings a folder filled by other means into the index, incrementally: a
// file recorded with the same size and time is not read again; a new one is
// hashed and its facts read; a recorded file whose bytes changed is marked
// damaged, one that is gone marked missing: neither leaves the results.
// Runs on the index's thread.
struct FolderIndexResult {
    bool ok = true;
    QString message;
    int added = 0;
    int unchanged = 0;
    int damaged = 0;     // newly marked
    int cutShort = 0;    // recordings the camera could not finish (not damaged)
    int missing = 0;     // newly marked
    int duplicates = 0;  // same content as a clip recorded elsewhere
};

FolderIndexResult indexFolder(LibraryIndex& index, const QString& folder,
                              const std::function<void(int done, int total, const QString& file)>& progress = {},
                              const std::atomic<bool>* cancel = nullptr);
