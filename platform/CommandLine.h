// The process's arguments, kept once at start-up, and the command line rebuilt from them as
// one text.
#pragma once

#include <QString>
#include <QStringList>

namespace wexlo {

// The command line as one text: the items (the executable path first) joined by one blank;
// an item that is empty or holds a blank, a tab, a line break or a double quote is enclosed
// in double quotes with its inner quotes doubled. The same items always give the same text.
QString BuildCommandLine(const QStringList& items);

// Keeps the process's arguments, the executable path as it was given first. Called once by
// the program entry, before any other thread exists.
void SetProcessArguments(const QStringList& arguments);
// The arguments kept by SetProcessArguments, the executable path first.
QStringList ProcessArguments();
// BuildCommandLine (ProcessArguments ()).
QString ProcessCommandLine();
// The number of arguments after the executable path.
int ProcessArgumentCount();

} // namespace wexlo
