#pragma once

#include <QString>

#include <memory>

// The content hash of the library: XXH3 with 128 bits, fast enough to run
// while a card is read at full speed. It names content, not trust: a clip
// with the same hash is the same recording. Text form: 32 lower-case hex
// digits. Any thread; one owner per instance.
class ContentHash {
public:
    ContentHash();
    ~ContentHash();
    ContentHash(const ContentHash&) = delete;
    ContentHash& operator=(const ContentHash&) = delete;

    void reset();
    void add(const void* bytes, size_t size);
    QString hex() const;

    // The hash of a whole file read from the start; empty when it cannot be read.
    static QString ofFile(const QString& path);

private:
    struct State;
    std::unique_ptr<State> state;
};
