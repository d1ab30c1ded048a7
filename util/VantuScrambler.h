// The older stored form of the SMTP password: a reversible scrambling with a fixed built-in key.
// It protects nothing, so the program only reads it (values stored by earlier versions); new
// values are always stored in the protected form (platform/ProtectedData.h).
//
// The scrambled form, character by character from the first: key is kScramblerSeed for the first
// character, else the low 8 bits of the previous scrambled character; v := key + (low 8 bits of
// the plain character); when v >= 256, v := v - 256 + kScramblerWrap; the scrambled character is
// v. The plain text has exactly as many characters as the scrambled one.
#pragma once

#include <QString>

#include <cstdint>

namespace wexlo {

// Constants of the stored form: changing them makes every stored value unreadable.
inline constexpr uint8_t kScramblerSeed = 0xA5;
inline constexpr uint8_t kScramblerWrap = 32; // below 128

// The plain text behind a scrambled text, of the same length. Pure; any text is accepted.
// Exact for plain characters from kScramblerWrap to 255 whose scrambled character stayed below
// 256 (all printable ASCII does); other characters come back altered but never fail.
QString UnscramblePassword(const QString& scrambled);

} // namespace wexlo
