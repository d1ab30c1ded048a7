/*
 * Answers names for IPv4 addresses found in text and shapes the lines of a followed file before
 * they are displayed. TReverseDNSNames passes name questions to its cache. LiteralAlternatives and
 * HoldsAnyWord turn a pattern of plain words into a byte search, and PlainLineUnits tells whether
 * UTF-8 bytes can be shown as they are. TAddressNames maps each address text to a 64-bit key in
 * open-addressing tables of answers, which RewriteIPv4 uses to replace addresses in a line.
 * TLineProcessor counts, filters, alerts and shows lines, holding rejected ones in a ring as
 * context before the next shown line. CutText splits decoded UTF-16 text at CR/LF breaks and feeds
 * each line to it.
 */
#include "engine/TailCut.h"

#include "util/VantuRegex.h"
#include "util/VantuReverseDns.h"
#include "util/VantuStrings.h"
#include "util/VantuSysInfo.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace wexlo {

QString TReverseDNSNames::NameByIP(const QString& address, bool returnLocalhost) {
    return cache_.GetNameByIP(address, returnLocalhost);
}

bool TReverseDNSNames::AnyName(const std::function<bool(const QString& name)>& test) {
    // "localhost" is tried first, so a test that accepts it answers true without asking the cache.
    return test(QStringLiteral("localhost")) || cache_.AnyName(test);
}

std::optional<uint64_t> TReverseDNSNames::ChangeStamp() {
    return cache_.ChangeStamp();
}

// The result is what TAddressNames::renewChanged takes as whether the changes since stamp could be
// told; false makes it start over.
bool TReverseDNSNames::ChangesSince(
    uint64_t stamp,
    const std::function<void(const QString& address, const QString& name)>& changed) {
    return cache_.ChangesSince(stamp, changed);
}

namespace {

bool isDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// Ends that a blank line may not hold: only U+0020 counts as blank.
bool onlySpaces(const QString& line) {
    return IsBlank(line);
}

// CutText passes a last line without a break only when it holds a character above U+0020, so
// trailing blanks, tabs or controls alone are dropped.
bool hasMoreThanControls(const QString& line) {
    return std::any_of(line.cbegin(), line.cend(), [](QChar c) { return c.unicode() > 32; });
}

// Printable ASCII other than the regex metacharacters: 'a' or '-' stand for themselves, '.' or '*'
// do not.
bool isLiteralChar(char16_t c) {
    if (c < 0x20 || c > 0x7E) {
        return false;
    }
    return QStringView(u"\\^$.[]|()?*+{}").indexOf(QChar(c)) < 0;
}

// Printable ASCII that is neither a letter, a digit nor a space: "\." means '.', while "\d" or
// "\n" make the pattern more than literal words.
bool isEscapablePunct(char16_t c) {
    return c > 0x20 && c < 0x7F &&
           !((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'));
}

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighs = 0x8080808080808080ull;

// XOR turns each byte equal to c into 0; subtracting 1 from a zero byte borrows and sets its high
// bit, which ~x keeps only for bytes that were zero. Example: c = 9 and a byte 0x09 gives 0x00,
// then 0xFF after the borrow, so the result is nonzero.
bool hasByte(uint64_t word, unsigned char c) {
    const uint64_t x = word ^ (kOnes * c);
    return ((x - kOnes) & ~x & kHighs) != 0;
}

} // namespace

// Splits a pattern made only of literal characters and '|' into its words, for example
// "err|warn\." into "err" and "warn.". Returns nullopt for an empty alternative (a leading,
// trailing or doubled '|') and for any regex syntax, so the caller falls back to the regex.
std::optional<std::vector<QByteArray>> LiteralAlternatives(const QString& pattern) {
    std::vector<QByteArray> words;
    QByteArray word;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const char16_t c = pattern[i].unicode();
        if (c == u'|') {
            if (word.isEmpty()) {
                return std::nullopt;
            }
            words.push_back(word);
            word.clear();
        } else if (c == u'\\') {
            // A backslash must be followed by punctuation; a trailing backslash gives nullopt.
            if (i + 1 >= pattern.size() || !isEscapablePunct(pattern[i + 1].unicode())) {
                return std::nullopt;
            }
            // The pre-increment consumes the escaped character so the loop does not see it again.
            word.append(static_cast<char>(pattern[++i].unicode()));
        } else if (isLiteralChar(c)) {
            word.append(static_cast<char>(c));
        } else {
            return std::nullopt;
        }
    }
    if (word.isEmpty()) {
        return std::nullopt;
    }
    words.push_back(word);
    return words;
}

bool HoldsAnyWord(QByteArrayView bytes, const std::vector<QByteArray>& words) {
    // A line is short: a search for each word's first byte beats the set-up of a general one.
    const std::string_view line(bytes.data(), static_cast<size_t>(bytes.size()));
    return std::any_of(words.begin(), words.end(), [&line](const QByteArray& w) {
        // An empty word is skipped rather than taken as matching every line.
        return !w.isEmpty() &&
               line.find(std::string_view(w.constData(), static_cast<size_t>(w.size()))) !=
                   std::string_view::npos;
    });
}

// Counts the UTF-16 units the UTF-8 line decodes to, or -1 when it cannot be shown as it is: a
// NUL, malformed or overlong UTF-8, a surrogate, U+FFFE or U+FFFF, and with killSpace a tab or two
// spaces in a row, which cleaning would change. Example: "héllo" is 6 bytes and 5 units; a 4-byte
// character counts 2 units.
int64_t PlainLineUnits(QByteArrayView bytes, bool killSpace) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const int64_t n = bytes.size();
    int64_t i = 0;
#if defined(__SSE2__)
    // Most lines are ASCII: 16 bytes at a time while there is no other byte, no NUL and, with
    // Kill space, no tab and no two spaces in a row (within the 16 or across their start).
    const __m128i nul = _mm_setzero_si128();
    // Without Kill space the tab vector is all zero, so it only repeats the NUL test and tabs
    // never stop the loop.
    const __m128i tab = _mm_set1_epi8(killSpace ? 9 : 0);
    const __m128i space = _mm_set1_epi8(' ');
    unsigned spaceBefore = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i stop = _mm_or_si128(_mm_cmpeq_epi8(v, nul), _mm_cmpeq_epi8(v, tab));
        // Any byte with its high bit set, a NUL or a counted tab leaves i at the start of this
        // block; the word and byte loops below handle it.
        if ((_mm_movemask_epi8(v) | _mm_movemask_epi8(stop)) != 0) {
            break;
        }
        if (killSpace) {
            const auto spaces = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, space)));
            // spaces >> 1 lines up each space bit with the one after it, and spaceBefore brings
            // the last byte of the previous block into bit 0. Example: spaces at 3 and 4 give bit
            // 3 in both masks, so -1.
            if ((spaces & ((spaces >> 1) | spaceBefore)) != 0) {
                return -1;
            }
            spaceBefore = spaces >> 15;
        }
    }
