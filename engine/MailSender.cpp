/*
 * Composes one plain-text mail and sends it over a single plain SMTP connection through libcurl's
 * multi interface. Address texts are split by ParseMailAddressList and checked by parseEntry and
 * validAddress. Header values are cleaned and, when needed, turned into RFC 2047 encoded words,
 * and the body is quoted-printable; ComposeTextMail joins these into the message bytes.
 * XSendTextMail validates host, port and addresses, hands the message to curl through readUpload,
 * and drives the transfer in a poll loop that reports progress and watches a TSmtpAbort. That
 * TSmtpAbort is shared with the curl socket callbacks, which record and forget the connection's
 * socket under its mutex so that Abort can shut the socket down.
 */
#include "engine/MailSender.h"

#include "util/VantuStrings.h"

#include <QDateTime>
#include <QUuid>

#include <curl/curl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace wexlo {

namespace {

// The RFC 5322 line limit; a Subject stays plain only while "Subject" + ": " + value fits within
// it.
constexpr int kMaxHeaderLine = 998;
// Encoded words stay within 75 characters: "=?UTF-8?B?" + 60 base64 characters + "?=".
constexpr int kEncodedWordBytes = 45;
// The 76 includes the "=" of a soft break, so the encoder wraps once a line would pass 75
// characters.
constexpr int kQpLineLimit = 76;
// Upper bound of each curl_multi_poll wait, so an abort is seen within about this time even on a
// silent connection.
constexpr long kPollMs = 100;

// Space through tilde only; tab and every non-ASCII character fail.
bool isAsciiPrintable(QChar c) {
    return c.unicode() >= 0x20 && c.unicode() <= 0x7E;
}

// Characters that may stand unquoted in a display name (RFC 5322 atext and blanks).
bool isPlainPhrase(const QString& s) {
    // The dot is among them, so a name like "J. Doe" is quoted rather than sent bare.
    static const QString specials = QStringLiteral("()<>[]:;@\\,.\"");
    return std::all_of(s.begin(), s.end(),
                       [](QChar c) { return isAsciiPrintable(c) && !specials.contains(c); });
}

// Passes only printable ASCII without blanks or the listed characters, holding exactly one "@"
// that is neither first nor last: "a@b" passes, "@b", "a@" and "a@b@c" fail. Why must not be null.
bool validAddress(const QString& a, QString* why) {
    static const QString forbidden = QStringLiteral("<>()[],;:\"\\");
    for (QChar c : a) {
        if (!isAsciiPrintable(c) || c == u' ' || forbidden.contains(c)) {
            *why = QStringLiteral("Invalid character in e-mail address \"%1\"").arg(a);
            return false;
        }
    }
    const qsizetype at = a.indexOf(u'@');
    // at <= 0 covers both a missing "@" (-1) and a leading one.
    if (at <= 0 || at == a.size() - 1 || a.indexOf(u'@', at + 1) >= 0) {
        *why = QStringLiteral("Invalid e-mail address \"%1\"").arg(a);
        return false;
    }
    return true;
}

// One entry of a list: "addr" or "name <addr>", the name possibly in double quotes.
bool parseEntry(const QString& entry, TMailAddress* out, QString* why) {
    // Checked before any parsing, so the message shows the entry with its control characters
    // removed.
    if (std::any_of(entry.begin(), entry.end(),
                    [](QChar c) { return c.category() == QChar::Other_Control; })) {
        *why = QStringLiteral("Control character in e-mail address \"%1\"")
                   .arg(CleanHeaderValue(entry));
        return false;
    }
    QString name;
    bool inQuotes = false;
    qsizetype open = -1;
    // Collects the display name up to the first "<" outside quotes; inside quotes a backslash
    // takes the next character literally. For "\"Doe, J\" <j@x>" the name becomes Doe, J and open
    // points at the "<".
    for (qsizetype i = 0; i < entry.size(); ++i) {
        const QChar c = entry[i];
        if (inQuotes) {
            // A backslash as the entry's last character is kept as text, and the quote then stays
            // open, giving the unterminated-quote error.
            if (c == u'\\' && i + 1 < entry.size())
                name.append(entry[++i]);
            else if (c == u'"')
                inQuotes = false;
            else
                name.append(c);
        } else if (c == u'"') {
            inQuotes = true;
        } else if (c == u'<') {
            open = i;
            break;
        } else {
            name.append(c);
        }
    }
    if (inQuotes) {
        *why = QStringLiteral("Unterminated quote in e-mail address \"%1\"").arg(entry);
        return false;
    }
    // Without "<" the whole trimmed entry is the address, quotes included, so validAddress rejects
    // a quoted bare address.
    if (open < 0) {
        out->Name.clear();
        out->Address = entry.trimmed();
    } else {
        const qsizetype close = entry.indexOf(u'>', open + 1);
        if (close < 0) {
            *why = QStringLiteral("Missing \">\" in e-mail address \"%1\"").arg(entry);
            return false;
        }
        // Only blanks may follow the ">".
        if (!entry.mid(close + 1).trimmed().isEmpty()) {
            *why = QStringLiteral("Text after \">\" in e-mail address \"%1\"").arg(entry);
            return false;
        }
        // Name cleaning here runs after the quoted text was unescaped.
        out->Name = CleanHeaderValue(name).trimmed();
        out->Address = entry.mid(open + 1, close - open - 1).trimmed();
    }
    return validAddress(out->Address, why);
}

// RFC 2047 encoded words for a header text, folded with CR LF and a blank between words.
QByteArray encodedWords(const QString& text) {
    // Splits the UTF-8 bytes into runs of at most 45 bytes, each becoming 60 base64 characters
    // inside "=?UTF-8?B?" and "?=".
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    qsizetype pos = 0;
    while (pos < utf8.size()) {
        // Example: 44 ASCII bytes then "é" (two bytes) puts end at the second byte of "é", a
        // continuation byte, so it backs to 44 and "é" opens the next word. The end > pos + 1
        // guard keeps each word at least one byte long.
        qsizetype end = std::min<qsizetype>(pos + kEncodedWordBytes, utf8.size());
        // Never split a character: back up to the start of a UTF-8 sequence.
        while (end < utf8.size() && end > pos + 1 && (uchar(utf8[end]) & 0xC0) == 0x80)
            --end;
        // A decoder drops the blanks between adjacent encoded words, so this folding adds nothing
        // to the decoded text.
        if (!out.isEmpty())
            out += "\r\n ";
        out += "=?UTF-8?B?" + utf8.mid(pos, end - pos).toBase64() + "?=";
        pos = end;
    }
    return out;
}

// The value of an unstructured header (Subject): as it is when plain ASCII that fits one
// line and cannot be taken for an encoded word, else as encoded words.
QByteArray unstructuredValue(const QString& headerName, const QString& value) {
    // "=?" forces encoding because plain text holding it could be read as an encoded word. With
    // "Subject" (7) + ": " (2), a 989-character value stays plain and 990 goes encoded; an empty
    // value yields an empty header value.
    const bool plain = std::all_of(value.begin(), value.end(), isAsciiPrintable) &&
                       !value.contains(QStringLiteral("=?")) &&
                       headerName.size() + 2 + value.size() <= kMaxHeaderLine;
    return plain ? value.toLatin1() : encodedWords(value);
}

// Four forms: bare address when there is no name, Name <addr> for a plain phrase, a quoted name
// for other printable ASCII, and encoded words otherwise. validAddress already limited the address
// to printable ASCII, so toLatin1 loses nothing.
QByteArray mailboxText(const TMailAddress& a) {
    const QByteArray addr = "<" + a.Address.toLatin1() + ">";
    if (a.Name.isEmpty())
        return a.Address.toLatin1();
    if (isPlainPhrase(a.Name))
        return a.Name.toLatin1() + " " + addr;
    if (std::all_of(a.Name.begin(), a.Name.end(), isAsciiPrintable)) {
        QString quoted = a.Name;
        // Backslashes are doubled first, so the backslashes added before quotes are not doubled
        // again.
        quoted.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
        return "\"" + quoted.toLatin1() + "\" " + addr;
    }
    return encodedWords(a.Name) + " " + addr;
}

// "Name: a, b, c" folded before an entry that would pass 78 characters.
QByteArray addressHeader(const char* name, const QList<TMailAddress>& list) {
    // Each item is preceded by a blank; a wrapped line therefore starts with that blank and
    // continues the header. The first item is never wrapped, and an empty list gives "To:" alone.
    QByteArray out = QByteArray(name) + ":";
    qsizetype lineLen = out.size();
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QByteArray item = mailboxText(list[i]) + (i + 1 < list.size() ? "," : "");
        // Example: "To:" (3) plus a 40-byte item gives 44; a second 40-byte item would reach 85,
        // so it starts a new line. The item's trailing comma counts.
        if (i > 0 && lineLen + 1 + item.size() > 78) {
            out += "\r\n";
            lineLen = 0;
        }
        out += " " + item;
        lineLen += 1 + item.size();
    }
    return out + "\r\n";
}

