/*
 * Joins lines by line breaks, cutting each overlong line into pieces.
 */
#include "engine/ViewText.h"

namespace wexlo {

QString ViewText(const TLineList& lines, qsizetype longestLine) {
    // The piece is at least 2, so a piece shortened by one for a surrogate pair still advances.
    const qsizetype piece = std::max<qsizetype>(2, longestLine);
    if (lines.longest() <= piece)
        return lines.join(u"\n");
    qsizetype size = 0;
    // Each line adds its units, its break and one break per full piece.
    for (const QString& line : lines)
        size += line.size() + 1 + line.size() / piece;
    QString text;
    text.reserve(size);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            text += u'\n';
        const QString line = lines[i];
        qsizetype at = 0;
        while (line.size() - at > piece) {
            qsizetype n = piece;
            // The high surrogate starts the next piece instead.
            if (line[at + n - 1].isHighSurrogate() && line[at + n].isLowSurrogate())
                --n;
            text += line.mid(at, n);
            text += u'\n';
            at += n;
        }
        text += line.mid(at);
    }
    return text;
}

} // namespace wexlo