#endif
    // The rest of the line, from the byte before it, for two spaces in a row.
    const int64_t rest = std::max<int64_t>(0, i - 1);
    // At least two bytes are needed to hold a pair of spaces.
    if (killSpace && n - rest > 1 &&
        std::string_view(bytes.data() + rest, size_t(n - rest)).find("  ") !=
            std::string_view::npos) {
        return -1;
    }
    // Every byte of the fast part was ASCII, one unit each.
    int64_t units = i;
    while (i < n) {
        if (i + 8 <= n) {
            uint64_t w = 0;
            std::memcpy(&w, p + i, 8);
            // Eight ASCII bytes with no NUL (nor a tab under Kill space) are eight units; doubled
            // spaces were ruled out above, so they need no test here.
            if ((w & kHighs) == 0 && !hasByte(w, 0) && !(killSpace && hasByte(w, 9))) {
                units += 8;
                i += 8;
                continue;
            }
        }
        const unsigned char b = p[i];
        if (b < 0x80) {
            if (b == 0 || (killSpace && b == 9)) {
                return -1;
            }
            ++units;
            ++i;
            continue;
        }
        int len = 0;
        char32_t c = 0;
        // 0xC0 and 0xC1 only begin overlong two-byte forms, and lead bytes from 0xF5 up would
        // exceed U+10FFFF: both fall to the else branch.
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2;
            c = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3;
            c = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4;
            c = b & 0x07;
        } else {
            return -1;
        }
        if (i + len > n) {
            return -1;
        }
        for (int k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) {
                return -1;
            }
            c = (c << 6) | (p[i + k] & 0x3F);
        }
        // Three bytes below U+0800 and four bytes below U+10000 are overlong forms; surrogates,
        // U+FFFE, U+FFFF and anything above U+10FFFF are refused too.
        if ((len == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF) || c >= 0xFFFE)) ||
            (len == 4 && (c < 0x10000 || c > 0x10FFFF))) {
            return -1;
        }
        // A code point above U+FFFF is a surrogate pair in UTF-16.
        units += len == 4 ? 2 : 1;
        i += len;
    }
    return units;
}

namespace {

// The key of a run of digits and dots that is an address by IsNotIPv4 and does not begin with
// "255", else 0: the address's 4-byte number, and the width of each zero part among the last
// three (a zero part may be written "0", "00", "000", the fourth one longer), so that two texts
// have one key only when they are the same. 16 bytes can be read from text; those past length are
// not part of the run. Read without a loop over the characters: where the dots stand tells the
// parts, and each part's value is read from its first three bytes.
uint64_t paddedAddressKey(const unsigned char* text, int length) {
    if (length < 7 || length > TAddressNames::kMaxAddressChars) {
        return 0;
    }
    // The low length bits: the positions of the run itself among the 16 read.
    const uint32_t run = (uint32_t{1} << length) - 1;
    uint32_t dots = 0;
    uint32_t digits = 0;
    uint32_t zeros = 0;
#if defined(__SSE2__)
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
    // Bytes below '0' wrap above 9 after the subtraction, so min(d, 9) == d only for '0' to '9'.
    const __m128i d = _mm_sub_epi8(v, _mm_set1_epi8('0'));
    dots = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('.'))));
    digits = static_cast<uint32_t>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d)));
    zeros = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('0'))));
