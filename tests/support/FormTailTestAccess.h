// The main window's own state, for the tests (and the window benchmarks) that check what no
// control shows. Everything a control shows is checked through the control itself, found by
// its object name. Header only, so that a benchmark can use it without the test libraries.
#pragma once

#include "engine/MailAlert.h"
#include "engine/TailPass.h"
#include "settings/uList.h"
#include "settings/uParam.h"
#include "settings/uParamGlobalValues.h"
#include "tailwindow/MailSendWorker.h"
#include "tailwindow/fTail.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string_view>

namespace wexlo {

class TFormTailTestAccess {
public:
    explicit TFormTailTestAccess(TFormTail& window) : w_(window) {}

    // --- What the window owns. Tests set up the definitions and the engine through their own
    // interfaces, as the file manager and the window's commands do; the rest they read.
    TTailFileManager& FileManager() const { return *w_.TailFileManager; }
    TTailEngine& Engine() const { return *w_.TailEngine; }
    const TTailRegParam& GlobalParameters() const { return *w_.TailRegParam; }
    const TMailAlert& MailAlert() const { return *w_.MailAlert; }
    const TMailSendWorker& MailSender() const { return *w_.MailSender; }

    // Sets the global parameter stored under name (its registry value name) as a load of the
    // settings sets it: through its setter, which may act on the window (StoreGlobalParam).
    void SetGlobalParameter(std::string_view name, const TGlobalParamSetting& value) const {
        StoreGlobalParam(*w_.TailRegParam, name, value);
    }
    // The SMTP options (the time-outs) of the window's mail sender.
    void SetMailSmtpOptions(const TSmtpOptions& options) const {
        w_.MailSender->SetSmtpOptions(options);
    }

    // --- The window's own state, read only. A test changes it through the window's own paths
    // (its controls, its commands, SetTicksUntilRead, RequestReload, a real alert line).
    // The control the window uses as its view.
    const TMemo* MemoTail() const { return w_.MemoTail; }
    int RefreshCounter() const { return w_.RefreshCounter; }
    int CurRefreshRate() const { return w_.CurRefreshRate; }
    bool MouseButtonDown() const { return w_.MouseButtonDown; }
    int CurTailPosition() const { return w_.CurTailPosition; }
    int64_t NewLineOffset() const { return w_.NewLineOffset; }
    const QString& LastTailFName() const { return w_.LastTailFName; }
    TDateTime LastMemoChangeDT() const { return w_.LastMemoChangeDT; }
    int OldOffset() const { return w_.OldOffset; }
    const QString& oldAlarmLine() const { return w_.oldAlarmLine; }
    int TailTabs() const { return w_.TailTabs; }
    bool InvertFilter() const { return w_.InvertFilter; }
    bool InvertAlert() const { return w_.InvertAlert; }
    const QString& CurColorCodingName() const { return w_.CurColorCodingName; }
    bool CurrentIsDay() const { return w_.CurrentIsDay; }
    bool TailPanelMaximized() const { return w_.TailPanelMaximized; }
    bool mustminimize() const { return w_.mustminimize; }
    bool mustrecycle() const { return w_.mustrecycle; }
    std::optional<uint32_t> WindowUserData() const { return w_.WindowUserData; }

private:
    TFormTail& w_;
};

} // namespace wexlo
