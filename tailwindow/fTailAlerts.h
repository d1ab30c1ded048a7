// The alerts window: one modeless top-level window, made hidden by the main window at start-up,
// that lists the alerts raised while tailing, newest first, and can start a user command for
// every alert. Nothing of it is stored: each run starts with an empty log, an empty command and
// the command box unchecked.
#pragma once

#include "util/VantuTypes.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

namespace Ui {
class TFormAlerts;
}

namespace wexlo {

class TFormAlerts : public QWidget {
    Q_OBJECT

public:
    // A top-level window without a parent; hidden until shown. Closing it only hides it.
    TFormAlerts();
    ~TFormAlerts() override;

    // Adds one alert entry on top of the log. _text is the alert pattern and _line the
    // alerting line, both empty for a file-change alert; _name is the followed file's physical
    // name; _InvertAlert tells that the alert test was inverted. While the command box is
    // checked and the command field holds more than blanks, the user command is started for
    // the entry (see StartAlertCommand) and its outcome goes on top, above the entry.
    void AddAlerte(bool _InvertAlert, const QString& _text, const QString& _line,
                   const QString& _name);

    // "Hide": hides the window.
    void BitBtn1Click();
    // "Clear": empties the alert log.
    void RzBitBtn1Click();

    // The lines of the alert log, top (newest) first.
    QStringList AlertLines() const;

    // The entry text of one alert: a text alert when Text or Line is not empty, otherwise a
    // file change. TimeText is the time as shown.
    static QString AlertEntryText(const QString& TimeText, bool InvertAlert, const QString& Text,
                                  const QString& Line, const QString& Name);

    // The time of new entries; Now() unless a test sets its own clock.
    std::function<TDateTime()> Clock;

    std::unique_ptr<Ui::TFormAlerts> ui;

private:
    void insertFirstLine(const QString& line);
};

// The one alerts window of the process: made by the main window's start-up, null before.
extern TFormAlerts* FormAlerts;

// Asks the desktop to show that a window wants attention (taskbar flash, urgency hint).
using TAttentionRequest = std::function<void(QWidget* Window)>;

// How long a window may take to become active before the desktop is taken to have refused it.
inline constexpr int ActivationGraceMs = 300;

// Brings a window to the front: back from minimized (a maximized window stays maximized) or
// from the notification area (hidden), raised and activated. Desktops may refuse to activate a
// window that the user is not working with; when the window is still not active after a short
// while, Attention is asked for it instead (QApplication::alert by default). Returns at once.
void BringWindowToFront(QWidget* Window, TAttentionRequest Attention = {});

} // namespace wexlo
