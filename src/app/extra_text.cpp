/*
 * Expands extra_texts.def into a table in the same order as the ids, so an id's integer value
 * picks its row.
 */
#include "extra_text.h"

namespace {

struct ExtraRow {
    const char* korean;
    const char* english;
    const char* russian;
};

const ExtraRow rows[] = {
#define QB731_TEXT(id, korean, english, russian) {korean, english, russian},
#include "extra_texts.def"
#undef QB731_TEXT
    {nullptr, nullptr, nullptr},
};

// The extra one is the closing null row, which extraText() rejects as an index.
static_assert(sizeof(rows) / sizeof(rows[0]) == static_cast<int>(ExtraText::Count) + 1,
              "one row per id");

} // namespace

QString extraText(ExtraText id)
{
    const int index = static_cast<int>(id);
    if (index < 0 || index >= static_cast<int>(ExtraText::Count))
        return QString();
    const ExtraRow& row = rows[index];
    return inCurrentLanguage(row.korean, row.english, row.russian);
}
