// The definitions section of the definitions ini file: the default definition (key suffix
// "def") and the saved entries (suffixes "0" to "999"), all in one section.
//
// Values are read without quote stripping and trimmed of blanks and control characters, so a
// value written reads back equal after trimming. The definition classes' ReadFromIni and
// SaveToIni are defined in uListIni.cpp.
#pragma once

#include <QString>

namespace wexlo {

// The one section that holds every definition (backslashes are part of the name).
inline const QString FilesSection = QStringLiteral("\\Software\\Korvane\\KRVTail\\files");

} // namespace wexlo
