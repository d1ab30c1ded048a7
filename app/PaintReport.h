// A bench and test aid: with the environment variable WEXLO_PAINT_REPORT set (to anything but
// empty), the program writes one line to standard error each time its view has painted a last
// line it had not painted before (another line count or another text):
//   wexlo-painted <CLOCK_MONOTONIC nanoseconds> <line count> <the last line's text>
// so that a process outside can time the program from its start, or from a write to the
// followed file, until the line is on screen. Without the variable it does nothing.
#pragma once

namespace wexlo {

class TFormTail;

// Watches the window's view for the rest of the window's life, when the variable asks for it.
void ReportPaintedLastLines(TFormTail& window);

} // namespace wexlo
