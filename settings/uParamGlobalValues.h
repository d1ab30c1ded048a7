// The values of the global parameters' registry key as one table: name, field, form, default
// and bounds of each. LoadFromRegistry, SaveToRegistry and the tests all go by it, so that the
// load and the save cannot drift apart.
#pragma once

#include "settings/uParamGlobal.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <limits>
#include <span>
#include <string_view>
#include <variant>

namespace wexlo {

// A field of TailRegParamRec: one of its own, of its colours or of its SMTP account.
template <typename T> class TRecField {
public:
    constexpr TRecField(T TailRegParamRec::*own) : own_(own) {}
    constexpr TRecField(T TTailColors::*colour) : colour_(colour) {}
    constexpr TRecField(T TSmtpAccount::*smtp) : smtp_(smtp) {}

    T& in(TailRegParamRec& rec) const {
        return own_ ? rec.*own_ : colour_ ? rec.Colors.*colour_ : rec.Smtp.*smtp_;
    }
    const T& in(const TailRegParamRec& rec) const {
        return own_ ? rec.*own_ : colour_ ? rec.Colors.*colour_ : rec.Smtp.*smtp_;
    }

private:
    T TailRegParamRec::*own_ = nullptr;
    T TTailColors::*colour_ = nullptr;
    T TSmtpAccount::*smtp_ = nullptr;
};

// A switch, stored as an integer value: 1 for on, 0 for off; any value other than 0 reads as on.
struct TSwitchValue {
    TRecField<bool> field;
    bool byDefault = false;
    // The load stores through this setter when there is one (it may act on the main window).
    void (TTailRegParam::*setter)(bool) = nullptr;
    // On after every load, whatever was stored.
    bool onAtEveryLoad = false;
};

// What the load makes of a number outside its bounds.
enum class TOutOfBounds {
    Default, // it takes the default
    Clamp,   // raised to the lower bound, then lowered to the upper one, each step stored
};

// A number, stored as an integer value.
struct TNumberValue {
    TRecField<int32_t> field;
    int32_t byDefault = 0;
    int32_t lowest = std::numeric_limits<int32_t>::min();
    int32_t highest = std::numeric_limits<int32_t>::max();
    TOutOfBounds outOfBounds = TOutOfBounds::Default;
    void (TTailRegParam::*setter)(int32_t) = nullptr;
};

// A text, stored as a string value.
struct TTextValue {
    TRecField<QString> field;
    QStringView byDefault = {};
    // A stored empty text also reads as the default.
    bool emptyIsDefault = false;
    void (TTailRegParam::*setter)(const QString&) = nullptr;
};

// The SMTP password, stored as a string value in the protected form (platform/ProtectedData.h);
// the older scrambled form is read too. See TTailRegParam::SaveToRegistry.
struct TPasswordValue {
    TRecField<QString> field;
};

// One value of the key. A value that is missing or of another type (an integer stored as text,
// or the reverse) reads as its default.
struct TGlobalParamValue {
    const char* name;
    std::variant<TSwitchValue, TNumberValue, TTextValue, TPasswordValue> form;
};

// Every value of the key, in the order the save writes them (a value the file lacks is added
// at the end of the key, so this order is the file's). The load reads them in the same order;
// of that order only the setters that act on the main window can tell, and they run as the
// tray, the translucency, then the opacity.
std::span<const TGlobalParamValue> GlobalParamValues();

// A value of one row: a switch, a number or a text (the password's text in the clear).
using TGlobalParamSetting = std::variant<bool, int32_t, QString>;

// Stores value into the row named name as a load stores what it read: through the row's setter
// where it has one (which may act on the main window), else into its field; a row's bounds and
// defaults are the load's rule for what it reads and do not apply. Throws std::invalid_argument
// when no row has that name or the value is not of the row's form.
void StoreGlobalParam(TTailRegParam& params, std::string_view name,
                      const TGlobalParamSetting& value);

} // namespace wexlo
