/*
 * Turns file and scheme names into literal menu captions, and adds menu items that carry an object
 * name so they can be looked up.
 */
#include "util/gui/VantuMenus.h"

#include <QAction>
#include <QMenu>

namespace wexlo {

QString MenuText(const QString& text) {
    QString escaped = text;
    return escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QAction* AddNamedAction(QMenu* menu, const char* name, const QString& caption) {
    QAction* action = menu->addAction(caption);
    action->setObjectName(QString::fromLatin1(name));
    return action;
}

} // namespace wexlo