// Text for the progress display only, so names stay unencoded.
QString recipientListText(const QList<TMailAddress>& list) {
    QStringList parts;
    for (const TMailAddress& a : list)
        parts << (a.Name.isEmpty() ? a.Address : a.Name + " <" + a.Address + ">");
    return parts.join(QStringLiteral(", "));
}

// The message bytes, how many curl has taken, and whether curl has asked for any yet, which the
// send loop uses to show "Sending to".
struct Upload {
    QByteArray data;
    qsizetype pos = 0;
    bool started = false;
};

// Keeps the connection's socket, so that an abort can shut it down: removing a transfer that
// is still connecting would otherwise leave its connection to be closed with a QUIT that waits
// for a reply. A send aborted before its connection exists gets none.
int keepSocket(void* user, curl_socket_t fd, curlsocktype purpose) {
    // Other socket types pass through unrecorded; the error return makes curl fail a connection
    // opened after the abort.
    if (purpose != CURLSOCKTYPE_IPCXN)
        return CURL_SOCKOPT_OK;
    return static_cast<TSmtpAbort*>(user)->KeepSocket(fd) ? CURL_SOCKOPT_OK : CURL_SOCKOPT_ERROR;
}

// Ends the transfer at its next progress step once the send is aborted, whichever step it
// waits in (the connection, the greeting, a reply).
int checkAbort(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // A nonzero return makes curl end the transfer with CURLE_ABORTED_BY_CALLBACK.
    return static_cast<const TSmtpAbort*>(user)->Aborted() ? 1 : 0;
}

