// Points in the program's run that the process tests can see and stop at, so that they can act
// at an exact moment of start-up instead of guessing it from time.
#pragma once

#include <QString>

namespace wexlo {

// Does nothing unless the environment variable WEXLO_TEST_POINTS names a folder. Then it
// creates the empty file <folder>/<name> and, while a file <folder>/<name>.hold exists, runs a
// nested event loop (events are processed as in any nested loop, for example a message box's)
// until that file is removed or the application is asked to exit.
void PassTestPoint(const QString& name);

} // namespace wexlo
