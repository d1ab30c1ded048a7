// The system-information helpers that need the screen, the keyboard state or widgets.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <cstdint>
#include <optional>

class QLabel;
class QWidget;

namespace wexlo {

// 2 to the power of the primary screen's bits per pixel (capped at 2^63). Without a GUI
// application or a screen: 2^24, a true-colour display.
uint64_t DisplayColorCount();

// LightenColor (Core) on the colour's red, green and blue with the screen's colour count.
// The result is opaque.
QColor LightenColor(const QColor& colour);

// Gives LightenColor (colour) as background to every TRzPanel, TRzLabel and TPanel among the
// form's descendants whose tag equals tag; other widgets are left alone.
void SetColorByTag(QWidget* form, int tag, const QColor& colour);

// Shortens path to fit the label's contents width on one line in the label's font, keeping
// the start and the last path part and putting "..." before the last "/" (or "\"); the
// shortened text becomes the label's text and is returned in shortened. A path that fits is
// unchanged; when even ".../name" does not fit, ".../name" is used.
void FitPathToLabel(QLabel* label, const QString& path, QString& shortened);
// The path-ellipsis shortening itself, for a width in pixels with the given font.
QString ElidePath(const QString& path, const QFont& font, int width);

// True while a Shift key is held down (Qt's view of the keyboard state). Tests may force the
// answer with SetShiftDownOverride; std::nullopt gives the real state back.
bool IsShiftDown();
void SetShiftDownOverride(std::optional<bool> down);

} // namespace wexlo
