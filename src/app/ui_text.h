#pragma once

#include <QString>

// The interface text catalogue: 64 fixed texts, looked up by id in the
// process-wide current language every time they are shown.
enum : int { UiTextCount = 64 };

// Text `id` (0..63) in the current language. Out-of-range ids give an empty string.
QString uiText(int id);

QString currentLanguage();
// Nothing is notified: open windows refresh their own texts.
void setCurrentLanguage(const QString& code);