#else
    for (int k = 0; k < 16; ++k) {
        dots |= static_cast<uint32_t>(text[k] == '.') << k;
        digits |= static_cast<uint32_t>(text[k] >= '0' && text[k] <= '9') << k;
        zeros |= static_cast<uint32_t>(text[k] == '0') << k;
    }
#endif
    dots &= run;
    // Every position in the run must be a digit or a dot.
    if (((dots | digits) & run) != run) {
        return 0;
    }
    // Three dots, no more.
    int at[5];
    at[0] = 0;
    for (int k = 1; k <= 3; ++k) {
        if (dots == 0) {
            return 0;
        }
        at[k] = std::countr_zero(dots) + 1;
        dots &= dots - 1;
    }
    if (dots != 0) {
        return 0;
    }
    at[4] = length + 1;
    uint32_t number = 0;
    uint64_t widths = 0;
    // Bit offset of each zero part's width, less one (parts 1 and 2: 2 bits; part 3: 4 bits).
    static constexpr int kWidthShift[4] = {0, 32, 34, 36};
    for (int part = 0; part < 4; ++part) {
        const int from = at[part];
        const int digitsOf = at[part + 1] - 1 - from;
        // An empty part (adjacent dots, or a dot at either end) is refused; only the last part,
        // which ends where the run ends, may be longer than three digits.
        if (digitsOf < 1 || (part < 3 && digitsOf > 3)) {
            return 0;
        }
        // A short part reads into the dot or past it, but the value ignores those bytes; the third
        // index is clamped to 15 so the read stays within the 16 bytes.
        const uint32_t a = text[from] - uint32_t{'0'};
        const uint32_t b = text[from + 1] - uint32_t{'0'};
        const uint32_t c = text[std::min(from + 2, 15)] - uint32_t{'0'};
        uint32_t value = digitsOf == 1 ? a : digitsOf == 2 ? a * 10 + b : a * 100 + b * 10 + c;
        if (digitsOf > 3) {
            // Only a zero part is written longer: a value of four digits is above 255.
            const uint32_t partBits = ((uint32_t{1} << digitsOf) - 1) << from;
            value = (zeros & partBits) == partBits ? 0 : 256;
        }
        // A first part never begins with "0" nor is 255; another begins with "0" only when it
        // is zero.
        if (value > 255 || (a == 0 && (part == 0 || value != 0)) || (part == 0 && value == 255)) {
            return 0;
        }
        if (part > 0 && value == 0) {
            widths |= static_cast<uint64_t>(digitsOf - 1) << kWidthShift[part];
        }
        number = (number << 8) | value;
    }
    // The top bit makes every valid key nonzero, since key 0 marks a free slot and the answer for
    // "not an address".
    return (uint64_t{1} << 63) | widths | number;
}

// Copies into a zero-padded buffer of 16 so paddedAddressKey may read 16 bytes from any text.
template <class Char> uint64_t addressKey(const Char* text, int length) {
    if (length < 7 || length > TAddressNames::kMaxAddressChars) {
        return 0;
    }
    unsigned char bytes[16] = {};
    for (int k = 0; k < length; ++k) {
        // A character past ASCII is neither a digit nor a dot.
        if (static_cast<uint32_t>(text[k]) > 0x7F) {
            return 0;
        }
        bytes[k] = static_cast<unsigned char>(text[k]);
    }
    return paddedAddressKey(bytes, length);
}

} // namespace

// Keeps every answer when the source's stamp and the words are unchanged, re-asks only the
// addresses that changed when the source can list them, and otherwise empties the table. A source
// that gives no stamp empties it at each call.
void TAddressNames::Renew(IHostNames* names, const std::optional<std::vector<QByteArray>>& words) {
    // The stamp is read before anything is asked: a change from here on gives another one.
    const std::optional<uint64_t> stamp = names ? names->ChangeStamp() : std::nullopt;
    names_ = names;
    if (stamp && stamp == stamp_ && words == words_) {
        return;
    }
    // A stamp is its source's own: only the source that gave it knows what changed since.
    if (stamp && stamp_ && words == words_ && renewChanged(*stamp_)) {
        stamp_ = stamp;
        return;
    }
    stamp_ = stamp;
    words_ = words;
    // The slots are kept: the next cycle is likely to meet as many addresses.
    std::fill(slots_.begin(), slots_.end(), Entry{});
    used_ = 0;
    nameText_.clear();
}

