// Types shared by the whole utility library: the root object of the owning lists, the
// date-time number and the exceptions that carry a message.
#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace wexlo {

// Root of every object an owning list may hold: lists free their objects through it.
class TObject {
public:
    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject() = default;
};

// Days since 30 December 1899 in the integral part, the time of day as the fraction.
using TDateTime = double;

// An error with a message, as every operation of the program reports its failures.
class Exception : public std::exception {
public:
    explicit Exception(QString message) : message_(std::move(message)), utf8_(message_.toUtf8()) {}
    const QString& message() const noexcept { return message_; }
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    QByteArray utf8_;
};

// A file could not be opened for reading.
class EFOpenError : public Exception {
    using Exception::Exception;
};
// A file could not be created or written.
class EFCreateError : public Exception {
    using Exception::Exception;
};
// An input-output failure: a read that came short, a name that is too long, no folder.
class EInOutError : public Exception {
    using Exception::Exception;
};
// A value that cannot be converted.
class EConvertError : public Exception {
    using Exception::Exception;
};

} // namespace wexlo
