// The text the view is given for a list of lines.
#pragma once

#include "engine/LineList.h"

#include <QString>

namespace wexlo {

// The longest line the view is given, in UTF-16 units. The view lays each of its lines out
// whole, before it paints, scrolls or moves the caret in it, whatever part of the line is in
// sight: so a longer line is shown as pieces of this length, one under the other, and no line
// in sight costs more than this many characters, however long the line it comes from. (A
// screen of 50 such pieces lays out in tens of milliseconds; a piece of 64 K characters takes
// about 12 ms alone, and from about thirty million pixels wide a line comes out blank.)
inline constexpr qsizetype kLongestViewLine = 4096;

// lines joined by "\n", each line longer than longestLine cut into pieces of longestLine units
// (one unit less where a piece would end between the two halves of a surrogate pair).
QString ViewText(const TLineList& lines, qsizetype longestLine = kLongestViewLine);

} // namespace wexlo
