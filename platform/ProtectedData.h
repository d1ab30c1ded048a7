// Per-user protection of a stored secret (the SMTP password): a value that only the same user on
// the same machine can turn back into the secret.
//
// The secret is encrypted with libsodium's crypto_secretbox under a key derived from a random
// 32-byte key file, the machine id (/etc/machine-id) and the user id. The key file is
// <application-data>/wexlo/secret.key, mode 0600; it is created on the first protect() and
// never replaced. A key file that is not a regular file, does not hold exactly 32 bytes, can be
// read or written by the group or by others, or is not owned by the user, is refused: protect()
// and unprotect() then fail with a message, and the file is left as it is.
//
// Stored form: "WXP1:" followed by the base64 of nonce (24 bytes) and ciphertext (the UTF-8 of
// the secret with its 16-byte authenticator).
#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace wexlo {

class ProtectedData {
public:
    // keyFilePath empty: defaultKeyFilePath(), computed at each call.
    explicit ProtectedData(const QString& keyFilePath = {});

    // $XDG_CONFIG_HOME/wexlo/secret.key, or ~/.config/wexlo/secret.key when XDG_CONFIG_HOME is
    // unset, empty or not absolute.
    static QString defaultKeyFilePath();
    QString keyFilePath() const;

    // True when text is in the stored form's marked shape ("WXP1:..."); says nothing about
    // whether it can be turned back.
    static bool isProtectedForm(QStringView text);

    // The stored form of secret, creating the key file (and its folder, mode 0700) when missing.
    // Nothing when the key file is refused or cannot be created; the reason goes to *error.
    std::optional<QString> protect(const QString& secret, QString* error = nullptr) const;

    // The secret back from its stored form. Nothing, with the reason in *error, when the text is
    // not in the stored form, was made with another key, user or machine, was altered, or the key
    // file is missing or refused. Never creates a key file.
    std::optional<QString> unprotect(const QString& stored, QString* error = nullptr) const;

private:
    QString keyFilePath_;
};

} // namespace wexlo
