#pragma once

#include <QString>

// Where the library lives: its folder (local.ini "library/folder", by default
// "QB731 Library" in the user's videos folder) and its index database
// ("library/database"):
//   empty or "sqlite"        qb731-library.sqlite in the library folder
//   "sqlite:FILE"            that SQLite file
//   "postgresql:OPTIONS"     a PostgreSQL server; OPTIONS are libpq's
//                            key=value words host, port, dbname, user
// A password is never kept here: libpq reads it from its password file.
inline constexpr char kLibraryFolderKey[] = "library/folder";
inline constexpr char kLibraryDatabaseKey[] = "library/database";

QString defaultLibraryFolder();
QString storedLibraryFolder();
QString storedLibraryDatabase();

struct DatabaseTarget {
    enum class Kind { Sqlite, Postgres, Invalid };
    Kind kind = Kind::Invalid;
    QString sqliteFile;
    QString host;     // a host name, or the folder of the server's socket
    int port = -1;
    QString dbname;
    QString user;
    QString error;    // why the setting is Invalid
};

// The database a setting names for a library folder.
DatabaseTarget parseDatabaseSetting(const QString& setting, const QString& libraryFolder);
