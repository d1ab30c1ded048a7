// How a failed check prints a list of lines: one quoted line a row.
#pragma once

#include "engine/LineList.h"
#include "support/StrongIntChecks.h"

#include <ostream>

namespace wexlo {

inline void PrintTo(const TLineList& lines, std::ostream* os) {
    *os << lines.size() << " lines";
    for (const QString& line : lines)
        *os << "\n  \"" << line.toStdString() << '"';
}

} // namespace wexlo
