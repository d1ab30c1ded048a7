// Helpers for the texts and items of menus.
#pragma once

#include <QString>

class QAction;
class QMenu;

namespace wexlo {

// A file or scheme name as a menu caption: "&" marks a shortcut letter in a caption, so each one
// is doubled and the name shows as it is.
QString MenuText(const QString& text);

// Adds an item with caption to menu, named name (so that tests and screen readers can find it).
QAction* AddNamedAction(QMenu* menu, const char* name, const QString& caption);

} // namespace wexlo
