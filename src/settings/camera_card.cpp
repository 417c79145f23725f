/*
 * Picks the camera's card out of a drive list and reads its model text and clip folder. Nothing is
 * kept between calls: each call looks at the disk again, so two answers can differ once a card is
 * pulled. An index from findCameraCard belongs to the list it was given.
 */
#include "settings/camera_card.h"

#include "settings/card_file.h"
#include "settings/device_settings.h"

#include <QDir>

namespace {

bool holdsClips(const QDir& dir)
{
    return !dir.entryList({QStringLiteral("*.mp4"), QStringLiteral("*.avi")}, QDir::Files).isEmpty();
}

} // namespace

bool hasVersionFile(const QString& root)
{
    return readCardFile(updateFolder(root), QStringLiteral("version.txt")).status == CardFileRead::Read;
}

int findCameraCard(const QList<RemovableDrive>& drives, CardUse use)
{
    switch (use) {
    case CardUse::VideoAdjustment:
        for (int i = 0; i < drives.size(); ++i) {
            if (openCardFolder(settingsFolder(drives[i].root)).isOpen())
                return i;
        }
        return -1;
    case CardUse::SettingsEditor:
    case CardUse::ModelText:
        // An empty list starts at -1 and skips the loop.
        for (int i = int(drives.size()) - 1; i >= 0; --i) {
            if (hasVersionFile(drives[i].root))
                return i;
        }
        // With drives but no version file, the editor gets 0 and the model text -1.
        return use == CardUse::SettingsEditor && !drives.isEmpty() ? 0 : -1;
    }
    return -1;
}

QString cameraModelText(const QString& root)
{
    return readVersionText(updateFolder(root)).left(5);
}

QString cameraClipFolder(const QString& root)
{
    // Breadth first, so the shallowest clip folder wins; bounded to two levels
    // because a card may hold anything the user copied onto it.
    QStringList level{root};
    // Depth 0 is the root itself, so the passes look at root, children and grandchildren.
    for (int depth = 0; depth <= 2 && !level.isEmpty(); ++depth) {
        QStringList next;
        for (const QString& folder : level) {
            const QDir dir(folder);
            if (holdsClips(dir))
                return folder;
            for (const QString& sub : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
                next << dir.filePath(sub);
        }
        level = next;
    }
    return QString();
}
