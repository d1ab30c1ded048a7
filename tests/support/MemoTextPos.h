// A place in the text view written as tests write it: a line and a column as plain numbers.
#pragma once

#include "tailwindow/TailWidgets.h"

namespace wexlo {

inline TTextPos TextPos(int64_t line, int64_t col) {
    return {LineIndex(line), Column(col)};
}

} // namespace wexlo
