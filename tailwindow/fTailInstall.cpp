// The main window's central install check at start-up: the settings and this process's facts
// go to the check, whose messages the window's prompter shows.
#include "tailwindow/fTail.h"

#include "util/VantuInstallCheck.h"

namespace wexlo {

void TFormTail::CheckCentralInstall() {
    TCentralInstallContext context = DefaultCentralInstallContext();
    context.ShowMessage = [this](const QString& text) { FPrompter->ShowMessage(this, text); };
    if (RunCentralInstallCheck(ReadCentralInstallSettings(), context))
        RequestTerminate();
}

} // namespace wexlo
