/*
 * Looks up one of the added texts: the id is the index of its row, and the current language picks
 * the column.
 */
#include "extra_text.h"

namespace {

const TextRow rows[] = {
#define QB731_TEXT(id, korean, english, russian, chinese, spanish) {korean, english, russian, chinese, spanish},
#include "extra_texts.def"
#undef QB731_TEXT
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The extra one is the closing all-null row.
static_assert(sizeof(rows) / sizeof(rows[0]) == static_cast<int>(ExtraText::Count) + 1,
              "one row per id");

} // namespace

QString extraText(ExtraText id)
{
    const int index = static_cast<int>(id);
    if (index < 0 || index >= static_cast<int>(ExtraText::Count))
        return QString();
    return inCurrentLanguage(rows[index]);
}
