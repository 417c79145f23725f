#include "settings/device_settings.h"

#include "settings/card_file.h"
#include "settings/removable_drive.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstring>

namespace {

using DS = DeviceSettings;

// Declaration order. The camera never sets reversal and sharpness through its
// files, so they are written but never read.
const std::array<DS::Field, DS::fieldCount> fieldTable = {{
    {"resolutionvalue", &DS::resolutionvalue, 3, true},
    {"qualityvalue", &DS::qualityvalue, 3, true},
    {"framevalue", &DS::framevalue, 3, true},
    {"soundvalue", &DS::soundvalue, 1, true},
    {"speakervalue", &DS::speakervalue, 4, true},
    {"hourvalue", &DS::hourvalue, 1, true},
    {"sensitivityvalue", &DS::sensitivityvalue, 2, true},
    {"autoparkingvalue", &DS::autoparkingvalue, 1, true},
    {"parkingvalue", &DS::parkingvalue, 2, true},
    {"motionvalue", &DS::motionvalue, 2, true},
    {"timeoffvalue", &DS::timeoffvalue, 8, true},
    {"batteryvalue1", &DS::batteryvalue1, 121, true},
    {"batteryvalue2", &DS::batteryvalue2, 242, true},
    {"speedValue", &DS::speedValue, 1, true},
    {"partitionvalue", &DS::partitionvalue, 1, true},
    {"securityvalue", &DS::securityvalue, 1, true},
    {"reversalvalue", &DS::reversalvalue, 0, false},
    {"brightvalue", &DS::brightvalue, 4, true},
    {"sharpnessvalue", &DS::sharpnessvalue, 4, false},
    {"contrastvalue", &DS::contrastvalue, 4, true},
    {"evtoverwritevalue", &DS::evtoverwritevalue, 1, true},
    {"manuoverwritevalue", &DS::manuoverwritevalue, 1, true},
    {"motoverwritevalue", &DS::motoverwritevalue, 1, true},
    {"sensitivityvalue1", &DS::sensitivityvalue1, 8, true},
    {"sensitivityvalue2", &DS::sensitivityvalue2, 7, true},
    {"mutevalue", &DS::mutevalue, 0, true},
}};

QString valueFileName(const char* key)
{
    return QLatin1String("set") + QLatin1String(key) + QLatin1String(".dat");
}

// A value file is one byte; a few more are read past, thousands are not a value file.
constexpr qint64 maxValueFileBytes = 4096;

// A decimal integer with an optional sign and nothing else; false when the
// text is not one or does not fit in 32 bits.
bool parseSignedDecimal(QStringView text, int& out)
{
    qsizetype i = 0;
    const bool negative = !text.isEmpty() && text[0] == QLatin1Char('-');
    if (!text.isEmpty() && (text[0] == QLatin1Char('-') || text[0] == QLatin1Char('+')))
        ++i;
    if (i == text.size())
        return false;
    qint64 v = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return false;
        v = v * 10 + (c - u'0');
        if (v > qint64(INT_MAX) + 1)
            return false;
    }
    if (negative)
        v = -v;
    if (v > INT_MAX || v < INT_MIN)
        return false;
    out = int(v);
    return true;
}

// The largest version.txt taken; the real file is one short line.
constexpr qint64 maxVersionBytes = 64 * 1024;

} // namespace

const std::array<DS::Field, DS::fieldCount>& DeviceSettings::fields()
{
    return fieldTable;
}

const DS::Field* DeviceSettings::findField(const QString& key)
{
    for (const Field& f : fieldTable) {
        if (key == QLatin1String(f.key))
            return &f;
    }
    return nullptr;
}

DeviceSettings::DeviceSettings(const QString& settingsFolderPath) : folder(settingsFolderPath)
{
    resetToDefaults();
    if (!folder.isEmpty()) {
        readSettingFile();
        loadValueFiles();
    }
}

void DeviceSettings::resetToDefaults()
{
    for (const Field& f : fieldTable)
        setValue(f, f.defaultValue);
    clockRequested = false;
    clockText = currentClockText();
}

void DeviceSettings::setClock(bool requested, const QString& text)
{
    clockRequested = requested;
    clockText = text;
}

bool DeviceSettings::readSettingFile()
{
    if (folder.isEmpty())
        return false;
    const UniqueFd dir = openCardFolder(folder);
    if (!dir.isOpen()) {
        noteIgnoredFolder();
        return false;
    }
    const CardFileRead file = readCardFile(dir.get(), QStringLiteral("setting.dat"));
    noteIgnored(QStringLiteral("setting.dat"), file);
    if (file.status != CardFileRead::Read)
        return false;
    QBuffer buffer;
    buffer.setData(file.bytes);
    buffer.open(QIODevice::ReadOnly);
    readSettingLines(buffer);
    return true;
}

void DeviceSettings::noteIgnored(const QString& name, const CardFileRead& file)
{
    if (file.ignored() && !ignoredEntries.contains(name))
        ignoredEntries << name;
}

void DeviceSettings::noteIgnoredFolder()
{
    // A settings folder that is a link (or no folder) is not followed.
    if (errno == ELOOP || errno == ENOTDIR)
        noteIgnored(QFileInfo(folder).fileName(), CardFileRead{CardFileRead::NotRegular, {}});
}

void DeviceSettings::readSettingLines(QIODevice& device)
{
    // Line by line through a fixed buffer: a huge or binary file costs time
    // in proportion to its size but never more memory than one line.
    char buf[maxSettingLineLength + 2];
    bool skipping = false;
    for (;;) {
        const qint64 n = device.readLine(buf, sizeof buf);
        if (n <= 0)
            break;
        const bool endsLine = buf[n - 1] == '\n';
        if (skipping) {
            skipping = !endsLine;
            continue;
        }
        // A full buffer without a line feed is an overlong line: dropped
        // whole, up to and including its line feed. A short read without one
        // is the last line of the file.
        if (endsLine || n < qint64(sizeof buf) - 1)
            applySettingLine(QByteArray(buf, int(n)));
        else
            skipping = true;
    }
}

