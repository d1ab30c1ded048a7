// The SMTP account of the global parameters: the server and the login that alert mails and test
// mails go out with. The global parameters hold it (TailRegParamRec::Smtp); the mail alert takes
// a copy of it for each pass, and makes its mails from it (engine/MailSender.h).
#pragma once

#include <QString>

#include <cstdint>

namespace wexlo {

struct TSmtpAccount {
    QString SMTPServer;
    QString SMTPServerPort; // as text; converted by TextToInt, an empty text gives 0 (port 25)
    QString SMTPLogin;
    QString SMTPFrom;     // the sender address text
    QString SMTPpassword; // in the clear, in memory only: never traced or stored as it is
    int32_t SMTPAuth = 0; // 2: no authentication; any other value: user name and password
};

} // namespace wexlo
