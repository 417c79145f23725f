#pragma once

// Previous / next through the clip list, wrapping at both ends.
enum class Step { Previous, Next };

// The row to make current after `step`, given `rows` rows and the current
// row (-1 for none). With one row (or none) nothing moves.
constexpr int steppedRow(int rows, int current, Step step)
{
    if (rows <= 1)
        return current;
    if (step == Step::Previous)
        return current < 1 ? rows - 1 : current - 1;
    return current >= rows - 1 ? 0 : current + 1;
}