// Re-asks only the changed addresses that already have an entry; an address not met yet is asked
// when a line shows it.
bool TAddressNames::renewChanged(uint64_t since) {
    std::vector<QString> changed;
    const bool known = names_->ChangesSince(
        since, [&](const QString& address, const QString&) { changed.push_back(address); });
    // Asking again costs more than starting empty when most entries changed.
    if (!known || static_cast<qsizetype>(changed.size()) > used_) {
        return false;
    }
    for (const QString& address : changed) {
        const auto* text = reinterpret_cast<const char16_t*>(address.constData());
        const int length = static_cast<int>(address.size());
        const uint64_t key = length <= kMaxAddressChars ? addressKey(text, length) : 0;
        Entry* slot = key != 0 ? findSlot(key) : nullptr;
        if (slot != nullptr && slot->key == key) {
            *slot = ask(key, address);
        }
    }
    return true;
}

// Linear probing over a table whose size is a power of two (256, then doubled): returns the slot
// holding key or the first free one. The loop ends because add keeps the table at most half full.
TAddressNames::Entry* TAddressNames::findSlot(uint64_t key) {
    if (slots_.empty()) {
        return nullptr;
    }
    const uint64_t mask = slots_.size() - 1;
    for (uint64_t i = slotOf(key, mask);; i = (i + 1) & mask) {
        Entry& slot = slots_[i];
        if (slot.key == key || slot.key == 0) {
            return &slot;
        }
    }
}

// Text that is no address gets none_, reset each call, so its reference holds only until the next
// lookup.
template <class Char> TAddressNames::Entry& TAddressNames::findText(const Char* text, int length) {
    const uint64_t key = length <= kMaxAddressChars ? addressKey(text, length) : 0;
    if (key == 0) {
        none_ = Entry{};
        return none_;
    }
    return findKey(key, text, length);
}

uint64_t TAddressNames::KeyOf(const unsigned char* text, int length) {
    return addressKey(text, length);
}

uint64_t TAddressNames::KeyOfPadded(const unsigned char* text, int length) {
    return paddedAddressKey(text, length);
}

TAddressNames::Entry& TAddressNames::findKeyBytes(uint64_t key, const unsigned char* text,
                                                  int length) {
    return findKey(key, text, length);
}

template <class Char>
TAddressNames::Entry& TAddressNames::findKey(uint64_t key, const Char* text, int length) {
    // The table is allocated at its first use.
    if (slots_.empty()) {
        slots_.resize(256);
    }
    Entry& slot = *findSlot(key);
    if (slot.key == key) {
        return slot;
    }
    // Byte and UTF-16 texts become one QStringView; a nonzero key ensures length fits in chars.
    char16_t chars[kMaxAddressChars];
    std::copy(text, text + length, chars);
    return add(slot, key, QStringView(chars, length));
}

// Sorts the source's answer: empty is kNoName, the address itself back is kPending, anything else
// is kNamed with its name stored.
TAddressNames::Entry TAddressNames::ask(uint64_t key, QStringView text) {
    Entry entry;
    entry.key = key;
    // One text serves every question: the source keeps a copy only of an address it did not
    // know, so most questions cost no allocation.
    token_.resize(text.size());
    std::copy(text.begin(), text.end(), token_.begin());
    // With no source the address comes back unchanged, so the entry is kPending.
    const QString name = names_ ? names_->NameByIP(token_, true) : token_;
    if (name.isEmpty()) {
        entry.kind = Entry::kNoName;
    } else if (name == token_) {
        entry.kind = Entry::kPending;
    } else {
        entry.kind = Entry::kNamed;
        appendName(entry, name);
    }
    return entry;
}

// Appends the name's UTF-16 units to nameText_, then two units holding the length of its encoded
// form (low 16 bits first), then that form, padded to whole units. Example: a 5-byte form takes 2
// + 3 units. A name longer than 65535 units is cut.
void TAddressNames::appendName(Entry& entry, const QString& name) {
    entry.nameAt = static_cast<uint32_t>(nameText_.size());
    entry.nameLength = static_cast<uint16_t>(std::min<qsizetype>(name.size(), 0xFFFF));
    nameText_.append(reinterpret_cast<const char16_t*>(name.constData()), entry.nameLength);
    // The kept form is made once, not for each line that shows the name.
    const QStringView units = nameOf(entry);
    const auto length = static_cast<size_t>(StoreEncodedSize(units));
    const size_t at = nameText_.size();
    nameText_.resize(at + 2 + (length + 1) / 2);
    nameText_[at] = static_cast<char16_t>(length & 0xFFFF);
    nameText_[at + 1] = static_cast<char16_t>(length >> 16);
    EncodeStoreText(nameOf(entry), reinterpret_cast<char*>(nameText_.data() + at + 2));
}

// Fills the free slot; past half full the table doubles, which moves entries, so the entry is
// found again rather than returning the old slot. Example: the 129th entry in 256 slots grows the
// table to 512.
TAddressNames::Entry& TAddressNames::add(Entry& slot, uint64_t key, QStringView text) {
    slot = ask(key, text);
    if (++used_ * 2 > static_cast<qsizetype>(slots_.size())) {
        grow();
        return findText(text.utf16(), static_cast<int>(text.size()));
    }
    return slot;
}

