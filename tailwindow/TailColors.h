// Platform colour values (0x00BBGGRR, negative values naming system colours) as Qt colours.
#pragma once

#include <QColor>
#include <QString>

#include <cstdint>

namespace wexlo {

// The Qt colour of a platform colour value. A value whose top byte is 0xFF names a system
// colour by its index in the low byte (15 the button face, 5 the window, 8 the window text, 13
// the highlight, ...): it gives the colour of the matching role of the application's palette
// (an unknown index gives the window colour). Any other value is read as 0x00BBGGRR, its top
// byte ignored.
QColor ColorRefToQColor(int32_t value);

// The platform colour value (0x00BBGGRR) of an opaque Qt colour.
int32_t QColorToColorRef(const QColor& colour);

// The colour-coding names that name no scheme: no colouring, and (for a definition) keep the
// scheme shown.
inline const QString ColorCodingNoneName = QStringLiteral("- NONE -");
inline const QString ColorCodingLeaveName = QStringLiteral("- LEAVE -");

} // namespace wexlo
