// The text the view is given for a list of lines.
#pragma once

#include <QStringList>

namespace wexlo {

// The longest line the view is given, in UTF-16 units. The view lays a line out whole, and a
// line much longer than this takes tens of bytes a character to lay out, or (from about thirty
// million pixels wide) comes out blank; so a longer line is shown as pieces of this length, one
// under the other.
inline constexpr qsizetype kLongestViewLine = 65536;

// lines joined by "\n", each line longer than longestLine cut into pieces of longestLine units
// (one unit less where a piece would end between the two halves of a surrogate pair).
QString ViewText(const QStringList& lines, qsizetype longestLine = kLongestViewLine);

} // namespace wexlo
