// The global parameters: the settings that apply to the whole program rather than to one tail
// definition, kept in the current user's registry key "\Software\Korvane\KRVTail\global".
//
// Switches are stored as integer values 0 and 1 (any value other than 0 reads as on), numbers as
// integer values, texts as string values. A value that is missing or of another type reads as
// its default. The SMTP password is held in the clear in memory only: it is stored in the
// protected form of platform/ProtectedData.h, and a value in the older scrambled form
// (util/VantuScrambler.h) is still read. Each value's name, form, default and bounds stand once,
// in the table of settings/uParamGlobalValues.h.
#pragma once

#include "settings/uParamSmtp.h"
#include "util/VantuTypes.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace wexlo {

// Colours in the platform form 0x00BBGGRR; a top byte of 0xFF names a system colour.
struct TTailColors {
    int32_t TailColor_Day = 0;
    int32_t TailColor_Night = 0;
    int32_t FilterColor_Day = 0;
    int32_t FilterColor_Night = 0;
    int32_t StoppedColor_Day = 0;
    int32_t StoppedCOlor_Night = 0;
    int32_t GUIColor_Day = 0;
    int32_t GUIColor_Night = 0;
    int32_t GUIFontColor_Day = 0;
    int32_t GUIFontColor_Night = 0;
};

struct TailRegParamRec {
    int32_t FTHREADPrio = 0; // 1 to 7: ThreadPriorityNames index + 1
    bool FUseTHREAD = false;
    bool FMinimizeToTray = false;
    bool FRemovePathonTaskbar = false;
    bool FAlwaysOnTop = false;
    bool FUseAlphaBlend = false;
    bool AutoExpandTree = false;
    int32_t FAlphaBlendValue = 0; // 50 to 255 once loaded
    bool ShowRemLineInfo = false;
    int32_t FFilterBAMode = 0; // 1 to 3: FilterBAModeNames index + 1
    QString FPathComboFontName;
    int32_t FPathComboSize = 0; // never loaded, saved or used
    bool AlwaysScrollV = false;
    bool NeverScrollH = false;
    bool AllowAppESCExit = false;
    bool SwitchDayColor = false;
    TSmtpAccount Smtp; // the account of alert and test mails
    int32_t DayStartAt = 0;
    int32_t NightStartAt = 0;
    TTailColors Colors;
    QString cmdLine;           // not stored
    uint32_t cmdLineCRC32 = 0; // not stored
};

// What the global parameters change on the main window at once. The main window registers
// itself with SetMainWindow(); without one the setters only store.
class TailMainWindowLink {
public:
    virtual ~TailMainWindowLink() = default;
    virtual bool TrayIconEnabled() const = 0;
    virtual void SetTrayIconEnabled(bool enabled) = 0;
    virtual bool AlphaBlend() const = 0;
    virtual void SetAlphaBlend(bool on) = 0;
    virtual int32_t AlphaBlendValue() const = 0;
    virtual void SetAlphaBlendValue(int32_t value) = 0;
};

class TTailRegParam : public TObject {
public:
    // Every field empty, zero or false.
    TTailRegParam() = default;

    TailRegParamRec rec;

    bool MinimizeToTray() const { return rec.FMinimizeToTray; }
    // Stores; when the main window's tray icon is enabled differently, enables or disables it.
    void SetMinimizeToTray(bool value);
    bool RemovePathonTaskbar() const { return rec.FRemovePathonTaskbar; }
    void SetRemovePathonTaskbar(bool value) { rec.FRemovePathonTaskbar = value; }
    bool AlwaysOnTop() const { return rec.FAlwaysOnTop; }
    void SetAlwaysOnTop(bool value) { rec.FAlwaysOnTop = value; }
    bool UseAlphaBlend() const { return rec.FUseAlphaBlend; }
    // Stores; when the main window's translucency switch differs, sets it.
    void SetUseAlphaBlend(bool value);
    int32_t AlphaBlendValue() const { return rec.FAlphaBlendValue; }
    // Stores without clamping; when the main window's opacity differs, sets it.
    void SetAlphaBlendValue(int32_t value);
    const QString& PathComboFontName() const { return rec.FPathComboFontName; }
    // Stores; the empty name becomes "Tahoma".
    void SetPathComboFontName(const QString& value);
    bool UseTHREAD() const { return rec.FUseTHREAD; }
    void SetUseTHREAD(bool value) { rec.FUseTHREAD = value; }
    int32_t THREADPrio() const { return rec.FTHREADPrio; }
    void SetTHREADPrio(int32_t value) { rec.FTHREADPrio = value; }
    int32_t FilterBAMode() const { return rec.FFilterBAMode; }
    void SetFilterBAMode(int32_t value) { rec.FFilterBAMode = value; }

    // Reads every value of the key, each on its own: one that is missing or unreadable takes its
    // default, and a missing key gives every default. Always true.
    bool LoadFromRegistry();
    // Writes every value in the saving order and saves the file. On failure the message
    // "Unable to save Wexlo global parameters in registry. Err=<reason>" goes to the error
    // reporter once and the result is false; the file then holds the values written before the
    // failure (none when the file itself cannot be saved: the old file stays whole).
    // The password: an empty one is stored as the empty text, any other in the protected form.
    // When the stored value could not be turned back at load and the password was not set since
    // (it is still empty), the stored value is written back unchanged. If the password cannot
    // be protected, it is not written (never in the clear nor scrambled) and the save fails.
    bool SaveToRegistry();

    // Copies the whole record of other (texts included).
    void assign(const TTailRegParam& other);

    // --- Wiring -------------------------------------------------------------------------------

    // The main window, or null when there is none; not owned.
    void SetMainWindow(TailMainWindowLink* window) { mainWindow_ = window; }
    // Shows a save failure (the application's message box with an OK button). Unset: the
    // message goes to qWarning.
    void SetErrorReporter(std::function<void(const QString&)> reporter) {
        errorReporter_ = std::move(reporter);
    }
    // The registry file and the key file of the protected password; empty (the default): the
    // per-user files of platform/Registry.h and platform/ProtectedData.h.
    void SetRegistryFile(const QString& path) { registryFile_ = path; }
    void SetSecretKeyFile(const QString& path) { secretKeyFile_ = path; }

    // True when the stored password could not be turned back at the last load (it reads as
    // empty and stays stored until a new password is set).
    bool StoredPasswordUnreadable() const { return unreadablePassword_.has_value(); }

private:
    // Turns the stored text of the password back into password (empty when it does not turn
    // back; that text is then kept for the next save).
    void LoadPassword(const QString& stored, QString& password);
    // The text the save stores for password (see SaveToRegistry); nothing, with the reason in
    // *error, when it cannot be protected. *replaces turns true when the text written replaces
    // a stored text that did not turn back.
    std::optional<QString> PasswordToStore(const QString& password, bool* replaces,
                                           QString* error) const;

    TailMainWindowLink* mainWindow_ = nullptr;
    std::function<void(const QString&)> errorReporter_;
    QString registryFile_;
    QString secretKeyFile_;
    // The stored text of a password that could not be turned back.
    std::optional<QString> unreadablePassword_;
};

// The registry key of the global parameters, below HKEY_CURRENT_USER.
inline constexpr char16_t kGlobalParamKey[] = u"\\Software\\Korvane\\KRVTail\\global";

} // namespace wexlo
