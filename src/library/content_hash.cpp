/*
 * Hashes content piece by piece through a streaming XXH3 state; ofFile feeds a whole file through
 * the same class in reads of up to 1 MB.
 */
#include "library/content_hash.h"

#include <QFile>

#include <xxhash.h>

#include <fcntl.h>
#include <unistd.h>

struct ContentHash::State {
    XXH3_state_t* xxh = XXH3_createState();
    ~State() { XXH3_freeState(xxh); }
};

ContentHash::ContentHash()
    : state(std::make_unique<State>())
{
    reset();
}

ContentHash::~ContentHash() = default;

void ContentHash::reset()
{
    XXH3_128bits_reset(state->xxh);
}

void ContentHash::add(const void* bytes, size_t size)
{
    XXH3_128bits_update(state->xxh, bytes, size);
}

QString ContentHash::hex() const
{
    XXH128_canonical_t canonical;
    // The canonical form has a fixed byte order, so the digits do not depend on the machine.
    XXH128_canonicalFromHash(&canonical, XXH3_128bits_digest(state->xxh));
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(canonical.digest), 16).toHex());
}

QString ContentHash::ofFile(const QString& path)
{
    // O_NOFOLLOW makes the open fail if the path itself is a symbolic link, which gives the empty
    // result.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return QString();
    ContentHash hash;
    std::unique_ptr<char[]> buffer(new char[1 << 20]);
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.get(), 1 << 20);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        if (n == 0)
            break;
        hash.add(buffer.get(), size_t(n));
    }
    ::close(fd);
    // An empty file still gets 32 digits; a read error midway discards the partial hash.
    return ok ? hash.hex() : QString();
}
