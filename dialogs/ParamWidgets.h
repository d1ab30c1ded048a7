// Small widgets of the configuration panel: a colour picker that keeps the platform's colour
// value, and a label that shows a path shortened to its width.
#pragma once

#include <QColor>
#include <QLabel>
#include <QPushButton>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace wexlo {

// The colour of a platform colour value 0x00BBGGRR; a value whose top byte is 0xFF names a
// system colour (its low byte the colour's number), shown with the matching colour of the
// application's palette (the button face for a number that has no match).
QColor WinColorToQColor(int32_t value);

// A colour picker: a button showing a swatch of its value. A click asks the chooser for a new
// value; the value changes only when the chooser gives one, so a system colour stays as it is
// unless another colour is picked.
class TColorEdit : public QPushButton {
    Q_OBJECT

public:
    // Receives the current value and gives the chosen one, or nothing when the choice was given
    // up. Unset: a click changes nothing.
    using TChooser = std::function<std::optional<int32_t>(QWidget* parent, int32_t current)>;

    explicit TColorEdit(QWidget* parent = nullptr);

    int32_t SelectedColor() const { return value_; }
    // Shows value; emits nothing.
    void SetSelectedColor(int32_t value);
    void SetChooser(TChooser chooser) { chooser_ = std::move(chooser); }

protected:
    void changeEvent(QEvent* event) override;

private:
    void choose();
    void showSwatch();

    int32_t value_ = 0;
    TChooser chooser_;
};

// A label that shows a path shortened with an ellipsis to its width (the start and the last
// part kept), the whole path as its tooltip, and that hands a double-click (or, once it has the
// keyboard focus, Return, Enter or Space) to Activated.
class TPathLabel : public QLabel {
    Q_OBJECT

public:
    explicit TPathLabel(QWidget* parent = nullptr);

    // The whole path; empty clears the text and the tooltip.
    void SetPath(const QString& path);
    const QString& Path() const { return path_; }

signals:
    void Activated();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // The label draws the style's focus frame while it has the keyboard focus.
    void paintEvent(QPaintEvent* event) override;

private:
    void fit();

    QString path_;
};

} // namespace wexlo