// Asks the source about an address without storing an entry, so it can start looking the name up.
// Keys already asked are kept in asked_ (linear probing, 0 for free) until ForgetAsked, so each
// address is asked once; addresses already in the table are skipped. The answer is dropped.
void TAddressNames::Ask(const unsigned char* text, int length) {
    const uint64_t key = length <= kMaxAddressChars ? addressKey(text, length) : 0;
    if (key == 0) {
        return;
    }
    const Entry* entry = findSlot(key);
    if (entry != nullptr && entry->key == key) {
        return;
    }
    if (asked_.empty()) {
        asked_.resize(256);
    }
    uint64_t mask = asked_.size() - 1;
    uint64_t i = slotOf(key, mask);
    for (; asked_[i] != 0; i = (i + 1) & mask) {
        if (asked_[i] == key) {
            return;
        }
    }
    asked_[i] = key;
    // Past half full, every key is placed again in a table of twice the size.
    if (++askedUsed_ * 2 > static_cast<qsizetype>(asked_.size())) {
        std::vector<uint64_t> old(asked_.size() * 2);
        old.swap(asked_);
        mask = asked_.size() - 1;
        for (const uint64_t k : old) {
            if (k != 0) {
                uint64_t j = slotOf(k, mask);
                while (asked_[j] != 0) {
                    j = (j + 1) & mask;
                }
                asked_[j] = k;
            }
        }
    }
    token_.resize(length);
    // A nonzero key means every byte is ASCII, so each byte widens to one QChar.
    std::transform(text, text + length, token_.begin(), [](unsigned char c) { return QChar(c); });
    if (names_) {
        names_->NameByIP(token_, true);
    }
}

void TAddressNames::ForgetAsked() {
    // Swapping with an empty vector frees the memory, not just the contents.
    std::vector<uint64_t>().swap(asked_);
    askedUsed_ = 0;
}

TAddressNames::Entry& TAddressNames::Find(const char16_t* text, int length) {
    return findText(text, length);
}

TAddressNames::Entry& TAddressNames::Find(const unsigned char* text, int length) {
    return findText(text, length);
}

// Doubles the table and places each used entry again by linear probing under the new mask.
void TAddressNames::grow() {
    std::vector<Entry> old(slots_.size() * 2);
    old.swap(slots_);
    const uint64_t mask = slots_.size() - 1;
    for (const Entry& e : old) {
        if (e.key == 0) {
            continue;
        }
        uint64_t i = slotOf(e.key, mask);
        while (slots_[i].key != 0) {
            i = (i + 1) & mask;
        }
        slots_[i] = e;
    }
}

namespace {

// Calls found(p, end, entry) for each address of the line d[0, n) that the rewrite replaces, from
// left to right.
template <class Found>
void eachAddress(const char16_t* d, qsizetype n, TAddressNames& names, Found found) {
    // The shortest address, 1.1.1.1, has 7 characters.
    for (qsizetype p = 0; p + 7 <= n; ++p) {
        // An address starts only at a digit whose preceding character StartsAddressToken accepts.
        if (!isDigit(d[p]) || (p > 0 && !StartsAddressToken(d[p - 1]))) {
            continue;
        }
        qsizetype end = p + 1;
        while (end < n && (isDigit(d[end]) || d[end] == u'.')) {
            ++end;
        }
        // No position inside the run starts a token: each has a digit or a dot before it.
        const qsizetype length = end - p;
        if (length >= 7 && length <= TAddressNames::kMaxAddressChars) {
            const TAddressNames::Entry& entry = names.Find(d + p, static_cast<int>(length));
            if (entry.address()) {
                found(p, end, entry);
            }
        }
        // The loop resumes past the run, so a run that is no address as a whole (such as
        // "1.2.3.4.5") is never tried from a later start.
        p = end - 1;
    }
}

} // namespace

// Looks up every address of the line, adding entries and asking the source for new ones, and
// passes each entry to seen.
void TAddressNames::AskLine(const QString& line, const std::function<void(const Entry&)>& seen) {
    eachAddress(reinterpret_cast<const char16_t*>(line.constData()), line.size(), *this,
                [&seen](qsizetype, qsizetype, const Entry& entry) { seen(entry); });
}

// out is built only once an address is replaced; a line with none is returned as it is.
QString RewriteIPv4(const QString& line, TAddressNames& names) {
    const char16_t* d = reinterpret_cast<const char16_t*>(line.constData());
    const qsizetype n = line.size();
    QString out;
    char16_t* o = nullptr;
    qsizetype copied = 0; // line[0, copied) is in out
    eachAddress(d, n, names, [&](qsizetype p, qsizetype end, const TAddressNames::Entry& entry) {
        const qsizetype length = end - p;
        const qsizetype size = TAddressNames::ReplacementSize(entry, length);
        // A position rather than a pointer, because resize may move out's data.
        const qsizetype at = o ? o - reinterpret_cast<const char16_t*>(out.constData()) : 0;
        // Room for the rest of the line as it stands, and this replacement.
        const qsizetype need = at + (p - copied) + size + (n - end);
        if (out.size() < need) {
            // The slack (the whole rest of the line, twice this replacement and 16 more) leaves
            // later replacements room without another resize.
            out.resize(std::max(need, at + (n - copied) + 2 * size + 16));
        }
        o = reinterpret_cast<char16_t*>(out.data()) + at;
        o = std::copy(d + copied, d + p, o);
        o = names.WriteReplacement(entry, d + p, length, o);
        copied = end;
    });
    if (o == nullptr) {
        return line;
    }
    o = std::copy(d + copied, d + n, o);
    // out was sized with slack; this cuts it to what was written.
    out.truncate(o - reinterpret_cast<const char16_t*>(out.constData()));
    return out;
}

