// The program's icon, built into the program (data/wexlo.svg, the file that is also installed
// into the icon theme), and the images of the notification-area icon drawn after it.
#pragma once

#include <QIcon>

#include <array>

namespace wexlo {

// The program's icon: a page of lines whose newest line, at the bottom, is followed.
QIcon ProgramIcon();

// The four images that the notification-area icon steps through, one a read pass: the
// program's icon with its newest line on the first, second, third and fourth row in turn, so
// the last one is ProgramIcon() itself.
std::array<QIcon, 4> TrayImages();

} // namespace wexlo
