#include "settings/uParamGlobal.h"

#include "platform/ProtectedData.h"
#include "platform/Registry.h"
#include "settings/uParamFiles.h"
#include "util/VantuScrambler.h"

#include <QtDebug>

#include <algorithm>

namespace wexlo {

namespace {

const QString kKey = QString::fromUtf16(kGlobalParamKey);

constexpr int32_t kButtonFaceColor = int32_t(0xFF00000Fu); // the system colour of button faces

// Reading steps: a value that is missing or of another type gives the default.
bool readBool(const TRegistry& reg, const QString& name, bool defaultValue) {
    const std::optional<int32_t> v = reg.ReadInteger(name);
    return v ? *v != 0 : defaultValue;
}

int32_t readInt(const TRegistry& reg, const QString& name, int32_t defaultValue) {
    return reg.ReadInteger(name).value_or(defaultValue);
}

QString readText(const TRegistry& reg, const QString& name) {
    return reg.ReadString(name).value_or(QString());
}

} // namespace

void TTailRegParam::SetMinimizeToTray(bool value) {
    rec.FMinimizeToTray = value;
    if (mainWindow_ && mainWindow_->TrayIconEnabled() != value)
        mainWindow_->SetTrayIconEnabled(value);
}

void TTailRegParam::SetUseAlphaBlend(bool value) {
    rec.FUseAlphaBlend = value;
    if (mainWindow_ && mainWindow_->AlphaBlend() != value)
        mainWindow_->SetAlphaBlend(value);
}

void TTailRegParam::SetAlphaBlendValue(int32_t value) {
    rec.FAlphaBlendValue = value;
    if (mainWindow_ && mainWindow_->AlphaBlendValue() != value)
        mainWindow_->SetAlphaBlendValue(value);
}

void TTailRegParam::SetPathComboFontName(const QString& value) {
    rec.FPathComboFontName = value.isEmpty() ? QStringLiteral("Tahoma") : value;
}

void TTailRegParam::assign(const TTailRegParam& other) {
    rec = other.rec;
}

bool TTailRegParam::LoadFromRegistry() {
    DebugTrace(QStringLiteral("Entering : TTailParam.LoadFromRegistry"));
    TRegistry reg(RegRootKey::CurrentUser, registryFile_);
    // A missing key leaves no key open: every read below then takes its default.
    reg.OpenKeyReadOnly(kKey);

    SetMinimizeToTray(readBool(reg, QStringLiteral("minimizetotray"), true));
    SetRemovePathonTaskbar(readBool(reg, QStringLiteral("removepathontaskbar"), false));
    SetUseAlphaBlend(readBool(reg, QStringLiteral("usealphablend"), false));
    rec.AutoExpandTree = readBool(reg, QStringLiteral("autoexpandtree"), true);
    SetPathComboFontName(
        reg.ReadString(QStringLiteral("pathcombofontname")).value_or(QStringLiteral("Tahoma")));
    SetAlphaBlendValue(readInt(reg, QStringLiteral("alphablendvalue"), 200));
    SetAlphaBlendValue(std::max(AlphaBlendValue(), 50));
    SetAlphaBlendValue(std::min(AlphaBlendValue(), 255));
    rec.FUseTHREAD = readBool(reg, QStringLiteral("usethread"), true);
    // The worker thread is on at every start, whatever was stored.
    rec.FUseTHREAD = true;
    rec.FTHREADPrio = readInt(reg, QStringLiteral("threadprio"), 4);
    if (rec.FTHREADPrio < 1 || rec.FTHREADPrio > 7)
        rec.FTHREADPrio = 4;
    rec.FFilterBAMode = readInt(reg, QStringLiteral("filterBAmode"), 1);
    if (rec.FFilterBAMode < 1 || rec.FFilterBAMode > 3)
        rec.FFilterBAMode = 1;
    SetAlwaysOnTop(readBool(reg, QStringLiteral("alwaysontop"), false));
    rec.ShowRemLineInfo = readBool(reg, QStringLiteral("showremlineinfo"), false);
    rec.AlwaysScrollV = readBool(reg, QStringLiteral("alwaysscroll"), false);
    rec.NeverScrollH = readBool(reg, QStringLiteral("neverscrollH"), true);
    rec.AllowAppESCExit = readBool(reg, QStringLiteral("allowappESCexit"), true);
    rec.SMTPServer = readText(reg, QStringLiteral("smtpserver"));
    rec.SMTPServerPort = readText(reg, QStringLiteral("smtpserverport"));
    if (rec.SMTPServerPort.isEmpty())
        rec.SMTPServerPort = QStringLiteral("25");
    rec.SMTPLogin = readText(reg, QStringLiteral("smtplogin"));
    rec.SMTPFrom = readText(reg, QStringLiteral("smtpfrom"));

    const QString storedPassword = readText(reg, QStringLiteral("smtppassword"));
    unreadablePassword_.reset();
    rec.SMTPpassword.clear();
    if (ProtectedData::isProtectedForm(storedPassword)) {
        // A protected value that does not turn back is never read as scrambled text.
        if (std::optional<QString> plain = ProtectedData(secretKeyFile_).unprotect(storedPassword))
            rec.SMTPpassword = std::move(*plain);
        else
            unreadablePassword_ = storedPassword;
    } else if (!storedPassword.isEmpty()) {
        rec.SMTPpassword = UnscramblePassword(storedPassword);
    }

    rec.SMTPAuth = std::max(readInt(reg, QStringLiteral("smtpauth"), 1), 1);
    rec.SwitchDayColor = readBool(reg, QStringLiteral("switchdaycolor"), false);
    TTailColors& c = rec.Colors;
    c.TailColor_Day = readInt(reg, QStringLiteral("tailcolor_day"), 0xF0FFF0);
    c.TailColor_Night = readInt(reg, QStringLiteral("tailcolor_night"), 0xF0FFF0);
    c.FilterColor_Day = readInt(reg, QStringLiteral("filtercolor_day"), 0xFFF0F0);
    c.FilterColor_Night = readInt(reg, QStringLiteral("filtercolor_night"), 0xFFF0F0);
    c.StoppedColor_Day = readInt(reg, QStringLiteral("stoppedcolor_day"), 0xF0F0FF);
    c.StoppedCOlor_Night = readInt(reg, QStringLiteral("stoppedcolor_night"), 0xF0F0FF);
    c.GUIFontColor_Day = readInt(reg, QStringLiteral("guifontcolor_day"), 0);
    c.GUIFontColor_Night = readInt(reg, QStringLiteral("guifontcolor_night"), 0);
    c.GUIColor_Day = readInt(reg, QStringLiteral("guicolor_day"), kButtonFaceColor);
    c.GUIColor_Night = readInt(reg, QStringLiteral("guicolor_night"), kButtonFaceColor);
    rec.DayStartAt = readInt(reg, QStringLiteral("daystartat"), 8);
    rec.NightStartAt = readInt(reg, QStringLiteral("nightstartat"), 20);

    reg.CloseKey();
    DebugTrace(QStringLiteral("Exiting : TTailRegParam.LoadFromRegistry"));
    return true;
}

bool TTailRegParam::SaveToRegistry() {
    DebugTrace(QStringLiteral("Entering : TTailRegParam.SaveToRegistry"));
    QString error;
    bool passwordWritten = false;
    TRegistry reg(RegRootKey::CurrentUser, registryFile_);

    // Each step writes one value; the first that fails stops the writing.
    auto steps = [&]() -> bool {
        if (!reg.OpenKey(kKey, true)) {
            error = reg.lastError();
            return false;
        }
        auto fail = [&] {
            error = reg.lastError();
            return false;
        };
        auto putBool = [&](const char* name, bool v) {
            return reg.WriteInteger(QString::fromLatin1(name), v ? 1 : 0);
        };
        auto putInt = [&](const char* name, int32_t v) {
            return reg.WriteInteger(QString::fromLatin1(name), v);
        };
        auto putText = [&](const char* name, const QString& v) {
            return reg.WriteString(QString::fromLatin1(name), v);
        };
        if (!putBool("usethread", rec.FUseTHREAD) || !putInt("threadprio", rec.FTHREADPrio) ||
            !putInt("filterBAmode", rec.FFilterBAMode) ||
            !putBool("minimizetotray", rec.FMinimizeToTray) ||
            !putBool("removepathontaskbar", rec.FRemovePathonTaskbar) ||
            !putBool("alwaysontop", rec.FAlwaysOnTop) ||
            !putBool("usealphablend", rec.FUseAlphaBlend) ||
            !putBool("autoexpandtree", rec.AutoExpandTree) ||
            !putInt("alphablendvalue", rec.FAlphaBlendValue) ||
            !putText("pathcombofontname", rec.FPathComboFontName) ||
            !putBool("showremlineinfo", rec.ShowRemLineInfo) ||
            !putBool("alwaysscroll", rec.AlwaysScrollV) ||
            !putBool("neverscrollH", rec.NeverScrollH) ||
            !putBool("allowappESCexit", rec.AllowAppESCExit) ||
            !putText("smtpserver", rec.SMTPServer) ||
            !putText("smtpserverport", rec.SMTPServerPort) ||
            !putText("smtplogin", rec.SMTPLogin) || !putText("smtpfrom", rec.SMTPFrom))
            return fail();

        QString stored;
        if (unreadablePassword_ && rec.SMTPpassword.isEmpty()) {
            stored = *unreadablePassword_;
        } else if (!rec.SMTPpassword.isEmpty()) {
            std::optional<QString> protectedForm =
                ProtectedData(secretKeyFile_).protect(rec.SMTPpassword, &error);
            if (!protectedForm)
                return false;
            stored = std::move(*protectedForm);
            passwordWritten = true;
        } else {
            passwordWritten = true;
        }
        if (!putText("smtppassword", stored))
            return fail();

        const TTailColors& c = rec.Colors;
        if (!putInt("smtpauth", rec.SMTPAuth) || !putBool("switchdaycolor", rec.SwitchDayColor) ||
            !putInt("daystartat", rec.DayStartAt) || !putInt("nightstartat", rec.NightStartAt) ||
            !putInt("tailcolor_day", c.TailColor_Day) ||
            !putInt("tailcolor_night", c.TailColor_Night) ||
            !putInt("filtercolor_day", c.FilterColor_Day) ||
            !putInt("filtercolor_night", c.FilterColor_Night) ||
            !putInt("stoppedcolor_day", c.StoppedColor_Day) ||
            !putInt("stoppedcolor_night", c.StoppedCOlor_Night) ||
            !putInt("guifontcolor_day", c.GUIFontColor_Day) ||
            !putInt("guifontcolor_night", c.GUIFontColor_Night) ||
            !putInt("guicolor_day", c.GUIColor_Day) || !putInt("guicolor_night", c.GUIColor_Night))
            return fail();
        return true;
    };

    bool ok = steps();
    reg.CloseKey();
    // What was written before a failed step stays written.
    QString saveError;
    if (!reg.Save(&saveError)) {
        error = ok ? saveError : error + QStringLiteral("; ") + saveError;
        ok = false;
        passwordWritten = false;
    }
    if (passwordWritten)
        unreadablePassword_.reset();
    if (!ok) {
        const QString message =
            QStringLiteral("Unable to save Wexlo global parameters in registry. Err=") + error;
        if (errorReporter_)
            errorReporter_(message);
        else
            qWarning().noquote() << message;
    }
    DebugTrace(QStringLiteral("Exiting : TTailParam.SaveToRegistry"));
    return ok;
}

} // namespace wexlo
