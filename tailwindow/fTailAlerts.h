// The alerts window: one modeless top-level window, made hidden by the main window at start-up,
// that lists the alerts raised while tailing.
#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class TFormAlerts;
}

namespace wexlo {

class TFormAlerts : public QWidget {
    Q_OBJECT

public:
    // A top-level window without a parent; hidden until shown.
    TFormAlerts();
    ~TFormAlerts() override;

    std::unique_ptr<Ui::TFormAlerts> ui;
};

// The one alerts window of the process: made by the main window's start-up, null before.
extern TFormAlerts* FormAlerts;

} // namespace wexlo
