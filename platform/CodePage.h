// The system's two single-byte code pages: the ANSI code page is Windows-1252, the OEM code
// page is 850. Every byte maps to one character and back, so lengths are kept both ways.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace wexlo {

extern const char16_t kAnsiCodePage[256];
extern const char16_t kOemCodePage[256];

QString AnsiBytesToText(QByteArrayView bytes);
QString OemBytesToText(QByteArrayView bytes);
// A character the code page does not have becomes "?".
QByteArray TextToAnsiBytes(QStringView text);
QByteArray TextToOemBytes(QStringView text);

// Appends text to out in UTF-8, encoded in place (no text of its own made first).
void AppendUtf8(QByteArray& out, QStringView text);

} // namespace wexlo