// Curl closes every socket through this, so the record is dropped under the mutex before the
// number can be reused.
int closeSocket(void* user, curl_socket_t fd) {
    return static_cast<TSmtpAbort*>(user)->CloseSocket(fd);
}

// Copies at most size * count bytes from pos; once pos reaches the end it returns 0, which tells
// curl the upload is complete.
size_t readUpload(char* buffer, size_t size, size_t count, void* user) {
    auto* up = static_cast<Upload*>(user);
    up->started = true;
    const size_t room = size * count;
    const size_t left = size_t(up->data.size() - up->pos);
    const size_t n = std::min(room, left);
    std::copy_n(up->data.constData() + up->pos, n, buffer);
    up->pos += qsizetype(n);
    return n;
}

// Deleters that let unique_ptr free each curl object on every early return.
struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiDeleter {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// Overwrites a byte copy of a secret before it is released.
struct SecretBytes {
    QByteArray bytes;
    ~SecretBytes() { bytes.fill('\0'); }
};

// ErrorMessage may be null; always returns false so callers can return it directly.
bool fail(QString* error, const QString& message) {
    if (error)
        *error = message;
    return false;
}

} // namespace

// The flag and the shutdown share the lock with KeepSocket, so a socket is either recorded before
// the abort and shut down here, or refused after it.
void TSmtpAbort::Abort() {
    std::lock_guard<std::mutex> lock(FMutex);
    FAborted = true;
    // Whatever the transfer waits for on this connection ends now: the reply, the send of the
    // closing QUIT, the wait for its answer.
    if (FSocket >= 0)
        ::shutdown(FSocket, SHUT_RDWR);
}

