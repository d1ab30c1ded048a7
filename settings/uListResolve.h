// Logic file names to physical files.
//
// A logic file name is a path, possibly with the placeholders "%appdata%", "%temp%" and one
// "%VARIABLE%", possibly with the wildcards "*" and "?" in its file-name part, possibly followed
// by "|" and a regular expression. For a wildcard pattern one file is chosen among the regular
// files that match (never a folder, FIFO or device): the one with the greatest key by the sort
// method.
#pragma once

#include <QString>

namespace wexlo {

// Sort methods, the definition's ReadMethod - 1: 0 the file name, 1 the time of last write,
// 2 the creation time, 3 the first number in the name, 4 the text that the expression after
// "|" matches in the name. Any other value behaves as 0.
//
// result receives the expanded path of a name without wildcards, the chosen file for a pattern,
// or the expanded pattern itself when no file qualifies. Keys compare ignoring letter case;
// among files with equal keys the one whose name comes first in byte order is chosen, so the
// answer never depends on the order in which the file system lists a folder. Never raises, and
// may run on any thread. The matching names of a folder are kept between calls and listed again
// only when the folder's modification time changed (or it changed too recently to be sure);
// whether a name is a regular file, and the times of the sorts by time, are read at each call.
void LogicFnToPhysicalFn(const QString& logicFn, int sortMethod, QString& result);

} // namespace wexlo