QString RewriteIPv4(const QString& line, IHostNames& names) {
    // A table of its own, so no answer is kept between calls.
    TAddressNames addresses(&names);
    return RewriteIPv4(line, addresses);
}

TPatternCache::TPatternCache() = default;
TPatternCache::~TPatternCache() = default;

// The last pattern is kept: asking again returns the compiled one, or null if it failed. compiles_
// tells the first call from a repeat of an empty pattern. An empty pattern gives null, and a
// compile error is kept in error_ with null returned.
TXRegex* TPatternCache::Get(const QString& pattern) {
    if (compiles_ > 0 && pattern == pattern_) {
        return valid_ ? regex_.get() : nullptr;
    }
    pattern_ = pattern;
    regex_.reset();
    bytes_.reset();
    bytesTried_ = false;
    error_.clear();
    valid_ = false;
    ++compiles_;
    if (pattern.isEmpty()) {
        return nullptr;
    }
    try {
        regex_ = std::make_unique<TXRegex>(pattern);
        valid_ = true;
    } catch (const Exception& e) {
        error_ = e.message();
    }
    return regex_.get();
}

// The byte form is tried once per pattern, only when the regex compiled; a failure is remembered
// and null is returned from then on.
TByteRegex* TPatternCache::Bytes() {
    if (!bytesTried_ && valid_) {
        bytesTried_ = true;
        try {
            bytes_ = std::make_unique<TByteRegex>(pattern_);
        } catch (const Exception&) {
            bytes_.reset();
        }
    }
    return bytes_.get();
}

QString RemovedLinesMarker(LineCount hidden) {
    // Example: 12 hidden lines give "... (12)".
    return QStringLiteral("... (") + QString::number(hidden.get()) + u')';
}

// addresses_ is a table of this processor's own built on names; shared_ keeps the table passed in.
TLineProcessor::TLineProcessor(const TCutSettings& settings, TXRegex* filter, TXRegex* alert,
                               IHostNames* names, TAddressNames* addresses)
    : s_(settings), filter_(filter), alert_(alert), names_(names), addresses_(names),
      shared_(addresses) {
    if (s_.alertOn && alert_ != nullptr) {
        alertWords_ = LiteralAlternatives(alert_->pattern());
    }
    // Filter words are only needed when reverse DNS could change a line before the filter judges
    // it.
    if (s_.reverseDNS && names_ != nullptr && s_.filterOn && s_.filterPattern &&
        filter_ != nullptr) {
        filterWords_ = LiteralAlternatives(filter_->pattern());
        const auto replaceable = [](const QByteArray& w) {
            return w.isEmpty() || std::any_of(w.begin(), w.end(), [](char c) {
                       return isDigit(static_cast<char16_t>(c)) || c == '.' || c == '[' ||
                              c == ']' || c == '?';
                   });
        };
        // With an empty word, or one holding a digit, '.', '[', ']' or '?', the early verdict is
        // not used and the filter always runs after the rewrite.
        if (filterWords_ && std::any_of(filterWords_->begin(), filterWords_->end(), replaceable)) {
            filterWords_.reset();
        }
    }
}

// True when no named address on the line has a name holding a filter word, so the filter's answer
// on the unrewritten line stands. Pending or nameless entries do not count. Looking up the line
// adds its addresses to the table.
bool TLineProcessor::verdictOutlivesRewrite(const QString& line) {
    bool outlives = true;
    addresses_.AskLine(line, [&](const TAddressNames::Entry& entry) {
        if (outlives && entry.kind == TAddressNames::Entry::kNamed) {
            const QStringView name = addresses_.Name(entry);
            outlives = std::none_of(
                filterWords_->begin(), filterWords_->end(),
                [&name](const QByteArray& w) { return name.contains(QLatin1StringView(w)); });
        }
    });
    return outlives;
}

// addresses_ gets a fresh table, dropping every name it held; counters and held lines stay.
void TLineProcessor::Rebind(TXRegex* filter, TXRegex* alert, IHostNames* names,
                            TAddressNames* addresses) {
    filter_ = filter;
    alert_ = alert;
    names_ = names;
    addresses_ = TAddressNames(names);
    shared_ = addresses;
}