bool TSmtpAbort::KeepSocket(int Fd) {
    std::lock_guard<std::mutex> lock(FMutex);
    if (FAborted)
        return false;
    FSocket = Fd;
    return true;
}

// The record is cleared only for the kept socket; any other descriptor is just closed, and close's
// result goes back to curl.
int TSmtpAbort::CloseSocket(int Fd) {
    std::lock_guard<std::mutex> lock(FMutex);
    if (FSocket == Fd)
        FSocket = -1;
    return ::close(Fd);
}

bool TSmtpAbort::HasSocket() const {
    // Read without the lock; the send loop uses it only to decide whether to stop waiting.
    return FSocket.load() >= 0;
}

// call_once runs curl_global_init at most once in the process, whichever thread calls first.
void InitMailSender() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

QString CleanHeaderValue(const QString& Value) {
    QString out;
    out.reserve(Value.size());
    for (QChar c : Value) {
        const char16_t u = c.unicode();
        // Keeps tab and everything from 0x20 up except DEL and 0x80 to 0x9F: "a\r\nb" becomes
        // "ab".
        if ((u >= 0x20 && u != 0x7F && !(u >= 0x80 && u <= 0x9F)) || u == u'\t')
            out.append(c);
    }
    return out;
}

// Error may be null. *Out is written only on success, so a failed parse leaves the caller's list
// untouched.
bool ParseMailAddressList(const QString& Text, QList<TMailAddress>* Out, QString* Error,
                          bool AllowEmpty) {
    QString why;
    QList<TMailAddress> list;
    QString entry;
    bool inQuotes = false;
    bool inAngle = false;
    // Blank pieces are skipped, so "a@x,,b@x;" yields two addresses.
    auto flush = [&]() {
        const QString e = entry.trimmed();
        entry.clear();
        if (e.isEmpty())
            return true;
        TMailAddress a;
        if (!parseEntry(e, &a, &why))
            return false;
        list.append(a);
        return true;
    };
    for (QChar c : Text) {
        // Quote and bracket characters still go into the entry; they only hide separators: quotes
        // are ignored inside brackets, brackets inside quotes.
        if (c == u'"' && !inAngle)
            inQuotes = !inQuotes;
        else if (c == u'<' && !inQuotes)
            inAngle = true;
        else if (c == u'>' && !inQuotes)
            inAngle = false;
        if ((c == u',' || c == u';') && !inQuotes && !inAngle) {
            if (!flush())
                return fail(Error, why);
        } else {
            entry.append(c);
        }
    }
    if (!flush())
        return fail(Error, why);
    // AllowEmpty lets an empty sender text through.
    if (list.isEmpty() && !AllowEmpty)
        return fail(Error, QStringLiteral("No e-mail address given"));
    *Out = list;
    return true;
}

// Works byte by byte on the UTF-8 text, so "é" becomes "=C3=A9". An empty text gives an empty
// result.
QByteArray EncodeQuotedPrintable(const QString& Text) {
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray in = Text.toUtf8();
    const qsizetype n = in.size();
    QByteArray out;
    out.reserve(n + n / 8 + 16);
    int lineLen = 0;
    // Only a CR directly followed by LF is a hard break; a lone CR or LF falls to the =0D or =0A
    // encoding.
    auto atHardBreak = [&](qsizetype i) { return i + 1 < n && in[i] == '\r' && in[i + 1] == '\n'; };
    for (qsizetype i = 0; i < n; ++i) {
        if (atHardBreak(i)) {
            out += "\r\n";
            lineLen = 0;
            ++i;
            continue;
        }
        const uchar b = uchar(in[i]);
        // A blank that ends a line is encoded (=20, =09) so that stripping trailing blanks cannot
        // change it: "b \r\n" becomes "b=20\r\n".
        const bool lineEndsHere = i + 1 == n || atHardBreak(i + 1);
        char token[3];
        int len = 1;
        // Literal bytes are printable ASCII other than "=", plus blanks that do not end a line;
        // everything else becomes "=" and two uppercase hex digits.
        if ((b == ' ' || b == '\t') ? !lineEndsHere : (b >= 33 && b <= 126 && b != '=')) {
            token[0] = char(b);
        } else {
            token[0] = '=';
            token[1] = hex[b >> 4];
            token[2] = hex[b & 0x0F];
            len = 3;
        }
        // A three-character token is never split; the whole token moves to the next line.
        if (lineLen + len > kQpLineLimit - 1) {
            out += "=\r\n";
            lineLen = 0;
        }
        out.append(token, len);
        lineLen += len;
    }
    // A text that does not end with a line break ends with a soft one, so that the CR LF the
    // message needs before its end adds nothing to the decoded text.
    if (n > 0 && !out.endsWith("\r\n"))
        out += "=\r\n";
    return out;
}

