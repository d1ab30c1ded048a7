/*
 * Loads and saves the global parameters by walking the single table kValues. For each row,
 * std::visit picks the row's form and calls the matching load or save overload, which reads or
 * writes one registry value by the row's name and reaches the record field through TRecField.
 * Loaded values go through the row's setter when it has one, so a load can change the main window.
 * The password row bypasses those overloads and goes through LoadPassword and PasswordToStore,
 * which share unreadablePassword_ between a load and the next save. StoreGlobalParam reuses the
 * same table and store path for one named row.
 */
#include "settings/uParamGlobal.h"

#include "platform/ProtectedData.h"
#include "platform/Registry.h"
#include "settings/uParamFiles.h"
#include "settings/uParamGlobalValues.h"
#include "util/VantuScrambler.h"

#include <QtDebug>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <variant>

namespace wexlo {

namespace {

// Built once at static initialisation from the header's UTF-16 literal; both the load and the save
// open this key.
const QString kKey = QString::fromUtf16(kGlobalParamKey);

constexpr int32_t kButtonFaceColor = int32_t(0xFF00000Fu); // the system colour of button faces

using R = TailRegParamRec;
using C = TTailColors;
using S = TSmtpAccount;
using P = TTailRegParam;

// In saving order (see GlobalParamValues). A form gives its field and its default first; the rest
// (bounds, setter) only where it has them.
const TGlobalParamValue kValues[] = {
    {"usethread", TSwitchValue{.field = &R::FUseTHREAD, .byDefault = true, .onAtEveryLoad = true}},
    {"threadprio",
     TNumberValue{.field = &R::FTHREADPrio, .byDefault = 4, .lowest = 1, .highest = 7}},
    {"filterBAmode",
     TNumberValue{.field = &R::FFilterBAMode, .byDefault = 1, .lowest = 1, .highest = 3}},
    {"minimizetotray", TSwitchValue{&R::FMinimizeToTray, true, &P::SetMinimizeToTray}},
    {"removepathontaskbar",
     TSwitchValue{&R::FRemovePathonTaskbar, false, &P::SetRemovePathonTaskbar}},
    {"alwaysontop", TSwitchValue{&R::FAlwaysOnTop, false, &P::SetAlwaysOnTop}},
    {"usealphablend", TSwitchValue{&R::FUseAlphaBlend, false, &P::SetUseAlphaBlend}},
    {"autoexpandtree", TSwitchValue{&R::AutoExpandTree, true}},
    {"alphablendvalue", TNumberValue{.field = &R::FAlphaBlendValue,
                                     .byDefault = 200,
                                     .lowest = 50,
                                     .highest = 255,
                                     .outOfBounds = TOutOfBounds::Clamp,
                                     .setter = &P::SetAlphaBlendValue}},
    {"pathcombofontname", TTextValue{.field = &R::FPathComboFontName,
                                     .byDefault = u"Tahoma",
                                     .emptyIsDefault = true,
                                     .setter = &P::SetPathComboFontName}},
    {"showremlineinfo", TSwitchValue{&R::ShowRemLineInfo, false}},
    {"alwaysscroll", TSwitchValue{&R::AlwaysScrollV, false}},
    {"neverscrollH", TSwitchValue{&R::NeverScrollH, true}},
    {"allowappESCexit", TSwitchValue{&R::AllowAppESCExit, true}},
    {"smtpserver", TTextValue{&S::SMTPServer}},
    {"smtpserverport",
     TTextValue{.field = &S::SMTPServerPort, .byDefault = u"25", .emptyIsDefault = true}},
    {"smtplogin", TTextValue{&S::SMTPLogin}},
    {"smtpfrom", TTextValue{&S::SMTPFrom}},
    {"smtppassword", TPasswordValue{&S::SMTPpassword}},
    {"smtpauth", TNumberValue{.field = &S::SMTPAuth, .byDefault = 1, .lowest = 1}},
    {"switchdaycolor", TSwitchValue{&R::SwitchDayColor, false}},
    {"daystartat", TNumberValue{&R::DayStartAt, 8}},
    {"nightstartat", TNumberValue{&R::NightStartAt, 20}},
    {"tailcolor_day", TNumberValue{&C::TailColor_Day, 0xF0FFF0}},
    {"tailcolor_night", TNumberValue{&C::TailColor_Night, 0xF0FFF0}},
    {"filtercolor_day", TNumberValue{&C::FilterColor_Day, 0xFFF0F0}},
    {"filtercolor_night", TNumberValue{&C::FilterColor_Night, 0xFFF0F0}},
    {"stoppedcolor_day", TNumberValue{&C::StoppedColor_Day, 0xF0F0FF}},
    {"stoppedcolor_night", TNumberValue{&C::StoppedCOlor_Night, 0xF0F0FF}},
    {"guifontcolor_day", TNumberValue{&C::GUIFontColor_Day, 0}},
    {"guifontcolor_night", TNumberValue{&C::GUIFontColor_Night, 0}},
    {"guicolor_day", TNumberValue{&C::GUIColor_Day, kButtonFaceColor}},
    {"guicolor_night", TNumberValue{&C::GUIColor_Night, kButtonFaceColor}},
};

// Stores a loaded value through the row's setter, or into its field when it has none.
template <typename Form, typename T> void store(P& p, const Form& form, const T& value) {
    // Each setter writes the field itself, so both branches leave the field holding value, except
    // that the font-name setter turns an empty text into "Tahoma". The clamp in the number load
    // relies on this, because it reads the field back after each store.
    if (form.setter)
        (p.*form.setter)(value);
    else
        form.field.in(p.rec) = value;
}

// Because onAtEveryLoad takes precedence over anything stored, usethread is on after every load.
// Otherwise a stored 0 reads as off, any other integer as on, and a missing or non-integer value
// gives byDefault.
void load(P& p, const TRegistry& reg, const QString& name, const TSwitchValue& form) {
    const std::optional<int32_t> stored = reg.ReadInteger(name);
    store(p, form, form.onAtEveryLoad || (stored ? *stored != 0 : form.byDefault));
}

void load(P& p, const TRegistry& reg, const QString& name, const TNumberValue& form) {
    // A missing value becomes byDefault before any bound is checked, so the default itself is
    // never tested against the bounds.
    const int32_t stored = reg.ReadInteger(name).value_or(form.byDefault);
    // Clamp stores three times, so with a setter the main window may be set up to three times.
    // Example for alphablendvalue: a stored 20 stores 20, then max(20, 50) = 50, then min(50, 255)
    // = 50. A stored 300 stores 300, then 300, then 255.
    if (form.outOfBounds == TOutOfBounds::Clamp) {
        store(p, form, stored);
        store(p, form, std::max(form.field.in(p.rec), form.lowest));
        store(p, form, std::min(form.field.in(p.rec), form.highest));
        return;
    }
    // In Default mode anything outside [lowest, highest] is replaced rather than clamped. For
    // example, threadprio stored as 9 loads as 4, and smtpauth, which has only a lower bound,
    // loads as 1 for 0 or any negative value.
    store(p, form, stored < form.lowest || stored > form.highest ? form.byDefault : stored);
}

void load(P& p, const TRegistry& reg, const QString& name, const TTextValue& form) {
    // A missing string reads as byDefault, and emptyIsDefault also maps a stored empty string to
    // it. So smtpserverport never loads empty, while smtpserver may.
    QString stored = reg.ReadString(name).value_or(form.byDefault.toString());
    if (form.emptyIsDefault && stored.isEmpty())
        stored = form.byDefault.toString();
    store(p, form, stored);
}

// Written as 1 or 0 regardless of onAtEveryLoad, which only affects the load.
bool save(const P& p, TRegistry& reg, const QString& name, const TSwitchValue& form) {
    return reg.WriteInteger(name, form.field.in(p.rec) ? 1 : 0);
}

bool save(const P& p, TRegistry& reg, const QString& name, const TNumberValue& form) {
    return reg.WriteInteger(name, form.field.in(p.rec));
}

bool save(const P& p, TRegistry& reg, const QString& name, const TTextValue& form) {
    return reg.WriteString(name, form.field.in(p.rec));
}

} // namespace

std::span<const TGlobalParamValue> GlobalParamValues() {
    return kValues;
}

void StoreGlobalParam(TTailRegParam& params, std::string_view name,
                      const TGlobalParamSetting& value) {
    // The comparison is on the text, not the pointer, since one side is a string_view. It is exact
    // and case-sensitive, so "neverscrollH" must be given with its capital H.
    const auto row = std::find_if(std::begin(kValues), std::end(kValues),
                                  [name](const TGlobalParamValue& v) { return v.name == name; });
    if (row == std::end(kValues))
        throw std::invalid_argument("no global parameter " + std::string(name));
    const bool stored = std::visit(
        [&](const auto& form) {
            using Form = std::decay_t<decltype(form)>;
            using T = std::conditional_t<
                std::is_same_v<Form, TSwitchValue>, bool,
                std::conditional_t<std::is_same_v<Form, TNumberValue>, int32_t, QString>>;
            // The setting's alternative must match the form exactly: a switch needs bool, a number
            // needs int32_t, and a text or the password needs QString. An int32_t given for a
            // switch is refused, not converted.
            const T* given = std::get_if<T>(&value);
            if (!given)
                return false;
            // The password goes straight into its field and leaves unreadablePassword_ as it was.
            // A later save therefore still writes back an unreadable stored text when this value
            // is empty.
            if constexpr (std::is_same_v<Form, TPasswordValue>)
                form.field.in(params.rec) = *given;
            else
                store(params, form, *given);
            return true;
        },
        row->form);
    // Reached only when the alternative did not match, in which case nothing has been stored.
    if (!stored)
        throw std::invalid_argument("another form of value for " + std::string(name));
}

void TTailRegParam::SetMinimizeToTray(bool value) {
    rec.FMinimizeToTray = value;
    // The window is called only when its state differs, so loading the value it already shows
    // leaves it alone. With no window, only the field changes.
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

// Only rec is copied; the window link, error reporter, file paths and unreadablePassword_ stay
// those of this object.
void TTailRegParam::assign(const TTailRegParam& other) {
    rec = other.rec;
}

void TTailRegParam::LoadPassword(const QString& stored, QString& password) {
    // Both are cleared first, so the outcome of a previous load never carries into this one.
    unreadablePassword_.reset();
    password.clear();
    if (ProtectedData::isProtectedForm(stored)) {
        // A protected value that does not turn back is never read as scrambled text.
        if (std::optional<QString> plain = ProtectedData(secretKeyFile_).unprotect(stored))
            password = std::move(*plain);
        else
            unreadablePassword_ = stored;
    } else if (!stored.isEmpty()) {
        // Text that is neither empty nor in the protected form is taken as the older scrambled
        // form.
        password = UnscramblePassword(stored);
    }
}

std::optional<QString> TTailRegParam::PasswordToStore(const QString& password, bool* replaces,
                                                      QString* error) const {
    // Here *replaces is left untouched. SaveToRegistry starts it at false, so the kept unreadable
    // text is not treated as replaced.
    if (unreadablePassword_ && password.isEmpty())
        return *unreadablePassword_;
    if (password.isEmpty()) {
        *replaces = true;
        return QString();
    }
    // On failure, protect fills *error itself, which is why the save does not overwrite error with
    // the registry's last error for this row.
    std::optional<QString> protectedForm = ProtectedData(secretKeyFile_).protect(password, error);
    *replaces = protectedForm.has_value();
    return protectedForm;
}

bool TTailRegParam::LoadFromRegistry() {
    DebugTrace(QStringLiteral("Entering : TTailParam.LoadFromRegistry"));
    // Opened on the file set by SetRegistryFile, or on the per-user default when that path is
    // empty.
    TRegistry reg(RegRootKey::CurrentUser, registryFile_);
    // A missing key leaves no key open: every read below then takes its default.
    reg.OpenKeyReadOnly(kKey);

    for (const TGlobalParamValue& value : kValues) {
        const QString name = QLatin1String(value.name);
        std::visit(
            [&](const auto& form) {
                // The password needs the unreadable-text bookkeeping that load() cannot reach, so
                // it is handled inline. A missing value gives the empty text, which loads as no
                // password.
                if constexpr (std::is_same_v<std::decay_t<decltype(form)>, TPasswordValue>)
                    LoadPassword(reg.ReadString(name).value_or(QString()), form.field.in(rec));
                else
                    load(*this, reg, name, form);
            },
            value.form);
    }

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
        // Opened with creation allowed, so a first save makes the key. A failure here writes
        // nothing.
        if (!reg.OpenKey(kKey, true)) {
            error = reg.lastError();
            return false;
        }
        for (const TGlobalParamValue& value : kValues) {
            const QString name = QLatin1String(value.name);
            const bool written = std::visit(
                [&](const auto& form) {
                    if constexpr (std::is_same_v<std::decay_t<decltype(form)>, TPasswordValue>) {
                        const std::optional<QString> stored =
                            PasswordToStore(form.field.in(rec), &passwordWritten, &error);
                        // The password could not be protected: error already holds protect's
                        // reason, and nothing is written for this row.
                        if (!stored)
                            return false;
                        if (reg.WriteString(name, *stored))
                            return true;
                    } else if (save(*this, reg, name, form)) {
                        return true;
                    }
                    error = reg.lastError();
                    return false;
                },
                value.form);
            if (!written)
                return false;
        }
        return true;
    };

    // steps returns at the first failed write, so the rows after it are not written.
    bool ok = steps();
    // Closed whatever steps returned, and before the file is saved.
    reg.CloseKey();
    // What was written before a failed step stays written.
    QString saveError;
    if (!reg.Save(&saveError)) {
        // When the writes succeeded, only the save error is reported. When both failed, they are
        // joined as "<write error>; <save error>".
        error = ok ? saveError : error + QStringLiteral("; ") + saveError;
        ok = false;
        // An unsaved file never received the new password text, so the unreadable text must still
        // be kept for the next save.
        passwordWritten = false;
    }
    // The old unreadable text is forgotten only once a saved file holds a text that replaces it.
    if (passwordWritten)
        unreadablePassword_.reset();
    if (!ok) {
        const QString message =
            QStringLiteral("Unable to save Wexlo global parameters in registry. Err=") + error;
        // The reporter gets the message exactly once for each failed save.
        if (errorReporter_)
            errorReporter_(message);
        else
            qWarning().noquote() << message;
    }
    DebugTrace(QStringLiteral("Exiting : TTailParam.SaveToRegistry"));
    return ok;
}

} // namespace wexlo
