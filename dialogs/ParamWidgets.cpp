/*
 * Converts the platform's colour values to QColor and defines two panel widgets built on that. A
 * value with top byte 0xFF is looked up by its low byte in a table of palette roles, and any other
 * value is read as 0x00BBGGRR. TColorEdit keeps the raw value, redraws its swatch icon from it,
 * and on a click asks a chooser that can be plugged in. TPathLabel keeps the whole path, sets the
 * shown text again on every SetPath and resize, and turns a left double-click or Return, Enter or
 * Space into Activated.
 */
#include "dialogs/ParamWidgets.h"

#include "util/gui/VantuSysInfoGui.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QStyleOptionFocusRect>
#include <QStylePainter>

namespace wexlo {

namespace {

// The system colour numbers and the palette colour that stands for each.
struct SystemColour {
    // The low byte of a system colour value; WinColorToQColor compares it with this field.
    int number;
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
};
// The search takes the first row whose number matches. Numbers missing from the table, such as 10,
// 11 and 19, fall back to the active button colour.
constexpr SystemColour kSystemColours[] = {
    {0, QPalette::Active, QPalette::Mid},              // scroll bar
    {1, QPalette::Active, QPalette::Dark},             // desktop
    {2, QPalette::Active, QPalette::Highlight},        // active caption
    {3, QPalette::Inactive, QPalette::Highlight},      // inactive caption
    {4, QPalette::Active, QPalette::Window},           // menu
    {5, QPalette::Active, QPalette::Base},             // window
    {6, QPalette::Active, QPalette::Shadow},           // window frame
    {7, QPalette::Active, QPalette::WindowText},       // menu text
    {8, QPalette::Active, QPalette::Text},             // window text
    {9, QPalette::Active, QPalette::HighlightedText},  // caption text
    {12, QPalette::Active, QPalette::Dark},            // application workspace
    {13, QPalette::Active, QPalette::Highlight},       // highlight
    {14, QPalette::Active, QPalette::HighlightedText}, // highlighted text
    {15, QPalette::Active, QPalette::Button},          // button face
    {16, QPalette::Active, QPalette::Dark},            // button shadow
    {17, QPalette::Disabled, QPalette::Text},          // grey text
    {18, QPalette::Active, QPalette::ButtonText},      // button text
    {20, QPalette::Active, QPalette::Light},           // button highlight
    {21, QPalette::Active, QPalette::Shadow},          // dark 3D shadow
    {22, QPalette::Active, QPalette::Midlight},        // 3D light
    {23, QPalette::Active, QPalette::ToolTipText},     // information text
    {24, QPalette::Active, QPalette::ToolTipBase},     // information background
};

} // namespace

QColor WinColorToQColor(int32_t value) {
    // The value is handled as unsigned so the top-byte test works on negative input: the int32
    // value of 0xFF00000F is negative, but after the cast v >> 24 gives 0xFF.
    const uint32_t v = uint32_t(value);
    const QPalette palette = QApplication::palette();
    if ((v >> 24) == 0xFF) {
        // Example: 0xFF00000F gives number 15, which is the active Button role (button face).
        const int number = int(v & 0xFF);
        for (const SystemColour& s : kSystemColours)
            if (s.number == number)
                return palette.color(s.group, s.role);
        // Any system number the table lacks gets the active button colour.
        return palette.color(QPalette::Active, QPalette::Button);
    }
    // The bytes run from low to high as red, green, blue. Example: 0x00FF8000 gives red 0x00,
    // green 0x80, blue 0xFF.
    return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}

TColorEdit::TColorEdit(QWidget* parent) : QPushButton(parent) {
    // With auto-default off, this button never becomes the dialog's default when it gets focus, so
    // Return still goes to the dialog's own default button.
    setAutoDefault(false);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setMinimumWidth(64);
    connect(this, &QPushButton::clicked, this, [this] { choose(); });
    // At this point value_ is still 0, so the first swatch is black (red, green and blue all 0)
    // until SetSelectedColor is called.
    showSwatch();
}

void TColorEdit::SetSelectedColor(int32_t value) {
    value_ = value;
    showSwatch();
}

void TColorEdit::changeEvent(QEvent* event) {
    // The frame pen comes from this widget's WindowText, so a palette or style change also needs a
    // new swatch.
    QPushButton::changeEvent(event);
    // A system colour follows the palette.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        showSwatch();
}

void TColorEdit::choose() {
    if (!chooser_)
        return;
    // The chooser is parented to the top-level window. An empty optional means the choice was
    // cancelled and value_ stays as it was.
    if (const std::optional<int32_t> picked = chooser_(window(), value_))
        SetSelectedColor(*picked);
}

void TColorEdit::showSwatch() {
    const QSize size(36, 12);
    QPixmap swatch(size);
    swatch.fill(WinColorToQColor(value_));
    QPainter painter(&swatch);
    painter.setPen(palette().color(QPalette::WindowText));
    // Drawing to width - 1 and height - 1 keeps the one-pixel frame inside the 36 x 12 pixmap.
    painter.drawRect(0, 0, size.width() - 1, size.height() - 1);
    // The painter is ended before the pixmap is copied into the icon, so the icon gets the
    // finished drawing.
    painter.end();
    setIcon(QIcon(swatch));
    setIconSize(size);
    const QColor c = WinColorToQColor(value_);
    // The tooltip is the upper-case hex of the shown colour, e.g. "#FF8000" for 0x000080FF.
    setToolTip(c.name(QColor::HexRgb).toUpper());
}

TPathLabel::TPathLabel(QWidget* parent) : QLabel(parent) {
    setCursor(Qt::PointingHandCursor);
    // Tab focus only: a click does not take focus, but the label can still be reached by keyboard,
    // which keyPressEvent and the focus frame depend on.
    setFocusPolicy(Qt::TabFocus);
    // The width comes from the layout, never from the path's length.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void TPathLabel::SetPath(const QString& path) {
    path_ = path;
    setToolTip(path);
    fit();
}

void TPathLabel::fit() {
    // An empty path clears the text. Every other path goes through FitPathToLabel again, so the
    // text follows the width each time the label is resized.
    if (path_.isEmpty()) {
        setText(QString());
        return;
    }
    QString shortened;
    FitPathToLabel(this, path_, shortened);
}

void TPathLabel::mouseDoubleClickEvent(QMouseEvent* event) {
    // Only a left double-click activates; other buttons get the default QLabel handling.
    if (event->button() == Qt::LeftButton) {
        emit Activated();
        return;
    }
    QLabel::mouseDoubleClickEvent(event);
}

void TPathLabel::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        emit Activated();
        return;
    default:
        QLabel::keyPressEvent(event);
    }
}

void TPathLabel::paintEvent(QPaintEvent* event) {
    // The focus frame is drawn after the label's own painting so it sits on top of the text.
    QLabel::paintEvent(event);
    if (!hasFocus())
        return;
    QStylePainter painter(this);
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.backgroundColor = palette().color(QPalette::Window);
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, option);
}

void TPathLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    fit();
}

} // namespace wexlo