// From is omitted when null; the Date is the current local time in RFC 2822 form.
QByteArray ComposeTextMail(const TMailAddress* From, const QList<TMailAddress>& Recipients,
                           const QString& Subject, const QString& Body) {
    QByteArray m;
    m += "Date: " + QDateTime::currentDateTime().toString(Qt::RFC2822Date).toLatin1() + "\r\n";
    if (From)
        m += addressHeader("From", {*From});
    m += addressHeader("To", Recipients);
    m += "Subject: " + unstructuredValue(QStringLiteral("Subject"), CleanHeaderValue(Subject)) +
         "\r\n";
    // Text after the first "@"; with no sender, or no text after an "@", the fixed local domain is
    // used.
    const QString domain = From ? From->Address.section(u'@', 1) : QString();
    m += "Message-ID: <" + QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() + "@" +
         (domain.isEmpty() ? QByteArray("wexlo.localdomain") : domain.toLatin1()) + ">\r\n";
    m += "MIME-Version: 1.0\r\n";
    m += "Content-Type: text/plain; charset=UTF-8\r\n";
    m += "Content-Transfer-Encoding: quoted-printable\r\n";
    m += "\r\n";
    m += EncodeQuotedPrintable(Body);
    return m;
}

// Copies the account fields without checks; XSendTextMail validates them.
TOutgoingMail MakeOutgoingMail(const TSmtpAccount& Account, const QString& Recipients,
                               const QString& Subject, const QString& Body) {
    TOutgoingMail mail;
    mail.Host = Account.SMTPServer;
    mail.From = Account.SMTPFrom;
    mail.Recipients = Recipients;
    mail.Subject = Subject;
    mail.Body = Body;
    mail.Username = Account.SMTPLogin;
    mail.Password = Account.SMTPpassword;
    mail.AuthMode = Account.SMTPAuth;
    mail.Port = TextToInt(Account.SMTPServerPort);
    return mail;
}

bool XSendTextMail(const TMailProgress& Progress, const TOutgoingMail& Mail, QString* ErrorMessage,
                   const TSmtpOptions& Options) {
    return XSendTextMail(Progress, Mail.Host, Mail.From, Mail.Recipients, Mail.Subject, Mail.Body,
                         Mail.Username, Mail.Password, Mail.AuthMode, Mail.Port, ErrorMessage,
                         Options);
}

QString XSendTextMailErrorText(const QString& Message) {
    return QStringLiteral("XSendTextMail : ") + Message;
}

