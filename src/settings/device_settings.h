#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <array>

class QIODevice;
struct CardFileRead;
struct CardWriteFolder;

// The camera's settings record and its files in the card's settings folder:
// setting.dat (read only), the one-byte value files set<key>.dat (read and
// written) and settime.dat (written on request). Missing files are never an
// error: the fields keep their defaults or what was read so far.
// Not thread-safe; callers use it on the GUI thread, build it, use it, drop it.
class DeviceSettings {
public:
    // One settings field: its card key (also the member's name), the member
    // and its default. `fromCard` is false for the two fields the camera's
    // files never set (they are always written with their defaults).
    struct Field {
        const char* key;
        int DeviceSettings::*member;
        int defaultValue;
        bool fromCard;
    };
    static constexpr int fieldCount = 26;
    // Declaration order, which is also the order `save` writes the files in.
    static const std::array<Field, fieldCount>& fields();
    // The field of a key spelled exactly as in the table, or nullptr.
    static const Field* findField(const QString& key);

    // Defaults, then (for a non-empty folder) setting.dat and the value files.
    explicit DeviceSettings(const QString& folder = QString());

    void resetToDefaults();
    // False when setting.dat is missing or cannot be opened.
    bool readSettingFile();
    // Applies setting.dat lines read from any device; the same bounded reader
    // as readSettingFile, so it is what the fuzzer drives.
    void readSettingLines(QIODevice& device);
    // True when both setbrightvalue.dat and setcontrastvalue.dat opened.
    bool loadValueFiles();
    void setClock(bool requested, const QString& text);

    // What a save did. Each file is written in full beside its old one,
    // flushed and only then renamed over it, one after the other; the first
    // failure stops the save, so that file and all after it keep their old
    // content (a full or read-only card keeps every old file).
    struct SaveResult {
        enum Outcome {
            Written,
            CardGone,  // not a removable drive's mount (any more): nothing written
            Failed,
        };
        Outcome outcome = Written;
        int error = 0;           // errno (or SafeFileWrite::NotRegularFile) of the failing step
        QString failedName;      // the file or folder it failed on
        QStringList notWritten;  // the files that were left as they were
        int replaced = 0;        // files written before it stopped
        bool clockWritten = false;
        bool written() const { return outcome == Written; }
    };
    // The 26 value files and, when requested, settime.dat into `folder`
    // (the settings folder itself, which is made when missing; never its
    // parents, so a card pulled out leaves nothing on the local disk).
    SaveResult save() const;
    // The same into the settings folder of the removable drive at `root`,
    // checked to be on that drive's mount (see openCardFolderForWriting).
    SaveResult saveToCard(const QString& root) const;
    // The same into the open folder `folderFd`.
    SaveResult saveInto(int folderFd) const;

    // Card entries that were read as missing because they are not regular
    // files of a sane size (links, pipes, devices), by name, in reading order.
    QStringList ignoredEntries;

    int value(const Field& field) const { return this->*field.member; }
    void setValue(const Field& field, int v) { this->*field.member = v; }

    // Longest setting.dat line taken into account; longer lines are skipped
    // whole. Real lines are a key, a colon and a few digits.
    static constexpr int maxSettingLineLength = 1024;

    int resolutionvalue = 3;
    int qualityvalue = 3;
    int framevalue = 3;
    int soundvalue = 1;
    int speakervalue = 4;
    int hourvalue = 1;
    int sensitivityvalue = 2;
    int autoparkingvalue = 1;
    int parkingvalue = 2;
    int motionvalue = 2;
    int timeoffvalue = 8;
    int batteryvalue1 = 121;
    int batteryvalue2 = 242;
    int speedValue = 1;
    int partitionvalue = 1;
    int securityvalue = 1;
    int reversalvalue = 0;
    int brightvalue = 4;
    int sharpnessvalue = 4;
    int contrastvalue = 4;
    int evtoverwritevalue = 1;
    int manuoverwritevalue = 1;
    int motoverwritevalue = 1;
    int sensitivityvalue1 = 8;
    int sensitivityvalue2 = 7;
    int mutevalue = 0;

    bool clockRequested = false;
    // "yyyy-MM-dd-hh-mm-ss", local time.
    QString clockText;
    // The card's settings folder (see settingsFolder()).
    QString folder;

private:
    void applySettingLine(const QByteArray& line);
    void noteIgnored(const QString& name, const CardFileRead& file);
    void noteIgnoredFolder();
    QList<QPair<QString, QByteArray>> filesToWrite() const;
    SaveResult savedIn(const CardWriteFolder& folder, const QString& path) const;
};

// The local date and time in the form settime.dat carries.
QString currentClockText();

// The update folder's version.txt: its lines joined with "\n" (no line end
// after the last), or empty text when it cannot be opened or is no regular
// file of a sane size (then `ignored`, when given, is set).
QString readVersionText(const QString& updateFolder, bool* ignored = nullptr);
// The same over the file's bytes (Latin-1, "\r\n" or "\n" line ends).
QString versionTextFromBytes(QByteArray bytes);

// The fields of a version text: split at every single space, empty fields kept.
QStringList splitVersionText(const QString& text);
