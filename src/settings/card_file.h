#pragma once

#include "app/safe_file_write.h"

#include <QByteArray>
#include <QString>

// A card is data: whatever is on it is read as bytes and never followed.
// Every card file is opened relative to its folder held open, without
// following a link, without blocking (a pipe), and is taken only when it is a
// regular file of bounded size. Anything else reads as missing, and says so.

// The largest card file taken into account; the camera's are a few bytes to
// a few hundred.
constexpr qint64 maxCardFileBytes = 1024 * 1024;

struct CardFileRead {
    enum Status {
        Read,
        Missing,     // no such entry, or it could not be opened
        NotRegular,  // a link, pipe, device or folder
        TooLarge,
    };
    Status status = Missing;
    QByteArray bytes;
    // True when the entry was there but is not taken: worth a note.
    bool ignored() const { return status == NotRegular || status == TooLarge; }
};

// The card folder `path` opened for the *at calls. A link at its last name
// is not followed (the descriptor is then not open).
UniqueFd openCardFolder(const QString& path);

// The file `name` of the open card folder, as described above.
CardFileRead readCardFile(int folderFd, const QString& name, qint64 limit = maxCardFileBytes);
// The same with the folder opened by path first.
CardFileRead readCardFile(const QString& folderPath, const QString& name, qint64 limit = maxCardFileBytes);

// The folder `name` of the removable drive at `root`, opened for writing:
// made when missing, but only after the drive's root was opened and found on
// the mount the drive list names for `root` right now. A card pulled or
// unmounted meanwhile leaves its mount point behind as a folder of the PC's
// own disk, which is then never written. The mount stays busy while the
// descriptor is open, so what is written through it reaches that card.
struct CardWriteFolder {
    enum Status {
        Open,
        CardGone,  // not a removable drive's mount (any more)
        Failed,    // the drive is there, the folder could not be opened or made
    };
    Status status = CardGone;
    int error = 0;  // errno when Failed
    UniqueFd folder;
};
CardWriteFolder openCardFolderForWriting(const QString& root, const QString& name);
// The folder `name` in `parent`, made when missing, without a drive check
// (CardGone when `parent` cannot be opened).
CardWriteFolder openFolderForWriting(const QString& parent, const QString& name);
