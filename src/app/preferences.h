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

// The viewer's speed unit. Stored as the text "km" or "mph"; only the
// settings editor writes it (storeSpeedUnit), everyone else reads it.
enum class SpeedUnit { Kmh, Mph };

// A stored text as a unit: km/h exactly for "km" (case-sensitive), mph for
// any other text.
SpeedUnit speedUnitFromStored(const QString& text);
// The stored unit by that rule; km/h when none is stored.
SpeedUnit preferredSpeedUnit();
void storeSpeedUnit(SpeedUnit unit);

// Generic access for other groups of local.ini ("map/tileurl" and the like).
bool readPreference(const QString& key, QString& out);
void writePreference(const QString& key, const QString& value);
