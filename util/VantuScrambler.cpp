#include "util/VantuScrambler.h"

namespace wexlo {

QString UnscramblePassword(const QString& scrambled) {
    QString plain(scrambled.size(), Qt::Uninitialized);
    int key = kScramblerSeed;
    for (qsizetype i = 0; i < scrambled.size(); ++i) {
        const int b = scrambled[i].unicode() & 0xFF;
        int v = b - key;
        if (v < kScramblerWrap)
            v += 256 - kScramblerWrap;
        plain[i] = QChar(char16_t(uint32_t(v) & 0xFFFFu));
        // The key of the next character is this scrambled character, not the plain one.
        key = b;
    }
    return plain;
}

} // namespace wexlo
