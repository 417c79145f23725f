#pragma once

#include "settings/removable_drive.h"

#include <QList>
#include <QString>

// Which part of the program looks for the camera's card. Each keeps the rule
// it always had; they live here side by side so they cannot drift apart.
enum class CardUse {
    // The settings editor's first choice: the last drive whose
    // update/version.txt opens; the first drive when none has one.
    SettingsEditor,
    // The viewer's brightness and contrast: the first drive with a setting folder.
    VideoAdjustment,
    // The camera model on the instrument panel: the last drive whose
    // update/version.txt opens; none when no drive has one.
    ModelText,
};

// The index in `drives` of the camera's card for `use`, or -1 for none.
int findCameraCard(const QList<RemovableDrive>& drives, CardUse use);

// True when root/update/version.txt is there as a regular file: the camera's mark.
bool hasVersionFile(const QString& root);

// The model the panel shows for a card: the first 5 characters of its version text.
QString cameraModelText(const QString& root);

// The folder of the card's clips: the card's root or the first folder up to
// two levels below it (in name order) that holds an MP4 or AVI file; empty
// when there is none.
QString cameraClipFolder(const QString& root);
