// The quick way through a read window of a byte encoding when the filter is a plain list of
// ASCII words: the window's bytes are scanned once for line breaks and for the words, and only
// the lines around a hit are decoded and handed to ProcessLine. The result is the one that
// cutting and processing every line gives; where that cannot be shown, the quick way declines.
#pragma once

#include "tailwindow/engine/TailCut.h"

#include <QByteArray>

#include <optional>
#include <vector>

namespace wexlo {

// The words of a pattern made only of ASCII literals separated by "|" (a backslash before a
// punctuation character makes it literal). None for any other pattern.
std::optional<std::vector<QByteArray>> LiteralAlternatives(const QString& pattern);

// True when the window can take the quick way with these settings: a byte encoding decoded as
// UTF-8 or through the ANSI code page, a filter with a valid pattern that is a list of words,
// and no switch that changes lines before the filter sees them (Kill space, Kill blank line,
// reverse DNS, OEM) nor inverts the filter.
bool QuickCutApplies(const TCutSettings& settings, const QString& filterPattern,
                     bool filterCompiled);

// Runs the quick way over bytes[0..count) of a window whose first bomBytes bytes are a skipped
// byte-order mark. lineEnd values given to processor are byte offsets within the window (the
// mark included), as the offset search needs. Returns false when the window holds a NUL byte
// (the cutter drops it, which can join a word): processor then holds a partial result and must
// be replaced before the window is cut the other way.
bool QuickCut(const char* bytes, int64_t count, int bomBytes, TxFileType type,
              const std::vector<QByteArray>& words, int before, TLineProcessor& processor,
              const TProgressFn& progress);

} // namespace wexlo
