/*
 * Screen, keyboard and widget helpers built on the core system-information functions. The primary
 * screen's depth becomes a colour count for the core LightenColor, and SetColorByTag paints its
 * result onto tagged panels and labels. ElidePath trims a path's folder part until it fits a
 * width, and FitPathToLabel applies it to a label. A static override set by SetShiftDownOverride
 * takes precedence over the real Shift state.
 */
#include "util/gui/VantuSysInfoGui.h"

#include "platform/gui/Panels.h"
#include "util/VantuSysInfo.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QPalette>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace wexlo {

namespace {

std::optional<bool>& ShiftDownOverride() {
    static std::optional<bool> value;
    return value;
}

bool IsTaggable(QWidget* w) {
    return qobject_cast<TRzPanel*>(w) || qobject_cast<TRzLabel*>(w) || qobject_cast<TPanel*>(w);
}

int TagOf(QWidget* w) {
    if (auto* p = qobject_cast<TRzPanel*>(w))
        return p->tag();
    if (auto* l = qobject_cast<TRzLabel*>(w))
        return l->tag();
    if (auto* p = qobject_cast<TPanel*>(w))
        return p->tag();
    return 0;
}

} // namespace

uint64_t DisplayColorCount() {
    constexpr uint64_t kTrueColour = uint64_t(1) << 24;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return kTrueColour;
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return kTrueColour;
    const int depth = screen->depth();
    if (depth <= 0)
        return kTrueColour;
    // A 16-bit screen gives 1 << 16 = 65536 colours, so colours change; depth 8 gives 256, at most
    // 300, so they stay unchanged. Shifting a 64-bit value by 64 or more is undefined, hence the
    // cap at 63.
    return uint64_t(1) << (depth > 63 ? 63 : depth);
}

QColor LightenColor(const QColor& colour) {
    // Alpha is dropped; only the 24 RGB bits go through the core function.
    const uint32_t rgb = uint32_t(colour.rgb()) & 0xFFFFFFu;
    const uint32_t lighter = LightenColor(rgb, DisplayColorCount());
    return QColor(int((lighter >> 16) & 0xFF), int((lighter >> 8) & 0xFF), int(lighter & 0xFF));
}

void SetColorByTag(QWidget* form, int tag, const QColor& colour) {
    if (!form)
        return;
    // Lightened once, outside the loop, since the screen depth is the same for every widget.
    const QColor lighter = LightenColor(colour);
    const QList<QWidget*> widgets = form->findChildren<QWidget*>();
    for (QWidget* w : widgets) {
        if (!IsTaggable(w) || TagOf(w) != tag)
            continue;
        QPalette palette = w->palette();
        palette.setColor(QPalette::Window, lighter);
        w->setPalette(palette);
        // Without auto-fill the widget does not paint its palette's Window colour, so the new
        // background would not show.
        w->setAutoFillBackground(true);
    }
}

QString ElidePath(const QString& path, const QFont& font, int width) {
    const QFontMetrics metrics(font);
    if (metrics.horizontalAdvance(path) <= width)
        return path;
    // lastIndexOf gives -1 when a separator is absent, so the max picks whichever separator occurs
    // last, or -1 when neither does.
    const qsizetype lastSep = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    // head: the folder part, shortened from its end; tail: the last separator and name, kept.
    const QString head = lastSep < 0 ? path : path.left(lastSep);
    const QString tail = lastSep < 0 ? QString() : path.mid(lastSep);
    const QString ellipsis = QStringLiteral("...");
    // Drops one more character of head per try: for "/home/ann/file", head "/home/ann" first tries
    // "/home/an.../file".
    for (qsizetype keep = head.size() - 1; keep >= 0; --keep) {
        const QString candidate = head.left(keep) + ellipsis + tail;
        if (metrics.horizontalAdvance(candidate) <= width)
            return candidate;
    }
    return ellipsis + tail;
}

void FitPathToLabel(QLabel* label, const QString& path, QString& shortened) {
    shortened = path;
    if (!label)
        return;
    shortened = ElidePath(path, label->font(), label->contentsRect().width());
    label->setText(shortened);
}

bool IsShiftDown() {
    if (const std::optional<bool>& forced = ShiftDownOverride())
        return *forced;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier);
}

void SetShiftDownOverride(std::optional<bool> down) {
    ShiftDownOverride() = down;
}

} // namespace wexlo
