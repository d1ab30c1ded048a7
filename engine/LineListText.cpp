// The kept form of TLineList's text: UTF-8 with lone surrogates in their three-byte form.
#include "engine/LineList.h"

#include <cstring>

namespace wexlo {

// This codec is not util's Utf8ToUtf16Buffer, and must not be: that one decodes followed files
// by their rules (a surrogate in UTF-8 form, like every malformed sequence, gives one U+00BF,
// consuming bytes by the file rules), while the kept form holds a lone surrogate in exactly
// that three-byte form and must give it back as it was given: a view line and a copied range
// read back unit for unit. Its counters (StoreTextUnits, StoreBytesOfUnits) must count as it
// decodes, on qsizetype sizes; util's counting mode counts its own rules, on int sizes.

namespace {

bool isAscii8(const char16_t* p) {
    uint64_t a = 0;
    uint64_t b = 0;
    std::memcpy(&a, p, 8);
    std::memcpy(&b, p + 4, 8);
    return ((a | b) & 0xFF80FF80FF80FF80ull) == 0;
}

} // namespace

qsizetype StoreEncodedSize(QStringView text) {
    const char16_t* p = text.utf16();
    const qsizetype n = text.size();
    qsizetype size = 0;
    qsizetype i = 0;
    while (i < n) {
        if (i + 8 <= n && isAscii8(p + i)) {
            size += 8;
            i += 8;
            continue;
        }
        const char16_t c = p[i];
        if (c < 0x80) {
            size += 1;
        } else if (c < 0x800) {
            size += 2;
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(p[i + 1])) {
            size += 4;
            ++i;
        } else {
            size += 3;
        }
        ++i;
    }
    return size;
}

char* EncodeStoreText(QStringView text, char* out) {
    const char16_t* p = text.utf16();
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        if (i + 8 <= n && isAscii8(p + i)) {
            for (int k = 0; k < 8; ++k) {
                out[k] = static_cast<char>(p[i + k]);
            }
            out += 8;
            i += 8;
            continue;
        }
        char32_t c = p[i];
        if (c < 0x80) {
            *out++ = static_cast<char>(c);
        } else if (c < 0x800) {
            *out++ = static_cast<char>(0xC0 | (c >> 6));
            *out++ = static_cast<char>(0x80 | (c & 0x3F));
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(p[i + 1])) {
            c = QChar::surrogateToUcs4(p[i], p[i + 1]);
            ++i;
            *out++ = static_cast<char>(0xF0 | (c >> 18));
            *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            *out++ = static_cast<char>(0xE0 | (c >> 12));
            *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (c & 0x3F));
        }
        ++i;
    }
    return out;
}

namespace {

// The length of the sequence that lead byte b starts (1 for a byte that starts none).
int sequenceLength(unsigned char b) {
    return b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF8 ? 4 : 1;
}

bool continuation(const unsigned char* p, int count) {
    for (int k = 0; k < count; ++k) {
        if ((p[k] & 0xC0) != 0x80) {
            return false;
        }
    }
    return true;
}

bool isAsciiBytes8(const unsigned char* p) {
    uint64_t a = 0;
    std::memcpy(&a, p, 8);
    return (a & 0x8080808080808080ull) == 0;
}

} // namespace

qsizetype DecodeStoreText(const char* in, qsizetype n, char16_t* out) {
    const auto* p = reinterpret_cast<const unsigned char*>(in);
    char16_t* start = out;
    qsizetype i = 0;
    while (i < n) {
        if (i + 8 <= n && isAsciiBytes8(p + i)) {
            for (int k = 0; k < 8; ++k) {
                out[k] = p[i + k];
            }
            out += 8;
            i += 8;
            continue;
        }
        const unsigned char b = p[i];
        if (b < 0x80) {
            *out++ = b;
            ++i;
            continue;
        }
        const int len = sequenceLength(b);
        if (len == 1 || i + len > n || !continuation(p + i + 1, len - 1)) {
            *out++ = 0xFFFD;
            ++i;
            continue;
        }
        if (len == 2) {
            *out++ = static_cast<char16_t>(((b & 0x1F) << 6) | (p[i + 1] & 0x3F));
        } else if (len == 3) {
            *out++ = static_cast<char16_t>(((b & 0x0F) << 12) | ((p[i + 1] & 0x3F) << 6) |
                                           (p[i + 2] & 0x3F));
        } else {
            const char32_t c = ((b & 0x07) << 18) | ((p[i + 1] & 0x3F) << 12) |
                               ((p[i + 2] & 0x3F) << 6) | (p[i + 3] & 0x3F);
            if (c < 0x10000 || c > 0x10FFFF) {
                *out++ = 0xFFFD;
            } else {
                *out++ = QChar::highSurrogate(c);
                *out++ = QChar::lowSurrogate(c);
            }
        }
        i += len;
    }
    return out - start;
}

namespace {

// The units the sequence at p[i] (of the n bytes) decodes to, and its bytes in step.
int unitsAt(const unsigned char* p, qsizetype i, qsizetype n, int& step) {
    const unsigned char b = p[i];
    const int len = b < 0x80 ? 1 : sequenceLength(b);
    if (len == 1 || i + len > n || !continuation(p + i + 1, len - 1)) {
        step = 1;
        return 1;
    }
    step = len;
    if (len < 4) {
        return 1;
    }
    const char32_t c = ((b & 0x07) << 18) | ((p[i + 1] & 0x3F) << 12);
    return c < 0x10000 || c > 0x10FFFF ? 1 : 2;
}

} // namespace

qsizetype StoreTextUnits(const char* in, qsizetype n) {
    const auto* p = reinterpret_cast<const unsigned char*>(in);
    qsizetype units = 0;
    qsizetype i = 0;
    while (i < n) {
        if (i + 8 <= n && isAsciiBytes8(p + i)) {
            units += 8;
            i += 8;
            continue;
        }
        int step = 1;
        units += unitsAt(p, i, n, step);
        i += step;
    }
    return units;
}

qsizetype StoreBytesOfUnits(const char* in, qsizetype n, qsizetype units) {
    const auto* p = reinterpret_cast<const unsigned char*>(in);
    qsizetype i = 0;
    qsizetype done = 0;
    while (i < n && done < units) {
        if (i + 8 <= n && units - done >= 8 && isAsciiBytes8(p + i)) {
            done += 8;
            i += 8;
            continue;
        }
        int step = 1;
        done += unitsAt(p, i, n, step);
        i += step;
    }
    return i;
}

} // namespace wexlo
