#pragma once

#include "library/card_import.h"

#include <QString>

// "3 of 40 files, 1.2 of 3.4 GB, 85.0 MB/s, 0:26 left": an import's progress
// in one line, for the terminal. The viewer's note has its own texts.
QString importProgressText(const ImportProgress& p);
// 1536 -> "1.5 KB"; decimal units as file managers show them.
QString byteAmountText(qint64 bytes);
