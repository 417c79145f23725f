#pragma once

#include <QString>

// Texts added beyond the fixed catalogue, in Korean, English and Russian, looked
// up in the current language by the same column rule as uiText().
enum class ExtraText : int {
#define QB731_TEXT(id, korean, english, russian) id,
#include "extra_texts.def"
#undef QB731_TEXT
    Count
};

QString extraText(ExtraText id);

// Which column of a text table the current language reads: "ru" Russian;
// "en", "ch" and "es" English; every other code Korean.
enum class TextColumn { Korean, English, Russian };
TextColumn currentTextColumn();
// The one of three UTF-8 texts that the current language reads.
QString inCurrentLanguage(const char* korean, const char* english, const char* russian);
