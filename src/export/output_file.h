#pragma once

#include <QByteArray>
#include <QString>

// Writing the user's files so that nothing is lost: the new file goes into
// a temporary file beside the target, is flushed to the disk and only then
// renamed over the old one, every step checked. A failure leaves the old
// file as it was and names the file and the reason. Targets that are not
// regular files (devices such as /dev/full, pipes, sockets, folders) are
// never replaced; a symbolic link is replaced itself, never the file it
// points to, and only where the caller allows it (--force, the user's yes).
// The writing itself is SafeFileWrite's (app/safe_file_write.h); this adds
// the refusals and the messages of the export. Plain functions, any thread.
namespace OutputFile {

// What is at `path` now, without following a link.
enum class Entry { None, File, Link, Other };
Entry entryAt(const QString& path);

// Why nothing can be written as `path`, empty when it can: "<path>: <reason>".
QString refusal(const QString& path, bool replaceLink);

// Writes `bytes` as `path` (see above). On failure false and *error is
// "<path>: <reason>" (e.g. "No space left on device").
bool write(const QString& path, const QByteArray& bytes, bool replaceLink, QString* error);

// Writes all of `bytes` to standard output; on failure false and *error is
// "standard output: <reason>".
bool writeStandardOutput(const QByteArray& bytes, QString* error);

} // namespace OutputFile
