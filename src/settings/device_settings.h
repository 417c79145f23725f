#pragma once

#include <QString>
#include <QStringList>

#include <array>

class QIODevice;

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
    // Writes the 26 value files and, when requested, settime.dat. True only
    // when settime.dat was written. Writes nothing when the folder is gone.
    bool save() const;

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
};

// The local date and time in the form settime.dat carries.
QString currentClockText();

// The update folder's version.txt: its lines joined with "\n" (no line end
// after the last), or empty text when it cannot be opened.
QString readVersionText(const QString& updateFolder);
// The same over the file's bytes (Latin-1, "\r\n" or "\n" line ends).
QString versionTextFromBytes(QByteArray bytes);

// The fields of a version text: split at every single space, empty fields kept.
QStringList splitVersionText(const QString& text);
