// The program's one SMTP sender: one plain-text mail over one plain SMTP connection.
//
// The message is composed here: Date, From, To, Subject, Message-ID and MIME headers, then the
// body as UTF-8 quoted-printable with CR LF line ends, so any text (long log lines, lone line
// feeds, a line holding a single ".") arrives as it was given. Header values lose every control
// character (CR and LF among them), so no value can add a header; a subject that is not plain
// ASCII travels as RFC 2047 encoded words.
//
// Nothing of the exchange is traced anywhere: no protocol dialogue, no URL with credentials, and
// the password never appears in an error message.
#pragma once

#include "settings/uParamSmtp.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>

namespace wexlo {

// AuthMode value that sends no authentication; every other value logs in by AUTH LOGIN.
inline constexpr int SmtpAuthNone = 2;
// The port used when the given port is 0.
inline constexpr int SmtpDefaultPort = 25;

// Prepares the transfer library; call once from main() before any thread starts (the sender
// also calls it, once, on first use).
void InitMailSender();

// The abort of one send, shared by the thread that sends and any thread that gives the send up
// (a window that closes while a mail is going out). Abort() makes the send fail with "Sending
// was cancelled" at once wherever it waits (the connection, the greeting, any reply, the QUIT
// that closes the connection): it shuts the send's connection down, so that no wait of the
// transfer library outlasts it. A send that begins after Abort() fails at once. One object serves
// one send.
class TSmtpAbort {
public:
    void Abort();
    bool Aborted() const { return FAborted.load(); }

    // For the sender: the connection of the send (refused, false, once aborted), and its close,
    // which forgets it under the same lock, so that an abort never shuts down a number the system
    // has since given to another file.
    bool KeepSocket(int Fd);
    int CloseSocket(int Fd);
    bool HasSocket() const;

private:
    // Held around a shutdown and a close, so that the two never cross.
    mutable std::mutex FMutex;
    std::atomic<bool> FAborted{false};
    std::atomic<int> FSocket{-1};
};

// Limits of one send. A server that accepts the connection and then stalls costs at most
// TotalTimeout; the greeting counts as part of the connection.
struct TSmtpOptions {
    std::chrono::milliseconds ConnectTimeout{10000};
    std::chrono::milliseconds TotalTimeout{30000};
    // When set, aborting it ends the send at once (see TSmtpAbort); it must outlive the send.
    TSmtpAbort* Abort = nullptr;
};

// Receives the progress texts of a send ("Connecting", "Sending to " + the recipient list,
// "Disconnecting", then an empty text). Called on the sending thread, between steps, never from
// inside the transfer library; it may process pending window events.
using TMailProgress = std::function<void(const QString& text)>;

// One address of a list: the address itself and the display name given with it (may be empty).
struct TMailAddress {
    QString Name;
    QString Address;
};

// Parses an address text: one address or a list separated by "," or ";", each either a bare
// address or a display name followed by the address in "<" ">". Blank entries are skipped.
// Returns false with a message in *Error when an entry is malformed (no "@", blanks or control
// characters in the address, a missing ">", text after it) or, unless AllowEmpty, when the text
// holds no address at all.
bool ParseMailAddressList(const QString& Text, QList<TMailAddress>* Out, QString* Error,
                          bool AllowEmpty = false);

// Quoted-printable form of the UTF-8 bytes of Text (RFC 2045): CR LF pairs are the line breaks,
// a lone CR or LF is encoded as data; encoded lines are at most 76 characters, with soft breaks.
QByteArray EncodeQuotedPrintable(const QString& Text);

// A header value with every control character removed (CR and LF among them, tab kept).
QString CleanHeaderValue(const QString& Value);

// The whole message as sent (headers, blank line, encoded body), CR LF line ends; Recipients
// are the parsed list. Exposed for tests of the composition.
QByteArray ComposeTextMail(const TMailAddress* From, const QList<TMailAddress>& Recipients,
                           const QString& Subject, const QString& Body);

// Sends one plain-text mail and returns true when the server accepted it for every recipient.
// Host and Port (0 gives 25) name the server; the connection is plain SMTP. AuthMode 2 sends no
// authentication and no password; any other AuthMode logs in with Username and Password by
// AUTH LOGIN when Username is not empty. From is the sender address text (may be empty: null
// sender), Recipients one address or a list. On failure *ErrorMessage (when given) receives the
// reason: an empty server name, a malformed address, an unreachable server, a time-out, a
// refused login or address, a broken connection. Progress, when given, receives the progress
// texts. Blocks the calling thread for at most Options.TotalTimeout (plus the time to close a
// connection, bounded by ConnectTimeout); touches no widget, so any thread may call it.
bool XSendTextMail(const TMailProgress& Progress, const QString& Host, const QString& From,
                   const QString& Recipients, const QString& Subject, const QString& Body,
                   const QString& Username, const QString& Password, int AuthMode, int Port,
                   QString* ErrorMessage = nullptr, const TSmtpOptions& Options = {});

// One mail as the sender takes it (see XSendTextMail for each field).
struct TOutgoingMail {
    QString Host;
    QString From;
    QString Recipients;
    QString Subject;
    QString Body;
    QString Username;
    QString Password;
    int AuthMode = 1;
    int Port = 0;
};

// The mail that Account sends to Recipients: the account's server and port (the port text by
// TextToInt, so an empty or wrong text gives 0, which the sender takes as 25), its sender
// address, its login with its password, and its authentication choice. The alert mail and the
// test mails are all made here.
TOutgoingMail MakeOutgoingMail(const TSmtpAccount& Account, const QString& Recipients,
                               const QString& Subject, const QString& Body);

// XSendTextMail above with the fields of Mail.
bool XSendTextMail(const TMailProgress& Progress, const TOutgoingMail& Mail,
                   QString* ErrorMessage = nullptr, const TSmtpOptions& Options = {});

// The text of the error box a caller that asked to see errors shows: "XSendTextMail : " + message.
QString XSendTextMailErrorText(const QString& Message);

} // namespace wexlo
