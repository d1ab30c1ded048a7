// The SMTP sender against real SMTP servers on 127.0.0.1: what arrives (envelope, headers,
// decoded body), AUTH LOGIN, and every way a server can fail, each within its time-out.
#include "engine/MailSender.h"

#include "support/TestSupport.h"
#include "support/smtp/SmtpTestServer.h"

#include <gtest/gtest.h>

#include <QJsonArray>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>

using namespace std::chrono_literals;

namespace wexlo {
namespace {

using test::SmtpTestServer;

// Short limits, so that cases which fail by waiting end quickly.
TSmtpOptions quick() {
    TSmtpOptions o;
    o.ConnectTimeout = 1000ms;
    o.TotalTimeout = 3000ms;
    return o;
}

// The outcome of one send: success, the error text, and each progress text in the order reported.
struct SendResult {
    bool ok = false;
    QString error;
    QStringList progress;
};

// Defaults to a named sender, no credentials, authentication mode 2, the quick limits and
// 127.0.0.1. The progress callback appends every text it receives.
SendResult send(int port, const QString& recipients, const QString& subject, const QString& body,
                const QString& from = QStringLiteral("Wexlo <wexlo@example.test>"),
                const QString& user = {}, const QString& password = {}, int authMode = 2,
                const TSmtpOptions& options = quick(), const QString& host = "127.0.0.1") {
    SendResult r;
    r.ok = XSendTextMail([&](const QString& s) { r.progress << s; }, host, from, recipients,
                         subject, body, user, password, authMode, port, &r.error, options);
    return r;
}

QStringList strings(const QJsonValue& v) {
    QStringList out;
    for (const QJsonValue e : v.toArray())
        out << e.toString();
    return out;
}

// Servers shared by the tests of this program: one plain, one that requires AUTH.
class MailSenderTest : public testing::Test {
protected:
    // The servers are started once for all tests in the suite. The second one accepts mail only
    // after a login with kUser and kPassword. Tests compare against MessageCount() taken
    // beforehand, because earlier tests leave messages on the shared servers.
    static void SetUpTestSuite() {
        plain_ = new SmtpTestServer;
        auth_ = new SmtpTestServer;
        ASSERT_TRUE(plain_->StartSmtp()) << plain_->StdErr().toStdString();
        ASSERT_TRUE(auth_->StartSmtp({"--user", kUser, "--password", kPassword, "--auth-required"}))
            << auth_->StdErr().toStdString();
    }
    static void TearDownTestSuite() {
        delete plain_;
        delete auth_;
        plain_ = auth_ = nullptr;
    }
    static inline const QString kUser = QStringLiteral("alerts@example.test");
    // The password holds a non-ASCII character, so the credentials are tested beyond ASCII.
    static inline const QString kPassword = QStringLiteral("s3cr\u00e9t-P4ss");
    static inline SmtpTestServer* plain_ = nullptr;
    static inline SmtpTestServer* auth_ = nullptr;
};

// The body mixes two-, three- and four-byte UTF-8 characters, a line of more than 3000 characters,
// a line holding only ".", trailing blanks, "=" and a tab, a lone LF and a lone CR, and no final
// line break. All of it must come back byte for byte from the server's decoding.
TEST_F(MailSenderTest, DeliversExactEnvelopeHeadersAndBody) {
    const QString longLine = QString(3000, u'x') + QStringLiteral(" end");
    const QString body = QStringLiteral("FILE=[/var/log/app.log]\r\n"
                                        "LINE=[caf\u00e9 \u20ac \U0001F600 ok]\r\n") +
                         QStringLiteral("LINE=[") + longLine + QStringLiteral("]\r\n") +
                         QStringLiteral(".\r\n"
                                        "trailing blanks   \r\n"
                                        "a = b =3D\tc\r\n"
                                        "lone\nfeed and lone\rreturn\r\n"
                                        "no final break");
    const int before = plain_->MessageCount();
    const SendResult r =
        send(plain_->Port(), QStringLiteral("ops@example.test; Bob <bob@example.test>,"),
             QStringLiteral("[WEXLO] ALERT - File:/var/log/app.log"), body,
             QStringLiteral("Wexlo \u00e9t\u00e9 <wexlo@example.test>"));
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    ASSERT_EQ(plain_->MessageCount(), before + 1);
    const QJsonObject m = plain_->Message(before + 1);
    EXPECT_EQ(m["mail_from"].toString(), "wexlo@example.test");
    EXPECT_EQ(strings(m["rcpt_tos"]), QStringList({"ops@example.test", "bob@example.test"}));
    EXPECT_EQ(m["subject"].toString(), "[WEXLO] ALERT - File:/var/log/app.log");
    EXPECT_EQ(m["from"].toString(), QStringLiteral("Wexlo \u00e9t\u00e9 <wexlo@example.test>"));
    EXPECT_EQ(m["to"].toString(), "ops@example.test, Bob <bob@example.test>");
    EXPECT_EQ(m["content_type"].toString(), "text/plain");
    EXPECT_EQ(m["charset"].toString(), "utf-8");
    EXPECT_EQ(m["cte"].toString(), "quoted-printable");
    EXPECT_EQ(m["body"].toString(), body);
    // No line of the message may be longer than SMTP's 998-character line limit, even with the
    // long body line.
    EXPECT_LE(m["max_line"].toInt(), 998);
}

// A file name is outside input: whatever it holds, it stays inside the subject.
TEST_F(MailSenderTest, SubjectKeepsAnyFileNameInsideOneHeader) {
    struct Case {
        QString fileName;
        QString expected;
    };
    const QString longName = QStringLiteral("/srv/") + QString(1200, u'd') + QStringLiteral(".log");
    // A CR LF pair and other control characters are removed, so no second header such as Bcc
    // appears. Non-ASCII text, literal encoded-word text and a 1200-character name all come back
    // unchanged as the subject.
    const Case cases[] = {
        {QStringLiteral("/tmp/x.log\r\nBcc: victim@example.test"),
         QStringLiteral("/tmp/x.logBcc: victim@example.test")},
        {QStringLiteral("/tmp/a\nb\x01.log"), QStringLiteral("/tmp/ab.log")},
        {QStringLiteral("/data/Journal d\u2019\u00e9t\u00e9 \u65e5\u672c.log"),
         QStringLiteral("/data/Journal d\u2019\u00e9t\u00e9 \u65e5\u672c.log")},
        {QStringLiteral("/tmp/=?UTF-8?B?QUJD?=.log"), QStringLiteral("/tmp/=?UTF-8?B?QUJD?=.log")},
        {longName, longName},
    };
    for (const Case& c : cases) {
        const int before = plain_->MessageCount();
        const SendResult r =
            send(plain_->Port(), QStringLiteral("ops@example.test"),
                 QStringLiteral("[WEXLO] ALERT - File:") + c.fileName, QStringLiteral("x"));
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        const QJsonObject m = plain_->Message(before + 1);
        EXPECT_EQ(m["subject"].toString(), QStringLiteral("[WEXLO] ALERT - File:") + c.expected)
            << c.fileName.toStdString();
        EXPECT_FALSE(strings(m["header_names"]).contains("Bcc", Qt::CaseInsensitive));
        EXPECT_EQ(strings(m["rcpt_tos"]), QStringList({"ops@example.test"}));
        EXPECT_LE(m["max_line"].toInt(), 998);
    }
}

// A successful send reports Connecting, then "Sending to" with the recipient text, then
// Disconnecting. A refused connection stops after Connecting. A bad address fails before any
// connection is made. Every run ends with an empty string.
TEST_F(MailSenderTest, ProgressTextsFollowTheSteps) {
    const SendResult ok = send(plain_->Port(), QStringLiteral("a@example.test, B <b@example.test>"),
                               QStringLiteral("s"), QStringLiteral("b"));
    ASSERT_TRUE(ok.ok) << ok.error.toStdString();
    EXPECT_EQ(ok.progress,
              QStringList({"Connecting", "Sending to a@example.test, B <b@example.test>",
                           "Disconnecting", ""}));

    const SendResult refused = send(test::ClosedPort(), QStringLiteral("a@example.test"),
                                    QStringLiteral("s"), QStringLiteral("b"));
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.progress, QStringList({"Connecting", ""}));

