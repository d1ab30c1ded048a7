// Setters that change what a control shows only when the new value differs from what it shows,
// so that a tick which finds nothing new sends no change, lays out nothing and repaints
// nothing. Every text, title, hint, image and number that the tick and its end put on the
// window goes through one of these (a status pane keeps the same rule in its own setText).
// Each returns true when it changed what is shown. UI thread.
#pragma once

#include <QAction>
#include <QIcon>
#include <QLabel>
#include <QSpinBox>
#include <QString>
#include <QSystemTrayIcon>
#include <QWidget>

namespace wexlo {

inline bool ShowText(QLabel& label, const QString& text) {
    if (label.text() == text)
        return false;
    label.setText(text);
    return true;
}

inline bool ShowText(QAction& action, const QString& text) {
    if (action.text() == text)
        return false;
    action.setText(text);
    return true;
}

inline bool ShowTitle(QWidget& window, const QString& title) {
    if (window.windowTitle() == title)
        return false;
    window.setWindowTitle(title);
    return true;
}

inline bool ShowToolTip(QSystemTrayIcon& icon, const QString& hint) {
    if (icon.toolTip() == hint)
        return false;
    icon.setToolTip(hint);
    return true;
}

// Images compare by their identity: a copy of the icon shown is the same image.
inline bool ShowIcon(QSystemTrayIcon& icon, const QIcon& image) {
    if (icon.icon().cacheKey() == image.cacheKey())
        return false;
    icon.setIcon(image);
    return true;
}

// A widget shown or hidden by the code (not only by its parent) that already stands as asked
// is left alone.
inline bool ShowVisible(QWidget& widget, bool visible) {
    if (widget.testAttribute(Qt::WA_WState_ExplicitShowHide) && widget.isHidden() == !visible)
        return false;
    widget.setVisible(visible);
    return true;
}

inline bool ShowValue(QSpinBox& box, int value) {
    if (box.value() == value)
        return false;
    box.setValue(value);
    return true;
}

} // namespace wexlo
