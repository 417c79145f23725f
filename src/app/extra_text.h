#pragma once

#include <QString>

// Texts added beyond the fixed catalogue, in Korean, English, Russian, Simplified
// Chinese and Spanish, looked up in the current language by the same column rule
// as uiText().
enum class ExtraText : int {
#define QB731_TEXT(id, korean, english, russian, chinese, spanish) id,
#include "extra_texts.def"
#undef QB731_TEXT
    Count
};

QString extraText(ExtraText id);

// Which column of a text table the current language reads: "ru" Russian, "ch"
// Simplified Chinese, "es" Spanish, "en" English; every other code Korean.
enum class TextColumn { Korean, English, Russian, Chinese, Spanish };
TextColumn currentTextColumn();

// One text in the five interface languages, as UTF-8.
struct TextRow {
    const char* korean;
    const char* english;
    const char* russian;
    const char* chinese;
    const char* spanish;
};
// The column of `row` that the current language reads.
QString inCurrentLanguage(const TextRow& row);