void DeviceSettings::applySettingLine(const QByteArray& line)
{
    const int colon = line.indexOf(':');
    if (colon < 0)
        return;
    int v = 0;
    if (!parseSignedDecimal(QString::fromLatin1(line.mid(colon + 1)).trimmed(), v))
        v = 0;
    // Every key is tried: "sensitivityvalue" also takes the lines of
    // "sensitivityvalue1" and "sensitivityvalue2", as the camera expects.
    for (const Field& f : fieldTable) {
        const int len = int(std::strlen(f.key));
        if (f.fromCard && line.size() >= len && qstrnicmp(line.constData(), f.key, len) == 0)
            setValue(f, v);
    }
}

bool DeviceSettings::loadValueFiles()
{
    if (folder.isEmpty())
        return false;
    const UniqueFd dir = openCardFolder(folder);
    if (!dir.isOpen()) {
        noteIgnoredFolder();
        return false;
    }
    bool brightOpened = false;
    bool contrastOpened = false;
    for (const Field& f : fieldTable) {
        if (!f.fromCard)
            continue;
        const QString name = valueFileName(f.key);
        const CardFileRead file = readCardFile(dir.get(), name, maxValueFileBytes);
        noteIgnored(name, file);
        if (file.status != CardFileRead::Read)
            continue;
        if (f.member == &DS::brightvalue)
            brightOpened = true;
        if (f.member == &DS::contrastvalue)
            contrastOpened = true;
        if (file.bytes.isEmpty())
            continue;
        const char byte = file.bytes[0];
        // 24 V cut-off voltages run past 127, so that one byte is unsigned.
        setValue(f, f.member == &DS::batteryvalue2 ? int(static_cast<unsigned char>(byte))
                                                   : int(static_cast<signed char>(byte)));
    }
    return brightOpened && contrastOpened;
}

DS::SaveResult DeviceSettings::save() const
{
    if (folder.isEmpty()) {
        SaveResult gone;
        gone.outcome = SaveResult::CardGone;
        return gone;
    }
    const QFileInfo info(folder);
    const CardWriteFolder dir = openFolderForWriting(info.absolutePath(), info.fileName());
    return savedIn(dir, folder);
}

DS::SaveResult DeviceSettings::saveToCard(const QString& root) const
{
    return savedIn(openCardFolderForWriting(root, QStringLiteral("setting")), settingsFolder(root));
}

DS::SaveResult DeviceSettings::savedIn(const CardWriteFolder& dir, const QString& path) const
{
    if (dir.status == CardWriteFolder::Open)
        return saveInto(dir.folder.get());
    SaveResult r;
    r.outcome = dir.status == CardWriteFolder::CardGone ? SaveResult::CardGone : SaveResult::Failed;
    r.error = dir.error;
    r.failedName = QFileInfo(path).fileName();
    for (const auto& [name, bytes] : filesToWrite())
        r.notWritten << name;
    return r;
}

QList<QPair<QString, QByteArray>> DeviceSettings::filesToWrite() const
{
    QList<QPair<QString, QByteArray>> files;
    for (const Field& f : fieldTable)
        files.append({valueFileName(f.key), QByteArray(1, char(value(f) & 0xFF))});
    if (clockRequested)
        files.append({QStringLiteral("settime.dat"), clockText.toUtf8()});
    return files;
}

DS::SaveResult DeviceSettings::saveInto(int folderFd) const
{
    SaveResult r;
    const QList<QPair<QString, QByteArray>> files = filesToWrite();
    for (qsizetype i = 0; i < files.size(); ++i) {
        // The card's own entry of that name is replaced whatever it is (a
        // link is replaced itself, never written through); a folder is not.
        SafeFileWrite file(folderFd, files[i].first, SafeFileWrite::Replace::AnyEntry);
        if (!file.write(files[i].second) || !file.commit()) {
            r.outcome = SaveResult::Failed;
            r.error = file.error();
            r.failedName = files[i].first;
            for (qsizetype j = i; j < files.size(); ++j)
                r.notWritten << files[j].first;
            return r;
        }
        ++r.replaced;
    }
    // The renames themselves reach the card only with the folder flushed.
    if (const int e = syncFolder(folderFd)) {
        r.outcome = SaveResult::Failed;
        r.error = e;
        r.failedName = QFileInfo(folder).fileName();
        return r;
    }
    r.clockWritten = clockRequested;
    return r;
}

QString currentClockText()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-hh-mm-ss"));
}

QString readVersionText(const QString& updateFolderPath, bool* ignored)
{
    if (ignored)
        *ignored = false;
    if (updateFolderPath.isEmpty())
        return QString();
    const CardFileRead file = readCardFile(updateFolderPath, QStringLiteral("version.txt"), maxVersionBytes);
    if (ignored)
        *ignored = file.ignored();
    return file.status == CardFileRead::Read ? versionTextFromBytes(file.bytes) : QString();
}

QString versionTextFromBytes(QByteArray bytes)
{
    // A line end after the last line adds no empty line.
    if (bytes.endsWith('\n'))
        bytes.chop(1);
    QList<QByteArray> lines = bytes.split('\n');
    for (QByteArray& line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    return QString::fromLatin1(lines.join('\n'));
}

QStringList splitVersionText(const QString& text)
{
    return text.split(QLatin1Char(' '), Qt::KeepEmptyParts);
}
