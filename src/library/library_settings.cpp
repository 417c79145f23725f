/*
 * Works out where the clip library lives and which database holds its index. The folder and the
 * database setting come from the stored preferences, with the folder falling back to one under the
 * user's videos. The setting stays plain text until parseDatabaseSetting turns it, together with
 * the library folder, into a target. Parsing opens no connection and reports problems through the
 * target's kind and error text.
 */
#include "library/library_settings.h"

#include "app/preferences.h"

#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>

QString defaultLibraryFolder()
{
    QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    if (videos.isEmpty())
        videos = QDir::home().filePath(QStringLiteral("Videos"));
    return QDir(videos).filePath(QStringLiteral("QB731 Library"));
}

QString storedLibraryFolder()
{
    QString folder;
    // A blank stored value counts as not set.
    if (readPreference(QLatin1String(kLibraryFolderKey), folder) && !folder.trimmed().isEmpty())
        return QDir::cleanPath(folder.trimmed());
    return defaultLibraryFolder();
}

QString storedLibraryDatabase()
{
    QString setting;
    // An empty setting is a valid result: parseDatabaseSetting reads it as the default SQLite
    // file.
    readPreference(QLatin1String(kLibraryDatabaseKey), setting);
    return setting.trimmed();
}

DatabaseTarget parseDatabaseSetting(const QString& setting, const QString& libraryFolder)
{
    DatabaseTarget t;
    const QString s = setting.trimmed();
    if (s.isEmpty() || s == QLatin1String("sqlite")) {
        t.kind = DatabaseTarget::Kind::Sqlite;
        t.sqliteFile = QDir(libraryFolder).filePath(QStringLiteral("qb731-library.sqlite"));
        return t;
    }
    if (s.startsWith(QLatin1String("sqlite:"))) {
        t.kind = DatabaseTarget::Kind::Sqlite;
        // Skips the 7 characters of "sqlite:". The path is taken as written, not joined to the
        // library folder.
        t.sqliteFile = s.mid(7).trimmed();
        if (t.sqliteFile.isEmpty()) {
            t.kind = DatabaseTarget::Kind::Invalid;
            t.error = QStringLiteral("sqlite: names no file");
        }
        return t;
    }
    if (!s.startsWith(QLatin1String("postgresql:"))) {
        t.error = QStringLiteral("the database setting starts with neither sqlite nor postgresql:");
        return t;
    }
    t.kind = DatabaseTarget::Kind::Postgres;
    static const QRegularExpression word(QStringLiteral("^([a-z]+)=(\\S+)$"));
    // The loop goes on after a bad word, so the last error is the one reported.
    for (const QString& w : s.mid(11).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = word.match(w);
        const QString key = m.captured(1);
        const QString value = m.captured(2);
        if (!m.hasMatch()) {
            t.error = QStringLiteral("%1: not a key=value word").arg(w);
        } else if (key == QLatin1String("host")) {
            t.host = value;
        } else if (key == QLatin1String("port")) {
            bool ok = false;
            t.port = value.toInt(&ok);
            if (!ok || t.port <= 0 || t.port > 65535)
                t.error = QStringLiteral("%1: not a port").arg(value);
        } else if (key == QLatin1String("dbname")) {
            t.dbname = value;
        } else if (key == QLatin1String("user")) {
            t.user = value;
        } else if (key == QLatin1String("password")) {
            // The message leaves out the value, so the password is not echoed.
            t.error = QStringLiteral("a password does not belong in local.ini; put it in libpq's password file");
        } else {
            t.error = QStringLiteral("%1: unknown connection word").arg(key);
        }
    }
    // Only reported when no word failed, so it never hides a more specific error.
    if (t.dbname.isEmpty() && t.error.isEmpty())
        t.error = QStringLiteral("postgresql: needs dbname=");
    if (!t.error.isEmpty())
        t.kind = DatabaseTarget::Kind::Invalid;
    return t;
}
