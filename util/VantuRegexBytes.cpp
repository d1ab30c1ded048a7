// TByteRegex: the pattern compiled for UTF-8 bytes, by the 8-bit library (util/VantuPcre.h).
#include "util/VantuRegex.h"

#include "util/VantuPcre.h"

namespace wexlo {

struct TByteRegex::Pcre : pcre::TCompiledPattern<8> {
    using TCompiledPattern::TCompiledPattern;
};

TByteRegex::TByteRegex(const QString& pattern, uint32_t matchLimit) {
    const QByteArray utf8 = pattern.toUtf8();
    pcre_ = std::make_unique<Pcre>(pattern, reinterpret_cast<const PCRE2_UCHAR8*>(utf8.constData()),
                                   size_t(utf8.size()), PCRE2_UTF | PCRE2_MULTILINE, matchLimit);
    // Without JIT code construction throws, so an object that exists always searches with JIT.
    if (!pcre_->CompileJit())
        throw ERegexError(QStringLiteral("No JIT for the regular expression \"%1\"").arg(pattern));
}

TByteRegex::~TByteRegex() = default;

int64_t TByteRegex::Find(const char* subject, int64_t length, int64_t start) {
    // A start outside [0, length] gives -1, like no match, without calling the library.
    if (start < 0 || start > length) {
        return -1;
    }
    const int rc =
        pcre_->Run(reinterpret_cast<const PCRE2_UCHAR8*>(subject), size_t(length), size_t(start));
    if (rc == PCRE2_ERROR_NOMATCH) {
        return -1;
    }
    // Any other negative result, a limit or an error, is reported as -2.
    if (rc < 0) {
        return -2;
    }
    // The offset counts bytes from the subject's start, not from start.
    return static_cast<int64_t>(pcre_->MatchStart());
}

} // namespace wexlo
