// What the configuration panel and the file manager share of their test mail.
#pragma once

#include <QString>

#include <functional>
#include <initializer_list>

class QWidget;

namespace wexlo {

// A message box the dialogs show: parent, text.
using TMessageBox = std::function<void(QWidget* parent, const QString& text)>;

// While a test mail is sent its dialog takes no input through controls (they still paint the
// mail's progress); enabled gives it back.
void SetTestMailInput(std::initializer_list<QWidget*> controls, bool enabled);

// Tells the user how a test mail went: a failure's text through error first, then through info
// whether the mail was sent.
void ReportTestMail(QWidget* parent, bool sent, const QString& failure, const TMessageBox& error,
                    const TMessageBox& info);

} // namespace wexlo
