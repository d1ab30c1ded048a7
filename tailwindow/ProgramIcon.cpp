/*
 * Loads the program's icon and the tray's four images from the built-in resources; the fourth tray
 * image is ProgramIcon() itself.
 */
#include "tailwindow/ProgramIcon.h"

#include <QString>

namespace wexlo {

QIcon ProgramIcon() {
    return QIcon(QStringLiteral(":/wexlo/wexlo.svg"));
}

std::array<QIcon, 4> TrayImages() {
    return {QIcon(QStringLiteral(":/wexlo/wexlo-tray-1.svg")),
            QIcon(QStringLiteral(":/wexlo/wexlo-tray-2.svg")),
            QIcon(QStringLiteral(":/wexlo/wexlo-tray-3.svg")), ProgramIcon()};
}

} // namespace wexlo
