#pragma once

#include "clips/recording_time.h"

#include <QFileInfo>
#include <QList>
#include <QString>
#include <QVector>
#include <QtGlobal>

#include <optional>

class Clip;

// Which camera of a device recorded a file: the recording rule's camera.
using ChannelCamera = ClipCamera;

// One file of a clip: its camera, and how many ms after the clip's first
// file (channel 0) it started recording (negative: before it).
struct ClipFile {
    QFileInfo file;
    ChannelCamera camera = ChannelCamera::Unknown;
    qint64 offsetMs = 0;
};

// Files of one device whose recorded starts lie at most this far apart are
// one moment: cameras start their files a little apart.
inline constexpr qint64 kPairMaxOffsetMs = 2000;
// Files a clip holds at most (front, rear, inside and one more).
inline constexpr int kMaxClipFiles = 4;

// What the pairing needs to know of a file: when it started by the camera's
// clock, which camera made it, and which device (the same recorder writing
// the same kind of recording: one folder, or sibling camera folders).
struct PairingFile {
    std::optional<qint64> wallMs;
    ChannelCamera camera = ChannelCamera::Unknown;
    QString device;
};

// Groups files of the same moment from different cameras of one device:
// each group lists indices into `files`, ordered by camera (front, rear,
// inside); a file with no time, no camera or no partner is a group of its
// own. Among several candidates of a camera the nearest start is taken.
// Groups come in the order of their first file's index. Pure.
QVector<QVector<int>> pairFiles(const QVector<PairingFile>& files);

// What a file's name and folder say for the pairing: its recording time and
// camera by the recording rule's name half (recordingInName: the name's
// suffix letter, or its folder: Front/F, Rear/R/Back, Inside/I/Cabin), and
// its device: the folder, or the folder above a camera folder, with the
// name's leading letters (REC, EVT, ...). Pure.
PairingFile pairingFileOf(const QFileInfo& file);
// The same for a clean absolute path, from the path's text alone.
PairingFile pairingFileOfPath(const QString& absolutePath);

// The clips of one scan with every group of pairFiles made one clip of
// several files (ClipStore); the rest as they were, in the same order (a
// group at the place of its first file). `firsts`, when given, gets the
// index in `clips` of each result's first file.
QList<Clip*> pairClips(const QList<Clip*>& clips, QVector<int>* firsts = nullptr);