    const SendResult bad = send(plain_->Port(), QStringLiteral("not an address"),
                                QStringLiteral("s"), QStringLiteral("b"));
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.progress, QStringList({""}));
}

// Redirects the process's standard output and error into files while alive.
class OutputCapture {
public:
    // Both streams are flushed first, so that earlier buffered output is not written into the
    // files. dup keeps the original descriptors, and dup2 points 1 and 2 at temporary files. Qt
    // log messages are also collected through the message handler.
    explicit OutputCapture(const test::TempDir& dir) {
        std::fflush(stdout);
        std::fflush(stderr);
        for (int fd : {1, 2}) {
            saved_[fd - 1] = ::dup(fd);
            paths_[fd - 1] = dir.file(QStringLiteral("fd%1.txt").arg(fd));
            const int f = ::open(paths_[fd - 1].toLocal8Bit().constData(),
                                 O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(f, fd);
            ::close(f);
        }
        previous_ = qInstallMessageHandler(&OutputCapture::collect);
    }
    // The handler is restored and the streams flushed before the descriptors are put back, so all
    // captured output reaches the files. The result is the Qt messages, then stdout, then stderr.
    QByteArray Finish() {
        qInstallMessageHandler(previous_);
        std::fflush(stdout);
        std::fflush(stderr);
        QByteArray all = messages().toUtf8();
        for (int fd : {1, 2}) {
            ::dup2(saved_[fd - 1], fd);
            ::close(saved_[fd - 1]);
            all += test::readFile(paths_[fd - 1]);
        }
        return all;
    }

private:
    // Kept in a function-local static, because the message handler is a plain function and has no
    // object to write into.
    static QString& messages() {
        static QString m;
        return m;
    }
    static void collect(QtMsgType, const QMessageLogContext&, const QString& msg) {
        messages() += msg + u'\n';
    }
    int saved_[2] = {-1, -1};
    QString paths_[2];
    QtMessageHandler previous_ = nullptr;
};

// With mode 1 the server sees AUTH LOGIN and the decoded credentials. A wrong password fails and
// stores no message. Neither password appears in the captured output, in that output as base64, or
// in either error text.
TEST_F(MailSenderTest, AuthLoginSendsCredentialsAndTracesNothing) {
    test::TempDir dir;
    OutputCapture capture(dir);
    const int before = auth_->MessageCount();
    const SendResult good =
        send(auth_->Port(), QStringLiteral("ops@example.test"), QStringLiteral("s"),
             QStringLiteral("b"), QStringLiteral("wexlo@example.test"), kUser, kPassword, 1);
    const SendResult wrong = send(
        auth_->Port(), QStringLiteral("ops@example.test"), QStringLiteral("s"), QStringLiteral("b"),
        QStringLiteral("wexlo@example.test"), kUser, QStringLiteral("wrong-Pa55"), 1);
    const QByteArray output = capture.Finish();

    ASSERT_TRUE(good.ok) << good.error.toStdString();
    const QJsonObject m = auth_->Message(before + 1);
    EXPECT_EQ(m["auth"]["mechanism"].toString(), "LOGIN");
    EXPECT_EQ(m["auth"]["login"].toString(), kUser);
    EXPECT_EQ(m["auth"]["password"].toString(), kPassword);

    EXPECT_FALSE(wrong.ok);
    EXPECT_FALSE(wrong.error.isEmpty());
    EXPECT_EQ(auth_->MessageCount(), before + 1);
    for (const QString& secret : {kPassword, QStringLiteral("wrong-Pa55")}) {
        const QByteArray utf8 = secret.toUtf8();
        EXPECT_FALSE(output.contains(utf8)) << output.toStdString();
        EXPECT_FALSE(output.contains(utf8.toBase64()));
        EXPECT_FALSE(wrong.error.contains(secret));
        EXPECT_FALSE(good.error.contains(secret));
    }
    EXPECT_FALSE(wrong.error.toUtf8().contains(QByteArray("wrong-Pa55").toBase64()));
}

// An account's mail, sent as it is, logs in with the account and arrives from its sender.
TEST_F(MailSenderTest, AnAccountsMailLogsInAndArrives) {
    // The same account fields as the alert fixture, here pointing at the server that requires a
    // login. MakeOutgoingMail turns the account into the mail that this overload of XSendTextMail
    // takes.
    TSmtpAccount account;
    account.SMTPServer = QStringLiteral("127.0.0.1");
    account.SMTPServerPort = QString::number(auth_->Port());
    account.SMTPLogin = kUser;
    account.SMTPFrom = QStringLiteral("Wexlo <wexlo@example.test>");
    account.SMTPpassword = kPassword;
    account.SMTPAuth = 1;
    const int before = auth_->MessageCount();
    QStringList progress;
    QString error;
    ASSERT_TRUE(XSendTextMail([&](const QString& s) { progress << s; },
                              MakeOutgoingMail(account, QStringLiteral("ops@example.test"),
                                               QStringLiteral("subject"), QStringLiteral("body")),
                              &error, quick()))
        << error.toStdString();
    ASSERT_EQ(auth_->MessageCount(), before + 1);
    const QJsonObject m = auth_->Message(before + 1);
    EXPECT_EQ(m["auth"]["login"].toString(), kUser);
    EXPECT_EQ(m["auth"]["password"].toString(), kPassword);
    EXPECT_EQ(m["mail_from"].toString(), "wexlo@example.test");
    EXPECT_EQ(strings(m["rcpt_tos"]), QStringList{"ops@example.test"});
    EXPECT_EQ(m["subject"].toString(), "subject");
    EXPECT_EQ(m["body"].toString().trimmed(), "body");
    EXPECT_EQ(progress.first(), "Connecting");
}

// This server offers a login but does not require one. SmtpAuthNone sends no AUTH even though
// credentials are given, and mode 1 with an empty user name sends none either. The server that
// requires a login then refuses SmtpAuthNone.
TEST_F(MailSenderTest, NoAuthenticationModeSendsNoPassword) {
    SmtpTestServer optional;
    ASSERT_TRUE(optional.StartSmtp({"--user", kUser, "--password", kPassword}));
    const SendResult r = send(optional.Port(), QStringLiteral("ops@example.test"),
                              QStringLiteral("s"), QStringLiteral("b"),
                              QStringLiteral("wexlo@example.test"), kUser, kPassword, SmtpAuthNone);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_TRUE(optional.Message(1)["auth"].isNull());
    // Default authentication without a user name logs in with nothing either.
    const SendResult noUser =
        send(optional.Port(), QStringLiteral("ops@example.test"), QStringLiteral("s"),
             QStringLiteral("b"), QStringLiteral("wexlo@example.test"), QString(), kPassword, 1);
    ASSERT_TRUE(noUser.ok) << noUser.error.toStdString();
    EXPECT_TRUE(optional.Message(2)["auth"].isNull());

    // The server that requires a login refuses the same mail.
    const SendResult refused = send(
        auth_->Port(), QStringLiteral("ops@example.test"), QStringLiteral("s"), QStringLiteral("b"),
        QStringLiteral("wexlo@example.test"), kUser, kPassword, SmtpAuthNone);
    EXPECT_FALSE(refused.ok);
}

// Each send is bounded by its own time-outs, so a server that never answers cannot hang a case.
TEST_F(MailSenderTest, EveryFailureIsReportedAndTheNextMailGoesOut) {
    // totalOnly sets the connect limit above the total limit, so the 1.5 s total limit ends the
    // stall case first, which tests that limit on its own.
    SmtpTestServer stall, closeMid;
    ASSERT_TRUE(stall.StartRaw("stall"));
    ASSERT_TRUE(closeMid.StartRaw("close-mid"));
    TSmtpOptions totalOnly;
    totalOnly.ConnectTimeout = 5000ms;
    totalOnly.TotalTimeout = 1500ms;

    struct Case {
        const char* what;
        int port;
        QString recipients;
        QString host;
        TSmtpOptions options;
        // A part of the reason that tells which limit ended the send; empty: any reason.
        QString reason = {};
    };
    const QString ok = QStringLiteral("ops@example.test");
    const QString local = QStringLiteral("127.0.0.1");
    // In the 5xx case the plain server refuses one of two recipients. The whole send fails and no
    // message is stored, although the first recipient was accepted. The address, host and port
    // cases fail before any mail reaches the server.
    const Case cases[] = {
        {"connection refused", test::ClosedPort(), ok, local, quick()},
        {"closed mid-message", closeMid.Port(), ok, local, quick()},
        {"5xx to RCPT", plain_->Port(), QStringLiteral("ops@example.test, refused@example.test"),
         local, quick()},
        {"never answers (connect time-out)", stall.Port(), ok, local, quick(), "time"},
        {"never answers (total time-out)", stall.Port(), ok, local, totalOnly, "time"},
        {"empty recipient list", plain_->Port(), QString(), local, quick()},
        {"blank recipient list", plain_->Port(), QStringLiteral(" ; , "), local, quick()},
        {"no @", plain_->Port(), QStringLiteral("ops.example.test"), local, quick()},
        {"missing >", plain_->Port(), QStringLiteral("Ops <ops@example.test"), local, quick()},
        {"command in an address", plain_->Port(),
         QStringLiteral("ops@example.test\r\nRCPT TO:<x@example.test>"), local, quick()},
        {"blank inside an address", plain_->Port(), QStringLiteral("o ps@example.test"), local,
         quick()},
        {"empty server name", plain_->Port(), ok, QString(), quick()},
        {"malformed server name", plain_->Port(), ok, QStringLiteral("bad host/x"), quick()},
        {"port out of range", 70000, ok, local, quick()},
    };
    const int before = plain_->MessageCount();
    for (const Case& c : cases) {
        const SendResult r =
            send(c.port, c.recipients, QStringLiteral("s"), QStringLiteral("b"),
                 QStringLiteral("wexlo@example.test"), {}, {}, 2, c.options, c.host);
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_FALSE(r.error.isEmpty()) << c.what;
        EXPECT_TRUE(r.error.contains(c.reason, Qt::CaseInsensitive))
            << c.what << ": " << r.error.toStdString();
        // The last progress text must be empty. The default "none" makes an empty progress list
        // fail this check as well.
        EXPECT_EQ(r.progress.value(r.progress.size() - 1, QStringLiteral("none")), QString())
            << c.what;
    }
    // No case stored a message. The ordinary send that follows shows that the shared server and
    // the sender still work after every failure.
    EXPECT_EQ(plain_->MessageCount(), before);

    const SendResult after = send(plain_->Port(), ok, QStringLiteral("s"), QStringLiteral("b"));
    EXPECT_TRUE(after.ok) << after.error.toStdString();
    EXPECT_EQ(plain_->MessageCount(), before + 1);
}

// A send that waits for a server, in the connection, for a reply or in the closing QUIT, ends as
// soon as it is aborted, long before its time-outs; a mail the server took before is sent. The
// time-outs are long: only the abort can end the send in time for the hang guard.
TEST_F(MailSenderTest, AbortFlagEndsAStalledSendAtOnce) {
    // The silent listener accepts connections but never greets. The two raw servers stall after
    // the message is received and after QUIT.
    test::StallingListener silent;
    SmtpTestServer stallData, stallQuit;
    ASSERT_TRUE(stallData.StartRaw("stall-data"));
    ASSERT_TRUE(stallQuit.StartRaw("stall-quit"));
    struct Case {
        const char* what;
        int port;
        // True once the send waits where this case wants it to.
        std::function<bool()> waiting;
        // The server took the mail before the stall.
        bool taken = false;
    };
    // Each predicate tells when the send has reached its stall: a connection seen, or a marker in
    // the server's stderr.
    const Case cases[] = {
        {"no greeting", silent.Port(), [&] { return silent.Connections() > 0; }},
        {"no reply to the message", stallData.Port(),
         [&] { return stallData.StdErr().contains("MESSAGE RECEIVED"); }},
        {"no reply to QUIT", stallQuit.Port(),
         [&] { return stallQuit.StdErr().contains("QUIT RECEIVED"); }, true},
    };
    for (const Case& c : cases) {
        // A fresh abort flag for each case, with 120-second limits, so that only Abort() can end
        // the send within the 10-second wait.
        TSmtpAbort abort;
        std::atomic<bool> done{false};
        TSmtpOptions o;
        o.ConnectTimeout = 120000ms;
        o.TotalTimeout = 120000ms;
        o.Abort = &abort;
        QString error;
        bool ok = true;
        // The send runs on its own thread, so this thread can wait for the stall and then raise
        // the flag.
        std::thread sender([&] {
            ok =
                XSendTextMail({}, QStringLiteral("127.0.0.1"), QStringLiteral("wexlo@example.test"),
                              QStringLiteral("ops@example.test"), QStringLiteral("s"),
                              QStringLiteral("b"), {}, {}, 2, c.port, &error, o);
            done = true;
        });
        // The flag is raised whether or not the stall was reached. The join below therefore always
        // has a chance to finish.
        const bool reached = test::waitFor(c.waiting, 20000);
        abort.Abort();
        const bool ended = test::waitFor([&] { return done.load(); }, 10000);
        if (!ended) {
            // Lets a send that ignored the flag end before the join.
            silent.DropConnections();
            stallData.Stop();
            stallQuit.Stop();
        }
        sender.join();
        EXPECT_TRUE(reached) << c.what;
        EXPECT_TRUE(ended) << c.what;
        // Only the QUIT stall counts as a success with no error, because the server already took
        // the mail. The other cases fail with "Sending was cancelled".
        EXPECT_EQ(ok, c.taken) << c.what;
        EXPECT_EQ(error, c.taken ? QString() : QStringLiteral("Sending was cancelled")) << c.what;
    }
}

// Port 0 means the standard SMTP port; checked only where this test may listen on port 25.
TEST(MailSenderPort, ZeroMeansPort25) {
    SmtpTestServer s25;
    // The test is skipped rather than failed when port 25 cannot be bound.
    if (!s25.StartSmtp({}, 25))
        GTEST_SKIP() << "port 25 on 127.0.0.1 is not free here";
    const SendResult r =
        send(0, QStringLiteral("ops@example.test"), QStringLiteral("s"), QStringLiteral("b"));
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(s25.MessageCount(), 1);
}

// The one place an account becomes a mail: every field, the port text read leniently.
TEST(MailSenderParts, AMailTakesEveryFieldOfItsAccount) {
    // The fields are, in order, server, port text (empty here), login, sender, password and
    // authentication mode.
    TSmtpAccount account{QStringLiteral("mail.example.test"),
                         QString(),
                         QStringLiteral("user"),
                         QStringLiteral("wexlo@example.test"),
                         QStringLiteral("pw"),
                         2};
    const TOutgoingMail m = MakeOutgoingMail(account, QStringLiteral("a@example.test, b@x.test"),
                                             QStringLiteral("subject"), QStringLiteral("body"));
    EXPECT_EQ(m.Host, "mail.example.test");
    EXPECT_EQ(m.From, "wexlo@example.test");
    EXPECT_EQ(m.Recipients, "a@example.test, b@x.test");
    EXPECT_EQ(m.Subject, "subject");
    EXPECT_EQ(m.Body, "body");
    EXPECT_EQ(m.Username, "user");
    EXPECT_EQ(m.Password, "pw");
    EXPECT_EQ(m.AuthMode, 2);
    // Empty text and "abc" give 0. " 587x" gives 587, ignoring the leading blank and the trailing
    // text. A leading '$' reads hexadecimal digits, so "$19" is 1 * 16 + 9 = 25.
    for (const auto& [text, port] :
         {std::pair{QString(), 0}, std::pair{QStringLiteral("2525"), 2525},
          std::pair{QStringLiteral(" 587x"), 587}, std::pair{QStringLiteral("abc"), 0},
          std::pair{QStringLiteral("$19"), 25}}) {
        account.SMTPServerPort = text;
        EXPECT_EQ(MakeOutgoingMail(account, {}, {}, {}).Port, port) << text.toStdString();
    }
}

TEST(MailSenderParts, AddressListParsing) {
    struct Case {
        QString text;
        bool ok;
        QStringList addresses;
        QStringList names;
    };
    // ';' and ',' both separate addresses, and a quoted name may hold a comma. Empty entries are
    // skipped, but text with no address at all fails. A missing local part or domain, two '@',
    // text after '>', an unclosed quote, a line break or a non-ASCII local part each fail with an
    // error. A bare address gets an empty name.
    const Case cases[] = {
        {"a@x.test", true, {"a@x.test"}, {""}},
        {" a@x.test ; b@y.test,c@z.test ",
         true,
         {"a@x.test", "b@y.test", "c@z.test"},
         {"", "", ""}},
        {"\"Smith, John\" <j@x.test>; Ann <ann@x.test>",
         true,
         {"j@x.test", "ann@x.test"},
         {"Smith, John", "Ann"}},
        {"a@x.test,,;", true, {"a@x.test"}, {""}},
        {"", false, {}, {}},
        {" ,; ", false, {}, {}},
        {"a@", false, {}, {}},
        {"@x.test", false, {}, {}},
        {"a@b@x.test", false, {}, {}},
        {"Ann <ann@x.test> tail", false, {}, {}},
        {"\"Ann <ann@x.test>", false, {}, {}},
        {"a@x.test\nb@y.test", false, {}, {}},
        {"j\u00f6rg@x.test", false, {}, {}},
    };
    for (const Case& c : cases) {
        QList<TMailAddress> out;
        QString error;
        const bool ok = ParseMailAddressList(c.text, &out, &error);
        EXPECT_EQ(ok, c.ok) << c.text.toStdString() << " " << error.toStdString();
        // A rejected list must explain itself, and its output is not checked.
        if (!ok) {
            EXPECT_FALSE(error.isEmpty());
            continue;
        }
        QStringList addresses, names;
        for (const TMailAddress& a : out) {
            addresses << a.Address;
            names << a.Name;
        }
        EXPECT_EQ(addresses, c.addresses) << c.text.toStdString();
        EXPECT_EQ(names, c.names) << c.text.toStdString();
    }
}

// Each é is two UTF-8 bytes, each encoded as =XX, so 500 of them make 3000 encoded characters that
// must be split with soft breaks. Splitting on LF leaves the CR on each line.
TEST(MailSenderParts, QuotedPrintableLinesStayShortAndEndClean) {
    const QByteArray qp =
        EncodeQuotedPrintable(QString(500, u'\u00e9') + QStringLiteral(" \r\n.x"));
    for (const QByteArray& line : qp.split('\n'))
        EXPECT_LE(line.size(), 77);      // 76 characters and the CR
    EXPECT_TRUE(qp.contains("=20\r\n")); // a blank before a line break is encoded
    EXPECT_TRUE(qp.endsWith(".x=\r\n")); // no break added to the text itself
    // Empty text encodes to nothing. '=' becomes =3D, and a real CRLF is kept as a line break.
    EXPECT_EQ(EncodeQuotedPrintable(QString()), QByteArray());
    EXPECT_EQ(EncodeQuotedPrintable(QStringLiteral("a=b\r\n")), QByteArray("a=3Db\r\n"));
}

} // namespace
} // namespace wexlo