bool XSendTextMail(const TMailProgress& Progress, const QString& Host, const QString& From,
                   const QString& Recipients, const QString& Subject, const QString& Body,
                   const QString& Username, const QString& Password, int AuthMode, int Port,
                   QString* ErrorMessage, const TSmtpOptions& Options) {
    auto show = [&](const QString& text) {
        if (Progress)
            Progress(text);
    };
    // Every early refusal still ends with the cleared progress text.
    auto refuse = [&](const QString& message) {
        show(QString());
        return fail(ErrorMessage, message);
    };

    // An IPv6 literal such as "::1" becomes "[::1]", the form a URL host needs.
    QString host = Host.trimmed();
    if (host.isEmpty())
        return refuse(QStringLiteral("No SMTP server given"));
    if (host.contains(u':') && !host.startsWith(u'['))
        host = u'[' + host + u']';
    // The range check uses the resolved port, but the message shows the port as given.
    const int port = Port == 0 ? SmtpDefaultPort : Port;
    if (port < 1 || port > 65535)
        return refuse(QStringLiteral("Invalid SMTP port %1").arg(Port));

    QString why;
    QList<TMailAddress> senders;
    // An empty sender is allowed: then no MAIL FROM address is set and no From header is written.
    if (!ParseMailAddressList(From, &senders, &why, true))
        return refuse(QStringLiteral("Sender: ") + why);
    if (senders.size() > 1)
        return refuse(QStringLiteral("Sender: more than one address in \"%1\"").arg(From));
    QList<TMailAddress> rcpts;
    if (!ParseMailAddressList(Recipients, &rcpts, &why))
        return refuse(QStringLiteral("Recipients: ") + why);

    // Must precede the creation of the curl handles below.
    InitMailSender();
    // Without an abort of the caller's, one of the send's own keeps the connection; it outlives
    // the transfer's handles, which close the connection through it.
    TSmtpAbort ownAbort;
    // Only a caller's abort can ever be aborted; the send's own one serves just to record and
    // close the socket.
    TSmtpAbort* abort = Options.Abort ? Options.Abort : &ownAbort;
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!url || !easy || !multi)
        return refuse(QStringLiteral("Out of memory"));
    // The parts are set one by one so curl checks each; any rejection is reported as a bad server
    // name.
    if (curl_url_set(url.get(), CURLUPART_SCHEME, "smtp", 0) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_HOST, host.toUtf8().constData(), 0) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_PORT, QByteArray::number(port).constData(), 0) !=
            CURLUE_OK)
        return refuse(QStringLiteral("Invalid SMTP server name \"%1\"").arg(Host));

    std::unique_ptr<curl_slist, SlistDeleter> rcptList;
    for (const TMailAddress& a : rcpts) {
        // Curl returns the list head, which is the same pointer once the list is non-empty;
        // releasing before reset keeps unique_ptr from freeing the list it is given back. On
        // failure the old list stays owned and is freed.
        curl_slist* grown =
            curl_slist_append(rcptList.get(), ("<" + a.Address.toLatin1() + ">").constData());
        if (!grown)
            return refuse(QStringLiteral("Out of memory"));
        (void)rcptList.release();
        rcptList.reset(grown);
    }

    Upload upload;
    upload.data =
        ComposeTextMail(senders.isEmpty() ? nullptr : &senders.front(), rcpts, Subject, Body);
    char errbuf[CURL_ERROR_SIZE] = {};
    // Connect time-out in whole seconds, rounded up, at least 1: 10000 ms gives 10, 1500 ms gives
    // 2, 0 gives 1.
    const long responseTimeoutS =
        std::max<long>(1, long((Options.ConnectTimeout.count() + 999) / 1000));

    CURL* h = easy.get();
    curl_easy_setopt(h, CURLOPT_CURLU, url.get());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "smtp");
    curl_easy_setopt(h, CURLOPT_PROXY, ""); // a direct connection, whatever the environment says
    curl_easy_setopt(h, CURLOPT_VERBOSE, 0L);
    // Keeps curl from using signals, which the header promises so that any thread may call.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(Options.ConnectTimeout.count()));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, long(Options.TotalTimeout.count()));
    // Bounds each wait for a reply, also the QUIT when the connection closes, which the total
    // time-out does not cover.
    curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, responseTimeoutS);
    // Plain SMTP only: no TLS is requested, not even STARTTLS.
    curl_easy_setopt(h, CURLOPT_USE_SSL, long(CURLUSESSL_NONE));
    // Curl copies string options, so the temporary byte array may go after the call.
    if (!senders.isEmpty())
        curl_easy_setopt(h, CURLOPT_MAIL_FROM,
                         ("<" + senders.front().Address.toLatin1() + ">").constData());
    curl_easy_setopt(h, CURLOPT_MAIL_RCPT, rcptList.get());
    SecretBytes user, password;
    // Both conditions are needed to log in; AUTH=LOGIN limits curl to that mechanism.
    if (AuthMode != SmtpAuthNone && !Username.isEmpty()) {
        user.bytes = Username.toUtf8();
        password.bytes = Password.toUtf8();
        curl_easy_setopt(h, CURLOPT_USERNAME, user.bytes.constData());
        curl_easy_setopt(h, CURLOPT_PASSWORD, password.bytes.constData());
        curl_easy_setopt(h, CURLOPT_LOGIN_OPTIONS, "AUTH=LOGIN");
    }
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, readUpload);
    // Upload and errbuf live on this stack frame, which outlasts the handle: the handle is reset
    // before the function returns.
    curl_easy_setopt(h, CURLOPT_READDATA, &upload);
    curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, curl_off_t(upload.data.size()));
    // Both callbacks take the same abort object, so recording and forgetting the socket share its
    // mutex.
    curl_easy_setopt(h, CURLOPT_SOCKOPTFUNCTION, keepSocket);
    curl_easy_setopt(h, CURLOPT_SOCKOPTDATA, abort);
    curl_easy_setopt(h, CURLOPT_CLOSESOCKETFUNCTION, closeSocket);
    curl_easy_setopt(h, CURLOPT_CLOSESOCKETDATA, abort);
    // The progress callback is installed only for a caller's abort; NOPROGRESS 0 is what lets curl
    // call it.
    if (Options.Abort) {
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, checkAbort);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, abort);
    }

    show(QStringLiteral("Connecting"));
    if (curl_multi_add_handle(multi.get(), h) != CURLM_OK)
        return refuse(QStringLiteral("Out of memory"));

    CURLcode result = CURLE_OK;
    bool aborted = false;
    bool sendingShown = false;
    int running = 1;
    while (running) {
        // Any multi-interface error ends the loop and is reported as out of memory.
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            result = CURLE_OUT_OF_MEMORY;
            break;
        }
        // Shown once, after curl first asked for message bytes.
        if (upload.started && !sendingShown) {
            sendingShown = true;
            show(QStringLiteral("Sending to ") + recipientListText(rcpts));
        }
        if (!running)
            break;
        // Abort has already shut down a recorded socket, so the loop keeps running until curl
        // fails on its own.
        if (!aborted && abort->Aborted()) {
            // With its connection shut down the transfer fails at once on its own; one still
            // without a connection is simply left.
            aborted = true;
            // With no socket there is nothing to wait for; the handle is removed below without a
            // QUIT exchange.
            if (!abort->HasSocket()) {
                result = CURLE_ABORTED_BY_CALLBACK;
                break;
            }
        }
        // Returns early on socket activity, else after kPollMs.
        curl_multi_poll(multi.get(), nullptr, 0, kPollMs, nullptr);
    }
    int queued = 0;
    // Only a DONE message for this handle sets the result; after a break no such message exists
    // and the result set in the loop stays.
    while (CURLMsg* msg = curl_multi_info_read(multi.get(), &queued)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == h)
            result = msg->data.result;
    }
    curl_off_t connectTime = 0;
    // "Disconnecting" appears only when a connection was made.
    curl_easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &connectTime);
    if (connectTime > 0)
        show(QStringLiteral("Disconnecting"));
    // Removing and freeing the handles closes the connection, possibly with a QUIT bounded by the
    // response time-out, and runs closeSocket.
    curl_multi_remove_handle(multi.get(), h);
    easy.reset();
    multi.reset();
    show(QString());

    // A mail the server took is sent, even when the abort came during the closing QUIT.
    if (result != CURLE_OK && abort->Aborted())
        return fail(ErrorMessage, QStringLiteral("Sending was cancelled"));
    // Curl's error buffer holds the more specific text; the generic code text is used only when it
    // is empty.
    if (result != CURLE_OK) {
        const QString detail = errbuf[0] ? QString::fromUtf8(errbuf).trimmed()
                                         : QString::fromUtf8(curl_easy_strerror(result));
        return fail(ErrorMessage, detail);
    }
    return true;
}

} // namespace wexlo