// Counts lines rejected without being looked at. They join the hidden count, and the held lines
// are dropped because they no longer come just before the next shown line.
void TLineProcessor::SkipRejected(LineCount count) {
    if (count <= LineCount{0}) {
        return;
    }
    nbline += count;
    nbfiltre += count;
    historyCount_ += count.get();
    clearHeld();
}

void TLineProcessor::show(const QString& line, int64_t lineEnd) {
    display.append(line);
    lastKeptEnd = lineEnd;
    if (s_.alertOn && alert_ != nullptr) {
        const bool matched = alert_->Matches(line);
        // A match that gave up at a limit raises no alarm.
        if (!alert_->lastHitLimit() && matched != s_.invertAlert) {
            alarmline = line;
            ++alarms;
        }
    }
}

bool TLineProcessor::alertMatchesLast(QByteArrayView bytes) {
    // Literal alert words are searched in the line's bytes; otherwise the regex runs on the text
    // just shown.
    if (alertWords_) {
        return HoldsAnyWord(bytes, *alertWords_) != s_.invertAlert;
    }
    const bool matched = alert_->Matches(display.last());
    return !alert_->lastHitLimit() && matched != s_.invertAlert;
}

bool TLineProcessor::TakesJudgedLines() const {
    return s_.fileType == txUTF8 || s_.fileType == txAnsiOrByte;
}

// Lines may go undecoded only when neither the address rewrite nor the filter regex needs their
// text.
bool TLineProcessor::TakesEncodedLines() const {
    return TakesJudgedLines() && !(s_.reverseDNS && names_ != nullptr) &&
           !(s_.filterOn && s_.filterPattern && filter_ != nullptr);
}

void TLineProcessor::ProcessEncodedLine(QByteArrayView bytes, qsizetype units, int64_t lineEnd,
                                        bool filterMatched) {
    ++nbline;
    // A line of spaces only, or an empty one, is dropped after being counted in nbline.
    if (s_.killBlankLine &&
        std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == ' '; })) {
        return;
    }
    const bool rejected =
        s_.filterOn && s_.filterPattern && filter_ != nullptr && filterMatched == s_.invertFilter;
    if (rejected) {
        ++nbfiltre;
        // While afterLeft_ is above 0 a rejected line is shown as context after a kept one.
        if (afterLeft_ == 0) {
            if (THeldLine* held = hold()) {
                held->text.clear();
                held->unrewritten = false;
                held->bytes.assign(bytes.data(), static_cast<size_t>(bytes.size()));
                held->units = units;
            }
            return;
        }
    }
    showHeld();
    if (s_.filterOn) {
        // A kept line resets the count to s_.after, and each rejected line shown uses one. Example
        // with after = 2: a match, two rejected lines shown, and the third held.
        afterLeft_ = rejected ? std::max(0, afterLeft_ - 1) : s_.after;
    }
    display.appendEncoded(bytes, UnitCount(units));
    lastKeptEnd = lineEnd;
    if (s_.alertOn && alert_ != nullptr && alertMatchesLast(bytes)) {
        alarmline = display.last();
        ++alarms;
    }
    if (!rejected) {
        markKept(lineEnd);
    }
}

void TLineProcessor::ProcessLine(QString line, int64_t lineEnd) {
    process(std::move(line), lineEnd, true);
}

void TLineProcessor::ProcessRewrittenLine(QString line, int64_t lineEnd) {
    process(std::move(line), lineEnd, false);
}

// A ring of s_.before slots for rejected lines. historyCount_ counts each one, held or not, for
// the marker, and with before = 0 only the count is kept. Example with before = 3: after 5 lines
// the last 3 are held, oldest at historyFirst_.
TLineProcessor::THeldLine* TLineProcessor::hold() {
    ++historyCount_;
    const auto room = static_cast<size_t>(s_.before);
    if (room == 0) {
        return nullptr;
    }
    if (history_.size() < room) {
        history_.resize(room);
    }
    if (historySize_ < room) {
        return &history_[(historyFirst_ + historySize_++) % room];
    }
    // Full: the oldest line's slot takes the new one.
    THeldLine* slot = &history_[historyFirst_];
    historyFirst_ = (historyFirst_ + 1) % room;
    return slot;
}

void TLineProcessor::clearHeld() {
    historyFirst_ = 0;
    historySize_ = 0;
}

// Shows the marker for rejected lines beyond those held, then the held ones oldest first. units >=
// 0 marks undecoded bytes; a text still unrewritten is rewritten only now that it is shown.
void TLineProcessor::showHeld() {
    if (historyCount_ == 0) {
        return;
    }
    const int64_t hidden = historyCount_ - s_.before;
    if (hidden > 0 && s_.showRemLineInfo) {
        display.append(RemovedLinesMarker(LineCount{hidden}));
    }
    for (size_t k = 0; k < historySize_; ++k) {
        const THeldLine& held = history_[(historyFirst_ + k) % history_.size()];
        if (held.units >= 0) {
            display.appendEncoded(QByteArrayView(held.bytes.data(), qsizetype(held.bytes.size())),
                                  UnitCount(held.units));
        } else if (held.unrewritten) {
            display.append(RewriteIPv4(held.text, addresses_));
        } else {
            display.append(held.text);
        }
    }
    clearHeld();
    historyCount_ = 0;
}

