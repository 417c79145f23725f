#pragma once

#include <QString>

// The per-user preferences in local.ini. Every access opens the file, does
// one thing and closes it again: viewer and settings editor may run side by
// side, and the last writer of a key wins. GUI thread only.

// Full path of local.ini, or empty when its folder cannot be found or made.
QString preferencesFilePath();

// True and `out` set when the key exists; false and `out` untouched otherwise.
bool readLanguage(QString& out);
bool readSpeedUnit(QString& out);
bool readLastFolder(QString& out);

void writeLanguage(const QString& value);
void writeSpeedUnit(const QString& value);
void writeLastFolder(const QString& value);

// The viewer shows km/h exactly when the stored unit is "km" (case-sensitive);
// any other text means mph.
bool speedUnitIsKm(const QString& unit);
// The stored unit by that rule; km/h when none is stored.
bool preferredSpeedIsKm();

// Generic access for other groups of local.ini ("map/tileurl" and the like).
bool readPreference(const QString& key, QString& out);
void writePreference(const QString& key, const QString& value);
