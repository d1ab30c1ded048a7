/*
 * Each constructor only hands the parent widget to its Qt base class.
 */
#include "platform/gui/Panels.h"

namespace wexlo {

TRzPanel::TRzPanel(QWidget* parent) : QFrame(parent) {}

TRzLabel::TRzLabel(QWidget* parent) : QLabel(parent) {}

TPanel::TPanel(QWidget* parent) : QFrame(parent) {}

} // namespace wexlo
