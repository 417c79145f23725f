/*
 * Turns small preference calls into single-key reads and writes of an INI file under the user's
 * configuration folder. The key-named wrappers and the speed unit functions all end in
 * readPreference or writePreference, which resolve the path anew on each call and keep no state in
 * between. When the folder cannot be used, reads report a missing key and writes do nothing.
 */
#include "preferences.h"

#include "text_join.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

QString preferencesFilePath()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (base.isEmpty())
        return QString();
    const QString folder = joinAscii(base, "/QB731");
    // The result of mkpath is not looked at: the isDir test below decides, and it also catches a
    // plain file that sits at that name.
    QDir().mkpath(folder);
    if (!QFileInfo(folder).isDir())
        return QString();
    return joinAscii(folder, "/local.ini");
}

bool readPreference(const QString& key, QString& out)
{
    const QString path = preferencesFilePath();
    if (path.isEmpty())
        return false;
    QSettings settings(path, QSettings::IniFormat);
    // Tells a missing key from one stored with an empty text; the latter returns true.
    if (!settings.contains(key))
        return false;
    out = settings.value(key).toString();
    return true;
}

void writePreference(const QString& key, const QString& value)
{
    const QString path = preferencesFilePath();
    if (path.isEmpty())
        return;
    // The object is local, so its destructor writes the change out before this returns.
    QSettings settings(path, QSettings::IniFormat);
    settings.setValue(key, value);
}

bool readLanguage(QString& out) { return readPreference(QStringLiteral("global/language"), out); }
bool readSpeedUnit(QString& out) { return readPreference(QStringLiteral("global/speedkm"), out); }
bool readLastFolder(QString& out) { return readPreference(QStringLiteral("storage/lastfolder"), out); }

void writeLanguage(const QString& value) { writePreference(QStringLiteral("global/language"), value); }
void writeSpeedUnit(const QString& value) { writePreference(QStringLiteral("global/speedkm"), value); }
void writeLastFolder(const QString& value) { writePreference(QStringLiteral("storage/lastfolder"), value); }

SpeedUnit speedUnitFromStored(const QString& text)
{
    return text == QLatin1String("km") ? SpeedUnit::Kmh : SpeedUnit::Mph;
}

SpeedUnit preferredSpeedUnit()
{
    QString unit;
    return readSpeedUnit(unit) ? speedUnitFromStored(unit) : SpeedUnit::Kmh;
}

void storeSpeedUnit(SpeedUnit unit)
{
    writeSpeedUnit(unit == SpeedUnit::Kmh ? QStringLiteral("km") : QStringLiteral("mph"));
}
