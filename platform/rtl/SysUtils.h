#pragma once
// The few class-library basics the whole system shares: the exception base and
// message formatting with Delphi-style "%d"/"%s" placeholders.

#include <QString>
#include <exception>
#include <initializer_list>
#include <QVariant>

// Base of every exception the system raises. Carries its message as QString; what()
// gives it UTF-8 encoded for diagnostics.
class Exception : public std::exception {
public:
    explicit Exception(QString message);
    ~Exception() override;
    Exception(const Exception&) = default;
    Exception& operator=(const Exception&) = default;

    const QString& Message() const noexcept { return message_; }
    void SetMessage(const QString& message);
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    QByteArray utf8_;
};

// Date and time as the system keeps it: days since 1899-12-30 with the fraction of the
// day, local time.
using TDateTime = double;

// The current local date and time.
TDateTime LocalNow();

// The silent abort: ends an operation whose failure has already been shown; it carries no
// message and no caller reports it again.
class EAbort : public Exception {
public:
    EAbort() : Exception(QString()) {}
};

// A broken contract: a caller used a class in a way it must not.
class EAssertionFailed : public Exception {
public:
    using Exception::Exception;
};

// Raised where the system raises a general exception with a resource text.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// Fills a message template the way the class library's Format does for the
// placeholders the system's texts use: %d, %u, %x, %s, %g, %f, %.Nf and %%.
// Arguments are taken in order; a placeholder without an argument stays as it is.
QString FormatMessage(const QString& pattern, std::initializer_list<QVariant> args);

// Decimal (or "$"/"0x" hexadecimal) 32-bit integer, leading blanks allowed, as the class
// library reads integers; anything else raises EConvertError "'%s' is not a valid integer
// value".
int StrToInt(const QString& text);
