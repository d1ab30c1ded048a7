#include "tailwindow/TailColors.h"

#include "util/VantuStrings.h"

#include <QGuiApplication>
#include <QPalette>

#include <array>

namespace wexlo {

namespace {

// The palette role standing for each system colour index (0 to 30).
constexpr std::array<QPalette::ColorRole, 31> kSystemRoles = {
    QPalette::Button,          // 0 scroll bar
    QPalette::Dark,            // 1 desktop
    QPalette::Highlight,       // 2 active caption
    QPalette::Window,          // 3 inactive caption
    QPalette::Base,            // 4 menu
    QPalette::Base,            // 5 window
    QPalette::Shadow,          // 6 window frame
    QPalette::Text,            // 7 menu text
    QPalette::Text,            // 8 window text
    QPalette::HighlightedText, // 9 caption text
    QPalette::Window,          // 10 active border
    QPalette::Window,          // 11 inactive border
    QPalette::Dark,            // 12 application work space
    QPalette::Highlight,       // 13 highlight
    QPalette::HighlightedText, // 14 highlighted text
    QPalette::Button,          // 15 button face
    QPalette::Mid,             // 16 button shadow
    QPalette::PlaceholderText, // 17 grey text
    QPalette::ButtonText,      // 18 button text
    QPalette::WindowText,      // 19 inactive caption text
    QPalette::Light,           // 20 button highlight
    QPalette::Shadow,          // 21 3-D dark shadow
    QPalette::Midlight,        // 22 3-D light
    QPalette::ToolTipText,     // 23 tooltip text
    QPalette::ToolTipBase,     // 24 tooltip background
    QPalette::Window,          // 25 (unused)
    QPalette::Link,            // 26 hot-tracked item
    QPalette::Highlight,       // 27 active caption gradient
    QPalette::Window,          // 28 inactive caption gradient
    QPalette::Highlight,       // 29 highlighted menu item
    QPalette::Window,          // 30 menu bar
};

} // namespace

QColor ColorRefToQColor(int32_t value) {
    const auto bits = static_cast<uint32_t>(value);
    if ((bits >> 24) == 0xFF) {
        const uint32_t index = bits & 0xFF;
        const QPalette palette = QGuiApplication::palette();
        const QPalette::ColorRole role =
            index < kSystemRoles.size() ? kSystemRoles[index] : QPalette::Window;
        return palette.color(QPalette::Active, role);
    }
    return QColor(int(bits & 0xFF), int((bits >> 8) & 0xFF), int((bits >> 16) & 0xFF));
}

int32_t QColorToColorRef(const QColor& colour) {
    const QColor rgb = colour.toRgb();
    return int32_t(uint32_t(rgb.red()) | (uint32_t(rgb.green()) << 8) |
                   (uint32_t(rgb.blue()) << 16));
}

} // namespace wexlo