// Counts the line, drops blank ones, converts OEM text, rewrites addresses now or defers the
// rewrite, filters, then either holds the line or shows it after the held ones.
void TLineProcessor::process(QString line, int64_t lineEnd, bool rewrite) {
    ++nbline;
    if (s_.killBlankLine && onlySpaces(line)) {
        return;
    }
    if (!line.isEmpty() && s_.fileType == txOEMOrByte) {
        line = OemToText(line);
    }
    // The filter is asked before the rewrite where the rewrite cannot change what it says: a
    // line that is not shown then costs no rewrite.
    bool unrewritten = rewrite && s_.reverseDNS && names_ != nullptr;
    // Rewrites now unless filter words exist and no address name on the line holds one; a line
    // that is held may then never need its rewrite.
    if (unrewritten && !(filterWords_ && verdictOutlivesRewrite(line))) {
        line = RewriteIPv4(line, addresses_);
        unrewritten = false;
    }
    bool rejected = false;
    if (s_.filterOn && s_.filterPattern && filter_ != nullptr) {
        const bool matched = filter_->Matches(line);
        // A match that gave up at a limit is an error of the match: the line stays.
        rejected = !filter_->lastHitLimit() && matched == s_.invertFilter;
    }
    if (rejected && afterLeft_ == 0) {
        ++nbfiltre;
        if (THeldLine* held = hold()) {
            held->text = std::move(line);
            held->units = -1;
            held->unrewritten = unrewritten;
        }
        return;
    }
    if (unrewritten) {
        line = RewriteIPv4(line, addresses_);
    }
    if (rejected) {
        ++nbfiltre;
    }
    showHeld();
    if (s_.filterOn) {
        afterLeft_ = rejected ? std::max(0, afterLeft_ - 1) : s_.after;
    }
    show(line, lineEnd);
    if (!rejected) {
        markKept(lineEnd);
    }
}

// Works in place on current: kept never passes base + k, so writes stay within the resized string.
// The blank test looks at current's earlier text too, so a run of blanks across two pieces of a
// line becomes one. Example with Kill space: "a\t \tb" gives "a b".
void AppendCleanText(QString& current, const char16_t* text, int64_t n, bool killSpace) {
    // NUL is dropped; with Kill space a tab becomes a blank and a run of blanks one.
    const qsizetype base = current.size();
    current.resize(base + n);
    char16_t* out = reinterpret_cast<char16_t*>(current.data());
    qsizetype kept = base;
    for (int64_t k = 0; k < n; ++k) {
        char16_t c = text[k];
        if (c == 0) {
            continue;
        }
        if (killSpace && c == 9) {
            c = 32;
        }
        if (killSpace && c == 32 && kept > 0 && out[kept - 1] == 32) {
            continue;
        }
        out[kept++] = c;
    }
    current.truncate(kept);
}

void CutText(const char16_t* text, int64_t length, bool killSpace, TLineProcessor& processor,
             const TProgressFn& progress) {
    // Progress is reported about every tenth of the text, every twentieth when a tenth is over a
    // million units.
    int64_t step = length / 10;
    if (step > 1000000) {
        step /= 2;
    }
    int64_t mark = step;
    QString current;
    int64_t i = 0;
    while (i < length) {
        // The line's text up to its break, or up to the next progress mark.
        const int64_t stop = std::min(length, mark > i ? mark : length);
        int64_t j = i;
        bool plain = true;
        while (j < stop) {
            const char16_t c = text[j];
            if (c == 10 || c == 13) {
                break;
            }
            // A piece with no NUL (and, under Kill space, no tab or space) is appended as it is,
            // skipping the cleaning pass.
            plain = plain && c != 0 && !(killSpace && (c == 9 || c == 32));
            ++j;
        }
        if (plain) {
            current.append(QStringView(text + i, j - i));
        } else {
            AppendCleanText(current, text + i, j - i, killSpace);
        }
        i = j;
        if (i < length && (text[i] == 10 || text[i] == 13)) {
            // lineEnd is the index of the break character.
            processor.ProcessLine(current, i);
            current.clear();
            // CR LF and LF CR each count as one break; CR CR or LF LF are two.
            const char16_t partner = text[i] == 10 ? 13 : 10;
            if (i + 1 < length && text[i + 1] == partner) {
                ++i;
            }
            ++i;
        }
        if (i >= mark) {
            if (progress) {
                progress(i * 100 / length);
            }
            // With text under ten units step is 0, so the mark advances by at least 1 to keep this
            // loop finite.
            while (mark <= i) {
                mark += std::max<int64_t>(1, step);
            }
        }
    }
    if (hasMoreThanControls(current)) {
        processor.ProcessLine(current, length);
    }
}

} // namespace wexlo
